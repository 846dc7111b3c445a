// Plain references of the integer resize rules: which destination samples
// lie in the border frame, the two stores of a real value, and the 8-bit
// linear fixed-point chain written out in 64-bit integers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ozmr.h"
#include "support/volume_fixtures.h"

namespace ozmr_test {

// Source position of destination coordinate d for the linear and cubic codes.
inline double referencePosition(int32_t d, double factor, double shift) {
  const double inv = 1.0 / factor;
  const double off = (0.0 - shift) / factor;
  return (d + 0.5) * inv + (off - 0.5);
}

// True when the taps of coordinate d reach past an edge of an axis of n
// samples: linear below 0 or from n - 1 on, cubic below 1 or from n - 2 on
// (every position of an axis under 3 samples).
inline bool referenceBorder(int32_t code, int32_t d, double factor, double shift, int32_t n) {
  const double s = referencePosition(d, factor, shift);
  if (code == InterpLinear) return s < 0 || s >= n - 1;
  return n < 3 || s < 1 || s >= n - 2;
}

// A frame sample is a border position in x or in y.
inline bool referenceFrame(int32_t code, const ResizeParams& p, VolumeSize n, int32_t x,
                           int32_t y) {
  return referenceBorder(code, x, p.factor[0], p.shift[0], n.width) ||
         referenceBorder(code, y, p.factor[1], p.shift[1], n.height);
}

// Interior store: truncate toward zero and saturate; frame store: add
// 0.5000001, truncate and clamp.
inline int64_t referenceStore(double v, bool frame, int64_t max) {
  if (frame) v += 0.5000001;
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(max)) return max;
  return static_cast<int64_t>(v);
}

// ---- the 8-bit linear chain -------------------------------------------------

struct Q14Axis {
  int64_t k;   // base tap
  int64_t w1;  // upper weight out of 16384
  bool low, high;
};

inline Q14Axis referenceQ14Axis(int32_t d, double factor, double shift, int32_t n) {
  const double s = referencePosition(d, factor, shift);
  const double k = std::floor(s);
  const double t = s - k;
  return {static_cast<int64_t>(k), static_cast<int64_t>(t * 16384 + 1e-7), s < 0, s >= n - 1};
}

inline int64_t q14Blend(int64_t a, int64_t b, int64_t w1, int shift) {
  return ((16384 - w1) * a + w1 * b + (int64_t{1} << (shift - 1))) >> shift;
}

// The value of destination sample (x, y, z) of an 8-bit linear resize.
template <typename Vol>
int64_t referenceLinear8u(const Vol& src, const ResizeParams& p, int32_t x, int32_t y, int32_t z) {
  const VolumeSize n = src.size();
  const Q14Axis ax = referenceQ14Axis(x, p.factor[0], p.shift[0], n.width);
  const Q14Axis ay = referenceQ14Axis(y, p.factor[1], p.shift[1], n.height);
  const Q14Axis az = referenceQ14Axis(z, p.factor[2], p.shift[2], n.depth);
  const bool frame = ax.low || ax.high || ay.low || ay.high;
  auto sample = [&](int64_t cx, int64_t cy, int64_t cz) -> int64_t {
    return src.at(static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(cz));
  };
  // a plain frame value of plane pz
  auto frameCell = [&](int64_t pz) -> int64_t {
    if (ay.low || ay.high) {
      const int64_t row = ay.low ? 0 : n.height - 1;
      int64_t c0 = ax.k, c1 = ax.k + 1;
      if (ax.k < 0) c0 = c1 = 0;
      if (ax.k > n.width - 2) c0 = c1 = n.width - 1;
      return q14Blend(sample(c0, row, pz), sample(c1, row, pz), ax.w1, 14);
    }
    const int64_t col = ax.low ? 0 : n.width - 1;
    return q14Blend(sample(col, ay.k, pz), sample(col, ay.k + 1, pz), ay.w1, 14);
  };
  // an x pass: the source row scaled by 64
  auto xPass = [&](int64_t row, int64_t pz) {
    return (((16384 - ax.w1) * sample(ax.k, row, pz) + ax.w1 * sample(ax.k + 1, row, pz)) + 128) >>
           8;
  };
  if (az.low || az.high) {
    const int64_t pz = az.low ? 0 : n.depth - 1;
    if (frame) return frameCell(pz);
    return q14Blend(xPass(ay.k, pz), xPass(ay.k + 1, pz), ay.w1, 20);
  }
  if (frame) return q14Blend(frameCell(az.k), frameCell(az.k + 1), az.w1, 14);
  const int64_t y0 = q14Blend(xPass(ay.k, az.k), xPass(ay.k + 1, az.k), ay.w1, 14);
  const int64_t y1 = q14Blend(xPass(ay.k, az.k + 1), xPass(ay.k + 1, az.k + 1), ay.w1, 14);
  return q14Blend(y0, y1, az.w1, 20);
}

}  // namespace ozmr_test
