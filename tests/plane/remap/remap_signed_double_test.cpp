// Bilinear and cubic Lagrange row kernels of the 16-bit signed and double
// planes, against plain double-precision references with each type's own
// rounding: 16s to the nearest integer (ties to even) and saturated, 64f
// stored as computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plane/remap/remap_kernels.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;
using ozmr_test::pixelAt;
using ozmr_test::planeOf;
using ozmr_test::RowKernel;
using ozmr_test::rowsAlike;

OZMR_TEST_ROW_KERNELS(kLinear_16s, ownRemapLinearRow_16s, int16_t);
OZMR_TEST_ROW_KERNELS(kLagrange_16s, ownRemapLagrangeRow_16s, int16_t);

OZMR_TEST_ROW_KERNELS_C(kLinear_64f, ownRemapLinearRow_64f, double, double);
OZMR_TEST_ROW_KERNELS_C(kLagrange_64f, ownRemapLagrangeRow_64f, double, double);

// 16s: away from a half the stored value is the reference rounded to the
// nearest integer; within `slack` of a half either neighbour may come out
// of the single-precision sums.
auto nearestOf(double slack) {
  return [slack](double got, double ref) {
    const double frac = ref - std::floor(ref);
    if (std::fabs(frac - 0.5) > slack) return got == std::nearbyint(ref);
    return std::fabs(got - ref) <= 0.5 + slack;
  };
}

auto closeTo(double rel) {
  return [rel](double got, double ref) {
    return std::fabs(got - ref) <= rel * (1.0 + std::fabs(ref));
  };
}

auto linearRef = [](auto get, double x, double y, int lc, int lr) {
  return ozmr_test::refLinear(get, x, y, lc, lr);
};
auto lagrangeRef16s = [](auto get, double x, double y, int lc, int lr) {
  return ozmr_test::clampToType<int16_t>(ozmr_test::refLagrange(get, x, y, lc, lr));
};
auto lagrangeRef = [](auto get, double x, double y, int lc, int lr) {
  return ozmr_test::refLagrange(get, x, y, lc, lr);
};

// One C1 pixel of a double plane at (x, y), the region the whole plane
// unless given.
template <typename K>
double pixelAt64(K kern, ozmr_test::SourcePlanes<double> &s, double x, double y,
                 std::vector<int> region = {}) {
  if (region.empty()) region = {0, 0, s.w - 1, s.h - 1};
  double out = -12345.0;
  kern(s.origins[0], s.step, &out, &x, &y, 1, region[0], region[1], region[2], region[3], s.w - 1,
       s.h - 1);
  return out;
}

// ---- bilinear ---------------------------------------------------------

TEST(RemapLinearRowSignedDouble, SignedIsNearestOfTheBilinearValue) {
  for (const auto &k : kLinear_16s)
    ozmr_test::sweepRowKernel<int16_t>(k, linearRef, nearestOf(0.01), 401, 2);
}

TEST(RemapLinearRowSignedDouble, DoubleMatchesTheBilinearValue) {
  for (const auto &k : kLinear_64f)
    ozmr_test::sweepRowKernel<double>(k, linearRef, closeTo(1e-12), 402, 2);
}

TEST(RemapLinearRowSignedDouble, EveryLayoutMatchesTheSingleChannelKernel) {
  // every member uses the difference form, so each channel or plane equals
  // the C1 kernel on that channel's data byte for byte
  for (const auto &k : kLinear_16s) ozmr_test::layoutMatchesC1(kLinear_16s[0], k, 403);
  for (const auto &k : kLinear_64f) ozmr_test::layoutMatchesC1(kLinear_64f[0], k, 404);
}

TEST(RemapLinearRowSignedDouble, SignedTiesGoToEven) {
  struct Case {
    int a, b, expect;
  };
  const Case kCases[] = {{-1, 0, 0}, {-2, -1, -2}, {-32768, 32767, 0}, {1, 2, 2}, {3, 4, 4}};
  for (const Case &c : kCases) {
    auto s = planeOf<int16_t>(2, 2, [&](int u, int) { return u ? c.b : c.a; });
    EXPECT_EQ(pixelAt(ownRemapLinearRow_16s_C1, s, 0.5f, 0.0f), c.expect) << c.a << " " << c.b;
    // the same taps on the y axis
    auto t = planeOf<int16_t>(2, 2, [&](int, int v) { return v ? c.b : c.a; });
    EXPECT_EQ(pixelAt(ownRemapLinearRow_16s_C1, t, 0.0f, 0.5f), c.expect) << c.a << " " << c.b;
  }
}

