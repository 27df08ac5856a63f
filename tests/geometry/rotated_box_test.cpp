/*
 * Covers the rotated box from its angle fold to the geometry built on it: corners, bounds,
 * containment, overlap and the joining of line fragments. Factories fold the angle into [-90, 90)
 * but keep the given numbers in the raw fields, and the sides stay as passed. Pairwise predicates
 * are run in both directions where the tables allow it, since their answer must not depend on
 * which box is asked. Coordinates are page coordinates with y growing downward.
 */
#include "geometry/rotated_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;

// The angle fold as repeated steps of 180, the way it is defined.
float stepwise_fold(float a) {
  while (a >= 180.0f) a -= 180.0f;
  while (a < -180.0f) a += 180.0f;
  // The loops leave a in [-180, 180), so a single half turn is enough here: 270 becomes 90 in the
  // loop and -90 on this line.
  if (a >= 90.0f) return a - 180.0f;
  if (a < -90.0f) return a + 180.0f;
  return a;
}

TEST(NormalizeAngle, FoldsIntoHalfOpenRange) {
  const struct {
    float in, out;
  } cases[] = {{90, -90}, {-90, -90},     {180, 0},  {135, -45}, {-135, 45},  {270, -90}, {450, -90},
               {0, 0},    {89.5f, 89.5f}, {-360, 0}, {-540, 0},  {-200, -20}, {-180, 0},  {359.75f, -0.25f}};
  for (const auto& c : cases) EXPECT_EQ(RotatedBoundingBox::normalize_angle(c.in), c.out) << c.in;
}

TEST(NormalizeAngle, MatchesStepwiseFoldBitForBit) {
  // Exact equality is fair at these sizes: 180 is a multiple of the float spacing and each step
  // shrinks the value, so no subtraction in the stepwise version rounds.
  for (float a : {1000.3f, -1000.3f, 12345.678f, -98765.4f, 179.99998f, -180.00002f, 3.0e6f + 0.5f, -7.5e6f})
    EXPECT_EQ(RotatedBoundingBox::normalize_angle(a), stepwise_fold(a)) << a;
}

TEST(NormalizeAngle, ReturnsForAnglesWithoutADirection) {
  const float inf = std::numeric_limits<float>::infinity();
  // Infinity minus 180 is still infinity, so a plain subtraction loop would never end; NaN is the
  // agreed result.
  EXPECT_TRUE(std::isnan(RotatedBoundingBox::normalize_angle(inf)));
  EXPECT_TRUE(std::isnan(RotatedBoundingBox::normalize_angle(-inf)));
  EXPECT_TRUE(std::isnan(RotatedBoundingBox::normalize_angle(std::nanf(""))));
  // Finite but far too large for steps of 180 to change it.
  for (float a : {1.0e30f, -3.0e38f, 8.0e9f}) {
    // Near 8.0e9 neighbouring floats lie 512 apart, so taking away 180 rounds straight back to the
    // same value. Only the range is checked.
    const float r = RotatedBoundingBox::normalize_angle(a);
    EXPECT_GE(r, -90.0f) << a;
    EXPECT_LT(r, 90.0f) << a;
  }
}

TEST(RotatedBox, FactoriesKeepTheGivenNumbers) {
  const auto b = RotatedBoundingBox::create({1, 2}, {30, 10}, 90);
  EXPECT_EQ(b.angle, -90.0f);
  EXPECT_EQ(b.raw_angle, 90.0f);
  EXPECT_EQ(b.width, 30.0f);
  EXPECT_EQ(b.height, 10.0f);
  EXPECT_TRUE(b.contours.empty());
  EXPECT_TRUE(b.polygon.empty());
  EXPECT_EQ(b.contour_index, 0u);

  // The sides are never exchanged by the fold: 120 degrees is stored as -60.
  const auto turned = RotatedBoundingBox::with_contours({0, 0}, {5, 3}, 120, {pts({{0, 0}, {1, 1}})});
  EXPECT_EQ(turned.angle, -60.0f);
  EXPECT_EQ(turned.width, 5.0f);
  EXPECT_EQ(turned.raw_width, 5.0f);
  ASSERT_EQ(turned.contours.size(), 1u);
  EXPECT_EQ(turned.contours[0], pts({{0, 0}, {1, 1}}));
}

