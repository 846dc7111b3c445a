// The Lanczos-3 weight table, the tap-index routine and the border and
// 64-bit float pixel routines, each against a plain double reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "plane/remap/remap_lanczos.h"
#include "support/lanczos_reference.h"

namespace {

using namespace ozmr;
using ozmr_test::lanczos3;
using ozmr_test::refSineWeights;

// ---- table ------------------------------------------------------------------

TEST(Lanczos3Table, EntriesFollowTheKernel) {
  // Entry i holds the kernel at distance i / 100, so entry 137 stands for 1.37 and entry 300 for
  // the end of the kernel's support at 3.
  for (int i = 0; i <= 300; ++i) {
    EXPECT_LE(std::fabs(double(ownLanczos3Table[i]) - lanczos3(i / 100.0)), 9e-8) << "entry " << i;
  }
}

TEST(Lanczos3Table, SamplePointsAndTailAreExact) {
  struct Case { int i; float v; };
  const Case cases[] = {{0, 1.0f}, {100, 0.0f}, {200, 0.0f}, {300, 0.0f},
                        {301, 0.0f}, {302, 0.0f}, {303, 0.0f}};
  // Entries 301 to 303 lie past the support and must read as zero. The sign is checked separately
  // because EXPECT_EQ takes -0.0 and +0.0 as equal.
  for (const Case& c : cases) {
    EXPECT_EQ(ownLanczos3Table[c.i], c.v) << "entry " << c.i;
    EXPECT_FALSE(std::signbit(ownLanczos3Table[c.i])) << "entry " << c.i;
  }
}

TEST(Lanczos3Table, TellingEntriesAndLobes) {
  struct Case { int i; double v; };
  const Case cases[] = {{25, 0.89006704}, {50, 0.60792708}, {75, 0.27018979}, {99, 0.00838497},
                        {101, -0.00815418}, {137, -0.14725500}, {150, -0.13509491},
                        {199, -0.00210047}, {201, 0.00203415}, {231, 0.03115671},
                        {250, 0.02431709}, {299, 0.00001118}};
  for (const Case& c : cases) EXPECT_NEAR(ownLanczos3Table[c.i], c.v, 1e-7) << "entry " << c.i;
  // The three loops skip 100, 200 and 300, where the kernel crosses or reaches zero; between them
  // the lobes are positive, negative and positive.
  for (int i = 0; i < 100; ++i) EXPECT_GT(ownLanczos3Table[i], 0.0f) << i;
  for (int i = 101; i < 200; ++i) EXPECT_LT(ownLanczos3Table[i], 0.0f) << i;
  for (int i = 201; i < 300; ++i) EXPECT_GT(ownLanczos3Table[i], 0.0f) << i;
}

// ---- tap indices ---------------------------------------------------------------

TEST(LanczosTaps6, ClampsTheSixTapsIntoThePlane) {
  // A coordinate c on an axis of n samples gives integer part i, and the taps are i - 2 to i + 3
  // clamped to 0..n - 1. The part truncates toward zero after a lift of about 1e-7: -0.5 gives 0,
  // 2.9999999 gives 3, while 0.99999988 stays at 0. NaN must land below the plane, since an
  // integer part of 0 would give 0, 0, 0, 1, 2, 3 instead of six zeros.
  struct Case { double c; int32_t n; int32_t taps[6]; };
  const Case cases[] = {
      {0.5, 10, {0, 0, 0, 1, 2, 3}},
      {-0.5, 10, {0, 0, 0, 1, 2, 3}},
      {-1.5, 10, {0, 0, 0, 0, 1, 2}},
      {8.7, 10, {6, 7, 8, 9, 9, 9}},
      {9.0, 10, {7, 8, 9, 9, 9, 9}},
      {2.9999999, 10, {1, 2, 3, 4, 5, 6}},
      {double(0.99999988f), 10, {0, 0, 0, 1, 2, 3}},
      {double(std::nextafter(1.0f, 0.0f)), 10, {0, 0, 1, 2, 3, 4}},
      {5.0, 10, {3, 4, 5, 6, 7, 8}},
      {4.0, 1, {0, 0, 0, 0, 0, 0}},
      {-7.0, 1, {0, 0, 0, 0, 0, 0}},
      // integer parts at the ends of the 32-bit range: i + 3 must not wrap
      {2147483647.0, 1, {0, 0, 0, 0, 0, 0}},
      {2147483647.0, 2147483647, {2147483645, 2147483646, 2147483646, 2147483646,
                                  2147483646, 2147483646}},
      {-2147483648.0, 10, {0, 0, 0, 0, 0, 0}},
      {std::nan(""), 5, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Valid taps are zero or more, so a slot left at -9 was not written.
    int32_t taps[6] = {-9, -9, -9, -9, -9, -9};
    ownLanczosTaps6(c.c, c.n, taps);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(taps[k], c.taps[k]) << "c=" << c.c << " n=" << c.n << " tap " << k;
  }
}

// ---- border routines ----------------------------------------------------------

// the named routines by sample type, for the sweeps
template <typename T>
struct Border;
// Pastes the tag into the routine names, so that a template over the sample type can reach the
// interleaved routine as Border<T>::cn and the planar one as Border<T>::pn.
#define OZMR_TEST_BORDER(tag, T)                                  \
  template <>                                                   \
  struct Border<T> {                                            \
    static constexpr auto cn = &ownLanczosPixelBorder_##tag##_Cn; \
    static constexpr auto pn = &ownLanczosPixelBorder_##tag##_Pn; \
  };
OZMR_TEST_BORDER(8u, uint8_t)
OZMR_TEST_BORDER(16u, uint16_t)
OZMR_TEST_BORDER(16s, int16_t)
OZMR_TEST_BORDER(32f, float)
#undef OZMR_TEST_BORDER

constexpr int32_t kOff[6] = {0, 1, 2, 3, 4, 5};
// Together with kOff this describes a contiguous window. Entries 1 to 5 are the row steps from the
// previous tap row, and entry 0 is the distance from the first row to the last, 5.
constexpr int32_t kStep[6] = {5, 1, 1, 1, 1, 1};

// one-channel 6x6 window, row step 6 samples
template <typename T>
struct Window {
  // Sample k of row r sits at r * 6 + k, so index 14 is row 2, tap 2, the centre tap when both
  // first distances are -2.
  T s[36];
  explicit Window(T fill = T(0)) { for (T& v : s) v = fill; }
  T& at(int r, int k) { return s[r * 6 + k]; }
  int32_t step() const { return 6 * int32_t(sizeof(T)); }
};

TEST(LanczosPixelBorder, HalfwayWeightsMatchTheNormalisedKernel) {
  // an impulse at x tap k with fy = -2 returns x weight k times y weight 2
  const double want[6] = {0.024457, -0.135870, 0.611413, 0.611413, -0.135870, 0.024457};
  // With fx = -2.5 the taps lie at -2.5, -1.5, -0.5, 0.5, 1.5 and 2.5, which is why the weights
  // mirror each other. Moving the impulse through the six columns reads them out one at a time.
  for (int k = 0; k < 6; ++k) {
    Window<float> w;
    w.at(2, k) = 1.0f;
    float out = -99.0f;
    ownLanczosPixelBorder_32f_Cn(w.s, w.step(), 1, &out, 1, -2.5f, -2.0f, kOff, kStep);
    EXPECT_NEAR(out, want[k], 1e-6) << "tap " << k;
    double ref[6];
    refSineWeights(-2.5, ref);
    EXPECT_NEAR(out, ref[k], 1e-7) << "tap " << k;
  }
}

TEST(LanczosPixelBorder, OnAColumnTapFiveWeighsExactlyZero) {
  // a NaN at a tap whose distance is 3 still enters the sum (0 * NaN)
  Window<float> w(1.0f);
  // The huge value shows up even a rounding-sized weight. If tap 5 carried 1e-17 like its
  // neighbours, row 0's own 1e-17 would still leave 1e30 * 1e-34 = 1e-4 in the sum, far above the
  // tolerance of 1e-6.
  w.at(0, 5) = 1e30f;
  float out = 0.0f;
  ownLanczosPixelBorder_32f_Cn(w.s, w.step(), 1, &out, 1, -2.0f, -2.0f, kOff, kStep);
  // taps 0, 1, 3, 4 carry about 1e-17; tap 5 carries nothing
  EXPECT_NEAR(out, 1.0f, 1e-6);
  Window<uint8_t> b(7);
  b.at(2, 2) = 200;
  uint8_t o8 = 0;
  ownLanczosPixelBorder_8u_Cn(b.s, b.step(), 1, &o8, 1, -2.0f, -2.0f, kOff, kStep);
  EXPECT_EQ(o8, 200);
}

TEST(LanczosPixelBorder, LeftEdgeExampleRoundsUp) {
  // row 10, 20, 40, 80 read through taps 0, 0, 0, 1, 2, 3
  Window<uint8_t> w;
  const uint8_t row[6] = {10, 10, 10, 20, 40, 80};
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) w.at(r, k) = row[k];
  // The three 10s weigh 0.5 together and give 5; then 20 * 0.611413 - 40 * 0.135870 + 80 *
  // 0.024457 adds about 8.75. The sum 13.75 is stored as 14 in 8 bits, and the float call below
  // shows it before rounding.
  uint8_t out = 0;
  ownLanczosPixelBorder_8u_Cn(w.s, w.step(), 1, &out, 1, -2.5f, -2.0f, kOff, kStep);
  EXPECT_EQ(out, 14);
  float f[36];
  for (int i = 0; i < 36; ++i) f[i] = w.s[i];
  float v = 0.0f;
  ownLanczosPixelBorder_32f_Cn(f, 24, 1, &v, 1, -2.5f, -2.0f, kOff, kStep);
  EXPECT_NEAR(v, 13.75, 1e-5);
}

TEST(LanczosPixelBorder, StoreRulesPerType) {
  // exact halves through real windows: two columns of a and b at fx = -2.5
  // make the sum (a + b) / 2 up to the weights' rounding
  Window<int16_t> s;
  // Taps 0 to 2 weigh 0.5 together and so do taps 3 to 5, which puts the sum at -30.5. Rounding in
  // the weights may tip it to either side, so both neighbours are accepted.
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) s.at(r, k) = k < 3 ? -30 : -31;
  int16_t o16 = 0;
  ownLanczosPixelBorder_16s_Cn(s.s, s.step(), 1, &o16, 1, -2.5f, -2.0f, kOff, kStep);
  EXPECT_TRUE(o16 == -30 || o16 == -31) << o16;
  // clamps come before the rounding: a dark-to-bright edge between taps 3
  // and 4 undershoots at fx = -2.25, one between taps 1 and 2 overshoots at
  // fx = -2.75
  struct Edge { int firstBright; float fx; };
  // For the first edge the bright taps 4 and 5 lie at 1.75 and 2.75, where the negative lobe
  // outweighs the outer positive one, so the sum falls below the dark value. The second edge is
  // its mirror image: the dark taps 0 and 1 have a negative total, so the bright ones weigh more
  // than 1.
  const Edge under{4, -2.25f}, over{2, -2.75f};
  // The sample type is taken from the dark argument, hence the explicit casts at the integer
  // calls.
  auto edgeWindow = [](auto dark, auto bright, int firstBright) {
    Window<decltype(dark)> w;
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 6; ++k) w.at(r, k) = k < firstBright ? dark : bright;
    return w;
  };
  for (const Edge& e : {under, over}) {
    const bool low = e.firstBright == under.firstBright;
    auto w8 = edgeWindow(uint8_t(0), uint8_t(255), e.firstBright);
    // The outputs start at a value that is neither of the expected limits, so a call that stored
    // nothing would fail.
    uint8_t o8 = 1;
    ownLanczosPixelBorder_8u_Cn(w8.s, w8.step(), 1, &o8, 1, e.fx, -2.0f, kOff, kStep);
    EXPECT_EQ(o8, low ? 0 : 255);
    auto w16 = edgeWindow(uint16_t(0), uint16_t(65535), e.firstBright);
    uint16_t o16u = 1;
    ownLanczosPixelBorder_16u_Cn(w16.s, w16.step(), 1, &o16u, 1, e.fx, -2.0f, kOff, kStep);
    EXPECT_EQ(o16u, low ? 0 : 65535);
    auto w16s = edgeWindow(int16_t(-32768), int16_t(32767), e.firstBright);
    int16_t o16s = 1;
    ownLanczosPixelBorder_16s_Cn(w16s.s, w16s.step(), 1, &o16s, 1, e.fx, -2.0f, kOff, kStep);
    EXPECT_EQ(o16s, low ? -32768 : 32767);
    auto w32 = edgeWindow(0.0f, 1.0f, e.firstBright);
    float o32 = 0.5f;
    ownLanczosPixelBorder_32f_Cn(w32.s, w32.step(), 1, &o32, 1, e.fx, -2.0f, kOff, kStep);
    // Floats have no range to clamp to: the undershoot stays below 0 and the overshoot above 1.
    EXPECT_TRUE(low ? o32 < 0.0f : o32 > 1.0f) << o32;
  }
}

