// The player page in WebKitGTK, served with the player's routes: it reads,
// draws, follows and plays a choir piece, shows its printed page, tells the
// application what the singer changed, and says what it cannot do. Each
// test loads the page a few times and runs many checks in it.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "page_harness.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace chorvale::testing;

namespace {

// A file that is missing or malformed makes the parser throw, which fails the test at once instead
// of comparing against an empty value.
json readJson(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

// The setting signals among the page's messages.
std::vector<json> settings(const std::vector<json>& messages) {
  std::vector<json> out;
  // The type is tested first because reading a key of a constant json object requires that the key
  // exists, and other messages may carry no signal.
  for (const auto& m : messages)
    if (m.value("type", "") == "signal" && m["signal"]["name"] == "setting") out.push_back(m);
  return out;
}

// Builds the whole message, version included, so that comparing with it also catches a field too
// many or too few. A null value stands for no choice, as when the part is set to none.
json setting(const std::string& key, const json& value) {
  return {{"type", "signal"}, {"v", 1}, {"signal", {{"name", "setting"}, {"key", key}, {"value", value}}}};
}

// Gives each test a fresh folder of fixture files and an actor for the server and the page, which
// are locals of the test and so go before the members here.
class PlayerPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves the test body unrun, and the fixture files below are not written
    // either.
    if (!haveGtkDisplay()) GTEST_SKIP() << "no display: run the window tests under xvfb-run (Debian xvfb)";
    makePageFixtures(documents.path());
  }
  TempFolder documents;
  chorvale::platform::GlibMainActor actor;
};

// The ordinals of the hymn's notes at one bar and beat, from the piece
// itself: its notes are written part by part, bar by bar, beat by beat.
std::vector<int> notesAt(const json& notes, int bar, int beat) {
  // A note's place in this list is its ordinal, the number that follows the first two characters
  // of its id in the drawing. The hymn has 96 notes in each of four parts, so bar 3, beat 2 gives
  // 9, 105, 201 and 297. They come out in rising order, ready to compare with the sorted ids of
  // the page.
  std::vector<int> out;
  for (size_t k = 0; k < notes.size(); ++k)
    if (notes[k]["bar"] == bar && notes[k]["beat"] == beat) out.push_back(static_cast<int>(k));
  return out;
}

