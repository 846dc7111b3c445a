// The surface-area-heuristic build as a whole and its stages: memory limits
// and charges, clipping to a box, polygon splitting, completeness of the
// trees, nearest hits over them, thread independence, allocation failures
// and coordinates that are not numbers.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "raytrace/sah/kd_build_records.h"
#include "raytrace/sah/kd_build_sah.h"
#include "support/core_controls.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"
#include "support/sah_state.h"
#include "support/sah_tree.h"

namespace {

using ozmr_test::Mesh;
using ozmr_test::SahState;
using ozmr_test::Vec3;

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kRoomy = 512 * kMiB;
constexpr uint32_t kMinimumBase = 0x20001E0u;

KdTreeNode* const kNoBlock = reinterpret_cast<KdTreeNode*>(uintptr_t(0xB10C));
constexpr int32_t kNoSize = -12345;

struct Built {
  Status status = StatusOk;
  KdTreeNode* block = kNoBlock;
  int32_t size = kNoSize;
  Built() = default;
  Built(const Built&) = delete;
  ~Built() {
    if (block != kNoBlock) ozmr_impl::ozmrKDTreeFree(block);
  }
  bool untouched() const { return block == kNoBlock && size == kNoSize; }
  std::vector<uint8_t> bytes() const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
    return std::vector<uint8_t>(p, p + size);
  }
};

struct Options {
  float quality = 0.5f;
  uint32_t maxDepth = 24;
  uint32_t limit = kRoomy;
  const BoundingBox* box = nullptr;
};

void build(const Mesh& m, const Options& o, Built* b) {
  b->status = ozmr::ownKdBuildSah(m.vertices.empty() ? nullptr : m.vertices.data(), m.indices.data(), m.vertexCount(),
                            m.triangleCount(), &b->block, &b->size, o.quality, o.maxDepth, o.limit, o.box);
}

uint64_t minimumFor(int64_t V, int64_t T) { return 12 * uint64_t(V) + 84 * uint64_t(T) + kMinimumBase; }

double rootBoxOf(const Mesh& m, int a) {
  double v = m.vertices[size_t(a % 3)];
  for (int32_t i = 0; i < m.vertexCount(); ++i) {
    const double c = m.vertices[3 * size_t(i) + size_t(a % 3)];
    v = a < 3 ? std::min(v, c) : std::max(v, c);
  }
  return v;
}

// Every triangle that meets the inside of a leaf's box is listed in that
// leaf; every listed number is a triangle of the scene.
void expectComplete(const Mesh& m, const Built& b, const BoundingBox* clip, const std::string& what,
                    int* leafCount = nullptr) {
  ASSERT_EQ(b.status, StatusOk) << what;
  double root[6];
  if (clip) {
    const float* c = &clip->minX;
    for (int a = 0; a < 6; ++a) root[a] = c[a];
  } else {
    for (int a = 0; a < 6; ++a) root[a] = rootBoxOf(m, a);
  }
  std::vector<ozmr_test::SahLeaf> leaves;
  std::string why;
  int depth = 0;
  ASSERT_TRUE(ozmr_test::sahWalkBlock(reinterpret_cast<const uint8_t*>(b.block), b.size, root, &leaves, &why, &depth))
      << what << ": " << why;
  EXPECT_LE(depth, 50) << what;
  if (leafCount) *leafCount = int(leaves.size());
  const int32_t T = m.triangleCount();
  std::vector<std::array<double, 6>> tb(static_cast<size_t>(T));
  for (int32_t t = 0; t < T; ++t) {
    for (int a = 0; a < 3; ++a) {
      tb[size_t(t)][size_t(a)] = DBL_MAX;
      tb[size_t(t)][size_t(a) + 3] = -DBL_MAX;
    }
    for (int j = 0; j < 3; ++j) {
      const Vec3 v = m.corner(t, j);
      const double c[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; ++a) {
        tb[size_t(t)][size_t(a)] = std::min(tb[size_t(t)][size_t(a)], c[a]);
        tb[size_t(t)][size_t(a) + 3] = std::max(tb[size_t(t)][size_t(a) + 3], c[a]);
      }
    }
  }
  double scale = 0;
  for (int a = 0; a < 3; ++a) scale = std::max(scale, root[3 + a] - root[a]);
  const double eps = 1e-5 * std::max(scale, 1.0);
  int missing = 0;
  for (size_t li = 0; li < leaves.size(); ++li) {
    const ozmr_test::SahLeaf& leaf = leaves[li];
    std::vector<bool> listed(size_t(T), false);
    for (uint32_t t : leaf.triangles) {
      ASSERT_LT(t, uint32_t(T)) << what << ": leaf " << li;
      listed[t] = true;
    }
    for (int32_t t = 0; t < T; ++t) {
      if (listed[size_t(t)]) continue;
      bool apart = false;
      for (int a = 0; a < 3 && !apart; ++a)
        apart = tb[size_t(t)][size_t(a)] > leaf.box[3 + a] || tb[size_t(t)][size_t(a) + 3] < leaf.box[a];
      if (apart || !ozmr_test::sahTriangleOverlapsBox(m, t, leaf.box, eps)) continue;
      if (++missing <= 5)
        ADD_FAILURE() << what << ": triangle " << t << " meets leaf " << li << " (depth " << leaf.depth
                      << ", box " << leaf.box[0] << " " << leaf.box[1] << " " << leaf.box[2] << " / " << leaf.box[3]
                      << " " << leaf.box[4] << " " << leaf.box[5] << ") but is not listed there";
    }
  }
  EXPECT_EQ(missing, 0) << what;
}

// ---- scenes -----------------------------------------------------------------

