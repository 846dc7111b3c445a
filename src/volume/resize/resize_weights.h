// Cubic weights of the resize: four per fraction, for the taps base - 1,
// base, base + 1 and base + 2, used as they come (never renormalised).
#pragma once

#include <cstdint>

namespace ozmr {

void ownCubicWeightsLagrange(const float* t, int32_t n, float* w);
void ownCubicWeightsBSpline(const float* t, int32_t n, float* w);
void ownCubicWeightsCatmullRom(const float* t, int32_t n, float* w);
void ownCubicWeightsBC(const float* t, int32_t n, float* w);

using CubicWeightsFn = void (*)(const float*, int32_t, float*);
// The weight function of a cubic code (4 to 7).
CubicWeightsFn ownCubicWeightsFor(int32_t code);

}  // namespace ozmr
