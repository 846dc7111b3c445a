// Hand-made kd-tree blocks for the query tests: a tree is sketched as
// nodes in memory and assembled into the block format byte by byte, written
// out plainly here rather than through the library's codec, so the queries
// can be tested on deep trees before any builder of the library makes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/raytrace_scene.h"

namespace ozmr_test {

struct KdSketch {
  // inner node: axis 0..2, split, both children; leaf: its triangles
  bool inner = false;
  int axis = 0;
  float split = 0.0f;
  std::unique_ptr<KdSketch> below, above;
  std::vector<uint32_t> tris;

  static std::unique_ptr<KdSketch> leaf(std::vector<uint32_t> t) {
    auto n = std::make_unique<KdSketch>();
    n->tris = std::move(t);
    return n;
  }
  static std::unique_ptr<KdSketch> node(int axis, float split, std::unique_ptr<KdSketch> below,
                                        std::unique_ptr<KdSketch> above) {
    auto n = std::make_unique<KdSketch>();
    n->inner = true;
    n->axis = axis;
    n->split = split;
    n->below = std::move(below);
    n->above = std::move(above);
    return n;
  }
};

struct KdBlock {
  std::vector<uint64_t> storage;  // 8 * (size / 8 + 1) bytes, as the library allocates
  int32_t size = 0;               // the reported size
  const KdTreeNode* nodes() const { return reinterpret_cast<const KdTreeNode*>(storage.data()); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
};

class KdAssembler {
 public:
  // inlineLeaves: pack leaves of 1 to 3 triangles into their node when the
  // numbers fit, as a surface-area-heuristic block does.
  static KdBlock assemble(const KdSketch& root, bool inlineLeaves) {
    KdAssembler a(inlineLeaves);
    int64_t inner = 0, listed = 0;
    a.count(root, &inner, &listed);
    a.nodeEnd_ = 16 + 16 * inner;
    a.listCursor_ = a.nodeEnd_;
    KdBlock b;
    b.size = static_cast<int32_t>(a.nodeEnd_ + 4 * listed);
    b.storage.assign(size_t(b.size / 8 + 1), 0xA5A5A5A5A5A5A5A5ull);
    a.out_ = reinterpret_cast<uint8_t*>(b.storage.data());
    std::memset(a.out_ + 8, 0, 8);
    a.pairCursor_ = 16;
    a.write(root, 0);
    return b;
  }

 private:
  explicit KdAssembler(bool inlineLeaves) : inline_(inlineLeaves) {}

  // returns true and the two words when the leaf packs into its node
  bool packs(const std::vector<uint32_t>& t, uint32_t* word, uint32_t* data) const {
    if (!inline_) return false;
    const uint32_t lim = 1u << 29;
    if (t.size() == 1) {
      *word = 0x80000000u | t[0];
      *data = 0x80000001u;
      return true;
    }
    if (t.size() == 2) {
      if (t[0] < lim) {
        *word = 0x80000000u | t[1];
        *data = 0x80000002u | (t[0] << 2);
        return true;
      }
      if (t[1] < lim) {
        *word = 0x80000000u | t[0];
        *data = 0x80000002u | (t[1] << 2);
        return true;
      }
      return false;
    }
    if (t.size() == 3) {
      std::vector<uint32_t> s = t;
      std::sort(s.begin(), s.end());
      if (s[1] >= lim || s[1] - s[0] >= 32768u || s[2] - s[1] >= 65536u) return false;
      *word = 0x80000000u | ((s[1] - s[0]) << 16) | (s[2] - s[1]);
      *data = 0x80000003u | (s[1] << 2);
      return true;
    }
    return false;
  }

  void count(const KdSketch& n, int64_t* inner, int64_t* listed) const {
    if (n.inner) {
      ++*inner;
      count(*n.below, inner, listed);
      count(*n.above, inner, listed);
      return;
    }
    uint32_t w, d;
    if (!n.tris.empty() && !packs(n.tris, &w, &d)) *listed += static_cast<int64_t>(n.tris.size());
  }

  void put(int64_t at, uint32_t word, uint32_t data) {
    std::memcpy(out_ + at, &word, 4);
    std::memcpy(out_ + at + 4, &data, 4);
  }

  // depth first, first child's subtree before the second; a pair is placed
  // when its parent is written
  void write(const KdSketch& n, int64_t at) {
    if (n.inner) {
      const int64_t pair = pairCursor_;
      pairCursor_ += 16;
      uint32_t split;
      std::memcpy(&split, &n.split, 4);
      put(at, static_cast<uint32_t>(pair - at) | static_cast<uint32_t>(n.axis), split);
      write(*n.below, pair);
      write(*n.above, pair + 8);
      return;
    }
    uint32_t w, d;
    if (n.tris.empty()) {
      put(at, static_cast<uint32_t>(at - listCursor_), 0);
    } else if (packs(n.tris, &w, &d)) {
      put(at, w, d);
    } else {
      put(at, static_cast<uint32_t>(at - listCursor_), static_cast<uint32_t>(n.tris.size()));
      for (uint32_t t : n.tris) {
        std::memcpy(out_ + listCursor_, &t, 4);
        listCursor_ += 4;
      }
    }
  }

