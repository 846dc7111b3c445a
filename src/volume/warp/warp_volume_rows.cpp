// Row kernels and slab routines of the volume affine warp: one row template
// per interpolation family over the sample type, bound to one slab routine
// per (type, code) so that no loop branches on the code.  The source point
// walks in double precision by increments; each kernel converts it only where
// its rule says.
#include <smmintrin.h>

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
  constexpr auto kSingle = volume::SingleSampleFraction::Computed;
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
  const __m128d incXY = _mm_setr_pd(ix, iy), incZ = _mm_set_sd(iz);
  const __m128d accLoXY = _mm_setr_pd(w.accLo[0], w.accLo[1]);
  const __m128d accHiXY = _mm_setr_pd(w.accHi[0], w.accHi[1]);
  const __m128d accLoZ = _mm_set1_pd(w.accLo[2]), accHiZ = _mm_set1_pd(w.accHi[2]);
  const __m128d loXY = _mm_setr_pd(w.lo[0], w.lo[1]), hiXY = _mm_setr_pd(w.hi[0], w.hi[1]);
  const __m128d lo[3] = {_mm_set1_pd(w.lo[0]), _mm_set1_pd(w.lo[1]), _mm_set1_pd(w.lo[2])};
  const __m128d hi[3] = {_mm_set1_pd(w.hi[0]), _mm_set1_pd(w.hi[1]), _mm_set1_pd(w.hi[2])};
  __m128d xy = _mm_setr_pd(sx, sy), z = _mm_set_sd(sz);
  const __m128d aheadXY = _mm_setr_pd(aheadX, aheadY);
  for (; x + 3 <= dx1; x += 4) {
    __m128d pxy[4], pz[4];
    pxy[0] = xy, pz[0] = z;
    volume::prefetchWindow<T, Code>(pSrc, srcStep, w.box, _mm_add_pd(xy, aheadXY),
                                    _mm_cvtsd_f64(z) + aheadZ);
#pragma GCC unroll 4
    for (int l = 1; l < 4; ++l) {
      pxy[l] = _mm_add_pd(pxy[l - 1], incXY);
      pz[l] = _mm_add_sd(pz[l - 1], incZ);
    }
    xy = _mm_add_pd(pxy[3], incXY);
    z = _mm_add_sd(pz[3], incZ);
    // the box test in pairs: each coordinate is monotonic along the row, so
    // the four points lie in a box when the first and the last do ((x, y) of
    // each as one pair, their two z as another); a point that is not a number
    // makes every later one so, and the last fails
    const __m128d z01 = _mm_unpacklo_pd(pz[0], pz[1]), z23 = _mm_unpacklo_pd(pz[2], pz[3]);
    const __m128d z03 = _mm_unpacklo_pd(pz[0], pz[3]);
    auto allWithin = [&](__m128d loXY, __m128d hiXY, __m128d loZ, __m128d hiZ) {
      __m128d in = _mm_and_pd(_mm_cmpge_pd(z03, loZ), _mm_cmple_pd(z03, hiZ));
      in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(pxy[0], loXY), _mm_cmple_pd(pxy[0], hiXY)));
      in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(pxy[3], loXY), _mm_cmple_pd(pxy[3], hiXY)));
      return _mm_movemask_pd(in) == 3;
    };
    __m128d c01[3] = {_mm_unpacklo_pd(pxy[0], pxy[1]), _mm_unpackhi_pd(pxy[0], pxy[1]), z01};
    __m128d c23[3] = {_mm_unpacklo_pd(pxy[2], pxy[3]), _mm_unpackhi_pd(pxy[2], pxy[3]), z23};
    int done = 0;
    bool run = allWithin(loXY, hiXY, lo[2], hi[2]);  // inside the box itself: nothing to hold
    if (!run && allWithin(accLoXY, accHiXY, accLoZ, accHiZ)) {
      // every point held on the box (a point inside keeps its bits)
#pragma GCC unroll 4
      for (int a = 0; a < 3; ++a) {
        c01[a] = _mm_min_pd(hi[a], _mm_max_pd(lo[a], c01[a]));
        c23[a] = _mm_min_pd(hi[a], _mm_max_pd(lo[a], c23[a]));
      }
      run = true;
    }
    if (run) {
      done = volume::sampleInside4<T, Code, kSingle>(pSrc, srcStep, w.box,
                                                     volume::points4(c01, c23), dstRow + x);
      if (done == 15) continue;
    }
    // the run ends in this group, or some lane needs the one-sample rule
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      if (done & (1 << l)) continue;
      const double px = _mm_cvtsd_f64(pxy[l]);
      const double py = _mm_cvtsd_f64(_mm_unpackhi_pd(pxy[l], pxy[l]));
      const double pz1 = _mm_cvtsd_f64(pz[l]);
      if (!warpOne<T, Code>(pSrc, srcStep, w, px, py, pz1, dstRow + x + l)) return;
    }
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
