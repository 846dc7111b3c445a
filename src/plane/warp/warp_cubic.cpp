// Plane-warp cubic kernels: the Lagrange row builders over the plane-remap
// Lagrange rows (computed in place for doubles) and the Catmull-Rom kernels,
// whose border pixels go to the clamped-tap routines of the plane remap.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_pair_lanes.h"
#include "plane/remap/remap_row_lanes.h"
#include "plane/warp/warp_plane_internal.h"
#include "plane/warp/warp_plane_kernels.h"

namespace ozmr {
namespace warp_plane {

// -------------------------------------------------------------- Lagrange

// The plane-remap row kernel of each sample type and layout.
template <typename T, int L>
inline void lagrangeRow(const void* pSrc, int32_t srcStep, T* const* dst, const float* xRow,
                        const float* yRow, int32_t n, int32_t lastX, int32_t lastY) {
  using LT = LayoutTraits<L>;
  const int32_t w = lastX + 1;
  const int32_t h = lastY + 1;
  if constexpr (std::is_same<T, float>::value) {
    if constexpr (LT::kPlanar) {
      ownRemapLagrangeRow_32f_Pn(static_cast<const float* const*>(pSrc), srcStep, dst, xRow, yRow,
                                 n, -1, -1, w, h, lastX, lastY, LT::kChannels);
    } else {
      ownRemapLagrangeRow_32f_Cn(static_cast<const float*>(pSrc), srcStep, dst[0], xRow, yRow, n,
                                 -1, -1, w, h, lastX, lastY, LT::kStride, LT::kChannels);
    }
  } else {
#define OZMR_LAGRANGE_ROW(tn)                                                                     \
  if constexpr (L == kC1)                                                                         \
    ownRemapLagrangeRow_##tn##_C1(static_cast<const T*>(pSrc), srcStep, dst[0], xRow, yRow, n, -1, \
                                  -1, w, h, lastX, lastY);                                        \
  else if constexpr (L == kC3)                                                                    \
    ownRemapLagrangeRow_##tn##_C3(static_cast<const T*>(pSrc), srcStep, dst[0], xRow, yRow, n, -1, \
                                  -1, w, h, lastX, lastY);                                        \
  else if constexpr (L == kC4)                                                                    \
    ownRemapLagrangeRow_##tn##_C4(static_cast<const T*>(pSrc), srcStep, dst[0], xRow, yRow, n, -1, \
                                  -1, w, h, lastX, lastY);                                        \
  else if constexpr (L == kAC4)                                                                   \
    ownRemapLagrangeRow_##tn##_AC4(static_cast<const T*>(pSrc), srcStep, dst[0], xRow, yRow, n,    \
                                   -1, -1, w, h, lastX, lastY);                                   \
  else if constexpr (L == kP3)                                                                    \
    ownRemapLagrangeRow_##tn##_P3(static_cast<const T* const*>(pSrc), srcStep, dst, xRow, yRow, n, \
                                  -1, -1, w, h, lastX, lastY);                                    \
  else                                                                                            \
    ownRemapLagrangeRow_##tn##_P4(static_cast<const T* const*>(pSrc), srcStep, dst, xRow, yRow, n, \
                                  -1, -1, w, h, lastX, lastY);
    if constexpr (std::is_same<T, uint8_t>::value) {
      OZMR_LAGRANGE_ROW(8u)
    } else {
      OZMR_LAGRANGE_ROW(16u)
    }
#undef OZMR_LAGRANGE_ROW
  }
}

