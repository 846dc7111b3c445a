// Cubic Lagrange plane-remap row kernels: 8u with Q14 weights from
// ownLagrangeQ14Table, 16u, 16s and 32f with weights evaluated per pixel in
// single precision, 64f in double precision.
#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"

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

struct Q14Weights {
  int16_t w[4];
};

inline Q14Weights q14Weights(float d) {
  int32_t i = remap_rows::nearestInt(d * 512.0f);
  // Under a directed rounding mode a coordinate a hair outside the plane
  // would index one entry past either end of the table.
  i = std::clamp(i, 0, kLagrangeQ14Entries - 1);
  const int32_t a = ownLagrangeQ14Table[i];
  const int32_t b = ownLagrangeQ14Table[kLagrangeQ14Entries - 1 - i];
  return {{static_cast<int16_t>(a & 0xFFFF), static_cast<int16_t>(a >> 16),
           static_cast<int16_t>(b >> 16), static_cast<int16_t>(b & 0xFFFF)}};
}

// The four weights, Lagrange basis of the nodes -1, 0, 1, 2 at t.
template <typename W>
struct Weights4 {
  W w[4];
};
using FloatWeights = Weights4<float>;

// 16u, 16s and 64f: the factored form, in the precision of t, with 1/6 and
// 1/3 as the nearest values of that precision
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

// 32f: the expanded form (t3 * a + t2 * b) + (t * c + e)
inline float expanded(float t, float t2, float t3, float a, float b, float c, float e) {
  const float cubic = t3 * a + t2 * b;
  const float linear = t * c + e;
  return cubic + linear;
}

inline FloatWeights expandedWeights(float t) {
  const float t2 = t * t;
  const float t3 = t * t2;
  FloatWeights w;
  w.w[0] = expanded(t, t2, t3, -1.0f / 6.0f, 0.5f, -1.0f / 3.0f, 0.0f);
  w.w[1] = expanded(t, t2, t3, 0.5f, -1.0f, -0.5f, 1.0f);
  w.w[2] = expanded(t, t2, t3, -0.5f, 0.5f, 1.0f, 0.0f);
  w.w[3] = expanded(t, t2, t3, 1.0f / 6.0f, 0.0f, -1.0f / 6.0f, 0.0f);
  return w;
}

// How the weights are formed: Q14 from the table (8u, fixed point), or in
// single precision in the factored (16u) or the expanded (32f) form.
enum class WeightForm { kQ14, kFactored, kExpanded };

template <WeightForm F>
inline FloatWeights floatWeights(float t) {
  if constexpr (F == WeightForm::kFactored)
    return factoredWeights(t);
  else
    return expandedWeights(t);
}

// V orders the vertical sum of the single-precision forms; the 64f kernels
// (double coordinates) sum both the row values and the pixel value in the
// order V.
template <typename T, WeightForm F, SumOrder V, typename Rows, typename C>
void lagrangeRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                 int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                 int32_t lastRow) {
  remap_rows::forEachAccepted(
      xRow, yRow, width, firstX, firstY, lastX, lastY, [&](int32_t i, C x, C y) {
        C dx;
        C dy;
        const int32_t sx = lagrangeWindow(x, lastColumn, &dx);
        const int32_t sy = lagrangeWindow(y, lastRow, &dy);
        if constexpr (std::is_same_v<C, double>) {
          static_assert(F == WeightForm::kFactored, "double planes take the factored weights");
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
        } else if constexpr (F == WeightForm::kQ14) {
          const Q14Weights wx = q14Weights(dx);
          const Q14Weights wy = q14Weights(dy);
          for (int32_t k = 0; k < rows.count(); ++k) {
            int32_t v = 0;
            for (int32_t r = 0; r < 4; ++r) {
              int32_t s = 0;
              for (int32_t c = 0; c < 4; ++c) s += rows.tap(k, sx + c, sy + r) * wx.w[c];
              // the weights keep the row value within 16 signed bits
              const int16_t rv = static_cast<int16_t>(s >> 8);
              v += rv * wy.w[r];
            }
            // halves go up
            *rows.out(k, i) = static_cast<T>(std::clamp((v + 524288) >> 20, 0, 255));
          }
        } else {
          const FloatWeights wx = floatWeights<F>(dx - 1.0f);
          const FloatWeights wy = floatWeights<F>(dy - 1.0f);
          const __m128 wxv = _mm_setr_ps(wx.w[0], wx.w[1], wx.w[2], wx.w[3]);
          const __m128 wyv = _mm_setr_ps(wy.w[0], wy.w[1], wy.w[2], wy.w[3]);
          for (int32_t k = 0; k < rows.count(); ++k) {
            const float v = remap_rows::windowValue<V>(rows, k, sx, sy, wxv, wyv);
            *rows.out(k, i) = Sample<T>::storeNearest(v);
          }
        }
      });
}

}  // namespace

constexpr std::array<int32_t, kLagrangeQ14Entries> ownLagrangeQ14Table = buildLagrangeQ14();

#define OZMR_LAGRANGE_C(tn, T, C, form, layout, stride, channels, order)                         \
  OZMR_REMAP_ROW_C(ownRemapLagrangeRow_##tn##_##layout, T, C) {                              \
    lagrangeRow<T, form, order>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, \
                                width, firstX, firstY, lastX, lastY, lastColumn, lastRow);       \
  }
#define OZMR_LAGRANGE_P(tn, T, C, form, layout, planes)                                        \
  OZMR_REMAP_ROW_P(ownRemapLagrangeRow_##tn##_##layout, T, C) {                            \
    lagrangeRow<T, form, SumOrder::kEvenOdd>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, \
                                             width, firstX, firstY, lastX, lastY, lastColumn,  \
                                             lastRow);                                         \
  }
// C1 and the planar layouts sum even rows first; the layouts with channels
// sum the rows in pairs in single precision and in tap order in double (the
// 8u fixed-point sums are exact either way).
#define OZMR_LAGRANGE_FAMILY(tn, T, C, form, channelOrder)          \
  OZMR_LAGRANGE_C(tn, T, C, form, C1, 1, 1, SumOrder::kEvenOdd)     \
  OZMR_LAGRANGE_C(tn, T, C, form, C3, 3, 3, SumOrder::channelOrder) \
  OZMR_LAGRANGE_C(tn, T, C, form, C4, 4, 4, SumOrder::channelOrder) \
  OZMR_LAGRANGE_C(tn, T, C, form, AC4, 4, 3, SumOrder::channelOrder) \
  OZMR_LAGRANGE_P(tn, T, C, form, P3, 3)                            \
  OZMR_LAGRANGE_P(tn, T, C, form, P4, 4)
OZMR_LAGRANGE_FAMILY(8u, uint8_t, float, WeightForm::kQ14, kPairs)
OZMR_LAGRANGE_FAMILY(16u, uint16_t, float, WeightForm::kFactored, kPairs)
OZMR_LAGRANGE_FAMILY(16s, int16_t, float, WeightForm::kFactored, kPairs)
OZMR_LAGRANGE_FAMILY(64f, double, double, WeightForm::kFactored, kSequential)

// The float kernels keep the layout as run-time arguments; the wrappers and
// the plane warp pass the pixel stride and channel count, or the plane count.
void ownRemapLagrangeRow_32f_Cn(const float* src, int32_t srcStep, float* dst, const float* xRow,
                                const float* yRow, int32_t width, int32_t firstX, int32_t firstY,
                                int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow,
                                int32_t pixelStride, int32_t channels) {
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
