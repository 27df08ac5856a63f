// Page preparation: crop, enhancement and the fit into the pixel-count window.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "core/large_blocks.hpp"
#include "image/preprocess.hpp"
#include "imageio/imageio.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

// Grey staff-like lines on white paper.
Color printed_page(std::size_t rows, std::size_t cols) {
  Color page = testing::color(rows, cols, 255, 255, 255);
  for (std::size_t y = 20; y < rows; y += 23)
    for (std::size_t x = cols / 10; x < cols - cols / 10; ++x)
      for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = 60;
  return page;
}

bool channels_equal(const Color& c) {
  for (std::size_t i = 0; i < c.rows * c.cols; ++i)
    if (c.data[3 * i] != c.data[3 * i + 1] || c.data[3 * i] != c.data[3 * i + 2]) return false;
  return true;
}

void expect_consistent(const PreparedPage& p) {
  EXPECT_EQ(p.enhanced.rows, p.cropped.rows);
  EXPECT_EQ(p.enhanced.cols, p.cropped.cols);
  EXPECT_EQ(p.background.rows, p.cropped.rows);
  EXPECT_EQ(p.background.cols, p.cropped.cols);
  EXPECT_EQ(p.resized.channels, 3u);
  EXPECT_TRUE(channels_equal(p.enhanced));
  EXPECT_TRUE(channels_equal(p.resized));
}

TEST(Preprocess, APageInsideTheWindowKeepsItsSize) {
  const Color page = printed_page(2000, 1500);  // exactly 3,000,000 pixels
  const PreparedPage p = preprocess(page, kBackgroundBlock);
  expect_consistent(p);
  EXPECT_EQ(p.source, page);
  EXPECT_EQ(p.cropped, page);  // white paper from corner to corner: the whole page
  EXPECT_EQ(p.crop_rect, (CropRect{0, 0, 1500, 2000}));
  EXPECT_EQ(p.resized, p.enhanced);
  EXPECT_EQ(p.scale_x, 1.0);
  EXPECT_EQ(p.scale_y, 1.0);
}

TEST(Preprocess, ALargerPageIsScaledIntoTheWindow) {
  const PreparedPage p = preprocess(printed_page(2000, 3000), kBackgroundBlock);
  expect_consistent(p);
  EXPECT_EQ(p.resized.rows, 1565u);
  EXPECT_EQ(p.resized.cols, 2348u);
  EXPECT_DOUBLE_EQ(p.scale_x, 2348.0 / 3000.0);
  EXPECT_DOUBLE_EQ(p.scale_y, 1565.0 / 2000.0);
}

TEST(Preprocess, APhotographedPageIsCutToItsPaper) {
  // Paper from (400, 300) on a dark table with many grey levels.
  Color photo(1000, 800, 3);
  for (std::size_t y = 0; y < 1000; ++y)
    for (std::size_t x = 0; x < 800; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        photo.at(y, x, k) = (y >= 300 && x >= 400) ? 245 : static_cast<std::uint8_t>((y * 7 + x * 3) % 120);
  const PreparedPage p = preprocess(photo, kBackgroundBlock);
  expect_consistent(p);
  EXPECT_EQ(p.crop_rect, (CropRect{404, 304, 395, 695}));
  EXPECT_EQ(p.cropped.cols, 395u);
  EXPECT_EQ(p.cropped.rows, 695u);
  EXPECT_EQ(p.resized.cols * p.resized.rows > 3'000'000, true);
}

TEST(Preprocess, TinyAndEmptyPages) {
  const PreparedPage dot = preprocess(testing::color(1, 1, 90, 90, 90), kBackgroundBlock);
  expect_consistent(dot);
  EXPECT_EQ(dot.resized.rows, 1917u);
  EXPECT_THROW(preprocess(Color(0, 10, 3), kBackgroundBlock), std::invalid_argument);
  EXPECT_THROW(preprocess(Color(5, 5, 1), kBackgroundBlock), std::invalid_argument);
}

TEST(Preprocess, ReadsTheFileAndPassesItsErrorsOn) {
  const auto dir = std::filesystem::temp_directory_path() / ("kyv-preprocess-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "page.png").string();
  const Color page = printed_page(60, 80);
  kyv::imageio::save_rgb(file, page);
  const PreparedPage p = load_and_preprocess(file, kBackgroundBlock);
  EXPECT_EQ(p.source, page);
  std::filesystem::remove_all(dir);
  try {
    load_and_preprocess(file, kBackgroundBlock);
    FAIL() << "a missing file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "image: cannot open " + file);
  }
}

TEST(PageBuffers, AFreedPageSizedBufferServesTheNextImageItFits) {
  // Nothing kept from earlier tests: with no room, the next block handed
  // back takes every kept one with it.
  core::LargeBlocks::instance().set_limit(0);
  { const Gray flush(1100, 1000, kUninitialised); }
  core::LargeBlocks::instance().set_limit(core::kMaxKeptBytes);
  const std::uint8_t* first = nullptr;
  {
    Gray page(1500, 1500, kUninitialised);
    first = page.data.data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
  }
  {
    // A little smaller: the same block, its bytes as the value asks.
    const Gray next(1400, 1500, 9);
    EXPECT_EQ(next.data.data(), first);
    EXPECT_TRUE(std::all_of(next.data.begin(), next.data.end(), [](std::uint8_t v) { return v == 9; }));
  }
  {
    // Less than half the block: a block of its own, the kept one left for a better fit.
    const Gray small(700, 1500, kUninitialised);
    EXPECT_NE(small.data.data(), first);
    const Color again(500, 1500, 3, 0);
    EXPECT_EQ(again.data.data(), first);
  }
}

}  // namespace
}  // namespace kyv::image
