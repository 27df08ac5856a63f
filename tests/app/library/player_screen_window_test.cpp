// The player screen over the application's window, with the player's test
// page as its page: opened from the Library by a click and by Enter, the
// loader and the page, the piece's text received whole, Escape, a file
// dropped on the window, a page picture, and the streaming player over a
// scripted run. Keys and clicks come from xdotool. Run under xvfb-run.

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/gtk/library_widget.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "library/score_actions.hpp"
#include "library/player_entry.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "platform/files.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/linux/platform_facts_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/web_view_linux.hpp"
#include "platform/sha256.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "settings/skin_resources.hpp"
#include "shell/chorvale_app.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "support/window_drop.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;
using testing::TempFolder;

// Also the pattern by which windowId() finds the window. It is put between single quotes in a
// shell command, so it must not contain one.
constexpr const char* kTitle = "Chorvale player test";

// Runs xdotool with the arguments; false when it failed.
bool xdotool(const std::string& arguments) {
  // The text goes through the shell, so arguments with special characters need their own quotes.
  // Only an exit status of 0 counts as success.
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Distinct colours of a PNG file on a grid of 4 pixels.
std::size_t coloursOf(const fs::path& file) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
  // An unreadable file counts as no colours, which makes screenshot() report failure.
  if (!texture) {
    if (error) g_error_free(error);
    return 0;
  }
  int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  // The download writes four bytes for each pixel. Their order does not matter here, since the
  // colours are only told apart and never named.
  std::vector<guchar> bytes(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(texture, bytes.data(), static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  std::set<std::array<guchar, 3>> seen;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) {
      // Rows follow each other without padding, as the stride of w * 4 above asks. In a picture
      // 100 wide, the pixel at x = 8, y = 4 begins at byte (4 * 100 + 8) * 4 = 1632.
      auto* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
      seen.insert({p[0], p[1], p[2]});
    }
  return seen.size();
}

// The application's window with the Library list, the player entry and
// the real web views, over a catalogue of one piece and its scan.
struct App {
  // Declared first, so the folder is removed only after everything that works in it is gone.
  TempFolder root;
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell;
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  std::shared_ptr<platform::PopplerPdfService> pdf = std::make_shared<platform::PopplerPdfService>();
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  // Takes the settings and the actor, so it has to stay below them: members are initialised in the
  // order of their declaration.
  settings::SkinStore skins{settings, actor};
  // Members are destroyed from the last to the first, so the application, the actions and the
  // entry go before this store, which they were given by bare pointer or reference.
  std::unique_ptr<catalogue::CatalogStore> store;
  std::unique_ptr<library::PlayerEntry> entry;
  std::unique_ptr<library::PieceActions> actions;
  std::unique_ptr<shell::ChorvaleApp> app;
  // Filled when the application asks for the Library tab; row() searches from it.
  std::shared_ptr<platform::View> list;
  // The file in the source tree, whose bytes are compared with what the page received.
  fs::path piece;
  // Depends on this machine's platform and memory, so the test builds the kept picture's file name
  // from it instead of a fixed number.
  int pictureWidth = 0;

  App() {
    // The skins' pictures, so that the loader's bird sings.
    auto build = std::make_shared<platform::fake::FakeBuildInformation>();
    build->resources = fs::path(CHORVALE_RESOURCE_DIR);
    // This setting belongs to the whole process and not to this App, so the destructor has to
    // clear it.
    settings::installSkinResources({build, images, {}, {}});
    platform::LinuxShellOptions options;
    options.title = kTitle;
    shell = std::make_shared<platform::LinuxShell>(*actor, options);
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = actor;
    // No pages are ever done and background work is dropped, so no recognition runs beside the
    // test.
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    piece = fs::path(KYV_SOURCE_DIR) / "app/resources/Starter/morning-hymn.musicxml";
    store->importFiles({piece});
    // Written straight into the catalogue's folder, without an import: the page will ask for it by
    // its path.
    testing::writePdf(root / "Catalog/Two.pdf", {{612, 792}, {595, 842}}, *pdf, *images);

    platform::LinuxPlatformFacts facts;
    pictureWidth = PlatePictures::pictureWidth(facts.isMac(), facts.physicalMemoryBytes());
    library::PlayerEntry::Environment players;
    players.shell = shell;
    players.mainActor = actor;
    // A reference, so the lines below fill the entry's own environment. They have to come before
    // it is moved away.
    auto& screen = players.screen;
    screen.store = store.get();
    screen.shell = shell;
    screen.skins = &skins;
    screen.web.mainActor = actor;
    screen.web.webViews = std::make_shared<platform::WebKitWebViews>(*actor);
    screen.web.settings = settings;
    screen.web.documents = root.path();
    // The test page, named here, whatever the build lays out as "PlayerWeb".
    screen.web.web = fs::path(CHORVALE_PLAYER_TEST_PAGE);
    screen.web.pdf = pdf;
    screen.web.images = images;
    screen.web.pictureWidth = pictureWidth;
    screen.web.host.mainActor = actor;
    screen.web.host.audio = audio;
    screen.web.host.settings = settings;
    screen.web.host.storageRoot = root.path();
    players.page = [this](std::shared_ptr<PlayerView> model) {
      return gtk::makePlayerView(std::move(model), {[this] { return skins.current(); }, actor, true});
    };
    entry = std::make_unique<library::PlayerEntry>(std::move(players));
    // The pointer is bare and App keeps the ownership. Opening a piece goes through the installed
    // entry; without one it is only logged.
    library::PlayerEntry::install(entry.get());

    shell::AppScreens screens;
    // Only the Library has a screen here; the other tabs get none. The actions are made first
    // because the list's setup borrows their pointer.
    screens.tab = [this](shell::AppTab tab) -> std::shared_ptr<platform::View> {
      if (tab != shell::AppTab::library) return nullptr;
      library::PieceActions::Environment pieces;
      pieces.store = store.get();
      pieces.shell = shell;
      pieces.settings = settings;
      actions = std::make_unique<library::PieceActions>(std::move(pieces));
      library::gtk::LibraryScreenSetup setup;
      setup.model.store = store.get();
      setup.model.settings = settings;
      setup.model.actions = actions.get();
      // The list outlives the entry, which the destructor resets first, so both callbacks check
      // for null.
      setup.model.playerShown = [this] { return entry && entry->isShown(); };
      setup.model.closePlayer = [this] {
        if (entry) entry->close();
      };
      setup.skins = &skins;
      setup.mainActor = actor;
      setup.reduceMotion = true;
      list = library::gtk::makeLibraryScreen(std::move(setup));
      return list;
    };
    settings->set("openTab", platform::Value("library"));
    app = std::make_unique<shell::ChorvaleApp>(shell, settings, *store, skins, std::move(screens));
    app->start();
    app->setTab(shell::AppTab::library);
    shell->showWindow();
  }
  ~App() {
    // The entry goes first, while the store, the shell and the skins that its screens use are all
    // still alive. Clearing the resources then keeps this App's image service from leaking into
    // the next test.
    entry.reset();
    settings::installSkinResources({});
  }

  GtkWidget* window() const { return GTK_WIDGET(shell->window()->gobj()); }
  // The list's first row.
  GtkWidget* row() const {
    // Searches level by level: a widget is taken from the front and its children join the back.
    // The result is null while there is no list box or while it has no rows, so callers wait until
    // a row appears.
    std::vector<GtkWidget*> all{platform::widgetOf(list)};
    while (!all.empty()) {
      GtkWidget* w = all.front();
      all.erase(all.begin());
      if (GTK_IS_LIST_BOX(w)) return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(w), 0));
      for (GtkWidget* k = gtk_widget_get_first_child(w); k; k = gtk_widget_get_next_sibling(k)) all.push_back(k);
    }
    return nullptr;
  }
  // Empty while no player is open. evaluate() does not check this, so it may be called only with
  // the player shown.
  const std::shared_ptr<PlayerView>& screen() const { return entry->screen(); }
  GtkWidget* screenWidget() const { return gtk::playerPart(window(), "cv-player"); }
  bool tabBarShown() const {
    std::vector<GtkWidget*> all{window()};
    // Goes by index because push_back may move the vector's storage, which would break an
    // iterator.
    for (std::size_t i = 0; i < all.size(); ++i) {
      // The first widget with this class decides. Mapped is asked rather than visible, since a bar
      // under a hidden parent can still count as visible.
      if (gtk_widget_has_css_class(all[i], "chorvale-tab-bar")) return gtk_widget_get_mapped(all[i]);
      for (GtkWidget* c = gtk_widget_get_first_child(all[i]); c; c = gtk_widget_get_next_sibling(c)) all.push_back(c);
    }
    return false;
  }
  // The window's own X id, to aim xdotool at.
  std::string windowId() const {
    // Takes the first match only. With no match the result is an empty string, which the test uses
    // to wait until the X server knows the window.
    FILE* out = popen((std::string("xdotool search --name '") + kTitle + "' 2>/dev/null | head -n 1").c_str(), "r");
    char line[64] = {};
    if (out) {
      if (!fgets(line, sizeof line, out)) line[0] = 0;
      pclose(out);
    }
    std::string id(line);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // Clicks the middle of a widget.
  bool click(GtkWidget* widget) {
    graphene_point_t at;
    graphene_point_t middle = GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(widget)) / 2,
                                                  static_cast<float>(gtk_widget_get_height(widget)) / 2);
    // Moves the widget's middle into the window's coordinates; it fails when the two share no
    // common ancestor.
    if (!gtk_widget_compute_point(widget, window(), &middle, &at)) return false;
    // The window's surface may begin at a client-side shadow, outside the widget.
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window()), &sx, &sy);
    // Other tests' windows may lie on the same display, over this one.
    auto id = windowId();
    xdotool("windowraise " + id);
    // The shadow's offset is added to reach the surface's coordinates: a middle at (200, 90) with
    // an offset of (20, 16) is clicked at (220, 106).
    return xdotool("mousemove --window " + id + " " + std::to_string(static_cast<int>(at.x + sx)) + " " +
                   std::to_string(static_cast<int>(at.y + sy)) + " click 1");
  }
  bool key(const std::string& name) {
    auto id = windowId();
    // Waits for the focus before it types. If the focus fails, no key is sent, since it would land
    // in some other window.
    return xdotool("windowfocus --sync " + id) && xdotool("key --clearmodifiers " + name);
  }
  // The script's result arrives by a callback, so the main loop has to run until then. Null can
  // mean that no answer came, that the result was empty or that the script returned null, so
  // callers compare with the exact value they expect.
  json evaluate(const std::string& script) {
    std::optional<platform::ScriptResult> result;
    screen()->content()->webView()->evaluateScript(script, [&](platform::ScriptResult r) { result = std::move(r); });
    if (!spinUntil([&] { return result.has_value(); })) return nullptr;
    // Parsing with exceptions off turns malformed text into a discarded value, which equals none
    // of the expected ones.
    return result->json.empty() ? json() : json::parse(result->json, nullptr, false);
  }
  bool pageHasItsScore() {
    // The screen is looked at first because it may not exist yet. The long limit leaves room for
    // the web view's start.
    return spinUntil([&] { return screen() && screen()->pageDrawn(); }, 60);
  }
  bool screenshot(const std::string& name, double settle = 0.3) {
    // The condition is never true, so this always takes the full time. Unlike a sleep it keeps the
    // main loop running, and the frames still to come get drawn.
    spinUntil([] { return false; }, settle);
    fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / name;
    fs::create_directories(file.parent_path());
    // A blank or nearly flat window has few colours, so more than 8 shows that something was
    // really drawn.
    return shell->writeScreenshot(file) && coloursOf(file) > 8;
  }
};

