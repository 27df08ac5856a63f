/*
 * Checks how masks become contours and how contours become upright boxes, rotated boxes and
 * ellipses. Small drawn masks or literal point lists go in, and the tests compare sizes, angles,
 * contour indices and order with values worked out from the drawing. The process_ functions are
 * tested on single contours with each filter in turn; the create_ functions are tested on whole
 * masks, with merging of overlapping shapes on and off. Sizes run between pixel centres, so a
 * block n pixels wide measures n - 1.
 */
#include "geometry/contour_finder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::fill_rect;
using testing::pts;

// An L (bottom-left corner), a block inside its box and a far block; traced
// they come out as block, far block, L.
Array2<std::uint8_t> l_block_and_far_block() {
  Array2<std::uint8_t> m(12, 40, 0);
  fill_rect(m, 0, 0, 2, 10);
  fill_rect(m, 0, 8, 10, 2);
  fill_rect(m, 5, 3, 2, 2);
  fill_rect(m, 30, 0, 4, 4);
  return m;
}

// Three blobs whose boxes overlap in a chain: the first with the second, the
// second with the third, the first and the third apart.
Array2<std::uint8_t> chained_blobs() {
  // In x the boxes cover 0 to 9, 3 to 12 and 10 to 23. The first and third therefore miss each
  // other and can end up in one group only by way of the second. The inks themselves do not touch,
  // so three contours are traced.
  Array2<std::uint8_t> m(16, 26, 0);
  fill_rect(m, 0, 0, 2, 10);  // L
  fill_rect(m, 0, 8, 10, 2);
  fill_rect(m, 3, 0, 10, 2);  // top bar with a leg on the right
  fill_rect(m, 11, 0, 2, 7);
  fill_rect(m, 22, 0, 2, 14);  // mirrored L
  fill_rect(m, 10, 12, 14, 2);
  return m;
}

// Lets a table row or a single expression build a finder that differs from the defaults in just
// the fields that set changes.
template <class Set>
ContourFinder finder(Set set) {
  ContourFinder f;
  set(f);
  return f;
}

Array2<std::uint8_t> disc(std::size_t size, float cx, float cy, float r) {
  Array2<std::uint8_t> m(size, size, 0);
  for (std::size_t y = 0; y < size; ++y)
    for (std::size_t x = 0; x < size; ++x)
      if (std::hypot(x - cx, y - cy) <= r) m.at(y, x) = 255;
  return m;
}

