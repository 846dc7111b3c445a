// Row kernels and slab routines of the volume remap: one template per
// interpolation family over the sample type, bound to one slab routine per
// (type, code) so that no loop branches on the code.
#include <smmintrin.h>

#include <cassert>
#include <cstdint>
#include <type_traits>

#include "sample_traits.h"
#include "volume/remap/remap_volume.h"

namespace ozmr {
namespace {

// How each sample type stores a computed value.
template <typename T>
struct RemapStore;

template <>
struct RemapStore<float> {
  static float linear(float v) { return v; }
  static float cubicInterior(float v) { return v; }
  static float cubicBorder(float v) { return v; }
};

// Nearest integer in the current rounding mode (ties to even by default).
inline int32_t roundCurrentMode(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

template <typename T, int32_t Max>
struct IntegerRemapStore {
  // trilinear results lie within the range of their taps: keep the low bits
  static T linear(float v) { return static_cast<T>(roundCurrentMode(v)); }
  static T cubicInterior(float v) {
    const int32_t r = roundCurrentMode(v);
    if (r < 0) return 0;
    if (r > Max) return static_cast<T>(Max);
    return static_cast<T>(r);
  }
  // taps at the volume edge were clamped, so the sum is rounded by adding
  // 0.5000001 in double and truncating, then clamped to the type's range
  static T cubicBorder(float v) {
    const double biased = static_cast<double>(v) + 0.5000001;
    if (!(biased > -2147483648.0)) return 0;
    if (!(biased < 2147483647.0)) return static_cast<T>(Max);
    const int32_t r = static_cast<int32_t>(biased);
    if (r < 0) return 0;
    if (r > Max) return static_cast<T>(Max);
    return static_cast<T>(r);
  }
};

template <>
struct RemapStore<uint8_t> : IntegerRemapStore<uint8_t, 255> {};
template <>
struct RemapStore<uint16_t> : IntegerRemapStore<uint16_t, 65535> {};

// The box test.  The integer bounds are compared exactly (in double): a
// bound above 2^24 converted to single precision could round up and accept a
// coordinate past the box.  A coordinate that is not a number is outside.
inline bool insideBox(float v, int32_t first, int32_t last) {
  const double d = static_cast<double>(v);
  return d >= static_cast<double>(first) && d <= static_cast<double>(last);
}

template <typename T>
inline float sampleAt(const T* const* src, int32_t srcStep, int32_t a, int32_t b, int32_t c) {
  return static_cast<float>(src[c][static_cast<int64_t>(b) * srcStep + a]);
}

// The box: first and last index per axis.
struct Box {
  int32_t x0, x1, y0, y1, z0, z1;
};

// ---- nearest --------------------------------------------------------------
template <typename T>
inline T nearestSample(const T* const* src, int32_t srcStep, const Box&, float x, float y,
                       float z) {
  const int32_t ix = roundCurrentMode(x);
  const int32_t iy = roundCurrentMode(y);
  const int32_t iz = roundCurrentMode(z);
  return src[iz][static_cast<int64_t>(iy) * srcStep + ix];  // raw copy, floats bit for bit
}

// ---- trilinear ------------------------------------------------------------
struct LinearAxis {
  int32_t lo, hi;
  float f;
};

inline LinearAxis linearAxis(float c, int32_t first, int32_t last) {
  int32_t i = static_cast<int32_t>(c);
  if (i == last) {
    // a box one sample wide on this axis: the single sample, weight 0 on the pair
    if (first == last) return {last, last, 0.0f};
    // on the last index the pair below is taken, with fraction 1
    i = last - 1;
  }
  const float f = c - static_cast<float>(i);
  return {i, i + 1, f};
}

template <typename T>
inline T linearSample(const T* const* src, int32_t srcStep, const Box& box, float x, float y,
                      float z) {
  const LinearAxis ax = linearAxis(x, box.x0, box.x1);
  const LinearAxis ay = linearAxis(y, box.y0, box.y1);
  const LinearAxis az = linearAxis(z, box.z0, box.z1);
  const float gx = 1.0f - ax.f;
  const float gy = 1.0f - ay.f;
  const float gz = 1.0f - az.f;
  const int32_t ys[2] = {ay.lo, ay.hi};
  const int32_t zs[2] = {az.lo, az.hi};
  float vx[2][2];  // [z tap][y tap]
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 2; ++b) {
      const float p0 = sampleAt(src, srcStep, ax.lo, ys[b], zs[c]);
      const float p1 = sampleAt(src, srcStep, ax.hi, ys[b], zs[c]);
      const float a0 = p0 * gx;
      const float a1 = p1 * ax.f;
      vx[c][b] = a0 + a1;
    }
  float vy[2];
  for (int c = 0; c < 2; ++c) {
    const float a0 = vx[c][0] * gy;
    const float a1 = vx[c][1] * ay.f;
    vy[c] = a0 + a1;
  }
  const float a0 = vy[0] * gz;
  const float a1 = vy[1] * az.f;
  const float v = a0 + a1;
  return RemapStore<T>::linear(v);
}

// ---- cubic ----------------------------------------------------------------
struct CubicAxis {
  int32_t tap[4];
  float w[4];
  bool clamped;
};

inline CubicAxis cubicAxis(const float* table, float c, int32_t last) {
  CubicAxis a;
  const int32_t i = static_cast<int32_t>(c);
  const float t = c - static_cast<float>(i);
  for (int k = 0; k < 4; ++k) a.w[k] = ownCubicKernelWeight(table, k - 1, t);
  // The low end clamps at index 0 of the volume, not at the box: at index 0
  // the window reaches 1 and 2 even in a narrower box (the volume has at
  // least 4 samples on the axis under a cubic code).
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

// Four products summed: the interior path in pairs, (0 + 1) + (2 + 3); the
// border path, whose taps were clamped, one after another.
template <bool Border>
inline float sumOfFour(float p0, float p1, float p2, float p3) {
  if constexpr (Border) {
    const float a01 = p0 + p1;
    const float a012 = a01 + p2;
    return a012 + p3;
  } else {
    const float a01 = p0 + p1;
    const float a23 = p2 + p3;
    return a01 + a23;
  }
}

template <typename T, bool Border>
float cubicSum(const T* const* src, int32_t srcStep, const CubicAxis& ax, const CubicAxis& ay,
               const CubicAxis& az) {
  const __m128 wx = _mm_loadu_ps(ax.w);
  float s[4];
  for (int c = 0; c < 4; ++c) {
    float r[4];
    for (int b = 0; b < 4; ++b) {
      const T* row = src[az.tap[c]] + static_cast<int64_t>(ay.tap[b]) * srcStep;
      if constexpr (!Border) {
        // unclamped taps are contiguous: the four products in one vector,
        // then (0 + 1) + (2 + 3) by two horizontal adds
        const __m128 p = _mm_mul_ps(SampleTraits<T>::load4(row + ax.tap[0]), wx);
        const __m128 pairs = _mm_hadd_ps(p, p);
        r[b] = _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
      } else {
        const float p0 = static_cast<float>(row[ax.tap[0]]) * ax.w[0];
        const float p1 = static_cast<float>(row[ax.tap[1]]) * ax.w[1];
        const float p2 = static_cast<float>(row[ax.tap[2]]) * ax.w[2];
        const float p3 = static_cast<float>(row[ax.tap[3]]) * ax.w[3];
        r[b] = sumOfFour<true>(p0, p1, p2, p3);
      }
    }
    const float q0 = r[0] * ay.w[0];
    const float q1 = r[1] * ay.w[1];
    const float q2 = r[2] * ay.w[2];
    const float q3 = r[3] * ay.w[3];
    s[c] = sumOfFour<Border>(q0, q1, q2, q3);
  }
  const float e0 = s[0] * az.w[0];
  const float e1 = s[1] * az.w[1];
  const float e2 = s[2] * az.w[2];
  const float e3 = s[3] * az.w[3];
  // the interior total pairs the slices (0, 2) and (1, 3)
  if constexpr (Border) return sumOfFour<true>(e0, e1, e2, e3);
  else return sumOfFour<false>(e0, e2, e1, e3);
}

template <typename T, int Code>
inline T cubicSample(const T* const* src, int32_t srcStep, const Box& box, float x, float y,
                     float z) {
  const float* table = ownCubicKernelTable[Code];
  const CubicAxis ax = cubicAxis(table, x, box.x1);
  const CubicAxis ay = cubicAxis(table, y, box.y1);
  const CubicAxis az = cubicAxis(table, z, box.z1);
  if (ax.clamped || ay.clamped || az.clamped)
    return RemapStore<T>::cubicBorder(cubicSum<T, true>(src, srcStep, ax, ay, az));
  return RemapStore<T>::cubicInterior(cubicSum<T, false>(src, srcStep, ax, ay, az));
}

// One row kernel per (type, code): the code picks the family at compile time.
template <typename T, int Code>
void ownRemapVolumeRow(const T* const* src, T* dst, int32_t srcStep, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1, int32_t z0, int32_t z1, int32_t width,
                       const float* xRow, const float* yRow, const float* zRow) {
  static_assert(Code == 1 || Code == 2 || (Code >= 4 && Code <= 7), "a validated, lowered code");
  const Box box{x0, x1, y0, y1, z0, z1};
  for (int32_t i = 0; i < width; ++i) {
    const float x = xRow[i];
    const float y = yRow[i];
    const float z = zRow[i];
    // a sample whose point lies outside the box keeps its value
    if (!(insideBox(x, x0, x1) && insideBox(y, y0, y1) && insideBox(z, z0, z1))) continue;
    if constexpr (Code == 1)
      dst[i] = nearestSample<T>(src, srcStep, box, x, y, z);
    else if constexpr (Code == 2)
      dst[i] = linearSample<T>(src, srcStep, box, x, y, z);
    else
      dst[i] = cubicSample<T, Code>(src, srcStep, box, x, y, z);
  }
}

// ---- slab routine ---------------------------------------------------------
template <typename T, int Code>
void remapVolumeSlab(const void* const* src, void* const* dst, int32_t srcStep, int32_t dstStep,
                     const float* const* xMap, const float* const* yMap, const float* const* zMap,
                     int32_t mapStep, const SampleBox* box, const VolumeSize* run) {
  const T* const* source = reinterpret_cast<const T* const*>(src);
  for (int32_t z = 0; z < run->depth; ++z) {
    uint8_t* dRow = static_cast<uint8_t*>(dst[z]);
    const uint8_t* xr = reinterpret_cast<const uint8_t*>(xMap[z]);
    const uint8_t* yr = reinterpret_cast<const uint8_t*>(yMap[z]);
    const uint8_t* zr = reinterpret_cast<const uint8_t*>(zMap[z]);
    for (int32_t y = 0; y < run->height; ++y) {
      ownRemapVolumeRow<T, Code>(source, reinterpret_cast<T*>(dRow), srcStep, box->x0, box->x1,
                                 box->y0, box->y1, box->z0, box->z1, run->width,
                                 reinterpret_cast<const float*>(xr),
                                 reinterpret_cast<const float*>(yr),
                                 reinterpret_cast<const float*>(zr));
      dRow += dstStep;
      xr += mapStep;
      yr += mapStep;
      zr += mapStep;
    }
  }
}

template <typename T>
struct SlabRow {
  static constexpr RemapVolumeSlabFn row[8] = {
      nullptr,
      &remapVolumeSlab<T, 1>,
      &remapVolumeSlab<T, 2>,
      nullptr,
      &remapVolumeSlab<T, 4>,
      &remapVolumeSlab<T, 5>,
      &remapVolumeSlab<T, 6>,
      &remapVolumeSlab<T, 7>,
  };
};

}  // namespace

constexpr RemapVolumeSlabFn ownRemapVolumeSlabTable[3][8] = {
    {SlabRow<uint8_t>::row[0], SlabRow<uint8_t>::row[1], SlabRow<uint8_t>::row[2],
     SlabRow<uint8_t>::row[3], SlabRow<uint8_t>::row[4], SlabRow<uint8_t>::row[5],
     SlabRow<uint8_t>::row[6], SlabRow<uint8_t>::row[7]},
    {SlabRow<uint16_t>::row[0], SlabRow<uint16_t>::row[1], SlabRow<uint16_t>::row[2],
     SlabRow<uint16_t>::row[3], SlabRow<uint16_t>::row[4], SlabRow<uint16_t>::row[5],
     SlabRow<uint16_t>::row[6], SlabRow<uint16_t>::row[7]},
    {SlabRow<float>::row[0], SlabRow<float>::row[1], SlabRow<float>::row[2],
     SlabRow<float>::row[3], SlabRow<float>::row[4], SlabRow<float>::row[5],
     SlabRow<float>::row[6], SlabRow<float>::row[7]},
};

}  // namespace ozmr
