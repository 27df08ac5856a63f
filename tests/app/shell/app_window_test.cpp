// The application's window in a real GTK window: its tabs in the first
// built-in skin, the Library tab listing every kind of row, the drop
// highlight, and a PDF dropped on it read through to its filing. Run under
// xvfb-run; the screenshots stay beside the program.

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogue/scan_pages.hpp"
#include "library/design/cover_art.hpp"
#include "library/gtk/home_widget.hpp"
#include "library/gtk/library_widget.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "library/music_importer.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "player/plate.hpp"
#include "library/gtk/reading_widgets.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "shell/mac_updater.hpp"
#include "shell/screen_usage.hpp"
#include "shell/start.hpp"
#include "shell/storage.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_tree.hpp"
#include "support/window_drop.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::shell {
namespace {

namespace fs = std::filesystem;
using catalogue::RecognitionState;
using catalogue::ScoreItem;
using catalogue::ScoreKind;
using testing::findWidget;
using testing::labelsOf;
using testing::spinUntil;

// Runs the main loop until the window has painted once more, so that a picture taken afterwards
// shows its present state. The redraw is requested because an idle frame clock need not paint at
// all. The assertion leaves just this function; the caller goes on.
void waitForFrame(platform::LinuxShell& shell) {
  GtkWidget* w = GTK_WIDGET(shell.window()->gobj());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w);
  ASSERT_TRUE(clock);
  int painted = 0;
  // Swapped, so the handler gets &painted as its first argument. That counter lives on the stack,
  // which is why the handler must be disconnected before the function returns.
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted);
  gtk_widget_queue_draw(w);
  EXPECT_TRUE(spinUntil([&] { return painted > 0; }));
  g_signal_handler_disconnect(clock, id);
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<guchar> rgba;
  // Returns red, green, blue whatever the order in memory. There is no bounds check: x must be
  // below width and y below height. The row is widened to size_t before it is multiplied.
  std::array<int, 3> at(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i + 2], rgba[i + 1], rgba[i]};  // the download is B, G, R, A
  }
};

// Writes the screenshot and checks that it is the window's size and not one
// flat colour.
Pixels screenshot(platform::LinuxShell& shell, const std::string& name, int width = 900, int height = 700) {
  // A condition that is never true makes this a plain 0.4 s run of the main loop, time for layout
  // and short transitions to settle before the frame is awaited.
  spinUntil([] { return false; }, 0.4);
  waitForFrame(shell);
  fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / name;
  fs::create_directories(file.parent_path());
  // Removes the picture of an earlier run, so that a failed write cannot pass with the old file.
  fs::remove(file);
  std::string why;
  EXPECT_TRUE(shell.writeScreenshot(file, &why)) << why;
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
  Pixels p;
  // A file that cannot be read is recorded as a failure and gives an empty Pixels of 0 x 0.
  // ADD_FAILURE does not leave the function, hence the return.
  if (!texture) {
    ADD_FAILURE() << (error ? error->message : "no picture");
    return p;
  }
  p.width = gdk_texture_get_width(texture);
  p.height = gdk_texture_get_height(texture);
  // Four bytes per pixel and no padding between rows, to match the stride passed to the download
  // and the index computed in `at`.
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  gdk_texture_download(texture, p.rgba.data(), static_cast<gsize>(p.width) * 4);
  g_object_unref(texture);
  EXPECT_EQ(p.width, width);
  EXPECT_EQ(p.height, height);
  // Packs each pixel's three colour bytes into one number and counts the different ones. A blank
  // window has one colour or very few; more than 8 means that text or pictures were drawn.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4)
    colours.insert(static_cast<std::uint32_t>(p.rgba[i]) << 16 | p.rgba[i + 1] << 8 | p.rgba[i + 2]);
  EXPECT_GT(colours.size(), 8u) << name;
  return p;
}

// Compares channel by channel, with the skin's 0 to 1 scaled to bytes: 0.6 becomes 153, and the
// default tolerance takes 147 to 159. The colour's opacity is ignored, so a translucent colour has
// to be mixed with what lies under it before it is passed in.
bool near(std::array<int, 3> pixel, const settings::SkinColor& c, int tolerance = 6) {
  auto ch = [](double v) { return static_cast<int>(std::lround(v * 255)); };
  return std::abs(pixel[0] - ch(c.red)) <= tolerance && std::abs(pixel[1] - ch(c.green)) <= tolerance &&
         std::abs(pixel[2] - ch(c.blue)) <= tolerance;
}

// Builds a catalogue item with a random id. Its date counts back from a fixed day and not from
// today, so the order of the rows by date is the same on each run.
ScoreItem piece(std::string title, std::string fileName, ScoreKind kind, RecognitionState state, int daysAgo) {
  ScoreItem i;
  i.id = platform::Uuid::random();
  i.title = std::move(title);
  i.fileName = std::move(fileName);
  i.kind = kind;
  i.recognition = std::move(state);
  i.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) - std::chrono::days(daysAgo);
  return i;
}

// An updater whose local feed names a newer build, which a copy on Linux
// cannot install itself: a check leaves it `manual`.
struct NewerBuild {
  testing::TempFolder cache;
  std::shared_ptr<platform::fake::FakeHttpClient> http = std::make_shared<platform::fake::FakeHttpClient>();
  std::vector<std::string> opened;
  std::unique_ptr<MacUpdater> updater;

  explicit NewerBuild(std::shared_ptr<platform::GlibMainActor> actor) {
    // The fake client answers the feed's address with build 43 under the entry that
    // updateFeedEntry() names, against the "42" given as the running build below. Another entry
    // name would leave the check without a match.
    http->answer("GET", "https://updates.example/latest.json", 200,
                 R"({"files": {")" + updateFeedEntry() + R"(": {"build": 43, "version": "1.0.43", "sha256": "ab"}}})");
    MacUpdater::Environment u;
    u.http = http;
    u.mainActor = std::move(actor);
    u.buildNumber = "42";
    u.updateURL = "https://updates.example";
    u.staging.directory = cache / "chorvale-update";
    // Records the address and opens no browser. The lambda keeps `this`, so a NewerBuild must stay
    // where it was made and outlive its updater's calls.
    u.openURL = [this](const std::string& url) { opened.push_back(url); };
    updater = std::make_unique<MacUpdater>(std::move(u));
  }
  // The answer arrives through the main loop, so the state is awaited for up to 5 s and not read
  // straight after check(). False means that another state was reached or none in time.
  bool checked() {
    updater->check();
    return spinUntil([&] { return updater->state().value == MacUpdater::State::Case::manual; }, 5);
  }
};

// The Library tab as the program makes it, over the store.
struct LibraryTab {
  // The screen gets a bare pointer to these actions, as it does to the store and the skins, so a
  // LibraryTab must outlive the screen it made. A second call replaces them.
  std::unique_ptr<library::PieceActions> actions;
  std::shared_ptr<platform::View> operator()(catalogue::CatalogStore& store, settings::SkinStore& skins,
                                             std::shared_ptr<platform::Executor> actor,
                                             std::shared_ptr<platform::AppShell> shell = nullptr) {
    library::PieceActions::Environment pieces;
    pieces.store = &store;
    pieces.shell = std::move(shell);
    actions = std::make_unique<library::PieceActions>(std::move(pieces));
    library::gtk::LibraryScreenSetup setup;
    setup.model.store = &store;
    setup.model.actions = actions.get();
    setup.skins = &skins;
    setup.mainActor = std::move(actor);
    setup.reduceMotion = true;
    return library::gtk::makeLibraryScreen(std::move(setup));
  }
};

