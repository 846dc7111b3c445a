// The scalar kernels of the nearest-hit queries.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Shared-origin rays; a width or height below 1 processes no ray.
void ownIntersectEye_32f(const float origin[3], const float* const direction[3], const BoundingBox* box,
                         const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                         float* const barycentric[2], int32_t* triangle, RayGridSize grid);

// Rays with an origin each, given as three planes.
void ownIntersectMO_32f(const float* const origin[3], const float* const direction[3], const BoundingBox* box,
                        const TriangleAccel* accel, const KdTreeNode* nodes, float* distance,
                        float* const barycentric[2], int32_t* triangle, RayGridSize grid);

}  // namespace ozmr
