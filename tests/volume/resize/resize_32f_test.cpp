// The float resize in both forms against a plain double-precision reference,
// with exact-size work buffers at misaligned starts, guarded sources and
// sentinel-filled destinations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/guarded_buffer.h"
#include "support/volume_fixtures.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::ResizeParams;
using ozmr_test::ResizeRegion;
using ozmr_test::ResizeSweepCase;
using ozmr_test::ScopedThreads;
using ozmr_test::TestVolume;
using Vol = TestVolume<float>;

// Code 3 is left out because the resize answers it with StatusBadInterpolation, which
// ErrorsComeFromTheCommonChecks relies on.
const int32_t kCodes[] = {1, 2, 4, 5, 6, 7};

// Block hands over one base pointer and a plane step. Slices hands over an array with one pointer
// per plane, so no plane step is passed.
enum class Form { Block, Slices };

// Runs one resize with a work buffer of exactly the queried size placed
// `offset` bytes past a 64-byte boundary; fails the test if the call writes
// outside it.
Status resize(Form form, Vol& src, Cuboid voi, Vol& dst, Cuboid dstC, const ResizeParams& p,
              int32_t code, size_t offset = 0) {
  // The expectations in here are EXPECT, not ASSERT, because gtest's fatal macros return without a
  // value and so cannot stand in a function that returns Status. A failed size query is recorded
  // and the call still goes ahead.
  int32_t size = 0;
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
  GuardedBuffer buf(static_cast<size_t>(size), offset);
  Status st;
  if (form == Form::Block) {
    st = ozmr_impl::ozmrResize_32f_C1V(src.data(), src.size(), src.rowBytes(), src.planeBytes(), voi,
                                       dst.data(), dst.rowBytes(), dst.planeBytes(), dstC,
                                       p.factor[0], p.factor[1], p.factor[2], p.shift[0], p.shift[1],
                                       p.shift[2], code, buf.data());
  } else {
    st = ozmr_impl::ozmrResize_32f_C1PV(src.constSlices(), src.size(), src.rowBytes(), voi,
                                        dst.slices(), dst.rowBytes(), dstC, p.factor[0], p.factor[1],
                                        p.factor[2], p.shift[0], p.shift[1], p.shift[2], code,
                                        buf.data());
  }
  // Checked after either form and apart from the status, so an overrun fails the test even when
  // the caller expects a warning status.
  EXPECT_TRUE(buf.guardsIntact()) << "work buffer overrun, code " << code;
  return st;
}

std::string describe(const char* what, Form form, int32_t code) {
  return std::string(what) + (form == Form::Block ? " [block]" : " [slices]") + " code " +
         std::to_string(code);
}

// Every region sample within tol of the reference (nearest: equal), every
// other sample of the destination block (row and plane padding included)
// still the sentinel.  Returns the number of mismatches.
int checkRegion(const Vol& src, const Vol& dst, VolumeSize dstSize, const ResizeRegion& r,
                const ResizeParams& p, int32_t code, double tol, const std::string& what) {
  // Counts every mismatch but prints only the first five. bad++ sits behind &&, so it runs for
  // real mismatches alone, and samples outside and inside the region share the one limit.
  int bad = 0;
  for (int32_t z = 0; z < dstSize.depth; ++z)
    for (int32_t y = 0; y < dstSize.height; ++y)
      for (int32_t x = 0; x < dstSize.width; ++x) {
        const float got = dst.at(x, y, z);
        // The region is half-open on each axis: x0 belongs to it, x1 does not.
        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1 && z >= r.z0 && z < r.z1;
        if (!inside) {
          if (!ozmr_test::sameBits(got, ozmr_test::sentinelFloat()) && bad++ < 5)
            ADD_FAILURE() << what << ": outside sample (" << x << "," << y << "," << z
                          << ") written: " << got;
          continue;
        }
        const double want = ozmr_test::referenceSample(src, code, p, x, y, z);
        const double err = std::fabs(static_cast<double>(got) - want);
        // Written as a negated <= so that a NaN result counts as a mismatch; err > tol would be
        // false for NaN and let it through.
        if (!(err <= tol) && bad++ < 5)
          ADD_FAILURE() << what << ": sample (" << x << "," << y << "," << z << ") got " << got
                        << " want " << want;
      }
  // the padding between rows and planes
  const float* raw = dst.raw();
  size_t padWritten = 0;
  // Marks each element of the allocation that is a real sample. What stays unmarked is row or
  // plane padding, which the x, y, z loops above can never reach.
  std::vector<bool> isSample(dst.count(), false);
  for (int32_t z = 0; z < dstSize.depth; ++z)
    for (int32_t y = 0; y < dstSize.height; ++y)
      for (int32_t x = 0; x < dstSize.width; ++x) isSample[dst.index(x, y, z)] = true;
  for (size_t i = 0; i < dst.count(); ++i)
    if (!isSample[i] && !ozmr_test::sameBits(raw[i], ozmr_test::sentinelFloat())) ++padWritten;
  // Padding writes are reported here and are not part of the returned count, so a caller that sees
  // 0 may still be in a failed test.
  EXPECT_EQ(padWritten, 0u) << what << ": padding written";
  return bad;
}

