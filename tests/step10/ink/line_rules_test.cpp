// Slur arcs and staff-change lines drawn on white pages.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "staff_fixtures.hpp"
#include "step10/ink/slur_arc.hpp"
#include "step10/ink/staff_change_line.hpp"

namespace kyv::step10 {
namespace line_rules_test {
namespace {

using fixtures::ink_box;
using fixtures::white_page;

music::EncodedSymbol note(const std::string& pitch, const std::string& articulation, std::optional<float> x,
                          float y = 120.0f, const std::string& position = ".") {
  music::EncodedSymbol s("note-quarter", pitch, "_", articulation, position);
  if (x) s.ink = music::InkLink{0, 0, *x, y};
  return s;
}

Systems five_line(float gap = 10.0f) {
  staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(100.0f, gap));
  s.unit = gap;
  return fixtures::systems_of({{s}});
}

void expect_json_lines(const std::vector<std::string>& lines, const std::string& rule) {
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind(rule + ": ", 0), 0u) << line;
    EXPECT_TRUE(nlohmann::json::accept(line.substr(rule.size() + 2))) << line;
  }
}

// --- Slur arc -------------------------------------------------------------------------

TEST(SlurArc, OrphanStopsAreStopsWithNoOpenStartBeforeThem) {
  using tenuto::chord_groups;
  struct Case {
    const char* name;
    std::vector<std::string> marks;  // one note per chord
    std::vector<std::size_t> orphans;
  };
  const std::vector<Case> cases = {
      {"a start then its stop", {"slurStart", ".", "slurStop"}, {}},
      {"two stops after one start", {"slurStart", "slurStop", "slurStop"}, {2}},
      {"a stop first", {"slurStop", "slurStart", "slurStop"}, {0}},
      {"one chord holding both closes before it opens", {"slurStop_slurStart", "slurStop"}, {0}},
  };
  for (const Case& c : cases) {
    music::SymbolStream s;
    for (const std::string& m : c.marks) s.push_back(note("C5", m, std::nullopt));
    EXPECT_EQ(slur_arc::orphan_stops(s, chord_groups(s, 0, s.size())), c.orphans) << c.name;
  }
  // A chord's members: a start on one note and a stop on another of the same chord.
  const music::SymbolStream chord = {note("C5", "slurStart", std::nullopt), music::EncodedSymbol("chord"),
                                     note("E5", "slurStop", std::nullopt)};
  EXPECT_EQ(slur_arc::orphan_stops(chord, chord_groups(chord, 0, chord.size())), std::vector<std::size_t>{0});
}

// An arc above a stop head at (300, 120): from column 250 to the seed column
// 292, 2 px thick, both ends at rows 110 and 111, bowing `bow` px up in the middle.
void draw_arc(PageImage& page, int bow, int from = 250) {
  for (int x = from; x <= 292; ++x) {
    const double t = (x - 271) / 21.0;
    const int y = static_cast<int>(std::lround(110.0 - bow * (1.0 - t * t)));
    ink_box(page, x, y, x, y + 1);
  }
}

struct ArcRun {
  std::vector<std::string> lines;
  music::SymbolStream stream;
};
ArcRun arc_run(const PageImage& page, float earlier_x, std::string earlier_mark = ".",
               const Systems& systems = five_line()) {
  const StreamsAndLines out = slur_arc::run(
      {{note("G4", std::move(earlier_mark), earlier_x), note("B4", "slurStop", 300.0f)}}, systems, page, true);
  return {out.log_lines, out.streams[0]};
}

