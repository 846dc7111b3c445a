// Edge-blend row kernels: bilinear, cubic Lagrange, Catmull-Rom and
// Lanczos-3.  Each family is one template over the sample type and layout;
// the band and the outer box are handled by the shared row walk.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_lanczos.h"
#include "plane/remap_edge/remap_edge.h"
#include "plane/remap_edge/remap_edge_detail.h"

namespace ozmr {
namespace remap_edge {
namespace {

// ---- bilinear -------------------------------------------------------------

template <typename T, typename L, typename C>
void linearRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
               const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
               int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename S::Work;
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  ownEdgeRow(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    // the step back is taken at the plane's last column, not the region's
    int32_t ix = static_cast<int32_t>(x);
    int32_t iy = static_cast<int32_t>(y);
    if (ix >= lastColumn) ix = lastColumn - 1;
    if (iy >= lastRow) iy = lastRow - 1;
    const W fx = x - static_cast<W>(ix);
    const W fy = y - static_cast<W>(iy);
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      const W p00 = static_cast<W>(a.tap(k, ix, iy));
      const W p01 = static_cast<W>(a.tap(k, ix + 1, iy));
      const W p10 = static_cast<W>(a.tap(k, ix, iy + 1));
      const W p11 = static_cast<W>(a.tap(k, ix + 1, iy + 1));
      const W top = p00 + (p01 - p00) * fx;
      const W bottom = p10 + (p11 - p10) * fx;
      const W v = top + (bottom - top) * fy;
      *a.out(k, i) = S::nearest(v);
    }
  });
}

// ---- cubic Lagrange -------------------------------------------------------

template <typename W>
struct LagrangeConstants;
template <>
struct LagrangeConstants<float> {
  static constexpr float kSixth = 0.16666667f;
  static constexpr float kThird = 0.33333334f;
};
template <>
struct LagrangeConstants<double> {
  static constexpr double kSixth = 1.0 / 6.0;
  static constexpr double kThird = 1.0 / 3.0;
};

// Lagrange basis of the nodes -1, 0, 1, 2 at t, each step rounded in W
template <typename W>
inline void lagrangeWeights(W t, W w[4]) {
  const W c6 = LagrangeConstants<W>::kSixth;
  const W c3 = LagrangeConstants<W>::kThird;
  const W half = static_cast<W>(0.5);
  const W one = static_cast<W>(1);
  const W t2 = t * t;
  const W t6 = t * c6;
  const W a0 = half - t6;
  const W b0 = a0 * t2;
  const W t3 = t * c3;
  w[0] = b0 - t3;
  const W a1 = half * t - one;
  const W b1 = t2 - one;
  w[1] = a1 * b1;
  const W a2 = half * t;
  const W b2 = t - t2;
  const W c2 = a2 * b2;
  w[2] = c2 + t;
  w[3] = b1 * t6;
}

// The four ways the 4x4 products are grouped: pairs (0+1)+(2+3) or
// (0+2)+(1+3), or strictly left to right.
template <int Order, typename W>
inline W lagrangeRowSum(const W p[4], const W w[4]) {
  if constexpr (Order == 3) {
    const W l = p[0] * w[0] + p[2] * w[2];
    const W r = p[1] * w[1] + p[3] * w[3];
    return l + r;
  } else if constexpr (Order == 4) {
    W s = p[0] * w[0] + p[1] * w[1];
    s = s + p[2] * w[2];
    return s + p[3] * w[3];
  } else {
    const W l = p[0] * w[0] + p[1] * w[1];
    const W r = p[2] * w[2] + p[3] * w[3];
    return l + r;
  }
}
template <int Order, typename W>
inline W lagrangeColumnSum(const W r[4], const W w[4]) {
  if constexpr (Order == 1 || Order == 3) {
    const W l = r[0] * w[0] + r[2] * w[2];
    const W h = r[1] * w[1] + r[3] * w[3];
    return l + h;
  } else if constexpr (Order == 2) {
    const W l = r[0] * w[0] + r[1] * w[1];
    const W h = r[2] * w[2] + r[3] * w[3];
    return l + h;
  } else {
    W s = r[0] * w[0] + r[1] * w[1];
    s = s + r[2] * w[2];
    return s + r[3] * w[3];
  }
}

