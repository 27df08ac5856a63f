// The skins' artwork as the build wrote it, read back from the resource
// folder. The checks measure the pixels only, so they hold whatever the
// drawing code does: shapes on a clear ground, opaque tiles that meet
// themselves, strips standing on their bottom edge, birds whose beaks are
// where the songs start and who stand on their perches.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "settings/skin.hpp"
#include "settings/skin_resources.hpp"
#include "skin_art.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::settings {
namespace {

namespace fs = std::filesystem;

struct BuiltResources : platform::BuildInformation {
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  std::optional<fs::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
  fs::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
};

enum class Kind { decoration, tile, strip };

struct Named {
  SkinPicture picture;
  Kind kind = Kind::decoration;
};

// Every picture the skins name with its kind as the skins use it: a scene's
// or the ground's backdrop is a tile, a backdrop's strip is a strip, and
// every layer's picture is a decoration.
std::map<std::string, Named> namedPictures() {
  std::map<std::string, Named> out;
  auto add = [&](const SkinPicture& p, Kind k) { out.emplace(p.name, Named{p, k}); };
  for (const auto& skin : Skin::makeBuiltIn(0)) {
    for (const auto& [role, scene] : skin.scenes) {
      add(scene.backdrop.picture, Kind::tile);
      if (scene.backdrop.strip) add(scene.backdrop.strip->picture, Kind::strip);
      for (const auto& d : scene.decor)
        for (const auto& l : d.layers) {
          add(l.picture, Kind::decoration);
          for (const auto& c : l.choices) add(c, Kind::decoration);
        }
    }
    if (skin.ground) add(skin.ground->paper.picture, Kind::tile);
    if (skin.splash && skin.splash->bird)
      for (const auto& p : *skin.splash->bird) add(p, Kind::decoration);
  }
  return out;
}

// Each singer's picture with the beak its song names for it.
std::vector<std::pair<std::string, SkinPoint>> singers() {
  std::vector<std::pair<std::string, SkinPoint>> out;
  for (const auto& skin : Skin::makeBuiltIn(0))
    for (const auto& d : skin.scene(SceneRole::home).decor) {
      if (!d.song) continue;
      const auto& top = d.layers.back();
      if (top.choices.empty())
        out.emplace_back(top.picture.name, d.song->beaks.at(0));
      else
        for (std::size_t i = 0; i < top.choices.size(); ++i) out.emplace_back(top.choices[i].name, d.song->beaks.at(i));
    }
  return out;
}

class SkinArt : public ::testing::Test {
 protected:
  void SetUp() override {
    installSkinResources({std::make_shared<BuiltResources>(), std::make_shared<platform::VipsImageService>(), {}, {}});
  }
  void TearDown() override { installSkinResources({}); }
};

int alphaAt(const platform::Image& im, int x, int y) {
  return im.rgba[(static_cast<std::size_t>(y) * im.width + x) * 4 + 3];
}

// Two pixels' difference as they show: colours weighted by their alpha, so
// that whatever a clear pixel holds does not count, over all four channels.
double pixelDifference(const platform::Image& im, std::size_t i, std::size_t j) {
  const auto* p = &im.rgba[i * 4];
  const auto* q = &im.rgba[j * 4];
  double sum = std::abs(p[3] - q[3]);
  for (int c = 0; c < 3; ++c) sum += std::abs(p[c] * p[3] / 255.0 - q[c] * q[3] / 255.0);
  return sum;
}

// Mean absolute difference of two columns (or two rows).
double columnDifference(const platform::Image& im, int a, int b) {
  double sum = 0;
  for (int y = 0; y < im.height; ++y) {
    const auto row = static_cast<std::size_t>(y) * im.width;
    sum += pixelDifference(im, row + a, row + b);
  }
  return sum / (im.height * 4.0);
}

double rowDifference(const platform::Image& im, int a, int b) {
  double sum = 0;
  for (int x = 0; x < im.width; ++x)
    sum += pixelDifference(im, static_cast<std::size_t>(a) * im.width + x, static_cast<std::size_t>(b) * im.width + x);
  return sum / (im.width * 4.0);
}

// The largest difference between neighbouring columns (rows) inside.
double largestInnerColumnStep(const platform::Image& im) {
  double most = 0;
  for (int x = 0; x + 1 < im.width; ++x) most = std::max(most, columnDifference(im, x, x + 1));
  return most;
}

double largestInnerRowStep(const platform::Image& im) {
  double most = 0;
  for (int y = 0; y + 1 < im.height; ++y) most = std::max(most, rowDifference(im, y, y + 1));
  return most;
}

TEST_F(SkinArt, EveryPictureIsDrawnAsItsKindAsks) {
  const auto pictures = namedPictures();
  ASSERT_EQ(pictures.size(), 64u);
  int kinds[3] = {0, 0, 0};
  for (const auto& [name, named] : pictures) {
    SCOPED_TRACE(name);
    ++kinds[static_cast<int>(named.kind)];
    const auto image = SkinPicture::image(name);
    ASSERT_TRUE(image) << "missing or undecodable";
    ASSERT_EQ(image->width, named.picture.width);
    ASSERT_EQ(image->height, named.picture.height);
    const auto& im = *image;
    const std::size_t pixels = static_cast<std::size_t>(im.width) * im.height;
    std::size_t clear = 0, opaque = 0;
    std::map<std::uint32_t, std::size_t> colours;
    for (std::size_t i = 0; i < pixels; ++i) {
      const auto* p = &im.rgba[i * 4];
      clear += p[3] <= 40;
      if (p[3] == 255) {
        ++opaque;
        ++colours[(static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]];
      }
    }
    // Nothing flat: a filled blob has a handful of colours, one of them almost everywhere.
    EXPECT_GE(colours.size(), 200u);
    std::size_t commonest = 0;
    for (const auto& [c, n] : colours) commonest = std::max(commonest, n);
    EXPECT_LE(commonest, opaque * 3 / 4);
    switch (named.kind) {
      case Kind::decoration:
        EXPECT_GE(clear, pixels / 10) << "taps pass beside the shapes";
        EXPECT_GE(opaque, pixels * 8 / 100) << "there is a shape";
        break;
      case Kind::tile: {
        EXPECT_EQ(opaque, pixels) << "opaque in every pixel";
        EXPECT_LE(columnDifference(im, 0, im.width - 1), largestInnerColumnStep(im)) << "meets itself left and right";
        EXPECT_LE(rowDifference(im, 0, im.height - 1), largestInnerRowStep(im)) << "meets itself top and bottom";
        break;
      }
      case Kind::strip: {
        for (int x = 0; x < im.width; ++x) ASSERT_EQ(alphaAt(im, x, im.height - 1), 255) << "bottom row at " << x;
        EXPECT_LE(columnDifference(im, 0, im.width - 1), largestInnerColumnStep(im)) << "meets itself left and right";
        break;
      }
    }
  }
  EXPECT_EQ(kinds[0], 58);
  EXPECT_EQ(kinds[1], 3);
  EXPECT_EQ(kinds[2], 3);
}

TEST_F(SkinArt, TheHillsAndTheLavenderStandAgainstAClearSky) {
  for (const char* name : {"skin_paper_home_hills", "skin_twilight_home_lavender"}) {
    const auto im = SkinPicture::image(name);
    ASSERT_TRUE(im) << name;
    int clear = 0;
    for (int x = 0; x < im->width; ++x) clear += alphaAt(*im, x, 0) <= 40;
    EXPECT_EQ(clear, im->width) << name << ": the top row is sky";
  }
}

TEST_F(SkinArt, EveryBirdsBeakIsWhereItsSongStarts) {
  const auto list = singers();
  ASSERT_EQ(list.size(), 13u);
  for (const auto& [name, beak] : list) {
    EXPECT_TRUE(SkinPicture::isOpaque(name, beak)) << name << " at " << beak.x << ", " << beak.y;
    // The tip: ink at the point, and clear a little further out in front.
    const auto im = SkinPicture::image(name);
    ASSERT_TRUE(im);
    const int x = static_cast<int>(beak.x * im->width), y = static_cast<int>(beak.y * im->height);
    if (x >= 14) {
      EXPECT_LE(alphaAt(*im, x - 14, y), 40) << name << ": nothing ahead of the beak";
    }
  }
}

// The lowest inked row of a picture within the columns [x0, x1).
int lowestInk(const platform::Image& im, int x0, int x1) {
  for (int y = im.height - 1; y >= 0; --y)
    for (int x = x0; x < x1; ++x)
      if (alphaAt(im, x, y) > 128) return y;
  return -1;
}

TEST_F(SkinArt, EachBirdStandsOnItsPerch) {
  // Bird over perch, in the pictures that lie one over the other.
  std::vector<std::pair<std::string, std::string>> pairs = {{"skin_twilight_bluebird", "skin_twilight_rock"}};
  for (const char* suffix :
       {"", "_blue", "_sage", "_rose", "_cream", "_robin", "_swallow", "_white", "_green", "_pink", "_sky"})
    pairs.emplace_back(std::string("skin_paper_decor_bird") + suffix, std::string("skin_paper_decor_branch") + suffix);
  for (const auto& [birdName, perchName] : pairs) {
    SCOPED_TRACE(birdName);
    const auto bird = SkinPicture::image(birdName), perch = SkinPicture::image(perchName);
    ASSERT_TRUE(bird && perch);
    ASSERT_EQ(bird->width, perch->width);
    ASSERT_EQ(bird->height, perch->height);
    // The feet: the bird's lowest ink; under them, within a few pixels, the perch.
    const int feet = lowestInk(*bird, 0, bird->width);
    ASSERT_GT(feet, 0);
    int left = bird->width, right = 0;
    for (int x = 0; x < bird->width; ++x)
      if (alphaAt(*bird, x, feet) > 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    int supported = 0;
    for (int x = left; x <= right; ++x)
      for (int y = feet - 2; y <= std::min(feet + 6, perch->height - 1); ++y)
        if (alphaAt(*perch, x, y) > 128) {
          ++supported;
          break;
        }
    EXPECT_GE(supported, (right - left + 1) * 3 / 4) << "feet from " << left << " to " << right << " at " << feet;
  }
  // The dove has its ledge in its own picture: ink just under its feet all along them.
  const auto dove = SkinPicture::image("skin_chapel_decor_dove");
  ASSERT_TRUE(dove);
  const int x = static_cast<int>(dove->width * 0.5);
  EXPECT_GT(lowestInk(*dove, x, x + 1), dove->height * 3 / 4);
}

TEST_F(SkinArt, ThePaperBirdsDifferInColour) {
  std::vector<std::pair<std::string, std::array<double, 3>>> means;
  for (const char* suffix :
       {"", "_blue", "_sage", "_rose", "_cream", "_robin", "_swallow", "_white", "_green", "_pink", "_sky"}) {
    const std::string name = std::string("skin_paper_decor_bird") + suffix;
    const auto im = SkinPicture::image(name);
    ASSERT_TRUE(im) << name;
    std::array<double, 3> sum{};
    double n = 0;
    for (std::size_t i = 0; i < im->rgba.size(); i += 4)
      if (im->rgba[i + 3] == 255) {
        for (int c = 0; c < 3; ++c) sum[c] += im->rgba[i + c];
        ++n;
      }
    for (auto& s : sum) s /= n;
    means.emplace_back(name, sum);
  }
  for (std::size_t a = 0; a < means.size(); ++a)
    for (std::size_t b = a + 1; b < means.size(); ++b) {
      double most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(means[a].second[c] - means[b].second[c]));
      EXPECT_GE(most, 10) << means[a].first << " and " << means[b].first;
    }
}

TEST_F(SkinArt, PapersSunKeepsOneColourAtItsMiddle) {
  const auto sun = SkinPicture::image("skin_paper_decor_sun");
  ASSERT_TRUE(sun);
  const int cx = sun->width / 2, cy = sun->height / 2;
  auto at = [&](int x, int y) { return &sun->rgba[(static_cast<std::size_t>(y) * sun->width + x) * 4]; };
  // Within a screen pixel's reach of the middle the colour stays put.
  for (int dy = -30; dy <= 30; dy += 5)
    for (int dx = -30; dx <= 30; dx += 5)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(at(cx + dx, cy + dy)[c], at(cx, cy)[c], 2) << dx << ", " << dy;
}

TEST(SkinArtTool, TwoRunsWriteTheSameBytes) {
  // One picture of every way of drawing, again beside the build's own run.
  const std::vector<std::string> names = {"skin_paper_decor_sun",
                                          "skin_paper_decor_leaf_top_right_olive",
                                          "skin_paper_decor_bird_robin",
                                          "skin_paper_decor_branch_robin",
                                          "skin_paper_decor_animal_hedgehog",
                                          "skin_paper_decor_spot_bottom",
                                          "skin_paper_home_paper",
                                          "skin_paper_home_hills",
                                          "skin_chapel_decor_window",
                                          "skin_chapel_decor_animal_cat",
                                          "skin_chapel_home_balustrade",
                                          "skin_twilight_decor_arch",
                                          "skin_twilight_rock",
                                          "skin_twilight_home_lavender"};
  testing::TempFolder out;
  std::string command =
      std::string("'") + CHORVALE_SKIN_ART_TOOL + "' '" + (out / "p").string() + "' '" + (out / "s").string() + "'";
  for (const auto& n : names) command += " " + n;
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const auto& name : names) {
    const auto again = platform::readWholeFile(out / "p" / (name + ".webp"));
    const auto built = platform::readWholeFile(fs::path(CHORVALE_RESOURCE_DIR) / "SkinPictures" / (name + ".webp"));
    ASSERT_TRUE(again && built) << name;
    EXPECT_TRUE(*again == *built) << name;
  }
  // Only those, and nothing left under a temporary name.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(out / "p")) files.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (const auto& n : names) expected.insert(n + ".webp");
  EXPECT_EQ(files, expected);
}

