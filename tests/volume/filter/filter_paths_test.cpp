// Every path of the filter against the plain reference: the three kernel
// shapes, fast and slow, each divisor mode, anchors at the corners, the
// centre and outside the kernel, on small odd-sized volumes.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/filter_fixtures.h"
#include "volume/filter/filter.h"

namespace {

using ozmr_test::FilterDestination;
using ozmr_test::FilterPath;
using ozmr_test::FilterSource;

enum class Taps { Small, FullScale, HeavySum, NegativeSum };

std::vector<int32_t> makeKernel(VolumeSize k, Taps kind, uint32_t seed) {
  const size_t n = static_cast<size_t>(k.width) * k.height * k.depth;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> small(-9, 9);
  std::vector<int32_t> taps(n);
  for (auto& t : taps) t = small(rng);
  switch (kind) {
    case Taps::Small: break;
    case Taps::FullScale: taps[n / 3] = (seed & 1) ? 32767 : -32768; break;
    case Taps::HeavySum:
      // the sum passes 98301 while every tap stays packable
      for (auto& t : taps) t = static_cast<int32_t>(98302 / n + 1);
      break;
    case Taps::NegativeSum:
      for (auto& t : taps) t = -static_cast<int32_t>(small(rng) & 7) - 200;
      break;
  }
  return taps;
}

// Runs the filter through the export's implementation with an exact-size,
// misaligned buffer from the query.
Status runFilter(const FilterSource& src, FilterDestination& dst, VolumeSize size,
                 const std::vector<int32_t>& kernel, VolumeSize k, VolumePoint anchor,
                 int32_t divisor, size_t bufferOffset = 3) {
  int32_t bytes = 0;
  EXPECT_EQ(ozmr_impl::ozmrFilterGetBufSize(size, k, 1, &bytes), StatusOk);
  ozmr_test::GuardedBuffer buffer(static_cast<size_t>(bytes), bufferOffset);
  const Status st = ozmr_impl::ozmrFilter_16s_C1PV(src.slices(), src.stepBytes(), dst.slices(),
                                                   dst.stepBytes(), size, kernel.data(), k, anchor,
                                                   divisor, buffer.data());
  EXPECT_TRUE(buffer.guardsIntact());
  return st;
}

// Compares every destination sample with the reference of its path.
void expectMatchesReference(const FilterSource& src, const FilterDestination& dst, VolumeSize size,
                            const std::vector<int32_t>& kernel, VolumeSize k, VolumePoint a,
                            int32_t d, const std::string& what) {
  const FilterPath path = ozmr_test::filterPathFor(kernel, k, size.width);
  int failures = 0;
  for (int32_t z = 0; z < size.depth; ++z)
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x) {
        const auto sums = ozmr_test::filterSums(src, kernel, k, a, x, y, z);
        const int16_t want = ozmr_test::filterExpected(path, sums, d);
        const int16_t got = dst.at(x, y, z);
        if (got != want && ++failures <= 5)
          ADD_FAILURE() << what << " (" << ozmr_test::filterPathName(path) << ") at (" << x << ", "
                        << y << ", " << z << "): got " << got << ", want " << want
                        << " (sum " << sums.wide << ")";
      }
  EXPECT_EQ(failures, 0) << what;
  EXPECT_TRUE(dst.onlyRegionWritten()) << what;
}