// One page goes through the whole test, and later steps build on earlier ones: the part and the
// transposition chosen first appear in the settings compared further down, and the Playback page
// opened there is still open when Back and Escape are tried.
TEST_F(PlayerPage, DrawsFollowsAndTellsTheApplicationWhatChanged) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1&nav=native&style=lesson/chapel");
  // The messages read next are those sent while the page got ready, so this wait has to come
  // first.
  ASSERT_EQ(page.run("await page(); return true;"), true) << "ready fulfils";

  // The native Back button is asked for at the top left; no close control.
  bool nav = false;
  for (const auto& m : page.messages()) {
    EXPECT_NE(m.value("type", ""), "close");
    // Only the first request for buttons is checked, since the page may repeat it after a layout
    // change, as the end of this test expects.
    if (m.value("type", "") == "nav" && !nav) {
      nav = true;
      // Ends the test on an empty list, whose first entry could not be read.
      ASSERT_EQ(m["buttons"].size(), 1u);
      const auto& b = m["buttons"][0];
      EXPECT_EQ(b["id"], "back");
      EXPECT_EQ(b["kind"], "back");
      EXPECT_EQ(b["width"], 44);
      EXPECT_EQ(b["height"], 44);
      EXPECT_LT(b["x"].get<double>(), 60);
      EXPECT_LT(b["y"].get<double>(), 60);
    }
  }
  // The loop above checks nothing when no such message came, so its arrival is checked on its own.
  EXPECT_TRUE(nav);

  // Every note of the piece is drawn, each a group of class "note".
  json hymn = readJson(documents / "Catalog/Hymn.notes.json");
  // A refused score is thrown as an error, so that it fails the run itself and not a count further
  // down.
  json drawn = page.run(R"(
    if (!await load('Hymn.musicxml')) throw new Error('refused');
    const p = await page();
    // The pages next to the view come soon after the first.
    await drawnNear();
    return { notes: document.querySelectorAll('g.note').length, pages: p.scoreView.count, inDocument: p.scoreView.pagesInDocument().length };
  )");
  // The query sees only what stands in the document, so the count can match only while every page
  // is there, which the last of these three checks confirms.
  EXPECT_EQ(drawn["notes"], hymn.size());
  EXPECT_GE(drawn["pages"], 2);
  EXPECT_EQ(drawn["inDocument"], drawn["pages"]);

  // Bar 3, beat 2 (♩ = 120: 4.5 s in): the notes of that beat sound.
  json playing = page.run(R"(
    window.__player.seekSeconds(4.51);
    await wait(50);
    return [...document.querySelectorAll('g.note.playing')].map((g) => Number(g.id.slice(2))).sort((a, b) => a - b);
  )");
  // The seek goes 10 ms past the start of the beat, so the notes of beat 1 have ended and those of
  // beat 2 have begun. Comparing the full list also fails on a note that is still marked from
  // before.
  EXPECT_EQ(playing, json(notesAt(hymn, 3, 2)));

  // Alto through the part menu: its notes are drawn as the chosen part.
  page.forgetMessages();
  // The menu has to be opened before one of its entries can be pressed. The messages were cleared
  // just before, so the list of settings compared later begins with this choice.
  json alto = page.run(R"(
    press('part');
    press('part:P2');
    const chosen = [...document.querySelectorAll('g.note.chosen')].map((g) => Number(g.id.slice(2)));
    return { chosen: chosen.length, lowest: Math.min(...chosen), highest: Math.max(...chosen), label: control('part').textContent };
  )");
  // With 384 notes in four equal parts the alto has 96, numbered 96 to 191. Count, lowest and
  // highest together leave no room for a note of another part: 96 different ordinals between 96
  // and 191 are all of them.
  EXPECT_EQ(alto["chosen"], hymn.size() / 4);
  EXPECT_EQ(alto["lowest"], hymn.size() / 4);
  EXPECT_EQ(alto["highest"], hymn.size() / 2 - 1);
  EXPECT_EQ(alto["label"], "Alto");
  EXPECT_GT(page.screenshot("player-alto.png"), 0.02);

  // +2 redraws the score with two sharps in every key signature.
  json sharps = page.run(R"(
    const marks = () => performance.getEntriesByName('redrawn').length;
    const before = marks();
    press('transpose-up');
    press('transpose-up');
    const twoSharps = () => [...document.querySelectorAll('g.keySig')].every((s) => s.querySelectorAll('g.keyAccid').length === 2);
    await until(() => marks() > before && document.querySelector('g.keySig') && twoSharps(), 20000, 'the redraw');
    const sigs = [...document.querySelectorAll('g.keySig')];
    return { signatures: sigs.length, accidentals: sigs.map((s) => s.querySelectorAll('g.keyAccid').length), shown: document.getElementById('transpose').textContent };
  )");
  // The wait above asks for a key signature as well as for two sharps in each, because a test of
  // every element holds for an empty list, such as while the old drawing is gone. The redraw mark
  // was counted before the first press, so an earlier redraw cannot end the wait.
  EXPECT_GE(sharps["signatures"], 8);
  // Checked again from the values returned, so that a failure shows the number found.
  for (const auto& n : sharps["accidentals"]) EXPECT_EQ(n, 2);
  EXPECT_EQ(sharps["shown"], "+2");
  EXPECT_GT(page.screenshot("player-plus-two.png"), 0.02);

  // The setting bodies of each control, in the order used.
  page.run(R"(
    press('playback');
    for (const name of ['tempo-up', 'tempo-down', 'tempo-down', 'voices-vocal', 'voices-ah', 'voices-piano',
                        'dress:lesson/twilight', 'transpose-down', 'part', 'part:none']) press(name);
  )");
  // The first three come from the part menu and the two transpositions above, for the messages
  // were last cleared before them. Then the tempo goes 1, 1.05, 1, 0.95 in steps of 0.05, and one
  // step down leaves the transposition at 1. Opening a menu or the Playback page adds no setting.
  // Numbers are compared exactly, so a tempo sent with a rounding error left in it would fail.
  std::vector<json> want = {setting("part", "P2"),      setting("transpose", 1),
                            setting("transpose", 2),    setting("tempo", 1.05),
                            setting("tempo", 1),        setting("tempo", 0.95),
                            setting("voices", "vocal"), setting("voices", "ah"),
                            setting("voices", "piano"), setting("dress", "lesson/twilight"),
                            setting("transpose", 1),    setting("part", nullptr)};
  // Order and number count as well: a setting sent twice, or one sent before its turn, fails.
  EXPECT_EQ(settings(page.messages()), want);

  // Back and Escape close the nearest open thing, a menu first; with
  // nothing open they are left to the application.
  json chain = page.run(R"(
    const open = () => ({ menu: !document.getElementById('part-menu').hidden, playback: !document.getElementById('playback').hidden });
    const out = [];
    press('part');
    out.push(open());
    out.push(window.__chorvaleNav('back'), open());
    out.push(window.__chorvaleNav('back'), open());
    out.push(window.__chorvaleNav('back'));
    press('playback');
    press('part');
    out.push(key('Escape'), open(), key('Escape'), open(), key('Escape'));
    return out;
  )");
  json closed = {{"menu", false}, {"playback", false}};
  // True means that the page closed something itself, false that the event is left to the
  // application. Playback is open at the start, left so by the step before. The first Back closes
  // only the menu, the second closes Playback, the third finds nothing. Escape then goes through
  // the same three answers, from a state in which both were opened again.
  EXPECT_EQ(chain,
            json::array({json{{"menu", true}, {"playback", true}}, true, json{{"menu", false}, {"playback", true}},
                         true, closed, false, true, json{{"menu", false}, {"playback", true}}, true, closed, false}));

  // Space plays and pauses; the arrows move by bar, Page Down by page.
  json keys = page.run(R"(
    const p = await page();
    // The last transposition laid out.
    await until(() => !p.engraver.pending.size, 20000, 'the layout');
    window.__player.seekSeconds(0);
    key(' ', 'Space');
    const started = p.sound.isPlaying() || p.player.wantPlay;
    await wait(300);
    key(' ', 'Space');
    const stopped = !p.sound.isPlaying() && !p.player.wantPlay;
    await until(() => document.querySelector('.page[data-page="2"] g.measure'), 10000, 'page 2');
    window.__player.seekSeconds(0);
    key('ArrowRight');
    await wait(20);
    const bar = p.currentTime();
    key('PageDown');
    await wait(20);
    const next = p.currentTime();
    // The first bar drawn on page 2, by its measure id (a bar is 2 s).
    const firstOfPage2 = Number(document.querySelector('.page[data-page="2"] g.measure').id.slice(2)) * 2000;
    return { started, stopped, bar, next, firstOfPage2 };
  )");
  // Starting the sound may take a moment, so the wish to play counts as started. To have stopped,
  // both the sound and the wish must be off, or play could still begin later.
  EXPECT_EQ(keys["started"], true);
  EXPECT_EQ(keys["stopped"], true);
  // The time was set to 0 before the key, so one bar on is exactly 2000 ms.
  EXPECT_EQ(keys["bar"], 2000);
  // The key is pressed in the second bar, still on page 1, so it has to land on the first bar of
  // page 2. Bars are numbered from 0 in the ids: a page that began with number 7 would start at
  // 14000 ms. The test reads the number from the drawing, since where the page breaks depends on
  // the layout.
  EXPECT_EQ(keys["next"], keys["firstOfPage2"]);

  // After a layout change the Back button is asked for again.
  size_t navs = 0;
  // A repeated request can be identical to the first, so requests are counted and not compared.
  // The messages are not cleared in between, so the count can only grow.
  for (const auto& m : page.messages()) navs += m.value("type", "") == "nav";
  page.resize(900, 700);
  // The message comes through the main loop, which has to keep turning while the test waits.
  ASSERT_TRUE(spinUntil(
      [&] {
        size_t n = 0;
        for (const auto& m : page.messages()) n += m.value("type", "") == "nav";
        return n > navs;
      },
      5));

  EXPECT_EQ(page.run("return (await page()).violations;"), json::array());
}

