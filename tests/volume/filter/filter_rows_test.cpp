// The packers, the packed row kernels and the conversions of the filter,
// each against plain integer arithmetic.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/filter_fixtures.h"
#include "support/guarded_buffer.h"
#include "volume/filter/filter.h"

namespace {

using ozmr_test::GuardedBuffer;

// A 16-byte aligned block of int16 or int32 entries with guards, prefilled.
template <typename T>
struct AlignedEntries {
  // The guards sit outside exactly n * sizeof(T) bytes, so a kernel that runs one entry past the
  // end touches them. The default fill 0xEE differs from the 0xCD that the plain GuardedBuffer
  // destinations in these tests start with.
  GuardedBuffer buffer;
  explicit AlignedEntries(size_t n, uint8_t fill = 0xEE) : buffer(n * sizeof(T), 0, fill) {}
  T* data() { return buffer.as<T>(); }
};

// Each tap equals its index plus one, so a packed value names the tap it came from. Read in
// reverse, position p holds n - p, which is the formula the layout tests rely on.
std::vector<int32_t> sequence(size_t n) {
  std::vector<int32_t> k(n);
  for (size_t i = 0; i < n; ++i) k[i] = static_cast<int32_t>(i + 1);
  return k;
}

// group g of a packed row must hold (a, b) four times
void expectGroup(const int16_t* group, int16_t a, int16_t b, const char* what) {
  // A group is eight int16 entries, or 16 bytes: one pair of neighbouring taps repeated across
  // four 32-bit lanes.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(group[2 * c], a) << what << " lane " << c;
    EXPECT_EQ(group[2 * c + 1], b) << what << " lane " << c;
  }
}

// Packs a cube kernel into K blocks laid out one after the other.
template <int K>
std::unique_ptr<AlignedEntries<int16_t>> packCubeKernel(const std::vector<int32_t>& k) {
  // The size of one block in int16 entries, K packed rows of whole groups. For K = 3 a row is 32
  // bytes, giving 3 * 32 / 2 = 48; for K = 5 it is 48 bytes, giving 120. The area below is exactly
  // K such blocks, so the guards begin right after the last one.
  constexpr int32_t blockShorts = K * ozmr::ownFilterPackedRowBytes(K) / 2;
  auto area = std::make_unique<AlignedEntries<int16_t>>(K * blockShorts);
  int16_t* b = area->data();
  // The packers take a pointer to the last tap and walk backwards, hence &k.back(). EXPECT is used
  // because gtest's fatal ASSERT macros need a function that returns void.
  if constexpr (K == 3)
    EXPECT_EQ(ozmr::ownFilterPackKernel333(&k.back(), b, b + blockShorts, b + 2 * blockShorts), 1);
  else
    EXPECT_EQ(ozmr::ownFilterPackKernel555(&k.back(), b, b + blockShorts, b + 2 * blockShorts,
                                           b + 3 * blockShorts, b + 4 * blockShorts),
              1);
  return area;
}

TEST(FilterPack, CubeKernelsPackReversedRowsIntoTapPairs) {
  // The offset counts int16 entries from the start of the area: block * blockShorts + row *
  // entries per row + group * 8. For 5^3, block 4 row 4 group 0 is 4 * 120 + 4 * 24 = 576, where
  // 24 reversed rows have gone by and the next tap is 125 - 24 * 5 = 5. An odd row length leaves
  // its last tap without a partner, so that group carries 0 as b.
  struct Case { int cube; int32_t offset; int16_t a, b; const char* what; };
  const Case kCases[] = {
      {3, 0, 27, 26, "3^3 block 0 row 0 group 0"},   {3, 8, 25, 0, "3^3 block 0 row 0 group 1"},
      {3, 128, 3, 2, "3^3 block 2 row 2 group 0"},   {3, 136, 1, 0, "3^3 block 2 row 2 group 1"},
      {5, 0, 125, 124, "5^3 block 0 row 0 group 0"}, {5, 16, 121, 0, "5^3 block 0 row 0 group 2"},
      {5, 576, 5, 4, "5^3 block 4 row 4 group 0"},   {5, 592, 1, 0, "5^3 block 4 row 4 group 2"},
  };
  auto cube3 = packCubeKernel<3>(sequence(27));
  auto cube5 = packCubeKernel<5>(sequence(125));
  for (const Case& c : kCases)
    expectGroup((c.cube == 3 ? cube3 : cube5)->data() + c.offset, c.a, c.b, c.what);
  EXPECT_TRUE(cube3->buffer.guardsIntact());
  EXPECT_TRUE(cube5->buffer.guardsIntact());
}

