// The volume affine warp through its entry points: the buffer query, every
// check and its order, the clipping and lowering, the sampling rules against
// a plain reference at the exact source point of each destination sample,
// the edges of the box, and the split over threads.
#include "volume/warp/warp_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "support/core_controls.h"
#include "support/volume_fixtures.h"
#include "support/warp_volume_reference.h"
#include "volume/remap/remap_volume.h"

namespace {

using ozmr_test::RefBox;
using ozmr_test::TestVolume;

template <typename T>
Status callWarp(const T* const* src, VolumeSize srcSize, int32_t srcStep, Cuboid voi, T* const* dst,
                int32_t dstStep, Cuboid roi, const WarpCoeffs3D* c, int32_t code) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return ozmr_impl::ozmrWarpAffine_8u_C1PV(src, srcSize, srcStep, voi, dst, dstStep, roi, c,
                                             code);
  else if constexpr (std::is_same_v<T, uint16_t>)
    return ozmr_impl::ozmrWarpAffine_16u_C1PV(src, srcSize, srcStep, voi, dst, dstStep, roi, c,
                                              code);
  else
    return ozmr_impl::ozmrWarpAffine_32f_C1PV(src, srcSize, srcStep, voi, dst, dstStep, roi, c,
                                              code);
}

template <typename T>
T sentinel() {
  if constexpr (std::is_same_v<T, float>)
    return ozmr_test::sentinelFloat();
  else
    return static_cast<T>(std::is_same_v<T, uint8_t> ? 0x5A : 0xBEEF);
}

template <typename T>
bool same(T a, T b) {
  if constexpr (std::is_same_v<T, float>)
    return ozmr_test::sameBits(a, b);
  else
    return a == b;
}

WarpCoeffs3D coeffs(std::initializer_list<double> v) {
  WarpCoeffs3D c{};
  int i = 0;
  for (double x : v) c.m[i / 4][i % 4] = x, ++i;
  return c;
}

const WarpCoeffs3D kIdentity = coeffs({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});

// A source of index-coded or random samples and a sentinel-filled
// destination, both in exact-size heap blocks.
template <typename T>
struct WarpProblem {
  TestVolume<T> src;
  TestVolume<T> dst;
  WarpProblem(VolumeSize s, VolumeSize d, int32_t srcPad = 3, int32_t dstPad = 2)
      : src(s, srcPad, 1), dst(d, dstPad, 1) {
    dst.fill(sentinel<T>());
  }
  void fillIndexCoded() {
    const VolumeSize s = src.size();
    for (int z = 0; z < s.depth; ++z)
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          src.at(x, y, z) = static_cast<T>(std::is_same_v<T, uint8_t> ? (x + 3 * y + 7 * z) & 0xFF
                                                                      : x + 16 * y + 256 * z);
  }
  void fillRandom(uint32_t seed) {
    const double hi = std::is_same_v<T, uint8_t>    ? 255.0
                      : std::is_same_v<T, uint16_t> ? 65535.0
                                                    : 10.0;
    src.fillRandom(seed, 0.0, hi);
  }
  // values whose interpolations, even the cubic overshoots, never meet the
  // sentinel, so that "written" can be read off the destination
  void fillAwayFromSentinel(uint32_t seed) {
    const double lo = std::is_same_v<T, uint8_t> ? 150.0 : std::is_same_v<T, uint16_t> ? 1000.0 : 0.0;
    const double hi = std::is_same_v<T, uint8_t> ? 250.0 : std::is_same_v<T, uint16_t> ? 30000.0 : 10.0;
    src.fillRandom(seed, lo, hi);
  }
  Status run(Cuboid voi, Cuboid roi, const WarpCoeffs3D& c, int32_t code) {
    return callWarp<T>(src.constSlices(), src.size(), src.rowBytes(), voi, dst.slices(),
                       dst.rowBytes(), roi, &c, code);
  }
  bool untouched() const {
    for (size_t i = 0; i < dst.count(); ++i)
      if (!same(dst.raw()[i], sentinel<T>())) return false;
    return true;
  }
};

bool insideRoi(const Cuboid& r, int x, int y, int z) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height && z >= r.z &&
         z < r.z + r.depth;
}

// ---- buffer query -----------------------------------------------------------

TEST(WarpAffineGetBufSize, ChecksInOrderAndReportsZero) {
  const Cuboid ok{0, 0, 0, 4, 4, 4};
  struct Case {
    Cuboid voi, roi;
    int32_t channels, code;
    bool nullSize;
    Status expected;
  };
  const Case kCases[] = {
      {{-1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}, 3, 3, true, StatusNullPointer},
      {{-1, 0, 0, 4, 4, 4}, ok, 1, 1, false, StatusBadSize},
      {{0, 0, 0, 0, 4, 4}, ok, 1, 1, false, StatusBadSize},
      {{0, -1, 0, 4, 4, 4}, ok, 1, 1, false, StatusBadSize},
      {{0, 0, 0, 4, 0, 4}, ok, 1, 1, false, StatusBadSize},
      {{0, 0, -1, 4, 4, 4}, ok, 1, 1, false, StatusBadSize},
      {{0, 0, 0, 4, 4, -2}, ok, 1, 1, false, StatusBadSize},
      {ok, {-1, 0, 0, 4, 4, 4}, 1, 1, false, StatusBadSize},
      {ok, {0, 0, 0, 4, 4, 0}, 1, 1, false, StatusBadSize},
      {ok, {0, 0, 0, 4, 4, 4}, 3, 3, false, StatusBadChannelCount},
      {ok, ok, 1, 3, false, StatusBadInterpolation},
      {ok, ok, 1, 16, false, StatusBadInterpolation},
      {ok, ok, 1, InterpLinear | InterpSmoothEdge, false, StatusBadInterpolation},
      {ok, ok, 1, 7, false, StatusOk},
  };
  ozmr_test::ScopedThreads threads(8);  // the size carries no thread factor
  for (const Case& c : kCases) {
    int32_t size = -77;
    const Status s = ozmr_impl::ozmrWarpAffineGetBufSize(c.voi, c.roi, c.channels, c.code,
                                                         c.nullSize ? nullptr : &size);
    EXPECT_EQ(s, c.expected) << "channels " << c.channels << " code " << c.code;
    EXPECT_EQ(size, s == StatusOk ? 0 : -77);
  }
}

