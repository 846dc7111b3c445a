// The 16-bit and 8-bit resize in both forms against plain references of the
// integer rules (truncation inside, rounding on the border frame,
// saturation, the 8-bit fixed-point chain), with exact-size work buffers at
// misaligned starts, guarded sources and sentinel-filled destinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entries.h"
#include "sample_traits.h"
#include "support/core_controls.h"
#include "support/guarded_buffer.h"
#include "support/volume_fixtures.h"
#include "support/volume_int_reference.h"
#include "volume/resize/resize_16u.h"
#include "volume/resize/resize_8u.h"
#include "volume/resize/resize_driver.h"
#include "volume/resize/resize_rows_8u_cn.h"

namespace {

using ozmr_test::GuardedBuffer;
using ozmr_test::ResizeParams;
using ozmr_test::ResizeRegion;
using ozmr_test::ResizeSweepCase;
using ozmr_test::ScopedThreads;
using ozmr_test::TestVolume;

// Code 3 is absent because the argument checks reject it with StatusBadInterpolation, which
// checksAndWarnings pins. The tests that loop over this table expect StatusOk from each entry, so
// a rejected code must not be added here.
const int32_t kCodes[] = {1, 2, 4, 5, 6, 7};

// Block passes one base pointer with a row step and a plane step. Slices passes an array of plane
// pointers with a row step alone, so negative and zero plane steps can only be tested through
// Block.
enum class Form { Block, Slices };

// the exported functions of one sample type
template <typename T>
struct Api;
// The templates below reach both sample types through this trait. The primary template is only
// declared, so using a type without a specialization fails at compile time.
template <>
struct Api<uint16_t> {
  static constexpr auto block = &ozmr_impl::ozmrResize_16u_C1V;
  static constexpr auto slices = &ozmr_impl::ozmrResize_16u_C1PV;
  // Both the top sample value and the saturation limit handed to the reference store. It is
  // int64_t because bounds and results are compared in that width, not in the sample type, where
  // an excess would wrap.
  static constexpr int64_t kMax = 65535;
  // The sentinel is a legal sample value, so finding it inside a region proves nothing. It is
  // evidence only where no write is allowed, and checkRegion tests it only there.
  static constexpr uint16_t kSentinel = 0xBEEF;
  static constexpr const char* kName = "16u";
};
template <>
struct Api<uint8_t> {
  static constexpr auto block = &ozmr_impl::ozmrResize_8u_C1V;
  static constexpr auto slices = &ozmr_impl::ozmrResize_8u_C1PV;
  static constexpr int64_t kMax = 255;
  // This is 167, which a correct 8-bit result can also take. In extremes it falls inside the
  // accepted band of 80 to 170, so skipping samples equal to it hides no wrong value there.
  static constexpr uint8_t kSentinel = 0xA7;
  static constexpr const char* kName = "8u";
};

// One resize with a work buffer of exactly the queried size placed `offset`
// bytes past a 64-byte boundary; fails the test if the call writes outside it.
template <typename T>
Status resize(Form form, TestVolume<T>& src, Cuboid voi, TestVolume<T>& dst, Cuboid dstC,
              const ResizeParams& p, int32_t code, size_t offset = 0) {
  // The query uses the same voi, dstC and code as the call, under the thread count in force at
  // this point, so a test that varies threads must create its ScopedThreads before calling resize.
  // It uses EXPECT because the fatal ASSERT forms of gtest do not compile in a function that
  // returns a value.
  int32_t size = 0;
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
  // The guards enclose exactly the queried size, so a query that returns too little shows up as an
  // overrun instead of being hidden by slack.
  GuardedBuffer buf(static_cast<size_t>(size), offset);
  Status st;
  if (form == Form::Block) {
    st = Api<T>::block(src.data(), src.size(), src.rowBytes(), src.planeBytes(), voi, dst.data(),
                       dst.rowBytes(), dst.planeBytes(), dstC, p.factor[0], p.factor[1],
                       p.factor[2], p.shift[0], p.shift[1], p.shift[2], code, buf.data());
  } else {
    st = Api<T>::slices(src.constSlices(), src.size(), src.rowBytes(), voi, dst.slices(),
                        dst.rowBytes(), dstC, p.factor[0], p.factor[1], p.factor[2], p.shift[0],
                        p.shift[1], p.shift[2], code, buf.data());
  }
  EXPECT_TRUE(buf.guardsIntact()) << Api<T>::kName << " work buffer overrun, code " << code;
  return st;
}

// Builds the failure label, for example "8u identity [block] code 4", so that a failure inside
// nested loops names its type, form and code.
template <typename T>
std::string describe(const char* what, Form form, int32_t code) {
  return std::string(Api<T>::kName) + " " + what + (form == Form::Block ? " [block]" : " [slices]") +
         " code " + std::to_string(code);
}

// The accepted values of one sample.  Nearest and the 8-bit linear chain are
// exact.  The other codes compute in single precision, so the reference
// value is widened by the float error: where the store gives one answer
// across that band the sample must equal it, otherwise either neighbour.
template <typename T>
void expectedRange(const TestVolume<T>& src, int32_t code, const ResizeParams& p, int32_t x,
                   int32_t y, int32_t z, int64_t* lo, int64_t* hi) {
  // sizeof(T) == 1 picks out the 8-bit type. Its linear path has its own integer reference, so
  // both bounds are one value and no float tolerance applies; 16-bit linear goes on to the band
  // below.
  if (code == InterpLinear && sizeof(T) == 1) {
    *lo = *hi = ozmr_test::referenceLinear8u(src, p, x, y, z);
    return;
  }
  const double v = ozmr_test::referenceSample(src, code, p, x, y, z);
  // Nearest returns a source sample unchanged, so the reference is a whole number and the cast
  // loses nothing.
  if (code == InterpNearest) {
    *lo = *hi = static_cast<int64_t>(v);
    return;
  }
  const bool frame = ozmr_test::referenceFrame(code, p, src.size(), x, y);
  // The band is about 0.133 for 16-bit and 0.0025 for 8-bit. With truncation, a 16-bit reference
  // of 100.5 gives 100 at both ends and must match exactly, while 100.05 spans 99.92 to 100.18 and
  // accepts 99 or 100. On the frame the ambiguous spot moves to the halves, because the store
  // rounds there.
  const double eps = 2e-6 * static_cast<double>(Api<T>::kMax) + 2e-3;
  *lo = ozmr_test::referenceStore(v - eps, frame, Api<T>::kMax);
  *hi = ozmr_test::referenceStore(v + eps, frame, Api<T>::kMax);
}

// Every region sample within its accepted values, every other element of the
// destination block (row and plane padding included) still the sentinel.
template <typename T>
int checkRegion(const TestVolume<T>& src, const TestVolume<T>& dst, const ResizeRegion& r,
                const ResizeParams& p, int32_t code, const std::string& what) {
  int bad = 0;
  // One flag per element of the whole allocation, in the index order of dst.index, so the second
  // pass can tell padding and unwritten cells from the region.
  std::vector<bool> inRegion(dst.count(), false);
  for (int32_t z = r.z0; z < r.z1; ++z)
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        inRegion[dst.index(x, y, z)] = true;
        int64_t lo, hi;
        expectedRange(src, code, p, x, y, z, &lo, &hi);
        const int64_t got = dst.at(x, y, z);
        // bad++ runs only for a wrong sample, because && stops early otherwise. All errors are
        // counted, but just the first five, shared with the second pass, print a message.
        if ((got < lo || got > hi) && bad++ < 5)
          ADD_FAILURE() << what << ": sample (" << x << "," << y << "," << z << ") got " << got
                        << " want " << lo << (lo == hi ? "" : ".." + std::to_string(hi)) << " (ref "
                        << ozmr_test::referenceSample(src, code, p, x, y, z) << ")";
      }
  for (size_t i = 0; i < dst.count(); ++i)
    if (!inRegion[i] && dst.raw()[i] != Api<T>::kSentinel && bad++ < 5)
      ADD_FAILURE() << what << ": element " << i << " outside the region written";
  return bad;
}

