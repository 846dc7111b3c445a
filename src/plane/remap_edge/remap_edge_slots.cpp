// The slots of the edge-blend plane-remap table: whole-plane nearest kernels,
// row loops over the row kernels, and the 64-bit float Lanczos-3 pixel loops.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plane/remap/remap_lanczos.h"
#include "plane/remap/remap_row_loop.h"
#include "plane/remap_edge/remap_edge.h"
#include "plane/remap_edge/remap_edge_detail.h"
#include "plane/remap_edge/remap_edge_forms.h"

namespace ozmr {
namespace remap_edge {
namespace {

// Walk the destination rows of a whole-plane kernel; the planar layouts keep
// their own copy of the destination plane pointers.
template <typename T, typename L, typename C, typename Row>
void wholePlane(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap,
                int32_t xMapStep, const void* yMap, int32_t yMapStep, int32_t height, Row&& row) {
  using A = Access<T, L>;
  // Map steps count bytes, so both map rows are walked as uint8_t pointers and cast to C only when
  // handed to the row callback. The two maps advance in lockstep with the destination, one step
  // per row.
  const uint8_t* xRow = static_cast<const uint8_t*>(xMap);
  const uint8_t* yRow = static_cast<const uint8_t*>(yMap);
  if constexpr (L::kPlanar) {
    T* planes[L::kPlanes];
    // dst points at the caller's array of plane pointers. Advancing that array in place would
    // leave the caller's pointers moved after the call, so the stepping happens on this local
    // array.
    for (int k = 0; k < L::kPlanes; ++k) planes[k] = static_cast<T* const*>(dst)[k];
    for (int32_t r = 0; r < height; ++r) {
      // The source base stays the same for every row because the map coordinates choose the source
      // rows; only the destination pointers move.
      const A a{static_cast<const T* const*>(src), srcStep, planes};
      row(a, reinterpret_cast<const C*>(xRow), reinterpret_cast<const C*>(yRow));
      // One dstStep, in bytes, serves all the planes, hence the detour through uint8_t before the
      // addition.
      for (int k = 0; k < L::kPlanes; ++k)
        planes[k] = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(planes[k]) + dstStep);
      xRow += xMapStep;
      yRow += yMapStep;
    }
  } else {
    uint8_t* dRow = static_cast<uint8_t*>(dst);
    for (int32_t r = 0; r < height; ++r) {
      const A a{static_cast<const T*>(src), srcStep, reinterpret_cast<T*>(dRow)};
      row(a, reinterpret_cast<const C*>(xRow), reinterpret_cast<const C*>(yRow));
      dRow += dstStep;
      xRow += xMapStep;
      yRow += yMapStep;
    }
  }
}

// Nearest: the interior copies the source pixel at the rounded-up position,
// bit for bit.
template <typename T, typename L, bool V>
void nearestPlane(const void* src, int32_t srcStep, void* dst, int32_t dstStep, const void* xMap,
                  int32_t xMapStep, const void* yMap, int32_t yMapStep, int32_t width,
                  int32_t height, int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY,
                  int32_t, int32_t) {
  using C = typename EdgeSample<T>::Work;
  const EdgeBox box(firstX, firstY, lastX, lastY);
  // Held in the working type so that the sum below is formed in the precision of the map values.
  const C half = static_cast<C>(0.5);
  wholePlane<T, L, C>(src, srcStep, dst, dstStep, xMap, xMapStep, yMap, yMapStep, height,
                      [&](const Access<T, L>& a, const C* xRow, const C* yRow) {
                        ownEdgeRow<V>(a, xRow, yRow, width, box, [&](int32_t i, C x, C y) {
                          // The cast truncates toward zero, so adding half first picks the nearest
                          // pixel for non-negative coordinates, with ties going up: 4.5 becomes
                          // 5.0 and gives 5, while 4.25 becomes 4.75 and gives 4.
                          int32_t ix = static_cast<int32_t>(x + half);
                          int32_t iy = static_cast<int32_t>(y + half);
                          // in single precision x + 0.5 can round up past a
                          // bound above 2^23; the copy stays in the region
                          if (ix > lastX) ix = lastX;
                          // Worked in float: 8388609 + 0.5 has no exact representation, since
                          // values above 2^23 are 1 apart, and the tie rounds to the even 8388610,
                          // one past a bound of 8388609. Only the upper side needs the clamp, as
                          // adding half never lowers a coordinate.
                          if (iy > lastY) iy = lastY;
                          for (int k = 0; k < Access<T, L>::kCount; ++k) {
                            // The index is widened before the multiplication, so the element
                            // offset is not limited to 32 bits.
                            const T* s = a.row(k, iy) + static_cast<ptrdiff_t>(ix) * L::kStride;
                            // Copying bytes rather than converting through the working type keeps
                            // values such as NaN payloads and negative zero intact.
                            std::memcpy(a.out(k, i), s, sizeof(T));
                          }
                        });
                      });
}

// 64-bit float Lanczos-3: the band in the form a * s + w * d, the interior
// through the library's 64f Lanczos pixel routines.
template <typename L>
void lanczosPlane64f(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                     const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                     int32_t width, int32_t height, int32_t firstX, int32_t firstY, int32_t lastX,
                     int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  using A = Access<double, L>;
  // The box decides how a pixel is treated, whereas lastColumn and lastRow further down limit
  // which source pixels the six-tap filter may read. The two sets of bounds are not
  // interchangeable.
  const EdgeBox box(firstX, firstY, lastX, lastY);
  wholePlane<double, L, double>(
      src, srcStep, dst, dstStep, xMap, xMapStep, yMap, yMapStep, height,
      [&](const A& a, const double* xRow, const double* yRow) {
        for (int32_t i = 0; i < width; ++i) {
          const double x = xRow[i];
          const double y = yRow[i];
          // A skipped pixel keeps its old destination value, a band pixel is blended with it, and
          // whatever falls past both tests is overwritten by the filter.
          const Where where = box.classify(x, y);
          if (where == Where::kSkip) continue;
          if (where == Where::kBand) {
            const BandWeight<double> b = ownEdgeBandWeight(box, x, y);
            double keep;
            double w;
            // w is the share of the old destination and keep the share of the source. Outside on
            // both axes the source shares multiply: wx = 0.25 and wy = 0.5 give keep = 0.75 * 0.5
            // = 0.375 and w = 0.625.
            if (b.xOut && b.yOut) {
              keep = (1.0 - b.wx) * (1.0 - b.wy);
              w = 1.0 - keep;
            } else if (b.xOut) {
              w = b.wx;
              keep = 1.0 - b.wx;
            } else {
              // Taken by every band pixel with xOut unset, so wx plays no part here.
              w = 1.0 * b.wy;
              keep = 1.0 - w;
            }
            for (int k = 0; k < A::kCount; ++k) {
              double* d = a.out(k, i);
              // A single source pixel at (ex, ey) feeds the blend, without filtering. The old
              // destination is read as well, so it must hold valid data before the call: s = 100,
              // old value 20 and w = 0.25 give 75 + 5 = 80.
              const double s = a.tap(k, b.ex, b.ey);
              const double fromSource = keep * s;
              const double fromOld = w * *d;
              *d = fromSource + fromOld;
            }
            continue;
          }
          // The small bias lets a coordinate that fell just short of an integer count as that
          // integer: 4.99999995 truncates to 5 instead of 4.
          const int32_t ix = static_cast<int32_t>(x + 1e-7);
          const int32_t iy = static_cast<int32_t>(y + 1e-7);
          // Signed distance from the sample position to the first of six taps. For x = 10.25, ix
          // is 10 and tx is 8 - 10.25 = -2.25. It uses the unbiased x, so the bias affects only
          // the choice of taps.
          const double tx = static_cast<double>(ix - 2) - x;
          const double ty = static_cast<double>(iy - 2) - y;
          // The taps span ix - 2 to ix + 3, and all must lie within 0 to lastColumn; with
          // lastColumn = 9 that allows ix from 2 to 6. Rows follow the same rule, and anything
          // else takes the border path.
          if (ix >= 2 && ix <= lastColumn - 3 && iy >= 2 && iy <= lastRow - 3) {
            if constexpr (L::kPlanar) {
              // The planar routine takes a byte offset shared by all planes, with 8 bytes per
              // double: srcStep = 800, ix = 4 and iy = 3 give 800 + 16 = 816.
              const int32_t offset = (iy - 2) * srcStep + (ix - 2) * 8;
              ownLanczosPixel_64f_Pn(a.src, srcStep, offset, a.dst, i, L::kPlanes, tx, ty);
            } else {
              const double* s = a.row(0, iy - 2) + static_cast<ptrdiff_t>(ix - 2) * L::kStride;
              ownLanczosPixel_64f_Cn(s, srcStep, L::kStride, a.out(0, i), L::kChannels, tx, ty);
            }
            continue;
          }
          int32_t cx[6];
          int32_t ry[6];
          // The tap helper is given a pixel count, hence the + 1 on the last valid index.
          ownLanczosTaps6(x, lastColumn + 1, cx);
          ownLanczosTaps6(y, lastRow + 1, ry);
          int32_t xo[6];
          int32_t yd[6];
          // Column offsets are all relative to the first tap: columns 4, 5, 6, 7, 8, 8 become 0,
          // 1, 2, 3, 4, 4.
          xo[0] = 0;
          for (int k = 1; k < 6; ++k) xo[k] = cx[k] - cx[0];
          // Rows are encoded differently from columns: entry 0 holds the distance from first to
          // last row, and the others hold the step from the previous row. Rows 4, 5, 6, 7, 8, 8
          // become 4, 1, 1, 1, 1, 0.
          yd[0] = ry[5] - ry[0];
          for (int k = 1; k < 6; ++k) yd[k] = ry[k] - ry[k - 1];
          if constexpr (L::kPlanar) {
            // The start is the first tap actually chosen, not ix - 2, because xo and yd are
            // measured from it.
            const int32_t offset = ry[0] * srcStep + cx[0] * 8;
            ownLanczosPixelBorder_64f_Pn(a.src, srcStep, offset, a.dst, i, L::kPlanes, tx, ty,
                                         xo, yd);
          } else {
            const double* s = a.row(0, ry[0]) + static_cast<ptrdiff_t>(cx[0]) * L::kStride;
            ownLanczosPixelBorder_64f_Cn(s, srcStep, L::kStride, a.out(0, i), L::kChannels, tx,
                                         ty, xo, yd);
          }
        }
      });
}

}  // namespace

// nearestPlane has internal linkage, so this wrapper is what other translation units can link
// against. The last two arguments only keep the common signature; nearestPlane leaves them
// unnamed.
template <typename T, typename L, bool Vector>
void ownEdgeNearestForm(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                        const void* xMap, int32_t xMapStep, const void* yMap, int32_t yMapStep,
                        int32_t width, int32_t height, int32_t firstX, int32_t firstY,
                        int32_t lastX, int32_t lastY, int32_t lastColumn, int32_t lastRow) {
  nearestPlane<T, L, Vector>(src, srcStep, dst, dstStep, xMap, xMapStep, yMap, yMapStep, width,
                             height, firstX, firstY, lastX, lastY, lastColumn, lastRow);
}
// The template body lives in this source file, so each combination used elsewhere must be
// instantiated here or it will fail to link.
#define OZMR_EDGE_NEAREST_FORM(T, L)                                                          \
  template void ownEdgeNearestForm<T, L, true>(const void*, int32_t, void*, int32_t,          \
                                               const void*, int32_t, const void*, int32_t,    \
                                               int32_t, int32_t, int32_t, int32_t, int32_t,   \
                                               int32_t, int32_t, int32_t);                    \
  template void ownEdgeNearestForm<T, L, false>(const void*, int32_t, void*, int32_t,         \
                                                const void*, int32_t, const void*, int32_t,   \
                                                int32_t, int32_t, int32_t, int32_t, int32_t,  \
                                                int32_t, int32_t, int32_t);
#define OZMR_EDGE_NEAREST_FORMS(T)         \
  OZMR_EDGE_NEAREST_FORM(T, LayoutC1)      \
  OZMR_EDGE_NEAREST_FORM(T, LayoutC3)      \
  OZMR_EDGE_NEAREST_FORM(T, LayoutC4)      \
  OZMR_EDGE_NEAREST_FORM(T, LayoutAC4)     \
  OZMR_EDGE_NEAREST_FORM(T, LayoutP3)      \
  OZMR_EDGE_NEAREST_FORM(T, LayoutP4)
OZMR_EDGE_NEAREST_FORMS(uint8_t)
OZMR_EDGE_NEAREST_FORMS(uint16_t)
OZMR_EDGE_NEAREST_FORMS(int16_t)
OZMR_EDGE_NEAREST_FORMS(float)
OZMR_EDGE_NEAREST_FORMS(double)
#undef OZMR_EDGE_NEAREST_FORMS
#undef OZMR_EDGE_NEAREST_FORM

}  // namespace remap_edge

