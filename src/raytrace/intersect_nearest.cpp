// Nearest-hit queries: for every ray of a grid the closest triangle within
// the ray's distance limit, with its distance and barycentric weights.
#include "intersect_nearest.h"

#include <cmath>
#include <cstdint>

#include "entries.h"
#include "packet.h"
#include "ray_traverse.h"

namespace {

using ozmr::ScalarRay;
using ozmr::TriangleCandidate;

inline float minOf(float a, float b) { return a < b ? a : b; }
inline float maxOf(float a, float b) { return a > b ? a : b; }

// Rays from one shared origin: the box is clipped by divisions, with the
// box-minus-origin differences formed once per call, and an axis the ray
// runs (nearly) parallel to does not clip at all.
struct EyeQuery {
  static constexpr float kFillIn = 838860800.0f;  // 100 * 2^23
  static constexpr bool kDenTest = false;
  static constexpr float kMinDen = 0.0f;  // no test

  const float* origin;
  float loDiff[3], hiDiff[3];

  EyeQuery(const float* o, const BoundingBox* box) : origin(o) {
    const float lo[3] = {box->minX, box->minY, box->minZ};
    const float hi[3] = {box->maxX, box->maxY, box->maxZ};
    for (int a = 0; a < 3; ++a) {
      loDiff[a] = lo[a] - o[a];
      hiDiff[a] = hi[a] - o[a];
    }
  }

  float originOf(int64_t, int axis) const { return origin[axis]; }

  // false: the ray misses the box
  bool clipAxis(int axis, float d, float, ScalarRay& ray, float& tnear, float& tmax) const {
    if (ozmr::kRayNearZero >= std::fabs(d)) {
      ray.rcp[axis] = kFillIn;
      ray.side[axis] = 0;
      return true;
    }
    ray.rcp[axis] = 1.0f / d;
    const float tHi = hiDiff[axis] / d;
    const float tLo = loDiff[axis] / d;
    ray.side[axis] = d < 0.0f ? 1 : 0;
    tnear = maxOf(minOf(tHi, tLo), tnear);
    tmax = minOf(maxOf(tLo, tHi), tmax);
    return !(tnear > tmax);
  }

  static bool skips(uint32_t, int32_t) { return false; }
  static bool accepts(float t, float best) { return t < best && t > 0.0f; }
};

// Rays with an origin each, typically leaving earlier hit points: the clip
// multiplies by the reciprocal, a parallel axis needs the origin strictly
// inside its slab, and the ray's own best triangle, nearly grazing
// triangles and hits at the very limit are refused, which keeps a ray
// leaving a surface from finding that surface again.
struct MOQuery {
  static constexpr float kFillIn = 83886.08f;  // 2^23 / 100
  static constexpr bool kDenTest = true;
  static constexpr float kMinDen = 1.1920929e-6f;  // 10 * FLT_EPSILON
  static constexpr float kLimitMargin = 0.00001f;

  const float* const* origin;
  float lo[3], hi[3];

  MOQuery(const float* const* o, const BoundingBox* box) : origin(o) {
    lo[0] = box->minX;
    lo[1] = box->minY;
    lo[2] = box->minZ;
    hi[0] = box->maxX;
    hi[1] = box->maxY;
    hi[2] = box->maxZ;
  }

  float originOf(int64_t i, int axis) const { return origin[axis][i]; }

  bool clipAxis(int axis, float d, float o, ScalarRay& ray, float& tnear, float& tmax) const {
    if (ozmr::kRayNearZero >= std::fabs(d)) {
      ray.rcp[axis] = kFillIn;
      ray.side[axis] = 0;
      return lo[axis] < o && o < hi[axis];
    }
    const float r = 1.0f / d;
    ray.rcp[axis] = r;
    const float tHi = (hi[axis] - o) * r;
    const float tLo = (lo[axis] - o) * r;
    ray.side[axis] = d < 0.0f ? 1 : 0;
    tnear = maxOf(minOf(tHi, tLo), tnear);
    tmax = minOf(maxOf(tLo, tHi), tmax);
    return !(tnear > tmax);
  }

