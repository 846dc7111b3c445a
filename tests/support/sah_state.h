// A build state for unit tests of the build's stages: pools on test-owned
// memory, empty arenas and free lists, and a budget chosen by the test.
// Arena chunks come from the library's allocator and are released here.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "raytrace/sah/kd_build_records.h"

namespace ozmr_test {

class SahState {
 public:
  explicit SahState(const float* vertices = nullptr, uint32_t budget = 0xFFFFFFFFu, size_t poolBytes = 1 << 16)
      : entries_(poolBytes), vertices_(poolBytes) {
    std::memset(static_cast<void*>(&st_), 0, sizeof st_);
    st_.limit = st_.budget = budget;
    st_.vertices = vertices;
    ozmr::ownKdArenaInit(&st_.nodeArena);
    ozmr::ownKdArenaInit(&st_.listArena);
    ozmr::ownKdArenaInit(&st_.polygonArena);
    st_.entryPool = {entries_.data(), entries_.data() + poolBytes, entries_.data()};
    st_.vertexPool = {vertices_.data(), vertices_.data() + poolBytes, vertices_.data()};
  }
  ~SahState() {
    ozmr::ownKdArenaRelease(&st_.nodeArena);
    ozmr::ownKdArenaRelease(&st_.listArena);
    ozmr::ownKdArenaRelease(&st_.polygonArena);
  }
  SahState(const SahState&) = delete;
  SahState& operator=(const SahState&) = delete;

  ozmr::KdBuildState* get() { return &st_; }
  ozmr::KdBuildState* operator->() { return &st_; }
  // vertices made in the vertex pool so far
  size_t madeVertices() const { return size_t(st_.vertexPool.cursor - st_.vertexPool.base) / 12; }

 private:
  ozmr::KdBuildState st_;
  std::vector<uint8_t> entries_;
  std::vector<uint8_t> vertices_;
};

}  // namespace ozmr_test