  bool inline_;
  uint8_t* out_ = nullptr;
  int64_t nodeEnd_ = 0, pairCursor_ = 0, listCursor_ = 0;
};

// A tree over the mesh cut at the median of the triangles' centres on the
// longest axis of each node's region, down to `leafSize` triangles or
// `maxDepth`, or until a cut would copy most triangles into both children.
// A triangle goes to every side it touches (a triangle in the
// split plane to both), so every leaf holds all triangles of its region.
// With snapToVertex the split moves onto the nearest vertex coordinate,
// which puts planar triangles exactly on splits.
inline std::unique_ptr<KdSketch> sketchMedianTree(const Mesh& m, const BoundingBox& box, int maxDepth,
                                                  size_t leafSize, bool snapToVertex = false) {
  struct Builder {
    const Mesh& m;
    int maxDepth;
    size_t leafSize;
    bool snap;
    float lo(uint32_t t, int a) const {
      return std::min({coord(t, 0, a), coord(t, 1, a), coord(t, 2, a)});
    }
    float hi(uint32_t t, int a) const {
      return std::max({coord(t, 0, a), coord(t, 1, a), coord(t, 2, a)});
    }
    float coord(uint32_t t, int j, int a) const {
      const Vec3 p = m.corner(static_cast<int32_t>(t), j);
      return a == 0 ? p.x : (a == 1 ? p.y : p.z);
    }
    std::unique_ptr<KdSketch> build(std::vector<uint32_t> tris, float rlo[3], float rhi[3], int depth) {
      if (tris.size() <= leafSize || depth >= maxDepth) return KdSketch::leaf(std::move(tris));
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (rhi[a] - rlo[a] > rhi[axis] - rlo[axis]) axis = a;
      std::vector<float> centres;
      for (uint32_t t : tris) centres.push_back(0.5f * (lo(t, axis) + hi(t, axis)));
      std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
      float split = centres[centres.size() / 2];
      if (snap) {
        float bestD = 1e30f;
        float bestV = split;
        for (uint32_t t : tris)
          for (int j = 0; j < 3; ++j) {
            const float v = coord(t, j, axis);
            if (std::fabs(v - split) < bestD) {
              bestD = std::fabs(v - split);
              bestV = v;
            }
          }
        split = bestV;
      }
      std::vector<uint32_t> below, above;
      for (uint32_t t : tris) {
        if (lo(t, axis) <= split) below.push_back(t);
        if (hi(t, axis) >= split) above.push_back(t);
      }
      // stop where a cut would copy most triangles to both sides
      if (2 * (below.size() + above.size()) > 3 * tris.size()) return KdSketch::leaf(std::move(tris));
      float blo[3], bhi[3], alo[3], ahi[3];
      for (int a = 0; a < 3; ++a) {
        blo[a] = alo[a] = rlo[a];
        bhi[a] = ahi[a] = rhi[a];
      }
      bhi[axis] = split;
      alo[axis] = split;
      auto b = build(std::move(below), blo, bhi, depth + 1);
      auto c = build(std::move(above), alo, ahi, depth + 1);
      return KdSketch::node(axis, split, std::move(b), std::move(c));
    }
  };
  Builder b{m, maxDepth, leafSize, snapToVertex};
  std::vector<uint32_t> all(size_t(m.triangleCount()));
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  float rlo[3] = {box.minX, box.minY, box.minZ};
  float rhi[3] = {box.maxX, box.maxY, box.maxZ};
  return b.build(std::move(all), rlo, rhi, 0);
}

// Triangle 0, y from 0 to 1 in the plane z = 0, behind one split on y at
// 0 with nothing below it: a ray starting just below the split with a
// near-zero y component meets the triangle only if the walk sends it above.
struct NearZeroSplitScene {
  PreparedScene scene;
  KdBlock block;
};

inline NearZeroSplitScene makeNearZeroSplitScene() {
  Mesh m;
  m.addTriangle({-1, 0, 0}, {1, 0, 0}, {0, 1, 0});
  NearZeroSplitScene s;
  s.scene = prepareScene(m);
  s.block = KdAssembler::assemble(*KdSketch::node(1, 0.0f, KdSketch::leaf({}), KdSketch::leaf({0})), false);
  return s;
}

}  // namespace ozmr_test
