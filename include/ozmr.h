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


/* ------------------------------------------------------------------------
 * Ray tracing: ray generation, queries and shading
 * ---------------------------------------------------------------------- */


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


/* ------------------------------------------------------------------------
 * Volume resize
 * ---------------------------------------------------------------------- */


/* ------------------------------------------------------------------------
 * Volume remap
 * ---------------------------------------------------------------------- */


/* ------------------------------------------------------------------------
 * Volume affine warp
 * ---------------------------------------------------------------------- */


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
OZMR_STATIC_ASSERT(sizeof(Cuboid) == 24, "Cuboid is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(PlaneRect) == 16, "PlaneRect is 16 bytes");
OZMR_STATIC_ASSERT(sizeof(SampleBox) == 24, "SampleBox is 24 bytes");
OZMR_STATIC_ASSERT(sizeof(WarpCoeffs3D) == 96, "WarpCoeffs3D is 96 bytes");
OZMR_STATIC_ASSERT(sizeof(WarpCoeffs2D) == 48, "WarpCoeffs2D is 48 bytes");
OZMR_STATIC_ASSERT(sizeof(ShState) == 24, "ShState fields take 24 bytes");
OZMR_STATIC_ASSERT(offsetof(ShState, coeffA) == 8, "coeffA at 8");
OZMR_STATIC_ASSERT(offsetof(ShState, coeffB) == 16, "coeffB at 16");

#endif /* OZMR_H */
