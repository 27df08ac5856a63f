// From lyric crops to the syllables of verse rows: note-head columns, staffs
// per system, the row syllables with their repairs and caps, the alignment
// and syllabic values, verse rows, prose rows and recited lines, and a
// hand-made staff read end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "lexicon_fixtures.hpp"
#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/lyrics/row_syllables.hpp"
#include "pipeline/page_text/lyrics/syllable_align.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/lyrics/verse_rows.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"

namespace kyv::pipeline::page_text {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

Array2<std::uint8_t> blank_mask(std::size_t rows, std::size_t cols) {
  Array2<std::uint8_t> m;
  m.rows = rows;
  m.cols = cols;
  m.data.assign(rows * cols, 0);
  return m;
}

// A filled rectangle of w by h pixels whose top-left pixel is (x0, y0).
void paint_block(Array2<std::uint8_t>& m, std::size_t x0, std::size_t y0, std::size_t w, std::size_t h) {
  for (std::size_t y = y0; y < y0 + h; ++y)
    for (std::size_t x = x0; x < x0 + w; ++x) m.data[y * m.cols + x] = 1;
}

// A staff four units high.
StaffGeom staff_band(double top, double unit, double left = 0, double right = 1000) {
  return {top, top + 4 * unit, left, right, unit};
}

std::vector<double> xs_of(const std::vector<NoteColumn>& c) { return column_xs(c); }

TEST(NoteColumns, HeadsByAreaReachAndChord) {
  // Unit 10: the least head is 15 px. Heads at 100, 102, 104.5 (a chord, at
  // three heights) and 111.
  std::vector<StaffGeom> staves{staff_band(100, 10)};
  Array2<std::uint8_t> m = blank_mask(400, 300);
  paint_block(m, 98, 108, 5, 5);   // x 100
  paint_block(m, 100, 123, 5, 5);  // x 102
  paint_block(m, 103, 138, 4, 5);  // x 104.5
  paint_block(m, 109, 108, 5, 5);  // x 111
  paint_block(m, 200, 118, 3, 4);  // 12 px: no head
  paint_block(m, 148, 193, 5, 5);  // 5.5 units under the bottom line: this staff's
  paint_block(m, 250, 203, 5, 5);  // 6.5 units under it: no staff's
  const auto columns = notehead_columns_by_staff(m, staves);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_THAT(xs_of(columns[0]), ElementsAre(DoubleNear(102.1667, 1e-3), 111.0, 150.0));
  EXPECT_EQ(columns[0][0].source, kColumnFromMask);
  EXPECT_EQ(columns[0][0].label, std::nullopt);

  // A row of heads 5 px apart is one column however long.
  Array2<std::uint8_t> run = blank_mask(400, 300);
  for (std::size_t k = 0; k < 8; ++k) paint_block(run, 20 + 5 * k, 108 + (k % 2) * 8, 5, 5);
  EXPECT_THAT(xs_of(notehead_columns_by_staff(run, staves)[0]), ElementsAre(DoubleNear(39.5, 1e-9)));
}

TEST(NoteColumns, AreaFloorFromTheFirstStaffAndTiesToTheUpper) {
  Array2<std::uint8_t> m = blank_mask(700, 300);
  paint_block(m, 10, 110, 2, 2);  // 4 px
  paint_block(m, 20, 110, 3, 1);  // 3 px
  EXPECT_THAT(xs_of(notehead_columns_by_staff(m, {staff_band(100, 4)})[0]), ElementsAre(10.5));
  Array2<std::uint8_t> big = blank_mask(700, 300);
  paint_block(big, 10, 150, 5, 10);  // 50 px
  paint_block(big, 40, 150, 8, 8);   // 64 px
  EXPECT_THAT(xs_of(notehead_columns_by_staff(big, {staff_band(100, 20)})[0]), ElementsAre(43.5));

  // Middles at 120 and 220: a head at 170 goes to the upper staff.
  Array2<std::uint8_t> mid = blank_mask(700, 300);
  paint_block(mid, 48, 168, 5, 5);
  const auto c = notehead_columns_by_staff(mid, {staff_band(100, 10), staff_band(200, 10)});
  EXPECT_THAT(xs_of(c[0]), ElementsAre(50.0));
  EXPECT_TRUE(c[1].empty());

  EXPECT_EQ(notehead_columns_by_staff(blank_mask(0, 0), {staff_band(0, 10), staff_band(100, 10)}).size(), 2u);
  EXPECT_TRUE(notehead_columns_by_staff(m, {}).empty());
  EXPECT_EQ(column_source_label({1, kColumnSynthetic, "rest"}), "Synthetic:rest");
  EXPECT_EQ(column_source_label({1, kColumnSynthetic, std::nullopt}), "Synthetic:");
  EXPECT_EQ(column_source_label({1, kColumnFromInkMap, std::nullopt}), "InkMap");
  EXPECT_EQ(column_source_label({1, 7, std::nullopt}), "Mask");
}

TEST(VocalStaves, SystemsFromGapsAndCounts) {
  struct Case {
    std::vector<double> tops;
    std::uint64_t per_system;
  };
  const Case cases[] = {
      {{100, 200, 300, 400}, 4},
      {{100, 180, 400, 480, 700, 780}, 2},
      {{0, 10, 41}, 3},                        // 31 is not over 2.5 x 31
      {{0, 8, 16, 24, 45}, 5},                 // 21 px on a tight page: over 20 px more, not 2.5 times
      {{0, 100, 200, 500, 600, 700, 800}, 4},  // 7 staves in 2 systems: 3.5 goes up
      {{50}, 1},
      {{}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(staffs_per_system_by_gaps(c.tops), c.per_system) << c.tops.size();

  const std::vector<double> tops{100, 200, 300, 400};
  using Counts = std::optional<std::vector<std::uint64_t>>;
  EXPECT_EQ(systems_and_staffs_per_system(12, tops, Counts{{4, 4, 4}}), (SystemsLayout{4, 3}));
  EXPECT_EQ(systems_and_staffs_per_system(12, tops, Counts{{4, 4, 3}}), (SystemsLayout{4, 3}));  // by the gaps
  EXPECT_EQ(systems_and_staffs_per_system(13, tops, Counts{{4, 4, 4}}), (SystemsLayout{4, 3}));  // by the gaps
  EXPECT_EQ(systems_and_staffs_per_system(6, {100, 180, 400, 480, 700, 780}, Counts{{3, 3}}), (SystemsLayout{3, 2}));
  EXPECT_EQ(systems_and_staffs_per_system(2, tops, std::nullopt), (SystemsLayout{4, 1}));
  EXPECT_EQ(systems_and_staffs_per_system(4, tops, Counts{std::vector<std::uint64_t>{}}), (SystemsLayout{4, 1}));

  const std::uint64_t vocal[] = {0, 1, 2, 1, 4, 4, 4, 7};
  for (std::uint64_t n = 0; n < 8; ++n) EXPECT_EQ(vocal_staff_count(n), vocal[n]) << n;
  EXPECT_TRUE(is_vocal_staff(9, 6, false));
  EXPECT_FALSE(is_vocal_staff(10, 6, false));
  EXPECT_TRUE(is_vocal_staff(6, 6, true));
  EXPECT_FALSE(is_vocal_staff(7, 6, true));
  EXPECT_FALSE(is_vocal_staff(0, 0, false));
}

TEST(SyllableAlignment, LeastCostInOrderWithTheTablesSkipCost) {
  // The cost of leaving a syllable unbound is the table's, so the bind trace
  // that prints it and the alignment agree.
  ASSERT_EQ(bind_thresholds().bind_skip_syl, 6.0);
  using A = SyllableAlignment;
  EXPECT_THAT(align_syllables({40, 103}, {100}, 10), ElementsAre(A{1, true}));
  EXPECT_THAT(align_syllables({45}, {100}, 10), ElementsAre(A{0, true}));
  EXPECT_THAT(align_syllables({160}, {100}, 10), ElementsAre(A{0, false}));  // exactly the skip cost: unbound
  EXPECT_THAT(align_syllables({159}, {100}, 10), ElementsAre(A{0, true}));
  EXPECT_THAT(align_syllables({170}, {100}, 10), ElementsAre(A{0, false}));
  // Two syllables and one column: the better-placed one is bound.
  EXPECT_THAT(align_syllables({128}, {100, 130}, 10), ElementsAre(A{0, false}, A{0, true}));
  EXPECT_THAT(align_syllables({102}, {100, 130}, 10), ElementsAre(A{0, true}, A{0, false}));
  // Never out of order: the crossed pairing would cost 0.2, the ordered one
  // costs 6.0.
  EXPECT_THAT(align_syllables({100, 130}, {131, 101}, 10), ElementsAre(A{0, true}, A{1, true}));
  EXPECT_TRUE(align_syllables({100}, {}, 10).empty());
  EXPECT_THAT(align_syllables({}, {100, 120}, 10), ElementsAre(A{0, false}, A{0, false}));
  EXPECT_THAT(align_syllables({100}, {100}, 0), ElementsAre(A{0, true}));  // no unit: only a hit binds
}

TEST(SyllableAlignment, SyllabicValues) {
  EXPECT_EQ(syllabic_values({"Glo-", "ri-", "a", "to"}),
            (std::vector<SyllabicPair>{{"Glo", "begin"}, {"ri", "middle"}, {"a", "end"}, {"to", "single"}}));
  EXPECT_EQ(syllabic_values({"--"}), (std::vector<SyllabicPair>{{"", "begin"}}));
  EXPECT_EQ(syllabic_values({"a", "b-"}), (std::vector<SyllabicPair>{{"a", "single"}, {"b", "begin"}}));
  EXPECT_TRUE(syllabic_values({}).empty());
}

StaffToken lyric_crop(std::string text, double x, double w = 0, std::uint64_t staff = 0, double y = 170) {
  StaffToken t;
  t.staff = staff;
  t.x = x;
  t.text = std::move(text);
  t.conf = 0.9;
  t.w = w;
  t.y = y;
  t.h = 12;
  return t;
}

std::vector<StaffToken> row_of(std::initializer_list<const char*> texts) {
  std::vector<StaffToken> row;
  double x = 100;
  for (const char* t : texts) row.push_back(lyric_crop(t, x += 40));
  return row;
}

Texts syllable_texts(const std::vector<UnderlaySyllable>& s) {
  Texts out;
  for (const UnderlaySyllable& u : s) out.push_back(u.text);
  return out;
}

class RowSyllables : public ::testing::Test {
 protected:
  Texts read(const std::vector<StaffToken>& row, const Lexicon* lexicon = nullptr,
             const std::vector<std::vector<double>>* columns = nullptr) const {
    return syllable_texts(row_syllables(options, diagnostics, row, lexicon, columns));
  }
  config::PageTextOptions options;
  config::PageTextDiagnostics diagnostics;
};

TEST_F(RowSyllables, ZerosReadForTheLetterO) {
  const char* bo = "\xD0\x91\xD0\xBE";  // Бо
  struct Case {
    std::vector<StaffToken> row;
    Texts syllables;
  };
  const Case cases[] = {
      {row_of({"\xD0\x91\xD0\xBE-", "0"}), {"\xD0\x91\xD0\xBE-", "\xD0\xBE"}},  // Бо- 0: a small Cyrillic о
      {row_of({bo, "0"}), {bo}},                                                // no hyphen before it: dropped
      {row_of({"-", "0", "12"}), {}},                                           // no letter in the row
      {row_of({"0-", "Lord"}), {"O-", "Lord"}},                                 // opens a Latin row
      {row_of({"Amen.", "0-", "ly"}), {"Amen.", "O-", "ly"}},                   // after a sentence end
      {row_of({"amen", "\xE2\x80\x93", "0"}), {"amen-", "o"}},                  // after a dash
      {row_of({"\xD0\x93\x30\xD0\xA1\xD0\x9F\xD0\x9E\xD0\x94\xD0\x98"}),        // Г0СПОДИ
       {"\xD0\x93\xD0\x9E\xD0\xA1\xD0\x9F\xD0\x9E\xD0\x94\xD0\x98"}},
      {row_of({"ab0c", "A0B", "A0b", "\xD0\x93\x30\xD1\x81"}), {"aboc", "AOB", "Aob", "\xD0\x93\xD0\xBE\xD1\x81"}},
      {row_of({"0ab", "ab0", "a00b"}), {"oab", "ab0", "a00b"}},  // only a zero between two letters
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.row), c.syllables) << c.row.front().text;
  options.zero_letter = false;
  EXPECT_EQ(read(row_of({"\xD0\x91\xD0\xBE-", "0"})), Texts{"\xD0\x91\xD0\xBE-"});
  EXPECT_EQ(read(row_of({"ab0c"})), Texts{"ab0c"});
}

TEST_F(RowSyllables, DigitEdgeJunkAndDashes) {
  struct Code {
    const char* text;
    int edge, junk;
  };
  const Code codes[] = {{"0ur", 3, 0},  {"1y-", 3, 0}, {"10", 2, 0},   {"0Ur", 2, 0}, {"0u1", 2, 0},
                        {"our", 1, 0},  {"", 1, 0},    {"SA48", 1, 3}, {"3.", 1, 2},  {"48", 1, 2},
                        {"A.4b", 1, 2}, {"0a2", 2, 3}, {"1.", 2, 0}};
  for (const Code& c : codes) {
    EXPECT_EQ(digit_edge_code(true, c.text), c.edge) << c.text;
    EXPECT_EQ(digit_junk_code(true, c.text), c.junk) << c.text;
  }
  EXPECT_EQ(digit_edge_code(false, "0ur"), 0);
  EXPECT_EQ(digit_junk_code(false, "SA48"), 1);
  EXPECT_EQ(apply_digit_edge("0ur", 3), "our");
  EXPECT_EQ(apply_digit_edge("1y-", 3), "ly-");
  EXPECT_EQ(apply_digit_edge("0ur", 2), "0ur");
  EXPECT_EQ(token_core("Amen.-!-"), "Amen");
  EXPECT_EQ(token_core("a-b-"), "a-b");

  EXPECT_EQ(read(row_of({"0ur", "1y-", "0Ur", "SA48", "3.", "48", "A.4b"})), (Texts{"our", "ly-", "0Ur", "A.4b"}));
  options.digit_edge = false;
  options.digit_junk = false;
  EXPECT_EQ(read(row_of({"0ur", "SA48"})), (Texts{"0ur", "SA48"}));

  const char* ki = "\xD0\x9A\xD0\xB8";  // Ки
  const char* dash = "\xE2\x80\x93";    // –
  EXPECT_EQ(read(row_of({ki, dash})), Texts{"\xD0\x9A\xD0\xB8-"});
  EXPECT_EQ(read(row_of({"\xD0\x9A\xD0\xB8-", dash})), Texts{"\xD0\x9A\xD0\xB8-"});
  EXPECT_EQ(read(row_of({dash, ki})), Texts{ki});
  std::vector<StaffToken> two_staves{lyric_crop(ki, 100, 0, 0), lyric_crop(dash, 140, 0, 1)};
  EXPECT_EQ(read(two_staves), Texts{ki});
}

TEST_F(RowSyllables, SpreadCapOverTheColumnsUnderTheBox) {
  const Lexicon en = testing::small_english();
  const std::vector<StaffToken> row{lyric_crop("highest", 100, 40)};
  const std::vector<std::vector<double>> one{{100}}, two{{90, 110}}, none{{}};
  diagnostics.spread_cap_debug = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read(row, &en, &one), Texts{"highest"});
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "page-text spread-cap: staff=0 x=100.0 w=40.0 'highest' 2 syllables over 1 column(s) -> 1\n");
  EXPECT_EQ(read(row, &en, &two), (Texts{"high-", "est"}));
  EXPECT_EQ(read(row, &en, &none), (Texts{"high-", "est"}));  // a staff without columns: no cap
  EXPECT_EQ(read(row, &en), (Texts{"high-", "est"}));
  EXPECT_EQ(read({lyric_crop("highest", 100, 0)}, &en, &one), (Texts{"high-", "est"}));      // no width: no cap
  EXPECT_EQ(read({lyric_crop("highest", 100, 40, 3)}, &en, &one), (Texts{"high-", "est"}));  // staff past the lists
  EXPECT_EQ(read(row), Texts{"highest"});                                                    // no lexicon

