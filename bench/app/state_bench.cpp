// The player's state documents at work: a page's signal to the state event
// it gets back (in WebKitGTK, through a real bridge, session and store on a
// temporary folder), and the walk that spreads a changed account over 1000
// documents. The round trip needs a display (xvfb-run); without one it is
// skipped with a message.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "library/module_session.hpp"
#include "library/player_scheme_handler.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;

// Posts one setting signal at a time and times the state event it brings,
// in the page's own clock.
constexpr const char* kRoundTripPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
window.times = [];
let started = 0, sent = 0;
function next() {
  if (sent >= 50) { window.done = true; return; }
  started = performance.now();
  window.webkit.messageHandlers.chorvale.postMessage(
      {type: "signal", v: 1, signal: {name: "setting", key: "transpose", value: sent % 7 - 3}});
  sent += 1;
}
window.addEventListener("message", (e) => {
  if (!e.data || e.data.type !== "state") return;
  window.times.push(performance.now() - started);
  next();
});
window.start = () => { window.times = []; sent = 0; window.done = false; next(); return true; };
</script></body></html>
)";

// A piece that exists only in memory, with a fresh id on each call; no score file is written for
// it.
catalogue::ScoreItem piece() {
  catalogue::ScoreItem item;
  item.id = platform::Uuid::random();
  item.title = "Evening Hymn";
  item.fileName = "Hymn.musicxml";
  return item;
}

// Sets up the chain from page to session and back, loads the page, and lets it send 50 signals one
// after another. The page takes the times itself, and this side only collects and sorts them.
void SignalToStateEvent(benchmark::State& state) {
  if (!testing::haveGtkDisplay()) {
    state.SkipWithError("no display: run the benchmark under xvfb-run");
    return;
  }
  testing::TempFolder root;
  fs::create_directories(root / "PlayerWeb");
  { std::ofstream(root / "PlayerWeb" / "index.html") << kRoundTripPage; }
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShell shell(*actor);
  auto views = std::make_shared<platform::WebKitWebViews>(*actor);
  HostStateStore modules(root / "Modules");
  PlayerHostEnvironment hostEnvironment;
  hostEnvironment.mainActor = actor;
  ModuleSession::Environment e;
  // Captures `hostEnvironment` by reference, so that variable has to outlive the session. It is
  // declared first and is therefore destroyed later.
  e.makeHost = [&] { return PlayerHost::make(hostEnvironment); };
  auto session = ModuleSession::make(piece(), modules, {}, {}, std::move(e));
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);

  PlayerSchemeHandler::Environment served;
  served.documents = root.path();
  served.web = root / "PlayerWeb";
  served.mainActor = actor;
  platform::WebViewConfiguration configuration;
  configuration.schemeHandlers["chorvale"] = PlayerSchemeHandler::make(std::move(served));
  // The scheme and message handlers are part of the configuration and must be in it before the
  // view is made. The host is attached to the view afterwards, and both happen before the page
  // loads and can post anything.
  configuration.messageHandlers[PlayerHost::kHandlerName] = PlayerHost::messageHandler(session->playerHost());
  auto view = views->makeWebView(std::move(configuration));
  session->playerHost()->attach(view);
  shell.setTabs({{"Player", "music.note", view->view()}});
  shell.showWindow();
  bool loaded = false;
  // Set before load(), so that the end of the loading cannot be missed.
  view->setNavigationEvents({{}, [&] { loaded = true; }, {}});
  view->load("chorvale://player/index.html");
  if (!testing::spinUntil([&] { return loaded; }, 60)) {
    state.SkipWithError("the page did not load");
    return;
  }
  // Turns the asynchronous script call into a plain one by running the main loop until the result
  // is in, for at most 30 seconds. No answer and an empty answer both become JSON null. Parsing is
  // told not to throw, so malformed text gives a discarded value instead.
  auto evaluate = [&](const std::string& script) {
    std::optional<platform::ScriptResult> result;
    view->evaluateScript(script, [&](platform::ScriptResult r) { result = std::move(r); });
    testing::spinUntil([&] { return result.has_value(); }, 30);
    return result ? nlohmann::json::parse(result->json.empty() ? "null" : result->json, nullptr, false)
                  : nlohmann::json();
  };

  std::vector<double> all;
  for (auto _ : state) {
    evaluate("window.start()");
    // Each check is a script call that runs the main loop itself, which also lets the signals and
    // state events through. Comparing with `true` makes null or a discarded value count as not yet
    // done.
    if (!testing::spinUntil([&] { return evaluate("window.done === true") == true; }, 120)) {
      state.SkipWithError("the page did not get its 50 state events");
      return;
    }
    // Milliseconds from posting a signal to receiving its state event, by the page's
    // performance.now().
    for (const auto& t : evaluate("window.times")) all.push_back(t.get<double>());
  }
  // The median and the slowest are read by position, so the times must be in order. With 50 of
  // them the median is entry 25, the upper of the middle two.
  std::sort(all.begin(), all.end());
  // Guards the index and back() below, neither of which is allowed on an empty vector.
  if (all.empty()) return;
  state.counters["median_ms"] = all[all.size() / 2];
  state.counters["slowest_ms"] = all.back();
  state.counters["signals"] = static_cast<double>(all.size());
  session->playerHost()->detach();
}
// The counters carry the result. The benchmark's own time covers all 50 round trips together with
// the polling.
BENCHMARK(SignalToStateEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1000 documents, one in three in a sub-folder, each with a chosen part.
void ApplyAccountToAll(benchmark::State& state) {
  testing::TempFolder root;
  HostStateStore modules(root / "Modules");
  for (auto _ : state) {
    // Writing the documents is kept out of the timing. They are written again in each iteration,
    // so every walk starts from the same state and not from what the previous walk left.
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) {
      auto doc = HostState::initial({"ID", "Piece", "chorvale://player/catalog/x.musicxml", {}, {}}, "lesson/paper");
      doc.settings.part = "Alto";
      // Multiples of three go into a sub-folder named by their last digit: 3 becomes "Collection
      // 3/3.musicxml" and 4 becomes "4.musicxml". That puts 334 of the 1000 into ten folders.
      modules.saveState(doc,
                        (i % 3 ? "" : "Collection " + std::to_string(i % 10) + "/") + std::to_string(i) + ".musicxml");
    }
    state.ResumeTiming();
    modules.applyAccountToAll({12, HostState::Account::Profile{"A", HostState::Account::Profile::Divisi::lower,
                                                               HostState::Account::Profile::Source::chosen}});
  }
  // A fixed number that has to follow the bound of the loop above.
  state.counters["documents"] = 1000;
}
BENCHMARK(ApplyAccountToAll)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace chorvale::player
