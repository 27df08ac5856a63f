// The Library tab in a real window under Xvfb, with GTK's test
// accessibility back end: its rows at two widths with what screen readers
// read, a row's menu, the alerts and the rename prompt, a collection with
// its warning rows, the keys, an export through the real save chooser, and
// the reading sheet; each kept as a screenshot.

#include <gtkmm.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "library/gtk/library_widget.hpp"
#include "library/library_fixture.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/pickers_linux.hpp"
#include "platform/linux/shell_linux.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "library/gtk/reading_widgets.hpp"
#include "settings/skin_resources.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "support/gtk_display.hpp"
#include "support/widget_shots.hpp"
#include "support/widget_tree.hpp"

namespace chorvale::library::gtk {
namespace {

// Before GTK starts: the accessible test back end, whose contexts the
// checks below read.
const bool kTestAccessibility = (setenv("GTK_A11Y", "test", 0), true);

using chorvale::testing::findWidget;
using chorvale::testing::labelsOf;
using chorvale::testing::renderWidget;
using chorvale::testing::ShotWindow;
using chorvale::testing::spinUntil;
using namespace library::testing;

// Whole labels are compared, not parts: "Ave verum" is not found in "Ave verum corpus". The rename
// test relies on this.
bool holds(GtkWidget* w, const std::string& text) {
  auto labels = labelsOf(w);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// Gives the first match, or null. Unlike rowOf(), it also accepts a label that is not on the
// screen at the moment.
GtkWidget* labelled(GtkWidget* w, const std::string& text) {
  return findWidget(w, [&](GtkWidget* c) { return GTK_IS_LABEL(c) && gtk_label_get_text(GTK_LABEL(c)) == text; });
}

// What screen readers read for the widget, checked by GTK's own test.
void expectAccessibleLabel(GtkWidget* w, const std::string& text) {
  ASSERT_TRUE(w) << text;
  // GTK returns null when the property matches and otherwise an allocated description of the
  // difference, which the caller frees; g_free accepts null.
  char* mismatch = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str());
  EXPECT_EQ(mismatch, nullptr) << text << ": " << (mismatch ? mismatch : "");
  g_free(mismatch);
}

// Finds the title's label and climbs through its parents to the list row. The result is null when
// no mapped label has the title, or when the label lies outside a list. As hidden pages are passed
// over, waiting for a row to be non-null is also a way to wait for its page.
GtkWidget* rowOf(GtkWidget* screen, const std::string& title) {
  GtkWidget* label = findWidget(screen, [&](GtkWidget* c) {
    return GTK_IS_LABEL(c) && gtk_label_get_text(GTK_LABEL(c)) == title && gtk_widget_get_mapped(c);
  });
  while (label && !GTK_IS_LIST_BOX_ROW(label)) label = gtk_widget_get_parent(label);
  return label;
}

// Presses a key on the widget as its own key handlers see it.
bool press(GtkWidget* w, guint key, GdkModifierType state = GdkModifierType(0)) {
  // The signal is emitted on the widget's own key controllers, one after the other, until one
  // reports the key as handled. Focus plays no part and nothing travels on to parent widgets, so
  // the result tells whether this very widget acts on the key.
  GListModel* controllers = gtk_widget_observe_controllers(w);
  gboolean handled = FALSE;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
    // The list model hands out a new reference, dropped again below; the widget keeps its own.
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c)) g_signal_emit_by_name(c, "key-pressed", key, 0u, state, &handled);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return handled;
}

// Runs the main loop until a modal window is mapped, and returns null if the time runs out first.
// File choosers are passed over, so the export test looks for its chooser itself. A dialog left
// open by an earlier step would be found again here, so each one has to be answered before the
// next is awaited.
GtkWindow* shownDialog(double seconds = 20) {
  GtkWindow* found = nullptr;
  spinUntil(
      [&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
          auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          if (gtk_window_get_modal(GTK_WINDOW(window)) && !GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_mapped(window))
            found = GTK_WINDOW(window);
          G_GNUC_END_IGNORE_DEPRECATIONS
          g_object_unref(window);
        }
        return found != nullptr;
      },
      seconds);
  return found;
}

