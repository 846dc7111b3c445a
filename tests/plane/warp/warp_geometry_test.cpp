// Quadrangle, clipping and scan conversion of the plane warp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "frame/primitives.h"
#include "support/core_controls.h"
#include "plane/warp/warp_plane.h"

namespace {

using namespace ozmr;

// Coefficients go in row by row: a point (x, y) maps to (c0 x + c1 y + c2, c3 x + c4 y + c5). With
// (1, -1, 4, 1, 1, 0) the point (2, 0) lands on (6, 2).
WarpCoeffs2D coeffs(double c0, double c1, double c2, double c3, double c4, double c5) {
  WarpCoeffs2D c;
  c.m[0][0] = c0; c.m[0][1] = c1; c.m[0][2] = c2;
  c.m[1][0] = c3; c.m[1][1] = c4; c.m[1][2] = c5;
  return c;
}

struct SpansResult {
  // ok is 1 when spans were produced, 0 when no pixel is covered and -1 when the span array could
  // not be allocated. The row numbers mean something only with 1.
  int32_t ok = 0, firstRow = 0, lastRow = 0;
  std::vector<WarpSpan> spans;
};

// Copies the spans into a vector and releases the array at once, so a failing assertion in a test
// cannot leak it. With ok other than 1 there is no array to read or free, and spans stays empty.
SpansResult spansOf(const WarpQuad& q, WarpBox box, int32_t orientation) {
  SpansResult r;
  WarpSpan* s = nullptr;
  r.ok = ownWarpSpans(&q, box, orientation, &s, &r.firstRow, &r.lastRow);
  if (r.ok == 1) {
    // Both row numbers are inclusive, hence the + 1; spans[0] belongs to firstRow, not to row 0.
    r.spans.assign(s, s + (r.lastRow - r.firstRow + 1));
    ownFree(s);
  }
  return r;
}

// Takes the sign of the cross product of the first two edges. The identity quad (0, 0), (3, 0),
// (3, 2) gives 3 * 2 - 0 = 6, so 1; the mirrored one gives -6, so 0. A zero or NaN product also
// yields 0.
int32_t orientationOf(const WarpQuad& q) {
  const double e1x = q.p[1][0] - q.p[0][0], e1y = q.p[1][1] - q.p[0][1];
  const double e2x = q.p[2][0] - q.p[1][0], e2y = q.p[2][1] - q.p[1][1];
  return e1x * e2y - e2x * e1y > 0 ? 1 : 0;
}

struct SpanCase {
  const char* name;
  WarpCoeffs2D c;
  PlaneRect rect;
  int32_t orientation;
  int32_t firstRow, lastRow;
  std::vector<WarpSpan> spans;
};

TEST(WarpGeometry, SpansOfIdentityMirrorAndDiamond) {
  // Corners sit on the centres of the outermost pixels, so a width of 4 spans columns 0 to 3. The
  // mirror maps x to 8 - x, which turns those into 5 to 8 and reverses the orientation.
  const SpanCase cases[] = {
      {"identity", coeffs(1, 0, 0, 0, 1, 0), {0, 0, 4, 3}, 1, 0, 2, {{0, 3}, {0, 3}, {0, 3}}},
      {"mirror", coeffs(-1, 0, 8, 0, 1, 0), {0, 0, 4, 3}, 0, 0, 2, {{5, 8}, {5, 8}, {5, 8}}},
      {"diamond", coeffs(1, -1, 4, 1, 1, 0), {0, 0, 3, 3}, 1, 0, 4,
       {{4, 4}, {3, 5}, {2, 6}, {3, 5}, {4, 4}}},
  };
  for (const SpanCase& k : cases) {
    WarpQuad q;
    ASSERT_EQ(ownGetWarpQuad(k.rect, &q, &k.c), StatusOk) << k.name;
    EXPECT_EQ(orientationOf(q), k.orientation) << k.name;
    EXPECT_EQ(ownCheckQuad(&q), k.orientation) << k.name;
    const SpansResult r = spansOf(q, {0, 0, 9, 9}, k.orientation);
    ASSERT_EQ(r.ok, 1) << k.name;
    EXPECT_EQ(r.firstRow, k.firstRow) << k.name;
    ASSERT_EQ(r.lastRow, k.lastRow) << k.name;
    for (size_t i = 0; i < k.spans.size(); ++i) {
      EXPECT_EQ(r.spans[i].first, k.spans[i].first) << k.name << " row " << i;
      EXPECT_EQ(r.spans[i].last, k.spans[i].last) << k.name << " row " << i;
    }
  }
}

TEST(WarpGeometry, QuadCornersOfDiamond) {
  const WarpCoeffs2D c = coeffs(1, -1, 4, 1, 1, 0);
  WarpQuad q;
  ASSERT_EQ(ownGetWarpQuad({0, 0, 3, 3}, &q, &c), StatusOk);
  // Corners follow the source rectangle as (0, 0), (2, 0), (2, 2), (0, 2): the far side is x +
  // width - 1. The span tests and orientationOf depend on this running order.
  const double want[4][2] = {{4, 0}, {6, 2}, {4, 4}, {2, 2}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(q.p[k][0], want[k][0]) << k;
    EXPECT_EQ(q.p[k][1], want[k][1]) << k;
  }
}

TEST(WarpGeometry, GetWarpQuadChecksRectInOrder) {
  const WarpCoeffs2D c = coeffs(1, 0, 0, 0, 1, 0);
  const PlaneRect bad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 0, 2}, {0, 0, 2, 0}};
  for (const PlaneRect& r : bad) {
    WarpQuad q;
    // A marker value: a rejected rectangle must leave the caller's quad unwritten.
    q.p[0][0] = 77.0;
    EXPECT_EQ(ownGetWarpQuad(r, &q, &c), StatusBadSize);
    EXPECT_EQ(q.p[0][0], 77.0);
  }
  WarpQuad q;
  // The second row is all zero, so the determinant is 0 and the whole rectangle would collapse
  // onto the line y = 0.
  const WarpCoeffs2D flat = coeffs(1, 0, 0, 0, 0, 0);
  EXPECT_EQ(ownGetWarpQuad({0, 0, 3, 3}, &q, &flat), StatusSingularTransform);
}

