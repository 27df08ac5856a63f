// The connector at the left edge of a staff group, read from drawn pages.
#include "staff/connectors/connector_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawn_connectors.hpp"
#include "staff/connectors/connector_shape.hpp"
#include "staff/systems/systems.hpp"

namespace kyv::staff {
namespace {

using testing::box_of;
using testing::ConnectorPage;
using testing::kinds_of;

constexpr ConnectorKind kNone = ConnectorKind::none;
constexpr ConnectorKind kBrace = ConnectorKind::brace;
constexpr ConnectorKind kBracket = ConnectorKind::bracket;
// A kind no reading gives, to see which staves were written.
constexpr auto kUnwritten = static_cast<ConnectorKind>(7);

struct Switches {
  bool debug = false, any_render = true, row_gap = true, brace_halves = true, beside_line = true, beside_frame = true,
       lean = true, inside = true, half_bracket = true, lone_brace = true, bowed_halves = true;
};

void read(const ConnectorPage& p, std::vector<MultiStaff>& groups, std::vector<decisions::Decision>* decisions,
          const Switches& s = {}) {
  StaffSwitches sw;
  sw.connector_shape_debug = s.debug;
  sw.connector_any_render = s.any_render;
  sw.connector_row_gap = s.row_gap;
  sw.connector_brace_halves = s.brace_halves;
  sw.connector_beside_line = s.beside_line;
  sw.connector_beside_frame = s.beside_frame;
  sw.connector_lean = s.lean;
  sw.connector_inside = s.inside;
  sw.connector_half_bracket = s.half_bracket;
  sw.connector_lone_brace = s.lone_brace;
  sw.connector_bowed_halves = s.bowed_halves;
  read_connectors(p.page(), groups, sw, decisions);
}

// Staves of unit 12 starting at column 110 (out of the windows of the
// connectors drawn left of them), top lines 120 px apart.
ConnectorPage staves_page(int count, std::size_t rows = 0) {
  ConnectorPage p(rows ? rows : static_cast<std::size_t>(120 * count + 160), 400);
  for (int i = 0; i < count; ++i) p.add_staff(100.0f + 120.0f * static_cast<float>(i), 110);
  return p;
}

MultiStaff group_of(const ConnectorPage& p, std::vector<RotatedBoundingBox> boxes) {
  return MultiStaff(p.staves(), std::move(boxes));
}

std::vector<const decisions::Decision*> entries(const std::vector<decisions::Decision>& all, const char* rule) {
  std::vector<const decisions::Decision*> out;
  for (const decisions::Decision& d : all)
    if (d.rule == rule) out.push_back(&d);
  return out;
}

// What each drawn connector reads on each staff of its group.
TEST(ReadConnectors, DrawnConnectorsReadAsPrinted) {
  struct Case {
    const char* what;
    int staves;
    void (*draw)(ConnectorPage&);
    RotatedBoundingBox box;
    std::vector<ConnectorKind> kinds;
  };
  const std::vector<Case> cases = {
      {"a straight bar left of the staves is an unhooked bracket",
       2,
       [](ConnectorPage& p) { p.ink(80, 100, 86, 269); },
       box_of(78, 98, 88, 271),
       {kBracket, kBracket}},
      {"a brace over two staves",
       2,
       [](ConnectorPage& p) { p.brace(70, 12, 96, 273, 5); },
       box_of(68, 94, 90, 275),
       {kBrace, kBrace}},
      {"a bracket with hooks over four staves",
       4,
       [](ConnectorPage& p) { p.bracket(70, 6, 96, 513, 18, 18); },
       box_of(68, 94, 78, 515),
       {kBracket, kBracket, kBracket, kBracket}},
      // The system's hairline frame at the staff start stands alone over
      // every staff: it is no staff's connector.
      {"a hairline frame at the staff start",
       2,
       [](ConnectorPage& p) { p.ink(109, 100, 111, 269); },
       box_of(107, 98, 113, 271),
       {kUnwritten, kUnwritten}},
      {"a brace broken at its cusp",
       2,
       [](ConnectorPage& p) { p.brace(70, 12, 100, 269, 5, 175, 193); },
       box_of(68, 98, 90, 271),
       {kBrace, kBrace}},
      {"a brace over three staves is no staff's brace",
       3,
       [](ConnectorPage& p) { p.brace(70, 12, 96, 393, 5); },
       box_of(68, 94, 90, 395),
       {kNone, kNone, kNone}},
      {"a bar at the sheet's left edge is clipped",
       2,
       [](ConnectorPage& p) { p.ink(0, 100, 6, 269); },
       box_of(0, 98, 8, 271),
       {kNone, kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectorPage p = staves_page(c.staves);
    c.draw(p);
    std::vector<MultiStaff> groups{group_of(p, {c.box})};
    for (Staff& s : groups[0].staves) s.connector_kind = kUnwritten;
    read(p, groups, nullptr);
    EXPECT_EQ(kinds_of(groups[0]), c.kinds);
  }
}

TEST(ReadConnectors, ABraceOverTwoStavesWritesItsEntries) {
  ConnectorPage p = staves_page(2);
  p.brace(70, 12, 96, 273, 5);
  std::vector<MultiStaff> groups{group_of(p, {box_of(68, 94, 90, 275)})};
  std::vector<decisions::Decision> d;
  read(p, groups, &d);
  const auto kinds = entries(d, "connector_kind");
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0]->verdict, "brace");
  EXPECT_EQ(kinds[0]->adr, "0083");
  EXPECT_EQ(kinds[0]->evidence.kind, "ink_column");
  EXPECT_FLOAT_EQ(kinds[0]->evidence.y0, 96.0f);
  EXPECT_FLOAT_EQ(kinds[0]->evidence.y1, 273.0f);
  EXPECT_LT(kinds[0]->evidence.value, -0.31f);  // the waist
  EXPECT_FLOAT_EQ(kinds[0]->threshold, -0.31f);
  EXPECT_FLOAT_EQ(kinds[0]->margin, kinds[0]->evidence.value + 0.31f);
  EXPECT_EQ(kinds[0]->where.system, 0u);
  EXPECT_FALSE(kinds[0]->where.staff.has_value());

  const auto staffs = entries(d, "staff_connector");
  ASSERT_EQ(staffs.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(staffs[k]->verdict, "brace");
    EXPECT_EQ(staffs[k]->adr, "0096");
    EXPECT_EQ(staffs[k]->where.staff, k);
    EXPECT_FLOAT_EQ(staffs[k]->evidence.value, 1.0f);  // the whole staff is covered
    EXPECT_FLOAT_EQ(staffs[k]->threshold, 0.6f);
    EXPECT_NEAR(staffs[k]->margin, 0.4f, 1e-6f);
  }
  EXPECT_TRUE(entries(d, "brace_covers_its_pair_only").empty());
  EXPECT_EQ(d.size(), 3u);
}

TEST(ReadConnectors, ABraceOverThreeStavesIsDemotedWithAnEntry) {
  ConnectorPage p = staves_page(3);
  p.brace(70, 12, 96, 393, 5);
  std::vector<MultiStaff> groups{group_of(p, {box_of(68, 94, 90, 395)})};
  std::vector<decisions::Decision> d;
  read(p, groups, &d);
  const auto kinds = entries(d, "connector_kind");
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0]->verdict, "brace");  // as read, before the demotion
  const auto demoted = entries(d, "brace_covers_its_pair_only");
  ASSERT_EQ(demoted.size(), 1u);
  EXPECT_EQ(demoted[0]->verdict, "none");
  EXPECT_FLOAT_EQ(demoted[0]->evidence.value, 3.0f);
  EXPECT_FLOAT_EQ(demoted[0]->threshold, 2.0f);
  EXPECT_FLOAT_EQ(demoted[0]->margin, 1.0f);
  for (const auto* e : entries(d, "staff_connector")) EXPECT_EQ(e->verdict, "none");
}

