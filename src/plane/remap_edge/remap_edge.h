// The edge-blend plane-remap kernels: the slots of the second plane-remap
// kernel table, reached when the interpolation code carries the smooth-edge
// flag.  Every kernel interpolates inside the source region, blends the
// nearest edge sample of the region into the old destination value over the
// one-pixel band around it, and leaves pixels farther out alone.
//
// The slots take the sixteen arguments of the plane-remap table (see
// RemapPlaneSlotFn); the row kernels take the twelve of the plane row kernel
// convention: source (P3/P4: array of plane origins), source row step in
// bytes, destination row (P3/P4: array of plane row pointers, read only), x
// row, y row (double in the 64f members), width, the inclusive source region
// (first x, first y, last x, last y) and the last column and row of the
// whole source plane.
#pragma once

#include <cstdint>

namespace ozmr {

#define OZMR_EDGE_SLOT(name)                                                                   \
  void name(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap,  \
            int32_t xMapStep, const void* yMap, int32_t yMapStep, int32_t width,             \
            int32_t height, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,    \
            int32_t lastColumn, int32_t lastRow)
#define OZMR_EDGE_SLOT_ROW(tl)                  \
  OZMR_EDGE_SLOT(ownRemapNearestEdgeBlend_##tl);  \
  OZMR_EDGE_SLOT(ownRemapLinearEdgeBlend_##tl);   \
  OZMR_EDGE_SLOT(ownRemapLagrangeEdgeBlend_##tl); \
  OZMR_EDGE_SLOT(ownRemapCatmullRomEdgeBlend_##tl); \
  OZMR_EDGE_SLOT(ownRemapLanczosEdgeBlend_##tl)
#define OZMR_EDGE_SLOT_TYPE(tn) \
  OZMR_EDGE_SLOT_ROW(tn##_C1);  \
  OZMR_EDGE_SLOT_ROW(tn##_C3);  \
  OZMR_EDGE_SLOT_ROW(tn##_C4);  \
  OZMR_EDGE_SLOT_ROW(tn##_AC4); \
  OZMR_EDGE_SLOT_ROW(tn##_P3);  \
  OZMR_EDGE_SLOT_ROW(tn##_P4)
OZMR_EDGE_SLOT_TYPE(8u);
OZMR_EDGE_SLOT_TYPE(16u);
OZMR_EDGE_SLOT_TYPE(16s);
OZMR_EDGE_SLOT_TYPE(32f);
OZMR_EDGE_SLOT_TYPE(64f);
#undef OZMR_EDGE_SLOT_TYPE
#undef OZMR_EDGE_SLOT_ROW
#undef OZMR_EDGE_SLOT

#define OZMR_EDGE_ROW_C(name, T, C)                                                           \
  void name(const T* src, int32_t srcStep, T* dst, const C* xRow, const C* yRow, int32_t width, \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,   \
            int32_t lastRow)
#define OZMR_EDGE_ROW_P(name, T, C)                                                           \
  void name(const T* const* src, int32_t srcStep, T* const* dst, const C* xRow, const C* yRow, \
            int32_t width, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,       \
            int32_t lastColumn, int32_t lastRow)
#define OZMR_EDGE_ROW_FAMILY(method, tn, T, C) \
  OZMR_EDGE_ROW_C(method##_##tn##_C1, T, C);   \
  OZMR_EDGE_ROW_C(method##_##tn##_C3, T, C);   \
  OZMR_EDGE_ROW_C(method##_##tn##_C4, T, C);   \
  OZMR_EDGE_ROW_C(method##_##tn##_AC4, T, C);  \
  OZMR_EDGE_ROW_P(method##_##tn##_P3, T, C);   \
  OZMR_EDGE_ROW_P(method##_##tn##_P4, T, C)
#define OZMR_EDGE_ROW_TYPES(method)                            \
  OZMR_EDGE_ROW_FAMILY(method, 8u, uint8_t, float);            \
  OZMR_EDGE_ROW_FAMILY(method, 16u, uint16_t, float);          \
  OZMR_EDGE_ROW_FAMILY(method, 16s, int16_t, float);           \
  OZMR_EDGE_ROW_FAMILY(method, 32f, float, float)
OZMR_EDGE_ROW_TYPES(ownRemapLinearRowEdgeBlend);
OZMR_EDGE_ROW_FAMILY(ownRemapLinearRowEdgeBlend, 64f, double, double);
OZMR_EDGE_ROW_TYPES(ownRemapLagrangeRowEdgeBlend);
OZMR_EDGE_ROW_FAMILY(ownRemapLagrangeRowEdgeBlend, 64f, double, double);
OZMR_EDGE_ROW_TYPES(ownRemapCatmullRomRowEdgeBlend);
OZMR_EDGE_ROW_FAMILY(ownRemapCatmullRomRowEdgeBlend, 64f, double, double);
// Lanczos-3 has no 64f row kernels: those slots walk the plane themselves
OZMR_EDGE_ROW_TYPES(ownRemapLanczosRowEdgeBlend);
#undef OZMR_EDGE_ROW_TYPES
#undef OZMR_EDGE_ROW_FAMILY
#undef OZMR_EDGE_ROW_P
#undef OZMR_EDGE_ROW_C

}  // namespace ozmr
