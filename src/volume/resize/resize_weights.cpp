// The four cubic kernels, each evaluated in double in the order written and
// rounded to single precision.  The distances of the four taps are formed in
// single precision first, so a weight depends only on the float fraction.
#include "resize_weights.h"

#include <cmath>

#include "ozmr.h"

namespace ozmr {
namespace {

struct Lagrange {
  static double inner(double d) { return (((d * 0.5) * d - d) - 0.5) * d + 1.0; }
  static double outer(double d) {
    return (((-0.16666666666666666 * d) * d + d) - 1.8333333333333333) * d + 1.0;
  }
};
struct BSpline {
  static double inner(double d) { return (((d * 0.5) * d) - d) * d + 0.6666666666666666; }
  static double outer(double d) {
    return ((-0.16666666666666666 * d) * d + d) * d + ((1.3333333333333333 - d) - d);
  }
};
struct CatmullRom {
  static double inner(double d) { return ((d * 1.5 - 2.5) * d) * d + 1.0; }
  static double outer(double d) { return ((-0.5 * d + 2.5) * d - 4.0) * d + 2.0; }
};
struct BC {  // B = 1/2, C = 3/10
  static double inner(double d) { return ((d * 0.95 - 1.7) * d) * d + 0.8333333333333334; }
  static double outer(double d) {
    return ((-0.38333333333333336 * d + 2.0) * d - 3.4) * d + 1.8666666666666667;
  }
};

template <typename K>
float kernelAt(float dist) {
  const double d = std::fabs(static_cast<double>(dist));
  if (d >= 2.0) return 0.0f;
  if (d < 1.0) return static_cast<float>(K::inner(d));
  return static_cast<float>(K::outer(d));
}

template <typename K>
void cubicWeights(const float* t, int32_t n, float* w) {
  for (int32_t i = 0; i < n; ++i) {
    const float u = -1.0f - t[i];
    // each sum is rounded to float before it is widened
    const float d0 = u;
    const float d1 = 1.0f + u;
    const float d2 = u + 2.0f;
    const float d3 = u + 3.0f;
    w[4 * i + 0] = kernelAt<K>(d0);
    w[4 * i + 1] = kernelAt<K>(d1);
    w[4 * i + 2] = kernelAt<K>(d2);
    w[4 * i + 3] = kernelAt<K>(d3);
  }
}

}  // namespace

void ownCubicWeightsLagrange(const float* t, int32_t n, float* w) { cubicWeights<Lagrange>(t, n, w); }
void ownCubicWeightsBSpline(const float* t, int32_t n, float* w) { cubicWeights<BSpline>(t, n, w); }
void ownCubicWeightsCatmullRom(const float* t, int32_t n, float* w) {
  cubicWeights<CatmullRom>(t, n, w);
}
void ownCubicWeightsBC(const float* t, int32_t n, float* w) { cubicWeights<BC>(t, n, w); }

CubicWeightsFn ownCubicWeightsFor(int32_t code) {
  switch (code) {
    case InterpCubicLagrange: return ownCubicWeightsLagrange;
    case InterpCubicBSpline: return ownCubicWeightsBSpline;
    case InterpCubicCatmullRom: return ownCubicWeightsCatmullRom;
    default: return ownCubicWeightsBC;
  }
}

}  // namespace ozmr
