// Ascending in-place float sort: an iterative quicksort with a median of
// three, an explicit stack that only ever holds the larger part, and a
// selection of the maximum for short ranges.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

#include "primitives.h"

namespace {

constexpr int32_t kShortRange = 9;
constexpr int kStackEntries = 63;

struct Range {
  int32_t lo, hi;
};

// At most 9 elements: the first of equal maxima of x[lo..t] goes to t.
void sortShortRange(float* x, int32_t lo, int32_t hi) {
  for (int32_t t = hi; t > lo; --t) {
    int32_t best = lo;
    for (int32_t i = lo + 1; i <= t; ++i)
      if (x[i] > x[best]) best = i;
    std::swap(x[best], x[t]);
  }
}

// The comparisons are ordered ones; the input holds no NaN here, which is
// what makes every partition step shrink the range.
void sortNumbers(float* x, int32_t n) {
  Range stack[kStackEntries];
  int depth = 0;
  int32_t lo = 0;
  int32_t hi = n - 1;
  for (;;) {
    const int32_t m = hi - lo + 1;
    if (m <= kShortRange) {
      sortShortRange(x, lo, hi);
      if (depth == 0) return;
      --depth;
      lo = stack[depth].lo;
      hi = stack[depth].hi;
      continue;
    }

    // median of three
    if (x[lo] > x[hi]) std::swap(x[lo], x[hi]);
    const int32_t mid = lo + (m >> 1);
    if (x[mid] > x[hi]) std::swap(x[mid], x[hi]);
    if (x[lo] > x[mid]) std::swap(x[lo], x[mid]);
    const float v = x[mid];

    // partition
    int32_t i = lo + 1;
    int32_t j = hi;
    for (;;) {
      while (i < j && x[i] <= v) ++i;
      while (j > i && x[j] > v) --j;
      if (j <= i) break;
      std::swap(x[i], x[j]);
      ++i;
      --j;
    }

    // close the parts: what lies strictly between k and r is in place
    int32_t k = i;
    while (k > lo && x[k] >= v) --k;
    int32_t r = j;
    while (r < hi && x[r] <= v) ++r;

    // go on with the smaller part, keep the larger; a one-element part is dropped
    if (k - lo >= hi - r) {
      if (r != hi) {
        assert(depth < kStackEntries);
        stack[depth++] = Range{lo, k};
        lo = r;
      } else {
        hi = k;
      }
    } else {
      if (k != lo) {
        assert(depth < kStackEntries);
        stack[depth++] = Range{r, hi};
        hi = k;
      } else {
        lo = r;
      }
    }
  }
}

}  // namespace

Status ownQuickSort_32f(float* x, int32_t n) {
  if (x == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  if (n == 1) return StatusOk;
  // A NaN compares false with everything, so a range holding one may never
  // shrink.  Move the NaNs behind the numbers first (keeping their bits)
  // and sort the numbers alone; NaN-free input is sorted as it always was.
  int32_t numbers = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isnan(x[i])) {
      std::swap(x[numbers], x[i]);
      ++numbers;
    }
  }
  if (numbers > 1) sortNumbers(x, numbers);
  return StatusOk;
}
