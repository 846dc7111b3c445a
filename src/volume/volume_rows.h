// The per-sample rules of the volume row kernels, shared by the volume remap
// (single-precision map coordinates) and the volume affine warp (double
// coordinates walked by increments): the inclusive source box, nearest,
// trilinear and the four cubic codes over the sampled kernels, and how each
// path stores its value.  Templated on the sample type and the coordinate
// type; each coordinate is converted only where its rule says.
#pragma once

#include <smmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "sample_traits.h"
#include "volume/remap/remap_volume.h"

namespace ozmr {
namespace volume {

// Nearest integer in the current rounding mode (ties to even by default),
// straight from the coordinate's own precision.
inline int32_t roundCurrentMode(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }
inline int32_t roundCurrentMode(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// How a computed value is stored: floats as computed, integers by the rule
// of the path that produced them.
template <typename T>
struct VolumeStore;

template <>
struct VolumeStore<float> {
  static float linear(float v) { return v; }
  static float cubicInterior(float v) { return v; }
  static float cubicBorder(float v) { return v; }
};

template <typename T, int32_t Max>
struct IntegerVolumeStore {
  // trilinear weights are convex, so the result stays within its taps' range
  static T linear(float v) { return static_cast<T>(roundCurrentMode(v)); }
  static T cubicInterior(float v) {
    const int32_t r = roundCurrentMode(v);
    if (r < 0) return 0;
    if (r > Max) return static_cast<T>(Max);
    return static_cast<T>(r);
  }
  // a clamped tap repeats a sample with the weight of its offset, so the sum
  // is rounded by adding 0.5000001 in double, truncating and clamping
  static T cubicBorder(float v) { return SampleTraits<T>::storeBorder(v); }
};

template <>
struct VolumeStore<uint8_t> : IntegerVolumeStore<uint8_t, 255> {};
template <>
struct VolumeStore<uint16_t> : IntegerVolumeStore<uint16_t, 65535> {};

// The source box: first and last index per axis, both inclusive.
struct Box {
  int32_t x0, x1, y0, y1, z0, z1;
};

// The integer bounds are compared exactly, in double: a bound above 2^24
// converted to single precision could round up and accept a coordinate past
// the box.  A coordinate that is not a number fails both comparisons.
template <typename C>
inline bool insideBox(C x, C y, C z, const Box& b) {
  const double dx = static_cast<double>(x);
  const double dy = static_cast<double>(y);
  const double dz = static_cast<double>(z);
  return dx >= static_cast<double>(b.x0) && dx <= static_cast<double>(b.x1) &&
         dy >= static_cast<double>(b.y0) && dy <= static_cast<double>(b.y1) &&
         dz >= static_cast<double>(b.z0) && dz <= static_cast<double>(b.z1);
}

template <typename T>
inline const T* rowAt(const T* const* src, int32_t srcStep, int32_t y, int32_t z) {
  return src[z] + static_cast<ptrdiff_t>(y) * srcStep;
}

// ---- nearest --------------------------------------------------------------
// An inside point rounds to an index inside the box in every rounding mode.
template <typename T, typename C>
inline T nearestSample(const T* const* src, int32_t srcStep, const Box&, C x, C y, C z) {
  const int32_t i = roundCurrentMode(x);
  const int32_t j = roundCurrentMode(y);
  const int32_t k = roundCurrentMode(z);
  return rowAt(src, srcStep, j, k)[i];  // raw copy: floats keep their bit pattern
}

// ---- trilinear ------------------------------------------------------------
// On an axis of a box one sample wide the pair is that sample twice.  Its
// fraction is either stated as +0, or computed from the coordinate like any
// other (the coordinate then equals the index, so the fraction is a zero
// whose sign follows the rounding mode).
enum class SingleSampleFraction { Zero, Computed };

struct LinearAxis {
  int32_t lo, hi;
  float t;
};

template <SingleSampleFraction Single, typename C>
inline LinearAxis linearAxis(C c, int32_t first, int32_t last) {
  const int32_t i = static_cast<int32_t>(c);
  int32_t a = i;
  int32_t b = i + 1;
  if (i >= last) {
    if constexpr (Single == SingleSampleFraction::Zero) {
      if (first == last) return {last, last, 0.0f};
    }
    // on the last index the pair below is taken (fraction 1), or the single
    // sample of a box one sample wide; never an index past it
    a = first < last ? last - 1 : last;
    b = last;
  }
  const float t = static_cast<float>(c) - static_cast<float>(a);
  return {a, b, t};
}

template <typename T, SingleSampleFraction Single, typename C>
inline T linearSample(const T* const* src, int32_t srcStep, const Box& box, C x, C y, C z) {
  const LinearAxis ax = linearAxis<Single>(x, box.x0, box.x1);
  const LinearAxis ay = linearAxis<Single>(y, box.y0, box.y1);
  const LinearAxis az = linearAxis<Single>(z, box.z0, box.z1);
  const float gx = 1.0f - ax.t;
  const float gy = 1.0f - ay.t;
  const float gz = 1.0f - az.t;
  // the four x steps (lanes: y tap 0 and 1 of z tap 0, then of z tap 1)
  // as one four-wide operation: two products rounded, then added
  const int32_t ys[2] = {ay.lo, ay.hi};
  const int32_t zs[2] = {az.lo, az.hi};
  alignas(16) float p0[4], p1[4];
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 2; ++b) {
      const T* row = rowAt(src, srcStep, ys[b], zs[c]);
      p0[2 * c + b] = static_cast<float>(row[ax.lo]);
      p1[2 * c + b] = static_cast<float>(row[ax.hi]);
    }
  const __m128 a0x = _mm_mul_ps(_mm_load_ps(p0), _mm_set1_ps(gx));
  const __m128 a1x = _mm_mul_ps(_mm_load_ps(p1), _mm_set1_ps(ax.t));
  alignas(16) float vx[4];
  _mm_store_ps(vx, _mm_add_ps(a0x, a1x));
  const float v[2][2] = {{vx[0], vx[1]}, {vx[2], vx[3]}};  // [z tap][y tap]
  float w[2];
  for (int c = 0; c < 2; ++c) {
    const float a0 = v[c][0] * gy;
    const float a1 = v[c][1] * ay.t;
    w[c] = a0 + a1;
  }
  const float a0 = w[0] * gz;
  const float a1 = w[1] * az.t;
  const float r = a0 + a1;
  return VolumeStore<T>::linear(r);
}

// ---- cubic ----------------------------------------------------------------
struct CubicAxis {
  int32_t tap[4];
  float w[4];
  bool clamped;
};

// The taps of the truncated index i on an axis whose last index is `last`.
// The low end is bounded by index 0 of the volume, not by the box: at index
// 0 the window reaches 1 and 2 even in a narrower box (a cubic code runs
// only on volumes of at least 4 samples on every axis).
inline void cubicTaps(int32_t i, int32_t last, CubicAxis& a) {
  assert(i >= 0);
  if (i <= 0) {
    a.tap[0] = 0, a.tap[1] = 0, a.tap[2] = 1, a.tap[3] = 2;
    a.clamped = true;
  } else if (i == last - 1) {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i + 1, a.tap[3] = i + 1;
    a.clamped = true;
  } else if (i >= last) {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i, a.tap[3] = i;
    a.clamped = true;
  } else {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i + 1, a.tap[3] = i + 2;
    a.clamped = false;
  }
}

template <typename C>
inline CubicAxis cubicAxis(const float* table, C c, int32_t last) {
  CubicAxis a;
  const int32_t i = static_cast<int32_t>(c);
  const float t = static_cast<float>(c) - static_cast<float>(i);
  // the weights stay with the tap offsets -1, 0, 1, 2 even where a tap repeats
  for (int k = 0; k < 4; ++k) a.w[k] = ownCubicKernelWeight(table, k - 1, t);
  cubicTaps(i, last, a);
  return a;
}

// No tap clamped: each row of four taps is contiguous, its products summed
// (0 + 1) + (2 + 3) by two horizontal adds; the slices pair (0, 2), (1, 3).
template <typename T>
float cubicInteriorSum(const T* const* src, int32_t srcStep, const CubicAxis& ax,
                       const CubicAxis& ay, const CubicAxis& az) {
  const __m128 wx = _mm_loadu_ps(ax.w);
  float s[4];
  for (int c = 0; c < 4; ++c) {
    float r[4];
    for (int b = 0; b < 4; ++b) {
      const T* row = rowAt(src, srcStep, ay.tap[b], az.tap[c]);
      const __m128 p = _mm_mul_ps(SampleTraits<T>::load4(row + ax.tap[0]), wx);
      const __m128 pairs = _mm_hadd_ps(p, p);
      r[b] = _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
    }
    const float q0 = r[0] * ay.w[0];
    const float q1 = r[1] * ay.w[1];
    const float q2 = r[2] * ay.w[2];
    const float q3 = r[3] * ay.w[3];
    const float q01 = q0 + q1;
    const float q23 = q2 + q3;
    s[c] = q01 + q23;
  }
  const float e0 = s[0] * az.w[0];
  const float e1 = s[1] * az.w[1];
  const float e2 = s[2] * az.w[2];
  const float e3 = s[3] * az.w[3];
  const float e02 = e0 + e2;
  const float e13 = e1 + e3;
  return e02 + e13;
}

// Some tap clamped: the 64 samples through their indices, summed in order
// (the plain form of the rule, the reference of the four-wide form below,
// which the kernels take).
template <typename T>
float cubicBorderSum(const T* const* src, int32_t srcStep, const CubicAxis& ax,
                     const CubicAxis& ay, const CubicAxis& az) {
  float s[4];
  for (int c = 0; c < 4; ++c) {
    float r[4];
    for (int b = 0; b < 4; ++b) {
      const T* row = rowAt(src, srcStep, ay.tap[b], az.tap[c]);
      float acc = static_cast<float>(row[ax.tap[0]]) * ax.w[0];
      for (int a = 1; a < 4; ++a) {
        const float p = static_cast<float>(row[ax.tap[a]]) * ax.w[a];
        acc = acc + p;
      }
      r[b] = acc;
    }
    float acc = r[0] * ay.w[0];
    for (int b = 1; b < 4; ++b) {
      const float q = r[b] * ay.w[b];
      acc = acc + q;
    }
    s[c] = acc;
  }
  float acc = s[0] * az.w[0];
  for (int c = 1; c < 4; ++c) {
    const float e = s[c] * az.w[c];
    acc = acc + e;
  }
  return acc;
}

// The border sum of one sample (some tap clamped), in the one-sample rule's
// order, four-wide.  Each tap row is read as four samples from the place
// `first` (no later than the first tap, and no later than max(last, 3) - 3
// on x, so that the read stays within the samples 0 .. max(last, 3) of the
// row, which a volume at least 4 wide holds), and one shuffle picks its
// taps.  Its products are then summed in order with the rows of a slice as
// lanes, and the rows' weighted sums in order with the slices as lanes.
template <typename T>
float cubicBorderSum4(const T* const* src, int32_t srcStep, const CubicAxis& ax,
                      const CubicAxis& ay, const CubicAxis& az, int32_t lastX) {
  const int32_t first = std::min(ax.tap[0], std::max(lastX, 3) - 3);
  // the bytes of tap k's sample within the four read
  const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ax.tap));
  const __m128i place = _mm_slli_epi32(_mm_sub_epi32(taps, _mm_set1_epi32(first)), 2);
  const __m128i pick = _mm_add_epi8(
      _mm_shuffle_epi8(place, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12)),
      _mm_set1_epi32(0x03020100));
  const __m128 wx = _mm_loadu_ps(ax.w);
  const __m128 wy = _mm_loadu_ps(ay.w);
  __m128 q[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    __m128 p[4];
#pragma GCC unroll 4
    for (int b = 0; b < 4; ++b) {
      const __m128 v = SampleTraits<T>::load4(rowAt(src, srcStep, ay.tap[b], az.tap[c]) + first);
      p[b] = _mm_mul_ps(_mm_castsi128_ps(_mm_shuffle_epi8(_mm_castps_si128(v), pick)), wx);
    }
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);  // p[k]: tap k of the four rows
    const __m128 r = _mm_add_ps(_mm_add_ps(_mm_add_ps(p[0], p[1]), p[2]), p[3]);
    q[c] = _mm_mul_ps(r, wy);
  }
  _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);  // q[b]: row b of the four slices
  const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(q[0], q[1]), q[2]), q[3]);
  alignas(16) float e[4];
  _mm_store_ps(e, _mm_mul_ps(s, _mm_loadu_ps(az.w)));
  return ((e[0] + e[1]) + e[2]) + e[3];
}

