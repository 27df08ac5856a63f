// The connector mask, its candidate boxes and the filters over them.
#include "staff/connectors/connector_boxes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::fill;
using testing::spanning;
using testing::staff_at;

TEST(ConnectorMask, KeepsTallStrokesOfTheFirstMaskOnly) {
  Array2<std::uint8_t> first(200, 100, 0), second(200, 100, 0);
  fill(first, 20, 50, 23, 150);   // a stroke 3 columns wide, rows 50..149
  fill(first, 40, 100, 90, 104);  // a horizontal stroke 4 rows thick
  fill(first, 60, 20, 63, 80);    // a second stroke, cut out by the other mask
  fill(second, 55, 10, 70, 90);
  const Array2<std::uint8_t> mask = open_connector_mask(first, second);

  // Eroded by two rows at each end, then dilated by 17 rows and 2 columns.
  EXPECT_EQ(mask.at(52 - 17, 21), 255);
  EXPECT_EQ(mask.at(52 - 18, 21), 0);
  EXPECT_EQ(mask.at(147 + 17, 21), 255);
  EXPECT_EQ(mask.at(147 + 18, 21), 0);
  EXPECT_EQ(mask.at(100, 18), 255);
  EXPECT_EQ(mask.at(100, 17), 0);
  EXPECT_EQ(mask.at(102, 60), 0);  // thinner than five rows
  EXPECT_EQ(mask.at(50, 61), 0);   // claimed by the second mask

  EXPECT_THROW(open_connector_mask(first, Array2<std::uint8_t>(10, 10, 0)), std::invalid_argument);
}