Mesh duplicateScene() {
  Mesh m = ozmr_test::makeRandomSoup(77, 150, 0.3f);
  const Mesh copy = m;
  for (int32_t t = 0; t < copy.triangleCount(); ++t)
    m.addTriangle(copy.indices[4 * size_t(t)], copy.indices[4 * size_t(t) + 1], copy.indices[4 * size_t(t) + 2]);
  for (int32_t t = 0; t < 60; ++t) m.addTriangle(copy.indices[0], copy.indices[1], copy.indices[2]);
  return m;
}

Mesh degenerateScene() {
  Mesh m = ozmr_test::makeRandomSoup(78, 300, 0.3f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 100; ++i) {
    const Vec3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)};
    const Vec3 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    if (i % 3 == 0) m.addTriangle(a, a, a);        // a point
    else if (i % 3 == 1) m.addTriangle(a, b, a);   // a segment
    else m.addTriangle(a, mid, b);                 // collinear
  }
  return m;
}

struct SceneCase {
  const char* name;
  Mesh mesh;
};

std::vector<SceneCase> scenes() {
  std::vector<SceneCase> s;
  s.push_back({"random soup", ozmr_test::makeRandomSoup(11, 1500)});
  s.push_back({"planar grid", ozmr_test::makePlanarGrid(6)});
  s.push_back({"height field", ozmr_test::makeHeightField(24, 20)});
  s.push_back({"duplicates", duplicateScene()});
  s.push_back({"degenerate", degenerateScene()});
  return s;
}

// ---- memory limit and charges ----------------------------------------------

TEST(KdBuildSah, EmptySceneGivesTheEmptyRootLeaf) {
  Mesh m = ozmr_test::makeRandomSoup(1, 3);
  m.indices.clear();
  Built b;
  build(m, {}, &b);
  ASSERT_EQ(b.status, StatusOk);
  ASSERT_EQ(b.size, 16);
  const uint32_t* w = reinterpret_cast<const uint32_t*>(b.block);
  EXPECT_EQ(w[0], 0xFFFFFFF0u);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(w[3], 0u);
}

TEST(KdBuildSah, LimitBoundaries) {
  Mesh none;
  // state, two 16 MiB pools and one node chunk: 48 MiB + 440 bytes
  const uint32_t empty = 48 * kMiB + 440;
  struct Case {
    uint32_t limit;
    Status want;
  };
  const Case cases[] = {{kMinimumBase - 1, StatusNoMemory},
                        {kMinimumBase, StatusMemoryLimitReached},
                        {empty - 1, StatusMemoryLimitReached},
                        {empty, StatusOk}};
  for (const Case& c : cases) {
    const int64_t calls = ozmcoreTestAllocationCalls();
    Built b;
    Options o;
    o.limit = c.limit;
    build(none, o, &b);
    EXPECT_EQ(b.status, c.want) << "limit " << c.limit;
    if (c.want != StatusOk) {
      EXPECT_TRUE(b.untouched()) << "limit " << c.limit;
    }
    if (c.want == StatusNoMemory) {
      EXPECT_EQ(ozmcoreTestAllocationCalls(), calls) << "nothing is allocated";
    }
    EXPECT_EQ(ozmcoreTestLiveBlocks(), b.status == StatusOk ? 1 : 0) << "limit " << c.limit;
  }
}

TEST(KdBuildSah, ChargesOfALargerSceneAddUpExactly) {
  // 400,000 vertices and 600,000 triangles built to depth 0: the state, twelve
  // work arrays of 4 T bytes, the entry pool (36 T = 21.6 MB, in 16 MiB steps
  // plus one: 32 MiB), the vertex pool (48 V = 19.2 MB: 32 MiB) and one chunk
  // each for the root node, the polygon records and the leaf list
  const int32_t V = 400000, T = 600000;
  std::vector<float> v(3 * size_t(V), 0.25f);
  std::vector<int32_t> idx(4 * size_t(T), 0);
  for (int32_t t = 0; t < T; ++t)
    for (int k = 0; k < 3; ++k) idx[4 * size_t(t) + size_t(k)] = (3 * t + k) % V;
  const uint64_t chunk = (uint64_t(1) << 24) + 40;
  const uint64_t need = 400 + 48 * uint64_t(T) + 2 * (uint64_t(32) << 20) + 3 * chunk;
  ASSERT_GT(need, minimumFor(V, T));
  for (uint64_t limit : {need - 1, need}) {
    Built b;
    b.status = ozmr::ownKdBuildSah(v.data(), idx.data(), V, T, &b.block, &b.size, 0.5f, 0, uint32_t(limit), nullptr);
    EXPECT_EQ(b.status, limit == need ? StatusOk : StatusMemoryLimitReached) << "limit " << limit;
    if (b.status == StatusOk) {
      EXPECT_EQ(b.size, 16 + 4 * T);
    } else {
      EXPECT_TRUE(b.untouched());
    }
  }
  EXPECT_EQ(ozmcoreTestLiveBlocks(), 0);
}

