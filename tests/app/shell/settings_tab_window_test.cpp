// The Settings tab of the application's window, under xvfb-run: the
// Settings screen with its singing-voice card as the program shows it, kept
// across a restart, in every skin and at two sizes.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "library/gtk/settings_screen_gtk.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "support/gtk_display.hpp"
#include "support/settings_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::shell {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// The application over a storage root, opened on its Settings tab, until it goes.
struct Running {
  // Members are destroyed in reverse order of declaration, so the app goes before the skins and
  // the store it was built on, and the actor, which most of the others were given, goes last. Keep
  // that order when adding a member.
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell;
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<settings::SkinStore> skins;
  std::shared_ptr<recognition::CloudKey> cloud;
  std::shared_ptr<settings::PlayerSettingsView> state;
  std::unique_ptr<ChorvaleApp> app;

  // Builds the whole application by hand over the given storage root. Each Running gets a fresh
  // fake settings store, so whatever a second Running over the same root still knows was read from
  // the files under that root.
  Running(const fs::path& root, const fs::path& temporary, int width = 900, int height = 700) {
    platform::LinuxShellOptions options;
    options.width = width;
    options.height = height;
    shell = std::make_shared<platform::LinuxShell>(*actor, options);
    // Has to be set before the app is built and started, since this is what makes it open on the
    // Settings tab; the first test confirms it through app->tab().
    settings->set("openTab", std::string("settings"));
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root;
    e.mainActor = actor;
    e.contentTypes = std::make_shared<platform::fake::FakeContentTypes>();
    // The job handed over is dropped, so background recognition work given to this hook never runs
    // during these tests.
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    skins = std::make_unique<settings::SkinStore>(settings, actor);
    cloud = testing::fakeCloudKey(settings, actor, "https://read.chorvale.example");
    // The view is given plain pointers to the store's modules and to the skins, so both must
    // outlive it; the member order above sees to that.
    state = std::make_shared<settings::PlayerSettingsView>(settings::PlayerSettingsView::Environment{
        .settings = settings, .cloud = cloud, .modules = &store->modules(), .skins = skins.get()});
    AppScreens screens;
    // The screen callbacks capture this and may be called long after the constructor ends, for the
    // tab is built again when the skin changes. A Running must therefore stay where it was made.
    // Tabs other than Settings get an empty box, which is enough for the window to stand.
    screens.tab = [this](AppTab tab) -> std::shared_ptr<platform::View> {
      if (tab == AppTab::settings)
        return settings::gtk::makeSettingsScreen({state, skins.get(), actor, &store->modules(), cloud, nullptr, true});
      return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    };
    screens.dropHighlight = [this] { return gtk::makeDropHighlight(skins->current().colors); };
    screens.applyAppearance = [this] { gtk::applyAppearance(skins->current()); };
    app = std::make_unique<ChorvaleApp>(shell, settings, *store, *skins, std::move(screens), AppHooks{}, temporary);
    app->start();
    shell->showWindow();
    EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window()); }));
  }
  // The destructor's body runs before any member is destroyed, so the window is hidden while the
  // app, the store and the skins still exist.
  ~Running() { shell->window()->hide(); }
  GtkWidget* window() const { return GTK_WIDGET(shell->window()->gobj()); }
  void click(const std::string& text) {
    // A failed ASSERT here returns from click() only, not from the test that called it, so the
    // test goes on to its own checks. The text is printed to tell which button was missing.
    ASSERT_TRUE(spinUntil([&] { return testing::buttonShowing(window(), text) != nullptr; }, 5)) << text;
    // The signal is emitted on the button itself, with no pointer event. The button is looked up
    // afresh because the wait kept only the fact that it was there, not the widget.
    g_signal_emit_by_name(testing::buttonShowing(window(), text), "clicked");
    // The condition is never true, so the main loop simply runs for the full 0.2 and whatever the
    // click set off has time to be carried out and written.
    spinUntil([] { return false; }, 0.2);
  }
};

// Writes a piece's saved state straight to disk, as an earlier session might have left it, with a
// part of its own or with none.
void storeDocument(const fs::path& modules, const std::string& key, const std::optional<std::string>& part) {
  auto state = player::HostState::initial({"ID", key, "chorvale://player/catalog/" + key, {}, {}}, "lesson/paper");
  state.settings.part = part;
  // A key may hold a folder: "Advent/001 Hymn.musicxml" needs modules/Advent to exist before its
  // file can be written. The ".json" is added to the whole key, which gives "001
  // Hymn.musicxml.json".
  fs::create_directories((modules / key).parent_path());
  platform::writeFileAtomically(modules / (key + ".json"), state.jsonData());
}

