// Edge-blend row kernels: bilinear, cubic Lagrange, Catmull-Rom and
// Lanczos-3.  Each family is one template over the sample type and layout;
// the band and the outer box are handled by the shared row walk.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_lanczos.h"
#include "plane/remap/remap_lanczos_lanes.h"
#include "plane/remap_edge/remap_edge.h"
#include "plane/remap_edge/remap_edge_detail.h"
#include "plane/remap_edge/remap_edge_forms.h"
#include "plane/remap_edge/remap_edge_simd.h"

namespace ozmr {
namespace remap_edge {
namespace {

using remap_rows::load4;

// The samples of one interleaved pixel as lanes, channel k in lane k; a
// three-channel pixel reads exactly its three samples.
template <typename T, typename L>
inline __m128 pixelLanes(const Access<T, L>& a, int32_t c, int32_t r) {
  // Row 0 of the accessor is channel 0, so the pointer lands on the pixel's first sample; the
  // column is widened before the multiply so a wide plane cannot overflow 32 bits.
  const T* p = a.row(0, r) + static_cast<ptrdiff_t>(c) * L::kStride;
  // With four samples per pixel the whole pixel is loaded even if the layout computes fewer
  // channels. The surplus lane is dropped later, because storeLanes writes kCount lanes only.
  if constexpr (L::kStride == 4) {
    return load4(p);
  } else {
    // A four-sample load here would touch the next pixel, and at the last pixel of the last row it
    // would read past the row. Lane 3 is a filler that storeLanes does not write.
    return _mm_setr_ps(static_cast<float>(p[0]), static_cast<float>(p[1]),
                       static_cast<float>(p[2]), 0.0f);
  }
}
// channels 2k and 2k + 1 of a double pixel (the second lane 0 past the last
// computed channel)
template <typename L>
inline __m128d pixelPair(const Access<double, L>& a, int32_t c, int32_t r, int k) {
  // k counts pairs, not channels: k = 1 starts at channel 2. Callers loop while 2 * k is below
  // kChannels, so the first sample of a pair is always a computed channel.
  const double* p = a.row(0, r) + static_cast<ptrdiff_t>(c) * L::kStride + 2 * k;
  // With three computed channels, pair 1 gives 2 * 1 + 1 = 3, which is not below 3, so only
  // channel 2 is read and the upper lane becomes zero.
  if (2 * k + 1 < L::kChannels) return _mm_loadu_pd(p);
  return _mm_load_sd(p);
}
// Copies lane J to all four lanes. Multiplying by 0x55 repeats the two-bit lane index in each
// selector field: J = 2 gives 0xAA, which is 2, 2, 2, 2.
template <int J>
inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, J * 0x55);
}
// The two-lane version has one selector bit per lane, so J * 3 sets both bits alike: 0 copies the
// low lane, 3 copies the high one.
template <int J>
inline __m128d broadcast(__m128d v) {
  return _mm_shuffle_pd(v, v, J * 3);
}
// the x weights (lane 0 of each) and the y weights (lane 1) as two vectors
inline void splitAxes(const F4 w[4], __m128& wx, __m128& wy) {
  // Each input holds (x weight, y weight) in its low lanes. Interleaving gives lo = (x0, x1, y0,
  // y1) and hi = (x2, x3, y2, y3).
  const __m128 lo = _mm_unpacklo_ps(w[0].v, w[1].v);
  const __m128 hi = _mm_unpacklo_ps(w[2].v, w[3].v);
  // The low halves join to x0..x3.
  wx = _mm_movelh_ps(lo, hi);
  // movehl puts the high half of its second argument first, so the operands must stay in the order
  // hi, lo to give y0..y3; swapped, they would give y2, y3, y0, y1.
  wy = _mm_movehl_ps(hi, lo);
}
// stores the first `count` lanes of v into the pixel's channels
template <typename T, typename L, typename Store>
inline void storeLanes(const Access<T, L>& a, int32_t i, __m128 v, Store store) {
  // The vector goes through memory so that the per-type store rule runs on one lane at a time. A
  // destination sample beyond the computed channels keeps its old value, as nothing is written
  // there.
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  for (int k = 0; k < Access<T, L>::kCount; ++k) *a.out(k, i) = store(out[k]);
}

// ---- bilinear -------------------------------------------------------------

template <typename T, typename L, typename C, bool V>
void linearRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
               const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
               int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename S::Work;
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  // The flag V only chooses how the row walk classifies positions; the arithmetic below is the
  // same code in both forms. The lambda runs for positions inside the region, so x and y already
  // lie within its inclusive bounds.
  ownEdgeRow<V>(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    // the step back is taken at the plane's last column, not the region's
    int32_t ix = static_cast<int32_t>(x);
    // The cast drops the fraction, which is the floor for coordinates of zero or more.
    int32_t iy = static_cast<int32_t>(y);
    // Keeps the right tap ix + 1 on the plane. With lastColumn 9 and x = 9, ix becomes 8 and fx
    // becomes 1, so the result is sample 9 itself. This needs a plane of at least two columns, and
    // the next line likewise two rows.
    if (ix >= lastColumn) ix = lastColumn - 1;
    if (iy >= lastRow) iy = lastRow - 1;
    // The fraction is taken after the step back, so its range is 0 to 1 inclusive; taken before
    // it, the last column would get the value of the column to its left.
    const W fx = x - static_cast<W>(ix);
    const W fy = y - static_cast<W>(iy);
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      // At an integer coordinate on a region edge inside the plane, the right or lower tap lies
      // outside the region but is still read; its fraction is 0, so it has no share for finite
      // samples.
      const W p00 = static_cast<W>(a.tap(k, ix, iy));
      const W p01 = static_cast<W>(a.tap(k, ix + 1, iy));
      const W p10 = static_cast<W>(a.tap(k, ix, iy + 1));
      const W p11 = static_cast<W>(a.tap(k, ix + 1, iy + 1));
      // Two lerps along x, then one along y. Samples 10, 20 over 30, 40 with fx = 0.25 and fy =
      // 0.5 give top 12.5, bottom 32.5 and v = 22.5, which an integer type stores as 22 in the
      // default rounding mode (ties to even).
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
  // The reciprocals are fixed constants so that weights multiply instead of divide. A division by
  // 6 or 3 could round differently in the last bit.
  static constexpr float kSixth = 0.16666667f;
  static constexpr float kThird = 0.33333334f;
};
template <>
struct LagrangeConstants<double> {
  static constexpr double kSixth = 1.0 / 6.0;
  static constexpr double kThird = 1.0 / 3.0;
};
// The vector types inherit the scalar constants, which lets lagrangeWeights run unchanged on F4
// and D2 and start from the same constant bits as the one-lane form.
template <>
struct LagrangeConstants<F4> : LagrangeConstants<float> {};
template <>
struct LagrangeConstants<D2> : LagrangeConstants<double> {};

// Lagrange basis of the nodes -1, 0, 1, 2 at t, each step rounded in W (W a
// vector: both axes at once)
template <typename W>
inline void lagrangeWeights(W t, W w[4]) {
  // The polynomials are split into single named steps because the vector and the one-lane form
  // must round alike; regrouping a product changes the last bit. At t = 0.5 the weights are about
  // -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
  const W c6 = LagrangeConstants<W>::kSixth;
  const W c3 = LagrangeConstants<W>::kThird;
  const W half = static_cast<W>(0.5);
  const W one = static_cast<W>(1);
  const W t2 = t * t;
  const W t6 = t * c6;
  const W a0 = half - t6;
  const W b0 = a0 * t2;
  const W t3 = t * c3;
  // This is t * t * (1/2 - t/6) - t/3, the basis of node -1. It is 0 at t = 0 and, up to rounding,
  // 0 at t = 1 and t = 2, where the other nodes sit.
  w[0] = b0 - t3;
  const W a1 = half * t - one;
  const W b1 = t2 - one;
  w[1] = a1 * b1;
  const W a2 = half * t;
  const W b2 = t - t2;
  const W c2 = a2 * b2;
  w[2] = c2 + t;
  // Reuses t * t - 1 and t / 6 from the earlier weights: the product is 0 at t = 0 and t = 1, and
  // about 1 at t = 2, the node of the last tap.
  w[3] = b1 * t6;
}

// The four ways the 4x4 products are grouped: pairs (0+1)+(2+3) or
// (0+2)+(1+3), or strictly left to right.
template <int Order, typename W>
inline W lagrangeRowSum(const W p[4], const W w[4]) {
  // Order is a number from 1 to 4 that lagrangeRow picks from the precision and layout. Orders 1
  // and 2 share the last branch here and part ways in the column sum. Floating-point addition is
  // not associative, so each order must mirror the grouping used by the matching lagrangeLanes
  // branch.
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
  // Orders 1 and 3 come from folding a vector of row results, which adds the even rows together
  // and the odd rows together. Order 2 pairs neighbouring rows, and order 4 falls through to the
  // left-to-right sum.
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
  // The window is moved inward instead of clamping its taps. With last = 9, i = 9 gives s = 7 and
  // origin 6, covering 6..9; i = 1 gives origin 0. At i = 0 the origin stays 0, not -1. Four taps
  // fit only when last is at least 3.
  const int32_t s = std::min(i, last - 2);
  return s > 0 ? s - 1 : s;
}

// The 4 x 4 Lagrange sums on vectors, in the member's order.  Single
// precision, C1 and planar (order 1): lanes are the taps of a window row,
// each row (p0 w0 + p1 w1) + (p2 w2 + p3 w3) by horizontal additions, the
// rows even first.  Interleaved (order 2): lanes are the channels of one tap.
template <typename T, typename L>
inline void lagrangeLanes(const Access<T, L>& a, int32_t i, int32_t x0, int32_t y0, float tx,
                          float ty) {
  using S = EdgeSample<T>;
  // Both axes share one evaluation: lane 0 carries the x weight and lane 1 the y weight of each
  // tap. The weights depend on position only, so they are computed once for all planes or
  // channels.
  F4 w[4];
  lagrangeWeights(AxisPair<float>::make(tx, ty), w);
  __m128 wx, wy;
  splitAxes(w, wx, wy);
  if constexpr (L::kPlanar || L::kStride == 1) {
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      __m128 p[4];
      // The four taps of a window row are adjacent in memory for these layouts, so one load takes
      // them all; interleaved pixels have other channels in between and need the branch below.
      for (int r = 0; r < 4; ++r) p[r] = _mm_mul_ps(load4(a.row(k, y0 + r) + x0), wx);
      // The inner additions give p0 + p1 and p2 + p3 of each row, the outer one joins them, and
      // lane r then holds the sum of row r. This is the grouping of order 1 in lagrangeRowSum.
      const __m128 rows = _mm_hadd_ps(_mm_hadd_ps(p[0], p[1]), _mm_hadd_ps(p[2], p[3]));
      const __m128 q = _mm_mul_ps(rows, wy);
      // Adding the high half to the low half leaves q0 + q2 in lane 0 and q1 + q3 in lane 1; the
      // last addition joins the two, as lagrangeColumnSum does for order 1.
      const __m128 h = _mm_add_ps(q, _mm_movehl_ps(q, q));
      *a.out(k, i) = S::nearest(_mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1))));
    }
  } else {
    // Here a vector holds the channels of one tap, so each weight must fill all lanes to scale
    // every channel alike.
    const __m128 wxs[4] = {broadcast<0>(wx), broadcast<1>(wx), broadcast<2>(wx), broadcast<3>(wx)};
    const __m128 wys[4] = {broadcast<0>(wy), broadcast<1>(wy), broadcast<2>(wy), broadcast<3>(wy)};
    __m128 rows[4];
    for (int r = 0; r < 4; ++r) {
      __m128 q[4];
      for (int c = 0; c < 4; ++c) q[c] = _mm_mul_ps(pixelLanes(a, x0 + c, y0 + r), wxs[c]);
      // The tap products are paired as neighbours, (0 + 1) + (2 + 3), and the rows below in the
      // same way; that is order 2 for both sums.
      rows[r] = _mm_add_ps(_mm_add_ps(q[0], q[1]), _mm_add_ps(q[2], q[3]));
    }
    for (int r = 0; r < 4; ++r) rows[r] = _mm_mul_ps(rows[r], wys[r]);
    const __m128 v = _mm_add_ps(_mm_add_ps(rows[0], rows[1]), _mm_add_ps(rows[2], rows[3]));
    storeLanes(a, i, v, [](float e) { return S::nearest(e); });
  }
}
// Double precision, C1 and planar (order 3): lanes are tap pairs, each row
// (p0 w0 + p2 w2) + (p1 w1 + p3 w3), the rows even first.  Interleaved
// (order 4): lanes are channel pairs, the sums left to right.
template <typename L>
inline void lagrangeLanes(const Access<double, L>& a, int32_t i, int32_t x0, int32_t y0,
                          double tx, double ty) {
  // Lane 0 of each weight is for x, lane 1 for y. The unpacks below regroup them by tap pairs:
  // wx01 = (x0, x1), wy01 = (y0, y1), and the same for taps 2 and 3.
  D2 w[4];
  lagrangeWeights(AxisPair<double>::make(tx, ty), w);
  const __m128d wx01 = _mm_unpacklo_pd(w[0].v, w[1].v);
  const __m128d wx23 = _mm_unpacklo_pd(w[2].v, w[3].v);
  const __m128d wy01 = _mm_unpackhi_pd(w[0].v, w[1].v);
  const __m128d wy23 = _mm_unpackhi_pd(w[2].v, w[3].v);
  if constexpr (L::kPlanar || L::kStride == 1) {
    for (int k = 0; k < Access<double, L>::kCount; ++k) {
      __m128d e[4];
      for (int r = 0; r < 4; ++r) {
        const double* p = a.row(k, y0 + r) + x0;
        // Lane 0 becomes p0 w0 + p2 w2 and lane 1 becomes p1 w1 + p3 w3, so the even and the odd
        // taps are summed before they meet.
        e[r] = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(p), wx01), _mm_mul_pd(_mm_loadu_pd(p + 2), wx23));
      }
      // The horizontal addition completes two rows at once: lane 0 is the sum of row 0, lane 1
      // that of row 1.
      const __m128d r01 = _mm_hadd_pd(e[0], e[1]);
      const __m128d r23 = _mm_hadd_pd(e[2], e[3]);
      // Lane 0 collects rows 0 and 2, lane 1 rows 1 and 3; the final horizontal addition joins
      // them, which matches order 3 of lagrangeColumnSum.
      const __m128d q = _mm_add_pd(_mm_mul_pd(r01, wy01), _mm_mul_pd(r23, wy23));
      *a.out(k, i) = _mm_cvtsd_f64(_mm_hadd_pd(q, q));
    }
  } else {
    const __m128d wxs[4] = {broadcast<0>(wx01), broadcast<1>(wx01), broadcast<0>(wx23),
                            broadcast<1>(wx23)};
    const __m128d wys[4] = {broadcast<0>(wy01), broadcast<1>(wy01), broadcast<0>(wy23),
                            broadcast<1>(wy23)};
    // One pass handles two channels. Three computed channels take two passes, the second with a
    // zero upper lane; four also take two, both full.
    for (int g = 0; 2 * g < L::kChannels; ++g) {
      __m128d rows[4];
      for (int r = 0; r < 4; ++r) {
        // Taps are added strictly left to right, starting from the first two products and not from
        // zero, exactly as order 4 of lagrangeRowSum does.
        __m128d s = _mm_add_pd(_mm_mul_pd(pixelPair(a, x0, y0 + r, g), wxs[0]),
                               _mm_mul_pd(pixelPair(a, x0 + 1, y0 + r, g), wxs[1]));
        s = _mm_add_pd(s, _mm_mul_pd(pixelPair(a, x0 + 2, y0 + r, g), wxs[2]));
        rows[r] = _mm_add_pd(s, _mm_mul_pd(pixelPair(a, x0 + 3, y0 + r, g), wxs[3]));
      }
      __m128d s = _mm_add_pd(_mm_mul_pd(rows[0], wys[0]), _mm_mul_pd(rows[1], wys[1]));
      s = _mm_add_pd(s, _mm_mul_pd(rows[2], wys[2]));
      s = _mm_add_pd(s, _mm_mul_pd(rows[3], wys[3]));
      *a.out(2 * g, i) = _mm_cvtsd_f64(s);
      // The upper lane is stored only if that channel is computed. Without the test a
      // three-channel pixel would overwrite the next pixel's first sample, or the untouched fourth
      // sample when the stride is 4.
      if (2 * g + 1 < L::kChannels) *a.out(2 * g + 1, i) = lane<1>(s);
    }
  }
}

