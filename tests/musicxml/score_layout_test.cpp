// The page's geometry in the score (defaults and measure widths), part names
// from labels, and the split of a braced two-staff part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "musicxml/streams/braced_split.hpp"
#include "musicxml/streams/part_labels.hpp"
#include "musicxml/streams/score_defaults.hpp"
#include "musicxml/writer.hpp"

namespace kyv::musicxml {
namespace score_layout_test {
namespace {

using testing::notes_of;

// Page geometry, part names and the split of a two-staff part are checked against numbers small
// enough to work out by hand. Measured lengths arrive in millimetres and leave in tenths, ten to a
// staff space, so a length is divided by the staff space and multiplied by 10. Measure widths are
// put on the whole score or not at all. The split sends the notes of one measure to two halves and
// adds Forward and Backup where a half would otherwise lose its place in time.
MeasuredPageLayout layout_of(double space) {
  MeasuredPageLayout l;
  l.page_width_mm = 210;
  l.page_height_mm = 297;
  l.staff_space_mm = space;
  l.valid = true;
  return l;
}

TEST(PageDefaults, TenthsFromTheStaffSpace) {
  GeneratorContext c;
  c.page_layout = layout_of(2);
  // Three of the four margins are set here and the bottom one only further down, because margins
  // are written as a full set or left out.
  c.page_layout.left_margin_mm = 20;
  c.page_layout.right_margin_mm = 10;
  c.page_layout.top_margin_mm = 16;
  c.page_layout.staff_distance_mm = 12;
  Defaults d = page_defaults(c);
  ASSERT_TRUE(d.scaling);
  // Four staff spaces of 2 mm make 8 mm, or 40 tenths. One millimetre is thus 5 tenths: 210
  // becomes 1050, 297 becomes 1485 and the staff distance of 12 becomes 60.
  EXPECT_EQ(d.scaling->millimeters, 8);
  EXPECT_EQ(d.scaling->tenths, 40);
  ASSERT_TRUE(d.page_layout);
  EXPECT_DOUBLE_EQ(d.page_layout->page_width, 1050);
  EXPECT_DOUBLE_EQ(d.page_layout->page_height, 1485);
  EXPECT_FALSE(d.page_layout->page_margins);  // three margins of four
  EXPECT_FALSE(d.system_layout);
  ASSERT_TRUE(d.staff_layout);
  EXPECT_DOUBLE_EQ(d.staff_layout->staff_distance, 60);

  c.page_layout.bottom_margin_mm = 8;
  c.page_layout.system_distance_mm = 0;
  d = page_defaults(c);
  ASSERT_TRUE(d.page_layout->page_margins);
  EXPECT_DOUBLE_EQ(d.page_layout->page_margins->left_margin, 100);
  EXPECT_DOUBLE_EQ(d.page_layout->page_margins->bottom_margin, 40);
  EXPECT_FALSE(d.system_layout);  // a distance of 0
  c.page_layout.system_distance_mm = 20;
  d = page_defaults(c);
  ASSERT_TRUE(d.system_layout);
  // 20 mm at 5 tenths each; the top distance is written as 0 beside it.
  EXPECT_DOUBLE_EQ(d.system_layout->system_distance, 100);
  EXPECT_DOUBLE_EQ(d.system_layout->top_system_distance, 0);

  // With no staff space there is nothing to divide by, so both layouts leave all four blocks out.
  for (const MeasuredPageLayout& bad : {MeasuredPageLayout{}, layout_of(0)}) {
    c.page_layout = bad;
    d = page_defaults(c);
    EXPECT_FALSE(d.scaling || d.page_layout || d.system_layout || d.staff_layout);
  }
}

TEST(BasePageLayout, SizesAndUpperMedianOfTheUnits) {
  const MeasuredPageLayout a4 = base_page_layout(2480, 3508, {20, 21, 22}, 300, 0.5);
  ASSERT_TRUE(a4.valid);
  EXPECT_NEAR(a4.page_width_mm, 209.973, 0.001);
  EXPECT_NEAR(a4.page_height_mm, 297.011, 0.001);
  // The units are divided by the scale, the page sizes are not: the median 21 / 0.5 gives 42
  // pixels, at 300 to the inch 3.556 mm.
  EXPECT_DOUBLE_EQ(a4.staff_space_mm, 42 / 300.0 * 25.4);
  // With an even count the upper of the two middle units is taken: 22 / 0.5 = 44.
  EXPECT_DOUBLE_EQ(base_page_layout(2480, 3508, {20, 22}, 300, 0.5).staff_space_mm, 44 / 300.0 * 25.4);
  // Units of 0 or less are dropped before the median; had they stayed, it would be 0 instead of
  // 10.
  EXPECT_DOUBLE_EQ(base_page_layout(100, 100, {0, -3, 10}, 254, 0).staff_space_mm, 1.0);  // scale 0 counts as 1
  // Nothing valid comes from a resolution of 0, a page width of 0, or a list without one positive
  // unit.
  EXPECT_FALSE(base_page_layout(2480, 3508, {20}, 0, 1).valid);
  EXPECT_FALSE(base_page_layout(0, 3508, {20}, 300, 1).valid);
  EXPECT_FALSE(base_page_layout(2480, 3508, {0, -1}, 300, 1).valid);
  EXPECT_FALSE(a4.left_margin_mm || a4.system_distance_mm);
}

// A part of `count` measures whose measures at `system_starts` open a system.
Part part_with_systems(std::size_t count, std::vector<std::size_t> system_starts) {
  Part p;
  for (std::size_t i = 0; i < count; ++i) {
    Measure m;
    m.number = std::to_string(i + 1);
    // Starts are indexes from 0, so {4} opens a system at the measure numbered 5.
    if (std::find(system_starts.begin(), system_starts.end(), i) != system_starts.end())
      m.elements.emplace_back(Print{"yes"});
    p.measures.push_back(m);
  }
  return p;
}

// One width in one measure is enough for true, which is what the failing cases need: a score that
// does not fit must stay without a single one.
bool any_width(const Score& s) {
  for (const Part& p : s.parts)
    for (const Measure& m : p.measures)
      if (m.width) return true;
  return false;
}

TEST(MeasureWidths, AllOrNothing) {
  GeneratorContext c;
  // Two systems of 4 and 3 measures: a part fits with 7 measures and a system opening at index 4.
  // A mark at index 0 may be there or not.
  c.measure_widths = {{100, 110, 120, 130}, {200, 210, 220}};
  Score fits;
  fits.parts = {part_with_systems(7, {4}), part_with_systems(7, {0, 4})};
  apply_measure_widths(fits, c);
  for (const Part& p : fits.parts) {
    ASSERT_EQ(p.measures.size(), 7u);
    EXPECT_EQ(p.measures[0].width, 100);
    EXPECT_EQ(p.measures[4].width, 200);
    EXPECT_EQ(p.measures[6].width, 220);
  }

  Score wrong_system;
  wrong_system.parts = {part_with_systems(7, {4}), part_with_systems(7, {3})};
  // Only the second part breaks at 3 instead of 4, yet the first, which fits, gets no widths
  // either.
  apply_measure_widths(wrong_system, c);
  EXPECT_FALSE(any_width(wrong_system));

  Score short_part;
  // Six measures in the second part cannot take seven widths.
  short_part.parts = {part_with_systems(7, {4}), part_with_systems(6, {4})};
  apply_measure_widths(short_part, c);
  EXPECT_FALSE(any_width(short_part));

  c.measure_widths.clear();
  Score none;
  none.parts = {part_with_systems(7, {4})};
  apply_measure_widths(none, c);
  EXPECT_FALSE(any_width(none));
}

TEST(TidyPartName, WordsBlanksAndPoints) {
  // A word runs from blank to blank and only its first character is raised, so the part after a
  // hyphen stays small and "(ALTO)" gets no capital. Tabs and line ends count as blanks. A point
  // inside a name is followed by one blank, a point at the end by none.
  const std::pair<std::string, std::string> cases[] = {
      {"SOPRANO", "Soprano"},
      {"  tenor   I ", "Tenor I"},
      {"S.A.", "S. A."},
      {"T.  I", "T. I"},
      {"mezzo-SOPRANO", "Mezzo-soprano"},
      {"(ALTO)", "(alto)"},
      {"\xD0\x90\xD0\xBB\xD1\x8C\xD1\x82", "\xD0\x90\xD0\xBB\xD1\x8C\xD1\x82"},
      {"a\tb\r\nc", "A B C"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tidy_part_name(in), out) << in;
}

Note on_staff(const std::string& step, std::int32_t staff, const std::string& voice, bool chord = false) {
  Note n;
  n.pitch = Pitch{step, std::nullopt, 4};
  // The onsets in the split test are multiples of this 4.
  n.duration = 4;
  n.type = "quarter";
  n.voice = voice;
  n.staff = staff;
  n.chord = chord;
  return n;
}

Attributes clefs(std::vector<Clef> list, std::optional<std::int32_t> staves = 2,
                 std::optional<std::int64_t> divisions = {}) {
  Attributes a;
  a.divisions = divisions;
  a.staves = staves;
  a.clefs = std::move(list);
  return a;
}

// The first clef each staff declares is compared, even if the two stand in different measures;
// later changes do not count. A staff that declares none gives false, and so does an octave change
// on one side only.
TEST(SameClefOnBothStaves, FirstClefOfEachStaff) {
  const Clef treble{1, "G", 2, std::nullopt};
  const Clef treble2{2, "G", 2, std::nullopt};
  const Clef treble8{2, "G", 2, -1};
  const Clef bass2{2, "F", 4, std::nullopt};
  const auto part = [](std::vector<Attributes> list) {
    Part p;
    for (Attributes& a : list) {
      Measure m;
      m.elements.emplace_back(a);
      p.measures.push_back(m);
    }
    return p;
  };
  EXPECT_TRUE(same_clef_on_both_staves(part({clefs({treble, treble2})})));
  EXPECT_TRUE(same_clef_on_both_staves(part({clefs({treble}), clefs({treble2}), clefs({bass2})})));
  EXPECT_FALSE(same_clef_on_both_staves(part({clefs({treble})})));
  EXPECT_FALSE(same_clef_on_both_staves(part({clefs({treble, treble8})})));
  EXPECT_FALSE(same_clef_on_both_staves(part({clefs({treble, bass2}), clefs({treble2})})));
}

TEST(SplitBracedMeasure, NotesGoToTheirStaffWithTheTimeKept) {
  Measure m;
  m.number = "3";
  m.implicit = true;
  m.width = 150;
  m.elements.emplace_back(clefs({{1, "G", 2, std::nullopt}, {2, "G", 2, std::nullopt}}, 2, 1));
  m.elements.emplace_back(clefs({{1, "G", 2, std::nullopt}}, 2));  // staff 1 only: upper half alone
  m.elements.emplace_back(Direction{"above", Metronome{"quarter", "80"}, std::nullopt, std::nullopt});
  // Onsets: C and E at 0, D and A at 4; the Backup of 8 returns to 0, where F starts, and G
  // follows at 4.
  m.elements.emplace_back(on_staff("C", 1, "1"));
  m.elements.emplace_back(on_staff("E", 1, "1", true));  // a chord kept on the upper staff
  m.elements.emplace_back(on_staff("D", 1, "1"));
  m.elements.emplace_back(on_staff("A", 2, "5", true));  // a member on the lower staff
  m.elements.emplace_back(Backup{8});
  m.elements.emplace_back(on_staff("F", 2, "6"));
  m.elements.emplace_back(on_staff("G", 2, "10"));
  m.elements.emplace_back(Barline{"right", std::nullopt, "backward", std::nullopt});

  const auto [upper, lower] = split_braced_measure(m);
  for (const Measure* half : {&upper, &lower}) {
    EXPECT_EQ(half->number, "3");
    EXPECT_TRUE(half->implicit);
    EXPECT_EQ(half->width, 150);
    EXPECT_EQ(testing::elements_of<Barline>(*half).size(), 1u);
  }
  EXPECT_EQ(testing::elements_of<Attributes>(upper).size(), 2u);
  EXPECT_EQ(testing::elements_of<Direction>(upper).size(), 1u);
  EXPECT_TRUE(testing::elements_of<Direction>(lower).empty());
  const std::vector<Attributes> lower_attributes = testing::elements_of<Attributes>(lower);
  // The attributes that name only staff 1 do not reach this half. The others keep their divisions,
  // drop the staff count and have clef 2 renumbered to 1, since the half now stands as a part of
  // one staff.
  ASSERT_EQ(lower_attributes.size(), 1u);
  EXPECT_EQ(lower_attributes[0].divisions, 1);
  EXPECT_FALSE(lower_attributes[0].staves);
  ASSERT_EQ(lower_attributes[0].clefs.size(), 1u);
  EXPECT_EQ(lower_attributes[0].clefs[0].number, 1);

  const std::vector<Note> up = notes_of(upper);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_TRUE(up[1].chord);
  EXPECT_EQ(up[2].pitch->step, "D");

  // The lower half: the member at onset 4 after a forward of 4, then F and G
  // from 0 after a backup.
  ASSERT_EQ(lower.elements.size(), 7u);
  ASSERT_TRUE(std::holds_alternative<Forward>(lower.elements[1]));
  EXPECT_EQ(std::get<Forward>(lower.elements[1]).duration, 4);
  const Note& member = std::get<Note>(lower.elements[2]);
  EXPECT_EQ(member.pitch->step, "A");
  // D, the note that A was stacked on, went to the upper half. With the chord flag kept, A would
  // hang on a note that is not there.
  EXPECT_FALSE(member.chord);
  EXPECT_EQ(member.staff, 1);
  EXPECT_EQ(member.voice, "1");
  ASSERT_TRUE(std::holds_alternative<Backup>(lower.elements[3]));
  // A ends at 8, so going back 8 reaches 0 for F.
  EXPECT_EQ(std::get<Backup>(lower.elements[3]).duration, 8);
  // Voices 5 and 6 of the lower staff become 1 and 2, while 10 keeps its number.
  EXPECT_EQ(std::get<Note>(lower.elements[4]).voice, "2");
  EXPECT_EQ(std::get<Note>(lower.elements[5]).voice, "10");

  Part two;
  two.id = "P1";
  two.measures = {m, m};
  const auto [a, b] = split_braced_part(two);
  // The id "P1" goes to neither half, as two parts of one score may not share it; whoever uses the
  // halves has to name them.
  EXPECT_TRUE(a.id.empty() && b.id.empty());
  EXPECT_EQ(a.measures.size(), 2u);
  EXPECT_EQ(b.measures.size(), 2u);
}

}  // namespace
}  // namespace score_layout_test
}  // namespace kyv::musicxml