// One axis of the in-place double kernel: window start and the four weights
// of the Lagrange basis, t measured from the window's second tap.  At -1
// the truncation gives -1: the window is held at the plane's first column
// (the cubic continues beyond the edge), as in the other sample types.
inline int32_t lagrangeAxis64f(double s, int32_t last, double w[4]) {
  int32_t m = static_cast<int32_t>(s);
  if (m > last - 2) m = last - 2;
  int32_t start = m > 0 ? m - 1 : m;
  if (start < 0) start = 0;
  const double t = (s - start) - 1.0;
  constexpr double c6 = 1.0 / 6.0;
  constexpr double c3 = 1.0 / 3.0;
  const double t2 = t * t;
  w[0] = (0.5 - c6 * t) * t2 - c3 * t;
  w[1] = (0.5 * t - 1.0) * (t2 - 1.0);
  w[2] = 0.5 * t * (t - t2) + t;
  w[3] = (t2 - 1.0) * (c6 * t);
  return start;
}

// ---------------------------------------------- doubles, axes as a pair

// A 4x4 window of doubles from column u, row v, weighted with w[j] holding
// weight j of x in lane 0 and of y in lane 1, every sum in tap order from
// zero, each product weight times sample, as the one-pixel kernels add them;
// pixel x of every channel or plane is stored.  The layouts with channels
// take a tap pixel's channels as lanes, two to a vector; the others take
// two window rows as lanes.
template <int L>
[[gnu::always_inline]] inline void windowPair64f(const SourceView<double, L>& src,
                                                const DestView<double, L>& dst, int32_t x,
                                                int32_t u, int32_t v, const __m128d w[4]) {
  using LT = LayoutTraits<L>;
  // weight i of x, and of y, in both lanes
  const auto bx = [&](int i) __attribute__((always_inline)) {
    return _mm_unpacklo_pd(w[i], w[i]);
  };
  const auto by = [&](int j) __attribute__((always_inline)) {
    return _mm_unpackhi_pd(w[j], w[j]);
  };
  if constexpr (LT::kStride > 1) {
    // channels c and c + 1 (two), or c alone
    const auto channels = [&](int c, auto two) __attribute__((always_inline)) {
      constexpr bool kTwo = decltype(two)::value;
      const auto rowValue = [&](int j) __attribute__((always_inline)) {
        const double* row = src.pixel(u, v + j, c);
        const auto product = [&](int i) __attribute__((always_inline)) {
          const double* p = row + i * LT::kStride;
          return _mm_mul_pd(bx(i), kTwo ? _mm_loadu_pd(p) : _mm_load_sd(p));
        };
        __m128d rs = _mm_add_pd(_mm_setzero_pd(), product(0));
        rs = _mm_add_pd(rs, product(1));
        rs = _mm_add_pd(rs, product(2));
        return _mm_add_pd(rs, product(3));
      };
      __m128d value = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(by(0), rowValue(0)));
      value = _mm_add_pd(value, _mm_mul_pd(by(1), rowValue(1)));
      value = _mm_add_pd(value, _mm_mul_pd(by(2), rowValue(2)));
      value = _mm_add_pd(value, _mm_mul_pd(by(3), rowValue(3)));
      if (c + 1 < LT::kChannels)
        _mm_storeu_pd(dst.at(x, c), value);
      else
        _mm_store_sd(dst.at(x, c), value);
    };
    // C3's last channel reads only itself, AC4's also the fourth sample
    constexpr bool kPadded = LT::kStride > LT::kChannels;
    channels(0, std::true_type{});
    if constexpr (LT::kChannels > 2)
      channels(2, std::bool_constant<(LT::kChannels > 3 || kPadded)>{});
  } else {
    const __m128d wy01 = _mm_unpackhi_pd(w[0], w[1]);
    const __m128d wy23 = _mm_unpackhi_pd(w[2], w[3]);
    for (int c = 0; c < LT::kChannels; ++c) {
      // lanes: window rows 0 and 1, then 2 and 3
      const auto rowPair = [&](int h) __attribute__((always_inline)) {
        const double* top = src.pixel(u, v + 2 * h, c);
        const double* next = src.pixel(u, v + 2 * h + 1, c);
        const __m128d a01 = _mm_loadu_pd(top), a23 = _mm_loadu_pd(top + 2);
        const __m128d b01 = _mm_loadu_pd(next), b23 = _mm_loadu_pd(next + 2);
        __m128d sum = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(bx(0), _mm_unpacklo_pd(a01, b01)));
        sum = _mm_add_pd(sum, _mm_mul_pd(bx(1), _mm_unpackhi_pd(a01, b01)));
        sum = _mm_add_pd(sum, _mm_mul_pd(bx(2), _mm_unpacklo_pd(a23, b23)));
        return _mm_add_pd(sum, _mm_mul_pd(bx(3), _mm_unpackhi_pd(a23, b23)));
      };
      const __m128d q01 = _mm_mul_pd(wy01, rowPair(0));
      const __m128d q23 = _mm_mul_pd(wy23, rowPair(1));
      __m128d value = _mm_add_sd(_mm_setzero_pd(), q01);
      value = _mm_add_sd(value, _mm_unpackhi_pd(q01, q01));
      value = _mm_add_sd(value, q23);
      value = _mm_add_sd(value, _mm_unpackhi_pd(q23, q23));
      _mm_store_sd(dst.at(x, c), value);
    }
  }
}

