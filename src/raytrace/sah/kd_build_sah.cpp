// The surface-area-heuristic build driver: the memory budget, the state with
// its work arrays, pools and arenas, the root entries (whole triangles, or
// their parts inside a given box), and the hand-over to the subdivision and
// the serialiser.
#include "kd_build_sah.h"

#include <cassert>
#include <cstring>
#include <new>

#include "../../frame/primitives.h"
#include "kd_build_records.h"
#include "kd_events.h"

namespace ozmr {

namespace {

// Every block of the build comes from the 32-bit wrapper; a byte count the
// wrapper cannot express is an allocation failure, never a wrapped request.
void* ownKdAlloc(uint64_t bytes) {
  if (bytes == 0 || bytes > uint64_t(INT32_MAX)) return nullptr;
  return ownAlloc_32u(int32_t((bytes + 3) / 4));
}

// Fixed allocations are charged before they are made: one that the budget
// cannot cover ends the build instead of wrapping the unsigned budget.
Status ownKdChargedAlloc(KdBuildState* st, uint64_t bytes, void** out) {
  if (bytes > st->budget) return StatusMemoryLimitReached;
  *out = nullptr;
  if (bytes == 0) return StatusOk;  // an empty scene's work arrays: never used
  void* p = ownKdAlloc(bytes);
  if (!p) return StatusNoMemory;
  st->budget -= uint32_t(bytes);
  *out = p;
  return StatusOk;
}

Status ownKdPoolInit(KdBuildState* st, KdPool* pool, uint64_t bytes) {
  void* p = nullptr;
  Status s = ownKdChargedAlloc(st, bytes, &p);
  if (s != StatusOk) return s;
  pool->base = static_cast<uint8_t*>(p);
  pool->end = pool->base + bytes;
  pool->cursor = pool->base;
  return StatusOk;
}

void ownKdPoolRelease(KdPool* pool) {
  ownFree(pool->base);
  pool->base = pool->end = pool->cursor = nullptr;
}

void ownKdReleaseWork(KdBuildState* st) {
  for (float*& w : st->work) {
    ownFree(w);
    w = nullptr;
  }
}

void ownKdReleaseAll(KdBuildState* st) {
  ownKdArenaRelease(&st->polygonArena);
  ownKdArenaRelease(&st->nodeArena);
  ownKdArenaRelease(&st->listArena);
  ownKdPoolRelease(&st->entryPool);
  ownKdPoolRelease(&st->vertexPool);
  ownKdReleaseWork(st);
  ownFree(st);
}

// Pool sizes: the estimate rounded down to 16 MiB, plus 16 MiB.
uint64_t ownKdPoolBytes(uint64_t estimate) { return (estimate & ~(kKdPoolStep - 1)) + kKdPoolStep; }

// The smallest box of the vertices, without margin.  With no vertices there is
// nothing to read: an empty box at the origin.
void ownKdVertexBox(const float* v, int32_t count, float* box) {
  if (count < 1) {
    for (int i = 0; i < 6; ++i) box[i] = 0.0f;
    return;
  }
  for (int c = 0; c < 3; ++c) box[c] = box[3 + c] = v[c];
  for (int64_t i = 1; i < count; ++i) {
    const float* p = v + 3 * i;
    for (int c = 0; c < 3; ++c) {
      if (p[c] < box[c]) box[c] = p[c];
      if (p[c] > box[3 + c]) box[3 + c] = p[c];
    }
  }
}

const float* ownKdVertex(const KdBuildState* st, int32_t index) {
  // the index array's vertex numbers are formed into offsets as 32-bit products
  return st->vertices + int32_t(3 * index);
}

Status ownKdWholeTriangles(KdBuildState* st, int32_t triangleCount, KdBuildEntry** first) {
  void* p = nullptr;
  Status s = ownKdPoolRequest(&st->entryPool, uint64_t(16) * uint64_t(triangleCount), &p);
  if (s != StatusOk) return s;
  KdBuildEntry* entries = static_cast<KdBuildEntry*>(p);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const float** rec = nullptr;
    s = ownKdArenaRequest(st, &st->polygonArena, 24, reinterpret_cast<void**>(&rec));
    if (s != StatusOk) return s;
    const int32_t* tri = st->indices + 4 * int64_t(t);
    for (int k = 0; k < 3; ++k) rec[k] = ownKdVertex(st, tri[k]);
    entries[t].id = uint32_t(t) << 5 | 3u;
    entries[t].extremes = ownKdExtremes(rec, 3);
    entries[t].polygon = rec;
  }
  *first = entries;
  return StatusOk;
}

}  // namespace

// ---- arenas and pools -------------------------------------------------

void ownKdArenaInit(KdArenaChunk* head) {
  head->next = head->prev = head;
  head->base = head->end = head->cursor = nullptr;
}

void ownKdArenaRelease(KdArenaChunk* head) {
  if (!head->next) return;
  KdArenaChunk* c = head->next;
  while (c != head) {
    KdArenaChunk* next = c->next;
    ownFree(c);
    c = next;
  }
  ownKdArenaInit(head);
}

