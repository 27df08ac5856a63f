#pragma once
// Where a printed bar number stands against its system: one window per
// system, shared by the reader that looks for the number's ink and the rule
// that anchors the page's numbering on what was read there.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text::bar_number {

// A half-open range [first, end) of page staves.
using SystemRange = std::pair<std::size_t, std::size_t>;

// One range per non-zero count when the counts add up to the staves; one range
// of all staves otherwise, none for no staves.
std::vector<SystemRange> system_ranges(const std::vector<StaffGeom>& staffs,
                                       const std::vector<std::uint64_t>& staffs_per_system);

// The span a bar number's centre may take at a system's start, page pixels,
// and the system's corner it is measured from.
struct NumberWindow {
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
  double left = 0.0, top = 0.0;  // the system's left edge and its top staff line
  double unit = 1.0;
  bool holds(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

// The window of the system of page staves `range` (not empty, within `staffs`).
NumberWindow number_window(const std::vector<StaffGeom>& staffs, const SystemRange& range);

// The value of 1 to 3 ASCII digits between bytes up to 32.
std::optional<std::int64_t> short_number(const std::string& text);

}  // namespace kyv::pipeline::page_text::bar_number
