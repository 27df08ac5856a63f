// Rests inside chords, unison copies moved into the waiting voice, and heads
// read twice or shared by two voices.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/chord_repairs.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace chord_repairs_test {
namespace {

using testing::notes_of;
using testing::pitched;

// Takes the note by value, so a shared note can be used both as a leader and as a chord member.
Note member(Note n) {
  n.chord = true;
  return n;
}

Note stemmed(Note n, StemDirection stem) {
  n.stem = stem;
  return n;
}

// Quarters last 1 unit in these tests, so a half is 2 and a backup of 1 goes back over one
// quarter.
Note quarter(const std::string& step, StemDirection stem = StemDirection::none) {
  return stemmed(pitched(step, 5, 1, "quarter"), stem);
}

Note quarter_rest(const std::string& voice = "1", std::int32_t staff = 1) {
  return testing::rest(1, "quarter", voice, staff);
}

// Overwrites any voice the note had with the one staff_voice gives for the staff; for staff 2 the
// tests below expect voice 5. Set another voice after this call, not before.
Note on_staff(Note n, std::int32_t staff) {
  n.staff = staff;
  n.voice = staff_voice(staff, false);
  return n;
}

std::vector<Part> part_of(const std::vector<MeasureElement>& elements, std::int32_t staves = 1) {
  return testing::one_measure_part(elements, 1, staves);
}

// "C5/1" a note of voice 1, "+C5/1" a chord member, "r/2" a rest, "<1" a backup.
std::string shape(const Measure& m) {
  std::string out;
  for (const MeasureElement& e : m.elements) {
    if (const Backup* b = std::get_if<Backup>(&e)) out += "<" + std::to_string(b->duration) + " ";
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    if (n->chord) out += "+";
    // A note that is not a rest must have a pitch here, since the optional is dereferenced
    // unchecked. Unpitched notes cannot be passed to this helper.
    out += n->rest ? std::string("r") : n->pitch->step + std::to_string(n->pitch->octave);
    out += "/" + n->voice + " ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The member leaves the chord for the second voice of its staff, 2 on the upper and 6 on the
// lower. The backup of 1 returns to the onset of the first rest, so both rests cover the same
// time.
TEST(SplitRestPairs, TwoEqualRestsOfAPianoStaffBecomeOneRestInEachVoice) {
  std::vector<Part> parts = part_of({quarter_rest(), member(quarter_rest())}, 2);
  split_rest_pairs(parts);
  EXPECT_EQ(shape(parts[0].measures[0]), "r/1 <1 r/2");
  EXPECT_TRUE(testing::validates(parts, "rest pair"));

  std::vector<Part> lower = part_of({quarter_rest("5", 2), member(quarter_rest("5", 2))}, 2);
  split_rest_pairs(lower);
  EXPECT_EQ(shape(lower[0].measures[0]), "r/5 <1 r/6");
}

// Each case breaks one condition of the split: voice 2 must be free, the part needs two staves,
// the member may have neither ink nor a slur, and the dots must agree.
TEST(SplitRestPairs, CasesLeftAsTheyAre) {
  Note inked = quarter_rest();
  inked.has_ink = true;
  Note slurred = quarter_rest();
  slurred.notations.slurs.push_back(Slur{"start", std::nullopt});
  Note dotted = quarter_rest();
  dotted.dots = 1;
  const std::vector<std::pair<const char*, std::vector<Part>>> cases = {
      {"second voice busy", part_of({quarter_rest(), member(quarter_rest()), Backup{1}, quarter_rest("2")}, 2)},
      {"one staff", part_of({quarter_rest(), member(quarter_rest())}, 1)},
      {"member with ink", part_of({quarter_rest(), member(inked)}, 2)},
      {"member with a slur", part_of({quarter_rest(), member(slurred)}, 2)},
      {"other dots", part_of({quarter_rest(), member(dotted)}, 2)},
  };
  for (const auto& [name, parts] : cases) {
    // The passes work in place, so the case is copied and the untouched original supplies the
    // expected shape.
    std::vector<Part> changed = parts;
    split_rest_pairs(changed);
    EXPECT_EQ(shape(changed[0].measures[0]), shape(parts[0].measures[0])) << name;
  }
}

// The first pitched member becomes the leader and the rest moves to the end as a member. Slurs and
// tuplets of the old leader must move with the lead, or they would hang on a rest that no longer
// heads the chord.
TEST(LeadChordsWithNotes, RestLedChordIsLedByItsFirstNote) {
  Note lead = quarter_rest();
  lead.notations.slurs.push_back(Slur{"stop", std::nullopt});
  lead.notations.tuplets.push_back(Tuplet{"start", "", ""});
  Note c = quarter("C");
  c.notations.slurs.push_back(Slur{"start", std::nullopt});
  std::vector<Part> parts = part_of({lead, member(c), member(quarter("E"))});
  lead_chords_with_notes(parts);
  EXPECT_EQ(shape(parts[0].measures[0]), "C5/1 +E5/1 +r/1");
  const std::vector<Note> notes = notes_of(parts[0].measures[0]);
  ASSERT_EQ(notes[0].notations.slurs.size(), 2u);
  // The slur end taken over from the rest comes before the slur start the note already had, so one
  // slur closes before the next opens.
  EXPECT_EQ(notes[0].notations.slurs[0].type, "stop");
  EXPECT_EQ(notes[0].notations.slurs[1].type, "start");
  EXPECT_EQ(notes[0].notations.tuplets.size(), 1u);
  EXPECT_TRUE(notes[2].notations.slurs.empty());
  EXPECT_TRUE(notes[2].notations.tuplets.empty());
}

TEST(LeadChordsWithNotes, IdenticalRestsBecomeOneOthersStay) {
  std::vector<Part> same = part_of({quarter_rest(), member(quarter_rest())});
  lead_chords_with_notes(same);
  EXPECT_EQ(shape(same[0].measures[0]), "r/1");

  // Has the duration of the quarter rest and differs in type alone, which is enough to keep the
  // two rests from being merged.
  Note half = testing::rest(1, "half", "1", 1);
  Note grace = quarter("E");
  grace.grace = true;
  // The last two chords do hold a note that could lead, yet a single member with another duration
  // or a grace flag leaves the whole chord as it was.
  const std::vector<std::pair<const char*, std::vector<Part>>> cases = {
      {"other type", part_of({quarter_rest(), member(half)})},
      {"member of another duration",
       part_of({quarter_rest(), member(quarter("C")), member(pitched("E", 5, 2, "half"))})},
      {"grace member", part_of({quarter_rest(), member(quarter("C")), member(grace)})},
  };
  for (const auto& [name, parts] : cases) {
    std::vector<Part> changed = parts;
    lead_chords_with_notes(changed);
    EXPECT_EQ(shape(changed[0].measures[0]), shape(parts[0].measures[0])) << name;
  }
}

// Stems up keep the notes in voice 1 and send the rest to voice 2. Stems down send the notes to
// voice 2 and the rest, now written first, keeps voice 1. The backup of 2 is the length of the
// half. Mixed or absent stems decide nothing, and a second rest also blocks the split.
TEST(SplitRiderRests, TheRestTakesTheVoiceTheStemsLeave) {
  const auto half = [](const std::string& step, StemDirection stem) {
    return stemmed(pitched(step, 5, 2, "half"), stem);
  };
  const Note r = testing::rest(2, "half", "1", 1);
  struct Case {
    const char* name;
    std::vector<MeasureElement> chord;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"stems up",
       {half("C", StemDirection::up), member(half("E", StemDirection::up)), member(r)},
       "C5/1 +E5/1 <2 r/2"},
      {"stems down",
       {half("C", StemDirection::down), member(half("E", StemDirection::down)), member(r)},
       "r/1 <2 C5/2 +E5/2"},
      {"mixed stems",
       {half("C", StemDirection::up), member(half("E", StemDirection::down)), member(r)},
       "C5/1 +E5/1 +r/1"},
      {"no stem",
       {half("C", StemDirection::none), member(half("E", StemDirection::none)), member(r)},
       "C5/1 +E5/1 +r/1"},
      {"two rests", {half("C", StemDirection::up), member(r), member(r)}, "C5/1 +r/1 +r/1"},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts = part_of(c.chord);
    split_rider_rests(parts);
    EXPECT_EQ(shape(parts[0].measures[0]), c.expected) << c.name;
    EXPECT_TRUE(testing::validates(parts, c.name));
  }
  // A tie on the rest blocks the split even though the upward stem would otherwise free voice 2.
  Note tied = r;
  tied.ties.push_back("start");
  std::vector<Part> with_tie = part_of({half("C", StemDirection::up), member(tied)});
  split_rider_rests(with_tie);
  EXPECT_EQ(shape(with_tie[0].measures[0]), "C5/1 +r/1");
}

// Walks the verdicts from copy check to stem check to voice clock. The base pair has the same
// pitch and length with opposite stems, and each case changes one thing about it.
TEST(UnisonVerdict, Table) {
  const Note up = quarter("C", StemDirection::up);
  const Note down = member(quarter("C", StemDirection::down));
  // The chord is tested at onset 1, so this clock of voice 2 has arrived exactly there without
  // having sounded. The next one differs in the sounded flag, the third stands at 0.
  const VoiceClock waiting{"2", 1, false};
  const VoiceClock sounded{"2", 1, true};
  const VoiceClock elsewhere{"2", 0, false};
  Note sharp = down;
  sharp.pitch->alter = 1;
  Note zero_alter = down;
  zero_alter.pitch->alter = 0;
  // The type stays a quarter, so the mismatch lies in the duration alone. The triplet below is the
  // reverse: equal duration, another time modification.
  Note longer = down;
  longer.duration = 2;
  Note triplet = down;
  triplet.time_modification = TimeModification{3, 2};
  // Stem up belongs to voice 1 on this staff. With the leader in voice 2 the pair is refused even
  // though its stems are opposite.
  Note up_in_voice_two = up;
  up_in_voice_two.voice = "2";
  Note same_voice_member = down;
  Note both_up = member(quarter("C", StemDirection::up));
  struct Case {
    const char* name;
    Note leader;
    Note member;
    const VoiceClock* clock;
    UnisonVerdict verdict;
  };
  const Case cases[] = {
      {"moves", up, down, &waiting, UnisonVerdict::move},
      {"absent alter equals 0", up, zero_alter, &waiting, UnisonVerdict::move},
      {"another alter", up, sharp, &waiting, UnisonVerdict::not_a_copy},
      {"another length", up, longer, &waiting, UnisonVerdict::not_a_copy},
      {"in a triplet", up, triplet, &waiting, UnisonVerdict::not_a_copy},
      {"both stems up", up, both_up, &waiting, UnisonVerdict::stems_not_opposite},
      {"leader outside its stem slot", up_in_voice_two,
       [&] {
         Note m = down;
         m.voice = "2";
         return m;
       }(),
       &waiting, UnisonVerdict::stems_not_opposite},
      {"no clock", up, same_voice_member, nullptr, UnisonVerdict::slot_not_waiting},
      {"clock elsewhere", up, down, &elsewhere, UnisonVerdict::slot_not_waiting},
      {"slot sounded", up, down, &sounded, UnisonVerdict::slot_sounded},
  };
  // A null clock is a valid argument: it means the target voice has no position yet and gives
  // slot_not_waiting.
  for (const Case& c : cases) EXPECT_EQ(unison_verdict(c.leader, c.member, 1, c.clock), c.verdict) << c.name;
}

// The voice 2 rest runs from 0 to 1, the backup returns to 0 and A takes voice 1 to 1, where the
// chord starts. Voice 2 therefore waits at the onset of the chord.
TEST(MoveUnisonCopies, TheCopyJoinsTheWaitingVoice) {
  const Note lead = quarter("C", StemDirection::up);
  const Note copy = member(quarter("C", StemDirection::down));
  std::vector<Part> parts = part_of({quarter_rest("2"), Backup{1}, quarter("A"), lead, copy, member(quarter("E"))});
  move_unison_copies(parts, true);
  // The copy is written after the last chord member, not where it stood, so E stays attached to
  // its leader. The backup of 1 then returns to the chord onset.
  EXPECT_EQ(shape(parts[0].measures[0]), "r/2 <1 A5/1 C5/1 +E5/1 <1 C5/2");
  EXPECT_TRUE(testing::validates(parts, "unison copy"));
  EXPECT_TRUE(testing::no_voice_overlaps(parts[0].measures[0].elements));

  std::vector<Part> off = part_of({quarter_rest("2"), Backup{1}, quarter("A"), lead, copy});
  move_unison_copies(off, false);
  EXPECT_EQ(shape(off[0].measures[0]), "r/2 <1 A5/1 C5/1 +C5/1");

  // The voice-2 rest sounded a pitch instead: the slot has sounded, the copy stays.
  Note a2 = quarter("A");
  a2.voice = "2";
  std::vector<Part> sounded = part_of({a2, Backup{1}, quarter("A"), lead, copy});
  move_unison_copies(sounded, true);
  EXPECT_EQ(shape(sounded[0].measures[0]), "A5/2 <1 A5/1 C5/1 +C5/1");

  // Two qualifying members: only the first moves.
  std::vector<Part> two = part_of({quarter_rest("2"), Backup{1}, quarter("A"), lead, copy, copy});
  move_unison_copies(two, true);
  // The C left in the chord is the second copy. Moving it too would put two notes at onset 1 of
  // voice 2.
  EXPECT_EQ(shape(two[0].measures[0]), "r/2 <1 A5/1 C5/1 +C5/1 <1 C5/2");
}

TEST(MoveUnisonCopies, LowerStaffUsesItsOwnSlots) {
  const Note lead = on_staff(quarter("C", StemDirection::down), 2);
  Note copy = member(on_staff(quarter("C", StemDirection::up), 2));
  Note waiting = on_staff(quarter_rest(), 2);
  Note lead6 = lead;
  // On the lower staff stem down belongs to voice 6, so the leader has to be there for the pair to
  // qualify. The copy starts in the same voice and its upward stem points to voice 5.
  lead6.voice = "6";
  copy.voice = "6";
  std::vector<Part> parts = part_of({waiting, Backup{1}, Note(lead6), copy}, 2);
  // The voice-5 rest ended at 1; the chord, written in voice 6, starts at 0: not waiting.
  move_unison_copies(parts, true);
  EXPECT_EQ(shape(parts[0].measures[0]), "r/5 <1 C5/6 +C5/6");

  // Without the backup the chord starts at 1, just where the voice 5 rest ends, so the copy can
  // move.
  std::vector<Part> at_start = part_of({waiting, lead6, copy}, 2);
  move_unison_copies(at_start, true);
  EXPECT_EQ(shape(at_start[0].measures[0]), "r/5 C5/6 <1 C5/5");
}

// Staff and y of the ink are fixed, so two heads made here sit on the same ink exactly when their
// x is equal.
Note inked(Note n, float x) {
  n.has_ink = true;
  n.ink_staff = 0;
  n.ink_x = x;
  n.ink_y = 10;
  return n;
}

// Four chords in a row. In the first, E shares the ink but not the pitch and stays, while the
// second C matches the leader in both and is hidden. The next two differ from their leader in ink
// and in alter. In the last, a rest without ink stands between leader and copy, so the copy stays
// printed.
TEST(HideChordCopies, ASecondReadingOfTheLeadersHeadIsHidden) {
  Note sharp = inked(quarter("C"), 9);
  sharp.pitch->alter = 1;
  std::vector<Part> parts =
      part_of({inked(quarter("C"), 5), member(inked(quarter("E"), 5)), member(inked(quarter("C"), 5)),
               inked(quarter("C"), 7), member(inked(quarter("C"), 8)), inked(quarter("C"), 9), member(sharp),
               inked(quarter("C"), 3), member(quarter_rest()), member(inked(quarter("C"), 3))});
  hide_chord_copies(parts);
  std::vector<bool> printed;
  for (const Note& n : notes_of(parts[0].measures[0])) printed.push_back(n.print_object);
  EXPECT_EQ(printed, (std::vector<bool>{true, true, false, true, true, true, true, true, true, true}));
}

// The last C matches the leader in pitch and ink, and would be hidden if the member between them
// did not end the comparison. The grace note has that same ink and pitch and stays printed as
// well.
TEST(HideChordCopies, ANoteWithoutInkOrAGraceNoteForgetsTheLeader) {
  Note grace = inked(quarter("C"), 5);
  grace.grace = true;
  const std::vector<std::pair<const char*, std::vector<MeasureElement>>> cases = {
      {"no ink", {inked(quarter("C"), 5), member(quarter("E")), member(inked(quarter("C"), 5))}},
      {"grace", {inked(quarter("C"), 5), member(grace), member(inked(quarter("C"), 5))}},
  };
  for (const auto& [name, elements] : cases) {
    std::vector<Part> parts = part_of(elements);
    hide_chord_copies(parts);
    for (const Note& n : notes_of(parts[0].measures[0])) EXPECT_TRUE(n.print_object) << name;
  }
}

TEST(ShowSharedHeads, TheHeadWithMoreDotsIsDrawn) {
  // Gives the note its voice and ink together; with equal x, two notes of different voices share
  // one printed head.
  const auto in_voice = [](Note n, const std::string& voice, float x) {
    n = inked(n, x);
    n.voice = voice;
    return n;
  };
  Note dotted = pitched("C", 5, 3, "quarter");
  dotted.dots = 1;
  Note natural = quarter("C");
  natural.pitch->alter = 0;
  // The staff is changed after inking, so the ink staff remains 0 and the case differs in the
  // written staff alone.
  Note lower_staff = in_voice(quarter("C"), "2", 1);
  lower_staff.staff = 2;
  struct Case {
    const char* name;
    Note first;
    Note second;
    std::vector<bool> none;
  };
  // The flags tell which of the two notes loses its head. Filled heads can be shared by a quarter
  // and an eighth, and whole and breve also share, but a half and a quarter do not. An absent
  // alter does not equal 0 here, unlike in unison_verdict. Notes without a type are left alone.
  const std::vector<Case> cases = {
      {"dotted keeps its head",
       in_voice(dotted, "1", 1),
       in_voice(pitched("C", 5, 1, "eighth"), "2", 1),
       {false, true}},
      {"equal dots: the second loses", in_voice(quarter("C"), "1", 1), in_voice(quarter("C"), "2", 1), {false, true}},
      {"more dots later", in_voice(quarter("C"), "1", 1), in_voice(dotted, "2", 1), {true, false}},
      {"other fill", in_voice(pitched("C", 5, 2, "half"), "1", 1), in_voice(quarter("C"), "2", 1), {false, false}},
      {"whole and breve",
       in_voice(pitched("C", 5, 4, "whole"), "1", 1),
       in_voice(pitched("C", 5, 8, "breve"), "2", 1),
       {false, true}},
      {"one voice", in_voice(quarter("C"), "1", 1), in_voice(quarter("C"), "1", 1), {false, false}},
      {"other head", in_voice(quarter("C"), "1", 1), in_voice(quarter("C"), "2", 2), {false, false}},
      {"other staff, same ink", in_voice(quarter("C"), "1", 1), lower_staff, {false, false}},
      {"other step", in_voice(quarter("C"), "1", 1), in_voice(quarter("E"), "2", 1), {false, false}},
      {"other octave", in_voice(quarter("C"), "1", 1), in_voice(pitched("C", 4, 1, "quarter"), "2", 1), {false, false}},
      {"alter 0 against none", in_voice(quarter("C"), "1", 1), in_voice(natural, "2", 1), {false, false}},
      {"no type", in_voice(pitched("C", 5, 1, ""), "1", 1), in_voice(pitched("C", 5, 1, ""), "2", 1), {false, false}},
  };
  for (const Case& c : cases) {
    // Going back by the full length of the first note gives both the same onset, for example 3 for
    // the dotted quarter. The duration must be set, as it is dereferenced unchecked.
    std::vector<Part> parts = part_of({c.first, Backup{*c.first.duration}, c.second});
    // Copied before the pass changes the score, so the switched-off run starts from clean heads.
    std::vector<Part> off = parts;
    show_shared_heads(parts, true);
    const std::vector<Note> notes = notes_of(parts[0].measures[0]);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_EQ((std::vector<bool>{notes[0].notehead_none, notes[1].notehead_none}), c.none) << c.name;
    show_shared_heads(off, false);
    for (const Note& n : notes_of(off[0].measures[0])) EXPECT_FALSE(n.notehead_none) << c.name;
  }
  // An unpitched note on the head, first or second, has no pitch to share;
  // its pitch is dropped in place, so a pass that read it anyway would match.
  for (const std::size_t at : {0u, 1u}) {
    std::vector<Part> parts = part_of({in_voice(quarter("C"), "1", 1), Backup{1}, in_voice(quarter("C"), "2", 1)});
    // These pointers lead into the elements of the measure and hold as long as no element is added
    // or removed before the note is edited.
    std::vector<Note*> notes;
    for (MeasureElement& e : parts[0].measures[0].elements)
      if (Note* n = std::get_if<Note>(&e)) notes.push_back(n);
    Note& drum = *notes.at(at);
    drum.pitch.reset();
    // Uses the step and octave of the other note, so a match on the displayed position alone would
    // also be caught.
    drum.unpitched = Unpitched{"C", 5};
    show_shared_heads(parts, true);
    for (const Note& n : notes_of(parts[0].measures[0])) EXPECT_FALSE(n.notehead_none) << "unpitched at " << at;
  }
}

}  // namespace
}  // namespace chord_repairs_test
}  // namespace kyv::musicxml
