#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/anyhit_rays.h"
#include "support/anyhit_trees.h"
#include "support/guarded_buffer.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::Mesh;
using ozmr_test::PreparedScene;
using ozmr_test::SceneTree;
using ozmr_test::TreeKind;
using ozmr_test::Vec3;

constexpr int32_t kUntouchedTri = 12345;

// Shadow rays of a grid from one shared origin (the light).
struct ShadowRays : ozmr_test::SharedOriginRays {
  int32_t width, height;
  int32_t* tri;
  int32_t* mask;

  ShadowRays(int32_t w, int32_t h, Vec3 light, size_t offset = 4)
      : SharedOriginRays(size_t(w) * size_t(h), light, offset), width(w), height(h) {
    tri = array<int32_t>(count());
    mask = array<int32_t>(count());
    for (size_t i = 0; i < count(); ++i) {
      tri[i] = kUntouchedTri;
      mask[i] = 0;
    }
  }
  size_t count() const { return size_t(width) * size_t(height); }
  void set(size_t i, Vec3 dir, int32_t m) {
    setDirection(i, dir);
    mask[i] = m;
  }
  // the scene box is never read: hand the query none
  void trace(const PreparedScene& s, const KdTreeNode* nodes) {
    const IntersectContext ctx{nullptr, s.accel.data(), nodes};
    float o[3];
    originTriple(o);
    const float* dir[3] = {d[0], d[1], d[2]};
    ASSERT_EQ(ozmr_impl::ozmrIntersectAnySO_32f(o, dir, tri, mask, RayGridSize{width, height}, &ctx), StatusOk);
  }
};

// What the reference says of one segment: blocked by some triangle with
// 0 < t < 1 inside it, or doubtful when a triangle lies within the
// rounding margin of the segment's ends or of its edges.
struct RefShadow {
  bool blocked = false;
  bool doubtful = false;
};

RefShadow refShadow(const Mesh& m, const ozmr_test::RefRay& r) {
  RefShadow out;
  constexpr double tol = 1e-4;
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const ozmr_test::RefTriangleHit h = ozmr_test::refIntersectTriangle(m, t, r);
    if (!h.valid) continue;
    const double w = h.minWeight();
    const bool inside = w >= 0.0;
    const bool within = h.t > 0.0 && h.t < 1.0;
    const bool nearEnds = std::fabs(h.t) < tol || std::fabs(h.t - 1.0) < tol;
    const bool nearEdge = std::fabs(w) < tol;
    if ((nearEnds && w > -tol) || (nearEdge && h.t > -tol && h.t < 1.0 + tol) || (h.cosine < 1e-3 && w > -tol))
      out.doubtful = true;
    if (inside && within) out.blocked = true;
  }
  return out;
}

// Does triangle t really block segment i (within rounding)?
bool reallyBlocks(const Mesh& m, int32_t t, const ozmr_test::RefRay& r) {
  const ozmr_test::RefTriangleHit h = ozmr_test::refIntersectTriangle(m, t, r);
  return h.valid && h.minWeight() > -1e-4 && h.t > -1e-4 && h.t < 1.0 + 1e-4;
}

// Segments from a light outside the scene to random points of it, a
// quarter of them inactive with varied mask values.
void makeShadowRays(ShadowRays& r, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.2f, 1.2f);
  std::uniform_int_distribution<int32_t> maskValue(-3, 9);
  for (size_t i = 0; i < r.count(); ++i) {
    const Vec3 p{pos(rng), pos(rng), pos(rng)};
    r.set(i, {p.x - r.origin().x, p.y - r.origin().y, p.z - r.origin().z}, maskValue(rng));
  }
}

