// Cubic Lagrange plane-remap row kernels and their Q14 weight table, against
// the Lagrange polynomials evaluated plainly in double precision.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;
using ozmr_test::RowKernel;

// The narrowing cast brings the sign back: entry 768 packs 9216 over -1024 as 0x2400FC00, and its
// low half 0xFC00 reads as -1024.
int16_t lowHalf(int32_t e) { return static_cast<int16_t>(e & 0xFFFF); }
// Shifting as unsigned brings in zeros rather than relying on how a negative value shifts; the
// cast to 16 bits then restores the sign of the weight.
int16_t highHalf(int32_t e) { return static_cast<int16_t>(static_cast<uint32_t>(e) >> 16); }

// Entry i belongs to the distance d = i / 512 from the first of four taps, with the first tap's
// weight in the low half and the second's in the high half. For i = 768, d = 1.5 gives -0.0625 and
// 0.5625, which times 16384 are -1024 and 9216.
TEST(LagrangeQ14Table, TellingEntries) {
  struct Case {
    int i, lo, hi;
  };
  const Case kCases[] = {{0, 16384, 0},      {1, 16325, 96}, {256, 5120, 15360},  {512, 0, 16384},
                         {768, -1024, 9216}, {1024, 0, 0},   {1280, 1024, -5120}, {1536, 0, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(lowHalf(ownLagrangeQ14Table[c.i]), c.lo) << "entry " << c.i;
    EXPECT_EQ(highHalf(ownLagrangeQ14Table[c.i]), c.hi) << "entry " << c.i;
  }
}

TEST(LagrangeQ14Table, EveryEntryIsTheNearestQ14Weight) {
  // The starting values lie far outside the 16-bit range, so the first entry replaces all four.
  int lo = 1 << 20, loMax = -(1 << 20), hi = 1 << 20, hiMax = -(1 << 20);
  for (int i = 0; i < kLagrangeQ14Entries; ++i) {
    // The table covers d from 0 to 3, the whole span of a window, because windows shifted at the
    // plane's edges use the outer intervals too.
    const double d = i / 512.0;
    const double l0 = -(d - 1) * (d - 2) * (d - 3) / 6;
    const double l1 = d * (d - 2) * (d - 3) / 2;
    ASSERT_EQ(lowHalf(ownLagrangeQ14Table[i]), std::lround(16384 * l0)) << "entry " << i;
    ASSERT_EQ(highHalf(ownLagrangeQ14Table[i]), std::lround(16384 * l1)) << "entry " << i;
    lo = std::min<int>(lo, lowHalf(ownLagrangeQ14Table[i]));
    loMax = std::max<int>(loMax, lowHalf(ownLagrangeQ14Table[i]));
    hi = std::min<int>(hi, highHalf(ownLagrangeQ14Table[i]));
    hiMax = std::max<int>(hiMax, highHalf(ownLagrangeQ14Table[i]));
    // Only two of the four weights are stored. The other two are read from the mirrored entry,
    // since the third weight at d equals the second at 3 - d and the fourth equals the first.
    // Entry 256 pairs with 1280: 5120 + 15360 - 5120 + 1024 = 16384.
    const int j = kLagrangeQ14Entries - 1 - i;
    const int sum = lowHalf(ownLagrangeQ14Table[i]) + highHalf(ownLagrangeQ14Table[i]) +
                    highHalf(ownLagrangeQ14Table[j]) + lowHalf(ownLagrangeQ14Table[j]);
    // Four separately rounded weights need not add up to exactly one; the table may miss 16384 by
    // a single unit, so a flat area keeps its value to within rounding.
    ASSERT_LE(std::abs(sum - 16384), 1) << "entry " << i;
  }
  // These extremes pin the range of the weights. The second tap's weight peaks at 17307, above
  // one, and both weights go negative, so a result can leave the range of its taps and integer
  // outputs need clamping.
  EXPECT_EQ(lo, -1051);
  EXPECT_EQ(loMax, 16384);
  EXPECT_EQ(hi, -5170);
  EXPECT_EQ(hiMax, 17307);
}

OZMR_TEST_ROW_KERNELS(kLagrange_8u, ownRemapLagrangeRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kLagrange_16u, ownRemapLagrangeRow_16u, uint16_t);

// The float kernels as the row wrappers call them, with their layout
// constants.
#define OZMR_LAGRANGE_32F_C(stride, channels)                                                     \
  +[](const float* s, int32_t st, float* d, const float* x, const float* y, int32_t w, int32_t a, \
      int32_t b, int32_t c, int32_t e, int32_t lc, int32_t lr) {                                  \
    ownRemapLagrangeRow_32f_Cn(s, st, d, x, y, w, a, b, c, e, lc, lr, stride, channels);          \
  }
// The lambda captures nothing, so the unary plus can turn it into the plain function pointer the
// table stores; the plane count must therefore be a constant written into the body.
#define OZMR_LAGRANGE_32F_P(planes)                                                       \
  +[](const float* const* s, int32_t st, float* const* d, const float* x, const float* y, \
      int32_t w, int32_t a, int32_t b, int32_t c, int32_t e, int32_t lc,                  \
      int32_t lr) { ownRemapLagrangeRow_32f_Pn(s, st, d, x, y, w, a, b, c, e, lc, lr, planes); }
// The numbers after the two pointers are stride, channels and planes, with planes 0 for
// interleaved rows. Stride 4 with 3 channels is the layout that leaves the fourth sample alone.
// The layout comparison below picks entries by index, so their order matters.
const RowKernel<float> kLagrange_32f[] = {
    {"LagrangeRow_32f_Cn(1,1)", OZMR_LAGRANGE_32F_C(1, 1), nullptr, 1, 1, 0},
    {"LagrangeRow_32f_Cn(3,3)", OZMR_LAGRANGE_32F_C(3, 3), nullptr, 3, 3, 0},
    {"LagrangeRow_32f_Cn(4,4)", OZMR_LAGRANGE_32F_C(4, 4), nullptr, 4, 4, 0},
    {"LagrangeRow_32f_Cn(4,3)", OZMR_LAGRANGE_32F_C(4, 3), nullptr, 4, 3, 0},
    {"LagrangeRow_32f_Pn(3)", nullptr, OZMR_LAGRANGE_32F_P(3), 1, 1, 3},
    {"LagrangeRow_32f_Pn(4)", nullptr, OZMR_LAGRANGE_32F_P(4), 1, 1, 4},
};

TEST(RemapLagrangeRow, EightBitMatchesTheCubicAtTheTableFraction) {
  for (const auto& k : kLagrange_8u)
    ozmr_test::sweepRowKernel<uint8_t>(
        k,
        [](auto get, double x, double y, int lc, int lr) {
          // The reference takes the same 1/512 steps as the table; against the unrounded fraction,
          // the error on steep data would grow with the differences between taps.
          return ozmr_test::clampToType<uint8_t>(ozmr_test::refLagrange(get, x, y, lc, lr, 512));
        },
        [](double got, double ref) { return std::fabs(got - ref) <= 1.05; }, 201);
}

TEST(RemapLagrangeRow, SixteenBitIsNearestSaturated) {
  for (const auto& k : kLagrange_16u)
    ozmr_test::sweepRowKernel<uint16_t>(
        k,
        [](auto get, double x, double y, int lc, int lr) {
          // No step count is passed here: the 16-bit rows compute their weights in float, so the
          // bound is half a unit of rounding plus a little float error.
          return ozmr_test::clampToType<uint16_t>(ozmr_test::refLagrange(get, x, y, lc, lr));
        },
        [](double got, double ref) { return std::fabs(got - ref) <= 0.6; }, 202);
}

TEST(RemapLagrangeRow, FloatMatchesTheCubic) {
  for (const auto& k : kLagrange_32f)
    ozmr_test::sweepRowKernel<float>(
        k,
        [](auto get, double x, double y, int lc, int lr) {
          // The reference is not clamped, because float rows keep overshoot.
          return ozmr_test::refLagrange(get, x, y, lc, lr);
        },
        [](double got, double ref) { return std::fabs(got - ref) <= 2e-3; }, 203);
}

using ozmr_test::pixelAt;
using ozmr_test::rowsAlike;

TEST(RemapLagrangeRow, EightBitEdgeWindowExamples) {
  const int row[] = {10, 20, 40, 80, 90, 100};
  auto s = rowsAlike<uint8_t>(row, 6);
  // Window 0 to 3 with d = 0.5: 3.125 + 18.75 - 12.5 + 5 = 14.375, stored as 14.
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, 0.5f, 2.0f), 14);
  // The window stays at columns 2 to 5, so d = 2.5: 2.5 - 25 + 84.375 + 31.25 = 93.125, stored as
  // 93.
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, 4.5f, 2.0f), 93);
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, 5.0f, 2.0f), 100);
}

