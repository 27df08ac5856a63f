// The player's page bridge in WebKitGTK: the test page in a real window with
// the real host, its native buttons and GStreamer's live test source; and
// the headphones judged from a private sound server. These tests need a
// display (run them under xvfb-run).

#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "platform/base64.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/sound_server_linux.hpp"
#include "platform/sha256.hpp"
#include "player/native_nav.hpp"
#include "player/orientation.hpp"
#include "player/piano_sound.hpp"
#include "settings/skin.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/player_rig.hpp"
#include "support/temp_folder.hpp"

// GDK's X11 surface, declared here rather than through its header, whose
// Xlib macros would reach the sources batched after this one.
extern "C" GType gdk_x11_surface_get_type(void);
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PlayerRig;
using testing::PlayerRigOptions;
using testing::spinUntil;
using testing::TempFolder;

// A live sine at a rate of its own; no devices are looked up.
platform::GstAudioOptions liveSource(bool askSoundServer = false) {
  // The source is live, so buffers come at the pace of real time. Its rate of 44100 is what the
  // page must later report, and its peak of 0.5 sets the level the singing test expects. With
  // askSoundServer off the page is told null for the headphones.
  platform::GstAudioOptions o;
  o.inputSource = "audiotestsrc is-live=true freq=440 volume=0.5 ! audio/x-raw,rate=44100,channels=1";
  o.outputSink = "fakesink";
  o.monitorDevices = false;
  o.askSoundServer = askSoundServer;
  return o;
}

// Records player notices as plain lines, such as "ChorvalePlayerNav 2" for two buttons or
// "ChorvalePlayerCloseShown true". The observers capture this object's address, so it must stay
// where it was built. The observations are declared after the list they write to and are therefore
// destroyed before it.
struct Notices {
  std::vector<std::string> heard;
  std::vector<platform::NotificationCentre::Observation> observations;
  Notices() {
    for (const char* name : {kPlayerCloseShownNotice, kPlayerNavNotice, kPlayerEscapeLeftNotice}) {
      observations.push_back(
          platform::NotificationCentre::shared().observe(name, [this](const platform::Notification& n) {
            std::string line = n.name;
            if (const auto* shown = n.value<bool>("shown")) line += std::string(" ") + (*shown ? "true" : "false");
            if (const auto* b = n.value<std::vector<NativeNavButton>>("buttons"))
              line += " " + std::to_string(b->size());
            heard.push_back(line);
          }));
    }
  }
  // Matches the whole line, so a notice that carries a value must be asked for together with that
  // value.
  int count(const std::string& line) const { return static_cast<int>(std::count(heard.begin(), heard.end(), line)); }
};

// One player in a real window, with fakes for the pickers, settings and platform facts. Members
// are destroyed in reverse order, so the rig goes before the settings, actor and facts it was
// built with, and the temporary folder goes last.
struct Page {
  TempFolder temp;
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  std::shared_ptr<platform::fake::FakePlatformFacts> facts;
  platform::GlibMainActor actor;
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::unique_ptr<PlayerRig> rig;
  std::vector<HostSignal> signals;

  // The folders are made before the rig, which gets the storage root as a path. The signal handler
  // captures this, so a Page must not be moved once built.
  explicit Page(std::string query, platform::GstAudioOptions audio = liveSource()) {
    facts = std::make_shared<platform::fake::FakePlatformFacts>(temp.path());
    fs::create_directories(facts->temporary);
    fs::create_directories(temp / "root");
    PlayerRigOptions o;
    o.pageFolder = CHORVALE_PLAYER_TEST_PAGE;
    o.query = std::move(query);
    o.audio = std::move(audio);
    o.filePicker = pickers;
    o.settings = settings;
    o.facts = facts;
    o.storageRoot = temp / "root";
    o.title = "Player page test";
    rig = std::make_unique<PlayerRig>(actor, std::move(o));
    rig->host()->onSignal = [this](const HostSignal& s) { signals.push_back(s); };
  }

  // The steps run in order and stop at the first failure. The last one polls the page's own ready
  // mark, since a loaded document alone does not show that its script is done.
  bool open() {
    return rig->show() && rig->waitForPage() &&
           spinUntil([&] { return rig->evaluateJson("document.getElementById('ready').textContent") == "ready"; });
  }
  json calls() { return rig->evaluateJson("window.__test.calls"); }
  // Replaces the record in the page, so the next calls() holds just what came after. The pushes
  // and states are kept in lists of their own and are not emptied.
  void clearCalls() { rig->evaluate("window.__test.calls = []; true"); }
  // Posts a message from the page, as its own script would.
  void post(const std::string& body) { rig->evaluate("window.__test.post(" + body + "); true"); }
  std::vector<std::string> callNames() {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c["name"]);
    return out;
  }
};

