// Bilinear plane-remap row kernels for every sample type and layout, and the
// 8u, 16u and 32f bilinear rows that take no region and write every pixel.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_kernels_detail.h"
#include "plane/remap/remap_pair_rows.h"
#include "plane/remap/remap_plain_rows.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {
namespace {

using remap_rows::Interleaved;
using remap_rows::LinearArith;
using remap_rows::Planar;
using remap_rows::Sample;
using remap_rows::TapPair;

// ---- four pixels at once (single-precision coordinates)

// The tap pair's first column (row) of every lane and the fraction, as
// linearTap gives them.
inline __m128i linearTapLanes(__m128 c, int32_t last, __m128* frac) {
  __m128i k = remap_rows::truncLanes(c);
  k = _mm_min_epi32(k, _mm_set1_epi32(last - 1));
  k = _mm_max_epi32(k, _mm_setzero_si128());
  *frac = _mm_sub_ps(c, _mm_cvtepi32_ps(k));
  return k;
}

// q14Fraction in every lane.
inline __m128i q14FractionLanes(__m128 product) {
  const __m128i n = remap_rows::nearestLanes(product);
  const __m128 below = _mm_cmplt_ps(product, _mm_set1_ps(16384.0f));
  const __m128i held = _mm_blendv_epi8(_mm_set1_epi32(16384), n, _mm_castps_si128(below));
  return _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(product, _mm_setzero_ps())), held);
}

// Both taps of a pair for four pixels, in pixel lanes: first at p[j],
// second one pixel further on, `down` bytes below.
template <typename T>
[[gnu::always_inline]] inline void pairLanes(const T* const* p, ptrdiff_t down, int32_t stride,
                                             __m128* first, __m128* second) {
  const auto at = [&](int j) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p[j]) + down);
  };
  if (stride == 1) {
    if constexpr (sizeof(T) == 2) {
      // each pair straight into its lane: four stores read back as one
      // vector would stall the load
      const auto pair = [&](int j) {
        int32_t w;
        std::memcpy(&w, at(j), 4);
        return w;
      };
      const __m128i both = _mm_setr_epi32(pair(0), pair(1), pair(2), pair(3));
      if constexpr (std::is_signed_v<T>) {
        *first = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(both, 16), 16));
        *second = _mm_cvtepi32_ps(_mm_srai_epi32(both, 16));
      } else {
        *first = _mm_cvtepi32_ps(_mm_and_si128(both, _mm_set1_epi32(0xFFFF)));
        *second = _mm_cvtepi32_ps(_mm_srli_epi32(both, 16));
      }
      return;
    }
  }
  *first = _mm_setr_ps(static_cast<float>(at(0)[0]), static_cast<float>(at(1)[0]),
                       static_cast<float>(at(2)[0]), static_cast<float>(at(3)[0]));
  *second = _mm_setr_ps(static_cast<float>(at(0)[stride]), static_cast<float>(at(1)[stride]),
                        static_cast<float>(at(2)[stride]), static_cast<float>(at(3)[stride]));
}

// The 8-bit taps of a pair as the two 16-bit halves of one 32-bit lane.
template <typename Rows>
inline int32_t pairBytes(const Rows& rows, int32_t k, int32_t u, int32_t v) {
  return static_cast<int32_t>(rows.tap(k, u, v)) |
         (static_cast<int32_t>(rows.tap(k, u + 1, v)) << 16);
}

