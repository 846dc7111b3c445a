// Lanczos-3 table weights of four taps at once, shared by the plane row
// kernels and the edge-blend row kernels: each lane does the one-tap lookup
// of the table exactly, so a lane's bits equal the scalar lookup's.
#pragma once

#include <smmintrin.h>

#include <cmath>
#include <cstdint>

#include "plane/remap/remap_lanczos.h"

namespace ozmr {
namespace lanczos_lanes {

// The weight at each lane's signed distance: |d| capped at 3, u = 100 d,
// n = trunc(u), w = T[n] + (u - n) (T[n + 1] - T[n]).  The two entries around
// a position are neighbours, so each lane fetches them with one 8-byte load;
// d = 3 reads entry 301, a zero.
[[gnu::always_inline]] inline __m128 tableLanes(__m128 distance) {
  const __m128 d = _mm_min_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), distance), _mm_set1_ps(3.0f));
  const __m128 u = _mm_mul_ps(_mm_set1_ps(100.0f), d);
  const __m128i n = _mm_cvttps_epi32(u);
  const float* t = ownLanczos3Table;
  // n lies in 0 .. 300: as an unsigned index it needs no sign extension
  const auto pair = [t](uint32_t k) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + k)));
  };
  const __m128 e01 = _mm_movelh_ps(pair(static_cast<uint32_t>(_mm_cvtsi128_si32(n))),
                                   pair(static_cast<uint32_t>(_mm_extract_epi32(n, 1))));
  const __m128 e23 = _mm_movelh_ps(pair(static_cast<uint32_t>(_mm_extract_epi32(n, 2))),
                                   pair(static_cast<uint32_t>(_mm_extract_epi32(n, 3))));
  const __m128 lo = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 hi = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(n));
  return _mm_add_ps(lo, _mm_mul_ps(f, _mm_sub_ps(hi, lo)));
}

// The same lookup for one distance, one scalar operation per step.
inline float tableWeight(float distance) {
  float d = std::fabs(distance);
  d = d < 3.0f ? d : 3.0f;
  const float u = 100.0f * d;
  const int32_t n = static_cast<int32_t>(u);
  const float lo = ownLanczos3Table[n];
  const float hi = ownLanczos3Table[n + 1];
  return lo + (u - static_cast<float>(n)) * (hi - lo);
}

}  // namespace lanczos_lanes
}  // namespace ozmr
