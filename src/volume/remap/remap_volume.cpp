// Entry points of the volume remap: the checks, the hand-off of one-slice
// volumes to the plane remap, the clipping of the volume of interest, the
// lowering of the interpolation code and the split over threads.
#include <algorithm>
#include <cstdint>

#include "entries.h"
#include "parallel.h"
#include "plane/remap/remap_plane.h"
#include "volume/remap/remap_volume.h"
#include "volume/volume_region.h"
#include "volume/volume_rows.h"

namespace ozmr {
namespace {

template <typename T>
struct RemapVolumeType;

template <>
struct RemapVolumeType<uint8_t> {
  static constexpr int kRow = 0;
  static constexpr int kStepShift = 0;
  static constexpr auto plane = &ownRemapPlane_8u_C1;
};
template <>
struct RemapVolumeType<uint16_t> {
  static constexpr int kRow = 1;
  static constexpr int kStepShift = 1;
  static constexpr auto plane = &ownRemapPlane_16u_C1;
};
template <>
struct RemapVolumeType<float> {
  static constexpr int kRow = 2;
  static constexpr int kStepShift = 2;
  static constexpr auto plane = &ownRemapPlane_32f_C1;
};

inline bool acceptedVolumeCode(int32_t code) {
  // the whole 32-bit value: the edge-blend flag and the Lanczos code are plane-only
  return code == InterpNearest || code == InterpLinear || code == InterpCubicLagrange ||
         code == InterpCubicBSpline || code == InterpCubicCatmullRom || code == InterpCubicBC;
}

// The parallel region: the destination depth split in whole slices, the last
// thread also taking the remainder; the source array is never advanced,
// since the map positions are absolute.
template <typename T>
void ownRemapRegion(RemapVolumeSlabFn slab, const T* const* src, T* const* dst, int32_t srcStep,
                    int32_t dstStep, const float* const* xMap, const float* const* yMap,
                    const float* const* zMap, int32_t mapStep, const SampleBox& box,
                    VolumeSize dstSize) {
  ownParallelSlabs(dstSize.depth, nullptr, 0, [&](int32_t first, int32_t count, uint8_t*) {
    const VolumeSize run{dstSize.width, dstSize.height, count};
    slab(reinterpret_cast<const void* const*>(src),
         reinterpret_cast<void* const*>(dst + first), srcStep, dstStep, xMap + first,
         yMap + first, zMap + first, mapStep, &box, &run);
  });
}

template <typename T>
Status remapVolume(const T* const* src, VolumeSize srcSize, int32_t srcStep, Cuboid voi,
                   const float* const* xMap, const float* const* yMap, const float* const* zMap,
                   int32_t mapStep, T* const* dst, int32_t dstStep, VolumeSize dstSize,
                   int32_t interpolation) {
  if (!src || !dst || !xMap || !yMap || !zMap) return StatusNullPointer;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcSize.depth <= 0) return StatusBadSize;
  if (voi.x < 0 || voi.width <= 0 || voi.y < 0 || voi.height <= 0 || voi.z < 0 || voi.depth <= 0)
    return StatusBadSize;
  if (dstSize.width <= 0 || dstSize.height <= 0 || dstSize.depth <= 0) return StatusBadSize;
  if (!acceptedVolumeCode(interpolation)) return StatusBadInterpolation;

  // one slice: the plane remap on slice 0, with the region unclipped, the
  // code unlowered and every step in bytes; it has its own checks and result
  if (srcSize.depth == 1)
    return RemapVolumeType<T>::plane(src[0], PlaneSize{srcSize.width, srcSize.height}, srcStep,
                                     PlaneRect{voi.x, voi.y, voi.width, voi.height}, xMap[0],
                                     mapStep, yMap[0], mapStep, dst[0], dstStep,
                                     PlaneSize{dstSize.width, dstSize.height}, interpolation);

  SampleBox box;
  if (!ownClipVolumeOfInterest(voi, srcSize, &box)) return StatusNoOverlap;
  const int32_t code = ownLowerVolumeCode(interpolation, srcSize);

  const int32_t srcStepSamples = srcStep >> RemapVolumeType<T>::kStepShift;
  const RemapVolumeSlabFn slab = ownRemapVolumeSlabTable[RemapVolumeType<T>::kRow][code];

  const bool parallel = dstSize.width >= 16 && dstSize.height >= 16 && dstSize.depth >= 16 &&
                        ownGetNumThreads() > 1;
  if (parallel) {
    ownRemapRegion<T>(slab, src, dst, srcStepSamples, dstStep, xMap, yMap, zMap, mapStep, box,
                      dstSize);
  } else {
    slab(reinterpret_cast<const void* const*>(src), reinterpret_cast<void* const*>(dst),
         srcStepSamples, dstStep, xMap, yMap, zMap, mapStep, &box, &dstSize);
  }
  return StatusOk;
}

}  // namespace

// Out of the rows' sight, so that they read each as one vector (see
// cubicWeights4); shared by the remap's and the warp's rows.
constinit const volume::CubicWeightConstants volume::ownCubicWeightConstants = {
    {-1.0f, 0.0f, 1.0f, 2.0f},
    {-1.0f, 1.0f, 0.0f, 2.0f},
    {-0.0f, -0.0f, -0.0f, -0.0f},
    {2.0f, 2.0f, 2.0f, 2.0f},
    {100.0f, 100.0f, 100.0f, 100.0f}};
}  // namespace ozmr

namespace ozmr_impl {

Status ozmrRemap_8u_C1PV(const uint8_t* const* src, VolumeSize srcSize, int32_t srcStep,
                         Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                         const float* const* zMap, int32_t mapStep, uint8_t* const* dst,
                         int32_t dstStep, VolumeSize dstSize, int32_t interpolation) {
  return ozmr::remapVolume<uint8_t>(src, srcSize, srcStep, srcVoi, xMap, yMap, zMap, mapStep,
                                    dst, dstStep, dstSize, interpolation);
}

Status ozmrRemap_16u_C1PV(const uint16_t* const* src, VolumeSize srcSize, int32_t srcStep,
                          Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                          const float* const* zMap, int32_t mapStep, uint16_t* const* dst,
                          int32_t dstStep, VolumeSize dstSize, int32_t interpolation) {
  return ozmr::remapVolume<uint16_t>(src, srcSize, srcStep, srcVoi, xMap, yMap, zMap, mapStep,
                                     dst, dstStep, dstSize, interpolation);
}

Status ozmrRemap_32f_C1PV(const float* const* src, VolumeSize srcSize, int32_t srcStep,
                          Cuboid srcVoi, const float* const* xMap, const float* const* yMap,
                          const float* const* zMap, int32_t mapStep, float* const* dst,
                          int32_t dstStep, VolumeSize dstSize, int32_t interpolation) {
  return ozmr::remapVolume<float>(src, srcSize, srcStep, srcVoi, xMap, yMap, zMap, mapStep, dst,
                                  dstStep, dstSize, interpolation);
}

}  // namespace ozmr_impl
