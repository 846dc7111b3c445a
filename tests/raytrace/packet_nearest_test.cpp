// The packet path of the nearest-hit queries against the single-ray path
// (the same rays in misaligned copies) and against the brute-force
// reference, over multi-level trees.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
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

using ozmr_test::closeRelative;
using ozmr_test::kPacketUntouched;
using ozmr_test::kPacketUntouchedTri;
using ozmr_test::Mesh;
using ozmr_test::planarGridInCube;
using ozmr_test::PacketGrid;
using ozmr_test::PreparedScene;
using ozmr_test::SceneTree;
using ozmr_test::TreeKind;
using ozmr_test::Vec3;

enum class Query { Eye, MO };
const char* nameOf(Query q) { return q == Query::Eye ? "eye" : "per-ray origin"; }

Status run(Query q, PacketGrid& g, const IntersectContext& ctx) {
  return q == Query::Eye ? g.eye(ctx) : g.perRayOrigin(ctx);
}

Vec3 randomIn(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return {u(rng), u(rng), u(rng)};
}

Vec3 scaled(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 toward(Vec3 from, Vec3 to) { return {to.x - from.x, to.y - from.y, to.z - from.z}; }

// Rays of a camera over the scene: neighbours share their octant, so most
// blocks go as 8-ray packets; the grid's middle column splits octants.
void coherentRays(Query q, PacketGrid& g, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> lim(0.5f, 4.0f);
  const Vec3 eye{0.07f, -0.13f, 2.6f};
  for (int32_t y = 0; y < g.height(); ++y) {
    for (int32_t x = 0; x < g.width(); ++x) {
      const size_t i = size_t(y) * g.width() + x;
      const float sx = -1.1f + 2.2f * (static_cast<float>(x) + 0.5f) / static_cast<float>(g.width());
      const float sy = -1.1f + 2.2f * (static_cast<float>(y) + 0.5f) / static_cast<float>(g.height());
      Vec3 o = eye;
      if (q == Query::MO) o = {eye.x + 0.01f * static_cast<float>(x % 3), eye.y, eye.z - 0.02f * (y % 2)};
      const Vec3 dir = toward(o, {sx, sy, -1.0f});
      g.set(i, o, dir, i % 5 == 4 ? lim(rng) : FLT_MAX);
    }
  }
}

// Rays towards random points of the scene with random lengths; for the
// per-ray origin query the origins lie inside and outside the scene.
void incoherentRays(Query q, PacketGrid& g, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> len(0.25f, 4.0f);
  std::uniform_real_distribution<float> lim(0.05f, 3.0f);
  const Vec3 eye{0.31f, -2.7f, 1.9f};
  for (size_t i = 0; i < g.count(); ++i) {
    const Vec3 o = q == Query::Eye ? eye : randomIn(rng, i % 2 ? -3.0f : -0.9f, i % 2 ? 3.0f : 0.9f);
    Vec3 dir = toward(o, randomIn(rng, -1.0f, 1.0f));
    dir = scaled(dir, len(rng) / std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z));
    g.set(i, o, dir, i % 4 == 3 ? lim(rng) : FLT_MAX);
  }
}