// Lagrange row kernel. Every inside position uses a full 4 x 4 window that lagrangeOrigin keeps on
// the plane, so there is no separate border path; near an edge the fraction leaves 0..1 instead.
template <typename T, typename L, typename C, bool V>
void lagrangeRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
                 const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
                 int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename S::Work;
  constexpr bool kWide = std::is_same_v<W, double>;
  constexpr bool kChannels = !L::kPlanar && L::kStride > 1;
  // Chooses the summation order for the one-lane form: 1 for single precision with adjacent taps,
  // 2 for single interleaved, 3 for double with adjacent taps, 4 for double interleaved. A changed
  // grouping in lagrangeLanes needs the matching change here.
  constexpr int kOrder = kWide ? (kChannels ? 4 : 3) : (kChannels ? 2 : 1);
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  ownEdgeRow<V>(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    // The limit passed is the plane's last column, not the region's, so taps outside the region
    // but on the plane take part.
    const int32_t x0 = lagrangeOrigin(static_cast<int32_t>(x), lastColumn);
    const int32_t y0 = lagrangeOrigin(static_cast<int32_t>(y), lastRow);
    const W one = static_cast<W>(1);
    // Tap 1 of the window is the node t = 0, hence the extra minus one. With lastColumn 9, x =
    // 4.25 has origin 3 and t = 0.25; x = 0.25 has origin 0 and t = -0.75; x = 9 has origin 6 and
    // t = 2.
    const W tx = (x - static_cast<W>(x0)) - one;
    const W ty = (y - static_cast<W>(y0)) - one;
    // Both branches compute the same pixel. The code after the return is the reference form and
    // runs when V is false.
    if constexpr (V) {
      lagrangeLanes(a, i, x0, y0, tx, ty);
      return;
    }
    W wx[4];
    W wy[4];
    lagrangeWeights(tx, wx);
    lagrangeWeights(ty, wy);
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      W rows[4];
      for (int r = 0; r < 4; ++r) {
        W p[4];
        for (int c = 0; c < 4; ++c) p[c] = static_cast<W>(a.tap(k, x0 + c, y0 + r));
        // Each row is reduced along x first and the four results are then weighted along y; the
        // vector form reduces in the same sequence.
        rows[r] = lagrangeRowSum<kOrder>(p, wx);
      }
      *a.out(k, i) = S::nearest(lagrangeColumnSum<kOrder>(rows, wy));
    }
  });
}

