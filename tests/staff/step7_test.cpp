/*
 * Feeds hand-made contour lists through physical_staffs_from_contours and checks how bar line
 * candidates are sorted before the staff core gets them. The core is a stub, so a test sees both
 * what reaches it and what comes back without running real staff detection. The fact points at the
 * mask and the stub at its probe, so both must outlive the call. The later tests call
 * break_wide_fragments and upright_box_of_points directly and need neither.
 */
#include "staff/step7.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::ellipse;
using testing::staff_at;

// Stands in for the Step 7 core: remembers what it was given.
struct CoreProbe {
  std::vector<RotatedBoundingBox> fragments, clefs, bar_lines;
  const Array3<std::uint8_t>* page = nullptr;
  int calls = 0;

  // The staffs are copied but `this` is captured, so the probe must stay alive and in place while
  // the returned core is in use. A later call overwrites the recorded lists and page, while calls
  // goes on counting.
  StaffCore core(std::vector<Staff> staffs) {
    return [this, staffs](const Array2<std::uint8_t>&, const std::vector<RotatedBoundingBox>& f,
                          const std::vector<RotatedBoundingBox>& c, const std::vector<RotatedBoundingBox>& b,
                          const Array3<std::uint8_t>* p, const StaffSwitches&) {
      fragments = f;
      clefs = c;
      bar_lines = b;
      page = p;
      ++calls;
      return DetectedStaffs{staffs, {"core line"}};
    };
  }
};

StaffDetectionFact fact_with(const Array2<std::uint8_t>& mask, ContourLists contours) {
  StaffDetectionFact f;
  f.contours = std::move(contours);
  // Only the address is kept, so pass a named mask: a temporary would be gone after the caller's
  // full expression.
  f.staff_mask = &mask;
  f.numbers = StaffDetectionNumbers::product();
  return f;
}

// The one head is 12 px high, so the size band asks for at least 3 x 12 = 36 px of height and at
// most 2 x 12 = 24 px of width. The first box sits exactly on both limits; the third is one pixel
// too short and the fifth one pixel too wide.
TEST(Step7Entry, SortsBarLineCandidatesByWhatTheyTouchAndBySize) {
  const Array2<std::uint8_t> mask(10, 10);
  ContourLists c;
  c.noteheads = {ellipse(100, 100, 14, 12)};
  c.stems = {box(107, 75, 2, 40)};  // hangs up from the head
  c.bar_lines = {
      box(300, 100, 24, 36),  // free, fits the band: a bar line
      box(104, 90, 8, 40),    // touches the head and its stem: the head decides
      box(340, 100, 24, 35),  // free but too short
      box(106, 60, 3, 40),    // touches only the stem, fits the band
      box(400, 100, 25, 40),  // free but too wide
  };
  c.clefs = {box(20, 100, 20, 60)};
  c.staff_fragments = {box(200, 100, 80, 2)};
  CoreProbe probe;
  const PhysicalStaffs r = physical_staffs_from_contours(fact_with(mask, c), probe.core({staff_at({0, 500}, 80, 10)}));

  // 0 is free, 1 touches a head, 2 touches a stem but no head. The second box spans x 100..108 and
  // y 70..110 and so meets head and stem; the fourth ends at y 80, above the head's top at 94.
  EXPECT_EQ(r.bar_verdicts, (std::vector<std::int32_t>{0, 1, 0, 2, 0}));
  ASSERT_EQ(r.bar_candidates.size(), 3u);
  EXPECT_FLOAT_EQ(r.median_head_height, 12.0f);
  // These run parallel to the three free candidates (at x 300, 340 and 400), not to the five input
  // boxes.
  EXPECT_EQ(r.bar_size_verdicts, (std::vector<std::int32_t>{1, 0, 0}));
  ASSERT_EQ(r.bar_lines.size(), 1u);
  EXPECT_EQ(r.bar_lines[0].cx, 300.0f);
  ASSERT_EQ(r.stem_bar_lines.size(), 1u);
  EXPECT_EQ(r.stem_bar_lines[0].cx, 106.0f);

  ASSERT_EQ(r.heads.size(), 1u);
  EXPECT_TRUE(r.heads[0].stem);
  EXPECT_EQ(probe.calls, 1);
  // The core gets one bar line, so the box kept in stem_bar_lines is not passed on with it.
  EXPECT_EQ(probe.bar_lines.size(), 1u);
  EXPECT_EQ(probe.clefs.size(), 1u);
  EXPECT_EQ(probe.fragments.size(), 1u);
  EXPECT_EQ(r.clefs.size(), 1u);
  EXPECT_EQ(r.staffs.size(), 1u);
  EXPECT_EQ(r.log_lines, std::vector<std::string>{"core line"});
  EXPECT_TRUE(r.eights.empty());  // eight_capture is off
}