// Traces the rays aligned (packets) and misaligned (single rays) and
// compares both with each other and with the reference; returns the
// number of hits compared.
// minShare: the share of rays that must be clear of ties and edges.
int crossCheck(Query q, const PreparedScene& s, const KdTreeNode* nodes, const PacketGrid& rays,
               const std::string& what, double minShare = 0.7) {
  const IntersectContext ctx{&s.box, s.accel.data(), nodes};
  PacketGrid packet = rays.copyAt(0);
  PacketGrid single = rays.copyAt(4);
  EXPECT_EQ(run(q, packet, ctx), StatusOk);
  EXPECT_EQ(run(q, single, ctx), StatusOk);
  EXPECT_TRUE(packet.guardsIntact()) << what;
  EXPECT_TRUE(single.guardsIntact()) << what;
  int hits = 0, compared = 0;
  for (size_t i = 0; i < rays.count(); ++i) {
    const std::string at = what + ", ray " + std::to_string(i) + " (x " + std::to_string(i % rays.width()) +
                           ", y " + std::to_string(i / rays.width()) + ")";
    const int32_t got = packet.tri[i];
    EXPECT_TRUE(got == -1 || (got >= 0 && got < s.mesh.triangleCount())) << at << ": triangle " << got;
    const ozmr_test::RefNearest ref = ozmr_test::refNearest(s.mesh, rays.ref(i), rays.dist[i]);
    if (ref.ambiguous) continue;
    ++compared;
    EXPECT_EQ(got, ref.triangle) << at << " packet path (reference t " << ref.hit.t << ", got " << packet.dist[i]
                                 << ")";
    EXPECT_EQ(single.tri[i], ref.triangle) << at << " single-ray path";
    if (got != ref.triangle || single.tri[i] != ref.triangle) continue;
    if (ref.triangle < 0) {
      EXPECT_EQ(packet.dist[i], rays.dist[i]) << at;
      EXPECT_EQ(packet.u[i], kPacketUntouched) << at;
      EXPECT_EQ(packet.v[i], kPacketUntouched) << at;
      continue;
    }
    ++hits;
    EXPECT_TRUE(closeRelative(packet.dist[i], single.dist[i], 1e-5)) << at << " distance";
    EXPECT_TRUE(closeRelative(packet.u[i], single.u[i], 1e-5)) << at << " u";
    EXPECT_TRUE(closeRelative(packet.v[i], single.v[i], 1e-5)) << at << " v";
    EXPECT_TRUE(closeRelative(packet.dist[i], ref.hit.t, 2e-5)) << at << " distance against the reference";
    EXPECT_NEAR(packet.u[i], ref.hit.wa, 1e-4) << at;
    EXPECT_NEAR(packet.v[i], ref.hit.wb, 1e-4) << at;
  }
  EXPECT_GE(compared, static_cast<int>(static_cast<double>(rays.count()) * minShare)) << what
                                                                                    << ": too many doubtful rays";
  return hits;
}

struct SceneCase {
  const char* name;
  Mesh mesh;
};

std::vector<SceneCase> scenes() {
  std::vector<SceneCase> c;
  c.push_back({"random soup", ozmr_test::makeRandomSoup(31, 240)});
  c.push_back({"large triangles", ozmr_test::makeRandomSoup(32, 50, 1.0f)});
  c.push_back({"planar grid", planarGridInCube(6, 3)});
  return c;
}

TEST(PacketNearest, PacketsAgreeWithSingleRaysAndReference) {
  for (const SceneCase& sc : scenes()) {
    const PreparedScene s = ozmr_test::prepareScene(sc.mesh);
    ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
      for (Query q : {Query::Eye, Query::MO}) {
        for (int coherent = 0; coherent < 2; ++coherent) {
          PacketGrid rays(16, 12, 0);
          if (coherent)
            coherentRays(q, rays, 11);
          else
            incoherentRays(q, rays, 12);
          const std::string what =
              std::string(sc.name) + ", " + nameOf(q) + (coherent ? ", coherent, " : ", incoherent, ") + treeName;
          const int hits = crossCheck(q, s, nodes, rays, what);
          EXPECT_GT(hits, 20) << what;
        }
      }
    });
  }
}

