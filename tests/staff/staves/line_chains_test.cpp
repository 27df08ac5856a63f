#include "staff/staves/line_chains.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "staff/staves/anchors.hpp"

namespace kyv::staff {
namespace {

using testing::box;

struct ChainCase {
  const char* name;
  std::vector<RotatedBoundingBox> fragments;
  float u;
  std::vector<std::size_t> fragments_per_line;
};

TEST(ConnectStaffLines, ChainsFragmentsThatContinueOneLine) {
  const ChainCase cases[] = {
      {"no fragments", {}, 2.0f, {}},
      {"one fragment narrower than u / 5", {box(100, 50, 0.3f, 2)}, 2.0f, {}},
      // The second starts 8 px after the first ends; each gap to the midpoint is 4 <= 5u.
      {"gap under 5u", {box(100, 50, 20, 2), box(128, 50, 20, 2)}, 2.0f, {2}},
      // Its left end lies exactly 5u past the chain's right end: the chain is swept away.
      {"gap of 5u", {box(100, 50, 20, 2), box(130, 50, 20, 2)}, 2.0f, {1, 1}},
      {"centre lines miss by more than u / 3", {box(100, 50, 20, 2), box(120, 51, 20, 2)}, 2.0f, {1, 1}},
      {"lines ordered by their first fragment", {box(300, 40, 20, 2), box(100, 60, 20, 2)}, 2.0f, {1, 1}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<StaffLineSegment> lines = connect_staff_lines(c.fragments, c.u);
    ASSERT_EQ(lines.size(), c.fragments_per_line.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].index, i);
      EXPECT_EQ(lines[i].fragments.size(), c.fragments_per_line[i]);
      if (i > 0) {
        EXPECT_LE(lines[i - 1].fragments.front().cy, lines[i].fragments.front().cy);
      }
    }
  }
}

TEST(ConnectStaffLines, AFragmentContinuingTwoChainsJoinsBothAndTheLinesCross) {
  const float u = 3.0f;  // lines meet within 1 px
  const std::vector<RotatedBoundingBox> f = {box(10, 100, 20, 1), box(10, 101.5f, 20, 1), box(40, 100.75f, 20, 1)};
  const std::vector<StaffLineSegment> lines = connect_staff_lines(f, u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].fragments.size(), 2u);
  EXPECT_EQ(lines[1].fragments.size(), 2u);
  EXPECT_TRUE(lines[0].is_overlapping(lines[1]));
  EXPECT_TRUE(are_lines_crossing(lines));
}

// Three lines a staff space apart, as a page of staff size 16 is segmented.
// Where the middle line's fragment was cut at 100 px, its last two pixels are
// a stub whose fitted box leans 27 degrees: extended along that lean it meets
// the bottom line's chain and, past it, the top line's fragment, and the
// bottom line went on along the top line.
TEST(ConnectStaffLines, AStubThatLeansCarriesNoChainOntoAnotherLine) {
  const float u = 10.3f;
  const std::vector<RotatedBoundingBox> f = {
      box(217, 111, 100, 1),    box(317, 111, 100, 1),    box(422, 110.6f, 100, 1.8f, -0.62f),
      box(217, 121.5f, 100, 1), box(317, 121.5f, 100, 1), box(367.8f, 121.1f, 2.2f, 0.9f, -26.57f),
      box(217, 131.5f, 100, 1), box(317, 131.5f, 100, 1),
  };
  const std::vector<StaffLineSegment> lines = connect_staff_lines(f, u);
  ASSERT_EQ(lines.size(), 3u);
  const float heights[] = {111.0f, 121.5f, 131.5f};
  const std::size_t counts[] = {3, 3, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].fragments.size(), counts[i]);
    for (const RotatedBoundingBox& b : lines[i].fragments) EXPECT_NEAR(b.cy, heights[i], 0.6f);
  }
  // A short piece of a tilted line still continues it: along its partner's
  // angle. The stub lies on the line 8 degrees down, at 100 + 58 tan 8 =
  // 108.15; extended level it would miss the line by 4 px (more than u / 3).
  const std::vector<RotatedBoundingBox> tilted = {box(100, 100, 100, 1, 8.0f), box(158, 108.15f, 6, 1, -40.0f)};
  EXPECT_EQ(connect_staff_lines(tilted, u).size(), 1u);
}

TEST(LineHelpers, ExtrapolationFragmentLookupAndMerge) {
  EXPECT_NEAR(get_center_extrapolated_for_box(box(100, 50, 20, 2, 45.0f), 110.0), 60.0, 1e-9);

  const StaffLineSegment line(3, {box(130, 10, 20, 2), box(100, 12, 20, 2)});
  EXPECT_EQ(line.fragments.front().cx, 100.0f);  // sorted by x
  ASSERT_NE(line.get_at(80.0), nullptr);         // the 10 px tolerance
  EXPECT_EQ(line.get_at(80.0)->cx, 100.0f);
  ASSERT_NE(line.get_at(115.0), nullptr);
  EXPECT_EQ(line.get_at(115.0)->cx, 100.0f);  // both reach; the first wins
  EXPECT_EQ(line.get_at(150.0)->cx, 130.0f);
  EXPECT_EQ(line.get_at(151.0), nullptr);

  const StaffLineSegment other(7, {box(130.0005f, 10, 20, 2), box(300, 11, 20, 2)});
  const StaffLineSegment merged = line.merge(other);
  EXPECT_EQ(merged.index, 3u);
  ASSERT_EQ(merged.fragments.size(), 3u);  // the near twin at 130 is taken once
  EXPECT_EQ(merged.fragments.back().cx, 300.0f);
  EXPECT_FLOAT_EQ(merged.min_x, 90.0f);
  EXPECT_FLOAT_EQ(merged.max_x, 310.0f);
}

}  // namespace
}  // namespace kyv::staff
