/*
 * Builds staff records from small fixtures and checks what one level derives from the level below
 * it. Line positions give a StaffPoint its unit, points give a Staff its extent, unit and height,
 * and staves with connectors form a MultiStaff. The later tests merge, fuse, split and filter such
 * systems, telling the resulting staves apart by top, left end or kind.
 */
#include "staff/base/records.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::lines_at;
using testing::note_at;
using testing::staff_at;
using testing::staff_of_units;

// The result must be tested before use: four or six lines give no point at all, while an empty
// list gives a valid point with unit 0.
TEST(StaffPoint, CreateNeedsAMultipleOfFiveLines) {
  EXPECT_FALSE(StaffPoint::create(0, {1, 2, 3, 4}, 0));
  EXPECT_FALSE(StaffPoint::create(0, {1, 2, 3, 4, 5, 6}, 0));

  const auto bare = StaffPoint::create(7, {}, 0);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->ys.empty());
  EXPECT_EQ(bare->unit, 0.0f);

  const auto p = StaffPoint::create(12, {100, 110, 121, 130, 140}, 1.5f);
  ASSERT_TRUE(p);
  // The gaps 10, 11, 9 and 10 sum to 40, and 40 / 4 = 10, so the third line being 1 px off does
  // not move the unit.
  EXPECT_FLOAT_EQ(p->unit, 10.0f);
  EXPECT_EQ(p->x, 12.0f);
  EXPECT_EQ(p->angle, 1.5f);
  EXPECT_EQ(p->exact_ys, (std::vector<double>{100, 110, 121, 130, 140}));
}

// Sorted, the lines would run from -10 to 30 and give 40 / 4 = 10 instead of 7.5.
TEST(StaffPoint, UnitIsTheMeanGapInTheOrderGiven) {
  // Not sorted first: the gaps 10, -20, 30, 10 sum to 30.
  EXPECT_FLOAT_EQ(StaffPoint::create(0, {0, 10, -10, 20, 30}, 0)->unit, 7.5f);
}

TEST(Staff, UnitIsTheMedianOfItsPoints) {
  // Sorted, the units are 10, 11, 30, so the outlier 30 has no pull, where a mean would give 17.
  // The height is four gaps, 4 × 11 = 44. With an even count the two middle units are averaged:
  // (11 + 12) / 2 = 11.5.
  const Staff odd = staff_of_units({30, 10, 11});
  EXPECT_FLOAT_EQ(odd.unit, 11.0f);
  EXPECT_FLOAT_EQ(odd.height, 44.0f);
  const Staff even = staff_of_units({10, 30, 11, 12});
  EXPECT_FLOAT_EQ(even.unit, 11.5f);
  EXPECT_FLOAT_EQ(even.height, 46.0f);
}

TEST(Staff, ExtentFollowsThePointsOrderAndAllLines) {
  // The points run from right to left on purpose. min_x and max_x are simply the first and last
  // point's x, so callers must pass points from left to right to get min_x <= max_x. The y extent
  // does search all points: 90 is the top of the second, 105 + 40 = 145 the bottom of the third.
  std::vector<StaffPoint> points{lines_at(400, 100, 10), lines_at(250, 90, 10), lines_at(100, 105, 10)};
  const Staff s(std::move(points));
  EXPECT_EQ(s.min_x, 400.0f);
  EXPECT_EQ(s.max_x, 100.0f);
  EXPECT_EQ(s.min_y, 90.0f);
  EXPECT_EQ(s.max_y, 145.0f);
}

TEST(Staff, WithoutPointsEverythingIsZero) {
  const Staff s{std::vector<StaffPoint>{}};
  EXPECT_EQ(s.min_x, 0.0f);
  EXPECT_EQ(s.max_x, 0.0f);
  EXPECT_EQ(s.min_y, 0.0f);
  EXPECT_EQ(s.max_y, 0.0f);
  EXPECT_EQ(s.unit, 0.0f);
  EXPECT_EQ(s.height, 0.0f);
  EXPECT_EQ(s.kind, StaffKind::five_line);
  EXPECT_FALSE(s.printed_barlines);
}

TEST(MultiStaff, ConstructorStableSortsByTop) {
  Staff low = staff_at({0, 100}, 300, 10);
  Staff high_a = staff_at({0, 100}, 100, 10);
  // Same top as high_a but a left end of 5 instead of 0, which shows that staves with equal tops
  // keep the order they were given in.
  Staff high_b = staff_at({5, 100}, 100, 10);
  const MultiStaff m({low, high_a, high_b}, std::vector<RotatedBoundingBox>{box(1, 2, 3, 4)});
  ASSERT_EQ(m.staves.size(), 3u);
  EXPECT_EQ(m.staves[0].min_x, 0.0f);
  EXPECT_EQ(m.staves[1].min_x, 5.0f);
  EXPECT_EQ(m.staves[2].min_y, 300.0f);
  EXPECT_EQ(m.connectors.size(), 1u);
}

