// Rays per second of the intersection queries on height fields of 100k and
// 1M triangles (surface-area-heuristic trees), one thread: coherent primary
// rays from ozmrCastEye_32f, incoherent rays (random origins and
// directions) and shadow rays towards a light, each on the single-ray path
// and on the packet path, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "raytrace/intersect_any.h"
#include "raytrace/intersect_nearest.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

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
    std::printf("\nrays per second, packets / single rays (1 thread):\n");
    for (int sc = 0; sc < 2; ++sc)
      for (int k = 0; k < 3; ++k) {
        const std::string base = "BM_Rays/scene:" + std::to_string(sc) + "/kind:" + std::to_string(k) + "/packets:";
        const auto single = rate_.find(base + "0");
        const auto packet = rate_.find(base + "1");
        if (single == rate_.end() || packet == rate_.end()) continue;
        std::printf("  %-15s %-17s %8.2f Mrays/s vs %8.2f Mrays/s: %.2fx\n", scenes[sc], kinds[k],
                    packet->second / 1e6, single->second / 1e6, packet->second / single->second);
      }
  }

 private:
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
