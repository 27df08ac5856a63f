// Reading lyric tokens: known words and the compound split, the seam repair,
// the whole reading of a token with the lexicon, the punctuation splits and
// the mid-word capitals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "lexicon_fixtures.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/words/midword_caps.hpp"
#include "pipeline/page_text/words/token_splits.hpp"
#include "pipeline/page_text/words/word_splits.hpp"

namespace kyv::pipeline::page_text {
namespace {

using ::testing::ElementsAre;
using testing::lexicon_of;
using testing::small_english;
using Texts = std::vector<std::string>;

TEST(CompoundSplit, KnownWordsRunTogether) {
  const Lexicon en = lexicon_of(
      "en", {"the", "lord", "thel", "ord", "high", "est", "highe", "st", "in", "to", "into", "sing", "unto", "him"});
  EXPECT_EQ(known_word(en, "lord"), "lord");
  EXPECT_EQ(known_word(en, "Lord"), std::nullopt);  // the list is lower case
  EXPECT_EQ(known_word(en, ""), std::nullopt);
  struct Case {
    const char* token;
    std::optional<Texts> parts;
  };
  const Case cases[] = {
      {"thelord", Texts{"the", "lord"}},  // the stop word wins over thel + ord
      {"Thelord", Texts{"the", "lord"}},
      {"highest", Texts{"high", "est"}},  // high sorts before highe
      {"singuntohim", Texts{"sing", "unto", "him"}},
      {"into", std::nullopt},  // a known word never splits
      {"int", std::nullopt},   // three letters
      {"tolord", Texts{"to", "lord"}},
      {"the lord", std::nullopt},  // not all letters
  };
  for (const Case& c : cases) EXPECT_EQ(split_compound(en, c.token), c.parts) << c.token;
  // Two parts win over three.
  const Lexicon both = lexicon_of("en", {"ab", "cd", "ef", "abcd"});
  EXPECT_EQ(split_compound(both, "abcdef"), (Texts{"abcd", "ef"}));
  // A five-letter token splits into two parts only.
  const Lexicon five = lexicon_of("en", {"ab", "cde", "c", "de"});
  EXPECT_EQ(split_compound(five, "abcde"), (Texts{"ab", "cde"}));
  // German keeps no two-letter part.
  const Lexicon de = lexicon_of("de", {"im", "haus", "imh", "aus"});
  EXPECT_EQ(split_compound(de, "imhaus"), (Texts{"imh", "aus"}));
  EXPECT_EQ(split_compound(lexicon_of("de", {"im", "haus"}), "imhaus"), std::nullopt);
  EXPECT_EQ(split_compound(lexicon_of("en", {}), "thelord"), std::nullopt);
}

TEST(SeamRepair, OneChangeAtTheSeamWhenOneReadingIsBest) {
  const Lexicon en = lexicon_of("en", {"the", "lord", "high", "est", "all", "ball", "is", "well"});
  struct Case {
    const char* word;
    std::optional<Texts> parts;
  };
  const std::string long_word(33, 'a');
  const Case cases[] = {
      {"thlord", Texts{"the", "lord"}},    // a letter added to an altered stop word of three letters
      {"thclord", Texts{"the", "lord"}},   // a letter replaced
      {"high.est", Texts{"high", "est"}},  // a mark dropped
      {"highhest", Texts{"high", "est"}},  // a doubled letter dropped
      {"thelord", std::nullopt},           // the repair reads no exact split
      {"lord", std::nullopt},              // a known word
      {"thl", std::nullopt},               // three letters
      {long_word.c_str(), std::nullopt},   // 33 letters are not searched
      {"alwell", std::nullopt},            // all is three letters and no stop word
      {"balwell", Texts{"ball", "well"}},  // ball is four
  };
  for (const Case& c : cases) EXPECT_EQ(seam_repair(en, c.word), c.parts) << c.word;
  // Up to 32 letters are searched: a letter added to the right part.
  const std::string w29(29, 'b'), w30(30, 'b');
  EXPECT_EQ(seam_repair(lexicon_of("en", {w29, "well"}), w29 + "ell"), (Texts{w29, "well"}));
  EXPECT_EQ(seam_repair(lexicon_of("en", {w30, "well"}), w30 + "ell"), std::nullopt);
}

TEST(SeamRepair, TiesGiveNoRepairAndRanksOrderTheRest) {
  // Two replacement letters make two known words: no repair.
  const Lexicon tie = lexicon_of("en", {"lord", "best", "test"});
  EXPECT_EQ(seam_repair(tie, "lordxest"), std::nullopt);
  EXPECT_EQ(seam_repair(lexicon_of("en", {"lord", "best"}), "lordxest"), (Texts{"lord", "best"}));

  const Lexicon en = lexicon_of("en", {"the", "lord"});
  const SeamCandidate added{{"the", "lord"}, SeamKind::insert, false};
  const SeamCandidate dropped{{"the", "lord"}, SeamKind::drop, true};
  EXPECT_EQ(seam_rank_key(en, added), SeamRankKey(2, -1, 1, 0, -7));
  EXPECT_LT(seam_rank_key(en, dropped), seam_rank_key(en, added));  // a doubled letter or a drop first
  const std::vector<SeamCandidate> c = seam_candidates(en, lyric_text::split_code_points("thlord"));
  EXPECT_THAT(c, ElementsAre(added));
  EXPECT_TRUE(seam_candidates(en, {"a"}).empty());
}

TEST(SplitToken, ReadsATokenWithTheLexicon) {
  const Lexicon on = small_english(true), off = small_english(false);
  struct Case {
    const char* token;
    Texts with_break, without_break;
  };
  const Case cases[] = {
      {"highest.", {"high-", "est."}, {"high", "est."}},
      {"thelord", {"the", "lord"}, {"the", "lord"}},
      {"(thelord", {"(the", "lord"}, {"(the", "lord"}},
      {"thelord-", {"the", "lord-"}, {"the", "lord-"}},
      {"Into,", {"in-", "to,"}, {"in-", "to,"}},
      {"Lord", {"Lord"}, {"Lord"}},
      {"don't", {"don't"}, {"don't"}},
      {"12", {"12"}, {"12"}},
      {"--", {"--"}, {"--"}},
      {"thlord!", {"the", "lord!"}, {"the", "lord!"}},  // a repaired reading never joins
      {"\xC2\xABhighest\xC2\xBB", {"\xC2\xABhighest\xC2\xBB"}, {"\xC2\xABhighest\xC2\xBB"}},  // « » are letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_token(on, c.token), c.with_break) << c.token;
    EXPECT_EQ(split_token(off, c.token), c.without_break) << c.token;
  }
  const Lexicon empty = lexicon_of("en", {}, testing::kSmallEnglishPatterns);
  for (const char* t : {"highest.", "Into,", "thelord"}) EXPECT_EQ(split_token(empty, t), Texts{t});

  EXPECT_EQ(render_parts({"a", "b"}, true, "(", ")", true), (Texts{"(a-", "b)-"}));
  EXPECT_EQ(render_parts({"a", "b-"}, false, "", "", true), (Texts{"a", "b-"}));
  EXPECT_EQ(seam_offsets({"high", "est", "x"}), (std::vector<std::uint64_t>{4, 7}));
  EXPECT_TRUE(seams_on_hyphenation("highest", {"high", "est"}, {"high", "est"}, on.stop_words));
  EXPECT_FALSE(seams_on_hyphenation("thelord", {"the", "lord"}, {"th", "elord"}, on.stop_words));
  EXPECT_FALSE(seams_on_hyphenation("highest", {"high", "est"}, {"hi", "ghest"}, {}));
}

TEST(TokenSplits, PunctuationCommasAndCapitals) {
  const config::PageTextDiagnostics quiet;
  struct Case {
    const char* token;
    Texts pieces;
  };
  const Case punct[] = {
      {"Ho-san-na", {"Ho-", "san-", "na"}},
      {"--", {"-", "-"}},
      {"-", {"-"}},
      {"", {}},
      {"a,,b", {"a,,", "b"}},
      {"a,", {"a,"}},
      {",a", {",a"}},
      {"1,2", {"1,2"}},
      {"Amen,Alleluia", {"Amen,", "Alleluia"}},
      {"word,Next", {"word,", "Next"}},
      {"SanctusDominus", {"Sanctus", "Dominus"}},
      {"McDonald", {"Mc", "Donald"}},
      {"ABC", {"ABC"}},
      {"a'B", {"a'B"}},
      {"Glo-riaIn", {"Glo-", "ria", "In"}},
      // Two words read as one at the mark that ends the first, its closing
      // quote kept with it; a mark at either end cuts nothing.
      {"qui?momtua", {"qui?", "momtua"}},
      {"ne!\u201drefrain", {"ne!\u201d", "refrain"}},
      {"neggiata;factorem", {"neggiata;", "factorem"}},
      {"sky?!\"Come", {"sky?!", "\"Come"}},
      {"Amen!", {"Amen!"}},
      {"?why", {"?why"}},
      {"3:4", {"3:4"}},
      {"\xD0\xB0\xD0\x91", {"\xD0\xB0\xD0\x91"}},  // a non-ASCII capital never cuts
  };
  for (const Case& c : punct) EXPECT_EQ(punct_split(quiet, c.token), c.pieces) << c.token;

  config::PageTextDiagnostics loud;
  loud.punct_split_debug = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(comma_split(loud, "a,b,c"), (Texts{"a,", "b,", "c"}));
  comma_split(loud, "abc");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "page-text punct-split: 'a,b,c' -> ['a,', 'b,', 'c']\n");
}

TEST(TokenSplits, RussianAbbreviationDotsDashesAndVowels) {
  config::PageTextDiagnostics diagnostics;
  struct Case {
    const char* token;
    Texts pieces;
  };
  const Case cases[] = {
      {"\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE.\xD0\x94\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB5",
       {"\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE.",
        "\xD0\x94\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB5"}},  // слово.Другое
      {"\xD1\x82.\xD0\xB5.", {"\xD1\x82.\xD0\xB5."}},          // т.е.: one letter a piece
      {"ab..cd-", {"ab..", "cd-"}},
      {"a.b2", {"a.b2"}},
      {"www/x.y", {"www/x.y"}},
      {"ab@cd.ef", {"ab@cd.ef"}},
      {"...", {"..."}},
      {"ab.", {"ab."}},
  };
  for (const Case& c : cases) EXPECT_EQ(ru_dot_split(diagnostics, c.token), c.pieces) << c.token;
  diagnostics.ru_dot_split_debug = true;
  ::testing::internal::CaptureStderr();
  ru_dot_split(diagnostics, "ab.cd");
  ru_dot_split(diagnostics, "abcd");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "page-text ru-dot-split: 'ab.cd' -> ['ab.', 'cd']\n");

