// The plane-warp driver and its kernel table.
#include "plane/warp/warp_plane.h"

#include <cmath>
#include <cstdint>

#include "frame/primitives.h"
#include "plane/warp/warp_plane_internal.h"
#include "plane/warp/warp_plane_kernels.h"

namespace ozmr {

namespace wp = warp_plane;

// The named members of the table, one per sample type, layout and method.
#define OZMR_WARP_MEMBERS(method, tmpl, tn, T)                                 \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_C1 = &tmpl<T, 0>;  \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_C3 = &tmpl<T, 1>;  \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_AC4 = &tmpl<T, 2>; \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_P3 = &tmpl<T, 3>;  \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_C4 = &tmpl<T, 4>;  \
  constexpr WarpPlaneKernelFn ownWarpPlane##method##_##tn##_P4 = &tmpl<T, 5>;
// Methods are listed in the order of code >> 1: codes 1, 2, 4 and 6 give 0, 1, 2 and 3. The row
// macro below repeats this order, and the slot computation in the driver depends on it.
#define OZMR_WARP_TYPE(tn, T)                                 \
  OZMR_WARP_MEMBERS(Nearest, wp::nearestKernel, tn, T)        \
  OZMR_WARP_MEMBERS(Linear, wp::linearKernel, tn, T)          \
  OZMR_WARP_MEMBERS(Lagrange, wp::lagrangeKernel, tn, T)      \
  OZMR_WARP_MEMBERS(CatmullRom, wp::catmullRomKernel, tn, T)
OZMR_WARP_TYPE(8u, uint8_t)
OZMR_WARP_TYPE(32f, float)
OZMR_WARP_TYPE(16u, uint16_t)
OZMR_WARP_TYPE(64f, double)
#undef OZMR_WARP_TYPE
#undef OZMR_WARP_MEMBERS

#define OZMR_WARP_ROW(tn, layout)                                                        \
  ownWarpPlaneNearest_##tn##_##layout, ownWarpPlaneLinear_##tn##_##layout,               \
      ownWarpPlaneLagrange_##tn##_##layout, ownWarpPlaneCatmullRom_##tn##_##layout
#define OZMR_WARP_ROWS(tn)                                                                 \
  OZMR_WARP_ROW(tn, C1), OZMR_WARP_ROW(tn, C3), OZMR_WARP_ROW(tn, AC4), OZMR_WARP_ROW(tn, P3), \
      OZMR_WARP_ROW(tn, C4), OZMR_WARP_ROW(tn, P4)

constinit const WarpPlaneKernelFn ownWarpAffinePlaneTable[kWarpPlaneSlots] = {
    OZMR_WARP_ROWS(8u), OZMR_WARP_ROWS(32f), OZMR_WARP_ROWS(16u), OZMR_WARP_ROWS(64f)};

#undef OZMR_WARP_ROWS
#undef OZMR_WARP_ROW

namespace {

// These bounds and the four methods fix the table size: 4 types x 6 layouts x 4 methods = 96
// slots.
constexpr int32_t kFormatTypes = 4;
constexpr int32_t kFormatLayouts = 6;

// The low three bits hold the layout and the rest the type, so format 19 splits into layout 3 and
// type 2. Layouts 6 and 7 can be encoded but have no row in the table.
int32_t layoutOf(PixelFormatCode format) { return format & 7; }
int32_t typeOf(PixelFormatCode format) { return format >> 3; }

// The transform is singular when its two diagonal products agree to 1e-10
// (relative), or when both are negligible.
bool isSingular(const double* c) {
  // p - q is the determinant of the linear part; c[2] and c[5] only translate and have no say in
  // singularity.
  const double p = c[0] * c[4];
  const double q = c[1] * c[3];
  // The relative test divides by p, so a vanishing p needs its own branch. A quarter turn has p =
  // 0 and |q| = 1 and passes as regular.
  if (std::fabs(p) <= 1e-200) return std::fabs(q) <= 1e-10;
  // Coefficients 2, 1 over 4, 2 give p = q = 4, a difference of 0, and so a singular transform.
  return std::fabs((p - q) / p) <= 1e-10;
}

}  // namespace

// Every argument check comes before the first allocation, so the early returns have nothing to
// release. Once ownWarpSpans succeeds, this function owns the span array and must free it on each
// way out.
Status ownWarpAffinePlane(const void* pSrc, PlaneSize srcSize, int32_t srcStep, PlaneRect srcRect,
                          void* pDst, int32_t dstStep, PlaneRect dstRect, PixelFormatCode format,
                          const WarpCoeffs2D* coeffs, int32_t interpolation) {
  if (pSrc == nullptr || pDst == nullptr || coeffs == nullptr) return StatusNullPointer;
  if (srcSize.width <= 0 || srcSize.height <= 0 || srcRect.x < 0 || srcRect.y < 0 ||
      srcRect.width <= 0 || srcRect.height <= 0 || dstRect.x < 0 || dstRect.y < 0 ||
      dstRect.width <= 0 || dstRect.height <= 0) {
    return StatusBadSize;
  }
  // The smooth flag is read before the mask drops the top bit; what is left must equal one of the
  // four method codes exactly.
  const bool smooth = (interpolation & InterpSmoothEdge) != 0;
  int32_t code = interpolation & 0x7fffffff;
  if (code != InterpNearest && code != InterpLinear && code != InterpCubicLagrange &&
      code != InterpCubicCatmullRom) {
    return StatusBadInterpolation;
  }
  // a format outside the table's rows has no kernel
  const int32_t layout = layoutOf(format);
  const int32_t type = typeOf(format);
  // The sign test is needed because a negative format shifts to a negative type, which would pass
  // the upper bound and index before the table.
  if (format < 0 || type >= kFormatTypes || layout >= kFormatLayouts) return StatusBadArgument;
  const bool planar = layout == wp::kP3 || layout == wp::kP4;
  // The entries of the plane arrays can be checked only now, since the layout decides whether pSrc
  // and pDst are arrays at all and how many entries they hold.
  if (planar) {
    const void* const* sp = static_cast<const void* const*>(pSrc);
    void* const* dp = static_cast<void* const*>(pDst);
    const int planes = layout == wp::kP4 ? 4 : 3;
    for (int k = 0; k < planes; ++k) {
      if (sp[k] == nullptr || dp[k] == nullptr) return StatusNullPointer;
    }
  }
  const double* c = &coeffs->m[0][0];
  if (isSingular(c)) return StatusSingularTransform;
  const int32_t w = srcSize.width;
  const int32_t h = srcSize.height;
  // The size tested is that of the whole source, not of the rectangle. Changing the code here also
  // means that no row buffer is allocated further down.
  if (code == InterpCubicLagrange && (w < 4 || h < 4)) code = InterpLinear;
  if (srcRect.x >= w || srcRect.y >= h) return StatusPlaneNoOverlap;
  PlaneRect rect = srcRect;
  // Comparing with w - rect.x avoids the sum x + width, which could overflow. With w = 100, x = 90
  // and width = 20 the rectangle shrinks to 10 columns.
  if (rect.width > w - rect.x) rect.width = w - rect.x;
  if (rect.height > h - rect.y) rect.height = h - rect.y;
  // The inverse is built from the distances between corner pixel centres, and a single row or
  // column would make one of them zero.
  if (rect.width < 2 || rect.height < 2) return StatusRectTooSmall;

  WarpQuad quad;
  const Status qs = ownGetWarpQuad(rect, &quad, coeffs);
  if (qs != StatusOk) return qs;

  // the inverse from the quadrangle: P0 -> (x, y), P1 -> (x + w - 1, y),
  // P2 -> (x + w - 1, y + h - 1)
  const double e1x = quad.p[1][0] - quad.p[0][0];
  const double e1y = quad.p[1][1] - quad.p[0][1];
  const double e2x = quad.p[2][0] - quad.p[1][0];
  const double e2y = quad.p[2][1] - quad.p[1][1];
  // Twice the signed area of triangle P0 P1 P2; its sign tells which way round the quadrangle
  // runs.
  const double crossE = e1x * e2y - e2x * e1y;
  const double k = 1.0 / crossE;
  const double wm1 = static_cast<double>(rect.width - 1);
  const double hm1 = static_cast<double>(rect.height - 1);
  WarpInverse2D inv;
  // Doubling a 3 x 3 rectangle at the origin gives edges (4, 0) and (0, 4), crossE = 16 and a[0] =
  // 4 * (2 / 16) = 0.5, half a source pixel per destination column.
  inv.a[0] = e2y * (wm1 * k);
  inv.a[1] = -(e2x * (wm1 * k));
  // The offsets are solved last, from the finished linear terms, so that P0 maps back to the
  // rectangle's first pixel.
  inv.a[2] = (rect.x - inv.a[0] * quad.p[0][0]) - inv.a[1] * quad.p[0][1];
  inv.a[3] = -(e1y * (hm1 * k));
  inv.a[4] = e1x * (hm1 * k);
  inv.a[5] = (rect.y - inv.a[3] * quad.p[0][0]) - inv.a[4] * quad.p[0][1];
  // taken from the cross product itself, which keeps its sign where its
  // reciprocal underflows to zero
  const int32_t orientation = crossE > 0.0 ? 1 : 0;

  // Inclusive ends are formed in 64 bits, since x + width can exceed the 32-bit range even when
  // both are valid on their own.
  const int64_t right = static_cast<int64_t>(dstRect.x) + dstRect.width - 1;
  const int64_t bottom = static_cast<int64_t>(dstRect.y) + dstRect.height - 1;
  if (right > INT32_MAX || bottom > INT32_MAX) return StatusBadSize;
  const WarpBox box{dstRect.x, dstRect.y, static_cast<int32_t>(right),
                    static_cast<int32_t>(bottom)};
  WarpSpan* spans = nullptr;
  int32_t firstRow = 0;
  int32_t lastRow = -1;
  const int32_t covered = ownWarpSpans(&quad, box, orientation, &spans, &firstRow, &lastRow);
  // a failed allocation is an error, never the warning of an empty warp
  if (covered < 0) return StatusNoMemory;
  if (covered == 0) return StatusWarpEmpty;

  // Kernels count rows from zero at the pointer they receive, so the destination is advanced to
  // firstRow, the row that spans[0] describes.
  const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(firstRow) * dstStep;
  // The advanced plane pointers go into a local array, leaving the caller's array as it was for
  // the smooth-edge pass.
  void* planeRows[4] = {};
  void* dstRows;
  if (planar) {
    void* const* dp = static_cast<void* const*>(pDst);
    for (int p = 0; p < (layout == wp::kP4 ? 4 : 3); ++p) {
      planeRows[p] = static_cast<char*>(dp[p]) + rowOffset;
    }
    dstRows = planeRows;
  } else {
    dstRows = static_cast<char*>(pDst) + rowOffset;
  }

  void* rowBuffer = nullptr;
  if (code == InterpCubicLagrange) {
    // The buffer takes 8 bytes per destination column, 8000 for a width of 1000. A size beyond the
    // 32-bit argument skips the allocation and ends as StatusNoMemory, like a failed one.
    const int64_t bytes = 8 * static_cast<int64_t>(dstRect.width);
    if (bytes <= INT32_MAX) rowBuffer = ownAlloc_8u(static_cast<int32_t>(bytes));
    if (rowBuffer == nullptr) {
      ownFree(spans);
      return StatusNoMemory;
    }
  }
  // Code 6 with layout 3 and type 2 gives 3 + 4 * (3 + 12) = 63.
  const int32_t slot = (code >> 1) + 4 * (layout + 6 * type);
  // The limits w - 1 and h - 1 describe the whole source plane, not the clipped rectangle.
  ownWarpAffinePlaneTable[slot](pSrc, dstRows, srcStep, dstStep, firstRow, lastRow, spans, &inv,
                                w - 1, h - 1, rowBuffer);
  if (rowBuffer != nullptr) ownFree(rowBuffer);
  ownFree(spans);
  // This pass blends pixels already in the destination, so it must follow the kernel. It addresses
  // rows absolutely and therefore takes pDst, not dstRows.
  if (smooth) ownWarpSmoothEdges(pDst, dstStep, format, &quad, box, orientation);
  return StatusOk;
}

}  // namespace ozmr
