// Plain double-precision references for the Lanczos-3 kernels, written from
// the kernel's definition: weights from the sine formula (border and 64-bit
// float paths) or from the table lerp (single-precision interior path), each
// axis divided by its sum, taps clamped into the plane, the type's store rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "plane/remap/remap_lanczos.h"

namespace ozmr_test {

// L(d) for a = 3
inline double lanczos3(double d) {
  d = std::fabs(d);
  if (d >= 3.0) return 0.0;
  if (d == 0.0) return 1.0;
  const double a = M_PI * d;
  return 3.0 * std::sin(a) * std::sin(a / 3.0) / (a * a);
}

inline void normalise6(double w[6]) {
  double s = 0.0;
  for (int k = 0; k < 6; ++k) s += w[k];
  for (int k = 0; k < 6; ++k) w[k] /= s;
}

// weights of the taps at distances first + k
inline void refSineWeights(double first, double w[6]) {
  for (int k = 0; k < 6; ++k) w[k] = lanczos3(first + k);
  normalise6(w);
}

// weights of the taps ix - 2 + k for the fraction t, from the table entries
inline void refTableWeights(double t, double w[6]) {
  for (int k = 0; k < 6; ++k) {
    double d = std::min(std::fabs(k - 2 - t), 3.0);
    const double u = 100.0 * d;
    const int n = static_cast<int>(std::floor(u));
    const double lo = ozmr::ownLanczos3Table[n];
    const double hi = ozmr::ownLanczos3Table[n + 1];
    w[k] = lo + (u - n) * (hi - lo);
  }
  normalise6(w);
}

template <typename T>
struct RefRange {
  static constexpr bool kInteger = std::numeric_limits<T>::is_integer;
  static constexpr double lo() { return kInteger ? double(std::numeric_limits<T>::min()) : 0.0; }
  static constexpr double hi() { return kInteger ? double(std::numeric_limits<T>::max()) : 0.0; }
};

// Whether an integer result r is right for the exact sum v: the interior
// path rounds to nearest, the border path floor(v + 0.5), both after
// clamping.  Within `slack` of a half either neighbour is accepted, since the
// kernels' own single- or double-precision sums decide those.
template <typename T>
inline bool intResultMatches(double v, bool border, double r, double slack) {
  const double c = std::clamp(v, RefRange<T>::lo(), RefRange<T>::hi());
  const double want = border ? std::floor(c + 0.5) : std::nearbyint(c);
  if (r == want) return true;
  const double frac = c - std::floor(c);
  return std::fabs(frac - 0.5) < slack && std::fabs(r - c) < 1.0;
}

}  // namespace ozmr_test