TEST(FilterPack, GeneralRowsHaveOneGroupPerTapPair) {
  // The group count is kw / 2 rounded up, so kw 7 needs 4 groups and kw 8 also needs 4.
  struct Case { int32_t kw; int32_t groups; };
  const Case kCases[] = {{7, 4}, {4, 2}, {8, 4}, {1, 1}, {2, 1}, {11, 6}};
  for (const Case c : kCases) {
    const int32_t kh = 2, kd = 3;
    const auto k = sequence(static_cast<size_t>(c.kw) * kh * kd);
    EXPECT_EQ(ozmr::ownFilterPackedRowBytes(c.kw), 16 * c.groups);
    // The area has room for exactly the groups expected, so a surplus group from the packer would
    // land in the guard.
    AlignedEntries<int16_t> area(static_cast<size_t>(8) * c.groups * kh * kd);
    ASSERT_EQ(ozmr::ownFilterPackKernel(&k.back(), c.kw, kh, kd, area.data()), 1);
    for (int32_t r = 0; r < kh * kd; ++r)
      for (int32_t g = 0; g < c.groups; ++g) {
        // reversed row r, taps T(2g) and T(2g + 1) are R[r * kw + 2g], R[r * kw + 2g + 1]
        const int32_t n = static_cast<int32_t>(k.size());
        // For kw 7 there are n = 42 taps. Row 1, group 3 gives first = 42 - (7 + 6) = 29, the last
        // tap of that row, and since 2 * 3 + 1 is not below 7 the second entry must be the padding
        // 0.
        const int32_t first = n - (r * c.kw + 2 * g);
        const int16_t second = (2 * g + 1 < c.kw) ? static_cast<int16_t>(first - 1) : 0;
        expectGroup(area.data() + 8 * (r * c.groups + g), static_cast<int16_t>(first), second,
                    "general row");
      }
    EXPECT_TRUE(area.buffer.guardsIntact()) << "kw " << c.kw;
  }
  // A kernel with no rows or no slices has nothing to pack: success is expected, and the null
  // pointers must not be read or written.
  EXPECT_EQ(ozmr::ownFilterPackKernel(nullptr, 3, 0, 3, nullptr), 1);
  EXPECT_EQ(ozmr::ownFilterPackKernel(nullptr, 3, 3, 0, nullptr), 1);
}

TEST(FilterPack, TapsOutsideTheSixteenBitPairRangeFailEveryPacker) {
  struct Case { int32_t tap; int packed; };
  // Accepted taps run from -32767 to 32766, one short of the int16 range at both ends. 65536 and
  // INT_MIN have sixteen zero low bits, so a range check made after narrowing to int16 would
  // wrongly let them through.
  const Case kCases[] = {{32767, 0}, {-32768, 0}, {32766, 1}, {-32767, 1}, {65536, 0}, {INT_MIN, 0}};
  for (const Case c : kCases) {
    std::vector<int32_t> k333(27, 1), k555(125, 1), k434(48, 1);
    // The odd tap sits inside the kernel with ordinary ones around it, so a check of just the
    // first or last tap would not find it.
    k333[13] = c.tap;
    k555[60] = c.tap;
    k434[20] = c.tap;
    // One area serves the three packers in turn, since just their return values are compared. The
    // largest need is the 5^3 kernel's 5 * 120 = 600 entries.
    AlignedEntries<int16_t> area(2000);
    int16_t* b = area.data();
    EXPECT_EQ(ozmr::ownFilterPackKernel333(&k333[26], b, b + 48, b + 96), c.packed) << c.tap;
    EXPECT_EQ(ozmr::ownFilterPackKernel555(&k555[124], b, b + 120, b + 240, b + 360, b + 480),
              c.packed)
        << c.tap;
    EXPECT_EQ(ozmr::ownFilterPackKernel(&k434[47], 4, 3, 4, b), c.packed) << c.tap;
  }
}

