// Bilinear resize in 11-bit fixed point and the division by a background.
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/linear.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::busy_gray;
using testing::gray;

TEST(LinearResize, WorkedCases) {
  struct Case {
    const char* what;
    Gray source;
    std::size_t rows, cols;
    Gray expected;
  };
  const Case cases[] = {
      {"one pixel to 3 x 3", gray(1, 1, {77}), 3, 3, gray(3, 3, {77, 77, 77, 77, 77, 77, 77, 77, 77})},
      {"row of two to four", gray(1, 2, {10, 20}), 1, 4, gray(1, 4, {10, 13, 18, 20})},
      {"column of two to four", gray(2, 1, {10, 20}), 4, 1, gray(4, 1, {10, 13, 18, 20})},
      {"four to two", gray(1, 4, {0, 100, 200, 250}), 1, 2, gray(1, 2, {50, 225})},
      {"empty source", Gray(0, 3), 2, 2, gray(2, 2, {0, 0, 0, 0})},
      {"empty output", gray(1, 1, {5}), 0, 4, Gray(0, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(resize_u8_linear_scalar(c.source, c.rows, c.cols), c.expected) << c.what;
  const Gray page = busy_gray(37, 53);
  EXPECT_EQ(detail::resize_u8_linear(page, 37, 53), page);
}

TEST(LinearResize, TallImagesKeepEveryRow) {
  // Taller than a band of rows: the same size gives the source back, and
  // half the size the mean of each 2 x 2 block, rounded half up.
  const Gray page = busy_gray(301, 70);
  EXPECT_EQ(resize_u8_linear_scalar(page, 301, 70), page);
  const Gray src = busy_gray(300, 70, 5);
  const Gray half = resize_u8_linear_scalar(src, 150, 35);
  int wrong = 0;
  for (std::size_t y = 0; y < 150; ++y)
    for (std::size_t x = 0; x < 35; ++x) {
      const int sum =
          src.at(2 * y, 2 * x) + src.at(2 * y, 2 * x + 1) + src.at(2 * y + 1, 2 * x) + src.at(2 * y + 1, 2 * x + 1);
      wrong += half.at(y, x) != (sum + 2) / 4;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Division, RoundsHalvesToEvenAndGivesZeroForAZeroDivisor) {
  const Gray num = gray(1, 5, {100, 101, 37, 255, 0});
  const Gray div = gray(1, 5, {200, 200, 0, 1, 9});
  EXPECT_EQ(divide_u8_scalar(num, div, 255.0), gray(1, 5, {128, 129, 0, 255, 0}));
  EXPECT_THROW(detail::divide_u8(num, gray(1, 1, {1}), 255.0), std::invalid_argument);
}

TEST(Division, PageSizedImagesGiveTheSameBytesAsSmallOnes) {
  // Every (numerator, divisor) pair once in a 256 x 256 image, which takes
  // the table path, against each row divided on its own.
  Gray num(256, 256), div(256, 256);
  for (std::size_t a = 0; a < 256; ++a)
    for (std::size_t b = 0; b < 256; ++b) {
      num.at(a, b) = static_cast<std::uint8_t>(a);
      div.at(a, b) = static_cast<std::uint8_t>(b);
    }
  for (double scale : {255.0, 1.0, 0.5}) {
    const Gray whole = divide_u8_scalar(num, div, scale);
    for (std::size_t a = 0; a < 256; ++a) {
      Gray n1(1, 256), d1(1, 256);
      std::copy(num.row(a), num.row(a) + 256, n1.data.begin());
      std::copy(div.row(a), div.row(a) + 256, d1.data.begin());
      const Gray row = divide_u8_scalar(n1, d1, scale);
      ASSERT_TRUE(std::equal(row.data.begin(), row.data.end(), whole.row(a))) << "row " << a << " scale " << scale;
    }
  }
}

}  // namespace
}  // namespace kyv::image
