// The kernels' blocks of two or four directions against the same kernels run
// one direction at a time: the values must be the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "entries.h"
#include "sh/sh_internal.h"
#include "sh/sh_reference.h"
#include "sh/sh_test_state.h"

namespace {

using sh_ref::bits;
using sh_test::TestState;

constexpr float kSentinel = -12345.0f;

// Directions that exercise every path: random ones of many sizes, unit
// vectors, the poles and axes, signed zeros, subnormal, huge and infinite
// components, NaN, and all their mixtures.
sh_ref::Dirs testDirections() {
  sh_ref::Dirs d;
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {
      0.0f,        -0.0f,  1.0f,    -1.0f,  0.5f,
      0.70710677f, 1e-40f, -1e-45f, 1e-20f, -3e-19f,
      1e19f,       3e38f,  inf,     -inf,   std::numeric_limits<float>::quiet_NaN()};
  for (float a : specials)
    for (float b : specials)
      for (float c : specials) {
        d.x.push_back(a);
        d.y.push_back(b);
        d.z.push_back(c);
      }
  const sh_ref::Dirs unit = sh_ref::unitDirections(400, 77);
  d.x.insert(d.x.end(), unit.x.begin(), unit.x.end());
  d.y.insert(d.y.end(), unit.y.begin(), unit.y.end());
  d.z.insert(d.z.end(), unit.z.begin(), unit.z.end());
  std::mt19937 rng(20261227u);
  std::normal_distribution<float> g;
  std::uniform_real_distribution<float> e(-8.0f, 8.0f);
  for (int i = 0; i < 600; ++i) {
    const float s = std::pow(10.0f, e(rng));
    d.x.push_back(g(rng) * s);
    d.y.push_back(g(rng) * s);
    d.z.push_back(g(rng) * s);
  }
  return d;
}

// n directions' values from x + offset ..., `stride` floats apart (at least
// `count`); fills the rest of the rows with the sentinel first.
using Rows =
    std::function<void(const float*, const float*, const float*, int32_t, float*, ptrdiff_t)>;

std::vector<float> run(const Rows& rows, const sh_ref::Dirs& d, int32_t offset, int32_t n,
                       ptrdiff_t stride) {
  std::vector<float> out(size_t(n) * stride + 8, kSentinel);
  rows(d.x.data() + offset, d.y.data() + offset, d.z.data() + offset, n, out.data(), stride);
  return out;
}

// Same bits, or NaN in both: the sign and payload of a NaN that an invalid
// operation makes or two NaN operands meet in are not part of the result.
void expectSame(const std::vector<float>& lanes, const std::vector<float>& single, int32_t count,
                ptrdiff_t stride, const char* what, uint32_t L, int32_t offset) {
  ASSERT_EQ(lanes.size(), single.size());
  for (size_t k = 0; k < lanes.size(); ++k) {
    const int64_t direction = static_cast<int64_t>(k / stride);
    const int64_t element = static_cast<int64_t>(k % stride);
    if (element >= count || k >= lanes.size() - 8) {
      ASSERT_EQ(bits(lanes[k]), bits(kSentinel))
          << what << " L " << L << ": wrote element " << element << " of row " << direction;
      continue;
    }
    if (std::isnan(lanes[k]) && std::isnan(single[k])) continue;
    ASSERT_EQ(bits(lanes[k]), bits(single[k]))
        << what << " L " << L << " offset " << offset << " direction " << direction << " element "
        << element << ": lanes " << lanes[k] << " one lane " << single[k];
  }
}

struct Kernel {
  const char* name;
  // the values per direction for band L
  int32_t (*count)(uint32_t L);
  std::function<Rows(uint32_t L, const ShState*recurrence)> lanes, single;
};

int32_t allBands(uint32_t L) { return static_cast<int32_t>((L + 1) * (L + 1)); }
int32_t oneBand(uint32_t L) { return static_cast<int32_t>(2 * L + 1); }

std::vector<Kernel> kernels() {
  return {
      {"closed form", allBands,
       [](uint32_t L, const ShState*) -> Rows {
         return [L](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t stride) {
           ownSHEvalDirectRows_32f<OwnSHLane2>(x, y, z, n, dst, stride, L);
         };
       },
       [](uint32_t L, const ShState*) -> Rows {
         return [L](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t stride) {
           ownSHEvalDirectRows_32f<OwnSHLane1>(x, y, z, n, dst, stride, L);
         };
       }},
      {"recurrence", allBands,
       [](uint32_t L, const ShState* s) -> Rows {
         return [L, s](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t stride) {
           ownSHEvalRecurRows_32f<OwnSHLane4>(s->coeffA, s->coeffB, x, y, z, n, dst, stride, L);
         };
       },
       [](uint32_t L, const ShState* s) -> Rows {
         return [L, s](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t stride) {
           ownSHEvalRecurRows_32f<OwnSHLane1>(s->coeffA, s->coeffB, x, y, z, n, dst, stride, L);
         };
       }},
      {"single band", oneBand,
       [](uint32_t L, const ShState*) -> Rows {
         return [L](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t) {
           ownSHBandRows_32f<OwnSHLane2>(x, y, z, n, dst, L);
         };
       },
       [](uint32_t L, const ShState*) -> Rows {
         return [L](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t) {
           ownSHBandRows_32f<OwnSHLane1>(x, y, z, n, dst, L);
         };
       }},
  };
}

// Every direction of the set, in blocks, against one at a time, for every
// band.
TEST(SHLanes, BlocksEqualOneDirectionAtATime) {
  const sh_ref::Dirs d = testDirections();
  TestState recurrence(15, ShMethodRecurrence);
  for (const Kernel& k : kernels())
    for (uint32_t L = 0; L <= kShMaxBand; ++L) {
      const ptrdiff_t stride = k.count(L);
      const std::vector<float> lanes = run(k.lanes(L, recurrence.state()), d, 0, d.size(), stride);
      const std::vector<float> single =
          run(k.single(L, recurrence.state()), d, 0, d.size(), stride);
      expectSame(lanes, single, k.count(L), stride, k.name, L, 0);
    }
}

// Counts that leave every possible tail, from inputs at every float offset
// from a 16-byte boundary, and the transforms' wider rows (the closed forms
// and the recurrence take any row stride; the single band writes 2L+1).
TEST(SHLanes, TailsOffsetsAndWideRows) {
  const sh_ref::Dirs d = testDirections();
  TestState recurrence(15, ShMethodRecurrence);
  for (const Kernel& k : kernels())
    for (uint32_t L : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 14u, 15u})
      for (bool wide : {false, true}) {
        if (wide && k.count == oneBand) continue;
        const ptrdiff_t stride = wide ? kShMaxValues : k.count(L);
        for (int32_t offset = 0; offset < 4; ++offset)
          for (int32_t n = 1; n <= 9; ++n) {
            // directions near the specials and the random ones
            for (int32_t first : {offset, 3375 + 37 * n + offset, 3950 + offset}) {
              const std::vector<float> lanes =
                  run(k.lanes(L, recurrence.state()), d, first, n, stride);
              const std::vector<float> single =
                  run(k.single(L, recurrence.state()), d, first, n, stride);
              expectSame(lanes, single, k.count(L), stride, k.name, L, first);
            }
          }
      }
}

