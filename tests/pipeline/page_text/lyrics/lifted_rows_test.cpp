// Lyric rows taken back from the page's unfiled lines, and the sweep record
// that reports their geometry line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../scratch.hpp"
#include "pipeline/page_text/lyrics/lifted_rows.hpp"
#include "pipeline/page_text/lyrics/underlay.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Unit 10, four lines, from x 50 to 650.
StaffGeom staff_at(double top) { return {top, top + 40.0, 50.0, 650.0, 10.0}; }

std::vector<StaffGeom> staves_at(const std::vector<double>& tops) {
  std::vector<StaffGeom> out;
  for (const double t : tops) out.push_back(staff_at(t));
  return out;
}

// A line from x 100 to 240, 10 px high, centred at y.
OtherLine line_at(double y, std::string text, TextRole role = TextRole::unknown) {
  return {170.0, y, std::move(text), 0.95, 100.0, 240.0, y - 5.0, y + 5.0, role};
}

std::vector<StaffToken> crops_on(std::size_t staff, std::size_t n, TextRole role = TextRole::lyric) {
  std::vector<StaffToken> out;
  for (std::size_t i = 0; i < n; ++i) {
    StaffToken t;
    t.staff = staff;
    t.x = 400.0 + 60.0 * static_cast<double>(i);
    t.text = "la";
    t.conf = 0.9;
    t.role = role;
    t.y = 0.0;
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> texts(const std::vector<StaffToken>& crops) {
  std::vector<std::string> out;
  for (const StaffToken& t : crops) out.push_back(std::to_string(t.staff) + ":" + t.text);
  return out;
}

// Two systems of four staves; the second system starts at 600.
const std::vector<StaffGeom> kChoir = staves_at({100, 180, 260, 340, 600, 680, 760, 840});
// Two systems of one part's two staves.
const std::vector<StaffGeom> kFused = staves_at({100, 180, 400, 480});

TEST(LiftedRows, WordCountsAndTheCropsOfALine) {
  EXPECT_FALSE(has_two_letter_run("a b c"));
  EXPECT_TRUE(has_two_letter_run("a bc"));
  EXPECT_TRUE(has_two_letter_run("\xd0\xb0\xd0\xb1"));  // two Cyrillic letters, four bytes
  EXPECT_FALSE(has_two_letter_run("\xd0\xb0\tb"));

  const std::vector<StaffToken> lifted = lift_other_rows({}, {}, {line_at(580, "Ky ri e")}, kChoir, 4, false, true);
  ASSERT_EQ(lifted.size(), 3u);
  const double xs[] = {128.0, 184.0, 226.0}, ws[] = {56.0, 56.0, 28.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lifted[i].staff, 4u);
    EXPECT_DOUBLE_EQ(lifted[i].x, xs[i]);
    EXPECT_DOUBLE_EQ(lifted[i].w, ws[i]);
    EXPECT_EQ(lifted[i].role, TextRole::lyric);
    EXPECT_DOUBLE_EQ(lifted[i].y, 580.0);
    EXPECT_DOUBLE_EQ(lifted[i].h, 10.0);
    EXPECT_DOUBLE_EQ(lifted[i].conf, 0.95);
  }
  EXPECT_EQ(lifted[2].text, "e");
}

TEST(LiftedRows, StaffUnderALineAndItsGuard) {
  // 6 units under staff 0 and 1.5 over staff 1: guarded.
  const std::vector<StaffGeom> two = staves_at({100, 215});
  EXPECT_EQ(staff_above_line(two, 200, 350), (StaffUnder{0, true}));
  // 3 units under it, farther from staff 1's top than from its own bottom.
  EXPECT_EQ(staff_above_line(two, 170, 350), (StaffUnder{0, false}));
  EXPECT_EQ(staff_above_line(two, 221, 350), std::nullopt);  // past 8 units, inside staff 1
  EXPECT_EQ(staff_above_line(two, 200, 710), std::nullopt);  // beyond 5 units of the right end
  EXPECT_EQ(staff_above_line({}, 200, 350), std::nullopt);
}

TEST(LiftedRows, OverAStaffOutsideTheFirstSystem) {
  struct Case {
    const char* what;
    std::vector<OtherLine> lines;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"three words", {line_at(580, "Ky ri e")}, {"4:Ky", "4:ri", "4:e"}},
      {"two words", {line_at(580, "Ky ri")}, {}},
      {"two lines of one row", {line_at(580, "Ky ri"), line_at(582, "e")}, {"4:Ky", "4:ri", "4:e"}},
      {"half a unit into the staff", {line_at(605, "Ky ri e")}, {"4:Ky", "4:ri", "4:e"}},
      {"0.6 units into it", {line_at(606, "Ky ri e")}, {}},
      {"more than 3 units over it", {line_at(569, "Ky ri e")}, {}},
      {"a title", {line_at(580, "Ky ri e", TextRole::title)}, {}},
      {"no letter", {line_at(580, "1 2 3")}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texts(lift_other_rows({}, {}, c.lines, kChoir, 4, false, true)), c.expected) << c.what;

  // A crop of the staff under the line's span takes the place.
  std::vector<StaffToken> crop = crops_on(4, 1);
  crop[0].x = 245.0;
  EXPECT_TRUE(lift_other_rows(crop, {}, {line_at(580, "Ky ri e")}, kChoir, 4, false, true).empty());
  crop[0].x = 251.0;
  EXPECT_EQ(lift_other_rows(crop, {}, {line_at(580, "Ky ri e")}, kChoir, 4, false, true).size(), 3u);
  // Without staffs per system no staff stands under a line.
  EXPECT_TRUE(lift_other_rows({}, {}, {line_at(580, "Ky ri e")}, kChoir, 0, false, true).empty());
}

TEST(LiftedRows, FusedPagesLiftTheSecondRowWithoutAFloor) {
  const std::vector<OtherLine> row = {line_at(380, "Ky ri")};
  const std::vector<StaffToken> sung = crops_on(0, 3);
  EXPECT_EQ(texts(lift_other_rows(sung, {}, row, kFused, 2, true, true)), (std::vector<std::string>{"2:Ky", "2:ri"}));
  EXPECT_TRUE(lift_other_rows({}, {}, row, kFused, 2, true, true).empty());
  EXPECT_EQ(lift_other_rows({}, {}, row, kFused, 2, true, false).size(), 2u);
  // The same page read as two parts keeps the floor.
  EXPECT_TRUE(lift_other_rows(sung, {}, row, kFused, 2, false, true).empty());
  // A first-system staff counts only when its crops sing it.
  EXPECT_TRUE(lift_other_rows({}, {}, {line_at(80, "Ky ri e")}, kFused, 2, true, false).empty());
  EXPECT_EQ(lift_other_rows(sung, {}, {line_at(80, "Ky ri e")}, kFused, 2, true, false).size(), 3u);
}

TEST(LiftedRows, UnderASungStaffThatAGuardRefused) {
  // Alto (staff 1) bottom at 220; the tenor's top at 305; the line at 290 is
  // 7 units under the alto and 1.5 over the tenor.
  const std::vector<StaffGeom> staves = staves_at({100, 180, 305, 385, 700, 780, 860, 940});
  const std::vector<OtherLine> row = {line_at(290, "Ky ri e")};
  const std::vector<StaffToken> alto = crops_on(1, 3);
  EXPECT_EQ(texts(lift_other_rows(alto, {}, row, staves, 4, false, true)),
            (std::vector<std::string>{"1:Ky", "1:ri", "1:e"}));
  EXPECT_TRUE(lift_other_rows(alto, {}, {line_at(290, "Ky ri")}, staves, 4, false, true).empty());
  // Speaker labels and sure guarded word lines count toward a staff's song.
  EXPECT_TRUE(lift_other_rows(alto, crops_on(2, 3, TextRole::speaker_label), row, staves, 4, false, true).empty());
  const std::vector<StaffToken> one = crops_on(1, 1);
  EXPECT_EQ(lift_other_rows(one, {}, {row[0], line_at(291, "Glo ria")}, staves, 4, false, true).size(), 5u);
  OtherLine unsure = line_at(291, "Glo ria");
  unsure.conf = 0.8;
  EXPECT_TRUE(lift_other_rows(one, {}, {row[0], unsure}, staves, 4, false, true).empty());
  // A tenor sung by its crops stands over the line, and a vocal alto under it refuses it.
  EXPECT_TRUE(lift_other_rows(crops_on(2, 3), {}, row, staves, 4, false, true).empty());
}

TEST(UnderlaySweep, RecordsByteForByte) {
  const std::vector<StaffGeom> two = staves_at({100, 215});
  const std::vector<OtherLine> lines = {
      {350.0, 200.0, "a\tb\"c", 0.5, 300.0, 400.0, 195.0, 205.0, TextRole::unknown},
      {350.0, 235.0, "xy", 0.5, 300.0, 400.0, 230.0, 240.0, TextRole::unknown},
      {350.0, 260.0, "Title", 0.9, 300.0, 400.0, 255.0, 265.0, TextRole::title},
      {350.0, 270.0, "12", 0.9, 300.0, 400.0, 265.0, 275.0, TextRole::unknown},
  };
  EXPECT_EQ(underlay_sweep_record(crops_on(0, 3), lines, two, 2, false),
            "{\"staffs\":2,\"sps\":2,\"fused\":false,\"sung\":[true,false],\"tops\":[100.0,215.0],\"lines\":["
            "{\"text\":\"a b\\\"c\",\"x\":350.0,\"y\":200.0,\"branch\":\"guard\",\"under_k\":0,\"gap_u\":6.00,"
            "\"below_u\":1.50,\"above_k\":1,\"above_gap_u\":1.50,\"above_first\":true,\"above_sung\":false,"
            "\"occupied\":false,\"under_ok\":true,\"words\":2},"
            "{\"text\":\"xy\",\"x\":350.0,\"y\":235.0,\"branch\":\"far\",\"under_k\":0,\"gap_u\":9.50,"
            "\"below_u\":-2.00,\"above_k\":-1,\"above_gap_u\":-1.00,\"above_first\":false,\"above_sung\":false,"
            "\"occupied\":false,\"under_ok\":false,\"words\":1}]}\n");

  // No staves; a byte that is no UTF-8 comes out as U+FFFD.
  const std::vector<OtherLine> odd = {{10.0, 20.0, "e\xc3", 0.5, 0.0, 20.0, 15.0, 25.0, TextRole::unknown}};
  EXPECT_EQ(underlay_sweep_record({}, odd, {}, 0, false),
            "{\"staffs\":0,\"sps\":0,\"fused\":false,\"sung\":[],\"tops\":[],\"lines\":["
            "{\"text\":\"e\xef\xbf\xbd\",\"x\":10.0,\"y\":20.0,\"branch\":\"none\",\"under_k\":-1,\"gap_u\":-1.00,"
            "\"below_u\":-1.00,\"above_k\":-1,\"above_gap_u\":-1.00,\"above_first\":false,\"above_sung\":false,"
            "\"occupied\":false,\"under_ok\":false,\"words\":1}]}\n");
}

TEST(UnderlaySweep, TheUnderlayAppendsOneLinePerPageAndLiftsTheRow) {
  testing::Scratch scratch;
  config::PageTextOptions options;
  config::PageTextDiagnostics diagnostics;
  diagnostics.underlay_sweep = (scratch.dir / "sweep.jsonl").string();
  { std::ofstream(diagnostics.underlay_sweep) << "kept\n"; }
  PageShape shape{std::vector<StaffGeom>(kChoir)};
  shape.staffs_per_system = {4, 4};
  shape.page_staffs_per_system = {4, 4};
  PageTextResult result;
  result.other = {line_at(580, "Ky ri e")};
  const Array2<std::uint8_t> no_heads;
  const UnderlayRows rows = build_underlay_rows(options, diagnostics, result, no_heads, shape, nullptr, 4, 1);
  (void)build_underlay_rows(options, diagnostics, result, no_heads, shape, nullptr, 4, 1);
  ASSERT_EQ(rows.rows.size(), 8u);
  ASSERT_EQ(rows.rows[4].size(), 1u);
  ASSERT_EQ(rows.rows[4][0].size(), 3u);
  EXPECT_EQ(rows.rows[4][0][0].text, "Ky");
  EXPECT_EQ(rows.over[4], std::vector<bool>{true});
  EXPECT_TRUE(rows.any_syllable);

  const std::string sweep = testing::file_text(diagnostics.underlay_sweep);
  ASSERT_EQ(std::count(sweep.begin(), sweep.end(), '\n'), 3);
  EXPECT_EQ(sweep.substr(0, 5), "kept\n");
  EXPECT_NE(sweep.find("\"text\":\"Ky ri e\""), std::string::npos);

  // A path that cannot be opened leaves the rows as they are.
  diagnostics.underlay_sweep = scratch.dir.string();
  const UnderlayRows again = build_underlay_rows(options, diagnostics, result, no_heads, shape, nullptr, 4, 1);
  EXPECT_EQ(again.rows, rows.rows);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