// Every case with every code in both forms, each against the reference.
// Unpadded sources make any read past the volume leave the block.
template <size_t N>
void sweep(const ResizeSweepCase (&cases)[N], uint32_t seed, bool padded) {
  // Varies both the random source data and the buffer offset from case to case, while keeping
  // every run repeatable.
  int caseIndex = 0;
  for (const ResizeSweepCase& c : cases) {
    Vol src(c.src, padded ? 3 : 0, padded ? 1 : 0);
    src.fillRandom(seed + caseIndex);
    const ResizeRegion r = ozmr_test::referenceRegion(c.src, c.voi, c.dstC, c.p);
    // With an empty region checkRegion would compare nothing against the reference and pass on
    // untouched samples alone, so each case must really produce output. As a fatal assertion it
    // also ends the sweep, skipping the later cases.
    ASSERT_FALSE(r.empty) << c.what;
    for (int32_t code : kCodes)
      for (Form form : {Form::Block, Form::Slices}) {
        Vol dst(c.dst);
        dst.fill(ozmr_test::sentinelFloat());
        // Cycles through 0, 4, 8 and 12 bytes past the boundary. Case 0 gives 4, 8, 0, 4, 8, 12
        // for the six codes, and case 1 shifts that by one step. All are multiples of 4, so the
        // start stays aligned for float, and both forms get the same offset.
        const size_t offset = 4 * ((caseIndex + code) % 4);
        const std::string what = describe(c.what, form, code);
        ASSERT_EQ(resize(form, src, c.voi, dst, c.dstC, c.p, code, offset), StatusOk) << what;
        // Nearest picks one source sample and must equal it, so its tolerance is zero. The other
        // codes compute blends in float, which are compared with a double reference and need room
        // for rounding. The tolerance is absolute, so it depends on the magnitude of the fill
        // values.
        const double tol = code == InterpNearest ? 0.0 : 1e-5;
        EXPECT_EQ(checkRegion(src, dst, c.dst, r, c.p, code, tol, what), 0) << what;
      }
    ++caseIndex;
  }
}

TEST(Resize32f, EveryCodeAndFormMatchesTheReference) { sweep(ozmr_test::kResizeSweep, 100, true); }

// Enlargements past the compact frames' room and sources of 1 to 3 samples on
// an axis, whose border covers the whole plane: served within the buffer, with
// every tap inside the source, equal to the reference.
TEST(Resize32f, LargeFramesAndSmallAxesStayInsideAndMatch) {
  sweep(ozmr_test::kResizeLargeFrames, 200, false);
}