// ---- checks and their order
// ---------------------------------------------------

TEST(WarpAffineChecks, EachFaultGivesItsCodeAndWritesNothing) {
  const VolumeSize size{8, 8, 8};
  const Cuboid whole{0, 0, 0, 8, 8, 8};
  const Cuboid roi{0, 0, 0, 8, 8, 8};
  const WarpCoeffs3D permutation = coeffs({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0});
  const WarpCoeffs3D parallelRows = coeffs({1, 0, 0, 0, 1, 2, 3, 0, 2, 4, 6, 0});
  const WarpCoeffs3D tinyScale = coeffs({1e-4, 0, 0, 0, 0, 1e-4, 0, 0, 0, 0, 1e-4, 0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const WarpCoeffs3D withNan = coeffs({1, 0, 0, nan, 0, 1, 0, 0, 0, 0, 1, 0});
  enum Null { kNone, kSrc, kDst, kCoeffs };
  struct Case {
    const char* what;
    Null null;
    VolumeSize size;
    Cuboid voi, roi;
    const WarpCoeffs3D* c;
    int32_t code;
    Status expected;
  };
  const Case kCases[] = {
      {"null source beats bad sizes",
       kSrc,
       {0, 8, 8},
       {-1, 0, 0, 0, 0, 0},
       roi,
       &kIdentity,
       3,
       StatusNullPointer},
      {"null destination", kDst, size, whole, roi, &kIdentity, 1, StatusNullPointer},
      {"null coefficients", kCoeffs, size, whole, roi, nullptr, 1, StatusNullPointer},
      {"source width", kNone, {0, 8, 8}, whole, roi, &kIdentity, 1, StatusBadSize},
      {"source height", kNone, {8, -1, 8}, whole, roi, &kIdentity, 1, StatusBadSize},
      {"source depth", kNone, {8, 8, 0}, whole, roi, &kIdentity, 1, StatusBadSize},
      {"voi x", kNone, size, {-1, 0, 0, 8, 8, 8}, roi, &kIdentity, 1, StatusBadSize},
      {"voi depth", kNone, size, {0, 0, 0, 8, 8, 0}, roi, &kIdentity, 1, StatusBadSize},
      {"roi y", kNone, size, whole, {0, -1, 0, 8, 8, 8}, &kIdentity, 1, StatusBadSize},
      {"roi width", kNone, size, whole, {0, 0, 0, 0, 8, 8}, &kIdentity, 1, StatusBadSize},
      {"bad sizes beat a singular matrix",
       kNone,
       size,
       whole,
       {0, 0, 0, 8, 8, 0},
       &permutation,
       3,
       StatusBadSize},
      {"zero diagonal", kNone, size, whole, roi, &permutation, 1, StatusSingularTransform},
      {"singular beats a bad code", kNone, size, whole, roi, &parallelRows, 3,
       StatusSingularTransform},
      {"parallel rows", kNone, size, whole, roi, &parallelRows, 1, StatusSingularTransform},
      {"parallel rows, one slice",
       kNone,
       {8, 8, 1},
       whole,
       roi,
       &parallelRows,
       1,
       StatusSingularTransform},
      {"code 3", kNone, size, whole, roi, &kIdentity, 3, StatusBadInterpolation},
      {"code 16", kNone, size, whole, roi, &kIdentity, 16, StatusBadInterpolation},
      {"edge flag", kNone, size, whole, roi, &kIdentity, InterpNearest | InterpSmoothEdge,
       StatusBadInterpolation},
      {"code 3, one slice", kNone, {8, 8, 1}, whole, roi, &kIdentity, 3, StatusBadInterpolation},
      {"voi x past the volume",
       kNone,
       size,
       {8, 0, 0, 2, 2, 2},
       roi,
       &kIdentity,
       1,
       StatusNoOverlap},
      {"voi y past the volume",
       kNone,
       size,
       {0, 9, 0, 2, 2, 2},
       roi,
       &kIdentity,
       1,
       StatusNoOverlap},
      {"voi z past the volume",
       kNone,
       size,
       {0, 0, 8, 2, 2, 2},
       roi,
       &kIdentity,
       1,
       StatusNoOverlap},
      {"no overlap beats the determinant",
       kNone,
       size,
       {8, 0, 0, 2, 2, 2},
       roi,
       &tinyScale,
       1,
       StatusNoOverlap},
      {"tiny determinant", kNone, size, whole, roi, &tinyScale, 1, StatusSingularTransform},
      {"tiny determinant, cubic", kNone, size, whole, roi, &tinyScale, 6, StatusSingularTransform},
      {"a coefficient that is not a number", kNone, size, whole, roi, &withNan, 2, StatusOk},
  };
  for (const Case& c : kCases) {
    auto check = [&](auto tag) {
      using T = decltype(tag);
      WarpProblem<T> p(size, {8, 8, 8});
      p.fillRandom(3);
      const VolumeSize s = c.size;
      const Status st =
          callWarp<T>(c.null == kSrc ? nullptr : p.src.constSlices(), s, p.src.rowBytes(), c.voi,
                      c.null == kDst ? nullptr : p.dst.slices(), p.dst.rowBytes(), c.roi,
                      c.null == kCoeffs ? nullptr : c.c, c.code);
      EXPECT_EQ(st, c.expected) << c.what << " (sample size " << sizeof(T) << ")";
      EXPECT_TRUE(p.untouched()) << c.what << " (sample size " << sizeof(T) << ")";
    };
    check(uint8_t{});
    check(uint16_t{});
    check(float{});
  }
}

// ---- typed tests ------------------------------------------------------------

template <typename T>
class WarpVolume : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(WarpVolume, SampleTypes);

TYPED_TEST(WarpVolume, IdentityWritesExactlyTheRegion) {
  using T = TypeParam;
  WarpProblem<T> p({8, 8, 8}, {8, 8, 8});
  p.fillIndexCoded();
  const Cuboid roi{2, 2, 2, 4, 4, 4};
  ASSERT_EQ(p.run({0, 0, 0, 8, 8, 8}, roi, kIdentity, InterpNearest), StatusOk);
  int written = 0;
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const T got = p.dst.at(x, y, z);
        if (insideRoi(roi, x, y, z)) {
          EXPECT_TRUE(same(got, p.src.at(x, y, z))) << x << "," << y << "," << z;
          ++written;
        } else {
          ASSERT_TRUE(same(got, sentinel<T>()))
              << "outside the region at " << x << "," << y << "," << z;
        }
      }
  EXPECT_EQ(written, 64);
  // and the row padding between rows was not touched either
  for (size_t i = 0; i < p.dst.count(); ++i) {
    const size_t plane = p.dst.planeBytes() / sizeof(T), row = p.dst.rowBytes() / sizeof(T);
    const int z = static_cast<int>(i / plane), y = static_cast<int>(i % plane / row),
              x = static_cast<int>(i % row);
    if (!insideRoi(roi, x, y, z)) {
      ASSERT_TRUE(same(p.dst.raw()[i], sentinel<T>())) << i;
    }
  }
}

// Every code on several transforms, each destination sample against the
// reference at its exact source point.
TYPED_TEST(WarpVolume, MatchesReferenceForEveryCode) {
  using T = TypeParam;
  const VolumeSize srcSize{12, 11, 10};
  const VolumeSize dstSize{15, 14, 13};
  std::mt19937 rng(20261226);
  std::uniform_real_distribution<double> ang(-0.6, 0.6), scl(0.7, 1.4), sh(-3.0, 3.0);
  std::vector<WarpCoeffs3D> transforms;
  transforms.push_back(coeffs({1, 0, 0, 1.25, 0, 1, 0, -0.5, 0, 0, 1, 0.75}));
  transforms.push_back(coeffs({2, 0.5, 0.25, -3, 0, 0.5, -0.25, 1, 0, 0, 1, 0.5}));
  for (int k = 0; k < 3; ++k) {
    // a rotation about z then x, scaled per axis, with a translation
    const double a = ang(rng), b = ang(rng);
    const double s0 = scl(rng), s1 = scl(rng), s2 = scl(rng);
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    transforms.push_back(
        coeffs({s0 * ca, -s0 * sa, 0, 2 + sh(rng), s1 * sa * cb, s1 * ca * cb, -s1 * sb,
                1 + sh(rng), s2 * sa * sb, s2 * ca * sb, s2 * cb, 1 + sh(rng)}));
  }
  const Cuboid voi{1, 2, 1, 10, 20, 8};  // clipped to (1, 2, 1)-(10, 10, 8)
  const RefBox box{1, 2, 1, 10, 10, 8};
  const Cuboid roi{1, 1, 1, 13, 12, 11};
  const int codes[] = {1, 2, 4, 5, 6, 7};
  const int64_t maxValue = std::is_same_v<T, uint8_t> ? 255 : 65535;
  int checked = 0;
  for (size_t n = 0; n < transforms.size(); ++n)
    for (int code : codes) {
      // row pads of 0 to 3 samples move the rows off any alignment
      WarpProblem<T> p(srcSize, dstSize, static_cast<int32_t>(n % 4),
                       static_cast<int32_t>((n + 1) % 4));
      p.fillRandom(static_cast<uint32_t>(n * 10 + code));
      ASSERT_EQ(p.run(voi, roi, transforms[n], code), StatusOk);
      const ozmr_test::RefInverse inv = ozmr_test::refInvert(transforms[n]);
      const auto at = [&](int x, int y, int z) { return static_cast<double>(p.src.at(x, y, z)); };
      const float* table = code >= 4 ? ozmr::ownCubicKernelTable[code] : nullptr;
      for (int z = 0; z < dstSize.depth; ++z)
        for (int y = 0; y < dstSize.height; ++y)
          for (int x = 0; x < dstSize.width; ++x) {
            const T got = p.dst.at(x, y, z);
            const bool isSentinel = same(got, sentinel<T>());
            if (!insideRoi(roi, x, y, z)) {
              ASSERT_TRUE(isSentinel) << "outside the region at " << x << "," << y << "," << z;
              continue;
            }
            const ozmr_test::WarpRef r =
                ozmr_test::refWarpSample(at, box, code, table, inv, x, y, z);
            if (r.ambiguous) continue;
            if (!r.written) {
              ASSERT_TRUE(isSentinel) << "transform " << n << " code " << code << " at " << x << ","
                                      << y << "," << z << " wrote " << +got;
              continue;
            }
            ++checked;
            if constexpr (std::is_same_v<T, float>) {
              ASSERT_NEAR(got, r.value, 1e-3 + 1e-4 * std::fabs(r.value))
                  << "transform " << n << " code " << code << " at " << x << "," << y << "," << z;
            } else {
              bool ambiguous = false;
              const int64_t want = ozmr_test::refWarpStore(code, r, maxValue, &ambiguous);
              if (ambiguous) {
                ASSERT_LE(std::llabs(int64_t{got} - want), 1) << x << "," << y << "," << z;
              } else {
                ASSERT_EQ(int64_t{got}, want)
                    << "transform " << n << " code " << code << " at " << x << "," << y << "," << z
                    << " reference " << r.value;
              }
            }
          }
    }
  EXPECT_GT(checked, 5000);
}

// A point exactly on the box's last index is inside; a hair past it is not.
TYPED_TEST(WarpVolume, BoxEndsAreInclusive) {
  using T = TypeParam;
  for (int code : {1, 2, 6}) {
    for (double past : {0.0, 1e-9}) {
      WarpProblem<T> p({8, 8, 8}, {10, 8, 8});
      p.fillRandom(11);
      // source x = X + past: column 7 maps onto the box end or just past it
      const WarpCoeffs3D c = coeffs({1, 0, 0, -past, 0, 1, 0, 0, 0, 0, 1, 0});
      ASSERT_EQ(p.run({0, 0, 0, 8, 8, 8}, {0, 3, 3, 10, 1, 1}, c, code), StatusOk);
      for (int x = 0; x < 10; ++x) {
        const bool written = !same(p.dst.at(x, 3, 3), sentinel<T>());
        const bool expected = past == 0.0 ? x <= 7 : x <= 6;
        EXPECT_EQ(written, expected) << "code " << code << " past " << past << " column " << x;
      }
      if (past == 0.0 && code != 6) {
        EXPECT_TRUE(same(p.dst.at(7, 3, 3), p.src.at(7, 3, 3)));
      }
    }
  }
}

TYPED_TEST(WarpVolume, NearestTiesGoToEven) {
  using T = TypeParam;
  WarpProblem<T> p({8, 8, 8}, {8, 8, 8});
  p.fillIndexCoded();
  const WarpCoeffs3D half = coeffs({1, 0, 0, -0.5, 0, 1, 0, 0, 0, 0, 1, 0});  // x = X + 0.5
  ASSERT_EQ(p.run({0, 0, 0, 8, 8, 8}, {0, 1, 1, 8, 1, 1}, half, InterpNearest), StatusOk);
  EXPECT_TRUE(same(p.dst.at(2, 1, 1), p.src.at(2, 1, 1)));  // 2.5 reads column 2
  EXPECT_TRUE(same(p.dst.at(3, 1, 1), p.src.at(4, 1, 1)));  // 3.5 reads column 4
  EXPECT_TRUE(same(p.dst.at(7, 1, 1), sentinel<T>()));      // 7.5 is past the box
}

// A point that is not a number leaves its sample, and the rest of its row.
TYPED_TEST(WarpVolume, NanPositionsLeaveSamplesUntouched) {
  using T = TypeParam;
  const double inf = std::numeric_limits<double>::infinity();
  // column 0 maps to x = 0 * inf = NaN; the others to +-inf: never inside
  const WarpCoeffs3D c = coeffs({inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  for (int code : {1, 2, 4, 7}) {
    WarpProblem<T> p({8, 8, 8}, {8, 8, 8});
    p.fillRandom(5);
    EXPECT_EQ(p.run({0, 0, 0, 8, 8, 8}, {0, 0, 0, 8, 8, 8}, c, code), StatusOk);
    EXPECT_TRUE(p.untouched()) << "code " << code;
  }
}

// Linear at the last index reads the pair below; in a box one sample wide it
// reads that sample alone.  NaNs sit where nothing may be read.
TEST(WarpVolumeLinear, LastIndexAndOneWideBoxNeverReadPastTheBox) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  WarpProblem<float> p({8, 8, 8}, {8, 8, 8});
  p.fillRandom(17);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y) p.src.at(6, y, z) = nan;  // past a box ending at 5
  // box x 0 .. 5, y 2 .. 2 (one sample wide), z 0 .. 7: identity
  ASSERT_EQ(p.run({0, 2, 0, 6, 1, 8}, {0, 0, 0, 8, 8, 8}, kIdentity, InterpLinear), StatusOk);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const float got = p.dst.at(x, y, z);
        if (y != 2 || x > 5) {
          ASSERT_TRUE(ozmr_test::sameBits(got, ozmr_test::sentinelFloat())) << x << "," << y;
          continue;
        }
        ASSERT_FALSE(std::isnan(got)) << "read past the box at " << x << "," << y << "," << z;
        ASSERT_NEAR(got, p.src.at(x, 2, z), 1e-5) << x << "," << y << "," << z;
      }
}

