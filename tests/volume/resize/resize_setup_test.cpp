// Checks, region mapping, the destination-cuboid query and the work-buffer
// query of the volume resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "entries.h"
#include "support/core_controls.h"
#include "volume/resize/resize_setup.h"

namespace {

using ozmr_test::ScopedThreads;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// No successful query can return this value, since a region has an origin of at least 0 and a
// positive size. Finding it afterwards therefore means the output was left alone.
const Cuboid kUnwritten{-7, -7, -7, -7, -7, -7};

bool same(const Cuboid& a, const Cuboid& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.width == b.width && a.height == b.height &&
         a.depth == b.depth;
}

// ---- ozmrGetResizeCuboid ----------------------------------------------------

struct CuboidCase {
  const char* what;
  Cuboid voi;
  // Passes a null output pointer in place of the cuboid.
  bool nullOut;
  double f[3];
  double s[3];
  int32_t code;
  Status expect;
  // Compared only for StatusOk; the rows that expect a failure leave it empty, and the output must
  // then still equal kUnwritten.
  Cuboid out;  // when StatusOk
};

// Rows with two faults fix the order of the checks: pointer, size, factor, code. In the StatusOk
// rows an element belongs to the region when its centre lies between the mapped ends, ends
// included. Origin 1, width 3, factor 2 and shift 0.5 map to 2.5 and 8.5, so elements 2 to 8 are
// kept, 7 in all. Ends below 0 or past the 32-bit range are clamped, and two ends clamped to the
// same value leave nothing.
const CuboidCase kCuboidCases[] = {
    {"null pointer beats a bad volume of interest", {-1, 0, 0, 0, 1, 1}, true, {1, 1, 1}, {0, 0, 0}, 1, StatusNullPointer, {}},
    {"negative x", {-1, 0, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"zero width", {0, 0, 0, 0, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"negative y", {0, -1, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"zero height", {0, 0, 0, 1, 0, 1}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"negative z", {0, 0, -1, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"zero depth", {0, 0, 0, 1, 1, 0}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize, {}},
    {"size before factor", {0, 0, 0, 1, 1, 0}, false, {0, 1, 1}, {0, 0, 0}, 3, StatusBadSize, {}},
    {"zero factor", {0, 0, 0, 1, 1, 1}, false, {1, 0, 1}, {0, 0, 0}, 1, StatusBadResizeFactor, {}},
    {"negative factor", {0, 0, 0, 1, 1, 1}, false, {1, 1, -2}, {0, 0, 0}, 1, StatusBadResizeFactor, {}},
    {"NaN factor", {0, 0, 0, 1, 1, 1}, false, {kNaN, 1, 1}, {0, 0, 0}, 1, StatusBadResizeFactor, {}},
    {"infinite factor", {0, 0, 0, 1, 1, 1}, false, {1, kInf, 1}, {0, 0, 0}, 1, StatusBadResizeFactor, {}},
    {"factor before code", {0, 0, 0, 1, 1, 1}, false, {1, 1, 0}, {0, 0, 0}, 3, StatusBadResizeFactor, {}},
    {"code 0", {0, 0, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 0, StatusBadInterpolation, {}},
    {"code 3", {0, 0, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 3, StatusBadInterpolation, {}},
    {"code 8", {0, 0, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 8, StatusBadInterpolation, {}},
    {"code 16", {0, 0, 0, 1, 1, 1}, false, {1, 1, 1}, {0, 0, 0}, 16, StatusBadInterpolation, {}},
    {"factor 0.5 keeps the centre on the end", {0, 0, 0, 5, 5, 5}, false, {0.5, 0.5, 0.5}, {0, 0, 0}, 2, StatusOk, {0, 0, 0, 3, 3, 3}},
    {"factor 2 shift 0.5", {1, 1, 1, 3, 3, 3}, false, {2, 2, 2}, {0.5, 0.5, 0.5}, 4, StatusOk, {2, 2, 2, 7, 7, 7}},
    {"factor 1 shift 0 is the identity", {3, 4, 5, 6, 7, 8}, false, {1, 1, 1}, {0, 0, 0}, 1, StatusOk, {3, 4, 5, 6, 7, 8}},
    {"shift below 0 gives both ends 0", {0, 0, 0, 4, 4, 4}, false, {1, 1, 1}, {-10, 0, 0}, 1, StatusEmptyDestination, {}},
    {"NaN shift is empty", {0, 0, 0, 4, 4, 4}, false, {1, 1, 1}, {0, kNaN, 0}, 1, StatusEmptyDestination, {}},
    {"huge ends saturate", {1, 0, 0, 4, 4, 4}, false, {1e12, 1, 1}, {0, 0, 0}, 1, StatusEmptyDestination, {}},
    {"huge end clamps to the 32-bit range", {0, 0, 0, 4, 4, 4}, false, {1e12, 1, 1}, {0, 0, 0}, 1, StatusOk, {0, 0, 0, INT32_MAX, 4, 4}},
};

TEST(ResizeCuboid, ChecksAndRegionsFollowTheTable) {
  for (const CuboidCase& c : kCuboidCases) {
    // Reset for each row, so that a cuboid written for one row cannot pass for the result of the
    // next.
    Cuboid out = kUnwritten;
    const Status st = ozmr_impl::ozmrGetResizeCuboid(c.voi, c.nullOut ? nullptr : &out, c.f[0],
                                                     c.f[1], c.f[2], c.s[0], c.s[1], c.s[2], c.code);
    EXPECT_EQ(st, c.expect) << c.what;
    if (c.expect == StatusOk) {
      EXPECT_TRUE(same(out, c.out)) << c.what << ": got " << out.x << "," << out.y << "," << out.z
                                    << " " << out.width << "x" << out.height << "x" << out.depth;
    } else {
      EXPECT_TRUE(same(out, kUnwritten)) << c.what << ": cuboid written";
    }
  }
}

// Fractional factors and shifts put the mapped ends between element centres, where a rule that
// depended on the code could move an edge. The region for code 1 is the reference for the others.
TEST(ResizeCuboid, InterpolationCodeNeverChangesTheRegion) {
  for (int32_t code : {1, 2, 4, 5, 6, 7}) {
    Cuboid out = kUnwritten;
    ASSERT_EQ(ozmr_impl::ozmrGetResizeCuboid({2, 3, 1, 9, 5, 4}, &out, 1.7, 0.3, 2.2, 0.37, -0.2, 1.1,
                                             code),
              StatusOk);
    Cuboid first = kUnwritten;
    ozmr_impl::ozmrGetResizeCuboid({2, 3, 1, 9, 5, 4}, &first, 1.7, 0.3, 2.2, 0.37, -0.2, 1.1, 1);
    EXPECT_TRUE(same(out, first)) << "code " << code;
  }
}

// ---- ownResizeSetup -----------------------------------------------------------

struct SetupCase {
  const char* what;
  // Each flag replaces one pointer argument with null, independently of the sizes in the same row.
  bool nullSrc, nullDst, nullBuf;
  VolumeSize src;
  Cuboid voi, dst;
  double f[3];
  double s[3];
  int32_t code;
  Status expect;
};

// The rows share these three values, so that a row differs from the plain one mainly in the
// argument it tests. kVoi covers the whole source, and at factor 1 without a shift kDst is large
// enough not to cut the result.
const VolumeSize kSrc{10, 8, 6};
const Cuboid kVoi{0, 0, 0, 10, 8, 6};
const Cuboid kDst{0, 0, 0, 40, 40, 40};

// A row with two faults expects the status of the check that comes first: pointers, sizes,
// factors, code, overlap with the source, and last an empty destination. For example, a volume of
// interest with x 10 and width 0 misses the source of width 10 as well, yet StatusBadSize is
// expected.
const SetupCase kSetupCases[] = {
    {"null source", true, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusNullPointer},
    {"null destination", false, true, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusNullPointer},
    {"null buffer beats every bad size", false, false, true, {0, 0, 0}, {-1, -1, -1, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, StatusNullPointer},
    {"source width 0", false, false, false, {0, 8, 6}, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"source depth -1", false, false, false, {10, 8, -1}, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"voi width 0 before the overlap test", false, false, false, kSrc, {10, 0, 0, 0, 1, 1}, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"destination z negative", false, false, false, kSrc, kVoi, {0, 0, -1, 4, 4, 4}, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"destination depth 0", false, false, false, kSrc, kVoi, {0, 0, 0, 4, 4, 0}, {1, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"size before factor", false, false, false, kSrc, kVoi, {0, 0, 0, 4, 0, 4}, {0, 1, 1}, {0, 0, 0}, 1, StatusBadSize},
    {"factor z zero", false, false, false, kSrc, kVoi, kDst, {1, 1, 0}, {0, 0, 0}, 1, StatusBadResizeFactor},
    {"factor NaN", false, false, false, kSrc, kVoi, kDst, {1, kNaN, 1}, {0, 0, 0}, 1, StatusBadResizeFactor},
    {"factor infinite", false, false, false, kSrc, kVoi, kDst, {kInf, 1, 1}, {0, 0, 0}, 1, StatusBadResizeFactor},
    {"factor before code", false, false, false, kSrc, kVoi, kDst, {-1, 1, 1}, {0, 0, 0}, 9, StatusBadResizeFactor},
    {"code 3", false, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 3, StatusBadInterpolation},
    {"code before overlap", false, false, false, kSrc, {10, 0, 0, 1, 1, 1}, kDst, {1, 1, 1}, {0, 0, 0}, 0, StatusBadInterpolation},
    {"x equal to width", false, false, false, kSrc, {10, 0, 0, 1, 1, 1}, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusNoOverlap},
    {"y equal to height", false, false, false, kSrc, {0, 8, 0, 1, 1, 1}, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusNoOverlap},
    {"z equal to depth", false, false, false, kSrc, {0, 0, 6, 1, 1, 1}, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusNoOverlap},
    {"missing the destination cuboid", false, false, false, kSrc, kVoi, {50, 0, 0, 4, 4, 4}, {1, 1, 1}, {0, 0, 0}, 1, StatusEmptyDestination},
    {"infinite shift", false, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {kInf, 0, 0}, 1, StatusEmptyDestination},
    {"minus infinite shift", false, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, -kInf, 0}, 1, StatusEmptyDestination},
    {"NaN shift", false, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, 0, kNaN}, 1, StatusEmptyDestination},
    {"huge factor off the origin", false, false, false, kSrc, {1, 0, 0, 3, 3, 3}, kDst, {1e12, 1, 1}, {0, 0, 0}, 1, StatusEmptyDestination},
    {"plain", false, false, false, kSrc, kVoi, kDst, {1, 1, 1}, {0, 0, 0}, 1, StatusOk},
};

TEST(ResizeSetup, ChecksRunInTheirFixedOrder) {
  // One float stands for both volumes although the sizes claim up to 40 x 40 x 40 elements. This
  // works only as long as setup checks the pointers and does not touch the samples.
  float dummy = 0;
  uint8_t buf[16] = {};
  for (const SetupCase& c : kSetupCases) {
    ozmr::ResizeSetup s{};
    // A marker that no valid region width can equal; after a failure it must still be there.
    s.dstWidth = -99;
    const Status st = ozmr::ownResizeSetup(c.nullSrc ? nullptr : &dummy, c.src, c.voi,
                                           c.nullDst ? nullptr : &dummy, c.dst, c.f[0], c.f[1],
                                           c.f[2], c.s[0], c.s[1], c.s[2], c.code,
                                           c.nullBuf ? nullptr : buf, &s);
    EXPECT_EQ(st, c.expect) << c.what;
    if (st != StatusOk) {
      EXPECT_EQ(s.dstWidth, -99) << c.what;
    }
  }
}

// Runs setup with the same factor and shift on all three axes and code 2. The pointers handed in
// refer to locals that end with this call, so callers may read only the numbers in the result.
ozmr::ResizeSetup setupOf(VolumeSize src, Cuboid voi, Cuboid dst, double f, double shift) {
  float dummy = 0;
  uint8_t buf[16] = {};
  ozmr::ResizeSetup s{};
  EXPECT_EQ(ozmr::ownResizeSetup(&dummy, src, voi, &dummy, dst, f, f, f, shift, shift, shift, 2, buf,
                                 &s),
            StatusOk);
  return s;
}

TEST(ResizeSetup, VolumeOfInterestIsClippedSilently) {
  // The volume of interest reaches from 8 to 13 on each axis, but the source ends at 10. Two
  // elements remain, and the status is still StatusOk.
  const ozmr::ResizeSetup s = setupOf({10, 10, 10}, {8, 8, 8, 5, 5, 5}, {0, 0, 0, 50, 50, 50}, 1, 0);
  EXPECT_EQ(s.dstX0, 8);
  EXPECT_EQ(s.dstWidth, 2);
  EXPECT_EQ(s.dstDepth, 2);
}

TEST(ResizeSetup, RegionMeetsTheDestinationCuboid) {
  // Each axis is cut differently. The mapped region is 0 to 10: x is cut on both sides to 3 and 3
  // + 4 = 7, y only at its start because 2 + 50 lies past 10, and z to 1 and 6. The upper ends are
  // exclusive.
  const ozmr::ResizeSetup s = setupOf({10, 10, 10}, {0, 0, 0, 10, 10, 10}, {3, 2, 1, 4, 50, 5}, 1, 0);
  EXPECT_EQ(s.dstX0, 3);
  EXPECT_EQ(s.dstX1, 7);
  EXPECT_EQ(s.dstY0, 2);
  EXPECT_EQ(s.dstY1, 10);
  EXPECT_EQ(s.dstZ0, 1);
  EXPECT_EQ(s.dstZ1, 6);
  EXPECT_DOUBLE_EQ(s.invXFactor, 1.0);
}

// Every axis has its own factor and shift, so values stored for the wrong axis would show. The
// offset is the negated shift divided by the factor: for x, -0.5 / 2 = -0.25, and for z, -0.25 /
// 0.5 = -0.5. These numbers are exact in binary, which allows plain equality.
TEST(ResizeSetup, RecordsReciprocalsAndOffsets) {
  float dummy = 0;
  uint8_t buf[16] = {};
  ozmr::ResizeSetup s{};
  ASSERT_EQ(ozmr::ownResizeSetup(&dummy, {5, 5, 5}, {0, 0, 0, 5, 5, 5}, &dummy, {0, 0, 0, 99, 99, 99},
                                 2.0, 4.0, 0.5, 0.5, -1.0, 0.25, 1, buf, &s),
            StatusOk);
  EXPECT_EQ(s.invXFactor, 0.5);
  EXPECT_EQ(s.invYFactor, 0.25);
  EXPECT_EQ(s.invZFactor, 2.0);
  EXPECT_EQ(s.xOffset, -0.25);
  EXPECT_EQ(s.yOffset, 0.25);
  EXPECT_EQ(s.zOffset, -0.5);
  EXPECT_EQ(s.dstX0, 0);   // mapped start 0.5: the centre of 0 lies on it
  EXPECT_EQ(s.dstX1, 11);  // mapped end 10.5: the centre of 10 lies on it
}

TEST(ResizeSetup, RegionEqualsTheQueriedCuboid) {
  const double factors[] = {0.3, 0.5, 1.0, 1.7, 2.0, 3.9};
  const double shifts[] = {0.0, 0.37, -0.37, 2.5};
  for (double f : factors)
    for (double sh : shifts) {
      // The volume of interest lies inside the 20-element source, and the largest mapped end, 8 x
      // 3.9 + 2.5 = 33.7, lies inside the 200-element destination. Neither cut applies, so setup
      // and the query must agree on the region itself.
      const Cuboid voi{1, 2, 3, 7, 5, 4};
      Cuboid q = kUnwritten;
      const Status qs = ozmr_impl::ozmrGetResizeCuboid(voi, &q, f, f, f, sh, sh, sh, 1);
      float dummy = 0;
      uint8_t buf[16] = {};
      ozmr::ResizeSetup s{};
      const Status ss = ozmr::ownResizeSetup(&dummy, {20, 20, 20}, voi, &dummy, {0, 0, 0, 200, 200, 200},
                                             f, f, f, sh, sh, sh, 1, buf, &s);
      ASSERT_EQ(qs, ss) << f << " " << sh;
      // When both refuse with the same status there is no region to compare.
      if (qs != StatusOk) continue;
      EXPECT_EQ(q.x, s.dstX0) << f << " " << sh;
      EXPECT_EQ(q.width, s.dstWidth) << f << " " << sh;
      EXPECT_EQ(q.z, s.dstZ0) << f << " " << sh;
      EXPECT_EQ(q.depth, s.dstDepth) << f << " " << sh;
    }
}

// ---- ozmrResizeGetBufSize -------------------------------------------------------

int32_t bufSize(Cuboid dst, int32_t code, Status* st = nullptr) {
  // Returned unchanged when the query refuses, so callers can test for -12345 to see that nothing
  // was written.
  int32_t size = -12345;
  // The source region is fixed at one sample, because the size is expected to depend on the
  // destination alone.
  const Status s = ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 1, 1, 1}, dst, 1, code, &size);
  if (st) *st = s;
  return size;
}

// The thread count is pinned, since the reported size covers all threads. For one sample, code 1
// needs three index tables of 16 entries, 4 bytes each, plus 64 bytes: 192 + 64 = 256.
// referenceThreadBytes below gives the terms for the other codes.
TEST(ResizeBufSize, OneThreadSizesOfAOneSampleCuboid) {
  ScopedThreads one(1);
  EXPECT_EQ(bufSize({0, 0, 0, 1, 1, 1}, 1), 256);
  EXPECT_EQ(bufSize({0, 0, 0, 1, 1, 1}, 2), 2560);
  for (int32_t code : {4, 5, 6, 7}) EXPECT_EQ(bufSize({0, 0, 0, 1, 1, 1}, code), 7936);
}

TEST(ResizeBufSize, DependsOnlyOnDestinationSizeFamilyAndThreads) {
  ScopedThreads three(3);
  // Codes 4, 6 and 7 are compared at one destination size, with another destination origin in the
  // second call and another source region in the third.
  const int32_t base = bufSize({0, 0, 0, 17, 9, 5}, 4);
  EXPECT_EQ(bufSize({5, 6, 7, 17, 9, 5}, 6), base);
  int32_t other = 0;
  ASSERT_EQ(ozmr_impl::ozmrResizeGetBufSize({3, 3, 3, 100, 2, 9}, {0, 0, 0, 17, 9, 5}, 1, 7, &other),
            StatusOk);
  EXPECT_EQ(other, base);
  // The total is the size for one thread times the thread count, so it divides by 3.
  EXPECT_EQ(base % 3, 0);
}

TEST(ResizeBufSize, ChecksRunInTheirFixedOrder) {
  int32_t size = -5;
  // Every argument but the destination is bad here, and the null pointer must win. The calls below
  // remove one fault after another to fix the order: pointer, sizes, channel count, code.
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, 3, 9, nullptr),
            StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, 3, 1, &size),
            StatusBadSize);
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 1, 1, 1}, {0, -1, 0, 1, 1, 1}, 3, 1, &size),
            StatusBadSize);
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 2, 3, &size),
            StatusBadChannelCount);
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize({0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1, 3, &size),
            StatusBadInterpolation);
  // One check at the end covers all the refused calls above, as they share this variable.
  EXPECT_EQ(size, -5);
}

