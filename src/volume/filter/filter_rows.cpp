// The fast paths of the 3D filter: kernels packed into 16-bit tap pairs, rows
// of 32-bit sums formed with 16-bit multiply-adds, and their conversion to
// 16-bit samples.
#include <smmintrin.h>

#include <cassert>
#include <cstdint>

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

// ---- pair arithmetic -------------------------------------------------------------

// Adds the packed row's partial sums of the eight outputs whose first column
// is s[0] to acc0 (outputs 0..3) and acc1 (4..7).  KW is the width when it
// is known at compile time, else 0 and kw gives it.  Reads s[0 .. 7 + kw - 1]
// and nothing beyond: an odd width's last tap is paired with zeros in
// registers, not with the sample after the footprint.
template <int KW>
inline void accumulate8(const int16_t* s, const int16_t* packed, int32_t kw, __m128i& acc0,
                        __m128i& acc1) {
  const int32_t width = KW ? KW : kw;
  const int32_t pairs = width / 2;
  for (int32_t g = 0; g < pairs; ++g) {
    const __m128i taps = _mm_load_si128(reinterpret_cast<const __m128i*>(packed + 8 * g));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * g));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * g + 1));
    acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), taps));
    acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), taps));
  }
  if (width & 1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i taps = _mm_load_si128(reinterpret_cast<const __m128i*>(packed + 8 * pairs));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + width - 1));
    acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), taps));
    acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), taps));
  }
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

// Sums of a cube kernel over its K source slices and K rows per slice.
template <int K>
void rowCube(const int16_t* const* rows, int32_t srcStep, int32_t* row,
             const int16_t* const* blocks, int32_t width) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  constexpr int32_t rowShorts = ownFilterPackedRowBytes(K) / 2;
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (int b = 0; b < K; ++b)
      for (int j = 0; j < K; ++j)
        accumulate8<K>(rows[b] + static_cast<ptrdiff_t>(j) * srcStep + x, blocks[b] + j * rowShorts,
                       K, acc0, acc1);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x), acc0);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x + 4), acc1);
  }
  for (; x < width; ++x) {
    uint32_t sum = 0;
    for (int b = 0; b < K; ++b)
      for (int j = 0; j < K; ++j)
        sum += accumulate1<K>(rows[b] + static_cast<ptrdiff_t>(j) * srcStep + x,
                              blocks[b] + j * rowShorts, K);
    row[x] = static_cast<int32_t>(sum);
  }
}

template <int KW>
void accumRow(const int16_t* src, int32_t* row, const int16_t* packed, int32_t width, int32_t kw,
              bool first) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    if (!first) {
      acc0 = _mm_load_si128(reinterpret_cast<const __m128i*>(row + x));
      acc1 = _mm_load_si128(reinterpret_cast<const __m128i*>(row + x + 4));
    }
    accumulate8<KW>(src + x, packed, kw, acc0, acc1);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x), acc0);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + x + 4), acc1);
  }
  for (; x < width; ++x) {
    const uint32_t before = first ? 0u : static_cast<uint32_t>(row[x]);
    row[x] = static_cast<int32_t>(before + accumulate1<KW>(src + x, packed, kw));
  }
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
// this equals rounding first and saturating after.
struct ReciprocalConversion {
  __m128 reciprocal, hi, lo;
  explicit ReciprocalConversion(float r)
      : reciprocal(_mm_set1_ps(r)), hi(_mm_set1_ps(32767.0f)), lo(_mm_set1_ps(-32768.0f)) {}
  __m128i operator()(__m128i e) const {
    __m128 v = _mm_cvtepi32_ps(e);
    v = _mm_mul_ps(v, reciprocal);
    v = _mm_min_ps(v, hi);
    v = _mm_max_ps(v, lo);
    return _mm_cvtps_epi32(v);
  }
};

// 8, then 4 entries per step, then one at a time through the same body.
template <typename Conversion>
void storeIntRow(const int32_t* row, int16_t* dst, int32_t width, const Conversion& convert) {
  assert((reinterpret_cast<uintptr_t>(row) & 15) == 0);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i a = convert(_mm_load_si128(reinterpret_cast<const __m128i*>(row + x)));
    const __m128i b = convert(_mm_load_si128(reinterpret_cast<const __m128i*>(row + x + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packs_epi32(a, b));
  }
  if (x + 4 <= width) {
    const __m128i a = convert(_mm_load_si128(reinterpret_cast<const __m128i*>(row + x)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packs_epi32(a, a));
    x += 4;
  }
  for (; x < width; ++x) {
    const __m128i a = convert(_mm_cvtsi32_si128(row[x]));
    dst[x] = static_cast<int16_t>(_mm_extract_epi16(_mm_packs_epi32(a, a), 0));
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
  rowCube<3>(rows, srcStep, row, blocks, width);
}

void ownFilterRow555_16s(const int16_t* const rows[5], int32_t srcStep, int32_t* row,
                         const int16_t* const blocks[5], int32_t width) {
  rowCube<5>(rows, srcStep, row, blocks, width);
}

void ownFilterAccumRow_16s(const int16_t* src, int32_t* row, const int16_t* packedRow,
                           int32_t width, int32_t kw, int32_t notFirst) {
  const bool first = notFirst == 0;
  switch (kw) {
    case 3: accumRow<3>(src, row, packedRow, width, kw, first); break;
    case 5: accumRow<5>(src, row, packedRow, width, kw, first); break;
    default: accumRow<0>(src, row, packedRow, width, kw, first); break;
  }
}

void ownFilterStoreIntRow_16s(const int32_t* row, int16_t* dst, float reciprocal, int32_t shift,
                              int32_t width) {
  if (shift != 0) {
    assert(shift >= 1 && shift <= 30);
    storeIntRow(row, dst, width, ShiftConversion(shift));
  } else if (reciprocal == 1.0f) {
    storeIntRow(row, dst, width, PlainConversion());
  } else {
    storeIntRow(row, dst, width, ReciprocalConversion(reciprocal));
  }
}

}  // namespace ozmr
