/*
 * Holds a staff line as fragments sorted by centre x together with their joint extent, and answers
 * which fragment covers an x, what y the line has there and whether two lines overlap. Order and
 * extent are set up in the constructor, so merge builds a new segment and leaves both inputs as
 * they are. Lookups that take the first match rely on that order to get the leftmost centre.
 */
#include "staff/staves/line_segment.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {

StaffLineSegment::StaffLineSegment(std::size_t i, std::vector<RotatedBoundingBox> f)
    : index(i), fragments(std::move(f)) {
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const RotatedBoundingBox& a, const RotatedBoundingBox& b) { return a.cx < b.cx; });
  // Comparisons with NaN fail, so a fragment without a size leaves the extent alone.
  for (const RotatedBoundingBox& b : fragments) {
    // The extent uses width and height unrotated; the angle plays no part in it.
    const float left = b.cx - b.width / 2.0f, right = b.cx + b.width / 2.0f;
    const float top = b.cy - b.height / 2.0f, bottom = b.cy + b.height / 2.0f;
    if (left < min_x) min_x = left;
    if (right > max_x) max_x = right;
    if (top < min_y) min_y = top;
    if (bottom > max_y) max_y = bottom;
  }
}

// The pointer refers into fragments and lasts only while that vector is unchanged; it is null when
// x falls in a hole. A box centred at 50 and 20 wide covers 40 - tol to 60 + tol, ends included.
const RotatedBoundingBox* StaffLineSegment::get_at(double x) const {
  const double tol = staff_consts().staff_line_segment_x_tolerance;
  for (const RotatedBoundingBox& b : fragments) {
    const double half = static_cast<double>(b.width) / 2.0;
    if (b.cx - half - tol <= x && x <= b.cx + half + tol) return &b;
  }
  return nullptr;
}

StaffLineSegment StaffLineSegment::merge(const StaffLineSegment& other) const {
  std::vector<RotatedBoundingBox> merged = fragments;
  // Centres of the list so far, by x, to find a near twin without a full scan.
  std::vector<Point> taken;
  taken.reserve(fragments.size() + other.fragments.size());
  auto finite = [](const RotatedBoundingBox& f) { return std::isfinite(f.cx) && std::isfinite(f.cy); };
  // Non-finite centres stay out of the list, since a NaN would break the ordering that the sort
  // and searches need. Such fragments are appended without finding a twin.
  for (const RotatedBoundingBox& f : merged)
    if (finite(f)) taken.push_back(Point{f.cx, f.cy});
  auto by_x = [](Point p, Point q) { return p.x < q.x; };
  std::sort(taken.begin(), taken.end(), by_x);
  for (const RotatedBoundingBox& f : other.fragments) {
    bool present = false;
    for (auto it = std::lower_bound(taken.begin(), taken.end(), Point{f.cx - 0.001f, 0.0f}, by_x);
         it != taken.end() && it->x <= f.cx + 0.001f && !present; ++it)
      present = std::fabs(it->x - f.cx) < 0.001f && std::fabs(it->y - f.cy) < 0.001f;
    if (present) continue;
    merged.push_back(f);
    // Inserted in place to keep the list sorted, so twins within other are dropped as well.
    if (finite(f))
      taken.insert(std::upper_bound(taken.begin(), taken.end(), Point{f.cx, f.cy}, by_x), Point{f.cx, f.cy});
  }
  return StaffLineSegment(index, std::move(merged));
}

bool StaffLineSegment::is_overlapping(const StaffLineSegment& other) const {
  for (const RotatedBoundingBox& f : fragments)
    for (const RotatedBoundingBox& g : other.fragments)
      if (f.is_overlapping(g)) return true;
  return false;
}

std::optional<float> StaffLineSegment::get_center_extrapolated(float x) const {
  if (fragments.empty()) return std::nullopt;
  const double tol = staff_consts().staff_line_segment_x_tolerance;
  const double at = x;
  const RotatedBoundingBox* chosen = nullptr;
  for (const RotatedBoundingBox& b : fragments) {
    const double half = static_cast<double>(b.width) / 2.0;
    if (b.cx - half - tol <= at && at <= b.cx + half + tol) {
      chosen = &b;
      break;
    }
  }
  // Beyond the fragments or in a hole, the one with the nearest centre is extended; on a tie the
  // left one stays.
  if (!chosen) {
    chosen = &fragments.front();
    for (const RotatedBoundingBox& b : fragments)
      if (std::fabs(b.cx - at) < std::fabs(chosen->cx - at)) chosen = &b;
  }
  // A fragment centred at (100, 50) with an angle of 45 degrees gives y = 60 at x = 110.
  const double slope = std::tan(static_cast<double>(chosen->angle) * std::numbers::pi / 180.0);
  return static_cast<float>((at - chosen->cx) * slope + chosen->cy);
}

}  // namespace kyv::staff
