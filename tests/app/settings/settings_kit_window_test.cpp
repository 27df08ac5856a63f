// The settings kit in a real GTK window, under xvfb-run.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/gtk/settings_kit_gtk.hpp"
#include "settings/skin.hpp"
#include "support/gtk_display.hpp"
#include "support/widget_pictures.hpp"

namespace chorvale::settings::gtk {
namespace {

using testing::spinUntil;

// Both the widgets and the expected pixels take their colours from this first built-in skin, so
// the tests hold no colour numbers of their own.
const SkinColors& paper() { return Skin::builtIn()[0].colors; }

// A presented window with one vertical box as its child. The constructor runs the main loop until
// the window is mapped, with a limit of 5, because an unmapped widget has no size or pixels to
// measure. Widgets appended to the box stack downwards and by default take its full width.
struct Window {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL};
  explicit Window(int width = 500, int height = 300) {
    window.set_default_size(width, height);
    window.set_child(box);
    window.present();
    spinUntil([&] { return window.get_mapped(); }, 5);
  }
  GtkWidget* gtk() { return GTK_WIDGET(window.gobj()); }
};

bool near(const std::array<int, 3>& px, const SkinColor& c) { return testing::near(px, c.red, c.green, c.blue); }

// Searches depth first, starting with the widget itself, and gives the first label in child order,
// or nullptr when the subtree holds none.
GtkWidget* labelIn(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* l = labelIn(c)) return l;
  return nullptr;
}

// The font a label is drawn with: its size in pixels and its weight.
std::pair<double, int> fontOf(GtkWidget* label) {
  // Pango keeps sizes in units of PANGO_SCALE, which is 1024, so 13312 becomes 13.0; dividing by a
  // double keeps fractions. The description still belongs to the context, so only numbers are
  // handed out.
  const PangoFontDescription* font = pango_context_get_font_description(gtk_widget_get_pango_context(label));
  return {pango_font_description_get_size(font) / double(PANGO_SCALE), pango_font_description_get_weight(font)};
}

// Selection goes by value and not by position: with 1 selected, both "One" and "Uno" are marked
// and only "Two" is not.
TEST(SettingsKit, SegmentedChoiceMarksEqualValuesAndPicksAgain) {
  NEED_DISPLAY();
  Window w;
  std::vector<int> picked;
  SegmentedChoice<int> choice{
      {{1, "One"}, {2, "Two"}, {1, "Uno"}}, 1, false, [&](const int& v) { picked.push_back(v); }};
  auto* track = makeSegmentedChoice(choice, paper());
  w.box.append(*track);
  auto buttons = testing::buttonsUnder(GTK_WIDGET(track->gobj()));
  ASSERT_EQ(buttons.size(), 3u);
  auto picture = testing::pictureOf(w.gtk(), GTK_WIDGET(track->gobj()));
  // The pill behind a selected segment is paper; the sand track shows through the others.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Two pixels below the top edge lies inside the inset above the label, so no glyph can colour
    // the sample.
    auto px = picture.at(buttons[i], testing::outerSize(buttons[i]).first / 2.0f, 2);
    EXPECT_TRUE(near(px, i == 1 ? paper().sand : paper().paper)) << i << ": " << px[0] << "," << px[1] << "," << px[2];
    EXPECT_EQ(fontOf(labelIn(buttons[i])).second, i == 1 ? 500 : 600) << i;
  }
  // Emitting the signal runs the handlers before the call returns, so the list can be checked
  // straight away. The first click is on a segment that is already selected, and it still reports
  // its value.
  g_signal_emit_by_name(buttons[0], "clicked");
  g_signal_emit_by_name(buttons[1], "clicked");
  g_signal_emit_by_name(buttons[0], "clicked");
  EXPECT_EQ(picked, (std::vector<int>{1, 2, 1}));
}

