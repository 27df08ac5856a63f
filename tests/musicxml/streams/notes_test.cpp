// Chord groups and single symbols as notes, rests and backups.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/streams/notes.hpp"

namespace kyv::musicxml {
namespace notes_test {
namespace {

using music::Fraction;
using testing::group_of;
using ::testing::HasSubstr;
using testing::note_context;
using testing::sym;

// The caller owns the lane book, while the note context is new on each call, so accidentals do not
// carry from one group to the next. whole_divisions counts a whole note: 4 is one division per
// quarter, 16 is four and 24 is six, and the validates calls take the quarter figure. advance is
// how far the line moves after the group.
std::vector<MeasureElement> elements_of(const std::string& group, std::int64_t whole_divisions, Fraction advance,
                                        LaneBook& book, const std::string& tuplet = "") {
  NoteContext context = note_context(whole_divisions);
  return chord_elements(GeneratorContext{}, group_of(group, tuplet), context, advance, book, 1, Fraction(0), 0);
}

// Both at() and std::get throw on a wrong index or kind, so an unexpected layout fails the test
// instead of reading something else.
const Note& note_at(const std::vector<MeasureElement>& e, std::size_t i) { return std::get<Note>(e.at(i)); }
std::int64_t backup_at(const std::vector<MeasureElement>& e, std::size_t i) {
  return std::get<Backup>(e.at(i)).duration;
}

// The quarter C takes 0 to 1, and a backup of 1 returns to the onset for the half G, which ends at
// 2. The group moves the line by a quarter, so the last backup of 1 leaves the position at 1,
// where the next group starts. G overlaps C in time and so needs voice 2.
TEST(ChordElements, WritesLengthsShortestFirstWithBackups) {
  LaneBook book;
  const std::vector<MeasureElement> e = elements_of("note_2:G4 chord note_4:C4", 4, Fraction(1, 4), book);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(note_at(e, 0).pitch->step, "C");
  EXPECT_EQ(note_at(e, 0).duration, 1);
  EXPECT_FALSE(note_at(e, 0).chord);
  EXPECT_EQ(backup_at(e, 1), 1);
  EXPECT_EQ(note_at(e, 2).pitch->step, "G");
  EXPECT_EQ(note_at(e, 2).duration, 2);
  EXPECT_FALSE(note_at(e, 2).chord);
  EXPECT_EQ(note_at(e, 2).voice, "2");
  EXPECT_EQ(backup_at(e, 3), 1);
  EXPECT_TRUE(testing::validates(e, 1, "quarter and half"));
}

TEST(ChordElements, EqualLengthsAreOneChordAndGraceNotesTakeNoTime) {
  LaneBook book;
  std::vector<MeasureElement> e = elements_of("note_4:C4 chord note_4:E4", 4, Fraction(1, 4), book);
  // Both notes end exactly where the line moves on, so no backup is needed.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(note_at(e, 1).chord);
  // elements_of places each group at onset 0. In the first book lane 0 is taken there until 1/4,
  // so this group starts from a book without lanes.
  LaneBook grace_book;
  EXPECT_TRUE(testing::validates(e, 1, "two quarters"));
  e = elements_of("note_4:C4 chord note_8G:D4", 4, Fraction(1, 4), grace_book);
  // The grace note is written first although it was read second. Having no duration, it leaves the
  // position at the onset, and the quarter follows without a backup.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(note_at(e, 0).grace);
  EXPECT_EQ(note_at(e, 0).type, "eighth");
  EXPECT_FALSE(note_at(e, 0).duration);
  EXPECT_EQ(note_at(e, 1).duration, 1);
  EXPECT_TRUE(testing::validates(e, 1, "grace before a quarter"));
}

TEST(ChordElements, HangsTheChordsSlursOnItsFirstNoteAndOneTupletMark) {
  LaneBook book;
  std::vector<MeasureElement> e =
      elements_of("note_4:C4:_:slurStop chord note_4:E4:_:slurStart_staccato", 4, Fraction(1, 4), book);
  // Slurs are collected from all heads of the chord, with starts ahead of stops whatever order
  // they were read in. Articulations are not moved: the staccato stays on the E it was read with.
  ASSERT_EQ(note_at(e, 0).notations.slurs.size(), 2u);
  EXPECT_EQ(note_at(e, 0).notations.slurs[0].type, "start");
  EXPECT_EQ(note_at(e, 0).notations.slurs[1].type, "stop");
  EXPECT_TRUE(note_at(e, 1).notations.slurs.empty());
  EXPECT_TRUE(note_at(e, 1).notations.staccato);

  // At 24 divisions a whole note, a twelfth lasts 2. The tuplet mark belongs to the chord and
  // appears once, but each note needs its own time modification to explain its length.
  LaneBook triplets;
  e = elements_of("note_12:C5 chord note_12:E5", 24, Fraction(1, 12), triplets, "start");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(note_at(e, 0).notations.tuplets.size(), 1u);
  EXPECT_TRUE(note_at(e, 1).notations.tuplets.empty());
  EXPECT_TRUE(note_at(e, 1).time_modification);
  EXPECT_TRUE(testing::validates(e, 6, "slurs and a tuplet start"));
}

// Notes are written shortest first, so voice 1 goes to the sixteenth and the whole note gets the
// fifth lane. That lane is voice 9, because 5 to 8 belong to the lower line.
TEST(ChordElements, FiveLengthsAtOneOnsetNeverShareAVoice) {
  LaneBook book;
  const std::vector<MeasureElement> e = elements_of(
      "note_1:C4 chord note_2:E4 chord note_4:G4 chord note_8:C5 chord note_16:E5", 16, Fraction(1, 16), book);
  std::vector<std::string> voices;
  for (const MeasureElement& x : e)
    if (const Note* n = std::get_if<Note>(&x)) voices.push_back(n->voice);
  EXPECT_EQ(voices, (std::vector<std::string>{"1", "2", "3", "4", "9"}));
  EXPECT_TRUE(testing::no_voice_overlaps(e));
  EXPECT_TRUE(testing::validates(e, 4, "five lengths at one onset"));
}

// The first four lanes give voices 1 to 4 on the upper line and 5 to 8 on the lower. From lane 4
// on the lines alternate, upper on odd numbers and lower on even: 9 and 10 for lane 4, then 11 for
// lane 5 of the upper line. A fifth lane thus cannot run into the voices of the other staff.
TEST(VoiceOfLane, KeepsTheLinesApart) {
  EXPECT_EQ(voice_of_lane(1, 0), "1");
  EXPECT_EQ(voice_of_lane(1, 1), "2");
  EXPECT_EQ(voice_of_lane(2, 0), "5");
  EXPECT_EQ(voice_of_lane(2, 1), "6");
  EXPECT_EQ(voice_of_lane(1, 3), "4");
  EXPECT_EQ(voice_of_lane(2, 3), "8");
  EXPECT_EQ(voice_of_lane(1, 4), "9");
  EXPECT_EQ(voice_of_lane(2, 4), "10");
  EXPECT_EQ(voice_of_lane(1, 5), "11");
}

// Builds one symbol in a new context, with no chord flag and no tuplet mark. Tests that depend on
// what an earlier note left behind must keep their own context instead.
Note built(const std::string& symbol, std::int64_t whole_divisions, std::size_t lane = 0, std::int32_t shift = 0) {
  NoteContext context = note_context(whole_divisions);
  return build_note_or_rest(sym(symbol), lane, false, context, "", shift);
}

TEST(BuildNoteOrRest, TypesAndDurations) {
  // Durations are the share of a whole note times whole_divisions. A twelfth is 24 / 12 = 2, a
  // breve is two whole notes, 2 * 4 = 8, and a dotted quarter is 2 + 1 = 3 at 8. The type is the
  // printed shape, so a twelfth is an eighth with a 3:2 modification.
  const struct {
    const char* symbol;
    std::int64_t whole_divisions;
    const char* type;
    std::int64_t duration;
    std::int64_t dots;
  } cases[] = {
      {"note_12:C5", 24, "eighth", 2, 0}, {"note_0:C4", 4, "breve", 8, 0},  {"rest_0", 4, "breve", 8, 0},
      {"note_4.:D4", 8, "quarter", 3, 1}, {"note_16:E4", 16, "16th", 1, 0}, {"rest_2", 4, "half", 2, 0},
  };
  std::vector<MeasureElement> all;
  for (const auto& c : cases) {
    const Note n = built(c.symbol, c.whole_divisions);
    EXPECT_EQ(n.type, c.type) << c.symbol;
    EXPECT_EQ(n.duration, c.duration) << c.symbol;
    EXPECT_EQ(n.dots, c.dots) << c.symbol;
    // One validates call takes a single divisions value, so just the cases at one division per
    // quarter go in together. The triplet is checked apart, at six.
    if (c.whole_divisions == 4) all.emplace_back(n);
  }
  const Note triplet = built("note_12:C5", 24);
  ASSERT_TRUE(triplet.time_modification);
  EXPECT_EQ(triplet.time_modification->actual_notes, 3);
  EXPECT_EQ(triplet.time_modification->normal_notes, 2);
  EXPECT_TRUE(testing::validates(all, 1, "breve, breve rest, half rest"));
  EXPECT_TRUE(testing::validates({MeasureElement(triplet)}, 6, "triplet eighth"));
}

TEST(BuildNoteOrRest, LineVoiceAndRests) {
  // Lane 1 of the lower line gives voice 6, and the line also sets staff 2.
  const Note lower = built("note_4:C3:_:_:lower", 4, 1);
  EXPECT_EQ(lower.voice, "6");
  EXPECT_EQ(lower.staff, 2);
  const Note rest = built("rest_2:_", 4);
  ASSERT_TRUE(rest.rest);
  EXPECT_FALSE(rest.rest->measure);
  // A grace rest is a plain rest of its type, never a whole-measure rest.
  const Note grace_rest = built("rest_8G:_", 4);
  ASSERT_TRUE(grace_rest.rest);
  EXPECT_FALSE(grace_rest.rest->measure);
  EXPECT_TRUE(grace_rest.grace);
  EXPECT_EQ(grace_rest.type, "eighth");
  EXPECT_FALSE(grace_rest.duration);

  ::testing::internal::CaptureStderr();
  const Note no_pitch = built("note_4:.", 4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: note without pitch: note_4 . _ _ upper\n");
  // A head without a pitch is not dropped: it becomes a rest, which keeps its time in the bar, and
  // a warning names the symbol.
  EXPECT_TRUE(no_pitch.rest);
  EXPECT_FALSE(no_pitch.pitch);

  music::EncodedSymbol hidden = sym("rest_4");
  // An unprinted symbol still yields an element, so its time is kept; it is just marked as not
  // shown.
  hidden.unprinted = true;
  NoteContext context = note_context(4);
  EXPECT_FALSE(build_note_or_rest(hidden, 0, false, context, "", 0).print_object);
  // A symbol that is neither a note nor a rest is an error of the caller and throws, unlike the
  // missing pitch above.
  EXPECT_THROW(build_note_or_rest(sym("clef_G2"), 0, false, context, "", 0), std::runtime_error);
  EXPECT_TRUE(testing::validates({MeasureElement(lower), rest, grace_rest, no_pitch}, 1, "lines and rests"));
}

TEST(BuildNoteOrRest, PercussionHeadsAreUnpitched) {
  NoteContext context = note_context(4);
  context.percussion = true;
  const Note head = build_note_or_rest(sym("note_4:G5:#"), 0, false, context, "", 0);
  ASSERT_TRUE(head.unpitched);
  // The read G5 does not set the position: the head is displayed at E4 and has no pitch. Rests are
  // unaffected by the percussion flag.
  EXPECT_EQ(head.unpitched->display_step, "E");
  EXPECT_EQ(head.unpitched->display_octave, 4);
  EXPECT_FALSE(head.pitch);
  const Note rest = build_note_or_rest(sym("rest_4"), 0, false, context, "", 0);
  EXPECT_TRUE(rest.rest);
  EXPECT_TRUE(testing::validates({MeasureElement(head), rest}, 1, "percussion heads"));
}

TEST(BuildNoteOrRest, RemembersSignsAtTheWrittenOctaveAndReadsDecisionsAtTheDigit) {
  // One context serves all three notes, since the second depends on the sign the first left in it.
  NoteContext context = note_context(4);
  const Note sharp = build_note_or_rest(sym("note_4:F4:#"), 0, false, context, "", -1);
  EXPECT_EQ(sharp.pitch->octave, 3);
  EXPECT_EQ(sharp.pitch->alter, 1);
  EXPECT_EQ(sharp.accidental, "sharp");
  // With a shift of -1 the F read at octave 4 sounds at 3, and the memory is keyed by that 3. The
  // next F finds the sharp there, so it is altered without printing the sign again.
  EXPECT_EQ(context.sign_memory.at({"F", 3, 1}), 1);
  const Note again = build_note_or_rest(sym("note_4:F4"), 0, false, context, "", -1);
  EXPECT_EQ(again.pitch->alter, 1);
  EXPECT_FALSE(again.accidental);

  context.bar_signs_on = true;
  context.column = 7;
  // Decisions are keyed by the column and by the octave digit as read, 4 and not the shifted 3.
  // Keying them like the memory would miss this entry, and the symbol's own sharp would win over
  // the flat.
  context.sign_decisions[{7, 'F', 4, 1}] = SignDecision{-1, "flat", -1};
  const Note settled = build_note_or_rest(sym("note_4:F4:#"), 0, false, context, "", -1);
  EXPECT_EQ(settled.pitch->alter, -1);
  EXPECT_EQ(settled.accidental, "flat");
  EXPECT_EQ(context.sign_memory.at({"F", 3, 1}), 1) << "a settled sign leaves the memory alone";
  EXPECT_TRUE(testing::validates({MeasureElement(sharp), again, settled}, 1, "signs"));
}

TEST(BuildNoteOrRest, FictaPrintsItsSignAbove) {
  music::EncodedSymbol s = sym("note_4:B4:b");
  s.ficta = true;
  NoteContext context = note_context(4);
  const Note n = build_note_or_rest(s, 0, false, context, "", 0);
  // The sign still alters the pitch, but it moves from the accidental to a mark among the
  // notations, so it is not printed twice.
  EXPECT_FALSE(n.accidental);
  EXPECT_EQ(n.pitch->alter, -1);
  EXPECT_EQ(n.notations.accidental_mark, "flat");
  EXPECT_TRUE(testing::validates({MeasureElement(n)}, 1, "ficta"));
}

TEST(BuildNoteOrRest, CopiesStemInkAndParentheses) {
  music::EncodedSymbol s = sym("note_4:A4");
  s.stem = music::Stem::down;
  // Both coordinates are exact in binary, so the float comparisons below can ask for equality.
  s.ink = music::InkLink{3, 17, 120.5f, 80.25f};
  s.parenthesised = true;
  NoteContext context = note_context(4);
  const Note n = build_note_or_rest(s, 0, false, context, "", 0);
  EXPECT_EQ(n.stem, StemDirection::down);
  // The stem direction is recorded on the note, but writing it out is a separate choice that stays
  // off here.
  EXPECT_FALSE(n.emit_stem);
  EXPECT_TRUE(n.has_ink);
  EXPECT_EQ(n.ink_staff, 3);
  EXPECT_EQ(n.ink_index, 17);
  EXPECT_EQ(n.ink_x, 120.5f);
  EXPECT_EQ(n.ink_y, 80.25f);
  EXPECT_TRUE(n.notehead_parentheses);
  EXPECT_TRUE(n.print_object);
  EXPECT_TRUE(testing::validates({MeasureElement(n)}, 1, "parenthesised head"));
}

TEST(NotationsOf, ReadsTheVocabularyAndWarnsOfTheRest) {
  ::testing::internal::CaptureStderr();
  // The unknown word is warned about and skipped, and the words after it are still read. The tie
  // goes into the tied list, not among the articulations.
  const Notations n = notations_of(sym("note_4:C4:_:staccato_wobble_tremoloStart_tremolo_tieStop"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: unsupported articulation: wobble\n");
  EXPECT_TRUE(n.staccato);
  EXPECT_TRUE(n.articulations);
  ASSERT_TRUE(n.ornaments && n.ornaments->tremolo);
  EXPECT_EQ(n.ornaments->tremolo->type, "single") << "a later tremolo replaces an earlier one";
  EXPECT_EQ(n.tied, (std::vector<std::string>{"stop"}));

  ::testing::internal::CaptureStderr();
  // Both placeholders mean no articulation and must pass without a warning.
  for (const char* none : {".", "_"}) {
    const Notations empty = notations_of(sym(std::string("note_4:C4:_:") + none), "");
    EXPECT_FALSE(empty.articulations);
    EXPECT_TRUE(empty.tuplets.empty() && empty.slurs.empty() && !empty.ornaments);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // The second argument is the tuplet mark, which comes from the group and not from the symbol's
  // own words. tenutoAbove sets both the tenuto and its placement.
  const Notations marked = notations_of(sym("note_8:C4:_:tenutoAbove_fermata"), "stop");
  EXPECT_TRUE(marked.tenuto && marked.tenuto_above && marked.fermata);
  ASSERT_EQ(marked.tuplets.size(), 1u);
  EXPECT_EQ(marked.tuplets[0].type, "stop");
  // Ties keep the order in which they were read, unlike a chord's slurs, where starts are put
  // first.
  EXPECT_EQ(tie_types_of(sym("note_4:C4:_:tieStop_tieStart")), (std::vector<std::string>{"stop", "start"}));
}

// The tuplet element is still written, because a reader that finds none may draw a bracket of its
// own choice; bracket and number are switched off on it instead.
TEST(BuildNoteOrRest, UnmarkedTupletsHideTheirBracketAndNumber) {
  music::EncodedSymbol s = sym("note_12:C5");
  s.hidden_tuplet = true;
  NoteContext context = note_context(24);
  const Note n = build_note_or_rest(s, 0, false, context, "start", 0);
  ASSERT_EQ(n.notations.tuplets.size(), 1u);
  EXPECT_EQ(n.notations.tuplets[0].bracket, "no");
  EXPECT_EQ(n.notations.tuplets[0].show_number, "none");
  EXPECT_TRUE(testing::validates({MeasureElement(n)}, 6, "hidden tuplet"));
}

}  // namespace
}  // namespace notes_test
}  // namespace kyv::musicxml
