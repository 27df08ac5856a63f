// A page's ink map: the frame and the base map of notes, the layers drawn
// from a small hand-made page, the systems and bars, and the cuts and
// renumbering a collection applies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "musicxml/base/score.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace {

using kyv::pipeline::BarBoundary;
using kyv::pipeline::InkLayerEntry;
using kyv::pipeline::InkMap;
using kyv::pipeline::PageFrame;
using Band = std::pair<double, double>;

// Builds a note with a place in the ink. The staff and index come back in its id as
// page:staff:index, and x and y are work pixels, which the frame later turns into page pixels and
// pdf points. Notes built here get an entry in the base map.
kyv::musicxml::Note anchored(std::int32_t staff, std::int32_t index, float x, float y) {
  kyv::musicxml::Note n;
  n.ink_staff = staff;
  n.ink_index = index;
  n.ink_x = x;
  n.ink_y = y;
  n.has_ink = true;
  return n;
}

// A default note gets no entry in the base map, but it still takes up an ordinal: the notes after
// it in the measure and on the page count it.
kyv::musicxml::Note unanchored() { return kyv::musicxml::Note{}; }

TEST(InkPageFrame, CopiesStep2AndAddsTheTrimToThePictureSize) {
  // The trim {1, 2, 3, 4} is left, top, right, bottom: the width is 100 + 1 + 3 = 104 and the
  // height 200 + 2 + 4 = 206. The left and top parts come back below as offsets of the notes.
  const PageFrame f = kyv::pipeline::ink_page_frame(100, 200, {5, 6, 80, 90}, {0.0, 2.0}, 160, 180, {1, 2, 3, 4}, 0.0);
  EXPECT_EQ(f.width, 104u);
  EXPECT_EQ(f.height, 206u);
  EXPECT_EQ(f.crop_width, 80u);
  EXPECT_EQ(f.work_height, 180u);
  // A scale of 0 counts as 1; a dpi of 0 gives no pdf point.
  kyv::musicxml::Score score;
  score.parts.push_back({"P1", {{"1", false, std::nullopt, {anchored(0, 0, 10, 10)}}}});
  const InkMap map = kyv::pipeline::base_ink_map(score, f, 1, "p.png");
  ASSERT_EQ(map.notes.size(), 1u);
  EXPECT_EQ(map.notes[0].page_x, 16.0);  // 10 / 1 + 5 + 1
  EXPECT_EQ(map.notes[0].page_y, 13.0);  // 10 / 2 + 6 + 2
  // With a dpi of 0 there is no ratio from pixels to points, so the optional stays empty instead
  // of holding a 0 that would read as a real place.
  EXPECT_FALSE(map.notes[0].pdf_x);
  EXPECT_EQ(map.pages[0].image, "p.png");
  EXPECT_EQ(map.pages[0].frame, f);
}

