// Catmull-Rom plane-remap row kernels, the tap-index routine and the
// border-pixel routines, against cubic convolution (a = -0.5) evaluated
// plainly in double precision over taps clamped into the plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "plane/remap/remap_kernels.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;
using ozmr_test::RowKernel;

TEST(CubicTapIndex, ClampsIntoThePlane) {
  struct Case {
    double c;
    int count;
    int taps[4];
  };
  const Case kCases[] = {
      {0.25, 6, {0, 0, 1, 2}},       {4.5, 6, {3, 4, 5, 5}},  {5.0, 6, {4, 5, 5, 5}},
      {0.99999995, 6, {0, 1, 2, 3}}, {-0.5, 6, {0, 0, 1, 2}}, {2.0, 6, {1, 2, 3, 4}},
      {0.0, 1, {0, 0, 0, 0}},        {0.5, 1, {0, 0, 0, 0}},  {1.0, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    int32_t t[4] = {-9, -9, -9, -9};
    ownCubicTapIndex(c.c, c.count, t);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k], c.taps[k]) << c.c << " tap " << k;
  }
}

OZMR_TEST_ROW_KERNELS(kCatmullRom_8u, ownRemapCatmullRomRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_16u, ownRemapCatmullRomRow_16u, uint16_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_16s, ownRemapCatmullRomRow_16s, int16_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_32f, ownRemapCatmullRomRow_32f, float);

const RowKernel<double, double> kCatmullRom_64f[] = {
    {"CatmullRomRow_64f_C1", ownRemapCatmullRomRow_64f_C1, nullptr, 1, 1, 0},
    {"CatmullRomRow_64f_C3", ownRemapCatmullRomRow_64f_C3, nullptr, 3, 3, 0},
    {"CatmullRomRow_64f_C4", ownRemapCatmullRomRow_64f_C4, nullptr, 4, 4, 0},
    {"CatmullRomRow_64f_AC4", ownRemapCatmullRomRow_64f_AC4, nullptr, 4, 3, 0},
    {"CatmullRomRow_64f_P3", nullptr, ownRemapCatmullRomRow_64f_P3, 1, 1, 3},
    {"CatmullRomRow_64f_P4", nullptr, ownRemapCatmullRomRow_64f_P4, 1, 1, 4},
};

template <typename T>
auto crRef() {
  return [](auto get, double x, double y, int lc, int lr) {
    // the integer part is taken from the single-precision coordinate plus
    // 1e-7, the fraction without it
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const int ix = static_cast<int>(fx + 1e-7f), iy = static_cast<int>(fy + 1e-7f);
    return ozmr_test::clampToType<T>(
        ozmr_test::refCatmullRom(get, ix, fx - ix, iy, fy - iy, lc + 1, lr + 1));
  };
}

TEST(RemapCatmullRomRow, EightBitIsNearestSaturated) {
  for (const auto& k : kCatmullRom_8u)
    ozmr_test::sweepRowKernel<uint8_t>(
        k, crRef<uint8_t>(), [](double g, double r) { return std::fabs(g - r) <= 0.501; }, 301, 1);
}

TEST(RemapCatmullRomRow, SixteenBitIsNearestSaturated) {
  for (const auto& k : kCatmullRom_16u)
    ozmr_test::sweepRowKernel<uint16_t>(
        k, crRef<uint16_t>(), [](double g, double r) { return std::fabs(g - r) <= 0.52; }, 302, 1);
}

TEST(RemapCatmullRomRow, SignedSixteenBitIsNearestSaturated) {
  for (const auto& k : kCatmullRom_16s)
    ozmr_test::sweepRowKernel<int16_t>(
        k, crRef<int16_t>(), [](double g, double r) { return std::fabs(g - r) <= 0.52; }, 304, 1);
}

