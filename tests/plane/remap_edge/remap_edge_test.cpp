// The edge-blend plane-remap slots against plain references: every slot on
// seeded maps that cover the region, the band, the space beyond it and NaN;
// then the exact stores and edge positions of each kernel family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plane/remap_edge/remap_edge.h"
#include "support/edge_blend.h"

using ozmr_test::EdgeMethod;
using ozmr_test::EdgePlanes;
using ozmr_test::EdgeSlotFn;

namespace {

// Runtime tag of a slot's sample type; sweep() turns it back into the template arguments for
// samples and coordinates.
enum class Ty { k8u, k16u, k16s, k32f, k64f };

// One slot and how to call it. stride is the samples per pixel and channels the samples written,
// so AC4 has 4 and 3. planes is 0 for interleaved layouts, and that zero is what the helpers test
// to choose between a plane and an array of plane pointers.
struct SlotCase {
  std::string name;
  EdgeSlotFn fn;
  Ty type;
  int stride, channels, planes;
  EdgeMethod method;
};

// Builds 5 types * 6 layouts * 5 methods = 150 entries. The sweep numbers its seeds along this
// order, so an entry put in the middle changes the random data of all slots after it.
std::vector<SlotCase> allSlots() {
  std::vector<SlotCase> v;
#define OZMR_T_LAY(tn, ty, lay, s, c, p)                                                       \
  v.push_back({"Nearest_" #tn "_" #lay, &ozmr::ownRemapNearestEdgeBlend_##tn##_##lay, ty, s, c, \
               p, EdgeMethod::kNearest});                                                      \
  v.push_back({"Linear_" #tn "_" #lay, &ozmr::ownRemapLinearEdgeBlend_##tn##_##lay, ty, s, c,   \
               p, EdgeMethod::kLinear});                                                       \
  v.push_back({"Lagrange_" #tn "_" #lay, &ozmr::ownRemapLagrangeEdgeBlend_##tn##_##lay, ty, s,  \
               c, p, EdgeMethod::kLagrange});                                                  \
  v.push_back({"CatmullRom_" #tn "_" #lay, &ozmr::ownRemapCatmullRomEdgeBlend_##tn##_##lay, ty, \
               s, c, p, EdgeMethod::kCatmullRom});                                             \
  v.push_back({"Lanczos_" #tn "_" #lay, &ozmr::ownRemapLanczosEdgeBlend_##tn##_##lay, ty, s, c, \
               p, EdgeMethod::kLanczos});
// The three numbers are stride, channels and planes. Planar rows keep stride and channels at 1,
// because each plane holds a single channel.
#define OZMR_T_TYPE(tn, ty)             \
  OZMR_T_LAY(tn, ty, C1, 1, 1, 0)       \
  OZMR_T_LAY(tn, ty, C3, 3, 3, 0)       \
  OZMR_T_LAY(tn, ty, C4, 4, 4, 0)       \
  OZMR_T_LAY(tn, ty, AC4, 4, 3, 0)      \
  OZMR_T_LAY(tn, ty, P3, 1, 1, 3)       \
  OZMR_T_LAY(tn, ty, P4, 1, 1, 4)
  OZMR_T_TYPE(8u, Ty::k8u)
  OZMR_T_TYPE(16u, Ty::k16u)
  OZMR_T_TYPE(16s, Ty::k16s)
  OZMR_T_TYPE(32f, Ty::k32f)
  OZMR_T_TYPE(64f, Ty::k64f)
#undef OZMR_T_TYPE
#undef OZMR_T_LAY
  return v;
}

// One slot call on a whole plane, with the inputs kept for the references.
template <typename T, typename C>
struct Run {
  // Held by reference, so the SlotCase must outlive the Run.
  const SlotCase& sc;
  int srcW, srcH, dstW, dstH;
  int x0, y0, x1, y1;
  // Declared ahead of the planes on purpose: members are initialised in declaration order, and
  // src, dst and before are built from these two.
  int samples, planeCount;
  EdgePlanes<T> src, dst, before;
  std::vector<C> xm, ym;

  Run(const SlotCase& c, int sw, int sh, int dw, int dh, int rx0, int ry0, int rx1, int ry1,
      size_t misalign)
      : sc(c), srcW(sw), srcH(sh), dstW(dw), dstH(dh), x0(rx0), y0(ry0), x1(rx1), y1(ry1),
        samples(c.planes ? 1 : c.stride), planeCount(c.planes ? c.planes : 1),
        src(sw, sh, samples, planeCount, misalign, 0x3C),
        dst(dw, dh, samples, planeCount, misalign, 0x5B),
        before(dw, dh, samples, planeCount, 0, 0x5B),
        xm(static_cast<size_t>(dw) * dh), ym(static_cast<size_t>(dw) * dh) {}