// ---- Catmull-Rom and Lanczos-3: a fast window inside the plane, clamped
// taps through the library's double-precision border routines elsewhere ----

// The fast Catmull-Rom window on vectors.  In C1 and planar layouts the
// lanes are the window's rows (the 4 x 4 block transposed, so column c of
// every row is one vector), interleaved the channels of one tap.  Each row
// sum and the column sum run left to right from zero, as one lane does.
template <typename T, typename L>
inline void catmullRomLanes(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, float tx,
                            float ty);
// Declared ahead because the kernel structs below call these functions, while the bodies further
// down use those structs or the shared window helper.
template <typename T, typename L>
inline void lanczosLanes(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, float tx,
                         float ty);
// This overload takes Access<double, L> and is more specialised than the general template, so
// double samples reach the two-lane version without a test at the call.
template <typename L>
inline void catmullRomLanes(const Access<double, L>& a, int32_t i, int32_t ix, int32_t iy,
                            double tx, double ty);

// the library's border-pixel routines for each sample type
template <typename T>
struct CatmullRomBorder;
// There is no specialisation for double: the Lanczos-3 row kernels are built for the integer types
// and float only.
template <typename T>
struct LanczosBorder;
// Each expansion puts a type's two border routines behind the same two names, so windowRow can
// call Border::interleaved or Border::planar without knowing the type. The interleaved call gets a
// pointer to the first tap; the planar call gets the plane array, a byte offset shared by all
// planes and the destination index.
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
  // windowRow sizes its arrays and loops from kTaps and kBefore: the window runs from ix - kBefore
  // to ix - kBefore + kTaps - 1, which is ix - 1 to ix + 2 here.
  static constexpr int kTaps = 4;
  static constexpr int kBefore = 1;  // taps before the integer part

  // V is W, or a vector of W with both axes in lanes 0 and 1
  template <typename V>
  static void weights(V t, V w[4]) {
    // With t = 0.25, h is 0.125 and the weights are -0.0703125, 0.8671875, 0.2265625 and
    // -0.0234375, which sum to 1. The order of steps fixes the rounding, and the same code serves
    // scalars and vectors, so both forms get identical weights.
    const V one = static_cast<V>(1.0);
    const V h = static_cast<V>(0.5) * t;
    const V tm1 = t - one;
    const V a0 = tm1 * h;
    w[0] = -(a0 * tm1);
    const V t3 = static_cast<V>(3.0) * t;
    const V tt3 = t3 * t;
    const V t5 = static_cast<V>(5.0) * t;
    w[1] = (tt3 - t5) * h + one;
    const V t4 = static_cast<V>(4.0) * t;
    w[2] = ((t4 - tt3) + one) * h;
    // a0 is h * (t - 1), so this is t * t * (t - 1) / 2; at t = 0 it vanishes along with the first
    // and third weights, and the pixel is the centre sample.
    w[3] = t * a0;
  }
  template <typename L>
  static void fast(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, W tx, W ty) {
    catmullRomLanes(a, i, ix, iy, tx, ty);
  }
  // n is the number of columns or rows, one more than the last index.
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
  // Six taps with two before the integer part reach from ix - 2 to ix + 3.
  static constexpr int kTaps = 6;
  static constexpr int kBefore = 2;

  // The argument of tap k is its signed distance from the position: t = 0.25 gives -2.25, -1.25,
  // -0.25, 0.75, 1.75 and 2.75. Each is formed from the base plus k, not by repeated addition, and
  // lanczosLanes forms them in the same way.
  static void weights(float t, float w[6]) {
    float sum = 0.0f;
    for (int k = 0; k < 6; ++k) {
      const float base = -t - 2.0f;
      w[k] = lanczos_lanes::tableWeight(base + static_cast<float>(k));
      sum = sum + w[k];
    }
    // Table values do not sum to exactly 1, so without this division a flat area would change
    // brightness. It must wait for the complete sum, hence the second loop.
    for (int k = 0; k < 6; ++k) w[k] = w[k] / sum;
  }
  static void taps(double c, int32_t n, int32_t* out) { ownLanczosTaps6(c, n, out); }
  template <typename L>
  static void fast(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, float tx, float ty) {
    lanczosLanes(a, i, ix, iy, tx, ty);
  }
  // the border routine takes the signed distance of tap 0
  static float borderArgument(float t) { return -2.0f - t; }
};

