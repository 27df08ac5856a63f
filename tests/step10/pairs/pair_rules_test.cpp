// The pair re-ask rules on small fused pairs: streams written as words, heads
// placed by hand.
#include "step10/pairs/pair_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../music/helpers.hpp"
#include "step10/pairs/pair_pass.hpp"
#include "step10/base/pitch_steps.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10::reask {
namespace pair_rules_test {
namespace {

using music::Fraction;
using music::testing::stream;
using music::testing::words;  // leaves out C4, the default pitch
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// Treble upper half, bass lower half.
const std::string kClefs = "clef_G2@upper clef_F4@lower ";

PairHead head(std::size_t bar, bool lower, float x, std::int32_t position, float spacing = 10.0f, float area = 100.0f,
              std::optional<std::uint8_t> beams = std::nullopt) {
  return PairHead{bar, lower, x, position, spacing, area, beams};
}

// Staff positions of a few steps under the two clefs.
std::int32_t treble(const char* pitch) { return *pitch_step(pitch) - 29; }
std::int32_t bass(const char* pitch) { return *pitch_step(pitch) - 17; }

TEST(PairStreams, GroupsBarsAndBodies) {
  // A leading chord joins nothing; two in a row join the next symbol once.
  const Groups g = read_groups(stream("chord note_4 chord chord note_8 note_2"));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].size(), 2u);
  EXPECT_EQ(g[1].size(), 1u);

  // Two bar lines in a row make an empty bar; a trailing run without one is a last bar.
  const BarSplit split = group_bars(stream("clef_G2 timeSignature_3/4 note_4 barline barline note_4 note_4"));
  EXPECT_EQ(split.header.size(), 2u);
  ASSERT_EQ(split.bars.size(), 3u);
  EXPECT_TRUE(split.bars[1].groups.empty());
  EXPECT_TRUE(split.bars[1].closing.has_value());
  EXPECT_FALSE(split.bars[2].closing.has_value());

  EXPECT_THAT(body_start(group_bars(stream("barline keySignature_1 note_4")).bars[1].groups), Optional(1u));
  // A key signature after the first note leaves the bar without a body start.
  EXPECT_EQ(body_start(group_bars(stream("barline note_4 keySignature_1 note_4")).bars[1].groups), std::nullopt);
}

TEST(PairStreams, ARebuildWithoutChangeGivesBareChords) {
  music::SymbolStream s = stream(kClefs + "note_4:C5 chord note_4:C3@lower note_2 barline note_4 chord note_4:E4");
  s[3] = music::EncodedSymbol("chord", "x", "y", "z", "upper");  // a joiner carrying tokens
  const BarSplit split = group_bars(s);
  const SymbolStream body = flatten_groups(groups_from(split.bars[0].groups, 0));
  const SymbolStream rebuilt = rebuild_stream(split, 0, 0, body);
  music::SymbolStream expected = s;
  expected[3] = music::EncodedSymbol("chord");
  EXPECT_EQ(rebuilt, expected);
  // Another bar replaced leaves this one's chord bare too.
  EXPECT_EQ(rebuild_stream(split, 1, 0, flatten_groups(split.bars[1].groups)), expected);
}

TEST(PairStreams, HalvesTheirTimeAndTheirMerge) {
  const Groups body = read_groups(stream("note_4@lower note_4 chord note_2@lower note_4"));
  const Halves h = split_halves(body, 0);
  EXPECT_EQ(h.upper.onset, Fraction(1, 4));
  EXPECT_EQ(h.lower.onset, Fraction(0));
  EXPECT_EQ(half_end(h.upper), Fraction(3, 4));
  EXPECT_EQ(half_end(h.lower), Fraction(3, 4));
  EXPECT_EQ(h.total, Fraction(3, 4));  // the chord advances by its quarter
  // The lower's first group first; equal cursors as one column, the lower joined.
  EXPECT_EQ(words(merge_halves(h.upper, h.lower)), "note_4@lower note_4 chord note_2@lower note_4");
  // A half without a timed symbol starts at 0 and lasts its groups' length.
  const Halves bare = split_halves(read_groups(stream("note_4 clef_F4@lower")), 0);
  EXPECT_EQ(bare.lower.onset, Fraction(0));
  EXPECT_EQ(half_end(bare.lower), Fraction(0));
  EXPECT_EQ(groups_length(read_groups(stream("note_4G note_4 note_8"))), Fraction(3, 8));
  EXPECT_EQ(step_pitch_text(30), "E4");
  EXPECT_EQ(step_pitch_text(-1), "B-1");
}

TEST(PairHeads, AHeadOnTheMidpointOfLinesFiveAndSixIsLower) {
  staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(100, 10, 5), 10.0f);
  for (staff::StaffPoint& p : s.samples) {
    p.ys = {100, 110, 120, 130, 140, 170, 178, 186, 194, 202};
  }
  s.grand_staff = true;
  s.printed_barlines = std::vector<float>{200.0f};
  const auto note_at = [](float x, float y, std::int32_t position) {
    staff::Note n;
    n.head = geometry::RotatedBoundingBox::create(Point{x, y}, {12.0f, 10.0f}, 0.0f);
    n.staff_position = position;
    n.beam_right = 2;
    return staff::Symbol(n);
  };
  s.symbols = {note_at(250, 155.0f, 3), note_at(150, 154.9f, 1)};
  const std::optional<PairHeads> heads = pair_heads_by_bar(s, false);
  ASSERT_TRUE(heads);
  EXPECT_EQ(heads->bar_count, 2u);
  EXPECT_THAT(heads->heads,
              ElementsAre(head(0, false, 150, 1, 10.0f, 120.0f, 2), head(1, true, 250, 3, 8.0f, 120.0f, 2)));
  // A five-line staff or one without printed bar lines has no pair heads.
  s.printed_barlines.reset();
  EXPECT_FALSE(pair_heads_by_bar(s, false));
}