TEST(SkinArtTool, AllPicturesTogetherStaySmall) {
  std::uintmax_t bytes = 0;
  for (const auto& [name, named] : namedPictures())
    bytes += fs::file_size(fs::path(CHORVALE_RESOURCE_DIR) / "SkinPictures" / (name + ".webp"));
  EXPECT_LT(bytes, 12u * 1000 * 1000);
}

TEST(SkinArtTool, RefusesADrawingOfAnotherSizeAndWritesNothing) {
  testing::TempFolder out;
  skin_art::Drawing drawing("skin_test_dot", 40, 30, skin_art::PictureKind::decoration,
                            [](cairo_t* cr, double w, double h) {
                              cairo_arc(cr, w / 2, h / 2, 10, 0, 7);
                              cairo_fill(cr);
                            });
  const auto error = skin_art::writePicture(out.path(), SkinPicture{"skin_test_dot", 40, 40}, drawing);
  EXPECT_NE(error.find("skin_test_dot"), std::string::npos) << error;
  EXPECT_NE(error.find("40 x 30"), std::string::npos) << error;
  EXPECT_NE(error.find("40 x 40"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(out.path()));
  // At its size it is written, under its own name only.
  EXPECT_EQ(skin_art::writePicture(out.path(), SkinPicture{"skin_test_dot", 40, 30}, drawing), "");
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(out.path())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"skin_test_dot.webp"}));
}

TEST(SkinArtTool, EveryNamedPictureHasADrawingOfItsSize) {
  const auto skins = Skin::makeBuiltIn(0);
  std::map<std::string, std::pair<int, int>> drawn;
  for (const auto& d : skin_art::drawings(skins))
    EXPECT_TRUE(drawn.emplace(d.name, std::pair{d.width, d.height}).second) << d.name;
  const auto named = namedPictures();
  EXPECT_EQ(drawn.size(), named.size());
  for (const auto& [name, n] : named) {
    ASSERT_TRUE(drawn.contains(name)) << name;
    EXPECT_EQ(drawn[name], (std::pair<int, int>{static_cast<int>(n.picture.width), static_cast<int>(n.picture.height)}))
        << name;
  }
}

}  // namespace
}  // namespace chorvale::settings
