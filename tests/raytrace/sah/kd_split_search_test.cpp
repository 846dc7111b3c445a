// The split search: radix sort, the two sweeps against a brute-force
// reference of the cost model, empty-space and boundary cuts, the axis
// choice and acceptance, and the threaded search against the serial one.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raytrace/sah/kd_build_records.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr::KdSplitChoice;

// Comparing bit patterns tells -0 from +0, which == treats as equal.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// ---- radix sort -----------------------------------------------------------

// Total order of the bit patterns, -0 before +0.
bool orderedBefore(float a, float b) {
  // Inverting a negative pattern reverses its order and clears the top bit, while positive ones
  // get the top bit set. So -2 maps to 0x3FFFFFFF, -0 to 0x7FFFFFFF and +0 to 0x80000000, in
  // ascending order.
  auto key = [](float f) {
    const uint32_t u = bits(f);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
  };
  return key(a) < key(b);
}

TEST(KdRadixSort, SmallExample) {
  float keys[] = {1.5f, -2.0f, 0.0f, -0.0f, 3.0f};
  float buf[5];
  EXPECT_EQ(ozmr::ownRadixSort_32f(keys, buf, 5), StatusOk);
  const float want[] = {-2.0f, -0.0f, 0.0f, 1.5f, 3.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bits(keys[i]), bits(want[i])) << "index " << i;
}

