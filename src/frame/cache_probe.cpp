// The size of the largest cache, read from the CPUID leaf-2 descriptor
// bytes.  The byte kernels switch to non-temporal stores beyond it; an
// unknown size (0) keeps them on ordinary stores.
#include <cpuid.h>

#include <cstdint>
#include <cstring>

#include "kernels.h"

namespace {

struct CacheDescriptor {
  uint8_t code;
  int64_t bytes;
};

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

// In order of falling size, so the first match names the largest cache.
constexpr CacheDescriptor kCacheDescriptors[] = {
    {0xEC, 24 * kMiB},
    {0xEB, 18 * kMiB},
    {0x4D, 16 * kMiB},
    {0xEA, 12 * kMiB}, {0x4C, 12 * kMiB},
    {0xE4, 8 * kMiB}, {0xDE, 8 * kMiB}, {0x4B, 8 * kMiB}, {0x47, 8 * kMiB},
    {0x4E, 6 * kMiB}, {0x4A, 6 * kMiB},
    {0xE3, 4 * kMiB}, {0xDD, 4 * kMiB}, {0xD8, 4 * kMiB}, {0x49, 4 * kMiB}, {0x29, 4 * kMiB},
    {0x46, 4 * kMiB},
    {0x48, 3 * kMiB},
    {0xE2, 2 * kMiB}, {0xDC, 2 * kMiB}, {0xD7, 2 * kMiB}, {0xD2, 2 * kMiB}, {0x25, 2 * kMiB},
    {0x7D, 2 * kMiB}, {0x85, 2 * kMiB}, {0x45, 2 * kMiB},
    {0xD6, 1 * kMiB}, {0xD1, 1 * kMiB}, {0x23, 1 * kMiB}, {0x87, 1 * kMiB}, {0x7C, 1 * kMiB},
    {0x78, 1 * kMiB}, {0x84, 1 * kMiB}, {0x44, 1 * kMiB},
    {0xD0, 512 * kKiB}, {0x22, 512 * kKiB}, {0x7B, 512 * kKiB}, {0x80, 512 * kKiB},
    {0x86, 512 * kKiB}, {0x3E, 512 * kKiB}, {0x7F, 512 * kKiB}, {0x83, 512 * kKiB},
    {0x43, 512 * kKiB},
};
static_assert(sizeof(kCacheDescriptors) / sizeof(kCacheDescriptors[0]) == 43);

constexpr uint32_t kInvalidRegister = 0x80000000u;

}  // namespace

int64_t ownCacheSizeFromCpuid(const CpuidRegs& leaf0, const CpuidRegs& leaf2) {
  // a processor without leaf 2 would answer it with another leaf's data
  if (leaf0.eax < 2) return 0;
  char vendor[12];
  std::memcpy(vendor + 0, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  static_assert(sizeof(kCacheProbeVendor) == 13);
  if (std::memcmp(vendor, kCacheProbeVendor, 12) != 0) return 0;
  // the low byte of EAX says how often leaf 2 must be run; only once is read
  if ((leaf2.eax & 0xFFu) != 1) return 0;

  const uint32_t regs[4] = {leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx};
  uint8_t bytes[16];
  int count = 0;
  for (int r = 0; r < 4; ++r) {
    if (regs[r] & kInvalidRegister) continue;  // no descriptors in this register
    for (int b = (r == 0) ? 1 : 0; b < 4; ++b) bytes[count++] = static_cast<uint8_t>(regs[r] >> (8 * b));
  }
  for (const CacheDescriptor& entry : kCacheDescriptors)
    for (int i = 0; i < count; ++i)
      if (bytes[i] == entry.code) return entry.bytes;
  return 0;
}

int64_t ownLargestCacheSize() {
  CpuidRegs leaf0{};
  CpuidRegs leaf2{};
  __cpuid(0, leaf0.eax, leaf0.ebx, leaf0.ecx, leaf0.edx);
  if (leaf0.eax >= 2) __cpuid(2, leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx);
  return ownCacheSizeFromCpuid(leaf0, leaf2);
}
