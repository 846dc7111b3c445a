// The plane-remap kernels that no exported function reaches: the nearest and
// bilinear slots of every sample type and layout (through the kernel table,
// as the dispatchers call them) and the bilinear rows without region test.
// One 512 x 512 plane is turned by 0.1 rad and scaled by 0.7 about its
// centre, so every destination pixel is accepted and every tap lies inside.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plane/remap/remap_kernels.h"
#include "plane/remap/remap_plane.h"

namespace {

// The planes and the maps are squares of this side, so kSide - 1 = 511 is the last valid index on
// both axes.
constexpr int kSide = 512;

// The values index kFirst and kTypeNames and travel as the first benchmark argument, so the enum
// and both arrays must keep the same order.
enum Type { k8u, k16u, k16s, k32f, k64f };
// The value is added to a base row in tableRow and indexes kLayoutNames; moving an enumerator
// would pick another kernel for the same buffers.
enum Layout { kC1, kC3, kAC4, kP3, kC4, kP4 };

int sampleBytes(Type t) {
  switch (t) {
    case k8u:
      return 1;
    case k16u:
    case k16s:
      return 2;
    case k32f:
      return 4;
    default:
      return 8;
  }
}
// An interleaved layout has several samples per pixel in one plane, a planar one has a single
// sample in each of several planes. The product of pixelSamples and planeCount is thus the samples
// per pixel of the whole image: 4 * 1 for C4, 1 * 4 for P4.
int pixelSamples(Layout l) { return l == kC3 ? 3 : (l == kC4 || l == kAC4) ? 4 : 1; }
int planeCount(Layout l) { return l == kP3 ? 3 : l == kP4 ? 4 : 1; }

// The table row of a type and layout.
int tableRow(Type t, Layout l) {
  // Base rows in the order of Type. The 16u, 16s and 64f groups hold six rows in Layout order, so
  // 64f C3 is 18 + 1 = 19. The 8u and 32f groups hold only C1 to P3, in rows 0 to 3 and 4 to 7;
  // their C4 and P4 rows come after both, at 8 to 11.
  static const int kFirst[] = {0, 12, 24, 4, 18};
  if (t == k16u || t == k16s || t == k64f) return kFirst[t] + l;
  if (l == kC4) return t == k8u ? 8 : 10;
  if (l == kP4) return t == k8u ? 9 : 11;
  return kFirst[t] + l;
}

template <typename S>
void fill(uint8_t* p, size_t n) {
  // n counts samples, not bytes. The values run from 0 to 250, so they fit even the 8-bit type.
  for (size_t i = 0; i < n; ++i) {
    const S v = static_cast<S>((i * 37) % 251);
    // The buffer consists of bytes whatever S is, so memcpy stores the sample without breaking the
    // aliasing rules.
    std::memcpy(p + i * sizeof(S), &v, sizeof(S));
  }
}

struct Problem {
  Type type;
  Layout layout;
  int32_t step;
  std::vector<std::vector<uint8_t>> src, dst;
  // These point into src and dst, so a copied Problem would still refer to the planes of the
  // object it was copied from.
  std::vector<const void*> srcPlanes;
  std::vector<void*> dstPlanes;
  std::vector<float> xf, yf;
  std::vector<double> xd, yd;

