/*
 * Feeds made-up CPUID register sets to the cache size decision and compares the bytes it names,
 * then runs the real instruction once. Leaf 0 gates the decision by vendor and highest leaf; leaf
 * 2 then carries one descriptor per byte, and the largest size found wins. A refused gate or no
 * known descriptor gives 0.
 */
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kernels.h"

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// Lays out a leaf 0 answer as the processor does: the twelve vendor characters go to EBX, EDX, ECX
// in that order, not in field order. The array reference of 13 accepts only a literal of twelve
// characters plus its terminator.
CpuidRegs vendorLeaf(const char (&vendor)[13], uint32_t maxLeaf = 0x16) {
  CpuidRegs r{};
  r.eax = maxLeaf;
  std::memcpy(&r.ebx, vendor + 0, 4);
  std::memcpy(&r.edx, vendor + 4, 4);
  std::memcpy(&r.ecx, vendor + 8, 4);
  return r;
}

// Passes both leaf 0 gates, so cases that use it depend on leaf 2 alone.
const CpuidRegs kProbed = vendorLeaf("GenuineIntel");

TEST(CacheProbe, VendorStringIsTheOneNamedConstant) {
  EXPECT_STREQ(kCacheProbeVendor, "GenuineIntel");
}

TEST(CacheProbe, DecidesFromTheRegisters) {
  struct Case {
    const char* what;
    CpuidRegs leaf0, leaf2;
    int64_t bytes;
  };
  // Registers stand in the order EAX, EBX, ECX, EDX. The low byte of EAX is a run count that must
  // be 1, and it still counts when bit 31 drops that register's descriptors: 0x80EC0001 loses its
  // EC, so 0x44 in EDX decides and gives 1 MiB.
  const Case cases[] = {
      {"EC in EAX", kProbed, {0x00EC0001, 0, 0, 0}, 24 * MiB},
      {"another vendor", vendorLeaf("AuthenticAMD"), {0x00EC0001, 0, 0, 0}, 0},
      {"vendor bytes out of order", vendorLeaf("GenuiwneIntl"), {0x00EC0001, 0, 0, 0}, 0},
      {"no leaf 2", vendorLeaf("GenuineIntel", 1), {0x00EC0001, 0, 0, 0}, 0},
      {"leaf 2 to be run twice", kProbed, {0x00EC0002, 0, 0, 0}, 0},
      {"leaf 2 count zero", kProbed, {0x00EC0000, 0, 0, 0}, 0},
      {"low byte of EAX is no descriptor", kProbed, {0x00000001, 0, 0, 0}, 0},
      {"all zero", kProbed, {0x00000001, 0, 0, 0}, 0},
      {"no known byte", kProbed, {0x5B5A5901, 0x01020304, 0x0F0E0D0C, 0xFFFFFF00}, 0},
      {"EBX with bit 31 is dropped", kProbed, {0x00430001, 0x804D0000, 0, 0}, 512 * KiB},
      {"ECX with bit 31 is dropped", kProbed, {0x00000001, 0, 0x80EC0000, 0x00002200}, 512 * KiB},
      {"EAX with bit 31 is dropped", kProbed, {0x80EC0001, 0, 0, 0x00440000}, 1 * MiB},
      {"EDX with bit 31 is dropped", kProbed, {0x00000001, 0x00000029, 0, 0x804D0000}, 4 * MiB},
      {"largest size named wins", kProbed, {0x43220001, 0x00490000, 0x00000087, 0x2C000000}, 4 * MiB},
      {"later table entry of the same size", kProbed, {0x00000001, 0x00000000, 0x43000000, 0}, 512 * KiB},
      {"EC beats 4D wherever they stand", kProbed, {0x004D0001, 0, 0, 0x00EC0000}, 24 * MiB},
  };
  for (const Case& c : cases) EXPECT_EQ(ownCacheSizeFromCpuid(c.leaf0, c.leaf2), c.bytes) << c.what;
}

TEST(CacheProbe, EveryDescriptorOfTheTableIsKnown) {
  struct Size {
    int64_t bytes;
    std::vector<uint8_t> codes;
  };
  const Size sizes[] = {
      {24 * MiB, {0xEC}},
      {18 * MiB, {0xEB}},
      {16 * MiB, {0x4D}},
      {12 * MiB, {0xEA, 0x4C}},
      {8 * MiB, {0xE4, 0xDE, 0x4B, 0x47}},
      {6 * MiB, {0x4E, 0x4A}},
      {4 * MiB, {0xE3, 0xDD, 0xD8, 0x49, 0x29, 0x46}},
      {3 * MiB, {0x48}},
      {2 * MiB, {0xE2, 0xDC, 0xD7, 0xD2, 0x25, 0x7D, 0x85, 0x45}},
      {1 * MiB, {0xD6, 0xD1, 0x23, 0x87, 0x7C, 0x78, 0x84, 0x44}},
      {512 * KiB, {0xD0, 0x22, 0x7B, 0x80, 0x86, 0x3E, 0x7F, 0x83, 0x43}},
  };
  // Counts the codes listed, so that dropping one from the lists fails the test.
  int known = 0;
  for (const Size& s : sizes) {
    for (uint8_t code : s.codes) {
      ++known;
      // in each register and byte that carries descriptors
      for (int reg = 0; reg < 4; ++reg) {
        // Byte 0 of EAX holds the run count, so descriptors start at byte 1 there.
        for (int byte = (reg == 0 ? 1 : 0); byte < 4; ++byte) {
          uint32_t regs[4] = {0x00000001, 0, 0, 0};
          // The OR keeps the count of 1 in EAX when the code goes into that register.
          regs[reg] |= static_cast<uint32_t>(code) << (8 * byte);
          if (byte == 3 && code >= 0x80) continue;  // would set bit 31 and drop the register
          const CpuidRegs leaf2{regs[0], regs[1], regs[2], regs[3]};
          EXPECT_EQ(ownCacheSizeFromCpuid(kProbed, leaf2), s.bytes)
              << std::hex << "code " << int(code) << " register " << reg << " byte " << byte;
        }
      }
    }
  }
  EXPECT_EQ(known, 43);
  // a byte near the table's that is not in it
  EXPECT_EQ(ownCacheSizeFromCpuid(kProbed, CpuidRegs{0x00000001, 0x2C, 0, 0}), 0);
}

TEST(CacheProbe, ProbeOfThisProcessorMatchesItsRegisters) {
  CpuidRegs leaf0{}, leaf2{};
  __cpuid(0, leaf0.eax, leaf0.ebx, leaf0.ecx, leaf0.edx);
  // Leaf 2 is read only if the processor reports it; otherwise its registers stay zero and the
  // expected size is 0.
  if (leaf0.eax >= 2) __cpuid(2, leaf2.eax, leaf2.ebx, leaf2.ecx, leaf2.edx);
  // Both sides rest on the same decision, so this checks how the probe reads the registers, on
  // whatever processor runs it.
  EXPECT_EQ(ownLargestCacheSize(), ownCacheSizeFromCpuid(leaf0, leaf2));
}

}  // namespace