TEST(LanczosPixelBorder, TinyFloatSumsStorePositiveZeroAndNaNPropagates) {
  // These values are subnormal in single precision, below about 1.18e-38. The weights add up to 1,
  // so the sum would be subnormal too, yet a plain +0.0 is expected for both signs. The signbit
  // check is needed because -0.0 compares equal to 0.0.
  for (float tiny : {1e-39f, -1e-39f, -1e-40f}) {
    Window<float> w(tiny);
    float out = 5.0f;
    ownLanczosPixelBorder_32f_Cn(w.s, w.step(), 1, &out, 1, -2.5f, -2.25f, kOff, kStep);
    EXPECT_EQ(out, 0.0f) << tiny;
    EXPECT_FALSE(std::signbit(out)) << tiny;
  }
  // Index 5 has a zero x weight, and index 35 has zero weights in both directions. A routine that
  // skipped zero-weight taps would lose those NaNs.
  for (int k : {0, 5, 35}) {
    Window<float> w(3.0f);
    w.s[k] = std::numeric_limits<float>::quiet_NaN();
    float out = 0.0f;
    ownLanczosPixelBorder_32f_Cn(w.s, w.step(), 1, &out, 1, -2.0f, -2.0f, kOff, kStep);
    EXPECT_TRUE(std::isnan(out)) << "NaN at " << k;
    const float* planes[1] = {w.s};
    float* dst[1] = {&out};
    out = 0.0f;
    ownLanczosPixelBorder_32f_Pn(planes, w.step(), 0, dst, 0, 1, -2.0f, -2.0f, kOff, kStep);
    EXPECT_TRUE(std::isnan(out)) << "NaN at " << k;
  }
}

