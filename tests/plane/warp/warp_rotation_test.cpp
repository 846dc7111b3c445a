// Right-angle rotations built from cos and sin: coefficients such as 6.1e-17
// in place of 0 put the source points of boundary pixels a rounding error
// outside the source rectangle; they must still be written, with the values
// of the exact rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "plane/warp/warp_plane.h"
#include "support/warp_plane_reference.h"
#include "volume/warp/warp_volume.h"

namespace {

using namespace ozmr;
using ozmr_test::warpCoeffs;

template <typename T>
constexpr int32_t formatOf() {
  if (std::is_same<T, uint8_t>::value) return 0;
  if (std::is_same<T, float>::value) return 8;
  if (std::is_same<T, uint16_t>::value) return 16;
  return 24;
}

// Rotation by quarter turns about the plane's centre, from the given cosine
// and sine.
WarpCoeffs2D rotationAboutCentre(double c, double s, int32_t w, int32_t h) {
  const double cx = 0.5 * (w - 1);
  const double cy = 0.5 * (h - 1);
  return warpCoeffs(c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy);
}

// cos and sin of k quarter turns, once as the library functions give them
// and once exactly.
void quarterTurn(int k, bool exact, double* c, double* s) {
  if (exact) {
    const double cs[4] = {1, 0, -1, 0};
    *c = cs[k & 3];
    *s = cs[(k + 3) & 3];
  } else {
    const double a = k * (M_PI / 2);
    *c = std::cos(a);
    *s = std::sin(a);
  }
}

template <typename T>
struct Plane {
  int32_t w, h, step;
  std::vector<T> v;
  Plane(int32_t w_, int32_t h_) : w(w_), h(h_), step(w_ * static_cast<int32_t>(sizeof(T))),
                                  v(static_cast<size_t>(w_) * h_) {}
  T& at(int32_t x, int32_t y) { return v[static_cast<size_t>(y) * w + x]; }
  T at(int32_t x, int32_t y) const { return v[static_cast<size_t>(y) * w + x]; }
};

template <typename T>
bool isSentinel(T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (uint8_t x : b)
    if (x != 0xA5) return false;
  return true;
}

template <typename T>
Plane<T> sourcePlane(int32_t w, int32_t h) {
  Plane<T> p(w, h);
  for (int32_t y = 0; y < h; ++y)
    // below the sentinel byte 0xA5
    for (int32_t x = 0; x < w; ++x) p.at(x, y) = static_cast<T>((7 * x + 13 * y + x * y) % 157);
  return p;
}

template <typename T>
Plane<T> warp(const Plane<T>& src, const WarpCoeffs2D& c, int32_t code, Status* st) {
  Plane<T> dst(src.w, src.h);
  std::memset(dst.v.data(), 0xA5, dst.v.size() * sizeof(T));
  *st = ownWarpAffinePlane(src.v.data(), {src.w, src.h}, src.step, {0, 0, src.w, src.h},
                           dst.v.data(), dst.step, {0, 0, dst.w, dst.h}, formatOf<T>(), &c, code);
  return dst;
}

template <typename T>
void checkRotations(int32_t code) {
  const int32_t sizes[][2] = {{4, 4}, {5, 5}, {8, 8}, {9, 9}, {16, 16}, {31, 31},
                              {64, 64}, {100, 100}, {129, 129}, {256, 256}, {512, 512},
                              {4, 7}, {12, 5}, {40, 23}};
  for (const auto& sz : sizes) {
    const Plane<T> src = sourcePlane<T>(sz[0], sz[1]);
    for (int k = 1; k <= 3; ++k) {
      // quarter turns keep a square on itself; other shapes only by half turns
      if (sz[0] != sz[1] && k != 2) continue;
      double c, s;
      quarterTurn(k, true, &c, &s);
      Status st;
      const Plane<T> want = warp(src, rotationAboutCentre(c, s, sz[0], sz[1]), code, &st);
      ASSERT_EQ(st, StatusOk);
      quarterTurn(k, false, &c, &s);
      const Plane<T> got = warp(src, rotationAboutCentre(c, s, sz[0], sz[1]), code, &st);
      ASSERT_EQ(st, StatusOk);
      int64_t missing = 0;
      for (int32_t y = 0; y < sz[1]; ++y)
        for (int32_t x = 0; x < sz[0]; ++x) {
          const T a = want.v[static_cast<size_t>(y) * sz[0] + x];
          const T b = got.v[static_cast<size_t>(y) * sz[0] + x];
          ASSERT_FALSE(isSentinel(a)) << "exact rotation leaves (" << x << ", " << y << ")";
          if (isSentinel(b)) {
            ++missing;
            continue;
          }
          if (std::is_floating_point<T>::value) {
            // the sine's rounding moves the point by about 1e-16 of a pixel
            EXPECT_NEAR(static_cast<double>(b), static_cast<double>(a), 1e-9)
                << sz[0] << "x" << sz[1] << " turn " << k << " code " << code << " at (" << x
                << ", " << y << ")";
          } else {
            ASSERT_EQ(b, a) << sz[0] << "x" << sz[1] << " turn " << k << " code " << code
                            << " at (" << x << ", " << y << ")";
          }
        }
      EXPECT_EQ(missing, 0) << sz[0] << "x" << sz[1] << " turn " << k << " code " << code;
    }
  }
}

// A point one millionth of a pixel outside the source rectangle is still
// rejected: shifting the rotation by 1e-6 leaves exactly the pixels whose
// exact source point lies outside unwritten.
template <typename T>
void checkShiftedRotations(int32_t code) {
  for (int32_t n : {4, 8, 33}) {
    const Plane<T> src = sourcePlane<T>(n, n);
    for (int k = 1; k <= 3; ++k) {
      for (const double shift : {1e-6, -1e-6}) {
        double c, s;
        quarterTurn(k, false, &c, &s);
        WarpCoeffs2D m = rotationAboutCentre(c, s, n, n);
        m.m[0][2] += shift;
        m.m[1][2] += shift;
        Status st;
        const Plane<T> got = warp(src, m, code, &st);
        ASSERT_EQ(st, StatusOk);
        quarterTurn(k, true, &c, &s);
        WarpCoeffs2D e = rotationAboutCentre(c, s, n, n);
        e.m[0][2] += shift;
        e.m[1][2] += shift;
        for (int32_t y = 0; y < n; ++y)
          for (int32_t x = 0; x < n; ++x) {
            double px, py;
            ozmr_test::warpSourcePoint(e, x, y, &px, &py);
            const bool inside = px >= 0 && px <= n - 1 && py >= 0 && py <= n - 1;
            EXPECT_EQ(!isSentinel(got.at(x, y)), inside)
                << n << " turn " << k << " shift " << shift << " code " << code << " at (" << x
                << ", " << y << ") from (" << px << ", " << py << ")";
          }
      }
    }
  }
}

class WarpRightAngles : public ::testing::TestWithParam<int32_t> {};

TEST_P(WarpRightAngles, WriteEveryPixelOfTheExactRotation) {
  checkRotations<uint8_t>(GetParam());
  checkRotations<uint16_t>(GetParam());
  checkRotations<float>(GetParam());
  checkRotations<double>(GetParam());
}

TEST_P(WarpRightAngles, StillRejectPointsJustOutside) {
  checkShiftedRotations<uint8_t>(GetParam());
  checkShiftedRotations<uint16_t>(GetParam());
  checkShiftedRotations<float>(GetParam());
  checkShiftedRotations<double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, WarpRightAngles, ::testing::Values(1, 2, 4, 6));

TEST(WarpRightAngles, DepthOneVolumeTurnedAboutItsCentreWritesEveryPixel) {
  std::vector<uint8_t> src(64), dst(64);
  for (int i = 0; i < 64; ++i) src[i] = static_cast<uint8_t>(i);
  const uint8_t* srcSlices[1] = {src.data()};
  uint8_t* dstSlices[1] = {dst.data()};
  for (int k = 1; k <= 3; ++k) {
    for (int32_t code : {1, 2, 4, 6}) {
      double c, s;
      quarterTurn(k, false, &c, &s);
      const WarpCoeffs2D m = rotationAboutCentre(c, s, 8, 8);
      WarpCoeffs3D m3{};
      m3.m[0][0] = m.m[0][0];
      m3.m[0][1] = m.m[0][1];
      m3.m[0][3] = m.m[0][2];
      m3.m[1][0] = m.m[1][0];
      m3.m[1][1] = m.m[1][1];
      m3.m[1][3] = m.m[1][2];
      m3.m[2][2] = 1;
      std::memset(dst.data(), 0xA5, dst.size());
      ASSERT_EQ(ozmr_impl::ozmrWarpAffine_8u_C1PV(srcSlices, {8, 8, 1}, 8, {0, 0, 0, 8, 8, 1},
                                                  dstSlices, 8, {0, 0, 0, 8, 8, 1}, &m3, code),
                StatusOk);
      int written = 0;
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
          // the exact quarter turn about (3.5, 3.5)
          const int32_t sx = k == 1 ? y : (k == 2 ? 7 - x : 7 - y);
          const int32_t sy = k == 1 ? 7 - x : (k == 2 ? 7 - y : x);
          if (dst[8 * y + x] != 0xA5) ++written;
          // every method reproduces the integer samples the exact turn lands on
          EXPECT_EQ(dst[8 * y + x], src[8 * sy + sx])
              << "turn " << k << " code " << code << " (" << x << ", " << y << ")";
        }
      EXPECT_EQ(written, 64) << "turn " << k << " code " << code;
    }
  }
}

}  // namespace
