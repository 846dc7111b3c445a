// Plain double-precision reference of the plane warp: maps each destination
// pixel back through the exact inverse of the caller's transform and
// interpolates the source there, written the obvious way.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ozmr.h"
#include "support/plane_remap.h"

namespace ozmr_test {

inline WarpCoeffs2D warpCoeffs(double c0, double c1, double c2, double c3, double c4, double c5) {
  WarpCoeffs2D c;
  c.m[0][0] = c0;
  c.m[0][1] = c1;
  c.m[0][2] = c2;
  c.m[1][0] = c3;
  c.m[1][1] = c4;
  c.m[1][2] = c5;
  return c;
}

// Source point of destination pixel (x, y) under the exact inverse.
inline void warpSourcePoint(const WarpCoeffs2D& c, double x, double y, double* px, double* py) {
  const double* m = &c.m[0][0];
  const double det = m[0] * m[4] - m[1] * m[3];
  const double X = x - m[2];
  const double Y = y - m[5];
  *px = (m[4] * X - m[1] * Y) / det;
  *py = (-m[3] * X + m[0] * Y) / det;
}

// One channel of a source plane, values as doubles.
struct RefPlane {
  int32_t w, h;
  std::vector<double> v;
  double at(int32_t x, int32_t y) const {
    x = x < 0 ? 0 : (x > w - 1 ? w - 1 : x);
    y = y < 0 ? 0 : (y > h - 1 ? h - 1 : y);
    return v[static_cast<size_t>(y) * w + x];
  }
};

// The interpolated value at (px, py); code 1, 2, 4 or 6.  halfUp chooses how
// the nearest sample is picked at a tie (up, or to even).
inline double warpReference(const RefPlane& p, int32_t code, double px, double py, bool halfUp) {
  switch (code) {
    case 1: {
      const double rx = halfUp ? std::floor(px + 0.5) : std::nearbyint(px);
      const double ry = halfUp ? std::floor(py + 0.5) : std::nearbyint(py);
      return p.at(static_cast<int32_t>(rx), static_cast<int32_t>(ry));
    }
    case 2: {
      int32_t ix = static_cast<int32_t>(std::floor(px));
      int32_t iy = static_cast<int32_t>(std::floor(py));
      ix = ix < 0 ? 0 : (ix > p.w - 2 ? p.w - 2 : ix);
      iy = iy < 0 ? 0 : (iy > p.h - 2 ? p.h - 2 : iy);
      const double tx = px - ix, ty = py - iy;
      const double top = p.at(ix, iy) * (1 - tx) + p.at(ix + 1, iy) * tx;
      const double bot = p.at(ix, iy + 1) * (1 - tx) + p.at(ix + 1, iy + 1) * tx;
      return top * (1 - ty) + bot * ty;
    }
    case 4: {
      const auto start = [](double s, int32_t n) {
        int32_t m = static_cast<int32_t>(std::trunc(s));
        if (m > n - 3) m = n - 3;
        return m > 0 ? m - 1 : m;
      };
      const int32_t sx = start(px, p.w), sy = start(py, p.h);
      double v = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          v += lagrangeBasis(i, px - sx) * lagrangeBasis(j, py - sy) *
               p.at(sx + i, sy + j);
      return v;
    }
    default: {
      const int32_t ix = static_cast<int32_t>(std::floor(px + 1e-7));
      const int32_t iy = static_cast<int32_t>(std::floor(py + 1e-7));
      double v = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          v += catmullRomKernel(px - (ix - 1 + i)) *
               catmullRomKernel(py - (iy - 1 + j)) *
               p.at(ix - 1 + i, iy - 1 + j);
      return v;
    }
  }
}

}  // namespace ozmr_test