TEST(WarpVolumeLinear, IntegerRoundingAndRange) {
  WarpProblem<uint8_t> p({8, 8, 8}, {8, 8, 8});
  p.src.fill(255);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y) p.src.at(2, y, z) = 0;
  const WarpCoeffs3D half = coeffs({1, 0, 0, -0.5, 0, 1, 0, 0, 0, 0, 1, 0});  // x = X + 0.5
  ASSERT_EQ(p.run({0, 0, 0, 8, 8, 8}, {0, 4, 4, 7, 1, 1}, half, InterpLinear), StatusOk);
  EXPECT_EQ(p.dst.at(1, 4, 4), 128);  // 127.5 between 255 and 0 rounds to even
  EXPECT_EQ(p.dst.at(2, 4, 4), 128);
  EXPECT_EQ(p.dst.at(4, 4, 4), 255);  // all eight taps 255
}

// Samples 5, 5, 0, 0 under the x taps at t = 0.5 sum to exactly 2.5 with
// Catmull-Rom: the unclamped path rounds it to 2, the clamped one to 3.
TEST(WarpVolumeCubic, InteriorAndBorderPathsRoundTiesApart) {
  for (int code : {6}) {
    WarpProblem<uint8_t> p({10, 10, 10}, {10, 10, 10});
    p.src.fill(0);
    for (int z = 0; z < 10; ++z)
      for (int y = 0; y < 10; ++y) p.src.at(3, y, z) = 5, p.src.at(4, y, z) = 5;
    const WarpCoeffs3D half = coeffs({1, 0, 0, -0.5, 0, 1, 0, 0, 0, 0, 1, 0});
    ASSERT_EQ(p.run({0, 0, 0, 10, 10, 10}, {4, 0, 5, 1, 10, 1}, half, code), StatusOk);
    EXPECT_EQ(p.dst.at(4, 5, 5), 2) << "interior";
    EXPECT_EQ(p.dst.at(4, 0, 5), 3) << "y clamped at 0";
    EXPECT_EQ(p.dst.at(4, 9, 5), 3) << "y at the last index";
  }
}