TEST(RotatedBox, CornersBoundsAndRanges) {
  const auto b = RotatedBoundingBox::create({10, 20}, {4, 2}, 0);
  const auto e = b.calculate_edges();
  // The order is top left, top right, bottom right, bottom left, whereas box_corners starts at the
  // bottom left.
  EXPECT_EQ(std::vector<Point>(e.begin(), e.end()), pts({{8, 19}, {12, 19}, {12, 21}, {8, 21}}));
  EXPECT_EQ(b.to_aabb(), (Bounds{8, 19, 12, 21}));
  EXPECT_EQ(b.y_range(), (Range{19, 21}));
  EXPECT_EQ(b.x_range(), (Range{8, 12}));
  EXPECT_EQ(b.top_left(), (Point{8, 19}));
  EXPECT_EQ(b.top_right(), (Point{12, 19}));
  EXPECT_EQ(b.bottom_left(), (Point{8, 21}));
  EXPECT_EQ(b.bottom_right(), (Point{12, 21}));

  const auto upright = RotatedBoundingBox::create({10, 20}, {4, 2}, 90);
  const Range yr = upright.y_range();
  // The side of 4 now stands upright, giving 20 - 2 and 20 + 2. A tolerance is needed because 90
  // degrees has no exact value in radians.
  EXPECT_NEAR(yr.low, 18.0f, 1e-5f);
  EXPECT_NEAR(yr.high, 22.0f, 1e-5f);
  // Upright corners ignore the angle.
  EXPECT_EQ(upright.top_left(), (Point{8, 19}));

  const auto other = RotatedBoundingBox::create({0, 0}, {2, 2}, 0);
  EXPECT_EQ(b.union_aabb(other), (Bounds{-1, -1, 12, 21}));
}

TEST(RotatedBox, ContainsPointWithEdgesIncluded) {
  const auto b = RotatedBoundingBox::create({0, 0}, {4, 2}, 90);  // 2 wide and 4 high on the page
  EXPECT_TRUE(b.contains_point({0, 1.9f}));
  EXPECT_TRUE(b.contains_point({1, 0}));
  EXPECT_FALSE(b.contains_point({1.5f, 0}));
  EXPECT_FALSE(b.contains_point({0, 2.5f}));
}

TEST(RotatedBox, OverlapTests) {
  const auto a = RotatedBoundingBox::create({0, 0}, {4, 4}, 0);
  struct Case {
    const char* what;
    RotatedBoundingBox other;
    // Expected from is_overlapping, which needs a corner of one box in or on the other; the next
    // field is for intersects, which also sees boxes that cross.
    bool overlapping;
    bool intersecting;
  };
  const Case cases[] = {
      {"identical", a, true, true},
      {"far apart", RotatedBoundingBox::create({100, 0}, {4, 4}, 0), false, false},
      {"corner on the other's edge", RotatedBoundingBox::create({4, 1}, {4, 4}, 0), true, true},
      {"just apart", RotatedBoundingBox::create({4.1f, 0}, {4, 4}, 0), false, false},
      {"turned, corner inside", RotatedBoundingBox::create({3, 0}, {2, 2}, 45), true, true},
      // A plus sign: no corner of either lies inside the other.
      {"crossing", RotatedBoundingBox::create({0, 0}, {1, 20}, 0), false, true},
  };
  const auto bar = RotatedBoundingBox::create({0, 0}, {20, 1}, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(a.is_overlapping(c.other), c.overlapping) << c.what;
    EXPECT_EQ(c.other.is_overlapping(a), c.overlapping) << c.what;
    EXPECT_EQ(a.intersects(c.other), c.intersecting) << c.what;
  }
  const auto cross = RotatedBoundingBox::create({0, 0}, {1, 20}, 0);
  EXPECT_FALSE(bar.is_overlapping(cross));
  EXPECT_TRUE(bar.intersects(cross));
  // Separated only along a turned box's own axis.
  const auto diamond = RotatedBoundingBox::create({3.2f, 3.2f}, {2, 2}, 45);
  // The bounds do overlap, as the diamond reaches left to 3.2 - 1.414 = 1.786, short of 2. Along
  // the diagonal the centres are 4.525 apart, but the half extents add up to only 2.828 + 1 =
  // 3.828, so that axis must be tested too.
  EXPECT_FALSE(a.intersects(diamond));
}

