/*
 * Calls the visitor for the single staves with printed bar xs and a positive unit, stopping once
 * the streams run out.
 */
#pragma once
// The staff walk that breve head, breve rest and blank rest share.
#include "staff/base/units.hpp"
#include "step10/base/note_heads.hpp"

namespace kyv::step10 {

template <class Visit>
void for_each_barred_staff(const Systems& systems, std::size_t streams, Visit&& visit) {
  std::size_t index = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::vector<float> system_xs = staff::system_geometry(system).notehead_xs;
    for (const staff::Staff& staff : system.staves) {
      // The index advances on skipped staves too, so it stays in step with the streams.
      const std::size_t si = index++;
      if (si >= streams) return;
      const std::vector<float>* printed = pitch_geometry::printed_bar_xs(staff);
      const float u = staff::staff_unit(staff);
      if (staff.grand_staff || printed == nullptr || !(u > 0.0f)) continue;
      visit(si, staff, system_xs, *printed, u);
    }
  }
}

}  // namespace kyv::step10
