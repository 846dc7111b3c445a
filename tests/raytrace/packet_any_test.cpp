// The packet path of the any-hit query against the single-ray path (the
// same rays in misaligned copies) and the brute-force reference: which rays
// are blocked, what the masks and triangle elements receive, the cached
// occluder and near-zero direction components.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "raytrace/packet.h"
#include "support/anyhit_trees.h"
#include "support/packet_rays.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::kPacketUntouchedTri;
using ozmr_test::Mesh;
using ozmr_test::planarGridInCube;
using ozmr_test::PacketGrid;
using ozmr_test::PreparedScene;
using ozmr_test::SceneTree;
using ozmr_test::TreeKind;
using ozmr_test::Vec3;

Vec3 toward(Vec3 from, Vec3 to) { return {to.x - from.x, to.y - from.y, to.z - from.z}; }

// Shadow rays from one light: towards a grid of points under the scene
// (coherent) or towards random points inside it; masks mixed.
void shadowRays(PacketGrid& g, Vec3 light, bool coherent, uint32_t seed, int inactiveEvery) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
  for (int32_t y = 0; y < g.height(); ++y)
    for (int32_t x = 0; x < g.width(); ++x) {
      const size_t i = size_t(y) * g.width() + x;
      Vec3 target;
      if (coherent)
        target = {-1.1f + 2.2f * (x + 0.5f) / g.width(), -1.1f + 2.2f * (y + 0.5f) / g.height(), -1.3f};
      else
        target = {pos(rng), pos(rng), pos(rng)};
      g.set(i, light, toward(light, target));
      g.mask[i] = inactiveEvery > 0 && i % inactiveEvery == 1 ? -5 : static_cast<int32_t>(i % 3) * 7;
    }
}

// Returns the number of blocked rays compared.
int crossCheck(const PreparedScene& s, const KdTreeNode* nodes, const PacketGrid& rays, const std::string& what,
               double minShare = 0.7) {
  const IntersectContext ctx{nullptr, s.accel.data(), nodes};  // the box is never read
  PacketGrid packet = rays.copyAt(0);
  PacketGrid single = rays.copyAt(4);
  EXPECT_EQ(packet.anyHit(ctx), StatusOk);
  EXPECT_EQ(single.anyHit(ctx), StatusOk);
  EXPECT_TRUE(packet.guardsIntact()) << what;
  EXPECT_TRUE(single.guardsIntact()) << what;
  int compared = 0, blocked = 0;
  for (size_t i = 0; i < rays.count(); ++i) {
    const std::string at = what + ", ray " + std::to_string(i) + " (x " + std::to_string(i % rays.width()) +
                           ", y " + std::to_string(i / rays.width()) + ")";
    const ozmr_test::RefRay ray = rays.ref(i);
    if (rays.mask[i] < 0) {
      EXPECT_EQ(packet.mask[i], rays.mask[i]) << at << ": inactive ray";
      EXPECT_EQ(packet.tri[i], -1) << at << ": inactive ray";
      continue;
    }
    // a blocker the packet names must really lie across the segment
    if (packet.mask[i] == -1) {
      EXPECT_TRUE(ozmr_test::refCrosses(s.mesh, packet.tri[i], ray)) << at << ": triangle " << packet.tri[i];
    } else {
      EXPECT_EQ(packet.tri[i], -1) << at;
    }
    const ozmr_test::RefSegment ref = ozmr_test::refSegment(s.mesh, ray);
    if (ref.doubtful) continue;
    ++compared;
    const int32_t kept = ref.blocked ? -1 : rays.mask[i];
    EXPECT_EQ(packet.mask[i], kept) << at << " packet path";
    EXPECT_EQ(single.mask[i], kept) << at << " single-ray path";
    if (!ref.blocked) {
      EXPECT_EQ(single.tri[i], -1) << at;
    }
    blocked += ref.blocked;
  }
  EXPECT_GE(compared, static_cast<int>(static_cast<double>(rays.count()) * minShare)) << what
                                                                                    << ": too many doubtful rays";
  return blocked;
}

