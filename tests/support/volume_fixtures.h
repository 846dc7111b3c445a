// Volume fixtures for the volume tests: float volumes with padded rows in
// both forms (one block with row and plane steps, or slice pointers into
// it), held in exact-size heap blocks so that a read past the volume is a
// sanitizer error, and destinations pre-filled with a sentinel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ozmr.h"

namespace ozmr_test {

// A bit pattern no kernel produces from the test data: a signalling-free NaN
// with a payload, compared by bits.
inline float sentinelFloat() {
  const uint32_t bits = 0x7FC0BEEFu;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

template <typename T>
class TestVolume {
 public:
  // rowPad extra samples per row, planePad extra rows per plane; the block
  // is exactly as large as the last sample needs
  TestVolume(VolumeSize size, int32_t rowPad = 3, int32_t planePad = 1)
      : size_(size), rowStep_(size.width + rowPad), planeStep_(rowStep_ * (size.height + planePad)) {
    const size_t count = static_cast<size_t>(planeStep_) * (size.depth - 1) +
                         static_cast<size_t>(rowStep_) * (size.height - 1) + size.width;
    count_ = count;
    data_.reset(new T[count]);
    slices_.reset(new T*[size.depth]);
    for (int32_t z = 0; z < size.depth; ++z) slices_[z] = data_.get() + int64_t{z} * planeStep_;
  }

  void fill(T v) {
    for (size_t i = 0; i < count_; ++i) data_[i] = v;
  }
  void fillRandom(uint32_t seed, double lo = 0.0, double hi = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    for (size_t i = 0; i < count_; ++i) data_[i] = static_cast<T>(u(rng));
  }

  size_t index(int32_t x, int32_t y, int32_t z) const {
    return static_cast<size_t>(int64_t{z} * planeStep_ + int64_t{y} * rowStep_ + x);
  }
  T& at(int32_t x, int32_t y, int32_t z) { return data_[index(x, y, z)]; }
  T at(int32_t x, int32_t y, int32_t z) const { return data_[index(x, y, z)]; }

  T* data() { return data_.get(); }
  T* const* slices() { return slices_.get(); }
  const T* const* constSlices() const { return const_cast<const T* const*>(slices_.get()); }
  VolumeSize size() const { return size_; }
  int32_t rowBytes() const { return rowStep_ * static_cast<int32_t>(sizeof(T)); }
  int32_t planeBytes() const { return planeStep_ * static_cast<int32_t>(sizeof(T)); }
  size_t count() const { return count_; }
  const T* raw() const { return data_.get(); }

 private:
  VolumeSize size_;
  int32_t rowStep_, planeStep_;
  size_t count_ = 0;
  std::unique_ptr<T[]> data_;
  std::unique_ptr<T*[]> slices_;
};

// ---- a plain double-precision reference of the resize ------------------------

struct ResizeRegion {
  int32_t x0, y0, z0, x1, y1, z1;
  bool empty;
};

struct ResizeParams {
  double factor[3];
  double shift[3];
};

// The destination region: the clipped volume of interest mapped and met with
// the destination cuboid; centres on either end (within 1e-10) count inside.
inline ResizeRegion referenceRegion(VolumeSize src, Cuboid voi, Cuboid dst, const ResizeParams& p) {
  const int32_t n[3] = {src.width, src.height, src.depth};
  const int32_t o[3] = {voi.x, voi.y, voi.z};
  const int32_t w[3] = {voi.width, voi.height, voi.depth};
  const int32_t c[3] = {dst.x, dst.y, dst.z};
  const int32_t cw[3] = {dst.width, dst.height, dst.depth};
  int32_t lo[3], hi[3];
  bool empty = false;
  for (int a = 0; a < 3; ++a) {
    const int32_t clipped = std::min(w[a], n[a] - o[a]);
    const double start = o[a] * p.factor[a] + p.shift[a];
    const double end = (o[a] + clipped) * p.factor[a] + p.shift[a];
    // first index whose centre is not below start, last whose centre is not above end
    lo[a] = std::max(c[a], static_cast<int32_t>(std::ceil(start - 0.5 - 1e-10)));
    hi[a] = std::min(c[a] + cw[a], static_cast<int32_t>(std::floor(end - 0.5 + 1e-10)) + 1);
    if (lo[a] >= hi[a]) empty = true;
  }
  return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], empty};
}

