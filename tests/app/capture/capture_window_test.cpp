// The scan screen, the new-piece view and the join screen in sheets of a real
// window, with GStreamer's test picture as the camera.

#include <gtkmm.h>

#include <gtest/gtest.h>

#include "capture/gtk/capture_widgets.hpp"
#include "capture_fixture.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pickers_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "settings/skin_resources.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "support/gtk_display.hpp"
#include "support/widget_shots.hpp"
#include "support/widget_tree.hpp"

namespace chorvale::capture {
namespace {

namespace fs = std::filesystem;
using chorvale::testing::findWidget;
using chorvale::testing::spinUntil;
using testing::CaptureFixture;

// Has no build values, and answers both folder questions with the resource folder set at build
// time.
struct Resources : platform::BuildInformation {
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  std::optional<fs::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
  fs::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
};

// The condition is never true, so the main loop keeps running for the full time and timers, layout
// and drawing go on meanwhile.
void wait(double seconds) {
  spinUntil([] { return false; }, seconds);
}

// The button whose label (or a label inside it) reads `text`.
GtkWidget* buttonLabelled(GtkWidget* root, const std::string& text) {
  // The whole text must match, so "Add to library" does not find "Add to library · 2 pages".
  // Unmapped labels are passed over, which keeps widgets that are not on show from being found.
  GtkWidget* label = findWidget(root, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w));
  });
  if (!label) return nullptr;
  // Null when the label stands outside a button, the same answer as for no label at all.
  return gtk_widget_get_ancestor(label, GTK_TYPE_BUTTON);
}

bool showsText(GtkWidget* root, const std::string& text) {
  return findWidget(root, [&](GtkWidget* w) {
           return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && text == gtk_label_get_text(GTK_LABEL(w));
         }) != nullptr;
}

