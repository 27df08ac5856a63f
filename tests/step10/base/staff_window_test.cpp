#include "step10/base/staff_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::step10 {
namespace staff_window_test {
namespace {

using ::testing::ElementsAre;

// A staff of unit 10 with lines at y 100 to 140 and samples every 50 pixels
// from x 50 to 400, on a white page of 300 by 600 pixels.
struct Page {
  Array3<std::uint8_t> page{300, 600, 3, 255};
  staff::Staff staff;
  explicit Page(float first = 50.0f, float last = 400.0f, float step = 50.0f) {
    std::vector<staff::StaffPoint> points;
    for (float x = first; x <= last; x += step)
      points.push_back(*staff::StaffPoint::create(x, {100, 110, 120, 130, 140}, 0));
    staff = staff::Staff(points);
  }
  void fill(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, std::uint8_t v) {
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = x0; x < x1; ++x)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = v;
  }
  std::uint8_t at(const Array3<std::uint8_t>& image, std::size_t x, std::size_t y) const { return image.at(y, x, 1); }
};

std::vector<float> xs(const staff::Staff& s) {
  std::vector<float> out;
  for (const auto& p : s.samples) out.push_back(p.x);
  return out;
}

TEST(StaffWindow, AnUnstretchedWindowLeavesTheStaffInPlaceAndWhitensAfterIt) {
  Page p;
  for (std::size_t x = 0; x < 600; ++x) p.fill(x, x + 1, 0, 300, static_cast<std::uint8_t>(x / 3));
  const WidenedStaff out = widen_staff_region(p.page, p.staff, {60.0f, 60.0f, 400.0f, 1.0f});
  for (const std::size_t x : {0u, 59u, 60u, 200u, 399u}) EXPECT_EQ(p.at(out.page, x, 120), p.at(p.page, x, 120)) << x;
  // Four units after the right end are white, within eight units of the staff.
  for (const std::size_t x : {400u, 439u}) EXPECT_EQ(p.at(out.page, x, 120), 255) << x;
  EXPECT_EQ(p.at(out.page, 440, 120), p.at(p.page, 440, 120));
  EXPECT_EQ(p.at(out.page, 420, 20), 255);
  EXPECT_EQ(p.at(out.page, 420, 19), p.at(p.page, 420, 19));
  EXPECT_EQ(p.at(out.page, 420, 219), 255);
  EXPECT_EQ(p.at(out.page, 420, 220), p.at(p.page, 420, 220));
}

TEST(StaffWindow, ABarWidenedOnePointSixTimesCoversOneHundredAndSixtyPixels) {
  Page p;
  p.fill(200, 301, 50, 200, 0);  // the bar's ink: columns 200 to 300
  p.fill(0, 60, 0, 300, 7);      // left of x0: the page's own
  const WidenedStaff out = widen_staff_region(p.page, p.staff, {60.0f, 200.0f, 300.0f, 1.6f});
  for (const std::size_t x : {60u, 140u, 219u}) EXPECT_EQ(p.at(out.page, x, 120), 0) << x;
  for (const std::size_t x : {220u, 300u, 439u}) EXPECT_EQ(p.at(out.page, x, 120), 255) << x;
  EXPECT_EQ(p.at(out.page, 30, 120), 7);
  // Interpolated between neighbouring columns: half way between black and white.
  Page edge;
  edge.fill(200, 250, 0, 300, 0);
  const WidenedStaff half = widen_staff_region(edge.page, edge.staff, {60.0f, 200.0f, 300.0f, 2.0f});
  EXPECT_EQ(edge.at(half.page, 157, 120), 0);    // x = 248.5
  EXPECT_EQ(edge.at(half.page, 159, 120), 128);  // x = 249.5
  EXPECT_EQ(edge.at(half.page, 161, 120), 255);

  // The staff: samples up to x0, the first inside copied to x0 + 0.5, the moved ones and the end.
  EXPECT_THAT(xs(out.staff), ElementsAre(50.0f, 60.5f, 60.0f + 1.6f * 50.0f, 60.0f + 1.6f * 100.0f));
  EXPECT_EQ(out.staff.min_x, 50.0f);
  EXPECT_EQ(out.staff.max_x, 220.0f);
  ASSERT_TRUE(out.staff.printed_barlines.has_value());
  EXPECT_TRUE(out.staff.printed_barlines->empty());
}

TEST(StaffWindow, AStretchPastThePageIsCutAtItsEdge) {
  Page p;
  p.fill(300, 400, 0, 300, 0);
  const WidenedStaff out = widen_staff_region(p.page, p.staff, {300.0f, 300.0f, 400.0f, 4.0f});
  EXPECT_EQ(out.page.cols, 600u);
  EXPECT_EQ(p.at(out.page, 599, 120), 0);
}

TEST(StaffWindow, TheStaffKeepsItsSamplesWhenTooFewAreLeft) {
  // One sample inside: it, its copy at x0 + 0.5 and the end copy.
  Page single(50.0f, 250.0f, 100.0f);  // samples at 50, 150, 250
  const WidenedStaff one = widen_staff_region(single.page, single.staff, {40.0f, 140.0f, 160.0f, 1.0f});
  EXPECT_THAT(xs(one.staff), ElementsAre(40.5f, 50.0f, 60.0f));
  // None inside and none left of x0: the old samples stay.
  const WidenedStaff none = widen_staff_region(single.page, single.staff, {40.0f, 160.0f, 240.0f, 1.0f});
  EXPECT_THAT(xs(none.staff), ElementsAre(50.0f, 150.0f, 250.0f));
  EXPECT_TRUE(none.staff.printed_barlines->empty());
}

TEST(BarWindow, TheWindowOfAPrintedBar) {
  Page p;
  p.staff.printed_barlines = std::vector<float>{150.0f, 250.0f};
  const std::vector<float> heads = {90.0f, 180.0f, 300.0f};
  EXPECT_EQ(bar_reread::bar_window(p.staff, heads, 0), (StaffWindow{80.0f, 80.0f, 155.0f, 1.6f}));
  EXPECT_EQ(bar_reread::bar_window(p.staff, heads, 1), (StaffWindow{80.0f, 153.0f, 255.0f, 1.6f}));
  EXPECT_EQ(bar_reread::bar_window(p.staff, heads, 2), (StaffWindow{80.0f, 253.0f, 405.0f, 1.6f}));
  // Without heads the window starts at the staff; it never starts left of x0.
  EXPECT_EQ(bar_reread::bar_window(p.staff, {}, 0).x0, 50.0f);
  p.staff.printed_barlines = std::vector<float>{20.0f};
  EXPECT_EQ(bar_reread::bar_window(p.staff, heads, 1).from, 80.0f);
}

}  // namespace
}  // namespace staff_window_test
}  // namespace kyv::step10
