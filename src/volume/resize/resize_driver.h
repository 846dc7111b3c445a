// The resize driver, written once over the sample type and the two volume
// forms: per-call tables in the work buffer, the nearest path with slice
// copies, and the separable linear and cubic paths, whose destination slices
// each combine two or four 2D-resampled source planes kept in a window that
// moves through the source.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "copy_bytes_2d.h"
#include "ozmr.h"
#include "resize_kernels.h"
#include "resize_setup.h"
#include "resize_weights.h"
#include "sample_traits.h"

namespace ozmr {

// The nearest path's copy of a destination slice that takes the same source
// plane as the slice before it (steps in bytes).
template <typename T>
Status ownResizeCopySlice(const T* prev, int32_t prevStep, T* dst, int32_t dstStep,
                          PlaneSize size) {
  if (prev == nullptr || dst == nullptr) return StatusNullPointer;
  if (size.width < 1 || size.height < 1) return StatusBadSize;
  ownCopyBytes2D(prev, prevStep, dst, dstStep, size.width * static_cast<int32_t>(sizeof(T)),
                 size.height);
  return StatusOk;
}

// ---- the two volume forms -------------------------------------------------

// A contiguous source: the z table holds plane offsets in samples.
template <typename T>
struct ResizeBlockSource {
  const T* base;
  int32_t planeStep;
  const T* plane(int64_t entry) const { return base + entry; }
  int32_t zStep() const { return planeStep; }
};
// A slice-pointer source: the z table holds plane indices.
template <typename T>
struct ResizeSliceSource {
  const T* const* slices;
  const T* plane(int64_t entry) const { return slices[entry]; }
  int32_t zStep() const { return 1; }
};
// Destination slices of a run, each at its region start.
template <typename T>
struct ResizeBlockDest {
  T* start;  // region start of the run's first slice
  int32_t planeStep;
  T* slice(int32_t k) const { return start + int64_t{k} * planeStep; }
};
template <typename T>
struct ResizeSliceDest {
  T* const* slices;  // from the run's first slice
  int64_t offset;    // dstY0 * row step + dstX0
  T* slice(int32_t k) const { return slices[k] + offset; }
};

// One run of destination slices: where it lies and how it maps back.
struct ResizeRun {
  VolumeSize src;
  int32_t srcStep;  // samples
  int32_t dstStep;  // samples
  int32_t x0, y0, z0;  // absolute destination start of the run
  int32_t w, h, d;
  double inv[3];
  double off[3];
  int32_t code;
  bool stream = false;  // float interiors of middle slices with non-temporal stores
};

// Destinations from this size up are far larger than what a caller can hope
// to find in the caches afterwards: their interiors bypass the caches.
constexpr int64_t kResizeStreamBytes = int64_t{16} << 20;

template <typename T>
constexpr bool ownResizeStreams(int64_t w, int64_t h, int64_t d) {
  return w * h * d * static_cast<int64_t>(sizeof(T)) >= kResizeStreamBytes;
}

// the source and region sizes of a run's 2D resamplings
inline void ownResizeGeomSizes(const ResizeRun& r, ResizePlaneGeom* g) {
  g->srcStep = r.srcStep;
  g->nx = r.src.width;
  g->ny = r.src.height;
  g->w = r.w;
  g->h = r.h;
}

// ---- tables -------------------------------------------------------------------

struct ResizeAxisCounts {
  int32_t nLow = 0, nHigh = 0, a = 0, e = 0;
  bool whole = false;
};

// Nearest source index of destination coordinate d.  The index is held to
// the volume: a centre within 1e-10 of the mapped end can otherwise land one
// past it, and non-finite positions land on 0.
inline int32_t ownResizeNearestIndex(int32_t d, double inv, double off, int32_t n) {
  const double v = ((static_cast<double>(d) + 0.5) * inv + off) - 1e-10;
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(n)) return n - 1;
  return std::min(static_cast<int32_t>(v), n - 1);
}

