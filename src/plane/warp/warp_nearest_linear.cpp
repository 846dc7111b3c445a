// Plane-warp nearest and bilinear kernels, one template per family over the
// sample type and pixel layout.
#include <smmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <type_traits>

#include "plane/warp/warp_plane_internal.h"
#include "plane/warp/warp_plane_kernels.h"

namespace ozmr {
namespace warp_plane {

// ---------------------------------------------------------------- nearest

template <typename T, int L>
void nearestKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                   int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                   const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void*) {
  using LT = LayoutTraits<L>;
  const SourceView<T, L> src(pSrc, srcStep);
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  const double hx = static_cast<double>(lastX);
  const double hy = static_cast<double>(lastY);
  forEachRow(dst, dstStep, firstRow, lastRow, spans, inv,
             [&](int32_t, WarpSpan span, double bx, double by) {
               double sx, sy;
               spanStart(inv, span.first, bx, by, &sx, &sy);
               // doubles round in the current mode; the others add one half
               // and truncate, so halves go up
               constexpr bool kRoundHalfUp = !std::is_same<T, double>::value;
               if (kRoundHalfUp) {
                 sx = sx + 0.5;
                 sy = sy + 0.5;
               }
               for (int32_t x = span.first; x <= span.last; ++x) {
                 int32_t ix, iy;
                 if constexpr (kRoundHalfUp) {
                   ix = static_cast<int32_t>(hold(sx, 0.0, hx));
                   iy = static_cast<int32_t>(hold(sy, 0.0, hy));
                 } else {
                   ix = roundCurrent(hold(sx, 0.0, hx));
                   iy = roundCurrent(hold(sy, 0.0, hy));
                 }
                 for (int c = 0; c < LT::kChannels; ++c) *dst.at(x, c) = src.sample(ix, iy, c);
                 sx = sx + a0;
                 sy = sy + a3;
               }
             });
}

// ----------------------------------------------------------------- linear

// The four taps around a source point: the lower-left tap never leaves
// 0 .. last - 1, so the pair always lies inside the plane; at the last
// column or row the fraction becomes 1 and selects it.
template <typename F>
inline void linearTaps(F sx, F sy, int32_t lastX, int32_t lastY, int32_t* ix, int32_t* iy) {
  *ix = static_cast<int32_t>(hold(sx, F(0), static_cast<F>(lastX)));
  *iy = static_cast<int32_t>(hold(sy, F(0), static_cast<F>(lastY)));
  if (*ix >= lastX) *ix = lastX - 1;
  if (*iy >= lastY) *iy = lastY - 1;
}

template <typename T>
struct Quad4 {
  T p00, p10, p01, p11;
};

template <typename T, int L>
inline Quad4<T> taps(const SourceView<T, L>& src, int32_t ix, int32_t iy, int c) {
  return {src.sample(ix, iy, c), src.sample(ix + 1, iy, c), src.sample(ix, iy + 1, c),
          src.sample(ix + 1, iy + 1, c)};
}

// Horizontal first with difference weights, in the precision P.
template <typename P, typename T>
inline P lerpHorizontalFirst(const Quad4<T>& q, P tx, P ty) {
  const P p00 = static_cast<P>(q.p00), p10 = static_cast<P>(q.p10);
  const P p01 = static_cast<P>(q.p01), p11 = static_cast<P>(q.p11);
  const P top = p00 + (p10 - p00) * tx;
  const P bottom = p01 + (p11 - p01) * tx;
  return top + (bottom - top) * ty;
}

template <typename T>
inline T storeLinear(float v);
template <>
inline uint16_t storeLinear<uint16_t>(float v) {
  return static_cast<uint16_t>(roundCurrent(v));
}
template <>
inline float storeLinear<float>(float v) {
  return v;
}

// One pixel of every member but 8u C1: forms B (8u), C (16u C1), D (16u and
// 32f multi-channel), E (32f C1) and F (64f).
template <typename T, int L>
inline void linearPixel(const SourceView<T, L>& src, T* const* px, double sx, double sy,
                        int32_t lastX, int32_t lastY) {
  using LT = LayoutTraits<L>;
  int32_t ix, iy;
  linearTaps(sx, sy, lastX, lastY, &ix, &iy);
  const double dtx = sx - ix;
  const double dty = sy - iy;
  if constexpr (std::is_same<T, uint8_t>::value) {
    // form B: Q14 weights, 32-bit sums
    const int32_t fx = roundCurrent(dtx * 16384.0);
    const int32_t fy = roundCurrent(dty * 16384.0);
    const int32_t wx0 = 16384 - fx, wx1 = fx, wy0 = 16384 - fy, wy1 = fy;
    for (int c = 0; c < LT::kChannels; ++c) {
      const Quad4<T> q = taps(src, ix, iy, c);
      const int32_t h0 = (q.p00 * wx0 + q.p10 * wx1) >> 8;
      const int32_t h1 = (q.p01 * wx0 + q.p11 * wx1) >> 8;
      int32_t v = (h0 * wy0 + h1 * wy1 + 524288) >> 20;
      v = v < 0 ? 0 : (v > 255 ? 255 : v);
      *px[c] = static_cast<T>(v);
    }
  } else if constexpr (std::is_same<T, double>::value) {
    // form F
    for (int c = 0; c < LT::kChannels; ++c) {
      *px[c] = static_cast<T>(lerpHorizontalFirst<double>(taps(src, ix, iy, c), dtx, dty));
    }
  } else {
    const float tx = static_cast<float>(dtx);
    const float ty = static_cast<float>(dty);
    const float ux = 1.0f - tx;
    const float uy = 1.0f - ty;
    for (int c = 0; c < LT::kChannels; ++c) {
      const Quad4<T> q = taps(src, ix, iy, c);
      float v;
      if constexpr (L == kC1 && std::is_same<T, uint16_t>::value) {
        // form C: vertical first, product weights
        const float c0 = static_cast<float>(q.p00) * uy + static_cast<float>(q.p01) * ty;
        const float c1 = static_cast<float>(q.p10) * uy + static_cast<float>(q.p11) * ty;
        v = c0 * ux + c1 * tx;
      } else if constexpr (L == kC1) {
        // form E: horizontal first, product weights
        const float r0 = static_cast<float>(q.p00) * ux + static_cast<float>(q.p10) * tx;
        const float r1 = static_cast<float>(q.p01) * ux + static_cast<float>(q.p11) * tx;
        v = r0 * uy + r1 * ty;
      } else {
        // form D
        v = lerpHorizontalFirst<float>(q, tx, ty);
      }
      *px[c] = storeLinear<T>(v);
    }
  }
}

// Form A, 8u C1: the point in single precision, +0.5 and truncation.
inline uint8_t linear8uC1(const SourceView<uint8_t, kC1>& src, double sx, double sy, int32_t lastX,
                          int32_t lastY) {
  const float fx = static_cast<float>(sx);
  const float fy = static_cast<float>(sy);
  int32_t ix, iy;
  linearTaps(fx, fy, lastX, lastY, &ix, &iy);
  const float tx = fx - static_cast<float>(ix);
  const float ty = fy - static_cast<float>(iy);
  const float v = lerpHorizontalFirst<float>(taps(src, ix, iy, 0), tx, ty);
  int32_t r = static_cast<int32_t>(hold(v + 0.5f, -1.0f, 256.0f));
  r = r < 0 ? 0 : (r > 255 ? 255 : r);
  return static_cast<uint8_t>(r);
}

// ------------------------------------------------ linear, four at a time

// The first tap of every lane, as linearTaps gives it: the truncation of
// the held coordinate, stepped back at the last column or row.
inline __m128i stepBack(__m128i i, int32_t last) {
  const __m128i atEnd = _mm_cmpgt_epi32(i, _mm_set1_epi32(last - 1));
  return _mm_blendv_epi8(i, _mm_set1_epi32(last - 1), atEnd);
}

// One axis of four walk points (two pairs of doubles): the taps and the
// fractions, taken in double and rounded to single precision.
inline __m128i linearAxisLanes(const __m128d s[2], int32_t last, __m128d frac[2]) {
  const __m128d lo = _mm_setzero_pd();
  const __m128d hi = _mm_set1_pd(static_cast<double>(last));
  const __m128i t0 = _mm_cvttpd_epi32(holdLanes(s[0], lo, hi));
  const __m128i t1 = _mm_cvttpd_epi32(holdLanes(s[1], lo, hi));
  const __m128i i = stepBack(_mm_unpacklo_epi64(t0, t1), last);
  frac[0] = _mm_sub_pd(s[0], _mm_cvtepi32_pd(i));
  frac[1] = _mm_sub_pd(s[1], _mm_cvtepi32_pd(_mm_srli_si128(i, 8)));
  return i;
}
inline __m128 toFloatLanes(const __m128d d[2]) {
  return _mm_movelh_ps(_mm_cvtpd_ps(d[0]), _mm_cvtpd_ps(d[1]));
}

// The four taps of channel c of four pixels, each as a vector over the
// pixels: p00, p10 (one column on), p01 (one row down) and p11.
template <typename T, int L>
inline void linearTapLanes(const SourceView<T, L>& src, int c, const int32_t* u, const int32_t* v,
                           __m128 p[4]) {
  using LT = LayoutTraits<L>;
  const T* q[4];
  for (int j = 0; j < 4; ++j) q[j] = src.pixel(u[j], v[j], c);
  for (int r = 0; r < 2; ++r) {
    const auto at = [&](int j) {
      return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(q[j]) +
                                        static_cast<ptrdiff_t>(r) * src.step);
    };
    p[2 * r] = _mm_setr_ps(static_cast<float>(at(0)[0]), static_cast<float>(at(1)[0]),
                           static_cast<float>(at(2)[0]), static_cast<float>(at(3)[0]));
    p[2 * r + 1] = _mm_setr_ps(
        static_cast<float>(at(0)[LT::kStride]), static_cast<float>(at(1)[LT::kStride]),
        static_cast<float>(at(2)[LT::kStride]), static_cast<float>(at(3)[LT::kStride]));
  }
}

