// Section medians, meters and the senza-misura reading.

#include "music/meter.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace meter_test {
namespace {

using testing::stream;
using Lengths = std::vector<Fraction>;

TEST(SnapBeats, KeepsUsualCountsAndTakesTheNearestOtherwise) {
  const struct {
    std::int64_t beats, unit, want;
  } cases[] = {{5, 4, 5},  {7, 4, 6}, {5, 8, 6},    {4, 8, 3},  {7, 3, 7},         {8, 8, 9}, {1, 4, 2},
               {10, 2, 4}, {1, 2, 2}, {13, 16, 12}, {-5, 8, 3}, {INT64_MAX, 4, 6}, {7, 0, 7}};
  for (const auto& c : cases) EXPECT_EQ(snap_beats(c.beats, c.unit), c.want) << c.beats << " over " << c.unit;
}

// The nearest whole number of units, an exact half down: 7/8 over quarters is
// three, a median of misread bars 23/16 over halves is three.
TEST(MeterOfLength, SnapsTheWholeUnitsOfABar) {
  const struct {
    std::int64_t num, den, unit;
    Fraction want;
  } cases[] = {{3, 4, 4, Fraction(3, 4)},  {1, 1, 2, Fraction(1)},    {9, 8, 8, Fraction(9, 8)},
               {1, 16, 4, Fraction(1, 2)}, {7, 8, 4, Fraction(3, 4)}, {7, 8, 8, Fraction(3, 4)},
               {1, 8, 4, Fraction(1, 2)},  {5, 4, 3, Fraction(4, 3)}, {23, 16, 2, Fraction(3, 2)},
               {29, 16, 4, Fraction(3, 2)} /* 7.25 quarters: 7, snapped to 6 */};
  for (const auto& c : cases)
    EXPECT_EQ(meter_of_length(c.num, c.den, c.unit), c.want) << c.num << "/" << c.den << " over " << c.unit;
}

TEST(MeterOfLength, ABeatUnitThatIsNoUnitNeverThrows) {
  // A decoded "timeSignature/0" reads as quarters, as an unreadable unit does.
  EXPECT_EQ(meter_of_length(3, 4, 0), Fraction(3, 4));
  EXPECT_EQ(meter_of_length(7, 8, 0), Fraction(3, 4));
  EXPECT_EQ(meter_of_length(3, 4, -8), Fraction(3, 4));
  EXPECT_EQ(meter_of_length(INT64_MAX, 1, INT64_MAX), Fraction(INT64_MAX, INT64_MAX));
  EXPECT_EQ(meter_of_length(1, 0, 4), Fraction(1, 2));
}

TEST(Medians, PoolSortAndCarry) {
  EXPECT_EQ(median_length({{Fraction(1, 2), Fraction(1, 4)}, {Fraction(3, 4), Fraction(1)}}), Fraction(5, 8));
  EXPECT_EQ(median_length({{Fraction(3, 4)}, {Fraction(1, 4), Fraction(1)}}), Fraction(3, 4));
  EXPECT_EQ(median_length({{}, {}}), Fraction(1));
  EXPECT_EQ(section_medians({{Fraction(1)}, {}, {Fraction(3, 4), Fraction(1, 2)}}, Fraction(5, 8)),
            (Lengths{Fraction(5, 8), Fraction(5, 8)}));
  EXPECT_EQ(section_medians(
                {{Fraction(1)}, {Fraction(3, 4)}, {}, {Fraction(1, 2), Fraction(1, 4), Fraction(3, 4), Fraction(1)}},
                Fraction(1)),
            (Lengths{Fraction(3, 4), Fraction(3, 4), Fraction(5, 8)}));
  EXPECT_EQ(section_medians({{Fraction(1)}}, Fraction(1)), Lengths{});
}

TEST(SectionBarMedians, PoolStreamsThatAgreeOnTheirSections) {
  const SymbolStream a = stream("note_2:C4 barline timeSignature/4 note_4:C4 note_2:D4 barline note_2:C4");
  const SymbolStream b = stream("note_1:C4 barline timeSignature/4 note_2:C4 note_4:D4 barline note_4:C4");
  // Section 1 pools 3/4, 1/2, 3/4, 1/4: the mean of 1/2 and 3/4.
  EXPECT_EQ(section_bar_medians({a, b}), (Lengths{Fraction(5, 8)}));
  EXPECT_EQ(section_bar_medians({a}), std::nullopt);
  EXPECT_EQ(section_bar_medians({a, stream("note_4:C4 barline")}), std::nullopt);
  EXPECT_EQ(section_bar_medians({stream("note_4:C4"), stream("note_4:C4")}), std::nullopt);
  // Step 10's name for the same measure, over voices that may hold two lines.
  const SymbolStream two_lines =
      stream("timeSignature/4 note_2:C5@upper chord note_4:C4@lower note_4:D4@lower barline");
  EXPECT_EQ(page_section_medians({two_lines}), (Lengths{Fraction(1, 2)}));
  EXPECT_EQ(page_section_medians({a}), std::nullopt);
}

TEST(SectionBarMedians, APickupInEveryStreamDoesNotVote) {
  // A quarter's pickup, then a bar of 3/4 read once right and once short
  // (5/8): the meter's bar is the mean of 5/8 and 3/4, where the pickups
  // voting would make it the mean of 1/4 and 5/8.
  const SymbolStream right = stream("timeSignature/4 note_4:C4 barline note_2.:C4 barline");
  const SymbolStream short_bar = stream("timeSignature/4 note_4:C4 barline note_2:C4 note_8:C4 barline");
  EXPECT_EQ(section_bar_medians({right, short_bar}), (Lengths{Fraction(11, 16)}));
  // A stream whose first bar is as long as its second has no pickup: every
  // first bar votes, 1/4, 3/4, 1/2 and 1/2.
  const SymbolStream even = stream("timeSignature/4 note_2:C4 barline note_2:C4 barline");
  EXPECT_EQ(section_bar_medians({right, even}), (Lengths{Fraction(1, 2)}));
  // Nor can a stream of one bar tell: 1/4, 3/4 and 1/2.
  EXPECT_EQ(section_bar_medians({right, stream("timeSignature/4 note_2:C4 barline")}), (Lengths{Fraction(1, 2)}));
}

TEST(SectionBarMedians, TheBarCompletingAPickupDoesNotVoteEither) {
  // Three bars printed in 3/2: a half's pickup, a whole bar, a whole note
  // completing the pickup. With the last bars voting, the meter's bar was the
  // mean of 1/1 and 3/2, a length no bar has.
  const SymbolStream upper = stream("timeSignature/2 note_2:C4 barline note_1.:C4 barline note_1:C4 barline");
  const SymbolStream lower = stream("timeSignature/2 note_2:C4 barline note_1:C4 note_2:C4 barline note_2:C4 barline");
  EXPECT_EQ(section_bar_medians({upper, lower}), (Lengths{Fraction(3, 2)}));
  // Only when every stream closes short: a stream whose bars read 1/2, 1/1,
  // 3/2 keeps every last bar voting, 3/2, 1/1, 1/1 and 3/2.
  const SymbolStream long_last = stream("timeSignature/2 note_2:C4 barline note_1:C4 barline note_1.:C4 barline");
  EXPECT_EQ(section_bar_medians({upper, long_last}), (Lengths{Fraction(5, 4)}));
}

// Bars of the given lengths, each closed by a bar line, as notes of that
// length (or quarters adding up to it).
SymbolStream bars_of(const std::vector<Fraction>& lengths, const std::string& head = "") {
  std::string text = head;
  for (const Fraction& l : lengths) {
    Fraction left = l;
    while (left >= Fraction(1, 8)) {
      const bool quarter = left >= Fraction(1, 4);
      text += quarter ? " note_4:C4" : " note_8:C4";
      left -= quarter ? Fraction(1, 4) : Fraction(1, 8);
    }
    text += " barline";
  }
  return stream(text);
}

TEST(ReadsSenzaMisura, CountsBarsAgainstTheCommonestLengthAndTheMeters) {
  const Fraction q(1, 4);
  const struct {
    const char* what;
    std::vector<SymbolStream> staves;
    bool senza;
  } cases[] = {
      {"three bars are too few", {bars_of({Fraction(3, 4), Fraction(1, 2), Fraction(1)})}, false},
      {"eight bars all different",
       {bars_of({Fraction(1, 8), q, Fraction(3, 8), Fraction(1, 2), Fraction(5, 8), Fraction(3, 4), Fraction(7, 8),
                 Fraction(1)})},
       true},
      {"five of eight bars alike",
       {bars_of({Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(1), q, Fraction(1, 2), Fraction(3, 4)})},
       false},
      {"four of eight fit the section's meter",
       {bars_of({Fraction(3, 4), Fraction(3, 4), Fraction(7, 8), Fraction(3, 4), Fraction(5, 8), Fraction(3, 4),
                 Fraction(1, 2), Fraction(1)},
                "timeSignature/4")},
       false},
      // A song's voice keeps its bars while the piano's dense ones were
      // misread: one line of seven inner bars in eight alike reads a meter.
      {"one line keeps its bars, two others do not",
       {bars_of({q, Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(1),
                 Fraction(3, 4), Fraction(3, 4)}),
        bars_of({Fraction(1, 8), q, Fraction(3, 8), Fraction(1, 2), Fraction(5, 8), Fraction(3, 4), Fraction(7, 8),
                 Fraction(5, 4), Fraction(3, 2), Fraction(7, 4)}),
        bars_of({Fraction(7, 4), Fraction(3, 2), Fraction(5, 4), Fraction(7, 8), Fraction(3, 4), Fraction(5, 8),
                 Fraction(1, 2), Fraction(3, 8), q, Fraction(1, 8)})},
       false},
      {"no line keeps five inner bars in eight alike",
       {bars_of({q, Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(1), Fraction(3, 8), Fraction(1, 2),
                 Fraction(3, 4), Fraction(3, 4)}),
        bars_of({Fraction(1, 8), q, Fraction(3, 8), Fraction(1, 2), Fraction(5, 8), Fraction(3, 4), Fraction(7, 8),
                 Fraction(5, 4), Fraction(3, 2), Fraction(7, 4)}),
        bars_of({Fraction(7, 4), Fraction(3, 2), Fraction(5, 4), Fraction(7, 8), Fraction(3, 4), Fraction(5, 8),
                 Fraction(1, 2), Fraction(3, 8), q, Fraction(1, 8)})},
       true},
      // A pickup and the last bar completing it are shorter than the bars
      // between them and count for no meter and against none; longer first
      // and last bars still count against it.
      {"a pickup and a short last bar around the bars of the meter",
       {bars_of({q, Fraction(1), Fraction(3, 4)}), bars_of({q, Fraction(1), Fraction(3, 4)})},
       false},
      {"first and last bars longer than the one between them",
       {bars_of({Fraction(1), q, Fraction(5, 4)}), bars_of({Fraction(1), q, Fraction(5, 4)})},
       true},
      // Read as one line the staff holds two bars, too few to judge.
      {"a staff of two lines counts each bar once per line",
       {stream("note_2:C5@upper chord note_4:C4@lower barline "
               "note_2.:C5@upper chord note_8.:C4@lower barline")},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(reads_senza_misura(c.staves), c.senza) << c.what;
}

TEST(ReadsSenzaMisura, ADecodedBeatUnitOfZeroNeverEndsThePage) {
  const SymbolStream zero = bars_of({Fraction(3, 4), Fraction(3, 4), Fraction(7, 8), Fraction(3, 4), Fraction(5, 8),
                                     Fraction(3, 4), Fraction(1, 2), Fraction(1)},
                                    "timeSignature/0");
  EXPECT_NO_THROW(EXPECT_FALSE(reads_senza_misura({zero, zero})));
}

}  // namespace
}  // namespace meter_test
}  // namespace kyv::music
