// The pad added to the box exit of the shared-origin nearest-hit query.
//
// The query clips a ray to the scene box by division, t = (hi - o) / d,
// while a node's split crossing multiplies by the reciprocal,
// (split - o) * (1 / d).  For a split on the box's far face the two
// roundings of the same crossing can differ by an ulp of t, far more than
// the split tolerance 1e-5 once t runs into the hundreds: without the pad
// the walk would take the near side only and never reach a triangle lying
// on the face.  The 0.0001 added to the exit covers that ulp as long as it
// exceeds it (t up to about 2048); beyond that the sum rounds back to the
// exit itself.  The packet path clips the box with the reciprocal as well,
// and so meets such a split at the exit exactly.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "entries.h"
#include "support/packet_rays.h"
#include "support/raytrace_kd_assembler.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::KdAssembler;
using ozmr_test::KdSketch;
using ozmr_test::Mesh;
using ozmr_test::PacketGrid;

// Whether the walk visits the far side of a split at the box's far face
// x = 1, for the eye at x = eye and a direction along +x of length dx, with
// the y and z components zero (they do not clip): the box exit formed by
// division and pushed out by pad, the split's crossing by the reciprocal,
// the near side alone taken when the crossing lies beyond the exit by more
// than 1e-5.  Every step is one single-precision operation.
bool farSideWalked(float eye, float dx, float pad) {
  const float fromEye = 1.0f - eye;
  const float exitByDivision = fromEye / dx;
  const float exit = exitByDivision + pad;
  const float reciprocal = 1.0f / dx;
  const float crossing = fromEye * reciprocal;
  const float beyond = crossing - exit;
  return !(beyond > 1e-5f);
}

// 1 + m / 1000 for m = 0 .. 96: lengths whose reciprocals round either way
float lengthFor(int32_t m) { return 1.0f + 0.001f * static_cast<float>(m % 97); }

TEST(IntersectEyeBoxExit, FarFaceTriangleBehindASplitOnTheFaceIsStillHit) {
  // the triangle lies on the box's face x = 1; the one split, on that face,
  // leaves the space below it empty and the triangle above
  Mesh m;
  m.addTriangle({1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0.0f, 0.5f});
  const ozmr_test::PreparedScene s = ozmr_test::prepareScene(m);
  const BoundingBox box{-1, -1, -1, 1, 1, 1};
  const ozmr_test::KdBlock block = KdAssembler::assemble(
      *KdSketch::node(0, 1.0f, KdSketch::leaf({}), KdSketch::leaf({0})), false);
  const IntersectContext ctx{&box, s.accel.data(), block.nodes()};

  int onlyWithThePad = 0;
  int hits = 0;
  int rays = 0;
  for (int32_t far = 600; far <= 7000; ++far) {
    const float eye = -static_cast<float>(far);
    // offset 0: the packet path; offset 4: the single-ray path
    for (size_t offset : {size_t{0}, size_t{4}}) {
      PacketGrid g(4, 4, offset);
      for (size_t i = 0; i < g.count(); ++i)
        g.set(i, {eye, 0.01f, 0.02f}, {lengthFor(far + 7 * static_cast<int32_t>(i)), 0, 0});
      ASSERT_EQ(g.eye(ctx), StatusOk);
      for (size_t i = 0; i < g.count(); ++i) {
        const float dx = g.d[0][i];
        // a packet clips the box with the lane's reciprocal too, so its exit
        // is the split's crossing itself, and the split is met within the
        // segment at every distance
        const bool walked = offset == 0 || farSideWalked(eye, dx, 0.0001f);
        onlyWithThePad += offset != 0 && walked && !farSideWalked(eye, dx, 0.0f);
        const std::string at = std::string(offset == 0 ? "packet" : "single ray") + ", eye x " +
                               std::to_string(eye) + ", dx " + std::to_string(dx);
        ++rays;
        EXPECT_EQ(g.tri[i], walked ? 0 : -1) << at;
        if (g.tri[i] == 0) {
          ++hits;
          EXPECT_NEAR(g.dist[i], (1.0 - eye) / dx, 1e-6 * (1.0 - eye)) << at;
        }
      }
      ASSERT_TRUE(g.guardsIntact());
    }
  }
  // the eyes must tell the padded exit from a bare one
  EXPECT_GT(onlyWithThePad, 500);
  EXPECT_GT(hits, rays * 9 / 10);
}

}  // namespace
