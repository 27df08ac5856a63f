// The closing bar line of a system and the lower half of a fused grand staff.
#include "pipeline/page_text/marks/bar_cuts.hpp"

#include <gtest/gtest.h>

namespace kyv::pipeline::page_text {
namespace {

TEST(BarCuts, ClosingCutStandsSixUnitsFromTheRightEnd) {
  EXPECT_DOUBLE_EQ(*closing_bar_cut({100, 148, 50, 2000, 12}), 1928.0);
  // A unit below one pixel counts as one.
  EXPECT_DOUBLE_EQ(*closing_bar_cut({100, 102, 10, 100, 0.5}), 94.0);
}

TEST(BarCuts, ALowerHalfBorrowsTheBarsAbove) {
  using M = std::vector<std::optional<std::size_t>>;
  EXPECT_EQ(bars_from_above(4, M{0, 2}, {1, 0}), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // Matched to the last page staff, or to none: no staff below to mark.
  EXPECT_EQ(bars_from_above(3, M{2}, {1}), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(bars_from_above(3, M{std::nullopt}, {1}), (std::vector<std::uint8_t>{0, 0, 0}));
  // Only the common length of the two lists is read.
  EXPECT_EQ(bars_from_above(3, M{0, 1}, {1}), (std::vector<std::uint8_t>{0, 1, 0}));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