// Every case with every code in both forms; the large-frame cases (frames
// past their buffers' room, axes of 1 to 3 samples) in unpadded sources, so a
// read past the volume leaves the block.
template <typename T, size_t N>
void sweep(const ResizeSweepCase (&cases)[N], uint32_t seed, bool padded) {
  // The index varies the random seed and the buffer offset, so each case gets its own data and
  // alignment while a failing run can still be repeated.
  int caseIndex = 0;
  for (const ResizeSweepCase& c : cases) {
    TestVolume<T> src(c.src, padded ? 3 : 0, padded ? 1 : 0);
    // The limit kMax + 0.999 still truncates to kMax, so the top sample value stays within reach
    // without passing the range of T.
    src.fillRandom(seed + caseIndex, 0.0, static_cast<double>(Api<T>::kMax) + 0.999);
    const ResizeRegion r = ozmr_test::referenceRegion(c.src, c.voi, c.dstC, c.p);
    // An empty region would leave checkRegion with no sample to compare, and the call would report
    // StatusEmptyDestination instead of StatusOk. Such cases belong in checksAndWarnings.
    ASSERT_FALSE(r.empty) << c.what;
    for (int32_t code : kCodes)
      for (Form form : {Form::Block, Form::Slices}) {
        TestVolume<T> dst(c.dst);
        dst.fill(Api<T>::kSentinel);
        // Steps through offsets 0, 4, 8 and 12, with one extra byte for code 5 to make the start
        // odd. Case 1 with code 5 gives 4 * (6 % 4) + 1 = 9. The row and weight storage must
        // therefore not rely on how the caller aligned the buffer.
        const size_t offset = 4 * ((caseIndex + code) % 4) + (code == 5 ? 1 : 0);
        const std::string what = describe<T>(c.what, form, code);
        ASSERT_EQ(resize(form, src, c.voi, dst, c.dstC, c.p, code, offset), StatusOk) << what;
        EXPECT_EQ(checkRegion(src, dst, r, c.p, code, what), 0) << what;
      }
    ++caseIndex;
  }
}

// Each sweep has its own seed base, far enough from the next that adding the case index keeps the
// data of the four tests apart for tables of up to 100 cases.
TEST(ResizeInt, Every16uCodeAndFormMatchesTheIntegerRules) { sweep<uint16_t>(ozmr_test::kResizeSweep, 300, true); }
TEST(ResizeInt, Every8uCodeAndFormMatchesTheIntegerRules) { sweep<uint8_t>(ozmr_test::kResizeSweep, 400, true); }
// Padding is off here on purpose: with padded rows or planes, a read just past an axis would land
// in the same allocation and could go unnoticed.
TEST(ResizeInt, LargeFramesAndSmallAxesStayInside16u) { sweep<uint16_t>(ozmr_test::kResizeLargeFrames, 500, false); }
TEST(ResizeInt, LargeFramesAndSmallAxesStayInside8u) { sweep<uint8_t>(ozmr_test::kResizeLargeFrames, 600, false); }

// The 16-bit path computes exactly as the float path and only stores
// differently: its samples are the float results of the converted source,
// truncated inside and rounded on the frame.
template <typename T>
void crossPath(int32_t code) {
  const VolumeSize n{11, 9, 7};
  TestVolume<T> src(n);
  src.fillRandom(700 + code, 0.0, static_cast<double>(Api<T>::kMax) + 0.999);
  TestVolume<float> fsrc(n);
  // A float holds each integer up to 65535 exactly, so the converted source carries no rounding
  // and any difference in the results comes from the resize itself.
  for (int32_t z = 0; z < n.depth; ++z)
    for (int32_t y = 0; y < n.height; ++y)
      for (int32_t x = 0; x < n.width; ++x) fsrc.at(x, y, z) = src.at(x, y, z);
  // The factors enlarge x and z and shrink y, with shifts of both signs, so interior and frame
  // samples both occur at fractional positions.
  const ResizeParams p{{1.6, 0.7, 1.9}, {0.2, -0.1, 0.3}};
  const Cuboid voi{0, 0, 0, n.width, n.height, n.depth};
  const Cuboid dstC{0, 0, 0, 18, 7, 13};
  TestVolume<T> dst({18, 7, 13});
  dst.fill(Api<T>::kSentinel);
  ASSERT_EQ(resize(Form::Block, src, voi, dst, dstC, p, code, 8), StatusOk);
  TestVolume<float> fdst({18, 7, 13});
  int32_t size = 0;
  ASSERT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
  GuardedBuffer buf(static_cast<size_t>(size));
  // Pins the float call to one thread until the function ends. The integer forms run on the
  // calling thread anyway, so both sides are computed serially.
  ScopedThreads one(1);
  ASSERT_EQ(ozmr_impl::ozmrResize_32f_C1V(fsrc.data(), n, fsrc.rowBytes(), fsrc.planeBytes(), voi,
                                          fdst.data(), fdst.rowBytes(), fdst.planeBytes(), dstC,
                                          p.factor[0], p.factor[1], p.factor[2], p.shift[0],
                                          p.shift[1], p.shift[2], code, buf.data()),
            StatusOk);
  const ResizeRegion r = ozmr_test::referenceRegion(n, voi, dstC, p);
  for (int32_t z = r.z0; z < r.z1; ++z)
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        const float v = fdst.at(x, y, z);
        // Frame membership is asked for x and y only. A sample on the first or last slice still
        // uses the interior store if its row and column are interior.
        const bool frame = ozmr_test::referenceFrame(code, p, n, x, y);
        const T want = frame ? ozmr::SampleTraits<T>::storeBorder(v)
                             : ozmr::SampleTraits<T>::storeInterior(v);
        // Exact equality, without the band of expectedRange: both paths must reach the same float
        // before storing, so even a last-bit difference that crosses an integer fails here.
        ASSERT_EQ(dst.at(x, y, z), want) << Api<T>::kName << " code " << code << " at (" << x
                                         << "," << y << "," << z << "), float " << v;
      }
}