void checkAgainstReference(const Mesh& mesh, Vec3 light, uint32_t seed) {
  const PreparedScene s = ozmr_test::prepareScene(mesh);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    ShadowRays rays(7, 50, light);  // width 7: the scalar kernel serves the grid
    makeShadowRays(rays, seed);
    const std::vector<int32_t> maskIn(rays.mask, rays.mask + rays.count());
    rays.trace(s, tree.nodes());
    EXPECT_TRUE(rays.guardsIntact()) << nameOf(kind);
    int compared = 0, blocked = 0, open = 0;
    for (size_t i = 0; i < rays.count(); ++i) {
      const std::string at = std::string(nameOf(kind)) + ", ray " + std::to_string(i);
      if (maskIn[i] < 0) {
        EXPECT_EQ(rays.mask[i], maskIn[i]) << at << ": an inactive ray keeps its mask";
        EXPECT_EQ(rays.tri[i], -1) << at << ": an inactive ray still gets -1";
        continue;
      }
      if (rays.tri[i] >= 0) {
        EXPECT_EQ(rays.mask[i], -1) << at;
        EXPECT_TRUE(reallyBlocks(s.mesh, rays.tri[i], rays.ref(i))) << at << ": triangle " << rays.tri[i];
      } else {
        EXPECT_EQ(rays.mask[i], maskIn[i]) << at << ": an open ray keeps its mask";
      }
      const RefShadow ref = refShadow(s.mesh, rays.ref(i));
      if (ref.doubtful) continue;
      ++compared;
      EXPECT_EQ(rays.tri[i] >= 0, ref.blocked) << at << " (got triangle " << rays.tri[i] << ")";
      (ref.blocked ? blocked : open)++;
    }
    EXPECT_GT(compared, int(rays.count() * 6 / 10)) << nameOf(kind) << ": too many doubtful rays";
    EXPECT_GT(blocked, 20) << nameOf(kind);
    EXPECT_GT(open, 20) << nameOf(kind);
  }
}

TEST(IntersectAny, RandomSceneWithMasksMatchesBruteForceReference) {
  checkAgainstReference(ozmr_test::makeRandomSoup(51, 150), {0.3f, 2.9f, 2.1f}, 3);
  checkAgainstReference(ozmr_test::makeRandomSoup(52, 40, 1.0f), {-2.5f, -0.4f, 0.7f}, 4);
}

// The scalar kernel may visit a grid's rays in any order; each ray's
// mask and triangle must be those it gets when it is traced alone.
TEST(IntersectAny, GridGivesEveryRayItsOwnAnswer) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(53, 300));
  SceneTree tree(TreeKind::MedianInline, s);
  const Vec3 light{0.3f, 2.9f, 2.1f};
  ShadowRays rays(37, 41, light);  // neither size a multiple of 4 nor of any band of rows
  makeShadowRays(rays, 12);
  const std::vector<int32_t> maskIn(rays.mask, rays.mask + rays.count());
  rays.trace(s, tree.nodes());
  int blocked = 0;
  for (size_t i = 0; i < rays.count(); ++i) {
    ShadowRays one(1, 1, light);
    one.set(0, {rays.d[0][i], rays.d[1][i], rays.d[2][i]}, maskIn[i]);
    one.trace(s, tree.nodes());
    EXPECT_EQ(rays.tri[i], one.tri[0]) << "ray " << i;
    EXPECT_EQ(rays.mask[i], one.mask[0]) << "ray " << i;
    blocked += rays.tri[i] >= 0;
  }
  EXPECT_GT(blocked, 100);
}

TEST(IntersectAny, PlanarGridMatchesBruteForceReference) {
  Mesh m = ozmr_test::makePlanarGrid(5, 9);
  for (float& x : m.vertices) x = 2.0f * x - 1.0f;
  // light inside the grid: segments run in every direction
  checkAgainstReference(m, {0.13f, -0.27f, 0.31f}, 5);
}

TEST(IntersectAny, MisalignedPlanesGiveTheSameAnswers) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(53, 100));
  SceneTree tree(TreeKind::MedianInline, s);
  std::vector<int32_t> firstTri, firstMask;
  for (size_t offset : {0u, 4u, 8u, 12u}) {
    ShadowRays rays(9, 7, {0.2f, 2.2f, -1.9f}, offset);
    makeShadowRays(rays, 17);
    rays.trace(s, tree.nodes());
    EXPECT_TRUE(rays.guardsIntact()) << "offset " << offset;
    const std::vector<int32_t> tri(rays.tri, rays.tri + rays.count());
    const std::vector<int32_t> mask(rays.mask, rays.mask + rays.count());
    if (offset == 0) {
      firstTri = tri;
      firstMask = mask;
      continue;
    }
    EXPECT_EQ(tri, firstTri) << "offset " << offset;
    EXPECT_EQ(mask, firstMask) << "offset " << offset;
  }
}

// ---- one triangle -------------------------------------------------------

// Triangle 0 in the plane z = 0 with A = (0,0,0), B = (1,0,0), C = (0,1,0).
PreparedScene unitTriangleScene() {
  Mesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  return ozmr_test::prepareScene(m);
}