TEST(Step7Entry, MedianHeadHeightAndItsFallback) {
  const Array2<std::uint8_t> mask(10, 10);
  CoreProbe probe;
  ContourLists two;
  two.noteheads = {ellipse(10, 10, 12, 10), ellipse(100, 10, 12, 14)};
  // With an even number of heads the two middle heights are averaged: (10 + 14) / 2 = 12.
  EXPECT_FLOAT_EQ(physical_staffs_from_contours(fact_with(mask, two), probe.core({})).median_head_height, 12.0f);

  // Without heads the median is 10 px: a bar line needs 30 px of height and at most 20 px of width.
  ContourLists none;
  // The first box meets both limits exactly; the others miss by a tenth of a pixel, one in height
  // and one in width.
  none.bar_lines = {box(50, 50, 20, 30), box(80, 50, 20, 29.9f), box(110, 50, 20.1f, 40)};
  const PhysicalStaffs r = physical_staffs_from_contours(fact_with(mask, none), probe.core({}));
  EXPECT_FLOAT_EQ(r.median_head_height, 10.0f);
  EXPECT_EQ(r.bar_size_verdicts, (std::vector<std::int32_t>{1, 0, 0}));
}

TEST(Step7Entry, NoCandidatesLeaveEveryBarListEmpty) {
  const Array2<std::uint8_t> mask(10, 10);
  CoreProbe probe;
  const PhysicalStaffs r = physical_staffs_from_contours(fact_with(mask, {}), probe.core({}));
  EXPECT_TRUE(r.bar_verdicts.empty());
  EXPECT_TRUE(r.bar_candidates.empty());
  EXPECT_TRUE(r.bar_size_verdicts.empty());
  EXPECT_TRUE(r.bar_lines.empty());
  EXPECT_TRUE(r.stem_bar_lines.empty());
}

TEST(Step7Entry, CapturesEightsOnlyWhenAskedAndGivenAPage) {
  const Array2<std::uint8_t> mask(10, 10);
  Array3<std::uint8_t> page = testing::white_page(200, 200);
  ContourLists c;
  c.clefs = {box(60, 120, 20, 60)};
  const Staff staff = staff_at({50, 190}, 100, 10);
  CoreProbe probe;

  StaffDetectionFact f = fact_with(mask, c);
  f.page = &page;
  EXPECT_TRUE(physical_staffs_from_contours(f, probe.core({staff})).eights.empty());
  // The core is given the page even while the switch is off; the switch governs the eights alone.
  EXPECT_EQ(probe.page, &page);
  f.switches.eight_capture = true;
  // An entry appears although the test draws nothing on the page, so its presence does not mean
  // that an 8 was found.
  EXPECT_EQ(physical_staffs_from_contours(f, probe.core({staff})).eights.size(), 1u);
  // The switch stays on from above, which leaves the missing page as the sole reason for the empty
  // list.
  f.page = nullptr;
  EXPECT_TRUE(physical_staffs_from_contours(f, probe.core({staff})).eights.empty());
}

TEST(Step7Entry, RefusesAFactWithoutAStaffMask) {
  StaffDetectionFact f;
  CoreProbe probe;
  EXPECT_THROW(physical_staffs_from_contours(f, probe.core({})), std::invalid_argument);
  // The mask is checked before the core runs, so a refused fact leaves no trace in the probe.
  EXPECT_EQ(probe.calls, 0);
}

// A fragment of two rows of points from x 0 to 249.
RotatedBoundingBox wide_fragment() {
  std::vector<Point> points;
  for (int x = 0; x < 250; ++x) {
    points.push_back({static_cast<float>(x), 10});
    points.push_back({static_cast<float>(x), 12});
  }
  // The centre is the middle of x 0..249 and of rows 10 and 12. All 500 points sit in one contour,
  // in rising x, two to a column.
  RotatedBoundingBox b = RotatedBoundingBox::with_contours({124.5f, 11}, {249, 2}, 0, {points});
  b.contour_index = 42;
  return b;
}

