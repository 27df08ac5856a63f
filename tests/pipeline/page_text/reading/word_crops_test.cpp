// Word crops of a lyric box: hyphens between letters (the Near and Wide
// rungs), at the box's right edge, and found by the centred look past the
// box across a bar line; the crop of a box and the words of a reading.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pipeline/page_text/reading/word_crops.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace word_crops_test {
namespace {

using text_testing::paint;

constexpr double kU = 10.0;  // the staff unit

TextQuad rect(double x0, double y0, double x1, double y1) {
  TextQuad q;
  q.corners = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  return q;
}

// A lyric row: letters 12 px tall and 6 wide on rows 24..35, dashes 2 px
// tall on rows 30..31, in a box over rows 20..40 (crop rows 18..41).
struct LyricRow {
  Array3<std::uint8_t> page = text_testing::white_page(60, 200);
  void letter(std::size_t x) { paint(page, 24, x, 36, x + 6, 0); }
  void dash(std::size_t x, std::size_t row = 30) { paint(page, row, x, row + 2, x + 5, 0); }
  std::vector<WordCrop> crops(double x0, double x1, const WordCropOptions& o) const {
    return word_crops(page, rect(x0, 20, x1, 40), o, kU);
  }
};

WordCropOptions all_on() {
  WordCropOptions o;
  o.hyphen_in_gap = o.hyphen_wide = o.hyphen_at_edge = o.extender_stub = o.hyphen_on_bar_line = o.narrow_run_chain =
      true;
  return o;
}

struct Word {
  double x, width;
  bool hyphen;
};
void expect_words(const std::vector<WordCrop>& crops, const std::vector<Word>& words, const std::string& at) {
  ASSERT_EQ(crops.size(), words.size()) << at;
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_DOUBLE_EQ(crops[i].x, words[i].x) << at << " " << i;
    EXPECT_DOUBLE_EQ(crops[i].width, words[i].width) << at << " " << i;
    EXPECT_EQ(crops[i].hyphen, words[i].hyphen) << at << " " << i;
    EXPECT_EQ(crops[i].image.rows, 24u) << at;
    EXPECT_EQ(crops[i].image.channels, 3u) << at;
  }
}

TEST(WordCrops, ADashBetweenTwoWords) {
  // "Ho - san", the dash 1.9 units from each word: the Near rung. It lies
  // past the first word's reach, so it marks the word through the gap rule.
  LyricRow near;
  for (std::size_t x : {30, 38, 87, 95, 103}) near.letter(x);
  near.dash(63);
  expect_words(near.crops(25, 112, all_on()), {{37, 14, true}, {98, 22, false}}, "near");
  WordCropOptions no_gap = all_on();
  no_gap.hyphen_in_gap = false;
  no_gap.hyphen_wide = false;
  expect_words(near.crops(25, 112, no_gap), {{37, 14, false}, {98, 22, false}}, "near, no gap rule");

  // 2.4 units from each word: only the Wide rung takes it; without it the
  // dash is a crop of its own.
  LyricRow wide;
  for (std::size_t x : {30, 38, 97, 105, 113}) wide.letter(x);
  wide.dash(68);
  expect_words(wide.crops(25, 122, all_on()), {{37, 14, true}, {108, 22, false}}, "wide");
  WordCropOptions narrow = all_on();
  narrow.hyphen_wide = false;
  expect_words(wide.crops(25, 122, narrow), {{37, 14, false}, {70.5, 5, false}, {108, 22, false}}, "wide rung off");
  // A speck in a gap spoils the Wide rung.
  paint(wide.page, 26, 55, 28, 57, 0);
  for (const WordCrop& c : wide.crops(25, 122, all_on())) EXPECT_FALSE(c.hyphen) << c.x;
}

TEST(WordCrops, ADashAtTheBoxsRightEdge) {
  // 1.5 units after the last letter and 0.4 units from the crop's edge.
  LyricRow edge;
  edge.letter(30);
  edge.letter(38);
  edge.dash(59);
  expect_words(edge.crops(25, 66, all_on()), {{37, 14, true}}, "edge");
  WordCropOptions off = all_on();
  off.hyphen_at_edge = false;
  expect_words(edge.crops(25, 66, off), {{37, 14, false}, {61.5, 5, false}}, "edge rule off");

  // On the letters' foot it is no hyphen.
  LyricRow foot;
  foot.letter(30);
  foot.letter(38);
  foot.dash(59, 34);
  expect_words(foot.crops(25, 66, all_on()), {{37, 14, false}, {61.5, 5, false}}, "on the baseline");
}

