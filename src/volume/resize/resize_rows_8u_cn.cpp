// Multi-channel fixed-point row passes: one template over the channel count.
#include "resize_rows_8u_cn.h"

#include <algorithm>

namespace ozmr {
namespace {

// Blends two neighbouring pixels per output pixel into 16-bit rows along x, then two such rows
// into bytes along y. With x weights summing to 16384 the rows hold samples times 64, which the y
// shift of 20 removes along with its own 14 weight bits. The y pass reads three values per pixel,
// the layout of the three-channel x pass.
template <int C>
void rowLinearX(const uint8_t* src, int32_t n, const int32_t* offsets, const uint32_t* pairs,
                int16_t* out) {
  for (int32_t p = 0; p < n; ++p) {
    const uint8_t* lo = src + offsets[p];
    const int64_t w0 = pairs[p] & 0xFFFFu;
    const int64_t w1 = pairs[p] >> 16;
    for (int c = 0; c < C; ++c) {
      const int64_t v = (w0 * lo[c] + w1 * lo[C + c] + 128) >> 8;
      // Unsigned terms cannot go negative, so only the top is capped.
      out[int64_t{p} * C + c] = static_cast<int16_t>(std::min<int64_t>(v, INT16_MAX));
    }
  }
}

}  // namespace

void ownResizeRowLinearX_8u_Cn(const uint8_t* src, int32_t n, int32_t channels,
                               const int32_t* offsets, const uint32_t* pairs, int16_t* out) {
  if (channels == 4) rowLinearX<4>(src, n, offsets, pairs, out);
  else rowLinearX<3>(src, n, offsets, pairs, out);
}

void ownResizeRowLinearX_8u_C4(const uint8_t* src, int32_t n, const int32_t* offsets,
                               const uint32_t* pairs, int16_t* out) {
  rowLinearX<4>(src, n, offsets, pairs, out);
}

void ownResizeRowLinearY_8u_AC4(uint8_t* dst, int32_t n, uint32_t wy, const int16_t* lower,
                                const int16_t* upper) {
  const int64_t w1 = wy;
  // Signed 64-bit, so wy above 16384 gives a negative weight rather than wrapping.
  const int64_t w0 = 16384 - w1;
  for (int32_t p = 0; p < n; ++p)
    for (int c = 0; c < 3; ++c) {
      // Input steps by three and output by four: pixel 2, channel 1 reads value 7 and writes byte
      // 9.
      const int64_t k = int64_t{p} * 3 + c;
      const int64_t v = (w0 * lower[k] + w1 * upper[k] + 524288) >> 20;
      dst[int64_t{p} * 4 + c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

}  // namespace ozmr