template <typename T, int Code, typename C>
inline T cubicSample(const T* const* src, int32_t srcStep, const Box& box, C x, C y, C z) {
  const float* table = ownCubicKernelTable[Code];
  const CubicAxis ax = cubicAxis(table, x, box.x1);
  const CubicAxis ay = cubicAxis(table, y, box.y1);
  const CubicAxis az = cubicAxis(table, z, box.z1);
  if (ax.clamped || ay.clamped || az.clamped)
    return VolumeStore<T>::cubicBorder(cubicBorderSum4(src, srcStep, ax, ay, az, box.x1));
  return VolumeStore<T>::cubicInterior(cubicInteriorSum(src, srcStep, ax, ay, az));
}

// One destination sample for a point already known to lie inside the box;
// the code picks the family at compile time.
template <typename T, int Code, SingleSampleFraction Single, typename C>
inline T sampleInside(const T* const* src, int32_t srcStep, const Box& box, C x, C y, C z) {
  static_assert(Code == 1 || Code == 2 || (Code >= 4 && Code <= 7), "a validated, lowered code");
  if constexpr (Code == 1)
    return nearestSample<T>(src, srcStep, box, x, y, z);
  else if constexpr (Code == 2)
    return linearSample<T, Single>(src, srcStep, box, x, y, z);
  else
    return cubicSample<T, Code>(src, srcStep, box, x, y, z);
}

