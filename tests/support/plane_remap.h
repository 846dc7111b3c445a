// Fixtures for the plane-remap row kernels: source planes of any layout with
// a poisoned row padding, destination rows in guarded buffers, a uniform way
// to call an interleaved or a planar row kernel, and plain double-precision
// references of the interpolations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "support/guarded_buffer.h"

namespace ozmr_test {

template <typename T, typename C = float>
using RowKernelC = void (*)(const T*, int32_t, T*, const C*, const C*, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t);
template <typename T, typename C = float>
using RowKernelP = void (*)(const T* const*, int32_t, T* const*, const C*, const C*, int32_t,
                            int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// A row kernel with its layout: an interleaved kernel (`planes` = 0) reads
// `stride` samples per pixel and writes the first `channels`; a planar one
// works on `planes` planes.  C is the type of the coordinate rows.
template <typename T, typename C = float>
struct RowKernel {
  using Coord = C;
  const char* name;
  RowKernelC<T, C> interleaved;
  RowKernelP<T, C> planar;
  int stride;
  int channels;
  int planes;

  int count() const { return planes ? planes : channels; }
  int pixelSamples() const { return planes ? 1 : stride; }
  int planeCount() const { return planes ? planes : 1; }
};

// Poison for row padding: reading it shows up as NaN in a float result.
template <typename T>
T poison() {
  if constexpr (std::is_floating_point_v<T>)
    return std::numeric_limits<T>::quiet_NaN();
  else
    return std::numeric_limits<T>::max();
}

// A source plane (or planes) of w x h pixels, `samples` samples per pixel,
// rows `pad` samples longer than needed and filled with poison; each plane
// is its own allocation of exactly step * h bytes.
template <typename T>
struct SourcePlanes {
  int w, h, samples, planes;
  int32_t step;
  std::vector<std::unique_ptr<T[]>> mem;
  std::vector<const T*> origins;

  SourcePlanes(int w_, int h_, int samples_, int planes_, int pad = 3)
      : w(w_), h(h_), samples(samples_), planes(planes_) {
    const int rowSamples = w * samples + pad;
    step = static_cast<int32_t>(rowSamples * sizeof(T));
    for (int p = 0; p < planes; ++p) {
      mem.emplace_back(new T[static_cast<size_t>(rowSamples) * h]);
      for (int i = 0; i < rowSamples * h; ++i) mem.back()[i] = poison<T>();
      origins.push_back(mem.back().get());
    }
  }
  T& at(int plane, int u, int v, int channel) {
    return mem[plane][static_cast<size_t>(v) * (step / sizeof(T)) + u * samples + channel];
  }
  // the value a kernel computes from, for channel or plane k
  template <typename K>
  T get(const K& kern, int k, int u, int v) {
    return kern.planes ? at(k, u, v, 0) : at(0, u, v, k);
  }
};

// Destination row of `width` pixels, one guarded buffer per plane, filled
// with a sentinel byte.
template <typename T>
struct DestRow {
  static constexpr uint8_t kSentinel = 0x5B;
  std::vector<std::unique_ptr<GuardedBuffer>> bufs;
  std::vector<T*> rows;
  int samples;

  DestRow(int width, int samples_, int planes, size_t offset = 4) : samples(samples_) {
    // samples stay aligned to their own size (4 becomes 0 for doubles)
    offset = offset / sizeof(T) * sizeof(T);
    for (int p = 0; p < planes; ++p) {
      bufs.emplace_back(
          new GuardedBuffer(sizeof(T) * samples * (width > 0 ? width : 0) + 0, offset, kSentinel));
      rows.push_back(bufs.back()->template as<T>());
    }
  }
  static T sentinel() {
    T v;
    std::memset(&v, kSentinel, sizeof v);
    return v;
  }
  T& at(int plane, int i, int channel) { return rows[plane][i * samples + channel]; }
  bool untouched(int plane, int i, int channel) {
    return std::memcmp(&at(plane, i, channel), &kSentinelBytes, sizeof(T)) == 0;
  }
  bool guardsIntact() const {
    for (auto& b : bufs)
      if (!b->guardsIntact()) return false;
    return true;
  }

 private:
  static constexpr uint8_t kSentinelBytes[8] = {kSentinel, kSentinel, kSentinel, kSentinel,
                                                kSentinel, kSentinel, kSentinel, kSentinel};
};

template <typename T, typename C>
void callRow(const RowKernel<T, C>& kern, SourcePlanes<T>& src, DestRow<T>& dst, const C* x,
             const C* y, int width, int fx, int fy, int lx, int ly) {
  if (kern.planes)
    kern.planar(src.origins.data(), src.step, dst.rows.data(), x, y, width, fx, fy, lx, ly,
                src.w - 1, src.h - 1);
  else
    kern.interleaved(src.origins[0], src.step, dst.rows[0], x, y, width, fx, fy, lx, ly, src.w - 1,
                     src.h - 1);
}

// A one-channel plane whose rows all read `row`.
template <typename T, size_t N>
SourcePlanes<T> rowsAlike(const int (&row)[N], int h) {
  SourcePlanes<T> s(N, h, 1, 1);
  for (int v = 0; v < h; ++v)
    for (size_t u = 0; u < N; ++u) s.at(0, u, v, 0) = static_cast<T>(row[u]);
  return s;
}

// A one-channel plane of seeded samples.
template <typename T>
SourcePlanes<T> randomPlane(int w, int h, uint32_t seed);

// One C1 pixel at (x, y), with the region the whole plane unless one is
// given as first x, first y, last x, last y.
template <typename T, typename K>
T pixelAt(K kern, SourcePlanes<T>& s, float x, float y, std::vector<int> region = {}) {
  if (region.empty()) region = {0, 0, s.w - 1, s.h - 1};
  T out{};
  kern(s.origins[0], s.step, &out, &x, &y, 1, region[0], region[1], region[2], region[3], s.w - 1,
       s.h - 1);
  return out;
}

// The six layouts of one row-kernel family, as a table; the _C form names
// the coordinate type (double for the 64f families).
#define OZMR_TEST_ROW_KERNELS_C(array, family, T, C)    \
  const ozmr_test::RowKernel<T, C> array[] = {          \
      {#family "_C1", family##_C1, nullptr, 1, 1, 0},   \
      {#family "_C3", family##_C3, nullptr, 3, 3, 0},   \
      {#family "_C4", family##_C4, nullptr, 4, 4, 0},   \
      {#family "_AC4", family##_AC4, nullptr, 4, 3, 0}, \
      {#family "_P3", nullptr, family##_P3, 1, 1, 3},   \
      {#family "_P4", nullptr, family##_P4, 1, 1, 4},   \
  }
#define OZMR_TEST_ROW_KERNELS(array, family, T) OZMR_TEST_ROW_KERNELS_C(array, family, T, float)

// One-channel plane of w x h built from a function of the column and row.
template <typename T, typename F>
SourcePlanes<T> planeOf(int w, int h, F f) {
  SourcePlanes<T> s(w, h, 1, 1);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) s.at(0, u, v, 0) = static_cast<T>(f(u, v));
  return s;
}

// ---- plain references -------------------------------------------------

// Bilinear: the pair of taps starts at the truncated coordinate and steps
// back at the plane's last column.
template <typename Get>
double refLinear(Get get, double x, double y, int lastCol, int lastRow) {
  int kx = static_cast<int>(x);
  int ky = static_cast<int>(y);
  if (kx == lastCol) kx = lastCol - 1;
  if (ky == lastRow) ky = lastRow - 1;
  const double fx = x - kx;
  const double fy = y - ky;
  return (1 - fx) * (1 - fy) * get(kx, ky) + fx * (1 - fy) * get(kx + 1, ky) +
         (1 - fx) * fy * get(kx, ky + 1) + fx * fy * get(kx + 1, ky + 1);
}

// Lagrange basis of the nodes 0, 1, 2, 3 at d.
inline double lagrangeBasis(int j, double d) {
  double v = 1.0;
  for (int m = 0; m < 4; ++m)
    if (m != j) v *= (d - m) / (j - m);
  return v;
}

// The cubic through four consecutive taps whose window is shifted inward at
// the plane's edges.  `grid` > 0 evaluates it at the fraction rounded to
// that many steps per sample, as a table of weights would.
inline int lagrangeStart(double c, int last, double* d) {
  int k = static_cast<int>(c);
  int s = k < last - 2 ? k : last - 2;
  int start = s > 0 ? s - 1 : s;
  *d = c - start;
  return start;
}

template <typename Get>
double refLagrange(Get get, double x, double y, int lastCol, int lastRow, int grid = 0) {
  double dx, dy;
  const int sx = lagrangeStart(x, lastCol, &dx);
  const int sy = lagrangeStart(y, lastRow, &dy);
  if (grid) {
    dx = std::nearbyint(dx * grid) / grid;
    dy = std::nearbyint(dy * grid) / grid;
  }
  double v = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      v += lagrangeBasis(c, dx) * lagrangeBasis(r, dy) * get(sx + c, sy + r);
  return v;
}

// Cubic convolution with a = -0.5 at distance s.
inline double catmullRomKernel(double s) {
  s = std::fabs(s);
  if (s <= 1) return 1.5 * s * s * s - 2.5 * s * s + 1;
  if (s < 2) return -0.5 * s * s * s + 2.5 * s * s - 4 * s + 2;
  return 0;
}

// Four taps around the integer part ix (taken as the kernels take it, from
// the coordinate plus 1e-7), each clamped into the plane.
template <typename Get>
double refCatmullRom(Get get, int ix, double tx, int iy, double ty, int w, int h) {
  auto clampTo = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  double v = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      v += catmullRomKernel(tx - (c - 1)) * catmullRomKernel(ty - (r - 1)) *
           get(clampTo(ix - 1 + c, w), clampTo(iy - 1 + r, h));
  return v;
}

template <typename T>
double clampToType(double v) {
  if constexpr (std::is_integral_v<T>) {
    const double lo = std::numeric_limits<T>::min();
    const double hi = std::numeric_limits<T>::max();
    return v < lo ? lo : (v > hi ? hi : v);
  } else {
    return v;
  }
}

// Seeded sample values: the full range of an integer type, floats across a
// few scales.
template <typename T>
T randomSample(std::mt19937& rng) {
  if constexpr (std::is_integral_v<T>) {
    std::uniform_int_distribution<int> d(std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max());
    return static_cast<T>(d(rng));
  } else {
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    return static_cast<T>(d(rng));
  }
}

template <typename T>
SourcePlanes<T> randomPlane(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  SourcePlanes<T> s(w, h, 1, 1);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) s.at(0, u, v, 0) = randomSample<T>(rng);
  return s;
}

}  // namespace ozmr_test

namespace ozmr_test {

// Coordinates that exercise the region test and the edges: random points
// around the region, integers, the bounds themselves, one float step outside
// them, NaN, and values a hair below an integer.
template <typename C>
std::vector<C> edgeCoordinates(std::mt19937& rng, int first, int last, int n) {
  std::uniform_real_distribution<C> d(first - C(0.6), last + C(0.6));
  std::uniform_int_distribution<int> pick(0, 10);
  std::vector<C> out(n);
  for (C& c : out) {
    switch (pick(rng)) {
      case 0:
        c = static_cast<C>(first);
        break;
      case 1:
        c = static_cast<C>(last);
        break;
      case 2:
        c = std::nextafter(static_cast<C>(first), C(-1e9));
        break;
      case 3:
        c = std::nextafter(static_cast<C>(last), C(1e9));
        break;
      case 4:
        c = std::numeric_limits<C>::quiet_NaN();
        break;
      case 5:
        c = std::floor(d(rng)) + C(0.99999988f);
        break;
      case 6:
        c = std::floor(d(rng));
        break;
      case 7:
        c = std::floor(d(rng)) + C(1) - C(2e-8);
        break;
      default:
        c = d(rng);
        break;
    }
  }
  return out;
}

// Seeded source planes in the kernel's layout, every sample set (also the
// fourth channel of AC4, which the kernels must not write).
template <typename T, typename K>
SourcePlanes<T> randomSource(const K& kern, int w, int h, std::mt19937& rng) {
  SourcePlanes<T> src(w, h, kern.pixelSamples(), kern.planeCount());
  for (int p = 0; p < kern.planeCount(); ++p)
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u)
        for (int c = 0; c < kern.pixelSamples(); ++c) src.at(p, u, v, c) = randomSample<T>(rng);
  return src;
}

// Runs a row kernel over seeded planes, regions and coordinate rows and
// checks every sample of the destination row: accepted pixels against the
// reference `ref(get, x, y, lastColumn, lastRow)` through `ok(got, ref)`,
// every other sample (rejected pixels, AC4's fourth channel, the guards)
// unchanged.
template <typename T, typename Ref, typename Ok, typename C>
void sweepRowKernel(const RowKernel<T, C>& kern, Ref ref, Ok ok, uint32_t seed, int minSize = 4,
                    int trials = 40) {
  std::mt19937 rng(seed);
  int failures = 0;
  int accepted = 0;
  for (int trial = 0; trial < trials && failures < 10; ++trial) {
    std::uniform_int_distribution<int> size(minSize, 9);
    const int w = size(rng), h = size(rng);
    std::uniform_int_distribution<int> cx(0, w - 1), cy(0, h - 1);
    int fx = cx(rng), lx = cx(rng), fy = cy(rng), ly = cy(rng);
    if (fx > lx) std::swap(fx, lx);
    if (fy > ly) std::swap(fy, ly);
    SourcePlanes<T> src = randomSource<T>(kern, w, h, rng);
    const int width = std::uniform_int_distribution<int>(1, 23)(rng);
    std::vector<C> xs = edgeCoordinates<C>(rng, fx, lx, width);
    std::vector<C> ys = edgeCoordinates<C>(rng, fy, ly, width);
    // offsets 0 to 12 bytes from a 16-byte boundary, kept to the sample size
    DestRow<T> dst(width, kern.pixelSamples(), kern.planeCount(),
                   (trial % 4) * 4 / sizeof(T) * sizeof(T));
    callRow(kern, src, dst, xs.data(), ys.data(), width, fx, fy, lx, ly);
    ASSERT_TRUE(dst.guardsIntact()) << kern.name << " wrote outside its row, trial " << trial;
    for (int i = 0; i < width; ++i) {
      const C x = xs[i], y = ys[i];
      const bool in = x >= fx && x <= lx && y >= fy && y <= ly;
      accepted += in;
      for (int p = 0; p < kern.planeCount(); ++p)
        for (int c = 0; c < kern.pixelSamples(); ++c) {
          const int k = kern.planes ? p : c;
          const bool written = in && (kern.planes || c < kern.channels);
          if (!written) {
            if (!dst.untouched(p, i, c)) {
              ADD_FAILURE() << kern.name << ": pixel " << i << " plane " << p << " channel " << c
                            << " at (" << x << ", " << y << ") region [" << fx << "," << lx << "]x["
                            << fy << "," << ly << "] was written";
              ++failures;
            }
            continue;
          }
          auto get = [&](int u, int v) { return static_cast<double>(src.get(kern, k, u, v)); };
          const double expect =
              ref(get, static_cast<double>(x), static_cast<double>(y), w - 1, h - 1);
          const double got = static_cast<double>(dst.at(p, i, c));
          if (!ok(got, expect)) {
            ADD_FAILURE() << kern.name << ": pixel " << i << " channel/plane " << k << " at (" << x
                          << ", " << y << ") in a " << w << "x" << h << " plane: got " << got
                          << ", reference " << expect;
            ++failures;
          }
        }
    }
  }
  // the sweep must have exercised the kernel, not only its region test
  EXPECT_GT(accepted, trials) << kern.name;
}

// Every channel or plane of a multi-channel kernel against the C1 kernel of
// the same family run on that channel's data alone, byte for byte: for the
// members whose sums run in the C1 order this pins down the stride, the
// channel count and the plane handling without restating the arithmetic.
template <typename T, typename C>
void layoutMatchesC1(const RowKernel<T, C>& c1, const RowKernel<T, C>& kern, uint32_t seed,
                     int trials = 20) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    std::uniform_int_distribution<int> size(4, 9);
    const int w = size(rng), h = size(rng);
    SourcePlanes<T> src = randomSource<T>(kern, w, h, rng);
    const int width = std::uniform_int_distribution<int>(1, 17)(rng);
    std::vector<C> xs = edgeCoordinates<C>(rng, 0, w - 1, width);
    std::vector<C> ys = edgeCoordinates<C>(rng, 0, h - 1, width);
    DestRow<T> dst(width, kern.pixelSamples(), kern.planeCount());
    callRow(kern, src, dst, xs.data(), ys.data(), width, 0, 0, w - 1, h - 1);
    for (int k = 0; k < kern.count(); ++k) {
      SourcePlanes<T> one(w, h, 1, 1);
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) one.at(0, u, v, 0) = src.get(kern, k, u, v);
      DestRow<T> single(width, 1, 1);
      callRow(c1, one, single, xs.data(), ys.data(), width, 0, 0, w - 1, h - 1);
      for (int i = 0; i < width; ++i) {
        const T& got = kern.planes ? dst.at(k, i, 0) : dst.at(0, i, k);
        ASSERT_EQ(std::memcmp(&got, &single.at(0, i, 0), sizeof(T)), 0)
            << kern.name << ": channel/plane " << k << " pixel " << i << " at (" << xs[i] << ", "
            << ys[i] << "): " << +got << " against C1 " << +single.at(0, i, 0);
      }
    }
  }
}

}  // namespace ozmr_test