// Source position of destination coordinate d for the linear and cubic codes.
// For a region that setup has mapped, s lies within [-0.5, n - 0.5] up to
// rounding; holding it to [-1, n] changes nothing there and keeps huge or
// non-finite positions from converting out of range or reaching the interior.
inline double ownResizePosition(int32_t d, double inv, double off, int32_t n) {
  double s = (static_cast<double>(d) + 0.5) * inv + (off - 0.5);
  if (!(s >= -1.0)) s = -1.0;
  if (s > static_cast<double>(n)) s = static_cast<double>(n);
  return s;
}

inline void ownResizeNearestTable(int32_t d0, int32_t count, double inv, double off, int32_t n,
                                  int32_t mult, int32_t* table) {
  for (int32_t i = 0; i < count; ++i) table[i] = ownResizeNearestIndex(d0 + i, inv, off, n) * mult;
}

inline ResizeAxisCounts ownResizeAxisTable(int32_t d0, int32_t count, double inv, double off,
                                           int32_t n, int32_t mult, bool cubic, int32_t* table,
                                           float* frac) {
  ResizeAxisCounts c;
  int32_t b = 0, cc = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double s = ownResizePosition(d0 + i, inv, off, n);
    const int32_t k = static_cast<int32_t>(std::floor(s));
    table[i] = k * mult;
    frac[i] = static_cast<float>(s - k);
    if (!cubic) {
      if (s < 0.0) ++c.nLow;
      if (s >= n - 1) ++c.nHigh;
    } else {
      if (s < 0.0) ++c.a;
      else if (s < 1.0) ++b;
      if (s >= n - 1) ++c.e;
      else if (s >= n - 2) ++cc;
    }
  }
  if (cubic) {
    if (n < 3) {
      // the edge rules need 3 samples: every position is a border one and
      // each tap is clamped on its own
      c.whole = true;
      c.nLow = count;
      c.nHigh = 0;
      c.a = count;
      c.e = 0;
    } else {
      c.nLow = c.a + b;
      c.nHigh = cc + c.e;
    }
  }
  return c;
}

// ---- work buffer layout ----------------------------------------------------------

inline uint8_t* ownAlignUp(uint8_t* p, uintptr_t a) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return p + ((a - (v & (a - 1))) & (a - 1));
}

struct ResizeParts {
  int32_t *xt, *yt, *zt;
  float *fx, *fy, *fz;
  float* rows[4];
  float* planes[4];
  float *wx, *wy, *wz;
  float* frames[4];
  int32_t pitch;
  uint8_t* end;
};

// Parts 1 to 6: the tables, which depend only on the region.
inline void ownResizeTableParts(uint8_t* start, int32_t w, int32_t h, int32_t d, ResizeParts* p) {
  uint8_t* q = ownAlignUp(start, 16);
  p->xt = reinterpret_cast<int32_t*>(q);
  q = ownAlignUp(q + 4 * int64_t{w}, 16);
  p->yt = reinterpret_cast<int32_t*>(q);
  q = ownAlignUp(q + 4 * int64_t{h}, 16);
  p->zt = reinterpret_cast<int32_t*>(q);
  q += 4 * int64_t{d};
  p->end = q;
  q = ownAlignUp(q, 64);
  p->fx = reinterpret_cast<float*>(q);
  q = ownAlignUp(q + 4 * int64_t{w}, 64);
  p->fy = reinterpret_cast<float*>(q);
  q = ownAlignUp(q + 4 * int64_t{h}, 64);
  p->fz = reinterpret_cast<float*>(q);
}

// Parts 7 to 12, once the interior size is known.
inline void ownResizeBufferParts(bool cubic, int32_t w, int32_t h, int32_t d, int32_t wi,
                                 int32_t hi, ResizeParts* p) {
  const int nBuf = cubic ? 4 : 2;
  p->pitch = (wi + 63) & ~63;
  uint8_t* q = reinterpret_cast<uint8_t*>(p->fz + d);
  for (int k = 0; k < nBuf; ++k) {
    q = ownAlignUp(q, 64);
    p->rows[k] = reinterpret_cast<float*>(q);
    q += 4 * int64_t{wi};
  }
  q = ownAlignUp(q, 64);
  const int64_t planeBytes = 4 * int64_t{hi} * p->pitch;
  for (int k = 0; k < nBuf; ++k) {
    p->planes[k] = reinterpret_cast<float*>(q);
    q += planeBytes;
  }
  const int64_t wh = int64_t{w} + h;
  if (cubic) {
    p->wx = reinterpret_cast<float*>(q);
    q = ownAlignUp(q + 16 * int64_t{w}, 64);
    p->wy = reinterpret_cast<float*>(q);
    q = ownAlignUp(q + 16 * int64_t{h}, 64);
    p->wz = reinterpret_cast<float*>(q);
    q = ownAlignUp(q + 16 * int64_t{d}, 64);
    for (int k = 0; k < 4; ++k) {
      p->frames[k] = reinterpret_cast<float*>(q);
      q += 4 * 32 * wh;
    }
  } else {
    p->frames[0] = reinterpret_cast<float*>(q);
    q = ownAlignUp(q + 4 * 4 * wh, 64);
    p->frames[1] = reinterpret_cast<float*>(q);
    q += 4 * 4 * wh;
  }
  p->end = q;
}

