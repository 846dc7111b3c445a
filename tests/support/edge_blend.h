// Fixtures for the edge-blend plane-remap slots: source and destination
// planes of any layout in guarded buffers, coordinate maps, one way to call a
// slot, and plain double-precision references of the band blend and of every
// interior rule.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "support/guarded_buffer.h"

namespace ozmr_test {

using EdgeSlotFn = void (*)(const void*, int32_t, void*, int32_t, const void*, int32_t,
                            const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t);

enum class EdgeMethod { kNearest, kLinear, kLagrange, kCatmullRom, kLanczos };

// A plane (or planes) of w x h pixels with `samples` samples per pixel, each
// plane in its own guarded buffer with rows one pixel longer than needed.
template <typename T>
struct EdgePlanes {
  int w, h, samples, planes;
  int32_t step;
  std::vector<std::unique_ptr<GuardedBuffer>> bufs;
  // Points into the buffers owned by bufs, in the same plane order.
  std::vector<T*> ptrs;

  EdgePlanes(int w_, int h_, int samples_, int planes_, size_t offset, uint8_t fill)
      : w(w_), h(h_), samples(samples_), planes(planes_) {
    // The step counts bytes, not samples: 4 pixels of 3 uint16_t samples give (4 + 1) * 3 * 2 =
    // 30.
    step = static_cast<int32_t>((w + 1) * samples * sizeof(T));
    for (int p = 0; p < planes; ++p) {
      bufs.emplace_back(new GuardedBuffer(static_cast<size_t>(step) * h, offset, fill));
      ptrs.push_back(bufs.back()->template as<T>());
    }
  }
  // Rows are found by byte step, hence the detour through uint8_t. Indices are not checked; u == w
  // lands in the spare pixel of the row.
  T& at(int p, int u, int v, int ch) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(ptrs[p]) +
                                static_cast<size_t>(v) * step)[u * samples + ch];
  }
  bool guardsIntact() const {
    for (auto& b : bufs)
      if (!b->guardsIntact()) return false;
    return true;
  }
};

template <typename T>
constexpr bool kEdgeInteger = std::is_integral_v<T>;

// These bounds fit uint8_t, uint16_t and int16_t.
template <typename T>
double edgeLow() {
  return std::is_signed_v<T> ? -32768.0 : 0.0;
}
template <typename T>
double edgeHigh() {
  return sizeof(T) == 1 ? 255.0 : (std::is_signed_v<T> ? 32767.0 : 65535.0);
}
// Clamps without rounding, so for uint8_t 255.4 becomes 255 but 254.6 stays as it is.
// Floating-point samples pass through unchanged.
template <typename T>
double edgeSaturate(double r) {
  if constexpr (kEdgeInteger<T>) {
    if (r < edgeLow<T>()) return edgeLow<T>();
    if (r > edgeHigh<T>()) return edgeHigh<T>();
  }
  return r;
}

// Band reference: edge sample position and the old value's weight.
struct EdgeBandRef {
  int ex, ey;
  double w;
};
// The weight is the distance outside the rectangle, unclamped, so it stays within 0 to 1 only up
// to one pixel out. A point inside on both axes gets weight 1.
inline EdgeBandRef edgeBandRef(double x, double y, int x0, int y0, int x1, int y1) {
  EdgeBandRef b{};
  double wx = 1.0;
  bool xOut = true;
  if (x < x0) {
    b.ex = x0;
    wx = x0 - x;
  } else if (x > x1) {
    b.ex = x1;
    wx = x - x1;
  } else {
    b.ex = static_cast<int>(std::floor(x));
    xOut = false;
  }
  if (y < y0 || y > y1) {
    b.ey = y < y0 ? y0 : y1;
    const double wy = y < y0 ? y0 - y : y - y1;
    // In a corner the new value's shares multiply: 0.25 out in x and 0.5 out in y gives 1 - 0.75 *
    // 0.5 = 0.625.
    b.w = xOut ? 1.0 - (1.0 - wx) * (1.0 - wy) : wy;
  } else {
    b.ey = static_cast<int>(std::floor(y));
    b.w = wx;
  }
  return b;
}