TEST(KdRadixSort, MatchesAReferenceOrderAcrossScales) {
  std::mt19937 rng(99);
  for (int n : {0, 1, 2, 15, 16, 17, 321, 1000, 100000}) {
    // One element more than needed, so the array is not empty when n is 0.
    std::vector<float> keys(size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
      // Mixes infinities, denormals, both zeros and values scaled by powers of two from -30 to 29.
      // No key is a NaN, for which this test sets no order.
      const int kind = int(rng() % 10);
      float v;
      if (kind == 0) v = std::numeric_limits<float>::infinity();
      else if (kind == 1) v = -std::numeric_limits<float>::infinity();
      else if (kind == 2) v = std::numeric_limits<float>::denorm_min() * float(rng() % 1000);
      else if (kind == 3) v = (rng() & 1) ? 0.0f : -0.0f;
      else v = std::ldexp(float(int(rng() % 2000) - 1000), int(rng() % 60) - 30);
      keys[size_t(i)] = v;
    }
    std::vector<float> want(keys.begin(), keys.begin() + n);
    std::stable_sort(want.begin(), want.end(), orderedBefore);
    std::vector<float> buf(size_t(n) + 1);
    ozmr::ownRadixSort_32f(keys.data(), buf.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(bits(keys[size_t(i)]), bits(want[size_t(i)])) << "n " << n << " index " << i;
  }
}

// ---- sweeps against a brute-force reference -------------------------------

struct Events {
  // Each entry with extent adds one value to lower and one to upper, so both have the same length.
  // A flat entry adds a single planar value. Once sorted, equal indices no longer belong to the
  // same entry.
  std::vector<float> lower, upper, planar;
};

struct RefResult {
  double cost = DBL_MAX;
  float position = 0;
  int32_t left = 0, right = 0;
  uint32_t side = 1;
};

// Every candidate of the cost model, evaluated from counts formed directly:
// positions from the smallest event up to the largest upper value (only the
// smallest planar value when there are no others), planar entries at the
// position on the second side, then on the first; boundary cuts first.
RefResult refSweep(Events e, float lo, float hi, float e1, float e2) {
  std::sort(e.lower.begin(), e.lower.end());
  std::sort(e.upper.begin(), e.upper.end());
  std::sort(e.planar.begin(), e.planar.end());
  const int32_t n = int32_t(e.lower.size()), p = int32_t(e.planar.size()), N = n + p;
  // The sum and product of the other two extents are formed in float and then widened. Costs are
  // compared exactly, so computing them in double could change the last bits.
  const double P = double(e1 * e2), S = double(e1 + e2);
  // Below the limit k is 0, which also avoids 0 / 0 when both extents are zero.
  const double k = P >= 1e-9 ? P / S : 0.0;
  RefResult r;
  // The strict comparison keeps the earliest of equally cheap candidates, so the order of the
  // calls decides ties. A side of -1 leaves the stored side as it was.
  auto take = [&](double c, float x, int32_t l, int32_t rr, int side) {
    if (c < r.cost) {
      r.cost = c;
      r.position = x;
      r.left = l;
      r.right = rr;
      if (side >= 0) r.side = uint32_t(side);
    }
  };
  auto count = [](const std::vector<float>& v, auto pred) {
    return int32_t(std::count_if(v.begin(), v.end(), pred));
  };
  // The float constant widened, not the double 0.7, which differs in its low bits.
  const double cut = double(0.7f);
  if (p > 0) {
    const int32_t atLo = count(e.planar, [&](float v) { return v == lo; });
    // The flat entries at the minimum get a side of zero thickness and pay only k each; the others
    // pay for the full extent. The cut at the maximum below mirrors this and wins only if strictly
    // cheaper.
    if (atLo > 0) take(cut * (double(atLo) * k + double(N - atLo) * (double(hi - lo) + k)), lo, atLo, N - atLo, 0);
    const int32_t atHi = count(e.planar, [&](float v) { return v == hi; });
    if (atHi > 0) take(cut * (double(N - atHi) * (double(hi - lo) + k) + double(atHi) * k), hi, N - atHi, atHi, 1);
  }
  std::vector<float> xs(e.lower);
  xs.insert(xs.end(), e.upper.begin(), e.upper.end());
  xs.insert(xs.end(), e.planar.begin(), e.planar.end());
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  // Candidates end at the largest upper value, or at the smallest planar value when all entries
  // are flat.
  const float last = n > 0 ? e.upper.back() : (p > 0 ? e.planar.front() : lo);
  for (float x : xs) {
    if (x > last) break;
    // An entry that spans x has its lower value below and its upper value above, so it is counted
    // on both sides.
    const int32_t lBelow = count(e.lower, [&](float v) { return v < x; });
    const int32_t uAbove = count(e.upper, [&](float v) { return v > x; });
    const int32_t pBelow = count(e.planar, [&](float v) { return v < x; });
    const int32_t pAt = count(e.planar, [&](float v) { return v == x; });
    const bool planarLeft = count(e.planar, [&](float v) { return v >= x; }) > 0;
    auto costAt = [&](int32_t l, int32_t rr) {
      return double(l) * (double(x - lo) + k) + double(rr) * (double(hi - x) + k);
    };
    const int32_t l = lBelow + pBelow, rr = uAbove + (p - pBelow);
    // Flat entries at x are first counted on the second side. The line after moves them to the
    // first side, which needs a strictly lower cost to win.
    take(costAt(l, rr), x, l, rr, planarLeft ? 1 : -1);
    if (pAt > 0) take(costAt(l + pAt, rr - pAt), x, l + pAt, rr - pAt, 0);
  }
  // The common factor S is applied once, after the minimum is found, so it has no influence on
  // which candidate wins.
  r.cost = S * r.cost;
  return r;
}

void expectSameChoice(const KdSplitChoice& got, const KdSplitChoice& want, const std::string& where) {
  EXPECT_EQ(got.axis, want.axis) << where;
  // Costs must match exactly, so the reference has to use the same operations in the same order as
  // the search.
  EXPECT_EQ(got.cost, want.cost) << where;
  EXPECT_EQ(got.position, want.position) << where;
  EXPECT_EQ(got.leftCount, want.leftCount) << where;
  EXPECT_EQ(got.rightCount, want.rightCount) << where;
  EXPECT_EQ(got.planarSide, want.planarSide) << where;
}

KdSplitChoice asChoice(const RefResult& r) { return KdSplitChoice{r.cost, r.position, -1, r.left, r.right, r.side}; }

KdSplitChoice runSweep(const Events& e, float lo, float hi, float e1, float e2) {
  Events s = e;
  std::sort(s.lower.begin(), s.lower.end());
  std::sort(s.upper.begin(), s.upper.end());
  std::sort(s.planar.begin(), s.planar.end());
  // Values no sweep should return, so a field left unwritten shows up. With a cost of -1 the sweep
  // passes only if it replaces the incoming choice instead of trying to beat it. The axis stays
  // -1, since the sweep is not told which one it works on.
  KdSplitChoice c{-1.0, -1.0f, -1, -1, -1, 7};
  if (s.planar.empty())
    ozmr::ownKdSweep(s.lower.data(), s.upper.data(), int32_t(s.lower.size()), lo, hi, e1, e2, &c);
  else
    ozmr::ownKdSweepPlanar(s.lower.data(), s.upper.data(), int32_t(s.lower.size()), s.planar.data(),
                           int32_t(s.planar.size()), lo, hi, e1, e2, &c);
  return c;
}

// Events on a coarse grid so that equal values and ties are common; the box
// is the events' own span so no empty-space cut applies.
Events randomEvents(std::mt19937& rng, int n, int p, float* lo, float* hi) {
  Events e;
  for (int i = 0; i < n; ++i) {
    float a = float(rng() % 20) * 0.25f, b = float(rng() % 20) * 0.25f;
    // Keeps lower below upper, as equal values would make the entry a flat one.
    if (a == b) b += 0.25f;
    e.lower.push_back(std::min(a, b));
    e.upper.push_back(std::max(a, b));
  }
  for (int i = 0; i < p; ++i) e.planar.push_back(float(rng() % 21) * 0.25f);
  // The span is taken over all three lists. At least one event is needed, because the minimum of
  // an empty range cannot be dereferenced.
  std::vector<float> all(e.lower);
  all.insert(all.end(), e.upper.begin(), e.upper.end());
  all.insert(all.end(), e.planar.begin(), e.planar.end());
  *lo = *std::min_element(all.begin(), all.end());
  *hi = *std::max_element(all.begin(), all.end());
  return e;
}

TEST(KdSweep, MatchesTheReferenceOnRandomEvents) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + int(rng() % 12);
    const int p = trial % 2 ? int(rng() % 6) : 0;
    float lo, hi;
    const Events e = randomEvents(rng, n, p, &lo, &hi);
    // Every fifth trial has a zero extent, which makes k zero and leaves only the distance terms
    // of the cost.
    const float e1 = float(1 + rng() % 4), e2 = trial % 5 == 0 ? 0.0f : float(1 + rng() % 3);
    expectSameChoice(runSweep(e, lo, hi, e1, e2), asChoice(refSweep(e, lo, hi, e1, e2)),
                     "trial " + std::to_string(trial));
    if (HasFailure()) return;
  }
}

