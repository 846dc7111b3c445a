// The volume affine warp: the entry points, the slab routines that walk a
// box of destination samples, the row kernels that sample one destination
// row through the inverse transform, and the hand-off of one-slice sources
// to the plane warp.
#pragma once

#include <cstdint>

#include "ozmr.h"
#include "plane/warp/warp_plane.h"

namespace ozmr_impl {
// Entry points; the export layer declares them the same way once built.
Status ozmrWarpAffineGetBufSize(Cuboid srcVoi, Cuboid dstRoi, int32_t nChannel,
                                int32_t interpolation, int32_t* pBufferSize);
Status ozmrWarpAffine_8u_C1PV(const uint8_t* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                              Cuboid srcVoi, uint8_t* const* pDst, int32_t dstStep, Cuboid dstRoi,
                              const WarpCoeffs3D* coeffs, int32_t interpolation);
Status ozmrWarpAffine_16u_C1PV(const uint16_t* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                               Cuboid srcVoi, uint16_t* const* pDst, int32_t dstStep, Cuboid dstRoi,
                               const WarpCoeffs3D* coeffs, int32_t interpolation);
Status ozmrWarpAffine_32f_C1PV(const float* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                               Cuboid srcVoi, float* const* pDst, int32_t dstStep, Cuboid dstRoi,
                               const WarpCoeffs3D* coeffs, int32_t interpolation);
}  // namespace ozmr_impl

namespace ozmr {

// Destination to source: the source point of destination sample (X, Y, Z) is
// (i00 X + i01 Y + i02 Z + i03, i10 X + ..., i20 X + ...).  Built once per
// call and only read afterwards, also by every thread of a parallel warp.
struct WarpInverse3D {
  double i00, i01, i02, i03;
  double i10, i11, i12, i13;
  double i20, i21, i22, i23;
};

// A slab routine computes the destination box from the source box; the
// source row step is in samples, the destination row step in bytes.
using WarpAffineSlabFn = void (*)(const void* const* pSrc, void* const* pDst, int32_t srcStep,
                                  int32_t dstStep, const SampleBox* srcBox, const SampleBox* dstBox,
                                  const WarpInverse3D* inverse);

// Slot 8 * type + code: type 0 8u, 1 16u, 2 32f; code 1, 2, 4 to 7 (the
// columns 0 and 3 are empty and never selected).
extern const WarpAffineSlabFn ownWarpAffineSlabTable[24];

// One adapter per volume sample type: the plane warp on single-channel
// data, for sources of depth 1.
template <typename T, PixelFormatCode Format>
Status ownWarpAffinePlaneC1(const T* pSrc, PlaneSize srcSize, int32_t srcStep, PlaneRect srcRect,
                            T* pDst, int32_t dstStep, PlaneRect dstRect, const WarpCoeffs2D* coeffs,
                            int32_t interpolation) {
  return ownWarpAffinePlane(pSrc, srcSize, srcStep, srcRect, pDst, dstStep, dstRect, Format, coeffs,
                            interpolation);
}
inline constexpr auto ownWarpAffinePlane_8u_C1 = &ownWarpAffinePlaneC1<uint8_t, kWarpFormat8uC1>;
inline constexpr auto ownWarpAffinePlane_16u_C1 = &ownWarpAffinePlaneC1<uint16_t, kWarpFormat16uC1>;
inline constexpr auto ownWarpAffinePlane_32f_C1 = &ownWarpAffinePlaneC1<float, kWarpFormat32fC1>;

}  // namespace ozmr
