/*
 * Checks the page invariants on snapshots of bars: equal bar counts, nothing after the final bar
 * line, no bar read twice on two staves, and bars that fill their meter. Most tests build the bars
 * by hand, shaped so that a chosen check fires, and compare the findings field by field. In the
 * snapshots a Row is one voice and its entries are that voice's systems, where nullopt means the
 * voice is absent. Later tests run check_invariants over several stages to see findings open and
 * close, and compare the JSON dump character for character.
 */
#include "step10/tracks/invariants.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../music/helpers.hpp"

namespace kyv::step10 {
namespace invariants_test {
namespace {

using music::testing::stream;
using Entry = std::optional<music::StreamBars>;
using Row = std::vector<Entry>;

// Fields not set here keep the defaults of StreamBar; tests that need note keys, a time signature
// or a bold double end set them afterwards.
music::StreamBar bar(Fraction length, bool notes = true, bool bar_line = true) {
  music::StreamBar b;
  b.length = length;
  b.has_notes = notes;
  b.has_bar_line = bar_line;
  return b;
}

music::StreamBars whole_bars(std::size_t n) { return music::StreamBars(n, bar(Fraction(1))); }

music::StreamBars bars_of_lengths(const std::vector<Fraction>& lengths) {
  music::StreamBars out;
  for (const Fraction& l : lengths) out.push_back(bar(l));
  return out;
}

music::BarSnapshot snapshot(std::string label, std::vector<Row> rows) { return {std::move(label), std::move(rows)}; }

// Runs the checks on a single snapshot. With no tracks given, the voices count as standing on
// different staves.
std::vector<InvariantFinding> of(const std::vector<Row>& rows, bool senza = false,
                                 const TracksAssignment& tracks = {}) {
  return invariants_of_snapshot(snapshot("p", rows), senza, tracks);
}

// Keeps the findings of one invariant in their order, so that a test can ignore what other checks
// report on the same rows.
std::vector<InvariantFinding> only(const std::vector<InvariantFinding>& findings, const std::string& invariant) {
  std::vector<InvariantFinding> out;
  for (const InvariantFinding& f : findings)
    if (f.invariant == invariant) out.push_back(f);
  return out;
}

// Whole numbers keep a denominator, and fractions appear in lowest terms: 6/8 prints as 3/4.
TEST(Invariants, FractionsAlwaysShowTheirDenominator) {
  EXPECT_EQ(fraction_with_slash(Fraction(1)), "1/1");
  EXPECT_EQ(fraction_with_slash(Fraction(3, 4)), "3/4");
  EXPECT_EQ(fraction_with_slash(Fraction(6, 8)), "3/4");
}

TEST(Invariants, TheBarCountMostVoicesHoldIsExpectedAndATieGoesToTheSmaller) {
  // Two voices hold 4 bars and one holds 5, so voice 2 is the one reported. The finding names no
  // bar, as the count concerns the whole system.
  auto f = of({{whole_bars(4)}, {whole_bars(4)}, {whole_bars(5)}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (InvariantFinding{"bars_agree_in_system", 0, 2, std::nullopt, std::nullopt, "5", "4"}));

  // Counts 3 and 4 are held once each; the smaller is expected, which puts the blame on voice 1.
  f = only(of({{whole_bars(3)}, {whole_bars(4)}}), "bars_agree_in_system");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].voice, 1u);
  EXPECT_EQ(f[0].found, "4");
  EXPECT_EQ(f[0].expected, "3");

