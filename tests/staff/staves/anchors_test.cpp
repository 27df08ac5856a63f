/*
 * Checks how anchors, the places where five staff lines are found together, come from probing line
 * fragments around a clef or a bar line. The fragments are made by hand as boxes, so the expected
 * unit, rows and probe positions can be worked out exactly. When a probe meets only four lines,
 * the search falls back on line recovery, which looks for a doubled gap and consults the mask for
 * ink there. That step is tested first through the anchor search and then directly, with its
 * limits.
 */
#include "staff/staves/anchors.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "staff/staves/line_recovery.hpp"

namespace kyv::staff {
namespace {

using testing::box;

// Five level lines 10 px apart from x 0 to 600, each in six 100 px pieces.
std::vector<RotatedBoundingBox> five_lines(float top = 100.0f) {
  // The pieces are pushed line by line, six to a line, so piece i of line k has index 6k + i. A
  // test below replaces a piece by that index.
  std::vector<RotatedBoundingBox> f;
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 6; ++i) f.push_back(box(50.0f + 100.0f * i, top + 10.0f * k, 100, 2));
  return f;
}

// A blank mask shows no ink in any gap, so it never speaks against synthesising a missing line.
const Array2<std::uint8_t> kEmptyMask(400, 700);

TEST(FindStaffAnchors, AClefProbedAtEveryOffset) {
  const RotatedBoundingBox clef = box(30, 120, 20, 60);  // guessed unit 15
  const StaffAnchors r = find_staff_anchors(five_lines(), {clef}, true, kEmptyMask, false);
  // The offsets are added to the clef's centre at 30, giving 30, 80, 30, 130, 30, 180. The
  // unshifted place is probed three times and its duplicates are kept, so callers may see the same
  // anchor more than once.
  ASSERT_EQ(r.anchors.size(), 6u);  // 0, 50, 0, 100, 0, 150
  const float xs[] = {30, 80, 30, 130, 30, 180};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.anchors[i].box.cx, xs[i]);
  const StaffAnchor& a = r.anchors.front();
  EXPECT_FALSE(a.from_bar_line);
  EXPECT_EQ(a.lines.size(), 5u);
  EXPECT_EQ(a.line_gaps, (std::vector<float>{10, 10, 10, 10}));
  // The unit comes from the measured gaps, not from the guess of 15 made from the clef's height.
  EXPECT_DOUBLE_EQ(a.unit, 10.0);
  EXPECT_EQ(a.top_line_y, 100);
  EXPECT_EQ(a.bottom_line_y, 140);
  EXPECT_FLOAT_EQ(a.min_y, 99.0f);
  // The upper edge is 100 - 1 = 99, and 99 - 5 * 10 = 49. Likewise the lower edge at 141 gives 141
  // + 50 = 191.
  EXPECT_EQ(a.window_top, 49);  // five units over the top line's upper edge
  EXPECT_EQ(a.window_bottom, 191);
  EXPECT_TRUE(r.log_lines.empty());
}

TEST(FindStaffAnchors, BarLinesMustStandOnALineOfTheStaff) {
  std::vector<RotatedBoundingBox> f = five_lines(100);
  for (const RotatedBoundingBox& b : five_lines(300)) f.push_back(b);
  // The candidate's centre, row 120, lies on the middle line of the upper staff. A bar line is
  // probed at five small offsets, none of them repeated.
  const StaffAnchors on = find_staff_anchors(f, {box(300, 120, 3, 44)}, false, kEmptyMask, false);
  ASSERT_EQ(on.anchors.size(), 5u);  // -10, -5, 0, 5, 10
  EXPECT_TRUE(on.anchors.front().from_bar_line);
  EXPECT_EQ(on.anchors.front().box.cx, 290.0f);
  // Between the two staves no line fragment lies near the candidate's centre.
  EXPECT_TRUE(find_staff_anchors(f, {box(300, 220, 3, 44)}, false, kEmptyMask, false).anchors.empty());
}

TEST(FindStaffAnchors, ProbesThatDoNotMeetFiveGoodLines) {
  const RotatedBoundingBox clef = box(30, 120, 20, 60);
  {
    SCOPED_TRACE("seven lines, two of them at most 2u long");
    std::vector<RotatedBoundingBox> f = five_lines();
    // These stubs lie one gap above and one gap below the staff, under the clef. If they were kept
    // as lines, the anchor would start at row 89 instead of 99.
    f.push_back(box(25, 90, 10, 2));
    f.push_back(box(25, 150, 10, 2));
    const StaffAnchors r = find_staff_anchors(f, {clef}, true, kEmptyMask, false);
    ASSERT_EQ(r.anchors.size(), 6u);
    EXPECT_FLOAT_EQ(r.anchors.front().min_y, 99.0f);
  }
  {
    SCOPED_TRACE("a wide fragment tilted off the others refuses the probes that pick it");
    std::vector<RotatedBoundingBox> f = five_lines();
    // Index 12 is the first piece of the middle line, covering x 0 to 100. The three probes at
    // offset 0 and the one at 50 pick it and are refused, which leaves 2 of 6.
    f[2 * 6] = box(50, 120, 100, 2, 10.0f);
    EXPECT_EQ(find_staff_anchors(f, {clef}, true, kEmptyMask, false).anchors.size(), 2u);  // at 100 and 150
  }
  {
    SCOPED_TRACE("a narrow tilted fragment does not");
    std::vector<RotatedBoundingBox> f = five_lines();
    // This fragment is added beside the level one, and at 20 px wide its tilt is not held against
    // the probe.
    f.push_back(box(25, 120, 20, 2, 10.0f));
    EXPECT_EQ(find_staff_anchors(f, {clef}, true, kEmptyMask, false).anchors.size(), 6u);
  }
  EXPECT_TRUE(find_staff_anchors({}, {clef}, true, kEmptyMask, false).anchors.empty());
  EXPECT_TRUE(find_staff_anchors(five_lines(), {}, true, kEmptyMask, false).anchors.empty());
}

