// A sitting in a real window under xvfb-run: the player entry opens a
// piece's module view with its player over the test page in WebKitGTK, the
// page reads its state document through "modules", and what it reports is
// saved and comes back to it; screenshots stay beside the program.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogue/catalog_store.hpp"
#include "library/player_entry.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "library/gtk/module_view_gtk.hpp"
#include "library/gtk/player_view_gtk.hpp"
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

// The root element alone, with no parts or notes. The tests ask whether the page's loadScoreXML
// was called, not what was drawn from it.
constexpr const char* kScore = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"/>";

// The program's player entry over a catalogue of one piece, the test page
// as "PlayerWeb", and a window.
struct App {
  // Members are destroyed in reverse order, so the folder, declared first, outlasts the store and
  // the entry, which work on paths beneath it.
  testing::TempFolder root;
  // Declared before the views, whose initialiser dereferences it; the shell is built on it too,
  // later, in the constructor.
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell;
  std::shared_ptr<platform::WebKitWebViews> views = std::make_shared<platform::WebKitWebViews>(*actor);
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  // The entry's environment takes this by plain pointer, so it stands above `entry` and goes after
  // it.
  settings::SkinStore skins{settings, actor};
  // The process's centre: the page's drawn notice comes 0.32 s after its
  // score, and may come after this test.
  platform::NotificationCentre& centre = platform::NotificationCentre::shared();
  std::shared_ptr<PlayerOrientationFollower> follower =
      std::make_shared<PlayerOrientationFollower>(OrientationDeclarations(settings), nullptr);
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<PlayerEntry> entry;
  platform::Subscription closedWatch;
  // Counts the calls of the closed callback, so that a test can tell one close from two.
  int closed = 0;
  catalogue::ScoreItem item;