TEST(ConnectorCandidates, TallerThanTwoUnitsNarrowerThanThreeAndThanFourNearUnits) {
  // The first staff sets u = 10; the nearest staff, of unit 4, lets 4 × 4 < h pass.
  const std::vector<Staff> staves{staff_at({0, 100}, 100, 10), staff_at({0, 100}, 400, 4)};
  struct Case {
    float w, h;
    bool kept;
  };
  for (const Case c : {Case{4, 20, false}, Case{4, 21, true}, Case{30, 21, false}, Case{29.9f, 21, true}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(connector_candidate_boxes({box(50, 408, c.w, c.h)}, staves).size(), c.kept ? 1u : 0u);
  }
  // Near the staff of unit 10 a box must be taller than 40.
  EXPECT_TRUE(connector_candidate_boxes({box(50, 120, 4, 40)}, staves).empty());
  EXPECT_EQ(connector_candidate_boxes({box(50, 120, 4, 41)}, staves).size(), 1u);
  EXPECT_TRUE(connector_candidate_boxes({box(50, 120, 4, 41)}, {}).empty());
}

// Eight staves, 100 px apart, unit 10; half the dilation (17.5 px) is taken off each end.
std::vector<Staff> eight_staves() {
  std::vector<Staff> staves;
  for (int k = 0; k < 8; ++k) staves.push_back(staff_at({0, 500}, 100.0f + 100.0f * k, 10));
  return staves;
}

TEST(ConnectorFilter, OverTallBoxesStayOnlyAsFramesWithTallFrameOn) {
  const std::vector<Staff> staves = eight_staves();
  const RotatedBoundingBox frame = spanning(50, 100 - 17.5f, 840 + 17.5f);
  const RotatedBoundingBox strip = spanning(450, 0, 2000);
  const BoxStaffEnds ends = box_staff_ends(frame, staves);
  EXPECT_EQ(ends.count, 8u);
  EXPECT_FLOAT_EQ(ends.top_units, 0.0f);
  EXPECT_FLOAT_EQ(ends.bottom_units, 0.0f);
  EXPECT_FLOAT_EQ(box_staff_ends(strip, staves).top_units, 8.25f);

  EXPECT_EQ(filter_connector_boxes({frame, strip}, staves, true, true).size(), 1u);
  EXPECT_EQ(filter_connector_boxes({frame, strip}, staves, true, true).front().cx, 50.0f);
  EXPECT_TRUE(filter_connector_boxes({frame, strip}, staves, false, true).empty());
  // Seven staves are not more than one brace may cover.
  const std::vector<Staff> seven(staves.begin(), staves.begin() + 7);
  EXPECT_EQ(filter_connector_boxes({strip}, seven, false, true).size(), 1u);
}

TEST(ConnectorFilter, ShadowColumnsGoUnlessABoxFramesItsSystem) {
  const std::vector<Staff> staves{staff_at({0, 500}, 300, 10), staff_at({0, 500}, 400, 10)};
  // Five boxes stacked at one x, less than two units apart.
  std::vector<RotatedBoundingBox> column{spanning(50, 0, 60), spanning(50, 70, 130), spanning(52, 140, 200),
                                         spanning(48, 210, 270), spanning(50, 300 - 17.5f, 440 + 17.5f)};
  EXPECT_TRUE(filter_connector_boxes(column, staves, true, false).empty());
  const auto kept = filter_connector_boxes(column, staves, true, true);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FLOAT_EQ(kept.front().cy, 370.0f);

  // Three of them are no column; a gap of two units cuts the run.
  const std::vector<RotatedBoundingBox> three(column.begin(), column.begin() + 3);
  EXPECT_EQ(filter_connector_boxes(three, staves, true, false).size(), 3u);
  std::vector<RotatedBoundingBox> cut = column;
  cut[3] = spanning(48, 220, 270);  // 20 px under the box above
  cut.pop_back();
  EXPECT_EQ(filter_connector_boxes(cut, staves, true, false).size(), 4u);
  EXPECT_TRUE(filter_connector_boxes({}, staves, true, true).empty());
}

// Two systems of four staves (unit 10, lines top..top + 40) whose connector
// strokes, x 50..54, stand 22 rows apart: closer than the dilation.
struct BridgedSystems {
  std::vector<Staff> staves;
  Array2<std::uint8_t> strokes{1000, 200, 0};
  BridgedSystems(int second_top = 472) {
    for (float top : {60.0f, 170.0f, 280.0f, 390.0f, 520.0f, 630.0f, 740.0f, 850.0f})
      staves.push_back(staff_at({100, 600}, top, 10));
    fill(strokes, 50, 42, 55, 450);
    fill(strokes, 50, second_top, 55, 910);
  }
};

TEST(BridgedConnectors, ABoxOverTwoSystemsIsCutAtTheEmptyRowsBetweenThem) {
  const BridgedSystems d;
  const RotatedBoundingBox bridged = spanning(52, 42 - 17.5f, 910 + 17.5f, 9);
  const std::vector<RotatedBoundingBox> pieces = cut_bridged_connectors({bridged}, d.strokes, d.staves, true);
  ASSERT_EQ(pieces.size(), 2u);
  // The outer ends keep the dilation; at the cut each piece stops at its strokes.
  EXPECT_FLOAT_EQ(pieces[0].cy - pieces[0].height / 2, 42 - 17.0f);
  EXPECT_FLOAT_EQ(pieces[0].cy + pieces[0].height / 2, 450.0f);
  EXPECT_FLOAT_EQ(pieces[1].cy - pieces[1].height / 2, 472.0f);
  EXPECT_FLOAT_EQ(pieces[1].cy + pieces[1].height / 2, 910 + 17.0f);
  EXPECT_FLOAT_EQ(pieces[0].width, 9.0f);  // five columns, dilated by two on each side
  EXPECT_EQ(box_staff_ends(pieces[0], d.staves).count, 4u);
  EXPECT_EQ(box_staff_ends(pieces[1], d.staves).count, 4u);
  EXPECT_EQ(filter_connector_boxes(pieces, d.staves, true, true).size(), 2u);
  EXPECT_TRUE(filter_connector_boxes({bridged}, d.staves, true, true).empty());
}

TEST(BridgedConnectors, ABoxOneBraceMayCoverIsCutOnlyIntoPiecesOfTwoStavesOrMore) {
  // The strokes leave rows 451..471 empty between staves 4 and 5 (lines end at
  // 430 and start at 520); the staves are the first `staves` of the eight.
  struct Case {
    std::size_t staves;
    std::vector<std::size_t> counts;  // staves overlapped by each piece, top first
  };
  for (const Case& c : {Case{7, {4, 3}}, Case{6, {4, 2}}, Case{5, {5}}, Case{4, {4}}}) {
    SCOPED_TRACE(::testing::Message() << c.staves << " staves");
    const BridgedSystems d;
    const std::vector<Staff> staves(d.staves.begin(), d.staves.begin() + static_cast<std::ptrdiff_t>(c.staves));
    const RotatedBoundingBox b = spanning(52, 42 - 17.5f, 910 + 17.5f, 9);
    const std::vector<RotatedBoundingBox> pieces = cut_bridged_connectors({b}, d.strokes, staves, true);
    std::vector<std::size_t> counts;
    for (const RotatedBoundingBox& p : pieces) counts.push_back(box_staff_ends(p, staves).count);
    EXPECT_EQ(counts, c.counts);
  }
  // Within four staves, rows left empty between the second and third cut the
  // box into two pairs; between the first and second they cut nothing.
  for (const auto& [gap_top, pieces] : {std::pair{222, 2u}, std::pair{112, 1u}}) {
    SCOPED_TRACE(gap_top);
    const BridgedSystems d;
    Array2<std::uint8_t> strokes(1000, 200, 0);
    fill(strokes, 50, 42, 55, gap_top);
    fill(strokes, 50, gap_top + 30, 55, 450);
    const std::vector<Staff> four(d.staves.begin(), d.staves.begin() + 4);
    EXPECT_EQ(cut_bridged_connectors({spanning(52, 42 - 17.5f, 450 + 17.5f, 9)}, strokes, four, true).size(), pieces);
  }
}

// Bars over rows 42..229 and 263..449 at x 50..54, joined by a stroke that
// bends left a column a row to the middle of the gap and back, with rows
// [blank0, blank1) left empty.
void bent_stroke(Array2<std::uint8_t>& s, int blank0 = 0, int blank1 = 0) {
  fill(s, 50, 42, 55, 230);
  fill(s, 50, 263, 55, 450);
  for (int r = 230; r < 263; ++r) {
    const int off = std::min(r - 229, 263 - r);
    if (r < blank0 || r >= blank1) fill(s, 50 - off, r, 55 - off, r + 1);
  }
}

TEST(BridgedConnectors, AGapIsCutWhereNoStrokeRunsOnIntoTheNextStaff) {
  // Two pairs, each under a bar: lines 60..100 and 170..210, 280..320 and
  // 390..430. Each case leaves ink in every row between the pairs.
  struct Case {
    const char* what;
    void (*draw)(Array2<std::uint8_t>&);
    std::vector<std::size_t> counts;  // staves overlapped by each piece, top first
  };
  const Case cases[] = {
      {"hooks turning aside, a bar number between them",
       [](Array2<std::uint8_t>& s) {
         fill(s, 50, 42, 55, 230);
         fill(s, 50, 263, 55, 450);
         for (int i = 0; i <= 12; ++i) {
           fill(s, 55 + 2 * i, 230 + i, 57 + 2 * i, 231 + i);
           fill(s, 55 + 2 * i, 262 - i, 57 + 2 * i, 263 - i);
         }
         fill(s, 56, 243, 62, 250);
       },
       {2, 2}},
      {"a stroke bending a column a row", [](Array2<std::uint8_t>& s) { bent_stroke(s); }, {4}},
      {"the same stroke broken by four empty rows", [](Array2<std::uint8_t>& s) { bent_stroke(s, 244, 248); }, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BridgedSystems d;
    const std::vector<Staff> four(d.staves.begin(), d.staves.begin() + 4);
    Array2<std::uint8_t> strokes(1000, 200, 0);
    c.draw(strokes);
    const std::vector<RotatedBoundingBox> pieces =
        cut_bridged_connectors({spanning(55, 42 - 17.5f, 450 + 17.5f, 50)}, strokes, four, true);
    std::vector<std::size_t> counts;
    for (const RotatedBoundingBox& p : pieces) counts.push_back(box_staff_ends(p, four).count);
    EXPECT_EQ(counts, c.counts);
    if (pieces.size() != 2) continue;
    // The upper piece ends where its hook does; the bar number is neither's.
    EXPECT_FLOAT_EQ(pieces[0].cy + pieces[0].height / 2, 243.0f);
    EXPECT_FLOAT_EQ(pieces[1].cy - pieces[1].height / 2, 250.0f);
  }
}

TEST(BridgedConnectors, OtherBoxesPassAsTheyAre) {
  struct Case {
    const char* what;
    int second_top;  // first row of the second system's stroke
    float top, bottom;
    std::size_t staves;
  };
  for (const Case c : {Case{"four empty rows are less than half a unit", 454, 25, 927, 8},
                       Case{"a frame that stops at its outer lines", 472, 60 - 17.5f, 890 + 17.5f, 8},
                       Case{"a box over five staves, one of them below the gap", 472, 25, 927, 5},
                       Case{"a box over three staves", 472, 25, 927, 3}}) {
    SCOPED_TRACE(c.what);
    const BridgedSystems d(c.second_top);
    const std::vector<Staff> staves(d.staves.begin(), d.staves.begin() + static_cast<std::ptrdiff_t>(c.staves));
    const RotatedBoundingBox b = spanning(52, c.top, c.bottom, 9);
    const std::vector<RotatedBoundingBox> out =
        cut_bridged_connectors({b, spanning(150, 0, 40)}, d.strokes, staves, true);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].cy, b.cy);
    EXPECT_FLOAT_EQ(out[0].height, b.height);
    EXPECT_FLOAT_EQ(out[1].cx, 150.0f);
  }
}