TEST(Resize32f, NearestIndexIsClampedAtUpperEdge) {
  // factor 0.5 and shift -5e-11 put the last centre one past the volume
  Vol src({5, 1, 1}, 0, 0);
  // Each sample is 10 plus its index, so a result shows directly which source sample was read.
  for (int32_t x = 0; x < 5; ++x) src.at(x, 0, 0) = 10.0f + x;
  // The expected values follow (x + 0.5 - shift) / factor. For x = 0 and 1 this gives just over 1
  // and 3, hence samples 1 and 3. For x = 2 it is 2.50000000005 / 0.5 = 5.0000000001, which
  // truncates to index 5 in a source whose last index is 4.
  const ResizeParams p{{0.5, 1.0, 1.0}, {-5e-11, 0.0, 0.0}};
  for (Form form : {Form::Block, Form::Slices}) {
    Vol dst({4, 1, 1});
    dst.fill(ozmr_test::sentinelFloat());
    ASSERT_EQ(resize(form, src, {0, 0, 0, 5, 1, 1}, dst, {0, 0, 0, 4, 1, 1}, p, InterpNearest),
              StatusOk);
    EXPECT_EQ(dst.at(0, 0, 0), 11.0f);
    EXPECT_EQ(dst.at(1, 0, 0), 13.0f);
    EXPECT_EQ(dst.at(2, 0, 0), 14.0f);  // the edge sample, not one past it
    // The centre of x = 3 maps to about 7, well past the five source samples, so it lies outside
    // the region and must stay unwritten.
    EXPECT_TRUE(ozmr_test::sameBits(dst.at(3, 0, 0), ozmr_test::sentinelFloat()));
  }
}

TEST(Resize32f, IdentityReproducesTheSourceExactly) {
  Vol src({9, 8, 7});
  src.fillRandom(7, -1e3, 1e3);
  // With factor 1 and shift 0 each destination centre falls exactly on a source centre, so one
  // sample should get the whole weight. The comparison is by bits, which leaves no room even for a
  // changed sign of zero.
  const ResizeParams p{{1, 1, 1}, {0, 0, 0}};
  for (int32_t code : {1, 2, 6})
    for (Form form : {Form::Block, Form::Slices}) {
      Vol dst({9, 8, 7});
      dst.fill(ozmr_test::sentinelFloat());
      ASSERT_EQ(resize(form, src, {0, 0, 0, 9, 8, 7}, dst, {0, 0, 0, 9, 8, 7}, p, code), StatusOk);
      for (int32_t z = 0; z < 7; ++z)
        for (int32_t y = 0; y < 8; ++y)
          for (int32_t x = 0; x < 9; ++x)
            ASSERT_TRUE(ozmr_test::sameBits(dst.at(x, y, z), src.at(x, y, z)))
                << describe("identity", form, code) << " at (" << x << "," << y << "," << z
                << ") got " << dst.at(x, y, z) << " want " << src.at(x, y, z);
    }
}

TEST(Resize32f, CatmullRomOnFourPlanesKeepsEachPlane) {
  // Four planes are just enough for one four-tap cubic kernel along z, so every destination plane
  // lies near a border of the volume.
  Vol src({6, 5, 4});
  src.fillRandom(11);
  Vol dst({6, 5, 4});
  dst.fill(ozmr_test::sentinelFloat());
  ASSERT_EQ(resize(Form::Block, src, {0, 0, 0, 6, 5, 4}, dst, {0, 0, 0, 6, 5, 4},
                   {{1, 1, 1}, {0, 0, 0}}, InterpCubicCatmullRom),
            StatusOk);
  // Compares by value and without tolerance: at factor 1 the Catmull-Rom weights are 1 for the
  // sample itself and 0 for its neighbours.
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x)
        ASSERT_EQ(dst.at(x, y, z), src.at(x, y, z)) << "(" << x << "," << y << "," << z << ")";
}

