// The volume remap through its entry points: checks and their order, the
// one-slice hand-off, clipping and lowering, the sampling rules against a
// plain double-precision reference, and the split over threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/core_controls.h"
#include "support/guarded_buffer.h"
#include "support/remap_reference.h"
#include "volume/remap/remap_volume.h"
#include "volume/volume_rows.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::RefBox;
using ozmr_test::RefVolume;

// The sample type picks the entry point. The branches must be if constexpr, because each entry
// point takes pointers to its own sample type and the other two calls would not compile. Any type
// other than the two integer ones falls through to the float call.
template <typename T>
Status callRemap(const T* const* src, VolumeSize srcSize, int32_t srcStep, Cuboid voi,
                 const float* const* xm, const float* const* ym, const float* const* zm,
                 int32_t mapStep, T* const* dst, int32_t dstStep, VolumeSize dstSize,
                 int32_t code) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return ozmr_impl::ozmrRemap_8u_C1PV(src, srcSize, srcStep, voi, xm, ym, zm, mapStep, dst,
                                        dstStep, dstSize, code);
  else if constexpr (std::is_same_v<T, uint16_t>)
    return ozmr_impl::ozmrRemap_16u_C1PV(src, srcSize, srcStep, voi, xm, ym, zm, mapStep, dst,
                                         dstStep, dstSize, code);
  else
    return ozmr_impl::ozmrRemap_32f_C1PV(src, srcSize, srcStep, voi, xm, ym, zm, mapStep, dst,
                                         dstStep, dstSize, code);
}

// Repeated over a sample this reads as 90 in 8 bits, 23130 in 16 bits and about 1.5e16 as a float.
// The float is far from the -100 to 100 of the random sources, but an integer sample can equal it
// by chance.
constexpr uint8_t kSentinelByte = 0x5A;

// A whole remap problem: source, three maps and a destination, each slice
// in its own guarded buffer, rows padded so that a write past a row shows.
template <typename T>
struct RemapCase {
  VolumeSize srcSize;
  int srcPitch;  // samples
  VolumeSize dstSize;
  int mapPitch;  // floats
  int dstPitch;  // samples
  // A flat copy of the source for the reference, with sample (x, y, z) at (z * height + y) *
  // srcPitch + x. Tests that write into srcSlices directly do not update it, so they must compare
  // against the slices or a computed value.
  RefVolume<T> ref;
  std::vector<GuardedBuffer> srcSlices, xs, ys, zs, dstSlices;
  // These tables hold addresses inside the buffers above and own nothing. The entry points take
  // them as their arrays of slice pointers.
  std::vector<const T*> srcPtr;
  std::vector<const float*> xPtr, yPtr, zPtr;
  std::vector<T*> dstPtr;

  RemapCase(VolumeSize s, VolumeSize d, uint32_t seed) : srcSize(s), dstSize(d) {
    srcPitch = s.width + 3;
    mapPitch = d.width + 2;
    dstPitch = d.width + 5;
    ref = RefVolume<T>{s.width, s.height, s.depth, srcPitch, {}};
    ref.data.resize(static_cast<size_t>(srcPitch) * s.height * s.depth);
    std::mt19937 rng(seed);
    // The row padding is filled too, so a read past the row end gives a plausible but different
    // sample. The integer types cover their full range: the unsigned 1 makes the divisor 256 or
    // 65536 without overflow.
    for (auto& v : ref.data) {
      if constexpr (std::is_same_v<T, float>)
        v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
      else
        v = static_cast<T>(rng() % (std::numeric_limits<T>::max() + 1u));
    }
    for (int z = 0; z < s.depth; ++z) {
      // The start offset runs through 0, 4, 8 and 12 from slice to slice. Multiples of four suit
      // float samples while still giving the slices different alignments.
      srcSlices.emplace_back(sizeof(T) * srcPitch * s.height, (z * 4) % 16);
      std::memcpy(srcSlices.back().data(), &ref.data[static_cast<size_t>(z) * srcPitch * s.height],
                  sizeof(T) * srcPitch * s.height);
    }
    for (int z = 0; z < d.depth; ++z) {
      // A map sample that a test does not set keeps the default fill 0xCD, which as a float is
      // about -4.3e8. That lies outside every box, so such a destination sample stays unwritten.
      xs.emplace_back(sizeof(float) * mapPitch * d.height, 4);
      ys.emplace_back(sizeof(float) * mapPitch * d.height, 8);
      zs.emplace_back(sizeof(float) * mapPitch * d.height, 12);
      dstSlices.emplace_back(sizeof(T) * dstPitch * d.height, (z * 4) % 16, kSentinelByte);
    }
    // The addresses are taken once the vectors have stopped growing, because growth moves their
    // elements.
    refreshPointers();
  }
  void refreshPointers() {
    srcPtr.clear(), xPtr.clear(), yPtr.clear(), zPtr.clear(), dstPtr.clear();
    for (auto& b : srcSlices) srcPtr.push_back(b.as<T>());
    for (auto& b : xs) xPtr.push_back(b.as<float>());
    for (auto& b : ys) yPtr.push_back(b.as<float>());
    for (auto& b : zs) zPtr.push_back(b.as<float>());
    for (auto& b : dstSlices) dstPtr.push_back(b.as<T>());
  }
  // The map accessors step by mapPitch and the destination accessor by dstPitch. None checks its
  // range, and the padding check uses this by passing x values from the width up to the pitch.
  float& xAt(int x, int y, int z) { return xs[z].as<float>()[y * mapPitch + x]; }
  float& yAt(int x, int y, int z) { return ys[z].as<float>()[y * mapPitch + x]; }
  float& zAt(int x, int y, int z) { return zs[z].as<float>()[y * mapPitch + x]; }
  T& dstAt(int x, int y, int z) { return dstSlices[z].as<T>()[y * dstPitch + x]; }
  // Built from bytes so that it equals the buffer fill for each sample type. As a float it is
  // finite, so EXPECT_EQ can compare it, which a NaN would not allow.
  T sentinel() const {
    T v;
    std::memset(&v, kSentinelByte, sizeof v);
    return v;
  }
  void setMap(int x, int y, int z, float px, float py, float pz) {
    xAt(x, y, z) = px, yAt(x, y, z) = py, zAt(x, y, z) = pz;
  }
  // A negative step stands for the padded step of the fixture. Zero is passed on as it is, which
  // the step tests depend on, so this helper cannot send a negative step to the remap.
  Status run(Cuboid voi, int code, int32_t srcStepBytes = -1) {
    return callRemap<T>(srcPtr.data(), srcSize,
                        srcStepBytes < 0 ? static_cast<int32_t>(sizeof(T) * srcPitch) : srcStepBytes,
                        voi, xPtr.data(), yPtr.data(), zPtr.data(),
                        static_cast<int32_t>(sizeof(float) * mapPitch), dstPtr.data(),
                        static_cast<int32_t>(sizeof(T) * dstPitch), dstSize, code);
  }
  Cuboid wholeVoi() const { return {0, 0, 0, srcSize.width, srcSize.height, srcSize.depth}; }
  // nothing outside the destination region changed, and every guard holds
  void expectPaddingUntouched() {
    // The guards catch writes before or after a slice buffer, and the loop catches writes between
    // the end of one row and the start of the next. Bytes are compared, so the same check serves
    // integers and floats.
    for (int z = 0; z < dstSize.depth; ++z) {
      EXPECT_TRUE(dstSlices[z].guardsIntact()) << "slice " << z;
      for (int y = 0; y < dstSize.height; ++y)
        for (int x = dstSize.width; x < dstPitch; ++x)
          ASSERT_EQ(std::memcmp(&dstAt(x, y, z), &kSentinelBytes, sizeof(T)), 0)
              << "padding written at (" << x << ", " << y << ", " << z << ")";
    }
  }
  static constexpr uint8_t kSentinelBytes[8] = {kSentinelByte, kSentinelByte, kSentinelByte,
                                                kSentinelByte, kSentinelByte, kSentinelByte,
                                                kSentinelByte, kSentinelByte};
};

