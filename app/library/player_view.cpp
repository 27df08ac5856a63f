/*
 * Models one player screen from its making to its leaving. The constructor reads the score, builds
 * the web view if there is one, and subscribes to the run and the page's notices, which set flags
 * and call changed(). appear() takes the shared things the screen needs and starts the wait;
 * disappear() gives them back, once, and the destructor calls it in case the owner did not.
 * Closing goes the other way: the screen only asks through onClose_, and its owner takes it away.
 */
#include "library/player_view.hpp"

#include "player/piano_sound.hpp"
#include "player/playback_session.hpp"
#include "player/player_logs.hpp"
#include "library/player_scheme_handler.hpp"

namespace chorvale::player {

platform::Uuid PlayerTarget::id() const {
  if (const auto* sitting = std::get_if<Sitting>(&value)) return sitting->opening.id;
  // The variant has two alternatives, so what is not a Sitting is a Score.
  return std::get<Score>(value).item.id;
}

const catalogue::ScoreItem& PlayerTarget::item() const {
  if (const auto* sitting = std::get_if<Sitting>(&value)) return sitting->item;
  return std::get<Score>(value).item;
}

std::optional<std::string> PlayerGround::tilePicture(const settings::Skin& skin) {
  const auto& backdrop = skin.scene(settings::SceneRole::player).backdrop;
  if (backdrop.fit != settings::BackdropFit::tile || backdrop.picture.name.empty()) return std::nullopt;
  return backdrop.picture.name;
}

PlayerView::PlayerView(PlayerTarget target, std::function<void()> onClose, Environment environment,
                       std::shared_ptr<recognition::RecognitionRun> run)
    : target_(std::move(target)),
      onClose_(std::move(onClose)),
      environment_(std::move(environment)),
      run_(std::move(run)) {
  // The only place content_ is made: without a score now, the screen stays a failure view for its
  // whole life.
  if (auto page = score()) {
    std::shared_ptr<PlayerHost> host;
    if (const auto* sitting = std::get_if<PlayerTarget::Sitting>(&target_.value)) host = sitting->host;
    content_ = std::make_unique<PlayerWebView>(std::move(page), pageAddress(), std::move(host), environment_.web);
  }
  if (run_ && content_) {
    // The run's every change is handed over as the coordinator's table says.
    runWatch_ = run_->onChange([this] {
      // Hands over the run's whole state as it is now, not a difference. The test covers a change
      // arriving after the destructor has reset content_.
      if (content_) content_->update(score());
    });
  }
  auto* centre = environment_.web.notifications;
  // Without a centre no notice arrives, and only the wait begun in appear() can reveal the page.
  if (!centre) return;
  observations_.push_back(centre->observe(kPlayerCloseShownNotice, [this](const platform::Notification& n) {
    const bool* shown = n.value<bool>("shown");
    closeShown_ = shown ? *shown : true;
    changed();
  }));
  observations_.push_back(centre->observe(kPlayerPageDrawnNotice, [this](const platform::Notification& n) {
    // Only the notice of this screen's own page.
    const auto* identity = n.value<std::string>(kPageDrawnCoordinatorKey);
    if (!content_ || !identity || *identity != content_->coordinator()->identity() || pageDrawn_) return;
    // Set once; a repeated notice causes no further change.
    pageDrawn_ = true;
    changed();
  }));
  observations_.push_back(centre->observe(kPlayerNavNotice, [this](const platform::Notification& n) {
    // Never cleared, so even an empty button list removes the screen's own close control for good.
    navHeard_ = true;
    navButtons_ = navButtonsOf(n);
    changed();
  }));
  observations_.push_back(centre->observe(kPlayerEscapeLeftNotice, [this](const platform::Notification&) { close(); }));
}

PlayerView::~PlayerView() {
  // Goes first, so no notice reaches a screen that is being taken apart.
  observations_.clear();
  disappear();
  // The web view goes with the screen: nothing of it acts afterwards.
  content_.reset();
}

std::optional<PlayerScore> PlayerView::score() const {
  // A run wins over the store, so a streamed piece needs no catalogue entry.
  if (run_) return PlayerScore::partial(run_->score(), run_->revision(), run_->isLive());
  if (!environment_.store) return std::nullopt;
  auto text = environment_.store->scoreText(target_.item());
  if (!text) return std::nullopt;
  return PlayerScore::complete(std::move(*text));
}

// Each step extends the address made so far. The constructor reads it once for the web view, so a
// sound setting changed later does not alter the address already given.
std::string PlayerView::pageAddress() const {
  std::string url = PlayerSchemeHandler::playerPageURL();
  if (const auto* sitting = std::get_if<PlayerTarget::Sitting>(&target_.value)) url = sitting->opening.pageURL(url);
  if (environment_.skins) url = environment_.skins->addingGround(url);
  if (environment_.web.settings) {
    auto sound = PianoSound::load(*environment_.web.settings).queryPairs();
    if (!sound.empty()) url = appendingQuery(url, sound);
  }
  return appendingQuery(url, {{"nav", "native"}});
}

std::shared_ptr<PlayerOrientationFollower> PlayerView::follower() const {
  if (const auto* sitting = std::get_if<PlayerTarget::Sitting>(&target_.value))
    if (sitting->host && sitting->host->orientation) return sitting->host->orientation;
  return environment_.orientation;
}

void PlayerView::appear() {
  // appeared_ is never reset: a screen that has left cannot appear again.
  if (appeared_) return;
  appeared_ = true;
  if (auto f = follower()) {
    f->lock = OrientationLock{orientation_mask::kAllButUpsideDown, std::nullopt};
    if (f->apply) f->apply(orientation_mask::kAllButUpsideDown, std::nullopt);
  }
  const auto& host = environment_.web.host;
  if (host.audio) claimPlaybackSession(host.audio->session(), PlayerLogs(host.storageRoot));
  if (environment_.shell) environment_.shell->setTabBarHidden(true);
  if (environment_.skins) environment_.skins->hold();
  if (environment_.web.mainActor) {
    std::weak_ptr<int> alive = alive_;
    // One wait serves two ends. If the page is drawn at 1 s but sends no buttons, the card goes at
    // 1 s and the close control comes at 3 s. The weak pointer is tested before this is touched,
    // as the timer may outlive the screen.
    navWait_ = environment_.web.mainActor->postAfter(platform::Seconds(kNavWaitSeconds), [this, alive] {
      if (alive.expired() || navOverdue_) return;
      navOverdue_ = true;
      changed();
    });
  }
}

void PlayerView::disappear() {
  // A screen that never appeared holds nothing, so it must not release the skins or show the tab
  // bar.
  if (!appeared_ || disappeared_) return;
  disappeared_ = true;
  if (navWait_) navWait_->cancel();
  if (environment_.shell) environment_.shell->setTabBarHidden(false);
  if (environment_.skins) environment_.skins->release();
  if (auto f = follower()) f->lock.reset();
  // Straight to the delegate, not through the follower: back to portrait.
  if (environment_.lockOrientation)
    environment_.lockOrientation(orientation_mask::kPortrait, orientation_mask::kPortrait);
  clearPlaybackClaim();
  if (environment_.web.host.audio) environment_.web.host.audio->session().setActive(false, true);
}

void PlayerView::close() {
  // Does not call disappear() itself: it may be running inside one of this screen's own notice
  // handlers, so the owner decides when the screen goes.
  if (onClose_) onClose_();
}

std::shared_ptr<PlayerView> StreamingPlayer::make(std::shared_ptr<recognition::RecognitionRun> run,
                                                  std::function<void()> onClose, PlayerView::Environment environment) {
  // The run must not be null. Its id and title are read before it is moved into the view.
  catalogue::ScoreItem item;
  item.id = run->id;
  item.title = run->title;
  return std::make_shared<PlayerView>(PlayerTarget::score(std::move(item)), std::move(onClose), std::move(environment),
                                      std::move(run));
}

}  // namespace chorvale::player