// The parameter list and the pass list below must keep the same order; most entries are int32_t,
// so a swap would compile silently.
#define OZMR_EDGE_SLOT_ARGS                                                                 \
  const void *src, int32_t srcStep, void *dst, int32_t dstStep, const void *xMap,          \
      int32_t xMapStep, const void *yMap, int32_t yMapStep, int32_t width, int32_t height, \
      int32_t firstX, int32_t firstY, int32_t lastX, int32_t lastY, int32_t lastColumn,    \
      int32_t lastRow
#define OZMR_EDGE_SLOT_PASS                                                                 \
  src, srcStep, dst, dstStep, xMap, xMapStep, yMap, yMapStep, width, height, firstX, firstY, \
      lastX, lastY, lastColumn, lastRow

#define OZMR_EDGE_NEAREST(tn, T, lay)                                 \
  void ownRemapNearestEdgeBlend_##tn##_##lay(OZMR_EDGE_SLOT_ARGS) {   \
    remap_edge::nearestPlane<T, Layout##lay, true>(OZMR_EDGE_SLOT_PASS); \
  }
// The row kernel is bound as a template argument. Double-precision Lanczos must stay out of this
// macro, since its slots are defined from lanczosPlane64f at the end and would otherwise be
// defined twice.
#define OZMR_EDGE_LOOP(method, tn, lay, planes)                                             \
  void ownRemap##method##EdgeBlend_##tn##_##lay(OZMR_EDGE_SLOT_ARGS) {                      \
    ownRemapRowLoop<&ownRemap##method##RowEdgeBlend_##tn##_##lay, planes>(OZMR_EDGE_SLOT_PASS); \
  }
