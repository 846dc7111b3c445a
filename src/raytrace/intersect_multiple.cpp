// Layered query: the first hits along each ray, front to back.  After each
// hit the ray restarts at the hit point and is traced again from the root,
// with the surfaces it has just left kept out, so that a caller can look
// through the surfaces in front.
#include "intersect_multiple.h"

#include <cfloat>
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

// An axis the ray runs (nearly) parallel to gets this reciprocal and does
// not clip the first segment.
constexpr float kLayerFillIn = 838860800.0f;  // 100 * 2^23
// A restarted ray begins on a surface: its splits are compared with a wider
// margin than a fresh ray's, so a hit point lying on a split still reaches
// the leaves on both sides.
constexpr float kLayerSplitTolerance = 0.00019f;
// The triangles of the last layers that a restarted ray may not find again.
constexpr int kLayerSkipSlots = 8;

// The box seen from the shared origin, formed once per call: the clip of
// the first segment divides these differences by the direction.
struct LayerBox {
  float lo[3], hi[3];
  float loDiff[3], hiDiff[3];

  LayerBox(const float o[3], const BoundingBox* box)
      : lo{box->minX, box->minY, box->minZ}, hi{box->maxX, box->maxY, box->maxZ} {
    for (int a = 0; a < 3; ++a) {
      loDiff[a] = lo[a] - o[a];
      hiDiff[a] = hi[a] - o[a];
    }
  }

  // Reciprocals and side bits of the ray, and the first segment clipped to
  // the box; false when the ray misses the box.
  bool clipFirst(const float d[3], ScalarRay& ray, float& tnear, float& tmax) const {
    for (int a = 0; a < 3; ++a) {
      if (ozmr::kRayNearZero >= std::fabs(d[a])) {
        ray.rcp[a] = kLayerFillIn;
        ray.side[a] = 0;
        continue;
      }
      ray.rcp[a] = 1.0f / d[a];
      const float tHi = hiDiff[a] / d[a];
      const float tLo = loDiff[a] / d[a];
      ray.side[a] = d[a] < 0.0f ? 1 : 0;
      tnear = maxOf(minOf(tHi, tLo), tnear);
      tmax = minOf(maxOf(tLo, tHi), tmax);
      if (tnear > tmax) return false;
    }
    return true;
  }

  // Where a ray restarted at its current origin leaves the box, by the
  // reciprocals of the first clip.
  float exitOf(const ScalarRay& ray) const {
    float t = FLT_MAX;
    for (int a = 0; a < 3; ++a) {
      const float toLo = lo[a] - ray.origin[a];
      const float tLo = toLo * ray.rcp[a];
      const float toHi = hi[a] - ray.origin[a];
      const float tHi = toHi * ray.rcp[a];
      t = minOf(t, maxOf(tLo, tHi));
    }
    return t;
  }
};

}  // namespace

namespace ozmr {

void ownIntersectMultiple_32f(const float origin[3], const float* const direction[3], const BoundingBox* box,
                              const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                              float* const barycentric[2], int32_t* triangle, RayLayerSize size) {
  // Each size on its own: two negative sizes must not pass as a positive
  // product, and the product of three int32 needs 64 bits.
  if (size.layers < 1 || size.width < 1 || size.height < 1) return;
  const int64_t rays = static_cast<int64_t>(size.width) * size.height;
  const int64_t total = rays * size.layers;
  for (int64_t e = 0; e < total; ++e) triangle[e] = -1;

  const LayerBox scene(origin, box);
  float* const baryU = barycentric[0];
  float* const baryV = barycentric[1];
  for (int64_t i = 0; i < rays; ++i) {
    int32_t skip[kLayerSkipSlots];
    for (int32_t& s : skip) s = -1;
    int32_t previous = -1;

    ScalarRay ray;
    float d[3];
    for (int a = 0; a < 3; ++a) {
      d[a] = direction[a][i];
      ray.origin[a] = origin[a];
    }
    float tnear = 0.0f;
    float tmax = distance[i];
    if (!scene.clipFirst(d, ray, tnear, tmax)) continue;
    tmax = tmax + kRayBoxExitPad;

    for (int32_t layer = 0;; ++layer) {
      const int64_t e = static_cast<int64_t>(layer) * rays + i;
      float& best = distance[e];
      int32_t& hit = triangle[e];
      const int compared = layer & (kLayerSkipSlots - 1);

      auto leaf = [&](const uint32_t* list, int32_t count) {
        ozmr::ownPrefetchLeafRecords(accel, list, count);
        for (int32_t j = 0; j < count; ++j) {
          const uint32_t n = list[j];
          const TriangleAccel& rec = accel[n];
          if (rec.axes == 0 || static_cast<int32_t>(n) == previous) continue;
          TriangleCandidate c;
          if (!ownTriangleTest<false>(rec, ray.origin, d, 0.0f, &c)) continue;
          if (!(c.t < best && c.t > 0.0f)) continue;
          bool seen = false;
          for (int s = 0; s < compared; ++s) seen = seen || skip[s] == static_cast<int32_t>(n);
          if (seen) continue;
          best = c.t;
          baryV[e] = c.b / c.den;
          baryU[e] = c.a / c.den;
          hit = static_cast<int32_t>(n);
        }
        return false;
      };
      ownKdTraverseRay(nodes, ray, tnear, tmax, kLayerSplitTolerance, leaf, [&] { return best; });
      if (hit < 0) break;

      // restart at the hit point; distances count from the shared origin
      const float t = best;
      for (int a = 0; a < 3; ++a) {
        const float step = t * d[a];
        ray.origin[a] = ray.origin[a] + step;
      }
      if (layer >= 1) best = t + distance[e - rays];
      skip[compared] = hit;
      previous = hit;
      if (layer + 1 == size.layers) break;

      // the next layer has no limit but the box
      triangle[e + rays] = -1;
      distance[e + rays] = FLT_MAX;
      tnear = 0.0f;
      tmax = scene.exitOf(ray) + kRayBoxExitPad;
    }
  }
}

}  // namespace ozmr

namespace ozmr_impl {

// Aligned grids of whole 4 x 4 blocks go in packets, every other grid ray
// by ray.
Status ozmrIntersectMultipleSO_32f(const float origin[3], const float* const direction[3], float* distance,
                                   float* const barycentric[2], int32_t* triangle, const RayLayerSize* size,
                                   const IntersectContext* context) {
  const RayLayerSize copy = *size;
  if (copy.layers < 1 || copy.width < 1 || copy.height < 1) return StatusOk;
  auto aligned = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; };
  if (copy.width % 4 == 0 && copy.height % 4 == 0 && aligned(direction[0]) && aligned(direction[1]) &&
      aligned(direction[2]) && aligned(distance) && aligned(barycentric[0]) && aligned(barycentric[1]) &&
      aligned(triangle)) {
    ozmr::ownIntersectMultipleBlock_32f(origin, direction, distance, barycentric, triangle, copy, context->box,
                                        context->accel, context->nodes);
    return StatusOk;
  }
  ozmr::ownIntersectMultiple_32f(origin, direction, context->box, context->accel, context->nodes, distance,
                                 barycentric, triangle, copy);
  return StatusOk;
}

}  // namespace ozmr_impl