template <typename T>
class RemapVolumeTyped : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(RemapVolumeTyped, SampleTypes);

// ---- checks ---------------------------------------------------------------

TEST(RemapVolumeChecks, ReportTheFirstFailingCheckInOrder) {
  RemapCase<float> c({6, 6, 6}, {4, 4, 4}, 1);
  const float* const* xm = c.xPtr.data();
  const float* const* ym = c.yPtr.data();
  const float* const* zm = c.zPtr.data();
  const float* const* s = c.srcPtr.data();
  float* const* d = c.dstPtr.data();
  const VolumeSize good{6, 6, 6};
  const Cuboid voi{0, 0, 0, 6, 6, 6};
  const VolumeSize dsz{4, 4, 4};
  struct Case {
    const char* what;
    const float* const* s;
    float* const* d;
    const float* const* x;
    const float* const* y;
    const float* const* z;
    VolumeSize srcSize;
    Cuboid voi;
    VolumeSize dstSize;
    int32_t code;
    Status expected;
  };
  // Rows with two faults fix the order: null pointers come before sizes, and sizes before the
  // interpolation code. The no-overlap rows use accepted codes and start at 6, the first index
  // past a side of 6, so they fail for that reason alone.
  const Case cases[] = {
      {"null source first", nullptr, nullptr, nullptr, ym, zm, {0, 0, 0}, voi, dsz, 3, StatusNullPointer},
      {"null destination", s, nullptr, xm, ym, zm, good, voi, dsz, 1, StatusNullPointer},
      {"null x map", s, d, nullptr, ym, zm, good, voi, dsz, 1, StatusNullPointer},
      {"null y map", s, d, xm, nullptr, zm, good, voi, dsz, 1, StatusNullPointer},
      {"null z map beats sizes and code", s, d, xm, ym, nullptr, {0, 6, 6}, voi, dsz, 3, StatusNullPointer},
      {"width 0", s, d, xm, ym, zm, {0, 6, 6}, voi, dsz, 1, StatusBadSize},
      {"height -1", s, d, xm, ym, zm, {6, -1, 6}, voi, dsz, 1, StatusBadSize},
      {"depth 0 beats code", s, d, xm, ym, zm, {6, 6, 0}, voi, dsz, 3, StatusBadSize},
      {"voi x < 0", s, d, xm, ym, zm, good, {-1, 0, 0, 6, 6, 6}, dsz, 1, StatusBadSize},
      {"voi width 0", s, d, xm, ym, zm, good, {0, 0, 0, 0, 6, 6}, dsz, 1, StatusBadSize},
      {"voi y < 0", s, d, xm, ym, zm, good, {0, -2, 0, 6, 6, 6}, dsz, 1, StatusBadSize},
      {"voi height 0", s, d, xm, ym, zm, good, {0, 0, 0, 6, 0, 6}, dsz, 1, StatusBadSize},
      {"voi z < 0", s, d, xm, ym, zm, good, {0, 0, -1, 6, 6, 6}, dsz, 1, StatusBadSize},
      {"voi depth 0", s, d, xm, ym, zm, good, {0, 0, 0, 6, 6, 0}, dsz, 1, StatusBadSize},
      {"dst width 0", s, d, xm, ym, zm, good, voi, {0, 4, 4}, 1, StatusBadSize},
      {"dst height 0", s, d, xm, ym, zm, good, voi, {4, 0, 4}, 1, StatusBadSize},
      {"dst depth 0 beats code", s, d, xm, ym, zm, good, voi, {4, 4, 0}, 16, StatusBadSize},
      {"code 0", s, d, xm, ym, zm, good, voi, dsz, 0, StatusBadInterpolation},
      {"code 3", s, d, xm, ym, zm, good, voi, dsz, 3, StatusBadInterpolation},
      {"code 8", s, d, xm, ym, zm, good, voi, dsz, 8, StatusBadInterpolation},
      {"code 16", s, d, xm, ym, zm, good, voi, dsz, 16, StatusBadInterpolation},
      {"linear with edge flag", s, d, xm, ym, zm, good, voi, dsz, InterpLinear | InterpSmoothEdge,
       StatusBadInterpolation},
      {"edge flag alone", s, d, xm, ym, zm, good, voi, dsz, InterpSmoothEdge, StatusBadInterpolation},
      {"voi x = W", s, d, xm, ym, zm, good, {6, 0, 0, 1, 1, 1}, dsz, 1, StatusNoOverlap},
      {"voi y = H", s, d, xm, ym, zm, good, {0, 6, 0, 1, 1, 1}, dsz, 1, StatusNoOverlap},
      {"voi z = D", s, d, xm, ym, zm, good, {0, 0, 6, 1, 1, 1}, dsz, 1, StatusNoOverlap},
      {"voi z past D", s, d, xm, ym, zm, good, {0, 0, 9, 1, 1, 1}, dsz, 7, StatusNoOverlap},
  };
  // Each map point lies inside the volume, so a call that went on after a failed check would
  // overwrite the sentinels tested at the end.
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) c.setMap(x, y, z, 1.0f, 1.0f, 1.0f);
  for (const Case& k : cases) {
    EXPECT_EQ(ozmr_impl::ozmrRemap_32f_C1PV(k.s, k.srcSize, 4 * c.srcPitch, k.voi, k.x, k.y, k.z,
                                            4 * c.mapPitch, k.d, 4 * c.dstPitch, k.dstSize, k.code),
              k.expected)
        << k.what;
  }
  // nothing written by any failing call
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(c.dstAt(x, y, z), c.sentinel());
}

TEST(RemapVolumeChecks, AcceptedCodesOnADeepVolume) {
  RemapCase<uint8_t> c({6, 6, 6}, {2, 2, 2}, 2);
  // The maps are left unset, so this tests whether the codes are accepted and not what they
  // compute. Code 3 is the gap in the range and is refused in the table above.
  for (int code : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(c.run(c.wholeVoi(), code), StatusOk) << code;
}

TEST(RemapVolumeChecks, DeepVolumesTestNoStep) {
  // A zero step is accepted here, while the one-slice path answers it with StatusBadStep. Nearest
  // at (2, 0, 1) must return column 2 of row 0 in slice 1, which is flat index 1 * 8 * 5 + 2 = 42.
  RemapCase<uint16_t> c({5, 5, 5}, {3, 3, 2}, 3);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) c.setMap(x, y, z, 2.0f, 0.0f, 1.0f);
  // with a zero source step every row reads row 0 of its slice
  ASSERT_EQ(c.run(c.wholeVoi(), InterpNearest, 0), StatusOk);
  EXPECT_EQ(c.dstAt(1, 1, 1), c.ref.data[static_cast<size_t>(1) * c.srcPitch * 5 + 2]);
}

