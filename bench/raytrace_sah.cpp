// Surface-area-heuristic kd-tree build: build time and peak memory for a
// tessellated sphere and a random triangle soup of 10k, 100k and 1M
// triangles, and the nearest-hit rays per second over each tree beside the
// one-leaf tree of the simple build for the smaller scenes.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "entries.h"
#include "ozmcore.h"
#include "raytrace/sah/kd_build_sah.h"

namespace {

struct Scene {
  std::vector<float> v;
  std::vector<int32_t> idx;
  int32_t vertices() const { return int32_t(v.size() / 3); }
  int32_t triangles() const { return int32_t(idx.size() / 4); }
};

// A latitude-longitude sphere of about n triangles.
Scene sphere(int32_t n) {
  const int rings = std::max(2, int(std::sqrt(double(n) / 4.0)));
  const int segs = 2 * rings;
  Scene s;
  for (int r = 0; r <= rings; ++r) {
    const double th = M_PI * r / rings;
    for (int k = 0; k < segs; ++k) {
      const double ph = 2 * M_PI * k / segs;
      s.v.insert(s.v.end(), {float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)),
                             float(std::cos(th))});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segs; ++k) {
      const int a = r * segs + k, b = r * segs + (k + 1) % segs;
      const int c = a + segs, d = b + segs;
      s.idx.insert(s.idx.end(), {a, c, b, 0});
      s.idx.insert(s.idx.end(), {b, c, d, 0});
    }
  return s;
}

Scene soup(int32_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
  const float size = 2.0f / std::cbrt(float(n));
  std::uniform_real_distribution<float> off(-size, size);
  Scene s;
  for (int32_t t = 0; t < n; ++t) {
    const float c[3] = {pos(rng), pos(rng), pos(rng)};
    for (int j = 0; j < 3; ++j) s.v.insert(s.v.end(), {c[0] + off(rng), c[1] + off(rng), c[2] + off(rng)});
    s.idx.insert(s.idx.end(), {3 * t, 3 * t + 1, 3 * t + 2, 0});
  }
  return s;
}

const Scene& scene(int kind, int32_t n) {
  static std::map<std::pair<int, int32_t>, Scene> cache;
  auto it = cache.find({kind, n});
  if (it == cache.end()) it = cache.emplace(std::make_pair(kind, n), kind ? soup(n) : sphere(n)).first;
  return it->second;
}

constexpr uint32_t kLimit = 0xFFFFFFFFu;  // every scene here fits a 4 GiB budget

void BM_SahBuild(benchmark::State& state) {
  const Scene& s = scene(int(state.range(0)), int32_t(state.range(1)));
  const int threads = int(state.range(2));
  ozmcoreTestSetNumThreads(threads);
  int64_t peak = 0;
  int32_t size = 0;
  for (auto _ : state) {
    ozmcoreTestResetPeak();
    const int64_t base = ozmcoreTestLiveBytes();
    KdTreeNode* block = nullptr;
    const Status st = ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f,
                                    30, kLimit, nullptr);
    if (st != StatusOk) state.SkipWithError("build failed");
    peak = ozmcoreTestPeakBytes() - base;
    ozmr_impl::ozmrKDTreeFree(block);
  }
  ozmcoreTestResetNumThreads();
  state.counters["peak_MiB"] = double(peak) / (1 << 20);
  state.counters["block_MiB"] = double(size) / (1 << 20);
  state.counters["tris_per_s"] = benchmark::Counter(double(s.triangles()), benchmark::Counter::kIsIterationInvariantRate);
}

// Nearest hits of random rays aimed into the scene, on the scalar kernel.
void BM_SahNearest(benchmark::State& state) {
  const Scene& s = scene(int(state.range(0)), int32_t(state.range(1)));
  const bool simple = state.range(2) != 0;
  std::vector<TriangleAccel> accel(size_t(s.triangles()));
  BoundingBox box;
  ozmr_impl::ozmrSetBoundBox_32f(s.v.data(), s.vertices(), &box);
  ozmr_impl::ozmrTriangleAccelInit(accel.data(), s.v.data(), s.idx.data(), s.triangles());
  KdTreeNode* block = nullptr;
  int32_t size = 0;
  Status st;
  if (simple) {
    const KdTreeBuildParams p{KdBuildAlgorithmSimple, 0, 0.0f, 0, nullptr};
    st = ozmr_impl::ozmrKDTreeBuildAlloc(&block, s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &size, &p);
  } else {
    st = ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f, 30, kLimit,
                       nullptr);
  }
  if (st != StatusOk) {
    state.SkipWithError("build failed");
    return;
  }
  const int32_t W = 63, H = 64;  // not a multiple of 4: the scalar kernel
  const size_t n = size_t(W) * H;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float eye[3] = {0.3f, -3.0f, 0.2f};
  std::vector<float> d[3], dist(n), bu(n), bv(n);
  std::vector<int32_t> tri(n);
  for (auto& p : d) p.resize(n);
  for (size_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) d[a][i] = u(rng) * 0.5f - eye[a];
  const float* dir[3] = {d[0].data(), d[1].data(), d[2].data()};
  float* bary[2] = {bu.data(), bv.data()};
  const IntersectContext ctx{&box, accel.data(), block};
  for (auto _ : state) {
    std::fill(dist.begin(), dist.end(), FLT_MAX);
    ozmr_impl::ozmrIntersectEyeSO_32f(eye, dir, dist.data(), bary, tri.data(), &ctx, RayGridSize{W, H});
    benchmark::DoNotOptimize(tri.data());
  }
  state.counters["rays_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
  ozmr_impl::ozmrKDTreeFree(block);
}

void buildArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000})
      for (int threads : {1, 0}) b->Args({kind, n, threads == 0 ? 64 : 1});
  b->ArgNames({"soup", "tris", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void nearestArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000}) {
      b->Args({kind, n, 0});
      if (n <= 10000) b->Args({kind, n, 1});  // the one-leaf tree tests every triangle
    }
  b->ArgNames({"soup", "tris", "simple"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SahBuild)->Apply(buildArgs);
BENCHMARK(BM_SahNearest)->Apply(nearestArgs);

}  // namespace

BENCHMARK_MAIN();