// The limit at zero is returned directly, since 0 / 0 would give NaN.
inline double edgeSinc(double z) { return z == 0.0 ? 1.0 : std::sin(z) / z; }
inline double edgeLanczos(double d) {
  if (d <= -3.0 || d >= 3.0) return 0.0;
  const double pi = 3.141592653589793;
  return edgeSinc(pi * d) * edgeSinc(pi * d / 3.0);
}
inline double edgeKeys(double d) {
  d = std::fabs(d);
  if (d <= 1.0) return 1.5 * d * d * d - 2.5 * d * d + 1.0;
  if (d < 2.0) return -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
  return 0.0;
}
// Here n is a count, so callers holding a last index pass it plus one.
inline int edgeClamp(int v, int n) { return v < 0 ? 0 : (v > n - 1 ? n - 1 : v); }

// Interior reference of one channel, unrounded; `get(u, v)` reads a sample.
template <typename Get>
double edgeInteriorRef(EdgeMethod m, double x, double y, int lastX, int lastY, Get get) {
  switch (m) {
    case EdgeMethod::kNearest:
      // Halves go up, so 2.5 picks sample 3. Nothing is clamped here.
      return get(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)));
    case EdgeMethod::kLinear: {
      int ix = static_cast<int>(std::floor(x));
      int iy = static_cast<int>(std::floor(y));
      // On the last sample the cell moves back one so that ix + 1 stays in the plane: with lastX =
      // 9, x = 9 uses samples 8 and 9 with fx = 1.
      if (ix == lastX) ix = lastX - 1;
      if (iy == lastY) iy = lastY - 1;
      const double fx = x - ix;
      const double fy = y - iy;
      return (1 - fy) * ((1 - fx) * get(ix, iy) + fx * get(ix + 1, iy)) +
             fy * ((1 - fx) * get(ix, iy + 1) + fx * get(ix + 1, iy + 1));
    }
    case EdgeMethod::kLagrange: {
      // the cubic through four consecutive samples of the plane
      auto origin = [](int i, int last) {
        // Keeps the four samples inside 0..last, which needs last >= 3. With last = 9, i = 5
        // starts at 4, i = 8 starts at 6 and i = 0 starts at 0.
        const int s = i < last - 2 ? i : last - 2;
        return s > 0 ? s - 1 : s;
      };
      const int x0 = origin(static_cast<int>(std::floor(x)), lastX);
      const int y0 = origin(static_cast<int>(std::floor(y)), lastY);
      // Weight of node j at t, measured from the window's first sample: 1 at j and 0 at the other
      // three nodes.
      auto basis = [](double t, int j) {
        double r = 1.0;
        for (int m = 0; m < 4; ++m)
          if (m != j) r *= (t - m) / (j - m);
        return r;
      };
      double v = 0.0;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          v += basis(y - y0, r) * basis(x - x0, c) * get(x0 + c, y0 + r);
      return v;
    }
    case EdgeMethod::kCatmullRom: {
      // The nudge makes a coordinate a hair below an integer count as that integer. It only
      // selects the window; the weights still use x itself.
      const int ix = static_cast<int>(std::floor(x + 1e-7));
      const int iy = static_cast<int>(std::floor(y + 1e-7));
      double v = 0.0;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          v += edgeKeys(y - (iy - 1 + r)) * edgeKeys(x - (ix - 1 + c)) *
               get(edgeClamp(ix - 1 + c, lastX + 1), edgeClamp(iy - 1 + r, lastY + 1));
      return v;
    }
    case EdgeMethod::kLanczos: {
      const int ix = static_cast<int>(std::floor(x + 1e-7));
      const int iy = static_cast<int>(std::floor(y + 1e-7));
      // The six weights of an axis do not generally add up to 1, so their sums are kept to
      // normalise by.
      double wx[6], wy[6], sx = 0, sy = 0;
      for (int k = 0; k < 6; ++k) {
        wx[k] = edgeLanczos(x - (ix - 2 + k));
        wy[k] = edgeLanczos(y - (iy - 2 + k));
        sx += wx[k];
        sy += wy[k];
      }
      // Dividing each axis by its own sum keeps a constant plane constant. Taps beyond the plane
      // repeat its edge sample.
      double v = 0.0;
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
          v += (wy[r] / sy) * (wx[c] / sx) *
               get(edgeClamp(ix - 2 + c, lastX + 1), edgeClamp(iy - 2 + r, lastY + 1));
      return v;
    }
  }
  return 0.0;
}

}  // namespace ozmr_test