TYPED_TEST(RemapVolumeTyped, NoOverlapLeavesTheDestinationAlone) {
  using T = TypeParam;
  RemapCase<T> c({8, 7, 6}, {3, 3, 3}, 4);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) c.setMap(x, y, z, 1.0f, 1.0f, 1.0f);
  // The region starts at x = 8 in a volume 8 wide, so clipping leaves nothing although the map
  // points are valid positions. The next call does the same on z with another code.
  EXPECT_EQ(c.run({8, 0, 0, 4, 4, 4}, InterpNearest), StatusNoOverlap);
  EXPECT_EQ(c.run({0, 0, 6, 4, 4, 4}, InterpLinear), StatusNoOverlap);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(c.dstAt(x, y, z), c.sentinel());
  c.expectPaddingUntouched();
}

// ---- clipping, box test, one-slice hand-off ------------------------------

TEST(RemapVolumeBox, RegionReachingPastTheVolumeIsClipped) {
  // The region covers x = 8 to 12, and a volume 10 wide cuts it to 8 to 9 with both ends included.
  // The four points lie on each end and just past it.
  RemapCase<float> c({10, 4, 4}, {4, 1, 1}, 5);
  const float xs[4] = {9.0f, 9.001f, 7.999f, 8.0f};
  for (int x = 0; x < 4; ++x) c.setMap(x, 0, 0, xs[x], 1.0f, 1.0f);
  ASSERT_EQ(c.run({8, 0, 0, 5, 4, 4}, InterpNearest), StatusOk);
  EXPECT_EQ(c.dstAt(0, 0, 0), static_cast<float>(c.ref.at(9, 1, 1)));
  EXPECT_EQ(c.dstAt(1, 0, 0), c.sentinel()) << "9.001 lies past the clipped last x 9";
  EXPECT_EQ(c.dstAt(2, 0, 0), c.sentinel()) << "7.999 lies before the first x 8";
  EXPECT_EQ(c.dstAt(3, 0, 0), static_cast<float>(c.ref.at(8, 1, 1)));
}

TEST(RemapVolumeBox, BoundsAboveTwoToTheTwentyFourAreComparedExactly) {
  // last x = 16777219 would become 16777220 in single precision; the point
  // 16777220 must stay outside, so nothing of the (small) source is read
  RemapCase<uint8_t> c({4, 4, 4}, {1, 1, 1}, 8);
  // The coordinate is itself exact in single precision, where whole numbers of this size are two
  // apart. A bound rounded to float would therefore equal it and let the point in.
  c.setMap(0, 0, 0, 16777220.0f, 1.0f, 1.0f);
  const VolumeSize huge{16777220, 4, 4};
  for (int code : {1, 2, 6}) {
    EXPECT_EQ(ozmr_impl::ozmrRemap_8u_C1PV(c.srcPtr.data(), huge, c.srcPitch, {0, 0, 0, 16777220, 4, 4},
                                           c.xPtr.data(), c.yPtr.data(), c.zPtr.data(), 4 * c.mapPitch,
                                           c.dstPtr.data(), c.dstPitch, c.dstSize, code),
              StatusOk);
    EXPECT_EQ(c.dstAt(0, 0, 0), c.sentinel()) << code;
  }
}

TYPED_TEST(RemapVolumeTyped, NotANumberLeavesTheSampleOnEveryCode) {
  using T = TypeParam;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int code : {1, 2, 4, 5, 6, 7}) {
    // A new case for each code, so that a sample written by one code is not charged to the next.
    // Each of the three points has NaN on a different axis, which shows that no axis goes
    // untested.
    RemapCase<T> c({6, 6, 6}, {3, 1, 1}, 6);
    c.setMap(0, 0, 0, nan, 2.0f, 2.0f);
    c.setMap(1, 0, 0, 2.0f, nan, 2.0f);
    c.setMap(2, 0, 0, 2.0f, 2.0f, nan);
    ASSERT_EQ(c.run(c.wholeVoi(), code), StatusOk);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c.dstAt(x, 0, 0), c.sentinel()) << "code " << code << " x " << x;
  }
}

TYPED_TEST(RemapVolumeTyped, OneSliceGoesToThePlaneRemap) {
  using T = TypeParam;
  // The destination has eight slices, but a source one slice deep is treated as a plane and fills
  // slice 0. The map value 2.5 separates the two paths: the plane takes column 3, while the deep
  // path rounds it to column 2.
  RemapCase<T> c({6, 6, 1}, {3, 2, 8}, 7);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) c.setMap(x, y, z, 2.5f, 1.0f, 0.0f);
  // a region origin past the depth is no concern of the plane path
  ASSERT_EQ(c.run({0, 0, 3, 6, 6, 1}, InterpNearest), StatusOk);
  // the plane path rounds halves up: column 3
  EXPECT_EQ(c.dstAt(0, 0, 0), static_cast<T>(c.ref.at(3, 1, 0)));
  for (int z = 1; z < 8; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(c.dstAt(x, y, z), c.sentinel()) << "slice " << z;
  // The plane path takes a narrower set of codes than the deep one and tests the source step. It
  // also reports a missed region with its own status, so a caller can meet different codes for the
  // same mistake depending on the depth.
  EXPECT_EQ(c.run(c.wholeVoi(), InterpCubicBSpline), StatusBadInterpolation);
  EXPECT_EQ(c.run(c.wholeVoi(), InterpCubicBC), StatusBadInterpolation);
  EXPECT_EQ(c.run(c.wholeVoi(), InterpNearest, 0), StatusBadStep);
  EXPECT_EQ(c.run({6, 0, 0, 1, 1, 1}, InterpNearest), StatusPlaneNoOverlap);
  c.expectPaddingUntouched();
}

TYPED_TEST(RemapVolumeTyped, OneSliceServesEveryCodeItAccepts) {
  // a plane ramp 3x + 5y + 10: linear, Lagrange and Catmull-Rom all give it
  // back at any position (up to the integer store)
  using T = TypeParam;
  for (int code : {1, 2, 4, 6}) {
    RemapCase<T> c({10, 10, 1}, {6, 5, 1}, 30);
    // The ramp peaks at 3 * 9 + 5 * 9 + 10 = 82, so it fits in 8 bits without saturating.
    // Positions from 1 to 7 keep the four cubic taps between columns 0 and 9, away from clamped
    // windows that would bend the ramp.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) c.srcSlices[0].template as<T>()[y * c.srcPitch + x] = static_cast<T>(3 * x + 5 * y + 10);
    std::mt19937 rng(code);
    std::uniform_real_distribution<float> u(1.0f, 7.0f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const float px = u(rng), py = u(rng);
        // Nearest does not interpolate, so its positions are rounded to whole indices, where it
        // too must return the ramp value.
        c.setMap(x, y, 0, code == 1 ? std::round(px) : px, code == 1 ? std::round(py) : py, 0.0f);
      }
    ASSERT_EQ(c.run(c.wholeVoi(), code), StatusOk) << code;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const double want = 3.0 * c.xAt(x, y, 0) + 5.0 * c.yAt(x, y, 0) + 10.0;
        EXPECT_NEAR(static_cast<double>(c.dstAt(x, y, 0)), want, (std::is_same_v<T, float> ? 1e-3 : 1.0))
            << "code " << code << " at (" << x << ", " << y << ")";
      }
    c.expectPaddingUntouched();
  }
}

