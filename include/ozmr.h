/* ozmr: SSE4.1 and OpenMP primitives for ray tracing, spherical harmonics
 * and 3D volume processing.  Plain C interface, usable from C and C++. */
#ifndef OZMR_H
#define OZMR_H

#include <stdint.h>

#define OZMR_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Result codes: 0 success, negative errors (nothing written), positive
 * warnings (each says whether outputs were written).
 * ---------------------------------------------------------------------- */
typedef int32_t Status;

enum {
  StatusOk = 0,
  StatusEmptyDestination = 1,   /* mapped destination region empty: nothing written */
  StatusDivisionByZero = 6,     /* masked division met a zero divisor: all written */
  StatusPlaneNoOverlap = 29,    /* plane source origin outside the plane: nothing written */
  StatusWarpEmpty = 30,         /* no destination pixel maps into the source: nothing written */
  StatusNoOverlap = 40,         /* source volume-of-interest origin outside: nothing written */
  StatusBuildMismatch = -2,
  StatusNoMemory = -4,
  StatusBadBuildAlgorithm = -5,
  StatusBadSize = -6,
  StatusBadArgument = -7,
  StatusNullPointer = -8,
  StatusMemoryLimitReached = -9,
  StatusBadBuildParameter = -11,
  StatusBadStep = -14,
  StatusBadInterpolation = -22,
  StatusBadResizeFactor = -23,
  StatusBadChannelCount = -53,
  StatusSingularTransform = -56,
  StatusRectTooSmall = -57
};

/* ------------------------------------------------------------------------
 * Interpolation codes
 * ---------------------------------------------------------------------- */
enum {
  InterpNearest = 1,
  InterpLinear = 2,
  InterpCubicLagrange = 4,
  InterpCubicBSpline = 5,    /* B = 1, C = 0 */
  InterpCubicCatmullRom = 6, /* B = 0, C = 1/2 */
  InterpCubicBC = 7,         /* B = 1/2, C = 3/10 */
  InterpLanczos3 = 16
};
#define InterpSmoothEdge ((int32_t)0x80000000u)

/* ------------------------------------------------------------------------
 * Volume and plane records (passed by value unless a function fills them)
 * ---------------------------------------------------------------------- */
typedef struct { int32_t width, height, depth; } VolumeSize;
typedef struct { int32_t x, y, z, width, height, depth; } Cuboid;
typedef struct { int32_t width, height; } PlaneSize;
typedef struct { int32_t x, y, width, height; } PlaneRect;
/* First and last sample on each axis, both inclusive. */
typedef struct { int32_t x0, y0, z0, x1, y1, z1; } SampleBox;
/* Row-major 3x4 and 2x3 affine matrices, source to destination. */
typedef struct { double m[3][4]; } WarpCoeffs3D;
typedef struct { double m[2][3]; } WarpCoeffs2D;

/* ------------------------------------------------------------------------
 * Ray-tracing records
 * ---------------------------------------------------------------------- */
typedef struct { int32_t width, height; } RayGridSize;          /* by value */
typedef struct { int32_t width, height, layers; } RayLayerSize; /* by address */

typedef struct { float minX, minY, minZ, maxX, maxY, maxZ; } BoundingBox;

/* Per-triangle data of the intersection queries (ozmrTriangleAccelInit). */
typedef struct {
  uint32_t axes; /* k << 4 | u << 2 | v, bit 31: both off-axis normal parts negligible */
  float nu, ck, nv, cu, cv, e2u, e2v, e1u, e1v;
} TriangleAccel;

/* One 8-byte node of the kd-tree block. */
typedef struct { uint32_t word, data; } KdTreeNode;

#define KdBuildAlgorithmSimple 0x499D3DC2u
#define KdBuildAlgorithmSah 0x2D07705Bu

