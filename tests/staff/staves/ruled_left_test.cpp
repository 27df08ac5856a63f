#include "staff/staves/ruled_left.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;

constexpr float kUnit = 10.0f;

// A staff whose five lines run from x 500 to 900, anchored at 700.
RawStaff short_staff(bool from_bar_line = true) {
  std::vector<StaffLineSegment> lines;
  for (int k = 0; k < 5; ++k) lines.emplace_back(k, std::vector{box(700, 100.0f + kUnit * k, 400, 2)});
  const StaffAnchor a(lines, box(700, 120, 3, 44), from_bar_line);
  return RawStaff(0, lines, {a, a});
}

// The page's fragments: the staff's own, and pieces of the given lines
// continuing left from x 495 in four 100 px pieces 5 px apart, down to x 80.
std::vector<RotatedBoundingBox> fragments_with_left_pieces(std::initializer_list<int> continued) {
  std::vector<RotatedBoundingBox> f;
  for (int k = 0; k < 5; ++k) f.push_back(box(700, 100.0f + kUnit * k, 400, 2));
  for (int k : continued)
    for (float right = 495; right > 150; right -= 105) f.push_back(box(right - 50, 100.0f + kUnit * k, 100, 2));
  return f;
}

TEST(RuleLeft, BarLineAnchoredStavesReachTheirLinesInk) {
  const std::vector<RawStaff> r =
      rule_bar_line_anchored_staffs_left({short_staff()}, fragments_with_left_pieces({0, 1, 2, 3, 4}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FLOAT_EQ(r[0].min_x, 80.0f);
  for (const StaffLineSegment& l : r[0].lines) {
    EXPECT_EQ(l.fragments.size(), 5u);
    EXPECT_FLOAT_EQ(l.min_x, 80.0f);
  }
  EXPECT_EQ(r[0].anchors.size(), 2u);
}

TEST(RuleLeft, TheRuleHoldsOnlyWhenAllFiveLinesEndTogetherOneUnitApart) {
  struct Case {
    const char* name;
    RawStaff staff;
    std::vector<RotatedBoundingBox> fragments;
  };
  std::vector<RotatedBoundingBox> sloped = fragments_with_left_pieces({0, 2, 3, 4});
  // Line 1 runs on in one long piece climbing towards line 0: at its left end
  // the two stand closer than half a unit.
  sloped.push_back(box(300, 110.0f - 200.0f * std::tan(1.0f * 3.14159265f / 180.0f), 400, 2, 1.0f));
  const Case cases[] = {
      {"a clef anchor among the bar-line anchors", short_staff(false), fragments_with_left_pieces({0, 1, 2, 3, 4})},
      {"only the top line continues", short_staff(), fragments_with_left_pieces({0})},
      {"nothing left of the lines", short_staff(), fragments_with_left_pieces({})},
      {"two lines meet at the left end", short_staff(), sloped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RawStaff> r = rule_bar_line_anchored_staffs_left({c.staff}, c.fragments);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FLOAT_EQ(r[0].min_x, 500.0f);
    EXPECT_EQ(r[0].lines[0].fragments.size(), 1u);
  }
}

TEST(RuleLeft, ABoxCountedTwiceIsTakenOnce) {
  std::vector<RotatedBoundingBox> f = fragments_with_left_pieces({0, 1, 2, 3, 4});
  f.push_back(box(445.0005f, 100, 100, 2));
  const auto lines = staff_lines_ruled_left_to_their_ink(short_staff().lines, f, kUnit);
  ASSERT_TRUE(lines);
  EXPECT_EQ((*lines)[0].fragments.size(), 5u);
  EXPECT_EQ(staff_pieces_from_where_every_line_has_ink({box(100, 0, 20, 2), box(200, 0, 20, 2)}, 150).size(), 1u);
}

}  // namespace
}  // namespace kyv::staff
