// Plain long-double references for the spherical-harmonics tests, written
// from the definitions and sharing nothing with the library's code.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sh_ref {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

inline long double factorial(int k) {
  long double f = 1.0L;
  for (int i = 2; i <= k; ++i) f *= i;
  return f;
}

// K(l, m) = sqrt((2l+1)/(4 pi) * (l-m)!/(l+m)!), m >= 0.
inline long double norm(int l, int m) {
  return std::sqrt((2 * l + 1) / (4 * kPi) * factorial(l - m) / factorial(l + m));
}

inline int valueIndex(int l, int m) { return l * l + l + m; }

// All (L+1)^2 values of the orthonormal real basis with the Condon-Shortley
// phase for a unit vector, through the associated Legendre functions of
// cos(theta) by the standard recurrence in m and l, and cos/sin(m phi).
inline std::vector<long double> unitBasis(int L, long double x, long double y, long double z) {
  const long double r = std::sqrt(x * x + y * y + z * z);
  const long double ct = z / r;
  const long double st = std::sqrt(std::fmax(0.0L, 1.0L - ct * ct));
  const long double phi = std::atan2(y, x);
  std::vector<long double> out((L + 1) * (L + 1));
  for (int m = 0; m <= L; ++m) {
    // P_m^m = (-1)^m (2m-1)!! sin^m
    long double pmm = 1.0L;
    for (int k = 1; k <= m; ++k) pmm *= -(2 * k - 1) * st;
    long double prev = 0.0L, cur = pmm;
    for (int l = m; l <= L; ++l) {
      if (l == m + 1) {
        prev = cur;
        cur = ct * (2 * m + 1) * pmm;
      } else if (l > m + 1) {
        const long double next = ((2 * l - 1) * ct * cur - (l + m - 1) * prev) / (l - m);
        prev = cur;
        cur = next;
      }
      const long double k = norm(l, m);
      if (m == 0) {
        out[valueIndex(l, 0)] = k * cur;
      } else {
        out[valueIndex(l, m)] = std::sqrt(2.0L) * k * cur * std::cos(m * phi);
        out[valueIndex(l, -m)] = std::sqrt(2.0L) * k * cur * std::sin(m * phi);
      }
    }
  }
  return out;
}

// The m-th derivatives of the Legendre polynomials at z, d[l][m], from
// Bonnet's recurrence l P_l = (2l-1) z P_{l-1} - (l-1) P_{l-2} differentiated
// m times.  T is long double, or complex for the size of the terms.
template <typename T>
std::vector<std::vector<T>> legendreDerivatives(int L, T z) {
  std::vector<std::vector<T>> d(L + 1, std::vector<T>(L + 1, T(0)));
  for (int m = 0; m <= L; ++m) {
    for (int l = 0; l <= L; ++l) {
      T v;
      if (l == 0) {
        v = T(m == 0 ? 1 : 0);
      } else if (l == 1) {
        v = (m == 0) ? z : T(m == 1 ? 1 : 0);
      } else {
        const T lower = (m > 0) ? d[l - 1][m - 1] : T(0);
        v = (T(2 * l - 1) * (z * d[l - 1][m] + T(m) * lower) - T(l - 1) * d[l - 2][m]) / T(l);
      }
      d[l][m] = v;
    }
  }
  return d;
}

// The basis as polynomials in the coordinates as given (not normalised):
// (-1)^m sqrt(2) K(l,m) P_l^(m)(z) Re/Im (x + iy)^m.
inline std::vector<long double> polyBasis(int L, long double x, long double y, long double z) {
  const auto d = legendreDerivatives<long double>(L, z);
  std::vector<long double> out((L + 1) * (L + 1));
  long double re = 1.0L, im = 0.0L;  // (x + iy)^m
  for (int m = 0; m <= L; ++m) {
    const long double sign = (m % 2) ? -1.0L : 1.0L;
    for (int l = m; l <= L; ++l) {
      const long double k = norm(l, m) * d[l][m];
      if (m == 0) {
        out[valueIndex(l, 0)] = k;
      } else {
        out[valueIndex(l, m)] = sign * std::sqrt(2.0L) * k * re;
        out[valueIndex(l, -m)] = sign * std::sqrt(2.0L) * k * im;
      }
    }
    const long double nre = re * x - im * y;
    im = re * y + im * x;
    re = nre;
  }
  return out;
}

// The size of the terms that a value is summed from, when its polynomials
// are expanded in powers of the coordinates: the derivative's terms alternate
// in sign, so their absolute sum at |z| is its modulus at i|z|, and the
// harmonic factor's terms are at most (|x| + |y|)^m.  Float powers of the
// coordinates carry their rounding into each term, so this bounds the error
// that any evaluation through such powers makes.
inline std::vector<long double> termSizes(int L, long double x, long double y, long double z) {
  const auto d = legendreDerivatives<std::complex<long double>>(
      L, std::complex<long double>(0.0L, std::fabs(z)));
  std::vector<long double> out((L + 1) * (L + 1));
  const long double h = std::fabs(x) + std::fabs(y);
  for (int m = 0; m <= L; ++m)
    for (int l = m; l <= L; ++l) {
      const long double v = std::sqrt(2.0L) * norm(l, m) * std::abs(d[l][m]) * std::pow(h, m);
      out[valueIndex(l, m)] = v;
      out[valueIndex(l, -m)] = v;
    }
  return out;
}

inline uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline float fromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Unit directions that matter: the poles, the axes, the equator, diagonals
// and seeded random ones, as float coordinates.
struct Dirs {
  std::vector<float> x, y, z;
  void add(long double a, long double b, long double c) {
    const long double r = std::sqrt(a * a + b * b + c * c);
    x.push_back(static_cast<float>(a / r));
    y.push_back(static_cast<float>(b / r));
    z.push_back(static_cast<float>(c / r));
  }
  int32_t size() const { return static_cast<int32_t>(x.size()); }
};

inline Dirs unitDirections(int randomCount, uint32_t seed) {
  Dirs d;
  const long double axes[][3] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                 {0, -1, 0}, {1, 1, 0},  {1, -1, 0}, {-1, 1, 0}, {1, 1, 1},
                                 {-1, -1, -1}, {1e-4L, 0, 1}, {0, 1e-3L, -1}};
  for (const auto& a : axes) d.add(a[0], a[1], a[2]);
  for (int k = 0; k < 24; ++k) {  // the equator
    const long double phi = 2 * kPi * k / 24;
    d.add(std::cos(phi), std::sin(phi), 0);
  }
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int k = 0; k < randomCount; ++k) d.add(g(rng), g(rng), g(rng));
  return d;
}

}  // namespace sh_ref
