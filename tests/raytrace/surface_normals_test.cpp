/*
 * Checks the two calls that give each ray a surface normal: flat copies the normal of the hit
 * triangle, smooth blends three vertex normals by the ray's barycentric weights and normalises the
 * sum. A negative hit index means a miss and yields zeros. The layout table drives most tests
 * through both an aligned and a general path, since smooth results are exact on the general one
 * and only close on the aligned one. Outputs are three separate planes, and the null and
 * zero-count tests rely on their initial sentinel to prove that nothing was written.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "entries.h"
#include "support/rays_arrays.h"

namespace {

using namespace ozmr_test;

// This is 2^-23, and the tests compare it with a squared length, so the shortest normal that still
// counts is about 3.5e-4 long.
constexpr float kEpsilon = 1.1920929e-7f;

// Ray count and byte shift of the arrays, which together decide the path. In the table, aligned is
// true only for a shift of 0 with a count that is a multiple of 4, so n = 5 is general even
// without a shift.
struct Layout {
  const char* name;
  int32_t n;
  size_t offset;
  bool aligned;
};
const Layout kLayouts[] = {
    {"aligned, n = 12", 12, 0, true},
    {"aligned, n = 4", 4, 0, true},
    {"n = 5", 5, 0, false},
    {"off by 4, n = 12", 12, 4, false},
    {"off by 8, n = 9", 9, 8, false},
};

// Compares bits, so a plane entry overwritten by any other value, zero included, is noticed.
bool allSentinel(const PlaneArray& p) {
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < p[c].size(); ++i)
      if (bitsOf(p[c][i]) != bitsOf(kSentinel)) return false;
  return true;
}

// ---------------------------------------------------------------- flat

TEST(SurfFlatNormal, CopiesTheHitTrianglesNormalBitForBit) {
  const int32_t triangles = 6;
  for (const Layout& l : kLayouts) {
    FloatArray normals(3 * triangles, l.offset);
    RaySeed r(101);
    r.fill(normals, -1, 1);
    // The quiet bit is clear in this pattern. Arithmetic on it would typically return the quieted
    // 0x7FE00001, so only a plain copy passes.
    normals[3 * 2 + 1] = std::bit_cast<float>(0x7FA00001u);  // a signalling NaN payload
    normals[3 * 4 + 2] = -0.0f;
    MaskArray hit(l.n, l.offset);
    // The range is -2 to 5, so about a quarter of the rays miss. The lines below then force
    // particular groups of four.
    for (int32_t i = 0; i < l.n; ++i) hit[i] = static_cast<int32_t>(r.next() % (triangles + 2)) - 2;
    for (int32_t i = 0; i < 4 && i < l.n; ++i) hit[i] = 2;         // a group of equal indices
    // Gives -5 to -8, so negative values other than -1 must count as misses too.
    for (int32_t i = 4; i < 8 && i < l.n; ++i) hit[i] = -1 - i;    // a group without hits
    // Brings the -0 and the NaN into a group of mixed indices, in the layouts with 12 rays.
    if (l.n > 9) hit[9] = 4, hit[10] = 2;
    PlaneArray out(l.n, l.offset);
    ASSERT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(normals.data(), hit.data(), out.ptrs(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i)
      for (int c = 0; c < 3; ++c) {
        // The miss test comes first, so a negative index is not used to read normals. A miss must
        // give +0 exactly.
        const uint32_t want = hit[i] < 0 ? 0u : bitsOf(normals[3 * hit[i] + c]);
        EXPECT_EQ(bitsOf(out[c][i]), want) << l.name << ", ray " << i << ", plane " << c;
      }
    EXPECT_TRUE(out.guardsIntact());
  }
}

TEST(SurfFlatNormal, NullInputsRefusedWhateverTheCount) {
  FloatArray normals(3, 0, 1.0f);
  MaskArray hit(4, 0, 0);
  PlaneArray out(4);
  for (int32_t n : {4, 0, -1}) {
    EXPECT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(nullptr, hit.data(), out.ptrs(), n), StatusNullPointer);
    EXPECT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(normals.data(), nullptr, out.ptrs(), n), StatusNullPointer);
  }
  EXPECT_TRUE(allSentinel(out));
  // A null output is accepted when there is nothing to write, while the null inputs above are
  // refused even at count 0.
  EXPECT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(normals.data(), hit.data(), nullptr, 0), StatusOk);
  EXPECT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(normals.data(), hit.data(), out.ptrs(), 0), StatusOk);
  EXPECT_TRUE(allSentinel(out));
}

// ---------------------------------------------------------------- smooth

// A small mesh: random vertex normals, triangles with k integers each.
struct SmoothScene {
  // Integers per triangle in indices: 4 leaves an unused one after the three vertex numbers, 3
  // packs them. It is also handed to the library as the stride.
  int32_t k;
  FloatArray vertexNormals;
  MaskArray indices;
  MaskArray hit;
  PlaneArray uv;  // planes 0 and 1 used
  PlaneArray out;
  // Fills the scene from one seed. The fourth integer of a padded triangle keeps the -99 fill,
  // which is no valid vertex. Hits run from -3 to triangles - 1, and v is drawn below 1 - u so
  // that the third weight does not go negative. Rays 4 to 7 are a group of misses, and ray 0
  // surely hits.
  SmoothScene(const Layout& l, int32_t k_, int32_t vertices, int32_t triangles, uint32_t seed)
      : k(k_), vertexNormals(3 * vertices, l.offset), indices(k_ * triangles, l.offset, -99), hit(l.n, l.offset),
        uv(l.n, l.offset), out(l.n, l.offset) {
    RaySeed r(seed);
    r.fill(vertexNormals, -2, 2);
    for (int32_t t = 0; t < triangles; ++t)
      for (int j = 0; j < 3; ++j) indices[t * k + j] = static_cast<int32_t>(r.next() % vertices);
    for (int32_t i = 0; i < l.n; ++i) {
      hit[i] = static_cast<int32_t>(r.next() % (triangles + 3)) - 3;
      const float u = r.uniform(0, 1);
      uv[0][i] = u;
      uv[1][i] = r.uniform(0, 1 - u);
    }
    for (int32_t i = 4; i < 8 && i < l.n; ++i) hit[i] = -1;
    if (l.n > 0) hit[0] = 0;
  }
  const float* uvPlanes[2];
  // Refreshes the two plane pointers before the call. n is separate from the array size so that a
  // test can pass 0 or a negative count.
  Status run(int32_t n) {
    uvPlanes[0] = uv[0].data();
    uvPlanes[1] = uv[1].data();
    return ozmr_impl::ozmrSurfSmoothNormal_32f(vertexNormals.data(), indices.data(), hit.data(), uvPlanes,
                                               out.ptrs(), n, k);
  }
  // the blend and its squared length, in the library's float order
  void blend(int32_t i, float n[3], float& L) const {
    // The ray must be a hit, because a negative t would index before the arrays.
    const int32_t t = hit[i];
    const float u = uv[0][i], v = uv[1][i];
    // u weights the first vertex, v the second and the remainder the third: u = 0.25 and v = 0.5
    // leave 0.25. Keep the grouping here and in the sums below, as the general path is compared
    // bit for bit.
    const float w = (1.0f - u) - v;
    const float* N0 = &vertexNormals.data()[3 * indices[t * k]];
    const float* N1 = &vertexNormals.data()[3 * indices[t * k + 1]];
    const float* N2 = &vertexNormals.data()[3 * indices[t * k + 2]];
    for (int c = 0; c < 3; ++c) n[c] = ((N0[c] * u) + (N1[c] * v)) + (N2[c] * w);
    L = ((n[0] * n[0]) + (n[1] * n[1])) + (n[2] * n[2]);
  }
};

TEST(SurfSmoothNormal, GeneralPathNormalisesByDivision) {
  for (const Layout& l : kLayouts) {
    if (l.aligned) continue;
    SmoothScene s(l, 4, 20, 10, 111);
    ASSERT_EQ(s.run(l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      float n[3] = {0, 0, 0}, L = 0;
      if (s.hit[i] >= 0) s.blend(i, n, L);
      for (int c = 0; c < 3; ++c) {
        // A miss or a squared length below the limit gives +0. Everything stays in float, since a
        // detour through double could change the last bit.
        const float want = (s.hit[i] < 0 || L < kEpsilon) ? 0.0f : n[c] / std::sqrt(L);
        EXPECT_TRUE(sameBits(s.out[c][i], want)) << l.name << ", ray " << i << ", plane " << c;
      }
    }
    EXPECT_TRUE(s.out.guardsIntact());
  }
}

TEST(SurfSmoothNormal, AlignedPathAgreesWithinTheRefinedEstimate) {
  // the reciprocal square-root estimate belongs to the processor: a refined
  // estimate is good to a few units in the last place of a unit vector,
  // here allowed 2^-20
  const double tolerance = std::ldexp(1.0, -20);
  for (const Layout& l : kLayouts) {
    if (!l.aligned) continue;
    SmoothScene s(l, 4, 20, 10, 112);
    ASSERT_EQ(s.run(l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      if (s.hit[i] < 0) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(bitsOf(s.out[c][i]), 0u) << l.name << ", ray " << i;
        continue;
      }
      float n[3], L;
      s.blend(i, n, L);
      // Guards the comparison below: a blend at or under the limit would be zeroed by this path,
      // not normalised.
      ASSERT_GT(L, kEpsilon);
      const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(s.out[c][i], n[c] / length, tolerance) << l.name << ", ray " << i << ", plane " << c;
    }
    EXPECT_TRUE(s.out.guardsIntact());
  }
}

// Three rays of one hand-made triangle on a chosen path.
struct TinyCase {
  const char* what;
  float n0[3], n1[3], n2[3];
  float u, v;
  // Used as it stands on the general path, and on the aligned one unless zeroAligned is set.
  double want[3];    // expected normal (within 2^-20)
  bool zeroAligned;  // the aligned path gives signed zeros instead
};

void runTiny(const TinyCase& t, bool aligned) {
  // With no shift, four rays take the aligned path and five the general one, as in the layout
  // table.
  const int32_t n = aligned ? 4 : 5;
  FloatArray vn(12, 0);
  for (int c = 0; c < 3; ++c) vn[c] = t.n0[c], vn[3 + c] = t.n1[c], vn[6 + c] = t.n2[c];
  MaskArray indices(4, 0, 0);
  indices[0] = 0, indices[1] = 1, indices[2] = 2, indices[3] = 77;  // the fourth is never read
  MaskArray hit(n, 0, 0);
  FloatArray u(n, 0, t.u), v(n, 0, t.v);
  PlaneArray out(n);
  const float* uv[2] = {u.data(), v.data()};
  ASSERT_EQ(ozmr_impl::ozmrSurfSmoothNormal_32f(vn.data(), indices.data(), hit.data(), uv, out.ptrs(), n, 4), StatusOk);
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      if (aligned && t.zeroAligned) {
        // This equality takes either sign of zero; the signs themselves are pinned in the next
        // test.
        EXPECT_EQ(out[c][i], 0.0f) << t.what << " aligned, plane " << c;
      } else {
        EXPECT_NEAR(out[c][i], t.want[c], std::ldexp(1.0, -20)) << t.what << (aligned ? " aligned" : " general");
      }
    }
}

TEST(SurfSmoothNormal, HandMadeTrianglesOnBothPaths) {
  // Each square is 2^-24 and their sum 2^-23. The general path zeroes only below the limit, so it
  // still normalises: 2^-12 / 2^-11.5 = 0.7071, which is h. The aligned path zeroes at the limit
  // as well.
  const float e = std::ldexp(1.0f, -12);  // two components of 2^-12: squared length exactly epsilon
  const double h = std::sqrt(0.5);
  const TinyCase cases[] = {
      {"u = 1 gives the first normal normalised", {3, 0, 4}, {0, 1, 0}, {0, 0, 1}, 1, 0, {0.6, 0, 0.8}, false},
      {"equal normals of length 2 halved", {0, 2, 0}, {0, 2, 0}, {0, 2, 0}, 0.25f, 0.25f, {0, 1, 0}, false},
      {"third vertex at u = v = 0", {1, 0, 0}, {0, 1, 0}, {0, 0, -5}, 0, 0, {0, 0, -1}, false},
      {"weighted sum zero", {1, 0, 0}, {-1, 0, 0}, {7, 7, 7}, 0.5f, 0.5f, {0, 0, 0}, false},
      {"squared length exactly epsilon", {e, -e, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0, {h, -h, 0}, true},
  };
  for (const TinyCase& t : cases) {
    runTiny(t, false);
    runTiny(t, true);
  }
}

TEST(SurfSmoothNormal, EpsilonLengthGivesZerosWithTheBlendsSigns) {
  const float e = std::ldexp(1.0f, -12);
  FloatArray vn(9, 0, 0.0f);
  vn[0] = e, vn[1] = -e;
  MaskArray indices(4, 0, 0);
  indices[1] = 1, indices[2] = 2;
  MaskArray hit(4, 0, 0);
  FloatArray u(4, 0, 1.0f), v(4, 0, 0.0f);
  PlaneArray out(4);
  const float* uv[2] = {u.data(), v.data()};
  ASSERT_EQ(ozmr_impl::ozmrSurfSmoothNormal_32f(vn.data(), indices.data(), hit.data(), uv, out.ptrs(), 4, 4), StatusOk);
  // With u = 1 the blend is the first normal, (e, -e, 0). Its length is zeroed but the signs stay,
  // so y becomes -0.
  EXPECT_EQ(bitsOf(out[0][0]), 0x00000000u);
  EXPECT_EQ(bitsOf(out[1][0]), 0x80000000u);
  EXPECT_EQ(bitsOf(out[2][0]), 0x00000000u);
}

TEST(SurfSmoothNormal, PackedAndPaddedIndexArraysReadTheSameVertices) {
  for (const Layout& l : kLayouts) {
    SmoothScene padded(l, 4, 15, 8, 121);
    // Triangle 2 starts at integer 6 here and at integer 8 in the padded scene. Both scenes share
    // the layout and thus the path, so even the estimated results must agree in every bit.
    SmoothScene packed(l, 3, 15, 8, 121);
    // same triangles and rays, only the index layout differs
    for (int32_t t = 0; t < 8; ++t)
      for (int j = 0; j < 3; ++j) packed.indices[t * 3 + j] = padded.indices[t * 4 + j];
    for (int32_t i = 0; i < l.n; ++i) {
      packed.hit[i] = padded.hit[i];
      packed.uv[0][i] = padded.uv[0][i];
      packed.uv[1][i] = padded.uv[1][i];
    }
    for (int32_t i = 0; i < packed.vertexNormals.size(); ++i) packed.vertexNormals[i] = padded.vertexNormals[i];
    ASSERT_EQ(padded.run(l.n), StatusOk);
    ASSERT_EQ(packed.run(l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(sameBits(packed.out[c][i], padded.out[c][i])) << l.name << ", ray " << i << ", plane " << c;
  }
}

TEST(SurfSmoothNormal, NullPointersInCheckOrderAndEmptyCount) {
  const Layout l = kLayouts[0];
  SmoothScene s(l, 4, 4, 2, 131);
  const float* uv[2] = {s.uv[0].data(), s.uv[1].data()};
  // vertex normals, triangle indices, hit triangles, barycentric planes, output
  for (int k = 0; k < 5; ++k) {
    // One pointer is null per round and the others are valid, so each check is exercised alone. No
    // round may touch the output, which is checked at the end.
    const Status st = ozmr_impl::ozmrSurfSmoothNormal_32f(
        k == 0 ? nullptr : s.vertexNormals.data(), k == 1 ? nullptr : s.indices.data(),
        k == 2 ? nullptr : s.hit.data(), k == 3 ? nullptr : uv, k == 4 ? nullptr : s.out.ptrs(), l.n, 4);
    EXPECT_EQ(st, StatusNullPointer) << "pointer " << k;
  }
  for (int32_t n : {0, -4}) EXPECT_EQ(s.run(n), StatusOk);
  EXPECT_TRUE(allSentinel(s.out));
}

// An array base placed so that entry `index` of three floats each lands on
// `entry`: the test reaches a huge index without a huge array.
const float* baseForEntry(const float* entry, int64_t index) {
  // Steps back 12 bytes per index, so base + 12 * index is entry again. The 64-bit index keeps the
  // product from overflowing, and nothing but that one entry may be read through the result.
  return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(entry) - uintptr_t(3 * index * 4));
}

TEST(SurfaceNormals, IndicesWhoseTripleExceeds32BitsReadTheirOwnEntry) {
  // 3 * big is 2400000000, which in 32 bits would wrap to -1894967296 and read far from the entry.
  const int32_t big = 800000000;  // 3 * big is above INT32_MAX
  FloatArray entry(3, 0);
  entry[0] = 0.0f, entry[1] = 3.0f, entry[2] = -4.0f;
  MaskArray hit(1, 0, big);
  PlaneArray out(1);
  ASSERT_EQ(ozmr_impl::ozmrSurfFlatNormal_32f(baseForEntry(entry.data(), big), hit.data(), out.ptrs(), 1), StatusOk);
  EXPECT_EQ(out[0][0], 0.0f);
  EXPECT_EQ(out[1][0], 3.0f);
  EXPECT_EQ(out[2][0], -4.0f);

  MaskArray indices(4, 0, big);  // all three vertices of triangle 0 are vertex `big`
  // The ray hits triangle 0, so only the vertex lookup meets the huge index.
  MaskArray first(1, 0, 0);
  FloatArray u(1, 0, 0.25f), v(1, 0, 0.5f);
  const float* uv[2] = {u.data(), v.data()};
  ASSERT_EQ(ozmr_impl::ozmrSurfSmoothNormal_32f(baseForEntry(entry.data(), big), indices.data(), first.data(), uv,
                                                out.ptrs(), 1, 4),
            StatusOk);
  // The weights 0.25, 0.5 and 0.25 add up to 1, so the blend is (0, 3, -4) again, and dividing by
  // its length 5 gives (0, 0.6, -0.8).
  EXPECT_NEAR(out[0][0], 0.0f, 1e-6);
  EXPECT_NEAR(out[1][0], 0.6f, 1e-6);
  EXPECT_NEAR(out[2][0], -0.8f, 1e-6);
}

}  // namespace
