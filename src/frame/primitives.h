// The frame's allocation wrappers and checked array primitives, used by the
// subsystems.  Memory comes only from the core library through these.
#pragma once

#include <cstdint>

#include "ozmr.h"

// Allocation wrappers: a count below 1, or a byte count above 2^31 - 1,
// gives null without asking the core library.  Release with ownFree.
void* ownAlloc_8u(int32_t n);
uint32_t* ownAlloc_32u(int32_t n);
uint64_t* ownAlloc_64u(int32_t n);
void ownFree(void* p);

// Checked primitives: the pointers in argument order (StatusNullPointer),
// then n < 1 (StatusBadSize), then the work; StatusOk after the checks.
Status ownZero_16u(uint16_t* d, int32_t n);
Status ownZero_32f(float* d, int32_t n);
Status ownCopy_32u(const void* s, void* d, int32_t n);
Status ownScale_32f_I(float c, float* x, int32_t n);
Status ownAdd_32f_I(const float* s, float* y, int32_t n);
Status ownScaleCopy_32f(const float* s, float c, float* y, int32_t n);
Status ownDot_32f(const float* a, const float* b, int32_t n, float* r);
Status ownQuickSort_32f(float* x, int32_t n);
