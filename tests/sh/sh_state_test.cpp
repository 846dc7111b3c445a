#include <gtest/gtest.h>
#include <smmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "entries.h"
#include "sh/sh_reference.h"
#include "sh/sh_test_state.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::GuardedBuffer;
using sh_ref::bits;

constexpr uint32_t kRecur = ShMethodRecurrence;
constexpr uint32_t kDirect = ShMethodDirect;

TEST(SHGetSize, ReportsTheSizeOrTheCode) {
  struct Case {
    uint32_t L, method;
    Status status;
    int32_t size;
  };
  const Case cases[] = {
      {0, kDirect, StatusOk, 16},        {15, kDirect, StatusOk, 16},
      {16, kDirect, StatusBadSize, 0},   {0xFFFFFFFFu, kDirect, StatusBadSize, 0},
      {0, kRecur, StatusOk, 64},         {1, kRecur, StatusOk, 64},
      {2, kRecur, StatusOk, 96},         {3, kRecur, StatusOk, 128},
      {6, kRecur, StatusOk, 256},        {8, kRecur, StatusOk, 416},
      {15, kRecur, StatusOk, 1120},      {16, kRecur, StatusOk, 1280},
      {2, 2, StatusBadArgument, 0},      {16, 2, StatusBadArgument, 0},
      {0, 0xFFFFFFFFu, StatusBadArgument, 0},
      // the largest recurrence band whose block fits a 32-bit signed size
      {23168, kRecur, StatusOk, 2147302976},
      // above it the size would wrap (negative, or small for 65535)
      {23169, kRecur, StatusBadSize, 0}, {65535, kRecur, StatusBadSize, 0},
      {0xFFFFFFFFu, kRecur, StatusBadSize, 0},
  };
  for (const Case& c : cases) {
    int32_t size = -77;
    EXPECT_EQ(ozmr_impl::ozmrSHGetSize_32f(c.L, c.method, &size), c.status)
        << "L " << c.L << " method " << c.method;
    EXPECT_EQ(size, c.status == StatusOk ? c.size : -77) << "L " << c.L << " method " << c.method;
  }
}

TEST(SHGetSize, DirectIsSixteenForEveryBand) {
  for (uint32_t L = 0; L <= 15; ++L) {
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrSHGetSize_32f(L, kDirect, &size), StatusOk);
    EXPECT_EQ(size, 16) << L;
  }
}

TEST(SHGetSize, RecurrenceSizeFollowsTheTableCount) {
  for (uint32_t L = 0; L <= 300; ++L) {
    const int64_t t = int64_t(L + 1) * (L + 2) / 2;
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrSHGetSize_32f(L, kRecur, &size), StatusOk);
    EXPECT_EQ(size, ((8 * t + 30) / 32) * 32 + 32) << L;
  }
}

TEST(SHGetSize, NullPointerWinsOverEveryOtherCheck) {
  EXPECT_EQ(ozmr_impl::ozmrSHGetSize_32f(3, 2, nullptr), StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrSHGetSize_32f(16, kDirect, nullptr), StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrSHGetSize_32f(65535, kRecur, nullptr), StatusNullPointer);
}

TEST(SHInit, RefusesLikeTheSizeQueryAndWritesNothing) {
  struct Case {
    uint32_t L, method;
    Status status;
  };
  const Case cases[] = {
      {16, kDirect, StatusBadSize},        {0xFFFFFFFFu, kDirect, StatusBadSize},
      {3, 2, StatusBadArgument},           {100, 7, StatusBadArgument},
      {23169, kRecur, StatusBadSize},      {65535, kRecur, StatusBadSize},
      {0xFFFFFFFFu, kRecur, StatusBadSize},
  };
  for (const Case& c : cases) {
    GuardedBuffer block(64, 0, 0x5A);
    EXPECT_EQ(ozmr_impl::ozmrSHInit_32f(block.as<ShState>(), c.L, c.method), c.status)
        << "L " << c.L << " method " << c.method;
    for (size_t i = 0; i < block.size(); ++i)
      ASSERT_EQ(block.data()[i], 0x5A) << "byte " << i << " L " << c.L;
    EXPECT_TRUE(block.guardsIntact());
  }
  EXPECT_EQ(ozmr_impl::ozmrSHInit_32f(nullptr, 3, 2), StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrSHInit_32f(nullptr, 3, kRecur), StatusNullPointer);
}