TEST(KdBuildSah, MinimumLimitIsFormedWithoutWrapping) {
  // 84 T alone passes 2^32 here: the 32-bit sum would wrap to a small value
  const int32_t T = 51130563;
  const float v[3] = {0, 0, 0};
  const int32_t idx[4] = {0, 0, 0, 0};  // never read: the check comes first
  Built b;
  const int64_t calls = ozmcoreTestAllocationCalls();
  b.status = ozmr::ownKdBuildSah(v, idx, 0, T, &b.block, &b.size, 0.5f, 20, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(b.status, StatusNoMemory);
  EXPECT_TRUE(b.untouched());
  EXPECT_EQ(ozmcoreTestAllocationCalls(), calls);
  EXPECT_LT(minimumFor(0, T) & 0xFFFFFFFFu, uint64_t(kMinimumBase) + 84 * 8) << "the case must wrap in 32 bits";
}

TEST(KdBuildSah, FixedAllocationsBeyondTheLimitAreRefused) {
  // a million vertices: the vertex pool alone (48 MiB) is more than the
  // minimum the limit check asks for (12 bytes a vertex)
  Mesh m;
  m.vertices.assign(3u * 1000000u, 0.5f);
  m.addTriangle(0, 1, 2);
  const uint64_t minimum = minimumFor(m.vertexCount(), 1);
  ASSERT_LT(minimum, uint64_t(kMinimumBase) + 16 * kMiB);
  ozmcoreTestResetPeak();
  const int64_t before = ozmcoreTestPeakBytes();
  Built b;
  Options o;
  o.limit = uint32_t(minimum);
  build(m, o, &b);
  EXPECT_EQ(b.status, StatusMemoryLimitReached);
  EXPECT_TRUE(b.untouched());
  EXPECT_EQ(ozmcoreTestLiveBlocks(), 0);
  EXPECT_LE(ozmcoreTestPeakBytes() - before, int64_t(minimum)) << "the build never held more than its limit";
}

TEST(KdBuildSah, BudgetNeverWrapsWhenTheFixedAllocationsExceedIt) {
  // a million vertices and two million triangles at 204 MiB pass the limit
  // check, but the work arrays and pools take about 220 MiB: the last pool
  // is refused instead of the unsigned budget wrapping to about 4 GiB.  The
  // arrays are not read before the set-up fails.
  const float v[3] = {0, 0, 0};
  const int32_t idx[4] = {0, 0, 0, 0};
  const int32_t V = 1000000, T = 2000000;
  const uint32_t limit = 204 * kMiB;
  ASSERT_GE(uint64_t(limit), minimumFor(V, T));
  ozmcoreTestResetPeak();
  const int64_t base = ozmcoreTestLiveBytes();
  Built b;
  b.status = ozmr::ownKdBuildSah(v, idx, V, T, &b.block, &b.size, 0.5f, 20, limit, nullptr);
  EXPECT_EQ(b.status, StatusMemoryLimitReached);
  EXPECT_TRUE(b.untouched());
  EXPECT_EQ(ozmcoreTestLiveBlocks(), 0);
  EXPECT_LE(ozmcoreTestPeakBytes() - base, int64_t(limit));
}

TEST(KdBuildSah, PoolsBeyondTheSignedSizeAreAllocationFailures) {
  // 45 million vertices: the vertex pool needs more than 2^31 - 1 bytes,
  // which the 32-bit request cannot carry; no shortened pool is handed out
  const float v[3] = {0, 0, 0};
  const int32_t idx[4] = {0, 0, 0, 0};
  Built b;
  b.status = ozmr::ownKdBuildSah(v, idx, 45000000, 0, &b.block, &b.size, 0.5f, 20, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(b.status, StatusNoMemory);
  EXPECT_TRUE(b.untouched());
  EXPECT_EQ(ozmcoreTestLiveBlocks(), 0);
  EXPECT_LE(ozmcoreTestLastRequest(), int64_t(INT32_MAX));
}

TEST(KdBuildSah, PeakMemoryStaysWithinTheLimit) {
  const Mesh m = ozmr_test::makeRandomSoup(5, 3000);
  Options o;
  o.limit = 120 * kMiB;
  ozmcoreTestResetPeak();
  const int64_t base = ozmcoreTestLiveBytes();
  Built b;
  build(m, o, &b);
  ASSERT_EQ(b.status, StatusOk);
  EXPECT_LE(ozmcoreTestPeakBytes() - base, int64_t(o.limit));
}

TEST(KdBuildSah, TooSmallABudgetForTheArenasIsReported) {
  const Mesh m = ozmr_test::makeRandomSoup(5, 200);
  // pools and the node chunk fit, the polygon chunk does not
  Options o;
  o.limit = 48 * kMiB + 440 + 48 * 200 + 1000;
  Built b;
  build(m, o, &b);
  EXPECT_EQ(b.status, StatusMemoryLimitReached);
  EXPECT_TRUE(b.untouched());
  EXPECT_EQ(ozmcoreTestLiveBlocks(), 0);
}

TEST(KdArena, RequestsFitStrictlyBelowTheChunkEnd) {
  SahState st;
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(ozmr::ownKdArenaRequest(st.get(), &st->nodeArena, 48, &a), StatusOk);
  const uint32_t afterOne = st->budget;
  EXPECT_EQ(0xFFFFFFFFu - afterOne, 0x1000028u);
  // exactly the rest of the chunk does not fit: a new chunk opens
  const uint64_t rest = (uint64_t(1) << 24) - 48;
  ASSERT_EQ(ozmr::ownKdArenaRequest(st.get(), &st->nodeArena, rest, &b), StatusOk);
  EXPECT_EQ(afterOne - st->budget, 0x1000028u);
  EXPECT_NE(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 48);
  // one byte less fits the new chunk's tail... after its own request
  void* c = nullptr;
  ASSERT_EQ(ozmr::ownKdArenaRequest(st.get(), &st->nodeArena, 16, &c), StatusOk);
  EXPECT_EQ(static_cast<uint8_t*>(c), static_cast<uint8_t*>(b) + rest);
}

TEST(KdPool, RequestsFitStrictlyBelowThePoolEnd) {
  uint8_t memory[64];
  ozmr::KdPool pool{memory, memory + 64, memory};
  void* p = nullptr;
  ASSERT_EQ(ozmr::ownKdPoolRequest(&pool, 48, &p), StatusOk);
  EXPECT_EQ(p, static_cast<void*>(memory));
  // the 16 bytes left would reach the end: refused, the cursor stays
  void* q = nullptr;
  EXPECT_EQ(ozmr::ownKdPoolRequest(&pool, 16, &q), StatusMemoryLimitReached);
  EXPECT_EQ(pool.cursor, memory + 48);
  EXPECT_EQ(q, nullptr);
  ASSERT_EQ(ozmr::ownKdPoolRequest(&pool, 15, &q), StatusOk);
  EXPECT_EQ(q, static_cast<void*>(memory + 48));
  EXPECT_EQ(pool.cursor, memory + 63);
}

TEST(KdArena, RequestsOfAChunkOrMoreGetAChunkOfTheirOwn) {
  struct Case {
    uint64_t size;
    uint32_t budget;
    Status want;
  };
  const uint64_t big = (uint64_t(1) << 24) + 4096;
  const Case cases[] = {{uint64_t(1) << 24, 0xFFFFFFFFu, StatusOk},
                        {big, uint32_t(big + 40), StatusOk},
                        {big, uint32_t(big + 39), StatusMemoryLimitReached},
                        {uint64_t(1) << 31, 0xFFFFFFFFu, StatusNoMemory}};
  for (const Case& c : cases) {
    SahState st(nullptr, c.budget);
    void* p = nullptr;
    ASSERT_EQ(ozmr::ownKdArenaRequest(st.get(), &st->listArena, c.size, &p), c.want) << "size " << c.size;
    if (c.want != StatusOk) {
      EXPECT_EQ(st->budget, c.budget);
      continue;
    }
    EXPECT_EQ(c.budget - st->budget, uint32_t(std::max<uint64_t>(c.size, uint64_t(1) << 24) + 40));
    std::memset(p, 0x5A, c.size);  // the whole request is usable
    // the next request opens another chunk rather than writing past this one
    void* q = nullptr;
    if (c.budget == 0xFFFFFFFFu) {
      ASSERT_EQ(ozmr::ownKdArenaRequest(st.get(), &st->listArena, 8, &q), StatusOk);
      EXPECT_TRUE(q < p || q >= static_cast<uint8_t*>(p) + c.size);
    }
  }
}

TEST(KdExtremes, PositionsOfTheFirstLargestAndSmallestVertex) {
  // coordinates from a set of three values, so ties are the rule
  std::mt19937 rng(6);
  for (int trial = 0; trial < 500; ++trial) {
    const int n = 3 + trial % 7;
    float v[9][3];
    const float* p[9];
    for (int i = 0; i < n; ++i) {
      for (float& c : v[i]) c = float(int(rng() % 3)) - 1.0f;
      p[i] = v[i];
    }
    uint32_t want = 0;
    for (int a = 0; a < 3; ++a) {
      int mx = -1, mn = -1;
      for (int i = 0; i < n; ++i) {
        bool larger = true, smaller = true;
        for (int j = 0; j < i; ++j) {
          larger = larger && v[i][a] > v[j][a];
          smaller = smaller && v[i][a] < v[j][a];
        }
        bool top = true, bottom = true;
        for (int j = 0; j < n; ++j) {
          top = top && v[i][a] >= v[j][a];
          bottom = bottom && v[i][a] <= v[j][a];
        }
        if (top && larger && mx < 0) mx = i;
        if (bottom && smaller && mn < 0) mn = i;
      }
      want |= uint32_t(mx) << (5 * a) | uint32_t(mn) << (15 + 5 * a);
    }
    ASSERT_EQ(ozmr::ownKdExtremes(p, n), want) << "trial " << trial << ", " << n << " vertices";
  }
}

// ---- clipping to a box --------------------------------------------------------

TEST(KdClip, TriangleInsideKeepsTheCallersVertices) {
  Mesh m;
  m.addTriangle(Vec3{0.1f, 0.1f, 0.1f}, Vec3{0.9f, 0.2f, 0.3f}, Vec3{0.5f, 0.9f, 0.5f});
  m.addTriangle(Vec3{0.0f, 0.0f, 0.5f}, Vec3{1.0f, 0.0f, 0.5f}, Vec3{0.0f, 1.0f, 0.5f});  // edges on faces
  SahState st(m.vertices.data());
  const float box[6] = {0, 0, 0, 1, 1, 1};
  ozmr::KdBuildEntry* first = nullptr;
  int32_t count = -1;
  ASSERT_EQ(ozmr::ownKdClipTrianglesToBox(&first, &count, m.indices.data(), 2, box, st.get()), StatusOk);
  ASSERT_EQ(count, 2);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(first[t].id, uint32_t(t) << 5 | 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(first[t].polygon[k], m.vertices.data() + 3 * m.indices[4 * size_t(t) + size_t(k)]);
  }
  EXPECT_EQ(st.madeVertices(), 0u);
}

TEST(KdClip, TriangleThroughAllSixFacesGivesNinePointsInsideTheBox) {
  Mesh m;
  // a big triangle across the cube's middle, tilted so it cuts every face
  m.addTriangle(Vec3{-2.0f, 0.4f, 0.5f}, Vec3{0.5f, -2.0f, 0.6f}, Vec3{2.1f, 2.2f, 0.45f});
  m.addTriangle(Vec3{-1.6f, -0.3f, -1.2f}, Vec3{2.4f, -0.5f, 0.7f}, Vec3{-0.2f, 2.3f, 2.1f});
  m.addTriangle(Vec3{5, 5, 5}, Vec3{6, 5, 5}, Vec3{5, 6, 5});  // outside: dropped
  SahState st(m.vertices.data());
  const float box[6] = {0, 0, 0, 1, 1, 1};
  ozmr::KdBuildEntry* first = nullptr;
  int32_t count = -1;
  ASSERT_EQ(ozmr::ownKdClipTrianglesToBox(&first, &count, m.indices.data(), 3, box, st.get()), StatusOk);
  ASSERT_EQ(count, 2);
  int most = 0;
  for (int e = 0; e < count; ++e) {
    const int n = int(first[e].id & 31);
    most = std::max(most, n);
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 9);
    for (int k = 0; k < n; ++k)
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(first[e].polygon[k][a], 0.0f) << "entry " << e << " point " << k;
        EXPECT_LE(first[e].polygon[k][a], 1.0f) << "entry " << e << " point " << k;
      }
  }
  EXPECT_GE(most, 6);
}

