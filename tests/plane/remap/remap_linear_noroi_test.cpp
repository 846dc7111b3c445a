// Bilinear rows without region: every pixel is written, the taps are bounded
// by the given last column and row, and between the last column and one past
// it the 8u rows hold the last column's value while 16u and 32f continue the
// line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_plain_compare.h"
#include "plane/remap/remap_plain_rows.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;

template <typename T>
using NoRoiC = void (*)(const T *, int32_t, T *, const float *, const float *, int32_t, int32_t,
                        int32_t);
template <typename T>
using NoRoiP = void (*)(const T *const *, int32_t, T *const *, const float *, const float *,
                        int32_t, int32_t, int32_t);

// A kernel without region, and the region-tested kernel of the same type and
// layout, as rows of the fixture's kernel table.
template <typename T>
struct NoRoiKernel {
  const char *name;
  NoRoiC<T> interleaved;
  NoRoiP<T> planar;
  ozmr_test::RowKernel<T> withRegion;
};

#define OZMR_NOROI_KERNELS(array, tn, T)                         \
  const NoRoiKernel<T> array[] = {                               \
      {"NoRoi_" #tn "_C1",                                       \
       ownRemapLinearRowNoRoi_##tn##_C1,                         \
       nullptr,                                                  \
       {"C1", ownRemapLinearRow_##tn##_C1, nullptr, 1, 1, 0}},   \
      {"NoRoi_" #tn "_C3",                                       \
       ownRemapLinearRowNoRoi_##tn##_C3,                         \
       nullptr,                                                  \
       {"C3", ownRemapLinearRow_##tn##_C3, nullptr, 3, 3, 0}},   \
      {"NoRoi_" #tn "_C4",                                       \
       ownRemapLinearRowNoRoi_##tn##_C4,                         \
       nullptr,                                                  \
       {"C4", ownRemapLinearRow_##tn##_C4, nullptr, 4, 4, 0}},   \
      {"NoRoi_" #tn "_AC4",                                      \
       ownRemapLinearRowNoRoi_##tn##_AC4,                        \
       nullptr,                                                  \
       {"AC4", ownRemapLinearRow_##tn##_AC4, nullptr, 4, 3, 0}}, \
      {"NoRoi_" #tn "_P3",                                       \
       nullptr,                                                  \
       ownRemapLinearRowNoRoi_##tn##_P3,                         \
       {"P3", nullptr, ownRemapLinearRow_##tn##_P3, 1, 1, 3}},   \
      {"NoRoi_" #tn "_P4",                                       \
       nullptr,                                                  \
       ownRemapLinearRowNoRoi_##tn##_P4,                         \
       {"P4", nullptr, ownRemapLinearRow_##tn##_P4, 1, 1, 4}},   \
  }
OZMR_NOROI_KERNELS(kNoRoi_8u, 8u, uint8_t);
OZMR_NOROI_KERNELS(kNoRoi_16u, 16u, uint16_t);
OZMR_NOROI_KERNELS(kNoRoi_32f, 32f, float);

template <typename T>
void callNoRoi(const NoRoiKernel<T> &k, ozmr_test::SourcePlanes<T> &src, ozmr_test::DestRow<T> &dst,
               const float *x, const float *y, int width, int lc, int lr) {
  if (k.planar)
    k.planar(src.origins.data(), src.step, dst.rows.data(), x, y, width, lc, lr);
  else
    k.interleaved(src.origins[0], src.step, dst.rows[0], x, y, width, lc, lr);
}

// Coordinates over the kernels' whole range, 0 to just below last + 1, with
// the ends, the last column itself and points past it.
std::vector<float> rangeCoordinates(std::mt19937 &rng, int last, int n, bool pastLast) {
  const float top =
      pastLast ? std::nextafter(static_cast<float>(last + 1), 0.0f) : static_cast<float>(last);
  std::uniform_real_distribution<float> d(0.0f, top);
  std::uniform_int_distribution<int> pick(0, 6);
  std::vector<float> out(n);
  for (float &c : out) {
    switch (pick(rng)) {
      case 0:
        c = 0.0f;
        break;
      case 1:
        c = static_cast<float>(last);
        break;
      case 2:
        c = top;
        break;
      case 3:
        c = std::floor(d(rng));
        break;
      default:
        c = d(rng);
        break;
    }
  }
  return out;
}

// The reference of a pixel: bilinear over the last two columns and rows
// bounded by lc and lr; past them the 8u rows hold the fraction at one and
// the others extrapolate (16u then saturates).
template <typename T, typename Get>
double noRoiRef(Get get, double x, double y, int lc, int lr) {
  if constexpr (sizeof(T) == 1) {
    x = x < lc ? x : lc;
    y = y < lr ? y : lr;
  }
  return ozmr_test::clampToType<T>(ozmr_test::refLinear(get, x, y, lc, lr));
}

template <typename T, typename Ok>
void sweepNoRoi(const NoRoiKernel<T> &k, Ok ok, uint32_t seed) {
  std::mt19937 rng(seed);
  const ozmr_test::RowKernel<T> &layout = k.withRegion;
  for (int trial = 0; trial < 30; ++trial) {
    std::uniform_int_distribution<int> size(2, 9);
    const int w = size(rng), h = size(rng);
    // the bounds may lie inside the plane
    const int lc = std::uniform_int_distribution<int>(1, w - 1)(rng);
    const int lr = std::uniform_int_distribution<int>(1, h - 1)(rng);
    auto src = ozmr_test::randomSource<T>(layout, w, h, rng);
    const int width = std::uniform_int_distribution<int>(1, 19)(rng);
    auto xs = rangeCoordinates(rng, lc, width, true);
    auto ys = rangeCoordinates(rng, lr, width, true);
    ozmr_test::DestRow<T> dst(width, layout.pixelSamples(), layout.planeCount(),
                              (trial % 4) * 4 / sizeof(T) * sizeof(T));
    callNoRoi(k, src, dst, xs.data(), ys.data(), width, lc, lr);
    ASSERT_TRUE(dst.guardsIntact()) << k.name << " wrote outside its row";
    for (int i = 0; i < width; ++i)
      for (int p = 0; p < layout.planeCount(); ++p)
        for (int c = 0; c < layout.pixelSamples(); ++c) {
          const int ch = layout.planes ? p : c;
          if (!layout.planes && c >= layout.channels) {
            ASSERT_TRUE(dst.untouched(p, i, c)) << k.name << ": fourth channel of pixel " << i;
            continue;
          }
          auto get = [&](int u, int v) { return static_cast<double>(src.get(layout, ch, u, v)); };
          const double ref = noRoiRef<T>(get, xs[i], ys[i], lc, lr);
          const double got = static_cast<double>(dst.at(p, i, c));
          ASSERT_TRUE(ok(got, ref))
              << k.name << ": pixel " << i << " channel/plane " << ch << " at (" << xs[i] << ", "
              << ys[i] << "), last column " << lc << " row " << lr << " of a " << w << "x" << h
              << " plane: got " << got << ", reference " << ref;
        }
  }
}

TEST(RemapLinearRowNoRoi, EightBitIsRoundedDownAndHeldPastTheLastColumn) {
  for (const auto &k : kNoRoi_8u)
    sweepNoRoi(
        k, [](double got, double ref) { return got <= ref + 0.01 && got >= ref - 1.05; }, 501);
}

TEST(RemapLinearRowNoRoi, SixteenBitExtrapolatesAndSaturates) {
  for (const auto &k : kNoRoi_16u)
    sweepNoRoi(
        k, [](double got, double ref) { return std::fabs(got - ref) <= 0.52; }, 502);
}

TEST(RemapLinearRowNoRoi, FloatExtrapolates) {
  for (const auto &k : kNoRoi_32f)
    // taps up to 1000 in magnitude, extrapolated up to twice that
    sweepNoRoi(
        k, [](double got, double ref) { return std::fabs(got - ref) <= 2e-3; }, 503);
}

// Inside the plane every pixel equals the region-tested kernel's pixel for a
// region of the whole plane, byte for byte.
template <typename T>
void matchesRegionKernel(const NoRoiKernel<T> &k, uint32_t seed) {
  std::mt19937 rng(seed);
  const ozmr_test::RowKernel<T> &layout = k.withRegion;
  for (int trial = 0; trial < 20; ++trial) {
    std::uniform_int_distribution<int> size(2, 9);
    const int w = size(rng), h = size(rng);
    auto src = ozmr_test::randomSource<T>(layout, w, h, rng);
    const int width = std::uniform_int_distribution<int>(1, 19)(rng);
    auto xs = rangeCoordinates(rng, w - 1, width, false);
    auto ys = rangeCoordinates(rng, h - 1, width, false);
    ozmr_test::DestRow<T> a(width, layout.pixelSamples(), layout.planeCount());
    ozmr_test::DestRow<T> b(width, layout.pixelSamples(), layout.planeCount());
    callNoRoi(k, src, a, xs.data(), ys.data(), width, w - 1, h - 1);
    ozmr_test::callRow(layout, src, b, xs.data(), ys.data(), width, 0, 0, w - 1, h - 1);
    for (int p = 0; p < layout.planeCount(); ++p)
      for (int i = 0; i < width; ++i)
        for (int c = 0; c < layout.pixelSamples(); ++c)
          ASSERT_EQ(std::memcmp(&a.at(p, i, c), &b.at(p, i, c), sizeof(T)), 0)
              << k.name << ": pixel " << i << " plane " << p << " channel " << c << " at (" << xs[i]
              << ", " << ys[i] << "): " << +a.at(p, i, c) << " against " << +b.at(p, i, c);
  }
}

TEST(RemapLinearRowNoRoi, InsideThePlaneMatchesTheRegionKernel) {
  for (const auto &k : kNoRoi_8u) matchesRegionKernel(k, 511);
  for (const auto &k : kNoRoi_16u) matchesRegionKernel(k, 512);
  for (const auto &k : kNoRoi_32f) matchesRegionKernel(k, 513);
}

template <typename T>
ozmr_test::SourcePlanes<T> twoColumns(int a, int b, int w) {
  ozmr_test::SourcePlanes<T> s(w, 2, 1, 1);
  for (int v = 0; v < 2; ++v)
    for (int u = 0; u < w; ++u)
      s.at(0, u, v, 0) = static_cast<T>(u == w - 2 ? a : (u == w - 1 ? b : 3));
  return s;
}

template <typename T>
T noRoiPixel(NoRoiC<T> kern, ozmr_test::SourcePlanes<T> &s, float x, float y, int lc, int lr) {
  T out{};
  kern(s.origins[0], s.step, &out, &x, &y, 1, lc, lr);
  return out;
}

TEST(RemapLinearRowNoRoi, PastTheLastColumnExamples) {
  // taps 10 and 20 in the last two columns, rows alike
  auto s8 = twoColumns<uint8_t>(10, 20, 4);
  auto s16 = twoColumns<uint16_t>(10, 20, 4);
  auto s32 = twoColumns<float>(10, 20, 4);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_8u_C1, s8, 3.5f, 0.0f, 3, 1),
            noRoiPixel(ownRemapLinearRowNoRoi_8u_C1, s8, 3.0f, 0.0f, 3, 1));
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_8u_C1, s8, 3.5f, 0.0f, 3, 1), 20);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_16u_C1, s16, 3.5f, 0.0f, 3, 1), 25);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_32f_C1, s32, 3.5f, 0.0f, 3, 1), 25.0f);
  // on the y axis: 8u holds the last row, 32f continues the line
  ozmr_test::SourcePlanes<float> t(2, 3, 1, 1);
  ozmr_test::SourcePlanes<uint8_t> t8(2, 3, 1, 1);
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 2; ++u) {
      t.at(0, u, v, 0) = static_cast<float>(10 * v);
      t8.at(0, u, v, 0) = static_cast<uint8_t>(10 * v);
    }
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_32f_C1, t, 0.0f, 2.5f, 1, 2), 25.0f);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_8u_C1, t8, 0.0f, 2.5f, 1, 2), 20);
  // 16u saturates where the line leaves its range: taps 10 and 0 reach -5
  // half a column past the last and store 0, taps 0 and 65535 store 65535
  auto down = twoColumns<uint16_t>(10, 0, 4);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_16u_C1, down, 3.5f, 0.0f, 3, 1), 0);
  auto up = twoColumns<uint16_t>(0, 65535, 4);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_16u_C1, up, 3.5f, 0.0f, 3, 1), 65535);
}