// Random samples over the type's range (floats in +-500).
template <typename T>
T randomSample(std::mt19937& rng) {
  // For integers min() is the lowest value, but for floating types it is the smallest positive
  // normal number, so floats get an explicit range. Integers are rounded before the cast, which
  // would otherwise truncate toward zero.
  const double lo = std::is_integral_v<T> ? double(std::numeric_limits<T>::min()) : -500.0;
  const double hi = std::is_integral_v<T> ? double(std::numeric_limits<T>::max()) : 500.0;
  const double v = std::uniform_real_distribution<double>(lo, hi)(rng);
  return T(std::is_integral_v<T> ? std::round(v) : v);
}

// A random pixel of a W x H plane: its clamped taps in the offset form the
// routines read, and first-tap distances in the callers' range.
struct RandomTaps {
  int32_t X[6], Y[6];        // clamped columns and rows
  int32_t off[6], steps[6];  // offset form
  float fx, fy;
  int cx, cy;
  RandomTaps(std::mt19937& rng, int W, int H) {
    // The distance of the first tap is (i - 2) - x: -2 on a sample, approaching -3 just before the
    // next one. It is drawn independently of cx and cy, which serve to choose the clamped taps.
    std::uniform_real_distribution<float> frac(-2.999f, -2.0f);
    cx = int(rng() % W);
    cy = int(rng() % H);
    ownLanczosTaps6(cx, W, X);
    ownLanczosTaps6(cy, H, Y);
    fx = frac(rng);
    fy = frac(rng);
    // Columns are stored relative to the first tap, rows relative to the previous one. In a plane
    // 6 rows high, cy = 5 gives rows 3, 4, 5, 5, 5, 5 and therefore steps 2, 1, 1, 0, 0, 0, where
    // a zero step reads the same row again.
    for (int k = 1; k < 6; ++k) off[k] = X[k] - X[0];
    off[0] = X[0];
    for (int k = 1; k < 6; ++k) steps[k] = Y[k] - Y[k - 1];
    steps[0] = Y[5] - Y[0];
  }
  // the reference over the clamped taps; sample(col, row) reads the plane
  template <typename F>
  void expectResult(F sample, double got, bool integral, double lo, double hi,
                    const std::string& what) const {
    double wx[6], wy[6];
    refSineWeights(fx, wx);
    refSineWeights(fy, wy);
    // scale adds up the sample magnitudes. Weights of opposite sign can cancel to a small result
    // while the rounding error still follows the size of the samples, so the float tolerance is
    // measured against scale and not against v.
    double v = 0.0, scale = 0.0;
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 6; ++k) {
        const double s = sample(X[k], Y[r]);
        v += wy[r] * wx[k] * s;
        scale += std::fabs(s);
      }
    const std::string where = what + " taps at " + std::to_string(cx) + "," +
                              std::to_string(cy) + " fx " + std::to_string(fx) + " fy " +
                              std::to_string(fy);
    if (integral) {
      // The reference clamps first and then rounds halves up. Within 1e-6 of a half, single
      // precision may fall on the other side: for 13.5000004 the reference says 14, and 13 passes
      // as well because it is less than 1 away.
      const double c = std::clamp(v, lo, hi);
      const double want = std::floor(c + 0.5);
      const bool nearHalf = std::fabs(c - std::floor(c) - 0.5) < 1e-6 && std::fabs(got - c) < 1.0;
      EXPECT_TRUE(got == want || nearHalf) << where << " ref " << v << " got " << got;
    } else {
      EXPECT_NEAR(got, v, 1e-6 * scale) << where;
    }
  }
};

