#pragma once
// Boxes of the contours of a mask: one rotated rectangle, upright box or
// bounding ellipse per traced contour, filtered by area, side lengths and side
// ratio, and merged where boxes overlap.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "geometry/bounding_box.hpp"
#include "geometry/bounding_ellipse.hpp"
#include "geometry/contour_tracing.hpp"
#include "geometry/rotated_box.hpp"

namespace kyv::geometry {

// The finder's settings; every operation is a pure function of them and the mask.
struct ContourFinder {
  float min_area = 0.0f;
  float max_area = std::numeric_limits<float>::max();
  std::optional<std::pair<float, float>> min_size;  // (width, height)
  // Rotated boxes: a non-positive side sets no limit. Ellipses: every side is a limit.
  std::optional<std::pair<float, float>> max_size;
  float min_ratio = 0.0f;  // width / height, 0 when the height is 0
  float max_ratio = std::numeric_limits<float>::max();
  bool skip_merging = false;

  // The mask's contours with their nesting, turns only; the settings are not used.
  Contours find_contours(const kyv::Array2<std::uint8_t>& mask) const;
  std::vector<BoundingBox> create_bounding_boxes(const kyv::Array2<std::uint8_t>& mask) const;
  std::vector<RotatedBoundingBox> create_rotated_bounding_boxes(const kyv::Array2<std::uint8_t>& mask) const;
  std::vector<BoundingEllipse> create_bounding_ellipses(const kyv::Array2<std::uint8_t>& mask) const;
  std::optional<RotatedBoundingBox> process_rotated_box(std::size_t contour_index, Contour contour) const;
  // The size, area and ratio tests a rotated box's folded sides pass.
  bool keeps_rotated_sides(float w, float h) const;
  std::optional<BoundingEllipse> process_ellipse(std::size_t contour_index, Contour contour) const;
};

// The minimum-area box of the points with its angle folded into [-45, 45]
// (sides exchanged where needed); one point gives a box of zero size, none no box.
std::optional<RotatedBoundingBox> min_area_rect(const std::vector<kyv::Point>& points);
// The same box holding the given contours rather than a copy of the points.
std::optional<RotatedBoundingBox> min_area_rect(const std::vector<kyv::Point>& points, Contours held);
// The same box with the angle as measured, in (-180, 180].
std::optional<RotatedBoundingBox> box_of_points(const std::vector<kyv::Point>& points);
// The fitted ellipse (full axes as width <= height) holding a copy of the points.
std::optional<BoundingEllipse> fit_ellipse(const std::vector<kyv::Point>& points);

// Connected components of the overlap relation (RotatedBoundingBox::is_overlapping)
// over the boxes, each listing its members in ascending order, the components
// in the order of their lowest member.
std::vector<std::vector<std::size_t>> overlap_groups(const std::vector<RotatedBoundingBox>& boxes);

}  // namespace kyv::geometry
