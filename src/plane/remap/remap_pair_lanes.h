// One destination pixel at a time with both of its coordinates as a pair of
// lanes of one SSE4.1 vector (x in lane 0, y in lane 1): the region test, the
// truncation, the hold at the last column and row and the fractions run once
// for both axes, each lane doing the one-pixel rule's operations.  The row
// walk works one pixel ahead: the next pixel's coordinates are loaded, tested
// and turned into taps while the current one is finished.
#pragma once

#include <smmintrin.h>

#include <cstdint>

#include "plane/remap/remap_kernels_detail.h"

namespace ozmr {
namespace remap_rows {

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

// Truncation toward zero of both lanes (INT32_MIN for a lane out of range or
// not a number, as the one-pixel conversion), and back to the coordinate's
// precision.
inline __m128i truncPair(__m128 c) { return _mm_cvttps_epi32(c); }
inline __m128i truncPair(__m128d c) { return _mm_cvttpd_epi32(c); }
inline __m128 asCoord(__m128i k, __m128) { return _mm_cvtepi32_ps(k); }
inline __m128d asCoord(__m128i k, __m128d) { return _mm_cvtepi32_pd(k); }

// Lane arithmetic in either precision.
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
inline __m128 splat(__m128, float v) { return _mm_set1_ps(v); }
inline __m128d splat(__m128d, double v) { return _mm_set1_pd(v); }
// lane 0 or lane 1 in every lane
inline __m128 laneX(__m128 v) { return _mm_shuffle_ps(v, v, 0x00); }
inline __m128 laneY(__m128 v) { return _mm_shuffle_ps(v, v, 0x55); }
inline __m128d laneX(__m128d v) { return _mm_unpacklo_pd(v, v); }
inline __m128d laneY(__m128d v) { return _mm_unpackhi_pd(v, v); }

// The vector of a coordinate pair: single or double precision.
template <typename C>
struct PairVector;
template <>
struct PairVector<float> {
  using type = __m128;
};
template <>
struct PairVector<double> {
  using type = __m128d;
};

// The integer pair of a pixel and its fractions (x, y in lanes 0, 1), for
// coordinates of type C.
template <typename C>
struct TapPair {
  int32_t kx, ky;
  typename PairVector<C>::type f;
};

// The bilinear pair's first column and row: truncated, held at last - 1 and
// at 0 (lanes of `hold` are last column - 1, last row - 1), and the fractions
// c - k in the coordinate's precision.
template <typename C>
inline TapPair<C> linearTapPair(typename PairVector<C>::type xy, __m128i hold) {
  __m128i k = truncPair(xy);
  k = _mm_min_epi32(k, hold);
  k = _mm_max_epi32(k, _mm_setzero_si128());
  return {_mm_cvtsi128_si32(k), _mm_extract_epi32(k, 1), sub(xy, asCoord(k, xy))};
}

// Calls pixel(i, tap(xy)) for every pixel of the row that the region accepts
// (every pixel when Region is false), one pixel ahead.
template <bool Region, typename C, typename Tap, typename F>
inline void forEachPairAhead(const C* xRow, const C* yRow, int32_t width, const RegionPair& region,
                             Tap&& tap, F&& pixel) {
  if (width < 1) return;
  auto xy = loadPair(xRow, yRow, 0);
  bool in = !Region || region.accept(xy);
  auto t = tap(xy);
  for (int32_t i = 1; i < width; ++i) {
    const auto nextXy = loadPair(xRow, yRow, i);
    const bool nextIn = !Region || region.accept(nextXy);
    const auto next = tap(nextXy);
    if (in) pixel(i - 1, t);
    in = nextIn;
    t = next;
  }
  if (in) pixel(width - 1, t);
}

}  // namespace remap_rows
}  // namespace ozmr
