// Catmull-Rom (cubic convolution, a = -0.5) plane-remap row kernels, the
// tap-index routine and the border-pixel routines that serve the frame of the
// plane, where the 4x4 window would leave it.
#include <smmintrin.h>

#include <cstdint>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_pair_lanes.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {

void ownCubicTapIndex(double coordinate, int32_t count, int32_t* taps) {
  // a coordinate up to 1e-7 below an integer counts as that integer
  const int32_t i = static_cast<int32_t>(coordinate + 1e-7);
  for (int32_t k = 0; k < 4; ++k) {
    int32_t v = i - 1 + k;
    if (v < 0) v = 0;
    if (v >= count) v = count - 1;
    taps[k] = v;
  }
}

namespace {

using remap_rows::Interleaved;
using remap_rows::Planar;
using remap_rows::Sample;
using remap_rows::sum4;
using remap_rows::SumOrder;

struct BorderWeights {
  double w[4];
};

// The border weights in double precision.  With single-precision fractions
// the t^2 of the first weight is the single-precision square, widened.
template <typename F>
BorderWeights borderWeights(F frac) {
  const double t = static_cast<double>(frac);
  BorderWeights b;
  b.w[1] = ((1.5 * t - 2.5) * t) * t + 1.0;
  b.w[2] = ((-1.5 * t) * t + (t + t) + 0.5) * t;
  b.w[3] = ((t * t - t) * t) * 0.5;
  if constexpr (sizeof(F) == 4) {
    const double t2 = static_cast<double>(frac * frac);
    b.w[0] = ((-0.5 * t) * t - 0.5) * t + t2;
  } else {
    b.w[0] = ((-0.5 * t) * t + t - 0.5) * t;
  }
  return b;
}

// One window row, summed tap by tap: p0 at `row`, taps 1..3 xOffsets[k]
// pixels further on.
template <typename T>
double borderRowSum(const T* row, int32_t pixelStride, const int32_t* xOffsets,
                    const BorderWeights& wx) {
  const double p0 = static_cast<double>(row[0]);
  const double p1 = static_cast<double>(row[static_cast<ptrdiff_t>(xOffsets[1]) * pixelStride]);
  const double p2 = static_cast<double>(row[static_cast<ptrdiff_t>(xOffsets[2]) * pixelStride]);
  const double p3 = static_cast<double>(row[static_cast<ptrdiff_t>(xOffsets[3]) * pixelStride]);
  return ((p0 * wx.w[0] + p1 * wx.w[1]) + p2 * wx.w[2]) + p3 * wx.w[3];
}

template <typename T>
const T* downRows(const T* p, int32_t rows, int32_t step) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) +
                                    static_cast<ptrdiff_t>(rows) * step);
}

template <typename T, typename F>
void catmullRomPixelCn(const T* src, int32_t srcStep, int32_t pixelStride, T* dst, int32_t channels,
                       F tx, F ty, const int32_t* xOffsets, const int32_t* yDeltas) {
  const BorderWeights wx = borderWeights(tx);
  const BorderWeights wy = borderWeights(ty);
  for (int32_t c = 0; c < channels; ++c) {
    // every channel starts again at window row 0
    const T* p = src + c;
    double s[4];
    for (int32_t r = 0; r < 4; ++r) {
      if (r > 0) p = downRows(p, yDeltas[r], srcStep);
      s[r] = borderRowSum(p, pixelStride, xOffsets, wx);
    }
    const double v = ((s[3] * wy.w[3] + s[0] * wy.w[0]) + s[1] * wy.w[1]) + s[2] * wy.w[2];
    dst[c] = Sample<T>::storeBorder(v);
  }
}

template <typename T, typename F>
void catmullRomPixelPn(const T* const* srcPlanes, int32_t srcStep, int32_t srcOffset,
                       T* const* dstPlanes, int32_t dstIndex, int32_t planes, F tx, F ty,
                       const int32_t* xOffsets, const int32_t* yDeltas) {
  const BorderWeights wx = borderWeights(tx);
  const BorderWeights wy = borderWeights(ty);
  for (int32_t j = 0; j < planes; ++j) {
    const T* p =
        reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(srcPlanes[j]) + srcOffset);
    double s[4];
    for (int32_t r = 0; r < 4; ++r) {
      if (r > 0) p = downRows(p, yDeltas[r], srcStep);
      s[r] = borderRowSum(p, 1, xOffsets, wx);
    }
    const double v = ((s[0] * wy.w[0] + s[1] * wy.w[1]) + s[2] * wy.w[2]) + s[3] * wy.w[3];
    dstPlanes[j][dstIndex] = Sample<T>::storeBorder(v);
  }
}

