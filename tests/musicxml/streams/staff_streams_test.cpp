// Preparing one decoded stream for the measure assembly, and the meter its
// first measure is given.

#include <gtest/gtest.h>

#include <map>

#include "fixtures.hpp"
#include "musicxml/streams/staff_streams.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {
namespace staff_streams_test {
namespace {

using music::Fraction;
using testing::notes_of;
using testing::stream_of;

// Gives one entry per group, with "" where a group has no mark, so bar lines and plain notes keep
// their places in the expected lists.
std::vector<std::string> marks_of(const std::vector<ChordGroup>& groups) {
  std::vector<std::string> marks;
  for (const ChordGroup& g : groups) marks.push_back(g.tuplet);
  return marks;
}

// Without a "chord" token between them, the notes become one group each, and count is also the
// number of groups.
std::vector<ChordGroup> triplets(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " note_12:C5";
  return chord_groups(stream_of(text));
}

TEST(MarkTuplets, BracketsRunsByTheTupletsActualNotes) {
  using M = std::vector<std::string>;
  // Three triplet notes fill a bracket, so the count starts afresh at the fourth note and six
  // notes make two brackets.
  EXPECT_EQ(marks_of(mark_tuplets(triplets(6))), (M{"start", "", "stop", "start", "", "stop"}));
  // The fourth note is left over alone and stays unmarked: a single note cannot carry both a start
  // and a stop.
  EXPECT_EQ(marks_of(mark_tuplets(triplets(4))), (M{"start", "", "stop", ""}));
  // A remainder of two is still bracketed, the stop falling on the last note there is.
  EXPECT_EQ(marks_of(mark_tuplets(triplets(5))), (M{"start", "", "stop", "start", "stop"}));
  // Counting begins at the first tuplet note: the quarter before the run and the bar line after it
  // stay unmarked and take no place in the bracket.
  EXPECT_EQ(marks_of(mark_tuplets(chord_groups(stream_of("note_4:C4 note_12:C5 note_12:C5 note_12:C5 barline")))),
            (M{"", "start", "", "stop", ""}));
  // Quintuplet sixteenths bracket five at a time.
  std::string fives;
  for (int i = 0; i < 5; ++i) fives += " note_20:C5";
  EXPECT_EQ(marks_of(mark_tuplets(chord_groups(stream_of(fives)))), (M{"start", "", "", "", "stop"}));
}

// Six triplet eighths over four eighths, read as the columns of the page.
const char* kInterleavedHands =
    "note_12:C5 chord note_8:C3:_:_:lower note_12:D5 note_8:D3:_:_:lower note_12:E5 "
    "note_12:F5 chord note_8:E3:_:_:lower note_12:G5 note_8:F3:_:_:lower note_12:A5";

TEST(HandClocks, WriteHandsOfDifferentClocksOneAfterTheOther) {
  // With the flag true, the columns are taken apart: all of the upper hand comes first, then all
  // of the lower.
  const std::vector<ChordGroup> groups = apply_hand_clocks(chord_groups(stream_of(kInterleavedHands)), true);
  std::vector<std::string> order;
  for (const ChordGroup& g : groups) {
    // Each of the ten notes must stand in a group of its own. The assertion also guards the read
    // of symbols[0] below.
    ASSERT_EQ(g.symbols.size(), 1u);
    order.push_back(g.symbols[0].pitch);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"C5", "D5", "E5", "F5", "G5", "A5", "C3", "D3", "E3", "F3"}));
  // With the flag false the columns stay: two of them hold both hands and six hold one note, 8
  // groups for ten notes.
  EXPECT_EQ(apply_hand_clocks(chord_groups(stream_of(kInterleavedHands)), false).size(), 8u);
  // Both hands straight: the columns stand.
  const char* straight = "note_8:C5 chord note_4:C3:_:_:lower note_8:D5 note_8:E5 chord note_4:D3:_:_:lower note_8:F5";
  EXPECT_EQ(apply_hand_clocks(chord_groups(stream_of(straight)), true).size(), 4u);
}