// Staff a has a sample at x 40, staff b only from x 150 on.
TEST(BoxJoinsStaves, OneSampleTestsThenTheLineColumn) {
  const Staff a = staff_at({40, 100, 200}, 100, 10);
  const Staff b = staff_at({150, 200, 300}, 200, 10);
  struct Case {
    const char* what;
    RotatedBoundingBox box;
    BoxJoinReason reason;
    bool joins;
  };
  const Case cases[] = {
      {"half of b's height, exactly", spanning(45, 130, 220), BoxJoinReason::passes, true},
      {"less than half", spanning(45, 130, 219), BoxJoinReason::too_little_reach, false},
      {"beyond a's margin", spanning(71, 130, 240), BoxJoinReason::beyond_margin, false},
      {"misses a's lines", spanning(45, 150, 240), BoxJoinReason::passes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(box_join_reason(c.box, a, b, a.get_at(c.box.cx) != nullptr, b.get_at(c.box.cx) != nullptr), c.reason);
    EXPECT_EQ(box_joins_staves(c.box, a, b), c.joins);
    EXPECT_EQ(box_joins_staves(c.box, b, a), c.joins);
  }
  EXPECT_EQ(box_join_reason(spanning(45, 130, 220), a, b, true, true), BoxJoinReason::not_one_sample);
  EXPECT_EQ(box_join_reason(spanning(160, 130, 220), b, a, true, false), BoxJoinReason::not_left_of_other);
}

}  // namespace
}  // namespace kyv::staff
