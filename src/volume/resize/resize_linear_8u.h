// The 8-bit linear resize in fixed point.  Weights are 16-bit integers that
// stand for w / 16384; the interior keeps x- and y-filtered values scaled by
// 64 in 16-bit cells, the border frame keeps plain sample values, and every
// step rounds half up by adding half of its divisor before the shift.  The
// path walks the same slice classes, row cache and plane window as the
// float linear path, through a smaller layout of its own in the work buffer.
#pragma once

#include <smmintrin.h>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "resize_driver.h"
#include "resize_kernels.h"

namespace ozmr {

constexpr int32_t kResizeQ14One = 16384;

// The upper weight of a fraction 0 <= t < 1; a fraction within about 6e-12
// of 1 gives the whole weight to the upper tap.
inline uint16_t ownResizeWeightQ14(double t) {
  const double v = t * 16384.0 + 1e-7;
  return static_cast<uint16_t>(static_cast<int32_t>(v));
}

// What the 8-bit linear kernels of one 2D resampling share: the sizes, index
// tables and border counts of the float geometry, and the fixed-point weights.
struct ResizeQ14Geom {
  ResizePlaneGeom g;                // fx, fy, wx and wy of it stay unused
  const uint16_t* pairs = nullptr;  // (w0, w1) of every region column
  const uint16_t* wy = nullptr;     // w1 of every region row
};

// One frame cell: a plain sample value.  Frame rows blend two columns of a
// clamped row with the column's pair; frame columns blend rows at the row
// offset and one step further in column 0 or nx - 1 with the row's weight.
inline int32_t ownResizeFrameCell_8u(const uint8_t* plane, const ResizeQ14Geom& q, int32_t i,
                                     int32_t j) {
  const ResizePlaneGeom& g = q.g;
  if (j < g.nLowY || j >= g.h - g.nHighY) {
    const uint8_t* row = plane + (j < g.nLowY ? 0 : int64_t{g.ny - 1} * g.srcStep);
    int32_t c0, c1;
    ownLinearPair(g.xt[i], g.nx, &c0, &c1);
    const int32_t w0 = q.pairs[2 * int64_t{i}];
    const int32_t w1 = q.pairs[2 * int64_t{i} + 1];
    return (w0 * row[c0] + w1 * row[c1] + 8192) >> 14;
  }
  const int32_t col = i < g.nLowX ? 0 : g.nx - 1;
  const uint8_t* a = plane + g.yt[j] + col;
  const int32_t w1 = q.wy[j];
  return ((kResizeQ14One - w1) * a[0] + w1 * a[g.srcStep] + 8192) >> 14;
}

// Where the z step of a middle slice reads a plane's frame cells: the frame
// buffer, or, when the frame does not fit its room, the source plane through
// the same per-cell formula.
struct ResizeQ14FrameBuffer {
  const uint16_t* f;
  int32_t at(int64_t k, int32_t, int32_t) const { return f[k]; }
};
struct ResizeQ14LiveFrame {
  const uint8_t* plane;
  const ResizeQ14Geom* q;
  int32_t at(int64_t, int32_t i, int32_t j) const { return ownResizeFrameCell_8u(plane, *q, i, j); }
};

// ---- row passes -------------------------------------------------------------

// Loads and stores of M 16-bit cells (M = 1, 2, 4 or 8) at p; Aligned: p
// lies on a 16-byte boundary (only the 8-cell forms need it).
template <int M, bool Aligned = false>
inline __m128i ownLoadCells(const void* p) {
  if constexpr (M == 8) {
    return Aligned ? _mm_load_si128(static_cast<const __m128i*>(p))
                   : _mm_loadu_si128(static_cast<const __m128i*>(p));
  } else if constexpr (M == 4) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
  } else {
    int32_t v = 0;
    std::memcpy(&v, p, 2 * M);
    return _mm_cvtsi32_si128(v);
  }
}
template <int Bytes, bool Aligned = false>
inline void ownStoreBytes(void* p, __m128i v) {
  if constexpr (Bytes == 16) {
    if constexpr (Aligned) _mm_store_si128(static_cast<__m128i*>(p), v);
    else _mm_storeu_si128(static_cast<__m128i*>(p), v);
  } else if constexpr (Bytes == 8) {
    _mm_storel_epi64(static_cast<__m128i*>(p), v);
  } else {
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, Bytes);
  }
}

