// Stand-in core library: aligned blocks with a small header that records the
// size, a thread count from the OpenMP runtime, and the SSE4.2 test for the
// feature bit the library asks about.  Every test control is an atomic, so
// the threaded parts of the library may allocate concurrently.
#include "ozmcore.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <omp.h>

namespace {

constexpr int64_t kHeader = 16;  // keeps the user block 16-byte aligned

std::atomic<bool> gThreadsOverridden{false};
std::atomic<int32_t> gThreads{0};
std::atomic<bool> gFeatureOverridden{false};
std::atomic<uint64_t> gFeatureAnswer{0};
std::atomic<int64_t> gFailAt{0};      // call number that fails, 0 = none
std::atomic<int64_t> gFailAbove{-1};  // size limit, negative = none
std::atomic<int64_t> gCalls{0};
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gPeakBytes{0};
std::atomic<int64_t> gLastRequest{-1};

bool processorHasSse42() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_SSE4_2) != 0;
}

}  // namespace

extern "C" {

void* ozmMalloc(int32_t n) {
  const int64_t call = gCalls.fetch_add(1) + 1;
  gLastRequest.store(n);
  if (n < 0) return nullptr;
  const int64_t failAt = gFailAt.load();
  if (failAt != 0 && call == failAt) return nullptr;
  const int64_t limit = gFailAbove.load();
  if (limit >= 0 && n > limit) return nullptr;
  void* raw = nullptr;
  if (posix_memalign(&raw, 64, static_cast<size_t>(n) + kHeader) != 0) return nullptr;
  *static_cast<int64_t*>(raw) = n;
  gLive.fetch_add(1);
  const int64_t now = gLiveBytes.fetch_add(n) + n;
  int64_t peak = gPeakBytes.load();
  while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now)) {
  }
  // 16 past a 64-byte boundary: callers that assume more than 16 show up
  return static_cast<char*>(raw) + kHeader;
}

void ozmFree(void* p) {
  if (p == nullptr) return;
  char* raw = static_cast<char*>(p) - kHeader;
  gLive.fetch_sub(1);
  gLiveBytes.fetch_sub(*reinterpret_cast<int64_t*>(raw));
  std::free(raw);
}

int32_t ownGetNumThreads(void) {
  if (gThreadsOverridden.load()) return gThreads.load();
  return omp_get_max_threads();
}

uint64_t ownGetFeature(uint64_t feature) {
  if (feature == 0x80 && gFeatureOverridden.load()) return gFeatureAnswer.load();
  if (feature == 0x80) return processorHasSse42() ? 0x80 : 0;
  return 0;
}

void ozmcoreTestSetNumThreads(int32_t n) {
  gThreads.store(n);
  gThreadsOverridden.store(true);
}
void ozmcoreTestResetNumThreads(void) { gThreadsOverridden.store(false); }
void ozmcoreTestSetFeatureAnswer(uint64_t answer) {
  gFeatureAnswer.store(answer);
  gFeatureOverridden.store(true);
}
void ozmcoreTestResetFeature(void) { gFeatureOverridden.store(false); }
void ozmcoreTestFailAllocation(int64_t k) { gFailAt.store(k > 0 ? gCalls.load() + k : 0); }
void ozmcoreTestFailAbove(int64_t n) { gFailAbove.store(n); }
void ozmcoreTestResetAllocations(void) {
  gFailAt.store(0);
  gFailAbove.store(-1);
}
int64_t ozmcoreTestLiveBlocks(void) { return gLive.load(); }
int64_t ozmcoreTestAllocationCalls(void) { return gCalls.load(); }
int64_t ozmcoreTestLastRequest(void) { return gLastRequest.load(); }
int64_t ozmcoreTestLiveBytes(void) { return gLiveBytes.load(); }
int64_t ozmcoreTestPeakBytes(void) { return gPeakBytes.load(); }
void ozmcoreTestResetPeak(void) { gPeakBytes.store(gLiveBytes.load()); }

}  // extern "C"