typedef struct {
  uint32_t algorithm;            /* KdBuildAlgorithmSimple or KdBuildAlgorithmSah */
  uint32_t maxDepth;             /* at most 50 */
  float quality;                 /* 0 to 1 */
  uint32_t memoryLimitMb;        /* at least 32 */
  const BoundingBox* boundBox;   /* optional clip box, may be null */
} KdTreeBuildParams;

typedef struct {
  const BoundingBox* box;
  const TriangleAccel* accel;
  const KdTreeNode* nodes;
} IntersectContext;

/* ------------------------------------------------------------------------
 * Version query
 * ---------------------------------------------------------------------- */
typedef struct {
  int32_t major, minor, patch, build;
  char targetCode[4];            /* "j5" and two zero bytes */
  const char* name;
  const char* versionText;       /* "major.minor.patch (revision)" */
  const char* buildDate;         /* "Mon D YYYY" */
} LibraryVersion;

/* Returns one of two static records; never null, never to be freed. */
OZMR_API const LibraryVersion* ozmrGetLibVersion(void);

/* ------------------------------------------------------------------------
 * Ray tracing: scene preparation and kd-tree
 * ---------------------------------------------------------------------- */
/* The scene box around all vertices, widened on every side by 0.0001 times
 * its largest coordinate magnitude.  Coordinates that are not numbers are
 * ignored; no vertex gives an inverted box. */
OZMR_API Status ozmrSetBoundBox_32f(const float* vertices, int32_t vertexCount, BoundingBox* box);
/* The bytes of one TriangleAccel record (40). */
OZMR_API Status ozmrTriangleAccelGetSize(int32_t* size);
/* One record per triangle; indices hold four integers per triangle, of
 * which the fourth is never read.  No pointer is tested. */
OZMR_API Status ozmrTriangleAccelInit(TriangleAccel* accel, const float* vertices, const int32_t* indices,
                                      int32_t triangleCount);
/* Unit normals (A - C) x (B - C), three floats per triangle; (0, 0, 0) for
 * a triangle whose squared normal length is below DBL_EPSILON. */
OZMR_API Status ozmrTriangleNormal_32f(const float* vertices, const int32_t* indices, float* normals,
                                       int32_t triangleCount);
/* Builds the kd-tree block (released by ozmrKDTreeFree) and reports its
 * size in bytes.  On failure nothing is stored. */
OZMR_API Status ozmrKDTreeBuildAlloc(KdTreeNode** tree, const float* vertices, const int32_t* indices,
                                     int32_t vertexCount, int32_t triangleCount, int32_t* treeSize,
                                     const KdTreeBuildParams* params);
OZMR_API void ozmrKDTreeFree(KdTreeNode* tree);

/* Nearest hits of a grid of rays from one origin (origin: three floats) or
 * from one origin per ray (three planes).  distance holds each ray's limit
 * and receives the hit distance in units of its direction; barycentric is
 * {u, v}, u weighting the triangle's first vertex and v its second;
 * triangle receives the triangle number, or -1 with the distance and
 * barycentric elements left as they were. */
OZMR_API Status ozmrIntersectEyeSO_32f(const float origin[3], const float* const direction[3], float* distance,
                                       float* const barycentric[2], int32_t* triangle,
                                       const IntersectContext* context, RayGridSize grid);
OZMR_API Status ozmrIntersectMO_32f(const float* const origin[3], const float* const direction[3],
                                    float* distance, float* const barycentric[2], int32_t* triangle,
                                    const IntersectContext* context, RayGridSize grid);


/* ------------------------------------------------------------------------
 * Ray tracing: ray generation, queries and shading
 * ---------------------------------------------------------------------- */
/* Per-ray arrays hold one float per ray; a "planes" argument is an array of
 * three pointers to the x, y and z planes of one float per ray.  A mask holds
 * one int32 per ray: a negative value marks an inactive ray.  Counts below 1
 * write nothing. */

/* Primary rays of a w x h grid (ray (x, y) at index y * w + x): the vector
 * p0 + X * dx + Y * dy with X = bx * bw + x, Y = by * bh + y. */