  static bool skips(uint32_t n, int32_t current) { return static_cast<int32_t>(n) == current; }
  static bool accepts(float t, float best) { return t < best - kLimitMargin && t > 0.0f; }
};

// The scalar kernel shared by both queries, rays row by row.
template <typename Query>
void nearestKernel(const Query& q, const float* const dir[3], const TriangleAccel* accel,
                   const KdTreeNode* nodes, float* dist, float* const bary[2], int32_t* tri,
                   RayGridSize grid) {
  if (grid.width < 1 || grid.height < 1) return;
  float* const baryU = bary[0];
  float* const baryV = bary[1];
  ozmr::ownForEachRayBanded(grid, [&](int64_t i) {
    tri[i] = -1;
    float tnear = 0.0f;
    float tmax = dist[i];

    ScalarRay ray;
    float d[3];
    bool inBox = true;
    for (int a = 0; a < 3 && inBox; ++a) {
      d[a] = dir[a][i];
      ray.origin[a] = q.originOf(i, a);
      inBox = q.clipAxis(a, d[a], ray.origin[a], ray, tnear, tmax);
    }
    if (!inBox) return;
    tmax = tmax + ozmr::kRayBoxExitPad;

    float& best = dist[i];
    int32_t& hit = tri[i];
    auto leaf = [&](const uint32_t* list, int32_t count) {
      ozmr::ownPrefetchLeafRecords(accel, list, count);
      for (int32_t j = 0; j < count; ++j) {
        const uint32_t n = list[j];
        const TriangleAccel& rec = accel[n];
        if (rec.axes == 0 || Query::skips(n, hit)) continue;
        TriangleCandidate c;
        if (!ozmr::ownTriangleTest<Query::kDenTest>(rec, ray.origin, d, Query::kMinDen, &c)) continue;
        if (!Query::accepts(c.t, best)) continue;
        best = c.t;
        baryV[i] = c.b / c.den;
        baryU[i] = c.a / c.den;
        hit = static_cast<int32_t>(n);
      }
      return false;
    };
    ozmr::ownKdTraverseRay(nodes, ray, tnear, tmax, ozmr::kRaySplitTolerance, leaf,
                           [&] { return best; });
  });
}

}  // namespace

namespace ozmr {

void ownIntersectEye_32f(const float origin[3], const float* const direction[3], const BoundingBox* box,
                         const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                         float* const barycentric[2], int32_t* triangle, RayGridSize grid) {
  nearestKernel(EyeQuery(origin, box), direction, accel, nodes, distance, barycentric, triangle, grid);
}

void ownIntersectMO_32f(const float* const origin[3], const float* const direction[3], const BoundingBox* box,
                        const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                        float* const barycentric[2], int32_t* triangle, RayGridSize grid) {
  nearestKernel(MOQuery(origin, box), direction, accel, nodes, distance, barycentric, triangle, grid);
}

}  // namespace ozmr

namespace {

inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Packets need whole 4 x 4 blocks and aligned rows of four.
inline bool packetGrid(RayGridSize grid) { return grid.width % 4 == 0 && grid.height % 4 == 0; }

inline bool packetArrays(const float* const direction[3], const float* distance, float* const barycentric[2],
                         const int32_t* triangle) {
  return aligned16(direction[0]) && aligned16(direction[1]) && aligned16(direction[2]) && aligned16(distance) &&
         aligned16(barycentric[0]) && aligned16(barycentric[1]) && aligned16(triangle);
}

}  // namespace

namespace ozmr_impl {

// Aligned grids of whole blocks go in packets; every other grid ray by ray.
Status ozmrIntersectEyeSO_32f(const float origin[3], const float* const direction[3], float* distance,
                              float* const barycentric[2], int32_t* triangle, const IntersectContext* context,
                              RayGridSize grid) {
  if (grid.width < 1 || grid.height < 1) return StatusOk;
  if (packetGrid(grid) && packetArrays(direction, distance, barycentric, triangle)) {
    ozmr::ownIntersectEyeBlock_32f(origin, direction, distance, barycentric, triangle, context->box,
                                   context->accel, context->nodes, grid);
    return StatusOk;
  }
  ozmr::ownIntersectEye_32f(origin, direction, context->box, context->accel, context->nodes, distance,
                            barycentric, triangle, grid);
  return StatusOk;
}

Status ozmrIntersectMO_32f(const float* const origin[3], const float* const direction[3], float* distance,
                           float* const barycentric[2], int32_t* triangle, const IntersectContext* context,
                           RayGridSize grid) {
  if (grid.width < 1 || grid.height < 1) return StatusOk;
  if (packetGrid(grid) && aligned16(origin[0]) && aligned16(origin[1]) && aligned16(origin[2]) &&
      packetArrays(direction, distance, barycentric, triangle)) {
    ozmr::ownIntersectMOBlock_32f(origin, direction, distance, barycentric, triangle, context->box,
                                  context->accel, context->nodes, grid);
    return StatusOk;
  }
  ozmr::ownIntersectMO_32f(origin, direction, context->box, context->accel, context->nodes, distance,
                           barycentric, triangle, grid);
  return StatusOk;
}

}  // namespace ozmr_impl
