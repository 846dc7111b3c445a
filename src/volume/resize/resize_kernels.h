// The resize kernel families, written once over the sample type T of the
// source (and OutT of what they store).  Every 2D resampling of a source
// plane is split into a border frame, whose taps are clamped at the edges of
// the source volume and which is computed by scalar code, and an interior,
// whose taps all lie inside the volume and which runs on vectors with rolling
// caches of x-filtered rows.  Intermediate values are single precision.
#pragma once

#include <smmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "ozmr.h"
#include "sample_traits.h"

namespace ozmr {

// What the kernels of one 2D resampling share: the source size and row
// step, the region, the per-position tables and the border counts.
struct ResizePlaneGeom {
  int32_t srcStep = 0;  // source row step in samples
  int32_t nx = 0, ny = 0;
  int32_t w = 0, h = 0;
  const int32_t* xt = nullptr;  // source column of each x position (base tap)
  const int32_t* yt = nullptr;  // row offset of each y position (base tap)
  const float* fx = nullptr;    // linear fractions
  const float* fy = nullptr;
  const float* wx = nullptr;  // cubic weights, four per position
  const float* wy = nullptr;
  int32_t nLowX = 0, nHighX = 0, nLowY = 0, nHighY = 0;
  int32_t aX = 0, eX = 0, aY = 0, eY = 0;  // cubic: positions with s < 0, with s >= N - 1
  bool wholeX = false, wholeY = false;     // cubic axis under 3 samples: all border, taps clamped one by one