// Every page in turn: the notes drawn, and the key signatures' sharps.
constexpr const char* kEveryPage = R"(
    const p = await page();
    const seen = new Set();
    const sharps = new Set();
    let empty = 0;
    let hidden = 0;
    for (let n = 1; n <= p.scoreView.count; n++) {
      p.scoreView.showPage(n);
      await until(() => p.scoreView.pages[n - 1].svg, 20000, 'page ' + n);
      const drawn = p.scoreView.pages[n - 1].svg;
      // A page's systems appear one after another; once it is whole, none is hidden.
      await p.scoreView.whole(n);
      hidden += drawn.querySelectorAll('g.system.later').length;
      const ids = [...drawn.querySelectorAll('g.note')].map((g) => g.id);
      if (!ids.length) empty++;
      for (const id of ids) seen.add(id);
      for (const s of drawn.querySelectorAll('g.keySig')) sharps.add(s.querySelectorAll('g.keyAccid').length);
    }
    return { notes: seen.size, empty, hidden, sharps: [...sharps] };
  )";

// Shows every page in turn: every note is drawn on some page, no page is
// empty or left with a system hidden, and every key signature has `sharps`.
void expectEveryPage(PageSession& page, size_t notes, int sharps, const char* when) {
  // Leaves the view on the last page, so a caller that measures the first page next has to show it
  // again, as the tests below do.
  json seen = page.run(kEveryPage);
  // Ids are gathered in a set, so a note drawn on two pages counts once and cannot make up for a
  // missing one.
  EXPECT_EQ(seen["notes"], notes) << when;
  EXPECT_EQ(seen["empty"], 0) << when;
  EXPECT_EQ(seen["hidden"], 0) << when << ": every system of a whole page is shown";
  // The page returns the different counts it met, so the list has one entry only when all
  // signatures agree. A page left over in another key would give two, such as 0 and 2.
  EXPECT_EQ(seen["sharps"], json::array({sharps})) << when << ": the sharps of every key signature of every page";
}

// A long score shows its first page from a layout of its start before the
// whole score is laid out; the whole layout then stands: the same first
// page, every note on some page. Two quick transpositions end in the key
// of the second on every page.
TEST_F(PlayerPage, ALongScoreShowsItsFirstPageFirstAndEveryPageAfter) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1");
  json notes = readJson(documents / "Catalog/Long.notes.json");
  // The score is noted as absent at the moment the first notes are on screen, which shows that the
  // page did not wait for the full layout. After the load is counted, page 1 is asked of the
  // engraver again and parsed outside the document, so the comparison does not touch what is
  // shown.
  json first = page.run(R"(
    const p = await page();
    const t = await text('Long.musicxml');
    if (!window.__player.loadScoreXML(t)) throw new Error('refused');
    await until(() => document.querySelector('#score g.note'), 30000, 'the first page');
    const before = !p.player.score;
    await until(() => p.player.loads > 0, 30000, 'the whole score');
    const ids = (root) => [...root.querySelectorAll('g.note')].map((g) => g.id).sort();
    const shown = ids(document.querySelector('.page[data-page="1"]'));
    const { svg } = await p.engraver.page(1);
    const whole = ids(new DOMParser().parseFromString(svg, 'image/svg+xml'));
    return { before, same: JSON.stringify(shown) === JSON.stringify(whole), onFirst: shown.length, pages: p.scoreView.count };
  )");
  EXPECT_TRUE(first["before"]) << "the first page came before the whole layout";
  // The ids are sorted before they are compared, so this is about which notes stand on the page
  // and not the order they are drawn in.
  EXPECT_TRUE(first["same"]) << "the first page shown is the whole layout's";
  EXPECT_GT(first["onFirst"], 0);
  // Rules out that what came first was already the whole score.
  EXPECT_LT(first["onFirst"], notes.size() / 2);
  EXPECT_GE(first["pages"], 3);

  expectEveryPage(page, notes.size(), 0, "in the written key");

  // Going back to page 1 undoes the walk through the pages. The second press follows as soon as
  // the first redraw is seen, without waiting for the layout of the whole score in that key. The
  // last wait asks for two redraws more than at the start, so the redraw of the first press alone
  // cannot end it.
  json moved = page.run(R"(
    const p = await page();
    p.scoreView.showPage(1);
    const before = performance.getEntriesByName('redrawn').length;
    press('transpose-up');
    await until(() => performance.getEntriesByName('redrawn').length > before, 20000, 'the first redraw');
    press('transpose-up');
    await until(() => performance.getEntriesByName('redrawn').length > before + 1 && !p.scoreView.held, 30000, 'the whole layout');
    return document.getElementById('transpose').textContent;
  )");
  EXPECT_EQ(moved, "+2");
  // Pages laid out for the first press would carry one sharp a key signature fewer and show up
  // here.
  expectEveryPage(page, notes.size(), 2, "at +2");

  // Back down to the written key: the page in view is the one drawn in that
  // key before, and once the whole layout is done every page is too.
  json back = page.run(R"(
    const p = await page();
    p.scoreView.showPage(1);
    const before = performance.getEntriesByName('redrawn').length;
    press('transpose-down');
    press('transpose-down');
    await until(() => performance.getEntriesByName('redrawn').length > before, 20000, 'the redraw');
    const shown = p.scoreView.pages[0].svg;
    const sharps = [...shown.querySelectorAll('g.keySig')].map((s) => s.querySelectorAll('g.keyAccid').length);
    const onFirst = shown.querySelectorAll('g.note').length;
    await until(() => !p.scoreView.held, 30000, 'the whole layout');
    return { sharps: [...new Set(sharps)], onFirst, label: document.getElementById('transpose').textContent };
  )");
  // The signatures and the notes were taken from the page right after the redraw, before the wait
  // for the whole layout, so these two checks are about the quick drawing.
  EXPECT_EQ(back["sharps"], json::array({0}));
  EXPECT_EQ(back["onFirst"], first["onFirst"]) << "the first page as it was drawn in the written key";
  // Zero is shown without a sign, unlike +2.
  EXPECT_EQ(back["label"], "0");
  expectEveryPage(page, notes.size(), 0, "back in the written key");
}