// A plain clipper that follows the slab rule point by point: each point is
// either a corner of the triangle (its index) or a made point whose
// coordinates are interpolated in double precision and exact on the plane.
struct RefPoint {
  int corner;  // 0..2, or -1 for a made point
  double p[3];
};

std::vector<RefPoint> refClip(const Mesh& m, int32_t t, const float* box) {
  std::vector<RefPoint> cur;
  for (int j = 0; j < 3; ++j) {
    const Vec3 v = m.corner(t, j);
    cur.push_back({j, {v.x, v.y, v.z}});
  }
  for (int a = 0; a < 3 && cur.size() >= 3; ++a) {
    const double mn = box[a], mx = box[3 + a];
    std::vector<RefPoint> out;
    for (size_t i = 0; i < cur.size(); ++i) {
      const RefPoint& P = cur[i];
      const RefPoint& Q = cur[(i + 1) % cur.size()];
      auto cross = [&](double b) {
        RefPoint x{-1, {0, 0, 0}};
        const double u = (b - P.p[a]) / (Q.p[a] - P.p[a]);
        for (int c = 0; c < 3; ++c) x.p[c] = c == a ? b : double(float(P.p[c] + (Q.p[c] - P.p[c]) * u));
        out.push_back(x);
      };
      if (P.p[a] >= mn && P.p[a] <= mx) out.push_back(P);
      if (Q.p[a] <= P.p[a]) {
        if (P.p[a] > mx && Q.p[a] < mx) cross(mx);
        if (P.p[a] > mn && Q.p[a] < mn) cross(mn);
      } else {
        if (P.p[a] < mn && Q.p[a] > mn) cross(mn);
        if (P.p[a] < mx && Q.p[a] > mx) cross(mx);
      }
    }
    cur = out;
  }
  if (cur.size() < 3) cur.clear();
  return cur;
}

