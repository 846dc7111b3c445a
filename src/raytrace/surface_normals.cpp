// Surface normals at hit points: the hit triangle's own normal, or the
// vertex normals blended with the hit's barycentric weights and normalised.
// A negative triangle index (no hit) gives a zero normal.
#include <cstdint>
#include <cstring>

#include "entries.h"
#include "raytrace/vec4.h"

namespace ozmr_impl {

using ozmr::ownAllAligned16;
using ozmr::Vec1;
using ozmr::Vec4;

namespace {

constexpr float kSmoothEpsilon = 1.1920929e-7f;  // single-precision machine epsilon

// Floats 3t .. 3t + 2 of a three-float-per-entry array.  3t is formed in
// 64 bits: from t = 715827883 on it no longer fits 32, and a wrapped offset
// would read far outside an array that does hold entry t.
const float* tripleAt(const float* array, int32_t index) { return array + 3 * static_cast<int64_t>(index); }

// The blended normal n = N0 u + N1 v + N2 w of one ray and its squared
// length, on any lane width; Vec is a Vec1 or Vec4 over gathered values.
template <class Vec>
struct Blend {
  Vec n[3];
  Vec lengthSquared;
};

template <class Vec>
Blend<Vec> blendNormals(Vec u, Vec v, const Vec n0[3], const Vec n1[3], const Vec n2[3]) {
  Blend<Vec> b;
  const Vec w = (Vec::splat(1.0f) - u) - v;
  for (int c = 0; c < 3; ++c) {
    const Vec a0 = n0[c] * u;
    const Vec a1 = n1[c] * v;
    const Vec a2 = n2[c] * w;
    b.n[c] = (a0 + a1) + a2;
  }
  b.lengthSquared = ozmr::ownDot3(b.n, b.n);
  return b;
}

// The three vertex normals of triangle t (vertex indices at t k, t k + 1,
// t k + 2, the product in 64 bits).
void vertexNormalsOf(const float* vertexNormals, const int32_t* indices, int32_t t, int32_t k,
                     const float* out[3]) {
  const int32_t* vertices = indices + static_cast<int64_t>(t) * k;
  for (int j = 0; j < 3; ++j) out[j] = tripleAt(vertexNormals, vertices[j]);
}

void smoothGeneral(const float* vertexNormals, const int32_t* indices, const int32_t* hit,
                   const float* const uv[2], float* const out[3], int32_t n, int32_t k) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = hit[i];
    if (t < 0) {
      for (int c = 0; c < 3; ++c) out[c][i] = 0.0f;
      continue;
    }
    const float* vn[3];
    vertexNormalsOf(vertexNormals, indices, t, k, vn);
    Vec1 n0[3], n1[3], n2[3];
    for (int c = 0; c < 3; ++c) {
      n0[c] = {vn[0][c]};
      n1[c] = {vn[1][c]};
      n2[c] = {vn[2][c]};
    }
    const Blend<Vec1> b = blendNormals(Vec1{uv[0][i]}, Vec1{uv[1][i]}, n0, n1, n2);
    if (b.lengthSquared.v < kSmoothEpsilon) {
      for (int c = 0; c < 3; ++c) out[c][i] = 0.0f;
      continue;
    }
    const float length = sqrt(b.lengthSquared).v;
    for (int c = 0; c < 3; ++c) out[c][i] = b.n[c].v / length;
  }
}

