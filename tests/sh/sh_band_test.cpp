#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "entries.h"
#include "sh/sh_reference.h"
#include "sh/sh_test_state.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::GuardedBuffer;
using sh_ref::bits;
using sh_test::TestState;

// The highest order |m| at which the single-band block of a band may differ
// from the all-bands kernel in the last bits (it forms z^4, z^8 or z^10 at
// another precision, or sums order 0 in another order); -1: it never does.
constexpr int kMayDifferUpTo[16] = {-1, -1, -1, -1, 0, 1, -1, -1, 0, 1, 2, 3, 4, 5, 4, 5};

sh_ref::Dirs testDirections() {
  sh_ref::Dirs d = sh_ref::unitDirections(400, 99);
  // some of other lengths, and zero
  const float extra[][3] = {{0, 0, 0}, {0, 0, 2}, {1.5f, -0.25f, 0.5f}, {-0.1f, 0.2f, -1.3f}};
  for (const auto& e : extra) {
    d.x.push_back(e[0]);
    d.y.push_back(e[1]);
    d.z.push_back(e[2]);
  }
  return d;
}

// All 256 values of bands 0 to 15 of each direction by the closed forms.
std::vector<float> directBasis(const sh_ref::Dirs& dirs) {
  TestState state(15, ShMethodDirect);
  std::vector<float> full(size_t(dirs.size()) * 256);
  EXPECT_EQ(ozmr_impl::ozmrSH_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), dirs.size(),
                                  full.data(), 15, state.state()),
            StatusOk);
  return full;
}

TEST(SHBand, MatchesTheBasisBitForBitWhereThePrecisionAgrees) {
  const sh_ref::Dirs dirs = testDirections();
  const int32_t n = dirs.size();
  const std::vector<float> full = directBasis(dirs);
  std::vector<std::vector<long double>> terms;
  for (int32_t i = 0; i < n; ++i) terms.push_back(sh_ref::termSizes(15, dirs.x[i], dirs.y[i], dirs.z[i]));
  for (uint32_t L = 0; L <= 15; ++L) {
    const int per = 2 * L + 1;
    GuardedBuffer out(size_t(n) * per * 4, 4 * (L % 4), 0xCD);
    ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), n,
                                        out.as<float>(), L),
              StatusOk);
    ASSERT_TRUE(out.guardsIntact()) << "L " << L;
    for (int32_t i = 0; i < n; ++i) {
      for (int m = -int(L); m <= int(L); ++m) {
        const float got = out.as<float>()[i * per + L + m];
        const int k = sh_ref::valueIndex(L, m);
        const float want = full[i * 256 + k];
        if (std::abs(m) > kMayDifferUpTo[L]) {
          ASSERT_EQ(bits(got), bits(want))
              << "L " << L << " m " << m << " direction " << i << ": " << got << " vs " << want;
        } else {
          // both sum the same terms from float powers
          ASSERT_LE(std::fabs(got - want), 48 * std::ldexp(static_cast<double>(terms[i][k]), -24))
              << "L " << L << " m " << m << " direction " << i << ": " << got << " vs " << want;
        }
      }
    }
  }
}

// Somewhere the other precision shows: the blocks are the single-band forms,
// not copies of the all-bands kernel.
TEST(SHBand, LowOrdersOfSomeBandsDifferInTheLastBits) {
  const sh_ref::Dirs dirs = sh_ref::unitDirections(2000, 123);
  const int32_t n = dirs.size();
  const std::vector<float> full = directBasis(dirs);
  for (uint32_t L : {4u, 8u, 10u, 15u}) {
    std::vector<float> out(size_t(n) * (2 * L + 1));
    ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), n,
                                        out.data(), L),
              StatusOk);
    int differ = 0;
    for (int32_t i = 0; i < n; ++i)
      differ += bits(out[i * (2 * L + 1) + L]) != bits(full[i * 256 + L * L + L]);
    EXPECT_GT(differ, 0) << "L " << L;
  }
}