// The selected value "c" matches no option, so neither segment gets the pill or the heavier
// weight. An empty option list still has to give a usable track.
TEST(SettingsKit, SegmentedChoiceWithoutASelectionOrOptions) {
  NEED_DISPLAY();
  Window w;
  SegmentedChoice<std::string> none{{{"a", "A"}, {"b", "B"}}, "c", false, {}};
  auto* track = makeSegmentedChoice(none, paper());
  w.box.append(*track);
  auto* empty = makeSegmentedChoice(SegmentedChoice<int>{{}, 0, false, {}}, paper());
  w.box.append(*empty);
  auto picture = testing::pictureOf(w.gtk(), GTK_WIDGET(track->gobj()));
  for (GtkWidget* b : testing::buttonsUnder(GTK_WIDGET(track->gobj()))) {
    EXPECT_EQ(fontOf(labelIn(b)).second, 500);
    EXPECT_TRUE(near(picture.at(b, testing::outerSize(b).first / 2.0f, 2), paper().sand));
  }
  // The empty track is its 3-pixel inset on every side.
  EXPECT_EQ(gtk_widget_get_first_child(GTK_WIDGET(empty->gobj())), nullptr);
  // A box child fills the width by default, which would make the track as wide as the window.
  // Aligned to the start it shrinks to its natural size, 3 + 3 = 6 each way.
  empty->set_halign(Gtk::Align::START);
  // The condition is never true, so this simply runs the main loop for the whole 0.2 and lets the
  // new alignment reach the layout.
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(testing::outerSize(GTK_WIDGET(empty->gobj())), std::make_pair(6, 6));
}

TEST(SettingsKit, SmallChangesOnlyTheFontAndTheInsets) {
  NEED_DISPLAY();
  Window w;
  struct Case {
    bool small;
    double font;
    int across, down;  // the inset on each side
  };
  for (const Case c : {Case{true, 13, 11, 5}, Case{false, 14, 15, 8}}) {
    auto* track = makeSegmentedChoice(SegmentedChoice<int>{{{1, "Alto"}}, 1, c.small, {}}, paper());
    w.box.append(*track);
    spinUntil([] { return false; }, 0.2);
    GtkWidget* button = testing::buttonsUnder(GTK_WIDGET(track->gobj())).at(0);
    GtkWidget* label = labelIn(button);
    EXPECT_DOUBLE_EQ(fontOf(label).first, c.font);
    auto [width, height] = testing::outerSize(button);
    // Subtracting the label's size leaves only the insets, whatever the font's metrics: 22 across
    // and 10 down when small, 30 and 16 otherwise.
    EXPECT_EQ(width - gtk_widget_get_width(label), 2 * c.across) << c.small;
    EXPECT_EQ(height - gtk_widget_get_height(label), 2 * c.down) << c.small;
  }
}

// The same card is built twice in a window 400 high. Without fill it is as tall as its content;
// with fill it takes the whole 400. The width is 500 both times.
TEST(SettingsKit, CardKeepsItsHeightUnlessItFills) {
  NEED_DISPLAY();
  for (bool fill : {false, true}) {
    Window w(500, 400);
    auto* card = Gtk::make_managed<SettingsCard>(22, 14, fill, paper());
    auto* first = makeCardTitle("Title", paper());
    auto* second = makeCardCaption("A caption", paper());
    card->add(*first);
    card->add(*second);
    w.box.append(*card);
    spinUntil([] { return false; }, 0.3);
    // Content at the top-leading corner, inset by the padding (and the 1-pixel border).
    auto card_ = testing::boundsIn(GTK_WIDGET(card->gobj()), w.gtk());
    auto first_ = testing::boundsIn(GTK_WIDGET(first->gobj()), w.gtk());
    EXPECT_FLOAT_EQ(first_.origin.x - card_.origin.x, 23);
    EXPECT_FLOAT_EQ(first_.origin.y - card_.origin.y, 23);
    auto [width, height] = testing::outerSize(GTK_WIDGET(card->gobj()));
    EXPECT_EQ(width, 500);
    // The two labels, the gap of 14 between them, and 22 of padding plus 1 of border at top and
    // bottom: the labels' heights plus 60.
    const int content = first->get_height() + 14 + second->get_height() + 2 * 23;
    EXPECT_EQ(height, fill ? 400 : content);
    int minimum = 0, natural = 0, a = 0, b = 0;
    // A height of -1 asks for the width without any constraint. A title stretched across the card
    // would be 500 - 46 = 454 wide and not its natural width. The last two results are baselines,
    // which the check does not need.
    first->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, a, b);
    EXPECT_EQ(first->get_width(), natural) << "children keep to the leading edge";
  }
}

