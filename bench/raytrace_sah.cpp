// Surface-area-heuristic kd-tree build: build time and peak memory for a
// tessellated sphere and a random triangle soup of 10k, 100k and 1M
// triangles, and the nearest-hit rays per second over each tree beside the
// one-leaf tree of the simple build for the smaller scenes.
//
// When Embree 3's runtime library is installed (bench/run_raytrace_sah.sh
// installs it), the same meshes are also given to its BVH build
// (rtcCommitScene) with one thread and with all threads, and the same rays
// to rtcIntersect1; those rows carry the ratio ours / Embree.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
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
  int64_t peak = 0;
  int32_t size = 0;
  for (auto _ : state) {
    ozmcoreTestResetPeak();
    const int64_t base = ozmcoreTestLiveBytes();
    KdTreeNode* block = nullptr;
    const Status st = ozmr::ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f,
                                    30, kLimit, nullptr);
    if (st != StatusOk) state.SkipWithError("build failed");
    peak = ozmcoreTestPeakBytes() - base;
    ozmr_impl::ozmrKDTreeFree(block);
  }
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
    st = ozmr::ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f, 30, kLimit,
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
      b->Args({kind, n});  // the split search takes 3 threads whatever the library's count
  b->ArgNames({"soup", "tris"})->Unit(benchmark::kMillisecond)->UseRealTime();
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

// ---- the Embree 3 peer, reached through its C interface at run time -------

// The few entry points and records of the peer's C interface this
// comparison uses, declared from its documented API.
struct EmbreeRay {
  float org_x, org_y, org_z, tnear;
  float dir_x, dir_y, dir_z, time;
  float tfar;
  unsigned mask, id, flags;
};
struct EmbreeHit {
  float Ng_x, Ng_y, Ng_z, u, v;
  unsigned primID, geomID, instID[1];
};
struct alignas(16) EmbreeRayHit {
  EmbreeRay ray;
  EmbreeHit hit;
};
struct EmbreeContext {
  int flags;
  void* filter;
  unsigned instID[8];  // room for any instance depth the library was built with
};

struct Embree {
  using Handle = void*;
  Handle (*newDevice)(const char*) = nullptr;
  void (*releaseDevice)(Handle) = nullptr;
  Handle (*newScene)(Handle) = nullptr;
  void (*releaseScene)(Handle) = nullptr;
  Handle (*newGeometry)(Handle, int) = nullptr;
  void* (*newBuffer)(Handle, int, unsigned, int, size_t, size_t) = nullptr;
  void (*commitGeometry)(Handle) = nullptr;
  unsigned (*attachGeometry)(Handle, Handle) = nullptr;
  void (*releaseGeometry)(Handle) = nullptr;
  void (*commitScene)(Handle) = nullptr;
  void (*intersect1)(Handle, EmbreeContext*, EmbreeRayHit*) = nullptr;
  bool ok = false;

  static const Embree& get() {
    static Embree e = load();
    return e;
  }

