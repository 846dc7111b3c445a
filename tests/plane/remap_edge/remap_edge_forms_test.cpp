// The vector forms of the edge-blend kernels against their one-lane forms on
// the same inputs, byte for byte: every method, type and layout, on planes
// whose rows are exactly as long as needed (so a read past a row's end shows
// under the sanitizer), at several offsets, with positions on the region's
// bounds, the fast-window limits, the band's corners, integers and their
// neighbours, and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "plane/remap_edge/remap_edge_forms.h"

namespace {

using ozmr::LayoutAC4;
using ozmr::LayoutC1;
using ozmr::LayoutC3;
using ozmr::LayoutC4;
using ozmr::LayoutP3;
using ozmr::LayoutP4;
using ozmr::remap_edge::EdgeRowMethod;

// Sizes and region of one comparison. The nonzero destination widths are odd (1, 7, 9, 13, 33,
// 37), so an even lane count leaves pixels over for the tail. One entry has width 0, and two have
// a region one column wide, the second of them on the plane's last column.
struct Geometry {
  int srcW, srcH;            // source plane
  int x0, y0, x1, y1;        // region, inclusive
  int dstW, dstH;            // destination
};
const Geometry kGeometries[] = {
    {6, 6, 0, 0, 5, 5, 9, 7},       {7, 9, 1, 2, 5, 6, 13, 5},   {13, 8, 4, 3, 4, 6, 1, 11},
    {33, 17, 0, 0, 32, 16, 37, 6},  {12, 11, 2, 2, 9, 8, 0, 3},  {9, 6, 8, 0, 8, 5, 7, 8},
    {40, 7, 3, 1, 36, 5, 33, 4},
};

// A coordinate near the interesting places of an axis: the region bounds and
// one pixel beyond, the plane's last sample and the fast-window limits,
// integers and their neighbours, halves, and NaN.
template <typename C>
C pickCoordinate(std::mt19937& rng, int lo, int hi, int last) {
  // Kinds 0 to 6 come up one time in ten each; 7, 8 and 9 fall to the default, which spreads over
  // lo - 1.5 to hi + 1.5. With lo = 1 and hi = 5 that is -0.5 to 6.5, past the band on both sides.
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int anchors[] = {lo - 1, lo, lo + 1, hi - 1, hi, hi + 1, 0, 1, 2, last - 3, last - 2,
                         last - 1, last};
  std::uniform_int_distribution<int> anchor(0, sizeof(anchors) / sizeof(anchors[0]) - 1);
  const C a = static_cast<C>(anchors[anchor(rng)]);
  const C inf = std::numeric_limits<C>::infinity();
  switch (kind(rng)) {
    case 0:
      return a;
    case 1:
      return std::nextafter(a, inf);
    case 2:
      return std::nextafter(a, -inf);
    case 3:
      return a + static_cast<C>(0.5);
    case 4:
      // In float this moves only small anchors: 1 becomes 0.99999988, while from 3 up half the
      // spacing of floats exceeds 1e-7 and the subtraction gives the anchor back.
      return a - static_cast<C>(1e-7);
    case 5:
      return std::numeric_limits<C>::quiet_NaN();
    case 6:
      return a + static_cast<C>(u(rng) - 0.5);
    default:
      return static_cast<C>(lo - 1.5 + u(rng) * (hi - lo + 3.0));
  }
}

template <typename T>
T pickSample(std::mt19937& rng) {
  if constexpr (std::is_integral_v<T>) {
    // Drawn as int and then narrowed, because std::uniform_int_distribution is not defined for
    // 8-bit types; the limits are T's own, so the cast loses nothing.
    std::uniform_int_distribution<int> v(std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max());
    return static_cast<T>(v(rng));
  } else {
    std::uniform_real_distribution<double> v(-1000.0, 1000.0);
    return static_cast<T>(v(rng));
  }
}

// Planes (one, or one per channel plane) with rows exactly w samples-per-pixel
// long, starting `offset` samples into their own allocation.
template <typename T>
struct Planes {
  int count, rowSamples, h, offset;
  std::vector<std::vector<T>> store;
  Planes(int planes, int rowSamples_, int h_, int offset_)
      : count(planes), rowSamples(rowSamples_), h(h_), offset(offset_) {
    // The offset samples lie before the first row and nothing follows the last one, so an overrun
    // of the last row leaves the allocation at once.
    for (int p = 0; p < count; ++p) store.emplace_back(offset + size_t(rowSamples) * h);
  }
  T* plane(int p) { return store[p].data() + offset; }
  T* row(int p, int r) { return plane(p) + size_t(r) * rowSamples; }
  int32_t step() const { return static_cast<int32_t>(rowSamples * sizeof(T)); }
};

template <typename L>
constexpr int kPlaneCount = L::kPlanar ? L::kPlanes : 1;

// One method, type and layout: the vector and the one-lane form on the same
// inputs, compared byte for byte over the whole destination.
template <typename T, typename L, int Method>
void compareForms(uint32_t seed) {
  using C = typename ozmr::remap_edge::EdgeSample<T>::Work;
  // A negative Method stands for nearest, whose form takes the whole plane in one call and not a
  // row at a time, so it needs its own branch in run.
  constexpr bool kNearest = Method < 0;
  // The smallest plane side tried per method. The listed geometries all have sides of 6 or more,
  // so the skip below takes effect only once a smaller one is added.
  const int minSide = Method == static_cast<int>(EdgeRowMethod::kLanczos) ? 6 : 4;
  std::mt19937 rng(seed);
  for (const Geometry& g : kGeometries) {
    if (g.srcW < minSide || g.srcH < minSide) continue;
    for (int offset = 0; offset < 4; ++offset) {
      Planes<T> src(kPlaneCount<L>, g.srcW * L::kStride, g.srcH, offset);
      Planes<T> dstV(kPlaneCount<L>, g.dstW * L::kStride, g.dstH, offset);
      Planes<T> dstS(kPlaneCount<L>, g.dstW * L::kStride, g.dstH, offset);
      for (int p = 0; p < src.count; ++p)
        for (auto& s : src.store[p]) s = pickSample<T>(rng);
      for (int p = 0; p < dstV.count; ++p) {
        for (auto& s : dstV.store[p]) s = pickSample<T>(rng);
        // Both destinations must start from the same samples: band pixels mix in the old value and
        // pixels beyond the band keep it, so different contents would show up as a mismatch of the
        // forms.
        dstS.store[p] = dstV.store[p];
      }
      // One element more than the maps need, so that data() is not null for the geometry whose
      // destination is 0 wide.
      std::vector<C> xm(size_t(g.dstW) * g.dstH + 1), ym(xm.size());
      for (size_t i = 0; i < xm.size(); ++i) {
        xm[i] = pickCoordinate<C>(rng, g.x0, g.x1, g.srcW - 1);
        ym[i] = pickCoordinate<C>(rng, g.y0, g.y1, g.srcH - 1);
      }
      const int32_t mapStep = static_cast<int32_t>(g.dstW * sizeof(C));
      const T* srcPlanes[4];
      for (int p = 0; p < src.count; ++p) srcPlanes[p] = src.plane(p);
      // Both forms are called through this lambda, so their arguments differ in the destination
      // alone. Planar layouts pass an array of plane pointers, interleaved ones the plane itself.
      auto run = [&](Planes<T>& dst, auto form) {
        if constexpr (kNearest) {
          T* dstPlanes[4];
          for (int p = 0; p < dst.count; ++p) dstPlanes[p] = dst.plane(p);
          const void* s = L::kPlanar ? static_cast<const void*>(srcPlanes) : srcPlanes[0];
          void* d = L::kPlanar ? static_cast<void*>(dstPlanes) : dstPlanes[0];
          if (g.dstW > 0 && g.dstH > 0)
            form(s, src.step(), d, dst.step(), xm.data(), mapStep, ym.data(), mapStep, g.dstW,
                 g.dstH, g.x0, g.y0, g.x1, g.y1, g.srcW - 1, g.srcH - 1);
        } else {
          // The destination and map pointers are moved to row r here, but the source stays whole
          // because a window spans several source rows. Width 0 is not filtered out, so the row
          // forms must accept it.
          for (int r = 0; r < g.dstH; ++r) {
            T* rows[4];
            for (int p = 0; p < dst.count; ++p) rows[p] = dst.row(p, r);
            const C* xr = xm.data() + size_t(r) * g.dstW;
            const C* yr = ym.data() + size_t(r) * g.dstW;
            if constexpr (L::kPlanar) {
              form(srcPlanes, src.step(), rows, xr, yr, g.dstW, g.x0, g.y0, g.x1, g.y1,
                   g.srcW - 1, g.srcH - 1);
            } else {
              form(srcPlanes[0], src.step(), rows[0], xr, yr, g.dstW, g.x0, g.y0, g.x1, g.y1,
                   g.srcW - 1, g.srcH - 1);
            }
          }
        }
      };
      if constexpr (kNearest) {
        run(dstV, &ozmr::remap_edge::ownEdgeNearestForm<T, L, true>);
        run(dstS, &ozmr::remap_edge::ownEdgeNearestForm<T, L, false>);
      } else {
        // The cast sits inside this branch so that -1 is never turned into an EdgeRowMethod.
        constexpr auto M = static_cast<EdgeRowMethod>(Method);
        run(dstV, &ozmr::remap_edge::ownEdgeRowForm<M, T, L, true>);
        run(dstS, &ozmr::remap_edge::ownEdgeRowForm<M, T, L, false>);
      }
      for (int p = 0; p < dstV.count; ++p)
        for (int r = 0; r < g.dstH; ++r)
          for (int c = 0; c < g.dstW * L::kStride; ++c) {
            const T a = dstV.row(p, r)[c];
            const T b = dstS.row(p, r)[c];
            // Comparing bytes tells -0 from 0 and accepts equal NaN patterns, which == would get
            // wrong both ways.
            if (std::memcmp(&a, &b, sizeof(T)) != 0) {
              // A sample index splits into pixel and channel: with a stride of 3, c = 7 is channel
              // 1 of pixel 2.
              const size_t i = size_t(r) * g.dstW + c / L::kStride;
              ADD_FAILURE() << "plane " << p << " row " << r << " pixel " << c / L::kStride
                            << " channel " << c % L::kStride << " source " << g.srcW << "x"
                            << g.srcH << " offset " << offset << " at (" << xm[i] << ", "
                            << ym[i] << "): vector " << +a << ", one lane " << +b;
              // Stops at the first mismatch, since later ones would mostly repeat it; the failure
              // is not fatal, so the remaining types and layouts still run.
              return;
            }
          }
    }
  }
}

template <typename T, int Method>
void compareLayouts(uint32_t seed) {
  compareForms<T, LayoutC1, Method>(seed);
  compareForms<T, LayoutC3, Method>(seed + 1);
  compareForms<T, LayoutC4, Method>(seed + 2);
  compareForms<T, LayoutAC4, Method>(seed + 3);
  compareForms<T, LayoutP3, Method>(seed + 4);
  compareForms<T, LayoutP4, Method>(seed + 5);
}
template <int Method, bool WithDouble = true>
void compareTypes(uint32_t seed) {
  for (int rep = 0; rep < 4; ++rep) {
    // Repetitions are 100 apart, types 10 and layouts 1, so no two runs of a method share a seed:
    // base 21, repetition 1, float, P3 gives 21 + 100 + 30 + 4 = 155.
    const uint32_t s = seed + 100 * rep;
    compareLayouts<uint8_t, Method>(s);
    compareLayouts<uint16_t, Method>(s + 10);
    compareLayouts<int16_t, Method>(s + 20);
    compareLayouts<float, Method>(s + 30);
    if constexpr (WithDouble) compareLayouts<double, Method>(s + 40);
  }
}

constexpr int kNearestForm = -1;

TEST(RemapEdgeBlendForms, NearestVectorFormMatchesOneLane) { compareTypes<kNearestForm>(11); }
TEST(RemapEdgeBlendForms, LinearVectorFormMatchesOneLane) {
  compareTypes<static_cast<int>(EdgeRowMethod::kLinear)>(21);
}
TEST(RemapEdgeBlendForms, LagrangeVectorFormMatchesOneLane) {
  compareTypes<static_cast<int>(EdgeRowMethod::kLagrange)>(31);
}
TEST(RemapEdgeBlendForms, CatmullRomVectorFormMatchesOneLane) {
  compareTypes<static_cast<int>(EdgeRowMethod::kCatmullRom)>(41);
}
TEST(RemapEdgeBlendForms, LanczosVectorFormMatchesOneLane) {
  compareTypes<static_cast<int>(EdgeRowMethod::kLanczos), false>(51);
}

// The lane classification against the one-by-one one, including signed
// zeros, NaN, infinities and neighbours of every bound.
TEST(RemapEdgeBlendForms, LaneClassificationMatchesScalar) {
  using ozmr::remap_edge::EdgeBox;
  const int32_t regions[][4] = {{0, 0, 5, 5}, {3, 2, 3, 9}, {1, 4, 700, 4}, {0, 0, 0, 0}};
  for (const auto& r : regions) {
    const EdgeBox box(r[0], r[1], r[2], r[3]);
    ASSERT_TRUE(box.lanesExact<float>());
    std::vector<double> probes = {-0.0, 0.0, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    for (int b : {r[0], r[1], r[2], r[3]})
      for (int d = -2; d <= 2; ++d) {
        const double v = b + d;
        probes.push_back(v);
        // The neighbour is taken in float because a double neighbour of v would round back to v in
        // the cast to fx below.
        probes.push_back(std::nextafter(static_cast<float>(v), 1e30f));
        probes.push_back(std::nextafter(static_cast<float>(v), -1e30f));
        probes.push_back(v + 0.5);
      }
    // Each region has 5 + 4 * 5 * 4 = 85 probes, and pairing them all gives 7225 positions, so
    // every mix of inside, band, beyond and NaN on the two axes is met.
    for (double px : probes)
      for (double py : probes) {
        const float fx = static_cast<float>(px), fy = static_cast<float>(py);
        EXPECT_EQ(box.classifyLanes(fx, fy), box.classify(fx, fy)) << fx << ", " << fy;
        EXPECT_EQ(box.classifyLanes(px, py), box.classify(px, py)) << px << ", " << py;
      }
  }
  // bounds past 2^24 are not exact in single precision: the rows then keep
  // the one-by-one test in double
  const EdgeBox wide(0, 0, (1 << 24) + 1, 3);
  EXPECT_FALSE(wide.lanesExact<float>());
  EXPECT_TRUE(wide.lanesExact<double>());
}

}  // namespace
