// The row kernels compute four pixels at a time; a row of one pixel goes
// through the same body with one live lane.  A whole row must give the same
// bytes as the row computed pixel by pixel, for every kernel, layout, width
// (tails of 1 to 3 pixels), misalignment and kind of coordinate.  The double
// rows take both axes of a pixel as a pair of lanes; they must give the
// bytes of their one-pixel form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <random>
#include <vector>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_pair_rows.h"
#include "plane/remap/remap_plain_compare.h"
#include "plane/remap/remap_plain_rows.h"
#include "plane/remap/remap_plane.h"
#include "support/plane_remap.h"

namespace {

using namespace ozmr;
using ozmr_test::RowKernel;

// Each line builds a table of row kernels, one entry per layout, that the checks below walk by
// reference, so the table size is part of its type. The plain macro leaves the map coordinates in
// float; the _C form names the coordinate type as well, double here.
OZMR_TEST_ROW_KERNELS(kLinear_8u, ownRemapLinearRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kLinear_16u, ownRemapLinearRow_16u, uint16_t);
OZMR_TEST_ROW_KERNELS(kLinear_16s, ownRemapLinearRow_16s, int16_t);
OZMR_TEST_ROW_KERNELS(kLinear_32f, ownRemapLinearRow_32f, float);
OZMR_TEST_ROW_KERNELS_C(kLinear_64f, ownRemapLinearRow_64f, double, double);
OZMR_TEST_ROW_KERNELS(kLagrange_8u, ownRemapLagrangeRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kLagrange_16u, ownRemapLagrangeRow_16u, uint16_t);
OZMR_TEST_ROW_KERNELS(kLagrange_16s, ownRemapLagrangeRow_16s, int16_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_8u, ownRemapCatmullRomRow_8u, uint8_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_16u, ownRemapCatmullRomRow_16u, uint16_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_16s, ownRemapCatmullRomRow_16s, int16_t);
OZMR_TEST_ROW_KERNELS(kCatmullRom_32f, ownRemapCatmullRomRow_32f, float);
OZMR_TEST_ROW_KERNELS_C(kLagrange_64f, ownRemapLagrangeRow_64f, double, double);
// The one-pixel tables serve as models for the tables of whole rows. They are matched by index, so
// both must list the layouts in the same order and have the same length.
OZMR_TEST_ROW_KERNELS_C(kLagrangeOnePixel_64f, ownRemapLagrangeRowOnePixel_64f, double, double);
OZMR_TEST_ROW_KERNELS_C(kCatmullRom_64f, ownRemapCatmullRomRow_64f, double, double);
OZMR_TEST_ROW_KERNELS_C(kCatmullRomOnePixel_64f, ownRemapCatmullRomRowOnePixel_64f, double,
                        double);

// The float Lagrange rows take their layout as arguments.
#define OZMR_LAGRANGE_32F_CN(stride, channels)                                                   \
  [](const float* s, int32_t st, float* d, const float* x, const float* y, int32_t w, int32_t a, \
     int32_t b, int32_t c, int32_t e, int32_t lc, int32_t lr) {                                  \
    ownRemapLagrangeRow_32f_Cn(s, st, d, x, y, w, a, b, c, e, lc, lr, stride, channels);         \
  }
// The plane count is pasted into the body as a literal, so the lambda captures nothing and can
// convert to the plain function pointer that the table holds. Source and destination are arrays of
// plane pointers here, not single rows.
#define OZMR_LAGRANGE_32F_PN(planes)                                                     \
  [](const float* const* s, int32_t st, float* const* d, const float* x, const float* y, \
     int32_t w, int32_t a, int32_t b, int32_t c, int32_t e, int32_t lc,                  \
     int32_t lr) { ownRemapLagrangeRow_32f_Pn(s, st, d, x, y, w, a, b, c, e, lc, lr, planes); }
// The last three numbers are stride, channels and planes. AC4 steps over 4 samples a pixel but
// handles 3 of them. Planes is 0 for an interleaved layout, and runRow picks the function pointer
// by that number, so the null one is not called.
const RowKernel<float> kLagrange_32f[] = {
    {"ownRemapLagrangeRow_32f_C1", OZMR_LAGRANGE_32F_CN(1, 1), nullptr, 1, 1, 0},
    {"ownRemapLagrangeRow_32f_C3", OZMR_LAGRANGE_32F_CN(3, 3), nullptr, 3, 3, 0},
    {"ownRemapLagrangeRow_32f_C4", OZMR_LAGRANGE_32F_CN(4, 4), nullptr, 4, 4, 0},
    {"ownRemapLagrangeRow_32f_AC4", OZMR_LAGRANGE_32F_CN(4, 3), nullptr, 4, 3, 0},
    {"ownRemapLagrangeRow_32f_P3", nullptr, OZMR_LAGRANGE_32F_PN(3), 1, 1, 3},
    {"ownRemapLagrangeRow_32f_P4", nullptr, OZMR_LAGRANGE_32F_PN(4), 1, 1, 4},
};

// One row of `width` pixels from `offset` samples into each destination
// buffer, either in one call or one call per pixel.
template <typename T, typename C>
std::vector<std::vector<T>> runRow(const RowKernel<T, C>& k, ozmr_test::SourcePlanes<T>& src,
                                   const std::vector<C>& xs, const std::vector<C>& ys,
                                   int32_t width, int32_t offset, const int32_t region[4],
                                   bool pixelByPixel) {
  const int32_t samples = k.pixelSamples();
  // The buffer holds `offset` pixels before the row and one pixel after it. With offset 2, width 5
  // and three samples a pixel that is (2 + 5 + 1) * 3 = 24 samples, of which the first 6 and the
  // last 3 lie outside the row.
  const size_t length = static_cast<size_t>(offset + width + 1) * samples;
  std::vector<std::vector<T>> out(k.planeCount(), std::vector<T>(length));
  // Both ways of computing a row start from the same bytes, so pixels that a kernel rejects, and
  // the samples around the row, compare equal unless one of the two wrote there.
  for (auto& o : out) std::memset(o.data(), 0x5B, o.size() * sizeof(T));
  const int32_t lc = src.w - 1, lr = src.h - 1;
  // Computes n pixels starting at pixel i of the row. Destination and coordinates move by the same
  // offset + i, so pixel i meets the same coordinates whether it is computed alone or within a
  // longer call.
  const auto call = [&](int32_t i, int32_t n) {
    if (k.planes) {
      T* rows[4];
      // A plane has one sample per pixel, so the pixel index is also the sample index. The
      // interleaved branch has to multiply by the samples of a pixel.
      for (int p = 0; p < k.planes; ++p) rows[p] = out[p].data() + offset + i;
      k.planar(src.origins.data(), src.step, rows, xs.data() + offset + i, ys.data() + offset + i,
               n, region[0], region[1], region[2], region[3], lc, lr);
    } else {
      k.interleaved(src.origins[0], src.step, out[0].data() + (offset + i) * samples,
                    xs.data() + offset + i, ys.data() + offset + i, n, region[0], region[1],
                    region[2], region[3], lc, lr);
    }
  };
  if (pixelByPixel) {
    for (int32_t i = 0; i < width; ++i) call(i, 1);
  } else {
    // For width 0 this still calls the kernel, with a count of 0, while the loop above makes no
    // call at all. The two results agree only if the kernel writes nothing for an empty row.
    call(0, width);
  }
  return out;
}

// Double coordinates: besides those of edgeCoordinates, -0, a bound moved by
// 2^-40 (one side of it in the region, the other not, although both round to
// the bound in single precision), and the columns where the Catmull-Rom
// window enters and leaves the plane's frame.
std::vector<double> doubleCoordinates(std::mt19937& rng, int first, int last, int lastOfPlane,
                                      int n) {
  std::vector<double> out = ozmr_test::edgeCoordinates<double>(rng, first, last, n);
  const double tiny = std::ldexp(1.0, -40);
  // The values just below a whole number separate truncation in double from truncation after
  // rounding to float. With lastOfPlane 3, 2 - 5e-8 lies in column 1, but its nearest float is
  // 2.0, which would select column 2.
  const double specials[] = {-0.0,
                             last + tiny,
                             last - tiny,
                             first - tiny,
                             first + tiny,
                             1.0,
                             1.0 - 5e-8,
                             1.0 - 2e-7,
                             lastOfPlane - 2.0,
                             lastOfPlane - 1.0 - 5e-8,
                             lastOfPlane - 1.0,
                             lastOfPlane - 1.5};
  // The range is twice the number of specials, so about half of the coordinates are replaced: with
  // 12 specials j runs from 0 to 23, and 12 to 23 keep the value already drawn.
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(specials)) - 1);
  for (double& c : out) {
    const int j = pick(rng);
    if (j < static_cast<int>(std::size(specials))) c = specials[j];
  }
  return out;
}

