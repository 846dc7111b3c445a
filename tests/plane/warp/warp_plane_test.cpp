// The plane-warp driver and its kernels against the plain reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "plane/warp/warp_plane.h"
#include "plane/warp/warp_plane_internal.h"
#include "support/core_controls.h"
#include "support/guarded_buffer.h"
#include "support/warp_plane_reference.h"

namespace {

using namespace ozmr;
using ozmr_test::GuardedBuffer;
using ozmr_test::RefPlane;
using ozmr_test::warpCoeffs;

constexpr int kLayoutElems[6] = {1, 3, 4, 1, 4, 1};      // per pixel of one buffer
constexpr int kLayoutChannels[6] = {1, 3, 3, 3, 4, 4};   // computed
constexpr int kLayoutPlanes[6] = {1, 1, 1, 3, 1, 4};     // buffers
const char* const kLayoutNames[6] = {"C1", "C3", "AC4", "P3", "C4", "P4"};

template <typename T>
constexpr int typeCode() {
  if (std::is_same<T, uint8_t>::value) return 0;
  if (std::is_same<T, float>::value) return 1;
  if (std::is_same<T, uint16_t>::value) return 2;
  return 3;
}

// An image of one layout: one buffer per plane, exact size, guarded.
template <typename T>
struct Image {
  int32_t w, h, layout, step;
  std::vector<std::unique_ptr<GuardedBuffer>> planes;
  void* ptrs[4] = {};

  Image(int32_t w_, int32_t h_, int32_t layout_, uint8_t fill, size_t misalign = 0)
      : w(w_), h(h_), layout(layout_) {
    step = static_cast<int32_t>((w * kLayoutElems[layout] + 2) * sizeof(T));
    for (int p = 0; p < kLayoutPlanes[layout]; ++p) {
      planes.push_back(std::make_unique<GuardedBuffer>(static_cast<size_t>(step) * h,
                                                       misalign, fill));
      ptrs[p] = planes.back()->data();
    }
  }
  bool planar() const { return kLayoutPlanes[layout] > 1; }
  void* arg() { return planar() ? static_cast<void*>(ptrs) : ptrs[0]; }
  T& at(int32_t x, int32_t y, int c) {
    if (planar()) return reinterpret_cast<T*>(planes[c]->data() + static_cast<size_t>(y) * step)[x];
    return reinterpret_cast<T*>(planes[0]->data() +
                                static_cast<size_t>(y) * step)[x * kLayoutElems[layout] + c];
  }
  bool guardsIntact() const {
    for (const auto& b : planes)
      if (!b->guardsIntact()) return false;
    return true;
  }
};

double smoothValue(int32_t x, int32_t y, int c) {
  return 100.0 + 50.0 * std::sin(0.37 * x + 0.23 * y + c) + 10.0 * std::cos(0.11 * x * (c + 1) - 0.3 * y);
}

template <typename T>
double scaleOf() {
  return std::is_same<T, uint16_t>::value ? 200.0 : 1.0;
}

// Source image filled with a smooth function of (x, y, channel), and the
// same values per channel for the reference.
template <typename T>
void fillSource(Image<T>& img, std::vector<RefPlane>& ref) {
  const int channels = kLayoutElems[img.layout] > 1 ? kLayoutElems[img.layout] : kLayoutPlanes[img.layout];
  ref.assign(channels, RefPlane{img.w, img.h, std::vector<double>(static_cast<size_t>(img.w) * img.h)});
  for (int c = 0; c < channels; ++c)
    for (int32_t y = 0; y < img.h; ++y)
      for (int32_t x = 0; x < img.w; ++x) {
        double v = smoothValue(x, y, c) * scaleOf<T>();
        if (!std::is_floating_point<T>::value) v = std::floor(v);
        img.at(x, y, c) = static_cast<T>(v);
        ref[c].v[static_cast<size_t>(y) * img.w + x] = static_cast<double>(static_cast<T>(v));
      }
}

template <typename T>
bool isSentinel(T v) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  for (uint8_t b : bytes)
    if (b != 0xFF) return false;
  return true;
}

template <typename T>
double tolerance(int32_t code, double ref) {
  if (std::is_same<T, double>::value) return 1e-9 * (1.0 + std::fabs(ref));
  if (std::is_same<T, float>::value) return 2e-5 * (1.0 + std::fabs(ref));
  (void)code;
  return 1.0;
}

struct Transform {
  const char* name;
  WarpCoeffs2D c;
  PlaneRect srcRect;
};

const Transform kTransforms[] = {
    {"turn", warpCoeffs(0.8 * std::cos(0.4), -0.8 * std::sin(0.4), 9.3, 0.8 * std::sin(0.4),
                        0.8 * std::cos(0.4), 1.7),
     {2, 1, 14, 13}},
    {"shrink-shear", warpCoeffs(0.6, 0.25, 3.1, -0.1, 0.7, 6.2), {0, 0, 30, 30}},
    {"enlarge-mirror", warpCoeffs(-1.9, 0.3, 30.4, 0.2, 1.6, -2.3), {3, 2, 9, 8}},
};

