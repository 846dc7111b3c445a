/*
 * Checks the build and free entry points: which status wins when several arguments are bad, what a
 * failed build leaves behind, and the exact bytes of a successful one. The order tests pass
 * through one helper that compares sentinels and the count of live blocks around a single call.
 * The surface area build is compared byte for byte with a direct call to its builder, while the
 * simple build is checked word by word against its fixed layout. The live-block, last-request and
 * allocation-call counters are shared by the whole process, so tests compare before and after
 * values or read them right after the build.
 */
#include "raytrace/kd_build.h"
#include "raytrace/sah/kd_build_sah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::ScopedAllocFailure;

// This address is compared but not dereferenced; it shows whether the output pointer was written.
KdTreeNode* const kTreeSentinel = reinterpret_cast<KdTreeNode*>(uintptr_t(0xDEAD0000));
constexpr int32_t kSizeSentinel = -12345;

KdTreeBuildParams simpleParams() { return {KdBuildAlgorithmSimple, 20, 0.5f, 256, nullptr}; }
KdTreeBuildParams sahParams() { return {KdBuildAlgorithmSah, 20, 0.5f, 256, nullptr}; }

// The defaults describe a valid one-triangle build, so a case states just what it breaks. The null
// flags replace a pointer at the call, while the other fields are passed as they stand.
struct BuildCall {
  bool nullTree = false, nullVertices = false, nullIndices = false, nullSize = false, nullParams = false;
  int32_t vertexCount = 3, triangleCount = 1;
  KdTreeBuildParams params = simpleParams();
};

// Runs one build and checks that a failure stored nothing and kept nothing.
Status runBuild(const BuildCall& c) {
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int32_t ix[4] = {0, 1, 2, 0};
  KdTreeNode* tree = kTreeSentinel;
  int32_t size = kSizeSentinel;
  // Taken before the build, so the comparison at the end covers both outcomes: a successful tree
  // has been freed by then, and a failed build must have released whatever it took.
  const int64_t liveBefore = ozmcoreTestLiveBlocks();
  const Status s = ozmr_impl::ozmrKDTreeBuildAlloc(c.nullTree ? nullptr : &tree, c.nullVertices ? nullptr : v,
                                                   c.nullIndices ? nullptr : ix, c.vertexCount, c.triangleCount,
                                                   c.nullSize ? nullptr : &size, c.nullParams ? nullptr : &c.params);
  if (s == StatusOk) {
    EXPECT_NE(tree, kTreeSentinel);
    ozmr_impl::ozmrKDTreeFree(tree);
  } else {
    EXPECT_EQ(tree, kTreeSentinel) << "a failed build stored a block";
    EXPECT_EQ(size, kSizeSentinel) << "a failed build stored a size";
  }
  EXPECT_EQ(ozmcoreTestLiveBlocks(), liveBefore) << "a block survived";
  return s;
}

