#include "music/bar_spans.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "music/stream_bars.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::rhythms;
using testing::stream;

}  // namespace

void PrintTo(const BarSpan& s, std::ostream* os) {
  *os << "{" << s.first << ", " << s.end << ", " << (s.closed ? "closed" : "open") << ", " << s.closing << "}";
}

namespace {

TEST(BarSpans, MeasuresAsSymbolIndices) {
  const SymbolStream s = stream("clef_G2 keySignature_0 timeSignature/4 note_4 barline note_4");
  EXPECT_THAT(bar_spans(s), ElementsAre(BarSpan{0, 5, true, 4}, BarSpan{5, 6, false, 0}));
  EXPECT_THAT(bar_ranges(s), ElementsAre(Pair(0u, 4u), Pair(5u, 6u)));

  // A leading bar line, a bar of graces only and a closing bar line give no span.
  EXPECT_THAT(bar_spans(stream("barline note_4 barline note_8G chord note_8G barline note_2 barline")),
              ElementsAre(BarSpan{1, 3, true, 2}, BarSpan{7, 9, true, 8}));
  EXPECT_THAT(bar_spans(stream("newline chord timeSignature/4")), ::testing::IsEmpty());
}

TEST(CommonBarLengths, MostFrequentOfTwoOrMoreGoesToTheLonger) {
  const auto measures = [](std::vector<Fraction> lengths) {
    std::vector<TimedSymbol> out;
    for (const Fraction& f : lengths) out.push_back({f, std::nullopt});
    return out;
  };
  const MeasureLists lists = {measures({{3, 4}, {1, 2}}), measures({{3, 4}, {1, 2}}), measures({1, {1, 4}}),
                              measures({1})};
  // Measure 0: 3/4 twice and 1 twice, so the longer; measure 1: 1/2 twice.
  EXPECT_THAT(common_bar_lengths(lists, {}, 3),
              ElementsAre(std::optional<Fraction>(1), std::optional<Fraction>(Fraction(1, 2)), std::nullopt));
  // Skipping the second list leaves 3/4 and 1 once each at measure 0, and
  // 1/2 and 1/4 once each at measure 1.
  EXPECT_THAT(common_bar_lengths(lists, {1}, 2), ElementsAre(std::optional<Fraction>(1), std::nullopt));
  EXPECT_THAT(common_bar_lengths({measures({{3, 4}}), measures({1})}, {}, 1), ElementsAre(std::nullopt));
  EXPECT_THAT(common_bar_lengths({}, {}, 2), ElementsAre(std::nullopt, std::nullopt));
}

TEST(IndexAtTime, FirstFreeStandingNoteOrRestAtTheTime) {
  const SymbolStream s = stream("note_4 note_4 note_2");
  EXPECT_EQ(index_at_time(s, Fraction(1, 2)), 2u);
  EXPECT_EQ(index_at_time(s, Fraction(1, 4)), 1u);
  EXPECT_EQ(index_at_time(s, Fraction(0)), std::nullopt);  // index 0 is never a cut
  EXPECT_EQ(index_at_time(s, Fraction(3, 8)), std::nullopt);

  // A chord advances by its shortest member, whatever order they stand in.
  EXPECT_EQ(index_at_time(stream("note_2 chord note_4 note_4"), Fraction(1, 4)), 3u);
  EXPECT_EQ(index_at_time(stream("note_4 chord note_2 chord note_8 note_4"), Fraction(1, 8)), 5u);
  // Graces and clefs take no time; a chord member is no cut.
  EXPECT_EQ(index_at_time(stream("note_4 clef_F4 note_8G note_4 chord note_4"), Fraction(1, 4)), 3u);
}

TEST(RefitOneBarPair, OnlyWhenExactlyOnePairJoinsToItsTarget) {
  const SymbolStream s = stream("note_4 note_4 barline note_4 barline note_4 barline note_4 note_4 barline");
  const TargetLengths half(4, Fraction(1, 2));
  // Bars 1 and 2 join to a half; bars 0 and 1 or 2 and 3 would last 3/4.
  const std::optional<SymbolStream> refit = refit_one_bar_pair(s, half);
  ASSERT_TRUE(refit);
  EXPECT_EQ(rhythms(*refit), "note_4 note_4 barline note_4 note_4 barline note_4 note_4 barline");

  EXPECT_EQ(refit_one_bar_pair(stream("note_4 barline note_4 barline note_4 barline"), half), std::nullopt);
  // No target for the first bar of the only fitting pair.
  EXPECT_EQ(refit_one_bar_pair(s, {Fraction(1, 2), std::nullopt, Fraction(1, 2)}), std::nullopt);
  EXPECT_EQ(refit_one_bar_pair(stream("note_4 note_4"), half), std::nullopt);
}

TEST(StreamBars, SummariesOfEachBar) {
  const StreamBars bars =
      bars_of_stream(stream("note_4:C4 barline newline note_4:D4 chord note_8:F4 rest_8 bolddoublebarline "
                            "timeSignature/4 barline rest_4 timeSignature/4 clef_F4 barline note_8G:E4"));
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0], (StreamBar{Fraction(1, 4), {"note_4 C4"}, true, true, false, false}));
  EXPECT_EQ(bars[1], (StreamBar{Fraction(1, 4), {"note_4 D4", "note_8 F4"}, true, true, true, false}));
  // The time signature with its bar line alone made no bar.
  EXPECT_EQ(bars[2], (StreamBar{Fraction(1, 4), {}, true, true, false, true}));
  // The open last bar of a grace alone is no bar; a clef makes one of length 0.
  EXPECT_EQ(bars_of_stream(stream("clef_G2 barline note_8G")),
            (StreamBars{StreamBar{Fraction(0), {}, false, true, false, false}}));
}

TEST(StreamBars, SnapshotsByLayoutAndBySystem) {
  const std::vector<SymbolStream> streams = {stream("note_1 barline"), stream("note_2 barline note_2")};
  const BarSnapshot by_layout = bars_of_streams("decode", streams, {{0, std::nullopt}, {1, 2}});
  EXPECT_EQ(by_layout.label, "decode");
  ASSERT_EQ(by_layout.rows.size(), 2u);
  EXPECT_EQ(by_layout.rows[0][0], bars_of_stream(streams[0]));
  EXPECT_EQ(by_layout.rows[0][1], std::nullopt);
  EXPECT_EQ(by_layout.rows[1][0]->size(), 2u);
  EXPECT_EQ(by_layout.rows[1][1], std::nullopt);  // index equal to the stream count

  const std::vector<SymbolStream> voices = {stream("note_1 barline newline note_1 newline"),
                                            stream("note_1 newline newline note_2 newline note_4 newline")};
  const BarSnapshot by_system = bars_of_system_streams("promote_graces", voices, 3);
  ASSERT_EQ(by_system.rows.size(), 2u);
  // Two systems and the empty one after the last newline.
  EXPECT_EQ(by_system.rows[0][0]->size(), 1u);
  EXPECT_EQ(by_system.rows[0][1]->size(), 1u);
  EXPECT_EQ(by_system.rows[0][2], StreamBars{});
  // Four systems cut to three, the empty second present and empty.
  EXPECT_EQ(by_system.rows[1].size(), 3u);
  EXPECT_EQ(by_system.rows[1][1], StreamBars{});
  EXPECT_EQ(by_system.rows[1][2]->front().length, Fraction(1, 2));
  EXPECT_EQ(bars_of_system_streams("x", {stream("note_1")}, 3).rows[0][2], std::nullopt);
}

}  // namespace
}  // namespace kyv::music