// Nearest is left out because it interpolates nothing; the sweeps compare it with its reference
// exactly.
TEST(ResizeInt, SixteenBitEqualsTheFloatPathThroughItsStores) {
  for (int32_t code : {2, 4, 5, 6, 7}) crossPath<uint16_t>(code);
}
// Code 2 is left out as well, because 8-bit linear blends with fixed-point weights and need not
// agree with the truncated or rounded float result.
TEST(ResizeInt, EightBitCubicEqualsTheFloatPathThroughItsStores) {
  for (int32_t code : {4, 5, 6, 7}) crossPath<uint8_t>(code);
}

TEST(ResizeInt, StoresTruncateInsideAndRoundOnTheFrame) {
  struct Case {
    float v;
    int32_t inside8, frame8, inside16, frame16;
  };
  // The rows sit on the decisions of the stores. 0.5 truncates to 0 but rounds to 1; -0.7 gives 0
  // either way, by truncation or by saturation; 65534.6 saturates for 8 bits while 16 bits still
  // tell 65534 from 65535. -3e9 is below the 32-bit integer range, so a conversion before the
  // clamp must still end at 0.
  const Case cases[] = {
      {99.99999f, 99, 100, 99, 100},     {100.5f, 100, 101, 100, 101},
      {0.49999f, 0, 0, 0, 0},            {0.5f, 0, 1, 0, 1},
      {-0.7f, 0, 0, 0, 0},               {-3e9f, 0, 0, 0, 0},
      {254.6f, 254, 255, 254, 255},      {255.0f, 255, 255, 255, 255},
      {65534.6f, 255, 255, 65534, 65535}, {70000.0f, 255, 255, 65535, 65535},
      {1e9f, 255, 255, 65535, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ozmr::SampleTraits<uint8_t>::storeInterior(c.v), c.inside8) << c.v;
    EXPECT_EQ(ozmr::SampleTraits<uint8_t>::storeBorder(c.v), c.frame8) << c.v;
    EXPECT_EQ(ozmr::SampleTraits<uint16_t>::storeInterior(c.v), c.inside16) << c.v;
    EXPECT_EQ(ozmr::SampleTraits<uint16_t>::storeBorder(c.v), c.frame16) << c.v;
  }
  // the four-lane store of the interior kernels keeps the one-lane rule,
  // a NaN lane included
  std::vector<float> lanes;
  for (const Case& c : cases) lanes.push_back(c.v);
  // Eleven cases and the NaN make twelve lanes, so the padding loop has nothing to add for now. It
  // keeps the groups of four complete when a case is added.
  lanes.push_back(std::nanf(""));
  while (lanes.size() % 4) lanes.push_back(65535.0f);
  for (size_t k = 0; k < lanes.size(); k += 4) {
    // The unaligned load matters because a vector of float promises no 16-byte alignment.
    const __m128 v = _mm_loadu_ps(&lanes[k]);
    uint8_t d8[4];
    uint16_t d16[4];
    ozmr::SampleTraits<uint8_t>::storeInterior4(d8, v);
    ozmr::SampleTraits<uint16_t>::storeInterior4(d16, v);
    for (size_t m = 0; m < 4; ++m) {
      // The one-lane store serves as the reference, so for NaN this demands that both agree
      // without fixing which value they return.
      EXPECT_EQ(d8[m], ozmr::SampleTraits<uint8_t>::storeInterior(lanes[k + m])) << lanes[k + m];
      EXPECT_EQ(d16[m], ozmr::SampleTraits<uint16_t>::storeInterior(lanes[k + m])) << lanes[k + m];
    }
  }
}

// Through the whole 16-bit function: x fractions just below 1 and of one half
// over rows of 0 and 100 or of 100 and 101 give 99.99999 and 100.5; rows 0
// and 1 are interior (truncated), row 2 the bottom frame row (rounded).
TEST(ResizeInt, SixteenBitInteriorTruncatesAndFrameRounds) {
  struct Case {
    const char* what;
    uint16_t even, odd;  // samples of even and odd columns
    double xShift;
    uint16_t inside, frame;
  };
  // At factor 1 the source position is x - xShift. Column 1 with shift 1.1e-7 reads position
  // 0.99999989, so 0 and 100 blend to just under 100: 99 truncated, 100 rounded. With shift 0.5 it
  // reads position 0.5, and 100 and 101 blend to 100.5: 100 inside, 101 on the frame.
  const Case cases[] = {
      {"99.99999", 0, 100, 1.1e-7, 99, 100},
      {"100.5", 100, 101, 0.5, 100, 101},
  };
  for (const Case& c : cases)
    for (Form form : {Form::Block, Form::Slices}) {
      TestVolume<uint16_t> src({7, 3, 1});
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) src.at(x, y, 0) = x % 2 ? c.odd : c.even;
      TestVolume<uint16_t> dst({7, 3, 1});
      dst.fill(Api<uint16_t>::kSentinel);
      const ResizeParams p{{1, 1, 1}, {c.xShift, 0, 0}};
      ASSERT_EQ(resize(form, src, {0, 0, 0, 7, 3, 1}, dst, {0, 0, 0, 7, 3, 1}, p, InterpLinear),
                StatusOk);
      // column 1 blends columns 0 and 1 with its fraction
      for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(dst.at(1, y, 0), y < 2 ? c.inside : c.frame)
            << describe<uint16_t>(c.what, form, 2) << " row " << y;
    }
}

TEST(ResizeInt, CubicOvershootSaturatesAtBothEnds) {
  // a sharp step enlarged with Catmull-Rom rings below 0 and above the top
  const VolumeSize n{8, 6, 5};
  for (int32_t code : {InterpCubicCatmullRom, InterpCubicLagrange}) {
    TestVolume<uint16_t> s16(n);
    TestVolume<uint8_t> s8(n);
    for (int32_t z = 0; z < n.depth; ++z)
      for (int32_t y = 0; y < n.height; ++y)
        for (int32_t x = 0; x < n.width; ++x) {
          // The inequality of the two tests gives four quadrants in a checkerboard, so the step
          // runs along both x and y and the overshoots of the two passes combine near the centre.
          const bool high = (x >= 4) != (y >= 3);
          s16.at(x, y, z) = high ? 65535 : 0;
          s8.at(x, y, z) = high ? 255 : 0;
        }
    const ResizeParams p{{2.7, 2.3, 1.0}, {0.0, 0.0, 0.0}};
    const Cuboid voi{0, 0, 0, n.width, n.height, n.depth};
    const Cuboid dstC{0, 0, 0, 21, 13, 5};
    TestVolume<uint16_t> d16({21, 13, 5});
    TestVolume<uint8_t> d8({21, 13, 5});
    d16.fill(Api<uint16_t>::kSentinel);
    d8.fill(Api<uint8_t>::kSentinel);
    ASSERT_EQ(resize(Form::Block, s16, voi, d16, dstC, p, code), StatusOk);
    ASSERT_EQ(resize(Form::Slices, s8, voi, d8, dstC, p, code), StatusOk);
    // Counts how often the reference really leaves the 16-bit range. Without them the test would
    // pass even if the pattern produced no overshoot and nothing was checked.
    int under[2] = {0, 0}, over[2] = {0, 0};  // interior, frame
    for (int32_t z = 0; z < 5; ++z)
      for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x) {
          const double v16 = ozmr_test::referenceSample(s16, code, p, x, y, z);
          const double v8 = ozmr_test::referenceSample(s8, code, p, x, y, z);
          const int frame = ozmr_test::referenceFrame(code, p, n, x, y) ? 1 : 0;
          // A margin of 1 is well beyond the float error of about 0.13, so the computed value is
          // sure to be out of range too, and truncation and rounding both have to end at the
          // limit.
          if (v16 < -1.0) {
            ++under[frame];
            ASSERT_EQ(d16.at(x, y, z), 0) << "(" << x << "," << y << "," << z << ") ref " << v16;
          }
          if (v16 > 65536.0) {
            ++over[frame];
            ASSERT_EQ(d16.at(x, y, z), 65535) << "(" << x << "," << y << "," << z << ") ref " << v16;
          }
          // The 8-bit margin can be smaller because the float error scales with the sample range,
          // to about 0.0025 here.
          if (v8 < -0.01) {
            ASSERT_EQ(d8.at(x, y, z), 0) << "(" << x << "," << y << "," << z << ")";
          }
          if (v8 > 255.01) {
            ASSERT_EQ(d8.at(x, y, z), 255) << "(" << x << "," << y << "," << z << ")";
          }
        }
    // the step runs through both the interior and the frame
    EXPECT_GT(under[0], 0);
    // Interior undershoot and overshoot are each required. On the frame, where there are fewer
    // samples, one of the two is enough.
    EXPECT_GT(over[0], 0);
    EXPECT_GT(under[1] + over[1], 0);
  }
}