// angle is folded into the range -45 to 45, while raw_angle keeps what was measured. A fold by 90
// exchanges width and height, as when 135 becomes 45; a fold by 180 leaves them as they are.
TEST(AngleFold, MinAreaRectKeepsMeasuredValuesAsRaw) {
  const struct {
    const char* what;
    std::vector<Point> points;
    float width, height, angle, raw_angle;
  } cases[] = {
      {"180 becomes 0", pts({{0, 0}, {4, 0}}), 4, 0, 0, 180},
      {"135 becomes 45, exchanged", pts({{0, 0}, {-2, 2}}), 0, 2.828427f, 45, 135},
      {"45 stays", pts({{0, 0}, {2, 2}, {1, 3}, {-1, 1}}), 2.828427f, 1.414214f, 45, 45},
      {"90 becomes 0, exchanged", pts({{0, 0}, {4, 0}, {4, 2}, {0, 2}}), 4, 2, 0, 90},
      {"-90 becomes 0, exchanged", pts({{0, 0}, {0, 4}}), 0, 4, 0, -90},
      {"one point", pts({{3, 4}}), 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto b = min_area_rect(c.points);
    ASSERT_TRUE(b.has_value()) << c.what;
    EXPECT_NEAR(b->width, c.width, 1e-5f) << c.what;
    EXPECT_NEAR(b->height, c.height, 1e-5f) << c.what;
    EXPECT_NEAR(b->angle, c.angle, 1e-4f) << c.what;
    EXPECT_NEAR(b->raw_angle, c.raw_angle, 1e-4f) << c.what;
    EXPECT_EQ(b->contours, Contours{c.points}) << c.what;
    EXPECT_EQ(b->contour_index, 0u) << c.what;
  }
  EXPECT_FALSE(min_area_rect({}).has_value());
  // box_of_points does no folding, so the same two points that give 0 through min_area_rect keep
  // their 180 here.
  const auto unfolded = box_of_points(pts({{0, 0}, {4, 0}}));
  EXPECT_EQ(unfolded->angle, 180.0f);
}

TEST(ContourFinder, EmptyMasksGiveNothing) {
  const ContourFinder f;
  for (const auto& m : {Array2<std::uint8_t>(), Array2<std::uint8_t>(0, 5), Array2<std::uint8_t>(8, 8, 0)}) {
    EXPECT_TRUE(f.find_contours(m).empty());
    EXPECT_TRUE(f.create_bounding_boxes(m).empty());
    EXPECT_TRUE(f.create_rotated_bounding_boxes(m).empty());
    EXPECT_TRUE(f.create_bounding_ellipses(m).empty());
  }
}

TEST(ContourFinder, ProcessRefusesTooFewPointsAndFlatBoxes) {
  const ContourFinder f;
  EXPECT_FALSE(f.process_rotated_box(0, pts({{0, 0}, {5, 5}})).has_value());
  EXPECT_FALSE(f.process_rotated_box(0, pts({{0, 0}, {1, 1}, {2, 2}})).has_value());  // height 0
  // Four points are enough for a rotated box, as the next call shows, but not for an ellipse.
  EXPECT_FALSE(f.process_ellipse(0, pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}})).has_value());
  const auto b = f.process_rotated_box(4, pts({{0, 0}, {4, 0}, {4, 2}, {0, 2}}));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->contour_index, 4u);
  EXPECT_EQ(b->width, 4.0f);
  // min_area_rect measures 90 degrees for these same points and keeps that as raw.
  // process_rotated_box stores the folded numbers as raw instead, so the raw fields depend on
  // which function made the box.
  EXPECT_EQ(b->raw_width, 4.0f);  // the folded values
  EXPECT_EQ(b->angle, 0.0f);
  EXPECT_EQ(b->contours, Contours{pts({{0, 0}, {4, 0}, {4, 2}, {0, 2}})});
}

