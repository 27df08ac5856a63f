#include "step10/ink/sign_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace sign_window_test {
namespace {

using fixtures::draw_sharp;
using fixtures::ink_box;
using fixtures::white_page;

// The five lines 100 ... 140 at a unit of 10 px.
WindowGrid five_line_grid() {
  WindowGrid g;
  g.unit = 10.0f;
  g.top = 100.0f;
  g.bottom = 140.0f;
  g.grid = true;
  return g;
}

TEST(SignWindow, ASharpBeforeTheHeadIsConfirmedAndTraced) {
  Array3<std::uint8_t> page = white_page(300, 400);
  draw_sharp(page, 187, 120);
  const WindowGrid grid = five_line_grid();
  const SignWindow w = measure_sign_window(page, grid, 200.0f, 120.0f);
  // Columns 200 - 20 to 200 - 5.5 (194.5 rounds away to 195), rows 120 -/+ 16.
  EXPECT_EQ(window_trace(grid, w),
            "grid=1 top=100.00 bottom=140.00 unit=10.000 win=180,104,15x32 ledger_rows=[] "
            "blobs=1 [11x21@187.0,120.0+] answer=confirmed");
  EXPECT_EQ(window_answer(w), 2);

  // The same window on a white page: measured, nothing there.
  const SignWindow empty = measure_sign_window(white_page(300, 400), grid, 200.0f, 120.0f);
  EXPECT_TRUE(empty.measured);
  EXPECT_TRUE(empty.blobs.empty());
  EXPECT_EQ(window_answer(empty), 1);
}

TEST(SignWindow, ALedgerLineThroughASharpLeavesOneBlob) {
  // Head on the first ledger line below the staff (y 150); the ledger's
  // stub runs from the sharp into the head, rows 150 and 151.
  Array3<std::uint8_t> page = white_page(300, 400);
  draw_sharp(page, 187, 150);
  ink_box(page, 186, 150, 199, 151);
  const WindowGrid grid = five_line_grid();
  const SignWindow w = measure_sign_window(page, grid, 200.0f, 150.0f);
  ASSERT_TRUE(w.measured);
  // Window rows 134 ... 165; the ledger lines at 150 and 160 flag rows
  // whose centre is within 2.5 px: 147 ... 152 and 157 ... 162.
  EXPECT_NE(window_trace(grid, w).find(" ledger_rows=[13-18,23-28] "), std::string::npos);
  ASSERT_EQ(w.blobs.size(), 1u);
  EXPECT_EQ(w.blobs[0].w, 11.0f);  // the stub's 2 px rows are gone; the strokes crossing it stay
  EXPECT_EQ(w.blobs[0].h, 21.0f);
  EXPECT_TRUE(w.confirmed);

  // Without the five-line grid no ledger rows are looked for: the stub widens the piece.
  WindowGrid loose = grid;
  loose.grid = false;
  const SignWindow wide = measure_sign_window(page, loose, 200.0f, 150.0f);
  ASSERT_EQ(wide.blobs.size(), 1u);
  EXPECT_EQ(wide.blobs[0].w, 13.0f);
}

TEST(SignWindow, AStaffLineIsClearedOnlyWhenItNearlyFillsTheRow) {
  // Window columns 180 ... 194 (15), the line on rows 120 and 121.
  struct Case {
    const char* what;
    int x0, x1;      // the line's ink
    int gap0, gap1;  // a break in it (gap0 > gap1: none)
    std::size_t blobs;
  };
  const Case cases[] = {
      {"whole width", 170, 230, 1, 0, 0},
      {"from the second column, span 14", 181, 230, 1, 0, 0},
      {"from the third column, span 13", 182, 230, 1, 0, 1},
      {"a 3 px break, 12 of 15 inked", 170, 230, 186, 188, 0},
      {"a 4 px break, 11 of 15 inked", 170, 230, 186, 189, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array3<std::uint8_t> page = white_page(300, 400);
    ink_box(page, c.x0, 120, c.x1, 121);
    if (c.gap0 <= c.gap1) fixtures::fill_box(page, std::size_t(c.gap0), 120, std::size_t(c.gap1), 121, 255);
    const SignWindow w = measure_sign_window(page, five_line_grid(), 200.0f, 125.0f);
    EXPECT_EQ(w.blobs.size(), c.blobs);
    EXPECT_FALSE(w.confirmed);  // 2 px tall pieces are never signs
  }
}

TEST(SignWindow, BarLinesAreStruckOutOrJudgedByShape) {
  // A bar line at x 188.5 (columns 188, 189) through the window; in one case
  // joined to a piece of staff line too short to be cleared as a line.
  struct Case {
    const char* what;
    bool leftover_line;
    bool strike;
    bool confirmed;
  };
  const Case cases[] = {
      {"bar line alone, struck out", false, true, false},
      {"bar line alone, judged by shape", false, false, false},
      {"bar line with a stub of line, struck out", true, true, false},
      {"bar line with a stub of line, kept", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Array3<std::uint8_t> page = white_page(300, 400);
    ink_box(page, 188, 100, 189, 141);
    if (c.leftover_line) ink_box(page, 182, 120, 192, 121);
    staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(100, 10));
    s.unit = 10.0f;
    s.printed_barlines = std::vector<float>{188.5f};
    const SignWindowAnswer a = sign_window_at(page, s, c.strike, 200.0f, 125.0f, 200.0f);
    EXPECT_TRUE(a.measured);
    EXPECT_EQ(a.confirmed, c.confirmed);
  }
}

TEST(SignWindow, WindowsAtOrPastThePageEdgeNeverReadOutside) {
  const Array3<std::uint8_t> page = white_page(100, 120);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float unit, x, y;
    bool valid;
  };
  const Case cases[] = {
      {"clipped to nothing at the left edge", 10.0f, 5.0f, 50.0f, false},
      {"the page's corner", 10.0f, 0.0f, 0.0f, false},
      {"above the page", 10.0f, 60.0f, -16.0f, false},
      {"past the right and bottom edges", 10.0f, 1e9f, 1e9f, false},
      {"a NaN centre", 10.0f, nan, nan, false},
      {"a unit of 0", 0.0f, 60.0f, 50.0f, false},
      {"a NaN unit", nan, 60.0f, 50.0f, false},
      {"a huge unit", 1e30f, 60.0f, 50.0f, false},
      {"partly left of the page", 10.0f, 15.0f, 50.0f, true},
      {"partly past the right edge", 10.0f, 123.0f, 95.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowGrid g = five_line_grid();
    g.unit = c.unit;
    const SignWindow w = measure_sign_window(page, g, c.x, c.y);
    EXPECT_EQ(w.valid, c.valid);
    EXPECT_EQ(w.measured, c.valid);
    EXPECT_LE(w.x + w.w, page.cols);
    EXPECT_LE(w.y + w.h, page.rows);
  }
  // Partly left of the page: columns 0 ... 9 of the window's 15 remain.
  WindowGrid g = five_line_grid();
  const SignWindow left = measure_sign_window(page, g, 15.0f, 50.0f);
  EXPECT_EQ(left.x, 0u);
  EXPECT_EQ(left.w, 10u);
  // Fewer than three channels are not read.
  EXPECT_FALSE(measure_sign_window(Array3<std::uint8_t>(100, 120, 1, 255), g, 60.0f, 50.0f).valid);
}

TEST(HeadGrid, AHeadInTheWindowOfTheNextIsNoSign) {
  // Sixteenths a third apart, 14 px (1.4 units) apart: the first head's ink,
  // 13 by 11 px round (186, 110), stands in the window of the next (columns
  // 180 to 195, rows 104 to 136, for the head at (200, 120)). The head at
  // 300 has a sharp before it, and its neighbour at 260 stands clear.
  staff::Staff s = fixtures::staff_with_heads({{186, 7}, {200, 5}, {260, 7}, {300, 5}});
  Array3<std::uint8_t> page = white_page(300, 400);
  for (const auto& [x, y] : {std::pair{186, 110}, {200, 120}, {260, 110}, {300, 120}})
    ink_box(page, x - 6, y - 5, x + 6, y + 5);
  draw_sharp(page, 287, 120);
  const HeadGrid g = head_grid_five(page, s, true, false);
  ASSERT_EQ(g.cells.size(), 4u);
  EXPECT_EQ(g.cells[1].x, 200.0f);
  EXPECT_EQ(g.cells[1].answer, 1);  // the neighbour's head alone: absent
  EXPECT_EQ(g.cells[3].x, 300.0f);
  EXPECT_EQ(g.cells[3].answer, 2);  // the sharp: confirmed
  // The same ink with no head of the staff at its centre reads as a sign.
  EXPECT_TRUE(measure_sign_window(page, five_line_grid(), 200.0f, 120.0f).confirmed);
  EXPECT_FALSE(measure_sign_window(page, five_line_grid(), 200.0f, 120.0f, {Point{186.0f, 110.0f}}).confirmed);
}

TEST(HeadGrid, FiveLineCellsOutsideTheOpeningBlockAreMeasuredInXOrder) {
  // Heads at x 50 (in the 55 px opening block), then 200 over a sharp and 120
  // over nothing; two heads at x 300 given lower first.
  staff::Staff s = fixtures::staff_with_heads({{50, 5}, {200, 5}, {120, 5}, {300, 3}, {300, 7}});
  Array3<std::uint8_t> page = white_page(300, 400);
  draw_sharp(page, 187, 120);
  draw_sharp(page, 37, 120);  // the key's sharp: never read for the head in the block
  const HeadGrid g = head_grid_five(page, s, true, true);
  ASSERT_EQ(g.cells.size(), 5u);
  const float xs[] = {50, 120, 200, 300, 300};
  const float ys[] = {120, 120, 120, 110, 130};
  const int answers[] = {0, 1, 2, 1, 1};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g.cells[i].x, xs[i]) << i;
    EXPECT_EQ(g.cells[i].y, ys[i]) << i;
    EXPECT_EQ(g.cells[i].answer, answers[i]) << i;
    EXPECT_EQ(g.cells[i].unit, 10.0f);
  }
  ASSERT_EQ(g.traces.size(), 5u);
  EXPECT_EQ(g.traces[0],
            "grid=1 top=100.00 bottom=140.00 unit=10.000 win=none ledger_rows=[] blobs=0 [] answer=none "
            "refused=opening_block");
  EXPECT_NE(g.traces[2].find("answer=confirmed"), std::string::npos);

