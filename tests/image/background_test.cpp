// Background removal and the page enhancement that chains it.
#include <gtest/gtest.h>

#include "image/background.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::gray;

TEST(BackgroundRemoval, EvenPagesComeBackUnchanged) {
  // Paper, ink and pure white alike: every block is lifted to 255.
  for (int level : {90, 180, 200, 254, 255}) {
    const Gray page(130, 170, static_cast<std::uint8_t>(level));
    const BackgroundRemoval r = remove_background_from_channel(page, 100);
    EXPECT_EQ(r.normalized, page) << level;
    EXPECT_EQ(r.background, Gray(130, 170, 255)) << level;
  }
}

TEST(BackgroundRemoval, TwoLevelPage) {
  // Blocks 180 and 200 (the second window spans the whole width), smoothed
  // to 193 and 187, lifted to 255 and 249.
  Gray page(100, 200, 180);
  for (std::size_t y = 0; y < 100; ++y)
    for (std::size_t x = 100; x < 200; ++x) page.at(y, x) = 220;
  const BackgroundRemoval r = remove_background_from_channel(page, 100);
  for (std::size_t y = 0; y < 100; ++y) {
    EXPECT_EQ(r.normalized.at(y, 0), 180);
    EXPECT_EQ(r.normalized.at(y, 199), 225);
    EXPECT_EQ(r.background.at(y, 0), 255);
    EXPECT_EQ(r.background.at(y, 199), 249);
  }
}

TEST(BackgroundRemoval, ABlockWithoutPaperTakesTheWholePageLevel) {
  // The last block's window holds only ink; with the page level 200 as its
  // fallback every block is 200 and the background is even.
  Gray page(100, 400, 200);
  for (std::size_t y = 0; y < 100; ++y)
    for (std::size_t x = 200; x < 400; ++x) page.at(y, x) = 40;
  const BackgroundRemoval r = remove_background_from_channel(page, 100);
  EXPECT_EQ(r.background, Gray(100, 400, 255));
  EXPECT_EQ(r.normalized, page);
}

TEST(BackgroundRemoval, BlockSizeZeroGivesZeros) {
  const BackgroundRemoval r = remove_background_from_channel(Gray(5, 6, 200), 0);
  EXPECT_EQ(r.background, Gray(5, 6, 0));
  EXPECT_EQ(r.normalized, Gray(5, 6, 0));
  const BackgroundRemoval empty = remove_background_from_channel(Gray(0, 6), 100);
  EXPECT_EQ(empty.normalized, Gray(0, 6));
}

TEST(BandMean, TruncatedMeanOfTheBand) {
  const Gray g = gray(1, 5, {149, 150, 151, 254, 255});
  EXPECT_EQ(get_dominant_color(g, 150, 254), 185);  // (150 + 151 + 254) / 3 = 185.0
  EXPECT_EQ(get_dominant_color(g, 151, 254), 202);  // 202.5 truncated
  EXPECT_EQ(get_dominant_color(g, 0, 0), 0);
  EXPECT_EQ(get_dominant_color_with_default(g, 0, 0, 77), 77);
  EXPECT_EQ(get_dominant_color_with_default(g, 255, 255, 77), 255);
}

TEST(ColorAdjust, GivesThreeEqualChannelsAndTheBackground) {
  const Color page = testing::busy_color(90, 120);
  const EnhancedPage e = color_adjust(page, 100);
  ASSERT_EQ(e.image.rows, 90u);
  ASSERT_EQ(e.image.cols, 120u);
  ASSERT_EQ(e.image.channels, 3u);
  for (std::size_t i = 0; i < 90 * 120; ++i) {
    ASSERT_EQ(e.image.data[3 * i], e.image.data[3 * i + 1]);
    ASSERT_EQ(e.image.data[3 * i], e.image.data[3 * i + 2]);
  }
  EXPECT_EQ(e.background, remove_background_from_channel(rgb_to_gray(page), 100).background);
}

}  // namespace
}  // namespace kyv::image
