// Step 9's grouping of a page's staves into systems.
#include "staff/systems/systems.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::spanning;
using testing::staff_counts;

// A staff of unit 10 from x `start` to 900, sampled every 50 px, top line at `top`.
Staff staff_from(float start, float top) {
  std::vector<StaffPoint> points;
  for (float x = start; x <= 900.0f; x += 50.0f) points.push_back(testing::lines_at(x, top, 10));
  return Staff(std::move(points));
}

// The same staff read as under a choir bracket: the pair ladder keeps such
// staves apart, so a grouping shows its staves unfused.
Staff choir_from(float start, float top) {
  Staff s = staff_from(start, top);
  s.connector_kind = ConnectorKind::bracket;
  return s;
}

const StaffSwitches kOn{};

TEST(FusePairs, NoStavesNoSystemsAndOneStaffOneSystem) {
  PairVerdicts pairs;
  pairs.systems = {{PairFacts{}}};
  EXPECT_TRUE(fuse_pairs({}, {spanning(95, 95, 245)}, nullptr, kOn, nullptr, &pairs, nullptr).empty());
  EXPECT_EQ(pairs.systems.size(), 1u);  // untouched

  const auto one = fuse_pairs({staff_from(100, 100)}, {spanning(95, 95, 245)}, nullptr, kOn, nullptr, &pairs, nullptr);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].staves.size(), 1u);
  EXPECT_TRUE(one[0].connectors.empty());
  EXPECT_EQ(pairs.systems, (std::vector<std::vector<PairFacts>>{{PairFacts{}}}));
}

TEST(FusePairs, ABoxAtTheLeftEndJoinsTwoStaves) {
  const std::vector<Staff> staves{choir_from(100, 100), choir_from(100, 200)};
  const RotatedBoundingBox joint = spanning(102, 95, 245);
  const auto systems = fuse_pairs(staves, {joint}, nullptr, kOn, nullptr, nullptr, nullptr);
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems[0].staves.size(), 2u);
  ASSERT_EQ(systems[0].connectors.size(), 1u);
  EXPECT_EQ(systems[0].connectors[0].cx, 102.0f);

  // Candidates only: a box 3 units wide, or 2 units tall, joins nothing.
  EXPECT_EQ(fuse_pairs(staves, {spanning(102, 95, 245, 30)}, nullptr, kOn, nullptr, nullptr, nullptr).size(), 2u);
  EXPECT_EQ(fuse_pairs(staves, {spanning(102, 125, 145)}, nullptr, kOn, nullptr, nullptr, nullptr).size(), 2u);
}

