#pragma once
#include <vector>

namespace kyv {

// Image coordinates: x to the right, y downward, in single precision.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

// The mean of a point list: float sums divided by the float count.
inline Point mean_point(const std::vector<Point>& points) {
  float sx = 0.0f, sy = 0.0f;
  for (const Point& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const float n = static_cast<float>(points.size());
  return {sx / n, sy / n};
}

}  // namespace kyv
