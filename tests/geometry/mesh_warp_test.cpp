/*
 * Checks piecewise affine maps over a triangle mesh and the image dewarping built on them. Source
 * points are where content is printed, destination points where it belongs. Images are warped
 * backwards: an output pixel is looked up in the destination triangles, mapped to its source
 * position and sampled there. Content outside the mesh stays put, while the fill value serves
 * positions that fall beyond the image. The triangle list is flat, three vertex indices each, and
 * where triangles share a point the first one wins.
 */
#include "geometry/mesh_warp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "geometry/staff_dewarping.hpp"
#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;
using Affine = PiecewiseAffineTransform::AffineTransform;

void expect_near(Point a, Point b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(PiecewiseAffine, EstimateRefusesMismatchedOrTooFewPoints) {
  PiecewiseAffineTransform t;
  // estimate returns an error text, so an empty optional means success.
  ASSERT_FALSE(t.estimate(pts({{0, 0}, {1, 0}, {0, 1}}), pts({{0, 0}, {1, 0}, {0, 1}})).has_value());
  // A refused estimate must leave the earlier fit in place; this copy is what the later check
  // compares against.
  const auto before = t.triangles;
  EXPECT_EQ(t.estimate(pts({{0, 0}, {1, 0}}), pts({{0, 0}, {1, 0}, {0, 1}})),
            "Source and destination point counts must match");
  // Both rules are broken here, and the count mismatch is the one reported.
  EXPECT_EQ(t.estimate(pts({{0, 0}}), pts({{0, 0}, {1, 1}})), "Source and destination point counts must match");
  EXPECT_EQ(t.estimate(pts({{0, 0}, {1, 0}}), pts({{0, 0}, {1, 0}})), "At least 3 points are required");
  EXPECT_EQ(t.triangles, before);
  EXPECT_EQ(t.source.size(), 3u);
}

TEST(PiecewiseAffine, CollinearSourceMapsEveryPointToItself) {
  PiecewiseAffineTransform t;
  // Points on one line span no triangle, yet this is not an error. The mesh is simply empty, and
  // with no triangle to hold a point both directions return it unchanged.
  EXPECT_FALSE(t.estimate(pts({{0, 0}, {1, 1}, {2, 2}}), pts({{5, 0}, {6, 1}, {9, 9}})).has_value());
  EXPECT_TRUE(t.triangles.empty());
  EXPECT_TRUE(t.affines.empty());
  EXPECT_EQ(t.transform_point({1, 1}), (Point{1, 1}));
  EXPECT_EQ(t.inverse_transform_point({6, 1}), (Point{6, 1}));
}

TEST(PiecewiseAffine, MapsTriangleByTriangle) {
  const auto src = pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  auto dst = src;
  dst[2] = {12, 14};  // pull one corner
  PiecewiseAffineTransform t;
  ASSERT_FALSE(t.estimate(src, dst).has_value());
  ASSERT_EQ(t.affines.size(), 2u);
  // A vertex lands on its partner whichever triangle is picked, because the maps agree at shared
  // corners.
  for (std::size_t i = 0; i < src.size(); ++i) expect_near(t.transform_point(src[i]), dst[i]);
  // Outside the hull nothing moves.
  EXPECT_EQ(t.transform_point({20, 20}), (Point{20, 20}));
  // Forward and back again.
  for (Point p : pts({{2, 3}, {7, 8}, {5, 5}, {9, 1}})) expect_near(t.inverse_transform_point(t.transform_point(p)), p);
}

TEST(PiecewiseAffine, SharedEdgeTakesTheFirstTriangle) {
  // Each triangle moves its interior differently; the diagonal belongs to the first.
  const auto src = pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  PiecewiseAffineTransform t;
  ASSERT_FALSE(t.estimate(src, pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}})).has_value());
  // Replace the maps: first triangle shifts by +1 in x, second by -1.
  t.affines[0] = {1, 0, 1, 0, 1, 0};
  // The six numbers are the rows of a 2 by 3 matrix, here x' = x - 1 and y' = y. Overwriting the
  // maps makes them disagree on the diagonal, so the result reveals which one was used.
  t.affines[1] = {1, 0, -1, 0, 1, 0};
  const auto* tri = &t.triangles[0];
  // Indices found in both triangles are the ends of the shared diagonal, whichever way the square
  // was split.
  const std::set<std::uint64_t> first(tri, tri + 3);
  const auto* other = &t.triangles[3];
  std::vector<std::uint64_t> shared;
  for (int k = 0; k < 3; ++k)
    if (first.count(other[k])) shared.push_back(other[k]);
  ASSERT_EQ(shared.size(), 2u);
  const Point mid{(src[shared[0]].x + src[shared[1]].x) / 2, (src[shared[0]].y + src[shared[1]].y) / 2};
  // Either diagonal has its midpoint at (5, 5), so the first map gives x = 6 and the second would
  // give 4.
  EXPECT_EQ(t.transform_point(mid).x, mid.x + 1);
}

