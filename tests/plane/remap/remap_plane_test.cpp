// The plane-remap dispatchers: checks and their order, clipping, lowering and
// which slot a code reaches; the row wrappers; the whole-plane nearest
// kernels for every layout and sample size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plane/remap/remap_lanczos.h"
#include "plane/remap/remap_plane.h"
#include "plane/remap/remap_row_loop.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr::RemapPlaneSlotFn;
using ozmr_test::GuardedBuffer;

// ---- dispatcher checks -------------------------------------------------------

struct PlaneFixture {
  // Both pitches are wider than the 5-pixel rows: 7 map elements and 9 destination bytes per row.
  // The padding shows up a mixed-up width and step.
  static constexpr int W = 8, H = 7, DW = 5, DH = 4, kMapPitch = 7, kDstPitch = 9;
  // Samples run 3, 10, 17 and so on, and none of the 56 wraps to 0xEE, so a copied sample can't be
  // mistaken for the destination's fill.
  std::vector<uint8_t> src = std::vector<uint8_t>(W * H);
  // With both maps at 1.0 each destination pixel points at (1, 1), inside the plane. A call that
  // slips past a check it should fail then writes 66 over the fill, and untouched() notices.
  std::vector<float> xm = std::vector<float>(kMapPitch * DH, 1.0f);
  std::vector<float> ym = std::vector<float>(kMapPitch * DH, 1.0f);
  std::vector<uint8_t> dst = std::vector<uint8_t>(kDstPitch * DH, 0xEE);
  PlaneFixture() {
    for (int i = 0; i < W * H; ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  // The defaults form a valid call, so a test overrides just the argument it is about. Steps are
  // in bytes, hence 4 * kMapPitch = 28 for the float maps.
  Status run(PlaneRect rect, int32_t code, int32_t srcStep = W, int32_t dstStep = kDstPitch,
             int32_t xStep = 4 * kMapPitch, int32_t yStep = 4 * kMapPitch,
             PlaneSize srcSize = {W, H}, PlaneSize dstSize = {DW, DH}) {
    return ozmr::ownRemapPlane_8u_C1(src.data(), srcSize, srcStep, rect, xm.data(), xStep,
                                     ym.data(), yStep, dst.data(), dstStep, dstSize, code);
  }
  // Scans the whole buffer, row padding included, and not just the 5 x 4 pixels.
  bool untouched() const {
    for (uint8_t v : dst)
      if (v != 0xEE) return false;
    return true;
  }
};

// Most cases break one argument. The "beats" cases break a later check as well, so the returned
// status shows which check ran first: pointers, sizes, code, steps, then overlap. A failing call
// must also leave the destination alone.
TEST(RemapPlaneDispatch, ReportsTheFirstFailingCheckInOrder) {
  PlaneFixture f;
  const PlaneRect all{0, 0, PlaneFixture::W, PlaneFixture::H};
  const uint8_t* s = f.src.data();
  uint8_t* d = f.dst.data();
  const float* x = f.xm.data();
  const float* y = f.ym.data();
  struct Case {
    const char* what;
    const uint8_t* s;
    const float* x;
    const float* y;
    uint8_t* d;
    PlaneSize srcSize;
    PlaneRect rect;
    PlaneSize dstSize;
    int32_t code;
    // This is the source step only. The other three steps stay valid in the table and are tried
    // one by one after the loop.
    int32_t step;
    Status expected;
  };
  const PlaneSize ps{8, 7};
  const PlaneSize ds{5, 4};
  // The first case breaks four things at once: null source, 0 x 0 plane, code 3 and step 0. Only
  // the null pointer may be reported. The last two cases pass the argument checks and fail because
  // the rectangle starts just past the plane's last column or row.
  const Case cases[] = {
      {"null source beats everything", nullptr, x, y, d, {0, 0}, all, ds, 3, 0, StatusNullPointer},
      {"null x map", s, nullptr, y, d, ps, all, ds, 1, 8, StatusNullPointer},
      {"null y map", s, x, nullptr, d, ps, all, ds, 1, 8, StatusNullPointer},
      {"null destination", s, x, y, nullptr, ps, all, ds, 1, 8, StatusNullPointer},
      {"plane width 0 beats code", s, x, y, d, {0, 7}, all, ds, 3, 0, StatusBadSize},
      {"plane height 0", s, x, y, d, {8, 0}, all, ds, 1, 8, StatusBadSize},
      {"negative rect x is not clipped", s, x, y, d, ps, {-1, 0, 4, 4}, ds, 1, 8, StatusBadSize},
      {"negative rect y", s, x, y, d, ps, {0, -1, 4, 4}, ds, 1, 8, StatusBadSize},
      {"rect width 0", s, x, y, d, ps, {0, 0, 0, 4}, ds, 1, 8, StatusBadSize},
      {"rect height 0", s, x, y, d, ps, {0, 0, 4, 0}, ds, 1, 8, StatusBadSize},
      {"dst width 0", s, x, y, d, ps, all, {0, 4}, 1, 8, StatusBadSize},
      {"dst height -2", s, x, y, d, ps, all, {5, -2}, 1, 8, StatusBadSize},
      {"code 0", s, x, y, d, ps, all, ds, 0, 8, StatusBadInterpolation},
      {"code 5", s, x, y, d, ps, all, ds, 5, 8, StatusBadInterpolation},
      {"code 7", s, x, y, d, ps, all, ds, 7, 8, StatusBadInterpolation},
      {"code 3", s, x, y, d, ps, all, ds, 3, 8, StatusBadInterpolation},
      {"flag alone", s, x, y, d, ps, all, ds, InterpSmoothEdge, 8, StatusBadInterpolation},
      {"bad code beats bad step", s, x, y, d, ps, all, ds, 8, 0, StatusBadInterpolation},
      {"step 0", s, x, y, d, ps, all, ds, 1, 0, StatusBadStep},
      {"negative step", s, x, y, d, ps, all, ds, 2, -8, StatusBadStep},
      {"bad step beats no overlap", s, x, y, d, ps, {8, 0, 1, 1}, ds, 1, 0, StatusBadStep},
      {"rect x = W", s, x, y, d, ps, {8, 0, 1, 1}, ds, 1, 8, StatusPlaneNoOverlap},
      {"rect y = H", s, x, y, d, ps, {0, 7, 1, 1}, ds, 16, 8, StatusPlaneNoOverlap},
  };
  // The map steps are 28 bytes, matching kMapPitch floats, so they can't be the cause of a
  // reported step error.
  for (const Case& k : cases) {
    EXPECT_EQ(ozmr::ownRemapPlane_8u_C1(k.s, k.srcSize, k.step, k.rect, k.x, 28, k.y, 28, k.d,
                                        PlaneFixture::kDstPitch, k.dstSize, k.code),
              k.expected)
        << k.what;
    EXPECT_TRUE(f.untouched()) << k.what;
  }
  // each of the four steps is tested
  EXPECT_EQ(f.run(all, 1, 8, 0), StatusBadStep);
  // The x map step is 0 here and the y map step is -4 in the next call; the steps before them are
  // valid, so each error comes from the step under test.
  EXPECT_EQ(f.run(all, 1, 8, 9, 0), StatusBadStep);
  EXPECT_EQ(f.run(all, 1, 8, 9, 28, -4), StatusBadStep);
  EXPECT_TRUE(f.untouched());
}

// Each type has its own dispatcher, so one pixel through each shows that byte steps are applied
// per sample size: a 4-sample row is 4, 8 or 16 bytes.
TEST(RemapPlaneDispatch, AllThreeTypesRunNearest) {
  // one destination pixel from (2, 3) of each type's plane
  const float x = 2.0f, y = 3.0f;
  uint8_t s8[16], d8 = 0;
  uint16_t s16[16], d16 = 0;
  float s32[16], d32 = 0;
  // The samples within a plane are all different, so a wrong row or column can't give the right
  // answer by chance.
  for (int i = 0; i < 16; ++i) s8[i] = uint8_t(i + 1), s16[i] = uint16_t(1000 + i), s32[i] = i + 0.5f;
  EXPECT_EQ(ozmr::ownRemapPlane_8u_C1(s8, {4, 4}, 4, {0, 0, 4, 4}, &x, 4, &y, 4, &d8, 1, {1, 1}, 1), StatusOk);
  EXPECT_EQ(ozmr::ownRemapPlane_16u_C1(s16, {4, 4}, 8, {0, 0, 4, 4}, &x, 4, &y, 4, &d16, 2, {1, 1}, 1), StatusOk);
  EXPECT_EQ(ozmr::ownRemapPlane_32f_C1(s32, {4, 4}, 16, {0, 0, 4, 4}, &x, 4, &y, 4, &d32, 4, {1, 1}, 1), StatusOk);
  // Column 2 of row 3 in a 4-wide plane is index 3 * 4 + 2 = 14, giving 15, 1014 and 14.5 for the
  // three types.
  EXPECT_EQ(d8, s8[14]);
  EXPECT_EQ(d16, s16[14]);
  EXPECT_EQ(d32, s32[14]);
}

// The rectangle {7, 0, 50, 50} on the 8 x 7 plane becomes columns 7 to 7 and rows 0 to 6. A
// rectangle that runs over the far edges is cut, whereas a negative origin is an error.
TEST(RemapPlaneDispatch, RectangleIsClippedToThePlane) {
  PlaneFixture f;
  // x = W - 1 with any width: the region is the last column alone
  const float xs[4] = {7.0f, 6.0f, 6.9f, 7.2f};
  // Only the first four map entries change. The others keep x = 1.0, which is left of the region,
  // so those pixels are skipped.
  for (int i = 0; i < 4; ++i) f.xm[i] = xs[i], f.ym[i] = 2.0f;
  // 6.9 and 7.2 would both round to column 7. They are skipped because the bounds are tested on
  // the coordinate itself, before rounding.
  ASSERT_EQ(f.run({7, 0, 50, 50}, InterpNearest), StatusOk);
  EXPECT_EQ(f.dst[0], f.src[2 * 8 + 7]);
  EXPECT_EQ(f.dst[1], 0xEE) << "column 6 lies before the region";
  EXPECT_EQ(f.dst[2], 0xEE) << "6.9 lies before the region";
  EXPECT_EQ(f.dst[3], 0xEE) << "7.2 lies past the plane";
}

// The smaller side of the plane decides whether a method with too wide a window is replaced by a
// narrower one. Below 6 samples code 16 falls to column 2, below 4 the codes above 2 share column
// 1, and at 1 sample every code uses column 0.
TEST(RemapPlaneDispatch, LoweringByTheWholePlane) {
  struct Case {
    int smaller;
    // Index c here matches codes[c]. For example, smaller = 5 with code 16 gives column 2, the
    // column code 4 has on a large plane.
    int column[5];  // for the codes 1, 2, 4, 6, 16
  };
  const Case cases[] = {
      {100, {0, 1, 2, 3, 4}}, {6, {0, 1, 2, 3, 4}}, {5, {0, 1, 2, 3, 2}}, {4, {0, 1, 2, 3, 2}},
      {3, {0, 1, 1, 1, 1}},   {2, {0, 1, 1, 1, 1}}, {1, {0, 0, 0, 0, 0}},
  };
  const int codes[5] = {1, 2, 4, 6, 16};
  for (const Case& k : cases)
    for (int c = 0; c < 5; ++c)
      for (bool flag : {false, true})
        for (bool widthSmaller : {false, true}) {
          // The edge flag is added to the code and must come back only in edgeBlend, without
          // moving the column.
          const int32_t code = codes[c] | (flag ? InterpSmoothEdge : 0);
          // The other side stays at 100, so trying the small size as width and then as height
          // shows that either one can lower the code.
          const int w = widthSmaller ? k.smaller : 100;
          const int h = widthSmaller ? 100 : k.smaller;
          const ozmr::RemapPlaneChoice got = ozmr::ownRemapPlaneChoose(code, w, h);
          EXPECT_EQ(got.column, k.column[c]) << "code " << codes[c] << " plane " << w << "x" << h;
          EXPECT_EQ(got.edgeBlend, flag) << "code " << codes[c];
        }
}

TEST(RemapPlaneDispatch, LanczosIsKeptForATinyRectangleOnALargePlane) {
  // a 1 x 1 region on a 10 x 10 plane: only the plane's size lowers the code;
  // at a whole-sample position the Lanczos-3 weights are one-hot
  std::vector<uint8_t> src(100);
  for (int i = 0; i < 100; ++i) src[i] = static_cast<uint8_t>(3 * i);
  // Row 4, column 5 of a 10-wide plane is src[45], which holds 135.
  const float x = 5.0f, y = 4.0f;
  uint8_t d = 0;
  ASSERT_EQ(ozmr::ownRemapPlane_8u_C1(src.data(), {10, 10}, 10, {5, 4, 1, 1}, &x, 4, &y, 4, &d, 1,
                                      {1, 1}, InterpLanczos3),
            StatusOk);
  EXPECT_EQ(d, src[45]);
  // The pixel alone can't tell Lanczos from a lowered method, since at a whole-sample position
  // they all copy the same sample. The chosen column settles it.
  EXPECT_EQ(ozmr::ownRemapPlaneChoose(InterpLanczos3, 10, 10).column, 4);
}

TEST(RemapPlaneDispatch, EveryCodeIsNearestOnAPlaneOneSampleWide) {
  // a 1 x 6 plane: codes 2, 4, 6 and 16 all run the nearest kernel, which
  // rounds the half up to row 3
  uint16_t src[6] = {10, 11, 12, 13, 14, 15};
  // 2.5 + 0.5 = 3, so nearest gives src[3] = 13. Linear would meet the tie 12.5 and round it to
  // the even 12, so the value 13 also tells the two methods apart.
  const float x = 0.0f, y = 2.5f;
  for (int code : {1, 2, 4, 6, 16}) {
    uint16_t d = 0;
    ASSERT_EQ(ozmr::ownRemapPlane_16u_C1(src, {1, 6}, 2, {0, 0, 1, 6}, &x, 4, &y, 4, &d, 2, {1, 1}, code),
              StatusOk);
    EXPECT_EQ(d, 13) << "code " << code;
  }
}

// ---- the tables --------------------------------------------------------------

TEST(RemapPlaneTables, NoSlotIsEmptyAndTheSixteenBitNearestServesBothSigns) {
  // The tables are flat, with 30 rows of 5 columns: slot = 5 * row + column. A row stands for a
  // sample type and layout, a column for the method.
  for (int i = 0; i < 150; ++i) {
    EXPECT_NE(ozmr::ownRemapPlaneTable[i], nullptr) << i;
    EXPECT_NE(ozmr::ownRemapPlaneEdgeBlendTable[i], nullptr) << i;
  }
  // the rows the dispatchers reach, column 0
  EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * 0], &ozmr::ownRemapNearest_8u_C1);
  EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * 4], &ozmr::ownRemapNearest_32f_C1);
  EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * 12], &ozmr::ownRemapNearest_16u_C1);
  // The order C1, C3, AC4, P3, C4, P4 is the row order within a group of six and must match the
  // table.
  const RemapPlaneSlotFn sixteen[6] = {ozmr::ownRemapNearest_16u_C1, ozmr::ownRemapNearest_16u_C3,
                                       ozmr::ownRemapNearest_16u_AC4, ozmr::ownRemapNearest_16u_P3,
                                       ozmr::ownRemapNearest_16u_C4, ozmr::ownRemapNearest_16u_P4};
  // Nearest only moves 16-bit patterns, so the signed rows 24 to 29 can hold the very same
  // functions as the unsigned rows 12 to 17.
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * (12 + r)], sixteen[r]) << "16u row " << r;
    EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * (24 + r)], sixteen[r]) << "16s row " << r;
  }
  // the 64-bit float Lanczos column holds the pixel loops themselves
  const RemapPlaneSlotFn loops[6] = {ozmr::ownRemapLanczos_64f_C1, ozmr::ownRemapLanczos_64f_C3,
                                     ozmr::ownRemapLanczos_64f_AC4, ozmr::ownRemapLanczos_64f_P3,
                                     ozmr::ownRemapLanczos_64f_C4, ozmr::ownRemapLanczos_64f_P4};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(ozmr::ownRemapPlaneTable[5 * (18 + r) + 4], loops[r]) << r;
}

