// The checked primitives: the pointers in argument order, then the count,
// then the work through the vector kernels.  Byte counts are formed in 64
// bits and handed to the byte kernels in pieces that fit their 32-bit count.
#include <cstdint>

#include "kernels.h"
#include "primitives.h"

namespace {

// A count that fits goes in one call; a larger one (arrays beyond 2 GiB)
// in pieces of a whole number of 16-byte blocks, so each piece keeps the
// alignment of the first.
constexpr int64_t kBytePiece = int64_t(1) << 30;

inline int64_t pieceOf(int64_t bytes) { return bytes <= INT32_MAX ? bytes : kBytePiece; }

void zeroBytes(void* d, int64_t bytes) {
  uint8_t* p = static_cast<uint8_t*>(d);
  while (bytes > 0) {
    const int64_t piece = pieceOf(bytes);
    ownZeroKernel_8u(p, static_cast<int32_t>(piece));
    p += piece;
    bytes -= piece;
  }
}

void copyBytes(const void* s, void* d, int64_t bytes) {
  const uint8_t* from = static_cast<const uint8_t*>(s);
  uint8_t* to = static_cast<uint8_t*>(d);
  while (bytes > 0) {
    const int64_t piece = pieceOf(bytes);
    ownCopyKernel_8u(from, to, static_cast<int32_t>(piece));
    from += piece;
    to += piece;
    bytes -= piece;
  }
}

}  // namespace

Status ownZero_16u(uint16_t* d, int32_t n) {
  if (d == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  zeroBytes(d, 2 * static_cast<int64_t>(n));
  return StatusOk;
}

Status ownZero_32f(float* d, int32_t n) {
  if (d == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  // all bits zero: every element becomes +0.0
  zeroBytes(d, 4 * static_cast<int64_t>(n));
  return StatusOk;
}

Status ownCopy_32u(const void* s, void* d, int32_t n) {
  if (s == nullptr) return StatusNullPointer;
  if (d == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  copyBytes(s, d, 4 * static_cast<int64_t>(n));
  return StatusOk;
}

Status ownScale_32f_I(float c, float* x, int32_t n) {
  if (x == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  // ordered comparisons: a NaN constant is neither and reaches the kernel
  if (c == 1.0f) return StatusOk;
  if (c == 0.0f) return ownZero_32f(x, n);
  ownScaleKernel_32f_I(c, x, n);
  return StatusOk;
}

Status ownAdd_32f_I(const float* s, float* y, int32_t n) {
  if (s == nullptr) return StatusNullPointer;
  if (y == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  ownAddKernel_32f_I(s, y, n);
  return StatusOk;
}

Status ownScaleCopy_32f(const float* s, float c, float* y, int32_t n) {
  if (s == nullptr) return StatusNullPointer;
  if (y == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  if (c == 1.0f) return ownCopy_32u(s, y, n);  // the bits as they are, NaN payloads included
  if (c == 0.0f) return ownZero_32f(y, n);
  ownScaleCopyKernel_32f(s, c, y, n);
  return StatusOk;
}

Status ownDot_32f(const float* a, const float* b, int32_t n, float* r) {
  if (a == nullptr) return StatusNullPointer;
  if (b == nullptr) return StatusNullPointer;
  if (r == nullptr) return StatusNullPointer;
  if (n < 1) return StatusBadSize;
  ownDotKernel_32f(a, b, n, r);
  return StatusOk;
}
