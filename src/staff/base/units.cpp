/*
 * Reduces the samples and staves of a page to a few sizes. The median line gap of each staff feeds
 * both the page-wide median and the greatest unit of a system, and every list is sorted before its
 * middle is taken.
 */
#include "staff/base/units.hpp"

#include <algorithm>
#include <limits>

#include "core/median.hpp"

namespace kyv::staff {

float staff_unit(const Staff& staff) {
  if (staff.samples.empty()) return staff.unit;
  std::vector<float> gaps;
  gaps.reserve(staff.samples.size());
  for (const StaffPoint& p : staff.samples) gaps.push_back(sample_line_gap(p.exact_ys));
  std::sort(gaps.begin(), gaps.end());
  return static_cast<float>(middle_median(gaps));
}

float median_staff_unit(const std::vector<MultiStaff>& systems) {
  std::vector<float> units;
  // Each staff counts once, however many samples it has.
  for (const MultiStaff& system : systems)
    for (const Staff& s : system.staves) units.push_back(staff_unit(s));
  if (units.empty()) return 1.0f;
  std::sort(units.begin(), units.end());
  return static_cast<float>(middle_median(units));
}

std::vector<float> note_xs_of_system(const MultiStaff& system) {
  std::vector<float> xs;
  for (const Staff& s : system.staves)
    for (const Note* n : s.get_notes()) xs.push_back(n->head.cx);
  return xs;
}

SystemXRange system_x_range_and_unit(const MultiStaff& system) {
  // The extremes start inverted so that the first staff replaces both.
  SystemXRange r{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 0.0f};
  for (const Staff& s : system.staves) {
    r.min_x = std::min(r.min_x, s.min_x);
    r.max_x = std::max(r.max_x, s.max_x);
    r.unit = std::max(r.unit, staff_unit(s));
  }
  // The floor also covers a system without staves, whose unit would stay 0; staves of 0.4 and 0.8
  // give 1.
  r.unit = std::max(r.unit, 1.0f);
  return r;
}

SystemGeometry system_geometry(const MultiStaff& system) {
  const SystemXRange range = system_x_range_and_unit(system);
  return SystemGeometry{range.min_x, range.max_x, range.unit, note_xs_of_system(system)};
}

}  // namespace kyv::staff