// Packs taps (in reversed order already) as a row of the general layout.
std::unique_ptr<AlignedEntries<int16_t>> packRow(const std::vector<int32_t>& reversedTaps) {
  const int32_t kw = static_cast<int32_t>(reversedTaps.size());
  // The packer reverses its input, so the taps are reversed here first and the two cancel out: {a,
  // b, c} becomes {c, b, a} and is packed as a, b, c. Callers can then weigh src[x + i] with
  // taps[i] directly.
  std::vector<int32_t> forward(reversedTaps.rbegin(), reversedTaps.rend());
  auto area = std::make_unique<AlignedEntries<int16_t>>(ozmr::ownFilterPackedRowBytes(kw) / 2);
  EXPECT_EQ(ozmr::ownFilterPackKernel(&forward.back(), kw, 1, 1, area->data()), 1);
  return area;
}

TEST(FilterRows, AccumRowGivesEveryOutputTheWholeKernelRow) {
  std::mt19937 rng(7);
  // Taps stay within the range the packers accept, otherwise packRow would fail. Samples cover the
  // full int16 range, so sums of several products can exceed 32 bits and exercise the wrapping.
  std::uniform_int_distribution<int32_t> sample(-32768, 32767), tap(-32767, 32766);
  for (const int32_t kw : {1, 2, 3, 4, 5, 7, 8, 11})
    for (const int32_t w : {1, 3, 7, 8, 9, 16, 17, 31, 32, 47, 100})
      for (const int32_t notFirst : {0, 1}) {
        std::vector<int32_t> taps(kw);
        for (auto& t : taps) t = tap(rng);
        auto packed = packRow(taps);
        // exactly the columns the row kernel may read
        std::vector<int16_t> src(static_cast<size_t>(w + kw - 1));
        for (auto& s : src) s = static_cast<int16_t>(sample(rng));
        // Four entries beyond w show whether the kernel writes past the row. They are inside the
        // buffer, so they are compared by value and not through the guards.
        AlignedEntries<int32_t> row(static_cast<size_t>(w) + 4);
        // Random starting contents make a wrong notFirst visible: adding where the row should be
        // overwritten leaves the old value in the sum, and the reverse loses it.
        for (int32_t x = 0; x < w + 4; ++x) row.data()[x] = static_cast<int32_t>(rng());
        const std::vector<int32_t> before(row.data(), row.data() + w + 4);
        ozmr::ownFilterAccumRow_16s(src.data(), row.data(), packed->data(), w, kw, notFirst);
        for (int32_t x = 0; x < w + 4; ++x) {
          // The expected sum is formed in uint32_t, where overflow wraps modulo 2^32. The same
          // additions in int32_t would be undefined behaviour.
          uint32_t want = static_cast<uint32_t>(before[x]);
          if (x < w) {
            uint32_t value = 0;
            for (int32_t i = 0; i < kw; ++i)
              value += static_cast<uint32_t>(static_cast<int64_t>(taps[i]) * src[x + i]);
            // With notFirst 0 the old entry is replaced, otherwise the new row sum is added to it.
            // For x >= w this line is not reached, so want keeps the entry from before the call.
            want = notFirst ? want + value : value;
          }
          ASSERT_EQ(row.data()[x], static_cast<int32_t>(want))
              << "kw " << kw << " W " << w << " notFirst " << notFirst << " at " << x;
        }
      }
}

// A random cube kernel, packed, over K source slices of `rowsPerSlice` rows:
// each slice its own exact-size block whose last row is exactly W + K - 1
// long, so a read past the footprint is caught by the sanitizer.
template <int K>
struct CubeWindow {
  // step is the distance between source rows in int16 entries. It is three more than the w + K - 1
  // entries a row's window covers, so a kernel that mistakes the footprint for the step reads from
  // the wrong columns.
  int32_t width, step;
  std::vector<int32_t> kernel;
  std::unique_ptr<AlignedEntries<int16_t>> area;
  std::vector<std::unique_ptr<int16_t[]>> slices;
  // These point into slices and area, which own the memory, in the array-of-pointers form the row
  // kernels take. Slice s goes with block s.
  const int16_t* rows[K];
  const int16_t* blocks[K];

