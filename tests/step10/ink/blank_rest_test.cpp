/*
 * Draws small staves in memory, decodes a hand-written stream against them and checks when a rest
 * without ink is flagged as unprinted. Most tests pass both to blank_rest and compare its log
 * lines and the stream it returns; the helpers behind it are also called directly. Bars of the
 * stream are paired with the spans between printed bar lines, so a stream needs four bars to fit
 * these pages.
 */
#include "step10/ink/blank_rest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace blank_rest_test {
namespace {

using music::testing::rhythms;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A drawn staff of unit 10 (lines 100 to 140, two rows thick, x 0 to 400),
// heads at 30, 130, 230 and 330, bar lines printed at 100, 200 and 300.
struct BlankPage {
  Systems systems;
  PageImage page{200, 420, 3, 255};
  BlankPage() {
    staff::Staff s = fixtures::staff_with_heads({{30, 5}, {130, 5}, {230, 5}, {330, 5}});
    s.printed_barlines = std::vector<float>{100, 200, 300};
    // Only the lines become ink. Heads stay entries in the staff's record, so the second bar has a
    // head at 130 and still measures glyph=0.00.
    fixtures::draw_lines(page, s);
    systems = fixtures::systems_of({{s}});
  }
  // Corners are inclusive, x before y. The result is an lvalue, so callers wrap it in std::move;
  // without that the page would be copied into the case.
  BlankPage& ink(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    fixtures::fill_box(page, x0, y0, x1, y1, 0);
    return *this;
  }
};

std::vector<bool> unprinted(const music::SymbolStream& s) {
  std::vector<bool> out;
  for (const music::EncodedSymbol& e : s)
    if (music::is_rest_token(e.rhythm)) out.push_back(e.unprinted);
  return out;
}

TEST(BlankRest, WhatASilentBarShows) {
  // The lone rest stands in the bar the variable names: bar=1 of the log (x 100 to 200) for
  // second, bar=0 for first.
  const char* second = "clef_G2 note_1 barline rest_1 barline note_1 barline note_1 barline";
  const char* first = "clef_G2 rest_1 barline note_1 barline note_1 barline note_1 barline";
  struct Case {
    const char* what;
    BlankPage page;
    const char* stream;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"the bare staff", BlankPage(), second, {"blank_rest: staff=0 bar=1 rests=1 glyph=0.00 tall=0.00 rung=blank"}});
  cases.push_back({"a printed whole rest", std::move(BlankPage().ink(145, 112, 154, 116)), second, {}});
  cases.push_back({"a breve rest", std::move(BlankPage().ink(147, 120, 152, 129)), second, {}});
  // Three columns of one row give 3 / 10 = 0.30 and 1 / 10 = 0.10: reported, but too small to
  // stand for a printed rest.
  cases.push_back({"a speck",
                   std::move(BlankPage().ink(150, 115, 152, 115)),
                   second,
                   {"blank_rest: staff=0 bar=1 rests=1 glyph=0.30 tall=0.10 rung=blank"}});
  // Two rows of ink across the bar, midway between the lines at 120 and 130, keep it from being
  // taken for blank.
  cases.push_back({"a sixth band", std::move(BlankPage().ink(100, 125, 200, 126)), second, {}});
  // The first bar's window starts at 20, on the clef's tail.
  cases.push_back({"the clef's tail",
                   std::move(BlankPage().ink(20, 113, 23, 117)),
                   first,
                   {"blank_rest: staff=0 bar=0 rests=1 glyph=0.00 tall=0.00 rung=blank"}});
  // The same 4 by 5 box, one column further right, no longer starts on the window's first column,
  // so it counts as ink.
  cases.push_back({"a mark one column in", std::move(BlankPage().ink(21, 113, 24, 117)), first, {}});
  cases.push_back({"a note beside the rest",
                   BlankPage(),
                   "clef_G2 note_1 barline rest_2 note_2 barline note_1 barline note_1 barline",
                   {}});
  // Three bar lines cut the staff into four spans; five bars cannot be paired with them, so the
  // rest stays unflagged.
  cases.push_back({"five bars, three lines",
                   BlankPage(),
                   "clef_G2 note_1 barline rest_1 barline note_1 barline note_1 barline note_1 barline",
                   {"blank_rest: staff=0 bars=5 spans=4 unaligned"}});
  for (const Case& c : cases) {
    const StreamsAndLines r = blank_rest(streams_of({c.stream}), c.page.systems, c.page.page, true);
    EXPECT_EQ(r.log_lines, c.lines) << c.what;
    EXPECT_EQ(rhythms(r.streams[0]), c.stream) << c.what;
    // Read off the expected line, because the unaligned case writes a line too but must leave its
    // rest unflagged.
    const bool blank = !c.lines.empty() && c.lines[0].find("rung=blank") != std::string::npos;
    for (const bool flag : unprinted(r.streams[0])) EXPECT_EQ(flag, blank) << c.what;
  }
  const BlankPage bare;
  EXPECT_THAT(blank_rest(streams_of({second}), bare.systems, bare.page, false).log_lines, IsEmpty());
  EXPECT_EQ(blank_constant_count(), 6u);
}

