// The kd-tree build entry: argument checks, the one-leaf build and release.
#include "kd_build.h"

#include <cstring>

#include "entries.h"
#include "kd_block.h"
#include "primitives.h"
#include "sah/kd_build_sah.h"

namespace ozmr {

Status ownKdBuildSimple(int32_t triangleCount, KdTreeNode** tree, int32_t* treeSize) {
  // formed in 64 bits: 4n + 16 wraps for n near 2^29, which would give a
  // block too small for the list written into it
  const int64_t size = 4 * static_cast<int64_t>(triangleCount) + kKdRootBytes;
  if (size > INT32_MAX) return StatusNoMemory;
  // one unit more than the size needs; the bytes past it stay unwritten
  uint64_t* block = ownAlloc_64u(static_cast<int32_t>(size / 8 + 1));
  if (!block) return StatusNoMemory;

  KdTreeNode* nodes = reinterpret_cast<KdTreeNode*>(block);
  nodes[0] = ownKdMakeListed(kKdRootBytes, static_cast<uint32_t>(triangleCount));
  nodes[1] = KdTreeNode{0, 0};
  uint32_t* list = reinterpret_cast<uint32_t*>(block + 2);
  for (int32_t t = 0; t < triangleCount; ++t) list[t] = static_cast<uint32_t>(t);

  *tree = nodes;
  *treeSize = static_cast<int32_t>(size);
  return StatusOk;
}

}  // namespace ozmr

namespace ozmr_impl {

Status ozmrKDTreeBuildAlloc(KdTreeNode** tree, const float* vertices, const int32_t* indices,
                            int32_t vertexCount, int32_t triangleCount, int32_t* treeSize,
                            const KdTreeBuildParams* params) {
  if (!tree || !vertices || !indices || !treeSize) return StatusNullPointer;
  if (vertexCount < 0 || triangleCount < 0) return StatusBadSize;
  if (!params) return StatusNullPointer;

  if (params->algorithm == KdBuildAlgorithmSimple) {
    if (params->maxDepth > ozmr::kKdMaxDepth) return StatusBadBuildParameter;
    return ozmr::ownKdBuildSimple(triangleCount, tree, treeSize);
  }
  if (params->algorithm == KdBuildAlgorithmSah) {
    if (params->maxDepth > ozmr::kKdMaxDepth) return StatusBadBuildParameter;
    // written so that a quality that is not a number fails too
    if (!(params->quality >= 0.0f)) return StatusBadBuildParameter;
    if (!(params->quality <= 1.0f)) return StatusBadBuildParameter;
    if (params->memoryLimitMb < ozmr::kKdMinMemoryLimitMb) return StatusNoMemory;
    // the budget that build runs with, saturated rather than wrapped for
    // 4096 MiB and more
    const uint32_t limitBytes = ozmr::ownKdMemoryLimitBytes(params->memoryLimitMb);
    return ozmr::ownKdBuildSah(vertices, indices, vertexCount, triangleCount, tree, treeSize,
                               params->quality, params->maxDepth, limitBytes, params->boundBox);
  }
  return StatusBadBuildAlgorithm;
}

void ozmrKDTreeFree(KdTreeNode* tree) { ownFree(tree); }

}  // namespace ozmr_impl
