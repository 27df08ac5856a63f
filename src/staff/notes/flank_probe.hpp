#pragma once
// The flank probe of Step 8's stems-and-beams pass: a head without a stem box,
// or whose stem box is a stub of its own ink on the wrong side, is looked at
// in the page ink on both flanks; where exactly one flank holds a stem, the
// head gets a probe stem there and the beams are read again with it.
#include <cstdint>
#include <map>
#include <vector>

#include "core/array.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/stem_tips.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

struct FlankReading {
  double x = 0.0;           // the column read
  double tip = 0.0;         // its tip row
  double length = 0.0;      // from the head's centre to the tip, in units
  double continuity = 0.0;  // share of dark pixels from the centre row to the tip
};

// side 1 probes the left flank downward, side 0 the right flank upward;
// half_width is the head's half extent across.
FlankReading probe_flank(const Array3<std::uint8_t>& page, std::int32_t side, const BeamNumbers& numbers, float cx,
                         float cy, float half_width, float u);

// The head's half extent across: sqrt((w/2 cos a)² + (h/2 sin a)²).
float head_half_width(const RotatedBoundingBox& head);

struct FlankProbes {
  ProbeStems stems;
  std::vector<NoteRef> probed;  // Notes without a stem span that received a probe stem
};

// The probe stems of the staves' Notes, against the first reading's table.
FlankProbes probe_flanks(const std::vector<Staff>& staves, const std::vector<StemEntry>& first_table,
                         const Array3<std::uint8_t>& page, const BeamNumbers& numbers, const StaffSwitches& switches);

// The second reading with the probe stems: first-stem counts for Notes the
// first reading left without one are added to counts; returns the stem side
// of each probed Note that so received a count.
std::map<NoteRef, std::int32_t> add_flank_probe_counts(const std::vector<Staff>& staves,
                                                       const std::vector<StemEntry>& first_table,
                                                       const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                                                       const StaffSwitches& switches, BeamCounts& counts);

}  // namespace kyv::staff
