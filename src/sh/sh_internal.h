// Internal routines of the spherical-harmonics functions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "ozmr.h"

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

// body(x, y, z, values) for each direction in order, its values `stride`
// floats after those of the one before.
template <typename Body>
void ownSHWalk(const float* x, const float* y, const float* z, int32_t n, float* dst,
               ptrdiff_t stride, Body&& body) {
  for (int32_t i = 0; i < n; ++i) body(x[i], y[i], z[i], dst + i * stride);
}

// The walk of both basis kernels: bands above 15 are refused, a count below 1
// writes nothing, and each direction gets (L+1)^2 values.
template <typename Body>
Status ownSHEachDirection(const float* x, const float* y, const float* z, int32_t n, float* dst,
                          uint32_t L, Body&& body) {
  if (L > kShMaxBand) return StatusBadArgument;
  if (n < 1) return StatusOk;
  ownSHWalk(x, y, z, n, dst, static_cast<ptrdiff_t>((L + 1) * (L + 1)), body);
  return StatusOk;
}

// The closed-form kernel: bands 0 to L, (L+1)^2 values per direction.
Status ownSHEvalDirect_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                           uint32_t L);
// The recurrence kernel over the multipliers of tables A and B.
Status ownSHEvalRecur_32f(const float* coeffA, const float* coeffB, const float* x,
                          const float* y, const float* z, int32_t n, float* dst, uint32_t L);

// One straight-line block per band for the single-band function: 2L+1 values
// per direction, n >= 1.
using OwnSHBandBlock = void (*)(const float* x, const float* y, const float* z, int32_t n,
                                float* dst);
extern const OwnSHBandBlock ownSHBandBlocks[kShMaxBand + 1];