TEST(ContourFinder, FiltersOfRotatedBoxes) {
  // The area is 40 and the ratio of width to height 2.5. The limits below sit just on either side
  // of these numbers, so each refused row fails by the one filter it names.
  const auto rect = pts({{0, 0}, {10, 0}, {10, 4}, {0, 4}});  // 10 x 4
  const struct {
    const char* what;
    ContourFinder f;
    bool kept;
  } cases[] = {
      {"defaults", {}, true},
      {"area too small", finder([](ContourFinder& f) { f.min_area = 41; }), false},
      {"area too large", finder([](ContourFinder& f) { f.max_area = 39; }), false},
      {"narrower than the minimum", finder([](ContourFinder& f) {
         f.min_size = std::pair{11.0f, 1.0f};
       }),
       false},
      {"lower than the minimum", finder([](ContourFinder& f) {
         f.min_size = std::pair{1.0f, 5.0f};
       }),
       false},
      {"at the minimum", finder([](ContourFinder& f) {
         f.min_size = std::pair{10.0f, 4.0f};
       }),
       true},
      {"wider than the maximum", finder([](ContourFinder& f) {
         f.max_size = std::pair{9.0f, 0.0f};
       }),
       false},
      {"no maximum from non-positive sides", finder([](ContourFinder& f) {
         f.max_size = std::pair{0.0f, -1.0f};
       }),
       true},
      {"ratio below", finder([](ContourFinder& f) { f.min_ratio = 2.6f; }), false},
      {"ratio above", finder([](ContourFinder& f) { f.max_ratio = 2.4f; }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.f.process_rotated_box(0, rect).has_value(), c.kept) << c.what;
}

TEST(ContourFinder, FiltersOfEllipses) {
  const auto mask = disc(30, 14, 14, 8);
  // The contour runs through pixel centres of a disc of radius 8, so the fitted axes come out near
  // 16, with some slack for the stepped edge.
  const auto contour = ContourFinder{}.find_contours(mask).at(0);
  const auto e = ContourFinder{}.process_ellipse(3, contour);
  ASSERT_TRUE(e.has_value());
  EXPECT_NEAR(e->width, 16, 1.5f);
  EXPECT_NEAR(e->height, 16, 1.5f);
  EXPECT_GE(e->angle, -45.0f);
  EXPECT_LE(e->angle, 45.0f);
  EXPECT_EQ(e->contour_index, 3u);
  EXPECT_EQ(e->polygon, ellipse2_poly({e->cx, e->cy}, e->raw_width / 2, e->raw_height / 2, e->raw_angle, 0, 360, 1));
  // The area filter of ellipses uses pi * width * height / 4, not the area of the surrounding
  // rectangle. Limits one percent above and below it show on which side the contour is refused.
  const float area = 3.1415927f * e->raw_width * e->raw_height / 4;
  ContourFinder f;
  f.min_area = area * 1.01f;
  EXPECT_FALSE(f.process_ellipse(0, contour).has_value());
  f.min_area = area * 0.99f;
  EXPECT_TRUE(f.process_ellipse(0, contour).has_value());
  // A maximum size is a limit on every side for ellipses, even (0, 0).
  f.min_area = 0;
  f.max_size = std::pair{0.0f, 0.0f};
  EXPECT_FALSE(f.process_ellipse(0, contour).has_value());
  // The same finder still keeps the rotated box, because there a side of 0 or less means no
  // maximum.
  EXPECT_TRUE(f.process_rotated_box(0, contour).has_value());
}

TEST(ContourFinder, SkipMergingKeepsTracedPositions) {
  Array2<std::uint8_t> m(10, 30, 0);
  fill_rect(m, 0, 0, 4, 3);
  m.at(0, 10) = 255;  // a lone pixel: one point, no box
  fill_rect(m, 20, 0, 5, 5);
  // All three shapes start on row 0 and are listed with the last found first: the right block is
  // 0, the lone pixel 1 and the left block 2. The pixel yields no box, yet the left block keeps
  // index 2, so an index still points into the list from find_contours.
  const auto boxes = finder([](ContourFinder& f) { f.skip_merging = true; }).create_rotated_bounding_boxes(m);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].contour_index, 0u);
  EXPECT_EQ(boxes[0].cx, 22.0f);
  EXPECT_EQ(boxes[1].contour_index, 2u);
  EXPECT_EQ(boxes[1].cx, 1.5f);
  EXPECT_EQ(boxes[1].width, 3.0f);
  EXPECT_EQ(boxes[1].height, 2.0f);
}

TEST(ContourFinder, MergesAChainOfOverlappingBoxes) {
  const auto mask = chained_blobs();
  const ContourFinder f;
  const auto contours = f.find_contours(mask);
  ASSERT_EQ(contours.size(), 3u);
  const auto merged = f.create_rotated_bounding_boxes(mask);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].contours, contours);
  EXPECT_EQ(merged[0].contour_index, 0u);
  // The three shapes together span 0 to 23 in x and 0 to 13 in y, which puts the centre at 11.5,
  // 6.5. The product of the sides is compared, which holds whichever of them is called the width.
  EXPECT_NEAR(merged[0].cx, 11.5f, 1e-4f);
  EXPECT_NEAR(merged[0].cy, 6.5f, 1e-4f);
  EXPECT_NEAR(merged[0].width * merged[0].height, 23.0f * 13.0f, 1e-2f);
}

