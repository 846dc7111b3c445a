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

// ---- zero fill ----------------------------------------------------------

void ZeroKernel(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block d(n, state.range(1) * 3);
  for (auto _ : state) {
    ownZeroKernel_8u(d.bytes(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void ZeroKernelGivenCache(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block d(n, state.range(1) * 3);
  for (auto _ : state) {
    ownZeroKernelWithCache_8u(d.bytes(), static_cast<int32_t>(n), kGivenCache);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void Memset(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block d(n, state.range(1) * 3);
  for (auto _ : state) {
    std::memset(d.bytes(), 0, n);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void ZeroLoop(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block d(n, state.range(1) * 3);
  for (auto _ : state) {
    uint8_t* p = d.bytes();
    for (int64_t i = 0; i < n; ++i) p[i] = 0;
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

// ---- copy ---------------------------------------------------------------

void CopyKernel(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block s(n, state.range(1) * 3), d(n, 0);
  for (auto _ : state) {
    ownCopyKernel_8u(s.bytes(), d.bytes(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void CopyKernelGivenCache(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block s(n, state.range(1) * 3), d(n, 0);
  for (auto _ : state) {
    ownCopyKernelWithCache_8u(s.bytes(), d.bytes(), static_cast<int32_t>(n), kGivenCache);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void Memcpy(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block s(n, state.range(1) * 3), d(n, 0);
  for (auto _ : state) {
    std::memcpy(d.bytes(), s.bytes(), n);
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

void CopyLoop(benchmark::State& state) {
  const int64_t n = state.range(0);
  Block s(n, state.range(1) * 3), d(n, 0);
  for (auto _ : state) {
    const uint8_t* from = s.bytes();
    uint8_t* to = d.bytes();
    for (int64_t i = 0; i < n; ++i) to[i] = from[i];
    benchmark::ClobberMemory();
  }
  finish(state, n);
}

// ---- float kernels ------------------------------------------------------

// bytes counted: the arrays read and written per element
void ScaleKernel(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block x(4 * n, state.range(1) * 4);
  for (auto _ : state) {
    ownScaleKernel_32f_I(1.0000001f, x.floats(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void ScaleLoop(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block x(4 * n, state.range(1) * 4);
  for (auto _ : state) {
    float* p = x.floats();
    for (int64_t i = 0; i < n; ++i) p[i] = p[i] * 1.0000001f;
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void AddKernel(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block s(4 * n, state.range(1) * 4), y(4 * n, 0);
  for (auto _ : state) {
    ownAddKernel_32f_I(s.floats(), y.floats(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void AddLoop(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block s(4 * n, state.range(1) * 4), y(4 * n, 0);
  for (auto _ : state) {
    const float* from = s.floats();
    float* to = y.floats();
    for (int64_t i = 0; i < n; ++i) to[i] = to[i] + from[i];
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void ScaleCopyKernel(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block s(4 * n, state.range(1) * 4), y(4 * n, 0);
  for (auto _ : state) {
    ownScaleCopyKernel_32f(s.floats(), 0.5f, y.floats(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void ScaleCopyLoop(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block s(4 * n, state.range(1) * 4), y(4 * n, 0);
  for (auto _ : state) {
    const float* from = s.floats();
    float* to = y.floats();
    for (int64_t i = 0; i < n; ++i) to[i] = from[i] * 0.5f;
    benchmark::ClobberMemory();
  }
  finish(state, 4 * n);
}

void DotKernel(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block a(4 * n, state.range(1) * 4), b(4 * n, 0);
  float r = 0.0f;
  for (auto _ : state) {
    ownDotKernel_32f(a.floats(), b.floats(), static_cast<int32_t>(n), &r);
    benchmark::DoNotOptimize(r);
  }
  finish(state, 4 * n);
}

void DotLoop(benchmark::State& state) {
  const int64_t n = state.range(0) / 4;
  Block a(4 * n, state.range(1) * 4), b(4 * n, 0);
  for (auto _ : state) {
    const float* x = a.floats();
    const float* y = b.floats();
    float r = 0.0f;
    for (int64_t i = 0; i < n; ++i) r = r + x[i] * y[i];
    benchmark::DoNotOptimize(r);
  }
  finish(state, 4 * n);
}

}  // namespace

BENCHMARK(ZeroKernel)->Apply(sizes);
BENCHMARK(ZeroKernelGivenCache)->Apply(sizes);
BENCHMARK(Memset)->Apply(sizes);
BENCHMARK(ZeroLoop)->Apply(sizes);
BENCHMARK(CopyKernel)->Apply(sizes);
BENCHMARK(CopyKernelGivenCache)->Apply(sizes);
BENCHMARK(Memcpy)->Apply(sizes);
BENCHMARK(CopyLoop)->Apply(sizes);
BENCHMARK(ScaleKernel)->Apply(sizes);
BENCHMARK(ScaleLoop)->Apply(sizes);
BENCHMARK(AddKernel)->Apply(sizes);
BENCHMARK(AddLoop)->Apply(sizes);
BENCHMARK(ScaleCopyKernel)->Apply(sizes);
BENCHMARK(ScaleCopyLoop)->Apply(sizes);
BENCHMARK(DotKernel)->Apply(sizes);
BENCHMARK(DotLoop)->Apply(sizes);

BENCHMARK_MAIN();