TEST(RemapLagrangeRow, EightBitHalvesGoUpAndOvershootIsClamped) {
  struct Case {
    int taps[4];
    int expect;
  };
  // At d = 1.5 the weights are -1/16, 9/16, 9/16 and -1/16. The sums are 127.5, which goes up to
  // 128, then 286.875 and -31.875, which are clamped to 255 and 0.
  const Case kCases[] = {{{0, 0, 255, 255}, 128}, {{0, 255, 255, 0}, 255}, {{255, 0, 0, 255}, 0}};
  for (const Case& c : kCases) {
    const int row[] = {c.taps[0], c.taps[1], c.taps[2], c.taps[3], 0, 0};
    auto s = rowsAlike<uint8_t>(row, 6);
    EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, 1.5f, 2.0f), c.expect) << c.taps[1];
  }
}

TEST(RemapLagrangeRow, IntegerCoordinatesReproduceSamples) {
  auto s8 = ozmr_test::randomPlane<uint8_t>(7, 6, 5);
  auto s16 = ozmr_test::randomPlane<uint16_t>(7, 6, 6);
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 7; ++u) {
      // every window position: d = 0 at 0, 1 inside, 2 at the column before
      // the last, 3 at the last
      EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s8, u, v), s8.at(0, u, v, 0)) << u << "," << v;
      // the float weights are one-hot at 0 and inside the plane only
      if (u <= 4 && v <= 3) {
        EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16u_C1, s16, u, v), s16.at(0, u, v, 0))
            << u << "," << v;
      }
    }
}

