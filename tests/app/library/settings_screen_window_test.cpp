// The Settings screen and the theme tiles in real GTK windows, under
// xvfb-run, over a cloud key of fakes and the built skin art.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "library/gtk/settings_screen_gtk.hpp"
#include "library/gtk/theme_tile_widget.hpp"
#include "settings/skin_resources.hpp"
#include "support/fake_sync.hpp"
#include "support/gtk_display.hpp"
#include "support/resource_folder.hpp"
#include "support/settings_fixtures.hpp"
#include "support/temp_folder.hpp"
#include "support/widget_pictures.hpp"
#include "support/widget_tree.hpp"

namespace chorvale::settings::gtk {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// Pictures land here for a person to look at; no test compares one with an earlier picture.
// SetUp() makes the folder.
const fs::path kShots = fs::path(CHORVALE_SCREENSHOT_DIR) / "settings";

// Spreads a SkinColor into the three channels that testing::near takes. The default tolerance
// suits flat areas such as card paper; checks on small or thin marks pass 10 or 20.
bool near(const std::array<int, 3>& px, const SkinColor& c, int tolerance = 6) {
  return testing::near(px, c.red, c.green, c.blue, tolerance);
}

// Gives a failed colour check its pixel in words: {78, 128, 184} reads "78,128,184".
std::string show(const std::array<int, 3>& px) {
  return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
}

// Searches depth first, w itself included, and returns the first password entry in sibling order,
// or null if there is none. It matches by widget type alone, so the password field of the sync
// form counts as well as the key field.
GtkWidget* findEntry(GtkWidget* w) {
  if (GTK_IS_PASSWORD_ENTRY(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* e = findEntry(c)) return e;
  return nullptr;
}

// Holds one screen's surroundings, built anew for each test. Without a display SetUp() returns
// early and leaves skins, cloud and model null, so each test must begin with NEED_DISPLAY() before
// it touches them.
class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::haveGtkDisplay()) return;
    // The skin art is installed for the whole process, not handed to the widgets, so it has to be
    // there before a screen is built, and TearDown() takes it away again for the next test.
    installSkinResources({std::make_shared<testing::ResourceFolder>(CHORVALE_RESOURCE_DIR),
                          std::make_shared<platform::VipsImageService>(),
                          {},
                          {}});
    fs::create_directories(kShots);
    skins = std::make_unique<SkinStore>(settings, actor);
    // Each sign-in begun through this key adds a callback to signIns, and it stays under way until
    // the test calls that callback. The key is made from cloudBase, so changing that member later
    // takes another SetUp().
    cloud = testing::fakeCloudKey(settings, actor, cloudBase, &signIns);
    model = std::make_shared<PlayerSettingsView>(PlayerSettingsView::Environment{.settings = settings,
                                                                                 .cloud = cloud,
                                                                                 .modules = &modules,
                                                                                 .preview = &preview,
                                                                                 .pasteboard = pasteboard,
                                                                                 .skins = skins.get(),
                                                                                 .sync = sync,
                                                                                 .build = build});
  }
  void TearDown() override {
    // The window is null when the test opened none. It goes before the skin resources do, so no
    // widget is left that could still want them.
    if (window) window->hide();
    window.reset();
    installSkinResources({});
  }

  // Builds a new screen over the fixture's model, so state kept in the model carries over from one
  // screen to the next. The pointer returned lasts only as long as the window member holds this
  // screen: another open() or a reset ends it, and callers take the new pointer.
  SettingsScreenWidget* open(int width, int height) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    SettingsScreenWidget* screen = nullptr;
    SettingsScreenSetup setup{model, skins.get(), actor, &modules, cloud, nullptr, true};
    auto view = makeSettingsScreen(setup, &screen);
    window->set_child(*screen);
    window->present();
    // A widget has width 0 until GTK allocates it, so mapping alone is not enough to measure
    // anything. Asking for the exact width also fails a screen that cannot shrink to the size
    // wanted. These are EXPECTs because an ASSERT cannot return from a function with a result.
    EXPECT_TRUE(spinUntil([&] { return window->get_mapped() && screen->get_width() == width; }, 5));
    EXPECT_TRUE(testing::settleLayout(gtkWindow()));
    return screen;
  }
  GtkWidget* gtkWindow() { return GTK_WIDGET(window->gobj()); }
  // Emits the signal directly, with no pointer event, so the button may lie outside the visible
  // part of a scrolled screen. A missing button ends only click(), not the calling test, which
  // goes on already marked as failed.
  void click(const std::string& text) {
    GtkWidget* button = testing::buttonShowing(gtkWindow(), text);
    ASSERT_NE(button, nullptr) << text;
    g_signal_emit_by_name(button, "clicked");
    // A condition that is never true runs the main loop for the whole 0.2, so that work the click
    // put off gets its turn.
    spinUntil([] { return false; }, 0.2);
  }

  std::optional<std::string> cloudBase = std::string("https://read.chorvale.example");
  // Members are built in the order they stand and destroyed in reverse. So folder, actor and audio
  // must come before preview and modules, whose initialisers use them, and skins before model,
  // which gets a bare pointer to it.
  testing::TempFolder folder;
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakePasteboard> pasteboard = std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  SoundPreview preview{{audio, actor, folder / "Resources"}};
  player::HostStateStore modules{folder / "Modules"};
  std::unique_ptr<SkinStore> skins;
  std::shared_ptr<recognition::CloudKey> cloud;
  // The test ends a sign-in by calling its entry: std::nullopt for one that failed, a result with
  // key and address for one that succeeded.
  std::vector<testing::SignInDone> signIns;
  std::shared_ptr<testing::FakeSync> sync = std::make_shared<testing::FakeSync>();
  // These two entries make up the version line that the Advanced test expects, "Chorvale 1.0 (1)".
  std::shared_ptr<platform::fake::FakeBuildInformation> build = [] {
    auto b = std::make_shared<platform::fake::FakeBuildInformation>();
    b->info.insert_or_assign("CFBundleShortVersionString", platform::Value(std::string("1.0")));
    b->info.insert_or_assign("CFBundleVersion", platform::Value(std::string("1")));
    return b;
  }();
  std::shared_ptr<PlayerSettingsView> model;
  std::unique_ptr<Gtk::Window> window;
};