OZMR_API Status ozmrCastEye_32f(const float p0[3], const float dx[3], const float dy[3], int32_t bx,
                                int32_t by, RayGridSize block, float* const out[3], RayGridSize grid);
/* R = I - N * 2 (I . N) for the active rays, +0.0 for the others. */
OZMR_API Status ozmrCastReflectionRay_32f(const float* const I[3], const int32_t* mask,
                                          const float* const N[3], float* const R[3], int32_t n);
/* D = H - L and c = |N . D|; a ray stays active only when |N . D| is at
 * least 0.0017453292 and has the sign of its side factor s.  Retired rays get
 * zeros and the mask value -1. */
OZMR_API Status ozmrCastShadowSO_32f(const float L[3], const float* s, const float* const N[3],
                                     const float* const H[3], int32_t* mask, float* c,
                                     float* const D[3], int32_t n);

/* Shadow query: for each active ray, whether any triangle blocks the open
 * segment from origin to origin + direction (0 < t < 1).  A blocked ray gets
 * mask -1 and the number of a blocking triangle; every other ray keeps its
 * mask and gets -1 as its triangle.  The grid comes before the context here;
 * the context's box is not read. */
OZMR_API Status ozmrIntersectAnySO_32f(const float origin[3], const float* const direction[3],
                                       int32_t* triangle, int32_t* mask, RayGridSize grid,
                                       const IntersectContext* context);
/* The first size->layers hits along each ray, front to back; layer j of the
 * distance, barycentric and triangle arrays starts at element
 * j * width * height.  The layer-0 distance is each ray's limit; every
 * layer's distance counts from the shared origin.  Layers past a ray's last
 * hit get triangle -1 (the first of them distance FLT_MAX).  Nothing is
 * written unless width, height and layers are each at least 1. */
OZMR_API Status ozmrIntersectMultipleSO_32f(const float origin[3], const float* const direction[3],
                                            float* distance, float* const barycentric[2], int32_t* triangle,
                                            const RayLayerSize* size, const IntersectContext* context);

/* Hit points O + e * t * D, one origin per ray (M0) or one shared (S0). */
OZMR_API Status ozmrHitPoint3DEpsM0_32f_M(const float* const O[3], const float* const D[3],
                                          const float* t, const int32_t* mask, float* const P[3],
                                          int32_t n, float e);
OZMR_API Status ozmrHitPoint3DEpsS0_32f_M(const float O[3], const float* const D[3], const float* t,
                                          const int32_t* mask, float* const P[3], int32_t n, float e);
/* a = max(1, |H - L|); inactive rays get 1.0. */
OZMR_API Status ozmrDistAttenuationSO_32f_M(const float L[3], const float* const H[3],
                                            const int32_t* mask, float* a, int32_t n);
/* d = A . B; inactive rays get +0.0. */
OZMR_API Status ozmrDot_32f_P3C1M(const float* const A[3], const float* const B[3],
                                  const int32_t* mask, float* d, int32_t n);
/* Turns each active normal N to face against R and writes d = R . N (<= 0). */
OZMR_API Status ozmrDotChangeNorm_32f_IM(const float* const R[3], const int32_t* mask,
                                         float* const N[3], float* d, int32_t n);
/* y = y * x; inactive rays get (y * x) * 0.0. */
OZMR_API Status ozmrMul_32f_C1IM(const float* x, const int32_t* mask, float* y, int32_t n);
/* Y = Y * x on each plane. */
OZMR_API Status ozmrMul_32f_C1P3IM(const float* x, const int32_t* mask, float* const Y[3], int32_t n);
/* y = y / x; inactive rays get +0.0.  A zero divisor of an active ray gives
 * +inf, -inf or NaN by its dividend and the warning StatusDivisionByZero. */
