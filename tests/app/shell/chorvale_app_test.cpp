/*
 * Drives the application shell through fake platform objects: a test fills an AppFixture, calls
 * start() and then plays the desktop's part by opening addresses, dropping files or changing
 * phases on the fake shell. Effects are read back from the selected tab, the catalogue store, the
 * alerts and the counters that the fixture's hooks increase. Stored settings and the sync object
 * have to be in place before start(), which builds the store and the app from them. The tests of
 * drop-folder names and picture widths call their functions directly and need no fixture.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "player/plate.hpp"
#include "shell/chorvale_app.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::shell {
namespace {

namespace fs = std::filesystem;

// Does no syncing: fetchNow() just counts, and the test sets started itself to decide when the
// engine passes for running.
class FetchingSync : public sync::CatalogSync {
 public:
  void scheduleScan() override {}
  void start() override {}
  bool engineStarted() const override { return started; }
  void fetchNow() override { ++fetches; }
  bool started = false;
  int fetches = 0;
};

// The app is built from *store and *skins, and its hooks capture this. So app is declared last, to
// be destroyed before them, and a started fixture must stay where it is in memory.
struct AppFixture {
  testing::TempFolder root, temporary;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<FetchingSync> sync;
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<settings::SkinStore> skins;
  std::unique_ptr<ChorvaleApp> app;
  int appearances = 0, dismissed = 0, flushes = 0, screensMade = 0;
  std::vector<std::string> announced;

  ChorvaleApp& start() {
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = mainActor;
    e.contentTypes = std::make_shared<platform::fake::FakeContentTypes>();
    // Recognition jobs are dropped instead of run, so no test depends on their timing or results.
    e.recognition.background = [](std::function<void()>) {};
    if (sync) {
      e.syncEnabled = true;
      // Hands the store the same object the test holds, which lets the test flip started and read
      // fetches afterwards.
      e.makeSync = [this](catalogue::CatalogStore&) { return sync; };
    }
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    skins = std::make_unique<settings::SkinStore>(settings, mainActor);
    AppScreens screens;
    screens.applyAppearance = [this] { ++appearances; };
    // Gives no view, because the tests need just the number of screens asked for.
    screens.tab = [this](AppTab) -> std::shared_ptr<platform::View> {
      ++screensMade;
      return nullptr;
    };
    AppHooks hooks;
    hooks.dismissSplash = [this] { ++dismissed; };
    hooks.shownScreen = [] { return std::optional<std::string>("library"); };
    hooks.announce = [this](const std::string& s) { announced.push_back(s); };
    hooks.flushUsage = [this] { ++flushes; };
    app = std::make_unique<ChorvaleApp>(shell, settings, *store, *skins, std::move(screens), std::move(hooks),
                                        temporary.path());
    app->start();
    return *app;
  }
};

// The stored value must match exactly: "Settings" with a capital falls back to home, and so does
// "library", although a tab of that name exists.
TEST(ChorvaleApp, TheFirstTabFromOpenTab) {
  struct Row {
    std::optional<std::string> stored;
    AppTab tab;
  };
  for (const auto& row : std::vector<Row>{{std::nullopt, AppTab::home},
                                          {"", AppTab::home},
                                          {"library", AppTab::home},
                                          {"Settings", AppTab::home},
                                          {"home", AppTab::home},
                                          {"settings", AppTab::settings}}) {
    AppFixture f;
    if (row.stored) f.settings->set("openTab", *row.stored);
    auto& app = f.start();
    EXPECT_EQ(app.tab(), row.tab) << row.stored.value_or("(none)");
    // The shell selects by index, so the AppTab values have to follow the order of the tabs.
    // Settings, for example, must be 2, the place of the gearshape tab.
    EXPECT_EQ(f.shell->selectedTab(), static_cast<std::size_t>(row.tab));
    ASSERT_EQ(f.shell->tabs.size(), 3u);
    EXPECT_EQ(f.shell->tabs[1].title, "Library");
    EXPECT_EQ(f.shell->tabs[2].symbol, "gearshape");
    EXPECT_EQ(f.appearances, 1);
  }
}

TEST(ChorvaleApp, OpenedFilesAndTheAlert) {
  AppFixture f;
  auto& app = f.start();
  testing::writeFile(f.temporary / "notes.txt", "text");
  f.shell->open("file://" + (f.temporary / "notes.txt").string());
  // Asserted, not just expected, because the next lines index into the list.
  ASSERT_EQ(f.shell->alerts.size(), 1u);
  EXPECT_EQ(f.shell->alerts[0].alert.title, "Couldn’t add that file");
  EXPECT_EQ(f.shell->alerts[0].alert.message, "Chorvale takes MusicXML (.musicxml, .mxl), PDFs and images.");
  ASSERT_EQ(f.shell->alerts[0].alert.buttons.size(), 1u);
  EXPECT_EQ(f.shell->alerts[0].alert.buttons[0].title, "OK");
  EXPECT_TRUE(app.showingImportFailure());
  // Answering the alert is what clears the app's failure flag; index 0 is the OK button.
  EXPECT_TRUE(f.shell->answerAlert(0));
  EXPECT_FALSE(app.showingImportFailure());
  // A web address is refused with an alert even though its path ends in .pdf, and the tab does not
  // change.
  f.shell->open("https://example.org/x.pdf");
  EXPECT_EQ(f.shell->alerts.size(), 2u);
  EXPECT_EQ(app.tab(), AppTab::home);

  // A score with a blank in its name, as the desktop writes it.
  testing::writeFile(f.temporary / "Ave Verum.musicxml", "<score-partwise/>");
  // The %20 has to be decoded before the file is looked up, since the name on disk holds a real
  // blank.
  f.shell->open("file://" + (f.temporary / "Ave%20Verum.musicxml").string());
  EXPECT_EQ(app.tab(), AppTab::library);
  EXPECT_EQ(f.store->items().size(), 1u);
  // Three opens, three dismissals: the two refused ones count as well.
  EXPECT_EQ(f.dismissed, 3);
}

TEST(ChorvaleApp, DropsAreCopiedImportedAndTheirFoldersRemoved) {
  AppFixture f;
  auto& app = f.start();
  f.shell->dragOver(true);
  EXPECT_TRUE(app.dropping());
  testing::TempFolder source;
  testing::writeFile(source / "one.pdf", "%PDF");
  testing::writeFile(source / "two.txt", "text");
  // One file that imports, one of a refused type and one that does not exist and so cannot be
  // copied. The two failures must not keep the first from arriving.
  f.shell->drop(
      {{source / "one.pdf", std::nullopt}, {source / "two.txt", "notes.txt"}, {source / "gone.pdf", "x.pdf"}});
  EXPECT_FALSE(app.dropping());
  EXPECT_EQ(app.tab(), AppTab::library);
  ASSERT_EQ(f.store->items().size(), 1u);
  EXPECT_EQ(f.store->items()[0].fileName, "one.pdf");
  // The drop folders are made below this path, so finding it empty shows that the refused file's
  // folder went too.
  EXPECT_TRUE(fs::is_empty(f.temporary.path()));
  EXPECT_EQ(f.store->inboundImports(), 1) << "dropped files arrive from outside";

  // Nothing taken: no tab change, no alert.
  app.setTab(AppTab::home);
  // The tab was put back to home first; otherwise the library tab left by the earlier drop would
  // hide an unwanted switch.
  f.shell->drop({{source / "two.txt", std::nullopt}});
  EXPECT_EQ(app.tab(), AppTab::home);
  EXPECT_EQ(f.store->inboundImports(), 1);
  EXPECT_TRUE(f.shell->alerts.empty());
}

TEST(ChorvaleApp, DropFolderNames) {
  testing::TempFolder temporary, source;
  testing::writeFile(source / "delivered.bin", "bytes");
  struct Row {
    std::optional<std::string> suggested;
    std::string name;
  };
  for (const auto& row : std::vector<Row>{{"a/b.pdf", "b.pdf"},
                                          {"a/../../b", "b"},
                                          {"..", "Score"},
                                          {"x/", "Score"},
                                          {"", "delivered.bin"},
                                          {std::nullopt, "delivered.bin"}}) {
    // The last component of the suggested name is used, so "a/../../b" gives "b" and cannot climb
    // out of the drop folder. For ".." and "x/" no usable component is left and the name becomes
    // "Score". Without a suggestion the source's own name is kept.
    auto copy = copyIntoDropFolder(source / "delivered.bin", row.suggested, temporary.path());
    ASSERT_TRUE(copy) << row.suggested.value_or("(none)");
    EXPECT_EQ(copy->filename(), row.name);
    EXPECT_EQ(copy->parent_path().parent_path(), temporary.path());
    // rfind with position 0 is a prefix test; the rest of the folder name is left open.
    EXPECT_EQ(copy->parent_path().filename().string().rfind("chorvale-drop-", 0), 0u);
    EXPECT_EQ(platform::readWholeFile(*copy), "bytes");
  }
  // A source that cannot be copied gives an empty result, which callers have to check before use.
  EXPECT_FALSE(copyIntoDropFolder(source / "missing", "m.pdf", temporary.path()));
}

TEST(ChorvaleApp, ScenePhases) {
  AppFixture f;
  f.start();
  f.shell->changePhase(platform::ScenePhase::background);
  f.shell->changePhase(platform::ScenePhase::active);
  EXPECT_EQ(f.flushes, 1);
  EXPECT_EQ(f.announced, std::vector<std::string>{"library"});

  AppFixture g;
  // Must come before start(), which looks at sync once while building the store's environment.
  g.sync = std::make_shared<FetchingSync>();
  g.start();
  g.shell->changePhase(platform::ScenePhase::background);
  g.shell->changePhase(platform::ScenePhase::active);
  // Becoming active does not fetch while the engine has not started.
  EXPECT_EQ(g.sync->fetches, 0);
  g.sync->started = true;
  // Coming back from inactive is enough to fetch; no move to the background is needed.
  g.shell->changePhase(platform::ScenePhase::inactive);
  g.shell->changePhase(platform::ScenePhase::active);
  EXPECT_EQ(g.sync->fetches, 1);
}

TEST(ChorvaleApp, AnotherSkinRebuildsTheScreensAndReappliesTheLooks) {
  AppFixture f;
  f.settings->set("openTab", std::string("settings"));
  auto& app = f.start();
  auto second = settings::Skin::builtIn()[1].id;
  // One screen for each of the three tabs, so a rebuild adds three more.
  EXPECT_EQ(f.screensMade, 3);
  f.skins->wear(second);
  EXPECT_EQ(f.appearances, 2);
  EXPECT_EQ(f.screensMade, 6);
  EXPECT_EQ(app.tab(), AppTab::settings);
  EXPECT_EQ(f.shell->selectedTab(), 2u);
  // Wearing the skin already worn is no change: nothing is rebuilt or reapplied.
  f.skins->wear(second);
  EXPECT_EQ(f.appearances, 2);
  EXPECT_EQ(f.screensMade, 6);
}

TEST(PagePictures, WidthByMemory) {
  // The step lies at 7 GiB (7 × 1073741824 = 7516192768 bytes): one byte less gives 2400, exactly
  // that much gives 3200. With the first argument true the width is 4000 even at 1 GiB.
  EXPECT_EQ(player::PlatePictures::pictureWidthFor(false, 7516192767ull), 2400);
  EXPECT_EQ(player::PlatePictures::pictureWidthFor(false, 7516192768ull), 3200);
  EXPECT_EQ(player::PlatePictures::pictureWidthFor(true, 1ull << 30), 4000);
}

}  // namespace
}  // namespace chorvale::shell
