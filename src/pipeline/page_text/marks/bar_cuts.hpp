#pragma once
// Two per-staff facts that keep the count of bar lines left of a mark true:
// the x from which a bar line closes its system, and the lower half of a
// fused grand staff, which borrows the bar lines of the staff above.
#include <cstdint>
#include <optional>
#include <vector>

#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// right - bar_cuts.closing_cut_units * max(unit, 1); always present.
std::optional<double> closing_bar_cut(const StaffGeom& staff);

// One bit per page staff: set on the staff right below the page staff that a
// ten-line detected staff matched. `matches` and `ten_line` run per detected
// staff; only their common length is read.
std::vector<std::uint8_t> bars_from_above(std::size_t page_staffs,
                                          const std::vector<std::optional<std::size_t>>& matches,
                                          const std::vector<std::uint8_t>& ten_line);

}  // namespace kyv::pipeline::page_text
