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

constexpr float kUntouched = 7.25f;
constexpr int32_t kUntouchedTri = 12345;

// A grid of rays from one origin with `layers` layers of outputs.
struct LayerRays : ozmr_test::SharedOriginRays {
  int32_t width, height, layers;
  float* dist;
  float* u;
  float* v;
  int32_t* tri;

  LayerRays(int32_t w, int32_t h, int32_t l, Vec3 o, size_t offset = 4)
      : SharedOriginRays(size_t(w) * size_t(h), o, offset), width(w), height(h), layers(l) {
    const size_t all = rays() * size_t(std::max(l, 1));
    dist = array<float>(all);
    u = array<float>(all);
    v = array<float>(all);
    tri = array<int32_t>(all);
    for (size_t e = 0; e < all; ++e) {
      dist[e] = u[e] = v[e] = kUntouched;
      tri[e] = kUntouchedTri;
    }
    for (size_t i = 0; i < rays(); ++i) dist[i] = FLT_MAX;
  }
  size_t rays() const { return size_t(width) * size_t(height); }
  size_t at(int32_t layer, size_t i) const { return size_t(layer) * rays() + i; }
  void set(size_t i, Vec3 dir, float limit = FLT_MAX) {
    setDirection(i, dir);
    dist[i] = limit;
  }
  void trace(const PreparedScene& s, const KdTreeNode* nodes) {
    const IntersectContext ctx{&s.box, s.accel.data(), nodes};
    float o[3];
    originTriple(o);
    const float* dir[3] = {d[0], d[1], d[2]};
    float* bary[2] = {u, v};
    const RayLayerSize size{width, height, layers};
    ASSERT_EQ(ozmr_impl::ozmrIntersectMultipleSO_32f(o, dir, dist, bary, tri, &size, &ctx), StatusOk);
  }
};

// `count` squares parallel to z = 0 at z = -(k + 1) * gap for k = 0 ..
// count - 1, each two triangles; the triangle numbers run in a shuffled
// order so the layers cannot follow the numbering.
struct Stack {
  PreparedScene scene;
  std::vector<int32_t> squareOf;  // triangle -> square index
};

Stack makeStack(int count, float gap, uint32_t seed) {
  std::vector<int> order(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) order[size_t(k)] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  Mesh m;
  Stack st;
  for (int k : order) {
    const float z = -float(k + 1) * gap;
    m.addTriangle({-1, -1, z}, {1, -1, z}, {1, 1, z});
    m.addTriangle({-1, -1, z}, {1, 1, z}, {-1, 1, z});
    st.squareOf.push_back(k);
    st.squareOf.push_back(k);
  }
  st.scene = ozmr_test::prepareScene(m);
  return st;
}

TEST(IntersectMultiple, TwoParallelSurfacesGiveAccumulatedDistances) {
  // surfaces 1 and 3 units in front of the origin, direction of length 1
  Mesh m;
  m.addTriangle({-1, -1, -1}, {1, -1, -1}, {0, 1, -1});
  m.addTriangle({-1, -1, -3}, {1, -1, -3}, {0, 1, -3});
  const PreparedScene s = ozmr_test::prepareScene(m);
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    for (int32_t layers : {3, 4}) {
      LayerRays r(1, 1, layers, {0, -0.25f, 0});
      r.set(0, {0, 0, -1});
      r.trace(s, tree.nodes());
      const std::string what = std::string(nameOf(kind)) + ", layers " + std::to_string(layers);
      EXPECT_TRUE(r.guardsIntact()) << what;
      EXPECT_EQ(r.tri[0], 0) << what;
      EXPECT_EQ(r.tri[1], 1) << what;
      EXPECT_EQ(r.tri[2], -1) << what;
      EXPECT_EQ(r.dist[0], 1.0f) << what;
      EXPECT_EQ(r.dist[1], 3.0f) << what << ": counted from the shared origin";
      EXPECT_EQ(r.dist[2], FLT_MAX) << what << ": the layer after the last hit has no limit";
      EXPECT_EQ(r.u[2], kUntouched) << what;
      EXPECT_EQ(r.v[2], kUntouched) << what;
      // the weights of each layer's hit point
      for (int32_t L = 0; L < 2; ++L) {
        const ozmr_test::RefTriangleHit h = ozmr_test::refIntersectTriangle(s.mesh, L, r.ref(0));
        EXPECT_NEAR(r.u[L], h.wa, 1e-6) << what << " layer " << L;
        EXPECT_NEAR(r.v[L], h.wb, 1e-6) << what << " layer " << L;
      }
      if (layers == 4) {
        EXPECT_EQ(r.tri[3], -1) << what;
        EXPECT_EQ(r.dist[3], kUntouched) << what << ": layers past the first empty one are not written";
        EXPECT_EQ(r.u[3], kUntouched) << what;
      }
    }
  }
}

