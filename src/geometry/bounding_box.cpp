/*
 * Cuts and masks images by an upright box, and reduces coordinate lists to bounds, means, areas
 * and moments. The box methods turn float edges into pixel indices first and clamp them to the
 * image before any copy. bounds_xy, min_of and max_of rest on min_max_of and share its result for
 * an empty list. Sums run in single precision in list order, so reordering the terms can change
 * the last bits of a result.
 */
#include "geometry/bounding_box.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/rounding.hpp"

namespace kyv::geometry {
namespace {

constexpr float kBig = std::numeric_limits<float>::max();

// One past the pixel of c, for use as an exclusive end. The largest index stays as it is, because
// adding 1 would wrap to 0 and turn a far edge into an empty range.
std::uint64_t end_index(float c) {
  const std::uint64_t i = pixel_index(c);
  return i == std::numeric_limits<std::uint64_t>::max() ? i : i + 1;
}

}  // namespace

kyv::Point BoundingBox::center() const { return {(x + x + width) * 0.5f, (y + y + height) * 0.5f}; }

kyv::Array2<std::uint8_t> BoundingBox::extract(const kyv::Array2<std::uint8_t>& image) const {
  const std::uint64_t x0 = pixel_index(x);
  const std::uint64_t y0 = pixel_index(y);
  const std::uint64_t x1 = end_index(x + width);
  const std::uint64_t y1 = end_index(y + height);
  // Has to come before the subtractions below, which are unsigned and would wrap for a box that
  // starts past the image. With x0 = 2, x1 = 6 and 5 columns, min(5, 6) - 2 = 3 columns are
  // copied.
  if (x0 >= image.cols || y0 >= image.rows || x0 >= x1 || y0 >= y1) return kyv::Array2<std::uint8_t>(1, 1, 0);
  const std::size_t rows = std::min<std::uint64_t>(image.rows, y1) - y0;
  const std::size_t cols = std::min<std::uint64_t>(image.cols, x1) - x0;
  kyv::Array2<std::uint8_t> out(rows, cols);
  for (std::size_t r = 0; r < rows; ++r) std::memcpy(out.row(r), image.row(y0 + r) + x0, cols);
  return out;
}

kyv::Array2<std::uint8_t> BoundingBox::blank_everything_outside(const kyv::Array2<std::uint8_t>& image) const {
  kyv::Array2<std::uint8_t> out(image.rows, image.cols, 255);
  const std::uint64_t x0 = pixel_index(x);
  const std::uint64_t y0 = pixel_index(y);
  const std::uint64_t x1 = std::min<std::uint64_t>(image.cols, pixel_index(x + width));
  const std::uint64_t y1 = std::min<std::uint64_t>(image.rows, pixel_index(y + height));
  // An empty range leaves the image wholly 255, and keeps x1 - x0 from wrapping in the copy
  // length.
  if (x0 >= x1 || y0 >= y1) return out;
  for (std::uint64_t r = y0; r < y1; ++r) std::memcpy(out.row(r) + x0, image.row(r) + x0, x1 - x0);
  return out;
}

BoundingBox BoundingBox::increase_size(int margin, std::pair<std::size_t, std::size_t> image_size) const {
  const float m = static_cast<float>(margin);
  BoundingBox b = *this;
  b.x = std::max(x - m, 0.0f);
  b.y = std::max(y - m, 0.0f);
  // Measured from the corner already moved, so the far edge stops at the image. With x = 90, width
  // = 20, margin 5 and 100 columns, the corner goes to 85 and the width is min(30, 15) = 15.
  b.width = std::min(width + 2.0f * m, static_cast<float>(image_size.second) - b.x);
  b.height = std::min(height + 2.0f * m, static_cast<float>(image_size.first) - b.y);
  return b;
}

bool BoundingBox::contains_point(kyv::Point p) const {
  return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height;
}

Bounds BoundingBox::as_coords() const { return {x, y, x + width, y + height}; }

Bounds bounds_xy(const std::vector<float>& xs, const std::vector<float>& ys) {
  const Range rx = min_max_of(xs);
  const Range ry = min_max_of(ys);
  return {rx.low, ry.low, rx.high, ry.high};
}

float polygon_area_xy(const std::vector<float>& xs, const std::vector<float>& ys) {
  const std::size_t n = xs.size();
  if (n < 3 || ys.size() < n) return 0.0f;
  float s = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    // The last point pairs with the first, which closes the outline. For (0,0), (4,0), (4,3),
    // (0,3) the terms are 0, 12, 12, 0, so the area is 24 / 2 = 12; the absolute value makes the
    // winding irrelevant.
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    s += xs[i] * ys[j] - xs[j] * ys[i];
  }
  return std::fabs(s) * 0.5f;
}

Mean mean_xy(const std::vector<float>& xs, const std::vector<float>& ys) {
  if (xs.empty()) return {};
  const float inv = 1.0f / static_cast<float>(xs.size());
  float sx = 0.0f, sy = 0.0f;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    // A missing y counts as 0 while the divisor stays the number of x values.
    sy += i < ys.size() ? ys[i] : 0.0f;
  }
  return {sx * inv, sy * inv};
}

SecondMoments second_moments_xy(const std::vector<float>& xs, const std::vector<float>& ys, float ax, float ay) {
  SecondMoments m;
  // Stops at the shorter list; the sums are not divided by the count.
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const float dx = xs[i] - ax;
    const float dy = ys[i] - ay;
    m.xx += dx * dx;
    m.yy += dy * dy;
    m.xy += dx * dy;
  }
  return m;
}

float sum_of(const std::vector<float>& values) {
  float s = 0.0f;
  for (float v : values) s += v;
  return s;
}

Range min_max_of(const std::vector<float>& values) {
  // The running value is the first argument of min and max, so a NaN in the list compares false
  // and is passed over.
  Range r{kBig, -kBig};
  for (float v : values) {
    r.low = std::min(r.low, v);
    r.high = std::max(r.high, v);
  }
  return r;
}

float min_of(const std::vector<float>& values) { return min_max_of(values).low; }
float max_of(const std::vector<float>& values) { return min_max_of(values).high; }

float polygon_area(const std::vector<kyv::Point>& points) {
  const std::size_t n = points.size();
  if (n < 3) return 0.0f;
  float s = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    // Adds and subtracts one product at a time, unlike polygon_area_xy, which sums differences;
    // the two can round differently.
    s = (s + points[i].x * points[j].y) - points[j].x * points[i].y;
  }
  return std::fabs(s * 0.5f);
}

Rect bounding_rect(const std::vector<kyv::Point>& points) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const kyv::Point& p : points) {
    // Each coordinate is tested by itself, so a point whose x is NaN still counts with its y.
    if (!std::isnan(p.x)) {
      x0 = std::fmin(x0, p.x);
      x1 = std::fmax(x1, p.x);
    }
    if (!std::isnan(p.y)) {
      y0 = std::fmin(y0, p.y);
      y1 = std::fmax(y1, p.y);
    }
  }
  // A coordinate with no number at all spans nothing.
  if (x0 > x1) x0 = x1 = 0.0f;
  if (y0 > y1) y0 = y1 = 0.0f;
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace kyv::geometry
