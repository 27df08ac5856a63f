#pragma once
// The staff pipeline of one segmented page: Step 6 (the masks' boxes), Step 7
// (the staves), Step 8 (their notes) and Step 9 (their systems), each timed,
// with what they find reported to the geometry-debug observer when one is
// installed.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "decisions/decision.hpp"
#include "staff/connectors/connector_reading.hpp"
#include "staff/base/contours.hpp"
#include "staff/base/records.hpp"
#include "staff/staves/octave_capture.hpp"
#include "staff/base/switches.hpp"
#include "staff/systems/pair_verdicts.hpp"

namespace kyv::staff {

struct StaffPage {
  std::vector<Staff> physical_staffs;         // Step 7's staves, without notes
  std::vector<Staff> staffs;                  // Step 8's: with notes, beams and brackets
  std::vector<MultiStaff> systems;            // Step 9's, in page order
  ContourLists contours;                      // Step 6's, with Step 8's residual heads
  std::vector<RotatedBoundingBox> fragments;  // Step 7's staff fragments, wide ones broken
  std::vector<RotatedBoundingBox> clefs;
  std::vector<RotatedBoundingBox> bar_lines;                            // Step 7's bar lines, as Step 9 used them
  std::int64_t step6_ns = 0, step7_ns = 0, step8_ns = 0, step9_ns = 0;  // steady-clock wall time of each step
  std::vector<decisions::Decision> decisions;                           // only with braces_debug on
  PairVerdicts pair_reading;
  std::vector<EightCapture> eights;                  // only with eight_capture on
  std::vector<ConnectorCapture> connector_captures;  // only with connector_capture on
};

// Every mask must be given and have one size; page may be null (the rules
// that read the page's ink are then skipped). The trace lines of Steps 7 and
// 8 go to standard error. A page without staves comes back with none.
// Throws std::invalid_argument for a missing mask.
StaffPage detect_page_staffs(const PageMasks& masks, const Array3<std::uint8_t>* page, ClefContourMinSize clef_min,
                             const StaffSwitches& switches);

}  // namespace kyv::staff
