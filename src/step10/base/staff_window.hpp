#pragma once
// A window of a staff moved to stand right after the staff's head: the page
// stretch [from, to] is cut out, set at x0 and stretched across by widen,
// and the staff after it blanked; the staff's geometry moves with it.
#include <cstddef>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

struct StaffWindow {
  float x0 = 0.0f;
  float from = 0.0f;
  float to = 0.0f;
  float widen = 1.0f;
  friend bool operator==(const StaffWindow&, const StaffWindow&) = default;
};

// The gap of the middle sample's first two lines; the staff's unit without one.
float window_unit(const staff::Staff& staff);

struct WidenedStaff {
  Array3<std::uint8_t> page;
  staff::Staff staff;
};
WidenedStaff widen_staff_region(const Array3<std::uint8_t>& page, const staff::Staff& staff, const StaffWindow& window);

}  // namespace kyv::step10

namespace kyv::step10::bar_reread {

// The window of printed bar k (0 the bar before the first printed line).
StaffWindow bar_window(const staff::Staff& staff, const std::vector<float>& head_xs, std::size_t k);

}  // namespace kyv::step10::bar_reread
