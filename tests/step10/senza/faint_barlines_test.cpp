#include "step10/senza/faint_barlines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace faint_barlines_test {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One staff of unit 20 (lines 100 to 180, two rows thick) from x 0 to 1200,
// heads at 20 and 1150, and ten printed bar lines at 100, 200, ..., 1000,
// each drawn as a column 2 px wide from the top line to the bottom line:
// black, or faint (grey 200). Beside a faint one there may stand a black
// column from `black_top` down to the bottom line: a bar line, or a stem.
struct BarPage {
  Array3<std::uint8_t> page = fixtures::white_page(300, 1200);
  staff::Staff staff;
  explicit BarPage(int faint, std::int64_t black_offset = 0, std::size_t black_top = 100) {
    staff = fixtures::straight_staff(0, 1200, fixtures::lines(100, 20));
    staff.unit = 20;
    staff.symbols.push_back(fixtures::head_note(20, 140, 5));
    staff.symbols.push_back(fixtures::head_note(1150, 140, 5));
    std::vector<float> xs;
    for (int i = 1; i <= 10; ++i) xs.push_back(100.0f * static_cast<float>(i));
    staff.printed_barlines = xs;
    fixtures::draw_lines(page, staff);
    for (int i = 0; i < 10; ++i) {
      const std::size_t x = 100 * static_cast<std::size_t>(i + 1);
      fixtures::fill_box(page, x, 100, x + 1, 181, i < faint ? 200 : 0);
      if (i < faint && black_offset != 0) {
        const auto b = static_cast<std::size_t>(static_cast<std::int64_t>(x) + black_offset);
        fixtures::fill_box(page, b, black_top, b + 1, 181, 0);
      }
    }
  }
  std::vector<staff::MultiStaff> systems() const { return fixtures::systems_of({{staff}}); }
};

bool black_at(const Array3<std::uint8_t>& image, std::size_t x, std::size_t y) { return image.at(y, x, 0) == 0; }

TEST(FaintBarlines, MoreThanHalfFaintIsAPageOfFaintBarLines) {
  struct Case {
    const char* what;
    int faint;
    std::int64_t black_offset;
    std::string log;
    bool drawn;
    std::size_t black_top = 100;
  };
  const std::vector<Case> cases = {
      {"all black", 0, 0, "", false},
      {"5 of 10 faint", 5, 0, R"(faint_barlines: {"lines":10,"faint":5,"beside":0,"drawn":0,"staves":0})", false},
      {"6 of 10 faint", 6, 0, R"(faint_barlines: {"lines":10,"faint":6,"beside":0,"drawn":6,"staves":1})", true},
      {"a black line 1 u beside", 6, 20, R"(faint_barlines: {"lines":10,"faint":0,"beside":6,"drawn":0,"staves":0})",
       false},
      {"a black line 2 u away", 6, 40, R"(faint_barlines: {"lines":10,"faint":6,"beside":0,"drawn":6,"staves":1})",
       true},
      // Dark enough on the mean, but the top spaces are paper: a stem, not a bar line.
      {"a stem 1 u beside", 6, 20, R"(faint_barlines: {"lines":10,"faint":6,"beside":0,"drawn":6,"staves":1})", true,
       130},
  };
  for (const Case& c : cases) {
    const BarPage p(c.faint, c.black_offset, c.black_top);
    const auto [image, log] = faint_barlines(p.page, p.page, p.systems());
    EXPECT_EQ(log, c.log) << c.what;
    if (!log.empty()) {
      const nlohmann::json j = nlohmann::json::parse(log.substr(log.find('{')));
      EXPECT_EQ(j.size(), 5u) << c.what;
    }
    ASSERT_EQ(image.has_value(), c.drawn) << c.what;
    if (!image) continue;
    // The staff's lines are 2 px thick: so is each bar, over the darkest
    // column and the one after it, from the top line to the bottom line.
    for (std::size_t x : {100u, 101u, 600u, 601u}) {
      EXPECT_TRUE(black_at(*image, x, 100)) << c.what << " " << x;
      EXPECT_TRUE(black_at(*image, x, 150)) << c.what << " " << x;
      EXPECT_TRUE(black_at(*image, x, 180)) << c.what << " " << x;
      EXPECT_FALSE(black_at(*image, x, 99)) << c.what << " " << x;
      EXPECT_FALSE(black_at(*image, x, 181)) << c.what << " " << x;
    }
    EXPECT_FALSE(black_at(*image, 99, 150));
    EXPECT_FALSE(black_at(*image, 102, 150));
  }
}

