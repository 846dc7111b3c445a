// Row kernels and slab routines of the volume affine warp: one row template
// per interpolation family over the sample type, bound to one slab routine
// per (type, code) so that no loop branches on the code.  The source point
// walks in double precision by increments; each kernel converts it only where
// its rule says.
#include <smmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "sample_traits.h"
#include "volume/remap/remap_volume.h"
#include "volume/warp/warp_volume.h"

namespace ozmr {
namespace {

// Nearest integer in the current rounding mode (ties to even by default).
inline int32_t roundCurrentMode(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }
inline int32_t roundCurrentMode(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// How a computed value is stored: floats as computed, integers by the rule
// of the path that produced them.
template <typename T>
struct WarpStore;

template <>
struct WarpStore<float> {
  static float linear(float v) { return v; }
  static float cubicInterior(float v) { return v; }
  static float cubicBorder(float v) { return v; }
};

template <typename T, int32_t Max>
struct IntegerWarpStore {
  // trilinear weights are convex, so the result stays within its taps' range
  static T linear(float v) { return static_cast<T>(roundCurrentMode(v)); }
  static T cubicInterior(float v) {
    const int32_t r = roundCurrentMode(v);
    if (r < 0) return 0;
    if (r > Max) return static_cast<T>(Max);
    return static_cast<T>(r);
  }
  // a clamped tap repeats a sample with the weight of its offset, so the sum
  // is rounded by adding 0.5000001 in double, truncating and clamping
  static T cubicBorder(float v) { return SampleTraits<T>::storeBorder(v); }
};

template <>
struct WarpStore<uint8_t> : IntegerWarpStore<uint8_t, 255> {};
template <>
struct WarpStore<uint16_t> : IntegerWarpStore<uint16_t, 65535> {};

struct Box {
  int32_t x0, x1, y0, y1, z0, z1;
};

// Both ends inclusive, compared in double; a coordinate that is not a
// number fails both comparisons and is outside.
inline bool insideBox(double sx, double sy, double sz, const Box& b) {
  return sx >= static_cast<double>(b.x0) && sx <= static_cast<double>(b.x1) &&
         sy >= static_cast<double>(b.y0) && sy <= static_cast<double>(b.y1) &&
         sz >= static_cast<double>(b.z0) && sz <= static_cast<double>(b.z1);
}

template <typename T>
inline const T* rowAt(const T* const* src, int32_t srcStep, int32_t y, int32_t z) {
  return src[z] + static_cast<ptrdiff_t>(y) * srcStep;
}

// ---- nearest --------------------------------------------------------------
template <typename T>
struct NearestRule {
  // an inside point rounds to an index inside the box in every rounding mode
  static T sample(const T* const* src, int32_t srcStep, const Box&, double sx, double sy,
                  double sz) {
    const int32_t i = roundCurrentMode(sx);
    const int32_t j = roundCurrentMode(sy);
    const int32_t k = roundCurrentMode(sz);
    return rowAt(src, srcStep, j,
                 k)[i];  // raw copy: floats keep their bit pattern
  }
};

// ---- trilinear ------------------------------------------------------------
struct LinearAxis {
  int32_t lo, hi;
  float t;
};

inline LinearAxis linearAxis(double c, int32_t first, int32_t last) {
  const int32_t i = static_cast<int32_t>(c);
  int32_t a = i;
  int32_t b = i + 1;
  if (i >= last) {
    // on the last index the pair below is taken (fraction 1), or the single
    // sample of a box one sample wide (fraction 0); never an index past it
    a = first < last ? last - 1 : last;
    b = last;
  }
  const float t = static_cast<float>(c) - static_cast<float>(a);
  return {a, b, t};
}

template <typename T>
struct LinearRule {
  static T sample(const T* const* src, int32_t srcStep, const Box& box, double sx, double sy,
                  double sz) {
    const LinearAxis ax = linearAxis(sx, box.x0, box.x1);
    const LinearAxis ay = linearAxis(sy, box.y0, box.y1);
    const LinearAxis az = linearAxis(sz, box.z0, box.z1);
    const float gx = 1.0f - ax.t;
    const float gy = 1.0f - ay.t;
    const float gz = 1.0f - az.t;
    // the four x steps (lanes: y tap 0 and 1 of z tap 0, then of z tap 1)
    // as one four-wide operation: two products rounded, then added
    const int32_t ys[2] = {ay.lo, ay.hi};
    const int32_t zs[2] = {az.lo, az.hi};
    alignas(16) float p0[4], p1[4];
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 2; ++b) {
        const T* row = rowAt(src, srcStep, ys[b], zs[c]);
        p0[2 * c + b] = static_cast<float>(row[ax.lo]);
        p1[2 * c + b] = static_cast<float>(row[ax.hi]);
      }
    const __m128 a0x = _mm_mul_ps(_mm_load_ps(p0), _mm_set1_ps(gx));
    const __m128 a1x = _mm_mul_ps(_mm_load_ps(p1), _mm_set1_ps(ax.t));
    alignas(16) float vx[4];
    _mm_store_ps(vx, _mm_add_ps(a0x, a1x));
    const float v[2][2] = {{vx[0], vx[1]}, {vx[2], vx[3]}};  // [z tap][y tap]
    float w[2];
    for (int c = 0; c < 2; ++c) {
      const float a0 = v[c][0] * gy;
      const float a1 = v[c][1] * ay.t;
      w[c] = a0 + a1;
    }
    const float a0 = w[0] * gz;
    const float a1 = w[1] * az.t;
    const float r = a0 + a1;
    return WarpStore<T>::linear(r);
  }
};

// ---- cubic ----------------------------------------------------------------
struct CubicAxis {
  int32_t tap[4];
  float w[4];
  bool clamped;
};

inline CubicAxis cubicAxis(const float* table, double c, int32_t last) {
  CubicAxis a;
  const int32_t i = static_cast<int32_t>(c);
  assert(i >= 0);
  const float t = static_cast<float>(c) - static_cast<float>(i);
  // the weights stay with the tap offsets -1, 0, 1, 2 even where a tap repeats
  for (int k = 0; k < 4; ++k) a.w[k] = ownCubicKernelWeight(table, k - 1, t);
  // The low end is bounded by index 0 of the volume, not by the box: at
  // index 0 the window reaches 1 and 2 even in a narrower box (a cubic code
  // runs only on volumes of at least 4 samples on every axis).
  if (i == 0) {
    a.tap[0] = 0, a.tap[1] = 0, a.tap[2] = 1, a.tap[3] = 2;
    a.clamped = true;
  } else if (i == last - 1) {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i + 1, a.tap[3] = i + 1;
    a.clamped = true;
  } else if (i >= last) {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i, a.tap[3] = i;
    a.clamped = true;
  } else {
    a.tap[0] = i - 1, a.tap[1] = i, a.tap[2] = i + 1, a.tap[3] = i + 2;
    a.clamped = false;
  }
  return a;
}

template <typename T, int Code>
struct CubicRule {
  // no tap clamped: each row of four taps is contiguous, its products summed
  // (0 + 1) + (2 + 3) by two horizontal adds; the slices pair (0, 2), (1, 3)
  static float interior(const T* const* src, int32_t srcStep, const CubicAxis& ax,
                        const CubicAxis& ay, const CubicAxis& az) {
    const __m128 wx = _mm_loadu_ps(ax.w);
    float s[4];
    for (int c = 0; c < 4; ++c) {
      float r[4];
      for (int b = 0; b < 4; ++b) {
        const T* row = rowAt(src, srcStep, ay.tap[b], az.tap[c]);
        const __m128 p = _mm_mul_ps(SampleTraits<T>::load4(row + ax.tap[0]), wx);
        const __m128 pairs = _mm_hadd_ps(p, p);
        r[b] = _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));
      }
      const float q0 = r[0] * ay.w[0];
      const float q1 = r[1] * ay.w[1];
      const float q2 = r[2] * ay.w[2];
      const float q3 = r[3] * ay.w[3];
      const float q01 = q0 + q1;
      const float q23 = q2 + q3;
      s[c] = q01 + q23;
    }
    const float e0 = s[0] * az.w[0];
    const float e1 = s[1] * az.w[1];
    const float e2 = s[2] * az.w[2];
    const float e3 = s[3] * az.w[3];
    const float e02 = e0 + e2;
    const float e13 = e1 + e3;
    return e02 + e13;
  }

