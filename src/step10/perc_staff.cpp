/*
 * Both functions have empty bodies, so a crop passes through unchanged whatever the arguments.
 */
#include "step10/perc_staff.hpp"

namespace kyv::step10 {

void perc_clef_box(Array3<std::uint8_t>&, const staff::Staff&, bool, float) {}

void perc_prepare_staff(Array3<std::uint8_t>&, const staff::Staff&, std::uint64_t, std::int32_t) {}

}  // namespace kyv::step10
