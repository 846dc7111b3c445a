// Single-band evaluation: one generated straight-line block per band
// (sh_band_blocks.cpp), chosen once per call, two directions at a time.
#include "entries.h"
#include "sh/sh_internal.h"

namespace ozmr_impl {

Status ozmrSHBand_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                      uint32_t L) {
  if (x == nullptr || y == nullptr || z == nullptr || dst == nullptr) return StatusNullPointer;
  // the band is tested before the count
  if (L > kShMaxBand) return StatusBadArgument;
  if (n == 0) return StatusBadSize;
  if (n < 0) return StatusOk;
  ownSHBandRows_32f<OwnSHLane2>(x, y, z, n, dst, L);
  return StatusOk;
}

}  // namespace ozmr_impl