TEST(PacketAny, PacketsAgreeWithSingleRaysAndReference) {
  struct SceneCase {
    const char* name;
    Mesh mesh;
  };
  const SceneCase kScenes[] = {{"random soup", ozmr_test::makeRandomSoup(41, 200)},
                               {"sparse soup", ozmr_test::makeRandomSoup(42, 30, 0.3f)},
                               {"planar grid", planarGridInCube(5, 2)}};
  for (const SceneCase& sc : kScenes) {
    const PreparedScene s = ozmr_test::prepareScene(sc.mesh);
    ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
      for (int coherent = 0; coherent < 2; ++coherent)
        for (int inactiveEvery : {0, 7}) {
          PacketGrid rays(16, 12, 0);
          shadowRays(rays, {0.23f, 0.31f, 2.4f}, coherent != 0, 43, inactiveEvery);
          const std::string what = std::string(sc.name) + (coherent ? ", coherent" : ", incoherent") +
                                   (inactiveEvery ? ", some inactive, " : ", all active, ") + treeName;
          EXPECT_GT(crossCheck(s, nodes, rays, what), 10) << what;
        }
    });
  }
}

// One large triangle blocks every ray of a 4 x 4 grid: the seeding trace
// finds it, and the cached-occluder test blocks all 16 rays.
TEST(PacketAny, OneLargeOccluderBlocksEveryRay) {
  Mesh m;
  m.addTriangle(Vec3{-5, -5, 0}, Vec3{9, -5, 0}, Vec3{-5, 9, 0});
  m.addTriangle(Vec3{3, 3, -3}, Vec3{3.5f, 3, -3}, Vec3{3, 3.5f, -3});  // out of the way
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    const SceneTree tree(kind, s);
    const IntersectContext ctx{nullptr, s.accel.data(), tree.nodes()};
    for (int32_t size : {4, 8}) {
      PacketGrid rays(size, size, 0);
      for (size_t i = 0; i < rays.count(); ++i) {
        rays.set(i, {0.1f, 0.2f, 1.0f}, {0.05f * (i % 5), -0.03f * (i % 7), -2.0f});
        rays.mask[i] = static_cast<int32_t>(i % 4);
      }
      ASSERT_EQ(rays.anyHit(ctx), StatusOk);
      for (size_t i = 0; i < rays.count(); ++i) {
        EXPECT_EQ(rays.mask[i], -1) << ozmr_test::nameOf(kind) << ", ray " << i;
        EXPECT_EQ(rays.tri[i], 0) << ozmr_test::nameOf(kind) << ", ray " << i;
      }
    }
  }
}

// A near triangle (0) over the right-hand columns only and a far one (1)
// under every ray.  With the seeding rays inactive the cache starts empty;
// the middle block, left of the near triangle, goes as 8-ray packets that
// find the far triangle and leave it in the cache; the right-hand block is
// then blocked by the cache alone and reports the far triangle, where its
// own packets would have stopped at the near one.
TEST(PacketAny, EightRayPacketsLeaveTheirBlockerInTheCache) {
  Mesh m;
  m.addTriangle(Vec3{0.3f, -5, 0.2f}, Vec3{9, -5, 0.2f}, Vec3{0.3f, 9, 0.2f});
  m.addTriangle(Vec3{-5, -5, -0.5f}, Vec3{9, -5, -0.5f}, Vec3{-5, 9, -0.5f});
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    const SceneTree tree(kind, s);
    const IntersectContext ctx{nullptr, s.accel.data(), tree.nodes()};
    PacketGrid rays(12, 4, 0);
    for (size_t i = 0; i < rays.count(); ++i) rays.set(i, {0.0f, 0.0f, 1.0f}, {0.1f * (i % 12), 0.0f, -2.0f});
    for (size_t i = 36; i < 40; ++i) rays.mask[i] = -1;  // rays 0 to 3 of row 3
    ASSERT_EQ(rays.anyHit(ctx), StatusOk);
    for (size_t i = 0; i < rays.count(); ++i) {
      const std::string at = std::string(ozmr_test::nameOf(kind)) + ", ray " + std::to_string(i);
      if (i >= 36 && i < 40) {
        EXPECT_EQ(rays.tri[i], -1) << at;
        EXPECT_EQ(rays.mask[i], -1) << at;
        continue;
      }
      EXPECT_EQ(rays.mask[i], -1) << at;
      EXPECT_EQ(rays.tri[i], 1) << at;
    }
  }
}

