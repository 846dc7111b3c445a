// The strided byte-rows copy: every path gives the plain copy and writes
// nothing outside the destination rows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "volume/resize/copy_bytes_2d.h"

namespace {

int64_t probeUnknown() { return 0; }
int64_t probeSmallCache() { return 1 << 20; }  // 1 MiB: rectangles of 1 MiB stream
int64_t probeHugeCache() { return int64_t{1} << 40; }
int g_probeCalls = 0;
int64_t probeCounting() {
  ++g_probeCalls;
  return 0;
}

struct CopyCase {
  int32_t rowLen, rows, srcPad, dstPad;
  size_t srcOff, dstOff;  // offsets from a 4096-byte boundary
};

uint8_t* at4k(std::vector<uint8_t>& v, size_t off) {
  uintptr_t p = reinterpret_cast<uintptr_t>(v.data()) + 64;
  p = (p + 4095) & ~uintptr_t(4095);
  return reinterpret_cast<uint8_t*>(p + off);
}

// source and destination blocks with canaries, copied and compared
void runCase(const CopyCase& c, ozmr::CacheProbeFn probe) {
  const int32_t srcStep = c.rowLen + c.srcPad;
  const int32_t dstStep = c.rowLen + c.dstPad;
  const size_t srcBytes = static_cast<size_t>(srcStep) * c.rows;
  const size_t dstBytes = static_cast<size_t>(dstStep) * c.rows;
  std::vector<uint8_t> srcStore(srcBytes + 8192), dstStore(dstBytes + 8192 + 128, 0xA5);
  uint8_t* s = at4k(srcStore, c.srcOff);
  uint8_t* d = at4k(dstStore, c.dstOff);
  std::mt19937 rng(c.rowLen * 31 + c.rows);
  for (size_t i = 0; i < srcBytes; ++i) s[i] = static_cast<uint8_t>(rng());
  ozmr::ownCopyBytes2DWithProbe(s, srcStep, d, dstStep, c.rowLen, c.rows, probe);
  for (int32_t r = 0; r < c.rows; ++r) {
    const size_t ro = static_cast<size_t>(r);
    ASSERT_EQ(std::memcmp(d + ro * dstStep, s + ro * srcStep, c.rowLen), 0)
        << "row " << r << " of " << c.rowLen << "-byte rows, offsets " << c.srcOff << "/" << c.dstOff;
    for (int32_t k = c.rowLen; k < dstStep; ++k)
      ASSERT_EQ(d[ro * dstStep + k], 0xA5) << "padding of row " << r;
  }
  ASSERT_EQ(d[-1], 0xA5);
  ASSERT_EQ(d[dstBytes], 0xA5);
}

TEST(CopyBytes2D, EveryPathGivesThePlainCopy) {
  std::vector<CopyCase> cases;
  for (int32_t len : {1, 3, 4, 7, 63, 64, 65, 100, 200, 333})
    for (int32_t rows : {1, 3})
      for (int32_t pad : {0, 5})
        for (size_t so : {0, 1, 4, 8, 12})
          for (size_t dof : {0, 4, 9}) cases.push_back({len, rows, pad, pad, so, dof});
  // aligned rows on either side of the direction thresholds (delta = src - dst within a page)
  for (size_t so : {size_t{0}, size_t{3920}, size_t{3936}}) cases.push_back({512, 2, 0, 0, so, 0});
  cases.push_back({512, 2, 0, 0, 0, 16});   // delta -16: backward
  cases.push_back({512, 2, 0, 0, 0, 160});  // delta -160: backward
  cases.push_back({512, 2, 0, 0, 0, 176});  // delta -176: forward
  for (const CopyCase& c : cases) runCase(c, probeUnknown);
}

TEST(CopyBytes2D, LargeRectanglesStreamOrNotAlike) {
  const CopyCase large[] = {
      {1 << 20, 1, 0, 0, 0, 0},
      {(1 << 20) + 77, 1, 0, 0, 3, 5},
      {300000, 4, 16, 16, 8, 0},
      {63, 20000, 1, 1, 0, 0},  // narrow rows take the short copy however many
  };
  for (const CopyCase& c : large)
    for (ozmr::CacheProbeFn probe : {probeUnknown, probeSmallCache, probeHugeCache}) runCase(c, probe);
}

TEST(CopyBytes2D, ProbeRunsOnlyForOneMebibyteOrMore) {
  g_probeCalls = 0;
  runCase({1024, 1023, 0, 0, 0, 0}, probeCounting);
  EXPECT_EQ(g_probeCalls, 0);
  runCase({1024, 1024, 0, 0, 0, 0}, probeCounting);
  EXPECT_EQ(g_probeCalls, 1);
  runCase({63, 20000, 1, 1, 0, 0}, probeCounting);  // short rows never ask
  EXPECT_EQ(g_probeCalls, 1);
}

TEST(CopyBytes2D, TouchingRowsAreOneCopy) {
  // 40-byte rows that fill both steps become one long row, which is no
  // longer short and asks the probe for its 1.2 MB
  g_probeCalls = 0;
  runCase({40, 30000, 0, 0, 4, 0}, probeCounting);
  EXPECT_EQ(g_probeCalls, 1);
}

}  // namespace
