// Rows that touch in both regions are copied as one; narrow rows take a
// short copy; large rectangles stream past the caches with non-temporal
// stores when they are at least half the largest cache.
#include "copy_bytes_2d.h"

#include <smmintrin.h>

#include <cstring>
#include <initializer_list>

#include "kernels.h"

namespace ozmr {
namespace {

using u8 = uint8_t;

inline __m128i loadu(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i loada(const u8* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeu(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void storea(u8* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

template <int N>
inline void chunk(const u8* s, u8* d) {
  if constexpr (N >= 16) {
    for (int k = 0; k < N; k += 16) storeu(d + k, loadu(s + k));
  } else {
    std::memcpy(d, s, N);
  }
}

// the rest of a row below 64 bytes, from the front, as the bits of n say
inline void tailFront(const u8* s, u8* d, int64_t n) {
  if (n & 32) { chunk<32>(s, d); s += 32; d += 32; }
  if (n & 16) { chunk<16>(s, d); s += 16; d += 16; }
  if (n & 8) { chunk<8>(s, d); s += 8; d += 8; }
  if (n & 4) { chunk<4>(s, d); s += 4; d += 4; }
  if (n & 2) { chunk<2>(s, d); s += 2; d += 2; }
  if (n & 1) *d = *s;
}

// rows of fewer than 64 bytes: 32, 16, 8 and 4 in 8- or 4-byte units, then
// the last 1 to 3 bytes one at a time from the end
void copyShort(const u8* s, u8* d, int64_t n) {
  int64_t o = 0;
  for (int64_t chunk : {32, 16, 8}) {
    if (n & chunk) {
      for (int64_t k = 0; k < chunk; k += 8) std::memcpy(d + o + k, s + o + k, 8);
      o += chunk;
    }
  }
  if (n & 4) { std::memcpy(d + o, s + o, 4); o += 4; }
  for (int64_t k = n - 1; k >= o; --k) d[k] = s[k];
}

inline void block64(const u8* s, u8* d, bool alignedLoad) {
  for (int k = 0; k < 64; k += 16) storea(d + k, alignedLoad ? loada(s + k) : loadu(s + k));
}

// five aligned loads from the 16-byte boundary below s, shifted by s mod 16
template <int Shift>
inline void blockShifted(const u8* base, u8* d) {
  __m128i v[5];
  for (int k = 0; k < 5; ++k) v[k] = loada(base + 16 * k);
  for (int k = 0; k < 4; ++k) storea(d + 16 * k, _mm_alignr_epi8(v[k + 1], v[k], Shift));
}

template <int Shift>
void shiftedRun(const u8*& s, u8*& d, int64_t& n) {
  const u8* base = s - Shift;
  while (n >= 80) {
    blockShifted<Shift>(base, d);
    base += 64;
    s += 64;
    d += 64;
    n -= 64;
  }
}

void copyOrdinary(const u8* s, u8* d, int64_t n) {
  const uintptr_t dm = reinterpret_cast<uintptr_t>(d) & 15;
  if (dm != 0) {
    // the first 16 bytes unaligned; the overlap is written twice alike
    storeu(d, loadu(s));
    const int64_t adv = 16 - static_cast<int64_t>(dm);
    s += adv;
    d += adv;
    n -= adv;
    if (n < 64) {
      tailFront(s, d, n);
      return;
    }
  }
  const uintptr_t sm = reinterpret_cast<uintptr_t>(s) & 15;
  if (sm != 0) {
    if ((sm & 3) == 0) {
      storea(d, loadu(s));
      s += 16;
      d += 16;
      n -= 16;
      if (sm == 4) shiftedRun<4>(s, d, n);
      else if (sm == 8) shiftedRun<8>(s, d, n);
      else shiftedRun<12>(s, d, n);
    }
    while (n >= 64) {
      block64(s, d, false);
      s += 64;
      d += 64;
      n -= 64;
    }
    tailFront(s, d, n);
    return;
  }
  // both aligned: go backward when the loads would fall just behind the
  // stores within a 4 KiB page
  const int64_t delta = static_cast<int64_t>(reinterpret_cast<uintptr_t>(s) & 4095) -
                        static_cast<int64_t>(reinterpret_cast<uintptr_t>(d) & 4095);
  if (delta >= 3936 || (delta >= -160 && delta < 0)) {
    const u8* se = s + n;
    u8* de = d + n;
    for (int64_t bit = 1; bit <= 32; bit <<= 1) {
      if (n & bit) {
        se -= bit;
        de -= bit;
        if (bit >= 16) {
          for (int64_t k = 0; k < bit; k += 16) storeu(de + k, loadu(se + k));
        } else {
          std::memcpy(de, se, static_cast<size_t>(bit));
        }
      }
    }
    while (de > d) {
      se -= 64;
      de -= 64;
      block64(se, de, true);
    }
    return;
  }
  while (n >= 64) {
    block64(s, d, true);
    s += 64;
    d += 64;
    n -= 64;
  }
  tailFront(s, d, n);
}

void touchLines(const u8* s, int64_t n) {
  // one byte of every 64-byte line, so the loads run ahead of the stores
  for (int64_t o = 0; o < n; o += 64) {
    volatile u8 b = s[o];
    (void)b;
  }
}

void copyStreaming(const u8* s, u8* d, int64_t n) {
  while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
    *d++ = *s++;
    --n;
  }
  constexpr int64_t kChunk = 262144;
  auto streamRun = [&](int64_t bytes) {
    for (int64_t k = 0; k + 16 <= bytes; k += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), loadu(s + k));
  };
  while (n >= kChunk) {
    touchLines(s, kChunk);
    streamRun(kChunk);
    s += kChunk;
    d += kChunk;
    n -= kChunk;
  }
  if (n > 0) {
    for (int64_t o = n - 64; o >= 0; o -= 64) {
      volatile u8 b = s[o];
      (void)b;
    }
    const int64_t whole = n & ~int64_t(15);
    streamRun(whole);
    for (int64_t k = whole; k < n; ++k) d[k] = s[k];
  }
}

}  // namespace

void ownCopyBytes2DWithProbe(const void* src, int32_t srcStep, void* dst, int32_t dstStep,
                             int32_t rowLen, int32_t rows, CacheProbeFn probe) {
  const int64_t total = static_cast<int64_t>(rowLen) * rows;
  int64_t len = rowLen;
  int64_t count = rows;
  if (rowLen == srcStep && rowLen == dstStep) {
    len = total;
    count = 1;
  }
  const u8* s = static_cast<const u8*>(src);
  u8* d = static_cast<u8*>(dst);
  if (len < 64) {
    for (int64_t r = 0; r < count; ++r) copyShort(s + r * srcStep, d + r * dstStep, len);
    return;
  }
  bool stream = false;
  if (total >= 1048576) {
    const int64_t cache = probe();
    stream = cache > 0 && total >= cache / 2;
  }
  for (int64_t r = 0; r < count; ++r) {
    if (stream) copyStreaming(s + r * srcStep, d + r * dstStep, len);
    else copyOrdinary(s + r * srcStep, d + r * dstStep, len);
  }
  if (stream) _mm_sfence();
}

void ownCopyBytes2D(const void* src, int32_t srcStep, void* dst, int32_t dstStep, int32_t rowLen,
                    int32_t rows) {
  ownCopyBytes2DWithProbe(src, srcStep, dst, dstStep, rowLen, rows, ownLargestCacheSize);
}

}  // namespace ozmr