// lagrangeAxis64f of both axes: the window starts of x (lane 0) and y
// (lane 1), and the weights (the products of the one-pixel form commuted,
// which changes no bit).
[[gnu::always_inline]] inline __m128i lagrangeAxisPair(__m128d s, __m128i end, __m128d w[4]) {
  __m128d d;
  const __m128i start = remap_rows::lagrangeWindowPair(s, end, &d);
  remap_rows::factoredWeightLanes(_mm_sub_pd(d, _mm_set1_pd(1.0)), w);
  return start;
}

template <typename T, int L, int Lanes>
void lagrangeKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                    int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                    const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void* rowBuffer) {
  using LT = LayoutTraits<L>;
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  if constexpr (std::is_same<T, double>::value && Lanes == 1) {
    const SourceView<T, L> src(pSrc, srcStep);
    const double w = static_cast<double>(lastX) + 1.0;
    const double h = static_cast<double>(lastY) + 1.0;
    forEachRow(dst, dstStep, firstRow, lastRow, spans, inv,
               [&](int32_t, WarpSpan span, double bx, double by) {
                 double sx, sy;
                 spanStart(inv, span.first, bx, by, &sx, &sy);
                 for (int32_t x = span.first; x <= span.last; ++x) {
                   if (sx >= -1.0 && sx <= w && sy >= -1.0 && sy <= h) {
                     double wx[4], wy[4];
                     const int32_t x0 = lagrangeAxis64f(sx, lastX, wx);
                     const int32_t y0 = lagrangeAxis64f(sy, lastY, wy);
                     for (int c = 0; c < LT::kChannels; ++c) {
                       double v = 0.0;
                       for (int j = 0; j < 4; ++j) {
                         const T* row = src.pixel(x0, y0 + j, c);
                         double r = 0.0;
                         for (int i = 0; i < 4; ++i) r = r + wx[i] * row[i * LT::kStride];
                         v = v + wy[j] * r;
                       }
                       *dst.at(x, c) = v;
                     }
                   }
                   sx = sx + a0;
                   sy = sy + a3;
                 }
               });
  } else if constexpr (std::is_same<T, double>::value) {
    // both axes of a pixel as a pair of lanes
    const SourceView<T, L> src(pSrc, srcStep);
    const __m128d lo = _mm_set1_pd(-1.0);
    const __m128d hi = _mm_setr_pd(static_cast<double>(lastX) + 1.0,
                                   static_cast<double>(lastY) + 1.0);
    const __m128i end = _mm_setr_epi32(lastX - 2, lastY - 2, 0, 0);
    forEachRow(dst, dstStep, firstRow, lastRow, spans, inv,
               [&](int32_t, WarpSpan span, double bx, double by) {
                 double sx, sy;
                 spanStart(inv, span.first, bx, by, &sx, &sy);
                 __m128d s = _mm_setr_pd(sx, sy);
                 const __m128d step = _mm_setr_pd(a0, a3);
                 for (int32_t x = span.first; x <= span.last; ++x) {
                   const __m128d in = _mm_and_pd(_mm_cmpge_pd(s, lo), _mm_cmple_pd(s, hi));
                   if (_mm_movemask_pd(in) == 3) {
                     __m128d w[4];
                     const __m128i start = lagrangeAxisPair(s, end, w);
                     windowPair64f<L>(src, dst, x, _mm_cvtsi128_si32(start),
                                      _mm_extract_epi32(start, 1), w);
                   }
                   s = _mm_add_pd(s, step);
                 }
               });
  } else {
    float* xRow = static_cast<float*>(rowBuffer);
    const float hx = static_cast<float>(lastX);
    const float hy = static_cast<float>(lastY);
    forEachRow(dst, dstStep, firstRow, lastRow, spans, inv,
               [&](int32_t, WarpSpan span, double bx, double by) {
                 const int32_t n = span.last - span.first + 1;
                 float* yRow = xRow + n;
                 double sx, sy;
                 spanStart(inv, span.first, bx, by, &sx, &sy);
                 for (int32_t j = 0; j < n; ++j) {
                   float fx = static_cast<float>(sx);
                   float fy = static_cast<float>(sy);
                   if constexpr (std::is_same<T, uint8_t>::value) {
                     // the Q14 table covers fractions 0 .. 3 only: a point that
                     // strays outside the plane takes the plane's edge, whose
                     // weights are those the table gives within 1/1024 of it
                     fx = hold(fx, 0.0f, hx);
                     fy = hold(fy, 0.0f, hy);
                   }
                   xRow[j] = fx;
                   yRow[j] = fy;
                   sx = sx + a0;
                   sy = sy + a3;
                 }
                 T* rows[4];
                 for (int c = 0; c < (LT::kPlanar ? LT::kChannels : 1); ++c) {
                   rows[c] = dst.at(span.first, c);
                 }
                 lagrangeRow<T, L>(pSrc, srcStep, rows, xRow, yRow, n, lastX, lastY);
               });
  }
}

