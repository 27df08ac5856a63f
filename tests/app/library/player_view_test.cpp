/*
 * Drives a player screen through its life against fakes: opening a piece, waiting for the page to
 * draw, offering a way out and giving back what it took. ScreenFixture owns the fakes and hands
 * them to the view in one environment, so a test can act from both sides. It posts notices to the
 * centre as the page would, or moves the fake main actor's clock on, and then reads the view and
 * what the fakes recorded. Times in the tests count from appear(), because no time is advanced
 * between opening the view and that call.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "catalogue/catalog_store.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "player/piano_sound.hpp"
#include "player/playback_session.hpp"
#include "library/player_view.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using platform::ScriptResult;
using platform::Seconds;

// The fake web view's answers are keyed by script text, so this has to match the coordinator's
// readiness probe character for character. With a differing text the page would not count as ready
// and no score would be handed over.
const std::string kReady = "window.__chorvaleReady === true";

// Each call draws a new random id, so two pieces with the same file name are still different
// items. The kind stays musicxml unless given, even for a name ending in ".mxl".
catalogue::ScoreItem pieceNamed(std::string fileName, catalogue::ScoreKind kind = catalogue::ScoreKind::musicxml) {
  catalogue::ScoreItem item;
  item.id = platform::Uuid::random();
  item.title = "Ave verum";
  item.fileName = std::move(fileName);
  item.kind = kind;
  return item;
}

// A catalogue with "Ave.musicxml", the fakes of a window, and the shared
// pieces a player screen holds.
struct ScreenFixture {
  // Declared first and so destroyed last: the folder outlives the store and the other members that
  // are given its path.
  testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<platform::fake::FakeWebViews> views = std::make_shared<platform::fake::FakeWebViews>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  platform::NotificationCentre centre;
  // Built from settings and actor, so it has to stay below both; members are initialised in the
  // order of their declaration.
  settings::SkinStore skins{settings, actor};
  // Two separate records of orientation changes: delegateLocks holds what the view sends through
  // lockOrientation, followerApplied what the follower applies. Keeping them apart lets a test
  // tell which way a change went.
  std::vector<std::pair<unsigned, std::optional<unsigned>>> delegateLocks, followerApplied;
  // The callback captures this and appends to followerApplied, which is therefore declared above
  // it.
  std::shared_ptr<PlayerOrientationFollower> follower = std::make_shared<PlayerOrientationFollower>(
      OrientationDeclarations(settings),
      [this](unsigned mask, std::optional<unsigned> turnTo) { followerApplied.emplace_back(mask, turnTo); });
  std::unique_ptr<catalogue::CatalogStore> store;
  int closes = 0;

  ScreenFixture() {
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = actor;
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    // Work meant for the background is dropped instead of run, so no recognition goes on behind a
    // test.
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    fs::create_directories(root / "Catalog");
    testing::writeFile(root / "Catalog/Ave.musicxml", "<score-partwise/>");
    // The archive holds just the two letters "PK". It exists as a file but gives no score text,
    // which the failure test relies on.
    testing::writeFile(root / "Catalog/Ave.mxl", "PK");
  }

  // The web part and its host get the same actor, settings and centre, so a notice posted by a
  // test reaches both. The store, the skins and the centre go in as plain pointers into the
  // fixture, so a view must be gone before its fixture; the tests declare the fixture first for
  // that.
  PlayerView::Environment environment() {
    PlayerView::Environment e;
    e.store = store.get();
    e.shell = shell;
    e.skins = &skins;
    e.lockOrientation = [this](unsigned mask, std::optional<unsigned> turnTo) {
      delegateLocks.emplace_back(mask, turnTo);
    };
    e.orientation = follower;
    e.web.mainActor = actor;
    e.web.webViews = views;
    e.web.settings = settings;
    e.web.notifications = &centre;
    e.web.host.mainActor = actor;
    e.web.host.audio = audio;
    e.web.host.settings = settings;
    e.web.host.notifications = &centre;
    // The host's log lands under this root, which is where perfLines() looks for "perf.log".
    e.web.host.storageRoot = root.path();
    return e;
  }
  std::unique_ptr<PlayerView> open(PlayerTarget target, std::shared_ptr<recognition::RecognitionRun> run = nullptr) {
    // Leaving is counted rather than acted on: the close callback just raises closes, and the view
    // stays alive for further checks.
    return std::make_unique<PlayerView>(
        std::move(target), [this] { ++closes; }, environment(), std::move(run));
  }
  std::unique_ptr<PlayerView> open(const std::string& fileName) {
    return open(PlayerTarget::score(pieceNamed(fileName)));
  }
  // Stands in for the page's own report by posting the notice under this view's identity, with no
  // page load or score needed. The view must have content, so this does not suit a piece that
  // failed to open.
  void drawn(const PlayerView& view) {
    centre.post(kPlayerPageDrawnNotice, {{kPageDrawnCoordinatorKey, view.content()->coordinator()->identity()}});
  }
  std::vector<std::string> perfLines() {
    std::ifstream in(root / "perf.log");
    std::vector<std::string> lines;
    // Cuts the stamp off by keeping what follows the first "] ", so "[stamp] audio session:
    // playback claimed" becomes "audio session: playback claimed" and can be compared whatever the
    // time was.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
};

// Gives equal values on each call, so a test can post one button and compare the view's list with
// another.
NativeNavButton doneButton() {
  NativeNavButton b;
  b.id = "done";
  b.kind = NativeNavButton::Kind::done;
  b.rect = {10, 10, 80, 30};
  return b;
}

TEST(PlayerView, APageDrawnAt1sWithButtonsAt2s) {
  ScreenFixture s;
  auto view = s.open("Ave.musicxml");
  view->appear();
  EXPECT_TRUE(view->hasScore());
  EXPECT_TRUE(view->loaderPresent());
  EXPECT_EQ(view->contentOpacity(), 0);
  EXPECT_FALSE(view->closeControlPresent());
  s.actor->advance(Seconds(1));
  // At 1 s, well before the 3 s limit, the notice alone takes the loader away and shows the
  // content.
  s.drawn(*view);
  EXPECT_TRUE(view->pageDrawn());
  EXPECT_FALSE(view->loaderPresent());
  EXPECT_EQ(view->contentOpacity(), 1);
  s.actor->advance(Seconds(1));
  s.centre.post(kPlayerNavNotice, {{"buttons", std::vector<NativeNavButton>{doneButton()}}});
  EXPECT_EQ(view->navButtons(), std::vector<NativeNavButton>{doneButton()});
  // The clock is now at 7 s. navOverdue() tells just that the wait is over and turns true although
  // buttons came at 2 s; the close control also depends on whether the page's buttons were heard.
  s.actor->advance(Seconds(5));
  EXPECT_TRUE(view->navOverdue());
  EXPECT_FALSE(view->closeControlPresent()) << "the page's own buttons came first";
}

TEST(PlayerView, APageThatNeverAnswersShowsAt3sWithTheCloseControl) {
  ScreenFixture s;
  auto view = s.open("Ave.musicxml");
  view->appear();
  // The two steps bracket the limit of 3 s: at 2.999 s the loader is still up, at 3.001 s the
  // content and the close control are there.
  s.actor->advance(Seconds(2.999));
  EXPECT_TRUE(view->loaderPresent());
  EXPECT_FALSE(view->closeControlPresent());
  s.actor->advance(Seconds(0.002));
  EXPECT_FALSE(view->loaderPresent());
  EXPECT_EQ(view->contentOpacity(), 1);
  EXPECT_TRUE(view->closeControlPresent());
  // The content was shown by the time limit, not by a notice, and the view keeps the two apart.
  EXPECT_FALSE(view->pageDrawn());
}

TEST(PlayerView, ThePageSwitchesTheCloseControlOffAndOn) {
  ScreenFixture s;
  auto view = s.open("Ave.musicxml");
  view->appear();
  s.actor->advance(Seconds(2));
  s.centre.post(kPlayerCloseShownNotice, {{"shown", false}});
  // 2 s and 1.5 s make 3.5 s, past the limit at which the control would appear by itself. Its
  // absence here is therefore the work of the "shown" value.
  s.actor->advance(Seconds(1.5));
  EXPECT_FALSE(view->closeControlPresent());
  s.centre.post(kPlayerCloseShownNotice, {{"shown", true}});
  EXPECT_TRUE(view->closeControlPresent());
  // The control is switched off again before each malformed notice, so that a true result
  // afterwards comes from that notice and is not left over from the one before.
  s.centre.post(kPlayerCloseShownNotice, {{"shown", false}});
  s.centre.post(kPlayerCloseShownNotice, {{"shown", std::string("no")}});
  EXPECT_TRUE(view->closeControlPresent()) << "a value that is no Boolean allows it";
  s.centre.post(kPlayerCloseShownNotice, {{"shown", false}});
  s.centre.post(kPlayerCloseShownNotice);
  EXPECT_TRUE(view->closeControlPresent()) << "no user information allows it";
}

TEST(PlayerView, AnEmptyNavListKeepsTheCloseControlAwayButEscapeStillCloses) {
  ScreenFixture s;
  auto view = s.open("Ave.musicxml");
  view->appear();
  // A notice without a list still counts as an answer: navHeard() turns true while navButtons()
  // stays empty. That is why 4 s later, past the limit, no close control appears.
  s.centre.post(kPlayerNavNotice);
  EXPECT_TRUE(view->navHeard());
  EXPECT_TRUE(view->navButtons().empty());
  s.actor->advance(Seconds(4));
  EXPECT_FALSE(view->closeControlPresent());
  // An Escape the page leaves alone runs the close callback directly, without needing the close
  // control on screen.
  s.centre.post(kPlayerEscapeLeftNotice);
  EXPECT_EQ(s.closes, 1);
}

TEST(PlayerView, APieceWithoutTextShowsTheFailureAtOnce) {
  // Two ways of having no text: "Ave.mxl" exists but holds no readable score, "Gone.musicxml" does
  // not exist at all.
  for (const char* file : {"Ave.mxl", "Gone.musicxml"}) {
    ScreenFixture s;
    auto view = s.open(file);
    view->appear();
    EXPECT_FALSE(view->hasScore()) << file;
    EXPECT_TRUE(view->failureShown()) << file;
    EXPECT_FALSE(view->loaderPresent()) << file;
    EXPECT_EQ(view->content(), nullptr) << file;
    EXPECT_EQ(view->contentOpacity(), 1) << file;
    // The way out is there at once, without the 3 s wait, since no page will come that could bring
    // its own buttons. No web view is made either.
    EXPECT_TRUE(view->closeControlPresent()) << file;
    EXPECT_TRUE(s.views->made.empty()) << file;
  }
}

// Compares the whole address as text, so the order of the query's parts and their escaping count
// as much as their values.
TEST(PlayerView, ThePageAddress) {
  const std::string base = "chorvale://player/index.html?open=off&lyrics=1";
  PlayerOpening opening;
  opening.settings.dress = "lesson/paper";
  opening.intent.value = PlanIntent::Map{};
  opening.stateURL = "chorvale://player/modules/Ave.musicxml.json";
  // The dress and the state address are percent-encoded, "/" as %2F and ":" as %3A, so
  // "lesson/paper" becomes "lesson%2Fpaper". The opening, input and transpose values come from
  // PlayerOpening's defaults, which the test leaves alone.
  const std::string openingQuery =
      "&style=lesson%2Fpaper&opening=printed&input=voice&transpose=0&plan=map&state=chorvale%3A%2F%2Fplayer%2Fmodules%"
      "2FAve.musicxml.json";
  const struct {
    const char* name;
    // Without a value nothing is saved and the defaults apply. Reading the rows: a first field of
    // false adds "sound=generated", a second of true adds "layers=2", and the last two, when both
    // are true, go with "voices=vocal&vowels=ah".
    std::optional<PianoSound> sound;
    const char* skin;
    bool sitting;
    std::string address;
  } cases[] = {
      {"the default sound", std::nullopt, "paper", false, base + "&voices=vocal&vowels=ah&nav=native"},
      {"recorded off", PianoSound{false, false, true, true}, "paper", false,
       base + "&sound=generated&voices=vocal&vowels=ah&nav=native"},
      {"light on", PianoSound{true, true, false, false}, "paper", false, base + "&layers=2&nav=native"},
      {"a skin with a ground", PianoSound{true, false, false, false}, "chapel", false,
       base + "&ground=picture&nav=native"},
      {"a sitting", std::nullopt, "chapel", true,
       base + openingQuery + "&ground=picture&voices=vocal&vowels=ah&nav=native"},
  };
  for (const auto& c : cases) {
    ScreenFixture s;
    // Sound and skin are set before the view is made, because the address is already loaded at
    // opening, without appear(). Later changes would come too late for the one load expected
    // below.
    if (c.sound) c.sound->save(*s.settings);
    s.skins.wear(c.skin);
    auto item = pieceNamed("Ave.musicxml");
    auto target = c.sitting ? PlayerTarget::sitting(item, opening, PlayerHost::make(s.environment().web.host))
                            : PlayerTarget::score(item);
    auto view = s.open(target);
    EXPECT_EQ(view->pageAddress(), c.address) << c.name;
    ASSERT_FALSE(s.views->made.empty()) << c.name;
    EXPECT_EQ(s.views->made.back()->loads, std::vector<std::string>{c.address}) << c.name;
  }
}

TEST(PlayerView, TheGround) {
  // A copy of the built-in skin, so the changes below stay within this test.
  auto skin = settings::Skin::builtIn().front();
  auto& backdrop = skin.scenes[settings::SceneRole::player].backdrop;
  // The name stays set through both halves of the test; the fit alone decides whether it is used
  // as a tile.
  backdrop.picture.name = "paper-tile";
  backdrop.fit = settings::BackdropFit::tile;
  EXPECT_EQ(PlayerGround::tilePicture(skin), "paper-tile");
  backdrop.fit = settings::BackdropFit::cover;
  EXPECT_EQ(PlayerGround::tilePicture(skin), std::nullopt) << "a cover fit is the plain colour";
}

// Leaving gives back all the screen took, whether it went by its own
// leaving or without it.
TEST(PlayerView, LeavingGivesBackWhatItHeld) {
  for (bool leavesItself : {true, false}) {
    // The claim on playback is held outside the fixture, so each pass starts by clearing it. A
    // claim left by an earlier screen would otherwise change the session calls expected below.
    clearPlaybackClaim();
    ScreenFixture s;
    auto view = s.open("Ave.musicxml");
    view->appear();
    EXPECT_EQ(s.shell->tabBarChanges, std::vector<bool>{true});
    EXPECT_EQ(s.skins.holds(), 1);
    EXPECT_EQ(s.follower->lock, (OrientationLock{26, std::nullopt}));
    EXPECT_EQ(s.followerApplied, (decltype(s.followerApplied){{26, std::nullopt}}));
    EXPECT_EQ(s.audio->sessionFake.calls, (std::vector<std::string>{"category playback default 0", "active"}));
    // The page's dress asks for a skin that waits; one chosen in Settings is worn at once.
    s.skins.follow("lesson/chapel");
    // While the screen holds the skins, the followed one just waits. "lesson/chapel" ends up as
    // the skin with the id "chapel", but not until the hold is given back.
    EXPECT_EQ(s.skins.current().id, "paper");
    if (leavesItself) {
      // Called twice on purpose: the second call must give nothing back again, or the tab bar
      // would get another change and the hold count would not stay at 0.
      view->disappear();
      view->disappear();
    } else {
      // Here the destructor alone has to do the same giving back, with no disappear() before it.
      view.reset();
    }
    EXPECT_EQ(s.shell->tabBarChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.skins.holds(), 0);
    EXPECT_EQ(s.skins.current().id, "chapel");
    EXPECT_EQ(s.follower->lock, std::nullopt);
    // One entry in all: appearing went through the follower, and the delegate was called just
    // once, on leaving.
    EXPECT_EQ(s.delegateLocks, (decltype(s.delegateLocks){{2, 2}}));
    EXPECT_EQ(s.audio->sessionFake.calls.back(), "inactive notify");
    // The next screen claims the sound again.
    auto next = s.open("Ave.musicxml");
    // A second claim line in the log shows that the first claim was released on leaving.
    next->appear();
    EXPECT_EQ(s.perfLines(),
              (std::vector<std::string>{"audio session: playback claimed", "audio session: playback claimed"}));
    // The second screen holds the skins at this point, yet a skin that is worn rather than
    // followed changes at once.
    s.skins.wear("twilight");
    EXPECT_EQ(s.skins.current().id, "twilight");
  }
}

TEST(PlayerView, OnlyItsOwnPageDrawnNoticeCounts) {
  ScreenFixture s;
  auto view = s.open("Ave.musicxml");
  view->appear();
  // Neither a foreign identity nor a missing one may count, since all player screens on one centre
  // hear the same notice.
  s.centre.post(kPlayerPageDrawnNotice, {{kPageDrawnCoordinatorKey, std::string("another")}});
  s.centre.post(kPlayerPageDrawnNotice);
  EXPECT_FALSE(view->pageDrawn());
  // The page's own, 0.32 s after its score was handed over.
  auto& page = *s.views->made.back();
  // The answer is set before the load finishes, because the first probe goes out at that moment.
  // With the page ready the score is sent at once, and the 0.32 s run from there: 0.3 s is too
  // early, 0.33 s is enough.
  page.results[kReady] = ScriptResult{"true", ""};
  page.finishLoad();
  s.actor->advance(Seconds(0.3));
  EXPECT_FALSE(view->pageDrawn());
  s.actor->advance(Seconds(0.03));
  EXPECT_TRUE(view->pageDrawn());
}

TEST(PlayerView, TheStreamingPlayerFollowsItsRun) {
  ScreenFixture s;
  auto run = std::make_shared<recognition::RecognitionRun>(platform::Uuid::random(), "Scan of Monday");
  auto view = StreamingPlayer::make(
      run, [] {}, s.environment());
  view->appear();
  EXPECT_TRUE(view->hasScore());
  EXPECT_EQ(view->pageAddress(), "chorvale://player/index.html?open=off&lyrics=1&voices=vocal&vowels=ah&nav=native");
  auto& page = *s.views->made.back();
  page.results[kReady] = ScriptResult{"true", ""};
  page.finishLoad();
  // Picks out the score scripts by their text. A replace counts here with the exact final text and
  // "more: false", so a partial hand-over would not show up as "replace".
  auto scripts = [&] {
    std::vector<std::string> out;
    for (const auto& sc : page.scripts) {
      if (sc.find("awaitScore()") != std::string::npos) out.push_back("await");
      if (sc.find("replaceScoreXML(\"<score/>\", { more: false })") != std::string::npos) out.push_back("replace");
    }
    return out;
  };
  EXPECT_EQ(scripts(), std::vector<std::string>{"await"});
  // Progress without any text changes nothing on the page, which goes on waiting for a score.
  recognition::RecognitionUpdate progress{recognition::RecognitionUpdate::Progress{1, 3, 0, 0}};
  run->apply(progress);
  EXPECT_EQ(scripts(), std::vector<std::string>{"await"});
  run->finish("<score/>");
  EXPECT_EQ(scripts(), (std::vector<std::string>{"await", "replace"}));
  // The page was merely awaiting a score, so the first text also sets playback back to the start.
  EXPECT_NE(page.scripts.back().find("seekSeconds(0)"), std::string::npos) << "the first text is reset";

  // A run that ends without a text leaves the page waiting.
  ScreenFixture t;
  auto failing = std::make_shared<recognition::RecognitionRun>(platform::Uuid::random(), "Scan of Tuesday");
  auto waiting = StreamingPlayer::make(
      failing, [] {}, t.environment());
  auto& other = *t.views->made.back();
  other.results[kReady] = ScriptResult{"true", ""};
  other.finishLoad();
  // Taken after the load, so the scripts of the opening are already in the count and anything the
  // failure sent would raise it.
  auto count = other.scripts.size();
  failing->fail("Could not open the PDF.");
  EXPECT_EQ(other.scripts.size(), count);
}

}  // namespace
}  // namespace chorvale::player
