/*
 * Pins the polygon helpers with small integer shapes whose answers can be checked by hand: corner
 * order, point against polygon, and two different notions of overlap. polygons_overlap looks only
 * at vertices, while rect_intersection_kind also recognises shapes that cross without containing
 * each other's corners, so the plus sign gets opposite answers from the two.
 */
#include "geometry/polygon.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;

std::vector<Point> as_list(const std::array<Point, 4>& a) { return {a.begin(), a.end()}; }

TEST(BoxCorners, OrderAndTruncation) {
  EXPECT_EQ(as_list(box_corners(10, 20, 4, 2, 0)), pts({{8, 21}, {8, 19}, {12, 19}, {12, 21}}));
  EXPECT_EQ(as_list(box_corners_truncated(10.6f, 20.6f, 4, 2, 0)), pts({{8, 21}, {8, 19}, {12, 19}, {12, 21}}));
  // Truncation goes toward zero: -10.6 - 2 = -12.6 becomes -12, not -13.
  EXPECT_EQ(as_list(box_corners_truncated(-10.6f, 0, 4, 2, 0)), pts({{-12, 1}, {-12, -1}, {-8, -1}, {-8, 1}}));
  const auto far = box_corners_truncated(1e20f, std::nanf(""), 2, 2, 0);
  // Huge values saturate at the int limit, and 2147483647 has no exact float, so it reads back as
  // 2147483648. The NaN ordinate becomes 0 after the half height is added; converting the centre
  // first would give 1.
  EXPECT_EQ(far[0].x, 2147483648.0f);
  EXPECT_EQ(far[0].y, 0.0f);
}

TEST(PointPolygonTest, SquareTable) {
  const auto sq = pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  // Without measure the result is only 1 inside, 0 on the boundary or -1 outside, and (2, 4.5)
  // counts as on the edge y = 4. With measure it is the signed distance to the nearest boundary
  // point: (-3, -4) is nearest to corner (0, 0), hence -5.
  const struct {
    float x, y;
    bool measure;
    float expected;
  } cases[] = {
      {2, 2, false, 1}, {5, 2, false, -1}, {4, 2, false, 0}, {0, 0, false, 0},   {2, 4.5f, false, 0},
      {2, 1, true, 1},  {6, 2, true, -2},  {4, 2, true, 0},  {-3, -4, true, -5},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(point_polygon_test(sq, c.measure, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(PointPolygonTest, TooFewVertices) {
  EXPECT_EQ(point_polygon_test(pts({{1, 1}}), false, 1, 1), -1.0f);
  // One vertex has no edge to measure from, so the distance is 0 even for a point well away from
  // it.
  EXPECT_EQ(point_polygon_test(pts({{1, 1}}), true, 5, 5), 0.0f);
  EXPECT_EQ(point_polygon_test({}, false, 0, 0), -1.0f);
  // Two vertices make a closed segment: points on it are on the polygon.
  EXPECT_EQ(point_polygon_test(pts({{0, 0}, {4, 0}}), false, 2, 0), 0.0f);
}

TEST(PolygonsOverlap, ByVertices) {
  const auto a = pts({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  EXPECT_TRUE(polygons_overlap(a, pts({{2, 0}, {4, 0}, {4, 2}, {2, 2}})));  // shared edge
  EXPECT_TRUE(polygons_overlap(a, pts({{1, 1}, {9, 1}, {9, 9}, {1, 9}})));
  EXPECT_FALSE(polygons_overlap(a, pts({{5, 5}, {6, 5}, {6, 6}})));
  // A plus sign: no vertex of either lies inside the other.
  EXPECT_FALSE(polygons_overlap(pts({{-5, -1}, {5, -1}, {5, 1}, {-5, 1}}), pts({{-1, -5}, {1, -5}, {1, 5}, {-1, 5}})));
}

TEST(RectIntersectionKind, Table) {
  // Each box is centre x, centre y, width, height, angle. Containment is full whichever box comes
  // first, and mere contact along an edge or at a corner already counts as partial.
  const struct {
    const char* what;
    Rect5 a, b;
    int kind;
  } cases[] = {
      {"equal", {0, 0, 4, 2, 0}, {0, 0, 4, 2, 0}, kFullIntersection},
      {"small inside large", {0, 0, 2, 2, 0}, {0, 0, 10, 10, 0}, kFullIntersection},
      {"large around small", {0, 0, 10, 10, 0}, {0, 0, 2, 2, 0}, kFullIntersection},
      {"centres one apart", {0, 0, 2, 2, 0}, {1, 0, 2, 2, 0}, kPartialIntersection},
      {"far apart", {0, 0, 2, 2, 0}, {50, 50, 2, 2, 0}, kNoIntersection},
      {"touching along an edge", {0, 0, 2, 2, 0}, {2, 0, 2, 2, 0}, kPartialIntersection},
      {"touching at a corner", {0, 0, 2, 2, 0}, {2, 2, 2, 2, 0}, kPartialIntersection},
      {"square and its turn", {0, 0, 2, 2, 0}, {0, 0, 2, 2, 45}, kFullIntersection},
      {"crossing like a plus", {0, 0, 10, 1, 0}, {0, 0, 1, 10, 0}, kPartialIntersection},
      {"zero-area box inside", {0, 0, 0, 0, 0}, {0, 0, 4, 4, 0}, kFullIntersection},
  };
  for (const auto& c : cases) EXPECT_EQ(rect_intersection_kind(c.a, c.b), c.kind) << c.what;
}

}  // namespace
}  // namespace kyv::geometry