// An N x N window of an interleaved pixel layout from column u, row v, the
// lanes holding the channels: each row sum and the column sum left to right
// from zero, as one lane does.
template <int N, typename T, typename L>
inline void channelWindow(const Access<T, L>& a, int32_t i, int32_t u, int32_t v,
                          const __m128* wxs, const __m128* wys) {
  // Starting from zero is part of the result: a first product of -0 becomes +0, as in the one-lane
  // loop. wxs and wys hold one weight per vector, repeated in all lanes; u and v are the window's
  // first column and row, already moved back by the caller.
  __m128 sum = _mm_setzero_ps();
  for (int r = 0; r < N; ++r) {
    __m128 row = _mm_setzero_ps();
    // Each channel stays in its own lane through both sums, so no horizontal addition is needed
    // and the order of additions is the plain left-to-right one.
    for (int c = 0; c < N; ++c) row = _mm_add_ps(row, _mm_mul_ps(wxs[c], pixelLanes(a, u + c, v + r)));
    sum = _mm_add_ps(sum, _mm_mul_ps(wys[r], row));
  }
  storeLanes(a, i, sum, [](float e) { return EdgeSample<T>::nearest(e); });
}

template <typename T, typename L>
inline void catmullRomLanes(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, float tx,
                            float ty) {
  using S = EdgeSample<T>;
  // One weight evaluation covers both axes and serves every plane. The caller has checked that
  // rows iy - 1 to iy + 2 and columns ix - 1 to ix + 2 lie on the plane; the loads below do not
  // test it.
  F4 w[4];
  CatmullRomKernel<T>::weights(AxisPair<float>::make(tx, ty), w);
  __m128 wx, wy;
  splitAxes(w, wx, wy);
  const __m128 wxs[4] = {broadcast<0>(wx), broadcast<1>(wx), broadcast<2>(wx), broadcast<3>(wx)};
  if constexpr (L::kPlanar || L::kStride == 1) {
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      // The four vectors start as window rows and, after the transpose, hold window columns: c0
      // has column ix - 1 of all four rows. This lets each lane add its own row left to right.
      __m128 c0 = load4(a.row(k, iy - 1) + (ix - 1));
      __m128 c1 = load4(a.row(k, iy) + (ix - 1));
      __m128 c2 = load4(a.row(k, iy + 1) + (ix - 1));
      __m128 c3 = load4(a.row(k, iy + 2) + (ix - 1));
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      __m128 rows = _mm_setzero_ps();
      rows = _mm_add_ps(rows, _mm_mul_ps(wxs[0], c0));
      rows = _mm_add_ps(rows, _mm_mul_ps(wxs[1], c1));
      rows = _mm_add_ps(rows, _mm_mul_ps(wxs[2], c2));
      rows = _mm_add_ps(rows, _mm_mul_ps(wxs[3], c3));
      *a.out(k, i) = S::nearest(sumSequential(_mm_mul_ps(wy, rows)));
    }
  } else {
    // Interleaved pixels need no transpose, since the channels already fill the lanes; only the y
    // weights must be spread out too.
    const __m128 wys[4] = {broadcast<0>(wy), broadcast<1>(wy), broadcast<2>(wy), broadcast<3>(wy)};
    channelWindow<4>(a, i, ix - 1, iy - 1, wxs, wys);
  }
}

