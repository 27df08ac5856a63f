#pragma once
// Peaks of a one-dimensional profile, such as the row ink of a staff mask.
#include <cstddef>
#include <optional>
#include <vector>

namespace kyv::staff {

// Indices of the profile's local maxima (a plateau counts once, at its middle,
// the left middle for an even length), ascending. Filters that are given run
// in the order height, prominence, distance; an absent one is not applied.
std::vector<std::size_t> find_peaks(const std::vector<double>& profile, std::optional<double> height,
                                    std::optional<double> distance, std::optional<double> prominence);

}  // namespace kyv::staff
