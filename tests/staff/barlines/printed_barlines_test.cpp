// The bar lines printed through a system: the verdict's readings, the box
// clusters and the ink rescues, and what is written onto the staves.
#include "staff/barlines/printed_barlines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::ink;
using testing::spanning;
using testing::staff_at;
using testing::white_page;

// Staves of unit 10 from x 100 to 900, tops at the given rows.
MultiStaff system_at(std::initializer_list<float> tops) {
  std::vector<Staff> staves;
  // Each staff is 40 high, so tops 100 and 200 give bands 100..140 and 200..240 and a system frame
  // 140 high. The numbers in the tests below rest on this.
  for (float top : tops) staves.push_back(staff_at({100, 300, 500, 700, 900}, top, 10));
  return MultiStaff(std::move(staves), std::vector<RotatedBoundingBox>{});
}

// Without a page only the boxes can speak; the ink readings need the pixels. `aside` holds boxes
// that were taken out of the bar-line boxes, for instance by a stem.
PrintedBarlines read(const MultiStaff& system, const std::vector<RotatedBoundingBox>& boxes,
                     const Array3<std::uint8_t>* page = nullptr, const std::vector<RotatedBoundingBox>& aside = {}) {
  return printed_barlines_of_system(system, boxes, page, aside, StaffSwitches{}, true);
}

TEST(BarlineVerdict, EachReadingAndWhatItNeeds) {
  using R = BarlineReading;
  // A span of 100 in a height of 140 is too short for the envelope, and the other fields keep
  // their defaults, so the base gives no reading and each case turns on the fields it edits.
  BarlineFacts base;
  base.height = 140;
  base.span = 100;
  base.bands = 2;
  // Edits a copy, so no case leaks into the next.
  auto with = [&](auto edit) {
    BarlineFacts f = base;
    edit(f);
    return f;
  };
  // Comparisons with NaN are false, so thresholds written as "at least" refuse a measure that
  // could not be taken. A test turned round to "not less than" would let it through.
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    BarlineFacts facts;
    bool set_aside, ink_mode;
    // The thresholds are tried at their edge: a span of 136.5 in 140 is a share of 0.975 and is
    // read, while 136.4 is not; the cover and ink shares are accepted at 0.95.
    std::optional<R> reading;
  } cases[] = {
      {"nothing", base, true, true, std::nullopt},
      {"envelope", with([](BarlineFacts& f) { f.span = 136.5f; }), false, false, R::envelope},
      {"short of the envelope", with([](BarlineFacts& f) { f.span = 136.4f; }), false, false, std::nullopt},
      {"broken", with([](BarlineFacts& f) { f.min_band_cover = 0.95f; }), false, false, R::broken_bar_line},
      {"broken over one band", with([](BarlineFacts& f) {
         // Even full cover is no broken bar line over a single band; the reading needs at least
         // two.
         f.min_band_cover = 1;
         f.bands = 1;
       }),
       false, false, std::nullopt},
      {"dashed", with([](BarlineFacts& f) {
         f.dashed = true;
         f.boxes = 2;
       }),
       false, false, R::dashed},
      {"dashed one box", with([](BarlineFacts& f) {
         f.dashed = true;
         f.boxes = 1;
       }),
       false, false, std::nullopt},
      {"under stems", with([](BarlineFacts& f) { f.stem_band_cover = 0.95f; }), true, false, R::under_stems},
      {"stems not set aside", with([](BarlineFacts& f) { f.stem_band_cover = 1; }), false, false, std::nullopt},
      {"lost segment", with([](BarlineFacts& f) {
         // Three bands are the least for this rescue: with the default two, the next case is
         // refused even at full ink.
         f.bands = 3;
         f.lost_band_ink = 0.95f;
       }),
       false, false, R::lost_segment_ink},
      {"lost segment of two", with([](BarlineFacts& f) { f.lost_band_ink = 1; }), false, false, std::nullopt},
      {"ink column", with([](BarlineFacts& f) {
         f.ink_cover = 0.95f;
         f.gap_ink = 0.95f;
       }),
       false, true, R::ink_column},
      {"ink column, gaps blank", with([](BarlineFacts& f) {
         // Ink through the staves alone is not enough, since the gaps between them must be inked
         // too.
         f.ink_cover = 1;
         f.gap_ink = 0.5f;
       }),
       false, true, std::nullopt},
      {"ink column outside its mode", with([](BarlineFacts& f) { f.ink_cover = 1; }), false, false, std::nullopt},
      {"not a number", with([](BarlineFacts& f) {
         f.min_band_cover = nan;
         f.span = nan;
       }),
       false, false, std::nullopt},
      {"lone staff", with([](BarlineFacts& f) {
         f.lone_staff_system = true;
         f.bands = 1;
         f.min_band_cover = 0.95f;
       }),
       false, false, R::lone_staff},
      {"lone staff asks nothing else", with([](BarlineFacts& f) {
         // For a lone staff only the cover of its band counts. The span fills the whole height
         // here and still gives nothing, because the band cover was left at its default.
         f.lone_staff_system = true;
         f.span = 140;
       }),
       false, false, std::nullopt},
      {"lone among one-line staves", with([](BarlineFacts& f) {
         f.lone_among_one_line = true;
         f.bands = 1;
         f.min_band_cover = 1;
       }),
       false, false, R::lone_staff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(barline_verdict(c.facts, c.set_aside, c.ink_mode), c.reading);
  }
  EXPECT_EQ(barline_reading_name(R::broken_bar_line), "broken_bar_line");
  EXPECT_EQ(barline_reading_name(R::lone_staff), "lone_staff");
  // A value outside the named readings gives an empty name.
  EXPECT_EQ(barline_reading_name(static_cast<R>(7)), "");
}

