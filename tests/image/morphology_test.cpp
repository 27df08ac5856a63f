// Erosion and dilation by flat rectangles cut at the border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "image/morphology.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::busy_gray;
using testing::with_lanes;

// One string per row: '.' is 0, '#' is 255.
Gray picture(std::initializer_list<std::string> rows) {
  Gray g(rows.size(), rows.begin()->size());
  std::size_t y = 0;
  for (const std::string& r : rows) {
    for (std::size_t x = 0; x < r.size(); ++x) g.at(y, x) = r[x] == '#' ? 255 : 0;
    ++y;
  }
  return g;
}

TEST(Morphology, WorkedCases) {
  struct Case {
    const char* what;
    int operation;
    std::size_t height, width;
    Gray input, expected;
  };
  const Gray speck = picture({"#####", "#####", "##.##", "#####", "#####"});
  const Case cases[] = {
      {"1 x 1 copies", 0, 1, 1, speck, speck},
      {"0 x 0 copies", 1, 0, 0, speck, speck},
      {"erosion spreads a dark pixel", 0, 3, 3, speck, picture({"#####", "#...#", "#...#", "#...#", "#####"})},
      {"cut at the border", 0, 3, 3, picture({".####", "#####", "#####"}), picture({"..###", "..###", "#####"})},
      {"dilation removes it", 1, 3, 3, speck, picture({"#####", "#####", "#####", "#####", "#####"})},
      {"width 4 spans 5 columns", 0, 1, 4, picture({"#####.#####"}), picture({"###.....###"})},
      {"height 2 spans 3 rows", 0, 2, 1, picture({"#", "#", ".", "#", "#"}), picture({"#", ".", ".", ".", "#"})},
      {"closing fills a narrow gap", 3, 1, 3, picture({"###.####"}), picture({"########"})},
      {"opening removes a speck", 2, 3, 3, picture({".....", "..#..", "....."}), picture({".....", ".....", "....."})},
      {"any other operation closes", 7, 1, 3, picture({"##.#.##"}), picture({"#######"})},
      {"tall thin kernel", 0, 5, 1, picture({"###", "###", "#.#", "###", "###", "###"}),
       picture({"#.#", "#.#", "#.#", "#.#", "#.#", "###"})},
  };
  for (const Case& c : cases) EXPECT_EQ(morphology_ex(c.input, c.operation, c.height, c.width), c.expected) << c.what;
  EXPECT_EQ(make_lines_stronger(speck, 3, 3), morphology_ex(speck, 3, 3, 3));
}

TEST(Morphology, GreyLevelsTakeTheWindowExtreme) {
  const Gray g = testing::gray(1, 5, {9, 3, 7, 1, 8});
  EXPECT_EQ(erode_horizontal_scalar(g, 3), testing::gray(1, 5, {3, 3, 1, 1, 1}));
  EXPECT_EQ(dilate_horizontal_scalar(g, 3), testing::gray(1, 5, {9, 9, 7, 8, 8}));
  const Gray col = testing::gray(5, 1, {9, 3, 7, 1, 8});
  EXPECT_EQ(erode_vertical_scalar(col, 3), testing::gray(5, 1, {3, 3, 1, 1, 1}));
  EXPECT_EQ(dilate_vertical_scalar(col, 40), testing::gray(5, 1, {9, 9, 9, 9, 9}));
  EXPECT_EQ(erode(Gray(0, 3), 3, 3), Gray(0, 3));
}

TEST(Morphology, TallImagesTakeTheExtremeOfTheWholeClippedWindow) {
  // Taller than a band of rows: each pixel against the extreme of its window,
  // found pixel by pixel.
  const Gray g = testing::busy_gray(101, 37);
  struct Case {
    int operation;
    std::size_t height, width;
  };
  // Widths across the doubled spans of the row pass: 9 and 17 just above a
  // power of two, 15 and 35 just below, 36 a window as wide as the image, 40
  // one wider.
  for (const Case c : {Case{0, 5, 5}, Case{1, 9, 3}, Case{0, 1, 7}, Case{1, 11, 1}, Case{0, 70, 2}, Case{0, 3, 9},
                       Case{1, 4, 17}, Case{0, 6, 15}, Case{1, 13, 35}, Case{0, 2, 36}, Case{1, 3, 40}}) {
    const Gray got = morphology_ex(g, c.operation, c.height, c.width);
    const std::ptrdiff_t rh = static_cast<std::ptrdiff_t>(c.height / 2), rw = static_cast<std::ptrdiff_t>(c.width / 2);
    int wrong = 0;
    for (std::ptrdiff_t y = 0; y < 101; ++y)
      for (std::ptrdiff_t x = 0; x < 37; ++x) {
        int want = c.operation == 0 ? 255 : 0;
        for (std::ptrdiff_t v = std::max<std::ptrdiff_t>(0, y - rh); v <= std::min<std::ptrdiff_t>(100, y + rh); ++v)
          for (std::ptrdiff_t u = std::max<std::ptrdiff_t>(0, x - rw); u <= std::min<std::ptrdiff_t>(36, x + rw); ++u)
            want = c.operation == 0 ? std::min<int>(want, g.at(v, u)) : std::max<int>(want, g.at(v, u));
        wrong += got.at(y, x) != want;
      }
    EXPECT_EQ(wrong, 0) << c.operation << " " << c.height << " x " << c.width;
  }
}

