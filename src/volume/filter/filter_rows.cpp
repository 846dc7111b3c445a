// The fast paths of the 3D filter: kernels packed into 16-bit tap pairs, rows
// of 32-bit sums formed with 16-bit multiply-adds, and their conversion to
// 16-bit samples.
#include <smmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "volume/filter/filter.h"

namespace ozmr {

namespace {

// ---- packing ------------------------------------------------------------------

// Packs one reversed kernel row of kw taps, reading backwards from *tap:
// group g holds the pair (T(2g), T(2g + 1)) four times, a missing second tap
// being 0.  Leaves *tap at the next row's first reversed tap.
bool packRow(const int32_t*& tap, int32_t kw, int16_t* out) {
  for (int32_t i = 0; i < kw; ++i) {
    const int32_t t = *tap--;
    if (t < kFilterTapMin || t > kFilterTapMax) return false;
    int16_t* group = out + 8 * (i / 2);
    for (int c = 0; c < 4; ++c) {
      group[2 * c + (i & 1)] = static_cast<int16_t>(t);
      if (!(i & 1)) group[2 * c + 1] = 0;
    }
  }
  return true;
}

// A cube kernel: block b holds the kw rows of reversed slice b.
template <int K>
int packCube(const int32_t* lastTap, int16_t* const (&blocks)[K]) {
  const int32_t* tap = lastTap;
  for (int b = 0; b < K; ++b)
    for (int j = 0; j < K; ++j)
      if (!packRow(tap, K, blocks[b] + j * (ownFilterPackedRowBytes(K) / 2))) return 0;
  return 1;
}

// ---- conversion of a row of sums -----------------------------------------------------

// Divides by 2^s with ties to even: q = e >> s, m = e & (2^s - 1), and
// q + ((q & 1) + m + 2^(s-1) - 1) >> s.  The inner sum stays below 2^(s+1),
// so 32 bits hold it and the shifted value is 0 or 1.
struct ShiftConversion {
  __m128i count, mask, halfMinusOne, one;
  explicit ShiftConversion(int32_t s)
      : count(_mm_cvtsi32_si128(s)),
        mask(_mm_set1_epi32(static_cast<int32_t>((1u << s) - 1u))),
        halfMinusOne(_mm_set1_epi32((1 << (s - 1)) - 1)),
        one(_mm_set1_epi32(1)) {}
  __m128i operator()(__m128i e) const {
    const __m128i q = _mm_sra_epi32(e, count);
    const __m128i m = _mm_and_si128(e, mask);
    __m128i t = _mm_add_epi32(_mm_and_si128(q, one), m);
    t = _mm_add_epi32(t, halfMinusOne);
    return _mm_add_epi32(q, _mm_srl_epi32(t, count));
  }
};

// The sum itself; the 16-bit pack saturates it.
struct PlainConversion {
  __m128i operator()(__m128i e) const { return e; }
};

// The product with the reciprocal in single precision, rounded in the
// current mode.  Clamping to the 16-bit range before the conversion keeps a
// product at or beyond 2^31 on its own side (the converter would answer
// 0x80000000 for it); rounding is monotone and the bounds are integers, so
// this equals rounding first and saturating after.  With a reciprocal of at
// most 0.5 in magnitude no product passes 2^30, and the clamp is left out
// (Clamp false): the 16-bit pack then saturates as the clamp would have.
template <bool Clamp>
struct ReciprocalConversion {
  __m128 reciprocal, hi, lo;
  explicit ReciprocalConversion(float r)
      : reciprocal(_mm_set1_ps(r)), hi(_mm_set1_ps(32767.0f)), lo(_mm_set1_ps(-32768.0f)) {}
  __m128i operator()(__m128i e) const {
    __m128 v = _mm_cvtepi32_ps(e);
    v = _mm_mul_ps(v, reciprocal);
    if constexpr (Clamp) {
      v = _mm_min_ps(v, hi);
      v = _mm_max_ps(v, lo);
    }
    return _mm_cvtps_epi32(v);
  }
};

// Eight converted entries, saturated to 16 bits by the pack, to a
// destination of any alignment.
template <typename Conversion>
inline void convertStore8(const Conversion& convert, __m128i lo, __m128i hi, int16_t* dst) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(convert(lo), convert(hi)));
}

