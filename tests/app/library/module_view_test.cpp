// The module view as the player entry opens it on the `sitting` road, over
// the fakes of a window and a real catalogue.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/catalog_store.hpp"
#include "library/player_entry.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using library::PlayerEntry;
using library::PlayerRoad;

// Wires a player entry to a real catalogue store and fake windows. The entry gets raw pointers to
// `store`, `skins` and `centre`, and its callbacks capture `this`, so it is declared after those
// three and destroyed before them.
struct Entry {
  testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<platform::fake::FakeWebViews> views = std::make_shared<platform::fake::FakeWebViews>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  platform::NotificationCentre centre;
  settings::SkinStore skins{settings, actor};
  std::shared_ptr<PlayerOrientationFollower> follower =
      std::make_shared<PlayerOrientationFollower>(OrientationDeclarations(settings), nullptr);
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<PlayerEntry> entry;
  // Holds a strong reference to each module view that was given a page, so these views live on
  // after they are closed.
  std::vector<std::shared_ptr<ModuleView>> modulesShown;
  int closed = 0;
  platform::Subscription closedWatch;
  catalogue::ScoreItem item;

  // Read whenever a bridge is asked for, not when the entry is built, so a test can switch it off
  // after construction. The session then gets a null host.
  bool bridges = true;

  Entry() {
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = actor;
    // No pages are ever done and background jobs are dropped unrun, which keeps recognition out of
    // these tests.
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    testing::writeFile(root / "Catalog/Ave.musicxml", "<score-partwise/>");
    // The item is filled in by hand and not looked up in the store, so its file name must match
    // the file just written under `Catalog`.
    item.id = platform::Uuid::random();
    item.title = "Ave verum";
    item.fileName = "Ave.musicxml";
    item.kind = catalogue::ScoreKind::musicxml;

    PlayerEntry::Environment env;
    env.shell = shell;
    env.mainActor = actor;
    env.screen.store = store.get();
    env.screen.shell = shell;
    env.screen.skins = &skins;
    env.screen.orientation = follower;
    env.screen.web.mainActor = actor;
    env.screen.web.webViews = views;
    env.screen.web.settings = settings;
    env.screen.web.notifications = &centre;
    env.screen.web.host.mainActor = actor;
    env.screen.web.host.notifications = &centre;
    // The names given here and in `modulePage` are what `pages` reports. Its cast relies on both
    // factories returning a `FakeView`.
    env.page = [](std::shared_ptr<PlayerView>) { return std::make_shared<platform::fake::FakeView>("player"); };
    env.session.defaults = settings;
    env.session.skins = &skins;
    // The host environment is copied into the lambda because `env` is moved into the entry below;
    // reading it through `env` later would find a moved-from object.
    env.session.makeHost = [this, host = env.screen.web.host] { return bridges ? PlayerHost::make(host) : nullptr; };
    env.session.orientation = follower;
    env.modulePage = [this](std::shared_ptr<ModuleView> view) {
      modulesShown.push_back(view);
      return std::make_shared<platform::fake::FakeView>("module");
    };
    entry = std::make_unique<PlayerEntry>(std::move(env));
    closedWatch = entry->onClosed([this] { ++closed; });
  }
  // The shown pages by name, back to front.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    // The shell's list can still hold pages that are no longer shown, so these are filtered out.
    for (const auto& p : shell->pages)
      if (p.presentation->isShown()) out.push_back(static_cast<platform::fake::FakeView&>(*p.content).name);
    return out;
  }
  // Looks up the module and its player on each call, so after a learn it answers for the new
  // player. Both must exist, and `std::get` throws if the player is on another road.
  const PlayerTarget::Sitting& sitting() const {
    return std::get<PlayerTarget::Sitting>(entry->module()->player()->target().value);
  }
  // The page of the player now shown posts a signal.
  void post(const std::string& signal) {
    // Uses the view made last. Once the player has closed, that is still the view of the page that
    // is gone, which lets a test post a late signal.
    views->made.back()->postMessage(PlayerHost::kHandlerName, R"({"type":"signal","v":1,"signal":)" + signal + "}");
  }
};

TEST(ModuleView, ASittingOpensFreeAtOnceAndALearnReplacesThePlayer) {
  Entry e;
  e.entry->open(e.item, PlayerRoad::sitting);
  ASSERT_TRUE(e.entry->module());
  EXPECT_FALSE(e.entry->screen());
  EXPECT_EQ(e.pages(), (std::vector<std::string>{"module", "player"}));
  ASSERT_TRUE(e.entry->module()->player());
  EXPECT_EQ(e.sitting().opening.intent, PlanIntent{PlanIntent::Free{}});
  EXPECT_EQ(e.sitting().opening.session, std::nullopt);
  EXPECT_EQ(e.sitting().host, e.entry->module()->session()->playerHost());
  EXPECT_FALSE(e.entry->module()->closeControlShown());
  // Kept by value, since the learn below replaces the opening it came from.
  const auto first = e.sitting().opening.id;
  // The page address carries the opening's state address.
  EXPECT_NE(
      e.entry->module()->player()->pageAddress().find("state=chorvale%3A%2F%2Fplayer%2Fmodules%2FAve.musicxml.json"),
      std::string::npos)
      << e.entry->module()->player()->pageAddress();

  e.post(R"({"name":"learn","fragment":"bars 1-4","rung":2})");
  // The new player is looked for only after the queued main-actor work has run.
  e.actor->runPending();
  EXPECT_NE(e.sitting().opening.id, first);
  EXPECT_EQ(e.sitting().opening.intent, (PlanIntent{PlanIntent::Learn{"bars 1-4", 2}}));
  EXPECT_TRUE(e.entry->isShown());
  EXPECT_EQ(e.pages(), (std::vector<std::string>{"module", "player"}));
  // Exchanging one player for another must not be reported as a close, or the owner would think
  // the module had gone.
  EXPECT_EQ(e.closed, 0);
  // A click opens nothing more while a player shows.
  e.entry->open(e.item, PlayerRoad::sitting);
  EXPECT_EQ(e.modulesShown.size(), 1u);
}

