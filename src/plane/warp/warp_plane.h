// The plane warp: one plane resampled through an affine transform.  The
// driver maps the source rectangle forward, clips the quadrangle to the
// destination rectangle, scan-converts it into one run of columns per row and
// runs one kernel of ownWarpAffinePlaneTable over those runs, optionally
// followed by the smooth-edge pass.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Sample type x 8 + layout.  Types: 0 8u, 1 32f, 2 16u, 3 64f.  Layouts:
// 0 C1, 1 C3, 2 AC4, 3 P3, 4 C4, 5 P4.
using PixelFormatCode = int32_t;
constexpr PixelFormatCode kWarpFormat8uC1 = 0;
constexpr PixelFormatCode kWarpFormat32fC1 = 8;
constexpr PixelFormatCode kWarpFormat16uC1 = 16;

// Destination to source: sx = a[0] X + a[1] Y + a[2], sy = a[3] X + a[4] Y + a[5].
struct WarpInverse2D {
  double a[6];
};

// Images of the corner pixel centres (x0, y0), (x1, y0), (x1, y1), (x0, y1).
struct WarpQuad {
  double p[4][2];
};

// Inclusive columns of one destination row; first > last marks an empty row.
struct WarpSpan {
  int32_t first, last;
};

// Inclusive destination box.
struct WarpBox {
  int32_t left, top, right, bottom;
};

// A convex clip polygon: a quadrangle clipped by four half-planes keeps at
// most 8 vertices, and each pass needs one more slot for the closing vertex.
constexpr int kWarpPolygonSlots = 9;
struct WarpPolygon {
  double v[kWarpPolygonSlots][2];
};

// Warps one plane.  pSrc and pDst are plane origins (for P3 and P4 arrays of
// plane origins); the caller keeps dstRect inside the destination plane.
Status ownWarpAffinePlane(const void* pSrc, PlaneSize srcSize, int32_t srcStep, PlaneRect srcRect,
                          void* pDst, int32_t dstStep, PlaneRect dstRect, PixelFormatCode format,
                          const WarpCoeffs2D* coeffs, int32_t interpolation);

// Geometry.
void ownWarpQuadCorners(const WarpCoeffs2D* coeffs, const int32_t corners[4], WarpQuad* quad);
Status ownGetWarpQuad(PlaneRect rect, WarpQuad* quad, const WarpCoeffs2D* coeffs);
int32_t ownCheckQuad(const WarpQuad* quad);
void ownClipPolygonEdge_Top(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                            int32_t bound);
void ownClipPolygonEdge_Bottom(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                               int32_t bound);
void ownClipPolygonEdge_Left(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                             int32_t bound);
void ownClipPolygonEdge_Right(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                              int32_t bound);
void ownClipPolygonToRect(WarpPolygon* poly, WarpPolygon* scratch, int32_t* count, int32_t left,
                          int32_t top, int32_t right, int32_t bottom);
void ownPolygonSpans(const WarpPolygon* poly, int32_t count, int32_t orientation, WarpSpan* spans);
// 1 and a new span array (release with ownFree) when the quadrangle covers a
// pixel of the box; 0 when it covers none; -1 when the array cannot be
// allocated.
int32_t ownWarpSpans(const WarpQuad* quad, WarpBox box, int32_t orientation, WarpSpan** spans,
                     int32_t* firstRow, int32_t* lastRow);

// Every slot of ownWarpAffinePlaneTable.  pDstRows is destination row
// firstRow (for P3 and P4 an array of plane pointers advanced to that row,
// read and never changed).
using WarpPlaneKernelFn = void (*)(const void* pSrc, void* pDstRows, int32_t srcStep,
                                   int32_t dstStep, int32_t firstRow, int32_t lastRow,
                                   const WarpSpan* spans, const WarpInverse2D* inverse,
                                   int32_t lastX, int32_t lastY, void* rowBuffer);
constexpr int kWarpPlaneSlots = 96;
// Slot (code >> 1) + 4 * (layout + 6 * type), code 1, 2, 4 or 6.
extern const WarpPlaneKernelFn ownWarpAffinePlaneTable[kWarpPlaneSlots];

// Smooth-edge pass over the slanted edges of the warped quadrangle.
void ownWarpSmoothEdges(void* pDst, int32_t dstStep, PixelFormatCode format, const WarpQuad* quad,
                        WarpBox box, int32_t orientation);
void ownBlendPixelPair(void* pDst, int32_t dstStep, PixelFormatCode format, int32_t xw, int32_t yw,
                       int32_t xr, int32_t yr, double ww, double wr);

}  // namespace ozmr