// Follows one window through its states in order: the tab saved in the settings, the Library, the
// drop highlight, the update banner. The files and catalog.json are on disk before the store is
// made over that folder. Each stage takes its own screenshot and compares pixels with the skin's
// colours, so a later stage depends on the earlier ones having been left as they are here.
TEST(AppWindow, TabsLibraryRowsAndTheDropHighlight) {
  NEED_DISPLAY();
  testing::TempFolder root, temporary;
  // The content "x" is enough, since the rows are checked by their captions and these files are
  // not opened as music. The parent folder is made first for the names inside "Missa brevis".
  auto write = [&](const std::string& name) {
    fs::create_directories((root / "Catalog" / name).parent_path());
    testing::writeFile(root / "Catalog" / name, "x");
  };
  auto mass = piece("Missa brevis", "Missa brevis", ScoreKind::collection, {}, 6);
  recognition::CollectionFiling::Number kyrie{1, "01.musicxml", "Kyrie", {}, {}, {}};
  recognition::CollectionFiling::Number gloria{2, "02.musicxml", "Gloria", {}, {}, {}};
  // Both numbers carry the collection's id as their parent. That is what makes the collection's
  // row say "2 numbers" and keeps "Kyrie" out of the top level.
  ScoreItem n1(kyrie, "Missa brevis", mass.addedAt, mass.id), n2(gloria, "Missa brevis", mass.addedAt, mass.id);
  auto playable = piece("Ave verum corpus", "Ave verum corpus.musicxml", ScoreKind::musicxml, {}, 5);
  playable.failedPages = std::vector<std::int64_t>{2};
  auto compressed = piece("Jubilate Deo", "Jubilate Deo.mxl", ScoreKind::musicxml, {}, 4);
  auto pending = piece("Messiah chorus", "Messiah chorus.pdf", ScoreKind::pdf, RecognitionState::pending(), 3);
  // The total for "Reading page 5 of 20"; the 5 comes from the four pages reported as done below.
  pending.splitPageCount = 20;
  auto done = piece("Locus iste", "Locus iste.pdf", ScoreKind::pdf, RecognitionState::done(), 2);
  auto failed = piece("Sicut cervus", "Sicut cervus.pdf", ScoreKind::pdf, RecognitionState::failed("x"), 1);
  for (const auto& name : {"Missa brevis/01.musicxml", "Missa brevis/02.musicxml", "Ave verum corpus.musicxml",
                           "Jubilate Deo.mxl", "Messiah chorus.pdf", "Locus iste.pdf", "Sicut cervus.pdf"})
    write(name);
  platform::writeFileAtomically(
      root / "catalog.json",
      catalogue::CatalogDisk::encoded({mass, n1, n2, playable, compressed, pending, done, failed}));

  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  auto linuxShell = std::make_shared<platform::LinuxShell>(*actor, options);
  auto settingsStore = std::make_shared<platform::fake::FakeSettingsStore>();
  // The tab to open with is read from the settings, so it must be there before the app starts.
  settingsStore->set("openTab", std::string("settings"));

  catalogue::CatalogStore::Environment e;
  e.storageRoot = root.path();
  e.mainActor = actor;
  e.contentTypes = std::make_shared<platform::fake::FakeContentTypes>();
  // The resumed read waits at page 5 and never ends here.
  e.recognition.pagesDone = [](const fs::path&, int) { return 4; };
  // Takes the work and drops it, so the reading never starts and the row keeps its caption through
  // the screenshots.
  e.recognition.background = [](std::function<void()>) {};
  catalogue::CatalogStore store(std::move(e));
  settings::SkinStore skins(settingsStore, actor);
  ASSERT_EQ(skins.current().id, settings::Skin::builtIn()[0].id);
  const auto colors = skins.current().colors;

  AppScreens screens;
  LibraryTab libraryTab;
  screens.tab = [&](AppTab tab) -> std::shared_ptr<platform::View> {
    // The other tabs are empty boxes, which lets the skin's background show for the pixel check.
    if (tab != AppTab::library) return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    return libraryTab(store, skins, actor);
  };
  screens.dropHighlight = [&] { return gtk::makeDropHighlight(skins.current().colors); };
  screens.applyAppearance = [&] { gtk::applyAppearance(skins.current()); };
  // The store, the skins and the LibraryTab are declared before the app, so they are destroyed
  // after it; the lambdas moved in with the screens refer to them.
  ChorvaleApp app(linuxShell, settingsStore, store, skins, std::move(screens), {}, temporary.path());
  app.start();
  linuxShell->showWindow();
  GtkWidget* window = GTK_WIDGET(linuxShell->window()->gobj());
  // Waits for both: a window can be mapped before it has been given its width, and the pixel
  // positions below assume 900.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 900; }));
  EXPECT_EQ(app.tab(), AppTab::settings);

  // The three tabs on the skin's background.
  auto tabs = screenshot(*linuxShell, "app-tabs.png");
  auto px = tabs.at(450, 200);
  EXPECT_TRUE(near(px, colors.background))
      << "the empty Settings page shows the skin's background: " << px[0] << "," << px[1] << "," << px[2] << " against "
      << colors.background.red * 255 << "," << colors.background.green * 255 << "," << colors.background.blue * 255;

  app.setTab(AppTab::library);
  auto library = screenshot(*linuxShell, "app-library.png");
  auto labels = labelsOf(window);
  for (const auto& text :
       {"Missa brevis", "2 numbers", "Ave verum corpus", "Jubilate Deo", "compressed", "Messiah chorus",
        "Reading page 5 of 20", "Locus iste", "recognized", "Sicut cervus", "error", "page 2 not read"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Kyrie"), 0) << "numbers are not listed at the top";
  // The collection's folder tile, at the left, in the accent colour.
  int accentSeen = 0;
  // The tile covers 58 * 58 = 3364 pixels, of which somewhat under half must match, leaving room
  // for the symbol on it and its corners. The search keeps to the left 80 columns, so accents
  // elsewhere do not count.
  for (int y = 0; y < 650; ++y)
    for (int x = 0; x < 80; ++x) accentSeen += near(library.at(x, y), colors.accent);
  EXPECT_GT(accentSeen, 1500) << "the folder tile is 58 by 58";

  // Detaches the window's own drop events, so that nothing but the calls below switches the
  // highlight on or off.
  linuxShell->setDropTargetedHandler(nullptr);
  app.dropTargeted(true);
  auto highlight = screenshot(*linuxShell, "app-drop-highlight.png");
  // The dashed frame lies 8 to 12 pixels in from the edge, in the accent.
  int frameSeen = 0;
  // Row 10 runs through the middle of the frame's upper side. Of 700 columns, dashes of 12 in 20
  // cover about 420; more than 300 must match, which allows for blurred ends and the wider
  // tolerance.
  for (int x = 100; x < 800; ++x) frameSeen += near(highlight.at(x, 10), colors.accent, 12);
  auto f = highlight.at(110, 10);
  EXPECT_GT(frameSeen, 300) << "dashes of 12 in every 20: " << f[0] << "," << f[1] << "," << f[2] << " against "
                            << colors.accent.red * 255 << "," << colors.accent.green * 255 << ","
                            << colors.accent.blue * 255;
  app.dropTargeted(false);
  EXPECT_FALSE(app.dropping());

  // A local feed that names a newer build: the banner offers the download page.
  NewerBuild newer(actor);
  auto& updater = *newer.updater;
  // Added before the check, so the banner has to appear by following the updater's state and not
  // because it was built late. The presentation is declared after `newer` and so goes first, while
  // the updater it shows still exists.
  auto bannerShown = linuxShell->addOverlay(gtk::makeUpdateBanner(updater, [&] { return skins.current(); }),
                                            platform::OverlayPlacement::bottom, true);
  ASSERT_TRUE(newer.checked());
  EXPECT_TRUE(UpdateBanner::of(updater).shown);
  auto banner = screenshot(*linuxShell, "app-update-banner.png");
  labels = labelsOf(window);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Chorvale 1.0.43 is out"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Download"), labels.end());
  int paper = 0;
  // Looks along one row through the card. Text and buttons cover part of it, so 100 of the 500
  // pixels are enough, but with a narrow tolerance, since paper and background may be close in
  // colour.
  for (int x = 200; x < 700; ++x) paper += near(banner.at(x, 700 - 72 - 20), skins.current().colors.paper, 4);
  EXPECT_GT(paper, 100) << "the card in the skin's paper above the bottom";
  for (GtkWidget* w = window; w;) {
    // Press "Download" as the user would.
    std::vector<GtkWidget*> stack{w};
    // Clearing `w` ends the outer loop after this single pass; the inner loop walks the widget
    // tree with a stack, starting from the window.
    w = nullptr;
    while (!stack.empty()) {
      GtkWidget* c = stack.back();
      stack.pop_back();
      if (GTK_IS_BUTTON(c) && gtk_button_get_label(GTK_BUTTON(c)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c))) == "Download") {
        // Runs the button's handlers directly, without a pointer event. The break then leaves the
        // rest of the stack unread, since a click may remove widgets that it points to.
        g_signal_emit_by_name(c, "clicked");
        break;
      }
      for (GtkWidget* k = gtk_widget_get_first_child(c); k; k = gtk_widget_get_next_sibling(k)) stack.push_back(k);
    }
  }
  // Exactly one page was opened: the updater's base address followed by /linux. Comparing the
  // whole list also catches a second opening.
  EXPECT_EQ(newer.opened, std::vector<std::string>{"https://updates.example/linux"});
}