template <typename T>
void expectTapsResult(const RandomTaps& t, const std::vector<T>& img, int W, int stride, int c,
                      T got, const std::string& what) {
  // Coordinates count pixels, so the index is multiplied by the stride before the channel is
  // added. Planar callers pass stride 1 and channel 0.
  auto sample = [&](int u, int v) { return double(img[(size_t(v) * W + u) * stride + c]); };
  t.expectResult(sample, double(got), std::is_integral_v<T>,
                 double(std::numeric_limits<T>::lowest()), double(std::numeric_limits<T>::max()),
                 what);
}

// A random interleaved image read through clamped, repeating taps, checked
// against the reference sum over the same taps; AC4 leaves channel 3 and the
// fourth source channel is never read.
template <typename T>
void checkBorderCnAgainstReference(uint32_t seed) {
  std::mt19937 rng(seed);
  // On a 7 x 6 plane, columns 2 and 3 and row 2 give six distinct taps; other positions repeat an
  // edge sample. Both kinds of window therefore turn up in the trials.
  const int W = 7, H = 6;
  struct Lay { int stride, channels; };
  for (Lay lay : {Lay{1, 1}, Lay{3, 3}, Lay{4, 4}, Lay{4, 3}}) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<T> img(W * H * lay.stride);
      for (T& v : img) v = randomSample<T>(rng);
      // In the float case, a NaN read from the unused channel would spread into the sums and fail
      // the comparison.
      if (lay.channels == 3 && lay.stride == 4)  // unread channel: poison
        for (int p = 0; p < W * H; ++p)
          img[p * 4 + 3] = std::is_integral_v<T> ? T(1) : std::numeric_limits<T>::quiet_NaN();
      const RandomTaps t(rng, W, H);
      const int32_t step = W * lay.stride * int32_t(sizeof(T));
      T out[4];
      for (T& v : out) v = T(77);
      // The source pointer already stands on the first tap's row and column. Entry 0 of t.off
      // holds X[0], so adding it here would count the column twice.
      Border<T>::cn(&img[(t.Y[0] * W + t.X[0]) * lay.stride], step, lay.stride, out,
                    lay.channels, t.fx, t.fy, t.off, t.steps);
      for (int c = 0; c < 4; ++c) {
        if (c >= lay.channels) {
          EXPECT_EQ(out[c], T(77)) << "channel " << c << " written";
          continue;
        }
        expectTapsResult(t, img, W, lay.stride, c, out[c],
                         "stride " + std::to_string(lay.stride) + " channel " + std::to_string(c));
      }
    }
  }
}

