#pragma once
// Convex hull of a point list and the rotated rectangle of least area that
// encloses it. The hull's starting vertex and direction and the calipers' tie
// rules decide which side is the width and which angle is reported.
#include <cstddef>
#include <vector>

#include "core/point.hpp"

namespace kyv::geometry {

struct BoxFit {
  float cx = 0.0f;
  float cy = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float angle = 0.0f;  // degrees, the direction of the width side
  bool ok = false;     // false when no box could be formed
};

// Input indices of the hull, clockwise on the screen; one point is its own hull.
std::vector<std::size_t> convex_hull(const std::vector<kyv::Point>& points);

// Angle in (-180, 180]; ok is false for no points, a coordinate that is not
// finite, or a hull of three or more points without a turn.
BoxFit min_area_box(const std::vector<kyv::Point>& points);

}  // namespace kyv::geometry