// Column 0 of every row, by behaviour: each row's layout and sample size,
// with per-channel data, through the table slot itself.
struct RowShape {
  int bytes;     // sample size
  int stride;    // samples per pixel (1 for planar)
  int channels;  // samples written per pixel
  // Zero also tells RawPlane to pass sample pointers directly instead of an array of plane
  // pointers.
  int planes;    // 0 for interleaved
  // Rows 18 to 23 read their maps as double; the others read float.
  bool doubleMaps;
};

// States the expected table order independently of the table, so a swapped slot fails by
// behaviour. Row 14, for example, is 2 bytes and AC4: stride 4, 3 channels written, no planes. A
// new or moved table row has to be entered in both lists.
RowShape rowShape(int row) {
  static const int kBytes[30] = {1, 1, 1, 1, 4, 4, 4, 4, 1, 1, 4, 4, 2, 2, 2, 2, 2, 2,
                                 8, 8, 8, 8, 8, 8, 2, 2, 2, 2, 2, 2};
  // layout of the row: C1, C3, AC4, P3 | ... | C4, P4 | ... | C1, C3, AC4, P3, C4, P4
  static const char* kLayout[30] = {"C1", "C3", "AC4", "P3", "C1", "C3", "AC4", "P3", "C4", "P4",
                                    "C4", "P4", "C1", "C3", "AC4", "P3", "C4", "P4", "C1", "C3",
                                    "AC4", "P3", "C4", "P4", "C1", "C3", "AC4", "P3", "C4", "P4"};
  const std::string l = kLayout[row];
  // The defaults of stride 1 and channels 1 fit C1 and also the planar layouts, where each plane
  // holds one sample per pixel and only the plane count differs.
  RowShape s{kBytes[row], 1, 1, 0, kBytes[row] == 8 && row >= 18 && row <= 23};
  if (l == "C3") s.stride = 3, s.channels = 3;
  if (l == "C4") s.stride = 4, s.channels = 4;
  if (l == "AC4") s.stride = 4, s.channels = 3;
  if (l == "P3") s.planes = 3;
  if (l == "P4") s.planes = 4;
  return s;
}

