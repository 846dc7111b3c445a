// The float kernels: in-place scale, in-place add, scaled copy and the dot
// product.  The first three share one block scheme; only the dot product's
// result depends on the path, through its fixed order of summation.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels.h"

namespace {

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline bool onVector(const void* p) { return (addr(p) & 15) == 0; }

// Arrays may start off a 4-byte boundary, so single elements are moved
// through memcpy rather than through a float lvalue.
inline float loadFloat(const float* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeFloat(float* p, float v) { std::memcpy(p, &v, sizeof v); }

template <bool Aligned>
inline __m128 loadVec(const float* p) {
  if constexpr (Aligned)
    return _mm_load_ps(p);
  else
    return _mm_loadu_ps(p);
}

enum class Store { Unaligned, Aligned, Streaming };
template <Store S>
inline void storeVec(float* p, __m128 v) {
  if constexpr (S == Store::Aligned)
    _mm_store_ps(p, v);
  else if constexpr (S == Store::Streaming)
    _mm_stream_ps(p, v);
  else
    _mm_storeu_ps(p, v);
}

enum class Prefetch { None, DestinationNta, SourceT0 };
constexpr uintptr_t kPrefetchAhead = 64;

// the address a block step prefetches; never dereferenced
inline const char* ahead(const float* p) { return reinterpret_cast<const char*>(addr(p) + kPrefetchAhead); }

// ---- the shared block scheme --------------------------------------------

// Each operation says what it reads and computes one lane from the current
// destination value y and the source value s.
struct ScaleOp {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kReadsSource = false;
  float c;
  __m128 cv;
  explicit ScaleOp(float c_) : c(c_), cv(_mm_set1_ps(c_)) {}
  float lane(float y, float) const { return y * c; }
  __m128 vec(__m128 y, __m128) const { return _mm_mul_ps(y, cv); }
};

struct AddOp {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kReadsSource = true;
  float lane(float y, float s) const { return y + s; }
  __m128 vec(__m128 y, __m128 s) const { return _mm_add_ps(y, s); }
};

struct ScaleCopyOp {
  static constexpr bool kReadsDestination = false;
  static constexpr bool kReadsSource = true;
  float c;
  __m128 cv;
  explicit ScaleCopyOp(float c_) : c(c_), cv(_mm_set1_ps(c_)) {}
  float lane(float, float s) const { return s * c; }
  __m128 vec(__m128, __m128 s) const { return _mm_mul_ps(s, cv); }
};

template <class Op>
void laneRun(const Op& op, const float* s, float* y, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    const float yv = Op::kReadsDestination ? loadFloat(y + i) : 0.0f;
    const float sv = Op::kReadsSource ? loadFloat(s + i) : 0.0f;
    storeFloat(y + i, op.lane(yv, sv));
  }
}

// count elements, a multiple of 8, in blocks of two vectors
template <class Op, bool DstAligned, bool SrcAligned, Store S, Prefetch P>
void blockRun(const Op& op, const float* s, float* y, int32_t count) {
  const __m128 none = _mm_setzero_ps();
  for (int32_t i = 0; i < count; i += 8) {
    if constexpr (P == Prefetch::DestinationNta) _mm_prefetch(ahead(y + i), _MM_HINT_NTA);
    if constexpr (P == Prefetch::SourceT0) _mm_prefetch(ahead(s + i), _MM_HINT_T0);
    __m128 y0 = none, y1 = none, s0 = none, s1 = none;
    if constexpr (Op::kReadsDestination) {
      y0 = loadVec<DstAligned>(y + i);
      y1 = loadVec<DstAligned>(y + i + 4);
    }
    if constexpr (Op::kReadsSource) {
      s0 = loadVec<SrcAligned>(s + i);
      s1 = loadVec<SrcAligned>(s + i + 4);
    }
    storeVec<S>(y + i, op.vec(y0, s0));
    storeVec<S>(y + i + 4, op.vec(y1, s1));
  }
  if constexpr (S == Store::Streaming) _mm_sfence();
}

// The scheme: short runs one element at a time; a destination off a 4-byte
// boundary has no head and unaligned blocks; otherwise a head up to the
// 16-byte boundary and blocks with aligned destination accesses; the rest
// one element at a time.  The operation's choose(...) picks the block run.
template <class Op, class Choose>
void floatScheme(const Op& op, const float* s, float* y, int32_t n, Choose&& choose) {
  if (n < 11) {
    laneRun(op, s, y, 0, n);
    return;
  }
  int32_t i = 0;
  bool dstAligned = false;
  if ((addr(y) & 3) == 0) {
    const int32_t head = static_cast<int32_t>(((16 - (addr(y) & 15)) & 15) / 4);
    laneRun(op, s, y, 0, head);
    i = head;
    dstAligned = true;
  }
  const int32_t count = (n - i) & ~int32_t(7);
  choose(dstAligned, s + i, y + i, count);
  laneRun(op, s, y, i + count, n);
}

constexpr int32_t kScalePrefetchElements = 262144;
constexpr int32_t kScaleCopyStreamBlocks = 16384;

// ---- dot product --------------------------------------------------------

struct DotSums {
  float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

inline float product(const float* a, const float* b, int32_t i) { return loadFloat(a + i) * loadFloat(b + i); }

inline __m128 productVec(const float* a, const float* b, int32_t i, bool aligned) {
  if (aligned) return _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i));
  return _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
}

