// Lanczos-3 plane remap kernels.  One body per family: the row kernel over
// (sample type, layout), the border-pixel routine over (sample type, weight
// precision, row order), the 64-bit float pixel loop over the layout.  The
// named routines below are one-line instantiations.
#include "remap_lanczos.h"

#include <smmintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_lanczos_lanes.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// the smallest normal single-precision magnitude; smaller border results
// are stored as +0.0 so that no denormal leaves the border path
constexpr double kSmallestNormal32f = 1.1754943508222875e-38;

template <typename T>
inline const T* byteAdvance(const T* p, ptrdiff_t bytes) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(p) + bytes);
}
template <typename T>
inline T* byteAdvance(T* p, ptrdiff_t bytes) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}

// ---- store rules ------------------------------------------------------------

// Integer types: the interior path rounds in the current mode and saturates;
// the border path clamps in double first and then rounds halves upward.
template <typename T, int32_t Lo, int32_t Hi>
struct IntegerStore {
  static inline T interior(float v) {
    const int32_t r = _mm_cvtss_si32(_mm_set_ss(v));
    return static_cast<T>(std::clamp(r, Lo, Hi));
  }
  static inline T border(double v) {
    if (v > static_cast<double>(Hi)) return static_cast<T>(Hi);
    if (v < static_cast<double>(Lo)) return static_cast<T>(Lo);
    return static_cast<T>(static_cast<int32_t>(std::floor(v + 0.5)));
  }
};

template <typename T>
struct LanczosStore;
template <>
struct LanczosStore<uint8_t> : IntegerStore<uint8_t, 0, 255> {};
template <>
struct LanczosStore<uint16_t> : IntegerStore<uint16_t, 0, 65535> {};
template <>
struct LanczosStore<int16_t> : IntegerStore<int16_t, -32768, 32767> {};
template <>
struct LanczosStore<float> {
  static inline float interior(float v) { return v; }
  // a NaN fails the comparison and is stored as NaN
  static inline float border(double v) {
    if (std::fabs(v) < kSmallestNormal32f) return 0.0f;
    return static_cast<float>(v);
  }
};
template <>
struct LanczosStore<double> {
  static inline double border(double v) { return v; }
};

// ---- weights ----------------------------------------------------------------

inline double sincOf(double a) { return a == 0.0 ? 1.0 : std::sin(a) / a; }

// (w0 + w2 + w4) + (w1 + w3 + w5), then a division per weight
inline void normaliseWeights(double w[6]) {
  double even = w[0] + w[2];
  even = even + w[4];
  double odd = w[1] + w[3];
  odd = odd + w[5];
  const double s = even + odd;
  for (int k = 0; k < 6; ++k) w[k] = w[k] / s;
}

// Border weights of the 8u/16u/16s/32f routines: distances in single
// precision from the first-tap distance f, the sines in double.
inline void sineWeights(float f, double w[6]) {
  float d[6];
  d[0] = f;
  d[1] = f + 1.0f;
  for (int k = 0; k < 4; ++k) d[k + 2] = d[k] + 2.0f;
  for (int k = 0; k < 6; ++k) {
    if (!(-3.0f < d[k] && d[k] < 3.0f)) {
      w[k] = 0.0;
      continue;
    }
    const float q = d[k] / 3.0f;
    const double s1 = sincOf(kPi * static_cast<double>(d[k]));
    const double s2 = sincOf(kPi * static_cast<double>(q));
    w[k] = s1 * s2;
  }
  normaliseWeights(w);
}

// Weights of the 64-bit float routines: everything in double, the first sine
// argument built by additions of pi so that a tap on a sample gets exactly 0.
inline void sineWeights(double f, double w[6]) {
  double d[6];
  double a[6];
  d[0] = f;
  d[1] = f + 1.0;
  for (int k = 0; k < 4; ++k) d[k + 2] = d[k] + 2.0;
  const double fm1 = f - 1.0;
  const double scaled = fm1 * kPi;
  a[0] = scaled + kPi;
  a[1] = a[0] + kPi;
  for (int k = 0; k < 4; ++k) a[k + 2] = a[k] + kTwoPi;
  for (int k = 0; k < 6; ++k) {
    if (!(-3.0 < d[k] && d[k] < 3.0)) {
      w[k] = 0.0;
      continue;
    }
    const double third = d[k] / 3.0;
    const double b = third * kPi;
    w[k] = sincOf(a[k]) * sincOf(b);
  }
  normaliseWeights(w);
}

// ---- double-precision window sum (border protocol) --------------------------

// Column offsets and row steps that describe a window lying wholly inside the
// plane; with them the offset-form routines read the contiguous window.
constexpr int32_t kContiguousOffsets[6] = {0, 1, 2, 3, 4, 5};
constexpr int32_t kContiguousSteps[6] = {5, 1, 1, 1, 1, 1};

