/*
 * Covers turning plain note values into triplets when a bar runs longer than it should.
 * fill_measure brings one bar to a given length by one of three kinds of respelling, or returns
 * nothing. respell_measures walks a voice, respells whole bars or single hands, and reports a line
 * for each change; respell_senza_bars limits that to bars without a twin in the uncut stream.
 * Hands are taken out with hand_of_measure and put back by group index. Bars are written as text
 * and mostly compared as text.
 */
#include "music/triplets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::stream;
using testing::words;

Bar bar_of(const std::string& text) { return chord_groups(stream(text)); }
std::string bar_words(const Bar& bar) { return words(stream_of_groups(bar)); }

TEST(TripletSpelling, WritesEvenValuesAsTriplets) {
  // The value v becomes v + v/2, so 8 gives 12 and 4 gives 6; a dot or grace mark is carried over.
  // A value of 1, the triplet value 12, a missing value and one too large for 64 bits come back
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"note_8", "note_12"},
      {"rest_4.", "rest_6."},
      {"note_2", "note_3"},
      {"note_8G", "note_12G"},
      {"note_1", "note_1"},
      {"note_12", "note_12"},
      {"note_", "note_"},
      {"note_.", "note_."},
      {"barline", "barline"},
      {"note_99999999999999999999", "note_99999999999999999999"},
      {"note_9223372036854775804", "note_9223372036854775804"},  // v + v/2 would not fit
  };
  for (const auto& [before, after] : cases) {
    const EncodedSymbol s = testing::sym(before);
    const EncodedSymbol t = triplet_spelling(s);
    EXPECT_EQ(t.rhythm, after) << before;
    // The flag records a real change of spelling, so an unchanged symbol must not carry it.
    EXPECT_EQ(t.hidden_tuplet, std::string(before) != after) << before;
    EXPECT_EQ(t.pitch, s.pitch);
  }
  EXPECT_EQ(token_length("note_4."), Fraction(3, 8));
  EXPECT_EQ(token_length("clef_G2"), std::nullopt);
  EXPECT_EQ(shortest_rhythm(bar_of("note_4 chord note_8@lower chord rest_8 chord note_16G")[0]), "note_8");
  EXPECT_EQ(shortest_rhythm(bar_of("clef_G2")[0]), std::nullopt);
}

struct FillCase {
  const char* bar;
  Fraction length;
  bool relaxed;
  std::optional<int> rung;
  const char* respelled;
};

TEST(FillMeasure, AsksTheThreeRungsInOrder) {
  // A triplet note lasts 2/3 of its plain value, so three notes of value v save v in all. The lone
  // triplet bar lasts 1/4 + 3/8 + 1/4 = 7/8, an overrun of 1/8 in 3/4, which three eighths save.
  // The run lasts 1 and overruns by 1/4, which takes two groups. In the bar with two candidates,
  // 3/2 against 5/4, six eighths and twelve sixteenths each save 1/4, so neither is chosen.
  const FillCase cases[] = {
      // The worked examples: six eighths in 2/4; a lone triplet in 3/4; a run of two in 3/4.
      {"clef_G2 note_8 note_8 note_8 note_8 note_8 note_8 barline",
       {1, 2},
       false,
       0,
       "clef_G2 note_12 note_12 note_12 note_12 note_12 note_12 barline"},
      {"note_4 note_8 note_8 note_8 note_4", {3, 4}, false, 1, "note_4 note_12 note_12 note_12 note_4"},
      {"note_8 note_8 note_8 note_8 note_8 note_8 note_4",
       {3, 4},
       true,
       2,
       "note_12 note_12 note_12 note_12 note_12 note_12 note_4"},
      // The run needs the relaxed test.
      {"note_8 note_8 note_8 note_8 note_8 note_8 note_4", {3, 4}, false, std::nullopt, ""},
      // Already the bar's length.
      {"note_4 note_4", {1, 2}, true, std::nullopt, ""},
      // A three opening on a rest reads as triplets only when relaxed.
      {"rest_8 note_8 note_8", {1, 4}, false, std::nullopt, ""},
      {"rest_8 note_8 note_8", {1, 4}, true, 0, "rest_12 note_12 note_12"},
      {"note_4. note_4. note_4.", {3, 4}, false, 0, "note_6. note_6. note_6."},
      {"note_1 note_1 note_1", {2, 1}, true, std::nullopt, ""},
      // Four records of the overrun, and three that are not side by side.
      {"note_8 note_8 note_8 note_8 note_4", {5, 8}, false, std::nullopt, ""},
      {"note_8 note_4 note_8 note_8", {1, 2}, false, std::nullopt, ""},
      // A rest doubling a note among the three: none, without asking rung 2.
      {"note_4 note_8 chord rest_8 note_8 note_8 note_4", {3, 4}, true, std::nullopt, ""},
      // Eighths and sixteenths both make a valid run: two candidates.
      {"note_8 note_8 note_8 note_8 note_8 note_8 note_16 note_16 note_16 note_16 note_16 note_16 note_16 "
       "note_16 note_16 note_16 note_16 note_16",
       {5, 4},
       true,
       std::nullopt,
       ""},
      // Graces and clefs stay where they stand.
      {"note_4 note_8 note_16G note_8 clef_F4 note_8 note_4 barline",
       {3, 4},
       false,
       1,
       "note_4 note_12 note_16G note_12 clef_F4 note_12 note_4 barline"},
  };
  for (const FillCase& c : cases) {
    const std::optional<MeasureFill> fill = fill_measure(bar_of(c.bar), c.length.num, c.length.den, c.relaxed);
    ASSERT_EQ(fill.has_value(), c.rung.has_value()) << c.bar;
    if (!fill) continue;
    EXPECT_EQ(static_cast<int>(fill->rung), *c.rung) << c.bar;
    EXPECT_EQ(bar_words(fill->groups), c.respelled) << c.bar;
    EXPECT_EQ(measure_length(fill->groups), c.length) << c.bar;
  }
  EXPECT_EQ(rung_description(static_cast<TripletRung>(0)), "unmarked triplets");
  EXPECT_EQ(rung_description(static_cast<TripletRung>(1)), "a lone triplet");
  EXPECT_EQ(rung_description(static_cast<TripletRung>(2)), "a run of triplet groups");
  EXPECT_EQ(rung_description(static_cast<TripletRung>(3)), "");
}

