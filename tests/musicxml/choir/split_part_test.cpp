/*
 * Checks how one staff is divided between two singers, from single measures up to whole scores.
 * The SplitPart tests feed hand-built parts to the splitting, rest-pairing and voice-folding
 * functions and compare the result as short pitch names from steps_of. The AssignSingers tests run
 * choir::assign_singers on a score, which is changed in place: a split staff becomes two adjacent
 * parts, later parts move up, and the returned vector maps each new part to its old one.
 */
#include "musicxml/choir/split_part.hpp"

#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "fixtures.hpp"
#include "scores.hpp"
#include "musicxml/choir/choir_rules.hpp"

namespace kyv::musicxml {
namespace split_part_test {
namespace {

using testing::clef_attributes;
using testing::notes_of;
using testing::part_of;
using testing::score_of;
using testing::sung;

// Gives names such as "G4", in element order. An alteration is not shown, so G sharp 4 also reads
// "G4", and a note that is not a rest must have a pitch.
std::vector<std::string> steps_of(const Measure& m) {
  std::vector<std::string> out;
  for (const Note& n : notes_of(m)) out.push_back(n.rest ? "r" : n.pitch->step + std::to_string(n.pitch->octave));
  return out;
}

TEST(SplitPart, PlainLineGoesToBoth) {
  const Part line = part_of(clef_attributes(1, "G", 2), {{sung("C", 5, 2), sung("D", 5, 2)}});
  const std::vector<Part> parts = split_part(line);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(steps_of(parts[0].measures[0]), steps_of(parts[1].measures[0]));
}

// The chord is written from the bottom up, yet the lower part lists E4 before C4, highest first.
// E4 was a chord member and now leads, so its chord flag must be cleared: in MusicXML a chord note
// joins the note before it.
TEST(SplitPart, ChordsGiveTheTopToTheUpperSinger) {
  const Part chords =
      part_of(clef_attributes(1, "G", 2), {{sung("C", 4, 4), sung("E", 4, 4, "1", true), sung("G", 4, 4, "1", true)}});
  const std::vector<Part> parts = split_part(chords);
  EXPECT_EQ(steps_of(parts[0].measures[0]), (std::vector<std::string>{"G4"}));
  EXPECT_EQ(steps_of(parts[1].measures[0]), (std::vector<std::string>{"E4", "C4"}));
  const std::vector<Note> lower = notes_of(parts[1].measures[0]);
  EXPECT_FALSE(lower[0].chord);
  EXPECT_TRUE(lower[1].chord);
  EXPECT_TRUE(testing::validates(parts, "chord split"));
}

TEST(SplitPart, TwoVoicesRevoicedWhereVoiceOneHoldsChords) {
  // Divisions 2: voice 1 the half chord E4 over C4 then the quarter G4; voice 2
  // only the quarter E4 at beat 3.
  const Part p = part_of(clef_attributes(2, "G", 2), {{sung("E", 4, 4), sung("C", 4, 4, "1", true), sung("G", 4, 2),
                                                       Backup{6}, Forward{4}, sung("E", 4, 2, "2")}});
  // Voice 1 ends at 6, Backup{6} returns to 0 and Forward{4} puts the voice 2 note at 4, together
  // with G4. A split by voice number alone would leave the lower singer nothing before 4, so C4
  // has to come out of the voice 1 chord.
  const auto [upper, lower] = split_voices(p);
  EXPECT_EQ(steps_of(upper.measures[0]), (std::vector<std::string>{"E4", "G4"}));
  EXPECT_EQ(steps_of(lower.measures[0]), (std::vector<std::string>{"C4", "E4"}));
  EXPECT_TRUE(testing::validates(std::vector<Part>{upper, lower}, "revoiced"));
}

TEST(SplitPart, RestPairsAndTheirStems) {
  Measure m;
  Note up = sung("E", 5, 4);  // four semitones above C5
  up.stem = StemDirection::up;
  Note lone = sung("C", 5, 4);
  m.elements = {up, testing::rest(4, "whole", "1", 1), lone, testing::rest(4, "whole", "1", 1)};
  // The chord flag ties each rest to the note before it, which makes elements 0 and 1 one pair and
  // 2 and 3 the other.
  std::get<Note>(m.elements[1]).chord = true;
  std::get<Note>(m.elements[3]).chord = true;
  EXPECT_EQ(rest_pairs(m), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {2, 3}}));
  // Stems are set on a copy, so the lone C5 in m is still undecided for the second half of the
  // test.
  Measure stemmed = m;
  stem_rest_pairs(stemmed);
  EXPECT_EQ(std::get<Note>(stemmed.elements[2]).stem, StemDirection::up);
  // A note as far below stemmed down leaves it undecided.
  Note down = sung("G", 4, 4);
  // G sharp 4 lies four semitones below C5, just as E5 lies four above, so the stem up and the
  // stem down are equally near.
  down.pitch->alter = 1;
  down.stem = StemDirection::down;
  m.elements.push_back(down);
  m.elements.push_back(testing::rest(4, "whole", "1", 1));
  std::get<Note>(m.elements.back()).chord = true;
  stem_rest_pairs(m);
  EXPECT_EQ(std::get<Note>(m.elements[2]).stem, StemDirection::none);
}

TEST(SplitPart, SparseSecondVoiceFoldsIntoChords) {
  // Nine pitched measures; voice 2 in two of them under a held half note.
  std::vector<std::vector<MeasureElement>> ms(9, {sung("E", 5, 2), sung("D", 5, 2)});
  // Backup{3} goes from 4 back to 1, so B4 sounds from 1 to 2 while E5 holds from 0 to 2. Folded,
  // B4 becomes a chord member of E5 and takes its duration 2 and its voice.
  ms[1] = {sung("E", 5, 2), sung("D", 5, 2), Backup{3}, sung("B", 4, 1, "2")};
  ms[4] = ms[1];
  const Part p = part_of(clef_attributes(1, "G", 2), ms);
  const std::optional<Part> folded = fold_sparse_voices(p);
  ASSERT_TRUE(folded);
  const std::vector<Note> notes = notes_of(folded->measures[1]);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_TRUE(notes[1].chord);
  EXPECT_EQ(notes[1].duration, 2);
  EXPECT_EQ(notes[1].voice, "1");
  // A third measure with voice 2 is too many: two of nine fold, three of nine do not.
  ms[7] = ms[1];
  EXPECT_FALSE(fold_sparse_voices(part_of(clef_attributes(1, "G", 2), ms)));
}

PartLabel label(std::uint64_t staff, std::vector<std::string> singers, std::uint8_t confirmed) {
  PartLabel l;
  l.staff = staff;
  l.singers = std::move(singers);
  l.confirmed = confirmed;
  return l;
}

// One measure holding the chord E4 over C4, so that a split has a note for each singer.
Part chord_staff(const std::string& sign, std::optional<std::int32_t> octave = std::nullopt) {
  return part_of(clef_attributes(1, sign, sign == "F" ? 4 : 2, octave),
                 {{sung("E", 4, 4), sung("C", 4, 4, "1", true)}});
}

TEST(AssignSingers, LabelledStaffSplitIntoItsSingers) {
  Score score = score_of({chord_staff("G"), chord_staff("G"), chord_staff("F")});
  const auto sources = choir::assign_singers(score, {label(0, {"Soprano", "Alto"}, 1)}, {"", "", ""}, {"", "", ""});
  ASSERT_TRUE(sources);
  // Staff 0 yields two parts, both with source 0, which moves the old parts 1 and 2 to places 2
  // and 3. The group covers only the split pair.
  EXPECT_EQ(*sources, (std::vector<std::size_t>{0, 0, 1, 2}));
  ASSERT_EQ(score.parts.size(), 4u);
  EXPECT_EQ(score.score_parts[0].part_name, "Soprano");
  EXPECT_EQ(score.score_parts[1].part_name, "Alto");
  EXPECT_TRUE(score.score_parts[0].name_from_page);
  ASSERT_EQ(score.part_groups.size(), 1u);
  EXPECT_EQ(score.part_groups[0].first, 0u);
  EXPECT_EQ(score.part_groups[0].last, 1u);
  EXPECT_TRUE(testing::score_validates(score, "assigned singers"));
}

TEST(AssignSingers, PagesItLeavesAlone) {
  Score two = score_of({chord_staff("G"), chord_staff("F")});
  EXPECT_FALSE(choir::assign_singers(two, {}, {"", ""}, {"", ""}));
  Score four = score_of({chord_staff("G"), chord_staff("G"), chord_staff("F"), chord_staff("F")});
  // The label names two singers but is unconfirmed, and on this page of four staves it brings
  // about no split.
  EXPECT_FALSE(choir::assign_singers(four, {label(0, {"Soprano", "Alto"}, 0)}, {}, {}));
}

TEST(AssignSingers, UnlabelledSplitNamedByClef) {
  // Three unnamed staves, the middle one labelled unconfirmed; names come from the label.
  Score score = score_of({chord_staff("G"), chord_staff("G", -1), chord_staff("F")});
  const auto sources = choir::assign_singers(score, {label(1, {"Tenor", "Bass"}, 0)}, {}, {});
  // Here an unconfirmed label is enough to name the split, but the names do not count as read from
  // the page. Staff 0 stays whole, so the Tenor is part 1.
  ASSERT_TRUE(sources);
  EXPECT_EQ(score.score_parts[1].part_name, "Tenor");
  EXPECT_FALSE(score.score_parts[1].name_from_page);
  // Two unnamed parts of a three-part page: the octave treble reads as the men.
  Score named = score_of({chord_staff("G", -1), chord_staff("G"), chord_staff("F")});
  // The two unnamed staves become four parts, so Organ moves from place 2 to place 4 and keeps its
  // own name.
  ASSERT_TRUE(choir::assign_singers(named, {}, {"", "", "Organ"}, {}));
  EXPECT_EQ(named.score_parts[0].part_name, "Tenor");
  EXPECT_EQ(named.score_parts[1].part_name, "Bass");
  EXPECT_EQ(named.score_parts[2].part_name, "Soprano");
  EXPECT_EQ(named.score_parts[4].part_name, "Organ");
  EXPECT_TRUE(named.score_parts[4].staff_named);
}

}  // namespace
}  // namespace split_part_test
}  // namespace kyv::musicxml