  int32_t interiorWidth() const { return w - nLowX - nHighX; }
  int32_t interiorHeight() const { return h - nLowY - nHighY; }
  int64_t frameCount() const {
    return int64_t{nLowY + nHighY} * w + int64_t{nLowX + nHighX} * interiorHeight();
  }
};

// Visits the border frame in its compact order: top rows, bottom rows (row
// by row), then the left and the right columns of the middle rows (column by
// column, each a run from top to bottom).  fn(k, i, j) gets the frame index
// and the region position.
template <typename Fn>
inline void ownForEachFramePosition(const ResizePlaneGeom& g, Fn&& fn) {
  int64_t k = 0;
  const int32_t midEnd = g.h - g.nHighY;
  for (int32_t j = 0; j < g.nLowY; ++j)
    for (int32_t i = 0; i < g.w; ++i) fn(k++, i, j);
  for (int32_t j = midEnd; j < g.h; ++j)
    for (int32_t i = 0; i < g.w; ++i) fn(k++, i, j);
  for (int32_t i = 0; i < g.nLowX; ++i)
    for (int32_t j = g.nLowY; j < midEnd; ++j) fn(k++, i, j);
  for (int32_t i = g.w - g.nHighX; i < g.w; ++i)
    for (int32_t j = g.nLowY; j < midEnd; ++j) fn(k++, i, j);
}

// ---- border values --------------------------------------------------------

// linear pair of an axis of n samples: below 0 both 0, above n - 2 both n - 1
inline void ownLinearPair(int32_t k, int32_t n, int32_t* a, int32_t* b) {
  if (k < 0) {
    *a = *b = 0;
  } else if (k > n - 2) {
    *a = *b = n - 1;
  } else {
    *a = k;
    *b = k + 1;
  }
}

// Lower and upper row offsets of a border row, clamped at rows 0 and ny - 1.
inline void ownLinearRowPair(const ResizePlaneGeom& g, int32_t j, int64_t* a, int64_t* b) {
  const int64_t last = int64_t{g.ny - 1} * g.srcStep;
  if (j < g.nLowY) {
    *a = *b = 0;
  } else if (j >= g.h - g.nHighY) {
    *a = *b = last;
  } else {
    *a = g.yt[j];
    *b = int64_t{g.yt[j]} + g.srcStep;
  }
}

// One border sample of the linear 2D resampling.  Frame rows interpolate in
// x on a clamped row, frame columns in y on column 0 or nx - 1.  The frame
// buffer form blends as (1 - f) a + f b, the slice form as a + (b - a) f.
template <bool SliceForm, typename T>
inline float ownLinearBorderValue(const T* plane, const ResizePlaneGeom& g, int32_t i, int32_t j) {
  using Tr = SampleTraits<T>;
  float a, b, f;
  if (j < g.nLowY || j >= g.h - g.nHighY) {
    int64_t r0, r1;
    ownLinearRowPair(g, j, &r0, &r1);
    int32_t c0, c1;
    ownLinearPair(g.xt[i], g.nx, &c0, &c1);
    a = Tr::toFloat(plane[r0 + c0]);
    b = Tr::toFloat(plane[r0 + c1]);
    f = g.fx[i];
  } else {
    const int32_t col = i < g.nLowX ? 0 : g.nx - 1;
    a = Tr::toFloat(plane[int64_t{g.yt[j]} + col]);
    b = Tr::toFloat(plane[int64_t{g.yt[j]} + g.srcStep + col]);
    f = g.fy[j];
  }
  if constexpr (SliceForm) {
    return a + (b - a) * f;
  } else {
    return (1.0f - f) * a + f * b;
  }
}

// Cubic taps of base index k on an axis of n samples.  From 3 samples up the
// edge rules keep every tap inside; on smaller axes each tap is clamped on
// its own.
inline void ownCubicTaps(int32_t k, int32_t n, bool whole, int32_t t[4]) {
  if (whole) {
    for (int m = 0; m < 4; ++m) t[m] = std::clamp(k - 1 + m, 0, n - 1);
  } else if (k < 0) {
    t[0] = 0, t[1] = 0, t[2] = 0, t[3] = 1;
  } else if (k == 0) {
    t[0] = 0, t[1] = 0, t[2] = 1, t[3] = 2;
  } else if (k > n - 2) {
    t[0] = n - 2, t[1] = n - 1, t[2] = n - 1, t[3] = n - 1;
  } else if (k == n - 2) {
    t[0] = n - 3, t[1] = n - 2, t[2] = n - 1, t[3] = n - 1;
  } else {
    t[0] = k - 1, t[1] = k, t[2] = k + 1, t[3] = k + 2;
  }
}

// the x sum of one source row over the clamped taps of x position i
template <typename T>
inline float ownCubicRowSum(const T* row, const ResizePlaneGeom& g, int32_t i) {
  using Tr = SampleTraits<T>;
  int32_t t[4];
  ownCubicTaps(g.xt[i], g.nx, g.wholeX, t);
  const float* a = g.wx + 4 * int64_t{i};
  return ((Tr::toFloat(row[t[2]]) * a[2] + Tr::toFloat(row[t[1]]) * a[1]) +
          Tr::toFloat(row[t[3]]) * a[3]) +
         Tr::toFloat(row[t[0]]) * a[0];
}

// a middle-row border column: fixed column taps, coinciding weights added first
template <typename T>
inline float ownCubicColumnValue(const T* row, const ResizePlaneGeom& g, int32_t i) {
  using Tr = SampleTraits<T>;
  if (g.wholeX) return ownCubicRowSum(row, g, i);
  const float* a = g.wx + 4 * int64_t{i};
  const int32_t n = g.nx;
  if (i < g.aX) return Tr::toFloat(row[0]) * ((a[0] + a[1]) + a[2]) + Tr::toFloat(row[1]) * a[3];
  if (i < g.nLowX)
    return (Tr::toFloat(row[0]) * (a[0] + a[1]) + Tr::toFloat(row[1]) * a[2]) +
           Tr::toFloat(row[2]) * a[3];
  if (i < g.w - g.eX)
    return (Tr::toFloat(row[n - 3]) * a[0] + Tr::toFloat(row[n - 2]) * a[1]) +
           Tr::toFloat(row[n - 1]) * (a[2] + a[3]);
  return Tr::toFloat(row[n - 2]) * a[0] + Tr::toFloat(row[n - 1]) * ((a[1] + a[2]) + a[3]);
}

// One border sample of the cubic 2D resampling.
template <typename T>
inline float ownCubicBorderValue(const T* plane, const ResizePlaneGeom& g, int32_t i, int32_t j) {
  const float* b = g.wy + 4 * int64_t{j};
  const int64_t step = g.srcStep;
  auto row = [&](int64_t r) { return plane + r * step; };
  if (g.wholeY) {
    // every row tap clamped on its own: the y index is the row offset's
    const int32_t k = step != 0 ? static_cast<int32_t>(g.yt[j] / step) : 0;
    int32_t r[4];
    ownCubicTaps(k, g.ny, true, r);
    return ((ownCubicRowSum(row(r[0]), g, i) * b[0] + ownCubicRowSum(row(r[1]), g, i) * b[1]) +
            ownCubicRowSum(row(r[2]), g, i) * b[2]) +
           ownCubicRowSum(row(r[3]), g, i) * b[3];
  }
  if (j < g.aY)
    return ((b[0] + b[1]) + b[2]) * ownCubicRowSum(row(0), g, i) +
           ownCubicRowSum(row(1), g, i) * b[3];
  if (j < g.nLowY)
    return ((b[0] + b[1]) * ownCubicRowSum(row(0), g, i) + ownCubicRowSum(row(1), g, i) * b[2]) +
           ownCubicRowSum(row(2), g, i) * b[3];
  const int32_t ny = g.ny;
  if (j >= g.h - g.nHighY) {
    int32_t r[4];
    if (int64_t{g.yt[j]} > int64_t{ny - 2} * step) {
      r[0] = ny - 2, r[1] = ny - 1, r[2] = ny - 1, r[3] = ny - 1;
    } else {
      r[0] = ny - 3, r[1] = ny - 2, r[2] = ny - 1, r[3] = ny - 1;
    }
    return ((ownCubicRowSum(row(r[0]), g, i) * b[0] + ownCubicRowSum(row(r[1]), g, i) * b[1]) +
            ownCubicRowSum(row(r[2]), g, i) * b[2]) +
           ownCubicRowSum(row(r[3]), g, i) * b[3];
  }
  // middle row p: rows p - 1 .. p + 2 all inside the source
  const T* p = plane + g.yt[j];
  return ((ownCubicColumnValue(p + step, g, i) * b[2] + ownCubicColumnValue(p, g, i) * b[1]) +
          ownCubicColumnValue(p + 2 * step, g, i) * b[3]) +
         ownCubicColumnValue(p - step, g, i) * b[0];
}

// Where a z step reads a plane's border values: the compact frame buffer, or,
// when the frame does not fit its room, the source plane itself through the
// same per-position formula, so both give the same bits.
struct ResizeFrameBuffer {
  const float* f;
  float at(int64_t k, int32_t, int32_t) const { return f[k]; }
};
template <typename T, bool Cubic>
struct ResizeLiveFrame {
  const T* plane;
  const ResizePlaneGeom* g;
  float at(int64_t, int32_t i, int32_t j) const {
    if constexpr (Cubic) return ownCubicBorderValue(plane, *g, i, j);
    else return ownLinearBorderValue<false>(plane, *g, i, j);
  }
};

// ---- border kernels -------------------------------------------------------

// Visits the linear border values in the compact frame order, each as
// ownLinearBorderValue gives it, with the row and column choices made once
// per run of positions instead of once per value: put(k, i, j, value).
template <bool SliceForm, typename T, typename Put>
void ownForEachLinearBorderValue(const T* plane, const ResizePlaneGeom& g, Put&& put) {
  using Tr = SampleTraits<T>;
  auto blend = [](float a, float b, float f) {
    if constexpr (SliceForm) {
      return a + (b - a) * f;
    } else {
      return (1.0f - f) * a + f * b;
    }
  };
  int64_t k = 0;
  const int32_t midEnd = g.h - g.nHighY;
  auto frameRow = [&](const T* row, int32_t j) {
    for (int32_t i = 0; i < g.w; ++i) {
      int32_t c0, c1;
      ownLinearPair(g.xt[i], g.nx, &c0, &c1);
      put(k++, i, j, blend(Tr::toFloat(row[c0]), Tr::toFloat(row[c1]), g.fx[i]));
    }
  };
  auto frameColumn = [&](int32_t col, int32_t i) {
    for (int32_t j = g.nLowY; j < midEnd; ++j) {
      const T* a = plane + g.yt[j] + col;
      put(k++, i, j, blend(Tr::toFloat(a[0]), Tr::toFloat(a[g.srcStep]), g.fy[j]));
    }
  };
  for (int32_t j = 0; j < g.nLowY; ++j) frameRow(plane, j);
  for (int32_t j = midEnd; j < g.h; ++j) frameRow(plane + int64_t{g.ny - 1} * g.srcStep, j);
  for (int32_t i = 0; i < g.nLowX; ++i) frameColumn(0, i);
  for (int32_t i = g.w - g.nHighX; i < g.w; ++i) frameColumn(g.nx - 1, i);
}

template <typename T>
void ownResizeLinearFrame(const T* plane, float* frame, const ResizePlaneGeom& g) {
  ownForEachLinearBorderValue<false>(plane, g,
                                     [frame](int64_t k, int32_t, int32_t, float v) { frame[k] = v; });
}

template <typename T, typename OutT>
void ownResizeLinearSliceFrame(const T* plane, OutT* dst, int32_t dstStep,
                               const ResizePlaneGeom& g) {
  ownForEachLinearBorderValue<true>(plane, g, [dst, dstStep](int64_t, int32_t i, int32_t j, float v) {
    dst[int64_t{j} * dstStep + i] = SampleTraits<OutT>::storeBorder(v);
  });
}

// The cubic frame in its compact order, each value as ownCubicBorderValue
// gives it, with the x sums that several values share computed once: the
// top and bottom rows reuse the x sums of the three source rows they read,
// and each border column keeps the column values of the four source rows
// around its current row while its y entry moves on.
template <typename T>
void ownResizeCubicFrame(const T* plane, float* frame, const ResizePlaneGeom& g) {
  if (g.wholeX || g.wholeY) {
    ownForEachFramePosition(g, [&](int64_t k, int32_t i, int32_t j) {
      frame[k] = ownCubicBorderValue(plane, g, i, j);
    });
    return;
  }
  const int64_t step = g.srcStep;
  const int32_t w = g.w, ny = g.ny;
  const int32_t midEnd = g.h - g.nHighY;
  auto row = [&](int64_t r) { return plane + r * step; };
  // top rows: rows 0, 1 and 2
  if (g.nLowY > 0) {
    for (int32_t i = 0; i < w; ++i) {
      const float x0 = ownCubicRowSum(row(0), g, i);
      const float x1 = ownCubicRowSum(row(1), g, i);
      const float x2 = ownCubicRowSum(row(2), g, i);
      for (int32_t j = 0; j < g.nLowY; ++j) {
        const float* b = g.wy + 4 * int64_t{j};
        frame[int64_t{j} * w + i] = j < g.aY ? ((b[0] + b[1]) + b[2]) * x0 + x1 * b[3]
                                             : ((b[0] + b[1]) * x0 + x1 * b[2]) + x2 * b[3];
      }
    }
  }
  // bottom rows: rows ny - 3, ny - 2 and ny - 1
  if (g.nHighY > 0) {
    const int64_t base = int64_t{g.nLowY} * w;
    for (int32_t i = 0; i < w; ++i) {
      const float x3 = ownCubicRowSum(row(ny - 3), g, i);
      const float x2 = ownCubicRowSum(row(ny - 2), g, i);
      const float x1 = ownCubicRowSum(row(ny - 1), g, i);
      for (int32_t j = midEnd; j < g.h; ++j) {
        const float* b = g.wy + 4 * int64_t{j};
        float v;
        if (int64_t{g.yt[j]} > int64_t{ny - 2} * step) {
          v = ((x2 * b[0] + x1 * b[1]) + x1 * b[2]) + x1 * b[3];
        } else {
          v = ((x3 * b[0] + x2 * b[1]) + x1 * b[2]) + x1 * b[3];
        }
        frame[base + int64_t{j - midEnd} * w + i] = v;
      }
    }
  }
  // left and right columns of the middle rows
  float* out = frame + int64_t{g.nLowY + g.nHighY} * w;
  auto column = [&](int32_t i) {
    auto f = [&](int64_t off) { return ownCubicColumnValue(plane + off, g, i); };
    int64_t held = 0;
    float c[4] = {0, 0, 0, 0};  // rows p - 1, p, p + 1, p + 2 of the held entry p
    for (int32_t j = g.nLowY; j < midEnd; ++j) {
      const int64_t off = g.yt[j];
      if (j == g.nLowY || off != held) {
        if (j > g.nLowY && off == held + step) {
          c[0] = c[1], c[1] = c[2], c[2] = c[3];
          c[3] = f(off + 2 * step);
        } else if (j > g.nLowY && off == held + 2 * step) {
          c[0] = c[2], c[1] = c[3];
          c[2] = f(off + step);
          c[3] = f(off + 2 * step);
        } else {
          c[0] = f(off - step);
          c[1] = f(off);
          c[2] = f(off + step);
          c[3] = f(off + 2 * step);
        }
        held = off;
      }
      const float* b = g.wy + 4 * int64_t{j};
      *out++ = ((c[2] * b[2] + c[1] * b[1]) + c[3] * b[3]) + c[0] * b[0];
    }
  };
  for (int32_t i = 0; i < g.nLowX; ++i) column(i);
  for (int32_t i = w - g.nHighX; i < w; ++i) column(i);
}

template <typename OutT, typename Frame>
void ownResizeLinearZFrame(OutT* dst, int32_t dstStep, const ResizePlaneGeom& g, float t,
                           const Frame& a, const Frame& b) {
  const float u = 1.0f - t;
  ownForEachFramePosition(g, [&](int64_t k, int32_t i, int32_t j) {
    const float v = b.at(k, i, j) * t + a.at(k, i, j) * u;
    dst[int64_t{j} * dstStep + i] = SampleTraits<OutT>::storeBorder(v);
  });
}

template <typename OutT, typename Frame>
void ownResizeCubicZFrame(OutT* dst, int32_t dstStep, const ResizePlaneGeom& g, const float* w,
                          const Frame* const f[4]) {
  ownForEachFramePosition(g, [&](int64_t k, int32_t i, int32_t j) {
    const float v = ((f[0]->at(k, i, j) * w[0] + f[1]->at(k, i, j) * w[1]) +
                     f[2]->at(k, i, j) * w[2]) +
                    f[3]->at(k, i, j) * w[3];
    dst[int64_t{j} * dstStep + i] = SampleTraits<OutT>::storeBorder(v);
  });
}

// ---- vector helpers ---------------------------------------------------------

inline bool ownAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// N neighbouring float lanes (1, 4 or 8) held in registers: one vector (of
// which the one-lane form uses lane 0) or two.  Every operation works lane by
// lane, so each lane computes exactly what the one-lane form computes,
// whatever the width.
template <int N>
struct ResizeLanes {
  static_assert(N == 1 || N == 4, "1, 4 or 8 lanes");
  __m128 lo;

