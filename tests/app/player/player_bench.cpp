// The player bench: a player page in a 1024 x 768 window with the real page
// bridge, the machine's microphone and sound server, GTK's file chooser and
// the native Back and Done buttons, for a person to try the page by hand.
//
//   chorvale-player-bench [--page FOLDER] [--score FILE] [--seconds N] [--tap-log FILE]
//   chorvale-player-bench --stream FILE [--page FOLDER] [--seconds N]
//
// FOLDER's index.html is shown at chorvale://player/index.html (the test
// page by default); once the page is ready, FILE's MusicXML text is loaded
// into it. Every player notice is printed on standard output. With
// --tap-log, a line per microphone tap buffer is appended to FILE: the
// frames tapped so far, then the time in ms since 1970. With --seconds the
// bench ends after N seconds. "perf.log" and "mic-error.log" are written
// where the application writes them.
//
// With --stream, the streaming player shows the page instead: a scripted
// reading of four pages, a second each, under the run's banner, whose text
// at the end is FILE's.

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "platform/linux/platform_facts_linux.hpp"
#include "player/native_nav.hpp"
#include "player/page_message.hpp"
#include "shell/storage.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/player_rig.hpp"

namespace {

using namespace chorvale;

// Sets window.__chorvaleReady once the page's ready promise settles, looking
// for window.__player every 50 ms, as the player screen's start-up script does.
const char* kReadiness =
    "window.__chorvaleReady = false;"
    "(function look() {"
    "  if (!window.__player) { setTimeout(look, 50); return; }"
    "  Promise.resolve(window.__player.ready).then(function () { window.__chorvaleReady = true; },"
    "                                             function () { window.__chorvaleReady = true; });"
    "})(); true";

struct TapLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, long long>> lines;  // frames so far, ms since 1970
};

int usage() {
  std::cerr << "usage: chorvale-player-bench [--page FOLDER] [--score FILE] [--seconds N] [--tap-log FILE]\n"
               "       chorvale-player-bench --stream FILE [--page FOLDER] [--seconds N]\n";
  return 2;
}