// The byte pairs at the x entries of M columns, one 16-bit load each, in
// the 16-bit lanes of one vector.
template <int M>
inline __m128i ownGatherPairs_8u(const uint8_t* row, const int32_t* xt) {
  return [&]<int... m>(std::integer_sequence<int, m...>) {
    __m128i v = _mm_setzero_si128();
    uint16_t pair;
    ((std::memcpy(&pair, row + xt[m], 2), v = _mm_insert_epi16(v, pair, m)), ...);
    return v;
  }(std::make_integer_sequence<int, M>{});
}

// X = (w0 a + w1 b + 128) >> 8 over the pair (a, b) at each column's x
// entry, 16, 8, 4, 2 and 1 columns at a time: each pair is read with one
// 16-bit load, widened to 16 bits beside its weight pair and summed with one
// 16-bit multiply-add.  The weight pairs are read with aligned loads when the
// table starts on a 16-byte boundary; out is a row buffer, written with
// aligned stores.
template <bool AlignedPairs>
inline void ownResizeRowLinearXQ14(const uint8_t* row, uint32_t n, const int32_t* xt,
                                   const uint16_t* pairs, int16_t* out) {
  const __m128i half = _mm_set1_epi32(128);
  auto sums = [&](__m128i taps, const uint16_t* w4, auto alignedW) {
    constexpr bool kAligned = decltype(alignedW)::value;
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(taps, ownLoadCells<8, kAligned>(w4)), half),
                          8);
  };
  ownForEachLanes<16, 8, 4, 2, 1>(static_cast<int32_t>(n), [&](int32_t j, auto width) {
    constexpr int W = decltype(width)::value;
    for (int g = 0; g < W; g += 8) {
      constexpr int M = W < 8 ? W : 8;
      const __m128i taps = ownGatherPairs_8u<M>(row, xt + j + g);
      const uint16_t* w = pairs + 2 * int64_t{j + g};
      __m128i lo, hi = _mm_setzero_si128();
      if constexpr (M >= 4) {
        lo = sums(_mm_cvtepu8_epi16(taps), w, std::bool_constant<AlignedPairs>{});
      } else {
        lo = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_cvtepu8_epi16(taps), ownLoadCells<2 * M>(w)), half), 8);
      }
      if constexpr (M == 8)
        hi = sums(_mm_cvtepu8_epi16(_mm_srli_si128(taps, 8)), w + 8,
                  std::bool_constant<AlignedPairs>{});
      ownStoreBytes<2 * M, true>(out + j + g, _mm_packs_epi32(lo, hi));
    }
  });
}

inline void ownResizeRowLinearX_8u(const uint8_t* row, uint32_t n, const int32_t* xt,
                                   const uint16_t* pairs, int16_t* out) {
  if (ownAligned16(pairs)) ownResizeRowLinearXQ14<true>(row, n, xt, pairs, out);
  else ownResizeRowLinearXQ14<false>(row, n, xt, pairs, out);
}

// ((16384 - w1) A + w1 B + half) >> Shift over two rows of scaled values,
// in steps of the given widths: Shift 14 keeps the result scaled (into a
// plane buffer), Shift 20 gives the sample (into the destination).  a and b
// are row buffers or plane-buffer rows, read with aligned loads (AlignedIn;
// frame rows may start anywhere); out is written with aligned stores when
// it starts on a 16-byte boundary.
template <int Shift, typename Out, bool AlignedIn, int... Widths>
void ownResizeRowBlendQ14(Out* out, uint32_t n, uint32_t w, const int16_t* a, const int16_t* b) {
  const int32_t w1 = static_cast<int32_t>(w);
  const int32_t w0 = kResizeQ14One - w1;
  constexpr int32_t kHalf = 1 << (Shift - 1);
  const __m128i wv = _mm_set1_epi32((w1 << 16) | w0);
  const __m128i half = _mm_set1_epi32(kHalf);
  // M (up to 8) results of the cells at j, as 16-bit lanes
  auto blend = [&](int32_t j, auto cells) {
    constexpr int M = decltype(cells)::value;
    const __m128i av = ownLoadCells<M, AlignedIn>(a + j);
    const __m128i bv = ownLoadCells<M, AlignedIn>(b + j);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(av, bv), wv);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, half), Shift);
    __m128i hi = _mm_setzero_si128();
    if constexpr (M == 8) {
      hi = _mm_madd_epi16(_mm_unpackhi_epi16(av, bv), wv);
      hi = _mm_srai_epi32(_mm_add_epi32(hi, half), Shift);
    }
    return _mm_packs_epi32(lo, hi);
  };
  auto run = [&](auto alignedOut) {
    constexpr bool kAligned = decltype(alignedOut)::value;
    ownForEachLanes<Widths...>(static_cast<int32_t>(n), [&](int32_t j, auto width) {
      constexpr int W = decltype(width)::value;
      if constexpr (sizeof(Out) == 2) {
        for (int g = 0; g < W; g += 8) {
          constexpr int M = W < 8 ? W : 8;
          ownStoreBytes<2 * M, kAligned>(out + j + g, blend(j + g, ResizeWidth<M>{}));
        }
      } else {
        // bytes: two groups of eight make one 16-byte store
        for (int g = 0; g < W; g += 16) {
          constexpr int M = W < 8 ? W : 8;
          const __m128i v0 = blend(j + g, ResizeWidth<M>{});
          const __m128i v1 = W >= 16 ? blend(j + g + 8, ResizeWidth<M>{}) : _mm_setzero_si128();
          ownStoreBytes<W < 16 ? W : 16, kAligned>(out + j + g, _mm_packus_epi16(v0, v1));
        }
      }
    });
  };
  if (ownAligned16(out)) run(std::true_type{});
  else run(std::false_type{});
}