  // Fills the destination as well as the source, because the old destination value is an input of
  // the band blend. Integers are drawn as reals and floored, so the range 0 to 256 yields 0 to
  // 255, and negative values are not drawn towards zero.
  void fill(std::mt19937& rng, double lo, double hi) {
    std::uniform_real_distribution<double> val(lo, hi);
    for (int p = 0; p < planeCount; ++p)
      for (int v = 0; v < srcH; ++v)
        for (int u = 0; u < srcW; ++u)
          for (int ch = 0; ch < samples; ++ch) {
            const double r = val(rng);
            src.at(p, u, v, ch) = static_cast<T>(kInt ? std::floor(r) : r);
          }
    for (int p = 0; p < planeCount; ++p)
      for (int v = 0; v < dstH; ++v)
        for (int u = 0; u < dstW; ++u)
          for (int ch = 0; ch < samples; ++ch) {
            const double r = val(rng);
            dst.at(p, u, v, ch) = static_cast<T>(kInt ? std::floor(r) : r);
          }
  }
  // positions inside the region, in the band, beyond it, and NaN
  void randomMaps(std::mt19937& rng) {
    // Each axis is picked on its own: 60% inside the region, 15% in the band on either side, 5%
    // beyond it and 5% NaN. Both axes fall inside in about 36% of the pixels. The beyond case
    // reuses r, splitting 0.9 to 0.95 at 0.925 to choose the side.
    std::uniform_real_distribution<double> in(0.0, 1.0);
    for (size_t i = 0; i < xm.size(); ++i) {
      auto pick = [&](int a, int b) {
        const double r = in(rng);
        if (r < 0.6) return a + in(rng) * (b - a);
        if (r < 0.75) return a - in(rng);
        if (r < 0.9) return b + in(rng);
        if (r < 0.95) return r < 0.925 ? a - 1.0 - 0.5 * in(rng) - 1e-3 : b + 1.0 + 1e-3;
        return std::numeric_limits<double>::quiet_NaN();
      };
      xm[i] = static_cast<C>(pick(x0, x1));
      ym[i] = static_cast<C>(pick(y0, y1));
    }
  }
  void call() {
    // Snapshot for the references, taken right before the slot runs so that it holds the filled
    // values. It copies whole rows at the step of dst, so both sets of planes need the same step.
    for (int p = 0; p < planeCount; ++p)
      std::memcpy(before.ptrs[p], dst.ptrs[p], static_cast<size_t>(dst.step) * dstH);
    // The slot gets copies of the pointer arrays, which lets the loop after the call compare them
    // with the originals.
    std::vector<const T*> sp(src.ptrs.begin(), src.ptrs.end());
    std::vector<T*> dp(dst.ptrs.begin(), dst.ptrs.end());
    const void* s = sc.planes ? static_cast<const void*>(sp.data()) : sp[0];
    void* d = sc.planes ? static_cast<void*>(dp.data()) : dp[0];
    const int32_t mapStep = static_cast<int32_t>(dstW * sizeof(C));
    sc.fn(s, src.step, d, dst.step, xm.data(), mapStep, ym.data(), mapStep, dstW, dstH, x0, y0,
          x1, y1, srcW - 1, srcH - 1);
    // the caller's plane-pointer array is never changed
    for (int p = 0; p < planeCount; ++p) EXPECT_EQ(dp[p], dst.ptrs[p]);
  }

  static constexpr bool kInt = ozmr_test::kEdgeInteger<T>;

