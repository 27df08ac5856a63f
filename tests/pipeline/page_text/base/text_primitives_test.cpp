// The text primitives: the fold table at its edges, folding whole texts, the
// three decoders on broken input, trimming, the two prefix tests and the
// staff unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/page_text/base/text_primitives.hpp"

namespace kyv::pipeline::page_text {
namespace {

std::vector<char32_t> by_next_code_point(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t before = i;
    out.push_back(vocab::next_code_point(s, i));
    EXPECT_GT(i, before);
    EXPECT_LE(i, s.size());
  }
  return out;
}

std::vector<char32_t> by_folding_code_point(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(folding_code_point(s, i));
  return out;
}

TEST(TextPrimitives, FoldTableEdgeRows) {
  struct Case {
    char32_t in;
    std::int32_t out;
  };
  const Case cases[] = {
      {0xD7, -1},      // multiplication sign: a separator, though it lies among the Latin capitals
      {0xF7, -1},      // division sign
      {0xBD, 0xBD},    // one half stays
      {0xB2, 0xB2},    // superscript two stays
      {0xAB, -1},      // guillemet
      {0xA0, -1},      // no-break space
      {0xC9, 0xE9},    // É
      {0xDE, 0xFE},    // Þ, the last capital lowered
      {0xDF, 0xDF},    // ß is left as it is
      {0x100, 0x100},  // Latin Extended is not lowered
      {0x401, 0x451},  // Ё
      {0x400, 0x450},  // Ѐ
      {0x414, 0x434},  // Д
      {0x460, 0x461},  // Ѡ
      {0x483, -1},     // a Cyrillic combining mark
      {0x4C0, 0x4CF},  // palochka
      {0x4C1, 0x4C2},  // Ӂ
      {0x4C2, 0x4C2},     {0x4D0, 0x4D1}, {0x2014, -1},  // em dash
      {0x3002, -1},                                      // ideographic full stop
      {0xFF0C, -1},                                      // fullwidth comma
      {0xFF21, -1},                                      // fullwidth A
      {0x3A9, 0x3A9},                                    // Greek is kept as it is
      {0x1F3B5, 0x1F3B5},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_code_point(c.in), c.out) << std::hex << static_cast<std::uint32_t>(c.in);
}

TEST(TextPrimitives, FoldText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Ave  Maria!", "ave maria"},
      {"\xc3\x89TUDE", "\xc3\xa9tude"},  // ÉTUDE
      {"Allegro-Vivace", "allegro vivace"},
      {"Psalm 23", "psalm 23"},
      {"", ""},
      {" - -- ", ""},
      {"e\xcc\x81", "e"},          // e and a combining acute
      {"\xcc\x81", ""},            // the mark alone
      {"caf\xcc\x81-e", "caf e"},  // a mark keeps the pending separator as it is
      {"a\xc3\x97"
       "b",
       "a b"},                                   // ×
      {"\xc2\xbd\xc2\xb2", "\xc2\xbd\xc2\xb2"},  // ½²
      {"\xd0\x81\xd0\x94", "\xd1\x91\xd0\xb4"},  // ЁД
      {"\xd3\x80", "\xd3\x8f"},                  // Ӏ
      {"A\xef\xbc\x8c"
       "B",
       "a b"},  // a fullwidth comma separates
      {"\xc2\xabX\xe2\x80\x94Y\xc2\xa0Z", "x y z"},
      {"\xf0\x9f\x8e\xb5x", "\xf0\x9f\x8e\xb5x"},  // above U+FFFF: the sequence as it stands
      // Overlong sequences of a blank, "(", "A" and "1": taken as those bytes.
      {"a\xc0\xa0\xc0\xa0"
       "b\xe0\x80\xa0",
       "a b"},
      {"\xc0\xa0x\xc0\xa8", "x"},
      {"x\xc1\x81\xf0\x80\x80\xb1", "xa1"},
      // A four-byte lead before a blank, "=" and a blank: one code point, written well formed.
      {"a\xf0 = b",
       "a\xf0\xa0\xbd\xa0"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_text(c.in), c.out) << c.in;
  EXPECT_EQ(folded_letter_count("Op. 12"), 2u);
  EXPECT_EQ(folded_letter_count("\xd0\xbc\xd0\xb8\xd1\x80"), 3u);  // мир
  EXPECT_EQ(folded_letter_count("123"), 0u);
}

TEST(TextPrimitives, DecodersOnBrokenInput) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<char32_t> next, all, folding;
  };
  const std::vector<Case> cases = {
      {"two-byte", "\xc3\xa9", {0xE9}, {0xE9}, {0xE9}},
      {"cut two-byte", "a\xc3", {'a', 0xC3}, {'a', 0xC3}, {'a', 0xC3}},
      {"cut three-byte", "a\xe2\x82", {'a', 0xE2, 0x82}, {'a', 0xE2, 0x82}, {'a', 0xE2, 0x82}},
      {"cut four-byte", "a\xf0\x9f\x8e", {'a', 0xF0, 0x9F, 0x8E}, {'a', 0xF0, 0x9F, 0x8E}, {'a', 0xF0, 0x9F, 0x8E}},
      {"four-byte", "\xf0\x9f\x8e\xb5", {0xF0, 0x9F, 0x8E, 0xB5}, {0x1F3B5}, {0x1F3B5}},
      {"stray continuation",
       "\x80\xbf"
       "a",
       {0x80, 0xBF, 'a'},
       {0x80, 0xBF, 'a'},
       {0x80, 0xBF, 'a'}},
      // A lead of F8 and up decodes four bytes only for code_points.
      {"F8 lead", "\xf8\x81\x82\x83", {0xF8, 0x81, 0x82, 0x83}, {0x1083}, {0xF8, 0x81, 0x82, 0x83}},
      {"FF FE", "\xff\xfe", {0xFF, 0xFE}, {0xFF, 0xFE}, {0xFF, 0xFE}},
      // Continuation bytes are not checked: the next byte's low six bits count.
      {"unchecked continuation", "\xc3(", {0xE8}, {0xE8}, {0xE8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(by_next_code_point(c.text), c.next) << c.name;
    EXPECT_EQ(code_points(c.text), c.all) << c.name;
    EXPECT_EQ(by_folding_code_point(c.text), c.folding) << c.name;
  }
  std::size_t at = 3;
  EXPECT_EQ(vocab::next_code_point("abc", at), 0u);
  EXPECT_EQ(at, 3u);
  at = 2;
  EXPECT_EQ(vocab::next_code_point("ab\xe2", at), 0xE2u);
  EXPECT_EQ(at, 3u);

  // A lone byte folds as the code point of its value.
  EXPECT_EQ(fold_text("AB\xc3"), "ab\xc3\xa3");
  EXPECT_EQ(fold_text("\xff"), "\xc3\xbf");
  EXPECT_EQ(fold_text("a\xf8\x81\x82\x83"), "a\xc3\xb8\xc2\x81\xc2\x82\xc2\x83");
  EXPECT_FALSE(has_letter("\x80\x81 12"));
  EXPECT_TRUE(has_letter("12 \xd0\x96"));
}

TEST(TextPrimitives, ClassesAndLowering) {
  EXPECT_FALSE(is_letter(0xD7));
  EXPECT_FALSE(is_letter(0x483));
  EXPECT_FALSE(is_letter('7'));
  EXPECT_TRUE(is_letter(0xDF));
  EXPECT_TRUE(is_letter(0xAA));
  EXPECT_TRUE(is_letter(0x3A9));
  EXPECT_TRUE(is_space(0x3000));
  EXPECT_TRUE(is_space(0x85));
  EXPECT_FALSE(is_space(0x200B));
  EXPECT_EQ(vocab::lower_code_point('Q'), U'q');
  EXPECT_EQ(vocab::lower_code_point(0x42F), 0x44Fu);
  EXPECT_EQ(vocab::lower_code_point(0xC9), 0xC9u);  // Latin-1 capitals stay
  EXPECT_EQ(vocab::lower_code_point(0x401), 0x401u);
}

TEST(TextPrimitives, TrimmingAndPrefixes) {
  EXPECT_EQ(trim_text("\xc2\xa0 Alto\xe3\x80\x80"), "Alto");
  EXPECT_EQ(trim_text(" \t "), "");
  EXPECT_EQ(trim_text("\xe2 x"), "\xe2 x");  // the blank is read into a three-byte sequence

  struct Case {
    const char* text;
    const char* word;
    bool begins;
  };
  const Case words[] = {
      {"  Words by X", "words", true},
      {"Wordsworth", "words", false},
      {"ed.", "ed", true},
      {"ED", "ed", true},
      {"e", "ed", false},
      {"words2", "words", false},
      {"words\xc3\xa9", "words", true},
      {"\t words \n", "words", true},
      {"", "by", false},
  };
  for (const Case& c : words) EXPECT_EQ(begins_with_word(c.text, c.word), c.begins) << c.text << " / " << c.word;

  EXPECT_TRUE(begins_with_folded("\xd0\x9f\xd0\xa1\xd0\x90\xd0\x9b\xd0\x9e\xd0\x9c: 23",
                                 "\xd0\xbf\xd1\x81\xd0\xb0\xd0\xbb\xd0\xbe\xd0\xbc"));  // ПСАЛОМ: / псалом
  EXPECT_TRUE(begins_with_folded("Andantino", "andante") == false);
  EXPECT_TRUE(begins_with_folded("Andantino", "andant"));
  EXPECT_FALSE(begins_with_folded("An", "and"));
}

TEST(TextPrimitives, UnitOfStaff) {
  const std::vector<StaffGeom> staffs = {{100, 140, 0, 500, 10}, {200, 240, 0, 500, 0}};
  EXPECT_EQ(unit_of_staff(0, staffs), 10.0);
  EXPECT_EQ(unit_of_staff(-1, staffs), 14.0);
  EXPECT_EQ(unit_of_staff(2, staffs), 14.0);
  EXPECT_EQ(unit_of_staff(1, staffs), 14.0);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
