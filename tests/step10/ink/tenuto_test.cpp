#include "step10/ink/tenuto.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../music/helpers.hpp"
#include "music/edits.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace tenuto_test {
namespace {

using music::testing::stream;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Staves of unit 10 from x 0 to 400, lines two rows thick; heads are 10 x 8.
struct TenutoPage {
  PageImage page = fixtures::white_page(420, 420);
  std::vector<std::vector<staff::Staff>> groups;

  // A staff whose top line is at `top` in system `system`.
  staff::Staff& add_staff(std::size_t system, float top) {
    if (groups.size() <= system) groups.resize(system + 1);
    staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(top, 10.0f));
    s.unit = 10.0f;
    fixtures::draw_lines(page, s);
    groups[system].push_back(std::move(s));
    return groups[system].back();
  }
  // A head at (x, y), with a stem from y to `tip` at `stem_x` when given.
  void head(staff::Staff& s, float x, float y, std::optional<float> stem_x = {}, float tip = 0.0f) {
    staff::Note n = fixtures::head_note(x, y, 5);
    if (stem_x) {
      const float top = std::min(y, tip), bottom = std::max(y, tip);
      n.stem = geometry::RotatedBoundingBox::create(Point{*stem_x, (top + bottom) / 2.0f}, {2.0f, bottom - top}, 0.0f);
      n.stem_direction = tip > y ? staff::StemDirection::down : staff::StemDirection::up;
      fixtures::ink_box(page, static_cast<int>(*stem_x) - 1, static_cast<int>(top), static_cast<int>(*stem_x),
                        static_cast<int>(bottom));
    }
    s.symbols.push_back(n);
  }
  void ink(int x0, int y0, int x1, int y1) { fixtures::ink_box(page, x0, y0, x1, y1); }
  Systems systems() const {
    std::vector<std::vector<staff::Staff>> g = groups;
    return fixtures::systems_of(std::move(g));
  }
};

// The notes of `text` linked, one after another, to the heads at `at`.
music::SymbolStream linked(const std::string& text, const std::vector<Point>& at) {
  music::SymbolStream s = stream(text);
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size() && n < at.size(); ++i)
    if (music::is_note_token(s[i].rhythm))
      s[i].ink = music::InkLink{0, static_cast<std::int32_t>(i), at[n].x, at[n++].y};
  return s;
}

std::vector<std::string> marks_of(const music::SymbolStream& s) {
  std::vector<std::string> out;
  for (const music::EncodedSymbol& e : s)
    if (music::is_note_token(e.rhythm)) out.push_back(e.articulation);
  return out;
}