// The caller's arguments come first, then the layout and its plane count, with 0 for interleaved
// data: passing OZMR_EDGE_LOOP, Linear, 8u yields OZMR_EDGE_LOOP(Linear, 8u, C1, 0) and so on.
#define OZMR_EDGE_LAYOUTS(X, ...) \
  X(__VA_ARGS__, C1, 0)           \
  X(__VA_ARGS__, C3, 0)           \
  X(__VA_ARGS__, C4, 0)           \
  X(__VA_ARGS__, AC4, 0)          \
  X(__VA_ARGS__, P3, 3)           \
  X(__VA_ARGS__, P4, 4)
// Adapter that drops the plane count, which the nearest slots take from the layout type instead.
#define OZMR_EDGE_NEAREST_L(tn, T, lay, planes) OZMR_EDGE_NEAREST(tn, T, lay)

OZMR_EDGE_LAYOUTS(OZMR_EDGE_NEAREST_L, 8u, uint8_t)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_NEAREST_L, 16u, uint16_t)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_NEAREST_L, 16s, int16_t)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_NEAREST_L, 32f, float)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_NEAREST_L, 64f, double)

#define OZMR_EDGE_LOOP_TYPES(method)          \
  OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, method, 8u)  \
  OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, method, 16u) \
  OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, method, 16s) \
  OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, method, 32f)