TEST(HandClocks, GiveEachHandItsOwnVoiceInTheMeasure) {
  // The closing bar line is appended here because the shared stream has none; the bar under test
  // is then a finished measure.
  const Part p = build_part_from_stream(GeneratorContext{}, stream_of(std::string(kInterleavedHands) + " barline"),
                                        PartFacts{}, std::nullopt, std::nullopt);
  const Measure& m = p.measures.at(0);
  std::vector<std::string> layout;
  for (const MeasureElement& e : m.elements) {
    if (const Note* n = std::get_if<Note>(&e)) layout.push_back(n->voice + "/" + std::to_string(*n->duration));
    if (const Backup* b = std::get_if<Backup>(&e)) layout.push_back("<" + std::to_string(b->duration));
  }
  // 24 divisions per whole: a triplet eighth is 2, an eighth 3.
  EXPECT_EQ(layout,
            (std::vector<std::string>{"1/2", "1/2", "1/2", "1/2", "1/2", "1/2", "<12", "5/3", "5/3", "5/3", "5/3"}));
  // Six upper notes of 2 and four lower notes of 3 both last 12, which is why the backup between
  // them is "<12". Notes 0 and 2 bound the first triplet, and note 6 is C3, the first of the lower
  // hand.
  const std::vector<Note> notes = notes_of(m);
  EXPECT_EQ(notes[0].notations.tuplets.at(0).type, "start");
  EXPECT_EQ(notes[2].notations.tuplets.at(0).type, "stop");
  EXPECT_EQ(notes[6].staff, 2);
  EXPECT_TRUE(testing::no_voice_overlaps(m.elements));
  EXPECT_TRUE(testing::validates(p.measures, "interleaved hands"));
}

// A dotted quarter and an eighth over two straight quarters, then a column of
// both hands: the interleaved columns put the eighth at 1/2, the page at 3/8.
const char* kDottedOverStraight =
    "note_4.:C5 chord note_4:C3:_:_:lower note_4:D3:_:_:lower note_8:D5 note_4:E5 chord note_4:E3:_:_:lower";

TEST(HandClocks, ColumnsMoveOnByTheHandsOwnClocksWhereTheColumnsAgreeWithThem) {
  const std::vector<ChordGroup> timed = hands_by_own_clocks(chord_groups(stream_of(kDottedOverStraight)));
  std::vector<Fraction> advances;
  // An advance that was not set shows up as -1, a value no column can have, so it cannot pass for
  // a real one.
  for (const ChordGroup& g : timed) advances.push_back(g.advance.value_or(Fraction(-1)));
  // The columns stand at 0, 1/4, 3/8 and 1/2. D3 enters when the first quarter ends, D5 when the
  // dotted quarter does, and both hands meet at E5 and E3; each advance is the distance to the
  // next column, the last one the closing quarter.
  EXPECT_EQ(advances, (std::vector<Fraction>{Fraction(1, 4), Fraction(1, 8), Fraction(1, 8), Fraction(1, 4)}));
  struct Case {
    const char* stream;
    const char* why;
  };
  // An empty result is the refusal. In the first two cases D5 belongs at 3/8 and D3 at 1/4, which
  // contradicts their column order or their shared column. In the third the upper hand lasts 3/4
  // and the lower 1. The last needs no new clocks: its columns already fall at 0, 1/8, 1/4 and
  // 3/8.
  const Case refused[] = {
      {"note_4.:C5 chord note_4:C3:_:_:lower note_8:D5 note_4:D3:_:_:lower note_4:E5 chord note_4:E3:_:_:lower",
       "the eighth's column stands left of the quarter's, yet its own clock puts it later"},
      {"note_4.:C5 chord note_4:C3:_:_:lower note_8:D5 chord note_4:D3:_:_:lower note_4:E5 chord note_4:E3:_:_:lower",
       "one column, two times"},
      {"note_4.:C5 chord note_4:C3:_:_:lower note_4:D3:_:_:lower note_8:D5 note_4:E5 chord note_2:E3:_:_:lower",
       "the hands last differently"},
      {"note_4.:C5 chord note_4:C3:_:_:lower note_4:D3:_:_:lower note_8:D5",
       "no column past the first holds both hands"},
      {"note_8:C5 chord note_4:C3:_:_:lower note_8:D5 note_8:E5 chord note_4:D3:_:_:lower note_8:F5",
       "the interleaved columns already keep both clocks"},
  };
  for (const Case& c : refused) EXPECT_TRUE(hands_by_own_clocks(chord_groups(stream_of(c.stream))).empty()) << c.why;
}

