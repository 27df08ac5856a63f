#pragma once
// One-line (percussion) staves seldom carry connector ink, so after grouping
// they stand in systems of their own; each such system joins the system
// printed just below it when one is near enough.
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// The regular systems in order, with each system made only of one-line staves
// merged into the system whose staff lies nearest below its lowest line
// (reach one_line_reach_units with perc_reach on, one_line_attach_max_units
// off), or appended when none is near enough.
std::vector<MultiStaff> join_one_line_systems(const std::vector<MultiStaff>& systems, bool perc_reach);

}  // namespace kyv::staff
