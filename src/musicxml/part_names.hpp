#pragma once
// Whether two printed part names name the same part: "Tamb." and
// "Tambourine" do, "Tamb." and "Snare drum" do not.
#include <string_view>

namespace kyv::musicxml::merge {

// Both names cut into words (runs of ASCII letters and digits and bytes above
// 127, ASCII capitals lowered); they agree when they hold the same number of
// words, at least one, and every word of one is a prefix of the other's word
// at the same place.
bool names_agree(std::string_view a, std::string_view b);

}  // namespace kyv::musicxml::merge