// The compact frame has room for 4 (W + H) values (linear) or 32 (W + H)
// (cubic); larger frames are computed from the source planes in the z step.
inline bool ownResizeFrameFits(const ResizePlaneGeom& g, bool cubic) {
  const int64_t room = (cubic ? 32 : 4) * (int64_t{g.w} + g.h);
  return g.frameCount() <= room;
}

// ---- the run -------------------------------------------------------------------

// One plane slot of a z window: the source plane it holds, its frame buffer
// and its interior plane buffer.
template <typename T>
struct ResizeSlot {
  const T* plane = nullptr;
  float* frame = nullptr;
  float* interior = nullptr;
};

// The slices of a run are computed in ascending order, and claim(k) is asked
// before slice k of the run: when it says no (another thread has taken the
// rest of the run), the run ends there.
template <typename T, typename Src, typename Dst, typename Claim = ResizeClaimAll>
class ResizeRunner {
 public:
  // liveFrames computes every border value from the source planes even when
  // the compact frames would fit, which must give the same bits
  ResizeRunner(const Src& src, const Dst& dst, const ResizeRun& run, uint8_t* buffer,
               bool liveFrames = false, Claim claim = Claim{})
      : src_(src), dst_(dst), r_(run), buffer_(buffer), liveFrames_(liveFrames), claim_(claim) {}

  void run() {
    ownResizeTableParts(buffer_, r_.w, r_.h, r_.d, &parts_);
    if (r_.code == InterpNearest) nearest();
    else linearOrCubic(r_.code != InterpLinear);
  }

 private:
  void nearest() {
    const ResizeParts& p = parts_;
    ownResizeNearestTable(r_.x0, r_.w, r_.inv[0], r_.off[0], r_.src.width, 1, p.xt);
    ownResizeNearestTable(r_.y0, r_.h, r_.inv[1], r_.off[1], r_.src.height, r_.srcStep, p.yt);
    ownResizeNearestTable(r_.z0, r_.d, r_.inv[2], r_.off[2], r_.src.depth, src_.zStep(), p.zt);
    assert(p.end - buffer_ <= ownResizeThreadBytes(r_.w, r_.h, r_.d, r_.code));
    const int32_t rowBytes = r_.dstStep * static_cast<int32_t>(sizeof(T));
    for (int32_t k = 0; k < r_.d; ++k) {
      if (!claim_(k)) return;
      if (k > 0 && p.zt[k] == p.zt[k - 1]) {
        // the same source plane as the slice before: copy that slice (the
        // region is at least one sample, so the copy cannot fail)
        ownResizeCopySlice<T>(dst_.slice(k - 1), rowBytes, dst_.slice(k), rowBytes, {r_.w, r_.h});
      } else {
        ownResizeNearestSlice(src_.plane(p.zt[k]), dst_.slice(k), r_.dstStep, r_.w, r_.h, p.yt,
                              p.xt);
      }
    }
  }

