// Four destination pixels of a plane-remap row at once: the region test, the
// tap and fraction arithmetic and the weights run on SSE4.1 vectors whose
// lanes are neighbouring pixels, each lane doing exactly the operations of
// the one-pixel rule in its order, so every lane's bits equal that rule's.
// A row is walked in blocks of Lanes pixels; the last, partial block (and,
// with Lanes = 1, every pixel) goes through the same block body with its
// missing lanes filled with coordinates that are not numbers, which the
// region test rejects.
#pragma once

#include <smmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "plane/remap/remap_kernels_detail.h"

namespace ozmr {
namespace remap_rows {

// The inclusive region as float bounds.  Integer bounds of magnitude up to
// 2^24 convert to float exactly, and then the float comparison decides
// exactly as the comparison in double does; beyond that the lanes fall back
// to the exact test one by one.
struct Region4 {
  __m128 firstX, firstY, lastX, lastY;
  int32_t bounds[4];
  bool exact;

  Region4(int32_t fx, int32_t fy, int32_t lx, int32_t ly)
      : firstX(_mm_set1_ps(static_cast<float>(fx))),
        firstY(_mm_set1_ps(static_cast<float>(fy))),
        lastX(_mm_set1_ps(static_cast<float>(lx))),
        lastY(_mm_set1_ps(static_cast<float>(ly))),
        bounds{fx, fy, lx, ly},
        exact(fits(fx) && fits(fy) && fits(lx) && fits(ly)) {}

  static bool fits(int32_t v) { return v >= -(1 << 24) && v <= (1 << 24); }

  // bit j set when lane j lies in the region; a lane that is not a number
  // is outside (the ordered comparisons are false for it)
  int accept(__m128 x, __m128 y) const {
    if (exact) {
      const __m128 inX = _mm_and_ps(_mm_cmpge_ps(x, firstX), _mm_cmple_ps(x, lastX));
      const __m128 inY = _mm_and_ps(_mm_cmpge_ps(y, firstY), _mm_cmple_ps(y, lastY));
      return _mm_movemask_ps(_mm_and_ps(inX, inY));
    }
    alignas(16) float xs[4];
    alignas(16) float ys[4];
    _mm_store_ps(xs, x);
    _mm_store_ps(ys, y);
    int m = 0;
    for (int j = 0; j < 4; ++j)
      if (inRegion(xs[j], ys[j], bounds[0], bounds[1], bounds[2], bounds[3])) m |= 1 << j;
    return m;
  }
};

// Calls block(i, x, y, mask) for each block of pixels i .. i + 3 of the row
// that has an accepted lane; lanes past the row's end are never accepted.
template <int Lanes, typename F>
inline void forEachBlock(const float* xRow, const float* yRow, int32_t width, const Region4& region,
                         F&& block) {
  static_assert(Lanes == 1 || Lanes == 4, "a block is one pixel or four");
  int32_t i = 0;
  if constexpr (Lanes == 4) {
    for (; i + 4 <= width; i += 4) {
      const __m128 x = _mm_loadu_ps(xRow + i);
      const __m128 y = _mm_loadu_ps(yRow + i);
      const int mask = region.accept(x, y);
      if (mask != 0) block(i, x, y, mask);
    }
  }
  for (; i < width; i += Lanes) {
    const int32_t n = width - i < Lanes ? width - i : Lanes;
    alignas(16) float xs[4];
    alignas(16) float ys[4];
    for (int j = 0; j < 4; ++j) xs[j] = ys[j] = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(xs, xRow + i, sizeof(float) * n);
    std::memcpy(ys, yRow + i, sizeof(float) * n);
    const __m128 x = _mm_load_ps(xs);
    const __m128 y = _mm_load_ps(ys);
    const int mask = region.accept(x, y);
    if (mask != 0) block(i, x, y, mask);
  }
}

// Lane j of an integer vector.
inline int32_t lane(__m128i v, int j) {
  alignas(16) int32_t a[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(a), v);
  return a[j];
}

// Truncation toward zero in every lane: a lane outside the 32-bit range, or
// not a number, gives INT32_MIN, as the one-pixel conversion does.
inline __m128i truncLanes(__m128 v) { return _mm_cvttps_epi32(v); }

// The nearest integers under the current rounding mode, as the one-pixel
// conversion gives them.
inline __m128i nearestLanes(__m128 v) { return _mm_cvtps_epi32(v); }

// Per-lane values stored as the type stores the interior results: the
// nearest integer in the current mode, saturated (the packs saturate exactly
// as the clamps of the one-pixel rule), or floats as they are.
template <typename T>
inline void storeNearestLanes(T* out, __m128 v) {
  if constexpr (std::is_same_v<T, float>) {
    _mm_storeu_ps(out, v);
  } else {
    const __m128i n = nearestLanes(v);
    if constexpr (std::is_same_v<T, uint8_t>) {
      const __m128i b = _mm_packus_epi16(_mm_packus_epi32(n, n), _mm_setzero_si128());
      const int32_t four = _mm_cvtsi128_si32(b);
      std::memcpy(out, &four, 4);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(n, n));
    } else {
      static_assert(std::is_same_v<T, int16_t>, "8u, 16u, 16s or 32f lanes");
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(n, n));
    }
  }
}