// One entry through the same body.
template <typename Conversion>
inline int16_t convert1(const Conversion& convert, int32_t e) {
  const __m128i a = convert(_mm_cvtsi32_si128(e));
  return static_cast<int16_t>(_mm_extract_epi16(_mm_packs_epi32(a, a), 0));
}

// 16, 8, then 4 entries per step, then one at a time through the same body.
template <typename Conversion>
void storeIntRow(const int32_t* row, int16_t* dst, int32_t width, const Conversion& convert) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  const auto entries = [row](int32_t x) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row + x));
  };
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    convertStore8(convert, entries(x), entries(x + 4), dst + x);
    convertStore8(convert, entries(x + 8), entries(x + 12), dst + x + 8);
  }
  if (x + 8 <= width) {
    convertStore8(convert, entries(x), entries(x + 4), dst + x);
    x += 8;
  }
  if (x + 4 <= width) {
    const __m128i a = convert(entries(x));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packs_epi32(a, a));
    x += 4;
  }
  for (; x < width; ++x) dst[x] = convert1(convert, row[x]);
}

// Calls fn with the conversion that the shift and the reciprocal select.
template <typename Fn>
void withConversion(float reciprocal, int32_t shift, Fn&& fn) {
  if (shift != 0) {
    assert(shift >= 1 && shift <= 30);
    fn(ShiftConversion(shift));
  } else if (reciprocal == 1.0f) {
    fn(PlainConversion());
  } else if (reciprocal >= -0.5f && reciprocal <= 0.5f) {
    fn(ReciprocalConversion<false>(reciprocal));
  } else {
    fn(ReciprocalConversion<true>(reciprocal));
  }
}

// ---- pair arithmetic -------------------------------------------------------------

// fn(0) ... fn(N - 1) with each index a compile-time constant, so that the
// sums of a step, indexed by row, stay in registers.
template <typename Fn, int... I>
inline __attribute__((always_inline)) void staticForEach(Fn& fn,
                                                         std::integer_sequence<int, I...>) {
  (fn(std::integral_constant<int, I>{}), ...);
}
template <int N, typename Fn>
inline __attribute__((always_inline)) void staticFor(Fn&& fn) {
  staticForEach(fn, std::make_integer_sequence<int, N>{});
}

// The eight outputs x .. x + 7 of a step are kept as their even outputs
// (x, x + 2, x + 4, x + 6) and their odd outputs (x + 1, x + 3, ...): group g
// of a packed row, (a, b) four times, multiplied with the eight samples from
// column 2g gives a * s[2g + 2k] + b * s[2g + 2k + 1], the group's share of
// even output 2k, and with the samples from column 2g + 1 that of odd output
// 2k + 1.  No sample is unpacked; the two halves are interleaved once, when
// the step's sums are complete.  Integer sums wrap, so the order in which the
// groups and rows are added plays no part in the result.
struct Sums8 {
  __m128i even, odd;
  Sums8() : even(_mm_setzero_si128()), odd(_mm_setzero_si128()) {}
  __m128i low() const { return _mm_unpacklo_epi32(even, odd); }   // outputs 0..3
  __m128i high() const { return _mm_unpackhi_epi32(even, odd); }  // outputs 4..7
};

// The samples group g multiplies for the eight outputs whose first column is
// s[0].  The last group of an odd width, (T, 0), reads its odd outputs'
// samples one column further than the footprint of the eight outputs, where
// the zero tap meets them; in the last step of a row that column may lie
// past the row's footprint, so there (AtRowEnd) they are the even outputs'
// samples moved down by one, with a zero entering beside the zero tap.
template <bool AtRowEnd>
struct GroupSamples {
  __m128i even, odd;
  GroupSamples(const int16_t* s, int32_t g, bool lastOfOddWidth)
      : even(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * g))),
        odd(AtRowEnd && lastOfOddWidth
                ? _mm_srli_si128(even, 2)
                : _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * g + 1))) {}
};