// Sends the response as a button would, then runs the main loop for a tenth of a second so that
// the handlers can finish. A condition that is never true, as in the last line, is how these tests
// let a fixed time pass.
void answer(GtkWindow* dialog, int response) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), response);
  G_GNUC_END_IGNORE_DEPRECATIONS
  spinUntil([] { return false; }, 0.1);
}

struct Resources : platform::BuildInformation {
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  std::optional<fs::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
  fs::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
};

// Members are destroyed in reverse order, so the catalogue, declared first, outlives the actions,
// the skins and the view, which hold plain pointers to it or to each other. The screen pointer is
// borrowed from the view and is of no use once the view has gone.
struct LibraryWindow : ::testing::Test {
  Catalogue c;
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::unique_ptr<platform::LinuxShell> shell;
  std::shared_ptr<platform::AppShell> shellPtr;
  std::unique_ptr<settings::SkinStore> skins;
  std::unique_ptr<PieceActions> actions;
  std::vector<std::string> calls;
  std::shared_ptr<platform::View> view;
  GtkWidget* screen = nullptr;

  void open(int width, int height, std::vector<ScoreItem> items = {},
            const settings::Skin& skin = settings::Skin::builtIn()[0]) {
    // The store has to exist before the actions and the screen's model take its address below.
    // Calling open() again replaces the store, so whatever used the old one must be torn down
    // first.
    c.start(std::move(items));
    platform::LinuxShellOptions options;
    options.width = width;
    options.height = height;
    auto owned = std::make_shared<platform::LinuxShell>(*actor, options);
    shellPtr = owned;
    // The list holds just the skin asked for, which leaves the store no other to choose from.
    skins = std::make_unique<settings::SkinStore>(c.settings, actor, settings::SkinStore::UsageSeam{},
                                                  std::vector<settings::Skin>{skin});
    settings::installSkinResources(
        {std::make_shared<Resources>(), std::make_shared<platform::VipsImageService>(), {}, {}});
    shell::gtk::applyAppearance(skins->current());
    PieceActions::Environment a;
    a.store = c.store.get();
    a.shell = shellPtr;
    auto* raw = owned.get();
    // The window is asked for when a chooser opens, not now, as it is shown further down. The bare
    // pointer is good for as long as shellPtr holds the shell.
    a.picker = std::make_shared<platform::GtkFilePicker>([raw] { return raw->window(); });
    a.settings = c.settings;
    // No player opens; the road and the file are noted instead, as in "sitting Missa/01.musicxml",
    // for the tests to compare.
    a.openPlayer = [this](const ScoreItem& item, PlayerRoad road) {
      calls.push_back(std::string(playerRoadName(road)) + " " + item.fileName);
    };
    actions = std::make_unique<PieceActions>(std::move(a));
    LibraryScreenSetup setup;
    setup.model.store = c.store.get();
    setup.model.settings = c.settings;
    setup.model.actions = actions.get();
    setup.model.presentReading = [this](const ScoreItem& item) { calls.push_back("reading " + item.fileName); };
    setup.skins = skins.get();
    setup.mainActor = actor;
    setup.reduceMotion = true;
    view = makeLibraryScreen(std::move(setup));
    owned->setTabs({{"Library", "books.vertical", view}});
    owned->showWindow();
    screen = platform::widgetOf(view);
    GtkWidget* window = GTK_WIDGET(owned->window()->gobj());
    // The width must match exactly, so a window whose content forces it wider than asked fails
    // here. A failed assertion leaves just this method, and the calling test goes on.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) == width; }));
    spinUntil([] { return false; }, 0.3);
  }
  // The cast holds because open() puts nothing but a LinuxShell into shellPtr; open() must have
  // run before.
  platform::LinuxShell& linux() { return *static_cast<platform::LinuxShell*>(shellPtr.get()); }
  // Saves the window as a PNG and reads that file back, so the pixels the tests compare are those
  // kept on disk. If the file cannot be loaded, the result is empty, and callers check its width
  // before they look at pixels.
  chorvale::testing::Pixels shot(const std::string& name, int width, int height) {
    spinUntil([] { return false; }, 0.3);
    auto file = fs::path(CHORVALE_SCREENSHOT_DIR) / "library" / name;
    fs::create_directories(file.parent_path());
    std::string why;
    EXPECT_TRUE(linux().writeScreenshot(file, &why)) << why;
    GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), nullptr);
    chorvale::testing::Pixels p;
    if (!texture) return p;
    p.width = gdk_texture_get_width(texture);
    p.height = gdk_texture_get_height(texture);
    // Four bytes a pixel with no padding between rows: 1024 by 768 takes 3145728 bytes.
    p.bgra.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    gdk_texture_download(texture, p.bgra.data(), static_cast<gsize>(p.width) * 4);
    g_object_unref(texture);
    EXPECT_EQ(p.width, width) << name;
    EXPECT_EQ(p.height, height) << name;
    // A blank or barely drawn window has few colours and fails here, even when its size is right.
    EXPECT_GT(p.colours(), 12u) << name;
    return p;
  }
  // The test over all skins calls this by hand after each window, and the framework calls it once
  // more at the end, so every step must bear being repeated; resetting an empty pointer does
  // nothing. The view goes before its shell, and the short wait lets GTK finish closing.
  void TearDown() override {
    settings::installSkinResources({});
    view.reset();
    shellPtr.reset();
    spinUntil([] { return false; }, 0.05);
  }

  // A collection of two numbers (with warnings when asked), a playable piece, a
  // compressed one, a scan being read and one that failed.
  std::vector<ScoreItem> everyKind(bool warnings = true) {
    // Writing the file "Missa/x" creates the folder, and the next line makes the folder itself the
    // collection's file name.
    auto mass = piece(c, "Missa brevis", "Missa/x", ScoreKind::collection, {}, 6);
    mass.fileName = "Missa";
    if (warnings) {
      mass.failedPages = std::vector<std::int64_t>{3};
      // This record, for page 2, is the one expected to read "p. 2, system 1: 1 bar extra" once
      // the collection is open.
      mass.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{{2, {{0, 0, -1}, {5, 7, 6}}}};
    }
    auto kyrie = piece(c, "Kyrie", "Missa/01.musicxml", ScoreKind::musicxml, {}, 6);
    // The two pieces that name the collection as their parent are what its row counts as "2
    // numbers". They have no row of their own on the first screen.
    kyrie.parentID = mass.id;
    kyrie.manifestIndex = 1;
    auto gloria = piece(c, "Gloria", "Missa/02.musicxml", ScoreKind::musicxml, {}, 6);
    gloria.parentID = mass.id;
    gloria.manifestIndex = 2;
    auto ave = piece(c, "Ave verum corpus", "Ave verum corpus.musicxml", ScoreKind::musicxml, {}, 5);
    auto jubilate = piece(c, "Jubilate Deo", "Jubilate Deo.mxl", ScoreKind::musicxml, {}, 4);
    auto messiah = piece(c, "Messiah chorus", "Messiah chorus.pdf", ScoreKind::pdf, RecognitionState::none(), 3);
    auto locus = piece(c, "Locus iste", "Locus iste.pdf", ScoreKind::pdf, RecognitionState::done(), 2);
    auto broken = piece(c, "Broken", "Broken.pdf", ScoreKind::pdf,
                        RecognitionState::failed("No sheet music was found in this file."), 1);
    return {mass, kyrie, gloria, ave, jubilate, messiah, locus, broken};
  }
  void rowsAt(int width);
  // The scan being read, with the progress of its fifth page of twenty.
  void readMessiah() {
    // Needs a store started with everyKind(). The reading begins but its queued work never runs,
    // as no test here settles the catalogue; the one progress report is passed in by hand and
    // delivered by the fake main actor. The row therefore stays at "Reading page 5 of 20 · staff 1
    // of 4" for as long as the test needs it.
    const ScoreItem* messiah = nullptr;
    for (const auto& i : c.store->items())
      if (i.title == "Messiah chorus") messiah = &i;
    ASSERT_TRUE(messiah);
    auto run = c.store->recognize(*messiah, false);
    ASSERT_TRUE(run);
    c.store->progressHandler(run)({recognition::RecognitionUpdate::Progress{5, 20, 1, 4}});
    c.mainActor->runPending();
  }
};

