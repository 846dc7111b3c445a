// A state block of exactly the reported size in a guarded buffer, set up for
// the tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "entries.h"
#include "support/guarded_buffer.h"

namespace sh_test {

class TestState {
 public:
  TestState(uint32_t L, uint32_t method) {
    int32_t size = 0;
    EXPECT_EQ(ozmr_impl::ozmrSHGetSize_32f(L, method, &size), StatusOk);
    buffer_ = std::make_unique<ozmr_test::GuardedBuffer>(static_cast<size_t>(size));
    EXPECT_EQ(ozmr_impl::ozmrSHInit_32f(state(), L, method), StatusOk);
  }
  ShState* state() { return buffer_->as<ShState>(); }
  bool guardsIntact() const { return buffer_->guardsIntact(); }

 private:
  std::unique_ptr<ozmr_test::GuardedBuffer> buffer_;
};

}  // namespace sh_test
