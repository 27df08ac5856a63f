// Page flattening along staff centre lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/flatten.hpp"
#include "test_support.hpp"

namespace kyv::image::flatten {
namespace {

// Every pixel holds its row number, so the source row of an output pixel can be read off.
Color rows_numbered(std::size_t rows, std::size_t cols) {
  Color c(rows, cols, 3);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t i = 0; i < cols * 3; ++i) c.row(y)[i] = static_cast<std::uint8_t>(y);
  return c;
}

TEST(CurveLines, ChordBendAndInterpolation) {
  const Guide bump{{0, 1, 2}, {0, 1, 0}};
  const auto [a, b] = chord_of(bump);
  EXPECT_DOUBLE_EQ(a, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(b, 0.0);
  EXPECT_DOUBLE_EQ(bend_of(bump), 2.0 / 3.0);
  EXPECT_EQ(chord_of(Guide{}), (std::pair{0.0, 0.0}));
  EXPECT_EQ(bend_of(Guide{}), 0.0);

  const Guide g{{0, 10, 10, 20, 99}, {5, 15, 40, 0}};  // the fifth x has no y
  struct Case {
    double x, y;
  };
  const Case cases[] = {{-3, 5}, {0, 5}, {4, 9}, {10, 15}, {15, 20}, {20, 0}, {25, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(y_at(g, c.x), c.y) << c.x;
  EXPECT_EQ(y_at(Guide{}, 3.0), 0.0);
}

TEST(Flatten, LeavesLevelStavesAndSmallInputsAlone) {
  const Color page = rows_numbered(40, 30);
  const Guide level{{0, 29}, {12, 12}};
  EXPECT_EQ(flatten(page, {level}), page);
  EXPECT_EQ(flatten(page, {}), page);
  EXPECT_EQ(flatten(page, {Guide{}}), page);  // the constant line 0: no shift anywhere
  const Color one_row = rows_numbered(1, 30);
  EXPECT_EQ(flatten(one_row, {Guide{{0, 29}, {0, 20}}}), one_row);
}

TEST(Flatten, OneSlopedStaffTurnsThePageAboutItsMiddleColumn) {
  // y = 100 + 0.01 x over 1000 columns: reference row 105, column x shifted by 0.01 x - 5.
  const Color page = rows_numbered(200, 1000);
  Guide line;
  for (int x = 0; x < 1000; x += 50) {
    line.xs.push_back(x);
    line.ys.push_back(100 + 0.01 * x);
  }
  line.xs.push_back(999);
  line.ys.push_back(100 + 9.99);
  const Color flat = flatten(page, {line});
  EXPECT_EQ(flat.at(100, 500, 0), 100);  // the middle column stays
  EXPECT_EQ(flat.at(100, 0, 0), 95);     // the left edge comes from 5 rows up
  EXPECT_EQ(flat.at(2, 0, 0), 0);        // beyond the top: the edge row repeats
  EXPECT_EQ(flat.at(100, 999, 2), 105);  // 4.99 rows down, rounded
  EXPECT_EQ(flat.at(199, 999, 1), 199);  // beyond the bottom
}

TEST(Flatten, RowsBetweenStavesBlendTheirShifts) {
  // Staff A level at row 10; staff B from 28 to 32 over 100 columns, reference
  // row 30: at column 0 A shifts by 0 and B by -2.
  const Color page = rows_numbered(60, 100);
  const Guide a{{0, 100}, {10, 10}};
  const Guide b{{0, 100}, {28, 32}};
  const Color flat = flatten(page, {b, a});
  struct Case {
    std::size_t row;
    int source;
  };
  const Case cases[] = {{5, 5}, {10, 10}, {20, 19}, {25, 24}, {30, 28}, {40, 38}};  // 25: 23.5 rounds up
  for (const Case& c : cases) EXPECT_EQ(flat.at(c.row, 0, 0), c.source) << c.row;
  // Of two staves with one reference row only the first in the list counts.
  const Guide b_again{{0, 100}, {30, 30}};
  EXPECT_EQ(flatten(page, {b, b_again}), flatten(page, {b}));
  EXPECT_NE(flatten(page, {b_again, b}), flatten(page, {b}));
}

// White, with a line through the centre (150, 100) climbing 0.05 a column and
// the line square to it, each three pixels thick.
Color tilted_cross() {
  Color c(201, 301, 1);
  for (std::size_t y = 0; y < 201; ++y) std::fill(c.row(y), c.row(y) + 301, std::uint8_t{255});
  for (int x = 0; x < 301; ++x) {
    const int y = static_cast<int>(std::lround(100 + 0.05 * (x - 150)));
    for (int d = -1; d <= 1; ++d) c.row(static_cast<std::size_t>(y + d))[x] = 0;
  }
  for (int y = 0; y < 201; ++y) {
    const int x = static_cast<int>(std::lround(150 - 0.05 * (y - 100)));
    for (int d = -1; d <= 1; ++d) c.row(static_cast<std::size_t>(y))[x + d] = 0;
  }
  return c;
}

TEST(Level, TurnsATiltedPageSoItsLinesLieLevelAndUpright) {
  const Color page = tilted_cross();
  // Askew: row 100 and column 150 leave the lines towards the page's edges.
  EXPECT_EQ(page.at(100, 30, 0), 255);
  EXPECT_EQ(page.at(20, 150, 0), 255);
  const Color level_page = level(page, 0.05);
  ASSERT_EQ(level_page.rows, page.rows);
  ASSERT_EQ(level_page.cols, page.cols);
  for (std::size_t x : {30u, 90u, 210u, 270u}) EXPECT_LT(level_page.at(100, x, 0), 100) << "column " << x;
  for (std::size_t y : {20u, 60u, 140u, 180u}) EXPECT_LT(level_page.at(y, 150, 0), 100) << "row " << y;
  EXPECT_EQ(level_page.at(90, 30, 0), 255);  // clear of both lines

  // What is turned in from beyond the page is white; no slope leaves it alone.
  Color black(100, 100, 3);
  const Color turned = level(black, 0.1);
  EXPECT_EQ(turned.at(0, 0, 0), 255);
  EXPECT_EQ(turned.at(50, 50, 2), 0);
  EXPECT_EQ(level(page, 0.0), page);
}

}  // namespace
}  // namespace kyv::image::flatten
