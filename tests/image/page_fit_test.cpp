// A picture cut tight round one system is set on paper at a page's staff
// size; a page of paper goes through the window as before.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "image/page_fit.hpp"
#include "image/preprocess.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

// Five staff lines `thick` rows thick every `period` rows from row `top`,
// from column `left` to `right`, with a note head on the middle line every
// 8 periods, on white paper.
void draw_staff(Color& page, std::size_t top, std::size_t left, std::size_t right, std::size_t period,
                std::size_t thick = 2) {
  for (std::size_t line = 0; line < 5; ++line)
    for (std::size_t y = top + line * period; y < top + line * period + thick; ++y)
      for (std::size_t x = left; x < right; ++x)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = 20;
  for (std::size_t x = left + 4 * period; x + period < right; x += 8 * period)
    for (std::size_t y = top + 2 * period - period / 2; y < top + 2 * period + period / 2; ++y)
      for (std::size_t dx = 0; dx < period + period / 3; ++dx)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x + dx, k) = 20;
}

// One system of two staves at `period`, cut round its ink with `margin`
// pixels of paper.
Color one_system(std::size_t period, std::size_t margin) {
  const std::size_t width = 160 * period / 4, gap = 8 * period;
  Color page = testing::color(4 * period + gap + 4 * period + 2 + 2 * margin, width + 2 * margin, 255, 255, 255);
  draw_staff(page, margin, margin, margin + width, period);
  draw_staff(page, margin + 4 * period + gap, margin, margin + width, period);
  return page;
}

TEST(StaffPeriod, IsTheDistanceFromLineToLine) {
  struct Case {
    std::size_t period, thick;
  } cases[] = {{12, 1}, {21, 2}, {40, 4}};
  for (const Case& c : cases) {
    Color page = testing::color(1000, 800, 255, 255, 255);
    draw_staff(page, 100, 50, 750, c.period, c.thick);
    draw_staff(page, 100 + 10 * c.period, 50, 750, c.period, c.thick);
    EXPECT_EQ(staff_period(rgb_to_gray(page)), static_cast<double>(c.period)) << c.period;
  }
  // paper alone, and a page of words with no staff, tell nothing
  EXPECT_EQ(staff_period(rgb_to_gray(testing::color(300, 300, 255, 255, 255))), std::nullopt);
}

TEST(TightFit, APageOfPaperGoesThroughTheWindow) {
  // an A4 page at 300 dpi whose staves are 18 pixels apart: 11.7 in the window
  Color page = testing::color(3508, 2480, 255, 255, 255);
  for (std::size_t top = 300; top + 200 < 3508; top += 400) draw_staff(page, top, 200, 2280, 18);
  EXPECT_EQ(tight_fit(rgb_to_gray(page)), std::nullopt);
}

TEST(TightFit, OneSystemCutTightIsSetOnPaperAtAPagesStaffSize) {
  for (const std::size_t margin : {0u, 10u, 40u}) {
    SCOPED_TRACE(margin);
    const Color crop = one_system(40, margin);
    // its scanned page's window would set its staves 26 pixels apart, and
    // the window of its own pixels over 80
    const std::optional<PaperFit> fit = tight_fit(rgb_to_gray(crop));
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->box_x, margin);
    EXPECT_EQ(fit->box_y, margin);
    EXPECT_EQ(fit->box_width, crop.cols - 2 * margin);
    EXPECT_DOUBLE_EQ(fit->scale, 12.0 / 40.0);
    EXPECT_EQ(fit->margin, 200u);  // 60 pixels of the page at 0.3
    const PreparedPage p = preprocess(crop, kBackgroundBlock);
    // the page is of the window's size and its staves stand 12 pixels apart
    EXPECT_GE(static_cast<double>(p.resized.rows * p.resized.cols), kMinPagePixels);
    EXPECT_LE(static_cast<double>(p.resized.rows * p.resized.cols), kMaxPagePixels);
    const Gray seen = rgb_to_gray(p.resized);
    const std::optional<double> period = staff_period(seen);
    ASSERT_TRUE(period);
    EXPECT_NEAR(*period, 12.0, 1.0);
    // the cut picture's origin lies its margin up and left of the ink
    EXPECT_DOUBLE_EQ(p.origin_x, static_cast<double>(margin) - 200.0);
    EXPECT_DOUBLE_EQ(p.origin_y, static_cast<double>(margin) - 200.0);
    EXPECT_EQ(p.cropped.cols, crop.cols - 2 * margin + 400);
    EXPECT_EQ(p.enhanced.rows, p.cropped.rows);
    EXPECT_EQ(p.background.cols, p.cropped.cols);
  }
  // whatever paper the crop left round the ink, the page segmentation reads
  // is the same
  EXPECT_EQ(preprocess(one_system(40, 0), kBackgroundBlock).resized,
            preprocess(one_system(40, 40), kBackgroundBlock).resized);
}

