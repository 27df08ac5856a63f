// The vertical ranges of a page's staves and a staff's neighbours.
#include "staff/base/staff_ranges.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace staff_ranges_test {
namespace {

using testing::staff_at;

TEST(StaffRanges, ClosestStavesAboveAndBelow) {
  const MultiStaff first({staff_at({0, 10}, 300, 10), staff_at({0, 10}, 100, 10)}, std::vector<RotatedBoundingBox>{});
  const MultiStaff second({staff_at({0, 10}, 500, 10)}, std::vector<RotatedBoundingBox>{});
  const std::vector<StaffRange> r = staff_ranges_of_page({second, first});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], (std::pair<float, float>{100, 140}));
  EXPECT_EQ(r[2], (std::pair<float, float>{500, 540}));

  EXPECT_EQ(lowest_bottom_above(r, 50), 0.0f);     // above every staff
  EXPECT_EQ(lowest_bottom_above(r, 300), 140.0f);  // its own top is not strictly above
  EXPECT_EQ(lowest_bottom_above(r, 301), 340.0f);
  EXPECT_EQ(highest_top_below(r, 340), 500.0f);  // its own bottom is not below itself
  EXPECT_EQ(highest_top_below(r, 600), 1e12f);
}

}  // namespace
}  // namespace staff_ranges_test
}  // namespace kyv::staff
