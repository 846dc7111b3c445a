// Packets of the nearest-hit queries: every lane keeps its own segment,
// best distance and outputs while the packet walks the tree once.
#include <smmintrin.h>

#include <cstdint>

#include "packet.h"
#include "packet_walk.h"

namespace {

using ozmr::PacketCandidate;
using ozmr::PacketHalf;
using ozmr::PacketTriangle;

// The reciprocal of a near-zero component: what one Newton step from the
// fill-in 100 * 2^23 gives for an exact zero, taken as it stands and
// positive for every near-zero component, so that its sign agrees with the
// lane's non-negative octant bit.
constexpr float kNearestNearZeroRcp = 1677721600.0f;  // 2 * 838860800

// Where the lanes' origins come from.
struct SharedOrigin {
  const float* o;
  __m128 load(int axis, int64_t) const { return _mm_set1_ps(o[axis]); }
};
struct PlaneOrigin {
  const float* const* o;
  __m128 load(int axis, int64_t at) const { return _mm_load_ps(o[axis] + at); }
};

// H halves of four lanes, half h starting rowStep * h elements after the
// given pointers; selection[h] has a bit per selected lane of half h.
template <int H, class Origin>
void nearestPacket(const Origin& origin, const float* const dir[3], float* dist, float* const bary[2],
                   int32_t* tri, const BoundingBox* box, const TriangleAccel* accel, const KdTreeNode* nodes,
                   int64_t rowStep, int octant, const int (&selection)[H]) {
  PacketHalf half[H];
  ozmr::PacketBest lanes[H];
  __m128 selected[H];
  const __m128 nearZeroRcp = _mm_set1_ps(kNearestNearZeroRcp);
  int anyActive = 0;
  for (int h = 0; h < H; ++h) {
    const int64_t at = h * rowStep;
    selected[h] = ozmr::ownLaneMask(selection[h]);
    for (int a = 0; a < 3; ++a) {
      half[h].d[a] = _mm_load_ps(dir[a] + at);
      half[h].o[a] = origin.load(a, at);
      half[h].r[a] = ozmr::ownPacketRcp(half[h].d[a], nearZeroRcp);
    }
    // a lane that is not selected gets the limit 0, so it never accepts
    lanes[h].best = _mm_and_ps(selected[h], _mm_load_ps(dist + at));
    ozmr::ownPacketBoxClip(box, half[h], lanes[h].best);
    half[h].active = ozmr::ownLt(half[h].tnear, half[h].tmax);
    half[h].tmax = _mm_add_ps(half[h].tmax, _mm_set1_ps(ozmr::kRayBoxExitPad));
    anyActive |= ozmr::ownLanes(half[h].active);
  }
  if (anyActive == 0) return;
  for (int h = 0; h < H; ++h) {
    const int64_t at = h * rowStep;
    lanes[h].u = _mm_load_ps(bary[0] + at);
    lanes[h].v = _mm_load_ps(bary[1] + at);
    lanes[h].hit = _mm_load_si128(reinterpret_cast<const __m128i*>(tri + at));
  }

  auto leaf = [&](const uint32_t* list, int32_t count) {
    ozmr::ownPrefetchLeafRecords(accel, list, count);
    for (int32_t j = 0; j < count; ++j) {
      const uint32_t n = list[j];
      const TriangleAccel& rec = accel[n];
      if (rec.axes == 0) continue;
      const PacketTriangle tr(rec);
      for (int h = 0; h < H; ++h) {
        const PacketCandidate c = ozmr::ownPacketTriangleTest(tr, half[h].o, half[h].d);
        ozmr::ownPacketTakeCloser(c, selected[h], n, lanes[h]);
      }
    }
  };
  // a lane goes on while its segment ends before its best hit
  auto goOn = [&] {
    int any = 0;
    for (int h = 0; h < H; ++h) {
      half[h].active = ozmr::ownLt(half[h].tmax, lanes[h].best);
      any |= ozmr::ownLanes(half[h].active);
    }
    return any != 0;
  };
  ozmr::ownPacketWalk<H>(nodes, octant, half, leaf, goOn);

  // only the selected lanes are written
  for (int h = 0; h < H; ++h) {
    const int64_t at = h * rowStep;
    ozmr::ownPacketStoreLanes(selected[h], lanes[h], dist + at, bary[0] + at, bary[1] + at, tri + at);
  }
}

// Offsets every plane of a per-ray argument to element `at`.
struct RowPointers {
  const float* dir[3];
  float* bary[2];
  RowPointers(const float* const d[3], float* const b[2], int64_t at)
      : dir{d[0] + at, d[1] + at, d[2] + at}, bary{b[0] + at, b[1] + at} {}
};

// The block driver of both queries: every triangle element -1 first, then
// the blocks, each as two 8-ray packets or as 4-ray packets per octant.
template <class Packet8, class Packet4>
void nearestBlocks(const float* const dir[3], int32_t* tri, RayGridSize grid, Packet8&& packet8,
                   Packet4&& packet4) {
  if (grid.width < 4 || grid.height < 4) return;
  const int64_t rays = static_cast<int64_t>(grid.width) * grid.height;
  for (int64_t i = 0; i < rays; ++i) tri[i] = -1;
  const int everyLane[4] = {15, 15, 15, 15};
  ozmr::ownForEachRayBlock(grid, [&](int64_t first) {
    ozmr::ownPacketGroupBlock(dir, first, grid.width, everyLane, packet8, packet4);
  });
}

}  // namespace

