// Basis evaluation: the dispatch over the state's method and the recurrence
// kernel.  The closed-form kernel is generated (sh_closed_form.cpp).
#include <cstddef>
#include <cstdint>

#include "entries.h"
#include "sh/sh_internal.h"

namespace {

constexpr uint32_t ownSHValueIndex(uint32_t l, int32_t m) {
  return static_cast<uint32_t>(static_cast<int32_t>(l * l + l) + m);
}

// Bands 0 to L of one block of directions: V is float for one direction and
// OwnSHFloats for four, one per lane.  Every product and sum is a float
// rounding of its own (the build never contracts them), and the lower bands
// are read back from the block's values d, so the values are the closed
// forms' polynomials for any vector.
//
// bandDone(l) runs once band l's values are all written, so that a block of
// lanes can move them into the rows while the bands above are computed.
template <class V, class BandDone>
void ownSHRecurValues(const float* coeffA, const float* coeffB, const V xf, const V yf,
                      const V zf, const uint32_t L, V* const d, BandDone&& bandDone) {
  d[0] = V(coeffA[0]);
  if (L == 0) return bandDone(0);
  d[1] = V(coeffA[2]) * yf;
  d[2] = V(coeffA[1]) * zf;
  d[3] = V(coeffA[2]) * xf;
  bandDone(1);
  for (uint32_t l = 2; l <= L; ++l) {
    const float* const a = coeffA + ownSHTableIndex(l, 0);
    const float* const b = coeffB + ownSHTableIndex(l, 0);
    V* const yl = d + ownSHValueIndex(l, 0);            // Y(l, 0)
    const V* const y1 = d + ownSHValueIndex(l - 1, 0);  // Y(l-1, 0)
    const V* const y2 = d + ownSHValueIndex(l - 2, 0);  // Y(l-2, 0)
    const int32_t top = static_cast<int32_t>(l);
    const V p = y1[top - 1];
    const V q = y1[-(top - 1)];
    // the two outer orders from the outer orders of band l-1
    const V all = V(a[l]);
    const V px = p * xf;
    const V qy = q * yf;
    yl[top] = (px - qy) * all;
    const V py = p * yf;
    const V qx = q * xf;
    yl[-top] = (py + qx) * all;
    const V az = V(a[l - 1]) * zf;
    yl[top - 1] = az * p;
    yl[-(top - 1)] = az * q;
    // the inner orders from bands l-1 and l-2
    const V a0z = V(a[0]) * zf;
    const V up0 = a0z * y1[0];
    const V down0 = V(b[0]) * y2[0];
    yl[0] = up0 + down0;
    for (int32_t m = 1; m <= top - 2; ++m) {
      const V amz = V(a[m]) * zf;
      const V bm = V(b[m]);
      const V upPos = amz * y1[m];
      const V downPos = bm * y2[m];
      yl[m] = upPos + downPos;
      const V upNeg = amz * y1[-m];
      const V downNeg = bm * y2[-m];
      yl[-m] = upNeg + downNeg;
    }
    bandDone(l);
  }
}

}  // namespace

template <class Lane>
void ownSHEvalRecurRows_32f(const float* coeffA, const float* coeffB, const float* x,
                            const float* y, const float* z, int32_t n, float* dst,
                            ptrdiff_t stride, uint32_t L) {
  ownSHWalkLanes<Lane>(x, y, z, n, dst, stride,
                       [=](auto lane, const auto xf, const auto yf, const auto zf, float* row,
                           ptrdiff_t step) {
                         if constexpr (decltype(lane)::kWidth == 1) {
                           ownSHRecurValues(coeffA, coeffB, xf, yf, zf, L, row, [](uint32_t) {});
                         } else {
                           // The lanes' values, moved into the rows in groups
                           // of four as their bands are done: spread over the
                           // pass, the stores' misses overlap the arithmetic.
                           OwnSHFloats w[kShMaxValues];
                           int32_t stored = 0;
                           ownSHRecurValues(coeffA, coeffB, xf, yf, zf, L, w, [&](uint32_t l) {
                             const int32_t done = static_cast<int32_t>((l + 1) * (l + 1));
                             const int32_t upTo = l == L ? done : done & ~3;
                             ownSHStoreLanes(w, stored, upTo, row, step);
                             stored = upTo;
                           });
                         }
                       });
}

template void ownSHEvalRecurRows_32f<OwnSHLane1>(const float*, const float*, const float*,
                                                 const float*, const float*, int32_t, float*,
                                                 ptrdiff_t, uint32_t);
template void ownSHEvalRecurRows_32f<OwnSHLane4>(const float*, const float*, const float*,
                                                 const float*, const float*, int32_t, float*,
                                                 ptrdiff_t, uint32_t);

// The closed forms run two directions at a time in the double lanes, the
// recurrence four in the float lanes.
Status ownSHEvalDirect_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                           uint32_t L) {
  return ownSHEachDirection(n, L, [&](ptrdiff_t stride) {
    ownSHEvalDirectRows_32f<OwnSHLane2>(x, y, z, n, dst, stride, L);
  });
}

Status ownSHEvalRecur_32f(const float* coeffA, const float* coeffB, const float* x,
                          const float* y, const float* z, int32_t n, float* dst, uint32_t L) {
  return ownSHEachDirection(n, L, [&](ptrdiff_t stride) {
    ownSHEvalRecurRows_32f<OwnSHLane4>(coeffA, coeffB, x, y, z, n, dst, stride, L);
  });
}

void ownSHEvalRows_32f(const ShState* state, const float* x, const float* y, const float* z,
                       int32_t n, float* dst, ptrdiff_t stride, uint32_t L) {
  if (state->method == ShMethodDirect)
    ownSHEvalDirectRows_32f<OwnSHLane2>(x, y, z, n, dst, stride, L);
  else
    ownSHEvalRecurRows_32f<OwnSHLane4>(state->coeffA, state->coeffB, x, y, z, n, dst, stride, L);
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
