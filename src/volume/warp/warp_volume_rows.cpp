// Row kernels and slab routines of the volume affine warp: one row template
// per interpolation family over the sample type, bound to one slab routine
// per (type, code) so that no loop branches on the code.  The source point
// walks in double precision by increments; each kernel converts it only where
// its rule says.
#include <smmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "volume/volume_rows.h"
#include "volume/warp/warp_volume.h"

namespace ozmr {
namespace {

// ---- the row walk -----------------------------------------------------------
// The source point walks by increments, so a point that the exact transform
// puts on a face of the box may land a rounding error outside it (a right
// angle from cos and sin leaves terms like 6e-17).  Such a point is
// accepted when it lies within (|last| + 1) * 1e-12 of the box, far below
// any real distance, and is then held on the face it belongs to, so that it
// reads the edge sample and every tap stays inside the box.
constexpr double kWalkAllowance = 1e-12;

struct WarpBox {
  volume::Box box;
  double lo[3], hi[3];      // the box ends
  double accLo[3], accHi[3];  // the ends widened by the allowance
};

inline WarpBox warpBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) {
  WarpBox w;
  w.box = volume::Box{x0, x1, y0, y1, z0, z1};
  const int32_t first[3] = {x0, y0, z0};
  const int32_t last[3] = {x1, y1, z1};
  for (int a = 0; a < 3; ++a) {
    const double allowance = (static_cast<double>(last[a]) + 1.0) * kWalkAllowance;
    w.lo[a] = static_cast<double>(first[a]);
    w.hi[a] = static_cast<double>(last[a]);
    w.accLo[a] = w.lo[a] - allowance;
    w.accHi[a] = w.hi[a] + allowance;
  }
  return w;
}

// A coordinate that is not a number fails both comparisons.
inline bool acceptedOnAxis(double c, const WarpBox& w, int a) {
  return c >= w.accLo[a] && c <= w.accHi[a];
}

// Only a point outside the exact box moves; one inside keeps its bits.
inline double holdOnAxis(double c, const WarpBox& w, int a) {
  if (c < w.lo[a]) return w.lo[a];
  if (c > w.hi[a]) return w.hi[a];
  return c;
}

// One point of the walk, one sample: accepted, held and sampled by the
// one-sample rule.  Returns false when the point is outside.
template <typename T, int Code>
inline bool warpOne(const T* const* pSrc, int32_t srcStep, const WarpBox& w, double sx, double sy,
                    double sz, T* dst) {
  if (!(acceptedOnAxis(sx, w, 0) && acceptedOnAxis(sy, w, 1) && acceptedOnAxis(sz, w, 2)))
    return false;
  const double hx = holdOnAxis(sx, w, 0);
  const double hy = holdOnAxis(sy, w, 1);
  const double hz = holdOnAxis(sz, w, 2);
  // the fraction on an axis one sample wide is computed like any other
  *dst = volume::sampleInside<T, Code, volume::SingleSampleFraction::Computed>(pSrc, srcStep, w.box,
                                                                              hx, hy, hz);
  return true;
}

// Groups of four columns of the run, from column x on, with (xy, z) the
// point of column x; returns false when the row has ended inside them, and
// otherwise leaves x, xy and z at the first column after the last group.
// ZConst: the walk leaves z's bits unchanged (z + iz == z), so that z has
// one held value, one slice and one fraction for the whole run.
template <typename T, int Code, bool ZConst>
__attribute__((always_inline)) inline bool warpGroups(const T* const* pSrc, T* dstRow,
                                                      int32_t srcStep, const WarpBox& w,
                                                      int64_t& x, int64_t dx1, __m128d& xy,
                                                      __m128d& z, double ix, double iy, double iz,
                                                      double aheadX, double aheadY,
                                                      double aheadZ) {
  constexpr auto kSingle = volume::SingleSampleFraction::Computed;
  const volume::LaneBox lb = volume::laneBox(w.box, srcStep);
  const __m128d incXY = _mm_setr_pd(ix, iy), incZ = _mm_set_sd(iz);
  const __m128d loXY = _mm_setr_pd(w.lo[0], w.lo[1]), hiXY = _mm_setr_pd(w.hi[0], w.hi[1]);
  const __m128d aheadXY = _mm_setr_pd(aheadX, aheadY);
  // a constant z lies in the widened box (the lead accepted it) and is held
  // on it once
  const double hz = holdOnAxis(_mm_cvtsd_f64(z), w, 2);
  const __m128d zHeld = _mm_set1_pd(hz);
  const __m128 zf = _mm_set1_ps(static_cast<float>(hz));
  const __m128i zt = _mm_set1_epi32(_mm_cvttsd_si32(_mm_set_sd(hz)));
  const __m128i zr = _mm_set1_epi32(volume::roundCurrentMode(hz));
  // its slices and pair, for nearest and trilinear (formed from an index
  // inside the box only when z is constant: a varying z is never read here)
  volume::FixedZ<T> fixed{};
  if constexpr (ZConst) fixed = volume::fixedZ<T, kSingle>(pSrc, lb, zf, zt, zr);
  auto inExact = [&](__m128d pxy, __m128d pz) {
    __m128d in = _mm_and_pd(_mm_cmpge_pd(pxy, loXY), _mm_cmple_pd(pxy, hiXY));
    if constexpr (!ZConst) {
      const __m128d zIn = _mm_and_pd(_mm_cmpge_sd(pz, _mm_set_sd(w.lo[2])),
                                     _mm_cmple_sd(pz, _mm_set_sd(w.hi[2])));
      in = _mm_and_pd(in, _mm_unpacklo_pd(zIn, zIn));
    }
    return _mm_movemask_pd(in) == 3;
  };
  // Each coordinate is monotonic along the row and the box is convex, so the
  // four points of a group lie in the box when the point before them and
  // their last one do (for the first group, its own first point); a point
  // that is not a number makes every later one so, and the last fails.
  bool prevIn = inExact(xy, z);
  const double zAhead = _mm_cvtsd_f64(z) + aheadZ;
  for (; x + 3 <= dx1; x += 4) {
    __m128d pxy[4], pz[4];
    pxy[0] = xy, pz[0] = z;
    volume::prefetchWindow<T, Code>(pSrc, srcStep, w.box, _mm_add_pd(xy, aheadXY),
                                    ZConst ? zAhead : _mm_cvtsd_f64(z) + aheadZ);
#pragma GCC unroll 4
    for (int l = 1; l < 4; ++l) {
      pxy[l] = _mm_add_pd(pxy[l - 1], incXY);
      pz[l] = ZConst ? z : _mm_add_sd(pz[l - 1], incZ);
    }
    xy = _mm_add_pd(pxy[3], incXY);
    if constexpr (!ZConst) z = _mm_add_sd(pz[3], incZ);
    const bool lastIn = inExact(pxy[3], pz[3]);
    __m128d c01[3] = {_mm_unpacklo_pd(pxy[0], pxy[1]), _mm_unpackhi_pd(pxy[0], pxy[1]),
                      ZConst ? zHeld : _mm_unpacklo_pd(pz[0], pz[1])};
    __m128d c23[3] = {_mm_unpacklo_pd(pxy[2], pxy[3]), _mm_unpackhi_pd(pxy[2], pxy[3]),
                      ZConst ? zHeld : _mm_unpacklo_pd(pz[2], pz[3])};
    int done = 0;
    bool run = prevIn && lastIn;  // inside the box itself: nothing to hold
    if (!run) {
      // the group's first and last point within the widened box: every point
      // held on the box (a point inside keeps its bits)
      const __m128d z03 = _mm_unpacklo_pd(pz[0], pz[3]);
      __m128d in = _mm_and_pd(_mm_cmpge_pd(z03, _mm_set1_pd(w.accLo[2])),
                              _mm_cmple_pd(z03, _mm_set1_pd(w.accHi[2])));
      const __m128d accLoXY = _mm_setr_pd(w.accLo[0], w.accLo[1]);
      const __m128d accHiXY = _mm_setr_pd(w.accHi[0], w.accHi[1]);
      in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(pxy[0], accLoXY), _mm_cmple_pd(pxy[0], accHiXY)));
      in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(pxy[3], accLoXY), _mm_cmple_pd(pxy[3], accHiXY)));
      prevIn = lastIn;
      if (_mm_movemask_pd(in) == 3) {
#pragma GCC unroll 4
        for (int a = 0; a < 3; ++a) {
          const __m128d lo = _mm_set1_pd(w.lo[a]), hi = _mm_set1_pd(w.hi[a]);
          c01[a] = _mm_min_pd(hi, _mm_max_pd(lo, c01[a]));
          c23[a] = _mm_min_pd(hi, _mm_max_pd(lo, c23[a]));
        }
        run = true;
      }
    }
    if (run) {
      volume::Points4 p = volume::points4(c01, c23);
      if constexpr (ZConst) p.f[2] = zf, p.trunc[2] = zt, p.round[2] = zr;
      done = volume::sampleInside4<T, Code, kSingle, ZConst>(pSrc, srcStep, lb, p, dstRow + x,
                                                             ZConst ? &fixed : nullptr);
      if (done == 15) continue;
    }
    // the run ends in this group, or some lane needs the one-sample rule
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      if (done & (1 << l)) continue;
      const double px = _mm_cvtsd_f64(pxy[l]);
      const double py = _mm_cvtsd_f64(_mm_unpackhi_pd(pxy[l], pxy[l]));
      const double pz1 = _mm_cvtsd_f64(pz[l]);
      if (!warpOne<T, Code>(pSrc, srcStep, w, px, py, pz1, dstRow + x + l)) return false;
    }
  }
  return true;
}

