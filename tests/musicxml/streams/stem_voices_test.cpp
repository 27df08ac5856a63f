/*
 * Checks how a staff written in overrunning or mixed voices is separated into an upper and a lower
 * line by its stems. The tests follow the work in layers: read_bar_events turns a measure into a
 * table of events, classify_staff picks a rule and a line for each event or note head, and
 * voice_bar writes the measure anew. The rules are fed hand-made tables from staff_of, so they can
 * fail apart from the reader, while the relayout tests pass whole measures and compare them as
 * layout_of strings. voice_bar changes its measure in place, so a bar needed afterwards is copied
 * before the call.
 */
#include "musicxml/streams/stem_voices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "choir_fixtures.hpp"
#include "scores.hpp"

namespace kyv::musicxml::stem_voices {
namespace stem_voices_test {
namespace {

using testing::sung;

// Voice, chord and staff default to a plain note of voice 1 on staff 1. The note type stays as
// sung gives it; on_staff sets one for the bars that are validated.
Note stemmed(const std::string& step, std::int32_t octave, std::int64_t duration, StemDirection stem,
             const std::string& voice = "1", bool chord = false, std::int32_t staff = 1) {
  Note n = sung(step, octave, duration, voice, chord, staff);
  n.stem = stem;
  return n;
}

TEST(BarEvents, PitchNumbers) {
  // The number is twelve per octave plus the step's semitone plus the alteration: C4 is 4 * 12 + 0
  // = 48, B3 is 36 + 11 = 47. That lies twelve below the MIDI key number.
  EXPECT_EQ(pitch_number(Pitch{"C", std::nullopt, 4}), 48);
  EXPECT_EQ(pitch_number(Pitch{"C", 1, 4}), 49);
  EXPECT_EQ(pitch_number(Pitch{"B", std::nullopt, 3}), 47);
  // A pitch with an empty step still gets a number, with the same 11 that B has.
  EXPECT_EQ(pitch_number(Pitch{"", std::nullopt, 0}), 11);
}

TEST(BarEvents, TwoVoicesAfterABackup) {
  Measure m;
  m.elements = {Direction{},
                stemmed("E", 5, 2, StemDirection::up),
                stemmed("C", 5, 2, StemDirection::up, "1", true),
                stemmed("D", 5, 2, StemDirection::up),
                Backup{4},
                stemmed("A", 4, 4, StemDirection::down, "2"),
                Barline{}};
  const std::optional<BarEvents> table = read_bar_events(m, true);
  ASSERT_TRUE(table);
  // Positions count all elements of the measure: the direction is 0, so the first note is 1, and
  // A4 behind the backup is 5.
  EXPECT_EQ(table->first_note, 1u);
  EXPECT_EQ(table->last_note, 5u);
  ASSERT_EQ(table->staffs.size(), 1u);
  const StaffEvents& s = table->staffs[0];
  // E5 and C5 form one event, so four notes make three events. Its stems list has one entry per
  // head, 1 meaning up.
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.events[0].stems, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(s.events[0].top_pitch, 64);
  // The two upper events move the time to 2 + 2 = 4 and the backup of 4 returns it to 0.
  EXPECT_EQ(s.events[2].onset, 0);
  EXPECT_EQ(table->notes[0][0].size(), 2u);
  EXPECT_FALSE(table->has_forward);
  // A chord adds its length once: voice 1 has 2 + 2 = 4 although three of its notes last 2.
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
  const std::vector<Case> cases = {
      {"no notes", {Barline{}}},
      {"a direction between notes", {sung("C", 5, 2), Direction{}, sung("D", 5, 2)}},
      {"a grace note", {grace, sung("D", 5, 2)}},
      {"a chord member of another voice", {sung("C", 5, 2), sung("E", 5, 2, "2", true)}},
      {"a chord member on another staff", {sung("C", 5, 2), sung("E", 5, 2, "1", true, 2)}},
      {"a rest chorded onto a note, riders off", {sung("C", 5, 2), testing::rest(2, "half", "1", 1)}},
  };
  // Case is taken by value because the next line alters its elements. testing::rest is given no
  // chord flag in the list, so the rest is chorded here, for the one case that needs it.
  for (Case c : cases) {
    if (c.what == std::string("a rest chorded onto a note, riders off")) std::get<Note>(c.elements[1]).chord = true;
    Measure m;
    m.elements = c.elements;
    // Riders are off throughout. For the last case this is what counts: RiderRestAndForward gets a
    // table for a rest chorded onto a note by passing true.
    EXPECT_FALSE(read_bar_events(m, false)) << c.what;
  }
}

TEST(BarEvents, RiderRestAndForward) {
  Measure m;
  Note rider = testing::rest(2, "half", "5", 2);
  rider.chord = true;
  // The rest hangs on C4 as a chord member but is shorter, 2 against 4. The forward then leaves a
  // hole from 4 to 6 before voice 6 enters.
  m.elements = {stemmed("C", 4, 4, StemDirection::up, "5", false, 2), rider, Forward{2},
                sung("D", 4, 2, "6", false, 2)};
  const std::optional<BarEvents> table = read_bar_events(m, true);
  ASSERT_TRUE(table);
  const StaffEvents& s = table->staffs[0];
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.riders, (std::vector<bool>{false, true, false}));
  // The rider becomes an event of its own that shares its note's onset and keeps its own length.
  // Its chord flag is cleared in the table, as it no longer follows another note.
  EXPECT_EQ(s.events[1].onset, 0);
  EXPECT_EQ(s.events[1].length, 2);
  EXPECT_FALSE(table->notes[0][1][0].chord);
  EXPECT_EQ(s.events[2].onset, 6);
  EXPECT_TRUE(table->has_forward);
  // Neither the rider nor the forward counts: voice 5 totals 4, not 6, and voice 6 has just its
  // note of 2.
  EXPECT_EQ(voice_totals(s), (std::vector<std::pair<std::string, std::int64_t>>{{"5", 4}, {"6", 2}}));
  EXPECT_EQ(lowest_voice_number(s), 5);
  StaffEvents words = s;
  // A name counts as a number only as a whole: "1a" is not read as 1, so this staff has no lowest
  // number.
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
  // Three triplet eighths of 2 fill 6, the time of two plain eighths of 3; a triplet quarter of 4
  // and an eighth of 2 fill the same 6, so two events can close a group. At a length of 1 the
  // plain eighth would be 1.5, no whole number, and the line gets no answer. No answer (nullopt)
  // differs from a list of empty marks, which says that the line was read and has no tuplets.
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
    // The marks go in as start, stop, stop, so the middle one is wrong for a group of three, and
    // all have the bracket style "yes".
    n.notations.tuplets.push_back(Tuplet{k == 0 ? "start" : "stop", "yes", ""});
    line.push_back({n});
  }
  // The marks are set anew from the lengths: the stray stop on the second note goes, while the
  // style of the first bracket is carried over.
  mark_tuplet_brackets(line);
  ASSERT_EQ(line[0][0].notations.tuplets.size(), 1u);
  EXPECT_EQ(line[0][0].notations.tuplets[0].type, "start");
  EXPECT_EQ(line[0][0].notations.tuplets[0].bracket, "yes");
  EXPECT_TRUE(line[1][0].notations.tuplets.empty());
  EXPECT_EQ(line[2][0].notations.tuplets[0].type, "stop");
  // A line that does not group keeps what it had.
  std::vector<std::vector<Note>> open = {line[0], line[1]};
  // Two of three triplet notes leave the group open. The old marks may therefore be cleared only
  // once the grouping has succeeded, or this stop would be lost.
  open[1][0].notations.tuplets.push_back(Tuplet{"stop", "", ""});
  mark_tuplet_brackets(open);
  EXPECT_EQ(open[1][0].notations.tuplets.size(), 1u);
}

// --- The stem-line rules over hand-made event tables.

constexpr std::int32_t kRest = std::numeric_limits<std::int32_t>::min();

// One event in short form. For a note or chord, stems runs parallel to pitches, one entry per
// head, 1 for up and 2 for down; for a rest both stay empty.
struct Ev {
  std::int64_t onset;
  std::int64_t length;
  std::vector<std::int32_t> pitches;  // empty for a rest
  std::vector<std::int32_t> stems;
  std::string voice = "1";
  bool rider = false;
};

StaffEvents staff_of(const std::vector<Ev>& evs) {
  StaffEvents s;
  s.staff = 1;
  // The riders list is filled for all events or for none: it stays empty on a staff without riders
  // and otherwise runs parallel to events.
  const bool riders = std::any_of(evs.begin(), evs.end(), [](const Ev& e) { return e.rider; });
  for (const Ev& e : evs) {
    const bool rest = e.pitches.empty();
    BarEvent b;
    b.onset = e.onset;
    b.length = e.length;
    b.pitches = rest ? std::vector<std::int32_t>{kRest} : e.pitches;
    b.stems = rest ? std::vector<std::int32_t>{0} : e.stems;
    b.top_pitch = *std::max_element(b.pitches.begin(), b.pitches.end());
    s.events.push_back(b);
    s.voices.push_back(e.voice);
    s.rests.push_back(rest);
    if (riders) s.riders.push_back(e.rider);
  }
  return s;
}

// Takes pointers to the switches to turn off, so a case names just what it changes and the others
// keep their defaults. The second may be left null.
StemSwitches switches_without(bool StemSwitches::*off1, bool StemSwitches::*off2 = nullptr) {
  StemSwitches s;
  s.*off1 = false;
  if (off2) s.*off2 = false;
  return s;
}

TEST(StemLineRules, ClassifyStaff) {
  constexpr std::int32_t U = 1, D = 2;
  struct Case {
    const char* what;
    std::vector<Ev> events;
    std::int64_t bar;
    StemSwitches switches;
    StaffVerdict verdict;
  };
  // In an assignment the pairs read {event, line}, with 0 for the upper line and 1 for the lower.
  auto events_rule = [](LineRule r, LineAssignment a) { return StaffVerdict{r, std::move(a), {}, 0, 0}; };
  // Used where a chord is judged head by head: the outer list runs over the events, the inner over
  // the heads of each, so {0, 1} sends one head up and the other down.
  auto heads_rule = [](LineRule r, HeadLines h) { return StaffVerdict{r, {}, std::move(h), 0, 0}; };
  // All four events are in voice 1 and last 4 together in a bar of 2; by their stems each line
  // gets 1 + 1 = 2.
  const std::vector<Ev> two_columns = {{0, 1, {64}, {U}}, {0, 1, {60}, {D}}, {1, 1, {65}, {U}}, {1, 1, {59}, {D}}};
  // Equal pitches cannot tell which note is the upper one, so the outcome hangs on the
  // unison_by_stem switch.
  const std::vector<Ev> unison = {{0, 2, {60}, {U}}, {0, 2, {60}, {D}}};
  const std::vector<Ev> split_chord = {{0, 2, {64, 60}, {U, D}}, {2, 2, {65}, {U}}, {2, 2, {57}, {D}, "2"}};
  // Each voice fills the bar of 4 but changes sides halfway. By stems the upper line is 67 then
  // 65, the lower 59 then 60.
  const std::vector<Ev> crossed = {
      {0, 2, {67}, {U}}, {2, 2, {60}, {D}}, {0, 2, {59}, {D}, "2"}, {2, 2, {65}, {U}, "2"}};
  const std::vector<Ev> rest_under_chord = {{0, 2, {67, 60}, {U, D}}, {2, 2, {69}, {U}}, {2, 2, {}, {}, "2"}};
  // The rider rest fills the first half of the lower line and 60 the second, while 67 and 69 tile
  // the upper.
  const std::vector<Ev> rider = {
      {0, 2, {67}, {U}}, {0, 2, {}, {}, "1", true}, {2, 2, {69}, {U}}, {2, 2, {60}, {D}, "2"}};
  std::vector<Ev> rider_short = rider;
  // With the last note cut to 1 the lower line reaches 2 + 1 = 3 of 4, so the rider rule must not
  // apply.
  rider_short[3].length = 1;
  // An upper line that repeats its first note once too often over a held lower note.
  const std::vector<Ev> echo = {{0, 1, {67}, {U}}, {1, 1, {67}, {U}}, {2, 1, {69}, {U}},
                                {3, 1, {71}, {U}}, {4, 1, {72}, {U}}, {0, 4, {60}, {D}, "2"}};
  // The upper voice lasts 5 in a bar of 4, and both 67 and 72 are repeated. Leaving out either
  // would make it fit, so there is no single answer. In echo just one pitch repeats, and its
  // verdict leaves event 0 out.
  const std::vector<Ev> two_echoes = {{0, 1, {67}, {U}},     {1, 1, {67}, {U}}, {2, 1, {69}, {U}},
                                      {3, 1, {72}, {U}},     {4, 1, {72}, {U}}, {0, 3, {60}, {D}, "2"},
                                      {3, 1, {59}, {D}, "2"}};

  // A default verdict means that nothing had to be done, while unresolved means that trouble was
  // seen and no rule settled it. The rest cases turn on sums: where rests make up the upper line,
  // 67 gives 2 and the rest 2, which fills 4; with a rest of 1 the line stops at 3 and the rule is
  // refused.
  const std::vector<Case> cases = {
      {"one voice that fits", {{0, 4, {67}, {U}}}, 4, {}, StaffVerdict{}},
      {"two columns of two in one overrun voice",
       two_columns,
       2,
       {},
       events_rule(LineRule::voices_by_stem, {{0, 0}, {1, 1}, {2, 0}, {3, 1}})},
      {"a unison column, unisons not raised", unison, 2, switches_without(&StemSwitches::unison_by_stem),
       events_rule(LineRule::unresolved, {})},
      {"a unison column, up stem raised", unison, 2, {}, events_rule(LineRule::voices_by_stem, {{0, 0}, {1, 1}})},
      {"a chord of both stems that fits",
       split_chord,
       4,
       {},
       heads_rule(LineRule::chord_or_column_by_stem, {{0, 1}, {0}, {1}})},
      {"a chord of both stems under a held upper note",
       {{0, 4, {67}, {U}}, {0, 2, {64, 60}, {U, D}, "2"}, {2, 2, {59}, {D}, "2"}},
       4,
       {},
       heads_rule(LineRule::chord_settles, {{0}, {1, 1}, {1}})},
      {"the same, chords not settled",
       {{0, 4, {67}, {U}}, {0, 2, {64, 60}, {U, D}, "2"}, {2, 2, {59}, {D}, "2"}},
       4,
       switches_without(&StemSwitches::chord_settles),
       events_rule(LineRule::unresolved, {})},
      {"a rest in a split column",
       {{0, 2, {67}, {U}}, {2, 2, {}, {}}, {0, 4, {60}, {D}, "2"}},
       4,
       {},
       events_rule(LineRule::rest_by_time, {{0, 0}, {2, 1}, {1, 0}})},
      {"a rest under both lines",
       {{0, 4, {67}, {U}}, {0, 4, {60}, {D}, "2"}, {0, 4, {}, {}, "3"}},
       4,
       {},
       events_rule(LineRule::unresolved, {})},
      {"an overrun voice whose rests make up the upper line",
       {{0, 2, {67}, {U}}, {0, 2, {60}, {D}}, {2, 2, {59}, {D}}, {2, 2, {}, {}}},
       4,
       {},
       events_rule(LineRule::rest_fills_line, {{0, 0}, {1, 1}, {2, 1}, {3, 0}})},
      {"rests that do not make up the short line",
       {{0, 2, {67}, {U}}, {0, 2, {60}, {D}}, {2, 2, {59}, {D}}, {2, 1, {}, {}}},
       4,
       {},
       events_rule(LineRule::unresolved, {})},
      {"an echo on the upper line",
       echo,
       4,
       {},
       events_rule(LineRule::echo_in_column, {{5, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})},
      {"two echo candidates", two_echoes, 4, {}, events_rule(LineRule::unresolved, {})},
      {"an echo, echoes off", echo, 4, switches_without(&StemSwitches::echo_in_column),
       events_rule(LineRule::unresolved, {})},
      {"a unison pair in a lone chord of an overrun voice",
       {{0, 4, {72}, {U}}, {0, 2, {60}, {D}}, {2, 2, {64, 64}, {U, D}}},
       4,
       {},
       StaffVerdict{LineRule::twin_in_chord, {{0, 0}, {1, 1}, {2, 1}}, {}, 2, 0}},
      {"crossed voices on a staff with its own words",
       crossed,
       4,
       {},
       events_rule(LineRule::crossed_by_stem, {{0, 0}, {2, 1}, {1, 1}, {3, 0}})},
      {"crossed voices, not asked", crossed, 4, switches_without(&StemSwitches::crossed_by_stem),
       heads_rule(LineRule::chord_or_column_by_stem, {{0}, {1}, {1}, {0}})},
      {"a rest beside a chord of both stems",
       rest_under_chord,
       4,
       {},
       heads_rule(LineRule::timed_heads, {{0, 1}, {0}, {1}})},
      {"the same without the chord and column rungs", rest_under_chord, 4,
       switches_without(&StemSwitches::chord_by_stem, &StemSwitches::column_by_stem),
       heads_rule(LineRule::timed_heads, {{0, 1}, {0}, {1}})},
      {"the same, timed heads off", rest_under_chord, 4,
       switches_without(&StemSwitches::chord_by_stem, &StemSwitches::timed_heads), StaffVerdict{}},
      {"a rider rest under the upper line",
       rider,
       4,
       {},
       events_rule(LineRule::rider_rest_line, {{0, 0}, {1, 1}, {2, 0}, {3, 1}})},
      {"a rider rest whose lines do not tile", rider_short, 4, {}, events_rule(LineRule::unresolved, {})},
  };
  // The whole verdict is compared, so an unresolved case must also come back with no lines left in
  // it.
  for (const Case& c : cases) EXPECT_EQ(classify_staff(staff_of(c.events), c.bar, c.switches), c.verdict) << c.what;
}

TEST(StemLineRules, LinesByStemReadsColumnsOfOneAndTwo) {
  const StaffEvents three = staff_of({{0, 1, {67}, {1}}, {0, 1, {64}, {1}}, {0, 1, {60}, {2}}});
  // All three events start at 0, and a column of three cannot be dealt out to two lines.
  EXPECT_FALSE(lines_by_stem(three, {0, 1, 2}));
  EXPECT_FALSE(lines_by_stem(three, {0, 1, 2}).has_value());
  // The second argument selects events by index, so the same table yields a column of two. The
  // expected assignment lists them in the order asked for, 2 before 0.
  const std::optional<StemLines> two = lines_by_stem(three, {2, 0});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->assignment, (LineAssignment{{2, 1}, {0, 0}}));
  EXPECT_EQ(two->total_upper, 1);
  EXPECT_EQ(two->total_lower, 1);
  // Selecting no events succeeds with an empty assignment; it is not the failure that nullopt
  // reports.
  const std::optional<StemLines> none = lines_by_stem(three, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->assignment.empty());
  EXPECT_FALSE(lines_by_stem(staff_of({{0, 1, {60, 64}, {1, 2}}}), {0}));  // mixed stems alone
  EXPECT_FALSE(lines_by_stem(staff_of({{0, 1, {60}, {0}}}), {0}));         // no stem
}

TEST(StemLineRules, LinesKeepTimeAllowGapsButNoOverlap) {
  // The upper line sounds from 0 to 1 and from 2 to 4, with a gap between that is allowed; the
  // lower is held from 0 to 4.
  const StaffEvents s = staff_of({{0, 1, {67}, {1}}, {2, 2, {69}, {1}}, {0, 4, {60}, {2}}});
  EXPECT_TRUE(lines_keep_time(s.events, {{0}, {0}, {1}}, 4));
  EXPECT_FALSE(lines_keep_time(s.events, {{0}, {0}, {0}}, 4));  // overlap, and the lower line is empty
  EXPECT_FALSE(lines_keep_time(s.events, {{0}, {0}, {1}}, 3));  // past the bar
}

// --- The bar re-laid out by its stem lines.

Note on_staff(const std::string& step, std::int32_t octave, std::int64_t duration, StemDirection stem,
              const std::string& voice, std::int32_t staff, bool chord = false) {
  Note n = stemmed(step, octave, duration, stem, voice, chord, staff);
  // The lengths are in quarters here: 4 is a whole note and 2 a half.
  n.type = duration == 4 ? "whole" : duration == 2 ? "half" : "quarter";
  return n;
}

Attributes two_staff_head() {
  // clef_attributes covers the first staff; the count of staves and the bass clef for staff 2 are
  // added, since the bar uses both.
  Attributes a = testing::clef_attributes(1, "G", 2);
  a.staves = 2;
  a.clefs.push_back(Clef{2, "F", 4, std::nullopt});
  return a;
}

// Staff 1 written as one voice whose columns overrun the bar; staff 2 as two
// written voices.
std::vector<MeasureElement> overrun_bar(std::int64_t lower_voice_length) {
  // Staff 1 writes 2 + 2 + 2 + 2 = 8 into voice 1, twice the bar, held in place by the backups of
  // 2. The backups of 4 return to the start for each voice of staff 2. With lower_voice_length 2,
  // voice 6 stops halfway through the bar.
  return {two_staff_head(),
          on_staff("E", 5, 2, StemDirection::up, "1", 1),
          Backup{2},
          on_staff("C", 5, 2, StemDirection::down, "1", 1),
          on_staff("F", 5, 2, StemDirection::up, "1", 1),
          Backup{2},
          on_staff("A", 4, 2, StemDirection::down, "1", 1),
          Backup{4},
          on_staff("C", 3, 4, StemDirection::none, "5", 2),
          Backup{4},
          on_staff("E", 3, lower_voice_length, StemDirection::none, "6", 2),
          Barline{"right", "light-heavy", {}, {}}};
}

// What a rewritten bar reads as: "N<step><octave>v<voice>" per note (a
// leading "+" for a chord member), "B<n>" and "F<n>" for backups and forwards.
std::string layout_of(const Measure& m) {
  // Each element adds a word, "other" included, so one that is lost, added or moved changes the
  // string. Note lengths and staves are not shown, so the string alone does not prove them right.
  std::string out;
  for (const MeasureElement& e : m.elements) {
    if (!out.empty()) out += ' ';
    if (const Note* n = std::get_if<Note>(&e))
      out += std::string(n->chord ? "+" : "") + (n->pitch ? n->pitch->step + std::to_string(n->pitch->octave) : "R") +
             "v" + n->voice;
    else if (const Backup* b = std::get_if<Backup>(&e))
      out += "B" + std::to_string(b->duration);
    else if (const Forward* f = std::get_if<Forward>(&e))
      out += "F" + std::to_string(f->duration);
    else if (std::holds_alternative<Attributes>(e))
      out += "attributes";
    else if (std::holds_alternative<Barline>(e))
      out += "barline";
    else
      out += "other";
  }
  return out;
}

TEST(BarRelayout, OverrunStaffBesideTwoFullVoices) {
  Measure m;
  m.number = "1";
  m.elements = overrun_bar(4);
  ASSERT_TRUE(voice_bar(m, 4, StemSwitches{}));
  EXPECT_EQ(layout_of(m), "attributes E5v1 F5v1 B4 C5v2 A4v2 B4 C3v5 B4 E3v6 barline");
  EXPECT_TRUE(testing::validates(std::vector<Measure>{m}, "a bar re-laid out by its stem lines"));

  Measure short_voice;
  short_voice.elements = overrun_bar(2);
  // The copy shows that a refused bar is left as it was: voice 6 fills only 2 of 4, and staff 1
  // must not be rewritten on its own.
  const Measure before = short_voice;
  EXPECT_FALSE(voice_bar(short_voice, 4, StemSwitches{}));
  EXPECT_EQ(layout_of(short_voice), layout_of(before));

  Measure with_forward;
  with_forward.elements = overrun_bar(2);
  // The forward goes in before the closing bar line and brings voice 6 up to 4, yet the bar is
  // refused all the same.
  with_forward.elements.insert(with_forward.elements.end() - 1, Forward{2});
  EXPECT_FALSE(voice_bar(with_forward, 4, StemSwitches{}));

  Measure m2;
  m2.elements = overrun_bar(4);
  // These elements are accepted with a length of 4, so the refusal comes from the bar length of 0
  // alone.
  EXPECT_FALSE(voice_bar(m2, 0, StemSwitches{}));
}

TEST(BarRelayout, ChordSplitHeadByHeadKeepsTheVoiceNumbers) {
  Measure m;
  m.number = "1";
  m.elements = {testing::clef_attributes(1, "G", 2),
                on_staff("E", 5, 2, StemDirection::up, "5", 1),
                on_staff("C", 5, 2, StemDirection::down, "5", 1, true),
                on_staff("F", 5, 2, StemDirection::up, "5", 1),
                Backup{2},
                on_staff("A", 4, 2, StemDirection::down, "6", 1)};
  ASSERT_TRUE(voice_bar(m, 4, StemSwitches{}));
  // The upper line takes the staff's lowest number, 5, and the lower line the next. C5 loses its
  // "+" because it now opens a line instead of following E5.
  EXPECT_EQ(layout_of(m), "attributes E5v5 F5v5 B4 C5v6 A4v6");
  EXPECT_TRUE(testing::validates(std::vector<Measure>{m}, "a chord split by its stems"));

  // A staff whose voices are no numbers cannot be given stem lines.
  Measure words;
  // These are the notes of the bar above with voices a and b, so the names alone cause the
  // refusal.
  words.elements = {
      on_staff("E", 5, 2, StemDirection::up, "a", 1), on_staff("C", 5, 2, StemDirection::down, "a", 1, true),
      on_staff("F", 5, 2, StemDirection::up, "a", 1), Backup{2}, on_staff("A", 4, 2, StemDirection::down, "b", 1)};
  EXPECT_FALSE(voice_bar(words, 4, StemSwitches{}));
}

TEST(BarRelayout, TimedLinesWriteTheirGapsAsForwards) {
  Note n = sung("C", 5, 1);
  // The entry reads {onset, length, notes}: a forward of 2 leads to the onset, the note lasts 1,
  // and a forward of 1 fills up to 4.
  EXPECT_EQ(line_elements({{2, 1, {n}}}, 4)->size(), 3u);
  Measure m;
  m.elements = *line_elements({{2, 1, {n}}}, 4);
  EXPECT_EQ(layout_of(m), "F2 C5v1 F1");
  EXPECT_FALSE(line_elements({{0, 2, {n}}, {1, 1, {n}}}, 4));  // overlaps itself
  EXPECT_FALSE(line_elements({{3, 2, {n}}}, 4));               // runs past the bar

  // A chord split by its stems whose lower line rests before its last beat.
  Measure gap;
  gap.number = "1";
  // The backup of 1 puts G4 at 3, while A4, split off the chord, ends at 2. The missing beat
  // between them becomes F1 in the lower line.
  gap.elements = {testing::clef_attributes(1, "G", 2),
                  on_staff("C", 5, 2, StemDirection::up, "1", 1),
                  on_staff("A", 4, 2, StemDirection::down, "1", 1, true),
                  on_staff("E", 5, 2, StemDirection::up, "1", 1),
                  Backup{1},
                  on_staff("G", 4, 1, StemDirection::down, "2", 1)};
  ASSERT_TRUE(voice_bar(gap, 4, StemSwitches{}));
  EXPECT_EQ(layout_of(gap), "attributes C5v1 E5v1 B4 A4v2 F1 G4v2");
  EXPECT_TRUE(testing::validates(std::vector<Measure>{gap}, "a timed line with a gap"));

  // A chord under a held upper note yields its heads to the lower line.
  Measure bar;
  bar.number = "1";
  // G5 and E5 already fill the upper line with 2 + 2, so the up stem of C5 finds no room there.
  // The chord stays whole, A4 keeping its "+", and the lower line adds up to 1 + 3 = 4.
  bar.elements = {testing::clef_attributes(1, "G", 2),
                  on_staff("G", 5, 2, StemDirection::up, "1", 1),
                  on_staff("E", 5, 2, StemDirection::up, "1", 1),
                  Backup{4},
                  on_staff("C", 5, 1, StemDirection::up, "2", 1),
                  on_staff("A", 4, 1, StemDirection::down, "2", 1, true),
                  on_staff("B", 4, 3, StemDirection::down, "2", 1)};
  ASSERT_TRUE(voice_bar(bar, 4, StemSwitches{}));
  EXPECT_EQ(layout_of(bar), "attributes G5v1 E5v1 B4 C5v2 +A4v2 B4v2");
  EXPECT_TRUE(testing::validates(std::vector<Measure>{bar}, "a settled chord"));
}

TEST(BarRelayout, RiderRestMovesToTheLowerLine) {
  Measure m;
  m.number = "1";
  Note rider = testing::rest(2, "half", "1", 1);
  rider.chord = true;
  m.elements = {testing::clef_attributes(1, "G", 2),
                on_staff("G", 5, 2, StemDirection::up, "1", 1),
                rider,
                on_staff("A", 5, 2, StemDirection::up, "1", 1),
                Backup{2},
                on_staff("C", 5, 2, StemDirection::down, "2", 1)};
  // Copied before the call because voice_bar rewrites m, and the same bar is tried again with the
  // rule off.
  Measure kept = m;
  ASSERT_TRUE(voice_bar(m, 4, StemSwitches{}));
  // The rest leaves G5 and opens voice 2 without a "+". Together with C5 it fills 2 + 2 = 4, so no
  // forward is needed.
  EXPECT_EQ(layout_of(m), "attributes G5v1 A5v1 B4 Rv2 C5v2");
  EXPECT_TRUE(testing::validates(std::vector<Measure>{m}, "a rider rest on its own line"));
  StemSwitches off;
  // With this rule off no other one takes the bar, and voice_bar refuses it.
  off.rider_rest_line = false;
  EXPECT_FALSE(voice_bar(kept, 4, off));
}
}  // namespace
}  // namespace stem_voices_test
}  // namespace kyv::musicxml::stem_voices
