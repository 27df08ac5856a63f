#pragma once
// One sitting of the singer with one piece in the player: the session opens
// the piece's state document (making it on the first visit), opens the
// player page with an opening that carries the document's settings, the
// voice profile, the plan and the document's address, applies the page's
// signals to the document and sends it back changed, and ends the player.
// It keeps no copy of the document: every step reads it from the store and
// writes it back. Main actor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/score_item.hpp"
#include "platform/callback_list.hpp"
#include "platform/settings_store.hpp"
#include "player/host_signal.hpp"
#include "player/host_state_store.hpp"
#include "player/orientation.hpp"
#include "player/page_address.hpp"
#include "player/player_host.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::player {

inline constexpr std::string_view kPlayerPageBase = "chorvale://player/";
inline constexpr const char* kPlayerReadoutKey = "playerReadout";

// One path component of a page address: every byte percent-encoded but the
// unreserved characters and "!$&'()*+,;=:@" ("Ave Maria? #1" gives
// "Ave%20Maria%3F%20%231").
std::string escapedPathComponent(std::string_view component);
// The page base, the route, then each non-empty "/"-separated part of `path` escaped.
std::string pageAddress(std::string_view route, std::string_view path);

// The page's catalogue record of a piece: its id, title and the catalogue
// addresses of its file, preview and plate.
HostState::Piece pieceRecord(const catalogue::ScoreItem& item, const std::optional<std::string>& preview,
                             const std::optional<std::string>& plate);

class ModuleSession : public std::enable_shared_from_this<ModuleSession> {
 public:
  struct Environment {
    // The user defaults: "player-defaults", "playerReadout", "playerQuery".
    std::shared_ptr<platform::SettingsStore> defaults;
    // The current skin's dress for a new document, and the skin that follows
    // a dress the page chose.
    settings::SkinStore* skins = nullptr;
    // A new bridge for each opening.
    std::function<std::shared_ptr<PlayerHost>()> makeHost;
    // Claims the sound for playback before a player opens.
    std::function<void()> claimAudio;
    // The application delegate's lock, which the window turns back to portrait with.
    std::function<void(unsigned mask, std::optional<unsigned> turnTo)> setOrientation;
    // The process's follower, handed to every bridge; the shared one when empty.
    std::shared_ptr<PlayerOrientationFollower> orientation;
  };

  // Opens the piece's document: the stored one (or a new one with the
  // skin's dress and the player defaults), refreshed with the piece and the
  // account, and no sitting left in it.
  static std::shared_ptr<ModuleSession> make(catalogue::ScoreItem item, HostStateStore& modules,
                                             std::optional<std::string> preview, std::optional<std::string> plate,
                                             Environment environment);
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  // The state document's page address, and a catalogue file's.
  static std::string stateAddress(std::string_view key);
  static std::string catalogAddress(std::string_view path);

  const catalogue::ScoreItem& item() const { return item_; }
  const std::string& key() const { return key_; }
  const std::string& stateURL() const { return stateURL_; }
  // The player now shown, with its bridge; both none while none shows.
  const std::optional<PlayerOpening>& opening() const { return opening_; }
  const std::shared_ptr<PlayerHost>& playerHost() const { return playerHost_; }

  // Opens the player anew (a shown one is replaced), unless the document
  // cannot be read.
  void openPlayer(const PlanIntent& intent, const std::optional<std::string>& session);
  // Ends the player; nothing while none shows.
  void closePlayer();
  // One signal of the page.
  void handle(const HostSignal& signal);

  // Called after every change of `opening`.
  [[nodiscard]] platform::Subscription onOpening(std::function<void()> f) { return openingChanged_.add(std::move(f)); }

 private:
  ModuleSession(catalogue::ScoreItem item, HostStateStore& modules, Environment environment);
  void open(const std::optional<std::string>& preview, const std::optional<std::string>& plate);
  // Stores the document with the current account; a failure is ignored.
  void store(HostState& state);
  void send(const HostState& state);
  const std::shared_ptr<PlayerOrientationFollower>& follower() const;

  catalogue::ScoreItem item_;
  HostStateStore& modules_;
  Environment env_;
  std::string key_;
  std::string stateURL_;
  std::optional<PlayerOpening> opening_;
  std::shared_ptr<PlayerHost> playerHost_;
  platform::CallbackList<> openingChanged_;
};

}  // namespace chorvale::player
