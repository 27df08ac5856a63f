/*
 * Polls the update feed on timers, keeps the latest release and tells listeners when the release,
 * the state or the dismissal changes. start() arms the timers, check() reads the feed, and found()
 * leads either through download() to the ready state or straight to the manual one. Feed replies
 * and staging work change the object only through poster(), which brings them back to the main
 * actor. UpdateBanner turns release and state into text and buttons, and hands a press of the
 * button back to the updater.
 */
#include "shell/mac_updater.hpp"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "recognition/cloud_recognition.hpp"

namespace chorvale::shell {

namespace {
// Gives 0 for a missing, empty or malformed text; the updater takes a build below 1 for a local
// build, which does not check for updates.
std::int64_t wholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text->c_str(), &end, 10);
  // strtoll skips leading blanks and stops at the first character it cannot use, so both ends are
  // checked: "57" gives 57, while " 57", "57 " and "57b" give 0.
  if (errno == ERANGE || end != text->c_str() + text->size() || std::isspace(static_cast<unsigned char>((*text)[0])))
    return 0;
  return v;
}
}  // namespace

MacUpdater::MacUpdater(Environment environment) : environment_(std::move(environment)) {
  ownBuild_ = wholeNumber(environment_.buildNumber);
  if (environment_.updateURL && !environment_.updateURL->empty()) {
    auto base = *environment_.updateURL;
    // The slash lets file names be appended as they are. A base that fails the test below leaves
    // base_ empty, and start(), check(), download() and openDownloadPage() then do nothing.
    if (base.back() != '/') base += '/';
    // A feed and its digest come from the same place: only https (or the
    // loopback, for tests) keeps them from being replaced together.
    if (recognition::CloudReader::isAcceptableBase(base)) base_ = base;
  }
}

std::function<void(std::function<void(MacUpdater&)>)> MacUpdater::poster() {
  // Any thread may post; the work runs only while the updater is there.
  return [executor = environment_.mainActor, alive = std::weak_ptr<int>(alive_),
          self = this](std::function<void(MacUpdater&)> work) {
    if (!executor) return;
    executor->post([alive, self, work = std::move(work)] {
      // The token is tested when the work runs, not when it is posted, as the updater may go in
      // between.
      if (alive.lock()) work(*self);
    });
  };
}

void MacUpdater::setState(State state) {
  state_ = std::move(state);
  changed_.call();
}

void MacUpdater::start() {
  if (!base_ || ownBuild_ < 1 || started_ || !environment_.mainActor) return;
  started_ = true;
  scheduleChecks();
  environment_.mainActor->postAfter(platform::Seconds(kFirstUpdateCheckSeconds),
                                    [alive = std::weak_ptr<int>(alive_), self = this] {
                                      if (alive.lock()) self->check();
                                    });
}

void MacUpdater::scheduleChecks() {
  timer_ = environment_.mainActor->postAfter(platform::Seconds(kUpdateCheckSeconds),
                                             [alive = std::weak_ptr<int>(alive_), self = this] {
                                               if (!alive.lock()) return;
                                               // The next round is armed before the check, so a
                                               // check that returns early does not end the series.
                                               self->scheduleChecks();
                                               self->check();
                                             });
}

void MacUpdater::check() {
  if (!base_ || downloading_ || state_.value == State::Case::installing || !environment_.http) return;
  platform::HttpRequest request;
  request.url = *base_ + "latest.json";
  request.cachePolicy = platform::CachePolicy::reloadIgnoringLocalCache;
  // The reply handler gets copies, since the updater may be gone by the time the reply comes.
  auto own = ownBuild_;
  auto entry = environment_.entry;
  environment_.http->start(std::move(request), [post = poster(), own, entry](platform::HttpOutcome outcome) {
    auto* response = std::get_if<platform::HttpResponse>(&outcome);
    if (!response || response->status != 200) return;
    auto release = MacRelease::fromFeed(response->body, own, entry);
    if (!release) return;
    post([release = *release](MacUpdater& self) { self.found(release); });
  });
}

