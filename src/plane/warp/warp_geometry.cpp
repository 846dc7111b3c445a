// Plane warp geometry: the warped quadrangle, its clipping to the destination
// box and its scan conversion into one run of columns per row.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "frame/primitives.h"
#include "plane/warp/warp_plane.h"

namespace ozmr {

namespace {

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// One half-plane pass of the clip.  Axis 1 clips on y (the crossing keeps y =
// bound and interpolates x), axis 0 on x.  Keep > 0 keeps coordinates at or
// above the bound, keep < 0 those at or below it.
template <int Axis, int Keep>
void clipEdge(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme, int32_t bound) {
  constexpr int a = Axis;
  constexpr int o = 1 - Axis;
  const double t = static_cast<double>(bound);
  const auto inside = [t](double v) { return Keep > 0 ? v >= t : v <= t; };
  const auto strictlyInside = [t](double v) { return Keep > 0 ? v > t : v < t; };
  const int32_t n = *count;
  if (inside(extreme)) {
    for (int32_t i = 0; i < n; ++i) {
      dst->v[i][0] = src->v[i][0];
      dst->v[i][1] = src->v[i][1];
    }
    return;
  }
  if (n < 1) {
    *count = 0;
    return;
  }
  src->v[n][0] = src->v[0][0];
  src->v[n][1] = src->v[0][1];
  int32_t out = 0;
  const auto emit = [&](double c_a, double c_o) {
    // a convex quadrangle never yields more than eight vertices
    assert(out < kWarpPolygonSlots - 1);
    if (out >= kWarpPolygonSlots - 1) return;
    dst->v[out][a] = c_a;
    dst->v[out][o] = c_o;
    ++out;
  };
  for (int32_t i = 1; i <= n; ++i) {
    const double* p = src->v[i - 1];
    const double* q = src->v[i];
    // P on the line or outside, Q outside: nothing of this edge is kept
    if (!strictlyInside(p[a]) && !inside(q[a]) ) continue;
    if (q[a] != t && !(inside(p[a]) && inside(q[a]))) {
      const double num = (t - p[a]) * (q[o] - p[o]);
      const double c = num / (q[a] - p[a]) + p[o];
      emit(t, c);
      if (!strictlyInside(q[a])) continue;
    }
    emit(q[a], q[o]);
  }
  *count = out;
}

bool finite2(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

}  // namespace

void ownWarpQuadCorners(const WarpCoeffs2D* coeffs, const int32_t corners[4], WarpQuad* quad) {
  const double* c = &coeffs->m[0][0];
  const double xs[4] = {static_cast<double>(corners[0]), static_cast<double>(corners[2]),
                        static_cast<double>(corners[2]), static_cast<double>(corners[0])};
  const double ys[4] = {static_cast<double>(corners[1]), static_cast<double>(corners[1]),
                        static_cast<double>(corners[3]), static_cast<double>(corners[3])};
  for (int k = 0; k < 4; ++k) {
    const double px = c[0] * xs[k] + c[1] * ys[k];
    const double py = c[3] * xs[k] + c[4] * ys[k];
    quad->p[k][0] = px + c[2];
    quad->p[k][1] = py + c[5];
  }
}

Status ownGetWarpQuad(PlaneRect rect, WarpQuad* quad, const WarpCoeffs2D* coeffs) {
  if (rect.x < 0) return StatusBadSize;
  if (rect.y < 0) return StatusBadSize;
  if (rect.width < 1) return StatusBadSize;
  if (rect.height < 1) return StatusBadSize;
  const int32_t corners[4] = {rect.x, rect.y, rect.x + (rect.width - 1),
                              rect.y + (rect.height - 1)};
  ownWarpQuadCorners(coeffs, corners, quad);
  const int32_t check = ownCheckQuad(quad);
  if (check == -4 || check == -5) return StatusSingularTransform;
  return StatusOk;
}

int32_t ownCheckQuad(const WarpQuad* quad) {
  const auto& p = quad->p;
  const double e01x = p[1][0] - p[0][0], e01y = p[1][1] - p[0][1];
  const double e12x = p[2][0] - p[1][0], e12y = p[2][1] - p[1][1];
  const double e23x = p[3][0] - p[2][0], e23y = p[3][1] - p[2][1];
  const double e30x = p[0][0] - p[3][0], e30y = p[0][1] - p[3][1];
  const double c3 = cross(e23x, e23y, e30x, e30y);
  const double c0 = cross(e30x, e30y, e01x, e01y);
  const double c1 = cross(e01x, e01y, e12x, e12y);
  const double c2 = cross(e12x, e12y, e23x, e23y);
  if (c3 == 0.0 || c0 == 0.0 || c1 == 0.0 || c2 == 0.0) return -5;
  // a cross product that is not a number counts as not positive
  const bool s3 = c3 > 0.0;
  if ((c0 > 0.0) != s3 || (c1 > 0.0) != s3 || (c2 > 0.0) != s3) return -4;
  return s3 ? 1 : 0;
}

void ownClipPolygonEdge_Top(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                            int32_t bound) {
  clipEdge<1, 1>(src, dst, count, extreme, bound);
}
void ownClipPolygonEdge_Bottom(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                               int32_t bound) {
  clipEdge<1, -1>(src, dst, count, extreme, bound);
}
void ownClipPolygonEdge_Left(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                             int32_t bound) {
  clipEdge<0, 1>(src, dst, count, extreme, bound);
}
void ownClipPolygonEdge_Right(WarpPolygon* src, WarpPolygon* dst, int32_t* count, double extreme,
                              int32_t bound) {
  clipEdge<0, -1>(src, dst, count, extreme, bound);
}

void ownClipPolygonToRect(WarpPolygon* poly, WarpPolygon* scratch, int32_t* count, int32_t left,
                          int32_t top, int32_t right, int32_t bottom) {
  const int32_t n = *count;
  if (n < 1) {
    *count = 0;
    return;
  }
  double minX = poly->v[0][0], maxX = minX, minY = poly->v[0][1], maxY = minY;
  for (int32_t i = 1; i < n; ++i) {
    minX = std::fmin(minX, poly->v[i][0]);
    maxX = std::fmax(maxX, poly->v[i][0]);
    minY = std::fmin(minY, poly->v[i][1]);
    maxY = std::fmax(maxY, poly->v[i][1]);
  }
  const double l = left, t = top, r = right, b = bottom;
  if (t > maxY || minY > b || l > maxX || minX > r) {
    *count = 0;
    return;
  }
  if (minX >= l && maxX <= r && minY >= t && maxY <= b) return;
  ownClipPolygonEdge_Top(poly, scratch, count, minY, top);
  ownClipPolygonEdge_Bottom(scratch, poly, count, maxY, bottom);
  ownClipPolygonEdge_Left(poly, scratch, count, minX, left);
  ownClipPolygonEdge_Right(scratch, poly, count, maxX, right);
  // drop repeated vertices; the last is not compared with the first
  int32_t m = *count;
  for (int32_t i = 1; i < m;) {
    if (poly->v[i][0] == poly->v[i - 1][0] && poly->v[i][1] == poly->v[i - 1][1]) {
      for (int32_t k = i; k + 1 < m; ++k) {
        poly->v[k][0] = poly->v[k + 1][0];
        poly->v[k][1] = poly->v[k + 1][1];
      }
      --m;
    } else {
      ++i;
    }
  }
  *count = m;
}

namespace {

struct Chain {
  int32_t start, end;
  double slope;
};

// Steps a chain to its next vertex, over zero-height edges; false when such
// a step lands on the other chain's end, which ends the scan conversion.
bool advance(const WarpPolygon* poly, int32_t n, Chain* c, int32_t dir, int32_t otherEnd) {
  const auto next = [n, dir](int32_t i) { return (i + dir + n) % n; };
  c->start = c->end;
  c->end = next(c->end);
  int32_t guard = n;
  while (poly->v[c->end][1] - poly->v[c->start][1] == 0.0) {
    if (c->end == otherEnd || --guard < 0) return false;
    c->start = c->end;
    c->end = next(c->end);
  }
  const double* s = poly->v[c->start];
  const double* e = poly->v[c->end];
  c->slope = (e[0] - s[0]) / (e[1] - s[1]);
  return true;
}

// A row that an edge reaches only through the rounding allowance lies a hair
// beyond the edge's ends: it takes the nearer end's x, never an extrapolation
// along a nearly horizontal edge.
double chainX(const WarpPolygon* poly, const Chain& c, int32_t row) {
  const double* s = poly->v[c.start];
  const double* e = poly->v[c.end];
  double y = static_cast<double>(row);
  if (y < s[1]) y = s[1];
  if (y > e[1]) y = e[1];
  return (y - s[1]) * c.slope + s[0];
}

// The first and the last integer of a range, each one further out when the
// range's end lies less than 1e-13 beyond an integer: a corner or an edge a
// rounding error beside a pixel centre still covers that pixel.
int32_t widenedCeil(double v) {
  const double c = std::ceil(v);
  int32_t i = static_cast<int32_t>(c);
  if ((v + 1.0) - c < 1e-13) i -= 1;
  return i;
}
int32_t widenedFloor(double v) {
  const double f = std::floor(v);
  int32_t i = static_cast<int32_t>(f);
  if ((1.0 - v) + f < 1e-13) i += 1;
  return i;
}

// A row reached by two bands (only through the allowance) keeps the union.
void mergeSpan(WarpSpan* s, WarpSpan t) {
  if (t.first > t.last) return;
  if (s->first > s->last) {
    *s = t;
    return;
  }
  if (t.first < s->first) s->first = t.first;
  if (t.last > s->last) s->last = t.last;
}

}  // namespace

void ownPolygonSpans(const WarpPolygon* poly, int32_t count, int32_t orientation, WarpSpan* spans) {
  const int32_t n = count;
  if (n < 1) return;
  int32_t top = 0;
  double maxY = poly->v[0][1];
  for (int32_t i = 1; i < n; ++i) {
    if (poly->v[i][1] < poly->v[top][1]) top = i;
    maxY = std::fmax(maxY, poly->v[i][1]);
  }
  const int32_t firstRow = widenedCeil(poly->v[top][1]);
  // the rows the caller's array holds; a band never runs past them
  const int32_t rows = widenedFloor(maxY) - firstRow + 1;
  const double x0 = poly->v[0][0];
  if (n == 1) {
    const int32_t f = static_cast<int32_t>(std::floor(x0));
    if (rows > 0) spans[0] = {f, f};
    return;
  }
  const double x1 = poly->v[1][0];
  if (rows > 0) {
    spans[0] = {static_cast<int32_t>(std::ceil(std::fmin(x0, x1))),
                static_cast<int32_t>(std::floor(std::fmax(x0, x1)))};
  }
  Chain back{top, top, 0.0};
  Chain fwd{top, top, 0.0};
  int32_t row = firstRow;
  for (;;) {
    const double b = poly->v[back.end][1];
    const double f = poly->v[fwd.end][1];
    if (f >= b && !advance(poly, n, &back, -1, fwd.end)) return;
    if (b >= f && !advance(poly, n, &fwd, +1, back.end)) return;
    const double endY = std::fmin(poly->v[back.end][1], poly->v[fwd.end][1]);
    const int32_t bandEnd = widenedFloor(endY);
    // every edge's rows take the allowance, so a band whose top lies a
    // rounding error beside a row the previous band already filled (under
    // a nearly horizontal edge, say) adds its part of that row
    const double startY = std::fmax(poly->v[back.start][1], poly->v[fwd.start][1]);
    const int32_t widenedStart = widenedCeil(startY);
    const int32_t bandStart =
        (widenedStart < row && startY != std::floor(startY)) ? widenedStart : row;
    for (int32_t r = bandStart; r <= bandEnd; ++r) {
      const double xb = chainX(poly, back, r);
      const double xf = chainX(poly, fwd, r);
      const double lx = orientation == 1 ? xb : xf;
      const double rx = orientation == 1 ? xf : xb;
      const double cl = std::ceil(lx);
      const double fr = std::floor(rx);
      int32_t first = static_cast<int32_t>(cl);
      int32_t last = static_cast<int32_t>(fr);
      // an edge a hair beside a column centre still covers that column
      if ((lx + 1.0) - cl < 1e-13) first -= 1;
      if ((1.0 - rx) + fr < 1e-13) last += 1;
      const int32_t i = r - firstRow;
      if (i < 0 || i >= rows) continue;
      if (r < row) {
        mergeSpan(&spans[i], {first, last});
      } else {
        spans[i] = {first, last};
      }
    }
    if (bandEnd + 1 > row) row = bandEnd + 1;
    if (back.end == fwd.end) return;
  }
}

int32_t ownWarpSpans(const WarpQuad* quad, WarpBox box, int32_t orientation, WarpSpan** spans,
                     int32_t* firstRow, int32_t* lastRow) {
  WarpPolygon poly;
  WarpPolygon scratch;
  for (int k = 0; k < 4; ++k) {
    poly.v[k][0] = quad->p[k][0];
    poly.v[k][1] = quad->p[k][1];
    // a corner that is not a finite number covers no pixel
    if (!finite2(poly.v[k])) return 0;
  }
  int32_t count = 4;
  ownClipPolygonToRect(&poly, &scratch, &count, box.left, box.top, box.right, box.bottom);
  if (count <= 0) return 0;
  double minX = poly.v[0][0], maxX = minX, minY = poly.v[0][1], maxY = minY;
  for (int32_t i = 0; i < count; ++i) {
    // crossings of huge edges can overflow; such a polygon covers nothing
    if (!finite2(poly.v[i])) return 0;
    minX = std::fmin(minX, poly.v[i][0]);
    maxX = std::fmax(maxX, poly.v[i][0]);
    minY = std::fmin(minY, poly.v[i][1]);
    maxY = std::fmax(maxY, poly.v[i][1]);
  }
  const int32_t first = widenedCeil(minY);
  const int32_t last = widenedFloor(maxY);
  *firstRow = first;
  *lastRow = last;
  if (static_cast<int64_t>(last) - first + 1 <= 0) return 0;
  if (widenedFloor(maxX) < widenedCeil(minX)) return 0;
  const int64_t units = 2 * (static_cast<int64_t>(last) - first) + 2;
  if (units > INT32_MAX / 4) return -1;
  uint32_t* block = ownAlloc_32u(static_cast<int32_t>(units));
  if (block == nullptr) return -1;
  WarpSpan* s = reinterpret_cast<WarpSpan*>(block);
  // every row starts empty, so a row no band reaches is never computed
  for (int32_t i = 0; i <= last - first; ++i) s[i] = {1, 0};
  ownPolygonSpans(&poly, count, orientation, s);
  *spans = s;
  return 1;
}

}  // namespace ozmr