TEST(PlayerScreenWindow, TheLibraryOpensThePlayerOverTheWholeWindow) {
  NEED_DISPLAY();
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is missing (Debian xdotool; scripts/setup.sh installs it)";
  App a;
  // A mapped row can still be without a size, and a click on its middle would then miss it.
  ASSERT_TRUE(
      spinUntil([&] { return a.row() && gtk_widget_get_mapped(a.row()) && gtk_widget_get_width(a.row()) > 0; }));
  ASSERT_TRUE(spinUntil([&] { return !a.windowId().empty(); }));
  EXPECT_TRUE(a.tabBarShown());

  // A click on the row: the loader, then the page, over the whole window.
  ASSERT_TRUE(a.click(a.row()));
  ASSERT_TRUE(spinUntil([&] { return a.entry->isShown(); }));
  EXPECT_FALSE(a.tabBarShown());
  GtkWidget* loader = gtk::playerPart(a.screenWidget(), "cv-player-loader");
  ASSERT_TRUE(loader);
  // The page takes more than half a second to be drawn: the loader shows first.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(loader); }));
  // A much shorter wait than the default, to catch the loader before the page replaces it. The
  // next check confirms that the page was still not drawn when the picture was taken.
  EXPECT_TRUE(a.screenshot("player-loader.png", 0.05));
  EXPECT_FALSE(a.screen()->pageDrawn());
  ASSERT_TRUE(a.pageHasItsScore());
  EXPECT_FALSE(gtk_widget_get_visible(loader));
  EXPECT_TRUE(a.screenshot("player-page.png"));
  EXPECT_FALSE(a.tabBarShown());

  // The text arrived whole.
  auto text = *platform::readWholeFile(a.piece);
  // The page shows a hash of the text it was given. Equal hashes mean that no byte was lost or
  // changed on the way, whatever the text's length.
  auto hex = platform::hexLowercase(platform::sha256(text));
  EXPECT_EQ(a.evaluate("document.getElementById('sha').textContent"), hex);
  // Both lengths are taken from the page, since JavaScript counts UTF-16 units and the file's size
  // in bytes may differ. The "* 1" turns the shown text into a number.
  EXPECT_EQ(a.evaluate("window.__test.calls.filter((c) => c.name === 'loadScoreXML')[0].args[0].length"),
            a.evaluate("document.getElementById('length').textContent.split(' ')[0] * 1"));

  // A page picture of the piece's scan, rendered once at this machine's width.
  auto picture = "catalog/Two.pdf.page-001.w2000.png";
  // Clears window.pic first, so that a second run cannot be taken for done by the first one's
  // result. The closing "true" gives evaluate() a plain value, as the fetch itself ends later.
  auto fetch = std::string("window.pic = null; fetch('") + picture +
               "').then((r) => { window.pic = r.status + ' ' + r.headers.get('Content-Type'); }); true";
  a.evaluate(fetch);
  ASSERT_TRUE(spinUntil([&] { return a.evaluate("window.pic").is_string(); }, 30));
  EXPECT_EQ(a.evaluate("window.pic"), "200 image/png");
  // The request names w2000, but the file is kept under the width that the handler was given.
  auto kept = a.root / ("Catalog/Two.pdf.page-001.w" + std::to_string(a.pictureWidth) + ".png");
  ASSERT_TRUE(fs::is_regular_file(kept));
  // A second rendering would write the file again and move this time, so an unchanged time shows
  // that the kept file was used.
  auto made = fs::last_write_time(kept);
  a.evaluate(fetch);
  ASSERT_TRUE(spinUntil([&] { return a.evaluate("window.pic").is_string(); }, 30));
  EXPECT_EQ(fs::last_write_time(kept), made) << "read from its file the second time";

  // With the page's menu open, Escape only closes the menu.
  a.evaluate("document.getElementById('menu-button').click(); true");
  ASSERT_EQ(a.evaluate("document.getElementById('menu').classList.contains('open')"), true);
  ASSERT_TRUE(a.key("Escape"));
  ASSERT_TRUE(
      spinUntil([&] { return a.evaluate("document.getElementById('menu').classList.contains('open')") == false; }));
  // That nothing happens can only be seen by waiting: a player that closed a little late would
  // otherwise pass the next check.
  spinUntil([] { return false; }, 0.5);
  EXPECT_TRUE(a.entry->isShown());
  // Escape that the page leaves closes the player; the Library is back with its tabs.
  ASSERT_TRUE(a.key("Escape"));
  ASSERT_TRUE(spinUntil([&] { return !a.entry->isShown(); }));
  ASSERT_TRUE(spinUntil([&] { return a.tabBarShown() && gtk_widget_get_mapped(a.row()); }));
  // The last call to the audio session shows that closing the player gave the session up.
  EXPECT_EQ(a.audio->sessionFake.calls.back(), "inactive notify");

  // Enter on the row opens it again; a file dropped on the window closes it.
  gtk_widget_grab_focus(a.row());
  // The key goes to whatever has the focus, hence the row's grab just before it.
  ASSERT_TRUE(a.key("Return"));
  ASSERT_TRUE(spinUntil([&] { return a.entry->isShown(); }));
  ASSERT_TRUE(a.pageHasItsScore());
  // This reference belongs to the test, which releases it once the drop has been delivered.
  GFile* dropped = g_file_new_for_path((a.root / "Catalog/Two.pdf").c_str());
  EXPECT_TRUE(testing::dropFiles(testing::dropTargetOf(*a.shell), {dropped}));
  g_object_unref(dropped);
  ASSERT_TRUE(spinUntil([&] { return !a.entry->isShown(); }));
  EXPECT_TRUE(spinUntil([&] { return a.tabBarShown(); }));
}