TEST(ResizeBufSize, ThreadCountBelowOneCountsAsOne) {
  int32_t one;
  {
    ScopedThreads t(1);
    one = bufSize({0, 0, 0, 9, 9, 9}, 6);
  }
  // The destination and code match the one-thread query above, so the thread count alone could
  // change the result.
  for (int32_t n : {0, -1, -8}) {
    ScopedThreads t(n);
    EXPECT_EQ(bufSize({0, 0, 0, 9, 9, 9}, 6), one) << n << " threads";
  }
}

TEST(ResizeBufSize, TotalBeyond31BitsIsRefused) {
  // One thread needs 272,896,384 bytes for this cubic case, so eight need 2,183,171,072, just
  // above the limit of 2,147,483,647.
  ScopedThreads eight(8);
  Status st = StatusOk;
  EXPECT_EQ(bufSize({0, 0, 0, 4096, 4096, 1}, 4, &st), -12345);
  EXPECT_EQ(st, StatusBadSize);
  // The linear case needs 134,579,072 bytes per thread. Eight threads would still fit, so sixteen
  // are used, which gives 2,153,265,152.
  ScopedThreads sixteen(16);
  EXPECT_EQ(bufSize({0, 0, 0, 4096, 4096, 1}, 2, &st), -12345);
  EXPECT_EQ(st, StatusBadSize);
}

