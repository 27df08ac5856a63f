// Hyphenation dictionaries: what the reader takes of a file (character set,
// comments, directives, escapes, the extended form) and the breaks it gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexicon_fixtures.hpp"
#include "pipeline/page_text/words/hyphenation.hpp"
#include "pipeline/page_text/words/lexicon.hpp"

namespace kyv::pipeline::page_text {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

HyphenPatterns patterns_of(const std::string& file) {
  std::optional<HyphenPatterns> p = parse_hyphen_patterns(file);
  if (!p) throw std::runtime_error("no patterns in the fixture");
  return *p;
}

TEST(Hyphenation, BreaksTwoLettersFromEitherEndAndKeepsCase) {
  const HyphenPatterns p = patterns_of("UTF-8\nhy3ph\n");
  EXPECT_THAT(hyphenation_points(p, "hyphen"), ElementsAre(2u));
  EXPECT_EQ(hyphenate_word(p, "hyphen"), "hy-phen");
  EXPECT_EQ(hyphenate_word(p, "Hyphen"), "Hy-phen");
  EXPECT_EQ(p.max_len, 4u);

  // Breaks everywhere inside: a 3-letter word has none, a 4-letter one
  // breaks after 2 only, whatever the file's minimum-letter lines say.
  const HyphenPatterns every =
      patterns_of("UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 3\nCOMPOUNDLEFTHYPHENMIN 1\n1a1\n1b1\n1c1\n1d1\n1e1\n");
  EXPECT_EQ(every.left_min, 2u);
  EXPECT_EQ(every.right_min, 2u);
  EXPECT_THAT(hyphenation_points(every, "abc"), IsEmpty());
  EXPECT_THAT(hyphenation_points(every, "abcd"), ElementsAre(2u));
  EXPECT_EQ(hyphenate_word(every, "abcde"), "ab-c-de");
  EXPECT_THAT(hyphenation_points(every, ""), IsEmpty());
}

TEST(Hyphenation, OddLevelsBreakAndTheHighestValueWins) {
  const HyphenPatterns p = patterns_of("UTF-8\nb2c\nc4d\nd1e\ne3f\nf5g\nab1c\n");
  // Levels 2 (b|c, also 1 from ab1c) and 4 (c|d) keep; 1, 3 and 5 break.
  EXPECT_THAT(hyphenation_points(p, "abcdefghij"), ElementsAre(4u, 5u, 6u));
  // Word edges are '.' in the key; the word is lowered before matching.
  const HyphenPatterns edge = patterns_of("UTF-8\n.ab1\n1yz.\n");
  EXPECT_THAT(hyphenation_points(edge, "ABcdxYZ"), ElementsAre(2u, 5u));
  EXPECT_THAT(hyphenation_points(edge, "cabcdyzx"), IsEmpty());
}

TEST(Hyphenation, ReadsTheFilesLines) {
  // A one-byte character set named on the first line: the byte 0xE9 is é.
  const HyphenPatterns latin = patterns_of(
      "ISO8859-1 \r\n\xE9"
      "1t\r\n");
  ASSERT_TRUE(latin.table.contains("\xC3\xA9t"));
  EXPECT_EQ(latin.table.at("\xC3\xA9t"), (PatternValues{1, {1}}));
  EXPECT_TRUE(parse_hyphen_patterns("latin1\n\xE9"
                                    "1t\n")
                  ->table.contains("\xC3\xA9t"));
  // Any other first line reads the bytes as UTF-8, where ^^e9 is é too.
  const HyphenPatterns utf8 = patterns_of(
      "UTF-8\n^^e91t\n\xC3\xA9"
      "2x\n^^zz1a\n");
  EXPECT_EQ(utf8.table.at("\xC3\xA9t"), (PatternValues{1, {1}}));
  EXPECT_EQ(utf8.table.at("\xC3\xA9x"), (PatternValues{1, {2}}));
  EXPECT_TRUE(utf8.table.contains("^^zza"));   // not an escape: copied
  EXPECT_EQ(unescape_carets("a^^4"), "a^^4");  // fewer than four bytes left

  // A later line of the same key replaces the earlier; lines without a digit,
  // comments and directives add nothing; NEXTLEVEL is just such a line.
  const HyphenPatterns p = patterns_of("UTF-8\n2a1\n% c\n# d\nabc\n  3a1\t\nNEXTLEVEL\nc1k/k=k,1,2\n1x/y\n");
  EXPECT_EQ(p.table.size(), 3u);
  EXPECT_EQ(p.table.at("a"), (PatternValues{0, {3, 1}}));
  EXPECT_EQ(p.table.at("ck"), (PatternValues{1, {1}}));   // the extended form read as its plain part
  EXPECT_EQ(p.table.at("x/y"), (PatternValues{0, {1}}));  // a '/' without '=' stays in the key
  // The first line is never a pattern.
  EXPECT_FALSE(parse_hyphen_patterns("a1b\n").has_value());
  EXPECT_FALSE(parse_hyphen_patterns("UTF-8\n% only comments\nabc\n# x\n").has_value());
  EXPECT_FALSE(parse_hyphen_patterns("").has_value());
}

// The check of a dictionary stops at its first pattern; it finds one exactly
// where the reader would.
TEST(Hyphenation, AFileHoldsAPatternWhereTheReaderFindsOne) {
  struct Case {
    const char* file;
    bool holds;
  };
  const Case cases[] = {
      {"UTF-8\nhy3ph\n", true},
      {"UTF-8\nLEFTHYPHENMIN 2\n  \t\n% c\n1x/y\n", true},
      {"UTF-8\nc1k/k=k,1,2\r\n", true},
      {"ISO8859-1\n\xE9"
       "1t\n",
       true},
      {"UTF-8\n% only comments\nabc\n# x\nNEXTLEVEL\r\n", false},
      {"a1b\n", false},  // the first line is never a pattern
      {"UTF-8\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_hyphen_pattern(hyphenation_text_utf8(c.file)), c.holds) << c.file;
    EXPECT_EQ(parse_hyphen_patterns(c.file).has_value(), c.holds) << c.file;
  }
}

TEST(Hyphenation, PairsOfAPatternLine) {
  struct Case {
    const char* line;
    const char* key;
    std::vector<std::uint8_t> values;
  };
  const Case cases[] = {
      {"hy3ph", "hyph", {0, 0, 3, 0, 0}},
      {"2a1", "a", {2, 1, 0}},
      {".ab1", ".ab", {0, 0, 0, 1, 0}},
      {"12a", "a", {1, 2, 0}},  // two digits in a row take a step each
      {"\xC3\xA9"
       "1",
       "\xC3\xA9",
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const PatternPairs p = pattern_pairs(c.line);
    EXPECT_EQ(p.key, c.key) << c.line;
    EXPECT_EQ(p.values, c.values) << c.line;
  }
}

TEST(Hyphenation, LexiconSyllables) {
  const Lexicon with = testing::lexicon_of("en", {"hyphen"}, "UTF-8\nhy3ph\n");
  EXPECT_THAT(lexicon_syllables(with, "hyphen"), ElementsAre("hy", "phen"));
  EXPECT_THAT(lexicon_syllables(with, "hy-phen-"), ElementsAre("hy", "phen"));  // a hyphen inside cuts too
  EXPECT_THAT(lexicon_syllables(with, "-"), ElementsAre("-"));                  // no piece left: the word
  const Lexicon without = testing::lexicon_of("en", {"hyphen"});
  EXPECT_THAT(lexicon_syllables(without, "hyphen"), ElementsAre("hyphen"));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