TEST(SlurArc, ACurveLongAndBowedEnoughLandingOnAChordStartsTheSlur) {
  struct Case {
    const char* name;
    int bow;
    float earlier_x;
    const char* line;
    const char* earlier_mark;
  };
  const Case cases[] = {
      {"start", 5, 258.0f, R"(slur_arc: {"rung":"start","stop_x":300.0,"span":4.20,"bulge":0.50})", "slurStart"},
      {"flat", 3, 258.0f, R"(slur_arc: {"rung":"flat","stop_x":300.0,"span":4.20,"bulge":0.30})", "."},
      {"no-note", 5, 262.0f, R"(slur_arc: {"rung":"no-note","stop_x":300.0,"span":4.20,"bulge":0.50})", "."},
  };
  for (const Case& c : cases) {
    PageImage page = white_page(300, 400);
    draw_arc(page, c.bow);
    const ArcRun r = arc_run(page, c.earlier_x);
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(r.stream[0].articulation, c.earlier_mark) << c.name;
    expect_json_lines(r.lines, "slur_arc");
  }
  // A start already there is not written twice; the option off changes nothing.
  PageImage page = white_page(300, 400);
  draw_arc(page, 5);
  EXPECT_EQ(arc_run(page, 258.0f, "staccato_slurStart").stream[0].articulation, "staccato_slurStart");
  EXPECT_EQ(arc_run(page, 258.0f, "staccato").stream[0].articulation, "staccato_slurStart");
  const StreamsAndLines off = slur_arc::run({{note("B4", "slurStop", 300.0f)}}, five_line(), page, false);
  EXPECT_TRUE(off.log_lines.empty());
}

TEST(SlurArc, StemsAreBridgedAndGapsUpToTheirWidth) {
  struct Case {
    const char* name;
    int x0, x1;  // columns 270 ... of a stem crossing the curve, or of a white gap
    bool stem;
    const char* rung;
  };
  const Case cases[] = {
      {"a stem 0.4 u wide", 270, 273, true, "start"},
      {"a stem 0.5 u wide", 270, 274, true, "short"},
      {"a gap 0.3 u wide", 270, 272, false, "start"},
      {"a gap 0.4 u wide", 270, 273, false, "short"},
  };
  for (const Case& c : cases) {
    PageImage page = white_page(300, 400);
    draw_arc(page, 5);
    if (c.stem)
      ink_box(page, c.x0, 60, c.x1, 160);
    else
      for (int x = c.x0; x <= c.x1; ++x)
        for (int y = 90; y <= 120; ++y)
          for (std::size_t k = 0; k < 3; ++k)
            page.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x), k) = 255;
    const ArcRun r = arc_run(page, 258.0f);
    ASSERT_EQ(r.lines.size(), 1u) << c.name;
    EXPECT_NE(r.lines[0].find(std::string("\"rung\":\"") + c.rung + "\""), std::string::npos)
        << c.name << ": " << r.lines[0];
  }
}

TEST(SlurArc, NothingToTraceAndTinyUnitsAreNoArc) {
  const PageImage white = white_page(300, 400);
  EXPECT_EQ(arc_run(white, 258.0f).lines,
            std::vector<std::string>{R"(slur_arc: {"rung":"no-arc","stop_x":300.0,"span":0.00,"bulge":0.00})"});
  // Under 1.25 px the seed columns collapse, even with an arc drawn.
  PageImage page = white_page(300, 400);
  draw_arc(page, 5);
  EXPECT_EQ(arc_run(page, 258.0f, ".", five_line(1.2f)).lines[0],
            R"(slur_arc: {"rung":"no-arc","stop_x":300.0,"span":0.00,"bulge":0.00})");
  // A stop without a linked note gives no line.
  const StreamsAndLines unlinked = slur_arc::run({{note("B4", "slurStop", std::nullopt)}}, five_line(), page, true);
  EXPECT_TRUE(unlinked.log_lines.empty());
  // The largest coordinates still give a JSON line.
  const StreamsAndLines far = slur_arc::run(
      {{note("B4", "slurStop", 3.4e38f, 3.4e38f), note("B4", "slurStop", -3.4e38f, 0.0f)}}, five_line(), page, true);
  ASSERT_EQ(far.log_lines.size(), 2u);
  expect_json_lines(far.log_lines, "slur_arc");
}

