#pragma once
// The updater: every six hours it reads the update feed, and when the feed
// names a newer build it offers it. A copy that can replace itself stages
// and verifies the new image first; one that cannot (every copy on Linux,
// which has no bundle to swap) offers the download page. Main actor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/callback_list.hpp"
#include "platform/http_client.hpp"
#include "platform/main_actor.hpp"
#include "shell/update_feed.hpp"

namespace chorvale::shell {

inline constexpr double kUpdateCheckSeconds = 21600;
inline constexpr double kFirstUpdateCheckSeconds = 5;

class MacUpdater {
 public:
  struct State {
    enum class Case { idle, ready, manual, installing, failed };
    Case value = Case::idle;
    std::string message;  // failed
    bool operator==(const State&) const = default;
  };

  struct Environment {
    std::shared_ptr<platform::HttpClient> http;
    std::shared_ptr<platform::Executor> mainActor;
    std::optional<std::string> buildNumber;  // "CFBundleVersion"
    std::optional<std::string> updateURL;    // "ChorvaleUpdateURL"
    std::string entry = updateFeedEntry();   // the feed entry and image of this system
    std::string page = "linux";              // the download page under the base
    MacUpdateStaging staging;
    std::function<bool()> canReplaceApp;                    // false when empty
    std::function<void(const std::string&)> openURL;        // the desktop's browser
    std::function<void(std::function<void()>)> background;  // staging work; a thread when empty
  };

  explicit MacUpdater(Environment environment);

  const State& state() const { return state_; }
  const std::optional<MacRelease>& release() const { return release_; }
  std::int64_t dismissedBuild() const { return dismissedBuild_; }
  std::int64_t ownBuild() const { return ownBuild_; }
  const std::optional<std::string>& base() const { return base_; }
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

  void start();
  void check();
  void download(const MacRelease& release);
  void install();
  void openDownloadPage();
  void dismiss();
  bool showsBanner() const;
  std::string ownVersionText() const;

  // This system has no copy that replaces itself.
  static bool canReplaceApp(bool sandboxed) {
    (void)sandboxed;
    return false;
  }

 private:
  void setState(State state);
  void found(const MacRelease& release);
  void scheduleChecks();
  std::function<void(std::function<void(MacUpdater&)>)> poster();

  Environment environment_;
  State state_;
  std::optional<MacRelease> release_;
  std::int64_t dismissedBuild_ = 0;
  std::int64_t ownBuild_ = 0;
  std::optional<std::string> base_;
  bool downloading_ = false;
  bool started_ = false;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  platform::CallbackList<> changed_;
};

}  // namespace chorvale::shell

namespace chorvale::shell {

// What the update banner shows for the updater as it stands.
struct UpdateBanner {
  bool shown = false;
  std::string message;
  std::optional<std::string> action;  // "Update" or "Download"; none while installing
  bool closeButton = false;

  static UpdateBanner of(const MacUpdater& updater);
  // The action button's work in the updater's state.
  static void primaryAction(MacUpdater& updater);
};

}  // namespace chorvale::shell