TEST(KdClip, PointsFollowTheSlabRuleExactly) {
  // triangles larger than the box, so most are cut on several faces; the
  // coordinates are not round, so interpolating in single precision or in
  // another order gives other bits
  const Mesh m = ozmr_test::makeRandomSoup(404, 300, 1.3f);
  const float box[6] = {-0.37f, -0.29f, -0.41f, 0.33f, 0.43f, 0.31f};
  SahState st(m.vertices.data(), 0xFFFFFFFFu, 1 << 20);
  ozmr::KdBuildEntry* first = nullptr;
  int32_t count = -1;
  ASSERT_EQ(ozmr::ownKdClipTrianglesToBox(&first, &count, m.indices.data(), m.triangleCount(), box, st.get()),
            StatusOk);
  int32_t e = 0;
  size_t made = 0;
  for (int32_t t = 0; t < m.triangleCount(); ++t) {
    const std::vector<RefPoint> want = refClip(m, t, box);
    if (want.empty()) continue;
    ASSERT_LT(e, count) << "triangle " << t << " is missing";
    const ozmr::KdBuildEntry& got = first[e++];
    ASSERT_EQ(got.id, uint32_t(t) << 5 | uint32_t(want.size())) << "triangle " << t;
    for (size_t k = 0; k < want.size(); ++k) {
      const float* v = got.polygon[k];
      if (want[k].corner >= 0) {
        EXPECT_EQ(v, m.vertices.data() + 3 * m.indices[4 * size_t(t) + size_t(want[k].corner)])
            << "triangle " << t << " point " << k << " is the caller's corner " << want[k].corner;
        continue;
      }
      ++made;
      for (int a = 0; a < 3; ++a)
        EXPECT_EQ(v[a], float(want[k].p[a])) << "triangle " << t << " point " << k << " axis " << a;
    }
    EXPECT_EQ(got.extremes, ozmr::ownKdExtremes(got.polygon, int(want.size()))) << "triangle " << t;
  }
  EXPECT_EQ(e, count) << "every kept entry is a triangle that meets the box";
  EXPECT_EQ(st.madeVertices(), made);
  EXPECT_GT(made, 100u) << "the scene cuts many triangles";
}

TEST(KdClip, BoxThatNoTriangleTouchesGivesTheEmptyBlock) {
  const Mesh m = ozmr_test::makeRandomSoup(2, 50);
  const BoundingBox far{10, 10, 10, 11, 11, 11};
  Options o;
  o.box = &far;
  Built b;
  build(m, o, &b);
  ASSERT_EQ(b.status, StatusOk);
  EXPECT_EQ(b.size, 16);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(b.block)[1], 0u);
}

// ---- polygon splitting ------------------------------------------------------

// One split of the polygon v[0..n-1] of triangle `tri` at `position` on `axis`.
struct SplitRun {
  SahState st;
  std::vector<const float*> rec;
  ozmr::KdBuildEntry entry{}, lo{}, hi{};
  Status status;
  SplitRun(const float* v, int n, uint32_t tri, float position, int axis) : st(v) {
    for (int i = 0; i < n; ++i) rec.push_back(v + 3 * i);
    entry = {tri << 5 | uint32_t(n), ozmr::ownKdExtremes(rec.data(), n), rec.data()};
    status = ozmr::ownKdSplitPolygon(&entry, &lo, &hi, position, axis, st.get());
  }
};

