// Working records of the surface-area-heuristic build.  They live only
// during one build; nothing here survives the call except the block that the
// serialiser hands back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Charges of the memory budget.  A chunk is a 40-byte header followed by its
// data block; the state is charged at a fixed 400 bytes.
constexpr uint32_t kKdStateBytes = 400;
constexpr uint64_t kKdChunkData = uint64_t(1) << 24;
constexpr uint64_t kKdChunkHeader = 40;
constexpr uint64_t kKdChunkCharge = kKdChunkData + kKdChunkHeader;  // 0x1000028
constexpr uint64_t kKdPoolStep = uint64_t(1) << 24;
constexpr int kKdMaxPolygon = 9;       // a triangle cut by six box faces
constexpr int kKdTaskStack = 50;       // the depth cap of the build parameters
constexpr int32_t kKdInPlaceMax = 75;  // larger nodes search their axes on threads
constexpr int32_t kKdRadixMin = 321;   // shorter event lists go to the quicksort
constexpr int32_t kKdThreadedMin = 4096;  // with sorted lists kept, smaller nodes search on one thread

// One triangle, or the part of it inside a box, taking part in a node.
struct KdBuildEntry {
  uint32_t id;        // triangle << 5 | vertex count (3 to 9)
  uint32_t extremes;  // 5-bit positions: max x, y, z in bits 0..14, min x, y, z in 15..29
  const float** polygon;
};
static_assert(sizeof(KdBuildEntry) == 16, "entries are copied as four 32-bit words");

// A node of the tree under construction; allocated as pairs of 48 bytes.
struct KdBuildNode {
  uint32_t type;   // 0, 1, 2 split axis of an inner node, 3 a leaf
  uint32_t value;  // split position bits (inner) or the entry count (leaf)
  void* link;      // child pair (inner); entries, then triangle list (leaf)
  uint64_t reserved;
};
static_assert(sizeof(KdBuildNode) == 24, "a child pair is 48 bytes");
constexpr uint32_t kKdLeaf = 3;

// Header of one arena chunk; the arena's head in the state closes the ring.
struct KdArenaChunk {
  KdArenaChunk* next;
  KdArenaChunk* prev;
  uint8_t* base;
  uint8_t* end;
  uint8_t* cursor;
};
static_assert(sizeof(KdArenaChunk) == kKdChunkHeader, "the chunk header is charged at 40 bytes");

// A bump pool whose cursor the subdivision rewinds to task marks.
struct KdPool {
  uint8_t* base;
  uint8_t* end;
  uint8_t* cursor;
};

struct KdEventStack;
struct KdEventView;

struct KdBuildState {
  uint32_t limit;
  uint32_t budget;
  const float* vertices;
  const float* verticesEnd;
  const int32_t* indices;
  const int32_t* indicesEnd;
  KdPool entryPool;
  KdPool vertexPool;
  float* work[12];  // per axis x, y, z: lower, upper, planar, sort buffer
  KdArenaChunk nodeArena;
  KdArenaChunk listArena;
  const float** freeLists[10];  // polygon records by vertex count, linked through slot 0
  KdArenaChunk polygonArena;
  KdEventStack* events;  // sorted events kept between nodes, during the subdivision
};
static_assert(sizeof(KdBuildState) <= kKdStateBytes, "the state is charged at 400 bytes");

// Outcome of the split search for one node.
struct KdSplitChoice {
  double cost;
  float position;
  int32_t axis;  // -1: stay a leaf
  int32_t leftCount;
  int32_t rightCount;
  uint32_t planarSide;  // 0: entries flat in the plane go below, 1: above
};

// ---- arenas and pools -------------------------------------------------

void ownKdArenaInit(KdArenaChunk* head);
void ownKdArenaRelease(KdArenaChunk* head);
// s bytes from the arena: the tail chunk when they fit strictly below its
// end, otherwise a new chunk charged to the budget.  A request of a chunk's
// size or more gets a chunk of its own, charged at its size plus the header.
Status ownKdArenaRequest(KdBuildState* st, KdArenaChunk* head, uint64_t s, void** out);
// s bytes from a bump pool, when they fit strictly below its end.
Status ownKdPoolRequest(KdPool* pool, uint64_t s, void** out);
// A polygon record of n vertex pointers: the free list for n, else the arena.
Status ownKdPolygonRecord(KdBuildState* st, int n, const float*** out);

// ---- geometry ---------------------------------------------------------

uint32_t ownKdExtremes(const float* const* v, int n);
inline int ownKdMaxPos(uint32_t extremes, int axis) { return int((extremes >> (5 * axis)) & 31); }
inline int ownKdMinPos(uint32_t extremes, int axis) { return int((extremes >> (15 + 5 * axis)) & 31); }
// The point on the plane `axis` = b of the segment p -> q, interpolated in
// double precision and exact on the plane.
void ownKdCrossing(const float* p, const float* q, int axis, float b, float* out);

// ---- the build's stages -----------------------------------------------

Status ownKdClipTrianglesToBox(KdBuildEntry** first, int32_t* count, const int32_t* indices,
                               int32_t triangleCount, const float* box, KdBuildState* st);
Status ownKdSubdivide(KdBuildState* st, KdBuildNode* root, float quality, uint32_t maxDepth,
                      const float* rootBox);
Status ownKdSplitPolygon(const KdBuildEntry* entry, KdBuildEntry* below, KdBuildEntry* above,
                         float position, int axis, KdBuildState* st);
Status ownKdSerialize(const KdBuildNode* root, KdTreeNode** block, int32_t* size);

// ---- split search -----------------------------------------------------

// fn(0) .. fn(count - 1), spread over `threads` threads when more than one,
// else on the calling thread without entering the threading runtime (which
// costs a team even for one thread, at every node).
template <typename Fn>
void ownKdForAxes(int count, int threads, Fn&& fn) {
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int i = 0; i < count; ++i) fn(i);
}

float ownKdAcceptanceFactor(float quality);
double ownKdLeafCost(int32_t n, const float* box);
int ownKdChooseAxis(double c0, double c1, double c2);
bool ownKdAccept(int32_t n, double leafCost, double best, float f);
// One axis: gather the events of the entries, sort them, sweep them.  The
// record keeps its cost when the axis has no usable event.
void ownKdSearchAxis(const KdBuildEntry* entries, int32_t n, int axis, const float* box,
                     float* const* work4, KdSplitChoice* record);
// The sweep of one axis on its sorted lists.
void ownKdSweepAxis(const float* lower, const float* upper, int32_t nl, const float* planar, int32_t np, int axis,
                    const float* box, KdSplitChoice* record);
// The threads of the search of a node of n entries on `axes` axes: one per
// axis as far as the library's threads go; with kept sorted lists, small
// nodes search on the calling thread.
int ownKdSearchThreads(int axes, int32_t n, bool kept);
void localFindBestSplitSortSearch_MT(KdSplitChoice* choice, const KdBuildNode* node,
                                     const float* box, float* const* work, float f,
                                     const KdEventView* events = nullptr);
void ownKdSweep(const float* lower, const float* upper, int32_t n, float lo, float hi, float e1,
                float e2, KdSplitChoice* out);
void ownKdSweepPlanar(const float* lower, const float* upper, int32_t n, const float* planar,
                      int32_t p, float lo, float hi, float e1, float e2, KdSplitChoice* out);
Status ownRadixSort_32f(float* keys, float* buffer, int32_t count);
// The radix sort's first read: every key to its order-preserving value, and
// the three digits' histograms as starting positions.
void ownKdRadixHistograms(uint32_t* keys, int32_t count, uint32_t (*hist)[2048]);

}  // namespace ozmr