TEST(BreakWideFragments, CutsPiecesOfTheLimitThatShareTheirSeams) {
  // The cuts fall at x 100 and 200, and the last piece keeps what is left, 200..249. With the
  // uncut box in front that makes 1 + 3 pieces, in input order.
  const auto pieces = break_wide_fragments({box(0, 0, 100, 2), wide_fragment()}, 100);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].width, 100.0f);  // exactly the limit stays whole
  const float lefts[] = {0, 100, 200};
  const float rights[] = {100, 200, 249};
  for (int i = 0; i < 3; ++i) {
    const RotatedBoundingBox& p = pieces[i + 1];
    EXPECT_EQ(p.contour_index, 42u);
    float least = 1e9f, most = -1e9f;
    for (const auto& contour : p.contours) {
      // A cut piece holds its points as contours of one point each, so contour[0] is all there is
      // to measure.
      ASSERT_EQ(contour.size(), 1u);
      least = std::min(least, contour[0].x);
      most = std::max(most, contour[0].x);
    }
    EXPECT_EQ(least, lefts[i]);
    EXPECT_EQ(most, rights[i]);
    EXPECT_LE(p.width, 100.5f);
  }
  // The seam point (100, 10) is the last point of the first piece and the first of the second.
  EXPECT_EQ(pieces[1].contours.back()[0], (Point{100, 10}));
  EXPECT_EQ(pieces[2].contours.front()[0], (Point{100, 10}));
}

TEST(BreakWideFragments, LeavesWideBoxesItCannotCut) {
  // The box is 300 px wide but its points end at x 50, so none reaches the limit of 100 and there
  // is no place to cut.
  RotatedBoundingBox short_points = RotatedBoundingBox::with_contours({150, 10}, {300, 2}, 0, {{{0, 10}, {50, 10}}});
  const auto pieces = break_wide_fragments({box(150, 10, 300, 2), short_points}, 100);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].width, 300.0f);
  EXPECT_EQ(pieces[1].width, 300.0f);
}

// A flat run cut off first leaves a slanting rest wider than the limit whose
// points all lie within the limit's columns: it cannot be cut and stays one
// piece of one-point contours.
TEST(BreakWideFragments, KeepsARestItCannotCutAsOnePiece) {
  std::vector<Point> points;
  for (int x = 0; x < 100; ++x) points.push_back({static_cast<float>(x), 0});
  // The slope runs from the seam (100, 0) to (198, 49). That is 98 columns, within the limit, but
  // the root of 98 * 98 + 49 * 49, about 109.6 px, along its length.
  for (int k = 0; k < 50; ++k) points.push_back({static_cast<float>(100 + 2 * k), static_cast<float>(k)});
  RotatedBoundingBox whole = RotatedBoundingBox::with_contours({99, 24.5f}, {198, 49}, 0, {points});
  whole.contour_index = 9;
  const auto pieces = break_wide_fragments({whole}, 100);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].contours.size(), 101u);  // the run and the seam point
  const RotatedBoundingBox& rest = pieces[1];
  EXPECT_EQ(rest.contour_index, 9u);
  EXPECT_NEAR(rest.width, std::hypot(98.0f, 49.0f), 0.01f);
  ASSERT_EQ(rest.contours.size(), 50u);
  for (const auto& contour : rest.contours) ASSERT_EQ(contour.size(), 1u);
  EXPECT_EQ(rest.contours.front()[0], (Point{100, 0}));
  EXPECT_EQ(rest.contours.back()[0], (Point{198, 49}));
}

TEST(UprightBoxOfPoints, FallbackBoxes) {
  // Even without points there is a usable box: it sits at 0, is 1 px wide and still carries the
  // index it was given.
  const RotatedBoundingBox none = upright_box_of_points({}, {}, 7);
  EXPECT_EQ(none.cx, 0.0f);
  EXPECT_EQ(none.width, 1.0f);
  EXPECT_EQ(none.contour_index, 7u);
  const RotatedBoundingBox one = upright_box_of_points({{5, 6}}, {{{5, 6}}}, 0);
  EXPECT_EQ((Point{one.cx, one.cy}), (Point{5, 6}));
  EXPECT_EQ(one.height, 1.0f);
  EXPECT_EQ(one.contours.size(), 1u);
  // Both points have y 4, so the height of 0 is raised to 1, while the width stays 10 - 0 = 10.
  const RotatedBoundingBox flat = upright_box_of_points({{0, 4}, {10, 4}}, {}, 0);
  EXPECT_EQ((Point{flat.cx, flat.cy}), (Point{5, 4}));
  EXPECT_EQ(flat.width, 10.0f);
  EXPECT_EQ(flat.height, 1.0f);
  EXPECT_EQ(flat.angle, 0.0f);
}

}  // namespace
}  // namespace kyv::staff
