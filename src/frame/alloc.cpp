// The allocation wrappers: the library's only way to memory.  Byte counts
// are formed in 64 bits, so a count that would not fit the core library's
// 32-bit request is refused instead of wrapping into a small block.
#include <cstdint>

#include "ozmcore.h"
#include "primitives.h"

namespace {

constexpr int64_t kMaxRequestBytes = INT32_MAX;

void* ownAllocUnits(int32_t n, int64_t unitBytes) {
  if (n < 1) return nullptr;
  const int64_t bytes = static_cast<int64_t>(n) * unitBytes;
  if (bytes > kMaxRequestBytes) return nullptr;
  return ozmMalloc(static_cast<int32_t>(bytes));
}

}  // namespace

void* ownAlloc_8u(int32_t n) { return ownAllocUnits(n, 1); }

uint32_t* ownAlloc_32u(int32_t n) { return static_cast<uint32_t*>(ownAllocUnits(n, 4)); }

uint64_t* ownAlloc_64u(int32_t n) { return static_cast<uint64_t*>(ownAllocUnits(n, 8)); }

// null goes through untested: the core library releases nothing for it
void ownFree(void* p) { ozmFree(p); }
