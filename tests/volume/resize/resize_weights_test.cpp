// The four cubic weight functions against their polynomials in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "volume/resize/resize_weights.h"

namespace {

// Pairs a function under test with the polynomial that checks it. The function takes fractions t
// and writes four weights for each, while k takes one signed distance and returns one weight.
struct Kernel {
  const char* name;
  ozmr::CubicWeightsFn fn;
  long double (*k)(long double);
};

long double lagrange(long double d) {
  d = fabsl(d);
  if (d >= 2) return 0;
  if (d < 1) return d * d * d / 2 - d * d - d / 2 + 1;
  return -d * d * d / 6 + d * d - 11 * d / 6 + 1;
}
long double bspline(long double d) {
  d = fabsl(d);
  if (d >= 2) return 0;
  if (d < 1) return d * d * d / 2 - d * d + 2.0L / 3;
  return (2 - d) * (2 - d) * (2 - d) / 6;
}
long double catmullRom(long double d) {
  d = fabsl(d);
  if (d >= 2) return 0;
  if (d < 1) return 1.5L * d * d * d - 2.5L * d * d + 1;
  return -0.5L * d * d * d + 2.5L * d * d - 4 * d + 2;
}
// At d = 0 this gives (6 - 2 * 0.5) / 6 = 0.8333, and at d = 1 it gives B / 6 = 0.0833.
long double bc(long double d) {
  const long double B = 0.5L, C = 0.3L;
  d = fabsl(d);
  if (d >= 2) return 0;
  if (d < 1) return ((12 - 9 * B - 6 * C) * d * d * d + (-18 + 12 * B + 6 * C) * d * d + (6 - 2 * B)) / 6;
  return ((-B - 6 * C) * d * d * d + (6 * B + 30 * C) * d * d + (-12 * B - 48 * C) * d + (8 * B + 24 * C)) / 6;
}

const Kernel kKernels[] = {
    {"Lagrange", ozmr::ownCubicWeightsLagrange, lagrange},
    {"B-spline", ozmr::ownCubicWeightsBSpline, bspline},
    {"Catmull-Rom", ozmr::ownCubicWeightsCatmullRom, catmullRom},
    {"BC", ozmr::ownCubicWeightsBC, bc},
};

TEST(CubicWeights, ExactValuesAtZeroAndHalf) {
  struct Case {
    ozmr::CubicWeightsFn fn;
    float t;
    float w[4];
  };
  // At t = 0 the Lagrange function leaves 2^-53 in two weights instead of 0, and the exact
  // comparison below holds it to that residue.
  const float tiny = static_cast<float>(std::ldexp(1.0, -53));
  const Case cases[] = {
      {ozmr::ownCubicWeightsCatmullRom, 0.0f, {0.0f, 1.0f, 0.0f, 0.0f}},
      {ozmr::ownCubicWeightsLagrange, 0.0f, {tiny, 1.0f, tiny, 0.0f}},
      {ozmr::ownCubicWeightsBSpline, 0.0f, {1.0f / 6, 2.0f / 3, 1.0f / 6, 0.0f}},
      {ozmr::ownCubicWeightsBC, 0.0f, {0.083333336f, 0.8333333f, 0.083333336f, 0.0f}},
      {ozmr::ownCubicWeightsLagrange, 0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
      {ozmr::ownCubicWeightsCatmullRom, 0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
  };
  for (const Case& c : cases) {
    float w[4];
    c.fn(&c.t, 1, w);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], c.w[k]) << "t " << c.t << " weight " << k;
  }
}

TEST(CubicWeights, SweepMatchesThePolynomialsWithinOneUlp) {
  constexpr int n = 257;
  float t[n];
  // t runs from 0 to 256/257, so it stays below 1.
  for (int i = 0; i < n; ++i) t[i] = static_cast<float>(i) / n;
  for (const Kernel& k : kKernels) {
    float w[4 * n];
    k.fn(t, n, w);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int m = 0; m < 4; ++m) {
        // the distance as the function forms it: a float sum
        const float u = -1.0f - t[i];
        // For t = 0.25 the distances are -1.25, -0.25, 0.75 and 1.75. Rounding them in float here
        // too leaves only the polynomial's own error to compare.
        const float dist = u + static_cast<float>(m);
        const float want = static_cast<float>(k.k(dist));
        const float got = w[4 * i + m];
        sum += got;
        // The gap shrinks to almost nothing near a zero weight and is 0 at exactly 1, so the added
        // 1e-15 is what admits a residue such as 2^-53.
        const float ulp = std::nextafter(std::fabs(want), 1.0f) - std::fabs(want);
        EXPECT_LE(std::fabs(got - want), ulp + 1e-15f)
            << k.name << " t " << t[i] << " weight " << m << " got " << got << " want " << want;
      }
      EXPECT_NEAR(sum, 1.0, 1e-6) << k.name << " t " << t[i];
    }
  }
}

// At 0.5 the taps lie at -1.5, -0.5, 0.5 and 1.5, so mirrored weights must be equal to the bit,
// not just close.
TEST(CubicWeights, HalfIsSymmetric) {
  for (const Kernel& k : kKernels) {
    const float t = 0.5f;
    float w[4];
    k.fn(&t, 1, w);
    EXPECT_EQ(w[0], w[3]) << k.name;
    EXPECT_EQ(w[1], w[2]) << k.name;
  }
}

TEST(CubicWeights, CountBelowOneWritesNothing) {
  const float t = 0.25f;
  for (const Kernel& k : kKernels)
    for (int32_t n : {0, -1}) {
      // No kernel weight comes near 7, so a single write would show.
      float w[4] = {7, 7, 7, 7};
      k.fn(&t, n, w);
      for (float v : w) EXPECT_EQ(v, 7.0f) << k.name;
    }
}

}  // namespace
