// The Home tab in a real window under Xvfb: its texts and column, where the
// focus starts, the continue card opened from the keyboard, and screenshots
// in every built-in skin at a phone's and a laptop's size.

#include <gtkmm.h>

#include <gtest/gtest.h>

#include "library/gtk/home_widget.hpp"
#include "library/library_fixture.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "settings/skin_resources.hpp"
#include "support/gtk_display.hpp"
#include "support/page_fixtures.hpp"
#include "support/widget_shots.hpp"

namespace chorvale::library::gtk {
namespace {

using chorvale::testing::renderWidget;
using chorvale::testing::ShotWindow;
using namespace library::testing;

// Collects the label texts depth first, a parent before its children. Hidden widgets are walked
// too, so a text that is missing from the list has no label in the tree at all, rather than one
// that is out of sight.
std::vector<std::string> labelsOf(Gtk::Widget& w) {
  std::vector<std::string> out;
  if (auto* label = dynamic_cast<Gtk::Label*>(&w)) out.push_back(label->get_text());
  for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) {
    auto more = labelsOf(*c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// The first match depth first, or null. The widget still belongs to its tree. T has to be named at
// the call, because it cannot be deduced from a lambda passed as a std::function.
template <class T>
T* find(Gtk::Widget& w, const std::function<bool(T&)>& wanted) {
  if (auto* t = dynamic_cast<T*>(&w); t && wanted(*t)) return t;
  for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
    if (auto* found = find<T>(*c, wanted)) return found;
  return nullptr;
}

// The whole text must match; a label that merely contains it does not count.
bool holds(const std::vector<std::string>& labels, const std::string& text) {
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// Builds the Home screen over a catalogue with real skin resources. A test calls c.start() before
// home(), which takes the store's address.
struct HomeWindow : ::testing::Test {
  struct Resources : platform::BuildInformation {
    std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
    std::optional<fs::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
    fs::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
  };
  void SetUp() override { settings::installSkinResources({std::make_shared<Resources>(), images, {}, {}}); }
  // The skin resources are global, so they are reset here; otherwise this fixture's image service
  // would stay in use after the test.
  void TearDown() override { settings::installSkinResources({}); }

  // The Home screen over the catalogue, in the skin.
  std::shared_ptr<platform::View> home(const settings::Skin& skin) {
    // This replaces the store of the previous call, to which that call's screen was given a raw
    // pointer. A test that builds several screens must let each one go first, as the loops below
    // do by keeping the view inside the body. The store holds a single skin, so that is the one
    // worn.
    skins = std::make_unique<settings::SkinStore>(c.settings, actor, settings::SkinStore::UsageSeam{},
                                                  std::vector<settings::Skin>{skin});
    HomeScreenSetup setup;
    setup.model.store = c.store.get();
    setup.model.settings = c.settings;
    setup.model.showLibrary = [this] { calls.push_back("library"); };
    setup.model.showSettings = [this] { calls.push_back("settings"); };
    setup.model.openSitting = [this](const ScoreItem& item) { calls.push_back("sitting " + item.fileName); };
    setup.model.timeZone = "UTC";
    setup.skins = skins.get();
    setup.mainActor = actor;
    setup.reduceMotion = true;
    return makeHomeScreen(std::move(setup));
  }
  Gtk::Widget& widgetOf(const std::shared_ptr<platform::View>& view) { return *Glib::wrap(platform::widgetOf(view)); }
  // Dated back from the system clock, because the setup above gives the model no clock of its own.
  void opened(const std::string& key, std::chrono::seconds ago) {
    LastOpened{key, "as opened", LastOpened::referenceSeconds(std::chrono::system_clock::now() - ago)}.save(
        *c.settings);
  }

  // The skin store is made from the catalogue's settings and the actor, so it is declared after
  // them and is destroyed first.
  Catalogue c;
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::unique_ptr<settings::SkinStore> skins;
  std::vector<std::string> calls;
};

TEST_F(HomeWindow, TextsColumnAndFocusWithoutACard) {
  NEED_DISPLAY();
  c.start();
  // Nothing has been recorded, so no card may appear at either size. The view is declared before
  // its window in each round, and so outlives it.
  for (auto [w, h] : {std::pair{390, 844}, std::pair{1024, 768}}) {
    auto view = home(settings::Skin::builtIn()[0]);
    auto& screen = widgetOf(view);
    ShotWindow window(screen, w, h);
    auto labels = labelsOf(screen);
    for (const char* text :
         {"Sing your music", "Learn. Sing. Enjoy.", "Open my music", "Add music", "let the day sound brighter"})
      EXPECT_TRUE(holds(labels, text)) << text;
    EXPECT_FALSE(holds(labels, "CONTINUE"));
    auto* open = find<PillButton>(screen, [](PillButton& b) { return b.style().kind == PillKind::accent; });
    ASSERT_TRUE(open);
    // The column is at most 520 wide with 22 on each side, centred.
    EXPECT_EQ(open->get_width(), std::min(w, 520) - 44) << w;
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(open->gobj()), screen.gobj(), &bounds));
    EXPECT_NEAR(bounds.origin.x + bounds.size.width / 2, w / 2.0, 1) << w;
    // Without a card the focus starts on the accent button, the very widget found above.
    EXPECT_EQ(window.window().get_focus(), open);
    auto* gear = find<RoundIconButtonWidget>(screen, [](auto&) { return true; });
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->get_tooltip_text(), "Player settings");
    // A button answers its activation once its pressed look has shown.
    gear->activate();
    // The click comes only after a short delay, so the main loop has to run before the log is
    // read. Without the wait the log would still be empty.
    ShotWindow::settle(0.4);
    open->activate();
    ShotWindow::settle(0.4);
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "library"}));
    // The log belongs to the fixture and would otherwise carry over into the second size.
    calls.clear();
  }
}

