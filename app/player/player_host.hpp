#pragma once
// The native end of the player page's protocol: the one "chorvale" message
// handler of a player web view. It dispatches the page's messages, streams
// the microphone to the page, tells the page the microphone's status and
// whether headphones are in use, relays presses of the native navigation
// buttons, offers files the page hands over for export, records orientation
// declarations, writes "perf.log" and "mic-error.log", and sends the state
// event for its owner. Main actor only, but for the microphone's tap.
//
// Wiring, by the player screen:
//   auto host = PlayerHost::make(environment);
//   configuration.messageHandlers[PlayerHost::kHandlerName] = PlayerHost::messageHandler(host);
//   auto view = webViews.makeWebView(configuration);
//   host->attach(view);          // before the page loads
//   view->load("chorvale://player/index.html?...");
//   ...
//   host->detach();              // when the web view goes
//
// While the view shows no "chorvale://player/" page, every message is
// dropped and no command is sent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/main_actor.hpp"
#include "platform/notification_centre.hpp"
#include "platform/pickers.hpp"
#include "platform/platform_facts.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "platform/web_view.hpp"
#include "player/host_signal.hpp"
#include "player/host_state.hpp"
#include "player/orientation.hpp"
#include "player/page_message.hpp"
#include "player/player_logs.hpp"

namespace chorvale::player {

// Whether the default output is headphones: true for an active port whose
// name or description holds "headphone" or "headset" (any case), or such a
// form factor; false for a port holding "speaker", or that form factor;
// unknown (nothing) for everything else and for no output.
std::optional<bool> headphonesInUse(const std::optional<platform::AudioOutputDevice>& output);

// The usage statistics, as the shell offers them (the player links no shell
// code): the event a signal counts as, and sending one.
struct UsageSeam {
  std::function<std::optional<std::string>(const HostSignal&)> eventName;
  std::function<void(const std::string&)> send;
};

struct PlayerHostEnvironment {
  std::shared_ptr<platform::Executor> mainActor;
  std::shared_ptr<platform::Audio> audio;
  std::shared_ptr<platform::SettingsStore> settings;  // the piano sound choice
  std::shared_ptr<platform::FilePicker> filePicker;   // exports
  std::shared_ptr<platform::WindowControl> windows;   // a key window to show the export over
  std::shared_ptr<platform::PlatformFacts> facts;     // the temporary folder
  platform::NotificationCentre* notifications = &platform::NotificationCentre::shared();
  std::filesystem::path storageRoot;  // where the two logs lie; empty: no logs
  PlayerLogs::Clock wallClock = std::chrono::system_clock::now;
  UsageSeam usage;
};

class PlayerHost : public std::enable_shared_from_this<PlayerHost> {
 public:
  static constexpr const char* kHandlerName = "chorvale";

  static std::shared_ptr<PlayerHost> make(PlayerHostEnvironment environment);
  ~PlayerHost();
  PlayerHost(const PlayerHost&) = delete;
  PlayerHost& operator=(const PlayerHost&) = delete;

  // The web view's "chorvale" handler; like the view's content controller,
  // it keeps the host alive.
  static std::function<void(const std::string&)> messageHandler(std::shared_ptr<PlayerHost> host);

  // Keeps the view weakly and starts listening to the sound system, the
  // default output and the navigation buttons; a second attach first drops
  // what the first set up.
  void attach(const std::shared_ptr<platform::WebView>& view);
  // Stops the microphone (the session restored), stops listening and drops
  // the view. Anything that arrives afterwards does nothing.
  void detach();

  // One message body from the page, as JSON text.
  void dispatch(const std::string& json);
  void dispatch(const nlohmann::json& body);

  // The "state" event with the document; nothing when it cannot be written.
  void sendState(const HostState& state);

  // The score scripts of the player screen.
  static std::string script(const ScoreCommand& command) { return page_script::score(command); }

  std::optional<bool> headphonesState() const;

  // Set by the owner.
  std::function<void(const HostSignal&)> onSignal;
  std::shared_ptr<PlayerOrientationFollower> orientation;

  bool isTapping() const { return tapping_; }
  const PlayerLogs& logs() const { return logs_; }
  std::shared_ptr<platform::WebView> webView() const { return webView_.lock(); }

  // Whether a page address is one of the player's own.
  static bool isPlayerPage(std::string_view url);

  struct PushBuffer;

 private:
  explicit PlayerHost(PlayerHostEnvironment environment);

  bool showsPlayerPage(std::shared_ptr<platform::WebView>* view = nullptr) const;
  void send(const std::string& script, std::function<void(platform::ScriptResult)> done = {});
  void sendHeadphones();
  void sendStatus(std::string_view status);
  void sendUsage(std::string event);

  void handleSignal(const HostSignal& signal);
  void startMic();
  void stopMic();
  // Takes the tap off, stops the engine and gives the audio session back.
  void endTap();
  void beginTap();
  void finishTap(std::uint64_t lay);
  void failTap(const std::string& why);
  void restartTap();
  void inputEnded();
  void restoreSession();
  void replaceEngine();
  void interruption(bool began);
  void mediaServicesReset();
  void deliver();
  void navPressed(const platform::Notification& notice);
  void exportFile(const nlohmann::json& body);

  struct SavedSession {
    platform::AudioCategory category;
    platform::AudioMode mode;
    unsigned options;
  };

  PlayerHostEnvironment env_;
  PlayerLogs logs_;
  std::weak_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::AudioEngine> engine_;
  platform::Subscription engineChanges_;
  platform::Subscription engineEnded_;
  std::optional<std::chrono::steady_clock::time_point> lastRestart_;
  bool tapping_ = false;
  bool laying_ = false;         // waiting for the engine's format before the tap lays
  std::uint64_t lay_ = 0;       // the lay that may finish; others are dropped
  std::uint64_t attached_ = 0;  // counts attach and detach: a late answer finds it changed
  bool isAttached_ = false;
  std::optional<SavedSession> savedSession_;
  std::shared_ptr<PushBuffer> push_;
  std::vector<platform::Subscription> subscriptions_;
  platform::NotificationCentre::Observation navObservation_;
};

// The file name an export is offered under: the part after the last "/",
// trimmed; "Take.mp3" when that is empty, begins with "." or holds a
// control character.
std::string exportFileName(const nlohmann::json& name);

}  // namespace chorvale::player