// Adds the products of the group samples v with one tap pair group.
template <bool AtRowEnd>
inline __attribute__((always_inline)) void addProducts(const GroupSamples<AtRowEnd>& v,
                                                      __m128i taps, Sums8& acc) {
  acc.even = _mm_add_epi32(acc.even, _mm_madd_epi16(v.even, taps));
  acc.odd = _mm_add_epi32(acc.odd, _mm_madd_epi16(v.odd, taps));
  // Keeps each sum a running register.  Integer additions may be regrouped,
  // and the compiler would otherwise form every product of a step first and
  // add them as a tree, with more values live than there are registers.
  asm("" : "+x"(acc.even), "+x"(acc.odd));
}

// A tap pair group held in a register for all the multiply-adds that use it
// in a step, rather than loaded again as an operand of each.
inline __m128i tapGroup(const int16_t* group) {
  __m128i taps = _mm_load_si128(reinterpret_cast<const __m128i*>(group));
  asm("" : "+x"(taps));
  return taps;
}

template <bool AtRowEnd>
inline void applyGroup(const GroupSamples<AtRowEnd>& v, const int16_t* group, Sums8& acc) {
  addProducts(v, tapGroup(group), acc);
}

// Adds the packed row's partial sums of the eight outputs whose first column
// is s[0].  KW is the width when it is known at compile time, else 0 and kw
// gives it.  Reads s[0 .. 7 + kw - 1], and s[7 + kw] when kw is odd and the
// step is not the last of its row.
template <int KW, bool AtRowEnd>
inline void accumulate8(const int16_t* s, const int16_t* packed, int32_t kw, Sums8& acc) {
  const int32_t width = KW ? KW : kw;
  const int32_t pairs = width / 2;
  for (int32_t g = 0; g < pairs; ++g)
    applyGroup(GroupSamples<AtRowEnd>(s, g, false), packed + 8 * g, acc);
  if (width & 1) applyGroup(GroupSamples<AtRowEnd>(s, pairs, true), packed + 8 * pairs, acc);
}

// Runs step(x, std::bool_constant<AtRowEnd>) for each step of eight outputs
// of a row of the given width and returns where the single outputs begin:
// only the step whose eighth output is the row's last is at the row end.
template <typename Step>
inline int32_t forEachStep8(int32_t width, Step&& step) {
  int32_t x = 0;
  for (; x + 8 < width; x += 8) step(x, std::false_type{});
  if (x + 8 == width) {
    step(x, std::true_type{});
    x += 8;
  }
  return x;
}

// The same partial sum for the single output whose first column is s[0],
// for the end of a row; wraps as the vector sums do.
template <int KW>
inline uint32_t accumulate1(const int16_t* s, const int16_t* packed, int32_t kw) {
  const int32_t width = KW ? KW : kw;
  uint32_t sum = 0;
  for (int32_t i = 0; i < width; ++i) {
    const int32_t tap = packed[8 * (i / 2) + (i & 1)];
    sum += static_cast<uint32_t>(tap * static_cast<int32_t>(s[i]));
  }
  return sum;
}

// Where the sums of a cube kernel go: the row of 32-bit sums of one
// destination row, or straight through a conversion into destination rows.
struct IntRowSink {
  int32_t* row;
  void store8(int, int32_t x, Sums8 s) const {
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x), s.low());
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x + 4), s.high());
  }
  void store1(int, int32_t x, uint32_t sum) const { row[x] = static_cast<int32_t>(sum); }
};

template <typename Conversion>
struct ConvertSink {
  int16_t* dst;  // destination row of output row 0
  ptrdiff_t dstStep;
  const Conversion& convert;
  void store8(int o, int32_t x, Sums8 s) const {
    convertStore8(convert, s.low(), s.high(), dst + o * dstStep + x);
  }
  void store1(int o, int32_t x, uint32_t sum) const {
    dst[o * dstStep + x] = convert1(convert, static_cast<int32_t>(sum));
  }
};

