/*
 * Checks how a bar is turned into timed events per staff, and how tuplet brackets are worked out
 * over a line of events. The bar tests build a Measure by hand, read it with read_bar_events, and
 * pass the resulting staff to voice_totals and lowest_voice_number. The bracket tests try the
 * grouping on bare numbers first and then the marking that edits notes in place. Optionals are
 * asserted before they are dereferenced, because an empty one is a normal answer for a bar that
 * cannot be tabled.
 */
#include "musicxml/stem_voices.hpp"

#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "scores.hpp"

namespace kyv::musicxml::stem_voices {
namespace {

using testing::sung;

// The stem comes before the defaulted arguments, so each call has to state it. To reach the staff,
// a call must also spell out voice and chord.
Note stemmed(const std::string& step, std::int32_t octave, std::int64_t duration, StemDirection stem,
             const std::string& voice = "1", bool chord = false, std::int32_t staff = 1) {
  Note n = sung(step, octave, duration, voice, chord, staff);
  n.stem = stem;
  return n;
}

TEST(BarEvents, PitchNumbers) {
  // The number is twelve per octave plus semitones above C: C4 is 4 * 12 = 48, and B3 is 3 * 12 +
  // 11 = 47.
  EXPECT_EQ(pitch_number(Pitch{"C", std::nullopt, 4}), 48);
  EXPECT_EQ(pitch_number(Pitch{"C", 1, 4}), 49);
  EXPECT_EQ(pitch_number(Pitch{"B", std::nullopt, 3}), 47);
  EXPECT_EQ(pitch_number(Pitch{"", std::nullopt, 0}), 11);
}

TEST(BarEvents, TwoVoicesAfterABackup) {
  Measure m;
  // The E5 and C5 chord starts at 0 and the D5 at 2, which leaves the cursor at 4; the backup
  // takes it to 0 for the A4. That gives three events from four notes.
  m.elements = {Direction{},
                stemmed("E", 5, 2, StemDirection::up),
                stemmed("C", 5, 2, StemDirection::up, "1", true),
                stemmed("D", 5, 2, StemDirection::up),
                Backup{4},
                stemmed("A", 4, 4, StemDirection::down, "2"),
                Barline{}};
  const std::optional<BarEvents> table = read_bar_events(m, true);
  ASSERT_TRUE(table);
  // Positions count all elements of the measure, so the leading Direction makes the first note 1,
  // and the backup at 4 makes the last 5.
  EXPECT_EQ(table->first_note, 1u);
  EXPECT_EQ(table->last_note, 5u);
  ASSERT_EQ(table->staffs.size(), 1u);
  const StaffEvents& s = table->staffs[0];
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.events[0].stems, (std::vector<std::int32_t>{1, 1}));
  // The highest head of the chord is E5: 5 * 12 + 4 = 64.
  EXPECT_EQ(s.events[0].top_pitch, 64);
  EXPECT_EQ(s.events[2].onset, 0);
  EXPECT_EQ(table->notes[0][0].size(), 2u);
  EXPECT_FALSE(table->has_forward);
  // A chord counts its length once, so voice 1 totals 2 + 2 and not 6.
  EXPECT_EQ(voice_totals(s), (std::vector<std::pair<std::string, std::int64_t>>{{"1", 4}, {"2", 4}}));
  EXPECT_EQ(lowest_voice_number(s), 1);
}

TEST(BarEvents, BarsWithoutATable) {
  struct Case {
    const char* what;
    std::vector<MeasureElement> elements;
  };
  Note grace = sung("C", 5, 1);
  grace.grace = true;
  // Each case must yield no table. The direction is refused for standing between notes; outside
  // them, as in the test above, it does no harm.
  const std::vector<Case> cases = {
      {"no notes", {Barline{}}},
      {"a direction between notes", {sung("C", 5, 2), Direction{}, sung("D", 5, 2)}},
      {"a grace note", {grace, sung("D", 5, 2)}},
      {"a chord member of another voice", {sung("C", 5, 2), sung("E", 5, 2, "2", true)}},
      {"a chord member on another staff", {sung("C", 5, 2), sung("E", 5, 2, "1", true, 2)}},
      {"a rest chorded onto a note, riders off", {sung("C", 5, 2), testing::rest(2, "half", "1", 1)}},
  };
  // The case is copied because its last variant is finished here: rest has no chord argument, so
  // the flag is set on the copy's second element.
  for (Case c : cases) {
    if (c.what == std::string("a rest chorded onto a note, riders off")) std::get<Note>(c.elements[1]).chord = true;
    Measure m;
    m.elements = c.elements;
    EXPECT_FALSE(read_bar_events(m, false)) << c.what;
  }
}

TEST(BarEvents, RiderRestAndForward) {
  Measure m;
  Note rider = testing::rest(2, "half", "5", 2);
  rider.chord = true;
  // The C4 lasts from 0 to 4 and the rider shares its onset without moving the cursor. The forward
  // then leads to 6, where the D4 starts.
  m.elements = {stemmed("C", 4, 4, StemDirection::up, "5", false, 2), rider, Forward{2},
                sung("D", 4, 2, "6", false, 2)};
  const std::optional<BarEvents> table = read_bar_events(m, true);
  ASSERT_TRUE(table);
  // Index 0 is the first staff present, not staff number 1: these notes are all on staff 2.
  const StaffEvents& s = table->staffs[0];
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.riders, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.events[1].onset, 0);
  EXPECT_EQ(s.events[1].length, 2);
  EXPECT_FALSE(table->notes[0][1][0].chord);
  EXPECT_EQ(s.events[2].onset, 6);
  EXPECT_TRUE(table->has_forward);
  // Voice 5 totals 4, so neither the rider's 2 nor the forward's 2 is added.
  EXPECT_EQ(voice_totals(s), (std::vector<std::pair<std::string, std::int64_t>>{{"5", 4}, {"6", 2}}));
  EXPECT_EQ(lowest_voice_number(s), 5);
  StaffEvents words = s;
  // A name counts as a number only as a whole, so a leading digit as in "1a" is not enough.
  words.voices = {"x", "x", "1a"};
  EXPECT_FALSE(lowest_voice_number(words));
}