// Runs one format and code over every transform and checks every pixel of
// the destination plane: computed ones against the reference, all others
// left as they were, and nothing outside the buffers.
template <typename T>
void checkFormat(int32_t layout, int32_t code) {
  const int32_t format = typeCode<T>() * 8 + layout;
  const int32_t sw = 18, sh = 16, dw = 26, dh = 22;
  const PlaneRect dstRect{1, 2, 23, 18};
  for (const Transform& tr : kTransforms) {
    const std::string what = std::string(tr.name) + " " + kLayoutNames[layout] + " type " +
                             std::to_string(typeCode<T>()) + " code " + std::to_string(code);
    Image<T> src(sw, sh, layout, 0, sizeof(T) > 4 ? 8 : 4);
    std::vector<RefPlane> ref;
    fillSource(src, ref);
    Image<T> dst(dw, dh, layout, 0xFF, 8);
    const PlaneSize size{sw, sh};
    ASSERT_EQ(ownWarpAffinePlane(src.arg(), size, src.step, tr.srcRect, dst.arg(), dst.step,
                                 dstRect, format, &tr.c, code),
              StatusOk)
        << what;
    ASSERT_TRUE(dst.guardsIntact()) << what;
    ASSERT_TRUE(src.guardsIntact()) << what;
    const int32_t rx0 = tr.srcRect.x, ry0 = tr.srcRect.y;
    const int32_t rx1 = std::min(tr.srcRect.x + tr.srcRect.width, sw) - 1;
    const int32_t ry1 = std::min(tr.srcRect.y + tr.srcRect.height, sh) - 1;
    int written = 0;
    for (int32_t y = 0; y < dh; ++y) {
      for (int32_t x = 0; x < dw; ++x) {
        double px, py;
        ozmr_test::warpSourcePoint(tr.c, x, y, &px, &py);
        const double margin = std::fmin(std::fmin(px - rx0, rx1 - px), std::fmin(py - ry0, ry1 - py));
        const bool inRect = x >= dstRect.x && x < dstRect.x + dstRect.width && y >= dstRect.y &&
                            y < dstRect.y + dstRect.height;
        const bool inside = inRect && margin > 1e-7;
        const bool outside = !inRect || margin < -1e-7;
        for (int c = 0; c < kLayoutElems[layout] || c < kLayoutPlanes[layout]; ++c) {
          const T got = dst.at(x, y, c);
          const bool computed = c < kLayoutChannels[layout];
          if (outside || !computed) {
            ASSERT_TRUE(isSentinel(got)) << what << " pixel (" << x << ", " << y << ") channel "
                                         << c << " changed to " << +got;
            continue;
          }
          if (!inside) continue;
          // a nearest point within a hair of a half picks either neighbour
          if (code == 1 && (std::fabs(px - std::floor(px) - 0.5) < 1e-6 ||
                            std::fabs(py - std::floor(py) - 0.5) < 1e-6)) {
            continue;
          }
          const double want =
              ozmr_test::warpReference(ref[c], code, px, py, !std::is_same<T, double>::value);
          double expect = want;
          if (!std::is_floating_point<T>::value) {
            const double hi = std::is_same<T, uint8_t>::value ? 255.0 : 65535.0;
            expect = std::fmin(std::fmax(want, 0.0), hi);
          }
          const double tol = code == 1 ? 0.0 : tolerance<T>(code, expect);
          ASSERT_NEAR(static_cast<double>(got), expect, tol)
              << what << " pixel (" << x << ", " << y << ") channel " << c << " source (" << px
              << ", " << py << ")";
          ++written;
        }
      }
    }
    EXPECT_GT(written, 50) << what;
  }
}

struct FormatCase {
  int32_t type;
  int32_t layout;
};

class WarpPlaneFormats : public ::testing::TestWithParam<int32_t> {};

template <typename T>
void checkAllLayouts(int32_t code, bool c1Only) {
  for (int32_t layout = 0; layout < (c1Only ? 1 : 6); ++layout) checkFormat<T>(layout, code);
}

TEST_P(WarpPlaneFormats, EveryLayoutMatchesReference) {
  const int32_t code = GetParam();
  checkAllLayouts<uint8_t>(code, false);
  checkAllLayouts<uint16_t>(code, false);
  checkAllLayouts<float>(code, false);
  checkAllLayouts<double>(code, false);
}

INSTANTIATE_TEST_SUITE_P(Codes, WarpPlaneFormats, ::testing::Values(1, 2, 4, 6));

// ------------------------------------------------------------ the driver

struct Fixture8u {
  Image<uint8_t> src{8, 8, 0, 0};
  Image<uint8_t> dst{12, 12, 0, 0xFF};
  Fixture8u() {
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) src.at(x, y, 0) = static_cast<uint8_t>(10 * y + x);
  }
  Status run(const WarpCoeffs2D& c, PlaneRect sr, PlaneRect dr, int32_t code,
             PlaneSize size = {8, 8}) {
    return ownWarpAffinePlane(src.arg(), size, src.step, sr, dst.arg(), dst.step, dr, 0, &c, code);
  }
  bool untouched() {
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 12; ++x)
        if (dst.at(x, y, 0) != 0xFF) return false;
    return dst.guardsIntact();
  }
};