// The banner's card is at most 520 points wide: centred in a wide window,
// the window's width less 16 on each side in a narrow one.
TEST(AppWindow, TheUpdateCardIsAtMost520Wide) {
  NEED_DISPLAY();
  auto actor = std::make_shared<platform::GlibMainActor>();
  auto settingsStore = std::make_shared<platform::fake::FakeSettingsStore>();
  settings::SkinStore skins(settingsStore, actor);
  const auto colors = skins.current().colors;
  gtk::applyAppearance(skins.current());
  NewerBuild newer(actor);
  ASSERT_TRUE(newer.checked());
  // In the wide window the card starts at (1400 - 520) / 2 = 440 and ends at 440 + 520 - 1 = 959.
  // In the narrow one it runs from 16 to 400 - 16 - 1 = 383.
  const struct {
    int window, left, right;  // the card's first and last pixel across
    const char* shot;
  } cases[] = {{1400, 440, 959, "app-update-banner-wide.png"}, {400, 16, 383, "app-update-banner-narrow.png"}};
  // Each width gets a new shell, while the updater is shared and has already found the newer
  // build, so each banner is made with something to show.
  for (const auto& c : cases) {
    platform::LinuxShellOptions options;
    options.width = c.window;
    options.height = 700;
    platform::LinuxShell shell(*actor, options);
    auto banner = shell.addOverlay(gtk::makeUpdateBanner(*newer.updater, [&] { return skins.current(); }),
                                   platform::OverlayPlacement::bottom, true);
    shell.showWindow();
    GtkWidget* window = GTK_WIDGET(shell.window()->gobj());
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == c.window; }));
    auto shot = screenshot(shell, c.shot, c.window, 700);
    GtkWidget* card = findWidget(window, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "cv-banner"); });
    ASSERT_TRUE(card);
    // Across the card's middle, the skin's paper from edge to edge.
    int y = 700 - 72 - gtk_widget_get_height(card) / 2;
    // `left` keeps the first matching pixel and `right` moves on to the last, so text or a button
    // in between does not matter. If no paper is found both stay at -1, which fails the two checks
    // below.
    int left = -1, right = -1;
    for (int x = 0; x < c.window; ++x)
      if (near(shot.at(x, y), colors.paper, 3)) {
        if (left < 0) left = x;
        right = x;
      }
    EXPECT_NEAR(left, c.left, 1) << c.window;
    EXPECT_NEAR(right, c.right, 1) << c.window;
    // Ten pixels outside the card; in the narrow window that is x = 6, still inside the window.
    EXPECT_TRUE(near(shot.at(c.left - 10, y), colors.background)) << "the window's own background beside it";
    // Finds the button by the image inside it, since it has no text to look for. The name is
    // tested for null before the comparison: an image that was not set from an icon name has none.
    GtkWidget* close = findWidget(card, [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && findWidget(w, [](GtkWidget* i) {
               return GTK_IS_IMAGE(i) && gtk_image_get_icon_name(GTK_IMAGE(i)) &&
                      std::string(gtk_image_get_icon_name(GTK_IMAGE(i))) == "window-close-symbolic";
             });
    });
    ASSERT_TRUE(close) << "the close symbol";
  }
}

// Gives "(none)" when the entry lacks the attribute or holds something other than a string. The
// "s" format hands over a copy, which is freed once it is in the std::string.
std::string menuText(GMenuModel* model, int item, const char* attribute) {
  gchar* text = nullptr;
  if (!g_menu_model_get_item_attribute(model, item, attribute, "s", &text)) return "(none)";
  std::string out = text;
  g_free(text);
  return out;
}

// The "Bar numbers" section of a row's context menu: its menu model and
// actions, and the menu that a secondary click on the row opens in a real
// window, with its entries disabled.
TEST(AppWindow, ARowsMenuListsWhereTheBarNumbersDisagree) {
  NEED_DISPLAY();
  auto off = piece("Ave verum corpus", "Ave verum corpus.musicxml", ScoreKind::musicxml, {}, 2);
  recognition::BarNumberDisagreement page2;
  page2.page = 2;
  // Each span is first system, last system and bars missing, with systems counted from 0: {5, 7,
  // 6} reads "systems 6–8: 6 bars missing". A negative count means extra bars, so {0, 0, -1} reads
  // "system 1: 1 bar extra". The spans are given out of order here, while the menu lists them from
  // the top of the page down.
  page2.spans = {{5, 7, 6}, {0, 0, -1}};
  off.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{page2};
  auto agrees = piece("Jubilate Deo", "Jubilate Deo.musicxml", ScoreKind::musicxml, {}, 1);
  // An empty list, not an absent one: the bar numbers were compared and agree. It must give no
  // menu at all, not a menu with a lone header.
  agrees.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{};
  const std::vector<std::string> lines{"p. 2, system 1: 1 bar extra", "p. 2, systems 6\u20138: 6 bars missing"};

  library::ScoreRow offRow, agreesRow;
  offRow.item = off;
  agreesRow.item = agrees;
  EXPECT_FALSE(library::gtk::barNumbersOffMenu({agrees}));
  EXPECT_EQ(library::gtk::rowContextMenu(agreesRow)->get_n_items(), 0) << "no header, no entries";
  auto menu = library::gtk::rowContextMenu(offRow);
  // The menu has a single item, the section, whose own three items are the header and the two
  // lines.
  ASSERT_EQ(menu->get_n_items(), 1);
  GMenuModel* model = G_MENU_MODEL(menu->gobj());
  // The link comes back with a reference of its own, released after the loop.
  GMenuModel* section = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
  ASSERT_TRUE(section);
  ASSERT_EQ(g_menu_model_get_n_items(section), 3);
  EXPECT_EQ(menuText(section, 0, G_MENU_ATTRIBUTE_LABEL), "Bar numbers");
  EXPECT_EQ(menuText(section, 0, G_MENU_ATTRIBUTE_ACTION), "(none)") << "the header does nothing";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(menuText(section, i + 1, G_MENU_ATTRIBUTE_LABEL), lines[i]);
    EXPECT_EQ(menuText(section, i + 1, G_MENU_ATTRIBUTE_ACTION), "row.bars-off");
    EXPECT_EQ(menuText(section, i + 1, G_MENU_ATTRIBUTE_TARGET), lines[i]) << "each entry is known by its text";
    // The icon is stored in the menu as a serialized value. Both that value and the icon made from
    // it are new references, and each is released at the end of the pass.
    GVariant* icon = g_menu_model_get_item_attribute_value(section, i + 1, G_MENU_ATTRIBUTE_ICON, nullptr);
    ASSERT_TRUE(icon);
    GIcon* themed = g_icon_deserialize(icon);
    ASSERT_TRUE(G_IS_THEMED_ICON(themed));
    EXPECT_STREQ(g_themed_icon_get_names(G_THEMED_ICON(themed))[0], "view-list-ordered-symbolic");
    g_object_unref(themed);
    g_variant_unref(icon);
  }
  g_object_unref(section);
  // The action exists, because an entry refers to it by name, but it is disabled, which greys the
  // entries. Its string parameter has to agree with the target, which is each entry's own text.
  auto actions = library::gtk::rowMenuActions();
  ASSERT_TRUE(actions->has_action("bars-off"));
  EXPECT_FALSE(actions->get_action_enabled("bars-off")) << "the entries only inform";
  EXPECT_TRUE(actions->get_action_parameter_type("bars-off").equal(Glib::VARIANT_TYPE_STRING));

  // Both rows in a window; a secondary click on each.
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  platform::LinuxShell shell(*actor, options);
  auto settingsStore = std::make_shared<platform::fake::FakeSettingsStore>();
  settings::SkinStore skins(settingsStore, actor);
  const auto colors = skins.current().colors;
  gtk::applyAppearance(skins.current());
  // A bare list with the library's style class stands in for the whole screen, so the two rows can
  // be clicked without a store or an app around them.
  auto* list = gtk_list_box_new();
  gtk_widget_add_css_class(list, "cv-library");
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  GtkWidget* rows[2];
  int i = 0;
  // The order fixes the indices used below: rows[0] has the disagreement and rows[1] agrees. The
  // list box takes the rows, so these are plain pointers to look at.
  for (const auto* row : {&offRow, &agreesRow}) {
    rows[i] = GTK_WIDGET(library::gtk::makeScoreRow(*row, colors, true)->gobj());
    gtk_list_box_append(GTK_LIST_BOX(list), rows[i++]);
  }
  shell.setTabs({{"Library", "books.vertical", std::make_shared<platform::GtkView>(list)}});
  shell.showWindow();
  GtkWidget* window = GTK_WIDGET(shell.window()->gobj());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 900; }));
  // Looks among the row's controllers for a click gesture on the secondary button and emits its
  // "pressed" signal: one press at (120, 30) in the row's own coordinates. It returns false if the
  // row has no such gesture, which is how a row without a menu is recognised.
  auto secondaryClick = [](GtkWidget* row) {
    // The list is a new reference, and so is each item taken from it; both are released here, or
    // the controllers would outlive the row.
    GListModel* controllers = gtk_widget_observe_controllers(row);
    bool pressed = false;
    for (guint k = 0; k < g_list_model_get_n_items(controllers); ++k) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, k));
      if (GTK_IS_GESTURE_CLICK(c) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_SECONDARY) {
        g_signal_emit_by_name(c, "pressed", 1, 120.0, 30.0);
        pressed = true;
      }
      g_object_unref(c);
    }
    g_object_unref(controllers);
    return pressed;
  };
  EXPECT_FALSE(secondaryClick(rows[1])) << "a piece whose bar numbers agree has no menu";
  ASSERT_TRUE(secondaryClick(rows[0]));
  GtkWidget* popover = nullptr;
  // The popover opens through the main loop, so it is searched for again on each turn and accepted
  // once it is mapped; one that exists but is hidden does not count.
  ASSERT_TRUE(spinUntil([&] {
    popover = findWidget(rows[0], [](GtkWidget* w) { return GTK_IS_POPOVER_MENU(w) && gtk_widget_get_mapped(w); });
    return popover != nullptr;
  }));
  auto shown = labelsOf(popover);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Bar numbers"), shown.end());
  for (const auto& line : lines) {
    GtkWidget* entry = findWidget(
        popover, [&](GtkWidget* w) { return GTK_IS_BUTTON(w) && labelsOf(w) == std::vector<std::string>{line}; });
    ASSERT_TRUE(entry) << line;
    // Disabled here follows from the disabled action checked above; this makes sure that it
    // reaches the widget the user sees.
    EXPECT_FALSE(gtk_widget_is_sensitive(entry)) << line;
    GtkWidget* symbol = findWidget(entry, [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
    ASSERT_TRUE(symbol) << line;
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(symbol)), "view-list-ordered-symbolic");
  }
  // The menu drawn over the rows: its own surface in the theme's colours, the
  // rows' on the skin's background.
  auto shot = screenshot(shell, "library-bars-off-menu.png");
  // The lines in the order given, top to bottom.
  auto top = [&](const std::string& line) {
    // Asks where the label's own corner lies inside the popover, so that the heights of different
    // labels can be compared. A label that is not found records a failure and counts as 0.
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
    GtkWidget* label =
        findWidget(popover, [&](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_label_get_text(GTK_LABEL(w)) == line; });
    EXPECT_TRUE(label && gtk_widget_compute_point(label, popover, &origin, &at));
    return label ? at.y : 0.0f;
  };
  EXPECT_LT(top("Bar numbers"), top(lines[0]));
  EXPECT_LT(top(lines[0]), top(lines[1]));

  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
  // A popup's position is given relative to its parent surface, here the window, so together with
  // the surface's size it can be used directly as pixel positions in the screenshot.
  int x0 = gdk_popup_get_position_x(GDK_POPUP(surface)), y0 = gdk_popup_get_position_y(GDK_POPUP(surface));
  int w = gdk_surface_get_width(surface), h = gdk_surface_get_height(surface);
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 40);
  // `inside` counts each pixel looked at, in the loop's own step, and `unlike` those that differ
  // from the background. The area is drawn in by 12 pixels to leave out the menu's border and
  // shadow, and clipped to 900 x 700, because the menu may reach past the window and `at` checks
  // no bounds.
  int unlike = 0, inside = 0;
  for (int y = std::max(0, y0 + 12); y < std::min(700, y0 + h - 12); ++y)
    for (int x = std::max(0, x0 + 12); x < std::min(900, x0 + w - 12); ++x, ++inside)
      unlike += !near(shot.at(x, y), colors.background, 3);
  EXPECT_GT(unlike, inside / 2) << "the menu is drawn where it lies";
  // The counterpart of the count above: if the whole window had changed colour, that count alone
  // would still pass.
  EXPECT_TRUE(near(shot.at(880, 500), colors.background)) << "away from the menu, the skin's background";
  // Closed, and awaited until it is unmapped, before the shell that it belongs to is destroyed at
  // the end of the test.
  gtk_popover_popdown(GTK_POPOVER(popover));
  EXPECT_TRUE(spinUntil([&] { return !gtk_widget_get_mapped(popover); }));
}

