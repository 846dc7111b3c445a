// Lane types of the spherical-harmonics kernels.  The kernels are written
// once against a lane policy: OwnSHLane1 runs one direction in plain float
// and double, OwnSHLane2 two directions in the two double lanes of an SSE
// register (the closed forms, which compute in double), OwnSHLane4 four
// directions in the float lanes (the recurrence, which computes in float).
// Every operator is exactly one correctly rounded SSE operation on each lane,
// the same one the scalar code does, so each lane's bits equal the
// one-direction result wherever the kernel asks for the same steps.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

// The passes are long straight lines of these operations; a call left in
// them would spill every live register (all SSE registers are the caller's
// to save), so they are always inlined.
#define OWN_SH_INLINE inline __attribute__((always_inline))
#define OWN_SH_INLINE_LAMBDA __attribute__((always_inline))

// Floats of two or four directions.  With two directions the upper lanes
// hold zeros and are never stored.
struct OwnSHFloats {
  __m128 v;
  OwnSHFloats() = default;
  explicit OwnSHFloats(__m128 a) : v(a) {}
  explicit OwnSHFloats(float c) : v(_mm_set1_ps(c)) {}
};

OWN_SH_INLINE OwnSHFloats operator+(OwnSHFloats a, OwnSHFloats b) {
  return OwnSHFloats(_mm_add_ps(a.v, b.v));
}
OWN_SH_INLINE OwnSHFloats operator-(OwnSHFloats a, OwnSHFloats b) {
  return OwnSHFloats(_mm_sub_ps(a.v, b.v));
}
OWN_SH_INLINE OwnSHFloats operator*(OwnSHFloats a, OwnSHFloats b) {
  return OwnSHFloats(_mm_mul_ps(a.v, b.v));
}

// Doubles of two directions.
struct OwnSHDoubles {
  __m128d v;
  OwnSHDoubles() = default;
  explicit OwnSHDoubles(__m128d a) : v(a) {}
  explicit OwnSHDoubles(double c) : v(_mm_set1_pd(c)) {}
  // the floats of the two directions, widened exactly
  explicit OwnSHDoubles(OwnSHFloats f) : v(_mm_cvtps_pd(f.v)) {}
};

OWN_SH_INLINE OwnSHDoubles operator+(OwnSHDoubles a, OwnSHDoubles b) {
  return OwnSHDoubles(_mm_add_pd(a.v, b.v));
}
OWN_SH_INLINE OwnSHDoubles operator-(OwnSHDoubles a, OwnSHDoubles b) {
  return OwnSHDoubles(_mm_sub_pd(a.v, b.v));
}
OWN_SH_INLINE OwnSHDoubles operator*(OwnSHDoubles a, OwnSHDoubles b) {
  return OwnSHDoubles(_mm_mul_pd(a.v, b.v));
}
OWN_SH_INLINE OwnSHDoubles operator-(OwnSHDoubles a) {
  return OwnSHDoubles(_mm_xor_pd(a.v, _mm_set1_pd(-0.0)));
}
// a constant with a value: the constant stays the left operand
OWN_SH_INLINE OwnSHDoubles operator+(double c, OwnSHDoubles b) { return OwnSHDoubles(c) + b; }
OWN_SH_INLINE OwnSHDoubles operator-(double c, OwnSHDoubles b) { return OwnSHDoubles(c) - b; }
OWN_SH_INLINE OwnSHDoubles operator*(double c, OwnSHDoubles b) { return OwnSHDoubles(c) * b; }

// Stores of the closed forms: put(k, v...) rounds one or two values to float
// and stores them at elements k, k+1 of the direction's row.
struct OwnSHOut1 {
  using F = float;
  using D = double;
  float* row;
  template <typename... V>
  OWN_SH_INLINE void put(int k, V... v) {
    float* p = row + k;
    ((*p++ = static_cast<float>(v)), ...);
  }
};

// The rows of a block of directions go far beyond the caches when n is
// large, and a store that misses holds the pass up until its line arrives.
// So the first store into each 64-byte line of a row asks for the same line
// of the next block's row (`ahead` floats on), which then arrives while this
// block computes.  A prefetch never faults, also past the last row (whose
// address is therefore formed as an integer, not as a pointer past the array).
OWN_SH_INLINE void ownSHPrefetchRow(const float* row, int k, ptrdiff_t ahead) {
  if ((k & 15) == 0) {
    const uintptr_t line = reinterpret_cast<uintptr_t>(row) + 4 * static_cast<uintptr_t>(ahead + k);
    _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
  }
}

