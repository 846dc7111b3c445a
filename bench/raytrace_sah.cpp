// Surface-area-heuristic kd-tree build beside Embree 3's BVH build.
//
// BM_BuildVsEmbree builds the same mesh (a height field and a tessellated
// sphere of about 1M triangles each) with ours (quality 0.5, depth 30) and
// with Embree at build quality medium and high, like for like: one thread
// against a device made with threads=1, the calling thread pinned to one
// processor for both, and all threads against a device with Embree's
// default thread count.  Each side is the minimum of several warm builds
// taken in turn in the same run; the peak memory of each build is counted
// (ours through the core library's byte counter, Embree's through its
// memory monitor), and the table at the end prints the ratios.  Embree runs
// on a device made with isa=sse4.2, the widest instructions we use.
//
// BM_SahBuild gives our build time over scene sizes (sphere and random
// soup of 10k, 100k and 1M triangles) at one thread and at all threads, and
// BM_SahNearest the nearest-hit rays per second over those trees on the
// scalar kernel.  The ray queries beside Embree are bench/raytrace_rays.cpp.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "entries.h"
#include "ozmcore.h"
#include "raytrace/sah/kd_build_sah.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
#define OZMR_BENCH_EMBREE 1
#endif

namespace {

using ozmr_test::Mesh;

constexpr uint32_t kLimit = 0xFFFFFFFFu;  // every scene here fits a 4 GiB budget
constexpr int kRepetitions = 3;

// kind 0 sphere, 1 random soup, 2 height field
const Mesh& scene(int kind, int32_t n) {
  static std::map<std::pair<int, int32_t>, Mesh> cache;
  auto it = cache.find({kind, n});
  if (it != cache.end()) return it->second;
  Mesh m;
  if (kind == 0) m = ozmr_test::makeSphere(n);
  if (kind == 1) m = ozmr_test::makeRandomSoup(7, n, 2.0f / std::cbrt(float(n)));
  if (kind == 2) {
    const int32_t ny = std::max(1, int32_t(std::sqrt(double(n) / 4.0)));
    m = ozmr_test::makeHeightField(n / (2 * ny), ny);
  }
  return cache.emplace(std::make_pair(kind, n), std::move(m)).first->second;
}

double secondsOf(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Pins the calling thread to the first processor it may run on, for the
// one-thread comparisons, and lets it go again.
class ScopedPin {
 public:
  explicit ScopedPin(bool pin) : pinned_(pin) {
    if (!pinned_) return;
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~ScopedPin() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }

 private:
  bool pinned_;
  cpu_set_t saved_{};
};

struct OurBuild {
  double seconds = 0;
  int64_t peak = 0;
  int32_t size = 0;
};

OurBuild buildOurs(const Mesh& m) {
  OurBuild r;
  ozmcoreTestResetPeak();
  const int64_t base = ozmcoreTestLiveBytes();
  KdTreeNode* block = nullptr;
  Status st = StatusOk;
  r.seconds = secondsOf([&] {
    st = ozmr::ownKdBuildSah(m.vertices.data(), m.indices.data(), m.vertexCount(), m.triangleCount(), &block, &r.size,
                             0.5f, 30, kLimit, nullptr);
  });
  r.peak = ozmcoreTestPeakBytes() - base;
  if (st != StatusOk) r.seconds = -1;
  ozmr_impl::ozmrKDTreeFree(block);
  return r;
}

// Arg 0: scene kind, 1: triangles, 2: threads (0 = all the runtime offers).
void BM_SahBuild(benchmark::State& state) {
  const Mesh& m = scene(int(state.range(0)), int32_t(state.range(1)));
  const int threads = state.range(2) ? int(state.range(2)) : omp_get_max_threads();
  ozmr_test::ScopedThreads scoped(threads);
  ScopedPin pin(threads == 1);
  OurBuild r;
  for (auto _ : state) {
    r = buildOurs(m);
    if (r.seconds < 0) state.SkipWithError("build failed");
  }
  state.counters["threads"] = threads;
  state.counters["peak_MiB"] = double(r.peak) / (1 << 20);
  state.counters["block_MiB"] = double(r.size) / (1 << 20);
  state.counters["tris_per_s"] =
      benchmark::Counter(double(m.triangleCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void buildArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000})
      for (int threads : {1, 0}) b->Args({kind, n, threads});
  b->ArgNames({"soup", "tris", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SahBuild)->Apply(buildArgs);

// Nearest hits of random rays aimed into the scene, on the scalar kernel.
void BM_SahNearest(benchmark::State& state) {
  const Mesh& s = scene(int(state.range(0)), int32_t(state.range(1)));
  const bool simple = state.range(2) != 0;
  const ozmr_test::PreparedScene prepared = ozmr_test::prepareScene(s);
  KdTreeNode* block = nullptr;
  int32_t size = 0;
  Status st;
  if (simple) {
    const KdTreeBuildParams p{KdBuildAlgorithmSimple, 0, 0.0f, 0, nullptr};
    st = ozmr_impl::ozmrKDTreeBuildAlloc(&block, s.vertices.data(), s.indices.data(), s.vertexCount(),
                                         s.triangleCount(), &size, &p);
  } else {
    st = ozmr::ownKdBuildSah(s.vertices.data(), s.indices.data(), s.vertexCount(), s.triangleCount(), &block, &size,
                             0.5f, 30, kLimit, nullptr);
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
  const IntersectContext ctx{&prepared.box, prepared.accel.data(), block};
  for (auto _ : state) {
    std::fill(dist.begin(), dist.end(), FLT_MAX);
    ozmr_impl::ozmrIntersectEyeSO_32f(eye, dir, dist.data(), bary, tri.data(), &ctx, RayGridSize{W, H});
    benchmark::DoNotOptimize(tri.data());
  }
  state.counters["rays_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
  ozmr_impl::ozmrKDTreeFree(block);
}

void nearestArgs(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int n : {10000, 100000, 1000000}) {
      b->Args({kind, n, 0});
      if (n <= 10000) b->Args({kind, n, 1});  // the one-leaf tree tests every triangle
    }
  b->ArgNames({"soup", "tris", "simple"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SahNearest)->Apply(nearestArgs);

#ifdef OZMR_BENCH_EMBREE

// The Embree entry points the comparison calls, looked up at run time.
struct EmbreeApi {
  decltype(&rtcNewDevice) newDevice = nullptr;
  decltype(&rtcReleaseDevice) releaseDevice = nullptr;
  decltype(&rtcSetDeviceMemoryMonitorFunction) setMemoryMonitor = nullptr;
  decltype(&rtcNewScene) newScene = nullptr;
  decltype(&rtcReleaseScene) releaseScene = nullptr;
  decltype(&rtcSetSceneBuildQuality) setSceneQuality = nullptr;
  decltype(&rtcNewGeometry) newGeometry = nullptr;
  decltype(&rtcSetGeometryBuildQuality) setGeometryQuality = nullptr;
  decltype(&rtcSetNewGeometryBuffer) newBuffer = nullptr;
  decltype(&rtcCommitGeometry) commitGeometry = nullptr;
  decltype(&rtcAttachGeometry) attachGeometry = nullptr;
  decltype(&rtcReleaseGeometry) releaseGeometry = nullptr;
  decltype(&rtcCommitScene) commitScene = nullptr;
  bool ok = false;

  static const EmbreeApi& get() {
    static const EmbreeApi api = load();
    return api;
  }
  static EmbreeApi load() {
    EmbreeApi e;
    void* lib = dlopen("libembree3.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return e;
    bool all = true;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      all = all && f != nullptr;
    };
    get(e.newDevice, "rtcNewDevice");
    get(e.releaseDevice, "rtcReleaseDevice");
    get(e.setMemoryMonitor, "rtcSetDeviceMemoryMonitorFunction");
    get(e.newScene, "rtcNewScene");
    get(e.releaseScene, "rtcReleaseScene");
    get(e.setSceneQuality, "rtcSetSceneBuildQuality");
    get(e.newGeometry, "rtcNewGeometry");
    get(e.setGeometryQuality, "rtcSetGeometryBuildQuality");
    get(e.newBuffer, "rtcSetNewGeometryBuffer");
    get(e.commitGeometry, "rtcCommitGeometry");
    get(e.attachGeometry, "rtcAttachGeometry");
    get(e.releaseGeometry, "rtcReleaseGeometry");
    get(e.commitScene, "rtcCommitScene");
    e.ok = all;
    return e;
  }
};

// Bytes Embree holds, and the most it held since the last reset.
std::atomic<int64_t> gEmbreeLive{0}, gEmbreePeak{0};
bool embreeMonitor(void*, ssize_t bytes, bool) {
  const int64_t now = gEmbreeLive.fetch_add(bytes) + bytes;
  int64_t peak = gEmbreePeak.load();
  while (now > peak && !gEmbreePeak.compare_exchange_weak(peak, now)) {
  }
  return true;
}

struct PeerBuild {
  double seconds = 0;
  int64_t peak = 0;
};

// One Embree build of the mesh, from filling the buffers to the committed scene.
PeerBuild buildEmbree(const EmbreeApi& e, RTCDevice device, const Mesh& m, RTCBuildQuality quality) {
  PeerBuild r;
  gEmbreePeak.store(gEmbreeLive.load());
  const int64_t base = gEmbreeLive.load();
  RTCScene sc = nullptr;
  r.seconds = secondsOf([&] {
    sc = e.newScene(device);
    e.setSceneQuality(sc, quality);
    RTCGeometry g = e.newGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    e.setGeometryQuality(g, quality);
    float* v = static_cast<float*>(
        e.newBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, size_t(m.vertexCount())));
    std::copy(m.vertices.begin(), m.vertices.end(), v);
    unsigned* idx = static_cast<unsigned*>(
        e.newBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, size_t(m.triangleCount())));
    for (int32_t t = 0; t < m.triangleCount(); ++t)
      for (int j = 0; j < 3; ++j) idx[3 * t + j] = unsigned(m.indices[4 * size_t(t) + size_t(j)]);
    e.commitGeometry(g);
    e.attachGeometry(sc, g);
    e.releaseGeometry(g);
    e.commitScene(sc);
  });
  r.peak = gEmbreePeak.load() - base;
  e.releaseScene(sc);
  return r;
}

struct Comparison {
  double ours = 0, medium = 0, high = 0;
  int64_t oursPeak = 0, mediumPeak = 0, highPeak = 0;
  int threads = 0;
};
std::map<std::string, Comparison>& comparisons() {
  static std::map<std::string, Comparison> c;
  return c;
}

// Arg 0: scene kind (2 height field, 0 sphere), 1: threads (1, or 0 = all).
void BM_BuildVsEmbree(benchmark::State& state) {
  const EmbreeApi& e = EmbreeApi::get();
  if (!e.ok) {
    state.SkipWithError("Embree 3 is not installed (see bench/run_raytrace_sah.sh)");
    return;
  }
  const Mesh& m = scene(int(state.range(0)), 1000000);
  const bool one = state.range(1) == 1;
  const int threads = one ? 1 : omp_get_max_threads();
  ozmr_test::ScopedThreads scoped(threads);
  ScopedPin pin(one);
  RTCDevice device = e.newDevice(one ? "isa=sse4.2,threads=1" : "isa=sse4.2");
  e.setMemoryMonitor(device, embreeMonitor, nullptr);
  Comparison c;
  c.threads = threads;
  c.ours = c.medium = c.high = DBL_MAX;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      const OurBuild o = buildOurs(m);
      if (o.seconds < 0) {
        state.SkipWithError("build failed");
        break;
      }
      const PeerBuild pm = buildEmbree(e, device, m, RTC_BUILD_QUALITY_MEDIUM);
      const PeerBuild ph = buildEmbree(e, device, m, RTC_BUILD_QUALITY_HIGH);
      c.ours = std::min(c.ours, o.seconds);
      c.medium = std::min(c.medium, pm.seconds);
      c.high = std::min(c.high, ph.seconds);
      c.oursPeak = std::max(c.oursPeak, o.peak);
      c.mediumPeak = std::max(c.mediumPeak, pm.peak);
      c.highPeak = std::max(c.highPeak, ph.peak);
    }
  }
  e.releaseDevice(device);
  state.counters["threads"] = threads;
  state.counters["ours_s"] = c.ours;
  state.counters["medium_s"] = c.medium;
  state.counters["high_s"] = c.high;
  state.counters["ours_over_medium"] = c.ours / c.medium;
  state.counters["ours_over_high"] = c.ours / c.high;
  state.counters["ours_peak_MiB"] = double(c.oursPeak) / (1 << 20);
  state.counters["medium_peak_MiB"] = double(c.mediumPeak) / (1 << 20);
  state.counters["high_peak_MiB"] = double(c.highPeak) / (1 << 20);
  comparisons()[std::string(state.range(0) == 2 ? "height field" : "sphere") + (one ? ", 1 thread" : ", all threads")] =
      c;
}
BENCHMARK(BM_BuildVsEmbree)
    ->ArgsProduct({{2, 0}, {1, 0}})
    ->ArgNames({"mesh", "one_thread"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef OZMR_BENCH_EMBREE
  if (!comparisons().empty()) {
    std::printf("\nSAH build, 1M triangles, min of %d, ours / Embree (isa=sse4.2):\n", kRepetitions);
    for (const auto& [name, c] : comparisons())
      std::printf(
          "  %-26s ours %.3f s  medium %.3f s  high %.3f s  ours/medium %.2fx  ours/high %.2fx  "
          "peak MiB ours %.0f medium %.0f high %.0f\n",
          name.c_str(), c.ours, c.medium, c.high, c.ours / c.medium, c.ours / c.high, double(c.oursPeak) / (1 << 20),
          double(c.mediumPeak) / (1 << 20), double(c.highPeak) / (1 << 20));
  }
#endif
  return 0;
}