// A film that cannot be found must not leave the user before an empty splash for its 4 s: the view
// reports its end on the next turn of the main loop, and once.
TEST(AppWindow, ASplashWithoutItsFilmEndsAtOnce) {
  NEED_DISPLAY();
  auto actor = std::make_shared<platform::GlibMainActor>();
  settings::SkinSplash s;
  s.tall = {"no_such_film"};
  s.wide = {"no_such_film"};
  s.length = 4;
  s.fadeOut = 1;
  s.sing = 1;
  s.sound = "no_such_song";
  testing::TempFolder resources;
  int finished = 0;
  // The braces hold the film maker and the settings, both null, with an empty resource folder
  // between them, and a function that posts work to the main actor. The end is reported through
  // that function, so it comes after this call has returned and the caller holds the view.
  auto view = gtk::makeSplashView(
      s, 0, 900, 700, {nullptr, resources.path(), nullptr, [actor](std::function<void()> f) { actor->post(f); }},
      [&] { ++finished; });
  ASSERT_TRUE(platform::widgetOf(view));
  EXPECT_EQ(finished, 0) << "not inside the making of the view";
  EXPECT_TRUE(spinUntil([&] { return finished == 1; }, 5));
  // Runs the loop a little longer, since a second report would come after the wait above has
  // ended.
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(finished, 1);
}

// Screens of the usage statistics in a real window: a tab counts as it
// comes to the front, a tab built anew under the same name sends nothing,
// and a screen laid over the tabs comes and goes.
TEST(AppWindow, ScreensAreCountedAsTheyShow) {
  NEED_DISPLAY();
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  auto http = std::make_shared<platform::fake::FakeHttpClient>();
  // The fields are filled by position, so their order matters. The function that returns "meadow"
  // supplies the skin's name for the event sent with the first screen.
  auto usage =
      std::make_shared<ScreenUsage>(ScreenUsage::Environment{std::make_shared<platform::fake::FakeSettingsStore>(),
                                                             http,
                                                             "https://stats.example/api/send",
                                                             "site",
                                                             "linux",
                                                             "Chorvale/1.0.42 (Linux)",
                                                             [] { return std::string("meadow"); },
                                                             {},
                                                             {}});
  // Turns each request into a short text: the title for a screen and "title name" for an event.
  // Requests are read afresh at each call, so the tests can wait on its size.
  auto sent = [&] {
    std::vector<std::string> out;
    for (const auto& r : http->requests()) {
      auto payload = nlohmann::json::parse(r.body).at("payload");
      out.push_back(payload.at("title").get<std::string>() +
                    (payload.contains("name") ? " " + payload["name"].get<std::string>() : ""));
    }
    return out;
  };
  // Makes an empty page that reports itself under the given name when it comes to the front;
  // nothing else distinguishes two pages of the same name.
  auto page = [&](const char* name) {
    auto view = std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk::usageScreen(view->widget(), usage, name);
    return view;
  };
  platform::LinuxShell shell(*actor, options);
  shell.setTabs({{"Home", "house", page("home")}, {"Library", "books.vertical", page("library")}});
  EXPECT_TRUE(sent().empty()) << "nothing before the window shows";
  shell.showWindow();
  using Sent = std::vector<std::string>;
  // The first screen sends two requests, the screen and the skin in use. Later screens send one
  // each, which gives the counts 3, 4 and 5 below.
  EXPECT_TRUE(spinUntil([&] { return sent().size() == 2; }));
  EXPECT_EQ(sent(), (Sent{"home", "home skin:meadow"}));
  shell.selectTab(1);
  EXPECT_TRUE(spinUntil([&] { return sent().size() == 3; }));
  // The library tab is in front at this moment, so a careless rebuild would count it again. The
  // next entry has to be "reading", which shows that it did not.
  shell.replaceTabContent(1, page("library"));
  auto reading = shell.addOverlay(page("reading"), platform::OverlayPlacement::fill, true);
  EXPECT_TRUE(spinUntil([&] { return sent().size() == 4; }));
  // With the overlay gone the tab beneath is in front again and counts once more, hence the second
  // "library" at the end.
  reading->dismiss();
  EXPECT_TRUE(spinUntil([&] { return sent().size() == 5; }));
  // Waiting for a size stops at the expected number, so this extra time gives a surplus request
  // the chance to arrive before the whole list is compared.
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(sent(), (Sent{"home", "home skin:meadow", "library", "reading", "library"}));
}