// Order 0 of the bands where the two forms' precision rules part, written
// out plainly: K(l,0) times the content of P_l as the double constant, the
// primitive integer coefficients of P_l, and the powers of z each form
// takes.  The closed forms add the terms in ascending powers with z^4, z^6
// and z^8 in single precision and z^10, z^12, z^14 in double from float
// powers; the single-band blocks take z^4 (bands 4, 5) and z^8 (bands 8 to
// 13) as double squares, z^10 (bands 10 to 15) as a float square, and add
// the highest term of order 0 (bands 8 and up) before the second highest.
struct ZeroOrder {
  int l;
  double constant;
  std::vector<int64_t> ints;  // coefficient of z^(2j) at j (even l only)
};

ZeroOrder zeroOrder(int l) {
  auto binom = [](int n, int k) {
    int64_t r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
  };
  // 2^l P_l = sum_k (-1)^k C(l,k) C(2l-2k,l) z^(l-2k)
  std::vector<int64_t> ints(l / 2 + 1);
  for (int k = 0; k <= l / 2; ++k)
    ints[(l - 2 * k) / 2] = (k % 2 ? -1 : 1) * binom(l, k) * binom(2 * l - 2 * k, l);
  int64_t g = 0;
  for (int64_t c : ints) g = std::gcd(g, c < 0 ? -c : c);
  for (int64_t& c : ints) c /= g;
  const long double k0 = std::sqrt((2 * l + 1) / (4 * sh_ref::kPi));
  return {l, static_cast<double>(k0 * g / std::ldexp(1.0L, l)), ints};
}

float zeroOrderValue(const ZeroOrder& p, float zf, bool bandForm) {
  const int l = p.l;
  const float z2 = zf * zf, z3 = zf * z2, z4 = z2 * z2, z5 = z2 * z3, z6 = z3 * z3,
              z8 = z4 * z4;
  std::vector<double> pw(l / 2 + 1);
  pw[0] = 1.0;
  if (l >= 2) pw[1] = z2;
  if (l >= 4) pw[2] = (bandForm && l <= 5) ? double(z2) * double(z2) : double(z4);
  if (l >= 6) pw[3] = z6;
  if (l >= 8) pw[4] = (bandForm && l <= 13) ? double(z4) * double(z4) : double(z8);
  if (l >= 10) pw[5] = bandForm ? double(z5 * z5) : double(z5) * double(z5);
  if (l >= 12) pw[6] = double(z6) * double(z6);
  if (l >= 14) pw[7] = double(z6) * double(z8);
  std::vector<int> order(l / 2 + 1);
  for (int j = 0; j <= l / 2; ++j) order[j] = j;
  if (bandForm && l >= 8) std::swap(order[l / 2 - 1], order[l / 2]);
  double q = 0.0;
  for (int j = 0; j <= l / 2; ++j) {
    const int e = order[j];
    const double term = e == 0 ? double(p.ints[0]) : double(p.ints[e]) * pw[e];
    q = j == 0 ? term : q + term;
  }
  return static_cast<float>(p.constant * q);
}

TEST(SHBand, OrderZeroFollowsEachFormsPrecisionRules) {
  sh_ref::Dirs dirs = testDirections();
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(-1.3f, 1.3f);
  for (int k = 0; k < 300; ++k) {
    dirs.x.push_back(0.0f);
    dirs.y.push_back(0.0f);
    dirs.z.push_back(u(rng));
  }
  const int32_t n = dirs.size();
  const std::vector<float> full = directBasis(dirs);
  for (int l : {2, 4, 6, 8, 10, 12, 14}) {
    const ZeroOrder p = zeroOrder(l);
    std::vector<float> band(size_t(n) * (2 * l + 1));
    ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), n,
                                        band.data(), l),
              StatusOk);
    for (int32_t i = 0; i < n; ++i) {
      const float z = dirs.z[i];
      const float wantClosed = zeroOrderValue(p, z, false);
      const float wantBand = zeroOrderValue(p, z, true);
      ASSERT_EQ(bits(full[i * 256 + l * l + l]), bits(wantClosed))
          << "closed form Y(" << l << ",0) z " << z << ": " << full[i * 256 + l * l + l]
          << " vs " << wantClosed;
      ASSERT_EQ(bits(band[i * (2 * l + 1) + l]), bits(wantBand))
          << "band block Y(" << l << ",0) z " << z << ": " << band[i * (2 * l + 1) + l] << " vs "
          << wantBand;
    }
  }
}

