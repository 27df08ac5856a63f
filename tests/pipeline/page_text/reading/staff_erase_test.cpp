// Staff-line erasure: what is painted over, with what, and what stays.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/page_text/reading/staff_erase.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

using text_testing::paint;

struct LinedPage {
  Array3<std::uint8_t> page = text_testing::white_page(40, 40);
  Array2<std::uint8_t> mask = Array2<std::uint8_t>(40, 40, 0);
  void line(std::size_t row, std::size_t thickness, std::size_t x0 = 0, std::size_t x1 = 40) {
    paint(page, row, x0, row + thickness, x1, 0);
    for (std::size_t r = row; r < row + thickness; ++r)
      for (std::size_t x = x0; x < x1; ++x) mask.at(r, x) = 1;
  }
  std::uint8_t at(const Array3<std::uint8_t>& p, std::size_t r, std::size_t c) const { return p.at(r, c, 0); }
};

TEST(EraseStaffLines, BareLinesGoStemsAndHeadsStay) {
  LinedPage p;
  p.line(15, 1);
  p.line(24, 4);                     // four rows thick: still a line
  p.line(32, 5, 0, 10);              // five rows of mask: a smudge, not a line
  paint(p.page, 10, 20, 21, 21, 0);  // a stem crossing the line at row 15
  paint(p.page, 13, 28, 18, 34, 0);  // a note head on it, five rows tall
  paint(p.page, 14, 6, 15, 7, 0);    // ink touching the line from above
  const Array3<std::uint8_t> out = erase_staff_lines({}, p.page, p.mask, {{5, 38}});

  EXPECT_EQ(p.at(out, 15, 2), 255);  // the bare line is paper again
  EXPECT_EQ(p.at(out, 15, 38), 255);
  EXPECT_EQ(p.at(out, 25, 12), 255);  // the thick line too
  EXPECT_EQ(p.at(out, 15, 20), 0);    // the stem keeps its stroke
  EXPECT_EQ(p.at(out, 15, 30), 0);    // and the head
  EXPECT_EQ(p.at(out, 15, 6), 0);     // ink meets the line here
  EXPECT_EQ(p.at(out, 34, 5), 0);     // the smudge stays
  EXPECT_EQ(p.at(out, 12, 20), 0);    // unmasked pixels are never touched
  EXPECT_EQ(p.page.at(15, 2, 0), 0);  // the page itself is unchanged

  // Outside every band, or with no band at all, nothing is painted.
  EXPECT_EQ(p.at(erase_staff_lines({}, p.page, p.mask, {{16, 38}}), 15, 2), 0);
  EXPECT_EQ(erase_staff_lines({}, p.page, p.mask, {}).data, p.page.data);
}

TEST(EraseStaffLines, TheFillIsThePaperAboutTheLine) {
  LinedPage p;
  p.line(15, 1);
  paint(p.page, 16, 0, 17, 10, 200);   // light grey below columns 0..9: paper
  paint(p.page, 16, 10, 17, 20, 150);  // mid grey below columns 10..19: neither paper nor ink
  for (std::size_t x = 0; x < 10; ++x) {
    p.page.at(16, x, 1) = 210;
    p.page.at(16, x, 2) = 220;
  }
  const Array3<std::uint8_t> out = erase_staff_lines({}, p.page, p.mask, {{5, 38}});
  EXPECT_EQ(out.at(15, 4, 0), (255 + 200) / 2);  // the mean of the two neighbours
  EXPECT_EQ(out.at(15, 4, 1), (255 + 210) / 2);
  EXPECT_EQ(out.at(15, 4, 2), (255 + 220) / 2);
  EXPECT_EQ(out.at(15, 14, 0), 255);  // the white neighbour alone

  // Runs shorter than nostaff_minrun stay.
  LinedPage q;
  q.line(15, 1, 0, 9);
  config::PageTextOptions o;
  o.nostaff_minrun = 10;
  EXPECT_EQ(erase_staff_lines(o, q.page, q.mask, {{5, 38}}).at(15, 4, 0), 0);
  o.nostaff_minrun = 9;
  EXPECT_EQ(erase_staff_lines(o, q.page, q.mask, {{5, 38}}).at(15, 4, 0), 255);

  // A mask of another size leaves the page as it is.
  const Array2<std::uint8_t> other(39, 40, 1);
  EXPECT_EQ(erase_staff_lines({}, p.page, other, {{5, 38}}).data, p.page.data);
}

// The erasing treats the three channels alike: a page erased in blue,
// green, red order is the erased page in that order, on tinted paper where
// every kind of fill (both neighbours, one, a walk, the window's median)
// takes its colour from somewhere else.
TEST(EraseStaffLines, ErasingInEitherChannelOrderGivesTheSamePage) {
  LinedPage p;
  for (std::size_t r = 0; r < 40; ++r)
    for (std::size_t c = 0; c < 40; ++c) {
      std::uint8_t* px = &p.page.data[(r * 40 + c) * 3];
      px[0] = static_cast<std::uint8_t>(200 + (r * 7 + c) % 50);
      px[1] = static_cast<std::uint8_t>(205 + (c * 3) % 45);
      px[2] = static_cast<std::uint8_t>(210 + (r + c * 5) % 40);
    }
  p.line(10, 1);
  p.line(20, 3);
  p.line(30, 2, 5, 35);
  for (std::size_t x = 12; x < 20; ++x) p.mask.at(19, x) = 1;  // mask above the line: one side, then a walk
  for (std::size_t r = 26; r < 34; ++r)
    for (std::size_t x = 20; x < 24; ++x) p.mask.at(r, x) = 1;  // a masked patch: the window's median
  const auto swapped = [](Array3<std::uint8_t> page) {
    for (std::size_t i = 0; i + 2 < page.data.size(); i += 3) std::swap(page.data[i], page.data[i + 2]);
    return page;
  };
  const Array3<std::uint8_t> erased = erase_staff_lines({}, p.page, p.mask, {{2, 38}});
  EXPECT_NE(erased.data, p.page.data);
  EXPECT_EQ(erase_staff_lines({}, swapped(p.page), p.mask, {{2, 38}}).data, swapped(erased).data);
}

TEST(StaffBandRows, InsetsFromTheOuterLines) {
  const config::PageTextOptions o;  // insets 3 and 3
  EXPECT_EQ(staff_band_rows(o, 10.2, 50.0), (StaffBand{14, 47}));
  EXPECT_EQ(staff_band_rows(o, 10.0, 16.0), (StaffBand{13, 13}));  // one row
  EXPECT_EQ(staff_band_rows(o, 10.0, 15.9), (StaffBand{13, 12}));  // none: the caller drops it
}

}  // namespace
}  // namespace kyv::pipeline::page_text
