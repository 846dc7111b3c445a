// Machinery shared by every edge-blend kernel: per-type working precision
// and stores, how a layout reaches a source tap and a destination sample,
// the three-way classification of a source position and the band blend.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plane/remap/remap_layout.h"
#include "plane/remap_edge/remap_edge_simd.h"

namespace ozmr {
namespace remap_edge {

// Working precision and stores per sample type.  Integer samples are
// converted exactly to single precision; doubles work in double.
template <typename T>
struct EdgeSample {
  using Work = float;
  static constexpr bool kInteger = true;
  static constexpr float kLow = static_cast<float>(std::is_signed_v<T> ? -32768 : 0);
  static constexpr float kHigh = static_cast<float>(sizeof(T) == 1 ? 255 : (std::is_signed_v<T> ? 32767 : 65535));

  static T clamp(float r) {
    if (r < kLow) return static_cast<T>(kLow);
    if (r > kHigh) return static_cast<T>(kHigh);
    return static_cast<T>(static_cast<int32_t>(r));
  }
  // nearest integer in the current rounding mode, then held to the range
  static T nearest(float v) { return clamp(std::nearbyint(v)); }
  // truncated toward zero (the band store of the planar layouts)
  static T truncated(float v) { return clamp(std::trunc(v)); }
};
template <>
struct EdgeSample<float> {
  using Work = float;
  static constexpr bool kInteger = false;
  static float nearest(float v) { return v; }
  static float truncated(float v) { return v; }
};
template <>
struct EdgeSample<double> {
  using Work = double;
  static constexpr bool kInteger = false;
  static double nearest(double v) { return v; }
  static double truncated(double v) { return v; }
};

// One pixel layout over sample type T: interleaved (stride samples per
// pixel, the first `kCount` computed) or planar (kCount planes).
template <typename T, typename L>
struct Access {
  static constexpr bool kPlanar = L::kPlanar;
  static constexpr int kStride = L::kStride;
  static constexpr int kCount = L::kPlanar ? L::kPlanes : L::kChannels;
  using Src = std::conditional_t<kPlanar, const T* const*, const T*>;
  using Dst = std::conditional_t<kPlanar, T* const*, T*>;

  Src src;
  int32_t step;
  Dst dst;

  // first sample of channel (plane) k in source row r
  const T* row(int k, int32_t r) const {
    if constexpr (kPlanar) {
      return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src[k]) +
                                        static_cast<ptrdiff_t>(r) * step);
    } else {
      return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) +
                                        static_cast<ptrdiff_t>(r) * step) +
             k;
    }
  }
  T tap(int k, int32_t c, int32_t r) const {
    return row(k, r)[static_cast<ptrdiff_t>(c) * kStride];
  }
  T* out(int k, int32_t i) const {
    if constexpr (kPlanar) {
      return dst[k] + i;
    } else {
      return dst + static_cast<ptrdiff_t>(i) * kStride + k;
    }
  }
};

enum class Where { kSkip, kInside, kBand };

// The region and the outer box (the region grown by one pixel on every side).
// The bounds are compared in double: there every integer bound and the box
// around it are exact, so a bound above 2^24 cannot round outward and admit
// a position past the region (whose taps could then leave the plane).  For
// every plane narrower than 2^24 this is the same test as in the map's own
// precision, which the lane forms below use: (x, y, -x, -y) against
// (low x, low y, -high x, -high y) in one comparison per box.
struct EdgeBox {
  double x0, y0, x1, y1;      // region, inclusive
  double ox0, oy0, ox1, oy1;  // outer box, inclusive
  int32_t firstX, firstY, lastX, lastY;
  __m128 outerF, regionF;
  __m128d outerLo, outerHi, regionLo, regionHi;
  bool singleExact;  // every bound is exact in single precision

  EdgeBox(int32_t fx, int32_t fy, int32_t lx, int32_t ly)
      : x0(fx), y0(fy), x1(lx), y1(ly), ox0(x0 - 1.0), oy0(y0 - 1.0), ox1(x1 + 1.0),
        oy1(y1 + 1.0), firstX(fx), firstY(fy), lastX(lx), lastY(ly) {
    const double b[8] = {ox0, oy0, -ox1, -oy1, x0, y0, -x1, -y1};
    singleExact = true;
    for (double v : b) singleExact = singleExact && static_cast<double>(static_cast<float>(v)) == v;
    outerF = _mm_setr_ps(static_cast<float>(b[0]), static_cast<float>(b[1]),
                         static_cast<float>(b[2]), static_cast<float>(b[3]));
    regionF = _mm_setr_ps(static_cast<float>(b[4]), static_cast<float>(b[5]),
                          static_cast<float>(b[6]), static_cast<float>(b[7]));
    outerLo = _mm_setr_pd(ox0, oy0);
    outerHi = _mm_setr_pd(ox1, oy1);
    regionLo = _mm_setr_pd(x0, y0);
    regionHi = _mm_setr_pd(x1, y1);
  }

  template <typename C>
  Where classify(C x, C y) const {
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    // a NaN fails every comparison below and is skipped
    if (!(dx >= ox0 && dx <= ox1 && dy >= oy0 && dy <= oy1)) return Where::kSkip;
    if (dx >= x0 && dx <= x1 && dy >= y0 && dy <= y1) return Where::kInside;
    return Where::kBand;
  }

