// The vector paths of the intersection queries: block drivers that cut an
// aligned grid (both sizes multiples of 4) into 4 x 4 blocks, and the 8-ray
// and 4-ray packet kernels that trace the rays of one octant together.
// Every array a driver is handed starts on a 16-byte boundary.
#pragma once

#include <cstdint>

#include "ozmr.h"

namespace ozmr {

// ---- nearest hit, shared origin ----------------------------------------

void ownIntersectEyeBlock_32f(const float origin[3], const float* const direction[3], float* distance,
                              float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                              const TriangleAccel* accel, const KdTreeNode* nodes, RayGridSize grid);

// Rows 0 and 1 of a block: the pointers name the first ray of row 0, the
// second row lies rowStep elements further.
void ownIntersectEyePacket8_32f(const float origin[3], const float* const direction[3], float* distance,
                                float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                                const TriangleAccel* accel, const KdTreeNode* nodes, int64_t rowStep,
                                int octant);

// One row of four rays; `lanes` has a bit per selected lane.
void ownIntersectEyePacket4_32f(const float origin[3], const float* const direction[3], float* distance,
                                float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                                const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes);

// ---- nearest hit, an origin per ray ------------------------------------

void ownIntersectMOBlock_32f(const float* const origin[3], const float* const direction[3], float* distance,
                             float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                             const TriangleAccel* accel, const KdTreeNode* nodes, RayGridSize grid);

void ownIntersectMOPacket8_32f(const float* const origin[3], const float* const direction[3], float* distance,
                               float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                               const TriangleAccel* accel, const KdTreeNode* nodes, int64_t rowStep,
                               int octant);

void ownIntersectMOPacket4_32f(const float* const origin[3], const float* const direction[3], float* distance,
                               float* const barycentric[2], int32_t* triangle, const BoundingBox* box,
                               const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes);

}  // namespace ozmr