// The same data stored with planes in reverse order and a negative plane step.
TEST(Resize32f, NegativePlaneStepMatchesPositiveLayout) {
  const VolumeSize n{8, 7, 6};
  Vol src(n);
  src.fillRandom(21);
  Vol reversed(n);
  // Source plane z is stored at 5 - z, so plane 0 ends up last in memory.
  for (int32_t z = 0; z < n.depth; ++z)
    for (int32_t y = 0; y < n.height; ++y)
      for (int32_t x = 0; x < n.width; ++x) reversed.at(x, y, n.depth - 1 - z) = src.at(x, y, z);
  const ResizeParams p{{1.3, 0.7, 1.9}, {0.1, 0.0, -0.3}};
  const Cuboid voi{0, 0, 0, 8, 7, 6};
  const Cuboid dstC{0, 0, 0, 12, 6, 12};
  for (int32_t code : kCodes) {
    Vol a({12, 6, 12}), b({12, 6, 12});
    a.fill(ozmr_test::sentinelFloat());
    // Both destinations need the same fill, because the final memcmp covers the whole allocation,
    // with samples outside the region and any padding.
    b.fill(ozmr_test::sentinelFloat());
    ASSERT_EQ(resize(Form::Block, src, voi, a, dstC, p, code), StatusOk);
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
    // The direct call uses offset 8 while the helper ran with offset 0, so the match also shows
    // that the result does not depend on where the work buffer starts.
    GuardedBuffer buf(static_cast<size_t>(size), 8);
    // The base pointer addresses logical plane 0, which is stored plane 5. Each negative step then
    // moves towards the start of the block, and logical plane 5 lands on stored plane 0. Passing
    // the block's start instead would make the call read in front of it.
    const float* last = &reversed.at(0, 0, n.depth - 1);
    ASSERT_EQ(ozmr_impl::ozmrResize_32f_C1V(last, n, reversed.rowBytes(), -reversed.planeBytes(), voi,
                                            b.data(), b.rowBytes(), b.planeBytes(), dstC, p.factor[0],
                                            p.factor[1], p.factor[2], p.shift[0], p.shift[1],
                                            p.shift[2], code, buf.data()),
              StatusOk);
    EXPECT_TRUE(buf.guardsIntact());
    EXPECT_EQ(std::memcmp(a.raw(), b.raw(), a.count() * sizeof(float)), 0) << "code " << code;
  }
}

TEST(Resize32f, SlicePointerFormEqualsBlockForm) {
  Vol src({10, 9, 8});
  src.fillRandom(31);
  const ResizeParams p{{1.45, 2.1, 0.8}, {0.3, -0.25, 0.1}};
  for (int32_t code : kCodes) {
    Vol a({16, 20, 8}), b({16, 20, 8});
    a.fill(ozmr_test::sentinelFloat());
    b.fill(ozmr_test::sentinelFloat());
    // The source cuboid starts at x = 1 and z = 1, and the destination cuboid at y = 1, covering
    // rows 1 to 18 of 20. Both forms must therefore apply the origins in the same way, the slice
    // form by choosing plane pointers.
    ASSERT_EQ(resize(Form::Block, src, {1, 0, 1, 8, 9, 6}, a, {0, 1, 0, 16, 18, 8}, p, code), StatusOk);
    ASSERT_EQ(resize(Form::Slices, src, {1, 0, 1, 8, 9, 6}, b, {0, 1, 0, 16, 18, 8}, p, code, 12),
              StatusOk);
    EXPECT_EQ(std::memcmp(a.raw(), b.raw(), a.count() * sizeof(float)), 0) << "code " << code;
  }
}

TEST(Resize32f, ThreadedResultsEqualSerialByteForByte) {
  struct Case {
    VolumeSize src;
    VolumeSize dst;
    ResizeParams p;
  };
  const Case cases[] = {
      {{12, 11, 10}, {21, 19, 18}, {{1.75, 1.75, 1.8}, {0.0, 0.0, 0.0}}},  // splits over threads
      {{17, 17, 8}, {17, 17, 16}, {{1.0, 1.0, 2.0}, {0.0, 0.0, 0.0}}},     // 16 slices
      {{8, 50, 50}, {15, 100, 100}, {{1.9, 2.0, 2.0}, {0.0, 0.0, 0.0}}},   // 15 wide: serial
  };
  for (const Case& c : cases) {
    Vol src(c.src);
    src.fillRandom(41);
    const Cuboid voi{0, 0, 0, c.src.width, c.src.height, c.src.depth};
    const Cuboid dstC{0, 0, 0, c.dst.width, c.dst.height, c.dst.depth};
    for (int32_t code : kCodes) {
      std::vector<float> serial;
      // One thread must come first: that pass fills serial, which all later passes are compared
      // with.
      for (int32_t threads : {1, 3, 8, 13, 20, 64, 0, -2}) {  // 0 and below run serially
        // Lives for one pass of the loop, so each thread count applies to a single resize.
        ScopedThreads t(threads);
        Vol dst(c.dst);
        dst.fill(ozmr_test::sentinelFloat());
        ASSERT_EQ(resize(Form::Block, src, voi, dst, dstC, c.p, code, 4), StatusOk);
        if (threads == 1) {
          serial.assign(dst.raw(), dst.raw() + dst.count());
        } else {
          EXPECT_EQ(std::memcmp(serial.data(), dst.raw(), dst.count() * sizeof(float)), 0)
              << "code " << code << " at " << threads << " threads";
        }
      }
    }
  }
}