// The widget's first controller of the type.
GObject* controllerOf(GtkWidget* widget, GType type) {
  // This list is a new reference and is released at the end. Each item also comes with a
  // reference, dropped at once: the widget keeps its controllers alive, so the result is borrowed
  // and is good only as long as the widget holds it.
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  GObject* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* c = G_OBJECT(g_list_model_get_item(controllers, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = c;
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// Emits the signal straight on the widget's first key controller, so neither keyboard focus nor a
// real key event is needed. False means either that the key was not handled or that the widget has
// no key controller.
bool pressKey(GtkWidget* widget, guint key, GdkModifierType state = GdkModifierType(0)) {
  GObject* keys = controllerOf(widget, GTK_TYPE_EVENT_CONTROLLER_KEY);
  if (!keys) return false;
  gboolean handled = FALSE;
  g_signal_emit_by_name(keys, "key-pressed", key, 0u, state, &handled);
  return handled;
}

// The page cells in the order shown. Flow box children with another name are left out, so an index
// into the result counts pages, not children. Without a flow box the result is empty.
std::vector<GtkWidget*> pageCells(GtkWidget* root) {
  std::vector<GtkWidget*> out;
  GtkWidget* grid = findWidget(root, [](GtkWidget* w) { return GTK_IS_FLOW_BOX(w); });
  for (int i = 0; grid; ++i) {
    GtkFlowBoxChild* child = gtk_flow_box_get_child_at_index(GTK_FLOW_BOX(grid), i);
    if (!child) break;
    if (std::string(gtk_widget_get_name(GTK_WIDGET(child))) == "page-cell") out.push_back(GTK_WIDGET(child));
  }
  return out;
}

// Two main actors are at work: the store keeps the fixture's fake one, while the shell, the skins
// and the screens use `actor`, which runs on the real main loop. Work for the screens therefore
// needs `spinUntil` or `wait` to move on.
struct CaptureWindow : ::testing::Test, CaptureFixture {
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::LinuxShell> shell;
  std::unique_ptr<settings::SkinStore> skins;
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  std::shared_ptr<platform::Presentation> sheet;
  GtkWidget* screen = nullptr;
  int closes = 0;

  void SetUp() override {
    // Skipping leaves `SetUp` here and the test body does not run, but `TearDown` still does, with
    // `sheet` null.
    if (!chorvale::testing::haveGtkDisplay()) GTEST_SKIP() << "no display: run the window tests under xvfb-run";
    start();
    platform::LinuxShellOptions options;
    options.width = 900;
    options.height = 700;
    shell = std::make_shared<platform::LinuxShell>(*actor, options);
    skins = std::make_unique<settings::SkinStore>(settings, actor);
    settings::installSkinResources({std::make_shared<Resources>(), images, {}, {}});
    shell::gtk::applyAppearance(skins->current());
    shell->showWindow();
    // The window must be mapped before a test presents a sheet over it.
    ASSERT_TRUE(spinUntil([&] { return shell->window()->get_mapped(); }));
  }
  void TearDown() override {
    if (sheet) sheet->dismiss();
    // Lets the main loop finish closing the sheet while the shell, the skins and the store are
    // still there.
    wait(0.1);
  }
  gtk::ScreenServices services() {
    gtk::ScreenServices s;
    s.skins = skins.get();
    s.mainActor = actor;
    s.reduceMotion = true;
    s.images = images;
    s.pdf = pdf;
    // Work handed over here runs at once on the calling thread.
    s.background = [](std::function<void()> job) { job(); };
    s.shell = shell;
    // Looked up on each call, because the screen is built with these services before `present` has
    // stored its sheet.
    s.sheet = [this] { return sheet; };
    return s;
  }
  // The top-level window that holds `screen`; it is valid only after `present`.
  GtkWidget* window() const { return GTK_WIDGET(gtk_widget_get_root(screen)); }
  void present(Gtk::Widget* widget, const std::string& title) {
    screen = GTK_WIDGET(widget->gobj());
    sheet = shell->presentSheet(std::make_shared<platform::GtkView>(screen), title, [] {});
    // A width above zero shows that layout has taken place, which the pictures and their size
    // checks depend on.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(screen) && gtk_widget_get_width(screen) > 0; }));
    wait(0.3);
  }
  // `background` is not set here, so the tests wait for loaded pages with `spinUntil` instead of
  // expecting them at once.
  void openScanScreen(std::shared_ptr<platform::Camera> camera) {
    CameraView::Environment e;
    e.store = store.get();
    e.onClose = [this] { ++closes; };
    e.camera = std::move(camera);
    e.photoPicker = pickers;
    e.images = images;
    e.mainActor = actor;
    e.scanPagesFolder = scanPages();
    present(gtk::makeCameraScreen(std::move(e), services()), CameraView::kTitle);
  }
  // The sheet drawn, checked to be its size and not blank, kept as a PNG.
  void shot(GtkWidget* what, const std::string& name) {
    // Gives pending layout and drawing time to finish before the picture is taken.
    wait(0.4);
    auto* widget = Glib::wrap(what);
    auto p = chorvale::testing::renderWidget(*widget, "capture/" + name);
    EXPECT_EQ(p.width, gtk_widget_get_width(what)) << name;
    EXPECT_EQ(p.height, gtk_widget_get_height(what)) << name;
    EXPECT_GT(p.width, 100) << name;
    EXPECT_GT(p.colours(), 12u) << name;
  }
  // Widths alone, in points. The tests give each page its own width, so the list also shows the
  // page order.
  std::vector<double> pdfPageWidths(const fs::path& file) const {
    std::vector<double> out;
    auto doc = static_cast<const platform::PdfService&>(*pdf).open(file);
    for (int i = 0; doc && i < doc->pageCount(); ++i) out.push_back(doc->box(i, platform::PdfBoxKind::media)->width);
    return out;
  }
  std::string windowTitle() const { return gtk_window_get_title(GTK_WINDOW(window())); }
};

TEST_F(CaptureWindow, TheCameraThroughGStreamerGivesTwoPagesOfOnePiece) {
  // The camera's callback captures a plain pointer, so the camera does not keep the shell alive.
  auto* raw = shell.get();
  auto camera = std::make_shared<platform::GstCamera>(
      *actor, [raw] { return raw->window(); },
      platform::GstCameraOptions{"videotestsrc is-live=true ! video/x-raw,width=1600,height=1200", false});
  openScanScreen(camera);
  EXPECT_EQ(windowTitle(), "Add music");
  EXPECT_TRUE(showsText(screen, "Shoot every page of one piece, then click Add to library"));
  shot(window(), "scan-screen-camera.png");

  // Finds the camera window by its title among the mapped top-level windows, or gives null. An
  // untitled window returns a null title, which `?:` turns into an empty string. The list belongs
  // to GTK and is not released, unlike the items taken from it.
  auto cameraWindow = [&]() -> GtkWidget* {
    GListModel* tops = gtk_window_get_toplevels();
    GtkWidget* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(tops) && !found; ++i) {
      auto* w = GTK_WIDGET(g_list_model_get_item(tops, i));
      if (gtk_widget_get_mapped(w) && std::string("Camera") == (gtk_window_get_title(GTK_WINDOW(w)) ?: "")) found = w;
      g_object_unref(w);
    }
    return found;
  };
  // Opens the camera, takes one picture with Return and waits until the window has gone. The
  // assertions leave only this lambda, so the checks after each call are what stop the test.
  auto takeOne = [&](GtkWidget* opener) {
    ASSERT_TRUE(opener);
    g_signal_emit_by_name(opener, "clicked");
    ASSERT_TRUE(spinUntil([&] { return cameraWindow() != nullptr; }));
    wait(1.5);  // the live picture's first frames
    EXPECT_TRUE(pressKey(cameraWindow(), GDK_KEY_Return));
    ASSERT_TRUE(spinUntil([&] { return cameraWindow() == nullptr; }));
    wait(0.3);
  };
  takeOne(buttonLabelled(screen, "Scan pages"));
  EXPECT_EQ(windowTitle(), "New piece");
  EXPECT_TRUE(showsText(screen, "Add to library"));
  // The button is looked up after the first shot, since "Scan more" belongs to the new-piece view
  // that the shot brings up.
  takeOne(buttonLabelled(screen, "Scan more"));
  shot(window(), "two-shots.png");
  // With two pages the button shows the count; after the first shot it read plain "Add to
  // library", as the exact match above requires.
  ASSERT_TRUE(showsText(screen, "Add to library \u00B7 2 pages"));

  // Escape in the camera window cancels and keeps the pages.
  g_signal_emit_by_name(buttonLabelled(screen, "Scan more"), "clicked");
  ASSERT_TRUE(spinUntil([&] { return cameraWindow() != nullptr; }));
  EXPECT_TRUE(pressKey(cameraWindow(), GDK_KEY_Escape));
  ASSERT_TRUE(spinUntil([&] { return cameraWindow() == nullptr; }));
  wait(0.2);
  EXPECT_TRUE(showsText(screen, "Add to library \u00B7 2 pages")) << windowTitle();
  shot(window(), "after-escape.png");

  g_signal_emit_by_name(buttonLabelled(screen, "Add to library \u00B7 2 pages"), "clicked");
  ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
  ASSERT_EQ(store->items().size(), 1u);
  auto file = catalog() / store->items()[0].fileName;
  auto doc = static_cast<const platform::PdfService&>(*pdf).open(file);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pageCount(), 2);
  // 1600 by 1200 pixels at 300 to the inch is 384 by 288 points: 1600 / 300 * 72 = 384.
  for (int i = 0; i < 2; ++i) {
    auto box = doc->box(i, platform::PdfBoxKind::media);
    EXPECT_NEAR(box->width, 384, 0.01);
    EXPECT_NEAR(box->height, 288, 0.01);
  }
  EXPECT_TRUE(CaptureFixture::names(scanPages()).empty());
}

TEST_F(CaptureWindow, PagesReorderByDragAndByKeysAndAFailedAddShowsItsAlertOverTheSheet) {
  // The same fake serves as camera and as photo picker; with no camera the scan button must be
  // absent while choosing photos still works.
  pickers->hasCamera = false;
  openScanScreen(pickers);
  EXPECT_TRUE(showsText(screen, "Camera unavailable"));
  EXPECT_FALSE(buttonLabelled(screen, "Scan pages"));
  shot(window(), "scan-screen-no-camera.png");

  // The widths tell the pages apart in the finished PDF: 300, 600 and 900 pixels become 72, 144
  // and 216 points.
  auto a = jpeg(root / "Pictures/a.jpg", 300, 400);
  auto b = jpeg(root / "Pictures/b.jpg", 600, 800);
  auto c = jpeg(root / "Pictures/c.jpg", 900, 1200);
  g_signal_emit_by_name(buttonLabelled(screen, "Choose photos"), "clicked");
  ASSERT_EQ(pickers->photoRequests.size(), 1u);
  pickers->photoRequests[0]({a, b, c});
  ASSERT_TRUE(spinUntil([&] { return pageCells(screen).size() == 3; }));
  EXPECT_EQ(windowTitle(), "New piece");
  EXPECT_FALSE(showsText(screen, "Scan more"));

  // Page 1 dragged onto page 3: 2, 3, 1.
  auto cells = pageCells(screen);
  // The drag is played by emitting the controllers' own signals: `prepare` on the page picked up,
  // `enter` on the page it is held over, then `drag-end`. No `drop` is sent, so the new order has
  // to come from the signals that are.
  auto* source = controllerOf(cells[0], GTK_TYPE_DRAG_SOURCE);
  auto* target = controllerOf(cells[2], GTK_TYPE_DROP_TARGET);
  ASSERT_TRUE(source && target);
  GdkContentProvider* content = nullptr;
  g_signal_emit_by_name(source, "prepare", 10.0, 10.0, &content);
  ASSERT_TRUE(content);
  // The provider returned by `prepare` is a reference owned by the caller.
  g_object_unref(content);
  GdkDragAction action = GdkDragAction(0);
  g_signal_emit_by_name(target, "enter", 10.0, 10.0, &action);
  EXPECT_EQ(action, GDK_ACTION_MOVE);
  g_signal_emit_by_name(source, "drag-end", nullptr, FALSE);
  wait(0.2);
  // Text from another program names no page of ours: the drop is refused.
  GValue foreign = G_VALUE_INIT;
  g_value_init(&foreign, G_TYPE_STRING);
  // A fresh UUID has the right form but matches none of the three pages, so the refusal must come
  // from looking the page up. The value keeps its own copy of the text, so the temporary string
  // may go.
  g_value_set_string(&foreign, platform::Uuid::random().text().c_str());
  // Starts as TRUE so that the FALSE expected below has to come from the signal.
  gboolean taken = TRUE;
  g_signal_emit_by_name(controllerOf(pageCells(screen)[0], GTK_TYPE_DROP_TARGET), "drop", &foreign, 5.0, 5.0, &taken);
  g_value_unset(&foreign);
  EXPECT_FALSE(taken);
  // Alt+Right on the first cell: 3, 2, 1.
  cells = pageCells(screen);
  // The first cell now holds page 2; moving it one place to the right turns 2, 3, 1 into 3, 2, 1.
  EXPECT_TRUE(pressKey(cells[0], GDK_KEY_Right, GDK_ALT_MASK));
  wait(0.2);

  // A page whose file has gone makes the add fail, with the alert over the sheet.
  auto pagesNow = CaptureFixture::names(scanPages());
  ASSERT_EQ(pagesNow.size(), 3u);
  // The names are sorted UUIDs, so this may be any of the three pages. Which one does not matter,
  // since one missing file fails the whole add.
  fs::rename(scanPages() / pagesNow[0], root / "aside.photo");
  g_signal_emit_by_name(buttonLabelled(screen, "Add to library \u00B7 3 pages"), "clicked");
  GtkWidget* alert = nullptr;
  // The condition also stores the dialog it finds, for use after the wait. The pointer is borrowed
  // and is good only until the dialog is answered.
  ASSERT_TRUE(spinUntil([&] {
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(tops) && !alert; ++i) {
      auto* w = GTK_WIDGET(g_list_model_get_item(tops, i));
      if (gtk_widget_get_mapped(w) && GTK_IS_MESSAGE_DIALOG(w)) alert = w;
      g_object_unref(w);
    }
    return alert != nullptr;
  }));
  // The alert must belong to the sheet's window and not to the main window behind it.
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(alert))), window());
  EXPECT_TRUE(showsText(alert, "Couldn\u2019t add the pages"));
  shot(window(), "new-piece-under-alert.png");
  shot(alert, "add-pages-failed-alert.png");
  // Answers as if the dialog had been closed by its window button.
  gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_DELETE_EVENT);
  wait(0.2);
  EXPECT_TRUE(store->items().empty());

  // Put back, the pages add in their new order.
  fs::rename(root / "aside.photo", scanPages() / pagesNow[0]);
  // The count is still 3 pages, because the failed add kept the list. The file is back under its
  // old name, so the same pages can now be read.
  g_signal_emit_by_name(buttonLabelled(screen, "Add to library \u00B7 3 pages"), "clicked");
  ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
  ASSERT_EQ(store->items().size(), 1u);
  EXPECT_EQ(pdfPageWidths(catalog() / store->items()[0].fileName), (std::vector<double>{216, 144, 72}));
}

