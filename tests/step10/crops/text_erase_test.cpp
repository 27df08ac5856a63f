#include "step10/crops/text_erase.hpp"

#include <gtest/gtest.h>

#include "staff_fixtures.hpp"

namespace kyv::step10::text_erase {
namespace text_erase_test {
namespace {

using Color = Array3<std::uint8_t>;
using fixtures::fill_box;
using fixtures::lines;
using fixtures::straight_staff;

// A braced pair: upper lines at rows 100..140, lower at 170..210, 10 px
// apart, from column 0 to 400. Text may stand in rows 0..96 (the top line
// less a quarter space).
staff::Staff pair_staff() {
  std::vector<float> ys = lines(100.0f, 10.0f);
  const std::vector<float> lower = lines(170.0f, 10.0f);
  ys.insert(ys.end(), lower.begin(), lower.end());
  staff::Staff s = straight_staff(0.0f, 400.0f, ys);
  s.grand_staff = true;
  return s;
}

Color white_crop() { return Color(260, 420, 3, 255); }

void glyph(Color& crop, std::size_t x, std::size_t top) { fill_box(crop, x, top, x + 5, top + 7, 0); }

bool is_white(const Color& crop, std::size_t x, std::size_t y) { return crop.at(y, x, 0) == 255; }

TEST(TextErase, AFourthGlyphMakesARowOfText) {
  Color three = white_crop();
  for (std::size_t x : {20u, 40u, 60u}) glyph(three, x, 80);
  const Counts none = erase_text(three, pair_staff());
  EXPECT_EQ(none.candidates, 3u);
  EXPECT_EQ(none.glyphs, 0u);
  EXPECT_EQ(none.pixels, 0u);
  EXPECT_FALSE(is_white(three, 22, 83));

  Color four = white_crop();
  for (std::size_t x : {20u, 40u, 60u, 80u}) glyph(four, x, 80);
  const Counts all = erase_text(four, pair_staff());
  EXPECT_EQ(all.candidates, 4u);
  EXPECT_EQ(all.glyphs, 4u);
  EXPECT_EQ(all.pixels, 4u * 48u);  // the halo falls on white paper
  EXPECT_EQ(four, white_crop());
}

TEST(TextErase, RowMembershipIsCountedForEachGlyphAlone) {
  // Reach is 12 units, 120 px: only the third glyph has the other three within it.
  Color crop = white_crop();
  for (std::size_t x : {0u, 30u, 100u, 220u}) glyph(crop, x, 60);
  const Counts c = erase_text(crop, pair_staff());
  EXPECT_EQ(c.glyphs, 1u);
  EXPECT_FALSE(is_white(crop, 2, 63));
  EXPECT_FALSE(is_white(crop, 32, 63));
  EXPECT_TRUE(is_white(crop, 102, 63));
  EXPECT_FALSE(is_white(crop, 222, 63));
}

TEST(TextErase, RowsOverlapByThreeTenthsOfTheSmallerGlyph) {
  for (const auto& [top, erased] : {std::pair<std::size_t, bool>{86, false}, {85, true}}) {
    SCOPED_TRACE(top);
    Color crop = white_crop();
    for (std::size_t x : {20u, 40u, 60u}) glyph(crop, x, 80);  // rows 80..87
    glyph(crop, 80, top);                                      // overlaps by 2 or by 3 of 8 rows
    EXPECT_EQ(erase_text(crop, pair_staff()).glyphs, erased ? 4u : 0u);
  }
}

TEST(TextErase, InkReachingTheStaffOrTooLargeIsNeverText) {
  Color crop = white_crop();
  for (std::size_t x : {20u, 40u, 60u, 80u}) glyph(crop, x, 80);
  glyph(crop, 100, 80);
  fill_box(crop, 103, 88, 104, 130, 0);  // a stem from the fifth glyph into the staff
  fill_box(crop, 150, 30, 400, 33, 0);   // a long slur, 25 units wide
  fill_box(crop, 10, 5, 14, 40, 0);      // a tall stroke, 3.6 units
  const Counts c = erase_text(crop, pair_staff());
  EXPECT_EQ(c.candidates, 4u);
  EXPECT_EQ(c.glyphs, 4u);
  EXPECT_FALSE(is_white(crop, 101, 82));
  EXPECT_FALSE(is_white(crop, 103, 120));
  EXPECT_FALSE(is_white(crop, 200, 31));
  EXPECT_FALSE(is_white(crop, 12, 20));
}

TEST(TextErase, HaloStopsAtTheColumnsLimitAndCountsOnlyWhatItWhitens) {
  Color crop = white_crop();
  for (std::size_t x : {20u, 40u, 60u, 80u}) glyph(crop, x, 89);  // rows 89..96, the limit is 97
  fill_box(crop, 18, 97, 30, 97, 230);                            // pale, not ink: under the limit
  fill_box(crop, 18, 88, 30, 88, 230);                            // pale over the glyph
  const Counts c = erase_text(crop, pair_staff());
  EXPECT_EQ(c.glyphs, 4u);
  EXPECT_EQ(c.pixels, 4u * 48u + 8u);  // columns 19 to 26 of the pale row over the first glyph
  EXPECT_EQ(crop.at(97, 21, 0), 230);
  EXPECT_EQ(crop.at(88, 21, 0), 255);
  EXPECT_EQ(crop.at(88, 28, 0), 230);
}

TEST(TextErase, NothingWithoutSamplesOrPixels) {
  Color crop = white_crop();
  for (std::size_t x : {20u, 40u, 60u, 80u}) glyph(crop, x, 80);
  const Color before = crop;
  const Counts c = erase_text(crop, staff::Staff{});
  EXPECT_EQ(c.glyphs + c.candidates + c.pixels, 0u);
  EXPECT_EQ(crop, before);
  Color empty(0, 0, 3);
  const Counts e = erase_text(empty, pair_staff());
  EXPECT_EQ(e.glyphs + e.candidates + e.pixels, 0u);
  EXPECT_TRUE(erase_dots(crop, staff::Staff{}, {{200.0f, 195.0f, false}}).empty());
  EXPECT_TRUE(erase_dots(empty, pair_staff(), {{200.0f, 195.0f, false}}).empty());
  EXPECT_EQ(crop, before);
}

staff::Note note_at(float x, float y, std::optional<staff::StemDirection> stem) {
  staff::Note n;
  n.head.cx = x;
  n.head.cy = y;
  n.stem_direction = stem;
  return n;
}

TEST(TextErase, LowerHeadsAreTheLowerStaffsNotes) {
  staff::Staff s = pair_staff();
  s.symbols.push_back(note_at(50.0f, 120.0f, std::nullopt));                 // upper staff
  s.symbols.push_back(note_at(80.0f, 195.0f, staff::StemDirection::up));     // lower, stem up
  s.symbols.push_back(note_at(120.0f, 155.0f, staff::StemDirection::down));  // on the seam: lower
  s.symbols.push_back(note_at(900.0f, 195.0f, std::nullopt));                // no sample near
  const std::vector<Head> heads = lower_heads(s);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].x, 80.0f);
  EXPECT_TRUE(heads[0].no_dot_above);
  EXPECT_EQ(heads[1].y, 155.0f);
  EXPECT_FALSE(heads[1].no_dot_above);
}

// A 5 x 5 dot (half a unit each way) centred at (x, y).
void dot(Color& crop, std::size_t x, std::size_t y) { fill_box(crop, x - 2, y - 2, x + 2, y + 2, 0); }

TEST(TextErase, DotsStandFromSixTenthsToTwoUnitsOverTheirHead) {
  struct Case {
    std::size_t x, y;
    bool found;
  };
  // The head stands at (200, 195); the unit is 10 px.
  const Case cases[] = {
      {200, 190, false},  // half a unit over
      {200, 189, true},   // 0.6: the limit is inclusive
      {200, 175, true},   // 2.0: inclusive
      {200, 174, false},  // 2.1
      {204, 185, true},   // 1 over, 0.4 across
      {205, 185, false},  // 0.5 across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Color crop = white_crop();
    dot(crop, c.x, c.y);
    const std::vector<Dot> dots = erase_dots(crop, pair_staff(), {{200.0f, 195.0f, false}});
    if (!c.found) {
      EXPECT_TRUE(dots.empty());
      EXPECT_FALSE(is_white(crop, c.x, c.y));
      continue;
    }
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].x, static_cast<float>(c.x));
    EXPECT_EQ(dots[0].y, static_cast<float>(c.y));
    EXPECT_EQ(dots[0].head_x, 200.0f);
    EXPECT_EQ(crop, white_crop());
  }
}