  // Compare every destination sample with the references.
  // integers within intTolerance of the rounded reference; floats within
  // floatAbs + floatRel * |reference|
  void check(double intTolerance, double floatAbs, double floatRel) {
    ASSERT_TRUE(src.guardsIntact() && dst.guardsIntact()) << sc.name;
    // Reporting ends at the pixel where the fifth mismatch is reached, so a broken slot does not
    // flood the log; the inner loops still finish that pixel.
    int bad = 0;
    for (int v = 0; v < dstH && bad < 5; ++v)
      for (int u = 0; u < dstW && bad < 5; ++u) {
        // Read back from the stored maps and not from the drawn doubles, so the reference sees the
        // position after rounding to C, as the slot does.
        const double x = static_cast<double>(xm[static_cast<size_t>(v) * dstW + u]);
        const double y = static_cast<double>(ym[static_cast<size_t>(v) * dstW + u]);
        const bool nan = std::isnan(x) || std::isnan(y);
        // The band includes its outer limit: region columns 2 to 6 blend from x = 1 up to x = 7.
        // NaN needs its own flag, because every comparison with it is false and it would otherwise
        // pass as a band position.
        const bool beyond = nan || x < x0 - 1 || x > x1 + 1 || y < y0 - 1 || y > y1 + 1;
        const bool inside = !beyond && x >= x0 && x <= x1 && y >= y0 && y <= y1;
        for (int p = 0; p < planeCount; ++p)
          for (int ch = 0; ch < samples; ++ch) {
            const int k = sc.planes ? p : ch;
            const T got = dst.at(p, u, v, ch);
            const T old = before.at(p, u, v, ch);
            // For AC4, sample 3 has ch >= channels and must keep its old value wherever the pixel
            // lies.
            const bool keep = beyond || (!sc.planes && ch >= sc.channels);
            if (keep) {
              if (std::memcmp(&got, &old, sizeof(T)) != 0) {
                ADD_FAILURE() << sc.name << " pixel (" << u << "," << v << ") sample " << ch
                              << " plane " << p << " at (" << x << "," << y
                              << ") must be left alone: " << +got << " was " << +old;
                ++bad;
              }
              continue;
            }
            double want;
            if (inside) {
              want = ozmr_test::edgeInteriorRef(sc.method, x, y, srcW - 1, srcH - 1,
                                                [&](int a, int b) {
                                                  return static_cast<double>(src.at(
                                                      sc.planes ? k : 0, a, b,
                                                      sc.planes ? 0 : k));
                                                });
              // Window methods can overshoot the sample range, so the interior reference is
              // clamped to T. The band value below lies between the source and the old sample and
              // needs no clamp.
              want = ozmr_test::edgeSaturate<T>(want);
            } else {
              const auto b = ozmr_test::edgeBandRef(x, y, x0, y0, x1, y1);
              // The band uses one source sample, at the edge position (ex, ey), whatever the
              // method is; w is the share of the old value.
              const double s = static_cast<double>(src.at(p, b.ex, b.ey, ch));
              want = s + (static_cast<double>(old) - s) * b.w;
            }
            const double tol = kInt ? intTolerance : floatAbs + floatRel * std::fabs(want);
            const double diff = std::fabs(static_cast<double>(got) - want);
            // The reference is not rounded, hence the extra 0.5 for integers: with want = 11.5 and
            // a tolerance of 1, both 11 and 12 pass. Written as a negated <= so that a NaN
            // difference counts as a failure.
            if (!(diff <= tol + (kInt ? 0.5 : 0.0))) {
              ADD_FAILURE() << sc.name << " pixel (" << u << "," << v << ") sample " << ch
                            << " plane " << p << " at (" << x << "," << y << ") "
                            << (inside ? "interior" : "band") << ": got " << +got
                            << " want " << want;
              ++bad;
            }
          }
      }
  }
};

template <typename T, typename C>
void sweepOne(const SlotCase& sc, uint32_t seed, double lo, double hi, int rx0, int ry0, int rx1,
              int ry1, size_t misalign) {
  std::mt19937 rng(seed);
  // samples are aligned to their own size; the offset moves them off 16 bytes
  misalign -= misalign % sizeof(T);
  // The source is 10 x 9, so a region may reach column 9 and row 8 at most. For double, the
  // offsets 4 and 12 were just reduced to 0 and 8, and those runs differ from their neighbours by
  // seed alone.
  Run<T, C> run(sc, 10, 9, 13, 7, rx0, ry0, rx1, ry1, misalign);
  // The steps share one generator and depend on this order: the snapshot inside call() must see
  // the filled destination, and check() compares against that snapshot.
  run.fill(rng, lo, hi);
  run.randomMaps(rng);
  run.call();
  // the Lanczos-3 fast path weighs from a table sampled every 0.01
  const bool table = sc.method == EdgeMethod::kLanczos && !std::is_same_v<T, double>;
  const double range = hi - lo;
  // The table's error grows with the sample range, so the allowance does too: 1 + 2e-4 * 256 =
  // 1.05 for 8u, 1 + 2e-4 * 60000 = 13 for 16u, and 2e-4 * 200 = 0.04 for 32f.
  run.check(table ? 1.0 + 2e-4 * range : 1.0, table ? 2e-4 * range : 1e-5, 1e-5);
}

// Picks sample type, coordinate type and value range for a slot. Only 64f slots take double maps;
// the others read float coordinates, and a wrong pairing would make the slot misread the map
// memory.
void sweep(const SlotCase& sc, uint32_t seed, int rx0, int ry0, int rx1, int ry1, size_t mis) {
  switch (sc.type) {
    case Ty::k8u: return sweepOne<uint8_t, float>(sc, seed, 0, 256, rx0, ry0, rx1, ry1, mis);
    case Ty::k16u: return sweepOne<uint16_t, float>(sc, seed, 0, 60000, rx0, ry0, rx1, ry1, mis);
    case Ty::k16s:
      return sweepOne<int16_t, float>(sc, seed, -30000, 30000, rx0, ry0, rx1, ry1, mis);
    case Ty::k32f: return sweepOne<float, float>(sc, seed, -100, 100, rx0, ry0, rx1, ry1, mis);
    case Ty::k64f: return sweepOne<double, double>(sc, seed, -100, 100, rx0, ry0, rx1, ry1, mis);
  }
}

TEST(RemapEdgeBlendSlots, EverySlotMatchesItsReferenceInTheRegionAndTheBand) {
  const auto slots = allSlots();
  ASSERT_EQ(slots.size(), 150u);
  struct Region {
    int x0, y0, x1, y1;
  };
  // the whole plane (windows clamp at the plane's edges), an inner region
  // (windows read past the region), a one-column region
  const Region regions[] = {{0, 0, 9, 8}, {2, 1, 6, 5}, {4, 2, 4, 6}, {9, 0, 9, 8}};
  // Advances on every run, so each of the 150 * 4 * 4 = 2400 runs has its own data, with seeds 11
  // to 2410.
  uint32_t seed = 11;
  for (const auto& sc : slots) {
    SCOPED_TRACE(sc.name);
    for (const auto& r : regions) {
      for (size_t mis : {size_t{0}, size_t{4}, size_t{8}, size_t{12}}) {
        sweep(sc, seed++, r.x0, r.y0, r.x1, r.y1, mis);
      }
    }
  }
}

// ---- exact stores and edge positions ----------------------------------------

// Calls one slot on a single destination pixel per position.
template <typename T, typename C>
std::vector<T> callPixels(EdgeSlotFn fn, int planes, int samples, std::vector<T> srcData, int sw,
                          int sh, std::vector<C> xs, std::vector<C> ys, T oldValue, int x0,
                          int y0, int x1, int y1) {
  // Interleaved layouts pass planes = 0 and still need one buffer.
  const int pc = planes ? planes : 1;
  // All planes get the same source data, which is why handing back the first destination plane is
  // enough.
  std::vector<std::vector<T>> s(pc, srcData);
  const int n = static_cast<int>(xs.size());
  std::vector<std::vector<T>> d(pc, std::vector<T>(static_cast<size_t>(n) * samples, oldValue));
  std::vector<const T*> sp;
  std::vector<T*> dp;
  for (int p = 0; p < pc; ++p) {
    sp.push_back(s[p].data());
    dp.push_back(d[p].data());
  }
  const void* sv = planes ? static_cast<const void*>(sp.data()) : sp[0];
  void* dv = planes ? static_cast<void*>(dp.data()) : dp[0];
  // The positions form a single row of n pixels, so the steps of the destination and of both maps
  // can be 0; only the source has a real step.
  fn(sv, static_cast<int32_t>(sw * samples * sizeof(T)), dv, 0, xs.data(), 0, ys.data(), 0, n, 1,
     x0, y0, x1, y1, sw - 1, sh - 1);
  (void)sh;
  return d[0];
}

TEST(RemapEdgeBlendBand, InterleavedRoundsAndPlanarTruncates) {
  struct Case {
    const char* name;
    EdgeSlotFn fn;
    int planes, samples;
    int expect;
  };
  // s = 10, d = 13, w = 0.5: v = 11.5
  const Case cases[] = {
      {"8u C1", &ozmr::ownRemapNearestEdgeBlend_8u_C1, 0, 1, 12},
      {"8u C3", &ozmr::ownRemapLinearEdgeBlend_8u_C3, 0, 3, 12},
      {"8u AC4", &ozmr::ownRemapLagrangeEdgeBlend_8u_AC4, 0, 4, 12},
      {"8u C4", &ozmr::ownRemapCatmullRomEdgeBlend_8u_C4, 0, 4, 12},
      {"8u P3", &ozmr::ownRemapLanczosEdgeBlend_8u_P3, 3, 1, 11},
      {"8u P4", &ozmr::ownRemapNearestEdgeBlend_8u_P4, 4, 1, 11},
  };
  for (const auto& c : cases) {
    // At (1.5, 4) the region 2 to 5 is missed by half a column and no rows, so every method blends
    // the same way: 10 + 3 * 0.5 = 11.5, which rounds to 12 and truncates to 11.
    std::vector<uint8_t> src(8 * 8 * c.samples, 10);
    const auto got = callPixels<uint8_t, float>(c.fn, c.planes, c.samples, src, 8, 8, {1.5f},
                                                {4.0f}, 13, 2, 2, 5, 5);
    EXPECT_EQ(got[0], c.expect) << c.name;
    if (c.fn == &ozmr::ownRemapLagrangeEdgeBlend_8u_AC4) {
      EXPECT_EQ(got[3], 13) << "the fourth AC4 sample is never written";
    }
  }
  // 16s, s = -10, d = -13: v = -11.5
  std::vector<int16_t> s16(8 * 8, -10);
  // The negative value settles the rounding rule: -11.5 goes to -12 here, where floor(v + 0.5)
  // would give -11.
  EXPECT_EQ((callPixels<int16_t, float>(&ozmr::ownRemapLinearEdgeBlend_16s_C1, 0, 1, s16, 8, 8,
                                        {1.5f}, {4.0f}, -13, 2, 2, 5, 5)[0]),
            -12);
  // Truncation runs towards zero, so the planar slot gives -11; a floor would give -12.
  EXPECT_EQ((callPixels<int16_t, float>(&ozmr::ownRemapLinearEdgeBlend_16s_P3, 3, 1, s16, 8, 8,
                                        {1.5f}, {4.0f}, -13, 2, 2, 5, 5)[0]),
            -11);
}

TEST(RemapEdgeBlendBand, BoxLimitsCornersAndTruncatedEdgeColumn) {
  // source column index u holds 10 * u + row
  std::vector<float> src(8 * 8);
  // Column and row can both be read off a value, so a wrong edge position shows directly: 32 can
  // only be column 3 of row 2.
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) src[v * 8 + u] = static_cast<float>(10 * u + v);
  const float old = 1000.0f;
  // Positions are pairs of equal index in xs and ys. The third gives 25 + 975 * 0.625 = 634.375.
  // The fourth gives 32 + 968 * 0.5 = 516, and rounding 3.7 up to column 4 would start from 42
  // instead.
  const std::vector<float> xs = {1.0f, std::nextafter(1.0f, 0.0f), 1.75f, 3.7f, 2.5f};
  const std::vector<float> ys = {3.0f, 3.0f, 5.5f, 1.5f, std::nanf("")};
  const auto got = callPixels<float, float>(&ozmr::ownRemapNearestEdgeBlend_32f_C1, 0, 1, src, 8,
                                            8, xs, ys, old, 2, 2, 5, 5);
  EXPECT_EQ(got[0], old) << "x = xMin - 1 has w = 1";
  EXPECT_EQ(got[1], old) << "just past the outer box: left alone";
  // corner: edge (2, 5), w = 1 - 0.75 * 0.5 = 0.625
  EXPECT_FLOAT_EQ(got[2], 25.0f + (old - 25.0f) * 0.625f);
  // x = 3.7 inside the columns, y = yMin - 0.5: column 3 of row 2, w = 0.5
  EXPECT_FLOAT_EQ(got[3], 32.0f + (old - 32.0f) * 0.5f);
  EXPECT_EQ(got[4], old) << "a NaN coordinate leaves the pixel alone";
}