Status ownKdArenaRequest(KdBuildState* st, KdArenaChunk* head, uint64_t s, void** out) {
  KdArenaChunk* tail = head->prev;
  if (s < uint64_t(tail->end - tail->cursor)) {
    *out = tail->cursor;
    tail->cursor += s;
    return StatusOk;
  }
  const uint64_t data = s < kKdChunkData ? kKdChunkData : s;
  const uint64_t charge = data + kKdChunkHeader;
  if (st->budget < charge) return StatusMemoryLimitReached;
  // the kept event lists live in the budget's free part: give them up
  // before the chunk takes it
  if (st->events && 4 * st->events->capacity > st->budget - charge) ownKdEventsRelease(st);
  KdArenaChunk* c = static_cast<KdArenaChunk*>(ownKdAlloc(charge));
  if (!c) return StatusNoMemory;
  st->budget -= uint32_t(charge);
  c->base = reinterpret_cast<uint8_t*>(c) + kKdChunkHeader;
  c->end = c->base + data;
  c->cursor = c->base + s;
  c->prev = tail;
  c->next = head;
  tail->next = c;
  head->prev = c;
  *out = c->base;
  return StatusOk;
}

Status ownKdPoolRequest(KdPool* pool, uint64_t s, void** out) {
  if (s >= uint64_t(pool->end - pool->cursor)) return StatusMemoryLimitReached;
  *out = pool->cursor;
  pool->cursor += s;
  return StatusOk;
}

Status ownKdPolygonRecord(KdBuildState* st, int n, const float*** out) {
  assert(n >= 0 && n <= kKdMaxPolygon);
  const float** rec = st->freeLists[n];
  if (rec) {
    st->freeLists[n] = reinterpret_cast<const float**>(const_cast<float*>(rec[0]));
    *out = rec;
    return StatusOk;
  }
  return ownKdArenaRequest(st, &st->polygonArena, uint64_t(8) * uint64_t(n),
                           reinterpret_cast<void**>(out));
}

// ---- geometry ---------------------------------------------------------

uint32_t ownKdExtremes(const float* const* v, int n) {
  uint32_t bits = 0;
  for (int c = 0; c < 3; ++c) {
    int mx = 0, mn = 0;
    for (int i = 1; i < n; ++i) {
      // ties stay with the earlier vertex
      if (v[i][c] > v[mx][c]) mx = i;
      if (v[i][c] < v[mn][c]) mn = i;
    }
    bits |= uint32_t(mx) << (5 * c);
    bits |= uint32_t(mn) << (15 + 5 * c);
  }
  return bits;
}

void ownKdCrossing(const float* p, const float* q, int axis, float b, float* out) {
  const double pa = p[axis];
  const double qa = q[axis];
  const double u = (double(b) - pa) / (qa - pa);
  for (int c = 0; c < 3; ++c) {
    if (c == axis) {
      out[c] = b;
      continue;
    }
    const double d = double(q[c]) - double(p[c]);
    const double step = d * u;
    out[c] = float(double(p[c]) + step);
  }
}

// ---- clipping to the caller's box ---------------------------------------

namespace {

struct ClipPoint {
  const float* source;  // a vertex of the caller's array, or null for a made point
  float p[3];
};

// Room for every point one slab can make from a polygon of at most nine.
constexpr int kClipRoom = 3 * kKdMaxPolygon;

int ownKdClipSlab(const ClipPoint* in, int n, int axis, float mn, float mx, ClipPoint* out) {
  int m = 0;
  auto cross = [&](const ClipPoint& P, const ClipPoint& Q, float b) {
    out[m].source = nullptr;
    ownKdCrossing(P.p, Q.p, axis, b, out[m].p);
    ++m;
  };
  for (int i = 0; i < n; ++i) {
    const ClipPoint& P = in[i];
    const ClipPoint& Q = in[i + 1 == n ? 0 : i + 1];
    const float pc = P.p[axis];
    const float qc = Q.p[axis];
    if (pc >= mn && pc <= mx) out[m++] = P;
    if (!(qc > pc)) {
      if (pc > mx && qc < mx) cross(P, Q, mx);
      if (pc > mn && qc < mn) cross(P, Q, mn);
    } else {
      if (pc < mn && qc > mn) cross(P, Q, mn);
      if (pc < mx && qc > mx) cross(P, Q, mx);
    }
  }
  return m;
}

}  // namespace