TEST(IntersectMultiple, TenParallelSurfacesComeFrontToBack) {
  const Stack st = makeStack(10, 0.15f, 11);
  const PreparedScene& s = st.scene;
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    for (int32_t layers : {10, 12}) {
      // a 3 x 2 grid of slanted rays of different lengths; ray 4 has a limit
      // between the fourth and fifth surfaces, which bounds its first layer
      // only
      LayerRays r(3, 2, layers, {0.05f, -0.1f, 0.5f});
      for (size_t i = 0; i < r.rays(); ++i) {
        const float len = 0.5f + 0.5f * float(i);
        r.set(i, {0.03f * float(i) * len, -0.02f * len, -len});
      }
      r.dist[4] = (0.5f + 4.5f * 0.15f) / 2.5f;
      r.trace(s, tree.nodes());
      EXPECT_TRUE(r.guardsIntact());
      for (size_t i = 0; i < r.rays(); ++i) {
        const std::string what = std::string(nameOf(kind)) + ", layers " + std::to_string(layers) + ", ray " +
                                 std::to_string(i);
        const double dz = r.d[2][i];
        for (int32_t L = 0; L < layers; ++L) {
          const size_t e = r.at(L, i);
          if (L >= 10) {
            EXPECT_EQ(r.tri[e], -1) << what << " layer " << L;
            continue;
          }
          ASSERT_GE(r.tri[e], 0) << what << " layer " << L;
          EXPECT_EQ(st.squareOf[size_t(r.tri[e])], L) << what << " layer " << L;
          const double want = (0.5 + (L + 1) * 0.15) / -dz;
          EXPECT_NEAR(r.dist[e], want, 1e-5 * want) << what << " layer " << L;
        }
        if (layers == 12) {
          EXPECT_EQ(r.dist[r.at(10, i)], FLT_MAX) << what;
          EXPECT_EQ(r.dist[r.at(11, i)], kUntouched) << what;
        }
      }
    }
  }
}

TEST(IntersectMultiple, LimitBoundsOnlyTheFirstLayer) {
  // with a limit between the first and second surface the first layer is
  // found, and the later layers go on to the box
  Mesh m;
  m.addTriangle({-1, -1, -1}, {1, -1, -1}, {0, 1, -1});
  m.addTriangle({-1, -1, -3}, {1, -1, -3}, {0, 1, -3});
  const PreparedScene s = ozmr_test::prepareScene(m);
  SceneTree tree(TreeKind::Simple, s);
  struct Case {
    float limit;
    int32_t tri0, tri1;
  };
  for (const Case& c : {Case{2.0f, 0, 1}, Case{1.0f, -1, -1}, Case{0.0f, -1, -1}, Case{-1.0f, -1, -1}}) {
    LayerRays r(1, 1, 3, {0, 0, 0});
    r.set(0, {0, 0, -1}, c.limit);
    r.trace(s, tree.nodes());
    EXPECT_EQ(r.tri[0], c.tri0) << "limit " << c.limit;
    EXPECT_EQ(r.tri[1], c.tri1) << "limit " << c.limit;
    EXPECT_EQ(r.tri[2], -1) << "limit " << c.limit;
    if (c.tri0 < 0) {
      EXPECT_EQ(r.dist[0], c.limit) << "a ray with no hit keeps its limit";
      EXPECT_EQ(r.dist[1], kUntouched);
      EXPECT_EQ(r.u[0], kUntouched);
      EXPECT_EQ(r.v[1], kUntouched);
    }
  }
}

