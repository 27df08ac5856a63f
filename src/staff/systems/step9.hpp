#pragma once
// The Step 9 entry: the connector mask opened from two segmentation masks,
// its boxes, the grouping of the page's staves into systems, then the bar
// lines printed through each system and the editorial brackets inside it.
#include <vector>

#include "core/array.hpp"
#include "decisions/decision.hpp"
#include "staff/connectors/connector_reading.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"
#include "staff/systems/pair_verdicts.hpp"

namespace kyv::staff {

struct SystemsFound {
  std::vector<MultiStaff> systems;                   // page order
  std::vector<decisions::Decision> decisions;        // only with braces_debug on
  PairVerdicts pair_reading;                         // "09_pairs.json"
  std::vector<ConnectorCapture> connector_captures;  // only with connector_capture on
};

// staffs: the page's staves with their notes (Step 8); layer5: the mask of
// segmentation class 5, staff_fragments that of class 4 (same size); bar_lines
// and stem_bar_lines: Step 7's bar lines and those set aside for touching a
// stem; page may be null (the rules that read the page's ink are skipped).
SystemsFound group_staffs_into_systems(const std::vector<Staff>& staffs, const Array2<std::uint8_t>& layer5,
                                       const Array2<std::uint8_t>& staff_fragments,
                                       const std::vector<RotatedBoundingBox>& bar_lines,
                                       const Array3<std::uint8_t>* page, const StaffSwitches& switches,
                                       const std::vector<RotatedBoundingBox>& stem_bar_lines);

}  // namespace kyv::staff
