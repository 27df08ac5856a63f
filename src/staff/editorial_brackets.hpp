#pragma once
// Editorial brackets drawn inside a system: bar-line columns whose stroke
// hooks out sideways at both ends, appended to the staves beside them. Not
// built yet: the staves are left as they are.
#include <vector>

#include "core/array.hpp"
#include "staff/records.hpp"
#include "staff/switches.hpp"

namespace kyv::staff {

// page may be null.
void find_editorial_brackets(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                             const Array3<std::uint8_t>* page, const StaffSwitches& switches);

}  // namespace kyv::staff