// One head on the middle line (200, 120) of a staff whose lines run 100 to 140.
TEST(TenutoInk, WhatADashAboveOrBelowAHeadReads) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 4>> boxes;  // ink, x0 y0 x1 y1
    const char* article;                    // the decoded articulation
    bool stem_down = false;                 // a stem from the head to row 150
    bool staff_below = false;
    std::vector<std::string> lines;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a dash at 2.45 u above",
       {{194, 95, 205, 96}},
       "_",
       false,
       false,
       {"tenuto_ink: x=200.0 y=120.0 above dash=2.45 rung=ink"},
       "tenuto"},
      {"a dash at 2.5 u above, nothing between", {{194, 94, 205, 96}}, "_", false, false, {}, "_"},
      {"staccato keeps its mark",
       {{194, 95, 205, 96}},
       "staccato",
       false,
       false,
       {"tenuto_ink: x=200.0 y=120.0 above dash=2.45 rung=ink"},
       "staccato_tenuto"},
      {"a dash below",
       {{194, 136, 205, 137}},
       ".",
       false,
       false,
       {"tenuto_ink: x=200.0 y=120.0 below dash=1.65 rung=ink"},
       "tenuto"},
      // A slur from the window's left edge that is no line through it.
      {"behind a slur at 3.0 u",
       {{180, 104, 200, 105}, {194, 89, 205, 91}},
       "_",
       false,
       false,
       {"tenuto_ink: x=200.0 y=120.0 above dash=3.00 rung=behind-slur"},
       "tenuto"},
      {"behind a slur at 3.1 u", {{180, 104, 200, 105}, {194, 88, 205, 90}}, "_", false, false, {}, "_"},
      {"past the tip of a stem down",
       {{194, 155, 205, 156}},
       "_",
       true,
       false,
       {"tenuto_ink: x=200.0 y=120.0 below dash=3.55 rung=stem-tip"},
       "tenuto"},
      {"past the tip, a staff below", {{194, 155, 205, 156}}, "_", true, true, {}, "_"},
      {"a hyphen between two syllables",
       {{194, 103, 205, 104}, {175, 103, 183, 104}, {217, 103, 224, 104}},
       "_",
       false,
       false,
       {},
       "_"},
      {"ink on one side only",
       {{194, 103, 205, 104}, {175, 103, 183, 104}},
       "_",
       false,
       false,
       {"tenuto_ink: x=200.0 y=120.0 above dash=1.65 rung=ink"},
       "tenuto"},
      {"a ledger line is too wide", {{190, 103, 209, 104}}, "_", false, false, {}, "_"},
      {"a chord already tenuto", {{194, 95, 205, 96}}, "tenuto", false, false, {}, "tenuto"},
      {"a chord already tenutoAbove", {{194, 95, 205, 96}}, "tenutoAbove", false, false, {}, "tenutoAbove"},
      {"a band in the window's first row", {{194, 113, 205, 114}}, "_", false, false, {}, "_"},
      {"a band at the window's far end", {{194, 80, 205, 81}}, "_", false, false, {}, "_"},
  };
  for (const Case& c : cases) {
    TenutoPage p;
    staff::Staff& s = p.add_staff(0, 100);
    if (c.stem_down)
      p.head(s, 200, 120, 196.0f, 150.0f);
    else
      p.head(s, 200, 120);
    if (c.staff_below) p.add_staff(0, 300);
    for (const auto& b : c.boxes) p.ink(b[0], b[1], b[2], b[3]);
    Streams streams{linked(std::string("note_4+") + c.article, {{200, 120}})};
    if (c.staff_below) streams.push_back(stream("clef_G2"));
    const StreamsAndLines r = tenuto::tenuto_ink(std::move(streams), p.systems(), p.page, true);
    EXPECT_EQ(r.log_lines, c.lines) << c.what;
    EXPECT_THAT(marks_of(r.streams[0]), ElementsAre(c.after)) << c.what;
  }
}

TEST(TenutoInk, OneMarkPerChordOnTheHeadItStandsBy) {
  // A chord of heads at y 135 and 115: dashes above and below, one mark on the top note.
  TenutoPage p;
  staff::Staff& s = p.add_staff(0, 100);
  p.head(s, 200, 135);
  p.head(s, 200, 115);
  p.ink(194, 92, 205, 93);    // 2.25 u above the top head
  p.ink(194, 152, 205, 153);  // 1.75 u below the bottom head
  const char* chord = "note_4:C4 chord note_4:E4";
  StreamsAndLines r = tenuto::tenuto_ink({linked(chord, {{200, 135}, {200, 115}})}, p.systems(), p.page, true);
  EXPECT_THAT(r.log_lines, ElementsAre("tenuto_ink: x=200.0 y=115.0 above dash=2.25 rung=ink"));
  EXPECT_THAT(marks_of(r.streams[0]), ElementsAre("_", "tenuto"));

  // Only the dash below: the bottom note.
  TenutoPage q;
  staff::Staff& t = q.add_staff(0, 100);
  q.head(t, 200, 135);
  q.head(t, 200, 115);
  q.ink(194, 152, 205, 153);
  r = tenuto::tenuto_ink({linked(chord, {{200, 135}, {200, 115}})}, q.systems(), q.page, true);
  EXPECT_THAT(r.log_lines, ElementsAre("tenuto_ink: x=200.0 y=135.0 below dash=1.75 rung=ink"));
  EXPECT_THAT(marks_of(r.streams[0]), ElementsAre("tenuto", "_"));

  // Heads and links far off the page, or not numbers, read nothing and stay inside it.
  for (const float far : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    TenutoPage off;
    staff::Staff& t = off.add_staff(0, 100);
    off.head(t, far, far);
    off.head(t, 200, far);
    const StreamsAndLines r =
        tenuto::tenuto_ink({linked(chord, {{far, far}, {200, far}})}, off.systems(), off.page, true);
    EXPECT_THAT(r.log_lines, IsEmpty()) << far;
    EXPECT_THAT(tenuto_gap_rule({linked("note_4+tenuto", {{far, far}})}, off.systems(), off.page, true).log_lines,
                IsEmpty());
  }

  // Unlinked notes, a switch turned off and a staff without a stream read nothing.
  EXPECT_THAT(tenuto::tenuto_ink({stream(chord)}, p.systems(), p.page, true).log_lines, IsEmpty());
  EXPECT_THAT(tenuto::tenuto_ink({linked(chord, {{200, 135}, {200, 115}})}, p.systems(), p.page, false).log_lines,
              IsEmpty());
  EXPECT_THAT(tenuto::tenuto_ink({}, p.systems(), p.page, true).streams, IsEmpty());
}

