// The column measures the bar-line readings share, and the dashed test.
#include "staff/barlines/barline_columns.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/median.hpp"
#include "fixtures.hpp"
#include "staff/barlines/dashed_barline.hpp"

namespace kyv::staff {
namespace {

using testing::ink;
using testing::lines_at;
using testing::staff_at;
using testing::white_page;

TEST(BarlineColumns, CoveredLengthMergesTouchingIntervalsInsideTheRange) {
  EXPECT_FLOAT_EQ(covered_length({{0, 4}, {4, 9}}, 0, 10), 9.0f);
  EXPECT_FLOAT_EQ(covered_length({{0, 4}, {5, 9}}, 0, 10), 8.0f);
  EXPECT_FLOAT_EQ(covered_length({{5, 9}, {-3, 2}, {1, 6}}, 0, 10), 9.0f);
  EXPECT_FLOAT_EQ(covered_length({{12, 20}, {3, 3}}, 0, 10), 0.0f);
  EXPECT_FLOAT_EQ(covered_length({}, 0, 10), 0.0f);
}

TEST(BarlineColumns, BandsComeFromEveryFiveLinesOfTheNearestSample) {
  Staff lone = staff_at({0, 100}, 400, 10);
  lone.mark_one_line_percussion();
  Staff ten(std::vector<StaffPoint>{*StaffPoint::create(50, {0, 10, 20, 30, 40, 70, 80, 90, 100, 110}, 0)});
  const MultiStaff system({staff_at({0, 100}, 200, 10), staff_at({0, 100}, 300, 12), lone, ten},
                          std::vector<RotatedBoundingBox>{});
  EXPECT_EQ(staff_bands_at(system, 90), (std::vector<Span>{{0, 40}, {70, 110}, {200, 240}, {300, 348}}));
  EXPECT_FLOAT_EQ(system_unit(system), 12.0f);
  EXPECT_FLOAT_EQ(system_unit(MultiStaff{}), 1.0f);
  const SystemFrame f = system_frame(MultiStaff({staff_at({100, 500}, 200, 10)}, std::vector<RotatedBoundingBox>{}));
  EXPECT_TRUE(f.valid);
  EXPECT_FLOAT_EQ(f.left_inner, 120.0f);
  EXPECT_FLOAT_EQ(f.right_inner, 480.0f);
  EXPECT_FLOAT_EQ(f.height, 40.0f);
  EXPECT_FALSE(system_frame(MultiStaff{}).valid);
}

TEST(BarlineColumns, InkSharesCountOnlyTheRowsInsideABand) {
  Array3<std::uint8_t> page = white_page(100, 20);
  ink(page, 5, 11, 6, 50);  // rows 11..49 of column 5
  ink(page, 7, 10, 8, 11);  // only the band's own end rows of column 7
  ink(page, 7, 50, 8, 51);
  const std::vector<Span> band{{10.0f, 50.0f}};
  EXPECT_EQ(band_ink_shares(page, 5, band), std::vector<float>{1.0f});
  EXPECT_EQ(band_ink_shares(page, 7, band), std::vector<float>{0.0f});
  EXPECT_EQ(band_ink_shares(page, 5, {{10.0f, 11.4f}}), std::vector<float>{0.0f});
  EXPECT_EQ(band_ink_shares(page, 25, band), std::vector<float>{0.0f});  // outside the page
  EXPECT_EQ(band_ink_shares(page, 5, {{-30.0f, 10.0f}}), (std::vector<float>{0.0f}));

  // Gap shares: the best of the three columns around x.
  const MultiStaff two({staff_at({0, 19}, 0, 5), staff_at({0, 19}, 60, 5)}, std::vector<RotatedBoundingBox>{});
  Array3<std::uint8_t> gap_page = white_page(100, 20);
  ink(gap_page, 11, 21, 12, 60);
  EXPECT_EQ(gap_ink_shares(two, gap_page, 10.4f), std::vector<float>{1.0f});
  EXPECT_EQ(gap_ink_shares(two, gap_page, 13.0f), std::vector<float>{0.0f});
  EXPECT_TRUE(
      gap_ink_shares(MultiStaff({staff_at({0}, 0, 5)}, std::vector<RotatedBoundingBox>{}), gap_page, 5).empty());
}

TEST(BarlineColumns, PaperAndLinesOfTheSystem) {
  Array3<std::uint8_t> page = white_page(100, 40);
  for (int k = 0; k < 5; ++k) ink(page, 0, 20 + 10 * k, 40, 21 + 10 * k);
  const MultiStaff system({staff_at({10, 30, 90}, 20, 10)}, std::vector<RotatedBoundingBox>{});
  const auto grey = paper_and_line_luminance(system, page);
  ASSERT_TRUE(grey);
  EXPECT_FLOAT_EQ(grey->first, 255.0f);
  EXPECT_FLOAT_EQ(grey->second, 0.0f);
  EXPECT_FALSE(paper_and_line_luminance(MultiStaff({staff_at({90}, 20, 10)}, std::vector<RotatedBoundingBox>{}), page));
  EXPECT_FLOAT_EQ(*upper_median(std::vector<float>{3, 1, 2, 4}), 3.0f);
  EXPECT_EQ(upper_median(std::vector<float>{}), std::nullopt);
}

TEST(DashedBarline, EnoughGapsWithEnoughDashesAndNoLongWhite) {
  const DashGap dashed{3, 1.5f};
  const struct {
    std::vector<DashGap> gaps;
    bool dashed;
  } cases[] = {
      {{dashed, dashed}, true},
      {{dashed}, false},  // two staves have one gap only
      {{dashed, {2, 1.0f}}, false},
      {{dashed, {5, 1.6f}}, false},
      {{{4, 0.5f}, {0, 0.0f}, dashed}, true},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dashed_enough(c.gaps), c.dashed);
}

// Three staves of unit 20 (lines 100..180, 300..380, 500..580) and a page
// with dashes of the given length and spacing (rows) in both gaps at column 50.
struct DashedPage {
  MultiStaff system{{staff_at({0, 100}, 100, 20), staff_at({0, 100}, 300, 20), staff_at({0, 100}, 500, 20)},
                    std::vector<RotatedBoundingBox>{}};
  Array3<std::uint8_t> page = white_page(700, 100);