// R destination rows of a cube kernel of K taps a side at once.  Output row
// o (0 <= o < R) sums source rows o .. o + K - 1 of each of the K slices.  For
// each slice and each tap pair group, the group's K taps (one per kernel row)
// are loaded once per step, and each of the R + K - 1 source rows' samples
// for the group once, to be multiplied with every kernel row that weighs
// them for one of the R outputs.  Kept out of line: inlined into its
// callers, the step's sums were left in memory rather than in registers.
template <int K, int R, typename Sink>
__attribute__((noinline)) void cubeRows(const int16_t* const* rows, int32_t srcStep,
                                        const int16_t* const* blocks, int32_t width,
                                        const Sink& sink) {
  constexpr int32_t rowShorts = ownFilterPackedRowBytes(K) / 2;
  constexpr int32_t groups = (K + 1) / 2;
  const ptrdiff_t step = srcStep;
  const int32_t x1 = forEachStep8(width, [&](int32_t x, auto atRowEnd)
                                              __attribute__((always_inline)) {
    constexpr bool end = decltype(atRowEnd)::value;
    Sums8 acc[R];
    staticFor<R>([&](auto o) __attribute__((always_inline)) { acc[o] = Sums8(); });
    staticFor<K>([&](auto b) __attribute__((always_inline)) {
      const int16_t* column = rows[b] + x;
      staticFor<groups>([&](auto g) __attribute__((always_inline)) {
        __m128i taps[K];  // group g of kernel row j of slice b
        staticFor<K>([&](auto j) __attribute__((always_inline)) {
          taps[j] = tapGroup(blocks[b] + j * rowShorts + 8 * g);
        });
        staticFor<R + K - 1>([&](auto r) __attribute__((always_inline)) {
          const GroupSamples<end> v(column + r * step, g, (K & 1) && g == groups - 1);
          staticFor<R>([&](auto o) __attribute__((always_inline)) {
            // source row r weighs output row o through kernel row r - o
            if constexpr (r - o >= 0 && r - o < K) addProducts(v, taps[r - o], acc[o]);
          });
        });
      });
    });
    staticFor<R>([&](auto o) __attribute__((always_inline)) { sink.store8(o, x, acc[o]); });
  });
  for (int32_t x = x1; x < width; ++x)
    for (int o = 0; o < R; ++o) {
      uint32_t sum = 0;
      for (int b = 0; b < K; ++b)
        for (int j = 0; j < K; ++j)
          sum += accumulate1<K>(rows[b] + (o + j) * step + x, blocks[b] + j * rowShorts, K);
      sink.store1(o, x, sum);
    }
}

template <int KW>
void accumRow(const int16_t* src, int32_t* row, const int16_t* packed, int32_t width, int32_t kw,
              bool first) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  const int32_t x1 = forEachStep8(width, [&](int32_t x, auto atRowEnd) {
    Sums8 acc;
    accumulate8<KW, decltype(atRowEnd)::value>(src + x, packed, kw, acc);
    __m128i lo = acc.low(), hi = acc.high();
    if (!first) {
      lo = _mm_add_epi32(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(row + x)));
      hi = _mm_add_epi32(hi, _mm_load_si128(reinterpret_cast<const __m128i*>(row + x + 4)));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x + 4), hi);
  });
  for (int32_t x = x1; x < width; ++x) {
    const uint32_t before = first ? 0u : static_cast<uint32_t>(row[x]);
    row[x] = static_cast<int32_t>(before + accumulate1<KW>(src + x, packed, kw));
  }
}

}  // namespace

int ownFilterPackKernel333(const int32_t* lastTap, int16_t* block0, int16_t* block1,
                           int16_t* block2) {
  int16_t* const blocks[3] = {block0, block1, block2};
  return packCube<3>(lastTap, blocks);
}

int ownFilterPackKernel555(const int32_t* lastTap, int16_t* block0, int16_t* block1,
                           int16_t* block2, int16_t* block3, int16_t* block4) {
  int16_t* const blocks[5] = {block0, block1, block2, block3, block4};
  return packCube<5>(lastTap, blocks);
}

