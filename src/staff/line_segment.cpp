/*
 * Keeps the fragments of a staff line segment ordered by centre, with the extent they cover, and
 * estimates the line's height at an x by following the tilt of one fragment.
 */
#include "staff/line_segment.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "staff/thresholds.hpp"

namespace kyv::staff {

StaffLineSegment::StaffLineSegment(std::size_t i, std::vector<RotatedBoundingBox> f)
    : index(i), fragments(std::move(f)) {
  // get_center_extrapolated takes the first fragment that fits, so this order makes the leftmost
  // centre win where ranges overlap.
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const RotatedBoundingBox& a, const RotatedBoundingBox& b) { return a.cx < b.cx; });
  // Comparisons with NaN fail, so a fragment without a size leaves the extent alone.
  for (const RotatedBoundingBox& b : fragments) {
    const float left = b.cx - b.width / 2.0f, right = b.cx + b.width / 2.0f;
    const float top = b.cy - b.height / 2.0f, bottom = b.cy + b.height / 2.0f;
    if (left < min_x) min_x = left;
    if (right > max_x) max_x = right;
    if (top < min_y) min_y = top;
    if (bottom > max_y) max_y = bottom;
  }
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
  // Beyond every widened range the fragment with the nearest centre is extended; on a tie the
  // earlier one stays.
  if (!chosen) {
    chosen = &fragments.front();
    for (const RotatedBoundingBox& b : fragments)
      if (std::fabs(b.cx - at) < std::fabs(chosen->cx - at)) chosen = &b;
  }
  // The angle is in degrees: at 45 the slope is 1, so 10 px right of cx gives cy + 10.
  const double slope = std::tan(static_cast<double>(chosen->angle) * std::numbers::pi / 180.0);
  return static_cast<float>((at - chosen->cx) * slope + chosen->cy);
}

}  // namespace kyv::staff
