// Throughput of the 16-bit signed 3D filter on a 256^3 volume with cube
// kernels of 3, 5 and 7 taps a side, on one thread and on all of them.
// The side-by-side comparison with SciPy is bench/run_filter_scipy.sh.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"

namespace {

constexpr int32_t kSide = 256;

// A source padded by `pad` samples on every side, as slice pointers indexed
// by destination slice.
struct PaddedVolume {
  int32_t pad, side, step;
  std::vector<int16_t> samples;
  std::vector<const int16_t*> slices;

  explicit PaddedVolume(int32_t p) : pad(p), side(kSide + 2 * p), step(kSide + 2 * p) {
    samples.resize(static_cast<size_t>(side) * side * side);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> dist(-1000, 1000);
    for (auto& s : samples) s = static_cast<int16_t>(dist(rng));
    for (int32_t z = 0; z < side; ++z)
      slices.push_back(samples.data() + (static_cast<size_t>(z) * side + pad) * step + pad);
  }
  const int16_t* const* origin() const { return slices.data() + pad; }
};

void BM_Filter(benchmark::State& state) {
  const int32_t taps = static_cast<int32_t>(state.range(0));
  const int32_t threads = state.range(1) ? omp_get_max_threads() : 1;
  ozmr_test::ScopedThreads scoped(threads);
  const PaddedVolume src(taps / 2);
  std::vector<int16_t> dst(static_cast<size_t>(kSide) * kSide * kSide);
  std::vector<int16_t*> dstSlices;
  for (int32_t z = 0; z < kSide; ++z) dstSlices.push_back(dst.data() + static_cast<size_t>(z) * kSide * kSide);
  const VolumeSize size{kSide, kSide, kSide}, k{taps, taps, taps};
  const VolumePoint anchor{taps / 2, taps / 2, taps / 2};
  const std::vector<int32_t> kernel(static_cast<size_t>(taps) * taps * taps, 1);
  int32_t bytes = 0;
  ozmr_impl::ozmrFilterGetBufSize(size, k, 1, &bytes);
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  const int32_t divisor = taps * taps * taps;
  for (auto _ : state) {
    ozmr_impl::ozmrFilter_16s_C1PV(src.origin(), 2 * src.step, dstSlices.data(), 2 * kSide, size,
                                   kernel.data(), k, anchor, divisor, buffer.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  const int64_t samples = static_cast<int64_t>(kSide) * kSide * kSide;
  state.SetItemsProcessed(state.iterations() * samples);
  state.SetBytesProcessed(state.iterations() * samples * 2);
  state.counters["threads"] = threads;
}

BENCHMARK(BM_Filter)
    ->ArgsProduct({{3, 5, 7}, {0, 1}})
    ->ArgNames({"taps", "allThreads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