TEST(FilterPaths, EveryShapePathDivisorAndAnchorMatchesTheReference) {
  const VolumeSize kShapes[] = {{3, 3, 3}, {5, 5, 5}, {3, 3, 5}, {4, 4, 4}, {7, 3, 3},
                                {1, 1, 1}, {2, 3, 3}, {3, 5, 3}, {6, 4, 3}, {3, 3, 1}};
  const int32_t kWidths[] = {15, 16, 21};
  const int32_t kDivisors[] = {1, 2, 4, 27, -3, 6, 7, -1, 1 << 30, INT_MIN};
  const Taps kTapKinds[] = {Taps::Small, Taps::FullScale, Taps::HeavySum, Taps::NegativeSum};
  uint32_t seed = 1;
  for (const VolumeSize k : kShapes) {
    const VolumePoint kAnchors[] = {{0, 0, 0},
                                    {k.width / 2, k.height / 2, k.depth / 2},
                                    {k.width - 1, k.height - 1, k.depth - 1},
                                    {-1, k.height, 1}};
    for (const int32_t w : kWidths)
      for (const VolumePoint a : kAnchors)
        for (const Taps kind : kTapKinds) {
          const VolumeSize size{w, 5, 3};
          FilterSource src(size, k, a);
          // full-scale taps with small samples keep the sums in range
          const int32_t amplitude = kind == Taps::Small ? 3000 : (kind == Taps::FullScale ? 3 : 40);
          src.fillRandom(seed, -amplitude, amplitude);
          const auto kernel = makeKernel(k, kind, seed);
          ++seed;
          for (const int32_t d : kDivisors) {
            FilterDestination dst(size);
            ASSERT_EQ(runFilter(src, dst, size, kernel, k, a, d), StatusOk);
            expectMatchesReference(src, dst, size, kernel, k, a, d,
                                   "kernel " + std::to_string(k.width) + "x" +
                                       std::to_string(k.height) + "x" + std::to_string(k.depth) +
                                       " W " + std::to_string(w) + " anchor (" +
                                       std::to_string(a.x) + "," + std::to_string(a.y) + "," +
                                       std::to_string(a.z) + ") taps " +
                                       std::to_string(static_cast<int>(kind)) + " divisor " +
                                       std::to_string(d));
          }
        }
  }
}

// The cube fast paths filter several destination rows of a slice at once:
// every height leaves a different remainder of rows, and widths from the
// smallest fast one upwards end their rows at every step position.
TEST(FilterPaths, CubeFastPathsMatchTheReferenceAtEveryHeightAndWidth) {
  const VolumeSize kShapes[] = {{3, 3, 3}, {5, 5, 5}};
  const int32_t kDivisors[] = {1, 8, 27, -1};
  uint32_t seed = 100;
  for (const VolumeSize k : kShapes)
    for (int32_t h = 1; h <= 7; ++h)
      for (int32_t w = 16; w <= 25; ++w) {
        const VolumeSize size{w, h, 2};
        const VolumePoint a{k.width / 2, k.height / 2, k.depth / 2};
        FilterSource src(size, k, a);
        src.fillRandom(seed, -3000, 3000);
        const auto kernel = makeKernel(k, Taps::Small, seed);
        ++seed;
        for (const int32_t d : kDivisors) {
          FilterDestination dst(size, 3, 2 * static_cast<size_t>(w % 8));
          ASSERT_EQ(runFilter(src, dst, size, kernel, k, a, d), StatusOk);
          expectMatchesReference(src, dst, size, kernel, k, a, d,
                                 std::to_string(k.width) + "^3 W " + std::to_string(w) + " H " +
                                     std::to_string(h) + " divisor " + std::to_string(d));
        }
      }
}

// Where no tie and no float rounding can intervene, every path gives the
// exact quotient rounded to nearest, so the paths agree with each other and
// with plain integer arithmetic.  A power-of-two divisor divides on the slow
// cube paths too, not only on the fast ones.
TEST(FilterPaths, AllPathsGiveTheExactQuotientForSmallSums) {
  const VolumeSize kShapes[] = {{3, 3, 3}, {5, 5, 5}, {4, 3, 3}, {2, 3, 3}};
  const int32_t kDivisors[] = {1, 2, 4, 1024, 27, -3, 7};
  for (const VolumeSize k : kShapes)
    for (const int32_t w : {15, 16})
      for (const int32_t d : kDivisors) {
        const VolumeSize size{w, 3, 3};
        const VolumePoint a{k.width / 2, k.height / 2, k.depth / 2};
        FilterSource src(size, k, a);
        src.fillRandom(static_cast<uint32_t>(w * 31 + d), -500, 500);
        const auto kernel = makeKernel(k, Taps::Small, static_cast<uint32_t>(d + 100));
        FilterDestination dst(size);
        ASSERT_EQ(runFilter(src, dst, size, kernel, k, a, d), StatusOk);
        for (int32_t z = 0; z < size.depth; ++z)
          for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
              const int64_t sum = ozmr_test::filterSums(src, kernel, k, a, x, y, z).wide;
              const int64_t want = ozmr_test::saturate16(ozmr_test::divideHalfEven(sum, d));
              ASSERT_EQ(dst.at(x, y, z), want)
                  << "kernel " << k.width << "x" << k.height << "x" << k.depth << " W " << w
                  << " d " << d << " at (" << x << ", " << y << ", " << z << ") sum " << sum;
            }
      }
}

