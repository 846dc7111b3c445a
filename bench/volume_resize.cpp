// Float volume resize of a 256^3 volume by 1.25 and by 0.5 on each axis,
// every interpolation code, on one thread and on all the library's threads.
// The comparison with scipy.ndimage.zoom is bench/resize_scipy.py.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "entries.h"
#include "ozmcore.h"

namespace {

constexpr int32_t kN = 256;

const std::vector<float>& source() {
  static const std::vector<float> v = [] {
    std::vector<float> s(size_t{kN} * kN * kN);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& x : s) x = u(rng);
    return s;
  }();
  return v;
}

// args: code, factor in percent, threads (0 = all)
void BM_Resize32f(benchmark::State& state) {
  const int32_t code = static_cast<int32_t>(state.range(0));
  const double f = static_cast<double>(state.range(1)) / 100.0;
  const int32_t threads = static_cast<int32_t>(state.range(2));
  if (threads > 0) ozmcoreTestSetNumThreads(threads);
  else ozmcoreTestResetNumThreads();
  const int32_t m = static_cast<int32_t>(kN * f);
  const Cuboid voi{0, 0, 0, kN, kN, kN};
  const Cuboid dstC{0, 0, 0, m, m, m};
  std::vector<float> dst(static_cast<size_t>(m) * m * m);
  int32_t size = 0;
  ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size);
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  const float* src = source().data();  // made once, outside the timing
  for (auto _ : state) {
    const Status st = ozmr_impl::ozmrResize_32f_C1V(
        src, {kN, kN, kN}, kN * 4, kN * kN * 4, voi, dst.data(), m * 4, m * m * 4, dstC,
        f, f, f, 0, 0, 0, code, buf.data());
    benchmark::DoNotOptimize(st);
    benchmark::ClobberMemory();
  }
  ozmcoreTestResetNumThreads();
  const int64_t samples = int64_t{m} * m * m;
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * (samples + int64_t{kN} * kN * kN) * 4);
}

void resizeArgs(benchmark::internal::Benchmark* b) {
  for (int64_t code : {1, 2, 4, 5, 6, 7})
    for (int64_t f : {125, 50})
      for (int64_t t : {1, 0}) b->Args({code, f, t});
  b->ArgNames({"code", "factor%", "threads"});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  b->MinTime(0.2);
}
BENCHMARK(BM_Resize32f)->Apply(resizeArgs);

}  // namespace

BENCHMARK_MAIN();
