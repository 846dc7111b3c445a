// Entry points of the volume affine warp: the checks in their fixed order,
// the hand-off of one-slice sources to the plane warp, the clipping of the
// volume of interest, the lowering of the interpolation code, the inversion
// of the transform and the split of the destination over threads.
#include "volume/warp/warp_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "entries.h"
#include "parallel.h"
#include "volume/volume_region.h"

namespace ozmr {

namespace {

template <typename T>
struct WarpVolumeType;

template <>
struct WarpVolumeType<uint8_t> {
  static constexpr int kRow = 0;
  static constexpr int kStepShift = 0;
  static constexpr auto plane = ownWarpAffinePlane_8u_C1;
};
template <>
struct WarpVolumeType<uint16_t> {
  static constexpr int kRow = 1;
  static constexpr int kStepShift = 1;
  static constexpr auto plane = ownWarpAffinePlane_16u_C1;
};
template <>
struct WarpVolumeType<float> {
  static constexpr int kRow = 2;
  static constexpr int kStepShift = 2;
  static constexpr auto plane = ownWarpAffinePlane_32f_C1;
};

inline bool acceptedWarpCode(int32_t code) {
  // the whole 32-bit value: the edge flag is not a volume code
  return code == InterpNearest || code == InterpLinear || code == InterpCubicLagrange ||
         code == InterpCubicBSpline || code == InterpCubicCatmullRom || code == InterpCubicBC;
}

inline bool badCuboid(const Cuboid& c) {
  return c.x < 0 || c.width <= 0 || c.y < 0 || c.height <= 0 || c.z < 0 || c.depth <= 0;
}

// A region whose last index on some axis lies past the int32 range cannot
// be addressed, and its box ends could not be formed.
inline bool endsPastRange(const Cuboid& c) {
  return static_cast<int64_t>(c.x) + c.width - 1 > INT32_MAX ||
         static_cast<int64_t>(c.y) + c.height - 1 > INT32_MAX ||
         static_cast<int64_t>(c.z) + c.depth - 1 > INT32_MAX;
}

// Two products of the linear part agree when they are equal up to a relative
// 1e-10 (or both tiny); a value that is not a number never agrees.
inline bool productsAgree(double p, double q) {
  if (std::isnan(p) || std::isnan(q)) return false;
  if (std::fabs(p) > 1e-200) return std::fabs((p - q) / p) <= 1e-10;
  return std::fabs(q) <= 1e-10;
}

// Tests made before the code and before the one-slice hand-off: a diagonal of
// three tiny values, or second and third rows of the linear part parallel.
inline bool singularByShape(const double* c) {
  if (std::fabs(c[0]) <= 1e-100 && std::fabs(c[5]) <= 1e-100 && std::fabs(c[10]) <= 1e-100)
    return true;
  return productsAgree(c[5] * c[10], c[6] * c[9]) && productsAgree(c[10] * c[4], c[6] * c[8]) &&
         productsAgree(c[4] * c[9], c[8] * c[5]);
}

// The adjugate over the determinant; the translation column is minus the
// inverse linear part times the forward translation, by cofactor expansion.
inline WarpInverse3D invertTransform(const double* c, double det) {
  const double k = 1.0 / det;
  WarpInverse3D v;
  v.i00 = (c[5] * c[10] - c[6] * c[9]) * k;
  v.i01 = (c[10] * c[1] - c[9] * c[2]) * (-k);
  v.i02 = (c[6] * c[1] - c[5] * c[2]) * k;
  v.i10 = -((c[10] * c[4] - c[6] * c[8]) * k);
  v.i11 = (c[10] * c[0] - c[8] * c[2]) * k;
  v.i12 = (c[6] * c[0] - c[2] * c[4]) * (-k);
  v.i20 = (c[9] * c[4] - c[5] * c[8]) * k;
  v.i21 = (c[0] * c[9] - c[8] * c[1]) * (-k);
  v.i22 = (c[0] * c[5] - c[4] * c[1]) * k;
  const double a = c[6] * c[11] - c[10] * c[7];
  const double b = c[2] * c[11] - c[10] * c[3];
  const double e = c[2] * c[7] - c[6] * c[3];
  v.i03 = ((c[1] * a - c[5] * b) + c[9] * e) * (-k);
  v.i13 = ((a * c[0] - b * c[4]) + e * c[8]) * k;
  v.i23 = (-k) * ((c[0] * (c[5] * c[11] - c[9] * c[7]) - c[4] * (c[11] * c[1] - c[9] * c[3])) +
                  c[8] * (c[1] * c[7] - c[5] * c[3]));
  return v;
}

// The parallel region: the destination depth split in whole slices, the last
// thread also taking the remainder; each thread walks its own box from its
// own first slice, with the shared source box and inverse.
template <typename T>
void ownWarpAffineRegion(WarpAffineSlabFn slab, const T* const* pSrc, T* const* pDst,
                         int32_t srcStep, int32_t dstStep, const SampleBox& srcBox,
                         const SampleBox& dstBox, const WarpInverse3D& inverse) {
  const int32_t depth = dstBox.z1 - dstBox.z0 + 1;
  ownParallelSlabs(depth, nullptr, 0, [&](int32_t first, int32_t count, uint8_t*) {
    const SampleBox source = srcBox;
    SampleBox own = dstBox;
    own.z0 = dstBox.z0 + first;
    own.z1 = own.z0 + (count - 1);
    slab(reinterpret_cast<const void* const*>(pSrc), reinterpret_cast<void* const*>(pDst), srcStep,
         dstStep, &source, &own, &inverse);
  });
}

template <typename T>
Status warpAffineVolume(const T* const* pSrc, VolumeSize srcSize, int32_t srcStep, Cuboid voi,
                        T* const* pDst, int32_t dstStep, Cuboid dstRoi, const WarpCoeffs3D* coeffs,
                        int32_t interpolation) {
  // the coefficient record is read by the very next checks: refuse a null one
  if (!pSrc || !pDst || !coeffs) return StatusNullPointer;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcSize.depth <= 0) return StatusBadSize;
  if (badCuboid(voi)) return StatusBadSize;
  if (badCuboid(dstRoi) || endsPastRange(dstRoi)) return StatusBadSize;
  const double* c = &coeffs->m[0][0];
  if (singularByShape(c)) return StatusSingularTransform;
  if (!acceptedWarpCode(interpolation)) return StatusBadInterpolation;