// ----------------------------------------------------------- Catmull-Rom

template <typename P>
inline void catmullRomWeights(P t, P w[4]) {
  const P h = static_cast<P>(0.5);
  const P tm1 = t - static_cast<P>(1);
  const P t2 = t * t;
  w[0] = -h * t * (tm1 * tm1);
  w[1] = h * t * (static_cast<P>(3) * t2 - static_cast<P>(5) * t) + static_cast<P>(1);
  w[2] = h * t * (static_cast<P>(4) * t - static_cast<P>(3) * t2 + static_cast<P>(1));
  w[3] = h * t2 * tm1;
}

template <typename T>
inline T storeCatmullRomFast(float v) {
  if constexpr (std::is_same<T, float>::value) {
    return v;
  } else {
    constexpr float kMax = std::is_same<T, uint8_t>::value ? 255.0f : 65535.0f;
    // saturate first, then round in the current mode
    const float held = v < 0.0f ? 0.0f : (v > kMax ? kMax : v);
    return static_cast<T>(roundCurrent(held));
  }
}

template <typename T>
inline void catmullRomBorderCn(const T* s, int32_t step, int32_t stride, T* d, int32_t channels,
                               typename std::conditional<std::is_same<T, double>::value, double,
                                                         float>::type tx,
                               decltype(tx) ty, const int32_t* xo, const int32_t* yd) {
  if constexpr (std::is_same<T, uint8_t>::value) {
    ownCatmullRomPixel_8u_Cn(s, step, stride, d, channels, tx, ty, xo, yd);
  } else if constexpr (std::is_same<T, uint16_t>::value) {
    ownCatmullRomPixel_16u_Cn(s, step, stride, d, channels, tx, ty, xo, yd);
  } else if constexpr (std::is_same<T, float>::value) {
    ownCatmullRomPixel_32f_Cn(s, step, stride, d, channels, tx, ty, xo, yd);
  } else {
    ownCatmullRomPixel_64f_Cn(s, step, stride, d, channels, tx, ty, xo, yd);
  }
}