template <typename C>
std::vector<C> rowCoordinates(std::mt19937& rng, int first, int last, int lastOfPlane, int n) {
  // The branch must be chosen at compile time, because doubleCoordinates returns a vector of
  // double that does not convert to a vector of float. Float rows make no use of lastOfPlane.
  if constexpr (std::is_same_v<C, double>)
    return doubleCoordinates(rng, first, last, lastOfPlane, n);
  else
    return ozmr_test::edgeCoordinates<C>(rng, first, last, n);
}

// Each kernel's whole rows against the same rows computed pixel by pixel by
// the kernel itself, or by `models[j]` for kernels[j] when it is given.
template <typename T, typename C, size_t N>
void checkLanesAgainstOnePixel(const RowKernel<T, C> (&kernels)[N], uint32_t seed,
                               const RowKernel<T, C> (*models)[N] = nullptr,
                               int32_t widest = 19) {
  // One generator with a fixed seed feeds both samples and coordinates, so a failure repeats
  // exactly. Adding or moving a draw changes all the data that follows it.
  std::mt19937 rng(seed);
  // No side is shorter than 4, the width of a cubic window. The widths 4 and 5 leave hardly any
  // column where that window can sit centred.
  const int32_t planes[][2] = {{4, 4}, {5, 7}, {9, 6}, {23, 11}, {64, 5}};
  for (size_t kj = 0; kj < N; ++kj) {
    const RowKernel<T, C>& k = kernels[kj];
    // Without models the kernel is its own reference, called with one pixel at a time. That shows
    // that lanes agree with each other, not that the values are right.
    const RowKernel<T, C>& model = models ? (*models)[kj] : k;
    for (const auto& wh : planes) {
      ozmr_test::SourcePlanes<T> src(wh[0], wh[1], k.pixelSamples(), k.planeCount());
      for (int p = 0; p < k.planeCount(); ++p)
        for (int v = 0; v < wh[1]; ++v)
          for (int u = 0; u < wh[0]; ++u)
            for (int c = 0; c < k.pixelSamples(); ++c)
              src.at(p, u, v, c) = ozmr_test::randomSample<T>(rng);
      // The comparison is by bytes, so a NaN equals itself when its bits agree, and -0 differs
      // from +0. A comparison with == would get both cases the other way round.
      if constexpr (std::is_same_v<T, double>) {
        // a sample that is not a number and a negative zero travel alike
        src.at(0, 1, 1, 0) = std::numeric_limits<double>::quiet_NaN();
        src.at(k.planeCount() - 1, 2, 2, k.pixelSamples() - 1) = -0.0;
      }
      // Widths up to 19 give every tail of 0 to 3 pixels behind as many as four full groups of
      // four.
      for (int32_t width = 0; width <= widest; ++width) {
        // Four successive offsets put float coordinates at every 4-byte position within 16 bytes.
        // Double coordinates alternate between two positions.
        for (int32_t offset : {0, 1, 2, 3}) {
          // The order is first column, first row, last column, last row, with both ends included.
          int32_t region[4] = {0, 0, wh[0] - 1, wh[1] - 1};
          // Offsets 0, 1 and 2 cover all remainders of 3, so each width meets both the inner
          // region and the whole plane. Width 4, for example, takes the inner one at offset 0 and
          // again at offset 3.
          if ((width + offset) % 3 == 1) {
            // a region inside the plane, so that taps reach beyond it
            region[0] = 1;
            // A plane 4 rows high keeps rows 1 to 2. One with 5 rows starts at 2 and keeps rows 2
            // to 3, so the region is never empty.
            region[1] = wh[1] > 4 ? 2 : 1;
            region[2] = wh[0] - 2;
            region[3] = wh[1] - 2;
          }
          const int32_t n = offset + width + 1;
          const std::vector<C> xs = rowCoordinates<C>(rng, region[0], region[2], wh[0] - 1, n);
          const std::vector<C> ys = rowCoordinates<C>(rng, region[1], region[3], wh[1] - 1, n);
          const auto whole = runRow(k, src, xs, ys, width, offset, region, false);
          const auto single = runRow(model, src, xs, ys, width, offset, region, true);
          for (size_t p = 0; p < whole.size(); ++p) {
            // The whole buffer is compared, including the pixels before and after the row, so a
            // stray write by just one of the two forms also fails.
            ASSERT_EQ(std::memcmp(whole[p].data(), single[p].data(), whole[p].size() * sizeof(T)),
                      0)
                << k.name << " against " << model.name << " plane " << wh[0] << "x" << wh[1]
                << " width " << width
                << " offset " << offset << " buffer " << p;
          }
        }
      }
    }
  }
}

