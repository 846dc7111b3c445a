// A rectangle of bytes copied between two strided regions that do not
// overlap.  Used by the nearest slice copies of every sample type.
#pragma once

#include <cstdint>

namespace ozmr {

void ownCopyBytes2D(const void* src, int32_t srcStep, void* dst, int32_t dstStep, int32_t rowLen,
                    int32_t rows);

// The same copy with the cache probe given, so every path can be reached on
// any processor; the probe runs only for rectangles of 1 MiB or more.
using CacheProbeFn = int64_t (*)();
void ownCopyBytes2DWithProbe(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                             int32_t rowLen, int32_t rows, CacheProbeFn probe);

}  // namespace ozmr