OZMR_EDGE_LOOP_TYPES(Linear)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, Linear, 64f)
OZMR_EDGE_LOOP_TYPES(Lagrange)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, Lagrange, 64f)
OZMR_EDGE_LOOP_TYPES(CatmullRom)
OZMR_EDGE_LAYOUTS(OZMR_EDGE_LOOP, CatmullRom, 64f)
OZMR_EDGE_LOOP_TYPES(Lanczos)

#define OZMR_EDGE_LANCZOS64(unused, lay, planes)                    \
  void ownRemapLanczosEdgeBlend_64f_##lay(OZMR_EDGE_SLOT_ARGS) {    \
    remap_edge::lanczosPlane64f<Layout##lay>(OZMR_EDGE_SLOT_PASS);  \
  }
OZMR_EDGE_LAYOUTS(OZMR_EDGE_LANCZOS64, 64f)

#undef OZMR_EDGE_LANCZOS64
#undef OZMR_EDGE_LOOP_TYPES
#undef OZMR_EDGE_NEAREST_L
#undef OZMR_EDGE_LAYOUTS
#undef OZMR_EDGE_LOOP
#undef OZMR_EDGE_NEAREST
#undef OZMR_EDGE_SLOT_PASS
#undef OZMR_EDGE_SLOT_ARGS

}  // namespace ozmr
