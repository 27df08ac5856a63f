// Filing boxes under staves (reach, the next staff's guard, rows over a
// system's first staff, row ladders) and the merge of the boxes found on the
// page without staff lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/reading/filing.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"

namespace kyv::pipeline::page_text {
namespace {

TextQuad rect(double x0, double y0, double x1, double y1) {
  TextQuad q;
  q.corners = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  return q;
}
// A box 10 px tall centred on y, from x 100 to 300.
TextQuad row_box(double y) { return rect(100, y - 5, 300, y + 5); }

StaffGeom staff_at(double top, double bottom) { return {top, bottom, 50, 550, 10}; }

TEST(FileBoxes, ReachAndTheNextStaffsGuard) {
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(185, 225)};
  const std::vector<TextQuad> boxes = {
      row_box(140),            // on the bottom line: not under it
      row_box(160),            // two units under staff 0
      row_box(170),            // 3 units under, 1.5 over the next staff: neither
      row_box(240),            // under staff 1
      rect(10, 235, 35, 245),  // ends left of staff 1's left edge
      row_box(226 + 85),       // 8.5 units under staff 1
  };
  const std::vector<Filing> f = file_boxes_under_staves(boxes, staves, 0, {});
  const std::vector<Filing> expected = {{0, false}, {0, true}, {0, false}, {1, true}, {0, false}, {0, false}};
  EXPECT_EQ(f, expected);
  EXPECT_EQ(file_boxes_under_staves(boxes, {}, 1, {}), std::vector<Filing>(boxes.size()));
}

TEST(FileBoxes, ARowOverASystemsFirstStaffMovesWithThreeBoxes) {
  // Staff 1 opens the second system; the row hangs 2.5 units over it.
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(240, 280)};
  const std::vector<std::uint8_t> starts = system_start_flags({1, 1}, 2);
  ASSERT_EQ(starts, (std::vector<std::uint8_t>{1, 1}));
  const auto word = [](double x) { return rect(x, 210, x + 40, 220); };
  const std::vector<TextQuad> two = {word(100), word(200)};
  for (const Filing& f : file_boxes_under_staves(two, staves, 1, starts)) EXPECT_EQ(f, (Filing{0, true}));
  const std::vector<TextQuad> three = {word(100), word(200), word(300)};
  for (const Filing& f : file_boxes_under_staves(three, staves, 1, starts)) EXPECT_EQ(f, (Filing{1, true}));
  // Without flags (the rule off) nothing moves.
  for (const Filing& f : file_boxes_under_staves(three, staves, 1, {})) EXPECT_EQ(f, (Filing{0, true}));
}

TEST(FileBoxes, AVerseLadderRunsOnInEvenSteps) {
  // Rows 1 and 5 units under staff 0 make the step of 40 px; rungs at 9
  // units (one step on), then 1.2 steps on, then 1.3 steps on.
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(600, 640)};
  const double rung1 = 230, rung2 = rung1 + 1.2 * 40, rung3 = rung2 + 1.3 * (rung2 - rung1);
  const std::vector<TextQuad> boxes = {row_box(150), row_box(190), row_box(rung1), row_box(rung2), row_box(rung3)};
  const std::vector<Filing> by_reach = file_boxes_under_staves(boxes, staves, 0, {});
  EXPECT_FALSE(by_reach[2].filed);
  const std::vector<Filing> f = file_boxes_under_staves(boxes, staves, 1, {});
  EXPECT_EQ(f, (std::vector<Filing>{{0, true}, {0, true}, {0, true}, {0, true}, {0, false}}));

  // A lone row with no step on the page makes no ladder to a row far under it.
  EXPECT_FALSE(file_boxes_under_staves({row_box(150), row_box(rung1)}, staves, 1, {})[1].filed);
  // The last staff's verses run on too; a footer far under them does not.
  const std::vector<TextQuad> last = {row_box(650), row_box(690), row_box(730), row_box(900)};
  EXPECT_EQ(file_boxes_under_staves(last, staves, 1, {}),
            (std::vector<Filing>{{1, true}, {1, true}, {1, true}, {0, false}}));
}

