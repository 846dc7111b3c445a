// The packet path of the any-hit query.  Neighbouring shadow rays tend to
// be blocked by the same triangle, so the last blocker an 8-ray packet
// found is kept and tried on every block first; only the rays it does not
// block are traced, in packets of one octant.
#include <smmintrin.h>

#include <cmath>
#include <cstdint>

#include "packet.h"
#include "packet_walk.h"
#include "ray_traverse.h"

namespace {

using ozmr::PacketCandidate;
using ozmr::PacketHalf;
using ozmr::PacketTriangle;

// A near-zero component's reciprocal: one Newton step from the fill-in 2^23
// for an exact zero, positive as the lane's octant bit says.
constexpr float kAnyNearZeroRcp = 16777216.0f;  // 2 * 8388608
// The single-ray trace that seeds the cache keeps the scalar fill-in.
constexpr float kAnySeedFillIn = 83886.08f;  // 2^23 / 100
// The segment is t in (0, 1); the walk runs a little past its end.
constexpr float kAnySegmentEnd = 1.0001f;
constexpr float kAnyBlockEnd = 1.0f;
// With the starting best of 1.0 the first bound is about 0.99999988. Later triangles must beat the
// best so far by the same amount, so of two nearly equal hits the one found first stays.
constexpr float kAnySeedMargin = 1.1920929e-7f;  // FLT_EPSILON

// The aligned load and store need p on a 16-byte boundary and fault otherwise, so offsets added to
// the grid pointers must be multiples of 4 elements.
__m128i loadInts(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
void storeInts(int32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// Lanes of four masks that are not negative.
int activeLanes(const int32_t* mask) { return ozmr::ownLanes(_mm_castsi128_ps(_mm_cmpgt_epi32(loadInts(mask), _mm_set1_epi32(-1)))); }

// Forms the reciprocals of the four rays starting at element `at`, one vector per axis. The 8-ray
// and 4-ray paths both come through here, so a ray gets the same reciprocals whichever packet it
// lands in.
void anyRcp(const float* const dir[3], int64_t at, __m128 out[3]) {
  const __m128 nearZeroRcp = _mm_set1_ps(kAnyNearZeroRcp);
  for (int a = 0; a < 3; ++a) out[a] = ozmr::ownPacketRcp(_mm_load_ps(dir[a] + at), nearZeroRcp);
}

// H halves of four lanes (half h rowStep elements after the pointers),
// selection[h] the selected lanes; returns per half the lanes blocked and,
// in blocker[h], the last triangle that blocked each.
template <int H>
void anyPacket(const float origin[3], const float* const dir[3], const __m128 (&rcp)[H][3], int64_t rowStep,
               const TriangleAccel* accel, const KdTreeNode* nodes, int octant, const int (&selection)[H],
               __m128i (&blocker)[H], int (&blocked)[H]) {
  PacketHalf half[H];
  __m128 selected[H], unblocked[H];
  for (int h = 0; h < H; ++h) {
    const int64_t at = h * rowStep;
    selected[h] = ozmr::ownLaneMask(selection[h]);
    for (int a = 0; a < 3; ++a) {
      half[h].o[a] = _mm_set1_ps(origin[a]);
      half[h].d[a] = _mm_load_ps(dir[a] + at);
      half[h].r[a] = rcp[h][a];
    }
    half[h].tnear = _mm_setzero_ps();
    // The mask turns the limit of an unselected lane into 0, equal to its tnear, which leaves that
    // lane no stretch of ray to walk.
    half[h].tmax = _mm_and_ps(selected[h], _mm_set1_ps(kAnySegmentEnd));
    half[h].active = selected[h];
    // Bits in unblocked are only ever cleared after this, and the result at the end is read from
    // what has gone missing.
    unblocked[h] = selected[h];
    blocker[h] = _mm_set1_epi32(-1);
  }

  // Leaf lanes stay marked active while triangles are tested, so the blocked ones are masked out
  // here. The triangle loop can then stop as soon as every lane that reached this leaf is blocked.
  auto anyWorkLeft = [&] {
    int any = 0;
    for (int h = 0; h < H; ++h) any |= ozmr::ownLanes(_mm_and_ps(half[h].active, unblocked[h]));
    return any != 0;
  };
  auto leaf = [&](const uint32_t* list, int32_t count) {
    ozmr::ownPrefetchLeafRecords(accel, list, count);
    for (int32_t j = 0; j < count && anyWorkLeft(); ++j) {
      const uint32_t n = list[j];
      const TriangleAccel& rec = accel[n];
      if (rec.axes == 0) continue;
      const PacketTriangle tr(rec);
      PacketCandidate c[H];
      int insideActive = 0;
      // All halves are tested before any reciprocal is taken, so a triangle that no active lane
      // falls inside costs no division work.
      for (int h = 0; h < H; ++h) {
        c[h] = ozmr::ownPacketTriangleTest(tr, half[h].o, half[h].d);
        insideActive |= ozmr::ownLanes(_mm_and_ps(c[h].inside, half[h].active));
      }
      if (insideActive == 0) continue;
      for (int h = 0; h < H; ++h) {
        const __m128 t = _mm_mul_ps(c[h].num, ozmr::ownRefinedRcp(c[h].den));
        const __m128 ahead = ozmr::ownGt(t, _mm_setzero_ps());
        const __m128 before = ozmr::ownLt(t, _mm_set1_ps(kAnyBlockEnd));
        // Acceptance asks for a selected lane, not an active one. A lane that does not pass
        // through this leaf may still be blocked by the triangle, since any hit inside the segment
        // is a valid answer wherever it is found. A lane already blocked may be accepted again,
        // which replaces its blocker.
        const __m128 accept = _mm_and_ps(_mm_and_ps(_mm_and_ps(c[h].inside, ahead), before), selected[h]);
        blocker[h] = ozmr::ownPick(accept, _mm_set1_epi32(static_cast<int32_t>(n)), blocker[h]);
        unblocked[h] = _mm_andnot_ps(accept, unblocked[h]);
      }
    }
  };
  // a lane goes on until it is blocked
  auto goOn = [&] {
    int any = 0;
    for (int h = 0; h < H; ++h) {
      // The active set is rebuilt from the unblocked lanes alone, which also drops those blocked
      // while inactive in the leaf.
      half[h].active = unblocked[h];
      any |= ozmr::ownLanes(unblocked[h]);
    }
    return any != 0;
  };
  ozmr::ownPacketWalk<H>(nodes, octant, half, leaf, goOn);
  // For example, selection 1011 with lanes 0010 still unblocked gives 1001. The and with selection
  // keeps out the unselected lanes, which are clear in unblocked too.
  for (int h = 0; h < H; ++h) blocked[h] = selection[h] & ~ozmr::ownLanes(unblocked[h]);
}

}  // namespace

namespace ozmr {

// Unlike the packets, this trace keeps the closest hit: each accepted triangle lowers best, and
// the walk reads the lowered value through the last lambda.
int32_t ownIntersectAnyNearestRay_32f(const float origin[3], const float direction[3], const TriangleAccel* accel,
                                      const KdTreeNode* nodes) {
  ScalarRay ray;
  __m128 o[3], d[3];
  for (int a = 0; a < 3; ++a) {
    ray.origin[a] = origin[a];
    // A tiny negative component is treated like zero here, with a positive reciprocal and side 0,
    // while d below keeps the true component for the triangle test.
    if (kRayNearZero >= std::fabs(direction[a])) {
      ray.rcp[a] = kAnySeedFillIn;
      ray.side[a] = 0;
    } else {
      ray.rcp[a] = 1.0f / direction[a];
      ray.side[a] = direction[a] < 0.0f ? 1 : 0;
    }
    o[a] = _mm_set1_ps(origin[a]);
    d[a] = _mm_set1_ps(direction[a]);
  }
  float best = kAnyBlockEnd;
  int32_t nearest = -1;
  auto leaf = [&](const uint32_t* list, int32_t count) {
    ozmr::ownPrefetchLeafRecords(accel, list, count);
    for (int32_t j = 0; j < count; ++j) {
      const uint32_t n = list[j];
      const TriangleAccel& rec = accel[n];
      if (rec.axes == 0 || static_cast<int32_t>(n) == nearest) continue;
      // the one ray in every lane; lane 0 is read
      const PacketCandidate c = ownPacketTriangleTest(PacketTriangle(rec), o, d);
      // The three values must agree in sign: none negative or all negative passes. Signs such as
      // (+, -, +) count 1 and are refused. Zero counts as not negative.
      const int below = (ownLanes(ownLt(c.a, _mm_setzero_ps())) & 1) + (ownLanes(ownLt(c.b, _mm_setzero_ps())) & 1) +
                        (ownLanes(ownLt(c.g, _mm_setzero_ps())) & 1);
      if (below != 0 && below != 3) continue;
      const float t = _mm_cvtss_f32(c.num) / _mm_cvtss_f32(c.den);
      const float bound = best - kAnySeedMargin;
      // Written as a negated test so that a NaN from 0 / 0 fails both comparisons and is skipped.
      if (!(t > 0.0f && t < bound)) continue;
      best = t;
      nearest = static_cast<int32_t>(n);
    }
    // The result is false even after a hit, because a later leaf may hold a nearer triangle.
    return false;
  };
  ownKdTraverseRay(nodes, ray, 0.0f, kAnySegmentEnd, kRaySplitTolerance, leaf, [&] { return best; });
  return nearest;
}

// The occluder must be a valid index, as the record is read without a check; the block driver
// calls this only for values of 0 or more. Records with axes 0 need no test here because neither
// source of the cache accepts one.
void ownIntersectAnyOccluderTest_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                                     int32_t* mask, int64_t rowStep, const TriangleAccel* accel,
                                     int32_t occluder) {
  const PacketTriangle tr(accel[occluder]);
  __m128 o[3];
  for (int a = 0; a < 3; ++a) o[a] = _mm_set1_ps(origin[a]);
  for (int row = 0; row < 4; ++row) {
    const int64_t at = row * rowStep;
    __m128 d[3];
    for (int a = 0; a < 3; ++a) d[a] = _mm_load_ps(direction[a] + at);
    const __m128 active = _mm_castsi128_ps(_mm_cmpgt_epi32(loadInts(mask + at), _mm_set1_epi32(-1)));
    const PacketCandidate c = ownPacketTriangleTest(tr, o, d);
    const __m128 pass = _mm_and_ps(active, c.inside);
    if (ownLanes(pass) == 0) continue;
    const __m128 t = _mm_mul_ps(c.num, ownRefinedRcp(c.den));
    const __m128 ahead = ownGt(t, _mm_setzero_ps());
    const __m128 before = ownLt(t, _mm_set1_ps(kAnyBlockEnd));
    const __m128 blocked = _mm_and_ps(_mm_and_ps(pass, ahead), before);
    storeInts(triangle + at, ownPick(blocked, _mm_set1_epi32(occluder), loadInts(triangle + at)));
    // Setting the mask to -1 retires the ray: the driver recounts the live lanes from these masks
    // and traces only what is left. Rays that were inactive beforehand keep both elements.
    storeInts(mask + at, ownPick(blocked, _mm_set1_epi32(-1), loadInts(mask + at)));
  }
}

void ownIntersectAnyPacket8_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                                int32_t* mask, const TriangleAccel* accel, const KdTreeNode* nodes,
                                int64_t rowStep, int octant, int32_t* occluder) {
  __m128 rcp[2][3];
  anyRcp(direction, 0, rcp[0]);
  anyRcp(direction, rowStep, rcp[1]);
  // 15 selects all four lanes of a row, hence the need for eight active rays.
  const int lanes[2] = {15, 15};
  __m128i blocker[2];
  int blocked[2];
  anyPacket<2>(origin, direction, rcp, rowStep, accel, nodes, octant, lanes, blocker, blocked);
  for (int h = 0; h < 2; ++h) {
    const int64_t at = h * rowStep;
    const __m128 where = ownLaneMask(blocked[h]);
    storeInts(triangle + at, ownPick(where, blocker[h], loadInts(triangle + at)));
    // The masks must be stored before the cache is chosen, since that choice reads row 1 back.
    // Unless all four of its rays are blocked, the cache is emptied with -1.
    storeInts(mask + at, ownPick(where, _mm_set1_epi32(-1), loadInts(mask + at)));
  }
  // a second row blocked throughout suggests one large occluder
  *occluder = activeLanes(mask + rowStep) == 0 ? triangle[rowStep + 2] : -1;
}

// The direction planes must be aligned, but rcp and blocker may lie anywhere. Lanes that were not
// blocked receive -1 in blocker.
int ownIntersectAnyPacket4_32f(const float origin[3], const float* const direction[3], const float* const rcp[3],
                               const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes,
                               int32_t blocker[4]) {
  __m128 r[1][3];
  for (int a = 0; a < 3; ++a) r[0][a] = _mm_loadu_ps(rcp[a]);
  const int selection[1] = {lanes};
  __m128i found[1];
  int blocked[1];
  anyPacket<1>(origin, direction, r, 0, accel, nodes, octant, selection, found, blocked);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocker), found[0]);
  return blocked[0];
}

