// Cubic Lagrange plane-remap row kernels: 8u with Q14 weights from
// ownLagrangeQ14Table, 16u, 16s and 32f with weights evaluated per pixel in
// single precision, 64f in double precision.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_pair_lanes.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {
namespace {

using remap_rows::Interleaved;
using remap_rows::Planar;
using remap_rows::Sample;
using remap_rows::SumOrder;

// Lagrange basis of the nodes 0..3 for the first two nodes, at d = i / 512.
constexpr double lagrange0(double d) { return -(d - 1.0) * (d - 2.0) * (d - 3.0) / 6.0; }
constexpr double lagrange1(double d) { return d * (d - 2.0) * (d - 3.0) / 2.0; }

// No product 16384 * L(i / 512) falls on a half, so any nearest rule gives
// the same table.
constexpr int32_t nearestQ14(double v) {
  return v >= 0.0 ? static_cast<int32_t>(v + 0.5) : -static_cast<int32_t>(-v + 0.5);
}

constexpr std::array<int32_t, kLagrangeQ14Entries> buildLagrangeQ14() {
  std::array<int32_t, kLagrangeQ14Entries> t{};
  for (int i = 0; i < kLagrangeQ14Entries; ++i) {
    const double d = i / 512.0;
    const int32_t lo = nearestQ14(16384.0 * lagrange0(d));
    const int32_t hi = nearestQ14(16384.0 * lagrange1(d));
    const uint32_t packed =
        (static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFFu);
    t[i] = static_cast<int32_t>(packed);
  }
  return t;
}

// The window of four taps starts one before the truncated coordinate and is
// shifted inward as a whole at the edges, never clamped tap by tap, so the
// taps are always four distinct columns of the plane; d is the coordinate's
// distance from the window's first tap, in [0, 3] inside the plane.  The
// plane warp accepts coordinates down to -1: there the truncation gives -1,
// and the window is held at column 0 rather than reaching one column before
// the plane (the cubic then continues beyond the edge).  The 64f kernels take
// the window and d from the double coordinate.
template <typename C>
inline int32_t lagrangeWindow(C c, int32_t last, C* d) {
  const int32_t k = remap_rows::truncInt(c);
  const int32_t s = std::min(k, last - 2);
  int32_t start = s > 0 ? s - 1 : s;
  if (start < 0) start = 0;
  *d = c - static_cast<C>(start);
  return start;
}

// The four weights, Lagrange basis of the nodes -1, 0, 1, 2 at t.
template <typename W>
struct Weights4 {
  W w[4];
};
// 64f: the factored form in double precision, with 1/6 and 1/3 as the
// nearest doubles; the single-precision lanes evaluate the same form
template <typename W>
inline Weights4<W> factoredWeights(W t) {
  const W sixth = W(1) / W(6);
  const W third = W(1) / W(3);
  const W half = W(0.5);
  const W t2 = t * t;
  Weights4<W> w;
  w.w[0] = (half - t * sixth) * t2 - t * third;
  w.w[1] = (t * half - W(1)) * (t2 - W(1));
  w.w[2] = (t * half) * (t - t2) + t;
  w.w[3] = (t2 - W(1)) * (t * sixth);
  return w;
}

// How the weights are formed: Q14 from the table (8u, fixed point), or in
// single precision in the factored (16u, 16s) form or the expanded form
// (t^3 a + t^2 b) + (t c + e) (32f).
enum class WeightForm { kQ14, kFactored, kExpanded };

// ---- four pixels at once (single-precision coordinates)

// The window start of every lane, as lagrangeWindow gives it, and d.
inline __m128i lagrangeWindowLanes(__m128 c, int32_t last, __m128* d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = remap_rows::truncLanes(c);
  const __m128i s = _mm_min_epi32(k, _mm_set1_epi32(last - 2));
  // one before s when s > 0 (the comparison gives -1 there), never below 0
  __m128i start = _mm_add_epi32(s, _mm_cmpgt_epi32(s, zero));
  start = _mm_max_epi32(start, zero);
  *d = _mm_sub_ps(c, _mm_cvtepi32_ps(start));
  return start;
}

// The windows of four pixels on both axes: first columns u, first rows v,
// and the distances dx, dy from them.
struct LagrangeWindows {
  alignas(16) int32_t u[4];
  alignas(16) int32_t v[4];
  __m128 dx, dy;
  LagrangeWindows(__m128 x, __m128 y, int32_t lastColumn, int32_t lastRow) {
    _mm_store_si128(reinterpret_cast<__m128i*>(u), lagrangeWindowLanes(x, lastColumn, &dx));
    _mm_store_si128(reinterpret_cast<__m128i*>(v), lagrangeWindowLanes(y, lastRow, &dy));
  }
};

// The table entry index of every lane: 512 d to the nearest, held in the
// table.
inline __m128i q14IndexLanes(__m128 d) {
  const __m128i i = remap_rows::nearestLanes(_mm_mul_ps(d, _mm_set1_ps(512.0f)));
  return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()),
                       _mm_set1_epi32(kLagrangeQ14Entries - 1));
}