TEST_F(SettingsWindow, NarrowBelow820WideFrom820AndTheColumnCentredAt1400) {
  NEED_DISPLAY();
  // A negative x means the column's place is not measured at that width. The others follow from
  // the insets: 819 - 2 * 16 = 787 when narrow and 900 - 2 * 22 = 856 when wide. At 1400 the
  // column stops at 1040 and is centred: (1400 - 1040) / 2 = 180.
  struct Case {
    int width;
    bool narrow;
    float x, column;
  };
  // From 820 the column holds Sound and Appearance side by side, which need
  // a little more than 776: the insets show from 900 on.
  for (auto c :
       {Case{819, true, 16, 787}, Case{820, false, -1, -1}, Case{900, false, 22, 856}, Case{1400, false, 180, 1040}}) {
    auto* screen = open(c.width, 800);
    // The screen may choose its layout only after it has been given a width, so this waits for the
    // mode before measuring.
    ASSERT_TRUE(spinUntil([&] { return screen->narrow() == c.narrow; }, 3)) << c.width;
    EXPECT_TRUE(testing::settleLayout(gtkWindow())) << c.width;
    auto r = testing::boundsIn(GTK_WIDGET(screen->column()->gobj()), GTK_WIDGET(screen->gobj()));
    if (c.x >= 0) {
      EXPECT_NEAR(r.origin.x, c.x, 1) << c.width;
      EXPECT_NEAR(r.size.width, c.column, 1) << c.width;
    }
    EXPECT_LE(r.size.width, c.width) << c.width;
    // Sound above Appearance's place when narrow, beside it when wide.
    auto* row = gtk_widget_get_parent(GTK_WIDGET(screen->soundCard()->gobj()));
    // The parent tells the two layouts apart: the column itself when narrow, a row inside it when
    // wide.
    EXPECT_EQ(row == GTK_WIDGET(screen->column()->gobj()), c.narrow) << c.width;
    // Both cards must move together, so they share a parent in either layout.
    EXPECT_EQ(row == gtk_widget_get_parent(GTK_WIDGET(screen->appearancePlace()->gobj())), true);
    window->hide();
  }
}

