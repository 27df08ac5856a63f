// The scenery in a real window, under Xvfb: each skin's home and settings
// scenes at a phone's and a tablet's size, kept as screenshots.

#include <gtkmm.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "settings/gtk/scenery_widget.hpp"
#include "settings/skin_resources.hpp"
#include "support/gtk_display.hpp"
#include "support/main_loop.hpp"
#include "support/resource_folder.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::settings {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// A downloaded texture: premultiplied B, G, R, A bytes (cairo's ARGB32 words).
struct Pixels {
  int width = 0, height = 0;
  std::vector<guchar> bgra;
  std::array<int, 3> at(double x, double y) const {
    const auto i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {bgra[i + 2], bgra[i + 1], bgra[i]};
  }
};

int toByte(double v) { return static_cast<int>(std::lround(v * 255)); }

// The unit point of the fully opaque pixel of a skin picture nearest its
// centre, read from the decoded bitmap; nothing when it has none.
std::optional<SkinPoint> solidPixelNearCentre(const std::string& name) {
  auto picture = SkinPicture::image(name);
  if (!picture) return std::nullopt;
  std::optional<SkinPoint> best;
  double bestDistance = 0;
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      if (picture->rgba[(static_cast<std::size_t>(y) * picture->width + x) * 4 + 3] != 255) continue;
      const double d = std::hypot(x + 0.5 - picture->width / 2.0, y + 0.5 - picture->height / 2.0);
      if (!best || d < bestDistance) {
        best = SkinPoint{(x + 0.5) / picture->width, (y + 0.5) / picture->height};
        bestDistance = d;
      }
    }
  return best;
}

// The two sizes every scene is shot at: a phone's and a tablet's.
constexpr std::pair<int, int> kShotSizes[] = {{390, 844}, {1024, 1366}};

std::string shotName(const Skin& skin, SceneRole role, int w, int h) {
  return skin.id + "_" + std::string(sceneRoleText(role)) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
}

class SceneryWindow : public ::testing::Test {
 protected:
  void use(const fs::path& resources) {
    installSkinResources(
        {std::make_shared<testing::ResourceFolder>(resources), std::make_shared<platform::VipsImageService>(), {}, {}});
    forgetSkinChoices();
  }
  void TearDown() override { installSkinResources({}); }

  // Shows the scene in a window of the size, lets the bird settle, and
  // renders the widget into a PNG under the screenshot folder.
  Pixels shoot(const Skin& skin, SceneRole role, int width, int height, const std::string& file) {
    now = 1000;
    auto* widget = Gtk::make_managed<gtk::SceneryWidget>(skin, skin.scene(role), actor, [this] { return now; });
    // The scenery at exactly the asked size, inside a window that fits on
    // the test display whatever that size is.
    widget->set_size_request(width, height);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(*widget);
    Gtk::Window window;
    window.set_default_size(std::min(width, 800), std::min(height, 800));
    window.set_child(*scroller);
    window.present();
    EXPECT_TRUE(spinUntil([&] {
      return widget->get_mapped() && widget->get_width() == width && widget->get_height() == height;
    })) << widget->get_width()
        << "x" << widget->get_height();
    now = 1100;  // long after the bird arrived
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget->gobj())->snapshot(GTK_WIDGET(widget->gobj()), snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    Pixels p;
    if (!node) {
      ADD_FAILURE() << "nothing drawn";
      return p;
    }
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    fs::path out = fs::path(CHORVALE_SCREENSHOT_DIR) / file;
    fs::create_directories(out.parent_path());
    EXPECT_TRUE(gdk_texture_save_to_png(texture, out.c_str()));
    p.width = gdk_texture_get_width(texture);
    p.height = gdk_texture_get_height(texture);
    p.bgra.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    gdk_texture_download(texture, p.bgra.data(), static_cast<gsize>(p.width) * 4);
    g_object_unref(texture);
    window.unset_child();
    window.close();
    spinUntil([] { return false; }, 0.05);
    return p;
  }

  // Shoots the scene into "scenery/<skin>_<role>_<w>x<h>.png" and checks
  // that it is no flat colour: the decorations stand out from the paper.
  void shootNotBlank(const Skin& skin, SceneRole role, int w, int h) {
    const auto name = shotName(skin, role, w, h);
    const auto p = shoot(skin, role, w, h, "scenery/" + name);
    ASSERT_EQ(p.width, w) << name;
    ASSERT_EQ(p.height, h) << name;
    std::set<std::array<int, 3>> colours;
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 7) colours.insert(p.at(x, y));
    EXPECT_GT(colours.size(), 4u) << name;
  }

  void shootOtherScenes(std::size_t skinIndex) {
    NEED_DISPLAY();
    use(CHORVALE_RESOURCE_DIR);
    const auto skins = Skin::makeBuiltIn(0.5);
    for (auto role : kAllSceneRoles)
      if (role != SceneRole::home && role != SceneRole::settings)
        for (auto [w, h] : kShotSizes) shootNotBlank(skins.at(skinIndex), role, w, h);
  }

  std::shared_ptr<platform::GlibMainActor> actor = std::make_shared<platform::GlibMainActor>();
  double now = 1000;
};

