// The Divisi Split: the columns and texture counts of a staff, the pair
// door, the measure split and its writing, the decision, and the ledger
// that pools a staff line's counts over the pages of a document.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "divisi_fixtures.hpp"
#include "fixtures.hpp"
#include "musicxml/streams/divisi.hpp"

namespace kyv::musicxml {
namespace divisi_test {
namespace {

using divisi::LedgerEntry;
using divisi::PageLedger;
using divisi::PairDoor;
using divisi::TextureCounts;
using testing::bar;
using testing::bar_elements;
using testing::counts_of;
using testing::voices_text;

constexpr std::int64_t kWhole = 16;  // a quarter is 4

// --- columns -------------------------------------------------------------

TEST(MeasureCells, OnlyNotesAndBackupsBetweenTheFirstAndLastNote) {
  Note grace = std::get<Note>(bar_elements("C5:4")[0]);
  grace.grace = true;
  Note drum = std::get<Note>(bar_elements("C5:4")[0]);
  drum.pitch.reset();
  drum.unpitched = Unpitched{"C", 5};
  Note no_length = std::get<Note>(bar_elements("C5:4")[0]);
  no_length.duration.reset();
  Note third_staff = std::get<Note>(bar_elements("C5:4")[0]);
  third_staff.staff = 3;
  struct Case {
    const char* what;
    MeasureElement middle;
  } cases[] = {
      {"a forward", Forward{4}},
      {"a direction", Direction{}},
      {"a barline", Barline{}},
      {"a grace note", grace},
      {"an unpitched note", drum},
      {"a note without duration", no_length},
      {"a note on a third staff", third_staff},
  };
  for (const Case& c : cases) {
    Measure m = bar("C5:4 D5:4");
    m.elements.insert(m.elements.begin() + 1, c.middle);
    EXPECT_FALSE(divisi::measure_cells(m)) << c.what;
  }
  Measure empty;
  empty.elements.emplace_back(Attributes{});
  EXPECT_FALSE(divisi::measure_cells(empty));

  // Marks outside the notes are no hindrance; the stretch is the notes'.
  Measure framed = bar("C5:4 D5:4");
  framed.elements.insert(framed.elements.begin(), MeasureElement(Attributes{}));
  framed.elements.emplace_back(Barline{});
  const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(framed);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->first_note, 1u);
  EXPECT_EQ(cells->last_note, 2u);
  EXPECT_EQ(cells->staves[0].size(), 2u);
}

TEST(MeasureCells, ABackupJoinsTheColumnAlreadyWrittenAtItsOnset) {
  std::vector<MeasureElement> e = bar_elements("C5:4 D5:4");
  e.emplace_back(Backup{8});
  for (MeasureElement& x : bar_elements("A4:8")) {
    std::get<Note>(x).voice = "2";
    e.push_back(x);
  }
  Measure m;
  m.elements = e;
  const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(m);
  ASSERT_TRUE(cells);
  const std::vector<divisi::Column>& c = cells->staves[0];
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].onset, 0);
  ASSERT_EQ(c[0].notes.size(), 2u);
  EXPECT_EQ(c[0].notes[0].pitch->step, "C");  // the first voice's note first
  EXPECT_EQ(c[0].notes[1].pitch->step, "A");
  EXPECT_EQ(c[1].onset, 4);