TEST(LanczosPixelBorder, InterleavedMatchesReferenceOnClampedTaps) {
  checkBorderCnAgainstReference<uint8_t>(1);
  checkBorderCnAgainstReference<uint16_t>(2);
  checkBorderCnAgainstReference<int16_t>(3);
  checkBorderCnAgainstReference<float>(4);
}

// Planar: each plane from its own origin with the same weights, written at
// the destination index; the plane arrays are not changed and entry 0 of both
// offset arrays is not read.
template <typename T>
void checkBorderPnAgainstReference(uint32_t seed) {
  std::mt19937 rng(seed);
  // Six taps cannot fit into five columns, so each window here repeats at least one column.
  const int W = 5, H = 8;
  for (int planes : {3, 4}) {
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<std::vector<T>> img(planes, std::vector<T>(W * H));
      for (auto& pl : img)
        for (T& v : pl) v = randomSample<T>(rng);
      const T* src[4] = {};
      // Each plane gets three cells and the routine is told to write index 1; cells 0 and 2 must
      // keep 55, which catches a store at the wrong index.
      std::vector<std::vector<T>> out(planes, std::vector<T>(3, T(55)));
      T* dst[4] = {};
      for (int p = 0; p < planes; ++p) {
        src[p] = img[p].data();
        dst[p] = out[p].data();
      }
      const T* srcCopy[4] = {src[0], src[1], src[2], src[3]};
      T* dstCopy[4] = {dst[0], dst[1], dst[2], dst[3]};
      RandomTaps t(rng, W, H);
      t.off[0] = -12345;
      t.steps[0] = -999;
      const int32_t step = W * int32_t(sizeof(T));
      // The origin is passed as a byte offset shared by the planes, so the column is scaled by the
      // sample size, whereas the tap offsets count samples and the steps count rows.
      Border<T>::pn(src, step, t.Y[0] * step + t.X[0] * int32_t(sizeof(T)), dst, 1, planes, t.fx,
                    t.fy, t.off, t.steps);
      for (int p = 0; p < planes; ++p) {
        EXPECT_EQ(src[p], srcCopy[p]);
        EXPECT_EQ(dst[p], dstCopy[p]);
        EXPECT_EQ(out[p][0], T(55));
        EXPECT_EQ(out[p][2], T(55));
        expectTapsResult(t, img[p], W, 1, 0, out[p][1], "plane " + std::to_string(p));
      }
    }
  }
}