TEST(SlurArc, TheTwoStavesOfAPairAreSearchedApart) {
  staff::Staff pair = fixtures::straight_staff(0, 400, fixtures::lines(100.0f, 10.0f, 10));
  pair.unit = 10.0f;
  pair.grand_staff = true;
  const Systems systems = fixtures::systems_of({{pair}});
  const music::SymbolStream stream = {note("C5", "slurStart", 200.0f, 120.0f, "upper"),
                                      note("C3", "slurStop", 300.0f, 220.0f, "lower")};
  const StreamsAndLines out = slur_arc::run({stream}, systems, white_page(300, 400), true);
  EXPECT_EQ(out.log_lines.size(), 1u);  // the lower stop is an orphan of its own staff
  const StreamsAndLines plain = slur_arc::run({stream}, five_line(), white_page(300, 400), true);
  EXPECT_TRUE(plain.log_lines.empty());
}

// --- Staff-change line ----------------------------------------------------------------

// A braced pair: upper lines 100 ... 140, lower lines 200 ... 240, unit 10.
Systems braced_pair() {
  std::vector<float> ys = fixtures::lines(100.0f, 10.0f);
  for (float y : fixtures::lines(200.0f, 10.0f)) ys.push_back(y);
  staff::Staff pair = fixtures::straight_staff(0, 400, ys);
  pair.unit = 10.0f;
  pair.grand_staff = true;
  return fixtures::systems_of({{pair}});
}

// A straight stroke from (x, y), `length` px at `degrees` below the
// horizontal (negative: rising to the right), `rows` px thick in y.
void draw_stroke(PageImage& page, double x, double y, double length, double degrees, int rows) {
  const double a = degrees * 3.14159265358979 / 180.0;
  for (double t = 0.0; t <= length; t += 0.25) {
    const int px = static_cast<int>(std::lround(x + t * std::cos(a)));
    const int py = static_cast<int>(std::lround(y + t * std::sin(a)));
    ink_box(page, px, py, px, py + rows - 1);
  }
}

music::SymbolStream pair_stream(const std::string& leave_mark = ".") {
  return {note("C5", leave_mark, 200.0f, 130.0f, "upper"), music::EncodedSymbol("chord"),
          note("E5", ".", 200.0f, 125.0f, "upper"), note("C3", ".", 260.0f, 210.0f, "lower")};
}

TEST(StaffChangeLine, AThinSlantedLineFromOneStaffToTheOtherMarksBothChords) {
  struct Case {
    const char* name;
    double y, length, degrees;
    int rows;
    const char* rung;
  };
  // The box: columns 207 ... 252, rows 125 ... 214 (the leaving chord's
  // lower head at 130, the taking head at 210, 0.5 u beyond each).
  const Case cases[] = {
      {"falling at 40 degrees", 150, 40, 40, 2, "line"},
      {"rising at 40 degrees", 176, 40, -40, 2, "wrong-way"},
      {"lying flat", 160, 40, 0, 2, "slant"},
      {"standing at 85 degrees", 140, 45, 85, 1, "slant"},
      {"thick", 150, 40, 40, 5, "thick"},
      {"short", 150, 20, 40, 2, "short"},
  };
  for (const Case& c : cases) {
    PageImage page = white_page(300, 400);
    draw_stroke(page, 215, c.y, c.length, c.degrees, c.rows);
    // The lower staff's first two lines cross the box; they are not ink.
    ink_box(page, 0, 200, 399, 200);
    ink_box(page, 0, 210, 399, 210);
    const StreamsAndLines out = staff_change_line::run({pair_stream()}, braced_pair(), page, true);
    ASSERT_EQ(out.log_lines.size(), 1u) << c.name;
    EXPECT_NE(out.log_lines[0].find(std::string("{\"rung\":\"") + c.rung + "\",\"x\":200.0,\"y\":130.0,"),
              std::string::npos)
        << c.name << ": " << out.log_lines[0];
    expect_json_lines(out.log_lines, "staff_change_line");
    const bool line = std::string(c.rung) == "line";
    // The leaving side's highest note is E5, the taking side's C3.
    EXPECT_EQ(out.streams[0][2].articulation, line ? "changeLineStart" : ".") << c.name;
    EXPECT_EQ(out.streams[0][3].articulation, line ? "changeLineStop" : ".") << c.name;
  }
}