TEST(IntersectAny, SegmentEndsAndMaskValues) {
  const PreparedScene s = unitTriangleScene();
  SceneTree tree(TreeKind::Simple, s);
  struct Case {
    const char* name;
    Vec3 light, dir;
    int32_t maskIn;
    bool blocked;
  };
  const float below1 = std::nextafter(1.0f, 0.0f);
  const Case cases[] = {
      {"blocker at t = 1 (the surface point)", {0.25f, 0.25f, 1}, {0, 0, -1}, 0, false},
      {"blocker at t = 0 (the light)", {0.25f, 0.25f, 0}, {0, 0, -1}, 0, false},
      {"blocker at t = 0, segment through it", {0.25f, 0.25f, 0}, {0, 0, 1}, 0, false},
      {"blocker just before the end", {0.25f, 0.25f, 1}, {0, 0, -1.0f / below1}, 0, true},
      {"blocker halfway", {0.25f, 0.25f, 1}, {0, 0, -2}, 0, true},
      {"blocker halfway, mask 7", {0.25f, 0.25f, 1}, {0, 0, -2}, 7, true},
      {"blocker halfway, from below", {0.25f, 0.25f, -1}, {0, 0, 2}, 3, true},
      {"blocker behind the light", {0.25f, 0.25f, 1}, {0, 0, 2}, 5, false},
      {"segment short of the blocker", {0.25f, 0.25f, 1}, {0, 0, -0.5f}, 5, false},
      {"beside the blocker", {0.75f, 0.75f, 1}, {0, 0, -2}, 2, false},
      {"through a vertex", {1, 0, 1}, {0, 0, -2}, 0, true},
      {"through an edge", {0.5f, 0.5f, 1}, {0, 0, -2}, 0, true},
      {"slanted, every component nonzero", {-0.5f, -0.5f, 1}, {1, 1, -2}, 0, true},
      {"inactive, would be blocked", {0.25f, 0.25f, 1}, {0, 0, -2}, -1, false},
      {"inactive, other negative value", {0.25f, 0.25f, 1}, {0, 0, -2}, -77, false},
  };
  for (const Case& c : cases) {
    ShadowRays r(1, 1, c.light);
    r.set(0, c.dir, c.maskIn);
    r.trace(s, tree.nodes());
    EXPECT_EQ(r.tri[0], c.blocked ? 0 : -1) << c.name;
    EXPECT_EQ(r.mask[0], c.blocked ? -1 : c.maskIn) << c.name;
    EXPECT_TRUE(r.guardsIntact()) << c.name;
  }
}

TEST(IntersectAny, NearZeroComponentsUseTheFillIn) {
  // axis-parallel segments through a median tree split on every axis
  Mesh m;
  for (int k = 0; k < 4; ++k) {
    const float x0 = -1.0f + 0.5f * float(k);
    m.addTriangle({x0, -1, 0}, {x0 + 0.5f, -1, 0}, {x0, 1, 0});
    m.addTriangle({x0 + 0.5f, -1, 0}, {x0 + 0.5f, 1, 0}, {x0, 1, 0});
  }
  m.addTriangle({-1, -1, 2}, {1, -1, 2}, {-1, 1, 2});  // keeps the box open above
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    for (float tiny : {0.0f, -0.0f, 1e-8f, -1e-8f, 1.1920929e-7f}) {
      for (float x : {-0.8f, -0.3f, 0.2f, 0.7f}) {
        ShadowRays r(2, 1, {x, 0.1f, 0.5f});
        r.set(0, {tiny, tiny, -1.0f}, 0);  // crosses z = 0 at t = 0.5
        r.set(1, {tiny, -tiny, -0.25f}, 0);  // ends short of it
        r.trace(s, tree.nodes());
        const std::string at = std::string(nameOf(kind)) + " x " + std::to_string(x) + " tiny " +
                               std::to_string(tiny);
        EXPECT_EQ(r.mask[0], -1) << at;
        EXPECT_GE(r.tri[0], 0) << at;
        EXPECT_LT(r.tri[0], 8) << at;
        EXPECT_EQ(r.mask[1], 0) << at;
        EXPECT_EQ(r.tri[1], -1) << at;
      }
    }
  }
}