  static ResizeLanes of(__m128 v) { return {v}; }
  static ResizeLanes splat(float v) { return {_mm_set1_ps(v)}; }
  // Aligned: the address lies on a 16-byte boundary (buffer rows and plane
  // rows read from a multiple of four)
  template <bool Aligned = false>
  static ResizeLanes load(const float* s) {
    if constexpr (N == 1) return {_mm_load_ss(s)};
    if constexpr (Aligned) assert(ownAligned16(s));
    return {Aligned ? _mm_load_ps(s) : _mm_loadu_ps(s)};
  }
  friend ResizeLanes operator+(ResizeLanes a, ResizeLanes b) { return {_mm_add_ps(a.lo, b.lo)}; }
  friend ResizeLanes operator-(ResizeLanes a, ResizeLanes b) { return {_mm_sub_ps(a.lo, b.lo)}; }
  friend ResizeLanes operator*(ResizeLanes a, ResizeLanes b) { return {_mm_mul_ps(a.lo, b.lo)}; }
};

template <>
struct ResizeLanes<8> {
  __m128 lo, hi;

  static ResizeLanes splat(float v) { return {_mm_set1_ps(v), _mm_set1_ps(v)}; }
  template <bool Aligned = false>
  static ResizeLanes load(const float* s) {
    if constexpr (Aligned) {
      assert(ownAligned16(s));
      return {_mm_load_ps(s), _mm_load_ps(s + 4)};
    }
    return {_mm_loadu_ps(s), _mm_loadu_ps(s + 4)};
  }
  friend ResizeLanes operator+(ResizeLanes a, ResizeLanes b) {
    return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)};
  }
  friend ResizeLanes operator-(ResizeLanes a, ResizeLanes b) {
    return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)};
  }
  friend ResizeLanes operator*(ResizeLanes a, ResizeLanes b) {
    return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)};
  }
};