  // the same three ways, each box in one vector comparison (single
  // precision: only when singleExact holds)
  Where classifyLanes(float x, float y) const {
    const __m128 xy = _mm_unpacklo_ps(_mm_set_ss(x), _mm_set_ss(y));
    const __m128 v = _mm_movelh_ps(xy, _mm_xor_ps(xy, _mm_set1_ps(-0.0f)));
    if (_mm_movemask_ps(_mm_cmpge_ps(v, outerF)) != 15) return Where::kSkip;
    if (_mm_movemask_ps(_mm_cmpge_ps(v, regionF)) == 15) return Where::kInside;
    return Where::kBand;
  }
  Where classifyLanes(double x, double y) const {
    const __m128d xy = _mm_setr_pd(x, y);
    const __m128d outer = _mm_and_pd(_mm_cmpge_pd(xy, outerLo), _mm_cmple_pd(xy, outerHi));
    if (_mm_movemask_pd(outer) != 3) return Where::kSkip;
    const __m128d region = _mm_and_pd(_mm_cmpge_pd(xy, regionLo), _mm_cmple_pd(xy, regionHi));
    if (_mm_movemask_pd(region) == 3) return Where::kInside;
    return Where::kBand;
  }
  template <typename C>
  bool lanesExact() const {
    return std::is_same_v<C, double> || singleExact;
  }
};

// Edge sample position and weights of a band position, in the map's
// precision C.  w is the old destination value's share.
template <typename C>
struct BandWeight {
  int32_t ex, ey;
  C wx, wy, w;
  bool xOut, yOut;
};

template <typename C>
inline BandWeight<C> ownEdgeBandWeight(const EdgeBox& box, C x, C y) {
  BandWeight<C> b{};
  const C one = static_cast<C>(1);
  if (x < static_cast<C>(box.firstX)) {
    b.ex = box.firstX;
    b.wx = static_cast<C>(box.firstX) - x;
    b.xOut = true;
  } else if (x > static_cast<C>(box.lastX)) {
    b.ex = box.lastX;
    b.wx = x - static_cast<C>(box.lastX);
    b.xOut = true;
  } else {
    b.ex = static_cast<int32_t>(x);
    b.wx = one;
    b.xOut = false;
  }
  // a truncated coordinate inside the region's columns stays within them
  if (b.ex < box.firstX) b.ex = box.firstX;
  if (b.ex > box.lastX) b.ex = box.lastX;
  if (y < static_cast<C>(box.firstY) || y > static_cast<C>(box.lastY)) {
    if (y < static_cast<C>(box.firstY)) {
      b.ey = box.firstY;
      b.wy = static_cast<C>(box.firstY) - y;
    } else {
      b.ey = box.lastY;
      b.wy = y - static_cast<C>(box.lastY);
    }
    b.yOut = true;
    if (b.xOut) {
      const C keepX = one - b.wx;
      const C keepY = one - b.wy;
      const C keep = keepX * keepY;
      b.w = one - keep;
    } else {
      b.w = b.wy;
    }
  } else {
    b.ey = static_cast<int32_t>(y);
    if (b.ey < box.firstY) b.ey = box.firstY;
    if (b.ey > box.lastY) b.ey = box.lastY;
    b.yOut = false;
    b.w = b.wx;
  }
  return b;
}

// The band blend v = s + (d - s) * w of every computed channel (plane):
// interleaved integer layouts round to nearest, planar ones truncate.
template <typename T, typename L, typename C>
inline void ownEdgeBlendPixel(const Access<T, L>& a, const EdgeBox& box, int32_t i, C x, C y) {
  using S = EdgeSample<T>;
  using W = typename S::Work;
  static_assert(std::is_same_v<W, C>, "the band works in the map's precision");
  const BandWeight<C> b = ownEdgeBandWeight(box, x, y);
  for (int k = 0; k < Access<T, L>::kCount; ++k) {
    T* d = a.out(k, i);
    const W s = static_cast<W>(a.tap(k, b.ex, b.ey));
    const W old = static_cast<W>(*d);
    const W diff = old - s;
    const W scaled = diff * b.w;
    const W v = s + scaled;
    if constexpr (Access<T, L>::kPlanar) {
      *d = S::truncated(v);
    } else {
      *d = S::nearest(v);
    }
  }
}

// One destination row: classify every position, blend the band, hand the
// region's positions to the kernel's interior rule.  The lane form of the
// classification runs when asked for and exact for these bounds.
template <bool Lanes, typename T, typename L, typename C, typename Interior>
inline void ownEdgeRow(const Access<T, L>& a, const C* xRow, const C* yRow, int32_t width,
                       const EdgeBox& box, Interior&& interior) {
  auto walk = [&](auto classify) {
    for (int32_t i = 0; i < width; ++i) {
      const C x = xRow[i];
      const C y = yRow[i];
      switch (classify(x, y)) {
        case Where::kSkip:
          break;
        case Where::kBand:
          ownEdgeBlendPixel(a, box, i, x, y);
          break;
        case Where::kInside:
          interior(i, x, y);
          break;
      }
    }
  };
  if (Lanes && box.lanesExact<C>()) {
    walk([&](C x, C y) { return box.classifyLanes(x, y); });
  } else {
    walk([&](C x, C y) { return box.classify(x, y); });
  }
}

}  // namespace remap_edge
}  // namespace ozmr
