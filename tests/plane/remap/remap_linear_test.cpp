// Bilinear plane-remap row kernels against a plain double-precision
// reference, with the fixed-point 8u rounding and the tap rule at the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;
using ozmr_test::RowKernel;

OZMR_TEST_ROW_KERNELS(kLinear_8u, ownRemapLinearRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kLinear_16u, ownRemapLinearRow_16u, uint16_t);
OZMR_TEST_ROW_KERNELS(kLinear_32f, ownRemapLinearRow_32f, float);

auto linearRef = [](auto get, double x, double y, int lc, int lr) {
  return ozmr_test::refLinear(get, x, y, lc, lr);
};

TEST(RemapLinearRow, EightBitIsRoundedDownWithinFixedPointError) {
  // Q14 weights, row values cut to 1/64 and a bias of 33 / 2^20: the result
  // is never above the exact value and at most one below it
  for (const auto& k : kLinear_8u)
    ozmr_test::sweepRowKernel<uint8_t>(
        k, linearRef, [](double got, double ref) { return got <= ref + 0.01 && got >= ref - 1.05; },
        101, 2);
}

TEST(RemapLinearRow, SixteenBitIsNearest) {
  for (const auto& k : kLinear_16u)
    ozmr_test::sweepRowKernel<uint16_t>(
        k, linearRef, [](double got, double ref) { return std::fabs(got - ref) <= 0.52; }, 102, 2);
}

TEST(RemapLinearRow, FloatMatchesReference) {
  for (const auto& k : kLinear_32f)
    ozmr_test::sweepRowKernel<float>(
        k, linearRef, [](double got, double ref) { return std::fabs(got - ref) <= 1e-3; }, 103, 2);
}

using ozmr_test::planeOf;

using ozmr_test::pixelAt;

TEST(RemapLinearRow, EightBitTwoTapExamples) {
  struct Case {
    int a, b;
    float fx;
    int expect;
  };
  const Case kCases[] = {{0, 255, 0.5f, 127}, {10, 11, 0.97f, 10}, {255, 254, 0.001f, 254}};
  for (const Case& c : kCases) {
    auto s = planeOf<uint8_t>(2, 2, [&](int u, int) { return u ? c.b : c.a; });
    EXPECT_EQ(pixelAt(ownRemapLinearRow_8u_C1, s, c.fx, 0.0f), c.expect)
        << c.a << " " << c.b << " " << c.fx;
  }
}

TEST(RemapLinearRow, WindowExampleInEachType) {
  const int win[2][2] = {{0, 100}, {200, 255}};
  auto f = [&](int u, int v) { return win[v][u]; };
  auto s8 = planeOf<uint8_t>(2, 2, f);
  auto s16 = planeOf<uint16_t>(2, 2, f);
  auto s32 = planeOf<float>(2, 2, f);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_8u_C1, s8, 0.25f, 0.75f), 166);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_16u_C1, s16, 0.25f, 0.75f), 167);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_32f_C1, s32, 0.25f, 0.75f), 166.5625f);
}

TEST(RemapLinearRow, SixteenBitTiesGoToEven) {
  auto s01 = planeOf<uint16_t>(2, 2, [](int u, int) { return u; });
  auto s12 = planeOf<uint16_t>(2, 2, [](int u, int) { return 1 + u; });
  EXPECT_EQ(pixelAt(ownRemapLinearRow_16u_C1, s01, 0.5f, 0.0f), 0);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_16u_C1, s12, 0.5f, 0.0f), 2);
}

