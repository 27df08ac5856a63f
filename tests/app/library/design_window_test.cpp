// The design kit and the drawn covers, rendered off screen: the covers on
// cairo image surfaces, the buttons, card and screen in windows under Xvfb,
// kept as screenshots.

#include <cairo.h>
#include <gtkmm.h>

#include <gtest/gtest.h>

#include "library/design/gtk/design_widgets.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "settings/skin_resources.hpp"
#include "support/gtk_display.hpp"
#include "support/widget_shots.hpp"

namespace chorvale::library::gtk {
namespace {

namespace fs = std::filesystem;
using chorvale::testing::distance;
using chorvale::testing::Pixels;
using chorvale::testing::renderWidget;
using chorvale::testing::rgb;
using chorvale::testing::ShotWindow;

// A cover drawn on an image surface; the bytes, premultiplied B, G, R, A.
Pixels cover(const std::string& title, int width, int height, double radius) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  drawCover(cr, width, height, CoverView::design(title), radius);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Pixels p;
  p.width = width;
  p.height = height;
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) p.bgra.insert(p.bgra.end(), data + y * stride, data + y * stride + width * 4);
  cairo_surface_destroy(surface);
  return p;
}

TEST(CoverRender, PixelsOfTheDrawing) {
  // "abc": palette 1 and motif 4, two quarter discs.
  auto p = cover("abc", 62, 62, 0);
  EXPECT_EQ(p.at(5, 5), rgb(0xD89A80));    // the small quarter disc at the top-left corner
  EXPECT_EQ(p.at(57, 57), rgb(0xC97B62));  // the large one at the bottom-right
  EXPECT_EQ(p.at(40, 10), rgb(0xF2DED4));  // the background between
  // Wider than tall: drawn at the height, anchored left, the rest clear.
  auto wide = cover("abc", 124, 62, 0);
  EXPECT_EQ(wide.alpha(100, 30), 0);
  EXPECT_EQ(wide.at(57, 57), rgb(0xC97B62));
  // Taller than wide: the strip at the bottom stays clear.
  auto tall = cover("abc", 62, 124, 0);
  EXPECT_EQ(tall.alpha(30, 100), 0);
  // The row's cover: rounded corners.
  auto row = cover("abc", 58, 58, 12);
  EXPECT_EQ(row.alpha(0, 0), 0);
  EXPECT_EQ(row.alpha(29, 29), 255);
  // One title, one picture, whatever else is drawn around it.
  EXPECT_EQ(cover("Ave verum", 58, 58, 12).bgra, cover("Ave verum", 58, 58, 12).bgra);
  // A frame without area draws nothing and does not fail.
  auto none = cover("abc", 1, 1, 12);
  EXPECT_EQ(none.width, 1);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  drawCover(cr, 0, 0, CoverView::design("abc"), 12);
  drawCover(cr, NAN, 4, CoverView::design("abc"), 12);
  drawCover(cr, 4, 4, CoverView::design("abc"), NAN);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

settings::Skin skinWith(settings::ButtonShape shape, std::size_t index = 0) {
  auto skin = settings::Skin::builtIn()[index];
  skin.shape.button = shape;
  return skin;
}

constexpr int kMargin = 24;
constexpr std::uint32_t kBackdrop = 0x808080;

// The widget on a grey ground with room around it for shadows.
Gtk::Box* onGround(Gtk::Widget& widget) {
  auto* ground = Gtk::make_managed<Gtk::Box>();
  styleWidget(*ground, "box { background-color: #808080; }");
  widget.set_margin_start(kMargin);
  widget.set_margin_end(kMargin);
  widget.set_margin_top(kMargin);
  widget.set_margin_bottom(kMargin);
  ground->append(widget);
  return ground;
}

// Ground, then the widget; its box within the ground.
struct Shot {
  Pixels p;
  int x, y, w, h;
  std::shared_ptr<ShotWindow> window;  // shown while the shot is kept
  Gtk::Widget* ground = nullptr;
};
Shot shoot(Gtk::Widget& widget, int width = -1, const std::string& file = {}) {
  auto* ground = onGround(widget);
  if (width > 0) widget.set_size_request(width, -1);
  auto window = std::make_shared<ShotWindow>(*ground, -1, -1);
  Shot s{renderWidget(*ground, file), 0, 0, widget.get_width(), widget.get_height(), window, ground};
  graphene_point_t at;
  graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  EXPECT_TRUE(gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(ground->gobj()), &origin, &at));
  s.x = static_cast<int>(at.x);
  s.y = static_cast<int>(at.y);
  return s;
}

