// A read-write window with an inaccessible page on either side, so a kernel
// that reads or writes past the end of its array (or in front of a window
// that starts on the page) faults at once instead of passing silently.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace ozmr_test {

class GuardPages {
 public:
  explicit GuardPages(size_t bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    usable_ = (bytes + page_ - 1) / page_ * page_;
    if (usable_ == 0) usable_ = page_;
    total_ = usable_ + 2 * page_;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + usable_, page_, PROT_NONE);
  }
  ~GuardPages() { munmap(base_, total_); }
  GuardPages(const GuardPages&) = delete;
  GuardPages& operator=(const GuardPages&) = delete;

  uint8_t* begin() const { return base_ + page_; }
  uint8_t* end() const { return begin() + usable_; }
  size_t size() const { return usable_; }

  // n bytes that start `offset` bytes past a 16-byte boundary and end as
  // close to the trailing guard page as that allows (within 15 bytes)
  uint8_t* endingNearGuard(size_t n, size_t offset) const {
    uintptr_t p = reinterpret_cast<uintptr_t>(end()) - n;
    p -= (p - offset) & 15;
    return reinterpret_cast<uint8_t*>(p);
  }
  // an address inside the leading guard page: any access faults
  const float* inaccessible() const { return reinterpret_cast<const float*>(base_); }

 private:
  size_t page_;
  size_t usable_ = 0;
  size_t total_ = 0;
  uint8_t* base_ = nullptr;
};

}  // namespace ozmr_test