// Rays parallel to an axis with the two other components exactly 0, +-1e-8
// or +-1e-7: near zero, they take a positive fill-in reciprocal and walk the
// side of every split their origin lies on.
TEST(PacketNearest, NearZeroComponentsFindTheHitsOfTheirSlab) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::planarGridWithSoup(6, 5, 33, 80));
  std::mt19937 rng(9);
  ozmr_test::forEachPacketTree(s, [&](const KdTreeNode* nodes, const std::string& treeName) {
    for (int axis = 0; axis < 3; ++axis) {
      for (float sign : {1.0f, -1.0f}) {
        // per-ray origins: a 16 x 8 grid of rays, each tilted by two tilts
        PacketGrid rays(16, 8, 0);
        for (size_t i = 0; i < rays.count(); ++i)
          rays.set(i, ozmr_test::besideCube(axis, sign, 1.6f, rng),
                   ozmr_test::tiltedAlong(axis, sign, i % 3 == 0 ? 2.0f : 1.0f, i, i / 8 + i));
        const std::string what = std::string("axis ") + std::to_string(axis) + (sign > 0 ? " +" : " -") + ", " +
                                 treeName;
        EXPECT_GT(crossCheck(Query::MO, s, nodes, rays, "per-ray origin, " + what), 40) << what;

        // one shared origin per call: a block of 16 tilts of one line
        for (int line = 0; line < 6; ++line) {
          PacketGrid eye(4, 4, 0);
          const Vec3 o = ozmr_test::besideCube(axis, sign, 1.6f, rng);
          for (size_t i = 0; i < eye.count(); ++i) eye.set(i, o, ozmr_test::tiltedAlong(axis, sign, 1.0f, i, i * 3 + line));
          // the 16 rays lie on nearly one line: all or none may be doubtful
          crossCheck(Query::Eye, s, nodes, eye, "eye, line " + std::to_string(line) + ", " + what, 0.0);
        }
      }
    }
  });
}

// One ray of the block turned to the other z half makes the block go as
// 4-ray packets: per row for the majority octant, and one for the odd ray.
TEST(PacketNearest, MixedOctantsGiveTheSameHitsAsOneOctant) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(34, 200, 0.5f));
  const SceneTree tree(TreeKind::MedianInline, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  struct Case {
    int flipped;  // ray whose direction turns, -1 for none
    int axis;
  };
  const Case kCases[] = {{-1, 0}, {5, 2}, {0, 0}, {15, 1}, {10, 2}};
  for (const Case& c : kCases) {
    PacketGrid rays(4, 8, 0);
    for (size_t i = 0; i < rays.count(); ++i) {
      const float fx = 0.1f + 0.2f * static_cast<float>(i % 4);
      const float fy = 0.1f + 0.1f * static_cast<float>(i / 4);
      // all components positive: one octant for the whole grid
      rays.set(i, {-1.5f, -1.5f, -1.5f}, {1.5f + fx, 1.5f + fy, 2.0f - fx * fy});
    }
    if (c.flipped >= 0) {
      float* d = rays.d[c.axis];
      d[c.flipped] = -d[c.flipped];
      d[c.flipped + 16] = -d[c.flipped + 16];  // and in the second block
    }
    for (Query q : {Query::Eye, Query::MO}) {
      const std::string what = std::string(nameOf(q)) + ", ray " + std::to_string(c.flipped) + " flipped on axis " +
                               std::to_string(c.axis);
      crossCheck(q, s, tree.nodes(), rays, what);
    }
    (void)ctx;
  }
}