// Four pixels: lane j is pixel i + j, with the arithmetic of linearPixel.
// 8u: both row values of a channel by one 16-bit multiply-add of the sample
// pairs with 32-bit sums, the vertical step by a second one.
template <typename T, LinearArith A, typename Rows>
[[gnu::always_inline]] inline void linearBlock(const Rows& rows, int32_t i, __m128 x, __m128 y,
                                               int mask, int32_t lastColumn, int32_t lastRow) {
  __m128 fx;
  __m128 fy;
  alignas(16) int32_t u[4];
  alignas(16) int32_t v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(u), linearTapLanes(x, lastColumn, &fx));
  _mm_store_si128(reinterpret_cast<__m128i*>(v), linearTapLanes(y, lastRow, &fy));
  if constexpr (A == LinearArith::kFixedQ14) {
    const __m128 scale = _mm_set1_ps(16384.0f);
    const __m128i one = _mm_set1_epi32(16384);
    const __m128i qx = q14FractionLanes(_mm_mul_ps(fx, scale));
    const __m128i qy = q14FractionLanes(_mm_mul_ps(fy, scale));
    // (w0, w1) as the low and high halves of each lane
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(one, qx), _mm_slli_epi32(qx, 16));
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(one, qy), _mm_slli_epi32(qy, 16));
    for (int32_t k = 0; k < rows.count(); ++k) {
      const __m128i top =
          _mm_setr_epi32(pairBytes(rows, k, u[0], v[0]), pairBytes(rows, k, u[1], v[1]),
                         pairBytes(rows, k, u[2], v[2]), pairBytes(rows, k, u[3], v[3]));
      const __m128i bottom =
          _mm_setr_epi32(pairBytes(rows, k, u[0], v[0] + 1), pairBytes(rows, k, u[1], v[1] + 1),
                         pairBytes(rows, k, u[2], v[2] + 1), pairBytes(rows, k, u[3], v[3] + 1));
      const __m128i r0 = _mm_srai_epi32(_mm_madd_epi16(top, wx), 8);
      const __m128i r1 = _mm_srai_epi32(_mm_madd_epi16(bottom, wx), 8);
      const __m128i rows01 = _mm_or_si128(r0, _mm_slli_epi32(r1, 16));
      // a bias of 33, not half of 2^20: the result is rounded down
      const __m128i out =
          _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rows01, wy), _mm_set1_epi32(33)), 20);
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(out, out), _mm_setzero_si128());
      alignas(16) uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
      remap_rows::writeLanes<uint8_t>(rows, k, i, lanes, mask);
    }
  } else {
    const __m128 unit = _mm_set1_ps(1.0f);
    const int32_t stride = remap_rows::pixelStride(rows);
    for (int32_t k = 0; k < rows.count(); ++k) {
      const T* p[4];
      for (int j = 0; j < 4; ++j) p[j] = rows.row(k, v[j]) + static_cast<ptrdiff_t>(u[j]) * stride;
      __m128 p00, p01, p10, p11;
      pairLanes(p, 0, stride, &p00, &p01);
      pairLanes(p, rows.step, stride, &p10, &p11);
      __m128 value;
      if constexpr (A == LinearArith::kWeightedSum) {
        const __m128 gx = _mm_sub_ps(unit, fx);
        const __m128 gy = _mm_sub_ps(unit, fy);
        const __m128 a = _mm_add_ps(_mm_mul_ps(p00, gx), _mm_mul_ps(p01, fx));
        const __m128 b = _mm_add_ps(_mm_mul_ps(p10, gx), _mm_mul_ps(p11, fx));
        value = _mm_add_ps(_mm_mul_ps(a, gy), _mm_mul_ps(b, fy));
      } else {
        const __m128 a = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p01, p00), fx));
        const __m128 b = _mm_add_ps(p10, _mm_mul_ps(_mm_sub_ps(p11, p10), fx));
        value = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fy));
      }
      remap_rows::writeNearestLanes<T>(rows, k, i, value, mask);
    }
  }
}

// ---- one pixel, both axes as a pair of lanes

// One interpolation step, lane by lane, in the member's form and in the
// one-pixel form's order: p * g + q * f (g = 1 - f) or p + (q - p) * f.
template <LinearArith A, typename V>
inline V lerpLanes(V p, V q, V f, V g) {
  using namespace remap_rows;
  if constexpr (A == LinearArith::kWeightedSum)
    return add(mul(p, g), mul(q, f));
  else
    return add(p, mul(sub(q, p), f));
}