// The Q14 weights of one lane as two packed pairs: (w0, w1) is the entry at
// i itself, (w2, w3) the entry at 1536 - i with its halves swapped.
struct Q14Pairs {
  int32_t w01, w23;
};
inline Q14Pairs q14Pairs(int32_t i) {
  const uint32_t b = static_cast<uint32_t>(ownLagrangeQ14Table[kLagrangeQ14Entries - 1 - i]);
  return {ownLagrangeQ14Table[i], static_cast<int32_t>((b >> 16) | (b << 16))};
}

// The four 8-bit taps from column u of row v of channel k, packed into one
// 32-bit value, first tap lowest.
template <typename Rows>
inline int32_t tapBytes(const Rows& rows, int32_t k, int32_t u, int32_t v) {
  if constexpr (!Rows::kPlanar) {
    if (rows.stride != 1) {
      return static_cast<int32_t>(static_cast<uint32_t>(rows.tap(k, u, v)) |
                                  (static_cast<uint32_t>(rows.tap(k, u + 1, v)) << 8) |
                                  (static_cast<uint32_t>(rows.tap(k, u + 2, v)) << 16) |
                                  (static_cast<uint32_t>(rows.tap(k, u + 3, v)) << 24));
    }
  }
  int32_t four;
  std::memcpy(&four, rows.row(k, v) + u, 4);
  return four;
}

// Four 8u pixels: each window row is summed by 16-bit multiplications with
// 32-bit sums of tap pairs (the sums are exact, so their grouping does not
// matter), cut to its 16-bit row value, and the rows are weighted the same
// way; halves go up, and the result is held to 0 .. 255.
template <typename Rows>
[[gnu::always_inline]] inline void lagrangeBlockQ14(const Rows& rows, int32_t i, __m128 x, __m128 y, int mask,
                             int32_t lastColumn, int32_t lastRow) {
  const LagrangeWindows win(x, y, lastColumn, lastRow);
  alignas(16) int32_t ix[4];
  alignas(16) int32_t iy[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ix), q14IndexLanes(win.dx));
  _mm_store_si128(reinterpret_cast<__m128i*>(iy), q14IndexLanes(win.dy));
  Q14Pairs wx[4];
  Q14Pairs wy[4];
  for (int j = 0; j < 4; ++j) {
    wx[j] = q14Pairs(ix[j]);
    wy[j] = q14Pairs(iy[j]);
  }
  // the x weights pixel by pixel, two pixels to a vector; the y weights lane
  // by lane
  const __m128i wxLo = _mm_setr_epi32(wx[0].w01, wx[0].w23, wx[1].w01, wx[1].w23);
  const __m128i wxHi = _mm_setr_epi32(wx[2].w01, wx[2].w23, wx[3].w01, wx[3].w23);
  const __m128i wy01 = _mm_setr_epi32(wy[0].w01, wy[1].w01, wy[2].w01, wy[3].w01);
  const __m128i wy23 = _mm_setr_epi32(wy[0].w23, wy[1].w23, wy[2].w23, wy[3].w23);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  for (int32_t k = 0; k < rows.count(); ++k) {
    __m128i rv[4];
    for (int32_t r = 0; r < 4; ++r) {
      const __m128i taps =
          _mm_setr_epi32(tapBytes(rows, k, win.u[0], win.v[0] + r),
                         tapBytes(rows, k, win.u[1], win.v[1] + r),
                         tapBytes(rows, k, win.u[2], win.v[2] + r),
                         tapBytes(rows, k, win.u[3], win.v[3] + r));
      const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(taps, zero), wxLo);
      const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(taps, zero), wxHi);
      // the weights keep the row value within 16 signed bits
      rv[r] = _mm_srai_epi32(_mm_hadd_epi32(lo, hi), 8);
    }
    const __m128i r01 = _mm_or_si128(_mm_and_si128(rv[0], low16), _mm_slli_epi32(rv[1], 16));
    const __m128i r23 = _mm_or_si128(_mm_and_si128(rv[2], low16), _mm_slli_epi32(rv[3], 16));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(r01, wy01), _mm_madd_epi16(r23, wy23));
    const __m128i out = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(524288)), 20);
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(out, out), zero);
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
    remap_rows::writeLanes<uint8_t>(rows, k, i, lanes, mask);
  }
}