TEST(RotatedBox, ExtrapolatedOverlapOfLineFragments) {
  // Unit of length for the joining rule; gaps and offsets in the table are multiples of it. The
  // left box ends at x = 10 and the box at 60 starts at 50, a gap of 40 or 4u.
  const float u = 10.0f;
  const auto left = RotatedBoundingBox::create({0, 100}, {20, 2}, 0);
  struct Case {
    const char* what;
    RotatedBoundingBox right;
    bool continues;
  };
  const Case cases[] = {
      {"ends 4u apart", RotatedBoundingBox::create({60, 100}, {20, 2}, 0), true},
      {"ends 12u apart", RotatedBoundingBox::create({140, 100}, {20, 2}, 0), false},
      {"parallel, u/2 lower", RotatedBoundingBox::create({60, 105}, {20, 2}, 0), false},
      {"parallel, u/4 lower", RotatedBoundingBox::create({60, 102.5f}, {20, 2}, 0), true},
      // Slanted fragments whose centre lines meet at the midpoint.
      {"slanted to meet", RotatedBoundingBox::create({60, 130}, {20, 2}, 45), true},
      {"slanted to miss", RotatedBoundingBox::create({60, 140}, {20, 2}, 45), false},
  };
  // For the slanted rows, take x = 30, midway between the centres: the 45 degree line through (60,
  // 130) is at 130 - 30 = 100 there, level with the left fragment, while the one through (60, 140)
  // is at 110, a whole u off.
  for (const Case& c : cases) {
    EXPECT_EQ(left.is_overlapping_extrapolated(c.right, u), c.continues) << c.what;
    EXPECT_EQ(c.right.is_overlapping_extrapolated(left, u), c.continues) << c.what;
  }
  // Each fragment's line extended by its own slope.
  const auto a = RotatedBoundingBox::create({0, 0}, {20, 2}, 10);
  // This centre lies on the first box's own centre line, about 7.05 lower. Level fragments are
  // already refused at an offset of 5, so the slope has to be taken into account.
  const auto b = RotatedBoundingBox::create({40, 40 * std::tan(10 * 3.1415927f / 180)}, {20, 2}, 10);
  EXPECT_TRUE(a.is_overlapping_extrapolated(b, u));
}

TEST(RotatedBox, IncreaseSizeKeepsEverythingElse) {
  auto b = RotatedBoundingBox::with_contours({5, 5}, {4, 2}, 30, {pts({{1, 1}})});
  // Values other than the defaults, empty and 0, make a field lost in the copy show up.
  b.polygon = pts({{0, 0}, {9, 0}, {9, 9}});
  b.contour_index = 7;
  const auto g = b.increase_size(1);
  // The amount is added on both sides, so 4 + 2 * 1 = 6, while raw_width stays at 4.
  EXPECT_EQ(g.width, 6.0f);
  EXPECT_EQ(g.height, 4.0f);
  EXPECT_EQ(g.angle, b.angle);
  EXPECT_EQ(g.polygon, b.polygon);
  EXPECT_EQ(g.contours, b.contours);
  EXPECT_EQ(g.contour_index, 7u);
  EXPECT_EQ(g.raw_width, 4.0f);
}

}  // namespace
}  // namespace kyv::geometry