// The sixteen partial sums as four vectors: lane j of each is sum j.
struct DotVectors {
  __m128 a, b, c, d;
  explicit DotVectors(const DotSums& s)
      : a(_mm_loadu_ps(s.a)), b(_mm_loadu_ps(s.b)), c(_mm_loadu_ps(s.c)), d(_mm_loadu_ps(s.d)) {}
  void storeTo(DotSums& s) const {
    _mm_storeu_ps(s.a, a);
    _mm_storeu_ps(s.b, b);
    _mm_storeu_ps(s.c, c);
    _mm_storeu_ps(s.d, d);
  }
};

// Products q + 16k + j go to a[j], +4 to b[j], +8 to c[j], +12 to d[j]
// while 16 remain; returns the position after the last block.
int32_t dotBlocks16(const float* a, const float* b, int32_t n, int32_t q, DotSums& sums) {
  DotVectors v(sums);
  while (n - q >= 16) {
    v.a = _mm_add_ps(v.a, productVec(a, b, q, true));
    v.b = _mm_add_ps(v.b, productVec(a, b, q + 4, true));
    v.c = _mm_add_ps(v.c, productVec(a, b, q + 8, true));
    v.d = _mm_add_ps(v.d, productVec(a, b, q + 12, true));
    q += 16;
  }
  v.storeTo(sums);
  return q;
}

// One of a and b on a 16-byte boundary: four products to a[j], then steps
// of 12 to a[j], b[j], c[j] while 16 remain; d stays zero.
int32_t dotBlocks12(const float* a, const float* b, int32_t n, int32_t i, DotSums& sums) {
  DotVectors v(sums);
  v.a = _mm_add_ps(v.a, productVec(a, b, i, false));
  i += 4;
  while (n - i >= 16) {
    v.a = _mm_add_ps(v.a, productVec(a, b, i, false));
    v.b = _mm_add_ps(v.b, productVec(a, b, i + 4, false));
    v.c = _mm_add_ps(v.c, productVec(a, b, i + 8, false));
    i += 12;
  }
  v.storeTo(sums);
  return i;
}

}  // namespace

void ownScaleKernel_32f_I(float c, float* x, int32_t n) {
  const ScaleOp op(c);
  // the scale has no source; x stands in for it and is never read through it
  floatScheme(op, x, x, n, [&op](bool dstAligned, const float*, float* y, int32_t count) {
    // a long run is not worth keeping in the cache
    const bool longRun = count > kScalePrefetchElements;
    if (dstAligned && longRun)
      blockRun<ScaleOp, true, false, Store::Aligned, Prefetch::DestinationNta>(op, nullptr, y, count);
    else if (dstAligned)
      blockRun<ScaleOp, true, false, Store::Aligned, Prefetch::None>(op, nullptr, y, count);
    else if (longRun)
      blockRun<ScaleOp, false, false, Store::Unaligned, Prefetch::DestinationNta>(op, nullptr, y, count);
    else
      blockRun<ScaleOp, false, false, Store::Unaligned, Prefetch::None>(op, nullptr, y, count);
  });
}