TEST(SHBand, BandZeroAndTheXAxis) {
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  float out[5];
  ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(zero, zero, zero, 3, out, 0), StatusOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(out[i]), 0x3E906EBBu);
  const float x[] = {1.0f}, y[] = {0.0f}, z[] = {0.0f};
  ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(x, y, z, 1, out, 2), StatusOk);
  const uint32_t want[] = {bits(0.0f), bits(-0.0f), bits(-0.31539157f), bits(-0.0f),
                           bits(0.54627424f)};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(bits(out[k]), want[k]) << "m " << k - 2;
}

TEST(SHBand, AgreesWithTheOrthonormalBasis) {
  const sh_ref::Dirs dirs = sh_ref::unitDirections(200, 5);
  const int32_t n = dirs.size();
  for (uint32_t L = 0; L <= 15; ++L) {
    std::vector<float> out(size_t(n) * (2 * L + 1));
    ASSERT_EQ(ozmr_impl::ozmrSHBand_32f(dirs.x.data(), dirs.y.data(), dirs.z.data(), n,
                                        out.data(), L),
              StatusOk);
    for (int32_t i = 0; i < n; ++i) {
      const auto want = sh_ref::unitBasis(L, dirs.x[i], dirs.y[i], dirs.z[i]);
      const auto terms = sh_ref::termSizes(L, dirs.x[i], dirs.y[i], dirs.z[i]);
      for (int m = -int(L); m <= int(L); ++m) {
        const int k = sh_ref::valueIndex(L, m);
        const double err = std::fabs(out[i * (2 * L + 1) + L + m] - want[k]);
        ASSERT_LE(err, 8e-6 + 48 * std::ldexp(static_cast<double>(terms[k]), -24))
            << "L " << L << " m " << m << " direction " << i;
      }
    }
  }
}

TEST(SHBand, ChecksInOrder) {
  const float v[1] = {0.5f};
  float out[64];
  struct Case {
    const char* what;
    const float *x, *y, *z;
    int32_t n;
    float* dst;
    uint32_t L;
    Status status;
  };
  const Case cases[] = {
      {"null x", nullptr, v, v, 1, out, 2, StatusNullPointer},
      {"null y", v, nullptr, v, 1, out, 2, StatusNullPointer},
      {"null z", v, v, nullptr, 1, out, 2, StatusNullPointer},
      {"null dst", v, v, v, 1, nullptr, 2, StatusNullPointer},
      {"null before band", v, v, v, 1, nullptr, 16, StatusNullPointer},
      {"band 16", v, v, v, 1, out, 16, StatusBadArgument},
      {"band before count", v, v, v, 0, out, 16, StatusBadArgument},
      {"band 0xFFFFFFFF", v, v, v, -1, out, 0xFFFFFFFFu, StatusBadArgument},
      {"n = 0", v, v, v, 0, out, 3, StatusBadSize},
      {"negative n", v, v, v, -1, out, 3, StatusOk},
  };
  for (const Case& c : cases) {
    for (float& o : out) o = 9.0f;
    EXPECT_EQ(ozmr_impl::ozmrSHBand_32f(c.x, c.y, c.z, c.n, c.dst, c.L), c.status) << c.what;
    for (float o : out) ASSERT_EQ(o, 9.0f) << c.what << ": nothing is written";
  }
}

}  // namespace