OZMR_API Status ozmrDiv_32f_C1IM(const float* x, const int32_t* mask, float* y, int32_t n);
/* Y += k * X * s on each plane; inactive accumulators are kept. */
OZMR_API Status ozmrAddMulMul_32f_AC1P3IM(const float k[3], const float* s, const float* const X[3],
                                          const int32_t* mask, float* const Y[3], int32_t n);

/* The normal of each ray's hit triangle (three floats per triangle); rays
 * with a negative triangle index get zeros. */
OZMR_API Status ozmrSurfFlatNormal_32f(const float* triangleNormals, const int32_t* hitTriangles,
                                       float* const out[3], int32_t n);
/* The vertex normals of each ray's hit triangle blended with the
 * barycentric u and v planes and normalised; the triangle index array holds
 * k integers per triangle, of which the first three are read. */
OZMR_API Status ozmrSurfSmoothNormal_32f(const float* vertexNormals, const int32_t* triangleIndices,
                                         const int32_t* hitTriangles, const float* const uv[2],
                                         float* const out[3], int32_t n, int32_t k);


/* ------------------------------------------------------------------------
 * Spherical harmonics
 * ---------------------------------------------------------------------- */
/* Evaluation method of a state block (a 32-bit unsigned code). */
typedef uint32_t ShMethod;
enum {
  ShMethodDirect = 0,     /* closed forms in double precision, bands 0 to 15 */
  ShMethodRecurrence = 1  /* recurrence over the bands in single precision */
};

/* The state block, set up in place by ozmrSHInit_32f in caller memory of the
 * size that ozmrSHGetSize_32f reports, on a 16-byte boundary.  It points into
 * itself: set it up where it is used and never move or copy it.  A direct
 * block is 16 bytes long and ends before coeffB. */
typedef struct {
  uint32_t maxBand; /* the highest band the block serves */
  uint32_t method;  /* ShMethod */
  float* coeffA;    /* recurrence table A inside the block; null for direct */
  float* coeffB;    /* recurrence table B inside the block (recurrence only) */
} ShState;

/* Values per direction: (L+1)^2 floats, Y(l,m) at element l*l + l + m. */
OZMR_API Status ozmrSHGetSize_32f(uint32_t L, ShMethod method, int32_t* size);
OZMR_API Status ozmrSHInit_32f(ShState* state, uint32_t L, ShMethod method);
OZMR_API Status ozmrSH_32f(const float* x, const float* y, const float* z, int32_t n, float* dst,
                           uint32_t L, const ShState* state);
/* Band L alone: 2L+1 floats per direction, Y(L,m) at element L + m. */
OZMR_API Status ozmrSHBand_32f(const float* x, const float* y, const float* z, int32_t n,
                               float* dst, uint32_t L);
/* Forward transforms add value * basis into the caller's coefficients
 * ((L+1)^2 per channel); they never clear them and apply no weight. */
OZMR_API Status ozmrSHTFwd_32f_C1I(const float* x, const float* y, const float* z,
                                   const float* values, int32_t n, float* coeffs, uint32_t L,
                                   const ShState* state);
OZMR_API Status ozmrSHTFwd_32f_C3P3I(const float* x, const float* y, const float* z,
                                     const float* values, int32_t n, float* const coeffs[3],
                                     uint32_t L, const ShState* state);
OZMR_API Status ozmrSHTFwd_32f_P3I(const float* x, const float* y, const float* z,
                                   const float* const values[3], int32_t n,
                                   float* const coeffs[3], uint32_t L, const ShState* state);
/* Inverse transforms write the dot product of basis and coefficients. */
OZMR_API Status ozmrSHTInv_32f_C1(const float* coeffs, uint32_t L, const float* x,
                                  const float* y, const float* z, float* dst, int32_t n,
                                  const ShState* state);
OZMR_API Status ozmrSHTInv_32f_P3(const float* const coeffs[3], uint32_t L, const float* x,
                                  const float* y, const float* z, float* const dst[3], int32_t n,
                                  const ShState* state);