TEST(RemapLinearRowNoRoi, TheLastColumnStepsBackWithFractionOne) {
  // x = last column gives the difference form with fraction 1 in the
  // planar 32f member: 3 + (1e-10 - 3), and the last tap in C1
  ozmr_test::SourcePlanes<float> s(3, 2, 1, 3);
  for (int p = 0; p < 3; ++p)
    for (int v = 0; v < 2; ++v)
      for (int u = 0; u < 3; ++u) s.at(p, u, v, 0) = u == 1 ? 3.0f : (u == 2 ? 1e-10f : 7.0f);
  const float x = 2.0f, y = 0.0f;
  float o[3] = {-1, -1, -1};
  float *rows[3] = {&o[0], &o[1], &o[2]};
  ownRemapLinearRowNoRoi_32f_P3(s.origins.data(), s.step, rows, &x, &y, 1, 2, 1);
  for (float v : o) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(noRoiPixel(ownRemapLinearRowNoRoi_32f_C1, s, 2.0f, 0.0f, 2, 1), 1e-10f);
}

TEST(RemapLinearRowNoRoi, WidthBelowOneReadsNothing) {
  uint8_t d = 9;
  for (int width : {0, -2}) {
    ownRemapLinearRowNoRoi_8u_C1(nullptr, 1, &d, nullptr, nullptr, width, 1, 1);
    ownRemapLinearRowNoRoi_16u_AC4(nullptr, 1, nullptr, nullptr, nullptr, width, 1, 1);
    ownRemapLinearRowNoRoi_32f_P4(nullptr, 1, nullptr, nullptr, nullptr, width, 1, 1);
  }
  EXPECT_EQ(d, 9);
}

