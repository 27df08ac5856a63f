// The player page's sound, rendered offline in WebKitGTK and measured by
// the test's own spectrum and envelope: the pitch of A4 on the recorded and
// the generated piano, with and without +2; a solo that silences the other
// parts; the tempo; the count-in; which bank is fetched; and what the page
// does when its sound cannot run.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "page_harness.hpp"
#include "support/gtk_display.hpp"
#include "support/temp_folder.hpp"

using nlohmann::json;
using namespace chorvale::testing;

namespace {

// The test's own measures, run in the page on a rendered buffer.
constexpr const char* kMeasures = R"JS(
const sound = async () => (await page()).sound;
const render = async (options) => {
  const s = await sound();
  await until(() => s.state === 'ready' || s.state === 'silent', 60000, 'the sound bank');
  const buffer = await s.renderOffline(options);
  return { data: buffer.getChannelData(0), rate: buffer.sampleRate };
};
// Power of one frequency over a stretch, Hann-windowed.
const power = (x, rate, f) => {
  let re = 0, im = 0;
  const n = x.length, w = 2 * Math.PI * f / rate;
  for (let i = 0; i < n; i++) {
    const h = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / n);
    re += x[i] * h * Math.cos(w * i);
    im += x[i] * h * Math.sin(w * i);
  }
  return (re * re + im * im) / (n * n);
};
// The strongest frequency between lo and hi: a 1 Hz search, then 0.02 Hz.
const peak = (x, rate, lo, hi) => {
  let best = lo, bp = -1;
  for (let f = lo; f <= hi; f += 1) { const p = power(x, rate, f); if (p > bp) { bp = p; best = f; } }
  const c = best;
  for (let f = c - 1; f <= c + 1; f += 0.02) { const p = power(x, rate, f); if (p > bp) { bp = p; best = f; } }
  return best;
};
// Transposes by `steps` and waits until the sound has the new MIDI.
const transposeBy = async (steps) => {
  const s = await sound();
  const p = await page();
  const want = p.player.settings.transpose + steps;
  for (let k = 0; k < Math.abs(steps); k++) press(steps > 0 ? 'transpose-up' : 'transpose-down');
  await until(() => p.player.transposed === want && !p.engraver.pending.size && s.score.midi === p.player.score.midi, 20000, 'the transposition');
};
// The pitch of A4, then of A4 two semitones up.
const a4AndUpTwo = async () => {
  await load('A4.musicxml');
  const plain = await render({ seconds: 1.4 });
  const a = peak(plain.data.subarray(8820, 8820 + 32768), plain.rate, 400, 480);
  await transposeBy(2);
  const up = await render({ seconds: 1.4 });
  return { a, b: peak(up.data.subarray(8820, 8820 + 32768), up.rate, 460, 530), bank: (await sound()).bankSource };
};
// Times (s) where the level jumps from quiet: 5 ms frames, a rise to 8
// times the level of the 40 ms before and above a floor.
const onsets = (x, rate) => {
  const frame = Math.round(rate * 0.005);
  const levels = [];
  for (let i = 0; i + frame <= x.length; i += frame) {
    let s = 0;
    for (let k = i; k < i + frame; k++) s += x[k] * x[k];
    levels.push(Math.sqrt(s / frame));
  }
  const loudest = Math.max(...levels);
  const out = [];
  let last = -1;
  for (let k = 0; k < levels.length; k++) {
    // Before the start there is silence.
    const before = k ? Math.max(...levels.slice(Math.max(0, k - 8), k)) : 0;
    if (levels[k] > loudest * 0.05 && levels[k] > 8 * before && (last < 0 || k - last > 40)) {
      // To the sample: the first one past a third of the frame's peak.
      let top = 0;
      for (let i = k * frame; i < (k + 1) * frame; i++) top = Math.max(top, Math.abs(x[i]));
      let at = Math.max(0, (k - 1) * frame);
      while (at < (k + 1) * frame && Math.abs(x[at]) < top / 3) at++;
      out.push(at / rate);
      last = k;
    }
  }
  return out;
};
)JS";

// Each test builds its own server and page as locals, so both are gone before the fixture's folder
// and actor, which they use, are destroyed.
class PlayerSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no window is opened and no fixture
    // files are written without a display.
    if (!haveGtkDisplay()) GTEST_SKIP() << "no display: run the window tests under xvfb-run (Debian xvfb)";
    makePageFixtures(documents.path());
  }
  // The measures are pasted ahead of the body, so a body can call render, peak or onsets as if
  // they were its own. They are declared anew in each call and hold nothing between calls; what
  // lasts from one run to the next is the page itself, with its score and its settings.
  json run(PageSession& page, const std::string& body) { return page.run(std::string(kMeasures) + body, 120); }
  // Members are destroyed in reverse order, so the folder outlives the actor declared after it.
  TempFolder documents;
  chorvale::platform::GlibMainActor actor;
};