void ownAddKernel_32f_I(const float* s, float* y, int32_t n) {
  const AddOp op;
  floatScheme(op, s, y, n, [&op](bool dstAligned, const float* src, float* dst, int32_t count) {
    if (dstAligned && onVector(src))
      blockRun<AddOp, true, true, Store::Aligned, Prefetch::SourceT0>(op, src, dst, count);
    else if (dstAligned)
      blockRun<AddOp, true, false, Store::Aligned, Prefetch::SourceT0>(op, src, dst, count);
    else
      blockRun<AddOp, false, false, Store::Unaligned, Prefetch::SourceT0>(op, src, dst, count);
  });
}

void ownScaleCopyKernel_32f(const float* s, float c, float* y, int32_t n) {
  const ScaleCopyOp op(c);
  floatScheme(op, s, y, n, [&op](bool dstAligned, const float* src, float* dst, int32_t count) {
    const bool srcAligned = onVector(src);
    if (dstAligned && srcAligned && count / 8 > kScaleCopyStreamBlocks)
      blockRun<ScaleCopyOp, true, true, Store::Streaming, Prefetch::None>(op, src, dst, count);
    else if (dstAligned && srcAligned)
      blockRun<ScaleCopyOp, true, true, Store::Aligned, Prefetch::None>(op, src, dst, count);
    else if (dstAligned)
      blockRun<ScaleCopyOp, true, false, Store::Aligned, Prefetch::None>(op, src, dst, count);
    else if (srcAligned)
      blockRun<ScaleCopyOp, false, true, Store::Unaligned, Prefetch::None>(op, src, dst, count);
    else
      blockRun<ScaleCopyOp, false, false, Store::Unaligned, Prefetch::None>(op, src, dst, count);
  });
}

void ownDotKernel_32f(const float* a, const float* b, int32_t n, float* r) {
  if (n <= 15) {
    // even and odd products apart, then odd + even
    float even = 0.0f;
    float odd = 0.0f;
    const int32_t paired = n & ~int32_t(1);
    for (int32_t i = 0; i < paired; i += 2) {
      even = even + product(a, b, i);
      odd = odd + product(a, b, i + 1);
    }
    if (n & 1) odd = odd + product(a, b, n - 1);
    storeFloat(r, odd + even);
    return;
  }

  DotSums sums;
  int32_t i = 0;
  const bool onFloats = ((addr(a) | addr(b)) & 3) == 0;
  if (onFloats && onVector(a) && onVector(b)) {
    i = dotBlocks16(a, b, n, 0, sums);
  } else if (onFloats) {
    if (!onVector(a) && !onVector(b)) {
      while (!onVector(b + i)) {
        sums.a[0] = sums.a[0] + product(a, b, i);
        ++i;
      }
    }
    if (onVector(a + i) && onVector(b + i))
      i = dotBlocks16(a, b, n, i, sums);
    else
      i = dotBlocks12(a, b, n, i, sums);
  }
  // the tail: pairs to a[0] and a[1], an odd last one to a[0]
  while (n - i >= 2) {
    sums.a[0] = sums.a[0] + product(a, b, i);
    sums.a[1] = sums.a[1] + product(a, b, i + 1);
    i += 2;
  }
  if (i < n) sums.a[0] = sums.a[0] + product(a, b, i);

  float lane[4];
  for (int j = 0; j < 4; ++j) {
    const float ab = sums.a[j] + sums.b[j];
    const float cd = sums.c[j] + sums.d[j];
    lane[j] = ab + cd;
  }
  const float odd = lane[1] + lane[3];
  const float even = lane[0] + lane[2];
  storeFloat(r, odd + even);
}