// Without the join the staves take the upper and the lower half each; with it
// the joined brace, from the upper staff's top to the lower staff's bottom.
TEST(ReadConnectors, ABraceBrokenAtItsCuspIsJoinedFromItsHalves) {
  ConnectorPage p = staves_page(2);
  p.brace(70, 12, 100, 269, 5, 175, 193);
  for (bool join : {true, false}) {
    SCOPED_TRACE(join ? "joined" : "halves");
    std::vector<MultiStaff> groups{group_of(p, {box_of(68, 98, 90, 271)})};
    std::vector<decisions::Decision> d;
    Switches s;
    s.brace_halves = join;
    read(p, groups, &d, s);
    EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{kBrace, kBrace}));
    const auto staffs = entries(d, "staff_connector");
    ASSERT_EQ(staffs.size(), 2u);
    EXPECT_FLOAT_EQ(staffs[0]->evidence.y0, 100.0f);
    EXPECT_FLOAT_EQ(staffs[0]->evidence.y1, join ? 269.0f : 175.0f);
    EXPECT_FLOAT_EQ(staffs[1]->evidence.y0, join ? 100.0f : 193.0f);
    EXPECT_FLOAT_EQ(staffs[1]->evidence.y1, 269.0f);
    EXPECT_EQ(entries(d, "connector_kind").size(), join ? 3u : 2u);
  }
}