TEST(KdSplitPolygon, TriangleCutAtXEqualsOne) {
  const float v[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  SplitRun r(v, 3, 7, 1.0f, 0);
  ASSERT_EQ(r.status, StatusOk);
  const ozmr::KdBuildEntry& lo = r.lo;
  const ozmr::KdBuildEntry& hi = r.hi;
  EXPECT_EQ(r.st.madeVertices(), 2u);
  ASSERT_EQ(lo.id, 7u << 5 | 4u);
  ASSERT_EQ(hi.id, 7u << 5 | 3u);
  const float wantLo[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}};
  const float wantHi[3][3] = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(lo.polygon[k][a], wantLo[k][a]) << "lower point " << k;
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(hi.polygon[k][a], wantHi[k][a]) << "upper point " << k;
  EXPECT_EQ(lo.polygon[0], v);
  EXPECT_EQ(hi.polygon[1], v + 3);
  EXPECT_EQ(lo.polygon[1], hi.polygon[0]) << "the crossing is one vertex shared by both parts";
  EXPECT_EQ(lo.extremes, ozmr::ownKdExtremes(lo.polygon, 4));
}

TEST(KdSplitPolygon, VertexOnThePlaneIsSharedNotMade) {
  const float v[9] = {0, 0, 0, 2, 0, 0, 1, 2, 0};
  SplitRun r(v, 3, 1, 1.0f, 0);
  ASSERT_EQ(r.status, StatusOk);
  const ozmr::KdBuildEntry& lo = r.lo;
  const ozmr::KdBuildEntry& hi = r.hi;
  EXPECT_EQ(r.st.madeVertices(), 1u);
  EXPECT_EQ(lo.id & 31, 3u);
  EXPECT_EQ(hi.id & 31, 3u);
  EXPECT_EQ(hi.polygon[2], v + 6);
  EXPECT_EQ(lo.polygon[2], v + 6);
}

// A plain splitter of a triangle at `s` on axis `a` (lo < s < hi): the
// lower part from the first minimum vertex, the crossings interpolated in
// double from the last vertex before them towards the next, a vertex on the
// plane shared.  Points are coordinates; `made` counts the new ones.
struct RefParts {
  std::vector<std::array<float, 3>> below, above;
  int made = 0;
};

RefParts refSplit(const float* v, float s, int a) {
  int m = 0, M = 0;
  for (int i = 1; i < 3; ++i) {
    if (v[3 * i + a] < v[3 * m + a]) m = i;
    if (v[3 * i + a] > v[3 * M + a]) M = i;
  }
  auto pt = [&](int i) { return std::array<float, 3>{v[3 * i], v[3 * i + 1], v[3 * i + 2]}; };
  RefParts r;
  auto crossing = [&](const std::array<float, 3>& P, int& j) {
    const std::array<float, 3> Q = pt(j);
    if (Q[size_t(a)] == s) {
      j = (j + 1) % 3;
      return Q;
    }
    std::array<float, 3> X;
    const double u = (double(s) - double(P[size_t(a)])) / (double(Q[size_t(a)]) - double(P[size_t(a)]));
    for (size_t c = 0; c < 3; ++c)
      X[c] = int(c) == a ? s : float(double(P[c]) + (double(Q[c]) - double(P[c])) * u);
    ++r.made;
    return X;
  };
  r.below.push_back(pt(m));
  int j = (m + 1) % 3;
  while (j != m && v[3 * j + a] < s) r.below.push_back(pt(j)), j = (j + 1) % 3;
  const std::array<float, 3> x1 = crossing(r.below.back(), j);
  r.below.push_back(x1);
  r.above.push_back(x1);
  for (;;) {
    r.above.push_back(pt(j));
    if (j == M) break;
    j = (j + 1) % 3;
  }
  j = (j + 1) % 3;
  while (j != m && v[3 * j + a] > s) r.above.push_back(pt(j)), j = (j + 1) % 3;
  const std::array<float, 3> x2 = crossing(r.above.back(), j);
  r.above.push_back(x2);
  r.below.push_back(x2);
  while (j != m) r.below.push_back(pt(j)), j = (j + 1) % 3;
  return r;
}