TEST_F(SettingsWindow, TheHeaderDecorationHangsOverTheAccountCard) {
  NEED_DISPLAY();
  auto* screen = open(1024, 768);
  ASSERT_NE(screen->headerDecor(), nullptr);
  auto decor = testing::boundsIn(GTK_WIDGET(screen->headerDecor()->gobj()), GTK_WIDGET(screen->gobj()));
  auto header = testing::boundsIn(GTK_WIDGET(screen->header()->gobj()), GTK_WIDGET(screen->gobj()));
  auto card = testing::boundsIn(GTK_WIDGET(screen->accountCard()->gobj()), GTK_WIDGET(screen->gobj()));
  // The decoration ends 21 below the header: with a header bottom at 100 it should reach 121, give
  // or take 2. The next check makes sure that this really passes the card's top.
  EXPECT_NEAR(decor.origin.y + decor.size.height, header.origin.y + header.size.height + 6 + 15, 2);
  EXPECT_GT(decor.origin.y + decor.size.height, card.origin.y);
  // Where the two meet, the decoration lies over the card's top edge: a
  // point there belongs to it, not to the card.
  GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(screen->gobj()), decor.origin.x + decor.size.width / 2,
                                      card.origin.y + 0.5, GTK_PICK_DEFAULT);
  // The point picked is half a unit below the card's top, where both boxes lie. GTK_PICK_DEFAULT
  // passes over widgets that cannot be targeted, so this also needs the decoration to be
  // targetable.
  EXPECT_EQ(picked, GTK_WIDGET(screen->headerDecor()->gobj()));
}

// The typed text and the refusal have to live in the model and not in the entry, because the entry
// is replaced twice here: by the change of skin and by a second screen. Advanced is toggled on the
// model before open(), so the first screen is already built with the key field.
TEST_F(SettingsWindow, TypedKeyAndRefusalSurviveAnotherSkin) {
  NEED_DISPLAY();
  // The key section stands in the open Advanced card, under the others.
  model->toggleAdvanced();
  auto* screen = open(1024, 1400);
  GtkWidget* entry = findEntry(gtkWindow());
  ASSERT_NE(entry, nullptr);
  GtkWidget* save = testing::buttonShowing(gtkWindow(), "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(save));
  // One character is enough to enable Save; whether the text is a key is judged only when Save is
  // clicked.
  gtk_editable_set_text(GTK_EDITABLE(entry), "x");
  EXPECT_TRUE(gtk_widget_get_sensitive(save));
  gtk_editable_set_text(GTK_EDITABLE(entry), "cvk_not a key");
  click("Save");
  ASSERT_TRUE(spinUntil([&] { return testing::showsText(gtkWindow(), model->refusalLine()); }, 3));
  testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "key-refused.png");
  skins->wear("chapel");
  // A different pointer shows that the field was rebuilt. The old one is only compared and never
  // read, since its widget may be gone by now.
  ASSERT_TRUE(spinUntil([&] { return findEntry(gtkWindow()) != entry; }, 3));
  entry = findEntry(gtkWindow());
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), "cvk_not a key");
  EXPECT_TRUE(testing::showsText(gtkWindow(), model->refusalLine()));
  // A new screen over the same state, as the shell makes for another skin.
  window->hide();
  screen = open(1024, 1400);
  entry = findEntry(gtkWindow());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), "cvk_not a key");
  // Drawn in Chapel now: the account card's paper.
  auto card = testing::boundsIn(GTK_WIDGET(screen->accountCard()->gobj()), gtkWindow());
  auto picture = testing::pictureOf(gtkWindow(), gtkWindow());
  // The sample lies 30 in from the card's left and 6 above its bottom, where plain paper is
  // expected. Card bounds and picture are both measured from the window, so the coordinates need
  // no shift. Other tests sample the same spot.
  auto px = picture.at(static_cast<int>(card.origin.x + 30), static_cast<int>(card.origin.y + card.size.height - 6));
  EXPECT_TRUE(near(px, skins->current().colors.paper)) << show(px);
  // A key pasted with blanks is saved and shown masked.
  pasteboard->text = "  cvk_pastedkey5678\n";
  // The fake pasteboard holds a read open until answerReads(), so the click has to come first. The
  // entry must then show the key without the two blanks and the line break. The wait looks the
  // entry up each time in case it is rebuilt meanwhile.
  click("Paste");
  pasteboard->answerReads();
  ASSERT_TRUE(spinUntil(
      [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(findEntry(gtkWindow())))) == "cvk_pastedkey5678"; },
      3));
  testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "key-entry-pasted.png");
  click("Save");
  // Masking keeps the prefix and the last four characters: "cvk_pastedkey5678" becomes
  // "cvk_…5678".
  ASSERT_TRUE(spinUntil([&] { return testing::showsText(gtkWindow(), "cvk_\u20265678"); }, 3));
  testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "key-saved.png");
  click("Remove");
  ASSERT_TRUE(spinUntil([&] { return findEntry(gtkWindow()) != nullptr; }, 3));
}

