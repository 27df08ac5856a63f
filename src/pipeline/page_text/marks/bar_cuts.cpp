/*
 * Works out, from staff geometry and staff matches alone, a cut near a staff's right edge and the
 * flags for staves that follow a matched ten-line staff.
 */
#include "pipeline/page_text/marks/bar_cuts.hpp"

#include <algorithm>

#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

std::optional<double> closing_bar_cut(const StaffGeom& staff) {
  return staff.right - bar_cuts_thresholds() * std::max(staff.unit, 1.0);
}

std::vector<std::uint8_t> bars_from_above(std::size_t page_staffs,
                                          const std::vector<std::optional<std::size_t>>& matches,
                                          const std::vector<std::uint8_t>& ten_line) {
  std::vector<std::uint8_t> bits(page_staffs, 0);
  const std::size_t n = std::min(matches.size(), ten_line.size());
  // A match on the last page staff sets nothing: with 4 page staves, match 1 sets bit 2 and match
  // 3 sets none.
  for (std::size_t i = 0; i < n; ++i)
    if (ten_line[i] && matches[i] && *matches[i] + 1 < page_staffs) bits[*matches[i] + 1] = 1;
  return bits;
}

}  // namespace kyv::pipeline::page_text
