/*
 * Pins down three ray-casting kernels bit for bit: eye rays from a view basis, mirror reflections
 * about a normal, and shadow rays from a light. Float addition is not associative, so the tests
 * recompute each result in the order of operations expected of the path that handles the layout,
 * and compare bits instead of using a tolerance. Input and output planes start at chosen byte
 * offsets, and the tests check that guards and sentinels around or in them survive. The tests also
 * cover empty counts, null pointers, and how negative mask values are treated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "entries.h"
#include "support/rays_arrays.h"

namespace {

using namespace ozmr_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Smallest |N·D| a shadow ray may have and still be kept; the bound is inclusive. D is not
// normalised, so the limit scales with the distance to the light.
constexpr float kThreshold = 0.0017453292f;

// Compares bit patterns, so the answer does not depend on how the sentinel behaves under float
// comparison. One changed element in one plane is enough to return false.
bool allSentinel(const PlaneArray& p) {
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < p[c].size(); ++i)
      if (bitsOf(p[c][i]) != bitsOf(kSentinel)) return false;
  return true;
}

// ---------------------------------------------------------------- eye rays

struct EyeView {
  // Component c of the ray at image column X and row Y is p0[c] + X * dx[c] + Y * dy[c]. The two
  // functions below differ only in how they round that sum.
  float p0[3], dx[3], dy[3];
};

// The vector path: a row base gaining dy once per row, plus dx * x.
float eyeVector(const EyeView& v, int c, float xoff, float yoff, int32_t x, int32_t y) {
  // The parentheses are part of the expectation: regrouping the terms, or fusing a multiply with
  // an add, can change the last bit.
  float base = (v.dy[c] * yoff + v.p0[c]) + v.dx[c] * xoff;
  // Repeated addition is deliberate. Row 2 is (base + dy) + dy, rounded twice, which need not
  // equal base + 2 * dy.
  for (int32_t r = 0; r < y; ++r) base = base + v.dy[c];
  return v.dx[c] * static_cast<float>(x) + base;
}

// The scalar path: whole-image column and row as float sums.
float eyeScalar(const EyeView& v, int c, float xoff, float yoff, int32_t x, int32_t y) {
  // The offset is added to the pixel index before any multiplication, so each ray is computed
  // independently and no error builds up from row to row.
  const float X = static_cast<float>(x) + xoff;
  const float Y = static_cast<float>(y) + yoff;
  return (v.dy[c] * Y + v.p0[c]) + v.dx[c] * X;
}

TEST(CastEye, EachPathFollowsItsOwnOrder) {
  const EyeView v = {{-1.3f, 0.7f, 2.0f}, {0.1f, 0.013f, -0.07f}, {-0.03f, 0.11f, 0.017f}};
  struct Case {
    int32_t w, h;
    size_t offset;
    bool vector;
  };
  // The expected path depends on the width alone: multiples of 4 take the vector order at every
  // offset listed, while widths 7, 5 and 1 take the scalar order for the whole grid.
  const Case cases[] = {{8, 5, 0, true}, {8, 5, 4, true}, {12, 3, 8, true}, {7, 5, 0, false}, {5, 4, 4, false}, {1, 3, 0, false}};
  bool pathsDiffer = false;
  for (const Case& k : cases) {
    const int32_t count = k.w * k.h;
    PlaneArray out(count, k.offset);
    const int32_t bx = 3, by = 2;
    const RayGridSize block = {16, 9};
    ASSERT_EQ(ozmr_impl::ozmrCastEye_32f(v.p0, v.dx, v.dy, bx, by, block, out.ptrs(), RayGridSize{k.w, k.h}), StatusOk);
    // Block index times block size: 3 * 16 = 48 columns and 2 * 9 = 18 rows.
    const float xoff = 48.0f, yoff = 18.0f;
    for (int32_t y = 0; y < k.h; ++y)
      for (int32_t x = 0; x < k.w; ++x)
        for (int c = 0; c < 3; ++c) {
          const float vec = eyeVector(v, c, xoff, yoff, x, y);
          const float sca = eyeScalar(v, c, xoff, yoff, x, y);
          // Guards the test itself. If both orders agreed on every input, the comparison below
          // would pass whichever path had run.
          pathsDiffer |= bitsOf(vec) != bitsOf(sca);
          EXPECT_TRUE(sameBits(out[c][y * k.w + x], k.vector ? vec : sca))
              << "w " << k.w << " offset " << k.offset << " ray (" << x << ", " << y << ") plane " << c;
        }
    EXPECT_TRUE(out.guardsIntact());
  }
  EXPECT_TRUE(pathsDiffer) << "the inputs do not tell the two paths apart";
}

// With small integers no step rounds, so both orders must give the same exact value. The offsets
// are 1 * 4 = 4 columns and 2 * 3 = 6 rows, and the widths 8 and 7 select one path each.
TEST(CastEye, SmallIntegersGiveExactValuesOnBothPaths) {
  const EyeView v = {{1, -2, 3}, {1, 0, 2}, {0, -1, 1}};
  for (int32_t w : {8, 7}) {
    const int32_t h = 4;
    PlaneArray out(w * h);
    ASSERT_EQ(ozmr_impl::ozmrCastEye_32f(v.p0, v.dx, v.dy, 1, 2, RayGridSize{4, 3}, out.ptrs(), RayGridSize{w, h}),
              StatusOk);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const double X = 4 + x, Y = 6 + y;
          const double want = v.p0[c] + X * v.dx[c] + Y * v.dy[c];
          EXPECT_EQ(out[c][y * w + x], want) << "w " << w << " ray (" << x << ", " << y << ")";
        }
  }
}

TEST(CastEye, BlockOffsetProductWrapsIn32Bits) {
  // 65536 * 65537 = 2^32 + 65536: the column offset is 65536
  const EyeView v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  PlaneArray out(4);
  ASSERT_EQ(ozmr_impl::ozmrCastEye_32f(v.p0, v.dx, v.dy, 65536, 0, RayGridSize{65537, 1}, out.ptrs(), RayGridSize{4, 1}),
            StatusOk);
  // p0 is zero and dx is 1 along x, so plane 0 holds the column itself. Without the wrap it would
  // start near 2^32. The last ray is 65536 + 3 = 65539, still exact in a float.
  EXPECT_EQ(out[0][0], 65536.0f);
  EXPECT_EQ(out[0][3], 65539.0f);
}

TEST(CastEye, EmptyGridWritesNothingAndOnlyOutputIsTested) {
  const EyeView v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  PlaneArray out(16);
  // The grid -4 x -4 has a product of 16, exactly the size of the planes, so testing only the
  // product for emptiness would let it write. Each dimension has to be tested by itself.
  for (RayGridSize g : {RayGridSize{0, 4}, RayGridSize{4, 0}, RayGridSize{-4, -4}, RayGridSize{-1, 3}})
    EXPECT_EQ(ozmr_impl::ozmrCastEye_32f(v.p0, v.dx, v.dy, 0, 0, RayGridSize{1, 1}, out.ptrs(), g), StatusOk);
  // Null view vectors are accepted here because the grid is empty; the null output below is
  // refused with a 4 x 4 grid.
  EXPECT_EQ(ozmr_impl::ozmrCastEye_32f(nullptr, nullptr, nullptr, 0, 0, RayGridSize{1, 1}, out.ptrs(), RayGridSize{0, 0}),
            StatusOk);
  EXPECT_EQ(ozmr_impl::ozmrCastEye_32f(v.p0, v.dx, v.dy, 0, 0, RayGridSize{1, 1}, nullptr, RayGridSize{4, 4}),
            StatusNullPointer);
  EXPECT_TRUE(allSentinel(out));
}

// ---------------------------------------------------------------- reflection

struct Layout {
  const char* name;
  int32_t n;
  size_t offset;
  bool vector;
};
// Only counts divisible by 4 expect the vector order. With n = 13 the scalar order applies to all
// 13 rays, not just to the one left after three groups of four. The shadow test reuses these sizes
// and offsets but ignores the flag.
const Layout kReflectLayouts[] = {
    {"aligned, n = 12", 12, 0, true},  {"off by 4, n = 12", 12, 4, true}, {"n = 5", 5, 0, false},
    {"n = 13, off by 8", 13, 8, false}, {"n = 3", 3, 0, false},
};

TEST(CastReflection, EachPathSumsTheDotProductInItsOrder) {
  bool ordersDiffer = false;
  for (const Layout& l : kReflectLayouts) {
    PlaneArray I(l.n, l.offset), N(l.n, l.offset), R(l.n, l.offset);
    MaskArray mask(l.n, l.offset);
    RaySeed r(81);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < l.n; ++i) {
        I[c][i] = r.wide();
        N[c][i] = r.uniform(-1, 1);
      }
    r.fillMask(mask);
    MaskArray maskBefore(l.n);
    // A copy taken before the call, needed both to choose the expected result and to show that the
    // kernel leaves the mask alone.
    for (int32_t i = 0; i < l.n; ++i) maskBefore[i] = mask[i];
    ASSERT_EQ(ozmr_impl::ozmrCastReflectionRay_32f(I.cptrs(), mask.data(), N.cptrs(), R.ptrs(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      const float xx = I[0][i] * N[0][i], yy = I[1][i] * N[1][i], zz = I[2][i] * N[2][i];
      const float dv = (xx + yy) + zz;
      // The scalar order adds x last. Both sums use the same three rounded products, so only the
      // order of addition can separate them.
      const float ds = (yy + zz) + xx;
      ordersDiffer |= bitsOf(dv) != bitsOf(ds);
      const float d = l.vector ? dv : ds;
      for (int c = 0; c < 3; ++c) {
        // An inactive ray is written as zero in all three planes rather than skipped, so stale
        // output does not remain.
        const float want = maskBefore[i] < 0 ? 0.0f : I[c][i] - N[c][i] * (d + d);
        EXPECT_TRUE(sameBits(R[c][i], want)) << l.name << ", ray " << i << ", plane " << c;
      }
      EXPECT_EQ(mask[i], maskBefore[i]) << "the mask is not written, ray " << i;
    }
    EXPECT_TRUE(R.guardsIntact() && mask.guardsIntact());
  }
  EXPECT_TRUE(ordersDiffer) << "the inputs do not tell the two dot orders apart";
}

TEST(CastReflection, MirrorsAboutUnitNormal) {
  PlaneArray I(4, 0, 0.0f), N(4, 0, 0.0f), R(4);
  MaskArray mask(4, 0, 0);
  // Here d = -1, so R = I - N * (-2) = (1, 0, -1 + 2) = (1, 0, 1). The other three rays are all
  // zero.
  I[0][0] = 1, I[2][0] = -1, N[2][0] = 1;  // (1, 0, -1) off the z = 0 plane
  ASSERT_EQ(ozmr_impl::ozmrCastReflectionRay_32f(I.cptrs(), mask.data(), N.cptrs(), R.ptrs(), 4), StatusOk);
  EXPECT_EQ(R[0][0], 1.0f);
  EXPECT_EQ(R[1][0], 0.0f);
  EXPECT_EQ(R[2][0], 1.0f);
}

TEST(CastReflection, NullPointersInCheckOrderAndEmptyCount) {
  PlaneArray I(4, 0, 1.0f), N(4, 0, 1.0f), R(4);
  MaskArray mask(4, 0, 0);
  // Each pass nulls one pointer and keeps the other three valid. The sentinel check at the end
  // also covers these calls, so a refused call must not have written anything.
  for (int k = 0; k < 4; ++k) {
    const Status st = ozmr_impl::ozmrCastReflectionRay_32f(
        k == 0 ? nullptr : I.cptrs(), k == 1 ? nullptr : mask.data(), k == 2 ? nullptr : N.cptrs(),
        k == 3 ? nullptr : R.ptrs(), 4);
    EXPECT_EQ(st, StatusNullPointer) << "pointer " << k;
  }
  EXPECT_EQ(ozmr_impl::ozmrCastReflectionRay_32f(I.cptrs(), mask.data(), N.cptrs(), R.ptrs(), 0), StatusOk);
  EXPECT_EQ(ozmr_impl::ozmrCastReflectionRay_32f(I.cptrs(), mask.data(), N.cptrs(), R.ptrs(), -4), StatusOk);
  EXPECT_TRUE(allSentinel(R));
}

// ---------------------------------------------------------------- shadow rays

struct ShadowRays {
  // N, H and s are inputs, D and c are outputs, and mask is both. The count is not stored, so run
  // must be given no more rays than the constructor was.
  PlaneArray N, H, D;
  FloatArray s, c;
  MaskArray mask;
  ShadowRays(int32_t n, size_t offset)
      : N(n, offset), H(n, offset), D(n, offset), s(n, offset), c(n, offset), mask(n, offset) {}
  Status run(const float light[3], int32_t n) {
    return ozmr_impl::ozmrCastShadowSO_32f(light, s.data(), N.cptrs(), H.cptrs(), mask.data(), c.data(), D.ptrs(), n);
  }
};

// Checks every ray against the plain rule: a block marks every dropped ray
// -1, a ray of the tail keeps a mask that was already negative.
void expectShadowRule(ShadowRays& r, const MaskArray& before, const float light[3], int32_t n, const char* name) {
  // Rays below this index are handled in groups of four: n = 7 gives 4, leaving rays 4 to 6 as the
  // tail.
  const int32_t blocksEnd = n / 4 * 4;
  for (int32_t i = 0; i < n; ++i) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = r.H[k][i] - light[k];
    const float dot = ((r.N[0][i] * d[0]) + (r.N[1][i] * d[1])) + (r.N[2][i] * d[2]);
    // Written as conditions for keeping, so a NaN in dot or s fails a comparison and drops the
    // ray. The sign of s picks the side: dot = -0.5 with s = -2 gives a product of 1, and the ray
    // is kept with c = 0.5.
    const bool keep = before[i] >= 0 && std::fabs(dot) >= kThreshold && r.s[i] * dot > 0.0f;
    EXPECT_TRUE(sameBits(r.c[i], keep ? std::fabs(dot) : 0.0f)) << name << ", ray " << i;
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(sameBits(r.D[k][i], keep ? d[k] : 0.0f)) << name << ", ray " << i << ", plane " << k;
    int32_t wantMask = before[i];
    // A ray that arrives with mask -7 leaves as -1 inside a block but stays -7 in the tail.
    // Callers can rely only on the sign.
    if (!keep && (i < blocksEnd || before[i] >= 0)) wantMask = -1;
    EXPECT_EQ(r.mask[i], wantMask) << name << ", ray " << i << (i < blocksEnd ? " (block)" : " (tail)");
  }
}

TEST(CastShadow, RandomRaysFollowTheRuleInBlocksAndTail) {
  const float light[3] = {0.5f, 4.0f, -1.0f};
  for (const Layout& l : kReflectLayouts) {
    // Adding 2 gives every layout a tail: 12 becomes 14, which is three blocks and two single
    // rays. The plain n = 3 has no block at all.
    for (int32_t n : {l.n, l.n + 2}) {
      ShadowRays r(n, l.offset);
      RaySeed g(91);
      g.fill(r.N, -1, 1);
      g.fill(r.H, -3, 3);
      for (int32_t i = 0; i < n; ++i) r.s[i] = (g.next() & 1) ? 1.0f : -1.0f;
      g.fillMask(r.mask);
      MaskArray before(n);
      for (int32_t i = 0; i < n; ++i) before[i] = r.mask[i];
      ASSERT_EQ(r.run(light, n), StatusOk);
      expectShadowRule(r, before, light, n, l.name);
      EXPECT_TRUE(r.D.guardsIntact() && r.c.guardsIntact() && r.mask.guardsIntact());
    }
  }
}

TEST(CastShadow, EdgeRaysInsideBlocksAndInTail) {
  // ray vectors D = H - L with L at the origin and N = (1, 0, 0): c = D_x
  struct Case {
    const char* what;
    float hx, s;
    int32_t mask;
    bool keep;
  };
  // The dot product equals hx in every case. The first two rows sit on either side of the
  // inclusive threshold, one float step apart.
  const Case cases[] = {
      {"threshold exactly, s c > 0, kept", kThreshold, 1.0f, 0, true},
      {"just below threshold", std::nextafter(kThreshold, 0.0f), 1.0f, 0, false},
      {"negative side, negative factor, kept", -0.5f, -2.0f, 3, true},
      {"s c = 0", 0.5f, 0.0f, 0, false},
      {"opposite sign", 0.5f, -1.0f, 0, false},
      {"NaN factor", 0.5f, kNaN, 0, false},
      {"NaN dot", kNaN, 1.0f, 0, false},
      {"already inactive -7", 0.5f, 1.0f, -7, false},
  };
  const float light[3] = {0, 0, 0};
  // n = 7: rays 0-3 one block, 4-6 the tail; each case at ray 1 and ray 5
  for (const Case& k : cases) {
    for (size_t offset : {size_t(0), size_t(4)}) {
      const int32_t n = 7;
      ShadowRays r(n, offset);
      for (int32_t i = 0; i < n; ++i) {
        // The filler rays are all kept, with dot = 1, so a dropped ray that disturbed its
        // neighbours in the block would show up.
        r.N[0][i] = 1, r.N[1][i] = 0, r.N[2][i] = 0;
        r.H[0][i] = 1, r.H[1][i] = 2, r.H[2][i] = 3;
        r.s[i] = 1;
        r.mask[i] = 0;
      }
      for (int32_t i : {1, 5}) {
        r.H[0][i] = k.hx;
        r.s[i] = k.s;
        r.mask[i] = k.mask;
      }
      MaskArray before(n);
      for (int32_t i = 0; i < n; ++i) before[i] = r.mask[i];
      ASSERT_EQ(r.run(light, n), StatusOk);
      expectShadowRule(r, before, light, n, k.what);
      for (int32_t i : {1, 5}) {
        // The mask survives if the ray is kept, or if it was already negative and lies in the
        // tail. Ray 1 with -7 becomes -1, so it counts as changed.
        EXPECT_EQ(r.mask[i] == k.mask, k.keep || (i == 5 && k.mask < 0)) << k.what << ", ray " << i;
        EXPECT_EQ(r.c[i] != 0.0f, k.keep) << k.what << ", ray " << i;
      }
      if (k.mask == -7) {
        EXPECT_EQ(r.mask[1], -1) << "inside a block";
        EXPECT_EQ(r.mask[5], -7) << "in the tail";
      }
    }
  }
}

TEST(CastShadow, NullPointersInCheckOrderLightUntested) {
  const float light[3] = {0, 0, 0};
  ShadowRays r(4, 0);
  for (int32_t i = 0; i < 4; ++i) r.mask[i] = 0;
  // s, N, H, mask, D, c
  for (int k = 0; k < 6; ++k) {
    // The indices follow the order listed above, not the parameter order: c comes before D in the
    // call but has index 5, and D has index 4.
    const Status st = ozmr_impl::ozmrCastShadowSO_32f(
        light, k == 0 ? nullptr : r.s.data(), k == 1 ? nullptr : r.N.cptrs(), k == 2 ? nullptr : r.H.cptrs(),
        k == 3 ? nullptr : r.mask.data(), k == 5 ? nullptr : r.c.data(), k == 4 ? nullptr : r.D.ptrs(), 4);
    EXPECT_EQ(st, StatusNullPointer) << "pointer " << k;
  }
  // A null light is accepted with a count of zero. The checks after it cover the refused calls
  // too: neither D nor the mask may have changed.
  EXPECT_EQ(ozmr_impl::ozmrCastShadowSO_32f(nullptr, r.s.data(), r.N.cptrs(), r.H.cptrs(), r.mask.data(), r.c.data(),
                                            r.D.ptrs(), 0),
            StatusOk);
  EXPECT_TRUE(allSentinel(r.D));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.mask[i], 0);
}

}  // namespace
