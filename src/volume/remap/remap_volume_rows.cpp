// Row kernels and slab routines of the volume remap: one template per
// interpolation family over the sample type, bound to one slab routine per
// (type, code) so that no loop branches on the code.
#include <cstdint>

#include "volume/remap/remap_volume.h"
#include "volume/volume_rows.h"

namespace ozmr {
namespace {

// One row kernel per (type, code): the code picks the family at compile time.
template <typename T, int Code>
void ownRemapVolumeRow(const T* const* src, T* dst, int32_t srcStep, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1, int32_t z0, int32_t z1, int32_t width,
                       const float* xRow, const float* yRow, const float* zRow) {
  const volume::Box box{x0, x1, y0, y1, z0, z1};
  for (int32_t i = 0; i < width; ++i) {
    const float x = xRow[i];
    const float y = yRow[i];
    const float z = zRow[i];
    // a sample whose point lies outside the box keeps its value
    if (!volume::insideBox(x, y, z, box)) continue;
    // the single sample of a box one sample wide on an axis weighs its pair
    // with a stated zero
    dst[i] = volume::sampleInside<T, Code, volume::SingleSampleFraction::Zero>(src, srcStep, box,
                                                                               x, y, z);
  }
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
    for (int32_t y = 0; y < run->height; ++y) {
      ownRemapVolumeRow<T, Code>(source, reinterpret_cast<T*>(dRow), srcStep, box->x0, box->x1,
                                 box->y0, box->y1, box->z0, box->z1, run->width,
                                 reinterpret_cast<const float*>(xr),
                                 reinterpret_cast<const float*>(yr),
                                 reinterpret_cast<const float*>(zr));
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