std::string hex(std::string_view bytes) { return platform::hexLowercase(platform::sha256(bytes)); }

// Runs the host's scripts in the real page and compares two things for each: the calls the page
// recorded, and the value the script returned. A wrong escape or argument order shows in the
// first, a missing function or script error in the second.
TEST(PlayerPage, EveryCommandReachesThePageWithItsArguments) {
  NEED_DISPLAY();
  Page page("ready=50");
  ASSERT_TRUE(page.open());

  // Each MusicXML text arrives as the file holds it.
  std::map<std::string, std::string> texts = {
      {"starter", *platform::readWholeFile(fs::path(KYV_SOURCE_DIR) / "app/resources/Starter/evening-round.musicxml")},
      {"awkward", std::string("<?xml version=\"1.0\"?>\n<score-partwise>\r\n<credit-words>say \"hi\" \\ a\nb\rc"
                              "\xE2\x80\xA8</script>") +
                      '\0' + "\xF0\x9D\x84\x9E D\xC3\xA9</credit-words></score-partwise>\n"},
  };
  // The awkward text holds what tends to break a script literal: quotes, a backslash, CR LF and a
  // lone CR, U+2028, a closing script tag, a NUL byte and a character outside the basic plane.
  // Each text goes through a file and back, so the expected value is the bytes as read from disk.
  for (const auto& [name, text] : texts) {
    testing::writeFile(page.temp / (name + ".musicxml"), text);
    auto file = *platform::readWholeFile(page.temp / (name + ".musicxml"));
    page.clearCalls();
    // A load is three calls in this order: the text, a seek to 0 and a pause, so a new score
    // stands still at its start.
    auto result = page.rig->evaluate(PlayerHost::script({ScoreCommand::Load{file}}));
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->json, "true") << name << ": " << result->error;
    auto calls = page.calls();
    ASSERT_EQ(calls.size(), 3u) << calls.dump();
    EXPECT_EQ(calls[0]["name"], "loadScoreXML");
    EXPECT_EQ(calls[0]["args"][0].get<std::string>(), file) << name;
    EXPECT_EQ(calls[1], json::parse(R"({"name": "seekSeconds", "args": [0]})"));
    EXPECT_EQ(calls[2], json::parse(R"({"name": "pause", "args": []})"));
    // The digest is computed in the page from the text it received, so it does not depend on the
    // JSON that brought the recorded arguments back. It is polled because it may appear after the
    // script has returned.
    EXPECT_TRUE(spinUntil([&] {
      return page.rig->evaluateJson("document.getElementById('sha').textContent") == hex(file);
    })) << name
        << ": the page's SHA-256 of the text is the file's";
  }

  // An empty result means the script gives no value, while "true" and "false" are answers the host
  // can act on. In Replace the first flag is passed on as "more", and the second adds the seek to
  // 0 and the pause.
  const struct {
    std::string script;
    std::string calls;  // the page's record as JSON
    std::string result;
  } cases[] = {
      {PlayerHost::script({ScoreCommand::Replace{"<a/>", true, false}}),
       R"([{"name": "replaceScoreXML", "args": ["<a/>", {"more": true}]}])", "true"},
      {PlayerHost::script({ScoreCommand::Replace{"<b/>", false, true}}),
       R"([{"name": "replaceScoreXML", "args": ["<b/>", {"more": false}]}, {"name": "seekSeconds", "args": [0]},
           {"name": "pause", "args": []}])",
       "true"},
      {PlayerHost::script({ScoreCommand::Await{}}), R"([{"name": "awaitScore", "args": []}])", "true"},
      {page_script::play(), R"([{"name": "play", "args": []}])", ""},
      {page_script::headphones(true), R"([{"name": "setHeadphones", "args": [true]}])", ""},
      {page_script::headphones(false), R"([{"name": "setHeadphones", "args": [false]}])", ""},
      {page_script::headphones(std::nullopt), R"([{"name": "setHeadphones", "args": [null]}])", ""},
      {page_script::micStatus("failed"), R"([{"name": "setMicStatus", "args": ["failed"]}])", ""},
      {page_script::micSamples(platform::base64Encode(std::vector<std::uint8_t>{0, 0, 0, 0x3f, 0, 0, 0x80, 0xbe}),
                               48000),
       R"([{"name": "pushMicPcmBase64", "args": [{"bytes": 8, "alphabetOnly": true}, 48000]}])", ""},
      {page_script::navigationButton("back"), R"([{"name": "__chorvaleNav", "args": ["back"]}])", "true"},
      {page_script::navigationButton("say \"hi\" </script>"),
       R"([{"name": "__chorvaleNav", "args": ["say \"hi\" </script>"]}])", "true"},
      {page_script::escape(), "[]", "false"},
      {page_script::readinessProbe(), "[]", "false"},  // no bootstrap here
  };
  for (const auto& c : cases) {
    page.clearCalls();
    auto result = page.rig->evaluate(c.script);
    ASSERT_TRUE(result) << c.script;
    EXPECT_EQ(result->json, c.result) << c.script << ": " << result->error;
    EXPECT_EQ(page.calls(), json::parse(c.calls)) << c.script;
  }
  // The eight bytes sent above are two little-endian floats: 00 00 00 3f is 0.5 and 00 00 80 be is
  // -0.25. Reading 0.5 first shows that byte order and alignment survived the base64 step.
  EXPECT_EQ(page.rig->evaluateJson("window.__test.pushes[0].first"), 0.5);

  // The state event carries the document whole.
  auto state = HostState::initial(
      {"ID", "Evening round", "chorvale://player/catalog/x.musicxml", std::nullopt, std::nullopt}, "lesson/paper");
  // This goes through the host itself, not through a script evaluated here, so the test polls
  // until the event has arrived. The page must see the same document that jsonData gives.
  page.rig->host()->sendState(state);
  ASSERT_TRUE(spinUntil([&] { return page.rig->evaluateJson("window.__test.states.length") == 1; }));
  auto event = page.rig->evaluateJson("window.__test.states[0]");
  EXPECT_EQ(event["v"], 1);
  EXPECT_EQ(event["type"], "state");
  EXPECT_EQ(event["state"], json::parse(state.jsonData()));
}

