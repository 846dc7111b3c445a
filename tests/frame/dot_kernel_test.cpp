#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels.h"
#include "primitives.h"
#include "support/frame_floats.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::floatAt;
using ozmr_test::floatBits;
using ozmr_test::GuardedBuffer;
using ozmr_test::setFloatAt;

bool on16(const void* p, int32_t i) { return (reinterpret_cast<uintptr_t>(p) + 4 * uintptr_t(i)) % 16 == 0; }
bool on4(const void* p) { return reinterpret_cast<uintptr_t>(p) % 4 == 0; }

// The summation order, written out from its description: which partial
// sum each product goes to, and how the partial sums are combined.
float orderedDot(const void* a, const void* b, int32_t n) {
  auto p = [&](int32_t i) { return floatAt(a, i) * floatAt(b, i); };
  if (n <= 15) {
    const int32_t paired = n / 2 * 2;
    float even = 0.0f, odd = 0.0f;
    for (int32_t i = 0; i < paired; i += 2) even += p(i);
    for (int32_t i = 1; i < paired; i += 2) odd += p(i);
    if (n % 2 == 1) odd += p(n - 1);  // an odd last element joins the odd sum
    return odd + even;
  }
  float A[4] = {0, 0, 0, 0}, B[4] = {0, 0, 0, 0}, C[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
  int32_t q = 0;
  enum { Sixteen, Twelve, TailOnly } rule;
  if (!on4(a) || !on4(b)) {
    rule = TailOnly;
  } else if (on16(a, 0) && on16(b, 0)) {
    rule = Sixteen;
  } else {
    if (!on16(a, 0) && !on16(b, 0))
      for (; !on16(b, q); ++q) A[0] += p(q);
    rule = (on16(a, q) && on16(b, q)) ? Sixteen : Twelve;
  }
  if (rule == Sixteen) {
    for (; n - q >= 16; q += 16)
      for (int j = 0; j < 4; ++j) {
        A[j] += p(q + j);
        B[j] += p(q + 4 + j);
        C[j] += p(q + 8 + j);
        D[j] += p(q + 12 + j);
      }
  } else if (rule == Twelve) {
    for (int j = 0; j < 4; ++j) A[j] += p(q + j);
    q += 4;
    for (; n - q >= 16; q += 12)
      for (int j = 0; j < 4; ++j) {
        A[j] += p(q + j);
        B[j] += p(q + 4 + j);
        C[j] += p(q + 8 + j);
      }
  }
  // the tail: in pairs to A[0] and A[1], an odd last one to A[0]
  for (; n - q >= 2; q += 2) {
    A[0] += p(q);
    A[1] += p(q + 1);
  }
  if (q < n) A[0] += p(q);
  float s[4];
  for (int j = 0; j < 4; ++j) s[j] = (A[j] + B[j]) + (C[j] + D[j]);
  return (s[1] + s[3]) + (s[0] + s[2]);
}

TEST(DotKernel, EachAlignmentPathSumsInItsOrder) {
  struct Alignment {
    size_t aOff, bOff;  // bytes past a 64-byte boundary
  };
  std::vector<Alignment> alignments;
  for (size_t a = 0; a < 16; a += 4)
    for (size_t b = 0; b < 16; b += 4) alignments.push_back({a, b});
  for (Alignment odd : {Alignment{1, 0}, Alignment{0, 2}, Alignment{3, 3}, Alignment{4, 7}})
    alignments.push_back(odd);
  const int32_t lengths[] = {1, 2, 3, 7, 14, 15, 16, 17, 18, 19, 20, 23, 28, 31, 32, 33, 35, 47, 48, 63, 100, 101, 1000};
  std::mt19937 rng(17);
  int orderMatters = 0;
  for (int32_t n : lengths) {
    for (const Alignment& al : alignments) {
      GuardedBuffer a(4 * size_t(n), al.aOff), b(4 * size_t(n), al.bOff);
      // the tail elements sit behind the pair rule, so their order differs
      // for odd and even positions: wide exponents make that visible
      for (int32_t i = 0; i < n; ++i) {
        setFloatAt(a.data(), i, ozmr_test::wideFloat(rng, 24));
        setFloatAt(b.data(), i, ozmr_test::wideFloat(rng, 24));
      }
      float r = -1.0f;
      ownDotKernel_32f(a.as<float>(), b.as<float>(), n, &r);
      const float want = orderedDot(a.data(), b.data(), n);
      ASSERT_EQ(floatBits(r), floatBits(want))
          << "n " << n << " offsets " << al.aOff << "," << al.bOff << ": " << r << " vs " << want;
      // the checked primitive goes through the same kernel
      float viaPrimitive = -1.0f;
      ASSERT_EQ(ownDot_32f(a.as<float>(), b.as<float>(), n, &viaPrimitive), StatusOk);
      ASSERT_EQ(floatBits(viaPrimitive), floatBits(want)) << "n " << n;
      // and is close to the exact value, whatever the order
      double exact = 0.0, magnitude = 0.0;
      float sequential = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        const double prod = double(floatAt(a.data(), i)) * floatAt(b.data(), i);
        exact += prod;
        magnitude += std::fabs(prod);
        sequential += floatAt(a.data(), i) * floatAt(b.data(), i);
      }
      ASSERT_LE(std::fabs(r - exact), 2.0 * n * 6e-8 * magnitude) << "n " << n;
      if (floatBits(sequential) != floatBits(r)) ++orderMatters;
    }
  }
  // the data tells orders apart: a plain running sum mostly differs
  EXPECT_GT(orderMatters, 100);
}

TEST(DotKernel, OneNegativeZeroProductGivesPositiveZero) {
  const float a[1] = {-1.0f}, b[1] = {0.0f};
  float r = 5.0f;
  ownDotKernel_32f(a, b, 1, &r);
  EXPECT_EQ(floatBits(r), 0u);
}

// fifteen and sixteen elements take different orders
TEST(DotKernel, ShortAndBlockedPathsMeetAtSixteen) {
  alignas(16) float a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = (i % 2) ? 1.0f : 16777216.0f * ((i % 4) ? 1.0f : -1.0f);
    b[i] = 1.0f;
  }
  a[15] = 0.0f;
  float r15 = 0.0f, r16 = 0.0f;
  ownDotKernel_32f(a, b, 15, &r15);
  ownDotKernel_32f(a, b, 16, &r16);
  EXPECT_EQ(floatBits(r15), floatBits(orderedDot(a, b, 15)));
  EXPECT_EQ(floatBits(r16), floatBits(orderedDot(a, b, 16)));
}

}  // namespace
