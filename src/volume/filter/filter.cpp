// The exports of the 3D filter: the work-buffer query and the filter itself,
// which checks its arguments and runs the slab worker on the calling thread
// or once per thread on that thread's slices.
#include "volume/filter/filter.h"

#include <algorithm>
#include <cstdint>

#include "entries.h"
#include "parallel.h"

namespace ozmr {

namespace {

// a * b for non-negative factors, held at kSizeCeiling once it passes it:
// every size at the ceiling is far beyond what a buffer may have.
constexpr int64_t kSizeCeiling = int64_t{1} << 40;
int64_t ceilingProduct(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSizeCeiling / b ? kSizeCeiling : std::min(a * b, kSizeCeiling);
}

bool anyBelowOne(VolumeSize s) { return s.width < 1 || s.height < 1 || s.depth < 1; }

// The destination must be at least this long on each axis before the call
// is worth splitting over threads.
constexpr int32_t kParallelMinSize = 16;

}  // namespace

int64_t ownFilterThreadBufSize(VolumeSize dstSize, VolumeSize kernelSize, int32_t channels) {
  const int64_t kwEven = (static_cast<int64_t>(kernelSize.width) + 1) & ~int64_t{1};
  const int64_t kernelPart =
      ceilingProduct(ceilingProduct(16 * kwEven, kernelSize.height), kernelSize.depth);
  const int64_t rowWidth = static_cast<int64_t>(dstSize.width) * channels;
  const int64_t rowPart = 4 * ((rowWidth + 15) & ~int64_t{15});
  return kernelPart + rowPart + 64;
}

}  // namespace ozmr

namespace ozmr_impl {

Status ozmrFilterGetBufSize(VolumeSize dstSize, VolumeSize kernelSize, int32_t channels,
                            int32_t* bufSize) {
  if (!bufSize) return StatusNullPointer;
  if (ozmr::anyBelowOne(dstSize) || ozmr::anyBelowOne(kernelSize)) return StatusBadSize;
  if (channels != 1) return StatusBadChannelCount;
  // The core library may answer 0 or less, which still means one thread: a
  // size of 0 would send the serial path past the caller's block.  The total
  // is formed in 64 bits and refused when it cannot be reported.
  const int64_t perThread = ozmr::ownFilterThreadBufSize(dstSize, kernelSize, channels);
  const int32_t threads = ozmr::ownRequestThreads();
  if (perThread > INT32_MAX / threads) return StatusBadSize;
  *bufSize = static_cast<int32_t>(perThread * threads);
  return StatusOk;
}

Status ozmrFilter_16s_C1PV(const int16_t* const* src, int32_t srcStep, int16_t* const* dst,
                           int32_t dstStep, VolumeSize dstSize, const int32_t* kernel,
                           VolumeSize kernelSize, VolumePoint anchor, int32_t divisor,
                           uint8_t* buffer) {
  if (!src || !dst || !kernel) return StatusNullPointer;
  if (!buffer) return StatusNullPointer;
  if (ozmr::anyBelowOne(dstSize)) return StatusBadSize;
  if (ozmr::anyBelowOne(kernelSize)) return StatusBadSize;
  if (divisor == 0) return StatusBadSize;
  // A buffer the query cannot size cannot have been allocated for the call.
  int32_t total = 0;
  const Status sized = ozmr_impl::ozmrFilterGetBufSize(dstSize, kernelSize, 1, &total);
  if (sized != StatusOk) return sized;

  const int32_t srcSamples = srcStep >> 1;
  const int32_t dstSamples = dstStep >> 1;
  const bool parallel = dstSize.width >= ozmr::kParallelMinSize &&
                        dstSize.height >= ozmr::kParallelMinSize &&
                        dstSize.depth >= ozmr::kParallelMinSize && ownGetNumThreads() > 1;
  if (!parallel) {
    ozmr::ownFilterSlab_16s(src, srcSamples, dst, dstSamples, dstSize, kernel, kernelSize, anchor,
                            divisor, buffer);
    return StatusOk;
  }
  ozmr::ownParallelSlabs(dstSize.depth, buffer, total,
                         [&](int32_t first, int32_t count, uint8_t* part) {
                           const VolumeSize slab{dstSize.width, dstSize.height, count};
                           ozmr::ownFilterSlab_16s(src + first, srcSamples, dst + first, dstSamples,
                                                   slab, kernel, kernelSize, anchor, divisor, part);
                         });
  return StatusOk;
}

}  // namespace ozmr_impl
