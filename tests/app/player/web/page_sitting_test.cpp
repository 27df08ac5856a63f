// The player page in the running application's sitting, under xvfb-run: the
// program's player entry opens a piece of the catalogue in its module view
// over the built page, with GStreamer's microphone reading voices made here
// from a file. The map leads to a sitting whose progress lands in the
// piece's state file, sung runs give experience points through the host,
// and a voice test proposes its line.

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogue/catalog_store.hpp"
#include "library/player_entry.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/audio_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "library/gtk/module_view_gtk.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "library/module_session.hpp"
#include "player/piano_sound.hpp"
#include "shell/start.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using library::PlayerEntry;
using library::PlayerRoad;
using nlohmann::json;
using testing::spinUntil;

constexpr int kRate = 48000;

// C5 D5 E5 F5 | G5 F5 E5 D5 at ♩ = 60, one soprano part.
std::string sopranoLine() {
  const char* steps[] = {"C", "D", "E", "F", "G", "F", "E", "D"};
  std::string xml =
      "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><work><work-title>Soprano Line</work-title></work>"
      "<part-list><score-part id=\"P1\"><part-name>Soprano</part-name></score-part></part-list><part id=\"P1\">";
  for (int bar = 0; bar < 2; ++bar) {
    xml += "<measure number=\"" + std::to_string(bar + 1) + "\">";
    if (bar == 0)
      xml +=
          "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
          "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
          "<direction><sound tempo=\"60\"/></direction>";
    for (int k = 0; k < 4; ++k)
      xml += std::string("<note><pitch><step>") + steps[bar * 4 + k] +
             "</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>";
    xml += "</measure>";
  }
  return xml + "</part></score-partwise>\n";
}

// A mono 16-bit WAV at 48 kHz of a sung tone (two harmonics, ±30 cents of
// vibrato at 5.5 Hz) whose pitch at t seconds is pitchAt(t) in MIDI (NaN:
// silence), `seconds` long.
void writeVoice(const fs::path& file, double seconds, const std::function<double(double)>& pitchAt) {
  const auto n = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<std::int16_t> samples(n, 0);
  double phase = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / kRate;
    double m = pitchAt(t);
    if (std::isnan(m)) continue;
    m += 0.3 * std::sin(2 * M_PI * 5.5 * t);
    phase = std::fmod(phase + 2 * M_PI * 440 * std::pow(2, (m - 69) / 12) / kRate, 2 * M_PI);
    double v = 0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase);
    samples[i] = static_cast<std::int16_t>(std::lround(v * 32767));
  }
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + n * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(n * 2);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// The soprano line sung a note a second, `shift` semitones away.
std::function<double(double)> line(double shift) {
  return [shift](double t) -> double {
    const double keys[] = {72, 74, 76, 77, 79, 77, 76, 74};
    int k = static_cast<int>(t);
    return k < 8 ? keys[k] + shift : NAN;
  };
}

// The program's player entry over a catalogue holding the soprano line, the
// built page as "PlayerWeb", and a microphone that reads "voice.wav".
struct App {
  testing::TempFolder root;
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell;
  std::shared_ptr<platform::WebKitWebViews> views = std::make_shared<platform::WebKitWebViews>(*actor);
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  settings::SkinStore skins{settings, actor};
  platform::NotificationCentre& centre = platform::NotificationCentre::shared();
  std::shared_ptr<PlayerOrientationFollower> follower =
      std::make_shared<PlayerOrientationFollower>(OrientationDeclarations(settings), nullptr);
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<PlayerEntry> entry;
  catalogue::ScoreItem item;