template <typename T>
inline void catmullRomBorderPn(const T* const* s, int32_t step, int32_t offset, T* const* d,
                               int32_t index, int32_t planes,
                               typename std::conditional<std::is_same<T, double>::value, double,
                                                         float>::type tx,
                               decltype(tx) ty, const int32_t* xo, const int32_t* yd) {
  if constexpr (std::is_same<T, uint8_t>::value) {
    ownCatmullRomPixel_8u_Pn(s, step, offset, d, index, planes, tx, ty, xo, yd);
  } else if constexpr (std::is_same<T, uint16_t>::value) {
    ownCatmullRomPixel_16u_Pn(s, step, offset, d, index, planes, tx, ty, xo, yd);
  } else if constexpr (std::is_same<T, float>::value) {
    ownCatmullRomPixel_32f_Pn(s, step, offset, d, index, planes, tx, ty, xo, yd);
  } else {
    ownCatmullRomPixel_64f_Pn(s, step, offset, d, index, planes, tx, ty, xo, yd);
  }
}

// One pixel of the Catmull-Rom kernel, in the precision P of its weights:
// the interior reads the 4x4 window directly, the frame of the plane goes to
// the clamped-tap routines.
template <typename T, int L>
inline void catmullRomPixel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                            const SourceView<T, L>& src, const DestView<T, L>& dst, int32_t r,
                            int32_t x, double sx, double sy, int32_t lastX, int32_t lastY) {
  using LT = LayoutTraits<L>;
  constexpr bool kDouble = std::is_same<T, double>::value;
  using P = typename std::conditional<kDouble, double, float>::type;
  const double hx = static_cast<double>(lastX);
  const double hy = static_cast<double>(lastY);
  const double ux = sx + 1e-7;
  const double uy = sy + 1e-7;
  // held to the plane so that a stray point still converts safely
  const int32_t ix = static_cast<int32_t>(hold(ux, -1.0, hx + 1.0));
  const int32_t iy = static_cast<int32_t>(hold(uy, -1.0, hy + 1.0));
  P tx, ty;
  if constexpr (kDouble) {
    tx = sx - ix;
    ty = sy - iy;
  } else {
    tx = static_cast<float>(ux) - static_cast<float>(ix);
    ty = static_cast<float>(uy) - static_cast<float>(iy);
  }
  if (ix >= 1 && ix <= lastX - 2 && iy >= 1 && iy <= lastY - 2) {
    P wx[4], wy[4];
    catmullRomWeights(tx, wx);
    catmullRomWeights(ty, wy);
    for (int c = 0; c < LT::kChannels; ++c) {
      P v = 0;
      for (int j = 0; j < 4; ++j) {
        const T* row = src.pixel(ix - 1, iy - 1 + j, c);
        P rs = 0;
        for (int i = 0; i < 4; ++i) rs = rs + wx[i] * static_cast<P>(row[i * LT::kStride]);
        v = v + wy[j] * rs;
      }
      if constexpr (kDouble) {
        *dst.at(x, c) = v;
      } else {
        *dst.at(x, c) = storeCatmullRomFast<T>(v);
      }
    }
    return;
  }
  int32_t xt[4], yt[4];
  ownCubicTapIndex(sx, lastX + 1, xt);
  ownCubicTapIndex(sy, lastY + 1, yt);
  const int32_t xo[4] = {0, xt[1] - xt[0], xt[2] - xt[0], xt[3] - xt[0]};
  const int32_t yd[4] = {yt[3] - yt[0], yt[1] - yt[0], yt[2] - yt[1], yt[3] - yt[2]};
  if constexpr (LT::kPlanar) {
    const int32_t offset = yt[0] * srcStep + xt[0] * static_cast<int32_t>(sizeof(T));
    const int32_t index =
        static_cast<int32_t>(static_cast<int64_t>(r) * dstStep / static_cast<int64_t>(sizeof(T))) +
        x;
    catmullRomBorderPn<T>(reinterpret_cast<const T* const*>(pSrc), srcStep, offset,
                          reinterpret_cast<T* const*>(pDstRows), index, LT::kChannels, tx, ty, xo,
                          yd);
  } else {
    catmullRomBorderCn<T>(src.pixel(xt[0], yt[0], 0), srcStep, LT::kStride, dst.at(x, 0),
                          LT::kChannels, tx, ty, xo, yd);
  }
}

