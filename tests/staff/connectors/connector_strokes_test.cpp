// Connector strokes cut from the page, their waist, bracket bars and hooks,
// the staff-start heights, the capture records and the connector table.
#include "staff/connectors/connector_strokes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drawn_connectors.hpp"
#include "fixtures.hpp"
#include "staff/connectors/bracket_bars.hpp"
#include "staff/connectors/connector_capture.hpp"
#include "staff/connectors/connector_shape.hpp"
#include "staff/connectors/stroke_waist.hpp"
#include "staff/connectors/staff_start_heights.hpp"

namespace kyv::staff {
namespace {

using testing::box_of;
using testing::ConnectorPage;

constexpr float kUnit = 10.0f;

std::vector<ConnectorStroke> strokes_in(const ConnectorPage& p, const RotatedBoundingBox& box, bool any_render = true,
                                        bool row_gap = true, bool lean = true, float u = kUnit) {
  return read_box_strokes(p.page(), box, any_render, row_gap, lean, u);
}

// ---- the connector table

TEST(ConnectorShapeTable, HoldsTheFortyConstants) {
  const ConnectorShape& k = connector_shape();
  EXPECT_EQ(connector_shape_constant_count(), 40u);
  EXPECT_FLOAT_EQ(k.ink_threshold, 128.0f);
  EXPECT_FLOAT_EQ(k.lean_min_units, 10.0f);
  EXPECT_FLOAT_EQ(k.brace_waist_units, -0.31f);
  EXPECT_FLOAT_EQ(k.vouched_staffs, 2.0f);
  EXPECT_FLOAT_EQ(k.nest_slack_units, 0.5f);
  const nlohmann::json doc = nlohmann::json::parse(kConnectorDomainJson);
  EXPECT_EQ(doc["connector_shape"]["constants"].size(), 40u);
  for (const auto& [name, c] : doc["connector_shape"]["constants"].items()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(c.contains("value") && c.contains("unit") && c.contains("what"));
  }
}

// The document's faults raise logic errors (the engine runs inside an
// application: nothing aborts).
TEST(ConnectorShapeTable, FaultsOfTheDocumentAreLogicErrors) {
  nlohmann::json doc = nlohmann::json::parse(kConnectorDomainJson);
  auto& constants = doc["connector_shape"]["constants"];

  nlohmann::json missing = doc;
  missing["connector_shape"]["constants"].erase("hook_reach_units");
  try {
    read_connector_shape(missing.dump());
    FAIL() << "a missing constant was read";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "config/domain/connector.json has no connector_shape.constants.hook_reach_units");
  }

  nlohmann::json no_value = doc;
  no_value["connector_shape"]["constants"]["pad_x_units"].erase("value");
  EXPECT_THROW(read_connector_shape(no_value.dump()), std::logic_error);

  nlohmann::json surplus = doc;
  surplus["connector_shape"]["constants"]["spare_units"] = {{"value", 1.0}, {"unit", "u"}, {"what", "unused"}};
  EXPECT_THROW(read_connector_shape(surplus.dump()), std::logic_error);

  EXPECT_THROW(read_connector_shape("{}"), std::logic_error);

