// The letter classes and word tests of page lines, including texts that end
// in the middle of a character, and the rewrite of dotted syllables.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/page_text/words/line_words.hpp"

namespace kyv::pipeline::page_text {
namespace {

TEST(LineWords, CyrillicWordsAndSyllables) {
  struct Case {
    const char* text;
    bool word, syllable;
  };
  const Case cases[] = {
      {"слава,", true, true},
      {"слава!", true, true},
      {"я", false, true},                   // one letter: no word, but a one-vowel syllable
      {"Слава1", false, false},             // a digit
      {"cлава", false, false},              // a Latin c in front
      {"слава\xe2\x80\x94", false, false},  // an em dash is outside the two-byte range
      {"по-", true, true},
      {"вс", true, false},  // no vowel
      {"и", false, true},
      {"и,", false, true},
      {"й", false, false},
      {"\xd1\xbf", false, false},        // U+047F, no vowel
      {"\xd1\xa3\xd0\xb4", true, true},  // U+0463 and д
      {"", false, false},
      {"\xd0", false, false},  // a cut two-byte sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_cyrillic_word(c.text), c.word) << c.text;
    EXPECT_EQ(is_cyrillic_syllable(c.text), c.syllable) << c.text;
  }
}

TEST(LineWords, WordsLettersAndCapitals) {
  EXPECT_TRUE(is_word("1. Gloria"));
  EXPECT_FALSE(is_word("Glo1ria"));
  EXPECT_FALSE(is_word("\xe2\x80\x94"));
  EXPECT_TRUE(is_word("a=b"));
  EXPECT_TRUE(
      is_word("Ky\xc2\xb7ri\xc2\xb7"
              "e"));
  EXPECT_FALSE(is_word("\xc3\x97"));  // U+00D7 is no letter
  EXPECT_EQ(letter_count("D\xc3\xa9j\xc3\xa0 \xd0\x96!"), 5u);

  // Texts cut in the middle of a 2, 3 and 4 byte sequence, stray
  // continuation bytes and bytes F8 to FF: read as U+FFFD, never past the end.
  for (const char* broken : {"ab\xc3", "ab\xe2\x80", "ab\xf0\x9f\x8e", "ab\x80\xbf", "ab\xf8\xff\xfe"}) {
    EXPECT_EQ(letter_count(broken), 2u) << broken;
    EXPECT_FALSE(is_word(broken)) << broken;
    EXPECT_FALSE(opens_with_capital(std::string("x") + broken));
  }

  EXPECT_TRUE(opens_with_capital("\xc2\xab\xd0\xa1\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb0\xc2\xbb"));  // «Слава»
  EXPECT_FALSE(opens_with_capital("1. слава"));
  EXPECT_TRUE(opens_with_capital("\xd1\xa2"));   // U+0462
  EXPECT_FALSE(opens_with_capital("\xd1\xa3"));  // U+0463
  EXPECT_TRUE(opens_with_capital("- Amen"));
  EXPECT_FALSE(opens_with_capital("123"));

  EXPECT_EQ(count_words("  Ky  rie  "), 2u);
  EXPECT_EQ(count_words(""), 0u);
  EXPECT_EQ(count_words("a\tb\nc\vd\fe\rf"), 6u);
}

TEST(LineWords, DottedSyllablesBecomeHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ho \xc2\xb7 san \xc2\xb7 na", "Ho-san-na"},
      {"\xc2\xb7 a", "a"},
      {"a \xc2\xb7", "a-"},
      {"0 \xc2\xb7 re", "o-re"},
      {"- a", "-a"},
      {"Glo\xe2\x80\xa2ri\xe3\x80\x82"
       "a",
       "Glo-ri-a"},
      {"lux  per", "lux  per"},
      {"", ""},
      {"a\xc3", "a\xc3"},  // a cut sequence is copied as it stands
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dotted_syllables_to_hyphens(in), out) << in;
}

TEST(LineWords, PunctuationBeforeAHyphen) {
  EXPECT_TRUE(hyphen_after_punctuation("Lord,-"));
  EXPECT_TRUE(hyphen_after_punctuation("Lord, \t-"));
  EXPECT_FALSE(hyphen_after_punctuation("Lord-"));
  EXPECT_FALSE(hyphen_after_punctuation("-"));
  EXPECT_FALSE(hyphen_after_punctuation(" -"));
  EXPECT_FALSE(hyphen_after_punctuation(""));
  EXPECT_TRUE(ends_in_punctuation("amen. "));
  EXPECT_FALSE(ends_in_punctuation("amen"));
  EXPECT_FALSE(ends_in_punctuation("   "));
  EXPECT_FALSE(ends_in_punctuation(""));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
