// Resize internals that the exported functions cannot isolate: border values
// computed from the source planes equal the compact frames bit for bit, and
// the nearest slice copy checks its arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "entries.h"
#include "support/guarded_buffer.h"
#include "support/volume_fixtures.h"
#include "volume/resize/resize_32f.h"
#include "volume/resize/resize_driver.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::TestVolume;

// Runs the contiguous float run with the frames chosen by size, or with every
// border value computed from the source planes.
std::vector<float> runFloat(TestVolume<float>& src, Cuboid dstC, const double f[3],
                            const double sh[3], int32_t code, bool live) {
  // The destination is exactly as large as dstC. The sentinel fill makes an element that no run
  // writes hold the same bits after both calls.
  TestVolume<float> dst({dstC.width, dstC.height, dstC.depth});
  dst.fill(ozmr_test::sentinelFloat());
  const Cuboid voi{0, 0, 0, src.size().width, src.size().height, src.size().depth};
  ozmr::ResizeSetup s{};
  // Setup gets this single byte as its buffer argument; the buffer the run works in is allocated
  // below, once its size is known.
  uint8_t probe[1];
  EXPECT_EQ(ozmr::ownResizeSetup(src.data(), src.size(), voi, dst.data(), dstC, f[0], f[1], f[2],
                                 sh[0], sh[1], sh[2], code, probe, &s),
            StatusOk);
  int32_t size = 0;
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
  GuardedBuffer buf(static_cast<size_t>(size), 4);
  // Byte steps become steps in 4-byte floats, because the pointer arithmetic for start counts in
  // elements.
  const int32_t ss = src.rowBytes() / 4, sps = src.planeBytes() / 4;
  const int32_t ds = dst.rowBytes() / 4, dps = dst.planeBytes() / 4;
  const ozmr::ResizeRun run = ozmr::ownResizeWholeRun(s, src.size(), ss, ds, code);
  // The z, y and x origins of the mapped region become one element offset. int64_t widens the
  // products before they could overflow 32 bits.
  float* start = dst.data() + int64_t{s.dstY0} * ds + s.dstX0 + int64_t{s.dstZ0} * dps;
  using Runner = ozmr::ResizeRunner<float, ozmr::ResizeBlockSource<float>, ozmr::ResizeBlockDest<float>>;
  Runner(ozmr::ResizeBlockSource<float>{src.data(), sps}, ozmr::ResizeBlockDest<float>{start, dps}, run,
         buf.data(), live)
      .run();
  EXPECT_TRUE(buf.guardsIntact());
  return std::vector<float>(dst.raw(), dst.raw() + dst.count());
}

// Only live differs between the two runs. The sizes let the mapped region fill the destination: y
// runs from -0.3 to 8 x 2.3 - 0.3 = 18.1, which holds the centres 0.5 to 17.5, so 18 rows.
TEST(ResizeFrames, BorderFromSourcePlanesEqualsCompactFrames) {
  TestVolume<float> src({9, 8, 7});
  src.fillRandom(61, -5, 5);
  const double f[3] = {1.7, 2.3, 1.4};
  const double sh[3] = {0.2, -0.3, 0.0};
  for (int32_t code : {2, 4, 5, 6, 7}) {
    const std::vector<float> framed = runFloat(src, {0, 0, 0, 15, 18, 10}, f, sh, code, false);
    const std::vector<float> live = runFloat(src, {0, 0, 0, 15, 18, 10}, f, sh, code, true);
    ASSERT_EQ(framed.size(), live.size());
    for (size_t i = 0; i < framed.size(); ++i)
      ASSERT_TRUE(ozmr_test::sameBits(framed[i], live[i]))
          << "code " << code << " element " << i << ": " << framed[i] << " vs " << live[i];
  }
}

TEST(ResizeCopySlice, ChecksPointersThenSizes) {
  float a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  float b[12] = {};
  // The size is bad here too, so this status shows that the pointers are checked first.
  EXPECT_EQ(ozmr::ownResizeCopySlice_32f(nullptr, 16, b, 16, {0, 0}), StatusNullPointer);
  EXPECT_EQ(ozmr::ownResizeCopySlice_32f(a, 16, nullptr, 16, {3, 3}), StatusNullPointer);
  EXPECT_EQ(ozmr::ownResizeCopySlice_32f(a, 16, b, 16, {0, 3}), StatusBadSize);
  EXPECT_EQ(ozmr::ownResizeCopySlice_32f(a, 16, b, 16, {3, 0}), StatusBadSize);
  // None of the four refused calls may have written to b.
  for (float v : b) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(ozmr::ownResizeCopySlice_32f(a, 16, b, 16, {3, 3}), StatusOk);
  // A 16-byte step holds 4 floats but the width is 3, so the fourth column must keep its zero:
  // b[3] stays 0 although a[3] is 4.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b[4 * r + c], c < 3 ? a[4 * r + c] : 0.0f) << r << "," << c;
}

}  // namespace
