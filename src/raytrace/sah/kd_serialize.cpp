// Serialisation of the finished build tree into the one KdTreeNode block the
// caller receives: nodes depth first, each inner node's pair placed before
// its subtree, leaves inline where their triangles fit, every other leaf's
// list after all nodes.
#include <cassert>
#include <cstring>

#include "../../frame/primitives.h"
#include "../kd_block.h"
#include "kd_build_records.h"

namespace ozmr {

namespace {

const KdBuildNode* ownKdChildren(const KdBuildNode* n) {
  return static_cast<const KdBuildNode*>(n->link);
}

float ownKdSplitValue(const KdBuildNode* n) {
  float s;
  std::memcpy(&s, &n->value, sizeof s);
  return s;
}

const uint32_t* ownKdLeafList(const KdBuildNode* n) { return static_cast<const uint32_t*>(n->link); }

// A leaf of one to three triangles is packed into its node when they fit.
bool ownKdLeafInline(const KdBuildNode* n, KdTreeNode* out) {
  const uint32_t count = n->value;
  if (count < 1 || count > 3) return false;
  KdTreeNode scratch;
  return ownKdEncodeInline(ownKdLeafList(n), int(count), out ? out : &scratch);
}

struct KdEmitCursors {
  uint8_t* block;
  int64_t list;   // byte offset of the next list
  int64_t nodes;  // byte offset of the next free pair
};

void ownKdEmitLeaf(const KdBuildNode* n, int64_t q, KdEmitCursors* c) {
  KdTreeNode* at = reinterpret_cast<KdTreeNode*>(c->block + q);
  if (ownKdLeafInline(n, at)) return;
  const uint32_t count = n->value;
  // the list lies after every node, so the distance back is negative
  *at = ownKdMakeListed(uint32_t(c->list - q), count);
  if (count) {
    std::memcpy(c->block + c->list, ownKdLeafList(n), size_t(count) * 4);
    c->list += int64_t(count) * 4;
  }
}

}  // namespace

void ownKdMeasureNode(const KdBuildNode* n, int64_t* nodeBytes, int64_t* listBytes) {
  // recursion only into first children; the chain of second children is a loop
  for (;;) {
    *nodeBytes += 8;
    if (n->type == kKdLeaf) {
      if (!ownKdLeafInline(n, nullptr)) *listBytes += int64_t(n->value) * 4;
      return;
    }
    const KdBuildNode* pair = ownKdChildren(n);
    ownKdMeasureNode(&pair[0], nodeBytes, listBytes);
    n = &pair[1];
  }
}

void ownKdEmitNode(const KdBuildNode* n, int64_t q, KdEmitCursors* c) {
  while (n->type != kKdLeaf) {
    const int64_t pair = c->nodes;
    c->nodes += 16;
    KdTreeNode* at = reinterpret_cast<KdTreeNode*>(c->block + q);
    *at = ownKdMakeInner(int(n->type), uint32_t(pair - q), ownKdSplitValue(n));
    const KdBuildNode* kids = ownKdChildren(n);
    ownKdEmitNode(&kids[0], pair, c);
    n = &kids[1];
    q = pair + 8;
  }
  ownKdEmitLeaf(n, q, c);
}

Status ownKdSerialize(const KdBuildNode* root, KdTreeNode** block, int32_t* size) {
  // sizes in 64 bits: a block the 32-bit size cannot describe is refused
  int64_t nodeBytes = kKdRootBytes;
  int64_t listBytes = 0;
  if (root->type == kKdLeaf) {
    if (!ownKdLeafInline(root, nullptr)) listBytes += int64_t(root->value) * 4;
  } else {
    const KdBuildNode* kids = ownKdChildren(root);
    ownKdMeasureNode(&kids[0], &nodeBytes, &listBytes);
    ownKdMeasureNode(&kids[1], &nodeBytes, &listBytes);
  }
  const int64_t total = nodeBytes + listBytes;
  const int64_t units = total / 8 + 1;
  if (units * 8 > INT32_MAX) return StatusNoMemory;
  uint64_t* mem = ownAlloc_64u(int32_t(units));
  if (!mem) return StatusNoMemory;

  KdEmitCursors c{reinterpret_cast<uint8_t*>(mem), nodeBytes, kKdRootBytes};
  std::memset(c.block + 8, 0, 8);
  if (root->type == kKdLeaf) {
    ownKdEmitLeaf(root, 0, &c);
  } else {
    KdTreeNode* at = reinterpret_cast<KdTreeNode*>(c.block);
    *at = ownKdMakeInner(int(root->type), kKdRootBytes, ownKdSplitValue(root));
    c.nodes = 32;
    const KdBuildNode* kids = ownKdChildren(root);
    ownKdEmitNode(&kids[0], 16, &c);
    ownKdEmitNode(&kids[1], 24, &c);
  }
  assert(c.nodes == nodeBytes && c.list == total);
  *block = reinterpret_cast<KdTreeNode*>(mem);
  *size = int32_t(total);
  return StatusOk;
}

}  // namespace ozmr