TEST(PairHeads, TheStrokesOfADoubleBarLineAreOneBarLine) {
  struct Case {
    std::vector<float> xs;
    std::vector<float> joined;
  };
  // Staff spaces of 10: strokes under 20 apart are one line, at the first.
  const Case cases[] = {
      {{}, {}},
      {{200, 212, 320}, {200, 320}},
      {{200, 208, 216}, {200}},
      {{200, 220, 320}, {200, 220, 320}},
      {{100, 200, 300}, {100, 200, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(joined_bar_strokes(c.xs, 10.0f), c.joined);

  // A repeat sign after the first bar: the heads on either side of it are one
  // bar apart, as the decoded stream has one bar symbol there.
  staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(100, 10, 5), 10.0f);
  for (staff::StaffPoint& p : s.samples) p.ys = {100, 110, 120, 130, 140, 170, 178, 186, 194, 202};
  s.grand_staff = true;
  s.unit = 10.0f;
  s.printed_barlines = std::vector<float>{200.0f, 212.0f, 320.0f};
  const auto note_at = [](float x, float y) {
    staff::Note n;
    n.head = geometry::RotatedBoundingBox::create(Point{x, y}, {12.0f, 10.0f}, 0.0f);
    n.staff_position = 3;
    return staff::Symbol(n);
  };
  s.symbols = {note_at(150, 130), note_at(250, 130), note_at(350, 130)};
  const std::optional<PairHeads> heads = pair_heads_by_bar(s, false);
  ASSERT_TRUE(heads);
  EXPECT_EQ(heads->bar_count, 3u);
  std::vector<std::size_t> bars;
  for (const PairHead& h : heads->heads) bars.push_back(h.bar);
  EXPECT_EQ(bars, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(PairHeads, ColumnsGraceColumnsAndGraceSizedHeads) {
  PairHeads heads{{head(0, false, 100, 1, 10), head(0, false, 105, 3, 10), head(0, false, 109, 5, 8),
                   head(0, false, 100, 1, 10), head(0, true, 100, 1, 10, 40.0f)},
                  1};
  // 105 joins 100 (5 <= 0.5 x 10); 109 lies 9 from 100, past half its own spacing.
  EXPECT_THAT(head_columns(heads, 0, kUpper), ElementsAre(ElementsAre(0u, 3u, 1u), ElementsAre(2u)));
  const std::vector<ColumnPitches> c = column_pitches(heads, 0, kUpper, 29);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_THAT(c[0].steps, ElementsAre(30, 32));  // a unison printed twice counts once
  heads.heads = {head(0, false, 100, 1, 10, 100), head(0, false, 200, 1, 10, 50), head(0, false, 300, 1, 10, 100),
                 head(0, false, 300, 3, 10, 55)};
  EXPECT_THAT(grace_sized_heads(heads), ElementsAre(false, true, false, true));
  EXPECT_THAT(grace_columns(heads, grace_sized_heads(heads), 0, kUpper), ElementsAre(false, true, false));
}

TEST(PairColumns, AlignmentMatchesWithinAStepAndDropsAGroupOnATie) {
  const std::vector<ColumnPitches> columns = {{100, 10, {28, 30}}, {200, 10, {40}}};
  const Groups g = read_groups(stream("note_4:D4 chord note_4:F4 note_4:C4 chord note_4:E4 chord note_4:G4"));
  EXPECT_THAT(align_groups(g, columns, kUpper), ElementsAre(Optional(0u), std::nullopt));
  // A pitch that does not read spoils the group.
  EXPECT_THAT(align_groups(read_groups(stream("note_4:C4 chord note_4:x")), columns, kUpper),
              ElementsAre(std::nullopt));
  // Groups C4, G5 against columns G5, C4: either pairing has length one; the walk moves up.
  const std::vector<ColumnPitches> crossed = {{100, 10, {39}}, {200, 10, {28}}};
  EXPECT_THAT(align_groups(read_groups(stream("note_4:C4 note_4:G5")), crossed, kUpper),
              ElementsAre(Optional(1u), std::nullopt));
}

TEST(PairColumns, HalfReadingsAndRelabelling) {
  const Group g = read_groups(stream("note_4:E4 chord note_2:C4~# chord note_4:C4 chord rest_4@lower"))[0];
  EXPECT_THAT(half_steps(g, kUpper), Optional(ElementsAre(28, 30)));
  EXPECT_EQ(half_steps(g, kLower), std::nullopt);
  EXPECT_EQ(half_pitch_pairs(g, kUpper).front(), std::make_pair(std::string("C4"), std::string("#")));
  EXPECT_THAT(half_rhythms(g, kUpper), ElementsAre("note_2", "note_4", "note_4"));
  EXPECT_FALSE(plain_notes_of_half(g, kUpper));
  EXPECT_THAT(previous_main_group(read_groups(stream("note_4 note_8G note_8G")), 2), Optional(0u));
  const SymbolStream up = stream("note_4 note_4@lower");
  EXPECT_EQ(relabel_half(up, kUpper), up);
  EXPECT_EQ(words(relabel_half(up, kLower)), "note_4@lower note_4@lower");
}

// ---------------------------------------------------------------- loops

// A bar of 4/4 whose upper half loops on C5 in its first column, the lower
// half a whole note; the page prints C4 with C5, then E5.
struct LoopBar {
  SymbolStream stream = music::testing::stream(kClefs +
                                               "note_4:C5 chord note_4:C5 chord note_4:C5 chord note_4:E5 "
                                               "chord note_1:C3@lower note_2:G5 barline");
  PairHeads heads{{head(0, false, 100, treble("C4")), head(0, false, 100, treble("C5")),
                   head(0, false, 150, treble("E5")), head(0, false, 200, treble("G5"))},
                  1};
};

TEST(Loops, ThreeEqualNotesOfAHalfInOneGroupLoop) {
  EXPECT_THAT(find_loops(LoopBar{}.stream), ElementsAre(Loop{0, kUpper, 0, "C5", 3}));
  EXPECT_THAT(find_loops(stream("note_4:C5 chord note_4:C5 barline")), IsEmpty());
  EXPECT_THAT(find_loops(stream("note_4:C5+accent chord note_4:C5 chord note_4:C5")),
              ElementsAre(Loop{0, kUpper, 0, "C5", 3}));
  EXPECT_THAT(find_loops(stream("note_4:C3@lower chord note_4:C3@lower chord note_4:C3@lower chord note_4:A4 chord "
                                "note_4:A4 chord note_4:A4")),
              ElementsAre(Loop{0, kUpper, 0, "A4", 3}, Loop{0, kLower, 0, "C3", 3}));
}

TEST(Loops, TheLoopBecomesItsOctaveColumnAndTheOtherNotesTheNext) {
  const LoopBar bar;
  const RuleAnswer a = mend_loop(bar.stream, bar.heads, find_loops(bar.stream)[0], std::nullopt, true, true);
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream),
            "clef_G2@upper clef_F4@lower note_4 chord note_4:C5 chord note_1:C3@lower note_4:E5 note_2:G5 barline");
  // The same bar is off the clock against a lower half of a half note.
  SymbolStream short_lower = bar.stream;
  short_lower[10].rhythm = "note_2";
  EXPECT_EQ(mend_loop(short_lower, bar.heads, find_loops(short_lower)[0], std::nullopt, true, true).rung, 3u);
  EXPECT_EQ(mend_loop(short_lower, bar.heads, find_loops(short_lower)[0], Fraction(1), true, true).rung, 0u);
  // Without a column printing C5 with an octave of it there is nothing to mend.
  PairHeads thirds = bar.heads;
  thirds.heads[0].position = treble("A4");
  EXPECT_EQ(mend_loop(bar.stream, thirds, find_loops(bar.stream)[0], std::nullopt, true, true).rung, 1u);
}

TEST(Loops, TheLoopsOwnColumnTailAndTie) {
  const std::vector<ColumnPitches> cols = {{100, 10, {28, 35}}, {150, 10, {30}}, {200, 10, {28, 35}}};
  EXPECT_THAT(octave_column(cols, 28, 2u, true), Optional(2u));
  EXPECT_THAT(octave_column(cols, 28, 2u, false), Optional(0u));
  EXPECT_THAT(octave_column(cols, 28, 1u, true), Optional(0u));

  // A looped C5 quarter that also reads C5 as a half: the tail is the next column at the half, tied.
  const SymbolStream s = stream(kClefs +
                                "note_4:C5+slurStart chord note_4:C5 chord note_4:C5 chord note_2:C5 chord "
                                "note_2.:C3@lower barline");
  const PairHeads heads{{head(0, false, 100, treble("C4")), head(0, false, 100, treble("C5")),
                         head(0, false, 150, treble("C4")), head(0, false, 150, treble("C5"))},
                        1};
  const RuleAnswer tied = mend_loop(s, heads, find_loops(s)[0], std::nullopt, true, true);
  ASSERT_TRUE(tied.stream);
  EXPECT_EQ(words(*tied.stream),
            "clef_G2@upper clef_F4@lower note_4+slurStart chord note_4:C5+slurStart chord "
            "note_2.:C3@lower note_2+slurStop chord note_2:C5 barline");
  const RuleAnswer untied = mend_loop(s, heads, find_loops(s)[0], std::nullopt, true, false);
  ASSERT_TRUE(untied.stream);
  EXPECT_EQ(words(*untied.stream),
            "clef_G2@upper clef_F4@lower note_4+slurStart chord note_4:C5+slurStart chord "
            "note_2.:C3@lower note_2 chord note_2:C5 barline");
  PairHeads no_tail = heads;
  no_tail.heads[3].position = treble("E5");
  EXPECT_EQ(mend_loop(s, no_tail, find_loops(s)[0], std::nullopt, true, true).rung, 2u);
}

TEST(Loops, OtherNotesMustStandWithinAStepOfTheNextColumn) {
  const LoopBar bar;
  PairHeads far = bar.heads;
  far.heads[2].position = treble("G5");  // E5 decoded, G5 printed: two steps away
  EXPECT_EQ(mend_loop(bar.stream, far, find_loops(bar.stream)[0], std::nullopt, true, true).rung, 2u);
  PairHeads near = bar.heads;
  near.heads[2].position = treble("F5");
  EXPECT_EQ(mend_loop(bar.stream, near, find_loops(bar.stream)[0], std::nullopt, true, true).rung, 0u);
}

// The upper half loops on quarter C5s in its last group, a half note before
// the lower half's end; the last columns print C4 with C5.
struct FillBar {
  SymbolStream stream = music::testing::stream(kClefs +
                                               "note_2:E5 chord note_1:C3@lower note_4:C5 chord "
                                               "note_4:C5 chord note_4:C5 barline");
  PairHeads heads{
      {head(0, false, 100, treble("E5")), head(0, false, 150, treble("C4")), head(0, false, 150, treble("C5")),
       head(0, false, 200, treble("C4")), head(0, false, 200, treble("C5"))},
      1};
};

TEST(LoopFill, ALoopFillsTheRestOfItsHalfsBar) {
  const FillBar bar;
  const Loop loop = find_loops(bar.stream)[0];
  const RuleAnswer a = loop_fill(bar.stream, bar.heads, loop, std::nullopt, std::nullopt);
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream),
            "clef_G2@upper clef_F4@lower note_2:E5 chord note_1:C3@lower note_4 chord note_4:C5 "
            "note_4 chord note_4:C5 barline");
  // Four quarters left and three copies: no room.
  SymbolStream longer = bar.stream;
  longer[2].rhythm = "note_4G";
  EXPECT_EQ(loop_fill(longer, bar.heads, find_loops(longer)[0], std::nullopt, std::nullopt).rung, 2u);
  // A dotted remainder is no whole number of quarters.
  SymbolStream dotted = bar.stream;
  dotted[2].rhythm = "note_8";
  EXPECT_EQ(loop_fill(dotted, bar.heads, find_loops(dotted)[0], std::nullopt, std::nullopt).rung, 2u);
  // Two columns for two groups, but one of them a third: no tail.
  PairHeads third = bar.heads;
  third.heads[4].position = treble("E5");
  EXPECT_EQ(loop_fill(bar.stream, third, loop, std::nullopt, std::nullopt).rung, 3u);
}

