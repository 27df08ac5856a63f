#pragma once
// Angles in degrees turned to radians in single precision, as every rotated
// box and ellipse of the geometry sources takes them.

namespace kyv::geometry::detail {

constexpr float kPiF = 3.1415927f;

inline float radians(float degrees) { return degrees * kPiF / 180.0f; }

}  // namespace kyv::geometry::detail