TEST(IntersectMultiple, OneLayerEqualsTheNearestHitQuery) {
  for (uint32_t seed : {61u, 62u}) {
    const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(seed, 180, seed == 61 ? 0.4f : 1.0f));
    for (TreeKind kind : ozmr_test::kAllTrees) {
      SceneTree tree(kind, s);
      LayerRays r(7, 40, 1, {0.31f, -2.7f, 1.9f});
      std::mt19937 rng(seed);
      std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
      std::uniform_real_distribution<float> lim(0.5f, 3.0f);
      for (size_t i = 0; i < r.rays(); ++i) {
        const Vec3 p{pos(rng), pos(rng), pos(rng)};
        r.set(i, {p.x - r.origin().x, p.y - r.origin().y, p.z - r.origin().z}, i % 3 == 2 ? lim(rng) : FLT_MAX);
      }
      // the nearest-hit query on copies of the same arrays
      const size_t n = r.rays();
      std::vector<float> dist(r.dist, r.dist + n), u(n, kUntouched), v(n, kUntouched);
      std::vector<int32_t> tri(n, kUntouchedTri);
      const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
      const float o[3] = {r.origin().x, r.origin().y, r.origin().z};
      const float* dir[3] = {r.d[0], r.d[1], r.d[2]};
      float* bary[2] = {u.data(), v.data()};
      ASSERT_EQ(ozmr_impl::ozmrIntersectEyeSO_32f(o, dir, dist.data(), bary, tri.data(), &ctx,
                                                  RayGridSize{r.width, r.height}),
                StatusOk);
      r.trace(s, tree.nodes());
      EXPECT_TRUE(r.guardsIntact());
      int hits = 0;
      for (size_t i = 0; i < n; ++i) {
        const std::string what = std::string(nameOf(kind)) + ", ray " + std::to_string(i);
        EXPECT_EQ(r.tri[i], tri[i]) << what;
        EXPECT_EQ(std::memcmp(&r.dist[i], &dist[i], 4), 0) << what << ": " << r.dist[i] << " vs " << dist[i];
        EXPECT_EQ(std::memcmp(&r.u[i], &u[i], 4), 0) << what << ": " << r.u[i] << " vs " << u[i];
        EXPECT_EQ(std::memcmp(&r.v[i], &v[i], 4), 0) << what << ": " << r.v[i] << " vs " << v[i];
        hits += tri[i] >= 0;
      }
      EXPECT_GT(hits, 40) << nameOf(kind);
    }
  }
}

TEST(IntersectMultiple, RandomSceneLayersMatchSortedBruteForceHits) {
  const PreparedScene s = ozmr_test::prepareScene(ozmr_test::makeRandomSoup(63, 120, 0.7f));
  const int32_t layers = 6;
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    LayerRays r(5, 40, layers, {-0.2f, 2.6f, -1.7f});
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
    for (size_t i = 0; i < r.rays(); ++i) {
      const Vec3 p{pos(rng), pos(rng), pos(rng)};
      r.set(i, {p.x - r.origin().x, p.y - r.origin().y, p.z - r.origin().z});
    }
    r.trace(s, tree.nodes());
    int compared = 0, deep = 0;
    for (size_t i = 0; i < r.rays(); ++i) {
      // every hit along the line, front to back; a ray whose hits are near
      // an edge, nearly edge-on or nearly at the same distance is doubtful
      struct Hit {
        double t;
        int32_t tri;
        double wa, wb;
      };
      std::vector<Hit> hits;
      bool doubtful = false;
      for (int32_t t = 0; t < s.mesh.triangleCount(); ++t) {
        const ozmr_test::RefTriangleHit h = ozmr_test::refIntersectTriangle(s.mesh, t, r.ref(i));
        if (!h.valid || h.t <= 1e-4) continue;
        if (std::fabs(h.minWeight()) < 1e-4 || h.cosine < 1e-3) doubtful = true;
        if (h.minWeight() >= 0) hits.push_back({h.t, t, h.wa, h.wb});
      }
      std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
      for (size_t k = 1; k < hits.size(); ++k)
        if (hits[k].t - hits[k - 1].t < 1e-3) doubtful = true;
      if (doubtful) continue;
      ++compared;
      deep += hits.size() >= 3;
      for (int32_t L = 0; L < layers; ++L) {
        const size_t e = r.at(L, i);
        const std::string what = std::string(nameOf(kind)) + ", ray " + std::to_string(i) + " layer " +
                                 std::to_string(L);
        if (size_t(L) >= hits.size()) {
          EXPECT_EQ(r.tri[e], -1) << what;
          continue;
        }
        const Hit& h = hits[size_t(L)];
        ASSERT_EQ(r.tri[e], h.tri) << what << " (reference t " << h.t << ", got t " << r.dist[e] << ")";
        EXPECT_NEAR(r.dist[e], h.t, 1e-4 * std::max(1.0, h.t)) << what;
        EXPECT_NEAR(r.u[e], h.wa, 1e-3) << what;
        EXPECT_NEAR(r.v[e], h.wb, 1e-3) << what;
      }
    }
    EXPECT_GT(compared, 120) << nameOf(kind);
    EXPECT_GT(deep, 20) << nameOf(kind);
  }
}