TEST(LoopFill, TheMostPrintedColumnAndTheOtherHandsOwnReading) {
  const std::vector<ColumnPitches> cols = {{0, 10, {28, 35}}, {0, 10, {28, 35}}, {0, 10, {30}}};
  EXPECT_THAT(most_printed_column(cols), ElementsAre(28, 35));
  EXPECT_THAT(most_printed_column({{0, 10, {28, 35}}, {0, 10, {30}}}), ElementsAre(30));  // the later of equals

  // The loop also took the lower hand's note.
  const SymbolStream s = stream(kClefs +
                                "note_2:E5 chord note_2:C3@lower note_4:C5 chord note_4:C5 chord "
                                "note_4:C5 chord note_2:E3@lower barline");
  const FillBar bar;
  const Loop loop = find_loops(s)[0];
  EXPECT_TRUE(loop_took_other_hand(s, loop));
  EXPECT_EQ(loop_fill(s, bar.heads, loop, std::nullopt, std::nullopt).rung, 4u);
  const SymbolStream own = stream("clef_F4@lower note_2:C3@lower note_2:E3@lower barline");
  const RuleAnswer a = loop_fill(s, bar.heads, loop, std::nullopt, own);
  EXPECT_EQ(a.rung, 0u);
  // An own reading that lacks a fused note, or loops, is not taken.
  EXPECT_EQ(loop_fill(s, bar.heads, loop, std::nullopt, stream("note_2:C3@lower note_2:G3@lower barline")).rung, 4u);
  EXPECT_EQ(loop_fill(s, bar.heads, loop, std::nullopt,
                      stream("note_2:C3@lower note_4:E3@lower chord note_4:E3@lower chord note_4:E3@lower barline"))
                .rung,
            4u);
}

