#pragma once
// The player screen as a plain model: what it plays, the page address, the
// web view behind a waiting card, the four notices from the page side, the
// 3-second wait for the page's own controls, and what it holds while it is
// on screen (the orientation lock, the playback claim, the hidden tab bar
// and the skin store). The widgets only draw it. Main actor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/main_actor.hpp"
#include "platform/notification_centre.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "player/native_nav.hpp"
#include "player/orientation.hpp"
#include "player/page_address.hpp"
#include "player/player_host.hpp"
#include "library/player_web_view.hpp"
#include "recognition/recognition_run.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::player {

// What a player screen plays: a piece alone, or a piece for a sitting of
// its module session, with the opening and the session's bridge.
struct PlayerTarget {
  struct Score {
    catalogue::ScoreItem item;
  };
  struct Sitting {
    catalogue::ScoreItem item;
    PlayerOpening opening;
    std::shared_ptr<PlayerHost> host;
  };
  std::variant<Score, Sitting> value;

  static PlayerTarget score(catalogue::ScoreItem item) { return {Score{std::move(item)}}; }
  static PlayerTarget sitting(catalogue::ScoreItem item, PlayerOpening opening, std::shared_ptr<PlayerHost> host) {
    return {Sitting{std::move(item), std::move(opening), std::move(host)}};
  }

  // The item's id, or the opening's for a sitting.
  platform::Uuid id() const;
  const catalogue::ScoreItem& item() const;
  const std::string& title() const { return item().title; }
};

// The ground behind everything: the skin's background colour, with its
// player backdrop repeated over it at scale 2 when that is a tiled picture.
struct PlayerGround {
  // The tile's picture name, when the scene asks for one; whether it loads
  // is the widget's to find.
  static std::optional<std::string> tilePicture(const settings::Skin& skin);
  static constexpr double kTileScale = 2;
};

// The waiting card: the singing bird, the title and "Opening…".
struct PlayerLoader {
  static constexpr double kBirdWidth = 240;
  static constexpr double kSpacing = 18;
  static constexpr double kSideSpace = 32;
  static constexpr const char* kOpening = "Opening\u2026";
  // "Opening " and the title: the card's one accessibility label.
  static std::string accessibilityLabel(const std::string& title) { return "Opening " + title; }
};

class PlayerView {
 public:
  static constexpr const char* kFailureTitle = "Could not open the file";
  static constexpr const char* kFailureSymbol = "exclamationmark.triangle";
  static constexpr const char* kCloseSymbol = "xmark";
  static constexpr const char* kCloseLabel = "Close";
  static constexpr double kCloseSide = 38;
  static constexpr double kCloseInset = 8;
  static constexpr double kFadeSeconds = 0.25;
  static constexpr double kNavWaitSeconds = 3;
  static constexpr const char* kScreenName = "player";

  struct Environment {
    catalogue::CatalogStore* store = nullptr;   // the piece's score text; outlives the screen
    std::shared_ptr<platform::AppShell> shell;  // the tab bar
    settings::SkinStore* skins = nullptr;       // the ground, and held while on screen
    // The application delegate's lock; the screen turns the window back to
    // portrait through it when it leaves.
    std::function<void(unsigned mask, std::optional<unsigned> turnTo)> lockOrientation;
    // The process's follower, unless a sitting's bridge brings one.
    std::shared_ptr<PlayerOrientationFollower> orientation;
    PlayerWebEnvironment web;  // its main actor, centre, settings and bridge's sound and logs
  };

  // The screen for the target; a run, when given, is streamed in place of
  // the piece's text (the streaming player). `onClose` takes the screen away.
  PlayerView(PlayerTarget target, std::function<void()> onClose, Environment environment,
             std::shared_ptr<recognition::RecognitionRun> run = nullptr);
  // Undoes what appear() did, when disappear() has not run.
  ~PlayerView();
  PlayerView(const PlayerView&) = delete;
  PlayerView& operator=(const PlayerView&) = delete;

  const PlayerTarget& target() const { return target_; }
  const std::shared_ptr<recognition::RecognitionRun>& run() const { return run_; }

  bool closeShown() const { return closeShown_; }
  const std::vector<NativeNavButton>& navButtons() const { return navButtons_; }
  bool navHeard() const { return navHeard_; }
  bool navOverdue() const { return navOverdue_; }
  bool pageDrawn() const { return pageDrawn_; }
  // Whether the page has something to show: the piece's score text (read
  // when the screen was made), or the run.
  bool hasScore() const { return content_ != nullptr; }

  // The page address: the player page, the sitting's opening, the skin's
  // ground, the piano sound and "nav" = "native".
  std::string pageAddress() const;
  // What the page is given: the piece's text whole, or the run so far.
  std::optional<PlayerScore> score() const;

  // The layers, back to front.
  bool loaderPresent() const { return hasScore() && !shown(); }
  double contentOpacity() const { return shown() || !hasScore() ? 1 : 0; }
  bool failureShown() const { return !hasScore(); }
  bool closeControlPresent() const { return closeShown_ && !navHeard_ && (navOverdue_ || !hasScore()); }
  // The page is visible: drawn, or 3 s have passed.
  bool shown() const { return pageDrawn_ || navOverdue_; }

  // The web view; none for the failure view.
  PlayerWebView* content() const { return content_.get(); }

  // The screen came on screen: the orientation lock, the playback claim,
  // the tab bar hidden, the skin held, and the 3-second wait.
  void appear();
  // It left: all of that undone, once.
  void disappear();
  bool appeared() const { return appeared_; }
  // The close control, or a key the page left: runs `onClose`.
  void close();

  // Called after every change of what the screen shows.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  void changed() { changed_.call(); }
  std::shared_ptr<PlayerOrientationFollower> follower() const;

  PlayerTarget target_;
  std::function<void()> onClose_;
  Environment environment_;
  std::shared_ptr<recognition::RecognitionRun> run_;
  std::unique_ptr<PlayerWebView> content_;
  bool closeShown_ = true;
  std::vector<NativeNavButton> navButtons_;
  bool navHeard_ = false;
  bool navOverdue_ = false;
  bool pageDrawn_ = false;
  bool appeared_ = false;
  bool disappeared_ = false;
  std::shared_ptr<platform::Timer> navWait_;
  std::vector<platform::NotificationCentre::Observation> observations_;
  platform::Subscription runWatch_;
  platform::CallbackList<> changed_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The player screen over a recognition that is still running: the run's
// score, revision and live flag handed to the page as they change, under
// the run's banner, on the address of a piece alone.
struct StreamingPlayer {
  static std::shared_ptr<PlayerView> make(std::shared_ptr<recognition::RecognitionRun> run,
                                          std::function<void()> onClose, PlayerView::Environment environment);
};

}  // namespace chorvale::player