TEST(WarpPlaneDriver, ChecksInOrderAndWritesNothingOnFailure) {
  const WarpCoeffs2D id = warpCoeffs(1, 0, 0, 0, 1, 0);
  const WarpCoeffs2D singular = warpCoeffs(1, 2, 0, 1, 2, 0);
  const WarpCoeffs2D away = warpCoeffs(1, 0, 100, 0, 1, 0);
  struct Case {
    const char* name;
    WarpCoeffs2D c;
    PlaneSize size;
    PlaneRect sr, dr;
    int32_t code;
    Status want;
  };
  const Case cases[] = {
      {"width 0", id, {0, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusBadSize},
      {"src x < 0", id, {8, 8}, {-1, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusBadSize},
      {"dst height 0", id, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 0}, 1, StatusBadSize},
      {"bad size before bad code", id, {8, 8}, {0, 0, 0, 8}, {0, 0, 8, 8}, 3, StatusBadSize},
      {"code 3", id, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 3, StatusBadInterpolation},
      {"code 5", id, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 5, StatusBadInterpolation},
      {"code 7", id, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 7, StatusBadInterpolation},
      {"code 16", id, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 16, StatusBadInterpolation},
      {"code before singular", singular, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 16,
       StatusBadInterpolation},
      {"singular", singular, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusSingularTransform},
      {"singular before overlap", singular, {8, 8}, {8, 0, 8, 8}, {0, 0, 8, 8}, 1,
       StatusSingularTransform},
      {"x = W", id, {8, 8}, {8, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusPlaneNoOverlap},
      {"y = H", id, {8, 8}, {0, 8, 8, 8}, {0, 0, 8, 8}, 2, StatusPlaneNoOverlap},
      {"x = W - 1", id, {8, 8}, {7, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusRectTooSmall},
      {"height 1", id, {8, 8}, {0, 0, 8, 1}, {0, 0, 8, 8}, 1, StatusRectTooSmall},
      {"moved away", away, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, 1, StatusWarpEmpty},
  };
  for (const Case& k : cases) {
    Fixture8u f;
    const int64_t calls = ozmcoreTestAllocationCalls();
    EXPECT_EQ(f.run(k.c, k.sr, k.dr, k.code, k.size), k.want) << k.name;
    EXPECT_TRUE(f.untouched()) << k.name;
    EXPECT_EQ(ozmcoreTestAllocationCalls(), calls) << k.name;
  }
  Fixture8u f;
  EXPECT_EQ(ownWarpAffinePlane(nullptr, {8, 8}, 8, {0, 0, 8, 8}, f.dst.arg(), f.dst.step,
                               {0, 0, 8, 8}, 0, &id, 1),
            StatusNullPointer);
  EXPECT_EQ(ownWarpAffinePlane(f.src.arg(), {8, 8}, 8, {0, 0, 8, 8}, nullptr, f.dst.step,
                               {0, 0, 8, 8}, 0, &id, 1),
            StatusNullPointer);
  EXPECT_EQ(ownWarpAffinePlane(f.src.arg(), {8, 8}, 8, {0, 0, 8, 8}, f.dst.arg(), f.dst.step,
                               {0, 0, 8, 8}, 6, &id, 1),
            StatusBadArgument);
  EXPECT_TRUE(f.untouched());
}

TEST(WarpPlaneDriver, TinyScaleIsNotSingular) {
  Fixture8u f;
  const WarpCoeffs2D c = warpCoeffs(1e-6, 0, 0, 0, 1e-6, 0);
  // every destination pixel but (0, 0) maps far outside the source
  EXPECT_EQ(f.run(c, {0, 0, 8, 8}, {0, 0, 4, 4}, 1), StatusOk);
}

TEST(WarpPlaneDriver, IdentityIntoSubRectangleCopiesOnlyThatRectangle) {
  for (int32_t code : {1, 2, 1 | InterpSmoothEdge}) {
    Fixture8u f;
    ASSERT_EQ(f.run(warpCoeffs(1, 0, 0, 0, 1, 0), {0, 0, 8, 8}, {2, 2, 4, 4}, code), StatusOk);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const bool in = x >= 2 && x <= 5 && y >= 2 && y <= 5;
        const int want = in ? 10 * y + x : 0xFF;
        ASSERT_EQ(f.dst.at(x, y, 0), want) << "code " << code << " (" << x << ", " << y << ")";
      }
    EXPECT_TRUE(f.dst.guardsIntact());
  }
}

TEST(WarpPlaneDriver, DiamondTakesPixelFiveOneFromSourceOneZero) {
  Fixture8u f;
  ASSERT_EQ(f.run(warpCoeffs(1, -1, 4, 1, 1, 0), {0, 0, 3, 3}, {0, 0, 10, 10}, 1), StatusOk);
  EXPECT_EQ(f.dst.at(5, 1, 0), 1);
  EXPECT_EQ(f.dst.at(4, 0, 0), 0);
  EXPECT_EQ(f.dst.at(4, 4, 0), 22);
  EXPECT_EQ(f.dst.at(1, 1, 0), 0xFF);
}

TEST(WarpPlaneDriver, AllocationFailures) {
  const WarpCoeffs2D id = warpCoeffs(1, 0, 0, 0, 1, 0);
  for (int32_t code : {1, 2, 4, 6, 1 | InterpSmoothEdge}) {
    // the span array: an error, so a caller that tests for negative codes
    // never goes on with an unwritten destination
    Fixture8u f;
    const int64_t live = ozmcoreTestLiveBlocks();
    const auto failing = ozmr_test::ScopedAllocFailure::nth(1);
    EXPECT_EQ(f.run(id, {0, 0, 8, 8}, {0, 0, 8, 8}, code), StatusNoMemory) << code;
    EXPECT_TRUE(f.untouched()) << code;
    EXPECT_EQ(ozmcoreTestLiveBlocks(), live) << code;
  }
  {
    // the Lagrange row buffer: the span array is released again
    Fixture8u f;
    const int64_t live = ozmcoreTestLiveBlocks();
    const auto failing = ozmr_test::ScopedAllocFailure::nth(2);
    EXPECT_EQ(f.run(id, {0, 0, 8, 8}, {0, 0, 8, 8}, 4), StatusNoMemory);
    EXPECT_TRUE(f.untouched());
    EXPECT_EQ(ozmcoreTestLiveBlocks(), live);
  }
  {
    Fixture8u f;
    const int64_t live = ozmcoreTestLiveBlocks();
    EXPECT_EQ(f.run(id, {0, 0, 8, 8}, {0, 0, 8, 8}, 4), StatusOk);
    EXPECT_EQ(ozmcoreTestLiveBlocks(), live);
    EXPECT_EQ(f.dst.at(7, 7, 0), 77);
  }
}

TEST(WarpPlaneDriver, LagrangeOnNarrowPlaneRunsLinear) {
  const WarpCoeffs2D c = warpCoeffs(1.3, 0.2, 0.4, -0.1, 1.1, 0.3);
  Image<uint8_t> src(3, 8, 0, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 3; ++x) src.at(x, y, 0) = static_cast<uint8_t>((x * 97 + y * y * 31) & 0xFF);
  std::vector<uint8_t> results[3];
  const int32_t codes[3] = {4, 2, 6};
  for (int k = 0; k < 3; ++k) {
    Image<uint8_t> dst(12, 12, 0, 0xFF);
    ASSERT_EQ(ownWarpAffinePlane(src.arg(), {3, 8}, src.step, {0, 0, 3, 8}, dst.arg(), dst.step,
                                 {0, 0, 12, 12}, 0, &c, codes[k]),
              StatusOk);
    results[k].assign(dst.planes[0]->data(), dst.planes[0]->data() + dst.planes[0]->size());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[2], results[1]);
}

TEST(WarpPlaneDriver, PlanarPointerArraysAreLeftAlone) {
  Image<float> src(8, 8, 5, 0);
  Image<float> dst(8, 8, 5, 0xFF);
  void* srcCopy[4];
  void* dstCopy[4];
  std::memcpy(srcCopy, src.ptrs, sizeof srcCopy);
  std::memcpy(dstCopy, dst.ptrs, sizeof dstCopy);
  const WarpCoeffs2D c = warpCoeffs(0.9, 0.1, 0.5, -0.1, 0.9, 1.0);
  for (int32_t code : {1, 2, 4, 6}) {
    ASSERT_EQ(ownWarpAffinePlane(src.arg(), {8, 8}, src.step, {0, 0, 8, 8}, dst.arg(), dst.step,
                                 {0, 0, 8, 8}, 8 + 5, &c, code | InterpSmoothEdge),
              StatusOk);
    EXPECT_EQ(std::memcmp(srcCopy, src.ptrs, sizeof srcCopy), 0);
    EXPECT_EQ(std::memcmp(dstCopy, dst.ptrs, sizeof dstCopy), 0);
  }
  void* missing[4] = {src.ptrs[0], src.ptrs[1], src.ptrs[2], nullptr};
  EXPECT_EQ(ownWarpAffinePlane(missing, {8, 8}, src.step, {0, 0, 8, 8}, dst.arg(), dst.step,
                               {0, 0, 8, 8}, 8 + 5, &c, 1),
            StatusNullPointer);
  // three planes are enough for P3
  EXPECT_EQ(ownWarpAffinePlane(missing, {8, 8}, src.step, {0, 0, 8, 8}, dst.arg(), dst.step,
                               {0, 0, 8, 8}, 8 + 3, &c, 1),
            StatusOk);
}

TEST(WarpPlaneDriver, HugeScaleFillsTheBoxFromTheFirstSample) {
  // the cross product overflows; its sign still gives the orientation
  Fixture8u f;
  ASSERT_EQ(f.run(warpCoeffs(1e200, 0, 0, 0, 1e200, 0), {0, 0, 8, 8}, {0, 0, 10, 10}, 1),
            StatusOk);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(f.dst.at(x, y, 0), 0) << x << ", " << y;
  EXPECT_EQ(f.dst.at(10, 0, 0), 0xFF);
}

TEST(WarpPlaneDriver, NonFiniteTransformIsEmpty) {
  Fixture8u f;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(f.run(warpCoeffs(inf, 0, 0, 0, 1, 0), {0, 0, 8, 8}, {0, 0, 8, 8}, 2), StatusWarpEmpty);
  EXPECT_TRUE(f.untouched());
}

template <typename T>
void checkIdentityCopies(int32_t layout) {
  std::mt19937 rng(11);
  Image<T> src(9, 7, layout, 0);
  const int channels = std::max(kLayoutElems[layout], kLayoutPlanes[layout]);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x)
      for (int c = 0; c < channels; ++c)
        src.at(x, y, c) = static_cast<T>(rng() % (std::is_same<T, uint8_t>::value ? 256 : 65536));
  const WarpCoeffs2D id = warpCoeffs(1, 0, 0, 0, 1, 0);
  const int32_t format = typeCode<T>() * 8 + layout;
  for (int32_t code : {1, 2, 4, 6}) {
    Image<T> dst(9, 7, layout, 0xFF);
    ASSERT_EQ(ownWarpAffinePlane(src.arg(), {9, 7}, src.step, {0, 0, 9, 7}, dst.arg(), dst.step,
                                 {0, 0, 9, 7}, format, &id, code),
              StatusOk);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x)
        for (int c = 0; c < channels; ++c) {
          const bool computed = c < kLayoutChannels[layout];
          const T want = computed ? src.at(x, y, c) : static_cast<T>(~T(0));
          ASSERT_EQ(dst.at(x, y, c), want) << kLayoutNames[layout] << " code " << code << " ("
                                           << x << ", " << y << ") channel " << c;
        }
  }
}

