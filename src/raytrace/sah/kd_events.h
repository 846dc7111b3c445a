// Sorted event lists kept from a node to its children.  The split search
// sweeps, per axis, the ascending lists of the entries' lower and upper
// values and of the values of the entries flat on the axis.  Sorting them
// again at every node is the bulk of a build; instead the root's lists are
// sorted once and every split hands each child the subsequence of its
// parent's lists that belongs to the entries it keeps, merged with the
// (few, freshly sorted) events of the polygon parts the split made.  A list
// is ascending in the order of the order-preserving key (negative zero just
// before positive zero), which is exactly the sequence the radix sort gives;
// values that compare equal and differ in their bits are only the two
// zeros, and the search takes the quicksort's own arrangement of them where
// a list mixes both (see ownKdSearchAxisEvents).
//
// The lists of the node being processed and of the first children still
// waiting on the task stack live on one stack of 32-bit words, beside the
// build's budget: the build never holds more for them than the budget still
// has free, and gives them up (going on with sorting at every node, which
// gives the same tree) when an arena needs that room.
#pragma once

#include <cstdint>

#include "kd_build_records.h"

namespace ozmr {

struct KdEventStack {
  uint32_t* base;
  uint64_t capacity;  // words
  uint64_t top;       // words in use
  bool off;           // given up for the rest of the build
};

// One node's lists.  Per axis four arrays of m + 1 words from
// at + 4 (m + 1) axis:
//   0: lower values from the front (nl), values of flat entries at the back
//      (the last np words), 1: their entry numbers in the node,
//   2: upper values (nl), 3: their entry numbers.
struct KdEventLists {
  uint64_t at;
  int32_t m;
  int32_t nl[3];
  int32_t np[3];
  bool valid;
};

// What the sweeps read of a node's lists.
struct KdEventView {
  const float* lower[3];
  const float* upper[3];
  const float* planar[3];
  int32_t nl[3];
  int32_t np[3];
};

// Side codes of a node's entries after a split: bits 30 and 31 say first
// child only (1), second child only (2) or cut in two (3); bits 0..29 the
// entry's number in its child (first or second only).
constexpr uint32_t kKdSideShift = 30;
constexpr uint32_t kKdIndexMask = (1u << kKdSideShift) - 1;

constexpr uint64_t ownKdEventWords(int32_t m) { return 12 * (uint64_t(m) + 1); }

// Gives the lists up for the rest of the build and releases their memory.
void ownKdEventsRelease(KdBuildState* st);
// Makes room for `words` more words above the top (for `prefer` more when
// the stack grows and the budget allows); false (and the lists given up)
// when the budget's free part cannot hold them.
Status ownKdEventsReserve(KdBuildState* st, uint64_t words, bool* ok, uint64_t prefer = 0);
// The root's lists, sorted from the entries.
Status ownKdEventsRoot(KdBuildState* st, const KdBuildEntry* entries, int32_t n, int threads,
                       KdEventLists* out);
void ownKdEventsView(const KdBuildState* st, const KdEventLists& lists, KdEventView* view);
// The children's lists from the parent's, after the distribution wrote the
// side codes and the positions of the cut entries' parts (k of them) in
// either child.  The children's lists take the parent's place on the stack.
void ownKdEventsSplit(KdBuildState* st, const KdEventLists& parent, const uint32_t* code,
                      const uint32_t* partBelow, const uint32_t* partAbove, int32_t k,
                      const KdBuildEntry* below, int32_t nBelow, const KdBuildEntry* above,
                      int32_t nAbove, int threads, KdEventLists* outBelow, KdEventLists* outAbove);
// Words to reserve for ownKdEventsSplit beyond the parent's lists, for
// children of nBelow and nAbove entries and `cut` entries cut in two.
uint64_t ownKdEventsSplitWords(int32_t nBelow, int32_t nAbove, int32_t cut);

// The per-axis search on a node's kept lists (null: gather and sort).
void ownKdSearchAxisEvents(const KdEventView* view, const KdBuildEntry* entries, int32_t n, int axis,
                           const float* box, float* const* work4, KdSplitChoice* record);

}  // namespace ozmr
