// Test fixtures of the 3D filter: a source volume that holds exactly the
// kernel's footprint (each slice its own exact-size block, so a read past
// the footprint's last sample is caught by the sanitizer), a guarded
// destination, and a plain reference of what each path computes.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ozmr.h"
#include "support/guarded_buffer.h"

namespace ozmr_test {

// The source of a W x H x D destination filtered with a kernel of the given
// size and anchor: columns ax - kw + 1 ... W - 1 + ax, and likewise on the
// other axes, with a row step of at least the footprint's width.
class FilterSource {
 public:
  FilterSource(VolumeSize dst, VolumeSize k, VolumePoint anchor, int32_t extraStep = 3)
      : x0_(anchor.x - k.width + 1),
        y0_(anchor.y - k.height + 1),
        z0_(anchor.z - k.depth + 1),
        cols_(dst.width + k.width - 1),
        rows_(dst.height + k.height - 1),
        slices_(dst.depth + k.depth - 1),
        step_(cols_ + extraStep) {
    const size_t sliceSamples = static_cast<size_t>(rows_ - 1) * step_ + cols_;
    for (int32_t s = 0; s < slices_; ++s) {
      data_.emplace_back(new int16_t[sliceSamples]);
      for (size_t i = 0; i < sliceSamples; ++i) data_.back()[i] = 0;
      // slice entry z points at destination column 0, row 0 of that slice
      pointers_.push_back(data_.back().get() - static_cast<ptrdiff_t>(y0_) * step_ - x0_);
    }
  }

  // the array to pass: entry z is the slice at destination depth z
  const int16_t* const* slices() const { return pointers_.data() - z0_; }
  int32_t stepBytes() const { return 2 * step_; }

  int16_t& at(int32_t x, int32_t y, int32_t z) {
    return data_[z - z0_][static_cast<size_t>(y - y0_) * step_ + (x - x0_)];
  }
  int16_t at(int32_t x, int32_t y, int32_t z) const {
    return data_[z - z0_][static_cast<size_t>(y - y0_) * step_ + (x - x0_)];
  }

  template <typename Fn>
  void fill(Fn&& value) {
    for (int32_t z = z0_; z < z0_ + slices_; ++z)
      for (int32_t y = y0_; y < y0_ + rows_; ++y)
        for (int32_t x = x0_; x < x0_ + cols_; ++x) at(x, y, z) = value(x, y, z);
  }
  void fillRandom(uint32_t seed, int32_t lo, int32_t hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(lo, hi);
    fill([&](int32_t, int32_t, int32_t) { return static_cast<int16_t>(dist(rng)); });
  }

 private:
  int32_t x0_, y0_, z0_, cols_, rows_, slices_, step_;
  std::vector<std::unique_ptr<int16_t[]>> data_;
  std::vector<const int16_t*> pointers_;
};

// D guarded slices of H rows with a step of W + extra samples, starting
// `offset` bytes past a 64-byte boundary, every sample set to kSentinel.
class FilterDestination {
 public:
  static constexpr int16_t kSentinel = static_cast<int16_t>(0xCDCD);

  FilterDestination(VolumeSize size, int32_t extra = 5, size_t offset = 2)
      : size_(size), step_(size.width + extra) {
    for (int32_t z = 0; z < size.depth; ++z) {
      slices_.emplace_back(new GuardedBuffer(static_cast<size_t>(size.height) * step_ * 2, offset,
                                             0xCD));
      pointers_.push_back(slices_.back()->as<int16_t>());
    }
  }

  int16_t* const* slices() const { return pointers_.data(); }
  int32_t stepBytes() const { return 2 * step_; }
  int16_t at(int32_t x, int32_t y, int32_t z) const {
    return pointers_[z][static_cast<size_t>(y) * step_ + x];
  }
  // the padding of every row still holds the sentinel and no guard changed
  bool onlyRegionWritten() const {
    for (int32_t z = 0; z < size_.depth; ++z) {
      if (!slices_[z]->guardsIntact()) return false;
      for (int32_t y = 0; y < size_.height; ++y)
        for (int32_t x = size_.width; x < step_; ++x)
          if (at(x, y, z) != kSentinel) return false;
    }
    return true;
  }
  bool untouched() const {
    for (int32_t z = 0; z < size_.depth; ++z)
      for (int32_t y = 0; y < size_.height; ++y)
        for (int32_t x = 0; x < step_; ++x)
          if (at(x, y, z) != kSentinel) return false;
    return onlyRegionWritten();
  }
  std::vector<int16_t> region() const {
    std::vector<int16_t> out;
    for (int32_t z = 0; z < size_.depth; ++z)
      for (int32_t y = 0; y < size_.height; ++y)
        for (int32_t x = 0; x < size_.width; ++x) out.push_back(at(x, y, z));
    return out;
  }

