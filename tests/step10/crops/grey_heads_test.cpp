/*
 * Note heads with a chosen fill are drawn on blank pages to check how a head is classed as black,
 * grey or paper, from the single shade rule up to the verdict on a whole page. The shade compares
 * the fill with the darkness of the outline and the paper, each read from a square patch around
 * the head's centre. The page verdict counts the measured heads, and a last test covers the copy
 * of the page reduced to black and white.
 */
#include "step10/crops/grey_heads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "staff_fixtures.hpp"

namespace kyv::step10::grey_heads {
namespace grey_heads_test {
namespace {

using ::testing::ElementsAre;

// A head for a unit of 10 centred at (x, y): a black box 12 x 10 whose inner
// 7 x 7 is filled with `fill`.
void draw_head(Array3<std::uint8_t>& page, int x, int y, std::uint8_t fill) {
  fixtures::ink_box(page, x - 6, y - 5, x + 5, y + 4);
  // The fill box includes both corners, so x - 3 .. x + 3 is 7 px, the same square as the smallest
  // patch at unit 10. That patch therefore sees the fill and none of the black frame.
  fixtures::fill_box(page, static_cast<std::size_t>(x - 3), static_cast<std::size_t>(y - 3),
                     static_cast<std::size_t>(x + 3), static_cast<std::size_t>(y + 3), fill);
}

TEST(GreyHeads, TheShadeOfAFill) {
  struct Case {
    double fill, outline, paper;
    HeadShade shade;
  };
  // The fill is placed between outline and paper: below 20 percent of the way is black, from 70
  // percent on is paper. The contrast must be at least 60, so 70 - 10 is measured and 69 - 10 is
  // not; paper darker than the outline is not measured either.
  for (const Case& c :
       {Case{19, 0, 100, HeadShade::black}, Case{20, 0, 100, HeadShade::grey}, Case{69, 0, 100, HeadShade::grey},
        Case{70, 0, 100, HeadShade::paper}, Case{30, 10, 70, HeadShade::grey}, Case{30, 10, 69, HeadShade::unmeasured},
        Case{0, 200, 100, HeadShade::unmeasured}})
    EXPECT_EQ(shade_of(c.fill, c.outline, c.paper), c.shade) << c.fill << " " << c.outline << " " << c.paper;

  // Drawn heads, u 10: the patches are 7, 15 and 33 px square.
  Array3<std::uint8_t> page = fixtures::white_page(100, 200);
  draw_head(page, 40, 50, 0);
  draw_head(page, 100, 50, 128);
  draw_head(page, 160, 50, 255);
  draw_head(page, 40, 83, 128);
  draw_head(page, 160, 84, 128);
  EXPECT_EQ(head_shade(page, 40.7f, 50.9f, 10), HeadShade::black);  // the centre is truncated
  EXPECT_EQ(head_shade(page, 100, 50, 10), HeadShade::grey);
  EXPECT_EQ(head_shade(page, 160, 50, 10), HeadShade::paper);
  // The paper patch reaches 16 px: a head 15 px from the last row is not measured.
  EXPECT_EQ(head_shade(page, 40, 83, 10), HeadShade::grey);
  EXPECT_EQ(head_shade(page, 160, 84, 10), HeadShade::unmeasured);
  // A zero or NaN unit and coordinates far off the page must give an answer, not a read out of
  // bounds.
  EXPECT_EQ(head_shade(page, 100, 50, 0), HeadShade::unmeasured);
  EXPECT_EQ(head_shade(page, 100, 50, std::numeric_limits<float>::quiet_NaN()), HeadShade::unmeasured);
  EXPECT_EQ(head_shade(page, -1e30f, 1e30f, 10), HeadShade::unmeasured);
  // Grey paper: too little contrast to tell.
  Array3<std::uint8_t> dim(100, 200, 3, 50);
  draw_head(dim, 100, 50, 20);
  // Paper at 50 against a black outline leaves a contrast of 50, under the 60 needed.
  EXPECT_EQ(head_shade(dim, 100, 50, 10), HeadShade::unmeasured);
}

TEST(GreyHeads, PatchesAreTheSquareSorted) {
  Array3<std::uint8_t> page(20, 30, 3, 0);
  // The pattern makes neighbouring samples differ, so a patch shifted by one pixel would not
  // match.
  for (std::size_t i = 0; i < page.data.size(); ++i) page.data[i] = static_cast<std::uint8_t>((i * 37) % 251);
  std::vector<std::uint8_t> expected;
  for (std::size_t r = 7; r <= 13; ++r)
    for (std::size_t c = 12; c <= 18; ++c)
      expected.push_back(static_cast<std::uint8_t>((page.at(r, c, 0) + page.at(r, c, 1) + page.at(r, c, 2)) / 3));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(patch(page, 15, 10, 3), expected);
  // Column 2 - 3 and row 17 + 3 = 20 are off the page, and a patch is then empty, not cut short.
  // The centre (3, 3) just fits and gives all 7 x 7 = 49 values.
  EXPECT_TRUE(patch(page, 2, 10, 3).empty());
  EXPECT_TRUE(patch(page, 15, 17, 3).empty());
  EXPECT_EQ(patch(page, 3, 3, 3).size(), 49u);
}

TEST(GreyHeads, APageOfGreyHeads) {
  // n heads of unit 10 on one staff, `grey` of them grey and the rest black.
  const auto page_of = [](int n, int grey, Array3<std::uint8_t>& page) {
    // Heads stand 40 px apart with 40 px after the last, so a paper patch reaching 16 px meets
    // neither the next head nor the edge.
    page = fixtures::white_page(60, 40 * static_cast<std::size_t>(n) + 40);
    staff::Staff s = fixtures::straight_staff(0, static_cast<float>(page.cols), fixtures::lines(5, 10));
    s.unit = 10;
    for (int i = 0; i < n; ++i) {
      draw_head(page, 40 + 40 * i, 30, i < grey ? 128 : 0);
      s.symbols.push_back(fixtures::head_note(static_cast<float>(40 + 40 * i), 30, 5));
    }
    return fixtures::systems_of({{s}});
  };
  struct Case {
    int heads, grey;
    bool treated;
  };
  // At least 20 heads are needed, and half of them grey is enough: 19 of 19 fails on the count, 10
  // of 20 passes, 9 of 20 does not.
  for (const Case& c : {Case{19, 19, false}, Case{20, 10, true}, Case{20, 9, false}, Case{21, 11, true}}) {
    Array3<std::uint8_t> page;
    const std::vector<staff::MultiStaff> systems = page_of(c.heads, c.grey, page);
    const std::vector<HeadShade> shades = grey_heads_of_page(page, systems);
    ASSERT_EQ(shades.size(), static_cast<std::size_t>(c.heads));
    EXPECT_EQ(std::count(shades.begin(), shades.end(), HeadShade::grey), c.grey);
    EXPECT_EQ(has_grey_heads(shades), c.treated) << c.heads << " " << c.grey;
  }
  // Unmeasured heads count for neither side.
  std::vector<HeadShade> shades(19, HeadShade::grey);
  shades.insert(shades.end(), 30, HeadShade::unmeasured);
  EXPECT_FALSE(has_grey_heads(shades));
  // The black head is the twentieth measured one, so the count is reached with 19 of 20 grey.
  shades.push_back(HeadShade::black);
  EXPECT_TRUE(has_grey_heads(shades));
}

TEST(GreyHeads, TheThresholdedCopy) {
  Array3<std::uint8_t> page(1, 5, 3, 0);
  // The truncated mean of the channels decides, with 160 already white: 159 + 160 + 160 = 479
  // gives 159 and turns black, while 161 + 160 + 159 = 480 gives 160. The last two pixels mirror
  // each other, so channel order plays no part.
  const std::uint8_t px[5][3] = {{160, 160, 160}, {159, 160, 160}, {161, 160, 159}, {255, 100, 0}, {0, 100, 255}};
  for (std::size_t c = 0; c < 5; ++c)
    for (std::size_t k = 0; k < 3; ++k) page.at(0, c, k) = px[c][k];
  const Array3<std::uint8_t> out = threshold_page(page);
  ASSERT_EQ(out.channels, 3u);
  std::vector<int> firsts;
  for (std::size_t c = 0; c < 5; ++c) {
    EXPECT_EQ(out.at(0, c, 0), out.at(0, c, 2));
    firsts.push_back(out.at(0, c, 0));
  }
  EXPECT_THAT(firsts, ElementsAre(255, 0, 255, 0, 0));

  Array3<std::uint8_t> grey(1, 2, 1, 0);
  grey.at(0, 0, 0) = 160;
  grey.at(0, 1, 0) = 159;
  const Array3<std::uint8_t> one = threshold_page(grey);
  // A page with one channel keeps one channel, under the same limit.
  EXPECT_THAT(std::vector<int>(one.data.begin(), one.data.end()), ElementsAre(255, 0));
  EXPECT_TRUE(threshold_page(Array3<std::uint8_t>()).empty());
}

}  // namespace
}  // namespace grey_heads_test
}  // namespace kyv::step10::grey_heads
