// The volume affine warp of a 256^3 volume by a rotation of 0.2 rad about z
// through the centre, per sample type and code, on one thread, at 4 and 8
// threads (nearest and linear) and on all the machine's threads, with the
// process CPU time.  Bytes count the source and the destination once.
// bench/remap_warp_scipy.py times the same work beside scipy.ndimage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ozmcore.h"
#include "volume_thread_counts.h"
#include "volume/warp/warp_volume.h"

namespace {

constexpr int kSide = 256;

template <typename T>
struct Problem {
  std::vector<T> src, dst;
  std::vector<const T*> srcP;
  std::vector<T*> dstP;
  WarpCoeffs3D c{};
  Problem() : src(size_t(kSide) * kSide * kSide), dst(src.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    for (int z = 0; z < kSide; ++z) {
      srcP.push_back(&src[size_t(z) * kSide * kSide]);
      dstP.push_back(&dst[size_t(z) * kSide * kSide]);
    }
    const double a = 0.2, co = std::cos(a), si = std::sin(a), h = (kSide - 1) / 2.0;
    c = WarpCoeffs3D{{{co, -si, 0, h - co * h + si * h}, {si, co, 0, h - si * h - co * h}, {0, 0, 1, 0}}};
  }
};

template <typename T>
Status run(Problem<T>& p, int code) {
  const VolumeSize size{kSide, kSide, kSide};
  const Cuboid whole{0, 0, 0, kSide, kSide, kSide};
  const int32_t step = kSide * sizeof(T);
  if constexpr (sizeof(T) == 1)
    return ozmr_impl::ozmrWarpAffine_8u_C1PV(p.srcP.data(), size, step, whole, p.dstP.data(), step,
                                             whole, &p.c, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr_impl::ozmrWarpAffine_16u_C1PV(p.srcP.data(), size, step, whole, p.dstP.data(), step,
                                              whole, &p.c, code);
  else
    return ozmr_impl::ozmrWarpAffine_32f_C1PV(p.srcP.data(), size, step, whole, p.dstP.data(), step,
                                              whole, &p.c, code);
}

template <typename T>
void BM_WarpAffine(benchmark::State& state) {
  static Problem<T> p;
  const int code = static_cast<int>(state.range(0));
  ozmcoreTestSetNumThreads(static_cast<int32_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(run(p, code));
  ozmcoreTestResetNumThreads();
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * kSide * 2 * sizeof(T));
}

BENCHMARK(BM_WarpAffine<uint8_t>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WarpAffine<uint16_t>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WarpAffine<float>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