TEST(ResizeBufSize, LargestSizeThatFitsIsReported) {
  ScopedThreads one(1);
  // Starts as a failure, so that StatusOk must come from the call.
  Status st = StatusBadSize;
  // 4096 x 4096 x 1 cubic on one thread is 272,896,384 bytes
  EXPECT_EQ(bufSize({0, 0, 0, 4096, 4096, 1}, 4, &st), 272896384);
  EXPECT_EQ(st, StatusOk);
}


// The per-thread size of the size table, in exact integers: index tables,
// fraction tables, row, plane, weight and frame buffers, alignment room.
unsigned __int128 referenceThreadBytes(int64_t w, int64_t h, int64_t d, int32_t code) {
  using U = unsigned __int128;
  // Rounds n up to a multiple of m: 17 with m = 16 gives 32. The arguments are converted to 128
  // bits first, so the largest sides cannot wrap.
  auto up = [](U n, U m) { return (n + m - 1) / m * m; };
  // Rounds down to a multiple of m. The callers add 127 or 255 beforehand, which leaves room
  // beyond the entries: one column at 2 entries gives 2 + 127 = 129, rounded to 128.
  auto down = [](U n, U m) { return n / m * m; };
  // One 4-byte index per position on each axis, in blocks of 16 entries, and 64 bytes of alignment
  // room.
  U size = 4 * (up(w, 16) + up(h, 16) + up(d, 16)) + 64;
  if (code == 1) return size;
  // One 4-byte fraction per position, in blocks of 64 entries. With the index tables, a single
  // sample is now at 256 + 768 = 1024 bytes.
  size += 4 * (up(w, 64) + up(h, 64) + up(d, 64));
  if (code == 2) {
    // The linear terms are a row buffer, two planes of h padded rows, and the frames. For one
    // sample they add 512 bytes each: 1024 + 3 x 512 = 2560.
    size += 4 * down(U(2) * w + 127, 64);
    size += 4 * U(2) * h * up(w, 64);
    size += 4 * down(U(8) * (w + h) + 127, 64);
  } else {
    // The cubic codes use four entries per column and four planes where linear uses two.
    size += 4 * down(U(4) * w + 255, 64);
    size += 4 * U(4) * h * up(w, 64);
    // Four weights for each position, with a separate table per axis. This is the only term after
    // the index and fraction tables that grows with the depth.
    size += 4 * down(U(4) * w + 255, 64) + 4 * down(U(4) * h + 255, 64) +
            4 * down(U(4) * d + 255, 64);
    // The frames grow with w + h, not with the area. For one sample this is 4 x 448 = 1792 bytes,
    // which brings the cubic total to 7936.
    size += 4 * down(U(128) * (w + h) + 255, 64);
  }
  return size;
}