// Once a long score is laid out, the page keeps its pages and a fresh
// engraver takes the score over, for the engraver's memory never shrinks:
// every page still shows, and the fresh one lays the score out in a new
// key and at a new width, each time handing over again.
TEST_F(PlayerPage, ALongScoreLaidOutGoesToAFreshEngraverAndEveryPageStillShows) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1");
  json notes = readJson(documents / "Catalog/Long.notes.json");
  // The worker is kept in a variable before the load, so that the one in use afterwards can be
  // told apart by identity. The engraver's setting also has to be in place before the score comes
  // in.
  json handed = page.run(R"(
    const p = await page();
    p.engraver.handOverFrom = 2;
    const first = p.engraver.worker;
    await load('Long.musicxml');
    await until(() => p.engraver.handOvers > 0, 30000, 'the hand-over');
    return { fresh: p.engraver.worker !== first, kept: p.engraver.kept.pages.length, pages: p.scoreView.count };
  )");
  EXPECT_TRUE(handed["fresh"]) << "a fresh worker took the score over";
  EXPECT_GE(handed["pages"], 3);
  // A page missing from the kept ones could not be shown later, as the old engraver that drew it
  // is no longer used.
  EXPECT_EQ(handed["kept"], handed["pages"]);
  // Walking through all the pages after the hand-over shows that the kept drawings are whole.
  expectEveryPage(page, notes.size(), 0, "from the kept pages");

  // The count is read before the presses, so the hand-over after the first load cannot satisfy the
  // wait. The held view is waited for too, because both must be settled before the pages are
  // walked through.
  json moved = page.run(R"(
    const p = await page();
    p.scoreView.showPage(1);
    const before = p.engraver.handOvers;
    press('transpose-up');
    press('transpose-up');
    await until(() => p.engraver.handOvers > before && !p.scoreView.held, 30000, 'the layout in the new key');
    return document.getElementById('transpose').textContent;
  )");
  EXPECT_EQ(moved, "+2");
  // Every page has to carry the new key, so none of the drawings kept for the written key may
  // still be in use.
  expectEveryPage(page, notes.size(), 2, "at +2, laid out by the fresh engraver");

  // Read before the window changes: if it were read afterwards, a quick hand-over could already be
  // counted and the wait below would look for one more that does not come.
  json before =
      page.run("const p = await page(); return { handOvers: p.engraver.handOvers, pages: p.scoreView.count };");
  page.resize(640, 760);
  // The earlier count is written into the script as a number: with 2 hand-overs before, the
  // condition reads handOvers > 2.
  json narrow = page.run(R"(
    const p = await page();
    await until(() => p.engraver.handOvers > )" +
                         before["handOvers"].dump() + R"(, 30000, 'the layout at the new width');
    return p.scoreView.count;
  )");
  EXPECT_GT(narrow, before["pages"]) << "a narrower view takes more pages";
  // The change of width must not lose the transposition, so two sharps are still expected.
  expectEveryPage(page, notes.size(), 2, "at the new width");

  // A key pressed while the engraver hands over is drawn by the old one,
  // and only the layout in that key is handed over.
  json overtaken = page.run(R"(
    const p = await page();
    p.scoreView.showPage(1);
    const before = p.engraver.handOvers;
    press('transpose-down');
    await until(() => p.engraver.handingOver, 30000, 'the hand-over in the key pressed first');
    press('transpose-down');
    await until(() => p.engraver.handOvers > before && !p.engraver.handingOver && !p.scoreView.held, 30000, 'the layout in the key pressed last');
    return { handOvers: p.engraver.handOvers - before, label: document.getElementById('transpose').textContent };
  )");
  // From +2, two presses down end at the written key, so the key pressed during the hand-over was
  // not lost.
  EXPECT_EQ(overtaken["label"], "0");
  // The second press is made only once the engraver says it is handing over. If that hand-over had
  // gone through as well, the count would have risen by 2.
  EXPECT_EQ(overtaken["handOvers"], 1) << "the hand-over the second key overtook was dropped";
  // A page kept from the layout for +1 would show one sharp here.
  expectEveryPage(page, notes.size(), 0, "in the key pressed during a hand-over");
}