  const std::optional<divisi::MeasureCells> two = divisi::measure_cells(bar("C5:4+A4:4 D5:4", "E3:8"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->staves[0].size(), 2u);
  ASSERT_EQ(two->staves[1].size(), 1u);
  EXPECT_EQ(two->staves[1][0].onset, 0);
}

// --- texture counts ------------------------------------------------------

TEST(TextureCounts, ClueTable) {
  struct Case {
    const char* what;
    std::vector<std::string> bars;
    TextureCounts expected;
  } cases[] = {
      {"three single heads and one pair: one singer, only columns counted",
       {"C5:4 D5:4 E5:4 C5:4u+A4:4d"},
       {.events = 4, .contradicting = 1, .multi = 1, .headed = 1}},
      {"two single heads and two pairs: a duet bar",
       {"C5:4+A4:4 D5:4 E5:4 F5:4+D5:4"},
       {.events = 4, .duet = 4, .pair = 2, .multi = 2, .headed = 2}},
      {"a rest beside a head is no pair and no second head",
       {"C5:4+r:4 D5:4+B4:4 E5:4+C5:4 F5:4"},
       {.events = 4, .duet = 4, .pair = 2, .multi = 3, .headed = 2}},
      {"an octave is wide whatever the alteration, a seventh is not",
       {"C4:4+C5:4 B3:4+A4:4 C4:4+C#5:4 D4:4+D4:4"},
       {.events = 4, .duet = 4, .pair = 4, .wide = 2, .multi = 4, .headed = 4}},
      {"two written lengths",
       {"C5:4+A4:8 D5:4+C4:4 C5:4+C4:8"},
       {.events = 3, .duet = 3, .pair = 1, .twodur = 2, .wide = 1, .wide_twodur = 1, .multi = 3, .headed = 3}},
      {"a stack of one length",
       {"C5:4+A4:4+F4:4 D5:4+B4:4 E5:4+C5:8+A4:4"},
       {.events = 3, .duet = 3, .pair = 1, .stack = 1, .multi = 3, .headed = 3}},
      {"a held bar: singles struck while the whole note sounds",
       {"E5:4+C4:16 D5:4 C5:4 B4:4"},
       {.events = 4, .multi = 1, .held_events = 4, .held_pairs = 4, .held_wide = 3, .headed = 1}},
      {"a held bar: a single struck as the held note ends is alone",
       {"E5:4+C4:8 D5:4 C5:4 B4:4"},
       {.events = 4, .multi = 1, .held_events = 4, .held_pairs = 2, .held_wide = 2, .headed = 1}},
      {"a held bar with a stack",
       {"E5:4+C5:4+A4:4 D5:4+G4:8 C5:4 B4:4 A4:4 G4:4"},
       {.events = 6, .multi = 2, .held_events = 6, .held_pairs = 2, .held_stacks = 1, .headed = 2}},
      {"bars add up",
       {"C5:4+A4:4 D5:4+B4:4", "C5:4 D5:4 E5:4 C5:4+A4:4"},
       {.events = 6, .duet = 2, .pair = 2, .multi = 3, .headed = 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(counts_of(c.bars), c.expected) << c.what;

  // Grace and unpitched notes and forwards make a measure unreadable: nothing counted.
  Measure m = bar("C5:4+A4:4 D5:4+B4:4");
  m.elements.insert(m.elements.begin() + 2, MeasureElement(Forward{0}));
  EXPECT_FALSE(divisi::measure_cells(m));
}

TEST(TextureCounts, AColumnOfWholeNotesHasNoStemsToSetAgainst) {
  // C5+A4 written as the type says and as the stem join left them.
  struct Case {
    const char* what;
    const char* type;
    std::string column;
    std::uint64_t headed;
  } cases[] = {
      {"two whole notes without stems", "whole", "C5:16+A4:16", 0},
      {"two breves", "breve", "C5:16+A4:16", 0},
      {"a whole note read with a stem", "whole", "C5:16u+A4:16", 1},
      {"two half notes whose stems were not read", "half", "C5:8+A4:8", 1},
  };
  for (const Case& c : cases) {
    Measure m = bar(c.column);
    for (MeasureElement& e : m.elements)
      if (Note* n = std::get_if<Note>(&e)) n->type = c.type;
    const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(m);
    ASSERT_TRUE(cells) << c.what;
    TextureCounts counts;
    divisi::count_texture(counts, cells->staves[0]);
    EXPECT_EQ(counts.multi, 1u) << c.what;
    EXPECT_EQ(counts.headed, c.headed) << c.what;
  }
}

TEST(TextureCounts, DiatonicSteps) {
  const auto step = [](const std::string& text) {
    return divisi::diatonic_step(std::get<Note>(bar_elements(text)[0]));
  };
  EXPECT_EQ(step("C4:4"), 28);
  EXPECT_EQ(step("B3:4"), 27);
  EXPECT_EQ(step("C#5:4"), 35);
  EXPECT_FALSE(step("r:4"));
  Note odd = std::get<Note>(bar_elements("C4:4")[0]);
  odd.pitch->step = "H";
  EXPECT_FALSE(divisi::diatonic_step(odd));
  odd.pitch->step = "";
  EXPECT_FALSE(divisi::diatonic_step(odd));
}

// --- the pair door -------------------------------------------------------

TextureCounts half(std::uint64_t events, std::uint64_t duet, std::uint64_t pair, std::uint64_t stack = 0,
                   std::uint64_t held_events = 0, std::uint64_t held_pairs = 0) {
  TextureCounts c;
  c.events = events;
  c.duet = duet;
  c.pair = pair;
  c.stack = stack;
  c.held_events = held_events;
  c.held_pairs = held_pairs;
  return c;
}

TEST(PairDoor, RungsOfTheDoor) {
  const divisi::DoorFlags plain{true, true, false, true, true};
  divisi::DoorFlags fused = plain;
  fused.fused = true;
  divisi::DoorFlags no_lift = fused;
  no_lift.pair_sung_stack = false;
  divisi::DoorFlags no_held = plain;
  no_held.divisi_held_pair = false;
  const divisi::DoorFlags no_pair{false, true, false, true, true};
  const divisi::DoorFlags not_sole{true, false, false, true, true};

  const TextureCounts bounds = half(50, 15, 9);         // 30 % duet, 60 % pairs: every bound inclusive
  const TextureCounts short_duet = half(50, 14, 14);    // one duet column short
  const TextureCounts too_few = half(23, 23, 23);       // under min_events
  const TextureCounts stacked = half(100, 100, 94, 6);  // 6 % stacks
  const TextureCounts held = half(50, 10, 10, 0, 20, 20);
  const TextureCounts no_duet = half(30, 0, 0);
  struct Case {
    const char* what;
    TextureCounts upper, lower;
    divisi::DoorFlags flags;
    PairDoor expected;
  } cases[] = {
      {"at every bound", bounds, bounds, plain, PairDoor::texture},
      {"one half short of the duet share", bounds, short_duet, plain, PairDoor::refused},
      {"23 events", too_few, too_few, fused, PairDoor::refused},
      {"6 % stacks", stacked, stacked, plain, PairDoor::refused},
      {"6 % stacks, fused words lift the ceiling", stacked, stacked, fused, PairDoor::sung_stack},
      {"6 % stacks, fused but no lift", stacked, stacked, no_lift, PairDoor::refused},
      {"held bars bring both halves over", held, held, plain, PairDoor::held},
      {"held bars without the held rung", held, held, no_held, PairDoor::refused},
      {"no duet columns", no_duet, no_duet, plain, PairDoor::refused},
      {"no half of a pair, no counts", {}, {}, no_pair, PairDoor::not_pair},
      {"not sole", bounds, bounds, not_sole, PairDoor::not_sole},
  };
  for (const Case& c : cases)
    EXPECT_EQ(divisi::pair_door(LedgerEntry{{c.upper, c.lower}}, c.flags), c.expected) << c.what;

  EXPECT_STREQ(divisi::door_name(3), "sung-stack");
  EXPECT_STREQ(divisi::door_name(6), "?");
  EXPECT_TRUE(divisi::door_open(PairDoor::held));
  EXPECT_FALSE(divisi::door_open(PairDoor::refused));
}

// --- spelling rests -------------------------------------------------------

TEST(SpellLength, PlainAndDottedValuesLongestFirst) {
  using P = divisi::LengthPiece;
  struct Case {
    std::int64_t length, whole;
    std::vector<P> values;
  } cases[] = {
      {7, 16, {{6, "quarter", true}, {1, "16th", false}}},
      {12, 16, {{12, "half", true}}},
      {5, 16, {{4, "quarter", false}, {1, "16th", false}}},
      {1, 12, {{1, "", false}}},  // no eighth of 1.5 divisions
      {40, 16, {{24, "whole", true}, {16, "whole", false}}},
      {0, 16, {}},
      {-3, 16, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(divisi::spell_length(c.length, c.whole), c.values) << c.length;
}

// --- the measure split --------------------------------------------------

std::string split_text(Measure m, bool held_line = true, std::array<divisi::SplitSwitches, 2> sw = {},
                       bool one_part_once = true, bool by_stem = true) {
  const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(m);
  if (!cells) return "no cells";
  if (!divisi::split_measure(m, *cells, kWhole, held_line, sw, one_part_once, by_stem)) return "left";
  return voices_text(m);
}

TEST(SplitMeasure, PlansOfAStaff) {
  divisi::SplitSwitches once;
  once.write_once = true;
  divisi::SplitSwitches stems;
  stems.stems_by_singer = true;
  divisi::SplitSwitches unison;
  unison.unison = true;
  struct Case {
    const char* what;
    std::string upper;
    std::string expected;
    bool held_line = true;
    divisi::SplitSwitches sw = {};
    bool by_stem = true;
  } cases[] = {
      {"five single heads and a pair: one singer, the other rests the bar", "C5:4 D5:4 E5:4 F5:4 G5:4 A5:4+F5:4",
       "1: C5:4 D5:4 E5:4 F5:4 G5:4 A5:4+F5:4 | 2: r:24m"},
      {"a whole note held under moving quarters", "E5:4+C4:16 D5:4 C5:4 B4:4", "1: E5:4 D5:4 C5:4 B4:4 | 2: C4:16"},
      {"the same without the held line", "E5:4+C4:16 D5:4 C5:4 B4:4", "1: E5:4+C4:16 D5:4 C5:4 B4:4 | 2: r:16m", false},
      {"by pitch, and a lone head to both", "C5:4+A4:4 E4:4", "1: C5:4 E4:4 | 2: A4:4 E4:4"},
      {"a lone head written once", "C5:4+A4:4 E4:4", "1: C5:4 E4:4 | 2: A4:4 r:4h", true, once},
      {"a meeting on one pitch written once", "C5:4+A4:4 E4:4u+E4:4d", "1: C5:4 E4:4 | 2: A4:4 r:4h", true, once},
      {"by stem", "B3:4u+F#3:4u+B2:4d", "1: B3:4+F#3:4 | 2: B2:4"},
      {"by stem off", "B3:4u+F#3:4u+B2:4d", "1: B3:4 | 2: F#3:4+B2:4", true, {}, false},
      {"the shorter, higher group to the upper singer", "G4:12+E5:4", "1: E5:4 r:8 | 2: G4:12"},
      {"a line on down-stems goes to the lower singer", "C4:4d D4:4d E4:4d F4:4d+A3:4d",
       "2: C4:4 D4:4 E4:4 F4:4+A3:4 | 1: r:16m", true, stems},
      {"a line on mixed stems stays with the upper", "C4:4d D4:4u E4:4d F4:4d+A3:4d",
       "1: C4:4 D4:4 E4:4 F4:4+A3:4 | 2: r:16m", true, stems},
      // a rest chorded onto a head: where the stems part the singers, the
      // head is its stem's singer's and the rest the other's
      {"a down-stem head beside a rest", "C5:4u+A4:4d E4:4d+r:4 C5:4u+A4:4d", "1: C5:4 r:4 C5:4 | 2: A4:4 E4:4 A4:4",
       true, stems},
      {"an up-stem head beside a rest", "C5:4u+A4:4d r:4+E5:4u C5:4u+A4:4d", "1: C5:4 E5:4 C5:4 | 2: A4:4 r:4 A4:4",
       true, stems},
      {"a down-stem head beside a rest, stems not by singer", "C5:4u+A4:4d E4:4d+r:4 C5:4u+A4:4d",
       "1: C5:4 E4:4 C5:4 | 2: A4:4 r:4 A4:4"},
      {"unison into both voices", "C5:4 D5:4 B4:4 E5:4+C5:4",
       "1: C5:4 D5:4 B4:4 E5:4+C5:4 | 2: C5:4 D5:4 B4:4 E5:4+C5:4", true, unison},
      {"no unison in a bar that prints a rest", "C5:4 D5:4 r:4 E5:4+C5:4", "1: C5:4 D5:4 r:4 E5:4+C5:4 | 2: r:16m",
       true, unison},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_text(bar(c.upper), c.held_line, {c.sw, {}}, true, c.by_stem), c.expected) << c.what;
}

TEST(SplitMeasure, AHeadHeldUnderLaterColumnsIsNeverOneSingersLine) {
  // Most columns hold one head, but the G3 still sounds when the D4 and D3
  // start: one singer cannot sing them all, so the bar is dealt to two
  // lines, neither of which overlaps itself, with or without stems to go by.
  // Read as one singer, the upper line held the G3 under the D4.
  for (const bool by_stem : {false, true}) {
    divisi::SplitSwitches sw;
    sw.stems_by_singer = by_stem;
    Measure m = bar("E4:4+A3:4 r:4+G3:12d D4:2u r:2 D3:4u");
    const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(m);
    ASSERT_TRUE(cells);
    ASSERT_TRUE(divisi::split_measure(m, *cells, kWhole, true, {sw, {}}, true, true)) << by_stem;
    EXPECT_TRUE(testing::no_voice_overlaps(m.elements)) << voices_text(m);
    EXPECT_TRUE(testing::validates(m.elements, 1, "a held head")) << voices_text(m);
  }
}

TEST(SplitMeasure, TwoStavesGetVoicesOneTwoFiveSix) {
  Measure m = bar("C5:4+A4:4 D5:4+B4:4", "E3:4+C3:4 G3:4+G2:4");
  const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(m);
  ASSERT_TRUE(cells);
  ASSERT_TRUE(divisi::split_measure(m, *cells, kWhole, true, {}, true, true));
  EXPECT_EQ(voices_text(m), "1: C5:4 D5:4 | 2: A4:4 B4:4 | 5: E3:4 G3:4 | 6: C3:4 G2:4");
  EXPECT_TRUE(testing::validates(m.elements, 4, "two divided staves"));
  EXPECT_EQ(divisi::voice_name(1, 1), "6");
}

TEST(SplitMeasure, WritesOnsetByOnsetWithBackups) {
  Measure m = bar("C5:4+A4:8 D5:4");
  m.elements.insert(m.elements.begin(), MeasureElement(Attributes{}));
  m.elements.emplace_back(Barline{});
  const auto cells = divisi::measure_cells(m);
  ASSERT_TRUE(cells);
  ASSERT_TRUE(divisi::split_measure(m, *cells, kWhole, true, {}, true, true));
  ASSERT_EQ(m.elements.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<Attributes>(m.elements[0]));
  const auto note = [&](std::size_t i) { return std::get<Note>(m.elements[i]); };
  EXPECT_EQ(note(1).pitch->step, "C");
  EXPECT_EQ(note(1).voice, "1");
  EXPECT_EQ(std::get<Backup>(m.elements[2]).duration, 4);
  EXPECT_EQ(note(3).pitch->step, "A");
  EXPECT_EQ(note(3).voice, "2");
  EXPECT_FALSE(note(3).chord);
  EXPECT_EQ(std::get<Backup>(m.elements[4]).duration, 4);
  EXPECT_EQ(note(5).pitch->step, "D");
  EXPECT_EQ(note(5).voice, "1");
  EXPECT_TRUE(std::holds_alternative<Barline>(m.elements[6]));
}

TEST(SplitMeasure, EachVoiceOfATripletGetsItsOwnBracket) {
  // Three columns of triplet eighths (2 divisions each at 24 a whole), the
  // bracket on the leaders only, as the assembly writes chords.
  Measure m;
  for (int i = 0; i < 3; ++i)
    for (const char* step : {"C", "A"}) {
      Note n;
      n.chord = *step == 'A';
      n.pitch = Pitch{step, std::nullopt, *step == 'C' ? 5 : 4};
      n.duration = 2;
      n.voice = "1";
      n.staff = 1;
      n.type = "eighth";
      n.time_modification = TimeModification{3, 2};
      if (!n.chord && i != 1) n.notations.tuplets.push_back(Tuplet{i == 0 ? "start" : "stop", "yes", ""});
      m.elements.emplace_back(n);
    }
  const auto cells = divisi::measure_cells(m);
  ASSERT_TRUE(cells);
  ASSERT_TRUE(divisi::split_measure(m, *cells, 24, true, {}, true, true));
  std::map<std::string, std::string> brackets;
  for (const MeasureElement& e : m.elements)
    if (const Note* n = std::get_if<Note>(&e))
      brackets[n->voice] += (n->notations.tuplets.empty()
                                 ? "-"
                                 : n->notations.tuplets.front().type + ":" + n->notations.tuplets.front().bracket) +
                            " ";
  EXPECT_EQ(brackets["1"], "start:yes - stop:yes ");
  EXPECT_EQ(brackets["2"], "start:yes - stop:yes ");
}

TEST(SplitMeasure, LeavesTheMeasureWhenItCannotBeDealtOrWritten) {
  // A column struck while both singers still sound.
  std::vector<MeasureElement> busy = bar_elements("C5:8+A4:8");
  busy.emplace_back(Backup{4});
  for (const MeasureElement& e : bar_elements("D5:4")) busy.push_back(e);
  // The upper singer's half would need a forward after the lower's quarter.
  std::vector<MeasureElement> forward = bar_elements("r:12 D5:4");
  forward.emplace_back(Backup{16});
  for (const MeasureElement& e : bar_elements("C5:10+A4:4")) forward.push_back(e);
  for (const std::vector<MeasureElement>& elements : {busy, forward}) {
    Measure m;
    m.elements = elements;
    const std::string before = voices_text(m);
    EXPECT_EQ(split_text(m), "left") << before;
  }
}

// --- the decision --------------------------------------------------------

// n columns of narrow pairs, four to a bar.
std::vector<Measure> pair_bars(std::size_t n, const std::string& column = "C5:4+A4:4") {
  std::vector<Measure> bars;
  for (std::size_t i = 0; i < n; i += 4) {
    std::string text;
    for (std::size_t k = i; k < std::min(n, i + 4); ++k) text += (text.empty() ? "" : " ") + column;
    bars.push_back(bar(text));
  }
  return bars;
}

bool has_voice_two(const std::vector<Measure>& measures) {
  for (const Measure& m : measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e); n && n->voice == "2") return true;
  return false;
}

bool decide(std::vector<Measure>& measures, std::uint32_t flags, std::uint64_t half = PageLedger::kNoSlot,
            LedgerEntry* counts = nullptr, bool gathering = false, config::MusicXmlOptions o = {}) {
  return divisi::split_divisi(measures, kWhole, flags, half, counts, gathering, false, o);
}

TEST(SplitDivisi, ASungStaffOfPairs) {
  std::vector<Measure> short_staff = pair_bars(23);
  EXPECT_FALSE(decide(short_staff, divisi::kSung));
  EXPECT_FALSE(has_voice_two(short_staff));
  std::vector<Measure> staff = pair_bars(24);
  EXPECT_TRUE(decide(staff, divisi::kSung));
  EXPECT_TRUE(has_voice_two(staff));
  EXPECT_TRUE(testing::validates(staff, "a divided sung staff"));

  // A sung staff is not measured for stacks: a quarter of its columns stack three heads.
  std::vector<Measure> stacked(6, bar("C5:4+A4:4+F4:4 D5:4+B4:4 E5:4+C5:4 F5:4+D5:4"));
  std::vector<Measure> stacked_above = stacked;
  EXPECT_TRUE(decide(stacked, divisi::kSung));
  for (Measure& m : stacked_above) std::get<Note>(m.elements[3]).stem = StemDirection::up;
  for (Measure& m : stacked_above) std::get<Note>(m.elements[4]).stem = StemDirection::down;
  EXPECT_FALSE(decide(stacked_above, divisi::kAbove));  // 25 % stacks against 5
}

TEST(SplitDivisi, WordsAboveOnlyAskOnceTheStemsContradict) {
  std::vector<Measure> plain = pair_bars(24);
  EXPECT_FALSE(decide(plain, divisi::kAbove));
  EXPECT_FALSE(decide(plain, 0));
  std::vector<Measure> one_contradiction = pair_bars(24, "C5:4u+A4:4d");
  EXPECT_TRUE(decide(one_contradiction, divisi::kAbove));

  // 40 % octaves: over the one-staff ceiling of 25 %, under the braced part's 50 %.
  std::vector<Measure> wide;
  for (int i = 0; i < 5; ++i) wide.push_back(bar("C5:4u+C4:4d C5:4+A4:4 D5:4+B4:4 D5:4+D4:4 E5:4+C5:4"));
  std::vector<Measure> one_staff = wide;
  EXPECT_FALSE(decide(one_staff, divisi::kAbove));
  std::vector<Measure> braced;
  for (int i = 0; i < 5; ++i)
    braced.push_back(
        bar("C5:4+C4:4 C5:4+A4:4 D5:4+B4:4 D5:4+D4:4 E5:4+C5:4", "C4:4+C3:4 C4:4+A3:4 D4:4+B3:4 D4:4+D3:4 E4:4+C4:4"));
  std::vector<Measure> not_sole = braced;
  EXPECT_FALSE(decide(not_sole, 0));
  EXPECT_TRUE(decide(braced, divisi::kSole));
  EXPECT_EQ(voices_text(braced[0]),
            "1: C5:4 C5:4 D5:4 D5:4 E5:4 | 2: C4:4 A4:4 B4:4 D4:4 C5:4 | 5: C4:4 C4:4 D4:4 "
            "D4:4 E4:4 | 6: C3:4 A3:4 B3:4 D3:4 C4:4");
}

TEST(SplitDivisi, GatheringAddsCountsAndChangesNothing) {
  std::vector<Measure> measures = pair_bars(24);
  const std::vector<Measure> before = measures;
  LedgerEntry block;
  EXPECT_FALSE(decide(measures, divisi::kSung, 1, &block, true));
  EXPECT_EQ(voices_text(measures[0]), voices_text(before[0]));
  EXPECT_EQ(block.halves[0], TextureCounts{});
  EXPECT_EQ(block.halves[1].pair, 24u);  // a half brings its one staff into its own half

  LedgerEntry both;
  std::vector<Measure> two = {bar("C5:4+A4:4", "E3:4+C3:4 G3:4")};
  EXPECT_FALSE(decide(two, divisi::kSole, PageLedger::kNoSlot, &both, true));
  EXPECT_EQ(both.halves[0].pair, 1u);
  EXPECT_EQ(both.halves[1].events, 2u);
}

TEST(SplitDivisi, AHeldDoorSplitsAPartWhoseOwnTestFails) {
  // Each half alone fails (no words, no contradicting stems); the block
  // holds held bars that open the door.
  LedgerEntry block{{half(50, 10, 10, 0, 20, 20), half(50, 10, 10, 0, 20, 20)}};
  std::vector<Measure> measures = pair_bars(8);
  EXPECT_TRUE(decide(measures, divisi::kSole, 0, &block, false));
  EXPECT_TRUE(has_voice_two(measures));
  config::MusicXmlOptions no_held;
  no_held.divisi_held_pair = false;
  std::vector<Measure> refused = pair_bars(8);
  EXPECT_FALSE(decide(refused, divisi::kSole, 0, &block, false, no_held));
}

// One system of a bracketed pair prints too few columns for the texture to
// be read; a half whose stems part its two singers is split on them.
TEST(SplitDivisi, AShortPairHalfSplitsWhereItsStemsPartTheSingers) {
  const std::string opposed = "C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d";
  const std::string three_of_four = "C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4+A4:4";
  const std::string two_of_four = "C5:4u+A4:4d C5:4u+A4:4d C5:4+A4:4 C5:4+A4:4";
  const std::string shared = "C5:4u+A4:4u C5:4u+A4:4u C5:4u+A4:4u C5:4u+A4:4u";
  const std::string seven_of_ten =
      "C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4+A4:4 C5:4+A4:4 "
      "C5:4+A4:4";
  const std::string two_of_three = "C5:4u+A4:4d C5:4u+A4:4d C5:4+A4:4";
  // A rest beside a head has no second stem: three in three, not three in five.
  const std::string rests_beside = "C5:4u+A4:4d C5:4u+A4:4d E5:4u+r:4 C5:4u+A4:4d D5:4u+r:4";
  const std::string heads_beside = "C5:4u+A4:4d C5:4u+A4:4d E5:4u+C5:4u C5:4u+A4:4d D5:4u+B4:4u";
  const std::string lower_opposed = "E3:4u+C3:4d G3:4u+E3:4d E3:4u+C3:4d G3:4u+E3:4d";
  const std::string lower_shared = "E3:4d+C3:4d G3:4d+E3:4d E3:4d+C3:4d G3:4d+E3:4d";
  struct Case {
    const char* what;
    std::string upper_bar, lower_bar;
    std::size_t bars;
    bool upper_split, lower_split;
  } cases[] = {
      {"eight columns a staff, every one stemmed both ways", opposed, lower_opposed, 2, true, true},
      {"three in four stemmed both ways", three_of_four, lower_opposed, 2, true, true},
      {"two in four", two_of_four, lower_opposed, 3, false, true},
      // two heads a second apart, printed on two stems, are often read on one
      {"seven in ten", seven_of_ten, lower_opposed, 1, true, true},
      {"two in three", two_of_three, lower_opposed, 2, false, true},
      {"three in three, two rests beside heads", rests_beside, lower_opposed, 2, true, true},
      {"three in five, two pairs on one stem", heads_beside, lower_opposed, 2, false, true},
      {"three columns: too few stems", "C5:4u+A4:4d C5:4u+A4:4d C5:2u+A4:2d", "E3:4u+C3:4d G3:4u+E3:4d E3:2u+C3:2d", 1,
       false, false},
      {"one stem to a column above, both ways below", shared, lower_opposed, 2, false, true},
      {"both ways above, one stem to a column below", opposed, lower_shared, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Measure> upper(c.bars, bar(c.upper_bar));
    std::vector<Measure> lower(c.bars, bar(c.lower_bar));
    // The builder's probes gather both halves into the block first.
    LedgerEntry block;
    std::vector<Measure> probe_upper = upper;
    std::vector<Measure> probe_lower = lower;
    decide(probe_upper, divisi::kSole | divisi::kSung, 0, &block, true);
    decide(probe_lower, divisi::kSole | divisi::kAbove, 1, &block, true);
    EXPECT_EQ(decide(upper, divisi::kSole | divisi::kSung, 0, &block, false), c.upper_split);
    EXPECT_EQ(has_voice_two(upper), c.upper_split);
    EXPECT_EQ(decide(lower, divisi::kSole | divisi::kAbove, 1, &block, false), c.lower_split);
    EXPECT_EQ(has_voice_two(lower), c.lower_split);
  }
  std::vector<Measure> split(2, bar(opposed));
  LedgerEntry block{{counts_of({opposed, opposed}), counts_of({lower_opposed, lower_opposed})}};
  ASSERT_TRUE(decide(split, divisi::kSole | divisi::kSung, 0, &block, false));
  EXPECT_EQ(voices_text(split[0]), "1: C5:4 C5:4 C5:4 C5:4 | 2: A4:4 A4:4 A4:4 A4:4");

  // Not a half of a pair: a short staff's own test still wants its events.
  std::vector<Measure> alone(2, bar(opposed));
  EXPECT_FALSE(decide(alone, divisi::kSung));

  // A braced part of two staves, one system short, stemmed by singer on both.
  std::vector<Measure> braced(2, bar(opposed, lower_opposed));
  EXPECT_TRUE(decide(braced, divisi::kSole));
  std::vector<Measure> braced_shared(2, bar(shared, lower_opposed));
  EXPECT_FALSE(decide(braced_shared, divisi::kSole));
  // Its trace says so for both staves.
  std::vector<Measure> traced(2, bar(opposed, lower_opposed));
  ::testing::internal::CaptureStderr();
  divisi::split_divisi(traced, kWhole, divisi::kSole, PageLedger::kNoSlot, nullptr, false, true, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("staff 1 events 8 "), std::string::npos) << err;
  EXPECT_NE(err.find("staff 2 events 8 "), std::string::npos) << err;
  EXPECT_EQ(err.find("not divisi"), std::string::npos) << err;
}

// The stems speak only where the door wanted events, and only for a staff
// short of them.
TEST(SplitDivisi, StemsSpeakOnlyForAShortStaffTheDoorRefusedForWantOfEvents) {
  const std::string opposed = "C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d";
  const std::string lower_opposed = "E3:4u+C3:4d G3:4u+E3:4d E3:4u+C3:4d G3:4u+E3:4d";

  // Upper half of 24 columns, a good texture stemmed both ways; the lower
  // half prints 8: the door refuses for the lower's sake, and the upper,
  // long enough for its texture to be read, is not split on its stems.
  std::vector<Measure> upper(6, bar(opposed));
  std::vector<Measure> lower(2, bar(lower_opposed));
  LedgerEntry block{{counts_of(std::vector<std::string>(6, opposed)), counts_of({lower_opposed, lower_opposed})}};
  ASSERT_EQ(block.halves[0].events, 24u);
  ASSERT_EQ(block.halves[0].contradicting, 24u);
  EXPECT_FALSE(decide(upper, divisi::kSole, 0, &block, false));
  EXPECT_FALSE(has_voice_two(upper));
  EXPECT_TRUE(decide(lower, divisi::kSole, 1, &block, false));

  // A short page whose document counts are long but stacked (6 % of columns
  // against a ceiling of 5): the door refused for the texture, not for want
  // of events, and the page's own stems do not overrule it.
  LedgerEntry stacked{{half(100, 100, 94, 6), half(100, 100, 94, 6)}};
  std::vector<Measure> page(2, bar(opposed));
  EXPECT_FALSE(decide(page, divisi::kSole, 0, &stacked, false));
  EXPECT_FALSE(has_voice_two(page));
  LedgerEntry sparse{{half(100, 100, 94, 6), half(20, 20, 20)}};
  std::vector<Measure> page_of_short(2, bar(opposed));
  EXPECT_TRUE(decide(page_of_short, divisi::kSole, 0, &sparse, false));
}

// Two singers of a braced choir who rest and move apart print single heads,
// which weigh against the pair share; their stems still part them.
TEST(SplitDivisi, ABracedChoirsStemsPartSingersWhoMoveApart) {
  const std::string upper = "C5:4u+A4:4d E5:4u C5:4u+A4:4d D5:4u";
  const std::string lower = "E3:4u+C3:4d G3:4u E3:4u+C3:4d F3:4u";
  const std::string stacked = "C5:4u+A4:4d+F4:4d E5:4u C5:4u+A4:4d D5:4u";
  const std::string one_stem = "C5:4u+A4:4u E5:4u C5:4u+A4:4d D5:4u";
  struct Case {
    const char* what;
    std::string upper_bar;
    std::uint32_t flags;
    bool split;
  } cases[] = {
      {"words between the staves", upper, divisi::kSole | divisi::kFused, true},
      {"no words: a keyboard's two hands", upper, divisi::kSole, false},
      {"a stack in every bar", stacked, divisi::kSole | divisi::kFused, false},
      {"half the pairs on one stem", one_stem, divisi::kSole | divisi::kFused, false},
  };
  for (const Case& c : cases) {
    std::vector<Measure> braced(8, bar(c.upper_bar, lower));
    EXPECT_EQ(decide(braced, c.flags), c.split) << c.what;
    EXPECT_EQ(has_voice_two(braced), c.split) << c.what;
  }

  // The halves of a sung choral bracket pair, each its own staff, long
  // enough for the door, which refuses their pair share.
  for (const bool sung : {true, false}) {
    const std::uint32_t flags = divisi::kSole | divisi::kSung | (sung ? divisi::kFused : 0u);
    LedgerEntry block{{counts_of(std::vector<std::string>(8, upper)), counts_of(std::vector<std::string>(8, lower))}};
    ASSERT_EQ(divisi::pair_door(block, {true, true, sung, true, true}), PairDoor::refused);
    std::vector<Measure> upper_half(8, bar(upper));
    std::vector<Measure> lower_half(8, bar(lower));
    EXPECT_EQ(decide(upper_half, flags, 0, &block, false), sung);
    EXPECT_EQ(decide(lower_half, flags, 1, &block, false), sung);
    EXPECT_EQ(has_voice_two(lower_half), sung);
  }
}

// A half of a choral bracket pair that is split becomes two singer parts:
// where both singers meet on one head, each gets it, though the door that
// judges both staves stayed shut (here for the upper staff's few columns).
TEST(SplitDivisi, ASplitPairHalfWritesAMeetingIntoBothSingers) {
  std::vector<Measure> lower = pair_bars(24, "C5:4u+A4:4d");
  lower[0] = bar("C5:4u+A4:4d C5:4u+A4:4d E4:4u+E4:4d C5:4u+A4:4d");
  LedgerEntry block{{half(8, 8, 8), counts_of(std::vector<std::string>(6,
                                                                       "C5:4u+A4:4d C5:4u+A4:4d C5:4u+A4:4d "
                                                                       "C5:4u+A4:4d"))}};
  ASSERT_EQ(divisi::pair_door(block, {true, true, false, true, true}), divisi::PairDoor::refused);
  std::vector<Measure> half_of_pair = lower;
  ASSERT_TRUE(decide(half_of_pair, divisi::kSole | divisi::kAbove, 1, &block, false));
  EXPECT_EQ(voices_text(half_of_pair[0]), "1: C5:4 C5:4 E4:4 C5:4 | 2: A4:4 A4:4 E4:4 A4:4");
  // One part's own divided staff still writes the meeting once.
  std::vector<Measure> own_staff = lower;
  ASSERT_TRUE(decide(own_staff, divisi::kAbove));
  EXPECT_EQ(voices_text(own_staff[0]), "1: C5:4 C5:4 E4:4 C5:4 | 2: A4:4 A4:4 r:4h A4:4");
}

TEST(SplitDivisi, TraceLines) {
  struct Case {
    const char* what;
    bool tacet_unison, one_part_once;
    std::string unison_line, tacet_line;
  } cases[] = {
      {"defaults", true, true, "divisi: unison stems-shared stems-shared\n",
       "divisi: tacet unprinted unprinted once once once\n"},
      {"tacet_unison off", false, true, "divisi: unison off off\n",
       "divisi: tacet two-singers two-singers once two-parts two-parts\n"},
      {"one_part_once off", true, false, "divisi: unison stems-shared stems-shared\n",
       "divisi: tacet off off once off off\n"},
  };
  for (const Case& c : cases) {
    config::MusicXmlOptions o;
    o.tacet_unison = c.tacet_unison;
    o.one_part_once = c.one_part_once;
    std::vector<Measure> staff = pair_bars(24);
    ::testing::internal::CaptureStderr();
    divisi::split_divisi(staff, kWhole, divisi::kSung, PageLedger::kNoSlot, nullptr, false, true, o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("divisi: staff 1 events 24 duet 24 pair 24 twodur 0 stack 0 wide 0 multi 24 contradicting 0 "
                       "held 0/0/0/0 pair-door not-pair sole false sung true above false fused false anydur false -> "
                       "divisi\n"),
              std::string::npos)
        << c.what << "\n"
        << err;
    EXPECT_NE(err.find(c.unison_line), std::string::npos) << c.what << "\n" << err;
    EXPECT_NE(err.find(c.tacet_line), std::string::npos) << c.what << "\n" << err;
    EXPECT_NE(err.find("divisi: 6 measures split, 0 left as written\n"), std::string::npos) << c.what << "\n" << err;
  }
}

}  // namespace
}  // namespace divisi_test
}  // namespace kyv::musicxml