TEST(WarpGeometry, CheckQuadClasses) {
  struct Case {
    WarpQuad q;
    int32_t want;
  };
  // A convex quad returns its orientation, 1 or 0. A zero cross product at a corner gives -5, and
  // turns of mixed sign give -4: the bow tie turns by +6 at its second corner and by -6 at its
  // third.
  const Case cases[] = {
      {{{{0, 0}, {3, 0}, {3, 2}, {0, 2}}}, 1},
      {{{{0, 0}, {0, 2}, {3, 2}, {3, 0}}}, 0},
      {{{{0, 0}, {3, 0}, {3, 0}, {0, 2}}}, -5},  // a repeated corner
      {{{{0, 0}, {3, 0}, {6, 0}, {0, 2}}}, -5},  // three corners on a line
      {{{{0, 0}, {3, 0}, {0, 2}, {3, 2}}}, -4},  // a bow tie
  };
  for (const Case& k : cases) EXPECT_EQ(ownCheckQuad(&k.q), k.want);
}

TEST(WarpGeometry, EdgesWithinOneE13OfAColumnCoverIt) {
  // left edge at 4.00000000000005, right edge at 6.99999999999995
  WarpQuad q{{{4.00000000000005, 0}, {6.99999999999995, 0}, {6.99999999999995, 2},
              {4.00000000000005, 2}}};
  // Plain rounding would give ceil = 5 and floor = 6 here and lose a column on each side; the
  // edges are only 5e-14 off the centres.
  const SpansResult r = spansOf(q, {0, 0, 9, 9}, 1);
  ASSERT_EQ(r.ok, 1);
  for (const WarpSpan& s : r.spans) {
    EXPECT_EQ(s.first, 4);
    EXPECT_EQ(s.last, 7);
  }
}