// ---- fetching ahead -----------------------------------------------------------
// The source lines that the window of a point reads in its last slice,
// fetched into the cache ahead of their use; the caller names a point that a
// later group will sample.  The indices are clamped to the box (a point
// outside it, or not a number, fetches some line inside), and a fetch
// changes no value.
// Always inlined: a function whose only effects are fetches counts as having
// none, and a call to it left out of line would be dropped.
// i: the point's coordinates truncated, in lanes (x, y, z, -): the window's
// first tap on x and y and its last slice are clamped to the box in lanes,
// each further row to the last row.
template <typename T, int Code>
__attribute__((always_inline)) inline void prefetchWindowAt(const T* const* src, int32_t srcStep,
                                                            const Box& b, __m128i i) {
  constexpr int kBefore = Code >= 4 ? 1 : 0;                // taps before the truncated index
  constexpr int kRows = Code == 1 ? 1 : Code == 2 ? 2 : 4;  // taps per axis
  // out of range or NaN truncates to INT32_MIN; a shift that wraps round
  // lands past the box; both are clamped
  const __m128i shifted =
      _mm_add_epi32(i, _mm_setr_epi32(-kBefore, -kBefore, kRows - 1 - kBefore, 0));
  const __m128i c = _mm_min_epi32(_mm_max_epi32(shifted, _mm_setr_epi32(b.x0, b.y0, b.z0, 0)),
                                  _mm_setr_epi32(b.x1, b.y1, b.z1, 0));
  const T* slice = src[_mm_extract_epi32(c, 2)];
  const int32_t cx = _mm_cvtsi128_si32(c);
  const int32_t cy = _mm_extract_epi32(c, 1);
#pragma GCC unroll 4
  for (int r = 0; r < kRows; ++r) {
    const int32_t row = r == 0 ? cy : std::min(cy + r, b.y1);
    _mm_prefetch(reinterpret_cast<const char*>(slice + static_cast<ptrdiff_t>(row) * srcStep + cx),
                 _MM_HINT_T0);
  }
}

