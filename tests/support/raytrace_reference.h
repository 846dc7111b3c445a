// A brute-force ray/triangle reference in double precision: every triangle
// of the mesh is solved for the ray by Cramer's rule, with no tree and no
// acceleration record, so it shares nothing with the library's test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/raytrace_scene.h"

namespace ozmr_test {

struct RefRay {
  double o[3];
  double d[3];
};

// One triangle met by the ray's line.
struct RefTriangleHit {
  bool valid = false;  // the line meets the triangle's plane at one point
  double t = 0;
  double wa = 0, wb = 0, wc = 0;  // barycentric weights of A, B and C
  double cosine = 0;              // |cos| between the direction and the normal
  double minWeight() const { return std::min(wa, std::min(wb, wc)); }
};

inline RefTriangleHit refIntersectTriangle(const Mesh& m, int32_t t, const RefRay& r) {
  RefTriangleHit h;
  const Vec3 A = m.corner(t, 0), B = m.corner(t, 1), C = m.corner(t, 2);
  // solve o + t d = A + wb (B - A) + wc (C - A)
  const double e1[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
  const double e2[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
  const double s[3] = {r.o[0] - A.x, r.o[1] - A.y, r.o[2] - A.z};
  auto cross = [](const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double p[3], q[3], n[3];
  cross(r.d, e2, p);
  const double det = dot(e1, p);
  if (det == 0.0) return h;
  cross(s, e1, q);
  cross(e1, e2, n);
  h.wb = dot(s, p) / det;
  h.wc = dot(r.d, q) / det;
  h.wa = 1.0 - h.wb - h.wc;
  h.t = dot(e2, q) / det;
  const double nn = std::sqrt(dot(n, n));
  const double dd = std::sqrt(dot(r.d, r.d));
  h.cosine = (nn > 0 && dd > 0) ? std::fabs(dot(n, r.d)) / (nn * dd) : 0.0;
  h.valid = std::isfinite(h.t);
  return h;
}

struct RefNearest {
  int32_t triangle = -1;
  RefTriangleHit hit;
  // true when rounding could change the answer: a candidate near an edge,
  // nearly edge-on, near the limit or near t = 0, or two candidates at
  // nearly the same distance
  bool ambiguous = false;
};

// The nearest triangle with 0 < t < limit whose weights are all >= 0.
inline RefNearest refNearest(const Mesh& m, const RefRay& r, double limit, double edgeTol = 1e-4,
                             double relTol = 1e-4) {
  RefNearest best;
  double bestT = limit;
  double closeT = std::numeric_limits<double>::infinity();  // nearest doubtful candidate
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const RefTriangleHit h = refIntersectTriangle(m, t, r);
    if (!h.valid) continue;
    const double w = h.minWeight();
    const bool nearEdge = std::fabs(w) < edgeTol;
    const double scale = std::max(1.0, std::fabs(h.t));
    const bool nearEnds = std::fabs(h.t) < relTol * scale || std::fabs(h.t - limit) < relTol * scale;
    const bool grazing = h.cosine < 1e-3;
    if ((nearEdge || nearEnds || grazing) && (w > -edgeTol) && h.t > -relTol * scale && h.t < limit + relTol * scale)
      closeT = std::min(closeT, h.t);
    if (w < 0.0 || !(h.t > 0.0) || !(h.t < bestT)) continue;
    bestT = h.t;
    best.triangle = t;
    best.hit = h;
  }
  // a doubtful candidate at or before the answer could take its place
  if (closeT <= bestT * (1 + relTol) + relTol) best.ambiguous = true;
  if (best.triangle >= 0) {
    // a second triangle at nearly the same distance: ties go by rounding
    for (int32_t t = 0; t < m.triangleCount(); ++t) {
      if (t == best.triangle) continue;
      const RefTriangleHit h = refIntersectTriangle(m, t, r);
      if (!h.valid || h.minWeight() < -edgeTol) continue;
      if (std::fabs(h.t - bestT) <= relTol * std::max(1.0, std::fabs(bestT))) best.ambiguous = true;
    }
  }
  return best;
}

}  // namespace ozmr_test