TEST(ResizeBufSize, HugeRegionsAreRefusedWithoutWrapping) {
  struct Case {
    const char* what;
    Cuboid dst;
    int32_t code;
    int32_t threads;
  };
  // Subtracting 15 gives 2,147,483,632, a multiple of 16 and thus 2^27 - 1 index blocks of 64
  // bytes. Two such sides, one block for the depth and the 64 bytes of alignment room add up to
  // exactly 2^28 blocks.
  constexpr int32_t kMax = INT32_MAX;
  const Case kCases[] = {
      // the plane-buffer term passes 63 bits
      {"2^30 x 2^30 cubic", {0, 0, 0, 1 << 30, 1 << 30, 1}, 4, 1},
      {"2^29 x 2^29 linear", {0, 0, 0, 1 << 29, 1 << 29, 1}, 2, 1},
      {"largest cuboid cubic", {0, 0, 0, kMax, kMax, kMax}, 7, 1},
      {"largest cuboid linear", {0, 0, 0, kMax, kMax, kMax}, 2, 8},
      {"largest cuboid nearest", {0, 0, 0, kMax, kMax, kMax}, 1, kMax},
      // 64 x (2^28 index-table blocks) x 2^30 threads is exactly 2^64: a
      // product formed in 64 bits wraps to a size of 0
      {"wrapping thread product", {0, 0, 0, kMax - 15, kMax - 15, 1}, 1, 1 << 30},
      {"per-thread size just past 31 bits", {0, 0, 0, 16384, 16384, 1}, 2, 1},
  };
  for (const Case& c : kCases) {
    ScopedThreads t(c.threads);
    Status st = StatusOk;
    EXPECT_EQ(bufSize(c.dst, c.code, &st), -12345) << c.what;
    EXPECT_EQ(st, StatusBadSize) << c.what;
  }
}

