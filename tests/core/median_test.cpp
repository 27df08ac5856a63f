/*
 * Checks the upper, lower and middle medians of small unsorted vectors of ints and bytes, the
 * empty one included.
 */
#include "core/median.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kyv {
namespace {

// {5, 1, 4, 2} sorts to 1, 2, 4, 5, so lower takes 2 and upper 4; an odd count has one middle,
// which both give.
TEST(Medians, UpperAndLowerTakeOneOfTheTwoMiddleValues) {
  EXPECT_EQ(upper_median(std::vector<int>{5, 1, 4, 2}), 4);
  EXPECT_EQ(lower_median(std::vector<int>{5, 1, 4, 2}), 2);
  EXPECT_EQ(upper_median(std::vector<int>{3, 9, 1}), 3);
  EXPECT_EQ(lower_median(std::vector<int>{3, 9, 1}), 3);
  EXPECT_EQ(lower_median(std::vector<int>{7}), 7);
  EXPECT_EQ(upper_median(std::vector<int>{}), std::nullopt);
  EXPECT_EQ(lower_median(std::vector<int>{}), std::nullopt);
}

TEST(Medians, TheMiddleMedianHalvesInTheResultsArithmetic) {
  EXPECT_DOUBLE_EQ(middle_median(std::vector<int>{1, 2, 3, 4}), 2.5);
  EXPECT_DOUBLE_EQ(middle_median(std::vector<int>{1, 2, 9}), 2.0);
  EXPECT_DOUBLE_EQ(middle_median(std::vector<int>{}), 0.0);
  // Bytes halve as whole numbers, rounding down, and their sum does not wrap.
  EXPECT_EQ(middle_median<std::uint8_t>(std::vector<std::uint8_t>{1, 2}), 1);
  // 250 + 255 is 505, which halves to 252; wrapped to a byte it would be 249 and give 124.
  EXPECT_EQ(middle_median<std::uint8_t>(std::vector<std::uint8_t>{250, 255}), 252);
  EXPECT_EQ(middle_median<std::uint8_t>(std::vector<std::uint8_t>{10, 20, 200}), 20);
}

}  // namespace
}  // namespace kyv
