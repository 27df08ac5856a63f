#include "page_harness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/folder_server.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "support/main_loop.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace chorvale::testing {
namespace {

// The player's table of content types; everything else is a plain stream.
std::string contentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},      {"js", "application/javascript"}, {"mjs", "application/javascript"},
      {"css", "text/css"},        {"woff2", "font/woff2"},          {"woff", "font/woff"},
      {"musicxml", "application/xml"}, {"xml", "application/xml"},   {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},           {"svg", "image/svg+xml"},
      {"json", "application/json"}, {"map", "application/json"},    {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"}};
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Helpers every script of the tests may use.
constexpr const char* kPageHelpers = R"JS(
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (f, ms = 20000, what = 'the page') => {
  const end = performance.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (performance.now() > end) throw new Error('waited in vain for ' + what);
    await wait(15);
  }
};
const page = async () => {
  await until(() => window.__player, 20000, 'window.__player');
  await window.__player.ready;
  return (await import('./main.mjs')).page;
};
const text = async (name) => (await fetch('catalog/' + name)).text();
const load = async (name, how = 'load', more = false) => {
  const p = await page();
  const done = p.player.loads;
  const failed = p.player.failures;
  const t = typeof name === 'string' && name.endsWith('.musicxml') ? await text(name) : name;
  const ok = how === 'load' ? window.__player.loadScoreXML(t) : window.__player.replaceScoreXML(t, { more });
  if (ok) await until(() => p.player.loads > done || p.player.failures > failed, 30000, 'the score');
  return ok;
};
const control = (name) => {
  const c = document.querySelector(`[data-control="${name}"]`);
  if (!c) throw new Error('no control ' + name);
  return c;
};
const press = (name) => control(name).click();
const key = (k, code = k) => {
  const e = new KeyboardEvent('keydown', { key: k, code, cancelable: true, bubbles: true });
  window.dispatchEvent(e);
  return e.defaultPrevented;
};
// Once the pages next to the view are drawn too.
const drawnNear = async () => {
  const p = await page();
  await until(() => p.scoreView.pagesInDocument().length === Math.min(3, p.scoreView.count), 10000, 'the pages near the view');
};
const status = () => document.getElementById('status').hidden ? '' : document.getElementById('status').textContent;
)JS";

}  // namespace

PageServer::PageServer(fs::path web, fs::path documents) : web_(std::move(web)), documents_(std::move(documents)) {}

void PageServer::start(std::shared_ptr<platform::UrlSchemeTask> task) {
  auto path = platform::decodedURLPath(task->url());
  auto pieces = path ? platform::pathPieces(*path) : std::nullopt;
  if (!pieces) {
    platform::answerNotFound(*task);
    return;
  }
  fs::path folder = web_;
  std::string relative;
  size_t first = 0;
  if (!pieces->empty() && ((*pieces)[0] == "catalog" || (*pieces)[0] == "modules")) {
    folder = documents_ / ((*pieces)[0] == "catalog" ? "Catalog" : "Modules");
    first = 1;
  }
  for (size_t k = first; k < pieces->size(); ++k) relative += (relative.empty() ? "" : "/") + (*pieces)[k];
  std::string route = first ? (*pieces)[0] + "/" + relative : relative;
  if (route.empty()) route = relative = "index.html";
  asked.push_back(route);
  if (hidden.count(route)) {
    platform::answerNotFound(*task);
    return;
  }
  if (auto it = replaced.find(route); it != replaced.end()) {
    platform::answerWithBytes(*task, platform::Bytes(it->second.begin(), it->second.end()), contentTypeOf(route));
    return;
  }
  auto bytes = platform::readFileInsideFolder(folder, relative);
  if (!bytes) {
    platform::answerNotFound(*task);
    return;
  }
  platform::answerWithBytes(*task, std::move(*bytes), contentTypeOf(relative));
}