TEST(WarpPlaneDriver, IdentityReproducesIntegerSamplesWithEveryMethod) {
  for (int32_t layout = 0; layout < 6; ++layout) {
    checkIdentityCopies<uint8_t>(layout);
    checkIdentityCopies<uint16_t>(layout);
  }
}

// ----------------------------------------------------------- kernels

WarpInverse2D inverseOf(double a0, double a1, double a2, double a3, double a4, double a5) {
  return WarpInverse2D{{a0, a1, a2, a3, a4, a5}};
}

TEST(WarpPlaneKernels, PinnedValuesTellTheFormsApart) {
  // one row of two samples 10 and 11, source point (0.5, 0)
  struct Case {
    const char* name;
    int32_t slot;
    double want;
  };
  const Case cases[] = {
      {"nearest 8u C1 rounds half up", 0, 11},
      {"linear 8u C1 (float, +0.5)", 1, 11},
      {"linear 8u C3 (Q14)", 5, 11},
      {"linear 16u C1 (ties to even)", 49, 10},
      {"linear 16u C3 (ties to even)", 53, 10},
      {"nearest 64f C1 (ties to even)", 72, 10},
      {"linear 32f C1", 25, 10.5},
      {"linear 64f C3", 77, 10.5},
  };
  for (const Case& k : cases) {
    const int32_t type = k.slot / 24;
    const int32_t layout = (k.slot / 4) % 6;
    const int elems = kLayoutElems[layout];
    const size_t size = type == 0 ? 1 : (type == 2 ? 2 : (type == 1 ? 4 : 8));
    std::vector<uint8_t> src(4 * elems * size * 2, 0), dst(4 * elems * size, 0);
    const int32_t step = static_cast<int32_t>(4 * elems * size);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < elems; ++c) {
          const double v = 10 + (x > 0 ? 1 : 0);
          uint8_t* p = src.data() + y * step + (x * elems + c) * size;
          if (type == 0) *p = static_cast<uint8_t>(v);
          if (type == 2) *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(v);
          if (type == 1) *reinterpret_cast<float*>(p) = static_cast<float>(v);
          if (type == 3) *reinterpret_cast<double*>(p) = v;
        }
    const WarpSpan span{0, 0};
    const WarpInverse2D inv = inverseOf(0, 0, 0.5, 0, 0, 0);
    ownWarpAffinePlaneTable[k.slot](src.data(), dst.data(), step, step, 0, 0, &span, &inv, 3, 1,
                                    nullptr);
    double got = 0;
    if (type == 0) got = dst[0];
    if (type == 2) got = *reinterpret_cast<uint16_t*>(dst.data());
    if (type == 1) got = *reinterpret_cast<float*>(dst.data());
    if (type == 3) got = *reinterpret_cast<double*>(dst.data());
    EXPECT_EQ(got, k.want) << k.name;
  }
}