// A page turned by a slope of 3/4 (cos 0.8, sin 0.6) about the centre
// (50, 25) of its 101 by 51 crop, worked at twice its size: a work point
// comes back from the crop turned the other way, then the crop (10, 20) and
// the trim (1, 2) are added. A box's four corners stand askew on the page,
// and its page box holds them all.
TEST(InkPageFrame, ATurnedPageBringsNotesAndBoxesBackThroughTheTurn) {
  // The work size 202 by 102 is twice the 101 by 51 crop, which matches the scales of 2. The slope
  // is set on the frame afterwards, as the call takes none.
  PageFrame f = kyv::pipeline::ink_page_frame(200, 100, {10, 20, 101, 51}, {2.0, 2.0}, 202, 102, {1, 2, 0, 0}, 72.0);
  f.turn_slope = 0.75;
  kyv::musicxml::Score score;
  score.parts.push_back(
      {"P1",
       {{"1", false, std::nullopt, {anchored(0, 0, 100, 50), anchored(0, 1, 120, 50), anchored(0, 2, 100, 70)}}}});
  const InkMap map = kyv::pipeline::base_ink_map(score, f, 1, "");
  struct Case {
    double page_x, page_y;
  };
  // Traced for the second note: work (120, 50) is crop (60, 25), 10 right of the centre. The turn
  // makes that (8, 6), and centre, crop and trim add up to (61, 47), so the note lands on (69,
  // 53).
  const Case expected[] = {
      {61, 47},  // the centre stays
      {69, 53},  // ten crop pixels right of it: 8 right and 6 down
      {55, 55},  // ten below it: 6 left and 8 down
  };
  ASSERT_EQ(map.notes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(map.notes[i].page_x, expected[i].page_x, 1e-6) << i;
    EXPECT_NEAR(map.notes[i].page_y, expected[i].page_y, 1e-6) << i;
    EXPECT_NEAR(*map.notes[i].pdf_x, expected[i].page_x, 1e-6) << i;  // 72 dpi: points are pixels
  }
  // Its corners come to (61, 47), (69, 53), (55, 55) and (63, 61).
  const InkLayerEntry box = kyv::pipeline::make_ink_entry(f, 1, "staves", 0, "staff", 100, 50, 120, 70);
  // The work sides stay exactly as they were given; just the page and pdf sides go through the
  // turn.
  EXPECT_EQ(box.work_x0, 100);
  EXPECT_EQ(box.work_y1, 70);
  // Each page side is the extreme of the four turned corners, not the image of one corner: the
  // left side 55 comes from the corner (55, 55), the top 47 from (61, 47), the right 69 from (69,
  // 53) and the bottom 61 from (63, 61).
  EXPECT_NEAR(box.page_x0, 55, 1e-3);
  EXPECT_NEAR(box.page_y0, 47, 1e-3);
  EXPECT_NEAR(box.page_x1, 69, 1e-3);
  EXPECT_NEAR(box.page_y1, 61, 1e-3);
  EXPECT_NEAR(*box.pdf_y1, 61, 1e-3);
  // A box given right to left keeps its sides facing that way.
  const InkLayerEntry back = kyv::pipeline::make_ink_entry(f, 1, "staves", 1, "staff", 120, 50, 100, 70);
  // Work x0 is 120 and x1 is 100 here, so the larger page side goes to page_x0. The heights were
  // given top to bottom and keep that order, which shows that the two directions are handled
  // apart.
  EXPECT_NEAR(back.page_x0, 69, 1e-3);
  EXPECT_NEAR(back.page_x1, 55, 1e-3);
  EXPECT_NEAR(back.page_y0, 47, 1e-3);
}

TEST(BaseInkMap, NumbersNotesInTheirMeasureAndAcrossThePage) {
  // The page mixes notes with and without ink and puts a Print and an Attributes element among
  // them. This tells the two counters apart: note starts again in each measure, seq runs on over
  // measures and parts, and neither counts an element that is not a note.
  kyv::musicxml::Score score;
  score.parts.push_back(
      {"P1",
       {{"1", false, std::nullopt, {unanchored(), kyv::musicxml::Print{}, unanchored(), anchored(3, 17, 1.0f, 2.0f)}},
        {"2", false, std::nullopt, {anchored(4, 1, 7, 8)}}}});
  score.parts.push_back({"P2", {{"1", false, std::nullopt, {kyv::musicxml::Attributes{}, anchored(5, 0, 3, 4)}}}});
  // Uneven scales of 3 and 1 and a dpi of 7 give values that do not come out even, so the rounding
  // shows.
  PageFrame f = kyv::pipeline::ink_page_frame(10, 10, {0, 0, 10, 10}, {3.0, 1.0}, 30, 10, {}, 7.0);
  const InkMap map = kyv::pipeline::base_ink_map(score, f, 2, "");
  EXPECT_EQ(map.schema, "ink-map/3");
  ASSERT_EQ(map.notes.size(), 3u);
  // In the first row two unanchored notes stand before the anchored one, so note and seq are both
  // 2. The next measure starts note again at 0 while seq goes on to 3, and the second part goes on
  // to 4.
  const struct {
    const char* id;
    const char* part;
    const char* measure;
    std::uint64_t note, seq;
  } expected[] = {{"2:3:17", "P1", "1", 2, 2}, {"2:4:1", "P1", "2", 0, 3}, {"2:5:0", "P2", "1", 0, 4}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(map.notes[i].id, expected[i].id);
    EXPECT_EQ(map.notes[i].part, expected[i].part);
    EXPECT_EQ(map.notes[i].measure, expected[i].measure);
    EXPECT_EQ(map.notes[i].note, expected[i].note);
    EXPECT_EQ(map.notes[i].seq, expected[i].seq);
  }
  // 1 / 3 on the page, times 72 / 7 in points; six decimals.
  EXPECT_EQ(map.notes[0].work_x, 1.0);
  EXPECT_EQ(map.notes[0].page_x, 0.333333);
  // The points are worked out from the unrounded page value: 1 / 3 * 72 / 7 is 3.428571, while the
  // rounded 0.333333 would give 3.428568.
  EXPECT_EQ(map.notes[0].pdf_x, 3.428571);
  EXPECT_EQ(kyv::pipeline::note_ink_id(1, 3, 17), "1:3:17");
}