TEST_F(CaptureWindow, TheNewPieceViewShowsAPlaceholderForAPageWithoutAPicture) {
  // Only the first and the third file are made; the one in the middle does not exist.
  std::vector<ScanPage> pages{ScanPage(ScanPage::Source::image(jpeg(scanPages() / "one.jpg", 600, 800))),
                              ScanPage(ScanPage::Source::image(scanPages() / "missing.jpg")),
                              ScanPage(ScanPage::Source::image(jpeg(scanPages() / "three.jpg", 800, 600)))};
  NewPieceView::Environment e;
  e.navigationTitle = "New piece";
  e.confirmTitle = "Add to library";
  e.onScanMore = [] {};
  // The view reads and changes the page list through this pair of functions, here bound to the
  // local `pages`.
  e.pages = {[&]() -> const std::vector<ScanPage>& { return pages; },
             [&](std::vector<ScanPage> p) { pages = std::move(p); }};
  e.title = "Ave verum";
  e.mainActor = actor;
  e.background = [](std::function<void()> job) { job(); };
  e.thumbnail = gtk::pageThumbnailer(services());
  auto* view = gtk::makeNewPieceView(std::make_unique<NewPieceView>(std::move(e)), services());
  present(view, "New piece");
  EXPECT_TRUE(showsText(screen, "Hold a page and drag it to move it"));
  EXPECT_TRUE(showsText(screen, "Scan more"));
  // The page without a file must show a spinner in place of its picture.
  EXPECT_TRUE(findWidget(screen, [](GtkWidget* w) { return GTK_IS_SPINNER(w) && gtk_widget_get_mapped(w); }));
  shot(window(), "new-piece-three-pages.png");
}

