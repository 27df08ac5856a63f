/*
 * Checks the steps that settle how long a page's bars last and bring single voices to that length.
 * Lengths are fractions of a whole note, so note_2. is 3/4, and they are decided by vote: medians
 * vote for the page's bar length, while the voices' ballots set a target bar by bar. A voice that
 * misses its target is first fitted to it; the onset step then looks at bars still longer than the
 * others and shortens one value if the other voices hold the shorter one at the same moment. Both
 * repairs return streams and messages, with voices numbered from 0.
 */
#include "music/voice_steps.hpp"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "music/timeline.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::repeat;
using testing::rhythms;
using testing::stream;
using testing::streams_of;
using testing::words;

// --- Page bar length ---------------------------------------------------------

TEST(PageBarLength, MediansVoteAndTheTiesGoToTheShorter) {
  // The names do not give the bar lengths alike: bars of three last 3/4, bars of four last 1 and
  // bars of two last 1/2. Each has equal bars, so its median is that length.
  const std::string three = repeat("note_2. barline", 3);
  const std::string four = repeat("note_1 barline", 3);
  const std::string two = repeat("note_2 barline", 3);
  struct Case {
    const char* name;
    std::vector<std::string> voices;
    std::optional<Fraction> first;
    std::optional<Fraction> expected;
  };
  // A length with a single vote does not win, but two against two goes to the shorter. In the 2:3
  // case 1 has two votes, yet 1/2 and 3/4 stand as 2 to 3, so 1/2 is taken; the same pair also
  // beats a first estimate of 1.
  const std::vector<Case> cases = {
      {"one line", {three}, std::nullopt, std::nullopt},
      {"3/4, 3/4 and 1", {three, three, four}, std::nullopt, Fraction(3, 4)},
      {"3/4 and 1", {three, four}, std::nullopt, std::nullopt},
      {"two of 3/4 and two of 1: the shorter", {four, three, four, three}, std::nullopt, Fraction(3, 4)},
      {"a 2:3 pair of medians", {two, three, four, four}, std::nullopt, Fraction(1, 2)},
      {"the first estimate over the vote", {three, three, four}, Fraction(1), Fraction(1)},
      {"a 2:3 pair over the first estimate", {two, three}, Fraction(1), Fraction(1, 2)},
      {"no voice", {}, Fraction(1, 4), Fraction(1, 4)},
      {"lengths of 0 give no vote", {"clef_G2 barline clef_F4 barline", "clef_G2 barline"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_bar_length(streams_of(c.voices), c.first), c.expected);
  }
  // A voice of two lines votes with each line.
  EXPECT_EQ(page_bar_length(streams_of({"note_2. chord note_1@lower barline", four}), std::nullopt), Fraction(1));
  // Sorted, the bars last 1/4, 1/2, 3/4 and 1. The voice adds one vote in all, not one per bar, so
  // a long voice weighs no more than a short one.
  std::map<Fraction, std::size_t> counts;
  count_median_bar_length(counts, stream("note_4 barline note_2 barline note_1 barline note_2. barline"));
  EXPECT_EQ(counts, (std::map<Fraction, std::size_t>{{Fraction(3, 4), 1}}));  // the upper middle
}

TEST(PageBarLength, TripletReadingsOfOneLineAgainstPlainLengthsOfAnother) {
  // Six plain eighths last 3/4, but as triplets each lasts 1/12 and the bar 1/2, which is what the
  // other line reads.
  const std::string eighths = repeat("note_8 note_8 note_8 note_8 note_8 note_8 barline", 2);
  const std::string halves = repeat("note_2 barline", 2);
  EXPECT_EQ(triplet_bar_length(streams_of({eighths, halves})), Fraction(1, 2));
  // A triplet reading needs a second line to bear it out. None is found for a line alone, for two
  // bars against three, or against a line of 3/4, which agrees with the plain reading instead.
  EXPECT_EQ(triplet_bar_length(streams_of({eighths})), std::nullopt);
  EXPECT_EQ(triplet_bar_length(streams_of({eighths, repeat("note_2 barline", 3)})), std::nullopt);
  EXPECT_EQ(triplet_bar_length(streams_of({eighths, repeat("note_2. barline", 2)})), std::nullopt);

  const PageBarLength page = page_bar_length_and_senza(streams_of({eighths, halves}), true, {});
  EXPECT_EQ(page.bar_length, Fraction(1, 2));
  EXPECT_FALSE(page.senza_misura);
  EXPECT_FALSE(page_bar_length_and_senza(streams_of({"note_4 note_2 barline note_8 barline"}), false, {}).senza_misura);
  // The senza reading is asked only where the meter changes and no triplet length decided.
  MeterRules senza;
  // The stub says yes to any voices, so the flag below shows only whether the rule was asked.
  senza.reads_senza_misura = [](const std::vector<SymbolStream>&) { return true; };
  EXPECT_TRUE(page_bar_length_and_senza(streams_of({halves}), true, senza).senza_misura);
  EXPECT_FALSE(page_bar_length_and_senza(streams_of({halves}), false, senza).senza_misura);
  EXPECT_FALSE(page_bar_length_and_senza(streams_of({eighths, halves}), true, senza).senza_misura);
}

TEST(PageBarLength, ATripletWinnerNeedsMoreThanHalfTheMeasuresAndHalfTheirConfirmation) {
  const std::string eighths = "note_8 note_8 note_8 note_8 note_8 note_8 barline";           // 3/4, as triplets 1/2
  const std::string sixteenths = "note_16 note_16 note_16 note_16 note_16 note_16 barline";  // 3/8, as triplets 1/4
  const std::string wholes = repeat("note_1 barline", 2);
  struct Case {
    const char* name;
    std::vector<std::string> voices;
    std::optional<Fraction> expected;
  };
  // The first bound is strict and the second is not. One vote in two measures fails, as it is not
  // more than half; four confirming measures of eight pass, and four of ten fail.
  const std::vector<Case> cases = {
      {"votes in half the measures", {eighths + " note_4 barline", "note_2 barline note_4 barline"}, std::nullopt},
      {"two values tie", {eighths, "note_2 barline", sixteenths, "note_4 barline"}, std::nullopt},
      // Of eight measures the four of the first two lines confirm 1/2.
      {"half the measures confirm", {repeat(eighths, 2), repeat("note_2 barline", 2), wholes, wholes}, Fraction(1, 2)},
      {"fewer than half confirm",
       {repeat(eighths, 2), repeat("note_2 barline", 2), wholes, wholes, wholes},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(triplet_bar_length(streams_of(c.voices)), c.expected) << c.name;
}

// --- Shared by the repairs -----------------------------------------------------

TEST(BarsPerSystem, EveryNewlineClosesAPiece) {
  // The first piece counts its unclosed note_4 as a second bar, and the empty piece between two
  // newlines is kept as 0 so that systems keep their index. A closing newline opens no further
  // piece.
  EXPECT_THAT(bars_per_system(stream("note_4 barline note_4 newline newline note_4 barline")), ElementsAre(2u, 0u, 1u));
  EXPECT_THAT(bars_per_system(stream("note_4 newline")), ElementsAre(1u));
  EXPECT_THAT(bars_per_system({}), IsEmpty());
}

TEST(SectionMeters, ATimeSignatureOverZeroNamesNoMeter) {
  const SymbolStream voice = stream("timeSignature/4 note_2. barline timeSignature/0 note_2. barline");
  const std::vector<Fraction> medians = {Fraction(3, 4), Fraction(3, 4)};
  // A meter rule that cannot divide by a beat unit of 0 is never asked about one.
  MeterRules rules;
  // Throwing for a unit below 1 makes the test fail if the rule is ever asked about
  // timeSignature/0.
  rules.meter_of_length = [](std::int64_t num, std::int64_t den, std::int64_t unit) {
    if (unit < 1) throw std::domain_error("no beat unit");
    return Fraction(num, den);
  };
  SectionMeters meters;
  ASSERT_NO_THROW(meters = section_meters(medians, voice, rules));
  ASSERT_EQ(meters.size(), 2u);
  EXPECT_EQ(meters[0], Fraction(3, 4));
  EXPECT_EQ(meters[1], std::nullopt);
  EXPECT_THAT(section_meters(std::vector<Fraction>{Fraction(3, 4)}, voice, rules), IsEmpty());  // lists differ
  EXPECT_THAT(section_meters(std::nullopt, voice, rules), IsEmpty());
  EXPECT_THAT(section_meters(medians, voice, {}), IsEmpty());  // no rule: no meters

  // Meters are matched to time signatures in order. The bar before the first signature has none,
  // the next takes 3/4, and the second signature finds the list used up.
  const std::vector<std::optional<Fraction>> fallback = fallback_lengths(
      stream("note_4 barline timeSignature/4 note_2. barline timeSignature/3 note_2. barline"), {Fraction(3, 4)});
  EXPECT_THAT(fallback, ElementsAre(std::nullopt, std::optional<Fraction>(Fraction(3, 4)), std::nullopt));
}

// --- Voice repairs against each other -----------------------------------------

TEST(RepairVoicesAgainstEachOther, AStrictMajorityOfTwoOrMoreBallotsSetsTheTarget) {
  const std::string threes = "note_2. barline note_2 note_4 barline";
  // The third voice's second bar lasts a whole: two ballots of three say 3/4.
  const StepResult r = repair_voices_against_each_other(
      streams_of({threes, threes, "note_2. barline note_2. note_4 barline"}), true, {});
  EXPECT_THAT(r.messages, ElementsAre("Repaired voice 2: measure durations fit to the score's agreed meter"));
  EXPECT_EQ(r.streams[0], stream(threes));
  EXPECT_EQ(r.streams[1], stream(threes));
  // Only the length is checked here, 3/4 where the bar was read as 1, so the fit is free to choose
  // which notes give way.
  const std::vector<TimedSymbol> fitted = timed_symbols(r.streams[2]);
  ASSERT_EQ(fitted.size(), 2u);
  EXPECT_EQ(fitted[1].time, Fraction(3, 4));

  // One ballot each, and two of four, are no majority: without an agreed
  // meter nothing is set; with one the section's meter is the target.
  const std::vector<SymbolStream> split = streams_of({"timeSignature/4 note_2. barline", "note_2. note_4 barline"});
  // Whole streams are compared, so a bar without a target must not even be respelled.
  EXPECT_EQ(repair_voices_against_each_other(split, true, {}).streams, split);
  const std::vector<SymbolStream> half_and_half =
      streams_of({"note_2. barline", "note_2. barline", "note_1 barline", "note_1 barline"});
  EXPECT_EQ(repair_voices_against_each_other(half_and_half, true, {}).streams, half_and_half);
  const StepResult metered = repair_voices_against_each_other(split, true, {Fraction(3, 4)});
  EXPECT_THAT(metered.messages, ElementsAre("Repaired voice 1: measure durations fit to the score's agreed meter"));
  EXPECT_EQ(timed_symbols(metered.streams[1]).front().time, Fraction(3, 4));
}

TEST(RepairVoicesAgainstEachOther, BallotsOfTwoLinesAndSegments) {
  // A voice of two lines that both read its one measure casts two ballots.
  const std::vector<SymbolStream> two_lines =
      streams_of({"note_2. chord note_2.@lower barline", "note_2. note_4 barline"});
  // Two ballots for 3/4 against one for 1 make a majority, though only two voices sing.
  EXPECT_THAT(repair_voices_against_each_other(two_lines, true, {}).messages,
              ElementsAre("Repaired voice 1: measure durations fit to the score's agreed meter"));
  // Its lower line reads one measure of the voice's two, so the voice casts
  // one ballot and its first measure has no majority.
  const std::vector<SymbolStream> uneven_lines =
      streams_of({"note_2. chord note_2.@lower barline note_2. barline", "note_2. note_4 barline note_2. barline"});
  // The first measure now has one ballot for 3/4 and one for 1. The second agrees in both voices
  // and needs no repair.
  EXPECT_THAT(repair_voices_against_each_other(uneven_lines, true, {}).messages, IsEmpty());

  // Different measure counts: only the systems whose counts agree are voted.
  const std::vector<SymbolStream> systems = streams_of({
      "note_2. barline newline note_2 barline note_2 barline newline",
      "note_2. barline newline note_2 barline newline",
      "note_2. note_4 barline newline note_2 barline note_2 barline newline",
  });
  // System 0 has one bar in each voice and votes 3/4, 3/4 and 1. System 1 has 2, 1 and 2 bars, so
  // its bars cannot be paired and it is left alone.
  const StepResult voted = repair_voices_against_each_other(systems, true, {});
  EXPECT_THAT(voted.messages, ElementsAre("Repaired voice 2: measure durations fit to the score's agreed meter"));
  EXPECT_EQ(voted.streams[0], systems[0]);
  // Different numbers of systems: unchanged.
  const std::vector<SymbolStream> apart =
      streams_of({"note_2. barline newline note_2. barline newline", "note_2. barline note_1 barline note_1 newline"});
  // Without equal system counts there is no telling which bars belong together, so nothing is
  // voted on.
  EXPECT_EQ(repair_voices_against_each_other(apart, true, {}).streams, apart);
  const std::vector<SymbolStream> one = streams_of({"note_1 barline"});
  // A lone voice has nobody to be outvoted by, and an empty second voice must neither fail nor
  // change the first.
  EXPECT_EQ(repair_voices_against_each_other(one, true, {}).streams, one);
  const std::vector<SymbolStream> empty_voice = streams_of({"note_1 barline", ""});
  EXPECT_EQ(repair_voices_against_each_other(empty_voice, true, {}).streams, empty_voice);
}

TEST(RepairVoicesAgainstEachOther, ARestCutDownWithoutAFit) {
  // The chord's shortest member lasts the bar, so only its rest is cut.
  const StepResult r = repair_voices_against_each_other(
      streams_of({"note_2. barline", "note_2. barline", "note_2. chord rest_1 barline"}), true, {});
  EXPECT_THAT(r.messages, ElementsAre("Voice 2: cut a rest that outlasted its bar down to the bar"));
  // The rest shrinks from 1 to 3/4 and the dotted half keeps its value, since the bar's length was
  // right already.
  EXPECT_EQ(rhythms(r.streams[2]), "note_2. chord rest_2. barline");
}

// --- Overfull bars by onset -----------------------------------------------------

TEST(SettleOverfullBarsByOnset, TheTenorsDottedHalfBecomesAHalf) {
  // The column lasts 3/4 and the tenor's bar 3/4 + 1/4 = 1, an excess of 1/4. Taken off the dotted
  // half it leaves 1/2, which the other two hold at onset 0. The quarter cannot give it up, as
  // nothing would remain.
  const std::vector<SymbolStream> satb = streams_of({
      "note_2:C5 note_4:D5 barline",
      "note_2:A4 note_4:B4 barline",
      "note_2.:E4~#+accent note_4:F4 barline",
  });
  const StepResult r = settle_overfull_bars_by_onset(satb, {});
  EXPECT_THAT(r.messages, ElementsAre("Voice 2: 1 bar(s) longer than their column shortened to the value the other "
                                      "voices hold at the same onset"));
  // Only the duration changes; pitch and articulations stay on the note.
  EXPECT_EQ(words(r.streams[2]), "note_2:E4~#+accent note_4:F4 barline");
  EXPECT_EQ(r.streams[0], satb[0]);
}

TEST(SettleOverfullBarsByOnset, WhatIsLeftAsReadAndWhatIsNotCounted) {
  // This text carries no voice number, unlike the message for a shortened bar.
  const std::string left =
      "1 bar(s) longer than their column left as read: no one value the other voices hold settles them exactly";
  const std::string quarters = "note_4 note_4 note_4 barline";
  struct Case {
    const char* name;
    std::vector<std::string> voices;
    std::vector<std::string> messages;
  };
  // A message marks a bar that was found too long but not settled; an empty list marks one that
  // was not counted at all. In the first case the excess is 1/4 and either half could become the
  // quarter its peers hold, so neither is picked. The tremolo's lengths alone would fit: 7/4
  // exceeds 3/4 by 1, and 3/2 - 1 is the 1/2 the others hold.
  const std::vector<Case> cases = {
      {"two columns could each give up the excess", {quarters, quarters, "note_2 note_2 barline"}, {left}},
      {"the excess is no shorter than any column",
       {quarters, quarters, "note_4 note_4 note_4 note_4 note_4 barline"},
       {left}},
      {"a value written with a letter", {quarters, quarters, "note_2.x note_4 barline"}, {left}},
      {"a tremolo", {"note_2 note_4 barline", "note_2 note_4 barline", "note_1.+tremoloStart note_4 barline"}, {left}},
      // Voices of two lines vote but lend no onsets.
      {"no peer holds the column's length",
       {"note_2. chord note_2.@lower barline", "note_2. chord note_2.@lower barline", "note_2. note_4 barline"},
       {left}},
      {"no longer than its column", {quarters, quarters, "note_2 note_4 barline"}, {}},
      {"no majority and no meter", {quarters, "note_1 barline", "note_2 note_2 note_4 barline"}, {}},
      // The column's length needs more than half of the measures.
      {"two against two",
       {"note_2 note_4 barline", "note_2 note_4 barline", "note_2. note_4 barline", "note_2. note_4 barline"},
       {}},
      {"one voice", {"note_2. note_4 barline"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SymbolStream> voices = streams_of(c.voices);
    // With no agreed meters passed, a column's length can come from the majority alone.
    const StepResult r = settle_overfull_bars_by_onset(voices, {});
    EXPECT_EQ(r.streams, voices);
    EXPECT_EQ(r.messages, c.messages);
  }
}

TEST(BarColumns, OnsetsAdvanceByTheShortestMember) {
  // The positions point into the stream and skip the clef at 0 and the chord mark at 2, so the
  // first column holds symbols 1 and 3. It lasts 1/4, the shorter of 1/2 and 1/4, and the flags
  // tell the note from the rest.
  const std::vector<BarColumn> columns = bar_columns(stream("clef_G2 note_2 chord rest_4 note_8G note_4 barline"));
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0],
            (BarColumn{Fraction(0), Fraction(1, 4), {1, 3}, {Fraction(1, 2), Fraction(1, 4)}, {true, false}}));
  // A grace note gets a column of its own with length 0, so the quarter after it starts at the
  // same onset, 1/4.
  EXPECT_EQ(columns[1], (BarColumn{Fraction(1, 4), Fraction(0), {4}, {Fraction(0)}, {true}}));
  EXPECT_EQ(columns[2].onset, Fraction(1, 4));
}

}  // namespace
}  // namespace kyv::music
