/*
 * Builds ellipses and tests them against each other and against bar boxes. The factories fill the
 * fields through the box's factory and then store a whole-number outline; fit derives its
 * parameters from the spread of the points and ends in create, and the growing methods go through
 * regrown. Ellipse against ellipse uses the float formula, while a bar against a head compares
 * polygons, so the two kinds of test can differ close to an edge.
 */
#include "geometry/bounding_ellipse.hpp"

#include <algorithm>
#include <cmath>

#include "core/point.hpp"
#include "core/rounding.hpp"
#include "geometry/angles.hpp"
#include "geometry/bounding_box.hpp"
#include "geometry/ellipse_fit.hpp"
#include "geometry/point_mean.hpp"
#include "geometry/polygon.hpp"

namespace kyv::geometry {
namespace {

// The centre, half axes and angle lose their fractions before the outline is made: a width of 9
// gives a half axis of 4, not 4.5.
std::vector<kyv::Point> outline(float cx, float cy, float w, float h, float angle) {
  return integer_ellipse_polygon(trunc_i32(cx), trunc_i32(cy), trunc_i32(w * 0.5f), trunc_i32(h * 0.5f),
                                 trunc_i32(angle), 0, 360, 1);
}

// The ellipse test without the zero half-axis guard.
bool inside_ellipse(const BoundingEllipse& e, kyv::Point p) {
  // Callers rule out zero half axes first, since the last line divides by their squares.
  const float a = e.width / 2.0f;
  const float b = e.height / 2.0f;
  const float t = detail::radians(e.angle);
  const float c = std::cos(t);
  const float s = std::sin(t);
  const float dx = p.x - e.cx;
  const float dy = p.y - e.cy;
  // Turns the offset from the centre back by the ellipse's angle, so the comparison runs along its
  // own axes.
  const float xr = dx * c + dy * s;
  const float yr = dy * c - dx * s;
  return xr * xr / (a * a) + yr * yr / (b * b) <= 1.0f;
}

// create starts afresh, so the contours, the index and the raw values are copied back from the
// source; the outline is the new one.
BoundingEllipse regrown(const BoundingEllipse& e, float w, float h) {
  BoundingEllipse out = BoundingEllipse::create({e.cx, e.cy}, {w, h}, e.angle);
  out.contours = e.contours;
  out.contour_index = e.contour_index;
  out.raw_width = e.raw_width;
  out.raw_height = e.raw_height;
  out.raw_angle = e.raw_angle;
  return out;
}

}  // namespace

BoundingEllipse BoundingEllipse::create(kyv::Point centre, std::pair<float, float> size, float angle) {
  return with_contours(centre, size, angle, {});
}

BoundingEllipse BoundingEllipse::with_contours(kyv::Point centre, std::pair<float, float> size, float angle,
                                               Contours contours) {
  BoundingEllipse e;
  // Assigns only the base part of e. The outline below must come after the angle is put back,
  // because it reads e.angle.
  static_cast<RotatedBoundingBox&>(e) = RotatedBoundingBox::with_contours(centre, size, angle, std::move(contours));
  e.angle = angle;  // kept as given, unlike the rectangle's factory
  e.polygon = outline(e.cx, e.cy, e.width, e.height, e.angle);
  return e;
}

std::optional<BoundingEllipse> BoundingEllipse::fit(const std::vector<kyv::Point>& points) {
  const std::size_t n = points.size();
  if (n < 5) return std::nullopt;
  const float count = static_cast<float>(n);
  const auto [mx, my] = detail::mean_point(points);
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  for (const kyv::Point& p : points) {
    const float dx = p.x - mx, dy = p.y - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // From here the sums are variances and the covariance of the points.
  sxx /= count;
  syy /= count;
  sxy /= count;
  // e + d and e - d are the eigenvalues of the covariance matrix, and each full axis is twice the
  // root of one. With sxx = 9, syy = 4, sxy = 0: e = 6.5, d = sqrt(42.25 - 36) = 2.5, so width = 6
  // and height = 4. As d is not negative, width is the longer axis.
  const float e = (sxx + syy) / 2.0f;
  // The floor of 0 here and below keeps a rounding error from putting a negative number under the
  // root.
  const float d = std::sqrt(std::max((sxx + syy) * (sxx + syy) / 4.0f - (sxx * syy - sxy * sxy), 0.0f));
  const float width = 2.0f * std::sqrt(std::max(e + d, 0.0f));
  const float height = 2.0f * std::sqrt(std::max(e - d, 0.0f));
  float angle;
  // Without covariance the axes lie along the page and the division below would have a divisor
  // near zero. The longer axis then follows the larger variance.
  if (std::fabs(sxy) < 1e-10f)
    angle = sxx >= syy ? 0.0f : 90.0f;
  else
    angle = std::atan((e + d - sxx) / sxy) * 180.0f / detail::kPiF;
  return create({mx, my}, {width, height}, angle);
}

std::vector<kyv::Point> BoundingEllipse::to_polygon() const {
  // The stored outline wins, so changing the fields of an ellipse by hand does not change what
  // this returns.
  if (!polygon.empty()) return polygon;
  return outline(cx, cy, width, height, angle);
}

BoundingEllipse BoundingEllipse::make_box_thicker(float d) const { return regrown(*this, width + d, height + d); }

BoundingEllipse BoundingEllipse::increase_size(float d) const {
  return regrown(*this, width + 2.0f * d, height + 2.0f * d);
}

bool BoundingEllipse::overlaps(const BoundingEllipse& other) const {
  const float dx = cx - other.cx;
  const float dy = cy - other.cy;
  // Cheap refusal: each ellipse lies within a circle of its larger half axis, so centres farther
  // apart than the two radii together cannot meet.
  if (std::sqrt(dx * dx + dy * dy) > std::max(width, height) / 2.0f + std::max(other.width, other.height) / 2.0f)
    return false;
  const bool this_round = width / 2.0f != 0.0f && height / 2.0f != 0.0f;
  const bool other_round = other.width / 2.0f != 0.0f && other.height / 2.0f != 0.0f;
  // Steps of 22.5 degrees around both outlines. Both directions are needed: when a small ellipse
  // lies inside a large one, no outline point of the large one is inside the small one.
  for (int i = 0; i < 16; ++i) {
    const float t = static_cast<float>(i) * 6.2831855f * 0.0625f;
    if (other_round && inside_ellipse(other, point_at_angle(t))) return true;
    if (this_round && inside_ellipse(*this, other.point_at_angle(t))) return true;
  }
  return false;
}

bool BoundingEllipse::contains_point(kyv::Point p) const {
  if (width / 2.0f == 0.0f || height / 2.0f == 0.0f) return false;
  return inside_ellipse(*this, p);
}

kyv::Point BoundingEllipse::point_at_angle(float t) const {
  const float a = width / 2.0f;
  const float b = height / 2.0f;
  const float th = detail::radians(angle);
  const float ct = std::cos(t), st = std::sin(t), c = std::cos(th), s = std::sin(th);
  return {cx + a * ct * c - b * st * s, cy + a * ct * s + b * st * c};
}

Bounds BoundingEllipse::to_aabb() const {
  const float a = width / 2.0f;
  const float b = height / 2.0f;
  const float th = detail::radians(angle);
  const float c = std::cos(th), s = std::sin(th);
  // Half extents of the turned ellipse, the largest reach of point_at_angle along x and y. With a
  // = 5, b = 3 and 90 degrees, ex = 3 and ey = 5, up to rounding.
  const float ex = std::sqrt((a * c) * (a * c) + (b * s) * (b * s));
  const float ey = std::sqrt((a * s) * (a * s) + (b * c) * (b * c));
  return {cx - ex, cy - ey, cx + ex, cy + ey};
}

float BoundingEllipse::area() const { return detail::kPiF * width * height / 4.0f; }

std::vector<kyv::Point> ellipse2_poly(kyv::Point centre, float half_along, float half_across, float angle,
                                      int arc_start, int arc_end, int step) {
  // A step of zero or below is raised to 1, so it is never passed on.
  return integer_ellipse_polygon(trunc_i32(centre.x), trunc_i32(centre.y), trunc_i32(half_along),
                                 trunc_i32(half_across), trunc_i32(angle), arc_start, arc_end, step < 2 ? 1 : step);
}

std::vector<kyv::Point> box_points_i32(const RotatedBoundingBox& box) {
  // An ellipse passed as a box gives its outline here, not the corners of its rectangle.
  if (!box.polygon.empty()) return box.polygon;
  const auto c = box_corners_truncated(box.cx, box.cy, box.width, box.height, box.angle);
  return {c.begin(), c.end()};
}

bool bars_overlap(const RotatedBoundingBox& a, const RotatedBoundingBox& b) {
  return polygons_overlap(box_points_i32(a), box_points_i32(b));
}

bool bar_overlaps_notehead(const RotatedBoundingBox& bar, const BoundingEllipse& head) {
  // The head goes in as its outline, so a bar that only crosses an empty corner of the head's
  // rectangle does not count through that corner.
  return polygons_overlap(box_points_i32(bar), head.to_polygon());
}

bool rotated_rects_intersect(const RotatedBoundingBox& a, const RotatedBoundingBox& b) {
  return rect_intersection_kind(a, b) != kNoIntersection;
}

float contour_area(const std::vector<kyv::Point>& points) {
  // Goes through polygon_area_xy rather than polygon_area, and so takes on that function's
  // rounding.
  if (points.size() < 3) return 0.0f;
  std::vector<float> xs, ys;
  xs.reserve(points.size());
  ys.reserve(points.size());
  for (const kyv::Point& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  return polygon_area_xy(xs, ys);
}

}  // namespace kyv::geometry
