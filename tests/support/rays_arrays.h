// Per-ray arrays for the ray-generation, shading and normal tests: guarded
// float, int and three-plane arrays at a chosen offset from a 16-byte
// boundary, seeded fills, and bit-exact comparison helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "support/guarded_buffer.h"

namespace ozmr_test {

inline constexpr float kSentinel = -12345.5f;

template <typename T>
class RayArray {
 public:
  explicit RayArray(int32_t n, size_t offsetBytes = 0, T fill = T(kSentinel))
      : n_(n), buffer_(sizeof(T) * static_cast<size_t>(n > 0 ? n : 0), offsetBytes) {
    for (int32_t i = 0; i < n_; ++i) data()[i] = fill;
  }
  T* data() { return buffer_.as<T>(); }
  const T* data() const { return const_cast<GuardedBuffer&>(buffer_).as<T>(); }
  T& operator[](int32_t i) { return data()[i]; }
  T operator[](int32_t i) const { return data()[i]; }
  int32_t size() const { return n_; }
  bool guardsIntact() const { return buffer_.guardsIntact(); }

 private:
  int32_t n_;
  GuardedBuffer buffer_;
};

using FloatArray = RayArray<float>;
using MaskArray = RayArray<int32_t>;

// x, y and z planes, each its own guarded array.
class PlaneArray {
 public:
  explicit PlaneArray(int32_t n, size_t offsetBytes = 0, float fill = kSentinel)
      : planes_{FloatArray(n, offsetBytes, fill), FloatArray(n, offsetBytes, fill),
                FloatArray(n, offsetBytes, fill)} {
    for (int c = 0; c < 3; ++c) ptrs_[c] = planes_[c].data();
  }
  float* const* ptrs() { return ptrs_; }
  const float* const* cptrs() { return const_cast<const float* const*>(ptrs_); }
  FloatArray& operator[](int c) { return planes_[c]; }
  const FloatArray& operator[](int c) const { return planes_[c]; }
  bool guardsIntact() const {
    return planes_[0].guardsIntact() && planes_[1].guardsIntact() && planes_[2].guardsIntact();
  }

 private:
  std::array<FloatArray, 3> planes_;
  float* ptrs_[3];
};

inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }

inline ::testing::AssertionResult sameBits(float got, float want) {
  if (bitsOf(got) == bitsOf(want)) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "got %.9g (0x%08x), want %.9g (0x%08x)", got, bitsOf(got), want,
                bitsOf(want));
  return ::testing::AssertionFailure() << text;
}

// Distance in units in the last place between two finite floats.
inline int64_t ulpDistance(float a, float b) {
  auto ordered = [](float f) {
    const int32_t i = std::bit_cast<int32_t>(f);
    return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

class RaySeed {
 public:
  explicit RaySeed(uint32_t seed) : gen_(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }
  // values over many scales, either sign
  float wide() {
    const float mag = std::pow(10.0f, uniform(-8.0f, 8.0f));
    return (gen_() & 1) ? mag : -mag;
  }
  void fill(FloatArray& a, float lo, float hi) {
    for (int32_t i = 0; i < a.size(); ++i) a[i] = uniform(lo, hi);
  }
  void fillWide(FloatArray& a) {
    for (int32_t i = 0; i < a.size(); ++i) a[i] = wide();
  }
  void fill(PlaneArray& p, float lo, float hi) {
    for (int c = 0; c < 3; ++c) fill(p[c], lo, hi);
  }
  // about a third of the rays inactive, with varied negative values, and
  // rays 4 to 7 all inactive so that an all-inactive block of four occurs
  void fillMask(MaskArray& m) {
    for (int32_t i = 0; i < m.size(); ++i) {
      const uint32_t r = gen_() % 6;
      m[i] = r < 2 ? -static_cast<int32_t>(1 + gen_() % 9) : static_cast<int32_t>(gen_() % 5);
      if (i >= 4 && i < 8) m[i] = (i == 5) ? INT32_MIN : -1;
    }
    if (m.size() > 0) m[0] = 0;  // the first ray active: a block is never wholly inactive there
  }
  uint32_t next() { return gen_(); }

 private:
  std::mt19937 gen_;
};

}  // namespace ozmr_test
