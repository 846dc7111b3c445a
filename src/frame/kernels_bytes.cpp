// The byte kernels: zero fill and copy.  Both pick their path by length and
// alignment; beyond the size of the largest cache they stream with
// non-temporal stores so that a long run does not evict the caller's data.
#include <emmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels.h"

namespace {

constexpr int64_t kZeroStreamFloor = 512 * 1024;  // below this, no probe at all
constexpr int64_t kCopyLarge = 1024 * 1024;       // from here the copy asks the probe
constexpr int64_t kCopyStreamBlock = 256 * 1024;  // the large copy reads ahead by this much
constexpr int64_t kLine = 64;
constexpr int64_t kPage = 4096;

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline bool onVector(const void* p) { return (addr(p) & 15) == 0; }

template <typename T>
inline void storeUnit(uint8_t* d, T v) {
  std::memcpy(d, &v, sizeof(T));
}
template <typename T>
inline void moveUnit(const uint8_t* s, uint8_t* d) {
  T v;
  std::memcpy(&v, s, sizeof(T));
  std::memcpy(d, &v, sizeof(T));
}

inline __m128i loadU(const uint8_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
inline __m128i loadA(const uint8_t* s) { return _mm_load_si128(reinterpret_cast<const __m128i*>(s)); }
inline void storeU(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
inline void storeA(uint8_t* d, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(d), v); }
inline void storeNT(uint8_t* d, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(d), v); }

// A read that the compiler must keep: it pulls the line into the cache.
inline void touch(const uint8_t* s) { (void)*reinterpret_cast<const volatile uint8_t*>(s); }

// ---- zero fill ----------------------------------------------------------

// fewer than 16 bytes: two overlapping stores cover any length
void zeroShort(uint8_t* d, int64_t n) {
  if (n >= 8) {
    storeUnit<uint64_t>(d, 0);
    if (n > 8) storeUnit<uint64_t>(d + n - 8, 0);
  } else if (n >= 4) {
    storeUnit<uint32_t>(d, 0);
    if (n > 4) storeUnit<uint32_t>(d + n - 4, 0);
  } else {
    for (int64_t i = 0; i < n; ++i) d[i] = 0;
  }
}

// one 16-byte store per step while 16 remain, d on a boundary; the pointer
// and the count are left at what remains
template <bool Streaming>
void zeroVectors(uint8_t*& d, int64_t& n) {
  const __m128i z = _mm_setzero_si128();
  while (n >= 16) {
    if constexpr (Streaming)
      storeNT(d, z);
    else
      storeA(d, z);
    d += 16;
    n -= 16;
  }
}

// d on a 16-byte boundary, fewer than 64 bytes
void zeroBelowLine(uint8_t* d, int64_t n) {
  zeroVectors<false>(d, n);
  zeroShort(d, n);
}

// d on a 16-byte boundary
void zeroLines(uint8_t* d, int64_t n) {
  const __m128i z = _mm_setzero_si128();
  while (n >= 64) {
    storeA(d, z);
    storeA(d + 16, z);
    storeA(d + 32, z);
    storeA(d + 48, z);
    d += 64;
    n -= 64;
  }
  zeroBelowLine(d, n);
}

// d on a 16-byte boundary
void zeroStreaming(uint8_t* d, int64_t n) {
  zeroVectors<true>(d, n);
  _mm_sfence();
  zeroShort(d, n);
}

template <typename CacheSize>
void zeroKernel(uint8_t* d, int64_t n, CacheSize&& cacheSize) {
  if (n < 16) {
    zeroShort(d, n);
    return;
  }
  if (!onVector(d)) {
    // up to the boundary with one store per bit of the distance
    const int64_t head = 16 - static_cast<int64_t>(addr(d) & 15);
    if (head & 1) { storeUnit<uint8_t>(d, 0); d += 1; }
    if (head & 2) { storeUnit<uint16_t>(d, 0); d += 2; }
    if (head & 4) { storeUnit<uint32_t>(d, 0); d += 4; }
    if (head & 8) { storeUnit<uint64_t>(d, 0); d += 8; }
    n -= head;
    if (n == 0) return;
  }
  if (n < 64) {
    zeroBelowLine(d, n);
    return;
  }
  if (n > kZeroStreamFloor) {
    const int64_t cache = cacheSize();
    if (cache != 0 && n >= cache) {
      zeroStreaming(d, n);
      return;
    }
  }
  zeroLines(d, n);
}

// ---- copy ---------------------------------------------------------------

// fewer than 64 bytes: from the front by the bits of the count, then the
// last one to three bytes from the end backwards
void copyShort(const uint8_t* s, uint8_t* d, int64_t n) {
  if (n & 32) {
    moveUnit<uint64_t>(s, d);
    moveUnit<uint64_t>(s + 8, d + 8);
    moveUnit<uint64_t>(s + 16, d + 16);
    moveUnit<uint64_t>(s + 24, d + 24);
    s += 32;
    d += 32;
  }
  if (n & 16) {
    moveUnit<uint64_t>(s, d);
    moveUnit<uint64_t>(s + 8, d + 8);
    s += 16;
    d += 16;
  }
  if (n & 8) {
    moveUnit<uint64_t>(s, d);
    s += 8;
    d += 8;
  }
  if (n & 4) {
    moveUnit<uint32_t>(s, d);
    s += 4;
    d += 4;
  }
  for (int64_t i = (n & 3) - 1; i >= 0; --i) d[i] = s[i];
}

// 64 bytes per step from the front while 64 remain, d on a boundary; the
// pointers and the count are left at what remains
template <bool SourceOnVector>
void copyLinesForward(const uint8_t*& s, uint8_t*& d, int64_t& n) {
  auto load = [](const uint8_t* p) { return SourceOnVector ? loadA(p) : loadU(p); };
  while (n >= 64) {
    const __m128i v0 = load(s);
    const __m128i v1 = load(s + 16);
    const __m128i v2 = load(s + 32);
    const __m128i v3 = load(s + 48);
    storeA(d, v0);
    storeA(d + 16, v1);
    storeA(d + 32, v2);
    storeA(d + 48, v3);
    s += 64;
    d += 64;
    n -= 64;
  }
}

// d on a boundary, s anywhere: unaligned loads, aligned stores
void copyUnalignedSource(const uint8_t* s, uint8_t* d, int64_t n) {
  copyLinesForward<false>(s, d, n);
  copyShort(s, d, n);
}

// d on a boundary, s Shift bytes past one (4, 8 or 12): aligned loads from
// the boundary below s, shifted into place in registers
template <int Shift>
void copyShiftedSource(const uint8_t* s, uint8_t* d, int64_t n) {
  // the first piece moves s past its own start, so the aligned loads below
  // never reach in front of the source
  storeA(d, loadU(s));
  s += 16;
  d += 16;
  n -= 16;
  const uint8_t* base = s - Shift;
  __m128i low = loadA(base);
  // the fifth load ends 16 - Shift bytes past the block: 80 bytes keep it inside
  while (n >= 80) {
    const __m128i l1 = loadA(base + 16);
    const __m128i l2 = loadA(base + 32);
    const __m128i l3 = loadA(base + 48);
    const __m128i l4 = loadA(base + 64);
    storeA(d, _mm_alignr_epi8(l1, low, Shift));
    storeA(d + 16, _mm_alignr_epi8(l2, l1, Shift));
    storeA(d + 32, _mm_alignr_epi8(l3, l2, Shift));
    storeA(d + 48, _mm_alignr_epi8(l4, l3, Shift));
    low = l4;
    base += 64;
    s += 64;
    d += 64;
    n -= 64;
  }
  copyUnalignedSource(s, d, n);
}

void copyMisalignedSource(const uint8_t* s, uint8_t* d, int64_t n) {
  switch (addr(s) & 15) {
    case 4: copyShiftedSource<4>(s, d, n); return;
    case 8: copyShiftedSource<8>(s, d, n); return;
    case 12: copyShiftedSource<12>(s, d, n); return;
    default: copyUnalignedSource(s, d, n); return;
  }
}

// both on boundaries, at least 64 bytes, from the front
void copyAlignedForward(const uint8_t* s, uint8_t* d, int64_t n) {
  copyLinesForward<true>(s, d, n);
  if (n & 32) {
    const __m128i v0 = loadA(s);
    const __m128i v1 = loadA(s + 16);
    storeA(d, v0);
    storeA(d + 16, v1);
    s += 32;
    d += 32;
  }
  if (n & 16) {
    storeA(d, loadA(s));
    s += 16;
    d += 16;
  }
  if (n & 8) { moveUnit<uint64_t>(s, d); s += 8; d += 8; }
  if (n & 4) { moveUnit<uint32_t>(s, d); s += 4; d += 4; }
  if (n & 2) { moveUnit<uint16_t>(s, d); s += 2; d += 2; }
  if (n & 1) moveUnit<uint8_t>(s, d);
}

// both on boundaries, from the end: the odd pieces first, so the rest
// ends on a boundary and moves in aligned vectors
void copyAlignedBackward(const uint8_t* s, uint8_t* d, int64_t n) {
  int64_t e = n;
  if (n & 1) { e -= 1; moveUnit<uint8_t>(s + e, d + e); }
  if (n & 2) { e -= 2; moveUnit<uint16_t>(s + e, d + e); }
  if (n & 4) { e -= 4; moveUnit<uint32_t>(s + e, d + e); }
  if (n & 8) { e -= 8; moveUnit<uint64_t>(s + e, d + e); }
  if (n & 16) {
    e -= 16;
    storeA(d + e, loadA(s + e));
  }
  if (n & 32) {
    e -= 32;
    const __m128i v1 = loadA(s + e + 16);
    const __m128i v0 = loadA(s + e);
    storeA(d + e + 16, v1);
    storeA(d + e, v0);
  }
  while (e > 0) {
    e -= 64;
    const __m128i v3 = loadA(s + e + 48);
    const __m128i v2 = loadA(s + e + 32);
    const __m128i v1 = loadA(s + e + 16);
    const __m128i v0 = loadA(s + e);
    storeA(d + e + 48, v3);
    storeA(d + e + 32, v2);
    storeA(d + e + 16, v1);
    storeA(d + e, v0);
  }
}

bool copyRunsForward(const void* s, const void* d) {
  // the distance of the two offsets within a page: copying towards the
  // side that keeps loads and stores off the same cache sets
  const int64_t delta = static_cast<int64_t>(addr(s) % kPage) - static_cast<int64_t>(addr(d) % kPage);
  return (delta > 0 && delta <= 160) || delta < -3936;
}

void copyAligned(const uint8_t* s, uint8_t* d, int64_t n) {
  if (copyRunsForward(s, d))
    copyAlignedForward(s, d, n);
  else
    copyAlignedBackward(s, d, n);
}

// d on a boundary, at least 1 MiB: each 256 KiB block of the source is read
// into the cache line by line, then streamed out past the cache
void copyStreaming(const uint8_t* s, uint8_t* d, int64_t n) {
  while (n >= kCopyStreamBlock) {
    for (int64_t off = 0; off < kCopyStreamBlock; off += kLine) touch(s + off);
    for (int64_t off = 0; off < kCopyStreamBlock; off += 16) storeNT(d + off, loadU(s + off));
    s += kCopyStreamBlock;
    d += kCopyStreamBlock;
    n -= kCopyStreamBlock;
  }
  if (n == 0) {
    _mm_sfence();
    return;
  }
  for (int64_t off = n - kLine; off >= 0; off -= kLine) touch(s + off);
  const int64_t whole = n & ~int64_t(15);
  for (int64_t off = 0; off < whole; off += 16) storeNT(d + off, loadU(s + off));
  _mm_sfence();
  copyShort(s + whole, d + whole, n & 15);
}

template <typename CacheSize>
void copyLarge(const uint8_t* s, uint8_t* d, int64_t n, CacheSize&& cacheSize) {
  const int64_t cache = cacheSize();
  if (cache == 0 || 2 * n < cache) {
    if (onVector(s))
      copyAligned(s, d, n);
    else
      copyMisalignedSource(s, d, n);
    return;
  }
  copyStreaming(s, d, n);
}

template <typename CacheSize>
void copyKernel(const uint8_t* s, uint8_t* d, int64_t n, CacheSize&& cacheSize) {
  if (n < 64) {
    copyShort(s, d, n);
    return;
  }
  if (!onVector(d)) {
    // one unaligned piece, then on from the boundary; the bytes between
    // are written twice with the same value
    storeU(d, loadU(s));
    const int64_t step = 16 - static_cast<int64_t>(addr(d) & 15);
    s += step;
    d += step;
    n -= step;
    if (n < 64)
      copyShort(s, d, n);
    else if (onVector(s))
      copyAligned(s, d, n);  // same offsets: never streamed, whatever the length
    else if (n >= kCopyLarge)
      copyLarge(s, d, n, cacheSize);
    else
      copyMisalignedSource(s, d, n);
    return;
  }
  if (n >= kCopyLarge)
    copyLarge(s, d, n, cacheSize);
  else if (!onVector(s))
    copyMisalignedSource(s, d, n);
  else
    copyAligned(s, d, n);
}

}  // namespace

bool ownCopyRunsForward(const void* s, const void* d) { return copyRunsForward(s, d); }

void ownZeroKernel_8u(void* d, int32_t n) {
  zeroKernel(static_cast<uint8_t*>(d), n, [] { return ownLargestCacheSize(); });
}

void ownZeroKernelWithCache_8u(void* d, int32_t n, int64_t cacheBytes) {
  zeroKernel(static_cast<uint8_t*>(d), n, [cacheBytes] { return cacheBytes; });
}

void ownCopyKernel_8u(const void* s, void* d, int32_t n) {
  copyKernel(static_cast<const uint8_t*>(s), static_cast<uint8_t*>(d), n,
             [] { return ownLargestCacheSize(); });
}

void ownCopyKernelWithCache_8u(const void* s, void* d, int32_t n, int64_t cacheBytes) {
  copyKernel(static_cast<const uint8_t*>(s), static_cast<uint8_t*>(d), n,
             [cacheBytes] { return cacheBytes; });
}
