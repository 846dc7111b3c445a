#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/guarded_buffer.h"
#include "support/raytrace_kd_assembler.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::KdAssembler;
using ozmr_test::KdBlock;
using ozmr_test::KdSketch;
using ozmr_test::Mesh;
using ozmr_test::PreparedScene;
using ozmr_test::Vec3;

enum class Query { Eye, MO };
const char* nameOf(Query q) { return q == Query::Eye ? "eye" : "per-ray origin"; }

constexpr float kUntouched = 7.25f;

// A grid of rays in the library's plane layout.  The eye query reads only
// the first origin.
struct Rays {
  int32_t width = 0, height = 0;
  std::vector<float> o[3], d[3], dist, u, v;
  std::vector<int32_t> tri;

  explicit Rays(int32_t w, int32_t h) : width(w), height(h) {
    const size_t n = size_t(w) * size_t(h);
    for (int a = 0; a < 3; ++a) {
      o[a].assign(n, 0.0f);
      d[a].assign(n, 0.0f);
    }
    dist.assign(n, FLT_MAX);
    u.assign(n, kUntouched);
    v.assign(n, kUntouched);
    tri.assign(n, 12345);
  }
  size_t count() const { return dist.size(); }
  void set(size_t i, Vec3 origin, Vec3 dir, float limit) {
    o[0][i] = origin.x;
    o[1][i] = origin.y;
    o[2][i] = origin.z;
    d[0][i] = dir.x;
    d[1][i] = dir.y;
    d[2][i] = dir.z;
    dist[i] = limit;
  }
  ozmr_test::RefRay ref(size_t i) const {
    return {{o[0][i], o[1][i], o[2][i]}, {d[0][i], d[1][i], d[2][i]}};
  }
};

void trace(Query q, Rays& r, const BoundingBox& box, const TriangleAccel* accel, const KdTreeNode* nodes) {
  const IntersectContext ctx{&box, accel, nodes};
  const float* dir[3] = {r.d[0].data(), r.d[1].data(), r.d[2].data()};
  float* bary[2] = {r.u.data(), r.v.data()};
  const RayGridSize grid{r.width, r.height};
  Status s;
  if (q == Query::Eye) {
    const float origin[3] = {r.o[0][0], r.o[1][0], r.o[2][0]};
    s = ozmr_impl::ozmrIntersectEyeSO_32f(origin, dir, r.dist.data(), bary, r.tri.data(), &ctx, grid);
  } else {
    const float* origin[3] = {r.o[0].data(), r.o[1].data(), r.o[2].data()};
    s = ozmr_impl::ozmrIntersectMO_32f(origin, dir, r.dist.data(), bary, r.tri.data(), &ctx, grid);
  }
  ASSERT_EQ(s, StatusOk);
}

// The trees a scene is traced over.
enum class Tree { Simple, MedianListed, MedianInline, SnappedInline };
const char* nameOf(Tree t) {
  switch (t) {
    case Tree::Simple: return "one-leaf build";
    case Tree::MedianListed: return "median tree, listed leaves";
    case Tree::MedianInline: return "median tree, inline leaves";
    default: return "vertex-snapped tree, inline leaves";
  }
}

struct TreeHolder {
  KdBlock assembled;
  KdTreeNode* built = nullptr;
  ~TreeHolder() {
    if (built) ozmr_impl::ozmrKDTreeFree(built);
  }
  const KdTreeNode* nodes() const { return built ? built : assembled.nodes(); }
};

void makeTree(Tree kind, const PreparedScene& s, TreeHolder* h) {
  if (kind == Tree::Simple) {
    const KdTreeBuildParams p{KdBuildAlgorithmSimple, 0, 0.0f, 0, nullptr};
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrKDTreeBuildAlloc(&h->built, s.mesh.vertices.data(), s.mesh.indices.data(),
                                              s.mesh.vertexCount(), s.mesh.triangleCount(), &size, &p),
              StatusOk);
    return;
  }
  const bool snap = kind == Tree::SnappedInline;
  const size_t leafSize = kind == Tree::MedianListed ? 4 : 2;
  auto sketch = ozmr_test::sketchMedianTree(s.mesh, s.box, 24, leafSize, snap);
  h->assembled = KdAssembler::assemble(*sketch, kind != Tree::MedianListed);
}

