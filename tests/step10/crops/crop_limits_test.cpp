#include "step10/crops/crop_limits.hpp"

#include <string>

#include <gtest/gtest.h>

#include "staff_fixtures.hpp"

namespace kyv::step10::detail {
namespace crop_limits_test {
namespace {

using fixtures::lines;
using fixtures::straight_staff;
using staff::Staff;

struct Limits {
  CropLimits box;
  float erase_y = -1.0f;
  std::string log;
};

// The limits of staves[i] with every diagnostic line switched on.
Limits limits_of(const std::vector<Staff>& staves, std::size_t i, const Array3<std::uint8_t>& page = {}) {
  std::vector<staff::MultiStaff> systems;
  for (const Staff& s : staves)
    systems.emplace_back(std::vector<Staff>{s}, std::vector<geometry::RotatedBoundingBox>{});
  std::vector<const Staff*> list;
  for (const staff::MultiStaff& m : systems) list.push_back(&m.staves.front());
  config::Step10Diagnostics diagnostics;
  diagnostics.overhang_debug = diagnostics.ledger_debug = diagnostics.underhang_debug = true;
  Limits out;
  ::testing::internal::CaptureStderr();
  staff_crop_limits(page, *list[i], staff::staff_ranges_of_page(systems), list, out.box, &out.erase_y, {}, diagnostics);
  out.log = ::testing::internal::GetCapturedStderr();
  return out;
}

Staff one_line_at(float y) {
  Staff s = straight_staff(50.0f, 450.0f, lines(y - 20.0f, 10.0f));
  s.mark_one_line_percussion();
  return s;
}

TEST(CropLimits, TheTopmostStaffStopsAtTheTopOfThePage) {
  const Limits l = limits_of({straight_staff(50.7f, 450.0f, lines(20.0f, 10.0f))}, 0);
  EXPECT_EQ(l.box, (CropLimits{30, 0, 460, 100}));  // the last sample stands at 440.7
  EXPECT_EQ(l.erase_y, 0.0f);
  EXPECT_EQ(l.log,
            "overhang min_y=20.00 unit=10.00 above=-1.00 gap=0.00u pad=2.00u erased=0.00u reach=0.00u stack=0\n"
            "ledger max_y=60.00 unit=10.00 base=100.00 new=100.00 extra=0.00u ceiling=999999995904.00 stack=0\n"
            "underhang max_y=60.00 unit=10.00 crop=100.00 below=-1.00 gap=0.00u clearance=0.00u extra=0.00u "
            "l1_in=0 l2_in=0 stack=0 reach=0.00u in_crop=0\n");
}

TEST(CropLimits, NeighboursBoundThePadsAndOneLineStavesAreNoStaffAboveOrBelow) {
  const std::vector<Staff> page = {
      straight_staff(50.0f, 450.0f, lines(100.0f, 10.0f)),  // 100..140
      one_line_at(270.0f),                                  // 250..290, its line at 270
      straight_staff(50.0f, 450.0f, lines(300.0f, 10.0f)),  // 300..340
      straight_staff(50.0f, 450.0f, lines(370.0f, 10.0f)),  // 370..410
  };
  // The first: four units over it; under it the one-line staff's band ends the pad.
  const Limits first = limits_of(page, 0);
  EXPECT_EQ(first.box, (CropLimits{30, 60, 470, 180}));
  EXPECT_NE(first.log.find("underhang max_y=140.00 unit=10.00 crop=180.00 below=300.00 gap=16.00u "
                           "clearance=12.00u extra=0.00u l1_in=0 l2_in=0 stack=0 reach=0.00u in_crop=0\n"),
            std::string::npos)
      << first.log;
  // The third: the one-line staff's band bounds the top pad, but the staff
  // above is the first one; the fourth staff's top line is 3 units under it.
  const Limits third = limits_of(page, 2);
  EXPECT_EQ(third.box.y0, 290);
  EXPECT_EQ(third.box.y1, 370);
  EXPECT_NE(third.log.find("overhang min_y=300.00 unit=10.00 above=140.00 gap=16.00u pad=1.00u erased=0.00u "
                           "reach=0.00u stack=0\n"),
            std::string::npos)
      << third.log;
  EXPECT_EQ(third.erase_y, 0.0f);  // nothing cut: the crop's top is no erase line
  EXPECT_NE(third.log.find("ledger max_y=340.00 unit=10.00 base=370.00 new=370.00 extra=0.00u ceiling=370.00 "
                           "stack=0\n"),
            std::string::npos)
      << third.log;
  // The lowest staff: nothing below it.
  const Limits last = limits_of(page, 3);
  EXPECT_EQ(last.box.y0, 340);
  EXPECT_EQ(last.box.y1, 450);
  EXPECT_NE(last.log.find("ceiling=999999995904.00"), std::string::npos);
  // Its staff above is the nearest of the two five-line staves over it.
  EXPECT_NE(last.log.find("overhang min_y=370.00 unit=10.00 above=340.00 gap=3.00u"), std::string::npos) << last.log;
}

TEST(CropLimits, OfTwoStavesAboveEndingAtOneRowTheFirstListedCutsTheOverhang) {
  // Two staves side by side at rows 100..140 over a staff at 200..240; three
  // ledger lines hang under the left one only, their ink reaching row 171.
  const Staff left = straight_staff(100.0f, 300.0f, lines(100.0f, 10.0f));
  const Staff right = straight_staff(320.0f, 390.0f, lines(100.0f, 10.0f));
  const Staff lower = straight_staff(100.0f, 300.0f, lines(200.0f, 10.0f));
  Array3<std::uint8_t> page = fixtures::white_page(300, 400);
  for (int y : {150, 160, 170}) fixtures::ink_box(page, 190, y, 210, y + 1);
  struct Case {
    const char* name;
    std::vector<Staff> staves;
    float erase_y;
    const char* overhang;
  };
  const Case cases[] = {
      {"the inked one first",
       {left, right, lower},
       174.0f,  // 0.3 units under the ink
       "overhang min_y=200.00 unit=10.00 above=140.00 gap=6.00u pad=4.00u erased=1.40u reach=3.10u stack=3\n"},
      {"the blank one first",
       {right, left, lower},
       0.0f,
       "overhang min_y=200.00 unit=10.00 above=140.00 gap=6.00u pad=4.00u erased=0.00u reach=0.00u stack=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Limits l = limits_of(c.staves, 2, page);
    EXPECT_EQ(l.box.y0, 160);
    EXPECT_FLOAT_EQ(l.erase_y, c.erase_y);
    EXPECT_NE(l.log.find(c.overhang), std::string::npos) << l.log;
  }
}

TEST(CropLimits, AStaffWithoutAUnitGetsNoPads) {
  const Limits l = limits_of({straight_staff(50.0f, 450.0f, std::vector<float>(5, 100.0f))}, 0);
  EXPECT_EQ(l.box, (CropLimits{50, 100, 450, 100}));
  EXPECT_NE(l.log.find("pad=0.00u erased=0.00u"), std::string::npos) << l.log;
}

}  // namespace
}  // namespace crop_limits_test
}  // namespace kyv::step10::detail