Status ownKdClipTrianglesToBox(KdBuildEntry** first, int32_t* count, const int32_t* indices,
                               int32_t triangleCount, const float* box, KdBuildState* st) {
  KdBuildEntry* start = nullptr;
  int32_t kept = 0;
  ClipPoint bufA[kClipRoom];
  ClipPoint bufB[kClipRoom];
  for (int32_t t = 0; t < triangleCount; ++t) {
    const int32_t* tri = indices + 4 * int64_t(t);
    ClipPoint* cur = bufA;
    ClipPoint* next = bufB;
    for (int k = 0; k < 3; ++k) {
      cur[k].source = ownKdVertex(st, tri[k]);
      std::memcpy(cur[k].p, cur[k].source, sizeof cur[k].p);
    }
    int n = 3;
    for (int axis = 0; axis < 3 && n >= 3; ++axis) {
      n = ownKdClipSlab(cur, n, axis, box[axis], box[3 + axis], next);
      // a convex clip of a triangle never has more than nine points; more
      // means coordinates no polygon record can describe
      if (n > kKdMaxPolygon) return StatusBuildMismatch;
      ClipPoint* swap = cur;
      cur = next;
      next = swap;
    }
    if (n < 3) continue;

    const float** rec = nullptr;
    Status s = ownKdPolygonRecord(st, n, &rec);
    if (s != StatusOk) return s;
    for (int k = 0; k < n; ++k) {
      if (cur[k].source) {
        rec[k] = cur[k].source;
        continue;
      }
      void* slot = nullptr;
      s = ownKdPoolRequest(&st->vertexPool, 12, &slot);
      if (s != StatusOk) return s;
      std::memcpy(slot, cur[k].p, 12);
      rec[k] = static_cast<const float*>(slot);
    }
    void* e = nullptr;
    s = ownKdPoolRequest(&st->entryPool, sizeof(KdBuildEntry), &e);
    if (s != StatusOk) return s;
    KdBuildEntry* entry = static_cast<KdBuildEntry*>(e);
    if (!start) start = entry;
    entry->id = uint32_t(t) << 5 | uint32_t(n);
    entry->extremes = ownKdExtremes(rec, n);
    entry->polygon = rec;
    ++kept;
  }
  *first = start;
  *count = kept;
  return StatusOk;
}

Status ownKdBuildSah(const float* vertices, const int32_t* indices, int32_t vertexCount,
                     int32_t triangleCount, KdTreeNode** block, int32_t* size, float quality,
                     uint32_t maxDepth, uint32_t memoryLimit, const BoundingBox* boundBox) {
  const uint64_t V = vertexCount > 0 ? uint64_t(vertexCount) : 0;
  const uint64_t T = triangleCount > 0 ? uint64_t(triangleCount) : 0;
  // formed in 64 bits: a 32-bit sum wraps for large scenes and lets them pass
  const uint64_t minimum = 12 * V + 84 * T + 0x20001E0u;
  if (uint64_t(memoryLimit) < minimum) return StatusNoMemory;

  KdBuildState* st = static_cast<KdBuildState*>(ownKdAlloc(kKdStateBytes));
  if (!st) return StatusNoMemory;
  std::memset(static_cast<void*>(st), 0, kKdStateBytes);
  st->limit = memoryLimit;
  st->budget = memoryLimit - kKdStateBytes;
  ownKdArenaInit(&st->nodeArena);
  ownKdArenaInit(&st->listArena);
  ownKdArenaInit(&st->polygonArena);

  Status s = StatusOk;
  for (float*& w : st->work) {
    void* p = nullptr;
    s = ownKdChargedAlloc(st, 4 * T, &p);
    if (s != StatusOk) break;
    w = static_cast<float*>(p);
  }
  if (s == StatusOk) s = ownKdPoolInit(st, &st->entryPool, ownKdPoolBytes(36 * T));
  if (s == StatusOk) s = ownKdPoolInit(st, &st->vertexPool, ownKdPoolBytes(48 * V));
  if (s != StatusOk) {
    ownKdReleaseAll(st);
    return s;
  }
  st->vertices = vertices;
  st->verticesEnd = vertices + 3 * V;
  st->indices = indices;
  st->indicesEnd = indices + 4 * T;

  float rootBox[6];
  KdBuildEntry* entries = nullptr;
  int32_t count = 0;
  if (boundBox) {
    // the caller's box as it is: six floats, minima then maxima
    static_assert(sizeof(BoundingBox) == sizeof rootBox, "a box is six floats");
    std::memcpy(rootBox, boundBox, sizeof rootBox);
    s = ownKdClipTrianglesToBox(&entries, &count, indices, int32_t(T), rootBox, st);
  } else {
    ownKdVertexBox(vertices, int32_t(V), rootBox);
    s = ownKdWholeTriangles(st, int32_t(T), &entries);
    count = int32_t(T);
  }

  KdBuildNode* root = nullptr;
  if (s == StatusOk) {
    void* p = nullptr;
    s = ownKdArenaRequest(st, &st->nodeArena, 2 * sizeof(KdBuildNode), &p);
    root = static_cast<KdBuildNode*>(p);
  }
  if (s == StatusOk) {
    root->type = kKdLeaf;
    root->value = uint32_t(count);
    root->link = count ? entries : nullptr;
    if (count != 0) s = ownKdSubdivide(st, root, quality, maxDepth, rootBox);
  }
  if (s == StatusOk) {
    // the serialiser reads only the nodes and the leaf lists
    ownKdArenaRelease(&st->polygonArena);
    ownKdPoolRelease(&st->entryPool);
    ownKdPoolRelease(&st->vertexPool);
    ownKdReleaseWork(st);
    s = ownKdSerialize(root, block, size);
  }
  ownKdReleaseAll(st);
  return s;
}

}  // namespace ozmr