TEST_F(SettingsWindow, ASignInThatEndsAfterTheScreenWentReachesNothing) {
  NEED_DISPLAY();
  open(1024, 768);
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Have an account on read.chorvale.example?"));
  click("Sign in");
  ASSERT_TRUE(spinUntil([&] { return testing::buttonShowing(gtkWindow(), "Signing in\u2026") != nullptr; }, 3));
  // While a sign-in runs its button is greyed, so that a second one cannot be started beside it.
  EXPECT_FALSE(gtk_widget_get_sensitive(testing::buttonShowing(gtkWindow(), "Signing in\u2026")));
  ASSERT_EQ(signIns.size(), 1u);
  // Ends the first attempt without a result, which must bring up the failure line. Starting the
  // second attempt has to clear that line again.
  signIns[0](std::nullopt);
  ASSERT_TRUE(
      spinUntil([&] { return testing::showsText(gtkWindow(), std::string(PlayerSettingsView::kSignInFailed)); }, 3));
  click("Sign in");
  ASSERT_TRUE(
      spinUntil([&] { return !testing::showsText(gtkWindow(), std::string(PlayerSettingsView::kSignInFailed)); }, 3));
  // The screen goes while the sign-in runs, then it ends: with a key.
  window->hide();
  // Destroying the window, not just hiding it, leaves the second callback pending with no widget
  // behind it. Its result can then reach only state that outlives the screen.
  window.reset();
  ASSERT_EQ(signIns.size(), 2u);
  signIns[1](
      recognition::AccountSignInResult{"cvk_signed0001", std::string("a.very.long.address.of.a.singer@example.org")});
  // With no window there is no text to wait for, so the loop simply runs for a while before the
  // model is asked.
  spinUntil([] { return false; }, 0.3);
  EXPECT_FALSE(model->signingIn);
  // The new screen learns of the sign-in from the shared state alone. At 700 it is below the 820
  // limit, so it is the narrow layout that must fit the long address.
  auto* screen = open(700, 768);
  (void)screen;
  EXPECT_TRUE(testing::buttonShowing(gtkWindow(), "Sign out") != nullptr);
  // The person symbol, and the long address on one line shortened in the middle.
  std::function<GtkWidget*(GtkWidget*)> person = [&](GtkWidget* w) -> GtkWidget* {
    // g_strcmp0 accepts null, which is what an image not set from an icon name returns for its
    // name.
    if (GTK_IS_IMAGE(w) && g_strcmp0(gtk_image_get_icon_name(GTK_IMAGE(w)), "avatar-default-symbolic") == 0) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      if (GtkWidget* found = person(c)) return found;
    return nullptr;
  };
  EXPECT_NE(person(gtkWindow()), nullptr);
  std::function<GtkWidget*(GtkWidget*)> address = [&](GtkWidget* w) -> GtkWidget* {
    if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).starts_with("Signed in as ")) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      if (GtkWidget* found = address(c)) return found;
    return nullptr;
  };
  GtkWidget* line = address(gtkWindow());
  ASSERT_NE(line, nullptr);
  // Cutting in the middle keeps both the start of the line and the end of the address, with its
  // domain, readable.
  EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(line)), PANGO_ELLIPSIZE_MIDDLE);
  EXPECT_TRUE(gtk_label_get_single_line_mode(GTK_LABEL(line)));
  // Without an address the row names the site.
  cloud->setSignedInEmail(std::nullopt);
  ASSERT_TRUE(spinUntil([&] { return testing::showsText(gtkWindow(), "Signed in to read.chorvale.example"); }, 3));
  testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "signed-in-narrow.png");
}