TEST(FindStaffAnchors, ALineLostByTheSegmentationIsSynthesisedAndLogged) {
  std::vector<RotatedBoundingBox> f;
  for (const RotatedBoundingBox& b : five_lines())
    if (b.cy != 120.0f) f.push_back(b);
  const StaffAnchors r = find_staff_anchors(f, {box(30, 120, 20, 60)}, true, kEmptyMask, true);
  ASSERT_EQ(r.anchors.size(), 6u);
  ASSERT_EQ(r.anchors.front().lines.size(), 5u);
  EXPECT_FLOAT_EQ(r.anchors.front().lines[2].fragments.front().cy, 120.0f);
  EXPECT_DOUBLE_EQ(r.anchors.front().unit, 10.0);
  // Recovery runs anew for each probe, so six probes leave six entries even though they concern
  // the same line.
  ASSERT_EQ(r.log_lines.size(), 6u);
  EXPECT_NE(r.log_lines.front().find("-> synthesised"), std::string::npos);
}

// Four lines, one fragment each from x 0 to 199, at the given ys.
std::vector<StaffLineSegment> four_lines(std::vector<float> ys) {
  std::vector<StaffLineSegment> lines;
  for (std::size_t i = 0; i < ys.size(); ++i) lines.emplace_back(i, std::vector{box(99.5f, ys[i], 199, 2)});
  return lines;
}

TEST(LineRecovery, OnlyADoubledGapBetweenRegularOnesHidesALine) {
  const Array2<std::uint8_t> mask(300, 300);
  const struct {
    std::vector<float> ys;
    bool synthesised;
  } cases[] = {
      {{100, 110, 130, 140}, true},                                  // gaps 10, 20, 10
      {{100, 110, 130, 150}, false},                                 // median 20: 10 is neither regular nor doubled
      {{100, 110, 120, 130}, false},                                 // no doubled gap
      {{100, 110, 124, 134}, false},                                 // 14 is neither
      {{100, 110, 130}, false},      {{100, 110, 130, 130}, false},  // a gap of 0
  };
  for (const auto& c : cases) {
    // The fourth y tells most cases apart in the trace; the case with three lines has none and
    // shows 0.
    SCOPED_TRACE(c.ys.size() > 3 ? c.ys[3] : 0.0f);
    const LineRecovery r = recover_line_lost_by_segmentation_traced(four_lines(c.ys), mask, true);
    EXPECT_EQ(r.lines.has_value(), c.synthesised);
    EXPECT_EQ(r.log_lines.size(), c.synthesised ? 1u : 0u);
  }
  const LineRecovery r = recover_line_lost_by_segmentation_traced(four_lines({100, 110, 130, 140}), mask, true);
  ASSERT_EQ(r.lines->size(), 5u);
  const StaffLineSegment& made = (*r.lines)[2];
  // The new line is inserted in order of height, at position 2, but its own index is 4, the next
  // one after 0 to 3. Position and index must not be confused.
  EXPECT_EQ(made.index, 4u);
  // Halfway between the lines at 110 and 130; its x range is that of the given lines.
  EXPECT_FLOAT_EQ(made.fragments.front().cy, 120.0f);
  EXPECT_FLOAT_EQ(made.min_x, 0.0f);
  EXPECT_FLOAT_EQ(made.max_x, 199.0f);
  EXPECT_EQ(r.log_lines.front(),
            "line recovery: lines at [100.00, 110.00, 130.00, 140.00] -> y=120.00 at index 2 (x 0..199), ink 0/200 "
            "cols (0%) -> synthesised");
  EXPECT_TRUE(
      recover_line_lost_by_segmentation_traced(four_lines({100, 110, 130, 140}), mask, false).log_lines.empty());
}

TEST(LineRecovery, InkAlongTheDoubledGapMeansTheLineIsPresent) {
  for (const auto& [inked, synthesised] : {std::pair{50, true}, std::pair{52, false}}) {
    Array2<std::uint8_t> mask(300, 300);
    // The row is the middle of the doubled gap, where the line would be. With 50 of 200 columns
    // inked the line is still made, and with 52 it is not, so exactly a quarter does not yet count
    // as a printed line.
    for (int c = 0; c < inked; ++c) mask.at(120, c) = 255;  // 25 % and 26 % of 200 columns
    EXPECT_EQ(recover_line_lost_by_segmentation(four_lines({100, 110, 130, 140}), mask).has_value(), synthesised)
        << inked;
  }
}

}  // namespace
}  // namespace kyv::staff