TEST(TenutoInk, MarksAndGroups) {
  using namespace tenuto;
  EXPECT_THAT(music::articulation_parts(""), ElementsAre(""));
  EXPECT_THAT(music::articulation_parts("_"), ElementsAre("", ""));
  EXPECT_THAT(music::articulation_parts("staccato_slurStart"), ElementsAre("staccato", "slurStart"));
  EXPECT_EQ(music::join_articulations({"a", "", "b"}), "a__b");
  EXPECT_EQ(with_mark(".", "tenuto"), "tenuto");
  EXPECT_EQ(with_mark("_", "tenuto"), "tenuto");
  EXPECT_EQ(with_mark("staccato", "tenuto"), "staccato_tenuto");
  EXPECT_EQ(without_mark("tenuto", "tenuto"), "_");
  EXPECT_EQ(without_mark("staccato_tenuto", "tenuto"), "staccato");
  EXPECT_EQ(without_mark(".", "tenuto"), ".");
  EXPECT_EQ(without_mark("tenutoAbove", "tenuto"), "tenutoAbove");
  EXPECT_TRUE(music::has_articulation_part(stream("note_4+fermata_tenutoAbove")[0], "tenutoAbove"));
  EXPECT_FALSE(music::has_articulation_part(stream("note_4+tenutos")[0], "tenuto"));

  const music::SymbolStream s = stream("clef_G2 note_4 chord note_4 note_8 barline note_4 chord note_4 chord note_4");
  EXPECT_THAT(chord_groups(s, 0, s.size()), ElementsAre(ElementsAre(1, 3), ElementsAre(4), ElementsAre(6, 8, 10)));
  // A group cannot reach back past `first`.
  EXPECT_THAT(chord_groups(s, 3, s.size()), ElementsAre(ElementsAre(3), ElementsAre(4), ElementsAre(6, 8, 10)));

  EXPECT_EQ(ink_rung_name(static_cast<InkVerdict>(7)), "?");
  EXPECT_EQ(gap_rung_name(static_cast<GapVerdict>(-1)), "?");
}

// The page comes red first and the rule reads its luma: a blue dash, RGB
// (0, 100, 255), is ink (luma about 88); an orange one, RGB (255, 100, 0), is
// not (about 135).
TEST(TenutoInk, ProfilesReadTheRedFirstPage) {
  struct Case {
    std::uint8_t r, g, b;
    float width;
  };
  for (const Case& c : {Case{0, 100, 255, 10.0f}, Case{255, 100, 0, 0.0f}}) {
    const PageImage page = fixtures::stroke_page(20, 30, 5, 8, 14, 9, c.r, c.g, c.b);
    const tenuto::RowProfile p = tenuto::row_profile(page, 0.0f, 30.0f, 0.0f, 20.0f);
    ASSERT_EQ(p.rows.size(), 20u);
    EXPECT_EQ(p.rows[8].width, c.width) << int(c.r);
    EXPECT_EQ(p.rows[9].width, c.width) << int(c.r);
    EXPECT_EQ(p.rows[7].width, 0.0f) << int(c.r);
  }
}

TEST(TenutoInk, ProfilesStayInsideThePage) {
  const PageImage page = fixtures::white_page(50, 60);
  const float nan = std::numeric_limits<float>::quiet_NaN(), huge = 1e30f;
  struct Case {
    float x0, x1, y0, y1;
    std::size_t rows;
  };
  for (const Case& c : {Case{nan, nan, nan, nan, 0}, Case{-huge, huge, -huge, huge, 50}, Case{huge, huge, 0, 10, 10},
                        Case{10, 20, 4.2f, 9.0f, 4}, Case{10, 20, 40, huge, 10}, Case{10, 20, 30, 20, 0}}) {
    const tenuto::RowProfile p = tenuto::row_profile(page, c.x0, c.x1, c.y0, c.y1);
    EXPECT_EQ(p.rows.size(), c.rows) << c.x0 << " " << c.y0;
    EXPECT_LE(p.top + p.rows.size(), page.rows);
  }
  PageImage inked = fixtures::white_page(10, 20);
  fixtures::ink_box(inked, 2, 3, 4, 3);  // a run of 3 from column 2
  fixtures::ink_box(inked, 7, 3, 9, 3);  // and one of 3 from 7: the leftmost counts
  fixtures::ink_box(inked, 14, 5, 19, 5);
  const tenuto::RowProfile p = tenuto::row_profile(inked, 2, 20, 0, 10);
  EXPECT_FLOAT_EQ(p.rows[3].width, 3);
  EXPECT_FLOAT_EQ(p.rows[3].centre, 1);
  EXPECT_TRUE(p.rows[3].touches_side);
  EXPECT_FLOAT_EQ(p.rows[5].width, 6);
  EXPECT_TRUE(p.rows[5].touches_side);  // it ends on the last column
  EXPECT_FLOAT_EQ(p.rows[4].width, 0);
}