// Rows summed tap by tap; the interleaved routines start the column sum with
// the last window row, the planar ones go in row order.
template <typename T, bool LastRowFirst>
double windowSum(const T* tap0, int32_t srcStep, int32_t stride, const int32_t* colOffsets,
                 const int32_t* rowSteps, const double* wx, const double* wy) {
  double r[6];
  const T* row = tap0;
  for (int k = 0; k < 6; ++k) {
    if (k > 0) row = byteAdvance(row, static_cast<ptrdiff_t>(rowSteps[k]) * srcStep);
    double acc = static_cast<double>(row[0]) * wx[0];
    for (int j = 1; j < 6; ++j) {
      const double s = static_cast<double>(row[static_cast<ptrdiff_t>(colOffsets[j]) * stride]);
      acc = acc + s * wx[j];
    }
    r[k] = acc;
  }
  double v;
  if constexpr (LastRowFirst) {
    v = r[5] * wy[5];
    for (int k = 0; k < 5; ++k) v = v + r[k] * wy[k];
  } else {
    v = r[0] * wy[0];
    for (int k = 1; k < 6; ++k) v = v + r[k] * wy[k];
  }
  return v;
}

// Interleaved pixel: channel c reads c samples after each tap address.
template <typename T, typename F>
void pixelCn(const T* src, int32_t srcStep, int32_t stride, T* dst, int32_t channels, F fx, F fy,
             const int32_t* colOffsets, const int32_t* rowSteps) {
  double wx[6];
  double wy[6];
  sineWeights(fx, wx);
  sineWeights(fy, wy);
  for (int32_t c = 0; c < channels; ++c) {
    const double v = windowSum<T, true>(src + c, srcStep, stride, colOffsets, rowSteps, wx, wy);
    dst[c] = LanczosStore<T>::border(v);
  }
}

// Planar pixel: every plane from its own origin, same weights.
template <typename T, typename F>
void pixelPn(const T* const* srcPlanes, int32_t srcStep, int32_t byteOffset, T* const* dstPlanes,
             int32_t dstIndex, int32_t planes, F fx, F fy, const int32_t* colOffsets,
             const int32_t* rowSteps) {
  double wx[6];
  double wy[6];
  sineWeights(fx, wx);
  sineWeights(fy, wy);
  for (int32_t p = 0; p < planes; ++p) {
    const T* tap0 = byteAdvance(srcPlanes[p], byteOffset);
    const double v = windowSum<T, false>(tap0, srcStep, 1, colOffsets, rowSteps, wx, wy);
    dstPlanes[p][dstIndex] = LanczosStore<T>::border(v);
  }
}

// ---- layouts ----------------------------------------------------------------

// Clamped taps to the offset form the pixel routines read; returns the
// absolute column and row of tap 0 through col0/row0.
inline void toOffsetForm(int32_t x[6], int32_t y[6], int32_t& col0, int32_t& row0) {
  col0 = x[0];
  row0 = y[0];
  for (int k = 1; k < 6; ++k) x[k] = x[k] - col0;
  for (int k = 5; k >= 1; --k) y[k] = y[k] - y[k - 1];
  y[0] = y[1] + y[2] + y[3] + y[4] + y[5];
}

template <typename T, int Stride, int Channels>
struct Interleaved {
  using Src = const T*;
  using Dst = T*;
  static constexpr int kStride = Stride;
  static constexpr int kCount = Channels;

  static const T* channel(Src s, int c) { return s + c; }
  static T* out(Dst d, int32_t i, int c) { return d + static_cast<ptrdiff_t>(i) * Stride + c; }

  // the whole pixel through the offset-form routine of the layout's family
  template <typename F>
  static void pixel(Src src, int32_t srcStep, Dst dst, int32_t i, F fx, F fy, int32_t col0,
                    int32_t row0, const int32_t* colOffsets, const int32_t* rowSteps) {
    const T* tap0 = byteAdvance(src, static_cast<ptrdiff_t>(row0) * srcStep) +
                    static_cast<ptrdiff_t>(col0) * Stride;
    pixelCn<T, F>(tap0, srcStep, Stride, out(dst, i, 0), Channels, fx, fy, colOffsets, rowSteps);
  }

  // destination rows of the 64-bit float loops
  struct Cursor {
    T* row;
    explicit Cursor(void* d) : row(static_cast<T*>(d)) {}
    Dst get() { return row; }
    void advance(int32_t step) { row = byteAdvance(row, step); }
  };
};

template <typename T, int Planes>
struct Planar {
  using Src = const T* const*;
  using Dst = T* const*;
  static constexpr int kStride = 1;
  static constexpr int kCount = Planes;

  static const T* channel(Src s, int c) { return s[c]; }
  static T* out(Dst d, int32_t i, int c) { return d[c] + i; }

  template <typename F>
  static void pixel(Src src, int32_t srcStep, Dst dst, int32_t i, F fx, F fy, int32_t col0,
                    int32_t row0, const int32_t* colOffsets, const int32_t* rowSteps) {
    const int32_t offset = row0 * srcStep + col0 * static_cast<int32_t>(sizeof(T));
    pixelPn<T, F>(src, srcStep, offset, dst, i, Planes, fx, fy, colOffsets, rowSteps);
  }

  // the loops advance their own copy of the destination plane pointers; the
  // caller's array is never written
  struct Cursor {
    T* planes[Planes];
    explicit Cursor(void* d) {
      T* const* given = static_cast<T* const*>(d);
      for (int p = 0; p < Planes; ++p) planes[p] = given[p];
    }
    Dst get() { return planes; }
    void advance(int32_t step) {
      for (int p = 0; p < Planes; ++p) planes[p] = byteAdvance(planes[p], step);
    }
  };
};