// A tap pair of a one-sample layout as the window's two rows in lanes:
// p = (p00, p10), q = (p01, p11) in lanes 0 and 1.
inline void rowLanes(const float* r0, const float* r1, __m128* p, __m128* q) {
  // four single loads: a pair load would cross a cache line at one pixel in
  // sixteen
  *p = _mm_unpacklo_ps(_mm_load_ss(r0), _mm_load_ss(r1));
  *q = _mm_unpacklo_ps(_mm_load_ss(r0 + 1), _mm_load_ss(r1 + 1));
}
template <typename T>
inline void rowLanes(const T* r0, const T* r1, __m128* p, __m128* q) {
  static_assert(sizeof(T) == 2, "16-bit samples");
  int32_t top;
  int32_t bottom;
  std::memcpy(&top, r0, 4);
  std::memcpy(&bottom, r1, 4);
  const __m128i s = _mm_unpacklo_epi16(_mm_cvtsi32_si128(top), _mm_cvtsi32_si128(bottom));
  const __m128i w = std::is_signed_v<T> ? _mm_cvtepi16_epi32(s) : _mm_cvtepu16_epi32(s);
  *p = _mm_cvtepi32_ps(w);
  *q = _mm_movehl_ps(*p, *p);
}
inline void rowLanes(const double* r0, const double* r1, __m128d* p, __m128d* q) {
  const __m128d top = _mm_loadu_pd(r0);
  const __m128d bottom = _mm_loadu_pd(r1);
  *p = _mm_unpacklo_pd(top, bottom);
  *q = _mm_unpackhi_pd(top, bottom);
}

// The channels of an interleaved pixel as lanes (channel c in lane c,
// doubles two to a vector).  `Before` reads from one sample before the pixel
// and shifts down one lane: the second tap of a three-sample pair may be the
// row's last pixel, and four samples from it would leave the row.
template <bool Before>
inline void pixelLanes(const float* p, __m128 out[1]) {
  if constexpr (Before)
    out[0] = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_loadu_ps(p - 1)), 4));
  else
    out[0] = _mm_loadu_ps(p);
}
template <bool Before, typename T>
inline void pixelLanes(const T* p, __m128 out[1]) {
  static_assert(sizeof(T) == 2, "16-bit samples");
  __m128i s;
  if constexpr (Before)
    s = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1)), 2);
  else
    s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  out[0] = _mm_cvtepi32_ps(std::is_signed_v<T> ? _mm_cvtepi16_epi32(s) : _mm_cvtepu16_epi32(s));
}
template <bool Before, int Channels>
inline void pixelLanes(const double* p, __m128d out[2]) {
  out[0] = _mm_loadu_pd(p);
  out[1] = Channels == 4 ? _mm_loadu_pd(p + 2) : _mm_load_sd(p + 2);
}

// Channels 0 .. Channels - 1 of one pixel from lanes, stored as the type
// stores: nearest integer in the current mode with the packs' saturation
// (the one-pixel rule's clamp), floats as they are.
template <int Channels>
inline void storeChannels(float* out, const __m128 v[1]) {
  if constexpr (Channels == 4) {
    _mm_storeu_ps(out, v[0]);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(v[0]));
    _mm_store_ss(out + 2, _mm_movehl_ps(v[0], v[0]));
  }
}
template <int Channels, typename T>
inline void storeChannels(T* out, const __m128 v[1]) {
  const __m128i n = _mm_cvtps_epi32(v[0]);
  const __m128i s = std::is_signed_v<T> ? _mm_packs_epi32(n, n) : _mm_packus_epi32(n, n);
  if constexpr (Channels == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), s);
  } else {
    const int32_t two = _mm_cvtsi128_si32(s);
    std::memcpy(out, &two, 4);
    out[2] = static_cast<T>(_mm_extract_epi16(s, 2));
  }
}
template <int Channels>
inline void storeChannels(double* out, const __m128d v[2]) {
  _mm_storeu_pd(out, v[0]);
  if constexpr (Channels == 4)
    _mm_storeu_pd(out + 2, v[1]);
  else
    _mm_store_sd(out + 2, v[1]);
}

template <typename T>
inline T storeLane0(__m128 v) {
  return Sample<T>::storeNearest(_mm_cvtss_f32(v));
}
template <typename T>
inline T storeLane0(__m128d v) {
  return Sample<T>::storeNearest(_mm_cvtsd_f64(v));
}

