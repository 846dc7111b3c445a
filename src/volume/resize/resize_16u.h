// 16-bit members of the resize kernel families.  The 16-bit path keeps every
// intermediate value in single precision, exactly as the float path, and
// converts only when it writes the destination: interior samples by
// truncation, border-frame samples by rounding, both saturated.
#pragma once

#include <cstdint>

#include "ozmr.h"
#include "resize_kernels.h"

namespace ozmr {

Status ownCopyPlane_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                        PlaneSize size);
Status ownResizeCopySlice_16u(const uint16_t* prev, int32_t prevStep, uint16_t* dst,
                              int32_t dstStep, PlaneSize size);

using u16 = uint16_t;
inline constexpr auto ownResizeNearestSlice_16u = &ownResizeNearestSlice<u16>;
inline constexpr auto ownResizeRowLinearX_16u = &ownResizeRowLinearX<u16>;
inline constexpr auto ownResizeRowLinearY_16u = &ownResizeRowLinearY<u16>;
inline constexpr auto ownResizeLinearPlane_16u = &ownResizeLinearPlane<u16, float>;
inline constexpr auto ownResizeLinearSlice_16u = &ownResizeLinearPlane<u16, u16>;
inline constexpr auto ownResizeLinearFrame_16u = &ownResizeLinearFrame<u16>;
inline constexpr auto ownResizeLinearSliceFrame_16u = &ownResizeLinearSliceFrame<u16, u16>;
inline constexpr auto ownResizeLinearZFrame_16u = &ownResizeLinearZFrame<u16, ResizeFrameBuffer>;
inline constexpr auto ownResizeLinearZ_16u = &ownResizeLinearZ<u16>;
inline constexpr auto ownResizeRowCubicX_16u = &ownResizeRowCubicX<u16>;
inline constexpr auto ownResizeCubicPlane_16u = &ownResizeCubicPlane<u16>;
inline constexpr auto ownResizeCubicFrame_16u = &ownResizeCubicFrame<u16>;
inline constexpr auto ownResizeCubicZFrame_16u = &ownResizeCubicZFrame<u16, ResizeFrameBuffer>;
inline constexpr auto ownResizeCubicZ_16u = &ownResizeCubicZ<u16>;

}  // namespace ozmr