  // some tap clamped: the 64 samples through their indices, summed in order
  static float border(const T* const* src, int32_t srcStep, const CubicAxis& ax,
                      const CubicAxis& ay, const CubicAxis& az) {
    float s[4];
    for (int c = 0; c < 4; ++c) {
      float r[4];
      for (int b = 0; b < 4; ++b) {
        const T* row = rowAt(src, srcStep, ay.tap[b], az.tap[c]);
        float acc = static_cast<float>(row[ax.tap[0]]) * ax.w[0];
        for (int a = 1; a < 4; ++a) {
          const float p = static_cast<float>(row[ax.tap[a]]) * ax.w[a];
          acc = acc + p;
        }
        r[b] = acc;
      }
      float acc = r[0] * ay.w[0];
      for (int b = 1; b < 4; ++b) {
        const float q = r[b] * ay.w[b];
        acc = acc + q;
      }
      s[c] = acc;
    }
    float acc = s[0] * az.w[0];
    for (int c = 1; c < 4; ++c) {
      const float e = s[c] * az.w[c];
      acc = acc + e;
    }
    return acc;
  }

  static T sample(const T* const* src, int32_t srcStep, const Box& box, double sx, double sy,
                  double sz) {
    const float* table = ownCubicKernelTable[Code];
    const CubicAxis ax = cubicAxis(table, sx, box.x1);
    const CubicAxis ay = cubicAxis(table, sy, box.y1);
    const CubicAxis az = cubicAxis(table, sz, box.z1);
    if (ax.clamped || ay.clamped || az.clamped)
      return WarpStore<T>::cubicBorder(border(src, srcStep, ax, ay, az));
    return WarpStore<T>::cubicInterior(interior(src, srcStep, ax, ay, az));
  }
};

