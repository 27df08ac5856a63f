#pragma once
// Staff-line fragments chained into lines.
#include <vector>

#include "staff/base/records.hpp"
#include "staff/staves/line_segment.hpp"

namespace kyv::staff {

// The y at x of the box's centre line, extended along its own angle.
double get_center_extrapolated_for_box(const RotatedBoundingBox& box, double x);

// The fragments chained into lines at staff unit u, by a sweep over their
// left ends; a fragment may continue several chains. Lines come out ordered by
// the centre y of their first fragment, indexed from 0.
std::vector<StaffLineSegment> connect_staff_lines(const std::vector<RotatedBoundingBox>& fragments, float u);
// The same over fragments picked out of a longer list, by address, so that
// only the fragments a chain takes are copied.
std::vector<StaffLineSegment> connect_staff_lines(std::vector<const RotatedBoundingBox*> fragments, float u);

}  // namespace kyv::staff
