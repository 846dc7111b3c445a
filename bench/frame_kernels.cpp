// The frame's six vector kernels from 64 B to 64 MiB, on aligned and on
// misaligned arrays, beside memset, memcpy and plain loops.  The byte
// kernels also run with a given cache size, so the streaming paths show on
// processors whose cache the probe cannot read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels.h"

namespace {

constexpr int64_t kMinBytes = 64;
constexpr int64_t kMaxBytes = int64_t(64) << 20;
constexpr int64_t kGivenCache = int64_t(8) << 20;

// an array of the benchmark's size, on a 64-byte boundary or `skew` bytes past one
class Block {
 public:
  Block(int64_t bytes, int64_t skew) : raw_(static_cast<uint8_t*>(std::aligned_alloc(64, bytes + 128))) {
    std::memset(raw_, 1, bytes + 128);
    data_ = raw_ + skew;
  }
  ~Block() { std::free(raw_); }
  uint8_t* bytes() { return data_; }
  float* floats() { return reinterpret_cast<float*>(data_); }

 private:
  uint8_t* raw_;
  uint8_t* data_;
};

// arg 0: bytes; arg 1: 0 aligned, 1 misaligned (3 bytes for the byte
// kernels, one float for the float kernels)
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "misaligned"});
  for (int64_t n = kMinBytes; n <= kMaxBytes; n *= 8) {
    b->Args({n, 0});
    b->Args({n, 1});
  }
  b->Args({kMaxBytes, 0});
  b->Args({kMaxBytes, 1});
}

void finish(benchmark::State& state, int64_t bytesPerIteration) {
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
}

// One array of the benchmark's size: fill(d, n) in bytes.
template <typename Fill>
void OneByteArray(benchmark::State& state, Fill fill) {
  const int64_t n = state.range(0);
  Block d(n, state.range(1) * 3);
  for (auto _ : state) {
    fill(d.bytes(), n);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

// Source and destination: move(s, d, n) in bytes; the source is the misaligned one.
template <typename Move>
void TwoByteArrays(benchmark::State& state, Move move) {
  const int64_t n = state.range(0);
  Block s(n, state.range(1) * 3), d(n, 0);
  for (auto _ : state) {
    move(s.bytes(), d.bytes(), n);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

// Two float arrays of the benchmark's size: run(a, b, n) in floats, a the
// misaligned one.
template <typename Run>
void TwoFloatArrays(benchmark::State& state, Run run) {
  const int64_t n = state.range(0) / 4;
  Block a(4 * n, state.range(1) * 4), b(4 * n, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(a.floats(), b.floats(), static_cast<int32_t>(n)));
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void zeroLoop(uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = 0;
}
void copyLoop(const uint8_t* from, uint8_t* to, int64_t n) {
  for (int64_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

// zero fill
BENCHMARK_CAPTURE(OneByteArray, ZeroKernel, [](uint8_t* d, int64_t n) { ownZeroKernel_8u(d, int32_t(n)); })
    ->Apply(sizes);
BENCHMARK_CAPTURE(OneByteArray, ZeroKernelGivenCache,
                  [](uint8_t* d, int64_t n) { ownZeroKernelWithCache_8u(d, int32_t(n), kGivenCache); })
    ->Apply(sizes);
BENCHMARK_CAPTURE(OneByteArray, Memset, [](uint8_t* d, int64_t n) { std::memset(d, 0, n); })->Apply(sizes);
BENCHMARK_CAPTURE(OneByteArray, ZeroLoop, zeroLoop)->Apply(sizes);

// copy
BENCHMARK_CAPTURE(TwoByteArrays, CopyKernel,
                  [](const uint8_t* s, uint8_t* d, int64_t n) { ownCopyKernel_8u(s, d, int32_t(n)); })
    ->Apply(sizes);
BENCHMARK_CAPTURE(TwoByteArrays, CopyKernelGivenCache,
                  [](const uint8_t* s, uint8_t* d, int64_t n) {
                    ownCopyKernelWithCache_8u(s, d, int32_t(n), kGivenCache);
                  })
    ->Apply(sizes);
BENCHMARK_CAPTURE(TwoByteArrays, Memcpy, [](const uint8_t* s, uint8_t* d, int64_t n) { std::memcpy(d, s, n); })
    ->Apply(sizes);
BENCHMARK_CAPTURE(TwoByteArrays, CopyLoop, copyLoop)->Apply(sizes);

// scale in place (of the misaligned array)
BENCHMARK_CAPTURE(TwoFloatArrays, ScaleKernel, [](float* x, float*, int32_t n) {
  ownScaleKernel_32f_I(1.0000001f, x, n);
  return 0;
})->Apply(sizes);
BENCHMARK_CAPTURE(TwoFloatArrays, ScaleLoop, [](float* x, float*, int32_t n) {
  for (int32_t i = 0; i < n; ++i) x[i] = x[i] * 1.0000001f;
  return 0;
})->Apply(sizes);

// add in place, from the misaligned source
BENCHMARK_CAPTURE(TwoFloatArrays, AddKernel, [](float* s, float* y, int32_t n) {
  ownAddKernel_32f_I(s, y, n);
  return 0;
})->Apply(sizes);
BENCHMARK_CAPTURE(TwoFloatArrays, AddLoop, [](float* s, float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] = y[i] + s[i];
  return 0;
})->Apply(sizes);

// scaled copy from the misaligned source
BENCHMARK_CAPTURE(TwoFloatArrays, ScaleCopyKernel, [](float* s, float* y, int32_t n) {
  ownScaleCopyKernel_32f(s, 0.5f, y, n);
  return 0;
})->Apply(sizes);
BENCHMARK_CAPTURE(TwoFloatArrays, ScaleCopyLoop, [](float* s, float* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i) y[i] = s[i] * 0.5f;
  return 0;
})->Apply(sizes);

// dot product
BENCHMARK_CAPTURE(TwoFloatArrays, DotKernel, [](float* a, float* b, int32_t n) {
  float r = 0.0f;
  ownDotKernel_32f(a, b, n, &r);
  return r;
})->Apply(sizes);
BENCHMARK_CAPTURE(TwoFloatArrays, DotLoop, [](float* a, float* b, int32_t n) {
  float r = 0.0f;
  for (int32_t i = 0; i < n; ++i) r = r + a[i] * b[i];
  return r;
})->Apply(sizes);

BENCHMARK_MAIN();