// Tap indices of both axes and their offsets and deltas, formed the one way
// every caller of the border routines forms them.
struct BorderTaps {
  int32_t xOffsets[4];
  int32_t yDeltas[4];
  int32_t column0;
  int32_t row0;
};

inline BorderTaps borderTaps(double cx, double cy, int32_t lastColumn, int32_t lastRow) {
  int32_t xt[4];
  int32_t yt[4];
  ownCubicTapIndex(cx, lastColumn + 1, xt);
  ownCubicTapIndex(cy, lastRow + 1, yt);
  BorderTaps b;
  b.xOffsets[0] = xt[0];
  b.yDeltas[0] = yt[3] - yt[0];
  for (int k = 1; k < 4; ++k) {
    b.xOffsets[k] = xt[k] - xt[0];
    b.yDeltas[k] = yt[k] - yt[k - 1];
  }
  b.column0 = xt[0];
  b.row0 = yt[0];
  return b;
}

// Inside-path weights in the working precision W, from t with h = t / 2 and
// u = t - 1.
template <typename W>
struct InsideWeights {
  W w[4];
};

template <typename W>
InsideWeights<W> insideWeights(W t) {
  const W h = W(0.5) * t;
  const W u = t - W(1);
  const W tt = t * t;
  InsideWeights<W> w;
  w.w[0] = -((u * h) * u);
  w.w[1] = (W(3) * tt - W(5) * t) * h + W(1);
  w.w[2] = ((W(4) * t - W(3) * tt) + W(1)) * h;
  w.w[3] = t * (u * h);
  return w;
}

// The border routine of each sample type, as one overload set.
#define OZMR_CATMULL_ROM_BORDER_OVERLOADS(tn, T, F)                                                \
  inline void borderCn(const T* src, int32_t step, int32_t stride, T* dst, int32_t channels, F tx, \
                       F ty, const int32_t* xo, const int32_t* yd) {                               \
    ownCatmullRomPixel_##tn##_Cn(src, step, stride, dst, channels, tx, ty, xo, yd);                \
  }                                                                                                \
  inline void borderPn(const T* const* src, int32_t step, int32_t offset, T* const* dst,           \
                       int32_t index, int32_t planes, F tx, F ty, const int32_t* xo,               \
                       const int32_t* yd) {                                                        \
    ownCatmullRomPixel_##tn##_Pn(src, step, offset, dst, index, planes, tx, ty, xo, yd);           \
  }
OZMR_CATMULL_ROM_BORDER_OVERLOADS(8u, uint8_t, float)
OZMR_CATMULL_ROM_BORDER_OVERLOADS(16u, uint16_t, float)
OZMR_CATMULL_ROM_BORDER_OVERLOADS(16s, int16_t, float)
OZMR_CATMULL_ROM_BORDER_OVERLOADS(32f, float, float)
OZMR_CATMULL_ROM_BORDER_OVERLOADS(64f, double, double)
#undef OZMR_CATMULL_ROM_BORDER_OVERLOADS

template <typename T, typename C>
void borderPixel(const Interleaved<T>& rows, int32_t i, C tx, C ty, const BorderTaps& b) {
  const T* src = rows.row(0, b.row0) + static_cast<ptrdiff_t>(b.column0) * rows.stride;
  borderCn(src, rows.step, rows.stride, rows.out(0, i), rows.channels, tx, ty, b.xOffsets,
           b.yDeltas);
}

template <typename T, typename C>
void borderPixel(const Planar<T>& rows, int32_t i, C tx, C ty, const BorderTaps& b) {
  const int32_t offset = b.row0 * rows.step + b.column0 * static_cast<int32_t>(sizeof(T));
  borderPn(rows.src, rows.step, offset, rows.dst, i, rows.planes, tx, ty, b.xOffsets, b.yDeltas);
}