// Windows where the weighted sum of the C1 member and the difference form of
// the other layouts round to different 16-bit results, and ties whose lower
// sample is odd (ties to even, not truncation) or even (not half up).
TEST(RemapLinearRow, SixteenBitFormsAndTiesArePinnedPerLayout) {
  struct Case {
    int p00, p01, p10, p11;  // (0, 0), (1, 0), (0, 1), (1, 1)
    int fx4096, fy4096;      // fractions in units of 1/4096, exact in float
    int weightedSum, difference;
  };
  const Case kCases[] = {
      {27949, 10612, 16213, 62192, 2993, 3580, 45460, 45461},
      {63515, 45117, 44359, 51554, 3352, 2008, 49336, 49335},
      {56408, 25092, 46883, 4542, 3758, 3845, 9239, 9240},
      {11, 12, 11, 12, 2048, 0, 12, 12},
      {11, 11, 12, 12, 0, 2048, 12, 12},
      {12, 13, 12, 13, 2048, 0, 12, 12},
      {65534, 65535, 65534, 65535, 2048, 0, 65534, 65534},
  };
  for (const auto& k : kLinear_16u) {
    for (const Case& c : kCases) {
      ozmr_test::SourcePlanes<uint16_t> s(2, 2, k.pixelSamples(), k.planeCount());
      const int win[2][2] = {{c.p00, c.p01}, {c.p10, c.p11}};
      for (int p = 0; p < k.planeCount(); ++p)
        for (int v = 0; v < 2; ++v)
          for (int u = 0; u < 2; ++u)
            for (int ch = 0; ch < k.pixelSamples(); ++ch)
              s.at(p, u, v, ch) = static_cast<uint16_t>(win[v][u]);
      ozmr_test::DestRow<uint16_t> d(1, k.pixelSamples(), k.planeCount());
      const float x = c.fx4096 / 4096.0f;
      const float y = c.fy4096 / 4096.0f;
      ozmr_test::callRow(k, s, d, &x, &y, 1, 0, 0, 1, 1);
      const int want = k.stride == 1 && k.planes == 0 ? c.weightedSum : c.difference;
      for (int i = 0; i < k.count(); ++i) {
        const int got = k.planes ? d.at(i, 0, 0) : d.at(0, 0, i);
        EXPECT_EQ(got, want) << k.name << " window " << c.p00 << " " << c.p01 << " " << c.p10
                             << " " << c.p11 << " channel " << i;
      }
    }
  }
}

TEST(RemapLinearRow, FloatFormsDifferAtTheLastColumn) {
  // at x = last column the pair steps back and the fraction is exactly 1:
  // the weighted sum gives the last tap, the difference form 3 + (1e-10 - 3)
  auto f = [](int u, int) { return u == 0 ? 3.0f : 1e-10f; };
  auto s = planeOf<float>(2, 2, f);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_32f_C1, s, 1.0f, 0.0f), 1e-10f);
  ozmr_test::SourcePlanes<float> s3(2, 2, 3, 1);
  for (int v = 0; v < 2; ++v)
    for (int u = 0; u < 2; ++u)
      for (int c = 0; c < 3; ++c) s3.at(0, u, v, c) = f(u, v);
  float out[3] = {-1, -1, -1};
  const float x = 1.0f, y = 0.0f;
  ownRemapLinearRow_32f_C3(s3.origins[0], s3.step, out, &x, &y, 1, 0, 0, 1, 1, 1, 1);
  for (float o : out) EXPECT_EQ(o, 0.0f);
}

TEST(RemapLinearRow, PairReachesPastTheRegionButNotThePlane) {
  // region column 2 only in a 6-wide plane: x = 2 reads columns 2 and 3 with
  // fraction 0, not 1 and 2 with fraction 1
  auto s =
      planeOf<float>(6, 2, [](int u, int) { return u == 1 ? 3.0f : (u == 2 ? 1e-10f : 7.0f); });
  float out = -1;
  const float x = 2.0f, y = 0.0f;
  ownRemapLinearRow_32f_C1(s.origins[0], s.step, &out, &x, &y, 1, 2, 0, 2, 1, 5, 1);
  EXPECT_EQ(out, 1e-10f);
}