TEST(PiecewiseAffine, DegenerateTrianglesMapByTheIdentity) {
  // Source corners come first, then destination corners. These source corners lie on one line, so
  // they determine no unique map.
  const Affine flat = Affine::from_triangle({Point{0, 0}, {1, 1}, {2, 2}}, {Point{5, 5}, {6, 7}, {9, 9}});
  EXPECT_EQ(flat.apply({3, 4}), (Point{3, 4}));
  const Affine shift = Affine::from_triangle({Point{0, 0}, {1, 0}, {0, 1}}, {Point{2, 3}, {3, 3}, {2, 4}});
  expect_near(shift.apply({5, 5}), {7, 8});
}

// A grey image whose pixel (r, c) is 10 r + c.
Array2<std::uint8_t> ramp(std::size_t rows, std::size_t cols) {
  // The largest image used is 8 by 8 and tops out at 77, so the cast loses nothing. With fewer
  // than ten columns, each pixel also has a value of its own.
  Array2<std::uint8_t> img(rows, cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) img.at(r, c) = static_cast<std::uint8_t>(10 * r + c);
  return img;
}

// A warp over the whole image that samples every pixel dx columns to its right.
StaffDewarping shift_by(float dx, std::size_t rows, std::size_t cols) {
  // The corners sit on the centres of the outermost pixels, so the mesh reaches every output
  // pixel.
  const float w = static_cast<float>(cols - 1), h = static_cast<float>(rows - 1);
  auto dst = pts({{0, 0}, {w, 0}, {w, h}, {0, h}});
  auto src = dst;
  for (Point& p : src) p.x += dx;
  return *StaffDewarping::from_points(src, dst);
}

TEST(StaffDewarping, IdentityAndInvalidWarpsChangeNothing) {
  const auto img = ramp(6, 8);
  const auto same = StaffDewarping::from_points(pts({{0, 0}, {7, 0}, {7, 5}, {0, 5}, {3, 2}}),
                                                pts({{0, 0}, {7, 0}, {7, 5}, {0, 5}, {3, 2}}));
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->valid);
  EXPECT_EQ(same->dewarp_image(img, 0), img);

  const StaffDewarping none;
  EXPECT_EQ(none.dewarp_image(img, 9), img);
  Array3<std::uint8_t> colour(3, 3, 4, 17);
  EXPECT_EQ(none.dewarp_image_bgr(colour, 9), colour);
  EXPECT_EQ(none.dewarp_point({2.5f, 3}), (Point{2.5f, 3}));
}

TEST(StaffDewarping, FitFailuresReachOnlyTheErrorText) {
  std::string error;
  EXPECT_FALSE(StaffDewarping::from_points(pts({{0, 0}}), pts({{0, 0}, {1, 1}}), &error).has_value());
  EXPECT_EQ(error, "Source and destination point counts must match");
  EXPECT_FALSE(StaffDewarping::from_points(pts({{0, 0}, {1, 1}}), pts({{0, 0}, {1, 1}}), &error).has_value());
  EXPECT_EQ(error, "At least 3 points are required");
  EXPECT_FALSE(StaffDewarping::from_points({}, pts({{1, 1}})).has_value());
}

TEST(StaffDewarping, SamplingAtTheBorders) {
  const std::size_t rows = 5, cols = 6;
  const auto img = ramp(rows, cols);
  // Ramp values here end at 45, so a filled pixel cannot pass for a sampled one.
  const std::uint8_t fill = 200;
  // A sample blends the columns on either side of its source position, leaving out those beyond
  // the image and rescaling the rest. At x = -0.5 column 0 thus gives its own value; blending in
  // the fill would give 100 in row 0. When no weight is left inside, the fill is used.
  const struct {
    float dx;
    std::size_t col;
    float expected;  // column value sampled; -1: the fill value
  } cases[] = {
      {-1.0f, 0, -1},        // source x = -1: only taps of weight 0 inside
      {-0.5f, 0, 0},         // source x = -0.5: column 0 alone
      {1.0f, cols - 1, -1},  // source x = W
      {0.5f, cols - 1, 5},   // source x = W - 0.5: the last column
      {0.5f, 2, 2.5},        // halfway between columns 2 and 3 rounds up
      {-0.25f, 3, 3},        // 2.75: rounds to 3
  };
  for (const auto& c : cases) {
    const auto out = shift_by(c.dx, rows, cols).dewarp_image(img, fill);
    for (std::size_t r = 0; r < rows; ++r) {
      const int want = c.expected < 0 ? fill : static_cast<int>(std::round(10.0f * r + c.expected));
      EXPECT_EQ(out.at(r, c.col), want) << "dx " << c.dx << " row " << r;
    }
  }
}

