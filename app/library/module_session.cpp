/*
 * Builds page addresses for a piece's files and state document, and runs the player against that
 * document. Each step loads the document from the store under the piece's file name, changes it
 * and saves it again, so nothing may rely on a copy from an earlier step. Signals from the bridge
 * reach handle, which edits the document or calls openPlayer or closePlayer; these two set the
 * opening and the bridge before telling observers.
 */
#include "library/module_session.hpp"

#include <limits>

#include "platform/unicode_text.hpp"
#include "player/playback_session.hpp"

namespace chorvale::player {

std::string escapedPathComponent(std::string_view component) {
  return platform::text::percentEncodedExceptUnreserved(component, "!$&'()*+,;=:@");
}

std::string pageAddress(std::string_view route, std::string_view path) {
  std::string out(kPlayerPageBase);
  out += route;
  // The bound includes path.size() so that a trailing slash or an empty path is handled too. The
  // loop ends because the last part sets start to one past the size.
  for (std::size_t start = 0; start <= path.size();) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out += "/" + escapedPathComponent(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The preview and plate fields are left untouched when the piece has none, so no address is made
// up for a file that is not there.
HostState::Piece pieceRecord(const catalogue::ScoreItem& item, const std::optional<std::string>& preview,
                             const std::optional<std::string>& plate) {
  HostState::Piece piece;
  piece.id = item.id.text();
  piece.name = item.title;
  piece.scoreUrl = ModuleSession::catalogAddress(item.fileName);
  if (preview) piece.previewUrl = ModuleSession::catalogAddress(*preview);
  if (plate) piece.plate = ModuleSession::catalogAddress(*plate);
  return piece;
}

std::string ModuleSession::stateAddress(std::string_view key) {
  return pageAddress("modules", std::string(key) + ".json");
}

std::string ModuleSession::catalogAddress(std::string_view path) { return pageAddress("catalog", path); }

ModuleSession::ModuleSession(catalogue::ScoreItem item, HostStateStore& modules, Environment environment)
    : item_(std::move(item)), modules_(modules), env_(std::move(environment)) {}

std::shared_ptr<ModuleSession> ModuleSession::make(catalogue::ScoreItem item, HostStateStore& modules,
                                                   std::optional<std::string> preview, std::optional<std::string> plate,
                                                   Environment environment) {
  // The constructor is private, so std::make_shared cannot reach it. The shared pointer exists
  // before open runs, as shared_from_this and weak_from_this need an owner.
  std::shared_ptr<ModuleSession> session(new ModuleSession(std::move(item), modules, std::move(environment)));
  session->open(preview, plate);
  return session;
}

void ModuleSession::open(const std::optional<std::string>& preview, const std::optional<std::string>& plate) {
  const auto defaults = env_.defaults ? PlayerDefaults::load(*env_.defaults) : PlayerDefaults{};
  key_ = item_.fileName;
  stateURL_ = stateAddress(key_);
  // Must be asked before openState, which makes a document on the first visit; afterwards a new
  // piece could not be told from a known one.
  const bool existed = modules_.loadState(key_).has_value();
  const auto dress = env_.skins ? env_.skins->current().dress : std::string();
  const auto opened = modules_.openState(key_, pieceRecord(item_, preview, plate), dress);
  // A known document with no sitting left in it needs no second write. The steps below are for a
  // new document or a leftover sitting.
  if (existed && !opened.session) return;
  // A first visit takes the player defaults; a sitting left from an earlier run ends.
  auto state = modules_.loadState(key_);
  if (!state) return;
  // Just a first visit takes these two values, so a transposition or tempo the singer has since
  // chosen is not overwritten at the next opening.
  if (!existed) {
    state->settings.transpose = defaults.transpose;
    state->settings.tempo = defaults.tempo;
  }
  state->session.reset();
  store(*state);
}

void ModuleSession::store(HostState& state) {
  // The account is refreshed in the caller's document on each save, so a state sent to the page
  // after store carries the current account as well.
  state.account = modules_.currentAccount();
  try {
    modules_.saveState(state, key_);
  } catch (const platform::FileWriteError&) {
    // The file keeps what it held: the store writes atomically.
  }
}

void ModuleSession::send(const HostState& state) {
  if (playerHost_) playerHost_->sendState(state);
}

// openPlayer hands this follower to the bridge and closePlayer clears its lock, so both must go
// through here to reach the same object.
const std::shared_ptr<PlayerOrientationFollower>& ModuleSession::follower() const {
  return env_.orientation ? env_.orientation : PlayerOrientationFollower::shared();
}

void ModuleSession::openPlayer(const PlanIntent& intent, const std::optional<std::string>& session) {
  auto state = modules_.loadState(key_);
  if (!state) return;
  // Written before the opening is announced, so the document already names the sitting, or none
  // for free playing, when observers show the player.
  state->session = session;
  store(*state);
  if (env_.claimAudio) env_.claimAudio();

  // Without a maker the bridge is null and the opening is still announced; ModuleView then shows
  // no player for it.
  auto host = env_.makeHost ? env_.makeHost() : nullptr;
  if (host) {
    host->orientation = follower();
    // Only the bridge of the player now shown speaks for the page: a
    // replaced one may still deliver what its page posted meanwhile.
    host->onSignal = [weak = weak_from_this(), bridge = std::weak_ptr<PlayerHost>(host)](const HostSignal& signal) {
      // Both captures are weak, since the session owns the bridge and the bridge owns this
      // callback; strong ones would keep both alive for good. The locked pointer holds the session
      // while the signal is handled.
      auto self = weak.lock();
      if (self && self->playerHost_ && self->playerHost_ == bridge.lock()) self->handle(signal);
    };
  }
  // From here the previous bridge no longer matches playerHost_, so its late signals are dropped.
  playerHost_ = std::move(host);

  PlayerOpening opening;
  // A fresh id for each opening lets ModuleView tell a replacement from the player it already
  // shows, even when intent and settings are equal.
  opening.id = platform::Uuid::random();
  opening.settings = state->settings;
  opening.profile = modules_.currentAccount().profile;
  opening.intent = intent;
  opening.session = session;
  opening.stateURL = stateURL_;
  opening.readout = env_.defaults && env_.defaults->boolean(kPlayerReadoutKey).value_or(false);
  if (env_.defaults) opening.extra = PlayerOpening::extraSwitches(*env_.defaults);
  opening_ = std::move(opening);
  // An observer may release the last outside reference to the session, so this one keeps it alive
  // until the call returns.
  auto self = shared_from_this();
  openingChanged_.call();
}

void ModuleSession::closePlayer() {
  // The opening is cleared before observers are called, so a second close, such as the one from
  // ModuleView's disappear, ends here.
  if (!opening_) return;
  if (env_.setOrientation) env_.setOrientation(orientation_mask::kPortrait, orientation_mask::kPortrait);
  follower()->lock.reset();
  opening_.reset();
  playerHost_.reset();
  // The sitting is taken out of the stored document too, so that the next visit does not find one
  // left over.
  if (auto state = modules_.loadState(key_)) {
    state->session.reset();
    store(*state);
  }
  // An observer may let the session go; it lives to the end of this call.
  auto self = shared_from_this();
  openingChanged_.call();
}

void ModuleSession::handle(const HostSignal& signal) {
  std::visit(
      [this](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // Learn and Return each start a sitting under a new random id; Play passes none, so free
        // playing leaves the document without a sitting.
        if constexpr (std::is_same_v<S, HostSignal::Learn>) {
          openPlayer({PlanIntent::Learn{s.fragment, s.rung}}, platform::Uuid::random().text());
        } else if constexpr (std::is_same_v<S, HostSignal::Return>) {
          openPlayer({PlanIntent::Return{s.fragment}}, platform::Uuid::random().text());
        } else if constexpr (std::is_same_v<S, HostSignal::Play>) {
          openPlayer({PlanIntent::Free{}}, std::nullopt);
        } else if constexpr (std::is_same_v<S, HostSignal::Back>) {
          closePlayer();
        } else if constexpr (std::is_same_v<S, HostSignal::Setting>) {
          // Saved first, then sent back, so the page receives the document with the change
          // applied. If the document cannot be read, neither happens.
          if (auto state = modules_.loadState(key_)) {
            state->apply(s.change);
            store(*state);
            send(*state);
          }
          // The skin follows the page's dress even when the document is gone.
          if (const auto* dress = std::get_if<SettingChange::Dress>(&s.change.change); dress && env_.skins)
            env_.skins->follow(dress->value);
        } else if constexpr (std::is_same_v<S, HostSignal::SittingFinished>) {
          if (auto state = modules_.loadState(key_)) {
            state->plan = s.plan;
            store(*state);
          }
        } else if constexpr (std::is_same_v<S, HostSignal::Played>) {
          if (auto state = modules_.loadState(key_)) {
            // Exactly 60 seconds is no play; the count stops at its limit.
            if (s.seconds > 60.0 && state->plays < std::numeric_limits<std::int64_t>::max()) ++state->plays;
            store(*state);
          }
        } else if constexpr (std::is_same_v<S, HostSignal::Performed>) {
          // The store does the awarding and the saving is not repeated here; the page hears of it
          // when a document comes back.
          if (auto state = modules_.awardXP(s.notes, key_)) send(*state);
        } else if constexpr (std::is_same_v<S, HostSignal::VoiceTested>) {
          modules_.recordVoiceTest(s.reading, key_);
        }
        // Orientations and used: the bridge acts on them itself.
      },
      signal.signal);
}

}  // namespace chorvale::player
