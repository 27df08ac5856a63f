#include "staff/editorial_brackets.hpp"

namespace kyv::staff {

void find_editorial_brackets(std::vector<MultiStaff>& /*systems*/, const std::vector<RotatedBoundingBox>& /*boxes*/,
                             const Array3<std::uint8_t>* /*page*/, const StaffSwitches& /*switches*/) {}

}  // namespace kyv::staff
