#include "library/module_view.hpp"

namespace chorvale::player {

ModuleView::ModuleView(std::function<std::shared_ptr<ModuleSession>()> makeSession, std::function<void()> onClose,
                       Environment environment)
    : makeSession_(std::move(makeSession)), onClose_(std::move(onClose)), env_(std::move(environment)) {}

ModuleView::~ModuleView() {
  alive_.reset();
  disappear();
}

const std::shared_ptr<ModuleSession>& ModuleView::session() {
  if (!session_ && makeSession_) {
    session_ = std::exchange(makeSession_, nullptr)();
    // The page's signals change the opening from inside its web view's
    // handlers; the player is replaced on the next turn, outside them.
    if (session_) watch_ = session_->onOpening([this] { later([this] { follow(); }); });
  }
  return session_;
}

void ModuleView::later(std::function<void()> work) {
  if (!env_.mainActor) {
    work();
    return;
  }
  env_.mainActor->post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
    if (!alive.expired()) work();
  });
}

void ModuleView::appear() {
  if (appeared_) return;
  appeared_ = true;
  if (env_.skins) env_.skins->hold();
  if (const auto& s = session()) s->openPlayer({PlanIntent::Free{}}, std::nullopt);
  follow();
  if (!player_) {
    // The piece's document cannot be read: without a way out the view would
    // stay on its paper for good.
    stranded_ = true;
    changed_.call();
  }
}

void ModuleView::follow() {
  if (!appeared_ || disappeared_ || closed_) return;
  const std::optional<PlayerOpening> opening = session_ ? session_->opening() : std::nullopt;
  if (opening) {
    if (player_ && std::get<PlayerTarget::Sitting>(player_->target().value).opening.id == opening->id) return;
    dropPlayer();
    // An opening without a bridge shows nothing: the page would have no one to talk to.
    if (!session_->playerHost()) {
      hadPlayer_ = true;
      changed_.call();
      return;
    }
    auto onClose = [this] {
      later([this] {
        if (session_) session_->closePlayer();
      });
    };
    player_ = std::make_shared<PlayerView>(PlayerTarget::sitting(session_->item(), *opening, session_->playerHost()),
                                           onClose, env_.player);
    if (env_.shell) playerPage_ = env_.shell->presentPage(env_.playerPage ? env_.playerPage(player_) : nullptr);
    player_->appear();
    hadPlayer_ = true;
    stranded_ = false;
    changed_.call();
    return;
  }
  const bool shown = player_ != nullptr;
  dropPlayer();
  if (shown) changed_.call();
  // The opening went to none after the first showing: the sitting is over.
  if (hadPlayer_) close();
}

void ModuleView::dropPlayer() {
  auto player = std::move(player_);
  auto page = std::move(playerPage_);
  if (player) player->disappear();
  if (page) page->dismiss();
}

void ModuleView::close() {
  if (closed_) return;
  closed_ = true;
  if (onClose_) onClose_();
}

void ModuleView::disappear() {
  if (!appeared_ || disappeared_) return;
  disappeared_ = true;
  watch_.end();
  dropPlayer();
  // Gone without the player's own close (a file opened from outside): the
  // sitting ends all the same.
  if (session_) session_->closePlayer();
  // Last, so that a dress the page chose is worn once nothing covers the window.
  if (env_.skins) env_.skins->release();
}

}  // namespace chorvale::player
