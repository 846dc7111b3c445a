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

// ---- any hit (shadow rays from a shared origin) -------------------------

// Masks and triangle elements of the whole grid; the cached occluder lives
// in the call.
void ownIntersectAnyBlock_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                              int32_t* mask, RayGridSize grid, const TriangleAccel* accel,
                              const KdTreeNode* nodes);

// Tests the cached triangle against the active rays of the 4 x 4 block
// whose first ray the pointers name; blocked rays get the triangle and
// mask -1.
void ownIntersectAnyOccluderTest_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                                     int32_t* mask, int64_t rowStep, const TriangleAccel* accel,
                                     int32_t occluder);

// The nearest triangle blocking one segment, or -1 (seeds the cache).
int32_t ownIntersectAnyNearestRay_32f(const float origin[3], const float direction[3], const TriangleAccel* accel,
                                      const KdTreeNode* nodes);

// Rows 0 and 1 of a block, every ray active and of one octant: writes the
// blocked rays' masks and triangles, then rewrites *occluder.
void ownIntersectAnyPacket8_32f(const float origin[3], const float* const direction[3], int32_t* triangle,
                                int32_t* mask, const TriangleAccel* accel, const KdTreeNode* nodes,
                                int64_t rowStep, int octant, int32_t* occluder);

// One row, the selected lanes traced with the reciprocals `rcp` (x, y, z
// planes of four lanes); returns a bit per lane found blocked and the
// blocking triangles in blocker[lane].  Writes nothing else.
int ownIntersectAnyPacket4_32f(const float origin[3], const float* const direction[3], const float* const rcp[3],
                               const TriangleAccel* accel, const KdTreeNode* nodes, int octant, int lanes,
                               int32_t blocker[4]);

// ---- layered hits from a shared origin ---------------------------------

// Every triangle element of every layer -1 first, then the blocks; size
// holds layers, width and height, each at least 1, the grid sizes
// multiples of 4.
void ownIntersectMultipleBlock_32f(const float origin[3], const float* const direction[3], float* distance,
                                   float* const barycentric[2], int32_t* triangle, RayLayerSize size,
                                   const BoundingBox* box, const TriangleAccel* accel, const KdTreeNode* nodes);

// Rows 0 and 1 of a block; layer j of each output lies j * layerStep
// elements after the pointers.
void ownIntersectMultiplePacket8_32f(const float origin[3], const float* const direction[3], float* distance,
                                     float* const barycentric[2], int32_t* triangle, int64_t rowStep,
                                     int64_t layerStep, int32_t layers, const BoundingBox* box,
                                     const TriangleAccel* accel, const KdTreeNode* nodes, int octant);

void ownIntersectMultiplePacket4_32f(const float origin[3], const float* const direction[3], float* distance,
                                     float* const barycentric[2], int32_t* triangle, int64_t layerStep,
                                     int32_t layers, const BoundingBox* box, const TriangleAccel* accel,
                                     const KdTreeNode* nodes, int octant, int lanes);

}  // namespace ozmr