// A case with two faults fixes which check comes first. Pointers other than params are tested
// before the counts, the counts before params, and the algorithm before the depth. For the surface
// area build, depth and quality come before the memory limit, which is why those cases also set
// memoryLimitMb to 0: a memory check made too early would return StatusNoMemory instead of
// StatusBadBuildParameter.
TEST(KDTreeBuildAlloc, ChecksRunInOrder) {
  struct Case {
    const char* name;
    BuildCall call;
    Status want;
  };
  // Starts from a fresh default call for each case, so changes cannot leak from one row into the
  // next.
  auto with = [](auto change) {
    BuildCall c;
    change(c);
    return c;
  };
  // Static because the lambdas below capture nothing and could not read an automatic variable. NaN
  // compares false with both 0 and 1, so a test for quality < 0 or quality > 1 alone would let it
  // through.
  static const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"null tree out", with([](BuildCall& c) { c.nullTree = true; c.vertexCount = -1; c.nullParams = true; }),
       StatusNullPointer},
      {"null vertices", with([](BuildCall& c) { c.nullVertices = true; c.vertexCount = -1; }), StatusNullPointer},
      {"null indices, unknown algorithm",
       with([](BuildCall& c) { c.nullIndices = true; c.params.algorithm = 1; }), StatusNullPointer},
      {"null size out", with([](BuildCall& c) { c.nullSize = true; c.triangleCount = -1; }), StatusNullPointer},
      {"vertex count -1", with([](BuildCall& c) { c.vertexCount = -1; c.triangleCount = -1; }), StatusBadSize},
      {"triangle count -1", with([](BuildCall& c) { c.triangleCount = -1; }), StatusBadSize},
      {"counts before params", with([](BuildCall& c) { c.vertexCount = -1; c.nullParams = true; }), StatusBadSize},
      {"null params", with([](BuildCall& c) { c.nullParams = true; }), StatusNullPointer},
      {"zero counts", with([](BuildCall& c) { c.vertexCount = 0; c.triangleCount = 0; }), StatusOk},
      {"simple, depth 51", with([](BuildCall& c) { c.params.maxDepth = 51; }), StatusBadBuildParameter},
      {"simple, depth 50", with([](BuildCall& c) { c.params.maxDepth = 50; }), StatusOk},
      {"simple ignores quality and memory",
       with([](BuildCall& c) { c.params.quality = nan; c.params.memoryLimitMb = 0; }), StatusOk},
      {"sah, depth 51", with([](BuildCall& c) { c.params = sahParams(); c.params.maxDepth = 51; c.params.memoryLimitMb = 0; }),
       StatusBadBuildParameter},
      {"sah, quality -0.001", with([](BuildCall& c) { c.params = sahParams(); c.params.quality = -0.001f; c.params.memoryLimitMb = 0; }),
       StatusBadBuildParameter},
      {"sah, quality 1.001", with([](BuildCall& c) { c.params = sahParams(); c.params.quality = 1.001f; c.params.memoryLimitMb = 0; }),
       StatusBadBuildParameter},
      {"sah, quality NaN", with([](BuildCall& c) { c.params = sahParams(); c.params.quality = nan; c.params.memoryLimitMb = 0; }),
       StatusBadBuildParameter},
      {"sah, quality -NaN", with([](BuildCall& c) { c.params = sahParams(); c.params.quality = -nan; }),
       StatusBadBuildParameter},
      {"sah, memory 31", with([](BuildCall& c) { c.params = sahParams(); c.params.memoryLimitMb = 31; }),
       StatusNoMemory},
      // 32 MiB passes the entry's check but not the build's own minimum
      // (32 MiB plus the state and the per-vertex and per-triangle charges)
      {"sah, quality 0, memory 32",
       with([](BuildCall& c) { c.params = sahParams(); c.params.quality = 0.0f; c.params.memoryLimitMb = 32; }),
       StatusNoMemory},
      {"sah, quality 1, memory 4096",
       with([](BuildCall& c) { c.params = sahParams(); c.params.quality = 1.0f; c.params.memoryLimitMb = 4096; }),
       StatusOk},
      {"unknown algorithm", with([](BuildCall& c) { c.params.algorithm = KdBuildAlgorithmSimple + 1; }),
       StatusBadBuildAlgorithm},
      {"unknown algorithm, depth 51",
       with([](BuildCall& c) { c.params.algorithm = 0; c.params.maxDepth = 51; }), StatusBadBuildAlgorithm},
  };
  for (const Case& c : cases) EXPECT_EQ(runBuild(c.call), c.want) << c.name;
}

TEST(KDTreeBuildAlloc, SahRequestRunsTheSurfaceAreaBuildWithItsParameters) {
  const ozmr_test::Mesh m = ozmr_test::makeRandomSoup(5, 300);
  const BoundingBox clip{-0.3f, -0.3f, -0.3f, 0.3f, 0.3f, 0.3f};
  // The null pointer needs the cast so that both list elements have the same type. Running with
  // and without a box shows that the box reaches the builder too.
  for (const BoundingBox* box : {static_cast<const BoundingBox*>(nullptr), &clip}) {
    const KdTreeBuildParams p{KdBuildAlgorithmSah, 12, 0.25f, 4096, box};
    KdTreeNode* viaEntry = nullptr;
    int32_t entrySize = -1;
    ASSERT_EQ(ozmr_impl::ozmrKDTreeBuildAlloc(&viaEntry, m.vertices.data(), m.indices.data(), m.vertexCount(),
                                              m.triangleCount(), &entrySize, &p),
              StatusOk);
    KdTreeNode* direct = nullptr;
    int32_t directSize = -1;
    // The builder takes quality before depth, the reverse of the params struct, and a limit in
    // bytes: 4096 MiB is 2^32, which saturates to 0xFFFFFFFF.
    ASSERT_EQ(ozmr::ownKdBuildSah(m.vertices.data(), m.indices.data(), m.vertexCount(), m.triangleCount(), &direct,
                                  &directSize, 0.25f, 12, 0xFFFFFFFFu, box),
              StatusOk);
    // An inner root has its top bit clear and so reads as non-negative. Without this check two
    // unsplit leaves could compare equal and say little about the parameters.
    EXPECT_GE(static_cast<int32_t>(viaEntry[0].word), 0) << "a scene of 300 triangles gets split";
    // This has to stop the test on a mismatch, because memcmp reads entrySize bytes from both
    // blocks.
    ASSERT_EQ(entrySize, directSize);
    EXPECT_EQ(std::memcmp(viaEntry, direct, static_cast<size_t>(entrySize)), 0);
    ozmr_impl::ozmrKDTreeFree(viaEntry);
    ozmr_impl::ozmrKDTreeFree(direct);
  }
}