// Four rays at a time with the refined reciprocal square-root estimate.  An
// inactive lane blends zeros and is masked to +0.0 at the store.
void smoothAligned(const float* vertexNormals, const int32_t* indices, const int32_t* hit,
                   const float* const uv[2], float* const out[3], int32_t n, int32_t k) {
  using L = ozmr::Lane4<true>;
  for (int32_t i = 0; i < n; i += 4) {
    const ozmr::Mask4 off = L::inactive(hit + i);
    if (allOf(off)) {
      for (int c = 0; c < 3; ++c) L::store(out[c] + i, Vec4::zero());
      continue;
    }
    alignas(16) float gathered[3][3][4] = {};  // [vertex][component][lane]
    for (int lane = 0; lane < 4; ++lane) {
      const int32_t t = hit[i + lane];
      if (t < 0) continue;
      const float* vn[3];
      vertexNormalsOf(vertexNormals, indices, t, k, vn);
      for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c) gathered[j][c][lane] = vn[j][c];
    }
    Vec4 nv[3][3];
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) nv[j][c] = L::load(gathered[j][c]);
    const Vec4 u = select(off, Vec4::zero(), L::load(uv[0] + i));
    const Vec4 v = select(off, Vec4::zero(), L::load(uv[1] + i));
    const Blend<Vec4> b = blendNormals(u, v, nv[0], nv[1], nv[2]);
    const Vec4 l = b.lengthSquared;
    const ozmr::Mask4 usable = l > Vec4::splat(kSmoothEpsilon);
    const Vec4 r = select(usable, Vec4{_mm_rsqrt_ps(l.v)}, Vec4::zero());
    // one Newton step: r' = (r * -0.5) * ((l * r) * r - 3)
    const Vec4 half = r * Vec4::splat(-0.5f);
    Vec4 e = l * r;
    e = e * r;
    e = e - Vec4::splat(3.0f);
    const Vec4 refined = half * e;
    for (int c = 0; c < 3; ++c) L::store(out[c] + i, select(off, Vec4::zero(), b.n[c] * refined));
  }
}

}  // namespace

Status ozmrSurfFlatNormal_32f(const float* triangleNormals, const int32_t* hitTriangles, float* const out[3],
                              int32_t n) {
  if (!triangleNormals || !hitTriangles) return StatusNullPointer;
  if (n < 1) return StatusOk;
  // copied as bits, so NaN payloads and signed zeros come through unchanged
  auto copyOne = [&](int32_t i) {
    const int32_t t = hitTriangles[i];
    for (int c = 0; c < 3; ++c) {
      if (t < 0)
        out[c][i] = 0.0f;
      else
        std::memcpy(out[c] + i, tripleAt(triangleNormals, t) + c, sizeof(float));
    }
  };
  if (n % 4 == 0 && ownAllAligned16(triangleNormals, hitTriangles, out[0], out[1], out[2])) {
    using L = ozmr::Lane4<true>;
    for (int32_t i = 0; i < n; i += 4) {
      const int32_t* t = hitTriangles + i;
      if (allOf(L::inactive(t))) {
        for (int c = 0; c < 3; ++c) L::store(out[c] + i, Vec4::zero());
      } else if (t[0] == t[1] && t[0] == t[2] && t[0] == t[3]) {
        // neighbouring rays often hit the same triangle: read it once
        uint32_t bits[3];
        std::memcpy(bits, tripleAt(triangleNormals, t[0]), sizeof bits);
        for (int c = 0; c < 3; ++c)
          L::store(out[c] + i, Vec4{_mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(bits[c])))});
      } else {
        for (int lane = 0; lane < 4; ++lane) copyOne(i + lane);
      }
    }
  } else {
    for (int32_t i = 0; i < n; ++i) copyOne(i);
  }
  return StatusOk;
}

Status ozmrSurfSmoothNormal_32f(const float* vertexNormals, const int32_t* triangleIndices,
                                const int32_t* hitTriangles, const float* const uv[2], float* const out[3],
                                int32_t n, int32_t k) {
  if (!vertexNormals || !triangleIndices || !hitTriangles || !uv || !out) return StatusNullPointer;
  if (n < 1) return StatusOk;
  if (n % 4 == 0 && ownAllAligned16(vertexNormals, triangleIndices, hitTriangles, uv[0], uv[1], out[0],
                                    out[1], out[2]))
    smoothAligned(vertexNormals, triangleIndices, hitTriangles, uv, out, n, k);
  else
    smoothGeneral(vertexNormals, triangleIndices, hitTriangles, uv, out, n, k);
  return StatusOk;
}

}  // namespace ozmr_impl
