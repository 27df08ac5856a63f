// Bilinear resize in 11-bit fixed point and the division by a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/linear.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::busy_color;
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

// The resize pixel by pixel, straight from its rule: both source rows
// interpolated across for every output pixel, then blended down.
Gray resize_by_rule(const Gray& src, std::size_t rows, std::size_t cols) {
  struct Tap {
    int s, w0;
  };
  auto tap = [](std::size_t n_in, std::size_t n_out, std::size_t i, bool edge_rule) {
    const float f = static_cast<float>(
        static_cast<double>(n_in) / static_cast<double>(n_out) * (static_cast<double>(i) + 0.5) - 0.5);
    const int s = static_cast<int>(std::floor(f));
    int w0 = static_cast<int>(std::nearbyint(static_cast<double>(static_cast<float>(s) - f + 1.0f) * 2048.0));
    if (edge_rule && !(s >= 0 && s < static_cast<int>(n_in) - 1)) w0 = 2048;
    return Tap{s, w0};
  };
  const int H = static_cast<int>(src.rows), W = static_cast<int>(src.cols);
  Gray out(rows, cols);
  for (std::size_t y = 0; y < rows; ++y) {
    const Tap ty = tap(src.rows, rows, y, false);
    const int r0 = ty.s < 0 ? 0 : std::min(ty.s, H - 1);
    const int r1 = ty.s < 0 ? 0 : (ty.s + 1 < H ? ty.s + 1 : H - 1);
    for (std::size_t x = 0; x < cols; ++x) {
      const Tap tx = tap(src.cols, cols, x, true);
      const int c0 = std::clamp(tx.s, 0, W - 1), c1 = c0 + 1 < W ? c0 + 1 : c0;
      const int a0 = tx.w0, a1 = 2048 - tx.w0;
      const int s0 = a0 * src.at(r0, c0) + a1 * src.at(r0, c1);
      const int s1 = a0 * src.at(r1, c0) + a1 * src.at(r1, c1);
      const int v = (((ty.w0 * (s0 >> 4)) >> 16) + (((2048 - ty.w0) * (s1 >> 4)) >> 16) + 2) >> 2;
      out.at(y, x) = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return out;
}

TEST(LinearResize, UnevenScalesFollowTheRulePixelByPixel) {
  // Rows wide enough for sixteen columns at a time, with weights of every
  // kind and both edges; the last shrinks too far for four columns to share
  // one load of 16 bytes.
  struct Case {
    std::size_t rows, cols, to_rows, to_cols;
  };
  for (const Case c : {Case{23, 41, 50, 97}, Case{41, 53, 19, 29}, Case{17, 40, 17, 23}, Case{90, 130, 91, 129},
                       Case{17, 200, 9, 23}}) {
    const Gray src = busy_gray(c.rows, c.cols, static_cast<std::uint32_t>(c.cols));
    EXPECT_EQ(resize_u8_linear_scalar(src, c.to_rows, c.to_cols), resize_by_rule(src, c.to_rows, c.to_cols))
        << c.rows << " x " << c.cols << " to " << c.to_rows << " x " << c.to_cols;
  }
}

TEST(LinearResize, InterleavedChannelsResizeAsEachChannelAlone) {
  // Every channel of the interleaved resize equals the one-channel resize
  // of that channel, shrinking, growing and from one-pixel sides.
  struct Case {
    std::size_t rows, cols, to_rows, to_cols;
  };
  for (const Case c : {Case{23, 41, 50, 97}, Case{41, 53, 19, 29}, Case{1, 1, 5, 7}, Case{1, 9, 4, 2}, Case{9, 1, 2, 4},
                       Case{3, 4, 3, 4}}) {
    const Color src = busy_color(c.rows, c.cols, 3, static_cast<std::uint32_t>(c.rows * c.cols));
    const Color out = resize_u8_linear_channels(src, c.to_rows, c.to_cols);
    ASSERT_EQ(out.channels, 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      Gray plane(c.rows, c.cols);
      for (std::size_t i = 0; i < c.rows * c.cols; ++i) plane.data[i] = src.data[3 * i + k];
      const Gray expected = resize_u8_linear_scalar(plane, c.to_rows, c.to_cols);
      for (std::size_t i = 0; i < c.to_rows * c.to_cols; ++i)
        ASSERT_EQ(out.data[3 * i + k], expected.data[i])
            << c.rows << " x " << c.cols << " to " << c.to_rows << " x " << c.to_cols << " channel " << k;
    }
  }
  EXPECT_EQ(resize_u8_linear_channels(Color(0, 2, 3), 2, 2), Color(2, 2, 3, 0));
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
