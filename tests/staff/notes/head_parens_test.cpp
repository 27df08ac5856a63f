// Round brackets round a note head, drawn at u = 10 beside a head at (200, 200).
#include "staff/notes/head_parens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fixtures.hpp"

namespace kyv::staff {
namespace head_parens_test {
namespace {

using testing::ink;

const ParenNumbers& numbers() { return step8_parens_thresholds(); }

// A stroke 2 px wide from row y0 to y1 whose x runs from x_end at both ends
// to x_end + bow at the middle.
void arc(Array3<std::uint8_t>& page, int y0, int y1, float x_end, float bow) {
  for (int y = y0; y <= y1; ++y) {
    const float t = static_cast<float>(y - y0) / static_cast<float>(y1 - y0);
    const int x = static_cast<int>(std::lround(x_end + bow * std::sin(std::numbers::pi_v<float> * t)));
    ink(page, x, y, x + 2, y + 1);
  }
}

Array3<std::uint8_t> page_with_head() {
  Array3<std::uint8_t> page = testing::white_page(400, 400);
  ink(page, 194, 195, 207, 206);
  return page;
}

void opening(Array3<std::uint8_t>& p, int y0 = 188, int y1 = 212) { arc(p, y0, y1, 186, -4); }
void closing(Array3<std::uint8_t>& p, int y0 = 188, int y1 = 212) { arc(p, y0, y1, 212, 4); }
// A sharp's two uprights and its two thick slanting bars.
void sharp(Array3<std::uint8_t>& p) {
  ink(p, 180, 185, 182, 216);
  ink(p, 186, 183, 188, 214);
  for (int x = 177; x < 191; ++x) {
    const int y = 196 - (x - 177) / 3;
    ink(p, x, y, x + 1, y + 4);
    ink(p, x, y + 9, x + 1, y + 13);
  }
}

TEST(HeadParens, AFacingPairOfBracketsMarksTheHead) {
  Array3<std::uint8_t> page = page_with_head();
  opening(page);
  closing(page);
  EXPECT_TRUE(head_has_parens(page, numbers(), 200, 200, 10));
  const auto left = find_head_brackets(page, BracketSide::left, numbers(), 200, 200, 10);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], (FoundBracket{188, 212}));
}

TEST(HeadParens, OneSideOrMisalignedOrStraightStrokesAreNoBrackets) {
  Array3<std::uint8_t> alone = page_with_head();
  opening(alone);
  EXPECT_TRUE(bracket_on_side(alone, BracketSide::left, numbers(), 200, 200, 10));
  EXPECT_FALSE(head_has_parens(alone, numbers(), 200, 200, 10));

  Array3<std::uint8_t> shifted = page_with_head();
  opening(shifted, 184, 208);  // 4 px higher: tops and bottoms within 7.5 px still
  closing(shifted, 192, 216);
  EXPECT_FALSE(head_has_parens(shifted, numbers(), 200, 200, 10));  // 8 px apart: beyond 0.75 units

  Array3<std::uint8_t> with_sharp = page_with_head();
  sharp(with_sharp);
  closing(with_sharp);
  EXPECT_FALSE(bracket_on_side(with_sharp, BracketSide::left, numbers(), 200, 200, 10));
  EXPECT_FALSE(head_has_parens(with_sharp, numbers(), 200, 200, 10));

  // A bracket bowing towards the head is a closing one on the wrong side.
  Array3<std::uint8_t> backwards = page_with_head();
  arc(backwards, 188, 212, 182, 4);
  closing(backwards);
  EXPECT_FALSE(head_has_parens(backwards, numbers(), 200, 200, 10));
}

TEST(HeadParens, AStrokeCutByAStaffLineKeepsGoing) {
  Array3<std::uint8_t> page = page_with_head();
  opening(page);
  closing(page);
  ink(page, 100, 199, 300, 201);  // a staff line through head and brackets
  EXPECT_TRUE(head_has_parens(page, numbers(), 200, 200, 10));
}

TEST(HeadParens, StemsAreTooTallAndDotsTooShort) {
  Array3<std::uint8_t> page = page_with_head();
  arc(page, 160, 199, 186, -4);  // 3.9 units: a stem's height
  closing(page, 195, 205);       // one unit: a dot's
  EXPECT_FALSE(bracket_on_side(page, BracketSide::left, numbers(), 200, 200, 10));
  EXPECT_FALSE(bracket_on_side(page, BracketSide::right, numbers(), 200, 200, 10));
}

TEST(HeadParens, ThePassMarksEveryNoteTrueOrFalse) {
  Array3<std::uint8_t> page = page_with_head();
  opening(page);
  closing(page);
  Staff staff = testing::staff_at({100, 150, 200, 250, 300}, 180, 10);
  Note bracketed = testing::note_at(200, 200);
  Note plain = testing::note_at(300, 200);
  plain.brackets = true;  // a stale flag is overwritten
  staff.symbols = {bracketed, plain};
  const auto out = read_head_parens({staff}, page, numbers());
  const auto n = out[0].get_notes();
  EXPECT_TRUE(n[0]->brackets);
  EXPECT_FALSE(n[1]->brackets);
}

TEST(HeadParens, LineGapOfTheNearestFiveLineGroup) {
  const Staff staff = testing::staff_at({100, 300}, 100, 12);
  EXPECT_DOUBLE_EQ(head_line_gap(staff, 280, 130), 12.0);
  Staff bare;
  bare.unit = 7.0f;
  EXPECT_DOUBLE_EQ(head_line_gap(bare, 0, 0), 7.0);
  // A ten-line sample: the group whose middle line is nearer y.
  Staff fused(std::vector<StaffPoint>{*StaffPoint::create_f64(100, {0, 10, 20, 30, 40, 100, 112, 124, 136, 148}, 0)});
  EXPECT_DOUBLE_EQ(head_line_gap(fused, 100, 110), 12.0);
  EXPECT_DOUBLE_EQ(head_line_gap(fused, 100, 30), 10.0);
}

}  // namespace
}  // namespace head_parens_test
}  // namespace kyv::staff
