#pragma once
// Raw staves resampled into staff records: samples every 10 px, each anchor
// measuring the lines outward to the midpoints with its neighbours, a line the
// fragments do not show filled in one anchor unit from its neighbours.
#include <cstdint>
#include <vector>

#include "staff/base/records.hpp"
#include "staff/staves/raw_staves.hpp"

namespace kyv::staff {

// One staff per raw staff, in order, resampled on the worker pool.
std::vector<Staff> resample_staffs(const std::vector<RawStaff>& raw);
// A raw staff without anchors or without exactly five lines becomes a staff
// of one synthetic sample at its centre.
Staff resample_staff(const RawStaff& raw);
// The points the anchor measures at the xs, in the order of the xs; an x
// where no point can be made is skipped.
std::vector<StaffPoint> sample_from_anchor(const StaffAnchor& anchor, const RawStaff& raw,
                                           const std::vector<std::int32_t>& xs);

}  // namespace kyv::staff