TEST_F(LibraryWindow, EmptyLibrary) {
  NEED_DISPLAY();
  open(1024, 768);
  EXPECT_TRUE(holds(screen, "No Sheet Music"));
  EXPECT_TRUE(holds(screen, "Click “+” to add sheet music (MusicXML, PDF or a photo)."));
  shot("library-empty.png", 1024, 768);
}

void LibraryWindow::rowsAt(int width) {
  // Without the collection's two warning badges, which need more than a
  // narrow window has beside the title.
  open(width, 768, everyKind(false));
  readMessiah();
  spinUntil([] { return false; }, 0.2);
  // Badges and progress are looked for as whole labels, so each must be a label of its own and not
  // part of a longer line.
  for (const char* text : {"Missa brevis", "2 numbers", "Ave verum corpus", "compressed",
                           "Reading page 5 of 20 · staff 1 of 4", "Locus iste", "recognized", "Broken", "error"})
    EXPECT_TRUE(holds(screen, text)) << text << " at " << width;
  // "2 numbers" on one line, whatever the width.
  GtkWidget* numbers = labelled(screen, "2 numbers");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(numbers))), 1) << width;
  shot("library-rows-" + std::to_string(width) + ".png", width, 768);
  // What screen readers read.
  expectAccessibleLabel(rowOf(screen, "Missa brevis"), "Missa brevis, 2 numbers");
  // The piece was added one day before 1 December 2026, which gives the date read here. The
  // collection above is read with its count and without a date.
  expectAccessibleLabel(rowOf(screen, "Broken"), "Broken, Nov 30, 2026, error");
  // The reason for the failure belongs in the description, apart from the name, which says no more
  // than "error".
  char* mismatch =
      gtk_test_accessible_check_property(GTK_ACCESSIBLE(rowOf(screen, "Broken")), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                         "No sheet music was found in this file.");
  EXPECT_EQ(mismatch, nullptr) << (mismatch ? mismatch : "");
  g_free(mismatch);
  // A widget without a tooltip gives null, hence the test before the comparison. If nothing
  // matches, the null result makes expectAccessibleLabel() fail with the text it was given.
  auto tooltip = [](GtkWidget* root, const std::string& text) {
    return findWidget(root, [&](GtkWidget* w) {
      const char* t = gtk_widget_get_tooltip_text(w);
      return t && std::string(t) == text;
    });
  };
  GtkWidget* ave = rowOf(screen, "Ave verum corpus");
  for (const char* text : {"Export MusicXML", "Delete"}) expectAccessibleLabel(tooltip(ave, text), text);
  for (const char* text : {"Sort", "Scan pages", "Add music"}) expectAccessibleLabel(tooltip(screen, text), text);
  expectAccessibleLabel(findWidget(screen, [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); }), "Search");
}

