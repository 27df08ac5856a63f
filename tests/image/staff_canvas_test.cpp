/*
 * Checks the fitting of a staff image into the decoder's canvas and the whitening of dark areas at
 * a crop's border. The size cases pair image and band dimensions with an exact result. The blob
 * cases paint dark shapes on white crops of 60 rows by 80 columns and expect either an all-white
 * image or the input unchanged, so each condition for painting is tested from both sides.
 */
#include "image/staff_canvas.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kyv::image {
namespace {

using kyv::image::get_decoder_canvas_size;
using kyv::image::remove_black_contours_at_edges_of_image;

using Size = std::pair<std::size_t, std::size_t>;

TEST(DecoderCanvasSize, LimitedByWidthOrHeight) {
  const struct {
    std::size_t rows, cols, top, bottom;
    // Width comes first here, the reverse of the rows and cols inputs.
    Size size;
  } cases[] = {
      {100, 1000, 0, 128, {1280, 128}}, {200, 1000, 0, 128, {640, 128}}, {100, 2000, 0, 0, {1280, 64}},
      {256, 1280, 0, 0, {1280, 256}},   {1000, 10, 0, 0, {2, 256}},      {0, 500, 0, 0, {1280, 0}},
      {500, 0, 0, 0, {0, 256}},         {0, 0, 0, 0, {0, 256}},          {100, 1000, 128, 128, {0, 0}},
  };
  // The aspect ratio is kept and fractions are dropped: 1000 x 10 in a height of 256 gives 256 *
  // 10 / 1000 = 2.56, so width 2. With top and bottom both 0 the full height of 256 applies, while
  // an equal pair above 0 leaves no room.
  for (const auto& c : cases)
    EXPECT_EQ(get_decoder_canvas_size(c.rows, c.cols, c.top, c.bottom), c.size) << c.rows << "x" << c.cols;
  EXPECT_THROW(get_decoder_canvas_size(100, 1000, 200, 100), std::invalid_argument);
}

// A white crop of 3 channels with a dark rectangle painted in.
Array3<std::uint8_t> crop_with(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::uint8_t dark = 0) {
  Array3<std::uint8_t> img(60, 80, 3, 255);
  for (std::size_t r = y; r < y + h; ++r)
    for (std::size_t c = x; c < x + w; ++c)
      for (std::size_t k = 0; k < 3; ++k) img.at(r, c, k) = dark;
  return img;
}

bool all_white(const Array3<std::uint8_t>& img) {
  return std::all_of(img.data.begin(), img.data.end(), [](std::uint8_t v) { return v == 255; });
}

TEST(EdgeBlobs, PaintsLargeDarkAreasAtTheBorderWhite) {
  const float unit = 5.0f;  // boxes must be at least 10 x 10
  // The three rectangles reach the left side, the right side (65 + 15 = 80) and the bottom (45 +
  // 15 = 60).
  EXPECT_TRUE(all_white(remove_black_contours_at_edges_of_image(crop_with(0, 0, 15, 60), unit)));
  EXPECT_TRUE(all_white(remove_black_contours_at_edges_of_image(crop_with(65, 20, 15, 20), unit)));
  EXPECT_TRUE(all_white(remove_black_contours_at_edges_of_image(crop_with(30, 45, 12, 15), unit)));

  // Each case fails a single condition and meets the others.
  const struct {
    const char* what;
    Array3<std::uint8_t> img;
  } kept[] = {
      {"one pixel from every edge", crop_with(1, 1, 15, 58)},
      {"narrower than two units", crop_with(0, 0, 9, 60)},
      {"lower than two units", crop_with(20, 0, 30, 9)},
      {"not dark enough", crop_with(0, 0, 15, 60, 98)},
  };
  for (const auto& c : kept) EXPECT_EQ(remove_black_contours_at_edges_of_image(c.img, unit), c.img) << c.what;
}

TEST(EdgeBlobs, LeavesBoxesThatAreMostlyPaper) {
  // A thin diagonal stroke from the corner: its box is large but holds little ink.
  Array3<std::uint8_t> img(60, 80, 3, 255);
  // The box is 40 rows by 41 columns, yet only 80 of its 1640 pixels are dark, about 5%.
  for (std::size_t i = 0; i < 40; ++i)
    for (std::size_t k = 0; k < 3; ++k) img.at(i, i, k) = img.at(i, i + 1, k) = 0;
  EXPECT_EQ(remove_black_contours_at_edges_of_image(img, 5.0f), img);
}

TEST(EdgeBlobs, WeighsChannelsAsBlueGreenRed) {
  // Pure red is grey 76 (dark), pure blue grey 29, pure green grey 150 (paper).
  auto red = crop_with(0, 0, 15, 60, 255);
  auto green = red;
  for (std::size_t r = 0; r < 60; ++r)
    for (std::size_t c = 0; c < 15; ++c) {
      // Channel 2 alone stays at 255, giving 0.299 * 255 = 76.
      red.at(r, c, 0) = red.at(r, c, 1) = 0;
      green.at(r, c, 0) = green.at(r, c, 2) = 0;
    }
  EXPECT_TRUE(all_white(remove_black_contours_at_edges_of_image(red, 5.0f)));
  EXPECT_EQ(remove_black_contours_at_edges_of_image(green, 5.0f), green);
}

TEST(EdgeBlobs, KeepsFurtherChannelsAndRefusesFewer) {
  Array3<std::uint8_t> rgba(20, 20, 4, 255);
  for (std::size_t r = 0; r < 20; ++r)
    for (std::size_t c = 0; c < 10; ++c) rgba.at(r, c, 0) = rgba.at(r, c, 1) = rgba.at(r, c, 2) = rgba.at(r, c, 3) = 0;
  const auto out = remove_black_contours_at_edges_of_image(rgba, 2.0f);
  EXPECT_EQ(out.at(5, 5, 0), 255);
  // The fourth channel keeps its 0 although the colour around it was painted.
  EXPECT_EQ(out.at(5, 5, 3), 0);
  EXPECT_THROW(remove_black_contours_at_edges_of_image(Array3<std::uint8_t>(4, 4, 1, 0), 1.0f), std::invalid_argument);
  EXPECT_EQ(remove_black_contours_at_edges_of_image(Array3<std::uint8_t>(0, 0, 3), 1.0f).rows, 0u);
}

}  // namespace
}  // namespace kyv::image