  void linearOrCubic(bool cubic) {
    ResizeParts& p = parts_;
    const ResizeAxisCounts cx =
        ownResizeAxisTable(r_.x0, r_.w, r_.inv[0], r_.off[0], r_.src.width, 1, cubic, p.xt, p.fx);
    const ResizeAxisCounts cy = ownResizeAxisTable(r_.y0, r_.h, r_.inv[1], r_.off[1],
                                                   r_.src.height, r_.srcStep, cubic, p.yt, p.fy);
    cz_ = ownResizeAxisTable(r_.z0, r_.d, r_.inv[2], r_.off[2], r_.src.depth, src_.zStep(), cubic,
                             p.zt, p.fz);
    ownResizeGeomSizes(r_, &g_);
    g_.xt = p.xt;
    g_.yt = p.yt;
    g_.fx = p.fx;
    g_.fy = p.fy;
    g_.nLowX = cx.nLow, g_.nHighX = cx.nHigh, g_.aX = cx.a, g_.eX = cx.e, g_.wholeX = cx.whole;
    g_.nLowY = cy.nLow, g_.nHighY = cy.nHigh, g_.aY = cy.a, g_.eY = cy.e, g_.wholeY = cy.whole;
    wi_ = g_.interiorWidth();
    hi_ = g_.interiorHeight();
    assert(wi_ >= 0 && hi_ >= 0);
    ownResizeBufferParts(cubic, r_.w, r_.h, r_.d, wi_, hi_, &p);
    assert(p.end - buffer_ <= ownResizeThreadBytes(r_.w, r_.h, r_.d, r_.code));
    framed_ = !liveFrames_ && ownResizeFrameFits(g_, cubic);
    for (int k = 0; k < 4; ++k) {
      slots_[k].frame = framed_ ? p.frames[k % (cubic ? 4 : 2)] : nullptr;
      slots_[k].interior = p.planes[k % (cubic ? 4 : 2)];
    }
    if (cubic) {
      const CubicWeightsFn weights = ownCubicWeightsFor(r_.code);
      weights(p.fx, r_.w, p.wx);
      weights(p.fy, r_.h, p.wy);
      weights(p.fz, r_.d, p.wz);
      g_.wx = p.wx;
      g_.wy = p.wy;
      cubicPath();
    } else {
      linearPath();
    }
  }

  T* interiorOf(T* slice) const { return slice + int64_t{g_.nLowY} * r_.dstStep + g_.nLowX; }
  bool hasInterior() const { return wi_ > 0 && hi_ > 0; }
  bool streamed() const { return std::is_same_v<T, float> && r_.stream; }
  int64_t planeEntry(int32_t index) const { return int64_t{index} * src_.zStep(); }

  // ---- linear ----

  void resampleLinear(ResizeSlot<T>& s, const T* plane) {
    const ResizeParts& p = parts_;
    s.plane = plane;
    // the interior first: its row passes bring the plane into the caches,
    // where the frame's strided column reads then find it
    ownResizeLinearPlane(plane, s.interior, r_.srcStep, p.pitch, wi_, hi_, p.yt + g_.nLowY,
                         p.xt + g_.nLowX, p.fy + g_.nLowY, p.fx + g_.nLowX, p.rows[0], p.rows[1]);
    if (framed_) ownResizeLinearFrame(plane, s.frame, g_);
  }

  // a z border slice: the 2D resampling of one plane, straight into the slice
  void linearBorderSlice(int32_t k, const T* plane) {
    const ResizeParts& p = parts_;
    T* slice = dst_.slice(k);
    ownResizeLinearSliceFrame(plane, slice, r_.dstStep, g_);
    ownResizeLinearPlane(plane, interiorOf(slice), r_.srcStep, r_.dstStep, wi_, hi_,
                         p.yt + g_.nLowY, p.xt + g_.nLowX, p.fy + g_.nLowY, p.fx + g_.nLowX,
                         p.rows[0], p.rows[1]);
  }