TEST(FaintBarlines, TheBarStandsAtTheDarkestColumnNearItsPosition) {
  // A faint column 2 px right of the grid line is read; 3 px right is not.
  Array3<std::uint8_t> page = fixtures::white_page(300, 400);
  fixtures::fill_box(page, 202, 100, 202, 180, 180);
  fixtures::fill_box(page, 303, 100, 303, 180, 150);
  const FaintGridLine at200{0, 200, {100, 120, 140, 160, 180}}, at300{0, 300, {100, 120, 140, 160, 180}};
  const std::optional<BarReading> r = read_bar_column(page, at200);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->column, 202);
  EXPECT_FLOAT_EQ(r->grey, 180);
  EXPECT_FLOAT_EQ(read_bar_column(page, at300)->grey, 255);

  // Reading needs the column and the lines inside the image.
  struct Edge {
    std::int64_t x;
    std::vector<std::int64_t> ys;
    bool read;
  };
  for (const Edge& e : {Edge{1, {100, 180}, false}, Edge{2, {100, 180}, true}, Edge{397, {100, 180}, true},
                        Edge{398, {100, 180}, false}, Edge{kMax, {100, 180}, false}, Edge{kMin, {100, 180}, false},
                        Edge{200, {-1, 180}, false}, Edge{200, {100, 300}, false}, Edge{200, {100, 299}, true},
                        Edge{200, {180, 180}, false}, Edge{200, {}, false}, Edge{200, {100, kMax, 0, kMin, 180}, true}})
    EXPECT_EQ(read_bar_column(page, FaintGridLine{0, e.x, e.ys}).has_value(), e.read) << e.x << " " << e.ys.size();

  const BarReading d = darkest_column(page, 300, 305, 100, 180);
  EXPECT_EQ(d.column, 303);
  EXPECT_FLOAT_EQ(d.grey, 150);
  EXPECT_EQ(darkest_column(page, 200, 210, 100, 180).column, 202);
  EXPECT_EQ(darkest_column(page, 210, 200, 100, 180).grey, 255);  // nothing read: paper
  // Grey is the channel mean in integers: (255, 100, 0) is 118, not faint,
  // though its luma, red first, is 135.
  for (std::size_t y = 100; y <= 180; ++y) {
    page.at(y, 100, 0) = 255;
    page.at(y, 100, 1) = 100;
    page.at(y, 100, 2) = 0;
  }
  EXPECT_FLOAT_EQ(darkest_column(page, 100, 100, 100, 180).grey, 118);
}

TEST(FaintBarlines, BarsAreAsThickAsTheStaffLines) {
  // Lines drawn `thick` rows from each line y, at unit `gap`.
  const auto thickness = [](std::int64_t gap, std::int64_t thick) {
    Array3<std::uint8_t> page = fixtures::white_page(400, 300);
    FaintGridLine line{0, 150, {}};
    for (std::int64_t i = 0; i < 5; ++i) {
      const std::int64_t y = 100 + i * gap;
      line.line_ys.push_back(y);
      fixtures::ink_box(page, 0, static_cast<int>(y), 299, static_cast<int>(y + thick - 1));
    }
    return bar_line_thickness(page, line);
  };
  EXPECT_EQ(thickness(20, 2), 2);
  EXPECT_EQ(thickness(20, 4), 4);
  EXPECT_EQ(thickness(20, 7), 5);  // capped at a quarter of the unit
  EXPECT_EQ(thickness(8, 3), 2);   // unit 8: a quarter is 2
  EXPECT_EQ(thickness(7, 3), 1);   // unit 7 or less: 1 px
  EXPECT_EQ(thickness(1, 1), 1);   // lines closer than 8 px from first to fifth
  const Array3<std::uint8_t> page = fixtures::white_page(400, 300);
  EXPECT_EQ(bar_line_thickness(page, FaintGridLine{0, kMax, {100, 120, 140, 160, 180}}), 1);
  EXPECT_EQ(bar_line_thickness(page, FaintGridLine{0, kMin, {100, 120, 140, 160, 180}}), 1);
  EXPECT_EQ(bar_line_thickness(page, FaintGridLine{0, 150, {kMin, 0, 0, 0, kMax}}), 1);
  EXPECT_EQ(bar_line_thickness(page, FaintGridLine{0, 150, {100, 180}}), 1);
}

