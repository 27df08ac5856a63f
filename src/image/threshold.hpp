#pragma once
// Per-pixel thresholds, the 256-bin histogram with its most frequent level
// and Otsu's level, and the area and upright box of a contour.
#include <array>
#include <cstdint>
#include <vector>

#include "core/point.hpp"
#include "geometry/bounding_box.hpp"
#include "image/convert.hpp"

namespace kyv::image {

using Histogram = std::array<std::uint64_t, 256>;

// type 0: value above level, else 0; 1: 0 above, else value; 2: level above,
// else p; 3: p above, else 0; 4: 0 above, else p; any other: 0. "Above" is
// strictly greater than the level.
Gray threshold(const Gray& image, std::uint8_t level, std::uint8_t value, int type);
Histogram calc_hist(const Gray& image);
// Ties go to the highest level; an image without pixels gives 255.
std::uint8_t find_dominant_intensity(const Gray& image);
// The level t that best splits the pixels into <= t and > t; ties go to the
// lowest level; 0 for an image without pixels or of a single value.
std::uint8_t otsu_threshold(const Gray& image);

// Absolute shoelace area of the closed polygon; 0 below three points.
inline float contour_area(const std::vector<Point>& contour) { return geometry::polygon_area(contour); }

// Least x and y, and the spans to the greatest (no + 1); coordinates that are
// not numbers are passed over.
using geometry::bounding_rect;
using geometry::Rect;

}  // namespace kyv::image