  Problem(Type t, Layout l) : type(t), layout(l) {
    const int bytes = sampleBytes(t);
    // Bytes between rows of a single plane: 512 * 3 * 1 = 1536 for 8u C3, but 512 for 8u P3.
    step = kSide * pixelSamples(l) * bytes;
    const size_t planeBytes = size_t(step) * kSide;
    for (int k = 0; k < planeCount(l); ++k) {
      src.emplace_back(planeBytes);
      dst.emplace_back(planeBytes);
      const size_t n = planeBytes / bytes;
      switch (t) {
        case k8u:
          fill<uint8_t>(src.back().data(), n);
          break;
        case k16u:
          fill<uint16_t>(src.back().data(), n);
          break;
        case k16s:
          fill<int16_t>(src.back().data(), n);
          break;
        case k32f:
          fill<float>(src.back().data(), n);
          break;
        case k64f:
          fill<double>(src.back().data(), n);
          break;
      }
      // The address stays valid while src grows: when the outer vector reallocates, the inner
      // vectors are moved and keep their heap buffers.
      srcPlanes.push_back(src.back().data());
      dstPlanes.push_back(dst.back().data());
    }
    const double a = 0.1, k = 0.7, c = k * std::cos(a), s = k * std::sin(a), h = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // The rotation acts on the offset from the centre h = 256, and the small shifts make the
        // coordinates fractional. Both maps stay between 59 and 452, well within 0 to 511, which
        // matters to the rows that make no region test.
        const double mx = c * (x - h) - s * (y - h) + h + 0.3;
        const double my = s * (x - h) + c * (y - h) + h - 0.2;
        xd.push_back(mx);
        yd.push_back(my);
        xf.push_back(static_cast<float>(mx));
        yf.push_back(static_cast<float>(my));
      }
  }
  // A planar kernel gets the address of the pointer array, an interleaved one the plane itself.
  // Both pass as void pointers, so the compiler cannot catch a mismatch between layout and slot.
  const void* srcArg() const { return planeCount(layout) > 1 ? srcPlanes.data() : srcPlanes[0]; }
  void* dstArg() {
    return planeCount(layout) > 1 ? static_cast<void*>(dstPlanes.data()) : dstPlanes[0];
  }
  // The choice between double and float maps must agree with mapStep: 512 * 8 = 4096 bytes a row
  // for 64f, 2048 otherwise.
  const void* xMap() const {
    return type == k64f ? static_cast<const void*>(xd.data()) : xf.data();
  }
  const void* yMap() const {
    return type == k64f ? static_cast<const void*>(yd.data()) : yf.data();
  }
  int32_t mapStep() const { return kSide * (type == k64f ? 8 : 4); }
};

const char* const kTypeNames[] = {"8u", "16u", "16s", "32f", "64f"};
const char* const kLayoutNames[] = {"C1", "C3", "AC4", "P3", "C4", "P4"};

// Arguments: type, layout, table column (0 nearest, 1 linear).
void BM_RemapSlot(benchmark::State& state) {
  const Type t = static_cast<Type>(state.range(0));
  const Layout l = static_cast<Layout>(state.range(1));
  const int column = static_cast<int>(state.range(2));
  // Planes and maps are built before the loop, so their cost is not timed.
  Problem p(t, l);
  const ozmr::RemapPlaneSlotFn slot =
      ozmr::ownRemapPlaneTable[tableRow(t, l) * ozmr::kRemapPlaneColumns + column];
  for (auto _ : state) {
    slot(p.srcArg(), p.step, p.dstArg(), p.step, p.xMap(), p.mapStep(), p.yMap(), p.mapStep(),
         kSide, kSide, 0, 0, kSide - 1, kSide - 1, kSide - 1, kSide - 1);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(column ? "linear " : "nearest ") + kTypeNames[t] + " " +
                 kLayoutNames[l]);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  // Counts the samples of one image once and leaves out the maps: 512 * 512 * 3 = 786432 bytes per
  // iteration for 8u C3 and 8u P3 alike.
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * pixelSamples(l) *
                          planeCount(l) * sampleBytes(t));
}

