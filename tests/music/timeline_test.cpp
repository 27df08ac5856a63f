/*
 * Pins how a symbol stream is cut into measures and timed. Streams are written as short text,
 * parsed by a helper and run through the timing functions; times come back as exact fractions of a
 * whole note, so plain equality can compare them. Two ways of counting stand side by side:
 * timed_symbols and measure_timeline advance by the shortest member of a chord, while
 * timed_measures adds up the chord's members.
 */
#include "music/timeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::rhythms;
using testing::stream;

std::vector<Fraction> times(const std::vector<TimedSymbol>& records) {
  std::vector<Fraction> out;
  for (const TimedSymbol& r : records) out.push_back(r.time);
  return out;
}

TEST(Voices, GraceNotesMakeNoVoice) {
  EXPECT_THAT(voices_in_stream(stream("note_4@upper note_8G@lower barline")), ElementsAre("upper"));
  // The result order is fixed, upper before lower, whichever voice the stream names first.
  EXPECT_THAT(voices_in_stream(stream("note_4@lower chord note_4@upper")), ElementsAre("upper", "lower"));
  EXPECT_THAT(voices_in_stream(stream("note_4@. barline")), IsEmpty());
}

TEST(Voices, VoiceStreamKeepsChordsOfItsVoice) {
  const SymbolStream s = stream("clef_G2 note_4@upper chord note_2@lower chord note_8@upper barline note_2@lower");
  EXPECT_EQ(rhythms(voice_stream(s, "upper")), "clef_G2 note_4 chord note_8 barline");
  EXPECT_EQ(rhythms(voice_stream(s, "lower")), "clef_G2 note_2 barline note_2");
  // A joiner at the head of a stream joins nothing.
  EXPECT_EQ(rhythms(voice_stream(stream("chord note_4@lower"), "lower")), "note_4");
  EXPECT_THAT(voice_stream({}, "upper"), IsEmpty());
}

TEST(MeasureTimeline, CountsAChordOnceAtItsShortestMember) {
  const SymbolStream s = stream("note_4 chord note_8 barline");
  const std::vector<TimelineEntry> timeline = measure_timeline(s);
  ASSERT_EQ(timeline.size(), 1u);
  EXPECT_EQ(timeline[0].time, Fraction(1, 8));
  EXPECT_EQ(timeline[0].symbol->rhythm, "barline");
  EXPECT_THAT(times(timed_measures(s)), ElementsAre(Fraction(3, 8)));
  // A longer member after a shorter one changes nothing.
  EXPECT_THAT(times(timed_symbols(stream("note_8 chord note_2 note_4"))), ElementsAre(Fraction(3, 8)));
}

TEST(MeasureTimeline, MeasuresStartAndEndAtBarSymbols) {
  struct Case {
    const char* text;
    std::vector<Fraction> timeline;
    std::vector<Fraction> measures;
  };
  // The two lists can differ. A measure holding just a time signature and a grace note is left out
  // of the timeline but stays as 0 in the measures, whereas the clef-only measure gives 0 in both.
  // Three quarters in one chord take 1/4 on the timeline and 3/4 in the sum.
  const Case cases[] = {
      {"barline note_2 barline note_2 repeatEnd", {{1, 2}, {1, 2}}, {{1, 2}, {1, 2}}},
      {"barline barline", {}, {}},
      {"note_2 newline note_2", {1}, {1}},
      {"note_2 barline note_4", {{1, 2}, {1, 4}}, {{1, 2}, {1, 4}}},
      {"timeSignature/4 note_8G barline note_1", {1}, {0, 1}},
      {"clef_G2 barline note_1", {0, 1}, {0, 1}},
      {"note_4 chord note_4 chord note_4", {{1, 4}}, {{3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(times(timed_symbols(stream(c.text))), c.timeline);
    EXPECT_EQ(times(timed_measures(stream(c.text))), c.measures);
  }
  const std::vector<TimedSymbol> open = timed_symbols(stream("note_2 note_2"));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].symbol);
}

TEST(MeasureTimeline, MeterIsTheTimeSignatureInForce) {
  // A meter is the index of a time signature in stream order, not its denominator. Before the
  // first signature it is nullopt, and a measure without a signature of its own keeps the last
  // index, as in {nullopt, 0, 0}.
  const auto meters = [](const char* text) {
    std::vector<std::optional<std::int64_t>> out;
    for (const TimelineEntry& e : measure_timeline(stream(text))) out.push_back(e.meter);
    return out;
  };
  using M = std::vector<std::optional<std::int64_t>>;
  EXPECT_EQ(meters("timeSignature/4 note_4 timeSignature/8 note_4 barline"), (M{0}));
  EXPECT_EQ(meters("timeSignature/4 clef_G2 note_4 timeSignature/8 note_4 barline"), (M{1}));
  EXPECT_EQ(meters("note_4 barline timeSignature/2 note_2 barline note_2"), (M{std::nullopt, 0, 0}));
  const auto [measure_meters, units] =
      timeline_lengths_and_meters(stream("timeSignature/8 note_4 barline timeSignature/ timeSignature/3x "
                                         "timeSignature/99999999999999999999 timeSignature"));
  EXPECT_EQ(measure_meters, (M{0}));
  // One unit per signature. An empty, malformed, overflowing or absent denominator falls back to
  // 4.
  EXPECT_THAT(units, ElementsAre(8, 4, 4, 4, 4));
}

TEST(MeasureLengths, MedianAndAgreement) {
  EXPECT_EQ(median_measure_length(stream("note_1 barline note_2. barline note_2. barline note_2 barline")),
            Fraction(3, 4));
  // With an even count the upper of the two middle lengths is taken: 1/2 and 1 give 1, not 3/4.
  EXPECT_EQ(median_measure_length(stream("note_2 barline note_1 barline")), Fraction(1));
  EXPECT_EQ(median_measure_length(stream("note_8G note_8G")), Fraction());

  const SymbolStream a = stream("note_2 note_2 barline note_1 doublebarline");
  const SymbolStream b = stream("note_1 repeatEnd note_2 note_2 barline");
  EXPECT_EQ(times(*agreed_timed_measures({a})), times(timed_measures(a)));
  // Both streams have two measures of length 1, so they agree although their bar symbols differ;
  // the records handed back are those of the first stream.
  const auto agreed = agreed_timed_measures({a, b});
  ASSERT_TRUE(agreed);
  EXPECT_EQ(agreed->back().symbol->rhythm, "doublebarline");
  EXPECT_FALSE(agreed_timed_measures({a, stream("note_1 barline note_2 barline")}));
  EXPECT_FALSE(agreed_timed_measures({a, stream("note_1 barline")}));
  EXPECT_FALSE(agreed_timed_measures({}));
}

TEST(LeadingAttributes, StopAtTheFirstNewlineBarOrNote) {
  EXPECT_EQ(rhythms(leading_attributes(stream("clef_G2 newline keySignature_1"))), "clef_G2");
  EXPECT_EQ(rhythms(leading_attributes(stream("clef_F4 chord keySignature_-2 timeSignature/4 note_4 clef_G2"))),
            "clef_F4 keySignature_-2 timeSignature/4");
  EXPECT_THAT(leading_attributes(stream("note_4 clef_G2")), IsEmpty());
}

}  // namespace
}  // namespace kyv::music
