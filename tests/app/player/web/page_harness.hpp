#pragma once
// The player page in a real WebKitGTK view: a server with the player's
// routes (the page's folder, "catalog" and "modules" of a documents
// folder), one window per page load, scripts run in the page with their
// results, the page's messages recorded, and screenshots.

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/main_actor_linux.hpp"
#include "platform/web_view.hpp"

namespace chorvale::testing {

// The player's own scheme handler over the page's folder and a documents
// folder, with what a test changes: paths in `hidden` answer 404 and
// `replaced` answers a path with other bytes.
class PageServer : public platform::UrlSchemeHandler {
 public:
  PageServer(platform::Executor& actor, std::filesystem::path web, std::filesystem::path documents);
  void start(std::shared_ptr<platform::UrlSchemeTask> task) override;

  std::set<std::string> hidden;
  std::map<std::string, std::string> replaced;
  // Every path asked for, in order.
  std::vector<std::string> asked;

 private:
  std::shared_ptr<platform::UrlSchemeHandler> player_;
};

// One page load in a window of its own: `query` opens index.html, or names
// the page before its query ("module.html?...").
class PageSession {
 public:
  PageSession(platform::Executor& actor, PageServer& server, const std::string& query, int width = 1000,
              int height = 760);
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Runs `body` as the body of an async function in the page (with the
  // helpers of kPageHelpers) and gives its value; a thrown error fails the
  // calling test and gives null.
  nlohmann::json run(const std::string& body, double seconds = 60);
  // The bodies the page posted to "chorvale", in order.
  const std::vector<nlohmann::json>& messages() const { return messages_; }
  void forgetMessages() { messages_.clear(); }
  // Saves what the view shows as a PNG; gives the share of pixels that
  // differ from the most common colour (0 for a blank view).
  double screenshot(const std::string& name);
  void resize(int width, int height);
  platform::WebView& view() { return *view_; }

 private:
  std::shared_ptr<platform::WebView> view_;
  void* window_ = nullptr;
  std::vector<nlohmann::json> messages_;
  std::map<int, nlohmann::json> results_;
  int next_ = 0;
};

// Writes the test pieces into `documents` (Catalog, Modules); with `bench`
// also the long pieces of the benchmarks.
void makePageFixtures(const std::filesystem::path& documents, bool bench = false);

// The built PlayerWeb folder.
std::filesystem::path playerWebFolder();

}  // namespace chorvale::testing