TEST(StaffDewarping, ColourChannelsShareTheirTaps) {
  Array3<std::uint8_t> img(4, 4, 3, 0);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      img.at(r, c, 0) = static_cast<std::uint8_t>(c * 10);
      img.at(r, c, 1) = 100;
      img.at(r, c, 2) = static_cast<std::uint8_t>(r * 20);
    }
  const auto warp = shift_by(0.5f, 4, 4);
  const auto out = warp.dewarp_image_bgr(img, 255);
  EXPECT_EQ(out.channels, 3u);
  // Half a column to the right of column 1 gives (10 + 20) / 2 = 15, while the channel that varies
  // by row stays at 20.
  EXPECT_EQ(out.at(1, 1, 0), 15);
  EXPECT_EQ(out.at(1, 1, 1), 100);
  EXPECT_EQ(out.at(1, 1, 2), 20);
  EXPECT_EQ(out.at(2, 3, 0), 30);  // source x 3.5: the last column alone
  EXPECT_THROW(warp.transform.warp_image_bgr(Array3<std::uint8_t>(4, 4, 1, 0), 0), std::invalid_argument);
  // Points go the other way: from where they are printed to where they belong.
  expect_near(warp.dewarp_point({1, 1}), {0.5f, 1});
}

TEST(StaffDewarping, WhereTrianglesFoldOverTheFirstOneSamples) {
  // Moving the first triangle's own corner into the second triangle makes the
  // two destination triangles overlap; the mesh comes from the source alone.
  const auto src = pts({{0, 0}, {12, 0}, {12, 12}, {0, 12}});
  // The undeformed square is fitted first to learn how it is split, since the corner to move
  // depends on that.
  PiecewiseAffineTransform mesh;
  ASSERT_FALSE(mesh.estimate(src, src).has_value());
  ASSERT_EQ(mesh.triangles.size(), 6u);
  const std::set<std::uint64_t> second(mesh.triangles.begin() + 3, mesh.triangles.end());
  std::uint64_t apex = 0, other = 0;
  for (int k = 0; k < 3; ++k)
    if (!second.count(mesh.triangles[k])) apex = mesh.triangles[k];
  for (std::uint64_t v : second)
    if (std::find(mesh.triangles.begin(), mesh.triangles.begin() + 3, v) == mesh.triangles.begin() + 3) other = v;
  auto dst = src;
  // This point is halfway between the centre (6, 6) and the second triangle's own corner: with
  // that corner at (12, 12) it is (9, 9). The first triangle thereby flips across the diagonal and
  // lies wholly within the second.
  dst[apex] = {(src[other].x * 2 + 12) / 4, (src[other].y * 2 + 12) / 4};  // well inside the second triangle
  const auto warp = *StaffDewarping::from_points(src, dst);
  const auto& t = warp.transform;
  // Here k is an offset into the flat index list, 0 or 3, not a triangle number.
  auto tri = [&](const std::vector<Point>& p, std::size_t k) {
    return std::array<Point, 3>{p[t.triangles[k]], p[t.triangles[k + 1]], p[t.triangles[k + 2]]};
  };
  Array2<std::uint8_t> img(14, 14);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(i * 7);
  const auto out = warp.dewarp_image(img, 0);
  int differing = 0;
  for (std::size_t y = 0; y < 14; ++y)
    for (std::size_t x = 0; x < 14; ++x) {
      const Point p{static_cast<float>(x), static_cast<float>(y)};
      const auto d0 = tri(dst, 0), d1 = tri(dst, 3);
      if (!in_triangle(p, d0[0], d0[1], d0[2]) || !in_triangle(p, d1[0], d1[1], d1[2])) continue;
      const Point s0 = Affine::from_triangle(d0, tri(src, 0)).apply(p);
      const Point s1 = Affine::from_triangle(d1, tri(src, 3)).apply(p);
      // Counts the pixels where the two triangles would sample more than one pixel apart. The
      // check after the loops requires several, as otherwise either choice of triangle could pass.
      if (std::hypot(s0.x - s1.x, s0.y - s1.y) > 1) ++differing;
      // The value sampled at the first triangle's source position.
      const StaffDewarping one = *StaffDewarping::from_points({s0, {s0.x + 100, s0.y}, {s0.x, s0.y + 100}},
                                                              {p, {p.x + 100, p.y}, {p.x, p.y + 100}});
      EXPECT_EQ(out.at(y, x), one.dewarp_image(img, 0).at(y, x)) << x << "," << y;
    }
  EXPECT_GT(differing, 3);
}

