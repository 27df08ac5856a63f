// The application's window with the sync on a real server: a piece dropped
// on the window reaches the server by itself. Run under xvfb-run; the
// screenshots stay beside the program.

#include <gtk/gtk.h>

#include <chrono>
#include <iostream>

#include "library/gtk/library_widget.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "library/score_actions.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/shell_linux.hpp"
#include "library/gtk/settings_screen_gtk.hpp"
#include "library/settings_screen.hpp"
#include "settings/skin_store.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "shell/start.hpp"
#include "shell/storage.hpp"
#include "support/gtk_display.hpp"
#include "support/widget_pictures.hpp"
#include "support/widget_tree.hpp"
#include "support/window_drop.hpp"
#include "sync/dav_fixture.hpp"

namespace chorvale::sync::dav {
namespace window_tests {

// The program's services, but for the fakes of what needs a desktop, over
// one home for the whole test program (the process settles its folders once).
struct WindowHome {
  // The static inside the function makes the folder at the first call and keeps it until the
  // process ends, so each WindowHome gets the same path and none removes the folder when it goes.
  static const fs::path& root() {
    static chorvale::testing::TempFolder folder;
    return folder.path();
  }
  platform::fake::FakeServices fakes{root()};
  platform::Services services;
  std::shared_ptr<platform::LinuxShell> shell;

  // Wiping the app's home folder here means a WindowHome must be built before the Window that
  // opens a catalogue in it, and that two tests' homes must not be in use at once. Left at
  // nullopt, the argument gives the fake build no resources; the test of the starters passes their
  // folder.
  explicit WindowHome(std::optional<fs::path> resources = std::nullopt) {
    // One storage root for the process: each test starts it afresh.
    fs::remove_all(shell::storage(*fakes.facts).appHomeFolder);
    fakes.build->resources = resources;
    fakes.build->info.insert_or_assign("ChorvaleCloudSync", platform::Value(std::string("YES")));
    services = fakes.services();
    services.mainActor = mainActor();
    // The network side is real while settings and secrets stay fakes, which lets a test look
    // through the stored settings afterwards. The client has to be set before the next statement,
    // which hands services.http on to the WebDAV server.
    services.http = std::make_shared<platform::LinuxHttpClient>();
    services.cloudDatabase = std::make_shared<platform::CloudDatabase>(
        std::make_shared<platform::WebDavServer>(services.http, fakes.settings, fakes.secrets, mainActor()),
        mainActor());
    platform::LinuxShellOptions options;
    options.width = 900;
    options.height = 700;
    // The shell is held under its concrete type as well as in services, because the tests call
    // showWindow, window and writeScreenshot on it.
    shell = std::make_shared<platform::LinuxShell>(*mainActor(), options);
    services.shell = shell;
  }
};

// The application's window over the home's catalogue, on its Library tab.
struct Window {
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<settings::SkinStore> skins;
  std::unique_ptr<library::PieceActions> actions;
  chorvale::testing::TempFolder temporary;
  std::shared_ptr<settings::PlayerSettingsView> settingsState;
  std::unique_ptr<shell::ChorvaleApp> app;

