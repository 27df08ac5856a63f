// Hollow heads the note-head mask missed, on a drawn staff with u = 10: lines
// one pixel thick at rows 100, 110, ... 140 from column 50 to 450.
#include "staff/notes/residual_heads.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::fill;
using testing::ink;

const ResidualHeadsNumbers& numbers() { return step8_residual_heads_thresholds(); }

// A fresh page for each scenario. The masks start at zero, so they claim no ink until a test
// paints them, and they share the image's 300 by 500 size, which the search insists on.
struct Page {
  Array3<std::uint8_t> image = testing::white_page(300, 500);
  Array2<std::uint8_t> heads{300, 500, 0}, layer5{300, 500, 0}, stems{300, 500, 0}, clefs{300, 500, 0};
  Staff staff = testing::staff_at({50, 100, 150, 200, 250, 300, 350, 400, 450}, 100, 10);

  Page() {
    for (int y = 100; y <= 140; y += 10) ink(image, 50, y, 451, y + 1);
  }
  // A hole of w x h paper pixels whose top left is (x, y), ringed by ink
  // `left` and `right` px thick at its sides and 3 px above and below.
  void hollow(int x, int y, int w, int h, int left = 3, int right = 3) {
    // The solid block must come first and the hole be whitened afterwards, in all three channels.
    // This also wipes any staff line that crosses the hole. The end coordinates are exclusive.
    ink(image, x - left, y - 3, x + w + right, y + h + 3);
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c)
        for (int k = 0; k < 3; ++k) image.at(r, c, k) = 255;
  }
  ResidualHeads find(bool debug = false, const std::vector<BoundingEllipse>& fitted = {}) const {
    return recover_unmasked_heads(image, heads, {&layer5, &stems, &clefs}, {staff}, fitted, debug, numbers());
  }
};

TEST(ResidualHeads, AHoleInACleanRimIsAHead) {
  Page p;
  p.hollow(296, 113, 9, 4);  // 0.9 by 0.4 units in the space over the line at 120
  const ResidualHeads r = p.find(true);
  ASSERT_EQ(r.heads.size(), 1u);
  // The centre is that of the outer extent, counted in whole pixels: columns 293 to 307 give 300
  // and rows 110 to 120 give 115. The hole alone, rows 113 to 116, would give 114.5.
  EXPECT_FLOAT_EQ(r.heads[0].cx, 300.0f);
  EXPECT_FLOAT_EQ(r.heads[0].cy, 115.0f);
  EXPECT_FLOAT_EQ(r.heads[0].width, 15.0f);
  EXPECT_FLOAT_EQ(r.heads[0].height, 11.0f);  // the line at 120 joins the rim below
  EXPECT_FALSE(r.heads[0].polygon.empty());
  ASSERT_EQ(r.trace_lines.size(), 1u);
  EXPECT_EQ(r.trace_lines[0], "residual_heads staff=0 center=(300.0, 115.0) middle=9x4 outer=15x11 unclaimed=1.00");
  EXPECT_TRUE(p.find(false).trace_lines.empty());
}

TEST(ResidualHeads, HolesThatAreNoHollowHead) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything; each draws only on
    // the page it is handed.
    void (*draw)(Page&);
  };
  // Several cases change just one thing about the hole at (296, 113) that the first test accepts,
  // so the rejection can be put down to that change.
  const Case cases[] = {
      {"a filled head", [](Page& p) { ink(p.image, 293, 110, 308, 120); }},
      {"touching the window's top row", [](Page& p) { p.hollow(296, 95, 9, 4); }},
      {"a rim 0.1 units on one side", [](Page& p) { p.hollow(296, 113, 9, 4, 3, 1); }},
      {"a hole too small", [](Page& p) { p.hollow(296, 113, 4, 2); }},
      {"a rim the note-head mask claims",
       [](Page& p) {
         p.hollow(296, 113, 9, 4);
         fill(p.heads, 293, 110, 308, 120);
       }},
      {"a stem against the rim that the stems mask claims",
       [](Page& p) {
         p.hollow(296, 113, 9, 4);
         // The stem starts at column 308, directly against the rim that ends at 307. Painting the
         // same rectangle into the stems mask is what rules the head out; the next test draws
         // identical ink without the mask and keeps the head.
         ink(p.image, 308, 60, 310, 115);
         fill(p.stems, 308, 60, 310, 115);
       }},
  };
  for (const Case& c : cases) {
    Page p;
    c.draw(p);
    EXPECT_TRUE(p.find().heads.empty()) << c.what;
  }
}

TEST(ResidualHeads, AnUnclaimedStemMakesOnlyAThickerSide) {
  Page p;
  p.hollow(296, 113, 9, 4);
  ink(p.image, 308, 60, 310, 115);
  EXPECT_EQ(p.find().heads.size(), 1u);
}

TEST(ResidualHeads, ACandidateNearAFittedHeadIsNone) {
  Page p;
  p.hollow(296, 113, 9, 4);
  // The candidate's centre is (300, 115). This fitted head is 0.7 units off both across and down,
  // about 9.9 px in a straight line, yet it suppresses the candidate, while the next one at 9 px
  // does not. The two axes are therefore judged separately.
  EXPECT_TRUE(p.find(false, {testing::ellipse(307, 122, 12, 10)}).heads.empty());
  EXPECT_EQ(p.find(false, {testing::ellipse(309, 115, 12, 10)}).heads.size(), 1u);  // 0.9 units across
}

TEST(ResidualHeads, OneLineAndFusedStavesAreNotSearched) {
  Page p;
  p.hollow(296, 113, 9, 4);
  p.staff.mark_one_line_percussion();
  EXPECT_TRUE(p.find().heads.empty());
  // A second page is needed because the first staff stays marked as one-line, which would hide the
  // effect of the grand-staff flag.
  Page q;
  q.hollow(296, 113, 9, 4);
  q.staff.grand_staff = true;
  EXPECT_TRUE(q.find().heads.empty());
}

TEST(ResidualHeads, MasksOfAnotherSizeAreRefused) {
  const Page p;
  const Array2<std::uint8_t> small(10, 10, 0);
  EXPECT_THROW(recover_unmasked_heads(p.image, small, {nullptr, nullptr, nullptr}, {p.staff}, {}, false, numbers()),
               std::invalid_argument);
  // The same call with a head mask of the right size passes, so the exception above comes from the
  // size and not from the null masks, which may be left out.
  EXPECT_NO_THROW(
      recover_unmasked_heads(p.image, p.heads, {nullptr, nullptr, nullptr}, {p.staff}, {}, false, numbers()));
}

}  // namespace
}  // namespace kyv::staff