inline void ownResizeRowLinearYQ_8u(int16_t* out, uint32_t n, uint32_t wy, const int16_t* a,
                                    const int16_t* b) {
  ownResizeRowBlendQ14<14, int16_t, true, 16, 8, 4, 2, 1>(out, n, wy, a, b);
}
inline void ownResizeRowLinearY_8u(uint8_t* out, uint32_t n, uint32_t wy, const int16_t* a,
                                   const int16_t* b) {
  ownResizeRowBlendQ14<20, uint8_t, true, 32, 16, 8, 4, 2, 1>(out, n, wy, a, b);
}

// ---- interior planes ----------------------------------------------------------

// The two-row cache over the fixed-point passes; tables from the first
// interior row and column, out at the first interior cell (plane buffer,
// Shift 14) or sample (destination, Shift 20), rows of pitch elements.
template <int Shift, typename Out>
void ownResizeLinearPlaneQ14(const uint8_t* plane, Out* out, int32_t srcStep, int32_t outPitch,
                             int32_t wi, int32_t hi, const int32_t* yt, const int32_t* xt,
                             const uint16_t* wy, const uint16_t* pairs, int16_t* row0,
                             int16_t* row1) {
  if (wi <= 0 || hi <= 0) return;
  const uint32_t n = static_cast<uint32_t>(wi);
  ownResizeTwoRowCache(
      hi, yt, srcStep, row0, row1,
      [&](int64_t off, int16_t* row) {
        ownResizePrefetchRow(plane + off + srcStep, xt[0], xt[wi - 1] + 2);
        ownResizeRowLinearX_8u(plane + off, n, xt, pairs, row);
      },
      [&](int32_t j, const int16_t* a, const int16_t* b) {
        if constexpr (Shift == 14) ownResizeRowLinearYQ_8u(out + int64_t{j} * outPitch, n, wy[j], a, b);
        else ownResizeRowLinearY_8u(out + int64_t{j} * outPitch, n, wy[j], a, b);
      });
}

inline constexpr auto ownResizeLinearPlane_8u = &ownResizeLinearPlaneQ14<14, int16_t>;
inline constexpr auto ownResizeLinearSlice_8u = &ownResizeLinearPlaneQ14<20, uint8_t>;

// the interior of a middle slice from the two plane buffers, 16 samples at a
// time and the rest of each row sample by sample
inline void ownResizeLinearZ_8u(uint8_t* dst, int32_t dstStep, int32_t wi, int32_t hi, uint32_t wz,
                                const int16_t* a, const int16_t* b, int32_t pitch) {
  for (int32_t j = 0; j < hi; ++j) {
    const int64_t o = int64_t{j} * pitch;
    ownResizeRowBlendQ14<20, uint8_t, true, 16, 1>(dst + int64_t{j} * dstStep, static_cast<uint32_t>(wi),
                                             wz, a + o, b + o);
  }
}

// ---- frame kernels --------------------------------------------------------------

