// The one-pixel forms of the nearest and bilinear plane-remap rows: each
// pixel's coordinates, tap pair, fraction and sums in scalar arithmetic, in
// the order that defines the results.  The row kernels run vector forms of
// these; the tests hold the two against each other byte for byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_layout.h"

namespace ozmr {
namespace remap_rows {

// How the 2x2 window is weighted.
enum class LinearArith {
  kFixedQ14,     // 8u: Q14 weights, row sums shifted down by 8, result (V + 33) >> 20
  kWeightedSum,  // p0 * (1 - f) + p1 * f
  kDifference,   // p0 + (p1 - p0) * f
};

// The pair of taps starts at the truncated coordinate and steps back at the
// plane's last column, so a coordinate there gets the fraction exactly 1.
// The pair depends on the plane, never on the region.  The 64f kernels take
// the pair and the fraction from the double coordinate.
//
// The kernels without region test trust their caller's coordinates; the
// pair is also held in 0 .. last - 1 so that a coordinate outside their
// stated range (or not a number) cannot reach a sample outside the plane.
// Inside the range the hold changes nothing.
template <typename C>
inline int32_t linearTap(C c, int32_t last, C* frac) {
  int32_t k = truncInt(c);
  if (k >= last) k = last - 1;
  if (k < 0) k = 0;
  *frac = c - static_cast<C>(k);
  return k;
}

// The Q14 weight of the second tap of a pair, from the fraction times 16384.
// It is capped at one: only the kernels without region test see fractions
// above it (between the last column and one past it), and there the pair
// gives the last column's value.  A product that is not a number falls to the
// cap, and one below zero (a coordinate those kernels must not be given) to
// zero, so the weights stay in 0 .. 16384 whatever the coordinate.
inline int32_t q14Fraction(float product) {
  if (!(product < 16384.0f)) return 16384;
  if (product < 0.0f) return 0;
  return nearestInt(product);
}

// One pixel at (x, y) into every channel or plane of pixel i.  C is the
// coordinate type and also the working precision of the float forms:
// single precision, double in the 64f kernels.
template <typename T, LinearArith A, typename Rows, typename C>
inline void linearPixel(const Rows& rows, int32_t i, C x, C y, int32_t lastColumn,
                        int32_t lastRow) {
  C fx;
  C fy;
  const int32_t kx = linearTap(x, lastColumn, &fx);
  const int32_t ky = linearTap(y, lastRow, &fy);

  if constexpr (A == LinearArith::kFixedQ14) {
    const int32_t qx = q14Fraction(fx * 16384.0f);
    const int32_t qy = q14Fraction(fy * 16384.0f);
    const int16_t wx0 = static_cast<int16_t>(16384 - qx);
    const int16_t wx1 = static_cast<int16_t>(qx);
    const int16_t wy0 = static_cast<int16_t>(16384 - qy);
    const int16_t wy1 = static_cast<int16_t>(qy);
    for (int32_t k = 0; k < rows.count(); ++k) {
      const int32_t s0 = rows.tap(k, kx, ky) * wx0 + rows.tap(k, kx + 1, ky) * wx1;
      const int32_t s1 = rows.tap(k, kx, ky + 1) * wx0 + rows.tap(k, kx + 1, ky + 1) * wx1;
      const int16_t r0 = static_cast<int16_t>(s0 >> 8);
      const int16_t r1 = static_cast<int16_t>(s1 >> 8);
      const int32_t v = r0 * wy0 + r1 * wy1;
      // a bias of 33, not half of 2^20: the result is rounded down
      *rows.out(k, i) = static_cast<T>((v + 33) >> 20);
    }
  } else {
    for (int32_t k = 0; k < rows.count(); ++k) {
      const C p00 = static_cast<C>(rows.tap(k, kx, ky));
      const C p01 = static_cast<C>(rows.tap(k, kx + 1, ky));
      const C p10 = static_cast<C>(rows.tap(k, kx, ky + 1));
      const C p11 = static_cast<C>(rows.tap(k, kx + 1, ky + 1));
      C v;
      if constexpr (A == LinearArith::kWeightedSum) {
        const C gx = C(1) - fx;
        const C gy = C(1) - fy;
        const C a = p00 * gx + p01 * fx;
        const C b = p10 * gx + p11 * fx;
        v = a * gy + b * fy;
      } else {
        const C a = p00 + (p01 - p00) * fx;
        const C b = p10 + (p11 - p10) * fx;
        v = a + (b - a) * fy;
      }
      *rows.out(k, i) = Sample<T>::storeNearest(v);
    }
  }
}

// A bilinear row pixel by pixel: with the region test, or (Region = false)
// every pixel.
template <typename T, LinearArith A, bool Region, typename Rows, typename C>
void linearRowPlain(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                    int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                    int32_t lastRow) {
  for (int32_t i = 0; i < width; ++i) {
    const C x = xRow[i];
    const C y = yRow[i];
    if (Region && !inRegion(x, y, firstX, firstY, lastX, lastY)) continue;
    linearPixel<T, A>(rows, i, x, y, lastColumn, lastRow);
  }
}

// A nearest row pixel by pixel: S is the raw sample (1, 2, 4 or 8 bytes),
// srcPlane / dstPlane the plane origins (one for the interleaved layouts),
// dstRow the row's byte offset in every destination plane.
template <typename S, typename Layout, typename C>
void nearestRowPlain(const uint8_t* const* srcPlane, int32_t srcStep, uint8_t* const* dstPlane,
                     int64_t dstRow, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                     int32_t firstY, int32_t lastX, int32_t lastY) {
  for (int32_t i = 0; i < width; ++i) {
    const C x = xRow[i];
    const C y = yRow[i];
    if (!ownRemapInRegion(x, y, firstX, firstY, lastX, lastY)) continue;
    // halves go up: the coordinate is at least 0 here, so adding one half
    // and truncating rounds to the nearer column
    const C hx = x + static_cast<C>(0.5);
    const C hy = y + static_cast<C>(0.5);
    int32_t u = static_cast<int32_t>(hx);
    int32_t v = static_cast<int32_t>(hy);
    // from 2^23 on the single-precision sum can round up past the region
    if (u > lastX) u = lastX;
    if (v > lastY) v = lastY;
    const int64_t srcOff = static_cast<int64_t>(v) * srcStep;
    for (int k = 0; k < Layout::kPlanes; ++k) {
      const S* sp = reinterpret_cast<const S*>(srcPlane[k] + srcOff) +
                    static_cast<int64_t>(u) * Layout::kStride;
      S* dp =
          reinterpret_cast<S*>(dstPlane[k] + dstRow) + static_cast<int64_t>(i) * Layout::kStride;
      // the whole pixel in one move (AC4: its first three samples)
      std::memcpy(dp, sp, sizeof(S) * Layout::kChannels);
    }
  }
}

}  // namespace remap_rows
}  // namespace ozmr