TEST(RemapVolumeOneSlice, EachCodeReachesItsOwnMethod) {
  // a cubic in x: Lagrange gives it back exactly, linear gives the chord,
  // Catmull-Rom neither
  RemapCase<float> c({10, 6, 1}, {3, 1, 1}, 31);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) c.srcSlices[0].as<float>()[y * c.srcPitch + x] = static_cast<float>(x * x * x) / 100.0f;
  // at a quarter (at a half the two cubic kernels have the same weights)
  for (int i = 0; i < 3; ++i) c.setMap(i, 0, 0, 4.25f, 2.0f, 0.0f);
  // The cubic gives 0.76766 and the chord 0.7925. Catmull-Rom on the samples 0.27, 0.64, 1.25 and
  // 2.16 gives 0.76859, about 0.0009 from the exact value, so the 1e-4 margin below separates the
  // three methods.
  const double exact = 4.25 * 4.25 * 4.25 / 100.0;
  const double chord = 0.64 + 0.25 * (1.25 - 0.64);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpLinear), StatusOk);
  EXPECT_NEAR(c.dstAt(0, 0, 0), chord, 1e-5);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpCubicLagrange), StatusOk);
  EXPECT_NEAR(c.dstAt(0, 0, 0), exact, 1e-5);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpCubicCatmullRom), StatusOk);
  EXPECT_GT(std::fabs(c.dstAt(0, 0, 0) - exact), 1e-4);
  EXPECT_GT(std::fabs(c.dstAt(0, 0, 0) - chord), 1e-4);
}

// ---- sampling against the reference --------------------------------------

template <typename T>
void expectMatchesReference(RemapCase<T>& c, const RefBox& box, int code, int lowered) {
  // lowered is the code in force after a thin volume has reduced it, and the cubic ones start at
  // 4. The reference reads the same weight table as the remap, so an error in the table itself
  // would not show here; the table test at the end covers that.
  const float* table = lowered >= 4 ? ozmr::ownCubicKernelTable[lowered] : nullptr;
  for (int z = 0; z < c.dstSize.depth; ++z)
    for (int y = 0; y < c.dstSize.height; ++y)
      for (int x = 0; x < c.dstSize.width; ++x) {
        const ozmr_test::RemapRef r = ozmr_test::refRemapVolume(
            c.ref, box, lowered, table, c.xAt(x, y, z), c.yAt(x, y, z), c.zAt(x, y, z));
        const T got = c.dstAt(x, y, z);
        if (!r.written) {
          ASSERT_EQ(std::memcmp(&got, RemapCase<T>::kSentinelBytes, sizeof(T)), 0)
              << "code " << code << " wrote (" << x << ", " << y << ", " << z << ")";
          continue;
        }
        if constexpr (std::is_same_v<T, float>) {
          // The margin grows with the value because the remap sums in single precision and the
          // reference in double.
          ASSERT_NEAR(got, r.value, 2e-4 * (1.0 + std::fabs(r.value)))
              << "code " << code << " at (" << x << ", " << y << ", " << z << ") map ("
              << c.xAt(x, y, z) << ", " << c.yAt(x, y, z) << ", " << c.zAt(x, y, z) << ")";
        } else {
          const int64_t hi = std::numeric_limits<T>::max();
          // The reference sets this when its value lies so near a rounding tie that single and
          // double precision may fall on different sides. A difference of one is then accepted;
          // otherwise the integers must be equal.
          bool ambiguous = false;
          int64_t want;
          if (lowered == 1) {
            want = static_cast<int64_t>(r.value);
          } else if (lowered == 2) {
            // Linear weights lie between 0 and 1 and add up to 1, so the result stays within the
            // range of the samples and needs no clamp. The cubic branch below can overshoot and
            // has one.
            want = ozmr_test::refStoreNearest(r.value, &ambiguous);
          } else {
            // Windows clamped at an edge of the volume are stored with another rounding than
            // interior ones, so the reference says which kind it met.
            want = r.clamped ? ozmr_test::refStoreBorder(r.value, &ambiguous)
                             : ozmr_test::refStoreNearest(r.value, &ambiguous);
            want = std::clamp<int64_t>(want, 0, hi);
          }
          const int64_t g = got;
          if (ambiguous)
            ASSERT_LE(std::llabs(g - want), 1) << "code " << code << " at (" << x << ", " << y << ", " << z << ")";
          else
            ASSERT_EQ(g, want) << "code " << code << " at (" << x << ", " << y << ", " << z
                               << ") value " << r.value << (r.clamped ? " border" : " interior");
        }
      }
}

template <typename T>
void fillRandomMaps(RemapCase<T>& c, uint32_t seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int z = 0; z < c.dstSize.depth; ++z)
    for (int y = 0; y < c.dstSize.height; ++y)
      for (int x = 0; x < c.dstSize.width; ++x) {
        float p[3];
        for (float& v : p) {
          // One coordinate in 16 becomes a whole index and one in 16 NaN. With three coordinates
          // about 18 percent of the points hold a NaN and must leave their sample alone. The cast
          // truncates towards zero, so -0.5 turns into index 0.
          const uint32_t kind = rng() % 16;
          // whole indices and the box edges matter most; a few NaNs
          if (kind == 0) v = static_cast<float>(static_cast<int>(u(rng)));
          else if (kind == 1) v = nan;
          else v = u(rng);
        }
        c.setMap(x, y, z, p[0], p[1], p[2]);
      }
}

