// Plane-warp cubic kernels: the Lagrange row builders over the plane-remap
// Lagrange rows (computed in place for doubles) and the Catmull-Rom kernels,
// whose border pixels go to the clamped-tap routines of the plane remap.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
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

template <typename T, int L>
void lagrangeKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                    int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                    const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void* rowBuffer) {
  using LT = LayoutTraits<L>;
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  if constexpr (std::is_same<T, double>::value) {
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

template <typename T, int L>
void catmullRomKernel(const void* pSrc, void* pDstRows, int32_t srcStep, int32_t dstStep,
                      int32_t firstRow, int32_t lastRow, const WarpSpan* spans,
                      const WarpInverse2D* inv, int32_t lastX, int32_t lastY, void*) {
  using LT = LayoutTraits<L>;
  constexpr bool kDouble = std::is_same<T, double>::value;
  using P = typename std::conditional<kDouble, double, float>::type;
  const SourceView<T, L> src(pSrc, srcStep);
  DestView<T, L> dst(pDstRows);
  const double a0 = inv->a[0];
  const double a3 = inv->a[3];
  const double hx = static_cast<double>(lastX);
  const double hy = static_cast<double>(lastY);
  forEachRow(dst, dstStep, firstRow, lastRow, spans, inv, [&](int32_t r, WarpSpan span, double bx,
                                                              double by) {
    double sx, sy;
    spanStart(inv, span.first, bx, by, &sx, &sy);
    for (int32_t x = span.first; x <= span.last; ++x) {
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
      } else {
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
                                reinterpret_cast<T* const*>(pDstRows), index, LT::kChannels, tx,
                                ty, xo, yd);
        } else {
          catmullRomBorderCn<T>(src.pixel(xt[0], yt[0], 0), srcStep, LT::kStride, dst.at(x, 0),
                                LT::kChannels, tx, ty, xo, yd);
        }
      }
      sx = sx + a0;
      sy = sy + a3;
    }
  });
}

OZMR_WARP_INSTANTIATE(lagrangeKernel);
OZMR_WARP_INSTANTIATE(catmullRomKernel);

}  // namespace warp_plane
}  // namespace ozmr