TEST(MultiStaff, MergeTakesSharedStavesAndConnectorsOnce) {
  const Staff shared = staff_at({0, 100}, 100, 10);
  const Staff only_b = staff_at({0, 100}, 200, 10);
  // The same staff twice within one system also collapses to one, not only a staff found in both
  // systems.
  const MultiStaff a({shared, shared}, std::vector<RotatedBoundingBox>{box(5, 150, 4, 120)});
  // Connectors count as duplicates by centre, not by size: the 8 × 60 box at (5, 150) is dropped,
  // while the box at (6, 150) stays although its size equals that of a's box.
  const MultiStaff b({only_b, shared}, std::vector<RotatedBoundingBox>{box(5, 150, 8, 60), box(6, 150, 4, 120)});
  const MultiStaff m = MultiStaff::merge(a, b);
  ASSERT_EQ(m.staves.size(), 2u);
  EXPECT_EQ(m.staves[0].min_y, 100.0f);
  EXPECT_EQ(m.staves[1].min_y, 200.0f);
  ASSERT_EQ(m.connectors.size(), 2u);
  EXPECT_EQ(m.connectors[0].width, 4.0f);  // a's, not b's of the same centre
  EXPECT_EQ(m.connectors[1].cx, 6.0f);
}

TEST(MultiStaff, GrandstaffsFuseStavesAndGatherSymbols) {
  Staff upper = staff_at({0, 50, 100}, 100, 10);
  Staff lower = staff_at({0, 50, 100}, 200, 10);
  upper.symbols.push_back(note_at(20, 120));
  lower.symbols.push_back(note_at(30, 220));
  lower.symbols.push_back(BarLine{box(60, 200, 2, 140)});
  const MultiStaff g =
      MultiStaff::create_grandstaffs(MultiStaff({upper, lower}, std::vector<RotatedBoundingBox>{box(1, 1, 1, 1)}));
  ASSERT_EQ(g.staves.size(), 1u);
  const Staff& fused = g.staves[0];
  EXPECT_TRUE(fused.grand_staff);
  ASSERT_EQ(fused.samples.size(), 3u);
  EXPECT_EQ(fused.samples[0].ys.size(), 10u);
  ASSERT_EQ(fused.symbols.size(), 3u);
  EXPECT_EQ(fused.symbols[0].center().y, 120.0f);
  // The lower staff's symbols follow the upper's. The bar line comes last although its centre, y
  // 200, is above the lower note's 220, so symbols are not ordered by height. Index 1 is the
  // variant's bar line alternative.
  EXPECT_EQ(fused.symbols[2].index(), 1u);
  EXPECT_EQ(g.connectors.size(), 1u);

  const MultiStaff empty;
  EXPECT_TRUE(MultiStaff::create_grandstaffs(empty).staves.empty());
}

TEST(MultiStaff, BreakApartAndOneLineFilters) {
  Staff five = staff_at({0, 100}, 100, 10);
  Staff one = staff_at({0, 100}, 300, 10);
  // Must come before the systems below are built, since they take copies of the staff.
  one.mark_one_line_percussion();
  const std::vector<RotatedBoundingBox> connectors{box(1, 1, 1, 1)};
  const MultiStaff mixed({five, one}, connectors);
  const MultiStaff only_one({one}, connectors);

  const auto parts = MultiStaff::break_apart(mixed);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(parts[0].connectors.empty());
  EXPECT_EQ(parts[1].staves[0].kind, StaffKind::one_line);

  EXPECT_EQ(five_line_count(mixed), 1u);
  // The mixed system loses its one-line staff but keeps its connector; the system left with no
  // staff is dropped whole. Splitting, by contrast, gives one system per staff and leaves the
  // connectors behind.
  const auto kept = without_one_line_staffs({mixed, only_one});
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(kept[0].staves.size(), 1u);
  EXPECT_EQ(kept[0].staves[0].kind, StaffKind::five_line);
  EXPECT_EQ(kept[0].connectors.size(), 1u);
}

TEST(ConnectorKind, Names) {
  EXPECT_EQ(connector_kind_name(ConnectorKind::none), "");
  EXPECT_EQ(connector_kind_name(ConnectorKind::brace), "brace");
  EXPECT_EQ(connector_kind_name(ConnectorKind::bracket), "bracket");
  EXPECT_EQ(connector_kind_name(static_cast<ConnectorKind>(3)), "");
  // The reverse lookup returns an optional, so a caller has to test it before using the kind.
  EXPECT_EQ(connector_kind_from_name("bracket"), ConnectorKind::bracket);
  EXPECT_EQ(connector_kind_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace kyv::staff