// Form A (8u C1) for four walk points: the points in single precision, the
// horizontal-first difference form, + 0.5 and truncation.
inline void linear8uC1Lanes(const SourceView<uint8_t, kC1>& src, const DestView<uint8_t, kC1>& dst,
                            int32_t x, const __m128d s[4], int live, int32_t lastX,
                            int32_t lastY) {
  const __m128 px = _mm_movelh_ps(_mm_cvtpd_ps(_mm_unpacklo_pd(s[0], s[1])),
                                  _mm_cvtpd_ps(_mm_unpacklo_pd(s[2], s[3])));
  const __m128 py = _mm_movelh_ps(_mm_cvtpd_ps(_mm_unpackhi_pd(s[0], s[1])),
                                  _mm_cvtpd_ps(_mm_unpackhi_pd(s[2], s[3])));
  const __m128 zero = _mm_setzero_ps();
  const __m128i ix = stepBack(
      _mm_cvttps_epi32(holdLanes(px, zero, _mm_set1_ps(static_cast<float>(lastX)))), lastX);
  const __m128i iy = stepBack(
      _mm_cvttps_epi32(holdLanes(py, zero, _mm_set1_ps(static_cast<float>(lastY)))), lastY);
  const __m128 tx = _mm_sub_ps(px, _mm_cvtepi32_ps(ix));
  const __m128 ty = _mm_sub_ps(py, _mm_cvtepi32_ps(iy));
  alignas(16) int32_t u[4], v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(u), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(v), iy);
  __m128 p[4];
  linearTapLanes(src, 0, u, v, p);
  const __m128 top = _mm_add_ps(p[0], _mm_mul_ps(_mm_sub_ps(p[1], p[0]), tx));
  const __m128 bottom = _mm_add_ps(p[2], _mm_mul_ps(_mm_sub_ps(p[3], p[2]), tx));
  const __m128 value = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty));
  const __m128 half = _mm_add_ps(value, _mm_set1_ps(0.5f));
  const __m128i n =
      _mm_cvttps_epi32(holdLanes(half, _mm_set1_ps(-1.0f), _mm_set1_ps(256.0f)));
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(n, n), _mm_setzero_si128());
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
  writeWarpLanes(dst, x, 0, lanes, live);
}