TEST(KdSplitPolygon, PartsMatchAPlainSplitterOnRandomTriangles) {
  std::mt19937 rng(88);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_real_distribution<float> w(0.05f, 0.95f);
  int checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    float v[9];
    for (float& c : v) c = u(rng);
    const int a = trial % 3;
    float lo = std::min({v[a], v[3 + a], v[6 + a]}), hi = std::max({v[a], v[3 + a], v[6 + a]});
    // every fourth cut goes through the middle vertex
    float s = lo + (hi - lo) * w(rng);
    if (trial % 4 == 3) s = v[a] + v[3 + a] + v[6 + a] - lo - hi;
    if (!(lo < s && s < hi)) continue;
    SplitRun r(v, 3, uint32_t(trial), s, a);
    ASSERT_EQ(r.status, StatusOk) << "trial " << trial;
    const RefParts want = refSplit(v, s, a);
    const std::string where = "trial " + std::to_string(trial);
    ASSERT_EQ(r.lo.id, uint32_t(trial) << 5 | uint32_t(want.below.size())) << where;
    ASSERT_EQ(r.hi.id, uint32_t(trial) << 5 | uint32_t(want.above.size())) << where;
    for (size_t k = 0; k < want.below.size(); ++k)
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(r.lo.polygon[k][c], want.below[k][c]) << where << " lower point " << k << " axis " << c;
    for (size_t k = 0; k < want.above.size(); ++k)
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(r.hi.polygon[k][c], want.above[k][c]) << where << " upper point " << k << " axis " << c;
    EXPECT_EQ(r.st.madeVertices(), size_t(want.made)) << where;
    if (HasFailure()) return;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

TEST(KdSplitPolygon, PartsLongerThanARecordAreRefused) {
  // nine vertices with one that is not a number: the walk would make a
  // part of ten, more than any polygon record holds
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> v;
  const float xs[9] = {0.0f, nan, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f};
  for (int i = 0; i < 9; ++i) {
    v.push_back(xs[i]);
    v.push_back(float(i));
    v.push_back(0.0f);
  }
  SplitRun r(v.data(), 9, 2, 1.0f, 0);
  ASSERT_EQ(ozmr::ownKdMinPos(r.entry.extremes, 0), 0);
  ASSERT_EQ(ozmr::ownKdMaxPos(r.entry.extremes, 0), 8);
  EXPECT_EQ(r.status, StatusBuildMismatch);
}

// ---- whole builds --------------------------------------------------------------

TEST(KdBuildSah, DepthZeroKeepsOneLeafOfEveryTriangle) {
  const Mesh m = ozmr_test::makeRandomSoup(3, 500);
  Options o;
  o.maxDepth = 0;
  Built b;
  build(m, o, &b);
  ASSERT_EQ(b.status, StatusOk);
  ASSERT_EQ(b.size, 16 + 4 * 500);
  const uint32_t* w = reinterpret_cast<const uint32_t*>(b.block);
  EXPECT_EQ(w[0], 0xFFFFFFF0u);
  EXPECT_EQ(w[1], 500u);
  for (uint32_t t = 0; t < 500; ++t) ASSERT_EQ(w[4 + t], t);
}

// Small triangles spread along x inside a box whose y and z extents are at
// most 1e-5: a split on x would pay off by the cost model, but a box flat on
// two axes is never split, whether the node is searched in place or on
// threads.
TEST(KdBuildSah, BoxFlatOnTwoAxesStaysOneLeaf) {
  for (int32_t n : {60, 75, 76, 200}) {
    Mesh m;
    for (int32_t i = 0; i < n; ++i) {
      const float x = float(i) * 1.5f;
      m.addTriangle(Vec3{x, 0, 0}, Vec3{x + 1.0f, 4e-6f, 0}, Vec3{x, 0, 6e-6f});
    }
    Built b;
    build(m, {}, &b);
    ASSERT_EQ(b.status, StatusOk) << n;
    const uint32_t* w = reinterpret_cast<const uint32_t*>(b.block);
    EXPECT_EQ(b.size, 16 + 4 * n) << n << " triangles: one listed root leaf";
    EXPECT_EQ(w[0], 0xFFFFFFF0u) << n;
    EXPECT_EQ(w[1], uint32_t(n)) << n;
  }
}

// Many planar triangles on a face of the scene box and a few triangles away
// from it: the split at that face keeps the flat ones on the face's side
// (below at the minimum, above at the maximum).
TEST(KdBuildSah, TrianglesInTheSplitPlaneGoToThePlanarSide) {
  for (int side = 0; side < 2; ++side) {
    auto x = [side](float v) { return side ? 10.0f - v : v; };
    Mesh m;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(5.0f, 10.0f);
    std::vector<uint32_t> flat, crowd;
    for (int i = 0; i < 40; ++i) {
      if (i % 4 != 0) {
        flat.push_back(uint32_t(m.triangleCount()));
        m.addTriangle(Vec3{x(0), 0, 0}, Vec3{x(0), 0.01f, 0}, Vec3{x(0), 0.005f, 0.01f});
      } else {
        crowd.push_back(uint32_t(m.triangleCount()));
        m.addTriangle(Vec3{x(u(rng)), 0, 0}, Vec3{x(u(rng)), 0.01f, 0.005f}, Vec3{x(u(rng)), 0.004f, 0.01f});
      }
    }
    Options o;
    o.maxDepth = 1;
    Built b;
    build(m, o, &b);
    ASSERT_EQ(b.status, StatusOk);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(b.block);
    ASSERT_EQ(w[0], 16u) << "split on x, children at byte 16";
    float split;
    std::memcpy(&split, &w[1], 4);
    EXPECT_EQ(split, x(0)) << "side " << side;
    const double box[6] = {0, 0, 0, 10, 0.01, 0.01};
    std::vector<ozmr_test::SahLeaf> leaves;
    std::string why;
    ASSERT_TRUE(ozmr_test::sahWalkBlock(reinterpret_cast<const uint8_t*>(b.block), b.size, box, &leaves, &why)) << why;
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[size_t(side)].triangles, flat) << "side " << side;
    EXPECT_EQ(leaves[size_t(1 - side)].triangles, crowd) << "side " << side;
  }
}

TEST(KdBuildSah, TreesAreCompleteOnEveryScene) {
  for (const SceneCase& s : scenes()) {
    for (float q : {0.0f, 1.0f}) {
      Options o;
      o.quality = q;
      o.maxDepth = q == 0.0f ? 50 : 24;  // the deepest the readers allow, and a usual depth
      Built b;
      build(s.mesh, o, &b);
      int leaves = 0;
      expectComplete(s.mesh, b, nullptr, std::string(s.name) + " q " + std::to_string(q), &leaves);
      if (s.mesh.triangleCount() > 500) {
        EXPECT_GT(leaves, 20) << s.name << ": the tree did split";
      }
    }
  }
}

TEST(KdBuildSah, TreesClippedToABoxAreCompleteInsideIt) {
  const BoundingBox box{-0.5f, -0.4f, -0.3f, 0.6f, 0.5f, 0.7f};
  for (const SceneCase& s : scenes()) {
    Options o;
    o.box = &box;
    Built b;
    build(s.mesh, o, &b);
    expectComplete(s.mesh, b, &box, std::string(s.name) + " clipped");
  }
}

TEST(KdBuildSah, SameBytesWhateverTheThreadsGranted) {
  const Mesh m = ozmr_test::makeRandomSoup(21, 4000);
  std::vector<uint8_t> first;
  for (int threads : {1, 3, 8}) {
    ozmr_test::ScopedThreads scoped(threads);
    Built b;
    build(m, {}, &b);
    ASSERT_EQ(b.status, StatusOk);
    if (first.empty()) first = b.bytes();
    else EXPECT_EQ(b.bytes(), first) << threads << " threads";
  }
  // inside a parallel region the split search is granted a single thread
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  Built nested;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    build(m, {}, &nested);
  }
  omp_set_max_active_levels(levels);
  ASSERT_EQ(nested.status, StatusOk);
  EXPECT_EQ(nested.bytes(), first) << "one granted thread";
}

