#pragma once
// The vertical ranges of a page's staves and a staff's neighbours above and
// below: the Step 10 crop of a staff must not reach into the staves around it.
#include <utility>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// A staff's (top, bottom): its (min_y, max_y).
using StaffRange = std::pair<float, float>;

// One range per staff of every system, stable-sorted by top.
std::vector<StaffRange> staff_ranges_of_page(const std::vector<MultiStaff>& systems);

// The greatest bottom of the ranges whose top lies above y (top < y); 0 when
// there is none.
float lowest_bottom_above(const std::vector<StaffRange>& ranges, float y);

// The least top of the ranges whose bottom lies below y (bottom > y); 1e12
// when there is none.
float highest_top_below(const std::vector<StaffRange>& ranges, float y);

}  // namespace kyv::staff
