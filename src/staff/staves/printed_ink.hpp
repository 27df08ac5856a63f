#pragma once
// Staves that show through thin paper from the back of the leaf are fainter
// than the page's printed staves: those with too little line ink are dropped.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// The staves whose line ink reaches staff_ink_share of the page's median staff ink, in order.
std::vector<Staff> keep_printed_staffs(const Array3<std::uint8_t>& page, std::vector<Staff> staves);
// 255 minus the darkest luminance within two rows of each line at each
// sample, the upper median over all of them; 0 without any.
float staff_line_ink(const Array3<std::uint8_t>& page, const Staff& staff);
std::vector<bool> printed_by_their_ink(const std::vector<float>& inks);

}  // namespace kyv::staff