// from a point in double precision: (x, y) as one pair, z alone
template <typename T, int Code>
__attribute__((always_inline)) inline void prefetchWindow(const T* const* src, int32_t srcStep,
                                                          const Box& b, __m128d xy, double z) {
  const __m128i i = _mm_insert_epi32(_mm_cvttpd_epi32(xy), _mm_cvttsd_si32(_mm_set_sd(z)), 2);
  prefetchWindowAt<T, Code>(src, srcStep, b, i);
}

// from a point in single precision, (x, y, z, -) in one register
template <typename T, int Code>
__attribute__((always_inline)) inline void prefetchWindow(const T* const* src, int32_t srcStep,
                                                          const Box& b, __m128 xyz) {
  prefetchWindowAt<T, Code>(src, srcStep, b, _mm_cvttps_epi32(xyz));
}

// ===========================================================================
// Four destination samples at once.  Each lane takes exactly the steps of
// the one-sample rules above, in their order, so every lane's bits equal
// the one-sample result; the one-sample rules stay as the fallback for a
// lane the four-wide form does not cover.

// Four accepted points: each coordinate in single precision (the fractions
// are taken from it), truncated toward zero and rounded in the current mode,
// both from the coordinate's own precision.
struct Points4 {
  __m128 f[3];
  __m128i trunc[3];
  __m128i round[3];
};

inline Points4 points4(__m128 x, __m128 y, __m128 z) {
  Points4 p;
  const __m128 c[3] = {x, y, z};
#pragma GCC unroll 4
  for (int a = 0; a < 3; ++a) {
    p.f[a] = c[a];
    p.trunc[a] = _mm_cvttps_epi32(c[a]);
    p.round[a] = _mm_cvtps_epi32(c[a]);
  }
  return p;
}

// from double coordinates, two points per register: (lanes 0, 1), (2, 3)
inline Points4 points4(const __m128d (&lo)[3], const __m128d (&hi)[3]) {
  Points4 p;
#pragma GCC unroll 4
  for (int a = 0; a < 3; ++a) {
    p.f[a] = _mm_movelh_ps(_mm_cvtpd_ps(lo[a]), _mm_cvtpd_ps(hi[a]));
    p.trunc[a] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo[a]), _mm_cvttpd_epi32(hi[a]));
    p.round[a] = _mm_unpacklo_epi64(_mm_cvtpd_epi32(lo[a]), _mm_cvtpd_epi32(hi[a]));
  }
  return p;
}

struct alignas(16) Lanes {
  int32_t v[4];
};
inline Lanes lanesOf(__m128i v) {
  Lanes l;
  _mm_store_si128(reinterpret_cast<__m128i*>(l.v), v);
  return l;
}

// Sample loads without arithmetic, so a float keeps its bit pattern.
template <typename T>
inline uint32_t rawSample(const T* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof(T));
  if constexpr (sizeof(T) == 4) {
    uint32_t u;
    __builtin_memcpy(&u, &v, 4);
    return u;
  } else {
    return v;
  }
}

// Four values of a type's width, from the low bits of each 32-bit lane.
template <typename T>
inline void storeLowBits4(T* d, __m128i v) {
  if constexpr (sizeof(T) == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
  } else if constexpr (sizeof(T) == 2) {
    const __m128i low = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1,
                                                          -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), low);
  } else {
    const __m128i low = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, -1, -1, -1, -1));
    const int32_t bytes = _mm_cvtsi128_si32(low);
    __builtin_memcpy(d, &bytes, 4);
  }
}

// Two neighbouring samples (p[0], p[1]) at each of four places, as floats:
// the first of each pair in `a`, the second in `b`.
template <typename T>
inline void loadPairs4(const T* p0, const T* p1, const T* p2, const T* p3, __m128& a, __m128& b) {
  if constexpr (sizeof(T) == 4) {
    __m128 v01 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)));
    v01 = _mm_loadh_pi(v01, reinterpret_cast<const __m64*>(p1));
    __m128 v23 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2)));
    v23 = _mm_loadh_pi(v23, reinterpret_cast<const __m64*>(p3));
    a = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1));
  } else {
    // the pair's two samples in one 32-bit lane by one load, the first in
    // the low half (x86 is little-endian)
    constexpr int bits = 8 * sizeof(T);
    auto pair = [](const T* p) {
      uint32_t v = 0;
      __builtin_memcpy(&v, p, 2 * sizeof(T));
      return static_cast<int32_t>(v);
    };
    __m128i v;
    if constexpr (sizeof(T) == 1) {
      // each 16-bit pair straight into the low half of its lane (the high
      // half stays zero)
      auto pair16 = [](const T* p) {
        uint16_t u;
        __builtin_memcpy(&u, p, 2);
        return static_cast<int>(u);
      };
      v = _mm_setzero_si128();
      v = _mm_insert_epi16(v, pair16(p0), 0);
      v = _mm_insert_epi16(v, pair16(p1), 2);
      v = _mm_insert_epi16(v, pair16(p2), 4);
      v = _mm_insert_epi16(v, pair16(p3), 6);
    } else {
      v = _mm_cvtsi32_si128(pair(p0));
      v = _mm_insert_epi32(v, pair(p1), 1);
      v = _mm_insert_epi32(v, pair(p2), 2);
      v = _mm_insert_epi32(v, pair(p3), 3);
    }
    const __m128i mask = _mm_set1_epi32((1 << bits) - 1);
    a = _mm_cvtepi32_ps(_mm_and_si128(v, mask));
    b = _mm_cvtepi32_ps(_mm_srli_epi32(v, bits));
  }
}