TEST(RemapEdgeBlendNearest, HalvesRoundUpAndBitsAreCopied) {
  std::vector<float> src(10 * 10);
  for (int i = 0; i < 100; ++i) src[i] = static_cast<float>(i);
  // Index 83 is where (2.5, 7.5) lands when both halves round up; ties to even would pick column
  // 2. The negative zero needs the signbit test below, since -0 == 0 holds.
  src[8 * 10 + 3] = -0.0f;
  const auto got = callPixels<float, float>(&ozmr::ownRemapNearestEdgeBlend_32f_C1, 0, 1, src,
                                            10, 10, {2.5f, 8.4f}, {7.5f, 4.6f}, 77.0f, 0, 0, 9, 9);
  EXPECT_TRUE(std::signbit(got[0]) && got[0] == 0.0f) << "column 3 of row 8, -0 bit for bit";
  EXPECT_EQ(got[1], 58.0f);
  // x = xMax + 0.4 lies in the band, not rounded back inside
  const auto band = callPixels<float, float>(&ozmr::ownRemapNearestEdgeBlend_32f_C1, 0, 1, src,
                                             10, 10, {5.4f}, {4.6f}, 77.0f, 0, 0, 5, 9);
  // The band truncates y = 4.6 to row 4, so the sample is 45 and the result 45 + 32 * 0.4 = 57.8.
  // The interior copy above rounds the same y to row 5.
  EXPECT_FLOAT_EQ(band[0], 45.0f + (77.0f - 45.0f) * (5.4f - 5.0f));
}

