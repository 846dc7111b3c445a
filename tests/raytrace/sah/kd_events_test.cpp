// The sorted event lists the build keeps from node to node: the root's
// lists against a plain gather and sort, the children's lists after a split
// against the lists sorted afresh from the children's entries, and the
// search on kept lists against the gather-and-sort search, on entries with
// coinciding values, both signed zeros, flat entries and coordinates that
// are not numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raytrace/sah/kd_build_records.h"
#include "raytrace/sah/kd_events.h"
#include "support/sah_state.h"

namespace {

using ozmr::KdBuildEntry;
using ozmr::KdEventLists;
using ozmr::KdEventView;
using ozmr::KdSplitChoice;

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Total order of the bit patterns, negative zero before positive zero.
uint32_t keyOf(float f) {
  const uint32_t u = bitsOf(f);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Triangles whose coordinates come from a small set, so that events
// coincide: eighths in [-1, 1], each zero of a random sign, a few flat on an
// axis, and (when asked) a few coordinates that are not numbers.
struct Soup {
  std::vector<float> vertices;
  std::vector<const float*> pointers;
  std::vector<KdBuildEntry> entries;
  float box[6] = {-1, -1, -1, 1, 1, 1};

  Soup(uint32_t seed, int n, bool nan) : vertices(9 * size_t(n)), pointers(3 * size_t(n)), entries(size_t(n)) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-8, 8);
    for (float& c : vertices) {
      c = float(step(rng)) / 8.0f;
      if (c == 0.0f && (rng() & 1)) c = -0.0f;
    }
    for (int t = 0; t < n; ++t) {
      float* v = &vertices[9 * size_t(t)];
      if (t % 5 == 0) v[3 + t % 3] = v[6 + t % 3] = v[t % 3];  // flat on one axis
      if (nan && t % 37 == 0) v[3 * (t % 3) + t % 2] = std::numeric_limits<float>::quiet_NaN();
      for (int j = 0; j < 3; ++j) pointers[3 * size_t(t) + j] = v + 3 * j;
      entries[size_t(t)].id = uint32_t(t) << 5 | 3;
      entries[size_t(t)].polygon = &pointers[3 * size_t(t)];
      entries[size_t(t)].extremes = ozmr::ownKdExtremes(entries[size_t(t)].polygon, 3);
    }
  }
};

struct Gathered {
  std::vector<float> lower, upper, planar;
};

// The events of the entries on an axis, sorted in the order of the keys.
Gathered gather(const KdBuildEntry* e, int n, int axis) {
  Gathered g;
  for (int i = 0; i < n; ++i) {
    const float lo = e[i].polygon[ozmr::ownKdMinPos(e[i].extremes, axis)][axis];
    const float hi = e[i].polygon[ozmr::ownKdMaxPos(e[i].extremes, axis)][axis];
    if (std::isnan(lo) || std::isnan(hi)) continue;
    if (lo == hi) {
      g.planar.push_back(lo);
    } else {
      g.lower.push_back(lo);
      g.upper.push_back(hi);
    }
  }
  auto byKey = [](float a, float b) { return keyOf(a) < keyOf(b); };
  for (auto* v : {&g.lower, &g.upper, &g.planar}) std::stable_sort(v->begin(), v->end(), byKey);
  return g;
}

std::vector<uint32_t> bitsOfAll(const float* v, int n) {
  std::vector<uint32_t> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[size_t(i)] = bitsOf(v[i]);
  return b;
}
std::vector<uint32_t> bitsOfAll(const std::vector<float>& v) { return bitsOfAll(v.data(), int(v.size())); }