TEST(TightFit, OneSystemAtAPagesStaffSizeIsSetOnPaperWhateverItsMargin) {
  // four staves 16 pixels apart over 3000 columns, as an A4 page at 300 dpi
  // holds them: that page's window (2480 by 3508 pixels to 4.35 million at
  // most) scales it by 0.650, so they stand 10.4 pixels apart
  const auto four_staves = [](std::size_t margin) {
    constexpr std::size_t period = 16, width = 3000, staff = 4 * period + 2, gap = 8 * period;
    Color page = testing::color(4 * staff + 3 * gap + 2 * margin, width + 2 * margin, 255, 255, 255);
    for (std::size_t k = 0; k < 4; ++k) draw_staff(page, margin + k * (staff + gap), margin, margin + width, period);
    return page;
  };
  std::optional<Color> first;
  for (const std::size_t margin : {0u, 10u, 40u}) {
    SCOPED_TRACE(margin);
    const Color crop = four_staves(margin);
    const std::optional<PaperFit> fit = tight_fit(rgb_to_gray(crop));
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->box_y, margin);
    EXPECT_EQ(fit->box_height, crop.rows - 2 * margin);
    const PreparedPage p = preprocess(crop, kBackgroundBlock);
    const Gray seen = rgb_to_gray(p.resized);
    // the staves keep a page's size, and paper stands above the first line
    const std::optional<double> period = staff_period(seen);
    ASSERT_TRUE(period);
    EXPECT_NEAR(*period, 10.4, 1.0);
    std::size_t top = 0;
    while (top < seen.rows && *std::min_element(seen.row(top), seen.row(top) + seen.cols) >= 128) ++top;
    EXPECT_GE(top, 55u);
    if (first)
      EXPECT_EQ(p.resized, *first);
    else
      first = p.resized;
  }
}

TEST(TightFit, OneSystemStandsAtTheSizeItsPageReadsAt) {
  // The same system on an A4 page at 300 dpi and cut out tight: both are
  // read with their staves equally far apart. Staves 10 pixels apart (a page
  // at 150 dpi) would stand 6.5 apart at that page's scale; they are set 9
  // apart, no smaller than a page's smallest.
  struct Case {
    std::size_t period;
    double expected;
  } cases[] = {{20, 13.0}, {16, 10.4}, {10, 9.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    Color page = testing::color(3508, 2480, 255, 255, 255);
    const std::size_t width = 2000, gap = 8 * c.period;
    draw_staff(page, 400, 240, 240 + width, c.period);
    draw_staff(page, 400 + 4 * c.period + gap, 240, 240 + width, c.period);
    Color crop = testing::color(8 * c.period + gap + 2, width, 255, 255, 255);
    draw_staff(crop, 0, 0, width, c.period);
    draw_staff(crop, 4 * c.period + gap, 0, width, c.period);
    const std::optional<double> on_crop = staff_period(rgb_to_gray(preprocess(crop, kBackgroundBlock).resized));
    ASSERT_TRUE(on_crop);
    EXPECT_NEAR(*on_crop, c.expected, 1.0);
    if (c.period >= 16) {
      const std::optional<double> on_page = staff_period(rgb_to_gray(preprocess(page, kBackgroundBlock).resized));
      ASSERT_TRUE(on_page);
      EXPECT_NEAR(*on_page, *on_crop, 1.0);
    }
  }
}

}  // namespace
}  // namespace kyv::image
