// Grey conversions in both channel orders, channel swaps and crops.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "image/convert.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::color;
using testing::gray;

TEST(GreyConversion, EachChannelOrderHasItsOwnWeightsAndRounding) {
  struct Case {
    std::uint8_t c0, c1, c2;
    int from_rgb, from_bgr;
  };
  const Case cases[] = {
      {255, 0, 0, 76, 29},  // red in an RGB page, blue in a BGR one
      {0, 0, 255, 29, 76}, {0, 255, 0, 150, 150}, {255, 255, 255, 255, 255},
      {0, 0, 0, 0, 0},     {1, 13, 5, 9, 9},  // 8.5 in single precision: halves away from zero
      {0, 146, 7, 87, 88},                    // 86.5
  };
  for (const Case& c : cases) {
    const Color px = color(1, 1, c.c0, c.c1, c.c2);
    EXPECT_EQ(rgb_to_gray(px).data[0], c.from_rgb) << int(c.c0) << "," << int(c.c1) << "," << int(c.c2);
    EXPECT_EQ(bgr_to_gray(px).data[0], c.from_bgr) << int(c.c0) << "," << int(c.c1) << "," << int(c.c2);
  }
}

TEST(GreyConversion, ReadsThreeChannelsOfWiderPixelsAndRefusesNarrowerOnes) {
  Color rgba(1, 2, 4);
  rgba.data = {255, 0, 0, 9, 0, 255, 0, 9};
  EXPECT_EQ(rgb_to_gray(rgba).data, (kyv::PixelVector<std::uint8_t>{76, 150}));
  EXPECT_THROW(rgb_to_gray(Color(2, 2, 1)), std::invalid_argument);
  EXPECT_THROW(bgr_to_gray(rgba), std::invalid_argument);
  EXPECT_TRUE(rgb_to_gray(Color(0, 4, 1)).empty());
}

// Large images are converted in pieces on the lanes, whose edges fall inside
// rows. Each pixel takes one of a palette of colours by its index, the pattern
// shifted for each case, and must come out as that colour converted alone.
TEST(GreyConversion, ImagesCutIntoPiecesGiveEveryPixelItsOwnValue) {
  constexpr std::size_t kColours = 251;
  struct Case {
    std::size_t rows, cols, channels;
    int lanes;
  };
  const Case cases[] = {
      {1, 600'001, 3, 8},  // one long row, cut into several pieces
      {613, 457, 3, 3},    // odd sizes on a lane count that divides nothing
      {1024, 1031, 3, 8},  // a megapixel on eight lanes
      {2, 131'072, 3, 2},  // exactly two of the smallest pieces
      {577, 911, 4, 5},    // four channels: the grey rule reads the first three
      {3, 70'000, 3, 8},   // too small to cut: the calling thread alone
  };
  std::size_t shift = 0;
  for (const Case& c : cases) {
    shift += 17;
    auto colour_of = [&](std::size_t i) { return (i * 37 + shift) % kColours; };
    auto channel = [](std::size_t k, std::size_t ch) {
      return static_cast<std::uint8_t>(ch == 0 ? k : ch == 1 ? (k * 89 + 13) % 256 : (k * 151 + 71) % 256);
    };
    std::uint8_t from_rgb[kColours], from_bgr[kColours];
    for (std::size_t k = 0; k < kColours; ++k) {
      const Color one = color(1, 1, channel(k, 0), channel(k, 1), channel(k, 2));
      from_rgb[k] = rgb_to_gray(one).data[0];
      from_bgr[k] = bgr_to_gray(one).data[0];
    }
    const std::size_t n = c.rows * c.cols;
    Color image(c.rows, c.cols, c.channels);
    Gray grey(c.rows, c.cols);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t ch = 0; ch < c.channels; ++ch) image.data[c.channels * i + ch] = channel(colour_of(i), ch);
      grey.data[i] = static_cast<std::uint8_t>(colour_of(i));
    }
    const std::string what =
        std::to_string(c.rows) + " x " + std::to_string(c.cols) + " on " + std::to_string(c.lanes) + " lanes";

    const Gray rgb = testing::with_lanes(c.lanes, [&] { return rgb_to_gray(image); });
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) wrong += rgb.data[i] != from_rgb[colour_of(i)];
    EXPECT_EQ(wrong, 0u) << "rgb_to_gray, " << what;

    if (c.channels == 3) {
      const Gray bgr = testing::with_lanes(c.lanes, [&] { return bgr_to_gray(image); });
      wrong = 0;
      for (std::size_t i = 0; i < n; ++i) wrong += bgr.data[i] != from_bgr[colour_of(i)];
      EXPECT_EQ(wrong, 0u) << "bgr_to_gray, " << what;
    }

    const Color three = testing::with_lanes(c.lanes, [&] { return gray_to_rgb(grey); });
    ASSERT_EQ(three.data.size(), 3 * n) << what;
    wrong = 0;
    for (std::size_t i = 0; i < 3 * n; ++i) wrong += three.data[i] != grey.data[i / 3];
    EXPECT_EQ(wrong, 0u) << "gray_to_rgb, " << what;
  }
}

