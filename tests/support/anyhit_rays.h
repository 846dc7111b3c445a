// Rays from one shared origin for the any-hit and layered query tests:
// every array in its own guarded buffer at a chosen misalignment, the
// three direction planes, and the ray as the brute-force reference sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/raytrace_reference.h"
#include "support/raytrace_scene.h"

namespace ozmr_test {

class SharedOriginRays {
 public:
  SharedOriginRays(size_t rays, Vec3 origin, size_t offset) : origin_(origin), offset_(offset) {
    for (auto& p : d) p = array<float>(rays);
  }

  Vec3 origin() const { return origin_; }
  void originTriple(float o[3]) const {
    o[0] = origin_.x;
    o[1] = origin_.y;
    o[2] = origin_.z;
  }
  void setDirection(size_t i, Vec3 dir) {
    d[0][i] = dir.x;
    d[1][i] = dir.y;
    d[2][i] = dir.z;
  }
  RefRay ref(size_t i) const { return {{origin_.x, origin_.y, origin_.z}, {d[0][i], d[1][i], d[2][i]}}; }
  bool guardsIntact() const {
    for (const auto& b : buffers_)
      if (!b->guardsIntact()) return false;
    return true;
  }

  float* d[3];

 protected:
  // a guarded array of `elements` values, at the rays' misalignment
  template <typename T>
  T* array(size_t elements) {
    buffers_.push_back(std::make_unique<GuardedBuffer>(sizeof(T) * elements, offset_));
    return buffers_.back()->as<T>();
  }

 private:
  Vec3 origin_;
  size_t offset_;
  std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
};

}  // namespace ozmr_test
