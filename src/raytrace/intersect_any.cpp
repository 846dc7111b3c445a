// Any-hit query: does anything block the segment from a shared origin (the
// light) to origin + direction (the surface point)?  A ray stops at the
// first blocking triangle it meets; which one that is does not matter to a
// shadow, only that there is one.
#include "intersect_any.h"

#include <cmath>
#include <cstdint>

#include "entries.h"
#include "packet.h"
#include "ray_traverse.h"

namespace {

// An axis the ray runs (nearly) parallel to gets this reciprocal, so its
// splits lie far outside the segment.
constexpr float kAnyFillIn = 83886.08f;  // 2^23 / 100
// The segment ends just past the surface point, so the split walk reaches
// the leaves that hold it.
constexpr float kAnySegmentEnd = 1.0001f;
// Blockers must lie strictly between the light and the surface point: the
// surface that cast the shadow ray (t = 1) and a triangle through the light
// (t = 0) do not shade it.
constexpr float kAnyBlockEnd = 1.0f;

}  // namespace

namespace ozmr {

void ownIntersectAny_32f(const float origin[3], const float* const direction[3], const TriangleAccel* accel,
                         const KdTreeNode* nodes, int32_t* triangle, int32_t* mask, RayGridSize grid) {
  if (grid.width < 1 || grid.height < 1) return;
  ownForEachRayBanded(grid, [&](int64_t i) {
    triangle[i] = -1;
    if (mask[i] < 0) return;

    ScalarRay ray;
    float d[3];
    for (int a = 0; a < 3; ++a) {
      d[a] = direction[a][i];
      ray.origin[a] = origin[a];
      if (kRayNearZero >= std::fabs(d[a])) {
        ray.rcp[a] = kAnyFillIn;
        ray.side[a] = 0;
      } else {
        ray.rcp[a] = 1.0f / d[a];
        ray.side[a] = d[a] < 0.0f ? 1 : 0;
      }
    }

    auto leaf = [&](const uint32_t* list, int32_t count) {
      ozmr::ownPrefetchLeafRecords(accel, list, count);
      for (int32_t j = 0; j < count; ++j) {
        const uint32_t n = list[j];
        const TriangleAccel& rec = accel[n];
        if (rec.axes == 0) continue;
        TriangleCandidate c;
        if (!ownTriangleTest<false>(rec, ray.origin, d, 0.0f, &c)) continue;
        if (!(c.t < kAnyBlockEnd && c.t > 0.0f)) continue;
        mask[i] = -1;
        triangle[i] = static_cast<int32_t>(n);
        return true;  // one blocker settles the ray
      }
      return false;
    };
    ownKdTraverseRay(nodes, ray, 0.0f, kAnySegmentEnd, kRaySplitTolerance, leaf, [] { return kAnyBlockEnd; });
  });
}

}  // namespace ozmr

namespace ozmr_impl {

// Aligned grids of whole 4 x 4 blocks go in packets, every other grid ray
// by ray.  The scene box is not needed: the segment itself bounds the walk.
Status ozmrIntersectAnySO_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                              int32_t* mask, RayGridSize grid, const IntersectContext* context) {
  if (grid.width < 1 || grid.height < 1) return StatusOk;
  auto aligned = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; };
  if (grid.width % 4 == 0 && grid.height % 4 == 0 && aligned(triangle) && aligned(mask) && aligned(direction[0]) &&
      aligned(direction[1]) && aligned(direction[2])) {
    ozmr::ownIntersectAnyBlock_32f(origin, direction, triangle, mask, grid, context->accel, context->nodes);
    return StatusOk;
  }
  ozmr::ownIntersectAny_32f(origin, direction, context->accel, context->nodes, triangle, mask, grid);
  return StatusOk;
}

}  // namespace ozmr_impl
