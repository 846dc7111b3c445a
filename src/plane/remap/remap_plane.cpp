// The plane-remap dispatchers and their two kernel tables.
#include <algorithm>
#include <cstdint>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_lanczos.h"
#include "plane/remap/remap_layout.h"
#include "plane/remap/remap_plane.h"
#include "plane/remap/remap_row_loop.h"
#include "plane/remap_edge/remap_edge.h"

namespace ozmr {

// Validates a plane-remap request, picks one kernel from two 30-by-5 tables of function pointers
// and calls it once for the whole destination. The three entry points at the end only fix the
// sample type and table row of the shared template remapPlane, which checks the arguments, clips
// the source rectangle and asks ownRemapPlaneChoose for the table and column. Macro-made constants
// wrap one-row kernels in ownRemapRowLoop, so that they have the same 16-argument signature as the
// whole-plane nearest kernels and can sit beside them in a table. The tables are constant and
// nothing else is kept between calls, so no call here depends on an earlier one.
void ownRemapNotBuilt(const void*, int32_t, void*, int32_t, const void*, int32_t, const void*,
                      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t) {}

namespace {

// The 30 type-and-layout rows, in table order.
#define OZMR_REMAP_PLANE_ROWS(X) \
  X(8u_C1) \
  X(8u_C3) \
  X(8u_AC4) \
  X(8u_P3) \
  X(32f_C1) \
  X(32f_C3) \
  X(32f_AC4) \
  X(32f_P3) \
  X(8u_C4) \
  X(8u_P4) \
  X(32f_C4) \
  X(32f_P4) \
  X(16u_C1) \
  X(16u_C3) \
  X(16u_AC4) \
  X(16u_P3) \
  X(16u_C4) \
  X(16u_P4) \
  X(64f_C1) \
  X(64f_C3) \
  X(64f_AC4) \
  X(64f_P3) \
  X(64f_C4) \
  X(64f_P4) \
  X(16s_C1) \
  X(16s_C3) \
  X(16s_AC4) \
  X(16s_P3) \
  X(16s_C4) \
  X(16s_P4)


// Row wrappers: the interleaved form (0) hands its destination row on, the
// planar forms (3, 4) keep their own copy of the plane pointers.
#define OZMR_ROW_WRAPPERS(method, type)                                                         \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_C1 =                                 \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_C1, 0>;                                \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_C3 =                                 \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_C3, 0>;                                \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_C4 =                                 \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_C4, 0>;                                \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_AC4 =                                \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_AC4, 0>;                               \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_P3 =                                 \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_P3, 3>;                                \
  constexpr RemapPlaneSlotFn ownRemap##method##_##type##_P4 =                                 \
      &ownRemapRowLoop<&ownRemap##method##Row_##type##_P4, 4>;
// Each use defines six constants, one per layout: this one makes ownRemapLinear_8u_C1 as
// ownRemapRowLoop over ownRemapLinearRow_8u_C1 with form 0, and its P3 and P4 siblings with forms
// 3 and 4. The order of the uses does not matter, but all must come before the table that names
// the constants. Lagrange with 32f is left out of the list because its six constants are written
// by hand below, and a macro use for it would define them twice.
OZMR_ROW_WRAPPERS(Linear, 8u)
OZMR_ROW_WRAPPERS(Linear, 16u)
OZMR_ROW_WRAPPERS(Linear, 32f)
OZMR_ROW_WRAPPERS(Lagrange, 8u)
OZMR_ROW_WRAPPERS(Lagrange, 16u)
OZMR_ROW_WRAPPERS(Linear, 16s)
OZMR_ROW_WRAPPERS(Linear, 64f)
OZMR_ROW_WRAPPERS(Lagrange, 16s)
OZMR_ROW_WRAPPERS(Lagrange, 64f)
OZMR_ROW_WRAPPERS(CatmullRom, 8u)
OZMR_ROW_WRAPPERS(CatmullRom, 16u)
OZMR_ROW_WRAPPERS(CatmullRom, 32f)
OZMR_ROW_WRAPPERS(CatmullRom, 16s)
OZMR_ROW_WRAPPERS(CatmullRom, 64f)
// the float Lagrange kernels take the pixel stride and channel count of the
// interleaved layouts, or the plane count of the planar ones
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_C1 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Cn, 0, 1, 1>;
// The last two arguments are the pixel stride and the channel count, both in samples: here each
// pixel is 3 samples on from the previous one and all 3 are channels to remap.
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_C3 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Cn, 0, 3, 3>;
// Differs from the AC4 constant only in the last argument: all 4 samples of the pixel count as
// channels.
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_C4 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Cn, 0, 4, 4>;
// Stride 4 with channel count 3: the kernel steps over whole four-sample pixels but is told of
// only three channels. Passing 4 as the count would make this the same as C4.
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_AC4 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Cn, 0, 4, 3>;
// Planar rows use the Pn kernel and pass no pixel stride, just the plane count. That count has to
// agree with the form argument before it, since both describe the same set of 3 planes.
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_P3 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Pn, 3, 3>;
// As for P3, the form and the plane count change together, here to 4.
constexpr RemapPlaneSlotFn ownRemapLagrange_32f_P4 = &ownRemapRowLoop<&ownRemapLagrangeRow_32f_Pn, 4, 4>;
// Lanczos-3; the 64-bit float rows hold pixel loops of their own
OZMR_ROW_WRAPPERS(Lanczos, 8u)
OZMR_ROW_WRAPPERS(Lanczos, 16u)
OZMR_ROW_WRAPPERS(Lanczos, 16s)
OZMR_ROW_WRAPPERS(Lanczos, 32f)

#undef OZMR_ROW_WRAPPERS
#undef OZMR_REMAP_PLANE_ROWS

}  // namespace

// Columns: nearest, linear, cubic Lagrange, Catmull-Rom, Lanczos-3.  The
// 16s rows take the 16u nearest kernels: nearest copies raw bits.
constexpr RemapPlaneSlotFn ownRemapPlaneTable[kRemapPlaneRows * kRemapPlaneColumns] = {
    /*  0 8u_C1   */ ownRemapNearest_8u_C1, ownRemapLinear_8u_C1, ownRemapLagrange_8u_C1,
    /*            */ ownRemapCatmullRom_8u_C1, ownRemapLanczos_8u_C1,
    /*  1 8u_C3   */ ownRemapNearest_8u_C3, ownRemapLinear_8u_C3, ownRemapLagrange_8u_C3,
    /*            */ ownRemapCatmullRom_8u_C3, ownRemapLanczos_8u_C3,
    /*  2 8u_AC4  */ ownRemapNearest_8u_AC4, ownRemapLinear_8u_AC4, ownRemapLagrange_8u_AC4,
    /*            */ ownRemapCatmullRom_8u_AC4, ownRemapLanczos_8u_AC4,
    /*  3 8u_P3   */ ownRemapNearest_8u_P3, ownRemapLinear_8u_P3, ownRemapLagrange_8u_P3,
    /*            */ ownRemapCatmullRom_8u_P3, ownRemapLanczos_8u_P3,
    /*  4 32f_C1  */ ownRemapNearest_32f_C1, ownRemapLinear_32f_C1, ownRemapLagrange_32f_C1,
    /*            */ ownRemapCatmullRom_32f_C1, ownRemapLanczos_32f_C1,
    /*  5 32f_C3  */ ownRemapNearest_32f_C3, ownRemapLinear_32f_C3, ownRemapLagrange_32f_C3,
    /*            */ ownRemapCatmullRom_32f_C3, ownRemapLanczos_32f_C3,
    /*  6 32f_AC4 */ ownRemapNearest_32f_AC4, ownRemapLinear_32f_AC4, ownRemapLagrange_32f_AC4,
    /*            */ ownRemapCatmullRom_32f_AC4, ownRemapLanczos_32f_AC4,
    /*  7 32f_P3  */ ownRemapNearest_32f_P3, ownRemapLinear_32f_P3, ownRemapLagrange_32f_P3,
    /*            */ ownRemapCatmullRom_32f_P3, ownRemapLanczos_32f_P3,
    /*  8 8u_C4   */ ownRemapNearest_8u_C4, ownRemapLinear_8u_C4, ownRemapLagrange_8u_C4,
    /*            */ ownRemapCatmullRom_8u_C4, ownRemapLanczos_8u_C4,
    /*  9 8u_P4   */ ownRemapNearest_8u_P4, ownRemapLinear_8u_P4, ownRemapLagrange_8u_P4,
    /*            */ ownRemapCatmullRom_8u_P4, ownRemapLanczos_8u_P4,
    /* 10 32f_C4  */ ownRemapNearest_32f_C4, ownRemapLinear_32f_C4, ownRemapLagrange_32f_C4,
    /*            */ ownRemapCatmullRom_32f_C4, ownRemapLanczos_32f_C4,
    /* 11 32f_P4  */ ownRemapNearest_32f_P4, ownRemapLinear_32f_P4, ownRemapLagrange_32f_P4,
    /*            */ ownRemapCatmullRom_32f_P4, ownRemapLanczos_32f_P4,
    /* 12 16u_C1  */ ownRemapNearest_16u_C1, ownRemapLinear_16u_C1, ownRemapLagrange_16u_C1,
    /*            */ ownRemapCatmullRom_16u_C1, ownRemapLanczos_16u_C1,
    /* 13 16u_C3  */ ownRemapNearest_16u_C3, ownRemapLinear_16u_C3, ownRemapLagrange_16u_C3,
    /*            */ ownRemapCatmullRom_16u_C3, ownRemapLanczos_16u_C3,
    /* 14 16u_AC4 */ ownRemapNearest_16u_AC4, ownRemapLinear_16u_AC4, ownRemapLagrange_16u_AC4,
    /*            */ ownRemapCatmullRom_16u_AC4, ownRemapLanczos_16u_AC4,
    /* 15 16u_P3  */ ownRemapNearest_16u_P3, ownRemapLinear_16u_P3, ownRemapLagrange_16u_P3,
    /*            */ ownRemapCatmullRom_16u_P3, ownRemapLanczos_16u_P3,
    /* 16 16u_C4  */ ownRemapNearest_16u_C4, ownRemapLinear_16u_C4, ownRemapLagrange_16u_C4,
    /*            */ ownRemapCatmullRom_16u_C4, ownRemapLanczos_16u_C4,
    /* 17 16u_P4  */ ownRemapNearest_16u_P4, ownRemapLinear_16u_P4, ownRemapLagrange_16u_P4,
    /*            */ ownRemapCatmullRom_16u_P4, ownRemapLanczos_16u_P4,
    /* 18 64f_C1  */ ownRemapNearest_64f_C1, ownRemapLinear_64f_C1, ownRemapLagrange_64f_C1,
    /*            */ ownRemapCatmullRom_64f_C1, ownRemapLanczos_64f_C1,
    /* 19 64f_C3  */ ownRemapNearest_64f_C3, ownRemapLinear_64f_C3, ownRemapLagrange_64f_C3,
    /*            */ ownRemapCatmullRom_64f_C3, ownRemapLanczos_64f_C3,
    /* 20 64f_AC4 */ ownRemapNearest_64f_AC4, ownRemapLinear_64f_AC4, ownRemapLagrange_64f_AC4,
    /*            */ ownRemapCatmullRom_64f_AC4, ownRemapLanczos_64f_AC4,
    /* 21 64f_P3  */ ownRemapNearest_64f_P3, ownRemapLinear_64f_P3, ownRemapLagrange_64f_P3,
    /*            */ ownRemapCatmullRom_64f_P3, ownRemapLanczos_64f_P3,
    /* 22 64f_C4  */ ownRemapNearest_64f_C4, ownRemapLinear_64f_C4, ownRemapLagrange_64f_C4,
    /*            */ ownRemapCatmullRom_64f_C4, ownRemapLanczos_64f_C4,
    /* 23 64f_P4  */ ownRemapNearest_64f_P4, ownRemapLinear_64f_P4, ownRemapLagrange_64f_P4,
    /*            */ ownRemapCatmullRom_64f_P4, ownRemapLanczos_64f_P4,
    /* 24 16s_C1  */ ownRemapNearest_16u_C1, ownRemapLinear_16s_C1, ownRemapLagrange_16s_C1,
    /*            */ ownRemapCatmullRom_16s_C1, ownRemapLanczos_16s_C1,
    /* 25 16s_C3  */ ownRemapNearest_16u_C3, ownRemapLinear_16s_C3, ownRemapLagrange_16s_C3,
    /*            */ ownRemapCatmullRom_16s_C3, ownRemapLanczos_16s_C3,
    /* 26 16s_AC4 */ ownRemapNearest_16u_AC4, ownRemapLinear_16s_AC4, ownRemapLagrange_16s_AC4,
    /*            */ ownRemapCatmullRom_16s_AC4, ownRemapLanczos_16s_AC4,
    /* 27 16s_P3  */ ownRemapNearest_16u_P3, ownRemapLinear_16s_P3, ownRemapLagrange_16s_P3,
    /*            */ ownRemapCatmullRom_16s_P3, ownRemapLanczos_16s_P3,
    /* 28 16s_C4  */ ownRemapNearest_16u_C4, ownRemapLinear_16s_C4, ownRemapLagrange_16s_C4,
    /*            */ ownRemapCatmullRom_16s_C4, ownRemapLanczos_16s_C4,
    /* 29 16s_P4  */ ownRemapNearest_16u_P4, ownRemapLinear_16s_P4, ownRemapLagrange_16s_P4,
    /*            */ ownRemapCatmullRom_16s_P4, ownRemapLanczos_16s_P4,
};

// Must keep the row and column order of ownRemapPlaneTable, because remapPlane computes one index
// and uses it on either table. Unlike that table, the 16s rows name nearest kernels of their own:
// slot 5 * 24 + 0 = 120 is ownRemapNearestEdgeBlend_16s_C1 here but ownRemapNearest_16u_C1 there.
// The kernels are entered directly, with no row wrapper made in this namespace. The extern
// declaration in the header gives the array external linkage, which a constexpr array would
// otherwise lack.
constexpr RemapPlaneSlotFn ownRemapPlaneEdgeBlendTable[kRemapPlaneRows * kRemapPlaneColumns] = {
    /*  0 8u_C1   */ ownRemapNearestEdgeBlend_8u_C1, ownRemapLinearEdgeBlend_8u_C1,
    /*            */ ownRemapLagrangeEdgeBlend_8u_C1, ownRemapCatmullRomEdgeBlend_8u_C1,
    /*            */ ownRemapLanczosEdgeBlend_8u_C1,
    /*  1 8u_C3   */ ownRemapNearestEdgeBlend_8u_C3, ownRemapLinearEdgeBlend_8u_C3,
    /*            */ ownRemapLagrangeEdgeBlend_8u_C3, ownRemapCatmullRomEdgeBlend_8u_C3,
    /*            */ ownRemapLanczosEdgeBlend_8u_C3,
    /*  2 8u_AC4  */ ownRemapNearestEdgeBlend_8u_AC4, ownRemapLinearEdgeBlend_8u_AC4,
    /*            */ ownRemapLagrangeEdgeBlend_8u_AC4, ownRemapCatmullRomEdgeBlend_8u_AC4,
    /*            */ ownRemapLanczosEdgeBlend_8u_AC4,
    /*  3 8u_P3   */ ownRemapNearestEdgeBlend_8u_P3, ownRemapLinearEdgeBlend_8u_P3,
    /*            */ ownRemapLagrangeEdgeBlend_8u_P3, ownRemapCatmullRomEdgeBlend_8u_P3,
    /*            */ ownRemapLanczosEdgeBlend_8u_P3,
    /*  4 32f_C1  */ ownRemapNearestEdgeBlend_32f_C1, ownRemapLinearEdgeBlend_32f_C1,
    /*            */ ownRemapLagrangeEdgeBlend_32f_C1, ownRemapCatmullRomEdgeBlend_32f_C1,
    /*            */ ownRemapLanczosEdgeBlend_32f_C1,
    /*  5 32f_C3  */ ownRemapNearestEdgeBlend_32f_C3, ownRemapLinearEdgeBlend_32f_C3,
    /*            */ ownRemapLagrangeEdgeBlend_32f_C3, ownRemapCatmullRomEdgeBlend_32f_C3,
    /*            */ ownRemapLanczosEdgeBlend_32f_C3,
    /*  6 32f_AC4 */ ownRemapNearestEdgeBlend_32f_AC4, ownRemapLinearEdgeBlend_32f_AC4,
    /*            */ ownRemapLagrangeEdgeBlend_32f_AC4, ownRemapCatmullRomEdgeBlend_32f_AC4,
    /*            */ ownRemapLanczosEdgeBlend_32f_AC4,
    /*  7 32f_P3  */ ownRemapNearestEdgeBlend_32f_P3, ownRemapLinearEdgeBlend_32f_P3,
    /*            */ ownRemapLagrangeEdgeBlend_32f_P3, ownRemapCatmullRomEdgeBlend_32f_P3,
    /*            */ ownRemapLanczosEdgeBlend_32f_P3,
    /*  8 8u_C4   */ ownRemapNearestEdgeBlend_8u_C4, ownRemapLinearEdgeBlend_8u_C4,
    /*            */ ownRemapLagrangeEdgeBlend_8u_C4, ownRemapCatmullRomEdgeBlend_8u_C4,
    /*            */ ownRemapLanczosEdgeBlend_8u_C4,
    /*  9 8u_P4   */ ownRemapNearestEdgeBlend_8u_P4, ownRemapLinearEdgeBlend_8u_P4,
    /*            */ ownRemapLagrangeEdgeBlend_8u_P4, ownRemapCatmullRomEdgeBlend_8u_P4,
    /*            */ ownRemapLanczosEdgeBlend_8u_P4,
    /* 10 32f_C4  */ ownRemapNearestEdgeBlend_32f_C4, ownRemapLinearEdgeBlend_32f_C4,
    /*            */ ownRemapLagrangeEdgeBlend_32f_C4, ownRemapCatmullRomEdgeBlend_32f_C4,
    /*            */ ownRemapLanczosEdgeBlend_32f_C4,
    /* 11 32f_P4  */ ownRemapNearestEdgeBlend_32f_P4, ownRemapLinearEdgeBlend_32f_P4,
    /*            */ ownRemapLagrangeEdgeBlend_32f_P4, ownRemapCatmullRomEdgeBlend_32f_P4,
    /*            */ ownRemapLanczosEdgeBlend_32f_P4,
    /* 12 16u_C1  */ ownRemapNearestEdgeBlend_16u_C1, ownRemapLinearEdgeBlend_16u_C1,
    /*            */ ownRemapLagrangeEdgeBlend_16u_C1, ownRemapCatmullRomEdgeBlend_16u_C1,
    /*            */ ownRemapLanczosEdgeBlend_16u_C1,
    /* 13 16u_C3  */ ownRemapNearestEdgeBlend_16u_C3, ownRemapLinearEdgeBlend_16u_C3,
    /*            */ ownRemapLagrangeEdgeBlend_16u_C3, ownRemapCatmullRomEdgeBlend_16u_C3,
    /*            */ ownRemapLanczosEdgeBlend_16u_C3,
    /* 14 16u_AC4 */ ownRemapNearestEdgeBlend_16u_AC4, ownRemapLinearEdgeBlend_16u_AC4,
    /*            */ ownRemapLagrangeEdgeBlend_16u_AC4, ownRemapCatmullRomEdgeBlend_16u_AC4,
    /*            */ ownRemapLanczosEdgeBlend_16u_AC4,
    /* 15 16u_P3  */ ownRemapNearestEdgeBlend_16u_P3, ownRemapLinearEdgeBlend_16u_P3,
    /*            */ ownRemapLagrangeEdgeBlend_16u_P3, ownRemapCatmullRomEdgeBlend_16u_P3,
    /*            */ ownRemapLanczosEdgeBlend_16u_P3,
    /* 16 16u_C4  */ ownRemapNearestEdgeBlend_16u_C4, ownRemapLinearEdgeBlend_16u_C4,
    /*            */ ownRemapLagrangeEdgeBlend_16u_C4, ownRemapCatmullRomEdgeBlend_16u_C4,
    /*            */ ownRemapLanczosEdgeBlend_16u_C4,
    /* 17 16u_P4  */ ownRemapNearestEdgeBlend_16u_P4, ownRemapLinearEdgeBlend_16u_P4,
    /*            */ ownRemapLagrangeEdgeBlend_16u_P4, ownRemapCatmullRomEdgeBlend_16u_P4,
    /*            */ ownRemapLanczosEdgeBlend_16u_P4,
    /* 18 64f_C1  */ ownRemapNearestEdgeBlend_64f_C1, ownRemapLinearEdgeBlend_64f_C1,
    /*            */ ownRemapLagrangeEdgeBlend_64f_C1, ownRemapCatmullRomEdgeBlend_64f_C1,
    /*            */ ownRemapLanczosEdgeBlend_64f_C1,
    /* 19 64f_C3  */ ownRemapNearestEdgeBlend_64f_C3, ownRemapLinearEdgeBlend_64f_C3,
    /*            */ ownRemapLagrangeEdgeBlend_64f_C3, ownRemapCatmullRomEdgeBlend_64f_C3,
    /*            */ ownRemapLanczosEdgeBlend_64f_C3,
    /* 20 64f_AC4 */ ownRemapNearestEdgeBlend_64f_AC4, ownRemapLinearEdgeBlend_64f_AC4,
    /*            */ ownRemapLagrangeEdgeBlend_64f_AC4, ownRemapCatmullRomEdgeBlend_64f_AC4,
    /*            */ ownRemapLanczosEdgeBlend_64f_AC4,
    /* 21 64f_P3  */ ownRemapNearestEdgeBlend_64f_P3, ownRemapLinearEdgeBlend_64f_P3,
    /*            */ ownRemapLagrangeEdgeBlend_64f_P3, ownRemapCatmullRomEdgeBlend_64f_P3,
    /*            */ ownRemapLanczosEdgeBlend_64f_P3,
    /* 22 64f_C4  */ ownRemapNearestEdgeBlend_64f_C4, ownRemapLinearEdgeBlend_64f_C4,
    /*            */ ownRemapLagrangeEdgeBlend_64f_C4, ownRemapCatmullRomEdgeBlend_64f_C4,
    /*            */ ownRemapLanczosEdgeBlend_64f_C4,
    /* 23 64f_P4  */ ownRemapNearestEdgeBlend_64f_P4, ownRemapLinearEdgeBlend_64f_P4,
    /*            */ ownRemapLagrangeEdgeBlend_64f_P4, ownRemapCatmullRomEdgeBlend_64f_P4,
    /*            */ ownRemapLanczosEdgeBlend_64f_P4,
    /* 24 16s_C1  */ ownRemapNearestEdgeBlend_16s_C1, ownRemapLinearEdgeBlend_16s_C1,
    /*            */ ownRemapLagrangeEdgeBlend_16s_C1, ownRemapCatmullRomEdgeBlend_16s_C1,
    /*            */ ownRemapLanczosEdgeBlend_16s_C1,
    /* 25 16s_C3  */ ownRemapNearestEdgeBlend_16s_C3, ownRemapLinearEdgeBlend_16s_C3,
    /*            */ ownRemapLagrangeEdgeBlend_16s_C3, ownRemapCatmullRomEdgeBlend_16s_C3,
    /*            */ ownRemapLanczosEdgeBlend_16s_C3,
    /* 26 16s_AC4 */ ownRemapNearestEdgeBlend_16s_AC4, ownRemapLinearEdgeBlend_16s_AC4,
    /*            */ ownRemapLagrangeEdgeBlend_16s_AC4, ownRemapCatmullRomEdgeBlend_16s_AC4,
    /*            */ ownRemapLanczosEdgeBlend_16s_AC4,
    /* 27 16s_P3  */ ownRemapNearestEdgeBlend_16s_P3, ownRemapLinearEdgeBlend_16s_P3,
    /*            */ ownRemapLagrangeEdgeBlend_16s_P3, ownRemapCatmullRomEdgeBlend_16s_P3,
    /*            */ ownRemapLanczosEdgeBlend_16s_P3,
    /* 28 16s_C4  */ ownRemapNearestEdgeBlend_16s_C4, ownRemapLinearEdgeBlend_16s_C4,
    /*            */ ownRemapLagrangeEdgeBlend_16s_C4, ownRemapCatmullRomEdgeBlend_16s_C4,
    /*            */ ownRemapLanczosEdgeBlend_16s_C4,
    /* 29 16s_P4  */ ownRemapNearestEdgeBlend_16s_P4, ownRemapLinearEdgeBlend_16s_P4,
    /*            */ ownRemapLagrangeEdgeBlend_16s_P4, ownRemapCatmullRomEdgeBlend_16s_P4,
    /*            */ ownRemapLanczosEdgeBlend_16s_P4,
};

// Works out the table and column from the code and the plane size alone, without touching pixels.
// The code must already be one of the five accepted methods, with or without the flag in its top
// bit, because the column is computed and not range-checked. Width and height are those of the
// whole source plane and must be at least 1.
RemapPlaneChoice ownRemapPlaneChoose(int32_t interpolation, int32_t width, int32_t height) {
  // Drops the top bit, which carries the edge-blend flag, so that the comparisons below see the
  // bare method. Without this a flagged code would match none of the constants and would never be
  // lowered.
  int32_t c = interpolation & 0x7FFFFFFF;
  // lower by the whole plane so that it holds the method's window: 6 samples
  // for Lanczos-3, 4 for the cubic methods, 2 for linear
  const int32_t smaller = std::min(width, height);
  // The tests are nested from the largest window to the smallest, so one pass can lower a method
  // several steps. On a 3 by 100 plane the smaller side is 3: Lanczos-3 becomes cubic Lagrange,
  // then linear, and stops there. On a 5 by 100 plane it stops at cubic Lagrange, and with both
  // sides at 6 or more nothing changes.
  if (smaller < 6) {
    // Has to run before the cubic test below, which does not look for Lanczos-3: it relies on this
    // line having already turned that method into cubic Lagrange.
    if (c == InterpLanczos3) c = InterpCubicLagrange;
    // Sides of 4 and 5 skip this block, so both cubic methods keep their own kernels there.
    if (smaller < 4) {
      // Catmull-Rom goes straight to linear, not by way of Lagrange, since both need the same 4
      // samples. Linear and nearest pass through unchanged.
      if (c == InterpCubicLagrange || c == InterpCubicCatmullRom) c = InterpLinear;
      // With a single row or column even the 2 samples of linear are not there, so every method
      // ends as nearest. The test can be for exactly 1 because remapPlane has turned away sizes of
      // zero or less.
      if (smaller == 1) c = InterpNearest;
    }
  }
  // the flag is read from the code as passed, so it survives the lowering
  const bool edgeBlend = (static_cast<uint32_t>(interpolation) & 0x80000000u) != 0;
  // Halving relies on the codes of nearest, linear, cubic Lagrange and Catmull-Rom giving 0, 1, 2
  // and 3, the column order of the tables. Lanczos-3 does not follow that pattern and is mapped to
  // column 4 by hand. A new method, or a changed code value, needs this expression checked again.
  return {edgeBlend, c == InterpLanczos3 ? 4 : c / 2};
}

namespace {

// Shared body of the three entry points. T only types the pointers, while Row picks the kernels;
// the slots take untyped pointers, so the compiler cannot notice a T that does not fit Row. The
// maps are float here, so Row must not be a 64f row, whose kernels read maps of doubles. The order
// of the checks decides which status a request with several errors gets, and each early return
// comes before the kernel call, leaving the destination untouched.
template <typename T, int Row>
Status remapPlane(const T* src, PlaneSize srcSize, int32_t srcStep, PlaneRect rect,
                  const float* xMap, int32_t xMapStep, const float* yMap, int32_t yMapStep, T* dst,
                  int32_t dstStep, PlaneSize dstSize, int32_t interpolation) {
  // Must be tested here, where the pointers are still at hand by name; an empty size does not
  // excuse a null pointer, because this check comes first.
  if (!src || !dst || !xMap || !yMap) return StatusNullPointer;
  // A negative origin is refused, not clipped, so the clipping below has only the far edges to
  // deal with. A rectangle that reaches past the plane is allowed at this point. Sizes of at least
  // 1 also keep the "minus one" bounds passed to the kernel from going negative.
  if (srcSize.width <= 0 || srcSize.height <= 0 || rect.x < 0 || rect.y < 0 || rect.width <= 0 ||
      rect.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
    return StatusBadSize;
  // Used for the check only: the code as passed, flag included, is what goes on to
  // ownRemapPlaneChoose.
  const int32_t c = interpolation & 0x7FFFFFFF;
  // This list is what keeps the computed column within 0 to 4. A code let through here without a
  // matching column would index the wrong slot or run off the table.
  if (c != InterpNearest && c != InterpLinear && c != InterpCubicLagrange &&
      c != InterpCubicCatmullRom && c != InterpLanczos3)
    return StatusBadInterpolation;
  // Steps are in bytes and have to be positive, so bottom-up images described by a negative step
  // are refused.
  if (srcStep < 1 || dstStep < 1 || xMapStep < 1 || yMapStep < 1) return StatusBadStep;
  // With the origin known to be non-negative and the size positive, the rectangle misses the plane
  // exactly when it starts at or beyond the far edge. On a plane 100 wide, x = 99 still overlaps
  // by one column and x = 100 does not. Past this line both clipped sizes are at least 1.
  if (rect.x >= srcSize.width || rect.y >= srcSize.height) return StatusPlaneNoOverlap;
  // Clips by comparing widths instead of adding x and width, a sum that could overflow for a very
  // large rectangle. With a plane 100 wide, x = 90 and width 50 this gives min(50, 10) = 10. The
  // rectangle is a by-value copy, so the caller's own is not changed.
  rect.width = std::min(rect.width, srcSize.width - rect.x);
  // After this, y + height is at most the plane height, which keeps the last row passed to the
  // kernel inside the plane.
  rect.height = std::min(rect.height, srcSize.height - rect.y);

  // Takes the whole plane's size, not the clipped rectangle's: a 2 by 2 rectangle on a 100 by 100
  // plane keeps Lanczos-3, while a plane 5 high lowers it however the rectangle lies.
  const RemapPlaneChoice choice = ownRemapPlaneChoose(interpolation, srcSize.width, srcSize.height);
  // Only the base pointer differs between the two cases; the index below is the same for both.
  const RemapPlaneSlotFn* table = choice.edgeBlend ? ownRemapPlaneEdgeBlendTable : ownRemapPlaneTable;
  // Rows are stored one after another, five slots each. For 16u_C1 (row 12) with Catmull-Rom
  // (column 3) the index is 5 * 12 + 3 = 63; the last slot of all is 5 * 29 + 4 = 149.
  const RemapPlaneSlotFn slot = table[kRemapPlaneColumns * Row + choice.column];
  // Width and height are the destination's, since the kernel walks destination pixels and looks up
  // their source positions in the maps. The region is turned from origin and size into inclusive
  // bounds: x = 10 with width 20 becomes 10 to 29. The last pair gives the edges of the whole
  // plane, 99 for a width of 100, apart from the region. The source pointer can be passed as it is
  // only for interleaved rows; planar slots expect the address of an array of plane pointers.
  slot(src, srcStep, dst, dstStep, xMap, xMapStep, yMap, yMapStep, dstSize.width, dstSize.height,
       rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1, srcSize.width - 1,
       srcSize.height - 1);
  // The slots return nothing, so this status says that the request was valid and the kernel was
  // called, not how many destination pixels it wrote.
  return StatusOk;
}

}  // namespace

// Reaches slots 0 to 4 of either table. The maps are float for this and the other two entry
// points, whatever the sample type.
Status ownRemapPlane_8u_C1(const uint8_t* src, PlaneSize srcSize, int32_t srcStep,
                           PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                           const float* yMap, int32_t yMapStep, uint8_t* dst, int32_t dstStep,
                           PlaneSize dstSize, int32_t interpolation) {
  // The sample type and the row constant are given side by side, and this is the only place that
  // ties them together for 8u.
  return remapPlane<uint8_t, kRemapPlaneRow8uC1>(src, srcSize, srcStep, srcRect, xMap, xMapStep,
                                                 yMap, yMapStep, dst, dstStep, dstSize,
                                                 interpolation);
}

// Reaches slots 60 to 64. The rows are not ordered by sample size, 16u coming after all of 8u and
// 32f, so the named constant is used instead of a computed row.
Status ownRemapPlane_16u_C1(const uint16_t* src, PlaneSize srcSize, int32_t srcStep,
                            PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                            const float* yMap, int32_t yMapStep, uint16_t* dst, int32_t dstStep,
                            PlaneSize dstSize, int32_t interpolation) {
  // The row has to stay the 16u one: the 16s rows share its nearest kernels in the plain table but
  // have different ones in the other columns.
  return remapPlane<uint16_t, kRemapPlaneRow16uC1>(src, srcSize, srcStep, srcRect, xMap,
                                                   xMapStep, yMap, yMapStep, dst, dstStep,
                                                   dstSize, interpolation);
}

// Reaches slots 20 to 24. In the plain table, slot 22 is the hand-written Lagrange constant with
// stride 1 and one channel.
Status ownRemapPlane_32f_C1(const float* src, PlaneSize srcSize, int32_t srcStep,
                            PlaneRect srcRect, const float* xMap, int32_t xMapStep,
                            const float* yMap, int32_t yMapStep, float* dst, int32_t dstStep,
                            PlaneSize dstSize, int32_t interpolation) {
  // Source, destination and maps are all float here, so the compiler would accept them in the
  // wrong order; keep the argument order in step with remapPlane.
  return remapPlane<float, kRemapPlaneRow32fC1>(src, srcSize, srcStep, srcRect, xMap, xMapStep,
                                                yMap, yMapStep, dst, dstStep, dstSize,
                                                interpolation);
}

}  // namespace ozmr
