// The spherical-harmonics state block: its size, and its set-up with the two
// tables of recurrence multipliers.
#include <smmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "entries.h"
#include "primitives.h"
#include "sh/sh_internal.h"

namespace {

// The checks shared by the size query and the set-up, after their pointer.
// Recurrence bands whose block would not fit a 32-bit signed size are refused
// like the direct method's bands above 15: their size would wrap and the
// set-up would fill tables far past the block.
Status ownSHCheckBand(uint32_t L, uint32_t method) {
  if (method == ShMethodDirect && L > kShMaxBand) return StatusBadSize;
  if (method == ShMethodRecurrence && L > kShMaxRecurrenceBand) return StatusBadSize;
  if (method != ShMethodDirect && method != ShMethodRecurrence) return StatusBadArgument;
  return StatusOk;
}

float* ownAlign16(uintptr_t address) {
  return reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
}

// The integer terms of entry (l, m), 1 <= m <= l - 1, as 32-bit signed values.
// For high bands bn and bd exceed 32 bits; they are formed modulo 2^32 (in
// unsigned arithmetic, so without overflow) and read back as signed, which is
// the wrapped value a 32-bit signed product gives.  Only bands far above the
// evaluation's limit reach it.
struct ShRowTerms {
  float a, d, bn, bd;
};

ShRowTerms ownSHRowTerms(uint32_t l, uint32_t m) {
  const uint32_t a = 4 * l * l - 1;
  const uint32_t d = l * l - m * m;
  const uint32_t bn = (2 * l + 1) * (l - 1) * (l - 1) - (2 * l + 1) * m * m;
  const uint32_t bd = l * l * (2 * l - 3) - (2 * l - 3) * m * m;
  return {static_cast<float>(static_cast<int32_t>(a)), static_cast<float>(static_cast<int32_t>(d)),
          static_cast<float>(static_cast<int32_t>(bn)),
          static_cast<float>(static_cast<int32_t>(bd))};
}

// B from its float quotient: the root, the negation and the rounding in double.
float ownSHNegRoot(float q) {
  const double root = std::sqrt(static_cast<double>(q));
  return static_cast<float>(0.0 - root);
}

void ownSHFillSingle(uint32_t l, uint32_t m, float* a, float* b) {
  const ShRowTerms t = ownSHRowTerms(l, m);
  const float qa = t.a / t.d;
  a[m] = std::sqrt(qa);
  const float qb = t.bn / t.bd;
  b[m] = ownSHNegRoot(qb);
}

// The refined reciprocal (r + r) - (v * r) * r of the processor's estimate r.
__m128 ownSHRefinedReciprocal(__m128 v) {
  const __m128 r = _mm_rcp_ps(v);
  const __m128 twice = _mm_add_ps(r, r);
  const __m128 vr = _mm_mul_ps(v, r);
  const __m128 vrr = _mm_mul_ps(vr, r);
  return _mm_sub_ps(twice, vrr);
}

// Orders m0 to m0 + 3 of row l by the processor's reciprocal estimates, so
// their last bits follow the processor.
void ownSHFillGroup(uint32_t l, uint32_t m0, float* a, float* b) {
  alignas(16) float va[4], vd[4], vbn[4], vbd[4];
  for (uint32_t k = 0; k < 4; ++k) {
    const ShRowTerms t = ownSHRowTerms(l, m0 + k);
    va[k] = t.a;
    vd[k] = t.d;
    vbn[k] = t.bn;
    vbd[k] = t.bd;
  }
  // A = sqrt(a / d) through the reciprocal square-root estimate and one
  // Newton step; a quotient below the smallest normal float gives 0
  const __m128 q = _mm_mul_ps(_mm_load_ps(va), ownSHRefinedReciprocal(_mm_load_ps(vd)));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
  const __m128 normal = _mm_cmpge_ps(magnitude, _mm_set1_ps(FLT_MIN));
  const __m128 s = _mm_and_ps(_mm_rsqrt_ps(q), normal);
  const __m128 t = _mm_mul_ps(q, s);
  const __m128 st = _mm_mul_ps(s, t);
  const __m128 st3 = _mm_sub_ps(st, _mm_set1_ps(3.0f));
  const __m128 tst3 = _mm_mul_ps(t, st3);
  _mm_storeu_ps(a + m0, _mm_mul_ps(tst3, _mm_set1_ps(-0.5f)));
  // B takes the quotient the same way and its root in double
  alignas(16) float qb[4];
  _mm_store_ps(qb, _mm_mul_ps(_mm_load_ps(vbn), ownSHRefinedReciprocal(_mm_load_ps(vbd))));
  for (uint32_t k = 0; k < 4; ++k) b[m0 + k] = ownSHNegRoot(qb[k]);
}

// Row l >= 2 of both tables; a and b point at entry (l, 0).
void ownSHFillRow(uint32_t l, float* a, float* b) {
  const double dl = static_cast<double>(l);
  const double rootA0 = std::sqrt(static_cast<double>(4 * l * l - 1));
  a[0] = static_cast<float>(rootA0 / dl);
  const double ratioLL = static_cast<double>(1 + 2 * l) / static_cast<double>(2 * l);
  const double rootLL = std::sqrt(ratioLL);
  a[l] = static_cast<float>(0.0 - rootLL);
  const float qB0 = static_cast<float>(2 * l + 1) / static_cast<float>(2 * l - 3);
  const double rootB0 = std::sqrt(static_cast<double>(qB0));
  const double factorB0 = 1.0 / dl - 1.0;
  b[0] = static_cast<float>(factorB0 * rootB0);

  // Groups of four start where B(l, m) lies on a 16-byte boundary: table B
  // does, so that depends on the row alone.
  const uint32_t last = l - 1;
  const uint32_t lead = (4 - ((ownSHTableIndex(l, 0) + 1) % 4)) % 4;
  uint32_t m = 1;
  if (last >= lead + 4) {
    for (; m <= lead; ++m) ownSHFillSingle(l, m, a, b);
    for (; m + 3 <= last; m += 4) ownSHFillGroup(l, m, a, b);
  }
  for (; m <= last; ++m) ownSHFillSingle(l, m, a, b);
}

}  // namespace

