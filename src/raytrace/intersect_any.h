// The scalar kernel of the any-hit (shadow) query.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// Shared-origin segments origin + t * direction, 0 < t < 1, rays in grid
// order.  A ray whose mask is negative is not traced; a blocked ray gets
// mask -1 and the number of the first blocking triangle found.  Every ray's
// triangle element is written (-1 unless blocked).  A width or height below
// 1 processes no ray.
void ownIntersectAny_32f(const float origin[3], const float* const direction[3], const TriangleAccel* accel,
                         const KdTreeNode* nodes, int32_t* triangle, int32_t* mask, RayGridSize grid);

}  // namespace ozmr
