// Lanczos-3 plane remap: the weight table, the single-precision row kernels
// for 8u/16u/16s/32f in every pixel layout, the border-pixel routines that
// take over where the 6x6 window would leave the plane, and the 64-bit float
// pixel routines and pixel loops.  These are reached through the plane-remap
// kernel tables (code 16) and by the edge-blend kernels, which call the
// tap-index, border-pixel and 64-bit float pixel routines by name.
#pragma once

#include <cstdint>

namespace ozmr {

// L(i/100) for i = 0..300 (a = 3), then three zeros.  Entries 0, 100, 200 and
// 300 are exactly 1, 0, 0 and 0.
extern const float ownLanczos3Table[304];

// The six tap indices i - 2 .. i + 3 of one axis, i = trunc(c + 1e-7), each
// clamped into [0, n - 1].
void ownLanczosTaps6(double c, int32_t n, int32_t taps[6]);

// Border-pixel routines.  The source points at channel 0 of the tap (0, 0)
// pixel; colOffsets[1..5] are columns relative to tap 0, rowSteps[1..5] the
// rows between consecutive taps and rowSteps[0] their sum.
#define OZMR_LANCZOS_BORDER_CN(name, T)                                                   \
  void name(const T* src, int32_t srcStep, int32_t pixelStride, T* dst, int32_t channels, \
            float fx, float fy, const int32_t* colOffsets, const int32_t* rowSteps)
#define OZMR_LANCZOS_BORDER_PN(name, T)                                                      \
  void name(const T* const* srcPlanes, int32_t srcStep, int32_t byteOffset,                  \
            T* const* dstPlanes, int32_t dstIndex, int32_t planes, float fx, float fy,       \
            const int32_t* colOffsets, const int32_t* rowSteps)
OZMR_LANCZOS_BORDER_CN(ownLanczosPixelBorder_8u_Cn, uint8_t);
OZMR_LANCZOS_BORDER_CN(ownLanczosPixelBorder_16u_Cn, uint16_t);
OZMR_LANCZOS_BORDER_CN(ownLanczosPixelBorder_16s_Cn, int16_t);
OZMR_LANCZOS_BORDER_CN(ownLanczosPixelBorder_32f_Cn, float);
OZMR_LANCZOS_BORDER_PN(ownLanczosPixelBorder_8u_Pn, uint8_t);
OZMR_LANCZOS_BORDER_PN(ownLanczosPixelBorder_16u_Pn, uint16_t);
OZMR_LANCZOS_BORDER_PN(ownLanczosPixelBorder_16s_Pn, int16_t);
OZMR_LANCZOS_BORDER_PN(ownLanczosPixelBorder_32f_Pn, float);

// 64-bit float pixel routines: the interior ones read the contiguous window
// whose top-left pixel is given, the border ones the offset/step form above.
void ownLanczosPixel_64f_Cn(const double* src, int32_t srcStep, int32_t pixelStride, double* dst,
                            int32_t channels, double fx, double fy);
void ownLanczosPixelBorder_64f_Cn(const double* src, int32_t srcStep, int32_t pixelStride,
                                  double* dst, int32_t channels, double fx, double fy,
                                  const int32_t* colOffsets, const int32_t* rowSteps);
void ownLanczosPixel_64f_Pn(const double* const* srcPlanes, int32_t srcStep, int32_t byteOffset,
                            double* const* dstPlanes, int32_t dstIndex, int32_t planes, double fx,
                            double fy);
void ownLanczosPixelBorder_64f_Pn(const double* const* srcPlanes, int32_t srcStep,
                                  int32_t byteOffset, double* const* dstPlanes, int32_t dstIndex,
                                  int32_t planes, double fx, double fy, const int32_t* colOffsets,
                                  const int32_t* rowSteps);

// Row kernels: source origin of the whole plane, its row step in bytes, the
// destination row, the x and y coordinate rows, the width, the inclusive
// region (first x, first y, last x, last y) and the last column and row of
// the plane.  The planar members take arrays of plane pointers.
#define OZMR_LANCZOS_ROW_PARAMS_CN(T)                                                     \
  const T *src, int32_t srcStep, T *dst, const float *xRow, const float *yRow, int32_t width, \
      int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastCol,          \
      int32_t lastRow
#define OZMR_LANCZOS_ROW_PARAMS_PN(T)                                                     \
  const T *const *src, int32_t srcStep, T *const *dst, const float *xRow, const float *yRow, \
      int32_t width, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,           \
      int32_t lastCol, int32_t lastRow
#define OZMR_LANCZOS_ROW_PASS \
  src, srcStep, dst, xRow, yRow, width, firstX, firstY, lastX, lastY, lastCol, lastRow
#define OZMR_LANCZOS_ROW_CN(name, T) void name(OZMR_LANCZOS_ROW_PARAMS_CN(T))
#define OZMR_LANCZOS_ROW_PN(name, T) void name(OZMR_LANCZOS_ROW_PARAMS_PN(T))
#define OZMR_LANCZOS_ROW_FAMILY(tag, T)                 \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C1, T);  \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C3, T);  \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_C4, T);  \
  OZMR_LANCZOS_ROW_CN(ownRemapLanczosRow_##tag##_AC4, T); \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P3, T);  \
  OZMR_LANCZOS_ROW_PN(ownRemapLanczosRow_##tag##_P4, T)

OZMR_LANCZOS_ROW_FAMILY(8u, uint8_t);
OZMR_LANCZOS_ROW_FAMILY(16u, uint16_t);
OZMR_LANCZOS_ROW_FAMILY(16s, int16_t);
OZMR_LANCZOS_ROW_FAMILY(32f, float);

// Every row kernel above in its two forms: the vector form that the named
// kernels run, and the one-pixel form that forms each interior value with
// one scalar operation per step.  Both store the same bytes.  Instantiated
// for 8u, 16u, 16s and 32f with (Stride, Channels) = (1, 1), (3, 3), (4, 4),
// (4, 3) and Planes = 3, 4.
template <typename T, int Stride, int Channels, bool Vector>
void ownLanczosRowFormCn(OZMR_LANCZOS_ROW_PARAMS_CN(T));
template <typename T, int Planes, bool Vector>
void ownLanczosRowFormPn(OZMR_LANCZOS_ROW_PARAMS_PN(T));

// 64-bit float pixel loops: the 16 slot arguments of the plane-remap tables
// (source, source step, destination, destination step, x map, x step, y map,
// y step, width, height, region, last column, last row).  Maps hold doubles;
// for P3/P4 source and destination are arrays of plane pointers.
#define OZMR_LANCZOS_LOOP_64F(name)                                                         \
  void name(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap, \
            int32_t xStep, const void* yMap, int32_t yStep, int32_t width, int32_t height,  \
            int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastCol,  \
            int32_t lastRow)
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_C1);
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_C3);
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_C4);
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_AC4);
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_P3);
OZMR_LANCZOS_LOOP_64F(ownRemapLanczos_64f_P4);

}  // namespace ozmr