// Pixel i from its tap pair, with the arithmetic of the one-pixel form: the
// horizontal step once for both window rows (one-sample layouts, the rows in
// lanes) or for all channels of a row (interleaved layouts, the channels in
// lanes), then the vertical step.
template <typename T, LinearArith A, typename Layout, typename Rows, typename C>
[[gnu::always_inline]] inline void linearPairPixel(const Rows& rows, int32_t i,
                                                   const TapPair<C>& t) {
  using namespace remap_rows;
  using V = typename remap_rows::PairVector<C>::type;
  const V fx = laneX(t.f);
  const V fy = laneY(t.f);
  const V one = splat(t.f, 1);
  const V gx = sub(one, fx);
  const V gy = sub(one, fy);
  if constexpr (Layout::kPlanar || Layout::kStride == 1) {
    for (int k = 0; k < Layout::kPlanes; ++k) {
      const T* r0 = rows.row(k, t.ky) + t.kx;
      const T* r1 = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(r0) + rows.step);
      V p, q;
      rowLanes(r0, r1, &p, &q);
      const V ab = lerpLanes<A>(p, q, fx, gx);  // (a, b)
      const V v = lerpLanes<A>(ab, laneY(ab), fy, gy);
      *rows.out(k, i) = storeLane0<T>(v);
    }
  } else {
    constexpr int kStride = Layout::kStride;
    constexpr int kVectors = sizeof(T) == 8 ? 2 : 1;  // doubles: two channels per vector
    const T* r0 = rows.row(0, t.ky) + static_cast<ptrdiff_t>(t.kx) * kStride;
    const T* r1 = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(r0) + rows.step);
    V p00[kVectors], p01[kVectors], p10[kVectors], p11[kVectors], v[kVectors];
    if constexpr (sizeof(T) == 8) {
      pixelLanes<false, Layout::kChannels>(r0, p00);
      pixelLanes<false, Layout::kChannels>(r0 + kStride, p01);
      pixelLanes<false, Layout::kChannels>(r1, p10);
      pixelLanes<false, Layout::kChannels>(r1 + kStride, p11);
    } else {
      pixelLanes<false>(r0, p00);
      pixelLanes<kStride == 3>(r0 + kStride, p01);
      pixelLanes<false>(r1, p10);
      pixelLanes<kStride == 3>(r1 + kStride, p11);
    }
    for (int j = 0; j < kVectors; ++j) {
      const V a = lerpLanes<A>(p00[j], p01[j], fx, gx);
      const V b = lerpLanes<A>(p10[j], p11[j], fx, gx);
      v[j] = lerpLanes<A>(a, b, fy, gy);
    }
    storeChannels<Layout::kChannels>(rows.out(0, i), v);
  }
}

