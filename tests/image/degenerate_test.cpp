// Empty, one-pixel and thin images through every kernel: the result keeps
// the shape the kernel promises (the sanitizer build watches the accesses).
#include <gtest/gtest.h>

#include "image/background.hpp"
#include "image/bicubic.hpp"
#include "image/clahe.hpp"
#include "image/flatten.hpp"
#include "image/linear.hpp"
#include "image/morphology.hpp"
#include "image/page_crop.hpp"
#include "image/threshold.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

TEST(SmallImages, EveryKernelKeepsItsShape) {
  // Rows come first. Both kinds of empty image are here, with sides of zero on either axis or on
  // both.
  const std::pair<std::size_t, std::size_t> shapes[] = {{0, 0}, {0, 3}, {3, 0}, {1, 1}, {1, 7}, {7, 1}, {2, 2}, {9, 4}};
  // Named copies rather than a structured binding: clang 14's lambdas cannot capture one.
  for (const auto& [shape_rows, shape_cols] : shapes) {
    const std::size_t rows = shape_rows;
    const std::size_t cols = shape_cols;
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    const Gray g = testing::busy_gray(rows, cols);
    const Color c = testing::busy_color(rows, cols);
    // Rows and columns are compared, not byte counts, because 0 x 3 and 3 x 0 both hold no bytes.
    auto same_shape = [&](const Gray& out) { return out.rows == rows && out.cols == cols; };
    auto same_colour_shape = [&](const Color& out) { return out.rows == rows && out.cols == cols; };
    EXPECT_TRUE(same_shape(rgb_to_gray(c)));
    EXPECT_TRUE(same_shape(bgr_to_gray(c)));
    EXPECT_TRUE(same_colour_shape(gray_to_rgb(g)));
    EXPECT_TRUE(same_shape(apply_clahe(g)));
    EXPECT_TRUE(same_shape(apply_clahe(g, 3, 5, 0.0f)));
    EXPECT_TRUE(same_shape(morphology_ex(g, 3, 9, 9)));
    EXPECT_TRUE(same_shape(threshold(g, 100, 255, 0)));
    EXPECT_TRUE(same_shape(divide_u8_scalar(g, g, 255.0)));
    // A resize takes its size from the request, so even an empty source must give 5 x 3 = 15
    // bytes.
    EXPECT_EQ(resize_u8_linear_scalar(g, 5, 3).data.size(), 15u);
    // A block of 100 is larger than every side in the list, and 0 and 1 are the smallest values.
    for (std::size_t block : {0u, 1u, 100u}) {
      const BackgroundRemoval r = remove_background_from_channel(g, block);
      EXPECT_TRUE(same_shape(r.normalized));
      EXPECT_TRUE(same_shape(r.background));
    }
    const EnhancedPage e = color_adjust(c, 100);
    EXPECT_TRUE(same_colour_shape(e.image));
    // 4 x 6 pixels of three channels make 72 bytes, for empty sources too.
    EXPECT_EQ(resize_bicubic(c, 4, 6).data.size(), 72u);
    EXPECT_TRUE(same_colour_shape(find_page_crop(c).image));
    // The guide drops from row 1 to row 4 over three columns, so on the shorter images it runs
    // past the bottom edge.
    EXPECT_TRUE(same_colour_shape(flatten::flatten(c, {flatten::Guide{{0, 3}, {1, 4}}})));
    // The far corner is clamped to the last index and then excluded, so the crop loses a row and a
    // column: 9 x 4 gives 8 x 3, and 1 x 1 gives nothing. Hence the bound rather than an equal
    // size.
    EXPECT_TRUE(crop_image(c, 0, 0, 100, 100).data.size() <= c.data.size());
  }
}

}  // namespace
}  // namespace kyv::image
