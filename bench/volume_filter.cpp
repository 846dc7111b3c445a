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
#include "volume/filter/filter.h"

namespace {

// Times the filter at two levels: BM_Filter runs the whole-volume entry point over a PaddedVolume,
// and BM_CubeRows calls the row kernels directly on small buffers. Both use kernels of ones scaled
// by the number of taps, so the output is a local mean and stays within the source's range of
// -1000 to 1000. Sources come from fixed seeds, which makes the input the same from run to run.
// Buffers, slice pointers and packed kernels are all prepared before the timed loops.
constexpr int32_t kSide = 256;

// A source padded by `pad` samples on every side, as slice pointers indexed
// by destination slice.
struct PaddedVolume {
  // step counts samples, not bytes; BM_Filter doubles it for the call.
  int32_t pad, side, step;
  std::vector<int16_t> samples;
  // These point into samples, so that vector must not be reallocated once they are filled.
  std::vector<const int16_t*> slices;

  explicit PaddedVolume(int32_t p) : pad(p), side(kSide + 2 * p), step(kSide + 2 * p) {
    samples.resize(static_cast<size_t>(side) * side * side);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> dist(-1000, 1000);
    for (auto& s : samples) s = static_cast<int16_t>(dist(rng));
    // Each pointer skips pad rows and pad samples within its slice. With pad 1 the side is 258, so
    // slice 0 starts at sample 1 * 258 + 1 = 259.
    for (int32_t z = 0; z < side; ++z)
      slices.push_back(samples.data() + (static_cast<size_t>(z) * side + pad) * step + pad);
  }
  // Index 0 is the first slice after the padding, which makes indices -pad to kSide + pad - 1
  // valid.
  const int16_t* const* origin() const { return slices.data() + pad; }
};

void BM_Filter(benchmark::State& state) {
  const int32_t taps = static_cast<int32_t>(state.range(0));
  const int32_t threads = state.range(1) ? omp_get_max_threads() : 1;
  ozmr_test::ScopedThreads scoped(threads);
  // The padding equals the anchor, so a window centred on an edge sample stays inside the source:
  // 7 taps reach 3 samples out, and pad is 3.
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

// The cube row kernels alone on a window that stays in the first-level
// cache: 32 destination rows of 256 samples, either row by row through the
// row of 32-bit sums (arg 0) or all at once (arg 1).
template <int K>
void BM_CubeRows(benchmark::State& state) {
  // A row of 256 results needs 256 + K - 1 source samples, 260 for K = 5, and the step of 264
  // holds them.
  constexpr int32_t width = 256, count = 32, step = width + 8;
  const bool together = state.range(0) != 0;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> sample(-1000, 1000);
  std::vector<int16_t> src(static_cast<size_t>(K) * (count + K) * step);
  for (auto& s : src) s = static_cast<int16_t>(sample(rng));
  const int16_t* rows[K];
  for (int b = 0; b < K; ++b) rows[b] = src.data() + static_cast<size_t>(b) * (count + K) * step;
  alignas(16) int16_t packed[5 * 120];
  alignas(16) int32_t sums[width];
  std::vector<int32_t> kernel(K * K * K, 1);
  const int16_t* blocks[K];
  // Halving turns bytes into 16-bit units. These offsets must agree with the ones given to the
  // packing call below: 48 apart for K = 3, 120 for K = 5.
  for (int b = 0; b < K; ++b) blocks[b] = packed + b * K * ozmr::ownFilterPackedRowBytes(K) / 2;
  if constexpr (K == 3)
    ozmr::ownFilterPackKernel333(&kernel.back(), packed, packed + 48, packed + 96);
  else
    ozmr::ownFilterPackKernel555(&kernel.back(), packed, packed + 120, packed + 240, packed + 360,
                                 packed + 480);
  std::vector<int16_t> dst(static_cast<size_t>(count) * width);
  const float reciprocal = 1.0f / (K * K * K);
  for (auto _ : state) {
    if (together) {
      if constexpr (K == 3)
        ozmr::ownFilterRows333_16s(rows, step, dst.data(), width, count, blocks, width, reciprocal, 0);
      else
        ozmr::ownFilterRows555_16s(rows, step, dst.data(), width, count, blocks, width, reciprocal, 0);
    } else {
      for (int32_t y = 0; y < count; ++y) {
        const int16_t* at[K];
        for (int b = 0; b < K; ++b) at[b] = rows[b] + y * step;
        if constexpr (K == 3)
          ozmr::ownFilterRow333_16s(at, step, sums, blocks, width);
        else
          ozmr::ownFilterRow555_16s(at, step, sums, blocks, width);
        // Scales and narrows the row of sums, which the next y reuses. The sums need 32 bits
        // because 125 taps of 1000 reach 125000, beyond the 16-bit range.
        ozmr::ownFilterStoreIntRow_16s(sums, dst.data() + y * width, reciprocal, 0, width);
      }
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Both paths produce 32 * 256 = 8192 samples per iteration, so their rates compare directly.
  state.SetItemsProcessed(state.iterations() * count * width);
}
BENCHMARK(BM_CubeRows<3>)->Arg(0)->Arg(1)->ArgName("together");
BENCHMARK(BM_CubeRows<5>)->Arg(0)->Arg(1)->ArgName("together");

}  // namespace

BENCHMARK_MAIN();
