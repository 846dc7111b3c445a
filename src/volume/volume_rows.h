// The per-sample rules of the volume row kernels, shared by the volume remap
// (single-precision map coordinates) and the volume affine warp (double
// coordinates walked by increments): the inclusive source box, nearest,
// trilinear and the four cubic codes over the sampled kernels, and how each
// path stores its value.  Templated on the sample type and the coordinate
// type; each coordinate is converted only where its rule says.
#pragma once

#include <smmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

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

template <typename C>
inline CubicAxis cubicAxis(const float* table, C c, int32_t last) {
  CubicAxis a;
  const int32_t i = static_cast<int32_t>(c);
  assert(i >= 0);
  const float t = static_cast<float>(c) - static_cast<float>(i);
  // the weights stay with the tap offsets -1, 0, 1, 2 even where a tap repeats
  for (int k = 0; k < 4; ++k) a.w[k] = ownCubicKernelWeight(table, k - 1, t);
  // The low end is bounded by index 0 of the volume, not by the box: at
  // index 0 the window reaches 1 and 2 even in a narrower box (a cubic code
  // runs only on volumes of at least 4 samples on every axis).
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

// Some tap clamped: the 64 samples through their indices, summed in order.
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

template <typename T, int Code, typename C>
inline T cubicSample(const T* const* src, int32_t srcStep, const Box& box, C x, C y, C z) {
  const float* table = ownCubicKernelTable[Code];
  const CubicAxis ax = cubicAxis(table, x, box.x1);
  const CubicAxis ay = cubicAxis(table, y, box.y1);
  const CubicAxis az = cubicAxis(table, z, box.z1);
  if (ax.clamped || ay.clamped || az.clamped)
    return VolumeStore<T>::cubicBorder(cubicBorderSum(src, srcStep, ax, ay, az));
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

}  // namespace volume
}  // namespace ozmr
