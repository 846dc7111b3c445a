// Triangle scenes for the ray-tracing tests and benchmarks: a mesh record
// in the library's array layout, a few seeded scene makers, and the
// prepared form (box and acceleration records) the queries read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "entries.h"

namespace ozmr_test {

struct Vec3 {
  float x, y, z;
};

// Vertices three floats each, triangles four integers each (the fourth is
// filled with `padding`, which no function may read).
struct Mesh {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  int32_t padding = 0x7EADBEEF;

  int32_t vertexCount() const { return static_cast<int32_t>(vertices.size() / 3); }
  int32_t triangleCount() const { return static_cast<int32_t>(indices.size() / 4); }

  int32_t addVertex(Vec3 p) {
    vertices.push_back(p.x);
    vertices.push_back(p.y);
    vertices.push_back(p.z);
    return vertexCount() - 1;
  }
  void addTriangle(int32_t a, int32_t b, int32_t c) {
    indices.insert(indices.end(), {a, b, c, padding});
  }
  void addTriangle(Vec3 a, Vec3 b, Vec3 c) { addTriangle(addVertex(a), addVertex(b), addVertex(c)); }

  Vec3 vertex(int32_t i) const {
    return {vertices[3 * size_t(i)], vertices[3 * size_t(i) + 1], vertices[3 * size_t(i) + 2]};
  }
  // corner j (0 = A, 1 = B, 2 = C) of triangle t
  Vec3 corner(int32_t t, int j) const { return vertex(indices[4 * size_t(t) + j]); }
};

// n triangles scattered in [-1, 1]^3, each with edges up to `size` long.
inline Mesh makeRandomSoup(uint32_t seed, int32_t n, float size = 0.4f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
  std::uniform_real_distribution<float> off(-size, size);
  Mesh m;
  for (int32_t t = 0; t < n; ++t) {
    const Vec3 c{pos(rng), pos(rng), pos(rng)};
    auto near = [&] {
      return Vec3{c.x + off(rng), c.y + off(rng), c.z + off(rng)};
    };
    m.addTriangle(near(), near(), near());
  }
  return m;
}

// Axis-aligned squares on the planes x, y and z = i / cells (i = 0..cells)
// inside the unit cube, two triangles per square with shared vertices:
// nearly every triangle is planar on some axis and many lie on splits.
inline Mesh makePlanarGrid(int32_t cells, uint32_t seed = 1, int32_t squaresPerPlane = 6) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> cell(0, cells - 1);
  Mesh m;
  const float step = 1.0f / static_cast<float>(cells);
  for (int axis = 0; axis < 3; ++axis) {
    for (int32_t plane = 0; plane <= cells; ++plane) {
      for (int32_t s = 0; s < squaresPerPlane; ++s) {
        const float w = static_cast<float>(plane) * step;
        const float a0 = static_cast<float>(cell(rng)) * step;
        const float b0 = static_cast<float>(cell(rng)) * step;
        const float a1 = a0 + step;
        const float b1 = b0 + step;
        auto at = [&](float a, float b) {
          if (axis == 0) return Vec3{w, a, b};
          if (axis == 1) return Vec3{a, w, b};
          return Vec3{a, b, w};
        };
        const int32_t p00 = m.addVertex(at(a0, b0));
        const int32_t p10 = m.addVertex(at(a1, b0));
        const int32_t p11 = m.addVertex(at(a1, b1));
        const int32_t p01 = m.addVertex(at(a0, b1));
        m.addTriangle(p00, p10, p11);
        m.addTriangle(p00, p11, p01);
      }
    }
  }
  return m;
}

// A height field of nx by ny cells (2 nx ny triangles) over [0, 1]^2.
inline Mesh makeHeightField(int32_t nx, int32_t ny, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> h(0.0f, 0.05f);
  Mesh m;
  m.vertices.reserve(size_t(nx + 1) * (ny + 1) * 3);
  m.indices.reserve(size_t(nx) * ny * 8);
  for (int32_t y = 0; y <= ny; ++y)
    for (int32_t x = 0; x <= nx; ++x)
      m.addVertex({static_cast<float>(x) / nx, static_cast<float>(y) / ny, h(rng)});
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t x = 0; x < nx; ++x) {
      const int32_t p = y * (nx + 1) + x;
      m.addTriangle(p, p + 1, p + nx + 2);
      m.addTriangle(p, p + nx + 2, p + nx + 1);
    }
  }
  return m;
}

// A latitude-longitude sphere of radius 1 around the origin: rings + 1 rings of
// segs vertices, 2 * rings * segs triangles (the pole rings are degenerate).
inline Mesh makeSphere(int rings, int segs) {
  Mesh m;
  for (int r = 0; r <= rings; ++r) {
    const double th = M_PI * r / rings;
    for (int k = 0; k < segs; ++k) {
      const double ph = 2 * M_PI * k / segs;
      m.addVertex({float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)), float(std::cos(th))});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segs; ++k) {
      const int a = r * segs + k, b = r * segs + (k + 1) % segs;
      m.addTriangle(a, a + segs, b);
      m.addTriangle(b, a + segs, b + segs);
    }
  return m;
}

// The same sphere with about n triangles, twice as many segments as rings.
inline Mesh makeSphere(int32_t n) {
  const int rings = std::max(2, int(std::sqrt(double(n) / 4.0)));
  return makeSphere(rings, 2 * rings);
}

// What the queries read of a scene, made by the library's own preparation.
struct PreparedScene {
  Mesh mesh;
  BoundingBox box{};
  std::vector<TriangleAccel> accel;
};

inline PreparedScene prepareScene(Mesh mesh) {
  PreparedScene s;
  s.mesh = std::move(mesh);
  ozmr_impl::ozmrSetBoundBox_32f(s.mesh.vertices.data(), s.mesh.vertexCount(), &s.box);
  s.accel.resize(size_t(s.mesh.triangleCount()) + 1);  // never empty, so data() is usable
  ozmr_impl::ozmrTriangleAccelInit(s.accel.data(), s.mesh.vertices.data(), s.mesh.indices.data(),
                                   s.mesh.triangleCount());
  return s;
}

}  // namespace ozmr_test