// Posts messages as the page's script would and checks their effects afterwards in one go. The
// singing part at the end needs the GStreamer source and runs in real time.
TEST(PlayerPage, EveryMessageAndSignalOfThePageTakesItsEffect) {
  NEED_DISPLAY();
  Notices notices;
  Page page("ready=20");
  ASSERT_TRUE(page.open());
  // Waiting here keeps the page's own two buttons apart from the empty list posted below, which
  // must clear the overlay.
  ASSERT_TRUE(spinUntil([&] { return notices.count("ChorvalePlayerNav 2") == 1; })) << "the page's first buttons";
  EXPECT_EQ(page.rig->overlay().controls().size(), 2u);

  page.post(R"({type: "close", on: false})");
  // A close message without "on" counts as true, so the two posts give one notice of each value.
  page.post(R"({type: "close"})");
  page.post(R"({type: "nav", buttons: []})");
  page.post(R"({type: "perf", t: 12.5, playing: true, q: 1, line: "one\ntwo", raf: [16.66, "x"]})");
  // The suggested name keeps just the last part of the path, "take 1.mp3", so a page cannot steer
  // the export into another folder by its name.
  page.post(R"({type: "file", base64: btoa("a take"), name: "../takes/take 1.mp3"})");
  page.post(R"({type: "dance"})");

  // Every signal reaches the host's owner; voices and orientations also
  // change the host's own settings.
  std::vector<std::pair<unsigned, std::optional<unsigned>>> applied;
  // Must be in place before the signals are posted. It uses the page's settings store, so the
  // declared orientations can be read back from there, and it records what would be applied
  // instead of turning a screen.
  page.rig->host()->orientation = std::make_shared<PlayerOrientationFollower>(
      OrientationDeclarations(page.settings),
      [&](unsigned mask, std::optional<unsigned> turnTo) { applied.emplace_back(mask, turnTo); });
  page.rig->host()->orientation->lock = OrientationLock{2, 2};
  HostState::VoiceReading reading;
  reading.low = 45;
  reading.high = 67;
  reading.comfortable = {50, 62};
  reading.line = "A";
  using S = HostSignal;
  using C = SettingChange;
  // Entries without an expected signal must be dropped: an unknown setting key and an unknown
  // orientation. Fractions where a whole number is needed round half away from zero, so rung 2.5
  // becomes 3 and transpose -1.5 becomes -2.
  const struct {
    std::string signal;  // the page's "signal" object, as script
    std::optional<HostSignal> expected;
  } signals[] = {
      {R"({name: "learn", fragment: "b3", rung: 2.5})", S{S::Learn{3, "b3"}}},
      {R"({name: "return", fragment: "b3"})", S{S::Return{"b3"}}},
      {R"({name: "setting", key: "dress", value: "lesson/ink"})", S{S::Setting{{C::Dress{"lesson/ink"}}}}},
      {R"({name: "setting", key: "input", value: "keys"})", S{S::Setting{{C::Input{"keys"}}}}},
      {R"({name: "setting", key: "part", value: null})", S{S::Setting{{C::Part{std::nullopt}}}}},
      {R"({name: "setting", key: "transpose", value: -1.5})", S{S::Setting{{C::Transpose{-2}}}}},
      {R"({name: "setting", key: "tempo", value: 0.85})", S{S::Setting{{C::Tempo{0.85}}}}},
      {R"({name: "setting", key: "voices", value: "piano"})", S{S::Setting{{C::Voices{"piano"}}}}},
      {R"({name: "sittingFinished", plan: "{\"bars\":[1,2]}"})", S{S::SittingFinished{"{\"bars\":[1,2]}"}}},
      {R"({name: "played", seconds: 75.5})", S{S::Played{75.5}}},
      {R"({name: "performed", notes: 40})", S{S::Performed{40}}},
      {R"({name: "voiceTested", reading: {low: 45, high: 67, comfortable: [50, 62], line: "A"}})",
       S{S::VoiceTested{reading}}},
      {R"({name: "orientations", style: "lesson/paper", orientations: ["landscape"]})",
       S{S::Orientations{"lesson/paper", {PlayerOrientation::landscape}}}},
      {R"({name: "used", control: "metronome"})", S{S::Used{"metronome"}}},
      {R"({name: "back"})", S{S::Back{}}},
      {R"({name: "play"})", S{S::Play{}}},
      {R"({name: "setting", key: "volume", value: 1})", std::nullopt},
      {R"({name: "orientations", style: "s", orientations: ["upside"]})", std::nullopt},
  };
  std::vector<HostSignal> expected;
  for (const auto& c : signals) {
    page.post(R"({type: "signal", v: 1, signal: )" + c.signal + "}");
    if (c.expected) expected.push_back(*c.expected);
  }
  // Another version number is refused even though the signal itself is well formed, so nothing is
  // added to the expected list.
  page.post(R"({type: "signal", v: 2, signal: {name: "back"}})");
  page.post(R"({type: "signal", v: 1, signal: {name: "play"}})");  // the last one
  expected.push_back(S{S::Play{}});
  // The final play marks the end. The table gives 16 signals and the marker makes 17; a signal
  // that should have been dropped would sit before the marker and make the lists differ.
  ASSERT_TRUE(spinUntil([&] { return page.signals.size() >= expected.size(); }));
  EXPECT_EQ(page.signals, expected);
  EXPECT_EQ(PianoSound::load(*page.settings), (PianoSound{true, false, false, true}));
  EXPECT_EQ(*page.settings->dictionary(kPlayerOrientationsKey),
            (platform::ValueDictionary{{"lesson/paper", platform::ValueList{"landscape"}}}));
  // One entry proves that the valid declaration was applied once and that the refused "upside" one
  // did not reach the follower.
  EXPECT_EQ(applied, (std::vector<std::pair<unsigned, std::optional<unsigned>>>{{26, 8}}));
  EXPECT_EQ(notices.count("ChorvalePlayerCloseShown false"), 1);
  EXPECT_EQ(notices.count("ChorvalePlayerCloseShown true"), 1);
  EXPECT_EQ(notices.count("ChorvalePlayerNav 0"), 1);
  EXPECT_TRUE(page.rig->overlay().controls().empty());
  auto perf = *platform::readWholeFile(page.temp / "root/perf.log");
  // The rig's log uses a clock the test does not set, so the 23 bytes of time stamp are skipped.
  // The string in raf is left out and 16.66 is rounded.
  EXPECT_EQ(perf.substr(23), "t=12.5 playing=true q=1 one | two raf=[16.7]\n");
  ASSERT_TRUE(spinUntil([&] { return !page.pickers->exportRequests.empty(); }));
  EXPECT_EQ(page.pickers->exportRequests[0].suggestedName, "take 1.mp3");
  EXPECT_EQ(platform::readWholeFile(page.pickers->exportRequests[0].file), "a take");

  // Singing: the live source reaches the page at its rate in whole tap buffers.
  page.clearCalls();
  page.post(R"({type: "sing", on: true})");
  // Five pushes show a running stream, not a single leftover buffer.
  ASSERT_TRUE(spinUntil([&] { return page.rig->evaluateJson("window.__test.pushes.length").get<int>() >= 5; }));
  // The tap lays once the engine knows its format, after the headphones went.
  auto calls = page.calls();
  EXPECT_EQ(calls[0], json::parse(R"({"name": "setHeadphones", "args": [null]})"));
  EXPECT_EQ(calls[1], json::parse(R"({"name": "setMicStatus", "args": ["granted"]})"));
  EXPECT_TRUE(page.rig->host()->isTapping());
  auto pushes = page.rig->evaluateJson("window.__test.pushes");
  for (const auto& p : pushes) {
    EXPECT_EQ(p["rate"], 44100);
    // A push may join several tap buffers but must not split one, so its frame count is a multiple
    // of 2048.
    EXPECT_EQ(p["frames"].get<int>() % 2048, 0) << p.dump();
  }
  auto level = std::stod(page.rig->evaluateJson("document.getElementById('level').textContent").get<std::string>());
  // A sine of peak 0.5 has a root mean square of 0.5 / 1.414, about 0.354. The tolerance leaves
  // room for a level measured over part of a period.
  EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.05) << "the sine's root mean square";

  page.post(R"({type: "sing", on: false})");
  EXPECT_FALSE(page.rig->host()->isTapping());
  // The first wait lets pushes already on their way arrive before the count is taken. In the next
  // half second a running source would yield about 22050 frames, more than ten tap buffers, so an
  // unchanged count means it stopped.
  spinUntil([] { return false; }, 0.3);
  auto stopped = page.rig->evaluateJson("window.__test.pushes.length");
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(page.rig->evaluateJson("window.__test.pushes.length"), stopped) << "the pipeline stopped";
}

