// The Lanczos-3 plane row kernels (code 16, reached through the plane-remap
// kernel table, not through an export) on a 1024 x 1024 plane remapped by a
// small rotation plus a shift, so that nearly every pixel takes the interior
// path and a thin frame the border routines; one slot call per iteration,
// per sample type and layout, on the calling thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "plane/remap/remap_plane.h"

namespace {

constexpr int kSide = 1024;

struct LayoutInfo {
  int stride;   // samples per pixel in a plane row
  int buffers;  // 1 interleaved, 3 or 4 planar
};

// The table row of a type and layout (0 C1, 1 C3, 2 AC4, 3 P3, 4 C4, 5 P4):
// C1, C3, AC4 and P3 follow each other; 8u and 32f keep C4 and P4 apart.
template <typename T>
int layoutRow(int layout) {
  if constexpr (sizeof(T) == 1) return layout < 4 ? layout : 8 + (layout - 4);
  else if constexpr (sizeof(T) == 4) return layout < 4 ? 4 + layout : 10 + (layout - 4);
  else if constexpr (std::is_signed_v<T>) return 24 + layout;
  else return 12 + layout;
}
constexpr LayoutInfo kLayouts[6] = {{1, 1}, {3, 1}, {4, 1}, {1, 3}, {4, 1}, {1, 4}};
const char* const kLayoutNames[6] = {"C1", "C3", "AC4", "P3", "C4", "P4"};

template <typename T>
struct Problem {
  int stride, buffers;
  std::vector<std::vector<T>> src, dst;
  std::vector<float> xm, ym;
  explicit Problem(const LayoutInfo& lay) : stride(lay.stride), buffers(lay.buffers) {
    const size_t n = size_t(kSide) * kSide * stride;
    src.assign(buffers, std::vector<T>(n));
    dst.assign(buffers, std::vector<T>(n));
    for (int b = 0; b < buffers; ++b)
      for (size_t i = 0; i < n; ++i) src[b][i] = static_cast<T>((i * 37 + b * 11) % 251);
    xm.resize(size_t(kSide) * kSide);
    ym.resize(xm.size());
    const double a = 0.1, c = std::cos(a), s = std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        xm[i] = static_cast<float>(c * (x - h) - s * (y - h) + h + 0.3);
        ym[i] = static_cast<float>(s * (x - h) + c * (y - h) + h - 0.2);
      }
  }
  void run(ozmr::RemapPlaneSlotFn fn) {
    const int32_t step = kSide * stride * int32_t(sizeof(T));
    const int32_t mapStep = kSide * int32_t(sizeof(float));
    const T* srcPlanes[4] = {};
    T* dstPlanes[4] = {};
    for (int b = 0; b < buffers; ++b) {
      srcPlanes[b] = src[b].data();
      dstPlanes[b] = dst[b].data();
    }
    const void* s = buffers > 1 ? static_cast<const void*>(srcPlanes) : src[0].data();
    void* d = buffers > 1 ? static_cast<void*>(dstPlanes) : dst[0].data();
    fn(s, step, d, step, xm.data(), mapStep, ym.data(), mapStep, kSide, kSide, 0, 0, kSide - 1,
       kSide - 1, kSide - 1, kSide - 1);
  }
};

template <typename T>
void BM_LanczosRows(benchmark::State& state) {
  const int layout = static_cast<int>(state.range(0));
  Problem<T> p(kLayouts[layout]);
  const ozmr::RemapPlaneSlotFn fn =
      ozmr::ownRemapPlaneTable[ozmr::kRemapPlaneColumns * layoutRow<T>(layout) + 4];
  for (auto _ : state) {
    p.run(fn);
    benchmark::DoNotOptimize(p.dst[0].data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kLayoutNames[layout]);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide *
                          (2 * p.stride * p.buffers * int64_t(sizeof(T)) + 2 * sizeof(float)));
}

void layouts(benchmark::internal::Benchmark* b) {
  for (int l = 0; l < 6; ++l) b->Arg(l);
}

BENCHMARK(BM_LanczosRows<uint8_t>)->Apply(layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosRows<uint16_t>)->Apply(layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosRows<int16_t>)->Apply(layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosRows<float>)->Apply(layouts)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