// A plane problem for any shape, all in raw bytes: source planes of W x H
// pixels, a destination block of DW x DH pixels, maps of either precision.
struct RawPlane {
  RowShape shape;
  int W, H, DW, DH;
  int srcStep, dstStep, xStep, yStep;  // bytes
  int nPlanes;
  std::vector<GuardedBuffer> srcB, dstB;
  GuardedBuffer xB, yB;
  // These arrays are what a planar slot receives as its source and destination arguments. They
  // point into srcB and dstB, which own the memory.
  std::vector<const void*> srcP;
  std::vector<void*> dstP;

  // Each step carries a different amount of padding: 3 samples for the source, 5 for the
  // destination, and 1 and 3 elements for the maps. A kernel that used one step in place of
  // another would land on wrong data. For 2-byte AC4 and w = 9 the source step is 2 * 4 * 9 + 6 =
  // 78 bytes. The steps are declared before the map buffers, so they are ready when the buffers
  // are sized from them.
  RawPlane(RowShape s, int w, int h, int dw, int dh, uint32_t seed)
      : shape(s), W(w), H(h), DW(dw), DH(dh),
        srcStep(s.bytes * s.stride * w + 3 * s.bytes), dstStep(s.bytes * s.stride * dw + 5 * s.bytes),
        xStep((s.doubleMaps ? 8 : 4) * (dw + 1)), yStep((s.doubleMaps ? 8 : 4) * (dw + 3)),
        nPlanes(s.planes ? s.planes : 1), xB(static_cast<size_t>(xStep) * dh, 8),
        yB(static_cast<size_t>(yStep) * dh, 16) {
    std::mt19937 rng(seed);
    for (int k = 0; k < nPlanes; ++k) {
      srcB.emplace_back(static_cast<size_t>(srcStep) * h, 8 * k);
      // Random bytes may form NaNs in the float layouts. That suits a copying kernel compared by
      // bytes, but interpolating tests must overwrite them first.
      for (size_t i = 0; i < srcB.back().size(); ++i) srcB.back().data()[i] = static_cast<uint8_t>(rng());
      // The destination starts as 0x77, the byte expectNearest looks for wherever nothing should
      // be written.
      dstB.emplace_back(static_cast<size_t>(dstStep) * dh, 8 * k, 0x77);
      srcP.push_back(srcB.back().data());
      dstP.push_back(dstB.back().data());
    }
  }
  // The row offset is in bytes, so it is added before the cast and the pixel index i after it.
  // With float maps the value is rounded here.
  void setMap(int i, int r, double x, double y) {
    if (shape.doubleMaps) {
      reinterpret_cast<double*>(xB.data() + static_cast<size_t>(r) * xStep)[i] = x;
      reinterpret_cast<double*>(yB.data() + static_cast<size_t>(r) * yStep)[i] = y;
    } else {
      reinterpret_cast<float*>(xB.data() + static_cast<size_t>(r) * xStep)[i] = static_cast<float>(x);
      reinterpret_cast<float*>(yB.data() + static_cast<size_t>(r) * yStep)[i] = static_cast<float>(y);
    }
  }
  // Reads back the stored coordinate, so the reference works from the rounded float the kernel saw
  // and not from the double given to setMap.
  double mapX(int i, int r) {
    return shape.doubleMaps ? reinterpret_cast<const double*>(xB.data() + size_t(r) * xStep)[i]
                            : reinterpret_cast<const float*>(xB.data() + size_t(r) * xStep)[i];
  }
  double mapY(int i, int r) {
    return shape.doubleMaps ? reinterpret_cast<const double*>(yB.data() + size_t(r) * yStep)[i]
                            : reinterpret_cast<const float*>(yB.data() + size_t(r) * yStep)[i];
  }
  // The region x0, y0 to x1, y1 is inclusive, and the last two arguments are the plane's own last
  // column and row. Planar slots get the pointer arrays; interleaved slots get the first buffer
  // itself.
  void run(RemapPlaneSlotFn fn, int x0, int y0, int x1, int y1) {
    const void* s = shape.planes ? static_cast<const void*>(srcP.data()) : srcP[0];
    void* d = shape.planes ? static_cast<void*>(dstP.data()) : dstP[0];
    fn(s, srcStep, d, dstStep, xB.data(), xStep, yB.data(), yStep, DW, DH, x0, y0, x1, y1, W - 1, H - 1);
  }
  // The offset within a row is counted in samples and then scaled to bytes: in 2-byte AC4, pixel 2
  // channel 1 lies at (2 * 4 + 1) * 2 = 18.
  const uint8_t* srcSample(int k, int u, int v, int c) {
    return srcB[k].data() + static_cast<size_t>(v) * srcStep + static_cast<size_t>(u * shape.stride + c) * shape.bytes;
  }
  const uint8_t* dstSample(int k, int i, int r, int c) {
    return dstB[k].data() + static_cast<size_t>(r) * dstStep + static_cast<size_t>(i * shape.stride + c) * shape.bytes;
  }
};

