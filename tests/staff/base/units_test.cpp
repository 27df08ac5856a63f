/*
 * Follows the line spacing from one sample to a staff, a page and a system. Gaps are averaged
 * within a sample, and medians are then taken over a staff's samples and over a page's staves. The
 * fallbacks differ by level: 0 for a sample without gaps, the stored unit for a staff without
 * samples, and 1 for a page or system without staves.
 */
#include "staff/base/units.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::lines_at;
using testing::note_at;
using testing::staff_at;
using testing::staff_of_units;

TEST(SampleLineGap, MeanGapWithoutTheWideOneOfAGrandStaff) {
  struct Case {
    std::vector<double> ys;
    float gap;
  };
  // In the ten-line case a plain mean would be 110 / 9, about 12.2; leaving out the gap of 30
  // gives 80 / 8 = 10.
  for (const Case& c : {Case{{}, 0}, Case{{5}, 0}, Case{{0, 10, 20, 30, 40}, 10},
                        Case{{0, 10, 20, 30, 40, 70, 80, 90, 100, 110}, 10}, Case{{0, 10, 21, 30, 42}, 10.5f}})
    EXPECT_FLOAT_EQ(sample_line_gap(c.ys), c.gap);
}

TEST(StaffUnit, MedianOverSamples) {
  EXPECT_FLOAT_EQ(staff_unit(staff_of_units({10, 30, 11})), 11.0f);
  EXPECT_FLOAT_EQ(staff_unit(staff_of_units({11, 10})), 10.5f);
  Staff bare;
  bare.unit = 7;
  EXPECT_EQ(staff_unit(bare), 7.0f);  // the stored unit without samples
}

// A fused grand staff: its unit is the line spacing of its halves, whichever
// way a later step asks for it; the 60 px between the two staves is no gap
// between lines.
TEST(StaffUnit, AGrandStaffKeepsTheLineSpacingOfItsHalves) {
  const Staff upper = staff_at({0, 100, 200}, 100, 10);
  const Staff lower = staff_at({0, 100, 200}, 200, 10);  // 60 px below the upper staff's bottom line
  const Staff grand = upper.merge(lower);
  ASSERT_EQ(grand.samples.front().ys.size(), 10u);
  EXPECT_FLOAT_EQ(grand.samples.front().unit, 10.0f);
  EXPECT_FLOAT_EQ(grand.unit, 10.0f);
  // Four line gaps, not the 140 px from the top line to the bottom one.
  EXPECT_FLOAT_EQ(grand.height, 40.0f);
  EXPECT_FLOAT_EQ(staff_unit(grand), 10.0f);
}

TEST(MedianStaffUnit, OverEveryStaffOfThePage) {
  const MultiStaff a({staff_of_units({10}), staff_of_units({14})}, std::vector<RotatedBoundingBox>{});
  const MultiStaff b({staff_of_units({12}), staff_of_units({20})}, std::vector<RotatedBoundingBox>{});
  // All staves are pooled: 10, 12, 14, 20 give 13, where a median of the two systems' medians, 12
  // and 16, would give 14.
  EXPECT_FLOAT_EQ(median_staff_unit({a, b}), 13.0f);
  EXPECT_FLOAT_EQ(median_staff_unit({}), 1.0f);
  EXPECT_FLOAT_EQ(median_staff_unit({MultiStaff{}, MultiStaff{}}), 1.0f);
}

TEST(SystemGeometry, ExtentUnitAndHeads) {
  Staff top = staff_at({50, 400}, 100, 10);
  Staff bottom = staff_at({30, 380}, 200, 12);
  top.symbols = {note_at(70, 120), BarLine{}, note_at(60, 110)};
  bottom.symbols = {note_at(40, 210)};
  const SystemGeometry g = system_geometry(MultiStaff({top, bottom}, std::vector<RotatedBoundingBox>{}));
  EXPECT_EQ(g.min_x, 30.0f);
  EXPECT_EQ(g.max_x, 400.0f);
  EXPECT_FLOAT_EQ(g.unit, 12.0f);
  // Heads keep staff and symbol order, unsorted, and the bar line adds no x.
  EXPECT_EQ(g.notehead_xs, (std::vector<float>{70, 60, 40}));

  const SystemGeometry tiny =
      system_geometry(MultiStaff({staff_at({0, 10}, 0, 0.5f)}, std::vector<RotatedBoundingBox>{}));
  // A unit of 0.5 is raised to 1.
  EXPECT_EQ(tiny.unit, 1.0f);

  const SystemGeometry empty = system_geometry(MultiStaff{});
  // With no staves the extent is inverted, min_x above max_x, so it must not be used as a width.
  EXPECT_EQ(empty.min_x, std::numeric_limits<float>::max());
  EXPECT_EQ(empty.max_x, std::numeric_limits<float>::lowest());
  EXPECT_EQ(empty.unit, 1.0f);
  EXPECT_TRUE(empty.notehead_xs.empty());
}

}  // namespace
}  // namespace kyv::staff
