// The slab worker of the 3D filter: the divisor plan, the choice among the
// fast and slow paths of the three kernel shapes, the slow paths and their
// mode-independent conversions.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "volume/filter/filter.h"

namespace ozmr {

namespace {

inline uint8_t* alignUp(uint8_t* p, uintptr_t to) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return p + ((to - (a & (to - 1))) & (to - 1));
}

// Products of a tap and a sample are 32-bit and wrap in two's complement.
inline int32_t wrappedProduct(int32_t tap, int16_t sample) {
  return static_cast<int32_t>(static_cast<uint32_t>(tap) *
                              static_cast<uint32_t>(static_cast<int32_t>(sample)));
}

inline int32_t saturate16(int64_t v) {
  return v > 32767 ? 32767 : (v < -32768 ? -32768 : static_cast<int32_t>(v));
}

// Where the footprint of one destination row begins: the source row of
// reversed kernel row (k', j') at the column of reversed tap 0.  Offsets are
// formed in 64 bits, since the anchor is taken as the caller gives it.
struct Footprint {
  const int16_t* const* src;
  int32_t srcStep;
  int64_t x0, y0, z0;  // -(kw-1-ax), -(kh-1-ay), -(kd-1-az)

  Footprint(const int16_t* const* s, int32_t step, VolumeSize k, VolumePoint a)
      : src(s),
        srcStep(step),
        x0(-(static_cast<int64_t>(k.width) - 1 - a.x)),
        y0(-(static_cast<int64_t>(k.height) - 1 - a.y)),
        z0(-(static_cast<int64_t>(k.depth) - 1 - a.z)) {}