TEST(DesignKitWidgets, PillButtons) {
  NEED_DISPLAY();
  const auto skin = skinWith(settings::ButtonShape::capsule);
  const auto& c = skin.colors;
  // Capsule and rounded corners: (6, 6) inside the box lies within a
  // 14-point corner but outside a capsule end of half the height (about 25).
  for (auto shape : {settings::ButtonShape::capsule, settings::ButtonShape::rounded}) {
    PillButton pill({PillKind::accent, false}, "Open my music", skinWith(shape));
    auto s = shoot(pill);
    ASSERT_GE(s.h, 44);
    ASSERT_LE(s.h, 56);
    bool insideCorner = distance(s.p.at(s.x + 6, s.y + 6), rgb(c.accent)) < 8;
    EXPECT_EQ(insideCorner, shape == settings::ButtonShape::rounded) << static_cast<int>(shape);
    EXPECT_LT(distance(s.p.at(s.x + s.w / 2, s.y + 3), rgb(c.accent)), 8);
    // Not wide: the label and 18 points on each side.
    EXPECT_LT(s.w, 260);
  }
  {
    // An outline pill: the 1-point border inside the edge, nothing outside.
    PillButton pill({PillKind::outline, false}, "Add music", skin, std::string("plus"));
    auto s = shoot(pill);
    int mid = s.y + s.h / 2;
    EXPECT_EQ(s.p.at(s.x - 1, mid), rgb(kBackdrop));
    EXPECT_NE(s.p.at(s.x, mid), rgb(kBackdrop));
    // No shadow: below the button the ground is untouched.
    EXPECT_EQ(s.p.at(s.x + s.w / 2, s.y + s.h + 8), rgb(kBackdrop));
    EXPECT_EQ(s.p.at(s.x + s.w / 2, s.y + s.h + 1), rgb(kBackdrop));
  }
  {
    // An accent pill: its shadow tints the ground 8 points below it.
    PillButton pill({PillKind::accent, false}, "Open my music", skin);
    auto s = shoot(pill);
    auto below = s.p.at(s.x + s.w / 2, s.y + s.h + 8);
    EXPECT_GT(distance(below, rgb(kBackdrop)), 4);
    EXPECT_LT(distance(below, rgb(c.accent)), distance(rgb(kBackdrop), rgb(c.accent)));
    // Pressed, the whole button at 0.82 over the ground.
    pill.set_state_flags(Gtk::StateFlags::ACTIVE, false);
    ShotWindow::settle();
    EXPECT_EQ(pill.get_height(), s.h);
    auto pressed = renderWidget(*s.ground);
    auto fill = rgb(c.accent);
    for (int i = 0; i < 3; ++i) fill[i] = static_cast<int>(std::lround(0.82 * fill[i] + 0.18 * 128));
    EXPECT_LE(distance(pressed.at(s.x + s.w / 2, s.y + 3), fill), 2);
  }
  {
    // A wide pill fills a narrow column, its label centred.
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* pill = Gtk::make_managed<PillButton>(PillButtonStyle{PillKind::accent, true}, "Open my music", skin);
    column->append(*pill);
    auto s = shoot(*column, 200);
    EXPECT_EQ(pill->get_width(), 200);
    auto* label = pill->get_child();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(label->gobj(), GTK_WIDGET(pill->gobj()), &bounds));
    EXPECT_NEAR(bounds.origin.x + bounds.size.width / 2, 100, 1);
  }
}

TEST(DesignKitWidgets, RoundIconButtonAndPaperCard) {
  NEED_DISPLAY();
  const auto& skin = settings::Skin::builtIn()[0];
  RoundIconButtonWidget gear({"gearshape", "Player settings", PillKind::outline, 40}, skin.colors);
  auto s = shoot(gear);
  EXPECT_EQ(s.w, 40);
  EXPECT_EQ(s.h, 40);
  EXPECT_EQ(gear.symbol().get_pixel_size(), 17);
  EXPECT_EQ(gear.get_tooltip_text(), "Player settings");
  // The pale circle (white at 0.72 in this skin) over the grey ground.
  auto pale = rgb(skin.colors.pale);
  for (auto& ch : pale)
    ch = static_cast<int>(std::lround(skin.colors.pale.opacity * ch + (1 - skin.colors.pale.opacity) * 128));
  EXPECT_LE(distance(s.p.at(s.x + 4, s.y + 20), pale), 3);
  EXPECT_EQ(s.p.at(s.x + 1, s.y + 1), rgb(kBackdrop));

  // Padding 0: the paper and its shadow stay; the content keeps to the
  // leading edge.
  PaperCardWidget card({0}, skin);
  auto* text = Gtk::make_managed<Gtk::Label>("Short");
  text->set_halign(Gtk::Align::START);
  card.append(*text);
  auto k = shoot(card, 240);
  EXPECT_EQ(k.w, 240);
  EXPECT_LT(distance(k.p.at(k.x + k.w - 30, k.y + k.h / 2), rgb(skin.colors.paper)), 3);
  EXPECT_GT(distance(k.p.at(k.x + k.w / 2, k.y + k.h + 8), rgb(kBackdrop)), 0);
  EXPECT_EQ(text->get_allocation().get_x(), 0);
}