TEST(KdSweep, AllPlanarEvaluatesOnlyTheSmallestValue) {
  const Events e{{}, {}, {1.0f, 2.0f, 2.0f, 3.0f}};
  // Here k = 1 / 2. The boundary cut at 1 costs 0.7 * (1 * 0.5 + 3 * 2.5) = 5.6 before scaling,
  // the one at 3 costs the same and comes later, and the plain candidates at 1 cost 10 and 8.
  const KdSplitChoice got = runSweep(e, 1.0f, 3.0f, 1.0f, 1.0f);
  const RefResult want = refSweep(e, 1.0f, 3.0f, 1.0f, 1.0f);
  EXPECT_EQ(got.cost, want.cost);
  EXPECT_EQ(got.position, 1.0f);
  // the boundary cut at the box minimum takes the planar value there below
  EXPECT_EQ(got.leftCount, 1);
  EXPECT_EQ(got.rightCount, 3);
  EXPECT_EQ(got.planarSide, 0u);
}

TEST(KdSweep, EqualCostsKeepTheSmallerPositionAndTheUpperPlanarSide) {
  // symmetric events: positions 1 and 3 cost the same, 1 comes first
  const Events sym{{0.0f, 0.0f, 3.0f}, {1.0f, 1.0f, 4.0f}, {}};
  // With both other extents zero, S is 0 and the final cost is 0 for any candidate, so the
  // position is what shows which one was picked.
  const KdSplitChoice a = runSweep(sym, 0.0f, 4.0f, 0.0f, 0.0f);
  const RefResult ra = refSweep(sym, 0.0f, 4.0f, 0.0f, 0.0f);
  EXPECT_EQ(a.position, ra.position);
  EXPECT_EQ(a.cost, ra.cost);
  // one planar entry in the middle: both variants at 2 cost the same with
  // k = 0 and no extent on the others; the second-side variant wins
  const Events mid{{0.0f, 3.0f}, {1.0f, 4.0f}, {2.0f}};
  // At 2 the flat entry gives 1 * 2 + 2 * 2 = 6 on the second side and 2 * 2 + 1 * 2 = 6 on the
  // first. Positions 1 and 3 give 7.
  const KdSplitChoice b = runSweep(mid, 0.0f, 4.0f, 0.0f, 0.0f);
  const RefResult rb = refSweep(mid, 0.0f, 4.0f, 0.0f, 0.0f);
  EXPECT_EQ(b.position, rb.position);
  EXPECT_EQ(b.planarSide, rb.side);
}

