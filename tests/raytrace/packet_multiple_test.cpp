// The packet path of the layered query against the single-ray path (the
// same rays in misaligned copies) and a brute-force list of the surfaces
// along each ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "entries.h"
#include "raytrace/packet.h"
#include "support/anyhit_trees.h"
#include "support/packet_rays.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::closeRelative;
using ozmr_test::kPacketUntouched;
using ozmr_test::Mesh;
using ozmr_test::planarGridInCube;
using ozmr_test::PacketGrid;
using ozmr_test::PreparedScene;
using ozmr_test::SceneTree;
using ozmr_test::TreeKind;
using ozmr_test::Vec3;

// Later layers start with a value the query never writes, so what it
// writes shows.
void markLaterLayers(PacketGrid& g) {
  for (size_t e = g.count(); e < g.count() * size_t(g.layers()); ++e) g.dist[e] = kPacketUntouched;
}

// The surfaces along one ray, front to back: every triangle the line passes
// through with t > 0, the first below the limit.  Doubtful when two lie at
// nearly the same distance, one lies near an edge or nearly edge-on, or
// near the origin or the limit.
struct RefLayers {
  std::vector<std::pair<double, int32_t>> hits;  // (t, triangle)
  std::vector<ozmr_test::RefTriangleHit> detail;
  bool doubtful = false;
};

RefLayers refLayers(const Mesh& m, const ozmr_test::RefRay& r, double limit, int32_t layers, double tol = 1e-4) {
  RefLayers out;
  std::vector<std::pair<double, int32_t>> all;
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const ozmr_test::RefTriangleHit h = ozmr_test::refIntersectTriangle(m, t, r);
    if (!h.valid || h.minWeight() < -tol || h.t < -tol) continue;
    if (std::fabs(h.minWeight()) < tol || h.t < tol || h.cosine < 1e-3) out.doubtful = true;
    if (h.minWeight() >= 0.0 && h.t > 0.0) all.push_back({h.t, t});
  }
  std::sort(all.begin(), all.end());
  if (!all.empty() && std::fabs(all[0].first - limit) < tol * std::max(1.0, limit)) out.doubtful = true;
  if (all.empty() || !(all[0].first < limit)) return out;
  for (size_t j = 0; j < all.size() && static_cast<int32_t>(j) <= layers; ++j) {
    if (j > 0 && all[j].first - all[j - 1].first < tol * std::max(1.0, all[j].first)) out.doubtful = true;
    if (static_cast<int32_t>(j) < layers) {
      out.hits.push_back(all[j]);
      out.detail.push_back(ozmr_test::refIntersectTriangle(m, all[j].second, r));
    }
  }
  return out;
}

Vec3 toward(Vec3 from, Vec3 to) { return {to.x - from.x, to.y - from.y, to.z - from.z}; }

int crossCheck(const PreparedScene& s, const KdTreeNode* nodes, const PacketGrid& rays, const std::string& what,
               double minShare = 0.6) {
  const IntersectContext ctx{&s.box, s.accel.data(), nodes};
  PacketGrid packet = rays.copyAt(0);
  PacketGrid single = rays.copyAt(4);
  EXPECT_EQ(packet.layered(ctx), StatusOk);
  EXPECT_EQ(single.layered(ctx), StatusOk);
  EXPECT_TRUE(packet.guardsIntact()) << what;
  EXPECT_TRUE(single.guardsIntact()) << what;
  const int32_t layers = rays.layers();
  const size_t n = rays.count();
  int compared = 0, hits = 0;
  for (size_t i = 0; i < n; ++i) {
    const RefLayers ref = refLayers(s.mesh, rays.ref(i), rays.dist[i], layers);
    if (ref.doubtful) continue;
    ++compared;
    for (int32_t L = 0; L < layers; ++L) {
      const size_t e = size_t(L) * n + i;
      const std::string at = what + ", ray " + std::to_string(i) + ", layer " + std::to_string(L);
      const int32_t want = L < static_cast<int32_t>(ref.hits.size()) ? ref.hits[size_t(L)].second : -1;
      EXPECT_EQ(packet.tri[e], want) << at << " packet path";
      EXPECT_EQ(single.tri[e], want) << at << " single-ray path";
      if (packet.tri[e] != want || single.tri[e] != want) break;
      const bool beyond = L > static_cast<int32_t>(ref.hits.size());
      if (want < 0) {
        // the first layer without a hit: FLT_MAX after a hit, the caller's
        // value at layer 0; later layers untouched
        const float kept = L == 0 ? rays.dist[i] : (beyond ? kPacketUntouched : FLT_MAX);
        EXPECT_EQ(packet.dist[e], kept) << at;
        EXPECT_EQ(single.dist[e], kept) << at;
        EXPECT_EQ(packet.u[e], kPacketUntouched) << at;
        continue;
      }
      ++hits;
      EXPECT_TRUE(closeRelative(packet.dist[e], single.dist[e], 1e-5)) << at << " distance";
      // a restarted ray starts from a rounded hit point, so its weights
      // differ by rounding of that point: compared on the scale of 1
      EXPECT_TRUE(closeRelative(packet.u[e], single.u[e], 1e-5, 1.0)) << at << " u";
      EXPECT_TRUE(closeRelative(packet.v[e], single.v[e], 1e-5, 1.0)) << at << " v";
      EXPECT_TRUE(closeRelative(packet.dist[e], ref.hits[size_t(L)].first, 2e-5)) << at << " against the reference";
      EXPECT_NEAR(packet.u[e], ref.detail[size_t(L)].wa, 1e-4) << at;
      EXPECT_NEAR(packet.v[e], ref.detail[size_t(L)].wb, 1e-4) << at;
    }
  }
  EXPECT_GE(compared, static_cast<int>(static_cast<double>(n) * minShare)) << what << ": too many doubtful rays";
  return hits;
}