TEST(JoinBraceHalves, HalvesMeetBetweenTwoStavesLeftOfTheirStarts) {
  ConnectorPage p = staves_page(2);
  const MultiStaff group = group_of(p, {});
  const float u = 12.0f;
  auto stroke = [](float x0, float y0, float y1, ConnectorKind kind, float waist) {
    return ConnectorStroke{x0, x0 + 12, y0, y1, kind, waist, false, false};
  };
  const ConnectorStroke upper = stroke(70, 100, 175, kBrace, -0.5f);
  const ConnectorStroke lower = stroke(70, 193, 269, kBrace, -0.4f);
  const std::vector<float> starts{110, 110};  // where the staves' lines begin
  const auto joined = join_brace_halves({upper, lower}, group, starts, true, true, u);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(join_brace_halves({lower, upper}, group, starts, true, true, u).size(), 1u);  // either order
  EXPECT_EQ(joined[0].kind, kBrace);
  EXPECT_FLOAT_EQ(joined[0].y0, 100.0f);
  EXPECT_FLOAT_EQ(joined[0].y1, 269.0f);
  EXPECT_FLOAT_EQ(joined[0].waist, -0.5f);
  EXPECT_FALSE(joined[0].hooked);

  struct Case {
    const char* what;
    ConnectorStroke p, q;
    bool half_bracket, bowed_halves;
    std::size_t count;
    ConnectorKind kind;
    std::vector<float> starts = {110, 110};
  };
  const std::vector<Case> cases = {
      {"halves overlapping in rows", upper, stroke(70, 170, 269, kBrace, -0.4f), true, true, 0, kNone},
      {"a gap of more than three units", upper, stroke(70, 212, 269, kBrace, -0.4f), true, true, 0, kNone},
      {"halves at the staff start", stroke(109, 100, 175, kBrace, -0.5f), stroke(109, 193, 269, kBrace, -0.5f), true,
       true, 0, kNone},
      {"a straight bracket half with a brace half, joined waist too shallow", stroke(70, 100, 175, kBracket, 0.0f),
       stroke(70, 193, 269, kBrace, -0.2f), true, true, 1, kBracket},
      {"the same without bracket halves", stroke(70, 100, 175, kBracket, 0.0f), stroke(70, 193, 269, kBrace, -0.2f),
       false, true, 0, kNone},
      {"two bowed bracket halves make a brace", stroke(70, 100, 175, kBracket, -0.25f),
       stroke(70, 193, 269, kBracket, -0.2f), false, true, 1, kBrace},
      {"two straight bracket halves do not", stroke(70, 100, 175, kBracket, -0.1f),
       stroke(70, 193, 269, kBracket, -0.1f), true, true, 0, kNone},
      {"bowed halves need their switch", stroke(70, 100, 175, kBracket, -0.25f), stroke(70, 193, 269, kBracket, -0.25f),
       true, false, 0, kNone},
      {"a bracket half far beyond its staff", stroke(70, 40, 175, kBracket, -0.3f), stroke(70, 193, 269, kBrace, -0.5f),
       true, true, 0, kNone},
      // The staves' records start at 110; their lines begin at 70 on the page.
      {"halves where the lines begin", upper, lower, true, true, 0, kNone, {70, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = join_brace_halves({c.p, c.q}, group, c.starts, c.half_bracket, c.bowed_halves, u);
    ASSERT_EQ(got.size(), c.count);
    if (c.count) {
      EXPECT_EQ(got[0].kind, c.kind);
    }
  }
}

TEST(ReadConnectors, TwoReadsOfOneStrokeAreOneAndAHookedReadWins) {
  ConnectorPage p = staves_page(4);
  p.bracket(70, 6, 96, 513, 18, 18);
  // Two overlapping boxes over the same bracket.
  std::vector<MultiStaff> groups{group_of(p, {box_of(68, 94, 78, 515), box_of(69, 90, 77, 505)})};
  std::vector<decisions::Decision> d;
  read(p, groups, &d);
  const auto kinds = entries(d, "connector_kind");
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0]->verdict, "bracket");
  EXPECT_FLOAT_EQ(kinds[0]->evidence.y0, 96.0f);
  EXPECT_FLOAT_EQ(kinds[0]->evidence.y1, 513.0f);

  const ConnectorStroke plain{70, 76, 96, 513, kBracket, 0, false, false};
  ConnectorStroke hooked = plain;
  hooked.hooked = true;
  EXPECT_TRUE(same_stroke(plain, hooked));
  ConnectorStroke half = plain;
  half.y1 = 300;  // covers less than 0.8 of the other's height
  EXPECT_FALSE(same_stroke(plain, half));
  ConnectorStroke beside = plain;
  beside.x0 = 74, beside.x1 = 86;  // shares 2 columns of the narrower 6
  EXPECT_FALSE(same_stroke(plain, beside));
}