Vec3 randomIn(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return {u(rng), u(rng), u(rng)};
}

// Fills the rays: for the eye query one origin for all, otherwise origins
// both inside and outside the scene; directions aim at random points of the
// scene, with random lengths, and a quarter of the rays get a finite limit.
void makeRays(Query q, Rays& r, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> len(0.25f, 4.0f);
  std::uniform_real_distribution<float> lim(0.05f, 3.0f);
  const Vec3 eye{0.31f, -2.7f, 1.9f};
  for (size_t i = 0; i < r.count(); ++i) {
    const Vec3 o = q == Query::Eye ? eye : randomIn(rng, i % 2 ? -3.0f : -0.9f, i % 2 ? 3.0f : 0.9f);
    const Vec3 target = randomIn(rng, -1.0f, 1.0f);
    Vec3 dir{target.x - o.x, target.y - o.y, target.z - o.z};
    const float l = len(rng) / std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    dir = {dir.x * l, dir.y * l, dir.z * l};
    r.set(i, o, dir, i % 4 == 3 ? lim(rng) : FLT_MAX);
  }
}

// Compares every ray whose answer rounding cannot change with the
// brute-force reference; returns how many hits were compared.
int compareWithReference(Query q, const Rays& before, const Rays& after, const Mesh& mesh,
                         const std::string& what) {
  int compared = 0, hits = 0;
  for (size_t i = 0; i < after.count(); ++i) {
    const ozmr_test::RefNearest ref = ozmr_test::refNearest(mesh, before.ref(i), before.dist[i]);
    if (ref.ambiguous) continue;
    ++compared;
    const std::string at = what + ", ray " + std::to_string(i);
    EXPECT_EQ(after.tri[i], ref.triangle) << at << " (reference t " << ref.hit.t << ", got t " << after.dist[i] << ")";
    if (after.tri[i] != ref.triangle) continue;
    if (ref.triangle < 0) {
      EXPECT_EQ(after.dist[i], before.dist[i]) << at;
      EXPECT_EQ(after.u[i], kUntouched) << at;
      EXPECT_EQ(after.v[i], kUntouched) << at;
      continue;
    }
    ++hits;
    EXPECT_NEAR(after.dist[i], ref.hit.t, 2e-5 * std::max(1.0, ref.hit.t)) << at;
    EXPECT_NEAR(after.u[i], ref.hit.wa, 1e-4) << at;
    EXPECT_NEAR(after.v[i], ref.hit.wb, 1e-4) << at;
  }
  EXPECT_GT(compared, static_cast<int>(after.count() * 7 / 10)) << what << ": too many rays were doubtful";
  (void)q;
  return hits;
}

void checkSceneAgainstReference(const Mesh& mesh, uint32_t seed) {
  const PreparedScene s = ozmr_test::prepareScene(mesh);
  for (Tree kind : {Tree::Simple, Tree::MedianListed, Tree::MedianInline, Tree::SnappedInline}) {
    TreeHolder tree;
    makeTree(kind, s, &tree);
    for (Query q : {Query::Eye, Query::MO}) {
      // width 7: never a multiple of 4, so the scalar kernels serve it
      Rays rays(7, 60);
      makeRays(q, rays, seed);
      Rays before = rays;
      trace(q, rays, s.box, s.accel.data(), tree.nodes());
      const std::string what = std::string(nameOf(q)) + " over " + nameOf(kind);
      const int hits = compareWithReference(q, before, rays, s.mesh, what);
      EXPECT_GT(hits, 30) << what;
    }
  }
}

TEST(IntersectNearest, RandomSceneMatchesBruteForceReference) {
  checkSceneAgainstReference(ozmr_test::makeRandomSoup(21, 200), 5);
  checkSceneAgainstReference(ozmr_test::makeRandomSoup(22, 60, 1.0f), 6);
}

