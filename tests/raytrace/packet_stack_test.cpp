// The packet walk over a block deeper than any of the library's builders
// make: a packet whose walk would push a 51st pending entry ends there,
// without writing past its stack, on every query.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "support/packet_rays.h"
#include "support/raytrace_kd_assembler.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::KdSketch;
using ozmr_test::PacketGrid;
using ozmr_test::Vec3;

// `pushes` inner nodes on z, their splits falling one below the other, so
// that a segment rising along z through them leaves every far child
// pending; the innermost near child holds triangle 0 at z = -0.95.
ozmr_test::KdBlock pendingChain(int pushes) {
  const float spacing = 1.8f / static_cast<float>(pushes + 1);
  std::unique_ptr<KdSketch> inner = KdSketch::leaf({0});
  for (int level = pushes - 1; level >= 0; --level) {
    const float split = 0.9f - spacing * static_cast<float>(level);
    inner = KdSketch::node(2, split, std::move(inner), KdSketch::leaf({}));
  }
  return ozmr_test::KdAssembler::assemble(*inner, false);
}

TEST(PacketStack, FullStackEndsThePacket) {
  ozmr_test::Mesh m;
  m.addTriangle(Vec3{-1, -1, -0.95f}, Vec3{1, -1, -0.95f}, Vec3{-1, 1, -0.95f});
  const ozmr_test::PreparedScene s = ozmr_test::prepareScene(m);
  const BoundingBox box{-1, -1, -1, 1, 1, 1};
  struct Case {
    int pushes;
    bool reached;
  };
  const Case kCases[] = {{1, true}, {49, true}, {50, true}, {51, false}, {80, false}};
  for (const Case& c : kCases) {
    const ozmr_test::KdBlock block = pendingChain(c.pushes);
    const IntersectContext ctx{&box, s.accel.data(), block.nodes()};
    const std::string what = "chain of " + std::to_string(c.pushes);
    const int32_t want = c.reached ? 0 : -1;
    for (int query = 0; query < 4; ++query) {
      PacketGrid rays(4, 4, 0, 2);
      for (size_t i = 0; i < rays.count(); ++i) {
        const Vec3 o{-0.5f + 0.01f * static_cast<float>(i), -0.5f, -2.0f};
        // the shadow segment must reach the splits before its end
        rays.set(i, o, {0.0f, 0.0f, query == 2 ? 4.0f : 1.0f});
      }
      Status st;
      if (query == 0) st = rays.eye(ctx);
      else if (query == 1) st = rays.perRayOrigin(ctx);
      else if (query == 2) st = rays.anyHit(ctx);
      else st = rays.layered(ctx);
      ASSERT_EQ(st, StatusOk);
      for (size_t i = 0; i < rays.count(); ++i) {
        // the eye and layered queries share the first ray's origin
        EXPECT_EQ(rays.tri[i], want) << what << ", query " << query << ", ray " << i;
        if (query == 2) {
          EXPECT_EQ(rays.mask[i], c.reached ? -1 : 0) << what << ", ray " << i;
        }
      }
      EXPECT_TRUE(rays.guardsIntact()) << what;
    }
  }
}

}  // namespace
