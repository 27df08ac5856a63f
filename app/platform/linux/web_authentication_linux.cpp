/*
 * Runs a sign-in in the browser with at most one session waiting. start() opens the page and keeps
 * the session in waiting_; deliver() compares the scheme of an address that came back with it and
 * completes it. A newer start, a cancel or a browser that does not open completes a session
 * without an address. The callback is posted to the main actor, not called from within these
 * methods.
 */
#include "platform/linux/web_authentication_linux.hpp"

#include <algorithm>
#include <cctype>

#include "platform/log.hpp"

namespace chorvale::platform {

struct BrowserWebAuthentication::Waiting : WebAuthenticationSession {
  Executor& mainActor;
  std::string scheme;
  std::function<void(std::optional<std::string>)> done;
  BrowserWebAuthentication* owner;

  Waiting(Executor& actor, std::string s, std::function<void(std::optional<std::string>)> d,
          BrowserWebAuthentication* o)
      : mainActor(actor), scheme(std::move(s)), done(std::move(d)), owner(o) {}

  // Answers once, on the main actor.
  void answer(std::optional<std::string> url) {
    // Emptied before posting, so a second answer, such as a cancel after the address came, does
    // nothing.
    auto d = std::exchange(done, nullptr);
    if (!d) return;
    mainActor.post([d = std::move(d), url = std::move(url)] { d(url); });
  }

  void cancel() override {
    // Only while it is still the waiting one: a session already replaced must not remove its
    // successor.
    if (owner && owner->waiting_.get() == this) owner->waiting_.reset();
    answer(std::nullopt);
  }
};

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

BrowserWebAuthentication::BrowserWebAuthentication(Executor& mainActor, ProcessControl& processes,
                                                   std::vector<std::string> schemes)
    : mainActor_(mainActor), processes_(processes) {
  for (auto& s : schemes) schemes_.push_back(lower(std::move(s)));
}

BrowserWebAuthentication::~BrowserWebAuthentication() {
  // The caller may still hold the session and cancel it later; without an owner it leaves waiting_
  // alone.
  if (waiting_) waiting_->owner = nullptr;
}

std::shared_ptr<WebAuthenticationSession> BrowserWebAuthentication::start(
    std::string url, std::string callbackScheme, std::function<void(std::optional<std::string>)> done) {
  if (waiting_) {
    auto earlier = std::move(waiting_);
    earlier->answer(std::nullopt);
  }
  auto session = std::make_shared<Waiting>(mainActor_, lower(callbackScheme), std::move(done), this);
  if (!processes_.openURL(url)) {
    session->answer(std::nullopt);
    return session;
  }
  waiting_ = session;
  return session;
}

bool BrowserWebAuthentication::deliver(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  // Schemes compare without regard to case.
  auto scheme = lower(url.substr(0, colon));
  bool ours = std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
  // A known scheme is not enough: the session must have asked for this very one.
  if (waiting_ && waiting_->scheme == scheme) {
    auto session = std::move(waiting_);
    session->answer(url);
    return true;
  }
  // The address may carry a one-time code: it is not written to the log.
  if (ours) log("[sign-in] an address came back from the browser with no sign-in waiting for it; it is ignored");
  return ours;
}

}  // namespace chorvale::platform
