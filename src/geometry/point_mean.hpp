#pragma once
// The mean of a point list, as the ellipse fits take it: float sums divided by
// the float count.
#include <vector>

#include "core/point.hpp"

namespace kyv::geometry::detail {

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
