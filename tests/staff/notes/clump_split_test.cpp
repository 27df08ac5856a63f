#include "staff/notes/clump_split.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::fill;

const NotesAttachmentNumbers& numbers() { return step8_attach_notes_thresholds(); }

StaffSwitches overhang(bool on) {
  StaffSwitches s;
  s.clump_overhang = on;
  return s;
}

NoteheadWithStem head_record(float cx, float cy, float w, float h) {
  NoteheadWithStem r;
  r.head = testing::ellipse(cx, cy, w, h);
  r.stem = testing::box(cx + w / 2, cy - 20, 2, 40);
  r.stem_direction = StemDirection::up;
  return r;
}

// A stack 12 px wide (one head across at u = 10) of the given height.
TEST(ClumpSplit, StackHeightsCountHeadsWithAndWithoutTheOverhangRule) {
  const Array2<std::uint8_t> mask(300, 300, 0);
  struct Case {
    std::int32_t height;
    std::size_t with_rule, without_rule;
  };
  for (const Case c : {Case{25, 2, 2}, Case{26, 2, 3}, Case{28, 3, 3}, Case{35, 3, 4}}) {
    const ClumpBox box{100, 100, 112, 100 + c.height};
    const auto on = split_clump_box(box, mask, numbers(), overhang(true), 10.0f);
    const auto off = split_clump_box(box, mask, numbers(), overhang(false), 10.0f);
    EXPECT_EQ(on.size(), c.with_rule) << c.height;
    EXPECT_EQ(off.size(), c.without_rule) << c.height;
    // Equal integer heights, top first, the remainder left under the last piece.
    const std::int32_t s = c.height / static_cast<std::int32_t>(on.size());
    for (std::size_t i = 0; i < on.size(); ++i)
      EXPECT_EQ(on[i], (ClumpBox{100, 100 + static_cast<std::int32_t>(i) * s, 112,
                                 100 + static_cast<std::int32_t>(i + 1) * s}));
  }
}

TEST(ClumpSplit, SideBySideHeadsAreCutIntoTheirHalves) {
  Array2<std::uint8_t> mask(300, 300, 0);
  fill(mask, 87, 95, 113, 105);  // 2.6 units wide, one unit high
  const Staff staff = testing::staff_at({0, 200}, 50, 10);
  const auto pieces = split_clumps_of_noteheads(head_record(100, 100, 26, 10), mask, staff, {}, numbers());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FLOAT_EQ(pieces[0].head.cx, 94.0f);
  EXPECT_FLOAT_EQ(pieces[1].head.cx, 106.0f);
  for (const auto& p : pieces) {
    EXPECT_FLOAT_EQ(p.head.width, 13.0f);
    EXPECT_FLOAT_EQ(p.head.angle, 0.0f);
    EXPECT_FALSE(p.head.polygon.empty());  // the inscribed ellipse
    EXPECT_EQ(p.stem_direction, StemDirection::up);
    ASSERT_TRUE(p.stem);
  }
}

TEST(ClumpSplit, AnEmptyHalfGoesOnlyWhenTheOtherHoldsInk) {
  const ClumpBox box{87, 95, 113, 105};
  Array2<std::uint8_t> left_only(300, 300, 0);
  fill(left_only, 87, 95, 100, 105);
  const auto kept = split_clump_box(box, left_only, numbers(), {}, 10.0f);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], (ClumpBox{87, 94, 100, 105}));  // trimmed to its ink rows

  StaffSwitches keep_both;
  keep_both.clump_ink_half = false;
  EXPECT_EQ(split_clump_box(box, left_only, numbers(), keep_both, 10.0f).size(), 2u);

  const Array2<std::uint8_t> empty(300, 300, 0);
  EXPECT_EQ(split_clump_box(box, empty, numbers(), {}, 10.0f),
            (std::vector<ClumpBox>{{87, 95, 100, 105}, {100, 95, 113, 105}}));
}

TEST(ClumpSplit, AHeadOverAHeadGivesTwoPiecesTopFirst) {
  Array2<std::uint8_t> mask(300, 300, 0);
  fill(mask, 94, 91, 106, 110);  // ink rows 91..109: trimmed to 90..110, two units
  const Staff staff = testing::staff_at({0, 200}, 50, 10);
  const auto pieces = split_clumps_of_noteheads(head_record(100, 100, 12, 20), mask, staff, {}, numbers());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_FLOAT_EQ(pieces[0].head.cy, 95.0f);
  EXPECT_FLOAT_EQ(pieces[1].head.cy, 105.0f);
  EXPECT_FLOAT_EQ(pieces[0].head.height, 10.0f);
}

TEST(ClumpSplit, ACutPieceIsNeverLowerThanHalfAUnit) {
  // Side by side, the right head's ink only two rows high: its trimmed half
  // is three rows, raised to half a unit.
  Array2<std::uint8_t> mask(300, 300, 0);
  fill(mask, 87, 95, 100, 105);
  fill(mask, 100, 99, 113, 101);
  const Staff staff = testing::staff_at({0, 200}, 50, 10);
  const auto pieces = split_clumps_of_noteheads(head_record(100, 100, 26, 10), mask, staff, {}, numbers());
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& p : pieces) EXPECT_GE(p.head.height, 5.0f);
  EXPECT_FLOAT_EQ(pieces[1].head.height, 5.0f);
}

TEST(ClumpSplit, ASingleHeadComesBackUntrimmed) {
  Array2<std::uint8_t> mask(300, 300, 0);
  fill(mask, 95, 97, 105, 103);
  const Staff staff = testing::staff_at({0, 200}, 50, 10);
  const NoteheadWithStem head = head_record(100, 100, 11, 9);
  const auto pieces = split_clumps_of_noteheads(head, mask, staff, {}, numbers());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_FLOAT_EQ(pieces[0].head.width, 11.0f);
  EXPECT_FLOAT_EQ(pieces[0].head.height, 9.0f);
}

// A unit of a pixel or less would make every box "two heads wide", and the
// half of a one-pixel box that has columns is the box itself: such units cut
// nothing, and a box one pixel wide is never halved.
TEST(ClumpSplit, TinyUnitsAndOnePixelBoxesEndTheCut) {
  const Array2<std::uint8_t> mask(100, 100, 0);
  const ClumpBox thin{50, 10, 51, 50};
  for (float u :
       {1.0f, 0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(split_clump_box(thin, mask, numbers(), {}, u), (std::vector<ClumpBox>{thin})) << u;
  // A one-pixel column is still a stack: four heads at u = 10.
  EXPECT_EQ(split_clump_box(thin, mask, numbers(), {}, 10.0f).size(), 4u);

  Staff staff = testing::staff_at({0, 200}, 50, 10);
  staff.unit = 0.5f;
  const NoteheadWithStem head = head_record(50, 30, 1, 40);
  EXPECT_EQ(split_clumps_of_noteheads(head, mask, staff, {}, numbers()).size(), 1u);
}

TEST(ClumpSplit, BoxCentreRoundsHalvesToEven) {
  EXPECT_EQ(box_centre({0, 0, 1, 3}).x, 0.0f);  // 0.5
  EXPECT_EQ(box_centre({0, 0, 3, 3}).x, 2.0f);  // 1.5
  EXPECT_EQ(box_centre({0, 0, 3, 3}).y, 2.0f);
  EXPECT_EQ(box_centre({-3, 0, 0, 1}).x, -2.0f);  // -1.5
}

}  // namespace
}  // namespace kyv::staff