TEST(RemapRowLanes, LinearRowsEqualTheirPixelByPixelForm) {
  checkLanesAgainstOnePixel(kLinear_8u, 1);
  checkLanesAgainstOnePixel(kLinear_16u, 2);
  checkLanesAgainstOnePixel(kLinear_16s, 3);
  checkLanesAgainstOnePixel(kLinear_32f, 4);
}

TEST(RemapRowLanes, LagrangeRowsEqualTheirPixelByPixelForm) {
  checkLanesAgainstOnePixel(kLagrange_8u, 5);
  checkLanesAgainstOnePixel(kLagrange_16u, 6);
  checkLanesAgainstOnePixel(kLagrange_16s, 7);
  checkLanesAgainstOnePixel(kLagrange_32f, 8);
}

TEST(RemapRowLanes, CatmullRomRowsEqualTheirPixelByPixelForm) {
  checkLanesAgainstOnePixel(kCatmullRom_8u, 9);
  checkLanesAgainstOnePixel(kCatmullRom_16u, 10);
  checkLanesAgainstOnePixel(kCatmullRom_16s, 11);
  checkLanesAgainstOnePixel(kCatmullRom_32f, 12);
}

// Here the model is a separate one-pixel function rather than the kernel itself. The widths go up
// to 37 instead of the default 19.
TEST(RemapRowLanes, DoubleLagrangeRowsEqualTheirOnePixelForm) {
  checkLanesAgainstOnePixel(kLagrange_64f, 13, &kLagrangeOnePixel_64f, 37);
}

