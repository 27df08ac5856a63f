#pragma once
// The web view through which every player screen shows the player page: it
// is made with the page's own scheme handler and message bridge, loads the
// page address, prepares the page with a small bootstrap script, waits
// until the page says it is ready, and hands it one score exactly once for
// each change. Main actor only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/notification_centre.hpp"
#include "platform/pdf_service.hpp"
#include "platform/settings_store.hpp"
#include "platform/web_view.hpp"
#include "player/player_host.hpp"
#include "library/player_scheme_handler.hpp"

namespace chorvale::player {

// "coordinator": the identity (text) of the coordinator whose score was
// handed over, so that a screen takes only its own page's notice.
inline constexpr const char* kPlayerPageDrawnNotice = "ChorvalePlayerPageDrawn";
inline constexpr const char* kPageDrawnCoordinatorKey = "coordinator";
// The settings Boolean that makes the player start playing by itself.
inline constexpr const char* kPlayerOpenFirstKey = "playerOpenFirst";

// The score a player hands to the page: a finished text, or the text of a
// recognition still running (none while nothing is read yet).
struct PlayerScore {
  struct Complete {
    std::string text;
    bool operator==(const Complete&) const = default;
  };
  struct Partial {
    std::optional<std::string> text;
    std::int64_t revision = 0;
    bool live = false;
    bool operator==(const Partial&) const = default;
  };
  std::variant<Complete, Partial> value;
  bool operator==(const PlayerScore&) const = default;

  static PlayerScore complete(std::string text) { return {Complete{std::move(text)}}; }
  static PlayerScore partial(std::optional<std::string> text, std::int64_t revision, bool live) {
    return {Partial{std::move(text), revision, live}};
  }
};

// What a player web view is made with.
struct PlayerWebEnvironment {
  std::shared_ptr<platform::Executor> mainActor;  // timers and answers
  std::shared_ptr<platform::WebViews> webViews;
  std::shared_ptr<platform::SettingsStore> settings;  // "playerOpenFirst"
  platform::NotificationCentre* notifications = &platform::NotificationCentre::shared();
  // The scheme handler's: the storage root, the folder "PlayerWeb" and the
  // picture services.
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> web;
  std::shared_ptr<const platform::PdfService> pdf;
  std::shared_ptr<const platform::ImageService> images;
  int pictureWidth = 2400;
  // The bridge made for a view that is given none.
  PlayerHostEnvironment host;
  // Tests only: made-up capture devices (WebViewConfiguration).
  bool mockCaptureDevices = false;
};

// The web view's navigation and page delegate: it knows what the page has
// been given since it last loaded.
class PlayerWebCoordinator : public std::enable_shared_from_this<PlayerWebCoordinator> {
 public:
  struct Applied {
    enum class Kind { nothing, complete, awaiting, partial };
    Kind kind = Kind::nothing;
    std::int64_t revision = 0;  // partial
    bool live = false;          // partial
    bool operator==(const Applied&) const = default;
  };

  // Without a host, a new one with the process's orientation follower.
  static std::shared_ptr<PlayerWebCoordinator> make(std::optional<PlayerScore> score, std::shared_ptr<PlayerHost> host,
                                                    PlayerWebEnvironment environment);

  std::optional<PlayerScore> score;
  const std::shared_ptr<PlayerHost>& host() const { return host_; }
  const Applied& applied() const { return applied_; }
  bool ready() const { return ready_; }
  // A fresh UUID text: what its page-drawn notices carry.
  const std::string& identity() const { return identity_; }
  const PlayerWebEnvironment& environment() const { return environment_; }

  // A page load begins (a reload, or the page going elsewhere).
  void navigationStarted();
  // The page has loaded: the bootstrap and the readiness probe when there
  // is a score, the play attempts when asked for, and the keys to the view.
  void pageLoaded(const std::shared_ptr<platform::WebView>& view);
  // Probes "window.__chorvaleReady === true" every 0.05 s until it is true,
  // then hands the score over. Only the probe of the latest load goes on.
  void waitForReady(const std::shared_ptr<platform::WebView>& view);
  // Hands the page what it lacks of the score, by what it was given.
  void applyScore(platform::WebView& view);
  // "ChorvalePlayerPageDrawn" with this coordinator's identity, 0.32 s from now.
  void announcePageDrawn();
  // Asks the page to play, when the view is still there.
  static void pressPlay(const std::weak_ptr<platform::WebView>& view);
  // Space plays or pauses; Escape the page does not take posts
  // "ChorvalePlayerEscapeLeft". Both are taken from the page.
  bool keyPressed(platform::WebKey key, const std::shared_ptr<platform::WebView>& view);
  // Grants only the microphone, to the main frame of a "chorvale://player/"
  // page; never asks the user.
  static bool mediaDecision(const platform::MediaCaptureRequest& request);

  // The seconds after a load at which the player is asked to play, with
  // "playerOpenFirst" set.
  static const std::vector<double>& playAttempts();

  // Its view is taken down: no probe, key, play attempt or handing over
  // acts any more.
  void tearDown();
  bool tornDown() const { return tornDown_; }

 private:
  PlayerWebCoordinator(std::optional<PlayerScore> score, std::shared_ptr<PlayerHost> host,
                       PlayerWebEnvironment environment);
  void probe(const std::weak_ptr<platform::WebView>& view, std::uint64_t load);
  static void announce(const std::shared_ptr<platform::Executor>& actor, platform::NotificationCentre* centre,
                       const std::string& identity);

  std::shared_ptr<PlayerHost> host_;
  PlayerWebEnvironment environment_;
  Applied applied_;
  bool ready_ = false;
  bool tornDown_ = false;
  std::string identity_;
  // Counts loads: a probe of an earlier one ends.
  std::uint64_t load_ = 0;
};

// One player web view, from its making to its dismantling.
class PlayerWebView {
 public:
  // The script evaluated in every loaded page before the score: readiness,
  // the audio session and unlock, and the two key helpers.
  static const std::string& bootstrapScript();
  // The short silent sound of the audio unlock: 444 bytes of RIFF WAVE.
  static const platform::Bytes& silentSound();

  // Makes the web view for the page address with the coordinator's host
  // as its "chorvale" handler and a scheme handler of its own, and loads it.
  static std::shared_ptr<platform::WebView> makeWebView(const std::string& url,
                                                        const std::shared_ptr<PlayerWebCoordinator>& coordinator,
                                                        std::shared_ptr<PlayerSchemeHandler>* handler = nullptr);

  PlayerWebView(std::optional<PlayerScore> score, std::string page, std::shared_ptr<PlayerHost> host,
                PlayerWebEnvironment environment);
  // Dismantles when that has not been done.
  ~PlayerWebView();
  PlayerWebView(const PlayerWebView&) = delete;
  PlayerWebView& operator=(const PlayerWebView&) = delete;

  // A new score: handed over as the coordinator's table says. The page
  // itself is not loaded again.
  void update(std::optional<PlayerScore> score);
  // Detaches the host, removes the message handler and stops the scheme
  // handler's live requests: nothing reaches the page or the screen after.
  void dismantle();

  const std::shared_ptr<PlayerWebCoordinator>& coordinator() const { return coordinator_; }
  const std::shared_ptr<platform::WebView>& webView() const { return view_; }
  const std::shared_ptr<PlayerSchemeHandler>& schemeHandler() const { return handler_; }

 private:
  std::shared_ptr<PlayerWebCoordinator> coordinator_;
  std::shared_ptr<PlayerSchemeHandler> handler_;
  std::shared_ptr<platform::WebView> view_;
  bool dismantled_ = false;
};

}  // namespace chorvale::player