TEST(ContourFinder, MergeOrderFollowsFirstAppearance) {
  const auto mask = l_block_and_far_block();
  const ContourFinder f;
  const auto contours = f.find_contours(mask);
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_EQ(contours[0].front(), (Point{5, 3}));   // the block
  EXPECT_EQ(contours[1].front(), (Point{30, 0}));  // the far block
  const auto merged = f.create_rotated_bounding_boxes(mask);
  ASSERT_EQ(merged.size(), 2u);
  // The L comes last in the trace but joins the block it surrounds, and the group takes the place
  // of its earliest member, contour 0. The far block, contour 1, therefore comes second.
  EXPECT_EQ(merged[0].contours, (Contours{contours[0], contours[2]}));
  EXPECT_EQ(merged[1].contours, Contours{contours[1]});
  // A lone box is refitted from its contour: same rectangle, index 0, unfolded raw values.
  const auto alone = f.process_rotated_box(1, contours[1]);
  EXPECT_EQ(merged[1].cx, alone->cx);
  EXPECT_EQ(merged[1].cy, alone->cy);
  EXPECT_EQ(merged[1].width, alone->width);
  EXPECT_EQ(merged[1].angle, alone->angle);
  EXPECT_EQ(merged[1].contour_index, 0u);
  EXPECT_EQ(merged[1].raw_angle, 90.0f);
  EXPECT_EQ(alone->raw_angle, 0.0f);
}

TEST(ContourFinder, MergedEllipseIsInscribedInTheRectangleOfItsPoints) {
  const auto mask = disc(40, 20, 20, 9);
  const ContourFinder f;
  const auto merged = f.create_bounding_ellipses(mask);
  ASSERT_EQ(merged.size(), 1u);
  const auto rect = min_area_rect(f.find_contours(mask).at(0));
  // Merging refits even a single contour, and takes centre, sides and angle from the minimum-area
  // rectangle instead of fitting an ellipse to the points. With skip_merging the fitted axes are
  // kept, hence the different width at the end.
  EXPECT_EQ(merged[0].cx, rect->cx);
  EXPECT_EQ(merged[0].width, rect->width);
  EXPECT_EQ(merged[0].height, rect->height);
  EXPECT_EQ(merged[0].angle, rect->angle);
  EXPECT_EQ(merged[0].raw_width, rect->width);
  EXPECT_EQ(merged[0].contour_index, 0u);
  EXPECT_EQ(merged[0].polygon,
            BoundingEllipse::create({rect->cx, rect->cy}, {rect->width, rect->height}, rect->angle).polygon);
  const auto fitted = finder([](ContourFinder& f) { f.skip_merging = true; }).create_bounding_ellipses(mask);
  ASSERT_EQ(fitted.size(), 1u);
  EXPECT_NE(fitted[0].width, merged[0].width);
}

TEST(ContourFinder, UprightBoxesOfContours) {
  const auto mask = l_block_and_far_block();
  const auto boxes = ContourFinder{}.create_bounding_boxes(mask);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].x, 0.0f);
  EXPECT_EQ(boxes[2].width, 9.0f);
  EXPECT_EQ(boxes[2].height, 9.0f);
  EXPECT_EQ(boxes[2].contour_index, 2u);
  EXPECT_EQ(boxes[0].width, 1.0f);
  // The far block measures 3 by 3, an area of 9, and falls below 10, as does the small block. The
  // L remains and keeps its traced index 2.
  const auto big = finder([](ContourFinder& f) { f.min_area = 10; }).create_bounding_boxes(mask);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].contour_index, 2u);
  // A lone pixel has height 0: ratio 0, refused by a positive minimum ratio.
  Array2<std::uint8_t> dot(3, 3, 0);
  dot.at(1, 1) = 255;
  // By default a lone pixel does get an upright box, unlike a rotated one.
  EXPECT_EQ(ContourFinder{}.create_bounding_boxes(dot).size(), 1u);
  EXPECT_TRUE(finder([](ContourFinder& f) { f.min_ratio = 0.1f; }).create_bounding_boxes(dot).empty());
}

}  // namespace
}  // namespace kyv::geometry