// dstRow points at column 0; only columns dx0 .. dx1 whose source point lies
// in the box are written.  The point advances by one addition per axis and
// column, so each coordinate is monotonic along the row and the accepted
// columns form one run: the lead up to it is only walked, the run is taken
// four columns at a time (their box test in pairs in double, then the
// four-wide rule), and the row ends with the first column past it.  A point
// that is not a number never becomes a number again, so it ends the row
// too.  The columns count in 64 bits: the last may be INT32_MAX.
// (aheadX, aheadY, aheadZ) is the inverse's third column: the next
// destination slice walks the same columns with every point moved by it, so
// each group fetches the source lines of its first point so moved.
template <typename T, int Code>
void ownWarpAffineRow(const T* const* pSrc, T* dstRow, int32_t srcStep, int32_t x0, int32_t x1,
                      int32_t y0, int32_t y1, int32_t z0, int32_t z1, int32_t dx0, int32_t dx1,
                      double sx, double sy, double sz, double ix, double iy, double iz,
                      double aheadX, double aheadY, double aheadZ) {
  const WarpBox w = warpBox(x0, x1, y0, y1, z0, z1);
  int64_t x = dx0;
  // the lead
  for (; x <= dx1; ++x) {
    if (acceptedOnAxis(sx, w, 0) && acceptedOnAxis(sy, w, 1) && acceptedOnAxis(sz, w, 2)) break;
    sx += ix;
    sy += iy;
    sz += iz;
  }
  // the run, four columns at a time: (x, y) of a point as one pair, z alone
  __m128d xy = _mm_setr_pd(sx, sy), z = _mm_set_sd(sz);
  if (x + 3 <= dx1) {
    // (the cubic lanes look up their slices per tap row anyway)
    bool ended;
    if constexpr (Code <= 2) {
      ended = std::bit_cast<uint64_t>(sz + iz) == std::bit_cast<uint64_t>(sz)
                  ? !warpGroups<T, Code, true>(pSrc, dstRow, srcStep, w, x, dx1, xy, z, ix, iy,
                                               iz, aheadX, aheadY, aheadZ)
                  : !warpGroups<T, Code, false>(pSrc, dstRow, srcStep, w, x, dx1, xy, z, ix, iy,
                                                iz, aheadX, aheadY, aheadZ);
    } else {
      ended = !warpGroups<T, Code, false>(pSrc, dstRow, srcStep, w, x, dx1, xy, z, ix, iy, iz,
                                          aheadX, aheadY, aheadZ);
    }
    if (ended) return;
  }
  sx = _mm_cvtsd_f64(xy);
  sy = _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy));
  sz = _mm_cvtsd_f64(z);
  for (; x <= dx1; ++x) {
    if (!warpOne<T, Code>(pSrc, srcStep, w, sx, sy, sz, dstRow + x)) return;
    sx += ix;
    sy += iy;
    sz += iz;
  }
}

