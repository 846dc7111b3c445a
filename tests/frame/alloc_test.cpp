/*
 * Checks that the allocators turn a count of 1, 4 or 8 byte units into one core request of the
 * exact byte count, or return null without asking the core. Most tests run a table of cases
 * through one dispatcher. They read the core's call or live-block counter first and compare
 * afterwards, so only the change matters and earlier allocations don't disturb the result. Scoped
 * failure objects make the core refuse requests until the test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "primitives.h"
#include "support/core_controls.h"

namespace {

using ozmr_test::ScopedAllocFailure;

enum class Unit { Bytes, Words32, Words64 };

// n counts units, not bytes. The null after the switch is reached only by a value outside the
// enum.
void* allocate(Unit u, int32_t n) {
  switch (u) {
    case Unit::Bytes: return ownAlloc_8u(n);
    case Unit::Words32: return ownAlloc_32u(n);
    case Unit::Words64: return ownAlloc_64u(n);
  }
  return nullptr;
}

TEST(Alloc, RequestsTheByteCountOfTheUnits) {
  struct Case {
    Unit unit;
    int32_t n;
    int64_t bytes;
  };
  const Case cases[] = {
      {Unit::Bytes, 1, 1}, {Unit::Bytes, 7, 7}, {Unit::Words32, 5, 20},
      {Unit::Words64, 3, 24}, {Unit::Words32, 1, 4}, {Unit::Words64, 1, 8},
  };
  for (const Case& c : cases) {
    const int64_t calls = ozmcoreTestAllocationCalls();
    void* p = allocate(c.unit, c.n);
    ASSERT_NE(p, nullptr) << "n " << c.n;
    EXPECT_EQ(ozmcoreTestAllocationCalls(), calls + 1);
    EXPECT_EQ(ozmcoreTestLastRequest(), c.bytes) << "n " << c.n;
    // Aligned 16-byte SSE loads and stores need this of the block's start.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ownFree(p);
  }
}

TEST(Alloc, CountBelowOneGivesNullWithoutAskingTheCore) {
  struct Case {
    Unit unit;
    int32_t n;
  };
  const Case cases[] = {
      {Unit::Bytes, 0}, {Unit::Bytes, -5}, {Unit::Words32, 0}, {Unit::Words32, INT32_MIN},
      {Unit::Words64, 0}, {Unit::Words64, -1},
  };
  for (const Case& c : cases) {
    const int64_t calls = ozmcoreTestAllocationCalls();
    // Null alone could also come from a failed core request; the unchanged call count shows that
    // none was made.
    EXPECT_EQ(allocate(c.unit, c.n), nullptr) << "n " << c.n;
    EXPECT_EQ(ozmcoreTestAllocationCalls(), calls) << "n " << c.n;
  }
}

// 4n and 8n used to wrap in 32 bits into a small block; now a request above
// 2^31 - 1 bytes fails without reaching the core, and one just below it is
// passed on whole.
TEST(Alloc, ByteCountsAreFormedWithoutWrapping) {
  struct Case {
    Unit unit;
    int32_t n;
    int64_t bytes;  // -1: refused before the core
  };
  // 536870911 * 4 = 2147483644 still fits, while one unit more gives 2^31 and is refused.
  // 1073741825 * 4 is 2^32 + 4, which would wrap to 4 bytes; 536870913 * 8 would likewise wrap to
  // 8.
  const Case cases[] = {
      {Unit::Words32, 536870911, 2147483644}, {Unit::Words32, 536870912, -1},
      {Unit::Words32, 1073741825, -1},        {Unit::Words32, INT32_MAX, -1},
      {Unit::Words64, 268435455, 2147483640}, {Unit::Words64, 268435456, -1},
      {Unit::Words64, 536870913, -1},         {Unit::Words64, INT32_MAX, -1},
      {Unit::Bytes, INT32_MAX, INT32_MAX},
  };
  // the core refuses the large requests it does get, so nothing is held
  auto fail = ScopedAllocFailure::above(1 << 20);
  for (const Case& c : cases) {
    const int64_t calls = ozmcoreTestAllocationCalls();
    // Both kinds of case return null here, so the counters below have to tell a refusal before the
    // core from one by it.
    EXPECT_EQ(allocate(c.unit, c.n), nullptr) << "n " << c.n;
    if (c.bytes < 0) {
      EXPECT_EQ(ozmcoreTestAllocationCalls(), calls) << "n " << c.n << " reached the core";
    } else {
      EXPECT_EQ(ozmcoreTestAllocationCalls(), calls + 1) << "n " << c.n;
      EXPECT_EQ(ozmcoreTestLastRequest(), c.bytes) << "n " << c.n;
    }
  }
}

TEST(Alloc, CoreFailureGivesNull) {
  auto fail = ScopedAllocFailure::nth(1);
  EXPECT_EQ(ownAlloc_32u(16), nullptr);
  // The core records the size even of a request it fails: 16 units of 4 bytes.
  EXPECT_EQ(ozmcoreTestLastRequest(), 64);
}

TEST(Alloc, FreeReleasesEveryKindAndAcceptsNull) {
  const int64_t live = ozmcoreTestLiveBlocks();
  void* a = ownAlloc_8u(3);
  uint32_t* b = ownAlloc_32u(3);
  uint64_t* c = ownAlloc_64u(3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(ozmcoreTestLiveBlocks(), live + 3);
  ownFree(a);
  ownFree(b);
  ownFree(c);
  // Freeing null must leave the live count alone, or the final comparison would be off.
  ownFree(nullptr);
  EXPECT_EQ(ozmcoreTestLiveBlocks(), live);
}

}  // namespace