  // One voice present in the system, or a present empty entry that counts 0.
  EXPECT_TRUE(of({{whole_bars(3)}, {std::nullopt}}).empty());
  // An empty entry is not an absent one: it takes part with a count of 0 and is reported against
  // 2.
  f = of({{music::StreamBars{}}, {whole_bars(2)}, {whole_bars(2)}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].found, "0");
  EXPECT_EQ(f[0].expected, "2");
}

// The bold double end closes bar 1, and bars 2, 3 and 4 follow it. That makes one finding, not
// three: it points at bar 2, the first one after the end, and gives 3 as the number found.
TEST(Invariants, NothingSoundsAfterTheFinalBarLine) {
  music::StreamBars bars = whole_bars(5);
  bars[1].bold_double_end = true;
  bars[4].note_keys.clear();  // a rest: it sounds too
  auto f = of({{bars}}, /*senza=*/true);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (InvariantFinding{"final_bar_line_ends_the_system", 0, 0, 2, std::nullopt, "3", "0"}));

  // A bold double end on the last bar has nothing behind it.
  music::StreamBars closed = whole_bars(5);
  closed[4].bold_double_end = true;
  EXPECT_TRUE(of({{closed}}).empty());
}

TEST(Invariants, VoicesOnDifferentStavesNeverReadTheSameBarOfThreeNotes) {
  music::StreamBars three = whole_bars(2);
  three[1].note_keys = {"note_4 C4", "note_4 E4", "note_2 G4"};
  music::StreamBars two = whole_bars(2);
  two[0].note_keys = {"note_2 C4", "note_2 E4"};

  // Both voices hold the same three notes in bar 1. The pair gives one finding, with voice 0 as
  // the voice, voice 1 as the other and 3 as the number of notes.
  auto f = of({{three}, {three}});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (InvariantFinding{"note_in_one_staff", 0, 0, 1, 1, "3", "0"}));

  // Two voices of one staff in the system, and bars of two notes, say nothing.
  EXPECT_TRUE(of({{three}, {three}}, false, {{3}, {3}}).empty());
  // Page staves 3 and 4 differ, so the shared bar counts again. With staff 3 for both voices it
  // did not.
  EXPECT_EQ(of({{three}, {three}}, false, {{3}, {4}}).size(), 1u);
  EXPECT_TRUE(of({{two}, {two}}).empty());
}

TEST(Invariants, EveryInnerBarFillsItsSectionsMeterAndTheEdgesMayBeShort) {
  struct Case {
    std::vector<Fraction> lengths;
    std::vector<std::uint64_t> bars;  // with findings
    std::string expected;
  };
  const Fraction h(1, 2), t(3, 4), w(1), o(5, 4);
  // The expected meter is the median length. In the first row the sorted lengths are 1/2, 3/4, 1,
  // 1, 1, so it is 1, and the short first and last bars pass. In the second row the first bar of
  // 5/4 is too long, which an edge bar may not be. In the fourth row the median is 3/4, so the
  // inner whole bars at 1 and 3 miss it.
  const std::vector<Case> cases = {
      {{t, w, w, w, h}, {}, "1/1"},
      {{o, w, w, w, h}, {0}, "1/1"},
      {{w, w, t, w, w}, {2}, "1/1"},
      {{t, w, t, w, h}, {1, 3}, "3/4"},
      // The median of an even count is the upper of the two middle ones.
      {{h, t, w, h}, {2}, "3/4"},
  };
  // One voice in one system leaves nothing to compare between voices, so the meter check is the
  // only one expected to speak.
  for (const Case& c : cases) {
    const auto f = of({{bars_of_lengths(c.lengths)}});
    std::vector<std::uint64_t> bars;
    for (const InvariantFinding& x : f) {
      EXPECT_EQ(x.invariant, "bar_fills_meter");
      EXPECT_EQ(x.expected, c.expected);
      bars.push_back(*x.bar);
    }
    EXPECT_EQ(bars, c.bars) << fraction_with_slash(c.lengths[0]);
  }
  // These are the lengths of the second row, whose first bar was reported there; on a senza misura
  // page the meter check is silent.
  EXPECT_TRUE(of({{bars_of_lengths({o, w, w, w, h})}}, /*senza=*/true).empty());
}

