// Serialisation of hand-made build trees into the kd-tree block: exact bytes
// of the small layouts, the inline leaf encodings, random round trips and
// the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "entries.h"
#include "raytrace/kd_block.h"
#include "raytrace/sah/kd_build_records.h"
#include "support/core_controls.h"
#include "support/sah_tree.h"

namespace {

using ozmr::KdBuildNode;
using ozmr_test::SahTreeMaker;

// The destructor frees the block, so a test that returns early on a failed assertion does not leak
// it. The size starts at -1, which words() would turn into a huge length, so words() needs a
// successful serialize first.
struct Block {
  KdTreeNode* nodes = nullptr;
  int32_t size = -1;
  ~Block() { ozmr_impl::ozmrKDTreeFree(nodes); }
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w(size_t(size) / 4);
    std::memcpy(w.data(), nodes, w.size() * 4);
    return w;
  }
};

// Hands over the addresses of both fields, so the Block owns whatever the serialiser stores.
Status serialize(const KdBuildNode* root, Block* b) { return ozmr::ownKdSerialize(root, &b->nodes, &b->size); }

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The first id, 4, goes into the data word shifted left by two, with the count 2 in the low bits;
// 9 goes into the first word. The block still takes 16 bytes and its second half stays zero.
TEST(KdSerialize, RootLeafOfTwoIsInline) {
  SahTreeMaker t;
  Block b;
  ASSERT_EQ(serialize(t.leaf({4, 9}), &b), StatusOk);
  EXPECT_EQ(b.size, 16);
  EXPECT_EQ(b.words(), (std::vector<uint32_t>{9u | 0x80000000u, (4u << 2) | 0x80000002u, 0, 0}));
}

TEST(KdSerialize, RootLeafOfFourIsListed) {
  SahTreeMaker t;
  Block b;
  // The first word is the leaf's own offset minus its list's, 0 - 16 in unsigned arithmetic, hence
  // 0xFFFFFFF0. The second is the plain count, and the listed ids keep the order they were given
  // in.
  ASSERT_EQ(serialize(t.leaf({3, 1, 4, 7}), &b), StatusOk);
  EXPECT_EQ(b.size, 32);
  EXPECT_EQ(b.words(), (std::vector<uint32_t>{0xFFFFFFF0u, 4, 0, 0, 3, 1, 4, 7}));
}

TEST(KdSerialize, OneSplitIntoTwoSingletons) {
  SahTreeMaker t;
  Block b;
  // The root's first word joins the distance to its child pair, 16 bytes, with the split axis 1 in
  // the low bits.
  const KdBuildNode* root = t.inner(1, 0.25f, t.leaf({5}), t.leaf({2}));
  ASSERT_EQ(serialize(root, &b), StatusOk);
  EXPECT_EQ(b.size, 32);
  EXPECT_EQ(b.words(), (std::vector<uint32_t>{16u | 1u, bits(0.25f), 0, 0, 0x80000005u, 0x80000001u,
                                              0x80000002u, 0x80000001u}));
}

TEST(KdSerialize, EmptyFirstChildAndListedSecond) {
  SahTreeMaker t;
  Block b;
  // An empty leaf is written as a list of length 0. The children sit at bytes 16 and 24 and the
  // list area starts at 32, so they store 16 - 32 = -16 and 24 - 32 = -8; the empty list takes no
  // room.
  const KdBuildNode* root = t.inner(2, -1.5f, t.leaf({}), t.leaf({10, 11, 12, 13, 14}));
  ASSERT_EQ(serialize(root, &b), StatusOk);
  EXPECT_EQ(b.size, 52);
  EXPECT_EQ(b.words(), (std::vector<uint32_t>{16u | 2u, bits(-1.5f), 0, 0, uint32_t(-16), 0, uint32_t(-8), 5,
                                              10, 11, 12, 13, 14}));
}

