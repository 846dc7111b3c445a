// Runs a vector row kernel and the one-pixel form of the same rule on the
// same rows and compares the destination bytes, over widths, destination
// offsets, planes of several sizes and coordinates on and around every edge.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/plane_remap.h"

namespace ozmr_test {

// edgeCoordinates plus the values that take the vector forms' special
// paths: -0, magnitudes from 2^23 up (where the single-precision + 0.5
// rounds), infinities, points a quarter and a half past the bounds and just
// below one past the last column or row.
template <typename C>
std::vector<C> plainCompareCoordinates(std::mt19937& rng, int first, int last, int n) {
  std::vector<C> out = edgeCoordinates<C>(rng, first, last, n);
  const C specials[] = {C(-0.0),
                        C(8388608.0),
                        C(8388609.0),
                        C(8388608.5),
                        C(16777217.0),
                        C(1e10),
                        C(-1e10),
                        std::numeric_limits<C>::infinity(),
                        -std::numeric_limits<C>::infinity(),
                        static_cast<C>(last) + C(0.5),
                        static_cast<C>(last) + C(0.25),
                        static_cast<C>(first) - C(0.25),
                        std::nextafter(static_cast<C>(last + 1), C(0)),
                        static_cast<C>(last - 1) + C(0.5)};
  std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(std::size(specials)));
  for (C& c : out) {
    const int s = pick(rng);
    if (s < static_cast<int>(std::size(specials))) c = specials[s];
  }
  return out;
}

// Fills the source of a row kernel with seeded samples (every sample,
// also the fourth channel of AC4).
template <typename T, typename K>
void fillRandom(SourcePlanes<T>& src, const K& k, std::mt19937& rng) {
  for (int p = 0; p < k.planeCount(); ++p)
    for (int v = 0; v < src.h; ++v)
      for (int u = 0; u < src.w; ++u)
        for (int c = 0; c < k.pixelSamples(); ++c) src.at(p, u, v, c) = randomSample<T>(rng);
}

// run(src, dst planes, x, y, width, region, vectorForm) fills the row; the
// vector form and the one-pixel form must give the same bytes.  `region`
// is first x, first y, last x, last y (the whole plane or a part inside it).
// `finite`: only numbers as coordinates (float rows without region test:
// from an infinite or NaN coordinate two NaNs meet, and which one's sign
// survives is the compiler's choice of operand order, in either form).
template <typename T, typename C, typename K, typename Run>
void compareWithPlainForm(const K& k, uint32_t seed, Run run, bool finite = false) {
  std::mt19937 rng(seed);
  const int32_t planes[][2] = {{2, 2}, {4, 4}, {5, 7}, {9, 6}, {23, 11}, {64, 5}};
  for (const auto& wh : planes) {
    // every other plane without row padding: a read past the last pixel of
    // the last row leaves the allocation (the sanitizer build sees it)
    const int pad = (&wh - planes) % 2 ? 0 : 3;
    SourcePlanes<T> src(wh[0], wh[1], k.pixelSamples(), k.planeCount(), pad);
    fillRandom(src, k, rng);
    for (int32_t width = 0; width <= 37; ++width) {
      for (int32_t offset : {0, 1, 2, 3}) {
        int32_t region[4] = {0, 0, wh[0] - 1, wh[1] - 1};
        if ((width + offset) % 3 == 1 && wh[0] > 2 && wh[1] > 2) {
          // a region inside the plane, so that taps reach beyond it
          region[0] = 1;
          region[1] = wh[1] > 4 ? 2 : 1;
          region[2] = wh[0] - 2;
          region[3] = wh[1] - 2;
        }
        const int32_t n = offset + width + 1;
        std::vector<C> xs = plainCompareCoordinates<C>(rng, region[0], region[2], n);
        std::vector<C> ys = plainCompareCoordinates<C>(rng, region[1], region[3], n);
        if (finite) {
          for (C& c : xs) c = std::isfinite(c) ? c : C(-0.0);
          for (C& c : ys) c = std::isfinite(c) ? c : C(0.5);
        }
        const size_t length = static_cast<size_t>(offset + width + 1) * k.pixelSamples();
        std::vector<std::vector<T>> out[2];
        for (int form = 0; form < 2; ++form) {
          out[form].assign(k.planeCount(), std::vector<T>(length));
          T* rows[4];
          for (int p = 0; p < k.planeCount(); ++p) {
            std::memset(out[form][p].data(), 0x5B, length * sizeof(T));
            rows[p] = out[form][p].data() + offset * k.pixelSamples();
          }
          run(src, rows, xs.data() + offset, ys.data() + offset, width, region, form == 0);
        }
        for (int p = 0; p < k.planeCount(); ++p) {
          for (size_t s = 0; s < length; ++s) {
            ASSERT_EQ(std::memcmp(&out[0][p][s], &out[1][p][s], sizeof(T)), 0)
                << k.name << " plane " << wh[0] << "x" << wh[1] << " width " << width << " offset "
                << offset << " buffer " << p << " sample " << s << " (pixel "
                << static_cast<int>(s / k.pixelSamples()) - offset << " at "
                << xs[s / k.pixelSamples()] << ", " << ys[s / k.pixelSamples()] << "): vector "
                << +out[0][p][s] << ", one pixel " << +out[1][p][s];
          }
        }
      }
    }
  }
}

}  // namespace ozmr_test
