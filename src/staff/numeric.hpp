#pragma once
// Numeric helpers of staff detection: the shared float-to-integer
// conversions and the median of sorted values.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/rounding.hpp"

namespace kyv::staff::detail {

using kyv::round_i32;
using kyv::trunc_i32;

// The median of sorted values: the middle one, or the mean of the two middle ones.
template <class Sorted>
double middle_median(const Sorted& v) {
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  if (n % 2 == 1) return static_cast<double>(v[n / 2]);
  return (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2.0;
}

}  // namespace kyv::staff::detail