TEST(RemapLinearRow, ConstantPlaneStaysConstant) {
  std::mt19937 rng(7);
  auto s = planeOf<uint8_t>(5, 4, [](int, int) { return 77; });
  std::uniform_real_distribution<float> dx(0, 4), dy(0, 3);
  for (int i = 0; i < 200; ++i) {
    const float x = dx(rng), y = dy(rng);
    ASSERT_EQ(pixelAt(ownRemapLinearRow_8u_C1, s, x, y), 77) << x << ", " << y;
  }
}

TEST(RemapLinearRow, IntegerCoordinatesReproduceSamples) {
  auto f = [](int u, int v) { return 13 * u + 29 * v + 1; };
  auto s8 = planeOf<uint8_t>(5, 4, f);
  auto s16 = planeOf<uint16_t>(5, 4, f);
  auto s32 = planeOf<float>(5, 4, f);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 5; ++u) {
      EXPECT_EQ(pixelAt(ownRemapLinearRow_8u_C1, s8, u, v), f(u, v)) << u << "," << v;
      EXPECT_EQ(pixelAt(ownRemapLinearRow_16u_C1, s16, u, v), f(u, v)) << u << "," << v;
      EXPECT_EQ(pixelAt(ownRemapLinearRow_32f_C1, s32, u, v), f(u, v)) << u << "," << v;
    }
}

TEST(RemapLinearRow, WidthBelowOneReadsNothing) {
  uint8_t dst = 9;
  for (int width : {0, -3}) {
    ownRemapLinearRow_8u_C1(nullptr, 1, &dst, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLinearRow_16u_P3(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLinearRow_32f_AC4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
  }
  EXPECT_EQ(dst, 9);
}

TEST(RemapLinearRow, LayoutsMatchTheSingleChannelKernel) {
  // 8u has one arithmetic for every layout; the planar 16u and 32f members
  // share the difference form with C3, so they are checked against C3's
  // channels instead through the sweep
  for (const auto& k : kLinear_8u) ozmr_test::layoutMatchesC1(kLinear_8u[0], k, 111);
}

TEST(RemapRowRegion, BoundsAreComparedExactlyAboveTwoToThe24) {
  // 16777219 is not a float: converted, the bound would become 16777220 and
  // accept the coordinate 16777220, one past the region.  The comparison is
  // exact, so the pixel is rejected and nothing is read.
  const float x = 16777220.0f, y = 0.0f;
  const int32_t last = 16777219;
  uint8_t d8 = 7;
  uint16_t d16 = 7;
  float d32 = 7;
  int16_t d16s = 7;
  float d32c3[3] = {7, 7, 7};
  ownRemapLinearRow_8u_C1(nullptr, 1, &d8, &x, &y, 1, 0, 0, last, 0, last, 1);
  ownRemapLinearRow_16s_C1(nullptr, 1, &d16s, &x, &y, 1, 0, 0, last, 0, last, 1);
  ownRemapLinearRow_32f_C1(nullptr, 1, &d32, &x, &y, 1, 0, 0, last, 0, last, 1);
  ownRemapLinearRow_32f_C3(nullptr, 1, d32c3, &x, &y, 1, 0, 0, last, 0, last, 1);
  ownRemapLagrangeRow_16u_C1(nullptr, 1, &d16, &x, &y, 1, 0, 0, last, 0, last, 3);
  ownRemapCatmullRomRow_32f_C1(nullptr, 1, &d32, &x, &y, 1, 0, 0, last, 0, last, 3);
  ownRemapLagrangeRow_32f_Cn(nullptr, 1, &d32, &x, &y, 1, 0, 0, last, 0, last, 3, 1, 1);
  EXPECT_EQ(d8, 7);
  EXPECT_EQ(d16, 7);
  EXPECT_EQ(d16s, 7);
  EXPECT_EQ(d32, 7);
  for (float v : d32c3) EXPECT_EQ(v, 7);
}

}  // namespace
