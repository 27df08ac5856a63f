#include "staff/staves/printed_ink.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "staff/staves/incipits.hpp"

namespace kyv::staff {
namespace {

using testing::staff_at;
using testing::white_page;

// The staff's five lines drawn 1 px thick at the given grey from x0 to x1.
void draw_lines(Array3<std::uint8_t>& page, float top, std::uint8_t grey, int x0 = 0, int x1 = 400) {
  for (int k = 0; k < 5; ++k)
    for (int x = x0; x < x1; ++x)
      for (std::size_t c = 0; c < 3; ++c) page.at(static_cast<std::size_t>(top) + 10 * k, x, c) = grey;
}

TEST(PrintedStaffInk, StavesShowingThroughFromTheBackAreDropped) {
  Array3<std::uint8_t> page = white_page(1000, 400);
  std::vector<Staff> staves;
  for (int i = 0; i < 12; ++i) {
    const float top = 20.0f + 80 * i;
    draw_lines(page, top, i < 10 ? 55 : 205);  // ink 200 and 50
    staves.push_back(staff_at({50, 150, 250}, top, 10));
  }
  EXPECT_FLOAT_EQ(staff_line_ink(page, staves[0]), 200.0f);
  EXPECT_FLOAT_EQ(staff_line_ink(page, staves[11]), 50.0f);
  EXPECT_EQ(keep_printed_staffs(page, staves).size(), 10u);

  // Equally faint staves all stay.
  EXPECT_EQ(printed_by_their_ink({50, 50, 50}), (std::vector<bool>{true, true, true}));
  // Two staves: the median is the larger ink.
  EXPECT_EQ(printed_by_their_ink({200, 69}), (std::vector<bool>{true, false}));
  EXPECT_TRUE(printed_by_their_ink({}).empty());
}

TEST(PrintedStaffInk, OnlyPixelsInsideThePageAndNearTheLinesCount) {
  Array3<std::uint8_t> page = white_page(100, 100);
  for (int x = 0; x < 100; ++x)
    for (std::size_t c = 0; c < 3; ++c) page.at(3, x, c) = 0;  // three rows under a line on row 0
  EXPECT_FLOAT_EQ(staff_line_ink(page, staff_at({50}, 0, 10)), 0.0f);
  EXPECT_FLOAT_EQ(staff_line_ink(page, staff_at({50}, 1, 10)), 0.0f);        // rows 1 .. 3: the middle median
  EXPECT_FLOAT_EQ(staff_line_ink(page, staff_at({150, 250}, 1, 10)), 0.0f);  // every sample off the page
  EXPECT_EQ(keep_printed_staffs(page, {staff_at({50}, 40, 10), staff_at({150}, 1, 10)}).size(), 2u);  // median 0
}

// A staff on the page from x 120 at unit 10: ruled from 120 to stub_end, then
// no lines up to resume, then ruled to 400; a mark in the spaces at `mark`.
struct IncipitPage {
  Array3<std::uint8_t> page = white_page(200, 500);
  Staff staff;
  IncipitPage(int stub_end, int resume, int mark = -1) {
    draw_lines(page, 50, 0, 120, stub_end);
    draw_lines(page, 50, 0, resume, 400);
    if (mark >= 0)
      for (int y = 50; y <= 90; ++y)
        for (int x = mark; x < mark + 3; ++x)
          for (std::size_t c = 0; c < 3; ++c) page.at(y, x, c) = 0;
    std::vector<StaffPoint> points;
    for (int x = 120; x <= 400; x += 10) points.push_back(testing::lines_at(static_cast<float>(x), 50, 10));
    staff = Staff(std::move(points));
  }
};

TEST(Incipits, AStaffOpeningWithARuledStubAndAGapStartsAfterTheGap) {
  IncipitPage p(150, 175, 130);  // a clef-like mark inside the stub does not stop the walk
  std::vector<Staff> staves = {p.staff};
  EXPECT_EQ(cut_incipits(p.page, staves, true), std::vector<std::string>{"incipit staff 0: min_x 120 -> 180 (6.0u)"});
  EXPECT_FLOAT_EQ(staves[0].min_x, 180.0f);
  EXPECT_FLOAT_EQ(staves[0].max_x, 400.0f);

  std::vector<Staff> off = {p.staff};
  EXPECT_TRUE(cut_incipits(p.page, off, false).empty());
  EXPECT_FLOAT_EQ(off[0].min_x, 120.0f);
}

TEST(Incipits, StavesThatKeepTheirStart) {
  struct Case {
    const char* name;
    IncipitPage page;
    StaffKind kind = StaffKind::five_line;
  };
  Case cases[] = {
      {"a stub shorter than two units", IncipitPage(135, 175)},
      {"a gap running to the end of the examined columns", IncipitPage(150, 300)},
      {"no gap", IncipitPage(400, 400)},
      {"a one-line staff", IncipitPage(150, 175), StaffKind::one_line},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.page.staff.kind = c.kind;
    std::vector<Staff> staves = {c.page.staff};
    EXPECT_TRUE(cut_incipits(c.page.page, staves, true).empty());
    EXPECT_FLOAT_EQ(staves[0].min_x, 120.0f);
  }
  IncipitPage grey(150, 175);
  Array3<std::uint8_t> one_channel(200, 500, 1, 255);
  EXPECT_TRUE(incipit_staff_columns(one_channel, grey.staff).empty());
  // The examined columns stop at 16 units.
  EXPECT_EQ(incipit_staff_columns(grey.page, grey.staff).size(), 160u);
}

TEST(Incipits, EndOfTheIncipitInAColumnList) {
  using C = IncipitColumn;
  std::vector<C> cols(25, C::ruled);  // 25 ruled
  cols.insert(cols.end(), {C::marked, C::broken, C::broken, C::broken, C::broken, C::broken, C::broken, C::broken,
                           C::broken, C::broken, C::broken, C::ruled});
  EXPECT_EQ(incipit_end(cols, 10.0f), std::optional<std::size_t>{36});
  EXPECT_EQ(incipit_end(cols, 12.0f), std::nullopt);  // the stub needs 24 ruled columns, the gap 12 broken ones
  EXPECT_EQ(incipit_end(cols, 0.0f), std::nullopt);
  EXPECT_EQ(incipit_end(std::vector<C>(10, C::broken), 10.0f), std::nullopt);
}

}  // namespace
}  // namespace kyv::staff
