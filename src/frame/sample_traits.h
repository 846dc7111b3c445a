// Per-sample-type rules shared by the volume kernels: the range of a type,
// the shift that turns a byte step into a sample step, how four samples are
// widened to floats, and the two store rules.  A kernel family is written
// once over the sample type and asks its traits only for what differs.
#pragma once

#include <smmintrin.h>

#include <cmath>
#include <cstdint>

namespace ozmr {

template <typename T>
struct SampleTraits;

template <>
struct SampleTraits<float> {
  static constexpr int kStepShift = 2;
  static constexpr bool kSaturates = false;

  static inline float toFloat(float v) { return v; }
  // four consecutive samples, any alignment
  static inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }
  // two consecutive samples in the low lanes
  static inline __m128 load2(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // floats are stored as computed: no rounding, no clamping
  static inline float storeInterior(float v) { return v; }
  static inline float storeBorder(float v) { return v; }
  static inline void storeInterior4(float* d, __m128 v) { _mm_storeu_ps(d, v); }
};

// Integer samples: the interior kernels truncate toward zero, while the
// border kernels, whose taps are clamped, round by adding 0.5000001 in double
// and truncating; both saturate to the type's range.
template <typename T, int32_t Max, int Shift>
struct IntegerSampleTraits {
  static constexpr int kStepShift = Shift;
  static constexpr bool kSaturates = true;
  static constexpr int32_t kMin = 0;
  static constexpr int32_t kMax = Max;

  static inline float toFloat(T v) { return static_cast<float>(v); }
  static inline T storeInterior(float v) {
    if (!(v > 0.0f)) return 0;  // NaN stores the low end
    if (v >= static_cast<float>(Max)) return static_cast<T>(Max);
    return static_cast<T>(static_cast<int32_t>(v));
  }
  static inline T storeBorder(float v) {
    const double r = static_cast<double>(v) + 0.5000001;
    if (!(r > 0.0)) return 0;
    if (r >= static_cast<double>(Max)) return static_cast<T>(Max);
    return static_cast<T>(static_cast<int32_t>(r));
  }
  // four lanes at once, by the same rule: held to [0, Max] first (a NaN
  // lane takes the 0 of the max), so the truncation cannot leave the range
  static inline void storeInterior4(T* d, __m128 v) {
    const __m128 held = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()),
                                   _mm_set1_ps(static_cast<float>(Max)));
    const __m128i i32 = _mm_cvttps_epi32(held);
    const __m128i u16 = _mm_packus_epi32(i32, i32);
    if constexpr (sizeof(T) == 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), u16);
    } else {
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(u16, u16));
      __builtin_memcpy(d, &bytes, 4);
    }
  }
};

template <>
struct SampleTraits<uint16_t> : IntegerSampleTraits<uint16_t, 65535, 1> {
  static inline __m128 load4(const uint16_t* p) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(w));
  }
  static inline __m128 load2(const uint16_t* p) {
    int32_t pair;
    __builtin_memcpy(&pair, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_cvtsi32_si128(pair)));
  }
};

template <>
struct SampleTraits<uint8_t> : IntegerSampleTraits<uint8_t, 255, 0> {
  static inline __m128 load4(const uint8_t* p) {
    int32_t bytes;
    __builtin_memcpy(&bytes, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
  }
  static inline __m128 load2(const uint8_t* p) {
    const int32_t pair = p[0] | (p[1] << 8);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(pair)));
  }
};

}  // namespace ozmr