// An inner brace over two staves inside a choir bracket over four: the braced
// staves read brace nested in the bracket, the others the bracket.
TEST(ReadConnectors, ABraceInsideABracketNests) {
  ConnectorPage p = staves_page(4);
  p.bracket(60, 6, 96, 513, 18, 18);
  p.brace(85, 8, 98, 271, 4);
  std::vector<MultiStaff> groups{group_of(p, {box_of(58, 94, 68, 515), box_of(83, 96, 99, 273)})};
  read(p, groups, nullptr);
  EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{kBrace, kBrace, kBracket, kBracket}));
  std::vector<ConnectorKind> inner;
  for (const Staff& s : groups[0].staves) inner.push_back(s.inner_connector_kind);
  EXPECT_EQ(inner, (std::vector<ConnectorKind>{kBrace, kBrace, kNone, kNone}));
}

TEST(ReadConnectors, DebugLinesAndStavesWithoutHeight) {
  ConnectorPage p = staves_page(2);
  p.ink(0, 100, 6, 269);  // clipped: kind none
  std::vector<MultiStaff> groups{group_of(p, {box_of(0, 98, 8, 271)})};
  groups[0].staves[1].max_y = groups[0].staves[1].min_y;
  groups[0].staves[1].connector_kind = kBrace;
  std::vector<decisions::Decision> d;
  Switches s;
  s.debug = true;
  ::testing::internal::CaptureStderr();
  read(p, groups, &d, s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "connector: group 0 x 0.0..6.0 y 100.0..269.0 waist 0.000 clipped 1 unit 12.00 -> \n"
            "connector-staff: group 0 staff y 100..148 minx 110 -> \n");
  EXPECT_EQ(groups[0].staves[0].connector_kind, kNone);
  EXPECT_EQ(groups[0].staves[1].connector_kind, kBrace);  // no height: untouched, no entry
  EXPECT_EQ(entries(d, "staff_connector").size(), 1u);
}

TEST(ReadConnectors, GroupsWithoutBoxesStavesOrUnitAreSkipped) {
  ConnectorPage p = staves_page(2);
  p.brace(70, 12, 96, 273, 5);
  std::vector<MultiStaff> groups{group_of(p, {}), MultiStaff({}, {box_of(68, 94, 90, 275)}),
                                 group_of(p, {box_of(68, 94, 90, 275)})};
  groups[2].staves[0].unit = 0.0f;
  std::vector<decisions::Decision> d;
  read(p, groups, &d);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{kNone, kNone}));

  // A grey page yields no strokes.
  std::vector<MultiStaff> grey{group_of(p, {box_of(68, 94, 90, 275)})};
  Array3<std::uint8_t> one_channel(p.page().rows, p.page().cols, 1, 255);
  read_connectors(one_channel, grey, StaffSwitches{}, &d);
  EXPECT_TRUE(d.empty());
}