namespace ozmr_impl {

Status ozmrSHGetSize_32f(uint32_t L, ShMethod method, int32_t* size) {
  if (size == nullptr) return StatusNullPointer;
  const Status checked = ownSHCheckBand(L, method);
  if (checked != StatusOk) return checked;
  *size = ownSHStateSize(L, method);
  return StatusOk;
}

Status ozmrSHInit_32f(ShState* state, uint32_t L, ShMethod method) {
  if (state == nullptr) return StatusNullPointer;
  const Status checked = ownSHCheckBand(L, method);
  if (checked != StatusOk) return checked;

  // The fields are written one by one: a direct block is only 16 bytes, so
  // it ends inside the record.
  const int32_t size = ownSHStateSize(L, method);
  ownZero_16u(reinterpret_cast<uint16_t*>(state), size / 2);
  state->maxBand = L;
  state->method = method;
  if (method == ShMethodDirect) return StatusOk;

  const uint32_t count = ownSHTableCount(L);
  const uintptr_t base = reinterpret_cast<uintptr_t>(state);
  float* const a = ownAlign16(base + sizeof(ShState));
  float* const b = ownAlign16(reinterpret_cast<uintptr_t>(a + count));
  state->coeffA = a;
  state->coeffB = b;
  // rows 0 and 1; for L = 0 the last two lie in the gap before table B
  a[0] = kShY00;
  a[1] = kShA10;
  a[2] = kShA11;
  for (uint32_t l = 2; l <= L; ++l) {
    const uint32_t row = ownSHTableIndex(l, 0);
    ownSHFillRow(l, a + row, b + row);
  }
  return StatusOk;
}

}  // namespace ozmr_impl
