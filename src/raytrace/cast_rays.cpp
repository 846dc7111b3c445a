// Ray generation: eye rays over a grid, reflections about surface normals,
// and shadow rays from one light position that also retire, in the mask, the
// rays whose surface does not face the light on their side.
#include <cstdint>

#include "entries.h"
#include "raytrace/vec4.h"

namespace ozmr_impl {

using ozmr::GeneralPath;
using ozmr::ownAllAligned16;
using ozmr::Vec4;

namespace {

// A 32-bit product that wraps instead of overflowing.
float blockOffset(int32_t index, int32_t size) {
  // Unsigned multiplication is modular, so 65536 * 65536 yields 0 here instead of undefined signed
  // overflow.
  return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(index) * static_cast<uint32_t>(size)));
}

// Four columns at a time: ray (x, y) is dx * x + B, the row base B gaining dy
// once per row.
template <bool Aligned>
void eyeRowsVector(const float p0[3], const float dx[3], const float dy[3], float xoff, float yoff,
                   float* const out[3], int32_t w, int32_t h) {
  using L = ozmr::Lane4<Aligned>;
  // Each component fills its whole plane before the next begins. The caller guarantees a width
  // that is a multiple of four, because each store writes four floats and would otherwise run past
  // the row's end.
  for (int c = 0; c < 3; ++c) {
    float base = dy[c] * yoff;
    base = base + p0[c];
    base = base + dx[c] * xoff;
    const Vec4 step = Vec4::splat(dx[c]);
    float* plane = out[c];
    for (int32_t y = 0; y < h; ++y) {
      const Vec4 rowBase = Vec4::splat(base);
      float* row = plane + static_cast<int64_t>(y) * w;
      for (int32_t x = 0; x < w; x += 4) {
        // Column numbers are converted afresh for each block, so rounding does not build up along
        // a row.
        const Vec4 columns = {_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3))};
        L::store(row + x, step * columns + rowBase);
      }
      // Repeated addition does accumulate rounding from row to row, so results can differ in the
      // last bits from eyeRowsScalar, which derives each row from its number.
      base = base + dy[c];
    }
  }
}

// Handles widths that are not a multiple of four, computing each ray directly from its absolute
// column and row.
void eyeRowsScalar(const float p0[3], const float dx[3], const float dy[3], float xoff, float yoff,
                   float* const out[3], int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const float Y = static_cast<float>(y) + yoff;
    for (int32_t x = 0; x < w; ++x) {
      const float X = static_cast<float>(x) + xoff;
      // Rows are packed with no padding, and the index is 64-bit because width times height may
      // exceed 32 bits.
      const int64_t at = static_cast<int64_t>(y) * w + x;
      for (int c = 0; c < 3; ++c) {
        float v = dy[c] * Y;
        v = v + p0[c];
        v = v + dx[c] * X;
        out[c][at] = v;
      }
    }
  }
}

}  // namespace

// Fills one tile of a larger image: out receives grid.width x grid.height rays, starting at the
// pixel where block (bx, by) begins.
Status ozmrCastEye_32f(const float p0[3], const float dx[3], const float dy[3], int32_t bx, int32_t by,
                       RayGridSize block, float* const out[3], RayGridSize grid) {
  if (!out) return StatusNullPointer;
  const int32_t w = grid.width;
  const int32_t h = grid.height;
  if (w < 1 || h < 1) return StatusOk;
  // Block 2 with a width of 64 starts at column 128.
  const float xoff = blockOffset(bx, block.width);
  const float yoff = blockOffset(by, block.height);
  if (w % 4 != 0)
    eyeRowsScalar(p0, dx, dy, xoff, yoff, out, w, h);
  else if (ownAllAligned16(out[0], out[1], out[2]))
    eyeRowsVector<true>(p0, dx, dy, xoff, yoff, out, w, h);
  else
    eyeRowsVector<false>(p0, dx, dy, xoff, yoff, out, w, h);
  return StatusOk;
}