TEST_F(LibraryWindow, EveryKindOfRowWide) {
  NEED_DISPLAY();
  rowsAt(1024);
}

TEST_F(LibraryWindow, EveryKindOfRowNarrow) {
  NEED_DISPLAY();
  // The same labels, spoken names and single-line count must hold at less than half the width.
  rowsAt(420);
}

// The mapped widgets under the root whose tooltip is the text.
std::vector<GtkWidget*> withTooltip(GtkWidget* root, const std::string& text) {
  // The search serves as a walk over the whole tree: its condition collects each match but always
  // answers false, so it does not stop at the first.
  std::vector<GtkWidget*> out;
  findWidget(root, [&](GtkWidget* w) {
    const char* t = gtk_widget_get_tooltip_text(w);
    if (t && text == t && gtk_widget_get_mapped(w)) out.push_back(w);
    return false;
  });
  return out;
}

// The pixels of a row icon's circle inside its edge, which blends with
// what lies behind.
std::vector<std::array<int, 3>> circleInside(const chorvale::testing::Pixels& p, const graphene_rect_t& b) {
  // Takes the pixels whose centres, half a pixel in from their corner, lie within 12 of the middle
  // of the bounds. The pixels come in a fixed order, row by row, so two icons can be compared
  // entry by entry.
  std::vector<std::array<int, 3>> out;
  const double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
  for (int y = static_cast<int>(cy) - 12; y < cy + 12; ++y)
    for (int x = static_cast<int>(cx) - 12; x < cx + 12; ++x)
      if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= 12 * 12) out.push_back(p.at(x, y));
  return out;
}

