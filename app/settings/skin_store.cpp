/*
 * Keeps one index into a fixed list of skins and turns each change into one sequence: set the
 * index, tell the observers, save the id, call onWear, post the usage event. Requests by id go
 * straight through wear. Requests by dress are matched in follow, which parks its answer while
 * holds are open until the last release hands it to wear. The shared instance draws its services
 * from a mutex-guarded record that must be filled before first use.
 */
#include "settings/skin_store.hpp"

#include <mutex>
#include <stdexcept>

#include "platform/address_query.hpp"

namespace chorvale::settings {

namespace {

struct SharedConfiguration {
  std::mutex mutex;
  std::shared_ptr<platform::SettingsStore> settings;
  std::shared_ptr<platform::Executor> mainActor;
  SkinStore::UsageSeam usage;
};

SharedConfiguration& sharedConfiguration() {
  static SharedConfiguration configuration;
  return configuration;
}

}  // namespace

SkinStore::SkinStore(std::shared_ptr<platform::SettingsStore> settings, std::shared_ptr<platform::Executor> mainActor,
                     UsageSeam usage, std::vector<Skin> skins)
    : settings_(std::move(settings)),
      mainActor_(std::move(mainActor)),
      usage_(std::move(usage)),
      skins_(std::move(skins)) {
  if (skins_.empty()) throw std::invalid_argument("The skin store needs at least one skin.");
  if (settings_) {
    if (auto stored = settings_->text(kWornSkinKey))
      if (auto index = find(*stored)) current_ = *index;
  }
}

void SkinStore::configureShared(std::shared_ptr<platform::SettingsStore> settings,
                                std::shared_ptr<platform::Executor> mainActor, UsageSeam usage) {
  auto& c = sharedConfiguration();
  std::lock_guard lock(c.mutex);
  c.settings = std::move(settings);
  c.mainActor = std::move(mainActor);
  c.usage = std::move(usage);
}

SkinStore& SkinStore::shared() {
  static SkinStore store = [] {
    auto& c = sharedConfiguration();
    std::lock_guard lock(c.mutex);
    if (!c.settings) throw std::logic_error("The skin store was used before its settings store was given.");
    // The store takes copies, so a later configureShared does not reach it. When the check above
    // throws, the static stays unmade and the next call tries again.
    return SkinStore(c.settings, c.mainActor, c.usage);
  }();
  return store;
}

platform::Subscription SkinStore::observe(std::function<void(const Skin&)> observer) {
  return observers_.add(std::move(observer));
}

std::optional<std::size_t> SkinStore::find(std::string_view id) const {
  for (std::size_t i = 0; i < skins_.size(); ++i)
    if (skins_[i].id == id) return i;
  return std::nullopt;
}

void SkinStore::wear(std::string_view id) {
  if (id == current().id) return;
  auto index = find(id);
  if (!index) return;
  current_ = *index;
  observers_.call(current());
  // The settings store keeps the value for this run even when saving fails.
  if (settings_) settings_->set(kWornSkinKey, platform::Value(current().id));
  if (onWear) onWear(current());
  if (usage_ && mainActor_) mainActor_->post([usage = usage_, event = "skin-change:" + current().id] { usage(event); });
}

void SkinStore::follow(std::string_view dress) {
  std::size_t chosen = current_;
  // A worn skin that already follows the dress is kept, even if an earlier one in the list matches
  // too. Without a match the worn skin is chosen, and while held that choice still replaces an
  // older pending one.
  if (!current().isFollowing(dress)) {
    for (std::size_t i = 0; i < skins_.size(); ++i) {
      if (skins_[i].isFollowing(dress)) {
        chosen = i;
        break;
      }
    }
  }
  if (holds_ <= 0) {
    wear(skins_[chosen].id);
  } else {
    pending_ = skins_[chosen].id;
  }
}

void SkinStore::hold() { ++holds_; }

void SkinStore::release() {
  const auto h = holds_;
  // Holds nest: from 2 to 1 the pending id waits, from 1 to 0 it is worn, and a release without a
  // hold stays at 0.
  holds_ = h - 1 < 0 ? 0 : h - 1;
  if (h <= 1 && pending_) {
    // Emptied before wear, so observers called from there find nothing pending.
    auto id = std::move(*pending_);
    pending_.reset();
    wear(id);
  }
}

std::string SkinStore::addingGround(std::string_view url) const {
  const auto& ground = current().ground;
  if (!ground) return std::string(url);
  return platform::appendingQuery(url, {{"ground", std::string(groundModeText(ground->mode))}});
}

}  // namespace chorvale::settings