// A 4-ray packet selecting one lane writes only that lane, though the
// triangle lies on every lane's line.
TEST(PacketNearest, UnselectedLanesKeepTheirOutputs) {
  Mesh m;
  m.addTriangle(Vec3{-1, -1, 0}, Vec3{3, -1, 0}, Vec3{-1, 3, 0});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::Simple, s);
  for (int lanes : {1, 2, 4, 8, 5, 10, 15}) {
    for (Query q : {Query::Eye, Query::MO}) {
      PacketGrid rays(4, 1, 0);
      for (size_t i = 0; i < 4; ++i)
        rays.set(i, {0.0f, 0.0f, 1.0f}, {0.1f * static_cast<float>(i), 0.05f, -1.0f}, 10.0f);
      const float* dir[3] = {rays.d[0], rays.d[1], rays.d[2]};
      float* bary[2] = {rays.u, rays.v};
      if (q == Query::Eye) {
        const float o[3] = {0.0f, 0.0f, 1.0f};
        ozmr::ownIntersectEyePacket4_32f(o, dir, rays.dist, bary, rays.tri, &s.box, s.accel.data(), tree.nodes(), 0,
                                         lanes);
      } else {
        const float* o[3] = {rays.o[0], rays.o[1], rays.o[2]};
        ozmr::ownIntersectMOPacket4_32f(o, dir, rays.dist, bary, rays.tri, &s.box, s.accel.data(), tree.nodes(), 0,
                                        lanes);
      }
      for (int lane = 0; lane < 4; ++lane) {
        const std::string at = std::string(nameOf(q)) + ", lanes " + std::to_string(lanes) + ", lane " +
                               std::to_string(lane);
        if ((lanes >> lane) & 1) {
          EXPECT_EQ(rays.tri[lane], 0) << at;
          EXPECT_TRUE(closeRelative(rays.dist[lane], 1.0, 1e-6)) << at;
        } else {
          EXPECT_EQ(rays.tri[lane], kPacketUntouchedTri) << at;
          EXPECT_EQ(rays.dist[lane], 10.0f) << at;
          EXPECT_EQ(rays.u[lane], kPacketUntouched) << at;
          EXPECT_EQ(rays.v[lane], kPacketUntouched) << at;
        }
      }
      EXPECT_TRUE(rays.guardsIntact());
    }
  }
}

// Rays that all miss the box: the triangle elements hold -1 from the
// initial fill and nothing else is written.
TEST(PacketNearest, PacketsMissingTheBoxWriteNothing) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(35, 40));
  const SceneTree tree(TreeKind::MedianListed, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  for (Query q : {Query::Eye, Query::MO}) {
    PacketGrid rays(8, 4, 0);
    for (size_t i = 0; i < rays.count(); ++i) {
      // from beside the box, pointing away; some parallel to a face
      const float side = i % 2 ? 0.0f : 0.3f;
      rays.set(i, {3.0f, 0.0f, 0.0f}, {1.0f, side, static_cast<float>(i % 3) - 1.0f}, 100.0f);
    }
    ASSERT_EQ(run(q, rays, ctx), StatusOk);
    for (size_t i = 0; i < rays.count(); ++i) {
      EXPECT_EQ(rays.tri[i], -1) << nameOf(q) << ", ray " << i;
      EXPECT_EQ(rays.dist[i], 100.0f) << nameOf(q) << ", ray " << i;
      EXPECT_EQ(rays.u[i], kPacketUntouched) << nameOf(q) << ", ray " << i;
      EXPECT_EQ(rays.v[i], kPacketUntouched) << nameOf(q) << ", ray " << i;
    }
  }
}

