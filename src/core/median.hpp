#pragma once
// The two medians the engine takes. The upper median is the element at index
// n / 2 of the values in ascending order, so an even count gives the upper of
// its two middle values, never their mean. The middle median of sorted values
// is the middle one, or the mean of the two middle ones.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace kyv {

// None for no values.
template <class T>
std::optional<T> upper_median(std::vector<T> values) {
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Of values already sorted ascending; 0 for none.
template <class Sorted>
double middle_median(const Sorted& v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  if (n % 2 == 1) return static_cast<double>(v[n / 2]);
  return (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2.0;
}

}  // namespace kyv