TEST(FilterPaths, KernelOfOnesAveragesAndSaturatesOnFastAndSlowPaths) {
  const VolumeSize k{3, 3, 3};
  const std::vector<int32_t> ones(27, 1);
  const VolumePoint a{1, 1, 1};
  struct Case { int16_t sample; int32_t divisor; int16_t want; };
  const Case kCases[] = {{1000, 27, 1000}, {1000, 1, 27000}, {2000, 1, 32767}, {-2000, 1, -32768}};
  for (const Case c : kCases)
    for (const int32_t w : {15, 16}) {
      const VolumeSize size{w, 3, 2};
      FilterSource src(size, k, a);
      src.fill([&](int32_t, int32_t, int32_t) { return c.sample; });
      FilterDestination dst(size);
      ASSERT_EQ(runFilter(src, dst, size, ones, k, a, c.divisor), StatusOk);
      for (int16_t v : dst.region()) ASSERT_EQ(v, c.want) << "W " << w << " sample " << c.sample;
    }
}

// A fast-path sum leaves 32 bits and wraps before it is divided; the slow
// paths keep it.
TEST(FilterPaths, FastPathSumsWrapWhileSlowPathsDoNot) {
  struct Case { VolumeSize k; int32_t width; int16_t want; };
  const Case kCases[] = {
      {{3, 3, 3}, 16, -32768},  // 27 x 3640 x 32767 wraps negative
      {{3, 3, 3}, 15, 32767},   // float row: no wrap
      {{3, 3, 4}, 16, -32768},  // general fast path (36 taps of 2730 wrap too)
      {{3, 3, 4}, 15, 32767},   // 64-bit per-sample sum
  };
  for (const Case c : kCases) {
    const size_t n = static_cast<size_t>(c.k.width) * c.k.height * c.k.depth;
    const std::vector<int32_t> kernel(n, static_cast<int32_t>(98280 / n));
    const VolumeSize size{c.width, 2, 2};
    const VolumePoint a{1, 1, 1};
    FilterSource src(size, c.k, a);
    src.fill([](int32_t, int32_t, int32_t) { return int16_t{32767}; });
    FilterDestination dst(size);
    ASSERT_EQ(runFilter(src, dst, size, kernel, c.k, a, 1), StatusOk);
    for (int16_t v : dst.region()) ASSERT_EQ(v, c.want) << "kernel depth " << c.k.depth << " W " << c.width;
  }
}

