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

// Table weights of four distances at once: |d| capped at 3, u = 100 d,
// n = trunc(u), w = (u - n) (T[n + 1] - T[n]) + T[n].  Each lane reads the
// pair T[n], T[n + 1] in one 8-byte load; d = 3 reads entry 301, a zero.
inline __m128 tableLookup4(__m128 d) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 dc = _mm_min_ps(_mm_and_ps(d, magnitude), _mm_set1_ps(3.0f));
  const __m128 u = _mm_mul_ps(_mm_set1_ps(100.0f), dc);
  const __m128i n = _mm_cvttps_epi32(u);
  const __m128 frac = _mm_sub_ps(u, _mm_cvtepi32_ps(n));
  alignas(16) int32_t idx[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), n);
  __m128i pair[4];
  for (int k = 0; k < 4; ++k)
    pair[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ownLanczos3Table + idx[k]));
  const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[0], pair[1]));
  const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair[2], pair[3]));
  const __m128 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 rise = _mm_sub_ps(hi, lo);
  return _mm_add_ps(_mm_mul_ps(frac, rise), lo);
}

// The six x weights (w[0..5]) and six y weights (w[6..11]) of a pixel with
// fractions tx, ty, each axis divided by its own sum.  Three vectors: the
// first four x taps; the last two x taps with the first two y taps; the last
// four y taps.  The sums lie in [0.994, 1].
inline void tableWeights12(float tx, float ty, float w[12]) {
  const __m128 vx = _mm_set1_ps(tx);
  const __m128 vy = _mm_set1_ps(ty);
  const __m128 vxy = _mm_setr_ps(tx, tx, ty, ty);
  // distances (k - 2) - t, the lookup takes their magnitude
  __m128 a = tableLookup4(_mm_sub_ps(_mm_setr_ps(-2.0f, -1.0f, 0.0f, 1.0f), vx));
  __m128 b = tableLookup4(_mm_sub_ps(_mm_setr_ps(2.0f, 3.0f, -2.0f, -1.0f), vxy));
  __m128 c = tableLookup4(_mm_sub_ps(_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), vy));
  // Sx = ((x0 + x1) + (x2 + x3)) + (x4 + x5) in lane 0,
  // Sy = ((y2 + y3) + (y4 + y5)) + (y0 + y1) in lane 1
  const __m128 pairsAC = _mm_hadd_ps(a, c);
  const __m128 pairsB = _mm_hadd_ps(b, b);
  const __m128 sums = _mm_add_ps(_mm_hadd_ps(pairsAC, pairsAC), pairsB);
  a = _mm_div_ps(a, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(0, 0, 0, 0)));
  b = _mm_div_ps(b, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 0, 0)));
  c = _mm_div_ps(c, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 1, 1)));
  _mm_storeu_ps(w, a);
  _mm_storeu_ps(w + 4, b);
  _mm_storeu_ps(w + 8, c);
}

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

// Six consecutive one-channel samples of a window row as floats, in two
// vectors (taps 0..3, and taps 4, 5 in the low lanes); never reads past tap 5.
inline void loadTaps6(const uint8_t* p, __m128& first, __m128& last) {
  int32_t four;
  std::memcpy(&four, p, 4);
  uint16_t two;
  std::memcpy(&two, p + 4, 2);
  first = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
  last = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(two)));
}
inline void loadTaps6(const uint16_t* p, __m128& first, __m128& last) {
  int32_t two;
  std::memcpy(&two, p + 4, 4);
  first = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  last = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_cvtsi32_si128(two)));
}
inline void loadTaps6(const int16_t* p, __m128& first, __m128& last) {
  int32_t two;
  std::memcpy(&two, p + 4, 4);
  first = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  last = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_cvtsi32_si128(two)));
}
inline void loadTaps6(const float* p, __m128& first, __m128& last) {
  first = _mm_loadu_ps(p);
  last = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4)));
}

// 6x6 sum of a one-channel window (C1 and each plane of P3/P4): four-lane
// products along each row, the six row sums gathered by horizontal adds.
template <typename T>
float interiorSum1(const T* p, int32_t srcStep, const float* wx, const float* wy) {
  const __m128 wxFirst = _mm_loadu_ps(wx);
  const __m128 wxLast = _mm_setr_ps(wx[4], wx[5], 0.0f, 0.0f);
  __m128 rows[6];
  for (int r = 0; r < 6; ++r) {
    __m128 first;
    __m128 last;
    loadTaps6(byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep), first, last);
    rows[r] = _mm_add_ps(_mm_mul_ps(first, wxFirst), _mm_mul_ps(last, wxLast));
  }
  // (R0, R1, R2, R3) and (R4, R5, R4, R5)
  const __m128 r0123 = _mm_hadd_ps(_mm_hadd_ps(rows[0], rows[1]), _mm_hadd_ps(rows[2], rows[3]));
  const __m128 r45 = _mm_hadd_ps(_mm_hadd_ps(rows[4], rows[5]), _mm_setzero_ps());
  const __m128 wyLast = _mm_setr_ps(wy[4], wy[5], 0.0f, 0.0f);
  const __m128 terms = _mm_add_ps(_mm_mul_ps(r0123, _mm_loadu_ps(wy)), _mm_mul_ps(r45, wyLast));
  const __m128 pairs = _mm_hadd_ps(terms, terms);
  return _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
}

