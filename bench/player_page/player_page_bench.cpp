// The web player page in WebKitGTK (run it under xvfb-run), from the
// page's own marks: a 4-page choir piece read and its first page drawn; a
// transposition (back and forth, and to new keys) and a part change
// redrawn; sound after Play once the bank has loaded (skipped where no
// audio output runs); the web process's memory with a 20-page piece; and
// the longest main-thread task while a 200-page piece is laid out, to its
// first page and to its end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "page_harness.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace chorvale::testing;
using nlohmann::json;

struct Bench {
  Bench() {
    haveGtkDisplay();
    makePageFixtures(documents.path(), true);
  }
  TempFolder documents;
  chorvale::platform::GlibMainActor actor;
  PageServer server{actor, playerWebFolder(), documents.path()};
};

Bench& bench() {
  static Bench b;
  return b;
}

// Milliseconds from a load call to the first page drawn, in a fresh page.
void BM_FourPagesReadAndDrawn(benchmark::State& state) {
  if (!haveGtkDisplay()) return state.SkipWithError("no display: run under xvfb-run");
  for (auto _ : state) {
    PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
    json r = page.run(R"(
      const p = await page();
      const t = await text('Pages4.musicxml');
      const start = performance.now();
      window.__player.loadScoreXML(t);
      await until(() => performance.getEntriesByName('first-page').length, 60000, 'the first page');
      return { ms: performance.getEntriesByName('first-page')[0].startTime - start, pages: p.scoreView.count };
    )");
    state.SetIterationTime(r["ms"].get<double>() / 1000);
    state.counters["pages"] = r["pages"].get<double>();
  }
}
BENCHMARK(BM_FourPagesReadAndDrawn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Milliseconds from a control's use to its "redrawn" mark.
// With `pauseMs`, each press comes that long after the last redraw, as a
// singer listens before the next step.
void redraws(benchmark::State& state, const char* control, int pauseMs = 0) {
  if (!haveGtkDisplay()) return state.SkipWithError("no display: run under xvfb-run");
  PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
  page.run("await load('Pages4.musicxml');");
  int k = 0;
  double fastest = 1e9, slowest = 0;
  std::vector<double> all;
  for (auto _ : state) {
    if (pauseMs) page.run("await wait(" + std::to_string(pauseMs) + ");");
    std::string name = control;
    if (name == "transpose") name = k % 2 ? "transpose-down" : "transpose-up";
    if (name == "new-key") name = "transpose-up";
    if (name == "part") name = k % 2 ? "part:P2" : "part:P3";
    ++k;
    json r = page.run(
        "const before = performance.getEntriesByName('redrawn').length; const start = performance.now();"
        "press('" +
        name +
        "');"
        "await until(() => performance.getEntriesByName('redrawn').length > before, 20000, 'the redraw');"
        "const marks = performance.getEntriesByName('redrawn'); return marks[marks.length - 1].startTime - start;");
    state.SetIterationTime(r.get<double>() / 1000);
    fastest = std::min(fastest, r.get<double>());
    slowest = std::max(slowest, r.get<double>());
    all.push_back(r.get<double>());
  }
  // The first press can differ from the rest (a key not drawn before, the
  // sound bank still loading): the median leaves it out.
  state.counters["fastest_ms"] = fastest;
  state.counters["slowest_ms"] = slowest;
  std::sort(all.begin(), all.end());
  if (!all.empty()) state.counters["median_ms"] = all[all.size() / 2];
}
void BM_TranspositionRedrawn(benchmark::State& state) { redraws(state, "transpose"); }
void BM_PartChangeRedrawn(benchmark::State& state) { redraws(state, "part"); }
// Up a semitone at each press, so that no key is drawn twice.
void BM_TranspositionToNewKeysRedrawn(benchmark::State& state) { redraws(state, "new-key"); }
// Up a semitone at each press, 0.6 s after the last redraw, as a singer
// tries keys: a press may then wait for the whole layout of the key before.
void BM_TranspositionToNewKeysAtASingersPace(benchmark::State& state) { redraws(state, "new-key", 600); }
BENCHMARK(BM_TranspositionRedrawn)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranspositionToNewKeysRedrawn)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranspositionToNewKeysAtASingersPace)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartChangeRedrawn)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Milliseconds from Play to the first sounding, the bank loaded.
void BM_SoundAfterPlay(benchmark::State& state) {
  if (!haveGtkDisplay()) return state.SkipWithError("no display: run under xvfb-run");
  PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
  json ready = page.run(R"(
    await load('Pages4.musicxml');
    const p = await page();
    await until(() => p.sound.state === 'ready' || p.sound.state === 'silent', 60000, 'the bank');
    press('count-in');
    await wait(1500);
    return p.sound.state;
  )");
  if (ready != "ready") return state.SkipWithError("the page has no sound here");
  for (auto _ : state) {
    // A script the view runs counts as the singer's action, as Space does.
    json r = page.run(R"(
      const p = await page();
      performance.clearMarks('sound-started');
      const start = performance.now();
      window.__player.play();
      await until(() => performance.getEntriesByName('sound-started').length || p.sound.note.startsWith('There is no sound'), 5000, 'the sound');
      const mark = performance.getEntriesByName('sound-started')[0];
      window.__player.pause();
      await wait(300);
      return mark ? mark.startTime - start : -1;
    )");
    if (r.get<double>() < 0) return state.SkipWithError("no audio output runs here");
    state.SetIterationTime(r.get<double>() / 1000);
  }
}
BENCHMARK(BM_SoundAfterPlay)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The memory of this program's WebKitWebProcess, in MiB: resident (RSS,
// which counts the shared libraries the application's own process maps
// too), proportional (Pss) and its own (Private_Clean + Private_Dirty).
struct WebMemory {
  double rss = 0, pss = 0, own = 0;
};