template <int N>
using ResizeWidth = std::integral_constant<int, N>;

// Runs body(j, width) over positions 0 .. n - 1 in steps of the given widths,
// widest first.  The width is a type, so one body serves every step, and the
// narrow tail computes exactly as the wide steps.
template <int... Widths, typename Body>
__attribute__((always_inline)) inline void ownForEachLanes(int32_t n, Body&& body) {
  int32_t j = 0;
  (
      [&] {
        for (; j + Widths <= n; j += Widths) body(j, ResizeWidth<Widths>{});
      }(),
      ...);
}

// Eight lanes by the truncating store of an integer type: held to its range
// (a NaN lane takes the 0 of the max) and converted together, as the
// four-lane store does.
template <typename OutT>
inline void ownStoreInterior8(OutT* d, __m128 lo, __m128 hi) {
  using Tr = SampleTraits<OutT>;
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(static_cast<float>(Tr::kMax));
  const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lo, zero), top));
  const __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(hi, zero), top));
  const __m128i u16 = _mm_packus_epi32(a, b);
  if constexpr (sizeof(OutT) == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), u16);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(u16, u16));
  }
}

// Stores N lanes by the interior rule of OutT: floats as computed, integers
// truncated and saturated 8 or 4 at a time.  Aligned: d lies on a 16-byte
// boundary.
template <bool Aligned = false, int N, typename OutT>
inline void ownStoreLanes(OutT* d, const ResizeLanes<N>& v) {
  using Tr = SampleTraits<OutT>;
  if constexpr (N == 1) {
    d[0] = Tr::storeInterior(_mm_cvtss_f32(v.lo));
  } else if constexpr (std::is_same_v<OutT, float> && Aligned) {
    assert(ownAligned16(d));
    _mm_store_ps(d, v.lo);
    if constexpr (N == 8) _mm_store_ps(d + 4, v.hi);
  } else if constexpr (N == 4) {
    Tr::storeInterior4(d, v.lo);
  } else if constexpr (std::is_same_v<OutT, float>) {
    _mm_storeu_ps(d, v.lo);
    _mm_storeu_ps(d + 4, v.hi);
  } else {
    ownStoreInterior8(d, v.lo, v.hi);
  }
}