TEST(RemapEdgeBlendLinear, InteriorTiesGoToEven) {
  std::vector<uint8_t> src(4 * 4, 0);
  // The two positions average 0 and 1, then 1 and 2. 0.5 goes to 0 and 1.5 to 2, so neither
  // rounding halves up nor truncating would pass both checks.
  src[1] = 1;
  src[4 + 0] = 1;
  src[4 + 1] = 2;
  const auto got = callPixels<uint8_t, float>(&ozmr::ownRemapLinearEdgeBlend_8u_P3, 3, 1, src, 4,
                                              4, {0.5f, 0.5f}, {0.0f, 1.0f}, 99, 0, 0, 3, 3);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 2);
}

TEST(RemapEdgeBlendLagrange, RampAndOvershoot) {
  std::vector<float> ramp(8 * 8);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) ramp[v * 8 + u] = static_cast<float>(10 * u);
  // At 0.5 and 6.5 a window centred on the position would leave the plane. Repeating column 0
  // would give 10 * 9/16 - 20 * 1/16 = 4.375 at 0.5, so the expected 5 requires a window moved
  // inside the plane, where cubic interpolation still reproduces a ramp.
  const auto r = callPixels<float, float>(&ozmr::ownRemapLagrangeEdgeBlend_32f_C1, 0, 1, ramp, 8,
                                          8, {0.5f, 1.5f, 6.5f}, {3.0f, 3.0f, 3.0f}, 0.0f, 0, 0,
                                          7, 7);
  EXPECT_NEAR(r[0], 5.0f, 1e-4);
  EXPECT_NEAR(r[1], 15.0f, 1e-4);
  EXPECT_NEAR(r[2], 65.0f, 1e-4);
  std::vector<uint8_t> bump(4 * 4);
  std::vector<int16_t> neg(4 * 4);
  // At x = 1.5 the weights are -1/16, 9/16, 9/16, -1/16. The outer columns are 0, so the sums are
  // 255 * 18/16 = 286.9 and -32768 * 18/16 = -36864, both out of range; the results must stick at
  // the limits and not wrap.
  for (int v = 0; v < 4; ++v) {
    bump[v * 4 + 1] = bump[v * 4 + 2] = 255;
    neg[v * 4 + 1] = neg[v * 4 + 2] = -32768;
  }
  EXPECT_EQ((callPixels<uint8_t, float>(&ozmr::ownRemapLagrangeEdgeBlend_8u_C1, 0, 1, bump, 4, 4,
                                        {1.5f}, {1.0f}, 7, 0, 0, 3, 3)[0]),
            255);
  EXPECT_EQ((callPixels<int16_t, float>(&ozmr::ownRemapLagrangeEdgeBlend_16s_P4, 4, 1, neg, 4, 4,
                                        {1.5f}, {1.0f}, 7, 0, 0, 3, 3)[0]),
            -32768);
}

