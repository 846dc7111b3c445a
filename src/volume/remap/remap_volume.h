// The volume remap: the three entry points, the slab routines that walk one
// run of destination slices, the row kernels that sample one destination row
// through the x, y and z maps, and the sampled cubic kernels they read (the
// affine warp reads the same kernels).
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr_impl {
// Entry points; the export layer declares them the same way once built.
Status ozmrRemap_8u_C1PV(const uint8_t* const* src, VolumeSize srcSize, int32_t srcStep,
                         Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                         const float* const* zMap, int32_t mapStep, uint8_t* const* dst,
                         int32_t dstStep, VolumeSize dstSize, int32_t interpolation);
Status ozmrRemap_16u_C1PV(const uint16_t* const* src, VolumeSize srcSize, int32_t srcStep,
                          Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                          const float* const* zMap, int32_t mapStep, uint16_t* const* dst,
                          int32_t dstStep, VolumeSize dstSize, int32_t interpolation);
Status ozmrRemap_32f_C1PV(const float* const* src, VolumeSize srcSize, int32_t srcStep,
                          Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                          const float* const* zMap, int32_t mapStep, float* const* dst,
                          int32_t dstStep, VolumeSize dstSize, int32_t interpolation);
}  // namespace ozmr_impl

namespace ozmr {

// The four cubic kernels of the codes 4 (Lagrange), 5 (B-spline),
// 6 (Catmull-Rom) and 7 (BC), each sampled at the distances 0, 0.01, ..., 2
// (entries 0 to 200).  Entries 201 to 207 are zero: a reader interpolates
// between entries n and n + 1 for every n up to 200.
constexpr int kCubicKernelSamples = 208;

struct CubicKernelTables {
  float kernel[4][kCubicKernelSamples];
  // the table of an interpolation code 4 to 7
  constexpr const float* operator[](int code) const { return kernel[code - 4]; }
};

namespace detail {
// k(s) for s >= 0, evaluated in double; zero from s = 2 on
constexpr double cubicKernelAt(int code, double s) {
  if (s >= 2.0) return 0.0;
  if (code == 4) {
    if (s <= 1.0) return (s * s * s - 2.0 * s * s - s + 2.0) / 2.0;
    return -(s - 1.0) * (s - 2.0) * (s - 3.0) / 6.0;
  }
  // the other three: members of the two-parameter (B, C) family
  const double b = code == 5 ? 1.0 : code == 6 ? 0.0 : 0.5;
  const double c = code == 5 ? 0.0 : code == 6 ? 0.5 : 0.3;
  if (s < 1.0)
    return ((12.0 - 9.0 * b - 6.0 * c) * s * s * s + (-18.0 + 12.0 * b + 6.0 * c) * s * s +
            (6.0 - 2.0 * b)) /
           6.0;
  return ((-b - 6.0 * c) * s * s * s + (6.0 * b + 30.0 * c) * s * s + (-12.0 * b - 48.0 * c) * s +
          (8.0 * b + 24.0 * c)) /
         6.0;
}

constexpr CubicKernelTables makeCubicKernelTables() {
  CubicKernelTables t{};
  for (int code = 4; code <= 7; ++code)
    for (int i = 0; i < kCubicKernelSamples; ++i)
      t.kernel[code - 4][i] = i <= 200 ? static_cast<float>(cubicKernelAt(code, i / 100.0)) : 0.0f;
  return t;
}
}  // namespace detail

// Built into the library's read-only data; loading runs no code.
inline constexpr CubicKernelTables ownCubicKernelTable = detail::makeCubicKernelTables();

// The weight of the tap at offset k (-1, 0, 1 or 2) for the fraction t, read
// from one sampled kernel: one lookup and one linear step, in single precision.
inline float ownCubicKernelWeight(const float* table, int k, float t) {
  float d = static_cast<float>(k) - t;
  if (d < 0.0f) d = -d;
  if (d > 2.0f) d = 2.0f;
  const float u = d * 100.0f;
  const int n = static_cast<int>(u);
  const float lo = table[n];
  const float hi = table[n + 1];
  const float step = hi - lo;
  const float frac = u - static_cast<float>(n);
  return lo + step * frac;
}

// One run of destination slices: the whole destination, or one thread's share.
using RemapVolumeSlabFn = void (*)(const void* const* src, void* const* dst, int32_t srcStep,
                                   int32_t dstStep, const float* const* xMap,
                                   const float* const* yMap, const float* const* zMap,
                                   int32_t mapStep, const SampleBox* box, const VolumeSize* run);

// Rows 8u, 16u, 32f; column = interpolation code 0 to 7 (0 and 3 empty).
extern const RemapVolumeSlabFn ownRemapVolumeSlabTable[3][8];

}  // namespace ozmr