// A staff with just its box and unit set. The tests rely on the box for system edges, bar heights
// and the bands between systems.
kyv::staff::Staff staff_at(float x0, float x1, float y0, float y1, float unit = 10) {
  kyv::staff::Staff s;
  s.min_x = x0;
  s.max_x = x1;
  s.min_y = y0;
  s.max_y = y1;
  s.unit = unit;
  return s;
}

// Centre, width and height are those before the turn, and the angle is in degrees: a box 10 wide
// and 2 high at 90 covers 2 across and 10 down.
kyv::geometry::RotatedBoundingBox box(float cx, float cy, float w, float h, float angle = 0) {
  kyv::geometry::RotatedBoundingBox b;
  b.cx = cx;
  b.cy = cy;
  b.width = w;
  b.height = h;
  b.angle = angle;
  return b;
}

// Two systems of one staff each, the first with an editorial bracket at
// x 50 and a unit of 0.4 (a tolerance of 1).
struct SmallPage {
  // The staffs are held twice, as a flat list and inside their systems. These are separate copies,
  // so a test that edits a staff in systems leaves the one in flat as it was.
  std::vector<kyv::staff::Staff> flat;
  std::vector<kyv::staff::MultiStaff> systems;
  std::vector<kyv::geometry::RotatedBoundingBox> lines, barlines, clefs;
  kyv::pipeline::page_text::PageTextResult text;
  SmallPage() {
    kyv::staff::Staff a = staff_at(0, 300, 100, 140, 0.4f);
    // Two samples make the median a mean of both, (-0.0002 + 0.0001) / 2 = -0.00005, small enough
    // to round to zero from below.
    a.samples = {kyv::staff::StaffPoint{}, kyv::staff::StaffPoint{}};
    a.samples[0].angle = -0.0002f;
    a.samples[1].angle = 0.0001f;
    a.editorial_bracket_xs = {50};
    // The line at 50.5 lies 0.5 from the bracket at 50 and falls within the tolerance of 1; the
    // one at 200 is well clear of it. Staff b gets no list of printed lines.
    a.printed_barlines = std::vector<float>{50.5f, 200};
    kyv::staff::Staff b = staff_at(0, 300, 300, 340);
    b.samples = {kyv::staff::StaffPoint{}};
    b.samples[0].angle = std::nanf("");
    // The copies are taken here, so a and b must be filled in before this line; a later change to
    // them would reach neither flat nor systems.
    flat = {a, b};
    systems = {kyv::staff::MultiStaff({a}, std::vector<kyv::geometry::RotatedBoundingBox>{}),
               kyv::staff::MultiStaff({b}, std::vector<kyv::geometry::RotatedBoundingBox>{})};
    lines = {box(150, 100, 300, 2)};
    // The first box lies 0.8 from the bracket, again within the tolerance, and is to be dropped.
    // The second belongs to the other system's staff and stays.
    barlines = {box(50.8f, 120, 2, 40), box(250, 320, 2, 40)};
    clefs = {box(10, 120, 10, 2, 90)};
    text.staffs = {{0, 100, "Glo", 0.91234, 20, kyv::pipeline::page_text::TextRole::lyric, 160, 10}};
    text.other = {{0, 0, "Allegro", 0.5, 10, 50, 20, 30, kyv::pipeline::page_text::TextRole::tempo}};
  }
  // Score and tracks are left unset here. A test that wants parts, systems or bars sets them on
  // the returned input; without text the map's text layer stays empty.
  kyv::pipeline::InkLayerInput input(bool with_text) const {
    return kyv::pipeline::ink_layers_of_page(lines, barlines, clefs, flat, systems, with_text ? &text : nullptr);
  }
};