TEST(BlankRest, MarksAndTheirWidth) {
  // Width runs from first to last column, bridged gap included: columns 4 and 6 give 6 - 4 + 1 =
  // 3. No marks give 0.
  EXPECT_EQ(widest_mark({}), 0u);
  EXPECT_EQ(widest_mark({{4, 1}}), 1u);
  EXPECT_EQ(widest_mark({{4, 1}, {6, 1}}), 3u);  // two columns apart: bridged
  EXPECT_EQ(widest_mark({{4, 1}, {7, 1}}), 1u);  // three apart: two runs of one
  EXPECT_EQ(widest_mark({{0, 1}, {1, 1}, {2, 1}, {9, 1}}), 3u);
  // Without five line bands every column is a mark as tall as the window.
  const std::vector<std::vector<float>> grey(4, std::vector<float>(3, 0.2f));
  const std::vector<ColumnMark> all = bar_marks(grey);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].column, 2u);
  EXPECT_EQ(all[2].rows, 4u);
  BlankBar bar;
  EXPECT_EQ(blank_rung_name(blank_verdict(bar)), "empty");
  bar.notes = 1;
  EXPECT_EQ(blank_rung_name(blank_verdict(bar)), "sounding");
  EXPECT_EQ(blank_rung_name(static_cast<BlankVerdict>(4)), "?");
}

