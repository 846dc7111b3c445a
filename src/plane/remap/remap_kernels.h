// Plane-remap row kernels for bilinear, cubic Lagrange and Catmull-Rom
// interpolation, the Catmull-Rom tap-index and border-pixel routines, and the
// Q14 Lagrange weight table.  The row wrappers, the plane warp and the
// edge-blend kernels call these by name, so the signatures below are fixed.
//
// Every row kernel takes the same twelve arguments: the source (origin of the
// whole plane; for P3/P4 an array of plane origins sharing one row step), the
// source row step in bytes, the destination row (for P3/P4 an array of
// destination row pointers, read and never changed), the x and y coordinate
// rows (double in the 64f kernels), the width, the inclusive source region
// (first x, first y, last x, last y) and the last column and last row of the
// whole source plane.  A pixel is written only when its coordinates lie in
// the region; every tap read lies in the plane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ozmr {

#define OZMR_REMAP_ROW_C(name, T, C)                                                            \
  void name(const T* src, int32_t srcStep, T* dst, const C* xRow, const C* yRow, int32_t width, \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,   \
            int32_t lastRow)
#define OZMR_REMAP_ROW_P(name, T, C)                                                           \
  void name(const T* const* src, int32_t srcStep, T* const* dst, const C* xRow, const C* yRow, \
            int32_t width, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,       \
            int32_t lastColumn, int32_t lastRow)
#define OZMR_REMAP_ROW_FAMILY(method, tn, T, C) \
  OZMR_REMAP_ROW_C(method##_##tn##_C1, T, C);   \
  OZMR_REMAP_ROW_C(method##_##tn##_C3, T, C);   \
  OZMR_REMAP_ROW_C(method##_##tn##_C4, T, C);   \
  OZMR_REMAP_ROW_C(method##_##tn##_AC4, T, C);  \
  OZMR_REMAP_ROW_P(method##_##tn##_P3, T, C);   \
  OZMR_REMAP_ROW_P(method##_##tn##_P4, T, C)

// Bilinear: 8u in Q14 fixed point, 16u, 16s and 32f in single precision,
// 64f in double precision.
OZMR_REMAP_ROW_FAMILY(ownRemapLinearRow, 8u, uint8_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLinearRow, 16u, uint16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLinearRow, 32f, float, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLinearRow, 16s, int16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLinearRow, 64f, double, double);

// Bilinear without region: every pixel of the row is written, and the taps
// are bounded by the given last column and last row, which the coordinates
// must keep to: 0 <= x < last column + 1, 0 <= y < last row + 1.  Past the
// last column the 8u kernels give the last column's value and the others
// continue the line through the last two columns (16u saturates).
#define OZMR_REMAP_NOROI_C(name, T)                                                             \
  void name(const T* src, int32_t srcStep, T* dst, const float* xRow, const float* yRow,        \
            int32_t width, int32_t lastColumn, int32_t lastRow)
#define OZMR_REMAP_NOROI_P(name, T)                                                             \
  void name(const T* const* src, int32_t srcStep, T* const* dst, const float* xRow,             \
            const float* yRow, int32_t width, int32_t lastColumn, int32_t lastRow)
#define OZMR_REMAP_NOROI_FAMILY(tn, T)                      \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_C1, T);  \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_C3, T);  \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_C4, T);  \
  OZMR_REMAP_NOROI_C(ownRemapLinearRowNoRoi_##tn##_AC4, T); \
  OZMR_REMAP_NOROI_P(ownRemapLinearRowNoRoi_##tn##_P3, T);  \
  OZMR_REMAP_NOROI_P(ownRemapLinearRowNoRoi_##tn##_P4, T)
OZMR_REMAP_NOROI_FAMILY(8u, uint8_t);
OZMR_REMAP_NOROI_FAMILY(16u, uint16_t);
OZMR_REMAP_NOROI_FAMILY(32f, float);

// Cubic Lagrange.  Entry i of the table belongs to the fraction i/512 and
// holds the Q14 weight of the window's first tap in its low half and of the
// second tap in its high half (signed 16-bit each); the third and fourth
// taps take the high and low halves of entry 1536 - i.
constexpr int kLagrangeQ14Entries = 1537;
extern const std::array<int32_t, kLagrangeQ14Entries> ownLagrangeQ14Table;

OZMR_REMAP_ROW_FAMILY(ownRemapLagrangeRow, 8u, uint8_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLagrangeRow, 16u, uint16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLagrangeRow, 16s, int16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapLagrangeRow, 64f, double, double);
// The float kernels serve every layout through trailing arguments: the
// interleaved one takes the pixel stride and the number of leading channels
// computed, the planar one the number of planes.
void ownRemapLagrangeRow_32f_Cn(const float* src, int32_t srcStep, float* dst, const float* xRow,
                                const float* yRow, int32_t width, int32_t firstX, int32_t firstY,
                                int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow,
                                int32_t pixelStride, int32_t channels);
void ownRemapLagrangeRow_32f_Pn(const float* const* src, int32_t srcStep, float* const* dst,
                                const float* xRow, const float* yRow, int32_t width, int32_t firstX,
                                int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,
                                int32_t lastRow, int32_t planes);

// Catmull-Rom tap indices of one axis: the sample at or just below the
// coordinate (counted from coordinate + 1e-7) and its neighbours at -1, +1
// and +2, each clamped into 0 .. count - 1.
void ownCubicTapIndex(double coordinate, int32_t count, int32_t* taps);

// Catmull-Rom border pixels: one destination pixel from a 4x4 window of
// clamped taps, in double precision.  src points at tap (0, 0); xOffsets[1..3]
// are the columns of taps 1..3 less that of tap 0, yDeltas[1..3] the rows
// between consecutive taps and yDeltas[0] their sum.
#define OZMR_CATMULL_ROM_PIXEL(tn, T, F)                                                           \
  void ownCatmullRomPixel_##tn##_Cn(const T* src, int32_t srcStep, int32_t pixelStride, T* dst,    \
                                    int32_t channels, F tx, F ty, const int32_t* xOffsets,         \
                                    const int32_t* yDeltas);                                       \
  void ownCatmullRomPixel_##tn##_Pn(const T* const* srcPlanes, int32_t srcStep, int32_t srcOffset, \
                                    T* const* dstPlanes, int32_t dstIndex, int32_t planes, F tx,   \
                                    F ty, const int32_t* xOffsets, const int32_t* yDeltas)
OZMR_CATMULL_ROM_PIXEL(8u, uint8_t, float);
OZMR_CATMULL_ROM_PIXEL(16u, uint16_t, float);
OZMR_CATMULL_ROM_PIXEL(16s, int16_t, float);
OZMR_CATMULL_ROM_PIXEL(32f, float, float);
OZMR_CATMULL_ROM_PIXEL(64f, double, double);
#undef OZMR_CATMULL_ROM_PIXEL

OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRow, 8u, uint8_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRow, 16u, uint16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRow, 16s, int16_t, float);
OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRow, 32f, float, float);
OZMR_REMAP_ROW_FAMILY(ownRemapCatmullRomRow, 64f, double, double);

}  // namespace ozmr