  constants["vouched_staffs"]["value"] = 3;  // an integer is held as a float
  constants["clipped_units"]["value"] = true;
  const ConnectorShape read = read_connector_shape(doc.dump());
  EXPECT_FLOAT_EQ(read.vouched_staffs, 3.0f);
  EXPECT_FLOAT_EQ(read.clipped_units, 1.0f);
}

// ---- the ink window

TEST(InkWindow, BoundedByThePageWithLongRunsCleared) {
  ConnectorPage p(200, 300);
  p.ink(50, 20, 72, 21);  // 22 px: floor(2.2u) at u = 10, stays
  p.ink(50, 30, 73, 31);  // 23 px: cleared
  p.ink(60, 10, 63, 60);  // a vertical stroke crossing both rows
  const InkWindow w = open_ink_window(p.page(), 40.4f, 99.5f, 5.0f, 70.0f, kUnit);
  EXPECT_EQ(w.x0, 40u);
  EXPECT_EQ(w.y0, 5u);
  EXPECT_EQ(w.cols, 60u);  // to nearest(99.5) = 100
  EXPECT_EQ(w.rows, 65u);
  EXPECT_EQ(w.at(20 - 5, 50 - 40), 1);
  EXPECT_EQ(w.at(30 - 5, 50 - 40), 0);
  EXPECT_EQ(w.at(30 - 5, 60 - 40), 0);  // the crossing was part of the long run
  EXPECT_EQ(w.at(40 - 5, 61 - 40), 1);

  // Held to the page; empty off it.
  const InkWindow clipped = open_ink_window(p.page(), -20.0f, 1e9f, -5.0f, 1e9f, kUnit);
  EXPECT_EQ(clipped.x0, 0u);
  EXPECT_EQ(clipped.cols, 300u);
  EXPECT_EQ(clipped.rows, 200u);
  EXPECT_TRUE(open_ink_window(p.page(), 310.0f, 400.0f, 0.0f, 100.0f, kUnit).empty());
  EXPECT_TRUE(open_ink_window(p.page(), 10.0f, 100.0f, 10.0f, -1.0f, kUnit).empty());
  EXPECT_TRUE(strokes_in(p, box_of(310, 0, 330, 100)).empty());
  EXPECT_TRUE(strokes_in(p, box_of(60, 210, 70, 300)).empty());
  EXPECT_TRUE(strokes_in(p, box_of(55, 0, 70, 100), true, true, true, 0.0f).empty());
}

// ---- strokes of one box

TEST(BoxStrokes, PiecesOfAThinStrokeAreStitchedAcrossAUnit) {
  struct Case {
    long gap;
    std::size_t strokes;
  };
  for (const Case c : {Case{10, 1}, Case{15, 2}}) {
    SCOPED_TRACE(c.gap);
    ConnectorPage p(300, 200);
    p.ink(60, 20, 63, 100);
    p.ink(60, 100 + c.gap, 63, 180 + c.gap);
    const auto strokes = strokes_in(p, box_of(55, 15, 70, 200));
    ASSERT_EQ(strokes.size(), c.strokes);
    EXPECT_FLOAT_EQ(strokes[0].y0, 20.0f);
    EXPECT_EQ(strokes[0].kind, ConnectorKind::bracket);
  }
}

TEST(BoxStrokes, ShortPiecesAreNoStrokes) {
  ConnectorPage p(300, 200);
  p.ink(60, 20, 63, 49);  // 29 rows: under three units
  p.ink(90, 20, 93, 50);  // 30 rows
  const auto strokes = strokes_in(p, box_of(55, 15, 100, 60));
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_FLOAT_EQ(strokes[0].x0, 90.0f);
}

// The system's frame welded below a brace is cut off at its hairline rows;
// a brace whose cusp thins to a hairline left of both neighbours stays whole.
TEST(BoxStrokes, FrameSeamsAndCusps) {
  {
    ConnectorPage p(400, 200);
    p.brace(60, 10, 20, 141, 5);
    p.ink(62, 141, 64, 160);  // the frame's hairline, 2 px wide
    p.ink(60, 160, 66, 260);  // a bar below
    const auto strokes = strokes_in(p, box_of(58, 18, 75, 262));
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_FLOAT_EQ(strokes[0].y1, 141.0f);
    EXPECT_EQ(strokes[0].kind, ConnectorKind::brace);
    EXPECT_FLOAT_EQ(strokes[1].y0, 160.0f);
  }
  {
    ConnectorPage p(400, 200);
    p.brace(60, 10, 20, 80, 5);
    p.ink(57, 80, 59, 90);  // a hairline cusp standing 3 px left of both bellies
    p.brace(60, 10, 90, 150, 5);
    const auto strokes = strokes_in(p, box_of(55, 18, 75, 152));
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_FLOAT_EQ(strokes[0].y0, 20.0f);
    EXPECT_FLOAT_EQ(strokes[0].y1, 150.0f);
  }
}

// With any_render on, a seam less than three units from the piece's end never
// cuts; without it, it does.
TEST(BoxStrokes, SeamsNearThePieceEndCutOnlyWithoutAnyRender) {
  ConnectorPage p(400, 200);
  p.ink(60, 20, 66, 45);  // 2.5 units of bar
  p.ink(62, 45, 64, 55);  // hairline
  p.ink(60, 55, 66, 200);
  const auto kept = strokes_in(p, box_of(58, 18, 70, 202), true);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FLOAT_EQ(kept[0].y0, 20.0f);
  const auto cut = strokes_in(p, box_of(58, 18, 70, 202), false);
  ASSERT_EQ(cut.size(), 1u);  // the 2.5-unit part above the seam is too short to be a stroke
  EXPECT_FLOAT_EQ(cut[0].y0, 55.0f);
}

TEST(BoxStrokes, AWideBlobIsCutBetweenItsCores) {
  ConnectorPage p(400, 200);
  p.ink(60, 20, 66, 200);  // a bracket bar
  p.ink(66, 60, 78, 62);   // a short join
  p.ink(78, 20, 80, 200);  // and the system line beside it: 20 px in all, two units
  const auto strokes = strokes_in(p, box_of(58, 18, 82, 202));
  ASSERT_EQ(strokes.size(), 2u);
  // The join's columns go to the nearer core: up to 71 to the bar.
  EXPECT_FLOAT_EQ(strokes[0].x0, 60.0f);
  EXPECT_FLOAT_EQ(strokes[0].x1, 72.0f);
  EXPECT_FLOAT_EQ(strokes[1].x0, 72.0f);
  EXPECT_FLOAT_EQ(strokes[1].x1, 80.0f);
  EXPECT_NEAR(strokes[0].waist, 0.0f, 1e-6f);

  // One unit narrower it stays one stroke.
  ConnectorPage narrow(400, 200);
  narrow.ink(60, 20, 66, 200);
  narrow.ink(66, 60, 77, 62);
  narrow.ink(77, 20, 79, 200);
  EXPECT_EQ(strokes_in(narrow, box_of(58, 18, 82, 202)).size(), 1u);
}

// A stroke parted by rows of paper taller than the stitch gap (a piece held
// together by a wide neighbour) is read part by part when a part reads brace.
TEST(BoxStrokes, RowGapsPartAStrokeWhenAPartIsABrace) {
  ConnectorPage p(500, 200);
  p.brace(60, 6, 20, 121, 8);   // a brace
  p.brace(60, 6, 140, 241, 8);  // 19 rows below, another
  p.ink(78, 20, 82, 241);       // a line beside both that holds them in one piece
  p.ink(68, 70, 78, 72);        // joined to the upper brace (a run of 22 px with both)
  p.ink(68, 190, 78, 192);      // and to the lower
  // Cut between the cores, the braces' part has rows of paper between them.
  const auto with_cut = strokes_in(p, box_of(58, 18, 84, 243), true, true);
  const auto without = strokes_in(p, box_of(58, 18, 84, 243), true, false);
  ASSERT_EQ(with_cut.size(), 3u);
  EXPECT_EQ(with_cut[0].kind, ConnectorKind::brace);
  EXPECT_FLOAT_EQ(with_cut[0].y1, 121.0f);
  EXPECT_EQ(with_cut[1].kind, ConnectorKind::brace);
  EXPECT_FLOAT_EQ(with_cut[1].y0, 140.0f);
  EXPECT_EQ(without.size(), 2u);
}

// ---- the waist

struct DrawnPiece {
  InkWindow window;
  StrokePiece piece;
};

// The whole ink of a page region as one piece.
DrawnPiece piece_of(const ConnectorPage& p, long x0, long y0, long x1, long y1) {
  DrawnPiece d;
  d.window = open_ink_window(p.page(), static_cast<float>(x0), static_cast<float>(x1), static_cast<float>(y0),
                             static_cast<float>(y1), kUnit);
  StrokePiece all{0, d.window.cols, 0, d.window.rows, d.window.ink};
  d.piece = piece_rows(d.window, all, 0, d.window.rows);
  return d;
}

TEST(ReadWaist, BarsBracesLeansAndTheSheetsEdge) {
  struct Case {
    const char* what;
    void (*draw)(ConnectorPage&);
    bool lean;
    float waist;
    ConnectorKind kind;
  };
  const std::vector<Case> cases = {
      {"a straight bar three units tall", [](ConnectorPage& p) { p.ink(50, 20, 55, 50); }, true, 0.0f,
       ConnectorKind::bracket},
      // Its middle rows stand half a unit left of the rest.
      {"a brace",
       [](ConnectorPage& p) {
         p.ink(50, 20, 55, 48);
         p.ink(45, 48, 50, 72);
         p.ink(50, 72, 55, 100);
       },
       true, -0.5f, ConnectorKind::brace},
      // Twelve units tall, the left edge drifting one unit right from top to bottom.
      // Twelve units tall, stepping one unit right from top to bottom: the
      // near-leftmost middle edge at row 36 (3 px in), the near-rightmost body
      // edge at row 103 (8 px in). Straightened, only the steps' 11/12 px remain.
      {"a leaning bar, lean on",
       [](ConnectorPage& p) {
         for (long r = 0; r < 120; ++r) p.ink(50 + r / 12, 20 + r, 55 + r / 12, 21 + r);
       },
       true, -11.0f / 120.0f, ConnectorKind::bracket},
      {"a leaning bar, lean off",
       [](ConnectorPage& p) {
         for (long r = 0; r < 120; ++r) p.ink(50 + r / 12, 20 + r, 55 + r / 12, 21 + r);
       },
       false, -0.5f, ConnectorKind::brace},
      // Under ten units the raw profile counts, lean or not.
      {"a short leaning bar",
       [](ConnectorPage& p) {
         for (long r = 0; r < 90; ++r) p.ink(50 + r / 9, 20 + r, 55 + r / 9, 21 + r);
       },
       true, -0.5f, ConnectorKind::brace},
      {"a bar at column 0",
       [](ConnectorPage& p) {
         p.ink(0, 20, 5, 48);
         p.ink(-5, 48, 0, 72);
         p.ink(0, 72, 5, 100);
       },
       true, 0.0f, ConnectorKind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectorPage p(200, 200);
    c.draw(p);
    const DrawnPiece d = piece_of(p, 0, 0, 200, 200);
    ConnectorStroke s;
    ASSERT_TRUE(read_waist(d.window, d.piece, s, c.lean, kUnit));
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_FALSE(s.hooked);
    if (c.kind == ConnectorKind::none) {
      EXPECT_TRUE(s.clipped);
      continue;
    }
    EXPECT_FALSE(s.clipped);
    EXPECT_NEAR(s.waist, c.waist, 1e-3f);
  }
}

TEST(ReadWaist, ThreeInkedRowsGiveNoReading) {
  ConnectorPage p(100, 100);
  p.ink(40, 20, 45, 23);
  const DrawnPiece d = piece_of(p, 0, 0, 100, 100);
  ConnectorStroke s;
  s.waist = 9.0f;
  EXPECT_FALSE(read_waist(d.window, d.piece, s, true, kUnit));
  EXPECT_FLOAT_EQ(s.waist, 9.0f);
  p.ink(40, 23, 45, 24);
  const DrawnPiece four = piece_of(p, 0, 0, 100, 100);
  EXPECT_TRUE(read_waist(four.window, four.piece, s, true, kUnit));
}

// ---- bracket bars

std::vector<TracedBar> bars_of(const ConnectorPage& p, bool any_render = true) {
  return trace_bracket_bars(p.page(), any_render, 40, 100, 10, 290, kUnit);
}

TEST(BracketBars, OnlyBarsHookedAtBothEnds) {
  struct Case {
    const char* what;
    long top_hook, bottom_hook;  // px right of the bar
    bool found;
  };
  for (const Case& c : {Case{"hooks of 1.5 units", 15, 15, true}, Case{"no hooks", 0, 0, false},
                        Case{"hooks of 1.0 and 0.5 units", 10, 5, false}, Case{"hooks of 0.75 units", 8, 8, true}}) {
    SCOPED_TRACE(c.what);
    ConnectorPage p(300, 200);
    p.bracket(50, 6, 20, 260, c.top_hook, c.bottom_hook);
    const auto bars = bars_of(p);
    ASSERT_EQ(bars.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    EXPECT_FLOAT_EQ(bars[0].x0, 50.0f);
    EXPECT_FLOAT_EQ(bars[0].x1, 56.0f);
    EXPECT_FLOAT_EQ(bars[0].y0, 20.0f);
    EXPECT_FLOAT_EQ(bars[0].y1, 260.0f);
  }
  ConnectorPage thick(300, 200);
  thick.ink(50, 20, 62, 260);  // however thick, a straight bar has no hooks
  EXPECT_TRUE(bars_of(thick).empty());
}

TEST(BracketBars, AStaffLineAtTheBarsEndIsNoHook) {
  ConnectorPage p(300, 200);
  p.ink(50, 20, 56, 260);
  p.ink(40, 20, 100, 22);    // a long line over the top
  p.ink(40, 258, 100, 260);  // and under the bottom
  EXPECT_TRUE(bars_of(p).empty());
}

// At u = 10 the trace crosses a break of two rows; a break of four ends it.
TEST(BracketBars, TheTraceCrossesShortBreaks) {
  for (long gap : {2L, 4L}) {
    SCOPED_TRACE(gap);
    ConnectorPage p(300, 200);
    p.bracket(50, 6, 20, 260, 15, 15);
    for (long r = 80; r < 80 + gap; ++r)
      for (long c = 50; c < 56; ++c)
        for (std::size_t k = 0; k < 3; ++k) p.drawn.page.at(r, c, k) = 255;
    const auto bars = trace_bracket_bars(p.page(), true, 40, 100, 100, 250, kUnit);
    if (gap == 2) {
      ASSERT_EQ(bars.size(), 1u);
      EXPECT_FLOAT_EQ(bars[0].y0, 20.0f);
    } else {
      EXPECT_TRUE(bars.empty());  // the trace stops at the break, where no hook hangs
    }
  }
}

TEST(BracketBars, AHairlineIsTheFrameWithAnyRenderOn) {
  ConnectorPage p(300, 200);
  p.bracket(50, 1, 20, 70, 15, 15);  // one pixel wide, five units tall
  EXPECT_TRUE(bars_of(p, true).empty());
  EXPECT_EQ(bars_of(p, false).size(), 1u);
}

TEST(HookReach, FromTheReferenceColumnInUnits) {
  ConnectorPage p(300, 200);
  p.bracket(50, 6, 20, 260, 15, 0);
  EXPECT_NEAR(*hook_reach(p.page(), 20, true, 50, 56, 56, kUnit), 1.5f, 1e-6f);
  EXPECT_NEAR(*hook_reach(p.page(), 259, false, 50, 56, 56, kUnit), 0.0f, 1e-6f);
  EXPECT_FALSE(hook_reach(p.page(), 10, true, 50, 56, 56, kUnit).has_value());  // no ink on the row
  EXPECT_FALSE(hook_reach(p.page(), 20, true, 250, 260, 260, kUnit).has_value());
}

// ---- staff heights at the staff start

TEST(StaffStartHeights, BowedStavesTakeTheirStartHeightUntilRestored) {
  // Staff 0 flat; staff 1 bowed 2 units down at its end exactly; staff 2 more.
  auto staff_ending = [](float end_drop) {
    std::vector<StaffPoint> points{testing::lines_at(100, 100, 10), testing::lines_at(200, 100 + end_drop, 10)};
    return Staff(std::move(points));
  };
  std::vector<MultiStaff> systems{MultiStaff({staff_ending(0), staff_ending(20)}, {}),
                                  MultiStaff({staff_ending(20.5f)}, {})};
  const std::vector<std::pair<float, float>> before{{100, 140}, {100, 160}, {100, 160.5f}};
  const SavedStaffHeights saved = use_staff_start_heights(systems);
  EXPECT_EQ(saved, before);
  EXPECT_EQ(systems[0].staves[1].max_y, 160.0f);
  EXPECT_EQ(systems[1].staves[0].min_y, 100.0f);
  EXPECT_EQ(systems[1].staves[0].max_y, 140.0f);
  EXPECT_FALSE(staff_start_height(systems[0].staves[0]).has_value());
  restore_staff_heights(systems, saved);
  EXPECT_EQ(systems[1].staves[0].max_y, 160.5f);

  // The start is the sample of least x, wherever it stands in the list.
  Staff unsorted(std::vector<StaffPoint>{testing::lines_at(200, 130, 10), testing::lines_at(100, 100, 10)});
  unsorted.min_y = 100, unsorted.max_y = 170;
  const auto h = staff_start_height(unsorted);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->top, 100.0f);
  EXPECT_EQ(h->bottom, 140.0f);

  // A short saved list restores as far as it goes.
  restore_staff_heights(systems, {{1, 2}});
  EXPECT_EQ(systems[0].staves[0].max_y, 2.0f);
  EXPECT_EQ(systems[0].staves[1].max_y, 160.0f);
}

// ---- capture records

TEST(ConnectorCaptures, CropsRoundEachGroupsLeftEdge) {
  ConnectorPage p(400, 400);
  p.add_staff(100, 20);
  p.add_staff(220, 20);
  std::vector<Staff> staves = p.staves();
  staves[0].connector_kind = ConnectorKind::brace;
  const std::vector<MultiStaff> groups{MultiStaff({staves[0]}, {}), MultiStaff(staves, {box_of(2, 96, 12, 272)})};
  const auto caps = connector_captures(p.page(), groups);
  ASSERT_EQ(caps.size(), 1u);  // the group without boxes gives none
  const ConnectorCapture& c = caps[0];
  EXPECT_EQ(c.group, 1u);
  EXPECT_EQ(c.origin_x, 0u);           // 2 - 4u is off the page
  EXPECT_EQ(c.origin_y, 36u);          // 96 - 5u
  EXPECT_EQ(c.crop.cols, 20u + 144u);  // to x_min + 12u
  EXPECT_EQ(c.crop.rows, 332u - 36u);  // to 272 + 5u
  EXPECT_EQ(c.crop.channels, 3u);
  EXPECT_EQ(c.crop.at(100 - 36, 50, 0), 0);  // a staff line
  EXPECT_EQ(c.crop.at(110 - 36, 50, 0), 255);
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.boxes[0], (std::array<float, 4>{2, 12, 60, 236}));
  ASSERT_EQ(c.staffs.size(), 2u);
  EXPECT_EQ(c.staffs[0].read, "brace");
  EXPECT_EQ(c.staffs[1].read, "");
  EXPECT_FLOAT_EQ(c.staffs[1].top, 220.0f - 36.0f);
  EXPECT_FLOAT_EQ(c.staffs[1].start_x, 20.0f);
  EXPECT_EQ(c.staffs[1].lines.size(), 5u);
  EXPECT_FLOAT_EQ(c.staffs[1].lines[4], 268.0f - 36.0f);
  EXPECT_FLOAT_EQ(c.unit, 12.0f);
}

}  // namespace
}  // namespace kyv::staff
