/*
 * Delivers posted notifications to the observers registered under the same name. The centre's list
 * and the observation handed to the caller share one entry per registration, and a dispatched
 * delivery holds it too. Stopping clears the entry's active flag and takes it off the list, while
 * deliveries check the flag before calling the observer.
 */
#include "platform/notification_centre.hpp"

#include <algorithm>
#include <atomic>

namespace chorvale::platform {

// The flag is atomic because a stop and a delivery may happen on different threads, and deliveries
// read it without the centre's mutex.
struct NotificationCentre::Observation::Entry {
  std::string name;
  Observer observer;
  Dispatch dispatch;
  std::atomic<bool> active{true};
};

NotificationCentre::Observation::Observation(std::weak_ptr<NotificationCentre*> centre, std::shared_ptr<Entry> entry)
    : centre_(std::move(centre)), entry_(std::move(entry)) {}

NotificationCentre::Observation::Observation(Observation&& other) noexcept
    : centre_(std::move(other.centre_)), entry_(std::move(other.entry_)) {}

NotificationCentre::Observation& NotificationCentre::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    stop();
    centre_ = std::move(other.centre_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

NotificationCentre::Observation::~Observation() { stop(); }

void NotificationCentre::Observation::stop() {
  if (!entry_) return;
  entry_->active = false;
  // The weak pointer expires with the centre, so an observation that outlives its centre skips the
  // removal.
  if (auto centre = centre_.lock()) (*centre)->drop(entry_);
  entry_.reset();
}

NotificationCentre::NotificationCentre() : self_(std::make_shared<NotificationCentre*>(this)) {}

NotificationCentre::~NotificationCentre() {
  std::lock_guard lock(mutex_);
  // Deliveries still waiting in a dispatcher hold their entries beyond the centre's life; clearing
  // the flag makes them do nothing.
  for (auto& e : entries_) e->active = false;
}

NotificationCentre& NotificationCentre::shared() {
  static NotificationCentre centre;
  return centre;
}

NotificationCentre::Observation NotificationCentre::observe(std::string name, Observer observer, Dispatch dispatch) {
  auto entry = std::make_shared<Observation::Entry>();
  entry->name = std::move(name);
  entry->observer = std::move(observer);
  entry->dispatch = std::move(dispatch);
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  return Observation(self_, entry);
}

void NotificationCentre::drop(const std::shared_ptr<Observation::Entry>& entry) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

void NotificationCentre::post(std::string name, UserInfo userInfo) {
  std::vector<std::shared_ptr<Observation::Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e->name == name) targets.push_back(e);
    }
  }
  if (targets.empty()) return;
  // Observers run outside the lock, so that they may post, observe or stop.
  auto note = std::make_shared<const Notification>(Notification{std::move(name), std::move(userInfo)});
  for (auto& e : targets) {
    // An observer called earlier in this loop may have stopped this one after the targets were
    // collected.
    if (!e->active) continue;
    if (e->dispatch) {
      e->dispatch([e, note] {
        if (e->active) e->observer(*note);
      });
    } else {
      e->observer(*note);
    }
  }
}

}  // namespace chorvale::platform