// Writes a row of n samples: value(j, width, aligned) gives the lanes at j,
// where aligned tells whether j is a multiple of four, so that rows of the
// work buffer can be read with aligned loads.  A streamed float row (a
// destination much larger than the caches) is written with ordinary stores
// up to its first 64-byte boundary and with non-temporal stores from there,
// so that whole lines go to memory without being read first; the caller
// fences once the slice is done.
template <bool Stream, typename OutT, typename Value>
__attribute__((always_inline)) inline void ownStoreRow(OutT* d, int32_t n, Value&& value) {
  int32_t j = 0;
  if constexpr (Stream && std::is_same_v<OutT, float>) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    if ((a & 3) == 0) {
      const int32_t lead = std::min<int32_t>(n, static_cast<int32_t>(((64 - (a & 63)) & 63) >> 2));
      ownForEachLanes<4, 1>(lead, [&](int32_t i, auto w) {
        ownStoreLanes(d + i, value(i, w, std::false_type{}));
      });
      for (j = lead; j + 8 <= n; j += 8) {
        const ResizeLanes<8> v = value(j, ResizeWidth<8>{}, std::false_type{});
        _mm_stream_ps(d + j, v.lo);
        _mm_stream_ps(d + j + 4, v.hi);
      }
      ownForEachLanes<4, 1>(n - j, [&, j](int32_t i, auto w) {
        ownStoreLanes(d + j + i, value(j + i, w, std::false_type{}));
      });
      return;
    }
  }
  ownForEachLanes<8, 4, 1>(n, [&](int32_t i, auto w) {
    ownStoreLanes(d + i, value(i, w, std::true_type{}));
  });
}

