// The detector and recogniser resize: the fixtures of its fixed-point
// arithmetic, and sizes at the edges where a careless tap table reads past
// its source.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/page_text/reading/resize.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Image = Array3<std::uint8_t>;

Image one_channel(std::size_t rows, std::size_t cols, const std::vector<std::uint8_t>& bytes) {
  Image m(rows, cols, 1);
  std::copy(bytes.begin(), bytes.end(), m.data.begin());
  return m;
}

std::vector<std::uint8_t> bytes_of(const Image& m) { return {m.data.begin(), m.data.end()}; }

TEST(ResizeU8Linear, HalvesAndDoublesAsTheFixedPointArithmeticSays) {
  // Rows 0, 100, 200, 250, each constant along the row.
  std::vector<std::uint8_t> rows;
  for (std::uint8_t v : {0, 100, 200, 250}) rows.insert(rows.end(), 4, v);
  const Image halved = resize_u8_linear(one_channel(4, 4, rows), 2, 2);
  EXPECT_EQ(bytes_of(halved), (std::vector<std::uint8_t>{50, 50, 225, 225}));

  const Image doubled = resize_u8_linear(one_channel(1, 2, {0, 255}), 2, 4);
  EXPECT_EQ(bytes_of(doubled), (std::vector<std::uint8_t>{0, 64, 191, 255, 0, 64, 191, 255}));

  // The same size gives the source back, channels kept apart.
  Image colour(3, 5, 3);
  for (std::size_t i = 0; i < colour.data.size(); ++i) colour.data[i] = static_cast<std::uint8_t>(i * 37 % 256);
  EXPECT_EQ(resize_u8_linear(colour, 3, 5), colour);
}

TEST(ResizeU8Linear, ZeroSizesGiveOneRowOrColumnOfZeros) {
  const Image zero_rows = resize_u8_linear(one_channel(2, 2, {9, 9, 9, 9}), 0, 3);
  EXPECT_EQ(zero_rows.rows, 1u);
  EXPECT_EQ(zero_rows.cols, 3u);
  EXPECT_EQ(bytes_of(zero_rows), (std::vector<std::uint8_t>{0, 0, 0}));
  const Image empty_source = resize_u8_linear(Image(0, 4, 3), 2, 2);
  EXPECT_EQ(empty_source.channels, 3u);
  EXPECT_EQ(empty_source.data, Image(2, 2, 3, 0).data);
}

TEST(ResizeU8Linear, OnePixelSidesAndLargeScalesStayInsideTheSource) {
  // A uniform source resizes to the same value everywhere: every tap reads a
  // real pixel, and the weights of each output byte add up to one. Under
  // AddressSanitizer a read outside the source fails here.
  struct Size {
    std::size_t rows, cols, to_rows, to_cols;
  };
  const Size sizes[] = {{1, 1, 7, 9}, {1, 5, 3, 1},   {5, 1, 1, 3},  {1, 1, 1, 1}, {2, 3, 61, 47},
                        {7, 2, 1, 1}, {3, 3, 2, 200}, {1, 64, 1, 1}, {64, 1, 5, 1}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols) + " to " + std::to_string(s.to_rows) + "x" +
                 std::to_string(s.to_cols));
    Image source(s.rows, s.cols, 3);
    for (std::size_t p = 0; p < s.rows * s.cols; ++p) {
      source.data[3 * p] = 17;
      source.data[3 * p + 1] = 128;
      source.data[3 * p + 2] = 255;
    }
    const Image out = resize_u8_linear(source, s.to_rows, s.to_cols);
    ASSERT_EQ(out.rows, s.to_rows);
    ASSERT_EQ(out.cols, s.to_cols);
    for (std::size_t p = 0; p < out.rows * out.cols; ++p) {
      ASSERT_EQ(out.data[3 * p], 17);
      ASSERT_EQ(out.data[3 * p + 1], 128);
      ASSERT_EQ(out.data[3 * p + 2], 255);
    }
  }
  // Scaling a two-pixel edge up keeps the end values at the ends.
  const Image up = resize_u8_linear(one_channel(1, 2, {10, 250}), 1, 64);
  EXPECT_EQ(up.data.front(), 10);
  EXPECT_EQ(up.data.back(), 250);
}

TEST(BoxScoreExact, AveragesTheMapInsideTheQuad) {
  Array2<float> map(6, 6, 0.0f);
  for (std::size_t r = 1; r <= 3; ++r)
    for (std::size_t c = 1; c <= 4; ++c) map.at(r, c) = 1.0f;
  // The quad over exactly the ones, corners on pixel centres.
  EXPECT_DOUBLE_EQ(box_score_exact(map, {{{{1, 1}, {4, 1}, {4, 3}, {1, 3}}}}), 1.0);
  // One column wider on the right: 12 ones in 15 pixels.
  EXPECT_DOUBLE_EQ(box_score_exact(map, {{{{1, 1}, {5, 1}, {5, 3}, {1, 3}}}}), 12.0 / 15.0);
  // Far outside the map: clamped to its corner pixel.
  EXPECT_DOUBLE_EQ(box_score_exact(map, {{{{-9, -9}, {-8, -9}, {-8, -8}, {-9, -8}}}}), 0.0);
  EXPECT_DOUBLE_EQ(box_score_exact(Array2<float>(), {}), 0.0);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
