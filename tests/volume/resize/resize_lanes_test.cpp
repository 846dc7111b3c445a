// The wide steps of the resize row and z kernels against their one-lane
// form, byte for byte: every count from 0 up past two wide steps, rows at
// every float offset within a 64-byte line, values across many scales with
// NaN, infinities and values past the integer ranges, and the streamed
// stores of large float destinations against the ordinary ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/volume_fixtures.h"
#include "volume/resize/resize_driver.h"
#include "volume/resize/resize_kernels.h"
#include "volume/resize/resize_linear_8u.h"

namespace {

constexpr int32_t kMaxCount = 41;  // past 8 + 8 + 4 + 4 + 1 lanes and a line
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Floats that mix many scales with the values the integer stores treat
// specially, on 64-byte aligned storage.
struct AlignedFloats {
  explicit AlignedFloats(size_t n, uint32_t seed) : raw(n + 16) {
    data = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw.data()) + 63) & ~uintptr_t(63));
    std::mt19937 rng(seed);
    const float special[] = {kNaN, kInf, -kInf, -0.0f, 0.0f, 0.5f, 254.99998f, 255.0f,
                             65534.99f, 65535.0f, 70000.0f, -1.0f, 1e-8f, 1e8f};
    for (size_t i = 0; i < n; ++i) {
      if (rng() % 5 == 0) {
        data[i] = special[rng() % (sizeof(special) / sizeof(special[0]))];
      } else {
        const float scale = std::ldexp(1.0f, static_cast<int>(rng() % 40) - 10);
        data[i] = std::uniform_real_distribution<float>(-0.25f, 1.0f)(rng) * scale;
      }
    }
  }
  std::vector<float> raw;
  float* data;
};

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <typename T>
class ResizeLanes : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, uint16_t, uint8_t>;
TYPED_TEST_SUITE(ResizeLanes, SampleTypes);

// The linear x pass against one position at a time, over source samples of
// the type at arbitrary (also repeated and descending) x entries.
TYPED_TEST(ResizeLanes, LinearXWideStepsEqualOneLane) {
  using T = TypeParam;
  std::mt19937 rng(7);
  std::vector<T> row(64);
  for (T& v : row) v = static_cast<T>(std::is_same_v<T, float> ? (rng() % 20000) * 0.013f : rng());
  AlignedFloats fx(kMaxCount, 3);
  for (int32_t k = 0; k < kMaxCount; ++k) fx.data[k] = std::uniform_real_distribution<float>(0, 1)(rng);
  std::vector<int32_t> xt(kMaxCount);
  for (int32_t& x : xt) x = static_cast<int32_t>(rng() % 62);
  AlignedFloats wide(kMaxCount, 1), one(kMaxCount, 1);
  for (int32_t n = 0; n <= kMaxCount; ++n) {
    ozmr::ownResizeRowLinearX(row.data(), n, xt.data(), fx.data, wide.data);
    for (int32_t j = 0; j < n; ++j)
      ozmr::ownResizeRowLinearX(row.data(), 1, xt.data() + j, fx.data + j, one.data + j);
    ASSERT_EQ(std::memcmp(wide.data, one.data, 4 * static_cast<size_t>(n)), 0) << "n " << n;
  }
}