TEST(RemapRowLanes, DoubleCatmullRomRowsEqualTheirOnePixelForm) {
  checkLanesAgainstOnePixel(kCatmullRom_64f, 14, &kCatmullRomOnePixel_64f, 37);
}

// The region test is made in double: 4 + 2^-40 is past a last column of 4
// although its nearest float is 4, and 4 itself is taken.
TEST(RemapRowLanes, DoubleRegionTestIsMadeInDouble) {
  const double tiny = std::ldexp(1.0, -40);
  // Rounded to float, the first value would become 4 and the third 2, and both would be taken. In
  // double they fall just outside columns 2 to 4. The last one compares as 0 and lies left of the
  // region.
  const double xs[] = {4.0 + tiny, 4.0, 2.0 - tiny, 2.0, -0.0};
  const double ys[] = {3.0, 3.0, 3.0, 3.0, 3.0};
  for (const auto* table : {&kLagrange_64f, &kCatmullRom_64f}) {
    for (const RowKernel<double, double>& k : *table) {
      // Each sample is 1 + u + 10v in every channel and plane, so at row 3 column 4 holds 35 and
      // column 2 holds 33. Whole coordinates must return these values exactly.
      ozmr_test::SourcePlanes<double> src(8, 8, k.pixelSamples(), k.planeCount());
      for (int p = 0; p < k.planeCount(); ++p)
        for (int v = 0; v < 8; ++v)
          for (int u = 0; u < 8; ++u)
            for (int c = 0; c < k.pixelSamples(); ++c) src.at(p, u, v, c) = 1.0 + u + 10.0 * v;
      ozmr_test::DestRow<double> dst(5, k.pixelSamples(), k.planeCount());
      // columns 2 .. 4, rows 1 .. 5
      ozmr_test::callRow(k, src, dst, xs, ys, 5, 2, 1, 4, 5);
      for (int p = 0; p < k.planeCount(); ++p) {
        EXPECT_TRUE(dst.untouched(p, 0, 0)) << k.name << ": 4 + 2^-40 was taken";
        EXPECT_EQ(dst.at(p, 1, 0), 35.0) << k.name << ": the last column";
        EXPECT_TRUE(dst.untouched(p, 2, 0)) << k.name << ": 2 - 2^-40 was taken";
        EXPECT_EQ(dst.at(p, 3, 0), 33.0) << k.name << ": the first column";
        EXPECT_TRUE(dst.untouched(p, 4, 0)) << k.name << ": -0 was taken";
      }
    }
  }
}