TEST(RemapLinearRowNoRoi, CoordinatesOutsideTheRangeStayInThePlane) {
  // Not numbers, negative, and far past the last column or row: the kernels
  // take them as no coordinate of their range, but read no sample outside
  // columns 0 .. last column and rows 0 .. last row (the planes are exact
  // allocations, checked under the address sanitizer) and write only their
  // own row.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float xs[] = {nan, -5.0f, 1e9f, -1e9f, 2.0f, nan, 9.5f, 0.0f};
  const float ys[] = {0.0f, nan, 1.0f, 3e9f, -7.0f, nan, 9.5f, 1e30f};
  const int n = 8;
  auto s8 = ozmr_test::randomPlane<uint8_t>(3, 2, 521);
  auto s16 = ozmr_test::randomPlane<uint16_t>(3, 2, 522);
  auto s32 = ozmr_test::randomPlane<float>(3, 2, 523);
  ozmr_test::DestRow<uint8_t> d8(n, 1, 1);
  ozmr_test::DestRow<uint16_t> d16(n, 1, 1);
  ozmr_test::DestRow<float> d32(n, 1, 1);
  ownRemapLinearRowNoRoi_8u_C1(s8.origins[0], s8.step, d8.rows[0], xs, ys, n, 2, 1);
  ownRemapLinearRowNoRoi_16u_C1(s16.origins[0], s16.step, d16.rows[0], xs, ys, n, 2, 1);
  ownRemapLinearRowNoRoi_32f_C1(s32.origins[0], s32.step, d32.rows[0], xs, ys, n, 2, 1);
  EXPECT_TRUE(d8.guardsIntact());
  EXPECT_TRUE(d16.guardsIntact());
  EXPECT_TRUE(d32.guardsIntact());
  // the row padding holds poison; a float result read from it would be a
  // number only by chance, a tap in the plane gives a number for a finite
  // coordinate
  EXPECT_FALSE(std::isnan(d32.at(0, 4, 0))) << "x = 2, y = -7 read outside the plane";
}