int ownFilterPackKernel(const int32_t* lastTap, int32_t kw, int32_t kh, int32_t kd, int16_t* area) {
  if (kh < 1 || kd < 1) return 1;
  const int32_t rowShorts = ownFilterPackedRowBytes(kw) / 2;
  const int32_t* tap = lastTap;
  const int64_t rows = static_cast<int64_t>(kh) * kd;
  for (int64_t r = 0; r < rows; ++r)
    if (!packRow(tap, kw, area + r * rowShorts)) return 0;
  return 1;
}

void ownFilterRow333_16s(const int16_t* const rows[3], int32_t srcStep, int32_t* row,
                         const int16_t* const blocks[3], int32_t width) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  cubeRows<3, 1>(rows, srcStep, blocks, width, IntRowSink{row});
}

void ownFilterRow555_16s(const int16_t* const rows[5], int32_t srcStep, int32_t* row,
                         const int16_t* const blocks[5], int32_t width) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  cubeRows<5, 1>(rows, srcStep, blocks, width, IntRowSink{row});
}

namespace {

// Destination rows filtered together by the cube row kernels: three rows
// share five (3^3) or seven (5^3) source rows per slice, and the step's sums
// and tap groups still fit the sixteen vector registers.
constexpr int kCubeRowsTogether = 3;

// Destination rows of a cube kernel in groups of kCubeRowsTogether, the last
// few one at a time.
template <int K>
void cubeRowsConverted(const int16_t* const* rows, int32_t srcStep, int16_t* dst,
                       int32_t dstStep, int32_t count, const int16_t* const* blocks,
                       int32_t width, float reciprocal, int32_t shift) {
  withConversion(reciprocal, shift, [&](const auto& convert) {
    using Conversion = std::decay_t<decltype(convert)>;
    const ptrdiff_t step = srcStep;
    int32_t y = 0;
    const int16_t* at[K];
    const auto rowsFrom = [&](int32_t first) {
      for (int b = 0; b < K; ++b) at[b] = rows[b] + first * step;
      return at;
    };
    const auto sinkFrom = [&](int32_t first) {
      return ConvertSink<Conversion>{dst + first * static_cast<ptrdiff_t>(dstStep), dstStep,
                                     convert};
    };
    for (; y + kCubeRowsTogether <= count; y += kCubeRowsTogether)
      cubeRows<K, kCubeRowsTogether>(rowsFrom(y), srcStep, blocks, width, sinkFrom(y));
    for (; y < count; ++y) cubeRows<K, 1>(rowsFrom(y), srcStep, blocks, width, sinkFrom(y));
  });
}

}  // namespace

void ownFilterRows333_16s(const int16_t* const rows[3], int32_t srcStep, int16_t* dst,
                          int32_t dstStep, int32_t count, const int16_t* const blocks[3],
                          int32_t width, float reciprocal, int32_t shift) {
  cubeRowsConverted<3>(rows, srcStep, dst, dstStep, count, blocks, width, reciprocal, shift);
}

void ownFilterRows555_16s(const int16_t* const rows[5], int32_t srcStep, int16_t* dst,
                          int32_t dstStep, int32_t count, const int16_t* const blocks[5],
                          int32_t width, float reciprocal, int32_t shift) {
  cubeRowsConverted<5>(rows, srcStep, dst, dstStep, count, blocks, width, reciprocal, shift);
}

void ownFilterAccumRow_16s(const int16_t* src, int32_t* row, const int16_t* packedRow,
                           int32_t width, int32_t kw, int32_t notFirst) {
  const bool first = notFirst == 0;
  // widths 3 and 5 have their own code; 7, the next cube, has its groups
  // unrolled the same way, other widths loop over theirs
  switch (kw) {
    case 3: accumRow<3>(src, row, packedRow, width, kw, first); break;
    case 5: accumRow<5>(src, row, packedRow, width, kw, first); break;
    case 7: accumRow<7>(src, row, packedRow, width, kw, first); break;
    default: accumRow<0>(src, row, packedRow, width, kw, first); break;
  }
}

void ownFilterStoreIntRow_16s(const int32_t* row, int16_t* dst, float reciprocal, int32_t shift,
                              int32_t width) {
  withConversion(reciprocal, shift,
                 [&](const auto& convert) { storeIntRow(row, dst, width, convert); });
}

}  // namespace ozmr