TEST(WarpGeometry, EdgesWithinOneE13OfARowCoverIt) {
  // top edge from (0, 4.3e-16) to (7, 2e-16), bottom edge a hair above row 7
  struct Case {
    const char* name;
    WarpQuad q;
    int32_t orientation;
  };
  const Case cases[] = {
      {"nearly flat top and bottom",
       {{{7, 2e-16}, {7, 6.9999999999999996}, {0, 6.9999999999999991}, {0, 4.3e-16}}}, 1},
      {"rows a hair inside",
       {{{0.5, 2.00000000000004}, {5.5, 2.00000000000004}, {5.5, 5.99999999999996},
         {0.5, 5.99999999999996}}},
       1},
  };
  // Expected first and last rows, then columns, indexed by case. In the second case the rows snap
  // outwards to 2 and 6, while the columns 0.5 to 5.5 round inwards as usual to 1 and 5.
  const int32_t rows[][2] = {{0, 7}, {2, 6}};
  const int32_t cols[][2] = {{0, 7}, {1, 5}};
  for (int k = 0; k < 2; ++k) {
    const SpansResult r = spansOf(cases[k].q, {0, 0, 9, 9}, cases[k].orientation);
    ASSERT_EQ(r.ok, 1) << cases[k].name;
    EXPECT_EQ(r.firstRow, rows[k][0]) << cases[k].name;
    EXPECT_EQ(r.lastRow, rows[k][1]) << cases[k].name;
    for (size_t i = 0; i < r.spans.size(); ++i) {
      EXPECT_EQ(r.spans[i].first, cols[k][0]) << cases[k].name << " row " << r.firstRow + i;
      EXPECT_EQ(r.spans[i].last, cols[k][1]) << cases[k].name << " row " << r.firstRow + i;
    }
  }
  // a millionth of a row is no rounding error
  WarpQuad q{{{0.5, 2.000001}, {5.5, 2.000001}, {5.5, 5.999999}, {0.5, 5.999999}}};
  // Together with the cases above this brackets the tolerance: 4e-14 must be absorbed, 1e-6 must
  // not.
  const SpansResult r = spansOf(q, {0, 0, 9, 9}, 1);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.firstRow, 3);
  EXPECT_EQ(r.lastRow, 5);
}

TEST(WarpGeometry, UncoveredQuadsGiveNoSpans) {
  // beside the box
  WarpQuad beside{{{20, 0}, {23, 0}, {23, 2}, {20, 2}}};
  EXPECT_EQ(spansOf(beside, {0, 0, 9, 9}, 1).ok, 0);
  // a sliver between rows 3 and 4
  WarpQuad sliver{{{0, 3.2}, {5, 3.2}, {5, 3.7}, {0, 3.7}}};
  // The first row would be ceil(3.2) = 4 and the last floor(3.7) = 3, so the range is empty.
  EXPECT_EQ(spansOf(sliver, {0, 0, 9, 9}, 1).ok, 0);
  // between columns 2 and 3
  WarpQuad thin{{{2.2, 0}, {2.7, 0}, {2.7, 5}, {2.2, 5}}};
  // Rows 0 to 5 are crossed, but each would run from column 3 to column 2. A result with nothing
  // but empty rows has to come back as 0, not as 1 with empty spans.
  EXPECT_EQ(spansOf(thin, {0, 0, 9, 9}, 1).ok, 0);
}

TEST(WarpGeometry, NonFiniteCornersCoverNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  WarpQuad a{{{nan, 0}, {inf, 0}, {inf, 3}, {nan, 3}}};
  EXPECT_EQ(spansOf(a, {0, 0, 9, 9}, 1).ok, 0);
  WarpQuad b{{{0, 0}, {3, 0}, {3, nan}, {0, 2}}};
  EXPECT_EQ(spansOf(b, {0, 0, 9, 9}, 1).ok, 0);
  // a 45-degree turn scaled by 1e200: crossings overflow inside the clip
  const WarpCoeffs2D c = coeffs(1e200, -1e200, 4, 1e200, 1e200, 0);
  WarpQuad q;
  // The corners reach about 1.4e201 and stay finite, so the quad itself is accepted; only products
  // of two coordinates overflow.
  ASSERT_EQ(ownGetWarpQuad({0, 0, 8, 8}, &q, &c), StatusOk);
  const SpansResult r = spansOf(q, {0, 0, 9, 9}, orientationOf(q));
  // Either outcome is accepted. What must hold is that no span with pixels in it leaves the box,
  // since a kernel would write there.
  if (r.ok == 1) {
    for (const WarpSpan& s : r.spans) {
      // first > last marks a row without pixels, so its values are not held to the box.
      if (s.first > s.last) continue;
      EXPECT_GE(s.first, 0);
      EXPECT_LE(s.last, 9);
    }
  }
}

TEST(WarpGeometry, SpanArrayFailureIsToldApartFromNoCoverage) {
  WarpQuad q{{{0, 0}, {3, 0}, {3, 2}, {0, 2}}};
  // The guard needs a name: an unnamed temporary would end before spansOf runs. The same quad
  // covers pixels, so -1 can only come from the allocation.
  const auto failing = ozmr_test::ScopedAllocFailure::nth(1);
  EXPECT_EQ(spansOf(q, {0, 0, 9, 9}, 1).ok, -1);
}