  const int16_t* row(int64_t z, int64_t y, int32_t kSlice, int32_t kRow) const {
    return src[z + z0 + kSlice] + (y + y0 + kRow) * srcStep + x0;
  }
};

struct Slab {
  int16_t* const* dst;
  int32_t dstStep;
  VolumeSize size;
  int16_t* row(int32_t z, int32_t y) const { return dst[z] + static_cast<int64_t>(y) * dstStep; }
};

// Runs rowFn(z, y, destination row) over the slab, slices then rows.
template <typename RowFn>
void forEachRow(const Slab& slab, RowFn&& rowFn) {
  for (int32_t z = 0; z < slab.size.depth; ++z)
    for (int32_t y = 0; y < slab.size.height; ++y) rowFn(z, y, slab.row(z, y));
}

// ---- fast paths -------------------------------------------------------------------

// The rows of each destination slice are filtered together, so that every
// source row is loaded once per slice of the window.
template <int K>
void fastCube(const Footprint& fp, const Slab& slab, const int16_t* const (&blocks)[K],
              const FilterDivisorPlan& plan) {
  for (int32_t z = 0; z < slab.size.depth; ++z) {
    const int16_t* rows[K];
    for (int b = 0; b < K; ++b) rows[b] = fp.row(z, 0, b, 0);
    if constexpr (K == 3)
      ownFilterRows333_16s(rows, fp.srcStep, slab.row(z, 0), slab.dstStep, slab.size.height,
                           blocks, slab.size.width, plan.reciprocal, plan.shift);
    else
      ownFilterRows555_16s(rows, fp.srcStep, slab.row(z, 0), slab.dstStep, slab.size.height,
                           blocks, slab.size.width, plan.reciprocal, plan.shift);
  }
}

void fastGeneral(const Footprint& fp, const Slab& slab, VolumeSize k, const int16_t* packed,
                 int32_t* sums, const FilterDivisorPlan& plan) {
  const int32_t rowShorts = ownFilterPackedRowBytes(k.width) / 2;
  forEachRow(slab, [&](int32_t z, int32_t y, int16_t* out) {
    int64_t r = 0;
    for (int32_t kz = 0; kz < k.depth; ++kz)
      for (int32_t ky = 0; ky < k.height; ++ky, ++r)
        ownFilterAccumRow_16s(fp.row(z, y, kz, ky), sums, packed + r * rowShorts,
                              slab.size.width, k.width, r != 0);
    ownFilterStoreIntRow_16s(sums, out, plan.reciprocal, plan.shift, slab.size.width);
  });
}

// ---- slow paths ---------------------------------------------------------------------

// Each kernel row's sum is formed in 32-bit integers and added to the row of
// single-precision sums, kernel row by kernel row in reversed order.
void slowCube(const Footprint& fp, const Slab& slab, const int32_t* kernel, VolumeSize k,
              float* sums, int32_t divisor) {
  const int32_t kw = k.width;
  const int32_t* lastTap = kernel + (kw * k.height * k.depth - 1);
  // Also for 1 and powers of two: the float row is never shifted.
  const float reciprocal = 1.0f / static_cast<float>(divisor);
  const int32_t width = slab.size.width;
  forEachRow(slab, [&](int32_t z, int32_t y, int16_t* out) {
    for (int32_t x = 0; x < width; ++x) sums[x] = 0.0f;
    const int32_t* rowTaps = lastTap;  // reversed tap R[(k' * kh + j') * kw]
    for (int32_t kz = 0; kz < k.depth; ++kz)
      for (int32_t ky = 0; ky < k.height; ++ky, rowTaps -= kw) {
        const int16_t* s = fp.row(z, y, kz, ky);
        for (int32_t x = 0; x < width; ++x) {
          uint32_t rowSum = 0;
          for (int32_t i = 0; i < kw; ++i)
            rowSum += static_cast<uint32_t>(wrappedProduct(rowTaps[-i], s[x + i]));
          const float term = static_cast<float>(static_cast<int32_t>(rowSum));
          sums[x] = sums[x] + term;
        }
      }
    ownFilterStoreFloatRow_16s(sums, out, width, reciprocal);
  });
}

// Every sample's sum of all taps in 64 bits.
void slowGeneral(const Footprint& fp, const Slab& slab, const int32_t* kernel, VolumeSize k,
                 const FilterDivisorPlan& plan) {
  const int32_t kw = k.width;
  const int32_t* lastTap = kernel + (static_cast<int64_t>(kw) * k.height * k.depth - 1);
  forEachRow(slab, [&](int32_t z, int32_t y, int16_t* out) {
    for (int32_t x = 0; x < slab.size.width; ++x) {
      int64_t sum = 0;
      const int32_t* rowTaps = lastTap;
      for (int32_t kz = 0; kz < k.depth; ++kz)
        for (int32_t ky = 0; ky < k.height; ++ky, rowTaps -= kw) {
          const int16_t* s = fp.row(z, y, kz, ky) + x;
          for (int32_t i = 0; i < kw; ++i) sum += wrappedProduct(rowTaps[-i], s[i]);
        }
      out[x] = static_cast<int16_t>(ownFilterRound_16s(sum, &plan));
    }
  });
}

}  // namespace

FilterDivisorPlan ownFilterDivisorPlan(int32_t d) {
  FilterDivisorPlan plan{DivisorReciprocal, 0, 0, 1.0f, static_cast<float>(d)};
  if (d == 1) {
    plan.mode = DivisorNone;
  } else if (d > 0 && (d & (d - 1)) == 0) {
    plan.mode = DivisorShift;
    plan.shift = __builtin_ctz(static_cast<uint32_t>(d));
    plan.half = 1 << (plan.shift - 1);
  } else {
    plan.reciprocal = 1.0f / static_cast<float>(d);
  }
  return plan;
}

int32_t ownFilterRound_16s(int64_t sum, const FilterDivisorPlan* plan) {
  switch (plan->mode) {
    case DivisorShift: {
      const int32_t s = plan->shift;
      const int64_t q = sum >> s;
      const int64_t m = sum & ((int64_t{1} << s) - 1);
      return saturate16(q + (((q & 1) + m + plan->half - 1) >> s));
    }
    case DivisorReciprocal: {
      const double v = static_cast<double>(sum) / static_cast<double>(plan->divisorAsFloat);
      if (v >= 32767.0) return 32767;
      if (v <= -32768.0) return -32768;
      // the halves are added and truncated, and a tie is moved back to the
      // even neighbour, so the rounding mode plays no part
      int64_t r = 0;
      if (v > 0.5) {
        r = static_cast<int64_t>(v + 0.5);
        if (static_cast<double>(r) - v == 0.5 && (r & 1)) r -= 1;
      } else if (v < -0.5) {
        r = static_cast<int64_t>(v - 0.5);
        if (static_cast<double>(r) - v == -0.5 && (r & 1)) r += 1;
      }
      return saturate16(r);
    }
    default:
      return saturate16(sum);
  }
}

