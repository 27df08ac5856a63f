#include "staff/notes/head_attachment.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace head_attachment_test {
namespace {

using testing::fill;
using testing::staff_at;

const NotesAttachmentNumbers& numbers() { return step8_attach_notes_thresholds(); }

NoteheadWithStem head_at(float cx, float cy, float w = 12.0f, float h = 10.0f) {
  NoteheadWithStem r;
  r.head = testing::ellipse(cx, cy, w, h);
  return r;
}

std::vector<const Note*> notes(const Staff& s) { return s.get_notes(); }

// A five-line staff from x = 100 to 500, sampled every 50 px, lines 10 px apart.
Staff staff_from(float top) { return staff_at({100, 150, 200, 250, 300, 350, 400, 450, 500}, top, 10); }

TEST(HeadAttachment, NoHeadsOrNoStavesChangeNothing) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  std::vector<Staff> staves{staff_from(100)};
  std::vector<ClumpCut> log;
  attach_heads(staves, {}, mask, {}, numbers(), log);
  EXPECT_TRUE(staves[0].symbols.empty());
  std::vector<Staff> none;
  attach_heads(none, {head_at(300, 120)}, mask, {}, numbers(), log);
  EXPECT_TRUE(log.empty());
}

TEST(HeadAttachment, AHeadHeldByTwoStavesIsANoteOnEach) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  // Zones [60, 180] and [160, 280] overlap; the head at 170 lies in both.
  std::vector<Staff> staves{staff_from(100), staff_from(200)};
  std::vector<ClumpCut> log;
  NoteheadWithStem head = head_at(300, 170);
  head.stem = testing::box(306, 150, 2, 40);
  head.stem_direction = StemDirection::up;
  attach_heads(staves, {head}, mask, {}, numbers(), log);
  ASSERT_EQ(notes(staves[0]).size(), 1u);
  ASSERT_EQ(notes(staves[1]).size(), 1u);
  EXPECT_EQ(notes(staves[0])[0]->staff_position, -5);  // three units under the bottom line
  EXPECT_EQ(notes(staves[1])[0]->staff_position, 15);  // three units over the top line
  EXPECT_EQ(notes(staves[1])[0]->stem_direction, StemDirection::up);
  EXPECT_TRUE(notes(staves[1])[0]->stem);
  EXPECT_FALSE(notes(staves[0])[0]->beam_right);
  EXPECT_FALSE(notes(staves[0])[0]->brackets);
  EXPECT_TRUE(log.empty());
}

// Staff lines 100 to 140 (u = 10): its zone ends 40 px under the bottom line, at 180.
TEST(HeadAttachment, TheFarHeadOfAnOctaveJoinsPastTheZone) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  struct Case {
    float past_units, side_units;
    bool octave_rule, other_staff, taken;
  };
  for (const Case c :
       {Case{1.4f, 0.0f, true, false, true}, Case{1.6f, 0.0f, true, false, false}, Case{1.4f, 0.6f, true, false, false},
        Case{1.4f, 0.0f, false, false, false}, Case{1.4f, 0.0f, true, true, false}}) {
    std::vector<Staff> staves{staff_from(100)};
    // A staff whose zone starts at 185 holds the far head itself.
    if (c.other_staff) staves.push_back(staff_from(225));
    const float far_y = 180.0f + 10.0f * c.past_units;
    std::vector<NoteheadWithStem> heads{head_at(300, far_y - 35.0f), head_at(300 + 10.0f * c.side_units, far_y)};
    StaffSwitches sw;
    sw.head_octave_beyond = c.octave_rule;
    std::vector<ClumpCut> log;
    attach_heads(staves, heads, mask, sw, numbers(), log);
    EXPECT_EQ(notes(staves[0]).size(), c.taken ? 2u : 1u) << c.past_units << " " << c.side_units;
  }
}