TEST(SHInit, DirectWritesExactlySixteenBytes) {
  GuardedBuffer block(16, 0, 0xFF);
  ASSERT_EQ(ozmr_impl::ozmrSHInit_32f(block.as<ShState>(), 9, kDirect), StatusOk);
  EXPECT_TRUE(block.guardsIntact());
  const ShState* s = block.as<ShState>();
  EXPECT_EQ(s->maxBand, 9u);
  EXPECT_EQ(s->method, kDirect);
  EXPECT_EQ(s->coeffA, nullptr);
}

// Every byte of a recurrence block: the fields, the T entries of each table
// (and the two band-1 entries of A in the gap for L = 0) are written, every
// other byte of the reported size is zero, nothing outside it changes.
TEST(SHInit, RecurrenceLayoutCoversTheBlockExactly) {
  for (uint32_t L = 0; L <= 40; ++L) {
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrSHGetSize_32f(L, kRecur, &size), StatusOk);
    GuardedBuffer block(size, 0, 0xFF);
    ShState* s = block.as<ShState>();
    ASSERT_EQ(ozmr_impl::ozmrSHInit_32f(s, L, kRecur), StatusOk);
    ASSERT_TRUE(block.guardsIntact()) << "L " << L;
    const uint32_t t = (L + 1) * (L + 2) / 2;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block.data());
    const uintptr_t a = reinterpret_cast<uintptr_t>(s->coeffA);
    const uintptr_t b = reinterpret_cast<uintptr_t>(s->coeffB);
    EXPECT_EQ(a, base + 32) << L;
    EXPECT_EQ(b, (a + 4 * t + 15) / 16 * 16) << L;
    EXPECT_LE(b + 4 * t, base + size) << L;
    EXPECT_EQ(s->maxBand, L);
    EXPECT_EQ(s->method, kRecur);
    std::vector<bool> written(size, false);
    for (int i = 0; i < 24; ++i) written[i] = true;
    const uint32_t aEntries = t < 3 ? 3 : t;
    for (uint32_t i = 0; i < 4 * aEntries; ++i) written[a - base + i] = true;
    for (uint32_t i = 0; i < 4 * t; ++i) written[b - base + i] = true;
    for (int32_t i = 0; i < size; ++i)
      if (!written[i]) {
        ASSERT_EQ(block.data()[i], 0) << "byte " << i << " L " << L;
      }
    // band 0 and 1 entries, also in the gap
    EXPECT_EQ(bits(s->coeffA[0]), 0x3E906EBBu);
    EXPECT_EQ(bits(s->coeffA[1]), 0x3EFA2A1Du);
    EXPECT_EQ(bits(s->coeffA[2]), 0xBEFA2A1Du);
    for (uint32_t i = 0; i < std::min(t, 3u); ++i) EXPECT_EQ(bits(s->coeffB[i]), 0u) << i;
  }
}

TEST(SHInit, SecondSetUpReplacesTheFirst) {
  int32_t size = 0;
  ASSERT_EQ(ozmr_impl::ozmrSHGetSize_32f(12, kRecur, &size), StatusOk);
  GuardedBuffer once(size, 0, 0x00), twice(size, 0, 0xEE);
  ASSERT_EQ(ozmr_impl::ozmrSHInit_32f(once.as<ShState>(), 12, kRecur), StatusOk);
  ASSERT_EQ(ozmr_impl::ozmrSHInit_32f(twice.as<ShState>(), 12, kDirect), StatusOk);
  ASSERT_EQ(ozmr_impl::ozmrSHInit_32f(twice.as<ShState>(), 12, kRecur), StatusOk);
  // the same bytes apart from the two addresses
  EXPECT_EQ(std::memcmp(once.data(), twice.data(), 8), 0);
  EXPECT_EQ(std::memcmp(once.data() + 24, twice.data() + 24, size - 24), 0);
}