// A film that is one still frame of a known colour and plays for ever.
struct StillFilm : platform::FilmView {
  // Built once with the film by a lambda called on the spot, so view() hands out the same widget
  // each time. The drawing area repaints its one colour whenever GTK asks, at any size.
  std::shared_ptr<platform::View> shown = [] {
    auto* frame = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(frame),
        +[](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
          cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
          cairo_paint(cr);
        },
        nullptr, nullptr);
    return std::make_shared<platform::GtkView>(frame);
  }();
  std::shared_ptr<platform::View> view() override { return shown; }
  void play() override {}
  void pause() override {}
  // Never ended, and the failure handler is dropped, so neither can close the splash; that leaves
  // its own length to do so.
  bool hasEnded() const override { return false; }
  void setFailureHandler(std::function<void(std::string)>) override {}
};
struct StillFilms : platform::Films {
  std::shared_ptr<platform::FilmView> makeFilm(const fs::path&) override { return std::make_shared<StillFilm>(); }
};

// The mute button of a singing splash: a white circle at 78 % over the film,
// 44 points wide and 16 in from the top-right corner, with a soft shadow
// below it and the symbol in black at 62 %.
TEST(AppWindow, TheSplashsMuteButton) {
  NEED_DISPLAY();
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  platform::LinuxShell shell(*actor, options);
  testing::TempFolder resources;
  // The file is there to be found by name. Its content does not matter, because StillFilms ignores
  // the path and paints its own colour.
  testing::writeFile(resources / "still_tall.mp4", "");
  settings::SkinSplash s;
  s.tall = {"still_tall"};
  s.wide = {"still_tall"};
  // The length, and `sing` below, lie far beyond the time the test takes, so the splash neither
  // ends nor reaches its song while the picture is taken.
  s.length = 600;
  s.fadeOut = 1;
  s.sing = 500;
  s.sound = "no_such_song";
  auto settingsStore = std::make_shared<platform::fake::FakeSettingsStore>();
  bool finished = false;
  auto view = gtk::makeSplashView(s, 0, 900, 700, {std::make_shared<StillFilms>(), resources.path(), settingsStore, {}},
                                  [&] { finished = true; });
  auto shown = shell.addOverlay(view, platform::OverlayPlacement::fill, true);
  shell.showWindow();
  GtkWidget* window = GTK_WIDGET(shell.window()->gobj());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 900; }));
  GtkWidget* button = findWidget(window, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "cv-splash-mute"); });
  ASSERT_TRUE(button);
  auto shot = screenshot(shell, "splash-mute.png");
  EXPECT_FALSE(finished);
  EXPECT_EQ(gtk_widget_get_width(button), 44);
  EXPECT_EQ(gtk_widget_get_height(button), 44);

  // Film (0.2, 0.4, 0.6) under white at 78 %: 210, 221, 232.
  const settings::SkinColor film{0.2, 0.4, 0.6, 1}, veiled{210 / 255.0, 221 / 255.0, 232 / 255.0, 1};
  // The centre of the circle is (862, 38): 16 in from the corner and half of 44 further. The
  // circle's radius is therefore 22, so 17 from the centre is still inside.
  const int cx = 900 - 16 - 22, cy = 16 + 22;
  EXPECT_TRUE(near(shot.at(cx, cy - 17), veiled, 3)) << "inside the circle, above the symbol";
  EXPECT_TRUE(near(shot.at(cx - 17, cy), veiled, 3)) << "inside the circle, left of the symbol";
  EXPECT_TRUE(near(shot.at(400, 400), film, 2)) << "the film fills the window";
  // (21, 21) from the centre is about 29.7 away, beyond the radius of 22 but inside the 44 x 44
  // frame. A square button would fail here.
  EXPECT_TRUE(near(shot.at(cx - 21, cy - 21), film, 4)) << "the frame's corner lies outside the circle";
  EXPECT_TRUE(near(shot.at(cx, 16 - 3), film, 2)) << "no shadow above";
  // The circle's last row is 59, so row 61 lies just under it, where the shadow falls, and row 72
  // is far enough down to show the plain film for comparison.
  auto below = shot.at(cx, 16 + 44 + 1);
  auto plain = shot.at(cx, 16 + 44 + 12);
  EXPECT_TRUE(near(plain, film, 2));
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(below[c], plain[c]) << "the shadow falls below, channel " << c;
    EXPECT_GT(below[c], plain[c] - 30) << "a light shadow, channel " << c;
  }
  // Searches 17 x 17 pixels around the centre for the darkest red value, since the symbol's exact
  // strokes depend on the icon theme.
  int darkest = 255;
  for (int y = cy - 8; y <= cy + 8; ++y)
    for (int x = cx - 8; x <= cx + 8; ++x) darkest = std::min(darkest, shot.at(x, y)[0]);
  // Black at 62 % over the veiled film: about 80.
  EXPECT_LT(darkest, 110) << "the symbol in black at 62 %";
  EXPECT_GT(darkest, 50) << "not in solid black";
  // Takes the view down while the shell and `finished`, which its callback refers to, still exist.
  shown->dismiss();
}

// The program's services over a storage root of the tests' own, with the
// Linux PDF and picture services, the development models and a 2-core
// machine with 4 GiB free. The process computes its storage folders once, so
// every test shares one root and empties it first.
struct ReadingHome {
  static const fs::path& root() {
    static testing::TempFolder folder;
    return folder.path();
  }
  // Made over the shared root, which exists from the first call of root() until the process ends.
  platform::fake::FakeServices fakes{root()};
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::PopplerPdfService> pdf = std::make_shared<platform::PopplerPdfService>();
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  platform::Services services;
  fs::path storageRoot;

  ReadingHome() {
    fakes.facts->processors = 2;
    fakes.facts->availableMemory = 4ull << 30;
    fakes.build->resources = root() / "share";
    // The root is shared by the tests of the process, so the link may be there from an earlier
    // one, and creating it a second time would throw.
    if (!fs::exists(root() / "share" / "KYVModels")) {
      fs::create_directories(root() / "share");
      fs::create_directory_symlink(CHORVALE_DEV_MODELS, root() / "share" / "KYVModels");
    }
    // The folder depends on the facts set above, so it is asked for after them. It is then
    // emptied, which removes the catalogue and the work folders of the test before.
    storageRoot = storage(*fakes.facts).storageRoot;
    fs::remove_all(storageRoot);
    fs::create_directories(storageRoot);
    // Starts from the fakes and then replaces the actor, the PDF service and the picture service
    // with the real ones; whatever is not replaced, such as the settings, stays fake. The tests
    // can still reach those through `fakes`.
    services = fakes.services();
    services.mainActor = actor;
    services.pdf = pdf;
    services.images = images;
  }

  // "Two.pdf": two of our own rendered sample pages, written by the scan PDF writer.
  fs::path musicPdf(const fs::path& folder) const {
    auto file = folder / "Two.pdf";
    capture::ScanPagesPDF::write(
        {capture::ScanPage(capture::ScanPage::Source::image(fs::path(CHORVALE_SAMPLES) / "three-pages-1.png")),
         capture::ScanPage(capture::ScanPage::Source::image(fs::path(CHORVALE_SAMPLES) / "three-pages-2.png"))},
        file, *images, *pdf);
    return file;
  }

  // Returns a pointer into the store's own items, or null if none fits. It holds until the items
  // change, so a caller that lets the main loop run must look again or copy what it needs first.
  const ScoreItem* find(catalogue::CatalogStore& store, const std::function<bool(const ScoreItem&)>& wanted) {
    for (const auto& i : store.items())
      if (wanted(i)) return &i;
    return nullptr;
  }
};

