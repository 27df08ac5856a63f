/*
 * Feeds collect_heads a hand-built staff of three notes and a rest and checks the flat Head
 * records that come back. The rest yields no head, and the notes are reordered by x and then y, so
 * each expectation below addresses a head by its sorted place rather than its place in the
 * symbols.
 */
#include "step10/note_heads.hpp"

#include <gtest/gtest.h>

#include "staff_fixtures.hpp"

namespace kyv::step10::pitch_geometry {
namespace {

// The position is given apart from y, so a test can tell a copied position from one worked out
// from the height.
staff::Note note(float x, float y, std::int32_t position) {
  staff::Note n;
  n.head = geometry::RotatedBoundingBox::create(Point{x, y}, {10.0f, 8.0f}, 0.0f);
  n.staff_position = position;
  return n;
}

TEST(NoteHeads, EveryNoteLeftToRightWithItsStemsAndBeams) {
  staff::Staff s = fixtures::straight_staff(0, 300, fixtures::lines(100, 10));
  EXPECT_TRUE(collect_heads(s).empty());

  staff::Note stemmed = note(200, 120, 5);
  stemmed.stem = geometry::RotatedBoundingBox::create(Point{205, 100}, {2.0f, 30.0f}, 0.0f);
  stemmed.stem_direction = staff::StemDirection::up;
  stemmed.second_stem = geometry::RotatedBoundingBox::create(Point{195, 140}, {2.0f, 30.0f}, 0.0f);
  stemmed.beam_right = 2;
  stemmed.second_beam_right = 1;
  stemmed.brackets = true;
  staff::Note sideways = note(100, 140, 1);
  sideways.second_stem = stemmed.second_stem;  // no direction: no second direction either
  sideways.beam_stem = 1;
  s.symbols = {stemmed, staff::Rest{}, sideways, note(100, 110, 7)};

  const std::vector<Head> heads = collect_heads(s);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0].y, 110.0f);  // x first, then y
  EXPECT_EQ(heads[1].position, 1);
  EXPECT_EQ(heads[1].second_stem_direction, std::nullopt);
  EXPECT_EQ(heads[1].beam_side, 1);
  const Head& h = heads[2];
  EXPECT_EQ(h.x, 200.0f);
  // Up reads as 0. The second direction was never set on the note: it comes out as 1, the opposite
  // of the first.
  EXPECT_EQ(h.stem_direction, 0);
  EXPECT_EQ(h.second_stem_direction, 1);
  ASSERT_TRUE(h.stem);
  EXPECT_FLOAT_EQ(h.stem->x, 205.0f);
  // The stem box is centred on y 100 and 30 tall, so it runs from 100 - 15 = 85 to 100 + 15 = 115.
  EXPECT_FLOAT_EQ(h.stem->top, 85.0f);
  EXPECT_FLOAT_EQ(h.stem->bottom, 115.0f);
  EXPECT_EQ(h.stem_beams, 2);
  EXPECT_EQ(h.second_stem_beams, 1);
  EXPECT_TRUE(h.parenthesised);
}

}  // namespace
}  // namespace kyv::step10::pitch_geometry
