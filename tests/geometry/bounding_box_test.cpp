/*
 * Pins down the arithmetic of upright boxes and of the point-list helpers on small inputs whose
 * results can be worked out by hand. The box tests cut, blank and grow boxes against images filled
 * by counting_image, where a pixel's value tells its position. The helper tests feed parallel x
 * and y lists or contours and cover empty, degenerate and NaN input. The tests share no state and
 * can run in any order.
 */
#include "geometry/bounding_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::pts;

// The pixel at (row, column) holds row * cols + column + 1, so in a 4 by 4 image (1, 1) holds 6.
// Images must stay at 255 pixels or fewer for the values to be distinct and non-zero.
Array2<std::uint8_t> counting_image(std::size_t rows, std::size_t cols) {
  Array2<std::uint8_t> img(rows, cols);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(i + 1);
  return img;
}

TEST(BoundingBox, CentreContainsAndCoords) {
  const BoundingBox b{2, 3, 4, 6, {}, 0};
  EXPECT_EQ(b.center(), (Point{4, 6}));
  EXPECT_EQ(b.as_coords(), (Bounds{2, 3, 6, 9}));
  EXPECT_TRUE(b.contains_point({6, 5}));  // right edge
  EXPECT_TRUE(b.contains_point({2, 9}));
  EXPECT_FALSE(b.contains_point({6.01f, 5}));
}

TEST(BoundingBox, ExtractIncludesRightAndBottomEdges) {
  const auto img = counting_image(4, 4);
  // The box spans x 1.5 to 3.5 and y 0 to 1. extract takes columns 1 to 3 and rows 0 to 1, which
  // hold 2, 3, 4 and 6, 7, 8.
  const BoundingBox b{1.5f, 0, 2, 1, {}, 0};
  const auto cut = b.extract(img);
  ASSERT_EQ(cut.rows, 2u);
  ASSERT_EQ(cut.cols, 3u);
  EXPECT_EQ(cut.data, (kyv::PixelVector<std::uint8_t>{2, 3, 4, 6, 7, 8}));

  // Blanking leaves out the right and bottom edges that extract includes: only columns 1 and 2 of
  // row 0 survive, and the rest becomes 255.
  const auto blanked = b.blank_everything_outside(img);
  Array2<std::uint8_t> expected(4, 4, 255);
  expected.at(0, 1) = 2;
  expected.at(0, 2) = 3;
  EXPECT_EQ(blanked, expected);
}

TEST(BoundingBox, ExtractOfBoxesOutsideTheImage) {
  const auto img = counting_image(4, 4);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    BoundingBox box;
    std::size_t rows, cols;
    std::uint8_t first;
  } cases[] = {
      {"right of the image", {10, 0, 2, 2, {}, 0}, 1, 1, 0},
      {"below the image", {0, 4, 2, 2, {}, 0}, 1, 1, 0},
      // Coordinates at or below 0 count as pixel 0, so the corner pixel is kept.
      {"above and left", {-10, -10, 2, 2, {}, 0}, 1, 1, 1},
      {"covering it", {-10, -10, 100, 100, {}, 0}, 4, 4, 1},
      {"reaching to infinity", {1, 1, inf, inf, {}, 0}, 3, 3, 6},
  };
  // A box beyond the right or bottom edge still yields one pixel, of value 0. The infinite box
  // starts at (1, 1), so its first pixel is 6 and it stops at the image's last row and column.
  for (const auto& c : cases) {
    const auto cut = c.box.extract(img);
    EXPECT_EQ(cut.rows, c.rows) << c.what;
    EXPECT_EQ(cut.cols, c.cols) << c.what;
    EXPECT_EQ(cut.data[0], c.first) << c.what;
  }
  EXPECT_EQ((BoundingBox{10, 0, 2, 2, {}, 0}).blank_everything_outside(img), Array2<std::uint8_t>(4, 4, 255));
}