TEST(TextErase, MatchDotTestsOnlyTheNearestHead) {
  const std::vector<Head> heads = {{200.0f, 195.0f, true}, {230.0f, 195.0f, false}};
  // Nearest is the stem-up head, which takes no dot, though the other would.
  EXPECT_FALSE(match_dot({205.0f, 185.0f, 0.5f, 0.5f, 1.0f}, heads, 10.0f));
  EXPECT_EQ(match_dot({226.0f, 185.0f, 0.5f, 0.5f, 1.0f}, heads, 10.0f), 1u);
  // Size and fill.
  EXPECT_FALSE(match_dot({226.0f, 185.0f, 0.2f, 0.5f, 1.0f}, heads, 10.0f));
  EXPECT_FALSE(match_dot({226.0f, 185.0f, 0.5f, 0.8f, 1.0f}, heads, 10.0f));
  EXPECT_FALSE(match_dot({226.0f, 185.0f, 0.5f, 0.5f, 0.5f}, heads, 10.0f));
  EXPECT_FALSE(match_dot({226.0f, 185.0f, 0.5f, 0.5f, 1.0f}, heads, 0.0f));
  EXPECT_FALSE(match_dot({226.0f, 185.0f, 0.5f, 0.5f, 1.0f}, {}, 10.0f));
}