inline double cubicKernel(int32_t code, double d) {
  d = std::fabs(d);
  if (d >= 2) return 0;
  const double d2 = d * d, d3 = d2 * d;
  switch (code) {
    case InterpCubicLagrange:
      return d < 1 ? 0.5 * d3 - d2 - 0.5 * d + 1 : -d3 / 6 + d2 - 11.0 * d / 6 + 1;
    case InterpCubicBSpline:
      return d < 1 ? 0.5 * d3 - d2 + 2.0 / 3 : (2 - d) * (2 - d) * (2 - d) / 6;
    case InterpCubicCatmullRom:
      return d < 1 ? 1.5 * d3 - 2.5 * d2 + 1 : -0.5 * d3 + 2.5 * d2 - 4 * d + 2;
    default: {  // B = 1/2, C = 3/10
      const double B = 0.5, C = 0.3;
      if (d < 1)
        return ((12 - 9 * B - 6 * C) * d3 + (-18 + 12 * B + 6 * C) * d2 + (6 - 2 * B)) / 6;
      return ((-B - 6 * C) * d3 + (6 * B + 30 * C) * d2 + (-12 * B - 48 * C) * d +
              (8 * B + 24 * C)) / 6;
    }
  }
}

// Taps and weights of one axis at destination coordinate d.
struct AxisTaps {
  int32_t idx[4];
  double w[4];
  int count;
};

inline AxisTaps referenceTaps(int32_t code, int32_t d, double factor, double shift, int32_t n) {
  AxisTaps t{};
  const double inv = 1.0 / factor;
  const double off = (0.0 - shift) / factor;
  auto clampIdx = [n](int64_t k) { return static_cast<int32_t>(std::clamp<int64_t>(k, 0, n - 1)); };
  if (code == InterpNearest) {
    t.count = 1;
    t.idx[0] = clampIdx(static_cast<int64_t>(std::trunc((d + 0.5) * inv + off - 1e-10)));
    t.w[0] = 1;
    return t;
  }
  const double s = (d + 0.5) * inv + (off - 0.5);
  const double k = std::floor(s);
  const double f = s - k;
  if (code == InterpLinear) {
    t.count = 2;
    t.idx[0] = clampIdx(static_cast<int64_t>(k));
    t.idx[1] = clampIdx(static_cast<int64_t>(k) + 1);
    t.w[0] = 1 - f;
    t.w[1] = f;
    return t;
  }
  t.count = 4;
  for (int m = 0; m < 4; ++m) {
    t.idx[m] = clampIdx(static_cast<int64_t>(k) - 1 + m);
    t.w[m] = cubicKernel(code, f - (m - 1));
  }
  return t;
}

// The reference value of destination sample (x, y, z): separable taps, each
// clamped to the source volume on its own.
template <typename Vol>
double referenceSample(const Vol& src, int32_t code, const ResizeParams& p, int32_t x, int32_t y,
                       int32_t z) {
  const VolumeSize n = src.size();
  const AxisTaps tx = referenceTaps(code, x, p.factor[0], p.shift[0], n.width);
  const AxisTaps ty = referenceTaps(code, y, p.factor[1], p.shift[1], n.height);
  const AxisTaps tz = referenceTaps(code, z, p.factor[2], p.shift[2], n.depth);
  double sum = 0;
  for (int c = 0; c < tz.count; ++c)
    for (int b = 0; b < ty.count; ++b)
      for (int a = 0; a < tx.count; ++a)
        sum += tz.w[c] * ty.w[b] * tx.w[a] * static_cast<double>(src.at(tx.idx[a], ty.idx[b], tz.idx[c]));
  return sum;
}

// ---- sweep cases shared by the resize tests of every sample type -----------

struct ResizeSweepCase {
  const char* what;
  VolumeSize src;
  Cuboid voi;
  VolumeSize dst;
  Cuboid dstC;
  ResizeParams p;
};

