// The float resize functions: the contiguous form, which splits large
// regions by slices over the library's threads, and the slice-pointer form.
#include "resize_32f.h"

#include "copy_bytes_2d.h"
#include "entries.h"
#include "ozmcore.h"
#include "parallel.h"
#include "resize_driver.h"
#include "resize_setup.h"

namespace ozmr {

Status ownResizeCopySlice_32f(const float* prev, int32_t prevStep, float* dst, int32_t dstStep,
                              PlaneSize size) {
  return ownResizeCopySlice<float>(prev, prevStep, dst, dstStep, size);
}

namespace {

// The slab worker; stream tells whether the whole region, of which the slab
// may be one part, is written past the caches.
void ownResizeSlabRun(const float* src, VolumeSize srcSize, int32_t srcStep, int32_t srcPlaneStep,
                      float* dst, int32_t dstStep, int32_t dstPlaneStep, int32_t dstX0,
                      int32_t dstY0, int32_t z0, int32_t w, int32_t h, int32_t d,
                      const double inv[3], const double off[3], int32_t code, uint8_t* buffer,
                      bool stream) {
  ResizeRun run = ownResizeMakeRun(srcSize, srcStep, dstStep, dstX0, dstY0, z0, w, h, d, inv, off,
                                   code);
  run.stream = stream;
  ownResizeBlockRun<float>(src, srcPlaneStep, dst, dstPlaneStep, run, buffer);
}

}  // namespace

Status ownResizeSlab_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                             int32_t srcPlaneStep, float* dst, int32_t dstStep,
                             int32_t dstPlaneStep, int32_t dstX0, int32_t dstY0, int32_t z0,
                             int32_t w, int32_t h, int32_t d, const double inv[3],
                             const double off[3], int32_t code, uint8_t* buffer) {
  ownResizeSlabRun(src, srcSize, srcStep, srcPlaneStep, dst, dstStep, dstPlaneStep, dstX0, dstY0,
                   z0, w, h, d, inv, off, code, buffer, ownResizeStreams<float>(w, h, d));
  return StatusOk;
}

namespace {

constexpr int kFloatShift = SampleTraits<float>::kStepShift;

// The body of the parallel split: thread t of n resamples its run of slices
// through the part of the buffer that begins t * total / n bytes into it.
void ownResizeRegion_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                             int32_t srcPlaneStep, float* dst, int32_t dstStep,
                             int32_t dstPlaneStep, const ResizeSetup& s, int32_t code,
                             uint8_t* buffer, int32_t total) {
  const double inv[3] = {s.invXFactor, s.invYFactor, s.invZFactor};
  const double off[3] = {s.xOffset, s.yOffset, s.zOffset};
  const bool stream = ownResizeStreams<float>(s.dstWidth, s.dstHeight, s.dstDepth);
  ownParallelSlabs(s.dstDepth, buffer, total, [&](int32_t first, int32_t count, uint8_t* part) {
    ownResizeSlabRun(src, srcSize, srcStep, srcPlaneStep, dst, dstStep, dstPlaneStep, s.dstX0,
                     s.dstY0, s.dstZ0 + first, s.dstWidth, s.dstHeight, count, inv, off, code, part,
                     stream);
  });
}

}  // namespace
}  // namespace ozmr

namespace ozmr_impl {

Status ozmrResize_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                          int32_t srcPlaneStep, Cuboid srcVoi, float* dst, int32_t dstStep,
                          int32_t dstPlaneStep, Cuboid dstCuboid, double xFactor, double yFactor,
                          double zFactor, double xShift, double yShift, double zShift,
                          int32_t interpolation, uint8_t* buffer) {
  using namespace ozmr;
  ResizeSetup s;
  const Status st = ownResizeSetup(src, srcSize, srcVoi, dst, dstCuboid, xFactor, yFactor, zFactor,
                                   xShift, yShift, zShift, interpolation, buffer, &s);
  if (st != StatusOk) return st;
  const int32_t ss = srcStep >> kFloatShift;
  const int32_t sps = srcPlaneStep >> kFloatShift;
  const int32_t ds = dstStep >> kFloatShift;
  const int32_t dps = dstPlaneStep >> kFloatShift;
  if (s.dstWidth >= 16 && s.dstHeight >= 16 && s.dstDepth >= 16 && ownGetNumThreads() > 1) {
    int32_t total = 0;
    // the same total the caller was told; should it no longer fit, the
    // caller's block holds one part at least, so stay on this thread
    if (ozmr_impl::ozmrResizeGetBufSize(srcVoi, dstCuboid, 1, interpolation, &total) == StatusOk) {
      ownResizeRegion_32f_C1V(src, srcSize, ss, sps, dst, ds, dps, s, interpolation, buffer,
                              total);
      return StatusOk;
    }
  }
  const double inv[3] = {s.invXFactor, s.invYFactor, s.invZFactor};
  const double off[3] = {s.xOffset, s.yOffset, s.zOffset};
  return ownResizeSlab_32f_C1V(src, srcSize, ss, sps, dst, ds, dps, s.dstX0, s.dstY0, s.dstZ0,
                               s.dstWidth, s.dstHeight, s.dstDepth, inv, off, interpolation,
                               buffer);
}

Status ozmrResize_32f_C1PV(const float* const* src, VolumeSize srcSize, int32_t srcStep,
                           Cuboid srcVoi, float* const* dst, int32_t dstStep, Cuboid dstCuboid,
                           double xFactor, double yFactor, double zFactor, double xShift,
                           double yShift, double zShift, int32_t interpolation, uint8_t* buffer) {
  return ozmr::ownResizeSlicePointers<float>(src, srcSize, srcStep, srcVoi, dst, dstStep, dstCuboid,
                                             xFactor, yFactor, zFactor, xShift, yShift, zShift,
                                             interpolation, buffer);
}

}  // namespace ozmr_impl
