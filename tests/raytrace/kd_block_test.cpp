/*
 * Pins the bit layout of the 8-byte kd tree node, which has to tell inner nodes, listed leaves and
 * inline leaves apart. Small leaves go through the encoder, the classifier and the decoder, first
 * against fixed bit patterns and then against a second packer on seeded random input. Hand-built
 * blocks then check inner children and triangle lists, which are found by byte offsets from the
 * node's own address, so such a node has meaning only at its place in the block.
 */
#include "raytrace/kd_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/raytrace_kd_assembler.h"

namespace {

using ozmr::KdNodeKind;

// readBack is in decoding order, which can differ from tris: a pair comes back with the index held
// in word first, a triple in ascending order.
struct InlineCase {
  std::vector<uint32_t> tris;  // in the builder's order
  bool packs;
  uint32_t word, data;          // when it packs
  std::vector<uint32_t> readBack;
};

// Both top bits are set and the low two bits of data hold the count, leaving 29 bits for an index
// in data and 31 in word. In a pair the first index goes to data: {7, 3} gives 7 << 2 | 2 = 0x1E,
// and word holds 3. A triple is sorted and stored as its middle and two spans, 15 bits for the
// lower and 16 for the upper: {5, 9, 6} gives 6 << 2 | 3 = 0x1B in data and spans 1 and 3 in word,
// 0x80010003.
const InlineCase kInlineCases[] = {
    {{12345}, true, 0x80003039u, 0x80000001u, {12345}},
    {{0x7FFFFFFFu}, true, 0xFFFFFFFFu, 0x80000001u, {0x7FFFFFFFu}},
    {{7, 3}, true, 0x80000003u, 0x8000001Eu, {3, 7}},
    {{4, 9}, true, 0x80000009u, 0x80000012u, {9, 4}},
    // first too large for the 29-bit field: the two change places
    {{1u << 29, 5}, true, 0xA0000000u, 0x80000016u, {1u << 29, 5}},
    {{(1u << 29) - 1, 1u << 30}, true, 0xC0000000u, 0xFFFFFFFEu, {1u << 30, (1u << 29) - 1}},
    {{1u << 29, 1u << 30}, false, 0, 0, {}},
    {{5, 9, 6}, true, 0x80010003u, 0x8000001Bu, {5, 6, 9}},
    {{0, 40000, 40001}, false, 0, 0, {}},
    {{100, 100 + 32767, 100 + 32767 + 65535}, true, 0xFFFFFFFFu, 0x80000003u | ((100u + 32767u) << 2),
     {100, 100 + 32767, 100 + 32767 + 65535}},
    {{100, 100 + 32768, 100 + 32768}, false, 0, 0, {}},        // low span needs 16 bits
    {{0, 10, 10 + 65536}, false, 0, 0, {}},                    // high span needs 17 bits
    {{(1u << 29) - 2, (1u << 29) - 1, 1u << 29}, true, 0x80010001u, 0x80000003u | (((1u << 29) - 1) << 2),
     {(1u << 29) - 2, (1u << 29) - 1, 1u << 29}},
    {{1u << 29, (1u << 29) + 1, (1u << 29) + 2}, false, 0, 0, {}},  // mid needs 30 bits
    {{3, 3, 3}, true, 0x80000000u, 0x8000000Fu, {3, 3, 3}},
    {{}, false, 0, 0, {}},
    {{1, 2, 3, 4}, false, 0, 0, {}},
};

TEST(KdBlockCodec, InlineLeavesPackAndReadBack) {
  for (const InlineCase& c : kInlineCases) {
    // The filler has both top bits clear, so a field the encoder left unwritten could not match an
    // expected value.
    KdTreeNode n{0x11111111u, 0x22222222u};
    const bool packs = ozmr::ownKdEncodeInline(c.tris.data(), static_cast<int>(c.tris.size()), &n);
    ASSERT_EQ(packs, c.packs) << "leaf of " << c.tris.size() << " starting " << (c.tris.empty() ? 0 : c.tris[0]);
    if (!packs) continue;
    EXPECT_EQ(n.word, c.word) << std::hex << "word for leaf starting 0x" << c.tris[0];
    EXPECT_EQ(n.data, c.data) << std::hex << "data for leaf starting 0x" << c.tris[0];
    EXPECT_EQ(ozmr::ownKdClassify(n), KdNodeKind::InlineLeaf);
    uint32_t out[3] = {0, 0, 0};
    const int count = ozmr::ownKdDecodeInline(n, out);
    ASSERT_EQ(count, static_cast<int>(c.readBack.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(out[i], c.readBack[size_t(i)]) << "slot " << i;
  }
}

TEST(KdBlockCodec, EncoderAgreesWithTheTestAssemblerOnRandomLeaves) {
  // the assembler packs by its own plain rules; both must give the same node
  std::mt19937 rng(3);
  for (int i = 0; i < 4000; ++i) {
    const int count = 1 + i % 3;
    // The ranges cover the whole 31-bit index space, the area up to the 29-bit limit, and small
    // indices. Since 3 and 4 share no factor, each leaf size meets each range.
    const uint32_t scale = i % 4 == 0 ? 0x7FFFFFFFu : (i % 4 == 1 ? (1u << 29) + 10 : 70000u);
    std::uniform_int_distribution<uint32_t> pick(0, scale);
    std::vector<uint32_t> t(static_cast<size_t>(count));
    const uint32_t base = pick(rng);
    // Offsets reach 79999, past both the 15-bit and the 16-bit span, so triples can fail as well
    // as pack. The sum stays below 2^32 before it is clamped to 31 bits.
    for (uint32_t& x : t) x = std::min<uint32_t>(0x7FFFFFFFu, base + pick(rng) % 80000u);
    auto root = ozmr_test::KdSketch::leaf(t);
    const ozmr_test::KdBlock block = ozmr_test::KdAssembler::assemble(*root, true);
    KdTreeNode n{};
    const bool packs = ozmr::ownKdEncodeInline(t.data(), count, &n);
    ASSERT_EQ(packs, ozmr::ownKdClassify(block.nodes()[0]) == KdNodeKind::InlineLeaf) << "case " << i;
    if (packs) {
      EXPECT_EQ(n.word, block.nodes()[0].word) << "case " << i;
      EXPECT_EQ(n.data, block.nodes()[0].data) << "case " << i;
    }
    // and the leaf reads back as the same set either way
    uint32_t scratch[3];
    const uint32_t* list;
    const int32_t got = ozmr::ownKdLeafTriangles(block.nodes(), scratch, &list);
    ASSERT_EQ(got, count);
    // Packing may reorder the indices, so both sides are sorted before they are compared.
    std::vector<uint32_t> a(list, list + got), b = t;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "case " << i;
  }
}

// A clear top bit in word means an inner node whatever data holds, because data is then the split
// as a float and its top bit is the sign. Only with that bit set does data decide: top bit set for
// inline, zero for empty, otherwise a list length.
TEST(KdBlockCodec, ClassifiesByWordThenData) {
  struct Case {
    uint32_t word, data;
    KdNodeKind kind;
  };
  const Case cases[] = {
      {0x00000010u, 0x3F800000u, KdNodeKind::Inner},
      {0x7FFFFFFAu, 0xBF800000u, KdNodeKind::Inner},  // negative split is still an inner node
      {0xFFFFFFF0u, 0, KdNodeKind::EmptyLeaf},
      {0xFFFFFFF0u, 5, KdNodeKind::ListedLeaf},
      {0x80000000u, 0x80000001u, KdNodeKind::InlineLeaf},
  };
  for (const Case& c : cases) EXPECT_EQ(ozmr::ownKdClassify(KdTreeNode{c.word, c.data}), c.kind) << std::hex << c.word;
}

TEST(KdBlockCodec, InnerNodeFields) {
  alignas(8) KdTreeNode block[8] = {};
  block[2] = ozmr::ownKdMakeInner(2, 32, -1.5f);
  EXPECT_EQ(block[2].word, 34u);
  EXPECT_EQ(ozmr::ownKdInnerAxis(block[2]), 2);
  EXPECT_EQ(ozmr::ownKdInnerSplit(block[2]), -1.5f);
  // The word 34 is offset 32 plus axis 2. Node 2 lies at byte 16, so its children start at byte
  // 48, which is node 6.
  EXPECT_EQ(ozmr::ownKdInnerChildren(&block[2]), &block[6]);
}

TEST(KdBlockCodec, ListedAndEmptyLeavesFindTheirList) {
  alignas(8) uint32_t block[12] = {};
  KdTreeNode* nodes = reinterpret_cast<KdTreeNode*>(block);
  // The offset is stored negated, which sets the top bit that marks a leaf: -24 is 0xFFFFFFE8.
  nodes[1] = ozmr::ownKdMakeListed(24, 3);  // node at byte 8, list at byte 32
  EXPECT_EQ(nodes[1].word, 0xFFFFFFE8u);
  block[8] = 4;
  block[9] = 8;
  block[10] = 15;
  uint32_t scratch[3];
  const uint32_t* list;
  ASSERT_EQ(ozmr::ownKdLeafTriangles(&nodes[1], scratch, &list), 3);
  // A listed leaf is returned as a pointer into the block itself, without a copy to scratch.
  EXPECT_EQ(list, &block[8]);
  nodes[2] = ozmr::ownKdMakeListed(16, 0);
  EXPECT_EQ(ozmr::ownKdClassify(nodes[2]), KdNodeKind::EmptyLeaf);
  EXPECT_EQ(ozmr::ownKdLeafTriangles(&nodes[2], scratch, &list), 0);
}

}  // namespace
