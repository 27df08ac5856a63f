// Contrast-limited adaptive histogram equalisation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/clahe.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::gray;

bool uniform(const Gray& g, int level) {
  for (std::uint8_t v : g.data)
    if (v != level) return false;
  return !g.data.empty();
}

TEST(Clahe, UniformImages) {
  struct Case {
    const char* what;
    std::size_t rows, cols, tiles;
    int level;
    float clip;
    int expected;
  };
  const Case cases[] = {
      {"100 x 100 tiles", 200, 200, 2, 128, 2.0f, 130},
      {"100 x 100 tiles, 8 x 8", 800, 800, 8, 128, 2.0f, 130},
      {"no clipping", 60, 90, 3, 17, 0.0f, 255},
      {"black, 50 x 50 tiles", 100, 100, 2, 0, 2.0f, 3},
      // Rows 801 grow to 808 and the columns, already whole, grow by a tile
      // too: tiles of 101 x 101 give 131 where 100 x 101 would not.
      {"extended on both sides", 801, 800, 8, 128, 2.0f, 131},
  };
  for (const Case& c : cases) {
    const Gray g(c.rows, c.cols, static_cast<std::uint8_t>(c.level));
    EXPECT_TRUE(uniform(apply_clahe(g, c.tiles, c.tiles, c.clip), c.expected)) << c.what;
  }
}

TEST(Clahe, HandCheckedTables) {
  struct Case {
    const char* what;
    Gray image;
    std::size_t tr, tc;
    float clip;
    Gray expected;
  };
  const Case cases[] = {
      // One tile without clipping is plain equalisation: round(cdf x 255 / 4).
      {"one tile", gray(2, 2, {0, 100, 100, 200}), 1, 1, 0.0f, gray(2, 2, {64, 191, 191, 255})},
      // Limit 1: level 100 loses one count, which goes to level 0; 127.5 rounds to even.
      {"clipped", gray(2, 2, {0, 100, 100, 200}), 1, 1, 2.0f, gray(2, 2, {128, 191, 191, 255})},
      // Two tiles side by side: the third pixel is half one table, half the other (191.5 -> 192).
      {"interpolated", gray(1, 4, {100, 0, 100, 255}), 1, 2, 0.0f, gray(1, 4, {255, 128, 192, 255})},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_clahe(c.image, c.tr, c.tc, c.clip), c.expected) << c.what;
}

TEST(Clahe, TheBorderExtensionActsOnlyThroughTheTileTables) {
  // A page whose size is no multiple of the tiles equalises as the top-left
  // part of its mirrored extension would.
  const Gray page = testing::busy_gray(37, 29);
  const std::size_t rows = 40, cols = 32;  // whole 8 x 8 tiles of 5 x 4
  auto mirror = [](std::size_t i, std::size_t n) { return i < n ? i : n - 2 - (i - n); };
  Gray extended(rows, cols);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) extended.at(y, x) = page.at(mirror(y, 37), mirror(x, 29));
  const Gray whole = apply_clahe(extended);
  const Gray got = apply_clahe(page);
  for (std::size_t y = 0; y < 37; ++y)
    for (std::size_t x = 0; x < 29; ++x) ASSERT_EQ(got.at(y, x), whole.at(y, x)) << y << "," << x;
}

TEST(Clahe, SmallAndEmptyImages) {
  EXPECT_EQ(apply_clahe(Gray(0, 7)), Gray(0, 7));
  // Fewer pixels than tiles: the mirrored extension fills whole tiles.
  EXPECT_EQ(apply_clahe(gray(1, 1, {90})).rows, 1u);
  EXPECT_EQ(apply_clahe(gray(2, 3, {0, 50, 100, 150, 200, 250})).data.size(), 6u);
  EXPECT_THROW(apply_clahe(gray(2, 2, {1, 2, 3, 4}), 0, 2, 2.0f), std::invalid_argument);
}

}  // namespace
}  // namespace kyv::image
