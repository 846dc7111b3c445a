// Subdivision of the build tree: per node the cost-model decision between a
// leaf and a split, the distribution of the entries to the two children
// (cutting the polygons that straddle the plane) and the leaf lists.  An
// explicit stack replaces recursion; the part above a split is always taken
// up first.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "../../frame/parallel.h"
#include "../../frame/primitives.h"
#include "kd_build_records.h"
#include "kd_events.h"

namespace ozmr {

namespace {

struct KdBuildTask {
  KdBuildNode* node;
  float box[6];
  uint32_t depth;
  uint8_t* entryMark;
  uint8_t* vertexMark;
  KdEventLists events;  // the node's sorted events, when kept
};

// Cursor of a pool back to a mark, when the mark belongs to that pool.
void ownKdRewind(KdPool* pool, uint8_t* mark) {
  if (mark >= pool->base && mark <= pool->end) pool->cursor = mark;
}

KdBuildEntry* ownKdEntries(const KdBuildNode* n) { return static_cast<KdBuildEntry*>(n->link); }

void ownKdCopyEntries(const KdBuildEntry* from, KdBuildEntry* to, int32_t count) {
  if (count > 0) ownCopy_32u(from, to, 4 * count);
}

// The polygon parts as they are built, bounded by what a record can hold.
struct KdPart {
  const float* v[kKdMaxPolygon];
  int n = 0;
  bool push(const float* p) {
    if (n == kKdMaxPolygon) return false;
    v[n++] = p;
    return true;
  }
};

// Finishes a node as a leaf: its triangle numbers from the leaf-list arena,
// its polygon records back to the free lists.
Status ownKdMakeLeaf(KdBuildState* st, KdBuildNode* node) {
  const int32_t n = int32_t(node->value);
  const KdBuildEntry* e = ownKdEntries(node);
  void* p = nullptr;
  Status s = ownKdArenaRequest(st, &st->listArena, uint64_t(4) * uint64_t(n), &p);
  if (s != StatusOk) return s;
  uint32_t* list = static_cast<uint32_t*>(p);
  for (int32_t i = 0; i < n; ++i) {
    list[i] = uint32_t(int32_t(e[i].id) >> 5);
    const uint32_t count = e[i].id & 31u;
    assert(count <= uint32_t(kKdMaxPolygon));
    const float** rec = e[i].polygon;
    rec[0] = reinterpret_cast<const float*>(st->freeLists[count]);
    st->freeLists[count] = rec;
  }
  node->link = n ? list : nullptr;
  return StatusOk;
}

}  // namespace

Status ownKdSplitPolygon(const KdBuildEntry* entry, KdBuildEntry* below, KdBuildEntry* above,
                         float position, int axis, KdBuildState* st) {
  const int n = int(entry->id & 31u);
  const float* const* v = entry->polygon;
  const int m = ownKdMinPos(entry->extremes, axis);
  const int M = ownKdMaxPos(entry->extremes, axis);
  assert(n >= 3 && n <= kKdMaxPolygon && m < n && M < n);
  auto next = [n](int i) { return i + 1 == n ? 0 : i + 1; };
  KdPart B, A;
  Status s = StatusOk;

  // a crossing between p and q: q itself when it lies on the plane, else a
  // new vertex from the pool
  auto crossing = [&](const float* p, int& j, const float** out) -> Status {
    const float* q = v[j];
    if (q[axis] == position) {
      *out = q;
      j = next(j);
      return StatusOk;
    }
    void* slot = nullptr;
    Status r = ownKdPoolRequest(&st->vertexPool, 12, &slot);
    if (r != StatusOk) return r;
    float* x = static_cast<float*>(slot);
    ownKdCrossing(p, q, axis, position, x);
    *out = x;
    return StatusOk;
  };
  // a part longer than a record means coordinates that are not ordered
  // (not a number): report the disagreement instead of writing past it
  constexpr Status kTooLong = StatusBuildMismatch;

  // appends the vertices from j on while `keep` holds, never past v[m]
  int j = next(m);
  auto walk = [&](KdPart& part, auto keep) -> Status {
    for (int steps = 0; j != m && steps < n && keep(v[j][axis]); ++steps) {
      if (!part.push(v[j])) return kTooLong;
      j = next(j);
    }
    return StatusOk;
  };
  // the crossing after the last vertex of `from` ends it and starts or
  // closes `to`
  auto cross = [&](KdPart& from, KdPart& to) -> Status {
    const float* x = nullptr;
    const Status r = crossing(from.v[from.n - 1], j, &x);
    if (r != StatusOk) return r;
    return from.push(x) && to.push(x) ? StatusOk : kTooLong;
  };
  auto isBelow = [position](float c) { return c < position; };
  auto isAbove = [position](float c) { return c > position; };
  auto any = [](float) { return true; };

  B.push(v[m]);
  if ((s = walk(B, isBelow)) != StatusOk || (s = cross(B, A)) != StatusOk) return s;
  // up to and including the vertex of the maximum
  for (int steps = 0;; ++steps) {
    if (!A.push(v[j])) return kTooLong;
    if (j == M || steps >= n) break;
    j = next(j);
  }
  j = next(j);
  if ((s = walk(A, isAbove)) != StatusOk || (s = cross(A, B)) != StatusOk) return s;
  if ((s = walk(B, any)) != StatusOk) return s;

  const uint32_t triangle = entry->id & ~31u;
  const KdPart* parts[2] = {&B, &A};
  KdBuildEntry* dest[2] = {below, above};
  for (int k = 0; k < 2; ++k) {
    const float** rec = nullptr;
    s = ownKdPolygonRecord(st, parts[k]->n, &rec);
    if (s != StatusOk) return s;
    std::memcpy(rec, parts[k]->v, sizeof(const float*) * size_t(parts[k]->n));
    dest[k]->id = triangle | uint32_t(parts[k]->n);
    dest[k]->extremes = ownKdExtremes(rec, parts[k]->n);
    dest[k]->polygon = rec;
  }
  return StatusOk;
}

namespace {

// Distributes the node's entries into the two child blocks; every write is
// bounded by the predicted counts.  With `code`, every entry's side and place
// in its child, and the places of the parts of every cut entry, are noted
// for the kept event lists.
struct KdSides {
  uint32_t* code;
  uint32_t* partBelow;
  uint32_t* partAbove;
  int32_t cut;
};

Status ownKdDistribute(KdBuildState* st, const KdBuildEntry* entries, int32_t n,
                       const KdSplitChoice& ch, KdBuildEntry* left, KdBuildEntry* right, KdSides* sides) {
  const int axis = ch.axis;
  const float pos = ch.position;
  int32_t nl = 0, nr = 0;
  for (int32_t i = 0; i < n; ++i) {
    const KdBuildEntry& e = entries[i];
    const float lo = e.polygon[ownKdMinPos(e.extremes, axis)][axis];
    const float hi = e.polygon[ownKdMaxPos(e.extremes, axis)][axis];
    bool toLeft, toRight;
    if (lo == hi) {
      toLeft = lo < pos || (lo == pos && ch.planarSide == 0);
      toRight = !toLeft;
    } else if (hi <= pos) {
      toLeft = true;
      toRight = false;
    } else if (lo >= pos) {
      toLeft = false;
      toRight = true;
    } else {
      toLeft = toRight = true;
    }
    if ((toLeft && nl >= ch.leftCount) || (toRight && nr >= ch.rightCount))
      return StatusBuildMismatch;
    if (sides) {
      if (toLeft && toRight) {
        sides->code[i] = 3u << kKdSideShift;
        sides->partBelow[sides->cut] = uint32_t(nl);
        sides->partAbove[sides->cut++] = uint32_t(nr);
      } else {
        sides->code[i] = toLeft ? (1u << kKdSideShift | uint32_t(nl)) : (2u << kKdSideShift | uint32_t(nr));
      }
    }
    if (toLeft && toRight) {
      Status s = ownKdSplitPolygon(&e, &left[nl], &right[nr], pos, axis, st);
      if (s != StatusOk) return s;
      ++nl;
      ++nr;
    } else if (toLeft) {
      left[nl++] = e;
    } else {
      right[nr++] = e;
    }
  }
  if (nl != ch.leftCount || nr != ch.rightCount) return StatusBuildMismatch;
  return StatusOk;
}

void ownKdInPlaceSearch(KdBuildState* st, const KdBuildNode* node, const float* box, float f,
                        double leafCost, const KdEventView* events, KdSplitChoice* choice) {
  const int32_t n = int32_t(node->value);
  KdSplitChoice records[3];
  float ext[3];
  for (int a = 0; a < 3; ++a) ext[a] = box[3 + a] - box[a];
  for (int a = 0; a < 3; ++a) {
    records[a] = *choice;
    records[a].cost = leafCost;
    const float o1 = ext[a == 0 ? 1 : 0];
    const float o2 = ext[a == 2 ? 1 : 2];
    const bool othersFlat = !(o1 > 1e-5f) && !(o2 > 1e-5f);
    if (ext[a] > 1e-5f && !othersFlat)
      ownKdSearchAxisEvents(events, ownKdEntries(node), n, a, box, st->work, &records[a]);
  }
  const int best = ownKdChooseAxis(records[0].cost, records[1].cost, records[2].cost);
  choice->axis = -1;
  if (ownKdAccept(n, leafCost, records[best].cost, f)) {
    *choice = records[best];
    choice->axis = best;
  }
}

}  // namespace

Status ownKdSubdivide(KdBuildState* st, KdBuildNode* root, float quality, uint32_t maxDepth,
                      const float* rootBox) {
  // the task stack holds one pending first child per level; the readers of
  // the block rely on the same cap
  if (maxDepth > uint32_t(kKdTaskStack)) maxDepth = uint32_t(kKdTaskStack);
  const float f = ownKdAcceptanceFactor(quality);
  KdBuildEntry* W = ownKdEntries(root);
  KdBuildTask stack[kKdTaskStack];
  int top = 0;
  KdBuildTask task{root, {}, 0, st->entryPool.cursor, st->vertexPool.cursor, {}};
  std::memcpy(task.box, rootBox, sizeof task.box);

  // the sorted events, kept from each node to its children
  KdEventStack events{nullptr, 0, 0, false};
  st->events = &events;
  struct Release {
    KdBuildState* st;
    ~Release() {
      ownKdEventsRelease(st);
      st->events = nullptr;
    }
  } release{st};
  const int threads = std::min(3, ownRequestThreads());  // one per axis at most
  if (maxDepth > 0) {
    const Status s = ownKdEventsRoot(st, W, int32_t(root->value), threads, &task.events);
    if (s != StatusOk) return s;
  }

  for (;;) {
    ownKdRewind(&st->entryPool, task.entryMark);
    ownKdRewind(&st->vertexPool, task.vertexMark);
    KdBuildNode* node = task.node;
    const int32_t n = int32_t(node->value);

    KdEventView view;
    const bool kept = task.events.valid && !events.off;
    if (kept) ownKdEventsView(st, task.events, &view);
    KdSplitChoice choice{0.0, 0.0f, -1, 0, 0, 1};
    if (task.depth < maxDepth) {
      const double leafCost = ownKdLeafCost(n, task.box);
      choice.cost = leafCost;
      if (n <= kKdInPlaceMax)
        ownKdInPlaceSearch(st, node, task.box, f, leafCost, kept ? &view : nullptr, &choice);
      else
        localFindBestSplitSortSearch_MT(&choice, node, task.box, st->work, f, kept ? &view : nullptr);
    }

    if (choice.axis >= 0) {
      const int axis = choice.axis;
      void* p = nullptr;
      Status s = ownKdArenaRequest(st, &st->nodeArena, 2 * sizeof(KdBuildNode), &p);
      if (s != StatusOk) return s;
      KdBuildNode* kids = static_cast<KdBuildNode*>(p);
      kids[0] = *node;
      kids[1] = *node;
      node->type = uint32_t(axis);
      std::memcpy(&node->value, &choice.position, sizeof node->value);
      node->link = kids;
      const uint32_t depth = task.depth + 1;
      float boxBelow[6], boxAbove[6];
      std::memcpy(boxBelow, task.box, sizeof boxBelow);
      std::memcpy(boxAbove, task.box, sizeof boxAbove);
      boxBelow[3 + axis] = choice.position;
      boxAbove[axis] = choice.position;

      if (choice.leftCount == 0 || choice.rightCount == 0) {
        // empty space on one side: the entries move to the other child
        // unchanged and nothing is copied
        const int empty = choice.leftCount == 0 ? 0 : 1;
        kids[empty].value = 0;
        kids[empty].link = nullptr;
        task.node = &kids[1 - empty];
        std::memcpy(task.box, empty == 0 ? boxAbove : boxBelow, sizeof task.box);
        task.depth = depth;
        continue;
      }

      assert(top < kKdTaskStack);
      KdBuildTask& pushed = stack[top++];
      pushed.node = &kids[0];
      std::memcpy(pushed.box, boxBelow, sizeof pushed.box);
      pushed.depth = depth;
      pushed.entryMark = st->entryPool.cursor;
      // children at the depth cap become leaves without a search: no lists
      bool keep = kept && !events.off && depth < maxDepth;
      if (keep) {
        s = ownKdEventsReserve(st, ownKdEventsSplitWords(choice.leftCount, choice.rightCount, 0), &keep);
        if (s != StatusOk) return s;
      }

      void* lp = nullptr;
      void* rp = nullptr;
      s = ownKdPoolRequest(&st->entryPool, uint64_t(16) * uint64_t(choice.leftCount), &lp);
      if (s == StatusOk)
        s = ownKdPoolRequest(&st->entryPool, uint64_t(16) * uint64_t(choice.rightCount), &rp);
      if (s != StatusOk) return s;
      KdBuildEntry* left = static_cast<KdBuildEntry*>(lp);
      KdBuildEntry* right = static_cast<KdBuildEntry*>(rp);
      KdSides sides{reinterpret_cast<uint32_t*>(st->work[0]), reinterpret_cast<uint32_t*>(st->work[1]),
                    reinterpret_cast<uint32_t*>(st->work[2]), 0};
      s = ownKdDistribute(st, W, n, choice, left, right, keep ? &sides : nullptr);
      if (s != StatusOk) return s;
      // the distribution's polygon records may have taken the lists' room
      keep = keep && !events.off;
      if (keep) {
        s = ownKdEventsReserve(st, ownKdEventsSplitWords(choice.leftCount, choice.rightCount, sides.cut), &keep);
        if (s != StatusOk) return s;
      }
      pushed.events.valid = false;
      if (keep) {
        KdEventLists above;
        const int32_t both = choice.leftCount + choice.rightCount;
        ownKdEventsSplit(st, task.events, sides.code, sides.partBelow, sides.partAbove, sides.cut, left,
                         choice.leftCount, right, choice.rightCount, both >= 4 * kKdThreadedMin ? threads : 1,
                         &pushed.events, &above);
        task.events = above;
      } else {
        task.events.valid = false;
      }

      pushed.vertexMark = st->vertexPool.cursor;
      kids[0].value = uint32_t(choice.leftCount);
      kids[0].link = left;
      ownKdCopyEntries(right, W, choice.rightCount);
      kids[1].value = uint32_t(choice.rightCount);
      kids[1].link = W;
      task.node = &kids[1];
      std::memcpy(task.box, boxAbove, sizeof task.box);
      task.depth = depth;
      task.entryMark = reinterpret_cast<uint8_t*>(right);
      task.vertexMark = st->vertexPool.cursor;
      continue;
    }

    Status s = ownKdMakeLeaf(st, node);
    if (s != StatusOk) return s;
    if (top == 0) return StatusOk;
    task = stack[--top];
    if (task.events.valid && !events.off) events.top = task.events.at + ownKdEventWords(task.events.m);
    ownKdCopyEntries(ownKdEntries(task.node), W, int32_t(task.node->value));
    task.node->link = W;
  }
}

}  // namespace ozmr
