// The filter's exports: the buffer query, the argument checks and their
// order, and the split of a call over threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/filter_fixtures.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::FilterDestination;
using ozmr_test::FilterSource;
using ozmr_test::GuardedBuffer;
using ozmr_test::ScopedThreads;

// The sizes these tests expect on success are positive, so finding this negative value in the
// output afterwards shows that the query stored nothing there.
constexpr int32_t kUnwritten = -12345;

TEST(FilterBufSize, ReportsThePerThreadSizeTimesTheThreadCount) {
  struct Case { VolumeSize dst; VolumeSize k; int32_t threads; int32_t want; };
  // The per-thread size behind these rows is 16 * even kernel width * kernel height * kernel
  // depth, plus 4 * the destination width rounded up to a multiple of 16, plus 64. For width 100
  // and a 3x3x3 kernel that is 16 * 4 * 3 * 3 = 576, plus 4 * 112 = 448, plus 64, which makes
  // 1088.
  const Case kCases[] = {
      {{100, 7, 3}, {3, 3, 3}, 1, 1088},
      {{100, 7, 3}, {3, 3, 3}, 3, 3 * 1088},
      {{100, 7, 3}, {3, 3, 3}, 8, 8 * 1088},
      // a thread count of 0 or less still means one thread
      {{100, 7, 3}, {3, 3, 3}, 0, 1088},
      {{100, 7, 3}, {3, 3, 3}, -1, 1088},
      // an odd kernel width is rounded up to even
      {{16, 1, 1}, {5, 4, 2}, 1, 16 * 6 * 4 * 2 + 4 * 16 + 64},
      {{16, 1, 1}, {6, 4, 2}, 1, 16 * 6 * 4 * 2 + 4 * 16 + 64},
      {{17, 9, 9}, {1, 1, 1}, 2, 2 * (16 * 2 + 4 * 32 + 64)},
      {{1, 1, 1}, {5, 5, 5}, 1, 16 * 6 * 25 + 64 + 64},
  };
  for (const Case c : kCases) {
    ScopedThreads threads(c.threads);
    int32_t size = kUnwritten;
    ASSERT_EQ(ozmr_impl::ozmrFilterGetBufSize(c.dst, c.k, 1, &size), StatusOk);
    EXPECT_EQ(size, c.want) << "threads " << c.threads << " kernel width " << c.k.width;
  }
}

TEST(FilterBufSize, ChecksInOrderAndWritesNothingOnFailure) {
  struct Case { VolumeSize dst; VolumeSize k; int32_t channels; bool nullSize; int32_t threads; Status want; };
  // Rows that break two rules at once fix the order: a null size pointer wins over a width of 0,
  // and a zero width or kernel width wins over two channels. The last rows need the thread count
  // in the range check: at width 1 << 28 one thread takes 2^30 + 640 bytes, which fits, but two
  // take 2^31 + 1280.
  const Case kCases[] = {
      {{0, 1, 1}, {3, 3, 3}, 1, true, 1, StatusNullPointer},
      {{0, 4, 4}, {3, 3, 3}, 2, false, 1, StatusBadSize},
      {{4, -1, 4}, {3, 3, 3}, 1, false, 1, StatusBadSize},
      {{4, 4, 0}, {3, 3, 3}, 1, false, 1, StatusBadSize},
      {{4, 4, 4}, {0, 3, 3}, 2, false, 1, StatusBadSize},
      {{4, 4, 4}, {3, 3, -2}, 1, false, 1, StatusBadSize},
      {{4, 4, 4}, {3, 3, 3}, 2, false, 1, StatusBadChannelCount},
      {{4, 4, 4}, {3, 3, 3}, 0, false, 1, StatusBadChannelCount},
      // totals beyond 2^31 - 1 bytes are refused rather than wrapped
      {{4, 4, 4}, {1000, 1000, 1000}, 1, false, 1, StatusBadSize},
      {{4, 4, 4}, {INT32_MAX, INT32_MAX, INT32_MAX}, 1, false, 1, StatusBadSize},
      {{INT32_MAX, 4, 4}, {INT32_MAX, INT32_MAX, 1}, 1, false, 1, StatusBadSize},
      {{INT32_MAX, 4, 4}, {1, 1, 1}, 1, false, 1, StatusBadSize},
      {{4, 4, 4}, {3, 3, 3}, 1, false, INT32_MAX, StatusBadSize},
      {{1 << 28, 1, 1}, {3, 3, 3}, 1, false, 2, StatusBadSize},
      {{(1 << 26), 1, 1}, {3, 3, 3}, 1, false, 8, StatusBadSize},
  };
  for (const Case c : kCases) {
    ScopedThreads threads(c.threads);
    int32_t size = kUnwritten;
    EXPECT_EQ(ozmr_impl::ozmrFilterGetBufSize(c.dst, c.k, c.channels, c.nullSize ? nullptr : &size),
              c.want)
        << c.dst.width << "x" << c.dst.height << "x" << c.dst.depth << " channels " << c.channels;
    EXPECT_EQ(size, kUnwritten);
  }
  // the largest total that still fits is reported
  ScopedThreads one(1);
  int32_t size = 0;
  // The size moves in steps of 64 bytes as the width grows by 16. This width is 536870736, so the
  // size is 4 * 536870736 + 576 + 64 = 2147483584, 63 below INT32_MAX, and the next step would
  // reach 2^31.
  ASSERT_EQ(ozmr_impl::ozmrFilterGetBufSize({(INT32_MAX - 64 - 16 * 4 * 9) / 4 / 16 * 16, 1, 1},
                                            {3, 3, 3}, 1, &size),
            StatusOk);
  EXPECT_GT(size, INT32_MAX - 128);
}

