// Rays per second of the intersection queries beside Embree 3, on two
// meshes of about 1M triangles (a height field and a tessellated sphere,
// surface-area-heuristic trees): coherent primary rays from
// ozmrCastEye_32f, incoherent rays (random origins and directions) and
// shadow rays from a light to the primary rays' hit points.  Each set runs
// on the library's single-ray path and on its packet path, and through
// Embree on a device made with isa=sse4.2, one ray (rtcIntersect1,
// rtcOccluded1) and four rays (rtcIntersect4, rtcOccluded4) per call; the
// Embree library is opened at run time, so nothing links against it.
//
// Both sides trace the same rays with the same thread count, warm, several
// repetitions each, and the summary takes the best repetition of either
// side.  The grid is cut into bands of 16 rows that the threads share; with
// one thread the band loop runs on the calling thread (pin it with
// taskset, see run_raytrace_rays.sh).  After the timed runs the summary
// prints the ratios and the share of rays on which the library and Embree
// agree (the same triangle, or for shadow rays the same verdict).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <omp.h>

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
#include "support/raytrace_scene.h"

#if __has_include(<embree3/rtcore.h>)
#include <embree3/rtcore.h>
#define OZMR_BENCH_EMBREE 1
#endif

namespace {

constexpr int32_t kSide = 512;  // rays per grid side
constexpr int32_t kRays = kSide * kSide;
constexpr int32_t kBandRows = 16;  // rows per unit of work, a multiple of 4
constexpr float kNoLimit = 1e30f;

// 16-byte aligned arrays.
template <typename T>
struct Aligned {
  std::vector<T> storage;
  T* p;
  explicit Aligned(size_t n = kRays, T fill = T()) : storage(n + 4, fill) {
    uintptr_t at = reinterpret_cast<uintptr_t>(storage.data());
    p = reinterpret_cast<T*>((at + 15) & ~uintptr_t(15));
  }
};

struct Planes {
  Aligned<float> plane[3];
  const float* p[3] = {plane[0].p, plane[1].p, plane[2].p};
};

enum Kind { kPrimary, kIncoherent, kShadow };
const char* const kSceneNames[] = {"height field", "sphere"};
const char* const kKindNames[] = {"primary", "incoherent", "shadow"};

struct Scene {
  ozmr_test::PreparedScene prepared;
  KdTreeNode* tree = nullptr;
  float eye[3];
  float light[3];
  Planes primary, origins, random, shadow;

  explicit Scene(int which) {
    prepared = ozmr_test::prepareScene(which == 0 ? ozmr_test::makeHeightField(1000, 500) : ozmr_test::makeSphere(500, 1000));
    const KdTreeBuildParams params{KdBuildAlgorithmSah, 30, 0.5f, 4000, nullptr};
    int32_t size = 0;
    ozmr_impl::ozmrKDTreeBuildAlloc(&tree, prepared.mesh.vertices.data(), prepared.mesh.indices.data(),
                                    prepared.mesh.vertexCount(), prepared.mesh.triangleCount(), &size, &params);
    const BoundingBox& b = prepared.box;
    float p0[3], dx[3], dy[3];
    if (which == 0) {
      // a camera looking down on the field from its near edge, a light
      // above and behind the far edge
      const float e[3] = {0.5f, -0.4f, 0.9f}, l[3] = {0.8f, 1.3f, 1.5f};
      std::copy(e, e + 3, eye);
      std::copy(l, l + 3, light);
      const float q0[3] = {-0.5f - eye[0], 1.1f - eye[1], -0.9f}, qx[3] = {2.0f / kSide, 0, 0},
                  qy[3] = {0, -1.4f / kSide, 0};
      std::copy(q0, q0 + 3, p0);
      std::copy(qx, qx + 3, dx);
      std::copy(qy, qy + 3, dy);
    } else {
      // the sphere seen from the side, lit from above and in front
      const float e[3] = {0.2f, -3.5f, 0.3f}, l[3] = {2.5f, -2.0f, 2.5f};
      std::copy(e, e + 3, eye);
      std::copy(l, l + 3, light);
      const float q0[3] = {-1.2f - eye[0], 3.5f, 1.2f - eye[2]}, qx[3] = {2.4f / kSide, 0, 0},
                  qy[3] = {0, 0, -2.4f / kSide};
      std::copy(q0, q0 + 3, p0);
      std::copy(qx, qx + 3, dx);
      std::copy(qy, qy + 3, dy);
    }
    float* prim[3] = {primary.plane[0].p, primary.plane[1].p, primary.plane[2].p};
    ozmr_impl::ozmrCastEye_32f(p0, dx, dy, 0, 0, RayGridSize{kSide, kSide}, prim, RayGridSize{kSide, kSide});

    // shadow rays end just short of the primary hit points (or of the
    // point at t = 1 of a primary ray that hits nothing)
    Aligned<float> dist(kRays, kNoLimit), u, v;
    Aligned<int32_t> tri;
    float* bary[2] = {u.p, v.p};
    const IntersectContext ctx = context();
    ozmr_impl::ozmrIntersectEyeSO_32f(eye, primary.p, dist.p, bary, tri.p, &ctx, RayGridSize{kSide, kSide});

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f);
    std::normal_distribution<float> dir(0.0f, 1.0f);
    const float lo[3] = {b.minX, b.minY, b.minZ}, hi[3] = {b.maxX, b.maxY, b.maxZ};
    for (int32_t i = 0; i < kRays; ++i) {
      const float t = tri.p[i] >= 0 ? dist.p[i] : 1.0f;
      for (int a = 0; a < 3; ++a) {
        origins.plane[a].p[i] = lo[a] + (hi[a] - lo[a]) * pos(rng);
        random.plane[a].p[i] = dir(rng);
        const float target = eye[a] + t * primary.p[a][i];
        shadow.plane[a].p[i] = 0.999f * (target - light[a]);
      }
    }
  }
  ~Scene() {
    if (tree) ozmr_impl::ozmrKDTreeFree(tree);
  }
  IntersectContext context() const { return {&prepared.box, prepared.accel.data(), tree}; }
  const float* const* directions(int kind) const {
    return kind == kPrimary ? primary.p : kind == kIncoherent ? random.p : shadow.p;
  }
};

