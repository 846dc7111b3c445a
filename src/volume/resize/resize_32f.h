// Float members of the resize kernel families and the float slab worker.
#pragma once

#include <cstdint>

#include "ozmr.h"
#include "resize_kernels.h"

namespace ozmr {

Status ownResizeCopySlice_32f(const float* prev, int32_t prevStep, float* dst, int32_t dstStep,
                              PlaneSize size);

// The contiguous float worker over a run of destination slices starting at
// absolute slice z0; steps in samples.
Status ownResizeSlab_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                             int32_t srcPlaneStep, float* dst, int32_t dstStep,
                             int32_t dstPlaneStep, int32_t dstX0, int32_t dstY0, int32_t z0,
                             int32_t w, int32_t h, int32_t d, const double inv[3],
                             const double off[3], int32_t code, uint8_t* buffer);

}  // namespace ozmr

namespace ozmr {

// The float members of the kernel families, by their own names.  On the
// float path a plane buffer and a destination slice hold the same type, so
// the slice kernel is the plane kernel writing into the destination.
inline constexpr auto ownResizeNearestSlice_32f = &ownResizeNearestSlice<float>;
inline constexpr auto ownResizeRowLinearX_32f = &ownResizeRowLinearX<float>;
inline constexpr auto ownResizeRowCubicX_32f = &ownResizeRowCubicX<float>;
inline constexpr auto ownResizeRowLinearY_32f = &ownResizeRowLinearY<float>;
inline constexpr auto ownResizeRowCubicY_32f = &ownResizeRowCubicY<float>;
inline constexpr auto ownResizeLinearPlane_32f = &ownResizeLinearPlane<float, float>;
inline constexpr auto ownResizeLinearSlice_32f = &ownResizeLinearPlane<float, float>;
inline constexpr auto ownResizeLinearFrame_32f = &ownResizeLinearFrame<float>;
inline constexpr auto ownResizeLinearSliceFrame_32f = &ownResizeLinearSliceFrame<float, float>;
inline constexpr auto ownResizeLinearZFrame_32f = &ownResizeLinearZFrame<float, ResizeFrameBuffer>;
inline constexpr auto ownResizeLinearZ_32f = &ownResizeLinearZ<float>;
inline constexpr auto ownResizeCubicPlane_32f = &ownResizeCubicPlane<float>;
inline constexpr auto ownResizeCubicFrame_32f = &ownResizeCubicFrame<float>;
inline constexpr auto ownResizeCubicZFrame_32f = &ownResizeCubicZFrame<float, ResizeFrameBuffer>;
inline constexpr auto ownResizeCubicZ_32f = &ownResizeCubicZ<float>;

}  // namespace ozmr