TEST_F(PlayerSound, TheRecordedPianoPlaysInTuneInTimeAndAloneWhenSoloed) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1");
  // This leaves the page two semitones up. The count-in step below takes that back with
  // transposeBy(-2), and the solo step later computes its pitches from the written keys, so the
  // order of the steps matters.
  json a4 = run(page, "return await a4AndUpTwo();");
  EXPECT_NE(a4["bank"].get<std::string>().find("MuseScore_General_Full.sf3"), std::string::npos) << a4["bank"];
  // The error is in cents, 1200 to the octave: 5 cents at 440 Hz is about 1.27 Hz, far coarser
  // than the 0.02 Hz steps of the search. The second pitch is 440 * 2^(2/12) = 493.883 Hz. At
  // 44100 samples a second the measured stretch runs from 0.2 s to 0.94 s, past the attack and
  // inside the 1.4 s rendered.
  EXPECT_NEAR(1200 * std::log2(a4["a"].get<double>() / 440), 0, 5) << a4["a"];
  EXPECT_NEAR(1200 * std::log2(a4["b"].get<double>() / 493.883), 0, 5) << a4["b"];

  // The count-in of a 4/4 bar at ♩ = 60: four clicks a second apart, then A4.
  json countIn = run(page, R"(
    await transposeBy(-2);
    const r = await render({ seconds: 5, countIn: true });
    return onsets(r.data, r.rate);
  )");
  // The loop below reads five entries, so a wrong count has to end the test here.
  ASSERT_EQ(countIn.size(), 5u) << countIn;
  // Clicks are due at 0, 1, 2 and 3 s and the note at 4 s, which is why 5 s are rendered. The
  // detector counts what comes before the buffer as silence, so an onset at 0 is found too.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(countIn[k].get<double>(), k, 0.02) << countIn;

  // Tempo 0.5 doubles the spacing of the onsets (a note each second at ♩ = 120).
  json tempo = run(page, R"(
    await load('Pulse.musicxml');
    const full = await render({ seconds: 3.2, tempo: 1 });
    const half = await render({ seconds: 6.2, tempo: 0.5 });
    return { full: onsets(full.data, full.rate), half: onsets(half.data, half.rate) };
  )");
  // Each render stops 0.2 s after its fourth onset: 0, 1, 2, 3 s at full tempo, and 0, 2, 4, 6 s
  // at half.
  ASSERT_EQ(tempo["full"].size(), 4u) << tempo;
  ASSERT_EQ(tempo["half"].size(), 4u) << tempo;
  // Three gaps lie between the first and the fourth onset, so an error in finding one of them
  // counts only a third.
  double full = (tempo["full"][3].get<double>() - tempo["full"][0].get<double>()) / 3;
  double half = (tempo["half"][3].get<double>() - tempo["half"][0].get<double>()) / 3;
  EXPECT_NEAR(full, 1.0, 0.01) << tempo;
  // Half tempo is held against the measured full tempo, not against 2 s, so this checks the ratio
  // alone.
  EXPECT_NEAR(half, 2 * full, 0.01) << tempo;

  // The soprano alone: nothing sounds at the pitch of the bass's first
  // note; with every part something does.
  json solo = run(page, R"(
    await load('Hymn.musicxml');
    const p = await page();
    const notes = JSON.parse(await text('Hymn.notes.json'));
    const hz = (part) => 440 * 2 ** ((notes.find((n) => n.part === part).key - 69) / 12);
    const soprano = p.player.score.model.parts[0].channel;
    const all = await render({ seconds: 0.45 });
    const alone = await render({ seconds: 0.45, solo: soprano });
    const stretch = (r) => r.data.subarray(2205, 2205 + 16384);
    return {
      bassAll: power(stretch(all), all.rate, hz('P4')), bassAlone: power(stretch(alone), alone.rate, hz('P4')),
      sopranoAlone: power(stretch(alone), alone.rate, hz('P1')),
    };
  )");
  // Powers are compared as ratios, because the absolute level depends on the bank and the mix. The
  // pitch comes from the MIDI key: key 48 would give 440 * 2^(-21/12), about 130.8 Hz. The 0.45 s
  // rendered end before the first quarter note does, at 0.5 s.
  EXPECT_GT(solo["bassAll"].get<double>(), 100 * solo["bassAlone"].get<double>()) << solo;
  // Without this check a solo that silenced the soprano as well would pass the one above.
  EXPECT_GT(solo["sopranoAlone"].get<double>(), 1000 * solo["bassAlone"].get<double>()) << solo;
  EXPECT_EQ(page.run("return (await page()).violations;"), json::array());
}