// The result is the largest gap in a single colour channel, so one stray pixel is enough to show.
// Circles with different pixel counts cannot be paired and get 255, the widest gap possible, which
// fails any limit used here.
int largestDifference(const std::vector<std::array<int, 3>>& a, const std::vector<std::array<int, 3>>& b) {
  if (a.size() != b.size()) return 255;
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(a[i][k] - b[i][k]));
  return most;
}

// In every skin, narrow and wide: the header's buttons and the rows' icons
// lie inside the window, and no decoration of the scenery shows through a
// row's icon (the first rows sit under the top corner's leaves and spots):
// each kind of icon looks the same in every row.
TEST_F(LibraryWindow, TheHeaderAndTheRowIconsStayInsideTheWindowAndUncoveredInEverySkin) {
  NEED_DISPLAY();
  for (const auto& skin : settings::Skin::builtIn())
    for (int width : {420, 1024}) {
      SCOPED_TRACE(skin.id + " at " + std::to_string(width));
      // The pieces are made anew for every window and overwrite their files in the same temporary
      // folder; only then does open() start a new store on them.
      open(width, 768, everyKind(false), skin);
      readMessiah();
      auto p = shot("library-rows-" + skin.id + "-" + std::to_string(width) + ".png", width, 768);
      // Stops here if the picture is missing or of another size, before icon positions are used to
      // look up its pixels.
      ASSERT_EQ(p.width, width);
      GtkWidget* window = gtk_widget_get_ancestor(screen, GTK_TYPE_WINDOW);
      const int height = gtk_widget_get_height(screen);
      auto bounds = [&](GtkWidget* w) {
        graphene_rect_t b;
        // Positions are taken relative to the window, which is what the screenshot shows, so they
        // serve directly as pixel positions in it.
        EXPECT_TRUE(gtk_widget_compute_bounds(w, window, &b));
        return b;
      };
      for (const char* text : {"Sort", "Scan pages", "Add music", "Export MusicXML", "Delete"})
        for (GtkWidget* w : withTooltip(screen, text)) {
          auto b = bounds(w);
          EXPECT_GE(b.origin.x, 0) << text;
          EXPECT_GE(b.origin.y, 0) << text;
          EXPECT_LE(b.origin.x + b.size.width, width) << text;
          EXPECT_LE(b.origin.y + b.size.height, height) << text;
        }
      // The header's line asks for far less than a narrow window: a wider
      // title font once took the last button out of one 420 wide.
      auto add = withTooltip(screen, "Add music");
      ASSERT_EQ(add.size(), 1u);
      int least = 0;
      // Measures the smallest width the button's parent can take, with -1 for no fixed height. The
      // limit of 360 leaves 60 pixels spare in a window of 420.
      gtk_widget_measure(gtk_widget_get_parent(add[0]), GTK_ORIENTATION_HORIZONTAL, -1, &least, nullptr, nullptr,
                         nullptr);
      EXPECT_LE(least, 360);
      auto delete_ = withTooltip(screen, "Delete");
      // One for each row of the first screen: the collection, three scans and two playable pieces.
      // The collection's two numbers are not listed there.
      ASSERT_EQ(delete_.size(), 6u);
      // The first row's icon is the pattern for the rest. A difference of 2 levels in 255 is
      // allowed for rounding; a leaf or spot showing through would change the colour by more.
      const auto first = circleInside(p, bounds(delete_.front()));
      for (std::size_t i = 1; i < delete_.size(); ++i)
        EXPECT_LE(largestDifference(circleInside(p, bounds(delete_[i])), first), 2) << "Delete in row " << i + 1;
      // Export in the skin's gray (never recognised, recognised) and its accent.
      for (auto [a, b] : {std::pair{"Broken", "Locus iste"}, std::pair{"Jubilate Deo", "Ave verum corpus"}}) {
        auto icons = [&](const char* row) { return withTooltip(rowOf(screen, row), "Export MusicXML"); };
        // The count is checked before the first element is used; a row that was not found would
        // otherwise lead to reading from an empty list.
        ASSERT_EQ(icons(a).size(), 1u) << a;
        ASSERT_EQ(icons(b).size(), 1u) << b;
        EXPECT_LE(largestDifference(circleInside(p, bounds(icons(a)[0])), circleInside(p, bounds(icons(b)[0]))), 2)
            << a << " and " << b;
      }
      // Closes this window before the next pass opens another. If an assertion ends the test
      // early, the framework's own call does the same.
      TearDown();
    }
}

