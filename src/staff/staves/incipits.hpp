#pragma once
// A staff that opens with an incipit (a short ruled stub, then a gap where the
// lines are missing) starts at the first ruled column after the gap.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

enum class IncipitColumn : std::int32_t { ruled = 0, broken = 1, marked = 2 };

// Moves the starts of the staves past their incipits in place; one line per
// cut staff. Nothing happens when the rule is off.
std::vector<std::string> cut_incipits(const Array3<std::uint8_t>& page, std::vector<Staff>& staves, bool enabled);
// The first incipit_reach_units of a five-line staff's columns, read on the page.
std::vector<IncipitColumn> incipit_staff_columns(const Array3<std::uint8_t>& page, const Staff& staff);
// The index of the first ruled column after a stub of at least
// incipit_stub_units and a gap of at least incipit_gap_units, or none.
std::optional<std::size_t> incipit_end(const std::vector<IncipitColumn>& columns, float unit);

}  // namespace kyv::staff
