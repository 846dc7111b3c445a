#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "kernels.h"
#include "support/frame_guard_pages.h"
#include "support/guarded_buffer.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::GuardPages;

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;
constexpr int64_t kProbe = -1;  // use the kernel that runs the probe itself

void zeroWith(uint8_t* d, int32_t n, int64_t cache) {
  if (cache == kProbe)
    ownZeroKernel_8u(d, n);
  else
    ownZeroKernelWithCache_8u(d, n, cache);
}

void copyWith(const uint8_t* s, uint8_t* d, int32_t n, int64_t cache) {
  if (cache == kProbe)
    ownCopyKernel_8u(s, d, n);
  else
    ownCopyKernelWithCache_8u(s, d, n, cache);
}

void fillRandom(uint8_t* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
  // no zero byte, so a byte the zero fill missed shows
  for (size_t i = 0; i < n; ++i) p[i] |= 1;
}

// A destination window with a sentinel band around the region, behind
// guard pages: the region may start at any offset from a 16-byte boundary.
class Destination {
 public:
  static constexpr size_t kBand = 64;
  static constexpr uint8_t kSentinel = 0xCD;
  Destination(size_t n, size_t offset) : pages_(n + 2 * kBand + 16), n_(n) {
    std::memset(pages_.begin(), kSentinel, pages_.size());
    d_ = pages_.begin() + kBand + offset;
  }
  uint8_t* data() { return d_; }
  // the first byte outside the region that changed, or -1
  int64_t firstStrayWrite() const {
    for (const uint8_t* p = pages_.begin(); p < pages_.end(); ++p) {
      if (p >= d_ && p < d_ + n_) continue;
      if (*p != kSentinel) return p - d_;
    }
    return -1;
  }

 private:
  GuardPages pages_;
  size_t n_;
  uint8_t* d_;
};

// ---- zero fill ----------------------------------------------------------

TEST(ZeroKernel, ShortAndMediumLengthsAtEveryOffset) {
  for (int32_t n = 1; n <= 300; ++n) {
    for (size_t off = 0; off < 16; ++off) {
      for (int64_t cache : {kProbe, int64_t(0), 256 * KiB}) {
        GuardedBuffer buf(n, off);
        fillRandom(buf.data(), n, n);
        zeroWith(buf.data(), n, cache);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buf.data()[i], 0) << "n " << n << " offset " << off << " byte " << i;
        ASSERT_TRUE(buf.guardsIntact()) << "n " << n << " offset " << off;
      }
    }
  }
}

TEST(ZeroKernel, LongRunsAroundTheStreamingThresholds) {
  struct Case {
    int32_t n;
    size_t offset;
    int64_t cache;
  };
  const Case cases[] = {
      {524288, 0, 256 * KiB},           // exactly 512 KiB: never asks the probe
      {524288 + 16, 0, 256 * KiB},      // streamed, nothing left over
      {524288 + 16 + 7, 5, 256 * KiB},  // head, streamed, short tail
      {524288 + 5, 0, 8 * MiB},         // below the cache size: ordinary stores
      {600013, 3, 0},                   // size unknown: ordinary stores
      {600001, 9, 599994},              // as many bytes left as the cache holds: streamed
      {600001, 9, 599995},              // one byte fewer than the cache: ordinary stores
      {524288 + 40, 11, kProbe},
  };
  for (const Case& c : cases) {
    Destination d(c.n, c.offset);
    fillRandom(d.data(), c.n, 7);
    zeroWith(d.data(), c.n, c.cache);
    const std::vector<uint8_t> zeros(c.n, 0);
    ASSERT_EQ(std::memcmp(d.data(), zeros.data(), c.n), 0) << "n " << c.n << " cache " << c.cache;
    ASSERT_EQ(d.firstStrayWrite(), -1) << "n " << c.n << " cache " << c.cache;
  }
}

// ---- copy ---------------------------------------------------------------

void expectCopied(const uint8_t* s, Destination& d, int32_t n, const char* what, size_t so, size_t dOff) {
  const int mismatch = std::memcmp(s, d.data(), n);
  if (mismatch != 0) {
    int32_t i = 0;
    while (s[i] == d.data()[i]) ++i;
    FAIL() << what << ": n " << n << " source offset " << so << " destination offset " << dOff << " byte " << i
           << ": " << int(d.data()[i]) << " instead of " << int(s[i]);
  }
  ASSERT_EQ(d.firstStrayWrite(), -1) << what << ": n " << n << " source offset " << so << " destination offset "
                                     << dOff;
}

