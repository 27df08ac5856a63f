#pragma once
// The player's state documents over the folder "Modules". Only what the
// catalogue store needs of it so far: where it lies and whom to tell of a change.

#include <filesystem>
#include <functional>

namespace chorvale::player {

class HostStateStore {
 public:
  explicit HostStateStore(std::filesystem::path directory) : directory(std::move(directory)) {}

  std::filesystem::path directory;
  // Called after a state file changed; empty for no one.
  std::function<void()> onChange;
};

}  // namespace chorvale::player