// Between 0 and 255 along x the 8-bit fixed-point weights give 64, 128 and
// 191 for the fractions 0.25, 0.5 and 0.75, on interior samples and on the
// bottom frame row, on a middle slice (z = 0) and a z border slice (z = 1);
// a fraction within 1e-12 of 1 takes the upper tap alone.
TEST(ResizeInt, EightBitFixedPointWeights) {
  struct Case {
    double xShift;
    int32_t column;
    uint8_t want;
  };
  // With the weights and shifts that the ResizeRowsCn tests use, fraction 0.25 is weight 4096:
  // (4096 * 255 + 128) >> 8 = 4080, then (16384 * 4080 + 524288) >> 20 = 64. Fraction 0.5 gives
  // 8160 and then exactly 128; 0.75 gives 12240 and then 191. The last entry maps column 1 to 1 -
  // 1e-12 and must not pick up any of the 0 in column 0.
  const Case cases[] = {{-0.25, 0, 64}, {-0.5, 0, 128}, {-0.75, 0, 191}, {1e-12, 1, 255}};
  for (const Case& c : cases)
    for (Form form : {Form::Block, Form::Slices}) {
      TestVolume<uint8_t> src({5, 3, 2});
      // Two slices are enough: z = 0 has a slice above it to blend with, while z = 1 is the last
      // one and takes the border path.
      for (int32_t z = 0; z < 2; ++z)
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < 5; ++x) src.at(x, y, z) = x == 0 ? 0 : 255;
      TestVolume<uint8_t> dst({5, 3, 2});
      dst.fill(Api<uint8_t>::kSentinel);
      const ResizeParams p{{1, 1, 1}, {c.xShift, 0, 0}};
      ASSERT_EQ(resize(form, src, {0, 0, 0, 5, 3, 2}, dst, {0, 0, 0, 5, 3, 2}, p, InterpLinear),
                StatusOk);
      for (int32_t z = 0; z < 2; ++z)
        for (int32_t y = 0; y < 3; ++y)
          EXPECT_EQ(dst.at(c.column, y, z), c.want)
              << "shift " << c.xShift << " row " << y << " slice " << z
              << (form == Form::Block ? " [block]" : " [slices]");
    }
}

TEST(ResizeInt, IdentityReproducesTheSourceExactly) {
  const VolumeSize n{9, 8, 7};
  TestVolume<uint16_t> s16(n);
  TestVolume<uint8_t> s8(n);
  s16.fillRandom(81, 0, 65535.999);
  s8.fillRandom(82, 0, 255.999);
  const ResizeParams p{{1, 1, 1}, {0, 0, 0}};
  const Cuboid c{0, 0, 0, 9, 8, 7};
  // At factor 1 and shift 0 each position falls on a source sample, and these four codes must
  // return that sample itself. Codes 5 and 7 are not held to this; the sweeps check their values.
  for (int32_t code : {1, 2, 4, 6})
    for (Form form : {Form::Block, Form::Slices}) {
      TestVolume<uint16_t> d16(n);
      TestVolume<uint8_t> d8(n);
      d16.fill(Api<uint16_t>::kSentinel);
      d8.fill(Api<uint8_t>::kSentinel);
      ASSERT_EQ(resize(form, s16, c, d16, c, p, code), StatusOk);
      ASSERT_EQ(resize(form, s8, c, d8, c, p, code), StatusOk);
      for (int32_t z = 0; z < 7; ++z)
        for (int32_t y = 0; y < 8; ++y)
          for (int32_t x = 0; x < 9; ++x) {
            // Random data over the full range means that a result only slightly below the true
            // sample would truncate to one less and fail here, so the interior weights at fraction
            // 0 have to be exact.
            ASSERT_EQ(d16.at(x, y, z), s16.at(x, y, z))
                << describe<uint16_t>("identity", form, code) << " (" << x << "," << y << "," << z << ")";
            ASSERT_EQ(d8.at(x, y, z), s8.at(x, y, z))
                << describe<uint8_t>("identity", form, code) << " (" << x << "," << y << "," << z << ")";
          }
    }
}

// Planes alternating 100 and 101 along z, doubled in z: slice 2 (fraction
// 0.75) truncates 100.75 to 100 inside and rounds it to 101 on its last row
// and column, the frame at factor 1; slice 1 (0.25) is 100 throughout.
TEST(ResizeInt, SixteenBitLinearZStepStores) {
  // Positions follow sample centres: destination slice z reads (z + 0.5) / 2 - 0.5, which is 0.25
  // for slice 1 and 0.75 for slice 2. Planes are constant in x and y, so only the z blend decides
  // the value before the store.
  TestVolume<uint16_t> src({4, 4, 4});
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) src.at(x, y, z) = z % 2 ? 101 : 100;
  for (Form form : {Form::Block, Form::Slices}) {
    TestVolume<uint16_t> dst({4, 4, 8});
    dst.fill(Api<uint16_t>::kSentinel);
    ASSERT_EQ(resize(form, src, {0, 0, 0, 4, 4, 4}, dst, {0, 0, 0, 4, 4, 8},
                     {{1, 1, 2}, {0, 0, 0}}, InterpLinear),
              StatusOk);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        // Column 3 and row 3 are frame because linear needs a neighbour after them. 100.25 in
        // slice 1 stores as 100 by either rule, which shows that the frame rounds to nearest and
        // not up.
        EXPECT_EQ(dst.at(x, y, 2), (x == 3 || y == 3) ? 101 : 100) << "(" << x << "," << y << ",2)";
        EXPECT_EQ(dst.at(x, y, 1), 100) << "(" << x << "," << y << ",1)";
      }
  }
}

