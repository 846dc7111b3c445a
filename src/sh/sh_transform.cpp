// Forward and inverse transforms between samples on directions and the
// coefficients of bands 0 to L, sample after sample through the basis
// evaluation and the frame's checked array primitives.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "entries.h"
#include "primitives.h"
#include "sh/sh_internal.h"

namespace {

// The three plane pointers of a P3 argument, read as the pointer type they
// are stored as.
template <typename T>
bool ownAnyNull(T* const* planes) {
  return planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr;
}

// Samples whose basis is evaluated at once: the recurrence's lane width.
constexpr int32_t kShBatch = 4;

// The checks after the pointers, then the per-sample loop: the basis of
// sample i goes into a fixed scratch row and body(i, basis, K) does the
// arithmetic.  The basis of up to four samples is evaluated in one call (the
// kernels run them in vector lanes with each sample's own steps, so the rows
// are what one-sample calls give), and the samples then follow one by one in
// order.  Each row starts on a 16-byte boundary, as a single scratch array
// would: the dot kernel's order depends on it.  A block whose method is not
// one of the two (one that was never set up) is refused here, before anything
// is written: its evaluation would leave the scratch rows unwritten.
template <typename Body>
Status ownSHTransform(const float* x, const float* y, const float* z, int32_t n, uint32_t L,
                      const ShState* state, Body&& body) {
  if (n == 0) return StatusBadSize;
  // the scratch rows hold the values of bands 0 to 15 only
  if (L > state->maxBand || L > kShMaxBand) return StatusBadArgument;
  if (state->method != ShMethodDirect && state->method != ShMethodRecurrence)
    return StatusBadArgument;
  if (n < 0) return StatusOk;
  const int32_t count = static_cast<int32_t>((L + 1) * (L + 1));
  alignas(16) float basis[kShBatch][kShMaxValues];
  for (int32_t i = 0; i < n;) {
    const int32_t block = std::min(kShBatch, n - i);
    ownSHEvalRows_32f(state, x + i, y + i, z + i, block, basis[0], kShMaxValues, L);
    for (int32_t j = 0; j < block; ++j) body(i + j, basis[j], count);
    i += block;
  }
  return StatusOk;
}

// Three channels of one sample: channel c's value times the basis added into
// coefficient array c.
template <typename Value>
Status ownSHTForward3(const float* x, const float* y, const float* z, int32_t n,
                      float* const coeffs[3], uint32_t L, const ShState* state, Value&& value) {
  alignas(16) float scaled[kShMaxValues];
  return ownSHTransform(x, y, z, n, L, state, [&](int32_t i, float* basis, int32_t count) {
    for (int c = 0; c < 3; ++c) {
      ownScaleCopy_32f(basis, value(i, c), scaled, count);
      ownAdd_32f_I(scaled, coeffs[c], count);
    }
  });
}

}  // namespace

namespace ozmr_impl {

Status ozmrSHTFwd_32f_C1I(const float* x, const float* y, const float* z, const float* values,
                          int32_t n, float* coeffs, uint32_t L, const ShState* state) {
  if (x == nullptr || y == nullptr || z == nullptr || values == nullptr || coeffs == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  return ownSHTransform(x, y, z, n, L, state, [&](int32_t i, float* basis, int32_t count) {
    ownScale_32f_I(values[i], basis, count);
    ownAdd_32f_I(basis, coeffs, count);
  });
}

Status ozmrSHTFwd_32f_C3P3I(const float* x, const float* y, const float* z, const float* values,
                            int32_t n, float* const coeffs[3], uint32_t L,
                            const ShState* state) {
  if (x == nullptr || y == nullptr || z == nullptr || values == nullptr || coeffs == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  if (ownAnyNull(coeffs)) return StatusNullPointer;
  return ownSHTForward3(x, y, z, n, coeffs, L, state,
                        [&](int32_t i, int c) { return values[3 * ptrdiff_t(i) + c]; });
}

Status ozmrSHTFwd_32f_P3I(const float* x, const float* y, const float* z,
                          const float* const values[3], int32_t n, float* const coeffs[3],
                          uint32_t L, const ShState* state) {
  if (x == nullptr || y == nullptr || z == nullptr || values == nullptr || coeffs == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  if (ownAnyNull(values) || ownAnyNull(coeffs))
    return StatusNullPointer;
  return ownSHTForward3(x, y, z, n, coeffs, L, state,
                        [&](int32_t i, int c) { return values[c][i]; });
}

Status ozmrSHTInv_32f_C1(const float* coeffs, uint32_t L, const float* x, const float* y,
                         const float* z, float* dst, int32_t n, const ShState* state) {
  if (coeffs == nullptr || x == nullptr || y == nullptr || z == nullptr || dst == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  return ownSHTransform(x, y, z, n, L, state, [&](int32_t i, float* basis, int32_t count) {
    ownDot_32f(basis, coeffs, count, dst + i);
  });
}

Status ozmrSHTInv_32f_P3(const float* const coeffs[3], uint32_t L, const float* x, const float* y,
                         const float* z, float* const dst[3], int32_t n, const ShState* state) {
  if (coeffs == nullptr || x == nullptr || y == nullptr || z == nullptr || dst == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  if (ownAnyNull(coeffs) || ownAnyNull(dst))
    return StatusNullPointer;
  return ownSHTransform(x, y, z, n, L, state, [&](int32_t i, float* basis, int32_t count) {
    for (int c = 0; c < 3; ++c) ownDot_32f(basis, coeffs[c], count, dst[c] + i);
  });
}

Status ozmrSHTInv_32f_P3C3(const float* const coeffs[3], uint32_t L, const float* x,
                           const float* y, const float* z, float* dst, int32_t n,
                           const ShState* state) {
  if (coeffs == nullptr || x == nullptr || y == nullptr || z == nullptr || dst == nullptr ||
      state == nullptr)
    return StatusNullPointer;
  // the destination is one interleaved array: only the coefficient planes
  if (ownAnyNull(coeffs)) return StatusNullPointer;
  return ownSHTransform(x, y, z, n, L, state, [&](int32_t i, float* basis, int32_t count) {
    for (int c = 0; c < 3; ++c) ownDot_32f(basis, coeffs[c], count, dst + 3 * ptrdiff_t(i) + c);
  });
}

}  // namespace ozmr_impl