// Triangles of one plane around shared corners and edges, and a back wall.
PreparedScene makeFanScene() {
  Mesh m;
  const int spokes = 6;
  const int32_t centre = m.addVertex({0, 0, 0});
  std::vector<int32_t> rim;
  for (int k = 0; k < spokes; ++k) {
    const double a = 2.0 * M_PI * k / spokes;
    rim.push_back(m.addVertex({float(std::cos(a)), float(std::sin(a)), 0}));
  }
  for (int k = 0; k < spokes; ++k) m.addTriangle(centre, rim[size_t(k)], rim[size_t((k + 1) % spokes)]);
  m.addTriangle({-3, -3, -1}, {3, -3, -1}, {0, 3, -1});  // triangle 6, the back wall
  return ozmr_test::prepareScene(m);
}

TEST(IntersectMultiple, SharedCornersAndEdgesRepeatNoTriangle) {
  const PreparedScene s = makeFanScene();
  // straight down through the shared centre, through a rim vertex and through
  // the shared edges, from slanted directions too
  const float c60 = 0.5f, s60 = float(std::sqrt(3.0) / 2);
  const Vec3 throughs[] = {{0, 0, 0}, {1, 0, 0}, {c60, s60, 0}, {0.5f, 0, 0}, {0.25f * c60, 0.25f * s60, 0}};
  for (TreeKind kind : ozmr_test::kAllTrees) {
    SceneTree tree(kind, s);
    for (const Vec3& p : throughs) {
      for (const Vec3& tilt : {Vec3{0, 0, 0}, Vec3{0.13f, -0.07f, 0}, Vec3{-0.2f, 0.3f, 0}}) {
        const Vec3 o{p.x + tilt.x, p.y + tilt.y, 1.0f};
        const int32_t layers = 9;
        LayerRays r(1, 1, layers, o);
        r.set(0, {p.x - o.x, p.y - o.y, p.z - o.z});
        r.trace(s, tree.nodes());
        const std::string what = std::string(nameOf(kind)) + " through (" + std::to_string(p.x) + ", " +
                                 std::to_string(p.y) + ") tilt (" + std::to_string(tilt.x) + ", " +
                                 std::to_string(tilt.y) + ")";
        std::vector<int32_t> found;
        for (int32_t L = 0; L < layers && r.tri[L] >= 0; ++L) found.push_back(r.tri[L]);
        ASSERT_GE(found.size(), 2u) << what;
        EXPECT_LT(found[0], 6) << what << ": the fan comes first";
        EXPECT_EQ(found.back(), 6) << what << ": the back wall ends the ray";
        for (size_t a = 0; a < found.size() && a < 8; ++a)
          for (size_t b = 0; b < a; ++b)
            EXPECT_NE(found[a], found[b]) << what << ": layers " << b << " and " << a;
        // distances never decrease
        for (size_t L = 1; L < found.size(); ++L) EXPECT_GE(r.dist[L], r.dist[L - 1]) << what << " layer " << L;
      }
    }
  }
}