inline void ownResizeLinearFrame_8u(const uint8_t* plane, uint16_t* frame, const ResizeQ14Geom& q) {
  ownForEachFramePosition(q.g, [&](int64_t k, int32_t i, int32_t j) {
    frame[k] = static_cast<uint16_t>(ownResizeFrameCell_8u(plane, q, i, j));
  });
}

inline void ownResizeLinearSliceFrame_8u(const uint8_t* plane, uint8_t* dst, int32_t dstStep,
                                         const ResizeQ14Geom& q) {
  ownForEachFramePosition(q.g, [&](int64_t, int32_t i, int32_t j) {
    dst[int64_t{j} * dstStep + i] = static_cast<uint8_t>(ownResizeFrameCell_8u(plane, q, i, j));
  });
}

// The frame of a middle slice.  From frame buffers, the top and bottom rows
// are blended 16 samples at a time (a frame cell of at most 255 fits the
// 16-bit lanes of the row blend) and the columns one sample at a time.
template <typename Frame>
void ownResizeLinearZFrame_8u(uint8_t* dst, int32_t dstStep, const ResizePlaneGeom& g, uint32_t wz,
                              const Frame& a, const Frame& b) {
  const int32_t w1 = static_cast<int32_t>(wz);
  const int32_t w0 = kResizeQ14One - w1;
  auto one = [&](int64_t k, int32_t i, int32_t j) {
    dst[int64_t{j} * dstStep + i] =
        static_cast<uint8_t>((w0 * a.at(k, i, j) + w1 * b.at(k, i, j) + 8192) >> 14);
  };
  if constexpr (std::is_same_v<Frame, ResizeQ14FrameBuffer>) {
    const int32_t midEnd = g.h - g.nHighY;
    int64_t k = 0;
    auto frameRow = [&](int32_t j) {
      ownResizeRowBlendQ14<14, uint8_t, false, 16, 1>(
          dst + int64_t{j} * dstStep, static_cast<uint32_t>(g.w), wz,
          reinterpret_cast<const int16_t*>(a.f + k), reinterpret_cast<const int16_t*>(b.f + k));
      k += g.w;
    };
    for (int32_t j = 0; j < g.nLowY; ++j) frameRow(j);
    for (int32_t j = midEnd; j < g.h; ++j) frameRow(j);
    for (int32_t i = 0; i < g.nLowX; ++i)
      for (int32_t j = g.nLowY; j < midEnd; ++j) one(k++, i, j);
    for (int32_t i = g.w - g.nHighX; i < g.w; ++i)
      for (int32_t j = g.nLowY; j < midEnd; ++j) one(k++, i, j);
  } else {
    ownForEachFramePosition(g, one);
  }
}

// ---- tables and layout ----------------------------------------------------------

struct ResizeQ14Counts {
  int32_t nLow = 0, nHigh = 0;
};

inline ResizeQ14Counts ownResizeQ14Count(int32_t d0, int32_t count, double inv, double off,
                                         int32_t n) {
  ResizeQ14Counts c;
  for (int32_t i = 0; i < count; ++i) {
    const double s = ownResizePosition(d0 + i, inv, off, n);
    if (s < 0.0) ++c.nLow;
    if (s >= n - 1) ++c.nHigh;
  }
  return c;
}

// index * mult into table, then put(i, w1) for every position
template <typename Put>
void ownResizeQ14Fill(int32_t d0, int32_t count, double inv, double off, int32_t n, int32_t mult,
                      int32_t* table, Put&& put) {
  for (int32_t i = 0; i < count; ++i) {
    const double s = ownResizePosition(d0 + i, inv, off, n);
    const double k = std::floor(s);
    table[i] = static_cast<int32_t>(k) * mult;
    put(i, ownResizeWeightQ14(s - k));
  }
}

// How far past its 64-byte boundary a weight table starts, so that the entry
// of the first interior position lands on a 16-byte boundary for up to two
// low border positions: the first moves the start by `one` bytes, the second
// back by one entry.
constexpr int32_t ownResizeQ14Lead(int32_t nLow, int32_t one, int32_t entry) {
  return nLow == 0 ? 0 : nLow == 1 ? one : one - entry;
}

struct ResizeQ14Parts {
  int32_t *xt, *yt, *zt;
  uint16_t *pairs, *wy, *wz;
  int16_t* rows[2];
  int16_t* planes[2];
  uint16_t* frames[2];
  int32_t pitch;
  uint8_t* end;
};

