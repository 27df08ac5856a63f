/*
 * Collects the vertical extent of each staff on a page and searches those extents for the nearest
 * neighbour edges around a given y.
 */
#include "staff/base/staff_ranges.hpp"

#include <algorithm>

namespace kyv::staff {

std::vector<StaffRange> staff_ranges_of_page(const std::vector<MultiStaff>& systems) {
  std::vector<StaffRange> ranges;
  for (const MultiStaff& system : systems)
    for (const Staff& s : system.staves) ranges.emplace_back(s.min_y, s.max_y);
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return ranges;
}

// Scans the whole list, since a staff that starts higher may end lower.
float lowest_bottom_above(const std::vector<StaffRange>& ranges, float y) {
  float best = 0.0f;
  // A flag rather than a start value, so a negative bottom can still be returned.
  bool found = false;
  for (const auto& [top, bottom] : ranges)
    if (top < y && (!found || bottom > best)) {
      best = bottom;
      found = true;
    }
  return best;
}

float highest_top_below(const std::vector<StaffRange>& ranges, float y) {
  float best = 1e12f;
  for (const auto& [top, bottom] : ranges)
    if (bottom > y) best = std::min(best, top);
  return best;
}

}  // namespace kyv::staff