TYPED_TEST(RemapVolumeTyped, EveryCodeMatchesThePlainReference) {
  using T = TypeParam;
  struct Case {
    VolumeSize size;
    Cuboid voi;
    int code;
    int lowered;
  };
  // The last number is the code expected to take effect. A side of 3 in the whole volume turns a
  // cubic into linear, and a side of 1 turns any code into nearest, while a region of one sample
  // in a 20x20x20 volume keeps the cubic.
  const Case cases[] = {
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 1, 1},
      {{7, 6, 5}, {1, 2, 1, 9, 3, 3}, 1, 1},
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 2, 2},
      {{7, 6, 5}, {2, 1, 3, 1, 4, 1}, 2, 2},  // one sample wide on x and z
      {{7, 6, 5}, {1, 1, 1, 5, 4, 3}, 2, 2},
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 4, 4},
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 5, 5},
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 6, 6},
      {{7, 6, 5}, {0, 0, 0, 7, 6, 5}, 7, 7},
      {{9, 8, 6}, {2, 1, 1, 5, 6, 4}, 4, 4},
      {{9, 8, 6}, {3, 2, 1, 1, 1, 1}, 6, 6},   // a one-sample box still takes four taps
      {{9, 8, 6}, {0, 0, 0, 2, 8, 6}, 7, 7},
      {{3, 20, 20}, {0, 0, 0, 3, 20, 20}, 6, 2},  // lowered by the whole volume
      {{20, 20, 3}, {0, 0, 0, 20, 20, 3}, 5, 2},
      {{1, 20, 20}, {0, 0, 0, 1, 20, 20}, 4, 1},
      {{20, 1, 20}, {0, 0, 0, 20, 1, 20}, 2, 1},
      {{20, 20, 20}, {5, 5, 5, 1, 1, 1}, 4, 4},  // a tiny region lowers nothing
  };
  uint32_t seed = 100;
  for (const Case& k : cases) {
    RemapCase<T> c(k.size, {9, 7, 4}, seed++);
    const Cuboid v = k.voi;
    // The box has inclusive ends and is clipped to the volume. For x = 1 and width 9 in a volume 7
    // wide the last index is min(10, 7) - 1 = 6.
    const RefBox box{v.x, v.y, v.z, std::min(v.x + v.width, k.size.width) - 1,
                     std::min(v.y + v.height, k.size.height) - 1,
                     std::min(v.z + v.depth, k.size.depth) - 1};
    fillRandomMaps(c, seed++, -1.0f, static_cast<float>(std::max({k.size.width, k.size.height, k.size.depth})));
    // the corners of the box itself
    c.setMap(0, 0, 0, static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.z0));
    // The far corner belongs to the box and must be written, while the next point, 0.001 beyond it
    // on x, must be skipped. They replace random points, so they have to be set after the random
    // fill.
    c.setMap(1, 0, 0, static_cast<float>(box.x1), static_cast<float>(box.y1), static_cast<float>(box.z1));
    c.setMap(2, 0, 0, static_cast<float>(box.x1) + 0.001f, static_cast<float>(box.y0),
             static_cast<float>(box.z0));
    ASSERT_EQ(c.run(k.voi, k.code), StatusOk);
    SCOPED_TRACE(::testing::Message() << "volume " << k.size.width << "x" << k.size.height << "x"
                                      << k.size.depth << " code " << k.code);
    expectMatchesReference(c, box, k.code, k.lowered);
    c.expectPaddingUntouched();
  }
}

// The one-sample rule of a code, as the row kernels' model.
template <typename T, int Code>
T oneSample(const RemapCase<T>& c, const ozmr::volume::Box& box, float x, float y, float z) {
  // The pitch is passed in samples here, whereas the exported functions take a step in bytes.
  return ozmr::volume::sampleInside<T, Code, ozmr::volume::SingleSampleFraction::Zero>(
      c.srcPtr.data(), c.srcPitch, box, x, y, z);
}

template <typename T>
T oneSampleOfCode(int code, const RemapCase<T>& c, const ozmr::volume::Box& b, float x, float y,
                  float z) {
  // The code is a template argument of the sampler, so a run-time value has to be mapped case by
  // case. Any value not listed ends up as code 7, so pass just the accepted codes.
  switch (code) {
    case 1: return oneSample<T, 1>(c, b, x, y, z);
    case 2: return oneSample<T, 2>(c, b, x, y, z);
    case 4: return oneSample<T, 4>(c, b, x, y, z);
    case 5: return oneSample<T, 5>(c, b, x, y, z);
    case 6: return oneSample<T, 6>(c, b, x, y, z);
    default: return oneSample<T, 7>(c, b, x, y, z);
  }
}

// The four-wide border sum against the plain one, byte for byte: every
// truncated index on each axis (so every tap rule: index 0, last - 1, last
// and inside) of boxes ending at x = 0 to 7, random weights and samples.
TYPED_TEST(RemapVolumeTyped, FourWideBorderSumMatchesThePlainSumByteForByte) {
  using T = TypeParam;
  const RemapCase<T> c({8, 7, 6}, {1, 1, 1}, 91);
  std::mt19937 rng(92);
  std::uniform_real_distribution<float> weight(-0.5f, 1.25f);
  // The largest last index on each axis is one less than the matching side of the 8x7x6 source, so
  // each tap stays within a slice whichever combination is drawn.
  for (int32_t lastX : {0, 1, 2, 3, 5, 7})
    for (int32_t lastY : {0, 2, 6})
      for (int32_t lastZ : {1, 3, 5})
        for (int32_t i = 0; i <= lastX; ++i)
          for (int32_t j = 0; j <= lastY; ++j)
            for (int32_t k = 0; k <= lastZ; ++k) {
              // cubicTaps is called for its tap indices, and its weights are then replaced by
              // random ones. The order matters: filling the weights first would let the call
              // overwrite them.
              ozmr::volume::CubicAxis axes[3];
              ozmr::volume::cubicTaps(i, lastX, axes[0]);
              ozmr::volume::cubicTaps(j, lastY, axes[1]);
              ozmr::volume::cubicTaps(k, lastZ, axes[2]);
              for (auto& a : axes)
                for (float& w : a.w) w = weight(rng);
              const float want = ozmr::volume::cubicBorderSum(c.srcPtr.data(), c.srcPitch, axes[0],
                                                              axes[1], axes[2]);
              const float got = ozmr::volume::cubicBorderSum4(c.srcPtr.data(), c.srcPitch,
                                                              axes[0], axes[1], axes[2], lastX);
              // Float addition is not associative, so equal bytes require the four-wide sum to add
              // its terms in an order equivalent to the plain one. Rearranging either sum can fail
              // this test even when both results are accurate.
              ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
                  << "lasts " << lastX << "," << lastY << "," << lastZ << " at " << i << "," << j
                  << "," << k << ": " << got << " against " << want;
            }
}

// The rows take four samples at a time where all four are inside; every
// sample must still carry the bytes of the one-sample rule, at every row
// width (groups and tails), with points on the box ends and one float past
// them, on whole indices, at -0, not a number, and in boxes one sample wide.
// Runs the remap of a 2-slice, 4-row case and compares every sample bytewise
// with the one-sample rule (or the sentinel, outside the box).
template <typename T>
void expectEveryGroupMatchesTheOneSampleRule(RemapCase<T>& c, const Cuboid& v,
                                             const ozmr::volume::Box& box, int width, int code) {
  // The case must be made with four rows and two slices, and box must describe the same region as
  // v, already clipped. The remap works from v and the expected samples from box.
  ASSERT_EQ(c.run(v, code), StatusOk);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x) {
        const float px = c.xAt(x, y, z), py = c.yAt(x, y, z), pz = c.zAt(x, y, z);
        // The sampler is asked for points inside the box alone; elsewhere the expected sample is
        // the fill, so an unwanted write also shows up as a difference.
        const T want = ozmr::volume::insideBox(px, py, pz, box)
                           ? oneSampleOfCode<T>(code, c, box, px, py, pz)
                           : c.sentinel();
        const T got = c.dstAt(x, y, z);
        // A byte comparison tells -0 from +0, which == would not. The plus signs in the message
        // make 8-bit samples print as numbers and not as characters.
        ASSERT_EQ(std::memcmp(&got, &want, sizeof(T)), 0)
            << "voi " << v.x << "," << v.y << "," << v.z << " " << v.width << "x" << v.height
            << "x" << v.depth << ", width " << width << ", code " << code << " at " << x << ","
            << y << "," << z << " (" << px << ", " << py << ", " << pz << "): " << +got << " vs "
            << +want;
      }
  c.expectPaddingUntouched();
}