// The same in double precision: lanes are pairs of rows (C1, planar) or of
// channels (interleaved).
template <typename L>
inline void catmullRomLanes(const Access<double, L>& a, int32_t i, int32_t ix, int32_t iy,
                            double tx, double ty) {
  // The x weights are spread over both lanes because each multiplies a column of two rows, while
  // the y weights stay paired as (y0, y1) and (y2, y3) to match the row pairs.
  D2 w[4];
  CatmullRomKernel<double>::weights(AxisPair<double>::make(tx, ty), w);
  const __m128d wxs[4] = {_mm_unpacklo_pd(w[0].v, w[0].v), _mm_unpacklo_pd(w[1].v, w[1].v),
                          _mm_unpacklo_pd(w[2].v, w[2].v), _mm_unpacklo_pd(w[3].v, w[3].v)};
  const __m128d wy01 = _mm_unpackhi_pd(w[0].v, w[1].v);
  const __m128d wy23 = _mm_unpackhi_pd(w[2].v, w[3].v);
  if constexpr (L::kPlanar || L::kStride == 1) {
    for (int k = 0; k < Access<double, L>::kCount; ++k) {
      __m128d rows[2];
      for (int g = 0; g < 2; ++g) {
        // Group 0 takes rows iy - 1 and iy, group 1 takes rows iy + 1 and iy + 2.
        const double* p0 = a.row(k, iy - 1 + 2 * g) + (ix - 1);
        const double* p1 = a.row(k, iy + 2 * g) + (ix - 1);
        const __m128d a01 = _mm_loadu_pd(p0), a23 = _mm_loadu_pd(p0 + 2);
        const __m128d b01 = _mm_loadu_pd(p1), b23 = _mm_loadu_pd(p1 + 2);
        __m128d acc = _mm_setzero_pd();
        // Unpacking puts the same column of both rows into one vector: low halves give columns 0
        // and 2, high halves columns 1 and 3. Each lane then accumulates one row from left to
        // right.
        acc = _mm_add_pd(acc, _mm_mul_pd(wxs[0], _mm_unpacklo_pd(a01, b01)));
        acc = _mm_add_pd(acc, _mm_mul_pd(wxs[1], _mm_unpackhi_pd(a01, b01)));
        acc = _mm_add_pd(acc, _mm_mul_pd(wxs[2], _mm_unpacklo_pd(a23, b23)));
        acc = _mm_add_pd(acc, _mm_mul_pd(wxs[3], _mm_unpackhi_pd(a23, b23)));
        rows[g] = acc;
      }
      const __m128d q01 = _mm_mul_pd(wy01, rows[0]);
      const __m128d q23 = _mm_mul_pd(wy23, rows[1]);
      // The four weighted rows are added one at a time from zero. A horizontal addition would be
      // shorter but would pair them and could change the last bit against the one-lane form.
      __m128d v = _mm_add_sd(_mm_setzero_pd(), q01);
      v = _mm_add_sd(v, _mm_unpackhi_pd(q01, q01));
      v = _mm_add_sd(v, q23);
      v = _mm_add_sd(v, _mm_unpackhi_pd(q23, q23));
      *a.out(k, i) = _mm_cvtsd_f64(v);
    }
  } else {
    const __m128d wys[4] = {_mm_unpacklo_pd(wy01, wy01), _mm_unpackhi_pd(wy01, wy01),
                            _mm_unpacklo_pd(wy23, wy23), _mm_unpackhi_pd(wy23, wy23)};
    // Two channels per pass; a last odd channel travels with a zero lane that is not stored.
    for (int g = 0; 2 * g < L::kChannels; ++g) {
      __m128d sum = _mm_setzero_pd();
      for (int r = 0; r < 4; ++r) {
        __m128d row = _mm_setzero_pd();
        for (int c = 0; c < 4; ++c)
          row = _mm_add_pd(row, _mm_mul_pd(wxs[c], pixelPair(a, ix - 1 + c, iy - 1 + r, g)));
        sum = _mm_add_pd(sum, _mm_mul_pd(wys[r], row));
      }
      *a.out(2 * g, i) = _mm_cvtsd_f64(sum);
      // Only a computed channel may be written, otherwise the sample after the pixel's last
      // computed one would be lost.
      if (2 * g + 1 < L::kChannels) *a.out(2 * g + 1, i) = lane<1>(sum);
    }
  }
}