// The loads follow one another on a single page, so each step starts from the place and the
// playing state the one before left. The refusals come after them, with a score already on the
// page.
TEST_F(PlayerPage, StreamsKeepsItsPlaceAndRefusesWhatItCannotRead) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1");
  // Waits until the page is ready, so that the messages it sends on starting are there to be read.
  ASSERT_EQ(page.run("await page(); return true;"), true);
  bool close = false;
  // The whole message is compared, so one that turned the close control on would not count.
  for (const auto& m : page.messages()) close |= m == json{{"type", "close"}, {"on", false}};
  EXPECT_TRUE(close) << "without native navigation the page draws its own Back and hides the close control";

  // A live reading: first nothing, then the pages read so far, then all.
  json streaming = page.run(R"(
    const p = await page();
    press('count-in');
    window.__player.awaitScore();
    const waiting = status();
    const ok = await load('Eight.musicxml', 'replace', true);
    const more = status();
    window.__player.seekSeconds(5.3);
    await load('Hymn.musicxml', 'replace', true);
    const kept = p.currentTime();
    await load('Hymn.musicxml', 'replace', false);
    const done = status();
    window.__player.seekSeconds(9.25);
    window.__player.play();
    await until(() => p.sound.isPlaying() && p.currentTime() > 9300, 30000, 'the play');
    await wait(400);
    const before = p.currentTime();
    await load('Hymn.musicxml', 'replace', true);
    // Where the playing score was when the new one took over, and where the
    // new one took it up.
    const expected = p.player.carried.left;
    const whilePlaying = p.player.carried.took;
    window.__player.pause();
    const paused = !p.sound.isPlaying();
    await load('Short.musicxml', 'replace', true);
    return { waiting, ok, more, kept, done, before, expected, whilePlaying, paused, end: p.player.score.timeline.end, clamped: p.currentTime() };
  )",
                            // Five layouts and the sound bank: on a busy machine each layout alone may take seconds.
                            180);
  // The status is read straight after the call, before any score is given.
  EXPECT_EQ(streaming["waiting"], "The first page is being read\u2026");
  EXPECT_EQ(streaming["ok"], true);
  // The third argument of load tells that more pages will follow, and the status goes on saying so
  // after the score is shown.
  EXPECT_NE(streaming["more"].get<std::string>().find("Reading more pages\u2026"), std::string::npos);
  // The place was set to 5.3 s in the shorter score and nothing was playing, so the score that
  // replaced it has to stand at the same time.
  EXPECT_NEAR(streaming["kept"].get<double>(), 5300, 100);
  // The same score loaded as the last one clears the status.
  EXPECT_EQ(streaming["done"], "");
  // The time before the load is only a lower bound, since playing goes on while the new text is
  // read. The place at which the old score was left is therefore taken from the player itself.
  EXPECT_GE(streaming["expected"].get<double>(), streaming["before"].get<double>())
      << "it played on while the text was read";
  // The new score has to go on where the old one stopped, within 100 ms, and not where the load
  // began or at the start.
  EXPECT_NEAR(streaming["whilePlaying"].get<double>(), streaming["expected"].get<double>(), 100);
  EXPECT_EQ(streaming["paused"], true);
  // The short score ends at 4 s, while the place was past 9 s, so the time is brought back to the
  // end and not kept beyond it.
  EXPECT_EQ(streaming["end"], 4000);
  EXPECT_EQ(streaming["clamped"], 4000);

  // Texts that cannot be read: refused, said so with the reason, nothing posted.
  const struct {
    const char* script;  // gives the text
    // Part of the status text that names the cause, so that a text refused for another reason
    // fails the case.
    const char* reason;
  } cases[] = {
      {"''", "The score is empty."},
      {"'this is not a score'", "The text is not XML."},
      {"'<?xml version=\"1.0\"?><html><body/></html>'", "its root element is <html>"},
      {"'<score-partwise version=\"4.0\"><part-list/></score-partwise>'", "The score has no parts."},
      {"'<!DOCTYPE score-partwise [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><score-partwise><part "
       "id=\"P1\">&x;</part></score-partwise>'",
       "external entity"},
      {"'<score-partwise><part>' + 'x'.repeat(64 * 1024 * 1024) + '</part></score-partwise>'", "larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the empty list checked at the end speaks of this text alone.
    page.forgetMessages();
    // The case is pasted in as an expression and worked out in the page, so the largest text need
    // not be sent there: 67,108,864 letters and 46 characters of tags, just over 64 MiB. The short
    // wait gives a message that should not come the time to arrive.
    json r = page.run(std::string("const t = ") + c.script +
                      "; const ok = window.__player.loadScoreXML(t); await wait(50); return { ok, status: status() };");
    EXPECT_EQ(r["ok"], false) << c.reason;
    std::string said = r["status"].get<std::string>();
    // The general sentence and the reason are looked for separately, so the words between them may
    // change.
    EXPECT_NE(said.find("This score could not be read."), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_TRUE(page.messages().empty()) << c.reason;
  }
  // One that only reading finds out; the next good score loads all the same.
  json recovered = page.run(R"(
    const p = await page();
    const failed = p.player.failures;
    const broken = (await text('Hymn.musicxml')).replace('</measure>', '</note>');
    const took = window.__player.loadScoreXML(broken);
    await until(() => p.player.failures > failed, 20000, 'the failure');
    const said = status();
    await load('Hymn.musicxml');
    await drawnNear();
    return { took, said, notes: document.querySelectorAll('g.note').length, after: status() };
  )");
  // The page notices this text only while reading it, so the test waits for the count of failures
  // to rise. Replacing one closing tag by another leaves the elements wrongly nested.
  EXPECT_NE(recovered["said"].get<std::string>().find("This score could not be read."), std::string::npos);
  // All 384 notes, four parts of 96, are in the document again after the failure.
  EXPECT_EQ(recovered["notes"], 384);
  // On a busy machine the audio output may not have answered the play above in
  // time, and the page then says so; that note is not about the score.
  const std::string after = recovered["after"].get<std::string>();
  // Only these two texts pass, so a complaint about the broken score that stayed after the good
  // one would fail.
  EXPECT_TRUE(after.empty() || after == "There is no sound: no audio output runs. The score follows without it.")
      << after;
  EXPECT_EQ(page.run("return (await page()).violations;"), json::array());
}

TEST_F(PlayerPage, PrintedPagesShowTheMarkersOnTheInk) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // The address of the state document is percent-encoded because it has a colon and slashes of its
  // own and stands inside a query.
  PageSession page(actor, server,
                   "?open=off&lyrics=1&opening=printed&state=chorvale%3A%2F%2Fplayer%2Fmodules%2FHymn.musicxml.json");
  json points = readJson(documents / "Catalog/Hymn.points.json");
  // Measuring waits for the picture to be decoded and for two animation frames, so its box has its
  // final size. Each marker is then given by its centre, relative to the corner of the picture,
  // which makes the numbers independent of where the card stands in the window.
  json shown = page.run(R"(
    await load('Hymn.musicxml');
    const p = await page();
    await until(() => document.querySelector('.picture-card img')?.complete && !document.getElementById('printed').hidden, 20000, 'the picture');
    window.__player.seekSeconds(4.51);
    await until(() => document.querySelectorAll('.marker').length === 4, 5000, 'the markers');
    const img = document.querySelector('.picture-card img');
    await img.decode();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = img.getBoundingClientRect();
    const markers = [...document.querySelectorAll('.marker')].map((m) => {
      const r = m.getBoundingClientRect();
      return { ordinal: Number(m.dataset.ordinal), x: r.left + r.width / 2 - box.left, y: r.top + r.height / 2 - box.top };
    });
    return {
      markers, shown: box.width, natural: img.naturalWidth, shades: document.querySelectorAll('.bar-shade').length,
      accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
      engravedHidden: document.getElementById('score').hidden,
    };
  )");
  json hymn = readJson(documents / "Catalog/Hymn.notes.json");
  // With no markers the loop below would check nothing.
  ASSERT_EQ(shown["markers"].size(), 4u);
  EXPECT_EQ(shown["natural"], 1800) << "the picture comes at 1.5 times the plate page";
  // The points are given in the plate's own units and the markers in units of the page. A plate
  // 1200 wide shown 600 wide would give 0.5, and a point at x = 300 would be expected at 150.
  double scale = shown["shown"].get<double>() / points["width"].get<double>();
  for (const auto& m : shown["markers"]) {
    // The marker carries the note's ordinal, which is its index in the list of notes.
    const auto& note = hymn[m["ordinal"].get<size_t>()];
    // Points are filed under part, bar and beat: the alto's note here is P2/3/2.
    std::string name = note["part"].get<std::string>() + "/" + std::to_string(note["bar"].get<int>()) + "/" +
                       std::to_string(note["beat"].get<int>());
    const auto& p = points["points"][name];
    EXPECT_NEAR(m["x"].get<double>(), p["x"].get<double>() * scale, 2) << name;
    EXPECT_NEAR(m["y"].get<double>(), p["y"].get<double>() * scale, 2) << name;
    // The seek to 4.51 s falls in bar 3, beat 2, so a marker for a note of any other beat is wrong
    // even if it sits well on its own ink.
    EXPECT_EQ(note["bar"], 3);
    EXPECT_EQ(note["beat"], 2);
  }
  // The four voices share the bar, so it is shaded once and not once for each marker.
  EXPECT_EQ(shown["shades"], 1);
  EXPECT_EQ(shown["accent"], "#6e8458") << "the state document's dress";
  // The printed page takes the place of the engraved score, so the two are not shown together.
  EXPECT_EQ(shown["engravedHidden"], true);
  EXPECT_GT(page.screenshot("player-printed.png"), 0.02);
  EXPECT_EQ(page.run("return (await page()).violations;"), json::array());
}