// A direction component of exactly 0 gives the same hit whether the ray
// goes in an 8-ray packet (all 16 rays of one octant) or a 4-ray packet
// (another ray of the block turned).
TEST(PacketNearest, ZeroComponentGivesTheSameHitInEitherPacket) {
  const PreparedScene s = ozmr_test::prepareScene(planarGridInCube(5, 6));
  const SceneTree tree(TreeKind::SnappedInline, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  for (Query q : {Query::Eye, Query::MO}) {
    PacketGrid one(4, 4, 0);
    for (size_t i = 0; i < one.count(); ++i) {
      const float f = 0.13f * static_cast<float>(i);
      one.set(i, {-0.71f, -0.33f, 1.7f}, {i % 4 == 1 ? 0.0f : 0.1f + 0.01f * f, i % 4 == 2 ? 0.0f : 0.05f * f, -1.0f});
    }
    PacketGrid mixed = one.copyAt(0);
    mixed.d[1][15] = -0.2f;  // the last ray leaves the octant
    ASSERT_EQ(run(q, one, ctx), StatusOk);
    ASSERT_EQ(run(q, mixed, ctx), StatusOk);
    for (size_t i = 0; i < 15; ++i) {
      EXPECT_EQ(one.tri[i], mixed.tri[i]) << nameOf(q) << ", ray " << i;
      EXPECT_EQ(one.dist[i], mixed.dist[i]) << nameOf(q) << ", ray " << i;
      EXPECT_EQ(one.u[i], mixed.u[i]) << nameOf(q) << ", ray " << i;
    }
    int hits = 0;
    for (size_t i = 0; i < 15; ++i) hits += one.tri[i] >= 0;
    EXPECT_GT(hits, 10) << nameOf(q);
  }
}

// The per-ray origin query's packets accept as the shared-origin query
// does: no margin below the limit.
TEST(PacketNearest, PerRayOriginPacketsAcceptUpToTheLimit) {
  Mesh m;
  m.addTriangle(Vec3{-1, -1, 0}, Vec3{3, -1, 0}, Vec3{-1, 3, 0});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const SceneTree tree(TreeKind::Simple, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  PacketGrid rays(4, 4, 0);
  for (size_t i = 0; i < rays.count(); ++i) rays.set(i, {0.1f, 0.2f, 1.0f}, {0.0f, 0.0f, -1.0f}, 1.000005f);
  PacketGrid single = rays.copyAt(4);
  ASSERT_EQ(rays.perRayOrigin(ctx), StatusOk);
  ASSERT_EQ(single.perRayOrigin(ctx), StatusOk);
  for (size_t i = 0; i < rays.count(); ++i) {
    EXPECT_EQ(rays.tri[i], 0) << "ray " << i;
    EXPECT_EQ(single.tri[i], -1) << "ray " << i;
  }
}

// Grids of whole blocks but arrays off a 16-byte boundary, and aligned
// arrays in grids that are no multiple of 4, all go ray by ray and agree.
TEST(PacketNearest, EveryPathChoiceGivesTheSameHits) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(36, 120));
  const SceneTree tree(TreeKind::MedianInline, s);
  struct Case {
    int32_t w, h;
  };
  const Case kCases[] = {{4, 4}, {8, 4}, {4, 12}, {5, 4}, {4, 6}, {12, 8}};
  for (const Case& c : kCases)
    for (Query q : {Query::Eye, Query::MO}) {
      PacketGrid rays(c.w, c.h, 0);
      incoherentRays(q, rays, static_cast<uint32_t>(c.w * 100 + c.h));
      crossCheck(q, s, tree.nodes(), rays,
                 std::string(nameOf(q)) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
    }
}

}  // namespace

namespace {

// A direction component that is not a number records no hit, and its
// packet neighbours are traced as without it.
TEST(PacketNearest, DirectionThatIsNotANumberRecordsNoHit) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(37, 150, 0.5f));
  const SceneTree tree(TreeKind::MedianInline, s);
  const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
  for (Query q : {Query::Eye, Query::MO}) {
    for (int axis = 0; axis < 3; ++axis) {
      PacketGrid rays(4, 4, 0);
      coherentRays(q, rays, 13);
      PacketGrid clean = rays.copyAt(0);
      rays.d[axis][5] = std::nanf("");
      ASSERT_EQ(run(q, rays, ctx), StatusOk);
      ASSERT_EQ(run(q, clean, ctx), StatusOk);
      for (size_t i = 0; i < rays.count(); ++i) {
        const std::string at = std::string(nameOf(q)) + ", axis " + std::to_string(axis) + ", ray " + std::to_string(i);
        if (i == 5) {
          EXPECT_EQ(rays.tri[i], -1) << at;
          EXPECT_EQ(rays.u[i], kPacketUntouched) << at;
          continue;
        }
        EXPECT_EQ(rays.tri[i], clean.tri[i]) << at;
        EXPECT_EQ(rays.dist[i], clean.dist[i]) << at;
      }
    }
  }
}

}  // namespace