// ---- the row walk -----------------------------------------------------------
// dstRow points at column 0; only columns dx0 .. dx1 whose source point lies
// in the box are written.  The point advances after every column, written
// or not, so a point that is not a number leaves the rest of the row alone.
template <typename T, typename Rule>
void ownWarpAffineRow(const T* const* pSrc, T* dstRow, int32_t srcStep, int32_t x0, int32_t x1,
                      int32_t y0, int32_t y1, int32_t z0, int32_t z1, int32_t dx0, int32_t dx1,
                      double sx, double sy, double sz, double ix, double iy, double iz) {
  const Box box{x0, x1, y0, y1, z0, z1};
  for (int32_t x = dx0; x <= dx1; ++x) {
    if (insideBox(sx, sy, sz, box)) dstRow[x] = Rule::sample(pSrc, srcStep, box, sx, sy, sz);
    sx += ix;
    sy += iy;
    sz += iz;
  }
}

template <typename T>
using WarpRowFn = void (*)(const T* const*, T*, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t, int32_t, double, double, double, double,
                           double, double);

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
  for (int32_t z = dz0; z <= dz1; ++z) {
    uint8_t* row = static_cast<uint8_t*>(dst[z]) + static_cast<ptrdiff_t>(dy0) * dstStep;
    double rx = sliceX;
    double ry = sliceY;
    double rz = sliceZ;
    for (int32_t y = dy0; y <= dy1; ++y) {
      const double px = rx + inv->i00 * fx;
      const double py = ry + inv->i10 * fx;
      const double pz = rz + inv->i20 * fx;
      Row(pSrc, reinterpret_cast<T*>(row), srcStep, srcBox->x0, srcBox->x1, srcBox->y0, srcBox->y1,
          srcBox->z0, srcBox->z1, dx0, dx1, px, py, pz, inv->i00, inv->i10, inv->i20);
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
    &ownWarpAffineRow<uint8_t, NearestRule<uint8_t>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowNearest_16u =
    &ownWarpAffineRow<uint16_t, NearestRule<uint16_t>>;
constexpr WarpRowFn<float> ownWarpAffineRowNearest_32f =
    &ownWarpAffineRow<float, NearestRule<float>>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowLinear_8u =
    &ownWarpAffineRow<uint8_t, LinearRule<uint8_t>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowLinear_16u =
    &ownWarpAffineRow<uint16_t, LinearRule<uint16_t>>;
constexpr WarpRowFn<float> ownWarpAffineRowLinear_32f = &ownWarpAffineRow<float, LinearRule<float>>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicLagrange_8u =
    &ownWarpAffineRow<uint8_t, CubicRule<uint8_t, 4>>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicBSpline_8u =
    &ownWarpAffineRow<uint8_t, CubicRule<uint8_t, 5>>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicCatmullRom_8u =
    &ownWarpAffineRow<uint8_t, CubicRule<uint8_t, 6>>;
constexpr WarpRowFn<uint8_t> ownWarpAffineRowCubicBC_8u =
    &ownWarpAffineRow<uint8_t, CubicRule<uint8_t, 7>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicLagrange_16u =
    &ownWarpAffineRow<uint16_t, CubicRule<uint16_t, 4>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicBSpline_16u =
    &ownWarpAffineRow<uint16_t, CubicRule<uint16_t, 5>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicCatmullRom_16u =
    &ownWarpAffineRow<uint16_t, CubicRule<uint16_t, 6>>;
constexpr WarpRowFn<uint16_t> ownWarpAffineRowCubicBC_16u =
    &ownWarpAffineRow<uint16_t, CubicRule<uint16_t, 7>>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicLagrange_32f =
    &ownWarpAffineRow<float, CubicRule<float, 4>>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicBSpline_32f =
    &ownWarpAffineRow<float, CubicRule<float, 5>>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicCatmullRom_32f =
    &ownWarpAffineRow<float, CubicRule<float, 6>>;
constexpr WarpRowFn<float> ownWarpAffineRowCubicBC_32f =
    &ownWarpAffineRow<float, CubicRule<float, 7>>;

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