TEST(StaffDewarping, ContentOutsideTheMeshStays) {
  const auto img = ramp(8, 8);
  // The mesh covers only the top-left corner and pulls it down a row.
  const auto warp = *StaffDewarping::from_points(pts({{0, 1}, {3, 1}, {0, 4}}), pts({{0, 0}, {3, 0}, {0, 3}}));
  const auto out = warp.dewarp_image(img, 0);
  // Output row 0 samples row 1 inside the small triangle. The other two pixels lie outside it and
  // keep their input values instead of the fill.
  EXPECT_EQ(out.at(0, 0), img.at(1, 0));
  EXPECT_EQ(out.at(7, 7), img.at(7, 7));
  EXPECT_EQ(out.at(0, 6), img.at(0, 6));
}

}  // namespace
}  // namespace kyv::geometry

namespace kyv::geometry {
namespace {

TEST(StaffDewarping, AStaffMeshSamplesEachPixelThroughTheFirstTriangleHoldingIt) {
  // A crop's mesh as the staff crops build it: bands of points across the
  // width, each bent by its own wave, the corners fixed.
  const std::size_t rows = 48, cols = 96;
  std::vector<Point> src, dst;
  // The bands lie at y = 4, 17, 30 and 43. The wave moves a point by at most 2.5, less than half
  // their spacing of 13, so bands cannot cross.
  for (int band = 0; band < 4; ++band)
    for (int col = 0; col <= 6; ++col) {
      const float x = 16.0f * static_cast<float>(col), y = 4.0f + 13.0f * static_cast<float>(band);
      src.push_back({x, y});
      dst.push_back({x, y + 2.5f * std::sin(0.7f * static_cast<float>(col + band))});
    }
  // The corners lie one past the last pixel centres, at 96 and 48, so the mesh encloses the whole
  // crop.
  for (const Point c : {Point{0, 0}, Point{96, 0}, Point{0, 48}, Point{96, 48}}) {
    src.push_back(c);
    dst.push_back(c);
  }
  const auto warp = *StaffDewarping::from_points(src, dst);
  const auto& t = warp.transform;
  Array2<std::uint8_t> img(rows, cols);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(i * 37 % 251);
  const auto out = warp.dewarp_image(img, 0);
  auto tri = [&](const std::vector<Point>& p, std::size_t k) {
    return std::array<Point, 3>{p[t.triangles[k]], p[t.triangles[k + 1]], p[t.triangles[k + 2]]};
  };
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) {
      const Point p{static_cast<float>(x), static_cast<float>(y)};
      Point s = p;
      // This plain search in list order is the reference for the warp's choice of triangle.
      // Without the break the last match would win instead of the first.
      for (std::size_t k = 0; k + 2 < t.triangles.size(); k += 3) {
        const auto d = tri(t.destination, k);
        if (!in_triangle(p, d[0], d[1], d[2])) continue;
        s = Affine::from_triangle(d, tri(t.source, k)).apply(p);
        break;
      }
      // A pure shift taking p to s, so its pixel at p holds the input sampled at s. It uses the
      // same sampler, so what is compared is the choice of triangle and its map, not the
      // interpolation.
      const StaffDewarping one = *StaffDewarping::from_points({s, {s.x + 100, s.y}, {s.x, s.y + 100}},
                                                              {p, {p.x + 100, p.y}, {p.x, p.y + 100}});
      // One grey level of slack allows for the two maps rounding differently. ASSERT stops at the
      // first bad pixel instead of reporting up to 4,608 of them.
      ASSERT_NEAR(out.at(y, x), one.dewarp_image(img, 0).at(y, x), 1) << x << "," << y;
    }
}

}  // namespace
}  // namespace kyv::geometry