TEST(TextErase, ADotsRimGoesWithItUnlessOtherInkIsNear) {
  Color crop = white_crop();
  fill_box(crop, 197, 182, 203, 188, 220);  // pale rim
  dot(crop, 200, 185);
  fill_box(crop, 204, 150, 204, 189, 0);  // a stem against the rim
  ASSERT_EQ(erase_dots(crop, pair_staff(), {{200.0f, 195.0f, false}}).size(), 1u);
  EXPECT_EQ(crop.at(185, 200, 0), 255);
  EXPECT_EQ(crop.at(182, 197, 0), 255);  // rim, far from the stem
  EXPECT_EQ(crop.at(185, 203, 0), 220);  // rim next to the stem stays
  EXPECT_EQ(crop.at(185, 204, 0), 0);    // and so does the stem
}

TEST(TextErase, DotsInColumnsOfFiveLinesArePassedOver) {
  // Ten lines from column 150 on; five to the left of it.
  std::vector<float> ten = lines(100.0f, 10.0f);
  const std::vector<float> lower = lines(170.0f, 10.0f);
  ten.insert(ten.end(), lower.begin(), lower.end());
  staff::Staff s = straight_staff(0.0f, 140.0f, lines(100.0f, 10.0f));
  const staff::Staff right = straight_staff(150.0f, 400.0f, ten);
  s.samples.insert(s.samples.end(), right.samples.begin(), right.samples.end());
  Color crop = white_crop();
  dot(crop, 142, 185);
  EXPECT_TRUE(erase_dots(crop, s, {{142.0f, 195.0f, false}}).empty());
  dot(crop, 300, 185);
  EXPECT_EQ(erase_dots(crop, s, {{142.0f, 195.0f, false}, {300.0f, 195.0f, false}}).size(), 1u);
}

}  // namespace
}  // namespace text_erase_test
}  // namespace kyv::step10::text_erase