TEST(WarpVolumeCubic, ConstantSourceStaysConstantOnBothPaths) {
  const WarpCoeffs3D rot = coeffs({0.8, -0.6, 0.1, 1.3, 0.6, 0.8, 0, -0.7, 0, 0.05, 1, 0.2});
  for (int code : {4, 5, 6, 7}) {
    WarpProblem<uint8_t> p({9, 9, 9}, {9, 9, 9});
    p.src.fill(200);
    ASSERT_EQ(p.run({0, 0, 0, 9, 9, 9}, {0, 0, 0, 9, 9, 9}, rot, code), StatusOk);
    int written = 0;
    for (int z = 0; z < 9; ++z)
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
          const uint8_t v = p.dst.at(x, y, z);
          if (v == 0x5A) continue;
          ++written;
          ASSERT_EQ(v, 200) << "code " << code << " at " << x << "," << y << "," << z;
        }
    EXPECT_GT(written, 300);
  }
}

TEST(WarpVolumeCubic, BSplineSpreadsAnImpulseAndInterpolatingKernelsKeepIt) {
  for (int code : {4, 5, 6}) {
    WarpProblem<float> p({9, 9, 9}, {9, 9, 9});
    p.src.fill(0.0f);
    p.src.at(4, 4, 4) = 1.0f;
    ASSERT_EQ(p.run({0, 0, 0, 9, 9, 9}, {3, 4, 4, 3, 1, 1}, kIdentity, code), StatusOk);
    const double centre = code == 5 ? 8.0 / 27.0 : 1.0;  // (2/3)^3
    const double side = code == 5 ? 2.0 / 27.0 : 0.0;    // (1/6)(2/3)^2
    EXPECT_NEAR(p.dst.at(4, 4, 4), centre, 1e-4) << code;
    EXPECT_NEAR(p.dst.at(3, 4, 4), side, 1e-4) << code;
    EXPECT_NEAR(p.dst.at(5, 4, 4), side, 1e-4) << code;
  }
}