  void linearPath() {
    const ResizeParts& p = parts_;
    const int32_t nz = r_.src.depth;
    const int32_t midBegin = cz_.nLow;
    const int32_t midEnd = r_.d - cz_.nHigh;
    for (int32_t k = 0; k < midBegin; ++k) {
      if (!claim_(k)) return;
      linearBorderSlice(k, src_.plane(0));
    }
    ResizeSlot<T>* const slots = slots_;
    const bool whole = ownResizeLinearWindow(
        p.zt, midBegin, midEnd, src_.zStep(),
        [&](int slot, int64_t entry) { resampleLinear(slots[slot], src_.plane(entry)); },
        [&](int32_t k, int lower, int upper) {
          const float t = p.fz[k];
          T* slice = dst_.slice(k);
          const ResizeSlot<T>& a = slots[lower];
          const ResizeSlot<T>& b = slots[upper];
          if (framed_) {
            ownResizeLinearZFrame(slice, r_.dstStep, g_, t, ResizeFrameBuffer{a.frame},
                                  ResizeFrameBuffer{b.frame});
          } else {
            ownResizeLinearZFrame(slice, r_.dstStep, g_, t, ResizeLiveFrame<T, false>{a.plane, &g_},
                                  ResizeLiveFrame<T, false>{b.plane, &g_});
          }
          if (hasInterior()) {
            if (streamed()) {
              ownResizeLinearZ<T, true>(interiorOf(slice), r_.dstStep, wi_, hi_, t, a.interior,
                                        b.interior, p.pitch);
              _mm_sfence();
            } else {
              ownResizeLinearZ<T>(interiorOf(slice), r_.dstStep, wi_, hi_, t, a.interior,
                                  b.interior, p.pitch);
            }
          }
        },
        claim_);
    if (!whole) return;
    for (int32_t k = std::max(midEnd, midBegin); k < r_.d; ++k) {
      if (!claim_(k)) return;
      linearBorderSlice(k, src_.plane(planeEntry(nz - 1)));
    }
  }

  // ---- cubic ----

  void resampleCubic(ResizeSlot<T>& s, const T* plane) {
    const ResizeParts& p = parts_;
    s.plane = plane;
    // the interior first, as for the linear code
    ownResizeCubicPlane(plane, s.interior, r_.srcStep, p.pitch, wi_, hi_, p.yt + g_.nLowY,
                        p.xt + g_.nLowX, p.wy + 4 * int64_t{g_.nLowY}, p.wx + 4 * int64_t{g_.nLowX},
                        p.rows);
    if (framed_) ownResizeCubicFrame(plane, s.frame, g_);
  }

  // combine four slots in z into destination slice k
  void cubicCombine(int32_t k, const ResizeSlot<T>* const s[4]) {
    const ResizeParts& p = parts_;
    const float* w = p.wz + 4 * int64_t{k};
    T* slice = dst_.slice(k);
    if (framed_) {
      const ResizeFrameBuffer f[4] = {{s[0]->frame}, {s[1]->frame}, {s[2]->frame}, {s[3]->frame}};
      const ResizeFrameBuffer* const fp[4] = {&f[0], &f[1], &f[2], &f[3]};
      ownResizeCubicZFrame(slice, r_.dstStep, g_, w, fp);
    } else {
      using Live = ResizeLiveFrame<T, true>;
      const Live f[4] = {{s[0]->plane, &g_}, {s[1]->plane, &g_}, {s[2]->plane, &g_},
                         {s[3]->plane, &g_}};
      const Live* const fp[4] = {&f[0], &f[1], &f[2], &f[3]};
      ownResizeCubicZFrame(slice, r_.dstStep, g_, w, fp);
    }
    if (hasInterior()) {
      const float* const planes[4] = {s[0]->interior, s[1]->interior, s[2]->interior,
                                      s[3]->interior};
      if (streamed()) {
        ownResizeCubicZ<T, true>(interiorOf(slice), r_.dstStep, wi_, hi_, w, planes, p.pitch);
        _mm_sfence();
      } else {
        ownResizeCubicZ<T>(interiorOf(slice), r_.dstStep, wi_, hi_, w, planes, p.pitch);
      }
    }
  }

  // a z border slice from its fixed list of four planes; a plane listed more
  // than once is resampled once
  void cubicBorderSlice(int32_t k, const int32_t planes[4]) {
    const ResizeSlot<T>* use[4];
    int32_t held[4];
    int nHeld = 0;
    for (int m = 0; m < 4; ++m) {
      int found = -1;
      for (int q = 0; q < nHeld; ++q)
        if (held[q] == planes[m]) found = q;
      if (found < 0) {
        found = nHeld++;
        held[found] = planes[m];
        resampleCubic(slots_[found], src_.plane(planeEntry(planes[m])));
      }
      use[m] = &slots_[found];
    }
    cubicCombine(k, use);
  }