void ownIntersectAnyBlock_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                              int32_t* mask, RayGridSize grid, const TriangleAccel* accel,
                              const KdTreeNode* nodes) {
  // This also guards the seeding below, which reads row 3 before any block is visited.
  if (grid.width < 4 || grid.height < 4) return;
  const int64_t width = grid.width;

  // seed the cache with the nearest blocker of the first active ray among
  // rays 0 to 3 of row 3
  int32_t occluder = -1;
  // With a width of 8 this looks at elements 24 to 27. Only the first active ray is traced; if
  // nothing blocks it, the cache simply starts empty.
  for (int64_t i = 3 * width; i < 3 * width + 4; ++i) {
    if (mask[i] < 0) continue;
    const float d[3] = {direction[0][i], direction[1][i], direction[2][i]};
    occluder = ownIntersectAnyNearestRay_32f(origin, d, accel, nodes);
    break;
  }

  ownForEachRayBlock(grid, [&](int64_t first) {
    int live[4];
    int anyLive = 0;
    for (int row = 0; row < 4; ++row) {
      // The reset comes before the early returns, so a block without active rays still reports -1
      // throughout.
      storeInts(triangle + first + row * width, _mm_set1_epi32(-1));
      live[row] = activeLanes(mask + first + row * width);
      anyLive |= live[row];
    }
    if (anyLive == 0) return;
    if (occluder >= 0) {
      const float* d[3] = {direction[0] + first, direction[1] + first, direction[2] + first};
      ownIntersectAnyOccluderTest_32f(origin, d, triangle + first, mask + first, width, accel, occluder);
      // The occluder test may have retired rays, so the earlier counts are stale and must be taken
      // again before grouping.
      anyLive = 0;
      for (int row = 0; row < 4; ++row) {
        live[row] = activeLanes(mask + first + row * width);
        anyLive |= live[row];
      }
      if (anyLive == 0) return;
    }
    ownPacketGroupBlock(
        direction, first, width, live,
        [&](int64_t at, int octant) {
          const float* d[3] = {direction[0] + at, direction[1] + at, direction[2] + at};
          // The packet may replace or empty the shared occluder, which takes effect from the next
          // block on. The 4-ray packets leave it alone.
          ownIntersectAnyPacket8_32f(origin, d, triangle + at, mask + at, accel, nodes, width, octant, &occluder);
        },
        [&](int64_t at, int octant, int lanes) {
          const float* d[3] = {direction[0] + at, direction[1] + at, direction[2] + at};
          __m128 r[3];
          anyRcp(direction, at, r);
          alignas(16) float rcp[3][4];
          for (int a = 0; a < 3; ++a) _mm_store_ps(rcp[a], r[a]);
          const float* rcpPlanes[3] = {rcp[0], rcp[1], rcp[2]};
          int32_t blocker[4];
          const int blocked = ownIntersectAnyPacket4_32f(origin, d, rcpPlanes, accel, nodes, octant, lanes, blocker);
          // Only blocked lanes are written, because the rest of the row may hold rays that were
          // inactive or not selected for this packet.
          for (int lane = 0; lane < 4; ++lane) {
            if (((blocked >> lane) & 1) == 0) continue;
            mask[at + lane] = -1;
            triangle[at + lane] = blocker[lane];
          }
        });
  });
}

}  // namespace ozmr