// The source ends next to a guard page (within 15 bytes) or starts on one,
// so the shifted aligned loads and the line reads cannot stray unseen.
TEST(CopyKernel, ShortAndMediumLengthsAtEveryPairOfOffsets) {
  GuardPages source(4096);
  fillRandom(source.begin(), source.size(), 3);
  for (int32_t n = 1; n <= 300; ++n) {
    for (size_t so = 0; so < 16; ++so) {
      const uint8_t* s = source.endingNearGuard(n, so);
      for (size_t dOff = 0; dOff < 16; ++dOff) {
        Destination d(n, dOff);
        copyWith(s, d.data(), n, kProbe);
        expectCopied(s, d, n, "near the end", so, dOff);
        if (HasFatalFailure()) return;
      }
    }
    for (size_t dOff = 0; dOff < 16; ++dOff) {
      Destination d(n, dOff);
      copyWith(source.begin(), d.data(), n, 0);
      expectCopied(source.begin(), d, n, "at the start", 0, dOff);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(CopyKernel, DirectionFollowsTheDistanceOfThePageOffsets) {
  GuardPages sp(3 * 4096), dp(3 * 4096);
  struct Case {
    int32_t sOff, dOff;  // offsets within the page
    bool forward;
  };
  const Case cases[] = {
      {0, 0, false},        {512, 512, false},  // equal offsets run backward
      {160, 0, true},       {176, 0, false},    {16, 0, true},     {1, 0, true},
      {4000, 3840, true},   {3840, 4000, false},
      {0, 3936, false},     {0, 3937, true},    {0, 4000, true},   {144, 4080, false},
      {0, 16, false},       {4000, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ownCopyRunsForward(sp.begin() + c.sOff, dp.begin() + c.dOff), c.forward)
        << "source offset " << c.sOff << " destination offset " << c.dOff;
  }
  // and both directions move the right bytes
  fillRandom(sp.begin(), sp.size(), 9);
  for (const Case& c : cases) {
    if (c.sOff % 16 || c.dOff % 16) continue;
    for (int32_t n : {64, 65, 127, 128, 200, 333, 1000, 4000}) {
      uint8_t* d = dp.begin() + c.dOff;
      std::memset(dp.begin(), 0xCD, dp.size());
      ownCopyKernelWithCache_8u(sp.begin() + c.sOff, d, n, 0);
      ASSERT_EQ(std::memcmp(sp.begin() + c.sOff, d, n), 0) << "n " << n << " offsets " << c.sOff << ", " << c.dOff;
      for (uint8_t* p = dp.begin(); p < dp.end(); ++p)
        if (p < d || p >= d + n) {
          ASSERT_EQ(*p, 0xCD) << "n " << n << " stray write at " << (p - d);
        }
    }
  }
}

TEST(CopyKernel, LongRunsOnEveryPath) {
  struct Case {
    const char* path;
    int32_t n;
    size_t so, dOff;
    int64_t cache;
  };
  const Case cases[] = {
      {"streamed, whole blocks", int32_t(MiB), 0, 0, 256 * KiB},
      {"streamed, remainder", int32_t(MiB + 77), 0, 0, 256 * KiB},
      {"streamed, misaligned source", int32_t(3 * MiB + 5), 4, 0, 256 * KiB},
      {"streamed after aligning the destination", int32_t(MiB + 77), 7, 3, 256 * KiB},
      {"same offsets never stream", int32_t(MiB + 77), 5, 5, 256 * KiB},
      {"unknown size, source off 4 bytes", int32_t(MiB + 77), 3, 0, 0},
      {"below half the cache, shifted loads", int32_t(MiB + 77), 8, 0, 8 * MiB},
      {"below half the cache, aligned", int32_t(MiB + 77), 0, 0, 8 * MiB},
      {"half the cache exactly: streamed", int32_t(MiB + 64), 0, 0, 2 * (MiB + 64)},
      {"just below half the cache", int32_t(MiB + 64), 0, 0, 2 * (MiB + 64) + 1},
      {"probed", int32_t(MiB + 77), 12, 0, kProbe},
  };
  for (const Case& c : cases) {
    GuardPages source(c.n + 32);
    fillRandom(source.begin(), source.size(), 21);
    const uint8_t* s = source.endingNearGuard(c.n, c.so);
    Destination d(c.n, c.dOff);
    copyWith(s, d.data(), c.n, c.cache);
    expectCopied(s, d, c.n, c.path, c.so, c.dOff);
  }
}

// A source that is a heap block of exactly its own length: the aligned
// loads of a source 4, 8 or 12 bytes past a boundary must stop at its last
// byte even though a load past it stays inside one 16-byte line and so never
// faults; the sanitizer build sees such a read.
TEST(CopyKernel, ShiftedLoadsStayInsideAnExactSource) {
  for (size_t so : {4, 8, 12, 3}) {
    for (int32_t n = 64; n <= 400; ++n) {
      const size_t bytes = so + static_cast<size_t>(n);
      uint8_t* block = static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(16)));
      fillRandom(block, bytes, static_cast<uint32_t>(n));
      const uint8_t* s = block + so;
      Destination d(n, 0);
      copyWith(s, d.data(), n, 0);
      expectCopied(s, d, n, "exact source", so, 0);
      ::operator delete[](block, std::align_val_t(16));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