// Windows where the vertical-first product form of the 16u C1 member and the
// difference form of the other 16u layouts round differently, and ties whose
// lower sample is odd (ties to even, not truncation) or even (not half up).
TEST(WarpPlaneKernels, SixteenBitLinearFormsAndTiesArePinnedPerLayout) {
  struct Case {
    int p00, p10, p01, p11;  // (0, 0), (1, 0), (0, 1), (1, 1)
    int tx4096, ty4096;      // fractions in units of 1/4096
    int verticalFirst, difference;
  };
  const Case kCases[] = {
      {34858, 45492, 60822, 48258, 224, 2675, 51567, 51568},
      {34221, 57739, 26966, 22167, 2703, 3243, 29202, 29201},
      {55976, 17922, 29850, 27407, 3873, 3966, 27300, 27301},
      {11, 12, 11, 12, 2048, 0, 12, 12},
      {11, 11, 12, 12, 0, 2048, 12, 12},
      {12, 13, 12, 13, 2048, 0, 12, 12},
  };
  for (int32_t layout = 0; layout < 6; ++layout) {
    for (const Case& c : kCases) {
      Image<uint16_t> src(2, 2, layout, 0);
      const int win[2][2] = {{c.p00, c.p10}, {c.p01, c.p11}};
      for (int ch = 0; ch < kLayoutElems[layout] * kLayoutPlanes[layout]; ++ch)
        for (int32_t y = 0; y < 2; ++y)
          for (int32_t x = 0; x < 2; ++x) src.at(x, y, ch) = static_cast<uint16_t>(win[y][x]);
      Image<uint16_t> dst(1, 1, layout, 0xFF);
      const WarpSpan span{0, 0};
      const WarpInverse2D inv = inverseOf(0, 0, c.tx4096 / 4096.0, 0, 0, c.ty4096 / 4096.0);
      ownWarpAffinePlaneTable[48 + 4 * layout + 1](src.arg(), dst.arg(), src.step, dst.step, 0, 0,
                                                   &span, &inv, 1, 1, nullptr);
      const int want = layout == 0 ? c.verticalFirst : c.difference;
      for (int ch = 0; ch < kLayoutChannels[layout]; ++ch) {
        EXPECT_EQ(dst.at(0, 0, ch), want) << kLayoutNames[layout] << " window " << c.p00 << " "
                                          << c.p10 << " " << c.p01 << " " << c.p11 << " channel "
                                          << ch;
      }
      EXPECT_TRUE(dst.guardsIntact()) << kLayoutNames[layout];
    }
  }
}

TEST(WarpPlaneKernels, EmptyRowsAndCallsWriteNothing) {
  std::vector<uint8_t> src(64, 7), dst(64, 0xFF);
  const WarpSpan spans[3] = {{2, 5}, {4, 3}, {1, 1}};
  const WarpInverse2D inv = inverseOf(1, 0, 0, 0, 1, 0);
  std::vector<float> buffer(16);
  for (int32_t col = 0; col < 4; ++col) {
    std::fill(dst.begin(), dst.end(), 0xFF);
    ownWarpAffinePlaneTable[col](src.data(), dst.data(), 8, 8, 2, 1, spans, &inv, 7, 7,
                                 buffer.data());
    for (uint8_t v : dst) ASSERT_EQ(v, 0xFF) << "column " << col;
    ownWarpAffinePlaneTable[col](src.data(), dst.data(), 8, 8, 0, 2, spans, &inv, 7, 7,
                                 buffer.data());
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool in = (y == 0 && x >= 2 && x <= 5) || (y == 2 && x == 1);
        ASSERT_EQ(dst[y * 8 + x], in ? 7 : 0xFF) << "column " << col << " (" << x << ", " << y << ")";
      }
  }
}