  CubeWindow(int32_t w, int32_t rowsPerSlice, uint32_t seed)
      : width(w), step(w + K + 2), kernel(K * K * K) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767), tap(-32767, 32766);
    // A tap outside this range would make packCubeKernel report a failure.
    for (auto& t : kernel) t = tap(rng);
    area = packCubeKernel<K>(kernel);
    const int32_t blockShorts = K * ozmr::ownFilterPackedRowBytes(K) / 2;
    for (int s = 0; s < K; ++s) {
      // All rows but the last take a full step, and the last stops at its footprint. With K = 3, w
      // = 8 and 3 rows the step is 13, so n = 2 * 13 + 10 = 36 instead of 39.
      const size_t n = static_cast<size_t>(rowsPerSlice - 1) * step + w + K - 1;
      slices.emplace_back(new int16_t[n]);
      for (size_t i = 0; i < n; ++i) slices.back()[i] = static_cast<int16_t>(sample(rng));
      rows[s] = slices.back().get();
      blocks[s] = area->data() + s * blockShorts;
    }
  }

  // The wrapped sum of output x of the destination row whose window begins
  // at row y: reversed tap R[(b * K + j) * K + i] = K[n - 1 - ...] weighs row
  // y + j of slice b, column x + i.
  int32_t plainSum(int32_t x, int32_t y) const {
    // The index runs from the end of the forward kernel: for K = 3, b = j = i = 0 picks kernel[26]
    // and b = j = i = 2 picks kernel[0]. This works from the unpacked taps, so an error in the
    // packed layout shows up as a wrong sum too.
    const int32_t n = K * K * K;
    uint32_t sum = 0;
    for (int b = 0; b < K; ++b)
      for (int j = 0; j < K; ++j)
        for (int i = 0; i < K; ++i)
          sum += static_cast<uint32_t>(static_cast<int64_t>(kernel[n - 1 - ((b * K + j) * K + i)]) *
                                       rows[b][(y + j) * step + x + i]);
    return static_cast<int32_t>(sum);
  }
};

// The cube row kernels against the plain sum over the window's rows.
template <int K>
void checkCubeRow(int32_t w, uint32_t seed) {
  // K rows per slice are just enough for the window of a single destination row.
  const CubeWindow<K> win(w, K, seed);
  AlignedEntries<int32_t> row(static_cast<size_t>(w) + 4);
  // The marker -7 is checked again in the four entries after w, to catch a vector store that is
  // wider than the remainder of the row.
  for (int32_t x = 0; x < w + 4; ++x) row.data()[x] = -7;
  if constexpr (K == 3)
    ozmr::ownFilterRow333_16s(win.rows, win.step, row.data(), win.blocks, w);
  else
    ozmr::ownFilterRow555_16s(win.rows, win.step, row.data(), win.blocks, w);
  // A failed ASSERT returns from this helper and not from the calling test, so the sweep goes on
  // with the next width.
  for (int32_t x = 0; x < w; ++x)
    ASSERT_EQ(row.data()[x], win.plainSum(x, 0)) << K << "^3 W " << w << " at " << x;
  for (int32_t x = w; x < w + 4; ++x) ASSERT_EQ(row.data()[x], -7) << "written past W at " << x;
}

TEST(FilterRows, CubeKernelsMatchThePlainSumAtEveryWidth) {
  // Consecutive widths from 1 to 40 give each remainder modulo 4, 8 and 16 several times,
  // including rows shorter than one vector. The seeds depend on the width, so a failing case can
  // be repeated.
  for (int32_t w = 1; w <= 40; ++w) {
    checkCubeRow<3>(w, static_cast<uint32_t>(w));
    checkCubeRow<5>(w, static_cast<uint32_t>(w + 1000));
  }
  checkCubeRow<3>(100, 5);
  checkCubeRow<5>(100, 6);
}

// The cube kernels that filter several destination rows at once, against
// the plain sums of each row put through the row conversion, byte for byte:
// every width, row counts that leave each remainder of a group of rows,
// every conversion and destinations at every 16-bit misalignment.
struct CubeRowsCase {
  // count is the number of destination rows filtered by one call.
  int32_t width, count;
  float reciprocal;
  int32_t shift;
  // In bytes, and even, so that the int16 destination stays aligned to its own element size.
  size_t dstOffset;
};