TYPED_TEST(RemapVolumeTyped, FourSampleGroupsMatchTheOneSampleRuleByteForByte) {
  using T = TypeParam;
  const VolumeSize size{12, 9, 8};
  // the last two end at index 1 and 2 on x, below the four samples that
  // a clamped cubic window reads as one
  const Cuboid vois[] = {{0, 0, 0, 12, 9, 8}, {2, 1, 1, 8, 6, 6}, {3, 0, 0, 1, 9, 8},
                         {0, 4, 0, 12, 1, 8}, {1, 1, 2, 9, 7, 1}, {0, 0, 0, 2, 9, 8},
                         {1, 0, 1, 2, 3, 6}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t seed = 300;
  for (const Cuboid& v : vois)
    for (int width = 1; width <= 13; ++width)
      for (int code : {1, 2, 4, 5, 6, 7}) {
        RemapCase<T> c(size, {width, 4, 2}, seed++);
        // No clipping is needed for this box because each region in the table lies within the
        // 12x9x8 volume. A region reaching past it would need the minimum taken, as in the
        // reference test.
        const ozmr::volume::Box box{v.x, v.x + v.width - 1, v.y, v.y + v.height - 1,
                                    v.z, v.z + v.depth - 1};
        std::mt19937 rng(seed);
        const int32_t first[3] = {box.x0, box.y0, box.z0}, last[3] = {box.x1, box.y1, box.z1};
        for (int z = 0; z < 2; ++z)
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x) {
              float p[3];
              for (int a = 0; a < 3; ++a) {
                const float lo = static_cast<float>(first[a]), hi = static_cast<float>(last[a]);
                // even rows stay inside, so that whole groups take the four-wide form
                const uint32_t kind = rng() % (y % 2 == 0 ? 4 : 10);
                // Kinds 0 to 3 lie in the box, and 4 to 6 are one float past either end or NaN.
                // The rest range up to 2 beyond the ends and may fall on either side, which gives
                // odd rows groups that are partly inside.
                switch (kind) {
                  case 0: p[a] = std::uniform_real_distribution<float>(lo, hi)(rng); break;
                  case 1: p[a] = static_cast<float>(first[a] + rng() % (last[a] - first[a] + 1)); break;
                  case 2: p[a] = hi; break;
                  // -0 equals 0 in comparisons, so it counts as inside a box that starts at 0,
                  // although its sign bit is set. The index and the fraction must come out as for
                  // +0.
                  case 3: p[a] = lo == 0.0f ? -0.0f : lo; break;
                  case 4: p[a] = std::nextafter(hi, HUGE_VALF); break;
                  case 5: p[a] = std::nextafter(lo, -HUGE_VALF); break;
                  case 6: p[a] = nan; break;
                  default: p[a] = std::uniform_real_distribution<float>(lo - 2.0f, hi + 2.0f)(rng);
                }
              }
              c.setMap(x, y, z, p[0], p[1], p[2]);
            }
        // An ASSERT inside the helper leaves just the helper. This wrapper also ends the test, so
        // the first mismatch is not followed by one from each later combination.
        ASSERT_NO_FATAL_FAILURE(expectEveryGroupMatchesTheOneSampleRule(c, v, box, width, code));
      }
}

// Groups whose four z coordinates are one float (a z map constant along the
// row, as for a transform within the slices) look their slices up once: the
// same byte comparison, with one z per row on the box ends, on whole
// indices, at -0 and between.
TYPED_TEST(RemapVolumeTyped, GroupsOfOneZMatchTheOneSampleRuleByteForByte) {
  using T = TypeParam;
  const VolumeSize size{12, 9, 8};
  const Cuboid vois[] = {{0, 0, 0, 12, 9, 8}, {2, 1, 1, 8, 6, 6}, {0, 4, 0, 12, 1, 8},
                         {1, 1, 2, 9, 7, 1}};
  uint32_t seed = 900;
  for (const Cuboid& v : vois)
    for (int width : {4, 5, 8, 11})
      for (int code : {1, 2}) {
        RemapCase<T> c(size, {width, 4, 2}, seed++);
        const ozmr::volume::Box box{v.x, v.x + v.width - 1, v.y, v.y + v.height - 1,
                                    v.z, v.z + v.depth - 1};
        std::mt19937 rng(seed);
        const float zlo = static_cast<float>(box.z0), zhi = static_cast<float>(box.z1);
        for (int z = 0; z < 2; ++z)
          for (int y = 0; y < 4; ++y) {
            // z is drawn once, outside the loop over x, so that the four coordinates of a group
            // are the same float bit for bit. Drawing it for each sample would stop the test from
            // reaching the shared slice lookup.
            float pz = 0;
            switch (rng() % 4) {
              case 0: pz = std::uniform_real_distribution<float>(zlo, zhi)(rng); break;
              case 1: pz = static_cast<float>(box.z0 + rng() % (box.z1 - box.z0 + 1)); break;
              case 2: pz = zhi; break;
              default: pz = zlo == 0.0f ? -0.0f : zlo;
            }
            for (int x = 0; x < width; ++x) {
              // the last row's points wander out of the box on x
              const float lo = static_cast<float>(box.x0), hi = static_cast<float>(box.x1);
              // The first three rows keep x in the box, so their groups are whole. Row 3 lets it
              // stray by up to 2, so a group with one z can still have samples to leave alone.
              const float px = y == 3 ? std::uniform_real_distribution<float>(lo - 2, hi + 2)(rng)
                                      : std::uniform_real_distribution<float>(lo, hi)(rng);
              // Every third sample lies on the last row of the box, where linear has to take the
              // pair below it when the box is more than one row high.
              const float py = x % 3 == 0 ? static_cast<float>(box.y1)
                                          : std::uniform_real_distribution<float>(
                                                static_cast<float>(box.y0),
                                                static_cast<float>(box.y1))(rng);
              c.setMap(x, y, z, px, py, pz);
            }
          }
        ASSERT_NO_FATAL_FAILURE(expectEveryGroupMatchesTheOneSampleRule(c, v, box, width, code));
      }
}

TYPED_TEST(RemapVolumeTyped, SourceStepIsReadInBytes) {
  using T = TypeParam;
  // a step of exactly the row (W samples) and the padded step of the fixture
  RemapCase<T> c({6, 6, 4}, {6, 6, 2}, 11);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) c.setMap(x, y, z, static_cast<float>(x), static_cast<float>(y), 2.0f);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpNearest), StatusOk);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(c.dstAt(x, y, 1), static_cast<T>(c.ref.at(x, y, 2)));
  // The same buffer is read again with a step of 6 samples, not the padded 9. Its rows then start
  // inside the padded rows of the first run, and the smaller extent stays within the buffer.
  ASSERT_EQ(c.run(c.wholeVoi(), InterpNearest, static_cast<int32_t>(sizeof(T) * 6)), StatusOk);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // The slice still begins at 2 * 9 * 6 = 108 because its own buffer is unchanged; just the
      // rows within it move closer. Point (1, 2) is therefore flat index 108 + 2 * 6 + 1 = 121.
      const size_t flat = static_cast<size_t>(2) * c.srcPitch * 6 + y * 6 + x;
      ASSERT_EQ(c.dstAt(x, y, 1), c.ref.data[flat]) << x << ", " << y;
    }
}

// ---- exact rules -----------------------------------------------------------

