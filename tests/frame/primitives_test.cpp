/*
 * Checks the primitives from the caller's side: first that bad arguments are refused with the
 * right status before anything is written, then that accepted calls give the expected values.
 * Refusals run against arrays filled with a sentinel or against an inaccessible page, which expose
 * an early write or read. Results are compared mostly by bit pattern, because ordinary float
 * comparison can't tell the two zeros apart or match a NaN. Each test builds its own data, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "primitives.h"
#include "support/frame_floats.h"
#include "support/frame_guard_pages.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::GuardPages;

using ozmr_test::floatBits;
using ozmr_test::floatFromBits;

// ---- check order --------------------------------------------------------

struct Arrays {
  static constexpr int kLen = 8;
  static constexpr uint32_t kSentinel = 0x7FC0BEEF;  // a NaN with a payload
  // The result is an array of one, so it can be passed as a pointer like the others.
  float a[kLen], b[kLen], r[1];
  Arrays() {
    for (int i = 0; i < kLen; ++i) a[i] = b[i] = floatFromBits(kSentinel);
    r[0] = floatFromBits(kSentinel);
  }
  // Compares bits, since the sentinel is a NaN and would differ from itself as a float. A changed
  // sign or payload also counts as a write.
  bool untouched() const {
    for (int i = 0; i < kLen; ++i)
      if (floatBits(a[i]) != kSentinel || floatBits(b[i]) != kSentinel) return false;
    return floatBits(r[0]) == kSentinel;
  }
};

TEST(Primitives, PointersAreTestedInArgumentOrderThenTheCount) {
  struct Case {
    const char* what;
    std::function<Status(Arrays&)> call;
    Status expected;
  };
  auto u16 = [](float* p) { return reinterpret_cast<uint16_t*>(p); };
  // Pairing a null pointer with a bad count shows which check wins: a null with n 0 or -3 must
  // report the pointer. The scale cases with c 0 or 1 show that these special constants don't skip
  // the count check.
  const Case cases[] = {
      {"zero16 null, n 0", [&](Arrays&) { return ownZero_16u(nullptr, 0); }, StatusNullPointer},
      {"zero16 n 0", [&](Arrays& x) { return ownZero_16u(u16(x.a), 0); }, StatusBadSize},
      {"zero16 n -1", [&](Arrays& x) { return ownZero_16u(u16(x.a), -1); }, StatusBadSize},
      {"zero32 null, n -3", [](Arrays&) { return ownZero_32f(nullptr, -3); }, StatusNullPointer},
      {"zero32 n 0", [](Arrays& x) { return ownZero_32f(x.a, 0); }, StatusBadSize},
      {"copy both null", [](Arrays&) { return ownCopy_32u(nullptr, nullptr, 0); }, StatusNullPointer},
      {"copy s null", [](Arrays& x) { return ownCopy_32u(nullptr, x.b, 4); }, StatusNullPointer},
      {"copy d null", [](Arrays& x) { return ownCopy_32u(x.a, nullptr, 0); }, StatusNullPointer},
      {"copy n 0", [](Arrays& x) { return ownCopy_32u(x.a, x.b, 0); }, StatusBadSize},
      {"copy n min", [](Arrays& x) { return ownCopy_32u(x.a, x.b, INT32_MIN); }, StatusBadSize},
      {"scale null", [](Arrays&) { return ownScale_32f_I(2.0f, nullptr, 0); }, StatusNullPointer},
      {"scale n 0", [](Arrays& x) { return ownScale_32f_I(2.0f, x.a, 0); }, StatusBadSize},
      {"scale c 0, n 0", [](Arrays& x) { return ownScale_32f_I(0.0f, x.a, 0); }, StatusBadSize},
      {"scale c 1, n -1", [](Arrays& x) { return ownScale_32f_I(1.0f, x.a, -1); }, StatusBadSize},
      {"add s null", [](Arrays& x) { return ownAdd_32f_I(nullptr, x.b, 4); }, StatusNullPointer},
      {"add y null", [](Arrays& x) { return ownAdd_32f_I(x.a, nullptr, 0); }, StatusNullPointer},
      {"add n 0", [](Arrays& x) { return ownAdd_32f_I(x.a, x.b, 0); }, StatusBadSize},
      {"scopy s null", [](Arrays& x) { return ownScaleCopy_32f(nullptr, 2.0f, x.b, 4); }, StatusNullPointer},
      {"scopy y null", [](Arrays& x) { return ownScaleCopy_32f(x.a, 2.0f, nullptr, 0); }, StatusNullPointer},
      {"scopy n -3", [](Arrays& x) { return ownScaleCopy_32f(x.a, 2.0f, x.b, -3); }, StatusBadSize},
      {"scopy c 1, n 0", [](Arrays& x) { return ownScaleCopy_32f(x.a, 1.0f, x.b, 0); }, StatusBadSize},
      {"scopy c 0, n 0", [](Arrays& x) { return ownScaleCopy_32f(x.a, 0.0f, x.b, 0); }, StatusBadSize},
      {"dot a null", [](Arrays& x) { return ownDot_32f(nullptr, x.b, 0, x.r); }, StatusNullPointer},
      {"dot b null", [](Arrays& x) { return ownDot_32f(x.a, nullptr, 4, x.r); }, StatusNullPointer},
      {"dot r null", [](Arrays& x) { return ownDot_32f(x.a, x.b, 0, nullptr); }, StatusNullPointer},
      {"dot n 0", [](Arrays& x) { return ownDot_32f(x.a, x.b, 0, x.r); }, StatusBadSize},
      {"sort null, n 0", [](Arrays&) { return ownQuickSort_32f(nullptr, 0); }, StatusNullPointer},
      {"sort n 0", [](Arrays& x) { return ownQuickSort_32f(x.a, 0); }, StatusBadSize},
      {"sort n -4", [](Arrays& x) { return ownQuickSort_32f(x.a, -4); }, StatusBadSize},
  };
  for (const Case& c : cases) {
    // Fresh arrays for each case, so a stray write is reported under the case that made it.
    Arrays x;
    EXPECT_EQ(c.call(x), c.expected) << c.what;
    EXPECT_TRUE(x.untouched()) << c.what << ": wrote before the checks passed";
  }
}

TEST(Primitives, DotWithNullResultReadsNeitherArray) {
  GuardPages pages(4096);
  // both arrays lie in an inaccessible page: any read faults
  const float* a = pages.inaccessible();
  // The count of 16 is valid, so the null result alone must stop the call. Summing first and
  // testing the result pointer afterwards would fault here.
  EXPECT_EQ(ownDot_32f(a, a, 16, nullptr), StatusNullPointer);
  EXPECT_EQ(ownDot_32f(a, nullptr, 16, nullptr), StatusNullPointer);
}

// ---- zero fill and copy -------------------------------------------------

TEST(Primitives, ZeroAndCopyWriteExactlyTheirElements) {
  std::mt19937 rng(11);
  for (int32_t n = 1; n <= 70; ++n) {
    // Offsets 2, 6 and 14 suit 16-bit elements but put the 32-bit ones off their natural
    // alignment, which the primitives must accept.
    for (size_t off : {0, 2, 4, 6, 8, 14}) {
      GuardedBuffer z16(2 * n, off, 0x5A);
      ASSERT_EQ(ownZero_16u(z16.as<uint16_t>(), n), StatusOk);
      GuardedBuffer z32(4 * n, off, 0x5A);
      ASSERT_EQ(ownZero_32f(z32.as<float>(), n), StatusOk);
      // The source lies 4 bytes further on modulo 16, so source and destination offsets always
      // differ: 14 for the destination gives 2 for the source.
      GuardedBuffer src(4 * n, (off + 4) % 16);
      for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(rng());
      GuardedBuffer dst(4 * n, off, 0x5A);
      ASSERT_EQ(ownCopy_32u(src.data(), dst.data(), n), StatusOk);
      for (int32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(z16.data()[i], 0) << "zero16 n " << n << " byte " << i;
      for (int32_t i = 0; i < 4 * n; ++i) {
        ASSERT_EQ(z32.data()[i], 0) << "zero32 n " << n << " byte " << i;
        ASSERT_EQ(dst.data()[i], src.data()[i]) << "copy n " << n << " byte " << i;
      }
      // The loops above prove that each element was written; the guards prove that nothing beside
      // them was.
      ASSERT_TRUE(z16.guardsIntact() && z32.guardsIntact() && dst.guardsIntact()) << "n " << n << " off " << off;
    }
  }
}

// ---- scale and scaled copy: the special constants -----------------------

std::vector<float> specialValues(int32_t n) {
  const float pool[] = {floatFromBits(0x7FC12345), floatFromBits(0xFFA00001),  // NaNs with payloads
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        -0.0f, 0.0f, 1.5f, -3.25e-20f, 7.0e30f, floatFromBits(0x00000003)};
  std::vector<float> v(n);
  // Steps through the pool by 7, which shares no factor with 10, so any ten elements in a row hold
  // each value once. The first indices are 3, 0, 7, 4; a length of 1 therefore sees only negative
  // infinity.
  for (int32_t i = 0; i < n; ++i) v[i] = pool[(i * 7 + 3) % 10];
  return v;
}

// How the output relates to the input: unchanged bits, positive zero whatever the input, NaN
// throughout, or the product rounded once.
enum class Expect { SameBits, PositiveZero, AllNaN, Product };

TEST(Primitives, ScaleTreatsOneAndZeroApart) {
  struct Case {
    float c;
    Expect expect;
  };
  // Negative zero is expected to act like positive zero, giving 0x00000000 and not a signed zero.
  const Case cases[] = {{1.0f, Expect::SameBits}, {0.0f, Expect::PositiveZero}, {-0.0f, Expect::PositiveZero},
                        {std::nanf(""), Expect::AllNaN}, {2.0f, Expect::Product}, {-0.75f, Expect::Product}};
  for (const Case& c : cases) {
    // One element, the whole pool, the pool plus one, and a longer run that isn't a multiple of
    // four.
    for (int32_t n : {1, 10, 11, 37}) {
      const std::vector<float> in = specialValues(n);
      // through the scale in place, and through the scaled copy
      std::vector<float> x = in;
      ASSERT_EQ(ownScale_32f_I(c.c, x.data(), n), StatusOk);
      // Starts from a finite value that none of the cases expects, so an element left unwritten is
      // noticed.
      std::vector<float> y(n, floatFromBits(0x12345678));
      ASSERT_EQ(ownScaleCopy_32f(in.data(), c.c, y.data(), n), StatusOk);
      for (int32_t i = 0; i < n; ++i) {
        // Both primitives must meet the same expectation for the same input and constant.
        for (const float got : {x[i], y[i]}) {
          switch (c.expect) {
            case Expect::SameBits:
              // A real multiplication by 1 would not do: it turns the signalling NaN 0xFFA00001
              // into a quiet one, changing its bits.
              ASSERT_EQ(floatBits(got), floatBits(in[i])) << "c " << c.c << " n " << n << " at " << i;
              break;
            case Expect::PositiveZero:
              // Holds for infinities, NaNs and negative inputs too, where multiplying by zero
              // would give NaN or negative zero. The constant must therefore lead to a fill.
              ASSERT_EQ(floatBits(got), 0u) << "c " << c.c << " n " << n << " at " << i;
              break;
            case Expect::AllNaN:
              ASSERT_TRUE(std::isnan(got)) << "n " << n << " at " << i;
              break;
            case Expect::Product: {
              // The product of two floats is exact in double, so the cast is the only rounding.
              // The smallest pool value, 3 denormal units, times -0.75 is -2.25 units and becomes
              // -2, so flushing denormals to zero would fail.
              const float want = static_cast<float>(static_cast<double>(in[i]) * c.c);
              // An infinity stays one under these constants, so NaN is wanted only where the input
              // is NaN; its payload is left open.
              if (std::isnan(want))
                ASSERT_TRUE(std::isnan(got)) << "at " << i;
              else
                ASSERT_EQ(floatBits(got), floatBits(want)) << "c " << c.c << " n " << n << " at " << i << ": " << got
                                                     << " vs " << want;
              break;
            }
          }
        }
      }
    }
  }
}

TEST(Primitives, AddAndDotHandTheWorkToTheKernels) {
  const float s[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  float y[5] = {0.5f, 0.25f, -3.0f, 1e30f, -0.0f};
  ASSERT_EQ(ownAdd_32f_I(s, y, 5), StatusOk);
  // Covers the edges of addition: 3 plus -3 must give positive zero, 4 vanishes next to 1e30, and
  // 5 plus negative zero stays 5.
  const float sum[5] = {1.5f, 2.25f, 0.0f, 1e30f, 5.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(floatBits(y[i]), floatBits(sum[i])) << i;
  float r = 99.0f;
  ASSERT_EQ(ownDot_32f(s, s, 5, &r), StatusOk);
  // 1 + 4 + 9 + 16 + 25 is 55, and such small integers add exactly in any order, so plain equality
  // holds whatever order the kernel sums in.
  EXPECT_EQ(r, 55.0f);
}

}  // namespace
