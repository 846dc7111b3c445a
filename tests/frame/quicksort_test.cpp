#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "primitives.h"
#include "support/frame_floats.h"

namespace {

using ozmr_test::floatBits;
using ozmr_test::floatFromBits;

std::vector<uint32_t> sortedBits(const std::vector<float>& v) {
  std::vector<uint32_t> b;
  for (float f : v) b.push_back(floatBits(f));
  std::sort(b.begin(), b.end());
  return b;
}

// The numbers ascending (by value: -0.0 and +0.0 are equal), then every
// NaN, and the same bit patterns as the input.
void expectSortedPermutation(const std::vector<float>& in, const std::vector<float>& out, const char* what) {
  ASSERT_EQ(sortedBits(in), sortedBits(out)) << what << ": not a permutation of the input";
  std::vector<float> numbers;
  for (float f : in)
    if (!std::isnan(f)) numbers.push_back(f);
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < out.size(); ++i) {
    if (i < numbers.size()) {
      ASSERT_EQ(out[i], numbers[i]) << what << " n " << in.size() << " at " << i;
    } else {
      ASSERT_TRUE(std::isnan(out[i])) << what << " n " << in.size() << " at " << i << ": NaNs go last";
    }
  }
}

TEST(QuickSort, OneElementIsLeftAlone) {
  float x[2] = {floatFromBits(0x7FC00BAD), 3.0f};
  ASSERT_EQ(ownQuickSort_32f(x, 1), StatusOk);
  EXPECT_EQ(floatBits(x[0]), 0x7FC00BADu);
  EXPECT_EQ(x[1], 3.0f);
}

// Without the NaN pass these never end: nine zeros then a NaN keep the
// whole range as its own left part.
TEST(QuickSort, EndsOnInputsHoldingNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> cases = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, nan},
      {nan, 0, 0, 0, 0, 0, 0, 0, nan, nan},
      {nan},
      {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan},
      {nan, 1.0f},
      {2.0f, nan, -1.0f, floatFromBits(0xFFC0F00D), 0.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.5f},
  };
  for (const auto& in : cases) {
    std::vector<float> x = in;
    ASSERT_EQ(ownQuickSort_32f(x.data(), static_cast<int32_t>(x.size())), StatusOk);
    expectSortedPermutation(in, x, "nan case");
  }
}

TEST(QuickSort, EndsOnRandomInputsWithFewValuesAndNaNs) {
  std::mt19937 rng(2);
  for (int rep = 0; rep < 600; ++rep) {
    const int n = 10 + static_cast<int>(rng() % 311);
    std::vector<float> in(n);
    for (float& f : in) f = static_cast<float>(rng() % 4);
    const int nans = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < nans; ++k) in[rng() % n] = floatFromBits(0x7FC00000u | (rng() & 0xFFFF));
    std::vector<float> x = in;
    ASSERT_EQ(ownQuickSort_32f(x.data(), n), StatusOk);
    expectSortedPermutation(in, x, "random with NaN");
  }
}

TEST(QuickSort, SortsLikeAReferenceSort) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
  enum Kind { Random, Duplicates, Sorted, Reversed, Constant, OrganPipe, SignedZeros };
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 100, 1000, 100000}) {
    for (Kind kind : {Random, Duplicates, Sorted, Reversed, Constant, OrganPipe, SignedZeros}) {
      std::vector<float> in(n);
      for (int i = 0; i < n; ++i) {
        switch (kind) {
          case Random: in[i] = wide(rng); break;
          case Duplicates: in[i] = static_cast<float>(rng() % 5); break;
          case Sorted: in[i] = static_cast<float>(i); break;
          case Reversed: in[i] = static_cast<float>(n - i); break;
          case Constant: in[i] = 7.0f; break;
          case OrganPipe: in[i] = static_cast<float>(std::min(i, n - i)); break;
          case SignedZeros: in[i] = (rng() & 1) ? -0.0f : ((rng() & 1) ? 0.0f : 1.0f); break;
        }
      }
      std::vector<float> x = in;
      ASSERT_EQ(ownQuickSort_32f(x.data(), n), StatusOk);
      expectSortedPermutation(in, x, "reference");
    }
  }
}

