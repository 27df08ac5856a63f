#pragma once
// A player page in a real window, as the player screen will show one: the
// page folder served at "chorvale://player/" through the folder handler, a
// real PlayerHost over GStreamer's sound as the page's "chorvale" handler,
// and the native Back and Done buttons over the page, following the page's
// "nav" messages. For the window tests, the player bench and the
// microphone benchmark.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/audio_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "player/gtk/native_nav_overlay_gtk.hpp"
#include "player/player_host.hpp"

namespace chorvale::testing {

struct PlayerRigOptions {
  std::filesystem::path pageFolder;  // holds index.html
  std::string query;                 // after "index.html?" (empty: none)
  platform::GstAudioOptions audio;
  std::shared_ptr<platform::SettingsStore> settings;  // none: kept in memory
  std::shared_ptr<platform::FilePicker> filePicker;   // none: GTK's chooser over the window
  std::shared_ptr<platform::PlatformFacts> facts;     // none: the Linux facts
  std::filesystem::path storageRoot;                  // where perf.log and mic-error.log go
  int width = 1024;
  int height = 768;
  std::string title = "Chorvale player bench";
  // Called on the audio thread for every tap buffer, with the frames tapped
  // so far (this buffer's included).
  std::function<void(std::uint64_t frames)> onTapBuffer;
};

class PlayerRig {
 public:
  PlayerRig(platform::GlibMainActor& actor, PlayerRigOptions options);
  ~PlayerRig();

  // Shows the window and waits until it is drawn at its size; then loads the
  // page. False when the window did not come.
  bool show();
  // Waits (turning the main loop) until the page has loaded, at most `seconds`.
  bool waitForPage(double seconds = 30);
  // Evaluates a script and waits for its result.
  std::optional<platform::ScriptResult> evaluate(const std::string& script, double seconds = 20);
  // The script's result parsed as JSON; null when it gave none.
  nlohmann::json evaluateJson(const std::string& script, double seconds = 20);

  platform::LinuxShell& shell() { return *shell_; }
  const std::shared_ptr<platform::WebView>& view() const { return view_; }
  const std::shared_ptr<player::PlayerHost>& host() const { return host_; }
  player::gtk::NativeNavOverlayWidget& overlay() { return *overlay_; }
  std::string pageAddress() const;

 private:
  platform::GlibMainActor& actor_;
  PlayerRigOptions options_;
  std::unique_ptr<platform::LinuxShell> shell_;
  std::shared_ptr<platform::Audio> audio_;
  std::shared_ptr<platform::WebView> view_;
  std::shared_ptr<player::PlayerHost> host_;
  std::unique_ptr<player::gtk::NativeNavOverlayWidget> overlay_;
  std::shared_ptr<platform::Presentation> page_;
  platform::NotificationCentre::Observation navHeard_;
  bool loaded_ = false;
  std::shared_ptr<std::atomic<std::uint64_t>> tapped_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The longest time between two turns of the main loop while it runs.
class StallMeter {
 public:
  StallMeter();
  ~StallMeter();
  void reset();
  double longestMs() const { return longest_; }

 private:
  static int tick(void* self);
  unsigned source_ = 0;
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
};

}  // namespace chorvale::testing
