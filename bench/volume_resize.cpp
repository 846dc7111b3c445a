// Volume resize of a 256^3 volume by 1.25 and by 0.5 on each axis, every
// interpolation code: float on one thread, on 8 and on all the library's
// threads, 16-bit and 8-bit (which always run on the calling thread) on one;
// and the copy bandwidth of the same thread counts, against which the
// resizes' bytes per second compare.  The comparison with
// scipy.ndimage.zoom is bench/resize_scipy.py; bench/resize_bench.sh runs
// both, the one-thread cases pinned to a core.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "entries.h"
#include "ozmcore.h"

namespace {

constexpr int32_t kN = 256;

template <typename T>
struct Resize;
template <>
struct Resize<float> {
  static constexpr auto fn = &ozmr_impl::ozmrResize_32f_C1V;
  static float sample(std::mt19937& rng) { return std::uniform_real_distribution<float>(0, 1)(rng); }
};
template <>
struct Resize<uint16_t> {
  static constexpr auto fn = &ozmr_impl::ozmrResize_16u_C1V;
  static uint16_t sample(std::mt19937& rng) { return static_cast<uint16_t>(rng() & 0xFFFF); }
};
template <>
struct Resize<uint8_t> {
  static constexpr auto fn = &ozmr_impl::ozmrResize_8u_C1V;
  static uint8_t sample(std::mt19937& rng) { return static_cast<uint8_t>(rng() & 0xFF); }
};

template <typename T>
const std::vector<T>& source() {
  static const std::vector<T> v = [] {
    std::vector<T> s(size_t{kN} * kN * kN);
    std::mt19937 rng(1);
    for (T& x : s) x = Resize<T>::sample(rng);
    return s;
  }();
  return v;
}

// args: code, factor in percent, threads (0 = all)
template <typename T>
void BM_Resize(benchmark::State& state) {
  const int32_t code = static_cast<int32_t>(state.range(0));
  const double f = static_cast<double>(state.range(1)) / 100.0;
  const int32_t threads = static_cast<int32_t>(state.range(2));
  if (threads > 0) ozmcoreTestSetNumThreads(threads);
  else ozmcoreTestResetNumThreads();
  const int32_t m = static_cast<int32_t>(kN * f);
  const Cuboid voi{0, 0, 0, kN, kN, kN};
  const Cuboid dstC{0, 0, 0, m, m, m};
  std::vector<T> dst(static_cast<size_t>(m) * m * m);
  int32_t size = 0;
  ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size);
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  const T* src = source<T>().data();  // made once, outside the timing
  constexpr int32_t b = sizeof(T);
  for (auto _ : state) {
    const Status st = Resize<T>::fn(src, {kN, kN, kN}, kN * b, kN * kN * b, voi, dst.data(),
                                    m * b, m * m * b, dstC, f, f, f, 0, 0, 0, code, buf.data());
    benchmark::DoNotOptimize(st);
    benchmark::ClobberMemory();
  }
  ozmcoreTestResetNumThreads();
  const int64_t samples = int64_t{m} * m * m;
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * (samples + int64_t{kN} * kN * kN) * b);
}

void argsFor(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> threads) {
  for (int64_t code : {1, 2, 4, 5, 6, 7})
    for (int64_t f : {125, 50})
      for (int64_t t : threads) b->Args({code, f, t});
  b->ArgNames({"code", "factor%", "threads"});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  b->MinTime(0.2);
}
void floatArgs(benchmark::internal::Benchmark* b) { argsFor(b, {1, 8, 0}); }
void serialArgs(benchmark::internal::Benchmark* b) { argsFor(b, {1}); }

// A 512 MiB copy split evenly over the threads (0 = all); bytes per second
// count the bytes read and the bytes written.
void BM_CopyBandwidth(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_max_threads();
  const size_t n = size_t{1} << 28;
  static std::vector<uint8_t> a(n, 1), b(n, 2);  // touched once, outside the timing
  for (auto _ : state) {
#pragma omp parallel num_threads(std::max(threads, 1))
    {
      const size_t t = static_cast<size_t>(omp_get_thread_num());
      const size_t k = static_cast<size_t>(omp_get_num_threads());
      std::memcpy(b.data() + n * t / k, a.data() + n * t / k, n * (t + 1) / k - n * t / k);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * n));
}
BENCHMARK(BM_CopyBandwidth)->Arg(1)->Arg(8)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_Resize, float)->Name("BM_Resize32f")->Apply(floatArgs);
BENCHMARK_TEMPLATE(BM_Resize, uint16_t)->Name("BM_Resize16u")->Apply(serialArgs);
BENCHMARK_TEMPLATE(BM_Resize, uint8_t)->Name("BM_Resize8u")->Apply(serialArgs);

}  // namespace

BENCHMARK_MAIN();
