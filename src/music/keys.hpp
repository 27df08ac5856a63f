#pragma once
// Key signatures: the steps a key alters.

#include <optional>
#include <string>

namespace kyv::music {

// "#" or "b" when a key of the given fifths alters the step.
std::optional<std::string> key_accidental(int fifths, char step);

}  // namespace kyv::music
