/*
 * Drives a PlayerHost through fakes of the platform: JSON messages go in by the fake web view, and
 * the outcome is read from the scripts sent to the page, the notices, the usage names, the audio
 * session's calls and the log files. The Host fixture wires these together, and its post also runs
 * the work queued on the main actor. Tests that deliver buffers or answer a permission request
 * themselves must run that queue before they look. The microphone tests follow one path, from a
 * sing message through the session and a fresh engine with a tap to the samples script, and then
 * break it at different points. The rest cover page checks, navigation, signals, state, perf lines
 * and exported files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "player/native_nav.hpp"
#include "player/piano_sound.hpp"
#include "player/player_host.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeAudioEngine;
using Strings = std::vector<std::string>;

// Null is a third answer beside true and false: headphonesInUse gave no verdict. The leading test
// makes the script do nothing on a page that has not defined its player object.
const std::string kHeadphonesUnknown = "window.__player&&window.__player.setHeadphones(null)";
// The word goes between the quotes unescaped, so it has to be plain. The script also checks that
// setMicStatus exists before calling it.
std::string status(const char* s) {
  return std::string("window.__player&&window.__player.setMicStatus&&window.__player.setMicStatus(\"") + s + "\")";
}

// One host with its surroundings. The callbacks set in the constructor capture this, and the host
// keeps the address of centre, so a Host must stay where it was built and must not be copied or
// moved.
struct Host {
  testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<platform::fake::FakePlatformFacts> facts;
  platform::NotificationCentre centre;
  Strings usage;
  Strings notices;  // "name" or "name key=value"
  // Takes every signal passed to onSignal, also those for which eventName returns nothing and
  // usage stays empty.
  std::vector<HostSignal> signals;
  std::shared_ptr<platform::fake::FakeWebView> view;
  std::shared_ptr<PlayerHost> host;
  // Declared last and so destroyed first, while the centre and the notices list that the callbacks
  // write to still exist.
  std::vector<platform::NotificationCentre::Observation> observations;

  Host() {
    facts = std::make_shared<platform::fake::FakePlatformFacts>(root.path());
    // The export tests create PageFiles directly in this folder with a call that does not make
    // parent folders, so it has to exist beforehand.
    fs::create_directories(facts->temporary);
    PlayerHostEnvironment env;
    env.mainActor = actor;
    env.audio = audio;
    env.settings = settings;
    env.filePicker = pickers;
    env.windows = shell;
    env.facts = facts;
    env.notifications = &centre;
    env.storageRoot = root.path();
    // A clock that stands still gives all log entries of a test the same known time.
    env.wallClock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772355900)); };
    // The usage statistics' names are the shell's; here each signal names its case.
    env.usage.eventName = [](const HostSignal& s) -> std::optional<std::string> {
      if (std::holds_alternative<HostSignal::Back>(s.signal)) return std::nullopt;
      return "case " + std::to_string(s.signal.index());
    };
    env.usage.send = [this](const std::string& e) { usage.push_back(e); };
    host = PlayerHost::make(std::move(env));
    host->onSignal = [this](const HostSignal& s) { signals.push_back(s); };
    platform::WebViewConfiguration config;
    // The handler needs the host and the host needs the view, so the host is made first, then the
    // view with the handler in its configuration, and attach joins them last.
    config.messageHandlers[PlayerHost::kHandlerName] = PlayerHost::messageHandler(host);
    view = std::make_shared<platform::fake::FakeWebView>(std::move(config));
    // The page has to be the player's own, or the host ignores its messages and sends it nothing.
    view->current = "chorvale://player/index.html?open=off";
    host->attach(view);
    for (const char* name : {kPlayerCloseShownNotice, kPlayerNavNotice, kPlayerEscapeLeftNotice}) {
      observations.push_back(centre.observe(name, [this](const platform::Notification& n) {
        std::string line = n.name;
        // The value is looked up by type, and a notice without it gives a null pointer and keeps
        // its bare name. Only the number of buttons is recorded, which is enough to see that
        // unusable entries were dropped.
        if (const auto* shown = n.value<bool>("shown")) line += std::string(" shown=") + (*shown ? "true" : "false");
        if (const auto* b = n.value<std::vector<NativeNavButton>>("buttons"))
          line += " buttons=" + std::to_string(b->size());
        notices.push_back(line);
      }));
    }
  }

  // Sends one message as the page would and finishes the work it queued, so the caller can check
  // results at once. Time does not advance here; tests that need it call advance.
  void post(const std::string& json) {
    view->postMessage("chorvale", json);
    actor->runPending();
  }
  // Empties the list as it returns it, so the next check sees only scripts sent since.
  Strings takeScripts() { return std::exchange(view->scripts, {}); }
  // The newest engine. Laying a tap makes a fresh one, so a reference taken earlier goes on naming
  // the old engine.
  FakeAudioEngine& engine() { return *audio->engines.back(); }
  // A log that was never written reads as empty text, which lets a test state that nothing was
  // logged.
  std::string micLog() { return platform::readWholeFile(root / "mic-error.log").value_or(""); }
  // Picks out only the scripts that carry samples and, unlike takeScripts, leaves the list as it
  // is.
  Strings sampleScripts() {
    Strings out;
    for (auto& s : view->scripts)
      if (s.find("pushMicPcmBase64") != std::string::npos) out.push_back(s);
    return out;
  }
};

const char* kSingOn = R"({"type": "sing", "on": true})";
const char* kSingOff = R"({"type": "sing", "on": false})";
// Wraps a signal, given as a complete JSON object, in the message envelope. The version must be 1;
// a signal under version 2 is ignored.
std::string signal(const std::string& inner) { return R"({"type": "signal", "v": 1, "signal": )" + inner + "}"; }

// Each case gets a fresh host and states all five outcomes, so an effect that should not happen is
// caught as well. Order counts: the microphone status comes before the headphones.
TEST(PlayerHost, EachMessageTakesItsEffect) {
  const struct {
    const char* name;
    // Sent in turn to the same host. Only a JSON true turns singing on, so "yes" acts as off: it
    // still reports the headphones but counts no usage.
    Strings messages;
    Strings scripts;
    Strings usage;
    Strings notices;
    // Cases that leave this out expect no signal. A back signal has no usage name and still
    // reaches onSignal, so the two are checked apart.
    std::size_t signals = 0;
  } cases[] = {
      {"sing on", {kSingOn}, {status("granted"), kHeadphonesUnknown}, {"sing"}, {}},
      {"sing on, then off",
       {kSingOn, kSingOff},
       {status("granted"), kHeadphonesUnknown, kHeadphonesUnknown},
       {"sing"},
       {}},
      {"sing with \"yes\" is off", {R"({"type": "sing", "on": "yes"})"}, {kHeadphonesUnknown}, {}, {}},
      {"close without on", {R"({"type": "close"})"}, {}, {}, {"ChorvalePlayerCloseShown shown=true"}},
      {"close off", {R"({"type": "close", "on": false})"}, {}, {}, {"ChorvalePlayerCloseShown shown=false"}},
      {"nav",
       {R"({"type": "nav", "buttons": [{"id": "b", "kind": "back", "x": 1, "y": 2, "width": 3, "height": 4}, {}]})"},
       {},
       {},
       {"ChorvalePlayerNav buttons=1"}},
      {"nav without a list", {R"({"type": "nav"})"}, {}, {}, {"ChorvalePlayerNav buttons=0"}},
      {"a signal", {signal(R"({"name": "used", "control": "metronome"})")}, {}, {"case 8"}, {}, 1},
      {"a signal the statistics do not count", {signal(R"({"name": "back"})")}, {}, {}, {}, 1},
      {"a signal that does not decode", {R"({"type": "signal", "v": 2, "signal": {"name": "play"}})"}, {}, {}, {}},
      {"an unknown type", {R"({"type": "dance"})"}, {}, {}, {}},
      {"a body that is not an object", {R"(["sing"])"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    Host h;
    for (const auto& m : c.messages) h.post(m);
    EXPECT_EQ(h.takeScripts(), c.scripts) << c.name;
    EXPECT_EQ(h.usage, c.usage) << c.name;
    EXPECT_EQ(h.notices, c.notices) << c.name;
    EXPECT_EQ(h.signals.size(), c.signals) << c.name;
    // The log is for trouble only; even a tap that starts well leaves it empty.
    EXPECT_EQ(h.micLog(), "") << c.name;
  }
}

// The session starts in a category other than the fake's initial one, which shows that the host
// puts back what it found and not a fixed value.
TEST(PlayerHost, AMicrophoneInUseSavesTheSessionAndGivesItBack) {
  Host h;
  h.audio->sessionFake.setCategory(platform::AudioCategory::playback, platform::AudioMode::standard, 0, nullptr);
  // Drops the call made by the test's own preparation, so the list compared at the end holds the
  // host's calls alone.
  h.audio->sessionFake.calls.clear();
  h.post(kSingOn);
  EXPECT_TRUE(h.host->isTapping());
  EXPECT_EQ(h.engine().tapFrames, 2048u);
  EXPECT_EQ(h.engine().tapFormat, (platform::AudioFormat{48000, 1}));
  EXPECT_TRUE(h.engine().running);
  h.post(kSingOff);
  EXPECT_FALSE(h.host->isTapping());
  EXPECT_FALSE(h.engine().running);
  EXPECT_FALSE(h.engine().hasTap());
  // The order is part of the rule: the session is made inactive, telling others, before the
  // earlier category is set again.
  EXPECT_EQ(h.audio->sessionFake.calls,
            (Strings{"category playAndRecord default 41", "active", "inactive notify", "category playback default 0"}));
}

// The repeated start is counted as usage but leaves the running tap alone, so there is no new
// status to report.
TEST(PlayerHost, SingingOnWhileTappingSendsTheHeadphonesTwiceAndNoStatus) {
  Host h;
  h.post(kSingOn);
  h.takeScripts();
  h.usage.clear();
  h.post(kSingOn);
  EXPECT_EQ(h.takeScripts(), (Strings{kHeadphonesUnknown, kHeadphonesUnknown}));
  EXPECT_EQ(h.usage, Strings{"sing"});
  EXPECT_EQ(h.audio->engines.size(), 2u) << "the first engine, and the fresh one the tap lies on";
  EXPECT_EQ(h.engine().tapsInstalled, 1);
}

TEST(PlayerHost, SingingAgainWhileTheFormatIsLearntLaysOneTap) {
  Host h;
  // Changed after the host already has its first engine; the setting takes effect in the fresh one
  // made for the tap.
  h.audio->engineTemplate.formatLearnt = false;
  h.post(kSingOn);
  h.post(kSingOn);
  EXPECT_FALSE(h.host->isTapping());
  // The second message came while the first still waited for the format, and it joined that wait
  // instead of making a third engine.
  ASSERT_EQ(h.audio->engines.size(), 2u);
  // The format arriving is what lays the tap and starts the engine, once in spite of two requests.
  h.engine().learnFormat();
  EXPECT_TRUE(h.host->isTapping());
  EXPECT_EQ(h.audio->engines.size(), 2u);
  EXPECT_EQ(h.engine().tapsInstalled, 1);
  EXPECT_EQ(h.engine().starts, 1);
  // Off before the format is known: no tap ever lays.
  Host late;
  late.audio->engineTemplate.formatLearnt = false;
  late.post(kSingOn);
  late.post(kSingOff);
  // Switching off ended the wait, so the late format finds nothing to do.
  late.engine().learnFormat();
  EXPECT_FALSE(late.host->isTapping());
  EXPECT_EQ(late.engine().tapsInstalled, 0);
}

// Samples that count upward by one show at once which were dropped or reordered. The values stay
// below 72000, which a float holds exactly, so they can be compared for equality.
std::vector<float> ramp(std::size_t n, float from) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

// The samples of one samples script, and its rate.
std::pair<std::vector<float>, int> samplesOf(const std::string& script) {
  // The samples are the base64 text between the two single quotes, four bytes to a float in the
  // machine's own byte order. The rate begins two characters after the closing quote, past the
  // quote and the comma, and stoi stops at the bracket that follows it.
  auto open = script.find('\'');
  auto close = script.find('\'', open + 1);
  auto bytes = platform::base64Decode(script.substr(open + 1, close - open - 1));
  EXPECT_TRUE(bytes);
  std::vector<float> out(bytes->size() / 4);
  std::memcpy(out.data(), bytes->data(), out.size() * 4);
  int rate = std::stoi(script.substr(close + 2));
  return {out, rate};
}

TEST(PlayerHost, SamplesReachThePageCoalescedAndAtTheirRate) {
  Host h;
  h.post(kSingOn);
  h.takeScripts();
  // Both buffers arrive before the actor runs, so they wait together: 2048 and 2048 samples become
  // one script of 4096, in order.
  ASSERT_TRUE(h.engine().deliver(ramp(2048, 0), 48000));
  ASSERT_TRUE(h.engine().deliver(ramp(2048, 2048), 48000));
  h.actor->runPending();
  auto scripts = h.takeScripts();
  ASSERT_EQ(scripts.size(), 1u) << "one delivery for both buffers";
  auto [samples, rate] = samplesOf(scripts[0]);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(samples, ramp(4096, 0));
  EXPECT_TRUE(scripts[0].starts_with("window.__player&&window.__player.pushMicPcmBase64('"));

  // A rate change drops what waited at the old rate.
  h.engine().deliver(ramp(2048, 0), 48000);
  // One script carries one rate, so samples waiting at 48000 Hz cannot be joined with these; only
  // the newer buffer is sent.
  h.engine().deliver(ramp(2048, 5000), 44100.9);
  h.actor->runPending();
  scripts = h.takeScripts();
  ASSERT_EQ(scripts.size(), 1u);
  std::tie(samples, rate) = samplesOf(scripts[0]);
  EXPECT_EQ(rate, 44100) << "the rate is truncated to whole Hz";
  EXPECT_EQ(samples, ramp(2048, 5000));

  // Buffers the tap cannot use are dropped.
  h.engine().deliver({}, 48000);
  h.engine().deliver(ramp(16, 0), 0);
  h.engine().deliver(ramp(16, 0), std::nan(""));
  h.actor->runPending();
  EXPECT_TRUE(h.takeScripts().empty());
}

// With the main actor held up, the oldest samples give way. 36 buffers of 2000 make 72000 samples;
// one second at 48000 Hz keeps 48000 of them, so the first one sent has the value 24000.
TEST(PlayerHost, AtMostOneSecondWaits) {
  Host h;
  h.post(kSingOn);
  h.takeScripts();
  // 1.5 s at 48000 Hz before the main actor runs.
  for (int i = 0; i < 36; ++i) h.engine().deliver(ramp(2000, static_cast<float>(i * 2000)), 48000);
  h.actor->runPending();
  auto scripts = h.takeScripts();
  ASSERT_EQ(scripts.size(), 1u);
  auto [samples, rate] = samplesOf(scripts[0]);
  // One second of four-byte samples: 48000 times 4.
  EXPECT_EQ(samples.size() * 4, 192000u);
  EXPECT_EQ(samples, ramp(48000, 24000)) << "the last second";
}

TEST(PlayerHost, ConfigurationChangesLayTheTapAgainAtMostOnceASecond) {
  Host h;
  h.post(kSingOn);
  // The old engine stays in the fake's list after it is replaced, so this pointer remains usable
  // for the late change below.
  auto* first = &h.engine();
  first->running = false;  // the pipeline stopped under the tap
  first->changes.call();
  EXPECT_TRUE(h.host->isTapping());
  auto* second = &h.engine();
  EXPECT_NE(first, second);
  EXPECT_TRUE(second->running);
  EXPECT_EQ(second->tapsInstalled, 1);
  h.actor->advance(platform::Seconds(0.4));
  second->running = false;
  // The limit counts from the last time the tap was laid, not from the last change heard.
  second->changes.call();
  EXPECT_EQ(&h.engine(), second) << "0.4 s later: ignored, even though it stopped the engine";
  first->changes.call();  // another engine's change is not this host's
  EXPECT_EQ(&h.engine(), second);
  h.actor->advance(platform::Seconds(0.7));
  // Now 1.1 s have passed since the second engine was laid. It is still stopped from the change
  // that was ignored, so it is replaced and a second log entry follows.
  second->changes.call();
  EXPECT_NE(&h.engine(), second);
  EXPECT_TRUE(h.host->isTapping());
  const std::string entry =
      "[2026-03-01T09:05:00Z] engine stopped under the tap; laying it again\n"
      "  category=playAndRecord options=41 mode=default\n"
      "  route=output Speakers (built-in); input present\n";
  // Two replacements give two equal entries; the ignored changes wrote none.
  EXPECT_EQ(h.micLog(), entry + entry);
  auto calls = h.audio->sessionFake.calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "inactive notify"), 0) << "the saved session stays saved";
}

// A source that ends (a file read as the microphone) is not a device that
// went away: the tap ends with it, once, and lays again only on the next
// "sing" on. What it gave before its end still reaches the page.
TEST(PlayerHost, AnInputThatEndsEndsTheTapUntilSingingStartsAgain) {
  Host h;
  // Gives the session a category that differs from the fake's initial one, so giving it back can
  // be told from a plain reset.
  h.audio->sessionFake.setCategory(platform::AudioCategory::playback, platform::AudioMode::standard, 0, nullptr);
  h.post(kSingOn);
  h.takeScripts();
  auto* engine = &h.engine();
  // Later checks compare with this count, since any attempt to lay the tap would add an engine.
  const auto engines = h.audio->engines.size();
  ASSERT_TRUE(engine->deliver(ramp(2048, 0), 48000));
  engine->running = false;  // the pipeline stopped at the end of its stream
  engine->ended.call();
  // The samples were queued before the end, and the actor runs only now, after the tap is gone;
  // they must still be sent.
  h.actor->runPending();
  auto scripts = h.takeScripts();
  ASSERT_EQ(scripts.size(), 1u) << "the last samples, and no status: the run keeps what it heard";
  EXPECT_EQ(samplesOf(scripts[0]).first, ramp(2048, 0));
  EXPECT_FALSE(h.host->isTapping());
  EXPECT_FALSE(engine->hasTap());
  EXPECT_EQ(h.audio->engines.size(), engines) << "no engine laid again";
  EXPECT_EQ(h.audio->sessionFake.category(), platform::AudioCategory::playback) << "the session given back";
  const std::string entry =
      "[2026-03-01T09:05:00Z] the input came to its end; the tap waits for the next start\n"
      "  category=playAndRecord options=41 mode=default\n"
      "  route=output Speakers (built-in); input present\n";
  EXPECT_EQ(h.micLog(), entry);

  // Later ends and time going by lay nothing and say nothing more.
  h.actor->advance(platform::Seconds(2));
  engine->ended.call();
  // Two seconds have gone by, so the limit of one laying a second does not explain why this change
  // is ignored: with no tap wanted, there is nothing to lay again.
  engine->changes.call();
  h.actor->runPending();
  EXPECT_EQ(h.audio->engines.size(), engines);
  EXPECT_EQ(h.micLog(), entry);
  EXPECT_TRUE(h.takeScripts().empty());

  h.post(kSingOn);
  EXPECT_TRUE(h.host->isTapping());
  ASSERT_EQ(h.audio->engines.size(), engines + 1) << "a fresh engine begins the input anew";
  EXPECT_TRUE(h.engine().running);
  EXPECT_EQ(h.engine().tapsInstalled, 1);
  scripts = h.takeScripts();
  // Looks for the status anywhere in the list, as the headphones script is sent as well.
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), status("granted")), scripts.end());
  EXPECT_EQ(h.micLog(), entry);
}

TEST(PlayerHost, InterruptionsAndResets) {
  {
    Host h;
    // An interruption that ends while nothing is tapped must start nothing; the later sing message
    // then begins as usual.
    h.audio->sessionFake.interruptions.call(false);  // ends while not tapping
    h.post(kSingOn);
    h.takeScripts();
    auto calls = h.audio->sessionFake.calls.size();
    h.audio->sessionFake.interruptions.call(true);  // begins: nothing
    EXPECT_EQ(h.audio->sessionFake.calls.size(), calls);
    // Stopped by hand, as an interruption would leave it, so that running again afterwards can
    // only come from the host.
    h.engine().running = false;
    h.audio->sessionFake.interruptions.call(false);  // ends: active again, the engine started
    EXPECT_TRUE(h.engine().running);
    EXPECT_EQ(h.audio->sessionFake.calls.back(), "active");
    EXPECT_TRUE(h.takeScripts().empty());
    // When the session cannot be made active again, the tap is ended as after any failed start:
    // the engine stops, the page hears "failed" and the earlier category returns.
    h.audio->sessionFake.failActivation = true;
    h.audio->sessionFake.interruptions.call(false);
    EXPECT_FALSE(h.host->isTapping());
    EXPECT_FALSE(h.engine().running);
    EXPECT_EQ(h.takeScripts(), Strings{status("failed")});
    EXPECT_EQ(h.audio->sessionFake.category(), platform::AudioCategory::soloAmbient) << "the session given back";
  }
  {
    Host h;
    h.audio->sessionFake.resets.call();  // not tapping: nothing
    EXPECT_EQ(h.audio->engines.size(), 1u);
    h.post(kSingOn);
    h.takeScripts();
    auto* before = &h.engine();
    // A reset leaves the old engine unusable, so the host stops it, lays the tap on a fresh one
    // and reports "granted" again. This is no failure and is not logged.
    h.audio->sessionFake.resets.call();
    EXPECT_NE(&h.engine(), before);
    EXPECT_FALSE(before->running);
    EXPECT_TRUE(h.host->isTapping());
    EXPECT_EQ(h.takeScripts(), Strings{status("granted")});
    EXPECT_EQ(h.micLog(), "");
  }
}

// Each case sets one obstacle and checks the status, the file and the process log together. The
// last case is no failure: when the two rates differ the tap still starts, and only a note is
// logged.
TEST(PlayerHost, FailuresOfTheAudioPathSayFailedAndLogWhy) {
  const struct {
    const char* name;
    // The hardware's format and the input node's can differ. A zero on either side stops the tap:
    // the first case has it in the hardware, the second in the node's channels alone.
    platform::AudioFormat hardware, node;
    bool failStart = false, failCategory = false;
    const char* status;
    std::string log;  // the first line of the entry
  } cases[] = {
      {"a zero format", {0, 0}, {48000, 1}, false, false, "failed", "input format is zero after a fresh engine"},
      {"no channels", {48000, 1}, {48000, 0}, false, false, "failed", "input format is zero after a fresh engine"},
      {"a failed start",
       {48000, 1},
       {48000, 1},
       true,
       false,
       "failed",
       "beginTap threw: The fake engine does not start."},
      {"a refused category",
       {48000, 1},
       {48000, 1},
       false,
       true,
       "failed",
       "beginTap threw: The fake session refuses the category."},
      {"two rates",
       {44100, 2},
       {48000, 1},
       false,
       false,
       "granted",
       "tap at the hardware rate: node 48000.0 Hz, hardware 44100.0 Hz"},
  };
  for (const auto& c : cases) {
    Host h;
    // The template shapes engines made from now on, and the tap goes on a fresh engine, so setting
    // it after the host was built is early enough.
    h.audio->engineTemplate.hardware = c.hardware;
    h.audio->engineTemplate.node = c.node;
    h.audio->engineTemplate.failStart = c.failStart;
    h.audio->sessionFake.failCategory = c.failCategory;
    // Capturing has to begin before the message is posted, as the line is written while the
    // message is handled.
    platform::LogCapture captured;
    h.post(kSingOn);
    EXPECT_EQ(h.takeScripts(), (Strings{status(c.status), kHeadphonesUnknown})) << c.name;
    auto log = h.micLog();
    // Only the first line is compared; the lines after it in an entry describe the session and the
    // route.
    EXPECT_EQ(log.substr(0, log.find('\n')), "[2026-03-01T09:05:00Z] " + c.log) << c.name;
    EXPECT_EQ(captured.lines(), Strings{"[mic] " + c.log}) << c.name;
    if (std::string(c.status) == "failed") {
      EXPECT_FALSE(h.host->isTapping()) << c.name;
      EXPECT_FALSE(h.engine().hasTap()) << c.name;
      // A start that fails half way must still give the session back, or the app would stay in the
      // recording category.
      EXPECT_EQ(h.audio->sessionFake.category(), platform::AudioCategory::soloAmbient) << c.name;
    } else {
      // From 44100 Hz with two channels and 48000 Hz with one, the tap takes 44100 Hz with one.
      EXPECT_EQ(h.engine().tapFormat, (platform::AudioFormat{44100, 1})) << "the hardware rate, the node's channels";
    }
  }
  Host denied;
  denied.audio->sessionFake.permission = platform::RecordPermission::denied;
  denied.post(kSingOn);
  EXPECT_EQ(denied.takeScripts(), (Strings{status("denied"), kHeadphonesUnknown}));
  EXPECT_EQ(denied.micLog(), "");
  // A refusal already known ends the attempt before the session is touched, so there is nothing to
  // restore.
  EXPECT_TRUE(denied.audio->sessionFake.calls.empty());
}

// While the permission is undetermined the fake keeps the request, and the test answers it by
// calling the stored function. That lets other things happen between question and answer.
TEST(PlayerHost, APermissionAnsweredLaterStartsTheTapUnlessTheHostWasDetached) {
  Host h;
  h.audio->sessionFake.permission = platform::RecordPermission::undetermined;
  h.post(kSingOn);
  ASSERT_EQ(h.audio->sessionFake.permissionRequests.size(), 1u);
  // Drops what was sent while the question was open, so the check after the answer sees only what
  // the answer caused.
  h.takeScripts();
  h.audio->sessionFake.permissionRequests[0](true);
  h.actor->runPending();
  EXPECT_TRUE(h.host->isTapping());
  EXPECT_EQ(h.takeScripts(), Strings{status("granted")});

  Host refused;
  refused.audio->sessionFake.permission = platform::RecordPermission::undetermined;
  refused.post(kSingOn);
  refused.takeScripts();
  refused.audio->sessionFake.permissionRequests[0](false);
  refused.actor->runPending();
  EXPECT_EQ(refused.takeScripts(), Strings{status("denied")});

  Host gone;
  gone.audio->sessionFake.permission = platform::RecordPermission::undetermined;
  gone.post(kSingOn);
  // The host object still exists when the answer comes, so it is the detaching, not its
  // destruction, that must stop the tap from starting.
  gone.host->detach();
  gone.takeScripts();
  gone.audio->sessionFake.permissionRequests[0](true);
  gone.actor->runPending();
  EXPECT_FALSE(gone.host->isTapping());
  EXPECT_EQ(gone.audio->engines.size(), 1u) << "no tap was begun";
  EXPECT_TRUE(gone.takeScripts().empty());
}

// Covers work already queued at the time of detach as well as events that come later from the
// engine, the session, the audio outputs and the native buttons.
TEST(PlayerHost, NothingArrivesAfterDetach) {
  Host h;
  h.post(kSingOn);
  h.takeScripts();
  // Keeps hold of the engine so that it can be asked for a delivery after the host has let go of
  // it.
  auto engine = h.audio->engines.back();
  engine->deliver(ramp(2048, 0), 48000);  // its delivery is queued
  h.host->detach();
  EXPECT_FALSE(engine->deliver(ramp(2048, 0), 48000)) << "the tap is gone";
  h.actor->runPending();
  h.audio->sessionFake.routeChanges.call();
  h.audio->outputChanges.call();
  NativeNavButton{"leave", NativeNavButton::Kind::back, {0, 0, 44, 44}}.press(h.centre);
  EXPECT_TRUE(h.takeScripts().empty());
  EXPECT_FALSE(h.host->webView());
  // Detaching also gives the session back, and this is the last thing done to it.
  EXPECT_EQ(h.audio->sessionFake.calls.back(), "category soloAmbient default 0");
}

// Calls detach while another thread is inside or between deliveries. The thread goes on delivering
// after the detach, so a late buffer has every chance to show up.
TEST(PlayerHost, DetachWhileBuffersArriveFromTheAudioThread) {
  Host h;
  h.post(kSingOn);
  auto engine = h.audio->engines.back();
  // Both threads use this flag and the counter below, hence atomics. The wait for 20 deliveries
  // makes sure that the tap is in use before the host is detached.
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread audioThread([&] {
    auto buffer = ramp(2048, 0);
    while (!stop) {
      if (engine->deliver(buffer, 48000)) ++delivered;
      // Still twenty times a microphone's pace of 43 ms a buffer.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  while (delivered < 20) h.actor->runPending();
  h.host->detach();
  h.actor->runPending();
  // Clears what was sent before the detach, so that any samples script found later must stem from
  // a buffer that came after it.
  h.takeScripts();
  stop = true;
  // Joined before the last run of the queue, so no further delivery can be added behind the check.
  audioThread.join();
  h.actor->runPending();
  EXPECT_TRUE(h.sampleScripts().empty());
  h.host.reset();  // the handler in the view keeps it; the audio thread holds nothing
  EXPECT_FALSE(engine->deliver(ramp(16, 0), 48000));
}

TEST(PlayerHost, NothingReachesAPageThatIsNotThePlayers) {
  Host h;
  // Changed after the view was attached, so the host has to judge the page at each use and not
  // once at the start.
  h.view->current = "https://example.org/player/";
  h.post(kSingOn);
  h.post(R"({"type": "close"})");
  h.post(R"({"type": "perf", "t": 1})");
  h.host->sendState(HostState{});
  NativeNavButton{"leave", NativeNavButton::Kind::back, {0, 0, 44, 44}}.press(h.centre);
  EXPECT_TRUE(h.takeScripts().empty());
  EXPECT_TRUE(h.notices.empty());
  EXPECT_FALSE(h.host->isTapping());
  // The perf message alone would have created this file, so its absence shows that the message was
  // ignored.
  EXPECT_FALSE(fs::exists(h.root / "perf.log"));
}

// A port that names headphones or a headset settles it, in its identifier or its description and
// in any letter case. Without a port, a form factor such as "headset" or "speaker" decides.
// "internal", an HDMI port or a line output tells nothing, and the answer stays open.
TEST(PlayerHost, HeadphonesAreJudgedByThePortAndTheFormFactor) {
  using platform::AudioPort;
  using platform::AudioTransport;
  const struct {
    std::optional<platform::AudioOutputDevice> output;
    std::optional<bool> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {platform::AudioOutputDevice{AudioTransport::builtIn, "Built-in Audio", "internal",
                                   AudioPort{"analog-output-headphones", "Headphones"}},
       true},
      {platform::AudioOutputDevice{AudioTransport::builtIn, "Built-in Audio", "internal",
                                   AudioPort{"analog-output-speaker", "Speakers"}},
       false},
      {platform::AudioOutputDevice{AudioTransport::builtIn, "Audio", "", AudioPort{"out", "HEADSET jack"}}, true},
      {platform::AudioOutputDevice{AudioTransport::bluetooth, "Buds", "headset", std::nullopt}, true},
      {platform::AudioOutputDevice{AudioTransport::usb, "Cans", "Headphone", std::nullopt}, true},
      {platform::AudioOutputDevice{AudioTransport::other, "Null", "speaker", std::nullopt}, false},
      {platform::AudioOutputDevice{AudioTransport::hdmi, "Display", "",
                                   AudioPort{"hdmi-output-0", "HDMI / DisplayPort"}},
       std::nullopt},
      {platform::AudioOutputDevice{AudioTransport::builtIn, "Built-in", "internal", std::nullopt}, std::nullopt},
      {platform::AudioOutputDevice{AudioTransport::builtIn, "Line", "", AudioPort{"analog-output-lineout", "Line Out"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headphonesInUse(c.output), c.expected) << (c.output ? c.output->name : "none");
  }

  Host h;
  h.audio->output = platform::AudioOutputDevice{AudioTransport::usb, "Cans", "headphone", std::nullopt};
  // Changes are heard from two sides, the audio outputs here and the session's route below. Each
  // makes the host judge the current output afresh and send the result.
  h.audio->outputChanges.call();
  h.audio->output.reset();
  h.audio->sessionFake.routeChanges.call();
  EXPECT_EQ(h.takeScripts(), (Strings{"window.__player&&window.__player.setHeadphones(true)", kHeadphonesUnknown}));
}

// The page is asked first, and only the JSON value true counts as taken. A false, a 1 or a script
// error makes the host announce that the player is left, so a broken page cannot hold the user.
TEST(PlayerHost, ABackPressThatThePageDoesNotTakeLeavesThePlayer) {
  const struct {
    const char* result;  // the page's answer as JSON, or empty for an error
    int left;
  } cases[] = {{"true", 0}, {"false", 1}, {"1", 1}, {"", 1}};
  for (const auto& c : cases) {
    Host h;
    // The fake looks up its answer by the script's text, so the test builds the question with the
    // function that makes it for the host.
    const auto probe = page_script::navigationButton("leave");
    if (*c.result)
      h.view->results[probe] = platform::ScriptResult{c.result, ""};
    else
      h.view->results[probe] = platform::ScriptResult{"", "ReferenceError"};
    NativeNavButton{"leave", NativeNavButton::Kind::back, {0, 0, 44, 44}}.press(h.centre);
    EXPECT_EQ(h.takeScripts(), Strings{probe}) << c.result;
    EXPECT_EQ(std::count(h.notices.begin(), h.notices.end(), "ChorvalePlayerEscapeLeft"), c.left) << c.result;
    NativeNavButton{"finish", NativeNavButton::Kind::done, {0, 0, 44, 44}}.press(h.centre);
    EXPECT_EQ(std::count(h.notices.begin(), h.notices.end(), "ChorvalePlayerEscapeLeft"), c.left)
        << "a Done press never leaves";
  }
  Host hidden;
  hidden.view->inWindow = false;
  NativeNavButton{"leave", NativeNavButton::Kind::back, {0, 0, 44, 44}}.press(hidden.centre);
  // The two counts above allow one notice at most per back press, whereas here the question itself
  // must not be sent.
  EXPECT_TRUE(hidden.takeScripts().empty()) << "a page in no window is not asked";
}

// A voices setting changes the stored sound and is also passed on like other signals. "ah" implies
// vocal, "piano" clears vocal and leaves ah as it was, and an unknown voice such as "organ"
// changes nothing.
TEST(PlayerHost, VoicesChangeThePianoSoundAndOtherSignalsReachTheirOwners) {
  const struct {
    const char* voices;
    PianoSound expected;
  } cases[] = {
      {"piano", {false, true, false, false}},  // ah kept
      {"vocal", {false, true, true, false}},
      {"ah", {false, true, true, true}},
      {"organ", {false, true, true, false}},
  };
  for (const auto& c : cases) {
    Host h;
    // The starting choice differs from the defaults, so a host that wrote defaults instead of
    // changing the stored value would be noticed.
    PianoSound{false, true, true, false}.save(*h.settings);
    h.post(signal(R"({"name": "setting", "key": "voices", "value": ")" + std::string(c.voices) + "\"}"));
    EXPECT_EQ(PianoSound::load(*h.settings), c.expected) << c.voices;
    EXPECT_EQ(h.usage, Strings{"case 2"});
    ASSERT_EQ(h.signals.size(), 1u);
  }

  Host h;
  std::vector<std::pair<unsigned, std::optional<unsigned>>> applied;
  // The follower shares the host's settings store, so one signal can be seen both in the stored
  // declarations and in the changed lock.
  h.host->orientation = std::make_shared<PlayerOrientationFollower>(
      OrientationDeclarations(h.settings), [&](unsigned m, std::optional<unsigned> t) { applied.emplace_back(m, t); });
  // Without a lock held, the declaration would be stored but the callback would not run.
  h.host->orientation->lock = OrientationLock{2, 2};
  h.post(signal(R"({"name": "orientations", "style": "lesson/paper", "orientations": ["landscape"]})"));
  EXPECT_EQ(applied, (std::vector<std::pair<unsigned, std::optional<unsigned>>>{{26, 8}}));
  EXPECT_EQ(*h.settings->dictionary(kPlayerOrientationsKey),
            (platform::ValueDictionary{{"lesson/paper", platform::ValueList{"landscape"}}}));
}

TEST(PlayerHost, TheStateEventCarriesTheDocument) {
  Host h;
  auto state = HostState::initial({}, "lesson/paper");
  h.host->sendState(state);
  auto scripts = h.takeScripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The document is placed in the script as an object literal, not as a quoted string, so the page
  // receives it already built.
  EXPECT_EQ(scripts[0], "window.dispatchEvent(new MessageEvent('message',{data:{v:1,type:'state',state:" +
                            state.jsonData() + "}}));");
  // JSON has no way to write infinity, so this state has no valid document.
  state.settings.tempo = std::numeric_limits<double>::infinity();
  h.host->sendState(state);
  EXPECT_TRUE(h.takeScripts().empty()) << "a document that cannot be written is not sent";
  h.host->detach();
  // A fresh state that can be written, so the detach is the only reason that nothing is sent.
  h.host->sendState(HostState::initial({}, "lesson/paper"));
  EXPECT_TRUE(h.takeScripts().empty());
}

// An entry must stay on one line whatever the page sends: a line feed becomes a bar between spaces
// and a carriage return a space. Frame times are rounded to one decimal, 16.66 to 16.7, and fields
// left out get zero, false or nothing.
TEST(PlayerHost, PerfMessagesAreLoggedOneLineEach) {
  Host h;
  h.post(R"({"type": "perf", "t": 2.5, "playing": true, "q": 1, "line": "a\nb\rc", "raf": [16.66]})");
  h.post(R"({"type": "perf"})");
  EXPECT_EQ(platform::readWholeFile(h.root / "perf.log"),
            "[2026-03-01T09:05:00Z] t=2.5 playing=true q=1 a | b c raf=[16.7]\n"
            "[2026-03-01T09:05:00Z] t=0 playing=false q=  raf=[]\n");
}

// Slashes at the end are passed over, so "dir/sub/" gives "sub". A name that is empty, starts with
// a dot after trimming, holds a control character or is not a string becomes "Take.mp3".
TEST(ExportFileName, ThePartAfterTheLastSlashTrimmedOrTake) {
  const struct {
    nlohmann::json name;
    const char* expected;
  } cases[] = {
      {"../../a.mp3", "a.mp3"}, {" .hidden ", "Take.mp3"}, {"///", "Take.mp3"},
      {"a\nb.mp3", "Take.mp3"}, {"a\x01.mp3", "Take.mp3"}, {"take 2.mp3 ", "take 2.mp3"},
      {"dir/sub/", "sub"},      {nullptr, "Take.mp3"},     {7, "Take.mp3"},
      {"", "Take.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(exportFileName(c.name), c.expected) << c.name.dump();
}

TEST(PlayerHost, AnExportedFileIsOfferedFromACopyThatGoesOnceTheChooserAnswers) {
  Host h;
  h.post(R"({"type": "file", "base64": "aGVsbG8=", "name": "../../a.mp3"})");
  EXPECT_EQ(h.usage, Strings{"save-take"});
  ASSERT_EQ(h.pickers->exportRequests.size(), 1u);
  // Refers into the fake's list, which is fine as long as no further export is posted to this
  // host.
  const auto& request = h.pickers->exportRequests[0];
  EXPECT_EQ(request.suggestedName, "a.mp3");
  auto pageFiles = h.facts->temporary / "PageFiles";
  EXPECT_EQ(request.file.parent_path().parent_path(), pageFiles);
  // Each export has a folder of its own with a UUID for its name, so two files with the same name
  // do not meet.
  EXPECT_TRUE(platform::Uuid::parse(request.file.parent_path().filename().string()));
  EXPECT_EQ(platform::readWholeFile(request.file), "hello");
  // lstat looks at the entry itself; a link would show its own mode and not that of its target.
  struct stat st {};
  ASSERT_EQ(::lstat(pageFiles.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No destination means that the chooser was cancelled, and the copy is removed then too.
  request.choose(std::nullopt);
  EXPECT_FALSE(fs::exists(request.file.parent_path())) << "removed with its folder once answered";

  // Empty, malformed, unpadded, absent and non-text data are all refused before the usage is
  // counted or a chooser opened.
  for (const char* body :
       {R"({"type": "file", "base64": ""})", R"({"type": "file", "base64": "not base64!"})",
        R"({"type": "file", "base64": "aGVsbG8"})", R"({"type": "file"})", R"({"type": "file", "base64": 3})"}) {
    Host none;
    none.post(body);
    EXPECT_TRUE(none.usage.empty()) << body;
    EXPECT_TRUE(none.pickers->exportRequests.empty()) << body;
  }

  // With neither the page in a window nor a key window there is nowhere to show a chooser, so no
  // copy is written either.
  Host noWindow;
  noWindow.view->inWindow = false;
  noWindow.shell->keyWindow = false;
  noWindow.post(R"({"type": "file", "base64": "aGVsbG8="})");
  EXPECT_TRUE(noWindow.pickers->exportRequests.empty());
  EXPECT_FALSE(fs::exists(noWindow.facts->temporary / "PageFiles"));
}

// The folder's name is predictable, so what already stands there is checked before a file goes in.
TEST(PlayerHost, PageFilesThatIsALinkOrAnothersIsNotUsed) {
  Host linked;
  fs::create_directories(linked.root / "elsewhere");
  fs::create_directory_symlink(linked.root / "elsewhere", linked.facts->temporary / "PageFiles");
  linked.post(R"({"type": "file", "base64": "aGVsbG8=", "name": "a.mp3"})");
  EXPECT_TRUE(linked.pickers->exportRequests.empty());
  // Nothing may be written through the link, not even an empty folder.
  EXPECT_TRUE(fs::is_empty(linked.root / "elsewhere"));

  Host open;
  fs::create_directory(open.facts->temporary / "PageFiles");
  // Wider rights on a folder of the same user are no reason to refuse; they are narrowed before
  // the copy is written.
  fs::permissions(open.facts->temporary / "PageFiles", fs::perms::all);
  open.post(R"({"type": "file", "base64": "aGVsbG8=", "name": "a.mp3"})");
  ASSERT_EQ(open.pickers->exportRequests.size(), 1u) << "our own folder is taken back to 0700";
  EXPECT_EQ(fs::status(open.facts->temporary / "PageFiles").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);

  // Giving a folder to another user takes root's rights, so this part runs only then. The number
  // 4321 merely has to differ from the user running the test.
  if (::geteuid() == 0) {
    Host others;
    auto folder = others.facts->temporary / "PageFiles";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
    others.post(R"({"type": "file", "base64": "aGVsbG8=", "name": "a.mp3"})");
    EXPECT_TRUE(others.pickers->exportRequests.empty()) << "a folder of another user";
  }
}

}  // namespace
}  // namespace chorvale::player