// The four weights of every lane at t, in the form F.
template <WeightForm F>
inline void floatWeightLanes(__m128 t, __m128 w[4]) {
  if constexpr (F == WeightForm::kFactored) {
    remap_rows::factoredWeightLanes(t, w);
  } else {
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t3 = _mm_mul_ps(t, t2);
    const auto expandedLanes = [&](float a, float b, float c, float e) {
      const __m128 cubic =
          _mm_add_ps(_mm_mul_ps(t3, _mm_set1_ps(a)), _mm_mul_ps(t2, _mm_set1_ps(b)));
      const __m128 linear = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(c)), _mm_set1_ps(e));
      return _mm_add_ps(cubic, linear);
    };
    w[0] = expandedLanes(-1.0f / 6.0f, 0.5f, -1.0f / 3.0f, 0.0f);
    w[1] = expandedLanes(0.5f, -1.0f, -0.5f, 1.0f);
    w[2] = expandedLanes(-0.5f, 0.5f, 1.0f, 0.0f);
    w[3] = expandedLanes(1.0f / 6.0f, 0.0f, -1.0f / 6.0f, 0.0f);
  }
}

// Four pixels with single-precision weights: the window rows are summed in
// pairs, the rows in the order V.
template <typename T, WeightForm F, SumOrder V, typename Rows>
[[gnu::always_inline]] inline void lagrangeBlockFloat(const Rows& rows, int32_t i, __m128 x, __m128 y, int mask,
                               int32_t lastColumn, int32_t lastRow) {
  const LagrangeWindows win(x, y, lastColumn, lastRow);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 wx[4];
  __m128 wy[4];
  floatWeightLanes<F>(_mm_sub_ps(win.dx, one), wx);
  floatWeightLanes<F>(_mm_sub_ps(win.dy, one), wy);
  for (int32_t k = 0; k < rows.count(); ++k)
    remap_rows::writeNearestLanes<T>(
        rows, k, i, remap_rows::windowLanes<V>(rows, k, win.u, win.v, wx, wy), mask);
}

// V orders the vertical sum of the single-precision forms; the 64f kernels
// (double coordinates) sum both the row values and the pixel value in the
// order V.  Lanes: pixels of a single-precision block (4, or 1 for the one-
// pixel form); for doubles 1 is the one-pixel form, anything else the pair
// form.
template <typename T, WeightForm F, SumOrder V, int Lanes = 4, typename Rows, typename C>
void lagrangeRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                 int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                 int32_t lastRow) {
  if constexpr (std::is_same_v<C, float>) {
    const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
    remap_rows::forEachBlock<Lanes>(xRow, yRow, width, region, [&](int32_t i, __m128 x, __m128 y,
                                                                  int mask) {
      if constexpr (F == WeightForm::kQ14)
        lagrangeBlockQ14(rows, i, x, y, mask, lastColumn, lastRow);
      else
        lagrangeBlockFloat<T, F, V>(rows, i, x, y, mask, lastColumn, lastRow);
    });
  } else if constexpr (Lanes == 1) {
    // the one-pixel form of the double rows
    static_assert(F == WeightForm::kFactored, "double planes take the factored weights");
    remap_rows::forEachAccepted(
        xRow, yRow, width, firstX, firstY, lastX, lastY, [&](int32_t i, C x, C y) {
          C dx;
          C dy;
          const int32_t sx = lagrangeWindow(x, lastColumn, &dx);
          const int32_t sy = lagrangeWindow(y, lastRow, &dy);
          const Weights4<double> wx = factoredWeights(dx - 1.0);
          const Weights4<double> wy = factoredWeights(dy - 1.0);
          for (int32_t k = 0; k < rows.count(); ++k) {
            double r[4];
            for (int32_t j = 0; j < 4; ++j) {
              auto at = [&](int32_t c) {
                return static_cast<double>(rows.tap(k, sx + c, sy + j)) * wx.w[c];
              };
              r[j] = remap_rows::sum4<V>(at(0), at(1), at(2), at(3));
            }
            const double v = remap_rows::sum4<V>(r[0] * wy.w[0], r[1] * wy.w[1], r[2] * wy.w[2],
                                                 r[3] * wy.w[3]);
            *rows.out(k, i) = Sample<T>::storeNearest(v);
          }
        });
  } else {
    // both axes as the two lanes of a pair
    static_assert(F == WeightForm::kFactored, "double planes take the factored weights");
    const remap_rows::RegionPair region(firstX, firstY, lastX, lastY);
    const __m128i end = remap_rows::intPair(lastColumn - 2, lastRow - 2);
    const __m128d one = _mm_set1_pd(1.0);
    remap_rows::withFixedLayout(rows, [&](const auto& fixed) {
      remap_rows::forEachAcceptedPair(xRow, yRow, width, region, [&](int32_t i, __m128d p) {
        __m128d d;
        const __m128i start = remap_rows::lagrangeWindowPair(p, end, &d);
        remap_rows::PairWindow win;
        win.u = _mm_cvtsi128_si32(start);
        win.v = _mm_extract_epi32(start, 1);
        remap_rows::factoredWeightLanes(_mm_sub_pd(d, one), win.w);
        remap_rows::storePairWindow<V>(fixed, i, win);
      });
    });
  }
}

}  // namespace