OZMR_API Status ozmrSHTInv_32f_P3C3(const float* const coeffs[3], uint32_t L, const float* x,
                                    const float* y, const float* z, float* dst, int32_t n,
                                    const ShState* state);


/* ------------------------------------------------------------------------
 * Volume filter
 * ---------------------------------------------------------------------- */
/* A position inside a 3D kernel, in taps: the anchor of the volume filter. */
typedef struct { int32_t x, y, z; } VolumePoint;

/* Work-buffer size in bytes for ozmrFilter_16s_C1PV: what one thread needs
 * (packed kernel, one row of sums, 64 bytes of alignment room) times the
 * library's thread count.  StatusBadSize when that total does not fit in
 * 2^31 - 1 bytes; the size is written only on StatusOk. */
OZMR_API Status ozmrFilterGetBufSize(VolumeSize dstSize, VolumeSize kernelSize, int32_t channels,
                                     int32_t* bufSize);
/* 3D convolution of 16-bit signed slice-pointer volumes with an integer
 * kernel, an anchor and a divisor, saturated to 16 bits.  The source array
 * is indexed by destination slice and must cover the kernel's footprint:
 * rows, columns and slice entries before and after the destination region
 * as the kernel size and anchor require.  Steps are in bytes. */
OZMR_API Status ozmrFilter_16s_C1PV(const int16_t* const* src, int32_t srcStep, int16_t* const* dst,
                                    int32_t dstStep, VolumeSize dstSize, const int32_t* kernel,
                                    VolumeSize kernelSize, VolumePoint anchor, int32_t divisor,
                                    uint8_t* buffer);


/* ------------------------------------------------------------------------
 * Volume resize
 * ---------------------------------------------------------------------- */

/* Where a source volume of interest lands in the destination for the given
 * factors and shifts (no source volume, no destination cuboid). */
OZMR_API Status ozmrGetResizeCuboid(Cuboid srcVoi, Cuboid* dstCuboid, double xFactor,
                                    double yFactor, double zFactor, double xShift, double yShift,
                                    double zShift, int32_t interpolation);
/* Work-buffer bytes for a resize into dstCuboid with the code, for all the
 * threads the library may use; StatusBadSize when it would not fit 31 bits. */
OZMR_API Status ozmrResizeGetBufSize(Cuboid srcVoi, Cuboid dstCuboid, int32_t channels,
                                     int32_t interpolation, int32_t* bufSize);
/* Steps in bytes; the plane step may be negative.  Only samples of the
 * mapped destination region are written. */
OZMR_API Status ozmrResize_32f_C1V(const float* src, VolumeSize srcSize, int32_t srcStep,
                                   int32_t srcPlaneStep, Cuboid srcVoi, float* dst,
                                   int32_t dstStep, int32_t dstPlaneStep, Cuboid dstCuboid,
                                   double xFactor, double yFactor, double zFactor, double xShift,
                                   double yShift, double zShift, int32_t interpolation,
                                   uint8_t* buffer);
OZMR_API Status ozmrResize_32f_C1PV(const float* const* src, VolumeSize srcSize, int32_t srcStep,
                                    Cuboid srcVoi, float* const* dst, int32_t dstStep,
                                    Cuboid dstCuboid, double xFactor, double yFactor,
                                    double zFactor, double xShift, double yShift, double zShift,
                                    int32_t interpolation, uint8_t* buffer);
/* The 16-bit and 8-bit forms run on the calling thread.  Interior samples
 * are truncated and border samples (whose taps are clamped) rounded, both
 * saturated; the 8-bit linear code works in 14-bit fixed point. */
OZMR_API Status ozmrResize_16u_C1V(const uint16_t* src, VolumeSize srcSize, int32_t srcStep,
                                   int32_t srcPlaneStep, Cuboid srcVoi, uint16_t* dst,
                                   int32_t dstStep, int32_t dstPlaneStep, Cuboid dstCuboid,
                                   double xFactor, double yFactor, double zFactor, double xShift,
                                   double yShift, double zShift, int32_t interpolation,
                                   uint8_t* buffer);