// Joins id and kind in layer order, so one comparison checks the count, the order and the
// numbering together.
std::vector<std::string> ids_and_kinds(const std::vector<InkLayerEntry>& layer) {
  std::vector<std::string> out;
  for (const InkLayerEntry& e : layer) out.push_back(e.id + " " + e.kind);
  return out;
}

TEST(BuildInkMap, DrawsTheLayersOfASmallPage) {
  const SmallPage page;
  // No crop offset, no trim, scales of 1 and 72 dpi: work pixels, page pixels and points are the
  // same numbers in this test.
  const PageFrame frame = kyv::pipeline::ink_page_frame(300, 400, {0, 0, 300, 400}, {1, 1}, 300, 400, {}, 72.0);
  InkMap map;
  kyv::pipeline::build_ink_map(map, page.input(false), frame, 1);
  // Staffs and staff lines share one layer and one running number, staffs first, so the line gets
  // 2 and does not start again at 0.
  EXPECT_EQ(ids_and_kinds(map.staves),
            (std::vector<std::string>{"1:staves:0 staff", "1:staves:1 staff", "1:staves:2 line"}));
  // The median of -0.0002 and 0.0001 rounds to -0, stored as 0; NaN angles give none.
  ASSERT_TRUE(map.staves[0].angle);
  EXPECT_EQ(*map.staves[0].angle, 0.0);
  // The sign needs its own check, since -0.0 equals 0.0 in the comparison above.
  EXPECT_FALSE(std::signbit(*map.staves[0].angle));
  EXPECT_FALSE(map.staves[1].angle);
  // The unit was given as the float 0.4f, which is not the double 0.4. The two are equal here just
  // because the map stores a rounded value.
  EXPECT_EQ(map.staves[0].unit, 0.4);
  // Staff numbers in the map count from 1, while the ids count from 0.
  EXPECT_EQ(map.staves[1].staff, 2u);
  // The bracket's box and the printed line beside it are left out.
  EXPECT_EQ(ids_and_kinds(map.barlines), (std::vector<std::string>{"1:barlines:0 detected", "1:barlines:1 printed"}));
  EXPECT_EQ(map.barlines[1].work_x0, 200.0);
  EXPECT_EQ(map.barlines[1].work_y1, 140.0);
  EXPECT_EQ(map.barlines[1].staff, 1u);
  // A box standing at 90 degrees is upright across.
  ASSERT_EQ(map.clefs_keys.size(), 1u);
  // The box is 10 by 2 about (10, 120) and stands upright, so it reaches from 10 - 1 = 9 to 11
  // across and from 120 - 5 = 115 down.
  EXPECT_EQ(map.clefs_keys[0].work_x0, 9.0);
  EXPECT_EQ(map.clefs_keys[0].work_y0, 115.0);
  EXPECT_EQ(map.clefs_keys[0].pdf_x1, 11.0);
  EXPECT_TRUE(map.text.empty());
  EXPECT_TRUE(map.systems.empty());  // no score
  EXPECT_EQ(map.schema, "ink-map/3");

  InkMap with_text;
  kyv::pipeline::build_ink_map(with_text, page.input(true), frame, 1);
  ASSERT_EQ(with_text.text.size(), 2u);
  EXPECT_EQ(with_text.text[0].kind, "staff");
  EXPECT_EQ(with_text.text[0].staff, 1u);
  // Confidence is kept to three decimals: 0.91234 becomes 0.912.
  EXPECT_EQ(with_text.text[0].conf, 0.912);
  EXPECT_EQ(with_text.text[0].role, "lyric");
  // The text's place is a centre with a size: 100 - 20 / 2 = 90 on the left and 160 + 10 / 2 = 165
  // at the bottom.
  EXPECT_EQ(with_text.text[0].work_x0, 90.0);
  EXPECT_EQ(with_text.text[0].work_y1, 165.0);
  EXPECT_EQ(with_text.text[1].kind, "other");
  EXPECT_EQ(with_text.text[1].role, "tempo");
  EXPECT_EQ(with_text.text[1].text, "Allegro");
  EXPECT_FALSE(with_text.text[1].staff);
}

