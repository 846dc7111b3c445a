// Fixed-point linear row passes for rows of interleaved 8-bit pixels of three
// or four channels, built like the single-channel x and y passes of the 8-bit
// resize.  No resize function selects them.
#pragma once

#include <cstdint>

namespace ozmr {

// For channel c of pixel p, whose lower tap pixel starts offsets[p] bytes
// into src: (w0 src[o + c] + w1 src[o + C + c] + 128) >> 8, saturated to the
// 16-bit signed range, with w0 the low and w1 the high half of pairs[p].
// channels 4 selects four channels, any other value three.
void ownResizeRowLinearX_8u_Cn(const uint8_t* src, int32_t n, int32_t channels,
                               const int32_t* offsets, const uint32_t* pairs, int16_t* out);
// the four-channel case
void ownResizeRowLinearX_8u_C4(const uint8_t* src, int32_t n, const int32_t* offsets,
                               const uint32_t* pairs, int16_t* out);
// Bytes 0 to 2 of each four-byte pixel: ((16384 - wy) A + wy B + 524288) >> 20
// over rows of three scaled values per pixel, saturated to 0 .. 255; byte 3
// keeps its value.
void ownResizeRowLinearY_8u_AC4(uint8_t* dst, int32_t n, uint32_t wy, const int16_t* lower,
                                const int16_t* upper);

}  // namespace ozmr