// The integer members but 8u C1 for four walk points: forms B (8u, Q14
// weights), C (16u C1) and D (16u multi-channel).
template <typename T, int L>
inline void linearLanes(const SourceView<T, L>& src, const DestView<T, L>& dst, int32_t x,
                        const __m128d s[4], int live, int32_t lastX, int32_t lastY) {
  using LT = LayoutTraits<L>;
  __m128d xs[2] = {_mm_unpacklo_pd(s[0], s[1]), _mm_unpacklo_pd(s[2], s[3])};
  __m128d ys[2] = {_mm_unpackhi_pd(s[0], s[1]), _mm_unpackhi_pd(s[2], s[3])};
  __m128d dtx[2], dty[2];
  alignas(16) int32_t u[4], v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(u), linearAxisLanes(xs, lastX, dtx));
  _mm_store_si128(reinterpret_cast<__m128i*>(v), linearAxisLanes(ys, lastY, dty));
  if constexpr (std::is_same<T, uint8_t>::value) {
    // form B: Q14 weights from the double fractions, 32-bit sums
    const __m128d scale = _mm_set1_pd(16384.0);
    const __m128i fx = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(dtx[0], scale)),
                                          _mm_cvtpd_epi32(_mm_mul_pd(dtx[1], scale)));
    const __m128i fy = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(dty[0], scale)),
                                          _mm_cvtpd_epi32(_mm_mul_pd(dty[1], scale)));
    const __m128i one = _mm_set1_epi32(16384);
    const __m128i wx0 = _mm_sub_epi32(one, fx);
    const __m128i wy0 = _mm_sub_epi32(one, fy);
    for (int c = 0; c < LT::kChannels; ++c) {
      __m128 p[4];
      linearTapLanes(src, c, u, v, p);
      const __m128i p00 = _mm_cvttps_epi32(p[0]), p10 = _mm_cvttps_epi32(p[1]);
      const __m128i p01 = _mm_cvttps_epi32(p[2]), p11 = _mm_cvttps_epi32(p[3]);
      const __m128i h0 =
          _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(p00, wx0), _mm_mullo_epi32(p10, fx)), 8);
      const __m128i h1 =
          _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(p01, wx0), _mm_mullo_epi32(p11, fx)), 8);
      const __m128i sum = _mm_add_epi32(
          _mm_add_epi32(_mm_mullo_epi32(h0, wy0), _mm_mullo_epi32(h1, fy)), _mm_set1_epi32(524288));
      const __m128i n = _mm_srai_epi32(sum, 20);
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(n, n), _mm_setzero_si128());
      alignas(16) uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
      writeWarpLanes(dst, x, c, lanes, live);
    }
  } else {
    const __m128 tx = toFloatLanes(dtx);
    const __m128 ty = toFloatLanes(dty);
    const __m128 unit = _mm_set1_ps(1.0f);
    const __m128 ux = _mm_sub_ps(unit, tx);
    const __m128 uy = _mm_sub_ps(unit, ty);
    for (int c = 0; c < LT::kChannels; ++c) {
      __m128 p[4];
      linearTapLanes(src, c, u, v, p);
      __m128 value;
      static_assert(std::is_same<T, uint16_t>::value, "floats take the one-pixel form");
      if constexpr (L == kC1) {
        // form C: vertical first, product weights
        const __m128 c0 = _mm_add_ps(_mm_mul_ps(p[0], uy), _mm_mul_ps(p[2], ty));
        const __m128 c1 = _mm_add_ps(_mm_mul_ps(p[1], uy), _mm_mul_ps(p[3], ty));
        value = _mm_add_ps(_mm_mul_ps(c0, ux), _mm_mul_ps(c1, tx));
      } else {
        // form D
        const __m128 top = _mm_add_ps(p[0], _mm_mul_ps(_mm_sub_ps(p[1], p[0]), tx));
        const __m128 bottom = _mm_add_ps(p[2], _mm_mul_ps(_mm_sub_ps(p[3], p[2]), tx));
        value = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty));
      }
      // the low 16 bits of the nearest integer
      alignas(16) T lanes[8];
      const __m128i n = _mm_and_si128(_mm_cvtps_epi32(value), _mm_set1_epi32(0xFFFF));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), _mm_packus_epi32(n, n));
      writeWarpLanes(dst, x, c, lanes, live);
    }
  }
}

