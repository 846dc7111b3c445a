// Rays per second of the intersection queries on height fields of 100k and
// 1M triangles (surface-area-heuristic trees), one thread: coherent primary
// rays from ozmrCastEye_32f, incoherent rays (random origins and
// directions) and shadow rays towards a light, each on the single-ray path
// and on the packet path, and the ratio of the two.  Where the Embree 3
// headers are present (Debian's libembree-dev, see run_raytrace_rays.sh) the
// same rays also go through Embree on a device made with isa=sse4.2, one ray
// (rtcIntersect1, rtcOccluded1) and four rays (rtcIntersect4, rtcOccluded4)
// at a time; the library is opened at run time, so nothing links against it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "entries.h"
#include "raytrace/intersect_any.h"
#include "raytrace/intersect_nearest.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
#define OZMR_BENCH_EMBREE 1
#endif

namespace {

constexpr int32_t kSide = 512;  // rays per grid side
constexpr int32_t kRays = kSide * kSide;

// 16-byte aligned float planes.
struct Planes {
  std::vector<float> storage[3];
  float* p[3];
  explicit Planes(size_t n) {
    for (int a = 0; a < 3; ++a) {
      storage[a].assign(n + 4, 0.0f);
      uintptr_t at = reinterpret_cast<uintptr_t>(storage[a].data());
      p[a] = reinterpret_cast<float*>((at + 15) & ~uintptr_t(15));
    }
  }
};

template <typename T>
struct Aligned {
  std::vector<T> storage;
  T* p;
  explicit Aligned(size_t n, T fill = T()) : storage(n + 4, fill) {
    uintptr_t at = reinterpret_cast<uintptr_t>(storage.data());
    p = reinterpret_cast<T*>((at + 15) & ~uintptr_t(15));
  }
};

struct Scene {
  ozmr_test::PreparedScene prepared;
  KdTreeNode* tree = nullptr;
  // coherent primary rays from the eye
  float eye[3] = {0.5f, -0.4f, 0.9f};
  Planes primary{size_t(kRays)};
  // incoherent rays
  Planes origins{size_t(kRays)}, random{size_t(kRays)};
  // shadow rays: from the light to points on the terrain
  float light[3] = {0.8f, 1.3f, 1.5f};
  Planes shadow{size_t(kRays)};

  explicit Scene(int32_t cells) {
    prepared = ozmr_test::prepareScene(ozmr_test::makeHeightField(cells, cells / 2 > 0 ? cells / 2 : 1));
    const KdTreeBuildParams params{KdBuildAlgorithmSah, 30, 0.5f, 4000, nullptr};
    int32_t size = 0;
    ozmr_impl::ozmrKDTreeBuildAlloc(&tree, prepared.mesh.vertices.data(), prepared.mesh.indices.data(),
                                    prepared.mesh.vertexCount(), prepared.mesh.triangleCount(), &size, &params);
    // a camera looking down on the field from its near edge
    const float p0[3] = {-0.5f - eye[0], 1.1f - eye[1], -0.9f};
    const float dx[3] = {2.0f / kSide, 0.0f, 0.0f};
    const float dy[3] = {0.0f, -1.4f / kSide, 0.0f};
    ozmr_impl::ozmrCastEye_32f(p0, dx, dy, 0, 0, RayGridSize{kSide, kSide}, primary.p, RayGridSize{kSide, kSide});

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f);
    std::normal_distribution<float> dir(0.0f, 1.0f);
    std::uniform_real_distribution<float> h(0.0f, 0.05f);
    for (int32_t i = 0; i < kRays; ++i) {
      origins.p[0][i] = pos(rng);
      origins.p[1][i] = 0.5f * pos(rng);
      origins.p[2][i] = 0.1f + 0.2f * pos(rng);
      for (int a = 0; a < 3; ++a) random.p[a][i] = dir(rng);
      // a point of a grid on (or near) the terrain, neighbouring rays
      // towards neighbouring points, pulled a little towards the light
      const float gx = static_cast<float>(i % kSide) / kSide;
      const float gy = static_cast<float>(i / kSide) / kSide;
      const float target[3] = {gx, 0.5f * gy, h(rng)};
      for (int a = 0; a < 3; ++a) shadow.p[a][i] = 0.999f * (target[a] - light[a]);
    }
  }
  ~Scene() {
    if (tree) ozmr_impl::ozmrKDTreeFree(tree);
  }
  IntersectContext context() const { return {&prepared.box, prepared.accel.data(), tree}; }
};

