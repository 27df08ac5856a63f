#pragma once
// The sync card of the Settings tab apart from GTK: the calmed status fed by
// the sync's phase and a quarter-second clock, the lines under it, and the
// small form that sets up the sync server. It lives while the Advanced card
// is open, so the screen may be rebuilt under it without losing the status
// or what is typed in the form. Main actor only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/callback_list.hpp"
#include "catalogue/catalog_sync.hpp"
#include "catalogue/sync_calm.hpp"

namespace chorvale::settings {

class SyncCardModel {
 public:
  using Time = sync::SyncCalm::Time;

  struct Environment {
    std::shared_ptr<sync::CatalogSync> sync;
    std::function<Time()> now;  // the system clock when empty
    std::string locale = "en_US";
    std::string timeZone;  // the process's own when empty
  };

  static constexpr double kClockSeconds = 0.25;
  static constexpr std::string_view kTitle = "Sync";
  static constexpr std::string_view kCaption = "Sync with your other devices";
  static constexpr std::string_view kNoServer = "No sync server set up";

  explicit SyncCardModel(Environment environment);
  SyncCardModel(const SyncCardModel&) = delete;
  SyncCardModel& operator=(const SyncCardModel&) = delete;

  // The card came on screen.
  void begin();
  // A tick of the clock: true when the calmed value changed and was stored.
  bool tick();
  const std::optional<sync::SyncCalm>& calm() const { return calm_; }

  sync::SyncCalm::Shown shownStatus() const;
  std::string statusText() const;
  std::string detailLine() const;
  // "alice on cloud.example.org", or none set up.
  std::string accountLine() const;
  // "3 changes waiting to send · 12.4 MB"; empty while nothing waits.
  std::string outboxLine() const;
  std::optional<std::string> problem() const;
  bool hasServer() const;
  void syncNow();

  // The set-up form. The password lives here only while the form is open
  // and is emptied on success, on "Cancel" and when the card goes.
  bool formOpen = false;
  std::string address, user, password;
  std::optional<std::string> formAnswer;
  bool connecting = false;
  std::string formButtonTitle() const { return hasServer() ? "Change\u2026" : "Set Up\u2026"; }
  void openForm();
  void cancelForm();
  void connect();
  void disconnect();

  // Called after the card's state changed: a phase, a stored calm value, an
  // answer of the form.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  Time now() const;
  sync::SyncState state() const;
  void phaseMayHaveChanged();

  Environment environment_;
  std::optional<sync::SyncCalm> calm_;
  platform::Subscription watch_;
  platform::CallbackList<> changed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// "https://user@host:443/path" gives "host".
std::string hostOfAddress(std::string_view address);

}  // namespace chorvale::settings