  App() {
    platform::LinuxShellOptions options;
    options.width = 1024;
    options.height = 768;
    shell = std::make_shared<platform::LinuxShell>(*actor, options);
    fs::create_directories(root / "Catalog");
    testing::writeFile(root / "Catalog" / "Soprano Line.musicxml", sopranoLine());
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = actor;
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    item.id = platform::Uuid::random();
    item.title = "Soprano Line";
    item.fileName = "Soprano Line.musicxml";
    item.kind = catalogue::ScoreKind::musicxml;

    platform::GstAudioOptions audio;
    // Each tap opens the file anew, at the pace of the clock.
    audio.inputSource = "filesrc location=\"" + voice().string() + "\" ! wavparse ! identity sync=true";
    audio.outputSink = "fakesink";
    audio.monitorDevices = false;
    audio.askSoundServer = false;

    PlayerEntry::Environment env;
    env.shell = shell;
    env.mainActor = actor;
    auto& screen = env.screen;
    screen.store = store.get();
    screen.shell = shell;
    screen.skins = &skins;
    screen.orientation = follower;
    screen.web.mainActor = actor;
    screen.web.webViews = views;
    screen.web.settings = settings;
    screen.web.notifications = &centre;
    screen.web.documents = root.path();
    screen.web.web = CHORVALE_PLAYER_WEB;
    screen.web.host.mainActor = actor;
    screen.web.host.settings = settings;
    screen.web.host.notifications = &centre;
    screen.web.host.storageRoot = root.path();
    screen.web.host.audio = std::make_shared<platform::GstAudio>(*actor, audio);
    auto looks = gtk::PlayerLooks{[this] { return skins.current(); }, actor, true};
    env.page = [looks](std::shared_ptr<PlayerView> view) { return gtk::makePlayerView(std::move(view), looks); };
    env.modulePage = [looks](std::shared_ptr<ModuleView> view) { return gtk::makeModuleView(std::move(view), looks); };
    env.session = shell::sittingEnvironment(env.screen, settings);
    entry = std::make_unique<PlayerEntry>(std::move(env));
    shell->showWindow();
    EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window()); }));
  }
  ~App() {
    entry.reset();
    shell->window()->hide();
  }
  fs::path voice() const { return root / "voice.wav"; }
  GtkWidget* window() const { return GTK_WIDGET(shell->window()->gobj()); }
  fs::path modules() const { return root / "Modules"; }
  std::shared_ptr<PlayerView> player() const { return entry->module() ? entry->module()->player() : nullptr; }
  const PlayerOpening& opening() const { return std::get<PlayerTarget::Sitting>(player()->target().value).opening; }
  json evaluate(const std::string& script) {
    auto view = player()->content()->webView();
    std::optional<platform::ScriptResult> result;
    view->evaluateScript(script, [&](platform::ScriptResult r) { result = std::move(r); });
    if (!spinUntil([&] { return result.has_value(); }, 20) || result->json.empty()) return nullptr;
    return json::parse(result->json, nullptr, false);
  }
  bool until(const std::string& script, double seconds = 30) {
    return spinUntil([&] { return player() && player()->content() && evaluate(script) == true; }, seconds);
  }
  void press(const std::string& control) {
    evaluate("document.querySelector('[data-control=\"" + control + "\"]').click(), true");
  }
  // Until the page has drawn its score.
  bool drawn() { return until("document.querySelectorAll('g.note').length === 8"); }
  // Until the page is in a sitting at `rung`.
  bool sitting(int rung) {
    return until(
        "!document.getElementById('rung-card').hidden && document.getElementById('rung-title')"
        ".textContent.startsWith('Step " +
        std::to_string(rung) + " ')");
  }
  json file(const std::string& name) { return json::parse(platform::readWholeFile(modules() / name).value_or("null")); }
  json plan() {
    auto doc = file("Soprano Line.musicxml.json");
    return doc.is_object() && doc.value("plan", json()).is_string() ? json::parse(doc["plan"].get<std::string>())
                                                                    : json();
  }
  void writeAccount(const std::string& text) {
    fs::create_directories(modules());
    testing::writeFile(modules() / "account.json", text);
  }
};