  for (const char* dash : {"-", "\xE2\x80\x90", "\xE2\x80\x93", "\xE2\x80\x94"}) EXPECT_TRUE(is_dash_token(dash));
  for (const char* other : {"--", "", "\xE2\x80\x92", "\xE2\x80\x94\xE2\x80\x94", "\xE2\x80"})
    EXPECT_FALSE(is_dash_token(other));
  EXPECT_TRUE(is_vowel(U'A', false));
  EXPECT_FALSE(is_vowel(U'y', false));
  EXPECT_FALSE(is_vowel(0x435, false));
  EXPECT_TRUE(is_vowel(0x435, true));
  EXPECT_TRUE(is_vowel(0x401, true));
  EXPECT_FALSE(is_vowel(0x439, true));  // й
  EXPECT_FALSE(is_vowel(U'a', true));
}

TEST(MidwordCaps, LowersShapeCapitalsInsideWords) {
  struct Case {
    const char* context;
    const char* syllable;
    const char* syllabic;
    std::optional<std::string> capital, caps;
  };
  const char* go = "\xD0\x93\xD0\xBE-";  // Го-
  const Case cases[] = {
      {go, "\xD0\xA1\xD0\x9F\xD0\x9E-", "middle", "\xD1\x81\xD0\x9F\xD0\x9E-", "\xD1\x81\xD0\xBF\xD0\xBE-"},  // СПО-
      {"\xD0\xB1\xD0\xBB\xD0\xB0-", "\xD0\x93\xD0\xBE", "end", "\xD0\xB3\xD0\xBE", std::nullopt},  // бла- Го
      {"\xD0\xBA\xD0\xB0-", "\xD0\xA0\xD0\xB0", "middle", std::nullopt, std::nullopt},  // ка- Ра: Р is no shape capital
      {"\xD0\xBA\xD0\xBE-", "(\xD0\xA1\xD0\x9E)", "middle", "(\xD1\x81\xD0\x9E)", "(\xD1\x81\xD0\xBE)"},  // ко- (СО)
      {"co-", "Ver", "middle", "ver", std::nullopt},
      {"CO-", "VER", "middle", std::nullopt, std::nullopt},  // no small letter before it
      {"go-", "12", "middle", std::nullopt, std::nullopt},
      {"go-", "\xD0", "end", std::nullopt, std::nullopt},  // a cut sequence
      {"sing", "Xo", "begin", std::nullopt, std::nullopt},
      {"\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0", "\xD0\x92,", "single", "\xD0\xB2,", std::nullopt},  // слава В,
      {"\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0;,", "\xD0\x92", "single", "\xD0\xB2", std::nullopt},
      {"\xD0\xA1\xD0\x9B\xD0\x90\xD0\x92\xD0\x90", "\xD0\x92,", "single", std::nullopt, std::nullopt},  // СЛАВА
      {"sing", "S", "single", std::nullopt, std::nullopt},  // Latin capitals do not count alone
      {";", "\xD0\x92", "single", std::nullopt, std::nullopt},
      {"\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0", "\xD0\x92\xD0\x92", "single", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lower_midword_capital(c.context, c.syllable, c.syllabic), c.capital) << c.syllable << " " << c.syllabic;
    EXPECT_EQ(lower_midword_caps(c.context, c.syllable, c.syllabic), c.caps) << c.syllable << " " << c.syllabic;
  }
  EXPECT_FALSE(is_shape_capital(0x401));  // Ё
  EXPECT_FALSE(is_shape_capital(0x420));  // Р
  EXPECT_TRUE(is_shape_capital(0x42F));   // Я
  EXPECT_TRUE(is_small_letter(0x451));
  EXPECT_FALSE(is_small_letter(0xF7));
}