template <int K>
void checkCubeRowsTogether(const CubeRowsCase& c, uint32_t seed) {
  const int32_t w = c.width;
  // Neighbouring destination rows share source rows: row y reads rows y to y + K - 1 of each
  // slice. Four destination rows of a 3^3 kernel therefore need 4 + 3 - 1 = 6 source rows.
  const CubeWindow<K> win(w, c.count + K - 1, seed);
  // Counted in int16 entries, not bytes. The three spare entries after each row must keep the 0xCD
  // fill, which reads as 0xCDCD; the guards could not catch an overrun between two rows.
  const int32_t dstStep = w + 3;
  GuardedBuffer dst(static_cast<size_t>(c.count) * dstStep * 2, c.dstOffset);
  int16_t* out = dst.as<int16_t>();
  if constexpr (K == 3)
    ozmr::ownFilterRows333_16s(win.rows, win.step, out, dstStep, c.count, win.blocks, w,
                               c.reciprocal, c.shift);
  else
    ozmr::ownFilterRows555_16s(win.rows, win.step, out, dstStep, c.count, win.blocks, w,
                               c.reciprocal, c.shift);
  AlignedEntries<int32_t> sums(static_cast<size_t>(w));
  GuardedBuffer want(static_cast<size_t>(w) * 2);
  for (int32_t y = 0; y < c.count; ++y) {
    for (int32_t x = 0; x < w; ++x) sums.data()[x] = win.plainSum(x, y);
    // The expected row goes through the library's own single-row conversion, so this test
    // establishes agreement between the two paths. The conversion itself is compared with plain
    // arithmetic in the FilterConvert tests.
    ozmr::ownFilterStoreIntRow_16s(sums.data(), want.as<int16_t>(), c.reciprocal, c.shift, w);
    for (int32_t x = 0; x < w; ++x)
      ASSERT_EQ(out[y * dstStep + x], want.as<int16_t>()[x])
          << K << "^3 W " << w << " rows " << c.count << " shift " << c.shift << " rcp "
          << c.reciprocal << " offset " << c.dstOffset << " at (" << x << ", " << y << ")";
    for (int32_t x = w; x < dstStep; ++x)
      ASSERT_EQ(out[y * dstStep + x], static_cast<int16_t>(0xCDCD))
          << K << "^3 W " << w << " written past the row at (" << x << ", " << y << ")";
  }
  ASSERT_TRUE(dst.guardsIntact()) << K << "^3 W " << w << " rows " << c.count;
}

TEST(FilterRows, CubeRowsTogetherEqualEachRowConvertedAlone) {
  struct Conversion { float reciprocal; int32_t shift; };
  // In order: saturation alone, a right shift by 3, a reciprocal for division by 27, and a
  // negative reciprocal, which flips the sign before saturating.
  const Conversion kConversions[] = {{1.0f, 0}, {1.0f, 3}, {1.0f / 27, 0}, {-1.0f, 0}};
  uint32_t seed = 1;
  for (const Conversion v : kConversions)
    for (int32_t w = 1; w <= 40; ++w)
      for (const int32_t count : {1, 2, 3, 4, 5, 7}) {
        // w % 8 steps the destination through byte offsets 0, 2, ... 14 as the width grows, which
        // covers each int16 position within a 16-byte vector.
        const CubeRowsCase c{w, count, v.reciprocal, v.shift, 2 * static_cast<size_t>(w % 8)};
        checkCubeRowsTogether<3>(c, ++seed);
        checkCubeRowsTogether<5>(c, ++seed);
      }
  // Wide rows spend most of their length in the main loop; 255 and 256 differ in whether a
  // remainder follows it. Eight rows are filtered at once.
  for (const int32_t w : {64, 100, 255, 256})
    for (const size_t offset : {0, 2, 6, 14}) {
      const CubeRowsCase c{w, 8, 1.0f / 27, 0, offset};
      checkCubeRowsTogether<3>(c, ++seed);
      checkCubeRowsTogether<5>(c, ++seed);
    }
}

