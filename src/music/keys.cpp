#include "music/keys.hpp"

namespace kyv::music {

// Stands in for the key tables of the voice clean-up, which build the real
// answer: until they land, no key alters a step.
std::optional<std::string> key_accidental(int, char) { return std::nullopt; }

}  // namespace kyv::music
