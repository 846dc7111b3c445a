// Bilinear plane-remap row kernels for every sample type and layout, and the
// 8u, 16u and 32f bilinear rows that take no region and write every pixel.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_row_lanes.h"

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

// ---- four pixels at once (single-precision coordinates)

// The tap pair's first column (row) of every lane and the fraction, as
// linearTap gives them.
inline __m128i linearTapLanes(__m128 c, int32_t last, __m128* frac) {
  __m128i k = remap_rows::truncLanes(c);
  k = _mm_min_epi32(k, _mm_set1_epi32(last - 1));
  k = _mm_max_epi32(k, _mm_setzero_si128());
  *frac = _mm_sub_ps(c, _mm_cvtepi32_ps(k));
  return k;
}

// q14Fraction in every lane.
inline __m128i q14FractionLanes(__m128 product) {
  const __m128i n = remap_rows::nearestLanes(product);
  const __m128 below = _mm_cmplt_ps(product, _mm_set1_ps(16384.0f));
  const __m128i held = _mm_blendv_epi8(_mm_set1_epi32(16384), n, _mm_castps_si128(below));
  return _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(product, _mm_setzero_ps())), held);
}

// Both taps of a pair for four pixels, in pixel lanes: first at p[j],
// second one pixel further on, `down` bytes below.
template <typename T>
[[gnu::always_inline]] inline void pairLanes(const T* const* p, ptrdiff_t down, int32_t stride,
                                             __m128* first, __m128* second) {
  const auto at = [&](int j) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p[j]) + down);
  };
  if (stride == 1) {
    if constexpr (sizeof(T) == 2) {
      // each pair straight into its lane: four stores read back as one
      // vector would stall the load
      const auto pair = [&](int j) {
        int32_t w;
        std::memcpy(&w, at(j), 4);
        return w;
      };
      const __m128i both = _mm_setr_epi32(pair(0), pair(1), pair(2), pair(3));
      if constexpr (std::is_signed_v<T>) {
        *first = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(both, 16), 16));
        *second = _mm_cvtepi32_ps(_mm_srai_epi32(both, 16));
      } else {
        *first = _mm_cvtepi32_ps(_mm_and_si128(both, _mm_set1_epi32(0xFFFF)));
        *second = _mm_cvtepi32_ps(_mm_srli_epi32(both, 16));
      }
      return;
    }
  }
  *first = _mm_setr_ps(static_cast<float>(at(0)[0]), static_cast<float>(at(1)[0]),
                       static_cast<float>(at(2)[0]), static_cast<float>(at(3)[0]));
  *second = _mm_setr_ps(static_cast<float>(at(0)[stride]), static_cast<float>(at(1)[stride]),
                        static_cast<float>(at(2)[stride]), static_cast<float>(at(3)[stride]));
}

// The 8-bit taps of a pair as the two 16-bit halves of one 32-bit lane.
template <typename Rows>
inline int32_t pairBytes(const Rows& rows, int32_t k, int32_t u, int32_t v) {
  return static_cast<int32_t>(rows.tap(k, u, v)) |
         (static_cast<int32_t>(rows.tap(k, u + 1, v)) << 16);
}