constexpr std::array<int32_t, kLagrangeQ14Entries> ownLagrangeQ14Table = buildLagrangeQ14();

#define OZMR_LAGRANGE_C(fn, tn, T, C, form, layout, stride, channels, order, lanes)            \
  OZMR_REMAP_ROW_C(fn##_##tn##_##layout, T, C) {                                               \
    lagrangeRow<T, form, order, lanes>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, \
                                       yRow, width, firstX, firstY, lastX, lastY, lastColumn,   \
                                       lastRow);                                                \
  }
#define OZMR_LAGRANGE_P(fn, tn, T, C, form, layout, planes, lanes)                                \
  OZMR_REMAP_ROW_P(fn##_##tn##_##layout, T, C) {                                                 \
    lagrangeRow<T, form, SumOrder::kEvenOdd, lanes>(Planar<T>{src, srcStep, dst, planes}, xRow,   \
                                                    yRow, width, firstX, firstY, lastX, lastY,    \
                                                    lastColumn, lastRow);                         \
  }
// C1 and the planar layouts sum even rows first; the layouts with channels
// sum the rows in pairs in single precision and in tap order in double (the
// 8u fixed-point sums are exact either way).
#define OZMR_LAGRANGE_FAMILY_AS(fn, tn, T, C, form, channelOrder, lanes)          \
  OZMR_LAGRANGE_C(fn, tn, T, C, form, C1, 1, 1, SumOrder::kEvenOdd, lanes)         \
  OZMR_LAGRANGE_C(fn, tn, T, C, form, C3, 3, 3, SumOrder::channelOrder, lanes)     \
  OZMR_LAGRANGE_C(fn, tn, T, C, form, C4, 4, 4, SumOrder::channelOrder, lanes)     \
  OZMR_LAGRANGE_C(fn, tn, T, C, form, AC4, 4, 3, SumOrder::channelOrder, lanes)    \
  OZMR_LAGRANGE_P(fn, tn, T, C, form, P3, 3, lanes)                                \
  OZMR_LAGRANGE_P(fn, tn, T, C, form, P4, 4, lanes)
#define OZMR_LAGRANGE_FAMILY(tn, T, C, form, channelOrder) \
  OZMR_LAGRANGE_FAMILY_AS(ownRemapLagrangeRow, tn, T, C, form, channelOrder, 4)
OZMR_LAGRANGE_FAMILY(8u, uint8_t, float, WeightForm::kQ14, kPairs)
OZMR_LAGRANGE_FAMILY(16u, uint16_t, float, WeightForm::kFactored, kPairs)
OZMR_LAGRANGE_FAMILY(16s, int16_t, float, WeightForm::kFactored, kPairs)
OZMR_LAGRANGE_FAMILY(64f, double, double, WeightForm::kFactored, kSequential)
OZMR_LAGRANGE_FAMILY_AS(ownRemapLagrangeRowOnePixel, 64f, double, double, WeightForm::kFactored,
                        kSequential, 1)

// The float kernels keep the layout as run-time arguments; the wrappers and
// the plane warp pass the pixel stride and channel count, or the plane count.
void ownRemapLagrangeRow_32f_Cn(const float* src, int32_t srcStep, float* dst, const float* xRow,
                                const float* yRow, int32_t width, int32_t firstX, int32_t firstY,
                                int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow,
                                int32_t pixelStride, int32_t channels) {
  // one channel (the volume remap's and the warp's planes) with the layout
  // known to the compiler
  if (pixelStride == 1 && channels == 1) {
    lagrangeRow<float, WeightForm::kExpanded, SumOrder::kEvenOdd>(
        Interleaved<float>{src, srcStep, dst, 1, 1}, xRow, yRow, width, firstX, firstY, lastX,
        lastY, lastColumn, lastRow);
    return;
  }
  lagrangeRow<float, WeightForm::kExpanded, SumOrder::kEvenOdd>(
      Interleaved<float>{src, srcStep, dst, pixelStride, channels}, xRow, yRow, width, firstX,
      firstY, lastX, lastY, lastColumn, lastRow);
}

void ownRemapLagrangeRow_32f_Pn(const float* const* src, int32_t srcStep, float* const* dst,
                                const float* xRow, const float* yRow, int32_t width, int32_t firstX,
                                int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                                int32_t lastRow, int32_t planes) {
  lagrangeRow<float, WeightForm::kExpanded, SumOrder::kEvenOdd>(
      Planar<float>{src, srcStep, dst, planes}, xRow, yRow, width, firstX, firstY, lastX, lastY,
      lastColumn, lastRow);
}

}  // namespace ozmr