// A small valid call whose arguments each test spoils in turn.
struct FilterCall {
  VolumeSize size{4, 3, 2};
  VolumeSize k{3, 3, 3};
  VolumePoint anchor{1, 1, 1};
  // Members are initialised in declaration order, so size, k and anchor have to stay above the
  // source and destination that are built from them.
  FilterSource src{size, k, anchor};
  FilterDestination dst{size};
  // One tap for each of the 3 * 3 * 3 positions. A test row that passes a larger kernel size
  // relies on the call failing before it reads the taps.
  std::vector<int32_t> kernel = std::vector<int32_t>(27, 1);
  // One thread needs 704 bytes for this call and 2528 for the 5x5x5 kernel that a later test runs
  // with the same buffer. The fixed size is enough because volumes this small are not split over
  // threads.
  GuardedBuffer buffer{4096, 1};
};

TEST(FilterChecks, ReturnsTheFirstFailingCodeAndWritesNothing) {
  struct Case {
    const char* what;
    bool nullSrc, nullDst, nullKernel, nullBuffer;
    VolumeSize size, k;
    int32_t divisor;
    Status want;
  };
  const VolumeSize ok{4, 3, 2}, k3{3, 3, 3};
  // The row with a null buffer, zero sizes and a zero divisor together shows that pointers are
  // tested before values. The last row would need a buffer of more than 16 * 10^9 bytes, which the
  // filter has to refuse by itself, without a prior size query.
  const Case kCases[] = {
      {"null source", true, false, false, false, ok, k3, 1, StatusNullPointer},
      {"null destination", false, true, false, false, ok, k3, 1, StatusNullPointer},
      {"null kernel", false, false, true, false, ok, k3, 1, StatusNullPointer},
      {"null buffer", false, false, false, true, ok, k3, 1, StatusNullPointer},
      {"null buffer before sizes", false, false, false, true, {0, 0, 0}, {0, 0, 0}, 0,
       StatusNullPointer},
      {"zero width", false, false, false, false, {0, 3, 2}, k3, 1, StatusBadSize},
      {"negative height", false, false, false, false, {4, -3, 2}, k3, 0, StatusBadSize},
      {"zero depth", false, false, false, false, {4, 3, 0}, {0, 3, 3}, 1, StatusBadSize},
      {"zero kernel width", false, false, false, false, ok, {0, 3, 3}, 0, StatusBadSize},
      {"negative kernel depth", false, false, false, false, ok, {3, 3, -1}, 1, StatusBadSize},
      {"zero divisor last", false, false, false, false, ok, k3, 0, StatusBadSize},
      {"unsizable buffer", false, false, false, false, ok, {1000, 1000, 1000}, 1, StatusBadSize},
  };
  for (const Case c : kCases) {
    // A fresh call for each row keeps a stray write made by one row from being reported against
    // the next.
    FilterCall call;
    const Status st = ozmr_impl::ozmrFilter_16s_C1PV(
        c.nullSrc ? nullptr : call.src.slices(), call.src.stepBytes(),
        c.nullDst ? nullptr : call.dst.slices(), call.dst.stepBytes(), c.size,
        c.nullKernel ? nullptr : call.kernel.data(), c.k, call.anchor, c.divisor,
        c.nullBuffer ? nullptr : call.buffer.data());
    EXPECT_EQ(st, c.want) << c.what;
    EXPECT_TRUE(call.dst.untouched()) << c.what;
    bool bufferUntouched = call.buffer.guardsIntact();
    // 0xCD is the fill a guarded buffer starts with when none is given. Folding the bytes into one
    // flag yields a single message for a row rather than up to 4096.
    for (size_t i = 0; i < call.buffer.size(); ++i) bufferUntouched &= call.buffer.data()[i] == 0xCD;
    EXPECT_TRUE(bufferUntouched) << c.what;
  }
}

