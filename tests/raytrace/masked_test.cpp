/*
 * Checks the masked per-ray functions bit for bit against plain scalar formulas, on array layouts
 * chosen to reach both the aligned and the general path. A typical test fills its arrays from a
 * fixed seed, saves a copy of any array the function overwrites, makes the call, then compares ray
 * by ray using the mask and the layout's expected path. A negative mask value means an inactive
 * ray; zero and positive values mean an active one. Null-pointer tests share one helper that
 * relies on outputs still holding their sentinel. The last test drives the block loops directly,
 * with no arrays at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "entries.h"
#include "raytrace/vec4.h"
#include "support/rays_arrays.h"

namespace {

using namespace ozmr_test;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The ways a call can be steered onto one path: every array aligned and a
// multiple of four rays, a count that is not a multiple of four, or
// misaligned arrays.  `lead` is the offset of the array that heads and
// blocks are counted on, where a function has one.
struct Layout {
  const char* name;
  int32_t n;
  size_t offset;  // of every array but the lead
  size_t lead;
  // This is the expectation, set by hand and not worked out from the other fields. A new row may
  // say true only when n is a multiple of four and both offsets are 0.
  bool alignedPath;
};
// Row order matters, since tests pick rows 0 and 2 by index as one aligned and one general case.
// Counts must stay at 4 or more because tests plant values at rays 1 to 3 and at n - 3. In the row
// with lead off by 12 and n = 16, one head ray reaches the boundary, blocks cover rays 1 to 12,
// and rays 13 to 15 form the tail.
const Layout kLayouts[] = {
    {"aligned, n = 12", 12, 0, 0, true},
    {"aligned, n = 4", 4, 0, 0, true},
    {"n = 5", 5, 0, 0, false},
    {"n = 13", 13, 0, 0, false},
    {"all arrays off by 4, n = 12", 12, 4, 4, false},
    {"lead off by 8, n = 9", 9, 0, 8, false},
    {"lead off by 12, n = 16", 16, 12, 12, false},
    {"lead aligned, others off by 4, n = 8", 8, 4, 0, false},
};

// A negative c leaves the plane out of the label, for results that have one value per ray.
std::string at(const Layout& l, int32_t i, int c = -1) {
  std::string s = std::string(l.name) + ", ray " + std::to_string(i);
  if (c >= 0) s += ", plane " + std::to_string(c);
  return s;
}

// Which rays a blocking general path computes four at a time: the rays from
// the lead array's next 16-byte boundary, when that leaves four or more.
std::vector<bool> inGeneralBlocks(const void* lead, int32_t n) {
  // A negative count is clamped first, as it would otherwise convert to a huge vector size.
  std::vector<bool> block(n > 0 ? n : 0, false);
  const uintptr_t a = reinterpret_cast<uintptr_t>(lead);
  // From an address off a 4-byte boundary no whole number of floats reaches a 16-byte one, so no
  // ray is marked as being in a block.
  if (n < 4 || a % 4 != 0) return block;
  // Counts the floats before the boundary: an address 8 bytes past one gives (16 - 8) % 16 / 4 =
  // 2. The outer remainder turns the 16 of an aligned address into 0, so it gets no head.
  const int32_t head = static_cast<int32_t>((16 - a % 16) % 16 / 4);
  if (n - head < 4) return block;
  // Up to three rays at the end stay false; they are the tail, computed singly like the head.
  for (int32_t i = head; i + 4 <= n; i += 4)
    for (int j = 0; j < 4; ++j) block[i + j] = true;
  return block;
}

// Runs `call` once per tested pointer with that pointer alone null, and
// checks StatusNullPointer and that `untouched` still holds.
void expectNullChecks(int tested, const std::function<Status(int)>& call,
                      const std::function<bool()>& untouched) {
  // One pointer is null at a time, so an error status can only come from the test of that pointer.
  // The index k is given meaning by the caller's lambda, which must map 0 to tested - 1 onto its
  // pointers.
  for (int k = 0; k < tested; ++k) {
    EXPECT_EQ(call(k), StatusNullPointer) << "pointer " << k;
    EXPECT_TRUE(untouched()) << "pointer " << k << " null, yet something was written";
  }
  // Index -1 matches no pointer, so this call gets valid arguments and shows that the errors above
  // came from the nulls. It has to come last, because a successful call may write the outputs that
  // `untouched` inspects.
  EXPECT_EQ(call(-1), StatusOk);
}

// Returns null in the same pointer type as p, so the call under test needs no casts.
template <typename T>
T* unless(bool isNull, T* p) {
  return isNull ? nullptr : p;
}

// Works only on arrays built without a fill value, or ones whose expected result is the sentinel
// itself. Comparing bits also catches a write that changes nothing but the sign of a zero.
bool allSentinel(const FloatArray& a) {
  for (int32_t i = 0; i < a.size(); ++i)
    if (bitsOf(a[i]) != bitsOf(kSentinel)) return false;
  return true;
}
bool allSentinel(const PlaneArray& p) { return allSentinel(p[0]) && allSentinel(p[1]) && allSentinel(p[2]); }

// ---------------------------------------------------------------- hit points

struct HitPointInputs {
  // P is deliberately left unfilled, so its sentinel shows whether a call wrote to it.
  PlaneArray O, D, P;
  FloatArray t;
  MaskArray mask;
  // The distances t take the lead offset and the other arrays the common one, so a layout can
  // misalign t alone.
  HitPointInputs(const Layout& l, uint32_t seed)
      : O(l.n, l.offset), D(l.n, l.offset), P(l.n, l.offset), t(l.n, l.lead), mask(l.n, l.offset) {
    RaySeed r(seed);
    r.fill(O, -10, 10);
    r.fill(D, -1, 1);
    r.fill(t, 0, 50);
    r.fillMask(mask);
  }
};

// The two orders are equal in exact arithmetic, but each float product is rounded, so the last
// bits can differ. The parentheses are therefore part of the expectation and must not be
// rearranged.
float hitGeneral(float d, float e, float t, float o) { return ((d * e) * t) + o; }
float hitAligned(float d, float e, float t, float o) { return ((d * t) * e) + o; }

TEST(HitPoint, EachPathFollowsItsOwnProductOrder) {
  // 0.3 has no exact float form, so the two orders round differently for some inputs. A factor of
  // 1 would make them identical and hide a wrong path.
  const float e = 0.3f;
  bool ordersDiffer = false;
  for (const Layout& l : kLayouts) {
    for (bool shared : {false, true}) {
      HitPointInputs in(l, 11);
      const float so[3] = {1.5f, -2.25f, 7.0f};
      const Status st = shared ? ozmr_impl::ozmrHitPoint3DEpsS0_32f_M(so, in.D.cptrs(), in.t.data(),
                                                                     in.mask.data(), in.P.ptrs(), l.n, e)
                               : ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(in.O.cptrs(), in.D.cptrs(), in.t.data(),
                                                                     in.mask.data(), in.P.ptrs(), l.n, e);
      ASSERT_EQ(st, StatusOk) << l.name;
      for (int32_t i = 0; i < l.n; ++i)
        for (int c = 0; c < 3; ++c) {
          const float o = shared ? so[c] : in.O[c][i];
          const float g = hitGeneral(in.D[c][i], e, in.t[i], o);
          const float a = hitAligned(in.D[c][i], e, in.t[i], o);
          // Collected over all layouts and checked at the end: if the orders never differed, the
          // comparisons below could not tell which path had run.
          ordersDiffer |= bitsOf(g) != bitsOf(a);
          // An inactive ray gets +0.0 in each plane, not its origin.
          const float want = in.mask[i] < 0 ? 0.0f : (l.alignedPath ? a : g);
          EXPECT_TRUE(sameBits(in.P[c][i], want)) << at(l, i, c) << (shared ? " S0" : " M0");
        }
      EXPECT_TRUE(in.P.guardsIntact()) << l.name;
    }
  }
  EXPECT_TRUE(ordersDiffer) << "the inputs do not tell the two product orders apart";
}

// Multiplying by 1 is exact, so both product orders reduce to d * t + o and one formula serves an
// aligned and a general layout.
TEST(HitPoint, FactorOneGivesDirectionTimesDistancePlusOriginOnBothPaths) {
  for (const Layout& l : {kLayouts[0], kLayouts[2]}) {
    HitPointInputs in(l, 12);
    ASSERT_EQ(ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(in.O.cptrs(), in.D.cptrs(), in.t.data(), in.mask.data(),
                                                   in.P.ptrs(), l.n, 1.0f),
              StatusOk);
    for (int32_t i = 0; i < l.n; ++i)
      for (int c = 0; c < 3; ++c)
        if (in.mask[i] >= 0) {
          EXPECT_TRUE(sameBits(in.P[c][i], in.D[c][i] * in.t[i] + in.O[c][i])) << at(l, i, c);
        }
  }
}

TEST(HitPoint, AlignedPathNeedsOriginPlanesAlignedOnlyForPerRayOrigins) {
  // O misaligned: the per-ray-origin function leaves the aligned path
  Layout l = kLayouts[0];
  HitPointInputs in(l, 13);
  // Only the origin planes are moved, by 4 bytes. The layout still says aligned, so the
  // expectation below uses the general order directly and not the layout's flag.
  PlaneArray O(l.n, 4);
  RaySeed(5).fill(O, -10, 10);
  const float e = 0.3f;
  ASSERT_EQ(ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(O.cptrs(), in.D.cptrs(), in.t.data(), in.mask.data(),
                                                 in.P.ptrs(), l.n, e),
            StatusOk);
  for (int32_t i = 0; i < l.n; ++i)
    for (int c = 0; c < 3; ++c)
      if (in.mask[i] >= 0) {
        EXPECT_TRUE(sameBits(in.P[c][i], hitGeneral(in.D[c][i], e, in.t[i], O[c][i]))) << at(l, i, c);
      }
}

TEST(HitPoint, NullPointersInCheckOrder) {
  for (bool shared : {false, true}) {
    Layout l = kLayouts[0];
    HitPointInputs in(l, 14);
    const float so[3] = {0, 0, 0};
    expectNullChecks(
        shared ? 4 : 5,
        [&](int k) {
          // t, mask, D, P, then O for the per-ray origins
          const float* t = unless(k == 0, in.t.data());
          const int32_t* m = unless(k == 1, in.mask.data());
          const float* const* D = unless(k == 2, in.D.cptrs());
          float* const* P = unless(k == 3, in.P.ptrs());
          if (shared) return ozmr_impl::ozmrHitPoint3DEpsS0_32f_M(so, D, t, m, P, l.n, 1.0f);
          return ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(unless(k == 4, in.O.cptrs()), D, t, m, P, l.n, 1.0f);
        },
        [&] { return allSentinel(in.P); });
  }
  // the shared origin is not tested: with nothing to compute it is not needed
  HitPointInputs in(kLayouts[0], 15);
  EXPECT_EQ(ozmr_impl::ozmrHitPoint3DEpsS0_32f_M(nullptr, in.D.cptrs(), in.t.data(), in.mask.data(), in.P.ptrs(), 0,
                                                 1.0f),
            StatusOk);
  EXPECT_TRUE(allSentinel(in.P));
}

// ---------------------------------------------------------- distance attenuation

TEST(DistAttenuation, PathsDifferOnlyForNaNDistance) {
  const float light[3] = {1.0f, 2.0f, -3.0f};
  for (const Layout& l : kLayouts) {
    PlaneArray H(l.n, l.offset);
    FloatArray a(l.n, l.lead);
    MaskArray mask(l.n, l.offset);
    RaySeed r(21);
    r.fill(H, -4, 4);
    r.fillMask(mask);
    if (l.n > 9) H[1][9] = kNaN;  // an active ray of NaN distance
    // The ray holding NaN is forced active, since the random mask could have switched it off and
    // an inactive ray gives 1 whatever its distance. Layouts of nine rays or fewer have no NaN,
    // and ray 0 is made active instead.
    mask[l.n > 9 ? 9 : 0] = 1;
    ASSERT_EQ(ozmr_impl::ozmrDistAttenuationSO_32f_M(light, H.cptrs(), mask.data(), a.data(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      const float dx = H[0][i] - light[0], dy = H[1][i] - light[1], dz = H[2][i] - light[2];
      const float q = ((dx * dx) + (dy * dy)) + (dz * dz);
      float want;
      // Inactive rays get 1 here, where the hit points and dot products give 0. For active rays
      // both comparisons clamp distances below 1 and agree at q = 1. They part only on NaN, for
      // which any comparison is false: q > 1 then falls to 1, while q < 1 falls to the square root
      // and keeps the NaN.
      if (mask[i] < 0)
        want = 1.0f;
      else if (l.alignedPath)
        want = q > 1.0f ? std::sqrt(q) : 1.0f;
      else
        want = q < 1.0f ? 1.0f : std::sqrt(q);
      EXPECT_TRUE(sameBits(a[i], want)) << at(l, i);
    }
    if (l.n > 9) {
      EXPECT_EQ(std::isnan(a[9]), !l.alignedPath) << l.name;
    }
    EXPECT_TRUE(a.guardsIntact());
  }
}

// Counts 4 and 5 put the same rays on the aligned and the general path. Squared distances of 0, 4,
// 0.25 and 4 give 1, 2, 1 and 2, as values under 1 are clamped.
TEST(DistAttenuation, AtTheLightOneAtDistanceTwoTwo) {
  const float light[3] = {0, 0, 0};
  for (int32_t n : {4, 5}) {
    PlaneArray H(n, 0, 0.0f);
    FloatArray a(n);
    MaskArray mask(n, 0, 0);
    H[0][1] = 2.0f;   // distance 2
    H[1][2] = 0.5f;   // distance below 1
    H[2][3] = -2.0f;  // distance 2
    ASSERT_EQ(ozmr_impl::ozmrDistAttenuationSO_32f_M(light, H.cptrs(), mask.data(), a.data(), n), StatusOk);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[2], 1.0f);
    EXPECT_EQ(a[3], 2.0f);
  }
}

TEST(DistAttenuation, NullPointersInCheckOrder) {
  PlaneArray H(4, 0, 1.0f);
  FloatArray a(4);
  MaskArray mask(4, 0, 0);
  const float light[3] = {0, 0, 0};
  expectNullChecks(
      3,
      [&](int k) {
        return ozmr_impl::ozmrDistAttenuationSO_32f_M(light, unless(k == 0, H.cptrs()),
                                                      unless(k == 1, mask.data()), unless(k == 2, a.data()), 4);
      },
      [&] { return allSentinel(a); });
  // The light is not among the three tested pointers; with a count of 0 a null light is accepted.
  EXPECT_EQ(ozmr_impl::ozmrDistAttenuationSO_32f_M(nullptr, H.cptrs(), mask.data(), a.data(), 0), StatusOk);
}

// ---------------------------------------------------------------- dot products

TEST(Dot, MatchesPlainSumOnEveryPath) {
  for (const Layout& l : kLayouts) {
    PlaneArray A(l.n, l.offset), B(l.n, l.lead);
    FloatArray d(l.n, l.lead);
    MaskArray mask(l.n, l.offset);
    RaySeed r(31);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < l.n; ++i) {
        A[c][i] = r.wide();
        B[c][i] = r.wide();
      }
    r.fillMask(mask);
    ASSERT_EQ(ozmr_impl::ozmrDot_32f_P3C1M(A.cptrs(), B.cptrs(), mask.data(), d.data(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      // The x and y products are added first and z last. Another grouping could round differently
      // and fail the bit comparison.
      const float want = mask[i] < 0 ? 0.0f : ((A[0][i] * B[0][i]) + (A[1][i] * B[1][i])) + (A[2][i] * B[2][i]);
      EXPECT_TRUE(sameBits(d[i], want)) << at(l, i);
    }
    EXPECT_TRUE(d.guardsIntact());
  }
}

TEST(Dot, NullPointersInCheckOrder) {
  PlaneArray A(4, 0, 1.0f), B(4, 0, 1.0f);
  FloatArray d(4);
  MaskArray mask(4, 0, 0);
  expectNullChecks(
      4,
      [&](int k) {
        return ozmr_impl::ozmrDot_32f_P3C1M(unless(k == 0, A.cptrs()), unless(k == 1, B.cptrs()),
                                            unless(k == 2, mask.data()), unless(k == 3, d.data()), 4);
      },
      [&] { return allSentinel(d); });
}

TEST(DotChangeNorm, TurnsNormalsAgainstTheDirectionBySignBits) {
  for (const Layout& l : kLayouts) {
    PlaneArray R(l.n, l.offset), N(l.n, l.lead);
    FloatArray d(l.n, l.lead);
    MaskArray mask(l.n, l.offset);
    RaySeed r(41);
    r.fill(R, -1, 1);
    r.fill(N, -1, 1);
    r.fillMask(mask);
    // fixed rays: g = 0, g NaN, and a -0.0 component on a turned normal
    const int32_t z = l.n - 1, q = l.n - 2, s = l.n - 3;
    for (int32_t i : {z, q, s}) mask[i] = 0;
    // The products are 0, 0 and -0, which sum to +0.0. That is not above zero, so the normal stays
    // and the result must not become -0.0.
    R[0][z] = 1, R[1][z] = 0, R[2][z] = 0, N[0][z] = 0, N[1][z] = 1, N[2][z] = -1;
    // A NaN product fails g > 0, so this normal is left alone and the NaN goes through to the
    // output.
    R[0][q] = kNaN;
    // Here g = 0.5 - 0 + 0.25 = 0.75, so the ray is turned: the result is -0.75 and the normal
    // becomes (-0.5, +0.0, -0.25).
    R[0][s] = 1, R[1][s] = 1, R[2][s] = 1, N[0][s] = 0.5f, N[1][s] = -0.0f, N[2][s] = 0.25f;
    // The call overwrites N, so the expected product and signs need the normals as they were.
    PlaneArray before(l.n, l.offset);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < l.n; ++i) before[c][i] = N[c][i];
    ASSERT_EQ(ozmr_impl::ozmrDotChangeNorm_32f_IM(R.cptrs(), mask.data(), N.ptrs(), d.data(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      const float g = ((R[0][i] * before[0][i]) + (R[1][i] * before[1][i])) + (R[2][i] * before[2][i]);
      const bool active = mask[i] >= 0;
      const bool turn = active && g > 0;
      EXPECT_TRUE(sameBits(d[i], !active ? 0.0f : (turn ? -g : g))) << at(l, i);
      for (int c = 0; c < 3; ++c) {
        // Turning flips only the sign bit, which also works for zeros. Subtracting from zero would
        // not do: 0 - (+0.0) stays +0.0.
        const uint32_t want = bitsOf(before[c][i]) ^ (turn ? 0x80000000u : 0u);
        EXPECT_EQ(bitsOf(N[c][i]), want) << at(l, i, c);
      }
    }
    EXPECT_TRUE(sameBits(d[z], 0.0f)) << l.name;
    EXPECT_TRUE(std::isnan(d[q])) << l.name;
    EXPECT_EQ(bitsOf(N[1][s]), 0u) << "-0.0 turned becomes +0.0, " << l.name;
    EXPECT_TRUE(N.guardsIntact() && d.guardsIntact());
  }
}

TEST(DotChangeNorm, NullPointersInCheckOrder) {
  PlaneArray R(4, 0, 1.0f), N(4);
  FloatArray d(4);
  MaskArray mask(4, 0, 0);
  expectNullChecks(
      4,
      [&](int k) {
        return ozmr_impl::ozmrDotChangeNorm_32f_IM(unless(k == 0, R.cptrs()), unless(k == 1, mask.data()),
                                                   unless(k == 2, N.ptrs()), unless(k == 3, d.data()), 4);
      },
      [&] { return allSentinel(d) && allSentinel(N); });
}

// ---------------------------------------------------------------- products

TEST(Mul, SingleValuesAreMultipliedAndInactiveOnesTimesZero) {
  for (const Layout& l : kLayouts) {
    FloatArray x(l.n, l.offset), y(l.n, l.lead);
    MaskArray mask(l.n, l.offset);
    RaySeed r(51);
    r.fillWide(x);
    r.fillWide(y);
    r.fillMask(mask);
    y[1] = kInf;  // inactive infinity gives NaN
    mask[1] = -1;
    y[2] = -3.0f;  // inactive -3 * 2 gives -0.0
    x[2] = 2.0f;
    mask[2] = -4;
    FloatArray y0(l.n);
    for (int32_t i = 0; i < l.n; ++i) y0[i] = y[i];
    ASSERT_EQ(ozmr_impl::ozmrMul_32f_C1IM(x.data(), mask.data(), y.data(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i) {
      // Inactive values are multiplied by 0, not replaced by it, and this holds for aligned and
      // general layouts alike. So -3 * 2 * 0 keeps its sign as -0.0, and an infinity times 0
      // becomes NaN.
      const float want = (y0[i] * x[i]) * (mask[i] < 0 ? 0.0f : 1.0f);
      EXPECT_TRUE(sameBits(y[i], want)) << at(l, i);
    }
    EXPECT_TRUE(std::isnan(y[1])) << l.name;
    EXPECT_EQ(bitsOf(y[2]), 0x80000000u) << l.name;
    EXPECT_TRUE(y.guardsIntact());
  }
}

// With no ray to compute, at counts 0 and -3, null arrays still return StatusOk.
TEST(Mul, SingleValuesTestNoPointers) {
  EXPECT_EQ(ozmr_impl::ozmrMul_32f_C1IM(nullptr, nullptr, nullptr, 0), StatusOk);
  EXPECT_EQ(ozmr_impl::ozmrMul_32f_C1IM(nullptr, nullptr, nullptr, -3), StatusOk);
}

TEST(Mul, PlanesInactiveGetSignedZeroOnGeneralPathAndPlusZeroOnAligned) {
  for (const Layout& l : kLayouts) {
    FloatArray x(l.n, l.lead);
    PlaneArray Y(l.n, l.offset);
    MaskArray mask(l.n, l.offset);
    RaySeed r(52);
    r.fillWide(x);
    r.fill(Y, -100, 100);
    r.fillMask(mask);
    // Ray 2 makes the two inactive rules visible: (-3 * 2) * 0 is -0.0 on the general path, while
    // the aligned path stores +0.0. Ray 3 does the same with an infinity, giving NaN or +0.0. Both
    // rays exist even in the smallest layout.
    x[2] = 2.0f;
    Y[1][2] = -3.0f;
    mask[2] = -1;
    Y[0][3] = kInf;
    mask[3] = -2;
    PlaneArray Y0(l.n);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < l.n; ++i) Y0[c][i] = Y[c][i];
    ASSERT_EQ(ozmr_impl::ozmrMul_32f_C1P3IM(x.data(), mask.data(), Y.ptrs(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i)
      for (int c = 0; c < 3; ++c) {
        const float p = Y0[c][i] * x[i];
        float want;
        if (l.alignedPath)
          want = mask[i] < 0 ? 0.0f : p;
        else
          want = p * (mask[i] < 0 ? 0.0f : 1.0f);
        EXPECT_TRUE(sameBits(Y[c][i], want)) << at(l, i, c);
      }
    EXPECT_EQ(bitsOf(Y[1][2]), l.alignedPath ? 0u : 0x80000000u) << l.name;
    EXPECT_EQ(std::isnan(Y[0][3]), !l.alignedPath) << l.name;
    EXPECT_TRUE(Y.guardsIntact());
  }
}

TEST(Mul, PlanesNullPointersInCheckOrder) {
  FloatArray x(4, 0, 1.0f);
  PlaneArray Y(4);
  MaskArray mask(4, 0, 0);
  expectNullChecks(
      3,
      [&](int k) {
        // x, mask, Y; the sentinel times 1 stays the sentinel on success
        return ozmr_impl::ozmrMul_32f_C1P3IM(unless(k == 0, x.data()), unless(k == 1, mask.data()),
                                             unless(k == 2, Y.ptrs()), 4);
      },
      [&] { return allSentinel(Y); });
}

// ---------------------------------------------------------------- division

TEST(Div, ZeroDivisorsFollowTheDividendAndWarn) {
  struct Case {
    float divisor, dividend;
    int32_t mask;
    // Held as bits, so the sign of an infinity and the exact NaN pattern are compared; a float
    // comparison would fail on any NaN.
    uint32_t want;
    Status status;
  };
  // A zero divisor's own sign is ignored: 3 / -0.0 gives +inf here, where ordinary float division
  // gives -inf. A zero or NaN dividend over zero gives the one pattern 0xFFC00000. A NaN divisor
  // is not a zero, so it is divided as usual and raises no warning.
  const Case cases[] = {
      {-0.0f, 3.0f, 0, 0x7F800000u, StatusDivisionByZero},   // +inf whatever the zero's sign
      {0.0f, 3.0f, 0, 0x7F800000u, StatusDivisionByZero},
      {0.0f, -2.0f, 0, 0xFF800000u, StatusDivisionByZero},
      {-0.0f, -2.0f, 0, 0xFF800000u, StatusDivisionByZero},
      {0.0f, 0.0f, 0, 0xFFC00000u, StatusDivisionByZero},
      {0.0f, -0.0f, 0, 0xFFC00000u, StatusDivisionByZero},
      {0.0f, kNaN, 0, 0xFFC00000u, StatusDivisionByZero},
      {0.0f, 3.0f, -1, 0x00000000u, StatusOk},  // an inactive zero divisor is not counted
      {4.0f, 3.0f, -1, 0x00000000u, StatusOk},
      {4.0f, 3.0f, 0, bitsOf(0.75f), StatusOk},
      {kNaN, 3.0f, 0, bitsOf(3.0f / kNaN), StatusOk},
  };
  for (const Case& c : cases) {
    // the case sits at ray 2 among ordinary rays, on an odd count
    FloatArray x(5, 4, 2.0f), y(5, 0, 1.0f);
    MaskArray mask(5, 0, 0);
    x[2] = c.divisor;
    y[2] = c.dividend;
    mask[2] = c.mask;
    EXPECT_EQ(ozmr_impl::ozmrDiv_32f_C1IM(x.data(), mask.data(), y.data(), 5), c.status)
        << c.divisor << " " << c.dividend;
    EXPECT_EQ(bitsOf(y[2]), c.want) << c.divisor << " " << c.dividend;
    // The neighbours are 1 / 2 = 0.5, which shows that the division-by-zero status is a warning
    // and does not stop the loop.
    for (int32_t i : {0, 1, 3, 4}) EXPECT_EQ(y[i], 0.5f) << "other rays are still divided";
  }
}

TEST(Div, QuotientsOnAlignedAndMisalignedArrays) {
  for (const Layout& l : kLayouts) {
    FloatArray x(l.n, l.offset), y(l.n, l.lead);
    MaskArray mask(l.n, l.offset);
    RaySeed r(61);
    r.fillWide(x);
    r.fillWide(y);
    r.fillMask(mask);
    FloatArray y0(l.n);
    for (int32_t i = 0; i < l.n; ++i) y0[i] = y[i];
    // StatusOk also depends on the filled divisors: a zero under an active ray would return
    // StatusDivisionByZero instead.
    ASSERT_EQ(ozmr_impl::ozmrDiv_32f_C1IM(x.data(), mask.data(), y.data(), l.n), StatusOk);
    for (int32_t i = 0; i < l.n; ++i)
      EXPECT_TRUE(sameBits(y[i], mask[i] < 0 ? 0.0f : y0[i] / x[i])) << at(l, i);
  }
}

TEST(Div, NullPointersInCheckOrderAndMaskUntested) {
  FloatArray x(4, 0, 1.0f), y(4);
  MaskArray mask(4, 0, 0);
  // Only x and y are counted, as indexes 0 and 1; the mask is passed valid throughout and is null
  // only in the zero-count call below.
  expectNullChecks(
      2,
      [&](int k) { return ozmr_impl::ozmrDiv_32f_C1IM(unless(k == 0, x.data()), mask.data(), unless(k == 1, y.data()), 4); },
      [&] { return allSentinel(y); });
  EXPECT_EQ(ozmr_impl::ozmrDiv_32f_C1IM(x.data(), nullptr, y.data(), 0), StatusOk);
}

// ---------------------------------------------------------------- accumulation

TEST(AddMulMul, EachPathItsOwnOrderAndInactiveRule) {
  const float k[3] = {0.7f, -1.3f, 2.9f};
  for (const Layout& l : kLayouts) {
    FloatArray s(l.n, l.lead);
    // X stays 4 bytes off in all layouts, so the aligned rows also show that X has no say in
    // choosing the path.
    PlaneArray X(l.n, 4), Y(l.n, l.offset);  // X off a boundary even on the aligned path
    MaskArray mask(l.n, l.offset);
    RaySeed r(71);
    r.fill(s, -3, 3);
    r.fill(X, -5, 5);
    r.fill(Y, -5, 5);
    r.fillMask(mask);
    // inactive accumulators of -0.0 show whether a zero term was added
    for (int32_t i = 0; i < l.n; ++i)
      if (mask[i] < 0) Y[1][i] = -0.0f;
    PlaneArray Y0(l.n);
    for (int c = 0; c < 3; ++c)
      for (int32_t i = 0; i < l.n; ++i) Y0[c][i] = Y[c][i];
    ASSERT_EQ(ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(k, s.data(), X.cptrs(), mask.data(), Y.ptrs(), l.n), StatusOk);
    // Worked out from the real address of s, because heads and blocks are counted on that array
    // and not on the planes.
    const std::vector<bool> block = inGeneralBlocks(s.data(), l.n);
    for (int32_t i = 0; i < l.n; ++i)
      for (int c = 0; c < 3; ++c) {
        float want;
        // Active rays differ by product order, (X * s) * k against (k * X) * s. Inactive rays keep
        // their bits on the aligned path and in the general head and tail, but a general block
        // adds +0.0 to them. That changes only -0.0, which becomes +0.0.
        if (l.alignedPath)
          want = mask[i] < 0 ? Y0[c][i] : Y0[c][i] + (X[c][i] * s[i]) * k[c];
        else if (mask[i] < 0)
          want = block[i] ? Y0[c][i] + 0.0f : Y0[c][i];
        else
          want = Y0[c][i] + (k[c] * X[c][i]) * s[i];
        EXPECT_TRUE(sameBits(Y[c][i], want)) << at(l, i, c) << (block[i] ? " (block)" : "");
      }
    EXPECT_TRUE(Y.guardsIntact());
  }
}

TEST(AddMulMul, MinusZeroBecomesPlusZeroOnlyInGeneralBlocks) {
  // s starts 8 bytes past a boundary: rays 0-1 head, 2-5 and 6-9 blocks, 10 tail
  const int32_t n = 11;
  const float k[3] = {1, 1, 1};
  FloatArray s(n, 8, 1.0f);
  PlaneArray X(n, 0, 1.0f), Y(n, 0, -0.0f);
  // With all rays inactive, the only thing that can change an accumulator is an added zero term,
  // so the sign of each result tells how that ray was computed.
  MaskArray mask(n, 0, -1);
  ASSERT_EQ(ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(k, s.data(), X.cptrs(), mask.data(), Y.ptrs(), n), StatusOk);
  for (int32_t i = 0; i < n; ++i) {
    const bool inBlock = i >= 2 && i < 10;
    EXPECT_EQ(bitsOf(Y[0][i]), inBlock ? 0u : 0x80000000u) << "ray " << i;
  }
}

TEST(AddMulMul, NullPointersInCheckOrder) {
  const float k[3] = {1, 1, 1};
  FloatArray s(4, 0, 0.0f);
  PlaneArray X(4, 0, 0.0f), Y(4);
  MaskArray mask(4, 0, 0);
  expectNullChecks(
      4,
      [&](int i) {
        return ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(k, unless(i == 0, s.data()), unless(i == 1, X.cptrs()),
                                                    unless(i == 2, mask.data()), unless(i == 3, Y.ptrs()), 4);
      },
      [&] { return allSentinel(Y); });
  // The factors k are not among the four tested pointers, and a count of 0 accepts them as null.
  EXPECT_EQ(ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(nullptr, s.data(), X.cptrs(), mask.data(), Y.ptrs(), 0), StatusOk);
}

// ---------------------------------------------------------------- counts

TEST(MaskedFamily, CountsBelowOneWriteNothing) {
  // 0 and -4 are multiples of four and -5 is not, so a choice of path by remainder is tried both
  // ways with nothing to do.
  for (int32_t n : {0, -4, -5}) {
    // The arrays really hold eight rays, so a stray write would land in a sentinel and be
    // reported.
    const int32_t room = 8;
    PlaneArray A(room), B(room), P(room);
    FloatArray v(room), w(room);
    MaskArray mask(room, 0, 0);
    const float k[3] = {1, 2, 3};
    EXPECT_EQ(ozmr_impl::ozmrHitPoint3DEpsM0_32f_M(A.cptrs(), B.cptrs(), v.data(), mask.data(), P.ptrs(), n, 1), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrHitPoint3DEpsS0_32f_M(k, B.cptrs(), v.data(), mask.data(), P.ptrs(), n, 1), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrDistAttenuationSO_32f_M(k, A.cptrs(), mask.data(), v.data(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrDot_32f_P3C1M(A.cptrs(), B.cptrs(), mask.data(), v.data(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrDotChangeNorm_32f_IM(A.cptrs(), mask.data(), P.ptrs(), v.data(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrMul_32f_C1IM(w.data(), mask.data(), v.data(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrMul_32f_C1P3IM(w.data(), mask.data(), P.ptrs(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrDiv_32f_C1IM(w.data(), mask.data(), v.data(), n), StatusOk);
    EXPECT_EQ(ozmr_impl::ozmrAddMulMul_32f_AC1P3IM(k, w.data(), A.cptrs(), mask.data(), P.ptrs(), n), StatusOk);
    EXPECT_TRUE(allSentinel(P) && allSentinel(v) && allSentinel(w) && allSentinel(A)) << "n = " << n;
  }
}

// The block drivers serve counts up to INT32_MAX: the last block ends at the
// count, and the step past it must not form an index beyond INT32_MAX.
TEST(MaskedFamily, BlocksNearTheLargestCountStopWithoutOverflow) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    // `first` and `end` bound the rays given to the driver, with end excluded; `starts` lists the
    // first ray of each block expected.
    int32_t first, end;
    std::vector<int32_t> starts;
  };
  // From kMax - 7 one block leads to kMax - 3, where three rays remain. A check of the form i + 4
  // <= end would overflow there, while end - i >= 4 would not. In the second case the block at
  // kMax - 7 ends exactly at kMax - 3, so nothing remains.
  const Case cases[] = {
      {kMax - 7, kMax, {kMax - 7}},                  // a general path whose head took 3 rays
      {kMax - 11, kMax - 3, {kMax - 11, kMax - 7}},  // the largest multiple of four
      {kMax - 3, kMax, {}},                          // fewer than four rays left
  };
  for (const Case& k : cases) {
    std::vector<int32_t> seen;
    // Only the index is recorded and the other two arguments are ignored, so counts near the limit
    // need no arrays of that size.
    auto body = [&](auto, auto, int32_t i) { seen.push_back(i); };
    ozmr::ownRunBlocks<false, ozmr::GeneralPath>(k.first, k.end, body);
    EXPECT_EQ(seen, k.starts) << "blocks from " << k.first << " to " << k.end;
    // Both drivers append to the same vector, so without this the second comparison would also see
    // the first driver's blocks.
    seen.clear();
    ozmr::ownRunBlocks<true, ozmr::AlignedPath>(k.first, k.end, body);
    EXPECT_EQ(seen, k.starts) << "aligned blocks from " << k.first << " to " << k.end;
  }
}

}  // namespace