TEST(FilterConvert, IntRowShiftRoundsTiesToEvenAndSaturates) {
  struct Case { int32_t entry; float reciprocal; int32_t shift; int16_t want; };
  // Ties go to the even neighbour: 5 / 2 = 2.5 gives 2, while 7 / 2 = 3.5 gives 4. INT_MAX with
  // shift 30 must give 2, although adding a rounding half to it first would overflow 32 bits.
  // INT_MIN with reciprocal -1 gives +2^31, which does not fit int32, and still has to end at
  // 32767.
  const Case kCases[] = {
      {5, 1.0f, 1, 2},         {7, 1.0f, 1, 4},          {-1, 1.0f, 1, 0},
      {-3, 1.0f, 1, -2},       {3, 1.0f, 1, 2},          {9, 1.0f, 1, 4},
      {INT_MAX, 1.0f, 1, 32767}, {INT_MAX, 1.0f, 30, 2},  {INT_MIN, 1.0f, 30, -2},
      {INT_MIN, 1.0f, 1, -32768}, {6, 1.0f, 2, 2},        {10, 1.0f, 2, 2},
      {-6, 1.0f, 2, -2},       {-10, 1.0f, 2, -2},       {40000, 1.0f, 0, 32767},
      {-40000, 1.0f, 0, -32768}, {32767, 1.0f, 0, 32767}, {-32768, 1.0f, 0, -32768},
      {INT_MIN, -1.0f, 0, 32767}, {INT_MAX, -1.0f, 0, -32768}, {INT_MAX, 1.0f / 3, 0, 32767},
      {10, 1.0f / 3, 0, 3},    {11, 1.0f / 3, 0, 4},     {-11, 1.0f / 3, 0, -4},
  };
  for (const Case c : kCases)
    for (const int32_t w : {1, 4, 8, 13, 16, 29}) {
      AlignedEntries<int32_t> row(static_cast<size_t>(w));
      // One value fills the row, so vector lanes and remainder entries must give the same answer.
      for (int32_t x = 0; x < w; ++x) row.data()[x] = c.entry;
      GuardedBuffer dst(static_cast<size_t>(w) * 2, 6);
      ozmr::ownFilterStoreIntRow_16s(row.data(), dst.as<int16_t>(), c.reciprocal, c.shift, w);
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(dst.as<int16_t>()[x], c.want)
            << "entry " << c.entry << " shift " << c.shift << " rcp " << c.reciprocal << " W " << w
            << " at " << x;
      ASSERT_TRUE(dst.guardsIntact());
    }
}

TEST(FilterConvert, IntRowMatchesPlainArithmeticOnRandomEntries) {
  std::mt19937 rng(11);
  for (const int32_t shift : {0, 1, 3, 17, 30})
    for (const float reciprocal : {1.0f, 1.0f / 27, -1.0f / 3, 1.0f / 6}) {
      // Shift and reciprocal are alternatives: a nonzero shift is tested just with the reciprocal
      // 1.0f that the divisor plan pairs with it.
      if (shift != 0 && reciprocal != 1.0f) continue;
      const int32_t w = 37;
      AlignedEntries<int32_t> row(w);
      // The right shift by 0 to 12 bits mixes magnitudes. After 12 bits an entry lies within about
      // 2^19, which 1/27 brings to roughly 19418, inside the int16 range, whereas unshifted
      // entries mostly saturate.
      for (int32_t x = 0; x < w; ++x)
        row.data()[x] = static_cast<int32_t>(rng()) >> (x % 13);
      GuardedBuffer dst(static_cast<size_t>(w) * 2, 10);
      ozmr::ownFilterStoreIntRow_16s(row.data(), dst.as<int16_t>(), reciprocal, shift, w);
      for (int32_t x = 0; x < w; ++x) {
        const int32_t e = row.data()[x];
        // 64 bits hold any of the three results before saturation. In the reciprocal case the
        // product is formed in float first, because rounding e to 24 bits and then rounding the
        // product can give another integer than exact division would.
        int64_t want;
        if (shift != 0)
          want = ozmr_test::divideHalfEven(e, int64_t{1} << shift);
        else if (reciprocal == 1.0f)
          want = e;
        else
          want = static_cast<int64_t>(std::nearbyint(double(static_cast<float>(e) * reciprocal)));
        ASSERT_EQ(dst.as<int16_t>()[x], ozmr_test::saturate16(want))
            << "entry " << e << " shift " << shift << " rcp " << reciprocal;
      }
      ASSERT_TRUE(dst.guardsIntact());
    }
}