// The bootstrap's Escape, as the player screen defines it.
const char* kEscapeBootstrap =
    "window.__chorvaleEscape = function () {"
    "  var e = new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', cancelable: true, bubbles: true});"
    "  window.dispatchEvent(e); return e.defaultPrevented; }; true";

// A probe must answer false, not fail, when its function is absent, because the host chooses its
// next step by that answer.
TEST(PlayerPage, TheProbesSayFalseWhenThePageLacksTheirFunctions) {
  NEED_DISPLAY();
  Notices notices;
  Page page("ready=0&nav=absent&buttons=none");
  ASSERT_TRUE(page.open());
  for (const auto& probe : {page_script::navigationButton("back"), page_script::escape()}) {
    auto r = page.rig->evaluate(probe);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->json, "false") << probe << ": " << r->error;
  }
  // The page has neither the navigation function nor the Escape one at this point, so the press
  // falls through both and ends in the notice.
  NativeNavButton{"back", NativeNavButton::Kind::back, {16, 14, 44, 44}, 1}.press();
  ASSERT_TRUE(spinUntil([&] { return notices.count("ChorvalePlayerEscapeLeft") == 1; }));

  // The menu takes Escape while it is open.
  page.rig->evaluate(kEscapeBootstrap);
  // The bootstrap returns the event's defaultPrevented. With the menu closed nothing takes the key
  // and the answer is false; with it open the menu's handler prevents the default and the answer
  // turns true.
  EXPECT_EQ(page.rig->evaluate(page_script::escape())->json, "false");
  page.rig->evaluate("document.getElementById('menu-button').click(); true");
  EXPECT_EQ(page.rig->evaluate(page_script::escape())->json, "true");
  EXPECT_EQ(page.rig->evaluateJson("document.getElementById('menu').className"), "");
}

