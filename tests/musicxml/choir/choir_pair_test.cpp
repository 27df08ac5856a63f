/*
 * Rewrites pairs of sung staves into separate singers' parts and checks the result on small scores
 * built in code. The fixtures supply staves with one line, two voices or three-note chords, and
 * PairFacts tells refile_bracket_pair what is known about each staff. That call changes the score
 * in place and returns how many parts the upper and the lower staff became, or nothing when it
 * declines. The later tests call the steps below it directly: dealing chord heads to three voices,
 * splitting one measure into three lines, and folding two voices into one line of chords.
 * LastPitches is handed to the splitting step as state that the caller owns.
 */
#include "musicxml/choir/choir_pair.hpp"

#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "fixtures.hpp"
#include "scores.hpp"
#include "musicxml/choir/choir_rules.hpp"

namespace kyv::musicxml::choir {
namespace choir_pair_test {
namespace {

using testing::clef_attributes;
using testing::notes_of;
using testing::part_of;
using testing::score_of;
using testing::sung;

// Two half notes fill each measure at one division per quarter, the same length as in bass_line
// and two_voices, so any of these staves can be paired.
Part treble_line(std::size_t measures = 2) {
  std::vector<std::vector<MeasureElement>> ms(measures, {sung("E", 5, 2), sung("D", 5, 2)});
  return part_of(clef_attributes(1, "G", 2), ms);
}
Part bass_line(std::size_t measures = 2) {
  std::vector<std::vector<MeasureElement>> ms(measures, {sung("C", 3, 2), sung("D", 3, 2)});
  return part_of(clef_attributes(1, "F", 4), ms);
}
// Soprano in voice "1", alto in voice "2" after a backup.
Part two_voices(std::size_t measures = 2) {
  // The backup equals the whole note before it, so both voices start at 0 and end at 4. The
  // measure therefore holds two layers, where treble_line has a single line.
  std::vector<std::vector<MeasureElement>> ms(measures,
                                              {sung("E", 5, 4), Backup{4}, sung("C", 5, 2, "2"), sung("B", 4, 2, "2")});
  return part_of(clef_attributes(1, "G", 2), ms);
}

// Marks both staves as sung, without which the rewrite declines. The other facts keep their
// defaults, and each test sets the ones it is about.
PairFacts sung_pair() {
  PairFacts f;
  f.upper_sung = true;
  f.lower_sung = true;
  return f;
}

TEST(BracketPair, UnsungStaffChangesNothing) {
  Score score = score_of({treble_line(), bass_line()});
  PairFacts facts = sung_pair();
  facts.lower_sung = false;
  EXPECT_FALSE(refile_bracket_pair(score, 0, 1, facts, true, true));
  EXPECT_EQ(score.parts.size(), 2u);
  // Part index 2 does not exist in a score of two parts; the call declines here too.
  EXPECT_FALSE(refile_bracket_pair(score, 0, 2, sung_pair(), true, true));
}

TEST(BracketPair, PartsOfEachStaffByFacts) {
  // The expected pair counts the parts made from the upper staff first, then those from the lower.
  struct Case {
    const char* what;
    Part upper;
    Part lower;
    bool upper_divided, upper_treble, lower_treble;
    std::pair<std::size_t, std::size_t> counts;
  };
  // The first two rows differ in lower_treble alone, and that moves the lower staff from one part
  // to two. The last two rows have equal facts but different music: with upper_treble set, a
  // single line is written for two singers on both staves, while the layered staff leaves one part
  // each.
  const std::vector<Case> cases = {
      {"divided upper over a treble line", two_voices(), treble_line(), true, false, true, {2, 1}},
      {"divided upper over a treble line, one-singer option off",
       two_voices(),
       treble_line(),
       true,
       false,
       false,
       {2, 2}},
      {"neither divided, upper not plain treble", treble_line(), bass_line(), false, false, false, {1, 1}},
      {"plain treble line over a plain line", treble_line(), bass_line(), false, true, false, {2, 2}},
      {"layered treble over a plain line", two_voices(), bass_line(), false, true, false, {1, 1}},
  };
  for (const Case& c : cases) {
    // The rewrite changes the score it is given, so each row builds a fresh one from its own
    // staves.
    Score score = score_of({c.upper, c.lower});
    PairFacts facts = sung_pair();
    facts.upper_divided = c.upper_divided;
    facts.upper_treble = c.upper_treble;
    facts.lower_treble = c.lower_treble;
    const auto counts = refile_bracket_pair(score, 0, 1, facts, true, true);
    // Stops before the dereference below, which would be undefined on an empty result.
    ASSERT_TRUE(counts) << c.what;
    EXPECT_EQ(*counts, c.counts) << c.what;
    const std::size_t n = c.counts.first + c.counts.second;
    ASSERT_EQ(score.parts.size(), n) << c.what;
    EXPECT_EQ(score.parts.front().id, "P1") << c.what;
    for (const ScorePart& p : score.score_parts) EXPECT_TRUE(p.part_name.empty()) << c.what;
    // One bracket covers all parts made from the pair, with both bounds inclusive: counts {2, 1}
    // give n = 3 and a group from 0 to 2.
    ASSERT_EQ(score.part_groups.size(), 1u) << c.what;
    EXPECT_EQ(score.part_groups[0].first, 0u);
    EXPECT_EQ(score.part_groups[0].last, n - 1);
    EXPECT_EQ(score.part_groups[0].group_symbol, "bracket");
    EXPECT_TRUE(testing::score_validates(score, c.what));
  }
}

// A staff labelled with one singer ("B.") keeps its one line as that
// singer's part; an unlabelled line under a divided staff is written for two.
TEST(BracketPair, StaffLabelledWithOneSingerIsWrittenOnce) {
  struct Case {
    const char* what;
    bool upper_divided, upper_treble, upper_one, lower_one;
    std::pair<std::size_t, std::size_t> counts;
  };
  // Each flag acts on its own staff. Under a divided upper staff, lower_one cuts the bass from two
  // parts to one. With upper_one the plain treble line gives one part, where the test above gets
  // two, while the unlabelled bass beside it still gives two.
  const std::vector<Case> cases = {
      {"divided upper over an unlabelled bass line", true, false, false, false, {2, 2}},
      {"divided upper over a bass line labelled with one singer", true, false, false, true, {2, 1}},
      {"plain treble line labelled with one singer over a labelled bass line", false, true, true, true, {1, 1}},
      {"plain treble line labelled with one singer over an unlabelled one", false, true, true, false, {1, 2}},
  };
  for (const Case& c : cases) {
    Score score = score_of({c.upper_divided ? two_voices() : treble_line(), bass_line()});
    PairFacts facts = sung_pair();
    facts.upper_divided = c.upper_divided;
    facts.upper_treble = c.upper_treble;
    facts.upper_one_singer = c.upper_one;
    facts.lower_one_singer = c.lower_one;
    const auto counts = refile_bracket_pair(score, 0, 1, facts, true, true);
    ASSERT_TRUE(counts) << c.what;
    EXPECT_EQ(*counts, c.counts) << c.what;
    EXPECT_EQ(score.parts.size(), c.counts.first + c.counts.second) << c.what;
  }
}

TEST(BracketPair, DividedStaffGivesItsVoicesApart) {
  // Only the upper staff has two voices, so parts[0] and parts[1] come from it and the alto is
  // found at index 1.
  Score score = score_of({two_voices(1), treble_line(1)});
  PairFacts facts = sung_pair();
  facts.upper_divided = true;
  ASSERT_TRUE(refile_bracket_pair(score, 0, 1, facts, true, true));
  const std::vector<Note> alto = notes_of(score.parts[1].measures[0]);
  ASSERT_EQ(alto.size(), 2u);
  EXPECT_EQ(alto[0].pitch->step, "C");
  // The alto was voice "2" behind a backup. Alone in its part it becomes voice "1", and the backup
  // must go, since there is no longer an earlier voice to step back over.
  EXPECT_EQ(alto[0].voice, "1");
  EXPECT_TRUE(testing::elements_of<Backup>(score.parts[1].measures[0]).empty());
}

// Upper: measures of four three-note quarter chords; the last measure holds
// `last_chords` of them and rests for the rest. Lower: single quarters.
Score three_over_one(std::size_t measures, std::size_t last_chords) {
  std::vector<std::vector<MeasureElement>> up;
  std::vector<std::vector<MeasureElement>> low;
  for (std::size_t m = 0; m < measures; ++m) {
    std::vector<MeasureElement> u;
    // Only the last measure can be short of chords, so the number of chord onsets is (measures -
    // 1) * 4 + last_chords.
    const std::size_t chords = m + 1 == measures ? last_chords : 4;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k >= chords) {
        // The rest keeps the measure at four quarters, in step with the four notes of the lower
        // staff.
        u.emplace_back(testing::rest(1, "quarter", "1", 1));
        continue;
      }
      // The first head carries the time; the two after it are flagged as chord members and share
      // its onset.
      u.emplace_back(sung("G", 5, 1));
      u.emplace_back(sung("E", 5, 1, "1", true));
      u.emplace_back(sung("C", 5, 1, "1", true));
    }
    up.push_back(u);
    low.push_back({sung("C", 3, 1), sung("D", 3, 1), sung("E", 3, 1), sung("F", 3, 1)});
  }
  return score_of({part_of(clef_attributes(1, "G", 2), up), part_of(clef_attributes(1, "F", 4), low)});
}

TEST(BracketPair, ThreeVoicesOverOne) {
  PairFacts facts = sung_pair();
  facts.upper_treble = true;
  // Six measures of four chords land exactly on three_min_onsets, which is 24, so the limit itself
  // is enough.
  Score enough = three_over_one(6, 4);  // 24 onsets
  EXPECT_EQ(three_voice_texture(enough.parts[0], enough.parts[1]), (ThreeVoiceTexture{24, 24, 0, 24, 24}));
  ASSERT_EQ(refile_bracket_pair(enough, 0, 1, facts, true, true), (std::pair<std::size_t, std::size_t>{3, 1}));
  ASSERT_EQ(enough.parts.size(), 4u);
  // The parts take the chord from the top down: G to the first, E to the second, C to the third. E
  // and C were chord members and must lose that flag, as each is now the only head at its onset.
  const std::vector<std::string> tops = {"G", "E", "C"};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<Note> notes = notes_of(enough.parts[k].measures[0]);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].pitch->step, tops[k]);
    EXPECT_FALSE(notes[0].chord);
  }
  EXPECT_TRUE(testing::score_validates(enough, "three over one"));

  // 5 * 4 + 3 = 23 is one below the limit, and the pair falls back to one part per staff.
  Score short_of = three_over_one(6, 3);  // 23 onsets: not tried
  ASSERT_EQ(refile_bracket_pair(short_of, 0, 1, facts, true, true), (std::pair<std::size_t, std::size_t>{1, 1}));
  // The same 24 onsets with the first switch off also fall back, so the switch overrides the
  // count.
  Score switched_off = three_over_one(6, 4);
  EXPECT_EQ(refile_bracket_pair(switched_off, 0, 1, facts, false, true), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(ThreeVoiceSplit, DealingHeads) {
  // Here free lists the voices that can take a note, keys holds the heads from high to low, and
  // dealt gives the head indexes for each entry of free.
  struct Case {
    const char* what;
    std::vector<std::size_t> free;
    std::vector<std::int32_t> keys;
    LastPitches last;
    std::vector<std::vector<std::size_t>> dealt;
  };
  // With two heads for three voices the middle one goes to the head nearer its last pitch: from
  // 52, head 50 is 2 away and head 60 is 8 away, so it takes the lower. From 55 both are 5 away
  // and the upper wins, as it does with no last pitch. A head may serve several voices, and
  // surplus heads go to the lowest voice. In the last row dealt has two entries, because it
  // follows free and not the voice numbers.
  const std::vector<Case> cases = {
      {"one head, three voices", {0, 1, 2}, {60}, {}, {{0}, {0}, {0}}},
      {"two heads, middle has no pitch yet", {0, 1, 2}, {60, 50}, {}, {{0}, {0}, {1}}},
      {"two heads, middle nearer the bottom", {0, 1, 2}, {60, 50}, {60, 52, 40}, {{0}, {1}, {1}}},
      {"two heads, middle as near both", {0, 1, 2}, {60, 50}, {60, 55, 40}, {{0}, {0}, {1}}},
      {"four heads, three voices", {0, 1, 2}, {60, 55, 50, 45}, {}, {{0}, {1}, {2, 3}}},
      {"two heads, two free voices", {1, 2}, {55, 50}, {}, {{0}, {1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(deal_heads(c.free, c.keys, c.last), c.dealt) << c.what;
}

TEST(ThreeVoiceSplit, BusyVoicesAndFailures) {
  // A whole note in the top line: the later column's heads go to the others.
  Measure m;
  m.elements = {sung("G", 5, 4), sung("E", 5, 2, "1", true), sung("C", 5, 2, "1", true), sung("D", 5, 2, "2"),
                sung("B", 4, 2, "2", true)};
  // A backup brings the voice-2 notes to beat 3.
  m.elements.insert(m.elements.begin() + 3, MeasureElement{Backup{2}});
  // Starts without any last pitches, as at the beginning of a piece.
  LastPitches last;
  const auto lines = three_voice_measure(m, 1, last);
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::get<Note>((*lines)[0].at(0)).pitch->step, "G");
  EXPECT_EQ(std::get<Note>((*lines)[1].at(1)).pitch->step, "D");
  EXPECT_EQ(std::get<Note>((*lines)[2].at(1)).pitch->step, "B");
  // Three whole notes leave no voice free at beat 3.
  Measure busy;
  busy.elements = {sung("G", 5, 4), sung("E", 5, 4, "1", true), sung("C", 5, 4, "1", true), Backup{2},
                   sung("A", 4, 2, "2")};
  // All three heads last until 4 and the A enters at 2, so no line could take it without cutting a
  // held note; the whole measure is refused.
  LastPitches fresh;
  EXPECT_FALSE(three_voice_measure(busy, 1, fresh));
  Measure grace;
  Note g = sung("G", 5, 1);
  g.grace = true;
  // A grace note takes no time of its own, and one is enough to refuse a measure that is otherwise
  // a plain whole note.
  g.duration.reset();
  grace.elements = {g, sung("G", 5, 4)};
  EXPECT_FALSE(three_voice_measure(grace, 1, fresh));
}

TEST(ChordLine, HeldNoteOverMovingQuarters) {
  // Builds a half note D held in voice "1" over two quarters in voice "2", so the second quarter
  // enters in the middle of the held note.
  auto measure = [](const std::string& first, std::int32_t first_octave, const std::string& second,
                    std::int32_t second_octave) {
    Measure m;
    m.elements = {clef_attributes(1, "F", 4), sung("D", 3, 2), Backup{2}, sung(first, first_octave, 1, "2"),
                  sung(second, second_octave, 1, "2")};
    return m;
  };
  const auto line = chord_line_measure(measure("A", 2, "B", 2), 1);
  ASSERT_TRUE(line);
  std::vector<Note> notes;
  for (const MeasureElement& e : *line)
    if (const Note* n = std::get_if<Note>(&e)) notes.push_back(*n);
  // The held D is cut at 1, where the second quarter enters, and written as two tied quarters. Two
  // spans with two heads each make four notes, all in voice "1".
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].pitch->step, "D");
  EXPECT_EQ(notes[0].ties, std::vector<std::string>{"start"});
  EXPECT_EQ(notes[1].pitch->step, "A");
  EXPECT_TRUE(notes[1].chord);
  // In the second span the newly struck B comes first and carries the time, with the continued D
  // after it.
  EXPECT_EQ(notes[2].pitch->step, "B");
  EXPECT_FALSE(notes[2].chord);
  EXPECT_EQ(notes[3].pitch->step, "D");
  EXPECT_EQ(notes[3].ties, std::vector<std::string>{"stop"});
  for (const Note& n : notes) {
    EXPECT_EQ(n.type, "quarter");
    EXPECT_EQ(n.voice, "1");
  }
  // A unison with the held note is one head.
  const auto unison = chord_line_measure(measure("D", 3, "F", 3), 1);
  ASSERT_TRUE(unison);
  std::size_t count = 0;
  for (const MeasureElement& e : *unison) count += std::holds_alternative<Note>(e) ? 1 : 0;
  // The first span has one head, because both voices sing D, and the second has F and the held D:
  // three notes, not four.
  EXPECT_EQ(count, 3u);
  // A part whose only measure is of one voice is left as it is; the switch off leaves all.
  const Part part = part_of(clef_attributes(1, "F", 4), {{sung("D", 3, 2), sung("E", 3, 2)}});
  EXPECT_EQ(chord_line_part(part, true).measures[0].elements.size(), part.measures[0].elements.size());
  Part two =
      part_of(clef_attributes(1, "F", 4), {{sung("D", 3, 2), Backup{2}, sung("A", 2, 1, "2"), sung("B", 2, 1, "2")}});
  // The five elements are the attributes, the held note, the backup and the two quarters, just as
  // they went in.
  EXPECT_EQ(chord_line_part(two, false).measures[0].elements.size(), 5u);
  EXPECT_TRUE(testing::validates(std::vector<Part>{chord_line_part(two, true)}, "chord line"));
}

TEST(ChordLine, MeasuresItCannotWrite) {
  Measure five_sixteenths;
  // The second voice changes at 4, which cuts the held 5 into lengths 4 and 1.
  five_sixteenths.elements = {sung("D", 3, 5), Backup{5}, sung("A", 2, 4, "2"), sung("B", 2, 1, "2")};
  // A quarter and a 16th span are plain values; one span of five 16ths is not.
  EXPECT_TRUE(chord_line_measure(five_sixteenths, 4));
  Measure odd;
  // Both voices start and end together, so nothing cuts the length of 5, and at 4 divisions it is
  // neither a plain nor a once-dotted value.
  odd.elements = {sung("D", 3, 5), Backup{5}, sung("A", 2, 5, "2")};
  EXPECT_FALSE(chord_line_measure(odd, 4));
  Measure tuplet;
  Note t = sung("D", 3, 1);
  // The lengths alone would make a plain quarter, so it is the time modification that refuses the
  // measure.
  t.time_modification = TimeModification{3, 2};
  tuplet.elements = {t, Backup{1}, sung("A", 2, 1, "2")};
  EXPECT_FALSE(chord_line_measure(tuplet, 1));
}

}  // namespace
}  // namespace choir_pair_test
}  // namespace kyv::musicxml::choir