// The nearest rule, plainly: inside the inclusive region, the column and
// row floor(c + 1/2) (the coordinate is at least 0 there).
// tolerance > 0: double samples compared within that relative bound
void expectNearest(RawPlane& p, int x0, int y0, int x1, int y1, const char* what,
                   double tolerance = 0) {
  // Eight bytes cover the largest sample, a double; smaller samples compare just their first
  // bytes.
  const uint8_t kFill[8] = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};
  for (int r = 0; r < p.DH; ++r)
    for (int i = 0; i < p.DW; ++i) {
      const double x = p.mapX(i, r), y = p.mapY(i, r);
      // A NaN fails every comparison, so a pixel with a NaN in either map counts as outside.
      const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      // The conversion to int runs only for pixels inside, because converting a NaN is undefined.
      // Skipped pixels take index 0, which is never looked up.
      const int u = in ? static_cast<int>(std::floor(x + 0.5)) : 0;
      const int v = in ? static_cast<int>(std::floor(y + 0.5)) : 0;
      // The inner loop runs over the stride and not the written channels, so the fourth sample of
      // AC4 is checked too: it must keep its fill.
      for (int k = 0; k < p.nPlanes; ++k)
        for (int c = 0; c < p.shape.stride; ++c) {
          const uint8_t* got = p.dstSample(k, i, r, c);
          const bool written = in && c < p.shape.channels;
          const uint8_t* want = written ? p.srcSample(k, u, v, c) : kFill;
          if (written && tolerance > 0) {
            double g, w;
            std::memcpy(&g, got, 8);
            std::memcpy(&w, want, 8);
            // The bound grows with the sample, and the 1 keeps it from shrinking to nothing when
            // the expected value is near zero.
            ASSERT_NEAR(g, w, tolerance * (1 + std::fabs(w)))
                << what << ": pixel (" << i << ", " << r << ") plane " << k << " channel " << c;
            continue;
          }
          // Bytes are compared because a copied NaN would not equal itself as a number, and -0
          // would pass for 0.
          ASSERT_EQ(std::memcmp(got, want, p.shape.bytes), 0)
              << what << ": pixel (" << i << ", " << r << ") plane " << k << " channel " << c
              << " map (" << x << ", " << y << ")" << (written ? " should copy" : " should keep");
        }
      // row padding stays
    }
  // Pixels are done; this checks that nothing was written outside the buffers or into the bytes
  // between the last pixel of a row and the next row.
  for (int k = 0; k < p.nPlanes; ++k) {
    EXPECT_TRUE(p.dstB[k].guardsIntact()) << what;
    for (int r = 0; r < p.DH; ++r)
      for (size_t b = static_cast<size_t>(p.DW) * p.shape.stride * p.shape.bytes; b < size_t(p.dstStep); ++b)
        ASSERT_EQ(p.dstB[k].data()[size_t(r) * p.dstStep + b], 0x77) << what << " padding";
  }
}