TEST(FaintBarlines, MarksAndDrawing) {
  EXPECT_THAT(faint_marks({200, 0, 200}), ElementsAre(true, false, true));
  EXPECT_THAT(faint_marks({200, 0, 200, 0}), ElementsAre(false, false, false, false));
  EXPECT_THAT(faint_marks({128, 129, 129}), ElementsAre(false, true, true));
  EXPECT_TRUE(faint_marks({}).empty());
  EXPECT_FALSE(is_faint(128));
  EXPECT_TRUE(is_faint(128.5f));

  const Array3<std::uint8_t> page = fixtures::white_page(10, 10);
  // Thickness 3 centres on the column; 2 leans right of it.
  const Array3<std::uint8_t> drawn =
      draw_bar_lines(page, {{4, 2, 5, 3}, {8, -5, 100, 2}, {kMax, 0, 9, kMax}, {kMin, kMin, kMax, 3}});
  std::string row2, row6;
  for (std::size_t x = 0; x < 10; ++x) {
    row2 += black_at(drawn, x, 2) ? '#' : '.';
    row6 += black_at(drawn, x, 6) ? '#' : '.';
  }
  EXPECT_EQ(row2, "...###..##");
  EXPECT_EQ(row6, "........##");
  EXPECT_FALSE(black_at(drawn, 4, 1));
  EXPECT_FALSE(black_at(drawn, 4, 6));
}

// Step 9's faint columns join the bar lines read: one past the last head found
// is drawn too, as a missed head leaves its bar line printed.
TEST(FaintBarlines, AFaintColumnPastTheLastHeadFoundIsReadToo) {
  BarPage p(6);
  p.staff.barline_witness_xs = {1180.0f};
  fixtures::fill_box(p.page, 1180, 100, 1181, 181, 200);
  const std::vector<FaintGridLine> lines = faint_grid_lines(p.systems());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back().x, 1180);
  const auto [image, log] = faint_barlines(p.page, p.page, p.systems());
  ASSERT_TRUE(image);
  EXPECT_EQ(log, R"(faint_barlines: {"lines":11,"faint":7,"beside":0,"drawn":7,"staves":1})");
  EXPECT_TRUE(black_at(*image, 1180, 150));
}

TEST(FaintBarlines, GridLinesAndTheImageDrawnOn) {
  // No printed bar lines: nothing read, nothing said.
  BarPage bare(10);
  bare.staff.printed_barlines.reset();
  const auto [none, quiet] = faint_barlines(bare.page, bare.page, bare.systems());
  EXPECT_FALSE(none);
  EXPECT_EQ(quiet, "");

  // The bars go into the image given to draw on (white here); the readings
  // come from the page, where 6 of the 10 are faint.
  const BarPage p(6);
  const Array3<std::uint8_t> white = fixtures::white_page(300, 1200);
  const auto [image, log] = faint_barlines(p.page, white, p.systems());
  ASSERT_TRUE(image);
  EXPECT_EQ(log, R"(faint_barlines: {"lines":10,"faint":6,"beside":0,"drawn":6,"staves":1})");
  EXPECT_TRUE(black_at(*image, 100, 150));
  EXPECT_FALSE(black_at(*image, 700, 150));  // a black bar of the page, not drawn
  EXPECT_FALSE(black_at(*image, 50, 100));   // a staff line of the page

  // A ten-line staff: the column runs from the upper staff's top line to the
  // lower's bottom line, across the gap; two staves of one system counted once each.
  staff::Staff grand = fixtures::straight_staff(0, 1200, {100, 120, 140, 160, 180, 240, 260, 280, 300, 320});
  grand.unit = 20;
  grand.grand_staff = true;
  grand.symbols = p.staff.symbols;
  grand.printed_barlines = p.staff.printed_barlines;
  Array3<std::uint8_t> tall = fixtures::white_page(400, 1200);
  for (std::size_t i = 1; i <= 10; ++i) fixtures::fill_box(tall, 100 * i, 100, 100 * i + 1, 320, i <= 6 ? 200 : 0);
  staff::Staff below = p.staff;
  for (staff::StaffPoint& s : below.samples) s.ys = {350, 360, 370, 380, 390};
  below.min_y = 350;
  below.max_y = 390;
  for (std::size_t i = 1; i <= 10; ++i) fixtures::fill_box(tall, 100 * i, 350, 100 * i + 1, 390, 200);
  const std::vector<staff::MultiStaff> systems = fixtures::systems_of({{grand, below}});
  const std::vector<FaintGridLine> lines = faint_grid_lines(systems);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0].line_ys.size(), 10u);
  EXPECT_EQ(lines[19].staff, 1u);
  const auto [drawn, said] = faint_barlines(tall, tall, systems);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(said, R"(faint_barlines: {"lines":20,"faint":16,"beside":0,"drawn":16,"staves":2})");
  EXPECT_TRUE(black_at(*drawn, 100, 210));  // in the gap between the halves
  EXPECT_TRUE(black_at(*drawn, 100, 370));
  EXPECT_FALSE(black_at(*drawn, 100, 330));
}

}  // namespace
}  // namespace faint_barlines_test
}  // namespace kyv::step10