// The four samples of an interleaved C4/AC4 pixel as floats.
inline __m128 loadPixel4(const uint8_t* p) {
  int32_t four;
  std::memcpy(&four, p, 4);
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
}
inline __m128 loadPixel4(const uint16_t* p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128 loadPixel4(const int16_t* p) {
  return _mm_cvtepi32_ps(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128 loadPixel4(const float* p) { return _mm_loadu_ps(p); }

// 6x6 sum of a four-sample pixel window with the channels as lanes, each
// weight broadcast; AC4 reads its fourth channel here and drops its result.
template <typename T>
void interiorSum4(const T* p, int32_t srcStep, const float* wx, const float* wy, float v[4]) {
  __m128 sum = _mm_setzero_ps();
  for (int r = 0; r < 6; ++r) {
    const T* row = byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep);
    __m128 acc = _mm_mul_ps(_mm_set1_ps(wx[0]), loadPixel4(row));
    for (int k = 1; k < 6; ++k)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wx[k]), loadPixel4(row + 4 * k)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wy[r]), acc));
  }
  _mm_storeu_ps(v, sum);
}

// 6x6 sum of one channel of an interleaved window, tap by tap
template <typename T>
float interiorSumStrided(const T* p, int32_t srcStep, int32_t stride, const float* wx,
                         const float* wy) {
  float v = 0.0f;
  for (int r = 0; r < 6; ++r) {
    const T* row = byteAdvance(p, static_cast<ptrdiff_t>(r) * srcStep);
    float acc = wx[0] * static_cast<float>(row[0]);
    for (int k = 1; k < 6; ++k) acc = acc + wx[k] * static_cast<float>(row[k * stride]);
    const float term = wy[r] * acc;
    v = (r == 0) ? term : v + term;
  }
  return v;
}

template <typename T, int Stride>
inline float interiorSum(const T* p, int32_t srcStep, const float* wx, const float* wy) {
  if constexpr (Stride == 1) {
    return interiorSum1(p, srcStep, wx, wy);
  } else {
    return interiorSumStrided(p, srcStep, Stride, wx, wy);
  }
}

template <typename T, typename L>
void lanczosRow(typename L::Src src, int32_t srcStep, typename L::Dst dst, const float* xRow,
                const float* yRow, int32_t width, int32_t firstX, int32_t firstY, int32_t lastX,
                int32_t lastY, int32_t lastCol, int32_t lastRow) {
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
      float w[12];
      tableWeights12(tx, ty, w);
      const float* wx = w;
      const float* wy = w + 6;
      const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(iy - 2) * srcStep;
      const ptrdiff_t colOffset = static_cast<ptrdiff_t>(ix - 2) * L::kStride;
      if constexpr (L::kStride == 4) {
        float v[4];
        interiorSum4(byteAdvance(L::channel(src, 0), rowOffset) + colOffset, srcStep, wx, wy, v);
        for (int c = 0; c < L::kCount; ++c) *L::out(dst, i, c) = LanczosStore<T>::interior(v[c]);
      } else {
        for (int c = 0; c < L::kCount; ++c) {
          const T* tap0 = byteAdvance(L::channel(src, c), rowOffset) + colOffset;
          const float v = interiorSum<T, L::kStride>(tap0, srcStep, wx, wy);
          *L::out(dst, i, c) = LanczosStore<T>::interior(v);
        }
      }
      continue;
    }
    // the window leaves the plane: clamped taps, weights from the sine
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

#define OZMR_LANCZOS_ROWS(tag, T)                                                             \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C1, T) {                                     \
    lanczosRow<T, Interleaved<T, 1, 1>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, \
                                        lastX, lastY, lastCol, lastRow);                      \
  }                                                                                           \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C3, T) {                                     \
    lanczosRow<T, Interleaved<T, 3, 3>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, \
                                        lastX, lastY, lastCol, lastRow);                      \
  }                                                                                           \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C4, T) {                                     \
    lanczosRow<T, Interleaved<T, 4, 4>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, \
                                        lastX, lastY, lastCol, lastRow);                      \
  }                                                                                           \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_AC4, T) {                                    \
    lanczosRow<T, Interleaved<T, 4, 3>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, \
                                        lastX, lastY, lastCol, lastRow);                      \
  }                                                                                           \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P3, T) {                                     \
    lanczosRow<T, Planar<T, 3>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,  \
                                lastY, lastCol, lastRow);                                     \
  }                                                                                           \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P4, T) {                                     \
    lanczosRow<T, Planar<T, 4>>(src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX,  \
                                lastY, lastCol, lastRow);                                     \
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
