// The plane paths of the volume remap and the affine warp: a volume of depth
// one is remapped (smooth maps, a small rotation plus a shift) or warped (a
// rotation of 0.2 rad with a slight scale) as one plane, per sample type and
// code, on the calling thread.  The 64-bit float planes, which no export
// reaches, run the remap table's 64f rows and the plane warp directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plane/remap/remap_pair_lanes.h"
#include "plane/remap/remap_plane.h"
#include "plane/warp/warp_plane.h"
#include "plane/warp/warp_plane_internal.h"
#include "volume/remap/remap_volume.h"
#include "volume/warp/warp_volume.h"

namespace {

constexpr int kSide = 1024;

template <typename T>
struct Problem {
  // The declaration order matters: dst and the maps take their size from src, which must therefore
  // be constructed first.
  std::vector<T> src, dst;
  // zm stays zero, which keeps the sampling points on the volume's only slice.
  std::vector<float> xm, ym, zm;
  Problem()
      : src(size_t(kSide) * kSide), dst(src.size()), xm(src.size()), ym(src.size()),
        zm(src.size(), 0.0f) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    const double a = 0.1, c = std::cos(a), s = std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        // The rotation turns about the centre h = 512, so the corners leave the plane: destination
        // pixel (0, 0) reads from about (54.0, -48.8), above the first row.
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
  // The volume calls take arrays of slice pointers for the data and for the maps; with a depth of
  // one each array has a single entry. The sample type then selects the entry point at compile
  // time.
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
  // The translation keeps the centre fixed: c * h - s * h + (h - c * h + s * h) = h, and likewise
  // for y. Without it the plane would turn about its corner (0, 0).
  m.m[0][0] = c, m.m[0][1] = -s, m.m[0][3] = h - c * h + s * h;
  m.m[1][0] = s, m.m[1][1] = c, m.m[1][3] = h - s * h - c * h;
  // An identity z row leaves slice 0 in place; the coefficients not set here are zero from the
  // initializer.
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
  // Static, so the maps are computed once per sample type and not again for the other codes or for
  // the library's repeated calls. Runs share dst, but they read only src and the maps.
  static Problem<T> p;
  const int code = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(remap(p, code));
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  // Counts one plane of samples, without the second plane or the maps: 2 MiB per iteration for
  // 16u.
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
    // Quarter steps from 0 to 62.5, all exact in binary. The index runs over samples, so the three
    // channels of a pixel differ.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<double>((i * 37) % 251) * 0.25;
    const double a = 0.1, co = std::cos(a), si = std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        xm[i] = co * (x - h) - si * (y - h) + h + 0.3;
        ym[i] = si * (x - h) + co * (y - h) + h - 0.2;
      }
  }
  // In bytes: 1024 * 8 = 8192 for one channel, 24576 for three. The maps have one entry per pixel,
  // so their step does not grow with the channels.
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
  // Halving the code gives the column, 4 to 2 and 6 to 3. Code 6 with three channels thus reads
  // entry kRemapPlaneColumns * 19 + 3.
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
  // The same rotation, scale and fixed centre as in warp(), written as a 2 x 3 matrix from source
  // to destination.
  const WarpCoeffs2D m{{{co, -si, h - co * h + si * h}, {si, co, h - si * h - co * h}}};
  // Evaluates to 24 for one channel and 25 for three.
  const ozmr::PixelFormatCode format = 3 * 8 + (c == 1 ? 0 : 1);
  const PlaneRect box{0, 0, kSide, kSide};
  for (auto _ : state)
    benchmark::DoNotOptimize(ozmr::ownWarpAffinePlane(p.src.data(), PlaneSize{kSide, kSide}, p.step(),
                                                box, p.dst.data(), p.step(), box, format, &m,
                                                code));
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// Seconds one call of f takes.
template <typename F>
double secondsOf(F&& f) {
  // A steady clock never runs backwards, so an adjustment of the system time cannot distort a
  // single measured call.
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the pair form and then the one-pixel form on the same
// input; the counters are the fastest call of each (ms) and their ratio.
template <typename Pair, typename One>
void pairAgainstOnePixel(benchmark::State& state, Pair&& pair, One&& one) {
  // Larger than any real timing, so the first call replaces it. Keeping the minimum drops calls
  // that were slowed by other load, and alternating the two forms exposes both to similar
  // conditions.
  double bestPair = 1e30, bestOne = 1e30;
  for (auto _ : state) {
    bestPair = std::min(bestPair, secondsOf(pair));
    bestOne = std::min(bestOne, secondsOf(one));
  }
  // The library's own time per iteration covers both forms together, so the comparison has to be
  // read from these counters. A ratio above 1 means the pair form is faster: 9 ms against 6 ms
  // gives 1.5.
  state.counters["pair_ms"] = bestPair * 1e3;
  state.counters["one_pixel_ms"] = bestOne * 1e3;
  state.counters["ratio"] = bestOne / bestPair;
}

// The double remap rows (C1 and C3) through their wrappers' row loop, pair
// form against one-pixel form.
template <int Code, int Channels>
void BM_PlaneRemap64fPairVsOnePixel(benchmark::State& state) {
  // Each instantiation has its own static object, so the channel count is fixed by the template
  // argument.
  static Problem64f p(Channels);
  const auto rows = [&](auto kernel) {
    for (int y = 0; y < kSide; ++y) {
      const size_t at = size_t(y) * kSide;
      // The source is passed whole because the taps span several rows. The destination offset
      // counts samples and the map offset pixels: for y = 2 and three channels they are 6144 and
      // 2048.
      kernel(p.src.data(), p.step(), p.dst.data() + at * Channels, p.xm.data() + at,
             p.ym.data() + at, kSide, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1);
    }
    benchmark::DoNotOptimize(p.dst.data());
  };
  using Row = decltype(&ozmr::ownRemapLagrangeRow_64f_C1);
  // One pointer type serves all the row functions chosen below, so both forms run through the same
  // loop and differ only in the kernel called.
  Row pair, one;
  if constexpr (Code == 4) {
    pair = Channels == 1 ? &ozmr::ownRemapLagrangeRow_64f_C1 : &ozmr::ownRemapLagrangeRow_64f_C3;
    one = Channels == 1 ? &ozmr::ownRemapLagrangeRowOnePixel_64f_C1
                        : &ozmr::ownRemapLagrangeRowOnePixel_64f_C3;
  } else {
    pair =
        Channels == 1 ? &ozmr::ownRemapCatmullRomRow_64f_C1 : &ozmr::ownRemapCatmullRomRow_64f_C3;
    one = Channels == 1 ? &ozmr::ownRemapCatmullRomRowOnePixel_64f_C1
                        : &ozmr::ownRemapCatmullRomRowOnePixel_64f_C3;
  }
  pairAgainstOnePixel(state, [&] { rows(pair); }, [&] { rows(one); });
}

// The double plane warp kernels on the warp's rotation, with the spans of
// the destination pixels whose source point lies in the plane.
struct Warp64f {
  // Maps a destination pixel to its source point: a[0] x + a[1] y + a[2] across and a[3] x + a[4]
  // y + a[5] down.
  ozmr::WarpInverse2D inv;
  // One inclusive range of destination x per row, in row order.
  std::vector<ozmr::WarpSpan> spans;
  Warp64f() {
    // destination to source: the inverse of the warp benchmark's transform
    const double a = -0.2, k = 1 / 1.05, c = k * std::cos(a), s = k * std::sin(a), h = kSide / 2.0;
    // Undoing a rotation by 0.2 and a scale of 1.05 takes the opposite angle and the reciprocal
    // scale; the translation again holds the centre fixed.
    inv = {{c, -s, h - c * h + s * h, s, c, h - s * h - c * h}};
    const double last = kSide - 1;
    for (int y = 0; y < kSide; ++y) {
      // Starts as the full row; the two clip calls narrow it in turn, so what remains satisfies
      // both axes. In row 0 the x axis allows 68 to 1023 and the y axis cuts the end to 692.
      double lo = 0, hi = last;
      // a0 x + b in [0, last] for each axis
      const auto clip = [&](double a0, double b) {
        // With no slope the coordinate is the same along the row: either it sets no limit, or hi =
        // -1 makes the span empty. This also keeps the divisions below from dividing by zero.
        if (a0 == 0) {
          if (b < 0 || b > last) hi = -1;
          return;
        }
        double x0 = (0 - b) / a0, x1 = (last - b) / a0;
        // A negative slope, as the y axis has here, yields the two bounds in reverse order.
        if (x0 > x1) std::swap(x0, x1);
        // Rounding up at the start and down at the end keeps whole pixels inside the range. The
        // 1e-9 pulls both bounds inward, so a rounding error cannot admit a pixel whose source
        // point lies just outside the plane.
        lo = std::max(lo, std::ceil(x0 + 1e-9));
        hi = std::min(hi, std::floor(x1 - 1e-9));
      };
      clip(inv.a[0], inv.a[1] * y + inv.a[2]);
      clip(inv.a[3], inv.a[4] * y + inv.a[5]);
      spans.push_back({int32_t(lo), int32_t(hi)});
    }
  }
};

template <int Code, int Layout>
void BM_PlaneWarp64fPairVsOnePixel(benchmark::State& state) {
  namespace wp = ozmr::warp_plane;
  static Problem64f p(Layout == 0 ? 1 : 3);
  static Warp64f w;
  // The table has four entries per row, and the C1 and C3 rows are 18 and 19: code 4 with layout 0
  // is entry 74, code 6 with layout 1 is entry 79.
  const ozmr::WarpPlaneKernelFn pair = ozmr::ownWarpAffinePlaneTable[Code / 2 + 4 * (Layout + 18)];
  // Instantiated directly with a last template argument of 1 for the one-pixel form, while the
  // form it is compared with comes from the table.
  const ozmr::WarpPlaneKernelFn one =
      Code == 4 ? &wp::lagrangeKernel<double, Layout, 1> : &wp::catmullRomKernel<double, Layout, 1>;
  // Both forms get the same planes, spans and inverse, and one call covers rows 0 to kSide - 1.
  const auto run = [&](ozmr::WarpPlaneKernelFn kernel) {
    kernel(p.src.data(), p.dst.data(), p.step(), p.step(), 0, kSide - 1, w.spans.data(), &w.inv,
           kSide - 1, kSide - 1, nullptr);
    benchmark::DoNotOptimize(p.dst.data());
  };
  pairAgainstOnePixel(state, [&] { run(pair); }, [&] { run(one); });
}

// The first value is the code and the second the channel count, in the order the 64f benchmarks
// read them; a count other than 1 would select the three-channel problem.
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
// Code and channels are template arguments here, so each combination needs its own registration
// instead of an argument list.
BENCHMARK(BM_PlaneRemap64fPairVsOnePixel<4, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap64fPairVsOnePixel<4, 3>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap64fPairVsOnePixel<6, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRemap64fPairVsOnePixel<6, 3>)->Unit(benchmark::kMillisecond);
// layouts 0 (C1) and 1 (C3)
BENCHMARK(BM_PlaneWarp64fPairVsOnePixel<4, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp64fPairVsOnePixel<4, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp64fPairVsOnePixel<6, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneWarp64fPairVsOnePixel<6, 1>)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