// A one-staff brace left of a bracket over part of the system stands inside
// the system; a lone brace beside neighbours with their own connectors is not
// this staff's.
TEST(ReadConnectors, MarginAndLoneBraceTests) {
  ConnectorPage p = staves_page(4);
  // Bracket over staves 1 to 3, and a short brace over staff 1 alone left of it.
  p.bracket(70, 6, 216, 513, 18, 18);
  p.brace(50, 10, 214, 273, 4);
  std::vector<MultiStaff> groups{group_of(p, {box_of(68, 214, 78, 515), box_of(48, 212, 66, 275)})};
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside on" : "inside off");
    std::vector<MultiStaff> g = groups;
    Switches s;
    s.inside = inside;
    read(p, g, nullptr, s);
    EXPECT_EQ(g[0].staves[1].connector_kind, inside ? kBracket : kBrace);
  }
}

// The system's line at the staff start is never a first-pass candidate. In the
// fallback pass a line over part of the group is taken unless it stands alone
// (with beside_line on): a line with a second one beside it is the frame of
// an inner group.
TEST(ReadConnectors, ALineAtTheStaffStartOnlyInTheFallbackPass) {
  struct Case {
    const char* what;
    bool second_line, beside_line;
    ConnectorKind kind;
  };
  for (const Case& c :
       {Case{"a lone line", false, true, kUnwritten}, Case{"a lone line, beside_line off", false, false, kBracket},
        Case{"a line with a second beside it", true, true, kBracket}}) {
    SCOPED_TRACE(c.what);
    ConnectorPage p = staves_page(3);
    // Over staves 0 and 1 of three; thicker than a hairline, which the frame
    // seams would cut between the staff lines.
    p.ink(109, 100, 114, 269);
    if (c.second_line) p.ink(119, 100, 121, 269);
    std::vector<MultiStaff> groups{group_of(p, {box_of(107, 98, 116, 271)})};
    for (Staff& s : groups[0].staves) s.connector_kind = kUnwritten;
    Switches s;
    s.beside_line = c.beside_line;
    read(p, groups, nullptr, s);
    EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{c.kind, c.kind, kUnwritten}));
  }
}

// Where a staff's lines begin: its first sample stands on the sample grid, up
// to a step right of that.
TEST(StaffStartOnPage, TheLinesAreFollowedLeftByUpToOneSampleStep) {
  struct Case {
    const char* what;
    int lines_from;    // first column of the lines
    int first_sample;  // px right of lines_from; the samples stand 25 px apart
    void (*draw)(ConnectorPage&);
    float start;
  };
  const std::vector<Case> cases = {
      {"a first sample where the lines begin", 110, 0, [](ConnectorPage&) {}, 110},
      {"a first sample three columns right of it", 107, 3, [](ConnectorPage&) {}, 107},
      {"lines running into the system's line", 110, 0, [](ConnectorPage& p) { p.ink(107, 100, 110, 269); }, 107},
      {"lines running on beyond one step", 70, 40, [](ConnectorPage&) {}, 85},
      // Two lines tied on into the margin do not move the start.
      {"two lines drawn on further", 107, 3,
       [](ConnectorPage& p) { p.ink(95, 99, 107, 102), p.ink(95, 111, 107, 114); }, 107},
      {"paper on the lines at the first sample", 110, -5, [](ConnectorPage&) {}, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectorPage p(400, 400);
    p.add_staff(100, c.lines_from);
    c.draw(p);
    const Staff t = p.staves(c.first_sample)[0];
    EXPECT_FLOAT_EQ(staff_start_on_page(p.page(), t), c.start);
  }

  ConnectorPage p(400, 400);
  p.add_staff(100, 107);
  const Staff t = p.staves(3)[0];
  EXPECT_FLOAT_EQ(staff_start_on_page(Array3<std::uint8_t>(400, 400, 1, 255), t), 110.0f);  // a grey page
  const Staff one_sample(std::vector<StaffPoint>{t.samples.front()});
  EXPECT_FLOAT_EQ(staff_start_on_page(p.page(), one_sample), 110.0f);  // no step to go by
}

// A choir bracket round two staves whose lines begin at the system's line. On
// the upper staff the lines weld the line to a sliver of the clef inside the
// window, and that stroke reads as a brace over the staff. It stands where the
// lines begin, which the staff record's first sample may miss by a few columns
// of the sample grid: it is the system's line all the same, and both staves
// read the bracket.
TEST(ReadConnectors, AClefWeldedToTheSystemsLineIsNoBrace) {
  for (int first_sample : {0, 3}) {
    SCOPED_TRACE(first_sample);
    ConnectorPage p(400, 400);
    p.add_staff(100, 107);
    p.add_staff(220, 107);
    p.bracket(60, 6, 96, 273, 18, 18);
    p.ink(107, 100, 109, 269);  // the system's line
    p.ink(116, 82, 120, 167);   // the clef's left edge, 1.5 units over and under the staff
    std::vector<MultiStaff> groups{MultiStaff(p.staves(first_sample), {box_of(58, 80, 110, 290)})};
    std::vector<decisions::Decision> d;
    read(p, groups, &d);
    const auto kinds = entries(d, "connector_kind");
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0]->verdict, "brace");  // the welded stroke
    EXPECT_FLOAT_EQ(kinds[0]->evidence.y0, 82.0f);
    EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{kBracket, kBracket}));
  }
}