// Opens its player directly through the shell, without the Library or any key or click, so it
// needs a display but not xdotool.
TEST(PlayerScreenWindow, TheStreamingPlayerShowsItsRunAndThenItsText) {
  NEED_DISPLAY();
  App a;
  auto run = std::make_shared<recognition::RecognitionRun>(platform::Uuid::random(), "Scan of Monday");
  // The lambda is called on the spot, so environment is the finished value and not a function.
  auto environment = [&] {
    // The entry's own screens and this one share what they are made with.
    PlayerView::Environment e;
    e.store = a.store.get();
    e.shell = a.shell;
    e.skins = &a.skins;
    e.web.mainActor = a.actor;
    e.web.webViews = std::make_shared<platform::WebKitWebViews>(*a.actor);
    e.web.documents = a.root.path();
    e.web.web = fs::path(CHORVALE_PLAYER_TEST_PAGE);
    e.web.host.mainActor = a.actor;
    return e;
  }();
  auto model = StreamingPlayer::make(
      run, [] {}, environment);
  auto view = gtk::makePlayerView(model, {[&] { return a.skins.current(); }, a.actor, true});
  auto page = a.shell->presentPage(view);
  // Called once the page has been presented, so the model starts its work with its view already in
  // the window.
  model->appear();
  recognition::RecognitionUpdate update{recognition::RecognitionUpdate::Progress{2, 4, 1, 3}};
  // Comes while the page is still loading, so the banner does not depend on the page being ready.
  run->apply(update);
  GtkWidget* banner = gtk::playerPart(platform::widgetOf(view), "cv-player-banner");
  ASSERT_TRUE(banner);
  // The list travels as JSON inside a JSON string, so it is parsed twice: the result "\"[]\""
  // gives the text "[]", and that gives an empty list. A page that has not yet set up its test
  // object also reports an empty list.
  auto calls = [&] {
    std::optional<platform::ScriptResult> r;
    model->content()->webView()->evaluateScript("JSON.stringify(window.__test ? window.__test.calls : [])",
                                                [&](platform::ScriptResult s) { r = std::move(s); });
    spinUntil([&] { return r.has_value(); });
    auto outer = json::parse(r->json, nullptr, false);
    return outer.is_string() ? json::parse(outer.get<std::string>(), nullptr, false) : json::array();
  };
  // Gives the first call of that name, or null when there is none yet, so it can be asked again
  // and again while waiting.
  auto named = [&](const std::string& name) {
    for (const auto& c : calls())
      if (c["name"] == name) return c;
    return json();
  };
  // The page must have been told to wait before the run ends; only then does the text's arrival
  // count as a replacement.
  ASSERT_TRUE(spinUntil([&] { return !named("awaitScore").is_null(); }, 60));
  // The page, told to wait, shows under the run's banner.
  ASSERT_TRUE(spinUntil([&] { return model->pageDrawn(); }));
  EXPECT_TRUE(gtk_widget_get_mapped(banner));
  EXPECT_TRUE(a.screenshot("player-streaming.png"));

  auto text = *platform::readWholeFile(a.piece);
  run->finish(text);
  ASSERT_TRUE(spinUntil([&] { return !named("replaceScoreXML").is_null(); }, 30));
  auto replaced = named("replaceScoreXML");
  // The text came in one piece, with no further part announced.
  EXPECT_EQ(replaced["args"][1]["more"], false);
  // Here the text is back in C++ as UTF-8, so its size counts bytes and can be compared with the
  // file's directly.
  EXPECT_EQ(replaced["args"][0].get<std::string>().size(), text.size());
  // Takes the page down while the model, the run and the App's services are still alive.
  page->dismiss();
}

}  // namespace
}  // namespace chorvale::player