template <typename T>
using WarpRowFn = void (*)(const T* const*, T*, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t, int32_t, double, double, double, double,
                           double, double, double, double, double);

// ---- slab routine ---------------------------------------------------------
// The source point of each row start is accumulated from the slice start by
// the inverse's second column, and each slice start from the first by its
// third column: neither is recomputed from the destination coordinates.
template <typename T, WarpRowFn<T> Row>
void ownWarpAffineSlab(const void* const* src, void* const* dst, int32_t srcStep, int32_t dstStep,
                       const SampleBox* srcBox, const SampleBox* dstBox, const WarpInverse3D* inv) {
  const T* const* pSrc = reinterpret_cast<const T* const*>(src);
  const int32_t dx0 = dstBox->x0, dy0 = dstBox->y0, dz0 = dstBox->z0;
  const int32_t dx1 = dstBox->x1, dy1 = dstBox->y1, dz1 = dstBox->z1;
  if (dz0 > dz1) return;
  const double fy = static_cast<double>(dy0);
  const double fz = static_cast<double>(dz0);
  const double fx = static_cast<double>(dx0);
  double sliceX = (inv->i01 * fy + inv->i03) + inv->i02 * fz;
  double sliceY = (inv->i11 * fy + inv->i13) + inv->i12 * fz;
  double sliceZ = (inv->i21 * fy + inv->i23) + inv->i22 * fz;
  for (int64_t z = dz0; z <= dz1; ++z) {
    uint8_t* row = static_cast<uint8_t*>(dst[z]) + static_cast<ptrdiff_t>(dy0) * dstStep;
    double rx = sliceX;
    double ry = sliceY;
    double rz = sliceZ;
    for (int64_t y = dy0; y <= dy1; ++y) {
      const double px = rx + inv->i00 * fx;
      const double py = ry + inv->i10 * fx;
      const double pz = rz + inv->i20 * fx;
      Row(pSrc, reinterpret_cast<T*>(row), srcStep, srcBox->x0, srcBox->x1, srcBox->y0, srcBox->y1,
          srcBox->z0, srcBox->z1, dx0, dx1, px, py, pz, inv->i00, inv->i10, inv->i20, inv->i02,
          inv->i12, inv->i22);
      rx += inv->i01;
      ry += inv->i11;
      rz += inv->i21;
      row += dstStep;
    }
    sliceX += inv->i02;
    sliceY += inv->i12;
    sliceZ += inv->i22;
  }
}