// Pixels of the PNG file, as GDK downloads them: B, G, R, A in memory.
struct Picture {
  // A size of 0 by 0 stands for a file that could not be read.
  int width = 0, height = 0;
  std::vector<guchar> bgra;
  // Red, green, blue.
  std::array<int, 3> at(int x, int y) const {
    // Rows are packed with no padding, four bytes to a pixel: at a width of 1024, x 1 and y 2
    // start at byte (2048 + 1) * 4 = 8196. The point must lie inside the picture, as nothing is
    // checked here.
    const auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
  }
};

// Returns an empty Picture if GDK cannot load the file, so a caller polling for a drawn page
// simply sees no colours. The stride given to the download equals the packed row length that at()
// counts on.
Picture readPicture(const fs::path& file) {
  Picture out;
  GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), nullptr);
  if (!texture) return out;
  out.width = gdk_texture_get_width(texture);
  out.height = gdk_texture_get_height(texture);
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  gdk_texture_download(texture, out.bgra.data(), static_cast<gsize>(out.width) * 4);
  g_object_unref(texture);
  return out;
}

// Follows the drawn buttons from layout to pixels to a real click. The positions worked out first
// are used again to pick the pixels and to aim the pointer.
TEST(PlayerPage, TheDrawnButtonsShowInTheSkinAndAClickOnBackReachesThePage) {
  NEED_DISPLAY();
  Page page("ready=0");
  ASSERT_TRUE(page.open());
  auto& overlay = page.rig->overlay();
  ASSERT_TRUE(spinUntil([&] { return overlay.controls().size() == 2; }));
  GtkWidget* back = overlay.controls()[0];
  GtkWidget* done = overlay.controls()[1];
  GtkWidget* window = GTK_WIDGET(page.rig->shell().window()->gobj());
  // The condition is never met, so this just runs the main loop for half a second. Widgets have no
  // size until they are laid out, and the centres below are taken from their sizes.
  spinUntil([] { return false; }, 0.5);  // the page and the buttons drawn

  graphene_point_t backCentre, doneCentre;
  graphene_point_t middleOfBack =
      GRAPHENE_POINT_INIT(gtk_widget_get_width(back) / 2.0f, gtk_widget_get_height(back) / 2.0f);
  graphene_point_t middleOfDone =
      GRAPHENE_POINT_INIT(gtk_widget_get_width(done) / 2.0f, gtk_widget_get_height(done) / 2.0f);
  ASSERT_TRUE(gtk_widget_compute_point(back, window, &middleOfBack, &backCentre));
  ASSERT_TRUE(gtk_widget_compute_point(done, window, &middleOfDone, &doneCentre));
  // The page asks for Back at 16, 14 with a size of 44 by 44, which puts the centre at 38, 36.
  // Done starts 110 from the right edge of a 1024 wide window, so its centre is at 959.
  EXPECT_NEAR(backCentre.x, 16 + 22, 1) << "centred on the page's rectangle";
  EXPECT_NEAR(backCentre.y, 14 + 22, 1);
  EXPECT_EQ(gtk_widget_get_width(back), 44);
  EXPECT_NEAR(doneCentre.x, 1024 - 110 + 45, 1);
  EXPECT_NEAR(doneCentre.y, 16 + 20, 1);

  fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / "player-page.png";
  fs::create_directories(file.parent_path());
  std::string why;
  Picture picture;
  std::set<std::array<int, 3>> colours;
  // A busy machine may take a while to draw the page under the buttons.
  spinUntil(
      [&] {
        // A failed screenshot ends the wait at once, and the check on the reason text after the
        // loop reports it. Otherwise each try starts with an empty colour set, so colours of an
        // earlier picture do not count.
        if (!page.rig->shell().writeScreenshot(file, &why)) return true;
        picture = readPicture(file);
        colours.clear();
        for (int y = 0; y < picture.height; y += 7)
          for (int x = 0; x < picture.width; x += 7) colours.insert(picture.at(x, y));
        return colours.size() > 20u;
      },
      15);
  ASSERT_TRUE(why.empty()) << why;
  // This also shows that one picture pixel is one window unit, which lets the widget positions
  // serve as pixel positions below.
  ASSERT_EQ(picture.width, 1024);
  EXPECT_GT(colours.size(), 20u) << "not blank";
  // The pill's middle is the accent, bar the letters of "Done": the most
  // common colour of the row through its centre.
  const auto& accent = settings::Skin::builtIn().front().colors.accent;
  std::map<std::array<int, 3>, int> row;
  // Reads 17 pixels, x from 951 to 967 for a centre at 959, ten pixels below the middle and still
  // inside the pill. Counting them lets a few letter pixels be outvoted by the fill.
  for (int x = static_cast<int>(doneCentre.x) - 8; x <= static_cast<int>(doneCentre.x) + 8; ++x)
    ++row[picture.at(x, static_cast<int>(doneCentre.y) + 10)];
  auto common = std::max_element(row.begin(), row.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  EXPECT_NEAR(common[0], accent.red * 255, 2);
  EXPECT_NEAR(common[1], accent.green * 255, 2);
  EXPECT_NEAR(common[2], accent.blue * 255, 2);

  // A person's click on the drawn Back.
  gchar* xdotool = g_find_program_in_path("xdotool");
  // The checks on layout and colour have already run by now, so a machine without the tool loses
  // just the click.
  if (!xdotool) GTEST_SKIP() << "xdotool is missing (Debian xdotool): the click on Back cannot be tried";
  g_free(xdotool);
  page.clearCalls();
  // The window's surface may begin at a client-side shadow, outside the widget.
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  // The window by its X identity, raised first since windows of other tests
  // may lie over it; tried again while the page heard nothing, in case one
  // came up in between.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // An X window identity exists only for an X11 surface, so the type is tested before it is asked
  // for.
  if (!G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type()))
    GTEST_SKIP() << "not an X11 display: xdotool cannot click";
  std::string xid = std::to_string(gdk_x11_surface_get_xid(surface));
  // The pointer position is relative to the window's surface, hence the offset added to the
  // widget's centre. The short sleep gives the window time to come up before the click.
  std::string command = "xdotool windowraise " + xid + " sleep 0.2 mousemove --window " + xid + " " +
                        std::to_string(static_cast<int>(backCentre.x + sx)) + " " +
                        std::to_string(static_cast<int>(backCentre.y + sy)) + " click 1";
  bool heard = false;
  // Stops at the first press the page hears, which matters because exactly one call is expected
  // afterwards.
  for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
    const gchar* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr));
    heard = spinUntil([&] { return !page.calls().empty(); }, 3);
  }
  ASSERT_TRUE(heard) << "the page heard no press";
  ASSERT_EQ(page.calls().size(), 1u) << page.calls().dump();
  EXPECT_EQ(page.calls()[0], json::parse(R"({"name": "__chorvaleNav", "args": ["back"]})"));
}