TEST(LanczosPixelBorder, PlanarMatchesReferenceOnClampedTaps) {
  checkBorderPnAgainstReference<uint8_t>(5);
  checkBorderPnAgainstReference<uint16_t>(6);
  checkBorderPnAgainstReference<int16_t>(7);
  checkBorderPnAgainstReference<float>(8);
}

TEST(LanczosPixelBorder, ZeroCountsWriteNothing) {
  Window<uint8_t> w(9);
  uint8_t out = 3;
  // The count is signed, and -1 must behave like 0. The window holds 9, so a pixel computed by
  // mistake would replace the 3.
  ownLanczosPixelBorder_8u_Cn(w.s, w.step(), 1, &out, 0, -2.5f, -2.5f, kOff, kStep);
  ownLanczosPixelBorder_8u_Cn(w.s, w.step(), 1, &out, -1, -2.5f, -2.5f, kOff, kStep);
  const uint8_t* planes[1] = {w.s};
  uint8_t* dst[1] = {&out};
  ownLanczosPixelBorder_8u_Pn(planes, w.step(), 0, dst, 0, 0, -2.5f, -2.5f, kOff, kStep);
  EXPECT_EQ(out, 3);
  double d = 4.0;
  // A window of zeros would produce 0, so the untouched 4.0 shows that neither call stored a
  // result. The step 48 is six doubles of 8 bytes.
  double win[36] = {};
  const double* dp[1] = {win};
  double* dd[1] = {&d};
  ownLanczosPixel_64f_Cn(win, 48, 1, &d, 0, -2.5, -2.5);
  ownLanczosPixel_64f_Pn(dp, 48, 0, dd, 0, 0, -2.5, -2.5);
  EXPECT_EQ(d, 4.0);
}