// The linear y pass and the two z passes into rows of every offset, 8, 4
// and 1 lanes at a time against one lane at a time.
TYPED_TEST(ResizeLanes, RowAndZPassesEqualOneLaneAtEveryOffset) {
  using T = TypeParam;
  AlignedFloats a(kMaxCount + 8, 11), b(kMaxCount + 8, 12), c(kMaxCount + 8, 13),
      d(kMaxCount + 8, 14);
  const float t = 0.3710938f;
  const float w[4] = {-0.0625f, 0.5625f, 0.5625f, -0.0625f};
  const float* const planes[4] = {a.data, b.data, c.data, d.data};
  for (int32_t offset = 0; offset < 16; ++offset) {
    for (int32_t n = 0; n <= kMaxCount; ++n) {
      std::vector<T> wide(n + 16, T(7)), one(n + 16, T(7));
      T* dw = wide.data() + offset % 8;
      T* d1 = one.data() + offset % 8;
      const float* ra = a.data + (offset < 8 ? 0 : 4);  // plane rows read from a multiple of four
      ozmr::ownResizeRowLinearY(dw, n, t, ra, b.data);
      for (int32_t j = 0; j < n; ++j) ozmr::ownResizeRowLinearY(d1 + j, 1, t, ra + j, b.data + j);
      ASSERT_TRUE(sameBytes(wide, one)) << "y pass, n " << n << " offset " << offset;

      ozmr::ownResizeLinearZ(dw, n, n, 1, t, ra, b.data, 64);
      for (int32_t j = 0; j < n; ++j) ozmr::ownResizeLinearZ(d1 + j, 1, 1, 1, t, ra + j, b.data + j, 64);
      ASSERT_TRUE(sameBytes(wide, one)) << "linear z, n " << n << " offset " << offset;

      ozmr::ownResizeCubicZ(dw, n, n, 1, w, planes, 64);
      for (int32_t j = 0; j < n; ++j) {
        const float* const p1[4] = {a.data + j, b.data + j, c.data + j, d.data + j};
        ozmr::ownResizeCubicZ(d1 + j, 1, 1, 1, w, p1, 64);
      }
      ASSERT_TRUE(sameBytes(wide, one)) << "cubic z, n " << n << " offset " << offset;
    }
  }
}

// Streamed float rows: ordinary stores up to the first line boundary and
// non-temporal ones after it give the bytes of the ordinary stores, at
// every float offset in a line, for every count, over several rows.
TEST(ResizeLanesStream, StreamedZPassesEqualOrdinaryStores) {
  constexpr int32_t kRows = 3, kPitch = 64;
  AlignedFloats a(kRows * kPitch, 21), b(kRows * kPitch, 22), c(kRows * kPitch, 23),
      d(kRows * kPitch, 24);
  const float w[4] = {0.1666667f, 0.6666667f, 0.1666667f, 0.0f};
  const float* const planes[4] = {a.data, b.data, c.data, d.data};
  for (int32_t offset = 0; offset < 16; ++offset) {
    for (int32_t n = 0; n <= kMaxCount; ++n) {
      for (int32_t step : {n, n + 5}) {
        const size_t half = static_cast<size_t>(kRows) * (step + 1) + 32;
        const size_t count = 2 * half;
        AlignedFloats streamed(count, 5), ordinary(count, 5);
        ozmr::ownResizeLinearZ<float, true>(streamed.data + offset, step, n, kRows, 0.75f, a.data,
                                            b.data, kPitch);
        ozmr::ownResizeLinearZ<float, false>(ordinary.data + offset, step, n, kRows, 0.75f, a.data,
                                             b.data, kPitch);
        ozmr::ownResizeCubicZ<float, true>(streamed.data + offset + half, step, n, kRows, w,
                                           planes, kPitch);
        ozmr::ownResizeCubicZ<float, false>(ordinary.data + offset + half, step, n, kRows, w,
                                            planes, kPitch);
        _mm_sfence();
        ASSERT_EQ(std::memcmp(streamed.data, ordinary.data, 4 * count), 0)
            << "n " << n << " step " << step << " offset " << offset;
      }
    }
  }
}

// A whole float run with streamed interiors writes the bytes of the
// ordinary run, on destination rows of odd length at odd offsets.
TEST(ResizeLanesStream, StreamedRunEqualsOrdinaryRun) {
  ozmr_test::TestVolume<float> src({23, 19, 11}, 5);
  src.fillRandom(31, -3, 3);
  const Cuboid voi{0, 0, 0, 23, 19, 11};
  const Cuboid dstC{1, 2, 1, 47, 29, 21};
  const double f[3] = {2.1, 1.6, 1.9};
  for (int32_t code : {2, 4, 5, 6, 7}) {
    std::vector<float> out[2];
    for (int k = 0; k < 2; ++k) {
      ozmr_test::TestVolume<float> dst({49, 32, 23}, 3);
      dst.fill(ozmr_test::sentinelFloat());
      ozmr::ResizeSetup s{};
      uint8_t probe[1];
      ASSERT_EQ(ozmr::ownResizeSetup(src.data(), src.size(), voi, dst.data(), dstC, f[0], f[1], f[2],
                                     0.3, -0.2, 0.1, code, probe, &s),
                StatusOk);
      const int32_t size =
          static_cast<int32_t>(ozmr::ownResizeThreadBytes(dstC.width, dstC.height, dstC.depth, code));
      std::vector<uint8_t> buf(static_cast<size_t>(size) + 7);
      const int32_t ds = dst.rowBytes() / 4, dps = dst.planeBytes() / 4;
      ozmr::ResizeRun run = ozmr::ownResizeWholeRun(s, src.size(), src.rowBytes() / 4, ds, code);
      run.stream = k == 1;
      ozmr::ownResizeBlockRun<float>(src.data(), src.planeBytes() / 4, dst.data(), dps, run,
                                     buf.data() + 7);
      _mm_sfence();
      out[k].assign(dst.raw(), dst.raw() + dst.count());
    }
    ASSERT_TRUE(sameBytes(out[0], out[1])) << "code " << code;
  }
}