PageSession::PageSession(platform::Executor& actor, PageServer& server, const std::string& query, int width,
                         int height) {
  platform::WebKitWebViews views(actor);
  platform::WebViewConfiguration config;
  config.schemeHandlers["chorvale"] =
      std::shared_ptr<platform::UrlSchemeHandler>(std::shared_ptr<platform::UrlSchemeHandler>{}, &server);
  config.messageHandlers["chorvale"] = [this](const std::string& body) { messages_.push_back(json::parse(body)); };
  config.messageHandlers["test"] = [this](const std::string& body) {
    auto answer = json::parse(body);
    results_[answer.value("id", -1)] = answer;
  };
  view_ = views.makeWebView(std::move(config));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_child(GTK_WINDOW(window), platform::widgetOf(view_->view()));
  gtk_window_present(GTK_WINDOW(window));
  window_ = window;
  bool loaded = false;
  std::string failure;
  platform::NavigationEvents events;
  events.finished = [&loaded] { loaded = true; };
  events.failed = [&failure](std::string why) { failure = std::move(why); };
  view_->setNavigationEvents(std::move(events));
  view_->load("chorvale://player/index.html" + query);
  EXPECT_TRUE(spinUntil([&] { return loaded || !failure.empty(); }, 30)) << "the page did not load";
  EXPECT_TRUE(failure.empty()) << failure;
  view_->setNavigationEvents({});
}

PageSession::~PageSession() {
  view_.reset();
  gtk_window_destroy(GTK_WINDOW(window_));
  spinUntil([] { return false; }, 0.05);
}

json PageSession::run(const std::string& body, double seconds) {
  int id = ++next_;
  std::string script = "(async () => {" + std::string(kPageHelpers) +
                       "try { const value = await (async () => {" + body +
                       "\n})(); window.webkit.messageHandlers.test.postMessage({id: " + std::to_string(id) +
                       ", ok: true, value: value === undefined ? null : value}); } catch (e) { "
                       "window.webkit.messageHandlers.test.postMessage({id: " +
                       std::to_string(id) + ", ok: false, error: String(e) + ' ' + (e && e.stack || '')}); } })();";
  view_->evaluateScript(script);
  bool answered = spinUntil([&] { return results_.count(id) > 0; }, seconds);
  if (!answered) {
    ADD_FAILURE() << "the page gave no answer within " << seconds << " s to:\n" << body;
    return nullptr;
  }
  json answer = results_[id];
  results_.erase(id);
  if (!answer.value("ok", false)) {
    ADD_FAILURE() << answer.value("error", std::string("?")) << "\nin:\n" << body;
    return nullptr;
  }
  return answer["value"];
}

double PageSession::screenshot(const std::string& name) {
  auto* web = WEBKIT_WEB_VIEW(platform::widgetOf(view_->view()));
  GdkTexture* texture = nullptr;
  bool done = false;
  struct Shot {
    GdkTexture** texture;
    bool* done;
  } shot{&texture, &done};
  webkit_web_view_get_snapshot(
      web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        *s->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        *s->done = true;
      },
      &shot);
  if (!spinUntil([&] { return done; }, 20) || !texture) {
    ADD_FAILURE() << "no screenshot of " << name;
    return 0;
  }
  fs::create_directories(CHORVALE_SCREENSHOT_DIR);
  gdk_texture_save_to_png(texture, (fs::path(CHORVALE_SCREENSHOT_DIR) / name).c_str());
  int w = gdk_texture_get_width(texture);
  int h = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  std::map<uint32_t, size_t> counts;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint32_t c = (uint32_t{pixels[i]} << 16) | (uint32_t{pixels[i + 1]} << 8) | pixels[i + 2];
    counts[c]++;
  }
  size_t most = 0;
  for (const auto& [c, n] : counts) most = std::max(most, n);
  size_t total = pixels.size() / 4;
  return total ? 1.0 - static_cast<double>(most) / static_cast<double>(total) : 0;
}

void PageSession::resize(int width, int height) {
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_set_size_request(platform::widgetOf(view_->view()), width, height);
  spinUntil([] { return false; }, 0.3);
}

void makePageFixtures(const fs::path& documents, bool bench) {
  std::string command = std::string("\"") + CHORVALE_NODE + "\" \"" + CHORVALE_WEB_TESTS + "/make-fixtures.mjs\" \"" +
                        documents.string() + "\"" + (bench ? " --bench" : "");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

fs::path playerWebFolder() { return CHORVALE_PLAYER_WEB; }

}  // namespace chorvale::testing