TEST(PairRecords, TokensAreEscapedInTheRecords) {
  const Loop loop{2, kLower, 3, "C\"4\\", 3};
  const std::string text = copies_json(5, loop, 9);
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j["pitch"], "C\"4\\");
  EXPECT_EQ(j["rung"], "unusual");
  EXPECT_TRUE(text.starts_with(R"({"bar":2,"copies":3,"half":"lower","pitch":"C\"4\\")")) << text;
  EXPECT_EQ(nlohmann::json::parse(loop_fill_json(5, loop, 0))["rung"], "filled");
  EXPECT_EQ(heads_json(1, ShortHalf{0, kUpper, 5, 3}, 5),
            R"({"bar":0,"half":"upper","heads":5,"notes":3,"rung":"filled","staff":1})");
  EXPECT_EQ(misread_json(2, MisreadHalf{1, kLower, 4, 5, 3}, 6),
            R"({"bar":1,"half":"lower","heads":4,"mismatch":3,"notes":5,"rung":"unheaded","staff":2})");
}

// ---------------------------------------------------------------- surplus and early copies

// Upper groups: C5 with the lower C3 (lower column at 100), E5 alone, E5 with
// the lower C3 (lower column at 140); upper heads at 60 and at `x`.
SymbolStream surplus_stream() {
  return stream(kClefs + "note_4:C5 chord note_4:C3@lower note_4:E5 note_4:E5 chord note_4:C3@lower barline");
}
PairHeads surplus_heads(float x) {
  return PairHeads{{head(0, false, 60, treble("C5")), head(0, false, x, treble("E5")), head(0, true, 100, bass("C3")),
                    head(0, true, 140, bass("C3"))},
                   1};
}

TEST(Surplus, AHeadWithinReachOfTheSpanBacksTheGroup) {
  // Spans from 100 to 140 widened by 0.6 x 10: 94 backs, 93.9 does not.
  EXPECT_THAT(surplus_candidates(surplus_heads(94.0f), 1, surplus_stream(), true), IsEmpty());
  const std::vector<SurplusCandidate> c = surplus_candidates(surplus_heads(93.9f), 1, surplus_stream(), true);
  ASSERT_THAT(c, ElementsAre(SurplusCandidate{0, kUpper, 1, 3, 2}));
  const RuleAnswer a = surplus_rule(surplus_stream(), c[0], std::nullopt);
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower note_4:E5 chord note_4:C3@lower barline");
  EXPECT_EQ(surplus_record_json(3, c[0], a.rung),
            R"({"bar":0,"columns":2,"group":1,"half":"upper","onsets":3,"rung":"dropped","staff":3})");
  // A bar whose halves already end together is whole.
  EXPECT_EQ(surplus_rule(stream(kClefs + "note_4:C5 chord note_2:C3@lower note_4:E5 barline"), c[0], std::nullopt).rung,
            1u);
  // A repeat with another lift is no surplus.
  SymbolStream lifted = surplus_stream();
  lifted[6].lift = "#";
  EXPECT_THAT(surplus_candidates(surplus_heads(93.9f), 1, lifted, true), IsEmpty());
}