TEST(BoundingBox, IncreaseSizeStaysInTheImage) {
  BoundingBox b{2, 2, 10, 10, {pts({{2, 2}})}, 3};
  const auto g = b.increase_size(5, {100, 100});
  EXPECT_EQ(g.x, 0.0f);
  EXPECT_EQ(g.y, 0.0f);
  // x would be 2 - 5 = -3 and is held at 0, yet the width is still 10 + 2 * 5 = 20: the part cut
  // off on the left is not taken from the width.
  EXPECT_EQ(g.width, 20.0f);
  EXPECT_EQ(g.height, 20.0f);
  EXPECT_EQ(g.contours, b.contours);
  EXPECT_EQ(g.contour_index, 3u);
  // The size is given as rows, then columns. x becomes 85 and y 45, so a full 18 would pass both
  // limits and each side is cut to 15.
  const auto edge = BoundingBox{90, 50, 8, 8, {}, 0}.increase_size(5, {60, 100});
  EXPECT_EQ(edge.width, 15.0f);   // up to column 100
  EXPECT_EQ(edge.height, 15.0f);  // up to row 60
}

TEST(PointListHelpers, Measures) {
  const std::vector<float> xs = {0, 1, 1, 0}, ys = {0, 0, 1, 1};
  EXPECT_EQ(polygon_area_xy(xs, ys), 1.0f);
  EXPECT_EQ(polygon_area_xy({0, 0, 1, 1}, {0, 1, 1, 0}), 1.0f);
  EXPECT_EQ(polygon_area_xy({0, 5}, {0, 5}), 0.0f);
  EXPECT_EQ(bounds_xy(xs, {3, -2, 4, 0}), (Bounds{0, -2, 1, 4}));
  EXPECT_EQ(mean_xy(xs, ys), (Mean{0.5f, 0.5f}));
  EXPECT_EQ(mean_xy({}, {}), (Mean{0, 0}));
  // The moments are sums, not averages: four points, each 0.5 from the mean, give 4 * 0.25 = 1 on
  // either axis, and the mixed products cancel out.
  EXPECT_EQ(second_moments_xy(xs, ys, 0.5f, 0.5f), (SecondMoments{1, 1, 0}));
  EXPECT_EQ(sum_of({1.5f, 2.5f, -1}), 3.0f);
  EXPECT_EQ(min_max_of({3, -1, 2}), (Range{-1, 3}));
  EXPECT_EQ(min_of({3, -1, 2}), -1.0f);
  EXPECT_EQ(max_of({3, -1, 2}), 3.0f);

  const float big = std::numeric_limits<float>::max();
  // Empty input gives an inverted range, lowest above highest, so a caller has to check for it
  // before taking a width from it.
  EXPECT_EQ(min_max_of({}), (Range{big, -big}));
  EXPECT_EQ(bounds_xy({}, {}), (Bounds{big, big, -big, -big}));
  EXPECT_EQ(sum_of({}), 0.0f);
}

TEST(PointListHelpers, AreaAndBoundingRectOfAContour) {
  EXPECT_EQ(polygon_area(pts({{0, 0}, {2, 0}, {2, 2}, {0, 2}})), 4.0f);
  EXPECT_EQ(polygon_area(pts({{0, 2}, {2, 2}, {2, 0}, {0, 0}})), 4.0f);
  EXPECT_EQ(polygon_area(pts({{0, 0}, {2, 2}})), 0.0f);
  EXPECT_EQ(bounding_rect(pts({{3, 4}})), (Rect{3, 4, 0, 0}));
  EXPECT_EQ(bounding_rect({}), (Rect{0, 0, 0, 0}));
  const float nan = std::nanf("");
  // A NaN drops only its own coordinate, not the point: x comes from 1 and 4, y from 5 and 2.
  EXPECT_EQ(bounding_rect(std::vector<Point>{{1, 5}, {nan, 2}, {4, nan}}), (Rect{1, 2, 3, 3}));
}

}  // namespace
}  // namespace kyv::geometry
