// The measure of a position, by the bar lines and by the note columns.
#include "pipeline/page_text/marks/placement.hpp"

#include <gtest/gtest.h>

#include "pipeline/page_text/marks/bar_cuts.hpp"
#include "score/document.hpp"
#include "score_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// One part of two systems: measures 1-3 and 4-5, one staff per system.
mx::Document two_systems() { return mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 5), {3})); }

TEST(Placement, MeasureNumbersBySystem) {
  const mx::Document document = two_systems();
  EXPECT_EQ(measure_numbers_by_system(document.parts[0]),
            (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"4", "5"}}));
  const mx::Document flat = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 4), {}));
  EXPECT_EQ(measure_numbers_by_system(flat.parts[0]), (std::vector<std::vector<std::string>>{{"1", "2", "3", "4"}}));
}

TEST(Placement, MeasureAtByBarLines) {
  const mx::Document document = two_systems();
  // System 0 shows two bar lines for three measures; system 1 two for two.
  PageBars bars(document, {{500, 1000}, {500, 1000}}, {1, 1});
  const std::optional<std::string> p1 = "P1";
  struct Case {
    std::size_t staff;
    double x;
    std::optional<std::string> measure;
  } cases[] = {
      {0, 300, "1"},  {0, 500, "2"},          {0, 700, "2"},
      {0, 1200, "3"}, {1, 300, std::nullopt},  // m = n without a closing cut
  };
  for (const Case& c : cases) EXPECT_EQ(measure_at(bars, c.staff, 1, p1, c.x), c.measure) << c.staff << " " << c.x;
  EXPECT_EQ(measure_at(bars, 0, 1, std::nullopt, 300), std::nullopt);
  EXPECT_EQ(measure_at(bars, 0, 1, std::string("P9"), 300), std::nullopt);
  EXPECT_EQ(measure_at(bars, 2, 1, p1, 300), std::nullopt);

  // A closing cut at or left of the last bar line: that line closes the system.
  bars.closing_cut = {closing_bar_cut({0, 40, 0, 1060, 10}), closing_bar_cut({0, 40, 0, 1060, 10})};
  EXPECT_EQ(measure_at(bars, 1, 1, p1, 300), "4");
  EXPECT_EQ(measure_at(bars, 1, 1, p1, 1030), "5");
  bars.closing_cut = {closing_bar_cut({0, 40, 0, 1070, 10}), closing_bar_cut({0, 40, 0, 1070, 10})};
  EXPECT_EQ(measure_at(bars, 1, 1, p1, 300), std::nullopt);
}

TEST(Placement, ALowerHalfBorrowsTheBarLinesAbove) {
  // One system of two staves, the lower without bar lines of its own.
  const mx::Document document = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 3), {}));
  PageBars bars(document, {{500, 1000}, {}}, {2});
  EXPECT_EQ(measure_at(bars, 1, 2, std::string("P1"), 700), std::nullopt);
  bars.bars_from_above = {0, 1};
  EXPECT_EQ(measure_at(bars, 1, 2, std::string("P1"), 700), "2");
  // The page's first staff never borrows.
  PageBars first(document, {{}, {500, 1000}}, {2});
  first.bars_from_above = {1, 0};
  EXPECT_EQ(measure_at(first, 0, 2, std::string("P1"), 700), std::nullopt);
}

TEST(Placement, NoteColumnsAndKeyboardPairs) {
  const mx::Document document = two_systems();
  const std::vector<NoteSlot> slots = all_note_slots(document.parts[0]);
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[3], (NoteSlot{"4", 0}));
  EXPECT_EQ(measure_by_column({100, 400, 700}, slots, 0, 420), "2");
  EXPECT_EQ(measure_by_column({100, 400, 700}, slots, 3, 420), "5");
  EXPECT_EQ(measure_by_column({100, 400, 700}, slots, 9, 420), "5");
  EXPECT_EQ(measure_by_column({}, {}, 0, 420), std::nullopt);

  EXPECT_EQ(nearest_staff({}, 50), 0u);
  const std::vector<StaffGeom> staffs = {{100, 140, 0, 1000, 10}, {200, 240, 0, 1000, 10}, {400, 440, 0, 1000, 10}};
  EXPECT_EQ(nearest_staff(staffs, 190), 1u);
  EXPECT_TRUE(keyboard_pair(staffs, 1));   // gap 6 units
  EXPECT_FALSE(keyboard_pair(staffs, 2));  // gap 16 units
  const std::vector<std::uint8_t> one_line = {0, 1, 0};
  KeyboardContext k = keyboard_context(170, true, 0, staffs, &one_line);
  EXPECT_TRUE(k.pair);
  EXPECT_EQ(k.upper, 0u);
  EXPECT_EQ(k.lower, 1u);
  EXPECT_EQ(k.one_line, 1u);
  k = keyboard_context(300, true, 1, staffs, &one_line);
  EXPECT_FALSE(k.pair);
  EXPECT_EQ(k.one_line, 1u);
  EXPECT_EQ(keyboard_context(170, false, 0, staffs, nullptr).one_line, std::nullopt);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