TEST(EarlyCopies, TheEarlyCopyTakesTheLatersPlace) {
  // Upper C5 printed at 60, written once there and again misread as G5, the
  // copy dragging two lower notes; the lower prints D3 under 60, a step from E3.
  const SymbolStream s = stream(kClefs +
                                "note_4:C3@lower note_4:C5 note_4:G5 chord note_4:E3@lower chord note_4:B3@lower "
                                "note_4:C3@lower note_4:A5 barline");
  const PairHeads heads{{head(0, false, 60, treble("C5")), head(0, false, 300, treble("A5")),
                         head(0, true, 60, bass("D3")), head(0, true, 100, bass("C3")), head(0, true, 140, bass("C3"))},
                        1};
  EXPECT_THAT(early_candidates(heads, 1, s, false, false), IsEmpty());
  const std::vector<EarlyCandidate> c = early_candidates(heads, 1, s, true, true);
  ASSERT_THAT(c, ElementsAre(EarlyCandidate{0, kUpper, 1, 2, 3, 2, true, {2}}));
  const RuleAnswer a = early_rule(s, c[0], std::nullopt, true);
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(
      words(*a.stream),
      "clef_G2@upper clef_F4@lower note_4:C3@lower note_4:C5 chord note_4:E3@lower note_4:C3@lower note_4:A5 barline");
  EXPECT_EQ(nlohmann::json::parse(early_record_json(0, c[0], a.rung))["kind"], "places");
  EarlyCandidate backwards = c[0];
  backwards.later = backwards.group;
  EXPECT_EQ(early_rule(s, backwards, std::nullopt, true).rung, 3u);
}

// ---------------------------------------------------------------- grace heads

TEST(GraceHeads, PlainNotesAtColumnsOfSmallHeadsBecomeGraces) {
  // 4/4 upper: a quarter at a small head, then a whole; lower: a whole.
  const SymbolStream s = stream(kClefs + "note_4.:D5 note_1:C5 chord note_1:C3@lower barline");
  PairHeads heads{
      {head(0, false, 100, treble("D5"), 10, 40), head(0, false, 150, treble("C5")), head(0, true, 150, bass("C3"))},
      1};
  const std::vector<GraceCandidate> c = grace_candidates(heads, 1, s);
  ASSERT_THAT(c, ElementsAre(GraceCandidate{0, kUpper, {0}}));
  SymbolStream mended = s;
  const std::vector<std::string> lines = grace_head_pass(2, heads, std::nullopt, mended, false);
  EXPECT_THAT(lines, ElementsAre(R"(grace_head: {"bar":0,"groups":1,"half":"upper","rung":"flagged","staff":2})"));
  EXPECT_EQ(words(mended), "clef_G2@upper clef_F4@lower note_4G.:D5 note_1:C5 chord note_1:C3@lower barline");
  // Heads all of one size give no candidate.
  heads.heads[0].area = 100;
  EXPECT_THAT(grace_candidates(heads, 1, s), IsEmpty());
}

// ---------------------------------------------------------------- column joins

SymbolStream join_stream() { return stream(kClefs + "note_4:C5 note_4:C3@lower barline"); }
PairHeads join_heads(float lower_x, std::optional<std::uint8_t> beams = std::nullopt) {
  return PairHeads{{head(0, false, 200, treble("C5"), 8), head(0, true, lower_x, bass("C3"), 8, 100, beams)}, 1};
}

TEST(ColumnJoins, LowerNotesJoinTheUpperColumnWithinReach) {
  // 4 <= 0.5 x 8; 4.5 is not.
  EXPECT_THAT(join_candidates(join_heads(204.5f), 1, join_stream(), true), IsEmpty());
  const std::vector<JoinCandidate> c = join_candidates(join_heads(204.0f), 1, join_stream(), true);
  ASSERT_THAT(c, ElementsAre(JoinCandidate{0, {1}, {}}));
  const RuleAnswer a = join_rule(join_stream(), c[0]);
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream), "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower barline");
  EXPECT_EQ(join_record_json(1, c[0], a.rung), R"({"bar":0,"joins":1,"rung":"joined","staff":1})");
}

TEST(ColumnJoins, BeamsRetimeTheJoinedNotes) {
  EXPECT_THAT(join_candidates(join_heads(204.0f, 1), 1, join_stream(), true),
              ElementsAre(JoinCandidate{0, {1}, {Retime{1, "note_8"}}}));
  EXPECT_THAT(join_candidates(join_heads(204.0f, 4), 1, join_stream(), true), ElementsAre(JoinCandidate{0, {1}, {}}));
  // Retimed to an eighth the halves no longer agree.
  EXPECT_EQ(join_rule(join_stream(), JoinCandidate{0, {1}, {Retime{1, "note_8"}}}).rung, 1u);
  // A lower group with a rest beside its note is never joined.
  EXPECT_THAT(join_candidates(join_heads(204.0f), 1,
                              stream(kClefs + "note_4:C5 note_4:C3@lower chord rest_4@lower barline"), true),
              IsEmpty());
}

TEST(ColumnJoins, LowerGracesBetweenMoveBeforeTheJoinedChord) {
  const SymbolStream s = stream(kClefs + "note_4:C5 note_8G:D3@lower note_4:C3@lower chord note_8G:E5 barline");
  const RuleAnswer a = join_rule(s, JoinCandidate{0, {2}, {}});
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream),
            "clef_G2@upper clef_F4@lower note_8G:D3@lower note_4:C5 chord note_4:C3@lower note_8G:E5 barline");
}

// ---------------------------------------------------------------- short half