TEST(RemapPlaneNearest, EveryRowOfColumnZeroFollowsItsLayout) {
  // The region is columns 2 to 7 and rows 1 to 6 of a 9 x 8 plane, so a coordinate can be inside
  // the plane and still have to be skipped. The map values run from -1 to 10 to leave the plane on
  // both sides.
  for (int row = 0; row < 30; ++row) {
    const RowShape s = rowShape(row);
    RawPlane p(s, 9, 8, 11, 6, 1000 + row);
    std::mt19937 rng(row);
    std::uniform_real_distribution<double> u(-1.0, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int r = 0; r < p.DH; ++r)
      for (int i = 0; i < p.DW; ++i) {
        double x = u(rng), y = u(rng);
        if (rng() % 9 == 0) x = nan;
        if (rng() % 9 == 0) y = nan;
        // A NaN set just above survives this line, since floor and the addition keep it NaN.
        if (rng() % 7 == 0) x = std::floor(x) + 0.5;  // halves go up
        p.setMap(i, r, x, y);
      }
    // the region's own corners and points just outside
    p.setMap(0, 0, 2.0, 1.0);
    // The region's last corner is included, so this pixel is copied.
    p.setMap(1, 0, 7.0, 6.0);
    // 7.25 would round to column 7 and, in the next call, 1.75 to column 2. Both are outside the
    // region, which shows that the test comes before the rounding.
    p.setMap(2, 0, 7.25, 3.0);
    p.setMap(3, 0, 1.75, 3.0);
    p.setMap(4, 0, 2.5, 6.25);
    const std::string what = "row " + std::to_string(row);
    // The destination pointers advance from row to row during the call. The caller's arrays are
    // saved to show that this happens on a copy.
    const std::vector<const void*> srcBefore = p.srcP;
    const std::vector<void*> dstBefore = p.dstP;
    p.run(ozmr::ownRemapPlaneTable[5 * row], 2, 1, 7, 6);
    EXPECT_EQ(p.srcP, srcBefore) << what << ": source plane array changed";
    EXPECT_EQ(p.dstP, dstBefore) << what << ": destination plane array changed";
    expectNearest(p, 2, 1, 7, 6, what.c_str());
  }
}