// The fast Lanczos-3 window on vectors: the twelve weights as x taps 0-3,
// x taps 4-5 with y taps 0-1, and y taps 2-5; then the 6 x 6 sums with the
// lanes as rows (C1, planar) or channels (interleaved), left to right from
// zero as one lane does.
template <typename T, typename L>
inline void lanczosLanes(const Access<T, L>& a, int32_t i, int32_t ix, int32_t iy, float tx,
                         float ty) {
  using S = EdgeSample<T>;
  // These are the arguments of tap 0, built with the same two operations as in
  // LanczosKernel::weights so that the table lookups see identical values.
  const float bx = -tx - 2.0f;
  const float by = -ty - 2.0f;
  const __m128 vx = lanczos_lanes::tableLanes(_mm_add_ps(_mm_set1_ps(bx), _mm_setr_ps(0, 1, 2, 3)));
  // The middle vector carries the last two x taps in lanes 0 and 1 and the first two y taps in
  // lanes 2 and 3; this is how twelve weights fit three lookups.
  const __m128 vm = lanczos_lanes::tableLanes(_mm_add_ps(_mm_setr_ps(bx, bx, by, by), _mm_setr_ps(4, 5, 0, 1)));
  const __m128 vy = lanczos_lanes::tableLanes(_mm_add_ps(_mm_set1_ps(by), _mm_setr_ps(2, 3, 4, 5)));
  // the two sums, each left to right over its six weights
  __m128 sx = _mm_add_ss(_mm_setzero_ps(), vx);
  // A shuffle with selector n brings lane n to lane 0 for the scalar addition. The sum is kept
  // sequential because it divides all six weights, so a different rounding would reach each of
  // them.
  sx = _mm_add_ss(sx, _mm_shuffle_ps(vx, vx, 1));
  sx = _mm_add_ss(sx, _mm_shuffle_ps(vx, vx, 2));
  sx = _mm_add_ss(sx, _mm_shuffle_ps(vx, vx, 3));
  sx = _mm_add_ss(sx, vm);
  sx = _mm_add_ss(sx, _mm_shuffle_ps(vm, vm, 1));
  // The y sum starts in the upper half of vm, where y taps 0 and 1 are, and goes on through vy.
  __m128 sy = _mm_add_ss(_mm_setzero_ps(), _mm_shuffle_ps(vm, vm, 2));
  sy = _mm_add_ss(sy, _mm_shuffle_ps(vm, vm, 3));
  sy = _mm_add_ss(sy, vy);
  sy = _mm_add_ss(sy, _mm_shuffle_ps(vy, vy, 1));
  sy = _mm_add_ss(sy, _mm_shuffle_ps(vy, vy, 2));
  sy = _mm_add_ss(sy, _mm_shuffle_ps(vy, vy, 3));
  const __m128 sumX = broadcast<0>(sx);
  const __m128 sumY = broadcast<0>(sy);
  const __m128 wx = _mm_div_ps(vx, sumX);
  // The mixed vector needs two divisors: the shuffle builds (sumX, sumX, sumY, sumY) to match its
  // x and y halves.
  const __m128 wm = _mm_div_ps(vm, _mm_shuffle_ps(sumX, sumY, 0));
  const __m128 wy = _mm_div_ps(vy, sumY);
  const __m128 wxs[6] = {broadcast<0>(wx), broadcast<1>(wx), broadcast<2>(wx),
                         broadcast<3>(wx), broadcast<0>(wm), broadcast<1>(wm)};
  // Restores the y taps to order 0..5: the first two from wm, the other four from wy.
  const __m128 wys[6] = {broadcast<2>(wm), broadcast<3>(wm), broadcast<0>(wy),
                         broadcast<1>(wy), broadcast<2>(wy), broadcast<3>(wy)};
  if constexpr (L::kPlanar || L::kStride == 1) {
    for (int k = 0; k < Access<T, L>::kCount; ++k) {
      // rows 0-3 in the lanes of one group, rows 4 and 5 in the first two
      // lanes of the other; columns 0-3 from one load per row, 4 and 5 from
      // a second load of columns 2-5
      __m128 rows[2];
      for (int g = 0; g < 2; ++g) {
        const int32_t r0 = iy - 2 + 4 * g;
        // Group 1 has only two rows left, iy + 2 and iy + 3. They are loaded twice to fill the
        // vectors, since asking for two further rows would read below the window and perhaps below
        // the plane.
        const int32_t r[4] = {r0, r0 + 1, g ? r0 : r0 + 2, g ? r0 + 1 : r0 + 3};
        __m128 a0 = load4(a.row(k, r[0]) + (ix - 2));
        __m128 a1 = load4(a.row(k, r[1]) + (ix - 2));
        __m128 a2 = load4(a.row(k, r[2]) + (ix - 2));
        __m128 a3 = load4(a.row(k, r[3]) + (ix - 2));
        // Starts at column ix, not ix + 2: it ends at ix + 3, the window's last column. A load
        // from ix + 2 would run to ix + 5, past the row's end when ix is at the fast limit.
        __m128 b0 = load4(a.row(k, r[0]) + ix);
        __m128 b1 = load4(a.row(k, r[1]) + ix);
        __m128 b2 = load4(a.row(k, r[2]) + ix);
        __m128 b3 = load4(a.row(k, r[3]) + ix);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        __m128 acc = _mm_setzero_ps();
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[0], a0));
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[1], a1));
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[2], a2));
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[3], a3));
        // After the transpose b0 and b1 repeat window columns 2 and 3, which a2 and a3 already
        // supplied, so only b2 and b3 are added.
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[4], b2));
        acc = _mm_add_ps(acc, _mm_mul_ps(wxs[5], b3));
        rows[g] = acc;
      }
      // The shuffle gathers y weights 0..3 from the upper half of wm and the lower half of wy, one
      // for each row of the first group; the next line takes weights 4 and 5.
      const __m128 q0 = _mm_mul_ps(_mm_shuffle_ps(wm, wy, _MM_SHUFFLE(1, 0, 3, 2)), rows[0]);
      const __m128 q1 = _mm_mul_ps(_mm_movehl_ps(wy, wy), rows[1]);
      __m128 v = _mm_add_ss(_mm_setzero_ps(), q0);
      v = _mm_add_ss(v, _mm_shuffle_ps(q0, q0, 1));
      v = _mm_add_ss(v, _mm_shuffle_ps(q0, q0, 2));
      v = _mm_add_ss(v, _mm_shuffle_ps(q0, q0, 3));
      // Only lanes 0 and 1 of the second group count. Its lanes 2 and 3 repeat the same two rows
      // and would add them twice.
      v = _mm_add_ss(v, q1);
      v = _mm_add_ss(v, _mm_shuffle_ps(q1, q1, 1));
      *a.out(k, i) = S::nearest(_mm_cvtss_f32(v));
    }
  } else {
    channelWindow<6>(a, i, ix - 2, iy - 2, wxs, wys);
  }
}

