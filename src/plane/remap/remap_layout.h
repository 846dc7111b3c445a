// Pixel layouts of the plane remap and the per-pixel acceptance test shared
// by its kernels.
#pragma once

#include <cstdint>

namespace ozmr {

// Interleaved layouts: samples per pixel and samples written per pixel (AC4
// steps over four but never writes the fourth).
template <int Stride, int Channels>
struct InterleavedLayout {
  static constexpr bool kPlanar = false;
  static constexpr int kStride = Stride;
  static constexpr int kChannels = Channels;
  static constexpr int kPlanes = 1;
};
// Planar layouts: an array of plane pointers sharing one step.
template <int Planes>
struct PlanarLayout {
  static constexpr bool kPlanar = true;
  static constexpr int kStride = 1;
  static constexpr int kChannels = 1;
  static constexpr int kPlanes = Planes;
};

using LayoutC1 = InterleavedLayout<1, 1>;
using LayoutC3 = InterleavedLayout<3, 3>;
using LayoutC4 = InterleavedLayout<4, 4>;
using LayoutAC4 = InterleavedLayout<4, 3>;
using LayoutP3 = PlanarLayout<3>;
using LayoutP4 = PlanarLayout<4>;

// A pixel is taken only when its source point lies in the inclusive region.
// The integer bounds are compared exactly in double: converted to single
// precision, a bound above 2^24 could round up and accept a point past the
// region.  A coordinate that is not a number is outside.
template <typename Coord>
inline bool ownRemapInRegion(Coord x, Coord y, int32_t firstX, int32_t firstY, int32_t lastX,
                             int32_t lastY) {
  const double dx = static_cast<double>(x);
  const double dy = static_cast<double>(y);
  return dx >= static_cast<double>(firstX) && dx <= static_cast<double>(lastX) &&
         dy >= static_cast<double>(firstY) && dy <= static_cast<double>(lastY);
}

}  // namespace ozmr
