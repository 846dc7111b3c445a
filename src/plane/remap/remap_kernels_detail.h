// Machinery shared by the bilinear, Lagrange and Catmull-Rom row kernels:
// how a layout reaches a source tap and a destination sample, the region
// test, and the per-type store rules.  Each kernel family is one template
// over the sample type and the layout form; the named kernels instantiate it.
#pragma once

#include <smmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ozmr {
namespace remap_rows {

// Interleaved layouts (C1, C3, C4, AC4): `stride` samples per pixel, the
// first `channels` of them computed and written (AC4 steps four, writes
// three).
template <typename T>
struct Interleaved {
  static constexpr bool kPlanar = false;
  using Src = const T*;
  using Dst = T*;
  const T* src;
  int32_t step;
  T* dst;
  int32_t stride;
  int32_t channels;

  int32_t count() const { return channels; }
  const T* row(int32_t k, int32_t v) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) +
                                      static_cast<ptrdiff_t>(v) * step) +
           k;
  }
  // sample (column u, row v) of channel k
  T tap(int32_t k, int32_t u, int32_t v) const {
    return row(k, v)[static_cast<ptrdiff_t>(u) * stride];
  }
  T* out(int32_t k, int32_t i) const { return dst + static_cast<ptrdiff_t>(i) * stride + k; }
};

// Planar layouts (P3, P4): one sample per pixel in each of `planes` planes
// sharing one row step.
template <typename T>
struct Planar {
  static constexpr bool kPlanar = true;
  using Src = const T* const*;
  using Dst = T* const*;
  const T* const* src;
  int32_t step;
  T* const* dst;
  int32_t planes;

  int32_t count() const { return planes; }
  const T* row(int32_t k, int32_t v) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src[k]) +
                                      static_cast<ptrdiff_t>(v) * step);
  }
  T tap(int32_t k, int32_t u, int32_t v) const { return row(k, v)[u]; }
  T* out(int32_t k, int32_t i) const { return dst[k] + i; }
};

// The pixel is taken only when both coordinates lie in the inclusive region.
// The integer bounds are compared exactly in double: converted to single
// precision a bound above 2^24 could round up and accept a point past the
// region, whose taps would then leave the plane.  Written as acceptance so
// that a coordinate that is not a number is outside.
template <typename C>
inline bool inRegion(C x, C y, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY) {
  const double dx = static_cast<double>(x);
  const double dy = static_cast<double>(y);
  return dx >= static_cast<double>(firstX) && dx <= static_cast<double>(lastX) &&
         dy >= static_cast<double>(firstY) && dy <= static_cast<double>(lastY);
}

// Calls pixel(i, x, y) for every pixel of the row whose coordinates the
// region accepts; the others are left exactly as they were.
template <typename C, typename F>
inline void forEachAccepted(const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                            int32_t firstY, int32_t lastX, int32_t lastY, F&& pixel) {
  for (int32_t i = 0; i < width; ++i) {
    const C x = xRow[i];
    const C y = yRow[i];
    if (inRegion(x, y, firstX, firstY, lastX, lastY)) pixel(i, x, y);
  }
}

// Sum of four products in one of the orders the kernels fix.
enum class SumOrder {
  kEvenOdd,     // (0 + 2) + (1 + 3)
  kPairs,       // (0 + 1) + (2 + 3)
  kSequential,  // ((0 + 1) + 2) + 3
};

template <SumOrder O, typename W>
inline W sum4(W a0, W a1, W a2, W a3) {
  if constexpr (O == SumOrder::kEvenOdd) {
    const W even = a0 + a2;
    const W odd = a1 + a3;
    return even + odd;
  } else if constexpr (O == SumOrder::kPairs) {
    const W first = a0 + a1;
    const W second = a2 + a3;
    return first + second;
  } else {
    return ((a0 + a1) + a2) + a3;
  }
}

