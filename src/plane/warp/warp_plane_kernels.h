// Shared machinery of the plane-warp kernels: layouts, source and destination
// addressing, and the incremental row walk every kernel family uses.
#pragma once

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plane/warp/warp_plane.h"

namespace ozmr {
namespace warp_plane {

enum Layout : int { kC1 = 0, kC3 = 1, kAC4 = 2, kP3 = 3, kC4 = 4, kP4 = 5 };

template <int L>
struct LayoutTraits {
  static constexpr bool kPlanar = (L == kP3 || L == kP4);
  // elements from one pixel to the next within a row (1 for a plane)
  static constexpr int kStride = kPlanar ? 1 : (L == kC1 ? 1 : (L == kC3 ? 3 : 4));
  // channels (or planes) computed per pixel; AC4 keeps its fourth
  static constexpr int kChannels = (L == kC1) ? 1 : ((L == kC3 || L == kAC4 || L == kP3) ? 3 : 4);
};

// The source plane addressed by absolute coordinates.
template <typename T, int L>
struct SourceView {
  using LT = LayoutTraits<L>;
  const char* base[4];
  int32_t step;

  SourceView(const void* pSrc, int32_t srcStep) : base{}, step(srcStep) {
    if (LT::kPlanar) {
      const void* const* planes = static_cast<const void* const*>(pSrc);
      for (int c = 0; c < LT::kChannels; ++c) base[c] = static_cast<const char*>(planes[c]);
    } else {
      base[0] = static_cast<const char*>(pSrc);
    }
  }
  const T* pixel(int32_t x, int32_t y, int c) const {
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * step;
    if (LT::kPlanar) return reinterpret_cast<const T*>(base[c] + row) + x;
    return reinterpret_cast<const T*>(base[0] + row) + static_cast<ptrdiff_t>(x) * LT::kStride + c;
  }
  T sample(int32_t x, int32_t y, int c) const { return *pixel(x, y, c); }
};

// The destination rows from row firstRow on; the caller's plane array is
// read once and never changed.
template <typename T, int L>
struct DestView {
  using LT = LayoutTraits<L>;
  char* base[4];
  ptrdiff_t rowOffset = 0;

  explicit DestView(void* pDstRows) : base{} {
    if (LT::kPlanar) {
      void* const* planes = static_cast<void* const*>(pDstRows);
      for (int c = 0; c < LT::kChannels; ++c) base[c] = static_cast<char*>(planes[c]);
    } else {
      base[0] = static_cast<char*>(pDstRows);
    }
  }
  T* at(int32_t x, int c) const {
    if (LT::kPlanar) return reinterpret_cast<T*>(base[c] + rowOffset) + x;
    return reinterpret_cast<T*>(base[0] + rowOffset) + static_cast<ptrdiff_t>(x) * LT::kStride + c;
  }
};

// Walks rows firstRow .. lastRow: the row base advances by (a1, a4) per row
// and is never recomputed from the row number; rowFn(span, bx, by) handles
// one row, after which every destination row advances by dstStep.
template <class Dst, class RowFn>
inline void forEachRow(Dst& dst, int32_t dstStep, int32_t firstRow, int32_t lastRow,
                       const WarpSpan* spans, const WarpInverse2D* inv, RowFn rowFn) {
  if (lastRow < firstRow) return;
  const double* a = inv->a;
  const double fr = static_cast<double>(firstRow);
  double bx = a[1] * fr;
  bx = bx + a[2];
  double by = a[4] * fr;
  by = by + a[5];
  for (int32_t r = 0; r <= lastRow - firstRow; ++r) {
    const WarpSpan span = spans[r];
    if (span.last >= span.first) rowFn(r, span, bx, by);
    bx = bx + a[1];
    by = by + a[4];
    dst.rowOffset += dstStep;
  }
}

// Source point of a span's first pixel.
inline void spanStart(const WarpInverse2D* inv, int32_t first, double bx, double by, double* sx,
                      double* sy) {
  const double f = static_cast<double>(first);
  *sx = f * inv->a[0] + bx;
  *sy = f * inv->a[3] + by;
}

// Rounding to the nearest integer in the current rounding mode.
inline int32_t roundCurrent(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }
inline int32_t roundCurrent(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }

// A double clamped into lo .. hi before it is converted to an integer, so a
// point that strays outside the plane under an extreme transform still
// addresses a sample of the plane.
inline double hold(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float hold(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// hold() in every lane: below lo gives lo, above hi gives hi, a lane that is
// not a number stays as it is.
inline __m128d holdLanes(__m128d v, __m128d lo, __m128d hi) {
  const __m128d up = _mm_blendv_pd(v, hi, _mm_cmpgt_pd(v, hi));
  return _mm_blendv_pd(up, lo, _mm_cmplt_pd(v, lo));
}
inline __m128 holdLanes(__m128 v, __m128 lo, __m128 hi) {
  const __m128 up = _mm_blendv_ps(v, hi, _mm_cmpgt_ps(v, hi));
  return _mm_blendv_ps(up, lo, _mm_cmplt_ps(v, lo));
}

// Walks a span four pixels at a time: block(x, points, live) gets the
// source points of pixels x .. x + 3 as (sx, sy) pairs, advanced by one
// double addition per pixel and axis exactly as the one-pixel walk does, and
// a mask of the pixels inside the span; points past its end repeat its last
// point.
template <class BlockFn>
inline void forEachBlockOfSpan(WarpSpan span, double sx, double sy, double a0, double a3,
                               BlockFn block) {
  __m128d s = _mm_setr_pd(sx, sy);
  const __m128d step = _mm_setr_pd(a0, a3);
  for (int32_t x = span.first; x <= span.last; x += 4) {
    const int32_t n = span.last - x + 1 < 4 ? span.last - x + 1 : 4;
    __m128d points[4];
    for (int j = 0; j < 4; ++j) {
      points[j] = s;
      if (j + 1 < n) s = _mm_add_pd(s, step);
    }
    if (n == 4) s = _mm_add_pd(s, step);
    block(x, points, (1 << n) - 1);
  }
}

// Writes the live lanes of four results of channel c from pixel x on.
template <typename T, int L>
inline void writeWarpLanes(const DestView<T, L>& dst, int32_t x, int c, const T* lanes, int live) {
  if (live == 0xF && LayoutTraits<L>::kStride == 1) {
    std::memcpy(dst.at(x, c), lanes, 4 * sizeof(T));
    return;
  }
  for (int j = 0; j < 4; ++j)
    if (live & (1 << j)) *dst.at(x + j, c) = lanes[j];
}

}  // namespace warp_plane
}  // namespace ozmr