// The box as the lane rules use it, formed once per row: each axis' pair
// caps in lanes (lo = min(i, cap), hi = min(lo + 1, last)), whether the row
// offsets fit 32-bit lanes, and where the second row and slice of a pair are.
struct LaneBox {
  Box box;
  __m128i cap[3], last[3];
  bool oneWide[3];
  bool offsets32;  // the box's last row and column keep every offset in range
  ptrdiff_t down;  // from a tap row to the next one, in samples (0 on a one-row box)
  int32_t next;    // from a tap slice to the next one (0 on a one-slice box)
};

// Whether every sample offset y * step + x of the box fits 32 bits.
inline bool offsetsFit32(const Box& b, int32_t srcStep) {
  const int64_t far = static_cast<int64_t>(b.y1) * srcStep;
  return far >= -INT32_MAX + b.x1 && far <= INT32_MAX - b.x1;
}

inline LaneBox laneBox(const Box& b, int32_t srcStep) {
  LaneBox l;
  l.box = b;
  const int32_t first[3] = {b.x0, b.y0, b.z0};
  const int32_t last[3] = {b.x1, b.y1, b.z1};
  for (int a = 0; a < 3; ++a) {
    l.oneWide[a] = first[a] == last[a];
    l.cap[a] = _mm_set1_epi32(first[a] < last[a] ? last[a] - 1 : last[a]);
    l.last[a] = _mm_set1_epi32(last[a]);
  }
  l.offsets32 = offsetsFit32(b, srcStep);
  l.down = b.y0 < b.y1 ? srcStep : 0;
  l.next = b.z0 < b.z1 ? 1 : 0;
  return l;
}

// Each lane's sample offset y * step + x within its slice: in 32-bit lanes
// where the box allows it (offsets32).
inline void rowOffsets4(__m128i x, __m128i y, int32_t srcStep, bool offsets32,
                        ptrdiff_t (&offset)[4]) {
  if (offsets32) {
    const Lanes o = lanesOf(_mm_add_epi32(_mm_mullo_epi32(y, _mm_set1_epi32(srcStep)), x));
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) offset[l] = o.v[l];
  } else {
    const Lanes xl = lanesOf(x), yl = lanesOf(y);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) offset[l] = static_cast<ptrdiff_t>(yl.v[l]) * srcStep + xl.v[l];
  }
}

// One z for a whole run of groups (a walk that leaves z unchanged): its
// slices and its trilinear pair, formed once for the run.
struct LinearAxis4;
template <typename T>
struct FixedZ;

// ---- nearest, four lanes ------------------------------------------------------
// SharedZ: the caller knows that the four lanes round to one slice, which is
// then looked up once.
template <typename T, bool SharedZ = false>
inline void nearest4(const T* const* src, int32_t srcStep, const LaneBox& lb, const Points4& p,
                     T* dst, const FixedZ<T>* fixed = nullptr) {
  ptrdiff_t offset[4];
  rowOffsets4(p.round[0], p.round[1], srcStep, lb.offsets32, offset);
  const T* at[4];
  if constexpr (SharedZ) {
    const T* slice = fixed ? fixed->nearest : src[_mm_cvtsi128_si32(p.round[2])];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) at[l] = slice + offset[l];
  } else {
    const Lanes k = lanesOf(p.round[2]);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) at[l] = src[k.v[l]] + offset[l];
  }
  if constexpr (sizeof(T) == 4) {
    storeLowBits4(dst, _mm_setr_epi32(static_cast<int32_t>(rawSample(at[0])),
                                      static_cast<int32_t>(rawSample(at[1])),
                                      static_cast<int32_t>(rawSample(at[2])),
                                      static_cast<int32_t>(rawSample(at[3]))));
  } else {
    // narrower samples straight into their places of the stored bytes
    __m128i v = _mm_setzero_si128();
    if constexpr (sizeof(T) == 2) {
      v = _mm_insert_epi16(v, static_cast<int>(rawSample(at[0])), 0);
      v = _mm_insert_epi16(v, static_cast<int>(rawSample(at[1])), 1);
      v = _mm_insert_epi16(v, static_cast<int>(rawSample(at[2])), 2);
      v = _mm_insert_epi16(v, static_cast<int>(rawSample(at[3])), 3);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    } else {
      v = _mm_insert_epi8(v, static_cast<int>(rawSample(at[0])), 0);
      v = _mm_insert_epi8(v, static_cast<int>(rawSample(at[1])), 1);
      v = _mm_insert_epi8(v, static_cast<int>(rawSample(at[2])), 2);
      v = _mm_insert_epi8(v, static_cast<int>(rawSample(at[3])), 3);
      const int32_t bytes = _mm_cvtsi128_si32(v);
      __builtin_memcpy(dst, &bytes, 4);
    }
  }
}