TEST(Resize32f, WarningsWriteNothing) {
  Vol src({6, 6, 6});
  src.fillRandom(51);
  struct Case {
    const char* what;
    Cuboid voi, dstC;
    ResizeParams p;
    Status expect;
  };
  // The first origin, x = 6, is one past the last column, 5. A shift of 7 moves the rows to 7 to
  // 12, beyond the destination's 0 to 5, and a shift of -9 puts the planes at -9 to -4.
  const Case cases[] = {
      {"origin outside the volume", {6, 0, 0, 2, 2, 2}, {0, 0, 0, 6, 6, 6}, {{1, 1, 1}, {0, 0, 0}}, StatusNoOverlap},
      {"region misses the cuboid", {0, 0, 0, 6, 6, 6}, {0, 0, 0, 6, 6, 6}, {{1, 1, 1}, {0, 7, 0}}, StatusEmptyDestination},
      {"region below the origin", {0, 0, 0, 6, 6, 6}, {0, 0, 0, 6, 6, 6}, {{1, 1, 1}, {0, 0, -9}}, StatusEmptyDestination},
  };
  for (const Case& c : cases)
    for (int32_t code : kCodes)
      for (Form form : {Form::Block, Form::Slices}) {
        Vol dst({6, 6, 6});
        dst.fill(ozmr_test::sentinelFloat());
        int32_t size = 0;
        // The size query succeeds even for these cases, since it receives neither the volume size
        // nor the factors and shifts and cannot see that nothing will be written.
        ASSERT_EQ(ozmr_impl::ozmrResizeGetBufSize(c.voi, c.dstC, 1, code, &size), StatusOk);
        // The calls are spelled out here instead of going through resize(), because that helper
        // keeps its work buffer to itself and this test has to inspect every byte of it.
        GuardedBuffer buf(static_cast<size_t>(size), 0, 0x5A);
        Status st;
        if (form == Form::Block)
          st = ozmr_impl::ozmrResize_32f_C1V(src.data(), src.size(), src.rowBytes(), src.planeBytes(),
                                             c.voi, dst.data(), dst.rowBytes(), dst.planeBytes(),
                                             c.dstC, c.p.factor[0], c.p.factor[1], c.p.factor[2],
                                             c.p.shift[0], c.p.shift[1], c.p.shift[2], code, buf.data());
        else
          st = ozmr_impl::ozmrResize_32f_C1PV(src.constSlices(), src.size(), src.rowBytes(), c.voi,
                                              dst.slices(), dst.rowBytes(), c.dstC, c.p.factor[0],
                                              c.p.factor[1], c.p.factor[2], c.p.shift[0], c.p.shift[1],
                                              c.p.shift[2], code, buf.data());
        EXPECT_EQ(st, c.expect) << describe(c.what, form, code);
        for (size_t i = 0; i < dst.count(); ++i)
          ASSERT_TRUE(ozmr_test::sameBits(dst.raw()[i], ozmr_test::sentinelFloat()))
              << describe(c.what, form, code) << " wrote element " << i;
        for (size_t i = 0; i < buf.size(); ++i)
          ASSERT_EQ(buf.data()[i], 0x5A) << describe(c.what, form, code) << " wrote buffer byte " << i;
      }
}

