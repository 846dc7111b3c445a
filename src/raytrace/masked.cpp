// Masked per-ray shading arithmetic and hit points.  Each function checks
// its pointers in a fixed order, then runs either the aligned vector path
// (every array it names on a 16-byte boundary and n a multiple of 4) or the
// general path.  The paths differ on purpose in a few places: the order of
// the hit-point products, what an attenuation of NaN distance gives, and
// what inactive rays receive; each kernel below keeps its own order.
#include <cstdint>

#include "entries.h"
#include "raytrace/vec4.h"

namespace ozmr_impl {

using ozmr::AlignedPath;
using ozmr::ownAllAligned16;
using ozmr::ownRunAlignedPath;
using ozmr::ownRunHeadBlocksTail;
using ozmr::ownRunSingles;
using ozmr::GeneralPath;

namespace {

template <class Path>
constexpr bool kOnAlignedPath = Path::value;

// The sources of the accumulation may lie anywhere, also on the aligned path.
template <class L>
typename L::F loadAnyAlignment(const float* p) {
  if constexpr (L::kWidth == 4)
    return ozmr::Lane4<false>::load(p);
  else
    return L::load(p);
}

// A group of rays that are all inactive gets its zero without arithmetic.
template <class L>
bool storeZeroIfAllInactive(typename L::M off, float* out) {
  if (!allOf(off)) return false;
  L::store(out, L::F::zero());
  return true;
}

// Runs the aligned path when it applies, else the general path ray by ray.
template <class Body>
void runAlignedOrSingles(bool aligned, int32_t n, Body&& body) {
  if (aligned && n % 4 == 0)
    ownRunAlignedPath(n, body);
  else
    ownRunSingles<GeneralPath>(0, n, body);
}

// Hit points P = O + e t D; the per-ray and the shared origin differ only in
// where O is read.
template <class Origin>
void hitPoints(const Origin& origin, const float* const D[3], const float* t, const int32_t* mask,
               float* const P[3], int32_t n, float e, bool aligned) {
  runAlignedOrSingles(aligned, n, [&](auto lane, auto path, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    if (allOf(off)) {
      for (int c = 0; c < 3; ++c) L::store(P[c] + i, F::zero());
      return;
    }
    const F ti = L::load(t + i);
    const F ei = F::splat(e);
    for (int c = 0; c < 3; ++c) {
      const F d = L::load(D[c] + i);
      F p;
      if constexpr (kOnAlignedPath<decltype(path)>) {
        p = d * ti;
        p = p * ei;
      } else {
        p = d * ei;
        p = p * ti;
      }
      p = p + origin.template get<L>(c, i);
      L::store(P[c] + i, select(off, F::zero(), p));
    }
  });
}

struct PlaneOrigin {
  const float* const* planes;
  template <class L>
  typename L::F get(int c, int32_t i) const { return L::load(planes[c] + i); }
};

struct SharedOrigin {
  const float* point;
  template <class L>
  typename L::F get(int c, int32_t) const { return L::F::splat(ozmr::ownLoadAny(point + c)); }
};

}  // namespace

Status ozmrHitPoint3DEpsM0_32f_M(const float* const O[3], const float* const D[3], const float* t,
                                 const int32_t* mask, float* const P[3], int32_t n, float e) {
  if (!t || !mask || !D || !P || !O) return StatusNullPointer;
  if (n < 1) return StatusOk;
  const bool aligned = ownAllAligned16(t, mask, O[0], O[1], O[2], D[0], D[1], D[2], P[0], P[1], P[2]);
  hitPoints(PlaneOrigin{O}, D, t, mask, P, n, e, aligned);
  return StatusOk;
}

Status ozmrHitPoint3DEpsS0_32f_M(const float O[3], const float* const D[3], const float* t,
                                 const int32_t* mask, float* const P[3], int32_t n, float e) {
  if (!t || !mask || !D || !P) return StatusNullPointer;
  if (n < 1) return StatusOk;
  const bool aligned = ownAllAligned16(t, mask, D[0], D[1], D[2], P[0], P[1], P[2]);
  hitPoints(SharedOrigin{O}, D, t, mask, P, n, e, aligned);
  return StatusOk;
}

Status ozmrDistAttenuationSO_32f_M(const float L3[3], const float* const H[3], const int32_t* mask,
                                   float* a, int32_t n) {
  if (!H || !mask || !a) return StatusNullPointer;
  if (n < 1) return StatusOk;
  const bool aligned = ownAllAligned16(a, mask, H[0], H[1], H[2]);
  runAlignedOrSingles(aligned, n, [&](auto lane, auto path, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const F one = F::splat(1.0f);
    const auto off = L::inactive(mask + i);
    if (allOf(off)) {
      L::store(a + i, one);
      return;
    }
    const F dx = L::load(H[0] + i) - F::splat(ozmr::ownLoadAny(L3 + 0));
    const F dy = L::load(H[1] + i) - F::splat(ozmr::ownLoadAny(L3 + 1));
    const F dz = L::load(H[2] + i) - F::splat(ozmr::ownLoadAny(L3 + 2));
    const F q = ((dx * dx) + (dy * dy)) + (dz * dz);
    // the general path lets a NaN distance through, the aligned one gives 1
    F value;
    if constexpr (kOnAlignedPath<decltype(path)>)
      value = select(q > one, sqrt(q), one);
    else
      value = select(q < one, one, sqrt(q));
    L::store(a + i, select(off, one, value));
  });
  return StatusOk;
}

Status ozmrDot_32f_P3C1M(const float* const A[3], const float* const B[3], const int32_t* mask,
                         float* d, int32_t n) {
  if (!A || !B || !mask || !d) return StatusNullPointer;
  if (n < 1) return StatusOk;
  const bool aligned = ownAllAligned16(d, mask, A[0], A[1], A[2], B[0], B[1], B[2]);
  runAlignedOrSingles(aligned, n, [&](auto lane, auto, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    if (storeZeroIfAllInactive<L>(off, d + i)) return;
    F a[3], b[3];
    ozmr::ownLoadPlanes<L>(A, i, a);
    ozmr::ownLoadPlanes<L>(B, i, b);
    L::store(d + i, select(off, F::zero(), ozmr::ownDot3(a, b)));
  });
  return StatusOk;
}

Status ozmrDotChangeNorm_32f_IM(const float* const R[3], const int32_t* mask, float* const N[3],
                                float* d, int32_t n) {
  if (!R || !mask || !N || !d) return StatusNullPointer;
  if (n < 1) return StatusOk;
  const bool aligned = ownAllAligned16(d, mask, R[0], R[1], R[2], N[0], N[1], N[2]);
  runAlignedOrSingles(aligned, n, [&](auto lane, auto, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    if (storeZeroIfAllInactive<L>(off, d + i)) return;
    F r[3], nc[3];
    ozmr::ownLoadPlanes<L>(R, i, r);
    ozmr::ownLoadPlanes<L>(N, i, nc);
    const F g = ozmr::ownDot3(r, nc);
    // a normal facing along the direction is turned round by its sign bits
    const auto turn = ~off & (g > F::zero());
    for (int c = 0; c < 3; ++c) L::store(N[c] + i, flipSign(turn, nc[c]));
    L::store(d + i, select(off, F::zero(), flipSign(turn, g)));
  });
  return StatusOk;
}

Status ozmrMul_32f_C1IM(const float* x, const int32_t* mask, float* y, int32_t n) {
  if (n < 1) return StatusOk;
  // an inactive ray is multiplied by 0.0 rather than skipped, so an infinite
  // or NaN operand leaves NaN there
  ownRunHeadBlocksTail(y, n, [&](auto lane, auto, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const F keep = select(L::inactive(mask + i), F::zero(), F::splat(1.0f));
    const F product = L::load(y + i) * L::load(x + i);
    L::store(y + i, product * keep);
  });
  return StatusOk;
}

Status ozmrMul_32f_C1P3IM(const float* x, const int32_t* mask, float* const Y[3], int32_t n) {
  if (!x || !mask || !Y) return StatusNullPointer;
  if (n < 1) return StatusOk;
  auto body = [&](auto lane, auto path, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    if constexpr (kOnAlignedPath<decltype(path)>) {
      if (allOf(off)) {
        for (int c = 0; c < 3; ++c) L::store(Y[c] + i, F::zero());
        return;
      }
      const F xi = L::load(x + i);
      for (int c = 0; c < 3; ++c) L::store(Y[c] + i, select(off, F::zero(), L::load(Y[c] + i) * xi));
    } else {
      const F keep = select(off, F::zero(), F::splat(1.0f));
      const F xi = L::load(x + i);
      for (int c = 0; c < 3; ++c) {
        const F product = L::load(Y[c] + i) * xi;
        L::store(Y[c] + i, product * keep);
      }
    }
  };
  if (n % 4 == 0 && ownAllAligned16(x, mask, Y[0], Y[1], Y[2]))
    ownRunAlignedPath(n, body);
  else
    ownRunHeadBlocksTail(x, n, body);
  return StatusOk;
}

Status ozmrDiv_32f_C1IM(const float* x, const int32_t* mask, float* y, int32_t n) {
  if (!x || !y) return StatusNullPointer;
  if (n < 1) return StatusOk;
  constexpr uint32_t kZeroByZero = 0xFFC00000u;  // the quiet NaN with the sign set
  Status status = StatusOk;
  // the arrays may lie off a 4-byte boundary: every access is byte-wise
  using ozmr::ownLoadAny;
  using ozmr::ownStoreAny;
  for (int32_t i = 0; i < n; ++i) {
    if (ownLoadAny(mask + i) < 0) {
      ownStoreAny(y + i, 0.0f);
      continue;
    }
    const float divisor = ownLoadAny(x + i);
    const float dividend = ownLoadAny(y + i);
    float quotient;
    if (divisor == 0.0f) {
      // the sign of the zero does not matter: the dividend alone decides
      if (dividend > 0.0f)
        quotient = __builtin_inff();
      else if (dividend < 0.0f)
        quotient = -__builtin_inff();
      else
        quotient = std::bit_cast<float>(kZeroByZero);
      status = StatusDivisionByZero;
    } else {
      quotient = dividend / divisor;
    }
    ownStoreAny(y + i, quotient);
  }
  return status;
}

Status ozmrAddMulMul_32f_AC1P3IM(const float k[3], const float* s, const float* const X[3],
                                 const int32_t* mask, float* const Y[3], int32_t n) {
  if (!s || !X || !mask || !Y) return StatusNullPointer;
  if (n < 1) return StatusOk;
  auto body = [&](auto lane, auto path, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    // the general path's blocks add their zero terms even to a wholly
    // inactive block
    constexpr bool kGeneralBlock = !kOnAlignedPath<decltype(path)> && L::kWidth == 4;
    if (!kGeneralBlock && allOf(off)) return;
    const F si = L::load(s + i);
    for (int c = 0; c < 3; ++c) {
      const F xc = loadAnyAlignment<L>(X[c] + i);
      const F kc = F::splat(ozmr::ownLoadAny(k + c));
      const F y = L::load(Y[c] + i);
      F term;
      if constexpr (kOnAlignedPath<decltype(path)>) {
        term = xc * si;
        term = term * kc;
        L::store(Y[c] + i, select(off, y, y + term));
      } else if constexpr (kGeneralBlock) {
        // the blocks add a zero term for inactive rays, so -0.0 becomes +0.0
        term = kc * xc;
        term = term * si;
        L::store(Y[c] + i, y + select(off, F::zero(), term));
      } else {
        term = kc * xc;
        term = term * si;
        L::store(Y[c] + i, select(off, y, y + term));
      }
    }
  };
  if (n % 4 == 0 && ownAllAligned16(s, mask, Y[0], Y[1], Y[2]))
    ownRunAlignedPath(n, body);
  else
    ownRunHeadBlocksTail(s, n, body);
  return StatusOk;
}

}  // namespace ozmr_impl
