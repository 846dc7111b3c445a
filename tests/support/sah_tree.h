// Test aids for the surface-area-heuristic build: a plain reader of the
// kd-tree block that walks it with boxes (written from the block format, not
// from the library's codec), hand-made build trees for the serialiser, and a
// double-precision triangle/box overlap reference.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ozmr.h"
#include "raytrace/sah/kd_build_records.h"
#include "support/raytrace_scene.h"

namespace ozmr_test {

struct SahLeaf {
  double box[6];
  std::vector<uint32_t> triangles;
  int depth;
};

inline uint32_t sahWord(const uint8_t* block, int64_t at) {
  uint32_t w;
  std::memcpy(&w, block + at, 4);
  return w;
}

// Leaves in depth-first order (first child before second), with their boxes.
// Returns false (and says why) when the block breaks the format.
inline bool sahWalkBlock(const uint8_t* block, int32_t size, const double* rootBox,
                         std::vector<SahLeaf>* leaves, std::string* why, int* maxDepth = nullptr) {
  struct Item {
    int64_t at;
    double box[6];
    int depth;
  };
  std::vector<Item> stack;
  Item root{0, {}, 0};
  std::copy(rootBox, rootBox + 6, root.box);
  stack.push_back(root);
  if (maxDepth) *maxDepth = 0;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.at < 0 || it.at + 8 > std::max<int64_t>(size, 16)) {
      *why = "node outside the block at " + std::to_string(it.at);
      return false;
    }
    const uint32_t word = sahWord(block, it.at);
    const uint32_t data = sahWord(block, it.at + 4);
    if (maxDepth) *maxDepth = std::max(*maxDepth, it.depth);
    if (int32_t(word) >= 0) {
      const int axis = int(word & 3);
      const int64_t off = word & ~7u;
      if (axis == 3 || (word & 4) || off == 0) {
        *why = "bad inner word at " + std::to_string(it.at);
        return false;
      }
      float split;
      std::memcpy(&split, &data, 4);
      Item lo = it, hi = it;
      lo.at = it.at + off;
      hi.at = it.at + off + 8;
      lo.depth = hi.depth = it.depth + 1;
      lo.box[3 + axis] = split;
      hi.box[axis] = split;
      stack.push_back(hi);  // popped after the first child's subtree
      stack.push_back(lo);
      continue;
    }
    SahLeaf leaf;
    std::copy(it.box, it.box + 6, leaf.box);
    leaf.depth = it.depth;
    const int32_t sd = int32_t(data);
    if (sd > 0) {
      const int64_t list = it.at - int64_t(int32_t(word));
      if (list < 16 || list + 4 * int64_t(sd) > size) {
        *why = "list outside the block at " + std::to_string(it.at);
        return false;
      }
      for (int32_t i = 0; i < sd; ++i) leaf.triangles.push_back(sahWord(block, list + 4 * i));
    } else if (sd < 0) {
      const uint32_t c = data & 3, b = (data & 0x7FFFFFFC) >> 2, a = word & 0x7FFFFFFF;
      if (c == 1) leaf.triangles = {a};
      if (c == 2) leaf.triangles = {a, b};
      if (c == 3) leaf.triangles = {b - (a >> 16), b, b + (a & 0xFFFF)};
      if (c == 0) {
        *why = "inline leaf of count 0";
        return false;
      }
    }
    leaves->push_back(std::move(leaf));
  }
  return true;
}

// Does the triangle meet the inside of the box shrunk by eps on every side?
// Sutherland-Hodgman in double precision; touching the faces does not count.
inline bool sahTriangleOverlapsBox(const Mesh& m, int32_t t, const double* box, double eps) {
  std::vector<std::array<double, 3>> poly;
  for (int j = 0; j < 3; ++j) {
    const Vec3 v = m.corner(t, j);
    poly.push_back({double(v.x), double(v.y), double(v.z)});
  }
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const double b = side == 0 ? box[axis] + eps : box[3 + axis] - eps;
      if (box[3 + axis] - box[axis] <= 2 * eps) return false;
      auto inside = [&](const std::array<double, 3>& p) { return side == 0 ? p[axis] > b : p[axis] < b; };
      std::vector<std::array<double, 3>> out;
      for (size_t i = 0; i < poly.size(); ++i) {
        const auto& P = poly[i];
        const auto& Q = poly[(i + 1) % poly.size()];
        if (inside(P)) out.push_back(P);
        if (inside(P) != inside(Q)) {
          const double u = (b - P[axis]) / (Q[axis] - P[axis]);
          std::array<double, 3> X;
          for (int c = 0; c < 3; ++c) X[c] = P[c] + (Q[c] - P[c]) * u;
          out.push_back(X);
        }
      }
      poly.swap(out);
      if (poly.empty()) return false;
    }
  }
  return true;
}

// Hand-made build trees for the serialiser.  Nodes live in a deque so their
// addresses hold while the tree grows.
class SahTreeMaker {
 public:
  ozmr::KdBuildNode* leaf(std::vector<uint32_t> triangles) {
    lists_.push_back(std::move(triangles));
    ozmr::KdBuildNode* n = node();
    n->type = ozmr::kKdLeaf;
    n->value = uint32_t(lists_.back().size());
    n->link = lists_.back().empty() ? nullptr : lists_.back().data();
    return n;
  }
  // An inner node over copies of the two children (pairs are contiguous).
  ozmr::KdBuildNode* inner(int axis, float split, const ozmr::KdBuildNode* below,
                           const ozmr::KdBuildNode* above) {
    pairs_.emplace_back();
    pairs_.back()[0] = *below;
    pairs_.back()[1] = *above;
    ozmr::KdBuildNode* n = node();
    n->type = uint32_t(axis);
    std::memcpy(&n->value, &split, 4);
    n->link = pairs_.back().data();
    return n;
  }

 private:
  ozmr::KdBuildNode* node() {
    nodes_.emplace_back();
    return &nodes_.back();
  }
  std::deque<ozmr::KdBuildNode> nodes_;
  std::deque<std::array<ozmr::KdBuildNode, 2>> pairs_;
  std::deque<std::vector<uint32_t>> lists_;
};

}  // namespace ozmr_test
