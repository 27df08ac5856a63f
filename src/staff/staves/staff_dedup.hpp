#pragma once
// Raw staves found more than once (from a clef, a bar line and row ink) or in
// pieces side by side are merged, replaced or dropped before resampling.
#include <string>
#include <vector>

#include "staff/staves/raw_staves.hpp"

namespace kyv::staff {

struct DeduplicatedStaffs {
  std::vector<RawStaff> staffs;
  std::vector<std::string> log_lines;  // one warning per dropped staff
};

// Each raw staff in order is kept, replaces the one kept staff it overlaps
// (holding more anchors), is merged into a staff it continues, or is dropped
// when an overlapping kept staff spans its middle half. Two overlapping
// pieces of one staff (as many lines, each beside its partner, one reaching
// past the other) are merged too. Two staves over the same stretch of page,
// most of one's height over the other's, count as overlapping even when they
// share no line fragment.
DeduplicatedStaffs remove_duplicate_staffs_logged(std::vector<RawStaff> staffs);
std::vector<RawStaff> remove_duplicate_staffs(std::vector<RawStaff> staffs);

}  // namespace kyv::staff
