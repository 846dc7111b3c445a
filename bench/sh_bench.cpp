// Spherical harmonics: nanoseconds per direction of the basis evaluation
// (both methods) and of the transforms, on one thread, next to the bound that
// storing (L+1)^2 floats per direction sets at this machine's memory
// bandwidth, measured in the same run with a plain store loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "entries.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes per nanosecond of a plain store loop over a block far above the
// caches; the best of a few passes.
double storeBandwidth() {
  static const double bandwidth = [] {
    const size_t count = size_t(64) << 20;  // 256 MiB of floats
    std::vector<float> block(count, 1.0f);
    double best = 0.0;
    for (int pass = 0; pass < 5; ++pass) {
      const float v = static_cast<float>(pass);
      const auto t0 = Clock::now();
      float* p = block.data();
      for (size_t i = 0; i < count; ++i) p[i] = v;
      benchmark::ClobberMemory();
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      best = std::max(best, 4.0 * count / ns);
    }
    std::printf("store bandwidth: %.2f GB/s\n", best);
    return best;
  }();
  return bandwidth;
}

struct Directions {
  std::vector<float> x, y, z;
  explicit Directions(int32_t n) : x(n), y(n), z(n) {
    std::mt19937 rng(1);
    std::normal_distribution<float> g;
    for (int32_t i = 0; i < n; ++i) {
      float a = g(rng), b = g(rng), c = g(rng);
      const float r = std::sqrt(a * a + b * b + c * c);
      x[i] = a / r;
      y[i] = b / r;
      z[i] = c / r;
    }
  }
};

// A state block on a 16-byte boundary, set up in place.
struct State {
  void* block;
  State(uint32_t L, uint32_t method) {
    int32_t size = 0;
    ozmr_impl::ozmrSHGetSize_32f(L, method, &size);
    block = std::aligned_alloc(64, (size + 63) / 64 * 64);
    ozmr_impl::ozmrSHInit_32f(get(), L, method);
  }
  ~State() { std::free(block); }
  ShState* get() { return static_cast<ShState*>(block); }
};

// Runs body() per iteration over n directions and reports ns per direction,
// the store bound for (L+1)^2 floats per direction, and their ratio.
template <typename Body>
void report(benchmark::State& st, int32_t n, uint32_t L, Body&& body) {
  const double bound = 4.0 * (L + 1) * (L + 1) / storeBandwidth();
  double ns = 0.0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    body();
    benchmark::ClobberMemory();
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  const double perDirection = ns / (double(st.iterations()) * n);
  st.counters["ns_per_dir"] = perDirection;
  st.counters["bound_ns"] = bound;
  st.counters["ratio"] = perDirection / bound;
  st.SetItemsProcessed(st.iterations() * n);
  st.SetBytesProcessed(st.iterations() * n * int64_t(4) * (L + 1) * (L + 1));
}

constexpr int32_t kDirections = 1 << 16;

enum class Work { Eval, Forward, Inverse };

// One of the three kinds of work over kDirections directions, for the method
// and band of the benchmark's arguments.
template <Work kind>
void BM_SH(benchmark::State& st) {
  const uint32_t method = static_cast<uint32_t>(st.range(0));
  const uint32_t L = static_cast<uint32_t>(st.range(1));
  const Directions d(kDirections);
  State state(L, method);
  const size_t perDirection = (L + 1) * (L + 1);
  std::vector<float> out(kind == Work::Eval ? kDirections * perDirection : kDirections);
  std::vector<float> values(kDirections, 0.5f), coeffs(perDirection, 0.25f);
  report(st, kDirections, L, [&] {
    if constexpr (kind == Work::Eval)
      ozmr_impl::ozmrSH_32f(d.x.data(), d.y.data(), d.z.data(), kDirections, out.data(), L,
                            state.get());
    else if constexpr (kind == Work::Forward)
      ozmr_impl::ozmrSHTFwd_32f_C1I(d.x.data(), d.y.data(), d.z.data(), values.data(),
                                    kDirections, coeffs.data(), L, state.get());
    else
      ozmr_impl::ozmrSHTInv_32f_C1(coeffs.data(), L, d.x.data(), d.y.data(), d.z.data(),
                                   out.data(), kDirections, state.get());
  });
  st.SetLabel(method == ShMethodDirect ? "direct" : "recurrence");
}

void bands(benchmark::internal::Benchmark* b) {
  for (int method : {ShMethodDirect, ShMethodRecurrence})
    for (int L : {3, 7, 15}) b->Args({method, L});
  b->ArgNames({"method", "L"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SH<Work::Eval>)->Name("SHEval")->Apply(bands);
BENCHMARK(BM_SH<Work::Forward>)->Name("SHTFwd_C1I")->Apply(bands);
BENCHMARK(BM_SH<Work::Inverse>)->Name("SHTInv_C1")->Apply(bands);

}  // namespace

BENCHMARK_MAIN();