// ---- 64-bit float pixel routines ----------------------------------------------

TEST(LanczosPixel64f, InteriorAndBorderAgreeBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> val(-1e3, 1e3);
  std::uniform_real_distribution<double> frac(-2.9999999, -2.0);
  for (int trial = 0; trial < 200; ++trial) {
    double img[6 * 6 * 4];
    for (double& v : img) v = val(rng);
    const double fx = frac(rng), fy = frac(rng);
    double a[4] = {}, b[4] = {};
    ownLanczosPixel_64f_Cn(img, 6 * 4 * 8, 4, a, 4, fx, fy);
    // kOff and kStep describe the same contiguous window that the interior routine reads on its
    // own. Comparing bytes rather than values demands the same result down to the last bit.
    ownLanczosPixelBorder_64f_Cn(img, 6 * 4 * 8, 4, b, 4, fx, fy, kOff, kStep);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "trial " << trial;
    // The planar calls reuse the buffer with a step of 48 bytes, so they see its first 36 doubles
    // as a one-channel window, and the reference below indexes it the same way.
    const double* planes[1] = {img};
    double pa = 0, pb = 0;
    double* da[1] = {&pa};
    double* db[1] = {&pb};
    ownLanczosPixel_64f_Pn(planes, 6 * 8, 0, da, 0, 1, fx, fy);
    ownLanczosPixelBorder_64f_Pn(planes, 6 * 8, 0, db, 0, 1, fx, fy, kOff, kStep);
    EXPECT_EQ(0, std::memcmp(&pa, &pb, sizeof pa)) << "trial " << trial;
    // against the reference, one channel plane with step 6
    double wx[6], wy[6];
    refSineWeights(fx, wx);
    refSineWeights(fy, wy);
    double v = 0.0;
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 6; ++k) v += wy[r] * wx[k] * img[r * 6 + k];
    // 36 samples of magnitude up to 1e3 bound the sum of magnitudes by 36e3, which makes the
    // tolerance 3.6e-7.
    EXPECT_NEAR(pa, v, 1e-11 * 36e3) << "trial " << trial;
  }
}

TEST(LanczosPixel64f, OvershootIsStoredUnclamped) {
  double win[36];
  // The dark taps lie at -2.25 and -1.25 and their weights total about -0.103, leaving about 1.103
  // for the four bright taps. The value must be stored as it is, above the largest sample.
  const double row[6] = {0, 0, 1, 1, 1, 1};
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) win[r * 6 + k] = row[k];
  double out = 0.0;
  ownLanczosPixel_64f_Cn(win, 48, 1, &out, 1, -2.25, -2.0);
  EXPECT_NEAR(out, 1.10316235, 5e-9);
}

TEST(LanczosPixel64f, OnASampleTheCentreTapCarriesEverything) {
  double win[36];
  // The samples all differ, so the result identifies the tap that was read: index 14 holds 21.
  for (int i = 0; i < 36; ++i) win[i] = i * 1.5;
  double out = 0.0;
  ownLanczosPixel_64f_Cn(win, 48, 1, &out, 1, -2.0, -2.0);
  EXPECT_NEAR(out, win[2 * 6 + 2], 1e-12);
  // tap 5 at distance 3 weighs exactly zero: an infinity there gives NaN
  // (0 * inf), elsewhere an infinity stays infinite
  win[5] = std::numeric_limits<double>::infinity();
  ownLanczosPixel_64f_Cn(win, 48, 1, &out, 1, -2.0, -2.0);
  EXPECT_TRUE(std::isnan(out));
  // The infinity at tap 5 has to go first, or its NaN would hide the result of the next call. At
  // index 14 both weights are non-zero, so the infinity survives the multiplication.
  win[5] = 0.0;
  win[14] = std::numeric_limits<double>::infinity();
  ownLanczosPixel_64f_Cn(win, 48, 1, &out, 1, -2.0, -2.0);
  EXPECT_TRUE(std::isinf(out));
}

}  // namespace