// Two runs share one root. The first picks Alto and saves it as line A with the upper divisi; the
// second must find that choice again, change only the divisi to lower, and leave none of the
// stored pieces with a part of its own.
TEST(SettingsTab, TheVoiceCardChoosesTheLineAndKeepsItAcrossARestart) {
  NEED_DISPLAY();
  testing::TempFolder root, temporary;
  const auto modules = root / "Modules";
  {
    // The block ends the first application before the documents are written, so the second one
    // meets them as files already present when it starts.
    Running running(root.path(), temporary.path());
    EXPECT_EQ(running.app->tab(), AppTab::settings);
    EXPECT_TRUE(testing::showsText(running.window(), "My singing voice"));
    running.click("Alto");
    // The file is compared as text, so the order of its keys and the absence of spaces count as
    // well as the values.
    EXPECT_EQ(platform::readWholeFile(modules / "account.json"),
              R"({"profile":{"divisi":"upper","line":"A","source":"chosen"},"xp":0})");
  }
  storeDocument(modules, "Hymn.musicxml", "Alto");
  storeDocument(modules, "Advent/001 Hymn.musicxml", "Alto 2");
  storeDocument(modules, "Plain.musicxml", std::nullopt);
  {
    Running again(root.path(), temporary.path());
    // Alto is still the chosen line: its divisi row shows.
    ASSERT_TRUE(spinUntil([&] { return testing::showsText(again.window(), "Where the alto divides"); }, 5));
    again.click("Alto 2 \u00b7 lower line");
    EXPECT_EQ(platform::readWholeFile(modules / "account.json"),
              R"({"profile":{"divisi":"lower","line":"A","source":"chosen"},"xp":0})");
  }
  // The pieces cover a part named like the line, a divided part inside a folder, and no part at
  // all. The last shows that a piece without a part stays that way.
  for (const char* key : {"Hymn.musicxml", "Advent/001 Hymn.musicxml", "Plain.musicxml"}) {
    auto doc = player::HostState::decode(*platform::readWholeFile(modules / (std::string(key) + ".json")));
    EXPECT_EQ(doc.settings.part, std::nullopt) << key;
  }
}

// Searches the widget tree depth first and returns the first password entry, or null when there is
// none. The pointer is good only until the tab is built again, so callers look the field up anew
// each time.
GtkWidget* keyField(GtkWidget* w) {
  if (GTK_IS_PASSWORD_ENTRY(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* e = keyField(c)) return e;
  return nullptr;
}

TEST(SettingsTab, TheScreenInEverySkinKeepsTypedTextWhenTheShellBuildsItAgain) {
  NEED_DISPLAY();
  testing::TempFolder root, temporary;
  // The pictures go to a folder set by the build, not to the temporary ones, so they are still
  // there after the test.
  const fs::path shots = fs::path(CHORVALE_SCREENSHOT_DIR) / "settings";
  fs::create_directories(shots);
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{600, 900}}) {
    // Each size gets its own application over the same root; the key has to be typed again, since
    // the previous window went with its Running.
    Running running(root.path(), temporary.path(), w, h);
    // The key section stands in the open Advanced card.
    running.state->toggleAdvanced();
    ASSERT_TRUE(spinUntil([&] { return keyField(running.window()) != nullptr; }, 5));
    gtk_editable_set_text(GTK_EDITABLE(keyField(running.window())), "cvk_typed");
    for (const auto& skin : settings::Skin::builtIn()) {
      // The skin already worn is pictured as it stands. Only a change of skin brings a new field
      // to wait for.
      if (running.skins->current().id != skin.id) {
        // The old field serves only for comparing addresses: once a field with another address
        // shows, the tab has been replaced. It is not read after the skin changes.
        GtkWidget* before = keyField(running.window());
        running.skins->wear(skin.id);
        // The shell builds the tab anew; the typed text is the tab's, not the field's.
        ASSERT_TRUE(spinUntil([&] { return keyField(running.window()) && keyField(running.window()) != before; }, 5));
      }
      // The screen built anew is drawn once it has been laid out.
      spinUntil([&] { return testing::pictureOf(running.window(), running.window()).colours() > 50; }, 5);
      EXPECT_TRUE(testing::showsText(running.window(), "Settings"));
      EXPECT_TRUE(testing::showsText(running.window(), "Voice playback"));
      EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(keyField(running.window())))), "cvk_typed") << skin.id;
      // Skin and size are both in the name, as in "app-settings-<id>-600x900.png", so no picture
      // overwrites another of the same run.
      auto file = shots / ("app-settings-" + skin.id + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
      auto picture = testing::pictureOf(running.window(), running.window(), file);
      EXPECT_EQ(picture.width, w);
      EXPECT_EQ(picture.height, h);
      // A window not yet drawn has very few colours; more than 50 tells a painted screen from a
      // blank one.
      EXPECT_GT(picture.colours(), 50u) << file;
    }
  }
}

}  // namespace
}  // namespace chorvale::shell