// Shared row kernel for Catmull-Rom and Lanczos-3; K supplies the tap count, weights, vector
// window and border routine. A position goes to the window code if all its taps are on the plane,
// and to the border routine otherwise.
template <typename T, typename L, typename C, typename K, bool V>
void windowRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
               const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
               int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using S = EdgeSample<T>;
  using W = typename K::W;
  constexpr int N = K::kTaps;
  constexpr int B = K::kBefore;
  // the window of taps -B .. N - 1 - B lies in the plane
  const int32_t fastEndX = lastColumn - (N - 1 - B);
  // With lastRow 639 the last fast row is 637 for four taps and 636 for six. On a plane smaller
  // than the window the limit falls below B, so every inside position takes the border path.
  const int32_t fastEndY = lastRow - (N - 1 - B);
  const Access<T, L> a{src, srcStep, dst};
  const EdgeBox box(firstX, firstY, lastX, lastY);
  // The nudge lets a coordinate a hair under an integer count as that integer. In single
  // precision, with rounding to nearest, it is too small to change a value of 2 or more.
  const W nudge = static_cast<W>(1e-7);
  ownEdgeRow<V>(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
    const int32_t ix = static_cast<int32_t>(x + nudge);
    const int32_t iy = static_cast<int32_t>(y + nudge);
    // The fraction comes from the coordinate without the nudge, so it may be very slightly
    // negative: in double, x = 4.99999999 gives ix = 5 and tx of about -0.00000001.
    const W tx = x - static_cast<W>(ix);
    const W ty = y - static_cast<W>(iy);
    // These are tests against the plane, not the region: taps may lie outside the region as long
    // as the plane holds them.
    if (ix >= B && ix <= fastEndX && iy >= B && iy <= fastEndY) {
      if constexpr (V) {
        K::fast(a, i, ix, iy, tx, ty);
        return;
      }
      // One-lane form of the window, equal step for step to the vector form: weights for each
      // axis, each row summed from zero, then the rows summed from zero.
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
          // The row is finished before its y weight is applied; multiplying the weights together
          // first would round differently.
          v = v + wy[r] * row;
        }
        *a.out(k, i) = S::nearest(v);
      }
      // The window code has stored every channel, so the border path must not run as well.
      return;
    }
    // the window would leave the plane: taps clamped to it, around the
    // integer parts the fractions were taken from (the coordinate itself
    // could land one lower: 0.99999988 + 1e-7 is 1 in single precision but
    // below 1 in double)
    int32_t cx[N];
    // Columns and rows of the taps, filled by the kernel's own index routine; neighbouring entries
    // can be equal where the window is cut by an edge.
    int32_t ry[N];
    // The index routines take a count, hence the + 1 on the last column and row.
    K::taps(static_cast<double>(ix), lastColumn + 1, cx);
    K::taps(static_cast<double>(iy), lastRow + 1, ry);
    int32_t xo[N];
    int32_t yd[N];
    xo[0] = 0;
    // The two offset arrays follow different rules. xo holds distances from the first tap column,
    // yd holds steps from the previous row, and yd[0] holds the span of all rows. Tap rows 0, 0,
    // 1, 2 give yd = 2, 0, 1, 1, while the same columns give xo = 0, 0, 1, 2.
    yd[0] = ry[N - 1] - ry[0];
    for (int k = 1; k < N; ++k) {
      xo[k] = cx[k] - cx[0];
      yd[k] = ry[k] - ry[k - 1];
    }
    // Each kernel hands its border routine a different quantity: Catmull-Rom the fraction,
    // Lanczos-3 the distance of its first tap, so t = 0.25 becomes -2.25.
    const W bx = K::borderArgument(tx);
    const W by = K::borderArgument(ty);
    if constexpr (L::kPlanar) {
      // Byte distance from a plane's origin to the first tap. One value serves all planes because
      // they share the row step, and a column is a single sample in planar layouts.
      const int32_t offset = ry[0] * srcStep + cx[0] * static_cast<int32_t>(sizeof(T));
      K::Border::planar(src, srcStep, offset, dst, i, L::kPlanes, bx, by, xo, yd);
    } else {
      // Points at channel 0 of the first tap. The offsets in xo count columns, so the routine also
      // gets the stride; kChannels is passed separately because a pixel may have more samples than
      // are computed.
      const T* first = a.row(0, ry[0]) + static_cast<ptrdiff_t>(cx[0]) * L::kStride;
      K::Border::interleaved(first, srcStep, L::kStride, a.out(0, i), L::kChannels, bx, by, xo,
                             yd);
    }
  });
}

// Binds the kernel so that the template has the same parameter list as linearRow and lagrangeRow;
// the form dispatcher and the member macros rely on that common shape.
template <typename T, typename L, typename C, bool V>
void catmullRomRow(typename Access<T, L>::Src src, int32_t srcStep,
                   typename Access<T, L>::Dst dst, const C* xRow, const C* yRow, int32_t width,
                   int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,
                   int32_t lastColumn, int32_t lastRow) {
  windowRow<T, L, C, CatmullRomKernel<T>, V>(src, srcStep, dst, xRow, yRow, width, firstX,
                                             firstY, lastX, lastY, lastColumn, lastRow);
}
// Same binding for the six-tap kernel. C must be float here, because the weights and border
// routines of LanczosKernel work in single precision.
template <typename T, typename L, typename C, bool V>
void lanczosRow(typename Access<T, L>::Src src, int32_t srcStep, typename Access<T, L>::Dst dst,
                const C* xRow, const C* yRow, int32_t width, int32_t firstX, int32_t firstY,
                int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  windowRow<T, L, C, LanczosKernel<T>, V>(src, srcStep, dst, xRow, yRow, width, firstX, firstY,
                                          lastX, lastY, lastColumn, lastRow);
}

}  // namespace

// Gives code outside this translation unit access to both forms of the row templates, which are
// local to it. The coordinate type follows from the sample type: double for double samples, float
// for the rest.
template <EdgeRowMethod M, typename T, typename L, bool Vector>
void ownEdgeRowForm(typename Access<T, L>::Src src, int32_t srcStep,
                    typename Access<T, L>::Dst dst, const typename EdgeSample<T>::Work* xRow,
                    const typename EdgeSample<T>::Work* yRow, int32_t width, int32_t firstX,
                    int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                    int32_t lastRow) {
  using C = typename EdgeSample<T>::Work;
  // The choice is made at compile time, so a method is instantiated only for the types requested
  // below; a run-time branch would also demand Lanczos-3 for double, which has no border routines.
  if constexpr (M == EdgeRowMethod::kLinear) {
    linearRow<T, L, C, Vector>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,
                               lastY, lastColumn, lastRow);
  } else if constexpr (M == EdgeRowMethod::kLagrange) {
    lagrangeRow<T, L, C, Vector>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,
                                 lastY, lastColumn, lastRow);
  } else if constexpr (M == EdgeRowMethod::kCatmullRom) {
    catmullRomRow<T, L, C, Vector>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,
                                   lastY, lastColumn, lastRow);
  } else {
    lanczosRow<T, L, C, Vector>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,
                                lastY, lastColumn, lastRow);
  }
}

