// The volume remap of a 128^3 volume through smooth maps (a small rotation
// about z plus a shift), per sample type and code, on one thread and on the
// library's threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ozmcore.h"
#include "volume/remap/remap_volume.h"

namespace {

constexpr int kSide = 128;

template <typename T>
struct Problem {
  std::vector<T> src;
  std::vector<T> dst;
  std::vector<float> xm, ym, zm;
  std::vector<const T*> srcP;
  std::vector<T*> dstP;
  std::vector<const float*> xP, yP, zP;
  Problem() : src(size_t(kSide) * kSide * kSide), dst(src.size()), xm(src.size()), ym(src.size()), zm(src.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    const double a = 0.1, c = std::cos(a), s = std::sin(a), h = kSide / 2.0;
    for (int z = 0; z < kSide; ++z)
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const size_t i = (size_t(z) * kSide + y) * kSide + x;
          xm[i] = static_cast<float>(c * (x - h) - s * (y - h) + h + 0.3);
          ym[i] = static_cast<float>(s * (x - h) + c * (y - h) + h - 0.2);
          zm[i] = static_cast<float>(z + 0.45);
        }
    for (int z = 0; z < kSide; ++z) {
      const size_t o = size_t(z) * kSide * kSide;
      srcP.push_back(&src[o]), dstP.push_back(&dst[o]);
      xP.push_back(&xm[o]), yP.push_back(&ym[o]), zP.push_back(&zm[o]);
    }
  }
};

template <typename T>
Status run(Problem<T>& p, int code) {
  const VolumeSize size{kSide, kSide, kSide};
  const Cuboid voi{0, 0, 0, kSide, kSide, kSide};
  const int32_t step = kSide * sizeof(T);
  if constexpr (sizeof(T) == 1)
    return ozmr_impl::ozmrRemap_8u_C1PV(p.srcP.data(), size, step, voi, p.xP.data(), p.yP.data(), p.zP.data(),
                                        kSide * 4, p.dstP.data(), step, size, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr_impl::ozmrRemap_16u_C1PV(p.srcP.data(), size, step, voi, p.xP.data(), p.yP.data(), p.zP.data(),
                                         kSide * 4, p.dstP.data(), step, size, code);
  else
    return ozmr_impl::ozmrRemap_32f_C1PV(p.srcP.data(), size, step, voi, p.xP.data(), p.yP.data(), p.zP.data(),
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
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * kSide * sizeof(T));
}

void codesAndThreads(benchmark::internal::Benchmark* b) {
  for (int code : {1, 2, 4, 5})
    for (int threads : {1, 8}) b->Args({code, threads});
}

BENCHMARK(BM_Remap<uint8_t>)->Apply(codesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remap<uint16_t>)->Apply(codesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remap<float>)->Apply(codesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
