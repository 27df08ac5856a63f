/*
 * Checks ellipse fitting, the least-squares solver, outline sampling, overlap tests and polygon
 * area against values worked out by hand. BoundingEllipse takes full widths and heights in degrees
 * of turn, the outline functions take half axes, and the point generator here takes radians. The
 * two fits differ in convention: estimate_ellipse reports the longer axis as height, while
 * BoundingEllipse::fit measures its angle along the line of greatest spread.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/bounding_ellipse.hpp"
#include "geometry/ellipse_fit.hpp"
#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;

// Spaces n points evenly in the curve parameter, not in arc length, then turns them about the
// centre. With n = 4 and half axes of 5 they are (5, 0), (0, 5), (-5, 0) and (0, -5), up to
// rounding.
std::vector<Point> on_ellipse(int n, float cx, float cy, float half_x, float half_y, double turn = 0,
                              double phase = 0) {
  std::vector<Point> p;
  for (int i = 0; i < n; ++i) {
    const double t = phase + 2 * M_PI * i / n;
    const double x = half_x * std::cos(t), y = half_y * std::sin(t);
    p.push_back({static_cast<float>(cx + x * std::cos(turn) - y * std::sin(turn)),
                 static_cast<float>(cy + x * std::sin(turn) + y * std::cos(turn))});
  }
  return p;
}

// The numbers are not compared when ok is false. An angle of -1 skips the angle check, since a
// circle has no definite axis direction.
struct FitCase {
  const char* what;
  std::vector<Point> points;
  bool ok;
  float cx, cy, width, height, angle;
};

TEST(EstimateEllipse, Table) {
  // With the longer axis as height, half axes 10 and 5 give width 10, height 20 and 90 degrees;
  // turning by 0.5 radians, or 28.6479 degrees, makes it 118.6479. The conic through the unit
  // square and (30, 30) is a pair of crossing lines, not an ellipse. The case after it does have
  // an ellipse, about 14.3 by 14, but that exceeds the points' own 10 by 12 extent and the fit
  // must report failure.
  const FitCase cases[] = {
      {"four points", on_ellipse(4, 0, 0, 5, 5), false, 0, 0, 0, 0, 0},
      {"five on a circle", on_ellipse(5, 50, 50, 10, 10), true, 50, 50, 20, 20, -1},
      {"five on a flat ellipse", on_ellipse(5, 50, 50, 20, 8, 0, 0.3), true, 50, 50, 16, 40, 90},
      {"unit square and a far point", pts({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {30, 30}}), false, 0, 0, 0, 0, 0},
      {"too wide for its points", pts({{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 12}}), false, 0, 0, 0, 0, 0},
      {"24 points, wide", on_ellipse(24, 0, 0, 10, 5), true, 0, 0, 10, 20, 90},
      {"24 points, wide, turned", on_ellipse(24, 0, 0, 10, 5, 0.5), true, 0, 0, 10, 20, 118.6479f},
      {"24 points, tall", on_ellipse(24, 0, 0, 5, 10), true, 0, 0, 10, 20, 0},
      {"36 points of a circle", on_ellipse(36, 7, -3, 5, 5), true, 7, -3, 10, 10, -1},
  };
  for (const FitCase& c : cases) {
    const BoxFit f = estimate_ellipse(c.points);
    ASSERT_EQ(f.ok, c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_NEAR(f.cx, c.cx, 1e-3f) << c.what;
    EXPECT_NEAR(f.cy, c.cy, 1e-3f) << c.what;
    EXPECT_NEAR(f.width, c.width, 1e-3f) << c.what;
    EXPECT_NEAR(f.height, c.height, 1e-3f) << c.what;
    EXPECT_LE(f.width, f.height) << c.what;
    if (c.angle >= 0) {
      EXPECT_NEAR(f.angle, c.angle, 1e-2f) << c.what;
    }
  }
}

TEST(EstimateEllipse, DegeneratePointSetsFailCleanly) {
  const float nan = std::nanf("");
  const std::vector<Point> cases[] = {
      pts({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}),
      pts({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}),
      pts({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}),
      pts({{nan, 0}, {1, 1}, {2, 0}, {3, 3}, {4, 4}, {5, 1}}),
  };
  for (const auto& p : cases) EXPECT_FALSE(estimate_ellipse(p).ok);
}

TEST(SolveLeastSquares, ExactAndRankDeficientSystems) {
  const auto x = solve_least_squares({2, 1, 1, 3}, 2, 2, {5, 10});
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 3.0, 1e-12);
  // Both columns alike: the minimum-norm solution splits the weight evenly.
  const auto m = solve_least_squares({1, 1, 2, 2}, 2, 2, {2, 4});
  EXPECT_NEAR(m[0], 1.0, 1e-12);
  EXPECT_NEAR(m[1], 1.0, 1e-12);
  // Overdetermined: the least-squares line through three points.
  const auto l = solve_least_squares({0, 1, 1, 1, 2, 1}, 3, 2, {1, 2, 4});
  EXPECT_NEAR(l[0], 1.5, 1e-12);
  EXPECT_NEAR(l[1], 5.0 / 6.0, 1e-12);
  // No unknowns give an empty list, whereas an all-zero matrix gives zeros, its minimum-norm
  // solution.
  EXPECT_TRUE(solve_least_squares({}, 3, 0, {1, 2, 3}).empty());
  EXPECT_EQ(solve_least_squares({0, 0, 0, 0}, 2, 2, {1, 1}), (std::vector<double>{0, 0}));
  // Sizes the lists do not hold give no solution instead of a read past their ends.
  EXPECT_TRUE(solve_least_squares({2, 1, 1}, 2, 2, {5, 10}).empty());
  EXPECT_TRUE(solve_least_squares({2, 1, 1, 3}, 2, 2, {5}).empty());
}

// In the last case the samples fall at 0, 60 and 90 degrees. The middle one is (5, 4.33) before
// the turn of 90, (-4.33, 5) after it, and rounds to (-4, 5).
TEST(IntegerEllipsePolygon, ArcsStepsAndRepeats) {
  const auto full = integer_ellipse_polygon(0, 0, 10, 5, 0, 0, 360, 1);
  EXPECT_EQ(full.front(), (Point{10, 0}));
  EXPECT_EQ(full.back(), (Point{10, 0}));
  EXPECT_NE(std::find(full.begin(), full.end(), Point{0, 5}), full.end());
  // Neighbouring angles can round to the same pixel, and such repeats must be dropped; the closing
  // point still equals the first.
  for (std::size_t i = 1; i < full.size(); ++i) EXPECT_FALSE(full[i] == full[i - 1]) << i;
  // Steps below 1 act as 1, and an arc given with its ends swapped yields the same list.
  for (int step : {0, -4}) EXPECT_EQ(integer_ellipse_polygon(0, 0, 10, 5, 0, 0, 360, step), full) << step;
  EXPECT_EQ(integer_ellipse_polygon(0, 0, 10, 5, 0, 360, 0, 1), full);

  const auto flat = integer_ellipse_polygon(3, 4, 10, 0, 0, 0, 360, 1);
  for (std::size_t i = 1; i < flat.size(); ++i) EXPECT_FALSE(flat[i] == flat[i - 1]) << i;
  for (const Point& p : flat) EXPECT_EQ(p.y, 4.0f);

  // A coarse step still ends on the arc's end; rotation turns the axes.
  EXPECT_EQ(integer_ellipse_polygon(0, 0, 10, 5, 90, 0, 90, 60), pts({{0, 10}, {-4, 5}, {-5, 0}}));
}

TEST(BoundingEllipse, FactoriesAndOutline) {
  const auto e = BoundingEllipse::create({20, 30}, {10, 6}, 120);
  EXPECT_EQ(e.angle, 120.0f);
  EXPECT_EQ(e.raw_angle, 120.0f);
  EXPECT_EQ(e.polygon, integer_ellipse_polygon(20, 30, 5, 3, 120, 0, 360, 1));
  EXPECT_EQ(e.to_polygon(), e.polygon);
  EXPECT_EQ(box_points_i32(e), e.polygon);

  BoundingEllipse bare = e;
  bare.polygon.clear();
  EXPECT_EQ(bare.to_polygon(), e.polygon);

  auto held = BoundingEllipse::with_contours({1, 1}, {4, 4}, 0, {pts({{0, 0}})});
  held.contour_index = 9;
  held.raw_width = 77;
  // The amount is added to the full size, 4 to 6, and the outline follows, but the raw size,
  // contour index and contours carry over unchanged.
  const auto thick = held.make_box_thicker(2);
  EXPECT_EQ(thick.width, 6.0f);
  EXPECT_EQ(thick.polygon, BoundingEllipse::create({1, 1}, {6, 6}, 0).polygon);
  EXPECT_EQ(thick.raw_width, 77.0f);
  EXPECT_EQ(thick.contour_index, 9u);
  EXPECT_EQ(thick.contours, held.contours);
  EXPECT_EQ(held.increase_size(2).width, 8.0f);

  // Fractions are cut off, not rounded: 20.7 becomes 20, 5.9 becomes 5 and 120.5 becomes 120. A
  // step of 0 counts as 1.
  EXPECT_EQ(ellipse2_poly({20.7f, 30.2f}, 5.9f, 3.1f, 120.5f, 0, 360, 0), e.polygon);
  EXPECT_EQ(ellipse2_poly({20, 30}, 5, 3, 120, 0, 360, 1), e.polygon);
}

TEST(BoundingEllipse, Measures) {
  // Turned by 90 degrees, the half width of 5 lies along y and the half height of 2 along x, so
  // (0, 4.9) is inside and (4.9, 0) is not.
  const auto e = BoundingEllipse::create({0, 0}, {10, 4}, 90);
  EXPECT_TRUE(e.contains_point({0, 4.9f}));
  EXPECT_FALSE(e.contains_point({4.9f, 0}));
  EXPECT_TRUE(e.contains_point({1.9f, 0}));
  const Point top = e.point_at_angle(0);
  EXPECT_NEAR(top.x, 0, 1e-5f);
  EXPECT_NEAR(top.y, 5, 1e-5f);
  const Bounds b = e.to_aabb();
  EXPECT_NEAR(b.min_x, -2, 1e-5f);
  EXPECT_NEAR(b.max_y, 5, 1e-5f);
  EXPECT_FLOAT_EQ(e.area(), 3.1415927f * 10);

  // With a zero axis nothing counts as inside, not even the centre.
  const auto flat = BoundingEllipse::create({0, 0}, {10, 0}, 0);
  for (Point p : pts({{0, 0}, {1, 0}, {100, 100}})) EXPECT_FALSE(flat.contains_point(p));
}

TEST(BoundingEllipse, Overlaps) {
  const auto a = BoundingEllipse::create({0, 0}, {10, 4}, 0);
  EXPECT_TRUE(a.overlaps(a));
  EXPECT_FALSE(a.overlaps(BoundingEllipse::create({7.1f + 5, 0}, {4, 4}, 0)));
  EXPECT_TRUE(a.overlaps(BoundingEllipse::create({6, 0}, {4, 4}, 0)));
  // Within reach but apart: the sampled points decide.
  EXPECT_FALSE(a.overlaps(BoundingEllipse::create({5, 3.5f}, {2, 2}, 0)));
  // A zero-width ellipse cannot contain points, but its own points can lie in the other.
  EXPECT_TRUE(a.overlaps(BoundingEllipse::create({0, 0}, {0, 6}, 0)));
}

TEST(BoundingEllipse, FitOfSecondMoments) {
  EXPECT_FALSE(BoundingEllipse::fit(pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}})).has_value());
  const auto line = BoundingEllipse::fit(pts({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}));
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->angle, 0.0f);
  EXPECT_EQ(line->height, 0.0f);
  // The x values 0 to 4 have variance (4 + 1 + 0 + 1 + 4) / 5 = 2, and the width is twice the
  // standard deviation. Dividing by n - 1 would fail here.
  EXPECT_FLOAT_EQ(line->width, 2 * std::sqrt(2.0f));
  EXPECT_EQ(line->cx, 2.0f);
  EXPECT_TRUE(line->contours.empty());
  const auto tall = BoundingEllipse::fit(pts({{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}));
  EXPECT_EQ(tall->angle, 90.0f);
  // Points on one line are accepted here, although estimate_ellipse must refuse these same five.
  const auto diagonal = BoundingEllipse::fit(pts({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  EXPECT_NEAR(diagonal->angle, 45.0f, 1e-4f);
}

TEST(OverlapOfBarsAndHeads, PolygonTests) {
  const auto stem = RotatedBoundingBox::create({10, 10}, {2, 20}, 0);
  const auto beam = RotatedBoundingBox::create({10, 0}, {30, 2}, 0);
  const auto far = RotatedBoundingBox::create({100, 100}, {2, 20}, 0);
  EXPECT_TRUE(bars_overlap(stem, beam));
  EXPECT_FALSE(bars_overlap(stem, far));
  const auto head = BoundingEllipse::create({12, 20}, {8, 6}, 0);
  EXPECT_TRUE(bar_overlaps_notehead(stem, head));
  EXPECT_FALSE(bar_overlaps_notehead(far, head));

  // Crossing bars: no vertex inside the other, yet the rectangles meet.
  const auto across = RotatedBoundingBox::create({10, 10}, {30, 2}, 0);
  EXPECT_FALSE(bars_overlap(stem, across));
  EXPECT_TRUE(rotated_rects_intersect(stem, across));
  EXPECT_FALSE(rotated_rects_intersect(stem, far));
  // A stored polygon counts for bars_overlap but not for rotated_rects_intersect.
  auto outlined = far;
  // This outline surrounds the stem's corners (9, 20) and (11, 20), while the centre and size
  // still place the bar around (100, 100).
  outlined.polygon = pts({{8, 18}, {12, 18}, {12, 22}, {8, 22}});
  EXPECT_TRUE(bars_overlap(stem, outlined));
  EXPECT_FALSE(rotated_rects_intersect(stem, outlined));
}

TEST(ContourArea, EitherDirection) {
  EXPECT_EQ(contour_area(pts({{0, 0}, {3, 0}, {3, 3}, {0, 3}})), 9.0f);
  EXPECT_EQ(contour_area(pts({{0, 0}, {0, 3}, {3, 3}, {3, 0}})), 9.0f);
  EXPECT_EQ(contour_area(pts({{0, 0}, {3, 3}})), 0.0f);
}

}  // namespace
}  // namespace kyv::geometry