// without_half replaces one half's notes by a single rest as long as the bar, or returns nothing.
// A chord moves time on by its shortest member, so notes may go only where the members left keep
// that step. In the first case the chord steps 1/8 and another eighth follows: 1/8 + 1/8 = 1/4,
// hence rest_4.
TEST(BlankRest, AHalfGivesUpItsMembersOnlyWhereThePairKeepsItsClock) {
  struct Case {
    const char* what;
    const char* half;
    const char* bar;
    const char* expected;  // "" for no rewriting
  };
  // Likewise 1/4 + 1/8 = 3/8 gives the dotted rest, while 1/4 + 1/16 = 5/16 fits no single rest. A
  // half note in a bar of 1/4 + 1/4 does not outlast it, so it stays.
  const Case cases[] = {
      {"a chord copied into a silent pickup", "upper",
       "clef_G2@upper clef_F4@lower note_2@upper chord note_2@upper chord note_4@lower chord note_8@lower note_8@lower "
       "barline",
       "clef_G2@upper clef_F4@lower rest_4:_@upper chord note_4@lower chord note_8@lower note_8@lower barline"},
      {"the lower half", "lower", "note_4@upper chord note_1@lower note_4@upper barline",
       "rest_2:_@lower chord note_4@upper note_4@upper barline"},
      {"a half no longer than the bar", "lower", "note_4@upper chord note_2@lower note_4@upper barline", ""},
      {"a dotted length", "upper", "note_1@upper chord note_4@lower note_8@lower barline",
       "rest_4.:_@upper chord note_4@lower note_8@lower barline"},
      // Taking out the shortest member, or a chord of the half alone, would
      // move the other half's later notes.
      {"the half holds the chord's shortest", "upper", "note_8@upper chord note_4@lower note_4@lower barline", ""},
      {"a chord of the half alone", "upper", "note_4@upper note_4@lower barline", ""},
      {"the half only rests", "upper", "rest_4@upper chord note_4@lower barline", ""},
      {"a length of two rests", "upper", "note_2@upper chord note_4@lower note_16@lower barline", ""},
      {"a grace note", "upper", "note_2G@upper note_2@upper chord note_4@lower barline", ""},
  };
  for (const Case& c : cases) {
    const std::optional<music::SymbolStream> got = without_half(music::testing::stream(c.bar), c.half);
    if (std::string(c.expected).empty()) {
      EXPECT_FALSE(got) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(music::testing::words(*got), music::testing::words(music::testing::stream(c.expected))) << c.what;
    // None of the bars rewritten here had a decoded rest, so the one rest found is the inserted
    // one and must carry the flag.
    for (const music::EncodedSymbol& e : *got)
      EXPECT_EQ(e.unprinted, music::is_rest_token(e.rhythm)) << c.what << ": " << e.rhythm;
  }
}

// A braced pair of unit 10: the upper staff's lines 100 to 140, the lower's
// 200 to 240, x 0 to 400, bar lines at 100, 200 and 300; the lower staff
// holds a head in every bar, the upper one in the bars given.
struct PairPage {
  Systems systems;
  PageImage page{300, 420, 3, 255};
  explicit PairPage(const std::vector<std::size_t>& upper_heads) {
    const staff::Staff upper = fixtures::straight_staff(0, 400, fixtures::lines(100, 10));
    const staff::Staff lower = fixtures::straight_staff(0, 400, fixtures::lines(200, 10));
    fixtures::draw_lines(page, upper);
    fixtures::draw_lines(page, lower);
    // Merged, the two staves count as one staff=0 with an upper and a lower half, sharing one set
    // of bar lines.
    staff::Staff pair = upper.merge(lower);
    pair.unit = 10;
    pair.printed_barlines = std::vector<float>{100, 200, 300};
    // For bar 0 the box covers x 45 to 55 and y 216 to 224, centred on the lower staff's middle
    // line at 220.
    for (std::size_t bar = 0; bar < 4; ++bar) fixtures::fill_box(page, 100 * bar + 45, 216, 55 + 100 * bar, 224, 0);
    for (const std::size_t bar : upper_heads) fixtures::fill_box(page, 100 * bar + 45, 116, 55 + 100 * bar, 124, 0);
    systems = fixtures::systems_of({{pair}});
  }
};

TEST(BlankRest, NotesReadOnAHalfThatPrintsNothingGiveWayToARest) {
  // In the first bar the upper half notes share a chord with a lower quarter, so the bar lasts 1/4
  // and they outlast it; one rest_4 replaces both.
  const char* stream =
      "clef_G2@upper clef_F4@lower note_2:C5@upper chord note_2:B4@upper chord note_4:B3@lower barline "
      "note_2:C5@upper chord note_1@lower note_2@upper barline note_1@upper chord note_1@lower barline "
      "note_1@upper chord note_1@lower barline";
  const char* after =
      "clef_G2@upper clef_F4@lower rest_4:_@upper chord note_4:B3@lower barline "
      "note_2:C5@upper chord note_1@lower note_2@upper barline note_1@upper chord note_1@lower barline "
      "note_1@upper chord note_1@lower barline";
  const PairPage silent_pickup({1, 2, 3});
  const StreamsAndLines r = blank_rest(streams_of({stream}), silent_pickup.systems, silent_pickup.page, true);
  EXPECT_EQ(music::testing::words(r.streams[0]), music::testing::words(music::testing::stream(after)));
  EXPECT_THAT(r.log_lines, ElementsAre("blank_rest: staff=0 bar=0 half=upper glyph=0.00 tall=0.00 rung=made_up"));
  // A head printed in the upper staff's first bar keeps the notes; so does the rule switched off.
  const PairPage sung({0, 1, 2, 3});
  EXPECT_EQ(music::testing::words(blank_rest(streams_of({stream}), sung.systems, sung.page, true).streams[0]),
            music::testing::words(music::testing::stream(stream)));
  EXPECT_EQ(music::testing::words(
                blank_rest(streams_of({stream}), silent_pickup.systems, silent_pickup.page, false).streams[0]),
            music::testing::words(music::testing::stream(stream)));
}

}  // namespace
}  // namespace blank_rest_test
}  // namespace kyv::step10
