// The plane warp's smooth-edge pass: where a slanted edge of the warped
// quadrangle runs between two destination pixels, the outer pixel is blended
// with its inner neighbour in proportion to their distances from the edge.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plane/warp/warp_plane.h"

namespace ozmr {

namespace {

template <typename T>
void blendSamples(char* const* planes, bool planar, int32_t channels, int32_t dstStep, int32_t xw,
                  int32_t yw, int32_t xr, int32_t yr, double ww, double wr) {
  for (int32_t c = 0; c < channels; ++c) {
    T* pw;
    const T* pr;
    if (planar) {
      pw = reinterpret_cast<T*>(planes[c] + static_cast<ptrdiff_t>(yw) * dstStep) + xw;
      pr = reinterpret_cast<const T*>(planes[c] + static_cast<ptrdiff_t>(yr) * dstStep) + xr;
    } else {
      pw = reinterpret_cast<T*>(planes[0] + static_cast<ptrdiff_t>(yw) * dstStep) +
           static_cast<ptrdiff_t>(xw) * channels + c;
      pr = reinterpret_cast<const T*>(planes[0] + static_cast<ptrdiff_t>(yr) * dstStep) +
           static_cast<ptrdiff_t>(xr) * channels + c;
    }
    const double a = static_cast<double>(*pw) * ww;
    const double b = static_cast<double>(*pr) * wr;
    const double v = a + b;
    if constexpr (sizeof(T) <= 2) {
      *pw = static_cast<T>(static_cast<int32_t>(v + 0.5));
    } else {
      *pw = static_cast<T>(v);
    }
  }
}

}  // namespace

void ownBlendPixelPair(void* pDst, int32_t dstStep, PixelFormatCode format, int32_t xw, int32_t yw,
                       int32_t xr, int32_t yr, double ww, double wr) {
  const int32_t layout = format & 7;
  const int32_t type = format >> 3;
  const bool planar = layout == 3 || layout == 5;
  // AC4 blends its fourth channel too
  const int32_t channels = layout == 0 ? 1 : ((layout == 1 || layout == 3) ? 3 : 4);
  char* planes[4] = {};
  if (planar) {
    void* const* dp = static_cast<void* const*>(pDst);
    for (int32_t c = 0; c < channels; ++c) planes[c] = static_cast<char*>(dp[c]);
  } else {
    planes[0] = static_cast<char*>(pDst);
  }
  switch (type) {
    case 0: blendSamples<uint8_t>(planes, planar, channels, dstStep, xw, yw, xr, yr, ww, wr); break;
    case 1: blendSamples<float>(planes, planar, channels, dstStep, xw, yw, xr, yr, ww, wr); break;
    case 2: blendSamples<uint16_t>(planes, planar, channels, dstStep, xw, yw, xr, yr, ww, wr); break;
    default: blendSamples<double>(planes, planar, channels, dstStep, xw, yw, xr, yr, ww, wr); break;
  }
}

void ownWarpSmoothEdges(void* pDst, int32_t dstStep, PixelFormatCode format, const WarpQuad* quad,
                        WarpBox box, int32_t orientation) {
  WarpPolygon poly;
  WarpPolygon scratch;
  for (int k = 0; k < 4; ++k) {
    poly.v[k][0] = quad->p[k][0];
    poly.v[k][1] = quad->p[k][1];
  }
  int32_t count = 4;
  ownClipPolygonToRect(&poly, &scratch, &count, box.left, box.top, box.right, box.bottom);
  if (count < 3) return;
  for (int32_t i = 0; i < count; ++i) {
    const double ax = poly.v[i][0], ay = poly.v[i][1];
    const double bx = poly.v[(i + 1) % count][0], by = poly.v[(i + 1) % count][1];
    const double dx = bx - ax;
    const double dy = by - ay;
    if (dy == 0.0 || dx == 0.0) continue;
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    const bool steep = std::fabs(dy) > std::fabs(dx);
    // the walked axis runs along y for a steep edge, along x for a shallow one
    const double lo = steep ? std::fmin(ay, by) : std::fmin(ax, bx);
    const double hi = steep ? std::fmax(ay, by) : std::fmax(ax, bx);
    const double ratio = steep ? dx / dy : dy / dx;
    const double start = steep ? ay : ax;
    const double base = steep ? ax : ay;
    // a crossing can round a hair past the box side where an edge ends on
    // it; held to the box it falls on the side's pixel centre and is skipped
    const double cLo = steep ? box.left : box.top;
    const double cHi = steep ? box.right : box.bottom;
    const bool positive = steep ? dy > 0.0 : dx > 0.0;
    // steep edges write the ceil side going down under orientation 1,
    // shallow edges the floor side going right; orientation 0 mirrors both
    const bool writeCeil = (steep == positive) == (orientation == 1);
    const int32_t first = static_cast<int32_t>(std::ceil(lo));
    const int32_t last = static_cast<int32_t>(std::floor(hi));
    for (int32_t u = first; u <= last; ++u) {
      double c = (static_cast<double>(u) - start) * ratio + base;
      c = c < cLo ? cLo : (c > cHi ? cHi : c);
      const double fl = std::floor(c);
      const double ce = std::ceil(c);
      if (fl == ce) continue;
      const double wc = writeCeil ? ce : fl;
      const double rc = writeCeil ? fl : ce;
      const double ww = std::fabs(c - wc);
      const double wr = std::fabs(c - rc);
      const int32_t wi = static_cast<int32_t>(wc);
      const int32_t ri = static_cast<int32_t>(rc);
      if (steep) {
        ownBlendPixelPair(pDst, dstStep, format, wi, u, ri, u, ww, wr);
      } else {
        ownBlendPixelPair(pDst, dstStep, format, u, wi, u, ri, ww, wr);
      }
    }
  }
}

}  // namespace ozmr