TEST(ResizeBufSize, RandomLargeRegionsGiveTheExactSizeOrAreRefused) {
  // The fixed seed makes each run draw the same cases, so a failure can be repeated.
  std::mt19937_64 rng(20261227);
  const int32_t kThreads[] = {1, 2, 3, 8, 15, 16, 1000, 1 << 20, INT32_MAX};
  const int32_t kCodes[] = {1, 2, 4, 5, 6, 7};
  // sides spread over all magnitudes up to the 32-bit limit
  auto side = [&] {
    // bits is 0 to 31, so the shift stays between 32 and 63 and keeps the top bits + 1 bits of the
    // draw. Adding 1 rules out a zero side: bits = 0 gives 1 or 2, while bits = 31 can give 2^32,
    // which the next step cuts to INT32_MAX.
    const int bits = static_cast<int>(rng() % 32);
    const int64_t v = static_cast<int64_t>(rng() >> (64 - bits - 1)) + 1;
    return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
  };
  int refused = 0, sized = 0;
  for (int i = 0; i < 20000; ++i) {
    // Braces evaluate the three calls from left to right, which keeps the drawn sizes in a fixed
    // order.
    const Cuboid dst{0, 0, 0, side(), side(), side()};
    const int32_t code = kCodes[rng() % 6];
    const int32_t threads = kThreads[rng() % 9];
    ScopedThreads t(threads);
    // Even the largest draw fits: the plane term is below 2^66 bytes and the thread count below
    // 2^31, so the product stays far from 128 bits.
    const unsigned __int128 want = referenceThreadBytes(dst.width, dst.height, dst.depth, code) *
                                   static_cast<unsigned __int128>(threads);
    Status st = StatusOk;
    const int32_t got = bufSize(dst, code, &st);
    // The exact total alone decides which outcome is expected; a total equal to INT32_MAX would
    // still have to be reported.
    if (want > static_cast<unsigned __int128>(INT32_MAX)) {
      ++refused;
      ASSERT_EQ(st, StatusBadSize) << dst.width << " x " << dst.height << " x " << dst.depth
                                   << " code " << code << " threads " << threads;
      ASSERT_EQ(got, -12345);
    } else {
      ++sized;
      ASSERT_EQ(st, StatusOk) << dst.width << " x " << dst.height << " x " << dst.depth;
      // The cast loses nothing, because this branch holds only totals up to INT32_MAX.
      ASSERT_EQ(got, static_cast<int32_t>(want)) << dst.width << " x " << dst.height << " x "
                                                 << dst.depth << " code " << code;
    }
  }
  // the sweep reaches both outcomes
  EXPECT_GT(refused, 1000);
  EXPECT_GT(sized, 1000);
}

}  // namespace