OZMR_API Status ozmrResize_16u_C1PV(const uint16_t* const* src, VolumeSize srcSize,
                                    int32_t srcStep, Cuboid srcVoi, uint16_t* const* dst,
                                    int32_t dstStep, Cuboid dstCuboid, double xFactor,
                                    double yFactor, double zFactor, double xShift, double yShift,
                                    double zShift, int32_t interpolation, uint8_t* buffer);
OZMR_API Status ozmrResize_8u_C1V(const uint8_t* src, VolumeSize srcSize, int32_t srcStep,
                                  int32_t srcPlaneStep, Cuboid srcVoi, uint8_t* dst,
                                  int32_t dstStep, int32_t dstPlaneStep, Cuboid dstCuboid,
                                  double xFactor, double yFactor, double zFactor, double xShift,
                                  double yShift, double zShift, int32_t interpolation,
                                  uint8_t* buffer);
OZMR_API Status ozmrResize_8u_C1PV(const uint8_t* const* src, VolumeSize srcSize,
                                   int32_t srcStep, Cuboid srcVoi, uint8_t* const* dst,
                                   int32_t dstStep, Cuboid dstCuboid, double xFactor,
                                   double yFactor, double zFactor, double xShift, double yShift,
                                   double zShift, int32_t interpolation, uint8_t* buffer);


/* ------------------------------------------------------------------------
 * Volume remap
 * ---------------------------------------------------------------------- */
/* Every destination sample takes the source interpolated at the absolute
 * position its x, y and z maps hold (one map slice per destination slice,
 * rows mapStep bytes apart), when that position lies in the source volume of
 * interest clipped to the volume; every other sample keeps its value.  Steps
 * in bytes; codes 1, 2 and 4 to 7.  A source of depth 1 is remapped as one
 * plane (codes 5 and 7 are refused there, steps below 1 give StatusBadStep,
 * an origin outside the plane StatusPlaneNoOverlap); a deeper one whose
 * region origin lies outside gives StatusNoOverlap. */
OZMR_API Status ozmrRemap_8u_C1PV(const uint8_t* const* src, VolumeSize srcSize, int32_t srcStep,
                                  Cuboid srcVoi, const float* const* xMap,
                                  const float* const* yMap, const float* const* zMap,
                                  int32_t mapStep, uint8_t* const* dst, int32_t dstStep,
                                  VolumeSize dstSize, int32_t interpolation);
OZMR_API Status ozmrRemap_16u_C1PV(const uint16_t* const* src, VolumeSize srcSize,
                                   int32_t srcStep, Cuboid srcVoi, const float* const* xMap,
                                   const float* const* yMap, const float* const* zMap,
                                   int32_t mapStep, uint16_t* const* dst, int32_t dstStep,
                                   VolumeSize dstSize, int32_t interpolation);
OZMR_API Status ozmrRemap_32f_C1PV(const float* const* src, VolumeSize srcSize, int32_t srcStep,
                                   Cuboid srcVoi, const float* const* xMap,
                                   const float* const* yMap, const float* const* zMap,
                                   int32_t mapStep, float* const* dst, int32_t dstStep,
                                   VolumeSize dstSize, int32_t interpolation);


/* ------------------------------------------------------------------------
 * Volume affine warp
 * ---------------------------------------------------------------------- */

/* The warps use no work buffer: the query checks its arguments and reports 0. */
OZMR_API Status ozmrWarpAffineGetBufSize(Cuboid srcVoi, Cuboid dstRoi, int32_t nChannel,
                                         int32_t interpolation, int32_t* pBufferSize);
/* Warps the volume of interest by the 3x4 source-to-destination matrix into
 * dstRoi; samples whose source point falls outside the volume of interest keep
 * their values.  A source of depth 1 is warped as one plane into slice 0. */
