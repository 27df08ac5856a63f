// Rows printed over a staff: the two-sided page, rows over a system's first
// staff, and which rows under the staff above are translations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/reading/row_rules.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace row_rules_test {
namespace {

// The last value is the staff's unit, ten pixels, so a row at y 150 lies one unit under a bottom
// line at 140.
StaffGeom staff_at(double top, double bottom) { return {top, bottom, 50, 550, 10}; }

// x and y are the centre of the token: when one is moved to the other lines, its box comes out as
// x - w / 2 to x + w / 2, and likewise in y.
StaffToken token(std::uint64_t staff, double x, double y, std::string text) {
  StaffToken t;
  t.staff = staff;
  t.x = x;
  t.y = y;
  t.w = 20;
  t.h = 10;
  t.text = std::move(text);
  t.conf = 0.9;
  return t;
}

// A box of 40 x 10 around its centre, twice as wide as a token, which shows in the width of a
// token made from a line.
OtherLine line(double x, double y, std::string text) {
  OtherLine l;
  l.x = x;
  l.y = y;
  l.x0 = x - 20;
  l.x1 = x + 20;
  l.y0 = y - 5;
  l.y1 = y + 5;
  l.text = std::move(text);
  l.conf = 0.9;
  return l;
}

// Everything is on, so a test can switch off one rule and know that no other rule did the work.
RowRuleSwitches all_rules() {
  RowRuleSwitches s;
  s.row_over_other = s.row_over_page = s.two_sided = s.hyphen_tail = s.hyphen_centred = s.hyphen_box_padded = true;
  s.crops.hyphen_in_gap = s.crops.hyphen_wide = s.crops.hyphen_at_edge = s.crops.extender_stub = true;
  return s;
}

// Texts come in the order of the token list, not by place on the page, so the tests also pin where
// moved words are added.
std::vector<std::string> texts_of(const std::vector<StaffToken>& tokens, std::uint64_t staff) {
  std::vector<std::string> out;
  for (const StaffToken& t : tokens)
    if (t.staff == staff) out.push_back(t.text);
  return out;
}

TEST(RowRules, ATwoSidedPageTakesTheRowsOverItsInnerStaffAndDropsTheFarTranslation) {
  // One system of three staves. Staff 0 has its own row 1 unit under it,
  // further rows at 3.6 and 6.2 units; two words hang 4 units over staff 1,
  // 12 units under staff 0.
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(300, 340), staff_at(500, 540)};
  const std::vector<std::uint8_t> starts = {1, 0, 0};
  const Array3<std::uint8_t> page = text_testing::white_page(600, 600);
  PageTextResult r;
  r.staffs = {token(0, 100, 150, "la"), token(0, 200, 150, "lo"), token(0, 100, 176, "mi"), token(0, 100, 202, "fa")};
  // The words at y 260 are 4 units over staff 1 and 12 under staff 0; the title is 8 units over
  // the first staff and must stay where it is.
  r.other = {line(150, 260, "Gloria"), line(350, 260, "Deo"), line(300, 20, "Title")};
  PageTextResult off = r;

  apply_row_rules(all_rules(), staves, starts, page, r);
  EXPECT_EQ(texts_of(r.staffs, 0), (std::vector<std::string>{"la", "lo", "mi"}));
  EXPECT_EQ(texts_of(r.staffs, 1), (std::vector<std::string>{"Gloria", "Deo"}));
  ASSERT_EQ(r.other.size(), 2u);
  EXPECT_EQ(r.other[0].text, "Title");
  // "fa", 6.2 units down, leaves staff 0 and is added after the title, while "mi" at 3.6 units
  // stays. Its box is rebuilt from the token: 100 - 20 / 2 = 90 and 202 + 10 / 2 = 207.
  EXPECT_EQ(r.other[1].text, "fa");
  EXPECT_EQ(r.other[1].x0, 90);
  EXPECT_EQ(r.other[1].y1, 207);
  EXPECT_EQ(r.other[1].role, TextRole::unknown);
  // With "fa" gone the three tokens left on staff 0 fill places 0 to 2, so the first word taken
  // over is at 3.
  const StaffToken& gloria = r.staffs[3];
  EXPECT_EQ(gloria.y, 260);
  EXPECT_EQ(gloria.w, 40);
  EXPECT_EQ(gloria.role, TextRole::lyric);

  // With the rule off, or without system-start flags, nothing moves.
  RowRuleSwitches no_two = all_rules();
  no_two.two_sided = false;
  PageTextResult kept = off;
  apply_row_rules(no_two, staves, starts, page, kept);
  EXPECT_EQ(kept, off);
  // `kept` was just shown to be unchanged, so it serves as a fresh input for the case without
  // flags.
  apply_row_rules(all_rules(), staves, {}, page, kept);
  EXPECT_EQ(kept, off);