// Boxes are taken from left to right whatever order they come in: 19 is handed over first and
// still ends up in the second cluster. Measuring from the mean keeps a chain of close boxes from
// drifting on without end.
TEST(BarlineClusters, JoinWithinTheToleranceOfTheirMeanSoFar) {
  // 16 is 4 from the mean 12 of 10 and 14; 19 is 3 from 16 but 5.67 from
  // the mean 13.33, and opens a cluster of its own.
  const auto clusters = cluster_barline_boxes({{19, 0, 1}, {10, 0, 1}, {16, 0, 1}, {14, 0, 1}}, 5);
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0].size(), 3u);
  EXPECT_FLOAT_EQ(clusters[1][0].x, 19);
  EXPECT_EQ(cluster_barline_boxes({{10, 0, 1}, {15, 0, 1}}, 5).size(), 1u);  // inclusive
}

TEST(PrintedBarlines, AnEnvelopeAndABrokenBarLineAreBothRead) {
  // Staves at 100..140 and 200..240: the frame is 140 high.
  const MultiStaff system = system_at({100, 200});
  // x 300: one box over both staves. x 500: one box per staff, each short of
  // its band by 2 px, so that the span misses the envelope (136 < 136.5) but
  // each band is covered 0.95. x 700: the same boxes 3 px short.
  const PrintedBarlines r = read(system, {spanning(300, 100, 240), spanning(500, 102, 140), spanning(500, 200, 238),
                                          spanning(700, 103, 140), spanning(700, 200, 237)});
  EXPECT_EQ(r.printed, (std::vector<float>{300, 500}));
  ASSERT_EQ(r.rejects.size(), 1u);
  EXPECT_FLOAT_EQ(r.rejects[0].x, 700);
  // The boxes at 700 run from 103 to 237, a span of 134. They cover 37 + 37 = 74 rows of the
  // frame, and 37 of the 40 rows in each band, which is 0.925 and below the 0.95 needed.
  EXPECT_FLOAT_EQ(r.rejects[0].span_share, 134.0f / 140.0f);
  EXPECT_FLOAT_EQ(r.rejects[0].covered_share, 74.0f / 140.0f);
  EXPECT_FLOAT_EQ(r.rejects[0].min_band_cover, 0.925f);
  // Both bands have a box here, only a short one, so no segment counts as lost.
  EXPECT_FALSE(r.rejects[0].one_segment_lost);
  EXPECT_EQ(printed_barlines_from_boxes(system, {spanning(300, 100, 240)}), std::vector<float>{300});
}

