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
#include "plane/remap/remap_pair_lanes.h"

namespace ozmr {
namespace remap_rows {

// Truncation toward zero of both lanes (INT32_MIN for a lane out of range or
// not a number, as the one-pixel conversion), and back to the coordinate's
// precision.
inline __m128i truncPair(__m128 c) { return _mm_cvttps_epi32(c); }
inline __m128i truncPair(__m128d c) { return _mm_cvttpd_epi32(c); }
inline __m128 asCoord(__m128i k, __m128) { return _mm_cvtepi32_ps(k); }
inline __m128d asCoord(__m128i k, __m128d) { return _mm_cvtepi32_pd(k); }

using namespace lane_ops;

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