  // With staff 1 13 units under staff 0: a word line 4 units over it and 9
  // under staff 0 is marked; 6 over and only 7 under, it is not.
  const std::vector<StaffGeom> close = {staff_at(100, 140), staff_at(270, 310), staff_at(500, 540)};
  PageTextResult marked = off;
  marked.other[0].y = marked.other[1].y = 230;
  apply_row_rules(all_rules(), close, starts, page, marked);
  EXPECT_EQ(texts_of(marked.staffs, 1), (std::vector<std::string>{"Gloria", "Deo"}));
  PageTextResult too_near = off;
  too_near.other[0].y = too_near.other[1].y = 210;
  const PageTextResult near_before = too_near;
  apply_row_rules(all_rules(), close, starts, page, too_near);
  // The whole result is compared, so this also shows that "fa" stays on staff 0 when no row is
  // taken for the staff below.
  EXPECT_EQ(too_near, near_before);
}

TEST(RowRules, CyrillicWordsOverASystemsFirstStaffMakeARowWhenTwo) {
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(300, 340)};
  // Each staff starts a system here, so the words at y 280, 2 units over the second staff, lie
  // over a first staff and not an inner one.
  const std::vector<std::uint8_t> starts = {1, 1};
  const Array3<std::uint8_t> page = text_testing::white_page(400, 600);
  const std::string peace = "\xd0\xbc\xd0\xb8\xd1\x80", you = "\xd1\x82\xd0\xb5\xd0\xb1\xd0\xb5";
  PageTextResult one;
  one.other = {line(150, 280, peace)};
  const PageTextResult before = one;
  apply_row_rules(all_rules(), staves, starts, page, one);
  // A single word is not enough for a row, and the line stays among the others.
  EXPECT_EQ(one, before);

  PageTextResult two;
  two.other = {line(150, 280, peace), line(300, 280, you)};
  apply_row_rules(all_rules(), staves, starts, page, two);
  EXPECT_EQ(texts_of(two.staffs, 1), (std::vector<std::string>{peace, you}));
  EXPECT_TRUE(two.other.empty());

  // Latin words are not taken.
  PageTextResult latin;
  // Same places and same count as the pair that was taken, so only the script of the words makes
  // the difference.
  latin.other = {line(150, 280, "peace"), line(300, 280, "to you")};
  const PageTextResult latin_before = latin;
  apply_row_rules(all_rules(), staves, starts, page, latin);
  EXPECT_EQ(latin, latin_before);
}

TEST(RowsToDrop, FarRowsAndBracketedRowsAreTranslations) {
  // Rows at 1, 3.6 and 6.2 units under the bottom line at 140 (unit 10).
  const std::vector<DropToken> rows = {{150, false}, {176, false}, {202, false}, {151, false}};
  // The answer has one flag per token in input order, not sorted by row: 150 and 151 form one row
  // though they stand first and last, and only the row at 202 is dropped.
  EXPECT_EQ(rows_to_drop(rows, 140, 10), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  // One bracketed token condemns its whole row, so 152 goes with 150. In the next case a bracket
  // drops the row at 176, which the distance alone left in place above.
  EXPECT_EQ(rows_to_drop({{150, true}, {152, false}, {180, false}}, 140, 10), (std::vector<std::uint8_t>{1, 1, 0}));
  EXPECT_EQ(rows_to_drop({{150, false}, {176, true}}, 140, 10), (std::vector<std::uint8_t>{0, 1}));
  // Tokens above the line are not in any row.
  EXPECT_EQ(rows_to_drop({{130, true}, {200, false}}, 140, 10), (std::vector<std::uint8_t>{0, 0}));
}

TEST(RowVerdicts, DecidedInTheirOrder) {
  // The switch is looked at first: the answer is "off" although the second argument is true.
  EXPECT_EQ(row_verdict_name(line_place_verdict(false, true)), "off");
  EXPECT_EQ(row_verdict_name(line_place_verdict(true, false)), "not-over");
  EXPECT_EQ(row_verdict_name(line_place_verdict(true, true)), "lyric");
  EXPECT_EQ(row_verdict_name(syllable_verdict(true, true, true, true, 0.9)), "capital");
  // The same call without the capital flag, so the low last argument is now what decides; at 0.9
  // with the third flag false the answer is "not-syllable" instead.
  EXPECT_EQ(row_verdict_name(syllable_verdict(true, true, true, false, 0.4)), "unsure");
  EXPECT_EQ(row_verdict_name(syllable_verdict(true, true, false, false, 0.9)), "not-syllable");
  EXPECT_EQ(row_verdict_name(two_sided_verdict(true, true, true, true, true, 0.9)), "dynamic");
  EXPECT_EQ(row_verdict_name(two_sided_verdict(true, true, false, true, false, 0.9)), "unpaired");
  // All three flags are true, so only the value just under one half can make the verdict "unsure".
  EXPECT_EQ(row_verdict_name(row_over_other_verdict(true, true, true, 0.49)), "unsure");
}

}  // namespace
}  // namespace row_rules_test
}  // namespace kyv::pipeline::page_text