TEST(RemapLinearRowSignedDouble, SignedIntegerCoordinatesReproduceSamples) {
  auto s = ozmr_test::randomPlane<int16_t>(5, 4, 405);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 5; ++u)
      EXPECT_EQ(pixelAt(ownRemapLinearRow_16s_C1, s, u, v), s.at(0, u, v, 0)) << u << "," << v;
}

TEST(RemapLinearRowSignedDouble, DoubleTruncatesTheDoubleCoordinate) {
  // 2.9999999999 is 3.0 in single precision; the double kernel uses columns
  // 2 and 3 and the fraction 0.9999999999 (columns 3 and 4 would give about
  // 5000)
  const double taps[] = {0, 10, 20, 1000, 5000, 7};
  auto s = planeOf<double>(6, 2, [&](int u, int) { return taps[u]; });
  const double x = 2.9999999999;
  const double got = pixelAt64(ownRemapLinearRow_64f_C1, s, x, 0.0);
  EXPECT_NEAR(got, 20.0 + 980.0 * (x - 2.0), 1e-9);
  EXPECT_LT(got, 1000.0);
}

TEST(RemapLinearRowSignedDouble, DoubleAtTheLastColumnIsTheDifferenceForm) {
  // at x = last column the pair steps back with the fraction exactly 1:
  // p00 + (p01 - p00), which is not p01 for taps 3 and 1e-10
  auto s = planeOf<double>(2, 2, [](int u, int) { return u ? 1e-10 : 3.0; });
  const double got = pixelAt64(ownRemapLinearRow_64f_C1, s, 1.0, 0.0);
  volatile double diff = 1e-10 - 3.0;
  EXPECT_EQ(got, 3.0 + diff);
  EXPECT_NE(got, 1e-10);
}

TEST(RemapLinearRowSignedDouble, OneColumnRegionAtColumnZeroReadsColumnOne) {
  auto s16 = planeOf<int16_t>(4, 3, [](int u, int v) { return -100 * u - v; });
  EXPECT_EQ(pixelAt(ownRemapLinearRow_16s_C1, s16, 0.0f, 0.0f, {0, 0, 0, 0}), 0);
  EXPECT_EQ(pixelAt(ownRemapLinearRow_16s_C1, s16, 0.5f, 0.0f, {0, 0, 0, 0}),
            0);  // rejected
  auto s64 = planeOf<double>(4, 3, [](int u, int v) { return -100.0 * u - v - 0.25; });
  EXPECT_EQ(pixelAt64(ownRemapLinearRow_64f_C1, s64, 0.0, 0.0, {0, 0, 0, 0}), -0.25);
}

TEST(RemapLinearRowSignedDouble, DoubleRegionIsTestedInDouble) {
  // 4 + 2^-40 is 4 in single precision, but lies past a last column of 4
  auto s = planeOf<double>(6, 6, [](int u, int v) { return u + 10.0 * v; });
  const std::vector<int> region = {0, 0, 4, 4};
  const double past = 4.0 + std::ldexp(1.0, -40);
  EXPECT_EQ(pixelAt64(ownRemapLinearRow_64f_C1, s, past, 1.0, region), -12345.0);
  EXPECT_EQ(pixelAt64(ownRemapLinearRow_64f_C1, s, 1.0, past, region), -12345.0);
  EXPECT_EQ(pixelAt64(ownRemapLagrangeRow_64f_C1, s, past, 1.0, region), -12345.0);
  EXPECT_EQ(pixelAt64(ownRemapLagrangeRow_64f_C1, s, 1.0, past, region), -12345.0);
  EXPECT_EQ(pixelAt64(ownRemapLinearRow_64f_C1, s, 4.0, 1.0, region), 14.0);
  EXPECT_NEAR(pixelAt64(ownRemapLagrangeRow_64f_C1, s, 4.0, 1.0, region), 14.0, 1e-12);
}

