#pragma once
// The clef_shape rule: a staff whose opening clef glyph has a bass clef's
// outline but was read "clef_C3" or "clef_C4" is rewritten to "clef_F4",
// every pitch moved so that each note keeps its place on the staff. A fused
// pair whose lower staff's opening clef the decoder missed gets one back
// (bass when its lower notes lie mostly under middle C, else treble), so that
// its lower notes stay on the lower staff.
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

std::vector<music::SymbolStream> clef_shape_rule(std::vector<music::SymbolStream> streams,
                                                 const std::vector<staff::MultiStaff>& systems);

}  // namespace kyv::step10