TEST_F(LibraryWindow, AMenuAnAlertThePromptAndACollection) {
  NEED_DISPLAY();
  open(1024, 768, everyKind());
  // A recognised piece's menu on a secondary click.
  GtkWidget* locus = rowOf(screen, "Locus iste");
  ASSERT_TRUE(locus);

  // No pointer is moved: the row's click gesture for the secondary button is found among its
  // controllers and told of a single press at 200, 30 within the row.
  GListModel* controllers = gtk_widget_observe_controllers(locus);
  for (guint k = 0; k < g_list_model_get_n_items(controllers); ++k) {
    auto* ctl = static_cast<GtkEventController*>(g_list_model_get_item(controllers, k));
    if (GTK_IS_GESTURE_CLICK(ctl) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(ctl)) == GDK_BUTTON_SECONDARY)
      g_signal_emit_by_name(ctl, "pressed", 1, 200.0, 30.0);
    g_object_unref(ctl);
  }
  g_object_unref(controllers);
  GtkWidget* popover = nullptr;
  // The menu is looked for below the row itself and must be mapped, so a popover that exists but
  // is closed does not count.
  ASSERT_TRUE(spinUntil([&] {
    popover = findWidget(locus, [](GtkWidget* w) { return GTK_IS_POPOVER_MENU(w) && gtk_widget_get_mapped(w); });
    return popover != nullptr;
  }));
  auto entries = labelsOf(popover);
  // Three scans may join: this one among them.
  EXPECT_EQ(entries, (std::vector<std::string>{"Rename", "Join with other pages…", "Export MusicXML", "Delete"}));
  shot("library-menu.png", 1024, 768);
  // Closes the menu so that it does not lie over the screens that follow.
  gtk_popover_popdown(GTK_POPOVER(popover));

  // "Recognition failed" with its message, from a click.
  g_signal_emit_by_name(rowOf(screen, "Broken"), "activate");
  GtkWindow* failed = shownDialog();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(holds(GTK_WIDGET(failed), "Recognition failed"));
  EXPECT_TRUE(holds(GTK_WIDGET(failed), "No sheet music was found in this file."));
  spinUntil([] { return false; }, 0.3);
  renderWidget(*Glib::wrap(gtk_window_get_child(failed)), "library/library-recognition-failed.png");
  // The alert has to go before F2 is tried, or shownDialog() would find it again instead of the
  // prompt.
  answer(failed, 1);

  // The rename prompt, from F2 on a row; Save gives the row its title.
  ASSERT_TRUE(press(rowOf(screen, "Ave verum corpus"), GDK_KEY_F2));
  GtkWindow* prompt = shownDialog();
  ASSERT_TRUE(prompt);
  GtkWidget* entry = findWidget(GTK_WIDGET(prompt), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  ASSERT_TRUE(entry);
  // The prompt starts with the present title, so a small correction needs no retyping.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "Ave verum corpus");
  spinUntil([] { return false; }, 0.3);
  renderWidget(*Glib::wrap(gtk_window_get_child(prompt)), "library/library-rename.png");
  gtk_editable_set_text(GTK_EDITABLE(entry), "Ave verum");
  // Enter presses Save.
  g_signal_emit_by_name(entry, "activate");
  spinUntil([] { return false; }, 0.1);
  EXPECT_TRUE(holds(screen, "Ave verum"));
  // The quotes are part of the search: the old title goes on after "verum" and would not match.
  // This shows that the new title reached the disk and not just the row.
  EXPECT_NE(platform::readWholeFile(c.root / "catalog.json")->find("\"Ave verum\""), std::string::npos);

  // The collection with both kinds of warning row.
  g_signal_emit_by_name(rowOf(screen, "Missa brevis"), "activate");
  // The collection's page counts as open once a number's row is mapped.
  ASSERT_TRUE(spinUntil([&] { return rowOf(screen, "Kyrie") != nullptr; }));
  EXPECT_TRUE(holds(screen, "p. 2, system 1: 1 bar extra"));
  EXPECT_TRUE(holds(screen, "Kyrie"));
  shot("library-collection.png", 1024, 768);
  // Back, and a click on a number records it and opens the sitting.
  expectAccessibleLabel(findWidget(screen,
                                   [](GtkWidget* w) {
                                     const char* t = gtk_widget_get_tooltip_text(w);
                                     return t && std::string(t) == "Back" && gtk_widget_get_mapped(w);
                                   }),
                        "Back");
  g_signal_emit_by_name(rowOf(screen, "Kyrie"), "activate");
  spinUntil([] { return false; }, 0.2);
  // The list is compared whole, so it also shows that the menu, the alert, the rename and opening
  // the collection started no player.
  EXPECT_EQ(calls, std::vector<std::string>{"sitting Missa/01.musicxml"});
  // The record names the number's own file, not the collection that holds it.
  EXPECT_EQ(LastOpened::load(*c.settings)->key, "Missa/01.musicxml");
}

