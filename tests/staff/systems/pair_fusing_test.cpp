// Fusing of bound staff pairs and their twin heads.
#include "staff/systems/pair_fusing.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "staff/base/units.hpp"

namespace kyv::staff {
namespace {

using testing::note_at;
using testing::staff_at;

// Lines 100..140 and 200..240, unit 10.
Staff upper_staff() { return staff_at({0, 100, 200, 300}, 100, 10); }
Staff lower_staff() { return staff_at({0, 100, 200, 300}, 200, 10); }

std::vector<float> note_ys(const Staff& s) {
  std::vector<float> ys;
  for (const Note* n : s.get_notes()) ys.push_back(n->head.cy);
  return ys;
}

TEST(TwinHeads, ATwinStaysWithTheNearerLinesAndWithTheUpperStaffOnATie) {
  Staff a = upper_staff();
  Staff b = lower_staff();
  // 30 px from each staff; 40 and 20 px; 0.6 px apart: no twins.
  a.symbols = {note_at(50, 170), BarLine{}, note_at(150, 180), note_at(250, 175)};
  b.symbols = {note_at(50.4f, 170.4f), note_at(150, 180), note_at(250.6f, 175)};
  const auto [ka, kb] = drop_twin_heads(a, b);
  EXPECT_EQ(note_ys(ka), (std::vector<float>{170, 175}));
  EXPECT_EQ(note_ys(kb), (std::vector<float>{180, 175}));
  EXPECT_EQ(ka.symbols.size(), 3u);  // the bar line stays
}

TEST(TwinHeads, MatchingTakesEachPointOnce) {
  const std::vector<Point> a{{10, 10}, {10, 10}, {50, 50}};
  const std::vector<Point> b{{10.5f, 9.5f}, {10.2f, 10}, {50.51f, 50}};
  EXPECT_EQ(match_twin_points(a, b), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}}));
  EXPECT_TRUE(farther_from_range(95, 100, 140, 90, 130));
  EXPECT_FALSE(farther_from_range(170, 100, 140, 200, 240));  // 30 against 30
}

TEST(FuseMarkedPairs, AFusedPairIsOneStaffWithTheUnitOfItsHalves) {
  Staff a = upper_staff();
  Staff b = lower_staff();
  a.symbols = {note_at(50, 170), note_at(150, 120)};
  b.symbols = {note_at(50, 170), note_at(150, 220)};
  const MultiStaff system({a, b}, std::vector<RotatedBoundingBox>{testing::box(5, 170, 4, 150)});

  const MultiStaff fused = fuse_marked_pairs(system, {true, false}, true);
  ASSERT_EQ(fused.staves.size(), 1u);
  const Staff& f = fused.staves[0];
  EXPECT_TRUE(f.grand_staff);
  EXPECT_EQ(f.samples.front().ys.size(), 10u);
  // Later steps read the unit as the space between two lines, whether they
  // take the stored unit, the height or staff_unit.
  EXPECT_FLOAT_EQ(f.unit, 10.0f);
  EXPECT_FLOAT_EQ(f.height, 40.0f);
  EXPECT_FLOAT_EQ(staff_unit(f), 10.0f);
  EXPECT_FLOAT_EQ(f.samples.front().unit, 10.0f);
  EXPECT_EQ(note_ys(f), (std::vector<float>{170, 120, 220}));
  EXPECT_EQ(fused.connectors.size(), 1u);

  // Without the twin rule the head is there twice.
  EXPECT_EQ(fuse_marked_pairs(system, {true, false}, false).staves[0].get_notes().size(), 4u);
}

TEST(FuseMarkedPairs, UnmarkedSystemsAndOneLineStavesAreLeftAlone) {
  Staff line = staff_at({0, 100, 200, 300}, 250, 10);
  line.mark_one_line_percussion();
  const Staff c = staff_at({0, 100, 200, 300}, 400, 10);
  const MultiStaff system({upper_staff(), lower_staff(), line, c}, std::vector<RotatedBoundingBox>{});

  const MultiStaff same = fuse_marked_pairs(system, {false, false, false}, true);
  ASSERT_EQ(same.staves.size(), 4u);
  EXPECT_FALSE(same.staves[0].grand_staff);

  // Slots count the five-line staves: slot 1 (the lower staff and c) would
  // fuse across the one-line staff, but slot 0 has taken the lower staff.
  const MultiStaff fused = fuse_marked_pairs(system, {true, true, false}, true);
  ASSERT_EQ(fused.staves.size(), 3u);
  EXPECT_TRUE(fused.staves[0].grand_staff);
  EXPECT_EQ(fused.staves[1].kind, StaffKind::one_line);
  EXPECT_EQ(fused.staves[2].min_y, 400.0f);
  EXPECT_FALSE(fused.staves[2].grand_staff);

  // The slot of the line between the lower staff and c fuses those two.
  const MultiStaff lower_pair = fuse_marked_pairs(system, {false, true, false}, true);
  ASSERT_EQ(lower_pair.staves.size(), 3u);
  EXPECT_EQ(lower_pair.staves[0].min_y, 100.0f);
  EXPECT_TRUE(lower_pair.staves[1].grand_staff);
  EXPECT_EQ(lower_pair.staves[1].min_y, 200.0f);
  EXPECT_EQ(lower_pair.staves[2].kind, StaffKind::one_line);
}

}  // namespace
}  // namespace kyv::staff
