#pragma once
// The upright box of a contour and small helpers over coordinate lists.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "geometry/rotated_box.hpp"

namespace kyv::geometry {

struct BoundingBox {
  float x = 0.0f;  // the corner with the smallest coordinates
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  Contours contours;
  std::uint64_t contour_index = 0;

  kyv::Point center() const;
  // The pixels the box covers, its right and bottom edges included; a 1 x 1
  // image holding 0 when the box covers no pixel of the image.
  kyv::Array2<std::uint8_t> extract(const kyv::Array2<std::uint8_t>& image) const;
  // The image with every pixel outside the box (right and bottom edges excluded) set to 255.
  kyv::Array2<std::uint8_t> blank_everything_outside(const kyv::Array2<std::uint8_t>& image) const;
  // Grown by a margin on every side, kept within an image of the given rows and columns.
  BoundingBox increase_size(int margin, std::pair<std::size_t, std::size_t> image_size) const;
  bool contains_point(kyv::Point p) const;  // edges included
  Bounds as_coords() const;                 // (x, y, x + width, y + height)
};

struct Mean {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Mean&) const = default;
};

struct SecondMoments {
  float xx = 0.0f;  // sum of (x - ax)^2
  float yy = 0.0f;  // sum of (y - ay)^2
  float xy = 0.0f;  // sum of (x - ax)(y - ay)
  bool operator==(const SecondMoments&) const = default;
};

// Running bounds starting at the largest finite float and its negative, so an
// empty list gives those starting values.
Bounds bounds_xy(const std::vector<float>& xs, const std::vector<float>& ys);
float polygon_area_xy(const std::vector<float>& xs, const std::vector<float>& ys);
Mean mean_xy(const std::vector<float>& xs, const std::vector<float>& ys);
SecondMoments second_moments_xy(const std::vector<float>& xs, const std::vector<float>& ys, float ax, float ay);
float sum_of(const std::vector<float>& values);
Range min_max_of(const std::vector<float>& values);
float min_of(const std::vector<float>& values);
float max_of(const std::vector<float>& values);

// Shoelace area of a closed point list, 0 below three points.
float polygon_area(const std::vector<kyv::Point>& points);

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Rect&) const = default;
};

// Upright rectangle spanning the extreme coordinates (no + 1); coordinates that
// are not numbers are passed over, and an empty list gives all zeros.
Rect bounding_rect(const std::vector<kyv::Point>& points);

}  // namespace kyv::geometry