TEST(Invariants, ATimeSignatureOpensASectionWithAMeterOfItsOwn) {
  const Fraction t(3, 4), w(1);
  // The time signatures are set before the zero bars go in and move along with their bars: the one
  // at index 4 ends up at index 6, where the 3/4 section opens.
  music::StreamBars bars = bars_of_lengths({w, w, w, w, t, t, t, t});
  bars[0].has_time_signature = true;  // in the first bar it opens nothing
  bars[4].has_time_signature = true;
  // A bar of a clef and a bar line counts but has no length; an empty bar is passed over.
  bars.insert(bars.begin() + 2, bar(Fraction(0), false, true));
  // After both inserts, bar 2 has length zero and a bar line, while bar 3 has neither notes nor a
  // bar line.
  bars.insert(bars.begin() + 3, bar(Fraction(0), false, false));
  const std::vector<Row> rows = {{bars}};
  EXPECT_EQ(section_meters(rows), (std::vector<std::vector<std::optional<Fraction>>>{{w, t}}));
  const auto f = of(rows);
  // Zero lengths stay out of the median, so the first section still has a meter of 1. Bar 2 is
  // checked against it all the same, while bar 3 is skipped yet keeps its place in the numbering.
  ASSERT_EQ(f.size(), 1u);  // only the zero bar misses the first section's meter
  EXPECT_EQ(f[0].bar, 2u);
  EXPECT_EQ(f[0].found, "0/1");
  EXPECT_EQ(f[0].expected, "1/1");

  // A section without a bar of positive length has no meter.
  EXPECT_EQ(section_meters({{music::StreamBars{bar(Fraction(0))}}}),
            (std::vector<std::vector<std::optional<Fraction>>>{{std::nullopt}}));
  // An absent voice has no sections at all, so its list is empty and does not hold a missing
  // meter.
  EXPECT_EQ(section_meters({{std::nullopt}}), (std::vector<std::vector<std::optional<Fraction>>>{{}}));
}

TEST(Invariants, AFindingStandsSinceTheStageThatLastOpenedIt) {
  const std::vector<Row> apart = {{whole_bars(2)}, {whole_bars(3)}};
  const std::vector<Row> agreed = {{whole_bars(2)}, {whole_bars(2)}};
  // The finding opens at P1, closes at P2, opens again at P3 and stays open through P4. In apart
  // the counts 2 and 3 tie, so voice 1 is at fault each time.
  const InvariantsReport r =
      check_invariants({snapshot("P1", apart), snapshot("P2", agreed), snapshot("P3", apart), snapshot("P4", apart)},
                       std::nullopt, {}, false);
  ASSERT_EQ(r.passes.size(), 4u);
  EXPECT_EQ(r.passes[0].opened.bars_agree_in_system, 1u);
  EXPECT_EQ(r.passes[1].closed.bars_agree_in_system, 1u);
  EXPECT_EQ(r.passes[1].standing.bars_agree_in_system, 0u);
  EXPECT_EQ(r.passes[2].opened.bars_agree_in_system, 1u);
  EXPECT_EQ(r.passes[3].opened.bars_agree_in_system, 0u);
  EXPECT_EQ(r.passes[3].standing.bars_agree_in_system, 1u);
  ASSERT_EQ(r.standing.size(), 1u);
  // Reopening resets the stage a finding stands since, so this is P3, whereas first_broken_by
  // still gives P1.
  EXPECT_EQ(r.standing[0].since, "P3");
  const auto first = first_broken_by(r);
  EXPECT_EQ(first[0], "P1");
  EXPECT_EQ(first[1], std::nullopt);
  EXPECT_EQ(r.bars, (std::vector<std::vector<std::uint64_t>>{{2}, {3}}));
}