inline const ResizeSweepCase kResizeSweep[] = {
    {"mixed factors", {9, 7, 6}, {0, 0, 0, 9, 7, 6}, {20, 8, 15}, {0, 0, 0, 20, 8, 15},
     {{1.7, 0.5, 2.0}, {0.37, 0.0, -0.37}}},
    {"part of the volume, offset cuboid", {11, 6, 5}, {2, 1, 1, 5, 4, 3}, {12, 30, 9}, {1, 2, 0, 11, 28, 9},
     {{0.3, 3.9, 1.0}, {0.0, 0.37, 0.0}}},
    {"identity", {7, 6, 5}, {0, 0, 0, 7, 6, 5}, {7, 6, 5}, {0, 0, 0, 7, 6, 5},
     {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}}},
    {"cuboid cuts the region", {7, 9, 8}, {0, 0, 0, 7, 9, 8}, {16, 17, 5}, {3, 2, 1, 6, 7, 3},
     {{2.0, 1.7, 0.3}, {-0.37, 0.2, 0.5}}},
    {"strong shrink jumps rows and planes", {23, 21, 22}, {0, 0, 0, 23, 21, 22}, {8, 7, 7}, {0, 0, 0, 8, 7, 7},
     {{0.3, 0.25, 0.3}, {0.1, 0.0, 0.0}}},
    {"z enlargement reuses planes", {6, 6, 5}, {0, 0, 0, 6, 6, 5}, {6, 6, 16}, {0, 0, 0, 6, 6, 16},
     {{1.0, 1.0, 3.0}, {0.0, 0.0, 0.0}}},
    {"row caches that jump and reuse rows", {12, 25, 9}, {0, 0, 0, 12, 25, 9}, {30, 12, 6}, {0, 0, 0, 30, 12, 6},
     {{2.5, 0.45, 0.6}, {0.0, 0.1, 0.0}}},
    {"wide rows through every vector step", {29, 5, 4}, {0, 0, 0, 29, 5, 4}, {53, 9, 6}, {0, 0, 0, 53, 9, 6},
     {{1.83, 1.7, 1.4}, {0.1, 0.0, 0.0}}},
    {"volume of interest past the volume", {10, 5, 4}, {8, 3, 2, 5, 5, 5}, {10, 10, 10}, {0, 0, 0, 10, 10, 10},
     {{2.0, 2.0, 2.0}, {-14.0, -4.0, -2.0}}},
};

// Enlargements past the frame buffers' room, and sources of 1 to 3 samples
// on an axis, whose border covers the whole plane.
inline const ResizeSweepCase kResizeLargeFrames[] = {
    {"linear x8 enlargement", {5, 4, 3}, {0, 0, 0, 5, 4, 3}, {40, 32, 6}, {0, 0, 0, 40, 32, 6},
     {{8.0, 8.0, 2.0}, {0.0, 0.0, 0.0}}},
    {"cubic x16 enlargement", {6, 5, 5}, {0, 0, 0, 6, 5, 5}, {96, 80, 5}, {0, 0, 0, 96, 80, 5},
     {{16.0, 16.0, 1.0}, {0.0, 0.0, 0.0}}},
    {"one sample on every axis", {1, 1, 1}, {0, 0, 0, 1, 1, 1}, {3, 3, 3}, {0, 0, 0, 3, 3, 3},
     {{3.0, 2.5, 3.0}, {0.0, 0.1, 0.0}}},
    {"one by two by three", {1, 2, 3}, {0, 0, 0, 1, 2, 3}, {3, 5, 5}, {0, 0, 0, 3, 5, 5},
     {{3.0, 2.5, 1.5}, {0.0, 0.0, 0.0}}},
    {"two by one by two", {2, 1, 2}, {0, 0, 0, 2, 1, 2}, {7, 3, 7}, {0, 0, 0, 7, 3, 7},
     {{3.3, 2.0, 3.3}, {0.2, 0.0, -0.2}}},
    {"three samples across", {3, 3, 3}, {0, 0, 0, 3, 3, 3}, {40, 40, 7}, {0, 0, 0, 40, 40, 7},
     {{13.0, 13.0, 2.0}, {0.0, 0.0, 0.0}}},
    {"two samples deep under a wide plane", {30, 20, 2}, {0, 0, 0, 30, 20, 2}, {30, 20, 5}, {0, 0, 0, 30, 20, 5},
     {{1.0, 1.0, 2.5}, {0.0, 0.0, 0.0}}},
};

}  // namespace ozmr_test
