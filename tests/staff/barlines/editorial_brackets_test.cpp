// Editorial brackets: an upright through two staves whose ends hook out.
#include "staff/barlines/editorial_brackets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::ink;
using testing::spanning;
using testing::staff_at;
using testing::white_page;

// Two staves of unit 10 (lines 100..140 and 200..240) from x 100 to 900,
// drawn with their lines, and an upright at columns 399..400.
struct BracketPage {
  Array3<std::uint8_t> page = white_page(320, 1000);
  std::vector<MultiStaff> systems;
  std::vector<RotatedBoundingBox> boxes;

  BracketPage() {
    systems.emplace_back(
        std::vector<Staff>{staff_at({100, 300, 500, 700, 900}, 100, 10), staff_at({100, 300, 500, 700, 900}, 200, 10)},
        std::vector<RotatedBoundingBox>{});
    for (int top : {100, 200})
      for (int k = 0; k < 5; ++k) ink(page, 100, top + 10 * k, 901, top + 10 * k + 1);
  }

  // An upright from row 90 to 250 at x with serifs reaching right at its
  // ends (0 for none), and its bar-line box.
  void bracket(int x, int top_serif, int bottom_serif, int top = 90, int bottom = 251) {
    ink(page, x - 1, top, x + 1, bottom);
    ink(page, x - 1, top, x + 1 + top_serif, top + 2);
    ink(page, x - 1, bottom - 2, x + 1 + bottom_serif, bottom);
    boxes.push_back(spanning(static_cast<float>(x), static_cast<float>(top), static_cast<float>(bottom)));
  }

  std::vector<float> found(std::size_t staff) {
    find_editorial_brackets(systems, boxes, &page, StaffSwitches{});
    return systems[0].staves[staff].editorial_bracket_xs;
  }
};

TEST(EditorialBrackets, SerifsOfAtLeastSixTenthsOfAUnitMakeABracket) {
  const struct {
    int top_serif, bottom_serif;
    bool bracket;
  } cases[] = {{8, 8, true}, {6, 6, true}, {5, 8, false}, {8, 0, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top_serif) + "," + std::to_string(c.bottom_serif));
    BracketPage p;
    p.bracket(400, c.top_serif, c.bottom_serif);
    const std::vector<float> want = c.bracket ? std::vector<float>{400} : std::vector<float>{};
    EXPECT_EQ(p.found(0), want);
    EXPECT_EQ(p.systems[0].staves[1].editorial_bracket_xs, want);
  }
}

TEST(EditorialBrackets, ColumnsNearTheSystemEndsAreNotAsked) {
  // 1.9 units from the staves' start; 2 units is asked.
  BracketPage near;
  near.bracket(119, 8, 8);
  EXPECT_TRUE(near.found(0).empty());
  BracketPage at;
  at.bracket(120, 8, 8);
  EXPECT_EQ(at.found(0), std::vector<float>{120});
}

TEST(EditorialBrackets, AnUprightRunningOutOfItsWindowIsNoStroke) {
  BracketPage p;
  p.bracket(400, 8, 8, 60);  // from row 60: past the window's top at 85
  EXPECT_TRUE(p.found(0).empty());
}

TEST(EditorialBrackets, ADashedUprightIsStitchedIntoOneStroke) {
  BracketPage p;
  p.bracket(400, 8, 8);
  // Between the staves the upright breaks into dashes 6 rows apart.
  for (int y = 150; y < 200; y += 12)
    for (int r = y; r < y + 6; ++r)
      for (int c = 399; c <= 400; ++c)
        for (int k = 0; k < 3; ++k) p.page.at(r, c, k) = 255;
  EXPECT_EQ(p.found(0), std::vector<float>{400});
}

TEST(EditorialBrackets, NothingWithoutAPageOrWithoutATwoStaffSystem) {
  BracketPage p;
  p.bracket(400, 8, 8);
  find_editorial_brackets(p.systems, p.boxes, nullptr, StaffSwitches{});
  EXPECT_TRUE(p.systems[0].staves[0].editorial_bracket_xs.empty());
  std::vector<MultiStaff> single = MultiStaff::break_apart(p.systems[0]);
  find_editorial_brackets(single, p.boxes, &p.page, StaffSwitches{});
  EXPECT_TRUE(single[0].staves[0].editorial_bracket_xs.empty());
}

TEST(EditorialBrackets, ABracketBetweenTheHalvesOfATenLineStaffIsRecordedOnce) {
  BracketPage p;
  std::vector<StaffPoint> points;
  for (float x : {100.0f, 300.0f, 500.0f, 700.0f, 900.0f})
    points.push_back(*StaffPoint::create(x, {100, 110, 120, 130, 140, 200, 210, 220, 230, 240}, 0));
  for (int k = 0; k < 5; ++k) ink(p.page, 100, 270 + 10 * k, 901, 271 + 10 * k);
  p.systems = {MultiStaff({Staff(std::move(points)), staff_at({100, 300, 500, 700, 900}, 270, 10)},
                          std::vector<RotatedBoundingBox>{})};
  p.bracket(400, 8, 8);
  EXPECT_EQ(p.found(0), std::vector<float>{400});
  EXPECT_TRUE(p.systems[0].staves[1].editorial_bracket_xs.empty());
}

TEST(EditorialBrackets, TheSerifOfAProfile) {
  // Body 2 px wide at 399..400; the end rows reach 8 px right.
  std::vector<StrokeRow> rows(40, StrokeRow{399, 400, 2});
  rows[0] = rows[39] = StrokeRow{399, 408, 10};
  EXPECT_FLOAT_EQ(*measure_serif(rows, 2, 38, 10), 0.8f);
  // Rows without ink at the ends reach nowhere.
  rows[1] = rows[38] = StrokeRow{};
  EXPECT_FLOAT_EQ(*measure_serif(rows, 2, 38, 10), 0.8f);
  // Widening to both sides by 0.4 unit each is no hook.
  rows[0] = rows[39] = StrokeRow{395, 404, 10};
  EXPECT_FLOAT_EQ(*measure_serif(rows, 2, 38, 10), 0.4f);
  EXPECT_FLOAT_EQ(*measure_serif(rows, 0, 38, 10), 0.0f);
  EXPECT_FALSE(measure_serif(std::vector<StrokeRow>(1), 0, 1, 10));
}

}  // namespace
}  // namespace kyv::staff