TEST(StaffChangeLine, MeasuresOfAFortyDegreeStroke) {
  PageImage page = white_page(300, 400);
  draw_stroke(page, 215, 150, 40, 40, 2);
  const StreamsAndLines out = staff_change_line::run({pair_stream()}, braced_pair(), page, true);
  ASSERT_EQ(out.log_lines.size(), 1u);
  const nlohmann::json j = nlohmann::json::parse(out.log_lines[0].substr(std::string("staff_change_line: ").size()));
  EXPECT_NEAR(j["angle"].get<double>(), 40.0, 1.0);
  // 40 px along the stroke, one more for the end pixel and 1.3 for its two rows' slant.
  EXPECT_NEAR(j["length"].get<double>(), 4.23, 0.05);
  EXPECT_GT(j["thick"].get<double>(), 0.1);
  EXPECT_LT(j["thick"].get<double>(), 0.35);
  EXPECT_GT(j["elongation"].get<double>(), 15.0);
  EXPECT_NEAR(j["reach"].get<double>(), 1.5, 0.1);  // 215 - 200 px from the leaving side
}

TEST(StaffChangeLine, MarksAreNotDoubledAndOnlyFacingSidesArePaired) {
  PageImage page = white_page(300, 400);
  draw_stroke(page, 215, 150, 40, 40, 2);
  music::SymbolStream marked = pair_stream();
  marked[2].articulation = "staccato_changeLineStart";
  const StreamsAndLines again = staff_change_line::run({marked}, braced_pair(), page, true);
  EXPECT_EQ(again.streams[0][2].articulation, "staccato_changeLineStart");
  EXPECT_EQ(again.streams[0][3].articulation, "changeLineStop");

  marked[2].articulation = "staccato";
  EXPECT_EQ(staff_change_line::run({marked}, braced_pair(), page, true).streams[0][2].articulation,
            "staccato_changeLineStart");

  // Two sides on one staff are no pair; a plain staff is not read; the option off reads nothing.
  music::SymbolStream same = pair_stream();
  same[3].position = "upper";
  EXPECT_TRUE(staff_change_line::run({same}, braced_pair(), page, true).log_lines.empty());
  EXPECT_TRUE(staff_change_line::run({pair_stream()}, five_line(), page, true).log_lines.empty());
  EXPECT_TRUE(staff_change_line::run({pair_stream()}, braced_pair(), page, false).log_lines.empty());

  // Sides nearer than 1.5 u: a chord with heads on both staves.
  const music::SymbolStream both = {note("C5", ".", 200.0f, 130.0f, "upper"), music::EncodedSymbol("chord"),
                                    note("C3", ".", 210.0f, 210.0f, "lower")};
  const std::vector<staff_change_line::ChordSide> sides = staff_change_line::chord_sides(both);
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_TRUE(staff_change_line::facing_pairs(sides, 10.0f).empty());
  EXPECT_EQ(staff_change_line::facing_pairs(sides, 6.0f).size(), 1u);
}

TEST(StaffChangeLine, ABoxFullOfInkIsOnePieceAndFarSidesStayInsideThePage) {
  // Labelled with a stack of its own: four million pixels, one piece.
  const auto solid = label_ink_pieces([](std::int64_t, std::int64_t) { return true; }, 0, 2000, 0, 2000);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_EQ(solid[0].size(), 4'000'000u);

  // A leaving side far off the page: its box is cut to the page and the
  // line still parses.
  PageImage page = white_page(300, 400);
  draw_stroke(page, 215, 150, 40, 40, 2);
  music::SymbolStream far = pair_stream();
  far[0].ink->x = -3.4e38f;
  far[2].ink->x = -3.4e38f;
  const StreamsAndLines out = staff_change_line::run({far}, braced_pair(), page, true);
  ASSERT_EQ(out.log_lines.size(), 1u);
  expect_json_lines(out.log_lines, "staff_change_line");
}

}  // namespace
}  // namespace line_rules_test
}  // namespace kyv::step10