Scene& scene(int64_t which) {
  static std::unique_ptr<Scene> scenes[2];
  if (!scenes[which]) scenes[which] = std::make_unique<Scene>(static_cast<int>(which));
  return *scenes[which];
}

int threadsOf(int64_t arg) { return arg > 0 ? static_cast<int>(arg) : std::max(1, omp_get_num_procs()); }

// Calls band(firstRow, rows) for every band of the grid on `threads` threads.
template <typename BandFn>
void forBands(int threads, BandFn&& band) {
  if (threads == 1) {
    for (int32_t row = 0; row < kSide; row += kBandRows) band(row, kBandRows);
    return;
  }
#pragma omp parallel for num_threads(threads) schedule(dynamic)
  for (int32_t row = 0; row < kSide; row += kBandRows) band(row, kBandRows);
}

// The outputs of one pass over a ray set.
struct Outputs {
  Aligned<float> dist, u, v;
  Aligned<int32_t> tri, mask;
};

// One pass of the library over a ray set: limits and masks reset, then
// the queries band by band.  packets false runs the single-ray kernels.
void traceOzmr(Scene& s, int kind, bool packets, int threads, Outputs& out) {
  const IntersectContext ctx = s.context();
  const float* const* dir = s.directions(kind);
  forBands(threads, [&](int32_t row, int32_t rows) {
    const int64_t at = int64_t(row) * kSide;
    const RayGridSize grid{kSide, rows};
    const float* d[3] = {dir[0] + at, dir[1] + at, dir[2] + at};
    float* bary[2] = {out.u.p + at, out.v.p + at};
    float* dist = out.dist.p + at;
    int32_t* tri = out.tri.p + at;
    int32_t* mask = out.mask.p + at;
    for (int64_t i = 0; i < int64_t(rows) * kSide; ++i) {
      dist[i] = kNoLimit;
      mask[i] = 0;
    }
    switch (kind) {
      case kPrimary:
        if (packets)
          ozmr_impl::ozmrIntersectEyeSO_32f(s.eye, d, dist, bary, tri, &ctx, grid);
        else
          ozmr::ownIntersectEye_32f(s.eye, d, ctx.box, ctx.accel, ctx.nodes, dist, bary, tri, grid);
        break;
      case kIncoherent: {
        const float* o[3] = {s.origins.p[0] + at, s.origins.p[1] + at, s.origins.p[2] + at};
        if (packets)
          ozmr_impl::ozmrIntersectMO_32f(o, d, dist, bary, tri, &ctx, grid);
        else
          ozmr::ownIntersectMO_32f(o, d, ctx.box, ctx.accel, ctx.nodes, dist, bary, tri, grid);
        break;
      }
      default:
        if (packets)
          ozmr_impl::ozmrIntersectAnySO_32f(s.light, d, tri, mask, grid, &ctx);
        else
          ozmr::ownIntersectAny_32f(s.light, d, ctx.accel, ctx.nodes, tri, mask, grid);
        break;
    }
  });
}

