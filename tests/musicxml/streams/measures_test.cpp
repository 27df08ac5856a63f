// A decoded stream through the measure assembly into a part's measures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "music/keys.hpp"
#include "musicxml/streams/measures.hpp"
#include "musicxml/streams/staff_streams.hpp"

namespace kyv::musicxml {
namespace measures_test {
namespace {

using music::Fraction;
using testing::notes_of;
using testing::stream_of;

// Runs the whole path from stream text to a finished part. The defaults are an upright pitched
// part with no page sections and no given beat type, so a test names just what it changes. Symbol
// flags that a test sets by hand need the stream built first and passed to build_part_from_stream
// directly.
Part part_of(const std::string& stream, const GeneratorContext& context = {}, const PartFacts& facts = {},
             const std::optional<std::vector<Fraction>>& page_sections = std::nullopt,
             std::optional<std::int64_t> beat_type = std::nullopt) {
  return build_part_from_stream(context, stream_of(stream), facts, page_sections, beat_type);
}

std::vector<Attributes> attributes_of(const Measure& m) { return testing::elements_of<Attributes>(m); }
std::vector<Barline> barlines_of(const Measure& m) { return testing::elements_of<Barline>(m); }

// Even with no symbols the part needs one measure that declares divisions and a meter. The 4/4 is
// assumed and not read from the page, so it is written with print_object off.
TEST(AssemblePartMeasures, AnEmptyStreamIsOneMeasureWithAHiddenFourFour) {
  const Part p = part_of("");
  EXPECT_EQ(p.id, "P1");
  ASSERT_EQ(p.measures.size(), 1u);
  EXPECT_EQ(p.measures[0].number, "1");
  ASSERT_EQ(p.measures[0].elements.size(), 1u);
  const Attributes a = attributes_of(p.measures[0]).at(0);
  EXPECT_EQ(a.divisions, 1);
  ASSERT_TRUE(a.time);
  EXPECT_FALSE(a.time->print_object);
  EXPECT_EQ(a.time->beats, "4");
  EXPECT_EQ(a.time->beat_type, "4");
  EXPECT_TRUE(testing::validates(p.measures, "empty stream"));
}

TEST(AssemblePartMeasures, BarLinesAndRepeatsCloseMeasures) {
  // The bar line closes measure 1, repeatStart closes the empty measure 2, and repeatEnd closes
  // measure 3. The forward repeat is held over and opens measure 3 on its left side, while the
  // backward one ends it on the right.
  const Part p = part_of("note_1:C4 barline repeatStart note_1:D4 repeatEnd");
  ASSERT_EQ(p.measures.size(), 3u) << "no trailing empty measure after the last bar line";
  EXPECT_TRUE(p.measures[1].elements.empty()) << "a bar line then repeatStart leave an empty measure";
  EXPECT_EQ(p.measures[1].number, "2");
  const std::vector<Barline> third = barlines_of(p.measures[2]);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0].location, "left");
  EXPECT_EQ(third[0].repeat, "forward");
  EXPECT_EQ(third[1].location, "right");
  EXPECT_EQ(third[1].repeat, "backward");
  EXPECT_TRUE(testing::validates(p.measures, "repeats"));
}

TEST(AssemblePartMeasures, BarStylesFollowTheTokenAndTheDashedMark) {
  music::SymbolStream s =
      stream_of("note_4:C4 doublebarline note_4:C4 doublebarline note_4:C4 bolddoublebarline note_4:C4 barline");
  // Index 1 is the first doublebarline, right after the first note. The second one has the same
  // token without the mark, so the pair shows that the mark alone turns light-light into dotted.
  s[1].marked_bar_line = true;  // printed dashed
  const Part p = build_part_from_stream(GeneratorContext{}, s, PartFacts{}, std::nullopt, std::nullopt);
  ASSERT_EQ(p.measures.size(), 4u);
  EXPECT_EQ(barlines_of(p.measures[0]).at(0).bar_style, "dotted");
  EXPECT_EQ(barlines_of(p.measures[1]).at(0).bar_style, "light-light");
  EXPECT_EQ(barlines_of(p.measures[2]).at(0).bar_style, "light-heavy");
  EXPECT_TRUE(barlines_of(p.measures[3]).empty()) << "a plain bar line writes no barline element";
  EXPECT_TRUE(testing::validates(p.measures, "bar styles"));
}

TEST(AssemblePartMeasures, ConsecutiveVoltasCountOnAndOthersRestart) {
  // Counting from 0, measures 0 to 3 are plain, 4 to 5 hold the first volta, 6 holds the second, 7
  // is plain and 8 opens another.
  const Part p = part_of(
      "note_1:C4 barline note_1:C4 barline note_1:C4 barline note_1:C4 barline "
      "voltaStart note_1:C4 barline note_1:C4 voltaStop barline voltaStart note_1:C4 voltaStop barline "
      "note_1:C4 barline voltaStart note_1:C4 barline");
  ASSERT_EQ(p.measures.size(), 9u);
  // Looks at the first barline of a measure; value() throws if that barline has no ending, so a
  // missing volta fails the test there.
  const auto ending_of = [&](std::size_t m) { return barlines_of(p.measures[m]).at(0).ending.value(); };
  EXPECT_EQ(ending_of(4).type, "start");
  EXPECT_EQ(ending_of(4).number, "1");
  EXPECT_EQ(ending_of(5).type, "stop");
  EXPECT_EQ(ending_of(5).number, "1");
  // Measure 6 follows directly on the stop in measure 5, so its volta counts on to 2. It opens and
  // closes within the same measure, so its second barline must carry the same number.
  EXPECT_EQ(ending_of(6).type, "start");
  EXPECT_EQ(ending_of(6).number, "2");
  EXPECT_EQ(barlines_of(p.measures[6]).at(1).ending->number, "2");
  EXPECT_EQ(ending_of(8).number, "1") << "a volta two measures after the last restarts";
  EXPECT_TRUE(testing::validates(p.measures, "voltas"));
}

TEST(AssemblePartMeasures, ChangesShareAnAttributesElementExceptClefs) {
  // The time tokens name just the beat type; the beats come from what the bars hold. Three
  // quarters under /4 give 3/4, and a quarter and an eighth under /8 give 3/8.
  const Part p = part_of(
      "clef_G2 keySignature_-3 timeSignature/4 note_4:C4 note_4:C4 note_4:C4 barline "
      "keySignature_2 timeSignature/8 clef_F4 note_4:C3 note_8:C3 barline "
      "clef_G2 chord clef_F4:_:_:_:lower note_4:C4 chord note_4:C3:_:_:lower barline");
  ASSERT_EQ(p.measures.size(), 3u);
  std::vector<Attributes> first = attributes_of(p.measures[0]);
  // The opening element carries divisions and staves, and the clef starts a second one. The eighth
  // in bar 2 needs two divisions per quarter, and the notes on the lower line make two staves.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].divisions, 2);
  EXPECT_EQ(first[0].staves, 2);
  EXPECT_TRUE(first[0].clefs.empty());
  EXPECT_EQ(first[1].clefs.size(), 1u);
  EXPECT_EQ(first[1].key_fifths, -3) << "a key after a clef joins the clef's attributes";
  EXPECT_EQ(first[1].time->beats, "3");
  std::vector<Attributes> second = attributes_of(p.measures[1]);
  // Key and time come before the clef here and share one element; the clef then opens its own.
  // Order in the stream therefore decides the split: in bar 1 the clef came first and the key
  // joined it.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].key_fifths, 2);
  EXPECT_EQ(second[0].time->beat_type, "8");
  EXPECT_TRUE(second[0].clefs.empty());
  EXPECT_EQ(second[1].clefs.at(0).sign, "F");
  std::vector<Attributes> third = attributes_of(p.measures[2]);
  // Two clefs read as one chord share a single element, numbered 1 for the upper staff and 2 for
  // the lower.
  ASSERT_EQ(third.size(), 1u);
  ASSERT_EQ(third[0].clefs.size(), 2u);
  EXPECT_EQ(third[0].clefs[0].number, 1);
  EXPECT_EQ(third[0].clefs[1].number, 2);
  EXPECT_EQ(third[0].clefs[1].sign, "F");
  EXPECT_TRUE(testing::validates(p.measures, "attributes"));
}

TEST(AssemblePartMeasures, RepeatedTimeSignaturesWriteOnlyWithMeterChangesOff) {
  // Both bars hold two quarters, so the second sign states the 2/4 already in force. With meter
  // changes on it adds nothing, and bar 2 gets no attributes element at all; with them off it is
  // written again.
  const std::string stream = "timeSignature/4 note_4:C4 note_4:C4 barline timeSignature/4 note_4:C4 note_4:C4 barline";
  const Part on = part_of(stream);
  EXPECT_TRUE(attributes_of(on.measures[0]).at(0).time);
  EXPECT_TRUE(attributes_of(on.measures[1]).empty());
  GeneratorContext off;
  off.options.meter_changes = false;
  const Part written = part_of(stream, off);
  EXPECT_EQ(attributes_of(written.measures[1]).at(0).time->beats, "2");
  EXPECT_TRUE(testing::validates({on, written}, "time signatures"));
}

TEST(AssemblePartMeasures, AMultiMeasureRestIsAnAttributeAndNoNote) {
  const Part p = part_of("note_1:C4 barline rest_12m barline note_1:C4 barline");
  // The twelve-bar rest remains one measure between its bar lines and is not spread over twelve.
  ASSERT_EQ(p.measures.size(), 3u);
  EXPECT_EQ(attributes_of(p.measures[1]).at(0).multiple_rest, 12);
  EXPECT_TRUE(notes_of(p.measures[1]).empty());
  EXPECT_TRUE(testing::validates(p.measures, "multi-measure rest"));
}

TEST(AssemblePartMeasures, PercussionWritesNoClefOrKeyAndOneStaffLine) {
  PartFacts facts;
  facts.percussion = true;
  // The stream carries a clef, a key and a note on the lower line on purpose, so that the test can
  // show what percussion makes of them.
  const Part p = part_of(
      "clef_G2 keySignature_1 note_4:G5 note_4:G5:_:_:lower barline timeSignature/4 note_4:G5 note_4:G5 barline",
      GeneratorContext{}, facts);
  ASSERT_EQ(p.measures.size(), 2u);
  const std::vector<Attributes> first = attributes_of(p.measures[0]);
  // A pitched part opens a second element for its clef; here one element holds the opening values
  // and the percussion clef.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].clefs.at(0).sign, "percussion");
  EXPECT_FALSE(first[0].key_fifths);
  EXPECT_FALSE(first[0].staves) << "percussion declares no staves";
  // The single staff line is looked for in the attributes that the time signature opens in the
  // second measure.
  EXPECT_EQ(attributes_of(p.measures[1]).at(0).staff_lines, 1);
  EXPECT_TRUE(notes_of(p.measures[0]).at(0).unpitched);
  EXPECT_TRUE(testing::validates(p.measures, "percussion"));
}

TEST(AssemblePartMeasures, SenzaMisuraPagesWriteNoTimeSignatures) {
  PartFacts facts;
  facts.senza = true;
  // The first measure holds a quarter and a half and the second an eighth. Both have a time token,
  // yet the first gets just the senza misura mark and the second no attributes.
  const Part p = part_of("timeSignature/4 note_4:C4 note_2:C4 barline timeSignature/8 note_8:C4 barline",
                         GeneratorContext{}, facts);
  const Attributes first = attributes_of(p.measures[0]).at(0);
  ASSERT_TRUE(first.time);
  EXPECT_TRUE(first.time->senza_misura);
  EXPECT_TRUE(attributes_of(p.measures[1]).empty());
  EXPECT_TRUE(testing::validates(p.measures, "senza misura"));
}

TEST(AssemblePartMeasures, NewSystemsOpenWithAPrint) {
  // Both newline tokens fall within the second measure, one before its note and one after it. The
  // print must be the first element, since it says where the system of that measure begins.
  const Part p = part_of("note_1:C4 barline newline note_1:D4 newline barline note_1:E4");
  ASSERT_EQ(p.measures.size(), 3u);
  EXPECT_FALSE(std::holds_alternative<Print>(p.measures[0].elements.front()));
  ASSERT_TRUE(std::holds_alternative<Print>(p.measures[1].elements.front()));
  EXPECT_EQ(std::get<Print>(p.measures[1].elements.front()).new_system, "yes");
  EXPECT_EQ(std::count_if(p.measures[1].elements.begin(), p.measures[1].elements.end(),
                          [](const MeasureElement& e) { return std::holds_alternative<Print>(e); }),
            1)
      << "two system breaks before one measure give it one print";
  EXPECT_TRUE(testing::validates(p.measures, "new systems"));
}

TEST(AssemblePartMeasures, StepsBackWhenAFullBarGetsOneMoreChord) {
  // Bars of 3/4; the last bar's D5 was read after the bar was full, but a
  // lane stands one quarter back: it goes over the bar's last quarter.
  const Part p =
      part_of("note_2.:C4 barline note_2.:C4 barline note_2:C5 chord note_4:E4 note_4:F4 note_4:G4 note_4:D5 barline");
  const Measure& m = p.measures.at(2);
  // Notes are shown by step and voice and backups by length, so the expected list can be followed
  // with a running position.
  std::vector<std::string> layout;
  for (const MeasureElement& e : m.elements) {
    if (const Note* n = std::get_if<Note>(&e)) layout.push_back(n->pitch->step + n->voice);
    if (const Backup* b = std::get_if<Backup>(&e)) layout.push_back("<" + std::to_string(b->duration));
  }
  // At one division per quarter, E runs 0 to 1, and the backup to 0 lets C run 0 to 2 in voice 2.
  // A backup to 1 places F at 1 and G at 2, which fills the bar at 3. The last backup goes to 2,
  // where voice 2 has just come free, so D fits there without overlapping C.
  EXPECT_EQ(layout, (std::vector<std::string>{"E1", "<1", "C2", "<1", "F1", "G1", "<1", "D2"}));
  EXPECT_TRUE(testing::no_voice_overlaps(m.elements));
  EXPECT_TRUE(testing::validates(p.measures, "step back"));
}

TEST(AssemblePartMeasures, AChordMemberWithoutLengthDoesNotHoldTheLineBack) {
  // The volta sign read into the chord splits off as a half of its own; the
  // line still moves on by the chord's quarter. (The clef keeps the voice
  // regrouping from mending the bar afterwards.)
  const Part p = part_of("note_4:C5 chord voltaStart note_4:D5 clef_G2 note_2:E5 barline");
  const Measure& m = p.measures.at(0);
  // A backup here would mean the line had been moved by something other than the chord's own
  // quarter.
  EXPECT_TRUE(testing::elements_of<Backup>(m).empty());
  EXPECT_TRUE(testing::no_voice_overlaps(m.elements));
  EXPECT_TRUE(testing::validates(p.measures, "chord with a volta sign"));
}

TEST(AssemblePartMeasures, BarSignsSettleRevivalsTiesAndPrintEachSignOnce) {
  // The third F and the second B of the next bar are there to show where a sign still holds and
  // where it has lapsed.
  music::SymbolStream s = stream_of(
      "note_4:F4:# note_4:F4:# note_4:F4:# note_4:B4:b:tieStart barline note_4:B4:_:tieStop note_4:B4 note_2:C5");
  // Index 0 is the first F. The two later sharps keep their ink as parsed, and they are what
  // brings the first one back.
  s[0].sign_ink = music::SignInk::absent;
  const Part p = build_part_from_stream(GeneratorContext{}, s, PartFacts{}, std::nullopt, std::nullopt);
  const std::vector<Note> first = notes_of(p.measures.at(0));
  EXPECT_EQ(first[0].pitch->alter, 1) << "the denied sharp is read again twice: revived";
  EXPECT_EQ(first[0].accidental, "sharp");
  EXPECT_EQ(first[1].pitch->alter, 1);
  EXPECT_FALSE(first[1].accidental) << "the sharp is in force: printed once";
  EXPECT_FALSE(first[2].accidental);
  const std::vector<Note> second = notes_of(p.measures.at(1));
  // The tie carries the sound over the bar line but not into the rest of the bar: the B after it
  // has no sign and no key to alter it.
  EXPECT_EQ(second[0].pitch->alter, -1) << "the tied B keeps its flat over the bar line";
  EXPECT_FALSE(second[0].accidental);
  EXPECT_FALSE(second[1].pitch->alter) << "the next B sounds from the key";
  EXPECT_TRUE(testing::validates(p.measures, "bar signs"));

  // The same stream with bar signs off. Each head is now judged alone, so the first F stays plain
  // and the sharp is first printed at the second F.
  GeneratorContext plain;
  plain.options.bar_signs = false;
  const Part unsettled = build_part_from_stream(plain, s, PartFacts{}, std::nullopt, std::nullopt);
  EXPECT_FALSE(notes_of(unsettled.measures.at(0))[0].pitch->alter) << "head by head, the denied sharp is plain";
  EXPECT_EQ(notes_of(unsettled.measures.at(0))[1].accidental, "sharp");
  EXPECT_TRUE(testing::validates({unsettled}, "signs head by head"));
}

TEST(AssemblePartMeasures, TracesBarSignsByPartFromZeroAndMeasureFromOne) {
  // The trace is off by default; the second run below checks that a plain context writes nothing.
  GeneratorContext context;
  context.diagnostics.bar_signs_debug = true;
  PartFacts facts;
  // An index of 2 must come out as part=2, while the first measure comes out as measure=1.
  facts.index = 2;
  ::testing::internal::CaptureStderr();
  (void)part_of("note_4:F4:# barline note_4:F4", context, facts);
  // Reading the capture also ends it, which must happen before the next one starts, since
  // GoogleTest allows one stderr capture at a time. The numbers 0 and 2 before the notes match
  // their places in the stream, where the bar line takes 1.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "bar_signs: part=2 measure=1 0:F4/1#n=1@-\nbar_signs: part=2 measure=2 2:F4/1_n=-@-\n");
  ::testing::internal::CaptureStderr();
  (void)part_of("note_4:F4:# barline note_4:F4");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(AssemblePartMeasures, KeySignaturesAlterTheirSteps) {
  // Two sharps alter F and C, so both steps sound sharp without a printed sign. The natural on the
  // second F suspends that for F in this bar and leaves C alone.
  const Part p = part_of("keySignature_2 note_4:F4 note_4:F4:N note_4:F4 note_4:C5 barline note_4:F4");
  const std::vector<Note> first = notes_of(p.measures.at(0));
  EXPECT_EQ(first[0].pitch->alter, 1);
  EXPECT_FALSE(first[0].accidental);
  // A cancelled sharp is written as alter 0. That differs from a step that no sign or key touches,
  // whose alter is unset.
  EXPECT_EQ(first[1].pitch->alter, 0);
  EXPECT_EQ(first[1].accidental, "natural");
  EXPECT_EQ(first[2].pitch->alter, 0) << "the natural holds to the bar line";
  EXPECT_EQ(first[3].pitch->alter, 1);
  EXPECT_EQ(notes_of(p.measures.at(1))[0].pitch->alter, 1) << "the bar line ends the natural";
  EXPECT_TRUE(testing::validates(p.measures, "key signature"));
}

TEST(AssemblePartMeasures, ADecodedPianoStaffBecomesAPartThatValidates) {
  // The line mixes two staves, triplets, a grace note, ties, slurs, repeats and voltas. In the
  // first bar the low C3 enters with the second eighth, at 1.5 quarters, and sounds to 3.5, while
  // A3 enters on the same staff at 3. The two need separate voices, which the overlap check below
  // covers.
  const Part p = part_of(
      "clef_G2 chord clef_F4:_:_:_:lower keySignature_-1 timeSignature/4 "
      "note_4:A4:_:slurStart chord note_4:F3:_:_:lower note_8:B4:b note_8:C5:_:slurStop chord note_2:C3:_:_:lower "
      "note_12:D5 note_12:E5 note_12:F5 note_4:G5:_:tieStart chord note_4:A3:_:staccato:lower "
      "repeatStart newline note_4:G5:_:tieStop chord note_4:B3:N:_:lower note_8G:A5 note_4.:F5 "
      "chord note_4:F3:_:_:lower rest_8:_:_:_:lower rest_4 chord rest_4:_:_:_:lower repeatEnd "
      "voltaStart rest_1m barline voltaStop voltaStart note_1:F4 chord note_1:F2:_:_:lower bolddoublebarline");
  ASSERT_EQ(p.measures.size(), 4u);
  // The newline follows repeatStart, which has already closed the first measure, so the print
  // belongs to the second.
  EXPECT_TRUE(std::holds_alternative<Print>(p.measures[1].elements.front()));
  for (const Measure& m : p.measures) EXPECT_TRUE(testing::no_voice_overlaps(m.elements)) << m.number;
  EXPECT_TRUE(testing::validates(p.measures, "piano staff"));
}

TEST(AssemblePartMeasures, LooksThePartsLedgerEntryUpAndStoresTheSplitsAnswer) {
  divisi::PageLedger ledger;
  // Slots are listed by part index: part 0 has none and part 1 has slot 7. The ledger's entries
  // are then keyed by the slot, not by the part.
  ledger.slots = {divisi::PageLedger::kNoSlot, 7};
  // Starts at a value other than the expected 0, so the check shows that the answer was really
  // written. The request holds a pointer to it, so it must outlive the call.
  std::uint8_t answer = 9;
  PartFacts facts;
  facts.ledger = &ledger;
  facts.request.result = &answer;
  facts.index = 1;
  (void)part_of("note_4:C4", GeneratorContext{}, facts);
  EXPECT_EQ(ledger.entries.count(7), 1u) << "a slotted part's entry is created on first use";
  EXPECT_EQ(answer, 0);
  // A part past the slot list has no slot; while gathering it is not looked at.
  ledger.gathering = true;
  // The list has two slots, so index 2 lies past its end. No entry may be added, yet the answer is
  // still written.
  facts.index = 2;
  answer = 9;
  (void)part_of("note_4:C4", GeneratorContext{}, facts);
  EXPECT_EQ(ledger.entries.size(), 1u);
  EXPECT_EQ(answer, 0);
  // The builder's own block wins over the ledger.
  divisi::LedgerEntry block;
  // Part 1 has slot 7 again and the entries are emptied, so an entry appearing now could come just
  // from a ledger lookup that the block should have made needless.
  facts.index = 1;
  facts.request.counts = &block;
  ledger.entries.clear();
  (void)part_of("note_4:C4", GeneratorContext{}, facts);
  EXPECT_TRUE(ledger.entries.empty());
}

TEST(StemSwitches, GateTheRungsByTheStaffsWords) {
  const config::MusicXmlOptions o;
  // The three flags stand for the staff's own words, words above it and words of the fused pair,
  // in that order. The last two rows differ in pair_half alone: half of a choral pair loses both
  // the chord and the column rung, a lone staff keeps both.
  const struct {
    SungFlags sung;
    bool pair_half;
    bool chord, column, crossed;
  } cases[] = {
      {{false, false, false}, false, true, true, false},
      {{true, false, false}, false, false, false, true},  // its own words
      {{false, false, true}, false, false, true, false},  // words of the fused pair
      {{false, true, false}, true, true, false, false},   // words above, on a choral pair
      {{false, true, false}, false, true, true, false},   // words above, alone
  };
  for (const auto& c : cases) {
    const stem_voices::StemSwitches s = stem_switches(o, c.sung, c.pair_half);
    EXPECT_EQ(s.chord_by_stem, c.chord);
    EXPECT_EQ(s.column_by_stem, c.column);
    EXPECT_EQ(s.crossed_by_stem, c.crossed);
  }
  // Turning column_choir_pair off gives the column rung back to the fourth row of the table.
  config::MusicXmlOptions loose;
  loose.column_choir_pair = false;
  EXPECT_TRUE(stem_switches(loose, {false, true, false}, true).column_by_stem);
}

TEST(AssemblePartMeasures, ReportsTokensItDoesNotKnow) {
  ::testing::internal::CaptureStderr();
  // The unknown token is reported with its remaining fields as dots and then passed over, so both
  // notes around it survive.
  const Part p = part_of("note_4:C4 segno note_4:D4");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Symbol isn't supported yet segno . . . .\n");
  EXPECT_EQ(notes_of(p.measures.at(0)).size(), 2u);
  EXPECT_TRUE(testing::validates(p.measures, "unknown token"));
}

}  // namespace
}  // namespace measures_test
}  // namespace kyv::musicxml
