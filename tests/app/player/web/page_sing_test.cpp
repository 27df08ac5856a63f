// Singing with the player page in WebKitGTK: voices made here are pushed as
// the application pushes the microphone's samples, and the page counts the
// notes sung, steps through a sitting, reads a voice test, exports the take
// and shows its map over every kind of plan text.

#include <gtest/gtest.h>

#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_harness.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_folder.hpp"

using nlohmann::json;
using namespace chorvale::testing;

namespace {

constexpr const char* kLineState = "state=chorvale%3A%2F%2Fplayer%2Fmodules%2FLine.musicxml.json";
// Decoded, the path after the host is "modules/Hymn.musicxml.json", the same key under which
// PlanTexts puts its document in `server.replaced`. The two must stay in step, or the page would
// read another state document than the test's.
constexpr const char* kHymnState = "state=chorvale%3A%2F%2Fplayer%2Fmodules%2FHymn.musicxml.json";

// Voices in the page: `voice(pitchAt)` gives samples at 48 kHz of a sung
// tone (two harmonics and a little noise) whose pitch at t seconds is
// pitchAt(t) in MIDI (null: silence); `live(pitchAt)` pushes it while the
// page plays, each batch ending where the page's clock is less its 100 ms
// input lag, and tells whether it kept the host's pace (below); `line`
// sings the soprano line 20 ms late with ±30 cents of vibrato at 5.5 Hz.
constexpr const char* kVoices = R"JS(
const rate = 48000;
const b64 = (f) => {
  const bytes = new Uint8Array(f.buffer, f.byteOffset, f.byteLength);
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
};
const voice = (pitchAt) => {
  const phase = [0, 0, 0];
  let seed = 12345;
  return (t0, n) => {
    const out = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const m = pitchAt(t0 + i / rate);
      if (m === null) continue;
      const hz = 440 * 2 ** ((m - 69) / 12);
      for (let h = 0; h < 3; h++) phase[h] = (phase[h] + (2 * Math.PI * hz * (h + 1)) / rate) % (2 * Math.PI);
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      out[i] = 0.3 * Math.sin(phase[0]) + 0.12 * Math.sin(phase[1]) + 0.05 * Math.sin(phase[2]) + 0.01 * (seed / 0x7fffffff - 0.5);
    }
    return out;
  };
};
const kLine = [72, 74, 76, 77, 79, 77, 76, 74];
const line = (shift = 0) => (t) => {
  const k = Math.floor(t - 0.02);
  if (t < 0.02 || k >= kLine.length) return null;
  return kLine[k] + shift + 0.3 * Math.sin(2 * Math.PI * 5.5 * t);
};
// Across the part at 4 semitones a second, up and down, never holding.
const sweep = (t) => 70 + 11 * (1 - Math.abs(((t * 4) / 11) % 2 - 1));
let pushed = 0;
// The voice is made before the run, so that each turn only cuts and sends
// it. A busy machine may still hold this loop back: the run kept the host's
// pace when no batch held a second or more (the page analyses a batch's
// last second only), the page took every batch, and the last one reached
// within 0.3 s of the run's end less the lag.
const live = async (p, pitchAt) => {
  const endS = p.player.score.timeline.end / 1000;
  const all = voice(pitchAt)(0, Math.ceil((endS + 0.5) * rate));
  let sent = 0;
  let longest = 0;
  let refused = 0;
  await until(() => p.sound.isPlaying(), 20000, 'the sound');
  while (p.sound.isPlaying()) {
    const upTo = Math.min(all.length, Math.round((p.currentTime() / 1000 - 0.1) * rate));
    if (upTo > sent) {
      if (!window.__player.pushMicPcmBase64(b64(all.subarray(sent, upTo)), rate)) refused++;
      longest = Math.max(longest, (upTo - sent) / rate);
      pushed += upTo - sent;
      sent = upTo;
    }
    await wait(30);
  }
  const last = sent / rate;
  return { kept: longest < 1 && refused === 0 && last >= endS - 0.1 - 0.3, longest, refused, last };
};
const signals = (name) => window.__sent.filter((m) => m.type === 'signal' && m.signal.name === name).map((m) => m.signal);
const opened = async (name) => {
  const p = await page();
  window.__sent = [];
  (await import('./bridge.mjs')).onPost((b) => window.__sent.push(b));
  if (!await load(name)) throw new Error('refused');
  return p;
};
const sitting = async () => {
  const p = await opened('Line.musicxml');
  // The page, its engraver and the plan load first: on a busy machine that
  // took over 10 s once.
  await until(() => p.practice.sitting, 30000, 'the sitting');
  return p;
};
)JS";