TEST_F(LibraryWindow, KeysActOnRowsAndNeverFromTheSearchField) {
  NEED_DISPLAY();
  open(1024, 768, everyKind());
  auto count = c.store->items().size();
  // Delete in the search field deletes nothing.
  GtkWidget* search = findWidget(screen, [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); });
  ASSERT_TRUE(search);
  gtk_widget_grab_focus(search);
  press(search, GDK_KEY_Delete);
  // A dialog the key opened would be up well within this; the full wait for
  // one that should come would pass in vain here.
  GtkWindow* unasked = shownDialog(3);
  // Some other dialog would be no failure; what must not appear is the question about deleting a
  // piece.
  EXPECT_FALSE(unasked != nullptr && holds(GTK_WIDGET(unasked), "Delete “Broken”?"));
  EXPECT_EQ(c.store->items().size(), count);
  // Ctrl+P plays a playable row, and only that.
  EXPECT_TRUE(press(rowOf(screen, "Ave verum corpus"), GDK_KEY_p, GDK_CONTROL_MASK));
  // The compressed piece takes the key as well, and press() returns true, but no player is opened:
  // the list below has one entry.
  EXPECT_TRUE(press(rowOf(screen, "Jubilate Deo"), GDK_KEY_p, GDK_CONTROL_MASK));
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(calls, std::vector<std::string>{"score Ave verum corpus.musicxml"});
  // Delete on a row asks once; "Delete" removes the piece and its file.
  ASSERT_TRUE(press(rowOf(screen, "Broken"), GDK_KEY_Delete));
  GtkWindow* asked = shownDialog();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(holds(GTK_WIDGET(asked), "Delete “Broken”?"));
  // Response 0 is the button that deletes, as the smaller count and the missing file then confirm.
  answer(asked, 0);
  EXPECT_EQ(c.store->items().size(), count - 1);
  EXPECT_FALSE(fs::exists(c.catalog() / "Broken.pdf"));
  EXPECT_FALSE(holds(screen, "Broken"));
}

