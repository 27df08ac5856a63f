/*
 * Shows one score in one web page and keeps the two in step. A view is made with its scheme
 * handler, message bridge and callbacks in place before its address is loaded. When the load ends,
 * the coordinator runs the bootstrap script and polls the page; the first true answer lets the
 * score through, as a load, replace or await command chosen by what this page was given before.
 * Navigation, probing and teardown share a load counter, by which late answers of an earlier load
 * are dropped. Dismantling undoes the connections and is final.
 */
#include "library/player_web_view.hpp"

#include <array>

#include "platform/base64.hpp"
#include "platform/uuid.hpp"
#include "player/native_nav.hpp"
#include "player/orientation.hpp"
#include "player/page_message.hpp"

namespace chorvale::player {

namespace {

using platform::Seconds;

// 50 ms of silence: RIFF WAVE, PCM, one channel, 8000 Hz, 8 bits, 400
// samples at the middle value 128.
platform::Bytes makeSilentSound() {
  constexpr std::uint32_t kSamples = 400, kRate = 8000;
  platform::Bytes wav;
  wav.reserve(44 + kSamples);
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(four[i]));
  };
  // Writes the low byte first, as RIFF stores its numbers: 8000 is 0x1F40 and in four bytes
  // becomes 40 1F 00 00.
  auto le = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  text("RIFF");
  // The RIFF size leaves out the tag and the size field itself, 8 bytes together: the 44 header
  // bytes less 8 are 36, so 436 is written for a sound of 444 bytes.
  le(36 + kSamples, 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);     // the format chunk's size
  le(1, 2);      // PCM
  le(1, 2);      // one channel
  le(kRate, 4);  // samples a second
  le(kRate, 4);  // bytes a second
  le(1, 2);      // bytes a frame
  le(8, 2);      // bits a sample
  text("data");
  le(kSamples, 4);
  wav.insert(wav.end(), kSamples, 128);
  return wav;
}

}  // namespace

const platform::Bytes& PlayerWebView::silentSound() {
  // Built at the first call and kept until the process ends, so callers may hold on to the
  // reference.
  static const platform::Bytes sound = makeSilentSound();
  return sound;
}

// The silent sound is spliced into the script as a data address, so the unlock needs no request.
// The page's readiness is polled every 50 ms until window.__player has a ready value;
// Promise.resolve takes a promise or a plain value alike. If that promise is rejected, the flag
// stays false and the native probe goes on asking.
const std::string& PlayerWebView::bootstrapScript() {
  // One tap can raise both touchend and pointerup, so unlock removes both listeners before it
  // plays; the removal must pass the same capture flag as the adding, or the listener stays. The
  // empty catch keeps a refused play from becoming an unhandled rejection. The Escape event must
  // be cancelable: otherwise defaultPrevented stays false and the page could not say that it used
  // the key.
  static const std::string script = R"((function () {
  window.__chorvaleReady = false;
  try {
    if (navigator.audioSession) navigator.audioSession.type = "playback";
  } catch (e) {}
  var silence = "data:audio/wav;base64,)" +
                                    platform::base64Encode(silentSound()) +
                                    R"(";
  var unlock = function () {
    window.removeEventListener("touchend", unlock, true);
    window.removeEventListener("pointerup", unlock, true);
    try {
      var played = new Audio(silence).play();
      if (played && played.catch) played.catch(function () {});
    } catch (e) {}
  };
  window.addEventListener("touchend", unlock, true);
  window.addEventListener("pointerup", unlock, true);
  var waitForPlayer = function () {
    var player = window.__player;
    if (player && player.ready) {
      Promise.resolve(player.ready).then(function () { window.__chorvaleReady = true; });
    } else {
      setTimeout(waitForPlayer, 50);
    }
  };
  waitForPlayer();
  window.__chorvaleTogglePlay = function () {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: " ", code: "Space" }));
  };
  window.__chorvaleEscape = function () {
    var event = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };
})();)";
  return script;
}

