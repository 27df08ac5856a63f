// One-line percussion staves: the clef box, the drawn lines and the
// unpitched stream, on drawn crops of a unit of 10 px.
#include "step10/crops/perc_staff.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace perc_staff_test {
namespace {

using fixtures::ink_box;
using fixtures::white_page;
using music::EncodedSymbol;
using music::SymbolStream;

// One staff space in pixels. The expected boxes and rows below are literal numbers worked out for
// 10, so changing it means working them out again.
constexpr float kUnit = 10.0f;

// A pixel passes only with all three channels at exactly 0, so grey or coloured ink does not count
// as black.
bool black(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c) {
  return image.at(r, c, 0) == 0 && image.at(r, c, 1) == 0 && image.at(r, c, 2) == 0;
}

// A crop 100 x 200 with the printed line at rows 50 and 51.
Array3<std::uint8_t> crop_with_line() {
  Array3<std::uint8_t> crop = white_page(100, 200);
  ink_box(crop, 0, 50, 199, 51);
  return crop;
}

// The samples carry five lines with the printed one in the middle: printed_y 50 gives lines at 30,
// 40, 50, 60 and 70. The other four are where perc_prepare_staff is expected to draw.
staff::Staff one_line_staff(float printed_y) {
  staff::Staff s = fixtures::straight_staff(0, 199, fixtures::lines(printed_y - 2 * kUnit, kUnit));
  s.kind = staff::StaffKind::one_line;
  return s;
}

// Each one-line staff must come out in a system of its own, whether it stood first or last among
// its neighbours, and the five-line staves must be gone.
TEST(OneLineStaves, EachOneLineStaffStandsAloneInPageOrder) {
  staff::Staff a = one_line_staff(50), b = one_line_staff(250);
  const staff::Staff plain = fixtures::straight_staff(0, 100, fixtures::lines(120, kUnit));
  EXPECT_TRUE(one_line_staves(fixtures::systems_of({{plain}, {plain}})).empty());
  // min_y serves as a label here: 1 and 2 tell the two staves apart in the output and show their
  // order.
  a.min_y = 1;
  b.min_y = 2;
  const auto out = one_line_staves(fixtures::systems_of({{a, plain}, {plain}, {plain, b}}));
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(out[i].staves.size(), 1u);
    EXPECT_EQ(out[i].staves[0].min_y, static_cast<float>(i + 1));
  }
}

// One drawn crop and the answer expected for it; an empty box means that no clef is found.
struct ClefCase {
  const char* name;
  std::vector<std::array<int, 2>> columns;  // inclusive column runs drawn from row 40 to 60
  std::array<std::uint8_t, 3> bytes;        // in the crop's blue-first order
  std::optional<ClefBox> box;               // with the margin of 0.75 u: a pad of 8 px
};

// The box is the run's extent plus 8 px on each side, cut off at the crop's edge. Columns 20 to 30
// and rows 40 to 60 give 12..38 and 32..68; a run starting at column 5 would give -3 and is held
// at 0.
TEST(ClefBox, FindsTheClefRunNearTheLeftEdge) {
  const std::array<std::uint8_t, 3> k{0, 0, 0};
  // The limits in numbers: columns 20 to 80 make 61, over the 50 of 5 u. Between columns 10 and 21
  // lie ten white ones, exactly one unit, and the runs join; with eleven, the box ends at 10 + 8 =
  // 18.
  const std::vector<ClefCase> cases = {
      {"at 2 u", {{20, 30}}, k, ClefBox{12, 32, 38, 68}},
      {"at 3.5 u", {{35, 45}}, k, std::nullopt},
      {"wider than 5 u", {{20, 80}}, k, std::nullopt},
      {"a gap of one unit joins", {{5, 10}, {21, 24}}, k, ClefBox{0, 32, 32, 68}},
      {"a gap one column longer ends the run", {{5, 10}, {22, 25}}, k, ClefBox{0, 32, 18, 68}},
      // RGB (0, 100, 255) is ink, RGB (255, 100, 0) is not.
      {"blue ink", {{20, 30}}, {255, 100, 0}, ClefBox{12, 32, 38, 68}},
      {"orange is no ink", {{20, 30}}, {0, 100, 255}, std::nullopt},
  };
  for (const ClefCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The printed line crosses every column, gaps included. Its ink must not count as clef ink, or
    // the longer gap could never end a run.
    Array3<std::uint8_t> crop = crop_with_line();
    for (const auto& run : c.columns)
      for (int y = 40; y <= 60; ++y)
        for (int x = run[0]; x <= run[1]; ++x)
          for (std::size_t ch = 0; ch < 3; ++ch)
            crop.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x), ch) = c.bytes[ch];
    EXPECT_EQ(clef_box_of(crop, 50.0f, kUnit, 0.75f), c.box);
  }
}

