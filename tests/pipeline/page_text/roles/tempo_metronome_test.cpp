// Tempo words with their modifiers, and metronome marks in text: alone, in
// parentheses, as bpm, and spread over several crops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/metronome_text.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

TEST(TempoWords, TempoTexts) {
  for (const char* yes :
       {"Allegro", "ALLEGRO!", "allegro vivace", "Allegro moderato e con brio", "rit.", "Rall.", "a tempo",
        "Andante con moto", "con motore", "Molto allegro", "Allegro ma non troppo", "M\xc3\xa4\xc3\x9fig",
        "\xd0\x9e\xd1\x87\xd0\xb5\xd0\xbd\xd1\x8c \xd0\xb1\xd1\x8b\xd1\x81\xd1\x82\xd1\x80\xd0\xbe"})
    EXPECT_TRUE(is_tempo_text(yes)) << yes;
  for (const char* no : {"Poco a poco rit.", "poco", "sehr", "Tempo I", "M\xc3\x84SSIG", "", "Gloria"})
    EXPECT_FALSE(is_tempo_text(no)) << no;
  // The size is pinned, so adding or dropping a tempo word fails here until the count is changed
  // with it.
  EXPECT_EQ(kTempoWords.size(), 38u);
}

// Each stripped modifier adds one weight, left to right: "poco poco allegro" leaves "allegro" with
// {0.5, 0.5}, while "molto assai presto" gives {-0.5, -0.5}. Only leading modifiers go, so
// "allegro poco" keeps its text and has no weights.
TEST(TempoWords, ModifiersAreStrippedLongestPhraseFirst) {
  struct Case {
    const char* folded;
    const char* rest;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {"ma non troppo allegro", "allegro", {0.5}},  // not "non troppo" after a stray "ma"
      {"poco poco allegro", "allegro", {0.5, 0.5}},
      {"un poco lento", "lento", {0.5}},
      {"nicht zu schnell", "schnell", {0.5}},
      {"molto assai presto", "presto", {-0.5, -0.5}},
      {"poco", "", {0.5}},
      {"pocoallegro", "pocoallegro", {}},  // a modifier needs a blank after it
      {"allegro poco", "allegro poco", {}},
  };
  for (const Case& c : cases) {
    const StrippedTempo s = strip_tempo_modifiers(c.folded);
    EXPECT_EQ(s.text, c.rest) << c.folded;
    EXPECT_EQ(s.weights, c.weights) << c.folded;
  }
  // Each phrase stands before every shorter row its first words make.
  for (std::size_t a = 0; a < kTempoModifiers.size(); ++a)
    for (std::size_t b = a + 1; b < kTempoModifiers.size(); ++b)
      EXPECT_FALSE(std::string(kTempoModifiers[b].word).starts_with(std::string(kTempoModifiers[a].word) + " "))
          << kTempoModifiers[b].word << " after " << kTempoModifiers[a].word;
  // The loop compares opening words only, so it does not order "un poco" against "poco", where the
  // shorter row ends the longer one. Fixed row numbers cover such pairs; a row inserted above them
  // shifts these numbers, which must then be changed too.
  EXPECT_STREQ(kTempoModifiers[0].word, "ma non troppo");
  EXPECT_STREQ(kTempoModifiers[1].word, "non troppo");
  EXPECT_STREQ(kTempoModifiers[3].word, "un poco");
  EXPECT_STREQ(kTempoModifiers[5].word, "poco");
}

TEST(TempoWords, Phrases) {
  EXPECT_TRUE(is_tempo_phrase("poco", "rit."));
  EXPECT_TRUE(is_tempo_phrase("con", "moto"));
  EXPECT_FALSE(is_tempo_phrase("Allegro", "vivace"));  // the first is a tempo mark alone
  EXPECT_FALSE(is_tempo_phrase("Glo", "ria"));
}