// Columns 1 to 4 of every row, by behaviour: at whole-sample positions the
// weights of every method are one-hot, so each slot copies the sample of its
// own row's layout and size, which is what nearest gives too.
TEST(RemapPlaneTables, EveryInterpolatingSlotFollowsItsRowsLayout) {
  // The slots are called directly, without the dispatcher, so no code is lowered and each method
  // runs its own kernel.
  for (int slot = 0; slot < 150; ++slot) {
    const int row = slot / 5, column = slot % 5;
    // Column 0 has its own test above. A slot holding ownRemapNotBuilt is passed over here but
    // fails the next test, so the skip can't hide one.
    if (column == 0 || ozmr::ownRemapPlaneTable[slot] == &ozmr::ownRemapNotBuilt) continue;
    const RowShape s = rowShape(row);
    RawPlane p(s, 12, 10, 7, 5, 2000 + row);
    // floats and doubles get plain finite values (a zero weight times a NaN
    // would still be a NaN)
    for (auto& b : p.srcB) {
      // Integer layouts keep their random bytes, as any bit pattern is a valid sample for them.
      if (s.bytes == 4 && !(row >= 12 && row <= 17) && !(row >= 24)) {
        float* f = b.as<float>();
        // The values run from -40 to 56 and repeat every 97 samples. They are whole numbers, so
        // multiplying by weights of 0 and 1 gives them back exactly.
        for (size_t i = 0; i < b.size() / 4; ++i) f[i] = static_cast<float>(i % 97) - 40.0f;
      } else if (s.bytes == 8) {
        double* f = b.as<double>();
        for (size_t i = 0; i < b.size() / 8; ++i) f[i] = static_cast<double>(i % 89) * 0.25;
      }
    }
    std::mt19937 rng(row);
    for (int r = 0; r < p.DH; ++r)
      for (int i = 0; i < p.DW; ++i) {
        // x is 2 to 8 and y is 2 to 6. The widest window, Lanczos-3, reaches 2 samples back and 3
        // ahead, so it stays within columns 0 to 11 and rows 0 to 9 of the 12 x 10 plane.
        double x = 2 + static_cast<int>(rng() % 7), y = 2 + static_cast<int>(rng() % 5);
        if (rng() % 8 == 0) x = std::numeric_limits<double>::quiet_NaN();
        if (rng() % 8 == 0) y = 11.5;  // past the region
        p.setMap(i, r, x, y);
      }
    const std::string what = "row " + std::to_string(row) + " column " + std::to_string(column);
    p.run(ozmr::ownRemapPlaneTable[slot], 0, 0, 11, 9);
    // the double-precision loops weigh by sines: zero only to rounding
    expectNearest(p, 0, 0, 11, 9, what.c_str(), s.doubleMaps ? 1e-13 : 0);
  }
}

TEST(RemapPlaneTables, NoSlotOfEitherTableIsLeftToTheRoutineThatWritesNothing) {
  for (int slot = 0; slot < 150; ++slot) {
    EXPECT_NE(ozmr::ownRemapPlaneTable[slot], &ozmr::ownRemapNotBuilt) << "slot " << slot;
    EXPECT_NE(ozmr::ownRemapPlaneEdgeBlendTable[slot], &ozmr::ownRemapNotBuilt) << "edge-blend slot " << slot;
  }
}

// One call has width 0 and the other height -1. The source and both maps are null, so a single
// read would crash instead of passing unnoticed.
TEST(RemapPlaneNearest, EmptyBlocksReadNothing) {
  for (RemapPlaneSlotFn fn : {ozmr::ownRemapNearest_8u_C1, ozmr::ownRemapNearest_64f_P4}) {
    uint8_t d = 0x11;
    // The planar slot expects an array of plane pointers, so all four entries lead to the same
    // guard byte.
    void* planes[4] = {&d, &d, &d, &d};
    fn(nullptr, 1, fn == ozmr::ownRemapNearest_8u_C1 ? static_cast<void*>(&d) : planes, 1, nullptr,
       4, nullptr, 4, 0, 5, 0, 0, 3, 3, 3, 3);
    fn(nullptr, 1, fn == ozmr::ownRemapNearest_8u_C1 ? static_cast<void*>(&d) : planes, 1, nullptr,
       4, nullptr, 4, 5, -1, 0, 0, 3, 3, 3, 3);
    EXPECT_EQ(d, 0x11);
  }
}