WebMemory webProcessMemory() {
  WebMemory total;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (dirent* e = readdir(proc.get())) {
    std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    std::string line, name;
    long parent = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("PPid:", 0) == 0) parent = std::stol(line.substr(5));
    }
    if (parent != getpid() || name.find("WebKitWebProces") == std::string::npos) continue;
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    while (std::getline(rollup, line)) {
      auto kib = [&](const char* key) {
        return line.rfind(key, 0) == 0 ? std::stod(line.substr(std::string(key).size())) / 1024 : 0.0;
      };
      total.rss += kib("Rss:");
      total.pss += kib("Pss:");
      total.own += kib("Private_Clean:") + kib("Private_Dirty:");
    }
  }
  return total;
}

// The counters of one step: "<step>_MiB" (RSS), "<step>_private_MiB" and
// "<step>_pss_MiB".
void countMemory(benchmark::State& state, const std::string& step) {
  WebMemory m = webProcessMemory();
  state.counters[step + "_MiB"] = m.rss;
  state.counters[step + "_private_MiB"] = m.own;
  state.counters[step + "_pss_MiB"] = m.pss;
}

void BM_WebProcessWithTwentyPages(benchmark::State& state) {
  if (!haveGtkDisplay()) return state.SkipWithError("no display: run under xvfb-run");
  for (auto _ : state) {
    // The floor: a page whose engraver cannot start, with nothing loaded.
    {
      bench().server.hidden.insert("vendor/verovio/verovio-module.mjs");
      PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
      page.run("await page(); await wait(1000);");
      countMemory(state, "empty");
      bench().server.hidden.clear();
    }
    PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
    // The memory at each step, so that a change shows where it counts: the
    // engraver started, the score laid out, the bank loaded, the song
    // loaded (its samples decoded), pages shown, and settled.
    page.run("await page(); await wait(1000);");
    countMemory(state, "started");
    // A loaded machine lays 20 pages out in more than the load helper's
    // 30 s: the wait here is longer.
    json r = page.run(R"(
      const p = await page();
      if (!window.__player.loadScoreXML(await text('Pages20.musicxml'))) throw new Error('refused');
      await until(() => p.player.loads > 0, 240000, 'the score');
      return 0;
    )",
                      300);
    countMemory(state, "score");
    if (r.is_number())
      r = page.run(R"(
        const p = await page();
        await until(() => p.sound.state === 'ready' || p.sound.state === 'silent', 60000, 'the bank');
        return 0;
      )",
                   120);
    countMemory(state, "bank");
    if (r.is_number())
      r = page.run(R"(
        const p = await page();
        await until(() => p.sound.primed || p.sound.state !== 'ready', 20000, 'the song');
        await wait(1000);
        return 0;
      )",
                   60);
    countMemory(state, "song");
    if (r.is_number())
      r = page.run(R"(
        const p = await page();
        for (let n = 1; n <= p.scoreView.count; n += 3) { p.scoreView.showPage(n); await wait(60); }
        await wait(500);
        return p.scoreView.count;
      )",
                   120);
    if (!r.is_number()) return state.SkipWithError("the 20-page piece did not load in time");
    state.counters["pages"] = r.get<double>();
    countMemory(state, "web_process");
    // Settled: five seconds after the engraver has handed a long score over.
    json handed = page.run(
        "const p = await page(); await wait(1000); await until(() => !p.engraver.handingOver, 60000, 'the hand-over');"
        "await wait(5000); return p.engraver.handOvers ?? 0;",
        90);
    countMemory(state, "settled");
    if (handed.is_number()) state.counters["hand_overs"] = handed.get<double>();
  }
}
BENCHMARK(BM_WebProcessWithTwentyPages)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest main-thread task from the load call until the first page is
// drawn and a second after; with `whole`, until the whole score is laid out,
// its sound and practice prepared, and two seconds after (minutes: the
// engraver lays 200 pages out slowly).
void longestTask(benchmark::State& state, bool whole) {
  if (!haveGtkDisplay()) return state.SkipWithError("no display: run under xvfb-run");
  for (auto _ : state) {
    PageSession page(bench().actor, bench().server, "?open=off&lyrics=1");
    json r = page.run(std::string(whole ? "const whole = true;" : "const whole = false;") + R"(
      const p = await page();
      const t = await text('Pages200.musicxml');
      const before = p.longTasks.list.length;
      const start = performance.now();
      window.__player.loadScoreXML(t);
      await until(() => performance.getEntriesByName('first-page').length, 280000, 'the first page');
      let laidOut = performance.now() - start;
      await wait(1000);
      if (whole) {
        await until(() => p.player.loads > 0, 580000, 'the whole score');
        laidOut = performance.now() - start;
        await wait(2000);
      }
      const tasks = p.longTasks.list.slice(before);
      return { longest: tasks.length ? Math.max(...tasks) : 0, tasks: tasks.length, laidOut, pages: p.scoreView.count };
    )",
                      whole ? 600 : 300);
    if (!r.is_object() || !r["laidOut"].is_number()) return state.SkipWithError("the score did not come in time");
    state.SetIterationTime(r["laidOut"].get<double>() / 1000);
    state.counters["longest_task_ms"] = r["longest"].get<double>();
    state.counters["long_tasks"] = r["tasks"].get<double>();
    state.counters["pages"] = r["pages"].get<double>();
  }
}
void BM_LongestTaskWhileTwoHundredPagesAreLaidOut(benchmark::State& state) { longestTask(state, false); }
void BM_LongestTaskUntilTwoHundredPagesAreAllLaidOut(benchmark::State& state) { longestTask(state, true); }
BENCHMARK(BM_LongestTaskWhileTwoHundredPagesAreLaidOut)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestTaskUntilTwoHundredPagesAreAllLaidOut)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
