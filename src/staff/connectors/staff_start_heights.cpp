/*
 * Swaps the vertical range of bowed staves for their height at the staff start, and back again.
 * The two walks match staves by position alone, so no staff may be added, removed or moved between
 * them.
 */
#include "staff/connectors/staff_start_heights.hpp"

#include "staff/connectors/connector_shape.hpp"

namespace kyv::staff {

std::optional<StartHeight> staff_start_height(const Staff& staff) {
  // Written as a negation so that a NaN unit is refused too.
  if (staff.samples.empty() || !(staff.unit > 0.0f)) return std::nullopt;
  const StaffPoint* start = &staff.samples.front();
  for (const StaffPoint& p : staff.samples)
    if (p.x < start->x) start = &p;
  if (start->ys.empty()) return std::nullopt;
  const float top = start->ys.front(), bottom = start->ys.back();
  if (!(top < bottom)) return std::nullopt;
  const float extent = staff.max_y - staff.min_y;
  // With an extent of 60, a start height of 40 and a unit of 10, the staff counts as bowed when
  // staff_bow_units is below 2.
  if (!(extent - (bottom - top) > connector_shape().staff_bow_units * staff.unit)) return std::nullopt;
  return StartHeight{top, bottom};
}

SavedStaffHeights use_staff_start_heights(std::vector<MultiStaff>& systems) {
  SavedStaffHeights saved;
  for (MultiStaff& system : systems)
    for (Staff& s : system.staves) {
      // Flat staves are saved as well, which keeps the list in step with the walk that restores
      // it.
      saved.emplace_back(s.min_y, s.max_y);
      if (const std::optional<StartHeight> h = staff_start_height(s)) {
        s.min_y = h->top;
        s.max_y = h->bottom;
      }
    }
  return saved;
}

void restore_staff_heights(std::vector<MultiStaff>& systems, const SavedStaffHeights& saved) {
  std::size_t k = 0;
  for (MultiStaff& system : systems)
    for (Staff& s : system.staves) {
      if (k == saved.size()) return;
      s.min_y = saved[k].first;
      s.max_y = saved[k].second;
      ++k;
    }
}

}  // namespace kyv::staff
