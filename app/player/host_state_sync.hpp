#pragma once
// The form in which a piece's state document travels to other devices: read
// as a state document, its account emptied (no experience, no profile) and
// written again with sorted keys.
//
// Until the state document itself is built here, nothing reads as one, so
// every file travels as its bytes were read.

#include <optional>
#include <string>
#include <string_view>

namespace chorvale::player {

// Nothing when `bytes` are not a state document (or cannot be written again).
inline std::optional<std::string> hostStateSyncForm(std::string_view bytes) {
  (void)bytes;
  return std::nullopt;
}

}  // namespace chorvale::player
