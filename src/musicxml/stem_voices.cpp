#include "musicxml/stem_voices.hpp"

namespace kyv::musicxml::stem_voices {

// Until the ladder's rungs are built, every bar keeps the voices it was
// written with.
bool voice_bar(Measure&, std::int64_t, const StemSwitches&) { return false; }

}  // namespace kyv::musicxml::stem_voices
