// The surface-area-heuristic kd-tree build: the one entry that the kd-tree
// build export hands a valid request for KdBuildAlgorithmSah to.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Builds the kd-tree block over the triangles of the index array (four
// integers per triangle, the fourth unread).  memoryLimit is the budget in
// bytes; boundBox, when given, clips the triangles to that box.  On success
// stores the block (release with ozmrKDTreeFree) and its size in bytes; on
// every failure stores nothing and leaves nothing allocated.
Status ownKdBuildSah(const float* vertices, const int32_t* indices, int32_t vertexCount,
                     int32_t triangleCount, KdTreeNode** block, int32_t* size, float quality,
                     uint32_t maxDepth, uint32_t memoryLimit, const BoundingBox* boundBox);

}  // namespace ozmr