TEST(PrintedBarlines, TheTwoUnitEdgeIsInclusive) {
  // The inner edges stand at 120 and 880.
  const MultiStaff system = system_at({100, 200});
  const PrintedBarlines r = read(system, {spanning(119.9f, 100, 240), spanning(120, 100, 240), spanning(880, 100, 240),
                                          spanning(880.1f, 100, 240)});
  // The positions come back as exactly 120 and 880, so the boxes a tenth of a pixel outside the
  // edges are not averaged into them.
  EXPECT_EQ(r.printed, (std::vector<float>{120, 880}));
}

// Two of three bands are covered by boxes. Without a page that is no bar line, but the column is
// kept both as a witness and among the rejects.
TEST(PrintedBarlines, ALostSegmentIsAWitnessUnlessThePageInksIt) {
  const MultiStaff system = system_at({100, 200, 300});
  const std::vector<RotatedBoundingBox> boxes{spanning(500, 100, 140), spanning(500, 200, 240)};
  const PrintedBarlines lost = read(system, boxes);
  EXPECT_TRUE(lost.printed.empty());
  EXPECT_EQ(lost.one_segment_lost, std::vector<float>{500});
  ASSERT_EQ(lost.rejects.size(), 1u);
  EXPECT_TRUE(lost.rejects[0].one_segment_lost);

  // The third staff's segment stands on the page half a unit off the column.
  Array3<std::uint8_t> page = white_page(400, 1000);
  ink(page, 505, 300, 506, 341);
  const PrintedBarlines found = read(system, boxes, &page);
  // The rescued bar line keeps the x of its boxes, not that of the ink at 505, and it leaves the
  // witness and reject lists.
  EXPECT_EQ(found.printed, std::vector<float>{500});
  EXPECT_EQ(found.lost_segment_ink, std::vector<float>{500});
  EXPECT_TRUE(found.one_segment_lost.empty());
  EXPECT_TRUE(found.rejects.empty());

  // With two staves one lost segment is never rescued.
  const MultiStaff two = system_at({100, 300});
  Array3<std::uint8_t> two_page = white_page(400, 1000);
  // The ink stands right on the column and fills the second band, so the number of staves is what
  // refuses it.
  ink(two_page, 500, 300, 501, 341);
  EXPECT_TRUE(read(two, {spanning(500, 100, 140)}, &two_page).printed.empty());
}

TEST(PrintedBarlines, SetAsideBoxesCountOnlyUnderTheirSwitch) {
  const MultiStaff system = system_at({100, 200});
  // A stem took the upper segment's box; the lower one is a bar-line box.
  const std::vector<RotatedBoundingBox> boxes{spanning(400, 200, 240)};
  const std::vector<RotatedBoundingBox> aside{spanning(400, 100, 140), spanning(600, 100, 240)};
  const PrintedBarlines r = read(system, boxes, nullptr, aside);
  // At 400 the two kinds of box only cover both bands together; at 600 the box set aside does so
  // alone. Both are reported as read under stems.
  EXPECT_EQ(r.printed, (std::vector<float>{400, 600}));
  EXPECT_EQ(r.under_stems, (std::vector<float>{400, 600}));

  std::vector<MultiStaff> page{system};
  StaffSwitches off;
  off.bar_line_under_stems = false;
  read_printed_barlines(page, boxes, off, nullptr, aside);
  // With the switch off, the remaining box at 400 covers one band of two. The staff then gets an
  // empty list, which differs from an unset one: the system was read and nothing was found.
  EXPECT_EQ(page[0].staves[0].printed_barlines, std::vector<float>{});
}

TEST(PrintedBarlines, AnInkColumnThroughEveryBandIsRead) {
  const MultiStaff system = system_at({100, 200});
  Array3<std::uint8_t> page = white_page(300, 1000);
  // The column runs through both bands and the gap between them, and no box stands near it.
  ink(page, 640, 100, 642, 241);
  const PrintedBarlines r = read(system, {spanning(300, 100, 240)}, &page);
  EXPECT_EQ(r.printed, (std::vector<float>{300, 640}));
  EXPECT_EQ(r.ink_column, std::vector<float>{640});
  // Off, the column is not read.
  StaffSwitches off;
  off.bar_line_ink_column = false;
  off.bar_line_faint_column = false;
  EXPECT_EQ(printed_barlines_of_system(system, {spanning(300, 100, 240)}, &page, {}, off, true).printed,
            std::vector<float>{300});
}

