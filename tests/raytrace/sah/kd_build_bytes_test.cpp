// Whole kd-tree blocks of realistic scenes, pinned by size and a 64-bit
// FNV-1a hash of their bytes: every change to the build's speed has to give
// the same blocks, at one thread and at several.  The scenes cover height
// fields (one of them flat, so every triangle lies in a plane of z),
// tessellated spheres, random soups, planar grids and quantised soups whose
// coordinates include both signed zeros, and builds clipped to a box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "entries.h"
#include "raytrace/sah/kd_build_sah.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::Mesh;
using ozmr_test::Vec3;

// Coordinates on a grid of eighths, so that many events coincide; a zero
// coordinate is negative zero at random.
float signedZero(float c, std::mt19937& rng) { return c == 0.0f && (rng() & 1) ? -0.0f : c; }

Mesh quantisedSoup(uint32_t seed, int32_t n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f), off(-0.3f, 0.3f);
  Mesh m;
  for (int32_t t = 0; t < n; ++t) {
    const float c[3] = {pos(rng), pos(rng), pos(rng)};
    Vec3 v[3];
    for (Vec3& p : v) {
      float q[3];
      for (int a = 0; a < 3; ++a) q[a] = signedZero(std::round((c[a] + off(rng)) * 8.0f) / 8.0f, rng);
      p = {q[0], q[1], q[2]};
    }
    m.addTriangle(v[0], v[1], v[2]);
  }
  return m;
}

// The planar grid with its zero coordinates of either sign.
Mesh signedZeroGrid(int32_t cells, uint32_t seed) {
  Mesh m = ozmr_test::makePlanarGrid(cells, seed, 12);
  std::mt19937 rng(seed + 1);
  for (float& c : m.vertices) c = signedZero(c, rng);
  return m;
}

Mesh soupAndGrid() {
  Mesh m = ozmr_test::makeRandomSoup(41, 3000, 0.3f);
  const Mesh g = signedZeroGrid(8, 5);
  const int32_t base = m.vertexCount();
  m.vertices.insert(m.vertices.end(), g.vertices.begin(), g.vertices.end());
  for (int32_t t = 0; t < g.triangleCount(); ++t)
    m.addTriangle(base + g.indices[4 * size_t(t)], base + g.indices[4 * size_t(t) + 1],
                  base + g.indices[4 * size_t(t) + 2]);
  return m;
}