// A brace over one staff whose neighbours both have braces of their own is
// not that staff's: it takes the choir bracket round them all.
TEST(ReadConnectors, ALoneBraceBetweenBracedNeighbours) {
  ConnectorPage p = staves_page(5);
  p.bracket(50, 6, 96, 633, 18, 18);
  p.brace(75, 8, 98, 271, 4);   // staves 0 and 1
  p.brace(75, 8, 338, 391, 4);  // staff 2 alone
  p.brace(75, 8, 458, 631, 4);  // staves 3 and 4
  const std::vector<RotatedBoundingBox> boxes{box_of(48, 94, 58, 635), box_of(73, 96, 89, 273),
                                              box_of(73, 336, 89, 393), box_of(73, 456, 89, 633)};
  for (bool lone_brace : {true, false}) {
    SCOPED_TRACE(lone_brace ? "lone_brace on" : "lone_brace off");
    std::vector<MultiStaff> groups{group_of(p, boxes)};
    Switches s;
    s.lone_brace = lone_brace;
    read(p, groups, nullptr, s);
    EXPECT_EQ(kinds_of(groups[0]),
              (std::vector<ConnectorKind>{kBrace, kBrace, lone_brace ? kBracket : kBrace, kBrace, kBrace}));
  }
}

// The window of a box far taller than the page is the page's own rows.
TEST(ReadConnectors, ABoxBeyondThePageIsReadWithinIt) {
  ConnectorPage p = staves_page(2);
  p.brace(70, 12, 96, 273, 5);
  std::vector<MultiStaff> groups{group_of(p, {box_of(68, -1e6f, 90, 1e6f)})};
  read(p, groups, nullptr);
  EXPECT_EQ(kinds_of(groups[0]), (std::vector<ConnectorKind>{kBrace, kBrace}));
}

// Step 9 reads the connectors of the groups it makes, with the page, and
// captures them when asked.
TEST(ReadConnectors, Step9ReadsAndCapturesTheGroupsConnectors) {
  ConnectorPage p = staves_page(2);
  p.brace(70, 12, 96, 273, 5);
  const std::vector<RotatedBoundingBox> boxes{box_of(68, 94, 90, 275)};
  struct Case {
    const char* what;
    bool with_page, shape, capture;
    ConnectorKind kind;
    std::size_t captures;
  };
  for (const Case& c : {Case{"read", true, true, false, kBrace, 0}, Case{"captured", true, true, true, kBrace, 1},
                        Case{"no page", false, true, true, kNone, 0}, Case{"shape off", true, false, true, kNone, 0}}) {
    SCOPED_TRACE(c.what);
    StaffSwitches sw;
    sw.connector_shape = c.shape;
    sw.connector_capture = c.capture;
    std::vector<ConnectorCapture> captures;
    PairVerdicts pairs;
    const auto systems =
        fuse_pairs(p.staves(), boxes, c.with_page ? &p.page() : nullptr, sw, nullptr, &pairs, &captures);
    ASSERT_EQ(systems.size(), 1u);
    // What was read before the pair fused: the facts of the pair record.
    ASSERT_EQ(pairs.systems.size(), 1u);
    EXPECT_EQ(pairs.systems[0], (std::vector<PairFacts>(2, PairFacts{c.kind, 0, false})));
    ASSERT_EQ(captures.size(), c.captures);
    if (c.captures) {
      EXPECT_EQ(captures[0].staffs[0].read, "brace");
      EXPECT_FLOAT_EQ(captures[0].staffs[0].bottom + static_cast<float>(captures[0].origin_y), 148.0f);
    }
  }
}

}  // namespace
}  // namespace kyv::staff
