#pragma once
// On a page that bows toward the binding a staff's lines run up or down
// across the page, so its extent over the whole width can be far taller than
// the staff printed at its start, where its connector stands. For the time of
// the connector reading each bowed staff takes its height at its start.
#include <optional>
#include <utility>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// The top and bottom line of a staff at its start (its sample of least x, the
// first of equals) when its extent exceeds that height by more than
// staff_bow_units; none for a flat staff or one without a usable start.
struct StartHeight {
  float top = 0.0f, bottom = 0.0f;
};
std::optional<StartHeight> staff_start_height(const Staff& staff);

// Saved (min_y, max_y) of every staff, systems in order and staves in order.
using SavedStaffHeights = std::vector<std::pair<float, float>>;

// Sets each bowed staff's vertical range to its height at the staff start and
// returns every staff's range from before.
SavedStaffHeights use_staff_start_heights(std::vector<MultiStaff>& systems);
// Puts the saved ranges back, staff by staff, until the saved list runs out.
void restore_staff_heights(std::vector<MultiStaff>& systems, const SavedStaffHeights& saved);

}  // namespace kyv::staff