// Each pixel against the extreme of its cut window, found pixel by pixel.
Gray brute_force(const Gray& g, bool max, std::size_t height, std::size_t width) {
  const auto rh = static_cast<std::ptrdiff_t>(height / 2), rw = static_cast<std::ptrdiff_t>(width / 2);
  const auto H = static_cast<std::ptrdiff_t>(g.rows), W = static_cast<std::ptrdiff_t>(g.cols);
  Gray out(g.rows, g.cols);
  for (std::ptrdiff_t y = 0; y < H; ++y)
    for (std::ptrdiff_t x = 0; x < W; ++x) {
      int v = max ? 0 : 255;
      for (std::ptrdiff_t r = std::max<std::ptrdiff_t>(0, y - rh); r <= std::min(H - 1, y + rh); ++r)
        for (std::ptrdiff_t c = std::max<std::ptrdiff_t>(0, x - rw); c <= std::min(W - 1, x + rw); ++c)
          v = max ? std::max<int>(v, g.at(r, c)) : std::min<int>(v, g.at(r, c));
      out.at(y, x) = static_cast<std::uint8_t>(v);
    }
  return out;
}

Gray brute_force_step(const Gray& g, const detail::MorphologyStep& s) {
  switch (s.operation) {
    case 0:
      return brute_force(g, false, s.height, s.width);
    case 1:
      return brute_force(g, true, s.height, s.width);
    case 2:
      return brute_force(brute_force(g, false, s.height, s.width), true, s.height, s.width);
    default:
      return brute_force(brute_force(g, true, s.height, s.width), false, s.height, s.width);
  }
}

TEST(Morphology, WideImagesAndChainsMatchBruteForceOnAnyLanes) {
  // Rows of 128 bytes and more go through the block loops; widths around and
  // between multiples of the block, radii 1 to 3 straight from the pixels and
  // wider by doubling, steps of one kind that join into one pass, a pass of
  // one direction feeding another, and windows wider or taller than the image.
  struct Case {
    const char* what;
    std::size_t rows, cols;
    detail::MorphologyStep first, second;  // a 1 x 1 second step changes nothing
  };
  const detail::MorphologyStep none{0, 1, 1};
  const Case cases[] = {
      {"erosion 3 x 3, 128 wide", 67, 128, {0, 3, 3}, none},
      {"dilation 5 x 5, 129 wide", 131, 129, {1, 5, 5}, none},
      {"erosion 5 x 5, 200 wide", 90, 200, {0, 5, 5}, none},
      {"erosion 3 x 3, 255 wide", 50, 255, {0, 3, 3}, none},
      {"closing 7 x 7, 191 wide", 75, 191, {3, 7, 7}, none},
      {"closing 7 x 7, 192 wide", 75, 192, {3, 7, 7}, none},
      {"erosion 9 x 9 by doubling", 80, 257, {0, 9, 9}, none},
      {"closing 7 x 7 then erosion 9 x 9", 300, 257, {3, 7, 7}, {0, 9, 9}},
      {"even sizes 4 x 6 then 2 x 8", 70, 150, {1, 4, 6}, {1, 2, 8}},
      {"rows only, then columns only", 61, 192, {0, 1, 5}, {1, 7, 1}},
      {"columns only, then rows only", 61, 193, {0, 9, 1}, {1, 1, 3}},
      {"opening 11 x 3, tall", 700, 140, {2, 11, 3}, none},
      {"window 63 rows high", 150, 200, {0, 63, 5}, none},
      {"window 71 rows high", 150, 200, {1, 71, 3}, none},
      {"window wider than the image", 40, 150, {0, 3, 401}, none},
      {"window taller than the image", 20, 160, {1, 51, 5}, {0, 45, 2}},
  };
  for (const Case& c : cases) {
    const Gray g = busy_gray(c.rows, c.cols, static_cast<std::uint32_t>(c.rows * 7 + c.cols));
    const Gray want = brute_force_step(brute_force_step(g, c.first), c.second);
    for (int lanes : {1, 4}) {
      const Gray got = with_lanes(lanes, [&] { return detail::morphology_sequence(g, {c.first, c.second}); });
      EXPECT_EQ(got, want) << c.what << " on " << lanes << " lanes";
    }
  }
}

}  // namespace
}  // namespace kyv::image