// Random parallelograms against a brute-force pixel-centre test.
TEST(WarpGeometry, SpansMatchPixelCentresInsideTheClippedQuad) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int checked = 0;
  for (int iter = 0; iter < 400; ++iter) {
    const double ang = u(rng) * 3.14159;
    const double sx = 0.3 + 1.5 * (u(rng) + 1.0), sy = 0.3 + 1.5 * (u(rng) + 1.0);
    const double sh = 0.5 * u(rng);
    const WarpCoeffs2D c = coeffs(sx * std::cos(ang), -sy * std::sin(ang) + sh, 12 + 4 * u(rng),
                                  sx * std::sin(ang), sy * std::cos(ang), 12 + 4 * u(rng));
    WarpQuad q;
    // Width and height run from 2 to 11, so the rectangle has an extent on both axes.
    const PlaneRect rect{0, 0, 2 + static_cast<int32_t>(5 * (u(rng) + 1)),
                         2 + static_cast<int32_t>(5 * (u(rng) + 1))};
    if (ownGetWarpQuad(rect, &q, &c) != StatusOk) continue;
    // Left and top fall in 1 to 10, right and bottom in 15 to 24, so the box is never inverted,
    // yet it often cuts the quad.
    const WarpBox box{static_cast<int32_t>(6 + 5 * u(rng)), static_cast<int32_t>(6 + 5 * u(rng)),
                      static_cast<int32_t>(20 + 5 * u(rng)), static_cast<int32_t>(20 + 5 * u(rng))};
    // The shear can flip the orientation: the determinant is sx (sy - sh sin(ang)), and sx = 1, sy
    // = 0.3, sh = 0.5 at a quarter turn give -0.2.
    const int32_t o = orientationOf(q);
    const SpansResult r = spansOf(q, box, o);
    // inside test on the exact inverse of the transform
    const double* m = &c.m[0][0];
    const double det = m[0] * m[4] - m[1] * m[3];
    for (int32_t y = box.top; y <= box.bottom; ++y) {
      for (int32_t x = box.left; x <= box.right; ++x) {
        const double X = x - m[2], Y = y - m[5];
        const double px = (m[4] * X - m[1] * Y) / det;
        const double py = (-m[3] * X + m[0] * Y) / det;
        const double x1 = rect.width - 1, y1 = rect.height - 1;
        // Signed distance in source units to the nearest side, negative outside: with width 5, px
        // = 4.5 gives 4 - 4.5 = -0.5.
        const double margin = std::fmin(std::fmin(px, x1 - px), std::fmin(py, y1 - py));
        // On the border itself, rounding here and in the scan conversion may decide differently,
        // so such centres are left out.
        if (std::fabs(margin) < 1e-9) continue;
        const bool inside = margin > 0;
        bool inSpan = false;
        // Without spans inSpan stays false, so a result of 0 is checked too: one inside pixel in
        // the box then fails the test.
        if (r.ok == 1 && y >= r.firstRow && y <= r.lastRow) {
          const WarpSpan s = r.spans[y - r.firstRow];
          inSpan = x >= s.first && x <= s.last;
        }
        ASSERT_EQ(inSpan, inside) << "iter " << iter << " pixel (" << x << ", " << y << ")";
        ++checked;
      }
    }
    if (r.ok == 1) {
      EXPECT_GE(r.firstRow, box.top);
      EXPECT_LE(r.lastRow, box.bottom);
      for (const WarpSpan& s : r.spans) {
        if (s.first > s.last) continue;
        EXPECT_GE(s.first, box.left);
        EXPECT_LE(s.last, box.right);
      }
    }
  }
  // Keeps the test from passing idly if most iterations were skipped.
  EXPECT_GT(checked, 1000);
}

TEST(WarpGeometry, ClipKeepsPolygonInsideTheBox) {
  WarpPolygon poly{};
  WarpPolygon scratch{};
  const double pts[4][2] = {{-3, 4}, {4, -3}, {11, 4}, {4, 11}};
  for (int k = 0; k < 4; ++k) {
    poly.v[k][0] = pts[k][0];
    poly.v[k][1] = pts[k][1];
  }
  int32_t n = 4;
  // The result and its vertex count come back in poly and n; scratch is only working space.
  ownClipPolygonToRect(&poly, &scratch, &n, 0, 0, 8, 8);
  // Each box side cuts off one tip and replaces it with two vertices: the tip (-3, 4) becomes (0,
  // 1) and (0, 7), so four corners become eight.
  ASSERT_EQ(n, 8);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_GE(poly.v[i][0], 0);
    EXPECT_LE(poly.v[i][0], 8);
    EXPECT_GE(poly.v[i][1], 0);
    EXPECT_LE(poly.v[i][1], 8);
  }
}

}  // namespace