  // Untraced, the traces are empty; the key stage's list is the same cells.
  const HeadGrid quiet = head_grid_five(page, s, true, false);
  for (const std::string& t : quiet.traces) EXPECT_TRUE(t.empty());
  EXPECT_EQ(lift_heads_of_staff(page, s, true).size(), 5u);
  staff::Staff ten = s;
  ten.grand_staff = true;
  EXPECT_TRUE(lift_heads_of_staff(page, ten, true).empty());

  EXPECT_EQ(staff_not_offered(s, "grid_not_5_lines", true).skips,
            std::vector<std::string>{"staff_not_offered reason=grid_not_5_lines fitted=5"});
  EXPECT_TRUE(staff_not_offered(s, "grid_not_5_lines", false).skips.empty());
}

TEST(SignWindow, TheHeadsOwnEdgeAndDownStemAreNoSign) {
  // A head at (200, 120) whose left edge reaches x 193.5 (into the window's
  // last columns), its down stem at columns 192, 193 from row 120 to 150.
  Array3<std::uint8_t> page = white_page(300, 400);
  ink_box(page, 194, 115, 206, 125);
  ink_box(page, 192, 120, 193, 150);
  const SignWindow w = measure_sign_window(page, five_line_grid(), 200.0f, 120.0f);
  ASSERT_EQ(w.blobs.size(), 1u);
  EXPECT_EQ(w.blobs[0].w, 3.0f);  // columns 192 to 194: wide and tall enough for a sign
  EXPECT_GE(w.blobs[0].h, 5.0f);
  EXPECT_FALSE(w.confirmed);
  // The same piece one column short of the window's end stands clear of the
  // head and passes for a sign.
  Array3<std::uint8_t> clear = white_page(300, 400);
  ink_box(clear, 191, 115, 193, 125);
  ink_box(clear, 191, 120, 192, 150);
  EXPECT_TRUE(measure_sign_window(clear, five_line_grid(), 200.0f, 120.0f).confirmed);
}