TEST(WarpVolumeCubic, FloatOvershootIsStoredAndIntegersSaturate) {
  WarpProblem<float> f({10, 10, 10}, {10, 10, 10});
  WarpProblem<uint8_t> b({10, 10, 10}, {10, 10, 10});
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        f.src.at(x, y, z) = x >= 5 ? 1.0f : 0.0f;
        b.src.at(x, y, z) = x >= 5 ? 255 : 0;
      }
  const WarpCoeffs3D half = coeffs({1, 0, 0, -0.5, 0, 1, 0, 0, 0, 0, 1, 0});
  ASSERT_EQ(f.run({0, 0, 0, 10, 10, 10}, {3, 5, 5, 3, 1, 1}, half, 6), StatusOk);
  ASSERT_EQ(b.run({0, 0, 0, 10, 10, 10}, {3, 5, 5, 3, 1, 1}, half, 6), StatusOk);
  // x = 3.5: taps 2..5 hold 0, 0, 0, 1, so the sum is -0.0625
  EXPECT_NEAR(f.dst.at(3, 5, 5), -0.0625, 1e-6);
  EXPECT_NEAR(f.dst.at(5, 5, 5), 1.0625, 1e-6);
  EXPECT_EQ(b.dst.at(3, 5, 5), 0);
  EXPECT_EQ(b.dst.at(5, 5, 5), 255);
}

// Taps below the box are read down to index 0 of the volume: on the box's
// first index 5 the B-spline weighs column 4 by about 1/6.
TEST(WarpVolumeCubic, TapsReachBelowTheBox) {
  float results[2];
  for (int pass = 0; pass < 2; ++pass) {
    WarpProblem<float> p({12, 8, 8}, {12, 8, 8});
    p.fillRandom(23);
    for (int z = 0; z < 8; ++z)
      for (int y = 0; y < 8; ++y) p.src.at(4, y, z) = pass ? 100.0f : 0.0f;
    ASSERT_EQ(p.run({5, 0, 0, 6, 8, 8}, {5, 4, 4, 1, 1, 1}, kIdentity, 5), StatusOk);
    const ozmr_test::RefInverse inv = ozmr_test::refInvert(kIdentity);
    const auto at = [&](int x, int y, int z) { return static_cast<double>(p.src.at(x, y, z)); };
    const ozmr_test::WarpRef r = ozmr_test::refWarpSample(
        at, {5, 0, 0, 10, 7, 7}, 5, ozmr::ownCubicKernelTable[5], inv, 5, 4, 4);
    ASSERT_TRUE(r.written);
    EXPECT_NEAR(p.dst.at(5, 4, 4), r.value, 1e-3) << "pass " << pass;
    results[pass] = p.dst.at(5, 4, 4);
  }
  // column 4 at weight ~1/6 in x (times the y and z weights summing to 1)
  EXPECT_NEAR(results[1] - results[0], 100.0 / 6.0, 0.05);
}

// Lowering follows the size of the whole volume, not of the volume of interest.
TYPED_TEST(WarpVolume, LoweringFollowsTheWholeVolume) {
  using T = TypeParam;
  struct Case {
    VolumeSize size;
    int code, lowered;
  };
  const Case kCases[] = {
      {{3, 20, 20}, 6, 2}, {{20, 20, 3}, 4, 2}, {{1, 20, 20}, 2, 1}, {{20, 1, 20}, 7, 1}};
  const WarpCoeffs3D c = coeffs({0.9, 0.1, 0, 0.3, -0.1, 0.9, 0.05, 0.4, 0, 0.02, 1.1, 0.25});
  for (const Case& k : kCases) {
    WarpProblem<T> a(k.size, {20, 20, 20}), b(k.size, {20, 20, 20});
    a.fillRandom(29);
    b.fillRandom(29);
    const Cuboid voi{0, 0, 0, 20, 20, 20}, roi{0, 0, 0, 20, 20, 20};
    ASSERT_EQ(a.run(voi, roi, c, k.code), StatusOk);
    ASSERT_EQ(b.run(voi, roi, c, k.lowered), StatusOk);
    ASSERT_EQ(std::memcmp(a.dst.raw(), b.dst.raw(), a.dst.count() * sizeof(T)), 0)
        << k.size.width << "x" << k.size.height << "x" << k.size.depth << " code " << k.code;
  }
}