TEST(SettingsKit, ButtonsDotsAndTheirSizes) {
  NEED_DISPLAY();
  Window w;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  w.box.append(*row);
  // Both buttons carry the same text, so equal sizes show that the filled style changes the
  // colours alone.
  auto* filled = Gtk::make_managed<Gtk::Button>("Save");
  auto* plain = Gtk::make_managed<Gtk::Button>("Save");
  compactButtonStyle(*filled, true, paper());
  compactButtonStyle(*plain, false, paper());
  auto* dot = makeCheckDot(22, paper());
  int listened = 0;
  auto* bare = makeListenButton(
      false, [&] { ++listened; }, paper());
  auto* captioned = makeListenButton(
      true, [&] { ++listened; }, paper());
  for (Gtk::Widget* x : std::vector<Gtk::Widget*>{filled, plain, dot, bare, captioned}) {
    // Without this the row would stretch each child to the height of the tallest, and the size
    // checks would measure the row.
    x->set_valign(Gtk::Align::START);
    row->append(*x);
  }
  auto picture = testing::pictureOf(w.gtk(), GTK_WIDGET(row->gobj()));
  auto size = [](Gtk::Widget* x) { return testing::outerSize(GTK_WIDGET(x->gobj())); };
  EXPECT_EQ(size(filled), size(plain));
  EXPECT_EQ(size(dot), std::make_pair(22, 22));
  ASSERT_TRUE(GTK_IS_IMAGE(dot->gobj()));
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(dot->gobj())), 11);
  EXPECT_EQ(size(bare), std::make_pair(32, 32));
  EXPECT_GT(size(captioned).first, 32 + 10);
  EXPECT_TRUE(testing::showsText(GTK_WIDGET(captioned->gobj()), "Listen"));
  EXPECT_FALSE(testing::showsText(GTK_WIDGET(bare->gobj()), "Listen"));
  g_signal_emit_by_name(bare->gobj(), "clicked");
  EXPECT_EQ(listened, 1);

  auto point = [&](Gtk::Widget* x, float dx, float dy) { return picture.at(GTK_WIDGET(x->gobj()), dx, dy); };
  EXPECT_TRUE(near(point(filled, 8, size(filled).second / 2.0f), paper().accent));
  EXPECT_TRUE(near(point(plain, 8, size(plain).second / 2.0f), paper().paper));
  // The dot's centre is (11, 11) and its radius 11. The point (11, 2) is 9 from the centre and
  // inside; (1, 1) is about 14.1 away, so it is in the corner that a circle leaves uncovered.
  EXPECT_TRUE(near(point(dot, 11, 2), paper().accent));
  EXPECT_FALSE(near(point(dot, 1, 1), paper().accent)) << "a circle, not a square";
}

TEST(SettingsKit, ARebuiltCardShowsTheNewSkin) {
  NEED_DISPLAY();
  ASSERT_GE(Skin::builtIn().size(), 2u);
  // The braces copy both skins into a list that lives as long as the loop, so the colours stay
  // valid while each card is built and drawn. Each skin gets a fresh window and card; no card
  // changes its colours in place.
  for (const auto& skin : {Skin::builtIn()[0], Skin::builtIn()[1]}) {
    Window w;
    auto* card = Gtk::make_managed<SettingsCard>(22, 14, false, skin.colors);
    card->add(*makeCardTitle("Title", skin.colors));
    w.box.append(*card);
    auto picture = testing::pictureOf(w.gtk(), GTK_WIDGET(card->gobj()));
    // Ten pixels in from the left and from the bottom is within the 23-pixel inset, so the sample
    // hits the card's ground and not the title.
    EXPECT_TRUE(near(picture.at(10, picture.height - 10), skin.colors.paper)) << skin.id;
  }
}

}  // namespace
}  // namespace chorvale::settings::gtk
