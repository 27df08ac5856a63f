// Chord rows over sung and unsung staves, the chord grammar, and which
// staves and slots a page sings.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/roles/sung_slots.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

StaffToken crop(std::uint64_t staff, double x, double y, const char* text) {
  return fixtures::crop_at(staff, x, y, text);
}

// The box is centred on x and y, 40 px wide and, as the last argument is half the height, 16 px
// tall.
OtherLine page_line(double x, double y, const char* text) { return fixtures::line_box(text, x - 20, x + 20, y, 8); }

// Staves of unit 10 whose tops lie 200 px apart, from 200 down.
PageShape shape_of(std::size_t staves, std::vector<std::uint8_t> sung = {}) {
  // Tops are 200, 400, 600 and so on, and each staff is 40 px high, four spaces of 10. The y
  // values in the tests below are chosen against these.
  std::vector<StaffGeom> geoms;
  for (std::size_t k = 0; k < staves; ++k) {
    const double top = 200.0 + 200.0 * static_cast<double>(k);
    geoms.push_back({top, top + 40, 100, 1500, 10});
  }
  PageShape shape(std::move(geoms));
  shape.sung = std::move(sung);
  return shape;
}

// Gives one flag for each crop, in the order of the crops, with no page lines taking part.
std::vector<std::uint8_t> crop_marks(const std::vector<StaffToken>& crops, const PageShape& shape) {
  return chord_rows(crops, {}, shape).crops;
}

TEST(ChordRows, Grammar) {
  for (const char* yes : {"Am7", "Dmaj7", "F#m", "Bbsus4", "Dadd9", "G/B", "Am/G", "D+", "C", "Ebm7/Bb"})
    EXPECT_TRUE(is_chord_symbol(yes)) << yes;
  for (const char* no : {"D7b9", "D9sus4", "H7", "N.C.", "am", "", "G/", "G/H", "C\xc3\xa9"})
    EXPECT_FALSE(is_chord_symbol(no)) << no;
  EXPECT_TRUE(is_chord_text("Am G7"));
  EXPECT_FALSE(is_chord_text("Am Lord"));
  EXPECT_FALSE(is_chord_text("  "));
  // One chord with more than a root and its accidental is enough: "Am" counts, while "D", "Bb" and
  // "F#" do not.
  EXPECT_TRUE(has_extended_chord("D Am"));
  EXPECT_FALSE(has_extended_chord("D Bb F#"));
  // This test differs from is_chord_symbol in two ways: a bare root such as "D" is refused, and a
  // small root passes in "c#m".
  for (const char* yes : {"Am", "G7", "Dm7", "Fsus4", "Bb13", "c#m"}) EXPECT_TRUE(is_chord_name(yes)) << yes;
  for (const char* no : {"D", "Eb", "f", "fp", "dolce", "Amen"}) EXPECT_FALSE(is_chord_name(no)) << no;
  // Row numbers come back in input order. Sorted, the values are 10, 10.5, 18, 30, 40: the step of
  // 12 from 18 to 30 opens a new row, while the step of exactly 10 from 30 to 40 does not.
  EXPECT_EQ(text_rows_by_y({30, 10, 18, 10.5, 40}, 10), (std::vector<std::size_t>{1, 0, 0, 0, 1}));
}

TEST(ChordRows, RowsOverSungAndUnsungStaves) {
  const PageShape sung = shape_of(1, {1}), unsung = shape_of(1, {0});
  // 20 px (2 units) above the staff's top.
  const std::vector<StaffToken> plain = {crop(0, 300, 180, "D"), crop(0, 400, 180, "F"), crop(0, 500, 180, "G")};
  // Over a sung staff, a row of bare letters is not taken for chords; a single "G7" in the next
  // case carries all three crops.
  EXPECT_EQ(crop_marks(plain, sung), (std::vector<std::uint8_t>{0, 0, 0}));
  const std::vector<StaffToken> seventh = {crop(0, 300, 180, "D"), crop(0, 400, 180, "F"), crop(0, 500, 180, "G7")};
  EXPECT_EQ(crop_marks(seventh, sung), (std::vector<std::uint8_t>{1, 1, 1}));
  const std::vector<StaffToken> too_high = {crop(0, 300, 150, "D"), crop(0, 400, 150, "F"), crop(0, 500, 150, "G7")};
  EXPECT_EQ(crop_marks(too_high, sung), (std::vector<std::uint8_t>{0, 0, 0}));  // 5 units above

  const std::vector<StaffToken> lord = {crop(0, 300, 180, "Am"), crop(0, 400, 180, "Lord"), crop(0, 500, 180, "G7")};
  EXPECT_EQ(crop_marks(lord, sung), (std::vector<std::uint8_t>{0, 0, 0}));
  // Over an unsung staff the row is marked as a whole, "Lord" included, where the same word stops
  // the row over a sung staff.
  EXPECT_EQ(crop_marks(lord, unsung), (std::vector<std::uint8_t>{1, 1, 1}));
  EXPECT_EQ(crop_marks({crop(0, 300, 180, "Am7")}, unsung), (std::vector<std::uint8_t>{0}));

  // Two rows more than a unit apart; one row when nearer.
  EXPECT_EQ(crop_marks({crop(0, 300, 180, "Am"), crop(0, 400, 192, "G7")}, unsung), (std::vector<std::uint8_t>{0, 0}));
  // The crops are 8 px apart, under the unit of 10, and make a row of two. At 12 px above, each
  // stood alone, and a lone chord is not marked.
  EXPECT_EQ(crop_marks({crop(0, 300, 180, "Am"), crop(0, 400, 188, "G7")}, unsung), (std::vector<std::uint8_t>{1, 1}));
  // Without staves there is nothing to measure a row against, yet the answer still has a flag for
  // each crop.
  EXPECT_EQ(crop_marks({crop(0, 300, 180, "Am"), crop(0, 400, 188, "G7")}, PageShape{}),
            (std::vector<std::uint8_t>{0, 0}));
}