// The exported functions take the block paths: they equal the one-direction
// rows too.
TEST(SHLanes, ExportsUseTheBlocks) {
  const sh_ref::Dirs d = testDirections();
  TestState direct(15, ShMethodDirect), recurrence(15, ShMethodRecurrence);
  for (uint32_t L : {2u, 9u, 15u}) {
    const ptrdiff_t all = allBands(L), one = oneBand(L);
    const Kernel ks[3] = {kernels()[0], kernels()[1], kernels()[2]};
    const Rows exported[3] = {
        [&](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t) {
          EXPECT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, n, dst, L, direct.state()), StatusOk);
        },
        [&](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t) {
          EXPECT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, n, dst, L, recurrence.state()), StatusOk);
        },
        [&](auto x, auto y, auto z, int32_t n, float* dst, ptrdiff_t) {
          EXPECT_EQ(ozmr_impl::ozmrSHBand_32f(x, y, z, n, dst, L), StatusOk);
        }};
    for (int i = 0; i < 3; ++i) {
      const ptrdiff_t stride = i < 2 ? all : one;
      const int32_t n = d.size() - 1;
      const std::vector<float> got = run(exported[i], d, 1, n, stride);
      const std::vector<float> single = run(ks[i].single(L, recurrence.state()), d, 1, n, stride);
      expectSame(got, single, static_cast<int32_t>(stride), stride, ks[i].name, L, 1);
    }
  }
}

}  // namespace
