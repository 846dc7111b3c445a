// Float helpers for the frame's tests: bit views, element access at any
// byte alignment, and seeded values spread over many binary scales.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace ozmr_test {

inline uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float floatFromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// element i of a float array that may start off a 4-byte boundary
inline float floatAt(const void* base, int64_t i) {
  float f;
  std::memcpy(&f, static_cast<const uint8_t*>(base) + 4 * i, 4);
  return f;
}
inline void setFloatAt(void* base, int64_t i, float f) { std::memcpy(static_cast<uint8_t*>(base) + 4 * i, &f, 4); }

// sign * (1 + u) * 2^e with e in [-range, range]
inline float wideFloat(std::mt19937& rng, int range) {
  std::uniform_real_distribution<float> mant(1.0f, 2.0f);
  const int e = static_cast<int>(rng() % (2 * range + 1)) - range;
  const float v = std::ldexp(mant(rng), e);
  return (rng() & 1) ? -v : v;
}

}  // namespace ozmr_test
