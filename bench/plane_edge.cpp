// The edge-blend plane remap (interpolation code with the smooth-edge flag)
// of a 512 x 512 single-channel plane through a rotation with a slight
// enlargement, so that most pixels are interior, a ring of them lies in the
// one-pixel band and the corners fall outside; per sample type and code,
// through the dispatcher, and each kernel's vector form beside its one-lane
// form on the same input (the ratio of the two is the gain of the vectors).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ozmr.h"
#include "plane/remap/remap_layout.h"
#include "plane/remap/remap_plane.h"
#include "plane/remap_edge/remap_edge_forms.h"

namespace {

constexpr int kSide = 512;

template <typename T>
struct Problem {
  std::vector<T> src, dst;
  std::vector<float> xm, ym;
  Problem() : src(size_t(kSide) * kSide), dst(src.size()), xm(src.size()), ym(src.size()) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>((i * 37) % 251);
    const double a = 0.2, c = std::cos(a) * 1.05, s = std::sin(a) * 1.05, h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = size_t(y) * kSide + x;
        xm[i] = static_cast<float>(c * (x - h) - s * (y - h) + h + 0.3);
        ym[i] = static_cast<float>(s * (x - h) + c * (y - h) + h - 0.2);
      }
  }
};

template <typename T>
Status run(Problem<T>& p, int32_t code) {
  const PlaneSize size{kSide, kSide};
  const PlaneRect rect{4, 4, kSide - 8, kSide - 8};
  const int32_t step = kSide * sizeof(T);
  const int32_t mapStep = kSide * sizeof(float);
  code |= InterpSmoothEdge;
  if constexpr (sizeof(T) == 1)
    return ozmr::ownRemapPlane_8u_C1(p.src.data(), size, step, rect, p.xm.data(), mapStep,
                                     p.ym.data(), mapStep, p.dst.data(), step, size, code);
  else if constexpr (sizeof(T) == 2)
    return ozmr::ownRemapPlane_16u_C1(p.src.data(), size, step, rect, p.xm.data(), mapStep,
                                      p.ym.data(), mapStep, p.dst.data(), step, size, code);
  else
    return ozmr::ownRemapPlane_32f_C1(p.src.data(), size, step, rect, p.xm.data(), mapStep,
                                      p.ym.data(), mapStep, p.dst.data(), step, size, code);
}

template <typename T>
void BM_EdgeBlendC1(benchmark::State& state) {
  static Problem<T> p;
  const int32_t code = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    if (run(p, code) != StatusOk) state.SkipWithError("remap failed");
    benchmark::DoNotOptimize(p.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide *
                          (2 * sizeof(T) + 2 * sizeof(float)));
}

void codes(benchmark::internal::Benchmark* b) {
  for (int c : {InterpNearest, InterpLinear, InterpCubicLagrange, InterpCubicCatmullRom,
                InterpLanczos3})
    b->Arg(c);
}

// One whole plane through a kernel in the given form, row by row as the row
// loops run it (code 1: the whole-plane nearest kernel).
template <typename T, bool Vector>
void runForm(Problem<T>& p, int32_t code) {
  using ozmr::LayoutC1;
  using ozmr::remap_edge::EdgeRowMethod;
  const int32_t step = kSide * sizeof(T);
  const int32_t mapStep = kSide * sizeof(float);
  const int32_t lo = 4, hi = kSide - 5, last = kSide - 1;
  if (code == InterpNearest) {
    ozmr::remap_edge::ownEdgeNearestForm<T, LayoutC1, Vector>(
        p.src.data(), step, p.dst.data(), step, p.xm.data(), mapStep, p.ym.data(), mapStep, kSide,
        kSide, lo, lo, hi, hi, last, last);
    return;
  }
  auto rows = [&](auto form) {
    for (int r = 0; r < kSide; ++r)
      form(p.src.data(), step, p.dst.data() + size_t(r) * kSide, p.xm.data() + size_t(r) * kSide,
           p.ym.data() + size_t(r) * kSide, kSide, lo, lo, hi, hi, last, last);
  };
  switch (code) {
    case InterpLinear:
      rows(&ozmr::remap_edge::ownEdgeRowForm<EdgeRowMethod::kLinear, T, LayoutC1, Vector>);
      break;
    case InterpCubicLagrange:
      rows(&ozmr::remap_edge::ownEdgeRowForm<EdgeRowMethod::kLagrange, T, LayoutC1, Vector>);
      break;
    case InterpCubicCatmullRom:
      rows(&ozmr::remap_edge::ownEdgeRowForm<EdgeRowMethod::kCatmullRom, T, LayoutC1, Vector>);
      break;
    default:
      rows(&ozmr::remap_edge::ownEdgeRowForm<EdgeRowMethod::kLanczos, T, LayoutC1, Vector>);
      break;
  }
}

template <typename T, bool Vector>
void BM_EdgeBlendFormC1(benchmark::State& state) {
  static Problem<T> p;
  const int32_t code = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    runForm<T, Vector>(p, code);
    benchmark::DoNotOptimize(p.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, uint8_t, false)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, uint8_t, true)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, uint16_t, false)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, uint16_t, true)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, float, false)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendFormC1, float, true)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendC1, uint8_t)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendC1, uint16_t)->Apply(codes);
BENCHMARK_TEMPLATE(BM_EdgeBlendC1, float)->Apply(codes);

BENCHMARK_MAIN();