TEST(RemapEdgeBlendCatmullRom, FastPathTiesToEvenBorderRoundsUp) {
  // a row of 0, 0, 253, 253 at tx = 0.5 gives 126.5 exactly
  std::vector<uint8_t> src(6 * 6, 0);
  // At 0.5 the Catmull-Rom weights are -1/16, 9/16, 9/16, -1/16, so taps 0, 0, 253, 253 give 253 *
  // 8/16 = 126.5. An odd sample is needed to get an exact tie.
  for (int v = 0; v < 6; ++v) src[v * 6 + 2] = src[v * 6 + 3] = 253;
  EXPECT_EQ((callPixels<uint8_t, float>(&ozmr::ownRemapCatmullRomEdgeBlend_8u_C1, 0, 1, src, 6, 6,
                                        {1.5f}, {2.0f}, 9, 0, 0, 5, 5)[0]),
            126);
  std::vector<uint8_t> edge(6 * 6, 0);
  for (int v = 0; v < 6; ++v) edge[v * 6 + 5] = 253;
  // x = lastX - 0.5: taps 3, 4, 5, 5 hold 0, 0, 253, 253 (border routine)
  EXPECT_EQ((callPixels<uint8_t, float>(&ozmr::ownRemapCatmullRomEdgeBlend_8u_C1, 0, 1, edge, 6,
                                        6, {4.5f}, {2.0f}, 9, 0, 0, 5, 5)[0]),
            127);
}

TEST(RemapEdgeBlendLanczos, IntegerPositionsGiveTheSampleAndOvershootSaturates) {
  std::vector<uint16_t> src(10 * 10);
  std::mt19937 rng(5);
  for (auto& s : src) s = static_cast<uint16_t>(rng() % 60000);
  // The second and third positions are corners of the plane, where most of the six-tap window
  // hangs over the edge; the sample must still come back exactly.
  const auto at = callPixels<uint16_t, float>(&ozmr::ownRemapLanczosEdgeBlend_16u_C1, 0, 1, src,
                                              10, 10, {4.0f, 0.0f, 9.0f}, {5.0f, 9.0f, 0.0f}, 1,
                                              0, 0, 9, 9);
  EXPECT_EQ(at[0], src[5 * 10 + 4]);
  EXPECT_EQ(at[1], src[9 * 10 + 0]);
  EXPECT_EQ(at[2], src[0 * 10 + 9]);
  std::vector<uint8_t> bump(10 * 10, 0);
  // Both middle taps sit on the bump at x = 4.5, so the sum exceeds 255 and the 8u result must
  // stay at the limit.
  for (int v = 0; v < 10; ++v) bump[v * 10 + 4] = bump[v * 10 + 5] = 255;
  EXPECT_EQ((callPixels<uint8_t, float>(&ozmr::ownRemapLanczosEdgeBlend_8u_C1, 0, 1, bump, 10,
                                        10, {4.5f}, {5.0f}, 0, 0, 0, 9, 9)[0]),
            255);
  std::vector<int16_t> b16(10 * 10, 0);
  for (int v = 0; v < 10; ++v) b16[v * 10 + 4] = b16[v * 10 + 5] = 255;
  // The same bump in 16s shows the overshoot unclamped. The two middle weights add up to about
  // 1.2159 and all six to 0.9943, so 255 * 1.2159 / 0.9943 = 311.8 gives 312; without the division
  // by the sum it would be 310.
  EXPECT_EQ((callPixels<int16_t, float>(&ozmr::ownRemapLanczosEdgeBlend_16s_C1, 0, 1, b16, 10,
                                        10, {4.5f}, {5.0f}, 0, 0, 0, 9, 9)[0]),
            312);
}