TEST(ShortHalf, AHalfWithTwoHeadsMoreThanNotesIsAsked) {
  const SymbolStream s = stream(kClefs +
                                "note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:E3@lower note_4:E5 "
                                "chord note_4:F3@lower note_4:G3@lower barline");
  PairHeads heads{
      {head(0, false, 100, treble("C5")), head(0, false, 130, treble("D5")), head(0, false, 160, treble("E5")),
       head(0, false, 190, treble("F5")), head(0, false, 220, treble("G5")), head(0, true, 100, bass("C3"))},
      1};
  const std::vector<ShortHalf> c = short_halves(heads, 1, s);
  ASSERT_THAT(c, ElementsAre(ShortHalf{0, kUpper, 5, 3}));
  heads.heads.pop_back();
  heads.heads.pop_back();
  EXPECT_THAT(short_halves(heads, 1, s), IsEmpty());  // four heads, three notes

  EXPECT_EQ(check_short_half(s, c[0], std::nullopt), std::nullopt);
  EXPECT_THAT(check_short_half(s, c[0], Fraction(3, 4)), Optional(5u));  // the upper half ends on the meter
  const SymbolStream own = stream("clef_G2@upper note_4:C5 note_4:D5 note_8:E5 note_8:F5 note_4:G5 barline");
  const PairHeads all{
      {head(0, false, 100, treble("C5")), head(0, false, 130, treble("D5")), head(0, false, 160, treble("E5")),
       head(0, false, 190, treble("F5")), head(0, false, 220, treble("G5"))},
      1};
  const RuleAnswer kept = reask_short_half(s, own, c[0], all, std::nullopt);
  EXPECT_EQ(kept.rung, 0u);
  ASSERT_TRUE(kept.stream);
  EXPECT_EQ(words(*kept.stream),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:E3@lower note_8:E5 "
            "chord note_4:F3@lower note_8:F5 note_4:G5 chord note_4:G3@lower barline");
  const SymbolStream off_head = stream("clef_G2@upper note_4:C5 note_4:D5 note_8:E5 note_8:F5 note_4:A5 barline");
  EXPECT_EQ(reask_short_half(s, off_head, c[0], all, std::nullopt).rung, 6u);
  EXPECT_EQ(reask_short_half(s, stream("note_4:C5 note_4:D5 note_4:E5 barline"), c[0], all, std::nullopt).rung, 2u);
  EXPECT_EQ(reask_short_half(s, stream("note_1:C5 barline note_1:C5 barline"), c[0], all, std::nullopt).rung, 1u);
}

// ---------------------------------------------------------------- misread half

// Three quarters a half: the upper half's third note read F5 where E5 is printed.
struct MisreadBar {
  SymbolStream stream = music::testing::stream(kClefs +
                                               "note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:D3@lower "
                                               "note_4:F5 chord note_4:E3@lower barline");
  PairHeads heads{
      {head(0, false, 100, treble("C5")), head(0, false, 130, treble("D5")), head(0, false, 160, treble("E5")),
       head(0, true, 100, bass("C3")), head(0, true, 130, bass("D3")), head(0, true, 160, bass("E3"))},
      1};
};

TEST(MisreadHalf, AHalfOffItsHeadsIsAskedAndTheOwnReadingTakenWhereItIsCloser) {
  const MisreadBar bar;
  const std::vector<MisreadHalf> c = misread_halves(bar.heads, 1, bar.stream);
  // F5 stands on no head and E5's head has no note: two apart.
  ASSERT_THAT(c, ElementsAre(MisreadHalf{0, kUpper, 3, 3, 2}));
  EXPECT_THAT(misread_halves(bar.heads, 2, bar.stream), IsEmpty());  // the bars do not agree

  const RuleAnswer kept = reask_misread_half(bar.stream, stream("clef_G2@upper note_4:C5 note_4:D5 note_4:E5 barline"),
                                             c[0], bar.heads, std::nullopt);
  EXPECT_EQ(kept.rung, 0u);
  ASSERT_TRUE(kept.stream);
  EXPECT_EQ(words(*kept.stream),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:D3@lower note_4:E5 "
            "chord note_4:E3@lower barline");
  EXPECT_THAT(misread_halves(bar.heads, 1, *kept.stream), IsEmpty());

  struct Case {
    const char* own;
    std::size_t rung;
  };
  const Case cases[] = {
      {"clef_G2@upper note_4:C5 note_4:D5 note_4:G5 barline", 2},                  // G5 on no head, E5's head left bare
      {"clef_G2@upper note_4:C5 note_4:D5 note_4:E5 chord note_4:G5 barline", 0},  // one apart: closer
      {"clef_G2@upper note_4:C5 note_4:D5 note_4:D5 barline", 2},          // as far from the heads as the fused reading
      {"clef_G2@upper barline", 2},                                        // nothing read
      {"clef_G2@upper note_2:C5 note_4:D5 note_4:E5 barline", 3},          // ends past the lower half
      {"clef_G2@upper note_4:C5 barline note_4:D5 note_4:E5 barline", 1},  // bars differ
  };
  for (const Case& k : cases)
    EXPECT_EQ(reask_misread_half(bar.stream, stream(k.own), c[0], bar.heads, std::nullopt).rung, k.rung) << k.own;
  // On the page meter a half may end where the other does not.
  EXPECT_EQ(reask_misread_half(bar.stream, stream("clef_G2@upper note_2:C5 note_4:D5 note_4:E5 barline"), c[0],
                               bar.heads, Fraction(1))
                .rung,
            0u);
}

// A bar of 3/4 whose upper half was read a beat long (E5 a half): its pitches
// stand on the heads, the lower half keeps the meter.
TEST(OffMeterHalf, AHalfThatMissesTheMeterItsOtherHalfKeepsTakesItsOwnRhythm) {
  const SymbolStream fused = stream(kClefs +
                                    "note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:D3@lower "
                                    "note_2:E5 chord note_4:E3@lower barline");
  const MisreadBar bar;  // the same heads
  const Meter three_four = Fraction(3, 4);
  const std::vector<MisreadHalf> c = off_meter_halves(bar.heads, 1, fused, three_four);
  ASSERT_THAT(c, ElementsAre(MisreadHalf{0, kUpper, 3, 3, 0}));
  EXPECT_THAT(off_meter_halves(bar.heads, 1, fused, std::nullopt), IsEmpty());  // no page meter
  EXPECT_THAT(off_meter_halves(bar.heads, 1, fused, Fraction(1)),
              ElementsAre(MisreadHalf{0, kLower, 3, 3, 0}));  // in 4/4 the lower half is the one off it
  EXPECT_THAT(off_meter_halves(bar.heads, 1, bar.stream, three_four), IsEmpty());  // both halves keep it

  const RuleAnswer kept = reask_off_meter_half(fused, stream("clef_G2@upper note_4:C5 note_4:D5 note_4:E5 barline"),
                                               c[0], bar.heads, three_four);
  EXPECT_EQ(kept.rung, 0u);
  ASSERT_TRUE(kept.stream);
  EXPECT_THAT(off_meter_halves(bar.heads, 1, *kept.stream, three_four), IsEmpty());
  struct Case {
    const char* own;
    std::size_t rung;
  };
  const Case cases[] = {
      {"clef_G2@upper note_4:C5 note_4:D5 note_4:F5 barline", 2},  // farther from the heads
      {"clef_G2@upper note_4:C5 note_4:D5 note_2:E5 barline", 3},  // still off the meter
      {"clef_G2@upper barline", 2},                                // nothing read
  };
  for (const Case& k : cases)
    EXPECT_EQ(reask_off_meter_half(fused, stream(k.own), c[0], bar.heads, three_four).rung, k.rung) << k.own;
}