// first column (row) of the 4-tap window at integer part i
inline int32_t lagrangeOrigin(int32_t i, int32_t last) {
  const int32_t s = std::min(i, last - 2);
  return s > 0 ? s - 1 : s;
}

template <typename T, typename L, typename C>
void lagrangeRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
                 const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
                 int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename S::Work;
  constexpr bool kWide = std::is_same_v<W, double>;
  constexpr bool kChannels = !L::kPlanar && L::kStride > 1;
  constexpr int kOrder = kWide ? (kChannels ? 4 : 3) : (kChannels ? 2 : 1);
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  ownEdgeRow(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    const int32_t x0 = lagrangeOrigin(static_cast<int32_t>(x), lastColumn);
    const int32_t y0 = lagrangeOrigin(static_cast<int32_t>(y), lastRow);
    const W one = static_cast<W>(1);
    const W tx = (x - static_cast<W>(x0)) - one;
    const W ty = (y - static_cast<W>(y0)) - one;
    W wx[4];
    W wy[4];
    lagrangeWeights(tx, wx);
    lagrangeWeights(ty, wy);
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      W rows[4];
      for (int r = 0; r < 4; ++r) {
        W p[4];
        for (int c = 0; c < 4; ++c) p[c] = static_cast<W>(a.tap(k, x0 + c, y0 + r));
        rows[r] = lagrangeRowSum<kOrder>(p, wx);
      }
      *a.out(k, i) = S::nearest(lagrangeColumnSum<kOrder>(rows, wy));
    }
  });
}

// ---- Catmull-Rom and Lanczos-3: a fast window inside the plane, clamped
// taps through the library's double-precision border routines elsewhere ----

// the library's border-pixel routines for each sample type
template <typename T>
struct CatmullRomBorder;
template <typename T>
struct LanczosBorder;
#define OZMR_EDGE_BORDER(Family, T, F, cn, pn)                                               \
  template <>                                                                                \
  struct Family<T> {                                                                         \
    static void interleaved(const T* s, int32_t st, int32_t ps, T* d, int32_t ch, F tx, F ty, \
                            const int32_t* xo, const int32_t* yd) {                          \
      cn(s, st, ps, d, ch, tx, ty, xo, yd);                                                  \
    }                                                                                        \
    static void planar(const T* const* s, int32_t st, int32_t off, T* const* d, int32_t di,  \
                       int32_t n, F tx, F ty, const int32_t* xo, const int32_t* yd) {        \
      pn(s, st, off, d, di, n, tx, ty, xo, yd);                                              \
    }                                                                                        \
  };
OZMR_EDGE_BORDER(CatmullRomBorder, uint8_t, float, ownCatmullRomPixel_8u_Cn, ownCatmullRomPixel_8u_Pn)
OZMR_EDGE_BORDER(CatmullRomBorder, uint16_t, float, ownCatmullRomPixel_16u_Cn, ownCatmullRomPixel_16u_Pn)
OZMR_EDGE_BORDER(CatmullRomBorder, int16_t, float, ownCatmullRomPixel_16s_Cn, ownCatmullRomPixel_16s_Pn)
OZMR_EDGE_BORDER(CatmullRomBorder, float, float, ownCatmullRomPixel_32f_Cn, ownCatmullRomPixel_32f_Pn)
OZMR_EDGE_BORDER(CatmullRomBorder, double, double, ownCatmullRomPixel_64f_Cn, ownCatmullRomPixel_64f_Pn)
OZMR_EDGE_BORDER(LanczosBorder, uint8_t, float, ownLanczosPixelBorder_8u_Cn, ownLanczosPixelBorder_8u_Pn)
OZMR_EDGE_BORDER(LanczosBorder, uint16_t, float, ownLanczosPixelBorder_16u_Cn, ownLanczosPixelBorder_16u_Pn)
OZMR_EDGE_BORDER(LanczosBorder, int16_t, float, ownLanczosPixelBorder_16s_Cn, ownLanczosPixelBorder_16s_Pn)
OZMR_EDGE_BORDER(LanczosBorder, float, float, ownLanczosPixelBorder_32f_Cn, ownLanczosPixelBorder_32f_Pn)
#undef OZMR_EDGE_BORDER

