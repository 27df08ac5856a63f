#pragma once
// The medians the engine takes. The upper median is the element at index
// n / 2 of the values in ascending order, so an even count gives the upper of
// its two middle values, never their mean; the lower median is the element at
// (n - 1) / 2, the lower of the two. The middle median of sorted values is the
// middle one, or the mean of the two middle ones in the result's arithmetic.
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

// None for no values.
template <class T>
std::optional<T> lower_median(std::vector<T> values) {
  if (values.empty()) return std::nullopt;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Of values already sorted ascending; R{} for none. The two middle values are
// added and halved as R (as int for bytes, as float for floats), so a caller
// gets the arithmetic its own type has.
template <class R = double, class Sorted>
R middle_median(const Sorted& v) {
  const std::size_t n = v.size();
  if (n == 0) return R{};
  if (n % 2 == 1) return static_cast<R>(v[n / 2]);
  return static_cast<R>((static_cast<R>(v[n / 2 - 1]) + static_cast<R>(v[n / 2])) / static_cast<R>(2));
}

}  // namespace kyv