// The soprano line opened in the sitting "S1" at `rung` of its one fragment.
std::string lineSitting(int rung) {
  // The leading "?" opens index.html. "session=S1" is what the saved plans are checked for and
  // what the stale-sitting test compares against, and "f1-2" spans both bars of the line, so one
  // run covers the whole piece. A caller picks just the rung, so lineSitting(2) ends in
  // "fragment=f1-2&rung=2&state=...".
  return "?open=off&lyrics=1&sound=generated&part=P1&session=S1&plan=learn&fragment=f1-2&rung=" + std::to_string(rung) +
         "&" + kLineState;
}

// Shared by the plain tests and by both parameterised suites. Each test makes its PageServer and
// PageSession as locals, so they are gone before the fixture's `documents` and `actor`, which they
// are built on.
class PlayerSinging : public ::testing::Test {
 protected:
  // A skip in SetUp returns at once and gtest then leaves the test body out, so without a display
  // no fixtures are written and no window is opened.
  void SetUp() override {
    if (!haveGtkDisplay()) GTEST_SKIP() << "no display: run the window tests under xvfb-run (Debian xvfb)";
    makePageFixtures(documents.path());
  }
  // Puts the voice helpers in front of `body`. Each call is an async function of its own, so the
  // helpers' constants do not clash between calls, but `pushed` also starts at 0 again: a test
  // that needs the count must return it from the call that sang. What hangs on `window`, such as
  // __sent, lives on between calls.
  json run(PageSession& page, const std::string& body, double seconds = 60) {
    return page.run(std::string(kVoices) + body, seconds);
  }
  TempFolder documents;
  // Held by reference by the servers and sessions of the tests, so it must outlive them.
  chorvale::platform::GlibMainActor actor;
};

// Filters the messages recorded on the C++ side, keeping their order and the whole message. A
// message with no "type" counts as "" and is passed over; one that is not an object would make
// value() throw.
std::vector<json> ofType(const std::vector<json>& messages, const std::string& type) {
  std::vector<json> out;
  for (const auto& m : messages)
    if (m.value("type", "") == type) out.push_back(m);
  return out;
}

// Gives the inner "signal" objects without their envelope, the counterpart in C++ of the script
// helper `signals`. The type is tested first because m["signal"] on a const json needs the key to
// be there.
std::vector<json> signalsNamed(const std::vector<json>& messages, const std::string& name) {
  std::vector<json> out;
  for (const auto& m : messages)
    if (m.value("type", "") == "signal" && m["signal"].value("name", "") == name) out.push_back(m["signal"]);
  return out;
}

// The soprano line sung along in free play with headphones: a held,
// vibrato tone counts every note, the same tone 100 cents sharp none, an
// octave below every note, and a sweep that passes each pitch without
// holding it none.
struct SungCase {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
  // no blanks.
  const char* name;
  // JavaScript source, pasted into the script as the second argument of `live`. It must evaluate
  // to a function of time: "line(0)" is a call that returns one, "sweep" names one.
  const char* pitchAt;
  // The "notes" expected in the run's one "performed" signal, out of the 8 notes of the line.
  int performed;
};

