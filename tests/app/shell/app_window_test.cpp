// The application's window in a real GTK window: its tabs in the first
// built-in skin, the Library tab listing every kind of row, and the drop
// highlight. Run under xvfb-run; the screenshots stay beside the program.

#include <gtk/gtk.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "library/gtk/score_row_widget.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/mac_updater.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::shell {
namespace {

namespace fs = std::filesystem;
using catalogue::RecognitionState;
using catalogue::ScoreItem;
using catalogue::ScoreKind;
using testing::spinUntil;

void waitForFrame(platform::LinuxShell& shell) {
  GtkWidget* w = GTK_WIDGET(shell.window()->gobj());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w);
  ASSERT_TRUE(clock);
  int painted = 0;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &painted);
  gtk_widget_queue_draw(w);
  EXPECT_TRUE(spinUntil([&] { return painted > 0; }));
  g_signal_handler_disconnect(clock, id);
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<guchar> rgba;
  std::array<int, 3> at(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i + 2], rgba[i + 1], rgba[i]};  // the download is B, G, R, A
  }
};

// Writes the screenshot and checks that it is the window's size and not one
// flat colour.
Pixels screenshot(platform::LinuxShell& shell, const std::string& name) {
  spinUntil([] { return false; }, 0.4);
  waitForFrame(shell);
  fs::path file = fs::path(CHORVALE_SCREENSHOT_DIR) / name;
  fs::create_directories(file.parent_path());
  fs::remove(file);
  std::string why;
  EXPECT_TRUE(shell.writeScreenshot(file, &why)) << why;
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
  Pixels p;
  if (!texture) {
    ADD_FAILURE() << (error ? error->message : "no picture");
    return p;
  }
  p.width = gdk_texture_get_width(texture);
  p.height = gdk_texture_get_height(texture);
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  gdk_texture_download(texture, p.rgba.data(), static_cast<gsize>(p.width) * 4);
  g_object_unref(texture);
  EXPECT_EQ(p.width, 900);
  EXPECT_EQ(p.height, 700);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4)
    colours.insert(static_cast<std::uint32_t>(p.rgba[i]) << 16 | p.rgba[i + 1] << 8 | p.rgba[i + 2]);
  EXPECT_GT(colours.size(), 8u) << name;
  return p;
}

bool near(std::array<int, 3> pixel, const settings::SkinColor& c, int tolerance = 6) {
  auto ch = [](double v) { return static_cast<int>(std::lround(v * 255)); };
  return std::abs(pixel[0] - ch(c.red)) <= tolerance && std::abs(pixel[1] - ch(c.green)) <= tolerance &&
         std::abs(pixel[2] - ch(c.blue)) <= tolerance;
}

