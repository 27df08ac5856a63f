#include "staff/staves/octave_capture.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::ink;
using testing::staff_at;

// A staff of unit 10 (lines at 100 to 140) from x 50, its clef box rising two
// units over the top line, and under it an eight drawn into the band rows
// 160 to 164 (columns 49 to 71) whose middle stroke runs on down to row 179.
struct EightPage {
  Staff staff = staff_at({50, 400}, 100, 10);
  std::vector<RotatedBoundingBox> clefs{box(60, 120, 20, 80)};  // x 50..70, y 80..160
  Array3<std::uint8_t> page = testing::white_page(260, 420);

  EightPage() {
    ink(page, 60, 80, 61, 100);   // the clef's ink over the top line
    ink(page, 55, 160, 65, 162);  // two rows with one wide run
    ink(page, 55, 162, 57, 164);  // two rows with two close runs
    ink(page, 60, 162, 62, 164);
    ink(page, 60, 164, 62, 165);  // one row with a lone narrow run
    ink(page, 60, 165, 61, 180);  // the stroke below the band
  }
};

TEST(OctaveMeasures, BandShapeAndReachOfADrawnEight) {
  const EightPage p;
  const auto clef = find_clef_box(p.staff, p.clefs);
  ASSERT_TRUE(clef);
  EXPECT_EQ(clef->top, 80.0f);
  const auto band = eight_band(p.staff, p.clefs);
  ASSERT_TRUE(band);
  EXPECT_FLOAT_EQ(band->x0, 48.5f);
  EXPECT_FLOAT_EQ(band->x1, 71.5f);
  EXPECT_FLOAT_EQ(band->y0, 160.0f);
  EXPECT_FLOAT_EQ(band->y1, 165.0f);

  EXPECT_FLOAT_EQ(eight_band_density(p.page, p.staff, p.clefs), 30.0f / 115.0f);
  EXPECT_FLOAT_EQ(eight_band_bowl_share(p.page, p.staff, p.clefs), 0.8f);
  EXPECT_FLOAT_EQ(eight_reach(p.page, p.staff, p.clefs), 4.0f);
  EXPECT_FLOAT_EQ(ink_above_staff(p.page, p.staff, 50, 70), 2.0f);
  EXPECT_FLOAT_EQ(ink_above_staff(p.page, p.staff, 70, 90), 0.0f);  // no ink at the start row
}

TEST(OctaveMeasures, NothingToReadGivesMinusOne) {
  const EightPage p;
  const Array3<std::uint8_t> grey(260, 420, 1, 255);
  EXPECT_EQ(eight_band_density(grey, p.staff, p.clefs), -1.0f);
  EXPECT_EQ(eight_band_bowl_share(p.page, Staff{}, p.clefs), -1.0f);
  EXPECT_EQ(eight_reach(p.page, p.staff, {}), -1.0f);
  EXPECT_FALSE(find_clef_box(Staff{}, p.clefs));
}

TEST(OctaveMeasures, TheTallestClefAtTheStaffStartIsTaken) {
  const Staff staff = staff_at({50, 400}, 100, 10);
  const RotatedBoundingBox low = box(55, 120, 20, 40);
  const RotatedBoundingBox tall = box(60, 120, 20, 80);
  const RotatedBoundingBox tall_too = box(65, 120, 20, 80);
  const RotatedBoundingBox too_far_right = box(101, 120, 20, 100);  // past start + 5 units
  const RotatedBoundingBox too_high = box(60, 84, 20, 100);         // centre over top - 1.5 units
  EXPECT_EQ(find_clef_box(staff, {low, too_far_right, tall, tall_too, too_high})->left, 50.0f);
  EXPECT_EQ(find_clef_box(staff, {low})->bottom, 140.0f);
  EXPECT_FALSE(find_clef_box(staff, {too_far_right, too_high}));
}

TEST(OctaveCapture, RecordsTheFactsRelativeToTheCrop) {
  EightPage p;
  p.staff.octave_shift = -1;
  p.staff.octave_printed_eight = true;
  const Staff no_clef = staff_at({300, 400}, 100, 10);
  const auto records = capture_eights(p.page, p.clefs, {no_clef, p.staff}, true);
  ASSERT_EQ(records.size(), 1u);
  const EightCapture& c = records[0];
  EXPECT_EQ(c.staff, 1u);
  EXPECT_EQ(c.origin_x, 20u);  // min(start, clef left) - 3 units
  EXPECT_EQ(c.origin_y, 30u);  // min(top line, clef top) - 5 units
  EXPECT_EQ(c.crop.cols, 90u);
  EXPECT_EQ(c.crop.rows, 180u);
  EXPECT_EQ(c.crop.at(60, 40, 0), 0);  // the clef's ink at (60, 90) on the page
  EXPECT_EQ(c.start_x, 30.0f);
  EXPECT_EQ(c.end_x, 380.0f);
  EXPECT_EQ(c.lines.front(), 70.0f);
  EXPECT_EQ(c.clef.bottom, 130.0f);
  EXPECT_FLOAT_EQ(c.density, 30.0f / 115.0f);
  EXPECT_FLOAT_EQ(c.bowl, 0.8f);
  ASSERT_TRUE(c.rise);
  EXPECT_FLOAT_EQ(*c.rise, 2.0f);
  EXPECT_FLOAT_EQ(c.reach, 4.0f);
  EXPECT_TRUE(c.eight);
  EXPECT_EQ(c.shift, -1);

  EXPECT_EQ(capture_eights(p.page, p.clefs, {p.staff}, false)[0].reach, 0.0f);
  EXPECT_TRUE(capture_eights(Array3<std::uint8_t>(10, 10, 1), p.clefs, {p.staff}, true).empty());
}

}  // namespace
}  // namespace kyv::staff