TEST(MetronomeText, NumberAfterAnEqualsSign) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> bpm;
  };
  // A number outside the accepted range does not end the search: in "= 19 = 90" the 19 is too low
  // and 90 is taken, while in "= 60 = 90" the first fit wins. The digits must stand free, so "72a"
  // gives nothing, and the very long run must give no value rather than overflow.
  const Case cases[] = {
      {"Andante \xe2\x99\xa9 = 72", 72},
      {"\xe2\x99\xa9=120", 120},
      {"= 7", std::nullopt},
      {"= 1200", std::nullopt},
      {"= 500", std::nullopt},
      {"= 72a", std::nullopt},
      {"= 60 = 90", 60},
      {"= 19 = 90", 90},
      {"Largo", std::nullopt},
      {"\xe2\x99\xaa\xef\xbc\x9d 96", 96},
      {"= 999999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(metronome_number(c.text), c.bpm) << c.text;
}

TEST(MetronomeText, ParenthesisedAndBpmMarks) {
  // Positions count characters, not bytes. "Allegro (" takes 0 to 8, the note sign 9 and a blank
  // 10, so the equals sign is at 11 and the end past the closing parenthesis is 17; in bytes, with
  // a three-byte note sign, they would be 13 and 19.
  EXPECT_EQ(parenthesised_metronome("Allegro (\xe2\x99\xa9 = 132)"), (MetronomeTail{132, 11, 17}));
  EXPECT_EQ(parenthesised_metronome("Moderato ( q. = 60 )")->bpm, 60);
  EXPECT_EQ(parenthesised_metronome("Lento (= 50")->bpm, 50);
  EXPECT_EQ(parenthesised_metronome("Lento (\xe2\x99\xa9 \xe2\x80\x93 50)  ")->bpm, 50);
  // The mark must end the text, so a trailing "rit." rules it out, and 301 is already too fast.
  for (const char* none : {"Largo (\xe2\x99\xa9 = 60) rit.", "Adagio (\xe2\x99\xa9 ==== 60)", "x (\xe2\x99\xa9 = 5)",
                           "Allegro (qqq = 60)", "(", "( \xe2\x99\xa9", "Lento (= 301)", ""})
    EXPECT_FALSE(parenthesised_metronome(none)) << none;

  // A tail needs a word with letters before it; digits such as "12" do not count. A bare mark
  // therefore comes back unchanged from without_parenthesised_tail instead of turning into an
  // empty string.
  EXPECT_TRUE(has_parenthesised_tail("Allegro (\xe2\x99\xa9 = 132)"));
  EXPECT_FALSE(has_parenthesised_tail("(\xe2\x99\xa9 = 132)"));
  EXPECT_FALSE(has_parenthesised_tail("12 (\xe2\x99\xa9 = 132)"));
  EXPECT_EQ(without_parenthesised_tail("Allegro  (\xe2\x99\xa9 = 132)"), "Allegro");
  EXPECT_EQ(without_parenthesised_tail("(\xe2\x99\xa9 = 132)"), "(\xe2\x99\xa9 = 132)");

  EXPECT_EQ(bpm_mark("96 bpm"), (MetronomeTail{96, 0, 6}));
  EXPECT_EQ(bpm_mark("96BPM")->bpm, 96);
  EXPECT_EQ(bpm_mark("mm 80 bpm"), (MetronomeTail{80, 3, 9}));
  EXPECT_FALSE(bpm_mark("96 bpms"));
  EXPECT_FALSE(bpm_mark("1960 bpm"));
  EXPECT_FALSE(bpm_mark("96 bp"));

  for (const char* bare : {"\xe2\x99\xa9 =", "= =", "\xef\xbc\x9d", " == "})
    EXPECT_TRUE(is_bare_metronome_sign(bare)) << bare;
  for (const char* not_bare : {"\xe2\x99\xa9 = 60", "", "==="})
    EXPECT_FALSE(is_bare_metronome_sign(not_bare)) << not_bare;
}

StaffToken token(std::uint64_t staff, double x, const char* text, double y = 100.0) {
  return fixtures::crop_at(staff, x, y, text);
}

TEST(MetronomeText, MarksSpreadOverTokens) {
  // The returned indexes name the tokens that gave digits, without the sign at 0: the texts 1, 2
  // and 0 join to 120 from tokens 1, 2 and 3.
  const std::vector<StaffToken> split = {token(0, 100, "\xe2\x99\xa9 ="), token(0, 110, "1"), token(0, 120, "2"),
                                         token(0, 130, "0")};
  EXPECT_EQ(metronome_number_after(split, 0, 10.0), (SpreadMetronome{120, {1, 2, 3}}));
  EXPECT_FALSE(metronome_number_after(split, 3, 10.0));  // the last token
  EXPECT_FALSE(metronome_number_after(split, 9, 10.0));

  // The second equals sign ends the digits; skipping it would join 12 and 0 into 120.
  const std::vector<StaffToken> second_sign = {token(0, 100, "\xe2\x99\xa9 ="), token(0, 110, "12"), token(0, 120, "="),
                                               token(0, 130, "0")};
  EXPECT_FALSE(metronome_number_after(second_sign, 0, 10.0));  // 12 is below 20

  const std::vector<StaffToken> other_staff = {token(0, 100, "="), token(0, 110, "9"), token(1, 120, "6")};
  EXPECT_FALSE(metronome_number_after(other_staff, 0, 10.0));
  const std::vector<StaffToken> far = {token(0, 100, "="), token(0, 110, "9"), token(0, 210, "6")};
  EXPECT_FALSE(metronome_number_after(far, 0, 10.0));  // 6 lies past 10 units
  const std::vector<StaffToken> words_between = {token(0, 100, "="), token(0, 110, "ca."), token(0, 120, "96")};
  EXPECT_EQ(metronome_number_after(words_between, 0, 10.0)->bpm, 96);
  const std::vector<StaffToken> long_digits = {token(0, 100, "="), token(0, 110, "99999999999999999999999999")};
  EXPECT_FALSE(metronome_number_after(long_digits, 0, 10.0));

  const std::vector<StaffGeom> staffs = {{80, 120, 0, 1000, 10}};
  // The mark is listed before its word, so the expected {1, 0} shows that the group is ordered by
  // x and not by token index. "Glo-" sits 60 px lower and stays out.
  const std::vector<StaffToken> group = {token(0, 300, "(\xe2\x99\xa9 = 132)"), token(0, 100, "Allegro"),
                                         token(0, 500, "Glo-", 160)};
  EXPECT_EQ(parenthesised_tempo_group(group, {}, 0, staffs), (std::vector<std::size_t>{1, 0}));
  EXPECT_FALSE(parenthesised_tempo_group(group, {0, 1, 0}, 0, staffs));  // a claimed Allegro leaves the mark alone
  EXPECT_FALSE(parenthesised_tempo_group(group, {}, 2, staffs));
}

// Every start of the line, every end, as the group is defined.
std::optional<std::vector<std::size_t>> group_by_every_start(const std::vector<StaffToken>& tokens,
                                                             const std::vector<std::size_t>& line) {
  // Starts are tried left to right and, for each, the nearest end first, so the leftmost start
  // wins even when a shorter group begins later. The end begins at s + 1: a token that holds the
  // whole mark by itself is no group.
  for (std::size_t s = 0; s < line.size(); ++s) {
    std::string joined = tokens[line[s]].text;
    for (std::size_t e = s + 1; e < line.size(); ++e) {
      joined += " " + tokens[line[e]].text;
      if (has_parenthesised_tail(joined))
        return std::vector<std::size_t>(line.begin() + static_cast<std::ptrdiff_t>(s),
                                        line.begin() + static_cast<std::ptrdiff_t>(e) + 1);
    }
  }
  return std::nullopt;
}

TEST(MetronomeText, GroupsOfLongLinesMatchEveryStart) {
  // Several pieces are cut UTF-8 sequences, so the joined text can hold malformed bytes next to
  // the parentheses, and both searches must still agree.
  const char* const pieces[] = {
      "Allegro", "(",       "\xe2\x99\xa9", "=",        "132)", "(\xe2\x99\xa9 \xe2\x80\x93 60)",
      "12",      "x\xe2",   "\xc3",         "\xf0\x9f", ")",    "mf",
      "Glo-",    "(q = 96", "\xc0"};
  // The fixed seed and the wraparound of unsigned arithmetic give the same numbers on each run, so
  // a failing round can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 400; ++round) {
    std::vector<StaffToken> tokens;
    const std::size_t n = 1 + next() % 9;
    for (std::size_t k = 0; k < n; ++k)
      tokens.push_back(token(0, static_cast<double>(next() % 50), pieces[next() % std::size(pieces)]));
    std::vector<std::size_t> line(n);
    for (std::size_t k = 0; k < n; ++k) line[k] = k;
    // With x drawn from 0 to 49, tokens can share a position; the stable sort keeps those in index
    // order, so the line handed to both searches is well defined.
    std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) { return tokens[a].x < tokens[b].x; });
    EXPECT_EQ(parenthesised_group_of_line(tokens, line), group_by_every_start(tokens, line)) << "round " << round;
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