// The inside weights lane by lane, as insideWeights forms them: of four
// pixels in single precision, or of both axes of one pixel in double
// (weight j of x in lane 0 of w[j], of y in lane 1).
template <typename V>
inline void insideWeightLanes(V t, V w[4]) {
  using namespace remap_rows::lane_ops;
  using S = decltype(scalarOf(t));
  const V h = mul(splat(t, S(0.5)), t);
  const V u = sub(t, splat(t, S(1)));
  const V tt = mul(t, t);
  const V three = splat(t, S(3));
  const V uh = mul(u, h);
  w[0] = negate(mul(uh, u));
  w[1] = add(mul(sub(mul(three, tt), mul(splat(t, S(5)), t)), h), splat(t, S(1)));
  w[2] = mul(add(sub(mul(splat(t, S(4)), t), mul(three, tt)), splat(t, S(1))), h);
  w[3] = mul(t, uh);
}

// Four pixels with single-precision coordinates: the lanes whose window
// stays inside the plane are weighted together; the frame's lanes go one by
// one to the border routine, with the taps from the same integer parts as
// their fractions.
template <typename T, SumOrder V, typename Rows>
[[gnu::always_inline]] inline void catmullRomBlock(const Rows& rows, int32_t i, __m128 x, __m128 y, int mask,
                            int32_t lastColumn, int32_t lastRow) {
  // the index is lifted by 1e-7, the fraction is not: a coordinate a hair
  // below an integer gets that integer and a fraction just below 0
  const __m128 lift = _mm_set1_ps(static_cast<float>(1e-7));
  const __m128i ix = remap_rows::truncLanes(_mm_add_ps(x, lift));
  const __m128i iy = remap_rows::truncLanes(_mm_add_ps(y, lift));
  const __m128 tx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix));
  const __m128 ty = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i endX = _mm_set1_epi32(lastColumn - 2);
  const __m128i endY = _mm_set1_epi32(lastRow - 2);
  const __m128i frame =
      _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(ix, one), _mm_cmpgt_epi32(ix, endX)),
                   _mm_or_si128(_mm_cmplt_epi32(iy, one), _mm_cmpgt_epi32(iy, endY)));
  const int border = _mm_movemask_ps(_mm_castsi128_ps(frame)) & mask;
  const int inside = mask & ~border;
  if (inside != 0) {
    // the frame's lanes read some window inside the plane and are not written
    alignas(16) int32_t u[4];
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(u),
                    _mm_sub_epi32(_mm_max_epi32(_mm_min_epi32(ix, endX), one), one));
    _mm_store_si128(reinterpret_cast<__m128i*>(v),
                    _mm_sub_epi32(_mm_max_epi32(_mm_min_epi32(iy, endY), one), one));
    __m128 wx[4];
    __m128 wy[4];
    insideWeightLanes(tx, wx);
    insideWeightLanes(ty, wy);
    for (int32_t k = 0; k < rows.count(); ++k)
      remap_rows::writeNearestLanes<T>(
          rows, k, i, remap_rows::windowLanes<V>(rows, k, u, v, wx, wy), inside);
  }
  if (border != 0) {
    alignas(16) float fx[4];
    alignas(16) float fy[4];
    _mm_store_ps(fx, tx);
    _mm_store_ps(fy, ty);
    for (int j = 0; j < 4; ++j) {
      if (!(border & (1 << j))) continue;
      const BorderTaps b = borderTaps(static_cast<double>(remap_rows::lane(ix, j)),
                                      static_cast<double>(remap_rows::lane(iy, j)), lastColumn,
                                      lastRow);
      borderPixel(rows, i + j, fx[j], fy[j], b);
    }
  }
}