void layerRays(PacketGrid& g, Vec3 eye, bool coherent, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
  std::uniform_real_distribution<float> lim(0.5f, 4.0f);
  for (int32_t y = 0; y < g.height(); ++y)
    for (int32_t x = 0; x < g.width(); ++x) {
      const size_t i = size_t(y) * g.width() + x;
      const Vec3 target = coherent ? Vec3{-1.1f + 2.2f * (x + 0.5f) / g.width(), -1.1f + 2.2f * (y + 0.5f) / g.height(), -1.0f}
                                   : Vec3{pos(rng), pos(rng), pos(rng)};
      g.set(i, eye, toward(eye, target), i % 6 == 5 ? lim(rng) : FLT_MAX);
    }
  markLaterLayers(g);
}

TEST(PacketMultiple, PacketsAgreeWithSingleRaysAndReference) {
  struct SceneCase {
    const char* name;
    Mesh mesh;
  };
  const SceneCase kScenes[] = {{"random soup", ozmr_test::makeRandomSoup(51, 160, 0.3f)},
                               {"large triangles", ozmr_test::makeRandomSoup(52, 40, 1.0f)},
                               {"planar grid", planarGridInCube(4, 3)}};
  for (const SceneCase& sc : kScenes) {
    const PreparedScene s = ozmr_test::prepareScene(sc.mesh);
    ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
      for (int coherent = 0; coherent < 2; ++coherent) {
        PacketGrid rays(12, 8, 0, 4);
        layerRays(rays, {0.13f, -0.21f, 2.5f}, coherent != 0, 53);
        const std::string what = std::string(sc.name) + (coherent ? ", coherent, " : ", incoherent, ") + treeName;
        EXPECT_GT(crossCheck(s, nodes, rays, what, sc.mesh.triangleCount() > 100 ? 0.3 : 0.6), 30) << what;
      }
    });
  }
}

// Two parallel triangles 1 and 3 units in front of the origin: distances
// accumulate from the shared origin, the third layer gets triangle -1 and
// FLT_MAX, a fourth is not written.
TEST(PacketMultiple, ParallelSurfacesAccumulateDistances) {
  Mesh m;
  m.addTriangle(Vec3{-4, -4, 1}, Vec3{4, -4, 1}, Vec3{-4, 4, 1});
  m.addTriangle(Vec3{-4, -4, 3}, Vec3{4, -4, 3}, Vec3{-4, 4, 3});
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    const SceneTree tree(kind, s);
    const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
    PacketGrid rays(4, 4, 0, 4);
    for (size_t i = 0; i < rays.count(); ++i) rays.set(i, {-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    markLaterLayers(rays);
    ASSERT_EQ(rays.layered(ctx), StatusOk);
    for (size_t i = 0; i < rays.count(); ++i) {
      const std::string at = std::string(ozmr_test::nameOf(kind)) + ", ray " + std::to_string(i);
      EXPECT_EQ(rays.tri[i], 0) << at;
      EXPECT_EQ(rays.tri[16 + i], 1) << at;
      EXPECT_EQ(rays.tri[32 + i], -1) << at;
      EXPECT_EQ(rays.tri[48 + i], -1) << at;
      EXPECT_TRUE(closeRelative(rays.dist[i], 1.0, 1e-6)) << at;
      EXPECT_TRUE(closeRelative(rays.dist[16 + i], 3.0, 1e-6)) << at;
      EXPECT_EQ(rays.dist[32 + i], FLT_MAX) << at;
      EXPECT_EQ(rays.dist[48 + i], kPacketUntouched) << at;
    }
  }
}

// Ten parallel surfaces, ten layers, in order.
TEST(PacketMultiple, StackOfSurfacesComesInOrder) {
  Mesh m;
  for (int k = 0; k < 10; ++k) {
    const float z = 0.5f + 0.3f * static_cast<float>(k);
    m.addTriangle(Vec3{-4, -4, z}, Vec3{4, -4, z}, Vec3{-4, 4, z});
  }
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::MedianInline, s);
  PacketGrid rays(4, 8, 0, 10);
  for (size_t i = 0; i < rays.count(); ++i)
    rays.set(i, {-1.0f, -1.0f, 0.0f}, {0.01f * static_cast<float>(i % 4), 0.02f * static_cast<float>(i / 4), 1.0f});
  markLaterLayers(rays);
  EXPECT_EQ(crossCheck(s, tree.nodes(), rays, "ten surfaces", 1.0), 320);
}

