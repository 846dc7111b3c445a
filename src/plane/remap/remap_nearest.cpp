// Whole-plane nearest kernels: one template over the sample size, the layout
// and the map precision.  Samples are copied as raw bits, so the 16-bit
// members serve signed and unsigned planes alike.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plane/remap/remap_layout.h"
#include "plane/remap/remap_pair_rows.h"
#include "plane/remap/remap_plane.h"
#include "plane/remap/remap_row_lanes.h"

namespace ozmr {
namespace {

template <int Bytes>
struct RawSample;
template <>
struct RawSample<1> {
  using type = uint8_t;
};
template <>
struct RawSample<2> {
  using type = uint16_t;
};
template <>
struct RawSample<4> {
  using type = uint32_t;
};
template <>
struct RawSample<8> {
  using type = uint64_t;
};

// One row of single-precision coordinates, four pixels at a time: the
// region test and the rounding (+ 0.5 and truncation, held at the region's
// last column and row) in lanes, then each accepted pixel copied as it is; a
// block of four accepted one-sample pixels is stored at once.
template <typename S, typename Layout>
inline void nearestRowLanes(const uint8_t* const* srcPlane, int32_t srcStep,
                            uint8_t* const* dstPlane, int64_t dstRow, const float* xr,
                            const float* yr, int32_t width, const remap_rows::Region4& region,
                            int32_t lastX, int32_t lastY) {
  constexpr int kPlanes = Layout::kPlanes;
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i endX = _mm_set1_epi32(lastX);
  const __m128i endY = _mm_set1_epi32(lastY);
  const auto block = [&](int32_t i, __m128 x, __m128 y, int mask) {
    // from 2^23 on the single-precision sum can round up past the region
    alignas(16) int32_t u[4];
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(u),
                    _mm_min_epi32(_mm_cvttps_epi32(_mm_add_ps(x, half)), endX));
    _mm_store_si128(reinterpret_cast<__m128i*>(v),
                    _mm_min_epi32(_mm_cvttps_epi32(_mm_add_ps(y, half)), endY));
    for (int k = 0; k < kPlanes; ++k) {
      const auto from = [&](int j) {
        return reinterpret_cast<const S*>(srcPlane[k] + static_cast<int64_t>(v[j]) * srcStep) +
               static_cast<int64_t>(u[j]) * Layout::kStride;
      };
      S* dp =
          reinterpret_cast<S*>(dstPlane[k] + dstRow) + static_cast<int64_t>(i) * Layout::kStride;
      if (mask == 0xF && Layout::kStride == 1) {
        dp[0] = *from(0);
        dp[1] = *from(1);
        dp[2] = *from(2);
        dp[3] = *from(3);
        continue;
      }
      for (int j = 0; j < 4; ++j) {
        // the whole pixel in one move (AC4: its first three samples)
        if (mask & (1 << j))
          std::memcpy(dp + j * Layout::kStride, from(j), sizeof(S) * Layout::kChannels);
      }
    }
  };
  remap_rows::forEachBlock<4>(xr, yr, width, region, block);
}

// One row one pixel at a time, both coordinates as a pair of lanes (single
// or double precision, as the maps), one pixel ahead: the region test, the
// + 0.5, the truncation and the hold at the region's last column and row
// once for both axes, then the pixel copied as it is.
template <typename S, typename Layout, typename C>
inline void nearestRowPairs(const uint8_t* const* srcPlane, int32_t srcStep,
                            uint8_t* const* dstPlane, int64_t dstRow, const C* xr, const C* yr,
                            int32_t width, const remap_rows::RegionPair& region, __m128i end) {
  using V = typename remap_rows::PairVector<C>::type;
  const V half = remap_rows::splat(V{}, 0.5);
  struct Pick {
    int32_t u, v;
  };
  remap_rows::forEachPairAhead<true>(
      xr, yr, width, region,
      [&](V xy) {
        // the hold as in the one-pixel form (single-precision sums from 2^23
        // on can round up past the region; double sums cannot)
        const __m128i k = _mm_min_epi32(remap_rows::truncPair(remap_rows::add(xy, half)), end);
        return Pick{_mm_cvtsi128_si32(k), _mm_extract_epi32(k, 1)};
      },
      [&](int32_t i, Pick p) {
        const int64_t srcOff = static_cast<int64_t>(p.v) * srcStep;
        for (int k = 0; k < Layout::kPlanes; ++k) {
          const S* sp = reinterpret_cast<const S*>(srcPlane[k] + srcOff) +
                        static_cast<int64_t>(p.u) * Layout::kStride;
          S* dp = reinterpret_cast<S*>(dstPlane[k] + dstRow) +
                  static_cast<int64_t>(i) * Layout::kStride;
          // the whole pixel in one move (AC4: its first three samples)
          std::memcpy(dp, sp, sizeof(S) * Layout::kChannels);
        }
      });
}

// How the rows are walked, by sample size and map precision.
enum class NearestForm { kFourPixels, kPairs };
// Measured: the 32f C1 rows of a 1024-wide plane wait on memory; four pixels
// per vector ran at half the speed there, the pairs as fast as the plain loop.
template <int Bytes, typename Layout, typename Coord>
constexpr NearestForm nearestForm() {
  if constexpr (std::is_same_v<Coord, double>) return NearestForm::kPairs;
  if constexpr (Bytes == 4 && !Layout::kPlanar && Layout::kStride == 1) return NearestForm::kPairs;
  return NearestForm::kFourPixels;
}

template <int Bytes, typename Layout, typename Coord>
void remapNearestPlane(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                       const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                       int32_t width, int32_t height, int32_t firstX, int32_t firstY, int32_t lastX,
                       int32_t lastY, int32_t /*lastColumn*/, int32_t /*lastRow*/) {
  using S = typename RawSample<Bytes>::type;
  constexpr int kPlanes = Layout::kPlanes;
  if (width < 1 || height < 1) return;

  // own copies of the plane pointers: the caller's arrays stay as they are
  const uint8_t* srcPlane[kPlanes];
  uint8_t* dstPlane[kPlanes];
  if constexpr (Layout::kPlanar) {
    for (int k = 0; k < kPlanes; ++k) {
      srcPlane[k] = static_cast<const uint8_t* const*>(src)[k];
      dstPlane[k] = static_cast<uint8_t* const*>(dst)[k];
    }
  } else {
    srcPlane[0] = static_cast<const uint8_t*>(src);
    dstPlane[0] = static_cast<uint8_t*>(dst);
  }

  const remap_rows::Region4 region(firstX, firstY, lastX, lastY);
  const remap_rows::RegionPair regionPair(firstX, firstY, lastX, lastY);
  const __m128i end = _mm_setr_epi32(lastX, lastY, 0, 0);
  for (int32_t r = 0; r < height; ++r) {
    const Coord* xr = reinterpret_cast<const Coord*>(static_cast<const uint8_t*>(xMap) +
                                                     static_cast<int64_t>(r) * xMapStep);
    const Coord* yr = reinterpret_cast<const Coord*>(static_cast<const uint8_t*>(yMap) +
                                                     static_cast<int64_t>(r) * yMapStep);
    const int64_t dstRow = static_cast<int64_t>(r) * dstStep;
    constexpr NearestForm kForm = nearestForm<Bytes, Layout, Coord>();
    if constexpr (kForm == NearestForm::kFourPixels) {
      nearestRowLanes<S, Layout>(srcPlane, srcStep, dstPlane, dstRow, xr, yr, width, region, lastX,
                                 lastY);
    } else {
      nearestRowPairs<S, Layout>(srcPlane, srcStep, dstPlane, dstRow, xr, yr, width, regionPair,
                                 end);
    }
  }
}

}  // namespace