Scene& scene(int64_t size) {
  static std::map<int64_t, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[size];
  // 224 x 112 cells: about 100k triangles; 1000 x 500: 1M
  if (!s) s = std::make_unique<Scene>(size == 0 ? 224 : 1000);
  return *s;
}

enum Kind { kPrimary, kIncoherent, kShadow };

// Arg 0: scene (0 = 100k, 1 = 1M triangles); arg 1: ray kind; arg 2: path
// (0 single rays, 1 packets).
void BM_Rays(benchmark::State& state) {
  ozmr_test::ScopedThreads oneThread(1);
  Scene& s = scene(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const bool packets = state.range(2) != 0;
  const IntersectContext ctx = s.context();
  const RayGridSize grid{kSide, kSide};
  Aligned<float> dist{size_t{kRays}}, u{size_t{kRays}}, v{size_t{kRays}};
  Aligned<int32_t> tri{size_t{kRays}}, mask{size_t{kRays}};
  float* bary[2] = {u.p, v.p};
  const float* primary[3] = {s.primary.p[0], s.primary.p[1], s.primary.p[2]};
  const float* origins[3] = {s.origins.p[0], s.origins.p[1], s.origins.p[2]};
  const float* random[3] = {s.random.p[0], s.random.p[1], s.random.p[2]};
  const float* shadow[3] = {s.shadow.p[0], s.shadow.p[1], s.shadow.p[2]};
  int64_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < kRays; ++i) {
      dist.p[i] = 1e30f;
      mask.p[i] = 0;
    }
    state.ResumeTiming();
    switch (kind) {
      case kPrimary:
        if (packets)
          ozmr_impl::ozmrIntersectEyeSO_32f(s.eye, primary, dist.p, bary, tri.p, &ctx, grid);
        else
          ozmr::ownIntersectEye_32f(s.eye, primary, ctx.box, ctx.accel, ctx.nodes, dist.p, bary, tri.p, grid);
        break;
      case kIncoherent:
        if (packets)
          ozmr_impl::ozmrIntersectMO_32f(origins, random, dist.p, bary, tri.p, &ctx, grid);
        else
          ozmr::ownIntersectMO_32f(origins, random, ctx.box, ctx.accel, ctx.nodes, dist.p, bary, tri.p, grid);
        break;
      default:
        if (packets)
          ozmr_impl::ozmrIntersectAnySO_32f(s.light, shadow, tri.p, mask.p, grid, &ctx);
        else
          ozmr::ownIntersectAny_32f(s.light, shadow, ctx.accel, ctx.nodes, tri.p, mask.p, grid);
        break;
    }
    benchmark::ClobberMemory();
  }
  for (int32_t i = 0; i < kRays; ++i) hits += tri.p[i] >= 0;
  state.counters["hit_share"] = static_cast<double>(hits) / kRays;
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_Rays)
    ->ArgsProduct({{0, 1}, {kPrimary, kIncoherent, kShadow}, {0, 1}})
    ->ArgNames({"scene", "kind", "packets"})
    ->Unit(benchmark::kMillisecond);

