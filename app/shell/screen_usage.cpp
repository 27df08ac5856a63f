/*
 * Screens report that they appear and disappear, the last one opened counts as the one in front,
 * and a change of front is announced as a page view. Named actions are posted against that same
 * front name, kept in shown_. Each way out asks allowed() first, then post() hands the document
 * from request() to the HTTP client. The skin follows the first page view, and again the first one
 * announced after flush().
 */
#include "shell/screen_usage.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace chorvale::shell {

ScreenUsage::ScreenUsage(Environment environment) : environment_(std::move(environment)) {
  // Posted on the main actor as the application ends: flushed at once.
  if (environment_.notifications)
    terminating_ = environment_.notifications->observe(platform::kApplicationWillTerminate,
                                                       [this](const platform::Notification&) { flush(); });
}

namespace {

using S = player::HostSignal;
using C = player::SettingChange;

// Visits the signal and, for a setting, its inner variant with the same object. The exact
// overloads win over the generic one at the end, so a new signal type compiles without a change
// here and goes uncounted. Learn with rung 3 gives "learn:3".
struct SignalEventName {
  std::optional<std::string> operator()(const S::Learn& s) const { return "learn:" + std::to_string(s.rung); }
  std::optional<std::string> operator()(const S::Return&) const { return "return"; }
  std::optional<std::string> operator()(const S::Setting& s) const { return std::visit(*this, s.change.change); }
  std::optional<std::string> operator()(const S::VoiceTested&) const { return "voice-test"; }
  std::optional<std::string> operator()(const S::Used& s) const { return "control:" + s.control; }
  std::optional<std::string> operator()(const S::Play&) const { return "play"; }
  std::optional<std::string> operator()(const C::Dress& c) const { return "dress:" + c.value; }
  std::optional<std::string> operator()(const C::Input& c) const { return "input:" + c.value; }
  std::optional<std::string> operator()(const C::Part&) const { return "part"; }
  std::optional<std::string> operator()(const C::Transpose&) const { return "transpose"; }
  std::optional<std::string> operator()(const C::Tempo&) const { return "tempo"; }
  std::optional<std::string> operator()(const C::Voices& c) const { return "voices:" + c.value; }
  // sittingFinished, played, performed, orientations and back are not counted.
  std::optional<std::string> operator()(const auto&) const { return std::nullopt; }
};

}  // namespace

std::optional<std::string> ScreenUsage::eventName(const player::HostSignal& signal) {
  return std::visit(SignalEventName{}, signal.signal);
}

// post() uses http unchecked, so this must hold before each call to it. A missing store or setting
// counts as not switched off.
bool ScreenUsage::allowed() const {
  bool off = environment_.settings && environment_.settings->boolean("usage.off").value_or(false);
  return !off && !environment_.siteID.empty() && !environment_.endpoint.empty() && environment_.http;
}

void ScreenUsage::screenAppeared(const std::string& name, const platform::Uuid& id) {
  // Dropping the id first keeps one entry per screen and moves a screen that appears again to the
  // end, which is the front.
  std::erase_if(open_, [&](const auto& p) { return p.first == id; });
  open_.emplace_back(id, name);
  frontCheck();
}

void ScreenUsage::screenDisappeared(const platform::Uuid& id) {
  std::erase_if(open_, [&](const auto& p) { return p.first == id; });
  frontCheck();
}

void ScreenUsage::frontCheck() {
  // With no screen open shown_ keeps the last name, so later events still have a screen and the
  // same one coming back is not counted twice.
  if (open_.empty()) return;
  const auto& name = open_.back().second;
  if (shown_ == name) return;
  shown_ = name;
  announce(name);
}

void ScreenUsage::announce(const std::string& screen, const std::optional<std::string>& event) {
  if (!allowed()) return;
  if (event || skinSent_) {
    post(screen, event);
    return;
  }
  skinSent_ = true;
  post(screen, std::nullopt);
  post(screen, "skin:" + (environment_.skinID ? environment_.skinID() : std::string()));
}

void ScreenUsage::send(const std::string& event) {
  // Before the first screen the event goes out under "app".
  if (allowed()) post(shown_.value_or("app"), event);
}

void ScreenUsage::flush() {
  if (shown_ && allowed()) post(*shown_, "background");
  skinSent_ = false;
}

platform::HttpRequest ScreenUsage::request(const std::string& screen, const std::optional<std::string>& event) const {
  nlohmann::ordered_json payload;
  payload["website"] = environment_.siteID;
  payload["hostname"] = environment_.hostname;
  payload["url"] = "/" + screen;
  payload["title"] = screen;
  payload["language"] = environment_.language ? environment_.language() : "";
  // Fractions are cut off: 1280.6 by 800 gives "1280x800", and without a callback the text is
  // "0x0".
  auto size = environment_.screenSize ? environment_.screenSize() : std::pair{0.0, 0.0};
  payload["screen"] =
      std::to_string(static_cast<long long>(size.first)) + "x" + std::to_string(static_cast<long long>(size.second));
  if (event) payload["name"] = *event;
  nlohmann::ordered_json body;
  body["type"] = "event";
  body["payload"] = std::move(payload);
  platform::HttpRequest r;
  r.method = "POST";
  r.url = environment_.endpoint;
  r.headers = {{"Content-Type", "application/json"}, {"User-Agent", environment_.userAgent}};
  r.body = platform::jsonText(body);
  return r;
}

void ScreenUsage::post(const std::string& screen, const std::optional<std::string>& event) {
  // Nobody waits for the answer.
  environment_.http->start(request(screen, event), [](platform::HttpOutcome) {});
}

}  // namespace chorvale::shell