TEST_F(CaptureWindow, TheJoinScreenTicksScansAndJoinsThem) {
  pdfFile(catalog() / "A.pdf", {{200, 280}});
  pdfFile(catalog() / "B.pdf", {{300, 400}});
  // The minutes set the order in time: "Kyrie" at 0 is older than "Gloria" at 5.
  auto item = [](std::string title, std::string file, int minutes) {
    catalogue::ScoreItem i;
    i.id = platform::Uuid::random();
    i.title = std::move(title);
    i.fileName = std::move(file);
    i.kind = catalogue::ScoreKind::pdf;
    i.addedAt = catalogue::Date(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)) + std::chrono::minutes(minutes);
    return i;
  };
  auto a = item("Kyrie", "A.pdf", 0);
  auto b = item("Gloria", "B.pdf", 5);
  // `SetUp` has already started an empty store. It is released before `start` writes the two items
  // to `catalog.json` and makes a new store, so the two never share the folder.
  store.reset();
  start({b, a});
  JoinScansView::Environment e;
  // The scan the screen starts with is ticked from the beginning, hence "1 selected". One scan is
  // not enough to join, so the button must be insensitive until a second is ticked.
  e.startingWith = b.id;
  e.onClose = [this] { ++closes; };
  e.store = store.get();
  e.pdf = pdf;
  present(gtk::makeJoinScreen(std::move(e), services()), JoinScansView::kTitle);
  EXPECT_EQ(windowTitle(), "1 selected");
  auto* join = buttonLabelled(screen, "Join into one piece");
  ASSERT_TRUE(join);
  EXPECT_FALSE(gtk_widget_get_sensitive(join));
  GtkWidget* list = findWidget(screen, [](GtkWidget* w) { return GTK_IS_LIST_BOX(w); });
  ASSERT_TRUE(list);
  // Space on the first row (the older scan) ticks it.
  GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
  // Activating the row by its signal needs no focus or real key event.
  g_signal_emit_by_name(list, "row-activated", first);
  wait(0.2);
  EXPECT_EQ(windowTitle(), "2 selected");
  EXPECT_TRUE(gtk_widget_get_sensitive(join));
  shot(window(), "join-two-ticked.png");

  // Control and Return on the screen itself go on to the page view, where each scan brings its one
  // page.
  EXPECT_TRUE(pressKey(screen, GDK_KEY_Return, GDK_CONTROL_MASK));
  ASSERT_TRUE(spinUntil([&] { return pageCells(screen).size() == 2; }));
  EXPECT_EQ(windowTitle(), "Join 2 scans");
  g_signal_emit_by_name(buttonLabelled(screen, "Join \u00B7 2 pages"), "clicked");
  ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
  ASSERT_EQ(store->items().size(), 1u);
  // The joined piece takes the title of the older scan, "Kyrie", although the screen was started
  // with "Gloria".
  EXPECT_EQ(store->items()[0].title, "Kyrie");
  // The pages come from PDFs, so their widths stay 200 and 300 points, with the older scan first.
  EXPECT_EQ(pdfPageWidths(catalog() / store->items()[0].fileName), (std::vector<double>{200, 300}));
  // The join replaces the two scans: the store holds one item and both source files are gone.
  EXPECT_FALSE(fs::exists(catalog() / "A.pdf"));
  EXPECT_FALSE(fs::exists(catalog() / "B.pdf"));
}

}  // namespace
}  // namespace chorvale::capture

