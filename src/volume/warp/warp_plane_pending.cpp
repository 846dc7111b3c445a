// Link-time stand-in for the plane warp while it is built beside the volume
// warp: a weak definition that the plane warp's own definition replaces when
// both are linked, so that the volume warp links on its own.  It refuses
// every one-slice source.  Remove this file once the plane warp is in.
#include "volume/warp/warp_volume.h"

namespace ozmr {

__attribute__((weak)) Status ownWarpAffinePlane(const void*, PlaneSize, int32_t, PlaneRect, void*,
                                                int32_t, PlaneRect, PixelFormatCode,
                                                const WarpCoeffs2D*, int32_t) {
  return StatusBadSize;
}

}  // namespace ozmr