// ---- trilinear, four lanes ----------------------------------------------------
// The pair of an axis in lanes: lo = min(i, L - 1) (or L on a box one sample
// wide), hi = min(lo + 1, L), t = c - lo; that is the one-sample rule.
struct LinearAxis4 {
  __m128i lo, hi;
  __m128 t, g;
};

template <SingleSampleFraction Single>
inline LinearAxis4 linearAxis4(__m128 f, __m128i i, const LaneBox& lb, int axis) {
  LinearAxis4 a;
  a.lo = _mm_min_epi32(i, lb.cap[axis]);
  a.hi = _mm_min_epi32(_mm_add_epi32(a.lo, _mm_set1_epi32(1)), lb.last[axis]);
  if (Single == SingleSampleFraction::Zero && lb.oneWide[axis])
    a.t = _mm_setzero_ps();
  else
    a.t = _mm_sub_ps(f, _mm_cvtepi32_ps(a.lo));
  a.g = _mm_sub_ps(_mm_set1_ps(1.0f), a.t);
  return a;
}

template <typename T>
struct FixedZ {
  const T* nearest;  // the slice the z coordinate rounds to
  const T* first;    // trilinear: the slice of the first z tap
  uintptr_t apart;   // from it to the second tap's slice, in bytes
  LinearAxis4 axis;  // the trilinear pair
};

template <typename T, SingleSampleFraction Single>
inline FixedZ<T> fixedZ(const T* const* src, const LaneBox& lb, __m128 f, __m128i trunc,
                        __m128i round) {
  FixedZ<T> z;
  z.nearest = src[_mm_cvtsi128_si32(round)];
  z.axis = linearAxis4<Single>(f, trunc, lb, 2);
  const int32_t k = _mm_cvtsi128_si32(z.axis.lo);
  z.first = src[k];
  z.apart = reinterpret_cast<uintptr_t>(src[k + lb.next]) - reinterpret_cast<uintptr_t>(z.first);
  return z;
}

// Needs a box more than one sample wide on x, so that the x pair is two
// neighbouring samples.
// Inlined into the row loops, so that the box's constants and the offset
// range test are formed once per row rather than once per group.
// SharedZ: the caller knows that the four lanes have one z coordinate, so
// that their two slices are looked up once.
template <typename T, SingleSampleFraction Single, bool SharedZ = false>
__attribute__((always_inline)) inline void linear4(const T* const* src, int32_t srcStep,
                                                   const LaneBox& lb, const Points4& p, T* dst,
                                                   const FixedZ<T>* fixed = nullptr) {
  assert(!lb.oneWide[0]);
  const LinearAxis4 ax = linearAxis4<Single>(p.f[0], p.trunc[0], lb, 0);
  const LinearAxis4 ay = linearAxis4<Single>(p.f[1], p.trunc[1], lb, 1);
  const LinearAxis4 az = fixed ? fixed->axis : linearAxis4<Single>(p.f[2], p.trunc[2], lb, 2);
  // In a box wider than one sample on y (z), the second tap is the next
  // row (slice) in every lane; in a box one sample wide it is the first.
  const ptrdiff_t down = lb.down;
  const int32_t next = lb.next;
  // each lane's first x tap in its two slices
  ptrdiff_t offset[4];
  rowOffsets4(ax.lo, ay.lo, srcStep, lb.offsets32, offset);
  // the address of lane l's first x tap in row (y tap b, z tap c)
  const T* base[2][4];
  uintptr_t apart = 0;  // shared slices: from the first slice to the second, in bytes
  if constexpr (SharedZ) {
    const T* first;
    if (fixed) {
      first = fixed->first;
      apart = fixed->apart;
    } else {
      const int32_t k = _mm_cvtsi128_si32(az.lo);
      first = src[k];
      apart = reinterpret_cast<uintptr_t>(src[k + next]) - reinterpret_cast<uintptr_t>(first);
    }
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) base[0][l] = first + offset[l];
  } else {
    const Lanes zl = lanesOf(az.lo);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      base[0][l] = src[zl.v[l]] + offset[l];
      base[1][l] = src[zl.v[l] + next] + offset[l];
    }
  }
  auto tap = [&](int c, int b, int l) {
    if (SharedZ && c == 1)
      return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(base[0][l] + b * down) + apart);
    return base[c][l] + b * down;
  };
  // the x step of the rows (y tap b, z tap c), the taps of four lanes at once
  __m128 v[2][2];
#pragma GCC unroll 4
  for (int c = 0; c < 2; ++c)
#pragma GCC unroll 4
    for (int b = 0; b < 2; ++b) {
      __m128 p0, p1;
      loadPairs4(tap(c, b, 0), tap(c, b, 1), tap(c, b, 2), tap(c, b, 3), p0, p1);
      const __m128 a0 = _mm_mul_ps(p0, ax.g);
      const __m128 a1 = _mm_mul_ps(p1, ax.t);
      v[c][b] = _mm_add_ps(a0, a1);
    }
  __m128 w[2];
#pragma GCC unroll 4
  for (int c = 0; c < 2; ++c) {
    const __m128 a0 = _mm_mul_ps(v[c][0], ay.g);
    const __m128 a1 = _mm_mul_ps(v[c][1], ay.t);
    w[c] = _mm_add_ps(a0, a1);
  }
  const __m128 a0 = _mm_mul_ps(w[0], az.g);
  const __m128 a1 = _mm_mul_ps(w[1], az.t);
  const __m128 r = _mm_add_ps(a0, a1);
  if constexpr (std::is_same_v<T, float>)
    _mm_storeu_ps(dst, r);
  else
    storeLowBits4(dst, _mm_cvtps_epi32(r));  // within the taps' range: no saturation
}