TEST(RemapVolumeRules, NearestRoundsHalvesToEven) {
  // Two halves are needed to tell the rules apart: rounding up would give columns 3 and 4,
  // rounding down 2 and 3, and ties to even 2 and 4.
  RemapCase<float> c({8, 4, 4}, {2, 1, 1}, 12);
  c.setMap(0, 0, 0, 2.5f, 1.0f, 1.0f);
  c.setMap(1, 0, 0, 3.5f, 1.0f, 1.0f);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpNearest), StatusOk);
  EXPECT_EQ(c.dstAt(0, 0, 0), static_cast<float>(c.ref.at(2, 1, 1)));
  EXPECT_EQ(c.dstAt(1, 0, 0), static_cast<float>(c.ref.at(4, 1, 1)));
}

TEST(RemapVolumeRules, TrilinearEightBitRoundsTiesToEven) {
  RemapCase<uint8_t> c({4, 4, 4}, {3, 1, 1}, 13);
  auto at = [&](int x, int y, int z) -> uint8_t& {
    return c.srcSlices[z].as<uint8_t>()[y * c.srcPitch + x];
  };
  // The two midpoints have ties on either side of an even value. 127.5 goes up to 128 and 126.5
  // goes down to 126, where adding a half and truncating would give 127.
  at(1, 1, 1) = 127, at(2, 1, 1) = 128;  // 127.5 at the midpoint
  at(1, 2, 1) = 126, at(2, 2, 1) = 127;  // 126.5
  c.setMap(0, 0, 0, 1.5f, 1.0f, 1.0f);
  c.setMap(1, 0, 0, 1.5f, 2.0f, 1.0f);
  c.setMap(2, 0, 0, 3.0f, 1.0f, 1.0f);  // the last index takes the pair below, weight 1
  ASSERT_EQ(c.run(c.wholeVoi(), InterpLinear), StatusOk);
  EXPECT_EQ(c.dstAt(0, 0, 0), 128);
  EXPECT_EQ(c.dstAt(1, 0, 0), 126);
  EXPECT_EQ(c.dstAt(2, 0, 0), at(3, 1, 1));
}

TEST(RemapVolumeRules, TrilinearOnAOneSampleBoxReadsOnlyThatSample) {
  RemapCase<float> c({6, 6, 6}, {1, 1, 1}, 14);
  // NaN times a weight of zero is still NaN, so a neighbour that is read with no weight would
  // spoil the result as well. Ordinary values could not show such a read.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // poison everything but the one sample of the box
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        if (!(x == 3 && y == 2 && z == 4)) c.srcSlices[z].as<float>()[y * c.srcPitch + x] = nan;
  c.srcSlices[4].as<float>()[2 * c.srcPitch + 3] = 7.25f;
  c.setMap(0, 0, 0, 3.0f, 2.0f, 4.0f);
  ASSERT_EQ(c.run({3, 2, 4, 1, 1, 1}, InterpLinear), StatusOk);
  EXPECT_EQ(c.dstAt(0, 0, 0), 7.25f);
}

// Cubic 8u stores: the clamped window rounds by +0.5000001 and truncation,
// the interior one to nearest with ties to even.  With Lagrange at t = 0.5
// the weights are (-0.0625, 0.5625, 0.5625, -0.0625) and all sums are exact.
TEST(RemapVolumeRules, CubicEightBitBorderAndInteriorStores) {
  struct Case {
    float x;
    uint8_t p[4];  // columns 0..3 for the border case, 4..7 for the interior
    uint8_t expected;
  };
  // At x = 0.5 the taps -1 to 2 clamp to columns 0, 0, 1 and 2, so the first sample carries
  // -0.0625 + 0.5625 = 0.5 and the fourth goes unused. At x = 5.5 the taps are columns 4 to 7, one
  // for each sample.
  const Case cases[] = {
      {0.5f, {254, 255, 255, 0}, 255},  // 0.5*254 + 0.5625*255 - 0.0625*255 = 254.5 -> 255
      {0.5f, {0, 0, 48, 0}, 0},         // -3 clamps to 0
      {0.5f, {255, 255, 0, 0}, 255},    // 270.9375 clamps to 255
      {5.5f, {254, 254, 255, 255}, 254},  // interior 254.5 -> 254 (ties to even)
      {5.5f, {0, 255, 255, 0}, 255},      // interior 286.875 saturates
  };
  for (const Case& k : cases) {
    RemapCase<uint8_t> c({10, 6, 6}, {1, 1, 1}, 15);
    // The four samples go where the window of the case falls. They are repeated on each row and
    // slice, and y = z = 2 is a whole position, so the outcome depends on the x weights alone.
    const int base = k.x < 1.0f ? 0 : 4;
    for (int z = 0; z < 6; ++z)
      for (int y = 0; y < 6; ++y)
        for (int i = 0; i < 4; ++i) c.srcSlices[z].as<uint8_t>()[y * c.srcPitch + base + i] = k.p[i];
    c.setMap(0, 0, 0, k.x, 2.0f, 2.0f);
    ASSERT_EQ(c.run(c.wholeVoi(), InterpCubicLagrange), StatusOk);
    EXPECT_EQ(c.dstAt(0, 0, 0), k.expected) << "x " << k.x << " taps " << int(k.p[0]) << " "
                                            << int(k.p[1]) << " " << int(k.p[2]) << " " << int(k.p[3]);
  }
}

// A clamped window whose sum lies in [0.4999999, 0.5) stores 1 in 8u and 16u:
// the sum is widened to double and 0.5000001 added before the truncation.
// Catmull-Rom at x = 4.54518318 weighs column 4 by 0.49999994; y on index 0
// clamps the window, and the y and z weights there are (0, 1, 0, 0).  The
// same sum on the interior path rounds to nearest: 0.
TEST(RemapVolumeRules, CubicBorderSumJustBelowAHalfStoresOne) {
  // (the warp's test of the same store checks the weight itself)
  auto check = [](auto tag) {
    using T = decltype(tag);
    // The argument of the lambda serves just to carry the sample type. The single 1 placed at
    // column 4 makes the sum equal to the weight of that column.
    const float x = ozmr_test::kCatmullRomJustBelowHalfX;
    // y = 0 clamps the window and y = 3 does not, with the same sum in both. The border store
    // computes 0.49999994 + 0.5000001, a little over 1, and truncates to 1; the interior store
    // rounds to 0.
    for (int y : {0, 3}) {
      RemapCase<T> c({10, 8, 8}, {1, 1, 1}, 18);
      for (auto& s : c.srcSlices) std::memset(s.data(), 0, s.size());
      c.srcSlices[4].template as<T>()[y * c.srcPitch + 4] = 1;
      c.setMap(0, 0, 0, x, static_cast<float>(y), 4.0f);
      ASSERT_EQ(c.run(c.wholeVoi(), InterpCubicCatmullRom), StatusOk);
      EXPECT_EQ(c.dstAt(0, 0, 0), y == 0 ? 1 : 0) << "sample size " << sizeof(T) << ", y " << y;
    }
  };
  check(uint8_t{});
  check(uint16_t{});
}