namespace ozmr {

void ownIntersectEyePacket8_32f(const float origin[3], const float* const direction[3], float* distance,
                                float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                                const TriangleAccel* accel, const KdTreeNode* nodes, int64_t rowStep,
                                int octant) {
  const int lanes[2] = {15, 15};
  nearestPacket<2>(SharedOrigin{origin}, direction, distance, barycentric, triangle, box, accel, nodes, rowStep,
                   octant, lanes);
}

void ownIntersectEyePacket4_32f(const float origin[3], const float* const direction[3], float* distance,
                                float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                                const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes) {
  const int selection[1] = {lanes};
  nearestPacket<1>(SharedOrigin{origin}, direction, distance, barycentric, triangle, box, accel, nodes, 0,
                   octant, selection);
}

void ownIntersectEyeBlock_32f(const float origin[3], const float* const direction[3], float* distance,
                              float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                              const TriangleAccel* accel, const KdTreeNode* nodes, RayGridSize grid) {
  nearestBlocks(
      direction, triangle, grid,
      [&](int64_t at, int octant) {
        const RowPointers p(direction, barycentric, at);
        ownIntersectEyePacket8_32f(origin, p.dir, distance + at, p.bary, triangle + at, box, accel, nodes,
                                   grid.width, octant);
      },
      [&](int64_t at, int octant, int lanes) {
        const RowPointers p(direction, barycentric, at);
        ownIntersectEyePacket4_32f(origin, p.dir, distance + at, p.bary, triangle + at, box, accel, nodes,
                                   octant, lanes);
      });
}

void ownIntersectMOPacket8_32f(const float* const origin[3], const float* const direction[3], float* distance,
                               float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                               const TriangleAccel* accel, const KdTreeNode* nodes, int64_t rowStep,
                               int octant) {
  const int lanes[2] = {15, 15};
  nearestPacket<2>(PlaneOrigin{origin}, direction, distance, barycentric, triangle, box, accel, nodes, rowStep,
                   octant, lanes);
}

void ownIntersectMOPacket4_32f(const float* const origin[3], const float* const direction[3], float* distance,
                               float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                               const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes) {
  const int selection[1] = {lanes};
  nearestPacket<1>(PlaneOrigin{origin}, direction, distance, barycentric, triangle, box, accel, nodes, 0,
                   octant, selection);
}

void ownIntersectMOBlock_32f(const float* const origin[3], const float* const direction[3], float* distance,
                             float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                             const TriangleAccel* accel, const KdTreeNode* nodes, RayGridSize grid) {
  nearestBlocks(
      direction, triangle, grid,
      [&](int64_t at, int octant) {
        const RowPointers p(direction, barycentric, at);
        const float* o[3] = {origin[0] + at, origin[1] + at, origin[2] + at};
        ownIntersectMOPacket8_32f(o, p.dir, distance + at, p.bary, triangle + at, box, accel, nodes, grid.width,
                                  octant);
      },
      [&](int64_t at, int octant, int lanes) {
        const RowPointers p(direction, barycentric, at);
        const float* o[3] = {origin[0] + at, origin[1] + at, origin[2] + at};
        ownIntersectMOPacket4_32f(o, p.dir, distance + at, p.bary, triangle + at, box, accel, nodes, octant,
                                  lanes);
      });
}

}  // namespace ozmr