// The inside path works in the coordinates' precision C: single for the
// integer types and 32f (four pixels at a time), double for 64f (both axes
// of a pixel as a pair, or with Lanes = 1 the one-pixel form).  R orders the
// horizontal sums, V the vertical one.
template <typename T, typename C, SumOrder R, SumOrder V, int Lanes = 4, typename Rows>
void catmullRomRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                   int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                   int32_t lastRow) {
  if constexpr (std::is_same_v<C, float>) {
    static_assert(R == SumOrder::kPairs, "single-precision window rows are summed in pairs");
    const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
    remap_rows::forEachBlock<Lanes>(
        xRow, yRow, width, region, [&](int32_t i, __m128 x, __m128 y, int mask) {
          catmullRomBlock<T, V>(rows, i, x, y, mask, lastColumn, lastRow);
        });
  } else if constexpr (Lanes == 1) {
    // the one-pixel form of the double rows
    remap_rows::forEachAccepted(
        xRow, yRow, width, firstX, firstY, lastX, lastY, [&](int32_t i, C x, C y) {
          const int32_t ix = static_cast<int32_t>(x + C(1e-7));
          const int32_t iy = static_cast<int32_t>(y + C(1e-7));
          const C tx = x - static_cast<C>(ix);
          const C ty = y - static_cast<C>(iy);

          if (ix < 1 || ix > lastColumn - 2 || iy < 1 || iy > lastRow - 2) {
            const BorderTaps b =
                borderTaps(static_cast<double>(ix), static_cast<double>(iy), lastColumn, lastRow);
            borderPixel(rows, i, tx, ty, b);
            return;
          }

          const InsideWeights<C> wx = insideWeights(tx);
          const InsideWeights<C> wy = insideWeights(ty);
          for (int32_t k = 0; k < rows.count(); ++k) {
            C rv[4];
            for (int32_t r = 0; r < 4; ++r) {
              const int32_t v = iy - 1 + r;
              const C p0 = static_cast<C>(rows.tap(k, ix - 1, v));
              const C p1 = static_cast<C>(rows.tap(k, ix, v));
              const C p2 = static_cast<C>(rows.tap(k, ix + 1, v));
              const C p3 = static_cast<C>(rows.tap(k, ix + 2, v));
              rv[r] = sum4<R>(p0 * wx.w[0], p1 * wx.w[1], p2 * wx.w[2], p3 * wx.w[3]);
            }
            const C value =
                sum4<V>(rv[0] * wy.w[0], rv[1] * wy.w[1], rv[2] * wy.w[2], rv[3] * wy.w[3]);
            *rows.out(k, i) = Sample<T>::storeNearest(value);
          }
        });
  } else {
    // both axes as the two lanes of a pair
    static_assert(R == V, "double windows sum their rows and the pixel in one order");
    const remap_rows::RegionPair region(firstX, firstY, lastX, lastY);
    const __m128d lift = _mm_set1_pd(1e-7);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i end = remap_rows::intPair(lastColumn - 2, lastRow - 2);
    remap_rows::withFixedLayout(rows, [&](const auto& fixed) {
      remap_rows::forEachAcceptedPair(xRow, yRow, width, region, [&](int32_t i, __m128d p) {
        // the index is lifted by 1e-7, the fraction is not
        const __m128i ip = _mm_cvttpd_epi32(_mm_add_pd(p, lift));
        const __m128d t = _mm_sub_pd(p, _mm_cvtepi32_pd(ip));
        const __m128i frame = _mm_or_si128(_mm_cmplt_epi32(ip, one), _mm_cmpgt_epi32(ip, end));
        if ((_mm_movemask_ps(_mm_castsi128_ps(frame)) & 3) != 0) {
          const BorderTaps b = borderTaps(static_cast<double>(_mm_cvtsi128_si32(ip)),
                                          static_cast<double>(_mm_extract_epi32(ip, 1)), lastColumn,
                                          lastRow);
          borderPixel(rows, i, remap_rows::lowLane(t), remap_rows::highLane(t), b);
          return;
        }
        const __m128i first = _mm_sub_epi32(ip, one);
        remap_rows::PairWindow win;
        win.u = _mm_cvtsi128_si32(first);
        win.v = _mm_extract_epi32(first, 1);
        insideWeightLanes(t, win.w);
        remap_rows::storePairWindow<V>(fixed, i, win);
      });
    });
  }
}

}  // namespace

#define OZMR_CATMULL_ROM_PIXEL_DEF(tn, T, F)                                                       \
  void ownCatmullRomPixel_##tn##_Cn(const T* src, int32_t srcStep, int32_t pixelStride, T* dst,    \
                                    int32_t channels, F tx, F ty, const int32_t* xOffsets,         \
                                    const int32_t* yDeltas) {                                      \
    catmullRomPixelCn(src, srcStep, pixelStride, dst, channels, tx, ty, xOffsets, yDeltas);        \
  }                                                                                                \
  void ownCatmullRomPixel_##tn##_Pn(const T* const* srcPlanes, int32_t srcStep, int32_t srcOffset, \
                                    T* const* dstPlanes, int32_t dstIndex, int32_t planes, F tx,   \
                                    F ty, const int32_t* xOffsets, const int32_t* yDeltas) {       \
    catmullRomPixelPn(srcPlanes, srcStep, srcOffset, dstPlanes, dstIndex, planes, tx, ty,          \
                      xOffsets, yDeltas);                                                          \
  }