// The x (or y) coordinates of four walk points, lane j from point j.
inline void splitAxes(const __m128d s[4], __m128d xs[2], __m128d ys[2]) {
  xs[0] = _mm_unpacklo_pd(s[0], s[1]);
  xs[1] = _mm_unpacklo_pd(s[2], s[3]);
  ys[0] = _mm_unpackhi_pd(s[0], s[1]);
  ys[1] = _mm_unpackhi_pd(s[2], s[3]);
}

// The Catmull-Rom weights lane by lane, as catmullRomWeights forms them: of
// four pixels in single precision, or of both axes of one pixel in double
// (weight j of x in lane 0 of w[j], of y in lane 1).
template <typename V>
inline void catmullRomWeightLanes(V t, V w[4]) {
  using namespace remap_rows::lane_ops;
  using S = decltype(scalarOf(t));
  const V h = splat(t, S(0.5));
  const V tm1 = sub(t, splat(t, S(1)));
  const V t2 = mul(t, t);
  const V ht = mul(h, t);
  w[0] = mul(mul(splat(t, S(-0.5)), t), mul(tm1, tm1));
  const V cubic = sub(mul(splat(t, S(3)), t2), mul(splat(t, S(5)), t));
  w[1] = add(mul(ht, cubic), splat(t, S(1)));
  w[2] = mul(ht, add(sub(mul(splat(t, S(4)), t), mul(splat(t, S(3)), t2)), splat(t, S(1))));
  w[3] = mul(mul(h, t2), tm1);
}

// The integer parts and single-precision fractions of four walk points on
// one axis, as catmullRomPixel forms them.
inline __m128i catmullRomAxisLanes(const __m128d s[2], double last, __m128* frac) {
  const __m128d lift = _mm_set1_pd(1e-7);
  const __m128d lo = _mm_set1_pd(-1.0);
  const __m128d hi = _mm_set1_pd(last + 1.0);
  const __m128d u0 = _mm_add_pd(s[0], lift);
  const __m128d u1 = _mm_add_pd(s[1], lift);
  const __m128i i = _mm_unpacklo_epi64(_mm_cvttpd_epi32(holdLanes(u0, lo, hi)),
                                       _mm_cvttpd_epi32(holdLanes(u1, lo, hi)));
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(u0), _mm_cvtpd_ps(u1));
  *frac = _mm_sub_ps(f, _mm_cvtepi32_ps(i));
  return i;
}