// The fixed-point 8-bit passes, 16 to 1 columns at a time, against one
// column at a time: weight-pair tables at every 4-byte offset from a 16-byte
// boundary, destination rows at every byte offset, weights from 0 to 16384.
TEST(ResizeLanes8u, FixedPointRowsEqualOneColumnAtATime) {
  std::mt19937 rng(99);
  std::vector<uint8_t> row(80);
  for (uint8_t& v : row) v = static_cast<uint8_t>(rng());
  std::vector<int32_t> xt(kMaxCount);
  for (int32_t& x : xt) x = static_cast<int32_t>(rng() % 79);
  alignas(16) uint16_t pairTable[2 * kMaxCount + 16];
  alignas(64) int16_t wide[kMaxCount + 64], one[kMaxCount + 64];
  alignas(64) int16_t a[kMaxCount + 64], b[kMaxCount + 64];
  for (int32_t k = 0; k < kMaxCount + 64; ++k) {
    a[k] = static_cast<int16_t>(rng() % (255 * 64 + 1));
    b[k] = static_cast<int16_t>(rng() % (255 * 64 + 1));
  }
  for (int32_t lead = 0; lead < 4; ++lead) {
    uint16_t* pairs = pairTable + 2 * lead;
    for (int32_t k = 0; k < kMaxCount; ++k) {
      const uint16_t w1 = static_cast<uint16_t>(k % 7 == 0 ? 16384 * (k % 2) : rng() % 16385);
      pairs[2 * k] = static_cast<uint16_t>(16384 - w1);
      pairs[2 * k + 1] = w1;
    }
    for (uint32_t n = 0; n <= kMaxCount; ++n) {
      ozmr::ownResizeRowLinearX_8u(row.data(), n, xt.data(), pairs, wide);
      for (uint32_t j = 0; j < n; ++j)
        ozmr::ownResizeRowLinearX_8u(row.data(), 1, xt.data() + j, pairs + 2 * j, one + j);
      ASSERT_EQ(std::memcmp(wide, one, 2 * n), 0) << "x pass, n " << n << " lead " << lead;
    }
  }
  for (uint32_t w : {0u, 1u, 5461u, 8192u, 16383u, 16384u}) {
    for (uint32_t n = 0; n <= kMaxCount; ++n) {
      ozmr::ownResizeRowLinearYQ_8u(wide, n, w, a, b);
      for (uint32_t j = 0; j < n; ++j) ozmr::ownResizeRowLinearYQ_8u(one + j, 1, w, a + j, b + j);
      ASSERT_EQ(std::memcmp(wide, one, 2 * n), 0) << "scaled y pass, n " << n << " w " << w;
      for (int32_t offset = 0; offset < 18; ++offset) {
        std::vector<uint8_t> bw(n + 48, 7), b1(n + 48, 7), zw(n + 48, 7), z1(n + 48, 7);
        ozmr::ownResizeRowLinearY_8u(bw.data() + offset, n, w, a, b);
        ozmr::ownResizeLinearZ_8u(zw.data() + offset, 0, static_cast<int32_t>(n), 1, w, a, b, 64);
        for (uint32_t j = 0; j < n; ++j) {
          ozmr::ownResizeRowLinearY_8u(b1.data() + offset + j, 1, w, a + j, b + j);
          ozmr::ownResizeLinearZ_8u(z1.data() + offset + j, 0, 1, 1, w, a + j, b + j, 64);
        }
        ASSERT_TRUE(sameBytes(bw, b1)) << "y pass, n " << n << " w " << w << " offset " << offset;
        ASSERT_TRUE(sameBytes(zw, z1)) << "z pass, n " << n << " w " << w << " offset " << offset;
      }
    }
  }
}

}  // namespace