TEST(BuildInkMap, GivesStavesTheirPartsThroughTheTracks) {
  const SmallPage page;
  kyv::musicxml::Score score;
  score.parts = {{"P1", {}}, {"P2", {}}};
  score.part_sources = {{0, 1}, {0, 0}};  // P1 is track 1, P2 track 0
  // Parts and tracks are crossed on purpose. P1 points to track 1, whose slot is {0}, the first
  // staff; P2 points to track 0, whose slot is {1}. Taking the track number for the staff number
  // would swap the two results.
  const std::vector<kyv::music::VoiceSlot> tracks = {{1}, {0}};
  kyv::pipeline::InkLayerInput input = page.input(false);
  input.score = &score;
  input.tracks = &tracks;
  InkMap map;
  kyv::pipeline::build_ink_map(map, input, PageFrame{}, 1);
  EXPECT_EQ(map.staves[0].parts, std::vector<std::string>{"P1"});
  EXPECT_EQ(map.staves[1].parts, std::vector<std::string>{"P2"});
}

TEST(BuildInkMap, LaysSystemsAndBarsOverTheMeasures) {
  SmallPage page;
  // The changes go to the copies in systems, which is where the bars take their lines from: flat
  // still has its lines at 50.5 and 200. Without the bracket and with one line at 150, the first
  // system offers one inner boundary.
  page.systems[0].staves[0].editorial_bracket_xs.clear();
  page.systems[0].staves[0].printed_barlines = std::vector<float>{150};
  page.systems[0].staves[0].unit = 10;
  kyv::musicxml::Score score;
  score.parts.push_back({"P1",
                         {{"1", false, std::nullopt, {anchored(0, 0, 50, 120)}},
                          {"2", false, std::nullopt, {unanchored(), anchored(0, 1, 250, 120)}}}});
  kyv::pipeline::InkLayerInput input = page.input(false);
  input.score = &score;
  const PageFrame frame;
  // The base map comes first and brings the notes; build_ink_map then adds the layers to the same
  // map. The schema moves to ink-map/4 once systems are laid.
  InkMap map = kyv::pipeline::base_ink_map(score, frame, 1, "");
  kyv::pipeline::build_ink_map(map, input, frame, 1);
  EXPECT_EQ(map.schema, "ink-map/4");
  ASSERT_EQ(map.systems.size(), 2u);
  EXPECT_EQ(map.systems[0].bars, 2u);
  EXPECT_EQ(map.systems[0].printed_barlines, 1u);
  // One printed line between two system edges makes two bars, and two measures were placed there,
  // so the counts agree.
  EXPECT_EQ(map.systems[0].agrees, true);
  EXPECT_EQ(map.systems[0].staves, std::vector<std::uint32_t>{1});
  // The second system holds no measure.
  EXPECT_EQ(map.systems[1].bars, 0u);
  EXPECT_EQ(map.systems[1].agrees, false);
  EXPECT_EQ(map.systems[1].system, 2u);
  EXPECT_EQ(map.systems[1].staves, std::vector<std::uint32_t>{2});
  ASSERT_EQ(map.bars.size(), 2u);
  const struct {
    double x0, x1;
    const char *left, *right, *measure;
    std::uint64_t seq;
  } bars[] = {{0, 150, "system", "printed", "1", 0}, {150, 300, "printed", "system", "2", 1}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(map.bars[i].work_x0, bars[i].x0);
    EXPECT_EQ(map.bars[i].work_x1, bars[i].x1);
    EXPECT_EQ(map.bars[i].work_y0, 100.0);
    EXPECT_EQ(map.bars[i].work_y1, 140.0);
    EXPECT_EQ(map.bars[i].left, bars[i].left);
    EXPECT_EQ(map.bars[i].right, bars[i].right);
    EXPECT_EQ(map.bars[i].measure, bars[i].measure);
    EXPECT_EQ(map.bars[i].seq, bars[i].seq);
  }
}