// ---- cubic, four lanes --------------------------------------------------------
// The four weights of one axis at the fraction t (in every lane) as one
// four-wide computation: distance, cap, scale, one lookup of the pair
// (T[n], T[n + 1]) per tap, and the linear step; the taps in the order of
// `offsets`.
// Its constants as whole aligned vectors, defined out of line so that each
// stays one memory operand (a visible uniform constant becomes a scalar load
// and a broadcast).
struct alignas(16) CubicWeightConstants {
  // the tap offsets -1, 0, 1, 2, and the same as -1, 1, 0, 2 (the order in
  // which the slices are paired)
  float offsets[4], pairedOffsets[4], sign[4], cap[4], scale[4];
};
extern const CubicWeightConstants ownCubicWeightConstants;

__attribute__((always_inline)) inline __m128 cubicWeights4(const float* table,
                                                           const float* offsets, __m128 t) {
  const CubicWeightConstants& k = ownCubicWeightConstants;
  __m128 d = _mm_sub_ps(_mm_load_ps(offsets), t);
  // the magnitude by clearing the sign: a negative distance is negated
  // exactly, and k - t is never -0 (x - x is +0 when rounding to nearest)
  d = _mm_andnot_ps(_mm_load_ps(k.sign), d);
  d = _mm_min_ps(d, _mm_load_ps(k.cap));
  const __m128 u = _mm_mul_ps(d, _mm_load_ps(k.scale));
  const __m128i n = _mm_cvttps_epi32(u);
  // the entries 0 to 200, two per 64-bit half
  const uint64_t n01 = static_cast<uint64_t>(_mm_cvtsi128_si64(n));
  const uint64_t n23 = static_cast<uint64_t>(_mm_extract_epi64(n, 1));
  const float* t0 = table + static_cast<uint32_t>(n01);
  const float* t1 = table + (n01 >> 32);
  const float* t2 = table + static_cast<uint32_t>(n23);
  const float* t3 = table + (n23 >> 32);
  __m128 p01 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t0)));
  p01 = _mm_loadh_pi(p01, reinterpret_cast<const __m64*>(t1));
  __m128 p23 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t2)));
  p23 = _mm_loadh_pi(p23, reinterpret_cast<const __m64*>(t3));
  const __m128 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 step = _mm_sub_ps(hi, lo);
  const __m128 frac = _mm_sub_ps(u, _mm_cvtepi32_ps(n));
  return _mm_add_ps(lo, _mm_mul_ps(step, frac));
}

// (a0 + a1, a2 + a3, b0 + b1, b2 + b3), the first of each pair first: the
// horizontal pair sum by two shuffles and one addition, which issue faster
// than the horizontal-add instruction.
__attribute__((always_inline)) inline __m128 pairSums(__m128 a, __m128 b) {
  const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  return _mm_add_ps(even, odd);
}

// The interior terms of one sample whose window starts at sample `offset`
// of the slices slices[0 .. 3] (the taps i - 1 of each axis): each tap row's
// four samples weighted in one multiplication, rows and slices combined by
// pair sums, which give (0 + 1) + (2 + 3).  Returns the slices' weighted
// sums in the order 0, 2, 1, 3, for wz given in that order: the pair sums
// of four lanes' terms then give (0 + 2) + (1 + 3).
template <typename T>
__attribute__((always_inline)) inline __m128 cubicSliceTerms4(const T* const* slices,
                                                              ptrdiff_t offset, ptrdiff_t step,
                                                              __m128 wx, __m128 wy,
                                                              __m128 wzPaired) {
  __m128 q[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const T* row = slices[c] + offset;
    const __m128 p0 = _mm_mul_ps(SampleTraits<T>::load4(row), wx);
    const __m128 p1 = _mm_mul_ps(SampleTraits<T>::load4(row + step), wx);
    const __m128 p2 = _mm_mul_ps(SampleTraits<T>::load4(row + 2 * step), wx);
    const __m128 p3 = _mm_mul_ps(SampleTraits<T>::load4(row + 3 * step), wx);
    const __m128 r = pairSums(pairSums(p0, p1), pairSums(p2, p3));
    q[c] = _mm_mul_ps(r, wy);
  }
  const __m128 s = pairSums(pairSums(q[0], q[2]), pairSums(q[1], q[3]));
  return _mm_mul_ps(s, wzPaired);
}