TEST(PrintedBarlines, AFaintColumnIsOnlyAWitness) {
  const MultiStaff system = system_at({100, 200});
  Array3<std::uint8_t> page = white_page(300, 1000);
  // Staff lines for the paper and line greys, and a grey column at 450.
  for (float top : {100, 200})
    for (int k = 0; k < 5; ++k) ink(page, 100, static_cast<int>(top) + 10 * k, 901, static_cast<int>(top) + 10 * k + 1);
  // Drawn after the staff lines, so it overwrites them where they cross and the column is 200 in
  // every row, between the paper's 255 and the lines' 0.
  for (int y = 100; y < 241; ++y)
    for (int c = 0; c < 3; ++c) page.at(y, 450, c) = 200;
  const PrintedBarlines r = read(system, {}, &page);
  // Faint ink never makes a printed bar line by itself. On the staves it goes into the witness
  // list, while the printed list is set but empty.
  EXPECT_TRUE(r.printed.empty());
  EXPECT_EQ(r.faint_column, std::vector<float>{450});
  std::vector<MultiStaff> systems{system};
  read_printed_barlines(systems, {}, StaffSwitches{}, &page, {});
  EXPECT_EQ(systems[0].staves[1].barline_witness_xs, std::vector<float>{450});
  EXPECT_EQ(systems[0].staves[1].printed_barlines, std::vector<float>{});
}

TEST(PrintedBarlines, ALoneStaffKeepsNothingUntilABarLineIsRead) {
  std::vector<MultiStaff> page{system_at({100})};
  read_printed_barlines(page, {}, StaffSwitches{}, nullptr, {});
  // Unlike a system of several staves, a lone staff with nothing found leaves its list unset, so
  // code that reads the field must tell unset from empty.
  EXPECT_FALSE(page[0].staves[0].printed_barlines);
  read_printed_barlines(page, {spanning(500, 100, 140)}, StaffSwitches{}, nullptr, {});
  EXPECT_EQ(page[0].staves[0].printed_barlines, std::vector<float>{500});
  EXPECT_EQ(read(page[0], {spanning(500, 100, 140)}).lone_staff, std::vector<float>{500});
}

TEST(PrintedBarlines, EveryStaffOfTheSystemGetsTheSameLists) {
  // Dashed bar lines through three staves at 500 and at the closing x 900.
  std::vector<MultiStaff> systems{system_at({100, 200, 300})};
  Array3<std::uint8_t> page = white_page(400, 1000);
  // Five dashes in each gap, 5 rows long and 5 apart, which is half a unit each.
  for (int x : {500, 900})
    for (int top : {140, 240})
      for (int y = top + 10; y + 5 < top + 60; y += 10) ink(page, x, y, x + 1, y + 5);
  // One box per gap at 500 gives the two boxes a dashed reading needs. The column at 900 has no
  // box and lies past the inner edge at 880, so it appears only as the closing flag and not in the
  // lists.
  const std::vector<RotatedBoundingBox> boxes{spanning(500, 150, 155), spanning(500, 250, 255)};
  read_printed_barlines(systems, boxes, StaffSwitches{}, &page, {});
  for (const Staff& s : systems[0].staves) {
    EXPECT_EQ(s.printed_barlines, std::vector<float>{500});
    EXPECT_EQ(s.dashed_barline_xs, std::vector<float>{500});
    EXPECT_TRUE(s.closing_barline_dashed);
  }
  // With the page's switches off only the boxes are read.
  std::vector<MultiStaff> plain{system_at({100, 200, 300})};
  StaffSwitches off;
  // The page still carries the dashes, so the empty dashed list and the unset closing flag come
  // from the switches. The box at 700 spans the whole frame and needs no ink.
  off.dashed_barline = off.bar_line_ink_column = off.bar_line_faint_column = off.bar_line_lost_segment_ink =
      off.bar_line_under_stems = false;
  read_printed_barlines(plain, {spanning(700, 100, 340)}, off, &page, {});
  EXPECT_EQ(plain[0].staves[2].printed_barlines, std::vector<float>{700});
  EXPECT_TRUE(plain[0].staves[2].dashed_barline_xs.empty());
  EXPECT_FALSE(plain[0].staves[2].closing_barline_dashed);
}

}  // namespace
}  // namespace kyv::staff
