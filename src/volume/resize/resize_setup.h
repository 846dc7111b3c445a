// The common first step of every resize: argument checks in their fixed
// order, the clipped volume of interest mapped into the destination cuboid,
// and the per-axis mapping that the kernels use.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

struct ResizeSetup {
  double invXFactor, invYFactor, invZFactor;
  double xOffset, yOffset, zOffset;
  int32_t dstX0, dstY0, dstZ0;
  int32_t dstX1, dstY1, dstZ1;
  int32_t dstWidth, dstHeight, dstDepth;
};

// The source and destination are tested for null only, so both forms pass
// their first-sample pointer or their slice-pointer array.
Status ownResizeSetup(const void* src, VolumeSize srcSize, Cuboid srcVoi, const void* dst,
                      Cuboid dstCuboid, double xFactor, double yFactor, double zFactor,
                      double xShift, double yShift, double zShift, int32_t interpolation,
                      const void* buffer, ResizeSetup* setup);

inline bool ownResizeCodeValid(int32_t code) {
  return code == 1 || code == 2 || (code >= 4 && code <= 7);
}

// Bytes one thread needs for a region of W x H x D with the code's family,
// 64 bytes of alignment room included; held at INT64_MAX when it passes 63 bits.
int64_t ownResizeThreadBytes(int64_t w, int64_t h, int64_t d, int32_t code);

}  // namespace ozmr
