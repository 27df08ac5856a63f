#pragma once
// Note-head ellipses: the ellipse inscribed in a rotated rectangle, carrying
// its outline as the polygon, and the overlap tests between bar-like boxes and
// note heads.
#include <optional>
#include <utility>
#include <vector>

#include "core/point.hpp"
#include "geometry/rotated_box.hpp"

namespace kyv::geometry {

// The fields of RotatedBoundingBox, read the same way; the factories here keep
// the angle as given. Methods of the same name as the box's stand for the
// ellipse (contains_point, to_aabb, increase_size).
struct BoundingEllipse : RotatedBoundingBox {
  static BoundingEllipse create(kyv::Point centre, std::pair<float, float> size, float angle);
  static BoundingEllipse with_contours(kyv::Point centre, std::pair<float, float> size, float angle, Contours contours);
  // The ellipse of equal second moments; nothing below five points.
  static std::optional<BoundingEllipse> fit(const std::vector<kyv::Point>& points);

  // The stored polygon, or the outline create would store.
  std::vector<kyv::Point> to_polygon() const;
  // Grown by d (make_box_thicker) or by d on every side (increase_size), with a
  // new outline; contours, contour_index and the raw values are kept.
  BoundingEllipse make_box_thicker(float d) const;
  BoundingEllipse increase_size(float d) const;
  // Sixteen points of each outline tested against the other ellipse.
  bool overlaps(const BoundingEllipse& other) const;
  bool contains_point(kyv::Point p) const;   // false for a zero half axis
  kyv::Point point_at_angle(float t) const;  // t in radians
  Bounds to_aabb() const;
  float area() const;
};

// The ellipse outline from truncated parameters, arc in degrees.
std::vector<kyv::Point> ellipse2_poly(kyv::Point centre, float half_along, float half_across, float angle,
                                      int arc_start, int arc_end, int step);

// The box's stored polygon, else its corners truncated to whole numbers.
std::vector<kyv::Point> box_points_i32(const RotatedBoundingBox& box);

bool bars_overlap(const RotatedBoundingBox& a, const RotatedBoundingBox& b);
bool bar_overlaps_notehead(const RotatedBoundingBox& bar, const BoundingEllipse& head);
// Whether the two rectangles (stored polygons ignored) overlap at all,
// including rectangles that cross without a corner inside the other.
bool rotated_rects_intersect(const RotatedBoundingBox& a, const RotatedBoundingBox& b);

// Shoelace area of a closed contour, 0 below three points.
float contour_area(const std::vector<kyv::Point>& points);

}  // namespace kyv::geometry
