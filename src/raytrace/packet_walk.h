// The packet engine shared by the vector paths of the four queries: lanes
// of 4 rays in SSE registers, refined reciprocals, the octant of a ray, the
// triangle test on four lanes and the kd-tree walk that one packet of one
// or two halves (4 or 8 rays of one octant) makes together.  A query adds
// what differs: its set-up, what a leaf does to the lanes and which lanes go
// on after a leaf.
#pragma once

#include <smmintrin.h>

#include <cassert>
#include <cstdint>

#include "kd_block.h"
#include "ozmr.h"
#include "ray_traverse.h"

namespace ozmr {

// ---- lanes -------------------------------------------------------------

// Comparisons are ordered: a NaN in a lane gives false there.
inline __m128 ownLe(__m128 a, __m128 b) { return _mm_cmple_ps(a, b); }
inline __m128 ownLt(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
inline __m128 ownGe(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
inline __m128 ownGt(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
inline int ownLanes(__m128 m) { return _mm_movemask_ps(m); }
inline __m128 ownLaneMask(int bits) {
  return _mm_castsi128_ps(_mm_set_epi32(bits & 8 ? -1 : 0, bits & 4 ? -1 : 0, bits & 2 ? -1 : 0, bits & 1 ? -1 : 0));
}
// where m holds a, elsewhere b
inline __m128 ownPick(__m128 m, __m128 a, __m128 b) { return _mm_blendv_ps(b, a, m); }
inline __m128i ownPick(__m128 m, __m128i a, __m128i b) {
  return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(b), _mm_castsi128_ps(a), m));
}
// min and max that keep the second operand when the first is not a number,
// so an accumulated bound never turns into a NaN
inline __m128 ownMinKeep(__m128 x, __m128 acc) { return _mm_min_ps(x, acc); }
inline __m128 ownMaxKeep(__m128 x, __m128 acc) { return _mm_max_ps(x, acc); }

// One Newton step on the processor's reciprocal estimate (relative error
// at most 1.5 * 2^-12): r = 2 r0 - r0^2 x.
inline __m128 ownRefinedRcp(__m128 x) {
  const __m128 r0 = _mm_rcp_ps(x);
  const __m128 twice = _mm_add_ps(r0, r0);
  const __m128 square = _mm_mul_ps(r0, r0);
  const __m128 squareX = _mm_mul_ps(square, x);
  return _mm_sub_ps(twice, squareX);
}

// Lanes whose component is near zero (FLT_EPSILON >= |d|).
inline __m128 ownNearZero(__m128 d) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
  return ownLe(magnitude, _mm_set1_ps(kRayNearZero));
}

// The octant bits of four rays on one axis, one bit per lane.  A component
// counts as below zero only when it is below -FLT_EPSILON: a near-zero
// component takes a positive fill-in reciprocal, and the side it walks must
// agree with that sign.  -0 and NaN count as not below zero.
inline int ownOctantBits(__m128 d) { return ownLanes(ownLt(d, _mm_set1_ps(-kRayNearZero))); }

// The octant codes of the four rays of one row (bit 0 x, bit 1 y, bit 2 z).
inline void ownRowOctants(const float* dx, const float* dy, const float* dz, int code[4]) {
  const int bx = ownOctantBits(_mm_load_ps(dx));
  const int by = ownOctantBits(_mm_load_ps(dy));
  const int bz = ownOctantBits(_mm_load_ps(dz));
  for (int lane = 0; lane < 4; ++lane)
    code[lane] = ((bx >> lane) & 1) | (((by >> lane) & 1) << 1) | (((bz >> lane) & 1) << 2);
}

// ---- packet state ------------------------------------------------------

// The rays of one half (four lanes) as the walk and the triangle test see
// them: origin, direction, reciprocal, segment and active flags.
struct PacketHalf {
  __m128 o[3], d[3], r[3];
  __m128 tnear, tmax;
  __m128 active;
};

// Broadcast record fields of one triangle.
struct PacketTriangle {
  int k, u, v;
  __m128 nu, nv, ck, cu, cv, e2u, e2v, e1u, e1v;
  explicit PacketTriangle(const TriangleAccel& rec)
      : k(static_cast<int>((rec.axes >> 4) & 3u)),
        u(static_cast<int>((rec.axes >> 2) & 3u)),
        v(static_cast<int>(rec.axes & 3u)),
        nu(_mm_set1_ps(rec.nu)),
        nv(_mm_set1_ps(rec.nv)),
        ck(_mm_set1_ps(rec.ck)),
        cu(_mm_set1_ps(rec.cu)),
        cv(_mm_set1_ps(rec.cv)),
        e2u(_mm_set1_ps(rec.e2u)),
        e2v(_mm_set1_ps(rec.e2v)),
        e1u(_mm_set1_ps(rec.e1u)),
        e1v(_mm_set1_ps(rec.e1v)) {
    assert(k <= 2 && u <= 2 && v <= 2);
  }
};

// The triangle test on four lanes, in the operation order of the single-ray
// test; `inside` holds where g a, g b and a b are all not below zero.
struct PacketCandidate {
  __m128 den, num, a, b, g;
  __m128 inside;
};

inline PacketCandidate ownPacketTriangleTest(const PacketTriangle& tr, const __m128 o[3], const __m128 d[3]) {
  PacketCandidate c;
  const __m128 duN = _mm_mul_ps(tr.nu, d[tr.u]);
  const __m128 dvN = _mm_mul_ps(tr.nv, d[tr.v]);
  const __m128 dsum = _mm_add_ps(duN, dvN);
  c.den = _mm_add_ps(dsum, d[tr.k]);

  const __m128 du = _mm_sub_ps(tr.cu, o[tr.u]);
  const __m128 dv = _mm_sub_ps(tr.cv, o[tr.v]);
  const __m128 nuDu = _mm_mul_ps(tr.nu, du);
  const __m128 num0 = _mm_add_ps(tr.ck, nuDu);
  const __m128 nvDv = _mm_mul_ps(tr.nv, dv);
  const __m128 num1 = _mm_add_ps(num0, nvDv);
  c.num = _mm_sub_ps(num1, o[tr.k]);

  const __m128 hu0 = _mm_mul_ps(d[tr.u], c.num);
  const __m128 hu1 = _mm_mul_ps(du, c.den);
  const __m128 hu = _mm_sub_ps(hu0, hu1);
  const __m128 hv0 = _mm_mul_ps(d[tr.v], c.num);
  const __m128 hv1 = _mm_mul_ps(dv, c.den);
  const __m128 hv = _mm_sub_ps(hv0, hv1);

  const __m128 a0 = _mm_mul_ps(tr.e2v, hu);
  const __m128 a1 = _mm_mul_ps(tr.e2u, hv);
  c.a = _mm_sub_ps(a0, a1);
  const __m128 b0 = _mm_mul_ps(tr.e1u, hv);
  const __m128 b1 = _mm_mul_ps(tr.e1v, hu);
  c.b = _mm_sub_ps(b0, b1);
  const __m128 g0 = _mm_sub_ps(c.den, c.a);
  c.g = _mm_sub_ps(g0, c.b);

  const __m128 zero = _mm_setzero_ps();
  const __m128 ga = ownGe(_mm_mul_ps(c.g, c.a), zero);
  const __m128 gb = ownGe(_mm_mul_ps(c.g, c.b), zero);
  const __m128 ab = ownGe(_mm_mul_ps(c.a, c.b), zero);
  c.inside = _mm_and_ps(_mm_and_ps(ga, gb), ab);
  return c;
}

// The nearest-hit rule of one triangle on four lanes: a lane that may take
// it (`eligible`) and is inside takes it when 0 < t < best, with t, u and v
// products with the refined reciprocal of den.
struct PacketBest {
  __m128 best, u, v;
  __m128i hit;
};

inline void ownPacketTakeCloser(const PacketCandidate& c, __m128 eligible, uint32_t n, PacketBest& lanes) {
  const __m128 candidates = _mm_and_ps(c.inside, eligible);
  if (ownLanes(candidates) == 0) return;
  const __m128 rcp = ownRefinedRcp(c.den);
  const __m128 t = _mm_mul_ps(c.num, rcp);
  const __m128 ahead = ownGt(t, _mm_setzero_ps());
  const __m128 closer = ownLt(t, lanes.best);
  const __m128 accept = _mm_and_ps(_mm_and_ps(candidates, ahead), closer);
  if (ownLanes(accept) == 0) return;
  lanes.best = ownPick(accept, t, lanes.best);
  lanes.u = ownPick(accept, _mm_mul_ps(c.a, rcp), lanes.u);
  lanes.v = ownPick(accept, _mm_mul_ps(c.b, rcp), lanes.v);
  lanes.hit = ownPick(accept, _mm_set1_epi32(static_cast<int32_t>(n)), lanes.hit);
}

// Writes distance, u, v and triangle of the lanes in `where`; the other
// lanes' elements keep their values.
inline void ownPacketStoreLanes(__m128 where, const PacketBest& lanes, float* dist, float* u, float* v,
                                int32_t* tri) {
  _mm_store_ps(dist, ownPick(where, lanes.best, _mm_load_ps(dist)));
  _mm_store_ps(u, ownPick(where, lanes.u, _mm_load_ps(u)));
  _mm_store_ps(v, ownPick(where, lanes.v, _mm_load_ps(v)));
  __m128i* out = reinterpret_cast<__m128i*>(tri);
  _mm_store_si128(out, ownPick(where, lanes.hit, _mm_load_si128(out)));
}

// Reciprocals of one axis for four lanes: the refined reciprocal of d, and
// `nearZeroRcp` (positive) where the component is near zero, which matches
// the non-negative octant bit such a lane is given.
inline __m128 ownPacketRcp(__m128 d, __m128 nearZeroRcp) {
  return ownPick(ownNearZero(d), nearZeroRcp, ownRefinedRcp(d));
}

// Clips four lanes' segments to the box on all three axes (a near-zero
// axis clips like any other, its reciprocal being huge): starts from
// [0, limit] and leaves [tnear, tmax].
inline void ownPacketBoxClip(const BoundingBox* box, PacketHalf& h, __m128 limit) {
  const float lo[3] = {box->minX, box->minY, box->minZ};
  const float hi[3] = {box->maxX, box->maxY, box->maxZ};
  __m128 tnear = _mm_setzero_ps();
  __m128 tmax = limit;
  for (int a = 0; a < 3; ++a) {
    const __m128 toLo = _mm_sub_ps(_mm_set1_ps(lo[a]), h.o[a]);
    const __m128 tLo = _mm_mul_ps(toLo, h.r[a]);
    const __m128 toHi = _mm_sub_ps(_mm_set1_ps(hi[a]), h.o[a]);
    const __m128 tHi = _mm_mul_ps(toHi, h.r[a]);
    tnear = ownMaxKeep(_mm_min_ps(tLo, tHi), tnear);
    tmax = ownMinKeep(_mm_max_ps(tLo, tHi), tmax);
  }
  h.tnear = tnear;
  h.tmax = tmax;
}

// ---- the walk ----------------------------------------------------------

// Walks the block once for all lanes of H halves whose rays share `octant`.
//   leaf(const uint32_t* tris, int32_t count): tests a leaf's triangles.
//   goOn() -> bool: after a leaf, sets each half's active lanes afresh and
//     says whether any lane goes on.
// There is no tolerance in the split comparisons: a lane near a split is
// simply carried into both children.  The stack holds as many entries as
// the single-ray walk; a block deeper than the library's builders make
// ends the packet at a push that would overflow.
template <int H, typename LeafFn, typename GoOnFn>
inline void ownPacketWalk(const KdTreeNode* nodes, int octant, PacketHalf (&half)[H], LeafFn&& leaf,
                          GoOnFn&& goOn) {
  struct Pending {
    const KdTreeNode* node;
    __m128 tmax[H];
  };
  Pending stack[kRayStackDepth];
  int depth = 0;
  const KdTreeNode* node = nodes;
  for (;;) {
    while (ownKdClassify(*node) == KdNodeKind::Inner) {
      const int axis = ownKdInnerAxis(*node);
      const __m128 split = _mm_set1_ps(ownKdInnerSplit(*node));
      const KdTreeNode* pair = ownKdInnerChildren(node);
      const int side = (octant >> axis) & 1;
      const KdTreeNode* nearChild = pair + side;
      const KdTreeNode* farChild = pair + (1 - side);

      __m128 tsplit[H];
      int reachNear = 0;
      for (int h = 0; h < H; ++h) {
        const __m128 toSplit = _mm_sub_ps(split, half[h].o[axis]);
        tsplit[h] = _mm_mul_ps(toSplit, half[h].r[axis]);
        reachNear |= ownLanes(_mm_and_ps(half[h].active, ownLe(half[h].tnear, tsplit[h])));
      }
      if (reachNear == 0) {
        node = farChild;
        continue;
      }
      int reachFar = 0;
      for (int h = 0; h < H; ++h)
        reachFar |= ownLanes(_mm_and_ps(half[h].active, ownLe(tsplit[h], half[h].tmax)));
      if (reachFar != 0) {
        if (depth == kRayStackDepth) return;  // a block deeper than any of ours
        stack[depth].node = farChild;
        for (int h = 0; h < H; ++h) {
          stack[depth].tmax[h] = half[h].tmax;
          const __m128 m = ownMinKeep(tsplit[h], half[h].tmax);
          half[h].active = _mm_and_ps(half[h].active, ownLe(half[h].tnear, m));
          half[h].tmax = ownMaxKeep(m, half[h].tnear);
        }
        ++depth;
      }
      node = nearChild;
    }

    uint32_t scratch[3];
    const uint32_t* list;
    const int32_t count = ownKdLeafTriangles(node, scratch, &list);
    if (count > 0) leaf(list, count);

    if (depth == 0) return;
    if (!goOn()) return;
    --depth;
    node = stack[depth].node;
    for (int h = 0; h < H; ++h) {
      half[h].tnear = half[h].tmax;
      half[h].tmax = stack[depth].tmax[h];
    }
  }
}

// ---- grouping a block by octant ----------------------------------------

// Sorts the 16 rays of the 4 x 4 block whose first ray is element `first`
// (rows `width` apart) by octant.  live[row] has a bit per lane that takes
// part (rays left out take no octant and are in no packet).  When all 16
// take part and share one octant, run8(firstOfRows, octant) is called for
// rows 0 and 1, then rows 2 and 3; otherwise, octant by octant from the
// lowest code present, run4(firstOfRow, octant, lanes) for every row from
// the top that holds a ray of it.  Every ray taking part is traced once.
template <typename Run8, typename Run4>
inline void ownPacketGroupBlock(const float* const dir[3], int64_t first, int64_t width, const int live[4],
                                Run8&& run8, Run4&& run4) {
  int code[4][4];
  int present = 0;
  bool everyRay = true;
  for (int row = 0; row < 4; ++row) {
    const int64_t at = first + row * width;
    ownRowOctants(dir[0] + at, dir[1] + at, dir[2] + at, code[row]);
    for (int lane = 0; lane < 4; ++lane) {
      if ((live[row] >> lane) & 1)
        present |= 1 << code[row][lane];
      else
        everyRay = false;
    }
  }
  if (present == 0) return;
  if (everyRay && (present & (present - 1)) == 0) {
    const int octant = __builtin_ctz(static_cast<unsigned>(present));
    run8(first, octant);
    run8(first + 2 * width, octant);
    return;
  }
  for (int octant = 0; octant < 8; ++octant) {
    if (((present >> octant) & 1) == 0) continue;
    for (int row = 0; row < 4; ++row) {
      int lanes = 0;
      for (int lane = 0; lane < 4; ++lane)
        if (((live[row] >> lane) & 1) && code[row][lane] == octant) lanes |= 1 << lane;
      if (lanes != 0) run4(first + row * width, octant, lanes);
    }
  }
}

// Calls block(first) for every 4 x 4 block of the grid, block rows from
// the top, blocks left to right; first is the block's first element.
template <typename BlockFn>
inline void ownForEachRayBlock(RayGridSize grid, BlockFn&& block) {
  const int64_t width = grid.width;
  for (int64_t by = 0; by + 4 <= grid.height; by += 4)
    for (int64_t bx = 0; bx + 4 <= width; bx += 4) block(by * width + bx);
}

}  // namespace ozmr
