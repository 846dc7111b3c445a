// The edge-blend table as the plane-remap dispatchers reach it: the flagged
// codes select it, and each of its slots holds the kernel of its row and
// column.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ozmr.h"
#include "plane/remap/remap_plane.h"
#include "plane/remap_edge/remap_edge.h"

namespace {

TEST(RemapEdgeBlendTable, EverySlotHoldsTheKernelOfItsRowAndColumn) {
  std::vector<ozmr::RemapPlaneSlotFn> want;
#define OZMR_T_ROW(tl)                                                          \
  want.push_back(&ozmr::ownRemapNearestEdgeBlend_##tl);                         \
  want.push_back(&ozmr::ownRemapLinearEdgeBlend_##tl);                          \
  want.push_back(&ozmr::ownRemapLagrangeEdgeBlend_##tl);                        \
  want.push_back(&ozmr::ownRemapCatmullRomEdgeBlend_##tl);                      \
  want.push_back(&ozmr::ownRemapLanczosEdgeBlend_##tl);
  OZMR_T_ROW(8u_C1) OZMR_T_ROW(8u_C3) OZMR_T_ROW(8u_AC4) OZMR_T_ROW(8u_P3)
  OZMR_T_ROW(32f_C1) OZMR_T_ROW(32f_C3) OZMR_T_ROW(32f_AC4) OZMR_T_ROW(32f_P3)
  OZMR_T_ROW(8u_C4) OZMR_T_ROW(8u_P4) OZMR_T_ROW(32f_C4) OZMR_T_ROW(32f_P4)
  OZMR_T_ROW(16u_C1) OZMR_T_ROW(16u_C3) OZMR_T_ROW(16u_AC4) OZMR_T_ROW(16u_P3)
  OZMR_T_ROW(16u_C4) OZMR_T_ROW(16u_P4)
  OZMR_T_ROW(64f_C1) OZMR_T_ROW(64f_C3) OZMR_T_ROW(64f_AC4) OZMR_T_ROW(64f_P3)
  OZMR_T_ROW(64f_C4) OZMR_T_ROW(64f_P4)
  OZMR_T_ROW(16s_C1) OZMR_T_ROW(16s_C3) OZMR_T_ROW(16s_AC4) OZMR_T_ROW(16s_P3)
  OZMR_T_ROW(16s_C4) OZMR_T_ROW(16s_P4)
#undef OZMR_T_ROW
  ASSERT_EQ(want.size(), 150u);
  for (int i = 0; i < 150; ++i)
    EXPECT_EQ(ozmr::ownRemapPlaneEdgeBlendTable[i], want[i]) << "row " << i / 5 + 1 << " column "
                                                             << i % 5;
}

TEST(RemapEdgeBlendTable, FlaggedCodesBlendTheBandThroughTheDispatcher) {
  // 8 x 8 source of 10s with 50 at (3, 3); region columns and rows 2 .. 5
  std::vector<uint8_t> src(64, 10);
  src[3 * 8 + 3] = 50;
  const PlaneSize size{8, 8};
  const PlaneRect rect{2, 2, 4, 4};
  struct Case {
    int32_t code;
    float x, y;
    uint8_t expect;
  };
  const Case cases[] = {
      {InterpNearest | InterpSmoothEdge, 1.5f, 3.0f, 12},   // band: 10 + 3 * 0.5, ties to even
      {InterpNearest | InterpSmoothEdge, 3.0f, 3.0f, 50},   // interior copy
      {InterpNearest | InterpSmoothEdge, 0.5f, 3.0f, 13},   // beyond the band: left alone
      {InterpLinear | InterpSmoothEdge, 3.5f, 3.0f, 30},    // interior bilinear
      {InterpLinear | InterpSmoothEdge, 5.5f, 3.0f, 12},    // band in the linear column
      {InterpCubicCatmullRom | InterpSmoothEdge, 6.5f, 3.0f, 13},
      {InterpNearest, 1.5f, 3.0f, 13},                      // the plain table leaves it alone
  };
  for (const auto& c : cases) {
    uint8_t d = 13;
    ASSERT_EQ(ozmr::ownRemapPlane_8u_C1(src.data(), size, 8, rect, &c.x, 4, &c.y, 4, &d, 1,
                                        PlaneSize{1, 1}, c.code),
              StatusOk);
    EXPECT_EQ(d, c.expect) << "code " << c.code << " at (" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