template <int L>
inline __m128 broadcastLane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// Stores all four lanes and returns 15: the lanes whose windows need no
// clamping by the four-wide interior sum, the others by the border sum with
// the weights of the lanes.
template <typename T, int Code>
__attribute__((always_inline)) inline int cubic4(const T* const* src, int32_t srcStep,
                                                 const Box& box, const Points4& p, T* dst) {
  const float* table = ownCubicKernelTable[Code];
  const CubicWeightConstants& k = ownCubicWeightConstants;
  __m128 t[3];
  __m128i inside = _mm_set1_epi32(-1);
  const int32_t last[3] = {box.x1, box.y1, box.z1};
#pragma GCC unroll 4
  for (int a = 0; a < 3; ++a) {
    t[a] = _mm_sub_ps(p.f[a], _mm_cvtepi32_ps(p.trunc[a]));
    // unclamped: 1 <= i <= L - 2
    const __m128i i = p.trunc[a];
    inside = _mm_and_si128(inside, _mm_cmpgt_epi32(i, _mm_setzero_si128()));
    inside = _mm_and_si128(inside, _mm_cmplt_epi32(i, _mm_set1_epi32(last[a] - 1)));
  }
  const int mask = _mm_movemask_ps(_mm_castsi128_ps(inside));
  // The weights of every lane (each lane's fraction lies in [0, 1], so its
  // lookups stay in the table), per axis and lane; the z weights in the
  // order of the slices' pairing.  An axis whose fraction has the same bits
  // in all four lanes (a map or a walk constant along it) shares one set.
  __m128 w[3][4];
#pragma GCC unroll 4
  for (int a = 0; a < 3; ++a) {
    const float* offsets = a == 2 ? k.pairedOffsets : k.offsets;
    const __m128i bits = _mm_castps_si128(t[a]);
    const __m128i first = _mm_shuffle_epi32(bits, _MM_SHUFFLE(0, 0, 0, 0));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, first)) == 0xFFFF) {
      w[a][0] = w[a][1] = w[a][2] = w[a][3] = cubicWeights4(table, offsets, broadcastLane<0>(t[a]));
    } else {
      w[a][0] = cubicWeights4(table, offsets, broadcastLane<0>(t[a]));
      w[a][1] = cubicWeights4(table, offsets, broadcastLane<1>(t[a]));
      w[a][2] = cubicWeights4(table, offsets, broadcastLane<2>(t[a]));
      w[a][3] = cubicWeights4(table, offsets, broadcastLane<3>(t[a]));
    }
  }
  // each lane's window: its first sample in the slice, its first slice
  ptrdiff_t offset[4];
  const __m128i one = _mm_set1_epi32(1);
  rowOffsets4(_mm_sub_epi32(p.trunc[0], one), _mm_sub_epi32(p.trunc[1], one), srcStep,
              offsetsFit32(box, srcStep), offset);
  const Lanes zs = lanesOf(_mm_sub_epi32(p.trunc[2], one));
  __m128 e[4];
  auto lane = [&](auto l) {
    constexpr int L = decltype(l)::value;
    if (mask & (1 << L))
      e[L] = cubicSliceTerms4(src + zs.v[L], offset[L], srcStep, w[0][L], w[1][L], w[2][L]);
    else
      e[L] = _mm_setzero_ps();
  };
  lane(std::integral_constant<int, 0>{});
  lane(std::integral_constant<int, 1>{});
  lane(std::integral_constant<int, 2>{});
  lane(std::integral_constant<int, 3>{});
  // the four lanes' totals, (0 + 2) + (1 + 3) each
  const __m128 v = pairSums(pairSums(e[0], e[1]), pairSums(e[2], e[3]));
  if (mask == 15) {
    if constexpr (std::is_same_v<T, float>) {
      _mm_storeu_ps(dst, v);
    } else {
      // rounded in the current mode, then saturated by the packs (8u
      // through signed 16 bits, so that a large value stays large)
      const __m128i r = _mm_cvtps_epi32(v);
      if constexpr (sizeof(T) == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi32(r, r));
      } else {
        const __m128i s16 = _mm_packs_epi32(r, r);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(s16, s16));
        __builtin_memcpy(dst, &bytes, 4);
      }
    }
  } else {
    alignas(16) float sums[4];
    _mm_store_ps(sums, v);
    const Lanes i[3] = {lanesOf(p.trunc[0]), lanesOf(p.trunc[1]), lanesOf(p.trunc[2])};
    for (int l = 0; l < 4; ++l) {
      if (mask & (1 << l)) {
        dst[l] = VolumeStore<T>::cubicInterior(sums[l]);
        continue;
      }
      CubicAxis axes[3];
      for (int a = 0; a < 3; ++a) {
        cubicTaps(i[a].v[l], last[a], axes[a]);
        _mm_storeu_ps(axes[a].w, w[a][l]);
      }
      // the z weights back in the order of the tap offsets
      std::swap(axes[2].w[1], axes[2].w[2]);
      dst[l] = VolumeStore<T>::cubicBorder(
          cubicBorderSum4(src, srcStep, axes[0], axes[1], axes[2], box.x1));
    }
  }
  return 15;
}
// Four accepted points: returns the mask of the lanes stored; the caller
// takes the others through the one-sample rule.  SharedZ: the four points
// have one z coordinate (the cubic lanes do not use it).
template <typename T, int Code, SingleSampleFraction Single, bool SharedZ = false>
__attribute__((always_inline)) inline int sampleInside4(const T* const* src, int32_t srcStep,
                                                         const LaneBox& lb, const Points4& p,
                                                         T* dst,
                                                         const FixedZ<T>* fixed = nullptr) {
  if constexpr (Code == 1) {
    nearest4<T, SharedZ>(src, srcStep, lb, p, dst, fixed);
    return 15;
  } else if constexpr (Code == 2) {
    if (lb.oneWide[0]) return 0;
    linear4<T, Single, SharedZ>(src, srcStep, lb, p, dst, fixed);
    return 15;
  } else {
    return cubic4<T, Code>(src, srcStep, lb.box, p, dst);
  }
}

}  // namespace volume
}  // namespace ozmr
