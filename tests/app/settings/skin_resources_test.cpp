/*
 * Exercises the skins' pictures, random alternatives and sounds against a temporary folder and
 * fakes. A picture name leads to a file, then to a decoded image that is kept for later calls. The
 * index chosen for a list is shared state found by the name of its first picture, so tests use
 * distinct names or forget the choices before relying on a start. Sounds share one held player,
 * which each new request replaces.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "settings/skin_fixture.hpp"

namespace chorvale::settings {
namespace {

using platform::Image;

// An RGBA picture of one alpha everywhere.
Image filled(int width, int height, std::uint8_t alpha) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 0)};
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 and steps by 4; the colour
  // bytes stay 0.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = alpha;
  return image;
}

void setAlpha(Image& image, int x, int y, std::uint8_t alpha) {
  // Rows follow each other without gaps. In a 20 by 20 picture (19, 19) is pixel 399, whose alpha
  // is byte 1599, the last one. The point must lie inside the picture.
  image.rgba[static_cast<std::size_t>((y * image.width + x) * 4 + 3)] = alpha;
}

std::vector<SkinPicture> list(const std::string& first, int count) {
  std::vector<SkinPicture> pictures;
  // The first name has no suffix and the rest count from 1, so three of "skin_branch" end with
  // "skin_branch_2". The bare first name is what the shared choice is stored under.
  for (int i = 0; i < count; ++i) pictures.push_back({i == 0 ? first : first + "_" + std::to_string(i), 10, 10});
  return pictures;
}

using SkinResourcesTest = SkinResourcesFixture;

TEST_F(SkinResourcesTest, APictureDecodesOnceAndAMissingOneIsLookedUpEachTime) {
  addPicture("skin_test_sun", filled(4, 2, 255));
  auto first = SkinPicture::image("skin_test_sun");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 4);
  // Compares pointers, not pixels: the second call must hand back the very same image.
  EXPECT_EQ(SkinPicture::image("skin_test_sun"), first) << "kept";
  EXPECT_EQ(images->decodes, 1);

  EXPECT_EQ(SkinPicture::image("skin_test_moon"), nullptr);
  EXPECT_EQ(SkinPicture::image("skin_test_moon"), nullptr);
  // A file that does not decode is tried again too, and loads once it does.
  testing::writeFile(folder / "SkinPictures" / "skin_test_moon.webp", "broken");
  EXPECT_EQ(SkinPicture::image("skin_test_moon"), nullptr);
  EXPECT_EQ(SkinPicture::image("skin_test_moon"), nullptr);
  // One decode for the sun and two for the broken moon. The two lookups before the moon's file
  // existed never reached the decoder.
  EXPECT_EQ(images->decodes, 3);
  images->pictures[folder / "SkinPictures" / "skin_test_moon.webp"] = filled(1, 1, 0);
  EXPECT_NE(SkinPicture::image("skin_test_moon"), nullptr);
}

TEST_F(SkinResourcesTest, NamesOutsideLettersDigitsAndUnderscoreAreMissing) {
  addPicture("ok_1", filled(1, 1, 255));
  // This file exists one folder above the pictures and the fake can decode it, so only the check
  // on the name can make "../escape" come back empty.
  testing::writeFile(folder / "escape.webp", "x");
  images->pictures[folder / "escape.webp"] = filled(1, 1, 255);
  EXPECT_NE(SkinPicture::image("ok_1"), nullptr);
  for (const char* name : {"../escape", "ok-1", "", "ok 1", "ok_1.webp"})
    EXPECT_EQ(SkinPicture::image(name), nullptr) << name;
}

TEST_F(SkinResourcesTest, TheOpacityTestLooksAtTheThirteenPixelSquareAroundThePoint) {
  addPicture("faint", filled(20, 20, 40));
  // 40 is the highest alpha that still counts as see-through; a single pixel of 41 within the
  // square is enough to be opaque.
  auto one = filled(20, 20, 40);
  setAlpha(one, 19, 19, 41);
  addPicture("one_above", one);
  auto six = filled(20, 20, 0);
  setAlpha(six, 6, 6, 255);
  addPicture("at_six", six);
  auto seven = filled(20, 20, 0);
  setAlpha(seven, 7, 7, 255);
  addPicture("at_seven", seven);

  struct Case {
    const char* name;
    SkinPoint at;
    bool expected;
  };
  // The square reaches 6 pixels each way and is cut at the picture's edge. From (0, 0) it covers 0
  // to 6, so pixel 6 counts and 7 does not; 0.35 * 20 = 7 brings pixel 7 in. The points -1 and 5
  // lie so far outside that nothing of the square is left, and NaN is never opaque.
  const Case cases[] = {
      {"faint", {0.5, 0.5}, false},     {"one_above", {0.9, 0.9}, true},
      {"one_above", {0.1, 0.1}, false}, {"at_six", {0, 0}, true},
      {"at_seven", {0, 0}, false},      {"at_seven", {0.35, 0.35}, true},
      {"at_six", {-1, -1}, false},      {"at_six", {5, 5}, false},
      {"missing", {0.5, 0.5}, false},   {"at_six", {std::nan(""), 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SkinPicture::isOpaque(c.name, c.at), c.expected) << c.name << " at " << c.at.x << ", " << c.at.y;
}

TEST_F(SkinResourcesTest, FractionsAreFiftyThreeBitsAndNeverOne) {
  std::array<std::uint8_t, 8> ones;
  ones.fill(0xff);
  // The largest double below 1 is the top result, which keeps a fraction times a count below the
  // count.
  EXPECT_EQ(skinRandomFraction(ones), std::nextafter(1.0, 0.0));
  EXPECT_EQ(skinRandomFraction(std::array<std::uint8_t, 8>{}), 0.0);
  // The first byte is the most significant, so its top bit alone is worth one half.
  EXPECT_EQ(skinRandomFraction(std::array<std::uint8_t, 8>{0x80, 0, 0, 0, 0, 0, 0, 0}), 0.5);
  // The index is the fraction times the count, rounded down: 11 * 0.5 = 5.5 gives 5, and the
  // largest fraction gives 10, the last valid index. A count of 0 gives 0.
  EXPECT_EQ(skinDefaultChoice(11, std::nextafter(1.0, 0.0)), 10);
  EXPECT_EQ(skinDefaultChoice(11, 0.5), 5);
  EXPECT_EQ(skinDefaultChoice(0, 0.5), 0);
  const double launch = skinLaunchRandom();
  EXPECT_GE(launch, 0.0);
  EXPECT_LT(launch, 1.0);
  EXPECT_EQ(skinLaunchRandom(), launch) << "drawn once";
}

TEST_F(SkinResourcesTest, AnAdvanceNeverShowsTheCurrentAlternativeAgain) {
  const double largest = std::nextafter(1.0, 0.0);
  for (int count = 2; count <= 11; ++count) {
    const auto pictures = list("skin_advance_" + std::to_string(count), count);
    for (int from = 0; from < count; ++from) {
      for (double r : {0.0, largest}) {
        // Put the list at `from` first: one advance lands on any index.
        forgetSkinChoices();
        const auto start = skinChoiceIndex(pictures);
        if (start != from) {
          // An advance moves 1 plus r * (count - 1), rounded down, so it can reach each index but
          // the current one. With count 5, going from 1 to 4 needs step 2: r = 2.5 / 4 = 0.625,
          // and 1 + 1 + 2 = 4. The added 0.5 aims at the middle of the slot, away from rounding at
          // its edges. When start equals from, r would pass 1, hence the condition.
          const double step = static_cast<double>((from - start - 1 + count) % count);
          ASSERT_EQ(advanceSkinChoice(pictures, {}, (step + 0.5) / (count - 1)), from);
        }
        const auto next = advanceSkinChoice(pictures, {}, r);
        EXPECT_NE(next, from) << "count " << count << " r " << r;
        EXPECT_GE(next, 0);
        EXPECT_LT(next, count);
        EXPECT_EQ(skinChoiceIndex(pictures), next);
      }
    }
  }
  // r = 0 steps to the next one, the largest r to the one before.
  const auto five = list("skin_advance_five", 5);
  forgetSkinChoices();
  const auto start = skinChoiceIndex(five);
  EXPECT_EQ(advanceSkinChoice(five, {}, 0), (start + 1) % 5);
  // The list now stands at start + 1, and the largest r moves it 4 further, which in a list of
  // five is back at start.
  EXPECT_EQ(advanceSkinChoice(five, {}, largest), start);
}

TEST_F(SkinResourcesTest, ListsShareEntriesByFirstNameAndMoveTogether) {
  const auto one = list("skin_single", 1);
  EXPECT_EQ(skinChoiceIndex(one), 0);
  EXPECT_EQ(advanceSkinChoice(one, {}), 0);
  EXPECT_EQ(skinChoiceIndex(one), 0);

  // Same first name, different lists: one entry.
  auto a = list("skin_shared", 4);
  auto b = a;
  b[1].name = "other";
  const auto moved = advanceSkinChoice(a, {});
  EXPECT_EQ(skinChoiceIndex(b), moved);

  const auto eleven = list("skin_bird", 11);
  const auto three = list("skin_branch", 3);
  EXPECT_EQ(skinChoiceIndex(list("skin_other_bird", 11)), skinChoiceIndex(eleven)) << "equal lengths start together";
  const auto start = skinChoiceIndex(eleven);
  // An advance cannot land where it already is, so a list that starts at 7 has to leave it before
  // it can be sent there.
  if (start == 7) advanceSkinChoice(eleven, {}, 0);
  const auto now = skinChoiceIndex(eleven);
  const double step = static_cast<double>((7 - now - 1 + 11) % 11);
  EXPECT_EQ(advanceSkinChoice(eleven, {three}, (step + 0.5) / 10), 7);
  EXPECT_EQ(skinChoiceIndex(eleven), 7);
  // The shorter list takes over the index 7 as it is, past its own end. It is brought into range
  // only when a picture is chosen: 7 becomes 2, and -4 becomes 0.
  EXPECT_EQ(skinChoiceIndex(three), 7);
  EXPECT_EQ(skinChosen(three, skinChoiceIndex(three)).name, "skin_branch_2") << "the shorter list shows its last";
  EXPECT_EQ(skinChosen(three, -4).name, "skin_branch");

  const std::vector<SkinPicture> empty;
  EXPECT_EQ(skinChoiceIndex(empty), 0);
  EXPECT_EQ(advanceSkinChoice(empty, {three}), 0);
  EXPECT_EQ(skinChoiceIndex(three), 7) << "an empty list writes nothing";

  // A layer with alternatives shows the chosen one; with none it falls back to its own picture.
  SkinLayer layer{{"skin_branch", 10, 10}, std::nullopt, std::nullopt, three};
  EXPECT_EQ(skinLayerPicture(layer).name, "skin_branch_2");
  layer.choices.clear();
  EXPECT_EQ(skinLayerPicture(layer).name, "skin_branch");
}

TEST_F(SkinResourcesTest, ASoundStopsTheHeldOneEvenWhenItIsMissing) {
  // Players that write what happens to them into one log, their end too.
  struct LoggedAudio : platform::fake::FakeAudio {
    struct Player : platform::fake::FakeSoundPlayer {
      Player(std::filesystem::path f, std::vector<std::string>& log, int n)
          : FakeSoundPlayer(std::move(f)), log(log), n(n) {}
      // The destructor logs too, so the test sees when the held player is released and not only
      // when it is stopped.
      ~Player() override { log.push_back("drop " + std::to_string(n)); }
      void play() override { log.push_back("play " + std::to_string(n)); }
      void stop() override { log.push_back("stop " + std::to_string(n)); }
      std::vector<std::string>& log;
      int n;
    };
    std::unique_ptr<platform::SoundPlayer> openSound(const std::filesystem::path& file, std::string*) override {
      if (!playable.contains(file)) return nullptr;
      // The number goes up only when a player is really made, so refused files leave no gap in the
      // log.
      return std::make_unique<Player>(file, log, ++opened);
    }
    std::vector<std::string> log;
    int opened = 0;
  };
  auto logged = std::make_shared<LoggedAudio>();
  installSkinResources({build, images, logged, random});
  // addSound registers the file with the fixture's own fake, which is no longer installed, so the
  // path is registered here again.
  logged->playable.insert(addSound("skin_test_song"));

  playSkinSound("skin_test_song");
  playSkinSound("skin_test_song");
  playSkinSound("skin_missing_song");
  playSkinSound("skin_test_song");
  testing::writeFile(folder / "SkinSounds" / "skin_unplayable.wav", "x");
  playSkinSound("skin_unplayable");
  // The old player is stopped and dropped before the next one plays, even for the same name. The
  // missing sound ends player 2 and the unplayable file ends player 3, with nothing new started.
  EXPECT_EQ(logged->log, (std::vector<std::string>{"play 1", "stop 1", "drop 1", "play 2", "stop 2", "drop 2", "play 3",
                                                   "stop 3", "drop 3"}));
}

}  // namespace
}  // namespace chorvale::settings
