#pragma once
// The form in which a piece's state document travels to other devices: read
// as a state document, its account emptied (no experience, no profile) and
// written again with sorted keys.

#include <optional>
#include <string>
#include <string_view>

namespace chorvale::player {

// Nothing when `bytes` are not a state document (or cannot be written again).
std::optional<std::string> hostStateSyncForm(std::string_view bytes);

}  // namespace chorvale::player