// Two staves of one system, lines 100 to 140 and 200 to 240: the upper chord's
// stem runs down to 170 at x 195, the lower chord's up from its head to 180 at
// x 205. A dash in the gap, halfway between the stems, belongs to the lower.
struct GapPair {
  TenutoPage p;
  GapPair(bool dash = true, float lower_stem_x = 205.0f, float lower_tip = 180.0f) {
    staff::Staff& upper = p.add_staff(0, 100);
    p.head(upper, 200, 130, 195.0f, 170.0f);
    staff::Staff& lower = p.add_staff(0, 200);
    p.head(lower, 200, 225, lower_stem_x, lower_tip);
    p.head(lower, 200, 215);  // a second head of the lower chord, higher
    if (dash) p.ink(194, 174, 205, 175);
  }
};

TEST(TenutoGap, ADashBetweenTheStemsMovesToTheLowerChord) {
  struct Case {
    const char* what;
    GapPair pair;
    const char* upper;
    const char* lower;
    std::vector<std::string> lines;
    std::vector<std::string> upper_after, lower_after;
  };
  const char* moved = "tenuto_gap: x=195.0 tip=170.0 top=180.0 dash=174.5 rung=lower";
  std::vector<Case> cases;
  cases.push_back({"moved", GapPair(), "note_4+tenuto", "note_4 chord note_4", {moved}, {"_"}, {"_", "tenutoAbove"}});
  cases.push_back({"other marks kept",
                   GapPair(),
                   "note_4+staccato_tenuto",
                   "note_4+. chord note_4+accent",
                   {moved},
                   {"staccato"},
                   {".", "accent_tenutoAbove"}});
  cases.push_back({"the lower chord already marked",
                   GapPair(),
                   "note_4+tenuto",
                   "note_4+tenuto chord note_4",
                   {moved},
                   {"_"},
                   {"tenuto", "_"}});
  cases.push_back({"no tenuto above", GapPair(), "note_4", "note_4 chord note_4", {}, {"_"}, {"_", "_"}});
  cases.push_back({"no dash", GapPair(false), "note_4+tenuto", "note_4 chord note_4", {}, {"tenuto"}, {"_", "_"}});
  cases.push_back({"the lower stem 1.6 u off the column",
                   GapPair(true, 211.0f),
                   "note_4+tenuto",
                   "note_4 chord note_4",
                   {},
                   {"tenuto"},
                   {"_", "_"}});
  cases.push_back({"the lower stem reaching above the tip",
                   GapPair(true, 205.0f, 165.0f),
                   "note_4+tenuto",
                   "note_4 chord note_4",
                   {},
                   {"tenuto"},
                   {"_", "_"}});
  for (Case& c : cases) {
    Streams streams{linked(c.upper, {{200, 130}}), linked(c.lower, {{200, 225}, {200, 215}})};
    for (music::EncodedSymbol& e : streams[1])
      if (e.ink) e.ink->staff = 1;
    const StreamsAndLines r = tenuto_gap_rule(std::move(streams), c.pair.p.systems(), c.pair.p.page, true);
    EXPECT_EQ(r.log_lines, c.lines) << c.what;
    EXPECT_EQ(marks_of(r.streams[0]), c.upper_after) << c.what;
    EXPECT_EQ(marks_of(r.streams[1]), c.lower_after) << c.what;
    EXPECT_EQ(r.streams[1].size(), 3u) << c.what;
  }
  GapPair off;
  const StreamsAndLines r = tenuto_gap_rule({linked("note_4+tenuto", {{200, 130}}), linked("note_4", {{200, 225}})},
                                            off.p.systems(), off.p.page, false);
  EXPECT_THAT(r.log_lines, IsEmpty());
  EXPECT_THAT(marks_of(r.streams[0]), ElementsAre("tenuto"));
}

