// Letters put right with the lexicon: a printed word read with a letter lost
// or added takes the letters of the one word of the list it stands for,
// syllable by syllable.
#include "pipeline/page_text/words/letter_fix.hpp"
#include "pipeline/page_text/lyrics/row_syllables.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lexicon_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

using testing::lexicon_of;
using Texts = std::vector<std::string>;

struct Case {
  const char* what;
  Texts read;
  std::optional<Texts> fixed;
};

TEST(LetterFix, AWordOneLetterLostOrAddedFromOneWordOfTheListTakesItsLetters) {
  const Lexicon en =
      lexicon_of("en", {"glory", "lord", "heaven", "evening", "holy", "night", "light", "to", "wander", "wonder"});
  const Case cases[] = {
      {"a lost letter opens the later syllable, punctuation kept", {"Glo-", "y!"}, Texts{"Glo-", "ry!"}},
      {"a lost letter inside a syllable", {"(eve-", "nng"}, Texts{"(eve-", "ning"}},
      {"a doubled letter dropped", {"hea-", "vven,"}, Texts{"hea-", "ven,"}},
      {"a letter replaced is left as read", {"Glo-", "rv"}, std::nullopt},
      {"a letter dropped only where it is read twice", {"hea-", "vren"}, std::nullopt},
      {"a syllable alone", {"glry"}, std::nullopt},
      {"an all-capital word", {"HEA-", "VE"}, std::nullopt},
      {"a known word", {"Ho-", "ly"}, std::nullopt},
      {"three letters are too few", {"l-", "rd"}, std::nullopt},
      {"two words one letter away", {"w-", "nder"}, std::nullopt},
      {"a capital is never changed", {"Ig-", "ht"}, std::nullopt},
      {"no letter before the first", {"ig-", "ht"}, std::nullopt},
      {"a digit beside the letters", {"gl0-", "ry"}, std::nullopt},
      {"an apostrophe inside", {"lo'-", "rd"}, std::nullopt},
      {"two letters off", {"gx-", "ry"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fix_word_letters(en, c.read), c.fixed);
  }
  EXPECT_EQ(fix_word_letters(lexicon_of("en", {}), {"Glo-", "y"}), std::nullopt);
}

TEST(LetterFix, TheLexiconsOwnAlphabetIsTried) {
  const Lexicon ru = lexicon_of("ru", {"слава", "господи"});
  EXPECT_EQ(fix_word_letters(ru, {"сла-", "в"}), (Texts{"сла-", "ва"}));
  EXPECT_EQ(fix_word_letters(ru, {"Го-", "спо-", "д"}), (Texts{"Го-", "спо-", "ди"}));
  // Latin letters are no part of a Russian word's repair.
  EXPECT_EQ(fix_word_letters(lexicon_of("ru", {"glory"}), {"Glo-", "y"}), std::nullopt);
}

TEST(LetterFix, TheHyphenationChoosesBetweenWordsAndPlacesTheLetter) {
  // "le-ver" breaks where the page printed its hyphen; "liver" has no break.
  const Lexicon two = lexicon_of("en", {"lever", "liver"}, "UTF-8\ne1v\n");
  EXPECT_EQ(fix_word_letters(two, {"l-", "ver"}), (Texts{"le-", "ver"}));
  EXPECT_EQ(fix_word_letters(lexicon_of("en", {"lever", "liver"}), {"l-", "ver"}), std::nullopt);

  // Either m of "tim-mber" may go; the break tim-ber keeps the printed one.
  const Lexicon timber = lexicon_of("en", {"timber"}, "UTF-8\nm1b\n");
  EXPECT_EQ(fix_word_letters(timber, {"tim-", "mber"}), (Texts{"tim-", "ber"}));
  // A letter lost at the hyphen goes to the side the break puts it.
  EXPECT_EQ(fix_word_letters(timber, {"ti-", "ber"}), (Texts{"tim-", "ber"}));
  const Lexicon amber = lexicon_of("en", {"amber"}, "UTF-8\nm1b\n");
  EXPECT_EQ(fix_word_letters(amber, {"am-", "er"}), (Texts{"am-", "ber"}));
}

TEST(LetterFix, ARowIsPutRightWordByWordWithinEachStaff) {
  const Lexicon en = lexicon_of("en", {"glory", "lever", "to", "heaven"});
  std::vector<UnderlaySyllable> row = {
      {0, 10, "Glo-", 0.9, ""}, {0, 20, "y", 0.9, ""},  {0, 30, "to", 0.9, ""},  {0, 40, "hea-", 0.9, ""},
      {0, 45, "vven", 0.9, ""}, {0, 50, "l-", 0.9, ""}, {1, 60, "ver", 0.9, ""},
  };
  EXPECT_EQ(fix_row_letters(en, row), 2u);
  Texts texts;
  for (const UnderlaySyllable& s : row) texts.push_back(s.text);
  // "l-" ends its staff's row: it is no word with the next staff's "ver".
  EXPECT_EQ(texts, (Texts{"Glo-", "ry", "to", "hea-", "ven", "l-", "ver"}));
  EXPECT_EQ(row[1].x, 20);
}

TEST(LetterFix, TheRowReaderPutsLettersRightUnlessTheRuleIsOff) {
  const Lexicon en = lexicon_of("en", {"glory", "to", "god"});
  const std::vector<PlainCrop> crops = {{0, 10, "Glo-", 0.9}, {0, 30, "y", 0.9}, {0, 50, "to", 0.9}};
  const auto texts = [&](const config::PageTextOptions& options) {
    Texts out;
    for (const UnderlaySyllable& s : row_syllables(options, {}, crops, &en)) out.push_back(s.text);
    return out;
  };
  EXPECT_EQ(texts({}), (Texts{"Glo-", "ry", "to"}));
  config::PageTextOptions off;
  off.lexicon_letters = false;
  EXPECT_EQ(texts(off), (Texts{"Glo-", "y", "to"}));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