#ifdef OZMR_BENCH_EMBREE
// The few Embree entry points the comparison calls, looked up at run time.
struct EmbreeApi {
  void* lib = nullptr;
  decltype(&rtcNewDevice) newDevice = nullptr;
  decltype(&rtcNewScene) newScene = nullptr;
  decltype(&rtcNewGeometry) newGeometry = nullptr;
  decltype(&rtcSetNewGeometryBuffer) setNewGeometryBuffer = nullptr;
  decltype(&rtcCommitGeometry) commitGeometry = nullptr;
  decltype(&rtcAttachGeometry) attachGeometry = nullptr;
  decltype(&rtcReleaseGeometry) releaseGeometry = nullptr;
  decltype(&rtcCommitScene) commitScene = nullptr;
  decltype(&rtcIntersect1) intersect1 = nullptr;
  decltype(&rtcIntersect4) intersect4 = nullptr;
  decltype(&rtcOccluded1) occluded1 = nullptr;
  decltype(&rtcOccluded4) occluded4 = nullptr;

  EmbreeApi() {
    lib = dlopen("libembree3.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto get = [&](auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name)); };
    get(newDevice, "rtcNewDevice");
    get(newScene, "rtcNewScene");
    get(newGeometry, "rtcNewGeometry");
    get(setNewGeometryBuffer, "rtcSetNewGeometryBuffer");
    get(commitGeometry, "rtcCommitGeometry");
    get(attachGeometry, "rtcAttachGeometry");
    get(releaseGeometry, "rtcReleaseGeometry");
    get(commitScene, "rtcCommitScene");
    get(intersect1, "rtcIntersect1");
    get(intersect4, "rtcIntersect4");
    get(occluded1, "rtcOccluded1");
    get(occluded4, "rtcOccluded4");
  }
  bool ok() const { return lib && newDevice && intersect1 && intersect4 && occluded1 && occluded4; }
};

EmbreeApi& embree() {
  static EmbreeApi api;
  return api;
}

// The scene's mesh in an Embree scene on an SSE4.2 device.
RTCScene embreeScene(int64_t size) {
  static std::map<int64_t, RTCScene> scenes;
  RTCScene& sc = scenes[size];
  if (sc) return sc;
  EmbreeApi& api = embree();
  static RTCDevice device = api.newDevice("isa=sse4.2,threads=1");
  const ozmr_test::Mesh& m = scene(size).prepared.mesh;
  sc = api.newScene(device);
  RTCGeometry g = api.newGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  float* v = static_cast<float*>(api.setNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), size_t(m.vertexCount())));
  std::copy(m.vertices.begin(), m.vertices.end(), v);
  unsigned* idx = static_cast<unsigned*>(api.setNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), size_t(m.triangleCount())));
  for (int32_t t = 0; t < m.triangleCount(); ++t)
    for (int j = 0; j < 3; ++j) idx[3 * t + j] = static_cast<unsigned>(m.indices[4 * size_t(t) + j]);
  api.commitGeometry(g);
  api.attachGeometry(sc, g);
  api.releaseGeometry(g);
  api.commitScene(sc);
  return sc;
}