// From the Library's sitting: the map, its first fragment at rung 1, the
// run heard to its end, and the plan with that rung in the piece's state
// file; the map then shows it.
TEST(PlayerPageSitting, TheMapLeadsToASittingWhoseProgressIsKept) {
  NEED_DISPLAY();
  App app;
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  ASSERT_TRUE(app.drawn());
  app.press("map");
  ASSERT_TRUE(app.until("document.querySelectorAll('[data-fragment]').length === 1"));
  const auto first = app.opening().id;
  app.evaluate("document.querySelector('[data-fragment=\"f1-2\"]').click(), true");
  ASSERT_TRUE(spinUntil([&] { return app.player() && app.opening().id != first; }, 10));
  EXPECT_EQ(app.opening().intent, (PlanIntent{PlanIntent::Learn{"f1-2", 1}}));
  ASSERT_TRUE(app.drawn());
  ASSERT_TRUE(app.sitting(1));
  app.press("count-in");
  app.press("start");
  ASSERT_TRUE(spinUntil([&] { return app.plan().is_object(); }, 60)) << "the plan in the state file";
  auto plan = app.plan();
  EXPECT_EQ(plan["schema"], "plan/1");
  EXPECT_EQ(plan["fragments"]["f1-2"]["rung"], 1);
  EXPECT_EQ(plan["sittings"][0]["fragment"], "f1-2");

  app.press("map");
  ASSERT_TRUE(app.until(
      "document.querySelector('[data-fragment=\"f1-2\"] .dots').textContent === '\u25CF\u25CB\u25CB\u25CB\u25CB'"));
  auto shot = testing::pictureOf(app.window(), app.window(),
                                 fs::path(CHORVALE_SCREENSHOT_DIR) / "sitting" / "map-after-a-sitting.png");
  EXPECT_GT(shot.colours(), 8u);
}

// Sung runs at rung 4 through GStreamer's microphone reading a file: in
// tune 8, 100 cents sharp 0, an octave below 8 and a sweep 0, so the
// account gains 16 points. The sweep's file ends before its run: the tap
// ends with it, once, and is not laid again.
TEST(PlayerPageSitting, SungRunsThroughTheHostGiveExperiencePoints) {
  NEED_DISPLAY();
  App app;
  app.writeAccount(R"({"profile":null,"xp":0})");
  PianoSound generated;
  generated.recorded = false;
  generated.save(*app.settings);
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  ASSERT_TRUE(app.drawn());
  ASSERT_TRUE(app.until("!!document.querySelector('[data-control=\"part:P1\"]')"));
  app.press("part:P1");
  ASSERT_TRUE(spinUntil([&] { return app.file("Soprano Line.musicxml.json")["settings"]["part"] == "P1"; }, 10));
  const auto first = app.opening().id;
  app.evaluate(
      "window.webkit.messageHandlers.chorvale.postMessage({type: 'signal', v: 1, signal: {name: 'learn', fragment: "
      "'f1-2', rung: 4}}), true");
  ASSERT_TRUE(spinUntil([&] { return app.player() && app.opening().id != first; }, 10));
  ASSERT_TRUE(app.drawn());
  ASSERT_TRUE(app.sitting(4));
  app.press("count-in");
  // The voice's file begins when the tap lays and runs by the wall clock,
  // while the sound's own clock runs unevenly on a loaded machine with no
  // audio device: it waits while the synthesiser takes the song in, then
  // hurries. So the sound is made ready first and its output then closed:
  // each run plays on the page's wall clock, as the voice does, from when
  // the singing starts.
  app.evaluate(
      "import('./main.mjs').then(async (m) => { window.__page = m.page;"
      " if (await m.page.sound.prepare()) await m.page.sound.context.close(); window.__player.play(); }), true");
  ASSERT_TRUE(app.until("!!window.__page && window.__page.sound.isPlaying()"));
  EXPECT_EQ(app.evaluate("window.__page.sound.playing.wall"), true) << "the runs follow the wall clock";
  app.evaluate("window.__player.pause(), true");

  struct Run {
    const char* name;
    std::function<double(double)> sung;
    double seconds;
    int xp;
  };
  auto sweep = [](double t) { return 70 + 11 * (1 - std::abs(std::fmod(t * 4 / 11, 2.0) - 1)); };
  const Run runs[] = {{"in tune", line(0), 9, 8},
                      {"sharp", line(1), 9, 8},
                      {"octave below", line(-12), 9, 16},
                      {"sweep", sweep, 6, 16}};
  int done = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    writeVoice(app.voice(), run.seconds, run.sung);
    app.press(done == 0 ? "start" : "again");
    ++done;
    ASSERT_TRUE(
        app.until("document.getElementById('rung-result').dataset.runs === '" + std::to_string(done) + "'", 30));
    ASSERT_TRUE(spinUntil([&] { return app.file("account.json")["xp"] == run.xp; }, 10))
        << app.file("account.json") << " after " << app.evaluate("document.getElementById('rung-result').textContent");
  }
  auto log = platform::readWholeFile(app.root / "mic-error.log").value_or("");
  auto ended = log.find("the input came to its end; the tap waits for the next start");
  EXPECT_NE(ended, std::string::npos) << log;
  EXPECT_EQ(log.find("the input came to its end", ended + 1), std::string::npos) << "said once: " << log;
  EXPECT_EQ(log.find("laying it again"), std::string::npos) << log;
}