// Region test.  The bounds are compared in double, where every 32-bit bound
// is exact: in single precision a bound above 2^24 rounds and could admit a
// coordinate past the plane.  NaN fails every comparison and counts as outside.
template <typename C>
inline bool inRegion(C x, C y, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY) {
  const double dx = static_cast<double>(x);
  const double dy = static_cast<double>(y);
  return dx >= firstX && dx <= lastX && dy >= firstY && dy <= lastY;
}

// ---- single-precision row kernel ---------------------------------------------

// The interior path in two forms.  The one-pixel form spells each value out
// with one scalar operation per step; the vector form forms the same values
// with the same operations in four-lane vectors, so both store the same
// bits.  The orders of the additions are fixed here:
//   Sx = ((x0 + x1) + (x2 + x3)) + (x4 + x5), Sy = ((y2 + y3) + (y4 + y5)) + (y0 + y1);
//   one-channel windows (C1, each plane of P3/P4), row r:
//     R = ((s0 x0 + s4 x4) + (s1 x1 + s5 x5)) + ((s2 x2 + 0) + (s3 x3 + 0)),
//     V = ((R0 y0 + R4 y4) + (R1 y1 + R5 y5)) + ((R2 y2 + 0) + (R3 y3 + 0));
//   interleaved windows (C3, C4, AC4), each channel:
//     R = ((((x0 s0 + x1 s1) + x2 s2) + x3 s3) + x4 s4) + x5 s5,
//     V = (((((y0 R0 + y1 R1) + ...) + y5 R5), started from 0 + y0 R0 for
//     four-sample pixels.
// The "+ 0" terms are the zero lanes of the vector form; they turn a -0
// into +0 and are kept so that both forms agree.  A result that is not a
// number may carry either sign: which NaN an addition passes on follows the
// operand order the compiler picks for it.

// ---- one-pixel form

struct ScalarWeights {
  float x[6];
  float y[6];
};

inline ScalarWeights scalarWeights(float tx, float ty) {
  ScalarWeights w;
  for (int k = 0; k < 6; ++k) {
    w.x[k] = lanczos_lanes::tableWeight(static_cast<float>(k - 2) - tx);
    w.y[k] = lanczos_lanes::tableWeight(static_cast<float>(k - 2) - ty);
  }
  const float sx = ((w.x[0] + w.x[1]) + (w.x[2] + w.x[3])) + (w.x[4] + w.x[5]);
  const float sy = ((w.y[2] + w.y[3]) + (w.y[4] + w.y[5])) + (w.y[0] + w.y[1]);
  for (int k = 0; k < 6; ++k) {
    w.x[k] = w.x[k] / sx;
    w.y[k] = w.y[k] / sy;
  }
  return w;
}

template <typename T>
float scalarSum1(const T* p, int32_t srcStep, const ScalarWeights& w) {
  float rows[6];
  for (int r = 0; r < 6; ++r) {
    const T* s = byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep);
    float f[6];
    for (int k = 0; k < 6; ++k) f[k] = static_cast<float>(s[k]);
    const float a = f[0] * w.x[0] + f[4] * w.x[4];
    const float b = f[1] * w.x[1] + f[5] * w.x[5];
    const float c = f[2] * w.x[2] + 0.0f;
    const float d = f[3] * w.x[3] + 0.0f;
    rows[r] = (a + b) + (c + d);
  }
  const float a = rows[0] * w.y[0] + rows[4] * w.y[4];
  const float b = rows[1] * w.y[1] + rows[5] * w.y[5];
  const float c = rows[2] * w.y[2] + 0.0f;
  const float d = rows[3] * w.y[3] + 0.0f;
  return (a + b) + (c + d);
}

template <typename T, int Stride>
float scalarSumStrided(const T* p, int32_t srcStep, const ScalarWeights& w) {
  float v = 0.0f;
  for (int r = 0; r < 6; ++r) {
    const T* s = byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep);
    float acc = w.x[0] * static_cast<float>(s[0]);
    for (int k = 1; k < 6; ++k) acc = acc + w.x[k] * static_cast<float>(s[k * Stride]);
    const float term = w.y[r] * acc;
    v = (r == 0 && Stride != 4) ? term : v + term;
  }
  return v;
}

template <typename T, typename L>
void interiorScalar(typename L::Src src, int32_t srcStep, typename L::Dst dst, int32_t i,
                    int32_t ix, int32_t iy, float tx, float ty) {
  const ScalarWeights w = scalarWeights(tx, ty);
  const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(iy - 2) * srcStep;
  const ptrdiff_t colOffset = static_cast<ptrdiff_t>(ix - 2) * L::kStride;
  for (int c = 0; c < L::kCount; ++c) {
    const T* tap0 = byteAdvance(L::channel(src, c), rowOffset) + colOffset;
    float v;
    if constexpr (L::kStride == 1) {
      v = scalarSum1(tap0, srcStep, w);
    } else {
      v = scalarSumStrided<T, L::kStride>(tap0, srcStep, w);
    }
    *L::out(dst, i, c) = LanczosStore<T>::interior(v);
  }
}

// ---- vector form

// The twelve normalised weights: x taps 0-3; x taps 4, 5 and y taps 0, 1;
// y taps 2-5.
struct LaneWeights {
  __m128 x03;
  __m128 x45y01;
  __m128 y25;
};

template <int J>
inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, J * 0x55);
}

