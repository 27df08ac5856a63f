#pragma once
// The orientation lock while a player is on screen, shared by the player
// screen, the page bridge and the module session through one follower, and
// the record of the orientations pages declared. Main actor only.
//
// Masks are the platform's interface orientation masks: portrait 2,
// landscape right 8, landscape left 16, all but upside down 26. On a desktop
// the lock has no effect, but it is kept and applied all the same.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"
#include "player/host_signal.hpp"

namespace chorvale::player {

namespace orientation_mask {
inline constexpr unsigned kPortrait = 2;
inline constexpr unsigned kLandscapeRight = 8;
inline constexpr unsigned kLandscapeLeft = 16;
inline constexpr unsigned kAllButUpsideDown = 26;
}  // namespace orientation_mask

struct OrientationLock {
  unsigned mask = orientation_mask::kAllButUpsideDown;
  std::optional<unsigned> turnTo;  // turn the window there now, or not at all
  bool operator==(const OrientationLock&) const = default;
};

inline constexpr const char* kPlayerOrientationsKey = "playerOrientations";

// What pages declared, under "playerOrientations": a dictionary from a key
// (the page's style) to a list of "landscape" and "portrait". Nothing in
// the application reads it back.
class OrientationDeclarations {
 public:
  explicit OrientationDeclarations(std::shared_ptr<platform::SettingsStore> defaults = nullptr)
      : defaults_(std::move(defaults)) {}

  // Replaces the key's entry with the names in the given order; a stored
  // value that is not a dictionary is replaced by one holding only it.
  void declare(const std::vector<PlayerOrientation>& orientations, const std::string& key);

  const std::shared_ptr<platform::SettingsStore>& defaults() const { return defaults_; }

 private:
  std::shared_ptr<platform::SettingsStore> defaults_;
};

class PlayerOrientationFollower {
 public:
  using Apply = std::function<void(unsigned mask, std::optional<unsigned> turnTo)>;

  PlayerOrientationFollower(OrientationDeclarations declarations, Apply apply)
      : declarations(std::move(declarations)), apply(std::move(apply)) {}

  // The one follower of the process, made on first use with no store and an
  // apply that does nothing; the application gives it both at its start
  // (configureShared).
  static const std::shared_ptr<PlayerOrientationFollower>& shared();
  // Its declarations over the standard settings and its apply calling the
  // application delegate's lockOrientation.
  static void configureShared(std::shared_ptr<platform::SettingsStore> defaults, Apply apply);

  // The page declared its orientations for `style`: records them, then,
  // while a lock is held whose mask is not 26, locks to 26 turning to
  // landscape right unless portrait is among them, and applies that.
  void pageDeclared(const std::vector<PlayerOrientation>& orientations, const std::string& style);

  OrientationDeclarations declarations;
  Apply apply;
  std::optional<OrientationLock> lock;  // none while no player holds one
};

}  // namespace chorvale::player
