// The plane-warp kernel templates behind ownWarpAffinePlaneTable: one per
// interpolation, over the sample type and the layout (warp_plane_kernels.h).
#pragma once

#include <cstdint>

#include "plane/warp/warp_plane.h"

namespace ozmr {
namespace warp_plane {

#define OZMR_WARP_KERNEL_PARAMS                                                                 \
  const void *pSrc, void *pDstRows, int32_t srcStep, int32_t dstStep, int32_t firstRow,        \
      int32_t lastRow, const WarpSpan *spans, const WarpInverse2D *inv, int32_t lastX,          \
      int32_t lastY, void *rowBuffer

template <typename T, int L>
void nearestKernel(OZMR_WARP_KERNEL_PARAMS);
template <typename T, int L, int Lanes = 4>
void linearKernel(OZMR_WARP_KERNEL_PARAMS);
template <typename T, int L>
void lagrangeKernel(OZMR_WARP_KERNEL_PARAMS);
// Lanes: pixels computed at once (4), or one at a time (1) for the tests.
template <typename T, int L, int Lanes = 4>
void catmullRomKernel(OZMR_WARP_KERNEL_PARAMS);

// Every sample type and layout of one kernel template.
#define OZMR_WARP_INSTANTIATE_ONE(kernel, T)              \
  template void kernel<T, 0>(OZMR_WARP_KERNEL_PARAMS);    \
  template void kernel<T, 1>(OZMR_WARP_KERNEL_PARAMS);    \
  template void kernel<T, 2>(OZMR_WARP_KERNEL_PARAMS);    \
  template void kernel<T, 3>(OZMR_WARP_KERNEL_PARAMS);    \
  template void kernel<T, 4>(OZMR_WARP_KERNEL_PARAMS);    \
  template void kernel<T, 5>(OZMR_WARP_KERNEL_PARAMS)
#define OZMR_WARP_INSTANTIATE(kernel)          \
  OZMR_WARP_INSTANTIATE_ONE(kernel, uint8_t);  \
  OZMR_WARP_INSTANTIATE_ONE(kernel, float);    \
  OZMR_WARP_INSTANTIATE_ONE(kernel, uint16_t); \
  OZMR_WARP_INSTANTIATE_ONE(kernel, double)

}  // namespace warp_plane
}  // namespace ozmr
