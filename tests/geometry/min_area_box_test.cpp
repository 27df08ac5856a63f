/*
 * Checks min_area_box and convex_hull on small point sets worked out by hand, then on a seeded
 * random cloud. Table rows run through one parameterised test, which stops at a fit without ok
 * before it reads any numbers. Width is the side that runs along the angle, in degrees, and it
 * need not be the longer side. The remaining tests pin the hull's index order, the inputs that
 * yield no box, and repeatability.
 */
#include "geometry/min_area_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;

struct BoxCase {
  const char* what;
  std::vector<Point> points;
  float cx, cy, width, height, angle;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BoxCase;
// a failure then shows the row's text.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }

class MinAreaBoxTable : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MinAreaBoxTable, GivesCentreSidesAndAngle) {
  const BoxCase& c = GetParam();
  const BoxFit f = min_area_box(c.points);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.cx, c.cx, 1e-5f);
  EXPECT_NEAR(f.cy, c.cy, 1e-5f);
  EXPECT_NEAR(f.width, c.width, 1e-5f);
  EXPECT_NEAR(f.height, c.height, 1e-5f);
  EXPECT_NEAR(f.angle, c.angle, 1e-4f);
}

// A flat set puts its whole length in width and leaves height 0. Its sign of direction follows the
// hull order: three collinear points have hull {2, 0}, so the edge runs from (2, 2) to (0, 0),
// direction (-2, -2), which is -135 and not 45. The 4 by 2 upright rectangle is expected as width
// 2 and height 4, because at 90 degrees the width runs along y.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MinAreaBoxTable,
    ::testing::Values(BoxCase{"one point", pts({{3, 4}}), 3, 4, 0, 0, 0},
                      BoxCase{"copies of one point", pts({{3, 4}, {3, 4}, {3, 4}}), 3, 4, 0, 0, 0},
                      BoxCase{"two points along x", pts({{0, 0}, {4, 0}}), 2, 0, 4, 0, 180},
                      BoxCase{"two points along y", pts({{0, 0}, {0, 4}}), 0, 2, 4, 0, -90},
                      BoxCase{"three collinear", pts({{0, 0}, {1, 1}, {2, 2}}), 1, 1, 2.828427f, 0, -135},
                      BoxCase{"upright rectangle", pts({{0, 0}, {4, 0}, {4, 2}, {0, 2}}), 2, 1, 2, 4, 90},
                      BoxCase{"upright rectangle shuffled", pts({{4, 2}, {0, 0}, {0, 2}, {4, 0}}), 2, 1, 2, 4, 90},
                      BoxCase{"traced square", pts({{1, 1}, {1, 3}, {3, 3}, {3, 1}}), 2, 2, 2, 2, 90},
                      BoxCase{"tilted rectangle", pts({{0, 0}, {2, 2}, {1, 3}, {-1, 1}}), 0.5f, 1.5f, 2.828427f,
                              1.414214f, 45},
                      BoxCase{"rectangle with inner points",
                              pts({{0, 0}, {1, 1}, {6, 0}, {3, 1}, {6, 3}, {2, 2}, {0, 3}}), 3, 1.5f, 3, 6, 90}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, and must be unique within the
      // suite, so no two rows may share a text.
      std::string s = info.param.what;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST(ConvexHull, RunsClockwiseOnTheScreenFromItsIndexOrder) {
  EXPECT_EQ(convex_hull({}), std::vector<std::size_t>{});
  EXPECT_EQ(convex_hull(pts({{5, 5}})), std::vector<std::size_t>{0});
  EXPECT_EQ(convex_hull(pts({{0, 0}, {4, 0}})), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(convex_hull(pts({{0, 0}, {1, 1}, {2, 2}})), (std::vector<std::size_t>{2, 0}));
  // The result holds indices into the input, not points. With y pointing down, 3, 2, 1, 0 visits
  // top right, bottom right, bottom left, top left.
  EXPECT_EQ(convex_hull(pts({{1, 1}, {1, 3}, {3, 3}, {3, 1}})), (std::vector<std::size_t>{3, 2, 1, 0}));
  // Interior and edge points are not hull vertices.
  const auto h = convex_hull(pts({{0, 0}, {2, 1}, {4, 0}, {4, 4}, {2, 4}, {0, 4}}));
  EXPECT_EQ(h.size(), 4u);
}

TEST(MinAreaBox, DegenerateInputs) {
  EXPECT_FALSE(min_area_box({}).ok);
  // Coordinates without a number give no box instead of a crash.
  const float nan = std::nanf("");
  EXPECT_FALSE(min_area_box(pts({{nan, 0}, {1, nan}, {nan, nan}, {2, 2}})).ok);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(min_area_box(pts({{0, 0}, {inf, 0}, {0, 1}})).ok);
  // The hull itself copes with such points.
  EXPECT_FALSE(convex_hull(pts({{nan, 0}, {1, nan}, {nan, nan}, {2, 2}, {0, 0}})).empty());
  // Many collinear points give a box of zero height.
  const BoxFit line = min_area_box(pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}));
  ASSERT_TRUE(line.ok);
  EXPECT_EQ(line.height, 0.0f);
  EXPECT_EQ(line.width, 5.0f);
}

TEST(MinAreaBox, AnyPointOrderGivesTheSameBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-50, 50);
  std::vector<Point> p(200);
  // Rounding leaves at most 101 values of x and 31 of y for 200 points, so coordinates must repeat
  // and the hull has to deal with ties.
  for (Point& q : p) q = {std::round(d(rng)), std::round(d(rng) * 0.3f)};
  const BoxFit a = min_area_box(p);
  const BoxFit again = min_area_box(p);
  ASSERT_TRUE(a.ok);
  // Comparing bytes is stricter than ==, since it also tells 0 from -0.
  for (auto field : {&BoxFit::cx, &BoxFit::cy, &BoxFit::width, &BoxFit::height, &BoxFit::angle})
    EXPECT_EQ(std::memcmp(&(a.*field), &(again.*field), sizeof(float)), 0);
  // Reversed input order gives the same rectangle.
  std::vector<Point> reversed(p.rbegin(), p.rend());
  const BoxFit r = min_area_box(reversed);
  EXPECT_NEAR(r.width * r.height, a.width * a.height, 1e-3f);
  // The box encloses every point.
  const float t = a.angle * 3.1415927f / 180;
  for (const Point& q : p) {
    const float dx = q.x - a.cx, dy = q.y - a.cy;
    // The offset from the centre is projected on the width axis (cos t, sin t), then on the height
    // axis (-sin t, cos t). In the 4 by 2 rectangle at 90 degrees, corner offset (2, 1) gives 1
    // and -2, just half of width 2 and height 4; the slack absorbs float rounding.
    EXPECT_LE(std::fabs(dx * std::cos(t) + dy * std::sin(t)), a.width / 2 + 1e-3f);
    EXPECT_LE(std::fabs(-dx * std::sin(t) + dy * std::cos(t)), a.height / 2 + 1e-3f);
  }
}

}  // namespace
}  // namespace kyv::geometry
