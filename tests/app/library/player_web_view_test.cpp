/*
 * Checks how the native side talks to the player page in a fake web view: which scripts it sends,
 * when, and what it does with the answers. Loading a page starts a chain: the bootstrap, then a
 * readiness probe repeated until it answers true, then the score, then a page-drawn notice 0.32 s
 * later. PlayerPage holds the fakes and observes the notices, while commandOf() turns score
 * scripts into short names the tests can compare. Answers have to be put in the fake's results
 * before the step that asks for them, and time moves on through actor->advance.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "player/native_nav.hpp"
#include "player/page_message.hpp"
#include "library/player_web_view.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

using platform::ScriptResult;
using platform::Seconds;
using platform::fake::FakeWebView;
using AppliedKind = PlayerWebCoordinator::Applied::Kind;
using Applied = PlayerWebCoordinator::Applied;

const std::string kPlayerPage = "chorvale://player/index.html?open=off&lyrics=1&nav=native";
// These texts serve as keys for the fake's answers and for counting, so they have to equal the
// scripts the coordinator sends, character for character.
const std::string kProbe = "window.__chorvaleReady === true";
// The double negation gives a Boolean in any case: a page that has not defined the function
// answers false, not undefined.
const std::string kEscape = "!!(window.__chorvaleEscape && window.__chorvaleEscape())";
const std::string kToggle = "window.__chorvaleTogglePlay && window.__chorvaleTogglePlay()";
const std::string kPlay = "window.__player && window.__player.play && window.__player.play()";

// What a score script asks of the page, read from its text.
std::string commandOf(const std::string& script) {
  // A reset is the jump to 0 followed by the pause, in that order and written exactly so.
  bool reset = script.find("window.__player.seekSeconds(0); window.__player.pause();") != std::string::npos;
  // No test expects "load without reset", so a load that left out the reset would fail its row
  // with a name that says why.
  if (script.find("window.__player.loadScoreXML(") != std::string::npos) return reset ? "load" : "load without reset";
  if (script.find("window.__player.replaceScoreXML(") != std::string::npos) {
    std::string more = script.find("{ more: true }") != std::string::npos ? " more" : "";
    return (reset ? "replace+reset" : "replace") + more;
  }
  if (script.find("window.__player.awaitScore()") != std::string::npos) return "await";
  // The bootstrap, the probe and the key scripts fall through to here, and commands() leaves them
  // out.
  return "";
}

struct PlayerPage {
  testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeWebViews> views = std::make_shared<platform::fake::FakeWebViews>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  platform::NotificationCentre centre;
  std::vector<std::string> notices;  // "drawn <identity>", "escape left"
  // Declared after the centre and the notices, so the observations are gone before either of the
  // things they use.
  std::vector<platform::NotificationCentre::Observation> observations;

  PlayerPage() {
    observations.push_back(centre.observe(kPlayerPageDrawnNotice, [this](const platform::Notification& n) {
      const auto* identity = n.value<std::string>(kPageDrawnCoordinatorKey);
      // A notice without an identity is recorded as "drawn ?", so it fails a comparison visibly
      // instead of being lost.
      notices.push_back("drawn " + (identity ? *identity : std::string("?")));
    }));
    observations.push_back(centre.observe(kPlayerEscapeLeftNotice,
                                          [this](const platform::Notification&) { notices.push_back("escape left"); }));
  }

  // The centre is passed by address, so the web view must not outlive this fixture; the tests
  // declare the fixture first.
  PlayerWebEnvironment environment() {
    PlayerWebEnvironment e;
    e.mainActor = actor;
    e.webViews = views;
    e.settings = settings;
    e.notifications = &centre;
    e.host.mainActor = actor;
    e.host.audio = audio;
    e.host.settings = settings;
    e.host.notifications = &centre;
    return e;
  }
  std::unique_ptr<PlayerWebView> open(std::optional<PlayerScore> score) {
    return std::make_unique<PlayerWebView>(std::move(score), kPlayerPage, nullptr, environment());
  }
  // The view made last. Once a test opens a second one this means the newer, so a reference to the
  // first has to be taken before that.
  FakeWebView& view() { return *views->made.back(); }
  // The score scripts evaluated so far, as commands.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const auto& s : view().scripts)
      if (auto c = commandOf(s); !c.empty()) out.push_back(c);
    return out;
  }
  // Counts scripts equal to the whole text, not ones that merely contain it.
  int count(const std::string& script) {
    return static_cast<int>(std::count(view().scripts.begin(), view().scripts.end(), script));
  }
};

TEST(PlayerWebView, TheViewIsMadeForThePlayerPage) {
  PlayerPage p;
  auto web = p.open(PlayerScore::complete("<score/>"));
  auto& view = p.view();
  EXPECT_EQ(view.loads, std::vector<std::string>{kPlayerPage});
  EXPECT_TRUE(view.configuration.schemeHandlers.count("chorvale"));
  // The page's requests are answered by the very handler the web view owns.
  EXPECT_EQ(view.configuration.schemeHandlers.at("chorvale"), web->schemeHandler());
  EXPECT_TRUE(view.configuration.messageHandlers.count("chorvale"));
  EXPECT_TRUE(view.configuration.mediaPlaysWithoutUserAction);
  EXPECT_TRUE(view.configuration.transparent);
  EXPECT_EQ(view.configuration.navigationSchemes, std::set<std::string>{"chorvale"});
  EXPECT_EQ(web->coordinator()->host()->webView().get(), &view);
  // The environment names no follower, so the host falls back to the shared one.
  EXPECT_EQ(web->coordinator()->host()->orientation, PlayerOrientationFollower::shared());

  // Loaded: the bootstrap first, the probe, and the view takes the keys.
  view.finishLoad();
  ASSERT_GE(view.scripts.size(), 2u);
  // The bootstrap must run before the probe, because it sets the flag the probe reads.
  EXPECT_EQ(view.scripts[0], PlayerWebView::bootstrapScript());
  EXPECT_EQ(view.scripts[1], kProbe);
  EXPECT_EQ(view.focusCount, 1);
}

// Each row: the scores handed over before, then one more score; what that
// one sends and what the coordinator then holds.
TEST(PlayerWebView, WhatEachScoreHandsOver) {
  using S = PlayerScore;
  // The rows rest on two things the coordinator remembers: the kind of score last sent, and for a
  // partial one its revision and whether more is to come. In "the run ends" the revision stays 2
  // but more turns false, so a final "replace" goes out. In "the same revision" neither differs,
  // and the text "changed" is not sent.
  const struct {
    const char* name;
    std::vector<S> before;
    S score;
    const char* command;  // "" for none
    Applied after;
  } cases[] = {
      {"complete after complete", {S::complete("a")}, S::complete("b"), "", {AppliedKind::complete}},
      {"complete first", {}, S::complete("a"), "load", {AppliedKind::complete}},
      {"complete after awaiting", {S::partial({}, 0, true)}, S::complete("a"), "load", {AppliedKind::complete}},
      {"complete after partial", {S::partial("p", 1, true)}, S::complete("a"), "load", {AppliedKind::complete}},
      {"partial first", {}, S::partial("p", 1, true), "replace+reset more", {AppliedKind::partial, 1, true}},
      {"partial after awaiting",
       {S::partial({}, 0, true)},
       S::partial("p", 1, true),
       "replace+reset more",
       {AppliedKind::partial, 1, true}},
      {"partial after complete",
       {S::complete("a")},
       S::partial("p", 1, true),
       "replace more",
       {AppliedKind::partial, 1, true}},
      {"a new revision",
       {S::partial("p", 1, true)},
       S::partial("q", 2, true),
       "replace more",
       {AppliedKind::partial, 2, true}},
      {"the run ends",
       {S::partial("p", 2, true)},
       S::partial("p", 2, false),
       "replace",
       {AppliedKind::partial, 2, false}},
      {"the same revision",
       {S::partial("p", 2, true)},
       S::partial("changed", 2, true),
       "",
       {AppliedKind::partial, 2, true}},
      {"nothing read yet", {}, S::partial({}, 0, true), "await", {AppliedKind::awaiting}},
      {"still nothing", {S::partial({}, 0, true)}, S::partial({}, 1, true), "", {AppliedKind::awaiting}},
      {"nothing after complete", {S::complete("a")}, S::partial({}, 1, true), "", {AppliedKind::complete}},
      {"nothing after partial",
       {S::partial("p", 1, true)},
       S::partial({}, 2, true),
       "",
       {AppliedKind::partial, 1, true}},
  };
  for (const auto& c : cases) {
    PlayerPage p;
    // The first score goes in with the opening and the later ones through update(). A row with
    // nothing before opens with the score under test itself.
    auto web = p.open(c.before.empty() ? std::optional<S>(c.score) : std::optional<S>(c.before.front()));
    p.view().results[kProbe] = ScriptResult{"true", ""};
    p.view().finishLoad();
    // Starts at 1, since the score at 0 was handed over when the page opened.
    for (std::size_t i = 1; i < c.before.size(); ++i) web->update(c.before[i]);
    auto before = p.commands().size();
    if (!c.before.empty()) web->update(c.score);
    auto commands = p.commands();
    // Leaves out the commands of the earlier scores. When there were none, the tested score's own
    // command is already counted in before, so the slice has to start at 0: for "complete first"
    // before is 1 and the result is still "load".
    std::vector<std::string> sent(commands.begin() + static_cast<long>(c.before.empty() ? 0 : before), commands.end());
    // Looks at the first character: an empty command ends at once and stands for no script at all.
    EXPECT_EQ(sent, *c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(web->coordinator()->applied(), c.after) << c.name;
  }
}

TEST(PlayerWebView, APlayerAssignedLateIsHandedItsScoreOnce) {
  PlayerPage p;
  auto web = p.open(PlayerScore::complete("<score/>"));
  // The page has loaded but its player is not there yet. The first probe goes with the load and
  // the next ones follow every 0.05 s, so the counts run 1, 2, 3 and 4.
  p.view().results[kProbe] = ScriptResult{"false", ""};
  p.view().finishLoad();
  EXPECT_EQ(p.count(kProbe), 1);
  p.actor->advance(Seconds(0.05));
  EXPECT_EQ(p.count(kProbe), 2);
  // An error is "not ready" too.
  p.view().results[kProbe] = ScriptResult{"", "ReferenceError"};
  p.actor->advance(Seconds(0.05));
  EXPECT_EQ(p.count(kProbe), 3);
  EXPECT_FALSE(web->coordinator()->ready());
  p.view().results[kProbe] = ScriptResult{"true", ""};
  p.actor->advance(Seconds(0.05));
  EXPECT_TRUE(web->coordinator()->ready());
  EXPECT_EQ(p.commands(), std::vector<std::string>{"load"});
  // A probe still repeating would have run about 20 more times in this second.
  p.actor->advance(Seconds(1));
  EXPECT_EQ(p.count(kProbe), 4) << "no probe after the page is ready";
  EXPECT_EQ(p.commands(), std::vector<std::string>{"load"});
  // A later complete score waits for the next load.
  web->update(PlayerScore::complete("<other/>"));
  EXPECT_EQ(p.commands().size(), 1u);
}

TEST(PlayerWebView, AReloadStartsOverAndLeavesOneProbe) {
  PlayerPage p;
  auto web = p.open(PlayerScore::complete("<score/>"));
  p.view().results[kProbe] = ScriptResult{"true", ""};
  p.view().finishLoad();
  ASSERT_EQ(p.commands(), std::vector<std::string>{"load"});
  p.view().reload();
  // The state is dropped as soon as the reload starts, before the new page has finished. Otherwise
  // the score would count as applied and the fresh page would stay empty.
  EXPECT_FALSE(web->coordinator()->ready());
  EXPECT_EQ(web->coordinator()->applied(), Applied{});
  p.view().finishLoad();
  // The same score goes out again, as the reloaded page has lost it, and so does the bootstrap.
  EXPECT_EQ(p.commands(), (std::vector<std::string>{"load", "load"}));
  EXPECT_EQ(p.count(PlayerWebView::bootstrapScript()), 2);

  // Three reloads of a page that is never ready: one probe every 0.05 s.
  p.view().results[kProbe] = ScriptResult{"false", ""};
  for (int i = 0; i < 3; ++i) {
    p.view().reload();
    p.view().finishLoad();
  }
  int before = p.count(kProbe);
  for (int step = 0; step < 10; ++step) p.actor->advance(Seconds(0.05));
  // Ten steps of 0.05 s give ten probes from one timer. If each of the three reloads had left its
  // own running, there would be 30 or more.
  EXPECT_EQ(p.count(kProbe) - before, 10);
}

TEST(PlayerWebView, ThePageDrawnNoticeNamesItsCoordinator) {
  PlayerPage p;
  auto first = p.open(PlayerScore::complete("<score/>"));
  // Keeps hold of the first view, because p.view() means the second one further down.
  auto& firstView = p.view();
  firstView.results[kProbe] = ScriptResult{"true", ""};
  firstView.finishLoad();
  // 0.31 s is just short of the delay, and the further 0.01 s completes the 0.32 s.
  p.actor->advance(Seconds(0.31));
  EXPECT_TRUE(p.notices.empty());
  p.actor->advance(Seconds(0.01));
  EXPECT_EQ(p.notices, std::vector<std::string>{"drawn " + first->coordinator()->identity()});

  // A player taken down right after its score went still says so, under
  // its own name, which no other screen takes for its own.
  auto second = p.open(PlayerScore::complete("<score/>"));
  p.view().results[kProbe] = ScriptResult{"true", ""};
  p.view().finishLoad();
  // Taking the view down here does not cancel a notice already due, unlike the probes and play
  // presses in the test of the dismantled view.
  second->dismantle();
  p.actor->advance(Seconds(0.32));
  ASSERT_EQ(p.notices.size(), 2u);
  EXPECT_EQ(p.notices[1], "drawn " + second->coordinator()->identity());
  EXPECT_NE(first->coordinator()->identity(), second->coordinator()->identity());
}

TEST(PlayerWebView, SpaceAndEscape) {
  const struct {
    const char* name;
    // The value as JSON text, then the error. Just the literal true counts as taken: "\"1\"" is a
    // string, truthy in JavaScript, and still leaves the Escape to the app.
    ScriptResult answer;
    bool leaves;
  } cases[] = {
      {"the page takes it", {"true", ""}, false},
      {"the page leaves it", {"false", ""}, true},
      {"the page fails", {"", "TypeError"}, true},
      {"a truthy text", {"\"1\"", ""}, true},
  };
  for (const auto& c : cases) {
    PlayerPage p;
    auto web = p.open(PlayerScore::complete("<score/>"));
    p.view().results[kEscape] = c.answer;
    // The key is reported as handled in each row, also when the page leaves it, because the app
    // then acts on it through the notice. No load is finished first, so Escape does not depend on
    // a ready page.
    EXPECT_TRUE(p.view().press(platform::WebKey::escape)) << c.name;
    EXPECT_EQ(p.notices, c.leaves ? std::vector<std::string>{"escape left"} : std::vector<std::string>{}) << c.name;
  }
  PlayerPage p;
  auto web = p.open(PlayerScore::complete("<score/>"));
  EXPECT_TRUE(p.view().press(platform::WebKey::space));
  EXPECT_EQ(p.count(kToggle), 1);
  // Space has no such way back: it goes to the page and posts nothing.
  EXPECT_TRUE(p.notices.empty());
}

TEST(PlayerWebView, OnlyThePlayerPagesMainFrameGetsTheMicrophone) {
  using T = platform::MediaCaptureType;
  // The first row is the one that is granted. The four after it each change a single field of it,
  // so the camera, the frame and the host are each shown to be enough for a refusal.
  const struct {
    const char* name;
    platform::MediaCaptureRequest request;
    bool granted;
  } cases[] = {
      {"the microphone", {"chorvale", "player", true, T::microphone}, true},
      {"the camera", {"chorvale", "player", true, T::camera}, false},
      {"camera and microphone", {"chorvale", "player", true, T::cameraAndMicrophone}, false},
      {"a frame", {"chorvale", "player", false, T::microphone}, false},
      {"another host", {"chorvale", "other", true, T::microphone}, false},
      {"a web page", {"https", "example.org", true, T::microphone}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PlayerWebCoordinator::mediaDecision(c.request), c.granted) << c.name;
  PlayerPage p;
  auto web = p.open(PlayerScore::complete("<score/>"));
  // The same decision asked through the web view, to show that it is really wired to it.
  EXPECT_TRUE(p.view().decideMedia(cases[0].request));
  EXPECT_FALSE(p.view().decideMedia(cases[1].request));
}

TEST(PlayerWebView, PlayerOpenFirstAsksEightTimesToPlay) {
  for (bool asked : {true, false}) {
    PlayerPage p;
    // The wish has to be in the settings before the page is opened and loaded.
    if (asked) p.settings->set(kPlayerOpenFirstKey, platform::Value(true));
    auto web = p.open(PlayerScore::complete("<score/>"));
    p.view().results[kProbe] = ScriptResult{"true", ""};
    p.view().finishLoad();
    std::vector<int> presses;
    double at = 0;
    for (double next :
         {2.999, 3.001, 11.999, 12.001, 25.001, 40.001, 55.001, 75.001, 95.001, 119.999, 120.001, 200.0}) {
      // The list holds times since the load, while advance() takes steps: from 3.001 to 11.999 the
      // clock moves by 8.998 s. The pairs around 3, 12 and 120 s pin those presses exactly, and
      // the others show one more press within each span. At 200 s the count is still 8.
      p.actor->advance(Seconds(next - at));
      at = next;
      presses.push_back(p.count(kPlay));
    }
    if (asked)
      EXPECT_EQ(presses, (std::vector<int>{0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8}));
    else
      EXPECT_EQ(presses, std::vector<int>(12, 0));
  }
}

TEST(PlayerWebView, NothingActsAfterTheViewIsTakenDown) {
  PlayerPage p;
  p.settings->set(kPlayerOpenFirstKey, platform::Value(true));
  auto web = p.open(PlayerScore::complete("<score/>"));
  auto& view = p.view();
  // Leaves a probe repeating and the play presses still to come, so there is pending work for the
  // dismantling to stop.
  view.results[kProbe] = ScriptResult{"false", ""};
  view.finishLoad();
  web->dismantle();
  EXPECT_FALSE(view.configuration.messageHandlers.count("chorvale"));
  // Also cuts the way from the host back to the view, so the host cannot reach a view that has
  // been taken down.
  EXPECT_EQ(web->coordinator()->host()->webView(), nullptr) << "the host is detached";
  auto scripts = view.scripts.size();
  view.results[kEscape] = ScriptResult{"false", ""};
  // With the coordinator gone nobody takes the key, whereas a live view reports it as handled.
  EXPECT_FALSE(view.press(platform::WebKey::escape));
  view.finishLoad();
  web->update(PlayerScore::partial("p", 1, true));
  // Goes beyond the last play press at 120 s and far beyond the probe's 0.05 s, so anything left
  // running would show as one more script.
  p.actor->advance(Seconds(200));
  EXPECT_EQ(view.scripts.size(), scripts);
  EXPECT_TRUE(p.notices.empty());
}

TEST(PlayerWebView, TheSilentSound) {
  const auto& wav = PlayerWebView::silentSound();
  // A header of 44 bytes and 400 samples. The size field at 4 leaves out the first eight bytes,
  // hence 436 below.
  ASSERT_EQ(wav.size(), 444u);
  // WAV numbers are little-endian, low byte first: the bytes 0x40 0x1F read as 0x1F40, which is
  // 8000.
  auto u16 = [&](std::size_t at) { return wav[at] | wav[at + 1] << 8; };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 436u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1) << "PCM";
  EXPECT_EQ(u16(22), 1) << "one channel";
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(u16(34), 8) << "bits";
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32(40), 400u);
  // Samples of 8 bits are unsigned in WAV, so silence is the middle value 128 and not 0. The 400
  // samples last 0.05 s at 8000 a second.
  EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](std::uint8_t s) { return s == 128; }));
  // 444 bytes are 592 characters of Base64 in the script.
  const auto& script = PlayerWebView::bootstrapScript();
  auto start = script.find("data:audio/wav;base64,");
  ASSERT_NE(start, std::string::npos);
  start += std::string_view("data:audio/wav;base64,").size();
  // Measures up to the closing quote. 444 divides by 3, so the text is 148 groups of four
  // characters, 592 in all, with no padding.
  EXPECT_EQ(script.find('"', start) - start, 592u);
}

}  // namespace
}  // namespace chorvale::player