// The same data stored with planes in reverse order and a negative plane
// step, and (8-bit) one plane read through a plane step of zero.
template <typename T>
void planeSteps() {
  const VolumeSize n{8, 7, 6};
  TestVolume<T> src(n);
  src.fillRandom(91, 0, static_cast<double>(Api<T>::kMax) + 0.999);
  // reversed holds plane z at depth - 1 - z. flat repeats plane 0 at each depth, which is what a
  // plane step of zero should look like to the resize.
  TestVolume<T> reversed(n), flat(n);
  for (int32_t z = 0; z < n.depth; ++z)
    for (int32_t y = 0; y < n.height; ++y)
      for (int32_t x = 0; x < n.width; ++x) {
        reversed.at(x, y, n.depth - 1 - z) = src.at(x, y, z);
        flat.at(x, y, z) = src.at(x, y, 0);
      }
  const ResizeParams p{{1.3, 0.7, 1.9}, {0.1, 0.0, -0.3}};
  const Cuboid voi{0, 0, 0, 8, 7, 6};
  const Cuboid dstC{0, 0, 0, 12, 6, 12};
  for (int32_t code : kCodes) {
    // a is compared with b for the reversed layout, and c with d for the repeated plane. Each pair
    // must match byte for byte.
    TestVolume<T> a({12, 6, 12}), b({12, 6, 12}), c({12, 6, 12}), d({12, 6, 12});
    for (TestVolume<T>* v : {&a, &b, &c, &d}) v->fill(Api<T>::kSentinel);
    ASSERT_EQ(resize(Form::Block, src, voi, a, dstC, p, code), StatusOk);
    ASSERT_EQ(resize(Form::Block, flat, voi, c, dstC, p, code), StatusOk);
    int32_t size = 0;
    ASSERT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, code, &size), StatusOk);
    // The calls below go to the function directly because the resize helper passes the source's
    // own plane step. They share this buffer, so the second starts with whatever the first left in
    // it and its result must not depend on that.
    GuardedBuffer buf(static_cast<size_t>(size), 8);
    // With a negative step the base pointer has to name logical plane 0, which is the last plane
    // in memory; each following plane lies one step lower.
    const T* last = &reversed.at(0, 0, n.depth - 1);
    ASSERT_EQ(Api<T>::block(last, n, reversed.rowBytes(), -reversed.planeBytes(), voi, b.data(),
                            b.rowBytes(), b.planeBytes(), dstC, p.factor[0], p.factor[1],
                            p.factor[2], p.shift[0], p.shift[1], p.shift[2], code, buf.data()),
              StatusOk);
    ASSERT_EQ(Api<T>::block(src.data(), n, src.rowBytes(), 0, voi, d.data(), d.rowBytes(),
                            d.planeBytes(), dstC, p.factor[0], p.factor[1], p.factor[2],
                            p.shift[0], p.shift[1], p.shift[2], code, buf.data()),
              StatusOk);
    EXPECT_TRUE(buf.guardsIntact());
    // Comparing whole allocations also covers the cells outside the region, which must still hold
    // the sentinel in both.
    EXPECT_EQ(std::memcmp(a.raw(), b.raw(), a.count() * sizeof(T)), 0)
        << Api<T>::kName << " negative plane step, code " << code;
    EXPECT_EQ(std::memcmp(c.raw(), d.raw(), c.count() * sizeof(T)), 0)
        << Api<T>::kName << " zero plane step, code " << code;
  }
}

TEST(ResizeInt, NegativeAndZeroPlaneStepsMatchTheirLayouts) {
  planeSteps<uint16_t>();
  planeSteps<uint8_t>();
}

template <typename T>
void formsAgree() {
  TestVolume<T> src({10, 9, 8});
  src.fillRandom(31, 0, static_cast<double>(Api<T>::kMax) + 0.999);
  // The volume of interest starts at 1 in x and z, and the destination cuboid at 1 in y, so a form
  // that applies an origin differently would shift its samples and fail the comparison.
  const ResizeParams p{{1.45, 2.1, 0.8}, {0.3, -0.25, 0.1}};
  for (int32_t code : kCodes) {
    TestVolume<T> a({16, 20, 8}), b({16, 20, 8});
    a.fill(Api<T>::kSentinel);
    b.fill(Api<T>::kSentinel);
    ASSERT_EQ(resize(Form::Block, src, {1, 0, 1, 8, 9, 6}, a, {0, 1, 0, 16, 18, 8}, p, code), StatusOk);
    // The forms also get different buffer offsets, 0 and 12, so equality shows that alignment has
    // no effect on the values either.
    ASSERT_EQ(resize(Form::Slices, src, {1, 0, 1, 8, 9, 6}, b, {0, 1, 0, 16, 18, 8}, p, code, 12),
              StatusOk);
    EXPECT_EQ(std::memcmp(a.raw(), b.raw(), a.count() * sizeof(T)), 0)
        << Api<T>::kName << " code " << code;
  }
}

TEST(ResizeInt, SlicePointerFormEqualsBlockForm) {
  formsAgree<uint16_t>();
  formsAgree<uint8_t>();
}

// The integer forms always run on the calling thread; the thread count the
// buffer was sized for changes nothing.
template <typename T>
void threadCounts() {
  TestVolume<T> src({12, 11, 10});
  src.fillRandom(41, 0, static_cast<double>(Api<T>::kMax) + 0.999);
  const Cuboid voi{0, 0, 0, 12, 11, 10};
  const Cuboid dstC{0, 0, 0, 21, 19, 18};
  const ResizeParams p{{1.75, 1.75, 1.8}, {0, 0, 0}};
  for (int32_t code : kCodes) {
    std::vector<T> serial;
    // 1 has to stay first: that pass fills serial, and the later ones compare against it. With
    // another order memcmp would read an empty vector.
    for (int32_t threads : {1, 3, 8, 0}) {
      // Set before resize is called, because the helper queries the buffer size under the current
      // thread count.
      ScopedThreads t(threads);
      TestVolume<T> dst({21, 19, 18});
      dst.fill(Api<T>::kSentinel);
      ASSERT_EQ(resize(Form::Block, src, voi, dst, dstC, p, code, 4), StatusOk);
      if (threads == 1) serial.assign(dst.raw(), dst.raw() + dst.count());
      else
        EXPECT_EQ(std::memcmp(serial.data(), dst.raw(), dst.count() * sizeof(T)), 0)
            << Api<T>::kName << " code " << code << " at " << threads << " threads";
    }
  }
}

TEST(ResizeInt, ResultsDoNotDependOnTheThreadCount) {
  threadCounts<uint16_t>();
  threadCounts<uint8_t>();
}