// Tests that run the real engine skip themselves without this file; the one with the scripted
// engine does not ask.
bool hasModels() { return fs::exists(fs::path(CHORVALE_DEV_MODELS) / "segnet.onnx"); }

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A two-page PDF of music dropped on the window: its row and its reading
// view follow the page rendering and the engine's split, the pages lie in
// the work folder while it reads, and the piece ends filed beside its scan.
TEST(AppWindow, ADroppedPdfIsRenderedReadAndFiled) {
  NEED_DISPLAY();
  if (!hasModels()) GTEST_SKIP() << "no development models";
  ReadingHome home;
  testing::TempFolder temporary, source;
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  auto linuxShell = std::make_shared<platform::LinuxShell>(*home.actor, options);
  home.services.shell = linuxShell;
  // The engine calls back into the service until the process ends, as in the program.
  auto& device = *new DeviceRecognition(openDeviceRecognition(home.services));
  auto store = openCatalogue(home.services, nullptr, device);
  settings::SkinStore skins(home.fakes.settings, home.actor);
  // Set before the app starts, so it opens on the Library.
  home.fakes.settings->set("openTab", std::string("library"));

  GtkWidget* list = nullptr;
  AppScreens screens;
  LibraryTab libraryTab;
  screens.tab = [&](AppTab tab) -> std::shared_ptr<platform::View> {
    if (tab != AppTab::library) return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    auto view = libraryTab(*store, skins, home.actor);
    // Kept so that the row's captions can be read from the list alone; the reading view lies over
    // the tabs, outside this widget, and has captions of its own.
    list = platform::widgetOf(view);
    return view;
  };
  screens.dropHighlight = [&] { return gtk::makeDropHighlight(skins.current().colors); };
  screens.applyAppearance = [&] { gtk::applyAppearance(skins.current()); };
  ChorvaleApp app(linuxShell, home.fakes.settings, *store, skins, std::move(screens), {}, temporary.path());
  app.start();
  linuxShell->showWindow();
  GtkWidget* window = GTK_WIDGET(linuxShell->window()->gobj());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 900; }));
  app.setTab(AppTab::library);
  ASSERT_TRUE(list);

  // The reading view opens as soon as the dropped piece is listed, before its run begins.
  GtkWidget* reading = nullptr;
  std::shared_ptr<platform::Presentation> readingShown;
  bool closed = false;
  // Called at each change of the items. The first return makes sure that one view is opened, and
  // the second waits until the dropped file is listed. The scan is copied into the setup, since
  // `scan` points into the store's list.
  auto opening = store->onItemsChange([&] {
    if (readingShown) return;
    auto* scan = home.find(*store, [](const ScoreItem& i) { return i.kind == ScoreKind::pdf; });
    if (!scan) return;
    recognition::gtk::ReadingViewSetup setup;
    setup.store = store.get();
    setup.item = *scan;
    // As in the program: the view goes on the next turn.
    setup.onClose = [&] {
      closed = true;
      home.actor->post([&] {
        if (readingShown) readingShown->dismiss();
      });
    };
    setup.colors = [&] { return skins.current().colors; };
    setup.reduceMotion = true;
    setup.mainActor = home.actor;
    setup.images = home.images;
    reading = GTK_WIDGET(recognition::gtk::makeReadingView(std::move(setup))->gobj());
    readingShown =
        linuxShell->addOverlay(std::make_shared<platform::GtkView>(reading), platform::OverlayPlacement::fill, true);
  });

  auto pdfFile = home.musicPdf(source.path());
  auto started = std::chrono::steady_clock::now();
  GFile* dropped = g_file_new_for_path(pdfFile.c_str());
  // Hands the file to the window's own drop target, so the whole path from the drop to the import
  // is used. The target does not need the caller's reference, which is released straight after.
  EXPECT_TRUE(testing::dropFiles(testing::dropTargetOf(*linuxShell), {dropped}));
  g_object_unref(dropped);

  // Each caption the row and the reading view show, in the order they come.
  std::vector<std::string> rowCaptions, viewDetails;
  // Adds a text if it differs from the last one seen. The loop below looks many times a second, so
  // "1 of 2", "1 of 2", "2 of 2" becomes two entries, and the order of the captions is what
  // remains.
  auto note = [](std::vector<std::string>& seen, const std::string& text) {
    if (seen.empty() || seen.back() != text) seen.push_back(text);
  };
  std::optional<platform::Uuid> id;
  std::map<std::string, bool> pagesWhileReading;
  std::optional<double> firstPage, reading1, filed;
  bool shot = false;
  auto isScan = [](const ScoreItem& i) { return i.kind == ScoreKind::pdf; };
  // The condition does more than wait: on each turn it notes the captions, the times and the work
  // files, because they exist only while the reading runs. It ends when the scan has been filed or
  // has failed, or after 900 s.
  ASSERT_TRUE(spinUntil(
      [&] {
        auto* scan = home.find(*store, isScan);
        // Remembered while the scan is listed. After filing the item is gone, but its id still
        // names the work folder.
        if (scan) id = scan->id;
        for (const auto& text : labelsOf(list))
          if (text.starts_with("Getting pages ready") || text.starts_with("Reading page") || text == "Finishing up")
            note(rowCaptions, text);
        // Looks at the view while it is shown and not closed; `reading` is a plain pointer, and
        // the widget may be gone once the view has been dismissed.
        if (reading && !closed && readingShown->isShown())
          for (const auto& text : labelsOf(reading))
            if (text.ends_with(" of 2") || text.starts_with("page ")) note(viewDetails, text);
        if (!rowCaptions.empty() && !firstPage) firstPage = secondsSince(started);
        // Runs once, at the first "Reading page" caption: by then both pages must lie in the work
        // folder, each with its record. The folder is deleted on filing, so this cannot be checked
        // at the end.
        if (!rowCaptions.empty() && rowCaptions.back().starts_with("Reading page") && !reading1) {
          reading1 = secondsSince(started);
          auto work = home.storageRoot / "Work" / id->text();
          for (const char* name : {"page-001.png", "page-001.source.json", "page-002.png", "page-002.source.json"})
            pagesWhileReading[name] = fs::exists(work / name);
          if (!shot) {
            shot = true;
            screenshot(*linuxShell, "app-drop-reading.png");
          }
        }
        // The comma operator notes the time and gives true. An id is required first, since before
        // the drop is listed there is no scan either, and that must not count as filed.
        return id && !home.find(*store, isScan) ? (filed = secondsSince(started), true)
                                                : scan && scan->recognition.state == RecognitionState::Case::failed;
      },
      900));
  // The wait also ends well on a failed reading. The scan is still listed then, and its message
  // says why.
  if (auto* scan = home.find(*store, isScan)) FAIL() << "the run failed: " << scan->recognition.message;
  ASSERT_TRUE(filed);
  // Printed for the reader and not checked, since times depend on the machine; -1 stands for a
  // caption that was never seen.
  std::cout << "[figures] drop to \"Getting pages ready\": " << firstPage.value_or(-1)
            << " s; to \"Reading page 1 of 2\": " << reading1.value_or(-1) << " s; to filed: " << *filed << " s\n";

  ASSERT_GE(rowCaptions.size(), 3u);
  EXPECT_EQ(rowCaptions[0], "Getting pages ready 1 of 2");
  EXPECT_EQ(rowCaptions[1], "Getting pages ready 2 of 2");
  EXPECT_TRUE(rowCaptions[2].starts_with("Reading page 1 of 2")) << rowCaptions[2];
  ASSERT_GE(viewDetails.size(), 3u);
  EXPECT_EQ(viewDetails[0], "1 of 2");
  EXPECT_EQ(viewDetails[1], "2 of 2");
  EXPECT_TRUE(std::find_if(viewDetails.begin(), viewDetails.end(),
                           [](const std::string& t) { return t.starts_with("page 1 of 2"); }) != viewDetails.end());
  for (const auto& [name, there] : pagesWhileReading) EXPECT_TRUE(there) << name;
  // Without this the loop above would pass on an empty map, that is, if no "Reading page" caption
  // had ever been seen.
  EXPECT_EQ(pagesWhileReading.size(), 4u);
  EXPECT_TRUE(spinUntil([&] { return closed; }, 5)) << "the reading view closes once the piece is filed";

  // One piece of music over its scan, with its plate; the work folder is gone.
  ASSERT_EQ(store->items().size(), 1u);
  const auto& piece = store->items()[0];
  EXPECT_EQ(piece.kind, ScoreKind::musicxml);
  EXPECT_EQ(piece.title, "Two");
  EXPECT_EQ(piece.fileName, "Two.musicxml");
  EXPECT_EQ(piece.sourceFileName, "Two.pdf");
  EXPECT_EQ(piece.recognition.state, RecognitionState::Case::none);
  auto catalog = home.storageRoot / "Catalog";
  auto score = platform::readWholeFile(catalog / "Two.musicxml").value_or("");
  // Looks for the root element and not for particular notes: the test is about filing, not about
  // how well the pages were read.
  EXPECT_NE(score.find("<score-partwise"), std::string::npos);
  EXPECT_TRUE(fs::exists(catalog / "Two.pdf"));
  // The plate is read back from its file, so both its place beside the score and its form are
  // checked. It must have one entry for each page of the scan.
  auto plate = player::Plate::decode(platform::readWholeFile(catalog / "Two.plate.json").value_or(""));
  ASSERT_EQ(plate.pages.size(), 2u);
  EXPECT_EQ(plate.pages[0].picture, "Two.pdf.page-001.w2000.png");
  EXPECT_EQ(plate.pages[1].width, 1748);
  EXPECT_EQ(plate.pages[1].height, 2480);
  EXPECT_FALSE(fs::exists(home.storageRoot / "Work" / id->text()));
  screenshot(*linuxShell, "app-drop-filed.png");
  auto labels = labelsOf(list);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Two"), labels.end());
  readingShown.reset();
}