// t holds tx in lane 0 and ty in lane 1
[[gnu::always_inline]] inline LaneWeights laneWeights(__m128 t) {
  const __m128 vx = broadcast<0>(t);
  const __m128 vy = broadcast<1>(t);
  const __m128 vxy = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 0, 0));
  // distances (k - 2) - t; the lookup takes their magnitude
  const __m128 a = lanczos_lanes::tableLanes(_mm_sub_ps(_mm_setr_ps(-2.0f, -1.0f, 0.0f, 1.0f), vx));
  const __m128 b = lanczos_lanes::tableLanes(_mm_sub_ps(_mm_setr_ps(2.0f, 3.0f, -2.0f, -1.0f), vxy));
  const __m128 c = lanczos_lanes::tableLanes(_mm_sub_ps(_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), vy));
  // Sx in lane 0, Sy in lane 1
  const __m128 pairsAC = _mm_hadd_ps(a, c);
  const __m128 pairsB = _mm_hadd_ps(b, b);
  const __m128 sums = _mm_add_ps(_mm_hadd_ps(pairsAC, pairsAC), pairsB);
  LaneWeights w;
  w.x03 = _mm_div_ps(a, broadcast<0>(sums));
  w.x45y01 = _mm_div_ps(b, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 0, 0)));
  w.y25 = _mm_div_ps(c, broadcast<1>(sums));
  return w;
}

// Six consecutive one-channel samples of a window row as floats, in two
// vectors (taps 0..3, and taps 4, 5 in the low lanes, zeros above); never
// reads past tap 5.
template <typename T>
inline void loadTaps6(const T* p, __m128& first, __m128& last) {
  first = remap_rows::load4(p);
  if constexpr (std::is_same_v<T, float>) {
    last = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)));
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    uint16_t two;
    std::memcpy(&two, p + 4, 2);
    last = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(two)));
  } else {
    int32_t two;
    std::memcpy(&two, p + 4, 4);
    const __m128i s = _mm_cvtsi32_si128(two);
    last = _mm_cvtepi32_ps(std::is_signed_v<T> ? _mm_cvtepi16_epi32(s) : _mm_cvtepu16_epi32(s));
  }
}

// The four products (R0 y0 + R4 y4, R1 y1 + R5 y5, R2 y2 + 0, R3 y3 + 0) of a
// one-channel window; the value is the sum of their pairs.
template <typename T>
[[gnu::always_inline]] inline __m128 windowTerms1(const T* p, int32_t srcStep, __m128 wxFirst,
                                                  __m128 wxLast, __m128 wyFirst, __m128 wyLast) {
  __m128 rows[6];
  // unrolled, so that the six row sums stay in registers
#pragma GCC unroll 6
  for (int r = 0; r < 6; ++r) {
    __m128 first;
    __m128 last;
    loadTaps6(byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep), first, last);
    rows[r] = _mm_add_ps(_mm_mul_ps(first, wxFirst), _mm_mul_ps(last, wxLast));
  }
  // (R0, R1, R2, R3) and (R4, R5, 0, 0)
  const __m128 r0123 = _mm_hadd_ps(_mm_hadd_ps(rows[0], rows[1]), _mm_hadd_ps(rows[2], rows[3]));
  const __m128 r45 = _mm_hadd_ps(_mm_hadd_ps(rows[4], rows[5]), _mm_setzero_ps());
  return _mm_add_ps(_mm_mul_ps(r0123, wyFirst), _mm_mul_ps(r45, wyLast));
}

// The first `N` lanes of v stored as the type stores interior results: the
// nearest integer in the current mode, saturated by the packs exactly as
// the clamp of the one-pixel rule, or the floats as they are.
template <typename T>
inline __m128i packLanes(__m128 v) {
  const __m128i n = _mm_cvtps_epi32(v);
  if constexpr (std::is_same_v<T, uint8_t>) {
    return _mm_packus_epi16(_mm_packs_epi32(n, n), _mm_setzero_si128());
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return _mm_packus_epi32(n, n);
  } else {
    static_assert(std::is_same_v<T, int16_t>, "8u, 16u, 16s or 32f samples");
    return _mm_packs_epi32(n, n);
  }
}

template <typename T, int N>
inline void storeLanes(T* out, __m128 v) {
  static_assert(N == 1 || N == 3 || N == 4, "one, three or four samples");
  if constexpr (std::is_same_v<T, float>) {
    if constexpr (N == 4) {
      _mm_storeu_ps(out, v);
    } else {
      if constexpr (N == 3) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
        _mm_store_ss(out + 2, _mm_movehl_ps(v, v));
      } else {
        _mm_store_ss(out, v);
      }
    }
  } else {
    const __m128i p = packLanes<T>(v);
    if constexpr (sizeof(T) == 1) {
      if constexpr (N == 4) {
        const int32_t four = _mm_cvtsi128_si32(p);
        std::memcpy(out, &four, 4);
      } else if constexpr (N == 3) {
        const uint16_t two = static_cast<uint16_t>(_mm_extract_epi16(p, 0));
        std::memcpy(out, &two, 2);
        out[2] = static_cast<T>(_mm_extract_epi8(p, 2));
      } else {
        out[0] = static_cast<T>(_mm_extract_epi8(p, 0));
      }
    } else {
      if constexpr (N == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), p);
      } else if constexpr (N == 3) {
        const int32_t two = _mm_cvtsi128_si32(p);
        std::memcpy(out, &two, 4);
        out[2] = static_cast<T>(_mm_extract_epi16(p, 2));
      } else {
        out[0] = static_cast<T>(_mm_extract_epi16(p, 0));
      }
    }
  }
}