// The 8u pixel from its tap pair: the Q14 weights of both axes at once, both
// row values of a channel by one 16-bit multiply-add of the sample pairs with
// 32-bit sums (interleaved layouts: one row of every channel per
// multiply-add), the vertical step by a second one.
template <typename Layout, typename Rows>
[[gnu::always_inline]] inline void linearPairPixelQ14(const Rows& rows, int32_t i,
                                                      const TapPair<float>& t) {
  const __m128i q = q14FractionLanes(_mm_mul_ps(t.f, _mm_set1_ps(16384.0f)));
  // (w0, w1) as the low and high halves of lanes 0 (x) and 1 (y)
  const __m128i w = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(16384), q), _mm_slli_epi32(q, 16));
  const __m128i wx = _mm_shuffle_epi32(w, 0x00);
  const __m128i wy = _mm_shuffle_epi32(w, 0x55);
  const __m128i bias = _mm_set1_epi32(33);
  const auto bytes = [](const uint8_t* p, int n) {
    int32_t v = 0;
    std::memcpy(&v, p, n);
    return v;
  };
  if constexpr (Layout::kPlanar || Layout::kStride == 1) {
    for (int k = 0; k < Layout::kPlanes; ++k) {
      const uint8_t* r0 = rows.row(k, t.ky) + t.kx;
      const int32_t window = bytes(r0, 2) | (bytes(r0 + rows.step, 2) << 16);
      const __m128i s = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(window));  // p00 p01 p10 p11
      const __m128i r = _mm_srai_epi32(_mm_madd_epi16(s, wx), 8);      // R0 R1
      const __m128i v = _mm_madd_epi16(_mm_packs_epi32(r, r), wy);
      // a bias of 33, not half of 2^20: the result is rounded down
      *rows.out(k, i) =
          static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srai_epi32(_mm_add_epi32(v, bias), 20)));
    }
  } else {
    constexpr int kStride = Layout::kStride;
    const uint8_t* r0 = rows.row(0, t.ky) + static_cast<ptrdiff_t>(t.kx) * kStride;
    const auto rowValues = [&](const uint8_t* p) {
      const int32_t left = bytes(p, 4);
      // three-sample pixels: the second tap from one byte before it, shifted
      const int32_t right = kStride == 3
                                ? static_cast<int32_t>(static_cast<uint32_t>(bytes(p + 2, 4)) >> 8)
                                : bytes(p + 4, 4);
      const __m128i pairs =
          _mm_cvtepu8_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(left), _mm_cvtsi32_si128(right)));
      const __m128i r = _mm_srai_epi32(_mm_madd_epi16(pairs, wx), 8);
      return _mm_packs_epi32(r, r);
    };
    const __m128i top = rowValues(r0);
    const __m128i bottom = rowValues(r0 + rows.step);
    const __m128i v = _mm_madd_epi16(_mm_unpacklo_epi16(top, bottom), wy);
    const __m128i out = _mm_srai_epi32(_mm_add_epi32(v, bias), 20);
    const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(out, out), out));
    std::memcpy(rows.out(0, i), &four, Layout::kChannels);
  }
}

// A row one pixel at a time with both axes in a pair of lanes, one pixel
// ahead; with the region test, or every pixel (Region = false).
template <typename T, LinearArith A, typename Layout, bool Region, typename Rows, typename C>
void linearRowPairs(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
                    int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                    int32_t lastRow) {
  using V = typename remap_rows::PairVector<C>::type;
  const remap_rows::RegionPair region(firstX, firstY, lastX, lastY);
  const __m128i hold = _mm_setr_epi32(lastColumn - 1, lastRow - 1, 0, 0);
  remap_rows::forEachPairAhead<Region>(
      xRow, yRow, width, region, [&](V xy) { return remap_rows::linearTapPair<C>(xy, hold); },
      [&](int32_t i, const TapPair<C>& t) {
        if constexpr (A == LinearArith::kFixedQ14)
          linearPairPixelQ14<Layout>(rows, i, t);
        else
          linearPairPixel<T, A, Layout>(rows, i, t);
      });
}

template <typename T, LinearArith A, typename Layout, typename Rows, typename C>
void linearRow(const Rows& rows, const C* xRow, const C* yRow, int32_t width, int32_t firstX,
               int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  // measured: four pixels per vector pay off for the one-sample layouts of
  // the integer types; their interleaved layouts, and every layout of 32f
  // and 64f, go one pixel at a time with the axes in a pair of lanes (the
  // float four-pixel form ran at half the speed, the 16s C1 pair form at 0.8)
  constexpr bool kOneSample = Layout::kPlanar || Layout::kStride == 1;
  if constexpr (kOneSample && !std::is_floating_point_v<T>) {
    const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
    remap_rows::forEachBlock<4>(xRow, yRow, width, region,
                                [&](int32_t i, __m128 x, __m128 y, int mask) {
                                  linearBlock<T, A>(rows, i, x, y, mask, lastColumn, lastRow);
                                });
  } else {
    linearRowPairs<T, A, Layout, true>(rows, xRow, yRow, width, firstX, firstY, lastX, lastY,
                                       lastColumn, lastRow);
  }
}

// Every pixel of the row, with the taps bounded by the given last column
// and row instead of a region.
template <typename T, LinearArith A, typename Layout, typename Rows>
void linearRowNoRoi(const Rows& rows, const float* xRow, const float* yRow, int32_t width,
                    int32_t lastColumn, int32_t lastRow) {
  linearRowPairs<T, A, Layout, false>(rows, xRow, yRow, width, 0, 0, 0, 0, lastColumn, lastRow);
}

}  // namespace

