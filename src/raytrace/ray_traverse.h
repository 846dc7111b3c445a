// The single-ray walk of a kd-tree block and the triangle test that every
// query builds on.  A query supplies what differs: the split tolerance, what
// it does with a leaf's triangles, and the best distance its stop rule
// compares with.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "kd_block.h"
#include "ozmr.h"

namespace ozmr {

// Entries of the traversal stack.  A block of ours never has more pending
// entries on any path (the depth cap); a block from elsewhere may, and a
// ray that would push onto a full stack ends its walk there.
inline constexpr int kRayStackDepth = 50;

// A direction component at most this large (in magnitude) counts as zero.
inline constexpr float kRayNearZero = 1.1920929e-7f;  // FLT_EPSILON
// The segment end is pushed out by this much after the box clip.
inline constexpr float kRayBoxExitPad = 0.0001f;
// Split comparisons of the nearest-hit and any-hit walks.
inline constexpr float kRaySplitTolerance = 0.00001f;

// What the walk needs of one ray: origin, per-axis reciprocal (or its
// fill-in) and the side bit that picks the near child on each axis.
struct ScalarRay {
  float origin[3];
  float rcp[3];
  int side[3];
};

// Walks the block from the root over the segment [tnear, tmax].
//   leaf(const uint32_t* tris, int32_t count) -> bool: tests a leaf's
//     triangles in list order; true ends the ray's walk at once.
//   best() -> float: the best distance so far, for the stop rule.
template <typename LeafFn, typename BestFn>
inline void ownKdTraverseRay(const KdTreeNode* nodes, const ScalarRay& ray, float tnear, float tmax,
                             float tolerance, LeafFn&& leaf, BestFn&& best) {
  struct Pending {
    const KdTreeNode* node;
    float tmax;
  };
  Pending stack[kRayStackDepth];
  int depth = 0;
  const KdTreeNode* node = nodes;
  for (;;) {
    while (ownKdClassify(*node) == KdNodeKind::Inner) {
      const int axis = ownKdInnerAxis(*node);
      const float split = ownKdInnerSplit(*node);
      const float tsplit = (split - ray.origin[axis]) * ray.rcp[axis];
      const KdTreeNode* pair = ownKdInnerChildren(node);
      const KdTreeNode* nearChild = pair + ray.side[axis];
      const KdTreeNode* farChild = pair + (1 - ray.side[axis]);
      if (tnear - tsplit > tolerance) {
        node = farChild;
      } else if (tsplit - tmax > tolerance) {
        node = nearChild;
      } else {
        if (depth == kRayStackDepth) return;  // a block deeper than any of ours
        stack[depth].node = farChild;
        stack[depth].tmax = tmax;
        ++depth;
        const float clipped = tsplit < tmax ? tsplit : tmax;
        tmax = tnear > clipped ? tnear : clipped;
        node = nearChild;
      }
    }

    uint32_t scratch[3];
    const uint32_t* list;
    const int32_t count = ownKdLeafTriangles(node, scratch, &list);
    if (count > 0 && leaf(list, count)) return;

    if (depth == 0) return;
    if (tmax >= best()) return;
    --depth;
    tnear = tmax;
    node = stack[depth].node;
    tmax = stack[depth].tmax;
  }
}

// Rows of the bands in which the scalar kernels visit a grid.
inline constexpr int64_t kRayBandRows = 16;

// Calls ray(i) once for every ray i of the grid.  A scalar kernel's
// outputs for a ray depend on that ray alone, so the order is free: bands
// of kRayBandRows rows from the top, each column by column.  Rays traced
// one after another are then neighbours in both directions of the grid and
// find in the cache the nodes and records their predecessors loaded, which
// matters most for rays that cross many leaves (shadow rays from a light
// outside the scene).
template <typename RayFn>
inline void ownForEachRayBanded(RayGridSize grid, RayFn&& ray) {
  const int64_t width = grid.width;
  const int64_t height = grid.height;
  for (int64_t y0 = 0; y0 < height; y0 += kRayBandRows) {
    const int64_t y1 = y0 + kRayBandRows < height ? y0 + kRayBandRows : height;
    for (int64_t x = 0; x < width; ++x)
      for (int64_t y = y0; y < y1; ++y) ray(y * width + x);
  }
}

// Records whose loads a leaf starts before its first test.
inline constexpr int32_t kLeafPrefetchRecords = 16;

// Starts the loads of (the first records of) a leaf's acceleration records
// before the first test: a leaf's records lie far apart in the array, and a
// ray that crosses many leaves no neighbouring ray has crossed, as shadow
// rays through the open boundary cells do, would otherwise wait for each
// record in turn.
inline void ownPrefetchLeafRecords(const TriangleAccel* accel, const uint32_t* list, int32_t count) {
  const int32_t n = count < kLeafPrefetchRecords ? count : kLeafPrefetchRecords;
  for (int32_t j = 0; j < n; ++j) {
    const char* rec = reinterpret_cast<const char*>(accel + list[j]);
    __builtin_prefetch(rec);
    __builtin_prefetch(rec + sizeof(TriangleAccel) - 1);  // a record may straddle two lines
  }
}

// The parts of a triangle test that a query records or compares.
struct TriangleCandidate {
  float den;
  float t;
  float a;  // a / den weights the first vertex
  float b;  // b / den weights the second
};

// Tests one acceleration record against ray o + t d.  With kDenTest a
// candidate whose |den| is below minDen (the ray nearly in the triangle's
// plane) is dropped before anything else is formed.  Records of axes 0 are
// the caller's to skip.  Returns false when the ray's line misses.
template <bool kDenTest>
inline bool ownTriangleTest(const TriangleAccel& r, const float o[3], const float d[3], float minDen,
                            TriangleCandidate* c) {
  const uint32_t k = (r.axes >> 4) & 3u;
  const uint32_t u = (r.axes >> 2) & 3u;
  const uint32_t v = r.axes & 3u;
  assert(k <= 2 && u <= 2 && v <= 2);

  const float du_n = r.nu * d[u];
  const float dv_n = r.nv * d[v];
  const float dsum = du_n + dv_n;
  const float den = dsum + d[k];
  if (kDenTest && std::fabs(den) < minDen) return false;

  const float du = r.cu - o[u];
  const float dv = r.cv - o[v];
  const float nuDu = r.nu * du;
  const float num0 = r.ck + nuDu;
  const float nvDv = r.nv * dv;
  const float num1 = num0 + nvDv;
  const float num = num1 - o[k];

  const float hu0 = d[u] * num;
  const float hu1 = du * den;
  const float hu = hu0 - hu1;
  const float hv0 = d[v] * num;
  const float hv1 = dv * den;
  const float hv = hv0 - hv1;

  const float a0 = r.e2v * hu;
  const float a1 = r.e2u * hv;
  const float a = a0 - a1;
  const float b0 = r.e1u * hv;
  const float b1 = r.e1v * hu;
  const float b = b0 - b1;
  const float g0 = den - a;
  const float g = g0 - b;

  // compared with zero as written, so a product that is not a number
  // fails; all three at once, as most triangles a ray meets are misses
  // that a chain of branches would mispredict
  const bool ga = g * a >= 0.0f;
  const bool ab = a * b >= 0.0f;
  const bool gb = g * b >= 0.0f;
  if (!(ga & ab & gb)) return false;

  c->den = den;
  c->t = num / den;
  c->a = a;
  c->b = b;
  return true;
}

}  // namespace ozmr