TEST(FilterChecks, AcceptsWhatItDoesNotCheck) {
  // an anchor outside the kernel, a kernel larger than the volume, a negative row step
  FilterCall call;
  const VolumeSize size{2, 2, 1}, k{5, 5, 5};
  const VolumePoint anchor{7, -3, 9};
  // The source is built for this kernel and anchor, which must match those passed to the filter.
  // The one inside FilterCall was made for a 3x3x3 kernel and a different volume, so it is not
  // used here.
  FilterSource src(size, k, anchor);
  src.fillRandom(3, -100, 100);
  FilterDestination dst(size);
  const std::vector<int32_t> kernel(125, 1);
  EXPECT_EQ(ozmr_impl::ozmrFilter_16s_C1PV(src.slices(), src.stepBytes(), dst.slices(),
                                           dst.stepBytes(), size, kernel.data(), k, anchor, 1,
                                           call.buffer.data()),
            StatusOk);
  // the destination rows run upwards from the last row
  FilterDestination up(size);
  // Dividing the step by 2 turns bytes into int16_t samples, so this is row 1, the last of two.
  // With the step negated, result row y lands in row 1 - y, which is what the final loop compares.
  // Depth 1 needs just one slice pointer.
  std::vector<int16_t*> bottom{up.slices()[0] + up.stepBytes() / 2};
  EXPECT_EQ(ozmr_impl::ozmrFilter_16s_C1PV(src.slices(), src.stepBytes(), bottom.data(),
                                           -up.stepBytes(), size, kernel.data(), k, anchor, 1,
                                           call.buffer.data()),
            StatusOk);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(up.at(x, 1 - y, 0), dst.at(x, y, 0));
}

// ---- threads ---------------------------------------------------------------------

struct SplitCase {
  VolumeSize size;
  VolumeSize k;
  bool fullScaleTap;  // sends a cube kernel to its slow path
};

std::vector<int32_t> randomKernel(VolumeSize k, bool fullScale, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> tap(-50, 50);
  // The cast comes first so that the whole product is formed in size_t and not in int32_t.
  std::vector<int32_t> kernel(static_cast<size_t>(k.width) * k.height * k.depth);
  for (auto& t : kernel) t = tap(rng);
  // The kernel must have at least two taps for this index to exist. The other taps stay within -50
  // to 50, so this one alone is large.
  if (fullScale) kernel[1] = 32767;
  return kernel;
}

// Runs one call at the given thread count with an exact-size buffer from the
// query, returning the destination region and which buffer bytes changed.
struct SplitRun {
  std::vector<int16_t> region;
  // One flag for each work buffer byte, set where the fill byte is gone. A write that happens to
  // store 0xCD looks untouched, so read the flags over whole parts and not byte by byte.
  std::vector<bool> touched;
  int32_t bufferBytes = 0;
};

