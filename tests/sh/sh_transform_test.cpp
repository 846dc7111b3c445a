/*
 * Checks the three forward and three inverse transforms for argument order, untouched memory on
 * failure, exact accumulation order and agreement between their channel layouts. An Arrays object
 * owns the input and output storage and exposes it through pointer slots; a Transform wraps one
 * library function so that a shared loop can call it on those slots and null them one by one.
 * Expected values come from the library's own basis function called for one direction at a time,
 * so these tests judge how the basis is combined with samples and coefficients, not the basis
 * itself. Most comparisons are of bits, which makes the order of the additions and the rounding of
 * each step part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "ozmcore.h"
#include "sh/sh_reference.h"
#include "sh/sh_test_state.h"

namespace {

using sh_ref::bits;
using sh_test::TestState;

constexpr uint32_t kMethods[] = {ShMethodDirect, ShMethodRecurrence};

// Every array a transform may take, with sentinels, and the pointer slots
// that the calls read (so a test can null one of them).
struct Arrays {
  // The direction generator adds its fixed set before the random ones, so kMaxN must not fall
  // below 37 or fewer directions than samples would be asked for by the tests that use the full
  // count.
  static constexpr int kMaxN = 40;
  // Room for band 15, the highest that the transforms accept: (15 + 1)^2 = 256 coefficients per
  // channel.
  static constexpr int kK = 256;
  sh_ref::Dirs dirs = sh_ref::unitDirections(kMaxN - 37, 42);  // 37 fixed + 3 random
  // Three floats per sample, so the same storage serves the interleaved three-channel calls and
  // the one-channel calls, which read only its first n elements.
  std::vector<float> values = std::vector<float>(3 * kMaxN);
  std::vector<float> planesV[3];
  std::vector<float> coeffs[3];
  std::vector<float> dst = std::vector<float>(3 * kMaxN, 77.0f);
  std::vector<float> planesD[3];

  // the slots
  const float *x, *y, *z, *v;
  // The outer pointers vArray, cArray and dArray aim at these inner slot arrays, so a change to
  // one plane pointer is seen by the next call. The slots point into this same object: a copied
  // Arrays would still refer to the storage of its source, so each test constructs its own.
  const float* vPlane[3];
  const float* const* vArray;
  float* c;
  float* cPlane[3];
  float* const* cArray;
  float* d;
  float* dPlane[3];
  float* const* dArray;

  // The contents depend on the seed alone. Two objects built with the same seed start out equal,
  // which the tests use to get an unmodified twin or to run two call patterns from the same
  // starting coefficients.
  explicit Arrays(uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (float& f : values) f = u(rng);
    // Inside this loop and the next, c is the channel number and hides the member c; the
    // assignment to c after the loops reaches the member.
    for (int c = 0; c < 3; ++c) {
      planesV[c].resize(kMaxN);
      for (float& f : planesV[c]) f = u(rng);
      coeffs[c].resize(kK);
      for (float& f : coeffs[c]) f = u(rng);
      planesD[c].assign(kMaxN, 55.0f);
    }
    x = dirs.x.data();
    y = dirs.y.data();
    z = dirs.z.data();
    v = values.data();
    for (int c = 0; c < 3; ++c) {
      vPlane[c] = planesV[c].data();
      cPlane[c] = coeffs[c].data();
      dPlane[c] = planesD[c].data();
    }
    vArray = vPlane;
    c = coeffs[0].data();
    cArray = cPlane;
    d = dst.data();
    dArray = dPlane;
  }
  // every output array, to see whether anything was written
  std::vector<float> outputs() const {
    // Reads the owned storage and not the slots, so it still works after a slot has been nulled or
    // moved. The coefficients are included because the forward transforms write them. The layout
    // is 120 interleaved values, then for each channel 256 coefficients and 40 plane values, so
    // element 120 + 296 = 416 is the first coefficient of channel 1.
    std::vector<float> all = dst;
    for (int c = 0; c < 3; ++c) {
      all.insert(all.end(), coeffs[c].begin(), coeffs[c].end());
      all.insert(all.end(), planesD[c].begin(), planesD[c].end());
    }
    return all;
  }
};

struct Transform {
  const char* name;
  // Takes sample count, band and state in one fixed order for every transform; the wrappers
  // rearrange them, since the inverse functions take the coefficients and band first.
  std::function<Status(Arrays&, int32_t, uint32_t, const ShState*)> call;
  // the pointer slots the function tests, in order (inner planes included)
  std::vector<std::function<void(Arrays&)>> nullers;
};

std::vector<Transform> transforms() {
  auto nx = [](Arrays& a) { a.x = nullptr; };
  auto ny = [](Arrays& a) { a.y = nullptr; };
  auto nz = [](Arrays& a) { a.z = nullptr; };
  auto nv = [](Arrays& a) { a.v = nullptr; };
  auto nvArr = [](Arrays& a) { a.vArray = nullptr; };
  auto nc = [](Arrays& a) { a.c = nullptr; };
  auto ncArr = [](Arrays& a) { a.cArray = nullptr; };
  auto nd = [](Arrays& a) { a.d = nullptr; };
  auto ndArr = [](Arrays& a) { a.dArray = nullptr; };
  // These null one entry inside the plane array and leave the outer pointer valid, so the function
  // has to look through the outer pointer to notice.
  auto nvPlane = [](int c) { return [c](Arrays& a) { a.vPlane[c] = nullptr; }; };
  auto ncPlane = [](int c) { return [c](Arrays& a) { a.cPlane[c] = nullptr; }; };
  auto ndPlane = [](int c) { return [c](Arrays& a) { a.dPlane[c] = nullptr; }; };
  return {
      {"Fwd_C1I",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTFwd_32f_C1I(a.x, a.y, a.z, a.v, n, a.c, L, s);
       },
       {nx, ny, nz, nv, nc}},
      {"Fwd_C3P3I",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTFwd_32f_C3P3I(a.x, a.y, a.z, a.v, n, a.cArray, L, s);
       },
       {nx, ny, nz, nv, ncArr, ncPlane(0), ncPlane(1), ncPlane(2)}},
      {"Fwd_P3I",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTFwd_32f_P3I(a.x, a.y, a.z, a.vArray, n, a.cArray, L, s);
       },
       {nx, ny, nz, nvArr, ncArr, nvPlane(0), nvPlane(1), nvPlane(2), ncPlane(0), ncPlane(1),
        ncPlane(2)}},
      {"Inv_C1",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTInv_32f_C1(a.c, L, a.x, a.y, a.z, a.d, n, s);
       },
       {nc, nx, ny, nz, nd}},
      {"Inv_P3",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTInv_32f_P3(a.cArray, L, a.x, a.y, a.z, a.dArray, n, s);
       },
       {ncArr, nx, ny, nz, ndArr, ncPlane(0), ncPlane(1), ncPlane(2), ndPlane(0), ndPlane(1),
        ndPlane(2)}},
      {"Inv_P3C3",
       [](Arrays& a, int32_t n, uint32_t L, const ShState* s) {
         return ozmr_impl::ozmrSHTInv_32f_P3C3(a.cArray, L, a.x, a.y, a.z, a.d, n, s);
       },
       {ncArr, nx, ny, nz, nd, ncPlane(0), ncPlane(1), ncPlane(2)}},
  };
}

TEST(SHTransform, ChecksInOrderAndNothingWrittenOnFailure) {
  // The three states differ in their highest band: small stops at 2, so band 3 exceeds it, while
  // big reaches 20, so a refusal of band 16 can only come from the transforms' own limit.
  TestState direct(15, ShMethodDirect), small(2, ShMethodRecurrence), big(20, ShMethodRecurrence);
  alignas(16) unsigned char raw[16] = {};  // never set up: method 2
  ShState* bad = reinterpret_cast<ShState*>(raw);
  // A generous band keeps the band check from refusing the call first, which leaves the method
  // value as the reason for the failure.
  bad->maxBand = 15;
  bad->method = 2;
  struct Case {
    const char* what;
    int32_t n;
    uint32_t L;
    ShState* state;
    Status status;
  };
  // Several cases break two rules at once, and the status shows which check comes first: a zero
  // count is reported before a bad band, but a bad band or method before a negative count. A
  // negative count with valid arguments succeeds and does nothing.
  const Case cases[] = {
      {"n = 0", 0, 2, direct.state(), StatusBadSize},
      {"n = 0 before band", 0, 3, small.state(), StatusBadSize},
      {"band above the state's", 4, 3, small.state(), StatusBadArgument},
      {"band 16 of a 20-band block", 4, 16, big.state(), StatusBadArgument},
      {"band 16 before negative n", -3, 16, big.state(), StatusBadArgument},
      {"block never set up", 4, 2, bad, StatusBadArgument},
      {"block never set up, negative n", -3, 2, bad, StatusBadArgument},
      {"negative n", -3, 2, direct.state(), StatusOk},
  };
  for (const Transform& t : transforms()) {
    for (const Case& c : cases) {
      // New arrays for each case, so one call that wrote something could not disturb the cases
      // after it.
      Arrays a;
      const std::vector<float> before = a.outputs();
      EXPECT_EQ(t.call(a, c.n, c.L, c.state), c.status) << t.name << ": " << c.what;
      EXPECT_EQ(a.outputs(), before) << t.name << ": " << c.what << ": nothing is written";
    }
    // each tested pointer, also with a zero count
    for (size_t k = 0; k < t.nullers.size(); ++k) {
      // With a count of 0 the call would otherwise return StatusBadSize, so getting
      // StatusNullPointer shows that the pointers, inner planes included, are tested before the
      // count.
      for (int32_t n : {4, 0}) {
        Arrays a;
        const std::vector<float> before = a.outputs();
        t.nullers[k](a);
        EXPECT_EQ(t.call(a, n, 2, direct.state()), StatusNullPointer) << t.name << " slot " << k;
        EXPECT_EQ(a.outputs(), before) << t.name << " slot " << k;
      }
    }
    Arrays a;
    EXPECT_EQ(t.call(a, 4, 2, nullptr), StatusNullPointer) << t.name << " null state";
    EXPECT_EQ(t.call(a, 4, 15, big.state()), StatusOk) << t.name << " band 15 of 20";
  }
}

// A transform's scratch lives in the call: nothing is allocated.
TEST(SHTransform, AllocatesNothing) {
  TestState state(15, ShMethodRecurrence);
  // Read after the state is built, so its set-up is outside the measured span. The vectors inside
  // Arrays do allocate between the two readings, so the comparison can hold only if the counter
  // leaves such storage out.
  const int64_t calls = ozmcoreTestAllocationCalls();
  for (const Transform& t : transforms()) {
    Arrays a;
    EXPECT_EQ(t.call(a, Arrays::kMaxN, 15, state.state()), StatusOk) << t.name;
  }
  EXPECT_EQ(ozmcoreTestAllocationCalls(), calls);
}

// The forward transforms add sample after sample with float rounding after
// each addition: value 0 adds zeros, value 1 the basis itself, any other
// value the rounded product.
float addOne(float coeff, float value, float basis) {
  // This test is also true for -0. Adding +0 keeps every coefficient's value but turns a
  // coefficient of -0 into +0, and skipping the product avoids the NaN that 0 times infinity would
  // give.
  if (value == 0.0f) return coeff + 0.0f;
  if (value == 1.0f) return coeff + basis;
  // Two roundings, one for the product and one for the sum. A fused multiply-add rounds once and
  // could differ in the last bit, which the bit comparison would report.
  return coeff + value * basis;
}

// Evaluates a single direction with the same state that the transform under test uses, so both
// follow the same method and the expected sums start from the same basis floats.
std::vector<float> basisOf(const Arrays& a, int32_t i, uint32_t L, const ShState* s) {
  std::vector<float> b((L + 1) * (L + 1));
  EXPECT_EQ(ozmr_impl::ozmrSH_32f(a.x + i, a.y + i, a.z + i, 1, b.data(), L, s), StatusOk);
  return b;
}

TEST(SHTransform, ForwardAccumulatesSampleBySample) {
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    for (uint32_t L : {0u, 3u, 15u}) {
      Arrays a(L + 3);
      // Samples 1 to 3 take the special branches of addOne, with both signs of zero; the others
      // keep their seeded values.
      a.values[1] = 0.0f;
      a.values[2] = -0.0f;
      a.values[3] = 1.0f;
      const int32_t n = Arrays::kMaxN;
      const int K = (L + 1) * (L + 1);
      // Starts from the seeded coefficients and not from zero, so a transform that overwrote its
      // output instead of adding to it would fail on the first pass.
      std::vector<float> want(a.coeffs[0].begin(), a.coeffs[0].begin() + K);
      // twice: the second call adds the projection again
      for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < n; ++i) {
          const std::vector<float> b = basisOf(a, i, L, state.state());
          for (int k = 0; k < K; ++k) want[k] = addOne(want[k], a.values[i], b[k]);
        }
        ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C1I(a.x, a.y, a.z, a.v, n, a.c, L, state.state()),
                  StatusOk);
        for (int k = 0; k < K; ++k)
          ASSERT_EQ(bits(a.coeffs[0][k]), bits(want[k]))
              << "method " << method << " L " << L << " pass " << pass << " coefficient " << k;
      }
      // coefficients past K are left alone
      Arrays fresh(L + 3);
      // The twin was built with the same seed and never passed to a transform, so it still holds
      // the starting coefficients.
      for (int k = K; k < Arrays::kK; ++k) ASSERT_EQ(a.coeffs[0][k], fresh.coeffs[0][k]) << k;
    }
  }
}

TEST(SHTransform, BandZeroAddsTheConstantTimesEachValue) {
  TestState state(0, ShMethodDirect);
  Arrays a;
  a.coeffs[0][0] = 1.0f;
  const float y00 = sh_ref::fromBits(0x3E906EBBu);
  float want = 1.0f;
  // The additions run in sample order from the starting 1.0, because a different grouping could
  // round differently and the result is compared exactly.
  for (int i = 0; i < 5; ++i) want = want + a.values[i] * y00;
  ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C1I(a.x, a.y, a.z, a.v, 5, a.c, 0, state.state()),
            StatusOk);
  EXPECT_EQ(a.coeffs[0][0], want);
  a.coeffs[0][0] = 3.0f;
  ASSERT_EQ(ozmr_impl::ozmrSHTInv_32f_C1(a.c, 0, a.x, a.y, a.z, a.d, 5, state.state()), StatusOk);
  // With one coefficient there is nothing to sum, so each output is a single rounded product, the
  // same for every direction.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.dst[i], 3.0f * y00) << i;
}

// Three channels: channel c of each sample goes to coefficient array c.
// With channel values v, 2v and 4v (exact scalings) the three arrays end as
// exact multiples; channel 0 equals the one-channel transform.
TEST(SHTransform, ThreeChannelForwardMapsChannelsToPlanes) {
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    constexpr uint32_t L = 7;
    constexpr int K = 64;
    Arrays c3, p3, c1;
    for (int i = 0; i < Arrays::kMaxN; ++i) {
      const float v = c3.values[i];
      for (int c = 0; c < 3; ++c) {
        // The factors are 1, 2 and 4. Scaling by a power of two changes only the exponent here, so
        // each product and sum rounds in the same way in all channels and the results can be
        // compared exactly.
        c3.values[3 * i + c] = v * float(1 << c);
        p3.planesV[c][i] = v * float(1 << c);
      }
      c1.values[i] = v;
    }
    // The constructor fills each channel with different values; without clearing them the channels
    // would not end as multiples of each other.
    for (Arrays* a : {&c3, &p3, &c1})
      for (int c = 0; c < 3; ++c) std::fill(a->coeffs[c].begin(), a->coeffs[c].end(), 0.0f);
    const int32_t n = Arrays::kMaxN;
    ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C3P3I(c3.x, c3.y, c3.z, c3.v, n, c3.cArray, L,
                                              state.state()),
              StatusOk);
    ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_P3I(p3.x, p3.y, p3.z, p3.vArray, n, p3.cArray, L,
                                            state.state()),
              StatusOk);
    ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C1I(c1.x, c1.y, c1.z, c1.v, n, c1.c, L, state.state()),
              StatusOk);
    for (int k = 0; k < K; ++k) {
      const float base = c3.coeffs[0][k];
      EXPECT_EQ(bits(base), bits(c1.coeffs[0][k])) << k;
      EXPECT_EQ(c3.coeffs[1][k], 2.0f * base) << k;
      EXPECT_EQ(c3.coeffs[2][k], 4.0f * base) << k;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(bits(p3.coeffs[c][k]), bits(c3.coeffs[c][k])) << k;
    }
    for (int c = 0; c < 3; ++c)
      for (int k = K; k < Arrays::kK; ++k) ASSERT_EQ(c3.coeffs[c][k], 0.0f);
  }
}

// Every sample slot of the arrays moved by `samples` samples (the
// coefficients stay): `interleaved` elements per sample in the C3 arrays.
void shiftSamples(Arrays& a, int32_t samples, int32_t interleaved) {
  a.x += samples;
  a.y += samples;
  a.z += samples;
  // Only the interleaved arrays advance by several floats per sample; the planes move by one. A
  // negative count moves everything back.
  a.v += samples * interleaved;
  a.d += samples * interleaved;
  for (int c = 0; c < 3; ++c) {
    a.vPlane[c] += samples;
    a.dPlane[c] += samples;
  }
}

// Whatever the count, each transform gives the bits of one call per sample
// in sample order (the forward transforms accumulate, so one sample at a
// time adds the same roundings in the same order).
TEST(SHTransform, AnyCountEqualsOneCallPerSample) {
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    for (const Transform& t : transforms()) {
      const std::string name = t.name;
      // The factor moves both v and d, though only one of them is interleaved in either
      // three-channel form; the other is not an argument of that transform.
      const int32_t interleaved = (name == "Fwd_C3P3I" || name == "Inv_P3C3") ? 3 : 1;
      for (uint32_t L : {0u, 2u, 7u, 15u})
        for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 37}) {
          Arrays whole(L + 11), single(L + 11);
          ASSERT_EQ(t.call(whole, n, L, state.state()), StatusOk);
          for (int32_t i = 0; i < n; ++i) {
            shiftSamples(single, i, interleaved);
            ASSERT_EQ(t.call(single, 1, L, state.state()), StatusOk);
            // The shift is undone after each call, so the next one counts from the start of the
            // arrays again: sample 2 is reached by a shift of 2, not by 1 + 2.
            shiftSamples(single, -i, interleaved);
          }
          const std::vector<float> got = whole.outputs(), want = single.outputs();
          for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(bits(got[k]), bits(want[k]))
                << t.name << " method " << method << " L " << L << " n " << n << " element " << k;
        }
    }
  }
}

// A value of 0 leaves the coefficients as they are even where the basis is
// infinite or not a number; a value of 1 adds the basis exactly.
TEST(SHTransform, ZeroAndOneValues) {
  TestState state(15, ShMethodDirect);
  // Powers of such coordinates leave the float range: 1e30 squared is 1e60, far above the largest
  // float, about 3.4e38.
  const float x[] = {1e30f, 1e30f}, y[] = {0.0f, 3e20f}, z[] = {0.0f, 1e25f};
  const float zeros[] = {0.0f, -0.0f};
  const float v3[] = {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f};
  std::vector<float> basis(2 * 256);
  ASSERT_EQ(ozmr_impl::ozmrSH_32f(x, y, z, 2, basis.data(), 15, state.state()), StatusOk);
  int special = 0;
  for (float b : basis) special += !std::isfinite(b);
  // Without this the zero-value checks below could pass on finite basis values and show nothing.
  ASSERT_GT(special, 0) << "the directions must give infinite or NaN basis values";
  Arrays a;
  const std::vector<float> before = a.outputs();
  ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C1I(x, y, z, zeros, 2, a.c, 15, state.state()), StatusOk);
  ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C3P3I(x, y, z, v3, 2, a.cArray, 15, state.state()),
            StatusOk);
  const float* planes[3] = {zeros, zeros, zeros};
  ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_P3I(x, y, z, planes, 2, a.cArray, 15, state.state()),
            StatusOk);
  // A NaN compares unequal even to itself, so one stray product of zero and infinity in the
  // coefficients would fail here.
  EXPECT_EQ(a.outputs(), before);

  // With no random directions asked for, the first five are +z, -z, +x, -x and +y.
  const sh_ref::Dirs dirs = sh_ref::unitDirections(0, 1);
  const float ones[] = {1.0f};
  for (int i = 0; i < 5; ++i) {
    std::vector<float> c(256, 0.0f);
    ASSERT_EQ(ozmr_impl::ozmrSHTFwd_32f_C1I(&dirs.x[i], &dirs.y[i], &dirs.z[i], ones, 1, c.data(),
                                            15, state.state()),
              StatusOk);
    ASSERT_EQ(ozmr_impl::ozmrSH_32f(&dirs.x[i], &dirs.y[i], &dirs.z[i], 1, basis.data(), 15,
                                    state.state()),
              StatusOk);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(c[k], basis[k]) << "direction " << i << " k " << k;
  }
}

// The inverse transforms: dot products of basis and coefficients, against
// a double sum; the two three-channel forms give the same bits.
TEST(SHTransform, InverseIsTheDotProduct) {
  for (uint32_t method : kMethods) {
    TestState state(15, method);
    for (uint32_t L : {1u, 4u, 15u}) {
      const int K = (L + 1) * (L + 1);
      Arrays a(L);
      const int32_t n = Arrays::kMaxN;
      ASSERT_EQ(ozmr_impl::ozmrSHTInv_32f_P3(a.cArray, L, a.x, a.y, a.z, a.dArray, n,
                                             state.state()),
                StatusOk);
      ASSERT_EQ(ozmr_impl::ozmrSHTInv_32f_P3C3(a.cArray, L, a.x, a.y, a.z, a.d, n, state.state()),
                StatusOk);
      std::vector<float> one(n, 66.0f);
      // Uses the second channel's coefficients, so its result is compared with plane 1 of the
      // three-channel output.
      ASSERT_EQ(ozmr_impl::ozmrSHTInv_32f_C1(a.cPlane[1], L, a.x, a.y, a.z, one.data(), n,
                                             state.state()),
                StatusOk);
      for (int32_t i = 0; i < n; ++i) {
        const std::vector<float> b = basisOf(a, i, L, state.state());
        for (int c = 0; c < 3; ++c) {
          double sum = 0.0, size = 0.0;
          for (int k = 0; k < K; ++k) {
            sum += double(b[k]) * a.coeffs[c][k];
            // The sum of the magnitudes sets the scale of the tolerance, since terms of opposite
            // sign can cancel and leave a small sum that still carries the rounding of the large
            // terms.
            size += std::fabs(double(b[k]) * a.coeffs[c][k]);
          }
          const float got = a.planesD[c][i];
          // The tolerance is 4K times 2^-24 of that size. For band 1, K is 4 and the factor is 16
          // * 2^-24 = 2^-20; for band 15, K is 256 and it is 2^-14.
          EXPECT_LE(std::fabs(got - sum), 4 * K * std::ldexp(size, -24))
              << "method " << method << " L " << L << " sample " << i << " channel " << c;
          EXPECT_EQ(bits(a.dst[3 * i + c]), bits(got)) << "P3C3 sample " << i << " channel " << c;
        }
        EXPECT_EQ(bits(one[i]), bits(a.planesD[1][i])) << "C1 sample " << i;
      }
      for (int32_t i = n; i < Arrays::kMaxN; ++i) ASSERT_EQ(one[i], 66.0f);
    }
  }
}

}  // namespace