TEST(KdSerialize, ThreeWithAWideLowSpanAreListed) {
  // the block holds one 8-byte unit more than the size needs
  SahTreeMaker t;
  Block b;
  ASSERT_EQ(serialize(t.leaf({0, 40000, 40001}), &b), StatusOk);
  EXPECT_EQ(b.size, 28);  // 40000 - 0 does not fit the 15-bit span: listed
  EXPECT_EQ(ozmcoreTestLastRequest(), 32);
  EXPECT_EQ(b.words(), (std::vector<uint32_t>{0xFFFFFFF0u, 3, 0, 0, 0, 40000, 40001}));
}

struct InlineCase {
  std::vector<uint32_t> tris;
  bool inlined;
  uint32_t word, data;
  std::vector<uint32_t> readBack;
};

TEST(KdSerialize, InlineLeafEncodings) {
  // The smallest id that no longer fits the 29 bits between the count and the top bit of the data
  // word.
  const uint32_t big = 1u << 29;
  const InlineCase cases[] = {
      {{7}, true, 0x80000007u, 0x80000001u, {7}},
      {{7, 3}, true, 0x80000003u, 0x8000001Eu, {3, 7}},
      {{3, 7}, true, 0x80000007u, 0x8000000Eu, {7, 3}},
      {{big, 5}, true, 0x80000000u | big, 0x80000002u | (5u << 2), {big, 5}},
      {{big, big + 1}, false, 0, 0, {big, big + 1}},
      {{5, 9, 6}, true, 0x80010003u, 0x8000001Bu, {5, 6, 9}},
      {{0, 32767, 32767 + 65535}, true, 0x80000000u | (32767u << 16) | 65535u, 0x80000003u | (32767u << 2),
       {0, 32767, 32767 + 65535}},
      {{0, 32767, 32767 + 65536}, false, 0, 0, {0, 32767, 32767 + 65536}},
      {{0, 32768, 32769}, false, 0, 0, {0, 32768, 32769}},
      {{big - 1, big - 1, big - 1}, true, 0x80000000u, 0x80000003u | ((big - 1) << 2), {big - 1, big - 1, big - 1}},
      {{big, big, big}, false, 0, 0, {big, big, big}},
  };
  // Three ids are stored as their sorted middle plus two gaps. {5, 9, 6} sorts to 5, 6, 9: the
  // gaps 1 and 3 give the word 0x80010003, and 6 << 2 | 3 gives the data 0x8000001B. Reading back
  // yields the sorted order, and for a pair the id of the first word comes first.
  for (const InlineCase& c : cases) {
    SahTreeMaker t;
    Block b;
    ASSERT_EQ(serialize(t.leaf(c.tris), &b), StatusOk);
    const std::vector<uint32_t> w = b.words();
    const double box[6] = {0, 0, 0, 1, 1, 1};
    std::vector<ozmr_test::SahLeaf> leaves;
    std::string why;
    ASSERT_TRUE(ozmr_test::sahWalkBlock(reinterpret_cast<const uint8_t*>(b.nodes), b.size, box, &leaves, &why))
        << why;
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].triangles, c.readBack) << "leaf of " << c.tris.size() << " starting " << c.tris[0];
    if (c.inlined) {
      EXPECT_EQ(b.size, 16);
      EXPECT_EQ(w[0], c.word) << "first " << c.tris[0];
      EXPECT_EQ(w[1], c.data) << "first " << c.tris[0];
    } else {
      EXPECT_EQ(b.size, int32_t(16 + 4 * c.tris.size()));
      EXPECT_EQ(w[0], 0xFFFFFFF0u);
    }
  }
}

// A random tree of depth up to `depth`, with leaves of 0 to 6 triangles.
const KdBuildNode* randomTree(SahTreeMaker& t, std::mt19937& rng, int depth,
                              std::vector<std::vector<uint32_t>>* leaves, int* inner) {
  if (depth == 0 || rng() % 3 == 0) {
    std::vector<uint32_t> tris;
    const int n = int(rng() % 7);
    // Two ids in three are below 50, which makes duplicates and narrow gaps common; the others
    // reach 99999, wide enough to push some leaves of three out of the inline form.
    for (int i = 0; i < n; ++i) tris.push_back(rng() % 3 == 0 ? rng() % 100000 : rng() % 50);
    leaves->push_back(tris);
    return t.leaf(tris);
  }
  ++*inner;
  const int axis = int(rng() % 3);
  // The two calls are separate statements because both draw from rng and append to leaves. As
  // arguments of one call their order would be unspecified, and the recorded leaves might not
  // match the walk, first child before second.
  const KdBuildNode* lo = randomTree(t, rng, depth - 1, leaves, inner);
  const KdBuildNode* hi = randomTree(t, rng, depth - 1, leaves, inner);
  return t.inner(axis, float(rng() % 100) / 8.0f, lo, hi);
}

