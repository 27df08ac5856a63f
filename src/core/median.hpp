#pragma once
// The upper median: the element at index n / 2 of the values in ascending
// order, so an even count gives the upper of its two middle values, never
// their mean. None for no values.
#include <algorithm>
#include <optional>
#include <vector>

namespace kyv {

inline std::optional<double> upper_median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace kyv
