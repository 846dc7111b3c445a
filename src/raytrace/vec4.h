// Lane types for the per-ray kernels: Vec4 is four floats in one SSE
// register, Vec1 is one float with the same operators.  A kernel written once
// against a lane policy (Lane1, Lane4<aligned>) serves the blocks of four and
// the single rays of heads and tails, and each operator is exactly one
// rounded single-precision operation in either width, so the two agree bit
// for bit wherever the kernel asks for the same steps.
#pragma once

#include <smmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ozmr {

struct Vec4 {
  __m128 v;
  static Vec4 splat(float x) { return {_mm_set1_ps(x)}; }
  static Vec4 zero() { return {_mm_setzero_ps()}; }
};

inline Vec4 operator+(Vec4 a, Vec4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Vec4 operator-(Vec4 a, Vec4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Vec4 operator*(Vec4 a, Vec4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Vec4 operator/(Vec4 a, Vec4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline Vec4 sqrt(Vec4 a) { return {_mm_sqrt_ps(a.v)}; }
inline Vec4 abs(Vec4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }

// A lane mask: all ones in a lane where the condition holds.  Comparisons
// are ordered, so a NaN operand gives false.
struct Mask4 {
  __m128 m;
};
inline Mask4 operator<(Vec4 a, Vec4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Mask4 operator>(Vec4 a, Vec4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline Mask4 operator>=(Vec4 a, Vec4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline Mask4 operator==(Vec4 a, Vec4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.m, b.m)}; }
inline Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_ps(a.m, b.m)}; }
inline Mask4 operator~(Mask4 a) { return {_mm_xor_ps(a.m, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
inline bool allOf(Mask4 a) { return _mm_movemask_ps(a.m) == 15; }
// where the mask holds a, elsewhere b (bits copied unchanged)
inline Vec4 select(Mask4 m, Vec4 a, Vec4 b) { return {_mm_blendv_ps(b.v, a.v, m.m)}; }
// changes exactly the sign bit of the lanes where the mask holds
inline Vec4 flipSign(Mask4 m, Vec4 a) { return {_mm_xor_ps(a.v, _mm_and_ps(m.m, _mm_set1_ps(-0.0f)))}; }

struct Vec1 {
  float v;
  static Vec1 splat(float x) { return {x}; }
  static Vec1 zero() { return {0.0f}; }
};

inline Vec1 operator+(Vec1 a, Vec1 b) { return {a.v + b.v}; }
inline Vec1 operator-(Vec1 a, Vec1 b) { return {a.v - b.v}; }
inline Vec1 operator*(Vec1 a, Vec1 b) { return {a.v * b.v}; }
inline Vec1 operator/(Vec1 a, Vec1 b) { return {a.v / b.v}; }
inline Vec1 sqrt(Vec1 a) { return {_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(a.v)))}; }
inline Vec1 abs(Vec1 a) { return {std::bit_cast<float>(std::bit_cast<uint32_t>(a.v) & 0x7FFFFFFFu)}; }

struct Mask1 {
  bool m;
};
inline Mask1 operator<(Vec1 a, Vec1 b) { return {a.v < b.v}; }
inline Mask1 operator>(Vec1 a, Vec1 b) { return {a.v > b.v}; }
inline Mask1 operator>=(Vec1 a, Vec1 b) { return {a.v >= b.v}; }
inline Mask1 operator==(Vec1 a, Vec1 b) { return {a.v == b.v}; }
inline Mask1 operator&(Mask1 a, Mask1 b) { return {a.m && b.m}; }
inline Mask1 operator|(Mask1 a, Mask1 b) { return {a.m || b.m}; }
inline Mask1 operator~(Mask1 a) { return {!a.m}; }
inline bool allOf(Mask1 a) { return a.m; }
inline Vec1 select(Mask1 m, Vec1 a, Vec1 b) { return m.m ? a : b; }
inline Vec1 flipSign(Mask1 m, Vec1 a) {
  return {std::bit_cast<float>(std::bit_cast<uint32_t>(a.v) ^ (m.m ? 0x80000000u : 0u))};
}

// Single values of a caller's array, which may lie off its type's alignment
// (a lead array 1 to 3 bytes off a 4-byte boundary runs ray by ray): copied
// byte-wise, which compiles to the same single load or store.
template <typename T>
inline T ownLoadAny(const T* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void ownStoreAny(T* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// One ray at a time.
struct Lane1 {
  using F = Vec1;
  using M = Mask1;
  static constexpr int kWidth = 1;
  static F load(const float* p) { return {ownLoadAny(p)}; }
  static void store(float* p, F a) { ownStoreAny(p, a.v); }
  // the rays whose mask value is negative
  static M inactive(const int32_t* mask) { return {ownLoadAny(mask) < 0}; }
  // writes -1 into the mask where `where` holds, leaves the rest
  static void retire(int32_t* mask, M where) {
    if (where.m) ownStoreAny(mask, int32_t{-1});
  }
};

// Four rays at a time, with aligned or unaligned accesses (same values).
template <bool Aligned>
struct Lane4 {
  using F = Vec4;
  using M = Mask4;
  static constexpr int kWidth = 4;
  static F load(const float* p) { return {Aligned ? _mm_load_ps(p) : _mm_loadu_ps(p)}; }
  static void store(float* p, F a) {
    if constexpr (Aligned)
      _mm_store_ps(p, a.v);
    else
      _mm_storeu_ps(p, a.v);
  }
  static __m128i loadInts(const int32_t* p) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    return Aligned ? _mm_load_si128(q) : _mm_loadu_si128(q);
  }
  static void storeInts(int32_t* p, __m128i a) {
    __m128i* q = reinterpret_cast<__m128i*>(p);
    if constexpr (Aligned)
      _mm_store_si128(q, a);
    else
      _mm_storeu_si128(q, a);
  }
  static M inactive(const int32_t* mask) { return {_mm_castsi128_ps(_mm_srai_epi32(loadInts(mask), 31))}; }
  static void retire(int32_t* mask, M where) {
    __m128 old = _mm_castsi128_ps(loadInts(mask));
    storeInts(mask, _mm_castps_si128(_mm_blendv_ps(old, _mm_castsi128_ps(_mm_set1_epi32(-1)), where.m)));
  }
};

// The x, y and z planes of ray i.
template <class L>
inline void ownLoadPlanes(const float* const P[3], int32_t i, typename L::F out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = L::load(P[c] + i);
}

// ((a_x b_x) + (a_y b_y)) + (a_z b_z), the order the shading kernels share.
template <class F>
inline F ownDot3(const F a[3], const F b[3]) {
  const F xx = a[0] * b[0];
  const F yy = a[1] * b[1];
  const F zz = a[2] * b[2];
  return (xx + yy) + zz;
}

inline bool ownAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

template <typename... P>
inline bool ownAllAligned16(const P*... p) {
  return (ownAligned16(p) && ...);
}

// Ray drivers.  A body is called as body(lane, alignedPath, i) for the rays
// i .. i + lane width - 1; alignedPath (std::true_type or std::false_type)
// tells the kernels whose aligned vector path computes in another order.
using AlignedPath = std::true_type;
using GeneralPath = std::false_type;

template <class Path, class Body>
inline void ownRunSingles(int32_t first, int32_t end, Body&& body) {
  for (int32_t i = first; i < end; ++i) body(Lane1{}, Path{}, i);
}

// The test counts the rays left rather than forming i + 4, which would pass
// INT32_MAX after a last block that ends near it.
template <bool Aligned, class Path, class Body>
inline void ownRunBlocks(int32_t first, int32_t end, Body&& body) {
  for (int32_t i = first; end - i >= 4; i += 4) body(Lane4<Aligned>{}, Path{}, i);
}

// The aligned vector path: n a positive multiple of 4, every array aligned.
template <class Body>
inline void ownRunAlignedPath(int32_t n, Body&& body) {
  ownRunBlocks<true, AlignedPath>(0, n, body);
}

// The general path of the kernels that block on a lead array: single rays up
// to the lead array's next 16-byte boundary, blocks of four, single rays for
// the tail.  A lead array off a 4-byte boundary, or fewer than four rays
// after the head, runs ray by ray throughout.
template <class Body>
inline void ownRunHeadBlocksTail(const void* lead, int32_t n, Body&& body) {
  int32_t head = n;
  const uintptr_t address = reinterpret_cast<uintptr_t>(lead);
  if (n >= 4 && (address & 3) == 0) {
    const int32_t toBoundary = static_cast<int32_t>(((16 - (address & 15)) & 15) / 4);
    if (n - toBoundary >= 4) head = toBoundary;
  }
  const int32_t blocksEnd = head + ((n - head) & ~3);
  ownRunSingles<GeneralPath>(0, head, body);
  ownRunBlocks<false, GeneralPath>(head, blocksEnd, body);
  ownRunSingles<GeneralPath>(blocksEnd, n, body);
}

}  // namespace ozmr