// Lane j of v stored into one sample.
template <typename T, int J>
inline void storeLane(T* out, __m128 v) {
  if constexpr (std::is_same_v<T, float>) {
    _mm_store_ss(out, broadcast<J>(v));
  } else {
    const __m128i p = packLanes<T>(v);
    if constexpr (sizeof(T) == 1) {
      *out = static_cast<T>(_mm_extract_epi8(p, J));
    } else {
      *out = static_cast<T>(_mm_extract_epi16(p, J));
    }
  }
}

// The samples of pixel k of an interleaved window row as lanes, channel c
// in lane c.  A three-sample pixel reads the next pixel's first sample into
// lane 3, which lies in the window for taps 0 to 4; tap 5 reads its three
// samples only (the last four samples shifted down a lane), so that no read
// leaves the window.
template <typename T, int Stride>
inline __m128 pixelLanes(const T* row, int k) {
  const T* p = row + Stride * k;
  if constexpr (Stride == 4) {
    return remap_rows::load4(p);
  } else {
    static_assert(Stride == 3, "three or four samples per pixel");
    if (k < 5) return remap_rows::load4(p);
    if constexpr (std::is_same_v<T, float>) {
      const __m128 q = _mm_loadu_ps(p - 1);
      return _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 2, 1));
    } else if constexpr (sizeof(T) == 1) {
      uint32_t four;
      std::memcpy(&four, p - 1, 4);
      return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(four >> 8))));
    } else {
      const __m128i q =
          _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1)), 2);
      return _mm_cvtepi32_ps(std::is_signed_v<T> ? _mm_cvtepi16_epi32(q) : _mm_cvtepu16_epi32(q));
    }
  }
}

// The 6x6 window of an interior pixel whose tap (0, 0) lies rowOffset bytes
// and colOffset samples from each source origin.
template <typename T, typename L>
[[gnu::always_inline]] inline void windowLanes(typename L::Src src, int32_t srcStep,
                                               typename L::Dst dst, int32_t i,
                                               ptrdiff_t rowOffset, ptrdiff_t colOffset,
                                               const LaneWeights& w) {
  if constexpr (L::kStride == 1) {
    // the weights as the one-channel sum takes them: (x0..x3), (x4, x5, 0, 0),
    // (y0..y3), (y4, y5, 0, 0)
    const __m128 wxLast = _mm_castsi128_ps(_mm_move_epi64(_mm_castps_si128(w.x45y01)));
    const __m128 wyFirst = _mm_shuffle_ps(w.x45y01, w.y25, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 wyLast = _mm_movehl_ps(_mm_setzero_ps(), w.y25);
    __m128 terms[L::kCount];
    for (int c = 0; c < L::kCount; ++c) {
      const T* tap0 = byteAdvance(L::channel(src, c), rowOffset) + colOffset;
      terms[c] = windowTerms1(tap0, srcStep, w.x03, wxLast, wyFirst, wyLast);
    }
    if constexpr (L::kCount == 1) {
      const __m128 pairs = _mm_hadd_ps(terms[0], terms[0]);
      storeLanes<T, 1>(L::out(dst, i, 0), _mm_hadd_ps(pairs, pairs));
    } else {
      // plane p's value in lane p
      const __m128 h01 = _mm_hadd_ps(terms[0], terms[1]);
      const __m128 h23 = _mm_hadd_ps(terms[2], terms[L::kCount - 1]);
      const __m128 v = _mm_hadd_ps(h01, h23);
      storeLane<T, 0>(L::out(dst, i, 0), v);
      storeLane<T, 1>(L::out(dst, i, 1), v);
      storeLane<T, 2>(L::out(dst, i, 2), v);
      if constexpr (L::kCount == 4) storeLane<T, 3>(L::out(dst, i, 3), v);
    }
  } else {
    // the channels as lanes, each weight broadcast
    const __m128 wx[6] = {broadcast<0>(w.x03), broadcast<1>(w.x03), broadcast<2>(w.x03),
                          broadcast<3>(w.x03), broadcast<0>(w.x45y01), broadcast<1>(w.x45y01)};
    const __m128 wy[6] = {broadcast<2>(w.x45y01), broadcast<3>(w.x45y01), broadcast<0>(w.y25),
                          broadcast<1>(w.y25), broadcast<2>(w.y25), broadcast<3>(w.y25)};
    const T* p = byteAdvance(L::channel(src, 0), rowOffset) + colOffset;
    __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 6
    for (int r = 0; r < 6; ++r) {
      const T* row = byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep);
      __m128 acc = _mm_mul_ps(wx[0], pixelLanes<T, L::kStride>(row, 0));
#pragma GCC unroll 5
      for (int k = 1; k < 6; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(wx[k], pixelLanes<T, L::kStride>(row, k)));
      const __m128 term = _mm_mul_ps(wy[r], acc);
      sum = (r == 0 && L::kStride != 4) ? term : _mm_add_ps(sum, term);
    }
    storeLanes<T, L::kCount>(L::out(dst, i, 0), sum);
  }
}