// The kernel is applied mirrored: tap (i, j, k) weighs src(x + ax - i, ...).
TEST(FilterPaths, SingleTapShowsTheMirroredOrientationAndTheAnchor) {
  struct Case { VolumeSize k; int32_t i, j, kk; VolumePoint a; int32_t dx, dy, dz; };
  const Case kCases[] = {
      {{3, 3, 3}, 0, 0, 0, {0, 0, 0}, 0, 0, 0},    // copies the source
      {{3, 3, 3}, 2, 0, 0, {0, 0, 0}, -2, 0, 0},   // two columns to the left
      {{3, 3, 3}, 0, 2, 1, {0, 0, 0}, 0, -2, -1},
      {{3, 3, 3}, 0, 0, 0, {2, 2, 2}, 2, 2, 2},    // reads after the end
      {{5, 5, 5}, 4, 1, 3, {2, 2, 2}, -2, 1, -1},
      {{4, 3, 3}, 3, 0, 2, {1, 1, 1}, -2, 1, -1},
      {{2, 3, 3}, 1, 2, 0, {0, 0, 0}, -1, -2, 0},
  };
  for (const Case c : kCases)
    for (const int32_t w : {15, 17}) {
      std::vector<int32_t> kernel(static_cast<size_t>(c.k.width) * c.k.height * c.k.depth, 0);
      kernel[(static_cast<size_t>(c.kk) * c.k.height + c.j) * c.k.width + c.i] = 1;
      const VolumeSize size{w, 4, 3};
      FilterSource src(size, c.k, c.a);
      src.fill([](int32_t x, int32_t y, int32_t z) {
        return static_cast<int16_t>(x * 7 + y * 100 + z * 1000);
      });
      FilterDestination dst(size);
      ASSERT_EQ(runFilter(src, dst, size, kernel, c.k, c.a, 1), StatusOk);
      for (int32_t z = 0; z < size.depth; ++z)
        for (int32_t y = 0; y < size.height; ++y)
          for (int32_t x = 0; x < size.width; ++x)
            ASSERT_EQ(dst.at(x, y, z), src.at(x + c.dx, y + c.dy, z + c.dz))
                << "tap (" << c.i << "," << c.j << "," << c.kk << ") W " << w << " at (" << x
                << ", " << y << ", " << z << ")";
    }
}

// Under truncation the fast paths' reciprocal conversion follows the
// rounding mode while every slow path rounds to nearest by its own rule, so
// the result shows which path ran.  A constant source of 1 makes every sum
// the tap sum; with divisor 12 the quotient has a fraction of .75 or more.
TEST(FilterPaths, PathChoiceFollowsTapRangeTapSumWidthAndShape) {
  struct Case { VolumeSize k; int32_t width; int32_t probeTap; int64_t tapSum; bool fast; };
  const Case kCases[] = {
      {{3, 3, 3}, 16, 0, 98301, true},   {{3, 3, 3}, 15, 0, 98301, false},
      {{3, 3, 3}, 16, 0, 98302, false},  {{3, 3, 3}, 16, 0, -98301, true},
      {{3, 3, 3}, 16, 32766, 98301, true}, {{3, 3, 3}, 16, 32767, 98301, false},
      {{3, 3, 3}, 16, -32767, 98301, true}, {{3, 3, 3}, 16, -32768, 98301, false},
      {{5, 5, 5}, 16, 0, 98301, true},   {{5, 5, 5}, 15, 0, 98301, false},
      {{5, 5, 5}, 16, 0, 98302, false},  {{5, 5, 5}, 16, 32767, 98301, false},
      {{5, 5, 5}, 16, -32768, 98301, false}, {{5, 5, 5}, 16, 0, -98301, true},
      {{3, 3, 4}, 16, 0, 98301, true},   {{3, 3, 4}, 15, 0, 98301, false},
      {{3, 3, 4}, 16, 0, 98302, false},  {{3, 3, 4}, 16, 32767, 98301, false},
      {{3, 3, 4}, 16, -32768, 98301, false}, {{3, 3, 4}, 16, -32767, 98301, true},
      {{2, 3, 3}, 16, 0, 98301, false},  {{3, 2, 3}, 16, 0, 98301, false},
      {{3, 3, 2}, 16, 0, 98301, false},  {{1, 1, 1}, 40, 0, 98301 / 4, false},
      {{3, 5, 3}, 16, 0, -98301, true},  {{7, 3, 3}, 20, 0, 98301, true},
  };
  const int32_t d = 12;
  for (const Case c : kCases) {
    const size_t n = static_cast<size_t>(c.k.width) * c.k.height * c.k.depth;
    std::vector<int32_t> kernel(n, 0);
    // the probe tap and its counterweight, then the rest of the sum spread out
    int64_t rest = c.tapSum;
    size_t first = 0;
    if (c.probeTap != 0) {
      kernel[0] = c.probeTap;
      kernel[1] = c.probeTap > 0 ? -32766 : 32766;
      rest -= kernel[0] + kernel[1];
      first = 2;
    }
    for (size_t i = first; i < n; ++i) {
      kernel[i] = static_cast<int32_t>(rest / static_cast<int64_t>(n - i));
      rest -= kernel[i];
    }
    ASSERT_EQ(ozmr_test::filterPathFor(kernel, c.k, c.width) == FilterPath::FastCube ||
                  ozmr_test::filterPathFor(kernel, c.k, c.width) == FilterPath::FastOther,
              c.fast);
    const VolumeSize size{c.width, 2, 2};
    const VolumePoint a{c.k.width / 2, c.k.height / 2, c.k.depth / 2};
    FilterSource src(size, c.k, a);
    src.fill([](int32_t, int32_t, int32_t) { return int16_t{1}; });
    const double q = static_cast<double>(c.tapSum) / d;
    const int16_t truncated = static_cast<int16_t>(static_cast<int64_t>(q));
    const int16_t nearest = static_cast<int16_t>(ozmr_test::divideHalfEven(c.tapSum, d));
    ASSERT_NE(truncated, nearest);
    FilterDestination dst(size);
    {
      ozmr_test::ScopedRounding toZero(FE_TOWARDZERO);
      ASSERT_EQ(runFilter(src, dst, size, kernel, c.k, a, d), StatusOk);
    }
    for (int16_t v : dst.region())
      ASSERT_EQ(v, c.fast ? truncated : nearest)
          << "kernel " << c.k.width << "x" << c.k.height << "x" << c.k.depth << " W " << c.width
          << " probe tap " << c.probeTap << " tap sum " << c.tapSum;
  }
}

