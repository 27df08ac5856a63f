/*
 * Records the orientations that pages declare and loosens a held orientation lock once a page has
 * declared its own. Everything goes through one shared follower, which configureShared equips with
 * a store and an apply function.
 */
#include "player/orientation.hpp"

#include <algorithm>

namespace chorvale::player {

void OrientationDeclarations::declare(const std::vector<PlayerOrientation>& orientations, const std::string& key) {
  if (!defaults_) return;
  // The whole dictionary is read, changed and stored again, so the entries of other styles
  // survive.
  auto all = defaults_->dictionary(kPlayerOrientationsKey).value_or(platform::ValueDictionary{});
  platform::ValueList names;
  for (auto o : orientations) names.emplace_back(std::string(playerOrientationName(o)));
  all.insert_or_assign(key, platform::Value(std::move(names)));
  defaults_->set(kPlayerOrientationsKey, platform::Value(std::move(all)));
}

const std::shared_ptr<PlayerOrientationFollower>& PlayerOrientationFollower::shared() {
  static const auto follower =
      std::make_shared<PlayerOrientationFollower>(OrientationDeclarations{}, [](unsigned, std::optional<unsigned>) {});
  return follower;
}

void PlayerOrientationFollower::configureShared(std::shared_ptr<platform::SettingsStore> defaults, Apply apply) {
  // Only the members are replaced, so pointers already taken from shared() see the new store and
  // apply, and a held lock stays.
  shared()->declarations = OrientationDeclarations(std::move(defaults));
  shared()->apply = std::move(apply);
}

void PlayerOrientationFollower::pageDeclared(const std::vector<PlayerOrientation>& orientations,
                                             const std::string& style) {
  declarations.declare(orientations, style);
  // The declaration is recorded even without a lock. A mask of 26 is already loosened, so later
  // declarations cause no further turn.
  if (!lock || lock->mask == orientation_mask::kAllButUpsideDown) return;
  bool portrait =
      std::find(orientations.begin(), orientations.end(), PlayerOrientation::portrait) != orientations.end();
  // A lock of 8 becomes 26 with no turn if portrait is declared, or 26 with a turn to 8 if not; an
  // empty list counts as not. The lock is stored before apply runs.
  lock = OrientationLock{orientation_mask::kAllButUpsideDown,
                         portrait ? std::nullopt : std::optional<unsigned>(orientation_mask::kLandscapeRight)};
  if (apply) apply(lock->mask, lock->turnTo);
}

}  // namespace chorvale::player