const std::vector<double>& PlayerWebCoordinator::playAttempts() {
  static const std::vector<double> seconds{3, 12, 25, 40, 55, 75, 95, 120};
  return seconds;
}

std::shared_ptr<PlayerWebCoordinator> PlayerWebCoordinator::make(std::optional<PlayerScore> score,
                                                                 std::shared_ptr<PlayerHost> host,
                                                                 PlayerWebEnvironment environment) {
  // Only a host made here gets the shared orientation follower; one passed in keeps what it has.
  // This must run before the environment is moved from below, since it reads environment.host.
  if (!host) {
    host = PlayerHost::make(environment.host);
    host->orientation = PlayerOrientationFollower::shared();
  }
  // The constructor is private, out of reach of make_shared. The object must be owned by a
  // shared_ptr from the start, because the callbacks get their weak pointers from
  // weak_from_this().
  return std::shared_ptr<PlayerWebCoordinator>(
      new PlayerWebCoordinator(std::move(score), std::move(host), std::move(environment)));
}

PlayerWebCoordinator::PlayerWebCoordinator(std::optional<PlayerScore> score, std::shared_ptr<PlayerHost> host,
                                           PlayerWebEnvironment environment)
    : score(std::move(score)),
      host_(std::move(host)),
      environment_(std::move(environment)),
      identity_(platform::Uuid::random().text()) {}

// The new page holds no score, so what the old one was given is forgotten; with applied_ left as
// it was, a reload would be taken for a page that already has its text. Raising the counter ends a
// probe still under way.
void PlayerWebCoordinator::navigationStarted() {
  ready_ = false;
  applied_ = {};
  ++load_;
}

// The flag stops keys, play attempts and handing over, and the raised counter stops the probe,
// which compares only load numbers. No method sets the flag back.
void PlayerWebCoordinator::tearDown() {
  tornDown_ = true;
  ++load_;
}

void PlayerWebCoordinator::pageLoaded(const std::shared_ptr<platform::WebView>& view) {
  if (tornDown_) return;
  if (score) {
    // Must come before the probe: it defines the flag the probe waits for and starts it at false.
    view->evaluateScript(PlayerWebView::bootstrapScript());
    waitForReady(view);
    if (environment_.settings && environment_.settings->boolean(kPlayerOpenFirstKey).value_or(false) &&
        environment_.mainActor) {
      std::weak_ptr<PlayerWebCoordinator> weak = weak_from_this();
      std::weak_ptr<platform::WebView> weakView = view;
      // Each time is counted from this load, not from the attempt before, so all timers are posted
      // at once. They hold the coordinator and the view weakly and do not keep a closed player
      // alive.
      for (double at : playAttempts()) {
        environment_.mainActor->postAfter(Seconds(at), [weak, weakView] {
          auto self = weak.lock();
          if (self && !self->tornDown_) pressPlay(weakView);
        });
      }
    }
  }
  view->focus();
}

void PlayerWebCoordinator::waitForReady(const std::shared_ptr<platform::WebView>& view) {
  // Only the probe of this load goes on; one of an earlier load ends.
  probe(view, ++load_);
}

void PlayerWebCoordinator::probe(const std::weak_ptr<platform::WebView>& weakView, std::uint64_t load) {
  auto view = weakView.lock();
  // Checked here for a timer that fires late and again in the answer below, as a new load or a
  // teardown can happen during either wait.
  if (!view || load != load_) return;
  std::weak_ptr<PlayerWebCoordinator> weak = weak_from_this();
  view->evaluateScript(page_script::readinessProbe(), [weak, weakView, load](platform::ScriptResult result) {
    auto self = weak.lock();
    auto view = weakView.lock();
    if (!self || !view || load != self->load_) return;
    if (result.isTrue()) {
      // Set before the handing over, because applyScore returns at once while ready_ is false.
      self->ready_ = true;
      self->applyScore(*view);
      return;
    }
    if (!self->environment_.mainActor) return;
    // The next round is posted only after the answer to this one, so a slow page never has two
    // probes of one load waiting. Without a main actor the page is asked just once.
    self->environment_.mainActor->postAfter(Seconds(0.05), [weak, weakView, load] {
      if (auto again = weak.lock()) again->probe(weakView, load);
    });
  });
}

