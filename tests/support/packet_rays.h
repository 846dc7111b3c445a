// Ray grids for the packet tests: every per-ray plane of the four queries
// in its own guarded buffer at a chosen offset from a 16-byte boundary, so
// the same rays can be traced once aligned (the packet path) and once in a
// misaligned copy (the single-ray path), and compared.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/anyhit_trees.h"
#include "support/guarded_buffer.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace ozmr_test {

inline constexpr float kPacketUntouched = 7.25f;
inline constexpr int32_t kPacketUntouchedTri = 12345;

class PacketGrid {
 public:
  // layers: how many layers the distance, barycentric and triangle planes
  // hold (1 for every query but the layered one)
  PacketGrid(int32_t width, int32_t height, size_t offset, int32_t layers = 1)
      : width_(width), height_(height), layers_(layers), offset_(offset) {
    for (float*& p : o) p = make<float>(count());
    for (float*& p : d) p = make<float>(count());
    dist = make<float>(count() * size_t(layers));
    u = make<float>(count() * size_t(layers));
    v = make<float>(count() * size_t(layers));
    tri = make<int32_t>(count() * size_t(layers));
    mask = make<int32_t>(count());
    for (size_t i = 0; i < count(); ++i)
      for (int a = 0; a < 3; ++a) o[a][i] = d[a][i] = 0.0f;
    for (size_t e = 0; e < count() * size_t(layers); ++e) {
      dist[e] = FLT_MAX;
      u[e] = v[e] = kPacketUntouched;
      tri[e] = kPacketUntouchedTri;
    }
    for (size_t i = 0; i < count(); ++i) mask[i] = 0;
  }

  // the same rays and outputs at another offset
  PacketGrid copyAt(size_t offset) const {
    PacketGrid g(width_, height_, offset, layers_);
    const size_t n = count();
    const size_t all = n * size_t(layers_);
    for (int a = 0; a < 3; ++a) {
      std::memcpy(g.o[a], o[a], 4 * n);
      std::memcpy(g.d[a], d[a], 4 * n);
    }
    std::memcpy(g.dist, dist, 4 * all);
    std::memcpy(g.u, u, 4 * all);
    std::memcpy(g.v, v, 4 * all);
    std::memcpy(g.tri, tri, 4 * all);
    std::memcpy(g.mask, mask, 4 * n);
    return g;
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t layers() const { return layers_; }
  size_t count() const { return size_t(width_) * size_t(height_); }

  void set(size_t i, Vec3 origin, Vec3 dir, float limit = FLT_MAX) {
    o[0][i] = origin.x;
    o[1][i] = origin.y;
    o[2][i] = origin.z;
    d[0][i] = dir.x;
    d[1][i] = dir.y;
    d[2][i] = dir.z;
    dist[i] = limit;
  }
  RefRay ref(size_t i) const { return {{o[0][i], o[1][i], o[2][i]}, {d[0][i], d[1][i], d[2][i]}}; }

  bool guardsIntact() const {
    for (const auto& b : buffers_)
      if (!b->guardsIntact()) return false;
    return true;
  }

  // ---- the queries, through their exports ----
  Status eye(const IntersectContext& ctx) {
    const float origin[3] = {o[0][0], o[1][0], o[2][0]};
    const float* dir[3] = {d[0], d[1], d[2]};
    float* bary[2] = {u, v};
    return ozmr_impl::ozmrIntersectEyeSO_32f(origin, dir, dist, bary, tri, &ctx, RayGridSize{width_, height_});
  }
  // the shared origin is the first ray's origin
  Status anyHit(const IntersectContext& ctx) {
    const float origin[3] = {o[0][0], o[1][0], o[2][0]};
    const float* dir[3] = {d[0], d[1], d[2]};
    return ozmr_impl::ozmrIntersectAnySO_32f(origin, dir, tri, mask, RayGridSize{width_, height_}, &ctx);
  }
  Status layered(const IntersectContext& ctx) {
    const float origin[3] = {o[0][0], o[1][0], o[2][0]};
    const float* dir[3] = {d[0], d[1], d[2]};
    float* bary[2] = {u, v};
    const RayLayerSize size{width_, height_, layers_};
    return ozmr_impl::ozmrIntersectMultipleSO_32f(origin, dir, dist, bary, tri, &size, &ctx);
  }
  Status perRayOrigin(const IntersectContext& ctx) {
    const float* origin[3] = {o[0], o[1], o[2]};
    const float* dir[3] = {d[0], d[1], d[2]};
    float* bary[2] = {u, v};
    return ozmr_impl::ozmrIntersectMO_32f(origin, dir, dist, bary, tri, &ctx, RayGridSize{width_, height_});
  }

  float* o[3];
  float* d[3];
  float* dist;
  float* u;
  float* v;
  int32_t* tri;
  int32_t* mask;

 private:
  template <typename T>
  T* make(size_t n) {
    buffers_.push_back(std::make_unique<GuardedBuffer>(sizeof(T) * n, offset_));
    return buffers_.back()->as<T>();
  }

  int32_t width_, height_, layers_;
  size_t offset_;
  std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
};

// |a - b| within rel relative to the larger magnitude (at least `floor`).
inline ::testing::AssertionResult closeRelative(double a, double b, double rel, double floor = 1e-3) {
  const double scale = std::max({std::fabs(a), std::fabs(b), floor});
  if (std::fabs(a - b) <= rel * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " and " << b << " differ by " << std::fabs(a - b) / scale
                                       << " relative";
}

// What the reference says of one shadow segment o + t d, 0 < t < 1:
// blocked by a triangle it passes through, or doubtful when a triangle lies
// within the rounding margin of an end or an edge, or nearly edge-on.
struct RefSegment {
  bool blocked = false;
  bool doubtful = false;
};

inline RefSegment refSegment(const Mesh& m, const RefRay& r, double tol = 1e-4) {
  RefSegment s;
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const RefTriangleHit h = refIntersectTriangle(m, t, r);
    if (!h.valid) continue;
    const double w = h.minWeight();
    const bool onSegment = h.t > tol && h.t < 1.0 - tol;
    const bool nearSegment = h.t > -tol && h.t < 1.0 + tol;
    if (w >= 0.0 && h.t > 0.0 && h.t < 1.0) s.blocked = true;
    if (nearSegment && w > -tol && (w < tol || !onSegment || h.cosine < 1e-3)) s.doubtful = true;
  }
  return s;
}

// Whether triangle t really lies across the segment (within the margin).
inline bool refCrosses(const Mesh& m, int32_t t, const RefRay& r, double tol = 1e-4) {
  if (t < 0 || t >= m.triangleCount()) return false;
  const RefTriangleHit h = refIntersectTriangle(m, t, r);
  return h.valid && h.minWeight() > -tol && h.t > -tol && h.t < 1.0 + tol;
}

// A tree of the library's surface-area-heuristic build over a prepared
// scene, released with the holder.
class SahTree {
 public:
  SahTree(const PreparedScene& s, uint32_t maxDepth = 24, float quality = 0.5f) {
    const KdTreeBuildParams p{KdBuildAlgorithmSah, maxDepth, quality, 256, nullptr};
    int32_t size = 0;
    const Status st = ozmr_impl::ozmrKDTreeBuildAlloc(&nodes_, s.mesh.vertices.data(), s.mesh.indices.data(),
                                                      s.mesh.vertexCount(), s.mesh.triangleCount(), &size, &p);
    EXPECT_EQ(st, StatusOk);
  }
  ~SahTree() {
    if (nodes_) ozmr_impl::ozmrKDTreeFree(nodes_);
  }
  SahTree(const SahTree&) = delete;
  SahTree& operator=(const SahTree&) = delete;
  const KdTreeNode* nodes() const { return nodes_; }