TEST_F(PlayerPage, FitsANarrowWindowAndEveryControlCanBeReached) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // The page starts with Playback open and 420 wide, the narrow case in which that page and the
  // part's menu have to share the room.
  PageSession page(actor, server, "?open=on&lyrics=1", 420, 800);
  // Controls inside something hidden are left out, since they are not meant to be reached now. Of
  // the others, each must take the focus, be enabled, have a name and a size, and end within the
  // window, with one unit allowed for rounding. A menu entry counts as covered when the element
  // found at its centre is neither the entry nor something in it.
  json narrow = page.run(R"(
    await load('Hymn.musicxml');
    press('part');
    await wait(350);
    const sheet = document.getElementById('playback').getBoundingClientRect();
    const score = document.getElementById('score');
    const controls = [...document.querySelectorAll('[data-control]')].filter((c) => !c.closest('[hidden]'));
    const unreachable = controls.filter((c) => {
      const r = c.getBoundingClientRect();
      const label = c.getAttribute('aria-label') || c.textContent.trim();
      return c.tabIndex < 0 || c.disabled || !label || r.width === 0 || r.height === 0 || r.right > innerWidth + 1;
    }).map((c) => c.dataset.control);
    const onBar = ['play', 'part'].map((n) => control(n).closest('.bar') !== null && control(n).getBoundingClientRect().right <= innerWidth);
    // The part's menu, opened over the Playback sheet, is not covered by it.
    const coveredItems = [...document.querySelectorAll('#part-menu button')].filter((b) => {
      const r = b.getBoundingClientRect();
      return !b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    }).map((b) => b.textContent.trim());
    return {
      width: innerWidth, sheet: sheet.width, scrollsAcross: document.documentElement.scrollWidth > innerWidth || score.scrollWidth > score.clientWidth,
      controls: controls.length, unreachable, onBar, coveredItems, textFields: document.querySelectorAll('input[type="text"], textarea, [contenteditable]').length,
    };
  )");
  EXPECT_EQ(narrow["width"], 420);
  EXPECT_EQ(narrow["sheet"], 420) << "below 600 points the Playback page is a sheet across the width";
  EXPECT_EQ(narrow["scrollsAcross"], false);
  // Keeps the empty list expected next from passing because hardly any control was found.
  EXPECT_GT(narrow["controls"], 20);
  EXPECT_EQ(narrow["unreachable"], json::array());
  // One answer for play and one for part: each stands on the bar and ends inside the window.
  EXPECT_EQ(narrow["onBar"], json::array({true, true}));
  EXPECT_EQ(narrow["coveredItems"], json::array());
  EXPECT_EQ(narrow["textFields"], 0);
  EXPECT_GT(page.screenshot("player-narrow.png"), 0.02);
}