// Every kept list holds the sorted events of the entries, and every event
// names an entry with that value.
void expectListsOf(ozmr::KdBuildState* st, const KdEventLists& lists, const KdBuildEntry* e, int n,
                   const std::string& what) {
  ASSERT_TRUE(lists.valid) << what;
  ASSERT_EQ(lists.m, n) << what;
  KdEventView view;
  ozmr::ownKdEventsView(st, lists, &view);
  for (int axis = 0; axis < 3; ++axis) {
    const Gathered g = gather(e, n, axis);
    const std::string where = what + " axis " + std::to_string(axis);
    ASSERT_EQ(view.nl[axis], int(g.lower.size())) << where;
    ASSERT_EQ(view.np[axis], int(g.planar.size())) << where;
    EXPECT_EQ(bitsOfAll(view.lower[axis], view.nl[axis]), bitsOfAll(g.lower)) << where;
    EXPECT_EQ(bitsOfAll(view.upper[axis], view.nl[axis]), bitsOfAll(g.upper)) << where;
    EXPECT_EQ(bitsOfAll(view.planar[axis], view.np[axis]), bitsOfAll(g.planar)) << where;
    // the entry numbers sit one array after the values
    const uint32_t* lowerIds = reinterpret_cast<const uint32_t*>(view.lower[axis]) + (n + 1);
    for (int i = 0; i < view.nl[axis]; ++i) {
      const uint32_t id = lowerIds[i];
      ASSERT_LT(id, uint32_t(n)) << where;
      const float lo = e[id].polygon[ozmr::ownKdMinPos(e[id].extremes, axis)][axis];
      EXPECT_EQ(bitsOf(lo), bitsOf(view.lower[axis][i])) << where << " event " << i;
    }
  }
}

struct Events {
  ozmr::KdEventStack stack{nullptr, 0, 0, false};
  ozmr_test::SahState& st;
  explicit Events(ozmr_test::SahState& s) : st(s) { st->events = &stack; }
  ~Events() {
    ozmr::ownKdEventsRelease(st.get());
    st->events = nullptr;
  }
};

TEST(KdEvents, RootListsAreTheSortedEventsOfEveryAxis) {
  for (int n : {1, 2, 7, 48, 49, 320, 321, 2000}) {
    for (int threads : {1, 3}) {
      const Soup s(uint32_t(n), n, n > 40);
      ozmr_test::SahState st;
      Events ev(st);
      KdEventLists root{};
      ASSERT_EQ(ozmr::ownKdEventsRoot(st.get(), s.entries.data(), n, threads, &root), StatusOk);
      expectListsOf(st.get(), root, s.entries.data(), n, "n " + std::to_string(n));
    }
  }
}

// Splits the soup's entries at `pos` on `axis` like the subdivision does and
// checks the children's kept lists against lists sorted afresh.
void splitAndCheck(uint32_t seed, int n, int axis, float pos, uint32_t planarSide) {
  Soup s(seed, n, true);
  ozmr_test::SahState st(nullptr, 0xFFFFFFFFu, 1 << 20);
  Events ev(st);
  KdEventLists parent{};
  ASSERT_EQ(ozmr::ownKdEventsRoot(st.get(), s.entries.data(), n, 1, &parent), StatusOk);
  std::vector<KdBuildEntry> below, above;
  std::vector<uint32_t> code(static_cast<size_t>(n)), partBelow, partAbove;
  for (int i = 0; i < n; ++i) {
    const KdBuildEntry& e = s.entries[size_t(i)];
    const float lo = e.polygon[ozmr::ownKdMinPos(e.extremes, axis)][axis];
    const float hi = e.polygon[ozmr::ownKdMaxPos(e.extremes, axis)][axis];
    bool toBelow, toAbove;
    if (lo == hi) {
      toBelow = lo < pos || (lo == pos && planarSide == 0);
      toAbove = !toBelow;
    } else {
      toBelow = hi <= pos || !(lo >= pos);
      toAbove = !(hi <= pos);
    }
    if (std::isnan(lo) || std::isnan(hi)) toBelow = true, toAbove = false;  // stays whole below
    if (toBelow && toAbove) {
      KdBuildEntry b{}, a{};
      ASSERT_EQ(ozmr::ownKdSplitPolygon(&e, &b, &a, pos, axis, st.get()), StatusOk);
      code[size_t(i)] = 3u << ozmr::kKdSideShift;
      partBelow.push_back(uint32_t(below.size()));
      partAbove.push_back(uint32_t(above.size()));
      below.push_back(b);
      above.push_back(a);
    } else if (toBelow) {
      code[size_t(i)] = 1u << ozmr::kKdSideShift | uint32_t(below.size());
      below.push_back(e);
    } else {
      code[size_t(i)] = 2u << ozmr::kKdSideShift | uint32_t(above.size());
      above.push_back(e);
    }
  }
  const int32_t nb = int32_t(below.size()), na = int32_t(above.size()), k = int32_t(partBelow.size());
  bool ok = false;
  ASSERT_EQ(ozmr::ownKdEventsReserve(st.get(), ozmr::ownKdEventsSplitWords(nb, na, k), &ok), StatusOk);
  ASSERT_TRUE(ok);
  KdEventLists lb{}, la{};
  ozmr::ownKdEventsSplit(st.get(), parent, code.data(), partBelow.data(), partAbove.data(), k, below.data(), nb,
                         above.data(), na, 1, &lb, &la);
  const std::string what = "seed " + std::to_string(seed) + " axis " + std::to_string(axis) + " at " +
                           std::to_string(pos) + (bitsOf(pos) == 0x80000000u ? " (-0)" : "");
  EXPECT_EQ(lb.at, parent.at) << what;
  expectListsOf(st.get(), lb, below.data(), nb, what + " below");
  expectListsOf(st.get(), la, above.data(), na, what + " above");
}