// ---- row passes -----------------------------------------------------------

// out is a row buffer (on a 16-byte boundary).  Each position's pair (a, b)
// is read as one; four pairs at a time are dealt into a vector of a's and
// one of b's.
template <typename T>
void ownResizeRowLinearX(const T* row, int32_t n, const int32_t* xt, const float* fx, float* out) {
  using Tr = SampleTraits<T>;
  // the a's and the b's of four pairs
  auto deal4 = [row, xt](int32_t j, __m128* a, __m128* b) {
    const __m128 p01 = _mm_movelh_ps(Tr::load2(row + xt[j]), Tr::load2(row + xt[j + 1]));
    const __m128 p23 = _mm_movelh_ps(Tr::load2(row + xt[j + 2]), Tr::load2(row + xt[j + 3]));
    *a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    *b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
  };
  ownForEachLanes<8, 4, 1>(n, [row, xt, fx, out, deal4](int32_t j, auto w) {
    constexpr int N = decltype(w)::value;
    ResizeLanes<N> a, b;
    if constexpr (N == 1) {
      const __m128 p = Tr::load2(row + xt[j]);
      a.lo = p;
      b.lo = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
    } else {
      deal4(j, &a.lo, &b.lo);
      if constexpr (N == 8) deal4(j + 4, &a.hi, &b.hi);
    }
    ownStoreLanes<true>(out + j, a + (b - a) * ResizeLanes<N>::load(fx + j));
  });
}

// Whole groups of four positions sum their products as (p0 + p1) + (p2 + p3);
// the last n mod 4 positions as (p0 + p2) + (p1 + p3).  The weights (four per
// position) and out (a row buffer) lie on 16-byte boundaries.
template <typename T>
void ownResizeRowCubicX(const T* row, int32_t n, const int32_t* xt, const float* wx, float* out) {
  using Tr = SampleTraits<T>;
  assert(ownAligned16(wx) && ownAligned16(out));
  auto products = [row, xt, wx](int32_t j) {
    return _mm_mul_ps(Tr::load4(row + xt[j] - 1), _mm_load_ps(wx + 4 * int64_t{j}));
  };
  ownForEachLanes<4, 1>(n, [out, products](int32_t j, auto w) {
    if constexpr (decltype(w)::value == 4) {
      // products of four positions turned so that each vector holds one
      // tap of all four: then (p0 + p1) + (p2 + p3) lane by lane
      __m128 p0 = products(j), p1 = products(j + 1), p2 = products(j + 2), p3 = products(j + 3);
      _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
      _mm_store_ps(out + j, _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, p3)));
    } else {
      const __m128 p = products(j);
      const __m128 pairs = _mm_add_ps(p, _mm_movehl_ps(p, p));
      const __m128 sum = _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1));
      out[j] = _mm_cvtss_f32(sum);
    }
  });
}

// a and b are row buffers; out a plane-buffer row or a destination row.
template <typename OutT>
void ownResizeRowLinearY(OutT* out, int32_t n, float t, const float* a, const float* b) {
  ownStoreRow<false>(out, n, [a, b, t](int32_t j, auto w, auto aligned) {
    using L = ResizeLanes<decltype(w)::value>;
    const L av = L::template load<decltype(aligned)::value>(a + j);
    const L bv = L::template load<decltype(aligned)::value>(b + j);
    return av + (bv - av) * L::splat(t);
  });
}

