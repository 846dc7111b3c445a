// The Lanczos-3 row kernels (8u/16u/16s/32f, every layout) and the 64-bit
// float pixel loops, run over whole rows of coordinates against the double
// reference: region test, interior and border paths, store rules, untouched
// pixels, AC4's fourth channel, and a poisoned band around the source plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plane/remap/remap_lanczos.h"
#include "support/lanczos_reference.h"

namespace {

using namespace ozmr;

template <typename T>
using RowCn = void (*)(const T*, int32_t, T*, const float*, const float*, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t);
template <typename T>
using RowPn = void (*)(const T* const*, int32_t, T* const*, const float*, const float*, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using Loop64 = void (*)(const void*, int32_t, void*, int32_t, const void*, int32_t, const void*,
                        int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t);

struct Layout {
  const char* name;
  int stride;    // samples per pixel in a row (1 for planar)
  int channels;  // channels or planes computed
  int buffers;   // 1 interleaved, 3 or 4 planar
};
constexpr Layout kC1{"C1", 1, 1, 1}, kC3{"C3", 3, 3, 1}, kC4{"C4", 4, 4, 1},
    kAC4{"AC4", 4, 3, 1}, kP3{"P3", 1, 3, 3}, kP4{"P4", 1, 4, 4};

// A source plane inside a poisoned band of kMargin pixels on every side.
template <typename T>
struct SourcePlane {
  static constexpr int kMargin = 8;
  Layout lay;
  int W, H, rowLen;
  std::vector<std::vector<T>> bufs;
  const T* origins[4] = {};

  SourcePlane(Layout l, int w, int h, T poison) : lay(l), W(w), H(h) {
    rowLen = (W + 2 * kMargin) * lay.stride + 3;  // padded row
    bufs.assign(lay.buffers, std::vector<T>(size_t(rowLen) * (H + 2 * kMargin), poison));
    for (int p = 0; p < lay.buffers; ++p) origins[p] = &at(p, 0, 0, 0);
  }
  T& at(int p, int u, int v, int c) {
    return bufs[p][size_t(v + kMargin) * rowLen + size_t(u + kMargin) * lay.stride + c];
  }
  // channel or plane ch of sample (u, v)
  T& sample(int ch, int u, int v) {
    return lay.buffers > 1 ? at(ch, u, v, 0) : at(0, u, v, ch);
  }
  int32_t step() const { return rowLen * int32_t(sizeof(T)); }
};

template <typename T>
constexpr T poisonOf() {
  if constexpr (std::is_integral_v<T>) return std::numeric_limits<T>::max();
  else return std::numeric_limits<T>::quiet_NaN();
}

// The reference value of channel ch at (x, y); `border` tells the store rule
// and `scale` the size of the sum the tolerances are measured against.
template <typename T, typename C>
double referenceValue(SourcePlane<T>& src, int ch, C x, C y, bool& border, double& scale) {
  const bool is64 = std::is_same_v<C, double>;
  const int ix = is64 ? int(double(x) + 1e-7) : int(float(x) + 1e-7f);
  const int iy = is64 ? int(double(y) + 1e-7) : int(float(y) + 1e-7f);
  const int LX = src.W - 1, LY = src.H - 1;
  border = !(ix >= 2 && ix <= LX - 3 && iy >= 2 && iy <= LY - 3);
  double wx[6], wy[6];
  if (border || is64) {
    ozmr_test::refSineWeights((ix - 2) - double(x), wx);
    ozmr_test::refSineWeights((iy - 2) - double(y), wy);
  } else {
    ozmr_test::refTableWeights(double(x) - ix, wx);
    ozmr_test::refTableWeights(double(y) - iy, wy);
  }
  double v = 0.0;
  scale = 0.0;
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) {
      const int u = std::clamp(ix - 2 + k, 0, LX);
      const int w = std::clamp(iy - 2 + r, 0, LY);
      const double s = src.sample(ch, u, w);
      v += wy[r] * wx[k] * s;
      // single-precision weights are off by up to about 1e-7 absolute even
      // where they are tiny, so every sample counts towards the tolerance
      scale += std::fabs(wy[r] * wx[k] * s) + 0.05 * std::fabs(s);
    }
  return v;
}

template <typename T>
void fillRandom(SourcePlane<T>& src, std::mt19937& rng) {
  std::uniform_real_distribution<double> val(
      std::is_integral_v<T> ? double(std::numeric_limits<T>::min()) : -1000.0,
      std::is_integral_v<T> ? double(std::numeric_limits<T>::max()) : 1000.0);
  for (int ch = 0; ch < src.lay.stride * src.lay.buffers; ++ch)
    for (int v = 0; v < src.H; ++v)
      for (int u = 0; u < src.W; ++u) {
        const int p = src.lay.buffers > 1 ? ch : 0;
        const int c = src.lay.buffers > 1 ? 0 : ch;
        const double s = val(rng);
        src.at(p, u, v, c) = T(std::is_integral_v<T> ? std::round(s) : s);
      }
}

// Coordinates that exercise every rule: random points around the region,
// sample positions, the bounds and one step beyond them, NaN, and values
// whose integer part the 1e-7 lifts.
template <typename C>
std::vector<C> makeCoords(std::mt19937& rng, int n, int first, int last) {
  const C inf = std::numeric_limits<C>::infinity();
  std::vector<C> edgeValues = {C(first), C(last), std::nextafter(C(last), inf),
                             std::nextafter(C(first), -inf), std::numeric_limits<C>::quiet_NaN(),
                             C(0.99999988f), C(1.99999988f), C(5) - C(5e-8), C(1.5), C(7.2),
                             C(6.9), C(last) - C(0.5), C(first) + C(0.25)};
  std::uniform_real_distribution<double> any(first - 2.0, last + 2.0);
  std::vector<C> out;
  for (int i = 0; i < n; ++i) {
    const unsigned pick = rng() % 8;
    if (pick == 0) out.push_back(edgeValues[rng() % edgeValues.size()]);
    else if (pick == 1) out.push_back(C(first + int(rng() % (last - first + 1))));
    else out.push_back(C(any(rng)));
  }
  return out;
}

template <typename C>
bool accepted(C x, C y, int fx, int fy, int lx, int ly) {
  return double(x) >= fx && double(x) <= lx && double(y) >= fy && double(y) <= ly;
}

// destination rows: one buffer (interleaved) or one per plane, with a
// sentinel tail after every row
template <typename T>
struct DestRows {
  static constexpr int kTail = 5;
  Layout lay;
  int width, rows, rowLen;
  T sentinel;
  std::vector<std::vector<T>> bufs;
  DestRows(Layout l, int w, int r, T s) : lay(l), width(w), rows(r), sentinel(s) {
    rowLen = width * lay.stride + kTail;
    bufs.assign(lay.buffers, std::vector<T>(size_t(rowLen) * rows, s));
  }
  T& at(int ch, int row, int i) {
    return lay.buffers > 1 ? bufs[ch][size_t(row) * rowLen + i]
                           : bufs[0][size_t(row) * rowLen + size_t(i) * lay.stride + ch];
  }
  int32_t step() const { return rowLen * int32_t(sizeof(T)); }
};

template <typename T>
bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// Checks every pixel of every row against the reference.
template <typename T, typename C>
void expectRows(SourcePlane<T>& src, DestRows<T>& dst, const std::vector<C>& xs,
                const std::vector<C>& ys, int fx, int fy, int lx, int ly, const std::string& what) {
  for (int r = 0; r < dst.rows; ++r) {
    for (int i = 0; i < dst.width; ++i) {
      const C x = xs[size_t(r) * dst.width + i], y = ys[size_t(r) * dst.width + i];
      const bool in = accepted(x, y, fx, fy, lx, ly);
      for (int ch = 0; ch < std::max(dst.lay.channels, dst.lay.stride); ++ch) {
        const T got = dst.at(ch, r, i);
        if (!in || ch >= dst.lay.channels) {
          ASSERT_TRUE(sameBits(got, dst.sentinel))
              << what << " row " << r << " pixel " << i << " ch " << ch << " (" << x << ", " << y
              << ") written though " << (in ? "channel unused" : "outside") << ": "
              << double(got);
          continue;
        }
        bool border = false;
        double scale = 0.0;
        const double v = referenceValue(src, ch, x, y, border, scale);
        if constexpr (std::is_integral_v<T>) {
          const double slack = std::max(1e-6, 1e-6 * scale);
          ASSERT_TRUE(ozmr_test::intResultMatches<T>(v, border, got, slack))
              << what << " row " << r << " pixel " << i << " ch " << ch << " (" << x << ", " << y
              << ") " << (border ? "border" : "interior") << " want " << v << " got "
              << double(got);
        } else {
          const double tol = (std::is_same_v<T, double> ? 1e-12 : 1e-6) * scale + 1e-30;
          ASSERT_NEAR(double(got), v, tol)
              << what << " row " << r << " pixel " << i << " ch " << ch << " (" << x << ", " << y
              << ") " << (border ? "border" : "interior");
        }
      }
    }
    for (int p = 0; p < dst.lay.buffers; ++p)
      for (int t = 0; t < DestRows<T>::kTail; ++t)
        ASSERT_TRUE(sameBits(dst.bufs[p][size_t(r) * dst.rowLen + dst.width * dst.lay.stride + t],
                             dst.sentinel))
            << what << " wrote past the row end";
  }
}

struct Region { int W, H, fx, fy, lx, ly; };
// planes wide enough for an interior, at the interior's edge, and too
// small for one; regions from the whole plane to a single sample
const Region kRegions[] = {{14, 12, 0, 0, 13, 11}, {14, 12, 3, 2, 9, 10}, {6, 6, 0, 0, 5, 5},
                           {5, 7, 1, 0, 4, 6},     {1, 1, 0, 0, 0, 0},    {9, 3, 4, 1, 4, 1}};

template <typename T>
struct RowMember { Layout lay; RowCn<T> cn; RowPn<T> pn; };

template <typename T>
void runRowKernels(const std::vector<RowMember<T>>& members, uint32_t seed) {
  std::mt19937 rng(seed);
  const T sentinel = T(101);
  for (const RowMember<T>& m : members) {
    for (const Region& g : kRegions) {
      SourcePlane<T> src(m.lay, g.W, g.H, poisonOf<T>());
      fillRandom(src, rng);
      const int width = 97;
      DestRows<T> dst(m.lay, width, 1, sentinel);
      const auto xs = makeCoords<float>(rng, width, g.fx, g.lx);
      const auto ys = makeCoords<float>(rng, width, g.fy, g.ly);
      if (m.cn) {
        m.cn(src.origins[0], src.step(), dst.bufs[0].data(), xs.data(), ys.data(), width, g.fx,
             g.fy, g.lx, g.ly, g.W - 1, g.H - 1);
      } else {
        T* planes[4] = {};
        for (int p = 0; p < m.lay.buffers; ++p) planes[p] = dst.bufs[p].data();
        T* before[4] = {planes[0], planes[1], planes[2], planes[3]};
        m.pn(src.origins, src.step(), planes, xs.data(), ys.data(), width, g.fx, g.fy, g.lx,
             g.ly, g.W - 1, g.H - 1);
        for (int p = 0; p < 4; ++p) ASSERT_EQ(planes[p], before[p]);
      }
      expectRows(src, dst, xs, ys, g.fx, g.fy, g.lx, g.ly,
                 std::string(m.lay.name) + " plane " + std::to_string(g.W) + "x" +
                     std::to_string(g.H));
    }
  }
}

#define OZMR_ROW_MEMBERS(tag, T)                                                   \
  std::vector<RowMember<T>> {                                                      \
    {kC1, ownRemapLanczosRow_##tag##_C1, nullptr},                                 \
        {kC3, ownRemapLanczosRow_##tag##_C3, nullptr},                             \
        {kC4, ownRemapLanczosRow_##tag##_C4, nullptr},                             \
        {kAC4, ownRemapLanczosRow_##tag##_AC4, nullptr},                           \
        {kP3, nullptr, ownRemapLanczosRow_##tag##_P3}, {                           \
      kP4, nullptr, ownRemapLanczosRow_##tag##_P4                                  \
    }                                                                              \
  }

TEST(LanczosRow, Unsigned8MatchesReferenceInEveryLayout) { runRowKernels(OZMR_ROW_MEMBERS(8u, uint8_t), 21); }
TEST(LanczosRow, Unsigned16MatchesReferenceInEveryLayout) { runRowKernels(OZMR_ROW_MEMBERS(16u, uint16_t), 22); }
TEST(LanczosRow, Signed16MatchesReferenceInEveryLayout) { runRowKernels(OZMR_ROW_MEMBERS(16s, int16_t), 23); }
TEST(LanczosRow, Float32MatchesReferenceInEveryLayout) { runRowKernels(OZMR_ROW_MEMBERS(32f, float), 24); }

// A coordinate on an interior sample reproduces it exactly, for every type.
template <typename T>
void expectSampleReproduced(RowCn<T> c1, RowPn<T> p3) {
  std::mt19937 rng(31);
  SourcePlane<T> a(kC1, 10, 9, poisonOf<T>());
  SourcePlane<T> b(kP3, 10, 9, poisonOf<T>());
  fillRandom(a, rng);
  fillRandom(b, rng);
  std::vector<float> xs, ys;
  for (int v = 2; v <= 5; ++v)
    for (int u = 2; u <= 6; ++u) {
      xs.push_back(float(u));
      ys.push_back(float(v));
    }
  // the largest float below 2 is lifted onto column 2 and stays interior
  xs.push_back(1.99999988f);
  ys.push_back(3.0f);
  const int n = int(xs.size());
  std::vector<T> out(n);
  c1(a.origins[0], a.step(), out.data(), xs.data(), ys.data(), n, 0, 0, 9, 8, 9, 8);
  std::vector<std::vector<T>> po(3, std::vector<T>(n));
  T* planes[3] = {po[0].data(), po[1].data(), po[2].data()};
  p3(b.origins, b.step(), planes, xs.data(), ys.data(), n, 0, 0, 9, 8, 9, 8);
  for (int i = 0; i < n; ++i) {
    const int u = int(xs[i] + 1e-7f), v = int(ys[i]);
    if (i + 1 < n || std::is_integral_v<T>) {
      EXPECT_TRUE(sameBits(out[i], a.sample(0, u, v))) << "(" << xs[i] << ", " << ys[i] << ")";
      for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(sameBits(po[p][i], b.sample(p, u, v))) << "plane " << p << " at " << u;
    }
  }
}

TEST(LanczosRow, SamplePositionsReproduceTheSample) {
  expectSampleReproduced<uint8_t>(ownRemapLanczosRow_8u_C1, ownRemapLanczosRow_8u_P3);
  expectSampleReproduced<uint16_t>(ownRemapLanczosRow_16u_C1, ownRemapLanczosRow_16u_P3);
  expectSampleReproduced<int16_t>(ownRemapLanczosRow_16s_C1, ownRemapLanczosRow_16s_P3);
  expectSampleReproduced<float>(ownRemapLanczosRow_32f_C1, ownRemapLanczosRow_32f_P3);
}

TEST(LanczosRow, HalfwayInteriorWeightsAreTheNormalisedTableWeights) {
  // an impulse at column 3 + k read from x = 5.5 on an integral row gives the
  // normalised table weight of tap k
  const double want[6] = {0.024457, -0.135870, 0.611413, 0.611413, -0.135870, 0.024457};
  for (int k = 0; k < 6; ++k) {
    SourcePlane<float> src(kC4, 12, 12, poisonOf<float>());
    for (int v = 0; v < 12; ++v)
      for (int u = 0; u < 12; ++u)
        for (int c = 0; c < 4; ++c) src.sample(c, u, v) = (u == 3 + k && v == 6) ? float(c + 1) : 0.0f;
    const float x = 5.5f, y = 6.0f;
    float out[4] = {-9, -9, -9, -9};
    ownRemapLanczosRow_32f_C4(src.origins[0], src.step(), out, &x, &y, 1, 0, 0, 11, 11, 11, 11);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(out[c], (c + 1) * want[k], 2e-6 * (c + 1)) << "tap " << k << " channel " << c;
  }
}

TEST(LanczosRow, JustBelowOneTakesTheBorderCentredOnColumnOne) {
  // rows 0, 100, 200, 255, 255, ...: 0.99999988 has the integer part 1, so
  // the window is centred on column 1 and gives 100
  SourcePlane<uint8_t> src(kC1, 10, 10, 255);
  const uint8_t row[10] = {0, 100, 200, 255, 255, 255, 255, 255, 255, 255};
  for (int v = 0; v < 10; ++v)
    for (int u = 0; u < 10; ++u) src.sample(0, u, v) = row[u];
  const float x = 0.99999988f, y = 4.0f;
  uint8_t out = 7;
  ownRemapLanczosRow_8u_C1(src.origins[0], src.step(), &out, &x, &y, 1, 0, 0, 9, 9, 9, 9);
  EXPECT_EQ(out, 100);
}

TEST(LanczosRow, WidthZeroOrBelowReadsNothing) {
  uint8_t dst = 9;
  for (int32_t w : {0, -1, -100}) {
    ownRemapLanczosRow_8u_C1(nullptr, 0, &dst, nullptr, nullptr, w, 0, 0, 9, 9, 9, 9);
    ownRemapLanczosRow_32f_P4(nullptr, 0, nullptr, nullptr, nullptr, w, 0, 0, 9, 9, 9, 9);
  }
  EXPECT_EQ(dst, 9);
}

TEST(LanczosRow, RegionBoundsAboveTwoTo24AreNotRounded) {
  // last x = 2^24 + 3 rounds up to 2^24 + 4 in single precision; the pixel
  // at x = 2^24 + 4 lies past the region and must keep its value
  const int32_t lastX = 16777219;
  const int32_t W = lastX + 3;
  std::vector<uint8_t> plane(size_t(W), 50);
  const float xs[2] = {16777220.0f, 16777218.0f};
  const float ys[2] = {0.0f, 0.0f};
  uint8_t out[2] = {7, 7};
  ownRemapLanczosRow_8u_C1(plane.data(), W, out, xs, ys, 2, 0, 0, lastX, 0, W - 1, 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 50);
}

// ---- vector and one-pixel forms ------------------------------------------------

template <typename T>
struct FormPair { Layout lay; RowCn<T> vecCn, oneCn; RowPn<T> vecPn, onePn; };

#define OZMR_FORM_PAIRS(T)                                                                   \
  std::vector<FormPair<T>> {                                                                 \
    {kC1, ownLanczosRowFormCn<T, 1, 1, true>, ownLanczosRowFormCn<T, 1, 1, false>, nullptr,  \
     nullptr},                                                                               \
        {kC3, ownLanczosRowFormCn<T, 3, 3, true>, ownLanczosRowFormCn<T, 3, 3, false>,       \
         nullptr, nullptr},                                                                  \
        {kC4, ownLanczosRowFormCn<T, 4, 4, true>, ownLanczosRowFormCn<T, 4, 4, false>,       \
         nullptr, nullptr},                                                                  \
        {kAC4, ownLanczosRowFormCn<T, 4, 3, true>, ownLanczosRowFormCn<T, 4, 3, false>,      \
         nullptr, nullptr},                                                                  \
        {kP3, nullptr, nullptr, ownLanczosRowFormPn<T, 3, true>,                             \
         ownLanczosRowFormPn<T, 3, false>},                                                  \
    {                                                                                        \
      kP4, nullptr, nullptr, ownLanczosRowFormPn<T, 4, true>, ownLanczosRowFormPn<T, 4, false> \
    }                                                                                        \
  }

// Coordinates around the interior's edges on an axis whose last index is
// `last`: integer parts 1 | 2 and last - 3 | last - 2, each on the sample,
// just past it, halfway and just below the next; the largest float below 2;
// NaN; and random points over the whole axis.
std::vector<float> formCoords(std::mt19937& rng, int n, int last) {
  std::vector<float> edges;
  for (int part : {1, 2, last - 3, last - 2})
    for (float f : {0.0f, 1e-7f, 0.5f, 0.99999994f}) edges.push_back(float(part) + f);
  edges.push_back(1.99999988f);
  edges.push_back(0.99999988f);
  edges.push_back(std::nextafter(float(last - 2), 0.0f));
  edges.push_back(std::numeric_limits<float>::quiet_NaN());
  std::uniform_real_distribution<float> any(-0.5f, float(last) + 0.5f);
  std::vector<float> out;
  for (int i = 0; i < n; ++i)
    out.push_back(rng() % 3 == 0 ? edges[rng() % edges.size()] : any(rng));
  return out;
}

// Samples: random over the type's range, or (every third plane) all zeros of
// one sign, so that the sign of a zero sum is seen; 32f also gets an
// occasional infinity.
template <typename T>
void fillForForms(SourcePlane<T>& src, std::mt19937& rng, int kind) {
  fillRandom(src, rng);
  if (kind == 0) return;
  for (auto& b : src.bufs)
    for (T& s : b) {
      if (kind == 1) s = std::is_integral_v<T> ? T(0) : T(-0.0);
      else if (!std::is_integral_v<T> && rng() % 97 == 0) s = std::numeric_limits<T>::infinity();
    }
}

// Same bytes from both forms; a result that is not a number may carry either
// sign (which NaN an addition passes on is the compiler's operand order).
template <typename T>
bool sameResult(T a, T b) {
  if constexpr (!std::is_integral_v<T>)
    if (std::isnan(a) && std::isnan(b)) return true;
  return sameBits(a, b);
}

template <typename T>
void runForms(const std::vector<FormPair<T>>& pairs, uint32_t seed) {
  std::mt19937 rng(seed);
  const T sentinel = T(101);
  for (const FormPair<T>& m : pairs) {
    for (int kind = 0; kind < 3; ++kind) {
      const int W = 12 + kind, H = 10;
      SourcePlane<T> src(m.lay, W, H, poisonOf<T>());
      fillForForms(src, rng, kind);
      for (int width = 0; width <= 37; ++width) {
        const auto xs = formCoords(rng, width, W - 1);
        const auto ys = formCoords(rng, width, H - 1);
        DestRows<T> vec(m.lay, width, 1, sentinel), one(m.lay, width, 1, sentinel);
        if (m.vecCn) {
          m.vecCn(src.origins[0], src.step(), vec.bufs[0].data(), xs.data(), ys.data(), width, 0,
                  0, W - 1, H - 1, W - 1, H - 1);
          m.oneCn(src.origins[0], src.step(), one.bufs[0].data(), xs.data(), ys.data(), width, 0,
                  0, W - 1, H - 1, W - 1, H - 1);
        } else {
          T* pv[4] = {};
          T* po[4] = {};
          for (int p = 0; p < m.lay.buffers; ++p) {
            pv[p] = vec.bufs[p].data();
            po[p] = one.bufs[p].data();
          }
          m.vecPn(src.origins, src.step(), pv, xs.data(), ys.data(), width, 0, 0, W - 1, H - 1,
                  W - 1, H - 1);
          m.onePn(src.origins, src.step(), po, xs.data(), ys.data(), width, 0, 0, W - 1, H - 1,
                  W - 1, H - 1);
        }
        for (int p = 0; p < m.lay.buffers; ++p)
          for (size_t k = 0; k < vec.bufs[p].size(); ++k) {
            const size_t i = k / m.lay.stride;
            ASSERT_TRUE(sameResult(vec.bufs[p][k], one.bufs[p][k]))
                << m.lay.name << " kind " << kind << " width " << width << " buffer " << p
                << " sample " << k << " at (" << (i < xs.size() ? xs[i] : -1.0f) << ", "
                << (i < ys.size() ? ys[i] : -1.0f) << "): vector " << double(vec.bufs[p][k])
                << " one-pixel " << double(one.bufs[p][k]);
          }
      }
    }
  }
}

TEST(LanczosRowForms, Unsigned8VectorFormMatchesOnePixelForm) { runForms(OZMR_FORM_PAIRS(uint8_t), 51); }
TEST(LanczosRowForms, Unsigned16VectorFormMatchesOnePixelForm) { runForms(OZMR_FORM_PAIRS(uint16_t), 52); }
TEST(LanczosRowForms, Signed16VectorFormMatchesOnePixelForm) { runForms(OZMR_FORM_PAIRS(int16_t), 53); }
TEST(LanczosRowForms, Float32VectorFormMatchesOnePixelForm) { runForms(OZMR_FORM_PAIRS(float), 54); }

// A plane that fills its allocation exactly: the interior windows at the
// four corners of the interior read the plane's first and last samples and
// nothing beyond (the sanitizer build reports a read past either end).
template <typename T>
void expectReadsInsideExactPlane(const std::vector<FormPair<T>>& pairs) {
  const int W = 7, H = 6;
  const std::vector<float> xs = {2.0f, 3.5f, 2.25f, 3.99999f, 1.99999988f, 3.0f};
  const std::vector<float> ys = {2.0f, 2.5f, 2.99999f, 2.0f, 2.0f, 2.0f};
  const int n = int(xs.size());
  for (const FormPair<T>& m : pairs) {
    std::vector<std::vector<T>> planes(m.lay.buffers,
                                       std::vector<T>(size_t(W) * m.lay.stride * H, T(3)));
    const T* origins[4] = {};
    for (int p = 0; p < m.lay.buffers; ++p) origins[p] = planes[p].data();
    const int32_t step = W * m.lay.stride * int32_t(sizeof(T));
    std::vector<std::vector<T>> out(m.lay.buffers, std::vector<T>(size_t(n) * m.lay.stride, T(0)));
    if (m.vecCn) {
      m.vecCn(origins[0], step, out[0].data(), xs.data(), ys.data(), n, 0, 0, W - 1, H - 1, W - 1,
              H - 1);
    } else {
      T* d[4] = {};
      for (int p = 0; p < m.lay.buffers; ++p) d[p] = out[p].data();
      m.vecPn(origins, step, d, xs.data(), ys.data(), n, 0, 0, W - 1, H - 1, W - 1, H - 1);
    }
    // a constant window gives the constant back (to rounding for 32f)
    for (int p = 0; p < m.lay.buffers; ++p)
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < m.lay.channels && c < m.lay.stride; ++c)
          EXPECT_NEAR(double(out[p][size_t(i) * m.lay.stride + c]), 3.0, 1e-5)
              << m.lay.name << " pixel " << i << " channel " << c;
  }
}

TEST(LanczosRowForms, InteriorWindowsStayInsideAPlaneThatFillsItsAllocation) {
  expectReadsInsideExactPlane(OZMR_FORM_PAIRS(uint8_t));
  expectReadsInsideExactPlane(OZMR_FORM_PAIRS(uint16_t));
  expectReadsInsideExactPlane(OZMR_FORM_PAIRS(int16_t));
  expectReadsInsideExactPlane(OZMR_FORM_PAIRS(float));
}

// ---- 64-bit float pixel loops ----------------------------------------------------

struct LoopMember { Layout lay; Loop64 fn; };
const LoopMember kLoops[] = {{kC1, ownRemapLanczos_64f_C1}, {kC3, ownRemapLanczos_64f_C3},
                             {kC4, ownRemapLanczos_64f_C4}, {kAC4, ownRemapLanczos_64f_AC4},
                             {kP3, ownRemapLanczos_64f_P3}, {kP4, ownRemapLanczos_64f_P4}};

TEST(LanczosLoop64f, MatchesReferenceInEveryLayout) {
  std::mt19937 rng(41);
  for (const LoopMember& m : kLoops) {
    for (const Region& g : kRegions) {
      for (bool backwards : {false, true}) {
        SourcePlane<double> src(m.lay, g.W, g.H, poisonOf<double>());
        fillRandom(src, rng);
        const int width = 23, height = 3;
        DestRows<double> dst(m.lay, width, height, 101.0);
        // map rows padded by two entries; each map has its own step
        const int xPad = width + 2, yPad = width + 4;
        std::vector<double> xm(size_t(xPad) * height, -1e9), ym(size_t(yPad) * height, -1e9);
        std::vector<double> xs, ys;
        for (int r = 0; r < height; ++r) {
          const auto x = makeCoords<double>(rng, width, g.fx, g.lx);
          const auto y = makeCoords<double>(rng, width, g.fy, g.ly);
          for (int i = 0; i < width; ++i) {
            xm[size_t(r) * xPad + i] = x[i];
            ym[size_t(r) * yPad + i] = y[i];
          }
          xs.insert(xs.end(), x.begin(), x.end());
          ys.insert(ys.end(), y.begin(), y.end());
        }
        // walking backwards: start at the last row of everything, negative
        // steps; xs/ys stay in memory row order, as the checker reads them
        const int last = backwards ? height - 1 : 0;
        const int sign = backwards ? -1 : 1;
        const void* xp = &xm[size_t(last) * xPad];
        const void* yp = &ym[size_t(last) * yPad];
        const int32_t xStep = sign * xPad * 8, yStep = sign * yPad * 8;
        const int32_t dStep = sign * dst.step();
        if (m.lay.buffers == 1) {
          m.fn(src.origins[0], src.step(), &dst.at(0, last, 0), dStep, xp, xStep, yp, yStep,
               width, height, g.fx, g.fy, g.lx, g.ly, g.W - 1, g.H - 1);
        } else {
          double* planes[4] = {};
          for (int p = 0; p < m.lay.buffers; ++p) planes[p] = &dst.at(p, last, 0);
          double* before[4] = {planes[0], planes[1], planes[2], planes[3]};
          m.fn(src.origins, src.step(), planes, dStep, xp, xStep, yp, yStep, width, height, g.fx,
               g.fy, g.lx, g.ly, g.W - 1, g.H - 1);
          for (int p = 0; p < 4; ++p) ASSERT_EQ(planes[p], before[p]);
        }
        expectRows(src, dst, xs, ys, g.fx, g.fy, g.lx, g.ly,
                   std::string("64f ") + m.lay.name + (backwards ? " backwards" : ""));
      }
    }
  }
}

TEST(LanczosLoop64f, InteriorAndBorderPathsAgreeWhereBothApply) {
  // on a 10-wide plane 6.9 is interior and 7.2 border; the border routine on
  // the same contiguous window gives the same bits as the interior one
  std::mt19937 rng(43);
  SourcePlane<double> src(kC1, 10, 10, poisonOf<double>());
  fillRandom(src, rng);
  for (double x : {2.0, 3.3, 5.0 - 5e-8, 6.9}) {
    const double y = 4.6;
    double out = 0.0;
    ownRemapLanczos_64f_C1(src.origins[0], src.step(), &out, 8, &x, 8, &y, 8, 1, 1, 0, 0, 9, 9,
                           9, 9);
    const int ix = int(x + 1e-7), iy = int(y + 1e-7);
    const double fx = (ix - 2.0) - x, fy = (iy - 2.0) - y;
    const int32_t off[6] = {0, 1, 2, 3, 4, 5}, steps[6] = {5, 1, 1, 1, 1, 1};
    double viaBorder = 0.0;
    ownLanczosPixelBorder_64f_Cn(&src.sample(0, ix - 2, iy - 2), src.step(), 1, &viaBorder, 1, fx,
                                 fy, off, steps);
    EXPECT_TRUE(sameBits(out, viaBorder)) << "x=" << x;
  }
}

TEST(LanczosLoop64f, NothingHappensWithoutRowsOrColumns) {
  double dst = 3.0;
  for (int32_t h : {0, -2})
    ownRemapLanczos_64f_C3(nullptr, 0, &dst, 0, nullptr, 0, nullptr, 0, 4, h, 0, 0, 9, 9, 9, 9);
  const double* none[4] = {};
  double* planes[4] = {&dst, &dst, &dst, &dst};
  for (int32_t w : {0, -1})
    ownRemapLanczos_64f_P4(none, 0, planes, 8, nullptr, 0, nullptr, 0, w, 2, 0, 0, 9, 9, 9, 9);
  EXPECT_EQ(dst, 3.0);
}

}  // namespace