TEST(SignWindow, ASignCutByTheWindowsLeftEndIsNotClearOfIt) {
  // The window runs from column 180: a sharp at 187 stands clear of its left
  // end, a piece at columns 176 to 183 is cut by it. Both are signs.
  Array3<std::uint8_t> sharp = white_page(300, 400);
  draw_sharp(sharp, 187, 120);
  const SignWindow inside = measure_sign_window(sharp, five_line_grid(), 200.0f, 120.0f);
  EXPECT_TRUE(inside.confirmed);
  EXPECT_TRUE(inside.clear);
  Array3<std::uint8_t> cut = white_page(300, 400);
  ink_box(cut, 176, 115, 183, 125);
  const SignWindow edge = measure_sign_window(cut, five_line_grid(), 200.0f, 120.0f);
  EXPECT_TRUE(edge.confirmed);
  EXPECT_FALSE(edge.clear);
}

TEST(HeadGrid, OneSideOfAHollowHeadIsNotMeasured) {
  // A whole note at x 190 to 210, y 115 to 125: its sides are thick, top and
  // bottom thin and grey. The segmentation gave its right side (a box 6 px
  // wide at x 207) as the head; the window before it holds the left side.
  Array3<std::uint8_t> page = white_page(300, 400);
  ink_box(page, 190, 116, 195, 124);
  ink_box(page, 205, 116, 210, 124);
  for (std::size_t x = 196; x < 205; ++x)
    for (std::size_t k = 0; k < 3; ++k) page.at(115, x, k) = page.at(125, x, k) = 160;
  staff::Staff s = fixtures::staff_with_heads({{207, 5}});
  s.symbols[0].note_mut()->head = geometry::RotatedBoundingBox::create(Point{207, 120}, {6.0f, 10.0f}, 0.0f);
  EXPECT_TRUE(measure_sign_window(page, five_line_grid(), 207.0f, 120.0f).confirmed);
  const HeadGrid g = head_grid_five(page, s, true, true);
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(g.cells[0].answer, 0);
  EXPECT_EQ(g.traces[0],
            "grid=1 top=100.00 bottom=140.00 unit=10.000 win=none ledger_rows=[] blobs=0 [] answer=none "
            "refused=narrow_head");
  // A head of full width there is measured; turned upright, the narrow box
  // is as narrow.
  s.symbols[0].note_mut()->head = geometry::RotatedBoundingBox::create(Point{207, 120}, {12.0f, 10.0f}, 0.0f);
  EXPECT_EQ(head_grid_five(page, s, true, false).cells[0].answer, 2);
  s.symbols[0].note_mut()->head = geometry::RotatedBoundingBox::create(Point{207, 120}, {10.0f, 6.0f}, 90.0f);
  EXPECT_EQ(head_grid_five(page, s, true, false).cells[0].answer, 0);
  // On a ten-line staff too (lower lines 200 ... 240, sampled at x 200).
  std::vector<float> ys = fixtures::lines(100, 10);
  for (float y : fixtures::lines(200, 10)) ys.push_back(y);
  staff::Staff ten = fixtures::straight_staff(0, 400, ys, 200.0f);
  ten.unit = 10.0f;
  ten.grand_staff = true;
  ten.symbols = s.symbols;
  const HeadGrid tg = head_grid_ten(page, ten, true, true, false);
  ASSERT_EQ(tg.cells.size(), 1u);
  EXPECT_EQ(tg.cells[0].answer, 0);
}