// The scalar kernels may visit a grid's rays in any order; each ray's
// outputs must be those it gets when it is traced alone.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(IntersectNearest, GridGivesEveryRayItsOwnAnswerToTheBit) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(23, 300));
  TreeHolder tree;
  makeTree(Tree::MedianInline, s, &tree);
  for (Query q : {Query::Eye, Query::MO}) {
    // 37 x 41: neither size a multiple of 4 nor of any band of rows
    Rays rays(37, 41);
    makeRays(q, rays, 11);
    const Rays before = rays;
    trace(q, rays, s.box, s.accel.data(), tree.nodes());
    int hits = 0;
    for (size_t i = 0; i < rays.count(); ++i) {
      // the eye query's origin is the grid's first
      const size_t from = q == Query::Eye ? 0 : i;
      Rays one(1, 1);
      one.set(0, {before.o[0][from], before.o[1][from], before.o[2][from]},
              {before.d[0][i], before.d[1][i], before.d[2][i]}, before.dist[i]);
      trace(q, one, s.box, s.accel.data(), tree.nodes());
      const std::string at = std::string(nameOf(q)) + ", ray " + std::to_string(i);
      EXPECT_EQ(rays.tri[i], one.tri[0]) << at;
      EXPECT_EQ(bitsOf(rays.dist[i]), bitsOf(one.dist[0])) << at;
      EXPECT_EQ(bitsOf(rays.u[i]), bitsOf(one.u[0])) << at;
      EXPECT_EQ(bitsOf(rays.v[i]), bitsOf(one.v[0])) << at;
      hits += rays.tri[i] >= 0;
    }
    EXPECT_GT(hits, 100) << nameOf(q);
  }
}

// Ray i of `a` and ray j of `b` have the same outputs to the bit.
void expectSameBits(const Rays& a, size_t i, const Rays& b, size_t j, const std::string& at) {
  EXPECT_EQ(a.tri[i], b.tri[j]) << at;
  EXPECT_EQ(bitsOf(a.dist[i]), bitsOf(b.dist[j])) << at;
  EXPECT_EQ(bitsOf(a.u[i]), bitsOf(b.u[j])) << at;
  EXPECT_EQ(bitsOf(a.v[i]), bitsOf(b.v[j])) << at;
}

// The packet path may visit a grid's 4 x 4 blocks in any order; each
// block's outputs must be those it gets when it is traced alone.
TEST(IntersectNearest, PacketGridGivesEveryBlockItsOwnAnswerToTheBit) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(24, 300));
  TreeHolder tree;
  makeTree(Tree::MedianInline, s, &tree);
  for (Query q : {Query::Eye, Query::MO}) {
    // 40 x 44: whole blocks, more than one band of rows with a part band below
    Rays rays(40, 44);
    makeRays(q, rays, 12);
    for (int a = 0; a < 3; ++a) ASSERT_EQ(reinterpret_cast<uintptr_t>(rays.d[a].data()) % 16, 0u);
    const Rays before = rays;
    trace(q, rays, s.box, s.accel.data(), tree.nodes());
    int hits = 0;
    for (int32_t by = 0; by < rays.height; by += 4) {
      for (int32_t bx = 0; bx < rays.width; bx += 4) {
        Rays block(4, 4);
        for (size_t j = 0; j < 16; ++j) {
          const size_t i = size_t(by + int32_t(j / 4)) * size_t(rays.width) + size_t(bx) + j % 4;
          block.set(j, {before.o[0][i], before.o[1][i], before.o[2][i]},
                    {before.d[0][i], before.d[1][i], before.d[2][i]}, before.dist[i]);
        }
        trace(q, block, s.box, s.accel.data(), tree.nodes());
        for (size_t j = 0; j < 16; ++j) {
          const size_t i = size_t(by + int32_t(j / 4)) * size_t(rays.width) + size_t(bx) + j % 4;
          const std::string at = std::string(nameOf(q)) + ", ray " + std::to_string(i);
          expectSameBits(rays, i, block, j, at);
          hits += rays.tri[i] >= 0;
        }
      }
    }
    EXPECT_GT(hits, 100) << nameOf(q);
  }
}

TEST(IntersectNearest, PlanarGridMatchesBruteForceReference) {
  // shift the unit-cube grid to [-1, 1]^3 where the rays aim
  Mesh m = ozmr_test::makePlanarGrid(6, 4);
  for (float& x : m.vertices) x = 2.0f * x - 1.0f;
  checkSceneAgainstReference(m, 8);
}