// The slow paths' own ties-to-even rule holds in every rounding mode.
TEST(FilterPaths, SlowPathsRoundTiesToEvenInEveryRoundingMode) {
  const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const VolumeSize kShapes[] = {{3, 3, 3}, {5, 5, 5}, {2, 3, 3}};
  for (const int mode : kModes)
    for (const VolumeSize k : kShapes) {
      // one tap of 1: the sum is the sample, and sample / 2 has ties at odd samples
      const size_t n = static_cast<size_t>(k.width) * k.height * k.depth;
      std::vector<int32_t> kernel(n, 0);
      kernel[0] = 1;
      const VolumeSize size{15, 2, 1};
      const VolumePoint a{0, 0, 0};
      FilterSource src(size, k, a);
      src.fill([](int32_t x, int32_t y, int32_t) { return static_cast<int16_t>((x - 7) + 100 * y); });
      FilterDestination dst(size);
      {
        ozmr_test::ScopedRounding scoped(mode);
        ASSERT_EQ(runFilter(src, dst, size, kernel, k, a, 2), StatusOk);
      }
      for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
          ASSERT_EQ(dst.at(x, y, 0), ozmr_test::divideHalfEven(src.at(x, y, 0), 2))
              << "mode " << mode << " kernel width " << k.width << " at (" << x << ", " << y << ")";
    }
}

TEST(FilterPaths, ASlabOfDepthZeroWritesNothing) {
  const VolumeSize size{16, 3, 1}, k{3, 3, 3};
  const VolumePoint a{1, 1, 1};
  FilterSource src(size, k, a);
  FilterDestination dst(size);
  const std::vector<int32_t> kernel(27, 1);
  ozmr_test::GuardedBuffer buffer(2048, 5);
  ozmr::ownFilterSlab_16s(src.slices(), src.stepBytes() / 2, dst.slices(), dst.stepBytes() / 2,
                          {16, 3, 0}, kernel.data(), k, a, 1, buffer.data());
  EXPECT_TRUE(dst.untouched());
  EXPECT_TRUE(buffer.guardsIntact());
}

}  // namespace