TEST(ResizeInt, NearestIndexIsClampedAtUpperEdge) {
  // No padding, so reading index 5 would leave the sample data instead of hitting a padding
  // element.
  TestVolume<uint16_t> s16({5, 1, 1}, 0, 0);
  TestVolume<uint8_t> s8({5, 1, 1}, 0, 0);
  for (int32_t x = 0; x < 5; ++x) s16.at(x, 0, 0) = s8.at(x, 0, 0) = static_cast<uint8_t>(10 + x);
  // Nearest takes the whole part of (x + 0.5 - shift) / factor. Columns 0, 1 and 2 give just over
  // 1, 3 and 5; index 5 is one past the end of five samples and must be clamped to 4, which holds
  // 14.
  const ResizeParams p{{0.5, 1.0, 1.0}, {-5e-11, 0.0, 0.0}};
  for (Form form : {Form::Block, Form::Slices}) {
    TestVolume<uint16_t> d16({4, 1, 1});
    TestVolume<uint8_t> d8({4, 1, 1});
    d16.fill(Api<uint16_t>::kSentinel);
    d8.fill(Api<uint8_t>::kSentinel);
    ASSERT_EQ(resize(form, s16, {0, 0, 0, 5, 1, 1}, d16, {0, 0, 0, 4, 1, 1}, p, InterpNearest), StatusOk);
    ASSERT_EQ(resize(form, s8, {0, 0, 0, 5, 1, 1}, d8, {0, 0, 0, 4, 1, 1}, p, InterpNearest), StatusOk);
    // The -1 for column 3 is only a filler, as the loop stops before it. That column lies outside
    // the region and is checked against the sentinel below.
    const int want[4] = {11, 13, 14, -1};  // the edge sample, not one past it
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(d16.at(x, 0, 0), want[x]) << x;
      EXPECT_EQ(d8.at(x, 0, 0), want[x]) << x;
    }
    EXPECT_EQ(d16.at(3, 0, 0), Api<uint16_t>::kSentinel);
    EXPECT_EQ(d8.at(3, 0, 0), Api<uint8_t>::kSentinel);
  }
}

// Nearest with z factor 2 copies every second slice from the one before; a
// region one slice deep fills that slice alone.
TEST(ResizeInt, NearestCopiesRepeatedSlices) {
  TestVolume<uint8_t> src({5, 4, 3});
  src.fillRandom(17, 0, 255.999);
  for (Form form : {Form::Block, Form::Slices}) {
    TestVolume<uint8_t> dst({5, 4, 6});
    dst.fill(Api<uint8_t>::kSentinel);
    ASSERT_EQ(resize(form, src, {0, 0, 0, 5, 4, 3}, dst, {0, 0, 0, 5, 4, 6}, {{1, 1, 2}, {0, 0, 0}},
                     InterpNearest),
              StatusOk);
    // Destination slices 0 and 1 come from source slice 0, slices 2 and 3 from slice 1, and so on;
    // integer division gives the same mapping.
    for (int32_t z = 0; z < 6; ++z)
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(dst.at(x, y, z), src.at(x, y, z / 2));
    TestVolume<uint8_t> one({5, 4, 2});
    one.fill(Api<uint8_t>::kSentinel);
    // Destination positions are measured from the volume's origin and not from the volume of
    // interest. Source slice 1 at factor 1 therefore lands on destination slice 1, and slice 0
    // stays untouched.
    ASSERT_EQ(resize(form, src, {0, 0, 1, 5, 4, 1}, one, {0, 0, 0, 5, 4, 2}, {{1, 1, 1}, {0, 0, 0}},
                     InterpNearest),
              StatusOk);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        ASSERT_EQ(one.at(x, y, 1), src.at(x, y, 1));
        ASSERT_EQ(one.at(x, y, 0), Api<uint8_t>::kSentinel);
      }
  }
}

template <typename T>
void checksAndWarnings() {
  TestVolume<T> src({6, 6, 6});
  src.fillRandom(51, 0, static_cast<double>(Api<T>::kMax));
  struct Case {
    const char* what;
    Cuboid voi, dstC;
    ResizeParams p;
    int32_t code;
    bool nullBuffer;
    Status expect;
  };
  const Cuboid all{0, 0, 0, 6, 6, 6};
  // Each row breaks one rule, except the first, which pairs a null buffer with a width of 0 to fix
  // the order of the checks. The two StatusEmptyDestination rows have valid arguments but a region
  // outside the cuboid: a y shift of 7 moves the region to start at row 7, past the six rows
  // available.
  const Case cases[] = {
      {"null work buffer beats a bad size", {0, 0, 0, 0, 6, 6}, all, {{1, 1, 1}, {0, 0, 0}}, 2, true, StatusNullPointer},
      {"empty volume of interest", {0, 0, 0, 6, 0, 6}, all, {{1, 1, 1}, {0, 0, 0}}, 2, false, StatusBadSize},
      {"zero factor", all, all, {{1, 0, 1}, {0, 0, 0}}, 2, false, StatusBadResizeFactor},
      {"NaN factor", all, all, {{1, 1, std::nan("")}, {0, 0, 0}}, 4, false, StatusBadResizeFactor},
      {"infinite factor", all, all, {{INFINITY, 1, 1}, {0, 0, 0}}, 1, false, StatusBadResizeFactor},
      {"code 3", all, all, {{1, 1, 1}, {0, 0, 0}}, 3, false, StatusBadInterpolation},
      {"origin outside the volume", {6, 0, 0, 2, 2, 2}, all, {{1, 1, 1}, {0, 0, 0}}, 2, false, StatusNoOverlap},
      {"region misses the cuboid", all, all, {{1, 1, 1}, {0, 7, 0}}, 6, false, StatusEmptyDestination},
      {"huge negative shift", all, all, {{1, 1, 1}, {0, 0, -1e300}}, 2, false, StatusEmptyDestination},
  };
  for (const Case& c : cases)
    for (Form form : {Form::Block, Form::Slices}) {
      TestVolume<T> dst({6, 6, 6});
      dst.fill(Api<T>::kSentinel);
      // A fixed 4096 bytes filled with 0x5A, since these argument sets are meant to be rejected
      // and the resize helper expects its size query to succeed. The fill shows whether a rejected
      // call touched the buffer.
      GuardedBuffer buf(4096, 0, 0x5A);
      uint8_t* b = c.nullBuffer ? nullptr : buf.data();
      const ResizeParams& p = c.p;
      Status st;
      if (form == Form::Block)
        st = Api<T>::block(src.data(), src.size(), src.rowBytes(), src.planeBytes(), c.voi,
                           dst.data(), dst.rowBytes(), dst.planeBytes(), c.dstC, p.factor[0],
                           p.factor[1], p.factor[2], p.shift[0], p.shift[1], p.shift[2], c.code, b);
      else
        st = Api<T>::slices(src.constSlices(), src.size(), src.rowBytes(), c.voi, dst.slices(),
                            dst.rowBytes(), c.dstC, p.factor[0], p.factor[1], p.factor[2],
                            p.shift[0], p.shift[1], p.shift[2], c.code, b);
      EXPECT_EQ(st, c.expect) << describe<T>(c.what, form, c.code);
      // The whole allocation is scanned, padding included, because a call that reports an error or
      // an empty region must leave the destination as it was.
      for (size_t i = 0; i < dst.count(); ++i)
        ASSERT_EQ(dst.raw()[i], Api<T>::kSentinel) << describe<T>(c.what, form, c.code) << " wrote " << i;
      for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_EQ(buf.data()[i], 0x5A) << describe<T>(c.what, form, c.code) << " wrote buffer byte " << i;
    }
}