TEST(RemapLinearRowSignedDouble, WidthBelowOneReadsNothing) {
  int16_t d16 = 9;
  double d64 = 9;
  for (int width : {0, -3}) {
    ownRemapLinearRow_16s_C1(nullptr, 1, &d16, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLinearRow_16s_P4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLinearRow_64f_C1(nullptr, 1, &d64, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLinearRow_64f_AC4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 1, 1, 1, 1);
    ownRemapLagrangeRow_16s_C3(nullptr, 1, &d16, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapLagrangeRow_16s_P3(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapLagrangeRow_64f_C1(nullptr, 1, &d64, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
    ownRemapLagrangeRow_64f_P4(nullptr, 1, nullptr, nullptr, nullptr, width, 0, 0, 3, 3, 3, 3);
  }
  EXPECT_EQ(d16, 9);
  EXPECT_EQ(d64, 9);
}

// ---- cubic Lagrange ---------------------------------------------------

TEST(RemapLagrangeRowSignedDouble, SignedIsNearestSaturatedOfTheCubic) {
  for (const auto &k : kLagrange_16s)
    ozmr_test::sweepRowKernel<int16_t>(k, lagrangeRef16s, nearestOf(0.05), 411);
}

TEST(RemapLagrangeRowSignedDouble, DoubleMatchesTheCubic) {
  for (const auto &k : kLagrange_64f)
    ozmr_test::sweepRowKernel<double>(k, lagrangeRef, closeTo(1e-12), 412);
}

TEST(RemapLagrangeRowSignedDouble, PlanarLayoutsMatchTheSingleChannelKernel) {
  // the planar members sum in the C1 order; the interleaved ones in their
  // own order, left to the sweeps and the order test below
  for (int i : {4, 5}) {
    ozmr_test::layoutMatchesC1(kLagrange_16s[0], kLagrange_16s[i], 413);
    ozmr_test::layoutMatchesC1(kLagrange_64f[0], kLagrange_64f[i], 414);
  }
}

TEST(RemapLagrangeRowSignedDouble, SignedEdgeWindowExample) {
  const int row[] = {-100, -200, -400, -800, -900, -1000};
  auto s = rowsAlike<int16_t>(row, 6);
  // V = -121.09375
  EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16s_C1, s, 0.25f, 2.0f), -121);
}

TEST(RemapLagrangeRowSignedDouble, SignedOvershootSaturates) {
  struct Case {
    int taps[4];
    int expect;
  };
  // V = 40958.875 and -40959.875
  const Case kCases[] = {{{-32768, 32767, 32767, -32768}, 32767},
                         {{32767, -32768, -32768, 32767}, -32768}};
  for (const Case &c : kCases) {
    const int row[] = {c.taps[0], c.taps[1], c.taps[2], c.taps[3], 0, 0};
    auto s = rowsAlike<int16_t>(row, 6);
    EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16s_C1, s, 1.5f, 2.0f), c.expect) << c.taps[0];
    int16_t out[3] = {7, 7, 7};
    ozmr_test::SourcePlanes<int16_t> s3(6, 6, 3, 1);
    for (int v = 0; v < 6; ++v)
      for (int u = 0; u < 6; ++u)
        for (int ch = 0; ch < 3; ++ch) s3.at(0, u, v, ch) = static_cast<int16_t>(row[u]);
    const float x = 1.5f, y = 2.0f;
    ownRemapLagrangeRow_16s_C3(s3.origins[0], s3.step, out, &x, &y, 1, 0, 0, 5, 5, 5, 5);
    for (int16_t o : out) EXPECT_EQ(o, c.expect) << c.taps[0];
  }
}

TEST(RemapLagrangeRowSignedDouble, DoubleOvershootIsStoredUnclamped) {
  const int row[] = {0, 1, 1, 0, 0, 0};
  auto s = rowsAlike<double>(row, 6);
  EXPECT_NEAR(pixelAt64(ownRemapLagrangeRow_64f_C1, s, 1.5, 2.0), 1.125, 1e-15);
}

