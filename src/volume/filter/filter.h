// Internal routines of the 16-bit signed 3D filter: the slab worker, the
// divisor plan and its conversions, the kernel packers and the packed row
// kernels of the fast paths.
//
// Throughout, R[n] = K[N - 1 - n] is the kernel read backwards, and reversed
// row r = k' * kh + j' holds R[r * kw] ... R[r * kw + kw - 1]; it weighs
// source row j' of source slice k' of the footprint, column i' of the row
// weighing source column x + i' for output x.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// ---- sizes ----------------------------------------------------------------

// What one thread needs of the work buffer, formed in 64 bits: the packed
// kernel (16 bytes per tap of a row rounded up to an even width), one row of
// 32-bit sums of the width rounded up to 16, and 64 bytes of alignment room.
// A kernel part beyond 2^40 bytes is reported as 2^40, so nothing overflows.
int64_t ownFilterThreadBufSize(VolumeSize dstSize, VolumeSize kernelSize, int32_t channels);

// The fast paths keep every tap in one 16-bit half of a tap pair.
inline constexpr int32_t kFilterTapMin = -32767;
inline constexpr int32_t kFilterTapMax = 32766;
// Above this tap sum a row of 32-bit sums could leave the range the fast
// conversion was made for (three full-scale samples' worth).
inline constexpr int64_t kFilterFastTapSumMax = 98301;
// Rows narrower than this take the slow paths.
inline constexpr int32_t kFilterFastMinWidth = 16;

// ---- divisor plan and conversions ------------------------------------------

enum DivisorMode : int32_t { DivisorNone = 0, DivisorShift = 1, DivisorReciprocal = 2 };

struct FilterDivisorPlan {
  int32_t mode;          // DivisorMode
  int32_t shift;         // log2(d) in DivisorShift, else 0
  int32_t half;          // 2^(shift - 1) in DivisorShift, else 0
  float reciprocal;      // 1 / d in DivisorReciprocal, else 1
  float divisorAsFloat;  // d in single precision, in every mode
};

FilterDivisorPlan ownFilterDivisorPlan(int32_t divisor);

// A 64-bit sum divided as the plan says, ties to even whatever the rounding
// mode, saturated to 16 bits.
int32_t ownFilterRound_16s(int64_t sum, const FilterDivisorPlan* plan);

// Single-precision sums times the reciprocal, clamped and rounded ties to
// even whatever the rounding mode.  Nothing happens for width < 1.
void ownFilterStoreFloatRow_16s(const float* row, int16_t* dst, int32_t width, float reciprocal);

// A row of 32-bit sums to 16-bit samples: shift != 0 divides by 2^shift ties
// to even; shift 0 with reciprocal 1 saturates; otherwise the product with
// the reciprocal is rounded in the current mode.  row is 16-byte aligned.
void ownFilterStoreIntRow_16s(const int32_t* row, int16_t* dst, float reciprocal, int32_t shift,
                              int32_t width);

// ---- packing ----------------------------------------------------------------

// Each returns 1 when every tap was packed and 0 when one lies outside
// kFilterTapMin ... kFilterTapMax (the area is then partly written).  They
// read the kernel backwards from its last tap.  Every block and the area
// start on a 16-byte boundary.
int ownFilterPackKernel333(const int32_t* lastTap, int16_t* block0, int16_t* block1,
                           int16_t* block2);
int ownFilterPackKernel555(const int32_t* lastTap, int16_t* block0, int16_t* block1,
                           int16_t* block2, int16_t* block3, int16_t* block4);
int ownFilterPackKernel(const int32_t* lastTap, int32_t kw, int32_t kh, int32_t kd, int16_t* area);

// Bytes of one packed row of kw taps: one 16-byte group per tap pair.
inline constexpr int32_t ownFilterPackedRowBytes(int32_t kw) { return 16 * ((kw + 1) / 2); }

// ---- packed row kernels --------------------------------------------------------

// rows[b] is the first row of source slice b of the window at the window's
// first column; block b holds the packed rows of reversed slice b.  Writes
// row[0 .. width - 1] (16-byte aligned); reads columns 0 .. width + 1 (333)
// or 0 .. width + 3 (555) of each source row.
void ownFilterRow333_16s(const int16_t* const rows[3], int32_t srcStep, int32_t* row,
                         const int16_t* const blocks[3], int32_t width);
void ownFilterRow555_16s(const int16_t* const rows[5], int32_t srcStep, int32_t* row,
                         const int16_t* const blocks[5], int32_t width);

// count destination rows at once, the row of 32-bit sums left out: rows[b]
// is the first source row of slice b of the first destination row's window,
// dst that destination row (any alignment), and destination row y is dstStep
// samples after row y - 1.  Each destination row equals what the row kernel
// above and ownFilterStoreIntRow_16s with the reciprocal and shift give it;
// every source row is loaded once for all the destination rows it weighs.
void ownFilterRows333_16s(const int16_t* const rows[3], int32_t srcStep, int16_t* dst,
                          int32_t dstStep, int32_t count, const int16_t* const blocks[3],
                          int32_t width, float reciprocal, int32_t shift);
void ownFilterRows555_16s(const int16_t* const rows[5], int32_t srcStep, int16_t* dst,
                          int32_t dstStep, int32_t count, const int16_t* const blocks[5],
                          int32_t width, float reciprocal, int32_t shift);

// row[x] = value(x) when notFirst is 0, else row[x] + value(x), where value
// is the packed row of kw taps over src (at the footprint's first column);
// reads columns 0 .. width + kw - 2.
void ownFilterAccumRow_16s(const int16_t* src, int32_t* row, const int16_t* packedRow,
                           int32_t width, int32_t kw, int32_t notFirst);

// ---- the worker ---------------------------------------------------------------

// Filters the slab's W x H x D destination samples.  Steps are in samples;
// src and dst are positioned at the slab's first slice; buffer is the slab's
// part of the work buffer (any alignment).
void ownFilterSlab_16s(const int16_t* const* src, int32_t srcStep, int16_t* const* dst,
                       int32_t dstStep, VolumeSize slab, const int32_t* kernel,
                       VolumeSize kernelSize, VolumePoint anchor, int32_t divisor,
                       uint8_t* buffer);

}  // namespace ozmr
