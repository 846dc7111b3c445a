// RAII controls over the core library stand-in, so a failing test cannot
// leave an override behind for the next one.
#pragma once

#include <cstdint>

#include "ozmcore.h"

namespace ozmr_test {

class ScopedThreads {
 public:
  explicit ScopedThreads(int32_t n) { ozmcoreTestSetNumThreads(n); }
  ~ScopedThreads() { ozmcoreTestResetNumThreads(); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;
};

class ScopedFeature {
 public:
  explicit ScopedFeature(uint64_t answer) { ozmcoreTestSetFeatureAnswer(answer); }
  ~ScopedFeature() { ozmcoreTestResetFeature(); }
  ScopedFeature(const ScopedFeature&) = delete;
  ScopedFeature& operator=(const ScopedFeature&) = delete;
};

// Fails the k-th allocation from now on (k >= 1), or every request above a size.
class ScopedAllocFailure {
 public:
  static ScopedAllocFailure nth(int64_t k) {
    ozmcoreTestFailAllocation(k);
    return ScopedAllocFailure();
  }
  static ScopedAllocFailure above(int64_t bytes) {
    ozmcoreTestFailAbove(bytes);
    return ScopedAllocFailure();
  }
  ~ScopedAllocFailure() { ozmcoreTestResetAllocations(); }
  ScopedAllocFailure(const ScopedAllocFailure&) = delete;
  ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;

 private:
  ScopedAllocFailure() = default;
};

}  // namespace ozmr_test
