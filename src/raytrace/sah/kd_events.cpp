// Sorted event lists kept from a node to its children (see kd_events.h).
#include "kd_events.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "../../frame/primitives.h"

namespace ozmr {

namespace {

constexpr uint64_t kEnd = ~uint64_t(0);  // ends a list of added events

inline uint32_t ownBits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}
inline float ownFloat(uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}
// The radix sort's order-preserving transform and its inverse.
inline uint32_t ownKey(uint32_t b) { return (b & 0x80000000u) ? ~b : (b ^ 0x80000000u); }
inline uint32_t ownUnkey(uint32_t k) { return (k & 0x80000000u) ? (k ^ 0x80000000u) : ~k; }

// The values of an entry on an axis, as the search gathers them.
inline void ownKdSpan(const KdBuildEntry& e, int axis, float* lo, float* hi) {
  *lo = e.polygon[ownKdMinPos(e.extremes, axis)][axis];
  *hi = e.polygon[ownKdMaxPos(e.extremes, axis)][axis];
}

// Sorts values with their entry numbers by the transformed key, using two
// buffers of n words.  The order of equal keys does not matter: their
// values are the same bits.
void ownKdSortPairs(float* values, uint32_t* ids, int32_t n, uint32_t* tk, uint32_t* ti) {
  if (n < 2) return;
  uint32_t* k = reinterpret_cast<uint32_t*>(values);
  if (n <= 48) {
    for (int32_t i = 1; i < n; ++i) {
      const uint32_t key = ownKey(k[i]);
      const uint32_t bits = k[i];
      const uint32_t id = ids[i];
      int32_t j = i;
      for (; j > 0 && ownKey(k[j - 1]) > key; --j) {
        k[j] = k[j - 1];
        ids[j] = ids[j - 1];
      }
      k[j] = bits;
      ids[j] = id;
    }
    return;
  }
  alignas(128) uint32_t hist[3][2048];
  ownKdRadixHistograms(k, n, hist);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t at = hist[0][k[i] & 0x7FF]++;
    tk[at] = k[i];
    ti[at] = ids[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t at = hist[1][(tk[i] >> 11) & 0x7FF]++;
    k[at] = tk[i];
    ids[at] = ti[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t at = hist[2][k[i] >> 22]++;
    tk[at] = k[i];
    ti[at] = ids[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    k[i] = ownUnkey(tk[i]);
    ids[i] = ti[i];
  }
}

// A child's output list: values and entry numbers, and the sorted events of
// the child's new polygon parts still to be merged in.  The arrays have room
// for one value more than the list holds: the split below writes every event
// to both children and only moves on in the child it belongs to.
struct KdListOut {
  float* v;
  uint32_t* id;
  int32_t n;
  const uint64_t* add;
};

inline void ownKdTake(KdListOut& o) {
  const uint64_t e = *o.add++;
  o.v[o.n] = ownFloat(ownUnkey(uint32_t(e >> 32)));
  o.id[o.n] = uint32_t(e);
  ++o.n;
}

// The parts' events of one child below `key`, merged in from the child's
// count n on; returns the key of the next one (high half) and the new count
// (low half), so that the caller keeps its counts in registers.
__attribute__((noinline)) uint64_t ownKdTakeBelow(KdListOut& o, int32_t n, uint32_t key) {
  o.n = n;
  while (uint32_t(*o.add >> 32) < key) ownKdTake(o);
  return (*o.add & ~uint64_t(0xFFFFFFFFu)) | uint32_t(o.n);
}

// One parent list into the two children's: the events of entries kept
// whole keep their order; the parts' events are merged in by key.
void ownKdSplitList(const float* v, const uint32_t* id, int32_t n, const uint32_t* code, KdListOut* out) {
  float* const v0 = out[0].v;
  float* const v1 = out[1].v;
  uint32_t* const i0 = out[0].id;
  uint32_t* const i1 = out[1].id;
  int32_t n0 = out[0].n, n1 = out[1].n;
  uint32_t next0 = uint32_t(*out[0].add >> 32);
  uint32_t next1 = uint32_t(*out[1].add >> 32);
  constexpr int32_t kAhead = 24;
  auto step = [&](int32_t i) __attribute__((always_inline)) {
    const uint32_t c = code[id[i]];
    const uint32_t side = c >> kKdSideShift;
    const float x = v[i];
    const uint32_t key = ownKey(ownBits(x));
    if (__builtin_expect(key > next0, 0) && side == 1) {
      const uint64_t r = ownKdTakeBelow(out[0], n0, key);
      next0 = uint32_t(r >> 32);
      n0 = int32_t(uint32_t(r));
    }
    if (__builtin_expect(key > next1, 0) && side == 2) {
      const uint64_t r = ownKdTakeBelow(out[1], n1, key);
      next1 = uint32_t(r >> 32);
      n1 = int32_t(uint32_t(r));
    }
    const uint32_t at = c & kKdIndexMask;
    v0[n0] = x;
    i0[n0] = at;
    n0 += side == 1;
    v1[n1] = x;
    i1[n1] = at;
    n1 += side == 2;
  };
  int32_t i = 0;
  for (; i + kAhead < n; ++i) {
    __builtin_prefetch(code + id[i + kAhead]);
    step(i);
  }
  for (; i < n; ++i) step(i);
  out[0].n = n0;
  out[1].n = n1;
  while (*out[0].add != kEnd) ownKdTake(out[0]);
  while (*out[1].add != kEnd) ownKdTake(out[1]);
}

struct KdAxisArrays {
  float* lowV;
  uint32_t* lowI;
  float* upV;
  uint32_t* upI;
  uint32_t* at;  // start of array 0
  int32_t m;
};

// Arrays of m + 1 words each (see KdListOut); the flat values end at m.
KdAxisArrays ownKdAxisArrays(uint32_t* base, uint64_t at, int32_t m, int axis) {
  const uint64_t w = uint64_t(m) + 1;
  uint32_t* a = base + at + 4 * w * uint64_t(axis);
  return {reinterpret_cast<float*>(a), a + w, reinterpret_cast<float*>(a + 2 * w), a + 3 * w, a, m};
}

// The root's lists of one axis; tmp holds 4 n words.
void ownKdRootAxis(const KdBuildEntry* entries, int32_t n, int axis, const KdAxisArrays& a, uint32_t* tmp,
                   int32_t* nl, int32_t* np) {
  float* flatV = reinterpret_cast<float*>(tmp);
  uint32_t* flatI = tmp + n;
  int32_t l = 0, p = 0;
  for (int32_t i = 0; i < n; ++i) {
    float lo, hi;
    ownKdSpan(entries[i], axis, &lo, &hi);
    if (std::isnan(lo) || std::isnan(hi)) continue;
    if (lo == hi) {
      flatV[p] = lo;
      flatI[p++] = uint32_t(i);
    } else {
      a.lowV[l] = lo;
      a.lowI[l] = uint32_t(i);
      a.upV[l] = hi;
      a.upI[l++] = uint32_t(i);
    }
  }
  uint32_t* tk = tmp + 2 * uint64_t(n);
  uint32_t* ti = tmp + 3 * uint64_t(n);
  ownKdSortPairs(a.lowV, a.lowI, l, tk, ti);
  ownKdSortPairs(a.upV, a.upI, l, tk, ti);
  ownKdSortPairs(flatV, flatI, p, tk, ti);
  std::memcpy(a.lowV + (n - p), flatV, 4 * size_t(p));
  std::memcpy(a.lowI + (n - p), flatI, 4 * size_t(p));
  *nl = l;
  *np = p;
}

void ownKdSortAdded(uint64_t* e, int32_t n) {
  if (n > 24) {
    std::sort(e, e + n);
    return;
  }
  for (int32_t i = 1; i < n; ++i) {
    const uint64_t x = e[i];
    int32_t j = i;
    for (; j > 0 && e[j - 1] > x; --j) e[j] = e[j - 1];
    e[j] = x;
  }
}

// The events of the new parts of one child on one axis, sorted and ended.
// Returns the number of flat ones; the lower/upper count goes to *nl.
int32_t ownKdPartEvents(const KdBuildEntry* child, const uint32_t* parts, int32_t k, int axis, uint64_t* low,
                        uint64_t* up, uint64_t* flat, int32_t* nl) {
  int32_t l = 0, p = 0;
  for (int32_t j = 0; j < k; ++j) {
    float lo, hi;
    ownKdSpan(child[parts[j]], axis, &lo, &hi);
    if (std::isnan(lo) || std::isnan(hi)) continue;
    const uint64_t at = parts[j];
    if (lo == hi) {
      flat[p++] = uint64_t(ownKey(ownBits(lo))) << 32 | at;
    } else {
      low[l] = uint64_t(ownKey(ownBits(lo))) << 32 | at;
      up[l++] = uint64_t(ownKey(ownBits(hi))) << 32 | at;
    }
  }
  ownKdSortAdded(low, l);
  ownKdSortAdded(up, l);
  ownKdSortAdded(flat, p);
  low[l] = up[l] = flat[p] = kEnd;
  *nl = l;
  return p;
}

struct KdSplitJob {
  uint32_t* base;
  const KdEventLists* parent;
  const uint32_t* code;
  const uint32_t* part[2];
  int32_t k;
  const KdBuildEntry* child[2];
  int32_t count[2];
  uint64_t at[2];
  uint64_t tmp;  // 6 (k + 1) 64-bit words per axis
  KdEventLists* out[2];
};

void ownKdSplitAxis(const KdSplitJob& job, int axis) {
  const KdEventLists& P = *job.parent;
  const KdAxisArrays pa = ownKdAxisArrays(job.base, P.at, P.m, axis);
  const int32_t pnl = P.nl[axis], pnp = P.np[axis];
  uint64_t* t = reinterpret_cast<uint64_t*>(job.base + job.tmp) + 6 * (uint64_t(job.k) + 1) * uint64_t(axis);
  const uint64_t stride = uint64_t(job.k) + 1;
  KdListOut low[2], up[2], flat[2];
  KdAxisArrays ca[2];
  int32_t addedLow[2], addedFlat[2];
  for (int c = 0; c < 2; ++c) {
    uint64_t* tl = t + 3 * stride * uint64_t(c);
    addedFlat[c] = ownKdPartEvents(job.child[c], job.part[c], job.k, axis, tl, tl + stride, tl + 2 * stride,
                                   &addedLow[c]);
    ca[c] = ownKdAxisArrays(job.base, job.at[c], job.count[c], axis);
    low[c] = {ca[c].lowV, ca[c].lowI, 0, tl};
    up[c] = {ca[c].upV, ca[c].upI, 0, tl + stride};
  }
  // the flat lists go to the back of array 0: count them first
  int32_t keptFlat[2] = {0, 0};
  const float* pFlatV = pa.lowV + (P.m - pnp);
  const uint32_t* pFlatI = pa.lowI + (P.m - pnp);
  for (int32_t i = 0; i < pnp; ++i) {
    const uint32_t side = job.code[pFlatI[i]] >> kKdSideShift;
    keptFlat[0] += side == 1;
    keptFlat[1] += side == 2;
  }
  for (int c = 0; c < 2; ++c) {
    const int32_t np = keptFlat[c] + addedFlat[c];
    const int32_t m = job.count[c];
    flat[c] = {ca[c].lowV + (m - np), ca[c].lowI + (m - np), 0, t + 3 * stride * uint64_t(c) + 2 * stride};
  }
  // the flat lists last: a lower list's spare write may land on the first
  // flat slot, a flat list's on the spare word at m
  ownKdSplitList(pa.lowV, pa.lowI, pnl, job.code, low);
  ownKdSplitList(pa.upV, pa.upI, pnl, job.code, up);
  ownKdSplitList(pFlatV, pFlatI, pnp, job.code, flat);
  for (int c = 0; c < 2; ++c) {
    assert(low[c].n == up[c].n);
    assert(flat[c].n == keptFlat[c] + addedFlat[c]);
    assert(low[c].n + flat[c].n <= job.count[c]);
    job.out[c]->nl[axis] = low[c].n;
    job.out[c]->np[axis] = flat[c].n;
  }
}

}  // namespace

void ownKdEventsRelease(KdBuildState* st) {
  KdEventStack* es = st->events;
  if (!es) return;
  ownFree(es->base);
  es->base = nullptr;
  es->capacity = es->top = 0;
  es->off = true;
}

Status ownKdEventsReserve(KdBuildState* st, uint64_t words, bool* ok, uint64_t prefer) {
  KdEventStack* es = st->events;
  *ok = false;
  if (!es || es->off) return StatusOk;
  const uint64_t need = es->top + words;
  if (need <= es->capacity) {
    *ok = true;
    return StatusOk;
  }
  uint64_t cap = es->capacity + es->capacity / 2;
  if (cap < need) cap = need;
  if (cap < es->top + prefer) cap = es->top + prefer;
  // the lists only ever use what the budget has free, the old stack and the
  // new one together while it moves; more, and the build goes on sorting at
  // every node
  const uint64_t held = es->capacity;
  if (4 * (cap + held) > st->budget && 4 * (need + held) <= st->budget) cap = need;
  if (4 * (cap + held) > st->budget || 4 * cap > uint64_t(INT32_MAX)) {
    ownKdEventsRelease(st);
    return StatusOk;
  }
  uint32_t* fresh = ownAlloc_32u(int32_t(cap));
  if (!fresh) return StatusNoMemory;
  if (es->top) std::memcpy(fresh, es->base, 4 * es->top);
  ownFree(es->base);
  es->base = fresh;
  es->capacity = cap;
  *ok = true;
  return StatusOk;
}

Status ownKdEventsRoot(KdBuildState* st, const KdBuildEntry* entries, int32_t n, int threads, KdEventLists* out) {
  out->valid = false;
  const int parts = threads > 1 ? 3 : 1;  // sort buffers: one per axis when the axes run on threads
  bool ok = false;
  // the root's split holds the root's lists and both children's at once,
  // the most the stack ever holds: room for that from the start saves
  // growing it
  const uint64_t lists = ownKdEventWords(n);
  const uint64_t words = lists + 4 * uint64_t(n) * uint64_t(parts);
  Status s = ownKdEventsReserve(st, words, &ok, std::max(words, 2 * lists + lists / 4));
  if (s != StatusOk || !ok) return s;
  KdEventStack* es = st->events;
  out->at = es->top;
  out->m = n;
  uint32_t* base = es->base;
  const uint64_t tmp = es->top + ownKdEventWords(n);
  ownKdForAxes(3, threads, [&](int axis) {
    ownKdRootAxis(entries, n, axis, ownKdAxisArrays(base, out->at, n, axis),
                  base + tmp + 4 * uint64_t(n) * uint64_t(parts > 1 ? axis : 0), &out->nl[axis], &out->np[axis]);
  });
  es->top += ownKdEventWords(n);
  out->valid = true;
  return StatusOk;
}

void ownKdEventsView(const KdBuildState* st, const KdEventLists& lists, KdEventView* view) {
  for (int axis = 0; axis < 3; ++axis) {
    const KdAxisArrays a = ownKdAxisArrays(st->events->base, lists.at, lists.m, axis);
    view->lower[axis] = a.lowV;
    view->upper[axis] = a.upV;
    view->nl[axis] = lists.nl[axis];
    view->np[axis] = lists.np[axis];
    view->planar[axis] = a.lowV + (lists.m - lists.np[axis]);
  }
}

uint64_t ownKdEventsSplitWords(int32_t nBelow, int32_t nAbove, int32_t cut) {
  return ownKdEventWords(nBelow) + ownKdEventWords(nAbove) + 36 * (uint64_t(cut) + 1) + 2;
}

void ownKdEventsSplit(KdBuildState* st, const KdEventLists& parent, const uint32_t* code, const uint32_t* partBelow,
                      const uint32_t* partAbove, int32_t k, const KdBuildEntry* below, int32_t nBelow,
                      const KdBuildEntry* above, int32_t nAbove, int threads, KdEventLists* outBelow,
                      KdEventLists* outAbove) {
  KdEventStack* es = st->events;
  assert(parent.at + ownKdEventWords(parent.m) == es->top);
  assert(k <= std::min(nBelow, nAbove));
  assert(es->top + ownKdEventsSplitWords(nBelow, nAbove, k) <= es->capacity);
  KdSplitJob job;
  job.base = es->base;
  job.parent = &parent;
  job.code = code;
  job.part[0] = partBelow;
  job.part[1] = partAbove;
  job.k = k;
  job.child[0] = below;
  job.child[1] = above;
  job.count[0] = nBelow;
  job.count[1] = nAbove;
  job.at[0] = es->top;
  job.at[1] = es->top + ownKdEventWords(nBelow);
  job.tmp = job.at[1] + ownKdEventWords(nAbove);
  job.tmp += job.tmp & 1;  // 64-bit words for the added events
  job.out[0] = outBelow;
  job.out[1] = outAbove;
  ownKdForAxes(3, threads, [&](int axis) { ownKdSplitAxis(job, axis); });
  // both children take the parent's place
  const uint64_t words = ownKdEventWords(nBelow) + ownKdEventWords(nAbove);
  std::memmove(es->base + parent.at, es->base + job.at[0], 4 * words);
  outBelow->at = parent.at;
  outBelow->m = nBelow;
  outBelow->valid = true;
  outAbove->at = parent.at + ownKdEventWords(nBelow);
  outAbove->m = nAbove;
  outAbove->valid = true;
  es->top = outAbove->at + ownKdEventWords(nAbove);
}

// ---- the search on kept lists ---------------------------------------------

namespace {

// Whether a key-ordered list holds both zeros.  The quicksort leaves the
// zeros of such a list in an order of its own, which decides the sign of a
// zero split position.
bool ownKdMixedZeros(const float* v, int32_t n) {
  if (n < 2 || v[0] > 0.0f || v[n - 1] < 0.0f) return false;  // no zero at all
  int32_t lo = 0, hi = n;  // first value at or above positive zero
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ownKey(ownBits(v[mid])) < 0x80000000u)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 && lo < n && ownBits(v[lo - 1]) == 0x80000000u && ownBits(v[lo]) == 0;
}

}  // namespace

void ownKdSearchAxisEvents(const KdEventView* view, const KdBuildEntry* entries, int32_t n, int axis,
                           const float* box, float* const* work4, KdSplitChoice* record) {
  if (view) {
    const int32_t nl = view->nl[axis], np = view->np[axis];
    bool same = true;
    if (nl < kKdRadixMin) same = !ownKdMixedZeros(view->lower[axis], nl) && !ownKdMixedZeros(view->upper[axis], nl);
    if (same && np > 0) same = !ownKdMixedZeros(view->planar[axis], np);
    if (same) {
      ownKdSweepAxis(view->lower[axis], view->upper[axis], nl, view->planar[axis], np, axis, box, record);
      return;
    }
  }
  ownKdSearchAxis(entries, n, axis, box, work4, record);
}

}  // namespace ozmr
