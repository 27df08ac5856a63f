/*
 * Builds rotated boxes and answers questions about their corners, bounds and overlap. Both
 * factories end in with_contours, which normalizes the angle and keeps the given values beside it.
 * Corners are computed from the current fields on each call, so a changed field takes effect at
 * once. Point tests go the other way and turn the point into the box's own axes. The three overlap
 * questions use different rules: a corner inside, separating axes, and centre lines extended to a
 * common midpoint.
 */
#include "geometry/rotated_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/rounding.hpp"
#include "geometry/angles.hpp"

namespace kyv::geometry {
namespace {

constexpr float kBig = std::numeric_limits<float>::max();

Bounds bounds_of(const kyv::Point* pts, std::size_t n) {
  // Starts inverted so that the first point replaces every limit. With no points it stays
  // inverted, and a NaN coordinate is passed over because its comparisons are false.
  Bounds b{kBig, kBig, -kBig, -kBig};
  for (std::size_t i = 0; i < n; ++i) {
    b.min_x = std::min(b.min_x, pts[i].x);
    b.min_y = std::min(b.min_y, pts[i].y);
    b.max_x = std::max(b.max_x, pts[i].x);
    b.max_y = std::max(b.max_y, pts[i].y);
  }
  return b;
}

bool inside(const RotatedBoundingBox& box, kyv::Point p) {
  // Turning the point by the negative angle makes the box upright. For a 10 by 2 box at the origin
  // with angle 90, the point (0, 4) becomes u = 4, v = 0 and lies inside.
  const float t = detail::radians(-box.angle);
  const float c = std::cos(t);
  const float s = std::sin(t);
  const float dx = p.x - box.cx;
  const float dy = p.y - box.cy;
  const float u = dx * c - dy * s;
  const float v = dx * s + dy * c;
  return std::fabs(u) <= box.width / 2.0f + 1e-6f && std::fabs(v) <= box.height / 2.0f + 1e-6f;
}

// Projections of four corners on an axis do not meet.
bool separated_on(float ax, float ay, const std::array<kyv::Point, 4>& a, const std::array<kyv::Point, 4>& b) {
  float amin = kBig, amax = -kBig, bmin = kBig, bmax = -kBig;
  for (int i = 0; i < 4; ++i) {
    const float pa = a[i].x * ax + a[i].y * ay;
    const float pb = b[i].x * ax + b[i].y * ay;
    amin = std::min(amin, pa);
    amax = std::max(amax, pa);
    bmin = std::min(bmin, pb);
    bmax = std::max(bmax, pb);
  }
  // Strict comparisons: projections that only touch are not separated, so touching boxes
  // intersect.
  return amax < bmin || bmax < amin;
}

}  // namespace

float RotatedBoundingBox::normalize_angle(float angle) {
  if (!std::isfinite(angle)) return std::numeric_limits<float>::quiet_NaN();
  // fmod is exact and equals repeated subtraction of 180 wherever that is exact,
  // and it ends for angles so large that subtracting 180 changes nothing.
  float a = angle;
  if (a >= 180.0f) {
    a = std::fmod(a, 180.0f);
  } else if (a < -180.0f) {
    a = std::fmod(a, 180.0f);
    // fmod keeps the sign of its operand, so -360 gives -0.0. Setting -180 here lets the next step
    // return a positive zero.
    if (a == 0.0f) a = -180.0f;
  }
  // A half turn maps a rectangle onto itself, so width and height need no swap. 270 becomes 90
  // above and -90 here, as the upper limit is excluded.
  if (a >= 90.0f)
    a -= 180.0f;
  else if (a < -90.0f)
    a += 180.0f;
  return a;
}

RotatedBoundingBox RotatedBoundingBox::create(kyv::Point centre, std::pair<float, float> size, float angle) {
  return with_contours(centre, size, angle, {});
}

RotatedBoundingBox RotatedBoundingBox::with_contours(kyv::Point centre, std::pair<float, float> size, float angle,
                                                     Contours contours) {
  // polygon and contour_index keep their defaults. raw_angle receives the angle before
  // normalization, so it can lie outside [-90, 90).
  RotatedBoundingBox b;
  b.cx = centre.x;
  b.cy = centre.y;
  b.width = size.first;
  b.height = size.second;
  b.angle = normalize_angle(angle);
  b.contours = std::move(contours);
  b.raw_width = size.first;
  b.raw_height = size.second;
  b.raw_angle = angle;
  return b;
}

std::array<kyv::Point, 4> RotatedBoundingBox::calculate_edges() const {
  const float t = detail::radians(angle);
  const float c = std::cos(t);
  const float s = std::sin(t);
  const float a = width / 2.0f;
  const float b = height / 2.0f;
  const float us[4] = {-a, a, a, -a};
  const float vs[4] = {-b, -b, b, b};
  std::array<kyv::Point, 4> out;
  // Rotates each local offset by the angle and moves it to the centre. Neighbours in the array
  // share a side, which intersects needs to read edges from consecutive corners.
  for (int i = 0; i < 4; ++i) out[i] = {cx + us[i] * c - vs[i] * s, cy + us[i] * s + vs[i] * c};
  return out;
}

Bounds RotatedBoundingBox::to_aabb() const {
  const auto e = calculate_edges();
  return bounds_of(e.data(), 4);
}

Range RotatedBoundingBox::x_range() const {
  const Bounds b = to_aabb();
  return {b.min_x, b.max_x};
}

Range RotatedBoundingBox::y_range() const {
  const Bounds b = to_aabb();
  return {b.min_y, b.max_y};
}

Bounds RotatedBoundingBox::union_aabb(const RotatedBoundingBox& other) const {
  const auto a = calculate_edges();
  const auto b = other.calculate_edges();
  const kyv::Point all[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
  return bounds_of(all, 8);
}

bool RotatedBoundingBox::contains_point(kyv::Point p) const { return inside(*this, p); }

bool RotatedBoundingBox::is_overlapping(const RotatedBoundingBox& other) const {
  const float dx = cx - other.cx;
  const float dy = cy - other.cy;
  // Cheap rejection before any corner is computed. Half a diagonal is at most about 0.71 of the
  // longer side, so for sizes that are not negative no pair that meets is farther apart than this.
  const float reach = std::max(width, height) + std::max(other.width, other.height);
  if (std::sqrt(dx * dx + dy * dy) > reach) return false;
  for (const kyv::Point& p : calculate_edges())
    if (inside(other, p)) return true;
  for (const kyv::Point& p : other.calculate_edges())
    if (inside(*this, p)) return true;
  return false;
}

bool RotatedBoundingBox::intersects(const RotatedBoundingBox& other) const {
  const auto a = calculate_edges();
  const auto b = other.calculate_edges();
  const Bounds ba = bounds_of(a.data(), 4);
  const Bounds bb = bounds_of(b.data(), 4);
  // The upright bounds settle distant pairs first; the comparisons are strict, so touching bounds
  // go on to the axis test.
  if (ba.max_x < bb.min_x || bb.max_x < ba.min_x || ba.max_y < bb.min_y || bb.max_y < ba.min_y) return false;
  for (const auto* corners : {&a, &b}) {
    // Two neighbouring edges suffice for each box, because the opposite sides are parallel and
    // would repeat the same axes.
    for (int i = 0; i < 2; ++i) {
      const float ex = (*corners)[i + 1].x - (*corners)[i].x;
      const float ey = (*corners)[i + 1].y - (*corners)[i].y;
      const float len = std::sqrt(ex * ex + ey * ey);
      // A side of length zero has no direction and would divide by zero; a NaN length is skipped
      // as well.
      if (!(len > 0.0f)) continue;
      if (separated_on(-ey / len, ex / len, a, b)) return false;
    }
  }
  return true;
}

// The margin is added on both sides, so a width of 100 with margin 5 becomes 110; a negative
// margin shrinks the box. Centre, angle, contours, polygon and raw values are carried over
// unchanged.
RotatedBoundingBox RotatedBoundingBox::increase_size(float margin) const {
  RotatedBoundingBox b = *this;
  b.width = width + 2.0f * margin;
  b.height = height + 2.0f * margin;
  return b;
}

kyv::Point RotatedBoundingBox::top_left() const { return {cx - width * 0.5f, cy - height * 0.5f}; }
kyv::Point RotatedBoundingBox::top_right() const { return {cx + width * 0.5f, cy - height * 0.5f}; }
kyv::Point RotatedBoundingBox::bottom_left() const { return {cx - width * 0.5f, cy + height * 0.5f}; }
kyv::Point RotatedBoundingBox::bottom_right() const { return {cx + width * 0.5f, cy + height * 0.5f}; }

bool RotatedBoundingBox::is_overlapping_extrapolated(const RotatedBoundingBox& other, float unit) const {
  // Sorts the two boxes by centre x so that the gaps below are measured inward from each side.
  // Equal centres make other the right one.
  const bool other_right = !(cx > other.cx);
  const RotatedBoundingBox& r = other_right ? other : *this;
  const RotatedBoundingBox& l = other_right ? *this : other;
  // Half of each whole width, in whole pixels.
  const std::int32_t half_l = trunc_i32(l.width) / 2;
  // A width of 7.9 is cut to 7 and halved to 3, so the half is never rounded up.
  const std::int32_t half_r = trunc_i32(r.width) / 2;
  const float hl = static_cast<float>(half_l);
  const float hr = static_cast<float>(half_r);
  const float m = (cx + other.cx) * 0.5f;
  // Each term is the horizontal gap between a box's end and the midpoint, taking its width as
  // horizontal. With centres at 0 and 100 and unit 4, widths of 60 leave 20 and pass, while widths
  // of 58 leave 21 and fail.
  if ((m - l.cx) - hl > 5.0f * unit || (r.cx - m) - hr > 5.0f * unit) return false;
  // Follows each centre line from its centre to x = m; the two heights there decide. With unit 6
  // they may differ by 2 at most.
  const float yl = l.cy + (m - l.cx) * std::tan(detail::radians(l.angle));
  const float yr = r.cy + (m - r.cx) * std::tan(detail::radians(r.angle));
  return std::fabs(yl - yr) <= unit / 3.0f;
}

}  // namespace kyv::geometry
