// Row kernels and slab routines of the volume remap: one template per
// interpolation family over the sample type, bound to one slab routine per
// (type, code) so that no loop branches on the code.
#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "volume/remap/remap_volume.h"
#include "volume/volume_rows.h"

namespace ozmr {
namespace {

// The box ends as single-precision bounds that accept exactly the floats the
// comparison in double accepts: the first float not below the first index,
// the last float not above the last (they differ from the index only above
// 2^24, where the index itself may not be a float).
struct FloatBounds {
  __m128 lo[3], hi[3];
};

inline FloatBounds floatBounds(const volume::Box& b) {
  const int32_t first[3] = {b.x0, b.y0, b.z0};
  const int32_t last[3] = {b.x1, b.y1, b.z1};
  FloatBounds f;
  for (int a = 0; a < 3; ++a) {
    float lo = static_cast<float>(first[a]);
    if (static_cast<double>(lo) < first[a]) lo = std::nextafter(lo, HUGE_VALF);
    float hi = static_cast<float>(last[a]);
    if (static_cast<double>(hi) > last[a]) hi = std::nextafter(hi, -HUGE_VALF);
    f.lo[a] = _mm_set1_ps(lo);
    f.hi[a] = _mm_set1_ps(hi);
  }
  return f;
}

// One row kernel per (type, code): the code picks the family at compile
// time.  Four samples at a time: their box test in one packed comparison
// per bound, and when all four are inside, the four-wide rule; a sample of
// a partly inside group, or past the last group, takes the one-sample rule.
// xNext, yNext and zNext, when not null, are the same row of the next
// slice's maps: every other group fetches the source lines of the point they
// hold for its first column (neighbouring rows fetch nearly the same lines,
// and the map reads of the fetch cost more than the lines a group misses).
template <typename T, int Code>
void ownRemapVolumeRow(const T* const* src, T* dst, int32_t srcStep, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1, int32_t z0, int32_t z1, int32_t width,
                       const float* xRow, const float* yRow, const float* zRow,
                       const float* xNext, const float* yNext, const float* zNext) {
  constexpr auto kSingle = volume::SingleSampleFraction::Zero;
  const volume::Box box{x0, x1, y0, y1, z0, z1};
  const FloatBounds bounds = floatBounds(box);
  const volume::LaneBox lb = volume::laneBox(box, srcStep);
  // a sample whose point lies outside the box keeps its value; the single
  // sample of a box one sample wide on an axis weighs its pair with a
  // stated zero
  auto one = [&](int32_t i) {
    const float x = xRow[i];
    const float y = yRow[i];
    const float z = zRow[i];
    if (!volume::insideBox(x, y, z, box)) return;
    dst[i] = volume::sampleInside<T, Code, kSingle>(src, srcStep, box, x, y, z);
  };
  int32_t i = 0;
  for (; i <= width - 4; i += 4) {
    if (xNext && (i & 4) == 0)
      volume::prefetchWindow<T, Code>(src, srcStep, box,
                                      _mm_setr_ps(xNext[i], yNext[i], zNext[i], 0.0f));
    const __m128 c[3] = {_mm_loadu_ps(xRow + i), _mm_loadu_ps(yRow + i), _mm_loadu_ps(zRow + i)};
    __m128 in = _mm_and_ps(_mm_cmpge_ps(c[0], bounds.lo[0]), _mm_cmple_ps(c[0], bounds.hi[0]));
#pragma GCC unroll 4
    for (int a = 1; a < 3; ++a) {
      in = _mm_and_ps(in, _mm_cmpge_ps(c[a], bounds.lo[a]));
      in = _mm_and_ps(in, _mm_cmple_ps(c[a], bounds.hi[a]));
    }
    const int inside = _mm_movemask_ps(in);
    if (inside == 0) continue;
    int done = 0;
    if (inside == 15) {
      const volume::Points4 p = volume::points4(c[0], c[1], c[2]);
      // four points of one z (a map constant over a slice's rows) share
      // their slices (the cubic lanes look up theirs per tap row anyway)
      bool sharedZ = false;
      if constexpr (Code <= 2) {
        const __m128i zb = _mm_castps_si128(c[2]);
        sharedZ = _mm_movemask_epi8(_mm_cmpeq_epi32(zb, _mm_shuffle_epi32(zb, 0))) == 0xFFFF;
      }
      done = sharedZ ? volume::sampleInside4<T, Code, kSingle, true>(src, srcStep, lb, p, dst + i)
                     : volume::sampleInside4<T, Code, kSingle, false>(src, srcStep, lb, p, dst + i);
    }
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l)
      if ((inside & ~done) & (1 << l)) one(i + l);
  }
  for (; i < width; ++i) one(i);
}

// ---- slab routine ---------------------------------------------------------
template <typename T, int Code>
void remapVolumeSlab(const void* const* src, void* const* dst, int32_t srcStep, int32_t dstStep,
                     const float* const* xMap, const float* const* yMap, const float* const* zMap,
                     int32_t mapStep, const SampleBox* box, const VolumeSize* run) {
  const T* const* source = reinterpret_cast<const T* const*>(src);
  for (int32_t z = 0; z < run->depth; ++z) {
    uint8_t* dRow = static_cast<uint8_t*>(dst[z]);
    const uint8_t* xr = reinterpret_cast<const uint8_t*>(xMap[z]);
    const uint8_t* yr = reinterpret_cast<const uint8_t*>(yMap[z]);
    const uint8_t* zr = reinterpret_cast<const uint8_t*>(zMap[z]);
    // the maps of the next slice name the source lines it will read: they
    // are fetched while this slice runs (the last slice of the run has none).
    // An 8-bit source reads so few lines per sample that the extra map reads
    // cost more than the fetch saves, so it reads the maps only once.
    const bool ahead = sizeof(T) > 1 && z + 1 < run->depth;
    const ptrdiff_t nx = ahead ? reinterpret_cast<const uint8_t*>(xMap[z + 1]) - xr : 0;
    const ptrdiff_t ny = ahead ? reinterpret_cast<const uint8_t*>(yMap[z + 1]) - yr : 0;
    const ptrdiff_t nz = ahead ? reinterpret_cast<const uint8_t*>(zMap[z + 1]) - zr : 0;
    for (int32_t y = 0; y < run->height; ++y) {
      ownRemapVolumeRow<T, Code>(source, reinterpret_cast<T*>(dRow), srcStep, box->x0, box->x1,
                                 box->y0, box->y1, box->z0, box->z1, run->width,
                                 reinterpret_cast<const float*>(xr),
                                 reinterpret_cast<const float*>(yr),
                                 reinterpret_cast<const float*>(zr),
                                 ahead ? reinterpret_cast<const float*>(xr + nx) : nullptr,
                                 ahead ? reinterpret_cast<const float*>(yr + ny) : nullptr,
                                 ahead ? reinterpret_cast<const float*>(zr + nz) : nullptr);
      dRow += dstStep;
      xr += mapStep;
      yr += mapStep;
      zr += mapStep;
    }
  }
}

template <typename T>
struct SlabRow {
  static constexpr RemapVolumeSlabFn row[8] = {
      nullptr,
      &remapVolumeSlab<T, 1>,
      &remapVolumeSlab<T, 2>,
      nullptr,
      &remapVolumeSlab<T, 4>,
      &remapVolumeSlab<T, 5>,
      &remapVolumeSlab<T, 6>,
      &remapVolumeSlab<T, 7>,
  };
};

}  // namespace

constexpr RemapVolumeSlabFn ownRemapVolumeSlabTable[3][8] = {
    {SlabRow<uint8_t>::row[0], SlabRow<uint8_t>::row[1], SlabRow<uint8_t>::row[2],
     SlabRow<uint8_t>::row[3], SlabRow<uint8_t>::row[4], SlabRow<uint8_t>::row[5],
     SlabRow<uint8_t>::row[6], SlabRow<uint8_t>::row[7]},
    {SlabRow<uint16_t>::row[0], SlabRow<uint16_t>::row[1], SlabRow<uint16_t>::row[2],
     SlabRow<uint16_t>::row[3], SlabRow<uint16_t>::row[4], SlabRow<uint16_t>::row[5],
     SlabRow<uint16_t>::row[6], SlabRow<uint16_t>::row[7]},
    {SlabRow<float>::row[0], SlabRow<float>::row[1], SlabRow<float>::row[2],
     SlabRow<float>::row[3], SlabRow<float>::row[4], SlabRow<float>::row[5],
     SlabRow<float>::row[6], SlabRow<float>::row[7]},
};

}  // namespace ozmr