TEST(RemapLagrangeRow, SixteenBitExamples) {
  const int row[] = {1000, 2000, 4000, 8000, 9000, 10000};
  auto s = rowsAlike<uint16_t>(row, 6);
  // The weights at d = 0.25 give 601.5625 + 1203.125 - 1031.25 + 437.5 = 1210.9375.
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16u_C1, s, 0.25f, 2.0f), 1211);
  const int over[] = {0, 65535, 65535, 0, 0, 0};
  auto so = rowsAlike<uint16_t>(over, 6);
  // The unclamped sum is 1.125 * 65535, about 73727; a plain narrowing would wrap to a small
  // number instead of saturating.
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16u_C1, so, 1.5f, 2.0f), 65535);
  const int under[] = {65535, 0, 0, 65535, 0, 0};
  auto su = rowsAlike<uint16_t>(under, 6);
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16u_C1, su, 1.5f, 2.0f), 0);
}

TEST(RemapLagrangeRow, FloatOvershootIsStoredUnclamped) {
  const int row[] = {0, 1, 1, 0, 0, 0};
  auto s = rowsAlike<float>(row, 6);
  // A start value unlike the expected 1.125 makes a pixel that was never written fail the check.
  float out = -1;
  const float x = 1.5f, y = 2.0f;
  ownRemapLagrangeRow_32f_Cn(s.origins[0], s.step, &out, &x, &y, 1, 0, 0, 5, 5, 5, 5, 1, 1);
  EXPECT_NEAR(out, 1.125f, 1e-6f);
}

TEST(RemapLagrangeRow, CubicDataIsReproducedEverywhereInThePlane) {
  // the four taps of every window, shifted at the edges or not, carry the
  // cubic exactly; float rounding is all that separates the result
  auto p = [](double u) { return 3 + 2 * u - 0.5 * u * u + 0.125 * u * u * u; };
  // A sum of a cubic in x and a cubic in y is reproduced because each axis is interpolated exactly
  // and the weights of the other axis add up to one.
  ozmr_test::SourcePlanes<float> s(8, 8, 1, 1);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) s.at(0, u, v, 0) = static_cast<float>(p(u) + p(v));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> c(0, 7);
  for (int i = 0; i < 300; ++i) {
    const float x = c(rng), y = c(rng);
    float out = 0;
    ownRemapLagrangeRow_32f_Cn(s.origins[0], s.step, &out, &x, &y, 1, 0, 0, 7, 7, 7, 7, 1, 1);
    // Values reach about 70, where neighbouring floats are some 8e-6 apart, so the bound allows
    // for a dozen or so rounding steps.
    ASSERT_NEAR(out, p(x) + p(y), 1e-4) << x << ", " << y;
  }
}

TEST(RemapLagrangeRow, EightBitSlackBeyondThePlaneOnTheWarpRoad) {
  // the plane warp passes a region one sample larger than the plane; within
  // 1/1024 of an edge the index still lands on the end of the table
  auto s = ozmr_test::randomPlane<uint8_t>(6, 6, 9);
  // 512 * d is then exactly -0.5 at the left edge and 1536.5 at the right. Both are ties, which
  // the default rounding sends to the even entries 0 and 1536.
  const float eps = 1.0f / 1024;
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, -eps, 2.5f, {-1, -1, 6, 6}),
            pixelAt(ownRemapLagrangeRow_8u_C1, s, 0.0f, 2.5f));
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s, 5 + eps, 2.5f, {-1, -1, 6, 6}),
            pixelAt(ownRemapLagrangeRow_8u_C1, s, 5.0f, 2.5f));
}