// Tables A and B against their formulas in long double: entries computed one
// at a time are within 1 unit in the last place; those of the groups of four
// follow the processor's reciprocal estimates and are within a few.
TEST(SHInit, TableEntriesFollowTheirFormulas) {
  constexpr uint32_t L = 24;
  sh_test::TestState block(L, kRecur);
  const ShState* s = block.state();
  auto ulps = [](float got, long double want) {
    const float w = static_cast<float>(want);
    return std::fabs(static_cast<long double>(got) - want) /
           (std::nextafter(std::fabs(w), INFINITY) - std::fabs(w));
  };
  for (uint32_t l = 2; l <= L; ++l) {
    const uint32_t row = l * (l + 1) / 2;
    const float* a = s->coeffA + row;
    const float* b = s->coeffB + row;
    const long double ll = l;
    // which orders go in groups: those from the first B entry on a 16-byte
    // boundary, in fours, when at least one group fits
    std::vector<bool> grouped(l + 1, false);
    const uint32_t lead = (4 - ((row + 1) % 4)) % 4;
    if (l - 1 >= lead + 4)
      for (uint32_t m = lead + 1; m + 3 <= l - 1; m += 4)
        for (uint32_t k = 0; k < 4; ++k) grouped[m + k] = true;
    for (uint32_t m = 0; m < l; ++m) {
      const long double lm = m;
      const long double wantA = std::sqrt((4 * ll * ll - 1) / (ll * ll - lm * lm));
      const long double wantB = -std::sqrt((2 * ll + 1) * ((ll - 1) * (ll - 1) - lm * lm) /
                                            ((2 * ll - 3) * (ll * ll - lm * lm)));
      const double bound = grouped[m] ? 4.0 : 1.0;
      EXPECT_LE(ulps(a[m], wantA), bound) << "A(" << l << "," << m << ") " << a[m];
      if (m + 1 < l) {
        EXPECT_LE(ulps(b[m], wantB), bound) << "B(" << l << "," << m << ") " << b[m];
      }
    }
    EXPECT_LE(ulps(a[l], -std::sqrt((2 * ll + 1) / (2 * ll))), 1.0) << "A(l,l) " << l;
    // B(l, l-1) and B(l, l) are +0
    EXPECT_EQ(bits(b[l - 1]), 0u) << l;
    EXPECT_EQ(bits(b[l]), 0u) << l;
    // A(l, l-1) = sqrt(2l+1)
    EXPECT_LE(ulps(a[l - 1], std::sqrt(2 * ll + 1)), 4.0) << l;
  }
  EXPECT_EQ(s->coeffA[3], 1.9364917f);  // A(2,0) = sqrt(15)/2
}

// The last bits of every entry follow the set-up's precision recipe: the
// recurrence multiplies with these floats as they are stored.  The recipe is
// written out plainly here, one rounding per step; the orders done in groups
// of four take the processor's reciprocal estimates, one lane at a time.
float recipeEstimate(float v, bool root) {
  const __m128 e = root ? _mm_rsqrt_ps(_mm_set1_ps(v)) : _mm_rcp_ps(_mm_set1_ps(v));
  return _mm_cvtss_f32(e);
}

float recipeQuotient(float dividend, float divisor, bool grouped) {
  if (!grouped) return dividend / divisor;
  const float r = recipeEstimate(divisor, false);
  const float twice = r + r;
  const float dr = divisor * r;
  const float drr = dr * r;
  const float refined = twice - drr;
  return dividend * refined;
}

