// One destination pixel of a double-precision plane row with its two axes as
// the two lanes of an SSE2 double vector: lane 0 carries x, lane 1 carries y.
// The region test, the truncation, the window start, the fraction and the
// four weights of both axes are formed together, each lane doing the
// one-pixel rule's operations in its order, so every lane's bits equal that
// rule's.  The 4x4 window is then weighted by vector multiplications: the
// layouts whose window rows sum even taps first take a row's taps two to a
// vector; those that sum in tap order take the channels of a tap pixel as
// lanes, two channels to a vector.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {
namespace remap_rows {

// Lane-wise arithmetic of four-float and two-double vectors under one set of
// names, so that a weight form is written once for both.  splat(like, v)
// gives v in every lane of a vector of like's kind.
namespace lane_ops {
inline __m128 splat(__m128, float v) { return _mm_set1_ps(v); }
inline __m128d splat(__m128d, double v) { return _mm_set1_pd(v); }
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
// a sign flip, not a subtraction from zero, which would turn -0 into +0
inline __m128 negate(__m128 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
inline __m128d negate(__m128d a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
// the lanes' precision
inline float scalarOf(__m128) { return 0.0f; }
inline double scalarOf(__m128d) { return 0.0; }
}  // namespace lane_ops

// The factored cubic Lagrange weights of the nodes -1, 0, 1, 2 at t, lane by
// lane: w0 = (1/2 - t (1/6)) t^2 - t (1/3), w1 = (t (1/2) - 1)(t^2 - 1),
// w2 = (t (1/2))(t - t^2) + t, w3 = (t^2 - 1)(t (1/6)), with 1/6 and 1/3 the
// nearest values of the lanes' precision.
template <typename V>
inline void factoredWeightLanes(V t, V w[4]) {
  using namespace lane_ops;
  using S = decltype(scalarOf(t));
  const V sixth = splat(t, S(1) / S(6));
  const V third = splat(t, S(1) / S(3));
  const V half = splat(t, S(0.5));
  const V one = splat(t, S(1));
  const V t2 = mul(t, t);
  w[0] = sub(mul(sub(half, mul(t, sixth)), t2), mul(t, third));
  w[1] = mul(sub(mul(t, half), one), sub(t2, one));
  w[2] = add(mul(mul(t, half), sub(t, t2)), t);
  w[3] = mul(sub(t2, one), mul(t, sixth));
}

// The Lagrange window starts of x (lane 0) and y (lane 1): one before the
// truncated coordinate held to the last index less 2 (`end`), never below 0;
// d is the coordinate's distance from the start.
inline __m128i lagrangeWindowPair(__m128d c, __m128i end, __m128d* d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_min_epi32(_mm_cvttpd_epi32(c), end);
  // the comparison gives -1 where s > 0
  __m128i start = _mm_add_epi32(s, _mm_cmpgt_epi32(s, zero));
  start = _mm_max_epi32(start, zero);
  *d = _mm_sub_pd(c, _mm_cvtepi32_pd(start));
  return start;
}

// The double layouts with their pixel stride, channel count or plane count
// known to the compiler; the addressing is Interleaved's and Planar's.
template <int Stride, int Channels>
struct FixedInterleaved : Interleaved<double> {
  static constexpr int32_t stride = Stride;
  static constexpr int32_t channels = Channels;
  static constexpr int32_t count() { return Channels; }
  double tap(int32_t k, int32_t u, int32_t v) const {
    return row(k, v)[static_cast<ptrdiff_t>(u) * Stride];
  }
  double* out(int32_t k, int32_t i) const { return dst + static_cast<ptrdiff_t>(i) * Stride + k; }
};

template <int Planes>
struct FixedPlanar : Planar<double> {
  static constexpr int32_t count() { return Planes; }
};

// Calls row(fixed) with the layout in its fixed form when it is one of the
// six, else with the layout as it is.
template <typename F>
inline void withFixedLayout(const Interleaved<double>& rows, F&& row) {
  const int32_t form = rows.stride * 8 + rows.channels;
  if (form == 1 * 8 + 1)
    row(FixedInterleaved<1, 1>{rows});
  else if (form == 3 * 8 + 3)
    row(FixedInterleaved<3, 3>{rows});
  else if (form == 4 * 8 + 4)
    row(FixedInterleaved<4, 4>{rows});
  else if (form == 4 * 8 + 3)
    row(FixedInterleaved<4, 3>{rows});
  else
    row(rows);
}
template <typename F>
inline void withFixedLayout(const Planar<double>& rows, F&& row) {
  if (rows.planes == 3)
    row(FixedPlanar<3>{rows});
  else if (rows.planes == 4)
    row(FixedPlanar<4>{rows});
  else
    row(rows);
}

// x and y of pixel i in lanes 0 and 1 (single precision: lanes 2 and 3 zero).
inline __m128 loadPair(const float* xRow, const float* yRow, int32_t i) {
  return _mm_unpacklo_ps(_mm_load_ss(xRow + i), _mm_load_ss(yRow + i));
}
inline __m128d loadPair(const double* xRow, const double* yRow, int32_t i) {
  return _mm_loadh_pd(_mm_load_sd(xRow + i), yRow + i);
}

// The inclusive region, both axes at once, compared in double precision as
// the one-pixel test does (single-precision coordinates widen exactly).  A
// lane that is not a number fails both ordered comparisons.
struct RegionPair {
  __m128d first, last;

  RegionPair(int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY)
      : first(_mm_setr_pd(firstX, firstY)), last(_mm_setr_pd(lastX, lastY)) {}

  bool accept(__m128d xy) const {
    const __m128d in = _mm_and_pd(_mm_cmpge_pd(xy, first), _mm_cmple_pd(xy, last));
    return _mm_movemask_pd(in) == 3;
  }
  bool accept(__m128 xy) const { return accept(_mm_cvtps_pd(xy)); }
};

// Calls pixel(i, p) with p = (x, y) for every pixel of the row that the
// region accepts; the others are left exactly as they were.
template <typename F>
inline void forEachAcceptedPair(const double* xRow, const double* yRow, int32_t width,
                                const RegionPair& region, F&& pixel) {
  for (int32_t i = 0; i < width; ++i) {
    const __m128d p = loadPair(xRow, yRow, i);
    if (region.accept(p)) pixel(i, p);
  }
}

// Lane 0 and lane 1 of a pair.
inline double lowLane(__m128d v) { return _mm_cvtsd_f64(v); }
inline double highLane(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// Both bounds of one kind, x in lane 0 and y in lane 1 of an integer vector.
inline __m128i intPair(int32_t x, int32_t y) { return _mm_setr_epi32(x, y, 0, 0); }

// The four weights (x in lane 0, y in lane 1) and the first column and row of
// a pixel's window.
struct PairWindow {
  __m128d w[4];
  int32_t u, v;
};

// Two taps from column u on (one pixel apart) of row v, channel or plane k.
template <typename Rows>
[[gnu::always_inline]] inline __m128d tapPair(const Rows& rows, int32_t k, int32_t u,
                                              int32_t v) {
  const double* p = rows.row(k, v) + static_cast<ptrdiff_t>(u) * pixelStride(rows);
  if (pixelStride(rows) == 1) return _mm_loadu_pd(p);
  return _mm_setr_pd(p[0], p[pixelStride(rows)]);
}

// The pixel value of channel or plane k with the window rows summed even
// taps first, (p0 w0 + p2 w2) + (p1 w1 + p3 w3), and the rows summed the
// same way: (p0, p1) w (w0, w1) plus (p2, p3) w (w2, w3) gives the even and
// the odd sums as lanes, a horizontal addition their sum.
template <typename Rows>
[[gnu::always_inline]] inline __m128d evenOddValue(const Rows& rows, int32_t k,
                                                   const PairWindow& win) {
  const __m128d wx01 = _mm_unpacklo_pd(win.w[0], win.w[1]);
  const __m128d wx23 = _mm_unpacklo_pd(win.w[2], win.w[3]);
  // (even, odd) of window row r
  const auto halves = [&](int32_t r) __attribute__((always_inline)) {
    const __m128d a = _mm_mul_pd(tapPair(rows, k, win.u, win.v + r), wx01);
    const __m128d b = _mm_mul_pd(tapPair(rows, k, win.u + 2, win.v + r), wx23);
    return _mm_add_pd(a, b);
  };
  // (R0, R1) and (R2, R3)
  const __m128d r01 = _mm_hadd_pd(halves(0), halves(1));
  const __m128d r23 = _mm_hadd_pd(halves(2), halves(3));
  const __m128d wy01 = _mm_unpackhi_pd(win.w[0], win.w[1]);
  const __m128d wy23 = _mm_unpackhi_pd(win.w[2], win.w[3]);
  const __m128d q = _mm_add_pd(_mm_mul_pd(r01, wy01), _mm_mul_pd(r23, wy23));
  return _mm_hadd_pd(q, q);
}

// Channels c and c + 1 (only c when `two` is false) of the tap pixel at
// column u, row v.
template <typename Rows>
[[gnu::always_inline]] inline __m128d channelPair(const Rows& rows, int32_t c, int32_t u,
                                                  int32_t v, bool two) {
  const double* p = rows.row(c, v) + static_cast<ptrdiff_t>(u) * rows.stride;
  return two ? _mm_loadu_pd(p) : _mm_load_sd(p);
}

// The pixel values of channels c and c + 1 with both sums in tap order,
// ((p0 w0 + p1 w1) + p2 w2) + p3 w3, the channels as lanes.
template <typename Rows>
[[gnu::always_inline]] inline __m128d sequentialChannels(const Rows& rows, int32_t c,
                                                         const PairWindow& win, bool two) {
  // tap j of window row r weighted by wx_j, both channels
  const auto product = [&](int32_t r, int j) __attribute__((always_inline)) {
    return _mm_mul_pd(channelPair(rows, c, win.u + j, win.v + r, two),
                      _mm_unpacklo_pd(win.w[j], win.w[j]));
  };
  // window row r's value weighted by wy_r
  const auto weighted = [&](int32_t r) __attribute__((always_inline)) {
    __m128d s = _mm_add_pd(product(r, 0), product(r, 1));
    s = _mm_add_pd(s, product(r, 2));
    s = _mm_add_pd(s, product(r, 3));
    return _mm_mul_pd(s, _mm_unpackhi_pd(win.w[r], win.w[r]));
  };
  __m128d value = _mm_add_pd(weighted(0), weighted(1));
  value = _mm_add_pd(value, weighted(2));
  return _mm_add_pd(value, weighted(3));
}

// Weights a window of doubles and stores pixel i of every channel or plane,
// the rows summed in the order V: even first (C1, P3, P4) or in tap order
// (C3, C4, AC4).
template <SumOrder V, typename Rows>
[[gnu::always_inline]] inline void storePairWindow(const Rows& rows, int32_t i,
                                                  const PairWindow& win) {
  if constexpr (V == SumOrder::kEvenOdd) {
    for (int32_t k = 0; k < rows.count(); ++k)
      _mm_store_sd(rows.out(k, i), evenOddValue(rows, k, win));
  } else {
    static_assert(V == SumOrder::kSequential, "double windows sum even first or in tap order");
    static_assert(!Rows::kPlanar, "the planar layouts sum even taps first");
#pragma GCC unroll 2
    for (int32_t c = 0; c < rows.channels; c += 2) {
      // the second lane of an odd last channel reads the pixel's next sample
      // when it has one (AC4's fourth), and nothing when it has none (C3)
      const __m128d value = sequentialChannels(rows, c, win, c + 1 < rows.stride);
      if (c + 1 < rows.channels)
        _mm_storeu_pd(rows.out(c, i), value);
      else
        _mm_store_sd(rows.out(c, i), value);
    }
  }
}

}  // namespace remap_rows

// The one-pixel forms of the double-precision Lagrange and Catmull-Rom rows,
// which the tests hold the pair forms to.
OZMR_REMAP_ROW_FAMILY(ownRemapLagrangeRowOnePixel, 64f, double, double);
OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRowOnePixel, 64f, double, double);

}  // namespace ozmr
