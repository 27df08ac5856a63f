#include "shell/screen_usage.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace chorvale::shell {

ScreenUsage::ScreenUsage(Environment environment) : environment_(std::move(environment)) {}

bool ScreenUsage::allowed() const {
  bool off = environment_.settings && environment_.settings->boolean("usage.off").value_or(false);
  return !off && !environment_.siteID.empty() && !environment_.endpoint.empty() && environment_.http;
}

void ScreenUsage::screenAppeared(const std::string& name, const platform::Uuid& id) {
  std::erase_if(open_, [&](const auto& p) { return p.first == id; });
  open_.emplace_back(id, name);
  frontCheck();
}

void ScreenUsage::screenDisappeared(const platform::Uuid& id) {
  std::erase_if(open_, [&](const auto& p) { return p.first == id; });
  frontCheck();
}

void ScreenUsage::frontCheck() {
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
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

void ScreenUsage::post(const std::string& screen, const std::optional<std::string>& event) {
  // Nobody waits for the answer.
  environment_.http->start(request(screen, event), [](platform::HttpOutcome) {});
}

}  // namespace chorvale::shell