// A notice takes a band of its own under the bar: it covers no note, nor the
// Playback page's Close button, and the band goes when the notices do. The
// cursor stays on its page, and the map shows nothing of the score between
// itself and the bar.
TEST_F(PlayerPage, NoticesAndTheCursorLeaveTheMusicClear) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // The generated piano is chosen, and the two notices are put up by the test itself with the
  // page's own call.
  PageSession page(actor, server,
                   "?open=off&lyrics=1&sound=generated&state=chorvale%3A%2F%2Fplayer%2Fmodules%2FHymn.musicxml.json");
  // The cursor, the staff lines and the page breaks are measured before the notices appear. The
  // hymn is then loaded again under them, so that its layout is made while the band is there. A
  // note counts as hidden when the element found at its centre belongs to the notices.
  json r = page.run(R"(
    await load('Hymn.musicxml');
    const p = await page();
    await drawnNear();
    window.__player.seekSeconds(0);
    await wait(50);
    const frame = () => new Promise((f) => requestAnimationFrame(() => requestAnimationFrame(f)));
    const bar = document.querySelector('.bar').getBoundingClientRect();
    const box = (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom, left: b.left, right: b.right }; };
    const covered = (e, by) => { const b = e.getBoundingClientRect(); return by.contains(document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2)); };
    const firstSystem = () => [...document.querySelector('.page svg g.system').querySelectorAll('g.note')];
    const lines = [...document.querySelector('.page svg g.system g.measure').querySelectorAll(':scope > g.staff > path')].map((l) => l.getBoundingClientRect().top);
    const laid = () => [p.scoreView.count, document.querySelector('.page svg').querySelectorAll('g.system').length];
    const before = laid();
    const cursor = box(document.querySelector('.cursor'));
    const firstPage = box(document.querySelector('.page'));
    const status = document.getElementById('status');
    p.say('sound', 'There is no sound: no audio output runs. The score follows without it.');
    p.say('mic', 'The microphone could not start', 'The run plays, but is not scored.');
    await frame();
    // Read again under the notices: the same pages, the same systems on the first.
    await load('Hymn.musicxml');
    await drawnNear();
    const under = laid();
    window.__player.seekSeconds(0);
    await frame();
    return { before, under, bar: bar.bottom, cursor, firstPage, lines: [Math.min(...lines), Math.max(...lines)], notes: firstSystem().length, notice: box(status), hidden: firstSystem().filter((n) => covered(n, status)).length };
  )");
  // Everything below reads fields by name, so a run that returned nothing has to stop the test
  // here.
  ASSERT_TRUE(r.is_object());
  // The lower edge of the bar, measured before the notices came; the last check on the score's
  // place uses it again.
  const double bar = r["bar"];
  // The cursor at the first beat spans the four staves, a staff space beyond, within its page.
  EXPECT_GE(r["cursor"]["top"].get<double>(), r["firstPage"]["top"].get<double>());
  // The top line of the first staff, less about 7 for one staff space, with 3 to spare for
  // rounding and line width.
  EXPECT_NEAR(r["cursor"]["top"].get<double>(), r["lines"][0].get<double>() - 7, 3) << r.dump();
  EXPECT_NEAR(r["cursor"]["bottom"].get<double>(), r["lines"][1].get<double>() + 7, 3) << r.dump();
  // The hymn's first system holds seven bars of four voices in quarter notes.
  EXPECT_EQ(r["notes"], 112);
  // The band begins below the bar, so the controls there stay free.
  EXPECT_GE(r["notice"]["top"].get<double>(), bar);
  EXPECT_EQ(r["hidden"], 0) << r["notice"].dump();
  // Compares the number of pages and of systems on the first page: a view made shorter by the band
  // could otherwise lead to a new layout.
  EXPECT_EQ(r["under"], r["before"]) << "a notice moves no page break";
  EXPECT_GT(page.screenshot("player-notice.png"), 0.02);

  // The notices of the run before are still up, so Close is tested under them. The map is probed
  // every 4 units across and every unit down, from the bar to 3 units inside the map, first with
  // the notices and then without. Of the points where the score shows, at most five are returned,
  // to keep a failure readable.
  json after = page.run(R"(
    const p = await page();
    const frame = () => new Promise((f) => requestAnimationFrame(() => requestAnimationFrame(f)));
    const box = (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom, left: b.left, right: b.right }; };
    const covered = (e, by) => { const b = e.getBoundingClientRect(); return by.contains(document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2)); };
    const bar = document.querySelector('.bar').getBoundingClientRect();
    const status = document.getElementById('status');
    press('playback');
    await frame();
    const closeCovered = covered(control('playback-close'), status);
    press('playback-close');
    // Points under the bar and down into the map where the score shows.
    const map = document.getElementById('map');
    const score = document.getElementById('score');
    const showing = () => {
      const out = [];
      for (let x = 2; x < innerWidth; x += 4) {
        for (let y = Math.floor(bar.bottom); y < box(map).top + 3; y++) if (score.contains(document.elementFromPoint(x, y))) out.push([x, y]);
      }
      return out.slice(0, 5);
    };
    press('map');
    await frame();
    const withNotices = showing();
    p.say('sound', '');
    p.say('mic', '');
    await frame();
    const without = showing();
    press('map');
    await frame();
    return { closeCovered, gaps: [withNotices, without], scoreTop: box(score).top };
  )");
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["closeCovered"], false);
  // Two empty lists: no point of the score shows between bar and map, with the notices or without
  // them.
  EXPECT_EQ(after["gaps"], json::array({json::array(), json::array()}));
  // The score's top has to meet the bar exactly again, so no remnant of the band may stay.
  EXPECT_DOUBLE_EQ(after["scoreTop"].get<double>(), bar) << "the band goes with the notices";
  EXPECT_EQ(page.run("return (await page()).violations;"), json::array());
}

