// Basis evaluation: the dispatch over the state's method and the recurrence
// kernel.  The closed-form kernel is generated (sh_closed_form.cpp).
#include <cstdint>

#include "entries.h"
#include "sh/sh_internal.h"

namespace {

constexpr uint32_t ownSHValueIndex(uint32_t l, int32_t m) {
  return static_cast<uint32_t>(static_cast<int32_t>(l * l + l) + m);
}

}  // namespace

// Every product and sum is a float rounding of its own (the build never
// contracts them), and the lower bands are read back from this direction's
// output, so the values are the closed forms' polynomials for any vector.
Status ownSHEvalRecur_32f(const float* coeffA, const float* coeffB, const float* x,
                          const float* y, const float* z, int32_t n, float* dst, uint32_t L) {
  return ownSHEachDirection(x, y, z, n, dst, L, [=](const float xf, const float yf,
                                                    const float zf, float* const d) {
    d[0] = coeffA[0];
    if (L == 0) return;
    d[1] = coeffA[2] * yf;
    d[2] = coeffA[1] * zf;
    d[3] = coeffA[2] * xf;
    for (uint32_t l = 2; l <= L; ++l) {
      const float* const a = coeffA + ownSHTableIndex(l, 0);
      const float* const b = coeffB + ownSHTableIndex(l, 0);
      float* const yl = d + ownSHValueIndex(l, 0);          // Y(l, 0)
      const float* const y1 = d + ownSHValueIndex(l - 1, 0);  // Y(l-1, 0)
      const float* const y2 = d + ownSHValueIndex(l - 2, 0);  // Y(l-2, 0)
      const int32_t top = static_cast<int32_t>(l);
      const float p = y1[top - 1];
      const float q = y1[-(top - 1)];
      // the two outer orders from the outer orders of band l-1
      const float px = p * xf;
      const float qy = q * yf;
      yl[top] = (px - qy) * a[l];
      const float py = p * yf;
      const float qx = q * xf;
      yl[-top] = (py + qx) * a[l];
      const float az = a[l - 1] * zf;
      yl[top - 1] = az * p;
      yl[-(top - 1)] = az * q;
      // the inner orders from bands l-1 and l-2
      const float a0z = a[0] * zf;
      const float up0 = a0z * y1[0];
      const float down0 = b[0] * y2[0];
      yl[0] = up0 + down0;
      for (int32_t m = 1; m <= top - 2; ++m) {
        const float amz = a[m] * zf;
        const float upPos = amz * y1[m];
        const float downPos = b[m] * y2[m];
        yl[m] = upPos + downPos;
        const float upNeg = amz * y1[-m];
        const float downNeg = b[m] * y2[-m];
        yl[-m] = upNeg + downNeg;
      }
    }
  });
}

namespace ozmr_impl {

Status ozmrSH_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                  uint32_t L, const ShState* state) {
  if (x == nullptr || y == nullptr || z == nullptr || dst == nullptr || state == nullptr)
    return StatusNullPointer;
  if (n == 0) return StatusBadSize;
  if (L > state->maxBand) return StatusBadArgument;
  if (state->method == ShMethodDirect) return ownSHEvalDirect_32f(x, y, z, n, dst, L);
  if (state->method == ShMethodRecurrence)
    return ownSHEvalRecur_32f(state->coeffA, state->coeffB, x, y, z, n, dst, L);
  return StatusBadArgument;
}

}  // namespace ozmr_impl