TEST(IntersectAny, NearZeroFillInPlacesTheSplitWithinTheSegment) {
  // one split on y at 0, nothing below, the blocker (y from 0 to 1 in the
  // plane z = 0) above; the segment starts just below the split with a
  // near-zero y component and crosses the blocker at t = 0.5.  With the
  // fill-in 83886.08 the split lies at t near 0.004, inside the segment, so
  // both sides are walked and the blocker is found.
  const ozmr_test::NearZeroSplitScene s = ozmr_test::makeNearZeroSplitScene();
  ShadowRays r(1, 1, {0, -5e-8f, 1});
  r.set(0, {0, 1e-7f, -2}, 0);
  r.trace(s.scene, s.block.nodes());
  EXPECT_EQ(r.tri[0], 0);
  EXPECT_EQ(r.mask[0], -1);
}

TEST(IntersectAny, FirstBlockerInTraversalOrderIsReported) {
  // two blockers on one segment; a hand-made one-leaf tree with a listed
  // leaf keeps them in the order asked, and the first listed is the one
  // reported, whichever is nearer
  Mesh m;
  m.addTriangle({-1, -1, 0.25f}, {1, -1, 0.25f}, {-1, 1, 0.25f});
  m.addTriangle({-1, -1, 0.75f}, {1, -1, 0.75f}, {-1, 1, 0.75f});
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (const std::vector<uint32_t>& order : {std::vector<uint32_t>{0, 1}, std::vector<uint32_t>{1, 0}}) {
    const ozmr_test::KdBlock block = ozmr_test::KdAssembler::assemble(*ozmr_test::KdSketch::leaf(order), false);
    ShadowRays r(1, 1, {-0.5f, -0.5f, 1});
    r.set(0, {0, 0, -1}, 4);
    r.trace(s, block.nodes());
    EXPECT_EQ(r.tri[0], int32_t(order[0])) << "list " << order[0] << "," << order[1];
    EXPECT_EQ(r.mask[0], -1);
  }
}

TEST(IntersectAny, DegenerateTrianglesNeverBlock) {
  Mesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {1, 0, 0});
  const PreparedScene s = ozmr_test::prepareScene(m);
  ASSERT_EQ(s.accel[0].axes, 0u);
  SceneTree tree(TreeKind::Simple, s);
  ShadowRays r(1, 1, {0.5f, 0, 1});
  r.set(0, {0, 0, -2}, 0);
  r.trace(s, tree.nodes());
  EXPECT_EQ(r.tri[0], -1);
  EXPECT_EQ(r.mask[0], 0);
}

TEST(IntersectAny, DirectionThatIsNotANumberIsNotBlocked) {
  const PreparedScene s = unitTriangleScene();
  SceneTree tree(TreeKind::Simple, s);
  ShadowRays r(1, 1, {0.25f, 0.25f, 1});
  r.set(0, {std::numeric_limits<float>::quiet_NaN(), 0, -2}, 6);
  r.trace(s, tree.nodes());
  EXPECT_EQ(r.tri[0], -1);
  EXPECT_EQ(r.mask[0], 6);
}

TEST(IntersectAny, EmptyGridTouchesNothing) {
  const float o[3] = {0, 0, 0};
  for (RayGridSize g : {RayGridSize{0, 4}, RayGridSize{4, 0}, RayGridSize{-4, -4}, RayGridSize{-1, 8}}) {
    EXPECT_EQ(ozmr_impl::ozmrIntersectAnySO_32f(o, nullptr, nullptr, nullptr, g, nullptr), StatusOk);
  }
}

TEST(IntersectAny, EveryRayOfTheGridIsWrittenInOrder) {
  // every other ray is blocked, every third inactive, over a 5 x 3 grid
  const PreparedScene s = unitTriangleScene();
  SceneTree tree(TreeKind::Simple, s);
  ShadowRays r(5, 3, {0.1f, 0.1f, 1});
  for (size_t i = 0; i < r.count(); ++i) {
    const bool aimed = i % 2 == 0;
    r.set(i, {aimed ? 0.02f * float(i) : 3.0f, 0, -2}, i % 3 == 0 ? -2 : int32_t(i));
  }
  r.trace(s, tree.nodes());
  for (size_t i = 0; i < r.count(); ++i) {
    const bool inactive = i % 3 == 0;
    const bool blocked = !inactive && i % 2 == 0;
    EXPECT_EQ(r.tri[i], blocked ? 0 : -1) << "ray " << i;
    EXPECT_EQ(r.mask[i], blocked ? -1 : (inactive ? -2 : int32_t(i))) << "ray " << i;
  }
}

}  // namespace