TEST(KdSerialize, RandomTreesRoundTrip) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 200; ++trial) {
    SahTreeMaker t;
    std::vector<std::vector<uint32_t>> expected;
    int inner = 0;
    const KdBuildNode* root = randomTree(t, rng, 1 + trial % 8, &expected, &inner);
    Block b;
    ASSERT_EQ(serialize(root, &b), StatusOk);
    // node area plus the lists of the leaves that do not fit a node
    int64_t listed = 0;
    for (const auto& l : expected) {
      KdTreeNode scratch;
      // The size tests come first, so the encoder is asked only about one to three ids. Its output
      // is dropped; just the yes or no matters here.
      const bool fits = !l.empty() && l.size() <= 3 && ozmr::ownKdEncodeInline(l.data(), int(l.size()), &scratch);
      if (!fits) listed += int64_t(l.size());
    }
    EXPECT_EQ(b.size, 16 + 16 * inner + 4 * listed) << "trial " << trial;
    const double box[6] = {-1e9, -1e9, -1e9, 1e9, 1e9, 1e9};
    std::vector<ozmr_test::SahLeaf> leaves;
    std::string why;
    ASSERT_TRUE(ozmr_test::sahWalkBlock(reinterpret_cast<const uint8_t*>(b.nodes), b.size, box, &leaves, &why))
        << why << " trial " << trial;
    ASSERT_EQ(leaves.size(), expected.size()) << "trial " << trial;
    for (size_t i = 0; i < leaves.size(); ++i) {
      std::vector<uint32_t> want = expected[i];
      std::vector<uint32_t> got = leaves[i].triangles;
      // Inline leaves may come back in another order, {7, 3} as {3, 7}, so both sides are compared
      // as sorted lists.
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "trial " << trial << " leaf " << i;
    }
  }
}

// The block as the format describes it, written plainly: a depth-first walk
// that reserves each inner node's pair when the node is written, visits the
// first child's whole subtree before the second's, and appends the lists of
// the leaves that do not fit a node in the order the walk meets them.
struct RefBlock {
  std::vector<uint32_t> words;  // node area, then lists
  // Byte offsets of the next free child pair and of the next leaf list. The latter must stay equal
  // to four times words.size(), since lists are appended at the end.
  uint32_t nextPair = 0, nextList = 0;

