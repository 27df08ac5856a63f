#include "music/bar_fit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using testing::rhythms;
using testing::stream;

struct FitCase {
  std::optional<Fraction> agreed;
  const char* before;
  const char* after;
};

TEST(FitBar, TakesTheCheapestEditsThatReachTheAgreedLength) {
  const FitCase cases[] = {
      // Equal neighbours give the value (cost 1), cheaper than a dot (cost 2).
      {Fraction(1), "note_4 note_4 note_8 note_4", "note_4 note_4 note_4 note_4"},
      {Fraction(1, 2), "note_4 chord note_4", "note_4 note_4"},
      {Fraction(3, 4), "note_4 note_4 note_4.", "note_4 note_4 note_4"},
      {Fraction(3, 4), "note_4 note_8 note_4 note_4", "note_4 note_8G note_4 note_4"},
      {Fraction(3, 4), "note_4 chord note_4 chord note_4 barline", "note_4 note_4 note_4 barline"},
      // Detaching the last member only: the rest of the chord keeps its joiner.
      {Fraction(3, 8), "note_2 chord note_4 chord note_8", "note_2 chord note_4 note_8"},
      {Fraction(1, 2), "note_8 note_16 note_8 note_8", "note_8 note_8 note_8 note_8"},
      // Longer than its neighbours: no value edit; the dot on it is cheapest.
      {Fraction(3, 4), "note_8 note_4 note_8 note_8", "note_8 note_4. note_8 note_8"},
      // Of equal costs the earlier event wins.
      {Fraction(5, 8), "note_4 note_4", "note_4. note_4"},
      {Fraction(7, 8), "rest_4 rest_2", "rest_4. rest_2"},
      // A tuplet value takes no dot but can become a grace note.
      {Fraction(1, 4), "note_12 note_12 note_12 note_12", "note_12G note_12 note_12 note_12"},
      // A grace note is never edited; a dotted note turned grace keeps its dot.
      {Fraction(1, 4), "note_8G note_4 note_4", "note_8G note_4G note_4"},
      {Fraction(1, 8), "note_4. note_8", "note_4G. note_8"},
      {Fraction(5, 8), "note_8 note_2.", "note_8 note_2"},
      // No single edit reaches the gap: a grace and a dropped dot do.
      {Fraction(1, 2), "note_8 note_2.", "note_8G note_2"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(rhythms(fit_bar_to_agreed_length(stream(c.before), c.agreed, 1)), c.after);
  }
}

TEST(FitBar, LeavesBarsItCannotOrNeedNotFit) {
  const FitCase cases[] = {
      {Fraction(1), "", ""},
      {Fraction(1), "barline", "barline"},
      {Fraction(1), "note_8G note_4G barline", "note_8G note_4G barline"},
      {Fraction(3, 4), "note_2. barline", "note_2. barline"},
      {std::nullopt, "note_4 barline", "note_4 barline"},
      {Fraction(1, 3), "note_4 rest_4", "note_4 rest_4"},
      {Fraction(5), "note_4", "note_4"},
      // Read as two lines the bar already lasts its length, so the last
      // quarter is not made a grace note although that would close the gap.
      {Fraction(3, 4), "note_2 chord note_4 note_2 note_4", "note_2 chord note_4 note_2 note_4"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(rhythms(fit_bar_to_agreed_length(stream(c.before), c.agreed, 1)), c.after);
  }
}

TEST(FitBar, OnlyRhythmTokensChange) {
  SymbolStream bar = stream("note_4 note_4 note_8 note_4");
  bar[2].pitch = "E5";
  bar[2].lift = "#";
  bar[2].articulation = "accent";
  bar[2].stem = Stem::down;
  bar[2].ink = InkLink{1, 2, 3, 4};
  const SymbolStream fitted = fit_bar_to_agreed_length(bar, Fraction(1), 1);
  EncodedSymbol expected = bar[2];
  expected.rhythm = "note_4";
  EXPECT_EQ(fitted[2], expected);
}

// Two heads of one pitch in a chord, both dotted: the dot may belong to one.
TEST(FitBar, UnisonDotNeedsTwoPrintedHeads) {
  const auto bar = [](std::optional<InkLink> first, std::optional<InkLink> second) {
    SymbolStream s = stream("note_4. chord note_4.");
    s[0].ink = first;
    s[2].ink = second;
    return s;
  };
  const InkLink a{0, 1, 10, 20};
  const InkLink b{0, 3, 30, 20};
  const InkLink other_staff{1, 1, 10, 20};
  struct Case {
    SymbolStream bar;
    int unison;
    const char* after;
  };
  const Case cases[] = {
      {bar(a, b), 1, "note_4 chord note_4."},
      {bar(a, other_staff), 1, "note_4 chord note_4."},
      {bar(a, b), 0, "note_4. chord note_4."},
      {bar(a, a), 1, "note_4. chord note_4."},
      {bar(a, std::nullopt), 1, "note_4. chord note_4."},
      {bar(std::nullopt, b), 1, "note_4. chord note_4."},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rhythms(fit_bar_to_agreed_length(cases[i].bar, Fraction(1, 4), cases[i].unison)), cases[i].after);
  }
}

TEST(AnalyseBars, PairsEachBarWithItsAgreedLength) {
  // The bar of a lone bar line takes a length too; the open tail takes the next.
  const SymbolStream voice = stream("note_4 note_4 note_4. barline barline note_4 note_8");
  EXPECT_EQ(rhythms(analyse_bars(voice, {Fraction(3, 4), Fraction(1), Fraction(1, 2)}, 1)),
            "note_4 note_4 note_4 barline barline note_4. note_8");
  // Bars past the list, and bars without a length, stay as they are.
  EXPECT_EQ(rhythms(analyse_bars(voice, {std::nullopt, Fraction(1)}, 1)), rhythms(voice));
  // A newline stays inside its bar.
  EXPECT_EQ(rhythms(analyse_bars(stream("note_4 newline note_4 barline"), {Fraction(3, 4)}, 1)),
            "note_4. newline note_4. barline");
}

TEST(CutChordRests, CutOnlyWhenTheChordKeepsItsLength) {
  const FitCase cases[] = {
      {Fraction(3, 4), "note_4 chord rest_1 barline", "note_4 chord rest_2. barline"},
      {Fraction(3, 4), "rest_4 chord rest_1 chord rest_1.", "rest_4 chord rest_2. chord rest_2."},
      {Fraction(3, 4), "rest_1 barline", "rest_1 barline"},
      {Fraction(3, 4), "note_4 chord rest_2.", "note_4 chord rest_2."},
      {Fraction(3, 4), "note_8G chord rest_1", "note_8G chord rest_1"},
      {Fraction(3, 4), "note_1 chord rest_1", "note_1 chord rest_1"},
      {Fraction(5, 4), "note_4 chord rest_0", "note_4 chord rest_0"},
      {Fraction(3, 2), "note_4 chord rest_0", "note_4 chord rest_1."},
      {Fraction(), "note_4 chord rest_1", "note_4 chord rest_1"},
      {std::nullopt, "note_4 chord rest_1", "note_4 chord rest_1"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(rhythms(cut_rests_outlasting_bar(stream(c.before), c.agreed)), c.after);
  }
  EXPECT_EQ(rhythms(analyse_bars_plain(stream("note_4 chord rest_1 barline note_2 chord rest_1"),
                                       {Fraction(3, 4), Fraction(1, 2)})),
            "note_4 chord rest_2. barline note_2 chord rest_2");
}

TEST(BarFitHelpers, ValueFieldsAndVoices) {
  EXPECT_EQ(value_field(testing::sym("note_4.")), "4.");
  EXPECT_EQ(value_field(testing::sym("note_4_x")), "4");
  EXPECT_EQ(value_field(testing::sym("barline")), "");
  const SymbolStream s = stream("note_4 note_4. note_12 note_8G note_0 rest_16 barline note_4@lower");
  const std::optional<std::string> plain[] = {"4",          std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, "16",         std::nullopt, "4"};
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(plain_value(s, i), plain[i]) << i;
  EXPECT_TRUE(is_voice_note_or_rest(s, "lower", 7));
  EXPECT_FALSE(is_voice_note_or_rest(s, "upper", 7));
  EXPECT_FALSE(is_voice_note_or_rest(s, ".", 6));
}

}  // namespace
}  // namespace kyv::music
