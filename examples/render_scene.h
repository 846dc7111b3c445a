/* A small scene made in code and the whole road of a ray-traced image
 * through the library: scene preparation, kd-tree, eye rays, nearest hits,
 * flat and smooth normals, shadow rays to a point light, masked shading and
 * one reflection bounce.  Plain C99 that also compiles as C++, so the
 * example program and the test suite render the same picture.
 *
 * The library's functions are called as RENDER_CALL(name); a program calls
 * the exports themselves, and code linked against the library's objects may
 * name another way in before including this header. */
#ifndef OZMR_EXAMPLES_RENDER_SCENE_H
#define OZMR_EXAMPLES_RENDER_SCENE_H

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ozmr.h"

#ifndef RENDER_CALL
#define RENDER_CALL(name) name
#endif

/* ---- the scene ----------------------------------------------------------- */

enum { RenderFloor = 0, RenderRedBox, RenderGreenBox, RenderBlueBox, RenderMirrorBall, RenderMaterials };

/* How much of its colour a mirror-ball pixel takes from the reflection. */
#define RENDER_REFLECTANCE 0.55f

typedef struct {
  float* vertices;       /* x, y, z per vertex */
  float* vertexNormals;  /* x, y, z per vertex */
  int32_t* indices;      /* four integers per triangle, the fourth unused */
  int32_t* material;     /* one per triangle */
  int32_t vertexCount, triangleCount;
  int32_t vertexCapacity, triangleCapacity;
  float eye[3], lookAt[3], light[3];
  float fieldOfView; /* vertical, in radians */
} RenderScene;

static int32_t renderAddVertex(RenderScene* s, float x, float y, float z, float nx, float ny, float nz) {
  const int32_t i = s->vertexCount++;
  s->vertices[3 * i] = x;
  s->vertices[3 * i + 1] = y;
  s->vertices[3 * i + 2] = z;
  s->vertexNormals[3 * i] = nx;
  s->vertexNormals[3 * i + 1] = ny;
  s->vertexNormals[3 * i + 2] = nz;
  return i;
}

static void renderAddTriangle(RenderScene* s, int32_t a, int32_t b, int32_t c, int32_t material) {
  const int32_t t = s->triangleCount++;
  s->indices[4 * t] = a;
  s->indices[4 * t + 1] = b;
  s->indices[4 * t + 2] = c;
  s->indices[4 * t + 3] = 0;
  s->material[t] = material;
}

/* A quad p0 p1 p2 p3 (in order round its edge) with its own four vertices,
 * all carrying the face normal n, so smooth and flat normals agree on it. */
static void renderAddQuad(RenderScene* s, const float* p0, const float* p1, const float* p2, const float* p3,
                          const float* n, int32_t material) {
  const int32_t a = renderAddVertex(s, p0[0], p0[1], p0[2], n[0], n[1], n[2]);
  const int32_t b = renderAddVertex(s, p1[0], p1[1], p1[2], n[0], n[1], n[2]);
  const int32_t c = renderAddVertex(s, p2[0], p2[1], p2[2], n[0], n[1], n[2]);
  const int32_t d = renderAddVertex(s, p3[0], p3[1], p3[2], n[0], n[1], n[2]);
  renderAddTriangle(s, a, b, c, material);
  renderAddTriangle(s, a, c, d, material);
}