TEST(TenutoGap, PairsAreNeighbouringStavesOfASystem) {
  // Three staves, lines at 0, 100 and 200 (plus 300 in a system of its own):
  // the same drawing of stems and dash between staves 1 and 2, and 2 and 3.
  TenutoPage p;
  staff::Staff* s[4] = {&p.add_staff(0, 20), nullptr, nullptr, nullptr};
  p.head(*s[0], 200, 50, 195.0f, 70.0f);
  s[1] = &p.add_staff(0, 100);
  p.head(*s[1], 200, 125, 205.0f, 80.0f);
  p.head(*s[1], 200, 130, 195.0f, 170.0f);
  s[2] = &p.add_staff(0, 200);
  p.head(*s[2], 200, 225, 205.0f, 180.0f);
  s[3] = &p.add_staff(1, 300);
  p.ink(194, 74, 205, 75);
  p.ink(194, 174, 205, 175);
  Streams streams{linked("note_4+tenuto", {{200, 50}}), linked("note_4 chord note_4", {{200, 125}, {200, 130}}),
                  linked("note_4", {{200, 225}}), stream("note_4+tenuto")};
  // The middle staff's chord stands on an upward stem (its first head) and a
  // downward one (its second).
  const StreamsAndLines r = tenuto_gap_rule(std::move(streams), p.systems(), p.page, true);
  EXPECT_THAT(r.log_lines, ElementsAre("tenuto_gap: x=195.0 tip=70.0 top=80.0 dash=74.5 rung=lower",
                                       "tenuto_gap: x=195.0 tip=170.0 top=180.0 dash=174.5 rung=lower"));
  EXPECT_THAT(marks_of(r.streams[0]), ElementsAre("_"));
  // It takes the first gap's dash above it, and that tenuto sends the second
  // gap's dash on down while it keeps its own.
  EXPECT_THAT(marks_of(r.streams[1]), ElementsAre("tenutoAbove", "_"));
  EXPECT_THAT(marks_of(r.streams[2]), ElementsAre("tenutoAbove"));
  EXPECT_THAT(marks_of(r.streams[3]), ElementsAre("tenuto"));
}

TEST(TenutoGap, DashesInAGap) {
  using tenuto::Row;
  // u 10: a row is inked from 3 px; a dash is 6 to 22 wide and at most 6 thick.
  const Row blank{}, dash{12, 15, false}, wide{24, 15, false}, side{12, 6, true};
  EXPECT_EQ(tenuto::find_gap_dash({blank, dash, dash, blank}, 15, 10), 1.5f);
  EXPECT_EQ(tenuto::find_gap_dash({dash, blank, blank}, 15, 10), std::nullopt);         // starts at row 0
  EXPECT_EQ(tenuto::find_gap_dash({blank, blank, dash}, 15, 10), std::nullopt);         // reaches the end
  EXPECT_EQ(tenuto::find_gap_dash({blank, wide, blank}, 15, 10), std::nullopt);         // too wide
  EXPECT_EQ(tenuto::find_gap_dash({blank, side, blank, dash, blank}, 15, 10), 3.0f);    // a beam, then the dash
  EXPECT_EQ(tenuto::find_gap_dash({blank, dash, blank}, 15 + 8.5f, 10), std::nullopt);  // off the column
  std::vector<Row> thick(9, dash);
  thick.front() = thick.back() = blank;
  EXPECT_EQ(tenuto::find_gap_dash(thick, 15, 10), std::nullopt);
  EXPECT_EQ(tenuto::find_gap_dash({blank, dash, blank}, 15, 0), std::nullopt);

  tenuto::GapRecord g;
  g.u = 10;
  g.upper_tip = 170;
  g.lower_top = 180;
  EXPECT_EQ(tenuto::gap_rung_name(tenuto::gap_verdict(g)), "no-lower-stem");
  g.lower_found = true;
  EXPECT_EQ(tenuto::gap_rung_name(tenuto::gap_verdict(g)), "no-tenuto");
  g.upper_tenuto = true;
  EXPECT_EQ(tenuto::gap_rung_name(tenuto::gap_verdict(g)), "no-dash");
  g.dash_found = true;
  for (const auto& [row, word] : {std::pair{165.0f, "no-dash"}, std::pair{165.5f, "lower"}, std::pair{179.5f, "lower"},
                                  std::pair{180.0f, "no-dash"}}) {
    g.dash_row = row;
    EXPECT_EQ(tenuto::gap_rung_name(tenuto::gap_verdict(g)), word) << row;
  }
}

}  // namespace
}  // namespace tenuto_test
}  // namespace kyv::step10