// Rays with components 0, +-1e-8 and +-1e-7 through a multi-level tree.  The
// stand-in value of a near-zero component forms only its reciprocal: the
// hit points and weights are those of the true direction.
TEST(PacketMultiple, NearZeroComponentsFindTheSurfacesOfTheirSlab) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::planarGridWithSoup(5, 4, 54, 40));
  std::mt19937 rng(55);
  ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
    ozmr_test::forEachTiltedLine(3, 4, 1.4f, rng, [](size_t i) { return i % 2 ? 1.0f : 0.5f; },
                                 [&](PacketGrid& rays, const std::string& name) {
                                   markLaterLayers(rays);
                                   crossCheck(s, nodes, rays, name + ", " + treeName, 0.0);
                                 });
  });
}

// A block none of whose rays has a limit above 0 is not traced: -1 in every
// layer and nothing else written; the block beside it is traced.
TEST(PacketMultiple, BlockWithoutPositiveLimitsIsLeftAlone) {
  Mesh m;
  m.addTriangle(Vec3{-4, -4, 1}, Vec3{4, -4, 1}, Vec3{-4, 4, 1});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::Simple, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  PacketGrid rays(8, 4, 0, 2);
  for (size_t i = 0; i < rays.count(); ++i)
    rays.set(i, {-1.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, i % 8 < 4 ? (i % 2 ? 0.0f : -1.0f) : 5.0f);
  markLaterLayers(rays);
  ASSERT_EQ(rays.layered(ctx), StatusOk);
  for (size_t i = 0; i < rays.count(); ++i) {
    const bool traced = i % 8 >= 4;
    EXPECT_EQ(rays.tri[i], traced ? 0 : -1) << "ray " << i;
    EXPECT_EQ(rays.tri[32 + i], -1) << "ray " << i;
    EXPECT_EQ(rays.dist[32 + i], traced ? FLT_MAX : kPacketUntouched) << "ray " << i;
    if (!traced) {
      EXPECT_EQ(rays.u[i], kPacketUntouched) << "ray " << i;
    }
  }
}

// A 4-ray packet writes only its selected lanes, in every layer.
TEST(PacketMultiple, UnselectedLanesKeepTheirOutputs) {
  Mesh m;
  m.addTriangle(Vec3{-4, -4, 1}, Vec3{4, -4, 1}, Vec3{-4, 4, 1});
  m.addTriangle(Vec3{-4, -4, 2}, Vec3{4, -4, 2}, Vec3{-4, 4, 2});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::Simple, s);
  for (int lanes : {1, 2, 4, 8, 5, 10}) {
    PacketGrid rays(4, 1, 0, 3);
    for (size_t i = 0; i < 4; ++i) rays.set(i, {-1.0f, -1.0f, 0.0f}, {0.1f * static_cast<float>(i), 0.05f, 1.0f});
    markLaterLayers(rays);
    const float o[3] = {-1.0f, -1.0f, 0.0f};
    const float* dir[3] = {rays.d[0], rays.d[1], rays.d[2]};
    float* bary[2] = {rays.u, rays.v};
    ozmr::ownIntersectMultiplePacket4_32f(o, dir, rays.dist, bary, rays.tri, 4, 3, &s.box, s.accel.data(),
                                          tree.nodes(), 0, lanes);
    for (int lane = 0; lane < 4; ++lane) {
      const std::string at = "lanes " + std::to_string(lanes) + ", lane " + std::to_string(lane);
      const bool sel = (lanes >> lane) & 1;
      EXPECT_EQ(rays.tri[lane], sel ? 0 : ozmr_test::kPacketUntouchedTri) << at;
      EXPECT_EQ(rays.tri[4 + lane], sel ? 1 : ozmr_test::kPacketUntouchedTri) << at;
      EXPECT_EQ(rays.dist[8 + lane], sel ? FLT_MAX : kPacketUntouched) << at;
      if (!sel) {
        EXPECT_EQ(rays.dist[lane], FLT_MAX) << at;
        EXPECT_EQ(rays.u[lane], kPacketUntouched) << at;
        EXPECT_EQ(rays.v[4 + lane], kPacketUntouched) << at;
      }
    }
    EXPECT_TRUE(rays.guardsIntact());
  }
}

}  // namespace