// A PDF without music ends as an error in the catalogue's words for nothing
// found; the second reading renders no page again and only writes the
// records anew.
TEST(AppWindow, ASecondReadingRendersNoPageAgain) {
  if (!hasModels()) GTEST_SKIP() << "no development models";
  ReadingHome home;
  testing::TempFolder source;
  auto& device = *new DeviceRecognition(openDeviceRecognition(home.services));
  auto store = openCatalogue(home.services, nullptr, device);
  // Two blank pages of 612 x 792 points.
  testing::writePdf(source / "Blank.pdf", {{612, 792}, {612, 792}}, *home.pdf, *home.images);
  ASSERT_EQ(store->importFiles({source / "Blank.pdf"}).size(), 1u);
  auto item = store->items().at(0);
  // Looks the item up anew at each call, as its state changes in the store. `item` above is a copy
  // and would stay pending.
  auto ended = [&] { return store->items().at(0).recognition.state != RecognitionState::Case::pending; };
  ASSERT_TRUE(spinUntil(ended, 600));
  EXPECT_EQ(store->items().at(0).recognition, RecognitionState::failed("No sheet music was found in this file."));
  auto work = home.storageRoot / "Work" / item.id.text();
  // The write times after the first reading. Equal times after the second mean that the pictures
  // were left alone, which comparing their contents would not show.
  auto rendered = fs::last_write_time(work / "page-001.png");
  auto second = fs::last_write_time(work / "page-002.png");
  // With its record gone, page 1 has to be recorded again. That shows the second reading did pass
  // through the preparation of the pages and did not merely repeat the earlier result.
  fs::remove(work / "page-001.source.json");
  store->recognize(store->items().at(0), false);
  // This wait relies on recognize() having set the item back to pending by the time it returns,
  // because `ended` also holds for the first reading's result.
  ASSERT_TRUE(spinUntil(ended, 600));
  EXPECT_EQ(store->items().at(0).recognition, RecognitionState::failed("No sheet music was found in this file."));
  EXPECT_EQ(fs::last_write_time(work / "page-001.png"), rendered);
  EXPECT_EQ(fs::last_write_time(work / "page-002.png"), second);
  EXPECT_TRUE(fs::exists(work / "page-001.source.json"));
}

// The engine, scripted to find two numbers: the catalogue files the scan as a
// collection of the two, each with its plate over the rendered pages.
struct TwoNumberEngine : recognition::KyvEngine {
  // The real engine answers what the service asks in order to plan its memory and cores, so the
  // plan is a true one. The reading itself is scripted below and needs no models.
  std::shared_ptr<recognition::KyvEngine> linked = recognition::linkedKyvEngine();
  int configure(std::uint64_t budget, int cores, int mode, chorvale_kyv_lane_plan& out) override {
    return linked->configure(budget, cores, mode, out);
  }
  std::uint64_t minBudgetBytes() override { return linked->minBudgetBytes(); }
  int setRunOptions(const std::string&) override { return 0; }
  void setProgressCallback(chorvale_kyv_progress_fn, void*) override {}
  // No pages done before, so a reading starts from the first page and does not resume.
  int checkpointedPages(const fs::path&, int) override { return 0; }
  bool prepare(const fs::path&, std::optional<std::string>&) override { return true; }
  std::optional<std::string> splitCollection(const std::vector<fs::path>& pages, const fs::path&, const fs::path&,
                                             const fs::path& out, const std::string& sourceName, int,
                                             chorvale_kyv_page_fn, void*, std::optional<std::string>&) override {
    // Kept for the test, which checks that both rendered pages reached the engine.
    pageCount = static_cast<int>(pages.size());
    fs::create_directories(out);
    for (const char* n : {"001", "002"}) {
      testing::writeFile(out / (std::string(n) + ".musicxml"), "<score-partwise version=\"4.0\"/>");
      // The third character of the name chooses the page: "001" has its ink on page 1 and "002" on
      // page 2, the same pages as in the manifest's segments.
      testing::writeFile(out / (std::string(n) + ".ink.json"),
                         std::string(R"({"pages": [{"page": )") + (n[2] == '1' ? "1" : "2") + "}]}");
    }
    // The engine leaves its manifest beside the numbers, as its text.
    auto manifest = R"({"schema": "collection-manifest/2", "source": {"pdf": ")" + sourceName +
                    R"(", "dpi": 300, "pages": 2}, "skipped_pages": [], "failed_pages": [], "printed_pages": [],
      "numbers": [
        {"index": 1, "title": "Kyrie", "file": "001.musicxml", "segments": [
          {"page": 1, "systems": [0, 3], "band": {"y0": 0, "y1": 2000}}]},
        {"index": 2, "title": "Gloria", "file": "002.musicxml", "segments": [
          {"page": 2, "systems": [0, 3], "band": {"y0": 0, "y1": 2000}}]}]})";
    // The file and the returned text have to agree, so both come from one string. The source name
    // goes into the JSON as it is and must therefore contain no quotes or backslashes.
    testing::writeFile(out / "manifest.json", manifest);
    return manifest;
  }
  int pageCount = 0;
};

TEST(AppWindow, TwoNumbersAreFiledAsACollectionWithTheirPlates) {
  ReadingHome home;
  testing::TempFolder source;
  auto engine = std::make_shared<TwoNumberEngine>();
  // The scripted engine ignores the progress callback, so the service may live on the stack here
  // and end with the test.
  auto device = openDeviceRecognition(home.services, engine);
  auto store = openCatalogue(home.services, nullptr, device);
  auto pdfFile = home.musicPdf(source.path());
  ASSERT_EQ(store->importFiles({pdfFile}).size(), 1u);
  // Taken while the scan is still listed; filing replaces it with the collection and its numbers.
  auto work = home.storageRoot / "Work" / store->items().at(0).id.text();
  ASSERT_TRUE(
      spinUntil([&] { return !home.find(*store, [](const ScoreItem& i) { return i.kind == ScoreKind::pdf; }); }, 600))
      << store->items().at(0).recognition.message;
  EXPECT_EQ(engine->pageCount, 2);
  // The collection and its two numbers; the scan itself is no longer an item but the collection's
  // source file.
  ASSERT_EQ(store->items().size(), 3u);
  auto* found = home.find(*store, [](const ScoreItem& i) { return i.kind == ScoreKind::collection; });
  ASSERT_TRUE(found);
  // A copy, since the pointer leads into the store's list and the values are needed to the end of
  // the test.
  const auto mass = *found;
  EXPECT_EQ(mass.title, "Two");
  EXPECT_EQ(mass.sourceFileName, "Two.pdf");
  auto folder = home.storageRoot / "Catalog" / mass.fileName;
  const struct {
    const char* title;
    const char* file;
    const char* plate;
    std::int64_t page;
  } numbers[] = {{"1. Kyrie", "001.musicxml", "001.plate.json", 1}, {"2. Gloria", "002.musicxml", "002.plate.json", 2}};
  for (std::size_t i = 0; i < 2; ++i) {
    // Found by title, which filing builds from the manifest's index and title: 1 and "Kyrie"
    // become "1. Kyrie".
    auto* number = home.find(*store, [&](const ScoreItem& item) { return item.title == numbers[i].title; });
    ASSERT_TRUE(number) << numbers[i].title;
    EXPECT_EQ(number->parentID, mass.id);
    EXPECT_EQ(number->fileName, mass.fileName + "/" + numbers[i].file);
    auto plate = player::Plate::decode(platform::readWholeFile(folder / numbers[i].plate).value_or(""));
    ASSERT_EQ(plate.pages.size(), 1u) << numbers[i].plate;
    EXPECT_EQ(plate.pages[0].page, numbers[i].page);
    // The sample pages' own size: the scan PDF holds them at 300 dpi and they render back so.
    EXPECT_EQ(plate.pages[0].width, 1748);
    EXPECT_EQ(plate.pages[0].height, 2480);
    EXPECT_NEAR(plate.pages[0].dpi.value_or(0), 300, 0.01);
    // The plates lie in the collection's folder while the page pictures stay beside the scan, one
    // level up, hence the "../". Both numbers use pictures of the same scan, told apart by the
    // page number.
    EXPECT_EQ(plate.pages[0].picture,
              std::string("../Two.pdf.page-00") + std::to_string(numbers[i].page) + ".w2000.png");
  }
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));
  EXPECT_FALSE(fs::exists(work));
}

}  // namespace
}  // namespace chorvale::shell

