#pragma once
// Internal: a polygon with its bounds, so overlap tests can skip pairs whose
// bounds stand apart. The bounds are widened by 2 px, more than the
// truncation of the polygon test moves a vertex, so no overlap is missed.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/point.hpp"
#include "geometry/polygon.hpp"

namespace kyv::staff::detail {

struct Outline {
  std::vector<Point> points;
  float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
  float x1 = -std::numeric_limits<float>::max(), y1 = -std::numeric_limits<float>::max();

  explicit Outline(std::vector<Point> p) : points(std::move(p)) {
    for (Point q : points) {
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
    x0 -= 2.0f;
    y0 -= 2.0f;
    x1 += 2.0f;
    y1 += 2.0f;
  }

  bool bounds_miss(const Outline& o) const { return x1 < o.x0 || o.x1 < x0 || y1 < o.y0 || o.y1 < y0; }

  // geometry::polygons_overlap, with pairs whose bounds are apart refused first.
  bool overlaps(const Outline& o) const { return !bounds_miss(o) && geometry::polygons_overlap(points, o.points); }
};

}  // namespace kyv::staff::detail
