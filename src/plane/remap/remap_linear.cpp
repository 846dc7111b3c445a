// Bilinear plane-remap row kernels for every sample type and layout, and the
// 8u, 16u and 32f bilinear rows that take no region and write every pixel.
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"

namespace ozmr {
namespace {

using remap_rows::Interleaved;
using remap_rows::Planar;
using remap_rows::Sample;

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
  int32_t k = remap_rows::truncInt(c);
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
  return remap_rows::nearestInt(product);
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

template <typename T, LinearArith A, typename Rows, typename C>
void linearRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
               int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  remap_rows::forEachAccepted(
      xRow, yRow, width, firstX, firstY, lastX, lastY,
      [&](int32_t i, C x, C y) { linearPixel<T, A>(rows, i, x, y, lastColumn, lastRow); });
}

// Every pixel of the row, with the taps bounded by the given last column
// and row instead of a region.
template <typename T, LinearArith A, typename Rows>
void linearRowNoRoi(const Rows& rows, const float* xRow, const float* yRow, int32_t width,
                    int32_t lastColumn, int32_t lastRow) {
  for (int32_t i = 0; i < width; ++i)
    linearPixel<T, A>(rows, i, xRow[i], yRow[i], lastColumn, lastRow);
}

}  // namespace

#define OZMR_LINEAR_C(tn, T, C, layout, stride, channels, arith, noRoi)                         \
  OZMR_REMAP_ROW_C(ownRemapLinearRow_##tn##_##layout, T, C) {                                   \
    linearRow<T, arith>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, width, \
                        firstX, firstY, lastX, lastY, lastColumn, lastRow);                     \
  }                                                                                             \
  OZMR_REMAP_NOROI_C_##noRoi(tn, T, layout, stride, channels, arith)
#define OZMR_LINEAR_P(tn, T, C, layout, planes, arith, noRoi)                                    \
  OZMR_REMAP_ROW_P(ownRemapLinearRow_##tn##_##layout, T, C) {                                    \
    linearRow<T, arith>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, width, firstX, firstY, \
                        lastX, lastY, lastColumn, lastRow);                                      \
  }                                                                                              \
  OZMR_REMAP_NOROI_P_##noRoi(tn, T, layout, planes, arith)
// The kernels without region test exist for 8u, 16u and 32f only.
#define OZMR_REMAP_NOROI_C_withNoRoi(tn, T, layout, stride, channels, arith)                  \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_##layout, T) {                             \
    linearRowNoRoi<T, arith>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, \
                             width, lastColumn, lastRow);                                     \
  }
#define OZMR_REMAP_NOROI_P_withNoRoi(tn, T, layout, planes, arith)                                \
  OZMR_REMAP_NOROI_P(ownRemapLinearRowNoRoi_##tn##_##layout, T) {                                 \
    linearRowNoRoi<T, arith>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, width, lastColumn, \
                             lastRow);                                                            \
  }
#define OZMR_REMAP_NOROI_C_regionOnly(tn, T, layout, stride, channels, arith)
#define OZMR_REMAP_NOROI_P_regionOnly(tn, T, layout, planes, arith)
// The C1 members of 16u and 32f use the weighted sum, the other layouts the
// difference form; the two differ only in float rounding.  16s and 64f use
// the difference form in every layout.
#define OZMR_LINEAR_FAMILY(tn, T, C, c1, other, noRoi) \
  OZMR_LINEAR_C(tn, T, C, C1, 1, 1, c1, noRoi)         \
  OZMR_LINEAR_C(tn, T, C, C3, 3, 3, other, noRoi)      \
  OZMR_LINEAR_C(tn, T, C, C4, 4, 4, other, noRoi)      \
  OZMR_LINEAR_C(tn, T, C, AC4, 4, 3, other, noRoi)     \
  OZMR_LINEAR_P(tn, T, C, P3, 3, other, noRoi)         \
  OZMR_LINEAR_P(tn, T, C, P4, 4, other, noRoi)

OZMR_LINEAR_FAMILY(8u, uint8_t, float, LinearArith::kFixedQ14, LinearArith::kFixedQ14, withNoRoi)
OZMR_LINEAR_FAMILY(16u, uint16_t, float, LinearArith::kWeightedSum, LinearArith::kDifference,
                   withNoRoi)
OZMR_LINEAR_FAMILY(32f, float, float, LinearArith::kWeightedSum, LinearArith::kDifference,
                   withNoRoi)
OZMR_LINEAR_FAMILY(16s, int16_t, float, LinearArith::kDifference, LinearArith::kDifference,
                   regionOnly)
OZMR_LINEAR_FAMILY(64f, double, double, LinearArith::kDifference, LinearArith::kDifference,
                   regionOnly)

}  // namespace ozmr