// r0 to r3 are row buffers or plane-buffer rows; out a plane-buffer row or a
// destination row.
template <typename OutT, bool Stream = false>
void ownResizeRowCubicY(OutT* out, int32_t n, const float* w, const float* r0, const float* r1,
                        const float* r2, const float* r3) {
  const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  ownStoreRow<Stream>(out, n, [=](int32_t j, auto width, auto aligned) {
    using L = ResizeLanes<decltype(width)::value>;
    const L lo = L::template load<decltype(aligned)::value>(r0 + j) * L::splat(w0) +
                 L::template load<decltype(aligned)::value>(r1 + j) * L::splat(w1);
    const L hi = L::template load<decltype(aligned)::value>(r2 + j) * L::splat(w2) +
                 L::template load<decltype(aligned)::value>(r3 + j) * L::splat(w3);
    return lo + hi;
  });
}

// ---- interior planes with rolling row caches ------------------------------

// Asks for samples first .. last - 1 of a source row (the one that, as a
// rule, enters a row cache next) while the current row is filtered, one
// request per 64-byte line.  Only a hint: nothing is read.
template <typename T>
inline void ownResizePrefetchRow(const T* row, int32_t first, int32_t last) {
  const char* p = reinterpret_cast<const char*>(row + first);
  const char* end = reinterpret_cast<const char*>(row + last);
  for (; p < end; p += 64) _mm_prefetch(p, _MM_HINT_T0);
}

// Comparisons of a window that walks a table of offsets: mirrored for a
// step below 1, so a window over descending offsets works alike.
struct ResizeWindowOrder {
  bool ascending;
  bool passed(int64_t off, int64_t mark) const { return ascending ? off > mark : off < mark; }
  bool reached(int64_t off, int64_t mark) const { return ascending ? off >= mark : off <= mark; }
  int64_t before(int64_t first) const { return ascending ? first - 1 : first + 1; }
};

// The two-row cache of x-filtered rows over the interior rows: yt holds the
// row offset of each interior row; xpass(offset, row) x-filters one source
// row, ypass(j, lower, upper) combines the two cached rows into output row j.
// A row is x-filtered only when it enters the cache.
template <typename Row, typename XPass, typename YPass>
void ownResizeTwoRowCache(int32_t hi, const int32_t* yt, int32_t srcStep, Row* row0, Row* row1,
                          XPass&& xpass, YPass&& ypass) {
  const ResizeWindowOrder order{srcStep > 0};
  Row* rows[2] = {row0, row1};
  int lower = 0, upper = 1;
  xpass(int64_t{yt[0]}, rows[upper]);
  int64_t prev = order.before(yt[0]);
  for (int32_t j = 0; j < hi; ++j) {
    const int64_t off = yt[j];
    if (order.passed(off, prev)) {
      std::swap(lower, upper);
      xpass(off + srcStep, rows[upper]);
      if (order.passed(off, prev + srcStep)) xpass(off, rows[lower]);
    }
    prev = off;
    ypass(j, rows[lower], rows[upper]);
  }
}

// Every slice of a run is this thread's to compute.
struct ResizeClaimAll {
  bool operator()(int32_t) const { return true; }
};

// The two-plane window of the middle slices [begin, end) over the z table zt
// (plane step zs, or 1 for plane indices): resample(slot, entry) fills slot
// 0 or 1 with the plane of a table entry, combine(k, lower, upper) writes
// slice k.  A plane is resampled only when it enters the window.  claim(k)
// is asked before slice k; when it says no, the window stops there and the
// call returns false.
template <typename Resample, typename Combine, typename Claim = ResizeClaimAll>
bool ownResizeLinearWindow(const int32_t* zt, int32_t begin, int32_t end, int64_t zs,
                           Resample&& resample, Combine&& combine, Claim&& claim = Claim{}) {
  if (begin >= end) return true;
  if (!claim(begin)) return false;
  const ResizeWindowOrder order{zs > 0};
  int lower = 0, upper = 1;
  resample(upper, int64_t{zt[begin]});
  int64_t prev = order.before(zt[begin]);
  for (int32_t k = begin; k < end; ++k) {
    if (k > begin && !claim(k)) return false;
    const int64_t off = zt[k];
    if (order.passed(off, prev)) {
      std::swap(lower, upper);
      resample(upper, off + zs);
      if (order.passed(off, prev + zs)) resample(lower, off);
    }
    prev = off;
    combine(k, lower, upper);
  }
  return true;
}

