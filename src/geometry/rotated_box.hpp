#pragma once
// The engine's rotated rectangle: a centre, two side lengths and an angle in
// degrees, with the contours it was made from, an optional outline and the
// values its factory was given. The box's own x axis runs along
// (cos angle, sin angle) in image coordinates (y downward).
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/point.hpp"
#include "geometry/contour_tracing.hpp"

namespace kyv::geometry {

// Least and greatest x and y.
struct Bounds {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
  bool operator==(const Bounds&) const = default;
};

struct Range {
  float low = 0.0f;
  float high = 0.0f;
  bool operator==(const Range&) const = default;
};

struct RotatedBoundingBox {
  float cx = 0.0f;
  float cy = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float angle = 0.0f;  // [-90, 90) when made by a factory
  Contours contours;
  std::uint64_t contour_index = 0;  // position of its contour in the traced list, 0 for none
  std::vector<kyv::Point> polygon;
  float raw_width = 0.0f;
  float raw_height = 0.0f;
  float raw_angle = 0.0f;

  static RotatedBoundingBox create(kyv::Point centre, std::pair<float, float> size, float angle);
  static RotatedBoundingBox with_contours(kyv::Point centre, std::pair<float, float> size, float angle,
                                          Contours contours);
  // Brings an angle into [-90, 90) by steps of 180. An infinite or NaN angle has
  // no direction: the result is NaN.
  static float normalize_angle(float angle);

  // Corners at local offsets (-w/2, -h/2), (+w/2, -h/2), (+w/2, +h/2), (-w/2, +h/2).
  std::array<kyv::Point, 4> calculate_edges() const;
  Bounds to_aabb() const;
  Range x_range() const;
  Range y_range() const;
  Bounds union_aabb(const RotatedBoundingBox& other) const;
  bool contains_point(kyv::Point p) const;
  // True when a corner of either box lies inside or on the other; boxes that
  // cross without a corner inside are not overlapping.
  bool is_overlapping(const RotatedBoundingBox& other) const;
  // Separating-axis test of the two rectangles.
  bool intersects(const RotatedBoundingBox& other) const;
  RotatedBoundingBox increase_size(float margin) const;

  // Corners of the upright rectangle of the same centre and size, the angle ignored.
  kyv::Point top_left() const;
  kyv::Point top_right() const;
  kyv::Point bottom_left() const;
  kyv::Point bottom_right() const;

  // Whether two line fragments continue one line: their centre lines, extended
  // to the midpoint between the centres, meet within a third of the staff unit.
  bool is_overlapping_extrapolated(const RotatedBoundingBox& other, float unit) const;
};

}  // namespace kyv::geometry