inline void ownResizeQ14Layout(uint8_t* start, int32_t w, int32_t h, int32_t d, int32_t nLowX,
                               int32_t nLowY, int32_t wi, int32_t hi, ResizeQ14Parts* p) {
  uint8_t* q = ownAlignUp(start, 16);
  p->xt = reinterpret_cast<int32_t*>(q);
  q = ownAlignUp(q + 4 * int64_t{w}, 16);
  p->yt = reinterpret_cast<int32_t*>(q);
  q = ownAlignUp(q + 4 * int64_t{h}, 16);
  p->zt = reinterpret_cast<int32_t*>(q);
  uint8_t* base = ownAlignUp(q + 4 * int64_t{d}, 64);
  p->pairs = reinterpret_cast<uint16_t*>(base + ownResizeQ14Lead(nLowX, 12, 4));
  base = ownAlignUp(base + 4 * int64_t{w} + 16, 64);
  p->wy = reinterpret_cast<uint16_t*>(base + ownResizeQ14Lead(nLowY, 14, 2));
  base = ownAlignUp(base + 2 * int64_t{h} + 16, 64);
  p->wz = reinterpret_cast<uint16_t*>(base);
  q = base + 2 * int64_t{d};
  for (int k = 0; k < 2; ++k) {
    q = ownAlignUp(q, 64);
    p->rows[k] = reinterpret_cast<int16_t*>(q);
    q += 2 * int64_t{wi};
  }
  p->pitch = (wi + 63) & ~63;
  q = ownAlignUp(q, 64);
  for (int k = 0; k < 2; ++k) {
    p->planes[k] = reinterpret_cast<int16_t*>(q);
    q += 2 * int64_t{hi} * p->pitch;
  }
  const int64_t frameBytes = 2 * 4 * (int64_t{w} + h);
  p->frames[0] = reinterpret_cast<uint16_t*>(q);
  q = ownAlignUp(q + frameBytes, 64);
  p->frames[1] = reinterpret_cast<uint16_t*>(q);
  p->end = q + frameBytes;
}

// ---- the run --------------------------------------------------------------------

template <typename Src, typename Dst>
class ResizeLinearRunner_8u {
 public:
  // liveFrames computes every frame cell from the source planes even when
  // the frame buffers would hold them, which must give the same samples
  ResizeLinearRunner_8u(const Src& src, const Dst& dst, const ResizeRun& run, uint8_t* buffer,
                        bool liveFrames = false)
      : src_(src), dst_(dst), r_(run), buffer_(buffer), liveFrames_(liveFrames) {}

  void run() {
    const ResizeQ14Counts cx = ownResizeQ14Count(r_.x0, r_.w, r_.inv[0], r_.off[0], r_.src.width);
    const ResizeQ14Counts cy = ownResizeQ14Count(r_.y0, r_.h, r_.inv[1], r_.off[1], r_.src.height);
    const ResizeQ14Counts cz = ownResizeQ14Count(r_.z0, r_.d, r_.inv[2], r_.off[2], r_.src.depth);
    ResizePlaneGeom& g = q_.g;
    ownResizeGeomSizes(r_, &g);
    g.nLowX = cx.nLow, g.nHighX = cx.nHigh, g.nLowY = cy.nLow, g.nHighY = cy.nHigh;
    wi_ = g.interiorWidth();
    hi_ = g.interiorHeight();
    assert(wi_ >= 0 && hi_ >= 0);
    ownResizeQ14Layout(buffer_, r_.w, r_.h, r_.d, g.nLowX, g.nLowY, wi_, hi_, &p_);
    assert(p_.end - buffer_ <= ownResizeThreadBytes(r_.w, r_.h, r_.d, InterpLinear));

    uint16_t* pairs = p_.pairs;
    uint16_t* wy = p_.wy;
    uint16_t* wz = p_.wz;
    ownResizeQ14Fill(r_.x0, r_.w, r_.inv[0], r_.off[0], r_.src.width, 1, p_.xt,
                     [&](int32_t i, uint16_t w1) {
                       pairs[2 * int64_t{i}] = static_cast<uint16_t>(kResizeQ14One - w1);
                       pairs[2 * int64_t{i} + 1] = w1;
                     });
    ownResizeQ14Fill(r_.y0, r_.h, r_.inv[1], r_.off[1], r_.src.height, r_.srcStep, p_.yt,
                     [&](int32_t i, uint16_t w1) { wy[i] = w1; });
    ownResizeQ14Fill(r_.z0, r_.d, r_.inv[2], r_.off[2], r_.src.depth, src_.zStep(), p_.zt,
                     [&](int32_t i, uint16_t w1) { wz[i] = w1; });
    g.xt = p_.xt;
    g.yt = p_.yt;
    q_.pairs = pairs;
    q_.wy = wy;
    framed_ = !liveFrames_ && ownResizeFrameFits(g, false);

    // z border slices: plane 0 below the volume, plane nz - 1 at its end
    const int32_t midBegin = cz.nLow;
    const int32_t midEnd = r_.d - cz.nHigh;
    for (int32_t k = 0; k < midBegin; ++k) borderSlice(k, src_.plane(0));
    const int64_t lastEntry = int64_t{r_.src.depth - 1} * src_.zStep();
    for (int32_t k = std::max(midEnd, midBegin); k < r_.d; ++k)
      borderSlice(k, src_.plane(lastEntry));

    ownResizeLinearWindow(
        p_.zt, midBegin, midEnd, src_.zStep(),
        [&](int slot, int64_t entry) { resample(slot, src_.plane(entry)); },
        [&](int32_t k, int lower, int upper) { combine(k, lower, upper); });
  }

