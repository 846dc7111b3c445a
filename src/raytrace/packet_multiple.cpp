// The packet path of the layered query: a packet finds the nearest hit of
// each lane, moves every lane that hit to its hit point and walks again,
// layer after layer, until all its lanes have run out of hits or the last
// layer is done.
#include <smmintrin.h>

#include <cfloat>
#include <cstdint>

#include "packet.h"
#include "packet_walk.h"

namespace {

using ozmr::PacketBest;
using ozmr::PacketCandidate;
using ozmr::PacketHalf;
using ozmr::PacketTriangle;

// A near-zero component is taken as this value to form its reciprocal
// (about 83886.08, positive as the lane's octant bit); the component
// itself still serves the triangle test and the origin update.
constexpr float kLayerNearZeroDirection = 1.1920929e-5f;  // 100 * FLT_EPSILON
// Triangles a lane recorded in its last layers, refused when met again.
constexpr int kLayerRing = 4;
// Distinct triangles a packet remembers having tested in one layer.
constexpr int kTestedRing = 4;

__m128i loadInts(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Where four lanes at their current origins leave the box.
__m128 boxExit(const BoundingBox* box, const PacketHalf& h) {
  const float lo[3] = {box->minX, box->minY, box->minZ};
  const float hi[3] = {box->maxX, box->maxY, box->maxZ};
  __m128 t = _mm_set1_ps(FLT_MAX);
  for (int a = 0; a < 3; ++a) {
    const __m128 toLo = _mm_sub_ps(_mm_set1_ps(lo[a]), h.o[a]);
    const __m128 tLo = _mm_mul_ps(toLo, h.r[a]);
    const __m128 toHi = _mm_sub_ps(_mm_set1_ps(hi[a]), h.o[a]);
    const __m128 tHi = _mm_mul_ps(toHi, h.r[a]);
    t = ozmr::ownMinKeep(_mm_max_ps(tLo, tHi), t);
  }
  return t;
}

template <int H>
void layeredPacket(const float origin[3], const float* const dir[3], float* dist, float* const bary[2],
                   int32_t* tri, int64_t rowStep, int64_t layerStep, int32_t layers, const BoundingBox* box,
                   const TriangleAccel* accel, const KdTreeNode* nodes, int octant, const int (&selection)[H]) {
  PacketHalf half[H];
  PacketBest lanes[H];
  __m128 inLayer[H];          // lanes still collecting hits
  __m128 travelled[H];        // distance from the shared origin to the last hit
  __m128i ring[H][kLayerRing];
  const __m128 fillIn = _mm_set1_ps(kLayerNearZeroDirection);
  int anyActive = 0;
  for (int h = 0; h < H; ++h) {
    const int64_t at = h * rowStep;
    const __m128 selected = ozmr::ownLaneMask(selection[h]);
    for (int a = 0; a < 3; ++a) {
      half[h].o[a] = _mm_set1_ps(origin[a]);
      half[h].d[a] = _mm_load_ps(dir[a] + at);
      const __m128 forRcp = ozmr::ownPick(ozmr::ownNearZero(half[h].d[a]), fillIn, half[h].d[a]);
      half[h].r[a] = ozmr::ownRefinedRcp(forRcp);
    }
    const __m128 limit = _mm_and_ps(selected, _mm_load_ps(dist + at));
    ozmr::ownPacketBoxClip(box, half[h], limit);
    half[h].tmax = _mm_add_ps(half[h].tmax, _mm_set1_ps(ozmr::kRayBoxExitPad));
    half[h].active = _mm_and_ps(selected, ozmr::ownLt(half[h].tnear, half[h].tmax));
    inLayer[h] = selected;
    lanes[h].best = limit;
    travelled[h] = _mm_setzero_ps();
    for (__m128i& slot : ring[h]) slot = _mm_set1_epi32(-1);
    anyActive |= ozmr::ownLanes(half[h].active);
  }
  if (anyActive == 0) return;

  for (int32_t layer = 0;; ++layer) {
    const int64_t layerAt = layer * layerStep;
    for (int h = 0; h < H; ++h) {
      const int64_t at = layerAt + h * rowStep;
      lanes[h].u = _mm_load_ps(bary[0] + at);
      lanes[h].v = _mm_load_ps(bary[1] + at);
      lanes[h].hit = _mm_set1_epi32(-1);
    }
    int32_t tested[kTestedRing] = {-1, -1, -1, -1};
    int testedNext = 0;

    auto leaf = [&](const uint32_t* list, int32_t count) {
      ozmr::ownPrefetchLeafRecords(accel, list, count);
      for (int32_t j = 0; j < count; ++j) {
        const uint32_t n = list[j];
        const TriangleAccel& rec = accel[n];
        if (rec.axes == 0) continue;
        // a triangle met again in this layer gives the same answer again
        const int32_t id = static_cast<int32_t>(n);
        bool seen = false;
        for (int32_t s : tested) seen = seen || s == id;
        if (seen) continue;
        tested[testedNext] = id;
        testedNext = (testedNext + 1) % kTestedRing;

        const PacketTriangle tr(rec);
        const __m128i number = _mm_set1_epi32(id);
        for (int h = 0; h < H; ++h) {
          // a lane refuses the triangles of its last four layers
          __m128i recent = _mm_setzero_si128();
          for (const __m128i& slot : ring[h]) recent = _mm_or_si128(recent, _mm_cmpeq_epi32(slot, number));
          const __m128 eligible = _mm_andnot_ps(_mm_castsi128_ps(recent), inLayer[h]);
          const PacketCandidate c = ozmr::ownPacketTriangleTest(tr, half[h].o, half[h].d);
          ozmr::ownPacketTakeCloser(c, eligible, n, lanes[h]);
        }
      }
    };
    auto goOn = [&] {
      int any = 0;
      for (int h = 0; h < H; ++h) {
        half[h].active = _mm_and_ps(inLayer[h], ozmr::ownLt(half[h].tmax, lanes[h].best));
        any |= ozmr::ownLanes(half[h].active);
      }
      return any != 0;
    };
    ozmr::ownPacketWalk<H>(nodes, octant, half, leaf, goOn);

    // lanes that hit move to their hit points; the others drop out
    int anyHit = 0;
    for (int h = 0; h < H; ++h) {
      const int64_t at = layerAt + h * rowStep;
      const __m128 hitNow = _mm_and_ps(inLayer[h], _mm_castsi128_ps(_mm_cmpgt_epi32(lanes[h].hit, _mm_set1_epi32(-1))));
      const __m128 t = lanes[h].best;
      for (int a = 0; a < 3; ++a) {
        const __m128 step = _mm_mul_ps(t, half[h].d[a]);
        half[h].o[a] = ozmr::ownPick(hitNow, _mm_add_ps(half[h].o[a], step), half[h].o[a]);
      }
      // distances count from the shared origin
      if (layer >= 1) lanes[h].best = _mm_add_ps(t, travelled[h]);
      travelled[h] = ozmr::ownPick(hitNow, lanes[h].best, travelled[h]);
      ring[h][layer % kLayerRing] = ozmr::ownPick(hitNow, lanes[h].hit, ring[h][layer % kLayerRing]);
      ozmr::ownPacketStoreLanes(hitNow, lanes[h], dist + at, bary[0] + at, bary[1] + at, tri + at);
      inLayer[h] = hitNow;
      anyHit |= ozmr::ownLanes(hitNow);
    }
    if (anyHit == 0 || layer + 1 == layers) return;

    // the next layer has no limit but the box
    const int64_t nextAt = layerAt + layerStep;
    for (int h = 0; h < H; ++h) {
      const int64_t at = nextAt + h * rowStep;
      __m128i* nextTri = reinterpret_cast<__m128i*>(tri + at);
      _mm_store_si128(nextTri, ozmr::ownPick(inLayer[h], _mm_set1_epi32(-1), loadInts(tri + at)));
      _mm_store_ps(dist + at, ozmr::ownPick(inLayer[h], _mm_set1_ps(FLT_MAX), _mm_load_ps(dist + at)));
      lanes[h].best = _mm_and_ps(inLayer[h], _mm_set1_ps(FLT_MAX));
      half[h].tnear = _mm_setzero_ps();
      half[h].tmax = _mm_add_ps(boxExit(box, half[h]), _mm_set1_ps(ozmr::kRayBoxExitPad));
      half[h].active = _mm_and_ps(inLayer[h], ozmr::ownLt(half[h].tnear, half[h].tmax));
    }
  }
}

}  // namespace

namespace ozmr {

void ownIntersectMultiplePacket8_32f(const float origin[3], const float* const direction[3], float* distance,
                                     float* const barycentric[2], int32_t* triangle, int64_t rowStep,
                                     int64_t layerStep, int32_t layers, const BoundingBox* box,
                                     const TriangleAccel* accel, const KdTreeNode* nodes, int octant) {
  const int lanes[2] = {15, 15};
  layeredPacket<2>(origin, direction, distance, barycentric, triangle, rowStep, layerStep, layers, box, accel,
                   nodes, octant, lanes);
}

void ownIntersectMultiplePacket4_32f(const float origin[3], const float* const direction[3], float* distance,
                                     float* const barycentric[2], int32_t* triangle, int64_t layerStep,
                                     int32_t layers, const BoundingBox* box, const TriangleAccel* accel,
                                     const KdTreeNode* nodes, int octant, int lanes) {
  const int selection[1] = {lanes};
  layeredPacket<1>(origin, direction, distance, barycentric, triangle, 0, layerStep, layers, box, accel, nodes,
                   octant, selection);
}

void ownIntersectMultipleBlock_32f(const float origin[3], const float* const direction[3], float* distance,
                                   float* const barycentric[2], int32_t* triangle, RayLayerSize size,
                                   const BoundingBox* box, const TriangleAccel* accel, const KdTreeNode* nodes) {
  if (size.layers < 1 || size.width < 4 || size.height < 4) return;
  const int64_t rays = static_cast<int64_t>(size.width) * size.height;
  const int64_t total = rays * size.layers;
  for (int64_t e = 0; e < total; ++e) triangle[e] = -1;
  const int64_t width = size.width;
  const int everyLane[4] = {15, 15, 15, 15};
  ownForEachRayBlock(RayGridSize{size.width, size.height}, [&](int64_t first) {
    // a block none of whose rays may hit anything is left alone
    int positive = 0;
    for (int row = 0; row < 4; ++row)
      positive |= ownLanes(ownGt(_mm_load_ps(distance + first + row * width), _mm_setzero_ps()));
    if (positive == 0) return;
    auto rows = [&](int64_t at, const float* d[3], float* b[2]) {
      for (int a = 0; a < 3; ++a) d[a] = direction[a] + at;
      b[0] = barycentric[0] + at;
      b[1] = barycentric[1] + at;
    };
    ownPacketGroupBlock(
        direction, first, width, everyLane,
        [&](int64_t at, int octant) {
          const float* d[3];
          float* b[2];
          rows(at, d, b);
          ownIntersectMultiplePacket8_32f(origin, d, distance + at, b, triangle + at, width, rays, size.layers, box,
                                          accel, nodes, octant);
        },
        [&](int64_t at, int octant, int lanes) {
          const float* d[3];
          float* b[2];
          rows(at, d, b);
          ownIntersectMultiplePacket4_32f(origin, d, distance + at, b, triangle + at, rays, size.layers, box, accel,
                                          nodes, octant, lanes);
        });
  });
}

}  // namespace ozmr