TYPED_TEST(WarpVolume, VolumeOfInterestIsClipped) {
  using T = TypeParam;
  WarpProblem<T> p({8, 8, 8}, {8, 8, 8});
  p.fillIndexCoded();
  ASSERT_EQ(p.run({6, 6, 6, 10, 10, 10}, {0, 0, 0, 8, 8, 8}, kIdentity, InterpNearest), StatusOk);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool in = x >= 6 && y >= 6 && z >= 6;
        ASSERT_TRUE(same(p.dst.at(x, y, z), in ? p.src.at(x, y, z) : sentinel<T>()))
            << x << "," << y << "," << z;
      }
}

// ---- threads ----------------------------------------------------------------

TYPED_TEST(WarpVolume, ThreadCountsGiveIdenticalBytes) {
  using T = TypeParam;
  // dyadic coefficients: the accumulated source points are exact, so every
  // split of the slices gives the serial result bit for bit
  const WarpCoeffs3D c = coeffs({1.25, 0.25, 0, -2.5, 0, 0.75, 0.125, 1.5, 0.0625, 0, 1, -0.5});
  const VolumeSize src{22, 20, 24};
  struct Case {
    Cuboid roi;
    int code;
  };
  const Case kCases[] = {{{1, 2, 3, 16, 16, 16}, 2},
                         {{0, 1, 0, 17, 16, 33}, 6},
                         {{2, 0, 1, 16, 17, 16}, 1},
                         {{0, 0, 0, 20, 16, 18}, 7}};
  for (const Case& k : kCases) {
    const VolumeSize dst{k.roi.x + k.roi.width + 1, k.roi.y + k.roi.height + 1,
                         k.roi.z + k.roi.depth + 1};
    std::vector<T> serial;
    for (int threads : {1, 3, 8, 20}) {
      ozmr_test::ScopedThreads scoped(threads);
      WarpProblem<T> p(src, dst);
      p.fillRandom(31);
      ASSERT_EQ(p.run({0, 0, 0, 22, 20, 24}, k.roi, c, k.code), StatusOk);
      std::vector<T> got(p.dst.raw(), p.dst.raw() + p.dst.count());
      if (threads == 1) {
        serial = got;
        continue;
      }
      ASSERT_EQ(std::memcmp(got.data(), serial.data(), got.size() * sizeof(T)), 0)
          << threads << " threads, code " << k.code;
    }
    // the serial run wrote inside the region only
    const size_t plane = (dst.width + 2) * (dst.height + 1), row = dst.width + 2;
    for (size_t i = 0; i < serial.size(); ++i) {
      const int z = static_cast<int>(i / plane), y = static_cast<int>(i % plane / row),
                x = static_cast<int>(i % row);
      if (!insideRoi(k.roi, x, y, z)) {
        ASSERT_TRUE(same(serial[i], sentinel<T>())) << i;
      }
    }
  }
}

// ---- one-slice sources
// --------------------------------------------------------

// A one-slice source is warped as one plane into slice 0, whatever the z
// parts of the regions; its own checks and codes come back unchanged.
TYPED_TEST(WarpVolume, OneSliceGoesToThePlaneWarp) {
  using T = TypeParam;
  // c2 and c6 (the z column) have no effect on a one-slice source
  const WarpCoeffs3D c = coeffs({1, 0, 5, 2, 0, 1, 5, 1, 0, 0, 1, 0});
  WarpProblem<T> p({8, 8, 1}, {12, 12, 1});
  p.fillIndexCoded();
  ASSERT_EQ(p.run({0, 0, 0, 8, 8, 1}, {0, 0, 3, 12, 12, 1}, c, InterpNearest), StatusOk);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool mapped = x >= 2 && x < 10 && y >= 1 && y < 9;
      ASSERT_TRUE(same(p.dst.at(x, y, 0), mapped ? p.src.at(x - 2, y - 1, 0) : sentinel<T>()))
          << x << "," << y;
    }
  WarpProblem<T> q({8, 8, 1}, {8, 8, 1});
  q.fillRandom(41);
  EXPECT_EQ(q.run({0, 0, 0, 8, 8, 1}, {0, 0, 0, 8, 8, 1}, kIdentity, InterpCubicBSpline),
            StatusBadInterpolation);
  EXPECT_EQ(q.run({0, 0, 0, 8, 8, 1}, {0, 0, 0, 8, 8, 1}, kIdentity, InterpCubicBC),
            StatusBadInterpolation);
  EXPECT_EQ(q.run({8, 0, 0, 8, 8, 1}, {0, 0, 0, 8, 8, 1}, kIdentity, InterpNearest),
            StatusPlaneNoOverlap);
  EXPECT_TRUE(q.untouched());
  // Catmull-Rom reproduces the source on whole positions
  ASSERT_EQ(q.run({0, 0, 0, 8, 8, 1}, {0, 0, 0, 8, 8, 1}, kIdentity, InterpCubicCatmullRom),
            StatusOk);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_NEAR(static_cast<double>(q.dst.at(x, y, 0)), static_cast<double>(q.src.at(x, y, 0)),
                  1e-4)
          << x << "," << y;
}

}  // namespace

