#pragma once
// The skin the application wears: kept across launches under "ChorvaleSkin",
// worn from the settings tab, and following the player's dress, held back
// while a player screen is open. Main actor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "platform/settings_store.hpp"
#include "settings/skin.hpp"

namespace chorvale::settings {

inline constexpr std::string_view kWornSkinKey = "ChorvaleSkin";

class SkinStore {
 public:
  // Where the usage event "skin-change:<id>" goes; by default nowhere.
  using UsageSeam = std::function<void(const std::string& event)>;

  // Starts with the stored skin, or the first of `skins` when none is stored
  // or no skin has the stored id (which then stays stored). `skins` must not
  // be empty.
  SkinStore(std::shared_ptr<platform::SettingsStore> settings, std::shared_ptr<platform::Executor> mainActor,
            UsageSeam usage = {}, std::vector<Skin> skins = Skin::builtIn());

  // The process's store, made on first use from what configureShared gave.
  static SkinStore& shared();
  // The services of the shared store; called once at start, before its first use.
  static void configureShared(std::shared_ptr<platform::SettingsStore> settings,
                              std::shared_ptr<platform::Executor> mainActor, UsageSeam usage = {});

  const Skin& current() const { return skins_[current_]; }
  std::int64_t holds() const { return holds_; }
  const std::optional<std::string>& pending() const { return pending_; }

  // Called after a skin has been worn.
  std::function<void(const Skin&)> onWear;
  // Called right after `current` has changed, with the new skin; until the
  // subscription ends.
  [[nodiscard]] platform::Subscription observe(std::function<void(const Skin&)> observer);

  void wear(std::string_view id);
  void follow(std::string_view dress);
  void hold();
  void release();
  // The player page address with "ground" = the worn skin's ground mode
  // appended, or unchanged when the skin has no ground.
  std::string addingGround(std::string_view url) const;

 private:
  std::optional<std::size_t> find(std::string_view id) const;

  std::shared_ptr<platform::SettingsStore> settings_;
  std::shared_ptr<platform::Executor> mainActor_;
  UsageSeam usage_;
  std::vector<Skin> skins_;
  std::size_t current_ = 0;
  std::int64_t holds_ = 0;
  std::optional<std::string> pending_;
  platform::CallbackList<const Skin&> observers_;
};

}  // namespace chorvale::settings