// The keys stay in the dump even when their lists are empty or their values null. The text is
// compared whole, so indentation, key order and the final line break matter too.
TEST(Invariants, APageWithoutSnapshotsReportsNothingButItsMeter) {
  EXPECT_EQ(invariants_json(check_invariants({}, Fraction(3, 4), {}, true)),
            R"({
  "bars": [],
  "first_broken_by": {
    "bar_fills_meter": null,
    "bars_agree_in_system": null,
    "final_bar_line_ends_the_system": null,
    "note_in_one_staff": null
  },
  "meters": [],
  "page_meter": "3/4",
  "passes": [],
  "senza_misura": true,
  "standing": []
}
)");
}

TEST(Invariants, TheDumpOfASmallPage) {
  // Two voices of one system; after the last stage the lower one has split its second bar.
  const std::vector<music::SymbolStream> decoded = {stream("note_1 barline note_1 barline"),
                                                    stream("note_1 barline note_1 barline")};
  // The lower voice now has bars of 1, 1/2 and 1. Its count of 3 ties with the upper voice's 2 and
  // loses to the smaller, and its inner bar 1 misses the median of 1, so this one change opens two
  // findings. The newline at the end adds neither a bar nor a system.
  const std::vector<music::SymbolStream> split = {stream("note_1 barline note_1 barline newline"),
                                                  stream("note_1 barline note_2 barline note_1 barline newline")};
  const InvariantsReport r = check_invariants(
      {music::bars_of_system_streams("decode", decoded, 1), music::bars_of_system_streams("promote_graces", split, 1)},
      Fraction(1), {{0}, {1}}, false);
  EXPECT_EQ(invariants_json(r), R"({
  "bars": [
    [
      2
    ],
    [
      3
    ]
  ],
  "first_broken_by": {
    "bar_fills_meter": "promote_graces",
    "bars_agree_in_system": "promote_graces",
    "final_bar_line_ends_the_system": null,
    "note_in_one_staff": null
  },
  "meters": [
    [
      "1/1"
    ],
    [
      "1/1"
    ]
  ],
  "page_meter": "1/1",
  "passes": [
    {
      "closed": {
        "bar_fills_meter": 0,
        "bars_agree_in_system": 0,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      },
      "opened": {
        "bar_fills_meter": 0,
        "bars_agree_in_system": 0,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      },
      "pass": "decode",
      "standing": {
        "bar_fills_meter": 0,
        "bars_agree_in_system": 0,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      }
    },
    {
      "closed": {
        "bar_fills_meter": 0,
        "bars_agree_in_system": 0,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      },
      "opened": {
        "bar_fills_meter": 1,
        "bars_agree_in_system": 1,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      },
      "pass": "promote_graces",
      "standing": {
        "bar_fills_meter": 1,
        "bars_agree_in_system": 1,
        "final_bar_line_ends_the_system": 0,
        "note_in_one_staff": 0
      }
    }
  ],
  "senza_misura": false,
  "standing": [
    {
      "bar": 1,
      "expected": "1/1",
      "found": "1/2",
      "invariant": "bar_fills_meter",
      "other": null,
      "since": "promote_graces",
      "system": 0,
      "voice": 1
    },
    {
      "bar": null,
      "expected": "2",
      "found": "3",
      "invariant": "bars_agree_in_system",
      "other": null,
      "since": "promote_graces",
      "system": 0,
      "voice": 1
    }
  ]
}
)");
}

TEST(StreamBars, AChordCountsOnceAtItsShortestMember) {
  // The first bar lasts 1/8, the shorter chord member, though both members are listed in its note
  // keys. The same two values without a chord add up to 1/4 + 1/8 = 3/8.
  const music::StreamBars bars =
      music::bars_of_stream(stream("note_4:C4 chord note_8:E4 barline note_4 note_8 barline"));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].length, Fraction(1, 8));
  EXPECT_EQ(bars[0].note_keys, (std::vector<std::string>{"note_4 C4", "note_8 E4"}));
  EXPECT_EQ(bars[1].length, Fraction(3, 8));  // two notes in a row are summed
}

}  // namespace
}  // namespace invariants_test
}  // namespace kyv::step10