TEST(WarpPlaneKernels, CatmullRomFastAndBorderPathsSplitAtTies) {
  // samples 0, 0, 253, 253 around t = 0.5 sum to 126.5: the fast path rounds
  // to even, the border path adds one half and truncates
  for (int32_t originX : {2, 0}) {
    std::vector<uint8_t> src(8 * 8);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) src[y * 8 + x] = x <= originX ? 0 : 253;
    std::vector<uint8_t> dst(8, 0xFF);
    const WarpSpan span{0, 0};
    const WarpInverse2D inv = inverseOf(0, 0, originX + 0.5, 0, 0, 3.0);
    ownWarpAffinePlaneTable[3](src.data(), dst.data(), 8, 8, 0, 0, &span, &inv, 7, 7, nullptr);
    EXPECT_EQ(dst[0], originX == 2 ? 126 : 127) << "tap origin " << originX;
  }
}

// The bilinear and Catmull-Rom kernels compute four pixels of a span at
// once, the double Lagrange and Catmull-Rom kernels both axes of a pixel as
// a pair; the one-pixel form of the same kernel must give the same bytes, for
// spans of every length (tails of 1 to 3), inside the plane, at its edges
// and in its frame.
template <typename T, int L>
void checkFourLanesAgainstOne(WarpPlaneKernelFn four, WarpPlaneKernelFn oneAtATime,
                              bool pointsOutsideThePlane) {
  Image<T> src(17, 13, L, 0);
  std::vector<RefPlane> ref;
  fillSource(src, ref);
  if constexpr (std::is_floating_point<T>::value) {
    // a sample that is not a number and a negative zero travel alike
    src.at(9, 6, 0) = std::numeric_limits<T>::quiet_NaN();
    src.at(3, 2, kLayoutChannels[L] - 1) = T(-0.0);
  }
  constexpr int32_t kRows = 30;
  std::vector<WarpSpan> spans(kRows);
  for (int32_t r = 0; r < kRows; ++r) spans[r] = {r % 5, r % 5 + (r * 3) % 14 - 1};
  // the first two keep every point of the spans inside the plane, reaching
  // its last column and row; the third leaves it (the spans of the driver
  // never do, but the Catmull-Rom frame takes any point)
  // the fourth and fifth run over integers from -1 on and a hair below them,
  // where the windows meet the plane's frame
  const WarpInverse2D inverses[] = {inverseOf(0.5, 0.1, 0.3, 0.05, 0.38, 0.2),
                                    inverseOf(1.0, 0.0, 0.0, 0.0, 12.0 / 29.0, 0.0),
                                    inverseOf(0.83, 0.21, -1.3, -0.17, 0.91, 0.4),
                                    inverseOf(1.0, 0.0, -1.0, 0.0, 0.5, -1.0),
                                    inverseOf(1.0, 0.0, -5e-8, 0.0, 0.5, -5e-8)};
  for (const WarpInverse2D& inv : inverses) {
    if (&inv == &inverses[2] && !pointsOutsideThePlane) break;
    Image<T> many(20, kRows, L, 0xFF);
    Image<T> single(20, kRows, L, 0xFF);
    four(src.arg(), many.arg(), src.step, many.step, 0, kRows - 1, spans.data(), &inv, 16, 12,
         nullptr);
    oneAtATime(src.arg(), single.arg(), src.step, single.step, 0, kRows - 1, spans.data(), &inv,
               16, 12, nullptr);
    for (int p = 0; p < kLayoutPlanes[L]; ++p) {
      EXPECT_EQ(std::memcmp(many.planes[p]->data(), single.planes[p]->data(),
                            static_cast<size_t>(many.step) * kRows),
                0)
          << kLayoutNames[L] << " plane " << p;
    }
  }
}

template <typename T, int L>
void checkCatmullRomLanes() {
  checkFourLanesAgainstOne<T, L>(&warp_plane::catmullRomKernel<T, L, 4>,
                                 &warp_plane::catmullRomKernel<T, L, 1>, true);
}
template <int L>
void checkLagrangePairs() {
  checkFourLanesAgainstOne<double, L>(&warp_plane::lagrangeKernel<double, L, 4>,
                                      &warp_plane::lagrangeKernel<double, L, 1>, true);
}
template <typename T, int L>
void checkLinearLanes() {
  checkFourLanesAgainstOne<T, L>(&warp_plane::linearKernel<T, L, 4>,
                                 &warp_plane::linearKernel<T, L, 1>, false);
}

TEST(WarpPlaneKernels, CatmullRomFourPixelsAtOnceEqualOneAtATime) {
  checkCatmullRomLanes<uint8_t, 0>();
  checkCatmullRomLanes<uint8_t, 1>();
  checkCatmullRomLanes<uint8_t, 3>();
  checkCatmullRomLanes<uint16_t, 0>();
  checkCatmullRomLanes<uint16_t, 4>();
  checkCatmullRomLanes<float, 0>();
  checkCatmullRomLanes<float, 2>();
  checkCatmullRomLanes<float, 5>();
}

TEST(WarpPlaneKernels, DoubleCubicPairsEqualOnePixelAtATime) {
  checkCatmullRomLanes<double, 0>();
  checkCatmullRomLanes<double, 1>();
  checkCatmullRomLanes<double, 2>();
  checkCatmullRomLanes<double, 3>();
  checkCatmullRomLanes<double, 4>();
  checkCatmullRomLanes<double, 5>();
  checkLagrangePairs<0>();
  checkLagrangePairs<1>();
  checkLagrangePairs<2>();
  checkLagrangePairs<3>();
  checkLagrangePairs<4>();
  checkLagrangePairs<5>();
}

TEST(WarpPlaneKernels, BilinearFourPixelsAtOnceEqualOneAtATime) {
  checkLinearLanes<uint8_t, 0>();
  checkLinearLanes<uint8_t, 1>();
  checkLinearLanes<uint8_t, 5>();
  checkLinearLanes<uint16_t, 0>();
  checkLinearLanes<uint16_t, 2>();
}