// The named row kernels and their slab routines.
constexpr WarpRowFn<uint8_t> ownWarpAffineRowNearest_8u =
    &ownWarpAffineRow<uint8_t, 1>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowNearest_16u =
    &ownWarpAffineRow<uint16_t, 1>;
constexpr WarpRowFn<float> ownWarpAffineRowNearest_32f =
    &ownWarpAffineRow<float, 1>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowLinear_8u =
    &ownWarpAffineRow<uint8_t, 2>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowLinear_16u =
    &ownWarpAffineRow<uint16_t, 2>;
constexpr WarpRowFn<float> ownWarpAffineRowLinear_32f = &ownWarpAffineRow<float, 2>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicLagrange_8u =
    &ownWarpAffineRow<uint8_t, 4>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicBSpline_8u =
    &ownWarpAffineRow<uint8_t, 5>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicCatmullRom_8u =
    &ownWarpAffineRow<uint8_t, 6>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicBC_8u =
    &ownWarpAffineRow<uint8_t, 7>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicLagrange_16u =
    &ownWarpAffineRow<uint16_t, 4>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicBSpline_16u =
    &ownWarpAffineRow<uint16_t, 5>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicCatmullRom_16u =
    &ownWarpAffineRow<uint16_t, 6>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicBC_16u =
    &ownWarpAffineRow<uint16_t, 7>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicLagrange_32f =
    &ownWarpAffineRow<float, 4>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicBSpline_32f =
    &ownWarpAffineRow<float, 5>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicCatmullRom_32f =
    &ownWarpAffineRow<float, 6>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicBC_32f =
    &ownWarpAffineRow<float, 7>;

}  // namespace

constexpr WarpAffineSlabFn ownWarpAffineSlabTable[24] = {
    nullptr,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowNearest_8u>,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowLinear_8u>,
    nullptr,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowCubicLagrange_8u>,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowCubicBSpline_8u>,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowCubicCatmullRom_8u>,
    &ownWarpAffineSlab<uint8_t, ownWarpAffineRowCubicBC_8u>,
    nullptr,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowNearest_16u>,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowLinear_16u>,
    nullptr,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowCubicLagrange_16u>,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowCubicBSpline_16u>,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowCubicCatmullRom_16u>,
    &ownWarpAffineSlab<uint16_t, ownWarpAffineRowCubicBC_16u>,
    nullptr,
    &ownWarpAffineSlab<float, ownWarpAffineRowNearest_32f>,
    &ownWarpAffineSlab<float, ownWarpAffineRowLinear_32f>,
    nullptr,
    &ownWarpAffineSlab<float, ownWarpAffineRowCubicLagrange_32f>,
    &ownWarpAffineSlab<float, ownWarpAffineRowCubicBSpline_32f>,
    &ownWarpAffineSlab<float, ownWarpAffineRowCubicCatmullRom_32f>,
    &ownWarpAffineSlab<float, ownWarpAffineRowCubicBC_32f>,
};

}  // namespace ozmr