// gtest finds this by the argument's type and uses it in its reports; without it the struct would
// be printed as raw bytes.
void PrintTo(const SungCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam() without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's.
class SungTones : public PlayerSinging, public ::testing::WithParamInterface<SungCase> {};

// Sings up to five runs and stops after the first that kept the host's pace, so the last run is
// the one to judge. Each run notes how many "performed" signals there were before it and keeps
// those that came after, which ties each signal to its own run.
TEST_P(SungTones, CountTheNotesHeld) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // With no session, plan or fragment in the query the page is in free play; "part=P1" chooses the
  // part whose notes are counted.
  PageSession page(actor, server, "?open=off&lyrics=1&sound=generated&part=P1");
  json r = run(page, std::string(R"(
    const p = await opened('Line.musicxml');
    window.__player.setHeadphones(true);
    window.__player.setMicStatus('granted');
    press('count-in');
    press('sing');
    // A run the machine held back from the host's pace is sung again.
    const runs = [];
    for (let k = 0; k < 5 && !runs.some((r) => r.kept); k++) {
      const before = signals('performed').length;
      press('play');
      const pace = await live(p, )") +
                         GetParam().pitchAt +
                         R"();
      await until(() => signals('performed').length > before, 5000, 'performed');
      runs.push({ ...pace, performed: signals('performed').slice(before) });
    }
    return { runs, sing: window.__sent.filter((m) => m.type === 'sing').map((m) => m.on) };
  )");
  // A script that throws gives null, so this stops the test before the fields are read.
  ASSERT_TRUE(r.is_object());
  const json& runs = r["runs"];
  // The loop ends at the first kept run, so `kept` is false here when all five were held back. The
  // test then fails for the machine's pace and not for a wrong count, and prints the figures of
  // each run.
  ASSERT_TRUE(runs.back()["kept"].get<bool>()) << "no run kept the pace: " << runs;
  for (const auto& run : runs) EXPECT_EQ(run["performed"].size(), 1u) << "each run reports once: " << run;
  // The whole signal is compared, so a further field would fail the test as a wrong count does.
  // For InTune the expected value is [{"name":"performed","notes":8}].
  EXPECT_EQ(runs.back()["performed"], json::array({json{{"name", "performed"}, {"notes", GetParam().performed}}}))
      << runs;
  // One message in all, however many runs were needed: a "false" after a run or a second "true"
  // before the next would lengthen the list.
  EXPECT_EQ(r["sing"], json::array({true})) << "sing stays on between runs in free play";
}

// The argument of `line` is in semitones, so 1 is 100 cents sharp and -12 an octave down. The
// sweep runs from 70 at 0 s to 81 at 2.75 s (11 semitones at 4 a second) and back, so it crosses
// the line's 72 to 79 without resting on a note.
INSTANTIATE_TEST_SUITE_P(Voices, SungTones,
                         ::testing::Values(SungCase{"InTune", "line(0)", 8}, SungCase{"Sharp", "line(1)", 0},
                                           SungCase{"OctaveBelow", "line(-12)", 8}, SungCase{"Sweep", "sweep", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without headphones the page's own sound of the part reaches the
// microphone: rung 2 counts nothing and passes on completion, saves the
// plan, and "next" saves again before it asks for rung 3.
TEST_F(PlayerSinging, ARungWithoutHeadphonesPassesOnCompletionAndLeadsToTheNext) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, lineSitting(2));
  // __sent is emptied after the count-in is pressed and before "start", so `order` begins with
  // what the start itself posts. The "used" signals are left out because they are no part of the
  // order under test.
  json r = run(page, R"(
    const p = await sitting();
    const card = !document.getElementById('rung-card').hidden;
    window.__player.setHeadphones(false);
    window.__player.setMicStatus('granted');
    press('count-in');
    window.__sent = [];
    press('start');
    await live(p, line(0));
    await until(() => signals('sittingFinished').length, 5000, 'the saved plan');
    press('next');
    const order = window.__sent.filter((m) => m.type === 'sing' || m.type === 'signal').map((m) => m.type === 'sing' ? `sing:${m.on}` : m.signal.name).filter((n) => n !== 'used');
    return { card, order, performed: signals('performed'), plans: signals('sittingFinished').map((s) => JSON.parse(s.plan)), learn: signals('learn'), result: document.getElementById('rung-result').textContent };
  )");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["card"], true);
  // The microphone goes off before the result is reported, and the result is reported before the
  // plan is saved. The second "sittingFinished" comes from pressing "next" and must stand before
  // "learn", so that the plan is saved before the next rung is asked for.
  EXPECT_EQ(r["order"],
            json::array({"sing:true", "sing:false", "performed", "sittingFinished", "sittingFinished", "learn"}));
  // The voice was in tune, yet the count is 0; the signal is sent all the same, so the host hears
  // of the run.
  EXPECT_EQ(r["performed"], json::array({json{{"name", "performed"}, {"notes", 0}}}));
  ASSERT_EQ(r["plans"].size(), 2u);
  // Both saves must say the same. In particular the second one still holds a single sitting for
  // S1: saving again must not add another entry.
  for (const auto& plan : r["plans"]) {
    EXPECT_EQ(plan["schema"], "plan/1");
    EXPECT_EQ(plan["fragments"]["f1-2"]["rung"], 2);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(plan["layout"], (json{{"bars", 2}, {"fragments", {"f1-2"}}}));
    ASSERT_EQ(plan["sittings"].size(), 1u);
    EXPECT_EQ(plan["sittings"][0]["session"], "S1");
    EXPECT_EQ(plan["sittings"][0]["fragment"], "f1-2");
    EXPECT_EQ(plan["sittings"][0]["rung"], 2);
  }
  EXPECT_EQ(r["learn"], json::array({json{{"name", "learn"}, {"fragment", "f1-2"}, {"rung", 3}}}));
  EXPECT_NE(r["result"].get<std::string>().find("Passed"), std::string::npos) << r["result"];
}

// Rung 3 with headphones: every note counts, the pitch line is drawn, and
// the take exports as a WAV of its own length (24 kHz, 16-bit, mono), alone
// or with the others.
TEST_F(PlayerSinging, ASungRungScoresDrawsItsPitchLineAndExportsTheTake) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, lineSitting(3));
  // `pushed` is returned here because it counts the samples sent in this call; the export call
  // below starts its own count at 0.
  json r = run(page, R"(
    const p = await sitting();
    window.__player.setHeadphones(true);
    window.__player.setMicStatus('granted');
    press('count-in');
    press('start');
    await live(p, line(0));
    await until(() => signals('sittingFinished').length, 5000, 'the saved plan');
    return { performed: signals('performed'), pushed, plan: JSON.parse(signals('sittingFinished')[0].plan) };
  )");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["performed"], json::array({json{{"name", "performed"}, {"notes", 8}}}));
  EXPECT_EQ(r["plan"]["fragments"]["f1-2"]["rung"], 3);
  // The best share of notes sung: 8 of 8 gives 1.0.
  EXPECT_DOUBLE_EQ(r["plan"]["fragments"]["f1-2"]["best"].get<double>(), 1.0);
  EXPECT_GT(page.screenshot("sitting-rung-3.png"), 0.02);

  // Clears the messages recorded in C++, so what is read after the export comes from the export.
  // The page's own __sent is a separate list and is not touched.
  page.forgetMessages();
  // The hook that `sitting` set is still in the page and goes on filling __sent. The first file is
  // awaited before the second export is pressed, so the voice alone comes first and the mix
  // second.
  run(page, R"(
    press('playback');
    press('export');
    press('export:voice');
    await until(() => window.__sent.some((m) => m.type === 'file'), 5000, 'the file');
    press('export');
    press('export:mix');
    await until(() => window.__sent.filter((m) => m.type === 'file').length === 2, 20000, 'the second file');
  )");
  auto files = ofType(page.messages(), "file");
  ASSERT_EQ(files.size(), 2u);
  // Samples at 48 kHz, the measure for both files. If 384000 were pushed (8 s), the take should
  // hold 192000 samples at 24 kHz, give or take 1920, which is 384000 bytes of data.
  double pushed = r["pushed"].get<double>();
  for (const auto& f : files) {
    std::string name = f["name"];
    // rfind from position 0 tests the beginning alone: the title and the part are fixed, and what
    // follows them in the name is left open.
    EXPECT_EQ(name.rfind("Soprano Line - Soprano - ", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".wav");
    // dump() writes the base64 text as a quoted JavaScript string, so it can stand in the script
    // as a literal. The header is then read at its fixed offsets, with `true` for little-endian
    // numbers, and needs none of the voice helpers.
    json wav = page.run("const b = atob(" + json(f["base64"]).dump() + R"();
      const v = new DataView(Uint8Array.from(b, (c) => c.charCodeAt(0)).buffer);
      const tag = (at) => String.fromCharCode(...[0, 1, 2, 3].map((k) => v.getUint8(at + k)));
      return { riff: tag(0), wave: tag(8), format: v.getUint16(20, true), channels: v.getUint16(22, true), rate: v.getUint32(24, true), bits: v.getUint16(34, true), data: v.getUint32(40, true), bytes: b.length };)");
    EXPECT_EQ(wav["riff"], "RIFF");
    EXPECT_EQ(wav["wave"], "WAVE");
    // Format 1 is uncompressed PCM.
    EXPECT_EQ(wav["format"], 1);
    EXPECT_EQ(wav["channels"], 1);
    EXPECT_EQ(wav["rate"], 24000);
    EXPECT_EQ(wav["bits"], 16);
    // A 44-byte header and then the samples: the size the header states must account for the whole
    // file, with no chunk after the data.
    EXPECT_EQ(wav["bytes"].get<double>(), 44 + wav["data"].get<double>());
    // The take's samples at 24 kHz: half of those pushed at 48 kHz.
    EXPECT_NEAR(wav["data"].get<double>() / 2, pushed / 2, pushed / 2 * 0.01);
  }
}

// The voice test: a voice that holds C3, glides up and holds G4 reads low
// 48 and high 67 within 50 cents, and line T.
TEST_F(PlayerSinging, TheVoiceTestReadsTheRangeAndTheLine) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1&sound=generated");
  // Two tests in one page. The first gets half a second of voice and must fail; the second gets
  // the glide in batches of 0.1 s, which holds 48 for 1 s, climbs 10 semitones a second and meets
  // 67 at 2.9 s (48 + 1.9 * 10). `make` keeps its phase between batches, so the tone has no jumps
  // where they join.
  json r = run(page, R"(
    const p = await opened('Line.musicxml');
    window.__player.setMicStatus('granted');
    press('playback');
    press('voice-test');
    press('playback-close');
    const before = window.__sent.length;
    // Too little voice: asked to try again, nothing sent.
    press('voice-test-next');
    window.__player.pushMicPcmBase64(b64(voice(() => 60)(0, 24000)), rate);
    press('voice-test-next');
    press('voice-test-next');
    const retry = document.getElementById('voice-result').textContent;
    const none = signals('voiceTested').length;
    press('voice-test');
    press('voice-test-next');
    const glide = (t) => (t < 1 ? 48 : t < 2.9 ? 48 + (t - 1) * 10 : 67);
    const make = voice(glide);
    for (let t = 0; t < 3.9; t += 0.1) window.__player.pushMicPcmBase64(b64(make(t, 4800)), rate);
    // Batches that are dropped: not base64, a byte count not a multiple of
    // 4, rates of 0, NaN and -1.
    const dropped = [window.__player.pushMicPcmBase64('@@@@', rate), window.__player.pushMicPcmBase64(btoa('abcdef'), rate),
      window.__player.pushMicPcmBase64(b64(make(0, 512)), 0), window.__player.pushMicPcmBase64(b64(make(0, 512)), NaN),
      window.__player.pushMicPcmBase64(b64(make(0, 512)), -1)];
    press('voice-test-next');
    press('voice-test-next');
    return { retry, none, dropped, tested: signals('voiceTested'), shown: document.getElementById('voice-result').textContent, sing: window.__sent.slice(before).filter((m) => m.type === 'sing').map((m) => m.on) };
  )");
  ASSERT_TRUE(r.is_object());
  EXPECT_NE(r["retry"].get<std::string>().find("try again"), std::string::npos) << r["retry"];
  EXPECT_EQ(r["none"], 0);
  // The refused batches are pushed while the second test still listens, so the reading checked
  // below also shows that they left no trace in it.
  EXPECT_EQ(r["dropped"], json::array({false, false, false, false, false}));
  // One reading from two tests: the failed one sends none.
  ASSERT_EQ(r["tested"].size(), 1u);
  const auto& reading = r["tested"][0]["reading"];
  EXPECT_NEAR(reading["low"].get<double>(), 48, 0.5);
  EXPECT_NEAR(reading["high"].get<double>(), 67, 0.5);
  EXPECT_EQ(reading["line"], "T");
  // The comfortable range leaves out a fifth of the span at each end. It is measured from the
  // page's own reading, not from the ideal 48 and 67: with exactly those the span is 19 and the
  // range 51.8 to 63.2.
  double span = reading["high"].get<double>() - reading["low"].get<double>();
  EXPECT_NEAR(reading["comfortable"][0].get<double>(), reading["low"].get<double>() + 0.2 * span, 0.02);
  EXPECT_NEAR(reading["comfortable"][1].get<double>(), reading["high"].get<double>() - 0.2 * span, 0.02);
  EXPECT_NE(r["shown"].get<std::string>().find("Tenor"), std::string::npos) << r["shown"];
  // `before` is taken after the first test was opened, so its "true" is not in this list: the
  // first "false" ends the failed test, and "true, false" belongs to the second.
  EXPECT_EQ(r["sing"], json::array({false, true, false})) << "the microphone on for the test, off after";
  EXPECT_GT(page.screenshot("voice-test.png"), 0.02);
}