TEST(ResizeInt, ChecksAndWarningsWriteNothing) {
  checksAndWarnings<uint16_t>();
  checksAndWarnings<uint8_t>();
}

// Factors and shifts at the ends of the double range: no conversion leaves
// the 32-bit range and every written value stays a blend of source samples.
template <typename T>
void extremes() {
  struct Case {
    const char* what;
    ResizeParams p;
  };
  // The half-sample shift in the first row puts the centre of column 0 at source position 0 before
  // the division, which keeps the tiny factor from overflowing it. In the last row factor and
  // shift cancel: (x + 0.5 + 1e300) / 1e300 is 1, a position inside the source.
  const Case cases[] = {
      {"tiny factor, half-sample shift", {{1e-300, 1, 1}, {0.5, 0, 0}}},
      {"huge factor from the origin", {{1e12, 1, 1}, {0, 0, 0}}},
      {"huge factor with a huge negative shift", {{1e300, 1, 1}, {-1e300, 0, 0}}},
  };
  TestVolume<T> src({4, 4, 4});
  // Values stay between 100 and 150, so a stray read or a broken conversion is likely to show up
  // as a value far from that range.
  src.fillRandom(71, 100, 150);
  for (const Case& c : cases)
    for (int32_t code : kCodes)
      for (Form form : {Form::Block, Form::Slices}) {
        TestVolume<T> dst({6, 5, 5});
        dst.fill(Api<T>::kSentinel);
        EXPECT_EQ(resize(form, src, {0, 0, 0, 4, 4, 4}, dst, {0, 0, 0, 6, 5, 5}, c.p, code), StatusOk)
            << describe<T>(c.what, form, code);
        for (size_t i = 0; i < dst.count(); ++i) {
          const T v = dst.raw()[i];
          // Cells outside the region keep the sentinel: y and z have factor 1 over four samples,
          // so row 4 and slice 4 of the destination are never filled.
          if (v == Api<T>::kSentinel) continue;
          // The 20 extra on either side leaves room for cubic overshoot, which can pass the
          // smallest and largest source sample.
          ASSERT_TRUE(v >= 80 && v <= 170) << describe<T>(c.what, form, code) << " element " << i
                                           << " = " << int64_t{v};
        }
      }
}

TEST(ResizeInt, ExtremeFactorsAndShiftsStayInRange) {
  extremes<uint16_t>();
  extremes<uint8_t>();
}

// ---- internals ----------------------------------------------------------------

// The 8-bit linear run with its frames chosen by size, or with every frame
// cell computed from the source planes: the same samples.
std::vector<uint8_t> runLinear8u(TestVolume<uint8_t>& src, Cuboid dstC, const ResizeParams& p,
                                 bool live) {
  TestVolume<uint8_t> dst({dstC.width, dstC.height, dstC.depth});
  dst.fill(Api<uint8_t>::kSentinel);
  const Cuboid voi{0, 0, 0, src.size().width, src.size().height, src.size().depth};
  ozmr::ResizeSetup s{};
  // Setup receives this one-byte array, while the real work buffer is sized afterwards and goes to
  // the runner alone.
  uint8_t probe[1];
  EXPECT_EQ(ozmr::ownResizeSetup(src.data(), src.size(), voi, dst.data(), dstC, p.factor[0],
                                 p.factor[1], p.factor[2], p.shift[0], p.shift[1], p.shift[2],
                                 InterpLinear, probe, &s),
            StatusOk);
  int32_t size = 0;
  EXPECT_EQ(ozmr_impl::ozmrResizeGetBufSize(voi, dstC, 1, InterpLinear, &size), StatusOk);
  GuardedBuffer buf(static_cast<size_t>(size), 12);
  const ozmr::ResizeRun run =
      ozmr::ownResizeWholeRun(s, src.size(), src.rowBytes(), dst.rowBytes(), InterpLinear);
  // The destination base is moved to the first sample of the region, while the source keeps its
  // volume base. dstX0 needs no scaling because a sample is one byte, and the casts to int64_t
  // make the products 64-bit.
  uint8_t* start = dst.data() + int64_t{s.dstY0} * dst.rowBytes() + s.dstX0 +
                   int64_t{s.dstZ0} * dst.planeBytes();
  using Src = ozmr::ResizeBlockSource<uint8_t>;
  using Dst = ozmr::ResizeBlockDest<uint8_t>;
  ozmr::ResizeLinearRunner_8u<Src, Dst>(Src{src.data(), src.planeBytes()},
                                        Dst{start, dst.planeBytes()}, run, buf.data(), live)
      .run();
  EXPECT_TRUE(buf.guardsIntact());
  return std::vector<uint8_t>(dst.raw(), dst.raw() + dst.count());
}

TEST(ResizeInt, EightBitFrameCellsFromSourcePlanesEqualFrameBuffers) {
  TestVolume<uint8_t> src({9, 8, 7});
  src.fillRandom(62, 0, 255.999);
  // Fractional factors on all three axes and nonzero x and y shifts give frame cells with varied
  // weights, so the two ways of producing them are compared on more than plain copies.
  const ResizeParams p{{1.7, 2.3, 1.4}, {0.2, -0.3, 0.0}};
  const std::vector<uint8_t> framed = runLinear8u(src, {0, 0, 0, 15, 18, 10}, p, false);
  const std::vector<uint8_t> live = runLinear8u(src, {0, 0, 0, 15, 18, 10}, p, true);
  // Equality has to be exact: which way is taken depends on size, and that choice must not be
  // visible in the output.
  ASSERT_EQ(framed, live);
}