// Four pixels x .. x + 3 of a row (live lanes in `live`) from their walk
// points s[j]: the interior lanes weighted together, tap row by tap row with
// the sums of the one-pixel rule in its order; the frame's lanes one by one.
template <typename T, int L>
inline void catmullRomBlock(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                            const SourceView<T, L>& src, const DestView<T, L>& dst, int32_t r,
                            int32_t x, const __m128d s[4], int live, int32_t lastX,
                            int32_t lastY) {
  using LT = LayoutTraits<L>;
  __m128d xs[2], ys[2];
  splitAxes(s, xs, ys);
  __m128 tx, ty;
  const __m128i ix = catmullRomAxisLanes(xs, static_cast<double>(lastX), &tx);
  const __m128i iy = catmullRomAxisLanes(ys, static_cast<double>(lastY), &ty);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i inX = _mm_andnot_si128(_mm_cmpgt_epi32(ix, _mm_set1_epi32(lastX - 2)),
                                       _mm_cmpgt_epi32(ix, _mm_setzero_si128()));
  const __m128i inY = _mm_andnot_si128(_mm_cmpgt_epi32(iy, _mm_set1_epi32(lastY - 2)),
                                       _mm_cmpgt_epi32(iy, _mm_setzero_si128()));
  const int inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(inX, inY))) & live;
  if (inside != 0) {
    __m128 wx[4], wy[4];
    catmullRomWeightLanes(tx, wx);
    catmullRomWeightLanes(ty, wy);
    // the frame's lanes read some window of the plane and are not written
    const __m128i first = _mm_sub_epi32(ix, one);
    const __m128i top = _mm_sub_epi32(iy, one);
    alignas(16) int32_t u[4], v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(u),
                    _mm_max_epi32(_mm_min_epi32(first, _mm_set1_epi32(lastX - 3)),
                                  _mm_setzero_si128()));
    _mm_store_si128(reinterpret_cast<__m128i*>(v),
                    _mm_max_epi32(_mm_min_epi32(top, _mm_set1_epi32(lastY - 3)),
                                  _mm_setzero_si128()));
    for (int c = 0; c < LT::kChannels; ++c) {
      const T* base[4];
      for (int j = 0; j < 4; ++j) base[j] = src.pixel(u[j], v[j], c);
      __m128 value = _mm_setzero_ps();
      for (int j = 0; j < 4; ++j) {
        const ptrdiff_t down = static_cast<ptrdiff_t>(j) * srcStep;
        const auto rowOf = [&](int k) {
          return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base[k]) + down);
        };
        __m128 p0 = remap_rows::load4Strided(rowOf(0), LT::kStride);
        __m128 p1 = remap_rows::load4Strided(rowOf(1), LT::kStride);
        __m128 p2 = remap_rows::load4Strided(rowOf(2), LT::kStride);
        __m128 p3 = remap_rows::load4Strided(rowOf(3), LT::kStride);
        // vector i now holds tap i of every pixel
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        __m128 rs = _mm_setzero_ps();
        rs = _mm_add_ps(rs, _mm_mul_ps(wx[0], p0));
        rs = _mm_add_ps(rs, _mm_mul_ps(wx[1], p1));
        rs = _mm_add_ps(rs, _mm_mul_ps(wx[2], p2));
        rs = _mm_add_ps(rs, _mm_mul_ps(wx[3], p3));
        value = _mm_add_ps(value, _mm_mul_ps(wy[j], rs));
      }
      alignas(16) T lanes[16 / sizeof(T) > 4 ? 16 / sizeof(T) : 4];
      if constexpr (std::is_same<T, float>::value) {
        _mm_store_ps(lanes, value);
      } else {
        // saturate first, then round in the current mode
        constexpr float kMax = std::is_same<T, uint8_t>::value ? 255.0f : 65535.0f;
        const __m128 top = _mm_set1_ps(kMax);
        __m128 held = _mm_blendv_ps(value, top, _mm_cmpgt_ps(value, top));
        held = _mm_blendv_ps(held, _mm_setzero_ps(), _mm_cmplt_ps(value, _mm_setzero_ps()));
        const __m128i n = _mm_cvtps_epi32(held);
        if constexpr (std::is_same<T, uint8_t>::value) {
          const __m128i b = _mm_packus_epi16(_mm_packus_epi32(n, n), _mm_setzero_si128());
          const int32_t four = _mm_cvtsi128_si32(b);
          std::memcpy(lanes, &four, 4);
        } else {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), _mm_packus_epi32(n, n));
        }
      }
      writeWarpLanes(dst, x, c, lanes, inside);
    }
  }
  const int frame = live & ~inside;
  if (frame != 0) {
    alignas(16) double px[4][2];
    for (int j = 0; j < 4; ++j) _mm_store_pd(px[j], s[j]);
    for (int j = 0; j < 4; ++j)
      if (frame & (1 << j))
        catmullRomPixel<T, L>(pSrc, pDstRows, srcStep, dstStep, src, dst, r, x + j, px[j][0],
                              px[j][1], lastX, lastY);
  }
}