SplitRun runAt(int32_t threads, const FilterSource& src, VolumeSize size,
               const std::vector<int32_t>& kernel, VolumeSize k, VolumePoint anchor,
               int32_t divisor, size_t offset) {
  ScopedThreads scoped(threads);
  SplitRun run;
  // The query runs under the same thread count as the filter call below, since the size grows with
  // it. EXPECT is used because the ASSERT macros return without a value, which a function
  // returning a SplitRun does not allow.
  EXPECT_EQ(ozmr_impl::ozmrFilterGetBufSize(size, k, 1, &run.bufferBytes), StatusOk);
  GuardedBuffer buffer(static_cast<size_t>(run.bufferBytes), offset);
  FilterDestination dst(size, 3, 2 * offset);
  EXPECT_EQ(ozmr_impl::ozmrFilter_16s_C1PV(src.slices(), src.stepBytes(), dst.slices(),
                                           dst.stepBytes(), size, kernel.data(), k, anchor, divisor,
                                           buffer.data()),
            StatusOk);
  // The buffer has exactly the queried size, so a filter that needs even one byte more than the
  // query reports damages a guard here.
  EXPECT_TRUE(buffer.guardsIntact()) << "threads " << threads;
  EXPECT_TRUE(dst.onlyRegionWritten()) << "threads " << threads;
  run.region = dst.region();
  for (size_t i = 0; i < buffer.size(); ++i) run.touched.push_back(buffer.data()[i] != 0xCD);
  return run;
}

TEST(FilterThreads, ParallelResultsEqualSerialByteForByte) {
  const SplitCase kCases[] = {
      {{16, 16, 16}, {3, 3, 3}, false}, {{17, 16, 17}, {5, 5, 5}, false},
      {{16, 17, 33}, {4, 3, 3}, false}, {{16, 16, 16}, {3, 3, 3}, true},
      {{18, 16, 16}, {5, 5, 5}, true},  {{16, 16, 19}, {2, 3, 3}, false},
      {{15, 16, 16}, {3, 3, 3}, false}, {{16, 15, 16}, {4, 3, 3}, false},
      {{16, 16, 15}, {5, 5, 5}, false},
  };
  uint32_t seed = 40;
  for (const SplitCase c : kCases) {
    // The anchor sits on the first kernel row and the last kernel slice, so a mix-up between the
    // axes or between the two ends changes the result.
    const VolumePoint anchor{c.k.width / 2, 0, c.k.depth - 1};
    FilterSource src(c.size, c.k, anchor);
    src.fillRandom(seed, -2000, 2000);
    const auto kernel = randomKernel(c.k, c.fullScaleTap, seed++);
    for (const int32_t divisor : {1, 8, 27}) {
      const SplitRun serial = runAt(1, src, c.size, kernel, c.k, anchor, divisor, 0);
      for (const int32_t threads : {0, -1, 3, 8}) {
        // The mask turns the counts 0, -1, 3 and 8 into buffer offsets 0, 15, 3 and 8, so results
        // must not depend on where the buffer starts either. The serial run uses offset 0.
        const SplitRun parallel =
            runAt(threads, src, c.size, kernel, c.k, anchor, divisor, static_cast<size_t>(threads & 15));
        ASSERT_EQ(parallel.region.size(), serial.region.size());
        for (size_t i = 0; i < serial.region.size(); ++i) {
          // The region is stored with x fastest, then y, then z. In a 17x16x17 volume index 300
          // gives x = 300 % 17 = 11, y = 17 % 16 = 1 and z = 17 / 16 = 1.
          const int32_t x = static_cast<int32_t>(i % c.size.width);
          const int32_t y = static_cast<int32_t>(i / c.size.width % c.size.height);
          const int32_t z = static_cast<int32_t>(i / c.size.width / c.size.height);
          ASSERT_EQ(parallel.region[i], serial.region[i])
              << threads << " threads, " << c.size.width << "x" << c.size.height << "x"
              << c.size.depth << " kernel width " << c.k.width << " at (" << x << ", " << y
              << ", " << z << ")";
        }
      }
    }
  }
}

