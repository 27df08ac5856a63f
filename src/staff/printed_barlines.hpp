#pragma once
// The bar lines printed through each system, read from the page's bar-line
// boxes and written onto every staff of the system. Not built yet: the staves
// are left as they are.
#include <vector>

#include "core/array.hpp"
#include "staff/records.hpp"
#include "staff/switches.hpp"

namespace kyv::staff {

// boxes: Step 7's bar lines; set_aside: those refused only because a note
// head's stem touched them. page may be null.
void read_printed_barlines(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                           const StaffSwitches& switches, const Array3<std::uint8_t>* page,
                           const std::vector<RotatedBoundingBox>& set_aside);

}  // namespace kyv::staff
