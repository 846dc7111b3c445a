// The rendered example's scene and pipeline, traced through the library's
// implementations at a small size and checked against a brute-force
// reference: which pixels see which triangle, and which lie in shadow.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

#define RENDER_CALL(name) ozmr_impl::name
#include "../../examples/render_scene.h"

namespace {

using ozmr_test::Mesh;
using ozmr_test::RefRay;
using ozmr_test::RefTriangleHit;

struct Scene {
  RenderScene s;
  Scene() { EXPECT_EQ(renderMakeScene(&s), 1); }
  ~Scene() { renderFreeScene(&s); }
  Mesh mesh() const {
    Mesh m;
    m.vertices.assign(s.vertices, s.vertices + 3 * size_t(s.vertexCount));
    m.indices.assign(s.indices, s.indices + 4 * size_t(s.triangleCount));
    return m;
  }
};

struct Image {
  RenderImage img;
  Image(const RenderScene& s, int32_t w, int32_t h) { EXPECT_EQ(renderImage(&s, w, h, &img), 1); }
  ~Image() { renderFreeImage(&img); }
  size_t count() const { return size_t(img.width) * size_t(img.height); }
};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The shading normal of a hit: the ball's vertex normals blended by the
// hit's weights, the face normal elsewhere; unit length, turned to face
// against the viewing direction d.  Returns false when the normal is
// nearly perpendicular to d, where rounding decides which way it turns.
bool refNormal(const RenderScene& s, const Mesh& m, int32_t t, const RefTriangleHit& h, const double* d,
               double* n) {
  if (s.material[t] == RenderMirrorBall) {
    const double w[3] = {h.wa, h.wb, h.wc};
    for (int c = 0; c < 3; ++c) n[c] = 0;
    for (int j = 0; j < 3; ++j) {
      const int32_t v = s.indices[4 * t + j];
      for (int c = 0; c < 3; ++c) n[c] += w[j] * s.vertexNormals[3 * v + c];
    }
  } else {
    const ozmr_test::Vec3 A = m.corner(t, 0), B = m.corner(t, 1), C = m.corner(t, 2);
    const double e1[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
    const double e2[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  }
  const double len = std::sqrt(dot(n, n));
  for (int c = 0; c < 3; ++c) n[c] /= len;
  const double g = dot(n, d) / std::sqrt(dot(d, d));
  if (g > 0)
    for (int c = 0; c < 3; ++c) n[c] = -n[c];
  return std::fabs(g) > 1e-3;
}

// What the reference says of one pixel's shadow.
enum class RefShadow { Lit, Shadowed, Doubtful };

RefShadow refPixelShadow(const RenderScene& s, const Mesh& m, const double* d, const ozmr_test::RefNearest& hit) {
  double n[3];
  if (!refNormal(s, m, hit.triangle, hit.hit, d, n)) return RefShadow::Doubtful;
  // the hit point as the example forms it, pulled back towards the eye
  double H[3], toPoint[3];
  for (int c = 0; c < 3; ++c) {
    H[c] = s.eye[c] + 0.9995 * hit.hit.t * d[c];
    toPoint[c] = H[c] - s.light[c];
  }
  // the light must lie on the viewer's side: N . (H - L) below zero, by at
  // least the shadow-ray threshold
  const double cosine = dot(n, toPoint);
  const double margin = 1e-4 * std::sqrt(dot(toPoint, toPoint));
  if (std::fabs(std::fabs(cosine) - 0.0017453292) < margin) return RefShadow::Doubtful;
  if (!(cosine < 0 && std::fabs(cosine) >= 0.0017453292)) return RefShadow::Lit;  // faces away: not "in shadow"
  // anything strictly between the light and the point
  const RefRay seg{{s.light[0], s.light[1], s.light[2]}, {toPoint[0], toPoint[1], toPoint[2]}};
  bool blocked = false, doubtful = false;
  constexpr double tol = 1e-4;
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const RefTriangleHit h = ozmr_test::refIntersectTriangle(m, t, seg);
    if (!h.valid) continue;
    const double w = h.minWeight();
    if (w > -tol && ((std::fabs(h.t) < tol || std::fabs(h.t - 1) < tol) || (std::fabs(w) < tol && h.t > 0 && h.t < 1)))
      doubtful = true;
    if (w >= 0 && h.t > 0 && h.t < 1) blocked = true;
  }
  if (doubtful) return RefShadow::Doubtful;
  return blocked ? RefShadow::Shadowed : RefShadow::Lit;
}

TEST(RenderExample, ShadowedPixelsMatchBruteForceReference) {
  const Scene scene;
  const Mesh mesh = scene.mesh();
  const Image image(scene.s, 80, 60);
  const RenderImage& img = image.img;
  int compared = 0, shadowed = 0, lit = 0, hits = 0;
  for (size_t i = 0; i < image.count(); ++i) {
    const int32_t x = int32_t(i % size_t(img.width)), y = int32_t(i / size_t(img.width));
    const std::string at = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    const double d[3] = {img.eyeDirection[0][i], img.eyeDirection[1][i], img.eyeDirection[2][i]};
    const RefRay ray{{scene.s.eye[0], scene.s.eye[1], scene.s.eye[2]}, {d[0], d[1], d[2]}};
    const ozmr_test::RefNearest near = ozmr_test::refNearest(mesh, ray, FLT_MAX);
    if (near.ambiguous) continue;
    ASSERT_EQ(img.hitTriangle[i], near.triangle) << at;
    if (near.triangle < 0) {
      EXPECT_EQ(img.shadowed[i], 0) << at;
      continue;
    }
    ++hits;
    const RefShadow ref = refPixelShadow(scene.s, mesh, d, near);
    if (ref == RefShadow::Doubtful) continue;
    ++compared;
    const bool want = ref == RefShadow::Shadowed;
    EXPECT_EQ(img.shadowed[i] != 0, want) << at << " triangle " << near.triangle << " material "
                                          << scene.s.material[near.triangle];
    (want ? shadowed : lit)++;
  }
  EXPECT_GT(compared, hits * 9 / 10) << "too many doubtful pixels";
  EXPECT_GT(shadowed, 150);
  EXPECT_GT(lit, 1000);
}

TEST(RenderExample, ColoursAreFiniteAndTheBallShowsItsSurroundings) {
  const Scene scene;
  const Image image(scene.s, 48, 36);
  const RenderImage& img = image.img;
  int ball = 0, ballVaries = 0;
  float first[3] = {0, 0, 0};
  for (size_t i = 0; i < image.count(); ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(std::isfinite(img.rgb[c][i])) << "pixel " << i;
      EXPECT_GE(img.rgb[c][i], 0.0f) << "pixel " << i;
      EXPECT_LT(img.rgb[c][i], 2.0f) << "pixel " << i;
    }
    const int32_t t = img.hitTriangle[i];
    if (t < 0 || scene.s.material[t] != RenderMirrorBall) continue;
    if (ball++ == 0)
      for (int c = 0; c < 3; ++c) first[c] = img.rgb[c][i];
    if (std::fabs(img.rgb[0][i] - first[0]) > 0.05f || std::fabs(img.rgb[2][i] - first[2]) > 0.05f) ++ballVaries;
  }
  EXPECT_GT(ball, 50);
  EXPECT_GT(ballVaries, ball / 4) << "the mirror ball should show the sky, the floor and the boxes";
}

TEST(RenderExample, ImageIsTheSameAtAnyThreadCount) {
  const Scene scene;
  std::vector<float> want;
  for (int32_t threads : {1, 3, 8}) {
    ozmr_test::ScopedThreads scoped(threads);
    const Image image(scene.s, 40, 30);
    std::vector<float> got;
    for (int c = 0; c < 3; ++c) got.insert(got.end(), image.img.rgb[c], image.img.rgb[c] + image.count());
    if (want.empty()) {
      want = got;
      continue;
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), 4 * got.size()), 0) << threads << " threads";
  }
}

}  // namespace