std::vector<std::string> labelsOf(GtkWidget* w) {
  std::vector<std::string> out;
  if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    auto more = labelsOf(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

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

TEST(AppWindow, TabsLibraryRowsAndTheDropHighlight) {
  NEED_DISPLAY();
  testing::TempFolder root, temporary;
  auto write = [&](const std::string& name) {
    fs::create_directories((root / "Catalog" / name).parent_path());
    testing::writeFile(root / "Catalog" / name, "x");
  };
  auto mass = piece("Missa brevis", "Missa brevis", ScoreKind::collection, {}, 6);
  recognition::CollectionFiling::Number kyrie{1, "01.musicxml", "Kyrie", {}, {}, {}};
  recognition::CollectionFiling::Number gloria{2, "02.musicxml", "Gloria", {}, {}, {}};
  ScoreItem n1(kyrie, "Missa brevis", mass.addedAt, mass.id), n2(gloria, "Missa brevis", mass.addedAt, mass.id);
  auto playable = piece("Ave verum corpus", "Ave verum corpus.musicxml", ScoreKind::musicxml, {}, 5);
  playable.failedPages = std::vector<std::int64_t>{2};
  auto compressed = piece("Jubilate Deo", "Jubilate Deo.mxl", ScoreKind::musicxml, {}, 4);
  auto pending = piece("Messiah chorus", "Messiah chorus.pdf", ScoreKind::pdf, RecognitionState::pending(), 3);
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
  settingsStore->set("openTab", std::string("settings"));

  catalogue::CatalogStore::Environment e;
  e.storageRoot = root.path();
  e.mainActor = actor;
  e.contentTypes = std::make_shared<platform::fake::FakeContentTypes>();
  // The resumed read waits at page 5 and never ends here.
  e.recognition.pagesDone = [](const fs::path&, int) { return 4; };
  e.recognition.background = [](std::function<void()>) {};
  catalogue::CatalogStore store(std::move(e));
  settings::SkinStore skins(settingsStore, actor);
  ASSERT_EQ(skins.current().id, settings::Skin::builtIn()[0].id);
  const auto colors = skins.current().colors;

  AppScreens screens;
  screens.tab = [&](AppTab tab) -> std::shared_ptr<platform::View> {
    if (tab != AppTab::library) return std::make_shared<platform::GtkView>(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    return library::gtk::makeLibraryList(
        store, [&] { return skins.current().colors; }, true);
  };
  screens.dropHighlight = [&] { return gtk::makeDropHighlight(skins.current().colors); };
  screens.applyAppearance = [&] { gtk::applyAppearance(skins.current()); };
  ChorvaleApp app(linuxShell, settingsStore, store, skins, std::move(screens), {}, temporary.path());
  app.start();
  linuxShell->showWindow();
  GtkWidget* window = GTK_WIDGET(linuxShell->window()->gobj());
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
  for (int y = 0; y < 650; ++y)
    for (int x = 0; x < 80; ++x) accentSeen += near(library.at(x, y), colors.accent);
  EXPECT_GT(accentSeen, 1500) << "the folder tile is 58 by 58";

  linuxShell->setDropTargetedHandler(nullptr);
  app.dropTargeted(true);
  auto highlight = screenshot(*linuxShell, "app-drop-highlight.png");
  // The dashed frame lies 8 to 12 pixels in from the edge, in the accent.
  int frameSeen = 0;
  for (int x = 100; x < 800; ++x) frameSeen += near(highlight.at(x, 10), colors.accent, 12);
  auto f = highlight.at(110, 10);
  EXPECT_GT(frameSeen, 300) << "dashes of 12 in every 20: " << f[0] << "," << f[1] << "," << f[2] << " against "
                            << colors.accent.red * 255 << "," << colors.accent.green * 255 << ","
                            << colors.accent.blue * 255;
  app.dropTargeted(false);
  EXPECT_FALSE(app.dropping());

  // A local feed that names a newer build: the banner offers the download page.
  testing::TempFolder cache;
  auto http = std::make_shared<platform::fake::FakeHttpClient>();
  http->answer("GET", "https://updates.example/latest.json", 200,
               R"({"files": {")" + updateFeedEntry() + R"(": {"build": 43, "version": "1.0.43", "sha256": "ab"}}})");
  std::vector<std::string> opened;
  MacUpdater::Environment u;
  u.http = http;
  u.mainActor = actor;
  u.buildNumber = "42";
  u.updateURL = "https://updates.example";
  u.staging.directory = cache / "chorvale-update";
  u.openURL = [&](const std::string& url) { opened.push_back(url); };
  MacUpdater updater(std::move(u));
  auto bannerShown = linuxShell->addOverlay(gtk::makeUpdateBanner(updater, [&] { return skins.current(); }),
                                            platform::OverlayPlacement::bottom, true);
  updater.check();
  ASSERT_TRUE(spinUntil([&] { return updater.state().value == MacUpdater::State::Case::manual; }, 5));
  EXPECT_TRUE(UpdateBanner::of(updater).shown);
  auto banner = screenshot(*linuxShell, "app-update-banner.png");
  labels = labelsOf(window);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Chorvale 1.0.43 is out"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Download"), labels.end());
  int paper = 0;
  for (int x = 200; x < 700; ++x) paper += near(banner.at(x, 700 - 72 - 20), skins.current().colors.paper, 4);
  EXPECT_GT(paper, 100) << "the card in the skin's paper above the bottom";
  for (GtkWidget* w = window; w;) {
    // Press "Download" as the user would.
    std::vector<GtkWidget*> stack{w};
    w = nullptr;
    while (!stack.empty()) {
      GtkWidget* c = stack.back();
      stack.pop_back();
      if (GTK_IS_BUTTON(c) && gtk_button_get_label(GTK_BUTTON(c)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c))) == "Download") {
        g_signal_emit_by_name(c, "clicked");
        break;
      }
      for (GtkWidget* k = gtk_widget_get_first_child(c); k; k = gtk_widget_get_next_sibling(k)) stack.push_back(k);
    }
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://updates.example/linux"});
}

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
  auto view = gtk::makeSplashView(
      s, 0, 900, 700, {nullptr, resources.path(), nullptr, [actor](std::function<void()> f) { actor->post(f); }},
      [&] { ++finished; });
  ASSERT_TRUE(platform::widgetOf(view));
  EXPECT_EQ(finished, 0) << "not inside the making of the view";
  EXPECT_TRUE(spinUntil([&] { return finished == 1; }, 5));
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace chorvale::shell