TEST(MidwordCaps, HeadingWordsInCapitalsRaiseTheirShapeLetters) {
  struct Case {
    const char* line;
    const char* raised;
  };
  const Case cases[] = {
      {"GLoRIA HARAssA", "GLORIA HARASSA"},
      {"H sUzUKI", "H SUZUKI"},
      {"Day Bwv 893", "Day BWV 893"},
      {"Messiah, Hwv 56", "Messiah, HWV 56"},
      {"Kv 626", "KV 626"},
      {"\xd0\x91\xd0\x9e\xd0\x96\xd0\x95\xd1\x81\xd0\xa2\xd0\x92\xd0\x95\xd0\x9d",
       "\xd0\x91\xd0\x9e\xd0\x96\xd0\x95\xd0\xa1\xd0\xa2\xd0\x92\xd0\x95\xd0\x9d"},
      // A capital after a small letter tells a word in capitals too, and on a
      // line most of whose words then read in capitals every word of such
      // small letters is raised: пРисно БожЕ НЕБЕСЕХ господь; a word with
      // another small letter stays ("new").
      {"\xd0\xbf\xd0\xa0\xd0\xb8\xd1\x81\xd0\xbd\xd0\xbe \xd0\x91\xd0\xbe\xd0\xb6\xd0\x95 "
       "\xd0\x9d\xd0\x95\xd0\x91\xd0\x95\xd0\xa1\xd0\x95\xd0\xa5 "
       "\xd0\xb3\xd0\xbe\xd1\x81\xd0\xbf\xd0\xbe\xd0\xb4\xd1\x8c",
       "\xd0\x9f\xd0\xa0\xd0\x98\xd0\xa1\xd0\x9d\xd0\x9e \xd0\x91\xd0\x9e\xd0\x96\xd0\x95 "
       "\xd0\x9d\xd0\x95\xd0\x91\xd0\x95\xd0\xa1\xd0\x95\xd0\xa5 "
       "\xd0\x93\xd0\x9e\xd0\xa1\xd0\x9f\xd0\x9e\xd0\x94\xd0\xac"},
      {"GLORIA IN EXCELSIS new zoo", "GLORIA IN EXCELSIS new ZOO"},
      {"sOS", "SOS"},
      // Words in small letters or of mixed case stay as read.
      {"Cow Song", "Cow Song"},
      {"Vox McCoy DTrP", "Vox McCoy DTrP"},
      {"SOS  zoo", "SOS  zoo"},
      {"", ""},
      // A byte that is no UTF-8 is kept as it is.
      {"GLo\xffRIA", "GLo\xffRIA"},
  };
  for (const Case& c : cases) EXPECT_EQ(raised_shape_smalls(c.line), c.raised) << c.line;
}

}  // namespace
}  // namespace kyv::pipeline::page_text