// Border pixel: clamped taps around the integer parts the fractions were
// taken from, weights from the sine.
template <typename T, typename L>
void borderPixel(typename L::Src src, int32_t srcStep, typename L::Dst dst, int32_t i, int32_t ix,
                 int32_t iy, float tx, float ty, int32_t lastCol, int32_t lastRow) {
  int32_t xt[6];
  int32_t yt[6];
  ownLanczosTaps6(static_cast<double>(ix), lastCol + 1, xt);
  ownLanczosTaps6(static_cast<double>(iy), lastRow + 1, yt);
  const float fx = -2.0f - tx;
  const float fy = -2.0f - ty;
  int32_t col0;
  int32_t row0;
  toOffsetForm(xt, yt, col0, row0);
  L::template pixel<float>(src, srcStep, dst, i, fx, fy, col0, row0, xt, yt);
}

// One pixel after the other, the interior by the one-pixel form.
template <typename T, typename L>
void lanczosRowOnePixel(typename L::Src src, int32_t srcStep, typename L::Dst dst,
                        const float* xRow, const float* yRow, int32_t width, int32_t firstX,
                        int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastCol,
                        int32_t lastRow) {
  for (int32_t i = 0; i < width; ++i) {
    const float x = xRow[i];
    const float y = yRow[i];
    if (!inRegion(x, y, firstX, firstY, lastX, lastY)) continue;
    // the 1e-7 lifts a coordinate just below a sample onto it; the fraction
    // is taken without it and may be slightly negative
    const int32_t ix = static_cast<int32_t>(x + 1e-7f);
    const int32_t iy = static_cast<int32_t>(y + 1e-7f);
    const float tx = x - static_cast<float>(ix);
    const float ty = y - static_cast<float>(iy);
    if (ix >= 2 && ix <= lastCol - 3 && iy >= 2 && iy <= lastRow - 3) {
      interiorScalar<T, L>(src, srcStep, dst, i, ix, iy, tx, ty);
    } else {
      borderPixel<T, L>(src, srcStep, dst, i, ix, iy, tx, ty, lastCol, lastRow);
    }
  }
}

// The vector form: the region test, the integer parts, the fractions and the
// interior test of four neighbouring pixels at once, each lane doing the
// one-pixel operations; then the weights of the block's interior pixels, and
// only then their windows.  The pixels are independent, so this order stores
// the same values as one pixel after the other, and the weights of one pixel
// no longer wait for the window sums of the one before.
template <typename T, typename L>
void lanczosRowLanes(typename L::Src src, int32_t srcStep, typename L::Dst dst,
                     const float* xRow, const float* yRow, int32_t width, int32_t firstX,
                     int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastCol,
                     int32_t lastRow) {
  const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
  // 2 <= ix <= last column - 3 and the same for the rows, as 1 < ix < last - 2
  const __m128i one = _mm_set1_epi32(1);
  const __m128i endX = _mm_set1_epi32(lastCol - 2);
  const __m128i endY = _mm_set1_epi32(lastRow - 2);
  remap_rows::forEachBlock<4>(xRow, yRow, width, region, [&](int32_t i, __m128 x, __m128 y,
                                                             int mask) {
    const __m128 nudge = _mm_set1_ps(1e-7f);
    const __m128i ix = _mm_cvttps_epi32(_mm_add_ps(x, nudge));
    const __m128i iy = _mm_cvttps_epi32(_mm_add_ps(y, nudge));
    const __m128 tx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix));
    const __m128 ty = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
    const __m128i insideX = _mm_and_si128(_mm_cmpgt_epi32(ix, one), _mm_cmpgt_epi32(endX, ix));
    const __m128i insideY = _mm_and_si128(_mm_cmpgt_epi32(iy, one), _mm_cmpgt_epi32(endY, iy));
    const int interior =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(insideX, insideY))) & mask;
    alignas(16) int32_t ixs[4];
    alignas(16) int32_t iys[4];
    // (tx, ty) of pixel j at fractions[2 j], one 8-byte read per pixel
    alignas(16) float fractions[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ixs), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(iys), iy);
    _mm_store_ps(fractions, _mm_unpacklo_ps(tx, ty));
    _mm_store_ps(fractions + 4, _mm_unpackhi_ps(tx, ty));
    for (int bits = mask & ~interior; bits != 0; bits &= bits - 1) {
      const int j = __builtin_ctz(static_cast<unsigned>(bits));
      borderPixel<T, L>(src, srcStep, dst, i + j, ixs[j], iys[j], fractions[2 * j],
                        fractions[2 * j + 1], lastCol, lastRow);
    }
    LaneWeights weights[4];
    int lanes[4];
    int n = 0;
    for (int bits = interior; bits != 0; bits &= bits - 1) {
      const int j = __builtin_ctz(static_cast<unsigned>(bits));
      weights[n] = laneWeights(_mm_castsi128_ps(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fractions + 2 * j))));
      lanes[n] = j;
      ++n;
    }
    for (int k = 0; k < n; ++k) {
      const int j = lanes[k];
      const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(iys[j] - 2) * srcStep;
      const ptrdiff_t colOffset = static_cast<ptrdiff_t>(ixs[j] - 2) * L::kStride;
      windowLanes<T, L>(src, srcStep, dst, i + j, rowOffset, colOffset, weights[k]);
    }
  });
}