TEST(FileBoxes, ALoneFirstVerseTakesThePagesStepOrItsHeight) {
  // Staff 1's two verses give the page a step of 30 px. Under staff 0 a
  // dynamic (narrow) and the first verse 7 units down are within reach; the
  // next verses stand beyond it.
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(400, 440), staff_at(700, 740)};
  const TextQuad mark = rect(100, 155, 130, 165);
  struct Case {
    double second, third;
    bool filed;
  };
  for (const Case& c : {Case{240, 270, true}, Case{250, 280, false}}) {
    const std::vector<TextQuad> boxes = {mark,         row_box(210), row_box(c.second), row_box(c.third),
                                         row_box(450), row_box(480)};
    const std::vector<Filing> f = file_boxes_under_staves(boxes, staves, 1, {});
    EXPECT_EQ(f[2], (Filing{0, c.filed})) << c.second;
    EXPECT_EQ(f[3], (Filing{0, c.filed})) << c.second;
    EXPECT_EQ(f[5], (Filing{1, true}));
  }
  // Without a step on the page the next verse stands at most twice the
  // first one's height (10 px) under it: engraved verses stand 1.0 to 2.0
  // box heights apart, a page of ours 1.9.
  const std::vector<StaffGeom> two = {staff_at(100, 140), staff_at(600, 640)};
  for (const Case& c : {Case{224, 238, true}, Case{229, 248, true}, Case{232, 254, false}}) {
    const std::vector<Filing> f =
        file_boxes_under_staves({mark, row_box(210), row_box(c.second), row_box(c.third)}, two, 1, {});
    EXPECT_EQ(f[2], (Filing{0, c.filed})) << c.second;
    EXPECT_EQ(f[3], (Filing{0, c.filed})) << c.second;
  }
  // An octave line's figure and dashes under a third of the verse is no verse.
  EXPECT_FALSE(file_boxes_under_staves({mark, row_box(210), rect(230, 219, 300, 229)}, two, 1, {})[2].filed);
}

