// Scene preparation: the scene box, the per-triangle acceleration records
// the queries read, and the unit normals of flat shading.
#include <omp.h>
#include <smmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "entries.h"
#include "parallel.h"

namespace {

constexpr float kBoxMarginScale = 0.0001f;

// The running extremes take a candidate only when the comparison with them
// succeeds, so a coordinate that is not a number never enters the box.
inline float foldMin(float running, float candidate) { return candidate < running ? candidate : running; }
inline float foldMax(float running, float candidate) { return candidate > running ? candidate : running; }

// Vertex i of the array; the index is widened so that no product wraps.
inline const float* vertexAt(const float* vertices, int32_t i) {
  return vertices + 3 * static_cast<int64_t>(i);
}

}  // namespace

namespace ozmr_impl {

Status ozmrSetBoundBox_32f(const float* vertices, int32_t vertexCount, BoundingBox* box) {
  if (!vertices) return StatusNullPointer;

  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  int64_t i = 0;
  if (vertexCount >= 4) {
    // Four vertices are twelve floats, three registers whose lanes hold
    // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3; each lane folds its own
    // coordinate, and the lanes are gathered per axis at the end.
    // minps/maxps return their second operand unless the first compares
    // true, which is the fold rule above with the candidate first.
    __m128 mn[3], mx[3];
    for (int r = 0; r < 3; ++r) {
      mn[r] = _mm_set1_ps(FLT_MAX);
      mx[r] = _mm_set1_ps(-FLT_MAX);
    }
    for (; i + 4 <= vertexCount; i += 4) {
      const float* p = vertices + 3 * i;
      for (int r = 0; r < 3; ++r) {
        const __m128 v = _mm_loadu_ps(p + 4 * r);
        mn[r] = _mm_min_ps(v, mn[r]);
        mx[r] = _mm_max_ps(v, mx[r]);
      }
    }
    alignas(16) float lanesMin[12], lanesMax[12];
    for (int r = 0; r < 3; ++r) {
      _mm_store_ps(lanesMin + 4 * r, mn[r]);
      _mm_store_ps(lanesMax + 4 * r, mx[r]);
    }
    // lane j of the twelve holds axis j % 3
    for (int j = 0; j < 12; ++j) {
      lo[j % 3] = foldMin(lo[j % 3], lanesMin[j]);
      hi[j % 3] = foldMax(hi[j % 3], lanesMax[j]);
    }
  }
  for (; i < vertexCount; ++i) {
    const float* p = vertices + 3 * i;
    for (int a = 0; a < 3; ++a) {
      lo[a] = foldMin(lo[a], p[a]);
      hi[a] = foldMax(hi[a], p[a]);
    }
  }

  // the margin never vanishes: a box around one point still has a volume
  float largest = FLT_MIN;
  for (int a = 0; a < 3; ++a) largest = foldMax(largest, std::fabs(lo[a]));
  for (int a = 0; a < 3; ++a) largest = foldMax(largest, std::fabs(hi[a]));
  const float m = kBoxMarginScale * largest;

  box->minX = lo[0] - m;
  box->minY = lo[1] - m;
  box->minZ = lo[2] - m;
  box->maxX = hi[0] + m;
  box->maxY = hi[1] + m;
  box->maxZ = hi[2] + m;
  return StatusOk;
}

Status ozmrTriangleAccelGetSize(int32_t* size) {
  if (!size) return StatusNullPointer;
  *size = static_cast<int32_t>(sizeof(TriangleAccel));
  return StatusOk;
}

Status ozmrTriangleAccelInit(TriangleAccel* accel, const float* vertices, const int32_t* indices,
                             int32_t triangleCount) {
  for (int64_t t = 0; t < triangleCount; ++t) {
    const int32_t* tri = indices + 4 * t;  // integer 4t + 3 is never read
    const float* pa = vertexAt(vertices, tri[0]);
    const float* pb = vertexAt(vertices, tri[1]);
    const float* pc = vertexAt(vertices, tri[2]);

    double c[3], e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
      c[a] = pc[a];
      e1[a] = static_cast<double>(pa[a]) - c[a];
      e2[a] = static_cast<double>(pb[a]) - c[a];
    }
    double n[3];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e2[2] * e1[0];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];

    // dominant axis; ties go to x before y, and to x or y before z
    int k = std::fabs(n[1]) > std::fabs(n[0]) ? 1 : 0;
    if (std::fabs(n[2]) > std::fabs(n[k])) k = 2;

    TriangleAccel& rec = accel[t];
    if (n[k] == 0.0) {
      // axes 0 marks a record that no query can hit
      std::memset(&rec, 0, sizeof rec);
      continue;
    }
    static constexpr int kU[3] = {1, 0, 0};
    static constexpr int kV[3] = {2, 2, 1};
    const int u = kU[k];
    const int v = kV[k];
    // for k = y the pair (u, v) = (x, z) runs against the cyclic axis
    // order, so the edge fields change sign to keep one inside test
    const double s = (k == 1) ? -1.0 : 1.0;