namespace {

// A region reaching past the int32 range has box ends that cannot be formed:
// it is refused before anything is read or written.
TEST(WarpAffineChecks, RegionEndPastInt32RangeIsBadSize) {
  std::vector<uint8_t> src(8 * 8 * 2, 7);
  const uint8_t* srcSlices[2] = {src.data(), src.data() + 64};
  std::vector<uint8_t> dst(64, 0xA5);
  uint8_t* dstSlices[1] = {dst.data()};
  const WarpCoeffs3D c = coeffs({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  const Cuboid voi{0, 0, 0, 8, 8, 2};
  const Cuboid rois[] = {{INT32_MAX - 1, 0, 0, 4, 1, 1},
                         {0, INT32_MAX - 1, 0, 1, 4, 1},
                         {0, 0, INT32_MAX - 1, 1, 1, 4}};
  for (const Cuboid& roi : rois) {
    EXPECT_EQ(ozmr_impl::ozmrWarpAffine_8u_C1PV(srcSlices, VolumeSize{8, 8, 2}, 8, voi, dstSlices,
                                                8, roi, &c, InterpNearest),
              StatusBadSize)
        << "roi " << roi.x << "," << roi.y << "," << roi.z;
  }
  for (size_t i = 0; i < dst.size(); ++i) {
    ASSERT_EQ(dst[i], 0xA5) << "sample " << i;
  }
}

}  // namespace

namespace {

// ---- right-angle rotations ----------------------------------------------------

// A rotation by k quarter turns about one axis through the centre of an n^3
// volume, from cos and sin (whose zeros come out as 6.1e-17 and the like) or
// with the exact 0 and +-1 they stand for.
WarpCoeffs3D quarterTurns(int axis, int k, int n, bool exact) {
  const double a = k * (std::acos(-1.0) / 2.0);
  double cs = std::cos(a), sn = std::sin(a);
  if (exact) cs = std::nearbyint(cs), sn = std::nearbyint(sn);
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  r[u][u] = cs, r[u][v] = -sn, r[v][u] = sn, r[v][v] = cs;
  const double c = (n - 1) / 2.0;
  WarpCoeffs3D w{};
  for (int i = 0; i < 3; ++i) {
    double t = c;
    for (int j = 0; j < 3; ++j) {
      w.m[i][j] = r[i][j];
      t -= r[i][j] * c;
    }
    w.m[i][3] = t;
  }
  return w;
}

// Every destination sample of a right-angle rotation has an exact source
// point on the sample grid, so the whole volume is written, however the
// incremental walk rounds the points on the box's faces.  The interpolating
// codes give the exact rotation's values bit for bit; the smoothing ones sum
// the same taps in another grouping where a point lands a hair below a whole
// index, so they agree to the last bit of a float or one step of an integer.
TYPED_TEST(WarpVolume, RightAngleRotationsWriteTheWholeVolume) {
  using T = TypeParam;
  const int sizes[] = {4, 5, 8, 13, 32, 64};
  const int codes[] = {1, 2, 4, 5, 6, 7};
  ozmr_test::ScopedThreads serial(1);  // many small calls: the split is tested elsewhere
  for (int n : sizes)
    for (int axis = 0; axis < 3; ++axis) {
      if (n == 64 && axis != 2) continue;  // the largest volume about z only
      for (int k = 1; k <= 3; ++k)
        for (int code : codes) {
          const VolumeSize size{n, n, n};
          const Cuboid whole{0, 0, 0, n, n, n};
          WarpProblem<T> walked(size, size), exact(size, size);
          walked.fillAwayFromSentinel(static_cast<uint32_t>(n * 100 + axis * 10 + k));
          exact.fillAwayFromSentinel(static_cast<uint32_t>(n * 100 + axis * 10 + k));
          ASSERT_EQ(walked.run(whole, whole, quarterTurns(axis, k, n, false), code), StatusOk);
          ASSERT_EQ(exact.run(whole, whole, quarterTurns(axis, k, n, true), code), StatusOk);
          const bool bitExact = code != InterpCubicBSpline && code != InterpCubicBC;
          for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
              for (int x = 0; x < n; ++x) {
                const T got = walked.dst.at(x, y, z);
                const T want = exact.dst.at(x, y, z);
                ASSERT_FALSE(same(want, sentinel<T>()));
                ASSERT_FALSE(same(got, sentinel<T>()))
                    << "not written: " << n << "^3, axis " << axis << ", " << k
                    << " quarter turns, code " << code << " at " << x << "," << y << "," << z;
                if (bitExact) {
                  ASSERT_TRUE(same(got, want))
                      << n << "^3, axis " << axis << ", " << k << " quarter turns, code " << code
                      << " at " << x << "," << y << "," << z << ": " << +got << " vs " << +want;
                } else {
                  const double g = static_cast<double>(got), w = static_cast<double>(want);
                  const double tol = std::is_same_v<T, float> ? 1e-5 * (1.0 + std::fabs(w)) : 1.0;
                  ASSERT_LE(std::fabs(g - w), tol)
                      << n << "^3, axis " << axis << ", " << k << " quarter turns, code " << code
                      << " at " << x << "," << y << "," << z;
                }
              }
        }
    }
}

// The allowance for the walk's rounding is far below any real distance: a
// point 1e-6 past either end of an axis is outside.
TYPED_TEST(WarpVolume, PointsAMillionthOutsideAreNotWritten) {
  using T = TypeParam;
  const int n = 6;
  for (int axis = 0; axis < 3; ++axis)
    for (double shift : {1e-6, -1e-6})
      for (int code : {1, 2, 4, 5, 6, 7}) {
        WarpProblem<T> p({n, n, n}, {n, n, n});
        p.fillAwayFromSentinel(9);
        // source coordinate = destination coordinate + shift on one axis
        WarpCoeffs3D c = kIdentity;
        c.m[axis][3] = -shift;
        ASSERT_EQ(p.run({0, 0, 0, n, n, n}, {0, 0, 0, n, n, n}, c, code), StatusOk);
        const int edge = shift > 0 ? n - 1 : 0;
        for (int z = 0; z < n; ++z)
          for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
              const int along[3] = {x, y, z};
              const bool outside = along[axis] == edge;
              ASSERT_EQ(same(p.dst.at(x, y, z), sentinel<T>()), outside)
                  << "axis " << axis << " shift " << shift << " code " << code << " at " << x
                  << "," << y << "," << z;
            }
      }
}

// ---- regions at the end of the int32 range -------------------------------------

// A region whose last index is exactly INT32_MAX is valid; its box end and
// the walk up to it must not overflow.  Identity puts those points far past
// the source, so nothing is written.
TEST(WarpAffineChecks, RegionEndingAtInt32MaxIsWalkedWithoutOverflow) {
  std::vector<uint8_t> src(4 * 4 * 2, 7);
  const uint8_t* srcSlices[2] = {src.data(), src.data() + 16};
  std::vector<uint8_t> dst(64, 0xA5);
  uint8_t* dstSlices[1] = {dst.data()};
  const Cuboid voi{0, 0, 0, 4, 4, 2};
  const Cuboid rois[] = {{INT32_MAX, 0, 0, 1, 1, 1}, {0, INT32_MAX, 0, 1, 1, 1}};
  for (int code : {1, 2, 6})
    for (const Cuboid& roi : rois) {
      EXPECT_EQ(ozmr_impl::ozmrWarpAffine_8u_C1PV(srcSlices, VolumeSize{4, 4, 2}, 4, voi,
                                                  dstSlices, 8, roi, &kIdentity, code),
                StatusOk)
          << "roi " << roi.x << "," << roi.y << " code " << code;
    }
  for (size_t i = 0; i < dst.size(); ++i) {
    ASSERT_EQ(dst[i], 0xA5) << "sample " << i;
  }
}

// ---- the cubic border store ---------------------------------------------------

// A clamped window whose sum lies in [0.4999999, 0.5) stores 1: the sum is
// widened to double and 0.5000001 added before the truncation.  Catmull-Rom
// at x = 4.54518318 weighs column 4 by 0.49999994; y on index 0 clamps the
// window, and the y and z weights there are (0, 1, 0, 0).
TEST(WarpVolumeCubic, BorderSumJustBelowAHalfStoresOne) {
  const float x = ozmr_test::kCatmullRomJustBelowHalfX;
  const double w =
      ozmr_test::catmullRomJustBelowHalfWeight(ozmr::ownCubicKernelTable[InterpCubicCatmullRom]);
  ASSERT_TRUE(w >= 0.4999999 && w < 0.5) << w;
  auto check = [&](auto tag) {
    using T = decltype(tag);
    WarpProblem<T> p({10, 8, 8}, {10, 8, 8});
    p.src.fill(0);
    p.src.at(4, 0, 4) = 1;
    const WarpCoeffs3D c = coeffs({1, 0, 0, -(static_cast<double>(x) - 4.0), 0, 1, 0, 0, 0, 0, 1, 0});
    ASSERT_EQ(p.run({0, 0, 0, 10, 8, 8}, {4, 0, 4, 1, 1, 1}, c, InterpCubicCatmullRom), StatusOk);
    EXPECT_EQ(p.dst.at(4, 0, 4), 1) << "sample size " << sizeof(T);
    // the same sum on the interior path rounds to nearest: 0
    p.src.fill(0);
    p.src.at(4, 3, 4) = 1;
    ASSERT_EQ(p.run({0, 0, 0, 10, 8, 8}, {4, 3, 4, 1, 1, 1}, c, InterpCubicCatmullRom), StatusOk);
    EXPECT_EQ(p.dst.at(4, 3, 4), 0) << "sample size " << sizeof(T);
  };
  check(uint8_t{});
  check(uint16_t{});
}

}  // namespace

namespace {

// ---- the four-column form against the one-column form --------------------------

// A run of columns is taken four at a time; a region one column wide takes
// the one-column form only.  With dyadic coefficients every walked point is
// exact, so a region warped whole and the same region warped column by
// column must give the same bytes: at every width (groups and the tail), on
// the box ends, on whole indices, in boxes one sample wide, and where the
// run starts and ends inside a row.
TYPED_TEST(WarpVolume, FourColumnGroupsMatchOneColumnRegionsByteForByte) {
  using T = TypeParam;
  const VolumeSize size{12, 10, 9};
  const WarpCoeffs3D transforms[] = {
      kIdentity,
      coeffs({1, 0, 0, 0.5, 0, 1, 0, -0.25, 0, 0, 1, 0.75}),
      // determinants 1 and 2: the inverses are dyadic too
      coeffs({0.5, 0.25, 0.125, -1.5, 0, 1, 0.5, 0.25, 0, 0, 2, -0.5}),
      coeffs({1, -1, 0, 4, 1, 1, 0, -6, 0, 0.5, 1, 0.25}),
      coeffs({-1, 0, 0, 11, 0, 1, 0, 0, 0, 0, 1, 0}),  // a mirror: the run walks backwards
  };
  const Cuboid vois[] = {{0, 0, 0, 12, 10, 9}, {2, 1, 1, 7, 7, 6}, {4, 0, 0, 1, 10, 9},
                         {0, 3, 2, 12, 1, 1}};
  ozmr_test::ScopedThreads serial(1);
  for (const WarpCoeffs3D& c : transforms)
    for (const Cuboid& voi : vois)
      for (int code : {1, 2, 4, 5, 6, 7})
        for (int width = 1; width <= 13; ++width) {
          const VolumeSize dstSize{width + 2, 6, 4};
          const Cuboid roi{1, 1, 1, width, 4, 2};
          WarpProblem<T> whole(size, dstSize), columns(size, dstSize);
          whole.fillAwayFromSentinel(static_cast<uint32_t>(code * 31 + width));
          columns.fillAwayFromSentinel(static_cast<uint32_t>(code * 31 + width));
          ASSERT_EQ(whole.run(voi, roi, c, code), StatusOk);
          for (int x = roi.x; x < roi.x + roi.width; ++x) {
            ASSERT_EQ(columns.run(voi, {x, roi.y, roi.z, 1, roi.height, roi.depth}, c, code),
                      StatusOk);
          }
          for (size_t i = 0; i < whole.dst.count(); ++i) {
            const T a = whole.dst.raw()[i], b = columns.dst.raw()[i];
            ASSERT_TRUE(same(a, b)) << "voi " << voi.x << "," << voi.y << "," << voi.z << " "
                                    << voi.width << "x" << voi.height << "x" << voi.depth
                                    << ", code " << code << ", width " << width << ", sample " << i
                                    << ": " << +a << " vs " << +b;
          }
        }
}

}  // namespace
