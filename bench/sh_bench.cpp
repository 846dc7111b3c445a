// Spherical harmonics: nanoseconds per direction of the basis evaluation
// (both methods) and of the transforms, on one thread, next to the bound that
// storing (L+1)^2 floats per direction sets at this machine's memory
// bandwidth, measured in the same run with a plain store loop.  Every case
// runs five times; the table at the end gives the minimum of each beside the
// bound and their ratio.  The functions are serial, so one thread is all
// they use: pin the run to one core (taskset -c N sh_bench).
#include <benchmark/benchmark.h>
#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "sh/sh_internal.h"

namespace {

// The time this thread ran, in nanoseconds: on a shared machine a case
// whose core was taken from it does not count the time it waited.
double threadNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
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

// The least ns per direction of each case over its repetitions, in the
// order the cases first ran.
struct Best {
  std::string work;
  uint32_t L;
  double ns;
};
std::vector<Best>& bests() {
  static std::vector<Best> all;
  return all;
}
void keepBest(const std::string& work, uint32_t L, double ns) {
  for (Best& b : bests())
    if (b.work == work && b.L == L) {
      b.ns = std::min(b.ns, ns);
      return;
    }
  bests().push_back({work, L, ns});
}

constexpr int32_t kDirections = 1 << 16;

// The store bound is a plain store loop writing what the basis writes:
// (L+1)^2 floats for each of the directions into the same kind of array (the
// counts are multiples of four).
// OneLane is the basis through the kernels' one-direction path, the model
// that the lanes reproduce bit for bit: their speed-up in the same run.
enum class Work { Store, Eval, OneLane, Forward, Inverse };
const char* const kWorkNames[] = {"store bound", "basis", "basis one lane", "forward C1I",
                                  "inverse C1"};

// One kind of work over kDirections directions for the method and band of
// the benchmark's arguments; reports ns per direction.
template <Work kind>
void BM_SH(benchmark::State& st) {
  const uint32_t method = static_cast<uint32_t>(st.range(0));
  const uint32_t L = static_cast<uint32_t>(st.range(1));
  const Directions d(kDirections);
  State state(L, method);
  const size_t perDirection = (L + 1) * (L + 1);
  const bool basisSized = kind == Work::Store || kind == Work::Eval || kind == Work::OneLane;
  std::vector<float> out(basisSized ? kDirections * perDirection : kDirections, 1.0f);
  std::vector<float> values(kDirections, 0.5f), coeffs(perDirection, 0.25f);
  double ns = 0.0;
  float fill = 0.0f;
  for (auto _ : st) {
    const double t0 = threadNs();
    if constexpr (kind == Work::Store) {
      // four floats a store, the widest the library uses
      const __m128 v = _mm_set1_ps(fill);
      float* p = out.data();
      for (size_t i = 0; i < out.size(); i += 4) _mm_storeu_ps(p + i, v);
      fill += 1.0f;
    } else if constexpr (kind == Work::Eval) {
      ozmr_impl::ozmrSH_32f(d.x.data(), d.y.data(), d.z.data(), kDirections, out.data(), L,
                            state.get());
    } else if constexpr (kind == Work::OneLane) {
      if (method == ShMethodDirect)
        ownSHEvalDirectRows_32f<OwnSHLane1>(d.x.data(), d.y.data(), d.z.data(), kDirections,
                                            out.data(), perDirection, L);
      else
        ownSHEvalRecurRows_32f<OwnSHLane1>(state.get()->coeffA, state.get()->coeffB, d.x.data(),
                                           d.y.data(), d.z.data(), kDirections, out.data(),
                                           perDirection, L);
    } else if constexpr (kind == Work::Forward) {
      ozmr_impl::ozmrSHTFwd_32f_C1I(d.x.data(), d.y.data(), d.z.data(), values.data(),
                                    kDirections, coeffs.data(), L, state.get());
    } else {
      ozmr_impl::ozmrSHTInv_32f_C1(coeffs.data(), L, d.x.data(), d.y.data(), d.z.data(),
                                   out.data(), kDirections, state.get());
    }
    benchmark::ClobberMemory();
    ns += threadNs() - t0;
  }
  const double perDirectionNs = ns / (double(st.iterations()) * kDirections);
  const std::string work =
      std::string(kWorkNames[int(kind)]) +
      (kind == Work::Store ? "" : method == ShMethodDirect ? ", closed form" : ", recurrence");
  keepBest(work, L, perDirectionNs);
  st.counters["ns_per_dir"] = perDirectionNs;
  st.SetItemsProcessed(st.iterations() * kDirections);
  if (basisSized) st.SetBytesProcessed(st.iterations() * int64_t(4) * out.size());
  st.SetLabel(work);
}

constexpr int kBands[] = {3, 7, 15};

void repeated(benchmark::internal::Benchmark* b) {
  b->ArgNames({"method", "L"})->Unit(benchmark::kMillisecond)->Repetitions(5);
  b->ReportAggregatesOnly(true)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
}

void bands(benchmark::internal::Benchmark* b) {
  for (int method : {ShMethodDirect, ShMethodRecurrence})
    for (int L : kBands) b->Args({method, L});
  repeated(b);
}

void storeBands(benchmark::internal::Benchmark* b) {
  for (int L : kBands) b->Args({ShMethodDirect, L});
  repeated(b);
}

BENCHMARK(BM_SH<Work::Store>)->Name("StoreBound")->Apply(storeBands);
BENCHMARK(BM_SH<Work::Eval>)->Name("SHEval")->Apply(bands);
BENCHMARK(BM_SH<Work::OneLane>)->Name("SHEvalOneLane")->Apply(bands);
BENCHMARK(BM_SH<Work::Forward>)->Name("SHTFwd_C1I")->Apply(bands);
BENCHMARK(BM_SH<Work::Inverse>)->Name("SHTInv_C1")->Apply(bands);

double storeBound(uint32_t L) {
  for (const Best& b : bests())
    if (b.work == kWorkNames[0] && b.L == L) return b.ns;
  return 0.0;
}

}  // namespace

// The repetitions of all cases are interleaved at random unless the
// command line says otherwise, so that a change in the machine's load
// reaches every case alike.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (char* a : args)
    given |= std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given) args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bests().empty()) return 0;
  std::printf("\none thread, min of 5 per case; the bound is the store loop's time for the same\n"
              "floats per direction, and the ratio the work's time over it\n");
  std::printf("%-28s %3s %10s %10s %7s\n", "work", "L", "ns/dir", "bound ns", "ratio");
  for (const Best& b : bests()) {
    const double bound = storeBound(b.L);
    std::printf("%-28s %3u %10.1f %10.1f %7.2f\n", b.work.c_str(), b.L, b.ns, bound,
                bound > 0.0 ? b.ns / bound : 0.0);
  }
  return 0;
}