TEST(RemapEdgeBlendLanczos64f, BandUsesTheSourceWeightFormAndCornerKeepsOld) {
  // Three AC4 pixels, so results start at indices 0, 4 and 8. The first has w = 0.25 and gives
  // exactly 5, since the weights and samples are exact in binary, which allows EXPECT_EQ.
  const auto got = callPixels<double, double>(&ozmr::ownRemapLanczosEdgeBlend_64f_AC4, 0, 4,
                                              std::vector<double>(8 * 8 * 4, 4.0), 8, 8,
                                              {1.75, 6.0, 3.0}, {3.0, 6.0, 3.0}, 8.0, 2, 2, 5, 5);
  EXPECT_EQ(got[0], 0.75 * 4.0 + 0.25 * 8.0);
  EXPECT_EQ(got[3], 8.0) << "fourth AC4 sample";
  EXPECT_EQ(got[4], 8.0) << "outer corner: a = 0, w = 1";
  EXPECT_NEAR(got[8], 4.0, 1e-12) << "an integer position gives the sample";
}

// Wide planes: single-precision sums and bounds near 2^23 and 2^24 must not
// carry a position past the region's last column, and so past the plane.
TEST(RemapEdgeBlendNearest, WidePlanesNeverReadPastTheRegion) {
  // 2^23 + 1 + 0.5 rounds to 2^23 + 2 in single precision: the copy stays at
  // the last column.  At 2^24 + 3 the bound itself rounds up to 2^24 + 4 in
  // single precision, yet the position 2^24 + 4 lies one column past the
  // region: a band pixel with w = 1 that keeps its old value, never a read
  // from beyond the plane (the guard bytes would show up as 0xA5).
  const int32_t widths[] = {(1 << 23) + 2, (1 << 24) + 4};
  for (const int32_t width : widths) {
    const int32_t last = width - 1;
    ozmr_test::GuardedBuffer src(static_cast<size_t>(width), 0, 7);  // one row, exact size
    src.data()[last] = 42;
    uint8_t d = 9;
    // Both positions are exact in float: 8388609 lies where the spacing is 1, and 16777220 is even
    // where the spacing is 2. Any rounding under test therefore happens inside the slot and not
    // here.
    const float x = static_cast<float>(width == widths[0] ? last : width);
    const float y = 0.0f;
    ozmr::ownRemapNearestEdgeBlend_8u_C1(src.data(), width, &d, 1, &x, 4, &y, 4, 1, 1, 0, 0,
                                         last, 0, last, 0);
    EXPECT_EQ(d, width == widths[0] ? 42 : 9) << "plane of " << width << " columns, x = " << x;
    EXPECT_TRUE(src.guardsIntact());
  }
}

TEST(RemapEdgeBlendSlots, NothingIsWrittenForEmptyRowsOrPlanes) {
  std::vector<float> src(8 * 8, 1.0f);
  for (EdgeSlotFn fn : {&ozmr::ownRemapLinearEdgeBlend_32f_C1, &ozmr::ownRemapNearestEdgeBlend_32f_C1,
                        &ozmr::ownRemapLanczosEdgeBlend_32f_C1}) {
    // The position (3, 3) is interior and the source is all 1, so a slot that touched the pixel
    // would turn 5 into 1 or close to it.
    float d = 5.0f;
    const float x = 3.0f, y = 3.0f;
    fn(src.data(), 32, &d, 4, &x, 4, &y, 4, 0, 1, 0, 0, 7, 7, 7, 7);
    fn(src.data(), 32, &d, 4, &x, 4, &y, 4, 1, 0, 0, 0, 7, 7, 7, 7);
    // Negative sizes count as empty too; both are negative here, so a product of the two would be
    // positive.
    fn(src.data(), 32, &d, 4, &x, 4, &y, 4, -3, -2, 0, 0, 7, 7, 7, 7);
    EXPECT_EQ(d, 5.0f);
  }
}


// ---- border taps of the window kernels ---------------------------------------

// The border path takes its taps from the integer part that the fraction was
// taken from.  In single precision x + 1e-7 carries a coordinate a hair below
// an integer over it (0.99999988 counts as 1, 1.99999988 as 2), so the tap
// window must move with it: otherwise the taps sit one column lower while
// the fraction is about 0, and the pixel takes the lower column's value.
template <typename T>
void expectBorderTapsFollowTheFraction(const char* name, EdgeSlotFn fn, int planes, int samples,
                                       int channels, int w, int h, float x, float y, bool alongX,
                                       int want, double step) {
  // Each sample is step * column (or row) + channel, so a window one column too low is off by a
  // whole step and swapped channels are off by 1 or more.
  std::vector<T> src(static_cast<size_t>(w) * h * samples);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      for (int ch = 0; ch < samples; ++ch)
        src[(static_cast<size_t>(v) * w + u) * samples + ch] =
            static_cast<T>(step * (alongX ? u : v) + ch);
  const T old = static_cast<T>(7);
  // The region is the whole plane, so each position is interior and goes through the window code,
  // never the band.
  const auto got = callPixels<T, float>(fn, planes, samples, src, w, h, {x}, {y}, old, 0, 0,
                                        w - 1, h - 1);
  for (int ch = 0; ch < samples; ++ch) {
    if (ch >= channels) {
      EXPECT_EQ(got[ch], old) << name << ": the fourth AC4 sample is never written";
      continue;
    }
    const double expect = step * want + ch;
    // Integer results must match exactly: the remaining fraction is about -1e-7, far too small to
    // change a rounded sample. Floats keep that tiny share of the neighbours and get 1e-3.
    EXPECT_NEAR(static_cast<double>(got[ch]), expect, std::is_integral_v<T> ? 0.0 : 1e-3)
        << name << " at (" << x << ", " << y << ") sample " << ch << ": the "
        << (alongX ? "column " : "row ") << want << " holds " << expect;
  }
}

