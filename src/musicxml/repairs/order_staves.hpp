#pragma once
// A measure whose notes of a higher staff come before a lower staff's is
// rewritten staff by staff in ascending order, with the backups (and forwards)
// that keep every note at its onset.

#include <cstdint>
#include <optional>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The measure's elements rewritten staff by staff, or none when they cannot
// be or already stand in staff order.
std::optional<std::vector<MeasureElement>> regroup_by_staff(const std::vector<MeasureElement>& elements, bool forwards);

enum class StaffOrderVerdict : std::int32_t {
  in_order = 0,
  regrouped = 1,
  regrouped_with_forwards = 2,
  kept = 3,
};

StaffOrderVerdict staff_order_verdict(const std::vector<MeasureElement>& elements, bool forwards_allowed);

}  // namespace kyv::musicxml