// The streaming player in a window of its own, over a run that reads four
// pages and then files `text`.
int stream(const std::filesystem::path& page, const std::string& text, double seconds) {
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.title = "Streaming player";
  auto shell = std::make_shared<platform::LinuxShell>(*actor, options);
  auto settings = std::make_shared<platform::fake::FakeSettingsStore>();
  settings::SkinStore skins(settings, actor);
  auto run = std::make_shared<recognition::RecognitionRun>(platform::Uuid::random(), "A scan being read");
  player::PlayerView::Environment e;
  e.shell = shell;
  e.skins = &skins;
  e.web.mainActor = actor;
  e.web.webViews = std::make_shared<platform::WebKitWebViews>(*actor);
  e.web.settings = settings;
  e.web.web = page;
  e.web.host.mainActor = actor;
  bool closed = false;
  auto model = player::StreamingPlayer::make(
      run, [&] { closed = true; }, e);
  auto view = player::gtk::makePlayerView(model, {[&] { return skins.current(); }, actor, false});
  shell->showWindow();
  auto shown = shell->presentPage(view);
  model->appear();
  std::vector<std::shared_ptr<platform::Timer>> script;
  for (int p = 1; p <= 4; ++p)
    for (int staff = 0; staff <= 3; ++staff)
      script.push_back(actor->postAfter(platform::Seconds(p - 1 + staff * 0.25), [run, p, staff] {
        std::cout << "reading page " << p << " of 4, staff " << staff << " of 3" << std::endl;
        run->apply({recognition::RecognitionUpdate::Progress{p, 4, staff, 3}});
      }));
  script.push_back(actor->postAfter(platform::Seconds(4), [run, text] {
    std::cout << "filed: " << text.size() << " bytes handed over" << std::endl;
    run->finish(text);
  }));
  // What the page was told, when it is the test page that records it.
  script.push_back(actor->postAfter(platform::Seconds(5), [weak = std::weak_ptr<player::PlayerView>(model)] {
    auto model = weak.lock();
    if (!model || !model->content()) return;
    model->content()->webView()->evaluateScript(
        "window.__test ? window.__test.calls.map((c) => c.name + (c.args[1] ? ' more ' + c.args[1].more : '')) : []",
        [](platform::ScriptResult r) { std::cout << "the page was told: " << r.json << std::endl; });
  }));
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!closed && shell->window()->get_visible() && (seconds <= 0 || std::chrono::steady_clock::now() < end))
    g_main_context_iteration(nullptr, TRUE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path page = CHORVALE_PLAYER_TEST_PAGE, score, tapLog, streamed;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--page")
      page = argv[++i];
    else if (a == "--score")
      score = argv[++i];
    else if (a == "--seconds")
      seconds = std::atof(argv[++i]);
    else if (a == "--tap-log")
      tapLog = argv[++i];
    else if (a == "--stream")
      streamed = argv[++i];
    else
      return usage();
  }
  if (!std::filesystem::is_regular_file(page / "index.html")) {
    std::cerr << "chorvale-player-bench: " << page << " holds no index.html\n";
    return 1;
  }
  std::optional<std::string> text;
  if (!streamed.empty()) score = streamed;
  if (!score.empty() && !(text = platform::readWholeFile(score))) {
    std::cerr << "chorvale-player-bench: " << score << " cannot be read\n";
    return 1;
  }
  if (!testing::haveGtkDisplay()) {
    std::cerr << "chorvale-player-bench: no display to open\n";
    return 1;
  }
  if (!streamed.empty()) return stream(page, *text, seconds);

  auto facts = std::make_shared<platform::LinuxPlatformFacts>();
  auto root = shell::storage(*facts).storageRoot;
  std::filesystem::create_directories(root);
  auto taps = std::make_shared<TapLog>();
  platform::GlibMainActor actor;
  testing::PlayerRigOptions options;
  options.pageFolder = page;
  options.facts = facts;
  options.storageRoot = root;
  if (!tapLog.empty()) {
    options.onTapBuffer = [taps](std::uint64_t frames) {
      auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      std::lock_guard lock(taps->mutex);
      taps->lines.emplace_back(frames, ms);
    };
  }
  testing::PlayerRig rig(actor, options);

  std::vector<platform::NotificationCentre::Observation> heard;
  for (const char* name : {player::kPlayerNavNotice, player::kPlayerNavPressedNotice, player::kPlayerCloseShownNotice,
                           player::kPlayerEscapeLeftNotice}) {
    heard.push_back(platform::NotificationCentre::shared().observe(name, [](const platform::Notification& n) {
      std::string line = n.name;
      if (const auto* b = n.value<std::vector<player::NativeNavButton>>("buttons"))
        line += " " + std::to_string(b->size());
      if (const auto* shown = n.value<bool>("shown")) line += *shown ? " true" : " false";
      if (const auto* id = n.value<std::string>("id")) line += " " + *id;
      if (const auto* kind = n.value<std::string>("kind")) line += " " + *kind;
      std::cout << line << std::endl;
    }));
  }

  if (!rig.show() || !rig.waitForPage()) {
    std::cerr << "chorvale-player-bench: the page did not load\n";
    return 1;
  }
  rig.evaluate(kReadiness);
  // Asked every 0.05 s until the page says it is ready, without limit.
  std::function<void()> ask;
  bool loaded = false;
  ask = [&] {
    rig.view()->evaluateScript(player::page_script::readinessProbe(), [&](platform::ScriptResult r) {
      if (!r.isTrue()) {
        actor.postAfter(platform::Seconds(0.05), ask);
        return;
      }
      if (text && !loaded) {
        loaded = true;
        rig.view()->evaluateScript(player::PlayerHost::script({player::ScoreCommand::Load{*text}}));
      }
    });
  };
  ask();

  std::ofstream log;
  if (!tapLog.empty()) log.open(tapLog, std::ios::app);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool closed = false;
  g_signal_connect(rig.shell().window()->gobj(), "close-request", G_CALLBACK(+[](GtkWindow*, bool* c) -> gboolean {
                     *c = true;
                     return TRUE;
                   }),
                   &closed);
  // Wakes the loop to write the tap log and to end on time.
  g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto open = [&] { return !closed && (seconds <= 0 || std::chrono::steady_clock::now() < end); };
  while (open()) {
    g_main_context_iteration(nullptr, TRUE);
    if (!log.is_open()) continue;
    std::vector<std::pair<std::uint64_t, long long>> lines;
    {
      std::lock_guard lock(taps->mutex);
      lines.swap(taps->lines);
    }
    for (const auto& [frames, ms] : lines) log << frames << " " << ms << "\n";
    log.flush();
  }
  return 0;
}