// Catmull-Rom (a = -0.5) weights of the taps at -1, 0, +1, +2 from the
// integer part, t the fraction past it, h = t / 2
template <typename T>
struct CatmullRomKernel {
  using W = typename EdgeSample<T>::Work;
  using Border = CatmullRomBorder<T>;
  static constexpr int kTaps = 4;
  static constexpr int kBefore = 1;  // taps before the integer part

  static void weights(W t, W w[4]) {
    const W one = static_cast<W>(1);
    const W h = static_cast<W>(0.5) * t;
    const W tm1 = t - one;
    const W a0 = tm1 * h;
    w[0] = -(a0 * tm1);
    const W t3 = static_cast<W>(3) * t;
    const W tt3 = t3 * t;
    const W t5 = static_cast<W>(5) * t;
    w[1] = (tt3 - t5) * h + one;
    const W t4 = static_cast<W>(4) * t;
    w[2] = ((t4 - tt3) + one) * h;
    w[3] = t * a0;
  }
  static void taps(double c, int32_t n, int32_t* out) { ownCubicTapIndex(c, n, out); }
  // the border routine takes the fraction itself
  static W borderArgument(W t) { return t; }
};

// Lanczos-3 weights of the taps at -2 .. +3 from the integer part, read from
// the table sampled every 0.01 and normalised to sum 1
template <typename T>
struct LanczosKernel {
  using W = float;
  using Border = LanczosBorder<T>;
  static constexpr int kTaps = 6;
  static constexpr int kBefore = 2;

  static void weights(float t, float w[6]) {
    float sum = 0.0f;
    for (int k = 0; k < 6; ++k) {
      const float base = -t - 2.0f;
      float d = std::fabs(base + static_cast<float>(k));
      d = std::min(d, 3.0f);
      const float u = 100.0f * d;
      const int32_t n = static_cast<int32_t>(u);
      const float lo = ownLanczos3Table[n];
      const float hi = ownLanczos3Table[n + 1];
      w[k] = lo + (u - static_cast<float>(n)) * (hi - lo);
      sum = sum + w[k];
    }
    for (int k = 0; k < 6; ++k) w[k] = w[k] / sum;
  }
  static void taps(double c, int32_t n, int32_t* out) { ownLanczosTaps6(c, n, out); }
  // the border routine takes the signed distance of tap 0
  static float borderArgument(float t) { return -2.0f - t; }
};

template <typename T, typename L, typename C, typename K>
void windowRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
               const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
               int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename K::W;
  constexpr int N = K::kTaps;
  constexpr int B = K::kBefore;
  // the window of taps -B .. N - 1 - B lies in the plane
  const int32_t fastEndX = lastColumn - (N - 1 - B);
  const int32_t fastEndY = lastRow - (N - 1 - B);
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  const W nudge = static_cast<W>(1e-7);
  ownEdgeRow(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    const int32_t ix = static_cast<int32_t>(x + nudge);
    const int32_t iy = static_cast<int32_t>(y + nudge);
    const W tx = x - static_cast<W>(ix);
    const W ty = y - static_cast<W>(iy);
    if (ix >= B && ix <= fastEndX && iy >= B && iy <= fastEndY) {
      W wx[N];
      W wy[N];
      K::weights(tx, wx);
      K::weights(ty, wy);
      for (int k = 0; k < Access<T, L>::kCount; ++k) {
        W v = 0;
        for (int r = 0; r < N; ++r) {
          W row = 0;
          for (int c = 0; c < N; ++c) {
            const W p = static_cast<W>(a.tap(k, ix - B + c, iy - B + r));
            row = row + wx[c] * p;
          }
          v = v + wy[r] * row;
        }
        *a.out(k, i) = S::nearest(v);
      }
      return;
    }
    // the window would leave the plane: taps clamped to it, around the
    // integer parts the fractions were taken from (the coordinate itself
    // could land one lower: 0.99999988 + 1e-7 is 1 in single precision but
    // below 1 in double)
    int32_t cx[N];
    int32_t ry[N];
    K::taps(static_cast<double>(ix), lastColumn + 1, cx);
    K::taps(static_cast<double>(iy), lastRow + 1, ry);
    int32_t xo[N];
    int32_t yd[N];
    xo[0] = 0;
    yd[0] = ry[N - 1] - ry[0];
    for (int k = 1; k < N; ++k) {
      xo[k] = cx[k] - cx[0];
      yd[k] = ry[k] - ry[k - 1];
    }
    const W bx = K::borderArgument(tx);
    const W by = K::borderArgument(ty);
    if constexpr (L::kPlanar) {
      const int32_t offset = ry[0] * srcStep + cx[0] * static_cast<int32_t>(sizeof(T));
      K::Border::planar(src, srcStep, offset, dst, i, L::kPlanes, bx, by, xo, yd);
    } else {
      const T* first = a.row(0, ry[0]) + static_cast<ptrdiff_t>(cx[0]) * L::kStride;
      K::Border::interleaved(first, srcStep, L::kStride, a.out(0, i), L::kChannels, bx, by, xo,
                             yd);
    }
  });
}