TEST(SHInit, TableEntriesFollowTheRecipeBitForBit) {
  for (uint32_t L : {2u, 15u, 16u, 40u}) {
    sh_test::TestState block(L, kRecur);
    const ShState* s = block.state();
    for (uint32_t l = 2; l <= L; ++l) {
      const uint32_t row = l * (l + 1) / 2;
      const float* a = s->coeffA + row;
      const float* b = s->coeffB + row;
      const int li = static_cast<int>(l);
      const float a0 = static_cast<float>(std::sqrt(double(4 * li * li - 1)) / double(li));
      const float all = static_cast<float>(0.0 - std::sqrt(double(1 + 2 * li) / double(2 * li)));
      const float q0 = float(2 * li + 1) / float(2 * li - 3);
      const float b0 = static_cast<float>((1.0 / double(li) - 1.0) * std::sqrt(double(q0)));
      EXPECT_EQ(bits(a[0]), bits(a0)) << "A(" << l << ",0)";
      EXPECT_EQ(bits(a[l]), bits(all)) << "A(" << l << "," << l << ")";
      EXPECT_EQ(bits(b[0]), bits(b0)) << "B(" << l << ",0)";
      // groups start at the first B entry on a 16-byte boundary
      const int lead = (4 - int((row + 1) % 4)) % 4;
      for (int m = 1; m <= li - 1; ++m) {
        const bool grouped = li - 1 >= lead + 4 && m > lead && (m - lead - 1) / 4 < (li - 1 - lead) / 4;
        const float fa = float(4 * li * li - 1), fd = float(li * li - m * m);
        const float fbn = float((2 * li + 1) * (li - 1) * (li - 1) - (2 * li + 1) * m * m);
        const float fbd = float(li * li * (2 * li - 3) - (2 * li - 3) * m * m);
        const float qa = recipeQuotient(fa, fd, grouped);
        float wantA = std::sqrt(qa);
        if (grouped) {
          const float est = std::fabs(qa) < FLT_MIN ? 0.0f : recipeEstimate(qa, true);
          const float t = qa * est;
          const float st = est * t;
          const float st3 = st - 3.0f;
          const float tst3 = t * st3;
          wantA = tst3 * -0.5f;
        }
        const float qb = recipeQuotient(fbn, fbd, grouped);
        const float wantB = static_cast<float>(0.0 - std::sqrt(double(qb)));
        EXPECT_EQ(bits(a[m]), bits(wantA)) << "A(" << l << "," << m << ") grouped " << grouped
                                           << ": " << a[m] << " vs " << wantA;
        EXPECT_EQ(bits(b[m]), bits(wantB)) << "B(" << l << "," << m << ") grouped " << grouped
                                           << ": " << b[m] << " vs " << wantB;
      }
    }
  }
}

// For bands above 1024 the 32-bit integer terms of table B wrap; they are
// formed without signed overflow (the sanitizer build traps on it) and give
// the 32-bit signed wrapped values.
TEST(SHInit, HighBandTermsWrapWithoutOverflow) {
  constexpr uint32_t L = 1100;
  sh_test::TestState block(L, kRecur);
  const ShState* s = block.state();
  ASSERT_TRUE(block.guardsIntact());
  const uint32_t l = L;
  const uint32_t row = l * (l + 1) / 2;
  const uint32_t lead = (4 - ((row + 1) % 4)) % 4;
  // an entry done singly: the first order when lead > 0, or the last order,
  // which no group reaches unless (l - 1 - lead) is a multiple of 4
  std::vector<uint32_t> singles;
  if (lead > 0) singles.push_back(1);
  if ((l - 1 - lead) % 4 != 0) singles.push_back(l - 1);
  ASSERT_FALSE(singles.empty());
  for (uint32_t m : singles) {
    const int64_t bn = int64_t(2 * l + 1) * (l - 1) * (l - 1) - int64_t(2 * l + 1) * m * m;
    const int64_t bd = int64_t(l) * l * (2 * l - 3) - int64_t(2 * l - 3) * m * m;
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    const float q = static_cast<float>(wrap(bn)) / static_cast<float>(wrap(bd));
    const float want = static_cast<float>(0.0 - std::sqrt(static_cast<double>(q)));
    const float got = s->coeffB[row + m];
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << "B(" << l << "," << m << ")";
    } else {
      EXPECT_EQ(bits(got), bits(want)) << "B(" << l << "," << m << ") " << got << " " << want;
    }
  }
}

}  // namespace
