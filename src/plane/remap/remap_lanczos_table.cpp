// The Lanczos-3 weight table, built by the compiler: loading the library runs
// no code, so the sine is a constexpr series here rather than the math
// library's.
#include "remap_lanczos.h"

namespace ozmr {
namespace {

constexpr double kPi = 3.141592653589793;

// Taylor series of sin about 0; the arguments stay below 3 pi, where forty
// terms leave an error far below the single-precision rounding of an entry.
constexpr double seriesSin(double x) {
  double term = x;
  double sum = x;
  for (int k = 1; k < 40; ++k) {
    term = -term * x * x / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}

// L(i/100) = 3 sin(pi d) sin(pi d / 3) / (pi^2 d^2); the sample points d = 0, 1,
// 2 and 3 and everything from 3 on hold the exact values, not a series residue.
constexpr float lanczosEntry(int i) {
  if (i == 0) return 1.0f;
  if (i == 100 || i == 200 || i >= 300) return 0.0f;
  const double d = i / 100.0;
  const double a = kPi * d;
  return static_cast<float>(3.0 * seriesSin(a) * seriesSin(a / 3.0) / (a * a));
}

}  // namespace

#define OZMR_L1(i) lanczosEntry(i),
#define OZMR_L4(i) OZMR_L1(i) OZMR_L1(i + 1) OZMR_L1(i + 2) OZMR_L1(i + 3)
#define OZMR_L20(i) OZMR_L4(i) OZMR_L4(i + 4) OZMR_L4(i + 8) OZMR_L4(i + 12) OZMR_L4(i + 16)
#define OZMR_L100(i) \
  OZMR_L20(i) OZMR_L20(i + 20) OZMR_L20(i + 40) OZMR_L20(i + 60) OZMR_L20(i + 80)

// constexpr (not just const) so that any entry the compiler cannot fold is an
// error rather than a load-time initialiser
alignas(16) constexpr float ownLanczos3Table[304] = {
    OZMR_L100(0) OZMR_L100(100) OZMR_L100(200) OZMR_L4(300)};

#undef OZMR_L1
#undef OZMR_L4
#undef OZMR_L20
#undef OZMR_L100

static_assert(ownLanczos3Table[0] == 1.0f && ownLanczos3Table[100] == 0.0f &&
              ownLanczos3Table[200] == 0.0f && ownLanczos3Table[300] == 0.0f &&
              ownLanczos3Table[303] == 0.0f);

}  // namespace ozmr
