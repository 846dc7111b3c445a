/*
 * Runs the all-bands entry ozmrSH_32f with both methods and checks its accuracy, exact bits,
 * output layout, argument checks and treatment of the state block. A test first builds a TestState
 * for a highest band and a method, then evaluates some directions with an L no higher than that
 * band, unless it wants a refusal. The accuracy tests go through expectBasis, which gets the
 * values from evaluate and holds each one to the limit given by bound. The bit tests instead
 * rebuild the expected floats in the test itself. Each test makes its own states and inputs, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "entries.h"
#include "sh/sh_internal.h"
#include "sh/sh_reference.h"
#include "sh/sh_test_state.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::GuardedBuffer;
using sh_ref::bits;
using sh_test::TestState;

constexpr uint32_t kMethods[] = {ShMethodDirect, ShMethodRecurrence};
// Used for failure messages only; any value other than the direct method prints as the recurrence.
const char* methodName(uint32_t m) { return m == ShMethodDirect ? "direct" : "recurrence"; }

// The output starts as NaN, so an element the kernel leaves unwritten fails the later comparisons:
// NaN satisfies neither a <= bound nor an equality of bits with a finite value. The status is
// tested with EXPECT because ASSERT needs a function that returns void.
std::vector<float> evaluate(const sh_ref::Dirs& d, uint32_t L, ShState* state) {
  std::vector<float> out(size_t(d.size()) * (L + 1) * (L + 1), NAN);
  EXPECT_EQ(ozmr_impl::ozmrSH_32f(d.x.data(), d.y.data(), d.z.data(), d.size(), out.data(), L,
                                  state),
            StatusOk);
  return out;
}

// The error bound of a value: the recurrence stays within a few float
// roundings of the band's size (or of the value, when that is larger); the closed forms sum terms formed from float
// powers of the coordinates, so their error also follows the size of those
// terms (at band 15 near the poles they are far larger than the value).
double bound(uint32_t method, long double size, long double terms) {
  const double rounding = 8e-6 * static_cast<double>(size);
  if (method == ShMethodRecurrence) return rounding;
  // Scaling by 2^-24 turns the term size into half a float step at that size, and 24 such
  // roundings are allowed. With terms of 1000 this adds 24 * 1000 / 16777216, about 0.0014, to the
  // limit.
  return rounding + 24 * std::ldexp(static_cast<double>(terms), -24);
}

// All 256 values of L = 15 for each direction against `want` (the reference
// for that direction), within the bound of each method.
template <typename Reference>
void expectBasis(const sh_ref::Dirs& dirs, Reference&& want, bool unit) {
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    const std::vector<float> got = evaluate(dirs, 15, state.state());
    for (int32_t i = 0; i < dirs.size(); ++i) {
      // Widening a float is exact, so the reference is computed at the very point the kernel
      // received, and input rounding does not count as error.
      const long double x = dirs.x[i], y = dirs.y[i], z = dirs.z[i];
      const std::vector<long double> ref = want(x, y, z);
      const std::vector<long double> terms = sh_ref::termSizes(15, x, y, z);
      // Squared length, raised to l/2 below to give |v|^l without a square root. The floor of 1
      // there keeps the limit of short vectors from shrinking towards zero with rising l.
      const long double r2 = x * x + y * y + z * z;
      for (int l = 0; l <= 15; ++l) {
        // a band's values grow like |v|^l
        const long double size = std::sqrt((2 * l + 1) / (4 * sh_ref::kPi)) *
                                 (unit ? 1.0L : std::pow(std::max(r2, 1.0L), l / 2.0L));
        for (int m = -l; m <= l; ++m) {
          const int k = sh_ref::valueIndex(l, m);
          const double err = std::fabs(got[i * 256 + k] - ref[k]);
          // The larger of the band's size and the value itself sets the limit. For (0, 0, 2) and l
          // = 2 the size is 0.6308 * 4 = 2.52, but Y(2,0) is 3.47, so the value is used.
          ASSERT_LE(err, bound(method, std::max(size, std::fabs(ref[k])), terms[k]))
              << methodName(method) << " direction " << i << " (" << dirs.x[i] << ", "
              << dirs.y[i] << ", " << dirs.z[i] << ") Y(" << l << "," << m << ") got "
              << got[i * 256 + k] << " want " << static_cast<double>(ref[k]);
        }
      }
    }
  }
}

// Both methods on unit vectors (poles, axes, equator, random) against the
// associated Legendre functions in long double.
TEST(SHEval, UnitVectorsMatchTheOrthonormalBasis) {
  expectBasis(
      sh_ref::unitDirections(1000, 20261226u),
      [](long double x, long double y, long double z) { return sh_ref::unitBasis(15, x, y, z); },
      true);
}

// For vectors of other lengths the values are the polynomials as written,
// not those of the normalised direction.
TEST(SHEval, OtherLengthsGiveThePolynomials) {
  // Coordinates up to 1.6 allow lengths up to about 2.77, and 2.77^15 is over four million, so a
  // limit that did not grow with the length would be useless in the high bands.
  sh_ref::Dirs dirs;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.6f, 1.6f);
  for (int k = 0; k < 300; ++k) {
    dirs.x.push_back(u(rng));
    dirs.y.push_back(u(rng));
    dirs.z.push_back(u(rng));
  }
  // The point (0, 0, 2) leaves only the powers of z and is far from unit length, so a kernel that
  // normalised its input would miss clearly here.
  dirs.x.push_back(0.0f);
  dirs.y.push_back(0.0f);
  dirs.z.push_back(2.0f);
  expectBasis(
      dirs,
      [](long double x, long double y, long double z) { return sh_ref::polyBasis(15, x, y, z); },
      false);
}

// The recurrence's exact float steps, written out plainly over the state's
// tables: each product and sum rounded on its own, in the order of the
// recurrence, the lower bands read back from the values already formed.
TEST(SHEval, RecurrenceFollowsItsStepsBitForBit) {
  TestState state(15, ShMethodRecurrence);
  // These point into the state's own tables, so the state has to outlive the loop below.
  const float* A = state.state()->coeffA;
  const float* B = state.state()->coeffB;
  // Index into the triangular tables, which hold orders m >= 0 only: (0,0) is 0, (1,0) is 1, (1,1)
  // is 2 and (2,1) is 4. Orders m and -m share an entry.
  auto t = [](int l, int m) { return l * (l + 1) / 2 + m; };
  auto at = [](int l, int m) { return sh_ref::valueIndex(l, m); };
  sh_ref::Dirs dirs = sh_ref::unitDirections(200, 11);
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-1.7f, 1.7f);
  for (int k = 0; k < 200; ++k) {
    dirs.x.push_back(u(rng));
    dirs.y.push_back(u(rng));
    dirs.z.push_back(u(rng));
  }
  const std::vector<float> got = evaluate(dirs, 15, state.state());
  for (int32_t i = 0; i < dirs.size(); ++i) {
    const float x = dirs.x[i], y = dirs.y[i], z = dirs.z[i];
    float w[256];
    // Bands 0 and 1 are the seeds, since the loop reads up to two bands back. A[2] is the (1,1)
    // entry and serves both y and x; it carries their minus sign, which the band 1 test expects.
    w[0] = A[0];
    w[1] = A[2] * y;
    w[2] = A[1] * z;
    w[3] = A[2] * x;
    for (int l = 2; l <= 15; ++l) {
      // The two outermost orders of the previous band act as the real and imaginary parts of a
      // complex number that is multiplied by x + iy. For l = 2, p = A[2]x and q = A[2]y give top =
      // A[2](x^2 - y^2) and bottom = 2 A[2]xy.
      const float p = w[at(l - 1, l - 1)], q = w[at(l - 1, -(l - 1))];
      // Each product has its own float, as a fused multiply-add would round once instead of twice
      // and could change the last bit.
      const float px = p * x, qy = q * y, py = p * y, qx = q * x;
      const float top = px - qy, bottom = py + qx;
      w[at(l, l)] = top * A[t(l, l)];
      w[at(l, -l)] = bottom * A[t(l, l)];
      // Order l - 1 does not exist in band l - 2, so there is no second term and table B is not
      // used. The entry is multiplied by z first; float products grouped another way can round
      // differently.
      const float az = A[t(l, l - 1)] * z;
      w[at(l, l - 1)] = az * p;
      w[at(l, -(l - 1))] = az * q;
      // Stopping at l - 2 ensures that both bands l - 1 and l - 2 contain order m.
      for (int m = 0; m <= l - 2; ++m) {
        const float amz = A[t(l, m)] * z;
        for (int sign : {1, -1}) {
          // Order 0 has a single value, so the second sign would only form the same element again.
          if (m == 0 && sign < 0) continue;
          const float up = amz * w[at(l - 1, sign * m)];
          const float down = B[t(l, m)] * w[at(l - 2, sign * m)];
          // The terms are added, so any minus sign of the recurrence has to be in the B entry.
          w[at(l, sign * m)] = up + down;
        }
      }
    }
    // Comparing bits also tells 0.0 from -0.0, which a float comparison treats as equal.
    for (int k = 0; k < 256; ++k)
      ASSERT_EQ(bits(got[i * 256 + k]), bits(w[k]))
          << "direction " << i << " (" << x << ", " << y << ", " << z << ") element " << k
          << ": " << got[i * 256 + k] << " vs " << w[k];
  }
}

TEST(SHEval, TellingValuesOfNonUnitAndZeroVectors) {
  const float x[] = {0.0f, 0.0f}, y[] = {0.0f, 0.0f}, z[] = {2.0f, 0.0f};
  for (uint32_t method : kMethods) {
    TestState state(2, method);
    float out[18];
    // With L = 2 each direction takes nine values, so elements 0 to 8 belong to (0, 0, 2) and 9 to
    // 17 to the zero vector. Within a direction, (l, 0) is at l * l + l, which gives 2 and 6 here.
    ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 2, out, 2, state.state()), StatusOk);
    // (0, 0, 2)
    EXPECT_NEAR(out[2], 0.97720504f, 1e-7f) << methodName(method);
    // 0.31539157 * (3 * 2^2 - 1) = 3.4693; the normalised direction would give only 0.6308.
    EXPECT_NEAR(out[6], 3.4693072f, 1e-6f) << methodName(method);
    // (0, 0, 0): zeros for m != 0, K(l,0) P_l(0) for m = 0
    for (int k : {10, 12, 13, 14, 16, 17}) EXPECT_EQ(out[k], 0.0f) << k;
    EXPECT_EQ(out[11], 0.0f);
    // Element 15 is 9 + 6, the (2,0) value of the zero vector, where 3z^2 - 1 leaves just -1.
    EXPECT_NEAR(out[15], -0.31539157f, 1e-7f);
  }
  // Only the closed forms are held to the exact floats; the loop above allows both methods a small
  // difference.
  TestState direct(2, ShMethodDirect);
  float out[9];
  ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 1, out, 2, direct.state()), StatusOk);
  EXPECT_EQ(out[2], 0.97720504f);
  EXPECT_EQ(out[6], 3.4693072f);
}

// Band 0 is constant, so NaN, infinite or huge coordinates must not reach it, for instance through
// a multiplication by zero, which would give NaN. The bits are those of sqrt(1 / (4 pi)), about
// 0.2820948.
TEST(SHEval, BandZeroIsTheSameBitsEverywhere) {
  const float nan = std::nanf("");
  const float x[] = {0.0f, 1.0f, nan, 1e30f, -3.0f};
  const float y[] = {0.0f, 0.0f, 0.0f, INFINITY, 2.0f};
  const float z[] = {0.0f, 0.0f, nan, 0.0f, 1.0f};
  for (uint32_t method : kMethods) {
    TestState state(4, method);
    float out[5 * 25];
    ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 5, out, 0, state.state()), StatusOk);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bits(out[i]), 0x3E906EBBu) << methodName(method) << i;
    // The same value must hold when higher bands are computed from these coordinates too; it then
    // sits at the start of each block of 25.
    ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 5, out, 4, state.state()), StatusOk);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(bits(out[25 * i]), 0x3E906EBBu) << methodName(method) << i;
  }
}

// Band 1: the closed form multiplies the double constant, the recurrence the
// float of table A.
TEST(SHEval, BandOneUsesEachMethodsConstant) {
  const sh_ref::Dirs dirs = sh_ref::unitDirections(100, 3);
  TestState direct(1, ShMethodDirect), recur(1, ShMethodRecurrence);
  const std::vector<float> d = evaluate(dirs, 1, direct.state());
  const std::vector<float> r = evaluate(dirs, 1, recur.state());
  const double c = 0.4886025119029199;
  // One float step above the float nearest to c, so a method that used the other's constant would
  // already show at a coordinate of 1.
  const float a10 = sh_ref::fromBits(0x3EFA2A1Du);
  for (int32_t i = 0; i < dirs.size(); ++i) {
    // The product is formed in double and rounded to float once, while the recurrence lines below
    // multiply float by float.
    EXPECT_EQ(d[4 * i + 1], static_cast<float>(-c * dirs.y[i])) << i;
    EXPECT_EQ(d[4 * i + 2], static_cast<float>(c * dirs.z[i])) << i;
    EXPECT_EQ(d[4 * i + 3], static_cast<float>(-c * dirs.x[i])) << i;
    EXPECT_EQ(r[4 * i + 1], -a10 * dirs.y[i]) << i;
    EXPECT_EQ(r[4 * i + 2], a10 * dirs.z[i]) << i;
    EXPECT_EQ(r[4 * i + 3], -a10 * dirs.x[i]) << i;
  }
}

// Directions that isolate one constant of the closed forms, against the
// printed decimals of the constants (equal once rounded to float).
TEST(SHEval, ClosedFormConstants) {
  struct Case {
    int l, m;
    float x, y, z;
    double value;  // constant times the polynomials' value there
  };
  // The coordinates are 0 or 1, so their powers are exact and the polynomial becomes a small
  // integer. At z = 0 only the constant term of order 0 is left, 3 for band 4 and 35 for band 8;
  // at z = 1 band 3 gives 5 - 3 = 2.
  const Case cases[] = {
      {1, -1, 0, 1, 0, -0.4886025119029199},
      {1, 0, 0, 0, 1, 0.4886025119029199},
      {2, -2, 1, 1, 0, 1.092548430592079},
      {2, -1, 0, 1, 1, -1.092548430592079},
      {2, 0, 1, 0, 0, -0.31539156525252},
      {2, 2, 1, 0, 0, 0.5462742152960395},
      {3, -3, 0, 1, 0, 0.5900435899266435},
      {3, 0, 0, 0, 1, 0.3731763325901154 * 2},
      {4, 0, 1, 0, 0, 0.1057855469152043 * 3},
      {8, 0, 0, 1, 0, 0.009086770491564996 * 35},
      {15, -15, 0, 1, 0, 0.8442506508573726},
      {15, 15, 1, 0, 0, -0.8442506508573726},
  };
  TestState state(15, ShMethodDirect);
  for (const Case& c : cases) {
    float out[256];
    ASSERT_EQ(ozmr_impl::ozmrSH_32f(&c.x, &c.y, &c.z, 1, out, 15, state.state()), StatusOk);
    EXPECT_EQ(out[sh_ref::valueIndex(c.l, c.m)], static_cast<float>(c.value))
        << "Y(" << c.l << "," << c.m << ")";
  }
}

TEST(SHEval, BandTwoOnTheXAxis) {
  const float x[] = {1.0f}, y[] = {0.0f}, z[] = {0.0f};
  TestState state(2, ShMethodDirect);
  float out[9];
  ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 1, out, 2, state.state()), StatusOk);
  // The zeros have signs: orders -1 and 1 have a negative constant, and a negative number times
  // 0.0 is -0.0, while order -2 has a positive one. This is why the bits are compared.
  const uint32_t want[] = {bits(0.0f), bits(-0.0f), bits(-0.31539157f), bits(-0.0f),
                           bits(0.54627424f)};
  // Band 2 starts at element 4, after the one value of band 0 and the three of band 1.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(bits(out[4 + k]), want[k]) << "m " << k - 2;
}

// Layout: direction-major, (L+1)^2 per direction; a lower L writes the same
// leading values; nothing past n (L+1)^2 is written; any alignment.
TEST(SHEval, LayoutAndBounds) {
  const sh_ref::Dirs dirs = sh_ref::unitDirections(20, 5);
  const int32_t n = dirs.size();
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    // The L = 15 result is the yardstick for each lower L. For L = 2, element 4 of direction 3 is
    // out[31] and must equal full[772].
    const std::vector<float> full = evaluate(dirs, 15, state.state());
    for (uint32_t L : {0u, 1u, 2u, 5u, 15u}) {
      const size_t per = (L + 1) * (L + 1);
      // Byte offsets in steps of one float: the output stays aligned for float but not for 16-byte
      // vectors.
      for (size_t offset : {0, 4, 8, 12}) {
        GuardedBuffer out(n * per * 4, offset, 0xCD);
        ASSERT_EQ(ozmr_impl::ozmrSH_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), n,
                                        out.as<float>(), L, state.state()),
                  StatusOk);
        ASSERT_TRUE(out.guardsIntact()) << methodName(method) << " L " << L;
        for (int32_t i = 0; i < n; ++i)
          for (size_t k = 0; k < per; ++k)
            ASSERT_EQ(bits(out.as<float>()[i * per + k]), bits(full[i * 256 + k]))
                << methodName(method) << " L " << L << " direction " << i << " element " << k;
      }
    }
  }
}

TEST(SHEval, SecondDirectionStartsAtNineForBandTwo) {
  const float x[] = {0.3f, -0.6f}, y[] = {0.4f, 0.0f}, z[] = {0.866f, 0.8f};
  TestState state(2, ShMethodDirect);
  float two[18], one[9];
  ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 2, two, 2, state.state()), StatusOk);
  // Evaluating the second direction alone must give the same bytes, so a value may not depend on
  // its place in the batch or on its neighbours.
  ASSERT_EQ(ozmr_impl::ozmrSH_32f(x + 1, y + 1, z + 1, 1, one, 2, state.state()), StatusOk);
  EXPECT_EQ(std::memcmp(two + 9, one, sizeof one), 0);
}

// Rows with two faults fix which one is reported: null pointers come first, then a count of zero,
// then a bad band or method, and only after these does a negative count return StatusOk without
// writing.
TEST(SHEval, ChecksInOrder) {
  TestState direct(15, ShMethodDirect), small(2, ShMethodRecurrence), big(16, ShMethodRecurrence);
  // a block whose method is neither of the two
  alignas(16) unsigned char raw[16] = {};
  ShState* bad = reinterpret_cast<ShState*>(raw);
  // A limit of 15 lets L = 1 pass the band check, so in those rows it is the method that causes
  // the refusal.
  bad->maxBand = 15;
  bad->method = 2;
  const float v[1] = {0.5f};
  // Four floats are just what one direction needs at L = 1; the rows with a higher L must be
  // refused before any output.
  float out[4];
  struct Case {
    const char* what;
    const float *x, *y, *z;
    int32_t n;
    float* dst;
    uint32_t L;
    ShState* state;
    Status status;
  };
  const Case cases[] = {
      {"null x", nullptr, v, v, 1, out, 1, direct.state(), StatusNullPointer},
      {"null y", v, nullptr, v, 1, out, 1, direct.state(), StatusNullPointer},
      {"null z", v, v, nullptr, 1, out, 1, direct.state(), StatusNullPointer},
      {"null dst", v, v, v, 1, nullptr, 1, direct.state(), StatusNullPointer},
      {"null state", v, v, v, 1, out, 1, nullptr, StatusNullPointer},
      {"null before count", v, v, nullptr, 0, out, 1, direct.state(), StatusNullPointer},
      {"n = 0", v, v, v, 0, out, 1, direct.state(), StatusBadSize},
      {"n = 0 before band", v, v, v, 0, out, 3, small.state(), StatusBadSize},
      {"band above the state's", v, v, v, 1, out, 3, small.state(), StatusBadArgument},
      {"band above the state's before method", v, v, v, 1, out, 16, bad, StatusBadArgument},
      {"unknown method", v, v, v, 1, out, 1, bad, StatusBadArgument},
      {"unknown method before negative n", v, v, v, -5, out, 1, bad, StatusBadArgument},
      {"band 16 of a 16-band block", v, v, v, 1, out, 16, big.state(), StatusBadArgument},
      {"band 16 before negative n", v, v, v, -1, out, 16, big.state(), StatusBadArgument},
      {"negative n", v, v, v, -5, out, 1, direct.state(), StatusOk},
      {"negative n recurrence", v, v, v, -5, out, 1, small.state(), StatusOk},
  };
  for (const Case& c : cases) {
    // Refilled for each row, so a stray write is reported under the row that made it.
    for (float& o : out) o = 123.0f;
    EXPECT_EQ(ozmr_impl::ozmrSH_32f(c.x, c.y, c.z, c.n, c.dst, c.L, c.state), c.status) << c.what;
    for (float o : out) EXPECT_EQ(o, 123.0f) << c.what << ": nothing is written";
  }
}

// Calls the two kernels directly, without the entry's checks. They must refuse band 16 themselves,
// even when the tables were built for it, and must do so before a negative count can return
// StatusOk.
TEST(SHEval, KernelsRefuseBandsAboveFifteen) {
  const float v[1] = {0.5f};
  float out[1] = {7.0f};
  EXPECT_EQ(ownSHEvalDirect_32f(v, v, v, 1, out, 16), StatusBadArgument);
  EXPECT_EQ(ownSHEvalDirect_32f(v, v, v, -1, out, 16), StatusBadArgument);
  EXPECT_EQ(ownSHEvalDirect_32f(v, v, v, -1, out, 3), StatusOk);
  TestState big(16, ShMethodRecurrence);
  EXPECT_EQ(ownSHEvalRecur_32f(big.state()->coeffA, big.state()->coeffB, v, v, v, 1, out, 16),
            StatusBadArgument);
  // One check after all the calls is enough, as none of them may write.
  EXPECT_EQ(out[0], 7.0f);
}

// A block used after set-up is only read: two evaluations leave it intact.
TEST(SHEval, StateIsOnlyRead) {
  TestState state(15, ShMethodRecurrence);
  int32_t size = 0;
  // The size has to be asked for with the same band and method as the state, or the copy and the
  // comparison would cover the wrong number of bytes.
  ASSERT_EQ(ozmr_impl::ozmrSHGetSize_32f(15, ShMethodRecurrence, &size), StatusOk);
  std::vector<unsigned char> before(size);
  std::memcpy(before.data(), state.state(), size);
  const sh_ref::Dirs dirs = sh_ref::unitDirections(10, 1);
  evaluate(dirs, 15, state.state());
  EXPECT_EQ(std::memcmp(before.data(), state.state(), size), 0);
  // The byte comparison covers the block itself; the guards catch writes just outside it.
  EXPECT_TRUE(state.guardsIntact());
}

}  // namespace