TEST(FilterConvert, IntRowReciprocalSaturatesAtTheExtremesInEveryMode) {
  // reciprocals on both sides of 0.5 in magnitude, entries at the ends of
  // the 32-bit range and where the quotient leaves the 16-bit range
  const float kReciprocals[] = {0.5f, -0.5f, std::nextafter(0.5f, 1.0f),
                                std::nextafter(-0.5f, -1.0f), 1.0f / 3, -1.0f, 0.25f};
  const int32_t kEntries[] = {INT_MIN,    INT_MIN + 1, INT_MAX, INT_MAX - 1, 1 << 30, -(1 << 30),
                              65533,      65534,       65535,   65536,       -65535,  -65536,
                              -65537,     -65538,      98301,   -98304,      0,       1,
                              -1,         3,           -3,      131071,      -131071};
  // The list has 23 entries, which is not a multiple of 4 or 8, so the last ones fall to the
  // remainder of a vector loop. Reordering the list changes which values are tested there.
  constexpr int32_t w = static_cast<int32_t>(sizeof(kEntries) / sizeof(kEntries[0]));
  AlignedEntries<int32_t> row(w);
  for (int32_t x = 0; x < w; ++x) row.data()[x] = kEntries[x];
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
    for (const float r : kReciprocals) {
      GuardedBuffer dst(static_cast<size_t>(w) * 2, 4);
      ozmr_test::ScopedRounding scoped(mode);
      ozmr::ownFilterStoreIntRow_16s(row.data(), dst.as<int16_t>(), r, 0, w);
      for (int32_t x = 0; x < w; ++x) {
        // volatile keeps the compiler from folding the conversion and the product under the
        // default rounding mode. The conversion depends on the mode as well: INT_MAX becomes
        // 2147483648 to nearest but 2147483520 toward zero.
        volatile float entry = static_cast<float>(kEntries[x]);
        volatile float product = entry * r;  // in the current mode, as the library forms it
        // nearbyint follows the current mode, so the expectation changes with it: 65533 * 0.5 =
        // 32766.5 gives 32766 to nearest and 32767 upward. The 64-bit and float row tests below
        // expect one result in all four modes.
        const int64_t want = static_cast<int64_t>(std::nearbyint(static_cast<double>(product)));
        ASSERT_EQ(dst.as<int16_t>()[x], ozmr_test::saturate16(want))
            << "entry " << kEntries[x] << " rcp " << r << " mode " << mode;
      }
      ASSERT_TRUE(dst.guardsIntact());
    }
}

TEST(FilterConvert, DivisorPlanPicksTheModeByThePowerOfTwoTest) {
  struct Case { int32_t d; int32_t mode; int32_t shift; int32_t half; float reciprocal; };
  // Only positive powers of two above 1 take the shift: 1024 gives shift 10 and half 512. Negative
  // divisors use the reciprocal even when their magnitude is a power of two, as -2 and INT_MIN
  // show. INT_MAX rounds to 2^31 as a float, hence its reciprocal.
  const Case kCases[] = {
      {1, ozmr::DivisorNone, 0, 0, 1.0f},
      {2, ozmr::DivisorShift, 1, 1, 1.0f},
      {1024, ozmr::DivisorShift, 10, 512, 1.0f},
      {1 << 30, ozmr::DivisorShift, 30, 1 << 29, 1.0f},
      {3, ozmr::DivisorReciprocal, 0, 0, 1.0f / 3},
      {-1, ozmr::DivisorReciprocal, 0, 0, -1.0f},
      {-2, ozmr::DivisorReciprocal, 0, 0, -0.5f},
      {6, ozmr::DivisorReciprocal, 0, 0, 1.0f / 6},
      {INT_MIN, ozmr::DivisorReciprocal, 0, 0, -1.0f / 2147483648.0f},
      {INT_MAX, ozmr::DivisorReciprocal, 0, 0, 1.0f / 2147483648.0f},
  };
  for (const Case c : kCases) {
    const auto plan = ozmr::ownFilterDivisorPlan(c.d);
    EXPECT_EQ(plan.mode, c.mode) << c.d;
    EXPECT_EQ(plan.shift, c.shift) << c.d;
    // half is compared just for the shift mode, so its value in the other modes is not pinned down
    // by this test.
    if (c.mode == ozmr::DivisorShift) {
      EXPECT_EQ(plan.half, c.half) << c.d;
    }
    EXPECT_EQ(plan.reciprocal, c.reciprocal) << c.d;
    EXPECT_EQ(plan.divisorAsFloat, static_cast<float>(c.d)) << c.d;
  }
}

