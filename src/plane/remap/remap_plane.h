// The plane remap: the dispatchers that serve one-slice volumes, the two
// kernel tables they select from, and the whole-plane nearest kernels.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Every slot of both kernel tables takes these 16 arguments: source (or the
// address of an array of plane origins for P3/P4), source step, destination
// (or the address of an array of destination plane pointers), destination
// step, x map, x map step, y map, y map step, width, height, the inclusive
// source region (first x, first y, last x, last y) and the last column and
// row of the whole plane.  Steps are in bytes; the maps hold doubles in the
// 64-bit float rows.
using RemapPlaneSlotFn = void (*)(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                                  const void* xMap, int32_t xMapStep, const void* yMap,
                                  int32_t yMapStep, int32_t width, int32_t height, int32_t firstX,
                                  int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                                  int32_t lastRow);

constexpr int kRemapPlaneRows = 30;
constexpr int kRemapPlaneColumns = 5;

// 30 rows (type and layout) of 5 columns (nearest, linear, cubic Lagrange,
// Catmull-Rom, Lanczos-3); slot = 5 * row + column.  Row order:
//   0-3 8u C1 C3 AC4 P3 | 4-7 32f C1 C3 AC4 P3 | 8-9 8u C4 P4 | 10-11 32f C4 P4
//   12-17 16u C1 C3 AC4 P3 C4 P4 | 18-23 64f (same) | 24-29 16s (same)
extern const RemapPlaneSlotFn ownRemapPlaneTable[kRemapPlaneRows * kRemapPlaneColumns];
// The same grid for codes that carry the edge-blend flag.
extern const RemapPlaneSlotFn ownRemapPlaneEdgeBlendTable[kRemapPlaneRows * kRemapPlaneColumns];

// The table rows the three dispatchers use.
constexpr int kRemapPlaneRow8uC1 = 0;
constexpr int kRemapPlaneRow32fC1 = 4;
constexpr int kRemapPlaneRow16uC1 = 12;

// Which table and column a code reaches on a plane of the given size, after
// the code has passed the dispatcher's checks.
struct RemapPlaneChoice {
  bool edgeBlend;
  int column;
};
RemapPlaneChoice ownRemapPlaneChoose(int32_t interpolation, int32_t width, int32_t height);

Status ownRemapPlane_8u_C1(const uint8_t* src, PlaneSize srcSize, int32_t srcStep,
                           PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                           const float* yMap, int32_t yMapStep, uint8_t* dst, int32_t dstStep,
                           PlaneSize dstSize, int32_t interpolation);
Status ownRemapPlane_16u_C1(const uint16_t* src, PlaneSize srcSize, int32_t srcStep,
                            PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                            const float* yMap, int32_t yMapStep, uint16_t* dst, int32_t dstStep,
                            PlaneSize dstSize, int32_t interpolation);
Status ownRemapPlane_32f_C1(const float* src, PlaneSize srcSize, int32_t srcStep,
                            PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                            const float* yMap, int32_t yMapStep, float* dst, int32_t dstStep,
                            PlaneSize dstSize, int32_t interpolation);

// A slot whose kernel the library does not carry yet: it reads nothing and
// writes nothing, so the destination keeps its values.
void ownRemapNotBuilt(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                      const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                      int32_t width, int32_t height, int32_t firstX, int32_t firstY, int32_t lastX,
                      int32_t lastY, int32_t lastColumn, int32_t lastRow);

// Whole-plane nearest kernels, one per sample size and layout; the 16-bit
// members serve both 16u and 16s, since they copy raw bits.
#define OZMR_REMAP_NEAREST_DECL(name)                                                       \
  void name(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap, \
            int32_t xMapStep, const void* yMap, int32_t yMapStep, int32_t width,            \
            int32_t height, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,   \
            int32_t lastColumn, int32_t lastRow);
#define OZMR_REMAP_NEAREST_FAMILY(type)                \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_C1)  \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_C3)  \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_C4)  \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_AC4) \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_P3)  \
  OZMR_REMAP_NEAREST_DECL(ownRemapNearest_##type##_P4)
OZMR_REMAP_NEAREST_FAMILY(8u)
OZMR_REMAP_NEAREST_FAMILY(16u)
OZMR_REMAP_NEAREST_FAMILY(32f)
OZMR_REMAP_NEAREST_FAMILY(64f)
#undef OZMR_REMAP_NEAREST_FAMILY
#undef OZMR_REMAP_NEAREST_DECL

}  // namespace ozmr
