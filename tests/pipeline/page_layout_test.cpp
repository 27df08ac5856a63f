// The page's layout and measure widths measured on its staves, on the
// source page.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/page_layout.hpp"

namespace kyv::pipeline {
namespace {

staff::Staff staff_at(float left, float right, float top, float bottom, float unit,
                      std::optional<std::vector<float>> bars = std::nullopt,
                      staff::StaffKind kind = staff::StaffKind::five_line) {
  staff::Staff s;
  s.min_x = left;
  s.max_x = right;
  s.min_y = top;
  s.max_y = bottom;
  s.unit = unit;
  s.kind = kind;
  s.printed_barlines = std::move(bars);
  return s;
}

staff::MultiStaff system_of(std::vector<staff::Staff> staves) {
  return staff::MultiStaff(std::move(staves), std::vector<staff::RotatedBoundingBox>{});
}

PageFrame frame_300() {
  PageFrame f;
  f.width = 2400;
  f.height = 3000;
  f.dpi = 300;
  f.dpi_given = true;
  return f;
}

constexpr double kMm = 25.4 / 300;  // millimetres per pixel at 300 dpi

TEST(MeasurePageLayout, MarginsAndDistancesOnTheSourcePage) {
  // Two systems of two staves; the work image is half size and cropped.
  PageFrame f = frame_300();
  f.scale_x = 0.5;
  f.scale_y = 0.5;
  f.crop_x = 10;
  f.crop_y = 20;
  f.trim_left = 5;
  f.trim_top = 5;
  const std::vector<staff::MultiStaff> systems{
      system_of({staff_at(100, 1000, 100, 140, 10), staff_at(100, 1000, 200, 240, 10)}),
      system_of({staff_at(110, 1000, 400, 440, 10), staff_at(100, 990, 520, 560, 10)})};
  const musicxml::MeasuredPageLayout l = measure_page_layout(f, systems);
  ASSERT_TRUE(l.valid);
  EXPECT_DOUBLE_EQ(l.page_width_mm, 2400 * kMm);
  EXPECT_DOUBLE_EQ(l.staff_space_mm, 20 * kMm);
  // Lefts 215 215 215 235: upper median 215; rights 2400 - 2015 and 1995.
  EXPECT_DOUBLE_EQ(*l.left_margin_mm, 215 * kMm);
  EXPECT_DOUBLE_EQ(*l.right_margin_mm, 385 * kMm);
  EXPECT_DOUBLE_EQ(*l.top_margin_mm, 225 * kMm);
  EXPECT_DOUBLE_EQ(*l.bottom_margin_mm, (3000 - 1145) * kMm);
  // Staff gaps 120 and 160 (upper median 160); one system gap of 320.
  EXPECT_DOUBLE_EQ(*l.staff_distance_mm, 160 * kMm);
  EXPECT_DOUBLE_EQ(*l.system_distance_mm, 320 * kMm);
}

// A picture cut tight round its staves was cut to its ink with a margin of
// paper and set on a page: a work point lies on the source at its scaled
// place, less that margin, plus the ink's place in the crop.
TEST(PagePoint, APictureSetOnPaperMapsBackThroughItsOrigin) {
  PageFrame f = frame_300();
  f.scale_x = 0.4;
  f.scale_y = 0.5;
  f.crop_x = 7;
  f.crop_y = 3;
  f.origin_x = -140;  // ink 10 pixels in, cut with 150 of paper round it
  f.origin_y = -150;
  EXPECT_DOUBLE_EQ(page_x(f, 100), 250 - 140 + 7);
  EXPECT_DOUBLE_EQ(page_y(f, 100), 200 - 150 + 3);
  const PagePoint p = page_point(f, 100, 100);
  EXPECT_DOUBLE_EQ(p.x, 117);
  EXPECT_DOUBLE_EQ(p.y, 53);
}

TEST(MeasurePageLayout, EdgeCases) {
  const std::vector<staff::MultiStaff> one_system{
      system_of({staff_at(100, 1000, 100, 140, 10), staff_at(100, 1000, 190, 230, 10)})};
  const musicxml::MeasuredPageLayout stacked = measure_page_layout(frame_300(), one_system);
  EXPECT_DOUBLE_EQ(*stacked.staff_distance_mm, 50 * kMm);
  EXPECT_FALSE(stacked.system_distance_mm);

  // Only one-line staves: a staff space from their units, no boxes.
  const std::vector<staff::MultiStaff> one_line{
      system_of({staff_at(100, 1000, 100, 100, 12, std::nullopt, staff::StaffKind::one_line)})};
  const musicxml::MeasuredPageLayout lines = measure_page_layout(frame_300(), one_line);
  ASSERT_TRUE(lines.valid);
  EXPECT_DOUBLE_EQ(lines.staff_space_mm, 12 * kMm);
  EXPECT_FALSE(lines.left_margin_mm || lines.staff_distance_mm);

  PageFrame no_dpi = frame_300();
  no_dpi.dpi_given = false;
  EXPECT_FALSE(measure_page_layout(no_dpi, one_system).valid);
  // A staff that reaches past the page edge gives a margin of 0, not less.
  const std::vector<staff::MultiStaff> wide{system_of({staff_at(-50, 2500, 100, 140, 10)})};
  EXPECT_EQ(*measure_page_layout(frame_300(), wide).left_margin_mm, 0.0);
  EXPECT_EQ(*measure_page_layout(frame_300(), wide).right_margin_mm, 0.0);
}

TEST(MeasureWidths, BarLinesMergedAndAllOrNothing) {
  const PageFrame f = frame_300();
  const musicxml::MeasuredPageLayout l = measure_page_layout(f, {system_of({staff_at(40, 520, 100, 140, 10)})});
  const double tenths_per_px = kMm / (4 * l.staff_space_mm) * 40;
  const std::vector<staff::MultiStaff> systems{
      system_of({staff_at(40, 520, 100, 140, 10, std::vector<float>{100.0f}),
                 staff_at(40, 520, 200, 240, 10, std::vector<float>{300.0f, 100.6f, 100.0f})})};
  const std::vector<std::vector<double>> w = measure_widths_by_system(systems, f, l);
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0].size(), 3u);  // 40, 100, 300, 520: 100.6 merges into 100
  EXPECT_NEAR(w[0][0], 60 * tenths_per_px, 1e-9);
  EXPECT_NEAR(w[0][1], 200 * tenths_per_px, 1e-9);
  EXPECT_NEAR(w[0][2], 220 * tenths_per_px, 1e-9);

  std::vector<staff::MultiStaff> one_bare = systems;
  one_bare.push_back(system_of({staff_at(40, 520, 400, 440, 10)}));
  EXPECT_TRUE(measure_widths_by_system(one_bare, f, l).empty());
  PageFrame no_dpi = f;
  no_dpi.dpi_given = false;
  EXPECT_TRUE(measure_widths_by_system(systems, no_dpi, l).empty());
}

}  // namespace
}  // namespace kyv::pipeline