TEST(RemapEdgeBlendWindows, BorderTapsFollowTheIntegerPartOfTheFraction) {
  struct Layout {
    const char* name;
    EdgeSlotFn catmullRom, lanczos;
    int planes, samples, channels;
  };
// The order inside each group is planes, samples, channels. It expands to four layouts, and the
// loop over k below relies on that count.
#define OZMR_T_LAYOUTS(tn)                                                                    \
  {{#tn " C1", &ozmr::ownRemapCatmullRomEdgeBlend_##tn##_C1,                                 \
    &ozmr::ownRemapLanczosEdgeBlend_##tn##_C1, 0, 1, 1},                                     \
   {#tn " C3", &ozmr::ownRemapCatmullRomEdgeBlend_##tn##_C3,                                 \
    &ozmr::ownRemapLanczosEdgeBlend_##tn##_C3, 0, 3, 3},                                     \
   {#tn " AC4", &ozmr::ownRemapCatmullRomEdgeBlend_##tn##_AC4,                               \
    &ozmr::ownRemapLanczosEdgeBlend_##tn##_AC4, 0, 4, 3},                                    \
   {#tn " P4", &ozmr::ownRemapCatmullRomEdgeBlend_##tn##_P4,                                 \
    &ozmr::ownRemapLanczosEdgeBlend_##tn##_P4, 4, 1, 1}}
  const Layout l8u[] = OZMR_T_LAYOUTS(8u);
  const Layout l16u[] = OZMR_T_LAYOUTS(16u);
  const Layout l16s[] = OZMR_T_LAYOUTS(16s);
  const Layout l32f[] = OZMR_T_LAYOUTS(32f);
#undef OZMR_T_LAYOUTS
  // a plane holding step * column (or step * row): the pixel must take the
  // column (row) of the carried integer part
  struct Case {
    bool lanczos;
    int w, h;
    float x, y;
    bool alongX;
    int want;
  };
  // Adding 1e-7 to this in single precision gives 1, because the exact sum 0.99999998 is closer to
  // 1 than to the float below it. The integer part is then 1, so column 1 is expected where a
  // plain floor would say 0.
  const float belowOne = 0.99999988f;  // 1 - 2^-23
  const float belowTwo = 1.99999988f;  // 2 - 2^-22
  const Case cases[] = {
      // Lanczos: integer part 1 is on the border path (columns -1 .. 4)
      {true, 8, 8, belowOne, 3.0f, true, 1},
      {true, 8, 8, 3.0f, belowOne, false, 1},
      // Catmull-Rom on a 4-wide plane: integer part 2 = lastX - 1 is a border
      {false, 4, 4, belowTwo, 1.0f, true, 2},
      {false, 4, 4, 1.0f, belowTwo, false, 2},
      // and at the left edge, integer part 1 of 0.99999988 on a 4-wide plane
      {false, 4, 4, belowOne, 0.0f, true, 1},
      // the fast paths take the same integer part (fraction -2^-23)
      {false, 8, 8, belowTwo, 3.0f, true, 2},
      {true, 8, 8, belowTwo, 3.0f, true, 2},
      {true, 8, 8, 3.0f, belowTwo, false, 2},
  };
  for (const Case& c : cases) {
    // The sample argument only carries the type: its value is ignored and T is recovered with
    // decltype, as the lambda has no explicit template parameter.
    auto run = [&](const Layout* ls, auto sample, double step) {
      using T = decltype(sample);
      for (int k = 0; k < 4; ++k) {
        const Layout& l = ls[k];
        expectBorderTapsFollowTheFraction<T>(l.name, c.lanczos ? l.lanczos : l.catmullRom,
                                             l.planes, l.samples, l.channels, c.w, c.h, c.x, c.y,
                                             c.alongX, c.want, step);
      }
    };
    SCOPED_TRACE(c.lanczos ? "Lanczos" : "Catmull-Rom");
    // The step is smaller for 8u because the source must fit the type: on 8 columns the largest
    // sample is 30 * 7 + 3 = 213, while a step of 100 would wrap.
    run(l8u, uint8_t{}, 30.0);
    run(l16u, uint16_t{}, 100.0);
    run(l16s, int16_t{}, 100.0);
    run(l32f, float{}, 100.0);
  }
}

}  // namespace