TEST(FillMeasure, MarksRespelledSymbolsAsHiddenTuplets) {
  const std::optional<MeasureFill> fill = fill_measure(bar_of("note_4 note_8 note_8 note_8 note_4"), 3, 4, false);
  ASSERT_TRUE(fill);
  std::vector<bool> hidden;
  for (const ChordGroup& g : fill->groups) hidden.push_back(g[0].hidden_tuplet);
  EXPECT_THAT(hidden, ElementsAre(false, true, true, true, false));
}

TEST(Hands, SplitAndPutBack) {
  const Bar bar = bar_of("clef_G2 note_4 chord note_8@lower note_8@lower rest_4G@lower chord note_4");
  EXPECT_THAT(hands_of_measure(bar), ElementsAre("upper", "lower"));
  EXPECT_THAT(hands_of_measure(bar_of("note_4 note_8G@lower")), ElementsAre("upper"));
  const HandPart lower = hand_of_measure(bar, "lower");
  // Group 0 holds just the clef and is not part of the lower hand. The indices keep the way back
  // into the full bar.
  EXPECT_THAT(lower.indices, ElementsAre(1, 2, 3));
  EXPECT_EQ(words(stream_of_groups(lower.groups)), "note_8@lower note_8@lower rest_4G@lower");

  Bar changed = bar;
  // Three indices but two new groups: the first two places are replaced and the third keeps its
  // grace rest. Upper notes keep their place in each chord.
  put_hand_back(changed, lower.indices, "lower", chord_groups(stream("note_12@lower note_12@lower")));
  EXPECT_EQ(bar_words(changed), "clef_G2 note_4 chord note_12@lower note_12@lower rest_4G@lower chord note_4");
}

struct RespellCase {
  const char* name;
  const char* voice;
  std::optional<Fraction> length;
  bool group_run;
  bool hand_fills;
  std::vector<std::string> lines;
};

TEST(RespellMeasures, RespellsWholeBarsOrHandByHand) {
  // Counted at the shortest member of each chord, this bar lasts 3/4. The upper hand also lasts
  // 3/4, the lower one 1/4 + 1/4 = 1/2, which already fills the bar. With hand filling on, just
  // the upper hand is changed; with it off, the whole bar is tried first and the line names no
  // staff.
  const char* triplets_over_quarters =
      "note_8 chord note_4@lower note_8 note_8 note_8 chord note_4@lower note_8 note_8 barline";
  // In the case with both hands, the upper lasts 3/8 + 1/4 = 5/8 and needs a lone triplet, while
  // the lower lasts 3/4 and all three of its quarters become triplets. Where no length is given,
  // or it is 0, the middle one of 1/2, 1/2 and 3/4 stands in, so bar 3 is the long one.
  const RespellCase cases[] = {
      {"whole bar",
       "note_8 note_8 note_8 note_8 note_8 note_8 barline note_2 barline",
       Fraction(1, 2),
       true,
       true,
       {"Respelling unmarked triplets in measure #1"}},
      {"hand fills on: the lower hand already lasts the bar",
       triplets_over_quarters,
       Fraction(1, 2),
       true,
       true,
       {"Respelling unmarked triplets on the upper staff of measure #1"}},
      {"hand fills off: the whole bar first",
       triplets_over_quarters,
       Fraction(1, 2),
       true,
       false,
       {"Respelling unmarked triplets in measure #1"}},
      {"group run on: relaxed beside a hand that lasts the bar",
       "rest_8 chord note_4@lower note_8 note_8 note_8 chord note_4@lower note_8 note_8",
       Fraction(1, 2),
       true,
       true,
       {"Respelling unmarked triplets on the upper staff of measure #1"}},
      {"group run off",
       "rest_8 chord note_4@lower note_8 note_8 note_8 chord note_4@lower note_8 note_8",
       Fraction(1, 2),
       false,
       true,
       {}},
      {"both hands, upper first",
       "note_8 chord note_4@lower note_8 note_8 note_4 chord note_4@lower note_4@lower",
       Fraction(1, 2),
       true,
       true,
       {"Respelling a lone triplet on the upper staff of measure #1",
        "Respelling unmarked triplets on the lower staff of measure #1"}},
      {"no length: the middle bar length",
       "note_2 barline note_2 barline note_8 note_8 note_8 note_8 note_8 note_8",
       std::nullopt,
       true,
       true,
       {"Respelling unmarked triplets in measure #3"}},
      {"a length of 0 counts as none",
       "note_2 barline note_2 barline note_8 note_8 note_8 note_8 note_8 note_8",
       Fraction(0),
       true,
       true,
       {"Respelling unmarked triplets in measure #3"}},
      {"no bar length at all", "clef_G2 barline note_8G", std::nullopt, true, true, {}},
  };
  for (const RespellCase& c : cases) {
    const RespelledGroups out =
        respell_measures(chord_groups(stream(c.voice)), c.length, c.group_run, c.hand_fills, nullptr);
    EXPECT_EQ(out.lines, c.lines) << c.name;
  }

  const RespelledGroups hands =
      respell_measures(chord_groups(stream(triplets_over_quarters)), Fraction(1, 2), true, true, nullptr);
  EXPECT_EQ(words(stream_of_groups(hands.groups)),
            "note_12 chord note_4@lower note_12 note_12 note_12 chord note_4@lower note_12 note_12 barline");
}