TEST(ResizeInt, WeightPairsOfTheFirstInteriorColumnAreAligned) {
  // zero, one and two left border columns put the first interior pair (and
  // row weight) on a 16-byte boundary
  for (int32_t nLow : {0, 1, 2}) {
    // The byte count is queried without nLow, so it has to cover the layout for each border count
    // tried here.
    const int64_t bytes = ozmr::ownResizeThreadBytes(20, 20, 3, InterpLinear);
    std::vector<uint8_t> storage(static_cast<size_t>(bytes) + 64);
    // Rounds the start up to a 64-byte boundary. An address with remainder 16 moves by 48; the
    // outer % 64 turns the 64 for an aligned address into 0. The 64 spare bytes cover the largest
    // move, 63.
    uint8_t* block = storage.data() + ((64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64);
    ozmr::ResizeQ14Parts parts{};
    ozmr::ownResizeQ14Layout(block, 20, 20, 3, nLow, nLow, 20 - nLow, 20 - nLow, &parts);
    // A pair takes two elements, hence 2 * nLow here but nLow for the row weights. The layout has
    // to place the arrays so that the first interior entry is aligned, not the array start.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(parts.pairs + 2 * nLow) % 16, 0u) << nLow;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(parts.wy + nLow) % 16, 0u) << nLow;
    // The padding that the alignment costs has to fit in the queried size as well.
    EXPECT_LE(parts.end - block, bytes);
  }
}

TEST(ResizeInt, SliceCopiesCheckPointersThenSizes) {
  uint16_t a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint16_t b[12] = {};
  // A null pointer together with an empty size must report the pointer, which fixes the order of
  // the two checks.
  EXPECT_EQ(ozmr::ownCopyPlane_16u(nullptr, 8, b, 8, {0, 0}), StatusNullPointer);
  EXPECT_EQ(ozmr::ownCopyPlane_16u(a, 8, nullptr, 8, {3, 3}), StatusNullPointer);
  EXPECT_EQ(ozmr::ownCopyPlane_16u(a, 8, b, 8, {0, 3}), StatusBadSize);
  EXPECT_EQ(ozmr::ownResizeCopySlice_16u(a, 8, b, 8, {3, 0}), StatusBadSize);
  // None of the rejected calls may have written to b, and the copy that follows relies on b still
  // being zero.
  for (uint16_t v : b) EXPECT_EQ(v, 0);
  EXPECT_EQ(ozmr::ownResizeCopySlice_16u(a, 8, b, 8, {3, 3}), StatusOk);
  // The step of 8 bytes is four 16-bit samples and the copy is three wide, so the fourth column
  // must stay 0: the copy follows the width and not the row step.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b[4 * r + c], c < 3 ? a[4 * r + c] : 0) << r << "," << c;
  uint8_t p[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t q[8] = {};
  EXPECT_EQ(ozmr::ownResizeCopySlice_8u(p, 4, nullptr, 4, {2, 2}), StatusNullPointer);
  EXPECT_EQ(ozmr::ownResizeCopySlice_8u(p, 4, q, 4, {-1, 2}), StatusBadSize);
  EXPECT_EQ(ozmr::ownResizeCopySlice_8u(p, 4, q, 4, {3, 2}), StatusOk);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], (i % 4) < 3 ? p[i] : 0) << i;
}

}  // namespace

namespace {

// The interleaved row passes against the formula per channel, three and four
// channels, with weights that need the saturation.
TEST(ResizeRowsCn, InterleavedXPassMatchesThePerChannelFormula) {
  // A fixed seed gives the same bytes and weights on each run, because the standard defines the
  // output of mt19937.
  std::mt19937 rng(5);
  std::vector<uint8_t> src(4 * 40);
  for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
  for (int32_t channels : {3, 4, 5}) {
    // A count of 5 is expected to behave like 3, with pixels three bytes apart; only 4 selects the
    // four-byte layout.
    const int32_t c = channels == 4 ? 4 : 3;
    const int32_t n = 13;
    std::vector<int32_t> off(n);
    std::vector<uint32_t> pairs(n);
    for (int32_t p = 0; p < n; ++p) {
      // The largest offset with four channels is 116, and its second pixel ends at byte 123,
      // inside the 160 source bytes.
      off[p] = c * static_cast<int32_t>(rng() % 30);
      // Ordinary weights add up to 16384, so a result is at most 255 * 16384 >> 8 = 16320 and
      // never saturates. Pixel 0 gets 65535 twice, which passes 32767 as soon as its two samples
      // add up to 128 or more.
      const uint32_t w1 = p == 0 ? 65535 : rng() % 16385;
      const uint32_t w0 = p == 0 ? 65535 : 16384 - w1;
      // The low half weights the pixel at the offset and the high half the pixel after it.
      pairs[p] = w0 | (w1 << 16);
    }
    // The extra element holding -7 catches a pass that stores whole vectors beyond the last pixel.
    std::vector<int16_t> out(n * c + 1, -7);
    ozmr::ownResizeRowLinearX_8u_Cn(src.data(), n, channels, off.data(), pairs.data(), out.data());
    for (int32_t p = 0; p < n; ++p)
      for (int32_t k = 0; k < c; ++k) {
        const int64_t w0 = pairs[p] & 0xFFFF, w1 = pairs[p] >> 16;
        const int64_t want = std::min<int64_t>(
            (w0 * src[off[p] + k] + w1 * src[off[p] + c + k] + 128) >> 8, 32767);
        ASSERT_EQ(out[p * c + k], want) << channels << " channels, pixel " << p << " channel " << k;
      }
    EXPECT_EQ(out[n * c], -7);
    if (c == 4) {
      std::vector<int16_t> four(n * 4);
      // The dedicated four-channel function must give the same row as the general one called with
      // 4.
      ozmr::ownResizeRowLinearX_8u_C4(src.data(), n, off.data(), pairs.data(), four.data());
      EXPECT_TRUE(std::equal(four.begin(), four.end(), out.begin()));
    }
  }
}

TEST(ResizeRowsCn, AlphaRowKeepsTheFourthByte) {
  const int32_t n = 5;
  std::vector<int16_t> lower(3 * n), upper(3 * n);
  for (int32_t k = 0; k < 3 * n; ++k) {
    // The values stay within 0 to 16320, the range the x pass gives for ordinary weights; the
    // entries changed below leave it to force the clamp.
    lower[k] = static_cast<int16_t>(k * 1000);
    upper[k] = static_cast<int16_t>(16320 - k * 900);
  }
  lower[0] = -500;  // saturates low
  upper[1] = 32767;  // saturates high
  lower[1] = 32767;
  std::vector<uint8_t> dst(4 * n + 1);
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(200 + i);
  // Weight 0 takes the lower row alone, 16384 the upper row alone, and 4096 a quarter of the upper
  // one.
  for (uint32_t wy : {0u, 4096u, 16384u}) {
    // A fresh copy for each weight, so the fourth bytes are compared with values that an earlier
    // pass cannot have changed.
    std::vector<uint8_t> d = dst;
    ozmr::ownResizeRowLinearY_8u_AC4(d.data(), n, wy, lower.data(), upper.data());
    for (int32_t p = 0; p < n; ++p) {
      for (int32_t c = 0; c < 3; ++c) {
        const int64_t k = 3 * p + c;
        // 524288 is half of 1 << 20, so the shift rounds to nearest. Element 2 at weight 4096:
        // (12288 * 2000 + 4096 * 14520 + 524288) >> 20 = 80. At weight 0, element 0 gives -8 and
        // is clamped to 0, and element 1 gives 512 and is clamped to 255.
        const int64_t v = ((16384 - int64_t{wy}) * lower[k] + int64_t{wy} * upper[k] + 524288) >> 20;
        ASSERT_EQ(d[4 * p + c], std::clamp<int64_t>(v, 0, 255)) << "wy " << wy << " pixel " << p;
      }
      ASSERT_EQ(d[4 * p + 3], dst[4 * p + 3]) << "pixel " << p;
    }
    // The byte after the last pixel must survive too, which rules out a wide store running past
    // the end of the row.
    EXPECT_EQ(d[4 * n], dst[4 * n]);
  }
}

}  // namespace
