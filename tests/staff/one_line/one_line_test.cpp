#include "staff/one_line/one_line.hpp"

#include <gtest/gtest.h>

#include "drawn_page.hpp"
#include "fixtures.hpp"

namespace kyv::staff {
namespace one_line_test {
namespace {

using testing::DrawnPage;
using testing::DrawnStaff;

constexpr float kUnit = 12.0f;

// A five-line staff from x 100 to 900 whose top line lies on row 300, found
// as Step 7 would have it, and a page to draw one-line staves on.
struct OneLinePage {
  DrawnPage page{700, 1000};
  std::vector<Staff> staves;

  OneLinePage() {
    DrawnStaff s;
    s.top = 300;
    s.unit = kUnit;
    s.thickness = 3;
    page.draw(s);
    staves.push_back(testing::staff_at({100, 500, 900}, 300, kUnit));
  }
  // A straight printed line on row y (3 rows thick), x0 to x1.
  void line(float y, int x0 = 100, int x1 = 900) {
    DrawnStaff o;
    o.top = y;
    o.lines = 1;
    o.thickness = 3;
    o.x0 = x0;
    o.x1 = x1;
    page.draw(o);
  }
  OneLineStaffs detect(bool with_page, bool perc_debug = false, bool perc_reach = true) const {
    return detect_one_line_staffs(page.mask, staves, page.fragments(), with_page ? &page.page : nullptr, perc_debug,
                                  perc_reach);
  }
};

TEST(OneLineStaffs, APercussionLineAboveAStaff) {
  OneLinePage p;
  p.line(300 - 6 * kUnit);
  const OneLineStaffs r = p.detect(true, true);
  ASSERT_EQ(r.staffs.size(), 1u);
  const Staff& s = r.staffs[0];
  EXPECT_EQ(s.kind, StaffKind::one_line);
  EXPECT_FLOAT_EQ(s.printed_line_y(), 228.0f);
  EXPECT_FLOAT_EQ(s.height, kUnit);
  EXPECT_FLOAT_EQ(s.min_x, 100.0f);
  EXPECT_FLOAT_EQ(s.max_x, 910.0f);  // one sample step past the line's end
  EXPECT_EQ(s.samples.front().ys, (std::vector<float>{204, 216, 228, 240, 252}));
  EXPECT_EQ(r.log_lines,
            std::vector<std::string>{"perc: y=228.0 x=100..900 unit=12.00 anchor=five nearest_five=300.0"});
  // The same staves without the log, and without the page (no ink test, no tracing).
  EXPECT_TRUE(p.detect(true, false).log_lines.empty());
  EXPECT_EQ(p.detect(false).staffs.size(), 1u);
}

TEST(OneLineStaffs, HowFarAboveTheStaffALineMayHang) {
  const struct {
    float rows_above;
    bool reach;
    bool found;
  } cases[] = {
      {4 * kUnit, true, false},                                      // in the staff's zone, and not past 4 units
      {11.75f * kUnit, true, true},                                  // exactly the reach
      {11.75f * kUnit + 1, true, false}, {10 * kUnit, false, true},  // the reach without perc_reach
      {10 * kUnit + 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows_above);
    OneLinePage p;
    p.line(300 - c.rows_above);
    EXPECT_EQ(p.detect(false, false, c.reach).staffs.size(), c.found ? 1u : 0u);
  }
}

TEST(OneLineStaffs, OfTwoStavesEquallyFarBelowTheEarlierIsTheAnchor) {
  // Two five-line staves at the same height; the line fits the x range of the
  // wide one only, so it is kept exactly when the wide one comes first.
  for (bool wide_first : {true, false}) {
    SCOPED_TRACE(wide_first);
    OneLinePage p;
    Staff narrow = testing::staff_at({500, 700, 900}, 300, kUnit);
    if (wide_first)
      p.staves.push_back(std::move(narrow));
    else
      p.staves.insert(p.staves.begin(), std::move(narrow));
    p.line(300 - 6 * kUnit);
    EXPECT_EQ(p.detect(false).staffs.size(), wide_first ? 1u : 0u);
  }
}

TEST(OneLineStaffs, NearLinesArePairedOrChained) {
  {
    SCOPED_TRACE("a line 1.5 units from another peak is one of a missed staff's lines");
    OneLinePage p;
    p.line(228);
    p.line(228 - 18);
    EXPECT_TRUE(p.detect(false).staffs.empty());
  }
  OneLinePage p;
  p.line(228, 100, 880);
  p.line(204, 120, 900);  // two units above it
  const OneLineStaffs paired = p.detect(true, true, true);
  ASSERT_EQ(paired.staffs.size(), 1u);
  EXPECT_FLOAT_EQ(paired.staffs[0].printed_line_y(), 216.0f);
  EXPECT_FLOAT_EQ(paired.staffs[0].min_x, 100.0f);
  EXPECT_FLOAT_EQ(paired.staffs[0].max_x, 910.0f);
  ASSERT_EQ(paired.log_lines.size(), 1u);
  EXPECT_NE(paired.log_lines[0].find(" pair=204"), std::string::npos) << paired.log_lines[0];

  const OneLineStaffs chained = p.detect(false, true, false);
  ASSERT_EQ(chained.staffs.size(), 2u);
  EXPECT_FLOAT_EQ(chained.staffs[0].printed_line_y(), 204.0f);
  EXPECT_NE(chained.log_lines[0].find("anchor=chain"), std::string::npos);
}

TEST(OneLineStaffs, ATracedLineHangsFromAStaffFartherDownThroughItsBarLine) {
  for (const auto& [units, found] : {std::pair{15.0f, true}, std::pair{21.0f, false}}) {
    SCOPED_TRACE(units);
    OneLinePage p;
    const float y = 300 - units * kUnit;
    p.line(y);
    for (long r = static_cast<long>(y); r <= 300; ++r)
      for (long c = 100; c < 103; ++c) p.page.ink_pixel(r, c, false);  // the opening bar line, on the page only
    const OneLineStaffs r = p.detect(true, true);
    ASSERT_EQ(r.staffs.size(), found ? 1u : 0u);
    if (!found) continue;
    EXPECT_FLOAT_EQ(r.staffs[0].printed_line_y(), y);
    ASSERT_EQ(r.log_lines.size(), 1u);
    EXPECT_NE(r.log_lines[0].find("anchor=five+bar traced rows=120..120 dist=15.0"), std::string::npos)
        << r.log_lines[0];
  }
}

TEST(OneLineStaffs, DegenerateInputGivesNothing) {
  const OneLinePage p;
  EXPECT_TRUE(detect_one_line_staffs(p.page.mask, {}, {}, &p.page.page, true, true).staffs.empty());
  std::vector<Staff> one_line_only = {*one_line_staff_at(200, 100, 900, kUnit)};
  const OneLineStaffs r = detect_one_line_staffs(p.page.mask, one_line_only, {}, &p.page.page, true, true);
  EXPECT_TRUE(r.staffs.empty());
  EXPECT_TRUE(r.log_lines.empty());
  EXPECT_FALSE(one_line_staff_at(200, 100, 100, kUnit));
  EXPECT_FALSE(one_line_staff_at(200, 100, 900, 0));
}

TEST(LineTracing, TracesFollowTheMiddleOfTheLineAcrossShortBreaks) {
  Array2<std::uint8_t> mask(50, 200);
  testing::fill(mask, 10, 20, 60, 23);    // three rows thick
  testing::fill(mask, 120, 20, 190, 23);  // after a break of 60 columns: too long at unit 10
  testing::fill(mask, 70, 20, 110, 23);   // ... now breaks of 10
  const auto t = trace_from_seed(mask, 20, 30, 10.0f);
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(t->min_x, 10.0f);
  EXPECT_FLOAT_EQ(t->max_x, 189.0f);
  EXPECT_FLOAT_EQ(t->ys[31], 21.0f);  // one row towards the middle per column
  EXPECT_FLOAT_EQ(t->ys[100], 21.0f);
  EXPECT_FLOAT_EQ(traced_y(*t, 65.0f), 21.0f);  // nearest traced column

  Array2<std::uint8_t> two(50, 200);
  testing::fill(two, 10, 20, 190, 22);  // two rows thick: the middle truncates to the upper
  EXPECT_FLOAT_EQ(trace_from_seed(two, 20, 30, 10.0f)->ys[150], 20.0f);

  Array2<std::uint8_t> gap(50, 200);
  testing::fill(gap, 10, 20, 60, 23);
  testing::fill(gap, 120, 20, 190, 23);
  EXPECT_FLOAT_EQ(trace_from_seed(gap, 20, 30, 10.0f)->max_x, 59.0f);  // 60 blank columns end it
  EXPECT_FALSE(trace_from_seed(Array2<std::uint8_t>(50, 1), 20, 0, 10.0f));
}

TEST(LineTracing, TheTraceGoesOnAlongThePagesInk) {
  Array3<std::uint8_t> page = testing::white_page(50, 200);
  testing::ink(page, 0, 20, 200, 21);
  LineTrace t;
  t.ys.assign(200, -1.0f);
  for (int x = 50; x <= 100; ++x) t.ys[x] = 20;
  EXPECT_EQ(follow_ink(t, page, 100, 1, 10), 199);
  EXPECT_EQ(follow_ink(t, page, 50, -1, 10), 0);
  // Past x 150 the line is a ridge (30 levels darker than the paper four
  // rows away) up to 170, then too faint.
  for (std::size_t c = 0; c < 3; ++c)
    for (int x = 150; x < 200; ++x) page.at(20, x, c) = x < 170 ? 200 : 240;
  t.ys.assign(200, -1.0f);
  t.ys[100] = 20;
  EXPECT_EQ(follow_ink(t, page, 100, 1, 10), 169);
}

}  // namespace
}  // namespace one_line_test
}  // namespace kyv::staff