  static Embree load() {
    Embree e;
    void* lib = dlopen("libembree3.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return e;
    auto sym = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    e.ok = sym(e.newDevice, "rtcNewDevice") && sym(e.releaseDevice, "rtcReleaseDevice") &&
           sym(e.newScene, "rtcNewScene") && sym(e.releaseScene, "rtcReleaseScene") &&
           sym(e.newGeometry, "rtcNewGeometry") && sym(e.newBuffer, "rtcSetNewGeometryBuffer") &&
           sym(e.commitGeometry, "rtcCommitGeometry") && sym(e.attachGeometry, "rtcAttachGeometry") &&
           sym(e.releaseGeometry, "rtcReleaseGeometry") && sym(e.commitScene, "rtcCommitScene") &&
           sym(e.intersect1, "rtcIntersect1");
    return e;
  }

  // geometry type triangle 0; buffer types index 0, vertex 1; formats UINT3, FLOAT3
  Handle buildScene(Handle device, const Scene& s) const {
    Handle scene = newScene(device);
    Handle geom = newGeometry(device, 0);
    float* v = static_cast<float*>(newBuffer(geom, 1, 0, 0x9003, 12, size_t(s.vertices())));
    std::copy(s.v.begin(), s.v.end(), v);
    unsigned* idx = static_cast<unsigned*>(newBuffer(geom, 0, 0, 0x5003, 12, size_t(s.triangles())));
    for (int32_t t = 0; t < s.triangles(); ++t)
      for (int j = 0; j < 3; ++j) idx[3 * t + j] = unsigned(s.idx[4 * size_t(t) + size_t(j)]);
    commitGeometry(geom);
    attachGeometry(scene, geom);
    releaseGeometry(geom);
    commitScene(scene);
    return scene;
  }
};

double secondsOf(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Build time beside our build of the same mesh in the same run.
void BM_EmbreeBuild(benchmark::State& state) {
  const Embree& e = Embree::get();
  if (!e.ok) {
    state.SkipWithError("Embree 3 is not installed (see bench/run_raytrace_sah.sh)");
    return;
  }
  const Scene& s = scene(int(state.range(0)), int32_t(state.range(1)));
  const bool one = state.range(2) == 1;
  static std::map<std::pair<int64_t, int64_t>, double> oursBySceneCache;
  double& ours = oursBySceneCache[{state.range(0), state.range(1)}];
  if (ours == 0)
    ours = secondsOf([&] {
      KdTreeNode* block = nullptr;
      int32_t size = 0;
      ozmr::ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f, 30, kLimit,
                    nullptr);
      ozmr_impl::ozmrKDTreeFree(block);
    });
  Embree::Handle device = e.newDevice(one ? "threads=1" : "");
  double theirs = 0;
  int runs = 0;
  for (auto _ : state) {
    Embree::Handle sc = nullptr;
    theirs += secondsOf([&] { sc = e.buildScene(device, s); });
    ++runs;
    e.releaseScene(sc);
  }
  e.releaseDevice(device);
  state.counters["ours_over_embree"] = ours / (theirs / runs);
}

// Nearest hits of the same rays as BM_SahNearest, ratio of rays per second.
void BM_EmbreeNearest(benchmark::State& state) {
  const Embree& e = Embree::get();
  if (!e.ok) {
    state.SkipWithError("Embree 3 is not installed (see bench/run_raytrace_sah.sh)");
    return;
  }
  const Scene& s = scene(int(state.range(0)), int32_t(state.range(1)));
  std::vector<TriangleAccel> accel(size_t(s.triangles()));
  BoundingBox box;
  ozmr_impl::ozmrSetBoundBox_32f(s.v.data(), s.vertices(), &box);
  ozmr_impl::ozmrTriangleAccelInit(accel.data(), s.v.data(), s.idx.data(), s.triangles());
  KdTreeNode* block = nullptr;
  int32_t size = 0;
  ozmr::ownKdBuildSah(s.v.data(), s.idx.data(), s.vertices(), s.triangles(), &block, &size, 0.5f, 30, kLimit, nullptr);
  const int32_t W = 63, H = 64;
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
  const double ours = secondsOf([&] {
    std::fill(dist.begin(), dist.end(), FLT_MAX);
    ozmr_impl::ozmrIntersectEyeSO_32f(eye, dir, dist.data(), bary, tri.data(), &ctx, RayGridSize{W, H});
  });
  ozmr_impl::ozmrKDTreeFree(block);

  Embree::Handle device = e.newDevice("threads=1");
  Embree::Handle sc = e.buildScene(device, s);
  double theirs = 0;
  int runs = 0;
  int agree = 0;
  for (auto _ : state) {
    theirs += secondsOf([&] {
      for (size_t i = 0; i < n; ++i) {
        EmbreeContext c{};
        std::fill(std::begin(c.instID), std::end(c.instID), ~0u);
        EmbreeRayHit rh{};
        rh.ray = {eye[0], eye[1], eye[2], 0.0f, d[0][i], d[1][i], d[2][i], 0.0f, FLT_MAX, ~0u, 0, 0};
        rh.hit.geomID = ~0u;
        e.intersect1(sc, &c, &rh);
        if (runs == 0) agree += int(rh.hit.geomID == ~0u ? tri[i] == -1 : int32_t(rh.hit.primID) == tri[i]);
      }
    });
    ++runs;
  }
  e.releaseScene(sc);
  e.releaseDevice(device);
  state.counters["rays_per_s_ours_over_embree"] = (theirs / runs) / ours;
  state.counters["same_triangle"] = double(agree) / double(n);
}

void embreeBuildArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000})
      for (int threads : {1, 0}) b->Args({kind, n, threads});
  b->ArgNames({"soup", "tris", "one_thread"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void embreeNearestArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000}) b->Args({kind, n});
  b->ArgNames({"soup", "tris"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EmbreeBuild)->Apply(embreeBuildArgs);
BENCHMARK(BM_EmbreeNearest)->Apply(embreeNearestArgs);

}  // namespace

BENCHMARK_MAIN();