// 4095 << 20 is 0xFFF00000 and still fits in 32 bits. 4096 << 20 would wrap to 0 and turn a
// generous limit into none, so from there on the result stays at the maximum.
TEST(KDTreeBuildAlloc, MemoryLimitSaturatesInsteadOfWrapping) {
  struct Case {
    uint32_t mb, bytes;
  };
  const Case cases[] = {
      {32, 32u << 20},           {4095, 4095u << 20},      {4096, 0xFFFFFFFFu},
      {4097, 0xFFFFFFFFu},       {0x80000000u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(ozmr::ownKdMemoryLimitBytes(c.mb), c.bytes) << "mb " << c.mb;
}

// Reads the block's bytes plainly: the words at byte offsets.
uint32_t wordAt(const KdTreeNode* tree, size_t byteOffset) {
  uint32_t w;
  // Copying the bytes lets the node and the index list behind it be read alike, without viewing
  // list entries as KdTreeNode.
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(tree) + byteOffset, 4);
  return w;
}

// The block is one root node, eight zero bytes and the list at byte 16, hence the word -16 =
// 0xFFFFFFF0 and the size 4n + 16. With n = 3 the size is 28 and the request 32 bytes; with n = 4
// the size is 32 and the request 40, since a whole multiple of 8 still gets the extra unit. With n
// = 0 the count word is 0, which makes the root an empty leaf.
TEST(KDTreeBuildAlloc, SimpleBuildIsOneListedLeaf) {
  for (int32_t n : {0, 1, 2, 3, 4, 1000}) {
    const ozmr_test::Mesh m = ozmr_test::makeRandomSoup(9, n);
    // An empty vector may return null from data(), which the entry would reject before it looked
    // at the counts. The dummy gives it a non-null address for n = 0.
    const float dummy[3] = {0, 0, 0};
    KdTreeNode* tree = nullptr;
    int32_t size = -1;
    const KdTreeBuildParams p = simpleParams();
    const int64_t before = ozmcoreTestLiveBlocks();
    ASSERT_EQ(ozmr_impl::ozmrKDTreeBuildAlloc(&tree, n ? m.vertices.data() : dummy,
                                              n ? m.indices.data() : reinterpret_cast<const int32_t*>(dummy),
                                              m.vertexCount(), n, &size, &p),
              StatusOk)
        << "n " << n;
    EXPECT_EQ(size, 4 * n + 16) << "n " << n;
    // floor(size / 8) + 1 units of 8 bytes
    EXPECT_EQ(ozmcoreTestLastRequest(), 8 * ((4 * n + 16) / 8 + 1)) << "n " << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree) % 8, 0u);
    EXPECT_EQ(wordAt(tree, 0), 0xFFFFFFF0u) << "n " << n;
    EXPECT_EQ(wordAt(tree, 4), static_cast<uint32_t>(n)) << "n " << n;
    EXPECT_EQ(wordAt(tree, 8), 0u);
    EXPECT_EQ(wordAt(tree, 12), 0u);
    // The list names the triangles in input order, since this build does not sort or split them.
    for (int32_t t = 0; t < n; ++t) ASSERT_EQ(wordAt(tree, 16 + 4 * size_t(t)), uint32_t(t)) << "n " << n;
    EXPECT_EQ(ozmcoreTestLiveBlocks(), before + 1);
    ozmr_impl::ozmrKDTreeFree(tree);
    EXPECT_EQ(ozmcoreTestLiveBlocks(), before);
  }
}

// Besides the status, runBuild confirms that both outputs keep their sentinels and that no block
// stays live.
TEST(KDTreeBuildAlloc, SimpleBuildReportsAFailedAllocation) {
  ScopedAllocFailure fail = ScopedAllocFailure::nth(1);
  BuildCall c;
  EXPECT_EQ(runBuild(c), StatusNoMemory);
}

TEST(KDTreeBuildAlloc, SimpleBuildSizeIsFormedWithoutWrapping) {
  // 4n + 16 does not fit 32 bits from n = 536870908 on, and from n =
  // 536870906 on the block of floor(size / 8) + 1 units does not; nothing
  // may be asked of the allocator for a wrapped size, and the build fails
  // cleanly
  for (int32_t n : {536870906, 536870907, 536870908, 536870911, 1073741824, INT32_MAX}) {
    KdTreeNode* tree = kTreeSentinel;
    int32_t size = kSizeSentinel;
    // Counts requests rather than live blocks, because a request that was refused or released
    // again would leave the live count unchanged.
    const int64_t calls = ozmcoreTestAllocationCalls();
    EXPECT_EQ(ozmr::ownKdBuildSimple(n, &tree, &size), StatusNoMemory) << "n " << n;
    EXPECT_EQ(tree, kTreeSentinel);
    EXPECT_EQ(size, kSizeSentinel);
    EXPECT_EQ(ozmcoreTestAllocationCalls(), calls) << "n " << n;
  }
}

// Freeing null is a valid call that must leave the live count as it was.
TEST(KDTreeFree, NullReleasesNothing) {
  const int64_t before = ozmcoreTestLiveBlocks();
  ozmr_impl::ozmrKDTreeFree(nullptr);
  EXPECT_EQ(ozmcoreTestLiveBlocks(), before);
}

}  // namespace
