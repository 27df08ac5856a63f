#pragma once
// Conversions and constants that every geometry operation shares: angles in
// degrees turned to radians in single precision, the shared float to integer
// conversions, and the mean of a point list.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/point.hpp"
#include "core/rounding.hpp"

namespace kyv::geometry::detail {

constexpr float kPiF = 3.1415927f;

inline float radians(float degrees) { return degrees * kPiF / 180.0f; }

using kyv::pixel_index;
using kyv::round_i32;
using kyv::round_u8;
using kyv::trunc_i32;

// Float sums divided by the float count.
inline kyv::Point mean_point(const std::vector<kyv::Point>& points) {
  float sx = 0.0f, sy = 0.0f;
  for (const kyv::Point& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const float n = static_cast<float>(points.size());
  return {sx / n, sy / n};
}

}  // namespace kyv::geometry::detail
