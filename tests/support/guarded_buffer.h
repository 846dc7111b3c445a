// Buffers with canary bands around an exact-size region, placed at a chosen
// offset from a 16-byte boundary, so tests see both misaligned use and any
// byte written or read outside the region the library was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ozmr_test {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kCanary = 0xA5;

  // size bytes starting `offset` bytes past a 64-byte boundary
  explicit GuardedBuffer(size_t size, size_t offset = 0, uint8_t fill = 0xCD)
      : size_(size), storage_(size + 2 * kGuard + 128, kCanary) {
    uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
    base = (base + 63) & ~uintptr_t(63);
    data_ = reinterpret_cast<uint8_t*>(base + offset);
    std::memset(data_, fill, size_);
    front_ = data_ - kGuard;
  }

  uint8_t* data() { return data_; }
  template <typename T>
  T* as() { return reinterpret_cast<T*>(data_); }
  size_t size() const { return size_; }

  // true while nothing outside [data, data + size) has changed
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (front_[i] != kCanary || data_[size_ + i] != kCanary) return false;
    return true;
  }

 private:
  size_t size_;
  std::vector<uint8_t> storage_;
  uint8_t* data_;
  uint8_t* front_;
};

}  // namespace ozmr_test
