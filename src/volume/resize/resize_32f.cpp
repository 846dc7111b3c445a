// The float resize functions: the contiguous form, which splits large
// regions by slices over the library's threads, and the slice-pointer form.
#include "resize_32f.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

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
template <typename Claim = ResizeClaimAll>
void ownResizeSlabRun(const float* src, VolumeSize srcSize, int32_t srcStep, int32_t srcPlaneStep,
                      float* dst, int32_t dstStep, int32_t dstPlaneStep, int32_t dstX0,
                      int32_t dstY0, int32_t z0, int32_t w, int32_t h, int32_t d,
                      const double inv[3], const double off[3], int32_t code, uint8_t* buffer,
                      bool stream, Claim claim = Claim{}) {
  ResizeRun run = ownResizeMakeRun(srcSize, srcStep, dstStep, dstX0, dstY0, z0, w, h, d, inv, off,
                                   code);
  run.stream = stream;
  ownResizeBlockRun<float>(src, srcPlaneStep, dst, dstPlaneStep, run, buffer, claim);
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

// One thread's share of the region's slices, [next, end) in one word (next
// in the low half), on a cache line of its own.  The owner takes its slices
// from the front one at a time; a thread that has run out takes the upper
// half of the largest share left.  Both change the word by compare and swap,
// so no slice is computed twice or missed, and a thread slowed down by other
// work on its core no longer holds up the whole call.
struct alignas(64) ResizeShare {
  std::atomic<uint64_t> span{0};

  static uint64_t pack(uint32_t next, uint32_t end) { return (uint64_t{end} << 32) | next; }
  static uint32_t nextOf(uint64_t v) { return static_cast<uint32_t>(v); }
  static uint32_t endOf(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
  static uint32_t left(uint64_t v) { return endOf(v) > nextOf(v) ? endOf(v) - nextOf(v) : 0; }

  // the owner takes slice k when it is still the next one of its share
  bool take(uint32_t k) {
    uint64_t v = span.load(std::memory_order_relaxed);
    while (nextOf(v) == k && k < endOf(v)) {
      if (span.compare_exchange_weak(v, pack(k + 1, endOf(v)), std::memory_order_relaxed))
        return true;
    }
    return false;
  }
  // gives away the upper half of what is left, or its one slice (whose owner
  // may be busy elsewhere, or may never come)
  bool split(uint32_t* first, uint32_t* last) {
    uint64_t v = span.load(std::memory_order_relaxed);
    while (left(v) >= 1) {
      const uint32_t mid = nextOf(v) + left(v) / 2;
      if (span.compare_exchange_weak(v, pack(nextOf(v), mid), std::memory_order_relaxed)) {
        *first = mid;
        *last = endOf(v);
        return true;
      }
    }
    return false;
  }
};

// Threads past this count would gain nothing on the machines the library
// targets; the shares live on the calling thread's stack.
constexpr int kResizeMaxThreads = 256;

// The body of the parallel split.  The region's slices are dealt out in n
// shares, n the thread count asked for: share t holds slices t * D / n to
// (t + 1) * D / n - 1, and thread t works through the part of the buffer
// that begins t * total / n bytes into it.  A thread that has finished its
// share helps the others; so do the threads of a smaller team with the
// shares of threads that never came.  Nothing waits at a barrier before
// the work: on a busy machine a thread that is not running yet would hold
// up every other.
void ownResizeRegion_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                             int32_t srcPlaneStep, float* dst, int32_t dstStep,
                             int32_t dstPlaneStep, const ResizeSetup& s, int32_t code,
                             uint8_t* buffer, int32_t total) {
  const double inv[3] = {s.invXFactor, s.invYFactor, s.invZFactor};
  const double off[3] = {s.xOffset, s.yOffset, s.zOffset};
  const bool stream = ownResizeStreams<float>(s.dstWidth, s.dstHeight, s.dstDepth);
  const int64_t depth = s.dstDepth;
  const int n = std::min(ownRequestThreads(), kResizeMaxThreads);
  ResizeShare shares[kResizeMaxThreads];
  for (int t = 0; t < n; ++t)
    shares[t].span.store(ResizeShare::pack(static_cast<uint32_t>(depth * t / n),
                                           static_cast<uint32_t>(depth * (t + 1) / n)),
                         std::memory_order_relaxed);
#pragma omp parallel num_threads(n)
  {
    const int t = omp_get_thread_num();
    ResizeShare& mine = shares[t];
    const uint64_t start = mine.span.load(std::memory_order_relaxed);
    uint32_t first = ResizeShare::nextOf(start);
    uint32_t last = ResizeShare::endOf(start);
    uint8_t* part = buffer + static_cast<int64_t>(t) * total / n;
    for (;;) {
      if (first < last) {
        const uint32_t base = first;
        ownResizeSlabRun(src, srcSize, srcStep, srcPlaneStep, dst, dstStep, dstPlaneStep, s.dstX0,
                         s.dstY0, s.dstZ0 + static_cast<int32_t>(first), s.dstWidth, s.dstHeight,
                         static_cast<int32_t>(last - first), inv, off, code, part, stream,
                         [&mine, base](int32_t k) { return mine.take(base + static_cast<uint32_t>(k)); });
      }
      // help the thread with the most slices left
      int victim = -1;
      uint32_t most = 0;
      for (int u = 0; u < n; ++u) {
        const uint32_t left = ResizeShare::left(shares[u].span.load(std::memory_order_relaxed));
        if (left > most) {
          most = left;
          victim = u;
        }
      }
      if (victim < 0) break;
      if (!shares[victim].split(&first, &last)) {
        first = last = 0;
        continue;
      }
      mine.span.store(ResizeShare::pack(first, last), std::memory_order_relaxed);
    }
  }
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