TEST(IntersectNearest, AxisParallelRaysOverPlanarGridMatchReference) {
  // rays running along the grid's planes: two direction components zero or
  // nearly so, splits lying on the triangles' planes
  Mesh m = ozmr_test::makePlanarGrid(6, 9);
  for (float& x : m.vertices) x = 2.0f * x - 1.0f;
  const PreparedScene s = ozmr_test::prepareScene(m);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> len(0.5f, 2.0f);
  std::uniform_real_distribution<float> tiny(-1e-7f, 1e-7f);
  for (Tree kind : {Tree::Simple, Tree::SnappedInline, Tree::MedianListed}) {
    TreeHolder tree;
    makeTree(kind, s, &tree);
    for (Query q : {Query::Eye, Query::MO}) {
      Rays rays(7, 40);
      const Vec3 eye{0.123f, -0.377f, 0.291f};
      for (size_t i = 0; i < rays.count(); ++i) {
        const int axis = static_cast<int>(i % 3);
        const float sign = (i / 3) % 2 ? -1.0f : 1.0f;
        float d[3] = {tiny(rng), tiny(rng), tiny(rng)};
        if (i % 5 == 0) d[(axis + 1) % 3] = 0.0f;
        d[axis] = sign * len(rng);
        Vec3 o = eye;
        if (q == Query::MO) o = randomIn(rng, -1.2f, 1.2f);
        rays.set(i, o, {d[0], d[1], d[2]}, FLT_MAX);
      }
      if (q == Query::Eye) {
        // one origin for all: the rays differ in their lengths and tiny parts
        for (size_t i = 0; i < rays.count(); ++i) rays.o[0][i] = eye.x, rays.o[1][i] = eye.y, rays.o[2][i] = eye.z;
      }
      Rays before = rays;
      trace(q, rays, s.box, s.accel.data(), tree.nodes());
      const std::string what = std::string(nameOf(q)) + ", axis-parallel rays over " + nameOf(kind);
      const int hits = compareWithReference(q, before, rays, s.mesh, what);
      EXPECT_GT(hits, q == Query::Eye ? 5 : 50) << what;
    }
  }
}

TEST(IntersectNearest, MisalignedPlanesGiveTheSameResultsAndStayInBounds) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(41, 120));
  TreeHolder tree;
  makeTree(Tree::MedianInline, s, &tree);
  for (Query q : {Query::Eye, Query::MO}) {
    Rays want(9, 7);  // not a multiple of 4: the scalar kernels serve both runs
    makeRays(q, want, 77);
    Rays in = want;
    trace(q, want, s.box, s.accel.data(), tree.nodes());
    for (size_t offset : {4u, 8u, 12u}) {
      const size_t n = in.count();
      using ozmr_test::GuardedBuffer;
      std::vector<std::unique_ptr<GuardedBuffer>> planes;
      auto plane = [&](const void* src, size_t bytes) {
        planes.push_back(std::make_unique<GuardedBuffer>(bytes, offset));
        std::memcpy(planes.back()->data(), src, bytes);
        return planes.back()->data();
      };
      float* o[3];
      const float* d[3];
      for (int a = 0; a < 3; ++a) {
        o[a] = reinterpret_cast<float*>(plane(in.o[a].data(), 4 * n));
        d[a] = reinterpret_cast<const float*>(plane(in.d[a].data(), 4 * n));
      }
      float* dist = reinterpret_cast<float*>(plane(in.dist.data(), 4 * n));
      float* bary[2] = {reinterpret_cast<float*>(plane(in.u.data(), 4 * n)),
                        reinterpret_cast<float*>(plane(in.v.data(), 4 * n))};
      int32_t* tri = reinterpret_cast<int32_t*>(plane(in.tri.data(), 4 * n));
      const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
      const RayGridSize grid{in.width, in.height};
      if (q == Query::Eye) {
        const float origin[3] = {o[0][0], o[1][0], o[2][0]};
        ASSERT_EQ(ozmr_impl::ozmrIntersectEyeSO_32f(origin, d, dist, bary, tri, &ctx, grid), StatusOk);
      } else {
        const float* origin[3] = {o[0], o[1], o[2]};
        ASSERT_EQ(ozmr_impl::ozmrIntersectMO_32f(origin, d, dist, bary, tri, &ctx, grid), StatusOk);
      }
      for (const auto& p : planes) EXPECT_TRUE(p->guardsIntact()) << nameOf(q) << " offset " << offset;
      EXPECT_EQ(std::memcmp(dist, want.dist.data(), 4 * n), 0) << nameOf(q) << " offset " << offset;
      EXPECT_EQ(std::memcmp(bary[0], want.u.data(), 4 * n), 0) << nameOf(q) << " offset " << offset;
      EXPECT_EQ(std::memcmp(bary[1], want.v.data(), 4 * n), 0) << nameOf(q) << " offset " << offset;
      EXPECT_EQ(std::memcmp(tri, want.tri.data(), 4 * n), 0) << nameOf(q) << " offset " << offset;
    }
  }
}