template <typename T, int L, int Lanes>
void catmullRomKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                      int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                      const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void*) {
  static_assert(Lanes == 1 || Lanes == 4, "one pixel or four at a time");
  const SourceView<T, L> src(pSrc, srcStep);
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  forEachRow(dst, dstStep, firstRow, lastRow, spans, inv, [&](int32_t r, WarpSpan span, double bx,
                                                              double by) {
    double sx, sy;
    spanStart(inv, span.first, bx, by, &sx, &sy);
    if constexpr (Lanes == 1) {
      for (int32_t x = span.first; x <= span.last; ++x) {
        catmullRomPixel<T, L>(pSrc, pDstRows, srcStep, dstStep, src, dst, r, x, sx, sy, lastX,
                              lastY);
        sx = sx + a0;
        sy = sy + a3;
      }
    } else if constexpr (std::is_same<T, double>::value) {
      // both axes of a pixel as a pair of lanes; the frame one pixel at a time.
      // The lift and hold of the integer parts, and the interior's last
      // first taps:
      const __m128d lift = _mm_set1_pd(1e-7);
      const __m128d lo = _mm_set1_pd(-1.0);
      const __m128d hi =
          _mm_setr_pd(static_cast<double>(lastX) + 1.0, static_cast<double>(lastY) + 1.0);
      const __m128i zero = _mm_setzero_si128();
      const __m128i one = _mm_set1_epi32(1);
      const __m128i end = _mm_setr_epi32(lastX - 2, lastY - 2, 0, 0);
      __m128d s = _mm_setr_pd(sx, sy);
      const __m128d step = _mm_setr_pd(a0, a3);
      for (int32_t x = span.first; x <= span.last; ++x) {
        const __m128i i = _mm_cvttpd_epi32(holdLanes(_mm_add_pd(s, lift), lo, hi));
        const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(i, end), _mm_cmpgt_epi32(i, zero));
        if ((_mm_movemask_ps(_mm_castsi128_ps(in)) & 3) == 3) {
          __m128d w[4];
          catmullRomWeightLanes(_mm_sub_pd(s, _mm_cvtepi32_pd(i)), w);
          const __m128i first = _mm_sub_epi32(i, one);
          windowPair64f<L>(src, dst, x, _mm_cvtsi128_si32(first), _mm_extract_epi32(first, 1),
                           w);
        } else {
          catmullRomPixel<T, L>(pSrc, pDstRows, srcStep, dstStep, src, dst, r, x,
                                _mm_cvtsd_f64(s), _mm_cvtsd_f64(_mm_unpackhi_pd(s, s)), lastX,
                                lastY);
        }
        s = _mm_add_pd(s, step);
      }
    } else {
      forEachBlockOfSpan(span, sx, sy, a0, a3, [&](int32_t x, const __m128d* points, int live) {
        catmullRomBlock<T, L>(pSrc, pDstRows, srcStep, dstStep, src, dst, r, x, points, live,
                              lastX, lastY);
      });
    }
  });
}

OZMR_WARP_INSTANTIATE(lagrangeKernel);
OZMR_WARP_INSTANTIATE(catmullRomKernel);
// the one-pixel forms of the doubles, which the tests hold the pair forms to
OZMR_WARP_INSTANTIATE_ONE_AS(lagrangeKernel, double, 1);
OZMR_WARP_INSTANTIATE_ONE_AS(catmullRomKernel, double, 1);
// the one-pixel form, which the tests hold the four-pixel form to
template void catmullRomKernel<uint8_t, 0, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<uint8_t, 1, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<uint8_t, 3, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<uint16_t, 0, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<uint16_t, 4, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<float, 0, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<float, 2, 1>(OZMR_WARP_KERNEL_PARAMS);
template void catmullRomKernel<float, 5, 1>(OZMR_WARP_KERNEL_PARAMS);

}  // namespace warp_plane
}  // namespace ozmr