 private:
  bool hasInterior() const { return wi_ > 0 && hi_ > 0; }
  uint8_t* interiorOf(uint8_t* slice) const {
    return slice + int64_t{q_.g.nLowY} * r_.dstStep + q_.g.nLowX;
  }
  const int32_t* xtIn() const { return p_.xt + q_.g.nLowX; }
  const int32_t* ytIn() const { return p_.yt + q_.g.nLowY; }
  const uint16_t* pairsIn() const { return p_.pairs + 2 * int64_t{q_.g.nLowX}; }
  const uint16_t* wyIn() const { return p_.wy + q_.g.nLowY; }

  void borderSlice(int32_t k, const uint8_t* plane) {
    uint8_t* slice = dst_.slice(k);
    ownResizeLinearSliceFrame_8u(plane, slice, r_.dstStep, q_);
    if (hasInterior())
      ownResizeLinearSlice_8u(plane, interiorOf(slice), r_.srcStep, r_.dstStep, wi_, hi_, ytIn(),
                              xtIn(), wyIn(), pairsIn(), p_.rows[0], p_.rows[1]);
  }

  void resample(int slot, const uint8_t* plane) {
    held_[slot] = plane;
    // the interior first: its row passes bring the plane into the caches
    if (hasInterior())
      ownResizeLinearPlane_8u(plane, p_.planes[slot], r_.srcStep, p_.pitch, wi_, hi_, ytIn(),
                              xtIn(), wyIn(), pairsIn(), p_.rows[0], p_.rows[1]);
    if (framed_) ownResizeLinearFrame_8u(plane, p_.frames[slot], q_);
  }

  void combine(int32_t k, int lower, int upper) {
    const uint32_t wz = p_.wz[k];
    uint8_t* slice = dst_.slice(k);
    if (framed_) {
      ownResizeLinearZFrame_8u(slice, r_.dstStep, q_.g, wz, ResizeQ14FrameBuffer{p_.frames[lower]},
                               ResizeQ14FrameBuffer{p_.frames[upper]});
    } else {
      ownResizeLinearZFrame_8u(slice, r_.dstStep, q_.g, wz, ResizeQ14LiveFrame{held_[lower], &q_},
                               ResizeQ14LiveFrame{held_[upper], &q_});
    }
    if (hasInterior())
      ownResizeLinearZ_8u(interiorOf(slice), r_.dstStep, wi_, hi_, wz, p_.planes[lower],
                          p_.planes[upper], p_.pitch);
  }

  Src src_;
  Dst dst_;
  ResizeRun r_;
  uint8_t* buffer_;
  bool liveFrames_;
  ResizeQ14Parts p_{};
  ResizeQ14Geom q_;
  int32_t wi_ = 0, hi_ = 0;
  bool framed_ = false;
  const uint8_t* held_[2] = {nullptr, nullptr};
};

template <typename Src, typename Dst>
void ownResizeLinearRun_8u(const Src& src, const Dst& dst, const ResizeRun& run, uint8_t* buffer) {
  ResizeLinearRunner_8u<Src, Dst>(src, dst, run, buffer).run();
}

}  // namespace ozmr