TEST(RemapLagrangeRowSignedDouble, DoubleReproducesCubicPolynomials) {
  // a product of cubics in u and v is reproduced at any point of the plane,
  // also where the window sits off centre at the edges
  auto p = [](double u, double v) {
    return (1.5 - 0.25 * u + 0.125 * u * u - 0.03125 * u * u * u) *
           (2.0 + 0.5 * v - 0.0625 * v * v + 0.015625 * v * v * v);
  };
  auto s = planeOf<double>(7, 6, p);
  std::mt19937 rng(415);
  std::uniform_real_distribution<double> dx(0, 6), dy(0, 5);
  for (const auto &k : kLagrange_64f) {
    if (k.planes) continue;  // the planar members are pinned to C1 above
    for (int n = 0; n < 60; ++n) {
      const double x = n == 0 ? 6.0 : dx(rng), y = n == 0 ? 5.0 : dy(rng);
      ozmr_test::SourcePlanes<double> src(7, 6, k.stride, 1);
      for (int v = 0; v < 6; ++v)
        for (int u = 0; u < 7; ++u)
          for (int c = 0; c < k.stride; ++c) src.at(0, u, v, c) = p(u, v) + c;
      ozmr_test::DestRow<double> dst(1, k.stride, 1);
      ozmr_test::callRow(k, src, dst, &x, &y, 1, 0, 0, 6, 5);
      for (int c = 0; c < k.channels; ++c)
        ASSERT_NEAR(dst.at(0, 0, c), p(x, y) + c, 1e-12)
            << k.name << " at (" << x << ", " << y << ")";
      if (k.channels < k.stride) {
        ASSERT_TRUE(dst.untouched(0, 0, 3)) << k.name;
      }
    }
  }
}

TEST(RemapLagrangeRowSignedDouble, DoubleSumOrderFollowsTheLayout) {
  // At x = 1.5 the inner weights are 9/16, exact; at y = 1 the rows are
  // weighted 0, 1, 0, 0 exactly.  With taps 2^64, 16, about 2^64 / 9 and 0
  // the first and third products nearly cancel (to r) and the second is 9.
  // Even taps first, (r) + (9 + 0), keeps the 9 (C1 and planar); in tap
  // order the 9 is lost against the first product (interleaved), leaving r.
  const double big = std::ldexp(1.0, 64);
  const double taps[] = {big, 16, std::nearbyint(big / 9), 0, 0, 0};
  const double x = 1.5, y = 1.0;
  double value[6];
  for (int n = 0; n < 6; ++n) {
    const auto &k = kLagrange_64f[n];
    ozmr_test::SourcePlanes<double> src(6, 6, k.pixelSamples(), k.planeCount());
    for (int p = 0; p < k.planeCount(); ++p)
      for (int v = 0; v < 6; ++v)
        for (int u = 0; u < 6; ++u)
          for (int c = 0; c < k.pixelSamples(); ++c) src.at(p, u, v, c) = taps[u];
    ozmr_test::DestRow<double> dst(1, k.pixelSamples(), k.planeCount());
    ozmr_test::callRow(k, src, dst, &x, &y, 1, 0, 0, 5, 5);
    value[n] = dst.at(0, 0, 0);
    for (int p = 0; p < k.planeCount(); ++p)
      for (int c = 0; c < (k.planes ? 1 : k.channels); ++c)
        EXPECT_EQ(dst.at(p, 0, c), value[n]) << k.name << " plane " << p << " channel " << c;
  }
  EXPECT_EQ(value[0] - value[1], 9.0) << value[0] << " " << value[1];
  for (int n : {2, 3}) EXPECT_EQ(value[n], value[1]) << kLagrange_64f[n].name;
  for (int n : {4, 5}) EXPECT_EQ(value[n], value[0]) << kLagrange_64f[n].name;
}

TEST(RemapLagrangeRowSignedDouble, IntegerCoordinatesReproduceSamples) {
  auto s16 = ozmr_test::randomPlane<int16_t>(7, 6, 416);
  auto s64 = ozmr_test::randomPlane<double>(7, 6, 417);
  // the weights are one-hot at 0 and inside the plane
  for (int v = 0; v <= 3; ++v)
    for (int u = 0; u <= 4; ++u) {
      EXPECT_EQ(pixelAt(ownRemapLagrangeRow_16s_C1, s16, u, v), s16.at(0, u, v, 0))
          << u << "," << v;
      EXPECT_EQ(pixelAt64(ownRemapLagrangeRow_64f_C1, s64, u, v), s64.at(0, u, v, 0))
          << u << "," << v;
    }
}

}  // namespace