TEST(FileBoxes, AVerseBeyondReachIsTheFirstVerseOfAStaffWithNone) {
  // Only a dynamic stands within reach of staff 0; the verses start 10 units
  // under it, 16 over the next staff. A verse's syllables stand far apart.
  const std::vector<StaffGeom> staves = {staff_at(100, 140), staff_at(400, 440)};
  const TextQuad mark = rect(100, 155, 130, 165);
  const auto words = [](double y, std::vector<double> xs) {
    std::vector<TextQuad> out;
    for (double x : xs) out.push_back(rect(x, y - 5, x + 40, y + 5));
    return out;
  };
  const auto filed = [&](std::vector<TextQuad> boxes, const std::vector<TextQuad>& more) {
    boxes.insert(boxes.end(), more.begin(), more.end());
    std::vector<bool> out;
    for (const Filing& f : file_boxes_under_staves(boxes, staves, 1, {})) out.push_back(f.filed && f.staff == 0);
    return out;
  };
  const std::vector<double> across = {60, 300, 500};
  std::vector<TextQuad> verses = words(240, across);
  const std::vector<TextQuad> second = words(255, across);
  verses.insert(verses.end(), second.begin(), second.end());
  EXPECT_EQ(filed({mark}, verses), std::vector<bool>(7, true));
  // Two rows of marks, one over the other, are no verses to run on from.
  EXPECT_EQ(filed({mark, rect(110, 185, 170, 195)}, words(240, across)), std::vector<bool>(5, true));
  // A verse found as one box across the staff.
  EXPECT_EQ(filed({mark}, {rect(60, 235, 540, 245)}), (std::vector<bool>{true, true}));
  // Two words across the staff, three in a third of it, or a row hanging 2.5
  // units over the next staff is no verse of staff 0.
  EXPECT_EQ(filed({mark}, words(240, {60, 500})), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(filed({mark}, words(240, {100, 150, 200})), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(filed({mark}, words(375, across)), (std::vector<bool>{true, false, false, false}));
  // A staff that has a verse within reach takes no far row.
  EXPECT_EQ(filed(words(160, across), words(320, across)), (std::vector<bool>{true, true, true, false, false, false}));
  // Marks spread across the staff within reach, boxes a third as wide as
  // the words, span as a verse does; the two verses beyond them are filed.
  std::vector<TextQuad> marks;
  for (double x : across) marks.push_back(rect(x, 155, x + 15, 165));
  std::vector<TextQuad> two = words(240, {60, 140, 220, 300, 380, 460});
  const std::vector<TextQuad> next = words(255, {60, 140, 220, 300, 380, 460});
  two.insert(two.end(), next.begin(), next.end());
  EXPECT_EQ(filed(marks, two), std::vector<bool>(15, true));
  // A verse found as two boxes across the staff, one long, beyond the reach
  // with the next verse a step under it is a verse too: under the dynamic,
  // and under a first verse of two boxes within reach.
  const auto two_boxes = [](double y) {
    return std::vector<TextQuad>{rect(60, y - 5, 200, y + 5), rect(480, y - 5, 520, y + 5)};
  };
  std::vector<TextQuad> verse_pair = two_boxes(235);
  const std::vector<TextQuad> third = words(250, {60, 140, 480});
  verse_pair.insert(verse_pair.end(), third.begin(), third.end());
  EXPECT_EQ(filed({mark}, verse_pair), std::vector<bool>(6, true));
  std::vector<TextQuad> three_verses = two_boxes(205);
  for (const std::vector<TextQuad>& more : {two_boxes(222), words(239, {60, 140, 480})})
    three_verses.insert(three_verses.end(), more.begin(), more.end());
  EXPECT_EQ(filed({}, three_verses), std::vector<bool>(7, true));
}

TEST(FileBoxes, AFourVerseSongFilesEveryVerseUnderTheVoice) {
  // The boxes the detector finds on a song's first system (LilyPond, 300
  // dpi, cropped): four verse lines under the voice, 2.5, 5.4, 8.1 and 10.9
  // units under it, over a piano's two staves. One word of the third verse
  // (the last box of its row) falls just within reach, the rest beyond.
  const std::vector<StaffGeom> staves = {
      {170.2, 224.2, 190, 2200, 13.5}, {422.5, 476.5, 190, 2200, 13.5}, {544.0, 598.0, 190, 2200, 13.5}};
  ASSERT_TRUE(file_boxes_under_staves({rect(1250.2, 314.9, 1307.5, 349.4)}, staves, 0, {})[0].filed);
  ASSERT_FALSE(file_boxes_under_staves({rect(1097.9, 320.6, 1214.7, 350.5)}, staves, 0, {})[0].filed);
  const std::vector<std::vector<double>> verses = {
      {265.6, 241.3, 451.1, 273.5},   {460.2, 243.6, 501.5, 271.2},   {525.5, 242.5, 727.0, 279.3},
      {756.8, 244.8, 935.4, 272.4},   {953.7, 242.5, 1024.7, 272.4},  {1013.2, 240.2, 1233.0, 279.3},
      {1252.5, 245.9, 1305.2, 273.5}, {261.0, 280.4, 508.3, 312.6},   {539.2, 281.6, 649.2, 311.4},
      {674.3, 283.9, 706.4, 309.1},   {739.6, 278.1, 1325.8, 317.2},  {261.0, 317.2, 453.4, 349.4},
      {501.5, 317.2, 641.1, 349.4},   {658.3, 320.6, 715.6, 352.8},   {748.8, 312.6, 936.5, 356.3},
      {933.1, 325.2, 997.2, 345.9},   {1025.8, 319.5, 1078.5, 347.1}, {1097.9, 320.6, 1214.7, 350.5},
      {1250.2, 314.9, 1307.5, 349.4}, {261.0, 355.1, 373.2, 388.4},   {377.8, 356.3, 435.1, 383.8},
      {445.4, 350.5, 1004.1, 394.2},  {1021.2, 351.7, 1318.9, 394.2}};
  std::vector<TextQuad> boxes;
  for (const std::vector<double>& b : verses) boxes.push_back(rect(b[0], b[1], b[2], b[3]));
  const std::vector<Filing> f = file_boxes_under_staves(boxes, staves, 1, system_start_flags({3}, 3));
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i], (Filing{0, true})) << i;
}