TEST(HandClocks, NotesStandWhereTheirHandsOwnClocksPutThem) {
  const Part p = build_part_from_stream(GeneratorContext{}, stream_of(std::string(kDottedOverStraight) + " barline"),
                                        PartFacts{}, std::nullopt, std::nullopt);
  const Measure& m = p.measures.at(0);
  // The map is keyed by step and octave, which works because no pitch occurs twice in this stream;
  // a repeat would overwrite the earlier onset.
  std::map<std::string, std::int64_t> onsets;
  std::int64_t cursor = 0, last = 0;
  for (const MeasureElement& e : m.elements) {
    if (const Note* n = std::get_if<Note>(&e)) {
      // A chord member sounds with the note before it, so it takes over that note's onset and does
      // not move the cursor.
      if (!n->chord) last = cursor;
      if (n->pitch) onsets[n->pitch->step + std::to_string(n->pitch->octave)] = last;
      // This stands outside the pitch check so that a rest moves the cursor as well.
      if (!n->chord && n->duration) cursor += *n->duration;
    }
    if (const Backup* b = std::get_if<Backup>(&e)) cursor -= b->duration;
    if (const Forward* f = std::get_if<Forward>(&e)) cursor += f->duration;
  }
  // 8 divisions per whole: a quarter is 2, an eighth 1.
  EXPECT_EQ(onsets,
            (std::map<std::string, std::int64_t>{{"C5", 0}, {"D5", 3}, {"E5", 4}, {"C3", 0}, {"D3", 2}, {"E3", 4}}));
  EXPECT_TRUE(testing::no_voice_overlaps(m.elements));
  EXPECT_TRUE(testing::validates(p.measures, "dotted over straight"));
}

TEST(PartTiming, MeasuresDivisionsAndBarLengths) {
  const std::vector<ChordGroup> groups = chord_groups(stream_of(
      "note_2:C4 note_4:D4 barline note_4.:C4 note_8:D4 barline timeSignature/8 note_8:C4 note_12:D4 barline"));
  const PartTiming t = part_timing(groups);
  // The lengths in play are 1/2, 1/4, 3/8, 1/8 and 1/12 of a whole, and 24 is the smallest count
  // that makes all of them whole numbers.
  EXPECT_EQ(t.divisions, 24);
  EXPECT_EQ(t.bar_length, Fraction(1, 2)) << "median of 3/4, 1/2 and 5/24";
  // The one time signature opens one section, whose single bar lasts 1/8 + 1/12 = 5/24. The bars
  // before it belong to no listed section.
  EXPECT_EQ(t.section_lengths, (std::vector<Fraction>{Fraction(5, 24)}));
  const PartTiming single = part_timing_single(groups);
  EXPECT_EQ(single.divisions, 24);
  EXPECT_EQ(single.bar_length, Fraction(1, 2));
  EXPECT_TRUE(single.section_lengths.empty());
  // A stream without notes has nothing to measure and gets the defaults, 4 divisions and a bar of
  // one whole.
  const PartTiming none = part_timing(chord_groups(stream_of("clef_G2")));
  EXPECT_EQ(none.divisions, 4);
  EXPECT_EQ(none.bar_length, Fraction(1));
  EXPECT_EQ(part_timing_single(chord_groups(stream_of("note_4:C4 note_2:D4"))).bar_length, Fraction(3, 4))
      << "a stream without bar lines is one bar";
}