// Readiness must not hang on the engraver: the run begins by waiting for the page, and it would
// not get further if that wait were not fulfilled.
TEST_F(PlayerPage, WithoutItsEngraverItIsStillReadyAndSaysWhy) {
  PageServer server(actor, playerWebFolder(), documents.path());
  // Hidden before the page is opened, so that its first request for the module already fails.
  server.hidden.insert("vendor/verovio/verovio-module.mjs");
  PageSession page(actor, server, "?open=off&lyrics=1");
  json r = page.run(R"(
    await page();
    return { status: status(), took: window.__player.loadScoreXML(await text('Hymn.musicxml')) };
  )");
  EXPECT_NE(r["status"].get<std::string>().find("The score view could not start"), std::string::npos) << r["status"];
}

// The engraver's pages are cleaned before they enter the page: what a
// recognised title could smuggle in is gone, the drawing stays.
TEST_F(PlayerPage, DrawnPagesKeepTheirDrawingAndLoseWhatCouldRunOrLeave) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off");
  // The raw string has a delimiter of its own because the script contains a closing bracket
  // followed by a quote, which would end a plain one.
  json r = page.run(R"js(
    await page();
    const { sanitizedSvg } = await import('./sanitize.mjs');
    const ns = 'http://www.w3.org/' + '2000/svg';
    const svg = sanitizedSvg(`<svg xmlns="${ns}" xmlns:h="http://www.w3.org/1999/xhtml" onload="x()">` +
      '<g class="note" onclick="x()"><path d="M0 0L1 1"/></g><script>x()</script>' +
      '<foreignObject><h:div>html</h:div></foreignObject><h:iframe/>' +
      '<use href="#ok"/><use href="https://example.org/#a"/><image href="data:,x" style="fill:red"/></svg>');
    return {
      root: svg && svg.getAttribute('onload'),
      kept: svg && [...svg.querySelectorAll('*')].map((e) => e.localName),
      links: svg && [...svg.querySelectorAll('use')].map((e) => e.getAttribute('href')),
      styled: svg && svg.querySelector('[style]') !== null,
      html: sanitizedSvg('<svg><g/></svg>'),
      broken: sanitizedSvg('<svg xmlns="' + ns + '"><g></svg>'),
    };
  )js");
  // A drawing refused as a whole would give null here too; the list of kept elements in the next
  // check tells the two apart.
  EXPECT_EQ(r["root"], nullptr);
  // The list is in document order. The script, the foreign object with its content and the frame
  // are gone, while the group, the path, both uses and the image stay.
  EXPECT_EQ(r["kept"], json::array({"g", "path", "use", "use", "image"}));
  // A reference inside the drawing stays. One that leads out of it is removed, but its element
  // remains, hence the null.
  EXPECT_EQ(r["links"], json::array({"#ok", nullptr}));
  EXPECT_EQ(r["styled"], false);
  EXPECT_EQ(r["html"], nullptr) << "an svg root outside the SVG namespace is no drawing";
  // The group is not closed, so the text is not well-formed XML and gives no drawing at all.
  EXPECT_EQ(r["broken"], nullptr);
}

TEST_F(PlayerPage, ReadsOutItsMarksAndTellsEachControlsFirstUse) {
  PageServer server(actor, playerWebFolder(), documents.path());
  PageSession page(actor, server, "?open=off&lyrics=1&perf=1");
  // Two controls are pressed twice on purpose, to see that the second use is not told. The last
  // wait makes sure the first page's mark has been made before the messages are read.
  page.run(R"(
    await load('Eight.musicxml');
    for (const name of ['playback', 'tempo-up', 'tempo-up', 'playback-close', 'playback']) press(name);
    await until(() => document.getElementById('readout').textContent.includes('first-page='), 10000, 'the readout');
  )");
  // The inner pair of names stays an array, since an object would need pairs within it. The
  // message is then compared as a whole.
  json orientations = {
      {"type", "signal"},
      {"v", 1},
      {"signal", {{"name", "orientations"}, {"style", "lesson"}, {"orientations", {"landscape", "portrait"}}}}};
  std::vector<std::string> used;
  int orientationsSent = 0;
  bool perf = false;
  for (const auto& m : page.messages()) {
    if (m == orientations) ++orientationsSent;
    // The controls are collected in the order they are told, which is the order of their first
    // use.
    if (m.value("type", "") == "signal" && m["signal"]["name"] == "used") used.push_back(m["signal"]["control"]);
    if (m.value("type", "") == "perf") {
      // These fields are asked of every such message, while the first page's mark need appear in
      // only one of them.
      for (const char* key : {"t", "playing", "q", "line", "raf"}) EXPECT_TRUE(m.contains(key)) << key << " in " << m;
      perf |= m["line"].get<std::string>().find("first-page=") != std::string::npos;
    }
  }
  // Exactly one: neither loading a score nor opening Playback may send it again.
  EXPECT_EQ(orientationsSent, 1);
  // From playback, tempo-up, tempo-up, playback-close, playback the repeats fall away and three
  // remain.
  EXPECT_EQ(used, (std::vector<std::string>{"playback", "tempo-up", "playback-close"})) << "each control once";
  EXPECT_TRUE(perf) << "a perf message at the first page's mark";
}

}  // namespace