// Computes R = I - 2 (N . I) N, a true mirror reflection only for unit normals. I = (1, -1, 0)
// with N = (0, 1, 0) gives d = -1 and R = (1, 1, 0).
Status ozmrCastReflectionRay_32f(const float* const I[3], const int32_t* mask, const float* const N[3],
                                 float* const R[3], int32_t n) {
  if (!I || !mask || !N || !R) return StatusNullPointer;
  if (n < 1) return StatusOk;
  // the vector path sums the dot product x, y, z; the scalar path y, z, x
  auto body = [&](auto lane, auto, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    const auto off = L::inactive(mask + i);
    // A block with no active ray skips the arithmetic but still writes zeros, so R is defined for
    // every index.
    if (allOf(off)) {
      for (int c = 0; c < 3; ++c) L::store(R[c] + i, F::zero());
      return;
    }
    F in[3], nn[3];
    ozmr::ownLoadPlanes<L>(I, i, in);
    ozmr::ownLoadPlanes<L>(N, i, nn);
    F d;
    // Float addition is not associative, so the order of the sum can change the last bits of the
    // result; keep each path's order if its exact output matters.
    if constexpr (L::kWidth == 4) {
      d = ozmr::ownDot3(in, nn);
    } else {
      const F xx = in[0] * nn[0];
      const F yy = in[1] * nn[1];
      const F zz = in[2] * nn[2];
      d = (yy + zz) + xx;
    }
    const F twice = d + d;
    // Mixed blocks are computed in all lanes, and the inactive ones are then replaced by zero.
    for (int c = 0; c < 3; ++c) L::store(R[c] + i, select(off, F::zero(), in[c] - nn[c] * twice));
  };
  // One leftover ray sends the whole batch down the scalar path; there is no split into blocks and
  // a tail as in the shadow version.
  if (n % 4 != 0)
    ozmr::ownRunSingles<GeneralPath>(0, n, body);
  else if (ownAllAligned16(mask, I[0], I[1], I[2], N[0], N[1], N[2], R[0], R[1], R[2]))
    ozmr::ownRunBlocks<true, GeneralPath>(0, n, body);
  else
    ozmr::ownRunBlocks<false, GeneralPath>(0, n, body);
  return StatusOk;
}

// Directions run from the light to the surface point and are not normalised, so the value left in
// c grows with distance as well as with the angle.
Status ozmrCastShadowSO_32f(const float L3[3], const float* s, const float* const N[3],
                            const float* const H[3], int32_t* mask, float* c, float* const D[3], int32_t n) {
  if (!s || !N || !H || !mask || !D || !c) return StatusNullPointer;
  if (n < 1) return StatusOk;
  auto body = [&](auto lane, auto, int32_t i) {
    using L = decltype(lane);
    using F = typename L::F;
    F dir[3], normal[3];
    for (int k = 0; k < 3; ++k) dir[k] = L::load(H[k] + i) - F::splat(L3[k]);
    ozmr::ownLoadPlanes<L>(N, i, normal);
    const F dot = ozmr::ownDot3(normal, dir);
    const F size = abs(dot);
    const auto wasInactive = L::inactive(mask + i);
    // Near-grazing rays are dropped by the size of this unnormalised dot product, whichever side
    // they are on.
    const auto steep = size >= F::splat(0.0017453292f);
    F tested = dot;
    if constexpr (L::kWidth == 1) tested = select(steep, dot, F::zero());
    // The sign of s picks the side. With N = (0, 1, 0) and dir = (0, -2, 0) the dot is -2: s = -1
    // keeps the ray with c = 2, while s = 1 drops it and zeroes c and D.
    const auto keep = ~wasInactive & steep & (L::load(s + i) * tested > F::zero());
    L::store(c + i, select(keep, size, F::zero()));
    for (int k = 0; k < 3; ++k) L::store(D[k] + i, select(keep, dir[k], F::zero()));
    // a block marks every dropped ray -1; a single ray keeps a mask that was
    // already negative
    if constexpr (L::kWidth == 4)
      L::retire(mask + i, ~keep);
    else
      L::retire(mask + i, ~keep & ~wasInactive);
  };
  // Rounds down to a multiple of four: n = 10 runs 8 rays in blocks and 2 singly, and n = 3 runs
  // them all singly.
  const int32_t blocksEnd = n & ~3;
  // Testing only the start of each array is enough, because a block of four 32-bit values advances
  // by exactly 16 bytes.
  if (ownAllAligned16(s, mask, c, N[0], N[1], N[2], H[0], H[1], H[2], D[0], D[1], D[2]))
    ozmr::ownRunBlocks<true, GeneralPath>(0, blocksEnd, body);
  else
    ozmr::ownRunBlocks<false, GeneralPath>(0, blocksEnd, body);
  ozmr::ownRunSingles<GeneralPath>(blocksEnd, n, body);
  return StatusOk;
}

}  // namespace ozmr_impl