struct GapCase {
  float first;
  bool cuts;
};

TEST(KdSweep, EmptySpaceCutNeedsMoreThanATenthOfTheExtent) {
  // g = (10 - 0) * 0.1f rounds to exactly 1
  const GapCase cases[] = {{1.0f, false}, {std::nextafter(1.0f, 2.0f), true}, {4.0f, true}};
  for (const GapCase& gc : cases) {
    // The largest upper value lies on the box maximum, so a gap can open only below the events.
    const Events e{{gc.first, 5.0f}, {6.0f, 10.0f}, {}};
    const KdSplitChoice got = runSweep(e, 0.0f, 10.0f, 2.0f, 3.0f);
    if (!gc.cuts) {
      const RefResult want = refSweep(e, 0.0f, 10.0f, 2.0f, 3.0f);
      EXPECT_EQ(got.cost, want.cost) << "first " << gc.first;
      continue;
    }
    const double k = 6.0 / 5.0;
    // Both entries lie above the cut and pay for the remaining extent. With a first event at 4
    // this is 2 * (6 + 1.2) = 14.4, and the expected cost is about 0.7 * 5 * 14.4 = 50.4.
    const double c = 2.0 * (double(10.0f - gc.first) + k);
    EXPECT_EQ(got.position, gc.first);
    EXPECT_EQ(got.leftCount, 0);
    EXPECT_EQ(got.rightCount, 2);
    EXPECT_EQ(got.planarSide, 1u);
    EXPECT_EQ(got.cost, double(0.7f) * 5.0 * c) << "first " << gc.first;
  }
}

TEST(KdSweep, EmptySpaceAboveWinsOnlyWhenStrictlyCheaper) {
  // gaps of 2 on both sides of a symmetric set: equal costs keep the lower cut
  const Events e{{2.0f}, {8.0f}, {}};
  // With k = 0.5, cutting at 2 or at 8 leaves an extent of 8 and costs 0.7 * 2 * 8.5 = 11.9 either
  // way.
  const KdSplitChoice eq = runSweep(e, 0.0f, 10.0f, 1.0f, 1.0f);
  EXPECT_EQ(eq.position, 2.0f);
  EXPECT_EQ(eq.leftCount, 0);
  const Events f{{2.0f}, {7.0f}, {}};
  // The cut at 7 leaves an extent of 7 and costs about 0.7 * 2 * 7.5 = 10.5, less than the 11.9 of
  // the cut at 2.
  const KdSplitChoice above = runSweep(f, 0.0f, 10.0f, 1.0f, 1.0f);
  EXPECT_EQ(above.position, 7.0f);
  EXPECT_EQ(above.leftCount, 1);
  EXPECT_EQ(above.rightCount, 0);
  EXPECT_EQ(above.planarSide, 0u);
}

TEST(KdSweep, EventsThatAreNotNumbersCannotStallTheSweep) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every ordered comparison with a NaN is false, so a loop that advances only when a comparison
  // holds would stop moving. The NaNs stand at the end, in the middle and in all places.
  const float lowers[][3] = {{0.0f, 1.0f, nan}, {nan, nan, nan}, {0.0f, nan, 2.0f}};
  const float uppers[][3] = {{1.0f, nan, nan}, {nan, nan, nan}, {3.0f, 4.0f, nan}};
  for (int i = 0; i < 3; ++i) {
    KdSplitChoice c{0, 0, -1, 0, 0, 1};
    ozmr::ownKdSweep(lowers[i], uppers[i], 3, 0.0f, 4.0f, 1.0f, 1.0f, &c);
    const float planar[] = {nan, 1.0f};
    ozmr::ownKdSweepPlanar(lowers[i], uppers[i], 3, planar, 2, 0.0f, 4.0f, 1.0f, 1.0f, &c);
  }
  SUCCEED();  // ending at all is the point
}