    const double r = 1.0 / n[k];
    uint32_t axes = static_cast<uint32_t>(k << 4 | u << 2 | v);
    if (std::fabs(n[u]) < DBL_EPSILON && std::fabs(n[v]) < DBL_EPSILON) {
      axes |= 0x80000000u;
      rec.nu = 0.0f;
      rec.nv = 0.0f;
    } else {
      rec.nu = static_cast<float>(n[u] * r);
      rec.nv = static_cast<float>(n[v] * r);
    }
    rec.axes = axes;
    rec.ck = static_cast<float>(c[k]);
    rec.cu = static_cast<float>(c[u]);
    rec.cv = static_cast<float>(c[v]);
    const double rs = r * s;
    rec.e2u = static_cast<float>(e2[u] * rs);
    rec.e2v = static_cast<float>(e2[v] * rs);
    rec.e1u = static_cast<float>(e1[u] * rs);
    rec.e1v = static_cast<float>(e1[v] * rs);
  }
  return StatusOk;
}

}  // namespace ozmr_impl

namespace {

// Normals of triangles t0 and t1 in the two double lanes.  A lone last
// triangle is passed as both, and only lane 0 is stored, so the single and
// paired cases run the very same operations.
void normalPair(const float* vertices, const int32_t* indices, float* normals, int64_t t0, int64_t t1,
                bool storeSecond) {
  const int32_t* i0 = indices + 4 * t0;
  const int32_t* i1 = indices + 4 * t1;
  const float* a0 = vertexAt(vertices, i0[0]);
  const float* b0 = vertexAt(vertices, i0[1]);
  const float* c0 = vertexAt(vertices, i0[2]);
  const float* a1 = vertexAt(vertices, i1[0]);
  const float* b1 = vertexAt(vertices, i1[1]);
  const float* c1 = vertexAt(vertices, i1[2]);

  __m128d e1[3], e2[3];
  for (int a = 0; a < 3; ++a) {
    const __m128d va = _mm_set_pd(a1[a], a0[a]);
    const __m128d vb = _mm_set_pd(b1[a], b0[a]);
    const __m128d vc = _mm_set_pd(c1[a], c0[a]);
    e1[a] = _mm_sub_pd(va, vc);
    e2[a] = _mm_sub_pd(vb, vc);
  }
  __m128d n[3];
  n[0] = _mm_sub_pd(_mm_mul_pd(e1[1], e2[2]), _mm_mul_pd(e1[2], e2[1]));
  n[1] = _mm_sub_pd(_mm_mul_pd(e1[2], e2[0]), _mm_mul_pd(e2[2], e1[0]));
  n[2] = _mm_sub_pd(_mm_mul_pd(e1[0], e2[1]), _mm_mul_pd(e1[1], e2[0]));

  __m128d q = _mm_mul_pd(n[0], n[0]);
  q = _mm_add_pd(q, _mm_mul_pd(n[1], n[1]));
  q = _mm_add_pd(q, _mm_mul_pd(n[2], n[2]));
  // all bits set in a lane whose squared length is below DBL_EPSILON
  const __m128d degenerate = _mm_cmplt_pd(q, _mm_set1_pd(DBL_EPSILON));

  __m128d out[3];
  if (_mm_movemask_pd(degenerate) == 3) {
    // both degenerate: no square roots
    out[0] = out[1] = out[2] = _mm_setzero_pd();
  } else {
    const __m128d len = _mm_sqrt_pd(q);
    for (int a = 0; a < 3; ++a) out[a] = _mm_andnot_pd(degenerate, _mm_div_pd(n[a], len));
  }

  alignas(16) double lanes[3][2];
  for (int a = 0; a < 3; ++a) _mm_store_pd(lanes[a], out[a]);
  float* d0 = normals + 3 * t0;
  for (int a = 0; a < 3; ++a) d0[a] = static_cast<float>(lanes[a][0]);
  if (storeSecond) {
    float* d1 = normals + 3 * t1;
    for (int a = 0; a < 3; ++a) d1[a] = static_cast<float>(lanes[a][1]);
  }
}

}  // namespace

namespace ozmr_impl {

Status ozmrTriangleNormal_32f(const float* vertices, const int32_t* indices, float* normals,
                              int32_t triangleCount) {
  if (!vertices || !indices || !normals) return StatusNullPointer;
  const int64_t count = triangleCount > 0 ? triangleCount : 0;

#pragma omp parallel num_threads(ozmr::ownRequestThreads())
  {
    // One contiguous block per thread, as a static schedule without a
    // chunk size deals them: the first count % n threads take one more.
    const int64_t threads = omp_get_num_threads();
    const int64_t me = omp_get_thread_num();
    const int64_t base = count / threads;
    const int64_t extra = count % threads;
    const int64_t first = me * base + (me < extra ? me : extra);
    const int64_t end = first + base + (me < extra ? 1 : 0);

    int64_t t = first;
    for (; t + 2 <= end; t += 2) normalPair(vertices, indices, normals, t, t + 1, true);
    if (t < end) normalPair(vertices, indices, normals, t, t, false);
  }
  return StatusOk;
}

}  // namespace ozmr_impl