TEST(TupletBrackets, Grouping) {
  using Texts = std::optional<std::vector<std::string>>;
  const TupletEvent triplet{2, 3, 2, true};
  const TupletEvent plain{2, 0, 0, false};
  struct Case {
    const char* what;
    std::vector<TupletEvent> events;
    Texts texts;
  };
  // The answer has one text per event, empty where no bracket starts or stops, or is missing for
  // the entire line if one group fails. Lengths 2 + 2 + 2 and 4 + 2 both close at 6. A length of 1
  // at 3 to 2 would be written as 1.5, not a whole number.
  const std::vector<Case> cases = {
      {"three triplet eighths at 6 per quarter",
       {triplet, triplet, triplet},
       std::vector<std::string>{"start", "", "stop"}},
      {"a triplet at 3 per quarter", {{1, 3, 2, true}, {1, 3, 2, true}, {1, 3, 2, true}}, std::nullopt},
      {"a triplet quarter and eighth", {{4, 3, 2, true}, triplet}, std::vector<std::string>{"start", "stop"}},
      {"two groups with a plain note between",
       {triplet, triplet, triplet, plain, triplet, triplet, triplet},
       std::vector<std::string>{"start", "", "stop", "", "start", "", "stop"}},
      {"a plain note inside a group", {triplet, plain, triplet, triplet}, std::nullopt},
      {"a group of one", {{2, 1, 1, true}}, std::nullopt},
      {"a group left open", {triplet, triplet}, std::nullopt},
      {"no tuplets", {plain, plain}, std::vector<std::string>{"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(tuplet_bracket_types(c.events), c.texts) << c.what;
}

TEST(TupletBrackets, MarkingKeepsTheFirstBracketStyle) {
  std::vector<std::vector<Note>> line;
  for (int k = 0; k < 3; ++k) {
    Note n = sung("C", 5, 2);
    n.time_modification = TimeModification{3, 2};
    // The middle note wrongly carries a stop as well, so marking has something to remove while it
    // keeps the style of the first bracket.
    n.notations.tuplets.push_back(Tuplet{k == 0 ? "start" : "stop", "yes", ""});
    line.push_back({n});
  }
  mark_tuplet_brackets(line);
  ASSERT_EQ(line[0][0].notations.tuplets.size(), 1u);
  EXPECT_EQ(line[0][0].notations.tuplets[0].type, "start");
  EXPECT_EQ(line[0][0].notations.tuplets[0].bracket, "yes");
  EXPECT_TRUE(line[1][0].notations.tuplets.empty());
  EXPECT_EQ(line[2][0].notations.tuplets[0].type, "stop");
  // A line that does not group keeps what it had.
  std::vector<std::vector<Note>> open = {line[0], line[1]};
  // Two of three triplet notes leave the group open. The earlier marking emptied this note's list,
  // so a size of 1 shows that the stop added here survived.
  open[1][0].notations.tuplets.push_back(Tuplet{"stop", "", ""});
  mark_tuplet_brackets(open);
  EXPECT_EQ(open[1][0].notations.tuplets.size(), 1u);
}

}  // namespace
}  // namespace kyv::musicxml::stem_voices