namespace chorvale::capture {
namespace {

TEST(CameraSource, TheSettingNamesAKnownSourceAndIsNeverAPipeline) {
  struct Case {
    std::optional<std::string> setting;
    std::string source;
  } cases[] = {
      {std::nullopt, "v4l2src"}, {"pipewiresrc", "pipewiresrc"},         {"videotestsrc", "videotestsrc"},
      {"v4l2src", "v4l2src"},    {"videotestsrc ! fakesink", "v4l2src"}, {"filesrc location=/etc/passwd", "v4l2src"},
  };
  // The whole setting must equal a known source name. "videotestsrc ! fakesink" begins with one
  // but still gives `v4l2src`, as do an absent setting and an unknown element.
  for (const auto& c : cases) {
    platform::fake::FakeSettingsStore settings;
    // Without a value the key is left out altogether, which is a different case from an empty
    // setting.
    if (c.setting) settings.set("cameraSource", *c.setting);
    EXPECT_EQ(platform::cameraOptions(settings).source, c.source) << c.setting.value_or("(none)");
  }
  // The test picture always counts as a camera.
  platform::fake::FakeSettingsStore settings;
  settings.set("cameraSource", "videotestsrc");
  platform::fake::FakeMainActor actor;
  platform::GstCamera camera(
      actor, [] { return nullptr; }, platform::cameraOptions(settings));
  // Asked without opening a camera window, so the callback that returns no parent window is enough
  // here.
  EXPECT_TRUE(camera.isAvailable());
}

}  // namespace
}  // namespace chorvale::capture