// Arg 0: scene; arg 1: ray kind; arg 2: rays per call (1 or 4).
void BM_Embree(benchmark::State& state) {
  EmbreeApi& api = embree();
  if (!api.ok()) {
    state.SkipWithError("libembree3.so.3 not found");
    return;
  }
  Scene& s = scene(state.range(0));
  RTCScene sc = embreeScene(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const bool four = state.range(2) == 4;
  const float* const* o = kind == kIncoherent ? s.origins.p : nullptr;
  const float* shared = kind == kShadow ? s.light : s.eye;
  const float* const* d = kind == kPrimary ? s.primary.p : (kind == kIncoherent ? s.random.p : s.shadow.p);
  const float far = kind == kShadow ? 1.0f : 1e30f;
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    for (int32_t i = 0; i < kRays; i += four ? 4 : 1) {
      const int lanes = four ? 4 : 1;
      alignas(16) RTCRayHit4 r4;
      for (int l = 0; l < lanes; ++l) {
        const int32_t k = i + l;
        r4.ray.org_x[l] = o ? o[0][k] : shared[0];
        r4.ray.org_y[l] = o ? o[1][k] : shared[1];
        r4.ray.org_z[l] = o ? o[2][k] : shared[2];
        r4.ray.dir_x[l] = d[0][k];
        r4.ray.dir_y[l] = d[1][k];
        r4.ray.dir_z[l] = d[2][k];
        r4.ray.tnear[l] = 0.0f;
        r4.ray.tfar[l] = far;
        r4.ray.time[l] = 0.0f;
        r4.ray.mask[l] = 0xFFFFFFFFu;
        r4.ray.id[l] = 0;
        r4.ray.flags[l] = 0;
        r4.hit.geomID[l] = RTC_INVALID_GEOMETRY_ID;
      }
      if (four) {
        const int valid[4] = {-1, -1, -1, -1};
        if (kind == kShadow) {
          api.occluded4(valid, sc, &ctx, &r4.ray);
          for (int l = 0; l < 4; ++l) hits += r4.ray.tfar[l] < 0.0f;
        } else {
          api.intersect4(valid, sc, &ctx, &r4);
          for (int l = 0; l < 4; ++l) hits += r4.hit.geomID[l] != RTC_INVALID_GEOMETRY_ID;
        }
      } else {
        RTCRayHit r1;
        r1.ray.org_x = r4.ray.org_x[0];
        r1.ray.org_y = r4.ray.org_y[0];
        r1.ray.org_z = r4.ray.org_z[0];
        r1.ray.dir_x = r4.ray.dir_x[0];
        r1.ray.dir_y = r4.ray.dir_y[0];
        r1.ray.dir_z = r4.ray.dir_z[0];
        r1.ray.tnear = 0.0f;
        r1.ray.tfar = far;
        r1.ray.time = 0.0f;
        r1.ray.mask = 0xFFFFFFFFu;
        r1.ray.id = 0;
        r1.ray.flags = 0;
        r1.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        if (kind == kShadow) {
          api.occluded1(sc, &ctx, &r1.ray);
          hits += r1.ray.tfar < 0.0f;
        } else {
          api.intersect1(sc, &ctx, &r1);
          hits += r1.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / kRays;
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_Embree)
    ->ArgsProduct({{0, 1}, {kPrimary, kIncoherent, kShadow}, {1, 4}})
    ->ArgNames({"scene", "kind", "rays"})
    ->Unit(benchmark::kMillisecond);
#endif

// Keeps items per second per run, then prints packet / single-ray ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    const char* scenes[] = {"100k triangles", "1M triangles"};
    const char* kinds[] = {"coherent primary", "incoherent", "shadow"};
    std::printf("\nrays per second, packets / single rays (1 thread), and beside Embree:\n");
    for (int sc = 0; sc < 2; ++sc)
      for (int k = 0; k < 3; ++k) {
        const std::string base = "BM_Rays/scene:" + std::to_string(sc) + "/kind:" + std::to_string(k) + "/packets:";
        const double single = rate(base + "0");
        const double packet = rate(base + "1");
        if (single > 0 && packet > 0)
          std::printf("  %-15s %-17s %8.2f Mrays/s vs %8.2f Mrays/s: %.2fx\n", scenes[sc], kinds[k], packet / 1e6,
                      single / 1e6, packet / single);
        const std::string peer = "BM_Embree/scene:" + std::to_string(sc) + "/kind:" + std::to_string(k) + "/rays:";
        const double peer1 = rate(peer + "1");
        const double peer4 = rate(peer + "4");
        if (single > 0 && peer1 > 0)
          std::printf("  %-15s %-17s single rays / Embree one ray per call: %.2fx\n", scenes[sc], kinds[k],
                      single / peer1);
        if (packet > 0 && peer4 > 0)
          std::printf("  %-15s %-17s packets / Embree four rays per call:  %.2fx\n", scenes[sc], kinds[k],
                      packet / peer4);
      }
  }

 private:
  double rate(const std::string& name) const {
    const auto it = rate_.find(name);
    return it == rate_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
