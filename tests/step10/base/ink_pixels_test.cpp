#include "step10/base/ink_pixels.hpp"

#include <gtest/gtest.h>

#include "staff_fixtures.hpp"

namespace kyv::step10::ink {
namespace ink_pixels_test {
namespace {

// A page read from a file holds red first; the staff preparation's copy holds
// blue first. A blue stroke is dark, an orange one light, in either.
TEST(InkPixels, TheChannelOrderOfThePageAndOfThePreparationsCopy) {
  struct Case {
    std::uint8_t r, g, b;
    bool ink_at_128;
  };
  const Case cases[] = {{0, 100, 255, true}, {255, 100, 0, false}};  // luma about 88 and 135
  for (const Case& c : cases) {
    const Array3<std::uint8_t> page = fixtures::stroke_page(20, 20, 5, 5, 14, 6, c.r, c.g, c.b);
    const Array3<std::uint8_t> copy = fixtures::stroke_page(20, 20, 5, 5, 14, 6, c.b, c.g, c.r);
    EXPECT_EQ(page_ink(page, 5, 5, 128.0f), c.ink_at_128) << int(c.r);
    EXPECT_EQ(copy_ink(copy, 5, 5, 128.0f), c.ink_at_128) << int(c.r);
    EXPECT_FALSE(page_ink(page, 0, 0, 128.0f));  // paper
  }
  EXPECT_NEAR(page_luma(fixtures::stroke_page(1, 1, 0, 0, 0, 0, 0, 100, 255), 0, 0), 87.77f, 0.01f);
}

TEST(InkPixels, TheChannelMeanIsNotTheLuma) {
  // Magenta: mean 170, luma about 105.
  const Array3<std::uint8_t> page = fixtures::stroke_page(4, 4, 0, 0, 3, 3, 255, 0, 255);
  EXPECT_FALSE(mean_ink(page, 1, 1, 160.0f));
  EXPECT_TRUE(page_ink(page, 1, 1, 160.0f));
  EXPECT_FLOAT_EQ(channel_mean(page, 1, 1), 170.0f);
  // One channel: its byte.
  Array3<std::uint8_t> grey(2, 2, 1, 90);
  EXPECT_EQ(page_luma(grey, 1, 1), 90.0f);
  EXPECT_EQ(channel_mean(grey, 1, 1), 90.0f);
}

}  // namespace
}  // namespace ink_pixels_test
}  // namespace kyv::step10::ink