TEST(HeadGrid, GridPointsAreNearInterpolatedOrMissing) {
  // Samples at x 0, 200 and 400; the lines fall 10 px from the first to the second.
  std::vector<staff::StaffPoint> points = {*staff::StaffPoint::create(0, fixtures::lines(100, 10), 0.0f),
                                           *staff::StaffPoint::create(200, fixtures::lines(110, 10), 1.0f),
                                           *staff::StaffPoint::create(400, fixtures::lines(110, 10), 1.0f)};
  const staff::Staff s(points);
  struct Case {
    const char* what;
    bool allow_between;
    float x;
    GridPointKind kind;
    float first_y;
  };
  const Case cases[] = {
      {"at a sample", true, 190.0f, GridPointKind::near, 110.0f},
      {"a quarter of the way", true, 50.0f, GridPointKind::between, 102.5f},
      {"between, not allowed", false, 50.0f, GridPointKind::unsampled, 0.0f},
      {"left of every sample", true, -100.0f, GridPointKind::unsampled, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GridPoint p = grid_point_at(s, c.allow_between, c.x, 20.0f);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.present, c.kind != GridPointKind::unsampled);
    if (p.present) {
      ASSERT_EQ(p.ys.size(), 5u);
      EXPECT_FLOAT_EQ(p.ys[0], c.first_y);
    }
  }
  EXPECT_FLOAT_EQ(grid_point_at(s, true, 50.0f, 20.0f).angle, 0.25f);
  EXPECT_FALSE(grid_point_at(staff::Staff{}, true, 50.0f, 20.0f).present);
}

