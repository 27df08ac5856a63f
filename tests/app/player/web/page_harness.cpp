/*
 * Shows the player's page in a WebKitGTK window and runs test scripts in it, waiting for each
 * answer by turning the main loop. Requests go to PageServer, which notes the routed ones, answers
 * from its hidden and replaced names first, and leaves the rest to the player's own scheme
 * handler. PageSession's constructor waits for the page to load; after that, each run() sends a
 * numbered script whose answer returns through the "test" message handler under the same number.
 * The session only borrows the server and the actor, so both must outlive it.
 */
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
#include "library/player_scheme_handler.hpp"
#include "support/main_loop.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace chorvale::testing {
namespace {

// Helpers every script of the tests may use.
constexpr const char* kPageHelpers = R"JS(
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
// What the page says, for a failure's message.
const said = () => {
  const s = document.getElementById('status');
  return s && !s.hidden && s.textContent ? ' (the page says: ' + s.textContent + ')' : '';
};
const until = async (f, ms = 20000, what = 'the page') => {
  const end = performance.now() + ms;
  for (;;) {
    const v = f();
    if (v) return v;
    if (performance.now() > end) throw new Error('waited in vain for ' + what + said());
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
  // A load that failed says so here, not in a later wait for what it would have drawn.
  if (p.player.failures > failed) throw new Error((t === name ? 'the score' : name) + ' was not read' + said());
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

PageServer::PageServer(platform::Executor& actor, fs::path web, fs::path documents) {
  player::PlayerSchemeHandler::Environment e;
  e.documents = std::move(documents);
  e.web = std::move(web);
  // An aliasing pointer with no owner behind it: it never deletes the actor, and does not keep it
  // alive either.
  e.mainActor = std::shared_ptr<platform::Executor>(std::shared_ptr<platform::Executor>{}, &actor);
  player_ = player::PlayerSchemeHandler::make(std::move(e));
}

void PageServer::start(std::shared_ptr<platform::UrlSchemeTask> task) {
  auto path = platform::decodedURLPath(task->url());
  auto route = path ? player::PlayerSchemeHandler::route(*path) : std::nullopt;
  if (route) {
    // The name is the key for `asked`, `hidden` and `replaced`. An empty path counts as
    // index.html, and "a.musicxml" in the catalogue folder becomes "catalog/a.musicxml", so it
    // cannot be confused with a file of the web folder.
    std::string name = route->path.empty() ? "index.html" : route->path;
    if (route->folder == player::PlayerSchemeHandler::Folder::catalog) name = "catalog/" + name;
    if (route->folder == player::PlayerSchemeHandler::Folder::modules) name = "modules/" + name;
    // Noted before the lookups below, so hidden and replaced names are listed too, once for each
    // request.
    asked.push_back(name);
    // Checked first: a name both hidden and replaced is answered as not found.
    if (hidden.count(name)) {
      platform::answerNotFound(*task);
      return;
    }
    if (auto it = replaced.find(name); it != replaced.end()) {
      platform::answerWithBytes(*task, platform::Bytes(it->second.begin(), it->second.end()),
                                player::PlayerSchemeHandler::mimeType(name));
      return;
    }
  }
  // Also takes addresses that gave no path or no route; those are not in `asked`.
  player_->start(std::move(task));
}

PageSession::PageSession(platform::Executor& actor, PageServer& server, const std::string& query, int width,
                         int height) {
  platform::WebKitWebViews views(actor);
  platform::WebViewConfiguration config;
  // Borrowed in the same way as the actor in PageServer: the session does not own the server.
  config.schemeHandlers["chorvale"] =
      std::shared_ptr<platform::UrlSchemeHandler>(std::shared_ptr<platform::UrlSchemeHandler>{}, &server);
  config.messageHandlers["chorvale"] = [this](const std::string& body) { messages_.push_back(json::parse(body)); };
  // Files each answer under its script's number for run() to collect. An answer without an id
  // lands under -1.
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
  // Set before the load starts, so that neither outcome can be missed.
  view_->setNavigationEvents(std::move(events));
  // A query alone opens index.html; a page's name may lead it.
  view_->load("chorvale://player/" + (query.rfind('?', 0) == 0 ? "index.html" + query : query));
  // A failure ends the wait as well, so a page that cannot load does not cost the full 30 s.
  EXPECT_TRUE(spinUntil([&] { return loaded || !failure.empty(); }, 30)) << "the page did not load";
  EXPECT_TRUE(failure.empty()) << failure;
  // The callbacks refer to locals of this constructor and must be gone before it returns.
  view_->setNavigationEvents({});
}

// The session lets go of its view before the window that shows it is destroyed; the short turn of
// the loop then lets GTK and WebKit work off what the closing queued.
PageSession::~PageSession() {
  view_.reset();
  gtk_window_destroy(GTK_WINDOW(window_));
  spinUntil([] { return false; }, 0.05);
}

// The body becomes an async function of its own, so it may use await and return. With number 3,
// `return 1 + 1` posts {id: 3, ok: true, value: 2}; undefined is sent as null, and an exception as
// ok: false with its text and stack. The helpers sit inside the outer function, so their consts do
// not clash from one run to the next. The newline after the body keeps a closing `//` comment from
// swallowing the brackets.
json PageSession::run(const std::string& body, double seconds) {
  int id = ++next_;
  std::string script = "(async () => {" + std::string(kPageHelpers) + "try { const value = await (async () => {" +
                       body + "\n})(); window.webkit.messageHandlers.test.postMessage({id: " + std::to_string(id) +
                       ", ok: true, value: value === undefined ? null : value}); } catch (e) { "
                       "window.webkit.messageHandlers.test.postMessage({id: " +
                       std::to_string(id) + ", ok: false, error: String(e) + ' ' + (e && e.stack || '')}); } })();";
  view_->evaluateScript(script);
  // Waiting for this very number means that a late answer to an earlier run is not taken for this
  // one.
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

// Saves the visible page as a picture and returns the share of pixels that differ from its
// commonest colour: 0 for a blank page, and 0.1 if 90 of 100 pixels are alike. A missing picture
// fails the test and also returns 0.
double PageSession::screenshot(const std::string& name) {
  auto* web = WEBKIT_WEB_VIEW(platform::widgetOf(view_->view()));
  GdkTexture* texture = nullptr;
  bool done = false;
  // GTK's callback is a plain function pointer, so the lambda cannot capture; it reaches the
  // locals through this struct.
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
  // Four bytes a pixel with no padding between rows, matching the stride passed to the download.
  std::vector<guchar> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  std::map<uint32_t, size_t> counts;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    // The fourth byte is left out. The order of the channels does not matter, as the keys are only
    // compared for equality.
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
  // The size request gives the view a minimum, so it grows with the window; the loop then turns
  // for 0.3 s so the new layout can settle.
  gtk_widget_set_size_request(platform::widgetOf(view_->view()), width, height);
  spinUntil([] { return false; }, 0.3);
}

// Runs the fixture script with Node, its paths quoted so that spaces survive the shell. A failed
// ASSERT returns from this function alone; a caller that must stop has to check for the failure
// itself.
void makePageFixtures(const fs::path& documents, bool bench) {
  std::string command = std::string("\"") + CHORVALE_NODE + "\" \"" + CHORVALE_WEB_TESTS + "/make-fixtures.mjs\" \"" +
                        documents.string() + "\"" + (bench ? " --bench" : "");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// CHORVALE_PLAYER_WEB_FOLDER names another PlayerWeb, so that a benchmark
// can compare two builds of the page in one session.
fs::path playerWebFolder() {
  const char* other = std::getenv("CHORVALE_PLAYER_WEB_FOLDER");
  // A variable that is set but empty counts as not set.
  return other && *other ? fs::path(other) : fs::path(CHORVALE_PLAYER_WEB);
}

}  // namespace chorvale::testing