TEST(RespellMeasures, ChosenBarsOnly) {
  const char* voice =
      "note_8 note_8 note_8 note_8 note_8 note_8 barline note_8 note_8 note_8 note_8 note_8 note_8 "
      "barline note_8 note_8 note_8 note_8 note_8 note_8";
  // All three bars last 3/4 and could be respelled. Bar 1 is flagged false and bar 3 has no flag,
  // which counts as false.
  const std::vector<bool> second_only = {false, true};  // shorter than the bars
  const RespelledGroups out = respell_measures(chord_groups(stream(voice)), Fraction(1, 2), true, true, &second_only);
  EXPECT_THAT(out.lines, ElementsAre("Respelling unmarked triplets in measure #2"));
  EXPECT_EQ(words(stream_of_groups(out.groups)),
            "note_8 note_8 note_8 note_8 note_8 note_8 barline note_12 note_12 note_12 note_12 note_12 note_12 "
            "barline note_8 note_8 note_8 note_8 note_8 note_8");
}

TEST(NewBarFlags, MatchBarsAsAMultiset) {
  // Each uncut bar can account for one bar of the cut. The first note_4 bar uses up its twin, so
  // the second is new, as is note_1; the order of the bars plays no part.
  EXPECT_THAT(new_bar_flags(stream("note_4 barline note_2 barline"),
                            stream("note_2 barline note_4 barline note_4 barline note_1")),
              ElementsAre(false, false, true, true));
  // Chord grouping takes no part in a bar's text.
  EXPECT_EQ(bar_text(bar_of("note_4 chord note_8 barline")), bar_text(bar_of("note_4 note_8 barline")));
  EXPECT_EQ(bar_text(bar_of("note_4:E4~b+staccato@lower")), "note_4|E4|b|staccato|lower;");
}

TEST(SenzaBars, OnlyNewBarsAreRespelled) {
  const config::CleanupOptions options;
  // Every bar of the cut has a twin: the cut comes back as it is, stray joiner included.
  const SymbolStream same = stream("note_4 note_4 barline note_2 chord note_2 barline chord");
  StreamWithLines out = respell_senza_bars(same, same, options);
  EXPECT_EQ(out.stream, same);
  EXPECT_THAT(out.lines, IsEmpty());

  // The third bar is new, and lasts 3/2 of the cut voice's middle bar length.
  const SymbolStream uncut = stream("note_2 barline note_2 barline note_8 note_8 note_8 note_8 note_8 note_8");
  const SymbolStream cut =
      stream("note_2 barline note_2 barline note_8 note_8 note_8 note_8 note_8 note_8 barline note_2");
  // The cut's bars last 1/2, 1/2, 3/4 and 1/2. The third ends in a barline that the uncut one
  // lacks, so it has no twin. The last has none either, since both note_2 bars are used up, but it
  // already has the right length and gives no line.
  out = respell_senza_bars(uncut, cut, options);
  EXPECT_THAT(out.lines, ElementsAre("senza_cut: Respelling unmarked triplets in measure #3"));
  EXPECT_EQ(words(out.stream),
            "note_2 barline note_2 barline note_12 note_12 note_12 note_12 note_12 note_12 barline note_2");

  // A new bar that cannot be respelled: no line, but the joiners are made afresh.
  out = respell_senza_bars(stream("note_4"), stream("note_4 chord:C4 note_4@lower barline"), options);
  EXPECT_THAT(out.lines, IsEmpty());
  // The joiner written with a pitch comes out as a plain chord, because the stream is rebuilt from
  // its groups.
  EXPECT_EQ(words(out.stream), "note_4 chord note_4@lower barline");
}

}  // namespace
}  // namespace kyv::music