// Every kind of plan text opens the map with the hymn's three 8-bar
// fragments (24 bars with no rest, cut evenly), and nothing throws; a plan
// with progress shows its dots and its due return, and a plan of an older
// layout passes its progress on.
struct PlanCase {
  const char* name;
  // A std::string and not a pointer, as some cases build their text at run time and the struct
  // must own it.
  std::string plan;  // the text, or "null" for none
  // Five dots a fragment, filled up to its rung, with "|" between the two fragments.
  const char* dots;  // of the first two fragments
  bool due;          // the first fragment shows "due"
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// A plan as the page saves it. The first fragment's due time has passed, so its return shows as
// due, while the second has null and shows none. The empty list is written as json::array()
// because bare braces would give null.
json progressPlan() {
  return {{"schema", "plan/1"},
          {"fragments",
           {{"f1-8", {{"rung", 5}, {"best", 0.9}, {"last", "2026-01-02T10:00:00Z"}, {"due", "2026-01-04T10:00:00Z"}}},
            {"f9-16", {{"rung", 2}, {"best", 0.8}, {"last", "2026-01-02T10:00:00Z"}, {"due", nullptr}}}}},
          {"sittings", json::array()},
          {"layout", {{"bars", 24}, {"fragments", {"f1-8", "f9-16", "f17-24"}}}}};
}

class PlanTexts : public PlayerSinging, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTexts, OpenTheMap) {
  const auto& c = GetParam();
  PageServer server(actor, playerWebFolder(), documents.path());
  // The state document the page reads in place of the fixture's. The plan travels as a string
  // inside it, so text that is not JSON still leaves the document itself readable. The null
  // session means that no sitting is open.
  json doc = {
      {"v", 4},
      {"piece", {{"id", "D6E2B0A4-0000-4000-8000-000000000001"}, {"name", "Morning Hymn"}, {"scoreUrl", ""}}},
      {"settings", {{"dress", "lesson/chapel"}, {"input", "voice"}, {"part", "P1"}, {"tempo", 1}, {"transpose", 0}}},
      {"plan", c.plan == "null" ? json(nullptr) : json(c.plan)},
      {"session", nullptr},
      {"plays", 0},
      {"voice", nullptr},
      {"account", {{"xp", 40}, {"profile", nullptr}}}};
  // Set before the session is made, since the page asks for its state as it loads.
  server.replaced["modules/Hymn.musicxml.json"] = doc.dump();
  PageSession page(actor, server, std::string("?open=off&lyrics=1&sound=generated&plan=map&") + kHymnState);
  json r = page.run(R"(
    await load('Hymn.musicxml');
    await until(() => document.querySelectorAll('[data-fragment]').length, 10000, 'the map');
    const items = [...document.querySelectorAll('[data-fragment]')];
    return { shown: !document.getElementById('map').hidden, ids: items.map((b) => b.dataset.fragment), dots: items.slice(0, 2).map((b) => b.querySelector('.dots').textContent).join('|'), due: !!items[0].querySelector('.due'), xp: document.getElementById('xp').textContent };
  )");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["shown"], true);
  EXPECT_EQ(r["ids"], json::array({"f1-8", "f9-16", "f17-24"}));
  EXPECT_EQ(r["dots"], c.dots);
  EXPECT_EQ(r["due"], c.due);
  // The 40 comes from the "account" of the served document, so it must show in each case, also
  // where the plan's text cannot be read.
  EXPECT_EQ(r["xp"], "40 XP");
  // One case alone has `due` set, so the picture is taken once and no other case writes over it.
  if (c.due) {
    EXPECT_GT(page.screenshot("map-progress.png"), 0.02);
  }
}