TEST(BuildInkMap, AScoreWithoutMeasuresGetsNoSystemsAndKeepsItsSchema) {
  const SmallPage page;
  kyv::musicxml::Score score;
  score.parts = {{"P1", {}}};
  kyv::pipeline::InkLayerInput input = page.input(false);
  // The score is set but its part holds no measure, which has the same outcome as having no score.
  input.score = &score;
  InkMap map;
  kyv::pipeline::build_ink_map(map, input, PageFrame{}, 1);
  EXPECT_TRUE(map.systems.empty());
  EXPECT_EQ(map.schema, "ink-map/3");
}

std::vector<std::string> sources(const std::vector<BarBoundary>& list) {
  std::vector<std::string> out;
  // The x is cut to a whole number, so the expected boundaries are chosen to be whole.
  for (const BarBoundary& b : list) out.push_back(std::to_string(static_cast<int>(b.x)) + " " + b.source);
  return out;
}

TEST(BarBoundaries, ComeFromPrintedLinesDetectedLinesOrTheNotes) {
  using Range = std::optional<std::pair<double, double>>;
  // Each row gives the lines found, the x range of each measure's notes and the boundaries between
  // the edges 0 and 300. Half-way means (40 + 100) / 2 = 70. Two empty measures leave three
  // boundaries between 40 and 200, 160 / 4 = 40 apart: 80, 120, 160. In the last row (20 + 700) /
  // 2 = 360 is pulled back to 300.
  const struct {
    const char* label;
    std::vector<double> printed, detected;
    std::vector<Range> ranges;
    std::vector<std::string> expected;
  } cases[] = {
      {"printed lines, one too near the edge and one too near the last kept",
       {0.5, 100, 100.5, 200},
       {},
       {Range{{10, 90}}, Range{{110, 190}}, Range{{210, 290}}},
       {"0 system", "100 printed", "200 printed", "300 system"}},
      {"half-way between notes", {}, {}, {Range{{10, 40}}, Range{{100, 150}}}, {"0 system", "70 notes", "300 system"}},
      {"evenly over empty measures",
       {},
       {},
       {Range{{10, 40}}, std::nullopt, std::nullopt, Range{{200, 250}}},
       {"0 system", "80 even", "120 even", "160 even", "300 system"}},
      {"a gap of two takes a printed and a detected line",
       {100},
       {150, 100.5},
       {Range{{10, 20}}, std::nullopt, Range{{250, 260}}},
       {"0 system", "100 printed", "150 detected", "300 system"}},
      {"a gap of one takes the printed line",
       {100},
       {150},
       {Range{{10, 20}}, Range{{250, 260}}},
       {"0 system", "100 printed", "300 system"}},
      {"a boundary past the right edge moves onto it",
       {},
       {},
       {Range{{10, 20}}, Range{{700, 710}}},
       {"0 system", "300 notes", "300 system"}},
  };
  for (const auto& c : cases) {
    // The last three arguments are the system's left edge, its right edge and the tolerance. With
    // 1, a line at 0.5 counts as the edge and one at 100.5 as the line at 100.
    const kyv::pipeline::BarBoundaries b = kyv::pipeline::bar_boundaries(c.printed, c.detected, c.ranges, 0, 300, 1);
    EXPECT_EQ(sources(b.boundaries), c.expected) << c.label;
  }
  // Printed lines are counted even where no measure needs them; without measures there are no
  // boundaries, not even the two edges.
  EXPECT_EQ(kyv::pipeline::bar_boundaries({100, 200}, {}, {}, 0, 300, 1).printed, 2u);
  EXPECT_TRUE(kyv::pipeline::bar_boundaries({100, 200}, {}, {}, 0, 300, 1).boundaries.empty());
}

