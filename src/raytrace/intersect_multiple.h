// The scalar kernel of the layered query.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// The first size.layers hits along each ray from a shared origin, front to
// back; layer j of every output starts at element j * width * height.
// Nothing is read or written unless layers, width and height are each at
// least 1.
void ownIntersectMultiple_32f(const float origin[3], const float* const direction[3], const BoundingBox* box,
                              const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                              float* const barycentric[2], int32_t* triangle, RayLayerSize size);

}  // namespace ozmr