struct SkinPictures : ::testing::Test {
  struct Resources : platform::BuildInformation {
    std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
    std::optional<fs::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
    fs::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
  };
  void SetUp() override {
    settings::installSkinResources(
        {std::make_shared<Resources>(), std::make_shared<platform::VipsImageService>(), {}, {}});
  }
  void TearDown() override { settings::installSkinResources({}); }
  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  std::shared_ptr<platform::fake::FakeSettingsStore> stored = std::make_shared<platform::fake::FakeSettingsStore>();
};

TEST_F(SkinPictures, DesignScreenFallsBackAndFollowsTheSkin) {
  NEED_DISPLAY();
  // A skin that decorates only Home and the Library: the camera's screen
  // shows the Library's scenery.
  auto skins = settings::Skin::builtIn();
  for (auto& skin : skins)
    std::erase_if(skin.scenes, [](const auto& entry) {
      return entry.first != settings::SceneRole::library && entry.first != settings::SceneRole::home;
    });
  settings::SkinStore store(stored, actor, {}, skins);
  DesignScreenWidget camera({settings::SceneRole::camera}, store, actor, true);
  DesignScreenWidget library({settings::SceneRole::library}, store, actor, true);
  DesignScreenWidget home({settings::SceneRole::home}, store, actor, true);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  for (auto* screen : {&camera, &library, &home}) {
    screen->set_size_request(300, 400);
    row->append(*screen);
  }
  ShotWindow window(*row, -1, -1);
  auto a = renderWidget(camera, "design/screen-camera-fallback.png");
  auto b = renderWidget(library);
  auto h = renderWidget(home);
  EXPECT_EQ(a.bgra, b.bgra);
  EXPECT_NE(a.bgra, h.bgra);
  // Another skin worn brings its scenery.
  auto* before = camera.scenery();
  store.wear(skins[1].id);
  EXPECT_NE(camera.scenery(), before);
}

TEST_F(SkinPictures, Screenshots) {
  NEED_DISPLAY();
  // The six motifs in one strip.
  auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  // Titles whose motifs are 0 to 5 in turn.
  std::vector<std::string> titles(6);
  for (int found = 0, n = 0; found < 6; ++n) {
    auto t = "Piece " + std::to_string(n);
    auto& slot = titles[CoverView::design(t).motif];
    if (slot.empty()) slot = t, ++found;
  }
  for (const auto& t : titles) {
    auto* c = makeCoverWidget(t, 12);
    c->set_content_width(58);
    c->set_content_height(58);
    strip->append(*c);
  }
  {
    ShotWindow window(*strip, -1, -1);
    auto p = renderWidget(*strip, "design/covers.png");
    EXPECT_EQ(p.width, 6 * 58 + 5 * 8);
    EXPECT_EQ(p.height, 58);
    EXPECT_GT(p.colours(2), 12u);
  }
  // The kit on each skin's scenery.
  for (std::size_t i = 0; i < settings::Skin::builtIn().size(); ++i) {
    const auto& skin = settings::Skin::builtIn()[i];
    settings::SkinStore store(stored, actor, {}, {skin});
    auto* screen = Gtk::make_managed<DesignScreenWidget>(DesignScreen{settings::SceneRole::home}, store, actor, true);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    column->set_margin_start(22);
    column->set_margin_end(22);
    column->set_margin_top(22);
    for (auto shape : {settings::ButtonShape::capsule, settings::ButtonShape::rounded})
      for (auto kind : {PillKind::accent, PillKind::outline})
        column->append(*Gtk::make_managed<PillButton>(
            PillButtonStyle{kind, true}, kind == PillKind::accent ? "Open my music" : "Add music", skinWith(shape, i)));
    auto* icons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    for (auto kind : {PillKind::accent, PillKind::outline})
      icons->append(
          *Gtk::make_managed<RoundIconButtonWidget>(RoundIconButton{"gearshape", "Settings", kind, 40}, skin.colors));
    column->append(*icons);
    auto* card = Gtk::make_managed<PaperCardWidget>(PaperCard{22}, skin);
    card->append(*Gtk::make_managed<Gtk::Label>("A card on the paper"));
    column->append(*card);
    screen->setContent(*column);
    ShotWindow window(*screen, 390, 640);
    auto p = renderWidget(*screen, "design/kit-" + skin.id + ".png");
    EXPECT_EQ(p.width, 390);
    EXPECT_EQ(p.height, 640);
    EXPECT_GT(p.colours(), 20u) << skin.id;
  }
}

}  // namespace
}  // namespace chorvale::library::gtk
