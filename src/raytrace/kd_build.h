// The kd-tree build entry's internal routines.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Paths through a block of ours pass at most this many inner nodes.
inline constexpr uint32_t kKdMaxDepth = 50;
// The surface-area-heuristic build refuses smaller budgets outright.
inline constexpr uint32_t kKdMinMemoryLimitMb = 32;

// The budget in bytes, a 32-bit unsigned count: 4096 MiB and more do not
// fit, and saturate at the largest count instead of wrapping to nothing.
inline uint32_t ownKdMemoryLimitBytes(uint32_t memoryLimitMb) {
  const uint64_t bytes = static_cast<uint64_t>(memoryLimitMb) << 20;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// One listed root leaf holding triangles 0 to n - 1.
Status ownKdBuildSimple(int32_t triangleCount, KdTreeNode** tree, int32_t* treeSize);

}  // namespace ozmr