TEST(IntersectMultiple, SkipListComparesOnlyTheSlotsBelowTheLayerInItsRunOfEight) {
  // Ten copies of one triangle in a tilted plane, listed in number order in
  // the one-leaf tree.  The ray runs along x at x near 2^20, where the step
  // to the plane (about 0.033) is below half the spacing of the floats, so
  // every restart leaves the origin where it was and every copy is met
  // again at the same t.  Only the skip rules then tell the layers apart:
  // layers 1 to 7 refuse every copy taken before them, layer 8 refuses
  // only the copy of layer 7 and takes copy 0 again, layer 9 refuses copy
  // 0 (the previous layer's, also in slot 0) and takes copy 1.
  const float x0 = 1048576.0f;
  Mesh m;
  for (int k = 0; k < 10; ++k) m.addTriangle({x0 + 1000, 0, 300}, {x0, 1000, 0}, {x0, 0, 0});
  const PreparedScene s = ozmr_test::prepareScene(m);
  SceneTree tree(TreeKind::Simple, s);
  const int32_t layers = 12;
  LayerRays r(1, 1, layers, {x0 + 100, 200, 30.01f});
  r.set(0, {1, 0, 0});
  r.trace(s, tree.nodes());
  EXPECT_TRUE(r.guardsIntact());
  const int32_t want[layers] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
  for (int32_t L = 0; L < layers; ++L) {
    EXPECT_EQ(r.tri[L], want[L]) << "layer " << L;
    // the same raw distance each layer, accumulated from the shared origin
    if (L > 0) {
      EXPECT_EQ(r.dist[L], r.dist[L - 1] + r.dist[0]) << "layer " << L;
    }
    EXPECT_EQ(r.u[L], r.u[0]) << "layer " << L;
    EXPECT_EQ(r.v[L], r.v[0]) << "layer " << L;
  }
  EXPECT_NEAR(r.dist[0], 0.01 / 0.3, 1e-4);
}

TEST(IntersectMultiple, NearZeroComponentsTakeTheSharedOriginFillIn) {
  // one split on y at 0, nothing below it, the triangle (y from 0 to 1 in
  // the plane z = 0) above; the ray starts just below the split with a
  // near-zero y component and would meet the triangle at t = 1.  The
  // fill-in 838860800 puts the split far beyond the segment, so the ray is
  // walked below it only, as the shared-origin nearest-hit query walks it.
  const ozmr_test::NearZeroSplitScene s = ozmr_test::makeNearZeroSplitScene();
  LayerRays r(1, 1, 2, {0, -5e-8f, 1});
  r.set(0, {0, 1e-7f, -1});
  r.trace(s.scene, s.block.nodes());
  EXPECT_EQ(r.tri[0], -1);
  EXPECT_EQ(r.tri[1], -1);
  EXPECT_EQ(r.dist[0], FLT_MAX);
  EXPECT_EQ(r.u[0], kUntouched);
}