TEST(FilterConvert, RoundOfA64BitSumTiesToEvenAndSaturates) {
  struct Case { int64_t sum; int32_t d; int32_t want; };
  // These sums reach the three plan modes: d = 1, powers of two, and the rest. 15 / 6 = 2.5 goes
  // to 2, and 3 * 2^30 over INT_MIN is -1.5 and goes to -2. Near the limit, 196597 / 6 = 32766.17
  // must stay 32766 while 196601 / 6 = 32766.83 becomes 32767.
  const Case kCases[] = {
      {5, 2, 2},   {7, 2, 4},   {-1, 2, 0},   {-3, 2, -2},   {5, -1, -5},  {5, 1, 5},
      {9, 6, 2},   {15, 6, 2},  {-9, 6, -2},  {-15, 6, -2},  {3, 6, 0},    {-3, 6, 0},
      {4, 6, 1},   {-4, 6, -1}, {1, 3, 0},    {2, 3, 1},     {-2, 3, -1},
      {int64_t{1} << 40, 1, 32767}, {-(int64_t{1} << 40), 1, -32768},
      {int64_t{1} << 40, 1 << 20, 32767}, {(int64_t{1} << 30) - 1, INT_MIN, 0},
      {-((int64_t{1} << 30) - 1), INT_MIN, 0}, {int64_t{3} << 30, INT_MIN, -2},
      {98301LL * 32767, 3, 32767}, {-98301LL * 32767, 3, -32768}, {65533, 2, 32766},
      {65535, 2, 32767}, {196601, 6, 32767}, {196597, 6, 32766},
  };
  for (const Case c : kCases) {
    const auto plan = ozmr::ownFilterDivisorPlan(c.d);
    // The same want applies in each mode, so the rounding may not depend on the floating-point
    // environment of the caller.
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      ozmr_test::ScopedRounding scoped(mode);
      EXPECT_EQ(ozmr::ownFilterRound_16s(c.sum, &plan), c.want)
          << "sum " << c.sum << " d " << c.d << " mode " << mode;
    }
  }
}

TEST(FilterConvert, FloatRowClampsAndRoundsTiesToEvenInEveryMode) {
  struct Case { float value; float reciprocal; int16_t want; };
  // The tie is judged after the multiplication: 7 * 0.5 = 3.5 gives 4 and 5 * 0.5 = 2.5 gives 2.
  // Values such as 3.0e9f lie beyond int32 as well as int16, so they must be clamped before any
  // conversion to a 32-bit integer.
  const Case kCases[] = {
      {0.5f, 1.0f, 0},        {1.5f, 1.0f, 2},       {2.5f, 1.0f, 2},      {-0.5f, 1.0f, 0},
      {-1.5f, 1.0f, -2},      {-2.5f, 1.0f, -2},     {2.49f, 1.0f, 2},     {2.51f, 1.0f, 3},
      {-2.51f, 1.0f, -3},     {32766.5f, 1.0f, 32766}, {32767.5f, 1.0f, 32767},
      {1e9f, 1.0f, 32767},    {-1e9f, 1.0f, -32768}, {-32768.5f, 1.0f, -32768},
      {7.0f, 0.5f, 4},        {5.0f, 0.5f, 2},       {27000.0f, 1.0f / 27, 1000},
      {0.0f, 1.0f, 0},        {-0.3f, 1.0f, 0},      {3.0e9f, -1.0f, -32768},
  };
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
    for (const Case c : kCases) {
      // Nine entries are two vectors of four and one left over, so the remainder path has to clamp
      // and round in the same way.
      const int32_t w = 9;
      std::vector<float> row(w, c.value);
      GuardedBuffer dst(static_cast<size_t>(w) * 2, 2);
      {
        // The inner block limits the changed rounding mode to the conversion call; the comparisons
        // run after it ends.
        ozmr_test::ScopedRounding scoped(mode);
        ozmr::ownFilterStoreFloatRow_16s(row.data(), dst.as<int16_t>(), w, c.reciprocal);
      }
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(dst.as<int16_t>()[x], c.want) << "value " << c.value << " mode " << mode;
      ASSERT_TRUE(dst.guardsIntact());
    }
  // A zero or negative width must return without reading the null source or writing the
  // destination, whose eight bytes keep the 0xCD fill. The width comes before the reciprocal here,
  // unlike in the int row conversion.
  GuardedBuffer untouched(8, 0);
  ozmr::ownFilterStoreFloatRow_16s(nullptr, untouched.as<int16_t>(), 0, 1.0f);
  ozmr::ownFilterStoreFloatRow_16s(nullptr, untouched.as<int16_t>(), -3, 1.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(untouched.data()[i], 0xCD);
}

}  // namespace