  void cubicBorderPlanes(int32_t k, int32_t list[4]) const {
    const int32_t nz = r_.src.depth;
    if (cz_.whole) {
      const double s = ownResizePosition(r_.z0 + k, r_.inv[2], r_.off[2], nz);
      ownCubicTaps(static_cast<int32_t>(std::floor(s)), nz, true, list);
    } else if (k < cz_.a) {
      list[0] = 0, list[1] = 0, list[2] = 0, list[3] = 1;
    } else if (k < cz_.nLow) {
      list[0] = 0, list[1] = 0, list[2] = 1, list[3] = 2;
    } else if (k < r_.d - cz_.e) {
      list[0] = nz - 3, list[1] = nz - 2, list[2] = nz - 1, list[3] = nz - 1;
    } else {
      list[0] = nz - 2, list[1] = nz - 1, list[2] = nz - 1, list[3] = nz - 1;
    }
  }

  void cubicPath() {
    const ResizeParts& p = parts_;
    const int32_t midBegin = cz_.nLow;
    const int32_t midEnd = r_.d - cz_.nHigh;
    int32_t list[4];
    for (int32_t k = 0; k < midBegin; ++k) {
      if (!claim_(k)) return;
      cubicBorderPlanes(k, list);
      cubicBorderSlice(k, list);
    }
    if (midBegin < midEnd) {
      if (!claim_(midBegin)) return;
      const int64_t zs = src_.zStep();
      const ResizeWindowOrder order{zs > 0};
      ResizeSlot<T>* s[4] = {&slots_[0], &slots_[1], &slots_[2], &slots_[3]};
      const int64_t first = p.zt[midBegin];
      resampleCubic(*s[1], src_.plane(first - zs));
      resampleCubic(*s[2], src_.plane(first));
      resampleCubic(*s[3], src_.plane(first + zs));
      int64_t prev = order.before(first);
      for (int32_t k = midBegin; k < midEnd; ++k) {
        if (k > midBegin && !claim_(k)) return;
        const int64_t off = p.zt[k];
        if (order.passed(off, prev)) {
          std::rotate(s, s + 1, s + 4);
          resampleCubic(*s[3], src_.plane(off + 2 * zs));
          if (order.reached(off, prev + 2 * zs)) {
            std::rotate(s, s + 1, s + 3);
            resampleCubic(*s[2], src_.plane(off + zs));
            if (order.reached(off, prev + 3 * zs)) {
              std::swap(s[0], s[1]);
              resampleCubic(*s[1], src_.plane(off));
              if (order.reached(off, prev + 4 * zs)) resampleCubic(*s[0], src_.plane(off - zs));
            }
          }
        }
        prev = off;
        const ResizeSlot<T>* const cs[4] = {s[0], s[1], s[2], s[3]};
        cubicCombine(k, cs);
      }
    }
    for (int32_t k = std::max(midEnd, midBegin); k < r_.d; ++k) {
      if (!claim_(k)) return;
      cubicBorderPlanes(k, list);
      cubicBorderSlice(k, list);
    }
  }

  Src src_;
  Dst dst_;
  ResizeRun r_;
  uint8_t* buffer_;
  bool liveFrames_;
  Claim claim_;
  ResizeParts parts_{};
  ResizePlaneGeom g_;
  ResizeAxisCounts cz_;
  int32_t wi_ = 0, hi_ = 0;
  bool framed_ = false;
  ResizeSlot<T> slots_[4];
};

// The 8-bit linear code runs in fixed point with its own buffer layout
// (resize_linear_8u.h); every other type and code takes the runner above.
template <typename Src, typename Dst>
void ownResizeLinearRun_8u(const Src& src, const Dst& dst, const ResizeRun& run, uint8_t* buffer);

template <typename T, typename Src, typename Dst, typename Claim = ResizeClaimAll>
void ownResizeRunSlices(const Src& src, const Dst& dst, const ResizeRun& run, uint8_t* buffer,
                        Claim claim = Claim{}) {
  if (run.d <= 0) return;
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (run.code == InterpLinear) {
      ownResizeLinearRun_8u(src, dst, run, buffer);
      return;
    }
  }
  ResizeRunner<T, Src, Dst, Claim>(src, dst, run, buffer, false, claim).run();
}

