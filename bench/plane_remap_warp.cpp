// The plane paths of the volume remap and the affine warp: a volume of depth
// one is remapped (smooth maps, a small rotation plus a shift) or warped (a
// rotation of 0.2 rad with a slight scale) as one plane, per sample type and
// code, on the calling thread.  The 64-bit float planes, which no export
// reaches, run the remap table's 64f rows and the plane warp directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plane/remap/remap_plane.h"
#include "plane/warp/warp_plane.h"
#include "volume/remap/remap_volume.h"
#include "volume/warp/warp_volume.h"

namespace {

constexpr int kSide = 1024;

template <typename T>
struct Problem {
  std::vector<T> src, dst;
  std::vector<float> xm, ym, zm;
  Problem()
      : src(size_t(kSide) * kSide), dst(src.size()), xm(src.size()), ym(src.size()),
        zm(src.size(), 0.0f) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    const double a = 0.1, c = std::cos(a), s = std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        xm[i] = static_cast<float>(c * (x - h) - s * (y - h) + h + 0.3);
        ym[i] = static_cast<float>(s * (x - h) + c * (y - h) + h - 0.2);
      }
  }
};

template <typename T>
Status remap(Problem<T>& p, int code) {
  const VolumeSize size{kSide, kSide, 1};
  const Cuboid voi{0, 0, 0, kSide, kSide, 1};
  const int32_t step = kSide * sizeof(T);
  const T* s[1] = {p.src.data()};
  T* d[1] = {p.dst.data()};
  const float* x[1] = {p.xm.data()};
  const float* y[1] = {p.ym.data()};
  const float* z[1] = {p.zm.data()};
  if constexpr (sizeof(T) == 1)
    return ozmr_impl::ozmrRemap_8u_C1PV(s, size, step, voi, x, y, z, kSide * 4, d, step, size, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr_impl::ozmrRemap_16u_C1PV(s, size, step, voi, x, y, z, kSide * 4, d, step, size, code);
  else
    return ozmr_impl::ozmrRemap_32f_C1PV(s, size, step, voi, x, y, z, kSide * 4, d, step, size, code);
}

template <typename T>
Status warp(Problem<T>& p, int code) {
  const VolumeSize size{kSide, kSide, 1};
  const Cuboid box{0, 0, 0, kSide, kSide, 1};
  const int32_t step = kSide * sizeof(T);
  const double a = 0.2, k = 1.05, c = k * std::cos(a), s = k * std::sin(a), h = kSide / 2.0;
  WarpCoeffs3D m{};
  m.m[0][0] = c, m.m[0][1] = -s, m.m[0][3] = h - c * h + s * h;
  m.m[1][0] = s, m.m[1][1] = c, m.m[1][3] = h - s * h - c * h;
  m.m[2][2] = 1;
  const T* src[1] = {p.src.data()};
  T* dst[1] = {p.dst.data()};
  if constexpr (sizeof(T) == 1)
    return ozmr_impl::ozmrWarpAffine_8u_C1PV(src, size, step, box, dst, step, box, &m, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr_impl::ozmrWarpAffine_16u_C1PV(src, size, step, box, dst, step, box, &m, code);
  else
    return ozmr_impl::ozmrWarpAffine_32f_C1PV(src, size, step, box, dst, step, box, &m, code);
}

template <typename T>
void BM_PlaneRemap(benchmark::State& state) {
  static Problem<T> p;
  const int code = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(remap(p, code));
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * sizeof(T));
}

template <typename T>
void BM_PlaneWarp(benchmark::State& state) {
  static Problem<T> p;
  const int code = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(warp(p, code));
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * sizeof(T));
}

// A 1024 x 1024 double plane of one or three channels, with double maps.
struct Problem64f {
  int channels;
  std::vector<double> src, dst, xm, ym;
  explicit Problem64f(int c)
      : channels(c), src(size_t(kSide) * kSide * c), dst(src.size()), xm(size_t(kSide) * kSide),
        ym(xm.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<double>((i * 37) % 251) * 0.25;
    const double a = 0.1, co = std::cos(a), si = std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        xm[i] = co * (x - h) - si * (y - h) + h + 0.3;
        ym[i] = si * (x - h) + co * (y - h) + h - 0.2;
      }
  }
  int32_t step() const { return kSide * channels * int32_t(sizeof(double)); }
};

// Table row of the 64f C1 and C3 layouts; column 2 Lagrange, 3 Catmull-Rom.
constexpr int kRemapRow64f[2] = {18, 19};

// range(0): code 4 or 6; range(1): 1 or 3 channels
void BM_PlaneRemap64f(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  const int c = static_cast<int>(state.range(1));
  static Problem64f one(1), three(3);
  Problem64f& p = c == 1 ? one : three;
  const ozmr::RemapPlaneSlotFn slot =
      ozmr::ownRemapPlaneTable[ozmr::kRemapPlaneColumns * kRemapRow64f[c == 1 ? 0 : 1] + code / 2];
  const int32_t mapStep = kSide * int32_t(sizeof(double));
  for (auto _ : state) {
    slot(p.src.data(), p.step(), p.dst.data(), p.step(), p.xm.data(), mapStep, p.ym.data(),
         mapStep, kSide, kSide, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1);
    benchmark::DoNotOptimize(p.dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void BM_PlaneWarp64f(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  const int c = static_cast<int>(state.range(1));
  static Problem64f one(1), three(3);
  Problem64f& p = c == 1 ? one : three;
  const double a = 0.2, k = 1.05, co = k * std::cos(a), si = k * std::sin(a), h = kSide / 2.0;
  const WarpCoeffs2D m{{{co, -si, h - co * h + si * h}, {si, co, h - si * h - co * h}}};
  const ozmr::PixelFormatCode format = 3 * 8 + (c == 1 ? 0 : 1);
  const PlaneRect box{0, 0, kSide, kSide};
  for (auto _ : state)
    benchmark::DoNotOptimize(ozmr::ownWarpAffinePlane(p.src.data(), PlaneSize{kSide, kSide}, p.step(),
                                                box, p.dst.data(), p.step(), box, format, &m,
                                                code));
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void cubicCodesAndChannels(benchmark::internal::Benchmark* b) {
  for (int code : {4, 6})
    for (int c : {1, 3}) b->Args({code, c});
}

void codes(benchmark::internal::Benchmark* b) {
  for (int code : {1, 2, 4, 6}) b->Arg(code);
}

BENCHMARK(BM_PlaneRemap<uint8_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap<uint16_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap<float>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<uint8_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<uint16_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<float>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap64f)->Apply(cubicCodesAndChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp64f)->Apply(cubicCodesAndChannels)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