TEST_F(SettingsWindow, GeneratedPianoHidesTheLayersAndGreysItsListenButton) {
  NEED_DISPLAY();
  open(1024, 900);
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Four loudness layers \u00b7 7 MB"));
  // "Light" stands for the whole choice of layers: the button is there with the recorded piano and
  // gone with the generated one.
  ASSERT_NE(testing::buttonShowing(gtkWindow(), "Light"), nullptr);
  click("Generated piano");
  ASSERT_TRUE(spinUntil([&] { return testing::buttonShowing(gtkWindow(), "Light") == nullptr; }, 3));
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Made by the app itself: nothing to load, sounds electronic"));
  // The first "Listen" is the piano's.
  GtkWidget* listen = testing::buttonShowing(gtkWindow(), "Listen");
  ASSERT_NE(listen, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(listen));
  // The button is dimmed as well as insensitive. The small tolerance only absorbs rounding of the
  // stored opacity.
  EXPECT_NEAR(gtk_widget_get_opacity(listen), 0.4, 1e-6);
  // A missing entry becomes empty bytes, so it fails the comparison instead of throwing. The text
  // is compared whole: the keys must come in this order and without blanks. It is read before
  // "Grand piano" is clicked, which changes the choice again.
  auto stored = settings->data(player::kPianoSoundKey).value_or(platform::Bytes{});
  EXPECT_EQ(std::string(stored.begin(), stored.end()), R"({"ah":true,"light":false,"recorded":false,"vocal":true})");
  click("Grand piano");
  ASSERT_TRUE(spinUntil([&] { return testing::buttonShowing(gtkWindow(), "Light") != nullptr; }, 3));
  click("Piano notes");
  ASSERT_TRUE(spinUntil([&] { return !testing::showsText(gtkWindow(), "Singing vowel"); }, 3));
  EXPECT_TRUE(
      testing::showsText(gtkWindow(), "The choir's parts played on the piano. Heard from the next piece you open."));
}