  // The store opens in the initialiser list because the settings view, the piece actions and the
  // app built in the body all take something from it.
  explicit Window(WindowHome& home) : store(shell::openCatalogue(home.services)) {
    skins = std::make_unique<settings::SkinStore>(home.fakes.settings, mainActor());
    // The window keeps this state, and the settings screen gets the same object, so a test can
    // compare what the sync card says with what the screen shows.
    settingsState = std::make_shared<settings::PlayerSettingsView>(settings::PlayerSettingsView::Environment{
        .settings = home.fakes.settings, .skins = skins.get(), .sync = store->sync(), .build = home.fakes.build});
    library::PieceActions::Environment pieces;
    pieces.store = store.get();
    pieces.shell = home.shell;
    actions = std::make_unique<library::PieceActions>(std::move(pieces));
    shell::AppScreens screens;
    // The lambdas capture this, and the screens they build receive raw pointers to the store,
    // actions and skins. All of these therefore have to outlive the app. Tabs other than Settings
    // and Library get an empty box.
    screens.tab = [this](shell::AppTab tab) -> std::shared_ptr<platform::View> {
      if (tab == shell::AppTab::settings)
        return settings::gtk::makeSettingsScreen(
            {settingsState, skins.get(), mainActor(), nullptr, nullptr, nullptr, true});
      if (tab != shell::AppTab::library)
        return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
      library::gtk::LibraryScreenSetup setup;
      setup.model.store = store.get();
      setup.model.actions = actions.get();
      setup.skins = skins.get();
      setup.mainActor = mainActor();
      setup.reduceMotion = true;
      return library::gtk::makeLibraryScreen(std::move(setup));
    };
    screens.dropHighlight = [this] { return shell::gtk::makeDropHighlight(skins->current().colors); };
    screens.applyAppearance = [this] { shell::gtk::applyAppearance(skins->current()); };
    app = std::make_unique<shell::ChorvaleApp>(home.shell, home.fakes.settings, *store, *skins, std::move(screens),
                                               shell::AppHooks{}, temporary.path());
    app->start();
    home.shell->showWindow();
    app->setTab(shell::AppTab::library);
  }
  // The app goes first because its screens point into the other members, then the actions, which
  // hold a raw pointer to the store, and then the store. The skins, the settings state and the
  // temporary folder follow as ordinary members after the body.
  ~Window() {
    app.reset();
    actions.reset();
    store.reset();
  }
  // Connects the sync and waits for the answer.
  void connect(const std::string& base) {
    // The flag says that an answer came, not that it was good: a problem fails the expectation but
    // still ends the wait. The text of *problem is evaluated only on failure, when the optional
    // does hold a value.
    bool connected = false;
    store->sync()->connect(base, DavServer::kUser, DavServer::kPassword, [&](std::optional<std::string> problem) {
      EXPECT_FALSE(problem) << *problem;
      connected = true;
    });
    EXPECT_TRUE(spinUntil([&] { return connected; }, 30));
  }
};

void screenshot(platform::LinuxShell& shell, const std::string& name) {
  // A condition that is never true turns the wait into a pause of 0.4 s during which the main loop
  // still runs, so pending drawing can finish before the picture is taken.
  spinUntil([] { return false; }, 0.4);
  fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / name;
  // The name may carry a folder, as "settings/app-sync-up-to-date.png" does, so the parent is made
  // first.
  fs::create_directories(file.parent_path());
  std::string why;
  EXPECT_TRUE(shell.writeScreenshot(file, &why)) << why;
}

TEST(DavWindow, APieceDroppedOnTheWindowReachesTheServerWithin5s) {
  NEED_DISPLAY();
  auto base = baseFor("window");
  WindowHome home;
  Window window(home);
  auto& store = window.store;
  ASSERT_TRUE(store->sync());
  chorvale::testing::TempFolder source;
  window.connect(base);
  // The sync that follows connecting must be over before the drop; otherwise its remaining work
  // would be counted in the time measured below.
  ASSERT_TRUE(spinUntil([&] { return !store->sync()->isBusy(); }, 30));

  write(source / "Ave verum.musicxml", "<score-partwise version=\"4.0\"><!-- ave --></score-partwise>");
  GFile* dropped = g_file_new_for_path((source / "Ave verum.musicxml").c_str());
  EXPECT_TRUE(chorvale::testing::dropFiles(chorvale::testing::dropTargetOf(*home.shell), {dropped}));
  // The test gives up its own reference to the GFile once the drop call has returned.
  g_object_unref(dropped);
  std::optional<platform::Uuid> id;
  // The item is recognised by the start of its file name, and its id is kept because the file on
  // the server is named after it.
  ASSERT_TRUE(spinUntil([&] {
    for (const auto& i : store->items())
      if (i.fileName.starts_with("Ave verum")) id = i.id;
    return id.has_value();
  }));
  // The clock starts when the piece is seen in the catalogue, so the figure covers the way from
  // filing to server and leaves out the drop and the import.
  auto filed = std::chrono::steady_clock::now();
  auto onServer = server().folder() / "window/Library" / ("piece-" + id->text() + ".json");
  // The wait is longer than the limit checked below, so a slow arrival is told apart from none: a
  // piece that takes 7 s still prints its figure and then fails the 5 s check.
  ASSERT_TRUE(spinUntil([&] { return fs::exists(onServer); }, 15)) << "the piece never reached the server";
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - filed).count();
  std::cout << "[figures] a dropped piece on the server " << seconds << " s after its filing\n";
  EXPECT_LE(seconds, 5.0);
  // The piece's file can appear while the sync is still at work, so the status is read only once
  // it is idle.
  ASSERT_TRUE(spinUntil([&] { return !store->sync()->isBusy(); }, 30));
  EXPECT_EQ(store->sync()->state().status, "Up to date");
  screenshot(*home.shell, "sync-dropped-piece.png");
}

TEST(DavWindow, BsLibraryShowsThePiecesOfAAndEachStarterOnce) {
  NEED_DISPLAY();
  auto base = baseFor("window-b");
  Live a(false);
  // The folder of the starters is set before open, so that A has them in its library before it
  // imports anything.
  a.resources = starterFolder();
  a.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  a.importScores({{"Ave verum.musicxml", "<score-partwise><!-- ave --></score-partwise>"},
                  {"Kyrie.musicxml", "<score-partwise><!-- kyrie --></score-partwise>"}});
  a.importScan("Motets.pdf", 3);
  ASSERT_EQ(a.syncNow(), "Up to date");

  WindowHome home(starterFolder());
  Window window(home);
  auto& store = window.store;
  window.connect(base);
  // Only items without a parent count. A brings two starters, two scores and one scan, which makes
  // 5; B opens with the same starters, so a sync that failed to match them would show 7.
  auto tops = [&] {
    return std::count_if(store->items().begin(), store->items().end(), [](const auto& i) { return !i.parentID; });
  };
  // By itself, with no action: A's five pieces, the starters once each.
  ASSERT_TRUE(spinUntil([&] { return !store->sync()->isBusy() && tops() == 5; }, 60)) << tops() << " pieces";
  a.syncNow();  // A takes B's choice of the starters
  // A total of 5 could hide a double next to a gap, such as two of "Kyrie" and no "Motets", so
  // each title is counted by itself.
  for (const auto* title : {"Evening Prayer", "Morning Song", "Ave Verum", "Kyrie", "Motets"})
    EXPECT_EQ(std::count_if(store->items().begin(), store->items().end(),
                            [&](const auto& i) { return !i.parentID && i.title == title; }),
              1)
        << title;
  screenshot(*home.shell, "sync-b-library.png");
}

// The entries of the set-up form, in order: address, user, password.
void entries(GtkWidget* w, std::vector<GtkWidget*>& out) {
  // GtkPasswordEntry is not derived from GtkEntry, so both types are tested. The walk is depth
  // first in child order, which gives the fields their order, and it appends to out, so callers
  // clear the list first.
  if (GTK_IS_ENTRY(w) || GTK_IS_PASSWORD_ENTRY(w)) {
    out.push_back(w);
    return;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) entries(c, out);
}

TEST(DavWindow, TheSyncCardSetsUpTheServerAndReadsUpToDate) {
  NEED_DISPLAY();
  auto base = baseFor("window-card");
  WindowHome home;
  // Both version entries go in before the Window is built; the text "Chorvale 1.0 (1)" made from
  // them then serves as the sign that the settings screen is up.
  home.fakes.build->info.insert_or_assign("CFBundleShortVersionString", platform::Value(std::string("1.0")));
  home.fakes.build->info.insert_or_assign("CFBundleVersion", platform::Value(std::string("1")));
  Window window(home);
  ASSERT_TRUE(window.store->sync());
  window.app->setTab(shell::AppTab::settings);
  GtkWidget* top = GTK_WIDGET(home.shell->window()->gobj());
  ASSERT_TRUE(spinUntil([&] { return chorvale::testing::showsText(top, "Chorvale 1.0 (1)"); }, 10));
  // The signal is emitted on the button directly, without a pointer event. A failed ASSERT in here
  // leaves only the lambda, and the test itself goes on to its next line.
  auto click = [&](const std::string& title) {
    ASSERT_TRUE(spinUntil([&] { return chorvale::testing::buttonShowing(top, title) != nullptr; }, 10)) << title;
    g_signal_emit_by_name(chorvale::testing::buttonShowing(top, title), "clicked");
    spinUntil([] { return false; }, 0.3);
  };
  click("Advanced");
  ASSERT_TRUE(spinUntil([&] { return chorvale::testing::showsText(top, "Set up a sync server to sync"); }, 10));
  EXPECT_TRUE(chorvale::testing::showsText(top, "No sync server set up"));
  testing::scrollToEnd(top);
  screenshot(*home.shell, "settings/app-sync-none-set-up.png");
  click("Set Up\u2026");
  std::vector<GtkWidget*> fields;
  // The list is filled anew on every poll, so once it holds three fields the pointers are those of
  // the widgets now in the window.
  auto formShown = [&] {
    fields.clear();
    entries(top, fields);
    return fields.size() == 3;
  };
  ASSERT_TRUE(spinUntil(formShown, 10)) << fields.size() << " fields";
  ASSERT_TRUE(GTK_IS_PASSWORD_ENTRY(fields[2]));
  // An address with the password in it is refused with its reason.
  auto host = base.substr(base.find("://") + 3);
  gtk_editable_set_text(GTK_EDITABLE(fields[0]), ("http://" + std::string(DavServer::kUser) + ":x@" + host).c_str());
  gtk_editable_set_text(GTK_EDITABLE(fields[1]), DavServer::kUser);
  gtk_editable_set_text(GTK_EDITABLE(fields[2]), DavServer::kPassword);
  click("Connect");
  ASSERT_TRUE(spinUntil(
      [&] {
        return chorvale::testing::showsText(top, "The address must not hold a user name or password; give them apart.");
      },
      10));
  // The fields are looked up again in case the refusal rebuilt the form. Only the address is
  // replaced, so the second Connect also relies on the user name and password having stayed in
  // place.
  ASSERT_TRUE(spinUntil(formShown, 10)) << fields.size() << " fields";
  gtk_editable_set_text(GTK_EDITABLE(fields[0]), base.c_str());
  click("Connect");
  ASSERT_TRUE(spinUntil([&] { return chorvale::testing::showsText(top, "Up to date"); }, 30));
  // The text can show before the sync has gone idle, so it is waited for again afterwards.
  ASSERT_TRUE(spinUntil([&] { return !window.store->sync()->isBusy(); }, 30));
  ASSERT_TRUE(spinUntil([&] { return chorvale::testing::showsText(top, "Up to date"); }, 10));
  EXPECT_TRUE(chorvale::testing::showsText(top, std::string(DavServer::kUser) + " on 127.0.0.1"));
  ASSERT_TRUE(spinUntil(
      [&] {
        auto line = window.settingsState->syncCard()->detailLine();
        return line.find(" pieces \u00b7 last synced ") != std::string::npos ||
               line.find(" piece \u00b7 last synced ") != std::string::npos;
      },
      10))
      << window.settingsState->syncCard()->detailLine();
  EXPECT_TRUE(chorvale::testing::showsText(top, window.settingsState->syncCard()->detailLine()));
  // The form is gone with the password, which no settings file holds.
  fields.clear();
  entries(top, fields);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(window.settingsState->syncCard()->password, "");
  // Values of other types give a null pointer and pass; each string value is searched for the
  // password, wherever in the text it might stand.
  for (const auto& [key, value] : home.fakes.settings->values) {
    auto* text = std::get_if<std::string>(&value.storage());
    EXPECT_TRUE(!text || text->find(DavServer::kPassword) == std::string::npos) << key;
  }
  testing::scrollToEnd(top);
  screenshot(*home.shell, "settings/app-sync-up-to-date.png");
}

}  // namespace window_tests
}  // namespace chorvale::sync::dav
