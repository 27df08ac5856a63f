/*
 * Resizes byte images with a guard for zero sides, and averages a float map over a quad. The score
 * first clamps the quad's bounds to the map, then shifts the corners to the rectangle's own origin
 * and tests each pixel there, so its cost follows the rectangle and not the whole map.
 */
#include "pipeline/page_text/reading/resize.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/polygon.hpp"
#include "image/linear.hpp"

namespace kyv::pipeline::page_text {

Array3<std::uint8_t> resize_u8_linear(const Array3<std::uint8_t>& source, std::size_t rows, std::size_t cols) {
  const std::size_t h = std::max<std::size_t>(1, rows), w = std::max<std::size_t>(1, cols);
  if (rows == 0 || cols == 0 || source.rows == 0 || source.cols == 0)
    return Array3<std::uint8_t>(h, w, source.channels, 0);
  return image::resize_u8_linear_channels(source, h, w);
}

std::optional<MapRect> quad_rect_on_map(const Array2<float>& map, const TextQuad& quad) {
  if (map.rows == 0 || map.cols == 0) return std::nullopt;
  double min_x = quad.corners[0].x, max_x = min_x, min_y = quad.corners[0].y, max_y = min_y;
  for (const QuadPoint& p : quad.corners) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  const auto clamp_to = [](double v, std::size_t n) {
    // The negated test sends NaN to 0 along with the negatives, so the cast below never meets it.
    // With 10 columns n is 9, and a right edge of 12.3 goes to 13 and then to 9.
    if (!(v > 0)) return std::int64_t{0};
    return static_cast<std::int64_t>(std::min(v, static_cast<double>(n)));
  };
  MapRect r;
  r.x0 = clamp_to(std::floor(min_x), map.cols - 1);
  r.x1 = clamp_to(std::ceil(max_x), map.cols - 1);
  r.y0 = clamp_to(std::floor(min_y), map.rows - 1);
  r.y1 = clamp_to(std::ceil(max_y), map.rows - 1);
  // A quad wholly off the map still gets a rectangle, squeezed onto the border pixels; the inside
  // test in box_score_exact then rejects those, and the score is 0.
  if (r.x1 < r.x0 || r.y1 < r.y0) return std::nullopt;
  return r;
}

double box_score_exact(const Array2<float>& map, const TextQuad& quad) {
  const std::optional<MapRect> rect = quad_rect_on_map(map, quad);
  if (!rect) return 0.0;
  const auto [x0, y0, x1, y1] = *rect;
  std::vector<Point> polygon;
  for (const QuadPoint& p : quad.corners)
    polygon.push_back(
        {static_cast<float>(p.x - static_cast<double>(x0)), static_cast<float>(p.y - static_cast<double>(y0))});
  double sum = 0.0;
  std::size_t n = 0;
  for (std::int64_t r = y0; r <= y1; ++r)
    for (std::int64_t c = x0; c <= x1; ++c) {
      if (geometry::point_polygon_test(polygon, false, static_cast<float>(c - x0), static_cast<float>(r - y0)) < 0)
        continue;
      sum += map.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c));
      ++n;
    }
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

}  // namespace kyv::pipeline::page_text