#define OZMR_LINEAR_C(tn, T, C, layout, stride, channels, arith, noRoi)                         \
  OZMR_REMAP_ROW_C(ownRemapLinearRow_##tn##_##layout, T, C) {                                   \
    linearRow<T, arith, InterleavedLayout<stride, channels>>(                                   \
        Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, width, firstX, firstY, \
        lastX, lastY, lastColumn, lastRow);                                                     \
  }                                                                                             \
  OZMR_REMAP_NOROI_C_##noRoi(tn, T, layout, stride, channels, arith)
#define OZMR_LINEAR_P(tn, T, C, layout, planes, arith, noRoi)                                   \
  OZMR_REMAP_ROW_P(ownRemapLinearRow_##tn##_##layout, T, C) {                                   \
    linearRow<T, arith, PlanarLayout<planes>>(Planar<T>{src, srcStep, dst, planes}, xRow, yRow, \
                                              width, firstX, firstY, lastX, lastY, lastColumn,  \
                                              lastRow);                                         \
  }                                                                                             \
  OZMR_REMAP_NOROI_P_##noRoi(tn, T, layout, planes, arith)
// The kernels without region test exist for 8u, 16u and 32f only.
#define OZMR_REMAP_NOROI_C_withNoRoi(tn, T, layout, stride, channels, arith)                \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_##layout, T) {                           \
    linearRowNoRoi<T, arith, InterleavedLayout<stride, channels>>(                          \
        Interleaved<T>{src, srcStep, dst, stride, channels}, xRow, yRow, width, lastColumn, \
        lastRow);                                                                           \
  }
#define OZMR_REMAP_NOROI_P_withNoRoi(tn, T, layout, planes, arith)                             \
  OZMR_REMAP_NOROI_P(ownRemapLinearRowNoRoi_##tn##_##layout, T) {                              \
    linearRowNoRoi<T, arith, PlanarLayout<planes>>(Planar<T>{src, srcStep, dst, planes}, xRow, \
                                                   yRow, width, lastColumn, lastRow);          \
  }
#define OZMR_REMAP_NOROI_C_regionOnly(tn, T, layout, stride, channels, arith)
#define OZMR_REMAP_NOROI_P_regionOnly(tn, T, layout, planes, arith)
// The C1 members of 16u and 32f use the weighted sum, the other layouts the
// difference form; the two differ only in float rounding.  16s and 64f use
// the difference form in every layout.
#define OZMR_LINEAR_FAMILY(tn, T, C, c1, other, noRoi) \
  OZMR_LINEAR_C(tn, T, C, C1, 1, 1, c1, noRoi)         \
  OZMR_LINEAR_C(tn, T, C, C3, 3, 3, other, noRoi)      \
  OZMR_LINEAR_C(tn, T, C, C4, 4, 4, other, noRoi)      \
  OZMR_LINEAR_C(tn, T, C, AC4, 4, 3, other, noRoi)     \
  OZMR_LINEAR_P(tn, T, C, P3, 3, other, noRoi)         \
  OZMR_LINEAR_P(tn, T, C, P4, 4, other, noRoi)

OZMR_LINEAR_FAMILY(8u, uint8_t, float, LinearArith::kFixedQ14, LinearArith::kFixedQ14, withNoRoi)
OZMR_LINEAR_FAMILY(16u, uint16_t, float, LinearArith::kWeightedSum, LinearArith::kDifference,
                   withNoRoi)
OZMR_LINEAR_FAMILY(32f, float, float, LinearArith::kWeightedSum, LinearArith::kDifference,
                   withNoRoi)
OZMR_LINEAR_FAMILY(16s, int16_t, float, LinearArith::kDifference, LinearArith::kDifference,
                   regionOnly)
OZMR_LINEAR_FAMILY(64f, double, double, LinearArith::kDifference, LinearArith::kDifference,
                   regionOnly)

}  // namespace ozmr