template <typename T>
void noRoiRows(Problem& p, Layout l) {
  using namespace ozmr;
  using RowC =
      void (*)(const T*, int32_t, T*, const float*, const float*, int32_t, int32_t, int32_t);
  using RowP = void (*)(const T* const*, int32_t, T* const*, const float*, const float*, int32_t,
                        int32_t, int32_t);
  RowC c = nullptr;
  RowP pl = nullptr;
  if constexpr (sizeof(T) == 1) {
    const RowC cs[] = {ownRemapLinearRowNoRoi_8u_C1, ownRemapLinearRowNoRoi_8u_C3,
                       ownRemapLinearRowNoRoi_8u_AC4, nullptr, ownRemapLinearRowNoRoi_8u_C4};
    c = cs[l];
    pl = l == kP3 ? ownRemapLinearRowNoRoi_8u_P3 : ownRemapLinearRowNoRoi_8u_P4;
  } else if constexpr (sizeof(T) == 2) {
    const RowC cs[] = {ownRemapLinearRowNoRoi_16u_C1, ownRemapLinearRowNoRoi_16u_C3,
                       ownRemapLinearRowNoRoi_16u_AC4, nullptr, ownRemapLinearRowNoRoi_16u_C4};
    c = cs[l];
    pl = l == kP3 ? ownRemapLinearRowNoRoi_16u_P3 : ownRemapLinearRowNoRoi_16u_P4;
  } else {
    const RowC cs[] = {ownRemapLinearRowNoRoi_32f_C1, ownRemapLinearRowNoRoi_32f_C3,
                       ownRemapLinearRowNoRoi_32f_AC4, nullptr, ownRemapLinearRowNoRoi_32f_C4};
    c = cs[l];
    pl = l == kP3 ? ownRemapLinearRowNoRoi_32f_P3 : ownRemapLinearRowNoRoi_32f_P4;
  }
  const bool planar = l == kP3 || l == kP4;
  for (int r = 0; r < kSide; ++r) {
    // The maps advance by entries, kSide per row, because these are float pointers.
    const float* x = p.xf.data() + size_t(r) * kSide;
    const float* y = p.yf.data() + size_t(r) * kSide;
    if (planar) {
      const T* s[4];
      T* d[4];
      for (int k = 0; k < planeCount(l); ++k) {
        // The source pointer stays at the plane's start, since the taps of one destination row
        // come from several source rows. Only the destination moves, by r * step bytes, hence the
        // cast to uint8_t first: row 2 of 16u P3 starts at byte 2048.
        s[k] = reinterpret_cast<const T*>(p.srcPlanes[k]);
        d[k] = reinterpret_cast<T*>(static_cast<uint8_t*>(p.dstPlanes[k]) + size_t(r) * p.step);
      }
      pl(s, p.step, d, x, y, kSide, kSide - 1, kSide - 1);
    } else {
      c(reinterpret_cast<const T*>(p.srcPlanes[0]), p.step,
        reinterpret_cast<T*>(static_cast<uint8_t*>(p.dstPlanes[0]) + size_t(r) * p.step), x, y,
        kSide, kSide - 1, kSide - 1);
    }
  }
}

// Arguments: type (8u, 16u or 32f), layout.
void BM_RemapNoRoi(benchmark::State& state) {
  const Type t = static_cast<Type>(state.range(0));
  const Layout l = static_cast<Layout>(state.range(1));
  Problem p(t, l);
  for (auto _ : state) {
    // Whatever is neither 8u nor 16u runs as float, so noRoi may add no type besides these and
    // 32f.
    if (t == k8u)
      noRoiRows<uint8_t>(p, l);
    else if (t == k16u)
      noRoiRows<uint16_t>(p, l);
    else
      noRoiRows<float>(p, l);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string("no region ") + kTypeNames[t] + " " + kLayoutNames[l]);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * pixelSamples(l) *
                          planeCount(l) * sampleBytes(t));
}

// Gives 4 * 6 nearest and 5 * 6 linear cases, 54 in all.
void slots(benchmark::internal::Benchmark* b) {
  for (int column : {0, 1})
    for (int t : {k8u, k16u, k16s, k32f, k64f})
      for (int l : {kC1, kC3, kC4, kAC4, kP3, kP4}) {
        if (column == 0 && t == k16s) continue;  // the 16u kernels serve it
        b->Args({t, l, column});
      }
}

void noRoi(benchmark::internal::Benchmark* b) {
  for (int t : {k8u, k16u, k32f})
    for (int l : {kC1, kC3, kC4, kAC4, kP3, kP4}) b->Args({t, l});
}

BENCHMARK(BM_RemapSlot)->Apply(slots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapNoRoi)->Apply(noRoi)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