template <typename T, typename L, bool Vector>
void lanczosRow(typename L::Src src, int32_t srcStep, typename L::Dst dst, const float* xRow,
                const float* yRow, int32_t width, int32_t firstX, int32_t firstY, int32_t lastX,
                int32_t lastY, int32_t lastCol, int32_t lastRow) {
  if constexpr (Vector) {
    lanczosRowLanes<T, L>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX, lastY,
                          lastCol, lastRow);
  } else {
    lanczosRowOnePixel<T, L>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX, lastY,
                             lastCol, lastRow);
  }
}

// ---- 64-bit float pixel loop ---------------------------------------------------

template <typename L>
void lanczosLoop64(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap,
                   int32_t xStep, const void* yMap, int32_t yStep, int32_t width, int32_t height,
                   int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastCol,
                   int32_t lastRow) {
  if (height < 1) return;
  const auto source = static_cast<typename L::Src>(src);
  typename L::Cursor out(dst);
  const double* xRow = static_cast<const double*>(xMap);
  const double* yRow = static_cast<const double*>(yMap);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t i = 0; i < width; ++i) {
      const double x = xRow[i];
      const double y = yRow[i];
      if (!inRegion(x, y, firstX, firstY, lastX, lastY)) continue;
      const int32_t ix = static_cast<int32_t>(x + 1e-7);
      const int32_t iy = static_cast<int32_t>(y + 1e-7);
      const double fx = (static_cast<double>(ix) - 2.0) - x;
      const double fy = (static_cast<double>(iy) - 2.0) - y;
      if (ix >= 2 && ix <= lastCol - 3 && iy >= 2 && iy <= lastRow - 3) {
        L::template pixel<double>(source, srcStep, out.get(), i, fx, fy, ix - 2, iy - 2,
                                  kContiguousOffsets, kContiguousSteps);
        continue;
      }
      // the double coordinate itself goes to the tap routine: both sides
      // form the same integer part from it
      int32_t xt[6];
      int32_t yt[6];
      ownLanczosTaps6(x, lastCol + 1, xt);
      ownLanczosTaps6(y, lastRow + 1, yt);
      int32_t col0;
      int32_t row0;
      toOffsetForm(xt, yt, col0, row0);
      L::template pixel<double>(source, srcStep, out.get(), i, fx, fy, col0, row0, xt, yt);
    }
    out.advance(dstStep);
    xRow = byteAdvance(xRow, xStep);
    yRow = byteAdvance(yRow, yStep);
  }
}

}  // namespace

// ---- tap indices ----------------------------------------------------------------

void ownLanczosTaps6(double c, int32_t n, int32_t taps[6]) {
  assert(n >= 1);
  // integer part saturated to the 32-bit range (NaN to the low end), and the
  // taps formed in 64 bits, so that i + 3 cannot overflow near the top
  const double s = c + 1e-7;
  int64_t i;
  if (!(s > -2147483649.0)) {
    i = INT32_MIN;
  } else if (s >= 2147483648.0) {
    i = INT32_MAX;
  } else {
    i = static_cast<int32_t>(s);
  }
  for (int k = 0; k < 6; ++k) {
    int64_t v = i - 2 + k;
    if (v < 0) v = 0;
    if (v >= n) v = n - 1;
    taps[k] = static_cast<int32_t>(v);
  }
}

// ---- named routines ---------------------------------------------------------------

#define OZMR_LANCZOS_BORDER(tag, T)                                                        \
  OZMR_LANCZOS_BORDER_CN(ownLanczosPixelBorder_##tag##_Cn, T) {                              \
    pixelCn<T, float>(src, srcStep, pixelStride, dst, channels, fx, fy, colOffsets, rowSteps); \
  }                                                                                          \
  OZMR_LANCZOS_BORDER_PN(ownLanczosPixelBorder_##tag##_Pn, T) {                              \
    pixelPn<T, float>(srcPlanes, srcStep, byteOffset, dstPlanes, dstIndex, planes, fx, fy,   \
                      colOffsets, rowSteps);                                                 \
  }
OZMR_LANCZOS_BORDER(8u, uint8_t)
OZMR_LANCZOS_BORDER(16u, uint16_t)
OZMR_LANCZOS_BORDER(16s, int16_t)
OZMR_LANCZOS_BORDER(32f, float)
#undef OZMR_LANCZOS_BORDER

void ownLanczosPixel_64f_Cn(const double* src, int32_t srcStep, int32_t pixelStride, double* dst,
                            int32_t channels, double fx, double fy) {
  pixelCn<double, double>(src, srcStep, pixelStride, dst, channels, fx, fy, kContiguousOffsets,
                          kContiguousSteps);
}
void ownLanczosPixelBorder_64f_Cn(const double* src, int32_t srcStep, int32_t pixelStride,
                                  double* dst, int32_t channels, double fx, double fy,
                                  const int32_t* colOffsets, const int32_t* rowSteps) {
  pixelCn<double, double>(src, srcStep, pixelStride, dst, channels, fx, fy, colOffsets, rowSteps);
}
void ownLanczosPixel_64f_Pn(const double* const* srcPlanes, int32_t srcStep, int32_t byteOffset,
                            double* const* dstPlanes, int32_t dstIndex, int32_t planes, double fx,
                            double fy) {
  pixelPn<double, double>(srcPlanes, srcStep, byteOffset, dstPlanes, dstIndex, planes, fx, fy,
                          kContiguousOffsets, kContiguousSteps);
}
void ownLanczosPixelBorder_64f_Pn(const double* const* srcPlanes, int32_t srcStep,
                                  int32_t byteOffset, double* const* dstPlanes, int32_t dstIndex,
                                  int32_t planes, double fx, double fy, const int32_t* colOffsets,
                                  const int32_t* rowSteps) {
  pixelPn<double, double>(srcPlanes, srcStep, byteOffset, dstPlanes, dstIndex, planes, fx, fy,
                          colOffsets, rowSteps);
}

