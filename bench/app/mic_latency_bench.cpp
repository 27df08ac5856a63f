// The microphone's tap-to-page latency: GStreamer's live test source through
// a real player host into the test page in WebKitGTK, for 30 seconds. Each
// batch the page receives is matched with the tap buffer that completed it
// (by the frames counted at both ends); its latency is the time from that
// buffer's tap callback to the page's handling of the batch, both on the
// wall clock. Reported: the median and 95th percentile in ms, the source's
// rate, the batches, and the longest main-loop stall from the page's "sing"
// to the microphone's "granted".
//
// Run it under xvfb-run: build/release/bench/app/bench_app_mic
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/player_rig.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace chorvale;

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void BM_TapToPage(benchmark::State& state) {
  if (!testing::haveGtkDisplay()) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  const double seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    testing::TempFolder temp;
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, long long>> taps;  // frames so far, ms since 1970
    platform::GlibMainActor actor;
    testing::PlayerRigOptions options;
    options.pageFolder = CHORVALE_PLAYER_TEST_PAGE;
    options.query = "ready=0&buttons=none";
    options.audio.inputSource = "audiotestsrc is-live=true freq=440";
    options.audio.outputSink = "fakesink";
    options.audio.monitorDevices = false;
    options.audio.askSoundServer = false;
    options.storageRoot = temp.path();
    options.onTapBuffer = [&](std::uint64_t frames) {
      auto ms = nowMs();
      std::lock_guard lock(mutex);
      taps.emplace_back(frames, ms);
    };
    testing::PlayerRig rig(actor, options);
    if (!rig.show() || !rig.waitForPage()) {
      state.SkipWithError("the page did not load");
      return;
    }
    testing::StallMeter stall;
    rig.evaluate("window.__test.post({type: 'sing', on: true}); true");
    bool granted = testing::spinUntil([&] { return rig.host()->isTapping(); }, 10);
    double singStall = stall.longestMs();
    if (!granted) {
      state.SkipWithError("the microphone did not start");
      return;
    }
    testing::spinUntil([] { return false; }, seconds);
    auto pushes = rig.evaluateJson("window.__test.pushes");
    rig.evaluate("window.__test.post({type: 'sing', on: false}); true");

    std::vector<double> latencies;
    double rate = 0;
    std::lock_guard lock(mutex);
    for (const auto& p : pushes) {
      auto total = p["total"].get<std::uint64_t>();
      auto at = p["at"].get<double>();
      rate = p["rate"].get<double>();
      auto tap = std::lower_bound(taps.begin(), taps.end(), total,
                                  [](const auto& t, std::uint64_t frames) { return t.first < frames; });
      if (tap == taps.end() || tap->first != total) continue;  // a batch that lost samples
      latencies.push_back(at - static_cast<double>(tap->second));
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["rate_hz"] = rate;
    state.counters["batches"] = static_cast<double>(latencies.size());
    state.counters["tap_buffers"] = static_cast<double>(taps.size());
    state.counters["sing_stall_ms"] = singStall;
  }
}
BENCHMARK(BM_TapToPage)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
