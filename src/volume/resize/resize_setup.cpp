// Checks, region mapping, the destination-cuboid query and the work-buffer
// query of the volume resize.
#include "resize_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "entries.h"
#include "parallel.h"

namespace ozmr {
namespace {

// x < 0, width < 1, y < 0, height < 1, z < 0, depth < 1, in that order
bool cuboidBad(const Cuboid& c) {
  return c.x < 0 || c.width <= 0 || c.y < 0 || c.height <= 0 || c.z < 0 || c.depth <= 0;
}

// A factor that is not a finite number passes "0 >= factor" but maps to
// nothing meaningful, so it is refused with the factors that are not positive.
bool factorBad(double f) { return !(f > 0.0) || !std::isfinite(f); }

bool factorsBad(double xf, double yf, double zf) {
  return factorBad(xf) || factorBad(yf) || factorBad(zf);
}

// One axis of the region: the mapped volume of interest [x, x + w) meets the
// destination cuboid [c, c + n).  Both ends are held inside the cuboid before
// they are truncated, so huge or infinite ends convert safely and give the
// same empty or non-empty answer; a NaN end makes the axis empty.
bool mapAxis(int32_t x, int32_t w, double f, double shift, int32_t c, int32_t n, int32_t* lo,
             int32_t* hi) {
  const double cLo = static_cast<double>(c);
  const double cHi = static_cast<double>(int64_t{c} + n);
  const double start = static_cast<double>(x) * f + shift;
  const double end = static_cast<double>(x + w) * f + shift;
  if (std::isnan(start) || std::isnan(end)) return false;
  double a = std::max(start, cLo);
  double b = std::min(end, cHi);
  a = std::min(a, cHi);
  b = std::max(b, cLo);
  *lo = static_cast<int32_t>(a + 0.4999999999);
  *hi = static_cast<int32_t>(b + 0.5000000001);
  return *lo < *hi;
}

// trunc toward zero, then the larger of that and 0; values past the 32-bit
// range saturate instead of converting out of range
int32_t cuboidEnd(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The size terms are formed in 128 bits: with regions of about 2^29 samples
// on two axes the plane-buffer term alone passes 63 bits.
using Wide = __int128;
constexpr Wide r16(Wide n) { return (n + 15) & ~Wide(15); }
constexpr Wide r64(Wide n) { return (n + 63) & ~Wide(63); }
constexpr Wide down64(Wide n) { return n & ~Wide(63); }

}  // namespace

int64_t ownResizeThreadBytes(int64_t w64, int64_t h64, int64_t d64, int32_t code) {
  const Wide w = w64, h = h64, d = d64;
  Wide size = 4 * (r16(w) + r16(h) + r16(d));
  if (code == InterpLinear) {
    size += 4 * (r64(w) + r64(h) + r64(d));
    size += 4 * down64(2 * w + 127);
    size += 4 * 2 * h * r64(w);
    size += 4 * down64(8 * (w + h) + 127);
  } else if (code != InterpNearest) {
    size += 4 * (r64(w) + r64(h) + r64(d));
    size += 4 * down64(4 * w + 255);
    size += 4 * 4 * h * r64(w);
    size += 4 * down64(4 * w + 255);
    size += 4 * down64(4 * h + 255);
    size += 4 * down64(4 * d + 255);
    size += 4 * down64(128 * (w + h) + 255);
  }
  size += 64;
  // past the 64-bit range the size is held at its end, which no caller can
  // allocate and every size test refuses
  return size > Wide(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
}

Status ownResizeSetup(const void* src, VolumeSize srcSize, Cuboid voi, const void* dst,
                      Cuboid dstC, double xFactor, double yFactor, double zFactor, double xShift,
                      double yShift, double zShift, int32_t interpolation, const void* buffer,
                      ResizeSetup* setup) {
  if (src == nullptr || dst == nullptr || buffer == nullptr) return StatusNullPointer;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcSize.depth <= 0) return StatusBadSize;
  if (cuboidBad(voi) || cuboidBad(dstC)) return StatusBadSize;
  if (factorsBad(xFactor, yFactor, zFactor)) return StatusBadResizeFactor;
  if (!ownResizeCodeValid(interpolation)) return StatusBadInterpolation;
  if (voi.x >= srcSize.width || voi.y >= srcSize.height || voi.z >= srcSize.depth)
    return StatusNoOverlap;

  // clip the volume of interest to the volume, silently
  voi.width = std::min(voi.width, srcSize.width - voi.x);
  voi.height = std::min(voi.height, srcSize.height - voi.y);
  voi.depth = std::min(voi.depth, srcSize.depth - voi.z);

  int32_t x0, x1, y0, y1, z0, z1;
  const bool xs = mapAxis(voi.x, voi.width, xFactor, xShift, dstC.x, dstC.width, &x0, &x1);
  const bool ys = mapAxis(voi.y, voi.height, yFactor, yShift, dstC.y, dstC.height, &y0, &y1);
  const bool zs = mapAxis(voi.z, voi.depth, zFactor, zShift, dstC.z, dstC.depth, &z0, &z1);
  if (!xs || !ys || !zs) return StatusEmptyDestination;

  setup->invXFactor = 1.0 / xFactor;
  setup->invYFactor = 1.0 / yFactor;
  setup->invZFactor = 1.0 / zFactor;
  setup->xOffset = (0.0 - xShift) / xFactor;
  setup->yOffset = (0.0 - yShift) / yFactor;
  setup->zOffset = (0.0 - zShift) / zFactor;
  setup->dstX0 = x0;
  setup->dstY0 = y0;
  setup->dstZ0 = z0;
  setup->dstX1 = x1;
  setup->dstY1 = y1;
  setup->dstZ1 = z1;
  setup->dstWidth = x1 - x0;
  setup->dstHeight = y1 - y0;
  setup->dstDepth = z1 - z0;
  return StatusOk;
}

}  // namespace ozmr

namespace ozmr_impl {

Status ozmrGetResizeCuboid(Cuboid voi, Cuboid* dstCuboid, double xFactor, double yFactor,
                           double zFactor, double xShift, double yShift, double zShift,
                           int32_t interpolation) {
  if (dstCuboid == nullptr) return StatusNullPointer;
  if (ozmr::cuboidBad(voi)) return StatusBadSize;
  if (ozmr::factorsBad(xFactor, yFactor, zFactor)) return StatusBadResizeFactor;
  if (!ozmr::ownResizeCodeValid(interpolation)) return StatusBadInterpolation;

  using ozmr::cuboidEnd;
  const int32_t x0 = cuboidEnd(static_cast<double>(voi.x) * xFactor + xShift + 0.4999999999);
  const int32_t x1 =
      cuboidEnd(static_cast<double>(int64_t{voi.x} + voi.width) * xFactor + xShift + 0.5000000001);
  const int32_t y0 = cuboidEnd(static_cast<double>(voi.y) * yFactor + yShift + 0.4999999999);
  const int32_t y1 =
      cuboidEnd(static_cast<double>(int64_t{voi.y} + voi.height) * yFactor + yShift + 0.5000000001);
  const int32_t z0 = cuboidEnd(static_cast<double>(voi.z) * zFactor + zShift + 0.4999999999);
  const int32_t z1 =
      cuboidEnd(static_cast<double>(int64_t{voi.z} + voi.depth) * zFactor + zShift + 0.5000000001);
  if (x0 >= x1 || y0 >= y1 || z0 >= z1) return StatusEmptyDestination;
  *dstCuboid = Cuboid{x0, y0, z0, x1 - x0, y1 - y0, z1 - z0};
  return StatusOk;
}

Status ozmrResizeGetBufSize(Cuboid voi, Cuboid dstCuboid, int32_t channels, int32_t interpolation,
                            int32_t* bufSize) {
  if (bufSize == nullptr) return StatusNullPointer;
  if (ozmr::cuboidBad(voi) || ozmr::cuboidBad(dstCuboid)) return StatusBadSize;
  if (channels != 1) return StatusBadChannelCount;
  if (!ozmr::ownResizeCodeValid(interpolation)) return StatusBadInterpolation;
  // A thread count of 0 or less still means one part.  The per-thread size
  // is tested against the 32-bit limit before the product is formed, so
  // neither can wrap into a size that passes.
  const int64_t perThread =
      ozmr::ownResizeThreadBytes(dstCuboid.width, dstCuboid.height, dstCuboid.depth, interpolation);
  const int32_t threads = ozmr::ownRequestThreads();
  if (perThread > INT32_MAX / threads) return StatusBadSize;
  *bufSize = static_cast<int32_t>(perThread * threads);
  return StatusOk;
}

}  // namespace ozmr_impl
