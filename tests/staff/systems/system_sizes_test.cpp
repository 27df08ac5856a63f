// Size corrections of the Step 9 groups.
#include "staff/systems/system_sizes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::staff_at;

RotatedBoundingBox spanning(float top, float bottom) { return testing::spanning(20, top, bottom); }
using testing::staff_counts;

// Staves of unit 10 (40 px tall) whose tops start at `top` and follow the
// given gaps between one staff's bottom line and the next one's top line.
std::vector<Staff> staves_from(float top, const std::vector<float>& gaps) {
  std::vector<Staff> staves{staff_at({0, 500}, top, 10)};
  for (float g : gaps) {
    top += 40.0f + g;
    staves.push_back(staff_at({0, 500}, top, 10));
  }
  return staves;
}

// A group of `count` staves 60 px apart with one box over all of them, or,
// with halves set, one box over each half (so that none encloses the group).
MultiStaff group_at(float top, std::size_t count, bool halves = false) {
  std::vector<Staff> staves = staves_from(top, std::vector<float>(count - 1, 60.0f));
  const float bottom = staves.back().max_y;
  std::vector<RotatedBoundingBox> boxes;
  if (halves) {
    const float middle = staves[count / 2 - 1].max_y;
    boxes = {spanning(top, middle), spanning(staves[count / 2].min_y, bottom)};
  } else {
    boxes = {spanning(top, bottom)};
  }
  return MultiStaff(std::move(staves), std::move(boxes));
}

MultiStaff single_at(float top) { return MultiStaff({staff_at({0, 500}, top, 10)}, std::vector<RotatedBoundingBox>{}); }

using Counts = std::vector<std::size_t>;

TEST(SplitAtCommonSize, AnUnenclosedMultipleOfTheCommonSizeIsSplit) {
  const auto split = split_at_common_size({group_at(0, 4), group_at(500, 4), group_at(1000, 8, true)});
  ASSERT_EQ(staff_counts(split), (Counts{4, 4, 4, 4}));
  // Each chunk keeps the boxes that reach it.
  EXPECT_EQ(split[2].connectors.size(), 1u);
  EXPECT_EQ(split[2].staves.front().min_y, 1000.0f);
  EXPECT_EQ(split[3].connectors.size(), 1u);

  // 6 is no multiple of 4; a count seen once sets no size; a box over all
  // eight staves holds them together.
  EXPECT_EQ(staff_counts(split_at_common_size({group_at(0, 4), group_at(500, 4), group_at(1000, 6, true)})),
            (Counts{4, 4, 6}));
  EXPECT_EQ(staff_counts(split_at_common_size({group_at(0, 2), group_at(500, 4), group_at(1000, 8, true)})),
            (Counts{2, 4, 8}));
  EXPECT_EQ(staff_counts(split_at_common_size({group_at(0, 4), group_at(500, 4), group_at(1000, 8)})),
            (Counts{4, 4, 8}));
}

TEST(SplitAtCommonSize, AOneLineStaffLeavesTheListAlone) {
  MultiStaff mixed = group_at(1000, 8, true);
  mixed.staves[3].mark_one_line_percussion();
  EXPECT_EQ(staff_counts(split_at_common_size({group_at(0, 4), group_at(500, 4), mixed})), (Counts{4, 4, 8}));
}

TEST(SplitWeldedSystems, WideBoundaryGapsSplitWithAWitnessOrBeyondOneBrace) {
  // Gaps 10, 10, 40, 10, 10: three and three.
  const std::vector<Staff> six = staves_from(0, {10, 10, 40, 10, 10});
  const MultiStaff welded(six, std::vector<RotatedBoundingBox>{spanning(0, six.back().max_y)});
  EXPECT_EQ(staff_counts(split_welded_systems({welded})), (Counts{6}));

  const std::vector<Staff> three = staves_from(1000, {10, 10});
  const MultiStaff witness(three, std::vector<RotatedBoundingBox>{spanning(1000, three.back().max_y)});
  const auto split = split_welded_systems({welded, witness});
  ASSERT_EQ(staff_counts(split), (Counts{3, 3, 3}));
  EXPECT_EQ(split[1].staves.front().min_y, six[3].min_y);

  // A witness without a box does not count.
  const MultiStaff bare(three, std::vector<RotatedBoundingBox>{});
  EXPECT_EQ(staff_counts(split_welded_systems({welded, bare})), (Counts{6, 3}));

  // Eight staves are more than one brace may cover: split without a witness.
  const std::vector<Staff> eight = staves_from(0, {10, 10, 10, 40, 10, 10, 10});
  const MultiStaff tall(eight, std::vector<RotatedBoundingBox>{spanning(0, eight.back().max_y)});
  EXPECT_EQ(staff_counts(split_welded_systems({tall})), (Counts{4, 4}));

  // Even gaps weld nothing.
  const std::vector<Staff> even = staves_from(0, {30, 30, 30, 30, 30, 30, 30});
  EXPECT_EQ(staff_counts(split_welded_systems(
                {MultiStaff(even, std::vector<RotatedBoundingBox>{spanning(0, even.back().max_y)})})),
            (Counts{8}));
}

TEST(JoinCloseGroups, NothingWithoutAConnectedGroup) {
  // Staves 2 units apart and no connector at all.
  const auto groups = std::vector<MultiStaff>{single_at(0), single_at(60), single_at(120)};
  EXPECT_EQ(staff_counts(join_close_group_stage(groups, 10)), (Counts{1, 1, 1}));
}

TEST(JoinCloseGroups, FoldsUpToTheWidestConnectedSize) {
  // A connected pair (inner gap 60, so gap = 60 + 12.5), a single 60 px under
  // it, and two singles 60 px apart far below.
  const std::vector<MultiStaff> groups{group_at(100, 2), single_at(300), single_at(600), single_at(700)};
  EXPECT_EQ(staff_counts(join_close_group_stage(groups, 10)), (Counts{2, 1, 2}));
  // Without a limit the single folds into the pair; the groups still differ.
  EXPECT_EQ(staff_counts(join_close_groups(groups, kNoStaffLimit, 72.5f)), (Counts{3, 2}));
  // A gap just too wide, and two groups with boxes, fold nothing.
  EXPECT_EQ(staff_counts(join_close_groups({single_at(0), single_at(72.6f + 40)}, 2, 72.5f)), (Counts{1, 1}));
  EXPECT_EQ(staff_counts(join_close_groups({group_at(0, 2), group_at(200, 2)}, kNoStaffLimit, 100)), (Counts{2, 2}));
}

TEST(JoinCloseGroups, NoLimitWinsWhenOnlyItMakesTheGroupsEqual) {
  // Systems of three staves: in the first the connector reached two of them,
  // in the second none.
  const std::vector<MultiStaff> groups{group_at(0, 2), single_at(200), single_at(1000), single_at(1100),
                                       single_at(1200)};
  EXPECT_EQ(staff_counts(join_close_groups(groups, 2, 72.5f)), (Counts{2, 1, 2, 1}));
  EXPECT_EQ(staff_counts(join_close_group_stage(groups, 10)), (Counts{3, 3}));
  // When the widest size already makes them equal, it stands.
  const std::vector<MultiStaff> pairs{group_at(0, 2), single_at(1000), single_at(1100)};
  EXPECT_EQ(staff_counts(join_close_group_stage(pairs, 10)), (Counts{2, 2}));
}

}  // namespace
}  // namespace kyv::staff