TEST(ChannelOrder, SwapsOnlyThreeChannelImages) {
  Color c(1, 2, 3);
  c.data = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(rgb_to_bgr(c).data, (kyv::PixelVector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(rgb_to_bgr(rgb_to_bgr(c)), c);
  Color four(1, 1, 4);
  four.data = {1, 2, 3, 4};
  EXPECT_EQ(rgb_to_bgr(four), four);
  const Color spread = gray_to_rgb(gray(1, 2, {7, 200}));
  EXPECT_EQ(spread.channels, 3u);
  EXPECT_EQ(spread.data, (kyv::PixelVector<std::uint8_t>{7, 7, 7, 200, 200, 200}));
  EXPECT_EQ(gray_to_bgr(gray(1, 2, {7, 200})), spread);
}

TEST(Crop, CornersAreRoundedClampedAndTheFarOnesExcluded) {
  Gray g(10, 10);
  for (std::size_t i = 0; i < 100; ++i) g.data[i] = static_cast<std::uint8_t>(i);
  struct Case {
    float x0, y0, x1, y1;
    std::size_t left, top, cols, rows;
  };
  const Case cases[] = {
      {0, 0, 10, 10, 0, 0, 9, 9},            // clamped to the last index, which is excluded
      {10, 10, 0, 0, 0, 0, 9, 9},            // corners in any order
      {0.5f, 0.5f, 3.5f, 2.5f, 1, 1, 3, 2},  // halves away from zero
      {2.4f, 3, 2.4f, 8, 2, 3, 0, 5},        // both columns round to 2: empty
      {-5, -1, 4, 3, 0, 0, 4, 3},            // below the image: 0
  };
  for (const Case& c : cases) {
    const Gray got = crop_image_gray(g, c.x0, c.y0, c.x1, c.y1);
    ASSERT_EQ(got.rows, c.rows) << c.x0 << "," << c.y0;
    ASSERT_EQ(got.cols, c.cols) << c.x0 << "," << c.y0;
    for (std::size_t y = 0; y < c.rows; ++y)
      for (std::size_t x = 0; x < c.cols; ++x) EXPECT_EQ(got.at(y, x), g.at(c.top + y, c.left + x));
  }
  const float nan = std::nanf("");
  EXPECT_EQ(limit_x_gray(g, 9.5f), 9u);
  EXPECT_EQ(limit_y_gray(g, -0.4f), 0u);
  EXPECT_EQ(limit_x_gray(g, nan), 0u);  // not a number: 0
}

TEST(Crop, ColourCropKeepsThreeChannels) {
  Color c(3, 3, 4);
  for (std::size_t i = 0; i < c.data.size(); ++i) c.data[i] = static_cast<std::uint8_t>(i);
  const Color got = crop_image(c, 1, 1, 3, 3);
  ASSERT_EQ(got.channels, 3u);
  ASSERT_EQ(got.rows, 1u);
  ASSERT_EQ(got.cols, 1u);
  EXPECT_EQ(got.data, (kyv::PixelVector<std::uint8_t>{16, 17, 18}));  // pixel (1, 1), its fourth byte dropped
  EXPECT_EQ(limit_x(c, 7.0f), 2u);
  EXPECT_EQ(limit_y(c, 1.5f), 2u);
  EXPECT_TRUE(crop_image(Color(), 0, 0, 5, 5).empty());
}

}  // namespace
}  // namespace kyv::image