// ---------------------------------------------------------------- pair focus

TEST(PairFocus, StaccatoMarksGoBackOnLowerNotesAtTheDots) {
  const SymbolStream s = stream(kClefs +
                                "note_4:C5 chord note_4:C3@lower+_ note_4:C5 chord note_4:E3@lower+accent "
                                "note_4:C5 chord note_4:G3@lower+staccato note_2:C5 barline");
  const PairHeads heads{
      {head(0, true, 100, bass("C3")), head(0, true, 150, bass("E3")), head(0, true, 200, bass("G3"))}, 1};
  const SymbolStream marked = mark_staccato(s, heads, 0, {103.0f, 148.0f, 201.0f});
  EXPECT_EQ(words(marked),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3+staccato@lower note_4:C5 chord "
            "note_4:E3+accent_staccato@lower note_4:C5 chord note_4:G3+staccato@lower note_2:C5 barline");
  EXPECT_EQ(mark_staccato(s, heads, 0, {}), s);
  EXPECT_THAT(focus_dots(heads, 0, {10.0f, 104.0f, 156.0f}), ElementsAre(104.0f));
}

TEST(PairFocus, ShortLowerBarsAreAskedAndACleanDotlessBarIsTaken) {
  // The lower half reads two of its three printed columns.
  const SymbolStream s = stream(kClefs +
                                "note_4:C5 chord note_2:C3@lower note_4:D5 note_2:E5 chord "
                                "note_2:G3@lower barline");
  const PairHeads heads{
      {head(0, false, 100, treble("C5")), head(0, false, 150, treble("D5")), head(0, false, 200, treble("E5")),
       head(0, true, 100, bass("C3")), head(0, true, 150, bass("E3")), head(0, true, 200, bass("G3"))},
      1};
  const std::vector<FocusAsk> asks = focus_asks(heads, s, Fraction(1));
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].focus.lower, (HalfFocus{2, 3, false, false}));
  EXPECT_EQ(focus_json(4, asks[0], 1, 7), R"({"asked":"lower:short","bar":0,"dots":1,"rung":"not_clean","staff":4})");

  const std::string dotless_text = kClefs +
                                   "note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:E3@lower "
                                   "note_2:E5 chord note_2:G3@lower barline";
  const SymbolStream dotless = stream(dotless_text);
  const RuleAnswer a = focus_rule(s, dotless, 0, heads, {152.0f}, Fraction(1));
  EXPECT_EQ(a.rung, 0u);
  ASSERT_TRUE(a.stream);
  EXPECT_EQ(words(*a.stream),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower note_4:D5 chord "
            "note_4:E3+staccato@lower note_2:E5 chord note_2:G3@lower barline");
  // A dotless reading with another bar count differs; one still short is not clean.
  EXPECT_EQ(focus_rule(s, stream(dotless_text + " note_1 barline"), 0, heads, {152.0f}, Fraction(1)).rung, 2u);
  EXPECT_EQ(focus_rule(s, s, 0, heads, {152.0f}, Fraction(1)).rung, 1u);
}

// ---------------------------------------------------------------- the pass for one staff

// A staff whose notes stand where the heads say: ten lines (upper 100 to 140,
// lower 200 to 240) or five, with one printed bar line past every head.
staff::Staff staff_of(const PairHeads& heads, bool ten_lines) {
  std::vector<float> ys = fixtures::lines(100, 10, 5);
  if (ten_lines)
    for (float y : fixtures::lines(200, 10, 5)) ys.push_back(y);
  staff::Staff s = fixtures::straight_staff(0, 400, ys, 10.0f);
  s.grand_staff = ten_lines;
  s.printed_barlines = std::vector<float>{};
  for (const PairHead& h : heads.heads) {
    staff::Note n;
    n.head = geometry::RotatedBoundingBox::create(Point{h.x, h.lower ? 220.0f : 120.0f}, {10.0f, h.area / 10.0f}, 0.0f);
    n.staff_position = h.position;
    s.symbols.push_back(n);
  }
  return s;
}

struct CountedDecodes {
  int own = 0, dotless = 0;
  PairDecodes decodes() {
    PairDecodes d;
    d.own_half = [this](std::size_t) {
      ++own;
      return std::optional<SymbolStream>{};
    };
    d.dotless = [this] {
      ++dotless;
      return DotlessCrop{{}, [] { return SymbolStream{}; }};
    };
    return d;
  }
};

TEST(PairPass, ARuleKeptReplacesTheStreamAndMarksItsBar) {
  const staff::Staff s = staff_of(surplus_heads(93.9f), true);
  config::Step10Options options;
  CountedDecodes counted;
  const PairAnswer a = pair_pass_staff(surplus_stream(), s, 3, std::nullopt, options, counted.decodes());
  EXPECT_THAT(a.lines, ElementsAre("pair_surplus: " + surplus_record_json(3, SurplusCandidate{0, kUpper, 1, 3, 2}, 0)));
  EXPECT_EQ(words(a.stream),
            "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower note_4:E5 chord note_4:C3@lower barline");
  EXPECT_THAT(a.mended_bars, ElementsAre(0u));
  EXPECT_EQ(counted.own + counted.dotless, 0);  // nothing asked the decoder

  options.pair_surplus = false;
  const PairAnswer off = pair_pass_staff(surplus_stream(), s, 3, std::nullopt, options, counted.decodes());
  EXPECT_THAT(off.lines, IsEmpty());
  EXPECT_EQ(off.stream, surplus_stream());
}