// Compares the wanted score with applied_ and sends at most one command. A recognition may run
// like this: no text yet sends Await; the first text sends Replace with fresh true; the next
// revision sends Replace with fresh false; the finished text sends Load. A partial score without
// text sends nothing once the page has been given something.
void PlayerWebCoordinator::applyScore(platform::WebView& view) {
  if (!ready_ || !score || tornDown_) return;
  using Kind = Applied::Kind;
  std::optional<ScoreCommand> command;
  Applied next = applied_;
  if (const auto* complete = std::get_if<PlayerScore::Complete>(&score->value)) {
    if (applied_.kind != Kind::complete) {
      command = ScoreCommand{ScoreCommand::Load{complete->text}};
      next = {Kind::complete};
    }
  } else {
    const auto& partial = std::get<PlayerScore::Partial>(score->value);
    if (partial.text) {
      bool fresh = applied_.kind == Kind::nothing || applied_.kind == Kind::awaiting;
      // The text itself is not compared, so a changed text needs a new revision to reach the page.
      // Revision 4 going from live to not live counts as a change and is sent again.
      bool same =
          applied_.kind == Kind::partial && applied_.revision == partial.revision && applied_.live == partial.live;
      if (!same) {
        command = ScoreCommand{ScoreCommand::Replace{*partial.text, partial.live, fresh}};
        next = {Kind::partial, partial.revision, partial.live};
      }
    } else if (applied_.kind == Kind::nothing) {
      command = ScoreCommand{ScoreCommand::Await{}};
      next = {Kind::awaiting};
    }
  }
  // With nothing new for the page there is no script and no page-drawn notice either.
  if (!command) return;
  // What the page answers changes nothing here.
  applied_ = next;
  // The notice goes out even when the view is taken down meanwhile: it
  // names this coordinator, and no other screen takes it.
  view.evaluateScript(PlayerHost::script(*command),
                      [actor = environment_.mainActor, centre = environment_.notifications,
                       identity = identity_](platform::ScriptResult) { announce(actor, centre, identity); });
}

void PlayerWebCoordinator::announcePageDrawn() {
  announce(environment_.mainActor, environment_.notifications, identity_);
}

// Static, with all it needs passed in, so that the notice does not depend on the coordinator's
// life. The identity is copied into the timer; the centre is a plain pointer and must outlive the
// delay.
void PlayerWebCoordinator::announce(const std::shared_ptr<platform::Executor>& actor,
                                    platform::NotificationCentre* centre, const std::string& identity) {
  if (!actor || !centre) return;
  actor->postAfter(Seconds(0.32), [centre, identity] {
    centre->post(kPlayerPageDrawnNotice, {{kPageDrawnCoordinatorKey, identity}});
  });
}

void PlayerWebCoordinator::pressPlay(const std::weak_ptr<platform::WebView>& weakView) {
  if (auto view = weakView.lock()) view->evaluateScript(page_script::play());
}

bool PlayerWebCoordinator::keyPressed(platform::WebKey key, const std::shared_ptr<platform::WebView>& view) {
  if (tornDown_) return false;
  if (key == platform::WebKey::space) {
    view->evaluateScript(page_script::togglePlay());
    return true;
  }
  std::weak_ptr<PlayerWebCoordinator> weak = weak_from_this();
  // The page's answer comes after this method has returned true, so Escape is taken in either
  // case; the answer only decides whether the notice is posted.
  view->evaluateScript(page_script::escape(), [weak](platform::ScriptResult result) {
    auto self = weak.lock();
    if (!self || self->tornDown_ || result.isTrue()) return;
    if (self->environment_.notifications) self->environment_.notifications->post(kPlayerEscapeLeftNotice);
  });
  return true;
}