// Which parts of the work buffer a call used tells which threads ran: thread
// t of m works in the part that begins t * total / m bytes in.
std::vector<bool> partsUsed(const SplitRun& run, int32_t parts) {
  // parts must be the thread count the buffer was sized for, so that the parts are equal. With 8
  // parts of 704 bytes, byte 703 gives 703 * 8 / 5632 = 0 and byte 704 gives 1. The 64-bit product
  // keeps large buffers from overflowing.
  std::vector<bool> used(parts, false);
  for (size_t i = 0; i < run.touched.size(); ++i)
    if (run.touched[i]) used[static_cast<int64_t>(i) * parts / run.bufferBytes] = true;
  return used;
}

std::vector<bool> onlyPart(int32_t parts, int32_t used) {
  std::vector<bool> v(parts, false);
  v[used] = true;
  return v;
}

// Small volumes stay on the calling thread and large ones split; with more
// threads than slices every thread but the last gets none.
TEST(FilterThreads, EachThreadUsesItsOwnPartOfTheBuffer) {
  struct Case { VolumeSize size; int32_t threads; std::vector<bool> used; };
  // Each dimension drops to 15 in turn, and one of them below 16 is enough to keep the work in
  // part 0.
  const Case kCases[] = {
      {{16, 16, 16}, 8, std::vector<bool>(8, true)},
      {{16, 16, 17}, 4, std::vector<bool>(4, true)},
      {{15, 16, 16}, 8, onlyPart(8, 0)},
      {{16, 15, 16}, 8, onlyPart(8, 0)},
      {{16, 16, 15}, 8, onlyPart(8, 0)},
      {{16, 16, 16}, 1, {true}},
      {{16, 16, 16}, 32, onlyPart(32, 31)},
  };
  const VolumeSize k{3, 3, 3};
  const VolumePoint anchor{1, 1, 1};
  const auto kernel = randomKernel(k, false, 9);
  for (const Case& c : kCases) {
    // With a lower limit the runtime could start fewer threads than asked, and the expected parts
    // would mean nothing. The row is reported as failed, so it cannot pass unnoticed.
    if (omp_get_thread_limit() < c.threads) {
      ADD_FAILURE() << "the runtime allows fewer than " << c.threads << " threads";
      continue;
    }
    FilterSource src(c.size, k, anchor);
    src.fillRandom(5, -1000, 1000);
    const SplitRun serial = runAt(1, src, c.size, kernel, k, anchor, 3, 0);
    const SplitRun run = runAt(c.threads, src, c.size, kernel, k, anchor, 3, 5);
    EXPECT_EQ(partsUsed(run, c.threads), c.used)
        << c.size.width << "x" << c.size.height << "x" << c.size.depth << " at " << c.threads;
    EXPECT_EQ(run.region, serial.region) << c.threads << " threads";
  }
}

// Inside an outer parallel region the runtime gives the call one thread,
// which then filters every slice from the start of the buffer.
TEST(FilterThreads, ARegionOfOneThreadFiltersEverything) {
  const VolumeSize size{16, 16, 16}, k{5, 5, 5};
  const VolumePoint anchor{2, 2, 2};
  FilterSource src(size, k, anchor);
  src.fillRandom(8, -1000, 1000);
  const auto kernel = randomKernel(k, false, 11);
  const SplitRun serial = runAt(1, src, size, kernel, k, anchor, 9, 0);
  const int wasNested = omp_get_max_active_levels();
  // With one active level, a region opened inside the outer one runs on a single thread. The
  // former value is put back afterwards, since the setting would otherwise carry over into later
  // tests.
  omp_set_max_active_levels(1);
  SplitRun inner;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    // One of the two outer threads makes the call while the other waits at the end of the
    // construct, so the shared result is complete when it is read. The buffer is still sized for
    // four threads, which lets the last check see that three parts stayed unused.
    inner = runAt(4, src, size, kernel, k, anchor, 9, 1);
  }
  omp_set_max_active_levels(wasNested);
  EXPECT_EQ(inner.region, serial.region);
  EXPECT_EQ(partsUsed(inner, 4), (std::vector<bool>{true, false, false, false}));
}

}  // namespace