  // one slice: the plane warp on slice 0 with the first two rows of the
  // transform, the rectangle unclipped and the code unlowered; it has its own
  // checks and its own result
  if (srcSize.depth == 1) {
    const WarpCoeffs2D plane{{{c[0], c[1], c[3]}, {c[4], c[5], c[7]}}};
    return WarpVolumeType<T>::plane(
        pSrc[0], PlaneSize{srcSize.width, srcSize.height}, srcStep,
        PlaneRect{voi.x, voi.y, voi.width, voi.height}, pDst[0], dstStep,
        PlaneRect{dstRoi.x, dstRoi.y, dstRoi.width, dstRoi.height}, &plane, interpolation);
  }

  SampleBox srcBox;
  if (!ownClipVolumeOfInterest(voi, srcSize, &srcBox)) return StatusNoOverlap;
  // the ends in 64 bits: a region may end exactly on INT32_MAX
  const SampleBox dstBox{dstRoi.x,
                         dstRoi.y,
                         dstRoi.z,
                         static_cast<int32_t>(int64_t{dstRoi.x} + dstRoi.width - 1),
                         static_cast<int32_t>(int64_t{dstRoi.y} + dstRoi.height - 1),
                         static_cast<int32_t>(int64_t{dstRoi.z} + dstRoi.depth - 1)};

  const int32_t code = ownLowerVolumeCode(interpolation, srcSize);

  const double det = (c[0] * (c[5] * c[10] - c[6] * c[9]) - c[1] * (c[10] * c[4] - c[6] * c[8])) +
                     c[2] * (c[9] * c[4] - c[5] * c[8]);
  // an absolute bound; a determinant that is not a number passes (and then
  // every source point is outside, so nothing is written)
  if (det > -1e-10 && det < 1e-10) return StatusSingularTransform;
  const WarpInverse3D inverse = invertTransform(c, det);

  const WarpAffineSlabFn slab = ownWarpAffineSlabTable[8 * WarpVolumeType<T>::kRow + code];
  const int32_t srcStepSamples = srcStep >> WarpVolumeType<T>::kStepShift;
  const bool parallel =
      dstRoi.width >= 16 && dstRoi.height >= 16 && dstRoi.depth >= 16 && ownGetNumThreads() > 1;
  if (parallel) {
    ownWarpAffineRegion<T>(slab, pSrc, pDst, srcStepSamples, dstStep, srcBox, dstBox, inverse);
  } else {
    slab(reinterpret_cast<const void* const*>(pSrc), reinterpret_cast<void* const*>(pDst),
         srcStepSamples, dstStep, &srcBox, &dstBox, &inverse);
  }
  return StatusOk;
}

}  // namespace
}  // namespace ozmr

namespace ozmr_impl {

Status ozmrWarpAffineGetBufSize(Cuboid srcVoi, Cuboid dstRoi, int32_t nChannel,
                                int32_t interpolation, int32_t* pBufferSize) {
  if (!pBufferSize) return StatusNullPointer;
  if (ozmr::badCuboid(srcVoi)) return StatusBadSize;
  if (ozmr::badCuboid(dstRoi)) return StatusBadSize;
  if (nChannel != 1) return StatusBadChannelCount;
  if (!ozmr::acceptedWarpCode(interpolation)) return StatusBadInterpolation;
  *pBufferSize = 0;  // the warps take no work buffer, whatever the thread count
  return StatusOk;
}

Status ozmrWarpAffine_8u_C1PV(const uint8_t* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                              Cuboid srcVoi, uint8_t* const* pDst, int32_t dstStep, Cuboid dstRoi,
                              const WarpCoeffs3D* coeffs, int32_t interpolation) {
  return ozmr::warpAffineVolume<uint8_t>(pSrc, srcSize, srcStep, srcVoi, pDst, dstStep, dstRoi,
                                         coeffs, interpolation);
}

Status ozmrWarpAffine_16u_C1PV(const uint16_t* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                               Cuboid srcVoi, uint16_t* const* pDst, int32_t dstStep, Cuboid dstRoi,
                               const WarpCoeffs3D* coeffs, int32_t interpolation) {
  return ozmr::warpAffineVolume<uint16_t>(pSrc, srcSize, srcStep, srcVoi, pDst, dstStep, dstRoi,
                                          coeffs, interpolation);
}

Status ozmrWarpAffine_32f_C1PV(const float* const* pSrc, VolumeSize srcSize, int32_t srcStep,
                               Cuboid srcVoi, float* const* pDst, int32_t dstStep, Cuboid dstRoi,
                               const WarpCoeffs3D* coeffs, int32_t interpolation) {
  return ozmr::warpAffineVolume<float>(pSrc, srcSize, srcStep, srcVoi, pDst, dstStep, dstRoi,
                                       coeffs, interpolation);
}

}  // namespace ozmr_impl