// "null" becomes a JSON null in the document, and the other texts go in as strings. The first
// three hold no usable plan and must look just like having none. In Progress, rungs 5 and 2 give
// five and two filled dots.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTexts,
    ::testing::Values(PlanCase{"NotJson", "{plan", "○○○○○|○○○○○", false},
                      PlanCase{"AnArray", "[1,2]", "○○○○○|○○○○○", false},
                      PlanCase{"OneMegabyte", std::string(1 << 20, 'x'), "○○○○○|○○○○○", false},
                      // rung 9 of an older layout's f1-4, clamped to 5 and passed to f1-8
                      PlanCase{
                          "NewerSchemaOlderLayout",
                          json({{"schema", "plan/2"}, {"fragments", {{"f1-4", {{"rung", 9}}}}}, {"later", 1}}).dump(),
                          "●●●●●|○○○○○", false},
                      PlanCase{"NoPlan", "null", "○○○○○|○○○○○", false},
                      PlanCase{"Progress", progressPlan().dump(), "●●●●●|●●○○○", true}),
    [](const auto& info) { return std::string(info.param.name); });

// module.html shows the map alone; choosing a fragment asks for its next
// rung, and its own Back goes back.
TEST_F(PlayerSinging, TheModulePageShowsTheMapAndAsksToLearn) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, std::string("module.html?style=lesson/chapel&") + kHymnState);
  // The notice is given two animation frames to be laid out. The centre of Back and of each
  // fragment is then probed with elementFromPoint, and `covered` names those where the notice, or
  // something inside it, is on top.
  json r = page.run(R"(
    await load('Hymn.musicxml');
    await until(() => document.querySelectorAll('[data-fragment]').length, 10000, 'the map');
    const bar = getComputedStyle(document.querySelector('.bar')).display;
    // A notice stands above the map, covering neither its Back nor a fragment.
    (await page()).say('sound', 'There is no sound: no audio output runs. The score follows without it.');
    await new Promise((f) => requestAnimationFrame(() => requestAnimationFrame(f)));
    const status = document.getElementById('status');
    const covered = [control('module-back'), ...document.querySelectorAll('[data-fragment]')].filter((e) => {
      const b = e.getBoundingClientRect();
      return status.contains(document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    }).map((e) => e.dataset.fragment ?? e.dataset.control);
    const notice = status.getBoundingClientRect().top;
    (await page()).say('sound', '');
    document.querySelector('[data-fragment="f9-16"]').click();
    press('module-back');
    return { bar, map: !document.getElementById('map').hidden, covered, notice };
  )");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["bar"], "none");
  EXPECT_EQ(r["map"], true);
  EXPECT_EQ(r["covered"], json::array());
  EXPECT_EQ(r["notice"], 8) << "with no bar, a notice stands at the top";
  // Read from the C++ record, as this script runs without the voice helpers and never sets up
  // __sent.
  auto learn = signalsNamed(page.messages(), "learn");
  EXPECT_EQ(learn, std::vector<json>({json{{"name", "learn"}, {"fragment", "f9-16"}, {"rung", 1}}}));
  EXPECT_EQ(signalsNamed(page.messages(), "back").size(), 1u);
}