TEST(PairPass, AFiveLineStaffReadAloneHasOnlyItsLoopsMended) {
  const LoopBar bar;
  const staff::Staff s = staff_of(bar.heads, false);
  config::Step10Options options;
  CountedDecodes counted;
  const PairAnswer a = pair_pass_staff(bar.stream, s, 0, std::nullopt, options, counted.decodes());
  EXPECT_THAT(a.lines, ElementsAre("stutter_alone: " + copies_json(0, Loop{0, kUpper, 0, "C5", 3}, 0)));
  EXPECT_NE(a.stream, bar.stream);
  // With the rule off the staff gets no pair heads and stays as it was.
  options.stutter_alone = false;
  const PairAnswer off = pair_pass_staff(bar.stream, s, 0, std::nullopt, options, counted.decodes());
  EXPECT_THAT(off.lines, IsEmpty());
  EXPECT_EQ(off.stream, bar.stream);
  // A staff without printed bar lines is left alone.
  staff::Staff unread = s;
  unread.printed_barlines.reset();
  options.stutter_alone = true;
  EXPECT_THAT(pair_pass_staff(bar.stream, unread, 0, std::nullopt, options, counted.decodes()).lines, IsEmpty());
}

// The misread half is read from its own crop and its record written; with
// the pair re-ask off the staff stays as it was.
TEST(PairPass, AMisreadHalfIsReadFromItsOwnCrop) {
  const MisreadBar bar;
  const staff::Staff fused = staff_of(bar.heads, true);
  config::Step10Options options;
  options.pair_stutter = options.pair_surplus = options.pair_join = false;
  std::vector<std::size_t> asked;
  PairDecodes decodes;
  decodes.own_half = [&](std::size_t half) {
    asked.push_back(half);
    return std::optional<SymbolStream>(stream("clef_G2@upper note_4:C5 note_4:D5 note_4:E5 barline"));
  };
  decodes.dotless = [] { return DotlessCrop{{}, [] { return SymbolStream{}; }}; };
  const PairAnswer a = pair_pass_staff(bar.stream, fused, 1, std::nullopt, options, decodes, false);
  EXPECT_THAT(a.lines, ElementsAre("pair_misread: " + misread_json(1, MisreadHalf{0, kUpper, 3, 3, 2}, 0)));
  EXPECT_THAT(asked, ElementsAre(0u));
  EXPECT_THAT(misread_halves(bar.heads, 1, a.stream), IsEmpty());

  options.pair_reask = false;
  const PairAnswer off = pair_pass_staff(bar.stream, fused, 1, std::nullopt, options, decodes, false);
  EXPECT_THAT(off.lines, IsEmpty());
  EXPECT_EQ(off.stream, bar.stream);
}

// Both halves of a common-time bar short of their heads: the half asked
// second is read ahead while the first is read, and the answer is the one read in turn.
TEST(PairPass, WhenBothHalvesAreAskedTheSecondIsReadAhead) {
  const SymbolStream s = stream(kClefs +
                                "note_4:C5 chord note_4:C3@lower note_4:D5 chord note_4:D3@lower note_4:E5 "
                                "chord note_4:E3@lower barline");
  PairHeads heads{{}, 1};
  const float xs[5] = {100, 130, 160, 190, 220};
  const char* const upper[5] = {"C5", "D5", "E5", "F5", "G5"};
  const char* const lower[5] = {"C3", "D3", "E3", "F3", "G3"};
  for (std::size_t k = 0; k < 5; ++k) heads.heads.push_back(head(0, false, xs[k], treble(upper[k])));
  for (std::size_t k = 0; k < 5; ++k) heads.heads.push_back(head(0, true, xs[k], bass(lower[k])));
  const staff::Staff fused = staff_of(heads, true);
  config::Step10Options options;
  options.pair_stutter = options.pair_surplus = options.pair_join = false;
  const auto own_reading = [](std::size_t half) {
    return stream(half == 0 ? "clef_G2@upper note_4:C5 note_4:D5 note_8:E5 note_8:F5 note_4:G5 barline"
                            : "clef_F4@lower note_4:C3@lower note_4:D3@lower note_8:E3@lower note_8:F3@lower "
                              "note_4:G3@lower barline");
  };
  std::vector<std::size_t> asked, ahead;
  PairDecodes in_turn;
  in_turn.own_half = [&](std::size_t half) {
    asked.push_back(half);
    return std::optional<SymbolStream>(own_reading(half));
  };
  in_turn.dotless = [] { return DotlessCrop{{}, [] { return SymbolStream{}; }}; };
  const PairAnswer plain = pair_pass_staff(s, fused, 2, Fraction(1), options, in_turn, false);
  ASSERT_THAT(asked, ElementsAre(0u, 1u));

  PairDecodes read_ahead = in_turn;
  read_ahead.read_ahead = [&](std::size_t half) { ahead.push_back(half); };
  asked.clear();
  const PairAnswer with = pair_pass_staff(s, fused, 2, Fraction(1), options, read_ahead, false);
  EXPECT_THAT(ahead, ElementsAre(1u));
  EXPECT_THAT(asked, ElementsAre(0u, 1u));
  EXPECT_EQ(with.lines, plain.lines);
  EXPECT_EQ(with.stream, plain.stream);
  EXPECT_NE(plain.stream, s);  // the halves' readings were taken

  // One half short: nothing is read ahead.
  ahead.clear();
  heads.heads.resize(8);  // the lower half keeps three heads
  (void)pair_pass_staff(s, staff_of(heads, true), 2, Fraction(1), options, read_ahead, false);
  EXPECT_THAT(ahead, IsEmpty());
}

}  // namespace
}  // namespace pair_rules_test
}  // namespace kyv::step10::reask
