/*
 * Checks three library entry points: the bounding box of a vertex array, the per-triangle
 * acceleration records and the unit triangle normals. Boxes and normals are held against plain
 * reference functions run on the same input, records against literal words, mostly bit by bit, so
 * a wrong zero sign or last place fails. Output often goes to a guarded buffer, whose guards catch
 * writes past the ends and whose fill shows what a call left alone. The remaining tests pin the
 * rules for null pointers, counts below one, NaN, degenerate triangles and thread counts.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "entries.h"
#include "support/core_controls.h"
#include "support/guarded_buffer.h"
#include "support/raytrace_scene.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::Mesh;
using ozmr_test::ScopedThreads;
using ozmr_test::Vec3;

// Copying the bytes keeps what == hides: +0 and -0 compare equal as floats but give 0x00000000 and
// 0x80000000, and a NaN differs from itself though its bits match.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- bounding box -----------------------------------------------------

// The box as written plainly: skip what is not a number, then the margin.
BoundingBox referenceBox(const std::vector<float>& v, int32_t n) {
  // Inverted extremes let the first number on an axis replace both ends. An axis without one keeps
  // FLT_MAX and -FLT_MAX, which then also set the margin for the other axes.
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) {
      const float x = v[3 * size_t(i) + a];
      if (std::isnan(x)) continue;
      lo[a] = std::min(lo[a], x);
      hi[a] = std::max(hi[a], x);
    }
  // One margin serves all three axes, scaled by the largest magnitude found. The FLT_MIN floor
  // keeps it above zero for a box at the origin.
  float big = FLT_MIN;
  for (int a = 0; a < 3; ++a) big = std::max({big, std::fabs(lo[a]), std::fabs(hi[a])});
  const float m = 0.0001f * big;
  return {lo[0] - m, lo[1] - m, lo[2] - m, hi[0] + m, hi[1] + m, hi[2] + m};
}

// Walks each box as six consecutive floats from minX, minima first, so it depends on BoundingBox
// keeping that order without gaps.
void expectBoxBits(const BoundingBox& got, const BoundingBox& want, const char* what) {
  const float* g = &got.minX;
  const float* w = &want.minX;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(bitsOf(g[i]), bitsOf(w[i])) << what << ": field " << i << " got " << g[i] << " want " << w[i];
}

TEST(SetBoundBox, NoVerticesGiveTheInvertedBox) {
  for (int32_t n : {0, -1, -100}) {
    const float v[3] = {1, 2, 3};
    BoundingBox box;
    ASSERT_EQ(ozmr_impl::ozmrSetBoundBox_32f(v, n, &box), StatusOk);
    const float* f = &box.minX;
    // With no vertex the margin is 0.0001 * FLT_MAX, so each minimum is about 0.9999 * FLT_MAX, or
    // 0x7F7FF971, and each maximum is its negative. The values in v must leave no trace.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(f[i]), 0x7F7FF971u) << "n " << n << " min " << i;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(bitsOf(f[i]), 0xFF7FF971u) << "n " << n << " max " << i;
  }
}

TEST(SetBoundBox, OneVertexAtTheOriginGetsASubnormalMargin) {
  const float v[3] = {0, 0, 0};
  BoundingBox box;
  ASSERT_EQ(ozmr_impl::ozmrSetBoundBox_32f(v, 1, &box), StatusOk);
  const float* f = &box.minX;
  // The FLT_MIN floor sets the margin here: 0.0001 * 2^-126 is 838.86 steps of 2^-149, rounded to
  // 839 = 0x347. The minima carry the sign bit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(f[i]), 0x80000347u) << "min " << i;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(bitsOf(f[i]), 0x00000347u) << "max " << i;
}

TEST(SetBoundBox, NullVerticesWriteNothing) {
  BoundingBox box;
  std::memset(&box, 0x5A, sizeof box);
  EXPECT_EQ(ozmr_impl::ozmrSetBoundBox_32f(nullptr, 4, &box), StatusNullPointer);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&box);
  for (size_t i = 0; i < sizeof box; ++i) EXPECT_EQ(p[i], 0x5A) << "byte " << i;
}

TEST(SetBoundBox, MatchesPlainFoldForEveryCountAndAlignment) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-26, 26);
  // Counts up to 23 give both whole groups and leftovers to a loop that takes 4, 8 or 16 vertices
  // at a time.
  for (int32_t n = 1; n <= 23; ++n) {
    for (size_t offset : {0u, 4u, 8u, 12u}) {
      GuardedBuffer buf(sizeof(float) * 3 * size_t(n), offset);
      std::vector<float> v(3 * size_t(n));
      for (float& x : v) x = std::ldexp(mant(rng), expo(rng));  // 1e-8 to 1e8
      // Index n is the x of vertex n / 3 here: for n = 6, v[6] belongs to vertex 2.
      if (n % 3 == 0) v[size_t(n)] = kNaN;                    // some vertex has a NaN
      // For n = 1 this removes the only x, so that axis stays inverted and its FLT_MAX magnitude
      // sets the margin of y and z too.
      if (n % 4 == 1) v[0] = kNaN;                            // even the first lane
      std::memcpy(buf.data(), v.data(), v.size() * 4);
      BoundingBox box;
      ASSERT_EQ(ozmr_impl::ozmrSetBoundBox_32f(buf.as<float>(), n, &box), StatusOk);
      const std::string what = "n " + std::to_string(n) + " offset " + std::to_string(offset);
      expectBoxBits(box, referenceBox(v, n), what.c_str());
      EXPECT_TRUE(buf.guardsIntact()) << what;
    }
  }
}

TEST(SetBoundBox, NaNCoordinatesNeverEnter) {
  // all x are NaN: the x extent stays the inverted one
  const float v[] = {kNaN, 1, 2, kNaN, -3, 4, kNaN, 0, 0, kNaN, 5, -6, kNaN, 1, 1};
  BoundingBox box;
  ASSERT_EQ(ozmr_impl::ozmrSetBoundBox_32f(v, 5, &box), StatusOk);
  EXPECT_EQ(bitsOf(box.minX), bitsOf(FLT_MAX - 0.0001f * FLT_MAX));
  EXPECT_EQ(bitsOf(box.maxX), bitsOf(-FLT_MAX + 0.0001f * FLT_MAX));
  EXPECT_FALSE(std::isnan(box.minY));
  // The margin is about 3.4e34, where neighbouring floats lie far more than 3 apart, so the -3 is
  // lost in rounding.
  EXPECT_EQ(box.minY, -3 - 0.0001f * FLT_MAX);  // the empty x extent dominates the margin
}

// ---- acceleration records ---------------------------------------------

TEST(TriangleAccelGetSize, ReportsFortyBytes) {
  // The record tests below use a literal 40 as their stride, so a new record size means changing
  // them as well.
  int32_t size = -1;
  EXPECT_EQ(ozmr_impl::ozmrTriangleAccelGetSize(&size), StatusOk);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(ozmr_impl::ozmrTriangleAccelGetSize(nullptr), StatusNullPointer);
}

struct RecordCase {
  const char* name;
  Vec3 a, b, c;
  // In the rows below the first word is 33, 18 or 6 for a normal dominant in z, y or x, with the
  // top bit added when both other parts are zero. With N = (A - C) x (B - C), the "tilted, z
  // dominant" row has N = (-1, -1, 2): dividing by N[z] gives -0.5 in words 1 and 3, and word 2
  // between them is C's z, 0.5. A degenerate triangle gives ten zero words.
  uint32_t bits[10];  // axes, then the nine floats in record order
};

// Expected values worked out by hand and in double precision, rounded once.
const RecordCase kRecordCases[] = {
    {"plane z = 5", {0, 0, 5}, {1, 0, 5}, {0, 1, 5},
     {0x80000021u, 0, 0x40A00000u, 0, 0, 0x3F800000u, 0x3F800000u, 0xBF800000u, 0, 0xBF800000u}},
    {"plane y = 2: edges times -1 / N[y]", {0, 2, 0}, {1, 2, 0}, {0, 2, 1},
     {0x80000012u, 0, 0x40000000u, 0, 0, 0x3F800000u, 0x3F800000u, 0xBF800000u, 0, 0xBF800000u}},
    {"tilted, z dominant", {0, 0, 0}, {2, 0, 1}, {0, 1, 0.5f},
     {33u, 0xBF000000u, 0x3F000000u, 0xBF000000u, 0, 0x3F800000u, 0x3F800000u, 0xBF000000u, 0, 0xBF000000u}},
    {"tilted, y dominant", {0.1f, 0.2f, 0.3f}, {1.7f, -0.4f, 0.9f}, {0.3f, 1.1f, -2.5f},
     {18u, 0x3E7DC61Fu, 0x3F8CCCCDu, 0x3EADA281u, 0x3E99999Au, 0xC0200000u, 0xBE9BD37Au, 0xBF3D37A6u,
      0x3D321643u, 0xBF1BD37Au}},
    {"tie |Nx| = |Ny| goes to x", {1, 1, 0}, {0, 0, 0}, {0, 0, 1},
     {6u, 0xBF800000u, 0, 0x80000000u, 0, 0x3F800000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F800000u}},
    {"tie |Nz| = |Nx| does not go to z", {1, 0, 1}, {0, 1, 0}, {0, 0, 0},
     {6u, 0x80000000u, 0, 0xBF800000u, 0, 0, 0xBF800000u, 0x80000000u, 0x80000000u, 0xBF800000u}},
    {"tie |Nz| = |Ny| does not go to z", {0, 1, 1}, {1, 0, 0}, {0, 0, 0},
     {18u, 0, 0, 0xBF800000u, 0, 0, 0xBF800000u, 0x80000000u, 0x80000000u, 0xBF800000u}},
    {"two equal vertices", {1, 2, 3}, {1, 2, 3}, {4, 5, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"three equal vertices", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(TriangleAccelInit, RecordBytes) {
  Mesh m;
  // One call builds all the records, so record t must match row t, and a degenerate triangle still
  // takes up a record.
  for (const RecordCase& c : kRecordCases) m.addTriangle(c.a, c.b, c.c);
  const int32_t n = m.triangleCount();
  GuardedBuffer out(40 * size_t(n), 4, 0xCD);
  ASSERT_EQ(ozmr_impl::ozmrTriangleAccelInit(out.as<TriangleAccel>(), m.vertices.data(), m.indices.data(), n),
            StatusOk);
  EXPECT_TRUE(out.guardsIntact());
  for (int32_t t = 0; t < n; ++t) {
    uint32_t got[10];
    std::memcpy(got, out.data() + 40 * size_t(t), 40);
    for (int f = 0; f < 10; ++f)
      EXPECT_EQ(got[f], kRecordCases[t].bits[f])
          << kRecordCases[t].name << ": field " << f << " got 0x" << std::hex << got[f] << " want 0x"
          << kRecordCases[t].bits[f] << std::dec << " (" << floatOf(got[f]) << ")";
  }
}

TEST(TriangleAccelInit, FlagsTinyOffAxisPartsOnTheUnnormalisedNormal) {
  // N = (1e-17, 1e-17, 1): both off-axis parts below DBL_EPSILON, yet not zero
  Mesh m;
  m.addTriangle({1, 0, 0}, {0, 1, 1e-17f}, {0, 0, 0});
  TriangleAccel r;
  ozmr_impl::ozmrTriangleAccelInit(&r, m.vertices.data(), m.indices.data(), 1);
  EXPECT_EQ(r.axes, 0x80000021u);
  EXPECT_EQ(bitsOf(r.nu), 0u);
  EXPECT_EQ(bitsOf(r.nv), 0u);

  // N = (0, -e, 1): flagged only while e is below DBL_EPSILON, strictly,
  // however small e is next to a float's epsilon
  struct Case {
    float e;
    uint32_t axes;
  };
  // DBL_EPSILON is 2^-52, so 2^-53 sets the flag and 2^-52 itself does not. N[z] is 1, so an
  // unflagged nv is simply -e, and a flagged one is stored as zero.
  for (const Case& c : {Case{0x1p-53f, 0x80000021u}, Case{0x1p-52f, 33u}, Case{1e-10f, 33u}}) {
    Mesh t;
    t.addTriangle({1, 0, 0}, {0, 1, c.e}, {0, 0, 0});
    TriangleAccel q;
    ozmr_impl::ozmrTriangleAccelInit(&q, t.vertices.data(), t.indices.data(), 1);
    EXPECT_EQ(q.axes, c.axes) << "e " << c.e;
    EXPECT_EQ(bitsOf(q.nu), 0u) << "e " << c.e;
    EXPECT_EQ(q.nv, c.axes == 33u ? -c.e : 0.0f) << "e " << c.e;
  }
}

TEST(TriangleAccelInit, FourthIndexIsNeverRead) {
  Mesh a = ozmr_test::makeRandomSoup(5, 40);
  Mesh b = a;
  for (size_t t = 0; t < size_t(a.triangleCount()); ++t) {
    a.indices[4 * t + 3] = 0;
    // These are huge negative values, different for each triangle, so using one as a vertex index
    // would reach far outside the vertices or change the records.
    b.indices[4 * t + 3] = static_cast<int32_t>(0x80000000u + t * 7919u);
  }
  std::vector<TriangleAccel> ra(40), rb(40);
  ozmr_impl::ozmrTriangleAccelInit(ra.data(), a.vertices.data(), a.indices.data(), 40);
  ozmr_impl::ozmrTriangleAccelInit(rb.data(), b.vertices.data(), b.indices.data(), 40);
  EXPECT_EQ(std::memcmp(ra.data(), rb.data(), 40 * 40), 0);
}

TEST(TriangleAccelInit, CountBelowOneWritesNothing) {
  Mesh m = ozmr_test::makeRandomSoup(1, 2);
  for (int32_t n : {0, -1, INT32_MIN}) {
    GuardedBuffer out(80, 0, 0xCD);
    EXPECT_EQ(ozmr_impl::ozmrTriangleAccelInit(out.as<TriangleAccel>(), m.vertices.data(), m.indices.data(), n),
              StatusOk);
    for (size_t i = 0; i < 80; ++i) ASSERT_EQ(out.data()[i], 0xCD) << "n " << n << " byte " << i;
    EXPECT_TRUE(out.guardsIntact());
  }
}

// ---- triangle normals -------------------------------------------------

void referenceNormal(const Mesh& m, int32_t t, float out[3]) {
  // Widening before the subtraction and rounding to float only in the final cast matter, because
  // the results are compared by bits.
  const Vec3 A = m.corner(t, 0), B = m.corner(t, 1), C = m.corner(t, 2);
  const double e1[3] = {double(A.x) - C.x, double(A.y) - C.y, double(A.z) - C.z};
  const double e2[3] = {double(B.x) - C.x, double(B.y) - C.y, double(B.z) - C.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e2[2] * e1[0],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double q = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // The limit applies to the squared length, so a normal shorter than about 1.5e-8 becomes +0 on
  // all axes. This also keeps a zero length out of the division.
  for (int a = 0; a < 3; ++a) out[a] = q < DBL_EPSILON ? 0.0f : static_cast<float>(n[a] / std::sqrt(q));
}

TEST(TriangleNormal, FollowsAMinusCCrossBMinusC) {
  Mesh m;
  // A - C = (0, -1, 0) and B - C = (1, -1, 0), so z = 0 * -1 - (-1 * 1) = 1. The opposite operand
  // order would give -1.
  m.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  float n[3] = {9, 9, 9};
  ASSERT_EQ(ozmr_impl::ozmrTriangleNormal_32f(m.vertices.data(), m.indices.data(), n, 1), StatusOk);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 1.0f);
}

TEST(TriangleNormal, DegenerateAndTinyTrianglesGetZero) {
  Mesh m;
  m.addTriangle({1, 2, 3}, {1, 2, 3}, {4, 5, 6});             // two equal vertices
  m.addTriangle({0, 0, 0}, {1e-9f, 0, 0}, {0, 1e-9f, 0});     // legs of 1e-9: |N| = 1e-18
  m.addTriangle({0, 0, 0}, {1e-4f, 0, 0}, {0, 1e-4f, 0});     // |N|^2 = 1e-16 < DBL_EPSILON
  m.addTriangle({0, 0, 0}, {1e-3f, 0, 0}, {0, 1e-3f, 0});     // large enough
  float n[12];
  std::fill(n, n + 12, 7.0f);
  ASSERT_EQ(ozmr_impl::ozmrTriangleNormal_32f(m.vertices.data(), m.indices.data(), n, 4), StatusOk);
  // Floats 0 to 8 belong to the first three triangles. The last one has |N|^2 = 1e-12, well above
  // the limit, and gets a unit normal.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bitsOf(n[i]), 0u) << "float " << i;
  EXPECT_EQ(n[9], 0.0f);
  EXPECT_EQ(n[10], 0.0f);
  EXPECT_EQ(n[11], 1.0f);
  // the acceleration record of the tiny triangle is an ordinary one
  TriangleAccel r[2];
  // Four indices on is triangle 1, so r covers the legs of 1e-9 and 1e-4. Both normals point along
  // z, and their records are filled in although their unit normals are zero.
  ozmr_impl::ozmrTriangleAccelInit(r, m.vertices.data(), m.indices.data() + 4, 2);
  EXPECT_EQ(r[0].axes, 0x80000021u);
  EXPECT_EQ(r[1].axes, 0x80000021u);
}

TEST(TriangleNormal, PointersAreTestedBeforeAnythingIsWritten) {
  Mesh m = ozmr_test::makeRandomSoup(2, 3);
  float n[9];
  std::fill(n, n + 9, 7.0f);
  const float* v = m.vertices.data();
  const int32_t* ix = m.indices.data();
  EXPECT_EQ(ozmr_impl::ozmrTriangleNormal_32f(nullptr, ix, n, 3), StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrTriangleNormal_32f(v, nullptr, n, 3), StatusNullPointer);
  EXPECT_EQ(ozmr_impl::ozmrTriangleNormal_32f(v, ix, nullptr, 3), StatusNullPointer);
  // The pointer check comes before the count check: -5 with valid pointers would be StatusOk.
  EXPECT_EQ(ozmr_impl::ozmrTriangleNormal_32f(nullptr, nullptr, nullptr, -5), StatusNullPointer);
  for (float x : n) EXPECT_EQ(x, 7.0f);
  for (int32_t c : {0, -1}) {
    EXPECT_EQ(ozmr_impl::ozmrTriangleNormal_32f(v, ix, n, c), StatusOk);
    for (float x : n) EXPECT_EQ(x, 7.0f) << "count " << c;
  }
}

TEST(TriangleNormal, SameBitsAtAnyThreadCountAndMatchesReference) {
  Mesh m = ozmr_test::makeRandomSoup(3, 1001, 0.3f);
  // every seventh triangle degenerate, some pairs both degenerate
  for (int32_t t = 0; t < m.triangleCount(); t += 7) m.indices[4 * size_t(t) + 1] = m.indices[4 * size_t(t)];
  // Triangle 7 is degenerate already, so this makes two neighbours in a row.
  m.indices[4 * 8 + 1] = m.indices[4 * 8];
  // Triangle 0 is degenerate, so count 1 holds nothing but a zero normal. The counts 1, 2 and 3
  // also lie below the thread count of 8.
  for (int32_t count : {1, 2, 3, 17, 1001}) {
    std::vector<std::vector<uint8_t>> results;
    for (int32_t threads : {1, 3, 8, 0, -4}) {
      ScopedThreads scoped(threads);
      GuardedBuffer out(12 * size_t(count), 8, 0xCD);
      ASSERT_EQ(ozmr_impl::ozmrTriangleNormal_32f(m.vertices.data(), m.indices.data(), out.as<float>(), count),
                StatusOk);
      EXPECT_TRUE(out.guardsIntact()) << "count " << count << " threads " << threads;
      // Each run starts from the same 0xCD fill, so a triangle skipped in all of them would still
      // compare equal here. The comparison with the reference below catches that.
      results.emplace_back(out.data(), out.data() + out.size());
    }
    for (size_t r = 1; r < results.size(); ++r)
      EXPECT_EQ(results[r], results[0]) << "count " << count << " run " << r;
    const float* got = reinterpret_cast<const float*>(results[0].data());
    for (int32_t t = 0; t < count; ++t) {
      float want[3];
      referenceNormal(m, t, want);
      for (int a = 0; a < 3; ++a)
        ASSERT_EQ(bitsOf(got[3 * t + a]), bitsOf(want[a]))
            << "count " << count << " triangle " << t << " axis " << a << " got " << got[3 * t + a] << " want "
            << want[a];
    }
  }
}

}  // namespace