inline ResizeRun ownResizeMakeRun(VolumeSize src, int32_t srcStep, int32_t dstStep, int32_t x0,
                                  int32_t y0, int32_t z0, int32_t w, int32_t h, int32_t d,
                                  const double inv[3], const double off[3], int32_t code) {
  return ResizeRun{src, srcStep, dstStep, x0, y0, z0, w, h, d,
                   {inv[0], inv[1], inv[2]}, {off[0], off[1], off[2]}, code};
}

// The run of the whole region as ownResizeSetup mapped it.
inline ResizeRun ownResizeWholeRun(const ResizeSetup& s, VolumeSize src, int32_t srcStep,
                                   int32_t dstStep, int32_t code) {
  const double inv[3] = {s.invXFactor, s.invYFactor, s.invZFactor};
  const double off[3] = {s.xOffset, s.yOffset, s.zOffset};
  return ownResizeMakeRun(src, srcStep, dstStep, s.dstX0, s.dstY0, s.dstZ0, s.dstWidth,
                          s.dstHeight, s.dstDepth, inv, off, code);
}

// A run of slices of a contiguous volume of any sample type, starting at
// absolute destination slice run.z0; steps in samples.
template <typename T, typename Claim = ResizeClaimAll>
void ownResizeBlockRun(const T* src, int32_t srcPlaneStep, T* dst, int32_t dstPlaneStep,
                       const ResizeRun& run, uint8_t* buffer, Claim claim = Claim{}) {
  const int64_t start = int64_t{run.y0} * run.dstStep + run.x0 + int64_t{run.z0} * dstPlaneStep;
  ownResizeRunSlices<T>(ResizeBlockSource<T>{src, srcPlaneStep},
                        ResizeBlockDest<T>{dst + start, dstPlaneStep}, run, buffer, claim);
}

// The slice-pointer form of every sample type: the common checks, then the
// whole region on the calling thread.
template <typename T>
Status ownResizeSlicePointers(const T* const* src, VolumeSize srcSize, int32_t srcStep, Cuboid voi,
                              T* const* dst, int32_t dstStep, Cuboid dstCuboid, double xFactor,
                              double yFactor, double zFactor, double xShift, double yShift,
                              double zShift, int32_t code, uint8_t* buffer) {
  ResizeSetup s;
  const Status st = ownResizeSetup(src, srcSize, voi, dst, dstCuboid, xFactor, yFactor, zFactor,
                                   xShift, yShift, zShift, code, buffer, &s);
  if (st != StatusOk) return st;
  constexpr int shift = SampleTraits<T>::kStepShift;
  const int32_t ss = srcStep >> shift;
  const int32_t ds = dstStep >> shift;
  ResizeRun run = ownResizeWholeRun(s, srcSize, ss, ds, code);
  run.stream = ownResizeStreams<T>(s.dstWidth, s.dstHeight, s.dstDepth);
  ownResizeRunSlices<T>(ResizeSliceSource<T>{src},
                        ResizeSliceDest<T>{dst + s.dstZ0, int64_t{s.dstY0} * ds + s.dstX0}, run,
                        buffer);
  return StatusOk;
}

// The contiguous form of the integer types: the common checks, then the
// whole region on the calling thread, whatever the thread count allows.
template <typename T>
Status ownResizeBlock(const T* src, VolumeSize srcSize, int32_t srcStep, int32_t srcPlaneStep,
                      Cuboid voi, T* dst, int32_t dstStep, int32_t dstPlaneStep, Cuboid dstCuboid,
                      double xFactor, double yFactor, double zFactor, double xShift, double yShift,
                      double zShift, int32_t code, uint8_t* buffer) {
  ResizeSetup s;
  const Status st = ownResizeSetup(src, srcSize, voi, dst, dstCuboid, xFactor, yFactor, zFactor,
                                   xShift, yShift, zShift, code, buffer, &s);
  if (st != StatusOk) return st;
  constexpr int shift = SampleTraits<T>::kStepShift;
  const ResizeRun run = ownResizeWholeRun(s, srcSize, srcStep >> shift, dstStep >> shift, code);
  ownResizeBlockRun<T>(src, srcPlaneStep >> shift, dst, dstPlaneStep >> shift, run, buffer);
  return StatusOk;
}

}  // namespace ozmr