 private:
  VolumeSize size_;
  int32_t step_;
  std::vector<std::unique_ptr<GuardedBuffer>> slices_;
  std::vector<int16_t*> pointers_;
};

// Switches the rounding mode for one scope.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~ScopedRounding() { std::fesetround(saved_); }
  ScopedRounding(const ScopedRounding&) = delete;
  ScopedRounding& operator=(const ScopedRounding&) = delete;

 private:
  int saved_;
};

// ---- reference -----------------------------------------------------------------

enum class FilterPath { FastCube, SlowCube, FastOther, SlowOther };

inline const char* filterPathName(FilterPath p) {
  switch (p) {
    case FilterPath::FastCube: return "fast cube";
    case FilterPath::SlowCube: return "slow cube";
    case FilterPath::FastOther: return "fast other";
    default: return "slow other";
  }
}

// Which path the filter takes for this kernel and width.
inline FilterPath filterPathFor(const std::vector<int32_t>& kernel, VolumeSize k, int32_t width) {
  const bool cube = (k.width == 3 && k.height == 3 && k.depth == 3) ||
                    (k.width == 5 && k.height == 5 && k.depth == 5);
  int64_t tapSum = 0;
  bool inRange = true;
  for (int32_t t : kernel) {
    tapSum += t;
    if (t < -32767 || t > 32766) inRange = false;
  }
  bool fast = tapSum <= 3 * 32767 && inRange && width >= 16;
  if (!cube) fast = fast && k.width >= 3 && k.height >= 3 && k.depth >= 3;
  if (cube) return fast ? FilterPath::FastCube : FilterPath::SlowCube;
  return fast ? FilterPath::FastOther : FilterPath::SlowOther;
}

inline int64_t saturate16(int64_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

// n / d rounded to nearest, ties to the even neighbour, in exact integers.
inline int64_t divideHalfEven(int64_t n, int64_t d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  int64_t q = n / d;
  int64_t r = n % d;
  if (r < 0) {
    q -= 1;
    r += d;
  }
  if (2 * r > d || (2 * r == d && (q & 1))) q += 1;
  return q;
}

// A double rounded to nearest with ties to even, whatever the rounding mode.
inline int64_t roundHalfEven(double v) {
  const double f = std::floor(v);
  const double rest = v - f;
  int64_t r = static_cast<int64_t>(f);
  if (rest > 0.5 || (rest == 0.5 && (r & 1))) r += 1;
  return r;
}

// The sums of one destination sample, from the definition: tap (i, j, k)
// weighs src(x + ax - i, y + ay - j, z + az - k), each product a wrapping
// 32-bit product.
struct FilterSums {
  int64_t wide = 0;    // the products added in 64 bits
  float rowwise = 0;   // each kernel row's 32-bit sum added in single precision, last row first
};

inline FilterSums filterSums(const FilterSource& src, const std::vector<int32_t>& kernel,
                             VolumeSize k, VolumePoint a, int32_t x, int32_t y, int32_t z) {
  FilterSums s;
  for (int32_t kz = k.depth - 1; kz >= 0; --kz)
    for (int32_t ky = k.height - 1; ky >= 0; --ky) {
      uint32_t row = 0;
      for (int32_t kx = k.width - 1; kx >= 0; --kx) {
        const int32_t tap = kernel[(static_cast<size_t>(kz) * k.height + ky) * k.width + kx];
        const int32_t sample = src.at(x + a.x - kx, y + a.y - ky, z + a.z - kz);
        const uint32_t product = static_cast<uint32_t>(tap) * static_cast<uint32_t>(sample);
        row += product;
        s.wide += static_cast<int32_t>(product);
      }
      s.rowwise += static_cast<float>(static_cast<int32_t>(row));
    }
  return s;
}

inline bool isPowerOfTwo(int32_t d) { return d > 0 && (d & (d - 1)) == 0; }

// What the path makes of the sums (divisors exact in single precision).
inline int16_t filterExpected(FilterPath path, const FilterSums& s, int32_t d) {
  const float reciprocal = 1.0f / static_cast<float>(d);
  switch (path) {
    case FilterPath::FastCube:
    case FilterPath::FastOther: {
      const int32_t e = static_cast<int32_t>(static_cast<uint32_t>(s.wide));
      if (d == 1) return static_cast<int16_t>(saturate16(e));
      if (isPowerOfTwo(d)) return static_cast<int16_t>(saturate16(divideHalfEven(e, d)));
      const float p = static_cast<float>(e) * reciprocal;
      return static_cast<int16_t>(saturate16(static_cast<int64_t>(std::nearbyint(double(p)))));
    }
    case FilterPath::SlowCube: {
      double v = static_cast<double>(s.rowwise * reciprocal);
      v = std::fmin(std::fmax(v, -32768.0), 32767.0);
      return static_cast<int16_t>(roundHalfEven(v));
    }
    default:
      return static_cast<int16_t>(saturate16(divideHalfEven(s.wide, d)));
  }
}

}  // namespace ozmr_test