TEST(WordCrops, TheCentredLookLiftsABarLineOffTheDash) {
  // "ho" ends its box; past it a bar line 0.3 units wide runs over the
  // crop's rows and touches the dash a melisma trails.
  LyricRow row;
  row.letter(30);
  row.letter(38);
  paint(row.page, 18, 52, 42, 55, 0);
  row.dash(55);
  const std::vector<BoxRect> boxes = {{25, 20, 46, 40}};
  WordCropOptions o = all_on();
  o.look_window = centred_look_window(boxes, 0, true, kU);
  ASSERT_EQ(o.look_window->end, 106);
  expect_words(row.crops(25, 46, o), {{37, 14, true}}, "bar line lifted");
  o.hyphen_on_bar_line = false;
  expect_words(row.crops(25, 46, o), {{37, 14, false}}, "bar line kept");
}

TEST(CropBox, TheBoxWithItsMarginOnThePage) {
  const Array3<std::uint8_t> page = text_testing::white_page(60, 200);
  const Array3<std::uint8_t> c = crop_box(page, rect(10.5, 20.2, 30.1, 40.0));
  EXPECT_EQ(c.rows, 24u);  // rows 18 to 41
  EXPECT_EQ(c.cols, 25u);  // columns 8 to 32
  const Array3<std::uint8_t> edge = crop_box(page, rect(190, 50, 230, 70));
  EXPECT_EQ(edge.rows, 12u);
  EXPECT_EQ(edge.cols, 12u);
  const Array3<std::uint8_t> off = crop_box(page, rect(300, 10, 340, 20));
  EXPECT_EQ(off.rows, 0u);
  EXPECT_EQ(off.channels, 3u);
  EXPECT_TRUE(word_crops(page, rect(300, 10, 340, 20), all_on(), kU).empty());
}

TEST(CropLineBox, TakesInTheFullStopTheBoxStoppedShortOf) {
  // A word of three letters on rows 24..35 at columns 20..41, its box over
  // rows 20..40 (crop rows 18..41, 24 rows: a stop is looked for within 7
  // columns of the box, on rows 30 and lower).
  struct Case {
    const char* what;
    std::vector<std::array<std::size_t, 4>> marks;  // rows r0..r1, columns c0..c1 past the word
    double box_x1;
    std::size_t cols;  // of the crop, from column 18
  };
  const Case cases[] = {
      {"no mark", {}, 42, 26},
      {"a full stop", {{32, 45, 36, 48}}, 42, 32},
      {"a comma", {{32, 45, 39, 47}}, 42, 31},
      {"the box through the last letter", {{32, 45, 36, 48}}, 39, 32},
      {"a dash at mid-height", {{28, 45, 30, 48}}, 42, 26},
      {"the next word's first letter close after", {{32, 45, 36, 48}, {24, 52, 36, 58}}, 42, 26},
      {"an extender line", {{34, 45, 36, 60}}, 42, 26},
      {"a dot out of reach", {{32, 52, 36, 55}}, 42, 26},
  };
  for (const Case& c : cases) {
    Array3<std::uint8_t> page = text_testing::white_page(60, 200);
    for (const std::size_t x : {20u, 28u, 36u}) paint(page, 24, x, 36, x + 6, 0);
    for (const auto& [r0, c0, r1, c1] : c.marks) paint(page, r0, c0, r1, c1, 0);
    const Array3<std::uint8_t> crop = crop_line_box(page, rect(20, 20, c.box_x1, 40));
    EXPECT_EQ(crop.rows, 24u) << c.what;
    EXPECT_EQ(crop.cols, c.cols) << c.what;
  }
}

void expect_read_words(const std::vector<ReadWord>& got, const std::vector<ReadWord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << want[i].text;
    EXPECT_NEAR(got[i].width, want[i].width, 1e-9) << want[i].text;
  }
}

TEST(WordsOfReading, SplitAtBlanksAndPlacedByShare) {
  expect_read_words(words_of_reading("Ho san", 100, 60), {{"Ho", 80, 20}, {"san", 115, 30}});
  expect_read_words(words_of_reading("glo-", 100, 60), {{"glo-", 100, 60}});
  expect_read_words(words_of_reading("  ", 100, 60), {{"  ", 100, 60}});
  // Code points, not bytes, share the width: "\u0434_b" is three of them.
  expect_read_words(words_of_reading("\xd0\xb4_b", 30, 30), {{"\xd0\xb4", 20, 10}, {"b", 40, 10}});
  // Without a width the words stand 0.6 px per code point apart.
  expect_read_words(words_of_reading("a b", 30, 0), {{"a", 30 - 1.0 / 3.0 * 1.8, 0}, {"b", 30 + 1.0 / 3.0 * 1.8, 0}});
}

}  // namespace
}  // namespace word_crops_test
}  // namespace kyv::pipeline::page_text