// With the readout on, the page's "perf" messages reach "perf.log" through
// the host, one line each with its five fields, and the marks the readout
// shows are the log's.
TEST(PlayerPageSitting, TheReadoutsLinesReachThePerfLog) {
  NEED_DISPLAY();
  App app;
  app.settings->set(kPlayerReadoutKey, true);
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  ASSERT_TRUE(app.drawn());
  ASSERT_TRUE(app.until("!!document.getElementById('readout')"));
  const std::regex entry(
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] t=\d+(\.\d)? playing=(true|false) q=\d+ (.*) raf=\[(\d+\.\d( \d+\.\d)*)?\])");
  std::string marks, frames, shown, stray;
  bool playedFrames = false;  // a line while playing, with its frame intervals
  // The last of the page's lines; the playback claim is the host's own.
  auto last = [&] {
    std::istringstream lines(platform::readWholeFile(app.root / "perf.log").value_or(""));
    std::string line;
    stray.clear();
    while (std::getline(lines, line)) {
      std::smatch m;
      if (std::regex_match(line, m, entry)) {
        marks = m[3];
        frames = m[4];
        if (m[2] == "true" && !frames.empty()) playedFrames = true;
      } else if (!line.ends_with("] audio session: playback claimed")) {
        stray += line + "\n";
      }
    }
    return !marks.empty();
  };
  // The readout shows the marks joined by two blanks, the log by " | ".
  ASSERT_TRUE(spinUntil(
      [&] {
        auto text = app.evaluate("document.getElementById('readout').textContent");
        shown = text.is_string() ? text.get<std::string>() : "";
        return last() && marks.find("score-loaded=") != std::string::npos &&
               std::regex_replace(shown, std::regex("  "), " | ") == marks;
      },
      20))
      << "log: " << marks << "\nreadout: " << shown;
  app.press("play");
  // A loaded machine may take long to load the sound bank, and without an
  // output only the five-second lines tell that it plays.
  ASSERT_TRUE(spinUntil([&] { return last() && playedFrames; }, 60))
      << "no line while playing with its frames:\n"
      << platform::readWholeFile(app.root / "perf.log").value_or("");
  EXPECT_EQ(stray, "") << "lines that are neither the page's nor the claim";
  EXPECT_NE(marks.find("first-page="), std::string::npos) << marks;
}

// The voice test through the host: a voice that holds C3, glides up and
// holds G4 reads line T, which the host proposes over the profile's S.
TEST(PlayerPageSitting, AVoiceTestThroughTheHostProposesItsLine) {
  NEED_DISPLAY();
  App app;
  app.writeAccount(R"({"profile":{"divisi":"upper","line":"S","source":"chosen"},"xp":0})");
  // The first step holds a note for 3 s; then C3, the glide, G4.
  writeVoice(app.voice(), 9, [](double t) -> double {
    if (t < 3) return NAN;
    if (t < 4.5) return 48.0;
    if (t < 6.4) return 48 + (t - 4.5) * 10;
    if (t < 8) return 67.0;
    return NAN;
  });
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  ASSERT_TRUE(app.drawn());
  app.press("voice-test");
  ASSERT_TRUE(app.until("document.getElementById('voice-step').textContent.startsWith('Step 2')", 10));
  spinUntil([] { return false; }, 6);
  app.press("voice-test-next");
  app.press("voice-test-next");
  ASSERT_TRUE(app.until("document.getElementById('voice-result').textContent.includes('Tenor')", 10))
      << app.evaluate("document.getElementById('voice-result').textContent");
  ASSERT_TRUE(spinUntil([&] { return app.file("voice-proposal.json").is_object(); }, 10));
  EXPECT_EQ(app.file("voice-proposal.json")["line"], "T");
  auto shot = testing::pictureOf(app.window(), app.window(),
                                 fs::path(CHORVALE_SCREENSHOT_DIR) / "sitting" / "voice-test-through-the-host.png");
  EXPECT_GT(shot.colours(), 8u);
}

}  // namespace
}  // namespace chorvale::player
