#pragma once
// The rectangle of the page that a staff's decoder crop covers: a pad of four
// units above and below the staff and two units left and right, the top pad
// never above the bottom of a staff printed higher, the bottom pad never
// below the top of a staff printed lower and grown over a deep stack of
// ledger lines; and the row down to which ledger ink that the staff above
// hangs into the top pad is to be erased.
#include <cstdint>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "staff/base/records.hpp"
#include "staff/base/staff_ranges.hpp"

namespace kyv::step10::detail {

// Page pixels; converted from float by truncation, saturating, NaN to 0.
struct CropLimits {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool operator==(const CropLimits&) const = default;
};

// Fills `limits` and, when `erase_y` is given, the overhang erase line (0:
// nothing to erase). `staves` lists every staff of the page in page staff
// order, this one included. The overhang, ledger and underhang lines go to
// standard error under their diagnostic switches.
void staff_crop_limits(const Array3<std::uint8_t>& page, const staff::Staff& staff,
                       const std::vector<staff::StaffRange>& ranges, const std::vector<const staff::Staff*>& staves,
                       CropLimits& limits, float* erase_y, const config::Step10Options& options,
                       const config::Step10Diagnostics& diagnostics);

}  // namespace kyv::step10::detail
