// One-line staves joined to the system they print with.
#include "staff/one_line/one_line_joins.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace one_line_joins_test {
namespace {

using testing::staff_at;
using testing::staff_counts;

constexpr float kUnit = 10.0f;

// A percussion line of unit 10 whose printed (middle) line lies at `line_y`.
MultiStaff percussion_at(float line_y, float x0 = 100, float x1 = 900) {
  Staff s = staff_at({x0, (x0 + x1) / 2, x1}, line_y - 2 * kUnit, kUnit);
  s.mark_one_line_percussion();
  return MultiStaff({s}, std::vector<RotatedBoundingBox>{});
}

MultiStaff system_at(float top, float x0 = 100, float x1 = 900) {
  return MultiStaff({staff_at({x0, x1}, top, kUnit), staff_at({x0, x1}, top + 100, kUnit)},
                    std::vector<RotatedBoundingBox>{});
}

using Counts = std::vector<std::size_t>;

TEST(OneLineJoins, ReachUnderTheLineWithPercReachOnAndOff) {
  struct Case {
    const char* what;
    float units_below;  // of the system's top line under the percussion line
    bool joins_on, joins_off;
  };
  const Case cases[] = {
      {"8 units", 8, true, true},           {"11 units", 11, true, false},
      {"12 units", 12, false, false},       {"3 units: not more than 4", 3, false, false},
      {"4 units exactly", 4, false, false}, {"above the line", -30, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<MultiStaff> page{system_at(500 + c.units_below * kUnit), percussion_at(500)};
    EXPECT_EQ(staff_counts(join_one_line_systems(page, true)), (c.joins_on ? Counts{3} : Counts{2, 1}));
    EXPECT_EQ(staff_counts(join_one_line_systems(page, false)), (c.joins_off ? Counts{3} : Counts{2, 1}));
  }
}

TEST(OneLineJoins, MergedStavesStandInPageOrder) {
  const auto joined = join_one_line_systems({system_at(580), percussion_at(500)}, true);
  ASSERT_EQ(staff_counts(joined), (Counts{3}));
  EXPECT_EQ(joined[0].staves[0].kind, StaffKind::one_line);
  EXPECT_EQ(joined[0].staves[1].min_y, 580.0f);
}

TEST(OneLineJoins, AnUpperLineJoinsThroughTheLowerOne) {
  // Lines 2.5 units apart; the system lies 11.5 units under the lower line,
  // out of the upper line's reach.
  const std::vector<MultiStaff> page{percussion_at(475), system_at(615), percussion_at(500)};
  const auto joined = join_one_line_systems(page, true);
  ASSERT_EQ(staff_counts(joined), (Counts{4}));
  EXPECT_EQ(joined[0].staves[0].printed_line_y(), 475.0f);
  // Without the lower line the upper one stays alone.
  EXPECT_EQ(staff_counts(join_one_line_systems({percussion_at(475), system_at(615)}, true)), (Counts{2, 1}));
}

TEST(OneLineJoins, ANarrowOverlapOrAStaffWithoutWidthStaysAlone) {
  // The line runs 100..900; the system overlaps it over 390 px, less than half.
  EXPECT_EQ(staff_counts(join_one_line_systems({system_at(580, 510, 1500), percussion_at(500)}, true)), (Counts{2, 1}));
  EXPECT_EQ(staff_counts(join_one_line_systems({system_at(580, 500, 1500), percussion_at(500)}, true)), (Counts{3}));
  EXPECT_EQ(staff_counts(join_one_line_systems({system_at(580), percussion_at(500, 300, 300)}, true)), (Counts{2, 1}));
}

}  // namespace
}  // namespace one_line_joins_test
}  // namespace kyv::staff