Mesh flatHeightField() {
  Mesh m = ozmr_test::makeHeightField(100, 80, 3);
  for (size_t i = 2; i < m.vertices.size(); i += 3) m.vertices[i] = 0.0f;
  return m;
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

struct Case {
  const char* name;
  Mesh (*scene)();
  float quality;
  uint32_t maxDepth;
  bool clipped;
  int32_t size;
  uint64_t hash;
};

const Case kCases[] = {
    {"height field", [] { return ozmr_test::makeHeightField(160, 120); }, 0.5f, 30, false, 289612,
     0xa83f6aca5c52489cull},
    {"flat height field", flatHeightField, 0.5f, 30, false, 108032, 0xd2efa03d683bc21bull},
    {"height field clipped", [] { return ozmr_test::makeHeightField(200, 100, 9); }, 1.0f, 30, true, 286096,
     0x8f340795431f1161ull},
    {"sphere", [] { return ozmr_test::makeSphere(40000); }, 0.5f, 30, false, 812124, 0x2027434cb1be01f9ull},
    {"sphere deep", [] { return ozmr_test::makeSphere(20000); }, 1.0f, 50, false, 1478352, 0xe59cd4bf27ac685full},
    {"soup", [] { return ozmr_test::makeRandomSoup(17, 20000, 0.05f); }, 0.0f, 24, false, 190656,
     0x01424effac18fe18ull},
    {"soup clipped", [] { return ozmr_test::makeRandomSoup(18, 5000, 0.3f); }, 0.5f, 30, true, 8348,
     0x5ce79997772d3540ull},
    {"signed zero grid", [] { return signedZeroGrid(12, 2); }, 0.5f, 40, false, 9992, 0x98bf51a3a13d0934ull},
    {"soup and grid", soupAndGrid, 0.25f, 20, false, 103936, 0x98e74153473a2e52ull},
    {"quantised soup", [] { return quantisedSoup(23, 8000); }, 0.75f, 35, false, 325900, 0xb24c12c64a2a8703ull},
};

TEST(KdBuildSahBytes, BlocksOfRealisticScenesArePinned) {
  const BoundingBox box{-0.25f, 0.1f, -0.3f, 0.6f, 0.8f, 0.03f};
  for (const Case& c : kCases) {
    const Mesh m = c.scene();
    for (int threads : {1, 3}) {
      ozmr_test::ScopedThreads scoped(threads);
      KdTreeNode* block = nullptr;
      int32_t size = 0;
      const Status s =
          ozmr::ownKdBuildSah(m.vertices.data(), m.indices.data(), m.vertexCount(), m.triangleCount(), &block, &size,
                              c.quality, c.maxDepth, 512u << 20, c.clipped ? &box : nullptr);
      ASSERT_EQ(s, StatusOk) << c.name;
      const uint64_t h = fnv1a(reinterpret_cast<const uint8_t*>(block), size_t(size));
      ozmr_impl::ozmrKDTreeFree(block);
      EXPECT_EQ(size, c.size) << c.name << " at " << threads << " threads";
      EXPECT_EQ(h, c.hash) << c.name << " at " << threads << " threads: 0x" << std::hex << h;
    }
  }
}

// Near the smallest limit a scene builds with, the build keeps its sorted
// event lists only while the budget's free part holds them, gives them up
// when an arena needs that room, or never keeps them: the blocks are the
// same as with room to spare, and the build never holds more than its limit.
TEST(KdBuildSahBytes, TightLimitsGiveTheSameBlocks) {
  const Mesh scenes[] = {ozmr_test::makeHeightField(90, 70), ozmr_test::makeRandomSoup(3, 6000, 0.1f)};
  for (const Mesh& m : scenes) {
    auto run = [&](uint32_t limit, std::vector<uint8_t>* bytes, int64_t* peak) {
      ozmcoreTestResetPeak();
      const int64_t base = ozmcoreTestLiveBytes();
      KdTreeNode* block = nullptr;
      int32_t size = 0;
      const Status s = ozmr::ownKdBuildSah(m.vertices.data(), m.indices.data(), m.vertexCount(), m.triangleCount(),
                                           &block, &size, 0.5f, 30, limit, nullptr);
      *peak = ozmcoreTestPeakBytes() - base;
      if (s == StatusOk) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
        bytes->assign(p, p + size);
        ozmr_impl::ozmrKDTreeFree(block);
      }
      return s;
    };
    std::vector<uint8_t> roomy;
    int64_t peak = 0;
    ASSERT_EQ(run(512u << 20, &roomy, &peak), StatusOk);
    // the smallest limit that builds
    uint32_t lo = 32u << 20, hi = 512u << 20;
    while (hi - lo > 1024) {
      const uint32_t mid = lo + (hi - lo) / 2;
      std::vector<uint8_t> b;
      (run(mid, &b, &peak) == StatusOk ? hi : lo) = mid;
    }
    // the lists of the root alone take 48 bytes an entry
    const uint32_t lists = 48u * uint32_t(m.triangleCount());
    for (uint32_t extra : {0u, lists / 4, lists / 2, lists, 2 * lists, 3 * lists, 4 * lists}) {
      std::vector<uint8_t> b;
      const uint32_t limit = hi + extra;
      ASSERT_EQ(run(limit, &b, &peak), StatusOk) << "limit " << limit;
      EXPECT_EQ(b, roomy) << "limit " << limit;
      EXPECT_LE(peak, int64_t(limit)) << "limit " << limit;
    }
  }
}

}  // namespace
