// The plane paths of the volume remap and the affine warp: a volume of depth
// one is remapped (smooth maps, a small rotation plus a shift) or warped (a
// rotation of 0.2 rad with a slight scale) as one plane, per sample type and
// code, on the calling thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

void codes(benchmark::internal::Benchmark* b) {
  for (int code : {1, 2, 4, 6}) b->Arg(code);
}

BENCHMARK(BM_PlaneRemap<uint8_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap<uint16_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap<float>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<uint8_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<uint16_t>)->Apply(codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp<float>)->Apply(codes)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