TEST(PartTiming, DivisionsHoldEveryMemberWhole) {
  // A triplet half beside a quarter, and a triplet tremolo half beside a
  // grace note: neither is its chord's shortest, yet each must come out whole.
  const char* stream = "note_4:C4 chord note_3:E4 note_8G:C5 chord note_6:C4:_:tremoloStart barline";
  const std::vector<ChordGroup> groups = chord_groups(stream_of(stream));
  // The quarter needs 4 and the triplet half 3. The tremolo half lasts half of its written 1/6,
  // that is 1/12, and so asks for 12.
  EXPECT_EQ(part_timing(groups).divisions, 12);
  EXPECT_EQ(part_timing_single(groups).divisions, 12);
  const Part p = build_part_from_stream(GeneratorContext{}, stream_of(stream), PartFacts{}, std::nullopt, std::nullopt);
  std::vector<std::int64_t> durations;
  for (const Note& n : notes_of(p.measures.at(0)))
    if (n.duration) durations.push_back(*n.duration);
  // At 12 per whole the quarter is 3, the triplet half 4 and the tremolo half 1. The grace note
  // has no duration and is skipped.
  EXPECT_EQ(durations, (std::vector<std::int64_t>{3, 4, 1}));
  EXPECT_TRUE(testing::validates(p.measures, "whole durations"));
}

// Requires that the first measure opens with an Attributes element, else std::get throws. The
// result is a copy, so a temporary Part may be passed.
Attributes first_attributes(const Part& p) { return std::get<Attributes>(p.measures.at(0).elements.at(0)); }

TEST(MeterStep, InfersAHiddenTimeSignatureFromTheBars) {
  const Part dotted = build_part_from_stream(GeneratorContext{}, stream_of("note_4.:C4 barline note_4.:D4 barline"),
                                             PartFacts{}, std::nullopt, std::nullopt);
  // Bars of 3/8 with no time signature token give 3/8, marked as not printed because the page does
  // not show it.
  const Time t = first_attributes(dotted).time.value();
  EXPECT_FALSE(t.print_object);
  EXPECT_EQ(t.beats, "3");
  EXPECT_EQ(t.beat_type, "8");
  // The last argument is the beat type: a bar of one whole counted in halves gives 2/2.
  const Part in_halves = build_part_from_stream(GeneratorContext{}, stream_of("note_1:C4 barline note_1:C4 barline"),
                                                PartFacts{}, std::nullopt, std::int64_t(2));
  EXPECT_EQ(first_attributes(in_halves).time->beats, "2");
  EXPECT_EQ(first_attributes(in_halves).time->beat_type, "2");
  const Part misread = build_part_from_stream(GeneratorContext{}, stream_of("note_1:C4 barline"), PartFacts{},
                                              std::nullopt, std::int64_t(0));
  EXPECT_EQ(first_attributes(misread).time->beat_type, "4") << "a beat type of 0 is no beat type";

  GeneratorContext off;
  // With meter changes switched off no time is written at all, not even a hidden one.
  off.options.meter_changes = false;
  EXPECT_FALSE(first_attributes(build_part_from_stream(off, stream_of("note_4.:C4 barline"), PartFacts{}, std::nullopt,
                                                       std::nullopt))
                   .time);
  EXPECT_TRUE(testing::validates({dotted, in_halves, misread}, "inferred meters"));
}