TEST(ChordRows, PageLinesAndNoChord) {
  const PageShape shape = shape_of(2);
  // At y 700 the lines lie under the last staff, which ends at 440, so they stand over no staff.
  const std::vector<OtherLine> below = {page_line(300, 700, "Am"), page_line(400, 700, "D7")};
  EXPECT_EQ(chord_rows({}, below, shape).lines, (std::vector<std::uint8_t>{0, 0}));
  const std::vector<OtherLine> above = {page_line(300, 380, "Am"), page_line(400, 380, "D7"),
                                        page_line(900, 100, "Am")};
  EXPECT_EQ(chord_rows({}, above, shape).lines, (std::vector<std::uint8_t>{1, 1, 0}));

  const std::vector<StaffToken> crops = {crop(0, 300, 180, "N.C.(Dbass)"), crop(0, 400, 180, "n.c.")};
  const std::vector<OtherLine> lines = {page_line(300, 100, "N. C.")};
  const ChordRowMarks none = chord_rows(crops, lines, shape);
  // Spaces inside the mark do not matter, as "N. C." shows, but small letters are not accepted.
  // With the switch off, the marks come back as they were given.
  EXPECT_EQ(mark_no_chord(none, crops, lines, true), (ChordRowMarks{{1, 0}, {1}}));
  EXPECT_EQ(mark_no_chord(none, crops, lines, false), none);
  EXPECT_EQ(no_chord_mark(" N.C. (Dbass)"), "N.C.(Dbass)");
  EXPECT_FALSE(no_chord_mark("N.C"));
}

TEST(SungSlots, StavesSungByTheirCrops) {
  const PageShape shape = shape_of(3);
  // Staff 0 has four syllables in one row, within 2 px. Staff 1 has as many, but in two rows 30 px
  // apart, and is not sung. Staff 2 holds chords and a dynamic word. Staff 7 is not on the page,
  // so its crops must neither count nor be used as an index.
  const std::vector<StaffToken> crops = {
      crop(0, 300, 260, "Glo-"), crop(0, 400, 260, "ri-"), crop(0, 500, 262, "a"),      crop(0, 600, 261, "Deo"),
      crop(1, 300, 460, "Glo-"), crop(1, 400, 460, "ri-"), crop(1, 300, 490, "Glo-"),   crop(1, 400, 490, "ri-"),
      crop(2, 300, 660, "Am"),   crop(2, 400, 660, "Dm"),  crop(2, 500, 660, "cresc."), crop(2, 600, 660, "Em"),
      crop(7, 300, 660, "Glo-"), crop(7, 400, 660, "ri-"), crop(7, 500, 660, "ae")};
  EXPECT_EQ(sung_staffs_by_crops(crops, shape), (std::vector<bool>{true, false, false}));
  PageTextResult text;
  text.staffs = crops;
  EXPECT_EQ(sung_staff_flags(text, shape), (std::vector<std::uint8_t>{1, 0, 0}));
  // Stored flags are the answer once the entry has stored them.
  EXPECT_EQ(sung_staffs_by_crops({}, shape_of(3, {0, 1, 0})), (std::vector<bool>{false, true, false}));
}

TEST(SungSlots, Slots) {
  // The page text is empty, so the stored flags alone say which staves are sung.
  const auto slots = [](std::vector<std::uint64_t> counts, std::vector<std::uint8_t> sung, RoleSwitches switches) {
    PageShape shape = shape_of(sung.size(), sung);
    shape.staffs_per_system = std::move(counts);
    return sung_slots({}, shape, switches);
  };
  const RoleSwitches on;
  RoleSwitches no_footer, two_witnesses;
  no_footer.footer_rows = false;
  two_witnesses.sung_slot_two_staves = true;
  using Flags = std::optional<std::vector<bool>>;
  const bool T = true, F = false;

  EXPECT_EQ(slots({2, 2, 2, 2}, {1, 0, 1, 0, 1, 0, 1, 0}, on), (Flags{{T, F, T, F, T, F, T, F}}));
  const std::vector<std::uint8_t> last_only = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // A slot is a staff's place within its system. The one sung staff, the last of the page, makes
  // slot 3 sung in the systems above, but with footer_rows on it is not counted itself; with two
  // systems, below, it is.
  EXPECT_EQ(slots({4, 4, 4}, last_only, on), (Flags{{F, F, F, T, F, F, F, T, F, F, F, F}}));
  EXPECT_EQ(slots({4, 4, 4}, last_only, no_footer), (Flags{{F, F, F, T, F, F, F, T, F, F, F, T}}));
  // One sung staff is too few witnesses here. The answer is a full list of false, which differs
  // from the nullopt of the cases below.
  EXPECT_EQ(slots({4, 4, 4}, last_only, two_witnesses), (Flags{std::vector<bool>(12, false)}));
  EXPECT_EQ(slots({4, 4}, {0, 0, 0, 0, 0, 0, 0, 1}, on), (Flags{{F, F, F, T, F, F, F, T}}));
  // No slots are given when systems differ in size, when there is only one, or when there are no
  // staves.
  EXPECT_EQ(slots({3, 4}, {1, 1, 1, 1, 1, 1, 1}, on), std::nullopt);
  EXPECT_EQ(slots({4}, {1, 1, 1, 1}, on), std::nullopt);
  EXPECT_EQ(slots({2, 2}, {1, 1, 1}, on), std::nullopt);  // the counts miss a staff
  EXPECT_EQ(slots({0, 0}, {}, on), std::nullopt);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
