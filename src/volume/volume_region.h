// The steps the volume remap and the volume affine warp take alike between
// their checks and their kernels: the volume of interest clipped to the
// source, and the interpolation code lowered to what the volume can carry.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// The volume of interest cut to the source, as a box of first and last
// indices.  False when it starts past the source on some axis: nothing of
// it overlaps.
inline bool ownClipVolumeOfInterest(Cuboid voi, VolumeSize srcSize, SampleBox* box) {
  if (voi.x >= srcSize.width || voi.y >= srcSize.height || voi.z >= srcSize.depth) return false;
  voi.width = std::min(voi.width, srcSize.width - voi.x);
  voi.height = std::min(voi.height, srcSize.height - voi.y);
  voi.depth = std::min(voi.depth, srcSize.depth - voi.z);
  *box = SampleBox{
      voi.x, voi.y, voi.z, voi.x + voi.width - 1, voi.y + voi.height - 1, voi.z + voi.depth - 1};
  return true;
}

// The windows must fit the whole volume (not the region): cubic needs 4
// samples on every axis, linear 2.
inline int32_t ownLowerVolumeCode(int32_t interpolation, VolumeSize srcSize) {
  int32_t code = interpolation;
  const int32_t smallest = std::min({srcSize.width, srcSize.height, srcSize.depth});
  if (smallest < 4 && code >= InterpCubicLagrange) code = InterpLinear;
  if (smallest < 2) code = InterpNearest;
  return code;
}

}  // namespace ozmr