// ---- single-triangle boundaries ---------------------------------------

// Triangle 0 in the plane z = 0 with A = (0,0,0), B = (1,0,0), C = (0,1,0).
PreparedScene unitTriangleScene() {
  Mesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  return ozmr_test::prepareScene(m);
}

struct OneRay {
  Vec3 o, d;
  float limit;
};

// Traces one ray (in a 1 x 1 grid) over the one-leaf build.
Rays traceOne(Query q, const PreparedScene& s, const OneRay& r, const BoundingBox* box = nullptr) {
  TreeHolder tree;
  makeTree(Tree::Simple, s, &tree);
  Rays rays(1, 1);
  rays.set(0, r.o, r.d, r.limit);
  trace(q, rays, box ? *box : s.box, s.accel.data(), tree.nodes());
  return rays;
}

TEST(IntersectNearest, AcceptanceBoundaries) {
  const PreparedScene s = unitTriangleScene();
  const float above1 = std::nextafter(1.0f, 2.0f);
  struct Case {
    const char* name;
    Query q;
    OneRay ray;
    int32_t tri;
    float t;
  };
  const Case cases[] = {
      {"t equal to the limit", Query::Eye, {{0.25f, 0.25f, 1}, {0, 0, -1}, 1.0f}, -1, 0},
      {"t just below the limit", Query::Eye, {{0.25f, 0.25f, 1}, {0, 0, -1}, above1}, 0, 1.0f},
      {"t equal to the limit", Query::MO, {{0.25f, 0.25f, 1}, {0, 0, -1}, 1.0f}, -1, 0},
      {"within 1e-5 below the limit", Query::MO, {{0.25f, 0.25f, 1}, {0, 0, -1}, 1.000005f}, -1, 0},
      {"within 1e-5 below the limit", Query::Eye, {{0.25f, 0.25f, 1}, {0, 0, -1}, 1.000005f}, 0, 1.0f},
      {"2e-5 below the limit", Query::MO, {{0.25f, 0.25f, 1}, {0, 0, -1}, 1.00002f}, 0, 1.0f},
      {"origin on the triangle", Query::Eye, {{0.25f, 0.25f, 0}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"origin on the triangle", Query::MO, {{0.25f, 0.25f, 0}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"triangle behind the origin", Query::Eye, {{0.25f, 0.25f, -1}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"triangle behind the origin", Query::MO, {{0.25f, 0.25f, -1}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"limit 0", Query::Eye, {{0.25f, 0.25f, 1}, {0, 0, -1}, 0.0f}, -1, 0},
      {"limit -1", Query::MO, {{0.25f, 0.25f, 1}, {0, 0, -1}, -1.0f}, -1, 0},
      {"from below", Query::Eye, {{0.25f, 0.25f, -2}, {0, 0, 0.5f}, FLT_MAX}, 0, 4.0f},
      {"through a vertex", Query::Eye, {{1, 0, 3}, {0, 0, -1}, FLT_MAX}, 0, 3.0f},
      {"through an edge", Query::MO, {{0.5f, 0.5f, 3}, {0, 0, -1}, FLT_MAX}, 0, 3.0f},
      {"just outside an edge", Query::Eye, {{0.5f, 0.50001f, 3}, {0, 0, -1}, FLT_MAX}, -1, 0},
      // den = D[z] for this record: |den| below 10 FLT_EPSILON is never hit by the
      // per-ray-origin query, while the eye query has no such test
      {"den 1e-6", Query::MO, {{0, 0.25f, 0.3e-6f}, {1, 0, -1e-6f}, FLT_MAX}, -1, 0},
      {"den 1e-6", Query::Eye, {{0, 0.25f, 0.3e-6f}, {1, 0, -1e-6f}, FLT_MAX}, 0, 0.3f},
      {"den 2e-6", Query::MO, {{0, 0.25f, 0.6e-6f}, {1, 0, -2e-6f}, FLT_MAX}, 0, 0.3f},
      // the bound itself is not below the bound
      {"den exactly 10 FLT_EPSILON", Query::MO,
       {{0, 0.25f, 0.3f * 1.1920929e-6f}, {1, 0, -1.1920929e-6f}, FLT_MAX}, 0, 0.3f},
      {"den just below 10 FLT_EPSILON", Query::MO,
       {{0, 0.25f, 0.3f * 1.1920929e-6f}, {1, 0, -std::nextafter(1.1920929e-6f, 0.0f)}, FLT_MAX}, -1, 0},
      // on the line of an edge but beyond its ends: one weight is exactly
      // zero, so two of the three products are zero and the third decides
      {"line of B and C, beyond C", Query::Eye, {{-0.5f, 1.5f, 1}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"line of A and C, beyond C", Query::Eye, {{0, 1.5f, 1}, {0, 0, -1}, FLT_MAX}, -1, 0},
      {"line of A and B, beyond B", Query::MO, {{1.5f, 0, 1}, {0, 0, -1}, FLT_MAX}, -1, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(nameOf(c.q)) + ": " + c.name;
    const Rays r = traceOne(c.q, s, c.ray);
    ASSERT_EQ(r.tri[0], c.tri) << what << " (t " << r.dist[0] << ")";
    if (c.tri < 0) {
      EXPECT_EQ(r.dist[0], c.ray.limit) << what;
      EXPECT_EQ(r.u[0], kUntouched) << what;
      EXPECT_EQ(r.v[0], kUntouched) << what;
    } else {
      EXPECT_NEAR(r.dist[0], c.t, 1e-6f * c.t) << what;
    }
  }
}

TEST(IntersectNearest, WeightsOfTheHitPoint) {
  const PreparedScene s = unitTriangleScene();
  // hit at (0.2, 0.3, 0): weight of B is x, of C is y, of A the rest
  const Rays r = traceOne(Query::Eye, s, {{0.2f, 0.3f, 2}, {0, 0, -2}, FLT_MAX});
  ASSERT_EQ(r.tri[0], 0);
  EXPECT_FLOAT_EQ(r.dist[0], 1.0f);
  EXPECT_NEAR(r.u[0], 0.5f, 1e-6f);
  EXPECT_NEAR(r.v[0], 0.2f, 1e-6f);
  // at a vertex two weights are zero
  const Rays atB = traceOne(Query::MO, s, {{1, 0, 2}, {0, 0, -1}, FLT_MAX});
  ASSERT_EQ(atB.tri[0], 0);
  EXPECT_EQ(atB.u[0], 0.0f);
  EXPECT_EQ(atB.v[0], 1.0f);
}

TEST(IntersectNearest, SharedEdgeKeepsTheFirstAtEqualDistance) {
  Mesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  m.addTriangle({1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  m.addTriangle({1, 0, 0.5f}, {1, 1, 0.5f}, {0, 1, 0.5f});  // in front, away from the edge
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (Query q : {Query::Eye, Query::MO}) {
    const Rays edge = traceOne(q, s, {{0.5f, 0.5f, -1}, {0, 0, 1}, FLT_MAX});
    EXPECT_EQ(edge.tri[0], 0) << nameOf(q);
    EXPECT_FLOAT_EQ(edge.dist[0], 1.0f) << nameOf(q);
    const Rays nearer = traceOne(q, s, {{0.75f, 0.75f, 2}, {0, 0, -1}, FLT_MAX});
    EXPECT_EQ(nearer.tri[0], 2) << nameOf(q);
    EXPECT_FLOAT_EQ(nearer.dist[0], 1.5f) << nameOf(q);
  }
}

TEST(IntersectNearest, DegenerateTrianglesAreNeverHit) {
  Mesh m;
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {1, 0, 0});  // two equal vertices: a record of zeros
  m.addTriangle({0, 0.5f, -1}, {1, 0.5f, -1}, {0, 1.5f, -1});
  const PreparedScene s = ozmr_test::prepareScene(m);
  ASSERT_EQ(s.accel[0].axes, 0u);
  for (Query q : {Query::Eye, Query::MO}) {
    // through the segment that the degenerate triangle covers
    const Rays r = traceOne(q, s, {{0.5f, 0, 1}, {0, 0, -1}, FLT_MAX});
    EXPECT_EQ(r.tri[0], -1) << nameOf(q);
    const Rays r2 = traceOne(q, s, {{0.25f, 0.75f, 1}, {0, 0, -1}, FLT_MAX});
    EXPECT_EQ(r2.tri[0], 1) << nameOf(q);
  }
}

TEST(IntersectNearest, DirectionThatIsNotANumberRecordsNoHit) {
  const PreparedScene s = unitTriangleScene();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (Query q : {Query::Eye, Query::MO}) {
    const Rays r = traceOne(q, s, {{0.25f, 0.25f, 1}, {0, nan, -1}, FLT_MAX});
    EXPECT_EQ(r.tri[0], -1) << nameOf(q);
    EXPECT_EQ(r.dist[0], FLT_MAX) << nameOf(q);
  }
}

TEST(IntersectNearest, NearZeroComponentsClipOnlyWherePerRayOriginsAsk) {
  // a triangle wider than the box the caller hands in: x in [0, 3] against
  // a box x in [0.5, 2]; the box spans z from -1 to 1
  Mesh m;
  m.addTriangle({0, 0, -0.5f}, {3, 0, -0.5f}, {0, 3, -0.5f});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const BoundingBox box{0.5f, 0.0f, -1.0f, 2.0f, 1.0f, 1.0f};
  struct Case {
    float x;
    int32_t eye, mo;
  };
  const Case cases[] = {
      {0.6f, 0, 0},   // inside the x slab: both hit
      {0.5f, 0, -1},  // on the box face: the per-ray-origin query needs strictly inside
      {0.4f, 0, -1},  // outside the slab: only the eye query ignores that axis
      {2.0f, 0, -1},
  };
  for (const Case& c : cases) {
    for (Query q : {Query::Eye, Query::MO}) {
      for (float dx : {0.0f, 1e-7f, -1.1920929e-7f}) {  // all at most FLT_EPSILON: near zero
        const Rays r = traceOne(q, s, {{c.x, 0.5f, 1}, {dx, 0, -1}, FLT_MAX}, &box);
        EXPECT_EQ(r.tri[0], q == Query::Eye ? c.eye : c.mo) << nameOf(q) << " x " << c.x << " dx " << dx;
        if (r.tri[0] == 0) {
          EXPECT_NEAR(r.dist[0], 1.5f, 1e-6f);
        }
      }
    }
  }
}

// One split on y at 0: the space below is empty, triangle 0 (y from 0 to
// 1 in the plane z = 0) lies above.  A ray from just below the split whose
// y component is near zero does cross it, at t = 0.5, and meets the
// triangle at t = 1; whether the walk sees that is up to the fill-in
// reciprocal.  The shared-origin query's 838860800 puts the split at t
// near 42, beyond the segment, and keeps the ray below it; the per-ray
// origin query's 83886.08 puts it at t near 0.004, before the segment
// starts, and sends the ray above.
TEST(IntersectNearest, NearZeroFillInsPlaceTheSplitsEachQueryWalksBy) {
  const ozmr_test::NearZeroSplitScene s = ozmr_test::makeNearZeroSplitScene();
  for (Query q : {Query::Eye, Query::MO}) {
    Rays r(1, 1);
    r.set(0, {0, -5e-8f, 1}, {0, 1e-7f, -1}, FLT_MAX);
    trace(q, r, s.scene.box, s.scene.accel.data(), s.block.nodes());
    EXPECT_EQ(r.tri[0], q == Query::Eye ? -1 : 0) << nameOf(q);
    if (r.tri[0] == 0) {
      EXPECT_NEAR(r.dist[0], 1.0f, 1e-6f);
    }
  }
}

TEST(IntersectNearest, DoublingDirectionsHalvesDistancesExactly) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(31, 150));
  TreeHolder tree;
  makeTree(Tree::Simple, s, &tree);
  Rays a(9, 30);
  makeRays(Query::Eye, a, 12);
  for (float& l : a.dist) l = FLT_MAX;
  Rays b = a;
  for (int k = 0; k < 3; ++k)
    for (float& x : b.d[k]) x *= 2.0f;
  trace(Query::Eye, a, s.box, s.accel.data(), tree.nodes());
  trace(Query::Eye, b, s.box, s.accel.data(), tree.nodes());
  int hits = 0;
  for (size_t i = 0; i < a.count(); ++i) {
    ASSERT_EQ(a.tri[i], b.tri[i]) << "ray " << i;
    if (a.tri[i] < 0) continue;
    ++hits;
    EXPECT_EQ(b.dist[i], a.dist[i] * 0.5f) << "ray " << i;
    EXPECT_EQ(b.u[i], a.u[i]) << "ray " << i;
    EXPECT_EQ(b.v[i], a.v[i]) << "ray " << i;
  }
  EXPECT_GT(hits, 20);
}

TEST(IntersectNearest, EmptyGridTouchesNothing) {
  for (RayGridSize g : {RayGridSize{0, 5}, RayGridSize{5, 0}, RayGridSize{-4, -4}, RayGridSize{-1, 3}}) {
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(ozmr_impl::ozmrIntersectEyeSO_32f(origin, nullptr, nullptr, nullptr, nullptr, nullptr, g), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrIntersectMO_32f(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, g), StatusOk);
  }
}

TEST(IntersectNearest, EveryRayOfTheGridIsReset) {
  // rays that miss the box still get -1, and the grid is walked row by row
  const PreparedScene s = unitTriangleScene();
  TreeHolder tree;
  makeTree(Tree::Simple, s, &tree);
  Rays r(5, 3);
  for (size_t i = 0; i < r.count(); ++i) {
    const bool hit = i % 4 == 1;
    r.set(i, {hit ? 0.1f : 5.0f, 0.1f + 0.01f * float(i), 1}, {0, 0, -1}, FLT_MAX);
  }
  for (Query q : {Query::Eye, Query::MO}) {
    Rays run = r;
    if (q == Query::Eye) {
      // one origin for all: aim the hitting rays from it instead
      for (size_t i = 0; i < run.count(); ++i) {
        const bool hit = i % 4 == 1;
        run.set(i, {0.1f, 0.1f, 1}, {0, hit ? 0.01f * float(i) : 5.0f, -1}, FLT_MAX);
      }
    }
    trace(q, run, s.box, s.accel.data(), tree.nodes());
    for (size_t i = 0; i < run.count(); ++i) {
      const bool hit = i % 4 == 1;
      EXPECT_EQ(run.tri[i], hit ? 0 : -1) << nameOf(q) << " ray " << i;
      if (!hit) {
        EXPECT_EQ(run.u[i], kUntouched) << nameOf(q) << " ray " << i;
      }
    }
  }
}

// ---- a block deeper than the traversal stack --------------------------

// A chain of `depth` inner nodes on z whose splits fall one after another
// along a ray running up the z axis: every node pushes its far child.  The
// last near child holds triangle 0, at z = -0.95.
KdBlock chainBlock(int depth) {
  std::unique_ptr<KdSketch> node = KdSketch::leaf({0});
  const float step = std::min(0.03f, 1.8f / static_cast<float>(depth));
  for (int i = depth - 1; i >= 0; --i) {
    const float split = 0.9f - step * static_cast<float>(i);
    node = KdSketch::node(2, split, std::move(node), KdSketch::leaf({}));
  }
  return KdAssembler::assemble(*node, false);
}

TEST(IntersectNearest, FullTraversalStackEndsTheRay) {
  Mesh m;
  m.addTriangle({-1, -1, -0.95f}, {1, -1, -0.95f}, {-1, 1, -0.95f});
  const PreparedScene s = ozmr_test::prepareScene(m);
  const BoundingBox box{-1, -1, -1, 1, 1, 1};
  struct Case {
    int depth;
    int32_t tri;
  };
  // 50 pending entries fit; a 51st push ends the walk before the leaf
  const Case cases[] = {{1, 0}, {49, 0}, {50, 0}, {51, -1}, {60, -1}, {200, -1}};
  for (const Case& c : cases) {
    const KdBlock block = chainBlock(c.depth);
    for (Query q : {Query::Eye, Query::MO}) {
      Rays r(1, 1);
      r.set(0, {-0.5f, -0.5f, -2}, {0, 0, 1}, FLT_MAX);
      trace(q, r, box, s.accel.data(), block.nodes());
      EXPECT_EQ(r.tri[0], c.tri) << nameOf(q) << ", chain of " << c.depth;
      if (c.tri == 0) {
        EXPECT_NEAR(r.dist[0], 1.05f, 1e-6f);
      } else {
        EXPECT_EQ(r.dist[0], FLT_MAX);
      }
    }
  }
}

}  // namespace
