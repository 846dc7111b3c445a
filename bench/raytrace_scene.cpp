// Scene preparation throughput on a height field of 1M triangles:
// acceleration records, and triangle normals on one thread and on all.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

namespace {

// Passes the raw arrays of one shared mesh to library entry points and derives rates from its
// element counts. The mesh is a function-local static, built on the first call and only read
// afterwards, so all cases work on the same geometry. Each case fetches it and sets up its output
// before its loop, which keeps that cost out of the timing.
const ozmr_test::Mesh& mesh() {
  static const ozmr_test::Mesh m = ozmr_test::makeHeightField(1000, 500);  // 1,000,000 triangles
  return m;
}

void BM_TriangleAccelInit(benchmark::State& state) {
  const ozmr_test::Mesh& m = mesh();
  std::vector<TriangleAccel> accel(size_t(m.triangleCount()));
  for (auto _ : state) {
    ozmr_impl::ozmrTriangleAccelInit(accel.data(), m.vertices.data(), m.indices.data(), m.triangleCount());
    // Lets the array's address escape, so that the ClobberMemory below counts as a possible read
    // of it and the compiler must keep the writes.
    benchmark::DoNotOptimize(accel.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * m.triangleCount());
  state.SetBytesProcessed(state.iterations() * int64_t(m.triangleCount()) * int64_t(sizeof(TriangleAccel)));
}
BENCHMARK(BM_TriangleAccelInit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: thread count, 0 = all the OpenMP runtime offers.
void BM_TriangleNormal(benchmark::State& state) {
  const ozmr_test::Mesh& m = mesh();
  // Resolved before scoped is constructed, so 0 means the runtime's setting on entry.
  const int threads = state.range(0) ? static_cast<int>(state.range(0)) : omp_get_max_threads();
  ozmr_test::ScopedThreads scoped(threads);
  std::vector<float> normals(3 * size_t(m.triangleCount()));
  for (auto _ : state) {
    ozmr_impl::ozmrTriangleNormal_32f(m.vertices.data(), m.indices.data(), normals.data(), m.triangleCount());
    benchmark::DoNotOptimize(normals.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * m.triangleCount());
}
BENCHMARK(BM_TriangleNormal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetBoundBox(benchmark::State& state) {
  const ozmr_test::Mesh& m = mesh();
  BoundingBox box;
  for (auto _ : state) {
    ozmr_impl::ozmrSetBoundBox_32f(m.vertices.data(), m.vertexCount(), &box);
    benchmark::DoNotOptimize(box);
  }
  // Items are vertices here, not triangles, so this rate does not compare directly with the
  // others.
  state.SetItemsProcessed(state.iterations() * m.vertexCount());
}
BENCHMARK(BM_SetBoundBox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