// A unit that is zero, negative or not a number must give no box. NaN needs its own case because
// it compares false with everything, so a plain test for unit <= 0 lets it through.
TEST(ClefBox, RefusesADegenerateUnitOrImage) {
  const Array3<std::uint8_t> crop = crop_with_line();
  for (float unit : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(clef_box_of(crop, 50.0f, unit, 0.75f), std::nullopt);
  // An array without pixels, then one of the right size with a single channel: both must be
  // refused before three channels are read.
  EXPECT_EQ(clef_box_of(Array3<std::uint8_t>(), 50.0f, kUnit, 0.75f), std::nullopt);
  EXPECT_EQ(clef_box_of(Array3<std::uint8_t>(100, 200, 1, 0), 50.0f, kUnit, 0.75f), std::nullopt);
  // A printed line far outside the crop gives no band.
  EXPECT_EQ(clef_box_of(crop, 1e9f, kUnit, 0.75f), std::nullopt);
}

// The box is inclusive at both ends: columns 12 and 38 turn white while 11 and 39 keep the line.
// The stretch of printed line inside the box is whitened along with the clef.
TEST(PercClefBox, WhitensTheBoxAndLogsIt) {
  Array3<std::uint8_t> crop = crop_with_line();
  ink_box(crop, 20, 40, 30, 60);
  // Capturing has to start before the call; GetCapturedStderr ends it and hands back the text,
  // which is compared to the last character, newline included.
  testing::internal::CaptureStderr();
  perc_clef_box(crop, one_line_staff(50), true, 0.75f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "perc clef_box x=12..38 y=32..68 printed_y=50.0 unit=10.0\n");
  for (std::size_t y = 32; y <= 68; ++y)
    for (std::size_t x = 12; x <= 38; ++x) ASSERT_EQ(crop.at(y, x, 0), 255) << y << "," << x;
  EXPECT_TRUE(black(crop, 50, 39));  // the printed line beyond the box stays
  EXPECT_TRUE(black(crop, 50, 11));
}

// The rows of column 100 that are black.
std::vector<std::size_t> black_rows(const Array3<std::uint8_t>& crop) {
  std::vector<std::size_t> rows;
  for (std::size_t y = 0; y < crop.rows; ++y)
    if (black(crop, y, 100)) rows.push_back(y);
  return rows;
}

// Lines are drawn 10 and 20 rows either side of the printed one, which keeps its own rows. Three
// rows lie around the centre, as 29 to 31 around 30; two rows are the centre and the one below it,
// 30 and 31.
TEST(PercPrepareStaff, DrawsTheFourLinesAtTheirThickness) {
  struct Case {
    const char* name;
    int line_top, line_bottom;  // the printed line's rows in the crop
    std::uint64_t thickness;    // the option
    std::int32_t top;           // the crop's first row in the staff's frame
    std::vector<std::size_t> rows;
  };
  // A thickness of 0 asks for the printed line to be measured; any other value is taken as given,
  // so the first case draws three rows beside a printed line of two.
  const std::vector<Case> cases = {
      {"three rows as asked", 50, 51, 3, 0, {29, 30, 31, 39, 40, 41, 50, 51, 59, 60, 61, 69, 70, 71}},
      {"measured two rows", 50, 51, 0, 0, {30, 31, 40, 41, 50, 51, 60, 61, 70, 71}},
      {"measured one row", 50, 50, 0, 0, {30, 40, 50, 60, 70}},
      // Four rows everywhere is no line to measure: the fallback of 2, centred on the darkest row 49.
      {"too thick to measure", 49, 52, 0, 0, {29, 30, 39, 40, 49, 50, 51, 52, 59, 60, 69, 70}},
      {"the crop starts lower in the staff", 50, 51, 0, 20, {30, 31, 40, 41, 50, 51, 60, 61, 70, 71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array3<std::uint8_t> crop = white_page(100, 200);
    ink_box(crop, 0, c.line_top, 199, c.line_bottom);
    // The staff is moved down by the same amount as the crop's first row. With top 20 the printed
    // line is at 70 in the staff's frame and 70 - 20 = 50 in the crop, so the rows match the case
    // with top 0.
    perc_prepare_staff(crop, one_line_staff(50.0f + static_cast<float>(c.top)), c.thickness, c.top);
    EXPECT_EQ(black_rows(crop), c.rows);
    // Two pixels short of each edge.
    EXPECT_FALSE(black(crop, 30, 1));
    // Row 30 belongs to the uppermost drawn line in each case, so it shows where drawn lines start
    // and end: columns 2 to 197 of 200.
    EXPECT_TRUE(black(crop, 30, 2));
    EXPECT_TRUE(black(crop, 30, 197));
    EXPECT_FALSE(black(crop, 30, 198));
  }
}

TEST(PercPrepareStaff, LeavesACropItCannotMeasureAsItWas) {
  const Array3<std::uint8_t> before = crop_with_line();
  Array3<std::uint8_t> crop = before;
  perc_prepare_staff(crop, staff::Staff(), 0, 0);  // no samples: no printed line
  EXPECT_EQ(crop.data, before.data);
  // With no rows there is nothing to measure or draw on, and the call must return without touching
  // a pixel.
  Array3<std::uint8_t> empty;
  perc_prepare_staff(empty, one_line_staff(50), 0, 0);
  EXPECT_EQ(empty.rows, 0u);
}

// The pitch and "upper" are real values on purpose of the comparison: perc_decode must turn both
// into "_".
EncodedSymbol note(const char* rhythm, const char* pitch = "C4") { return {rhythm, pitch, "_", "_", "upper"}; }

// Joins four fields into one string, so that a mismatch prints readably.
std::vector<std::string> texts(const SymbolStream& s) {
  std::vector<std::string> out;
  for (const EncodedSymbol& e : s) out.push_back(e.rhythm + "/" + e.pitch + "/" + e.lift + "/" + e.position);
  return out;
}

// The start and end marks, clef, key signature and newline are dropped. A chord sign survives only
// between two notes: the one before the rest and the one after the barline go. E5 and G5 both
// become "_", yet both strokes stay.
TEST(PercDecode, KeepsRhythmBarsMetersAndChordsStruckTogether) {
  const SymbolStream in = {EncodedSymbol("BOS"),
                           note("clef_G2"),
                           EncodedSymbol("keySignature_1"),
                           EncodedSymbol("timeSignature_4/4"),
                           note("note_4", "E5"),
                           EncodedSymbol("chord"),
                           note("note_4", "G5"),
                           EncodedSymbol("chord"),
                           note("rest_4"),
                           EncodedSymbol("barline"),
                           EncodedSymbol("chord"),
                           note("note_2"),
                           EncodedSymbol("newline"),
                           EncodedSymbol("EOS")};
  EXPECT_EQ(texts(perc_decode(in)),
            (std::vector<std::string>{"timeSignature_4/4/././.", "note_4/_/_/_", "chord/././.", "note_4/_/_/_",
                                      "rest_4/_/_/_", "barline/././.", "note_2/_/_/_"}));
  EXPECT_TRUE(perc_decode({}).empty());
}

// bars counts the barline signs, not the stretches of music between them: one barline between two
// notes gives 1. An empty stream still yields a full line, with nothing after tokens=.
TEST(PercDecode, TheLogCountsBarsAndJoinsTheRhythms) {
  const SymbolStream s = {note("note_4"), EncodedSymbol("barline"), note("note_2")};
  EXPECT_EQ(perc_decode_line(3, s), "perc decode i=3 bars=1 tokens=note_4,barline,note_2");
  EXPECT_EQ(perc_decode_line(0, {}), "perc decode i=0 bars=0 tokens=");
  testing::internal::CaptureStderr();
  // With false nothing may be written; the captured text below holds a single line, from the
  // second call.
  perc_decode_log(3, s, false);
  perc_decode_log(3, s, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "perc decode i=3 bars=1 tokens=note_4,barline,note_2\n");
}

}  // namespace
}  // namespace perc_staff_test
}  // namespace kyv::step10