namespace chorvale::shell {
namespace {

// The window's keys call its actions: the tabs, and "Add music" from any
// tab, whose MusicXML file shows in the Library with its drawn cover.
TEST(AppWindow, HomeKeysAndAddMusic) {
  NEED_DISPLAY();
  testing::TempFolder root, temporary;
  auto actor = std::make_shared<platform::GlibMainActor>();
  platform::LinuxShellOptions options;
  options.width = 900;
  options.height = 700;
  auto linuxShell = std::make_shared<platform::LinuxShell>(*actor, options);
  auto settingsStore = std::make_shared<platform::fake::FakeSettingsStore>();
  catalogue::CatalogStore::Environment e;
  e.storageRoot = root.path();
  e.mainActor = actor;
  e.contentTypes = std::make_shared<platform::fake::FakeContentTypes>();
  catalogue::CatalogStore store(std::move(e));
  settings::SkinStore skins(settingsStore, actor);
  auto pickers = std::make_shared<platform::fake::FakePickers>();
  // Empty at first, because the importer's callback needs the app and the app's screens need the
  // importer. Both lambdas read this pointer when they are called, which must not happen before it
  // is filled below.
  std::unique_ptr<ChorvaleApp> app;
  library::MusicImporter importer({&store, pickers, std::make_shared<platform::fake::FakeContentTypes>(), linuxShell,
                                   [&] { app->setTab(AppTab::library); }});
  AppScreens screens;
  LibraryTab libraryTab;
  screens.tab = [&](AppTab tab) -> std::shared_ptr<platform::View> {
    if (tab == AppTab::library) return libraryTab(store, skins, actor);
    if (tab == AppTab::settings) return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    library::gtk::HomeScreenSetup setup;
    setup.model.store = &store;
    setup.model.settings = settingsStore;
    setup.model.importer = &importer;
    setup.model.showLibrary = [&] { app->setTab(AppTab::library); };
    setup.model.showSettings = [&] { app->setTab(AppTab::settings); };
    setup.skins = &skins;
    setup.mainActor = actor;
    setup.reduceMotion = true;
    return library::gtk::makeHomeScreen(std::move(setup));
  };
  screens.applyAppearance = [&] { gtk::applyAppearance(skins.current()); };
  app = std::make_unique<ChorvaleApp>(linuxShell, settingsStore, store, skins, std::move(screens), AppHooks{},
                                      temporary.path());
  app->start();
  linuxShell->showWindow();
  // The shortcuts go on the window itself, so they work from any tab. Their two functions switch
  // the tab and open the importer's chooser.
  gtk::installAppShortcuts(
      *linuxShell->window(), [&](AppTab tab) { app->setTab(tab); }, [&] { importer.choose(); });
  GtkWidget* window = GTK_WIDGET(linuxShell->window()->gobj());
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == 900; }));
  // Nothing was saved under "openTab" here, so the app opens on Home.
  EXPECT_EQ(app->tab(), AppTab::home);
  auto labels = labelsOf(window);
  for (const char* text :
       {"Sing your music", "Learn. Sing. Enjoy.", "Open my music", "Add music", "let the day sound brighter"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
  screenshot(*linuxShell, "app-home.png");

  // The keys and the actions they name.
  std::map<std::string, std::string> keys;
  // Reads back what was installed, as text: the key's trigger and the action with its number. The
  // list and each item taken from it are new references and are released; the strings are copies
  // and are freed, while `arguments` still belongs to the shortcut.
  GListModel* controllers = gtk_widget_observe_controllers(window);
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_SHORTCUT_CONTROLLER(c))
      for (guint k = 0; k < g_list_model_get_n_items(G_LIST_MODEL(c)); ++k) {
        auto* s = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(c), k));
        char* trigger = gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(s));
        char* action = gtk_shortcut_action_to_string(gtk_shortcut_get_action(s));
        GVariant* arguments = gtk_shortcut_get_arguments(s);
        // The window's own keys (focus, debugging) aside.
        if (std::string(action).rfind("action(shell.", 0) == 0)
          keys[trigger] = std::string(action) + (arguments ? " " + std::to_string(g_variant_get_int32(arguments)) : "");
        g_free(trigger);
        g_free(action);
        g_object_unref(s);
      }
    g_object_unref(c);
  }
  g_object_unref(controllers);
  // The whole map is compared, so a missing key, an extra one or a changed number fails. Ctrl+3
  // and Ctrl+comma both lead to tab 2, the settings.
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{"<Control>1", "action(shell.tab) 0"},
                                                      {"<Control>2", "action(shell.tab) 1"},
                                                      {"<Control>3", "action(shell.tab) 2"},
                                                      {"<Control>comma", "action(shell.tab) 2"},
                                                      {"<Control>o", "action(shell.add-music)"}}));
  // Activates the action by name with the tab's number, as a key would; the link from key to
  // action was checked above.
  gtk_widget_activate_action(window, "shell.tab", "i", 1);
  EXPECT_EQ(app->tab(), AppTab::library);
  gtk_widget_activate_action(window, "shell.tab", "i", 2);
  EXPECT_EQ(app->tab(), AppTab::settings);
  gtk_widget_activate_action(window, "shell.tab", "i", 0);
  EXPECT_EQ(app->tab(), AppTab::home);

  // Ctrl+O: the chooser, then the Library with the new piece and its cover.
  testing::writeFile(temporary / "In Dulci Jubilo.musicxml", "<score-partwise/>");
  gtk_widget_activate_action(window, "shell.add-music", nullptr);
  // The fake pickers record the request and open no dialog, so the test can check the title and
  // then answer in the user's place.
  ASSERT_EQ(pickers->fileRequests.size(), 1u);
  EXPECT_EQ(pickers->fileRequests[0].title, "Add music");
  // Answering runs the importer's callback. The tab is checked right after without a wait, so the
  // switch to the Library must happen within this call.
  pickers->fileRequests[0].done(std::vector<fs::path>{temporary / "In Dulci Jubilo.musicxml"});
  EXPECT_EQ(app->tab(), AppTab::library);
  auto shot = screenshot(*linuxShell, "app-library-added.png");
  labels = labelsOf(window);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "In Dulci Jubilo"), labels.end());
  // Looks for a drawing area marked as mere presentation to assistive tools. It must be mapped,
  // since the other tabs may hold drawing areas that are not on screen.
  GtkWidget* cover = findWidget(window, [](GtkWidget* w) {
    return GTK_IS_DRAWING_AREA(w) && gtk_widget_get_mapped(w) &&
           gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w)) == GTK_ACCESSIBLE_ROLE_PRESENTATION;
  });
  ASSERT_TRUE(cover) << "the row draws its cover";
  // The bounds are in the window's coordinates, which are the screenshot's pixels as well:
  // screenshot() has checked that the picture is 900 x 700, one pixel to a point.
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(cover, window, &bounds));
  // The background of the title's palette shows in the cover.
  auto design = library::CoverView::design("In Dulci Jubilo");
  int seen = 0;
  // Counts the palette's background over 58 * 58 = 3364 pixels. More than 200 is enough, since the
  // cover's drawing and lettering hide part of it, and the tolerance of 2 keeps the skin's own
  // colours from counting.
  for (int y = 0; y < 58; ++y)
    for (int x = 0; x < 58; ++x)
      seen += near(shot.at(static_cast<int>(bounds.origin.x) + x, static_cast<int>(bounds.origin.y) + y),
                   design.background, 2);
  EXPECT_GT(seen, 200);
}

}  // namespace
}  // namespace chorvale::shell