TEST(WarpPlaneKernels, LagrangeUsesOnlyTwoFloatsPerPixel) {
  std::vector<uint16_t> src(8 * 8);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(100 * i);
  std::vector<uint16_t> dst(8, 0xFFFF);
  std::vector<float> buffer(2 * 6 + 4, -123.0f);
  const WarpSpan span{1, 6};
  const WarpInverse2D inv = inverseOf(1, 0, 0, 0, 1, 2);
  ownWarpAffinePlaneTable[48 + 2](src.data(), dst.data(), 16, 16, 0, 0, &span, &inv, 7, 7,
                                  buffer.data());
  for (int32_t x = 1; x <= 6; ++x) EXPECT_EQ(dst[x], src[2 * 8 + x]) << x;
  EXPECT_EQ(dst[0], 0xFFFF);
  EXPECT_EQ(dst[7], 0xFFFF);
  for (size_t i = 12; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], -123.0f) << i;
}

TEST(WarpPlaneKernels, LagrangeDoublesSkipPointsOutsideTheBand) {
  std::vector<double> src(8 * 8, 5.0), dst(8, -1.0);
  const WarpSpan span{0, 7};
  // x runs from -3 to 11: only -1 .. 8 is computed
  const WarpInverse2D inv = inverseOf(2, 0, -3, 0, 0, 3);
  ownWarpAffinePlaneTable[72 + 2](src.data(), dst.data(), 64, 64, 0, 0, &span, &inv, 7, 7,
                                  nullptr);
  for (int32_t x = 0; x < 8; ++x) {
    const double sx = 2.0 * x - 3;
    if (sx >= -1 && sx <= 8) {
      EXPECT_NEAR(dst[x], 5.0, 1e-12) << x;
    } else {
      EXPECT_EQ(dst[x], -1.0) << x;
    }
  }
}

TEST(WarpPlaneKernels, LagrangeDoublesHoldTheWindowInsideThePlane) {
  // an 8 x 8 plane inside a frame of NaN: a tap outside the plane poisons
  // the result; inside, the cubic reproduces 1 + 2x + 3y + xy exactly
  constexpr int32_t kFrameW = 10, kFrameH = 10;
  std::vector<double> frame(static_cast<size_t>(kFrameW) * kFrameH, std::nan(""));
  const auto poly = [](double x, double y) { return 1.0 + 2.0 * x + 3.0 * y + x * y; };
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) frame[static_cast<size_t>(y + 1) * kFrameW + x + 1] = poly(x, y);
  const double* plane = frame.data() + kFrameW + 1;
  struct Case {
    double sx0, sy;
  };
  // the span's source points run from sx0 in steps of 1 along one row
  const Case cases[] = {{-1.0, -1.0}, {-1.0, 2.5}, {-0.5, -1.0}, {-1.0, 8.0}, {5.0, -1.0}};
  for (const Case& k : cases) {
    std::vector<double> dst(4, -7.0);
    const WarpSpan span{0, 3};
    const WarpInverse2D inv = inverseOf(1, 0, k.sx0, 0, 0, k.sy);
    ownWarpAffinePlaneTable[72 + 2](plane, dst.data(), kFrameW * 8, 32, 0, 0, &span, &inv, 7, 7,
                                    nullptr);
    for (int32_t x = 0; x < 4; ++x) {
      const double sx = k.sx0 + x;
      EXPECT_NEAR(dst[x], poly(sx, k.sy), 1e-9) << "(" << sx << ", " << k.sy << ")";
    }
  }
}

// ------------------------------------------------------ smooth edges

TEST(WarpSmoothEdges, AxisAlignedWarpIsUnchanged) {
  Fixture8u a, b;
  const WarpCoeffs2D c = warpCoeffs(1, 0, 1, 0, 1, 2);
  ASSERT_EQ(a.run(c, {0, 0, 8, 8}, {0, 0, 12, 12}, 2), StatusOk);
  ASSERT_EQ(b.run(c, {0, 0, 8, 8}, {0, 0, 12, 12}, 2 | InterpSmoothEdge), StatusOk);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(a.dst.at(x, y, 0), b.dst.at(x, y, 0)) << x << "," << y;
}

// A C1 destination plane of w x h pixels inside a guard band of g pixels on
// every side, all of one buffer: the plane's origin lies g rows and g
// columns into it, so a pixel the pass reaches outside the plane lands on
// the band, where it shows as a changed value in any build.
template <typename T>
struct BandedPlane {
  static constexpr int32_t g = 2;
  int32_t w, h, step;
  std::vector<T> all;
  BandedPlane(int32_t w_, int32_t h_, T band)
      : w(w_), h(h_), step(static_cast<int32_t>((w_ + 2 * g) * sizeof(T))),
        all(static_cast<size_t>(w_ + 2 * g) * (h_ + 2 * g), band) {}
  // x and y from -g to w - 1 + g (or h - 1 + g)
  T& at(int32_t x, int32_t y) { return all[static_cast<size_t>(y + g) * (w + 2 * g) + x + g]; }
  T* origin() { return &at(0, 0); }
  bool inPlane(int32_t x, int32_t y) const { return x >= 0 && x < w && y >= 0 && y < h; }
};