  static int countInner(const KdBuildNode* n) {
    if (n->type == ozmr::kKdLeaf) return 0;
    const KdBuildNode* kids = static_cast<const KdBuildNode*>(n->link);
    return 1 + countInner(&kids[0]) + countInner(&kids[1]);
  }
  static bool packed(const std::vector<uint32_t>& t, uint32_t* word, uint32_t* data) {
    const uint32_t lim = 1u << 29;
    if (t.size() == 1) {
      *word = 0x80000000u | t[0];
      *data = 0x80000001u;
      return true;
    }
    if (t.size() == 2) {
      if (t[0] >= lim && t[1] >= lim) return false;
      // The first id goes into the data word if it is below the limit, otherwise the second does.
      // {big, 5} therefore puts 5 in the data word and big in the first word, which has 31 bits
      // for it.
      const uint32_t inData = t[0] < lim ? t[0] : t[1], inWord = t[0] < lim ? t[1] : t[0];
      *word = 0x80000000u | inWord;
      *data = 0x80000002u | inData << 2;
      return true;
    }
    if (t.size() == 3) {
      std::vector<uint32_t> s = t;
      std::sort(s.begin(), s.end());
      // Sorting makes both unsigned differences non-negative. The lower gap has 15 bits and the
      // upper 16: {0, 32767, 98302} just fits, with gaps 32767 and 65535.
      if (s[1] >= lim || s[1] - s[0] >= 32768u || s[2] - s[1] >= 65536u) return false;
      *word = 0x80000000u | (s[1] - s[0]) << 16 | (s[2] - s[1]);
      *data = 0x80000003u | s[1] << 2;
      return true;
    }
    // Reached with no ids or more than three; both cases become lists.
    return false;
  }
  void write(uint32_t at, uint32_t word, uint32_t data) {
    words[at / 4] = word;
    words[at / 4 + 1] = data;
  }
  void emit(const KdBuildNode* n, uint32_t at) {
    if (n->type != ozmr::kKdLeaf) {
      const uint32_t pair = nextPair;
      nextPair += 16;
      // Nodes lie at multiples of 8, so the low bits of the distance are zero and can take the
      // axis.
      write(at, (pair - at) | n->type, n->value);
      const KdBuildNode* kids = static_cast<const KdBuildNode*>(n->link);
      emit(&kids[0], pair);
      emit(&kids[1], pair + 8);
      return;
    }
    const uint32_t* list = static_cast<const uint32_t*>(n->link);
    const std::vector<uint32_t> t(list, list + n->value);
    uint32_t word, data;
    if (packed(t, &word, &data)) {
      write(at, word, data);
      return;
    }
    // Lists lie behind the nodes, so this difference wraps to a negative offset.
    write(at, at - nextList, n->value);
    for (uint32_t v : t) words.push_back(v);
    nextList += 4 * n->value;
  }
  explicit RefBlock(const KdBuildNode* root) {
    // The nodes are counted before anything is written, because the first list starts right after
    // them.
    const uint32_t nodeBytes = 16 + 16 * uint32_t(countInner(root));
    words.assign(nodeBytes / 4, 0);
    nextPair = 16;
    nextList = nodeBytes;
    emit(root, 0);
  }
};

TEST(KdSerialize, RandomTreesGiveTheDescribedBytes) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 200; ++trial) {
    SahTreeMaker t;
    std::vector<std::vector<uint32_t>> leaves;
    int inner = 0;
    const KdBuildNode* root = randomTree(t, rng, 1 + trial % 8, &leaves, &inner);
    Block b;
    ASSERT_EQ(serialize(root, &b), StatusOk);
    const RefBlock want(root);
    ASSERT_EQ(b.size, int32_t(4 * want.words.size())) << "trial " << trial;
    const std::vector<uint32_t> got = b.words();
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want.words[i]) << "trial " << trial << " byte " << 4 * i;
  }
}

TEST(KdSerialize, AllocationFailureStoresNothing) {
  SahTreeMaker t;
  // Made-up values that show whether a failed call writes to its outputs. A plain pointer is used,
  // as the destructor of Block would try to free this address.
  KdTreeNode* out = reinterpret_cast<KdTreeNode*>(uintptr_t(0x1234));
  int32_t size = -77;
  {
    auto fail = ozmr_test::ScopedAllocFailure::nth(1);
    EXPECT_EQ(ozmr::ownKdSerialize(t.leaf({1, 2, 3, 4, 5}), &out, &size), StatusNoMemory);
  }
  EXPECT_EQ(out, reinterpret_cast<KdTreeNode*>(uintptr_t(0x1234)));
  EXPECT_EQ(size, -77);
}

TEST(KdSerialize, BlockBeyondTheSignedSizeIsRefused) {
  // a leaf list the 32-bit size cannot describe: no wrapped, short block
  SahTreeMaker t;
  KdBuildNode* huge = t.leaf({1, 2, 3, 4});
  // The size would be 16 + 4 * 600000000 = 2400000016 bytes, above the signed limit of 2147483647.
  // The unchanged allocation count below shows that the refusal comes before any request for
  // memory.
  huge->value = 600000000u;  // measured only; never copied
  KdTreeNode* out = nullptr;
  int32_t size = -77;
  const int64_t calls = ozmcoreTestAllocationCalls();
  EXPECT_EQ(ozmr::ownKdSerialize(huge, &out, &size), StatusNoMemory);
  EXPECT_EQ(ozmcoreTestAllocationCalls(), calls);
  EXPECT_EQ(size, -77);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
