// Internal routines of the spherical-harmonics functions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "ozmr.h"
#include "sh/sh_lanes.h"

// The closed forms, the single-band blocks and the transforms' scratch
// arrays serve bands 0 to 15.
inline constexpr uint32_t kShMaxBand = 15;
// Values per direction of bands 0 to 15: the size of each scratch array.
inline constexpr int32_t kShMaxValues = (kShMaxBand + 1) * (kShMaxBand + 1);

// Y(0,0) and table A's first entry: the float nearest 1 / (2 sqrt(pi)).
inline constexpr float kShY00 = std::bit_cast<float>(0x3E906EBBu);
// A(1,0), one unit in the last place above the float nearest sqrt(3 / (4 pi)),
// and A(1,1), its negative.
inline constexpr float kShA10 = std::bit_cast<float>(0x3EFA2A1Du);
inline constexpr float kShA11 = std::bit_cast<float>(0xBEFA2A1Du);

// The highest recurrence band whose block size fits a 32-bit signed count.
inline constexpr uint32_t kShMaxRecurrenceBand = 23168;

// Entry (l, m) of the recurrence tables, 0 <= m <= l.
constexpr uint32_t ownSHTableIndex(uint32_t l, uint32_t m) { return l * (l + 1) / 2 + m; }

// Entries per recurrence table for bands 0 to L.
constexpr uint32_t ownSHTableCount(uint32_t L) { return (L + 1) * (L + 2) / 2; }

// The block size of a valid (L, method) pair: 16 for the direct method; for
// the recurrence the two tables on 16-byte boundaries after the fields.
constexpr int32_t ownSHStateSize(uint32_t L, uint32_t method) {
  if (method == ShMethodDirect) return 16;
  const uint32_t t = ownSHTableCount(L);
  return static_cast<int32_t>(((8 * t + 30) & ~31u) + 32);
}

// The checks both basis kernels share: bands above 15 are refused and a
// count below 1 writes nothing; otherwise rows(stride) writes (L+1)^2 values
// per direction, each direction's values right after the one before.
template <typename Rows>
Status ownSHEachDirection(int32_t n, uint32_t L, Rows&& rows) {
  if (L > kShMaxBand) return StatusBadArgument;
  if (n < 1) return StatusOk;
  rows(static_cast<ptrdiff_t>((L + 1) * (L + 1)));
  return StatusOk;
}

// The closed-form kernel: bands 0 to L, (L+1)^2 values per direction.
Status ownSHEvalDirect_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                           uint32_t L);
// The recurrence kernel over the multipliers of tables A and B.
Status ownSHEvalRecur_32f(const float* coeffA, const float* coeffB, const float* x,
                          const float* y, const float* z, int32_t n, float* dst, uint32_t L);

// The kernels' rows without the checks: n >= 1 directions, L <= 15, the values
// of direction i at dst + i * stride.  Lane is the lane policy of the blocks
// of directions (OwnSHLane1 runs them one at a time); every policy gives the
// same bits.
template <class Lane>
void ownSHEvalDirectRows_32f(const float* x, const float* y, const float* z, int32_t n,
                             float* dst, ptrdiff_t stride, uint32_t L);
template <class Lane>
void ownSHEvalRecurRows_32f(const float* coeffA, const float* coeffB, const float* x,
                            const float* y, const float* z, int32_t n, float* dst,
                            ptrdiff_t stride, uint32_t L);

// The rows of one state's method; the checks are the caller's, and the
// method must be one of the two.
void ownSHEvalRows_32f(const ShState* state, const float* x, const float* y, const float* z,
                       int32_t n, float* dst, ptrdiff_t stride, uint32_t L);

// The single-band function's blocks, one straight-line block per band
// chosen once per call: 2L+1 values per direction, n >= 1, L <= 15.
template <class Lane>
void ownSHBandRows_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                       uint32_t L);