TEST(IntersectMultiple, SizesBelowOneWriteNothing) {
  // two negative sizes make a positive product: nothing is written either
  struct Case {
    int32_t w, h, l;
  };
  const Case cases[] = {{1, 1, 0},  {1, 1, -1}, {0, 3, 2},   {3, 0, 2},        {-1, -1, 1},
                        {-2, 1, -2}, {1, -3, -3}, {-4, -4, -4}, {INT32_MIN, -1, 1}, {2, 2, INT32_MIN}};
  const PreparedScene s = makeFanScene();
  SceneTree tree(TreeKind::Simple, s);
  for (const Case& c : cases) {
    // arrays big enough for the positive product of the magnitudes' small cases
    LayerRays r(2, 2, 4, {0.1f, 0.1f, 1});
    for (size_t i = 0; i < r.rays(); ++i) r.set(i, {0, 0, -1});
    const IntersectContext ctx{&s.box, s.accel.data(), tree.nodes()};
    const float o[3] = {0.1f, 0.1f, 1};
    const float* dir[3] = {r.d[0], r.d[1], r.d[2]};
    float* bary[2] = {r.u, r.v};
    const RayLayerSize size{c.w, c.h, c.l};
    EXPECT_EQ(ozmr_impl::ozmrIntersectMultipleSO_32f(o, dir, r.dist, bary, r.tri, &size, &ctx), StatusOk);
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " x " + std::to_string(c.l);
    EXPECT_TRUE(r.guardsIntact()) << what;
    for (size_t e = 0; e < 16; ++e) {
      EXPECT_EQ(r.tri[e], kUntouchedTri) << what << " element " << e;
      EXPECT_EQ(r.u[e], kUntouched) << what << " element " << e;
    }
  }
  // no array is touched at all
  const RayLayerSize none{-3, -3, 1};
  const float o[3] = {0, 0, 0};
  EXPECT_EQ(ozmr_impl::ozmrIntersectMultipleSO_32f(o, nullptr, nullptr, nullptr, nullptr, &none, nullptr),
            StatusOk);
}

TEST(IntersectMultiple, MissingTheBoxWritesOnlyTheTriangles) {
  const PreparedScene s = makeFanScene();
  SceneTree tree(TreeKind::MedianInline, s);
  LayerRays r(3, 1, 3, {0, 0, 5});
  r.set(0, {0, 0, 1});       // away from the scene
  r.set(1, {10, 0, 0.01f});  // beside it
  r.set(2, {0, 0, -1});      // through it
  r.trace(s, tree.nodes());
  for (size_t i = 0; i < 2; ++i) {
    for (int32_t L = 0; L < 3; ++L) {
      EXPECT_EQ(r.tri[r.at(L, i)], -1) << "ray " << i << " layer " << L;
      EXPECT_EQ(r.u[r.at(L, i)], kUntouched) << "ray " << i << " layer " << L;
      EXPECT_EQ(r.v[r.at(L, i)], kUntouched) << "ray " << i << " layer " << L;
      if (L > 0) {
        EXPECT_EQ(r.dist[r.at(L, i)], kUntouched) << "ray " << i << " layer " << L;
      }
    }
    EXPECT_EQ(r.dist[i], FLT_MAX) << "ray " << i;
  }
  EXPECT_GE(r.tri[r.at(0, 2)], 0);
  EXPECT_EQ(r.tri[r.at(1, 2)], 6);
  EXPECT_EQ(r.tri[r.at(2, 2)], -1);
  EXPECT_TRUE(r.guardsIntact());
}

TEST(IntersectMultiple, DoublingDirectionsHalvesEveryLayersDistance) {
  const Stack st = makeStack(5, 0.25f, 5);
  const PreparedScene& s = st.scene;
  SceneTree tree(TreeKind::MedianListed, s);
  LayerRays a(2, 2, 6, {0.1f, 0.2f, 0.5f}), b(2, 2, 6, {0.1f, 0.2f, 0.5f});
  for (size_t i = 0; i < a.rays(); ++i) {
    const Vec3 d{0.05f * float(i), -0.04f, -0.5f - 0.125f * float(i)};
    a.set(i, d);
    b.set(i, {2 * d.x, 2 * d.y, 2 * d.z});
  }
  a.trace(s, tree.nodes());
  b.trace(s, tree.nodes());
  for (size_t i = 0; i < a.rays(); ++i) {
    for (int32_t L = 0; L < 5; ++L) {
      const size_t e = a.at(L, i);
      ASSERT_EQ(a.tri[e], b.tri[e]) << "ray " << i << " layer " << L;
      ASSERT_GE(a.tri[e], 0);
      EXPECT_NEAR(b.dist[e], 0.5f * a.dist[e], 1e-6f * a.dist[e]) << "ray " << i << " layer " << L;
      EXPECT_NEAR(b.u[e], a.u[e], 1e-6f) << "ray " << i << " layer " << L;
    }
    EXPECT_EQ(a.tri[a.at(5, i)], -1);
  }
}

}  // namespace
