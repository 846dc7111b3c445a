// Thin value wrappers over the SSE vectors of the edge-blend kernels, so that
// a weight rule written once for a scalar working type also runs on both
// axes at once (x in lane 0, y in lane 1).  Every operator is the one IEEE
// operation of its scalar counterpart, lane by lane.
#pragma once

#include <smmintrin.h>

namespace ozmr {
namespace remap_edge {

struct F4 {
  __m128 v;
  F4() = default;
  explicit F4(__m128 x) : v(x) {}
  // a constant in every lane (given in single precision, or exactly so)
  F4(double c) : v(_mm_set1_ps(static_cast<float>(c))) {}
  F4(float c) : v(_mm_set1_ps(c)) {}
  F4(int c) : v(_mm_set1_ps(static_cast<float>(c))) {}
};
inline F4 operator+(F4 a, F4 b) { return F4(_mm_add_ps(a.v, b.v)); }
inline F4 operator-(F4 a, F4 b) { return F4(_mm_sub_ps(a.v, b.v)); }
inline F4 operator*(F4 a, F4 b) { return F4(_mm_mul_ps(a.v, b.v)); }
inline F4 operator/(F4 a, F4 b) { return F4(_mm_div_ps(a.v, b.v)); }
inline F4 operator-(F4 a) { return F4(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }

struct D2 {
  __m128d v;
  D2() = default;
  explicit D2(__m128d x) : v(x) {}
  D2(double c) : v(_mm_set1_pd(c)) {}
};
inline D2 operator+(D2 a, D2 b) { return D2(_mm_add_pd(a.v, b.v)); }
inline D2 operator-(D2 a, D2 b) { return D2(_mm_sub_pd(a.v, b.v)); }
inline D2 operator*(D2 a, D2 b) { return D2(_mm_mul_pd(a.v, b.v)); }
inline D2 operator/(D2 a, D2 b) { return D2(_mm_div_pd(a.v, b.v)); }
inline D2 operator-(D2 a) { return D2(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }

// The two-axis vector of a working precision and how a pair enters it.
template <typename W>
struct AxisPair;
template <>
struct AxisPair<float> {
  using V = F4;
  static F4 make(float x, float y) { return F4(_mm_setr_ps(x, y, 0.0f, 0.0f)); }
};
template <>
struct AxisPair<double> {
  using V = D2;
  static D2 make(double x, double y) { return D2(_mm_setr_pd(x, y)); }
};

// lane j of a vector
template <int J>
inline float lane(__m128 v) {
  return _mm_cvtss_f32(_mm_shuffle_ps(v, v, J));
}
template <int J>
inline double lane(__m128d v) {
  return _mm_cvtsd_f64(_mm_shuffle_pd(v, v, J));
}

// ((((0 + l0) + l1) + l2) + l3): the sequential sum of the four lanes
inline float sumSequential(__m128 q) {
  __m128 s = _mm_add_ss(_mm_setzero_ps(), q);
  s = _mm_add_ss(s, _mm_shuffle_ps(q, q, 1));
  s = _mm_add_ss(s, _mm_shuffle_ps(q, q, 2));
  s = _mm_add_ss(s, _mm_shuffle_ps(q, q, 3));
  return _mm_cvtss_f32(s);
}

}  // namespace remap_edge
}  // namespace ozmr