template <typename T>
bool sameSample(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The quadrangle's right edge runs down from (5, 6) to (5.5, 8) (orientation
// 1: the inside lies to its left).  It crosses row 6 at the pixel centre 5
// (nothing to do), row 7 at 5.25 and row 8 at 5.5: the outer pixels (6, 7)
// and (6, 8) keep 0.75 and 0.5 of their own value and take the rest from
// their left neighbours.  8u and 16u add 0.5 and truncate, so 150.5 is
// stored as 151 (not 150, as ties to even or plain truncation would give);
// 32f and 64f keep the blend.  No other pixel changes, in the plane or in
// the band around it.
template <typename T>
void expectEdgeBlendOfRows7And8(PixelFormatCode format, T want7, T want8) {
  BandedPlane<T> img(12, 12, T(0));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) img.at(x, y) = T(x == 6 ? 100 : 200);
  img.at(5, 8) = T(201);
  const BandedPlane<T> before = img;
  const WarpQuad quad{{{5, 6}, {5.5, 8}, {2, 8}, {2, 6}}};
  const WarpBox box{0, 0, 11, 11};
  ownWarpSmoothEdges(img.origin(), img.step, format, &quad, box, 1);
  EXPECT_TRUE(sameSample(img.at(6, 7), want7)) << "format " << format << ": " << +img.at(6, 7);
  EXPECT_TRUE(sameSample(img.at(6, 8), want8)) << "format " << format << ": " << +img.at(6, 8);
  for (int32_t y = -img.g; y < 12 + img.g; ++y)
    for (int32_t x = -img.g; x < 12 + img.g; ++x) {
      if (x == 6 && (y == 7 || y == 8)) continue;
      EXPECT_TRUE(sameSample(img.at(x, y), const_cast<BandedPlane<T>&>(before).at(x, y)))
          << "format " << format << ": pixel (" << x << ", " << y << ") changed";
    }
}

TEST(WarpSmoothEdges, BlendsOuterPixelByDistance) {
  expectEdgeBlendOfRows7And8<uint8_t>(0, 125, 151);
  expectEdgeBlendOfRows7And8<uint16_t>(16, 125, 151);
  expectEdgeBlendOfRows7And8<float>(8, 125.0f, 150.5f);
  expectEdgeBlendOfRows7And8<double>(24, 125.0, 150.5);
}

TEST(WarpSmoothEdges, PassBlendsEdgeCrossingOfRow) {
  // quadrangle with its right edge running down from (5, 6) to (5.5, 8)
  std::vector<uint8_t> img(12 * 12, 200);
  for (int32_t y = 0; y < 12; ++y) img[y * 12 + 6] = 100;
  const WarpQuad quad{{{2, 6}, {5, 6}, {5.5, 8}, {2, 8}}};
  const WarpBox box{0, 0, 11, 11};
  ownWarpSmoothEdges(img.data(), 12, 0, &quad, box, 1);
  EXPECT_EQ(img[7 * 12 + 6], 125);
  // row 6 meets the edge at the pixel centre 5: untouched; row 8 at 5.5,
  // the last crossing of the edge: halves of 100 and 200
  EXPECT_EQ(img[6 * 12 + 6], 100);
  EXPECT_EQ(img[8 * 12 + 6], 150);
  EXPECT_EQ(img[8 * 12 + 5], 200) << "the inner pixel is only read";
}

TEST(WarpSmoothEdges, SinglePrecisionBlendIsRoundedToNearest) {
  // 0.75 (1 + 2u) + 0.25 (1 + u) = 1 + 1.75u with u = 2^-23: the nearest
  // single is 1 + 2u, truncation would give 1 + u
  const float u = std::ldexp(1.0f, -23);
  float img[2] = {1.0f + 2 * u, 1.0f + u};
  ownBlendPixelPair(img, 8, 8, 0, 0, 1, 0, 0.75, 0.25);
  EXPECT_EQ(img[0], 1.0f + 2 * u);
  EXPECT_EQ(img[1], 1.0f + u);
}

TEST(WarpSmoothEdges, NeverTouchesPixelsOutsideTheBox) {
  // an edge ending on the box's top side at a column centre: its crossing
  // of that column rounds a hair above the box (-5.6e-17 at column 4), so
  // that floor and ceil straddle the side.  The destination fills its whole
  // plane, which lies inside a band of zeros: a blend into row -1 would
  // take a tiny share of a source value there and leave it non-zero.
  const WarpCoeffs2D c = warpCoeffs(0.3, 0.6, -2, 0.2, -0.6, 3);
  auto run = [&](auto sample, PixelFormatCode format) {
    using T = decltype(sample);
    Image<T> src(9, 8, 0, 0);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 9; ++x) src.at(x, y, 0) = static_cast<T>(20 * x + y + 1);
    const T sentinel = static_cast<T>(-7);
    BandedPlane<T> dst(9, 11, T(0));
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 9; ++x) dst.at(x, y) = sentinel;
    ASSERT_EQ(ownWarpAffinePlane(src.arg(), {9, 8}, src.step, {0, 0, 9, 8}, dst.origin(),
                                 dst.step, {0, 0, 9, 11}, format, &c, 2 | InterpSmoothEdge),
              StatusOk);
    int changed = 0;
    for (int32_t y = -dst.g; y < 11 + dst.g; ++y)
      for (int32_t x = -dst.g; x < 9 + dst.g; ++x) {
        if (dst.inPlane(x, y)) {
          changed += !sameSample(dst.at(x, y), sentinel);
          continue;
        }
        EXPECT_TRUE(sameSample(dst.at(x, y), T(0)))
            << "format " << format << ": pixel (" << x << ", " << y
            << ") outside the destination holds " << dst.at(x, y);
      }
    EXPECT_GT(changed, 10) << "format " << format;
  };
  run(0.0f, 8);
  run(0.0, 24);
}

TEST(WarpSmoothEdges, BlendsAllFourChannelsOfAC4) {
  std::vector<uint8_t> img(4 * 4 * 2, 0);
  for (int c = 0; c < 4; ++c) {
    img[c] = 100;      // written pixel (0, 0)
    img[4 + c] = 200;  // read pixel (1, 0)
  }
  ownBlendPixelPair(img.data(), 16, 2, 0, 0, 1, 0, 0.75, 0.25);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(img[c], 125) << c;
}

}  // namespace