TEST(FileBoxes, VersesUnderTheLowerStaffOfABracedPairRunOnOnBothSystems) {
  // The boxes the detector finds on a page of two braced systems (LilyPond,
  // 300 dpi) with four verses under each lower staff. On the first system a
  // dynamic stands within reach and the first verse straddles the reach:
  // its tall words centre lower than its short ones. On the second, the last
  // staff of the page, four marks stand within reach and every verse beyond.
  const std::vector<StaffGeom> staves = {{143.0, 235.1, 80, 1170, 22.75},
                                         {396.4, 489.0, 80, 1660, 22.81},
                                         {971.8, 1064.0, 80, 1660, 22.75},
                                         {1200.2, 1292.4, 80, 1660, 22.84}};
  const std::vector<std::vector<double>> first = {
      {1292.6, 596.0, 1419.4, 644.7}, {394.0, 643.5, 461.1, 691.0},   {717.2, 641.0, 1013.0, 698.5},
      {1044.0, 632.2, 1633.2, 712.2}, {356.7, 708.5, 495.9, 760.9},   {743.3, 707.2, 817.8, 759.7},
      {909.8, 707.2, 984.4, 759.7},   {1060.2, 708.5, 1182.0, 760.9}, {1274.0, 711.0, 1343.6, 758.4},
      {1440.5, 708.5, 1562.3, 760.9}, {369.1, 770.9, 486.0, 823.4},   {752.0, 770.9, 809.1, 820.9},
      {789.2, 768.4, 1027.9, 835.9},  {1257.8, 774.7, 1362.2, 822.2}, {1440.5, 767.2, 1562.3, 830.9},
      {1088.8, 779.7, 1150.9, 819.7}, {1384.6, 778.4, 1444.2, 817.2}, {389.0, 838.4, 466.1, 883.4},
      {888.7, 830.9, 1177.0, 900.9},  {749.5, 843.4, 799.2, 883.4},   {1281.4, 843.4, 1338.6, 880.9},
      {1374.6, 847.2, 1424.4, 877.1}, {1421.9, 837.2, 1578.5, 892.1}};
  const std::vector<std::vector<double>> second = {
      {407.7, 1364.5, 454.9, 1411.9},   {605.3, 1390.7, 749.5, 1440.7},   {1250.4, 1379.4, 1334.9, 1444.4},
      {1019.2, 1399.4, 1116.1, 1459.4}, {350.5, 1458.2, 522.0, 1526.9},   {568.0, 1460.7, 908.6, 1528.1},
      {1014.2, 1451.9, 1605.8, 1533.1}, {410.2, 1534.4, 462.4, 1579.4},   {579.2, 1516.9, 939.6, 1598.1},
      {1039.1, 1534.4, 1091.3, 1579.4}, {1129.8, 1518.1, 1619.5, 1598.1}, {402.7, 1591.9, 474.8, 1644.3},
      {565.5, 1590.6, 901.1, 1648.1},   {999.3, 1583.1, 1645.6, 1658.1},  {405.2, 1664.3, 469.8, 1704.3},
      {586.6, 1656.8, 902.3, 1709.3},   {1022.9, 1653.1, 1612.0, 1710.6}};
  std::vector<TextQuad> boxes;
  for (const auto* set : {&first, &second})
    for (const std::vector<double>& b : *set) boxes.push_back(rect(b[0], b[1], b[2], b[3]));
  const std::vector<Filing> f = file_boxes_under_staves(boxes, staves, 1, system_start_flags({2, 2}, 4));
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i], (Filing{i < first.size() ? 1U : 3U, true})) << i;

  // A full row under the last staff but further than twice the reach (a
  // footer) is no verse.
  const std::vector<TextQuad> footer = {rect(300, 1292.4 + 17 * 22.84 - 20, 1500, 1292.4 + 17 * 22.84 + 20)};
  EXPECT_FALSE(file_boxes_under_staves(footer, staves, 1, system_start_flags({2, 2}, 4))[0].filed);
}