// ---- factor, axis choice, acceptance --------------------------------------

TEST(KdSplitRules, AcceptanceFactorBits) {
  EXPECT_EQ(bits(ozmr::ownKdAcceptanceFactor(0.0f)), 0x40A1D79Cu);
  EXPECT_EQ(bits(ozmr::ownKdAcceptanceFactor(1.0f)), 0x3F01794Au);
}

TEST(KdSplitRules, AxisChoiceTies) {
  struct Case {
    double c0, c1, c2;
    int axis;
  };
  // On a tie the higher axis wins: three equal costs give 2, and equal costs on 0 and 1 give 1. A
  // tie between costs that are not the lowest has no effect, as in {1, 2, 2}.
  const Case cases[] = {{1, 1, 1, 2}, {1, 1, 2, 1}, {2, 1, 1, 2}, {1, 2, 1, 2},
                        {1, 2, 3, 0}, {3, 2, 1, 2}, {2, 1, 3, 1}, {1, 2, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ozmr::ownKdChooseAxis(c.c0, c.c1, c.c2), c.axis) << c.c0 << " " << c.c1 << " " << c.c2;
}

TEST(KdSplitRules, AcceptanceNeedsAGainAboveTheFloorAndTheFactor) {
  const float f = ozmr::ownKdAcceptanceFactor(1.0f);
  // gain n * (C - c) against max(1e-5f, f * C)
  EXPECT_FALSE(ozmr::ownKdAccept(10, 0.0, 0.0, f));
  // A gain of 1e-6 is positive but below the floor of 1e-5.
  EXPECT_FALSE(ozmr::ownKdAccept(1, 1e-6, 0.0, f));
  const double C = 100.0;
  const double t = double(f) * C;
  EXPECT_TRUE(ozmr::ownKdAccept(1, C, C - t - 1e-9, f));
  // A gain equal to the threshold is refused; the case above exceeds it by 1e-9.
  EXPECT_FALSE(ozmr::ownKdAccept(1, C, C - t, f));
}

TEST(KdSplitRules, LeafCostIsCountTimesHalfTheSurface) {
  // Half the surface of the 1 by 2 by 3 box is 1 * (2 + 3) + 2 * 3 = 11, so four entries cost 44.
  const float box[6] = {0, 0, 0, 1, 2, 3};
  EXPECT_EQ(ozmr::ownKdLeafCost(4, box), 4.0 * (1.0 * 5.0 + 6.0));
}

// ---- whole-axis search and the threaded search ------------------------------

struct Entries {
  // The entries point into pointers, and those point into the mesh's vertices. Moving the struct
  // keeps the vectors' buffers and so the addresses, but a copy would still point into the
  // original, and resizing a vector could leave them dangling.
  ozmr_test::Mesh mesh;
  std::vector<const float*> pointers;
  std::vector<ozmr::KdBuildEntry> entries;
  float box[6];
};

Entries makeEntries(uint32_t seed, int n) {
  Entries r;
  r.mesh = ozmr_test::makeRandomSoup(seed, n, 0.3f);
  // a few flat ones so the planar sweep runs
  for (int t = 0; t < n; t += 7) {
    const int32_t i = r.mesh.indices[4 * size_t(t)];
    // Gives corners 1 and 2 the x of corner 0, which makes the triangle flat on x. It has to
    // happen before the box and the extremes are taken from the vertices.
    for (int j = 1; j < 3; ++j) r.mesh.vertices[3 * size_t(r.mesh.indices[4 * size_t(t) + j])] = r.mesh.vertices[3 * size_t(i)];
  }
  r.pointers.resize(3 * size_t(n));
  r.entries.resize(size_t(n));
  // Starts as an inverted box so that the first vertex sets both ends.
  for (int a = 0; a < 3; ++a) {
    r.box[a] = FLT_MAX;
    r.box[3 + a] = -FLT_MAX;
  }
  for (int t = 0; t < n; ++t) {
    for (int j = 0; j < 3; ++j) {
      const float* v = r.mesh.vertices.data() + 3 * r.mesh.indices[4 * size_t(t) + j];
      r.pointers[3 * size_t(t) + j] = v;
      for (int a = 0; a < 3; ++a) {
        r.box[a] = std::min(r.box[a], v[a]);
        r.box[3 + a] = std::max(r.box[3 + a], v[a]);
      }
    }
    r.entries[size_t(t)].id = uint32_t(t) << 5 | 3;
    r.entries[size_t(t)].polygon = &r.pointers[3 * size_t(t)];
    r.entries[size_t(t)].extremes = ozmr::ownKdExtremes(r.entries[size_t(t)].polygon, 3);
  }
  return r;
}

// Scratch space for the searches, each array with room for n + 1 values. The pointers refer to the
// struct's own store, so a copy would share the original's arrays.
struct WorkArrays {
  std::vector<std::vector<float>> store;
  float* ptr[12];
  explicit WorkArrays(int n) : store(12, std::vector<float>(size_t(n) + 1)) {
    for (int i = 0; i < 12; ++i) ptr[i] = store[size_t(i)].data();
  }
};

TEST(KdSplitSearch, AxisSearchOnBothSidesOfTheRadixThreshold) {
  for (int n : {320, 321}) {
    Entries e = makeEntries(uint32_t(n), n);
    WorkArrays w(n);
    for (int axis = 0; axis < 3; ++axis) {
      // A starting cost below any real one shows that the axis search overwrites the record and
      // does not compare with it.
      KdSplitChoice got{-5.0, 0, -1, 0, 0, 1};
      ozmr::ownKdSearchAxis(e.entries.data(), n, axis, e.box, w.ptr, &got);
      Events ev;
      for (const auto& en : e.entries) {
        const float lo = en.polygon[ozmr::ownKdMinPos(en.extremes, axis)][axis];
        const float hi = en.polygon[ozmr::ownKdMaxPos(en.extremes, axis)][axis];
        if (lo == hi) ev.planar.push_back(lo);
        else {
          ev.lower.push_back(lo);
          ev.upper.push_back(hi);
        }
      }
      // Picks the other two axes in ascending order: 1 and 2 for x, 0 and 2 for y, 0 and 1 for z.
      const int a1 = axis == 0 ? 1 : 0, a2 = axis == 2 ? 1 : 2;
      // The box fits the vertices tightly, so no empty-space cut applies. Such a cut above the
      // events would make the plain sweep report side 0 where the axis search reports 1.
      const KdSplitChoice want = runSweep(ev, e.box[axis], e.box[3 + axis], e.box[3 + a1] - e.box[a1],
                                          e.box[3 + a2] - e.box[a2]);
      expectSameChoice(got, want, "n " + std::to_string(n) + " axis " + std::to_string(axis));
    }
  }
}

KdSplitChoice serialChoice(const Entries& e, int n, double leafCost, float f, WorkArrays& w,
                           const float* box) {
  KdSplitChoice rec[3];
  for (int a = 0; a < 3; ++a) {
    rec[a] = KdSplitChoice{leafCost, 0, -1, 0, 0, 1};
    int flat = 0;
    // Written as a negated comparison so that an extent that is a NaN counts as flat too.
    for (int b = 0; b < 3; ++b) flat += !(box[3 + b] - box[b] > 1e-5f);
    // A skipped axis keeps the leaf cost. If it is chosen, the gain is n * (C - C) = 0, which the
    // acceptance test refuses, so the result stays a leaf.
    if (box[3 + a] - box[a] > 1e-5f && flat <= 1) ozmr::ownKdSearchAxis(e.entries.data(), n, a, box, w.ptr, &rec[a]);
  }
  const int best = ozmr::ownKdChooseAxis(rec[0].cost, rec[1].cost, rec[2].cost);
  KdSplitChoice c{leafCost, 0, -1, 0, 0, 1};
  if (ozmr::ownKdAccept(n, leafCost, rec[best].cost, f)) {
    c = rec[best];
    // The axis search leaves the axis at -1, so it is filled in only once the split is accepted.
    c.axis = best;
  }
  return c;
}

TEST(KdSplitSearch, ThreadedSearchEqualsTheSerialOneAtAnyGrant) {
  const int n = 200;
  Entries e = makeEntries(5, n);
  float flatBox[6];
  std::memcpy(flatBox, e.box, sizeof flatBox);
  // The geometry still extends in y, but an axis whose box extent is zero is not searched.
  flatBox[4] = flatBox[1];  // y flat: two threads on x and z
  const float f = ozmr::ownKdAcceptanceFactor(0.5f);
  for (const float* box : {static_cast<const float*>(e.box), static_cast<const float*>(flatBox)}) {
    WorkArrays ws(n);
    const double C = ozmr::ownKdLeafCost(n, box);
    const KdSplitChoice want = serialChoice(e, n, C, f, ws, box);
    ozmr::KdBuildNode node{ozmr::kKdLeaf, uint32_t(n), e.entries.data(), 0};
    for (int nested = 0; nested < 2; ++nested) {
      WorkArrays w(n);
      // The record goes in holding the leaf cost and axis -1, the same values the serial reference
      // returns when no split is accepted.
      KdSplitChoice got{C, 0, -1, 0, 0, 1};
      if (nested) {
        // inside a parallel region the runtime grants the search one thread
        const int levels = omp_get_max_active_levels();
        // With one active level allowed, a region opened inside the one below runs on a single
        // thread. The search must then cover all its axes with that one thread.
        omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
        {
#pragma omp master
          ozmr::localFindBestSplitSortSearch_MT(&got, &node, box, w.ptr, f);
        }
        // The setting outlives this test, so the former value is put back.
        omp_set_max_active_levels(levels);
      } else {
        ozmr::localFindBestSplitSortSearch_MT(&got, &node, box, w.ptr, f);
      }
      expectSameChoice(got, want, nested ? "one granted thread" : "threads as granted");
    }
  }
}

// An axis without flat entries hands back planar side 1 whatever its sweep
// chose, the empty-space cut above the geometry included.
TEST(KdSplitSearch, AxisWithoutFlatEntriesReportsTheUpperPlanarSide) {
  const float v[] = {0, 0, 0, 2, 1, 0, 1, 0, 1,  // x 0..2
                     3, 0, 0, 5, 1, 1, 4, 1, 0};  // x 3..5
  const float* poly[2][3] = {{v, v + 3, v + 6}, {v + 9, v + 12, v + 15}};
  ozmr::KdBuildEntry entries[2];
  for (int t = 0; t < 2; ++t)
    entries[t] = {uint32_t(t) << 5 | 3u, ozmr::ownKdExtremes(poly[t], 3), poly[t]};
  const float box[6] = {0, 0, 0, 10, 1, 1};
  WorkArrays w(2);
  // The side starts at 7, so the 1 expected below must have been written by the search.
  KdSplitChoice got{1e30, 0, -1, 0, 0, 7};
  // With k = 0.5 the cut at 5 costs 0.7 * 2 * 2 * 5.5 = 15.4, while the plain candidates at 2, 3
  // and 5 each cost 2 * 11 = 22.
  ozmr::ownKdSearchAxis(entries, 2, 0, box, w.ptr, &got);
  // the space above x = 5 is half the box: cut there with both entries below
  EXPECT_EQ(got.position, 5.0f);
  EXPECT_EQ(got.leftCount, 2);
  EXPECT_EQ(got.rightCount, 0);
  EXPECT_EQ(got.planarSide, 1u);
}

TEST(KdSplitSearch, ExtentOnOneAxisOnlyStaysALeaf) {
  const int n = 100;
  Entries e = makeEntries(6, n);
  float box[6] = {-1, 0, 0, 1, 0, 0};
  WorkArrays w(n);
  ozmr::KdBuildNode node{ozmr::kKdLeaf, uint32_t(n), e.entries.data(), 0};
  // Two zero extents make the leaf cost 0. The axis goes in as 5, so the expected -1 shows that
  // the search resets it even when no axis is worth searching.
  KdSplitChoice got{ozmr::ownKdLeafCost(n, box), 0, 5, 0, 0, 1};
  ozmr::localFindBestSplitSortSearch_MT(&got, &node, box, w.ptr, 1.0f);
  EXPECT_EQ(got.axis, -1);
}

}  // namespace
