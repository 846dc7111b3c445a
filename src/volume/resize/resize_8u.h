// 8-bit members of the resize kernel families.  The nearest and cubic codes
// are the float path's templates over bytes (cubic values stored with the
// byte's truncating and rounding stores); the linear code is the fixed-point
// path of resize_linear_8u.h.
#pragma once

#include <cstdint>

#include "ozmr.h"
#include "resize_kernels.h"
#include "resize_linear_8u.h"

namespace ozmr {

Status ownResizeCopySlice_8u(const uint8_t* prev, int32_t prevStep, uint8_t* dst, int32_t dstStep,
                             PlaneSize size);

inline constexpr auto ownResizeNearestSlice_8u = &ownResizeNearestSlice<uint8_t>;
inline constexpr auto ownResizeRowCubicX_8u = &ownResizeRowCubicX<uint8_t>;
inline constexpr auto ownResizeCubicPlane_8u = &ownResizeCubicPlane<uint8_t>;
inline constexpr auto ownResizeCubicFrame_8u = &ownResizeCubicFrame<uint8_t>;
inline constexpr auto ownResizeCubicZFrame_8u = &ownResizeCubicZFrame<uint8_t, ResizeFrameBuffer>;
inline constexpr auto ownResizeCubicZ_8u = &ownResizeCubicZ<uint8_t>;

}  // namespace ozmr
