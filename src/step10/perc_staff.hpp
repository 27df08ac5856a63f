#pragma once
// What a one-line percussion staff's crop needs before the decoder reads it:
// its clef whitened, and the four lines the decoder expects around the
// printed one drawn in.
//
// Neither is built yet: until they are, the crop is left as it is.
#include <cstdint>

#include "core/array.hpp"
#include "staff/records.hpp"

namespace kyv::step10 {

// Paints the percussion clef box near the left end of the printed line
// white; `staff` is in the crop's coordinates.
void perc_clef_box(Array3<std::uint8_t>& crop, const staff::Staff& staff, bool debug, float margin_units);

// Draws the staff's other four lines into the crop, `line_thickness` rows
// thick (1 to 5; any other value measures the printed line); `first_row` is
// the crop's first row in the staff's frame.
void perc_prepare_staff(Array3<std::uint8_t>& crop, const staff::Staff& staff, std::uint64_t line_thickness,
                        std::int32_t first_row);

}  // namespace kyv::step10