using remap_rows::LinearArith;

// The bilinear kernels against the one-pixel form of their rule: C1 takes
// the C1 arithmetic, every other layout the other one.
template <LinearArith C1, LinearArith Other, typename T, typename C, size_t N>
void checkLinearAgainstPlainForm(const RowKernel<T, C> (&kernels)[N], uint32_t seed) {
  for (const RowKernel<T, C>& k : kernels) {
    ozmr_test::compareWithPlainForm<T, C>(
        k, seed++,
        [&](ozmr_test::SourcePlanes<T>& src, T* const* dst, const C* x, const C* y, int32_t n,
            const int32_t* r, bool vectorForm) {
          const int32_t lc = src.w - 1, lr = src.h - 1;
          if (k.planes) {
            // The flag selects which side fills dst: the kernel under test, or the plain form that
            // it has to equal. Both get the same source, coordinates and region.
            if (vectorForm) {
              k.planar(src.origins.data(), src.step, dst, x, y, n, r[0], r[1], r[2], r[3], lc, lr);
              return;
            }
            const remap_rows::Planar<T> rows{src.origins.data(), src.step, dst, k.planes};
            // Planar layouts take the Other arithmetic although each plane has a stride of 1. The
            // C1 arithmetic is reserved for the single-channel interleaved kernel.
            remap_rows::linearRowPlain<T, Other, true>(rows, x, y, n, r[0], r[1], r[2], r[3], lc,
                                                       lr);
          } else {
            if (vectorForm) {
              k.interleaved(src.origins[0], src.step, dst[0], x, y, n, r[0], r[1], r[2], r[3], lc,
                            lr);
              return;
            }
            const remap_rows::Interleaved<T> rows{src.origins[0], src.step, dst[0], k.stride,
                                                  k.channels};
            if (k.stride == 1)
              remap_rows::linearRowPlain<T, C1, true>(rows, x, y, n, r[0], r[1], r[2], r[3], lc,
                                                      lr);
            else
              remap_rows::linearRowPlain<T, Other, true>(rows, x, y, n, r[0], r[1], r[2], r[3], lc,
                                                         lr);
          }
        });
  }
}

// Each kernel of a table takes the next seed. Starting the tables ten apart keeps their seeds
// distinct while a table has no more than ten entries.
TEST(RemapRowLanes, LinearRowsEqualTheOnePixelForm) {
  checkLinearAgainstPlainForm<LinearArith::kFixedQ14, LinearArith::kFixedQ14>(kLinear_8u, 21);
  checkLinearAgainstPlainForm<LinearArith::kWeightedSum, LinearArith::kDifference>(kLinear_16u, 31);
  checkLinearAgainstPlainForm<LinearArith::kDifference, LinearArith::kDifference>(kLinear_16s, 41);
  checkLinearAgainstPlainForm<LinearArith::kWeightedSum, LinearArith::kDifference>(kLinear_32f, 51);
  checkLinearAgainstPlainForm<LinearArith::kDifference, LinearArith::kDifference>(kLinear_64f, 61);
}

// The whole-plane nearest kernels, one destination row at a time, against
// the one-pixel form of the rule.
template <typename C>
using PlainNearest = void (*)(const uint8_t* const*, int32_t, uint8_t* const*, const C*, const C*,
                              int32_t, const int32_t*);

// Hides the sample type and the layout behind one signature, so that a table can hold the plain
// forms of all layouts as ordinary function pointers. The region arrives as an array and is
// unpacked here.
template <typename S, typename Layout, typename C>
void plainNearest(const uint8_t* const* src, int32_t step, uint8_t* const* dst, const C* x,
                  const C* y, int32_t n, const int32_t* r) {
  remap_rows::nearestRowPlain<S, Layout>(src, step, dst, 0, x, y, n, r[0], r[1], r[2], r[3]);
}

// Offers the same pixelSamples and planeCount as the row kernel tables, which lets
// compareWithPlainForm take either kind of entry.
template <typename C>
struct NearestCase {
  const char* name;
  int tableRow;
  PlainNearest<C> plain;
  int stride, channels, planes;
  int pixelSamples() const { return planes ? 1 : stride; }
  int planeCount() const { return planes ? planes : 1; }
};