// xt, yt, fx and fy start at the first interior position; out at the first
// interior sample, rows of pitch samples.
template <typename T, typename OutT>
void ownResizeLinearPlane(const T* plane, OutT* out, int32_t srcStep, int32_t outPitch, int32_t wi,
                          int32_t hi, const int32_t* yt, const int32_t* xt, const float* fy,
                          const float* fx, float* row0, float* row1) {
  if (wi <= 0 || hi <= 0) return;
  ownResizeTwoRowCache(
      hi, yt, srcStep, row0, row1,
      [&](int64_t off, float* row) {
        ownResizePrefetchRow(plane + off + srcStep, xt[0], xt[wi - 1] + 2);
        ownResizeRowLinearX(plane + off, wi, xt, fx, row);
      },
      [&](int32_t j, const float* a, const float* b) {
        ownResizeRowLinearY(out + int64_t{j} * outPitch, wi, fy[j], a, b);
      });
}

template <typename T>
void ownResizeCubicPlane(const T* plane, float* out, int32_t srcStep, int32_t pitch, int32_t wi,
                         int32_t hi, const int32_t* yt, const int32_t* xt, const float* wy,
                         const float* wx, float* const rowBuf[4]) {
  if (wi <= 0 || hi <= 0) return;
  const ResizeWindowOrder order{srcStep > 0};
  const int64_t s = srcStep;
  float* slot[4] = {rowBuf[0], rowBuf[1], rowBuf[2], rowBuf[3]};
  auto filter = [&](int64_t off, float* dst) {
    ownResizePrefetchRow(plane + off + s, xt[0] - 1, xt[wi - 1] + 3);
    ownResizeRowCubicX(plane + off, wi, xt, wx, dst);
  };
  filter(yt[0] - s, slot[1]);
  filter(yt[0], slot[2]);
  filter(yt[0] + s, slot[3]);
  int64_t prev = order.before(yt[0]);
  for (int32_t j = 0; j < hi; ++j) {
    const int64_t off = yt[j];
    if (order.passed(off, prev)) {
      std::rotate(slot, slot + 1, slot + 4);
      filter(off + 2 * s, slot[3]);
      if (order.reached(off, prev + 2 * s)) {
        std::rotate(slot, slot + 1, slot + 3);
        filter(off + s, slot[2]);
        if (order.reached(off, prev + 3 * s)) {
          std::swap(slot[0], slot[1]);
          filter(off, slot[1]);
          if (order.reached(off, prev + 4 * s)) filter(off - s, slot[0]);
        }
      }
    }
    prev = off;
    ownResizeRowCubicY(out + int64_t{j} * pitch, wi, wy + 4 * int64_t{j}, slot[0], slot[1], slot[2],
                       slot[3]);
  }
}

// ---- z steps of the interior ------------------------------------------------

// a and b are plane buffers of the given pitch.  Stream: see ownStoreRow.
template <typename OutT, bool Stream = false>
void ownResizeLinearZ(OutT* dst, int32_t dstStep, int32_t wi, int32_t hi, float t, const float* a,
                      const float* b, int32_t pitch) {
  const float u = 1.0f - t;
  for (int32_t j = 0; j < hi; ++j) {
    const float* ar = a + int64_t{j} * pitch;
    const float* br = b + int64_t{j} * pitch;
    ownStoreRow<Stream>(dst + int64_t{j} * dstStep, wi, [ar, br, u, t](int32_t i, auto w, auto aligned) {
      using L = ResizeLanes<decltype(w)::value>;
      return L::template load<decltype(aligned)::value>(ar + i) * L::splat(u) +
             L::template load<decltype(aligned)::value>(br + i) * L::splat(t);
    });
  }
}

template <typename OutT, bool Stream = false>
void ownResizeCubicZ(OutT* dst, int32_t dstStep, int32_t wi, int32_t hi, const float* w,
                     const float* const p[4], int32_t pitch) {
  for (int32_t j = 0; j < hi; ++j) {
    const int64_t o = int64_t{j} * pitch;
    ownResizeRowCubicY<OutT, Stream>(dst + int64_t{j} * dstStep, wi, w, p[0] + o, p[1] + o,
                                     p[2] + o, p[3] + o);
  }
}

// ---- nearest ----------------------------------------------------------------

template <typename T>
void ownResizeNearestSlice(const T* plane, T* dst, int32_t dstStep, int32_t w, int32_t h,
                           const int32_t* yt, const int32_t* xt) {
  for (int32_t j = 0; j < h; ++j) {
    const T* row = plane + yt[j];
    T* d = dst + int64_t{j} * dstStep;
    for (int32_t i = 0; i < w; ++i) d[i] = row[xt[i]];
  }
}

}  // namespace ozmr