void ownFilterStoreFloatRow_16s(const float* row, int16_t* dst, int32_t width, float reciprocal) {
  for (int32_t x = 0; x < width; ++x) {
    float v = row[x] * reciprocal;
    v = std::fmin(v, 32767.0f);
    v = std::fmax(v, -32768.0f);
    const float a = std::fabs(v);
    const int32_t t = static_cast<int32_t>(a + a) + 1;
    int32_t r = t >> 1;
    if ((r & 1) && a == static_cast<float>(r) - 0.5f) r -= 1;
    dst[x] = static_cast<int16_t>(v < 0.0f ? -r : r);
  }
}

void ownFilterSlab_16s(const int16_t* const* src, int32_t srcStep, int16_t* const* dst,
                       int32_t dstStep, VolumeSize slab, const int32_t* kernel,
                       VolumeSize kernelSize, VolumePoint anchor, int32_t divisor,
                       uint8_t* buffer) {
  if (slab.depth < 1 || slab.height < 1 || slab.width < 1) return;
  const int32_t kw = kernelSize.width, kh = kernelSize.height, kd = kernelSize.depth;
  const FilterDivisorPlan plan = ownFilterDivisorPlan(divisor);
  const Footprint fp(src, srcStep, kernelSize, anchor);
  const Slab out{dst, dstStep, slab};
  const int64_t taps = static_cast<int64_t>(kw) * kh * kd;
  const int32_t* lastTap = kernel + (taps - 1);

  int64_t tapSum = 0;
  for (int64_t n = 0; n < taps; ++n) tapSum += kernel[n];

  uint8_t* const a16 = alignUp(buffer, 16);
  int16_t* const packed = reinterpret_cast<int16_t*>(a16);
  const bool narrowOrHeavy = tapSum > kFilterFastTapSumMax || slab.width < kFilterFastMinWidth;

  if (kw == 3 && kh == 3 && kd == 3) {
    int16_t* const blocks[3] = {packed, packed + 48, packed + 96};
    const bool fast = ownFilterPackKernel333(lastTap, blocks[0], blocks[1], blocks[2]) && !narrowOrHeavy;
    if (fast) {
      const int16_t* const cblocks[3] = {blocks[0], blocks[1], blocks[2]};
      fastCube<3>(fp, out, cblocks, plan);
    } else {
      slowCube(fp, out, kernel, kernelSize, reinterpret_cast<float*>(alignUp(buffer, 64)), divisor);
    }
  } else if (kw == 5 && kh == 5 && kd == 5) {
    int16_t* blocks[5];
    for (int b = 0; b < 5; ++b) blocks[b] = packed + 120 * b;
    const bool fast = ownFilterPackKernel555(lastTap, blocks[0], blocks[1], blocks[2], blocks[3],
                                             blocks[4]) &&
                      !narrowOrHeavy;
    if (fast) {
      const int16_t* const cblocks[5] = {blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]};
      fastCube<5>(fp, out, cblocks, plan);
    } else {
      slowCube(fp, out, kernel, kernelSize, reinterpret_cast<float*>(alignUp(buffer, 64)), divisor);
    }
  } else {
    const bool fast = ownFilterPackKernel(lastTap, kw, kh, kd, packed) && !narrowOrHeavy &&
                      kw >= 3 && kh >= 3 && kd >= 3;
    if (fast) {
      const int64_t packedBytes = static_cast<int64_t>(ownFilterPackedRowBytes(kw)) * kh * kd;
      fastGeneral(fp, out, kernelSize, packed, reinterpret_cast<int32_t*>(a16 + packedBytes), plan);
    } else {
      slowGeneral(fp, out, kernel, kernelSize, plan);
    }
  }
}

}  // namespace ozmr