// Arg 0: scene (0 height field, 1 sphere); arg 1: ray kind; arg 2: path
// (1 single rays, 4 packets); arg 3: threads (0 = every processor).
void BM_Ozmr(benchmark::State& state) {
  Scene& s = scene(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const bool packets = state.range(2) == 4;
  const int threads = threadsOf(state.range(3));
  Outputs out;
  for (auto _ : state) {
    traceOzmr(s, kind, packets, threads, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}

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
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
    };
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

// The scene's mesh in an Embree scene (default build quality) on an
// SSE4.2 device.
RTCScene embreeScene(int64_t which) {
  static RTCScene scenes[2] = {nullptr, nullptr};
  RTCScene& sc = scenes[which];
  if (sc) return sc;
  EmbreeApi& api = embree();
  static RTCDevice device = api.newDevice("isa=sse4.2");
  const ozmr_test::Mesh& m = scene(which).prepared.mesh;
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

// One Embree pass over a ray set, four rays per call or one; writes the
// hit triangle (or -1) per ray, and for shadow rays -1 into the mask of a
// blocked ray.
void traceEmbree(Scene& s, RTCScene sc, int kind, bool four, int threads, Outputs& out) {
  EmbreeApi& api = embree();
  const float* const* dir = s.directions(kind);
  const float* shared = kind == kShadow ? s.light : s.eye;
  const float far = kind == kShadow ? 1.0f : kNoLimit;
  forBands(threads, [&](int32_t row, int32_t rows) {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    const int32_t end = (row + rows) * kSide;
    const int lanes = four ? 4 : 1;
    for (int32_t i = row * kSide; i < end; i += lanes) {
      alignas(16) RTCRayHit4 r4;
      for (int l = 0; l < lanes; ++l) {
        const int32_t k = i + l;
        r4.ray.org_x[l] = kind == kIncoherent ? s.origins.p[0][k] : shared[0];
        r4.ray.org_y[l] = kind == kIncoherent ? s.origins.p[1][k] : shared[1];
        r4.ray.org_z[l] = kind == kIncoherent ? s.origins.p[2][k] : shared[2];
        r4.ray.dir_x[l] = dir[0][k];
        r4.ray.dir_y[l] = dir[1][k];
        r4.ray.dir_z[l] = dir[2][k];
        r4.ray.tnear[l] = 0.0f;
        r4.ray.tfar[l] = far;
        r4.ray.time[l] = 0.0f;
        r4.ray.mask[l] = 0xFFFFFFFFu;
        r4.ray.id[l] = 0;
        r4.ray.flags[l] = 0;
        r4.hit.geomID[l] = RTC_INVALID_GEOMETRY_ID;
        r4.hit.primID[l] = RTC_INVALID_GEOMETRY_ID;
      }
      if (four) {
        alignas(16) const int valid[4] = {-1, -1, -1, -1};
        if (kind == kShadow) {
          api.occluded4(valid, sc, &ctx, &r4.ray);
          for (int l = 0; l < 4; ++l) out.mask.p[i + l] = r4.ray.tfar[l] < 0.0f ? -1 : 0;
        } else {
          api.intersect4(valid, sc, &ctx, &r4);
          for (int l = 0; l < 4; ++l)
            out.tri.p[i + l] = r4.hit.geomID[l] == RTC_INVALID_GEOMETRY_ID ? -1 : int32_t(r4.hit.primID[l]);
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
        r1.hit.primID = RTC_INVALID_GEOMETRY_ID;
        if (kind == kShadow) {
          api.occluded1(sc, &ctx, &r1.ray);
          out.mask.p[i] = r1.ray.tfar < 0.0f ? -1 : 0;
        } else {
          api.intersect1(sc, &ctx, &r1);
          out.tri.p[i] = r1.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : int32_t(r1.hit.primID);
        }
      }
    }
  });
}

// Arg 0: scene; arg 1: ray kind; arg 2: rays per call (1 or 4); arg 3:
// threads (0 = every processor).
void BM_Embree(benchmark::State& state) {
  if (!embree().ok()) {
    state.SkipWithError("libembree3.so.3 not found");
    return;
  }
  Scene& s = scene(state.range(0));
  RTCScene sc = embreeScene(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const bool four = state.range(2) == 4;
  const int threads = threadsOf(state.range(3));
  Outputs out;
  for (auto _ : state) {
    traceEmbree(s, sc, kind, four, threads, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}
#endif

// Both sides at 1 thread and at every processor, each after a warm-up pass.
void registerAll() {
  const std::vector<int64_t> threads = {1, 0};
  for (int64_t t : threads)
    for (int64_t sc = 0; sc < 2; ++sc)
      for (int64_t k = kPrimary; k <= kShadow; ++k)
        for (int64_t path : {1, 4}) {
          // one thread is timed by its processor time, which a machine
          // shared with other work disturbs far less than the wall clock
          auto tune = [t](benchmark::internal::Benchmark* b) {
            b->ArgNames({"scene", "kind", "rays", "threads"})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);
            if (t != 1) b->UseRealTime();
          };
          tune(benchmark::RegisterBenchmark("BM_Ozmr", BM_Ozmr)->Args({sc, k, path, t}));
#ifdef OZMR_BENCH_EMBREE
          tune(benchmark::RegisterBenchmark("BM_Embree", BM_Embree)->Args({sc, k, path, t}));
#endif
        }
}

// Keeps the best items per second of each benchmark's repetitions, then
// prints the library / Embree ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      double& best = rate_[r.run_name.function_name + "/" + r.run_name.args];
      best = std::max(best, it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double rate(const std::string& side, int sc, int kind, int path, int threads) const {
    const std::string name = side + "/scene:" + std::to_string(sc) + "/kind:" + std::to_string(kind) +
                             "/rays:" + std::to_string(path) + "/threads:" + std::to_string(threads);
    const auto it = rate_.find(name);
    return it == rate_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> rate_;
};

#ifdef OZMR_BENCH_EMBREE
// Share of rays on which two passes agree: the same triangle (both -1 for
// a miss), or for shadow rays the same verdict; checked for the ray sets
// that were timed.
double agreement(int kind, const Outputs& a, const Outputs& b) {
  int64_t same = 0;
  for (int32_t i = 0; i < kRays; ++i)
    same += kind == kShadow ? ((a.mask.p[i] < 0) == (b.mask.p[i] < 0)) : (a.tri.p[i] == b.tri.p[i]);
  return static_cast<double>(same) / kRays;
}
#endif

void printSummary(const RatioReporter& rep) {
  std::printf("\nMrays/s (best of the repetitions) and ratios library / Embree:\n");
  for (int t : {1, 0}) {
    bool header = false;
    for (int sc = 0; sc < 2; ++sc)
      for (int k = kPrimary; k <= kShadow; ++k) {
        const double o1 = rep.rate("BM_Ozmr", sc, k, 1, t), o4 = rep.rate("BM_Ozmr", sc, k, 4, t);
        const double e1 = rep.rate("BM_Embree", sc, k, 1, t), e4 = rep.rate("BM_Embree", sc, k, 4, t);
        if (o1 <= 0 && o4 <= 0) continue;
        if (!header)
          std::printf("%s:\n", t == 1 ? "1 thread" : ("all threads (" + std::to_string(threadsOf(0)) + ")").c_str());
        header = true;
        std::printf("  %-12s %-10s single %7.3f / 1-ray %7.3f = %5.2fx   packets %7.3f / 4-ray %7.3f = %5.2fx\n",
                    kSceneNames[sc], kKindNames[k], o1 / 1e6, e1 / 1e6, e1 > 0 ? o1 / e1 : 0.0, o4 / 1e6,
                    e4 / 1e6, e4 > 0 ? o4 / e4 : 0.0);
      }
  }
#ifdef OZMR_BENCH_EMBREE
  if (!embree().ok()) return;
  std::printf("\nshare of rays with the same answer (library vs Embree, one ray per call):\n");
  for (int sc = 0; sc < 2; ++sc) {
    for (int k = kPrimary; k <= kShadow; ++k) {
      bool ran = false;
      for (int t : {1, 0})
        for (int path : {1, 4}) ran = ran || rep.rate("BM_Ozmr", sc, k, path, t) > 0;
      if (!ran) continue;
      Outputs single, packets, peer;
      Scene& s = scene(sc);
      traceOzmr(s, k, false, threadsOf(0), single);
      traceOzmr(s, k, true, threadsOf(0), packets);
      traceEmbree(s, embreeScene(sc), k, false, threadsOf(0), peer);
      int64_t blocked = 0;
      for (int32_t i = 0; i < kRays; ++i) blocked += k == kShadow ? peer.mask.p[i] < 0 : peer.tri.p[i] >= 0;
      std::printf("  %-12s %-10s single rays %.4f, packets %.4f (Embree: %.1f %% %s)\n", kSceneNames[sc],
                  kKindNames[k], agreement(k, single, peer), agreement(k, packets, peer),
                  100.0 * blocked / kRays, k == kShadow ? "blocked" : "hit");
    }
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  // three repetitions of at least half a second each, unless the command
  // line says otherwise (its flags come later and win)
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3";
  char minTime[] = "--benchmark_min_time=0.5";
  args.insert(args.begin() + 1, {repetitions, minTime});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
