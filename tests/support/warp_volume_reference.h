// A plain reference of the volume affine warp: the inverse of the 3x4
// matrix by Gaussian elimination in long double, and the volume row-kernel
// rules evaluated in double at the exact source point of each destination
// sample.  Results near a decision (a box end, a rounding tie, a whole index
// where the cubic taps change) are flagged as ambiguous rather than guessed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "ozmr.h"
#include "remap_reference.h"

namespace ozmr_test {

// Destination to source, 3x4, from the source-to-destination coefficients.
struct RefInverse {
  double m[3][4];
};

inline RefInverse refInvert(const WarpCoeffs3D& c) {
  long double a[3][7];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) a[r][k] = c.m[r][k];
    for (int k = 0; k < 3; ++k) a[r][3 + k] = (r == k) ? 1.0L : 0.0L;
    a[r][6] = c.m[r][3];
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int k = 0; k < 7; ++k) std::swap(a[col][k], a[pivot][k]);
    const long double p = a[col][col];
    for (int k = 0; k < 7; ++k) a[col][k] /= p;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const long double f = a[r][col];
      for (int k = 0; k < 7; ++k) a[r][k] -= f * a[col][k];
    }
  }
  // linear part: the right half; translation: minus the inverse times t
  RefInverse inv{};
  for (int r = 0; r < 3; ++r) {
    long double t = 0;
    for (int k = 0; k < 3; ++k) {
      inv.m[r][k] = static_cast<double>(a[r][3 + k]);
      t += a[r][3 + k] * static_cast<long double>(c.m[k][3]);
    }
    inv.m[r][3] = static_cast<double>(-t);
  }
  return inv;
}

struct WarpRef {
  bool written = false;
  bool ambiguous = false;  // either outcome (or either rounding) is acceptable
  double value = 0.0;      // in double, before any integer store
  bool clamped = false;    // cubic: some tap was clamped (border store)
};

// Sample (x, y, z) of the source as a double.
using RefSampler = std::function<double(int, int, int)>;

inline bool nearWhole(double c, double eps) { return std::fabs(c - std::nearbyint(c)) < eps; }

inline WarpRef refWarpSample(const RefSampler& at, const RefBox& b, int code,
                             const float* cubicTable, const RefInverse& inv, int X, int Y, int Z) {
  WarpRef r;
  double c[3];
  for (int a = 0; a < 3; ++a)
    c[a] = inv.m[a][0] * X + inv.m[a][1] * Y + inv.m[a][2] * Z + inv.m[a][3];
  const int first[3] = {b.x0, b.y0, b.z0};
  const int last[3] = {b.x1, b.y1, b.z1};
  const double eps = 1e-7;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(c[a] - first[a]) < eps || std::fabs(c[a] - last[a]) < eps) r.ambiguous = true;
    if (!(c[a] >= first[a] && c[a] <= last[a])) {
      // clearly outside unless the point sits on the box end
      if (!r.ambiguous) return r;
      r.written = false;
      return r;
    }
  }
  r.written = true;
  if (code == InterpNearest) {
    for (int a = 0; a < 3; ++a)
      if (std::fabs(c[a] - std::floor(c[a]) - 0.5) < eps) r.ambiguous = true;
    r.value = at(static_cast<int>(std::nearbyint(c[0])), static_cast<int>(std::nearbyint(c[1])),
                 static_cast<int>(std::nearbyint(c[2])));
    return r;
  }
  if (code == InterpLinear) {
    int lo[3], hi[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
      const int i = static_cast<int>(std::floor(c[a]));
      if (i >= last[a]) {
        lo[a] = first[a] < last[a] ? last[a] - 1 : last[a];
        hi[a] = last[a];
      } else {
        lo[a] = i;
        hi[a] = i + 1;
      }
      f[a] = c[a] - lo[a];
    }
    double s = 0.0;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const double w = (i ? f[0] : 1 - f[0]) * (j ? f[1] : 1 - f[1]) * (k ? f[2] : 1 - f[2]);
          if (w != 0.0) s += w * at(i ? hi[0] : lo[0], j ? hi[1] : lo[1], k ? hi[2] : lo[2]);
        }
    r.value = s;
    return r;
  }
  // cubic: four taps per axis, clamped at index 0 of the volume and at the
  // box's last index; the weights stay with their offsets
  int tap[3][4];
  double w[3][4];
  for (int a = 0; a < 3; ++a) {
    if (nearWhole(c[a], eps)) r.ambiguous = true;  // the tap rule may go either way
    const int i = static_cast<int>(std::floor(c[a]));
    const double t = c[a] - i;
    for (int k = 0; k < 4; ++k) w[a][k] = refTableWeight(cubicTable, k - 1, t);
    if (refCubicTaps(i, last[a], tap[a])) r.clamped = true;
  }
  double s = 0.0;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const double wt = w[0][i] * w[1][j] * w[2][k];
        if (wt != 0.0) s += wt * at(tap[0][i], tap[1][j], tap[2][k]);
      }
  r.value = s;
  return r;
}

// The integer a reference value stores as, by the rule of its path; sets
// `ambiguous` when float noise may decide the rounding.
inline int64_t refWarpStore(int code, const WarpRef& r, int64_t maxValue, bool* ambiguous) {
  int64_t v;
  if (code >= InterpCubicLagrange && r.clamped)
    v = refStoreBorder(r.value, ambiguous);
  else
    v = refStoreNearest(r.value, ambiguous);
  return std::clamp<int64_t>(v, 0, maxValue);
}

}  // namespace ozmr_test