// The reach at the pair's left end: left of min x_min + 3u (130 here) a box
// must cover either staff at all, right of it half of each.
TEST(BoxJoinsPair, ReachOnBothSidesOfTheMargin) {
  const Staff upper = staff_from(100, 100);
  const Staff lower = staff_from(100, 200);
  struct Case {
    const char* what;
    RotatedBoundingBox box;
    bool joins;
  };
  const Case cases[] = {
      {"left of both starts, a tenth of the lower staff", spanning(95, 95, 204), true},
      {"on the margin", spanning(130, 95, 204), true},
      {"just right of the margin", spanning(131, 95, 204), false},
      {"right of the margin over half of each", spanning(160, 115, 222), true},
      {"right of the margin, a little short", spanning(160, 121, 219), false},
      {"covering neither staff", spanning(95, 150, 190), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(box_joins_pair(c.box, upper, lower, true), c.joins);
  }
}

TEST(BoxJoinsPair, AReachingBoxStillNeedsTheLineColumns) {
  // Samples 100 px apart: at x 160 the nearest lie 40 px away, beyond the
  // box widened by two units.
  const Staff upper = testing::staff_at({100, 200, 300}, 100, 10);
  const Staff lower = testing::staff_at({100, 200, 300}, 200, 10);
  EXPECT_FALSE(box_joins_pair(spanning(160, 95, 245), upper, lower, true));
  EXPECT_TRUE(box_joins_pair(spanning(180, 95, 245), upper, lower, true));
  // Where one staff has no sample near the box, the one-sample test answers.
  const Staff early = testing::staff_at({40, 100, 200}, 100, 10);
  const Staff late = testing::staff_at({150, 200, 300}, 200, 10);
  EXPECT_TRUE(box_joins_pair(spanning(45, 130, 220), early, late, true));
  EXPECT_FALSE(box_joins_pair(spanning(45, 130, 219), early, late, true));
}

TEST(BoxJoinsPair, OneSidedOnlyWithShortNearby) {
  // The lower staff starts 40 px right: its sample there is within reach of
  // the box's x, but the widened box misses its lines.
  const Staff upper = staff_from(100, 100);
  const Staff lower = staff_from(140, 200);
  const RotatedBoundingBox b = spanning(102, 95, 245);
  EXPECT_TRUE(box_joins_pair(b, upper, lower, true));
  EXPECT_TRUE(box_joins_pair(b, lower, upper, true));
  EXPECT_FALSE(box_joins_pair(b, upper, lower, false));
  // Reaching under half of the missed staff is not enough.
  EXPECT_FALSE(box_joins_pair(spanning(102, 95, 219), upper, lower, true));

  StaffSwitches off;
  off.connector_short_nearby = false;
  EXPECT_EQ(fuse_pairs({upper, lower}, {b}, nullptr, kOn, nullptr, nullptr, nullptr).size(), 1u);
  EXPECT_EQ(fuse_pairs({upper, lower}, {b}, nullptr, off, nullptr, nullptr, nullptr).size(), 2u);
}

TEST(FusePairs, ThreeStavesChainIntoOneSystemEachHeldOnce) {
  const std::vector<Staff> staves{staff_from(100, 100), staff_from(100, 200), staff_from(100, 300)};
  const auto systems =
      fuse_pairs(staves, {spanning(102, 95, 245), spanning(102, 195, 345)}, nullptr, kOn, nullptr, nullptr, nullptr);
  ASSERT_EQ(systems.size(), 1u);
  ASSERT_EQ(systems[0].staves.size(), 3u);
  EXPECT_EQ(systems[0].staves[0].min_y, 100.0f);
  EXPECT_EQ(systems[0].staves[1].min_y, 200.0f);
  EXPECT_EQ(systems[0].staves[2].min_y, 300.0f);
  EXPECT_EQ(systems[0].connectors.size(), 2u);
}

TEST(FusePairs, SystemsComeBackInPageOrder) {
  // Step 7's order is not the page's: the lower system is listed first.
  const std::vector<Staff> staves{choir_from(100, 500), choir_from(100, 600), choir_from(100, 100),
                                  choir_from(100, 200)};
  PairVerdicts pairs;
  const auto systems =
      fuse_pairs(staves, {spanning(102, 495, 645), spanning(102, 95, 245)}, nullptr, kOn, nullptr, &pairs, nullptr);
  ASSERT_EQ(staff_counts(systems), (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(systems[0].staves[0].min_y, 100.0f);
  EXPECT_EQ(systems[1].staves[0].min_y, 500.0f);
  // The pair record keeps the group order of the grouping.
  ASSERT_EQ(pairs.systems.size(), 2u);
  EXPECT_EQ(pairs.fuse_at, (std::vector<std::vector<bool>>{{false, false}, {false, false}}));
}

TEST(FusePairs, TwoUnreadStavesOfAPageNoWiderThanTwoFuse) {
  const std::vector<Staff> staves{staff_from(100, 100), staff_from(100, 200)};
  PairVerdicts pairs;
  const auto systems = fuse_pairs(staves, {spanning(102, 95, 245)}, nullptr, kOn, nullptr, &pairs, nullptr);
  ASSERT_EQ(staff_counts(systems), std::vector<std::size_t>{1});
  EXPECT_TRUE(systems[0].staves[0].grand_staff);
  EXPECT_EQ(systems[0].staves[0].samples[0].ys.size(), 10u);
  EXPECT_EQ(pairs.by[0][0], PairRung::ceiling);
}

TEST(FusePairs, AOneLineStaffJoinsTheSystemBelowIt) {
  Staff line = testing::staff_at({100, 500, 900}, 80, 10);  // middle line at 100
  line.mark_one_line_percussion();
  const std::vector<Staff> staves{line, choir_from(100, 200), choir_from(100, 300)};
  StaffSwitches short_reach;
  short_reach.perc_reach = false;
  // 10 units under the line: within either reach.
  EXPECT_EQ(
      staff_counts(fuse_pairs(staves, {spanning(102, 195, 345)}, nullptr, short_reach, nullptr, nullptr, nullptr)),
      (std::vector<std::size_t>{3}));
}

}  // namespace
}  // namespace kyv::staff