  // Builds from the bottom up: files on disk, then the store over them, then the entry over the
  // store, then the window. The last check is an EXPECT because googletest's ASSERT macros return
  // from the function and cannot be used in a constructor.
  App() {
    platform::LinuxShellOptions options;
    options.width = 1024;
    options.height = 768;
    shell = std::make_shared<platform::LinuxShell>(*actor, options);
    fs::create_directories(root / "PlayerWeb");
    fs::copy_file(fs::path(CHORVALE_PLAYER_TEST_PAGE) / "index.html", root / "PlayerWeb" / "index.html");
    fs::create_directories(root / "Catalog");
    testing::writeFile(root / "Catalog" / "Evening Hymn.musicxml", kScore);
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = actor;
    // Recognition is kept out of the tests: no page counts as done, and work handed to
    // `background` is dropped without being run.
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    item.id = platform::Uuid::random();
    item.title = "Evening Hymn";
    // Must be the name of the file written above. The state document's name follows from it:
    // "Evening Hymn.musicxml" gives "Modules/Evening Hymn.musicxml.json".
    item.fileName = "Evening Hymn.musicxml";
    item.kind = catalogue::ScoreKind::musicxml;

    PlayerEntry::Environment env;
    env.shell = shell;
    env.mainActor = actor;
    auto& screen = env.screen;
    // The store, the skins and the centre are passed as plain pointers, which the entry does not
    // own.
    screen.store = store.get();
    screen.shell = shell;
    screen.skins = &skins;
    screen.orientation = follower;
    screen.web.mainActor = actor;
    screen.web.webViews = views;
    screen.web.settings = settings;
    screen.web.notifications = &centre;
    screen.web.documents = root.path();
    screen.web.web = root / "PlayerWeb";
    screen.web.host.mainActor = actor;
    screen.web.host.settings = settings;
    screen.web.host.notifications = &centre;
    screen.web.host.storageRoot = root.path();
    auto looks = PlayerLooksFor();
    env.page = [looks](std::shared_ptr<PlayerView> view) { return gtk::makePlayerView(std::move(view), looks); };
    env.modulePage = [looks](std::shared_ptr<ModuleView> view) { return gtk::makeModuleView(std::move(view), looks); };
    // Takes `env.screen` as filled in so far, so it comes after the last assignment to the screen.
    env.session = shell::sittingEnvironment(env.screen, settings);
    entry = std::make_unique<PlayerEntry>(std::move(env));
    closedWatch = entry->onClosed([this] { ++closed; });
    shell->showWindow();
    EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window()); }));
  }
  // The entry goes first, while the shell, store and skins that it points to still stand; this
  // body runs before any member is destroyed.
  ~App() {
    entry.reset();
    shell->window()->hide();
  }
  gtk::PlayerLooks PlayerLooksFor() {
    // The skin is looked up at each call, so a change of skin is seen. The lambda holds `this`:
    // the App must stay where it was built.
    return {[this] { return skins.current(); }, actor, true};
  }
  GtkWidget* window() const { return GTK_WIDGET(shell->window()->gobj()); }
  // The constructor does not create this folder, which lets a test put something else at its path
  // before opening.
  fs::path modules() const { return root / "Modules"; }

  // The player now shown over the module view.
  std::shared_ptr<PlayerView> player() const { return entry->module() ? entry->module()->player() : nullptr; }
  // Needs a shown player: a null one is not checked for, so callers test player() first. std::get
  // throws if the target is not a sitting.
  const PlayerOpening& opening() const { return std::get<PlayerTarget::Sitting>(player()->target().value).opening; }
  std::shared_ptr<platform::WebView> page() const { return player()->content()->webView(); }
  // Makes the asynchronous script call synchronous by turning the main loop until the result
  // arrives, for 20 s at most. A timeout or an empty result gives null, and text that is not JSON
  // gives a discarded value instead of an exception, so a caller that polls can simply ask again.
  json evaluate(const std::string& script) {
    // The copy keeps the web view alive while the loop turns, during which the module may replace
    // its player.
    auto view = page();
    std::optional<platform::ScriptResult> result;
    view->evaluateScript(script, [&](platform::ScriptResult r) { result = std::move(r); });
    if (!spinUntil([&] { return result.has_value(); }, 20) || result->json.empty()) return nullptr;
    return json::parse(result->json, nullptr, false);
  }
  // Until the shown player's page has its score and has read its document.
  bool pageReady() {
    return spinUntil(
        [&] {
          // `!!` makes the script yield false, not undefined, before `__test` exists. The document
          // is compared with undefined because a null one also counts as read. A null from
          // evaluate() is not equal to true, so the wait goes on.
          return player() && player()->content() &&
                 evaluate(
                     "!!window.__test && window.__test.calls.some(c => c.name === 'loadScoreXML') && "
                     "window.__test.document !== undefined") == true;
        },
        60);
  }
  // The page posts a signal.
  void post(const json& signal) {
    // {"name":"back"} goes out as {"signal":{"name":"back"},"type":"signal","v":1}. The trailing
    // `, true` gives the script a plain value whatever post() returns. On return the script has
    // run, but the signal's effect may still be to come, so the tests wait for that separately.
    evaluate("window.__test.post(" + json{{"type", "signal"}, {"v", 1}, {"signal", signal}}.dump() + "), true");
  }
  json states() { return evaluate("window.__test.states.map(s => s.state)"); }
  // A file that is not there reads as null, and indexing that null by key gives null again, so a
  // test can poll a field before the file is written.
  json file(const std::string& name) { return json::parse(platform::readWholeFile(modules() / name).value_or("null")); }
};