using remap_rows::LinearArith;

// The kernels against the one-pixel form of their rule, on coordinates over
// their range and outside it (the taps are held inside the plane either
// way), with the plane's last column and row as bounds.
template <LinearArith C1, LinearArith Other, typename T, size_t N>
void checkNoRoiAgainstPlainForm(const NoRoiKernel<T> (&kernels)[N], uint32_t seed) {
  for (const NoRoiKernel<T> &k : kernels) {
    ozmr_test::RowKernel<T> layout = k.withRegion;
    layout.name = k.name;
    ozmr_test::compareWithPlainForm<T, float>(
        layout, seed++,
        [&](ozmr_test::SourcePlanes<T> &src, T *const *dst, const float *x, const float *y,
            int32_t n, const int32_t *, bool vectorForm) {
          const int32_t lc = src.w - 1, lr = src.h - 1;
          if (k.planar) {
            if (vectorForm) {
              k.planar(src.origins.data(), src.step, dst, x, y, n, lc, lr);
              return;
            }
            const remap_rows::Planar<T> rows{src.origins.data(), src.step, dst, layout.planes};
            remap_rows::linearRowPlain<T, Other, false>(rows, x, y, n, 0, 0, 0, 0, lc, lr);
          } else {
            if (vectorForm) {
              k.interleaved(src.origins[0], src.step, dst[0], x, y, n, lc, lr);
              return;
            }
            const remap_rows::Interleaved<T> rows{src.origins[0], src.step, dst[0], layout.stride,
                                                  layout.channels};
            if (layout.stride == 1)
              remap_rows::linearRowPlain<T, C1, false>(rows, x, y, n, 0, 0, 0, 0, lc, lr);
            else
              remap_rows::linearRowPlain<T, Other, false>(rows, x, y, n, 0, 0, 0, 0, lc, lr);
          }
        },
        std::is_floating_point_v<T>);
  }
}

TEST(RemapLinearRowNoRoi, RowsEqualTheOnePixelForm) {
  checkNoRoiAgainstPlainForm<LinearArith::kFixedQ14, LinearArith::kFixedQ14>(kNoRoi_8u, 71);
  checkNoRoiAgainstPlainForm<LinearArith::kWeightedSum, LinearArith::kDifference>(kNoRoi_16u, 81);
  checkNoRoiAgainstPlainForm<LinearArith::kWeightedSum, LinearArith::kDifference>(kNoRoi_32f, 91);
}

}  // namespace
