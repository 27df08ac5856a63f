// The dynamic, syllable and speaker-name tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pipeline/page_text/roles/text_tests.hpp"

namespace kyv::pipeline::page_text {
namespace {

TEST(TextTests, Dynamics) {
  using K = DynamicKind;
  struct Case {
    const char* text;
    std::optional<DynamicMark> mark;
  };
  // Blanks, full stops and case do not matter, so "m f", "m.f." and "MF" all give "mf". A leading
  // word such as "subito" is passed over, but a word after the mark, as in "mf espressivo", leaves
  // no dynamic at all.
  const Case cases[] = {
      {"mf", DynamicMark{K::printed_mark, "mf"}},
      {"MF", DynamicMark{K::printed_mark, "mf"}},
      {"m f", DynamicMark{K::printed_mark, "mf"}},
      {"m.f.", DynamicMark{K::printed_mark, "mf"}},
      {"subito p", DynamicMark{K::printed_mark, "p"}},
      {"poco cresc.", DynamicMark{K::dynamic_word, "cresc"}},
      {"crisp", DynamicMark{K::dynamic_word, "crisp"}},
      {"f-", DynamicMark{K::printed_mark, "f"}},
      {"sffz", DynamicMark{K::printed_mark, "sffz"}},
      {"mf espressivo", std::nullopt},
      {"f\xe5\xbc\xb7", std::nullopt},  // f and a CJK ideograph
      {"\xef\xbd\x86", std::nullopt},   // a fullwidth f
      {"Gloria", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dynamic_of_text(c.text), c.mark) << c.text;
  EXPECT_TRUE(dynamic_code("m.f."));
  EXPECT_FALSE(dynamic_code("dim."));
  EXPECT_FALSE(dynamic_code("Amen"));
  EXPECT_TRUE(is_dynamic_word("de cresc"));
  EXPECT_FALSE(is_dynamic_word("cresc \xe5\xbc\xb7"));
  EXPECT_TRUE(has_cjk_or_fullwidth("\xe3\x80\x80"));
  EXPECT_FALSE(has_cjk_or_fullwidth("\xe5\xbc"));  // a cut sequence reads as its bytes
}

TEST(TextTests, Syllables) {
  EXPECT_TRUE(is_syllable_text("Gloria"));
  EXPECT_TRUE(is_syllable_text("Glo-"));
  EXPECT_TRUE(is_syllable_text("\xd1\x81\xd0\xbb\xd0\xb0"));  // сла
  // Letters alone are not enough: "un" and "mf" are refused, as is the one-letter "a", so a sung
  // word spelled like these is not taken as a syllable.
  for (const char* no : {"un", "piu", "Meno", "a", "mf", "12", "-", ""}) EXPECT_FALSE(is_syllable_text(no)) << no;
  EXPECT_EQ(folded_letters("Ky-ri-e 2"), "kyrie");
}

TEST(TextTests, SpeakerHeadsAndHyphens) {
  // The result is the length of the head with its colon, so in "Ann: Glo-" 4 is where the text
  // after the name begins.
  EXPECT_EQ(speaker_label_head("AB:"), 3u);
  EXPECT_EQ(speaker_label_head("Ann: Glo-"), 4u);
  EXPECT_EQ(speaker_label_head("O'NEIL:"), 7u);
  // One letter is too short for a name, a blank before the colon breaks the head, and the
  // lower-case "ab:" is refused.
  for (const char* none : {"A:", "AB :", "\xc3\x89lan:", "ab:", "LEADER", "", "LEADER:\xc3\xa9"})
    EXPECT_FALSE(speaker_label_head(none)) << none;
  for (const char* yes : {"f-", " ff- ", "dolce-", "\xc3\xa9-"}) EXPECT_TRUE(is_letters_then_hyphen(yes)) << yes;
  // Exactly one hyphen must follow the letters, so a second one or a digit before it fails.
  for (const char* no : {"-", "f--", "f1-", "f", ""}) EXPECT_FALSE(is_letters_then_hyphen(no)) << no;
}

}  // namespace
}  // namespace kyv::pipeline::page_text
