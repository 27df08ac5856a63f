#pragma once
// Float-to-integer conversions of staff detection: NaN gives 0, values past
// the 32-bit range saturate; rounding takes halves away from zero.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kyv::staff::detail {

inline std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

inline std::int32_t round_i32(double v) { return saturate_i32(std::round(v)); }

// The median of sorted values: the middle one, or the mean of the two middle ones.
template <class Sorted>
double middle_median(const Sorted& v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  if (n % 2 == 1) return static_cast<double>(v[n / 2]);
  return (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2.0;
}

}  // namespace kyv::staff::detail
