#include "library/player_entry.hpp"

#include <string>

#include "platform/log.hpp"

namespace chorvale::library {

namespace {
PlayerEntry* installed = nullptr;
}  // namespace

std::string_view playerRoadName(PlayerRoad road) { return road == PlayerRoad::sitting ? "sitting" : "score"; }

PlayerEntry::PlayerEntry(Environment environment) : environment_(std::move(environment)) {
  // The window goes: the screen gives back what it holds while all is there.
  ending_ = platform::NotificationCentre::shared().observe(platform::kApplicationWillTerminate,
                                                           [this](const platform::Notification&) { close(); });
}

PlayerEntry::~PlayerEntry() {
  ending_.stop();
  close();
  if (installed == this) installed = nullptr;
}

PlayerEntry* PlayerEntry::shared() { return installed; }
void PlayerEntry::install(PlayerEntry* entry) { installed = entry; }

void PlayerEntry::open(const catalogue::ScoreItem& item, PlayerRoad road) {
  if (isShown() || !environment_.shell) return;
  std::weak_ptr<int> alive = alive_;
  auto actor = environment_.mainActor;
  auto opening = ++openings_;
  // The screen asks from inside its own handlers: it goes on the next turn,
  // unless another has come meanwhile.
  auto onClose = [this, alive, actor, opening] {
    auto go = [this, alive, opening] {
      if (!alive.expired() && openings_ == opening) close();
    };
    if (actor)
      actor->post(go);
    else
      go();
  };
  if (road == PlayerRoad::sitting && environment_.modulePage && environment_.screen.store) {
    // One session per presentation, made from the piece and its files.
    auto makeSession = [store = environment_.screen.store, item, session = environment_.session] {
      return player::ModuleSession::make(item, store->modules(), store->previewFileName(item), store->plate(item),
                                         session);
    };
    player::ModuleView::Environment view;
    view.shell = environment_.shell;
    view.mainActor = environment_.mainActor;
    view.skins = environment_.screen.skins;
    view.player = environment_.screen;
    view.playerPage = environment_.page;
    module_ = std::make_shared<player::ModuleView>(std::move(makeSession), onClose, std::move(view));
    page_ = environment_.shell->presentPage(environment_.modulePage(module_));
    module_->appear();
    return;
  }
  screen_ = std::make_shared<player::PlayerView>(player::PlayerTarget::score(item), onClose, environment_.screen);
  page_ = environment_.shell->presentPage(environment_.page ? environment_.page(screen_) : nullptr);
  screen_->appear();
}

void PlayerEntry::close() {
  if (!isShown()) return;
  auto screen = std::move(screen_);
  auto module = std::move(module_);
  // The module view takes its player away first, then its own page goes.
  if (screen) screen->disappear();
  if (module) module->disappear();
  if (page_) page_->dismiss();
  page_.reset();
  screen.reset();
  module.reset();
  closed_.call();
}

void openPlayer(const catalogue::ScoreItem& item, PlayerRoad road) {
  if (auto* entry = PlayerEntry::shared()) {
    entry->open(item, road);
    return;
  }
  platform::log("[library] no player to open " + item.fileName + " in (" + std::string(playerRoadName(road)) + ")");
}

}  // namespace chorvale::library