static void renderAddBox(RenderScene* s, const float* lo, const float* hi, int32_t material) {
  /* corner k has x from bit 0, y from bit 1, z from bit 2 */
  float p[8][3];
  int k;
  for (k = 0; k < 8; ++k) {
    p[k][0] = (k & 1) ? hi[0] : lo[0];
    p[k][1] = (k & 2) ? hi[1] : lo[1];
    p[k][2] = (k & 4) ? hi[2] : lo[2];
  }
  {
    static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                    {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    static const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    int f;
    for (f = 0; f < 6; ++f)
      renderAddQuad(s, p[faces[f][0]], p[faces[f][1]], p[faces[f][2]], p[faces[f][3]], normals[f], material);
  }
}

/* A sphere of `rings` bands and `segments` slices, vertices shared between
 * neighbouring triangles and normals pointing out from the centre. */
static void renderAddSphere(RenderScene* s, const float* centre, float radius, int rings, int segments,
                            int32_t material) {
  const double pi = 3.14159265358979323846;
  const int32_t first = s->vertexCount;
  int r, g;
  for (r = 0; r <= rings; ++r) {
    const double polar = pi * r / rings;
    for (g = 0; g < segments; ++g) {
      const double azimuth = 2.0 * pi * g / segments;
      const float nx = (float)(sin(polar) * cos(azimuth));
      const float ny = (float)cos(polar);
      const float nz = (float)(sin(polar) * sin(azimuth));
      renderAddVertex(s, centre[0] + radius * nx, centre[1] + radius * ny, centre[2] + radius * nz, nx, ny, nz);
    }
  }
  for (r = 0; r < rings; ++r) {
    for (g = 0; g < segments; ++g) {
      const int32_t a = first + r * segments + g;
      const int32_t b = first + r * segments + (g + 1) % segments;
      const int32_t c = a + segments;
      const int32_t d = b + segments;
      if (r > 0) renderAddTriangle(s, a, b, d, material);          /* the top band has no upper triangle */
      if (r < rings - 1) renderAddTriangle(s, a, d, c, material);  /* nor the bottom band a lower one */
    }
  }
}

/* The built-in scene: a floor, three boxes and a mirror ball under one
 * point light.  Returns 0 when memory runs out. */
static int renderMakeScene(RenderScene* s) {
  const int rings = 16, segments = 28;
  memset(s, 0, sizeof *s);
  s->vertexCapacity = 4 + 3 * 24 + (rings + 1) * segments;
  s->triangleCapacity = 2 + 3 * 12 + 2 * rings * segments;
  s->vertices = (float*)malloc(sizeof(float) * 3 * (size_t)s->vertexCapacity);
  s->vertexNormals = (float*)malloc(sizeof(float) * 3 * (size_t)s->vertexCapacity);
  s->indices = (int32_t*)malloc(sizeof(int32_t) * 4 * (size_t)s->triangleCapacity);
  s->material = (int32_t*)malloc(sizeof(int32_t) * (size_t)s->triangleCapacity);
  if (!s->vertices || !s->vertexNormals || !s->indices || !s->material) return 0;
  {
    const float f0[3] = {-6, 0, -6}, f1[3] = {-6, 0, 6}, f2[3] = {6, 0, 6}, f3[3] = {6, 0, -6};
    const float up[3] = {0, 1, 0};
    renderAddQuad(s, f0, f1, f2, f3, up, RenderFloor);
  }
  {
    const float lo1[3] = {-2.7f, 0.0f, -1.4f}, hi1[3] = {-1.5f, 1.2f, -0.2f};
    const float lo2[3] = {1.3f, 0.0f, -0.4f}, hi2[3] = {2.3f, 0.7f, 0.6f};
    const float lo3[3] = {0.1f, 0.0f, -2.8f}, hi3[3] = {1.0f, 2.1f, -1.9f};
    renderAddBox(s, lo1, hi1, RenderRedBox);
    renderAddBox(s, lo2, hi2, RenderGreenBox);
    renderAddBox(s, lo3, hi3, RenderBlueBox);
  }
  {
    const float centre[3] = {-0.2f, 0.85f, 0.5f};
    renderAddSphere(s, centre, 0.85f, rings, segments, RenderMirrorBall);
  }
  s->eye[0] = 0.8f;
  s->eye[1] = 2.3f;
  s->eye[2] = 6.6f;
  s->lookAt[0] = 0.0f;
  s->lookAt[1] = 0.75f;
  s->lookAt[2] = -0.3f;
  s->light[0] = 4.0f;
  s->light[1] = 6.0f;
  s->light[2] = 3.0f;
  s->fieldOfView = 0.75f;
  return 1;
}

static void renderFreeScene(RenderScene* s) {
  free(s->vertices);
  free(s->vertexNormals);
  free(s->indices);
  free(s->material);
  memset(s, 0, sizeof *s);
}

/* ---- rendering ----------------------------------------------------------- */

typedef struct {
  int32_t width, height;
  float* rgb[3];          /* linear colour planes, width * height each */
  int32_t* hitTriangle;   /* the triangle each eye ray sees, or -1 */
  uint8_t* shadowed;      /* 1 where the seen surface faces the light but something blocks it */
  float* eyeDirection[3]; /* the eye rays as the library made them */
} RenderImage;

/* Per-ray working planes: the shading pass uses planes below RenderShadePlanes
 * and ints below RenderShadeInts, the image pass the others. */
enum {
  RenderShadePlanes = 17,
  RenderHit = RenderShadePlanes, /* 3 planes */
  RenderBary = RenderHit + 3,    /* 2 */
  RenderDist = RenderBary + 2,
  RenderReflect = RenderDist + 1, /* 3 */
  RenderHit2 = RenderReflect + 3, /* 3 */
  RenderColour2 = RenderHit2 + 3, /* 3 */
  RenderBary2 = RenderColour2 + 3, /* 2 */
  RenderDist2 = RenderBary2 + 2,
  RenderReflectance = RenderDist2 + 1,
  RenderPlanes
};
enum { RenderShadeInts = 4, RenderMask = RenderShadeInts, RenderReflected, RenderTri2, RenderInts };

typedef struct {
  int32_t n;
  RayGridSize grid;
  float* plane[RenderPlanes];
  int32_t* ints[RenderInts];
} RenderWork;

static int renderWorkInit(RenderWork* w, RayGridSize grid) {
  int k, ok = 1;
  w->n = grid.width * grid.height;
  w->grid = grid;
  for (k = 0; k < RenderPlanes; ++k) ok &= (w->plane[k] = (float*)malloc(sizeof(float) * (size_t)w->n)) != NULL;
  for (k = 0; k < RenderInts; ++k) ok &= (w->ints[k] = (int32_t*)malloc(sizeof(int32_t) * (size_t)w->n)) != NULL;
  return ok;
}

static void renderWorkFree(RenderWork* w) {
  int k;
  for (k = 0; k < RenderPlanes; ++k) free(w->plane[k]);
  for (k = 0; k < RenderInts; ++k) free(w->ints[k]);
}

/* What the prepared scene hands every query. */
typedef struct {
  const RenderScene* scene;
  BoundingBox box;
  TriangleAccel* accel;
  KdTreeNode* tree;
  float* triangleNormals;
  IntersectContext context;
} RenderPrepared;

static void renderSky(const float* d, float* out) {
  const float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float up = len > 0 ? d[1] / len : 0;
  const float k = up > 0 ? up : 0;
  out[0] = 0.55f - 0.35f * k;
  out[1] = 0.65f - 0.30f * k;
  out[2] = 0.85f - 0.10f * k;
}

static void renderAlbedo(int32_t material, const float* p, float* out) {
  static const float table[RenderMaterials][3] = {
      {0.80f, 0.78f, 0.72f}, {0.75f, 0.16f, 0.12f}, {0.18f, 0.62f, 0.22f}, {0.15f, 0.28f, 0.75f},
      {0.90f * (1.0f - RENDER_REFLECTANCE), 0.90f * (1.0f - RENDER_REFLECTANCE), 0.95f * (1.0f - RENDER_REFLECTANCE)}};
  out[0] = table[material][0];
  out[1] = table[material][1];
  out[2] = table[material][2];
  if (material == RenderFloor && (((int)floorf(p[0]) + (int)floorf(p[2])) & 1)) {
    out[0] *= 0.45f;
    out[1] *= 0.45f;
    out[2] *= 0.45f;
  }
}

/* Shades the rays whose mask is not negative: they hit triangle tri[i] at
 * point H from direction D.  Rays with a negative mask get the sky.  Where
 * `shadowed` is given it receives 1 for a surface that faces the light but
 * is blocked.  Afterwards planes 0 to 2 hold the normals, turned towards
 * the viewer. */
static void renderShade(const RenderPrepared* p, RenderWork* w, float* const D[3], float* const H[3],
                        const int32_t* tri, float* const bary[2], const int32_t* mask, float* const out[3],
                        uint8_t* shadowed) {
  const RenderScene* s = p->scene;
  const int32_t n = w->n;
  float* flat[3] = {w->plane[0], w->plane[1], w->plane[2]};
  float* smooth[3] = {w->plane[3], w->plane[4], w->plane[5]};
  float* toLight[3] = {w->plane[6], w->plane[7], w->plane[8]};
  float* albedo[3] = {w->plane[9], w->plane[10], w->plane[11]};
  float* towardsEye = w->plane[12];
  float* facing = w->plane[13];
  float* side = w->plane[14];
  float* lambert = w->plane[15];
  float* attenuation = w->plane[16];
  int32_t* triFlat = w->ints[0];
  int32_t* triSmooth = w->ints[1];
  int32_t* lit = w->ints[2];
  int32_t* blocker = w->ints[3];
  const float lightColour[3] = {1.05f, 1.0f, 0.92f};
  const float ambient = 0.22f;
  int32_t i;
  int c;

  /* flat normals on the boxes and the floor, smooth ones on the ball */
  for (i = 0; i < n; ++i) {
    const int32_t t = mask[i] >= 0 ? tri[i] : -1;
    const int ball = t >= 0 && s->material[t] == RenderMirrorBall;
    triFlat[i] = ball ? -1 : t;
    triSmooth[i] = ball ? t : -1;
  }
  RENDER_CALL(ozmrSurfFlatNormal_32f)(p->triangleNormals, triFlat, flat, n);
  RENDER_CALL(ozmrSurfSmoothNormal_32f)(s->vertexNormals, s->indices, triSmooth, (const float* const*)bary, smooth,
                                        n, 4);
  for (c = 0; c < 3; ++c)
    for (i = 0; i < n; ++i) flat[c][i] = flat[c][i] + smooth[c][i]; /* one of the two is zero */

  /* turn each normal towards the viewer; then the light must be on that side */
  RENDER_CALL(ozmrDotChangeNorm_32f_IM)((const float* const*)D, mask, flat, towardsEye, n);
  for (i = 0; i < n; ++i) {
    side[i] = -1.0f;
    lit[i] = mask[i];
  }
  RENDER_CALL(ozmrCastShadowSO_32f)(s->light, side, (const float* const*)flat, (const float* const*)H, lit,
                                    lambert, toLight, n);
  for (i = 0; i < n; ++i) facing[i] = lit[i] >= 0 ? 1.0f : 0.0f;
  RENDER_CALL(ozmrIntersectAnySO_32f)(s->light, (const float* const*)toLight, blocker, lit, w->grid, &p->context);
  if (shadowed)
    for (i = 0; i < n; ++i) shadowed[i] = (uint8_t)(facing[i] > 0 && lit[i] < 0);

  /* the cosine at the lit points: |N . (H - L)| / |H - L| */
  RENDER_CALL(ozmrDistAttenuationSO_32f_M)(s->light, (const float* const*)H, lit, attenuation, n);
  RENDER_CALL(ozmrDiv_32f_C1IM)(attenuation, lit, lambert, n);

  /* ambient everywhere, the sky where nothing was hit, then the light */
  for (i = 0; i < n; ++i) {
    float rgb[3], point[3], dir[3];
    for (c = 0; c < 3; ++c) {
      point[c] = H[c][i];
      dir[c] = D[c][i];
    }
    if (mask[i] >= 0) {
      renderAlbedo(s->material[tri[i]], point, rgb);
      for (c = 0; c < 3; ++c) {
        albedo[c][i] = rgb[c];
        out[c][i] = ambient * rgb[c];
      }
    } else {
      renderSky(dir, rgb);
      for (c = 0; c < 3; ++c) {
        albedo[c][i] = 0.0f;
        out[c][i] = rgb[c];
      }
    }
  }
  RENDER_CALL(ozmrAddMulMul_32f_AC1P3IM)(lightColour, lambert, (const float* const*)albedo, lit, out, n);
}

static void renderRelease(RenderPrepared* p) {
  /* a partly prepared scene holds nulls where it stopped */
  if (p->tree) RENDER_CALL(ozmrKDTreeFree)(p->tree);
  free(p->accel);
  free(p->triangleNormals);
}

/* Scene box, acceleration records, triangle normals and kd-tree.  The
 * surface-area-heuristic tree is asked for first; a library without it
 * builds the simple tree instead. */
static int renderPrepare(const RenderScene* s, RenderPrepared* p) {
  int32_t recordSize = 0, treeSize = 0;
  KdTreeBuildParams params;
  Status st;
  memset(p, 0, sizeof *p);
  p->scene = s;
  if (RENDER_CALL(ozmrSetBoundBox_32f)(s->vertices, s->vertexCount, &p->box) != StatusOk) return 0;
  if (RENDER_CALL(ozmrTriangleAccelGetSize)(&recordSize) != StatusOk) return 0;
  p->accel = (TriangleAccel*)malloc((size_t)recordSize * (size_t)s->triangleCount);
  p->triangleNormals = (float*)malloc(sizeof(float) * 3 * (size_t)s->triangleCount);
  if (!p->accel || !p->triangleNormals) return 0;
  if (RENDER_CALL(ozmrTriangleAccelInit)(p->accel, s->vertices, s->indices, s->triangleCount) != StatusOk) return 0;
  if (RENDER_CALL(ozmrTriangleNormal_32f)(s->vertices, s->indices, p->triangleNormals, s->triangleCount) != StatusOk)
    return 0;
  params.algorithm = KdBuildAlgorithmSah;
  params.maxDepth = 40;
  params.quality = 1.0f;
  params.memoryLimitMb = 256;
  params.boundBox = NULL;
  st = RENDER_CALL(ozmrKDTreeBuildAlloc)(&p->tree, s->vertices, s->indices, s->vertexCount, s->triangleCount,
                                         &treeSize, &params);
  if (st == StatusBadBuildAlgorithm) {
    params.algorithm = KdBuildAlgorithmSimple;
    st = RENDER_CALL(ozmrKDTreeBuildAlloc)(&p->tree, s->vertices, s->indices, s->vertexCount, s->triangleCount,
                                           &treeSize, &params);
  }
  if (st != StatusOk) {
    p->tree = NULL;
    return 0;
  }
  p->context.box = &p->box;
  p->context.accel = p->accel;
  p->context.nodes = p->tree;
  return 1;
}

static void renderFreeImage(RenderImage* img) {
  int c;
  for (c = 0; c < 3; ++c) {
    free(img->rgb[c]);
    free(img->eyeDirection[c]);
  }
  free(img->hitTriangle);
  free(img->shadowed);
  memset(img, 0, sizeof *img);
}

/* Renders the scene into a width x height image.  Returns 0 on failure. */
static int renderImage(const RenderScene* s, int32_t width, int32_t height, RenderImage* img) {
  RenderPrepared p;
  RenderWork w;
  const RayGridSize grid = {width, height};
  const int32_t n = width * height;
  const float one[3] = {1.0f, 1.0f, 1.0f};
  float *D[3], *H[3], *R[3], *H2[3], *colour2[3], *bary[2], *bary2[2];
  float *dist, *dist2, *reflectance;
  int32_t *mask, *reflected, *tri2;
  float p0[3], dx[3], dy[3];
  int32_t i;
  int c, ok;

  memset(img, 0, sizeof *img);
  memset(&p, 0, sizeof p);
  img->width = width;
  img->height = height;
  for (c = 0; c < 3; ++c) {
    img->rgb[c] = (float*)malloc(sizeof(float) * (size_t)n);
    img->eyeDirection[c] = (float*)malloc(sizeof(float) * (size_t)n);
  }
  img->hitTriangle = (int32_t*)malloc(sizeof(int32_t) * (size_t)n);
  img->shadowed = (uint8_t*)malloc((size_t)n);
  ok = renderWorkInit(&w, grid) && img->rgb[0] && img->rgb[1] && img->rgb[2] && img->eyeDirection[0] &&
       img->eyeDirection[1] && img->eyeDirection[2] && img->hitTriangle && img->shadowed;
  ok = ok && renderPrepare(s, &p);
  if (!ok) {
    renderRelease(&p);
    renderWorkFree(&w);
    renderFreeImage(img);
    return 0;
  }
  for (c = 0; c < 3; ++c) {
    D[c] = img->eyeDirection[c];
    H[c] = w.plane[RenderHit + c];
    R[c] = w.plane[RenderReflect + c];
    H2[c] = w.plane[RenderHit2 + c];
    colour2[c] = w.plane[RenderColour2 + c];
  }
  for (c = 0; c < 2; ++c) {
    bary[c] = w.plane[RenderBary + c];
    bary2[c] = w.plane[RenderBary2 + c];
  }
  dist = w.plane[RenderDist];
  dist2 = w.plane[RenderDist2];
  reflectance = w.plane[RenderReflectance];
  mask = w.ints[RenderMask];
  reflected = w.ints[RenderReflected];
  tri2 = w.ints[RenderTri2];

  /* the camera: ray (x, y) points at p0 + x dx + y dy, through pixel centres */
  {
    double f[3], r[3], u[3], len;
    const double up[3] = {0, 1, 0};
    const double tanHalf = tan(0.5 * s->fieldOfView);
    const double aspect = (double)width / (double)height;
    for (c = 0; c < 3; ++c) f[c] = (double)s->lookAt[c] - s->eye[c];
    len = sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (c = 0; c < 3; ++c) f[c] /= len;
    r[0] = f[1] * up[2] - f[2] * up[1];
    r[1] = f[2] * up[0] - f[0] * up[2];
    r[2] = f[0] * up[1] - f[1] * up[0];
    len = sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (c = 0; c < 3; ++c) r[c] /= len;
    u[0] = r[1] * f[2] - r[2] * f[1];
    u[1] = r[2] * f[0] - r[0] * f[2];
    u[2] = r[0] * f[1] - r[1] * f[0];
    for (c = 0; c < 3; ++c) {
      const double sx = tanHalf * aspect, sy = tanHalf;
      p0[c] = (float)(f[c] + sx * (1.0 / width - 1.0) * r[c] + sy * (1.0 - 1.0 / height) * u[c]);
      dx[c] = (float)(sx * 2.0 / width * r[c]);
      dy[c] = (float)(-sy * 2.0 / height * u[c]);
    }
  }
  RENDER_CALL(ozmrCastEye_32f)(p0, dx, dy, 0, 0, grid, D, grid);

  /* nearest hits of the eye rays, and their points pulled back a little
   * towards the eye so that shadow and reflection rays leave the surface */
  for (i = 0; i < n; ++i) dist[i] = FLT_MAX;
  RENDER_CALL(ozmrIntersectEyeSO_32f)(s->eye, (const float* const*)D, dist, bary, img->hitTriangle, &p.context, grid);
  for (i = 0; i < n; ++i) mask[i] = img->hitTriangle[i] >= 0 ? 0 : -1;
  RENDER_CALL(ozmrHitPoint3DEpsS0_32f_M)(s->eye, (const float* const*)D, dist, mask, H, n, 0.9995f);

  renderShade(&p, &w, D, H, img->hitTriangle, bary, mask, img->rgb, img->shadowed);

  /* one bounce off the mirror ball, about the normals the shading left in
   * planes 0 to 2 */
  for (i = 0; i < n; ++i) {
    const int32_t t = img->hitTriangle[i];
    reflected[i] = (t >= 0 && s->material[t] == RenderMirrorBall) ? 0 : -1;
    reflectance[i] = RENDER_REFLECTANCE;
  }
  {
    float* N[3] = {w.plane[0], w.plane[1], w.plane[2]};
    RENDER_CALL(ozmrCastReflectionRay_32f)((const float* const*)D, reflected, (const float* const*)N, R, n);
  }
  for (i = 0; i < n; ++i) dist2[i] = reflected[i] >= 0 ? FLT_MAX : 0.0f; /* a limit of 0 finds nothing */
  RENDER_CALL(ozmrIntersectMO_32f)((const float* const*)H, (const float* const*)R, dist2, bary2, tri2, &p.context,
                                   grid);
  for (i = 0; i < n; ++i) mask[i] = (reflected[i] >= 0 && tri2[i] >= 0) ? 0 : -1;
  RENDER_CALL(ozmrHitPoint3DEpsM0_32f_M)((const float* const*)H, (const float* const*)R, dist2, mask, H2, n, 0.9995f);
  renderShade(&p, &w, R, H2, tri2, bary2, mask, colour2, NULL);
  RENDER_CALL(ozmrAddMulMul_32f_AC1P3IM)(one, reflectance, (const float* const*)colour2, reflected, img->rgb, n);

  renderRelease(&p);
  renderWorkFree(&w);
  return 1;
}

#endif /* OZMR_EXAMPLES_RENDER_SCENE_H */
