#pragma once
// Conversions and constants that every geometry operation shares: angles in
// degrees turned to radians in single precision, and float to integer
// conversions that never overflow.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/point.hpp"

namespace kyv::geometry::detail {

constexpr float kPiF = 3.1415927f;

inline float radians(float degrees) { return degrees * kPiF / 180.0f; }

// Truncation toward zero; NaN gives 0, values beyond the range the nearest end.
inline std::int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Rounding half away from zero, saturated like trunc_i32.
inline std::int32_t round_i32(double v) { return trunc_i32(std::round(v)); }

// A pixel index: truncation for positive values, 0 otherwise, saturated at the top.
inline std::uint64_t pixel_index(float c) {
  if (!(c > 0.0f)) return 0;
  if (c >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(c);
}

inline std::uint8_t clamp_u8_round(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r > 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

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