// Writes the accepted lanes of four results (already in the type's bits in
// `lanes`) into channel or plane k of pixels i .. i + 3: one store when the
// four pixels are contiguous and all accepted, else lane by lane.
template <typename T, typename Rows>
inline void writeLanes(const Rows& rows, int32_t k, int32_t i, const T* lanes, int mask) {
  bool contiguous = true;
  if constexpr (!Rows::kPlanar) contiguous = rows.stride == 1;
  if (mask == 0xF && contiguous) {
    std::memcpy(rows.out(k, i), lanes, sizeof(T) * 4);
    return;
  }
  for (int j = 0; j < 4; ++j)
    if (mask & (1 << j)) *rows.out(k, i + j) = lanes[j];
}

template <typename T, typename Rows>
inline void writeNearestLanes(const Rows& rows, int32_t k, int32_t i, __m128 v, int mask) {
  bool contiguous = true;
  if constexpr (!Rows::kPlanar) contiguous = rows.stride == 1;
  if (mask == 0xF && contiguous) {
    storeNearestLanes<T>(rows.out(k, i), v);
    return;
  }
  alignas(16) T lanes[16 / sizeof(T) > 4 ? 16 / sizeof(T) : 4];
  storeNearestLanes<T>(lanes, v);
  writeLanes<T>(rows, k, i, lanes, mask);
}

// Sum of four lane-wise products in one of the fixed orders.
template <SumOrder O>
inline __m128 sum4Lanes(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
  if constexpr (O == SumOrder::kEvenOdd) {
    return _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));
  } else if constexpr (O == SumOrder::kPairs) {
    return _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
  } else {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a1), a2), a3);
  }
}

// The samples from one pixel to the next along a row of the layout.
template <typename Rows>
inline int32_t pixelStride(const Rows& rows) {
  if constexpr (Rows::kPlanar)
    return 1;
  else
    return rows.stride;
}

// Four samples from p on, one pixel apart, widened to single precision.
template <typename T>
inline __m128 load4Strided(const T* p, int32_t stride) {
  if (stride == 1) return load4(p);
  return _mm_setr_ps(static_cast<float>(p[0]), static_cast<float>(p[stride]),
                     static_cast<float>(p[2 * stride]), static_cast<float>(p[3 * stride]));
}

// The 4x4 window of each of four pixels (first tap at column u[j], row
// v[j]), weighted lane by lane: each window row is (p0 w0 + p1 w1) +
// (p2 w2 + p3 w3), and the rows are summed in the order V, as the one-pixel
// window does.  The row addresses are formed once per pixel.
template <SumOrder V, typename Rows>
[[gnu::always_inline]] inline __m128 windowLanes(const Rows& rows, int32_t k, const int32_t* u, const int32_t* v,
                          const __m128 wx[4], const __m128 wy[4]) {
  const int32_t stride = pixelStride(rows);
  using T = std::remove_cv_t<std::remove_pointer_t<decltype(rows.row(0, 0))>>;
  const uint8_t* base[4];
  for (int j = 0; j < 4; ++j)
    base[j] = reinterpret_cast<const uint8_t*>(rows.row(k, v[j]) +
                                               static_cast<ptrdiff_t>(u[j]) * stride);
  const auto rowValue = [&](int32_t r) __attribute__((always_inline)) {
    const ptrdiff_t down = static_cast<ptrdiff_t>(r) * rows.step;
    __m128 p0 = load4Strided(reinterpret_cast<const T*>(base[0] + down), stride);
    __m128 p1 = load4Strided(reinterpret_cast<const T*>(base[1] + down), stride);
    __m128 p2 = load4Strided(reinterpret_cast<const T*>(base[2] + down), stride);
    __m128 p3 = load4Strided(reinterpret_cast<const T*>(base[3] + down), stride);
    // vector c now holds tap c of every pixel
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    const __m128 sum = sum4Lanes<SumOrder::kPairs>(_mm_mul_ps(p0, wx[0]), _mm_mul_ps(p1, wx[1]),
                                                   _mm_mul_ps(p2, wx[2]), _mm_mul_ps(p3, wx[3]));
    return _mm_mul_ps(sum, wy[r]);
  };
  if constexpr (V == SumOrder::kEvenOdd) {
    const __m128 even = _mm_add_ps(rowValue(0), rowValue(2));
    const __m128 odd = _mm_add_ps(rowValue(1), rowValue(3));
    return _mm_add_ps(even, odd);
  } else if constexpr (V == SumOrder::kPairs) {
    const __m128 first = _mm_add_ps(rowValue(0), rowValue(1));
    const __m128 second = _mm_add_ps(rowValue(2), rowValue(3));
    return _mm_add_ps(first, second);
  } else {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(rowValue(0), rowValue(1)), rowValue(2)), rowValue(3));
  }
}

}  // namespace remap_rows
}  // namespace ozmr
