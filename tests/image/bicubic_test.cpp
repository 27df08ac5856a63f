// Bicubic resampling and the fit into the pixel-count window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "image/bicubic.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

// The bounds hold two numbers per output, the first input and how many follow, and the weights of
// output x start at x times ksize. Shrinking 4 to 2 stretches the kernel by 2, so its support of 2
// inputs on each side becomes 4 and ksize is 2 x 4 + 1 = 9.
TEST(BicubicCoefficients, FourToTwoTakesAllFourInputs) {
  const ResampleCoefficients c = bicubic_coefficients(4, 2);
  EXPECT_EQ(c.ksize, 9u);
  EXPECT_EQ(c.bounds, (std::vector<std::int32_t>{0, 4, 0, 4}));
  // Output 0 is centred on 1.0: kernel distances 0.25, 0.25, 0.75, 1.25 (halved).
  const double k[] = {0.8671875, 0.8671875, 0.2265625, -0.0703125};
  const double total = k[0] + k[1] + k[2] + k[3];
  // Weights are divided by their sum, here 1.890625, so that they add up to 1 and keep the
  // brightness.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.weights[i], k[i] / total) << i;
  for (int i = 4; i < 9; ++i) EXPECT_EQ(c.weights[i], 0.0) << i;
  // Output 1 is its mirror image.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.weights[9 + i], k[3 - i] / total) << i;
  // Enlarging does not narrow the kernel: the support stays 2, and 2 x 2 + 1 = 5.
  EXPECT_EQ(bicubic_coefficients(5, 8).ksize, 5u);
}

TEST(BicubicResize, WorkedCases) {
  Color edge(1, 2, 3);
  edge.data = {0, 0, 0, 255, 255, 255};
  Color expected(1, 4, 3);
  // Output 1 lies 0.25 from the black pixel and 0.75 from the white one: 255 x 0.2265625 / 1.09375
  // = 52.8, so 53. Output 0 would be about -22.5 and output 3 about 277.5.
  const std::uint8_t row[] = {0, 53, 202, 255};  // overshoot clamped at both ends
  for (int x = 0; x < 4; ++x)
    for (int k = 0; k < 3; ++k) expected.data[3 * x + k] = row[x];
  EXPECT_EQ(resize_bicubic(edge, 4, 1), expected);

  const Color page = testing::busy_color(23, 31);
  EXPECT_EQ(resize_bicubic(page, 31, 23), page);
  // The target is given width first, while the images are built rows first. A flat colour must
  // survive any size exactly, negative weights and fixed-point rounding included.
  for (auto [w, h] : {std::pair{7, 5}, {64, 40}, {1, 1}, {3, 90}}) {
    const Color flat = testing::color(17, 29, 40, 140, 240);
    EXPECT_EQ(resize_bicubic(flat, w, h), testing::color(h, w, 40, 140, 240)) << w << " x " << h;
  }
  EXPECT_TRUE(resize_bicubic(page, 0, 5).empty());
  EXPECT_TRUE(resize_bicubic(page, 5, 0).empty());
  EXPECT_EQ(resize_bicubic(Color(0, 0, 3), 2, 2), Color(2, 2, 3));  // nothing to sample: zeros
  EXPECT_THROW(resize_bicubic(Color(2, 2, 1), 4, 4), std::invalid_argument);
}

TEST(BicubicResize, TheHorizontalPassFollowsItsRuleOnBusyRows) {
  // Overshooting weights on busy pixels, shrinking and enlarging, three and
  // four channels: each output byte is 2^21 plus the fixed-point products,
  // shifted by 22 and clamped.
  for (const std::size_t channels : {3u, 4u})
    for (const std::size_t width : {19u, 50u, 31u}) {
      // From 31 columns, 19 shrinks, 50 enlarges and 31 keeps the width.
      const Color page = testing::busy_color(9, 31, channels, static_cast<std::uint32_t>(width));
      const ResampleCoefficients c = bicubic_coefficients(page.cols, width);
      const Color got = resample_horizontal(page, width, c.ksize, c.bounds, c.weights);
      int wrong = 0;
      for (std::size_t r = 0; r < page.rows; ++r)
        for (std::size_t x = 0; x < width; ++x)
          for (std::size_t k = 0; k < 3; ++k) {
            // 2^21 is half of the 2^22 scale, so the later shift rounds to nearest instead of
            // down.
            std::int64_t acc = 1 << 21;
            for (std::int32_t t = 0; t < c.bounds[2 * x + 1]; ++t) {
              const double wt = c.weights[x * c.ksize + static_cast<std::size_t>(t)] * 4194304.0;
              // The cast cuts towards zero, so half is added with the sign of the weight; negative
              // weights then round like positive ones.
              const auto fixed = static_cast<std::int64_t>(wt >= 0 ? wt + 0.5 : wt - 0.5);
              acc += fixed * page.at(r, static_cast<std::size_t>(c.bounds[2 * x] + t), k);
            }
            const std::int64_t v = std::clamp<std::int64_t>(acc >> 22, 0, 255);
            wrong += got.at(r, x, k) != v;
          }
      EXPECT_EQ(wrong, 0) << channels << " channels to " << width;
    }
}

TEST(BicubicResize, RefusesTablesThatReachOutsideTheInput) {
  const Color page = testing::busy_color(4, 4);
  // Five inputs fit the ksize of 5 but would read column 4 of a page whose last column is 3.
  EXPECT_THROW(resample_horizontal(page, 2, 5, {0, 5, 0, 4}, std::vector<double>(10, 0.25)), std::invalid_argument);
  // Here the range itself fits, but two outputs need two pairs of bounds and only one is given.
  EXPECT_THROW(resample_vertical(page, 2, 5, {0, 4}, std::vector<double>(10, 0.25)), std::invalid_argument);
}

TEST(PixelCountWindow, TargetSizes) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // 1732 x 1732 is 2,999,824 pixels and grows, while 1500 x 2000 is exactly 3,000,000 and stays.
  // Sizes outside the window are scaled towards 3,675,000 pixels, and each side is rounded by
  // itself.
  const Case cases[] = {
      {1000, 1000, 1917, 1917}, {1500, 2000, 1500, 2000}, {3000, 2000, 2348, 1565},
      {1732, 1732, 1917, 1917}, {2086, 2086, 1917, 1917}, {2175, 2000, 2175, 2000},  // 4,350,000: inside
      {0, 50, 0, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(calc_target_image_size(c.w, c.h), (std::pair{c.tw, c.th})) << c.w << " x " << c.h;
}

TEST(PixelCountWindow, ScalesFollowTheTarget) {
  const Color small = testing::busy_color(30, 40);
  const ScaledImage s = resize_image_with_scale(small);
  // 1200 pixels grow by sqrt(3,675,000 / 1200) = 55.34 to 2214 x 1660.
  ASSERT_EQ(s.image.cols, 2214u);
  ASSERT_EQ(s.image.rows, 1660u);
  // The scales come from the rounded size, 2214 / 40, not from the common factor 55.34, so the two
  // axes differ slightly.
  EXPECT_DOUBLE_EQ(s.scale_x, 55.35);
  EXPECT_DOUBLE_EQ(s.scale_y, 1660.0 / 30.0);
  EXPECT_EQ(resize_image(small), s.image);
  const ScaledImage none = resize_image_with_scale(Color());
  EXPECT_EQ(none.scale_x, 1.0);
  EXPECT_TRUE(none.image.empty());
}

}  // namespace
}  // namespace kyv::image