TEST(RemapCatmullRomRow, DoubleMatchesReference) {
  // double coordinates: the integer part is the coordinate plus 1e-7 in
  // double, truncated
  auto ref = [](auto get, double x, double y, int lc, int lr) {
    const int ix = static_cast<int>(x + 1e-7), iy = static_cast<int>(y + 1e-7);
    return ozmr_test::refCatmullRom(get, ix, x - ix, iy, y - iy, lc + 1, lr + 1);
  };
  for (const auto& k : kCatmullRom_64f)
    ozmr_test::sweepRowKernel<double>(
        k, ref, [](double g, double r) { return std::fabs(g - r) <= 1e-9; }, 305, 1);
}

TEST(RemapCatmullRomRow, FloatMatchesReference) {
  for (const auto& k : kCatmullRom_32f)
    ozmr_test::sweepRowKernel<float>(
        k, crRef<float>(), [](double g, double r) { return std::fabs(g - r) <= 2e-3; }, 303, 1);
}

using ozmr_test::pixelAt;
using ozmr_test::rowsAlike;

TEST(RemapCatmullRomRow, EightBitInsideAndBorderExamples) {
  const int row[] = {10, 20, 40, 80, 90, 100};
  auto s = rowsAlike<uint8_t>(row, 6);
  struct Case {
    float x;
    int expect;
  };
  const Case kCases[] = {{2.5f, 61}, {0.5f, 14}, {4.5f, 96}, {0.0f, 10}, {1.0f, 20}, {5.0f, 100}};
  for (const Case& c : kCases)
    EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, s, c.x, 2.0f), c.expect) << "x = " << c.x;
}

TEST(RemapCatmullRomRow, InsidePathTiesToEvenBorderPathHalvesUp) {
  const int row[] = {0, 0, 1, 1, 0, 0, 1};
  auto s = rowsAlike<uint8_t>(row, 7);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, s, 1.5f, 3.0f), 0);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, s, 5.5f, 3.0f), 1);
}

TEST(RemapCatmullRomRow, OvershootSaturatesIntegersAndReachesFloats) {
  const int up[] = {0, 255, 255, 0, 0, 0};
  const int down[] = {255, 0, 0, 255, 0, 0};
  auto su = rowsAlike<uint8_t>(up, 6);
  auto sd = rowsAlike<uint8_t>(down, 6);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, su, 1.5f, 2.0f), 255);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, sd, 1.5f, 2.0f), 0);
  const int ones[] = {0, 1, 1, 0, 0, 0};
  auto sf = rowsAlike<float>(ones, 6);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_32f_C1, sf, 1.5f, 2.0f), 1.125f);
}

TEST(RemapCatmullRomRow, CoordinateAHairBelowOneTakesTheBorderPathFromOne) {
  const int row[] = {0, 100, 200, 250, 250, 250};
  auto s = rowsAlike<uint8_t>(row, 6);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_8u_C1, s, 0.99999988f, 2.0f), 100);
}

TEST(RemapCatmullRomRow, TapsLeaveTheRegionButNotThePlane) {
  // region columns 2 to 3 of a 6-wide plane: x = 2.5 weights columns 1 to 4
  const int row[] = {10, 20, 40, 80, 90, 100};
  auto s = rowsAlike<float>(row, 6);
  float out = -1;
  const float x = 2.5f, y = 2.0f;
  ownRemapCatmullRomRow_32f_C1(s.origins[0], s.step, &out, &x, &y, 1, 2, 0, 3, 5, 5, 5);
  EXPECT_EQ(out, 60.625f);
}

TEST(RemapCatmullRomRow, FloatBorderFlushesTinyValuesInsideKeepsThem) {
  ozmr_test::SourcePlanes<float> s(6, 6, 1, 1);
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 6; ++u) s.at(0, u, v, 0) = 1e-40f;
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_32f_C1, s, 2.0f, 2.0f), 1e-40f);
  const float border = pixelAt(ownRemapCatmullRomRow_32f_C1, s, 0.0f, 2.0f);
  EXPECT_EQ(border, 0.0f);
  EXPECT_FALSE(std::signbit(border));
}

TEST(RemapCatmullRomRow, SignedSixteenBitBorderExample) {
  const int row[] = {-100, -200, -400, -800, -900, -1000};
  auto s = rowsAlike<int16_t>(row, 6);
  EXPECT_EQ(pixelAt(ownRemapCatmullRomRow_16s_C1, s, 0.25f, 2.0f), -116);
}