void MacUpdater::found(const MacRelease& release) {
  // The same release in ready or manual needs no more work. From idle or failed it passes, so a
  // download that failed is tried again at a later check.
  if (release_ == release && (state_.value == State::Case::ready || state_.value == State::Case::manual)) return;
  release_ = release;
  changed_.call();
  if (environment_.canReplaceApp && environment_.canReplaceApp())
    download(release);
  else
    setState({State::Case::manual, {}});
}

void MacUpdater::download(const MacRelease& release) {
  if (!base_) return;
  // The work may run on another thread: it carries copies of all it needs and touches the updater
  // only by posting.
  auto work = [post = poster(), staging = environment_.staging, release, http = environment_.http,
               url = *base_ + environment_.entry] {
    if (staging.holdsVerifiedFile(release)) {
      post([](MacUpdater& self) { self.setState({State::Case::ready, {}}); });
      return;
    }
    post([](MacUpdater& self) { self.downloading_ = true; });
    platform::HttpRequest request;
    request.url = url;
    auto outcome = http ? http->download(std::move(request)) : platform::HttpOutcome(platform::HttpFailure{});
    bool staged = false;
    if (auto* response = std::get_if<platform::HttpResponse>(&outcome)) {
      if (response->status == 200 && response->file) {
        staged = staging.stage(*response->file, release);
      } else if (response->file) {
        // A body that came with another status is no image and is deleted; the error code keeps a
        // failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove(*response->file, ec);
      }
    }
    // Only success changes the state; a failure just clears the flag that holds back further
    // checks.
    post([staged](MacUpdater& self) {
      self.downloading_ = false;
      if (staged) self.setState({State::Case::ready, {}});
    });
  };
  // The digest of a large image never blocks the window.
  if (environment_.background)
    environment_.background(std::move(work));
  else
    std::thread(std::move(work)).detach();
}

void MacUpdater::install() {
  if (!release_) return;
  // There is no bundle here that the running copy could swap for the new one.
  setState({State::Case::failed, "Could not start the update"});
}

void MacUpdater::openDownloadPage() {
  if (!base_ || !environment_.openURL) return;
  environment_.openURL(*base_ + environment_.page);
}

void MacUpdater::dismiss() {
  // Hides this one build: with 57 dismissed, 58 brings the banner back. The number is kept in
  // memory only.
  dismissedBuild_ = release_ ? release_->build : 0;
  changed_.call();
}

bool MacUpdater::showsBanner() const {
  return release_ && release_->build != dismissedBuild_ && state_.value != State::Case::idle;
}

std::string MacUpdater::ownVersionText() const {
  return ownBuild_ < 1 ? "1.0 (local build)" : "1.0." + std::to_string(ownBuild_);
}

}  // namespace chorvale::shell

namespace chorvale::shell {

UpdateBanner UpdateBanner::of(const MacUpdater& updater) {
  UpdateBanner b;
  const auto& release = updater.release();
  if (!updater.showsBanner() || !release) return b;
  b.shown = true;
  using C = MacUpdater::State::Case;
  const auto& state = updater.state();
  switch (state.value) {
    case C::manual:
      b.message = "Chorvale " + release->version + " is out";
      b.action = "Download";
      break;
    case C::installing:
      b.message = "Installing Chorvale " + release->version + "…";
      break;
    case C::failed:
      b.message = state.message + ". Try again?";
      b.action = "Update";
      break;
    // showsBanner() has already turned idle away, so only ready gets here.
    case C::idle:
    case C::ready:
      b.message = "Chorvale " + release->version + " is ready";
      b.action = "Update";
      break;
  }
  // While installing there is no action, and so no way to close the banner either.
  b.closeButton = b.action.has_value();
  return b;
}

void UpdateBanner::primaryAction(MacUpdater& updater) {
  using C = MacUpdater::State::Case;
  switch (updater.state().value) {
    case C::ready:
    case C::failed:
      updater.install();
      break;
    case C::manual:
      updater.openDownloadPage();
      break;
    case C::idle:
    case C::installing:
      break;
  }
}

}  // namespace chorvale::shell
