// The kd-tree block codec: how one 8-byte KdTreeNode is classified, how an
// inner node names its split and child pair, and how leaves carry their
// triangle numbers (in a list behind the nodes, or packed into the node
// itself when they fit).  Every builder writes and every traversal reads
// nodes through these routines only, so the format lives in one place.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ozmr.h"

namespace ozmr {

enum class KdNodeKind { Inner, EmptyLeaf, ListedLeaf, InlineLeaf };

// Byte offsets inside a block: root, one zero node, then the child pairs.
inline constexpr int32_t kKdRootBytes = 16;
inline constexpr int32_t kKdPairBytes = 16;

// Triangle numbers are below 2^31; the packed forms hold less.
inline constexpr uint32_t kKdInlineBaseLimit = 1u << 29;   // the 29-bit field of `data`
inline constexpr uint32_t kKdInlineLowSpan = 32768u;       // mid - lo, 15 bits
inline constexpr uint32_t kKdInlineHighSpan = 65536u;      // hi - mid, 16 bits

// ---- reading ----------------------------------------------------------

inline KdNodeKind ownKdClassify(const KdTreeNode& n) {
  if (static_cast<int32_t>(n.word) >= 0) return KdNodeKind::Inner;
  const int32_t data = static_cast<int32_t>(n.data);
  if (data == 0) return KdNodeKind::EmptyLeaf;
  if (data > 0) return KdNodeKind::ListedLeaf;
  return KdNodeKind::InlineLeaf;
}

inline int ownKdInnerAxis(const KdTreeNode& n) { return static_cast<int>(n.word & 3u); }

inline float ownKdInnerSplit(const KdTreeNode& n) {
  float s;
  std::memcpy(&s, &n.data, sizeof s);
  return s;
}

// The child pair lies this many bytes after the node; element 0 holds the
// space below the split, element 1 the space above.
inline const KdTreeNode* ownKdInnerChildren(const KdTreeNode* n) {
  const uint32_t offset = n->word & ~7u;
  return reinterpret_cast<const KdTreeNode*>(reinterpret_cast<const uint8_t*>(n) + offset);
}

// Unpacks an inline leaf into out[0..2]; returns its count (0 to 3).
inline int ownKdDecodeInline(const KdTreeNode& n, uint32_t out[3]) {
  const uint32_t c = n.data & 3u;
  const uint32_t b = (n.data & 0x7FFFFFFCu) >> 2;
  const uint32_t a = n.word & 0x7FFFFFFFu;
  switch (c) {
    case 1:
      out[0] = a;
      return 1;
    case 2:
      out[0] = a;
      out[1] = b;
      return 2;
    case 3:
      out[0] = b - (a >> 16);
      out[1] = b;
      out[2] = b + (a & 0xFFFFu);
      return 3;
    default:
      return 0;
  }
}

// The triangles of any leaf: a pointer to their numbers and their count.
// An inline leaf is unpacked into `scratch`, which must outlive the use.
inline int32_t ownKdLeafTriangles(const KdTreeNode* n, uint32_t scratch[3], const uint32_t** list) {
  const int32_t data = static_cast<int32_t>(n->data);
  if (data == 0) {
    *list = scratch;
    return 0;
  }
  if (data > 0) {
    // the list lies minus `word` (a negative value) bytes after the node
    const int64_t back = static_cast<int32_t>(n->word);
    *list = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(n) - back);
    return data;
  }
  *list = scratch;
  return ownKdDecodeInline(*n, scratch);
}

// ---- writing ----------------------------------------------------------

// childOffset: bytes from the node forward to its pair, a positive multiple of 8.
inline KdTreeNode ownKdMakeInner(int axis, uint32_t childOffset, float split) {
  assert(axis >= 0 && axis <= 2);
  assert(childOffset > 0 && childOffset % 8 == 0 && childOffset <= 0x7FFFFFF8u);
  KdTreeNode n;
  n.word = childOffset | static_cast<uint32_t>(axis);
  std::memcpy(&n.data, &split, sizeof split);
  return n;
}

// A leaf whose numbers are in a list `listOffset` bytes after the node; with
// count 0 it is an empty leaf, and the offset names where the next list of
// the block begins (readers ignore it).
inline KdTreeNode ownKdMakeListed(uint32_t listOffset, uint32_t count) {
  assert(listOffset > 0 && listOffset <= 0x80000000u);
  assert(count <= 0x7FFFFFFFu);
  KdTreeNode n;
  n.word = 0u - listOffset;
  n.data = count;
  return n;
}

// Packs a leaf of 1 to 3 triangles (in the builder's order) into one node
// when the numbers fit; returns false when the leaf has to be listed.
inline bool ownKdEncodeInline(const uint32_t* tris, int count, KdTreeNode* out) {
  switch (count) {
    case 1:
      out->word = 0x80000000u | tris[0];
      out->data = 0x80000001u;
      return true;
    case 2: {
      uint32_t inWord, inData;
      if (tris[0] < kKdInlineBaseLimit) {
        inWord = tris[1];
        inData = tris[0];
      } else if (tris[1] < kKdInlineBaseLimit) {
        inWord = tris[0];
        inData = tris[1];
      } else {
        return false;
      }
      out->word = 0x80000000u | inWord;
      out->data = 0x80000002u | (inData << 2);
      return true;
    }
    case 3: {
      uint32_t lo = tris[0], mid = tris[1], hi = tris[2];
      // sort three values
      if (lo > mid) std::swap(lo, mid);
      if (mid > hi) std::swap(mid, hi);
      if (lo > mid) std::swap(lo, mid);
      // the low span has 15 bits, bit 31 of `word` being the leaf mark
      if (mid >= kKdInlineBaseLimit || mid - lo >= kKdInlineLowSpan || hi - mid >= kKdInlineHighSpan)
        return false;
      out->word = 0x80000000u | ((mid - lo) << 16) | (hi - mid);
      out->data = 0x80000003u | (mid << 2);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace ozmr
