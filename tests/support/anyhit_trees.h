// The trees the any-hit and layered query tests trace over: the library's
// one-leaf build, and hand-assembled median trees with listed or inline
// leaves, so the walk is exercised over deep blocks as well.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "entries.h"
#include "support/raytrace_kd_assembler.h"
#include "support/raytrace_scene.h"

namespace ozmr_test {

// Gives a query test one tree to trace over a prepared scene, picked by kind. The simple kind goes
// through the library's own allocating build, while the others sketch a median tree and hand it to
// the assembler. Whichever route ran, the nodes are read through one accessor and stay usable only
// while the owning object lives.
enum class TreeKind { Simple, MedianListed, MedianInline, SnappedInline };

inline const char* nameOf(TreeKind t) {
  switch (t) {
    case TreeKind::Simple: return "one-leaf build";
    case TreeKind::MedianListed: return "median tree, listed leaves";
    case TreeKind::MedianInline: return "median tree, inline leaves";
    default: return "vertex-snapped tree, inline leaves";
  }
}

inline constexpr TreeKind kAllTrees[] = {TreeKind::Simple, TreeKind::MedianListed, TreeKind::MedianInline,
                                         TreeKind::SnappedInline};

class SceneTree {
 public:
  SceneTree(TreeKind kind, const PreparedScene& s) {
    if (kind == TreeKind::Simple) {
      const KdTreeBuildParams p{KdBuildAlgorithmSimple, 0, 0.0f, 0, nullptr};
      int32_t size = 0;
      const Status st = ozmr_impl::ozmrKDTreeBuildAlloc(&built_, s.mesh.vertices.data(), s.mesh.indices.data(),
                                                        s.mesh.vertexCount(), s.mesh.triangleCount(), &size, &p);
      EXPECT_EQ(st, StatusOk);
      return;
    }
    const bool snap = kind == TreeKind::SnappedInline;
    // Listed leaves are sketched with a leaf size of 4 and inline leaves with 2; snapping changes
    // neither.
    const size_t leafSize = kind == TreeKind::MedianListed ? 4 : 2;
    auto sketch = sketchMedianTree(s.mesh, s.box, 24, leafSize, snap);
    assembled_ = KdAssembler::assemble(*sketch, kind != TreeKind::MedianListed);
  }
  ~SceneTree() {
    if (built_) ozmr_impl::ozmrKDTreeFree(built_);
  }
  // A copy would hold the same library-built tree, and both destructors would free it.
  SceneTree(const SceneTree&) = delete;
  SceneTree& operator=(const SceneTree&) = delete;

  // A non-null built_ marks the library route; the median kinds leave it null and fall through to
  // the assembled block.
  const KdTreeNode* nodes() const { return built_ ? built_ : assembled_.nodes(); }

 private:
  KdBlock assembled_;
  KdTreeNode* built_ = nullptr;
};

}  // namespace ozmr_test