TEST(RemapVolumeRules, CubicWindowStartsBelowARaisedBox) {
  // a box from x = 5, position 5.2: taps 4..7, the column below the box included
  RemapCase<float> c({12, 6, 6}, {1, 1, 1}, 16);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int z = 0; z < 6; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x) {
        float& s = c.srcSlices[z].as<float>()[y * c.srcPitch + x];
        // Columns outside the expected window are NaN, so reading any of them spoils the result.
        // Had the window been clamped at the box, column 5 would replace column 4 under its weight
        // of -0.0703 and the result would be about 5.18.
        s = (x >= 4 && x <= 7) ? static_cast<float>(x) : nan;
      }
  c.setMap(0, 0, 0, 5.25f, 2.0f, 2.0f);
  ASSERT_EQ(c.run({5, 0, 0, 5, 6, 6}, InterpCubicCatmullRom), StatusOk);
  // Catmull-Rom at t = 0.25 reproduces a linear ramp: 5.25
  EXPECT_NEAR(c.dstAt(0, 0, 0), 5.25f, 1e-5f);
}

TEST(RemapVolumeRules, CubicFloatImpulseGivesTheTableWeights) {
  // one 1.0 in a zero volume: the sample is the product of three weights
  struct Case {
    int code;
    float t;
    double w[4];
  };
  // The B-spline row shows a kernel that smooths even at a whole index: the sample itself gets 2/3
  // and its neighbours 1/6 each. Lagrange at t = 0 gives the sample all the weight.
  const Case cases[] = {
      {4, 0.25f, {-0.0546875, 0.8203125, 0.2734375, -0.0390625}},
      {6, 0.5f, {-0.0625, 0.5625, 0.5625, -0.0625}},
      {4, 0.0f, {0, 1, 0, 0}},
      {5, 0.0f, {1.0 / 6, 2.0 / 3, 1.0 / 6, 0}},
  };
  for (const Case& k : cases)
    for (int tap = 0; tap < 4; ++tap) {
      // A new volume for each tap holds one impulse, so the output isolates the weight of that
      // tap. For the B-spline at tap 1 the three axes give 2/3 * 2/3 * 2/3, about 0.2963.
      RemapCase<float> c({10, 10, 10}, {1, 1, 1}, 17);
      for (auto& s : c.srcSlices) std::memset(s.data(), 0, s.size());
      // impulse at x = 3 + tap, interior window 3..6 for x = 4 + t
      c.srcSlices[5].as<float>()[5 * c.srcPitch + 3 + tap] = 1.0f;
      c.setMap(0, 0, 0, 4.0f + k.t, 5.0f, 5.0f);
      ASSERT_EQ(c.run(c.wholeVoi(), k.code), StatusOk);
      // the y and z weights at t = 0 are the centre weights
      const double centre = k.code == 5 ? 2.0 / 3 : 1.0;
      EXPECT_NEAR(c.dstAt(0, 0, 0), k.w[tap] * centre * centre, 1e-6)
          << "code " << k.code << " t " << k.t << " tap " << tap;
    }
}

// ---- threads ----------------------------------------------------------------

TYPED_TEST(RemapVolumeTyped, ThreadCountsGiveIdenticalBytes) {
  using T = TypeParam;
  for (int code : {1, 2, 6}) {
    std::vector<std::vector<uint8_t>> results;
    for (int threads : {1, 3, 8}) {
      ozmr_test::ScopedThreads scoped(threads);
      // The case is rebuilt with the same seeds for each thread count, so inputs and starting
      // bytes match. Its 17 slices divide evenly by neither 3 nor 8, so the shares of the threads
      // cannot all be equal.
      RemapCase<T> c({12, 11, 10}, {16, 16, 17}, 21);
      fillRandomMaps(c, 22, -0.5f, 12.0f);
      ASSERT_EQ(c.run({1, 1, 1, 10, 9, 8}, code), StatusOk);
      std::vector<uint8_t> bytes;
      // Whole slice buffers are collected, row padding included, so a stray write that depends on
      // the thread count would also make the results differ.
      for (auto& s : c.dstSlices) bytes.insert(bytes.end(), s.data(), s.data() + s.size());
      results.push_back(bytes);
      c.expectPaddingUntouched();
    }
    EXPECT_EQ(results[0], results[1]) << "3 threads, code " << code;
    EXPECT_EQ(results[0], results[2]) << "8 threads, code " << code;
  }
}

TEST(RemapVolumeThreads, MoreThreadsThanSlicesStillDoEverySlice) {
  ozmr_test::ScopedThreads scoped(20);
  // With 20 threads for 16 slices some threads may have nothing to do. The map points are all the
  // same, so each slice must show one known value, and a slice that was skipped would still hold
  // the fill.
  RemapCase<float> c({4, 4, 4}, {16, 16, 16}, 23);
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) c.setMap(x, y, z, 1.0f, 2.0f, 3.0f);
  ASSERT_EQ(c.run(c.wholeVoi(), InterpNearest), StatusOk);
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(c.dstAt(x, y, z), static_cast<float>(c.ref.at(1, 2, 3))) << x << " " << y << " " << z;
  c.expectPaddingUntouched();
}

// ---- the sampled cubic kernels ----------------------------------------------

double exactKernel(int code, double s) {
  // s is the distance from the sample position and must not be negative. Each kernel ends at
  // distance 2, which is why four taps are enough on an axis.
  if (s >= 2) return 0;
  if (code == 4) return s <= 1 ? (s - 1) * (s + 1) * (s - 2) / 2 : -(s - 1) * (s - 2) * (s - 3) / 6;
  if (code == 5) return s < 1 ? (3 * s * s * s - 6 * s * s + 4) / 6 : (2 - s) * (2 - s) * (2 - s) / 6;
  if (code == 6) return s < 1 ? (3 * s * s * s - 5 * s * s + 2) / 2 : (-s * s * s + 5 * s * s - 8 * s + 4) / 2;
  // The two pieces meet at s = 1, where both give 0.5 / 6. At a whole position the weights are 5/6
  // for the sample and 1/12 for each neighbour, which add up to 1, so this kernel smooths there as
  // well.
  return s < 1 ? (5.7 * s * s * s - 10.2 * s * s + 5) / 6
               : (-2.3 * s * s * s + 12 * s * s - 20.4 * s + 11.2) / 6;
}

TEST(RemapVolumeCubicTable, EntriesFollowTheKernels) {
  for (int code = 4; code <= 7; ++code) {
    const float* t = ozmr::ownCubicKernelTable[code];
    // Entry i holds the weight at distance i / 100, so entry 150 belongs to 1.5. The margin of
    // 6e-8 is about one float step just below 1, the largest weight in the table.
    for (int i = 0; i <= 200; ++i)
      ASSERT_NEAR(t[i], exactKernel(code, i / 100.0), 6e-8) << "code " << code << " entry " << i;
    // The entries past distance 2 must be exactly zero, not just small, so that a lookup slightly
    // beyond the end adds nothing to a sum.
    for (int i = 201; i < 208; ++i) ASSERT_EQ(t[i], 0.0f) << "code " << code << " entry " << i;
    EXPECT_EQ(t[200], 0.0f);
  }
  for (int code : {4, 6}) {
    // These two kernels pass through the samples: weight 1 at distance 0 and exactly 0 at distance
    // 1. A rounding error here would make a whole position differ from its own sample.
    EXPECT_EQ(ozmr::ownCubicKernelTable[code][0], 1.0f);
    EXPECT_EQ(ozmr::ownCubicKernelTable[code][100], 0.0f);
  }
  // This compiles only while the table is a constant expression, so moving its construction to run
  // time would break the build here.
  static_assert(ozmr::ownCubicKernelTable[4][0] == 1.0f, "built at compile time");
}

}  // namespace