template <typename T, typename L, typename C>
void catmullRomRow(typename Access<T, L>::Src src, int32_t srcStep,
                   typename Access<T, L>::Dst dst, const C* xRow, const C* yRow, int32_t width,
                   int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,
                   int32_t lastColumn, int32_t lastRow) {
  windowRow<T, L, C, CatmullRomKernel<T>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY,
                                          lastX, lastY, lastColumn, lastRow);
}
template <typename T, typename L, typename C>
void lanczosRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
                const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
                int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  windowRow<T, L, C, LanczosKernel<T>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY,
                                       lastX, lastY, lastColumn, lastRow);
}

}  // namespace
}  // namespace remap_edge

// ---- the named members ----------------------------------------------------

#define OZMR_EDGE_MEMBER_C(name, tmpl, T, C, Lay)                                             \
  void name(const T* src, int32_t srcStep, T* dst, const C* xRow, const C* yRow, int32_t width, \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,   \
            int32_t lastRow) {                                                                 \
    remap_edge::tmpl<T, Lay>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,      \
                             lastY, lastColumn, lastRow);                                      \
  }
#define OZMR_EDGE_MEMBER_P(name, tmpl, T, C, Lay)                                              \
  void name(const T* const* src, int32_t srcStep, T* const* dst, const C* xRow, const C* yRow, \
            int32_t width, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,       \
            int32_t lastColumn, int32_t lastRow) {                                             \
    remap_edge::tmpl<T, Lay>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,      \
                             lastY, lastColumn, lastRow);                                      \
  }
#define OZMR_EDGE_MEMBERS(method, tmpl, tn, T, C)                       \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C1, tmpl, T, C, LayoutC1)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C3, tmpl, T, C, LayoutC3)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C4, tmpl, T, C, LayoutC4)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_AC4, tmpl, T, C, LayoutAC4)        \
  OZMR_EDGE_MEMBER_P(method##_##tn##_P3, tmpl, T, C, LayoutP3)          \
  OZMR_EDGE_MEMBER_P(method##_##tn##_P4, tmpl, T, C, LayoutP4)
#define OZMR_EDGE_TYPES(method, tmpl)                     \
  OZMR_EDGE_MEMBERS(method, tmpl, 8u, uint8_t, float)     \
  OZMR_EDGE_MEMBERS(method, tmpl, 16u, uint16_t, float)   \
  OZMR_EDGE_MEMBERS(method, tmpl, 16s, int16_t, float)    \
  OZMR_EDGE_MEMBERS(method, tmpl, 32f, float, float)

OZMR_EDGE_TYPES(ownRemapLinearRowEdgeBlend, linearRow)
OZMR_EDGE_MEMBERS(ownRemapLinearRowEdgeBlend, linearRow, 64f, double, double)
OZMR_EDGE_TYPES(ownRemapLagrangeRowEdgeBlend, lagrangeRow)
OZMR_EDGE_MEMBERS(ownRemapLagrangeRowEdgeBlend, lagrangeRow, 64f, double, double)
OZMR_EDGE_TYPES(ownRemapCatmullRomRowEdgeBlend, catmullRomRow)
OZMR_EDGE_MEMBERS(ownRemapCatmullRomRowEdgeBlend, catmullRomRow, 64f, double, double)
OZMR_EDGE_TYPES(ownRemapLanczosRowEdgeBlend, lanczosRow)

#undef OZMR_EDGE_TYPES
#undef OZMR_EDGE_MEMBERS
#undef OZMR_EDGE_MEMBER_P
#undef OZMR_EDGE_MEMBER_C

}  // namespace ozmr