// Long patterned input (interleaved ascending runs): the stack only ever
// holds the larger parts, so it stays within its entries (asserted in the
// builds that keep assertions).
TEST(QuickSort, LongInterleavedRunsKeepTheStackShallow) {
  const int n = 20000;
  std::vector<float> in(n);
  const int k = n / 2;
  for (int i = 0; i < k; ++i) {
    in[i] = static_cast<float>((i % 2 == 0) ? i + 1 : k + i);
    in[k + i] = static_cast<float>(2 * (i + 1));
  }
  std::vector<float> x = in;
  ASSERT_EQ(ownQuickSort_32f(x.data(), n), StatusOk);
  expectSortedPermutation(in, x, "interleaved");
}

// Equal values are not told apart by the comparisons, so where -0.0 and
// +0.0 land shows the exact steps; these orders were worked out by hand.
TEST(QuickSort, SignedZerosLandWhereTheStepsPutThem) {
  struct Case {
    std::vector<float> in, out;
  };
  const Case cases[] = {
      // short range: the first of equal maxima goes to the end
      {{0.0f, -0.0f}, {-0.0f, 0.0f}},
      {{-0.0f, 0.0f}, {0.0f, -0.0f}},
      {{0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f}},
      // ten elements: median of three, one partition, then two short ranges
      {{1, 0.0f, 2, -0.0f, 3, 4, 5, 6, 7, -1}, {-1, -0.0f, 0.0f, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<float> x = c.in;
    ASSERT_EQ(ownQuickSort_32f(x.data(), static_cast<int32_t>(x.size())), StatusOk);
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_EQ(floatBits(x[i]), floatBits(c.out[i])) << "n " << x.size() << " at " << i << ": " << x[i];
  }
}

// The steps of the sort written as a recursion.  The two parts that a
// partition leaves are disjoint and the elements between them stay where
// they are, so sorting the parts in another order gives the same array.
void stepsReference(std::vector<float>& x, int lo, int hi) {
  const int m = hi - lo + 1;
  if (m <= 9) {
    // the first of equal maxima of x[lo..t] is exchanged with x[t]
    for (int t = hi; t > lo; --t) {
      int best = lo;
      for (int i = lo + 1; i <= t; ++i)
        if (x[i] > x[best]) best = i;
      std::swap(x[best], x[t]);
    }
    return;
  }
  if (x[lo] > x[hi]) std::swap(x[lo], x[hi]);
  const int mid = lo + m / 2;
  if (x[mid] > x[hi]) std::swap(x[mid], x[hi]);
  if (x[lo] > x[mid]) std::swap(x[lo], x[mid]);
  const float v = x[mid];
  int i = lo + 1;
  int j = hi;
  for (;;) {
    while (i < j && x[i] <= v) ++i;
    while (j > i && x[j] > v) --j;
    if (j <= i) break;
    std::swap(x[i], x[j]);
    ++i;
    --j;
  }
  int k = i;
  while (k > lo && x[k] >= v) --k;
  int r = j;
  while (r < hi && x[r] <= v) ++r;
  stepsReference(x, lo, k);
  stepsReference(x, r, hi);
}

// Equal values are told apart only by their bits, so arrays of signed zeros
// and a few numbers show every step: where the short ranges begin (nine
// elements and fewer), the median of three, the partition and how the
// parts are closed.
TEST(QuickSort, SignedZerosLandWhereTheStepsPutThemAtEveryLength) {
  const float pool[] = {-0.0f, 0.0f, -0.0f, 0.0f, 1.0f, -1.0f, 2.0f, std::numeric_limits<float>::infinity()};
  std::mt19937 rng(23);
  std::vector<int> lengths;
  for (int n = 2; n <= 64; ++n) lengths.push_back(n);
  for (int n : {100, 333, 1000, 4099}) lengths.push_back(n);
  for (int n : lengths) {
    for (int rep = 0; rep < 40; ++rep) {
      // some arrays of zeros alone, most with a few numbers among them
      const int kinds = (rep % 4 == 0) ? 2 : 8;
      std::vector<float> in(n);
      for (float& f : in) f = pool[rng() % kinds];
      std::vector<float> want = in;
      stepsReference(want, 0, n - 1);
      std::vector<float> x = in;
      ASSERT_EQ(ownQuickSort_32f(x.data(), n), StatusOk);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(floatBits(x[i]), floatBits(want[i]))
            << "n " << n << " repetition " << rep << " at " << i << ": " << x[i] << " instead of " << want[i];
    }
  }
}

}  // namespace