TEST(RemapPlaneNearest, HalvesRoundUpInTheMapsPrecision) {
  // the largest float below 0.5: its single-precision sum with 0.5 rounds to
  // 1.0, while the same value held as a double stays below 1
  const float below = std::nextafter(0.5f, 0.0f);
  // Each sample is its column plus 10, so the result shows directly which column was picked.
  const float src32[4] = {10.0f, 11.0f, 12.0f, 13.0f};
  const double src64[4] = {10.0, 11.0, 12.0, 13.0};
  float d32[3] = {0, 0, 0};
  double d64[3] = {0, 0, 0};
  const float xf[3] = {below, 2.5f, 2.49f};
  const float yf[3] = {0, 0, 0};
  // The float is widened without change, so both kernels get the same number and only the
  // precision of the addition differs. In float, 0.5 - 2^-25 + 0.5 is a tie that goes to 1.0,
  // giving column 1; in double it stays below 1, giving column 0.
  const double xd[3] = {below, 2.5, 2.49};
  const double yd[3] = {0, 0, 0};
  ozmr::ownRemapNearest_32f_C1(src32, 16, d32, 12, xf, 12, yf, 12, 3, 1, 0, 0, 3, 0, 3, 0);
  ozmr::ownRemapNearest_64f_C1(src64, 32, d64, 24, xd, 24, yd, 24, 3, 1, 0, 0, 3, 0, 3, 0);
  EXPECT_EQ(d32[0], 11.0f);
  EXPECT_EQ(d64[0], 10.0);
  EXPECT_EQ(d32[1], 13.0f);
  EXPECT_EQ(d64[1], 13.0);
  EXPECT_EQ(d32[2], 12.0f);
  EXPECT_EQ(d64[2], 12.0);
}

TEST(RemapPlaneNearest, RawBitsAreCopied) {
  const uint32_t bits[2] = {0x7FC12345u, 0x80000000u};  // a NaN with payload, -0.0
  float src[2];
  // The patterns are copied in as bytes, since passing a NaN through float arithmetic could change
  // its payload.
  std::memcpy(src, bits, sizeof src);
  float dst[2] = {1, 1};
  const float x[2] = {0, 1}, y[2] = {0, 0};
  ozmr::ownRemapNearest_32f_C1(src, 8, dst, 8, x, 8, y, 8, 2, 1, 0, 0, 1, 0, 1, 0);
  // The comparison is by bytes because the NaN is unequal to itself and -0.0 equals 0.0.
  EXPECT_EQ(std::memcmp(dst, bits, sizeof dst), 0);
}

// Planes of 2^23 + 2 samples: x = 2^23 + 1 is the last column, yet its
// single-precision sum with 0.5 rounds (ties to even) one column further.
TEST(RemapPlaneNearest, HugeCoordinatesStayInsideThePlane) {
  // W is 8388610, so the last column is 8388609. Adding 0.5 to that in float gives 8388610, an
  // index one past the row, and the kernel has to hold it at the last column.
  const int32_t W = (1 << 23) + 2;
  GuardedBuffer src(W);
  // The last two samples differ, so the test also sees whether 8388608 stays on its own column, W
  // - 2.
  src.data()[W - 1] = 0x42;
  src.data()[W - 2] = 0x24;
  uint8_t dst[2] = {0, 0};
  const float x[2] = {8388609.0f, 8388608.0f}, y[2] = {0, 0};
  ozmr::ownRemapNearest_8u_C1(src.data(), W, dst, 2, x, 8, y, 8, 2, 1, 0, 0, W - 1, 0, W - 1, 0);
  EXPECT_EQ(dst[0], 0x42);
  EXPECT_EQ(dst[1], 0x24);
  EXPECT_TRUE(src.guardsIntact());
}

TEST(RemapPlaneNearest, BoundsAboveTwoToTheTwentyFourAreComparedExactly) {
  // 16777219 as a float would be 16777220: the point 16777220 must stay out
  uint8_t src[4] = {1, 2, 3, 4};
  // The source has just four bytes, so accepting the point would read far outside it; the kept
  // 0x99 shows the pixel was rejected.
  uint8_t dst = 0x99;
  const float x = 16777220.0f, y = 0.0f;
  ozmr::ownRemapNearest_8u_C1(src, 4, &dst, 1, &x, 4, &y, 4, 1, 1, 0, 0, 16777219, 0, 16777219, 0);
  EXPECT_EQ(dst, 0x99);
  uint16_t d16[4] = {9, 9, 9, 9};
  float d32[4] = {9, 9, 9, 9};
  // The multi-channel forms are tried as well, with all four channels expected to stay. One row is
  // processed, so the steps of 1 never place a second row.
  ozmr::ownRemapNearest_16u_C4(src, 4, d16, 1, &x, 4, &y, 4, 1, 1, 0, 0, 16777219, 0, 16777219, 0);
  ozmr::ownRemapNearest_32f_C4(src, 4, d32, 1, &x, 4, &y, 4, 1, 1, 0, 0, 16777219, 0, 16777219, 0);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(d16[c], 9);
    EXPECT_EQ(d32[c], 9);
  }
}

// ---- row wrappers ----------------------------------------------------------------

struct RowCall {
  const void* src;
  int32_t srcStep;
  // In the planar form this is the address of the pointer array the kernel was given, not of any
  // samples.
  const void* dstRow;
  // The pointers are copied at the time of the call, because the array they come from is advanced
  // before the next row.
  const void* dstPlanes[4];
  const void* xRow;
  const void* yRow;
  // The order is width, first x, first y, last x, last y, last column, last row, as the kernels
  // take them.
  int32_t args[7];
  // Holds the constants given as trailing template arguments, or zeros for a kernel that takes
  // none.
  int32_t extra[2];
};
// The recorders are template arguments and so plain functions without captures, which is why the
// log is global. Each test clears it before use.
std::vector<RowCall> gCalls;