// Truncation toward zero; a value outside the 32-bit range, or not a number,
// gives INT32_MIN rather than undefined behaviour.
inline int32_t truncInt(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }
inline int32_t truncInt(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

// Nearest integer under the processor's current rounding mode.
inline int32_t nearestInt(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }
inline int32_t nearestInt(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }

// Per-type rules: the working precision of the vector paths, the range, and
// the two ways a value is stored.
template <typename T>
struct Sample {
  static constexpr bool kInteger = std::numeric_limits<T>::is_integer;
  static constexpr double kMin =
      kInteger ? static_cast<double>(std::numeric_limits<T>::min()) : 0.0;
  static constexpr double kMax =
      kInteger ? static_cast<double>(std::numeric_limits<T>::max()) : 0.0;

  // the interior paths: nearest integer in the current mode, then saturate;
  // floats as computed, neither rounded nor clamped
  template <typename W>
  static T storeNearest(W v) {
    if constexpr (kInteger) {
      const int32_t n = nearestInt(v);
      if (n < static_cast<int32_t>(kMin)) return static_cast<T>(kMin);
      if (n > static_cast<int32_t>(kMax)) return static_cast<T>(kMax);
      return static_cast<T>(n);
    } else {
      return static_cast<T>(v);
    }
  }

  // the border-pixel routines: clamp first, then the greatest integer not
  // above v + 0.5 (halves go up whatever the rounding mode); single-precision
  // results below the smallest normal magnitude become +0.0
  static T storeBorder(double v) {
    if constexpr (kInteger) {
      if (v > kMax) return static_cast<T>(kMax);
      if (v < kMin) return static_cast<T>(kMin);
      return static_cast<T>(static_cast<int32_t>(std::floor(v + 0.5)));
    } else if constexpr (sizeof(T) == 4) {
      if (std::fabs(v) < 1.1754943508222875e-38) return 0.0f;
      return static_cast<float>(v);
    } else {
      return v;
    }
  }
};

// Four consecutive samples of a row, widened to single precision.
inline __m128 load4(const uint8_t* p) {
  int32_t bytes;
  std::memcpy(&bytes, p, 4);
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}
inline __m128 load4(const uint16_t* p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128 load4(const int16_t* p) {
  return _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }

// The four taps from column u of row v of channel or plane k, as lanes.
template <typename Rows>
inline __m128 windowRow(const Rows& rows, int32_t k, int32_t u, int32_t v) {
  if constexpr (Rows::kPlanar) {
    return load4(rows.row(k, v) + u);
  } else {
    if (rows.stride == 1) return load4(rows.row(k, v) + u);
    return _mm_setr_ps(
        static_cast<float>(rows.tap(k, u, v)), static_cast<float>(rows.tap(k, u + 1, v)),
        static_cast<float>(rows.tap(k, u + 2, v)), static_cast<float>(rows.tap(k, u + 3, v)));
  }
}

// A 4x4 window from column u, row v, weighted in single precision on
// vectors with the sums in the fixed orders: each row is
// (p0 w0 + p1 w1) + (p2 w2 + p3 w3) by two horizontal additions, and the rows
// are summed even first, (0 + 2) + (1 + 3), or in pairs, (0 + 1) + (2 + 3).
template <SumOrder V, typename Rows>
inline float windowValue(const Rows& rows, int32_t k, int32_t u, int32_t v, __m128 wx, __m128 wy) {
  __m128 r[4];
  for (int32_t j = 0; j < 4; ++j) {
    const __m128 products = _mm_mul_ps(windowRow(rows, k, u, v + j), wx);
    const __m128 pairs = _mm_hadd_ps(products, products);
    r[j] = _mm_hadd_ps(pairs, pairs);
  }
  const __m128 rv = _mm_movelh_ps(_mm_unpacklo_ps(r[0], r[1]), _mm_unpacklo_ps(r[2], r[3]));
  const __m128 q = _mm_mul_ps(rv, wy);
  if constexpr (V == SumOrder::kEvenOdd) {
    const __m128 s = _mm_add_ps(q, _mm_movehl_ps(q, q));
    return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
  } else {
    const __m128 pairs = _mm_hadd_ps(q, q);
    return _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
  }
}

}  // namespace remap_rows
}  // namespace ozmr
