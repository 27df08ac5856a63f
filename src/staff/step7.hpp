#pragma once
// The Step 7 entry: what the staff core needs is prepared from Step 6's box
// lists (wide fragments broken, heads paired with stems, bar-line candidates
// sorted by what they touch and by size), the core finds the staves, and the
// octave-eight facts are captured when asked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/contours.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/heads.hpp"
#include "staff/base/records.hpp"
#include "staff/staves/octave_capture.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// The staves the Step 7 core found, top to bottom, with its log lines.
struct DetectedStaffs {
  std::vector<Staff> staffs;
  std::vector<std::string> log_lines;
};

// The Step 7 core: (staff mask, broken fragments, clef boxes, bar lines, page
// image or null, switches) to the page's staves.
using StaffCore = std::function<DetectedStaffs(
    const Array2<std::uint8_t>& mask, const std::vector<RotatedBoundingBox>& fragments,
    const std::vector<RotatedBoundingBox>& clefs, const std::vector<RotatedBoundingBox>& bar_lines,
    const Array3<std::uint8_t>* page, const StaffSwitches& switches)>;

struct StaffDetectionFact {
  ContourLists contours;
  const Array2<std::uint8_t>* staff_mask = nullptr;
  const Array3<std::uint8_t>* page = nullptr;  // may be null
  StaffSwitches switches;
  StaffDetectionNumbers numbers;
};

// Verdicts of a Step 6 bar-line candidate.
inline constexpr std::int32_t kBarFree = 0;
inline constexpr std::int32_t kBarTouchesHead = 1;
inline constexpr std::int32_t kBarTouchesStem = 2;

struct PhysicalStaffs {
  std::vector<Staff> staffs;
  std::vector<RotatedBoundingBox> fragments;  // Step 6's staff fragments, wide ones broken
  std::vector<RotatedBoundingBox> clefs;
  std::vector<RotatedBoundingBox> bar_lines;  // free candidates that fit the bar-line size band
  std::vector<NoteheadWithStem> heads;
  std::vector<std::int32_t> bar_verdicts;          // one per Step 6 candidate
  std::vector<RotatedBoundingBox> bar_candidates;  // the free ones, in order
  std::vector<std::int32_t> bar_size_verdicts;     // one per free candidate: 1 a bar line, 0 refused
  float median_head_height = 0.0f;
  std::vector<std::string> log_lines;
  std::vector<RotatedBoundingBox> stem_bar_lines;  // touch a stem but fit the size band
  std::vector<EightCapture> eights;
};

// Step 7 with its own core (detect_staff). Throws std::invalid_argument when
// the fact holds no staff mask.
PhysicalStaffs physical_staffs_from_contours(const StaffDetectionFact& fact);
// The same around another core, which tests stand in for the real one.
PhysicalStaffs physical_staffs_from_contours(const StaffDetectionFact& fact, const StaffCore& core);

// Every box wider than the limit replaced by its pieces, left to right, each
// about the limit wide; neighbouring pieces share their seam point.
std::vector<RotatedBoundingBox> break_wide_fragments(const std::vector<RotatedBoundingBox>& boxes, std::size_t limit);

// The upright box of a point list (1 × 1 at a lone point or at the origin),
// holding the given contours and tag.
RotatedBoundingBox upright_box_of_points(const std::vector<Point>& points, std::vector<std::vector<Point>> contours,
                                         std::uint64_t tag);

}  // namespace kyv::staff