TEST(SittingWindow, AModuleViewOpensFreeAtOnceAndALearnReplacesItsPlayer) {
  NEED_DISPLAY();
  App app;
  // Must differ from the dress worn at the start, or the checks below could not tell a held skin
  // from a changed one.
  const auto chapel = settings::Skin::builtIn().back().dress;
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  EXPECT_EQ(app.opening().intent, PlanIntent{PlanIntent::Free{}});
  EXPECT_EQ(app.opening().session, std::nullopt);
  ASSERT_TRUE(app.pageReady());
  // A page that has its score is not yet a player on show; the picture has to wait for both.
  ASSERT_TRUE(spinUntil([&] { return app.player()->shown(); }, 10));
  auto shot = testing::pictureOf(app.window(), app.window(),
                                 fs::path(CHORVALE_SCREENSHOT_DIR) / "sitting" / "module-player.png");
  // More than eight colours rules out a blank or single-coloured window.
  EXPECT_GT(shot.colours(), 8u);

  // The page chooses another dress: the window keeps its skin while the sitting lasts.
  const auto worn = app.skins.current().dress;
  app.post({{"name", "setting"}, {"key", "dress"}, {"value", chapel}});
  // The state coming back shows that the setting was handled; without this wait, the unchanged
  // dress below would prove nothing.
  ASSERT_TRUE(spinUntil([&] { return app.states().size() == 1; }, 10));
  EXPECT_EQ(app.skins.current().dress, worn);

  // Copied before the learn, since a new id is what tells the replacing player from the first.
  const auto first = app.opening().id;
  app.post({{"name", "learn"}, {"fragment", "bars 1-4"}, {"rung", 2}});
  ASSERT_TRUE(spinUntil([&] { return app.player() && app.opening().id != first; }, 10));
  // The outer parentheses are needed: braces do not protect the comma in `"bars 1-4", 2` from the
  // macro's argument splitting.
  EXPECT_EQ(app.opening().intent, (PlanIntent{PlanIntent::Learn{"bars 1-4", 2}}));
  EXPECT_TRUE(app.entry->isShown());
  ASSERT_TRUE(app.pageReady());
  EXPECT_NE(app.player()->pageAddress().find("plan=learn&fragment=bars%201-4&rung=2"), std::string::npos)
      << app.player()->pageAddress();

  // The page's back: the player and the view close, once; then the dress is worn.
  app.post({{"name", "back"}});
  ASSERT_TRUE(spinUntil([&] { return !app.entry->isShown(); }, 10));
  // The condition is never true, so this just turns the loop for 0.3 s, giving a second close
  // notice time to arrive and be counted.
  spinUntil([] { return false; }, 0.3);
  EXPECT_EQ(app.closed, 1);
  EXPECT_EQ(app.skins.current().dress, chapel);
  // Both players' time is over, so no hold on the skin may be left from either of them.
  EXPECT_EQ(app.skins.holds(), 0);
}

TEST(SittingWindow, AnUnreadableDocumentLeavesThePaperWithItsCloseControl) {
  NEED_DISPLAY();
  App app;
  // With a plain file at "Modules", no document can be read from or created beneath that path.
  testing::writeFile(app.modules(), "a file where the folder should be");
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.entry->module());
  EXPECT_FALSE(app.player());
  GtkWidget* close = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        // Looked up afresh on each pass, as the control may not be built yet, and it must be
        // mapped before its bounds mean anything.
        close = gtk::playerPart(app.window(), "cv-module-close");
        return close && gtk_widget_get_mapped(close);
      },
      10));
  auto shot = testing::pictureOf(app.window(), app.window(),
                                 fs::path(CHORVALE_SCREENSHOT_DIR) / "sitting" / "module-unreadable.png");
  EXPECT_EQ(testing::outerSize(close), std::make_pair(38, 38));
  // At the top trailing corner, 8 pixels in.
  auto bounds = testing::boundsIn(close, app.window());
  EXPECT_FLOAT_EQ(bounds.origin.y, 8);
  // The right edge is measured against the window's actual width: at 1024 it falls at 1016, so a
  // control 38 wide starts at 978.
  EXPECT_FLOAT_EQ(bounds.origin.x + bounds.size.width, gtk_widget_get_width(app.window()) - 8);
  const auto& paper = app.skins.current().colors.paper;
  // A point well away from the corner control, where nothing but the paper's colour should show.
  EXPECT_TRUE(testing::near(shot.at(300, 400), paper.red, paper.green, paper.blue));
  g_signal_emit_by_name(close, "clicked");
  ASSERT_TRUE(spinUntil([&] { return !app.entry->isShown(); }, 5));
  EXPECT_EQ(app.closed, 1);
}