// A sound server of the test's own, its socket in the test's folder; the
// process's own client library is pointed at it while it lives.
class PrivateSoundServer {
 public:
  // Without the program the process id stays 0 and the object is merely not installed. The -n
  // option skips the default script, so the server has just the two modules named here: the socket
  // and a silent sink marked as a speaker.
  explicit PrivateSoundServer(const fs::path& folder) : folder_(folder) {
    gchar* program = g_find_program_in_path("pulseaudio");
    if (!program) return;
    std::string socket = (folder / "native").string();
    std::string protocol = "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    std::string speakers = "--load=module-null-sink sink_name=speakers sink_properties=device.form_factor=speaker";
    const gchar* argv[] = {program,
                           "-n",
                           "--daemonize=no",
                           "--exit-idle-time=-1",
                           "--disable-shm=yes",
                           "--log-target=stderr",
                           "--log-level=error",
                           protocol.c_str(),
                           speakers.c_str(),
                           nullptr};
    // A copy of the environment is changed, for the child alone. Its home and runtime folders lie
    // inside the test's folder, which keeps it apart from a sound server the user may be running.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", folder.c_str(), TRUE);
    env = g_environ_setenv(env, "PULSE_RUNTIME_PATH", (folder / "run").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", (folder / "xdg").c_str(), TRUE);
    env = g_environ_unsetenv(env, "DISPLAY");
    GPid pid = 0;
    // The child is not reaped by GLib, so the destructor can wait for it by its process id.
    if (g_spawn_async(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                      nullptr))
      pid_ = pid;
    g_strfreev(env);
    g_free(program);
    address_ = "unix:" + socket;
    // A started process may not listen yet, so pactl is asked again and again for up to 15
    // seconds.
    if (pid_) started_ = spinUntil([&] { return pactl("info"); }, 15);
  }
  // Waits until the process is gone, not just signalled, so a new server can then take the same
  // socket path in the same folder.
  ~PrivateSoundServer() {
    if (pid_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool installed() const { return pid_ != 0; }
  bool started() const { return started_; }
  const std::string& address() const { return address_; }
  // Runs through the shell with the address set for that one command. The arguments are pasted in
  // as they stand, so several words stay separate, and true means an exit status of 0.
  bool pactl(const std::string& arguments) const {
    std::string command = "PULSE_SERVER=" + address_ + " pactl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  fs::path folder_;
  GPid pid_ = 0;
  bool started_ = false;
  std::string address_;
};

// PULSE_SERVER for this process while it lives.
struct ServerAddress {
  // Must be built before the client that is to use the address. The destructor removes the
  // variable and does not bring back an earlier value, so two of these should not overlap.
  explicit ServerAddress(const std::string& address) { g_setenv("PULSE_SERVER", address.c_str(), TRUE); }
  ~ServerAddress() { g_unsetenv("PULSE_SERVER"); }
};

TEST(SoundServer, TheDefaultSinksFormFactorDecidesTheHeadphones) {
  NEED_DISPLAY();
  TempFolder temp;
  PrivateSoundServer server(temp.path());
  if (!server.installed()) GTEST_SKIP() << "pulseaudio is missing (Debian pulseaudio): no sound server to try";
  ASSERT_TRUE(server.started()) << "the private sound server did not answer";
  ServerAddress address(server.address());
  {
    // The inner block closes this first connection before the page opens one of its own.
    platform::GlibMainActor actor;
    platform::SoundServerOutput output(actor);
    auto device = output.defaultOutput();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->formFactor, "speaker");
    EXPECT_EQ(headphonesInUse(device), false);
  }

  // Declared after the server and its address, so the page and its connection are gone before
  // either of them.
  Page page("ready=0&buttons=none", liveSource(true));
  ASSERT_TRUE(page.open());
  page.post(R"({type: "sing", on: true})");
  ASSERT_TRUE(spinUntil(
      [&] { return page.rig->evaluateJson("document.getElementById('headphones').textContent") == "false"; }));
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=cans sink_properties=device.form_factor=headphone"));
  ASSERT_TRUE(server.pactl("set-default-sink cans"));
  // The clock starts once the new default is set. The wait allows five seconds, but the change
  // must show within two, so a slow answer is reported as slow and not as missing.
  auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(spinUntil(
      [&] { return page.rig->evaluateJson("document.getElementById('headphones').textContent") == "true"; }, 5));
  EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(2));
  page.post(R"({type: "sing", on: false})");
}

// Follows one output object through a server's end and its return. It needs no display, just the
// main loop that delivers the changes.
TEST(SoundServer, ALostConnectionAnswersUnknownAndTheNextAskConnectsAgain) {
  TempFolder temp;
  auto server = std::make_unique<PrivateSoundServer>(temp.path());
  if (!server->installed()) GTEST_SKIP() << "pulseaudio is missing (Debian pulseaudio): no sound server to try";
  ASSERT_TRUE(server->started()) << "the private sound server did not answer";
  ServerAddress address(server->address());
  platform::GlibMainActor actor;
  platform::SoundServerOutput output(actor);
  int changes = 0;
  output.watch([&] { ++changes; });
  ASSERT_TRUE(output.defaultOutput());
  // The first answer also counts as a change. Waiting for it before the count is noted keeps it
  // from being taken for the loss that follows.
  ASSERT_TRUE(spinUntil([&] { return changes >= 1; }, 5)) << "the first answer is told";
  int before = changes;
  server.reset();
  ASSERT_TRUE(spinUntil([&] { return changes > before; }, 5)) << "the loss is told, on the main loop";
  EXPECT_FALSE(output.defaultOutput());
  // The same folder gives the same socket path, so the address set above still fits the new
  // server.
  server = std::make_unique<PrivateSoundServer>(temp.path());
  ASSERT_TRUE(server->started());
  auto again = output.defaultOutput();
  ASSERT_TRUE(again) << "asked again, it connects again";
  EXPECT_EQ(again->formFactor, "speaker");
}

TEST(SoundServer, WithNoServerThereIsNoOutput) {
  TempFolder temp;
  ServerAddress address("unix:" + (temp / "no-server-here").string());
  platform::GlibMainActor actor;
  platform::SoundServerOutput output(actor);
  auto started = std::chrono::steady_clock::now();
  // The socket path does not exist, so connecting fails straight away. Two asks within a second
  // show that neither waits for a timeout.
  EXPECT_FALSE(output.defaultOutput());
  EXPECT_FALSE(output.defaultOutput()) << "asked again: connects again, and there is still none";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "a missing server answers at once";
}

}  // namespace
}  // namespace chorvale::player