// Four pixels: lane j is pixel i + j, with the arithmetic of linearPixel.
// 8u: both row values of a channel by one 16-bit multiply-add of the sample
// pairs with 32-bit sums, the vertical step by a second one.
template <typename T, LinearArith A, typename Rows>
[[gnu::always_inline]] inline void linearBlock(const Rows& rows, int32_t i, __m128 x, __m128 y,
                                               int mask, int32_t lastColumn, int32_t lastRow) {
  __m128 fx;
  __m128 fy;
  alignas(16) int32_t u[4];
  alignas(16) int32_t v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(u), linearTapLanes(x, lastColumn, &fx));
  _mm_store_si128(reinterpret_cast<__m128i*>(v), linearTapLanes(y, lastRow, &fy));
  if constexpr (A == LinearArith::kFixedQ14) {
    const __m128 scale = _mm_set1_ps(16384.0f);
    const __m128i one = _mm_set1_epi32(16384);
    const __m128i qx = q14FractionLanes(_mm_mul_ps(fx, scale));
    const __m128i qy = q14FractionLanes(_mm_mul_ps(fy, scale));
    // (w0, w1) as the low and high halves of each lane
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(one, qx), _mm_slli_epi32(qx, 16));
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(one, qy), _mm_slli_epi32(qy, 16));
    for (int32_t k = 0; k < rows.count(); ++k) {
      const __m128i top =
          _mm_setr_epi32(pairBytes(rows, k, u[0], v[0]), pairBytes(rows, k, u[1], v[1]),
                         pairBytes(rows, k, u[2], v[2]), pairBytes(rows, k, u[3], v[3]));
      const __m128i bottom =
          _mm_setr_epi32(pairBytes(rows, k, u[0], v[0] + 1), pairBytes(rows, k, u[1], v[1] + 1),
                         pairBytes(rows, k, u[2], v[2] + 1), pairBytes(rows, k, u[3], v[3] + 1));
      const __m128i r0 = _mm_srai_epi32(_mm_madd_epi16(top, wx), 8);
      const __m128i r1 = _mm_srai_epi32(_mm_madd_epi16(bottom, wx), 8);
      const __m128i rows01 = _mm_or_si128(r0, _mm_slli_epi32(r1, 16));
      // a bias of 33, not half of 2^20: the result is rounded down
      const __m128i out =
          _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rows01, wy), _mm_set1_epi32(33)), 20);
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(out, out), _mm_setzero_si128());
      alignas(16) uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
      remap_rows::writeLanes<uint8_t>(rows, k, i, lanes, mask);
    }
  } else {
    const __m128 unit = _mm_set1_ps(1.0f);
    const int32_t stride = remap_rows::pixelStride(rows);
    for (int32_t k = 0; k < rows.count(); ++k) {
      const T* p[4];
      for (int j = 0; j < 4; ++j)
        p[j] = rows.row(k, v[j]) + static_cast<ptrdiff_t>(u[j]) * stride;
      __m128 p00, p01, p10, p11;
      pairLanes(p, 0, stride, &p00, &p01);
      pairLanes(p, rows.step, stride, &p10, &p11);
      __m128 value;
      if constexpr (A == LinearArith::kWeightedSum) {
        const __m128 gx = _mm_sub_ps(unit, fx);
        const __m128 gy = _mm_sub_ps(unit, fy);
        const __m128 a = _mm_add_ps(_mm_mul_ps(p00, gx), _mm_mul_ps(p01, fx));
        const __m128 b = _mm_add_ps(_mm_mul_ps(p10, gx), _mm_mul_ps(p11, fx));
        value = _mm_add_ps(_mm_mul_ps(a, gy), _mm_mul_ps(b, fy));
      } else {
        const __m128 a = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p01, p00), fx));
        const __m128 b = _mm_add_ps(p10, _mm_mul_ps(_mm_sub_ps(p11, p10), fx));
        value = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fy));
      }
      remap_rows::writeNearestLanes<T>(rows, k, i, value, mask);
    }
  }
}

template <typename T, LinearArith A, int Lanes = 4, typename Rows, typename C>
void linearRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
               int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  // measured: the four-pixel form pays off where the samples are converted
  // (8u, 16u, 16s); float samples are interpolated faster pixel by pixel
  if constexpr (std::is_same_v<C, float> && !std::is_same_v<T, float>) {
    const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
    remap_rows::forEachBlock<Lanes>(
        xRow, yRow, width, region, [&](int32_t i, __m128 x, __m128 y, int mask) {
          linearBlock<T, A>(rows, i, x, y, mask, lastColumn, lastRow);
        });
  } else {
    remap_rows::forEachAccepted(
        xRow, yRow, width, firstX, firstY, lastX, lastY,
        [&](int32_t i, C x, C y) { linearPixel<T, A>(rows, i, x, y, lastColumn, lastRow); });
  }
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