TEST_F(SettingsWindow, ScreenshotsInEverySkinAtTwoSizes) {
  NEED_DISPLAY();
  for (const auto& skin : Skin::builtIn()) {
    skins->wear(skin.id);
    for (auto [w, h] : {std::pair{1024, 768}, std::pair{600, 900}}) {
      auto* screen = open(w, h);
      // Of the two widths 1024 gives the wide layout and 600 the narrow one. The wait only lets
      // the layout change before the picture is taken.
      spinUntil([&] { return screen->narrow() == (w < 820); }, 3);
      EXPECT_TRUE(testing::settleLayout(gtkWindow())) << skin.id;
      // For example "settings-chapel-600x900.png".
      auto file = kShots / ("settings-" + skin.id + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
      auto picture = testing::pictureOf(gtkWindow(), gtkWindow(), file);
      EXPECT_EQ(picture.width, w);
      EXPECT_EQ(picture.height, h);
      // A blank or barely drawn window would have few colours; more than 50 shows that the content
      // was painted.
      EXPECT_GT(picture.colours(), 50u) << file;
      // The card's paper is this skin's.
      auto card = testing::boundsIn(GTK_WIDGET(screen->accountCard()->gobj()), gtkWindow());
      EXPECT_TRUE(
          near(picture.at(static_cast<int>(card.origin.x + 30), static_cast<int>(card.origin.y + card.size.height - 6)),
               skin.colors.paper))
          << skin.id;
      window->hide();
    }
  }
  // Without a cloud address the account card says so and there is no key.
  cloudBase = std::nullopt;
  // Key and model are made in SetUp(), so it runs a second time to build them without an address.
  SetUp();
  // The new model starts with Advanced closed, and a closed card shows no key field in any case.
  // Only with it open does the missing entry prove something.
  model->toggleAdvanced();
  open(1024, 768);
  EXPECT_TRUE(testing::showsText(gtkWindow(), std::string(PlayerSettingsView::kNoCloud)));
  EXPECT_EQ(findEntry(gtkWindow()), nullptr);
}

TEST_F(SettingsWindow, ThemeTilesPaintTheirSkinAndFrameInTheWornOne) {
  NEED_DISPLAY();
  window = std::make_unique<Gtk::Window>();
  window->set_default_size(500, 400);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  window->set_child(*box);
  const auto& paper = Skin::builtIn()[0];
  std::vector<Gtk::Widget*> previews;
  for (const auto& skin : Skin::builtIn()) {
    for (bool on : {true, false}) {
      // The tile draws its preview from its own skin but takes its frame from the colours passed
      // beside it, here always Paper's. The on tile is added before the off one, so buttons[0] and
      // buttons[1] are the first skin's pair.
      ThemeTile tile{skin, on, 60, {}};
      auto* button = makeThemeTile(tile, paper.colors);
      box->append(*button);
    }
  }
  ThemeTile big{paper, false, 72, {}};
  auto* preview = makeThemePreview(big);
  box->append(*preview);
  window->present();
  ASSERT_TRUE(spinUntil([&] { return window->get_mapped(); }, 5));
  EXPECT_TRUE(testing::settleLayout(gtkWindow()));
  // The preview keeps its proportions: a height of 60 gives a width of 174, so 72 gives 208.8,
  // rounded to 209.
  EXPECT_EQ(testing::outerSize(GTK_WIDGET(preview->gobj())), (std::pair<int, int>{209, 72}));
  auto buttons = testing::buttonsUnder(GTK_WIDGET(box->gobj()));
  // Three skins, each on and off.
  ASSERT_EQ(buttons.size(), 6u);
  // The Paper tile's score: note heads of upper notes 5 and 3 in accent and
  // pink; lower notes all ink. The canvas lies at (12, 11) of the preview.
  GtkWidget* first = buttons[0];
  GtkWidget* canvas = gtk_widget_get_first_child(gtk_widget_get_first_child(first));
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(testing::outerSize(canvas), (std::pair<int, int>{174, 60}));
  auto picture = testing::pictureOf(gtkWindow(), canvas);
  // These measures repeat how the miniature is drawn and must change along with it. The unit d is
  // 38 / 14, about 2.71, and the lower staff begins 4 d above 38, at about 27.14.
  const double d = 38.0 / 14;
  // Finds the pixel in the middle of note i. Notes stand 99 / 9 = 11 apart, so note 5 lies at x =
  // 12 + 5.6 * 11 = 73.6, cut to 73. Each row of noteRows() moves the head down by half of d.
  auto head = [&](int staff, int i) {
    const double x = 12 + (i + 0.6) * 99 / 9;
    const int p = MiniStaff::noteRows()[staff][i];
    const double top = staff == 0 ? 0 : 38 - 4 * d;
    return picture.at(static_cast<int>(x), static_cast<int>(11 + top + d * p / 2));
  };
  // The heads are only a few pixels wide and their edges blend with the paper, hence the wide
  // tolerance of 20.
  EXPECT_TRUE(near(head(0, 5), SkinColor::hex(0x4e80b8), 20)) << show(head(0, 5));
  EXPECT_TRUE(near(head(0, 3), SkinColor::hex(0xb4708f), 20)) << show(head(0, 3));
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(near(head(1, i), SkinColor::hex(0x4e80b8), 20)) << i;
    EXPECT_FALSE(near(head(1, i), SkinColor::hex(0xb4708f), 20)) << i;
  }
  // An off tile: no check mark, a 1-point border in worn line.
  EXPECT_FALSE(testing::showsText(buttons[1], "x"));
  int dotsOn = 0, dotsOff = 0;
  // The check mark is the only image expected in a tile, so counting images tells on from off. The
  // lambda is a std::function because it calls itself by name.
  std::function<void(GtkWidget*, int&)> countImages = [&](GtkWidget* w, int& n) {
    if (GTK_IS_IMAGE(w)) ++n;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) countImages(c, n);
  };
  countImages(buttons[0], dotsOn);
  countImages(buttons[1], dotsOff);
  EXPECT_EQ(dotsOn, 1);
  EXPECT_EQ(dotsOff, 0);
  auto tiles = testing::pictureOf(gtkWindow(), GTK_WIDGET(box->gobj()), kShots / "theme-tiles.png");
  auto off = testing::boundsIn(buttons[1], GTK_WIDGET(box->gobj()));
  // Samples the middle of the tile's top edge. The border is one point thick, so even one row
  // lower would miss it.
  EXPECT_TRUE(near(tiles.at(static_cast<int>(off.origin.x + off.size.width / 2), static_cast<int>(off.origin.y)),
                   paper.colors.line, 10))
      << show(tiles.at(static_cast<int>(off.origin.x + off.size.width / 2), static_cast<int>(off.origin.y)));
  EXPECT_GT(tiles.colours(), 50u);
}