TEST(RemapCatmullRomRow, DoubleOvershootAndRegionTestInDouble) {
  const int ones[] = {0, 1, 1, 0, 0, 0};
  ozmr_test::SourcePlanes<double> s(6, 6, 1, 1);
  for (int v = 0; v < 6; ++v)
    for (int u = 0; u < 6; ++u) s.at(0, u, v, 0) = ones[u];
  double out[2] = {-7, -7};
  const double x[2] = {1.5, 4 + std::ldexp(1.0, -40)}, y[2] = {2, 2};
  ownRemapCatmullRomRow_64f_C1(s.origins[0], s.step, out, x, y, 2, 0, 0, 4, 5, 5, 5);
  EXPECT_EQ(out[0], 1.125);
  EXPECT_EQ(out[1], -7);
}

TEST(RemapCatmullRomRow, WidthBelowOneReadsNothing) {
  for (int width : {0, -2}) {
    ownRemapCatmullRomRow_8u_C1(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapCatmullRomRow_16u_AC4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapCatmullRomRow_32f_P3(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
  }
}

// ---- border-pixel routines ---------------------------------------------

// A border call on a one-row-per-tap window: every window row reads `taps`
// (columns 0..3 of a 4-wide source), deltas chosen by the caller.
template <typename T, typename F>
T borderPixel1(const double (&taps)[4], F tx, F ty) {
  T src[4 * 4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) src[r * 4 + c] = static_cast<T>(taps[c]);
  const int32_t xoff[4] = {0, 1, 2, 3};
  const int32_t ydel[4] = {3, 1, 1, 1};
  T out{};
  if constexpr (std::is_same_v<T, uint8_t>)
    ownCatmullRomPixel_8u_Cn(src, 4 * sizeof(T), 1, &out, 1, tx, ty, xoff, ydel);
  else if constexpr (std::is_same_v<T, uint16_t>)
    ownCatmullRomPixel_16u_Cn(src, 4 * sizeof(T), 1, &out, 1, tx, ty, xoff, ydel);
  else if constexpr (std::is_same_v<T, int16_t>)
    ownCatmullRomPixel_16s_Cn(src, 4 * sizeof(T), 1, &out, 1, tx, ty, xoff, ydel);
  else if constexpr (std::is_same_v<T, double>)
    ownCatmullRomPixel_64f_Cn(src, 4 * sizeof(T), 1, &out, 1, tx, ty, xoff, ydel);
  else
    ownCatmullRomPixel_32f_Cn(src, 4 * sizeof(T), 1, &out, 1, tx, ty, xoff, ydel);
  return out;
}

TEST(CatmullRomPixel, StoreRuleClampsThenRoundsHalvesUp) {
  // at t = 0.5 the weights are (-1, 9, 9, -1) / 16
  struct Case {
    double taps[4];
    int expect;
  };
  const Case kCases[] = {
      {{0, 0, 1, 1}, 1},         // V = 0.5 goes up
      {{0, 255, 255, 0}, 255},   // 286.875
      {{1, 0, 0, 0}, 0},         // -0.0625
      {{10, 10, 20, 40}, 14},    // 13.75, the left edge
      {{80, 90, 100, 100}, 96},  // 95.625, the right edge
  };
  for (const Case& c : kCases)
    EXPECT_EQ(borderPixel1<uint8_t>(c.taps, 0.5f, 0.0f), c.expect) << c.taps[1];
  EXPECT_EQ(borderPixel1<uint16_t>({0, 65535, 65535, 0}, 0.5f, 0.0f), 65535);
  EXPECT_EQ(borderPixel1<uint16_t>({0, 0, 1, 1}, 0.5f, 0.0f), 1);
}

TEST(CatmullRomPixel, SignedStoreIsFloorOfValuePlusHalf) {
  struct Case {
    double taps[4];
    int expect;
  };
  const Case kCases[] = {
      {{0, -3, -2, 1}, -3},              // -2.875: floor gives -3 where truncation would give -2
      {{4, -2, -2, 0}, -2},              // -2.5 goes up to -2
      {{-4, 2, 2, 0}, 3},                // 2.5 goes up to 3
      {{0, -32768, -32768, 0}, -32768},  // below the range
      {{0, 32767, 32767, 0}, 32767},     // above it
  };
  for (const Case& c : kCases)
    EXPECT_EQ(borderPixel1<int16_t>(c.taps, 0.5f, 0.0f), c.expect) << c.taps[0] << " " << c.taps[1];
  EXPECT_EQ(borderPixel1<int16_t>({5, -2, 9, 9}, 0.0f, 0.0f), -2);
}

TEST(CatmullRomPixel, DoubleIsNeitherRoundedNorClamped) {
  EXPECT_EQ(borderPixel1<double>({0, 1, 1, 0}, 0.5, 0.0), 1.125);
  EXPECT_EQ(borderPixel1<double>({0, 1e-300, 0, 0}, 0.0, 0.0), 1e-300);
}

TEST(CatmullRomPixel, FloatFlushesBelowTheSmallestNormal) {
  const float tiny = 1e-40f;
  EXPECT_EQ(borderPixel1<float>({tiny, tiny, tiny, tiny}, 0.0f, 0.0f), 0.0f);
  EXPECT_FALSE(std::signbit(borderPixel1<float>({-tiny, -tiny, -tiny, -tiny}, 0.0f, 0.0f)));
  const float smallest = 1.1754943508222875e-38f;
  EXPECT_EQ(borderPixel1<float>({smallest, smallest, smallest, smallest}, 0.0f, 0.0f), smallest);
  EXPECT_EQ(borderPixel1<float>({0, 1, 1, 0}, 0.5f, 0.0f), 1.125f);
}

// The weight of tap 0 is w0 = -0.5 t^3 + t^2 - 0.5 t, evaluated in double
// as ((-0.5 t) t - 0.5) t + t^2, where t^2 is the single-precision square
// of a single-precision fraction; the 64f routine uses ((-0.5 t) t + t - 0.5) t.
// A large tap 0 alone (ty = 0 weighs window row 1 by exactly 1) gives the
// pixel big * w0, which is pinned bit for bit at the fractions k / 1000.
// Near t = 1, w0 is small and the two squares differ relative to it, so
// the float result tells the single square from the double one.
TEST(CatmullRomPixel, FirstWeightSquaresTheFractionInItsOwnPrecision) {
  const double big = 3.0e7;
  int tellsApart = 0;
  for (int k = 0; k <= 1000; ++k) {
    const float tf = static_cast<float>(k) / 1000.0f;
    const double t = tf;
    const float squareSingle = tf * tf;
    const double cubic = ((-0.5 * t) * t - 0.5) * t;
    const double w0Single = cubic + static_cast<double>(squareSingle);
    const double w0Double = cubic + t * t;
    const float want = static_cast<float>(big * w0Single);
    tellsApart += want != static_cast<float>(big * w0Double);
    const float got = borderPixel1<float>({big, 0, 0, 0}, tf, 0.0f);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << "t = " << k << "/1000: got " << got << ", want " << want;

    const double td = k / 1000.0;
    const double want64 = big * (((-0.5 * td) * td + td - 0.5) * td);
    EXPECT_EQ(borderPixel1<double>({big, 0, 0, 0}, td, 0.0), want64) << "t = " << k << "/1000";
  }
  EXPECT_GT(tellsApart, 100) << "the fractions must tell the two squares apart";
}

TEST(CatmullRomPixel, EachChannelRestartsAtTheFirstWindowRow) {
  // y taps 0, 0, 1, 2 give the deltas 2, 0, 1, 1; a C3 pixel with different
  // data per channel, compared with the plain reference per channel
  const int w = 4, h = 3;
  uint8_t src[h][w][3];
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      for (int c = 0; c < 3; ++c) src[v][u][c] = static_cast<uint8_t>(20 * v + 7 * u + 60 * c);
  const int32_t xoff[4] = {0, 1, 2, 3};
  const int32_t ydel[4] = {2, 0, 1, 1};
  uint8_t out[4] = {0, 0, 0, 0xEE};
  ownCatmullRomPixel_8u_Cn(&src[0][0][0], w * 3, 3, out, 3, 0.25f, 0.5f, xoff, ydel);
  for (int c = 0; c < 3; ++c) {
    auto get = [&](int u, int v) { return static_cast<double>(src[v][u][c]); };
    // x taps 0..3 around integer part 1, y taps 0, 0, 1, 2 around 0
    const double ref = ozmr_test::refCatmullRom(get, 1, 0.25, 0, 0.5, w, h);
    EXPECT_NEAR(out[c], ref, 0.5 + 1e-9) << "channel " << c;
  }
  EXPECT_EQ(out[3], 0xEE);
}

TEST(CatmullRomPixel, PlanarMatchesInterleavedPerPlane) {
  std::mt19937 rng(17);
  const int w = 5, h = 5;
  uint16_t planes[3][h][w];
  for (auto& p : planes)
    for (auto& r : p)
      for (auto& s : r) s = ozmr_test::randomSample<uint16_t>(rng);
  const uint16_t* origins[3] = {&planes[0][0][0], &planes[1][0][0], &planes[2][0][0]};
  uint16_t out[3][4] = {};
  uint16_t* dsts[3] = {out[0], out[1], out[2]};
  // taps around (4, 0): x 3, 4, 4, 4 and y 0, 0, 1, 2
  const int32_t xoff[4] = {3, 1, 1, 1};
  const int32_t ydel[4] = {2, 0, 1, 1};
  const int32_t offset = 0 * w * 2 + 3 * 2;
  ownCatmullRomPixel_16u_Pn(origins, w * 2, offset, dsts, 2, 3, 0.75f, 0.25f, xoff, ydel);
  for (int p = 0; p < 3; ++p) {
    uint16_t single = 0;
    ownCatmullRomPixel_16u_Cn(origins[p] + 3, w * 2, 1, &single, 1, 0.75f, 0.25f, xoff, ydel);
    auto get = [&](int u, int v) { return static_cast<double>(planes[p][v][u]); };
    const double ref =
        ozmr_test::clampToType<uint16_t>(ozmr_test::refCatmullRom(get, 4, 0.75, 0, 0.25, w, h));
    EXPECT_NEAR(out[p][2], ref, 0.5 + 1e-6) << "plane " << p;
    EXPECT_NEAR(single, ref, 0.5 + 1e-6) << "plane " << p;
    EXPECT_EQ(out[p][0], 0);
    EXPECT_EQ(out[p][1], 0);
    EXPECT_EQ(out[p][3], 0);
  }
}

TEST(CatmullRomPixel, CountBelowOneWritesNothing) {
  const int32_t xoff[4] = {0, 1, 2, 3};
  const int32_t ydel[4] = {3, 1, 1, 1};
  float out = 7;
  ownCatmullRomPixel_32f_Cn(nullptr, 4, 1, &out, 0, 0.5f, 0.5f, xoff, ydel);
  ownCatmullRomPixel_32f_Pn(nullptr, 4, 0, nullptr, 0, -1, 0.5f, 0.5f, xoff, ydel);
  EXPECT_EQ(out, 7);
}

TEST(RemapCatmullRomRow, PlanarLayoutsMatchTheSingleChannelKernel) {
  // The border routines sum the window rows in another order for one
  // channel (from the last row) than for planes, so only the types whose
  // stored value hides a last-bit difference in double are compared exactly;
  // 64f is left to the reference sweep.
  for (int i : {4, 5}) {
    ozmr_test::layoutMatchesC1(kCatmullRom_8u[0], kCatmullRom_8u[i], 311);
    ozmr_test::layoutMatchesC1(kCatmullRom_16u[0], kCatmullRom_16u[i], 312);
    ozmr_test::layoutMatchesC1(kCatmullRom_16s[0], kCatmullRom_16s[i], 313);
    ozmr_test::layoutMatchesC1(kCatmullRom_32f[0], kCatmullRom_32f[i], 314);
  }
}

}  // namespace
