#pragma once
// Step 8's stems-and-beams pass: the stems of every staff walked to their
// tips and the beams between neighbouring tips counted (stem_tips.hpp), then
// the heads without a usable stem box probed in the ink beside them and read
// again (flank_probe.hpp).
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// The pass: every Note's beam_right, second_beam_right and beam_stem written.
std::vector<Staff> read_beams(std::vector<Staff> staves, const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                              const StaffSwitches& switches);

}  // namespace kyv::staff