TEST_F(LibraryWindow, ANumberExportedThroughTheSaveChooser) {
  NEED_DISPLAY();
  auto mass = piece(c, "Hymns", "Hymns/x", ScoreKind::collection);
  mass.fileName = "Hymns";
  auto hymn = piece(c, "Morning hymn", "Hymns/001.musicxml", ScoreKind::musicxml);
  hymn.parentID = mass.id;
  // piece() wrote a one-line stub; a real score replaces it, because the validator and MuseScore
  // below have to be able to read the export.
  fs::copy_file(fs::path(KYV_SOURCE_DIR) / "app/resources/Starter/morning-hymn.musicxml",
                c.catalog() / "Hymns/001.musicxml", fs::copy_options::overwrite_existing);
  open(1024, 768, {mass, hymn});
  g_signal_emit_by_name(rowOf(screen, "Hymns"), "activate");
  ASSERT_TRUE(spinUntil([&] { return rowOf(screen, "Morning hymn") != nullptr; }));
  ASSERT_TRUE(press(rowOf(screen, "Morning hymn"), GDK_KEY_e, GDK_CONTROL_MASK));
  // shownDialog() leaves file choosers out, so the open windows are searched here for one that is
  // visible.
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !chooser; ++i) {
      auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w)) chooser = GTK_FILE_CHOOSER(w);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(w);
    }
    return chooser != nullptr;
  }));
  spinUntil([] { return false; }, 1);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  char* name = gtk_file_chooser_get_current_name(chooser);
  // The name offered comes from the file in the catalogue and not from the title "Morning hymn".
  EXPECT_STREQ(name, "001.musicxml") << "the stored file's name";
  g_free(name);
  chorvale::testing::TempFolder out;
  GFile* folder = g_file_new_for_path(out.path().c_str());
  EXPECT_TRUE(gtk_file_chooser_set_current_folder(chooser, folder, nullptr));
  g_object_unref(folder);
  // Stands for pressing Save. The copy may appear later than this call returns, so the test then
  // waits up to ten seconds for the file.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto copy = out / "001.musicxml";
  ASSERT_TRUE(spinUntil([&] { return fs::exists(copy); }, 10));
  // The export must be the stored file byte for byte, not a score written out again.
  EXPECT_EQ(platform::readWholeFile(copy), platform::readWholeFile(c.catalog() / "Hymns/001.musicxml"));
  auto validate = fs::path(KYV_SOURCE_DIR) / "scripts/validate-musicxml.sh";
  // The script's exit status is the verdict, and zero means valid. The single quotes keep paths
  // with spaces in one piece.
  EXPECT_EQ(std::system(("'" + validate.string() + "' '" + copy.string() + "' >/dev/null 2>&1").c_str()), 0);
  std::string mscore;
  // The shell's "command -v" succeeds when the program is on the path, and the first name found is
  // used. Without either, the test is skipped from here on, after the copy has been compared and
  // validated.
  for (const char* candidate : {"mscore3", "musescore3"})
    if (std::system((std::string("command -v ") + candidate + " >/dev/null 2>&1").c_str()) == 0) {
      mscore = candidate;
      break;
    }
  if (mscore.empty())
    GTEST_SKIP() << "MuseScore 3 (mscore3 or musescore3) is not installed; scripts/setup.sh installs it";
  auto pdf = out / "hymn.pdf";
  // MuseScore gets the temporary folder as its home, so it neither reads nor changes the user's
  // settings, and Qt's offscreen platform lets it run without a window.
  auto command = "HOME='" + out.path().string() + "' XDG_RUNTIME_DIR='" + out.path().string() +
                 "' QT_QPA_PLATFORM=offscreen " + mscore + " -o '" + pdf.string() + "' '" + copy.string() +
                 "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::error_code ec;
  EXPECT_GT(fs::file_size(pdf, ec), 0u);
}

TEST_F(LibraryWindow, TheReadingSheetShowsItsStepsWithoutScrolling) {
  NEED_DISPLAY();
  // The sheet is built straight from the store, without open(), so neither the shell nor the
  // library screen takes part.
  c.start(everyKind());
  readMessiah();
  const ScoreItem* messiah = nullptr;
  for (const auto& i : c.store->items())
    if (i.title == "Messiah chorus") messiah = &i;
  ASSERT_TRUE(messiah);
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{420, 768}, std::pair{682, 512}}) {
    recognition::gtk::ReadingViewSetup setup;
    setup.store = c.store.get();
    setup.item = *messiah;
    setup.colors = [] { return settings::Skin::builtIn()[0].colors; };
    setup.reduceMotion = true;
    setup.mainActor = actor;
    // Work the sheet wants done in the background is dropped, so it shows the progress given by
    // readMessiah() and moves no further.
    setup.background = [](std::function<void()>) {};
    auto* sheet = recognition::gtk::makeReadingView(std::move(setup));
    ShotWindow window(*sheet, w, h);
    auto p = renderWidget(*sheet, "library/reading-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    EXPECT_EQ(p.width, w);
    EXPECT_EQ(p.height, h);
    // The last step lies inside the sheet.
    GtkWidget* last = labelled(GTK_WIDGET(sheet->gobj()), "Putting the pieces together");
    ASSERT_TRUE(last) << w;
    graphene_rect_t bounds;
    // The bounds are relative to the sheet, so the label's lower edge may be at most the sheet's
    // height, 512 in the smallest case. A step that could be reached by scrolling alone would lie
    // below that.
    ASSERT_TRUE(gtk_widget_compute_bounds(last, GTK_WIDGET(sheet->gobj()), &bounds));
    EXPECT_LE(bounds.origin.y + bounds.size.height, h) << w << "x" << h;
    EXPECT_GT(bounds.origin.y, 0) << w << "x" << h;
  }
}

}  // namespace
}  // namespace chorvale::library::gtk