  DashedPage(int dash, int white) {
    if (dash <= 0) return;
    for (int top : {180, 380})
      for (int y = top + white; y + dash < top + 120; y += dash + white) ink(page, 49, y, 51, y + dash);
  }
};

TEST(DashedBarline, DashesAreMeasuredInUnitsAndShortOnesDoNotCount) {
  const std::vector<Span> bands = staff_bands_at(DashedPage(10, 20).system, 50);
  // Gap rows 181..299: dashes of 0.5 unit 1 unit apart.
  const DashedPage half(10, 20);
  // Three dashes; the white after the last runs 1.5 units, the most allowed.
  EXPECT_EQ(dash_gaps_at(half.page, bands, 48, 20), (std::vector<DashGap>(2, DashGap{3, 1.5f})));
  EXPECT_TRUE(is_dashed_barline_at(half.system, &half.page, true, 20, 50));
  EXPECT_FALSE(is_dashed_barline_at(half.system, &half.page, false, 20, 50));
  EXPECT_FALSE(is_dashed_barline_at(half.system, nullptr, true, 20, 50));
  // Dashes of 0.15 unit are no dashes.
  const DashedPage dots(3, 20);
  EXPECT_EQ(dash_gaps_at(dots.page, bands, 50, 20)[0].dashes, 0u);
  EXPECT_FALSE(is_dashed_barline_at(dots.system, &dots.page, true, 20, 50));
  // Four dashes, but a white stretch of 1.6 units among them.
  DashedPage sparse(0, 1);
  for (int top : {180, 380})
    for (int y : {5, 25, 45, 87}) ink(sparse.page, 49, top + y, 51, top + y + 10);
  EXPECT_EQ(dash_gaps_at(sparse.page, bands, 50, 20)[0], (DashGap{4, 1.6f}));
  EXPECT_FALSE(is_dashed_barline_at(sparse.system, &sparse.page, true, 20, 50));
  // A solid line is one long dark run.
  DashedPage solid(10, 20);
  ink(solid.page, 49, 180, 51, 500);
  EXPECT_EQ(dash_gaps_at(solid.page, bands, 50, 20), (std::vector<DashGap>(2, DashGap{0, 0.0f})));
  // The same dashes through two staves cross one gap only.
  const MultiStaff two({half.system.staves[0], half.system.staves[1]}, std::vector<RotatedBoundingBox>{});
  EXPECT_FALSE(is_dashed_barline_at(two, &half.page, true, 20, 50));
}

TEST(DashedBarline, TheColumnIsTheLeftmostOfTheInkiest) {
  const MultiStaff system{{staff_at({0, 100}, 100, 20), staff_at({0, 100}, 300, 20), staff_at({0, 100}, 500, 20)},
                          std::vector<RotatedBoundingBox>{}};
  const std::vector<Span> bands = staff_bands_at(system, 50);
  // No ink at all: the column taken is c - 3, and every gap is one white run.
  const Array3<std::uint8_t> blank = white_page(700, 100);
  EXPECT_EQ(dash_gaps_at(blank, bands, 50, 20), (std::vector<DashGap>(2, DashGap{0, 119.0f / 20.0f})));
  // Dashes at column 45 and a solid line at 55: the dashes are read from 50
  // only when their column is the inkier.
  Array3<std::uint8_t> page = white_page(700, 100);
  for (int top : {180, 380})
    for (int y = top + 20; y + 10 < top + 120; y += 30) ink(page, 45, y, 46, y + 10);
  EXPECT_EQ(dash_gaps_at(page, bands, 48, 20)[0].dashes, 3u);
  ink(page, 53, 100, 54, 580);
  EXPECT_EQ(dash_gaps_at(page, bands, 50, 20)[0].dashes, 0u);
  EXPECT_TRUE(dash_gaps_at(page, {bands[0]}, 50, 20).empty());
  EXPECT_TRUE(dash_gaps_at(page, bands, 50, 0).empty());
}

}  // namespace
}  // namespace kyv::staff