TEST_F(SettingsWindow, TappingChapelsTileTurnsTheScreenIntoChapel) {
  NEED_DISPLAY();
  for (const auto& skin : Skin::builtIn()) {
    skins->wear(skin.id);
    auto* screen = open(1024, 900);
    auto file = kShots / ("appearance-" + skin.id + ".png");
    auto picture = testing::pictureOf(gtkWindow(), GTK_WIDGET(screen->appearancePlace()->gobj()), file);
    EXPECT_GT(picture.colours(), 50u) << skin.id;
    window->hide();
  }
  // The loop above leaves the last skin worn, so Paper is put on again to make the tap a real
  // change.
  skins->wear("paper");
  auto* screen = open(1024, 900);
  auto tiles = testing::buttonsUnder(GTK_WIDGET(screen->appearancePlace()->gobj()));
  ASSERT_EQ(tiles.size(), 3u);
  // Two clicks with no turn of the main loop between them, as in a double tap. The tile must still
  // exist for the second one, so the screen may not be rebuilt inside the click itself.
  g_signal_emit_by_name(tiles[1], "clicked");
  g_signal_emit_by_name(tiles[1], "clicked");
  ASSERT_TRUE(spinUntil([&] { return skins->current().id == "chapel"; }, 3));
  spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(settings->text(std::string(kWornSkinKey)), "chapel");
  // The same screen pointer is used on after the change: the skin is swapped within the screen
  // widget, which itself stays.
  auto card = testing::boundsIn(GTK_WIDGET(screen->accountCard()->gobj()), gtkWindow());
  auto picture = testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "appearance-chapel-tapped.png");
  auto px = picture.at(static_cast<int>(card.origin.x + 30), static_cast<int>(card.origin.y + card.size.height - 6));
  EXPECT_TRUE(near(px, skins->current().colors.paper)) << show(px);
  // A second store over the same settings stands in for the next start of the app and must read
  // the worn skin back.
  SkinStore next(settings, actor);
  EXPECT_EQ(next.current().id, "chapel");
}