TEST(HeadGrid, TenLineHeadsFindTheirHalfAndBetweenHeadsNeedASign) {
  // Upper lines 100 ... 140, lower 200 ... 240, sampled at x 0, 200 and 400.
  std::vector<float> ys = fixtures::lines(100, 10);
  for (float y : fixtures::lines(200, 10)) ys.push_back(y);
  staff::Staff s = fixtures::straight_staff(0, 400, ys, 200.0f);
  s.unit = 10.0f;
  s.grand_staff = true;
  s.symbols.push_back(fixtures::head_note(200, 220, 0));  // near, lower middle line
  s.symbols.push_back(fixtures::head_note(300, 120, 0));  // between, sharp before it
  s.symbols.push_back(fixtures::head_note(100, 130, 0));  // between, nothing before it
  s.symbols.push_back(fixtures::head_note(30, 120, 0));   // near, in the opening block
  Array3<std::uint8_t> page = white_page(300, 400);
  draw_sharp(page, 287, 120);
  const HeadGrid g = head_grid_ten(page, s, true, true, true);
  ASSERT_EQ(g.cells.size(), 3u);
  EXPECT_EQ(g.cells[0].x, 30.0f);
  EXPECT_EQ(g.cells[0].answer, 0);
  EXPECT_EQ(g.cells[1].half, 1u);
  EXPECT_EQ(g.cells[1].pos, 5);
  EXPECT_FALSE(g.cells[1].between);
  EXPECT_EQ(g.cells[1].answer, 1);
  EXPECT_EQ(g.cells[2].half, 0u);
  EXPECT_EQ(g.cells[2].pos, 5);
  EXPECT_TRUE(g.cells[2].between);
  EXPECT_EQ(g.cells[2].answer, 2);
  EXPECT_EQ(g.skips, (std::vector<std::string>{"head_grid x=300.00 y=120.00 rung=between",
                                               "head_grid x=100.00 y=130.00 rung=between",
                                               "head_not_offered x=100.00 y=130.00 reason=between_no_sign"}));

  // Without interpolation the two heads between samples have no point.
  const HeadGrid strict = head_grid_ten(page, s, true, false, true);
  EXPECT_EQ(strict.cells.size(), 2u);
  EXPECT_EQ(strict.skips.back(), "head_not_offered x=100.00 y=130.00 reason=no_grid_point");

  // A five-line staff flagged as ten-line.
  staff::Staff five = fixtures::staff_with_heads({{200, 5}});
  five.grand_staff = true;
  EXPECT_EQ(head_grid_ten(page, five, true, true, true).skips,
            std::vector<std::string>{"head_not_offered x=200.00 y=120.00 reason=grid_point_not_10_lines"});
}

}  // namespace
}  // namespace sign_window_test
}  // namespace kyv::step10
