/*
 * Runs a table of small profiles through find_peaks and compares the returned indices exactly,
 * order included. The rows first pin down what counts as a peak, plateaus and short input among
 * them, then the distance, prominence and height filters singly, and last all three together.
 */
#include "staff/staves/peaks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kyv::staff {
namespace {

struct PeakCase {
  // Becomes the end of the gtest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<double> profile;
  // An empty optional leaves that filter unset, which differs from 0.0: a height of 0.0 is a real,
  // inclusive bound.
  std::optional<double> height, distance, prominence;
  std::vector<std::size_t> peaks;
};

class FindPeaks : public ::testing::TestWithParam<PeakCase> {};

TEST_P(FindPeaks, FindsTheExpectedIndices) {
  const PeakCase& c = GetParam();
  EXPECT_EQ(find_peaks(c.profile, c.height, c.distance, c.prominence), c.peaks);
}

constexpr std::nullopt_t none = std::nullopt;

// Distance 2.0 keeps peaks 2 and 4, exactly 2 apart, while 2.5 drops one. In
// prominence_stops_at_a_higher_sample the peak of 3 has lows of 0 on its left and 2.5 before the
// higher 3.2; the greater low counts, so its prominence is 0.5, under the 1.0 asked.
INSTANTIATE_TEST_SUITE_P(
    Profiles, FindPeaks,
    ::testing::Values(PeakCase{"single", {0, 1, 0}, none, none, none, {1}},
                      PeakCase{"flat", {1, 1, 1}, none, none, none, {}},
                      PeakCase{"too_short", {0, 1}, none, none, none, {}},
                      PeakCase{"even_plateau_takes_left_middle", {0, 2, 2, 0}, none, none, none, {1}},
                      PeakCase{"odd_plateau_takes_middle", {0, 2, 2, 2, 0}, none, none, none, {2}},
                      PeakCase{"plateau_ending_in_a_rise", {0, 2, 2, 3, 0}, none, none, none, {3}},
                      PeakCase{"plateau_running_to_the_end", {0, 1, 1}, none, none, none, {}},
                      PeakCase{"distance_not_nearer_keeps_both", {0, 0, 1, 0, 1, 0}, none, 2.0, none, {2, 4}},
                      PeakCase{"distance_drops_the_later_of_equals", {0, 0, 1, 0, 1, 0}, none, 2.5, none, {2}},
                      PeakCase{"distance_keeps_the_higher_of_close_peaks", {0, 1, 0, 3, 0}, none, 3.0, none, {3}},
                      PeakCase{"prominence_walks_to_both_zeros", {0, 2.5, 3, 2.6, 0}, none, none, 3.0, {2}},
                      PeakCase{"prominence_stops_at_a_higher_sample", {0, 3, 2.5, 3.2, 0}, none, none, 1.0, {3}},
                      PeakCase{"height_zero_keeps_a_zero_peak", {-1, 0, -1}, 0.0, none, none, {1}},
                      PeakCase{"height_refuses_a_low_peak", {0, 1, 0, 5, 0}, 2.0, none, none, {3}},
                      PeakCase{"all_filters_in_order", {0, 4, 0, 1, 0, 5, 4.5, 5, 0}, 0.5, 3.0, 1.0, {1, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv::staff