 private:
  KdTreeNode* nodes_ = nullptr;
};

// Calls fn(nodes, name) for each tree a scene's rays are checked over: the
// one-leaf build, the hand-assembled median trees and the library's
// surface-area-heuristic tree.
template <typename Fn>
void forEachPacketTree(const PreparedScene& s, Fn&& fn) {
  for (TreeKind kind : kAllTrees) {
    const SceneTree tree(kind, s);
    fn(tree.nodes(), std::string(nameOf(kind)));
  }
  const SahTree sah(s);
  fn(sah.nodes(), std::string("surface-area-heuristic tree"));
}

// The planar grid of squares stretched over [-1, 1]^3.
inline Mesh planarGridInCube(int32_t cells, uint32_t seed) {
  Mesh m = makePlanarGrid(cells, seed);
  for (float& x : m.vertices) x = 2.0f * x - 1.0f;
  return m;
}

// The planar grid with a random soup of small triangles among its squares:
// trees over it split on every axis, many splits on triangles' planes.
inline Mesh planarGridWithSoup(int32_t cells, uint32_t seed, uint32_t soupSeed, int32_t soupCount) {
  Mesh m = planarGridInCube(cells, seed);
  const Mesh soup = makeRandomSoup(soupSeed, soupCount, 0.3f);
  for (int32_t t = 0; t < soup.triangleCount(); ++t) m.addTriangle(soup.corner(t, 0), soup.corner(t, 1), soup.corner(t, 2));
  return m;
}

// Direction components at and around zero: exactly 0 of either sign, tiny
// ones of either sign, and the largest that still counts as near zero.
inline constexpr float kNearZeroTilts[8] = {0.0f, 1e-8f, -1e-8f, 1e-7f, -1e-7f, -0.0f, 1.1920929e-7f, -1.1920929e-7f};

// A direction of length `length` along `axis` (sign +1 or -1), tilted on
// the two other axes by near-zero components number i and j.
inline Vec3 tiltedAlong(int axis, float sign, float length, size_t i, size_t j) {
  float d[3];
  d[axis] = sign * length;
  d[(axis + 1) % 3] = kNearZeroTilts[i % 8];
  d[(axis + 2) % 3] = kNearZeroTilts[j % 8];
  return {d[0], d[1], d[2]};
}

// A random point beside the cube on the side `sign` points away from.
inline Vec3 besideCube(int axis, float sign, float distance, std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-0.93f, 0.93f);
  float o[3] = {pos(rng), pos(rng), pos(rng)};
  o[axis] = -distance * sign;
  return {o[0], o[1], o[2]};
}

// Calls fn(grid, name) for `lines` lines per axis and direction: a 4 x 4
// grid of rays from one point beside the cube, rays along the axis of
// length length(i) with the 16 pairs of near-zero tilts of each line.
template <typename LengthFn, typename Fn>
void forEachTiltedLine(int32_t layers, int lines, float distance, std::mt19937& rng, LengthFn&& length, Fn&& fn) {
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {1.0f, -1.0f})
      for (int line = 0; line < lines; ++line) {
        PacketGrid rays(4, 4, 0, layers);
        const Vec3 o = besideCube(axis, sign, distance, rng);
        for (size_t i = 0; i < rays.count(); ++i)
          rays.set(i, o, tiltedAlong(axis, sign, length(i), i, i * 3 + size_t(line)));
        fn(rays, "axis " + std::to_string(axis) + (sign > 0 ? " +" : " -") + ", line " + std::to_string(line));
      }
}

}  // namespace ozmr_test
