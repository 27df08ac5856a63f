#pragma once
// Anonymous usage statistics: the screen in front and a few named actions,
// each posted as a small JSON document and forgotten. Nothing goes out
// while the user has switched them off ("usage.off") or while the build
// names no site. Main actor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/notification_centre.hpp"
#include "platform/settings_store.hpp"
#include "platform/uuid.hpp"
#include "player/host_signal.hpp"

namespace chorvale::shell {

class ScreenUsage {
 public:
  struct Environment {
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::HttpClient> http;
    std::string endpoint;  // https://…/api/send
    std::string siteID;    // empty: nothing is sent
    std::string hostname = "linux";
    std::string userAgent;                                  // "Chorvale/1.0.42 (Linux)"
    std::function<std::string()> skinID;                    // the skin worn now
    std::function<std::string()> language;                  // the first preferred language, or ""
    std::function<std::pair<double, double>()> screenSize;  // in points
    // Where the platform says that the application is about to end
    // (platform::kApplicationWillTerminate); none: nobody says.
    platform::NotificationCentre* notifications = nullptr;
  };

  explicit ScreenUsage(Environment environment);
  // The terminate observer holds this object's address.
  ScreenUsage(const ScreenUsage&) = delete;
  ScreenUsage& operator=(const ScreenUsage&) = delete;

  void send(const std::string& event);
  void screenAppeared(const std::string& name, const platform::Uuid& id);
  void screenDisappeared(const platform::Uuid& id);
  void announce(const std::string& screen, const std::optional<std::string>& event = std::nullopt);
  void flush();
  const std::optional<std::string>& shown() const { return shown_; }

  // The event that names a player signal; none for those not counted.
  static std::optional<std::string> eventName(const player::HostSignal& signal);

  // The request of one event; sent as it is.
  platform::HttpRequest request(const std::string& screen, const std::optional<std::string>& event) const;

 private:
  bool allowed() const;
  void frontCheck();
  void post(const std::string& screen, const std::optional<std::string>& event);

  Environment environment_;
  std::vector<std::pair<platform::Uuid, std::string>> open_;
  std::optional<std::string> shown_;
  bool skinSent_ = false;
  platform::NotificationCentre::Observation terminating_;
};

// A screen's part in the statistics: one id for as long as the screen's
// view lives, told to the usage each time the view appears and disappears.
struct UsageScreen {
  std::string name;
  platform::Uuid id = platform::Uuid::random();
  void appeared(ScreenUsage& usage) const { usage.screenAppeared(name, id); }
  void disappeared(ScreenUsage& usage) const { usage.screenDisappeared(id); }
};

}  // namespace chorvale::shell