// A state event of a newer opening ends the sitting without saving; Back
// in a sitting saves first and then goes back; without a state document
// there are no plans.
TEST_F(PlayerSinging, ASittingSavesBeforeBackAndAStaleOneNeverSaves) {
  // One server for three page loads. Each load stands in a block of its own, so its window is
  // closed before the next one opens.
  PageServer server(actor, playerWebFolder(), documents.path());
  {
    PageSession page(actor, server, lineSitting(1));
    // __chorvaleNav is how the host hands the page a Back; true means that the page has taken it
    // and sends its own "back" signal once the plan is saved.
    json r = run(page, R"(
      await sitting();
      const took = window.__chorvaleNav('back');
      return { took, order: window.__sent.filter((m) => m.type === 'signal').map((m) => m.signal.name).filter((n) => n !== 'orientations') };
    )");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["took"], true);
    EXPECT_EQ(r["order"], json::array({"sittingFinished", "back"}));
  }
  {
    PageSession page(actor, server, lineSitting(1));
    // Both events carry the same document and differ in their session. S1 is the sitting's own,
    // and 100 ms are allowed for it to do harm; S2 must end the sitting. The later press on Back
    // then has no sitting left to save.
    json r = run(page, R"(
      const p = await sitting();
      const doc = await (await fetch('modules/Line.musicxml.json')).json();
      window.postMessage({ v: 1, type: 'state', state: { ...doc, session: 'S1' } }, '*');
      await wait(100);
      const kept = !!p.practice.sitting;
      window.postMessage({ v: 1, type: 'state', state: { ...doc, session: 'S2' } }, '*');
      await until(() => !p.practice.sitting, 5000, 'the end of the sitting');
      press('back');
      return { kept, card: document.getElementById('rung-card').hidden, saved: signals('sittingFinished').length, back: signals('back').length };
    )");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["kept"], true) << "its own session's state keeps the sitting";
    // Here `card` holds the `hidden` property, so true means that the card is gone, the opposite
    // of `card` in the rung 2 test.
    EXPECT_EQ(r["card"], true);
    EXPECT_EQ(r["saved"], 0);
    EXPECT_EQ(r["back"], 1);
  }
  {
    // The query asks for the map but names no state document, so there is nowhere to read a plan
    // from or keep one.
    PageSession page(actor, server, "?open=off&lyrics=1&sound=generated&plan=map");
    json r = page.run(R"(
      await load('Line.musicxml');
      await until(() => !document.getElementById('map').hidden, 10000, 'the map');
      return { note: document.getElementById('map-note').textContent, fragments: document.querySelectorAll('[data-fragment]').length, mapControl: document.getElementById('open-map').hidden };
    )");
    ASSERT_TRUE(r.is_object());
    EXPECT_NE(r["note"].get<std::string>().find("free playing only"), std::string::npos) << r["note"];
    EXPECT_EQ(r["fragments"], 0);
    // True means hidden: without plans the control that opens the map is not offered.
    EXPECT_EQ(r["mapControl"], true);
  }
}

}  // namespace