TEST(Resize32f, ErrorsComeFromTheCommonChecks) {
  Vol src({4, 4, 4});
  src.fill(1.0f);
  Vol dst({4, 4, 4});
  dst.fill(ozmr_test::sentinelFloat());
  // Not sized by the query: each call below must be turned down before it uses any work space.
  uint8_t buf[64];
  const Cuboid c{0, 0, 0, 4, 4, 4};
  // Each of the four calls has a single bad argument and valid ones otherwise, so the status tells
  // which check answered: null buffer, null slice array, NaN factor, unlisted code.
  EXPECT_EQ(ozmr_impl::ozmrResize_32f_C1V(src.data(), src.size(), src.rowBytes(), src.planeBytes(), c,
                                          dst.data(), dst.rowBytes(), dst.planeBytes(), c, 1, 1, 1, 0,
                                          0, 0, 2, nullptr),
            StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrResize_32f_C1PV(nullptr, src.size(), src.rowBytes(), c, dst.slices(),
                                           dst.rowBytes(), c, 1, 1, 1, 0, 0, 0, 2, buf),
            StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrResize_32f_C1V(src.data(), src.size(), src.rowBytes(), src.planeBytes(), c,
                                          dst.data(), dst.rowBytes(), dst.planeBytes(), c,
                                          std::nan(""), 1, 1, 0, 0, 0, 2, buf),
            StatusBadResizeFactor);
  EXPECT_EQ(ozmr_impl::ozmrResize_32f_C1PV(src.constSlices(), src.size(), src.rowBytes(), c,
                                           dst.slices(), dst.rowBytes(), c, 1, 1, 1, 0, 0, 0, 3, buf),
            StatusBadInterpolation);
  for (size_t i = 0; i < dst.count(); ++i)
    ASSERT_TRUE(ozmr_test::sameBits(dst.raw()[i], ozmr_test::sentinelFloat()));
}

}  // namespace

namespace {

// Factors and shifts at the ends of the double range map to regions that are
// empty or hold positions far outside the source; no conversion may leave
// the 32-bit range and every written value stays a blend of source samples.
TEST(Resize32f, ExtremeFactorsAndShiftsStayInRange) {
  struct Case {
    const char* what;
    ResizeParams p;
    Status expect;
  };
  // In the first case column 0 has its centre at 0.5, so it maps to (0.5 - 0.5) / 1e-300 = 0 and
  // is written, while column 1 would map to 1e300. In the last case x + 0.5 vanishes next to
  // 1e300, so every column maps to source position 1.
  const Case cases[] = {
      {"tiny factor, half-sample shift", {{1e-300, 1, 1}, {0.5, 0, 0}}, StatusOk},
      {"huge factor from the origin", {{1e12, 1, 1}, {0, 0, 0}}, StatusOk},
      {"huge shift", {{1, 1, 1}, {0, 1e300, 0}}, StatusEmptyDestination},
      {"huge negative shift", {{1, 1, 1}, {0, 0, -1e300}}, StatusEmptyDestination},
      {"huge factor with a huge negative shift", {{1e300, 1, 1}, {-1e300, 0, 0}}, StatusOk},
  };
  Vol src({4, 4, 4});
  // All samples lie between 1 and 2, so a value read from elsewhere or a wrong weight sum is
  // likely to fall outside the band checked below.
  src.fillRandom(71, 1.0, 2.0);
  for (const Case& c : cases)
    for (int32_t code : kCodes)
      for (Form form : {Form::Block, Form::Slices}) {
        Vol dst({6, 5, 5});
        dst.fill(ozmr_test::sentinelFloat());
        const Status st = resize(form, src, {0, 0, 0, 4, 4, 4}, dst, {0, 0, 0, 6, 5, 5}, c.p, code);
        EXPECT_EQ(st, c.expect) << describe(c.what, form, code);
        for (size_t i = 0; i < dst.count(); ++i) {
          // Both bounds compare false for NaN, so a NaN that is not the sentinel fails too.
          const float v = dst.raw()[i];
          if (ozmr_test::sameBits(v, ozmr_test::sentinelFloat())) continue;
          // cubic kernels overshoot a little; nothing else leaves [1, 2]
          ASSERT_TRUE(v > 0.5f && v < 2.5f) << describe(c.what, form, code) << " element " << i
                                            << " = " << v;
        }
      }
}

}  // namespace