TEST(KdBuildSah, EveryAllocationFailureIsReportedAndReleased) {
  const Mesh m = ozmr_test::makeRandomSoup(9, 120);
  const BoundingBox box{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  for (const BoundingBox* clip : {static_cast<const BoundingBox*>(nullptr), &box}) {
    Options o;
    o.box = clip;
    const int64_t before = ozmcoreTestAllocationCalls();
    {
      Built ok;
      build(m, o, &ok);
      ASSERT_EQ(ok.status, StatusOk);
    }
    const int64_t calls = ozmcoreTestAllocationCalls() - before;
    ASSERT_GT(calls, 5);
    for (int64_t k = 1; k <= calls; ++k) {
      Built b;
      {
        auto fail = ozmr_test::ScopedAllocFailure::nth(k);
        build(m, o, &b);
      }
      EXPECT_EQ(b.status, StatusNoMemory) << "failing allocation " << k << (clip ? " with box" : "");
      EXPECT_TRUE(b.untouched()) << "failing allocation " << k;
      EXPECT_EQ(ozmcoreTestLiveBlocks(), 0) << "failing allocation " << k;
    }
  }
}

TEST(KdBuildSah, NoVerticesAndNoBoxReadsNoVertex) {
  // a zero-length array: any read of vertex 0 is outside it
  std::unique_ptr<float[]> none(new float[0]);
  const int32_t idx[4] = {0, 0, 0, 0};
  Built b;
  b.status = ozmr::ownKdBuildSah(none.get(), idx, 0, 0, &b.block, &b.size, 0.5f, 10, kRoomy, nullptr);
  ASSERT_EQ(b.status, StatusOk);
  EXPECT_EQ(b.size, 16);
}

TEST(KdBuildSah, CoordinatesThatAreNotNumbersEndTheBuild) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int variant = 0; variant < 4; ++variant) {
    Mesh m = ozmr_test::makeRandomSoup(31 + uint32_t(variant), 600);
    // first vertices (both extremes stay there) and later ones, on every axis
    for (int32_t t = 0; t < m.triangleCount(); t += 5 + variant) {
      const int j = (t / 5 + variant) % 3;
      const int32_t vi = m.indices[4 * size_t(t) + size_t(j)];
      m.vertices[3 * size_t(vi) + size_t(t % 3)] = variant == 3 ? -nan : nan;
    }
    for (const BoundingBox* clip : {static_cast<const BoundingBox*>(nullptr)}) {
      Options o;
      o.box = clip;
      Built b;
      build(m, o, &b);
      EXPECT_TRUE(b.status == StatusOk || b.status == StatusBuildMismatch) << "variant " << variant << ": " << b.status;
      if (b.status != StatusOk) {
        EXPECT_TRUE(b.untouched());
      }
      EXPECT_EQ(ozmcoreTestLiveBlocks(), b.status == StatusOk ? 1 : 0);
    }
  }
}

// ---- nearest hits over the trees ------------------------------------------------

TEST(KdBuildSah, NearestHitsOverTheTreesEqualBruteForce) {
  for (const SceneCase& s : scenes()) {
    const ozmr_test::PreparedScene scene = ozmr_test::prepareScene(s.mesh);
    Built b;
    build(s.mesh, {}, &b);
    ASSERT_EQ(b.status, StatusOk) << s.name;
    const IntersectContext ctx{&scene.box, scene.accel.data(), b.block};
    // width 7 keeps the queries on their scalar kernels
    const int32_t W = 7, H = 40;
    const size_t n = size_t(W) * size_t(H);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float eye[3] = {0.31f, -2.7f, 1.9f};
    std::vector<float> d[3], dist(n, FLT_MAX), bu(n), bv(n);
    std::vector<int32_t> tri(n, 999);
    for (int a = 0; a < 3; ++a) d[a].resize(n);
    for (size_t i = 0; i < n; ++i) {
      const float target[3] = {u(rng), u(rng), u(rng)};
      for (int a = 0; a < 3; ++a) d[size_t(a)][i] = target[a] - eye[a];
      if (i % 4 == 3) dist[i] = 2.5f;
    }
    const std::vector<float> limits = dist;
    const float* dir[3] = {d[0].data(), d[1].data(), d[2].data()};
    float* bary[2] = {bu.data(), bv.data()};
    ASSERT_EQ(ozmr_impl::ozmrIntersectEyeSO_32f(eye, dir, dist.data(), bary, tri.data(), &ctx, RayGridSize{W, H}),
              StatusOk);
    int compared = 0;
    for (size_t i = 0; i < n; ++i) {
      const ozmr_test::RefRay ray{{eye[0], eye[1], eye[2]}, {d[0][i], d[1][i], d[2][i]}};
      const ozmr_test::RefNearest ref = ozmr_test::refNearest(s.mesh, ray, limits[i]);
      if (ref.ambiguous) continue;
      ++compared;
      EXPECT_EQ(tri[i], ref.triangle) << s.name << " ray " << i << " reference t " << ref.hit.t << " got t " << dist[i];
      if (ref.triangle >= 0 && tri[i] == ref.triangle) {
        EXPECT_NEAR(dist[i], ref.hit.t, 2e-5 * std::max(1.0, ref.hit.t)) << s.name << " ray " << i;
      }
    }
    // duplicated triangles tie at equal distances and are left out
    EXPECT_GT(compared, int(n / 3)) << s.name;
  }
}

}  // namespace