// The row numbers are passed in the order C1, C3, AC4, P3, C4, P4, but the entries are listed as
// C1, C3, C4, AC4, P3, P4. For 8u this gives AC4 row 2 and C4 row 8.
#define OZMR_NEAREST_CASES(array, tn, S, C, c1, c3, ac4, p3, c4, p4)                \
  const NearestCase<C> array[] = {                                                  \
      {"ownRemapNearest_" #tn "_C1", c1, plainNearest<S, LayoutC1, C>, 1, 1, 0},    \
      {"ownRemapNearest_" #tn "_C3", c3, plainNearest<S, LayoutC3, C>, 3, 3, 0},    \
      {"ownRemapNearest_" #tn "_C4", c4, plainNearest<S, LayoutC4, C>, 4, 4, 0},    \
      {"ownRemapNearest_" #tn "_AC4", ac4, plainNearest<S, LayoutAC4, C>, 4, 3, 0}, \
      {"ownRemapNearest_" #tn "_P3", p3, plainNearest<S, LayoutP3, C>, 1, 1, 3},    \
      {"ownRemapNearest_" #tn "_P4", p4, plainNearest<S, LayoutP4, C>, 1, 1, 4},    \
  }
OZMR_NEAREST_CASES(kNearest_8u, 8u, uint8_t, float, 0, 1, 2, 3, 8, 9);
OZMR_NEAREST_CASES(kNearest_16u, 16u, uint16_t, float, 12, 13, 14, 15, 16, 17);
// The plain form moves float and double samples as integers of the same size, so every bit pattern
// passes through unchanged. Coordinates are still float for 32f and double for 64f.
OZMR_NEAREST_CASES(kNearest_32f, 32f, uint32_t, float, 4, 5, 6, 7, 10, 11);
OZMR_NEAREST_CASES(kNearest_64f, 64f, uint64_t, double, 18, 19, 20, 21, 22, 23);

// T appears in no parameter and must be named by the caller. It is the type of the test data; the
// plain form may use another type of equal size, as float data with uint32_t does.
template <typename T, typename C, size_t N>
void checkNearestAgainstPlainForm(const NearestCase<C> (&cases)[N], uint32_t seed) {
  for (const NearestCase<C>& k : cases) {
    ozmr_test::compareWithPlainForm<T, C>(
        k, seed++,
        [&](ozmr_test::SourcePlanes<T>& src, T* const* dst, const C* x, const C* y, int32_t n,
            const int32_t* r, bool vectorForm) {
          const uint8_t* planes[4];
          uint8_t* out[4];
          for (int p = 0; p < k.planeCount(); ++p) {
            planes[p] = reinterpret_cast<const uint8_t*>(src.origins[p]);
            out[p] = reinterpret_cast<uint8_t*>(dst[p]);
          }
          if (!vectorForm) {
            k.plain(planes, src.step, out, x, y, n, r);
            return;
          }
          // Both layouts share one untyped parameter: a planar kernel receives the address of the
          // pointer array, an interleaved one the pointer to its samples. Mixing them up would
          // still compile.
          const void* s = k.planes ? static_cast<const void*>(planes) : planes[0];
          void* d = k.planes ? static_cast<void*>(out) : out[0];
          // The step of a map row is in bytes, 40 for five double coordinates. An empty row is
          // given the step of one pixel, so the step is never 0.
          const int32_t mapStep = static_cast<int32_t>(sizeof(C)) * (n > 0 ? n : 1);
          // The table has five entries per row number, and the nearest kernel is the first of
          // them: C4 of 16u has row 16 and so entry 80. The height is 1, which makes the
          // whole-plane kernel compute a single row.
          ozmr::ownRemapPlaneTable[5 * k.tableRow](s, src.step, d, 1, x, mapStep, y, mapStep, n, 1,
                                                   r[0], r[1], r[2], r[3], src.w - 1, src.h - 1);
        });
  }
}

TEST(RemapRowLanes, NearestRowsEqualTheOnePixelForm) {
  checkNearestAgainstPlainForm<uint8_t>(kNearest_8u, 101);
  checkNearestAgainstPlainForm<uint16_t>(kNearest_16u, 111);
  // The data type is float although the plain form in this table works on uint32_t. The coordinate
  // type is deduced from the table.
  checkNearestAgainstPlainForm<float>(kNearest_32f, 121);
  checkNearestAgainstPlainForm<double>(kNearest_64f, 131);
}

}  // namespace
