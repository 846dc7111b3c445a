// Plain double-precision references of the volume remap's sampling rules,
// written the obvious way, for the volume remap tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ozmr_test {

// A reference result: the value in double, whether the sample is written,
// and whether an integer store may land on either neighbour because the
// value sits within the float noise of a rounding boundary.
struct RemapRef {
  bool written = false;
  double value = 0.0;
  bool clamped = false;  // cubic: some tap was clamped (border store)
};

// A slice-pointer volume stored in one vector, with a row pitch in samples.
template <typename T>
struct RefVolume {
  int w, h, d, pitch;
  std::vector<T> data;
  double at(int x, int y, int z) const {
    return static_cast<double>(data[(static_cast<size_t>(z) * h + y) * pitch + x]);
  }
};

struct RefBox {
  int x0, y0, z0, x1, y1, z1;
};

inline bool refInside(double c, int lo, int hi) { return c >= lo && c <= hi; }

// Cubic kernel weight by the sampled table, lerp in double.
inline double refTableWeight(const float* table, int k, double t) {
  double u = std::min(std::fabs(k - t), 2.0) * 100.0;
  int n = static_cast<int>(std::floor(u));
  if (n > 200) n = 200;
  return table[n] + (static_cast<double>(table[n + 1]) - table[n]) * (u - n);
}

// A position x = 4 + t whose Catmull-Rom weight for the tap at offset 0
// (column 4) is 0.49999994 by the table rule: one sample of 1 there gives a
// sum just below a half, which tells the border store (+0.5000001 and
// truncation: 1) from rounding to nearest (0).
inline constexpr float kCatmullRomJustBelowHalfX = 4.54518318f;
inline double catmullRomJustBelowHalfWeight(const float* catmullRomTable) {
  return refTableWeight(catmullRomTable, 0, static_cast<double>(kCatmullRomJustBelowHalfX) - 4.0);
}

// The cubic window of one axis at the whole part i: four taps from i - 1,
// clamped at index 0 of the volume and at the box's last index L.  True when
// some tap was clamped.
inline bool refCubicTaps(int i, int L, int p[4]) {
  p[0] = i - 1, p[1] = i, p[2] = i + 1, p[3] = i + 2;
  if (i <= 0) {
    p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 2;
    return true;
  }
  if (i == L - 1) {
    p[3] = i + 1;
    return true;
  }
  if (i >= L) {
    p[2] = i, p[3] = i;
    return true;
  }
  return false;
}

template <typename T>
RemapRef refRemapVolume(const RefVolume<T>& v, const RefBox& b, int code, const float* cubicTable,
                        float xf, float yf, float zf) {
  RemapRef r;
  const double x = xf, y = yf, z = zf;
  if (!(refInside(x, b.x0, b.x1) && refInside(y, b.y0, b.y1) && refInside(z, b.z0, b.z1)))
    return r;
  r.written = true;
  if (code == 1) {
    r.value = v.at(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)),
                   static_cast<int>(std::nearbyint(z)));
    return r;
  }
  const double c[3] = {x, y, z};
  const int first[3] = {b.x0, b.y0, b.z0};
  const int last[3] = {b.x1, b.y1, b.z1};
  if (code == 2) {
    int lo[3], hi[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
      int i = static_cast<int>(std::trunc(c[a]));
      if (i == last[a] && first[a] == last[a]) {
        lo[a] = hi[a] = i;
        f[a] = 0.0;
        continue;
      }
      if (i == last[a]) i = last[a] - 1;
      lo[a] = i;
      hi[a] = i + 1;
      f[a] = c[a] - i;
    }
    double s = 0.0;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const double w = (i ? f[0] : 1 - f[0]) * (j ? f[1] : 1 - f[1]) * (k ? f[2] : 1 - f[2]);
          s += w * v.at(i ? hi[0] : lo[0], j ? hi[1] : lo[1], k ? hi[2] : lo[2]);
        }
    r.value = s;
    return r;
  }
  // cubic: four taps per axis, clamped at index 0 of the volume and at the
  // box's last index
  int tap[3][4];
  double w[3][4];
  for (int a = 0; a < 3; ++a) {
    const int i = static_cast<int>(std::trunc(c[a]));
    const double t = c[a] - i;
    for (int k = 0; k < 4; ++k) w[a][k] = refTableWeight(cubicTable, k - 1, t);
    if (refCubicTaps(i, last[a], tap[a])) r.clamped = true;
  }
  double s = 0.0;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        s += w[0][i] * w[1][j] * w[2][k] * v.at(tap[0][i], tap[1][j], tap[2][k]);
  r.value = s;
  return r;
}

// The integer stores, in exact arithmetic: nearest (ties to even) and the
// border rule (add 0.5000001, truncate, clamp).  `ambiguous` is set when the
// value is so close to a boundary that single-precision noise may decide.
// single-precision sums of up to 64 products carry noise of a few ulps of
// the largest magnitude
inline double noiseWindow(double v) { return 2e-3 + 4e-6 * std::fabs(v); }
inline int64_t refStoreNearest(double v, bool* ambiguous) {
  const double frac = v - std::floor(v);
  *ambiguous = std::fabs(frac - 0.5) < noiseWindow(v);
  return static_cast<int64_t>(std::nearbyint(v));
}
inline int64_t refStoreBorder(double v, bool* ambiguous) {
  const double b = v + 0.5000001;
  const double frac = b - std::floor(b);
  *ambiguous = frac < noiseWindow(v) || frac > 1 - noiseWindow(v);
  return static_cast<int64_t>(std::trunc(b));
}

}  // namespace ozmr_test