// Explicit instantiations, needed because the template body is visible only here: a combination
// left out would fail at link time. Each of the six layouts appears with the vector flag on and
// off. The argument macro may be defined later, since it is expanded only on use.
#define OZMR_EDGE_FORM_LAYOUTS(M, T)                                 \
  template void ownEdgeRowForm<M, T, LayoutC1, true>(OZMR_EDGE_FORM_ARGS(T, LayoutC1));   \
  template void ownEdgeRowForm<M, T, LayoutC1, false>(OZMR_EDGE_FORM_ARGS(T, LayoutC1));  \
  template void ownEdgeRowForm<M, T, LayoutC3, true>(OZMR_EDGE_FORM_ARGS(T, LayoutC3));   \
  template void ownEdgeRowForm<M, T, LayoutC3, false>(OZMR_EDGE_FORM_ARGS(T, LayoutC3));  \
  template void ownEdgeRowForm<M, T, LayoutC4, true>(OZMR_EDGE_FORM_ARGS(T, LayoutC4));   \
  template void ownEdgeRowForm<M, T, LayoutC4, false>(OZMR_EDGE_FORM_ARGS(T, LayoutC4));  \
  template void ownEdgeRowForm<M, T, LayoutAC4, true>(OZMR_EDGE_FORM_ARGS(T, LayoutAC4)); \
  template void ownEdgeRowForm<M, T, LayoutAC4, false>(OZMR_EDGE_FORM_ARGS(T, LayoutAC4));\
  template void ownEdgeRowForm<M, T, LayoutP3, true>(OZMR_EDGE_FORM_ARGS(T, LayoutP3));   \
  template void ownEdgeRowForm<M, T, LayoutP3, false>(OZMR_EDGE_FORM_ARGS(T, LayoutP3));  \
  template void ownEdgeRowForm<M, T, LayoutP4, true>(OZMR_EDGE_FORM_ARGS(T, LayoutP4));   \
  template void ownEdgeRowForm<M, T, LayoutP4, false>(OZMR_EDGE_FORM_ARGS(T, LayoutP4));
// The parameter types must match those of ownEdgeRowForm exactly, so a change to its signature has
// to be repeated here.
#define OZMR_EDGE_FORM_ARGS(T, L)                                                         \
  typename Access<T, L>::Src, int32_t, typename Access<T, L>::Dst,                        \
      const typename EdgeSample<T>::Work*, const typename EdgeSample<T>::Work*, int32_t,  \
      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t
// Covers the four sample types that all methods share. Double is added by a separate line for each
// method that supports it, and Lanczos-3 has no such line.
#define OZMR_EDGE_FORM_TYPES(M)            \
  OZMR_EDGE_FORM_LAYOUTS(M, uint8_t)       \
  OZMR_EDGE_FORM_LAYOUTS(M, uint16_t)      \
  OZMR_EDGE_FORM_LAYOUTS(M, int16_t)       \
  OZMR_EDGE_FORM_LAYOUTS(M, float)
OZMR_EDGE_FORM_TYPES(EdgeRowMethod::kLinear)
OZMR_EDGE_FORM_LAYOUTS(EdgeRowMethod::kLinear, double)
OZMR_EDGE_FORM_TYPES(EdgeRowMethod::kLagrange)
OZMR_EDGE_FORM_LAYOUTS(EdgeRowMethod::kLagrange, double)
OZMR_EDGE_FORM_TYPES(EdgeRowMethod::kCatmullRom)
OZMR_EDGE_FORM_LAYOUTS(EdgeRowMethod::kCatmullRom, double)
OZMR_EDGE_FORM_TYPES(EdgeRowMethod::kLanczos)
#undef OZMR_EDGE_FORM_TYPES
#undef OZMR_EDGE_FORM_ARGS
#undef OZMR_EDGE_FORM_LAYOUTS

}  // namespace remap_edge

// ---- the named members ----------------------------------------------------

#define OZMR_EDGE_MEMBER_C(name, tmpl, T, C, Lay)                                             \
  void name(const T* src, int32_t srcStep, T* dst, const C* xRow, const C* yRow, int32_t width, \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,   \
            int32_t lastRow) {                                                                 \
    remap_edge::tmpl<T, Lay, C, true>(src, srcStep, dst, xRow, yRow, width, firstX, firstY,    \
                                      lastX, lastY, lastColumn, lastRow);                      \
  }
// The planar members differ only in taking arrays of plane pointers. Like the interleaved ones
// they fix the vector flag to true, so the one-lane form is reached through ownEdgeRowForm alone.
#define OZMR_EDGE_MEMBER_P(name, tmpl, T, C, Lay)                                              \
  void name(const T* const* src, int32_t srcStep, T* const* dst, const C* xRow, const C* yRow, \
            int32_t width, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,       \
            int32_t lastColumn, int32_t lastRow) {                                             \
    remap_edge::tmpl<T, Lay, C, true>(src, srcStep, dst, xRow, yRow, width, firstX, firstY,    \
                                      lastX, lastY, lastColumn, lastRow);                      \
  }
// Builds the six layout members of one method and type. The layout suffix in the name and the
// layout type must agree, because callers choose by name while the code follows the type.
#define OZMR_EDGE_MEMBERS(method, tmpl, tn, T, C)                       \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C1, tmpl, T, C, LayoutC1)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C3, tmpl, T, C, LayoutC3)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_C4, tmpl, T, C, LayoutC4)          \
  OZMR_EDGE_MEMBER_C(method##_##tn##_AC4, tmpl, T, C, LayoutAC4)        \
  OZMR_EDGE_MEMBER_P(method##_##tn##_P3, tmpl, T, C, LayoutP3)          \
  OZMR_EDGE_MEMBER_P(method##_##tn##_P4, tmpl, T, C, LayoutP4)
// The last argument is the coordinate type, float for all four sample types here; it must equal
// the working precision of the type, which the band blend checks at compile time.
#define OZMR_EDGE_TYPES(method, tmpl)                     \
  OZMR_EDGE_MEMBERS(method, tmpl, 8u, uint8_t, float)     \
  OZMR_EDGE_MEMBERS(method, tmpl, 16u, uint16_t, float)   \
  OZMR_EDGE_MEMBERS(method, tmpl, 16s, int16_t, float)    \
  OZMR_EDGE_MEMBERS(method, tmpl, 32f, float, float)

// These expansions define the row kernels declared in the edge header, so the two lists must stay
// in step: a declaration without its definition here would surface only when something links
// against it.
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