TEST_F(PlayerSound, ThePagesOwnPianoPlaysInTune) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1&sound=generated");
  json a4 = run(page, "return await a4AndUpTwo();");
  // The exact source name is expected here, while the recorded banks are looked for as part of a
  // longer text.
  EXPECT_EQ(a4["bank"], "generated");
  EXPECT_NEAR(1200 * std::log2(a4["a"].get<double>() / 440), 0, 5) << a4["a"];
  EXPECT_NEAR(1200 * std::log2(a4["b"].get<double>() / 493.883), 0, 5) << a4["b"];
  // It is not enough that the generated piano plays: a bank asked for and then left unused would
  // fail here.
  for (const auto& asked : server.asked) EXPECT_EQ(asked.find(".sf3"), std::string::npos) << asked;
}

TEST_F(PlayerSound, TwoLayersFetchTheLiteBank) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1&layers=2");
  // Waiting for either end state lets a bank that failed show up in the source compared below,
  // instead of as a timeout.
  json bank = run(page, R"(
    await load('A4.musicxml');
    const s = await sound();
    await until(() => s.state === 'ready' || s.state === 'silent', 60000, 'the sound bank');
    return s.bankSource;
  )");
  EXPECT_NE(bank.get<std::string>().find("MuseScore_General_Lite.sf3"), std::string::npos) << bank;
  int lite = 0;
  for (const auto& asked : server.asked) {
    EXPECT_EQ(asked.find("MuseScore_General_Full"), std::string::npos) << asked;
    // The comparison adds 1 for an exact match of the path, so requests for other files do not
    // count.
    lite += asked == "sounds/MuseScore_General_Lite.sf3";
  }
  // Read as it comes in two passes, so that the file is never held whole.
  EXPECT_EQ(lite, 2);
}

TEST_F(PlayerSound, ABrokenBankOrNoWorkletIsSaidAndNeverPlaysSilently) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // A bank that is no sound bank: the page's own piano plays instead.
  server.replaced["sounds/MuseScore_General_Full.sf3"] = "RIFF\x04\x00\x00\x00WAVEnot a bank";
  {
    // The session lives in its own block, so this page is closed before the server is told to
    // answer differently for the next one.
    PageSession page(actor, server, "?open=off&lyrics=1");
    json r = run(page, R"(
      await load('A4.musicxml');
      const plain = await render({ seconds: 1.4 });
      return { f: peak(plain.data.subarray(8820, 8820 + 32768), plain.rate, 400, 480), note: (await sound()).note, status: status() };
    )");
    // The fallback has to be heard and in tune, not just announced.
    EXPECT_NEAR(1200 * std::log2(r["f"].get<double>() / 440), 0, 5);
    EXPECT_EQ(r["note"], "The recorded piano is not a sound bank: the page's own piano plays instead.");
    // The status line may hold more than this note, so it is searched for the note and not
    // compared with it.
    EXPECT_NE(r["status"].get<std::string>().find(r["note"].get<std::string>()), std::string::npos);
  }
  // A missing bank says so too.
  server.replaced.clear();
  // The server then answers 404 for this path, and the page is expected to name that number in its
  // note.
  server.hidden.insert("sounds/MuseScore_General_Full.sf3");
  {
    PageSession page(actor, server, "?open=off&lyrics=1");
    json note = run(page, R"(
      await load('A4.musicxml');
      const s = await sound();
      await until(() => s.state === 'ready' || s.state === 'silent', 60000, 'the sound bank');
      return s.note;
    )");
    EXPECT_EQ(note, "The recorded piano is missing (404): the page's own piano plays instead.");
  }
  // Without audio worklets: no sound, said so, and the wall clock follows.
  PageSession page(actor, server, "?open=off&lyrics=1");
  // The class is deleted once the page is ready but before a score is loaded, so the sound finds
  // it gone when it is needed. The time and the sounding notes are read with no await between
  // them, so both belong to the same moment.
  json r = run(page, R"(
    await page();
    delete window.AudioWorkletNode;
    await load('Eight.musicxml');
    const s = await sound();
    await until(() => s.state === 'silent', 20000, 'the silence');
    window.__player.play();
    // On the wall clock, however slowly a loaded machine lets the page's frames come
    const p = await page();
    await until(() => p.currentTime() > 500 && document.querySelector('g.note.playing'), 20000, 'the notes played');
    const at = p.currentTime();
    const playing = [...document.querySelectorAll('g.note.playing')].map((g) => g.id);
    window.__player.pause();
    return { note: s.note, status: status(), at, playing };
  )");
  EXPECT_EQ(r["note"], "There is no sound: this view has no audio worklets.");
  EXPECT_NE(r["status"].get<std::string>().find("There is no sound"), std::string::npos);
  // The page's time is in milliseconds, so this is half a second of playing without any audio
  // clock.
  EXPECT_GT(r["at"].get<double>(), 500) << "the wall clock moves";
  // Four notes sound together at that moment, so the score follows in all the voices and not just
  // in one.
  EXPECT_EQ(r["playing"].size(), 4u) << r["playing"];
}

}  // namespace
