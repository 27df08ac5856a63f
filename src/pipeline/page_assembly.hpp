#pragma once
// Reductions of a page's grouped parts for the score: each part's group
// symbol and printed name, from the staves the part stands on. A part is one
// optional page staff number per system, counting the staves Step 10 decodes.
#include <optional>
#include <string>
#include <vector>

#include "music/voice_assembly.hpp"
#include "staff/records.hpp"

namespace kyv::pipeline {

enum class ConnectorSide { outer, inner };

// Per part "brace" or "bracket", whichever more of its staves carry on that
// side; the empty text on a tie (also when neither does).
std::vector<std::string> part_symbols_of(const std::vector<music::VoiceSlot>& parts,
                                         const std::vector<staff::MultiStaff>& systems, ConnectorSide side);

// Per part the one name its named staves agree on; the empty text when none
// is named or they disagree.
std::vector<std::string> part_names_of(const std::vector<std::optional<std::string>>& staff_names,
                                       const std::vector<music::VoiceSlot>& parts);

}  // namespace kyv::pipeline