OZMR_CATMULL_ROM_PIXEL_DEF(8u, uint8_t, float)
OZMR_CATMULL_ROM_PIXEL_DEF(16u, uint16_t, float)
OZMR_CATMULL_ROM_PIXEL_DEF(16s, int16_t, float)
OZMR_CATMULL_ROM_PIXEL_DEF(32f, float, float)
OZMR_CATMULL_ROM_PIXEL_DEF(64f, double, double)

#define OZMR_CATMULL_ROM_C(fn, tn, T, C, layout, stride, channels, r, v, lanes)               \
  OZMR_REMAP_ROW_C(fn##_##tn##_##layout, T, C) {                                               \
    catmullRomRow<T, C, r, v, lanes>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, \
                                     yRow, width, firstX, firstY, lastX, lastY, lastColumn,     \
                                     lastRow);                                                  \
  }
#define OZMR_CATMULL_ROM_P(fn, tn, T, C, layout, planes, r, v, lanes)                            \
  OZMR_REMAP_ROW_P(fn##_##tn##_##layout, T, C) {                                                \
    catmullRomRow<T, C, r, v, lanes>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, width,    \
                                     firstX, firstY, lastX, lastY, lastColumn, lastRow);         \
  }
// Sum orders of the inside path: C1 and the planar layouts sum the rows even
// first, the layouts with channels in pairs; 64f has orders of its own.
#define OZMR_CATMULL_ROM_FAMILY_AS(fn, tn, T, C, rSingle, vSingle, rMulti, vMulti, lanes) \
  OZMR_CATMULL_ROM_C(fn, tn, T, C, C1, 1, 1, rSingle, vSingle, lanes)                     \
  OZMR_CATMULL_ROM_C(fn, tn, T, C, C3, 3, 3, rMulti, vMulti, lanes)                       \
  OZMR_CATMULL_ROM_C(fn, tn, T, C, C4, 4, 4, rMulti, vMulti, lanes)                       \
  OZMR_CATMULL_ROM_C(fn, tn, T, C, AC4, 4, 3, rMulti, vMulti, lanes)                      \
  OZMR_CATMULL_ROM_P(fn, tn, T, C, P3, 3, rSingle, vSingle, lanes)                        \
  OZMR_CATMULL_ROM_P(fn, tn, T, C, P4, 4, rSingle, vSingle, lanes)
#define OZMR_CATMULL_ROM_FAMILY(tn, T, C, rSingle, vSingle, rMulti, vMulti) \
  OZMR_CATMULL_ROM_FAMILY_AS(ownRemapCatmullRomRow, tn, T, C, rSingle, vSingle, rMulti, vMulti, 4)

#define OZMR_CATMULL_ROM_SINGLE_FAMILY(tn, T)                                                   \
  OZMR_CATMULL_ROM_FAMILY(tn, T, float, SumOrder::kPairs, SumOrder::kEvenOdd, SumOrder::kPairs, \
                          SumOrder::kPairs)
OZMR_CATMULL_ROM_SINGLE_FAMILY(8u, uint8_t)
OZMR_CATMULL_ROM_SINGLE_FAMILY(16u, uint16_t)
OZMR_CATMULL_ROM_SINGLE_FAMILY(16s, int16_t)
OZMR_CATMULL_ROM_SINGLE_FAMILY(32f, float)
OZMR_CATMULL_ROM_FAMILY(64f, double, double, SumOrder::kEvenOdd, SumOrder::kEvenOdd,
                        SumOrder::kSequential, SumOrder::kSequential)
OZMR_CATMULL_ROM_FAMILY_AS(ownRemapCatmullRomRowOnePixel, 64f, double, double, SumOrder::kEvenOdd,
                           SumOrder::kEvenOdd, SumOrder::kSequential, SumOrder::kSequential, 1)

}  // namespace ozmr