TEST(SystemStartFlags, OnePerSystemOrNone) {
  EXPECT_EQ(system_start_flags({4, 4}, 8), (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(system_start_flags({0, 2}, 2), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_TRUE(system_start_flags({4, 3}, 8).empty());
}

TEST(GroupRows, EqualHeightsByIndexAndTouchingIntervalsMerge) {
  const std::vector<TextRow> rows =
      group_rows(10, {{2, 100, 50, 60}, {0, 100, 10, 20}, {1, 105, 20, 30}, {3, 120, 0, 5}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].boxes, (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_EQ(rows[0].intervals, (std::vector<std::pair<double, double>>{{10, 30}, {50, 60}}));
  EXPECT_NEAR(rows[0].y, 305.0 / 3.0, 1e-9);
  EXPECT_DOUBLE_EQ(row_width(rows[0]), 30.0);
  EXPECT_DOUBLE_EQ(row_overlap(rows[0].intervals, {{25, 55}}), 10.0);
}

TEST(ReadsAsLetterLabel, TwoLettersOrAVowel) {
  for (const char* yes : {"ab", "e", "E.", "Alto"}) EXPECT_TRUE(reads_as_letter_label(yes)) << yes;
  for (const char* no : {"b", "a1", "", "--", "\xd0\xb4\xd0\xb6"}) EXPECT_FALSE(reads_as_letter_label(no)) << no;
}

const std::vector<StaffRecord> kRecords = {{300, 340, 10, 50, 550}, {100, 140, 10, 50, 550}};  // sorted by the merge

TEST(MergeNostaffBoxes, RepeatsBandsAndSides) {
  const TextQuad lined = rect(100, 150, 200, 170);
  const std::vector<TextQuad> extra = {
      rect(100, 150, 200, 170),  // the lined box again
      rect(120, 152, 140, 168),  // inside it
      rect(300, 126, 340, 136),  // centre 0.9 units above staff 0's bottom line
      rect(300, 124, 340, 134),  // 1.1 units above: in no band
      rect(300, 375, 340, 385),  // 4 units under the lowest staff
      rect(300, 380, 340, 390),  // 4.5 units under it
      rect(10, 150, 40, 170),    // beside staff 0
  };
  const std::vector<TextQuad> merged = merge_nostaff_boxes({lined}, extra, kRecords);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(box_bounds(merged[0]), (BoxRect{100, 150, 200, 170}));
  EXPECT_EQ(box_bounds(merged[1]), (BoxRect{300, 126, 340, 136}));
  EXPECT_EQ(box_bounds(merged[2]), (BoxRect{300, 375, 340, 385}));
  EXPECT_EQ(merge_nostaff_boxes({}, extra, {}).size(), 0u);

  std::vector<StaffRecord> records = kRecords;
  sort_staff_records(records);
  EXPECT_EQ(lyric_band_of(records, 131), std::optional<std::size_t>(0));
  EXPECT_EQ(lyric_band_of(records, 305), std::optional<std::size_t>(0));  // 0.5 units into the next staff
  EXPECT_FALSE(in_lyric_band(records, 306));
  EXPECT_EQ(lyric_band_of(records, 331), std::optional<std::size_t>(1));
  EXPECT_FALSE(in_lyric_band(records, 129));
  EXPECT_EQ(ascii_letter_count("Ab-\xd0\xb4"), 2u);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