TEST(HeadAttachment, AOneLineStaffTakesNoHeadOutsideItsZone) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  Staff line = staff_from(100);
  line.mark_one_line_percussion();
  const float zone_end = line.printed_line_y() + line.height;
  std::vector<Staff> staves{line};
  std::vector<ClumpCut> log;
  attach_heads(staves, {head_at(300, zone_end - 10), head_at(300, zone_end + 14)}, mask, {}, numbers(), log);
  EXPECT_EQ(notes(staves[0]).size(), 1u);
}

TEST(HeadAttachment, PiecesOfImplausibleSizeAreDropped) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  Staff staff = staff_from(100);
  staff.unit = 100.0f;  // no cut at this unit; the samples' unit of 10 judges the sizes
  std::vector<Staff> staves{staff};
  std::vector<ClumpCut> log;
  attach_heads(staves, {head_at(200, 120, 12, 21), head_at(300, 120, 29, 10), head_at(400, 120, 4, 10)}, mask, {},
               numbers(), log);
  ASSERT_EQ(notes(staves[0]).size(), 1u);  // 2.1 units high and 0.4 wide go; 2.9 wide stays
  EXPECT_FLOAT_EQ(notes(staves[0])[0]->head.cx, 300.0f);
}

TEST(HeadAttachment, AClumpCutInThreeIsLoggedOnceAndGivesThreeNotes) {
  Array2<std::uint8_t> mask(400, 600, 0);
  fill(mask, 294, 106, 306, 135);  // ink rows 106..134, trimmed to 105..135: three units
  std::vector<Staff> staves{staff_from(100)};
  std::vector<ClumpCut> log;
  attach_heads(staves, {head_at(300, 120, 12, 30), head_at(400, 120)}, mask, {}, numbers(), log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].staff, 0u);
  EXPECT_EQ(log[0].pieces.size(), 3u);
  EXPECT_FLOAT_EQ(log[0].clump.head.height, 30.0f);
  const auto n = notes(staves[0]);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0]->staff_position, 7);  // on the lines at 110, 120 and 130, top first
  EXPECT_EQ(n[1]->staff_position, 5);
  EXPECT_EQ(n[2]->staff_position, 3);
}

// The two thick sides of a whole note's head (u = 10: each 6 px wide, 9 px
// high) become one head without a stem, when they stand side by side at one
// height; a head of full width, a wider gap or another height keeps them
// apart.
TEST(HeadAttachment, TheTwoSidesOfAWholeNoteAreOneHead) {
  const Array2<std::uint8_t> mask(400, 600, 0);
  struct Case {
    const char* what;
    float right_x, right_y, right_w;
    std::size_t notes;
  };
  for (const Case c :
       {Case{"sides 9 px apart", 310, 120, 6, 1}, Case{"sides 12 px apart", 313, 120, 6, 2},
        Case{"one side 5 px lower", 310, 125, 6, 2}, Case{"a side beside a whole head", 313, 120, 12, 2}}) {
    SCOPED_TRACE(c.what);
    std::vector<Staff> staves{staff_from(100)};
    std::vector<ClumpCut> log;
    NoteheadWithStem left = head_at(295, 120, 6, 9);
    left.stem = testing::box(289, 100, 2, 40);  // the nearest stem within reach
    left.stem_direction = StemDirection::up;
    attach_heads(staves, {head_at(c.right_x, c.right_y, c.right_w, 9), left, head_at(400, 120)}, mask, {}, numbers(),
                 log);
    const auto n = notes(staves[0]);
    ASSERT_EQ(n.size(), c.notes + 1);
    if (c.notes != 1) continue;
    const Note* whole = n[0]->head.cx < 350 ? n[0] : n[1];
    EXPECT_FLOAT_EQ(whole->head.cx, 302.5f);  // 292 to 313
    EXPECT_FLOAT_EQ(whole->head.width, 21.0f);
    EXPECT_EQ(whole->staff_position, 5);
    EXPECT_FALSE(whole->stem);
    EXPECT_FALSE(whole->stem_direction);
  }
}

}  // namespace
}  // namespace head_attachment_test
}  // namespace kyv::staff