template <typename T, int L, int Lanes>
void linearKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                  int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                  const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void*) {
  static_assert(Lanes == 1 || Lanes == 4, "one pixel or four at a time");
  using LT = LayoutTraits<L>;
  const SourceView<T, L> src(pSrc, srcStep);
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  // measured: the four-pixel form pays off where the samples are converted
  // (8u, 16u); float samples are interpolated faster pixel by pixel
  constexpr bool kFourLanes = Lanes == 4 && !std::is_floating_point<T>::value;
  forEachRow(dst, dstStep, firstRow, lastRow, spans, inv,
             [&](int32_t, WarpSpan span, double bx, double by) {
               double sx, sy;
               spanStart(inv, span.first, bx, by, &sx, &sy);
               if constexpr (std::is_same<T, uint8_t>::value && L == kC1) {
                 // two pixels per step, each parity from its own running sum
                 const SourceView<uint8_t, kC1>& s8 = src;
                 double ex = sx + a0, ey = sy + a3;
                 const double a0x2 = 2.0 * a0, a3x2 = 2.0 * a3;
                 int32_t x = span.first;
                 if constexpr (kFourLanes) {
                   // the two sums as pairs of lanes; a block takes two steps
                   __m128d even = _mm_setr_pd(sx, sy);
                   __m128d odd = _mm_setr_pd(ex, ey);
                   const __m128d step2 = _mm_setr_pd(a0x2, a3x2);
                   for (; x + 3 <= span.last; x += 4) {
                     __m128d points[4];
                     points[0] = even;
                     points[1] = odd;
                     even = _mm_add_pd(even, step2);
                     odd = _mm_add_pd(odd, step2);
                     points[2] = even;
                     points[3] = odd;
                     even = _mm_add_pd(even, step2);
                     odd = _mm_add_pd(odd, step2);
                     linear8uC1Lanes(s8, dst, x, points, 0xF, lastX, lastY);
                   }
                   sx = _mm_cvtsd_f64(even);
                   sy = _mm_cvtsd_f64(_mm_unpackhi_pd(even, even));
                   ex = _mm_cvtsd_f64(odd);
                   ey = _mm_cvtsd_f64(_mm_unpackhi_pd(odd, odd));
                 }
                 for (; x + 1 <= span.last; x += 2) {
                   *dst.at(x, 0) = linear8uC1(s8, sx, sy, lastX, lastY);
                   *dst.at(x + 1, 0) = linear8uC1(s8, ex, ey, lastX, lastY);
                   sx = sx + a0x2;
                   sy = sy + a3x2;
                   ex = ex + a0x2;
                   ey = ey + a3x2;
                 }
                 if (x <= span.last) *dst.at(x, 0) = linear8uC1(s8, sx, sy, lastX, lastY);
               } else if constexpr (kFourLanes) {
                 forEachBlockOfSpan(span, sx, sy, a0, a3,
                                    [&](int32_t x, const __m128d* points, int live) {
                                      linearLanes(src, dst, x, points, live, lastX, lastY);
                                    });
               } else {
                 for (int32_t x = span.first; x <= span.last; ++x) {
                   T* px[4];
                   for (int c = 0; c < LT::kChannels; ++c) px[c] = dst.at(x, c);
                   linearPixel(src, px, sx, sy, lastX, lastY);
                   sx = sx + a0;
                   sy = sy + a3;
                 }
               }
             });
}

OZMR_WARP_INSTANTIATE(nearestKernel);
OZMR_WARP_INSTANTIATE(linearKernel);
// the one-pixel form, which the tests hold the four-pixel form to
template void linearKernel<uint8_t, 0, 1>(OZMR_WARP_KERNEL_PARAMS);
template void linearKernel<uint8_t, 1, 1>(OZMR_WARP_KERNEL_PARAMS);
template void linearKernel<uint8_t, 5, 1>(OZMR_WARP_KERNEL_PARAMS);
template void linearKernel<uint16_t, 0, 1>(OZMR_WARP_KERNEL_PARAMS);
template void linearKernel<uint16_t, 2, 1>(OZMR_WARP_KERNEL_PARAMS);


}  // namespace warp_plane
}  // namespace ozmr