TEST_F(SettingsWindow, AdvancedOpensWithTheSyncCardInEachState) {
  NEED_DISPLAY();
  // Set without publish(), because no screen is there yet to be told.
  sync->current.phase = sync::SyncCalm::Raw::signedOut;
  auto* screen = open(1024, 1000);
  // Closed and wide: the version line in the header, no key field.
  ASSERT_NE(screen->versionLine(), nullptr);
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Chorvale 1.0 (1)"));
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Chorvale key \u00b7 Anonymous usage"));
  EXPECT_EQ(findEntry(gtkWindow()), nullptr);
  auto closed = testing::pictureOf(gtkWindow(), GTK_WIDGET(screen->advancedChevron()->gobj()));
  click("Advanced");
  ASSERT_TRUE(spinUntil([&] { return screen->syncCard() != nullptr; }, 3));
  EXPECT_TRUE(testing::settleLayout(gtkWindow()));
  EXPECT_TRUE(screen->syncCard()->clockRunning());
  auto opened = testing::pictureOf(gtkWindow(), GTK_WIDGET(screen->advancedChevron()->gobj()));
  // The chevron turned: its ink lies elsewhere.
  int moved = 0;
  // Compares only the area both pictures share, so neither is read beyond its edge. Each differing
  // pixel adds one, and more than 5 are asked for so that a stray pixel does not pass as a turn.
  for (int y = 0; y < std::min(closed.height, opened.height); ++y)
    for (int x = 0; x < std::min(closed.width, opened.width); ++x) moved += closed.at(x, y) != opened.at(x, y);
  EXPECT_GT(moved, 5);
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Set up a sync server to sync"));
  EXPECT_TRUE(testing::showsText(gtkWindow(), "No sync server set up"));
  // Opening the card must not write the usage choice by itself; the same check follows after it
  // closes.
  EXPECT_FALSE(settings->value("usage.off"));
  struct Shot {
    const char* name;
    std::function<void()> make;
    const char* status;
  };
  // The states build on one another and must run in this order. Account and waiting changes set by
  // earlier entries are still there in "refused", where the checks after the loop look for them.
  const std::vector<Shot> shots = {
      {"signed-out", [] {}, "Set up a sync server to sync"},
      {"up-to-date",
       [&] {
         sync->current.account = sync::SyncState::Account{"https://dav.example.org/chorvale/", "alice"};
         sync->current.piecesInCloud = 12;
         sync->publish(sync::SyncCalm::Raw::done);
       },
       "Up to date"},
      {"syncing",
       [&] {
         sync->current.waitingChanges = 3;
         // Megabytes are counted in millions here: 12,400,000 bytes are shown as "12.4 MB".
         sync->current.waitingBytes = 12'400'000;
         sync->publish(sync::SyncCalm::Raw::working);
       },
       "Syncing\u2026"},
      {"refused",
       [&] {
         sync->current.problem = "The sync server refused the user name or password";
         sync->publish(sync::SyncCalm::Raw::signedOut);
       },
       "Sign in to the sync server again"},
  };
  for (const auto& shot : shots) {
    shot.make();
    ASSERT_TRUE(spinUntil([&] { return testing::showsText(gtkWindow(), shot.status); }, 5)) << shot.name;
    testing::scrollToEnd(gtkWindow());
    // The syncing card's spinner may keep the layout from settling: the wait
    // is then the longest, and the picture is taken all the same.
    testing::settleLayout(gtkWindow(), 3);
    auto picture = testing::pictureOf(gtkWindow(), GTK_WIDGET(screen->advancedCard()->gobj()),
                                      kShots / (std::string("sync-card-") + shot.name + ".png"));
    EXPECT_GT(picture.colours(), 20u) << shot.name;
  }
  EXPECT_TRUE(testing::showsText(gtkWindow(), "3 changes waiting to send \u00b7 12.4 MB"));
  EXPECT_TRUE(testing::showsText(gtkWindow(), "alice on dav.example.org"));
  // The form: a refusal keeps it open with its words.
  click("Change\u2026");
  // The key's field is a password entry too: the form is there when its button is.
  ASSERT_TRUE(spinUntil([&] { return testing::buttonShowing(gtkWindow(), "Connect") != nullptr; }, 3));
  click("Connect");
  // The card runs its actions after the click, when the main loop comes round.
  ASSERT_TRUE(spinUntil([&] { return !sync->connects.empty(); }, 5));
  // The wait ends at the first attempt; this makes sure that one click started no more than one.
  ASSERT_EQ(sync->connects.size(), 1u);
  // A text passed to done() is a refusal, which the form must show as it stands.
  sync->connects[0].done(std::string("The address does not lead to a WebDAV folder."));
  ASSERT_TRUE(
      spinUntil([&] { return testing::showsText(gtkWindow(), "The address does not lead to a WebDAV folder."); }, 3));
  testing::scrollToEnd(gtkWindow());
  EXPECT_TRUE(testing::settleLayout(gtkWindow()));
  testing::pictureOf(gtkWindow(), GTK_WIDGET(screen->advancedCard()->gobj()), kShots / "sync-card-form.png");
  click("Cancel");
  ASSERT_TRUE(spinUntil([&] { return !testing::showsText(gtkWindow(), "Connect"); }, 3));
  // Closing stops the clock with the card.
  click("Advanced");
  // The screen gives up its card on closing, so syncCard() is asked again each time and never kept
  // in a variable.
  ASSERT_TRUE(spinUntil([&] { return screen->syncCard() == nullptr; }, 3));
  EXPECT_FALSE(testing::showsText(gtkWindow(), "Up to date"));
  EXPECT_FALSE(settings->value("usage.off"));
  // Narrow: the version line only at the foot of the open card.
  window->hide();
  screen = open(700, 1000);
  ASSERT_TRUE(spinUntil([&] { return screen->narrow(); }, 3));
  EXPECT_TRUE(testing::settleLayout(gtkWindow()));
  EXPECT_EQ(screen->versionLine(), nullptr);
  EXPECT_TRUE(testing::showsText(gtkWindow(), "Key \u00b7 Usage"));
  // Whether Advanced is open is kept in the model, and the last click closed it. The new screen
  // therefore starts closed, and this click opens it.
  click("Advanced");
  ASSERT_TRUE(spinUntil([&] { return screen->versionLine() != nullptr; }, 3));
  testing::scrollToEnd(gtkWindow());
  EXPECT_TRUE(testing::settleLayout(gtkWindow()));
  testing::pictureOf(gtkWindow(), gtkWindow(), kShots / "advanced-open-narrow.png");
}

}  // namespace
}  // namespace chorvale::settings::gtk
