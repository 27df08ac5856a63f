// Page crop by dominant colour.
#include <gtest/gtest.h>

#include "image/page_crop.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

// A photograph of a table whose surface has many grey levels below the paper
// (none frequent), with a paper rectangle of one colour (channel 0 read as blue).
Color photograph(std::size_t rows, std::size_t cols, std::size_t top, std::size_t left, std::size_t bottom,
                 std::size_t right, std::uint8_t c0 = 250, std::uint8_t c1 = 250, std::uint8_t c2 = 250) {
  Color c(rows, cols, 3);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) {
      std::uint8_t* p = &c.at(y, x, 0);
      if (y >= top && y < bottom && x >= left && x < right) {
        p[0] = c0, p[1] = c1, p[2] = c2;
      } else {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>((y * 37 + x * 11) % 150);
      }
    }
  return c;
}

TEST(PageCrop, CutsOutPaperThatBeginsBeyondTheQuarters) {
  // Paper from 40% across and down to the far edges; the mask's closing and
  // erosion pull its inner edges in by 4 pixels.
  const Color photo = photograph(100, 100, 40, 40, 100, 100, 250, 250, 100);
  const PageCrop c = find_page_crop(photo);
  // Read as blue 250, green 250, red 100: grey 205 (read as RGB it would be 233).
  EXPECT_EQ(c.dominant_color, 205);
  ASSERT_TRUE(c.rect.has_value());
  EXPECT_EQ(*c.rect, (Rect{44, 44, 55, 55}));
  EXPECT_EQ(c.is_full_page_view, false);
  // One row and one column short of the box's far edges.
  EXPECT_EQ(c.image, crop_image(photo, 44, 44, 99, 99));
  EXPECT_EQ(c.image.rows, 55u);
  EXPECT_EQ(c.x, 44u);
  EXPECT_EQ(c.y, 44u);
  EXPECT_EQ(c.width, 55u);
  EXPECT_EQ(c.height, 55u);
  const CroppedPage p = autocrop_with_origin(photo);
  EXPECT_EQ(p.image, c.image);
  EXPECT_EQ(p.x, 44u);
  EXPECT_EQ(autocrop(photo), c.image);
}

TEST(PageCrop, KeepsTheWholePhotograph) {
  struct Case {
    const char* what;
    Color photo;
    bool has_rect;
  };
  const Case cases[] = {
      {"uniform white: one region from corner to corner", testing::color(40, 60, 255, 255, 255), true},
      {"paper begins 30% across but 10% down", photograph(100, 100, 10, 30, 100, 100), true},
      {"uniform black: dominant 0, threshold 0, no region", testing::color(40, 60, 0, 0, 0), false},
      {"dark paper: dominant below 30 thresholds at 0", testing::color(20, 20, 20, 20, 20), true},
      // Only one corner pixel survives the erosion: nothing to crop to.
      {"a region that erodes to a point", photograph(40, 40, 35, 35, 40, 40), true},
  };
  for (const Case& c : cases) {
    const PageCrop crop = find_page_crop(c.photo);
    EXPECT_EQ(crop.image, c.photo) << c.what;
    EXPECT_EQ(crop.x, 0u) << c.what;
    EXPECT_EQ(crop.width, c.photo.cols) << c.what;
    EXPECT_EQ(crop.height, c.photo.rows) << c.what;
    EXPECT_EQ(crop.rect.has_value(), c.has_rect) << c.what;
    EXPECT_EQ(crop.is_full_page_view, c.has_rect ? std::optional<bool>(true) : std::nullopt) << c.what;
  }
  const PageCrop white = find_page_crop(testing::color(40, 60, 255, 255, 255));
  EXPECT_EQ(*white.rect, (Rect{0, 0, 59, 39}));
  EXPECT_EQ(white.dominant_color, 255);
}

TEST(PageCrop, DebugFormPrintsTheDecision) {
  ::testing::internal::CaptureStderr();
  const Color kept = autocrop_debug(testing::color(40, 60, 255, 255, 255));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "DEBUG: dominant_color: 255\nDEBUG: rect: x=0, y=0, w=59, h=39\nDEBUG: is_full_page_view: 1\n");
  EXPECT_EQ(kept.rows, 40u);
}

TEST(PageCrop, EmptyAndTinyPhotographs) {
  EXPECT_TRUE(find_page_crop(Color(0, 0, 3)).image.empty());
  const Color dot = testing::color(1, 1, 200, 200, 200);
  EXPECT_EQ(find_page_crop(dot).image, dot);
}

}  // namespace
}  // namespace kyv::image
