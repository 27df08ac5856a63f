#include <gtest/gtest.h>

#include "drawn_page.hpp"
#include "fixtures.hpp"
#include "staff/staves/predicted_anchors.hpp"
#include "staff/staves/unusual_anchors.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::DrawnPage;
using testing::DrawnStaff;

// An anchor of the given unit around rows top .. top + 4 unit, its box at x.
StaffAnchor anchor_of(double unit, float top, float x = 50.0f, bool bar = false) {
  std::vector<StaffLineSegment> lines;
  for (int k = 0; k < 5; ++k) lines.emplace_back(k, std::vector{box(x, top + static_cast<float>(unit) * k, 40, 2)});
  return StaffAnchor(std::move(lines), box(x, top + 2 * static_cast<float>(unit), 20, 4 * static_cast<float>(unit)),
                     bar);
}

TEST(UnusualAnchors, AnchorsOfAnUnusualUnitSurviveOnlyInABandOfTheirOwn) {
  {
    SCOPED_TRACE("ten of 20 and a lone 35");
    std::vector<StaffAnchor> a;
    for (int i = 0; i < 10; ++i) a.push_back(anchor_of(20, 100.0f + 200 * i));
    a.push_back(anchor_of(35, 3000));
    std::vector<YBand> bands;
    EXPECT_EQ(filter_unusual_anchors(a, &bands).size(), 10u);
    EXPECT_TRUE(bands.empty());
  }
  {
    SCOPED_TRACE("twenty of 20 and an incipit staff of 10 found three times");
    std::vector<StaffAnchor> a;
    for (int i = 0; i < 20; ++i) a.push_back(anchor_of(20, 100.0f + 200 * i));
    for (int i = 0; i < 3; ++i) a.push_back(anchor_of(10, 5000, 50.0f + 40 * i));
    std::vector<YBand> bands;
    const std::vector<StaffAnchor> kept = filter_unusual_anchors(a, &bands);
    EXPECT_EQ(kept.size(), 23u);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_FLOAT_EQ(bands[0].first, 4999.0f);
    EXPECT_FLOAT_EQ(bands[0].second, 5041.0f);
  }
  {
    SCOPED_TRACE("two of 12 far from every other anchor each stand alone");
    std::vector<StaffAnchor> a;
    for (int i = 0; i < 20; ++i) a.push_back(anchor_of(20, 100.0f + 200 * i));
    a.push_back(anchor_of(12, 5000));
    a.push_back(anchor_of(12, 5300));
    EXPECT_EQ(filter_unusual_anchors(a, nullptr).size(), 20u);
  }
  {
    SCOPED_TRACE("one unit throughout, with rounding in its last digits");
    std::vector<StaffAnchor> a;
    for (int i = 0; i < 20; ++i) a.push_back(anchor_of(i % 3 == 0 ? 12.00002 : 12.0, 100.0f + 200 * i));
    std::vector<YBand> bands;
    EXPECT_EQ(filter_unusual_anchors(a, &bands).size(), 20u);
    EXPECT_TRUE(bands.empty());
  }
}

TEST(UnusualAnchors, StavesAtBandRangesMustBeHalfAsWideAsTheMedianStaff) {
  const std::vector<YBand> bands = {{500, 540}};
  for (const auto& [width, kept] : {std::pair{120.0f, false}, std::pair{150.0f, true}}) {
    // The median width is 300: 40 % of it is too narrow, exactly half is not.
    const std::vector<std::array<float, 3>> staves = {
        {100, 140, 400}, {200, 240, 300}, {300, 340, 300}, {400, 440, 300}, {500, 540, width}};
    EXPECT_EQ(band_staffs_wide_enough(staves, bands), (std::vector<bool>{true, true, true, true, kept})) << width;
  }
  // Widths 100, 149, 300 and 400: the median is the upper middle, 300.
  const std::vector<std::array<float, 3>> four = {{100, 140, 100}, {500, 540, 149}, {300, 340, 300}, {400, 440, 400}};
  EXPECT_EQ(band_staffs_wide_enough(four, bands), (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(band_staffs_wide_enough(four, {}), (std::vector<bool>(4, true)));
}

TEST(PredictedAnchors, FiveLineRowGroupsInAClefsColumnThatNoAnchorHolds) {
  DrawnPage p(1000, 600);
  for (float top : {100.0f, 300.0f, 500.0f, 700.0f}) {
    DrawnStaff s;
    s.top = top;
    s.x1 = 500;
    s.lines = top == 700.0f ? 6 : 5;  // six even lines are no staff
    p.draw(s);
  }
  const StaffAnchor clef = anchor_of(12, 100.5f, 122.0f);
  const std::vector<RotatedBoundingBox> boxes = predict_other_anchors({clef}, {clef}, p.mask, true);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0].cx, 127.0f);  // the zone [112, 142): the box's side plus the margin
  EXPECT_FLOAT_EQ(boxes[0].width, 30.0f);
  EXPECT_FLOAT_EQ(boxes[0].cy, 324.0f);  // the group's rows 300 to 348
  EXPECT_FLOAT_EQ(boxes[0].height, 48.0f);
  EXPECT_FLOAT_EQ(boxes[1].cy, 524.0f);
  EXPECT_TRUE(predict_other_anchors({}, {clef}, p.mask, true).empty());

  // Zones that overlap by a column are read once; zones that only touch are read apart.
  EXPECT_EQ(predict_other_anchors({clef, anchor_of(12, 100.5f, 151.0f)}, {clef}, p.mask, false).size(), 2u);
  EXPECT_EQ(predict_other_anchors({clef, anchor_of(12, 100.5f, 152.0f)}, {clef}, p.mask, false).size(), 4u);
}

TEST(PredictedAnchors, BarZonesStandThreeUnitsWideRightOfBarLineAnchors) {
  const std::vector<ColumnZone> clef_zones = {{100, 150}};
  const std::vector<StaffAnchor> known = {anchor_of(10, 100, 300, true), anchor_of(10, 300, 305, true),
                                          anchor_of(10, 500, 128, true), anchor_of(10, 700, 400, false)};
  // Boxes 20 wide: right edges 310, 315 (overlapping the first zone) and 138 (inside the clef zone).
  EXPECT_EQ(bar_column_zones(known, clef_zones, 10.0f, 1000), (std::vector<ColumnZone>{{312, 342}}));
  EXPECT_EQ(bar_column_zones({anchor_of(10, 100, 138, true)}, clef_zones, 10.0f, 1000),
            (std::vector<ColumnZone>{{150, 180}}));  // touching the clef zone is not overlapping it
  EXPECT_EQ(bar_column_zones({anchor_of(10, 100, 985, true)}, {}, 10.0f, 1000), (std::vector<ColumnZone>{{997, 1000}}));
}

TEST(PredictedAnchors, ABandAlreadyHeldByAnAnchor) {
  const std::vector<StaffAnchor> known = {anchor_of(10, 100)};  // lines 99 .. 141
  EXPECT_TRUE(y_band_already_has_an_anchor(100, 140, known, 10));
  EXPECT_TRUE(y_band_already_has_an_anchor(140, 170, known, 10));
  EXPECT_FALSE(y_band_already_has_an_anchor(152, 180, known, 10));  // below the widened range
  EXPECT_FALSE(y_band_already_has_an_anchor(90, 150, known, 10));   // taller by more than a unit
}

}  // namespace
}  // namespace kyv::staff
