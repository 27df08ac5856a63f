#include "geometry/triangulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace kyv::geometry::delaunator {
namespace {

int sign(double v) { return (v > 0) - (v < 0); }

TEST(Orient2d, ExactSignNearALine) {
  // The plain determinant is 0 for the first four; their exact signs differ.
  const struct {
    DPoint a, b, c;
    int sign;
  } cases[] = {
      {{0.5000000000000042, 0.5000000000000049}, {12, 12}, {24, 24}, 1},
      {{0.5000000000000037, 0.5000000000000019}, {12, 12}, {24, 24}, -1},
      {{0.49999999999999667, 0.499999999999996}, {12, 12}, {24, 24}, -1},
      {{0.49999999999999967, 0.5000000000000011}, {12, 12}, {24, 24}, 1},
      {{0.5, 0.5}, {12, 12}, {24, 24}, 0},
      {{0, 0}, {1, 0}, {0, 1}, 1},
      {{0, 0}, {0, 1}, {1, 0}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(sign(orient2d(c.a, c.b, c.c)), c.sign) << c.a.x << "," << c.a.y;
}

TEST(Triangulate, SmallAndDegenerateSets) {
  EXPECT_TRUE(triangulate({}).triangles.empty());
  EXPECT_TRUE(triangulate({}).hull.empty());

  const auto one = triangulate({{3, 4}});
  EXPECT_TRUE(one.triangles.empty());
  EXPECT_EQ(one.hull, (std::vector<std::uint64_t>{0}));

  const auto two = triangulate({{5, 0}, {1, 0}});
  EXPECT_TRUE(two.triangles.empty());
  EXPECT_EQ(two.hull, (std::vector<std::uint64_t>{1, 0}));

  const auto line = triangulate({{0, 0}, {2, 2}, {1, 1}});
  EXPECT_TRUE(line.triangles.empty());
  EXPECT_TRUE(line.halfedges.empty());
  EXPECT_EQ(line.hull, (std::vector<std::uint64_t>{0, 2, 1}));

  // A vertical line orders by y; copies of a point appear once.
  const auto vertical = triangulate({{1, 5}, {1, 2}, {1, 9}, {1, 2}});
  EXPECT_EQ(vertical.hull, (std::vector<std::uint64_t>{1, 0, 2}));

  const auto same = triangulate({{7, 7}, {7, 7}, {7, 7}});
  EXPECT_TRUE(same.triangles.empty());
  EXPECT_EQ(same.hull, (std::vector<std::uint64_t>{0}));
}

TEST(Triangulate, SquareIsTwoTrianglesSharingAnEdge) {
  const auto t = triangulate({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_EQ(t.triangles.size(), 6u);
  ASSERT_EQ(t.halfedges.size(), 6u);
  std::vector<std::size_t> inner;
  for (std::size_t i = 0; i < 6; ++i)
    if (t.halfedges[i] != EMPTY) inner.push_back(i);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(t.halfedges[inner[0]], inner[1]);
  EXPECT_EQ(t.halfedges[inner[1]], inner[0]);
  EXPECT_NE(inner[0] / 3, inner[1] / 3);
  EXPECT_EQ(std::set<std::uint64_t>(t.hull.begin(), t.hull.end()), (std::set<std::uint64_t>{0, 1, 2, 3}));
}

TEST(Triangulate, CentreOfTheBoundsIsNeverTheFirstSeed) {
  // (5, 5) lies on the bounding-box midpoint, so the first seed is the lowest
  // index at the next distance, (0, 0); its nearest point is (5, 5); of the
  // rest, (10, 0) comes first with the smallest circumcircle (r^2 = 25, tied
  // with (0, 10)); the three are already clockwise.
  const auto t = triangulate({{5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ASSERT_EQ(t.triangles.size(), 12u);
  EXPECT_EQ(std::vector<std::uint64_t>(t.triangles.begin(), t.triangles.begin() + 3),
            (std::vector<std::uint64_t>{1, 0, 2}));
  EXPECT_EQ(t.hull.size(), 4u);
}

TEST(Triangulate, CopiesFollowingEachOtherAddNothing) {
  const auto t = triangulate({{0, 0}, {4, 0}, {0, 4}, {4, 4}, {4, 4}, {2, 1}, {2, 1}});
  const auto u = triangulate({{0, 0}, {4, 0}, {0, 4}, {4, 4}, {2, 1}});
  EXPECT_EQ(t.triangles.size(), u.triangles.size());
}

TEST(Triangulate, APointWithin2ToTheMinus51OfThePreviousIsSkipped) {
  // Point 1 lies just outside the corner (0, 0); it is a distinct point and
  // would become a hull corner of its own, but it follows (0, 0) in the
  // distance order (the seeds' circumcentre is (0.25, 2), and its distance
  // equals that of (0, 0) in double precision, lower index first) and is
  // closer than 2^-51 in both coordinates.
  const auto t = triangulate({{0, 0}, {-1e-17, -1e-17}, {4, 0}, {4, 4}, {0, 4}, {2, 1}});
  EXPECT_EQ(std::set<std::uint64_t>(t.hull.begin(), t.hull.end()), (std::set<std::uint64_t>{0, 2, 3, 4}));
  EXPECT_EQ(t.triangles.size() / 3, 4u);
  for (std::uint64_t i : t.triangles) EXPECT_NE(i, 1u);
}

// Sign of the in-circle determinant of integer points: positive when d lies
// strictly inside the circle through a, b, c taken counter-clockwise. Exact in
// 128-bit integers for coordinates up to about 10^7.
int in_circle_sign(const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& d) {
  auto v = [](double x) {
    EXPECT_EQ(x, std::trunc(x)) << "the exact check needs integer coordinates";
    return static_cast<__int128>(x);
  };
  const __int128 adx = v(a.x) - v(d.x), ady = v(a.y) - v(d.y);
  const __int128 bdx = v(b.x) - v(d.x), bdy = v(b.y) - v(d.y);
  const __int128 cdx = v(c.x) - v(d.x), cdy = v(c.y) - v(d.y);
  const __int128 det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                       (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  return (det > 0) - (det < 0);
}

// Checks halfedge symmetry, one orientation for all triangles, the Delaunay
// property (exactly, on integer points) and that the triangles tile the hull.
void expect_valid_delaunay(const std::vector<DPoint>& p, const Triangulation& t) {
  const std::size_t m = t.triangles.size();
  ASSERT_EQ(m % 3, 0u);
  ASSERT_EQ(t.halfedges.size(), m);
  double area = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint64_t o = t.halfedges[i];
    if (o == EMPTY) continue;
    ASSERT_LT(o, m);
    EXPECT_EQ(t.halfedges[o], i);
    // Opposite half-edges run between the same two points, in reverse.
    EXPECT_EQ(t.triangles[i], t.triangles[o - o % 3 + (o + 1) % 3]);
  }
  for (std::size_t k = 0; k < m; k += 3) {
    const DPoint &a = p[t.triangles[k]], &b = p[t.triangles[k + 1]], &c = p[t.triangles[k + 2]];
    const double o = orient2d(a, b, c);
    EXPECT_LT(o, 0.0) << "triangle " << k / 3;
    area += -o / 2;
    // Triangles run clockwise: a, c, b is the counter-clockwise order.
    for (const DPoint& q : p) EXPECT_LE(in_circle_sign(a, c, b, q), 0) << "triangle " << k / 3;
  }
  double hull_area = 0;
  for (std::size_t i = 0; i < t.hull.size(); ++i) {
    const DPoint& a = p[t.hull[i]];
    const DPoint& b = p[t.hull[(i + 1) % t.hull.size()]];
    hull_area += a.x * b.y - b.x * a.y;
  }
  EXPECT_NEAR(area, std::fabs(hull_area) / 2, 1e-6 * std::fabs(hull_area));
}

TEST(Triangulate, RandomPointsGiveADelaunayMesh) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> u(-1000000, 1000000);
  std::vector<DPoint> p(400);
  for (DPoint& q : p) q = {double(u(rng)), double(u(rng))};
  const auto t = triangulate(p);
  expect_valid_delaunay(p, t);
  // In general position every point is a vertex: 2n - 2 - h triangles.
  EXPECT_EQ(t.triangles.size() / 3, 2 * p.size() - 2 - t.hull.size());
}

TEST(Triangulate, GridWithManyCocircularPoints) {
  std::vector<DPoint> p;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) p.push_back({x * 1.0, y * 1.0});
  const auto t = triangulate(p);
  expect_valid_delaunay(p, t);
  EXPECT_EQ(t.triangles.size() / 3, 2u * 14 * 11);
}

TEST(Triangulate, AFlipAcrossTheHullKeepsTheHullTriangleOfItsPoint) {
  // A flip here turns a hull edge over, and the hull point that named the old
  // slot must name the new one: without that, a later triangle links to a
  // stale slot and the half-edges lose their symmetry.
  const std::vector<DPoint> p = {{1, 0}, {1, 4}, {1, 5}, {4, 4}, {6, 3}, {6, 6}, {4, 5},
                                 {5, 1}, {6, 6}, {2, 4}, {1, 4}, {1, 3}, {0, 6}};
  const auto t = triangulate(p);
  expect_valid_delaunay(p, t);
  EXPECT_EQ(t.hull, (std::vector<std::uint64_t>{7, 0, 12, 5, 4}));
}

TEST(Triangulate, PointsWithoutNumbersDoNotBreakTheBuild) {
  std::vector<DPoint> p = {{0, 0}, {10, 0}, {0, 10}, {NAN, 3}, {4, NAN}, {10, 10}, {INFINITY, 1}};
  const auto t = triangulate(p);
  for (std::uint64_t i : t.triangles) EXPECT_LT(i, p.size());
}

}  // namespace
}  // namespace kyv::geometry::delaunator