// Each inner list holds one measure's votes per system, counted from 0; the second argument is the
// running count of new-system prints, the third the number of systems. In the second call measure
// 3 would come to 2 + 1 = 3 and is held at 2. The third call shows that a later measure with votes
// may go back to an earlier system.
TEST(DecideMeasureSystems, FollowsVotesThenNewSystemPrints) {
  // No votes: the prints alone, never past the last system.
  EXPECT_EQ(kyv::pipeline::decide_measure_systems(std::vector<std::vector<std::uint64_t>>(6, {0, 0, 0}),
                                                  {0, 0, 1, 1, 2, 3}, 3),
            (std::vector<std::size_t>{0, 0, 1, 1, 2, 2}));
  // Measure 2 votes for system 2; measure 1 shares its print count, measure 0
  // steps back one system, measure 3 one on.
  EXPECT_EQ(kyv::pipeline::decide_measure_systems({{0, 0, 0}, {0, 0, 0}, {0, 1, 3}, {0, 0, 0}}, {0, 1, 1, 2}, 3),
            (std::vector<std::size_t>{1, 2, 2, 2}));
  // Equal votes go to the lower system; an unvoted measure looks back first.
  EXPECT_EQ(kyv::pipeline::decide_measure_systems({{0, 2, 2}, {0, 0, 0}, {1, 0, 0}}, {0, 0, 0}, 3),
            (std::vector<std::size_t>{1, 1, 0}));
}

TEST(InkBands, KeepTheFragmentsOwnBandTopIncludedBottomExcluded) {
  const std::vector<kyv::staff::MultiStaff> systems = {
      kyv::staff::MultiStaff({staff_at(0, 10, 100, 140)}, std::vector<kyv::geometry::RotatedBoundingBox>{}),
      kyv::staff::MultiStaff({staff_at(0, 10, 200, 240)}, std::vector<kyv::geometry::RotatedBoundingBox>{})};
  const double inf = std::numeric_limits<double>::infinity();
  // The border between two systems is half-way from the upper one's bottom to the lower one's top,
  // (140 + 200) / 2 = 170. Below the last system the band is open.
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 1, 1), (Band{170.0, inf}));
  EXPECT_EQ(kyv::pipeline::band_between_staffs({systems[0]}, 0, 0), (Band{-inf, inf}));
  InkMap map;
  // Entries without height at the band's borders: 169 and 250 must go, 170 and 180 must stay.
  for (const double y : {169.0, 170.0, 180.0, 250.0})
    map.staves.push_back(
        kyv::pipeline::make_ink_entry(PageFrame{}, 1, "staves", map.staves.size(), "staff", 0, y, 10, y));
  map.bars = map.staves;
  kyv::pipeline::keep_ink_in_band(map, 170, 250);
  // The cut leaves the ids as they were, so they start at 1 here. Closing that gap is the work of
  // the renumbering further down.
  EXPECT_EQ(ids_and_kinds(map.staves), (std::vector<std::string>{"1:staves:1 staff", "1:staves:2 staff"}));
  EXPECT_EQ(map.bars.size(), 2u);
  // The whole page's band keeps everything.
  InkMap whole = map;
  kyv::pipeline::keep_ink_in_band(whole, -inf, inf);
  EXPECT_EQ(whole, map);

  map.notes.resize(2);
  map.notes[0].id = "1:3:17";
  map.notes[1].id = "bad";
  map.pages.resize(1);
  kyv::pipeline::renumber_ink_map_page(map, 4);
  EXPECT_EQ(ids_and_kinds(map.staves), (std::vector<std::string>{"4:staves:0 staff", "4:staves:1 staff"}));
  // The bars were copied from the staves and carried staves ids; the new id is made from the layer
  // and the position in it, not from the old text.
  EXPECT_EQ(map.bars[1].id, "4:bars:1");
  EXPECT_EQ(map.notes[0].id, "4:3:17");
  // A note's staff and index are read out of its old id. One that does not have that form gets
  // zeros for both, while its page is still set.
  EXPECT_EQ(map.notes[1].id, "4:0:0");
  EXPECT_EQ(map.notes[1].page, 4u);
  EXPECT_EQ(map.pages[0].page, 4u);
}

}  // namespace