void recordRow(const uint16_t* src, int32_t srcStep, uint16_t* dst, const float* x, const float* y,
               int32_t width, int32_t fx, int32_t fy, int32_t lx, int32_t ly, int32_t lc, int32_t lr) {
  gCalls.push_back({src, srcStep, dst, {}, x, y, {width, fx, fy, lx, ly, lc, lr}, {0, 0}});
}
// Stands in for a planar kernel. It reads dst[k] during the call, as the real one would, so the
// test sees the pointers of that row.
void recordPlanes(const float* const* src, int32_t srcStep, float* const* dst, const float* x,
                  const float* y, int32_t width, int32_t fx, int32_t fy, int32_t lx, int32_t ly,
                  int32_t lc, int32_t lr, int32_t planes) {
  RowCall c{src, srcStep, dst, {}, x, y, {width, fx, fy, lx, ly, lc, lr}, {planes, 0}};
  for (int k = 0; k < planes; ++k) c.dstPlanes[k] = dst[k];
  gCalls.push_back(c);
}
void recordStride(const double* src, int32_t srcStep, double* dst, const double* x,
                  const double* y, int32_t width, int32_t fx, int32_t fy, int32_t lx, int32_t ly,
                  int32_t lc, int32_t lr, int32_t stride, int32_t channels) {
  gCalls.push_back({src, srcStep, dst, {}, x, y, {width, fx, fy, lx, ly, lc, lr}, {stride, channels}});
}

TEST(RemapPlaneRowLoop, InterleavedFormAdvancesThreeSteps) {
  gCalls.clear();
  uint16_t src[4], dst[64];
  float xm[64], ym[64];
  // The four steps 10, 12, 20 and 28 all differ, so a swapped pair shows. Row 2, for example, must
  // have its destination at byte 24, its x map at 40 and its y map at 56.
  ozmr::ownRemapRowLoop<&recordRow, 0>(src, 10, dst, 12, xm, 20, ym, 28, 5, 3, 1, 2, 3, 4, 8, 9);
  ASSERT_EQ(gCalls.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    // The source stays at its start for each row, since the maps give positions in the whole
    // plane.
    EXPECT_EQ(gCalls[r].src, src);
    EXPECT_EQ(gCalls[r].srcStep, 10);
    EXPECT_EQ(gCalls[r].dstRow, reinterpret_cast<uint8_t*>(dst) + 12 * r);
    EXPECT_EQ(gCalls[r].xRow, reinterpret_cast<uint8_t*>(xm) + 20 * r);
    EXPECT_EQ(gCalls[r].yRow, reinterpret_cast<uint8_t*>(ym) + 28 * r);
    const int32_t want[7] = {5, 1, 2, 3, 4, 8, 9};
    for (int a = 0; a < 7; ++a) EXPECT_EQ(gCalls[r].args[a], want[a]) << "row " << r << " arg " << a;
  }
  gCalls.clear();
  // A height of 0 or below must make no kernel call at all.
  ozmr::ownRemapRowLoop<&recordRow, 0>(src, 10, dst, 12, xm, 20, ym, 28, 5, 0, 1, 2, 3, 4, 8, 9);
  ozmr::ownRemapRowLoop<&recordRow, 0>(src, 10, dst, 12, xm, 20, ym, 28, 5, -2, 1, 2, 3, 4, 8, 9);
  EXPECT_TRUE(gCalls.empty());
}

TEST(RemapPlaneRowLoop, PlanarFormKeepsItsOwnPlanePointers) {
  gCalls.clear();
  float p0[32], p1[32], p2[32], p3[32];
  float* planes[4] = {p0, p1, p2, p3};
  float* const before[4] = {p0, p1, p2, p3};
  const float* srcPlanes[4] = {p0, p1, p2, p3};
  float xm[32], ym[32];
  // The first 4 is the number of planes the wrapper advances; the second is a trailing constant
  // handed on to the kernel as its plane count.
  ozmr::ownRemapRowLoop<&recordPlanes, 4, 4>(srcPlanes, 16, planes, 24, xm, 8, ym, 12, 2, 3, 0, 0,
                                             1, 1, 1, 1);
  ASSERT_EQ(gCalls.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(gCalls[r].src, srcPlanes);
    EXPECT_NE(gCalls[r].dstRow, static_cast<const void*>(planes)) << "the wrapper passes its own copy";
    EXPECT_EQ(gCalls[r].extra[0], 4);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(gCalls[r].dstPlanes[k], reinterpret_cast<uint8_t*>(before[k]) + 24 * r) << r << " " << k;
  }
  // After three rows the caller's array still holds the starting addresses, so it can be used
  // again.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(planes[k], before[k]);
}

TEST(RemapPlaneRowLoop, TrailingConstantsReachTheKernel) {
  gCalls.clear();
  double src[4], dst[16], xm[16], ym[16];
  // The 0 selects the interleaved form, and 4 and 3 reach the kernel as stride and channels, the
  // AC4 combination. The second call is checked, so the constants are known to hold after the
  // first row.
  ozmr::ownRemapRowLoop<&recordStride, 0, 4, 3>(src, 32, dst, 32, xm, 16, ym, 16, 1, 2, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].extra[0], 4);
  EXPECT_EQ(gCalls[1].extra[1], 3);
  // The step is 16 bytes, or two doubles, which confirms that double maps also advance by bytes
  // and not by elements.
  EXPECT_EQ(gCalls[1].xRow, reinterpret_cast<uint8_t*>(xm) + 16);
}

}  // namespace