  EXPECT_EQ(columns_in_span({}, 100, 40), 0u);
  EXPECT_EQ(columns_in_span({100}, 100, 0), 0u);
  EXPECT_EQ(columns_in_span({500}, 100, 40), 1u);                   // raised to one
  EXPECT_EQ(columns_in_span({74, 126, 73.9, 126.1}, 100, 40), 2u);  // 0.65 widths either side
}

TEST_F(RowSyllables, MergedCyrillicSyllablesAndPlacement) {
  const char* trisvya = "\xD1\x82\xD1\x80\xD0\xB8\xD1\x81\xD0\xB2\xD1\x8F-";  // трисвя-
  const std::vector<std::vector<double>> three{{80, 100, 120}}, one{{100}};
  const std::vector<StaffToken> row{lyric_crop(trisvya, 100, 60)};
  const Texts split{"\xD1\x82\xD1\x80\xD0\xB8-", "\xD1\x81\xD0\xB2\xD1\x8F-"};
  EXPECT_EQ(read(row, nullptr, &three), split);
  EXPECT_EQ(read(row, nullptr, &one), Texts{trisvya});
  // Without its hyphen the word is cut as well where its notes stand under it
  // (the print had no room for one), and the last syllable takes none.
  EXPECT_EQ(read({lyric_crop("\xD1\x82\xD1\x80\xD0\xB8\xD1\x81\xD0\xB2\xD1\x8F", 100, 60)}, nullptr, &three),
            (Texts{"\xD1\x82\xD1\x80\xD0\xB8-", "\xD1\x81\xD0\xB2\xD1\x8F"}));
  EXPECT_EQ(read({lyric_crop("\xD1\x82\xD1\x80\xD0\xB8\xD1\x81\xD0\xB2\xD1\x8F", 100, 60)}, nullptr, &one),
            Texts{"\xD1\x82\xD1\x80\xD0\xB8\xD1\x81\xD0\xB2\xD1\x8F"});
  options.merged_syllables = false;
  EXPECT_EQ(read(row, nullptr, &three), Texts{trisvya});

  struct Open {
    const char* piece;
    Texts syllables;
  };
  const Open open[] = {
      {"\xD0\xBF\xD0\xBE\xD0\xBF\xD0\xB5-", {"\xD0\xBF\xD0\xBE-", "\xD0\xBF\xD0\xB5-"}},                  // попе-
      {"\xD0\xBC\xD0\xB0\xD0\xB9\xD0\xBA\xD0\xB0-", {"\xD0\xBC\xD0\xB0\xD0\xB9-", "\xD0\xBA\xD0\xB0-"}},  // майка-
      {"\xD0\xBC\xD0\xB0\xD1\x8F-", {"\xD0\xBC\xD0\xB0-", "\xD1\x8F-"}},                                  // мая-
      {"\xD0\xB2\xD1\x81\xD0\xB5\xD0\xB9\xD1\x8C-", {"\xD0\xB2\xD1\x81\xD0\xB5\xD0\xB9\xD1\x8C-"}},       // one vowel
  };
  for (const Open& o : open) EXPECT_EQ(open_syllables(o.piece), o.syllables) << o.piece;

  struct Reason {
    bool on;
    MergedFacts facts;
    int code;
    const char* name;
  };
  const Reason reasons[] = {
      {false, {1, true, true, 2, 2}, 0, "off"},          {true, {2, true, true, 2, 2}, 1, "cut"},
      {true, {1, false, true, 2, 2}, 2, "not-cyrillic"}, {true, {1, true, false, 2, 2}, 3, "no-hyphen"},
      {true, {1, true, true, 1, 2}, 4, "one-vowel"},     {true, {1, true, true, 3, 2}, 5, "narrow"},
      {true, {1, true, true, 2, 2}, 6, "split"},
  };
  for (const Reason& r : reasons) {
    EXPECT_EQ(merged_reason(r.on, r.facts), r.code);
    EXPECT_EQ(merged_reason_name(r.code), r.name);
  }
  EXPECT_EQ(merged_reason_name(9), "off");
  EXPECT_EQ(merged_piece_facts("\xD0\xBF\xD0\xBE\xD0\xBF\xD0\xB5-", 1, 3), (MergedFacts{1, true, true, 2, 3}));
  EXPECT_FALSE(merged_piece_facts("\xD0\xBF"
                                  "o-",
                                  1, 3)
                   .cyrillic);  // a Latin o
  EXPECT_TRUE(merged_piece_facts("\xD0\xBF\xD0\xBE"
                                 "1,-",
                                 1, 3)
                  .cyrillic);                                                    // digits and marks do not count
  EXPECT_FALSE(merged_piece_facts("\xD0\xBF\xD0\xBE\xC2\xAB-", 1, 3).cyrillic);  // « is of no script here

  // Two pieces of a crop at x = 100, 60 wide: 80 and 110; without a width,
  // 0.6 px a code point.
  const auto placed = row_syllables(options, diagnostics, {lyric_crop("abCdef", 100, 60)}, nullptr, nullptr);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_DOUBLE_EQ(placed[0].x, 80.0);
  EXPECT_DOUBLE_EQ(placed[1].x, 110.0);
  EXPECT_EQ(placed[0].staff, 0);
  EXPECT_EQ(placed[0].text, "ab");
  EXPECT_EQ(placed[0].conf, 0.9);
  EXPECT_EQ(placed[0].syllabic, "");
  const auto plain = row_syllables(options, diagnostics, std::vector<PlainCrop>{{2, 100, "abCdef", 0.5}}, nullptr);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_DOUBLE_EQ(plain[0].x, 100 - 0.6 * 6 / 3);
  EXPECT_DOUBLE_EQ(plain[1].x, 100 + 0.6 * 6 / 6);
  EXPECT_EQ(plain[1].staff, 2);
}