// All four conditions must hold: a microphone request from an embedded frame is refused even when
// its origin matches.
bool PlayerWebCoordinator::mediaDecision(const platform::MediaCaptureRequest& request) {
  return request.originProtocol == "chorvale" && request.originHost == "player" && request.mainFrame &&
         request.type == platform::MediaCaptureType::microphone;
}

std::shared_ptr<platform::WebView> PlayerWebView::makeWebView(const std::string& url,
                                                              const std::shared_ptr<PlayerWebCoordinator>& coordinator,
                                                              std::shared_ptr<PlayerSchemeHandler>* made) {
  const auto& env = coordinator->environment();
  platform::WebViewConfiguration configuration;
  auto handler =
      PlayerSchemeHandler::make({env.documents, env.web, env.mainActor, env.pdf, env.images, env.pictureWidth});
  configuration.schemeHandlers["chorvale"] = handler;
  configuration.mediaPlaysWithoutUserAction = true;
  configuration.messageHandlers[PlayerHost::kHandlerName] = PlayerHost::messageHandler(coordinator->host());
  configuration.transparent = true;
  configuration.navigationSchemes = {"chorvale"};
  configuration.mockCaptureDevices = env.mockCaptureDevices;
  auto view = env.webViews->makeWebView(std::move(configuration));
  // The view keeps these callbacks. A strong pointer to the view inside them would make it own
  // itself and never be freed, and one to the coordinator would tie its life to the view's.
  std::weak_ptr<PlayerWebCoordinator> weak = coordinator;
  std::weak_ptr<platform::WebView> weakView = view;
  view->setNavigationEvents({[weak] {
                               if (auto c = weak.lock()) c->navigationStarted();
                             },
                             [weak, weakView] {
                               auto c = weak.lock();
                               auto v = weakView.lock();
                               if (c && v) c->pageLoaded(v);
                             },
                             {}});
  view->setMediaCaptureDecider(&PlayerWebCoordinator::mediaDecision);
  view->setKeyHandler([weak, weakView](platform::WebKey key) {
    auto c = weak.lock();
    auto v = weakView.lock();
    return c && v && c->keyPressed(key, v);
  });
  // The host and all callbacks are in place before the load starts, so the first navigation and
  // the first messages find them.
  coordinator->host()->attach(view);
  view->load(url);
  if (made) *made = std::move(handler);
  return view;
}

PlayerWebView::PlayerWebView(std::optional<PlayerScore> score, std::string page, std::shared_ptr<PlayerHost> host,
                             PlayerWebEnvironment environment)
    : coordinator_(PlayerWebCoordinator::make(std::move(score), std::move(host), std::move(environment))) {
  // Made in the body because it needs the finished coordinator; it also fills handler_, which
  // dismantle() uses later.
  view_ = makeWebView(page, coordinator_, &handler_);
}

PlayerWebView::~PlayerWebView() { dismantle(); }

void PlayerWebView::update(std::optional<PlayerScore> score) {
  if (dismantled_) return;
  // Stored even while the page is not ready; applyScore then does nothing, and the probe later
  // hands over the newest score. Three updates before readiness lead to one command.
  coordinator_->score = std::move(score);
  coordinator_->applyScore(*view_);
}

void PlayerWebView::dismantle() {
  if (dismantled_) return;
  dismantled_ = true;
  // Comes first, so that a callback set off by the steps below finds the coordinator already torn
  // down. The flag above makes a second call, such as the destructor's, do nothing.
  coordinator_->tearDown();
  coordinator_->host()->detach();
  view_->removeMessageHandler(PlayerHost::kHandlerName);
  view_->setNavigationEvents({});
  view_->setKeyHandler({});
  view_->setMediaCaptureDecider({});
  // WebKitGTK never says a request was stopped: the pictures of a closed
  // player are stopped here, so that they render nothing.
  handler_->stopAll();
}

}  // namespace chorvale::player
