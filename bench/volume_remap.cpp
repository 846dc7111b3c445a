// The volume remap of a 256^3 volume through the maps of a rotation of
// 0.2 rad about z through the centre, per sample type and code, on one
// thread, at 4 and 8 threads (nearest and linear) and on all the machine's
// threads, with the process CPU time.  Bytes count the source, the
// destination and the three maps once.  bench/remap_warp_scipy.py times the
// same work beside scipy.ndimage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ozmcore.h"
#include "volume_thread_counts.h"
#include "volume/remap/remap_volume.h"

namespace {

constexpr int kSide = 256;

// The maps, shared by the three sample types: the source point of every
// destination sample under the inverse rotation.
struct Maps {
  std::vector<float> xm, ym, zm;
  std::vector<const float*> xP, yP, zP;
  Maps() : xm(size_t(kSide) * kSide * kSide), ym(xm.size()), zm(xm.size()) {
    const double a = 0.2, c = std::cos(a), s = std::sin(a), h = (kSide - 1) / 2.0;
    for (int z = 0; z < kSide; ++z)
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const size_t i = (size_t(z) * kSide + y) * kSide + x;
          xm[i] = static_cast<float>(c * (x - h) + s * (y - h) + h);
          ym[i] = static_cast<float>(-s * (x - h) + c * (y - h) + h);
          zm[i] = static_cast<float>(z);
        }
    for (int z = 0; z < kSide; ++z) {
      const size_t o = size_t(z) * kSide * kSide;
      xP.push_back(&xm[o]), yP.push_back(&ym[o]), zP.push_back(&zm[o]);
    }
  }
};

const Maps& maps() {
  static const Maps m;
  return m;
}

template <typename T>
struct Problem {
  std::vector<T> src;
  std::vector<T> dst;
  std::vector<const T*> srcP;
  std::vector<T*> dstP;
  const float* const* xP = maps().xP.data();
  const float* const* yP = maps().yP.data();
  const float* const* zP = maps().zP.data();
  Problem() : src(size_t(kSide) * kSide * kSide), dst(src.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    for (int z = 0; z < kSide; ++z) {
      const size_t o = size_t(z) * kSide * kSide;
      srcP.push_back(&src[o]), dstP.push_back(&dst[o]);
    }
  }
};

template <typename T>
Status run(Problem<T>& p, int code) {
  const VolumeSize size{kSide, kSide, kSide};
  const Cuboid voi{0, 0, 0, kSide, kSide, kSide};
  const int32_t step = kSide * sizeof(T);
  if constexpr (sizeof(T) == 1)
    return ozmr_impl::ozmrRemap_8u_C1PV(p.srcP.data(), size, step, voi, p.xP, p.yP, p.zP,
                                        kSide * 4, p.dstP.data(), step, size, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr_impl::ozmrRemap_16u_C1PV(p.srcP.data(), size, step, voi, p.xP, p.yP, p.zP,
                                         kSide * 4, p.dstP.data(), step, size, code);
  else
    return ozmr_impl::ozmrRemap_32f_C1PV(p.srcP.data(), size, step, voi, p.xP, p.yP, p.zP,
                                         kSide * 4, p.dstP.data(), step, size, code);
}

template <typename T>
void BM_Remap(benchmark::State& state) {
  static Problem<T> p;
  const int code = static_cast<int>(state.range(0));
  ozmcoreTestSetNumThreads(static_cast<int32_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(run(p, code));
  ozmcoreTestResetNumThreads();
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * kSide * (2 * sizeof(T) + 12));
}

BENCHMARK(BM_Remap<uint8_t>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Remap<uint16_t>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Remap<float>)
    ->Apply(volumeCodesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