#define OZMR_REMAP_NEAREST_DEF(name, bytes, layout, coord)                                         \
  void name(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap,        \
            int32_t xMapStep, const void* yMap, int32_t yMapStep, int32_t width, int32_t height,   \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,      \
            int32_t lastRow) {                                                                     \
    remapNearestPlane<bytes, layout, coord>(src, srcStep, dst, dstStep, xMap, xMapStep, yMap,      \
                                            yMapStep, width, height, firstX, firstY, lastX, lastY, \
                                            lastColumn, lastRow);                                  \
  }
#define OZMR_REMAP_NEAREST_FAMILY(type, bytes, coord)                           \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_C1, bytes, LayoutC1, coord)   \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_C3, bytes, LayoutC3, coord)   \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_C4, bytes, LayoutC4, coord)   \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_AC4, bytes, LayoutAC4, coord) \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_P3, bytes, LayoutP3, coord)   \
  OZMR_REMAP_NEAREST_DEF(ownRemapNearest_##type##_P4, bytes, LayoutP4, coord)
OZMR_REMAP_NEAREST_FAMILY(8u, 1, float)
OZMR_REMAP_NEAREST_FAMILY(16u, 2, float)
OZMR_REMAP_NEAREST_FAMILY(32f, 4, float)
OZMR_REMAP_NEAREST_FAMILY(64f, 8, double)
#undef OZMR_REMAP_NEAREST_FAMILY
#undef OZMR_REMAP_NEAREST_DEF

}  // namespace ozmr
