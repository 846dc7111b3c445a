// The 16-bit and 8-bit resize functions, contiguous and slice-pointer forms.
// Both run on the calling thread whatever the thread count allows: one
// switch on the form here, the sample type's templates below it.
#include "entries.h"
#include "resize_16u.h"
#include "resize_8u.h"
#include "resize_driver.h"

namespace ozmr {

// The 16-bit copy is instantiated here, and ownResizeCopySlice_16u reaches it through this
// function, so a change made here affects both entry points.
Status ownCopyPlane_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                        PlaneSize size) {
  return ownResizeCopySlice<uint16_t>(src, srcStep, dst, dstStep, size);
}
// Takes the same arguments in the same order as ownCopyPlane_16u, with prev as the source, and
// returns that call's Status unchanged.
Status ownResizeCopySlice_16u(const uint16_t* prev, int32_t prevStep, uint16_t* dst,
                              int32_t dstStep, PlaneSize size) {
  return ownCopyPlane_16u(prev, prevStep, dst, dstStep, size);
}
// Unlike the 16-bit form, this instantiates the copy template directly, so a change in
// ownCopyPlane_16u does not reach 8-bit slices.
Status ownResizeCopySlice_8u(const uint8_t* prev, int32_t prevStep, uint8_t* dst, int32_t dstStep,
                             PlaneSize size) {
  return ownResizeCopySlice<uint8_t>(prev, prevStep, dst, dstStep, size);
}

}  // namespace ozmr

namespace ozmr_impl {

using ozmr::ownResizeBlock;
using ozmr::ownResizeSlicePointers;

Status ozmrResize_16u_C1V(const uint16_t* src, VolumeSize srcSize, int32_t srcStep,
                          int32_t srcPlaneStep, Cuboid srcVoi, uint16_t* dst, int32_t dstStep,
                          int32_t dstPlaneStep, Cuboid dstCuboid, double xFactor, double yFactor,
                          double zFactor, double xShift, double yShift, double zShift,
                          int32_t interpolation, uint8_t* buffer) {
  // The uint16_t pointers select the sample type, as no template argument is given. Nothing is
  // checked or converted before the call. The six doubles share one type, so swapping a factor
  // with a shift would still compile; keep factors before shifts, each in x, y, z order.
  return ownResizeBlock(src, srcSize, srcStep, srcPlaneStep, srcVoi, dst, dstStep, dstPlaneStep,
                        dstCuboid, xFactor, yFactor, zFactor, xShift, yShift, zShift,
                        interpolation, buffer);
}

// No plane steps are taken, because each slice is reached through its own pointer. Both pointer
// arrays are const here; only the samples behind dst are writable.
Status ozmrResize_16u_C1PV(const uint16_t* const* src, VolumeSize srcSize, int32_t srcStep,
                           Cuboid srcVoi, uint16_t* const* dst, int32_t dstStep, Cuboid dstCuboid,
                           double xFactor, double yFactor, double zFactor, double xShift,
                           double yShift, double zShift, int32_t interpolation, uint8_t* buffer) {
  return ownResizeSlicePointers(src, srcSize, srcStep, srcVoi, dst, dstStep, dstCuboid, xFactor,
                                yFactor, zFactor, xShift, yShift, zShift, interpolation, buffer);
}

Status ozmrResize_8u_C1V(const uint8_t* src, VolumeSize srcSize, int32_t srcStep,
                         int32_t srcPlaneStep, Cuboid srcVoi, uint8_t* dst, int32_t dstStep,
                         int32_t dstPlaneStep, Cuboid dstCuboid, double xFactor, double yFactor,
                         double zFactor, double xShift, double yShift, double zShift,
                         int32_t interpolation, uint8_t* buffer) {
  // Same call as the 16-bit form, with uint8_t deduced from src and dst. Here dst and buffer have
  // the same pointer type, so the compiler would not notice if they were exchanged.
  return ownResizeBlock(src, srcSize, srcStep, srcPlaneStep, srcVoi, dst, dstStep, dstPlaneStep,
                        dstCuboid, xFactor, yFactor, zFactor, xShift, yShift, zShift,
                        interpolation, buffer);
}

Status ozmrResize_8u_C1PV(const uint8_t* const* src, VolumeSize srcSize, int32_t srcStep,
                          Cuboid srcVoi, uint8_t* const* dst, int32_t dstStep, Cuboid dstCuboid,
                          double xFactor, double yFactor, double zFactor, double xShift,
                          double yShift, double zShift, int32_t interpolation, uint8_t* buffer) {
  // The row steps still apply within each slice, and the Status comes back as the driver gives it.
  return ownResizeSlicePointers(src, srcSize, srcStep, srcVoi, dst, dstStep, dstCuboid, xFactor,
                                yFactor, zFactor, xShift, yShift, zShift, interpolation, buffer);
}

}  // namespace ozmr_impl
