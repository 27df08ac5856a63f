// Erosion and dilation by flat rectangles cut at the border.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/morphology.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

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

}  // namespace
}  // namespace kyv::image
