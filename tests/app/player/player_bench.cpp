// The player bench: a player page in a 1024 x 768 window with the real page
// bridge, the machine's microphone and sound server, GTK's file chooser and
// the native Back and Done buttons, for a person to try the page by hand.
//
//   chorvale-player-bench [--page FOLDER] [--score FILE] [--seconds N] [--tap-log FILE]
//
// FOLDER's index.html is shown at chorvale://player/index.html (the test
// page by default); once the page is ready, FILE's MusicXML text is loaded
// into it. Every player notice is printed on standard output. With
// --tap-log, a line per microphone tap buffer is appended to FILE: the
// frames tapped so far, then the time in ms since 1970. With --seconds the
// bench ends after N seconds. "perf.log" and "mic-error.log" are written
// where the application writes them.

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

#include "platform/files.hpp"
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
  std::cerr << "usage: chorvale-player-bench [--page FOLDER] [--score FILE] [--seconds N] [--tap-log FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path page = CHORVALE_PLAYER_TEST_PAGE, score, tapLog;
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
    else
      return usage();
  }
  if (!std::filesystem::is_regular_file(page / "index.html")) {
    std::cerr << "chorvale-player-bench: " << page << " holds no index.html\n";
    return 1;
  }
  std::optional<std::string> text;
  if (!score.empty() && !(text = platform::readWholeFile(score))) {
    std::cerr << "chorvale-player-bench: " << score << " cannot be read\n";
    return 1;
  }
  if (!testing::haveGtkDisplay()) {
    std::cerr << "chorvale-player-bench: no display to open\n";
    return 1;
  }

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
