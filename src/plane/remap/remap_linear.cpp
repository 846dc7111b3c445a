// Bilinear plane-remap row kernels for 8u, 16u and 32f, every layout.
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"

namespace ozmr {
namespace {

using remap_rows::Interleaved;
using remap_rows::Planar;
using remap_rows::Sample;

// How the 2x2 window is weighted.
enum class LinearArith {
  kFixedQ14,     // 8u: Q14 weights, row sums shifted down by 8, result (V + 33) >> 20
  kWeightedSum,  // p0 * (1 - f) + p1 * f
  kDifference,   // p0 + (p1 - p0) * f
};

// The pair of taps starts at the truncated coordinate and steps back at the
// plane's last column, so a coordinate there gets the fraction exactly 1.
// The pair depends on the plane, never on the region.
inline int32_t linearTap(float c, int32_t last, float* frac) {
  int32_t k = static_cast<int32_t>(c);
  if (k == last) k = last - 1;
  *frac = c - static_cast<float>(k);
  return k;
}

template <typename T, LinearArith A, typename Rows>
void linearRow(const Rows& rows, const float* xRow, const float* yRow, int32_t width,
               int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
               int32_t lastRow) {
  remap_rows::forEachAccepted(
      xRow, yRow, width, firstX, firstY, lastX, lastY, [&](int32_t i, float x, float y) {
        float fx;
        float fy;
        const int32_t kx = linearTap(x, lastColumn, &fx);
        const int32_t ky = linearTap(y, lastRow, &fy);

        if constexpr (A == LinearArith::kFixedQ14) {
          const int32_t qx = remap_rows::nearestInt(fx * 16384.0f);
          const int32_t qy = remap_rows::nearestInt(fy * 16384.0f);
          const int16_t wx0 = static_cast<int16_t>(16384 - qx);
          const int16_t wx1 = static_cast<int16_t>(qx);
          const int16_t wy0 = static_cast<int16_t>(16384 - qy);
          const int16_t wy1 = static_cast<int16_t>(qy);
          for (int32_t k = 0; k < rows.count(); ++k) {
            const int32_t s0 = rows.tap(k, kx, ky) * wx0 + rows.tap(k, kx + 1, ky) * wx1;
            const int32_t s1 = rows.tap(k, kx, ky + 1) * wx0 + rows.tap(k, kx + 1, ky + 1) * wx1;
            const int16_t r0 = static_cast<int16_t>(s0 >> 8);
            const int16_t r1 = static_cast<int16_t>(s1 >> 8);
            const int32_t v = r0 * wy0 + r1 * wy1;
            // a bias of 33, not half of 2^20: the result is rounded down
            *rows.out(k, i) = static_cast<T>((v + 33) >> 20);
          }
        } else {
          for (int32_t k = 0; k < rows.count(); ++k) {
            const float p00 = static_cast<float>(rows.tap(k, kx, ky));
            const float p01 = static_cast<float>(rows.tap(k, kx + 1, ky));
            const float p10 = static_cast<float>(rows.tap(k, kx, ky + 1));
            const float p11 = static_cast<float>(rows.tap(k, kx + 1, ky + 1));
            float v;
            if constexpr (A == LinearArith::kWeightedSum) {
              const float gx = 1.0f - fx;
              const float gy = 1.0f - fy;
              const float a = p00 * gx + p01 * fx;
              const float b = p10 * gx + p11 * fx;
              v = a * gy + b * fy;
            } else {
              const float a = p00 + (p01 - p00) * fx;
              const float b = p10 + (p11 - p10) * fx;
              v = a + (b - a) * fy;
            }
            *rows.out(k, i) = Sample<T>::storeNearest(v);
          }
        }
      });
}

}  // namespace

#define OZMR_LINEAR_C(tn, T, layout, stride, channels, arith)                                   \
  OZMR_REMAP_ROW_C(ownRemapLinearRow_##tn##_##layout, T, float) {                               \
    linearRow<T, arith>(Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, width, \
                        firstX, firstY, lastX, lastY, lastColumn, lastRow);                     \
  }
#define OZMR_LINEAR_P(tn, T, layout, planes, arith)                                              \
  OZMR_REMAP_ROW_P(ownRemapLinearRow_##tn##_##layout, T, float) {                                \
    linearRow<T, arith>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, width, firstX, firstY, \
                        lastX, lastY, lastColumn, lastRow);                                      \
  }
// The C1 members of 16u and 32f use the weighted sum, the other layouts the
// difference form; the two differ only in float rounding.
#define OZMR_LINEAR_FAMILY(tn, T, c1, other) \
  OZMR_LINEAR_C(tn, T, C1, 1, 1, c1)         \
  OZMR_LINEAR_C(tn, T, C3, 3, 3, other)      \
  OZMR_LINEAR_C(tn, T, C4, 4, 4, other)      \
  OZMR_LINEAR_C(tn, T, AC4, 4, 3, other)     \
  OZMR_LINEAR_P(tn, T, P3, 3, other)         \
  OZMR_LINEAR_P(tn, T, P4, 4, other)

OZMR_LINEAR_FAMILY(8u, uint8_t, LinearArith::kFixedQ14, LinearArith::kFixedQ14)
OZMR_LINEAR_FAMILY(16u, uint16_t, LinearArith::kWeightedSum, LinearArith::kDifference)
OZMR_LINEAR_FAMILY(32f, float, LinearArith::kWeightedSum, LinearArith::kDifference)

}  // namespace ozmr