// Two directions: the rows of the first and the second, and the distance to
// the rows of the next block (two rows on).
struct OwnSHOut2 {
  using F = OwnSHFloats;
  using D = OwnSHDoubles;
  float* row0;
  float* row1;
  ptrdiff_t ahead;
  OWN_SH_INLINE void put(int k, OwnSHDoubles a) {
    const __m128 f = _mm_cvtpd_ps(a.v);
    _mm_store_ss(row0 + k, f);
    _mm_store_ss(row1 + k, _mm_movehdup_ps(f));
  }
  // (a0, b0, a1, b1): the first direction's two values in the low half, the
  // second's in the high half, stored as two halves of eight bytes (fewer
  // shuffles than a transpose into stores of sixteen)
  OWN_SH_INLINE void put(int k, OwnSHDoubles a, OwnSHDoubles b) {
    ownSHPrefetchRow(row0, k, ahead);
    ownSHPrefetchRow(row1, k, ahead);
    const __m128 f = _mm_unpacklo_ps(_mm_cvtpd_ps(a.v), _mm_cvtpd_ps(b.v));
    _mm_storel_pi(reinterpret_cast<__m64*>(row0 + k), f);
    _mm_storeh_pi(reinterpret_cast<__m64*>(row1 + k), f);
  }
};

// Lane policies: the types, the width, the loads of the coordinates and the
// closed forms' stores for the rows of kWidth directions `stride` apart.
struct OwnSHLane1 {
  using F = float;
  using D = double;
  using Out = OwnSHOut1;
  static constexpr int kWidth = 1;
  static F load(const float* p) { return *p; }
  static Out out(float* row, ptrdiff_t) { return {row}; }
};

struct OwnSHLane2 {
  using F = OwnSHFloats;
  using D = OwnSHDoubles;
  using Out = OwnSHOut2;
  static constexpr int kWidth = 2;
  static F load(const float* p) {
    return F(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static Out out(float* row, ptrdiff_t stride) { return {row, row + stride, 2 * stride}; }
};

struct OwnSHLane4 {
  using F = OwnSHFloats;
  static constexpr int kWidth = 4;
  static F load(const float* p) { return F(_mm_loadu_ps(p)); }
};

// The values w[first .. end-1] of four directions (one per lane) into
// elements first .. end-1 of the rows of those directions, `stride` floats
// apart.
inline void ownSHStoreLanes(const OwnSHFloats* w, int32_t first, int32_t end, float* row,
                            ptrdiff_t stride) {
  float* const r0 = row;
  float* const r1 = row + stride;
  float* const r2 = row + 2 * stride;
  float* const r3 = row + 3 * stride;
  const ptrdiff_t ahead = 4 * stride;
  int32_t k = first;
  for (; end - k >= 4; k += 4) {
    ownSHPrefetchRow(r0, k, ahead);
    ownSHPrefetchRow(r1, k, ahead);
    ownSHPrefetchRow(r2, k, ahead);
    ownSHPrefetchRow(r3, k, ahead);
    __m128 a = w[k].v, b = w[k + 1].v, c = w[k + 2].v, d = w[k + 3].v;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(r0 + k, a);
    _mm_storeu_ps(r1 + k, b);
    _mm_storeu_ps(r2 + k, c);
    _mm_storeu_ps(r3 + k, d);
  }
  for (; k < end; ++k) {
    const __m128 v = w[k].v;
    _mm_store_ss(r0 + k, v);
    _mm_store_ss(r1 + k, _mm_shuffle_ps(v, v, 1));
    _mm_store_ss(r2 + k, _mm_shuffle_ps(v, v, 2));
    _mm_store_ss(r3 + k, _mm_shuffle_ps(v, v, 3));
  }
}

// body(lane, x, y, z, row, stride) for blocks of Lane::kWidth directions,
// then for the directions left over one at a time with OwnSHLane1; row is
// the first direction's values, the next ones follow `stride` floats apart.
template <class Lane, class Body>
void ownSHWalkLanes(const float* x, const float* y, const float* z, int32_t n, float* dst,
                    ptrdiff_t stride, Body&& body) {
  constexpr int W = Lane::kWidth;
  int32_t i = 0;
  // counting what is left keeps i + W from passing INT32_MAX
  for (; n - i >= W; i += W)
    body(Lane{}, Lane::load(x + i), Lane::load(y + i), Lane::load(z + i), dst + i * stride, stride);
  for (; i < n; ++i)
    body(OwnSHLane1{}, OwnSHLane1::load(x + i), OwnSHLane1::load(y + i), OwnSHLane1::load(z + i),
         dst + i * stride, stride);
}

// The walk of the closed forms: body(x, y, z, out) with the lane block's
// coordinates and the stores into its rows; out's F and D are the float and
// double types of the block.
template <class Lane, class Body>
void ownSHWalkClosedForm(const float* x, const float* y, const float* z, int32_t n, float* dst,
                         ptrdiff_t stride, Body&& body) {
  ownSHWalkLanes<Lane>(x, y, z, n, dst, stride,
                       [&](auto lane, const auto xf, const auto yf, const auto zf, float* row,
                           ptrdiff_t step) OWN_SH_INLINE_LAMBDA {
                         body(xf, yf, zf, decltype(lane)::out(row, step));
                       });
}