TEST(KdEvents, SplitListsAreTheSortedEventsOfTheChildren) {
  const float positions[] = {0.25f, 0.0f, -0.0f, -0.3f, 0.9375f, -1.0f, 1.0f};
  uint32_t seed = 100;
  for (int n : {3, 40, 500}) {
    for (float pos : positions) {
      for (int axis = 0; axis < 3; ++axis) {
        for (uint32_t side : {0u, 1u}) splitAndCheck(seed++, n, axis, pos, side);
      }
    }
  }
}

void expectSameChoice(const KdSplitChoice& got, const KdSplitChoice& want, const std::string& where) {
  EXPECT_EQ(bitsOf(float(got.cost)), bitsOf(float(want.cost))) << where;
  EXPECT_EQ(got.cost, want.cost) << where;
  EXPECT_EQ(bitsOf(got.position), bitsOf(want.position)) << where;
  EXPECT_EQ(got.leftCount, want.leftCount) << where;
  EXPECT_EQ(got.rightCount, want.rightCount) << where;
  EXPECT_EQ(got.planarSide, want.planarSide) << where;
}

TEST(KdEvents, SearchOnKeptListsEqualsGatherAndSort) {
  // sizes on both sides of the quicksort's limit; the zeros of either sign
  // make the quicksort's arrangement of them matter
  for (int n : {1, 5, 75, 160, 320, 321, 700}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      const Soup s(seed * 1000 + uint32_t(n), n, seed == 3);
      ozmr_test::SahState st;
      Events ev(st);
      KdEventLists root{};
      ASSERT_EQ(ozmr::ownKdEventsRoot(st.get(), s.entries.data(), n, 1, &root), StatusOk);
      KdEventView view;
      ozmr::ownKdEventsView(st.get(), root, &view);
      std::vector<std::vector<float>> store(4, std::vector<float>(size_t(n) + 1));
      float* work[4] = {store[0].data(), store[1].data(), store[2].data(), store[3].data()};
      // boxes with the zeros inside, at a face and outside
      const float boxes[][6] = {{-1, -1, -1, 1, 1, 1}, {0, -0.5f, -1, 1, 0.5f, 0}, {-0.75f, 0.125f, -2, 0.5f, 1, 2}};
      for (const float* box : boxes) {
        for (int axis = 0; axis < 3; ++axis) {
          KdSplitChoice got{1e30, 0, -1, 0, 0, 1}, want = got;
          ozmr::ownKdSearchAxisEvents(&view, s.entries.data(), n, axis, box, work, &got);
          ozmr::ownKdSearchAxis(s.entries.data(), n, axis, box, work, &want);
          expectSameChoice(got, want, "n " + std::to_string(n) + " seed " + std::to_string(seed) + " axis " +
                                          std::to_string(axis) + " box lo " + std::to_string(box[axis]));
        }
      }
    }
  }
}

}  // namespace
