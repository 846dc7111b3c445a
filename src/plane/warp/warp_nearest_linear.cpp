// Plane-warp nearest and bilinear kernels, one template per family over the
// sample type and pixel layout.
#include <cmath>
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

template <typename T, int L>
void linearKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                  int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                  const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void*) {
  using LT = LayoutTraits<L>;
  const SourceView<T, L> src(pSrc, srcStep);
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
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
                 for (; x + 1 <= span.last; x += 2) {
                   *dst.at(x, 0) = linear8uC1(s8, sx, sy, lastX, lastY);
                   *dst.at(x + 1, 0) = linear8uC1(s8, ex, ey, lastX, lastY);
                   sx = sx + a0x2;
                   sy = sy + a3x2;
                   ex = ex + a0x2;
                   ey = ey + a3x2;
                 }
                 if (x <= span.last) *dst.at(x, 0) = linear8uC1(s8, sx, sy, lastX, lastY);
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

}  // namespace warp_plane
}  // namespace ozmr