TEST_F(HomeWindow, TheCardOpensFromTheKeyboardAndFollowsTheCatalogue) {
  NEED_DISPLAY();
  auto ave = piece(c, "Ave verum corpus", "Ave.musicxml", ScoreKind::musicxml);
  // The record is written before the screen is built, so the card is there from the start.
  opened("Ave.musicxml", std::chrono::minutes(5));
  auto& store = c.start({ave});
  auto view = home(settings::Skin::builtIn()[0]);
  auto& screen = widgetOf(view);
  ShotWindow window(screen, 390, 844);
  EXPECT_TRUE(holds(labelsOf(screen), "Opened 5 minutes ago"));
  EXPECT_TRUE(holds(labelsOf(screen), "Ave verum corpus"));
  // The focus starts on the card; Enter presses it.
  auto* focused = window.window().get_focus();
  ASSERT_TRUE(focused);
  auto* card = dynamic_cast<Gtk::Button*>(focused);
  ASSERT_TRUE(card);
  // The labels are read from the focused button alone, which proves that it is the card and not
  // the accent button.
  EXPECT_TRUE(holds(labelsOf(*card), "CONTINUE"));
  card->activate();
  ShotWindow::settle(0.4);
  EXPECT_EQ(calls, std::vector<std::string>{"sitting Ave.musicxml"});
  // The same screen is read again without being rebuilt, so the card must have updated itself when
  // the piece was opened.
  EXPECT_TRUE(holds(labelsOf(screen), "Opened just now"));
  auto last = LastOpened::load(*c.settings);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->title, "Ave verum corpus");
  // Gone from the catalogue: no card.
  store.deletePiece(ave);
  ShotWindow::settle();
  EXPECT_FALSE(holds(labelsOf(screen), "CONTINUE"));
}

// One piece has no source file and shows its drawn cover, the other has a picture to preview. Each
// skin is shot at two sizes in three variants, which makes six pictures per skin.
TEST_F(HomeWindow, Screenshots) {
  NEED_DISPLAY();
  auto drawn = piece(c, "Ave verum corpus", "Ave.musicxml", ScoreKind::musicxml);
  auto pictured = piece(c, "Locus iste", "Locus.musicxml", ScoreKind::musicxml);
  pictured.sourceFileName = "Locus.png";
  chorvale::testing::writeJpeg(c.catalog() / "Locus.jpg", 300, 420, 1, *images);
  // The helper writes a JPEG, and the rename gives it the name set as the piece's source. The
  // content stays JPEG under a .png name, so the preview must be decoded by content and not by
  // extension.
  fs::rename(c.catalog() / "Locus.jpg", c.catalog() / "Locus.png");
  c.start({drawn, pictured});
  struct Variant {
    const char* name;
    std::optional<std::string> key;
  };
  for (const auto& skin : settings::Skin::builtIn())
    for (auto [w, h] : {std::pair{390, 844}, std::pair{1024, 768}})
      for (const auto& v :
           std::vector<Variant>{{"plain", std::nullopt}, {"cover", "Ave.musicxml"}, {"preview", "Locus.musicxml"}}) {
        // The settings last through all the loops. Without this the "plain" variant would show the
        // card left by the "preview" variant before it.
        c.settings->remove(LastOpened::kSettingsKey);
        if (v.key) opened(*v.key, std::chrono::hours(2));
        auto view = home(skin);
        auto& screen = widgetOf(view);
        ShotWindow window(screen, w, h);
        // Skin, variant and size all go into the name, for instance "-cover-390x844.png" after the
        // skin's id, so no picture overwrites another.
        auto name = "home/" + skin.id + "-" + v.name + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        auto p = renderWidget(screen, name);
        EXPECT_EQ(p.width, w) << name;
        EXPECT_EQ(p.height, h) << name;
        // An empty or single-coloured rendering has far fewer colours and fails here.
        EXPECT_GT(p.colours(), 30u) << name;
        // The card's text must be there when a record was written and absent when none was.
        EXPECT_EQ(holds(labelsOf(screen), "Opened 2 hours ago"), v.key.has_value()) << name;
      }
}

}  // namespace
}  // namespace chorvale::library::gtk
