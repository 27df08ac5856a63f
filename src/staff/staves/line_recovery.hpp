#pragma once
// A staff line the segmentation lost: four lines with one doubled gap, and
// little mask ink along the middle of that gap, give a synthesised fifth line.
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/staves/line_segment.hpp"

namespace kyv::staff {

struct LineRecovery {
  std::optional<std::vector<StaffLineSegment>> lines;  // the five lines, only when one was synthesised
  std::vector<std::string> log_lines;                  // at most one line, only with log set
};

// lines: four lines top to bottom; mask: the staff mask (non-zero = ink).
LineRecovery recover_line_lost_by_segmentation_traced(const std::vector<StaffLineSegment>& lines,
                                                      const Array2<std::uint8_t>& mask, bool log);
std::optional<std::vector<StaffLineSegment>> recover_line_lost_by_segmentation(
    const std::vector<StaffLineSegment>& lines, const Array2<std::uint8_t>& mask);

}  // namespace kyv::staff
