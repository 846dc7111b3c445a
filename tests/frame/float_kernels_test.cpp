#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kernels.h"
#include "support/frame_floats.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::floatAt;
using ozmr_test::floatBits;
using ozmr_test::floatFromBits;
using ozmr_test::GuardedBuffer;
using ozmr_test::setFloatAt;

enum class Kernel { Scale, Add, ScaleCopy };
const char* nameOf(Kernel k) {
  return k == Kernel::Scale ? "scale" : (k == Kernel::Add ? "add" : "scaled copy");
}

// One float operation rounded once: done in double (exact for a product of
// two floats, and a sum rounded twice this way is still the float sum).
float reference(Kernel k, float y, float s, float c) {
  switch (k) {
    case Kernel::Scale: return static_cast<float>(static_cast<double>(y) * c);
    case Kernel::Add: return static_cast<float>(static_cast<double>(y) + s);
    case Kernel::ScaleCopy: return static_cast<float>(static_cast<double>(s) * c);
  }
  return 0.0f;
}

void fillValues(void* p, int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  const float specials[] = {std::numeric_limits<float>::infinity(), -0.0f, 0.0f, floatFromBits(0x00000005),
                            -std::numeric_limits<float>::infinity(), floatFromBits(0x807FFFFF)};
  for (int32_t i = 0; i < n; ++i)
    setFloatAt(p, i, (rng() % 13 == 0) ? specials[rng() % 6] : ozmr_test::wideFloat(rng, 60));
}

// Runs one kernel with the destination `dOff` and the source `sOff` bytes
// past a 64-byte boundary and compares every element with the reference.
void checkKernel(Kernel k, int32_t n, size_t dOff, size_t sOff, float c) {
  ASSERT_GE(n, 1);
  ASSERT_LE(n, 1 << 24);
  GuardedBuffer dst(size_t{4} * static_cast<uint32_t>(n), dOff);
  GuardedBuffer src(size_t{4} * static_cast<uint32_t>(n), sOff);
  fillValues(dst.data(), n, 100 + n);
  fillValues(src.data(), n, 200 + n);
  const std::vector<uint8_t> before(dst.data(), dst.data() + dst.size());
  float* y = reinterpret_cast<float*>(dst.data());
  const float* s = reinterpret_cast<const float*>(src.data());
  switch (k) {
    case Kernel::Scale: ownScaleKernel_32f_I(c, y, n); break;
    case Kernel::Add: ownAddKernel_32f_I(s, y, n); break;
    case Kernel::ScaleCopy: ownScaleCopyKernel_32f(s, c, y, n); break;
  }
  for (int32_t i = 0; i < n; ++i) {
    const float want = reference(k, floatAt(before.data(), i), floatAt(src.data(), i), c);
    const float got = floatAt(dst.data(), i);
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << nameOf(k) << " n " << n << " offsets " << dOff << "," << sOff << " at " << i;
    } else {
      ASSERT_EQ(floatBits(got), floatBits(want))
          << nameOf(k) << " n " << n << " offsets " << dOff << "," << sOff << " at " << i << ": " << got << " vs "
          << want;
    }
  }
  ASSERT_TRUE(dst.guardsIntact()) << nameOf(k) << " n " << n << " offsets " << dOff << "," << sOff;
}

TEST(FloatKernels, EveryLengthAndAlignmentMatchesOneRoundedOperation) {
  // byte offsets: on floats (0, 4, 8, 12, with 0 to 3 head elements) and off them
  const size_t dstOffsets[] = {0, 4, 8, 12, 1, 2, 7};
  const size_t srcOffsets[] = {0, 4, 8, 12, 3};
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(1000);
  lengths.push_back(1003);
  for (Kernel k : {Kernel::Scale, Kernel::Add, Kernel::ScaleCopy})
    for (int32_t n : lengths)
      for (size_t dOff : dstOffsets)
        for (size_t sOff : srcOffsets) {
          checkKernel(k, n, dOff, sOff, -2.5f);
          if (HasFatalFailure()) return;
        }
}

TEST(FloatKernels, ConstantsThatOverflowUnderflowOrAreNaN) {
  for (float c : {3.0e30f, -1.0e-30f, std::numeric_limits<float>::infinity(), std::nanf("")})
    for (int32_t n : {5, 11, 29})
      for (size_t dOff : {0, 4, 1})
        for (Kernel k : {Kernel::Scale, Kernel::ScaleCopy}) {
          checkKernel(k, n, dOff, 8, c);
          if (HasFatalFailure()) return;
        }
}

// the long-run measures: prefetching past 262144 block elements in the
// scale, non-temporal stores past 16384 blocks in the aligned scaled copy
TEST(FloatKernels, LongRunsOnEveryPath) {
  struct Case {
    Kernel k;
    int32_t n;
    size_t dOff, sOff;
  };
  const Case cases[] = {
      {Kernel::Scale, 262144 + 21, 0, 0},      // prefetching, aligned
      {Kernel::Scale, 262144 + 21, 1, 0},      // prefetching, no head
      {Kernel::Scale, 262144 + 8, 8, 0},       // head of 2: blocks stay at 262144
      {Kernel::ScaleCopy, 131072 + 11, 0, 0},  // streamed
      {Kernel::ScaleCopy, 131072 + 11, 4, 4},  // streamed after a head of 3
      {Kernel::ScaleCopy, 131072 + 7, 0, 0},   // exactly 16384 blocks: ordinary stores
      {Kernel::ScaleCopy, 131072 + 11, 0, 4},  // source off the boundary
      {Kernel::ScaleCopy, 131072 + 11, 2, 0},  // destination off floats
      {Kernel::Add, 131072 + 13, 4, 8},
  };
  for (const Case& c : cases) {
    checkKernel(c.k, c.n, c.dOff, c.sOff, 1.75f);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
