// Unchecked vector kernels behind the checked primitives, and the CPUID
// probe of the largest cache that the byte kernels consult.  No kernel
// tests its arguments: n >= 1, valid pointers, no overlap.
#pragma once

#include <cstdint>

// ---- largest-cache probe ------------------------------------------------

// Only processors with this CPUID vendor string have their leaf-2 cache
// descriptors read; on any other the size is unknown.
inline constexpr char kCacheProbeVendor[] = "GenuineIntel";

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

// The decision of the probe from given register values: leaf 0 (vendor in
// ebx, edx, ecx) and leaf 2.  Returns the size in bytes, 0 when unknown.
int64_t ownCacheSizeFromCpuid(const CpuidRegs& leaf0, const CpuidRegs& leaf2);
// Runs CPUID anew on every call.
int64_t ownLargestCacheSize();

// ---- kernels ------------------------------------------------------------
void ownZeroKernel_8u(void* d, int32_t n);
void ownCopyKernel_8u(const void* s, void* d, int32_t n);
void ownScaleKernel_32f_I(float c, float* x, int32_t n);
void ownAddKernel_32f_I(const float* s, float* y, int32_t n);
void ownScaleCopyKernel_32f(const float* s, float c, float* y, int32_t n);
void ownDotKernel_32f(const float* a, const float* b, int32_t n, float* r);

// The byte kernels with the cache size given instead of probed (0 =
// unknown), so every path can be reached on any processor.
void ownZeroKernelWithCache_8u(void* d, int32_t n, int64_t cacheBytes);
void ownCopyKernelWithCache_8u(const void* s, void* d, int32_t n, int64_t cacheBytes);

// The direction in which the copy moves two arrays that both start on
// 16-byte boundaries: true for front to back.
bool ownCopyRunsForward(const void* s, const void* d);