OZMR_API Status ozmrWarpAffine_8u_C1PV(const uint8_t* const* pSrc, VolumeSize srcSize,
                                       int32_t srcStep, Cuboid srcVoi, uint8_t* const* pDst,
                                       int32_t dstStep, Cuboid dstRoi,
                                       const WarpCoeffs3D* coeffs, int32_t interpolation);
OZMR_API Status ozmrWarpAffine_16u_C1PV(const uint16_t* const* pSrc, VolumeSize srcSize,
                                        int32_t srcStep, Cuboid srcVoi, uint16_t* const* pDst,
                                        int32_t dstStep, Cuboid dstRoi,
                                        const WarpCoeffs3D* coeffs, int32_t interpolation);
OZMR_API Status ozmrWarpAffine_32f_C1PV(const float* const* pSrc, VolumeSize srcSize,
                                        int32_t srcStep, Cuboid srcVoi, float* const* pDst,
                                        int32_t dstStep, Cuboid dstRoi,
                                        const WarpCoeffs3D* coeffs, int32_t interpolation);


#ifdef __cplusplus
}
#endif

/* Layouts that callers and the library rely on. */
#ifdef __cplusplus
#define OZMR_STATIC_ASSERT static_assert
#else
#define OZMR_STATIC_ASSERT _Static_assert
#endif
#include <stddef.h>
OZMR_STATIC_ASSERT(sizeof(LibraryVersion) == 48, "LibraryVersion is 48 bytes");
OZMR_STATIC_ASSERT(offsetof(LibraryVersion, targetCode) == 16, "targetCode at 16");
OZMR_STATIC_ASSERT(offsetof(LibraryVersion, name) == 24, "name at 24");
OZMR_STATIC_ASSERT(offsetof(LibraryVersion, buildDate) == 40, "buildDate at 40");
OZMR_STATIC_ASSERT(sizeof(TriangleAccel) == 40, "TriangleAccel is 40 bytes");
OZMR_STATIC_ASSERT(sizeof(KdTreeNode) == 8, "KdTreeNode is 8 bytes");
OZMR_STATIC_ASSERT(sizeof(KdTreeBuildParams) == 24, "KdTreeBuildParams is 24 bytes");
OZMR_STATIC_ASSERT(offsetof(KdTreeBuildParams, boundBox) == 16, "boundBox at 16");
OZMR_STATIC_ASSERT(sizeof(IntersectContext) == 24, "IntersectContext is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(BoundingBox) == 24, "BoundingBox is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(RayGridSize) == 8, "RayGridSize is 8 bytes");
OZMR_STATIC_ASSERT(sizeof(RayLayerSize) == 12, "RayLayerSize is 12 bytes");
OZMR_STATIC_ASSERT(sizeof(VolumeSize) == 12, "VolumeSize is 12 bytes");
OZMR_STATIC_ASSERT(sizeof(VolumePoint) == 12, "VolumePoint is 12 bytes");
OZMR_STATIC_ASSERT(sizeof(Cuboid) == 24, "Cuboid is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(PlaneRect) == 16, "PlaneRect is 16 bytes");
OZMR_STATIC_ASSERT(sizeof(SampleBox) == 24, "SampleBox is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(WarpCoeffs3D) == 96, "WarpCoeffs3D is 96 bytes");
OZMR_STATIC_ASSERT(sizeof(WarpCoeffs2D) == 48, "WarpCoeffs2D is 48 bytes");
OZMR_STATIC_ASSERT(sizeof(ShState) == 24, "ShState fields take 24 bytes");
OZMR_STATIC_ASSERT(offsetof(ShState, coeffA) == 8, "coeffA at 8");
OZMR_STATIC_ASSERT(offsetof(ShState, coeffB) == 16, "coeffB at 16");

#endif /* OZMR_H */
