#pragma once
// Float to integer conversions that every module shares. A plain cast of a
// value outside the target's range is undefined behaviour, and NaN reaches
// these from degenerate input, so each conversion saturates and maps NaN to 0.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kyv {

// Truncation toward zero into T; NaN gives 0, values past T's range its nearest end.
template <class T>
constexpr T trunc_to(double v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

inline std::int32_t trunc_i32(double v) { return trunc_to<std::int32_t>(v); }
inline std::int32_t floor_i32(double v) { return trunc_to<std::int32_t>(std::floor(v)); }
// Halves away from zero.
inline std::int32_t round_i32(double v) { return trunc_to<std::int32_t>(std::round(v)); }

// Halves to the even neighbour (the default rounding mode), clamped to a byte.
inline std::uint8_t round_even_u8(double v) { return trunc_to<std::uint8_t>(std::nearbyint(v)); }
// Halves away from zero, clamped to a byte; NaN gives 0. Pixel loops call
// these per channel, so they add a half and truncate instead of calling
// std::round: from 0.5 up to 254.5 that sum's truncation is the rounded value
// (the one value below 0.5 where it is not, the float before 0.5, is ruled
// out by the bound).
inline std::uint8_t round_u8(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 254.5f) return 255;
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the bounds above rule out the values it misrounds
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(v + 0.5f));
}
inline std::uint8_t round_u8(double v) {
  if (!(v >= 0.5)) return 0;
  if (v >= 254.5) return 255;
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the bounds above rule out the values it misrounds
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(v + 0.5));
}

// A pixel index or size: truncation for positive values, 0 otherwise.
inline std::uint64_t pixel_index(float c) { return trunc_to<std::uint64_t>(c); }

}  // namespace kyv