template <typename T, int Stride, int Channels, bool Vector>
void ownLanczosRowFormCn(OZMR_LANCZOS_ROW_PARAMS_CN(T)) {
  lanczosRow<T, Interleaved<T, Stride, Channels>, Vector>(OZMR_LANCZOS_ROW_PASS);
}
template <typename T, int Planes, bool Vector>
void ownLanczosRowFormPn(OZMR_LANCZOS_ROW_PARAMS_PN(T)) {
  lanczosRow<T, Planar<T, Planes>, Vector>(OZMR_LANCZOS_ROW_PASS);
}

#define OZMR_LANCZOS_FORMS(T, V)                                                         \
  template void ownLanczosRowFormCn<T, 1, 1, V>(OZMR_LANCZOS_ROW_PARAMS_CN(T));           \
  template void ownLanczosRowFormCn<T, 3, 3, V>(OZMR_LANCZOS_ROW_PARAMS_CN(T));           \
  template void ownLanczosRowFormCn<T, 4, 4, V>(OZMR_LANCZOS_ROW_PARAMS_CN(T));           \
  template void ownLanczosRowFormCn<T, 4, 3, V>(OZMR_LANCZOS_ROW_PARAMS_CN(T));           \
  template void ownLanczosRowFormPn<T, 3, V>(OZMR_LANCZOS_ROW_PARAMS_PN(T));              \
  template void ownLanczosRowFormPn<T, 4, V>(OZMR_LANCZOS_ROW_PARAMS_PN(T));
OZMR_LANCZOS_FORMS(uint8_t, true)
OZMR_LANCZOS_FORMS(uint16_t, true)
OZMR_LANCZOS_FORMS(int16_t, true)
OZMR_LANCZOS_FORMS(float, true)
OZMR_LANCZOS_FORMS(uint8_t, false)
OZMR_LANCZOS_FORMS(uint16_t, false)
OZMR_LANCZOS_FORMS(int16_t, false)
OZMR_LANCZOS_FORMS(float, false)
#undef OZMR_LANCZOS_FORMS

// the named kernels run the vector form
#define OZMR_LANCZOS_ROWS(tag, T)                                                       \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C1, T) {                               \
    ownLanczosRowFormCn<T, 1, 1, true>(OZMR_LANCZOS_ROW_PASS);                          \
  }                                                                                     \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C3, T) {                               \
    ownLanczosRowFormCn<T, 3, 3, true>(OZMR_LANCZOS_ROW_PASS);                          \
  }                                                                                     \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C4, T) {                               \
    ownLanczosRowFormCn<T, 4, 4, true>(OZMR_LANCZOS_ROW_PASS);                          \
  }                                                                                     \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_AC4, T) {                              \
    ownLanczosRowFormCn<T, 4, 3, true>(OZMR_LANCZOS_ROW_PASS);                          \
  }                                                                                     \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P3, T) {                               \
    ownLanczosRowFormPn<T, 3, true>(OZMR_LANCZOS_ROW_PASS);                             \
  }                                                                                     \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P4, T) {                               \
    ownLanczosRowFormPn<T, 4, true>(OZMR_LANCZOS_ROW_PASS);                             \
  }
OZMR_LANCZOS_ROWS(8u, uint8_t)
OZMR_LANCZOS_ROWS(16u, uint16_t)
OZMR_LANCZOS_ROWS(16s, int16_t)
OZMR_LANCZOS_ROWS(32f, float)
#undef OZMR_LANCZOS_ROWS

using Loop64C1 = Interleaved<double, 1, 1>;
using Loop64C3 = Interleaved<double, 3, 3>;
using Loop64C4 = Interleaved<double, 4, 4>;
using Loop64AC4 = Interleaved<double, 4, 3>;
using Loop64P3 = Planar<double, 3>;
using Loop64P4 = Planar<double, 4>;

#define OZMR_LANCZOS_LOOP(suffix)                                                                \
  OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_##suffix) {                                          \
    lanczosLoop64<Loop64##suffix>(src, srcStep, dst, dstStep, xMap, xStep, yMap, yStep, width,   \
                                  height, firstX, firstY, lastX, lastY, lastCol, lastRow);       \
  }
OZMR_LANCZOS_LOOP(C1)
OZMR_LANCZOS_LOOP(C3)
OZMR_LANCZOS_LOOP(C4)
OZMR_LANCZOS_LOOP(AC4)
OZMR_LANCZOS_LOOP(P3)
OZMR_LANCZOS_LOOP(P4)
#undef OZMR_LANCZOS_LOOP

}  // namespace ozmr