TEST_F(SceneryWindow, EverySkinsHomeAndSettingsAtTwoSizes) {
  NEED_DISPLAY();
  use(CHORVALE_RESOURCE_DIR);
  const auto skins = Skin::makeBuiltIn(0.5);
  for (const auto& skin : skins)
    for (auto role : {SceneRole::home, SceneRole::settings})
      for (auto [w, h] : kShotSizes) shootNotBlank(skin, role, w, h);
}

// The other five scenes, a skin at a time; with the test above, every
// skin's seven scenes at both sizes, for the contact sheet below.
TEST_F(SceneryWindow, PapersOtherScenesAtTwoSizes) { shootOtherScenes(0); }
TEST_F(SceneryWindow, ChapelsOtherScenesAtTwoSizes) { shootOtherScenes(1); }
TEST_F(SceneryWindow, TwilightsOtherScenesAtTwoSizes) { shootOtherScenes(2); }

// All 42 shots on one sheet, each skin's seven scenes in a row at each size,
// made from the files the tests above wrote (CTest runs them first).
TEST(SceneryContactSheet, AllFortyTwoShotsOnOneSheet) {
  constexpr int kRowHeight = 300, kColumnWidth = 226, kGap = 8;
  const auto skins = Skin::makeBuiltIn(0.5);
  const int columns = static_cast<int>(std::size(kAllSceneRoles));
  const int rows = static_cast<int>(skins.size() * std::size(kShotSizes));
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kGap + columns * (kColumnWidth + kGap),
                                                      kGap + rows * (kRowHeight + kGap));
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_paint(cr);
  int row = 0, placed = 0;
  for (const auto& skin : skins)
    for (auto [w, h] : kShotSizes) {
      int column = 0;
      for (auto role : kAllSceneRoles) {
        const auto file = fs::path(CHORVALE_SCREENSHOT_DIR) / "scenery" / shotName(skin, role, w, h);
        cairo_surface_t* shot = cairo_image_surface_create_from_png(file.c_str());
        if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) {
          ADD_FAILURE() << file << " is missing";
        } else {
          EXPECT_EQ(cairo_image_surface_get_width(shot), w) << file;
          EXPECT_EQ(cairo_image_surface_get_height(shot), h) << file;
          const double scale = static_cast<double>(kRowHeight) / h;
          cairo_save(cr);
          cairo_translate(cr, kGap + column * (kColumnWidth + kGap), kGap + row * (kRowHeight + kGap));
          cairo_scale(cr, scale, scale);
          cairo_set_source_surface(cr, shot, 0, 0);
          cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
          cairo_paint(cr);
          cairo_restore(cr);
          ++placed;
        }
        cairo_surface_destroy(shot);
        ++column;
      }
      ++row;
    }
  cairo_destroy(cr);
  const auto out = fs::path(CHORVALE_SCREENSHOT_DIR) / "scenery" / "contact_sheet.png";
  EXPECT_EQ(cairo_surface_write_to_png(sheet, out.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(sheet);
  EXPECT_EQ(placed, 42);
}

TEST_F(SceneryWindow, PapersHomeShowsTheSunAndTheHills) {
  NEED_DISPLAY();
  use(CHORVALE_RESOURCE_DIR);
  const auto skins = Skin::makeBuiltIn(0.5);
  const auto p = shoot(skins[0], SceneRole::home, 390, 844, "scenery/paper_home_sun.png");
  ASSERT_EQ(p.width, 390);
  // The colours of the pictures themselves, read from their files.
  auto sun = SkinPicture::image("skin_paper_decor_sun");
  auto hills = SkinPicture::image("skin_paper_home_hills");
  ASSERT_TRUE(sun && hills);
  auto colourAt = [](const platform::Image& image, int x, int y) {
    const auto i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return std::array<int, 3>{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
  };
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
  };
  const auto sunColour = colourAt(*sun, sun->width / 2, sun->height / 2);
  EXPECT_TRUE(near(p.at(295.6, 114.46), sunColour));
  const auto hillColour = colourAt(*hills, hills->width / 2, hills->height - 1);
  EXPECT_TRUE(near(p.at(195, 843), hillColour));
  EXPECT_TRUE(near(p.at(5, 843), hillColour));
}

TEST_F(SceneryWindow, WithoutPicturesOnlyTheBaseColourShows) {
  NEED_DISPLAY();
  testing::TempFolder empty;
  fs::create_directories(empty / "SkinPictures");
  use(empty.path());
  const auto skins = Skin::makeBuiltIn(0.5);
  const auto p = shoot(skins[2], SceneRole::home, 390, 844, "scenery/twilight_home_no_pictures.png");
  ASSERT_EQ(p.width, 390);
  const auto& bg = skins[2].colors.background;
  const std::array<int, 3> base{toByte(bg.red), toByte(bg.green), toByte(bg.blue)};
  for (int y = 0; y < 844; y += 13)
    for (int x = 0; x < 390; x += 13) ASSERT_EQ(p.at(x, y), base) << x << ", " << y;
}

TEST_F(SceneryWindow, ASingingBirdRemovedMidSongLeavesNoTimerBehind) {
  NEED_DISPLAY();
  use(CHORVALE_RESOURCE_DIR);
  const auto skins = Skin::makeBuiltIn(0.5);
  now = 1000;
  auto widget =
      std::make_unique<gtk::SceneryWidget>(skins[0], skins[0].scene(SceneRole::home), actor, [this] { return now; });
  Gtk::Window window;
  window.set_default_size(390, 844);
  window.set_child(*widget);
  window.present();
  ASSERT_TRUE(spinUntil([&] { return widget->get_mapped() && widget->get_width() == 390; }));
  now = 1010;
  // The bird: the decoration with a song; a tap on its body makes it sing.
  DecorView* bird = nullptr;
  for (const auto& d : widget->decorViews())
    if (d->decor().song) bird = d.get();
  ASSERT_NE(bird, nullptr);
  const auto r = bird->rect();
  // Which bird (and branch) the launch chose differs from run to run, and so
  // does where its ink lies: the tap goes on a solid pixel of the chosen bird.
  const auto ink = solidPixelNearCentre(skinLayerPicture(bird->decor().layers.back()).name);
  ASSERT_TRUE(ink) << skinLayerPicture(bird->decor().layers.back()).name;
  const SkinPoint at{r.width * ink->x, r.height * ink->y};
  ASSERT_EQ(widget->decorAt(r.x + at.x, r.y + at.y), bird);
  bird->tapped(at);
  EXPECT_TRUE(bird->notes());
  EXPECT_EQ(bird->song(), 1);
  window.unset_child();
  widget.reset();
  // Past the song's end: its notes' timer was cancelled with the widget.
  spinUntil([] { return false; }, 3.6);
  window.close();
}

TEST_F(SceneryWindow, TheSingingBirdSingsAboveItsBranch) {
  NEED_DISPLAY();
  use(CHORVALE_RESOURCE_DIR);
  const auto skins = Skin::makeBuiltIn(0.5);
  now = 1000;
  auto* bird = Gtk::make_managed<gtk::SingingBirdWidget>(200, skins[0], actor, [this] { return now; });
  EXPECT_EQ(bird->bird().slot().height, 200.0 * 563 / 978);
  Gtk::Window window;
  window.set_default_size(300, 200);
  window.set_child(*bird);
  window.present();
  ASSERT_TRUE(spinUntil([&] { return bird->get_mapped() && bird->get_width() == 300; }));
  now = 1001.2;  // the notes are in the air
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(bird->gobj())->snapshot(GTK_WIDGET(bird->gobj()), snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  ASSERT_TRUE(node);
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 300, 200);
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
  gsk_render_node_unref(node);
  fs::path out = fs::path(CHORVALE_SCREENSHOT_DIR) / "scenery" / "singing_bird.png";
  fs::create_directories(out.parent_path());
  EXPECT_TRUE(gdk_texture_save_to_png(texture, out.c_str()));
  Pixels p{300, 200, std::vector<guchar>(300 * 200 * 4)};
  gdk_texture_download(texture, p.bgra.data(), 300 * 4);
  g_object_unref(texture);
  int inked = 0;
  for (std::size_t i = 3; i < p.bgra.size(); i += 4) inked += p.bgra[i] > 0;
  EXPECT_GT(inked, 1000) << "the bird and its branch are drawn";
  window.unset_child();
  window.close();

  // A skin whose home scene has no singer draws nothing and takes no room.
  Skin quiet = skins[1];
  quiet.scenes[SceneRole::home].decor.pop_back();
  gtk::SingingBirdWidget none(200, quiet, actor);
  EXPECT_EQ(none.bird().decor(), nullptr);
  int w = -1, h = -1;
  none.get_size_request(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(SceneryWindow, PapersTitleSquirrelStandsAtItsOwnSize) {
  NEED_DISPLAY();
  use(CHORVALE_RESOURCE_DIR);
  const auto skins = Skin::makeBuiltIn(0);
  for (const auto& skin : skins) {
    gtk::TitleDecorWidget title(skin.scene(SceneRole::settings), [] { return 10.0; });
    int w = -1, h = -1;
    title.get_size_request(w, h);
    if (skin.id == "paper") {
      EXPECT_EQ(w, 96);
      EXPECT_EQ(h, 77) << "76.8 points, rounded up";
    } else if (skin.id == "chapel") {
      EXPECT_EQ(w, 62);
      EXPECT_EQ(h, 91) << "62 x 560 / 383";
    } else {
      EXPECT_EQ(w, 0) << "Twilight has no title decoration";
    }
  }
  gtk::TitleDecorWidget title(skins[0].scene(SceneRole::settings), [] { return 10.0; });
  const auto& choices = title.model().decor()->layers[0].choices;
  const auto before = skinChoiceIndex(choices);
  title.model().nextAlternative();
  EXPECT_NE(skinChoiceIndex(choices), before);
  EXPECT_EQ(title.model().generation(), 1);
}

}  // namespace
}  // namespace chorvale::settings