TEST(StaffStreams, PageSectionLengthsReplaceOnlyAMatchingList) {
  const std::string stream = "timeSignature/4 note_4:C4 note_4:C4 note_4:C4 barline";
  const auto beats_with = [&](const std::optional<std::vector<Fraction>>& page) {
    return first_attributes(
               build_part_from_stream(GeneratorContext{}, stream_of(stream), PartFacts{}, page, std::nullopt))
        .time->beats;
  };
  // Without a page list the staff's own bar of three quarters decides. One length matches the one
  // section opened by the time signature, so 1/2 gives 2 beats; two lengths do not match, and the
  // list is ignored.
  EXPECT_EQ(beats_with(std::nullopt), "3");
  EXPECT_EQ(beats_with(std::vector<Fraction>{Fraction(1, 2)}), "2");
  EXPECT_EQ(beats_with(std::vector<Fraction>{Fraction(1, 2), Fraction(1)}), "3");
}

// A tenor staff opening in the octave treble clef that changes to the bass
// clef inside a line and back: its notes sound an octave under the treble
// clef only.
TEST(StaffStreams, TheTrackOctaveHoldsUnderThePlainTrebleClefOnly) {
  PartFacts tenor;
  tenor.track.clef_octave = -1;
  const Part plain =
      build_part_from_stream(GeneratorContext{}, stream_of("clef_G2 note_4:C4 clef_F4 note_4:C4 clef_G2 note_4:C4"),
                             tenor, std::nullopt, std::nullopt);
  // Each clef token writes an attributes element of its own behind the opening one, with a note
  // after it, so the clefs fall at 1, 3 and 5.
  const std::vector<Attributes> clefs{std::get<Attributes>(plain.measures[0].elements[1]),
                                      std::get<Attributes>(plain.measures[0].elements[3]),
                                      std::get<Attributes>(plain.measures[0].elements[5])};
  EXPECT_EQ(clefs[0].clefs.at(0).clef_octave_change, -1);
  EXPECT_FALSE(clefs[1].clefs.at(0).clef_octave_change);
  EXPECT_EQ(clefs[2].clefs.at(0).clef_octave_change, -1);
  EXPECT_EQ(notes_of(plain.measures[0])[0].pitch->octave, 3);
  EXPECT_EQ(notes_of(plain.measures[0])[1].pitch->octave, 4) << "the bass clef's C4 is C4";
  EXPECT_EQ(notes_of(plain.measures[0])[2].pitch->octave, 3);
  // A clef token that already carries its -8 takes no shift from the track: C4 stays in octave 4.
  const Part octave =
      build_part_from_stream(GeneratorContext{}, stream_of("clef_G2-8 note_4:C4"), tenor, std::nullopt, std::nullopt);
  EXPECT_EQ(notes_of(octave.measures[0])[0].pitch->octave, 4);
  EXPECT_TRUE(testing::validates({plain, octave}, "tenor clefs"));
}

TEST(StaffStreams, APercussionStreamDeclaresNoStavesAndSettlesNoSigns) {
  PartFacts drums;
  drums.percussion = true;
  GeneratorContext context;
  // The debug switch is turned on so that settling signs would leave a trace; the empty stderr
  // below then shows that the step did not run.
  context.diagnostics.bar_signs_debug = true;
  ::testing::internal::CaptureStderr();
  const Part p =
      build_part_from_stream(context, stream_of("note_4:C5:_:_:lower note_4:F4"), drums, std::nullopt, std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(first_attributes(p).staves);
  // The same tokens without the percussion fact are the counterpart: here the lower note calls for
  // a second staff.
  const Part pitched = build_part_from_stream(GeneratorContext{}, stream_of("note_4:C5:_:_:lower note_4:F4"),
                                              PartFacts{}, std::nullopt, std::nullopt);
  EXPECT_EQ(first_attributes(pitched).staves, 2);
  EXPECT_TRUE(testing::validates({p, pitched}, "staves"));
}

}  // namespace
}  // namespace staff_streams_test
}  // namespace kyv::musicxml