TEST_F(RowSyllables, AWordPrintedWithoutHyphensOverItsNotesIsCutIntoItsSyllables) {
  // сможем, расивший; the dictionary breaks о-ж, а-с and в-ш.
  const std::string smozhem = "\xD1\x81\xD0\xBC\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBC";
  const std::string smo = "\xD1\x81\xD0\xBC\xD0\xBE-", zhem = "\xD0\xB6\xD0\xB5\xD0\xBC";
  const std::string rasivshiy = "\xD1\x80\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB2\xD1\x88\xD0\xB8\xD0\xB9";
  const Texts ra_siv_shiy = {"\xD1\x80\xD0\xB0-", "\xD1\x81\xD0\xB8\xD0\xB2-", "\xD1\x88\xD0\xB8\xD0\xB9"};
  const Texts ra_si_vshiy = {"\xD1\x80\xD0\xB0-", "\xD1\x81\xD0\xB8-", "\xD0\xB2\xD1\x88\xD0\xB8\xD0\xB9"};
  const Lexicon ru =
      testing::lexicon_of("ru", {}, "UTF-8\n\xD0\xBE\x31\xD0\xB6\n\xD0\xB0\x31\xD1\x81\n\xD0\xB2\x31\xD1\x88\n");
  const Lexicon en = testing::lexicon_of("en", {}, "UTF-8\nn1t\n");
  const Lexicon de = testing::lexicon_of("de", {}, "UTF-8\nn1t\n");
  const Lexicon en_wire = testing::lexicon_of("en", {"wire"}, "UTF-8\nn1t\n");
  // English breaks for a German word: Di-enst-stun-den.
  const Lexicon en_ie = testing::lexicon_of("en", {}, "UTF-8\ni1e\nt1s\nn1d\n");
  // приазовский: open syllables при-а-зо-вский
  const std::string priazovskiy =
      "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB0\xD0\xB7\xD0\xBE\xD0\xB2\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";
  const std::string pri = "\xD0\xBF\xD1\x80\xD0\xB8-", a = "\xD0\xB0-", zo = "\xD0\xB7\xD0\xBE-";
  const std::string vskiy = "\xD0\xB2\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";
  // A crop 60 wide at x = 100: its own width runs from 70 to 130.
  const std::vector<std::vector<double>> two{{85, 115}}, three{{80, 100, 120}}, one{{100}}, beside{{100, 135}},
      four{{75, 90, 110, 125}};
  struct Case {
    std::string text;
    const Lexicon* lexicon;
    const std::vector<std::vector<double>>* columns;
    Texts syllables;
  };
  const Case cases[] = {
      {smozhem, &ru, &two, {smo, zhem}},              // at the dictionary's break
      {smozhem + "!", &ru, &two, {smo, zhem + "!"}},  // its mark stays at the end
      {smozhem, &ru, &one, {smozhem}},                // one note under it
      {smozhem, &ru, &beside, {smozhem}},             // a note beside it is not its own
      {rasivshiy, &ru, &three, ra_siv_shiy},          // a break for every vowel
      {rasivshiy, nullptr, &three, ra_si_vshiy},      // no dictionary: open syllables
      {rasivshiy, &ru, &two, {rasivshiy}},            // three syllables over two notes
      {"winter,", &en, &two, {"win-", "ter,"}},       // Latin at the dictionary's breaks
      {"winter", nullptr, &two, {"winter"}},          // Latin without a dictionary
      {"winter-", &en, &two, {"win-", "ter-"}},       // its last syllable's hyphen to the next note
      {"winter-", &en, &one, {"winter-"}},            // one syllable over one note
      {"wind", &en, &two, {"wind"}},                  // no break
      // the dictionary gives no break, the notes one per vowel group
      {"Wurlitzer;", &en, &three, {"Wur-", "lit-", "zer;"}},
      {"mother", &en, &two, {"mo-", "ther"}},  // th is one consonant
      {"Maya", &en, &two, {"Ma-", "ya"}},      // a y before a vowel too
      {"holy", &en, &three, {"holy"}},         // two groups, three notes
      {"wire", &en, &two, {"wire"}},           // a silent e opens no syllable
      {"wire", &en_wire, &two, {"wire"}},      // in a word of the list
      // a word the list does not know may sing its last e after two consonants
      {"verte", &en_wire, &two, {"ver-", "te"}},
      {"verte", &en_wire, &three, {"verte"}},
      {"parade", &en_wire, &three, {"parade"}},  // after one it stays silent
      {"Liebe", &de, &two, {"Lie-", "be"}},      // where the e is sung
      {"holy", nullptr, &two, {"holy"}},         // no dictionary asked
      // more breaks than notes: the vowel groups, one a note
      {"Dienststunden", &en_ie, &three, {"Diensts-", "tun-", "den"}},
      {"Dienststunden", &en_ie, &two, {"Dienststunden"}},
      // two vowels side by side sung on one note, or on two
      {priazovskiy, &ru, &three, {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB0-", zo, vskiy}},
      {priazovskiy, &ru, &four, {pri, a, zo, vskiy}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read({lyric_crop(c.text.c_str(), 100, 60)}, c.lexicon, c.columns), c.syllables) << c.text;
  // A crop read as two words (сможем,да) cuts each over its own share of it:
  // сможем, over 70 to 117, да over 117 to 130.
  EXPECT_EQ(read({lyric_crop(smozhem + ",\xD0\xB4\xD0\xB0", 100, 60)}, &ru, &two),
            (Texts{smo, zhem + ",", "\xD0\xB4\xD0\xB0"}));
  options.merged_syllables = false;
  EXPECT_EQ(read({lyric_crop(smozhem.c_str(), 100, 60)}, &ru, &two), Texts{smozhem});
}

TEST_F(RowSyllables, RussianPagesCutAtDotsAndKeepBrokenTexts) {
  const Lexicon ru = testing::lexicon_of("ru", {});
  const std::vector<StaffToken> row{
      lyric_crop("\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE.\xD0\x94\xD1\x80\xD1\x83", 100)};
  EXPECT_EQ(read(row, &ru), (Texts{"\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE.", "\xD0\x94\xD1\x80\xD1\x83"}));
  EXPECT_EQ(read(row), Texts{row.front().text});
  // Texts that end inside a sequence are read as they stand.
  EXPECT_EQ(read(row_of({"a\xC3", "\xE2\x82", "\xF0\x9D\x84"})), (Texts{"a\xC3", "\xE2\x82", "\xF0\x9D\x84"}));
  StaffToken far = lyric_crop("amen", 100);
  far.staff = std::uint64_t{1} << 40;
  EXPECT_EQ(row_syllables(options, diagnostics, {far}, nullptr, nullptr).front().staff, -1);
}

std::vector<StaffToken> at_ys(std::initializer_list<double> ys) {
  std::vector<StaffToken> crops;
  double x = 100;
  for (double y : ys) crops.push_back(lyric_crop("la", x += 10, 0, 0, y));
  return crops;
}

TEST(VerseRows, RowsByGapsAndStraysMerged) {
  EXPECT_THAT(verse_rows(at_ys({100, 150, 200, 250, 300}), {}, 10), ElementsAre(0u, 0u, 0u, 0u, 0u));
  EXPECT_THAT(verse_rows(at_ys({100, 130, 100, 130, 100, 130}), {}, 10), ElementsAre(0u, 1u, 0u, 1u, 0u, 1u));
  // Rows of 4 and 3: the floor is 3, both stand.
  EXPECT_THAT(verse_rows(at_ys({100, 100, 100, 100, 130, 130, 130}), {}, 10), ElementsAre(0u, 0u, 0u, 0u, 1u, 1u, 1u));

  // Rows of 10, 2 and 9: the floor is 5 and the stray joins the nearer row,
  // the upper one on equal gaps.
  const auto three_rows = [](double stray_y) {
    std::vector<double> ys(10, 100);
    ys.push_back(stray_y);
    ys.push_back(stray_y);
    ys.insert(ys.end(), 9, 160);
    std::vector<StaffToken> crops;
    for (double y : ys) crops.push_back(lyric_crop("la", 100, 0, 0, y));
    return crops;
  };
  for (const auto& [stray_y, into] : {std::pair{130.0, 0u}, std::pair{125.0, 0u}, std::pair{140.0, 1u}}) {
    const std::vector<std::size_t> rows = verse_rows(three_rows(stray_y), {}, 10);
    EXPECT_EQ(rows[10], into) << stray_y;
    EXPECT_EQ(rows[11], into) << stray_y;
    EXPECT_EQ(rows[12], 1u);
  }

  // A protected stray stands, and a smaller unprotected one merges instead.
  std::vector<StaffToken> crops = three_rows(130);
  crops.push_back(lyric_crop("la", 100, 0, 0, 190));
  std::vector<bool> protect(crops.size(), false);
  protect[11] = true;
  const std::vector<std::size_t> rows = verse_rows(crops, protect, 10);
  EXPECT_EQ(rows[10], 1u);
  EXPECT_EQ(rows[12], 2u);
  EXPECT_EQ(rows.back(), 2u);
  EXPECT_EQ(rows.front(), 0u);
}

std::vector<UnderlaySyllable> syllables_at(std::initializer_list<double> xs) {
  std::vector<UnderlaySyllable> row;
  for (double x : xs) row.push_back({0, x, "la", 0.9, ""});
  return row;
}

std::vector<double> xs_of(const std::vector<UnderlaySyllable>& row) {
  std::vector<double> xs;
  for (const UnderlaySyllable& s : row) xs.push_back(s.x);
  return xs;
}

TEST(VerseRows, ProseRowsAndRecitedLines) {
  EXPECT_TRUE(is_prose_row({10, 20, 30, 40, 50, 60, 70}, {15, 65}));     // 7 > max(3, 5)
  EXPECT_FALSE(is_prose_row({10, 20, 30, 40, 50}, {15, 45}));            // 5 is not over 5
  EXPECT_TRUE(is_prose_row({10, 20, 30, 40}, {}));                       // 4 > max(0, 3)
  EXPECT_TRUE(is_prose_row({10, 20, 30, 40, 50, 60, 70}, {5, 75, 80}));  // columns outside the span do not count
  EXPECT_FALSE(is_prose_row({}, {}));

  // One column followed by 40 units free carries 8 syllables, the first
  // 2 units after it; two more columns carry one each.
  const std::vector<double> columns{100, 500, 600};
  const auto recited = syllables_at({120, 130, 140, 150, 160, 170, 180, 190, 500, 600});
  const auto kept = recited_line_row(recited, columns, true, true, 10, 900);
  ASSERT_TRUE(kept.has_value());
  EXPECT_THAT(xs_of(*kept), ElementsAre(120.0, 500.0, 600.0));
  EXPECT_EQ(recited_line_row(recited, columns, true, false, 10, 900), std::nullopt);  // recited line off
  EXPECT_EQ(recited_line_row(recited, columns, false, true, 10, 900), recited);       // prose off
  // A syllable 2 units before the first column drops the whole row.
  const auto early = syllables_at({80, 120, 130, 140, 150, 160, 170, 180, 190, 500, 600});
  EXPECT_EQ(recited_line_row(early, columns, true, true, 10, 900), std::nullopt);
  // A column with two syllables and no room after it is not held.
  const auto crowded = syllables_at({120, 130, 140, 150, 160, 170, 180, 190, 500, 505, 600});
  EXPECT_EQ(recited_line_row(crowded, columns, true, true, 10, 900), std::nullopt);
  // The last column is held up to the staff's right end.
  const auto tail = syllables_at({500, 600, 610, 620, 630, 640, 650, 660, 670});
  EXPECT_THAT(xs_of(*recited_line_row(tail, {500, 600}, true, true, 10, 900)), ElementsAre(500.0, 600.0));
  EXPECT_EQ(recited_line_row(tail, {500, 600}, true, true, 10, 850), std::nullopt);
  // A row that is not prose comes back as it is.
  const auto sung = syllables_at({100, 500});
  EXPECT_EQ(recited_line_row(sung, columns, true, true, 10, 900), sung);

  const std::vector<std::vector<std::vector<UnderlaySyllable>>> per_staff{{syllables_at({1, 2}), syllables_at({3})},
                                                                          {}};
  EXPECT_EQ(syllables_on_staff(per_staff, 0), 3u);
  EXPECT_EQ(syllables_on_staff(per_staff, 1), 0u);
  EXPECT_EQ(syllables_on_staff(per_staff, 2), 0u);
  EXPECT_EQ(syllables_on_staff(per_staff, -1), 0u);
}

// A staff of lyric crops made by hand, read as the underlay writer reads it:
// note-head columns from the mask, verse rows, each row's syllables with the
// lexicon and their syllabic values, and the prose test.
TEST(LyricStaff, HandMadeStaffBecomesRowsOfSyllables) {
  const StaffGeom staff = staff_band(100, 10, 50, 500);
  Array2<std::uint8_t> mask = blank_mask(300, 600);
  for (std::size_t x : {100, 140, 170, 200, 235, 265}) paint_block(mask, x - 2, 118, 5, 5);
  const std::vector<std::vector<double>> columns = column_xs_by_staff(notehead_columns_by_staff(mask, {staff}));
  ASSERT_THAT(columns[0], ElementsAre(100, 140, 170, 200, 235, 265));

  std::vector<StaffToken> crops{
      lyric_crop("Glo-", 100, 30, 0, 170),    lyric_crop("ri-", 140, 20, 0, 170),
      lyric_crop("a", 170, 10, 0, 171),       lyric_crop("in", 200, 16, 0, 170),
      lyric_crop("thelord", 250, 60, 0, 169), lyric_crop("Sing", 100, 40, 0, 190),
      lyric_crop("0ur", 145, 30, 0, 190),     lyric_crop("praise", 190, 50, 0, 203),
      lyric_crop("to", 230, 16, 0, 190),      lyric_crop("highest.", 270, 70, 0, 191),
  };
  // A footnote under the verses: ten words over two columns.
  for (int k = 0; k < 10; ++k) crops.push_back(lyric_crop("word", 100 + 5 * k, 4, 0, 260));
  const std::vector<std::size_t> rows = verse_rows(crops, std::vector<bool>(crops.size(), false), staff.unit);
  // The low "praise" stands alone by the gap and merges into its verse.
  const std::vector<std::size_t> expected_rows{0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<std::size_t>(rows.begin(), rows.begin() + 10), expected_rows);
  EXPECT_EQ(rows.back(), 2u);

  const Lexicon en = testing::small_english();
  const config::PageTextOptions options;
  const config::PageTextDiagnostics diagnostics;
  std::vector<std::vector<SyllabicPair>> verses;
  for (std::size_t r = 0; r < 3; ++r) {
    std::vector<StaffToken> row;
    for (std::size_t i = 0; i < crops.size(); ++i)
      if (rows[i] == r) row.push_back(crops[i]);
    std::vector<UnderlaySyllable> syllables = row_syllables(options, diagnostics, row, &en, &columns);
    const auto kept = recited_line_row(syllables, columns[0], true, true, staff.unit, staff.right);
    if (!kept) continue;
    Texts texts = syllable_texts(*kept);
    verses.push_back(syllabic_values(texts));
  }
  ASSERT_EQ(verses.size(), 2u);  // the footnote is prose
  EXPECT_EQ(
      verses[0],
      (std::vector<SyllabicPair>{
          {"Glo", "begin"}, {"ri", "middle"}, {"a", "end"}, {"in", "single"}, {"the", "single"}, {"lord", "single"}}));
  EXPECT_EQ(verses[1], (std::vector<SyllabicPair>{{"Sing", "single"},
                                                  {"our", "single"},
                                                  {"praise", "single"},
                                                  {"to", "single"},
                                                  {"high", "begin"},
                                                  {"est.", "end"}}));
  // "thelord" is cut into two words placed across its box.
  const auto first = row_syllables(options, diagnostics, {crops[4]}, &en, &columns);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NEAR(first[0].x, 250 + 60 * (1.5 / 7 - 0.5), 1e-9);
  EXPECT_NEAR(first[1].x, 250 + 60 * (5.0 / 7 - 0.5), 1e-9);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