TEST(SittingWindow, WhatThePageReportsIsSavedAndComesBack) {
  NEED_DISPLAY();
  App app;
  // Set before the opening, which reads it: a tempo of 0.8 and a transposition of -1.
  app.settings->set("player-defaults",
                    platform::Bytes{'{', '"', 't', 'e', 'm', 'p', 'o', '"', ':', '0', '.', '8', ',', '"',
                                    't', 'r', 'a', 'n', 's', 'p', 'o', 's', 'e', '"', ':', '-', '1', '}'});
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  // The first opening carries the stored player defaults.
  const auto address = app.player()->pageAddress();
  // The closing `&` makes the tempo match whole: 0.85 would not pass for 0.8.
  EXPECT_NE(address.find("&transpose=-1&tempo=0.8&"), std::string::npos) << address;
  // The state's address is itself a URL inside a query, so it is encoded twice: the space becomes
  // %20, and then its percent sign becomes %25, giving %2520.
  EXPECT_NE(address.find("&state=chorvale%3A%2F%2Fplayer%2Fmodules%2FEvening%2520Hymn.musicxml.json"),
            std::string::npos)
      << address;
  ASSERT_TRUE(app.pageReady());
  // The page read its document through "modules": the stored file itself.
  EXPECT_EQ(app.evaluate("window.__test.document"), app.file("Evening Hymn.musicxml.json"));

  app.post({{"name", "setting"}, {"key", "transpose"}, {"value", 2}});
  ASSERT_TRUE(spinUntil([&] { return app.states().size() == 1; }, 10));
  EXPECT_EQ(app.states()[0]["settings"]["transpose"], 2);
  app.post({{"name", "performed"}, {"notes", 5}});
  ASSERT_TRUE(spinUntil([&] { return app.states().size() == 2; }, 10));
  EXPECT_EQ(app.states()[1]["account"]["xp"], 5);
  app.post(
      {{"name", "voiceTested"}, {"reading", {{"low", 48}, {"high", 67}, {"comfortable", {50, 64}}, {"line", "T"}}}});
  // A voice test brings no new state to the page, so the saved file is the thing to wait for.
  ASSERT_TRUE(spinUntil([&] { return app.file("account.json")["profile"] != nullptr; }, 10));
  EXPECT_EQ(app.states().size(), 2u) << "a voice test is not sent back";
  app.post({{"name", "back"}});
  ASSERT_TRUE(spinUntil([&] { return !app.entry->isShown(); }, 10));

  // The signal named no divisi; "upper" is worked out from the reading, as is the source from the
  // kind of signal.
  const json profile = {{"divisi", "upper"}, {"line", "T"}, {"source", "voiceTest"}};
  // Whole objects are compared, so an unexpected extra key in the account fails too.
  EXPECT_EQ(app.file("account.json"), (json{{"profile", profile}, {"xp", 5}}));
  auto doc = app.file("Evening Hymn.musicxml.json");
  EXPECT_EQ(doc["settings"]["transpose"], 2);
  // The stored default survives beside the changed transposition: 2 has replaced -1, while 0.8
  // stays.
  EXPECT_EQ(doc["settings"]["tempo"], 0.8);
  EXPECT_EQ(doc["voice"]["line"], "T");
  // Passes for a null session and for a missing key alike, since indexing a missing key yields
  // null.
  EXPECT_EQ(doc["session"], nullptr);
  EXPECT_EQ(doc["account"], (json{{"profile", profile}, {"xp", 5}}));
  EXPECT_EQ(doc["v"], 4);

  // Opened again: the transposition it chose, and the voice test's line as its part.
  app.entry->open(app.item, PlayerRoad::sitting);
  ASSERT_TRUE(app.player());
  // The piece's own 2 wins over the default of -1, which is still in the settings store.
  EXPECT_NE(app.player()->pageAddress().find("&part=T&divisi=upper&input=voice&transpose=2&tempo=0.8&"),
            std::string::npos)
      << app.player()->pageAddress();
  ASSERT_TRUE(app.pageReady());
  EXPECT_EQ(app.evaluate("window.__test.document.settings.transpose"), 2);
}

}  // namespace
}  // namespace chorvale::player