// With rays 0 to 3 of row 3 inactive the cache starts empty; the answers
// are the same, and inactive rays keep their masks.
TEST(PacketAny, SeedingRowInactiveGivesTheSameAnswers) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(44, 150));
  const SceneTree tree(TreeKind::MedianInline, s);
  PacketGrid rays(8, 8, 0);
  shadowRays(rays, {-0.2f, 0.1f, 2.2f}, true, 45, 0);
  for (size_t i = 24; i < 28; ++i) rays.mask[i] = -1;
  crossCheck(s, tree.nodes(), rays, "row 3 inactive");
  for (size_t i = 0; i < rays.count(); ++i) rays.mask[i] = -1;
  PacketGrid none = rays.copyAt(0);
  const IntersectContext ctx{nullptr, s.accel.data(), tree.nodes()};
  ASSERT_EQ(none.anyHit(ctx), StatusOk);
  for (size_t i = 0; i < none.count(); ++i) {
    EXPECT_EQ(none.mask[i], -1) << i;
    EXPECT_EQ(none.tri[i], -1) << i;
  }
}

// Shadow rays parallel to an axis with the other components 0, +-1e-8 or
// +-1e-7, through a multi-level tree.
TEST(PacketAny, NearZeroComponentsFindTheBlockersOfTheirSlab) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::planarGridWithSoup(6, 7, 46, 60));
  std::mt19937 rng(47);
  std::uniform_real_distribution<float> len(0.3f, 2.4f);
  ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
    // one light per call; 16 tilts of one line with several lengths
    ozmr_test::forEachTiltedLine(1, 6, 1.3f, rng, [&](size_t) { return len(rng); },
                                 [&](const PacketGrid& rays, const std::string& name) {
                                   crossCheck(s, nodes, rays, name + ", " + treeName, 0.0);
                                 });
  });
}

// A 4-ray packet reports only its selected lanes, though the triangle
// blocks all four.
TEST(PacketAny, UnselectedLanesAreNotReported) {
  Mesh m;
  m.addTriangle(Vec3{-5, -5, 0}, Vec3{9, -5, 0}, Vec3{-5, 9, 0});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::Simple, s);
  alignas(16) float d[3][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.1f, 0.1f, 0.1f}, {-2.0f, -2.0f, -2.0f, -2.0f}};
  alignas(16) float r[3][4];
  for (int a = 0; a < 3; ++a)
    for (int l = 0; l < 4; ++l) r[a][l] = 1.0f / d[a][l];
  const float origin[3] = {0.0f, 0.0f, 1.0f};
  const float* dir[3] = {d[0], d[1], d[2]};
  const float* rcp[3] = {r[0], r[1], r[2]};
  for (int lanes : {1, 2, 4, 8, 6, 9, 15}) {
    int32_t blocker[4] = {kPacketUntouchedTri, kPacketUntouchedTri, kPacketUntouchedTri, kPacketUntouchedTri};
    const int blocked = ozmr::ownIntersectAnyPacket4_32f(origin, dir, rcp, s.accel.data(), tree.nodes(), 4, lanes,
                                                         blocker);
    EXPECT_EQ(blocked, lanes);
    for (int l = 0; l < 4; ++l)
      if ((lanes >> l) & 1) {
        EXPECT_EQ(blocker[l], 0) << "lanes " << lanes << ", lane " << l;
      }
  }
}

// A direction component of exactly 0 gives the same answer on both paths
// and in 8-ray and 4-ray packets.
TEST(PacketAny, ZeroComponentGivesTheSameAnswerInEitherPacket) {
  const PreparedScene s = ozmr_test::prepareScene(planarGridInCube(5, 8));
  const SceneTree tree(TreeKind::SnappedInline, s);
  PacketGrid one(4, 4, 0);
  for (size_t i = 0; i < one.count(); ++i) {
    const float f = 0.11f * static_cast<float>(i);
    one.set(i, {-0.61f, -0.43f, 1.4f}, {i % 4 == 1 ? 0.0f : 0.2f + 0.05f * f, i % 4 == 2 ? 0.0f : 0.07f * f, -2.3f});
  }
  PacketGrid mixed = one.copyAt(0);
  mixed.d[0][15] = -0.3f;
  crossCheck(s, tree.nodes(), one, "one octant", 0.0);
  crossCheck(s, tree.nodes(), mixed, "two octants", 0.0);
  const IntersectContext ctx{nullptr, s.accel.data(), tree.nodes()};
  ASSERT_EQ(one.anyHit(ctx), StatusOk);
  ASSERT_EQ(mixed.anyHit(ctx), StatusOk);
  int blocked = 0;
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(one.mask[i], mixed.mask[i]) << "ray " << i;
    blocked += one.mask[i] == -1;
  }
  EXPECT_GT(blocked, 8);
}

}  // namespace