TEST(RemapLagrangeRow, EightBitIndexStaysInTheTableUnderDirectedRounding) {
  // Rounding 512 * d upwards (or downwards) a hair beyond an edge would
  // reach entry 1537 (or -1); the index is held to the table instead.
  auto s = ozmr_test::randomPlane<uint8_t>(6, 6, 11);
  // Here 512 * d is -0.125 or 1536.125. Default rounding would hide the overrun, so the test has
  // to change the rounding mode.
  const float eps = 1.0f / 4096;
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  const uint8_t high = pixelAt(ownRemapLagrangeRow_8u_C1, s, 5 + eps, 2.0f, {-1, -1, 6, 6});
  std::fesetround(FE_DOWNWARD);
  const uint8_t low = pixelAt(ownRemapLagrangeRow_8u_C1, s, -eps, 2.0f, {-1, -1, 6, 6});
  // The mode is restored before any expectation runs, so that neither the test framework nor later
  // tests work under directed rounding.
  std::fesetround(saved);
  EXPECT_EQ(high, s.at(0, 5, 2, 0));
  EXPECT_EQ(low, s.at(0, 0, 2, 0));
}

TEST(RemapLagrangeRow, WidthBelowOneReadsNothing) {
  // With null pointers for source, destination and coordinates, any access made before the width
  // test would crash.
  for (int width : {0, -1}) {
    ownRemapLagrangeRow_8u_C1(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapLagrangeRow_16u_P4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapLagrangeRow_32f_Cn(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3, 4,
                               3);
    ownRemapLagrangeRow_32f_Pn(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3, 3);
  }
}

TEST(RemapLagrangeRow, LayoutsMatchTheSingleChannelKernel) {
  // the fixed-point sums are exact in any order; C1 and the planar members
  // of the float forms share their sum order
  for (const auto& k : kLagrange_8u) ozmr_test::layoutMatchesC1(kLagrange_8u[0], k, 211);
  // Entries 4 and 5 are the planar rows in both tables; a row inserted before them would shift
  // what is compared here.
  for (int i : {4, 5}) {
    ozmr_test::layoutMatchesC1(kLagrange_16u[0], kLagrange_16u[i], 212);
    ozmr_test::layoutMatchesC1(kLagrange_32f[0], kLagrange_32f[i], 213);
  }
  for (int i : {1, 2, 3}) ozmr_test::layoutMatchesC1(kLagrange_32f[0], kLagrange_32f[i], 214);
}

TEST(RemapLagrangeRow, WindowStaysInThePlaneAtTheWarpRegionEdge) {
  // the warp's region reaches to -1 and LX + 1; a coordinate on that edge
  // keeps the window inside the plane (poisoned padding would show as NaN)
  auto p = [](double u) { return 3 + 2 * u - 0.5 * u * u + 0.125 * u * u * u; };
  ozmr_test::SourcePlanes<float> s(6, 6, 1, 1);
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 6; ++u) s.at(0, u, v, 0) = static_cast<float>(p(u) + p(v));
  // At x = -1 the window is still columns 0 to 3 with d = -1 and weights 4, -6, 4, -1: 12 - 27.75
  // + 24 - 7.875 = 0.375, which is p(-1). Weights this large also magnify float rounding, hence a
  // wider tolerance than inside the plane.
  const float xs[] = {-1.0f, 2.0f, 6.0f, -1.0f};
  const float ys[] = {2.0f, -1.0f, 2.0f, 6.0f};
  float out[4] = {};
  // The region arguments reach one past the plane, while the last column and row stay at 5; the
  // latter bound the taps.
  ownRemapLagrangeRow_32f_Cn(s.origins[0], s.step, out, xs, ys, 4, -1, -1, 6, 6, 5, 5, 1, 1);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(out[i], p(xs[i]) + p(ys[i]), 1e-3) << xs[i] << ", " << ys[i];
  // 8u: the index is held to the table as well, so x = -1 gives x = 0
  auto s8 = ozmr_test::randomPlane<uint8_t>(6, 6, 13);
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_8u_C1, s8, -1.0f, 2.0f, {-1, -1, 6, 6}),
            pixelAt(ownRemapLagrangeRow_8u_C1, s8, 0.0f, 2.0f));
  ozmr_test::SourcePlanes<uint16_t> s16(6, 6, 1, 1);
  // The coefficients of p are multiples of 1/8, so 800 times a sample is a whole number, at most
  // 25800 here, and the cast loses nothing. Holding y at 0 would give about 7514, so the expected
  // 5414 shows that 16-bit rows extrapolate.
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 6; ++u) s16.at(0, u, v, 0) = static_cast<uint16_t>(800 * (p(u) + p(v)));
  // exact integer samples; 800 * (p(2.25) + p(-1)) = 5414.0625
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16u_C1, s16, 2.25f, -1.0f, {-1, -1, 6, 6}), 5414);
}

}  // namespace