TEST(ModuleView, BackClosesThePlayerAndTheViewOnce) {
  Entry e;
  e.entry->open(e.item, PlayerRoad::sitting);
  // Held here so that the view can still be questioned and closed again after the entry has let it
  // go.
  auto module = e.entry->module();
  e.post(R"({"name":"back"})");
  e.actor->runPending();
  EXPECT_FALSE(e.entry->isShown());
  EXPECT_TRUE(e.pages().empty());
  EXPECT_EQ(e.closed, 1);
  EXPECT_FALSE(module->player());
  // Another back from the page that is gone, and the close control: no second close.
  e.post(R"({"name":"back"})");
  // The late signal and the close control are two separate ways out; `closed` staying at 1 shows
  // that neither reports a second time.
  module->close();
  e.actor->runPending();
  EXPECT_EQ(e.closed, 1);
}

// The choice takes two steps. The document records the dress at once, while the skin store waits
// until the last hold is released, so the app does not change its look behind an open view.
TEST(ModuleView, TheDressThePageChoseIsWornOnceTheViewHasGone) {
  Entry e;
  const auto& dress = settings::Skin::builtIn().back().dress;
  ASSERT_NE(e.skins.current().dress, dress);
  e.entry->open(e.item, PlayerRoad::sitting);
  e.post(R"({"name":"setting","key":"dress","value":")" + dress + R"("})");
  e.actor->runPending();
  EXPECT_NE(e.skins.current().dress, dress) << "held while the view shows";
  EXPECT_EQ(e.store->modules().loadState("Ave.musicxml")->settings.dress, dress);
  e.post(R"({"name":"back"})");
  e.actor->runPending();
  EXPECT_EQ(e.skins.current().dress, dress);
  EXPECT_EQ(e.skins.holds(), 0);
}

TEST(ModuleView, AViewTakenAwayFromOutsideReleasesTheSkinOnce) {
  Entry e;
  e.skins.hold();  // someone else's hold, which must stay
  e.entry->open(e.item, PlayerRoad::sitting);
  // One hold is the test's own and at least one more belongs to what was opened. The exact number
  // is left open.
  EXPECT_GE(e.skins.holds(), 2);
  auto module = e.entry->module();
  // A file opened from outside closes the player without the view's own way out.
  e.entry->close();
  EXPECT_EQ(e.skins.holds(), 1);
  EXPECT_EQ(e.closed, 1);
  EXPECT_TRUE(e.pages().empty());
  EXPECT_FALSE(e.store->modules().loadState("Ave.musicxml")->session);
  // The view's holds were already released by the close. Another release from this late call would
  // take the count from 1 to 0 and end the hold that belongs to someone else.
  module->disappear();
  module.reset();
  e.actor->runPending();
  EXPECT_EQ(e.skins.holds(), 1);
}

// With no document the session makes no opening, so there is no player page whose back signal
// could end the view. The close control has to appear instead, and using it must still release the
// skin.
TEST(ModuleView, AnUnreadableDocumentLeavesThePaperWithItsCloseControl) {
  Entry e;
  // The state folder cannot be made: no document is written or read.
  testing::writeFile(e.root / "Modules", "a file in the folder's place");
  e.entry->open(e.item, PlayerRoad::sitting);
  ASSERT_TRUE(e.entry->module());
  EXPECT_FALSE(e.entry->module()->player());
  EXPECT_TRUE(e.entry->module()->closeControlShown());
  EXPECT_EQ(e.pages(), (std::vector<std::string>{"module"}));
  e.entry->module()->close();
  e.actor->runPending();
  EXPECT_FALSE(e.entry->isShown());
  EXPECT_EQ(e.closed, 1);
  EXPECT_EQ(e.skins.holds(), 0);
}

TEST(ModuleView, AnOpeningWithoutABridgeShowsNoPlayer) {
  Entry e;
  e.bridges = false;
  e.entry->open(e.item, PlayerRoad::sitting);
  // The opening exists although its bridge is null, so the view cannot take an opening alone as
  // proof that a player can be shown.
  ASSERT_TRUE(e.entry->module()->session()->opening());
  EXPECT_FALSE(e.entry->module()->player());
  EXPECT_EQ(e.pages(), (std::vector<std::string>{"module"}));
  EXPECT_TRUE(e.entry->module()->closeControlShown());
  // The sitting ends from elsewhere: the view closes.
  e.entry->module()->session()->closePlayer();
  e.actor->runPending();
  EXPECT_FALSE(e.entry->isShown());
  EXPECT_EQ(e.closed, 1);
}

TEST(ModuleView, PlayKeepsTheScoreRoad) {
  Entry e;
  e.entry->open(e.item, PlayerRoad::score);
  EXPECT_TRUE(e.entry->screen());
  EXPECT_FALSE(e.entry->module());
  EXPECT_TRUE(std::holds_alternative<PlayerTarget::Score>(e.entry->screen()->target().value));
  // The score road makes no module session, and it is the session that writes this file on a first
  // visit.
  EXPECT_FALSE(fs::exists(e.root / "Modules" / "Ave.musicxml.json"));
}

}  // namespace
}  // namespace chorvale::player
