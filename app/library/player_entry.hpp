#pragma once
// The one way the library screens open a piece in the player: a click on a
// playable piece takes the `sitting` road, a row's Play entry the `score`
// road. The player shows as a full-window page over the tabs, one at a
// time. Main actor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "catalogue/score_item.hpp"
#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "platform/notification_centre.hpp"
#include "platform/shell.hpp"
#include "library/module_view.hpp"
#include "library/player_view.hpp"

namespace chorvale::library {

enum class PlayerRoad { sitting, score };

// "sitting" or "score".
std::string_view playerRoadName(PlayerRoad road);

class PlayerEntry {
 public:
  struct Environment {
    std::shared_ptr<platform::AppShell> shell;
    std::shared_ptr<platform::Executor> mainActor;
    player::PlayerView::Environment screen;
    // The screen's widget for its model.
    std::function<std::shared_ptr<platform::View>(std::shared_ptr<player::PlayerView>)> page;
    // A sitting: the piece's module session over the catalogue's state
    // store, and the module view's widget. Without one, a sitting opens
    // the piece alone.
    player::ModuleSession::Environment session;
    std::function<std::shared_ptr<platform::View>(std::shared_ptr<player::ModuleView>)> modulePage;
  };

  explicit PlayerEntry(Environment environment);
  // Takes a player still shown away.
  ~PlayerEntry();
  PlayerEntry(const PlayerEntry&) = delete;
  PlayerEntry& operator=(const PlayerEntry&) = delete;

  // The entry openPlayer uses; none until the application installs one.
  static PlayerEntry* shared();
  static void install(PlayerEntry* entry);

  // Shows the piece's player, unless one shows already: the `sitting`
  // road in the piece's module view, the `score` road alone.
  void open(const catalogue::ScoreItem& item, PlayerRoad road);
  // Takes the player away now (files from outside, the application's end);
  // its screen undoes what it held.
  void close();
  bool isShown() const { return screen_ || module_; }
  // The player of the `score` road, or the module view of a sitting.
  const std::shared_ptr<player::PlayerView>& screen() const { return screen_; }
  const std::shared_ptr<player::ModuleView>& module() const { return module_; }
  // Called each time a player has gone.
  [[nodiscard]] platform::Subscription onClosed(std::function<void()> f) { return closed_.add(std::move(f)); }

 private:
  Environment environment_;
  std::shared_ptr<player::PlayerView> screen_;
  std::shared_ptr<player::ModuleView> module_;
  std::shared_ptr<platform::Presentation> page_;
  std::uint64_t openings_ = 0;
  platform::CallbackList<> closed_;
  platform::NotificationCentre::Observation ending_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Opens the player over the window for the piece, through the installed entry.
void openPlayer(const catalogue::ScoreItem& item, PlayerRoad road);

}  // namespace chorvale::library
