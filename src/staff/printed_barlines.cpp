#include "staff/printed_barlines.hpp"

namespace kyv::staff {

void read_printed_barlines(std::vector<MultiStaff>& /*systems*/, const std::vector<RotatedBoundingBox>& /*boxes*/,
                           const StaffSwitches& /*switches*/, const Array3<std::uint8_t>* /*page*/,
                           const std::vector<RotatedBoundingBox>& /*set_aside*/) {}

}  // namespace kyv::staff
