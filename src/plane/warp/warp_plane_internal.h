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
// Lanes: pixels computed at once (4; for doubles the two axes of a pixel as a
// pair), or one at a time (1) for the tests.
template <typename T, int L, int Lanes = 4>
void lagrangeKernel(OZMR_WARP_KERNEL_PARAMS);
template <typename T, int L, int Lanes = 4>
void catmullRomKernel(OZMR_WARP_KERNEL_PARAMS);

// Every sample type and layout of one kernel template; the _AS form names
// the lanes.
#define OZMR_WARP_INSTANTIATE_ONE_AS(kernel, T, ...)                 \
  template void kernel<T, 0, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS); \
  template void kernel<T, 1, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS); \
  template void kernel<T, 2, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS); \
  template void kernel<T, 3, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS); \
  template void kernel<T, 4, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS); \
  template void kernel<T, 5, ##__VA_ARGS__>(OZMR_WARP_KERNEL_PARAMS)
#define OZMR_WARP_INSTANTIATE_ONE(kernel, T) OZMR_WARP_INSTANTIATE_ONE_AS(kernel, T)
#define OZMR_WARP_INSTANTIATE(kernel)          \
  OZMR_WARP_INSTANTIATE_ONE(kernel, uint8_t);  \
  OZMR_WARP_INSTANTIATE_ONE(kernel, float);    \
  OZMR_WARP_INSTANTIATE_ONE(kernel, uint16_t); \
  OZMR_WARP_INSTANTIATE_ONE(kernel, double)

}  // namespace warp_plane
}  // namespace ozmr
