// The binding of one bar row, the notes a part sings read by system and bar,
// the tied-note rule and the bind trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/lyrics/binding.hpp"
#include "pipeline/page_text/queries.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

BindNote note(std::uint64_t index, std::uint64_t slur_starts = 0, std::uint64_t slur_stops = 0) {
  BindNote n;
  n.key = {0, 0, index};
  n.slur_starts = slur_starts;
  n.slur_stops = slur_stops;
  return n;
}

UnderlaySyllable syllable(double x, std::string text) { return {0, x, std::move(text), 0.9, "single"}; }

BarRow row_of(std::vector<BindNote> notes, const std::vector<double>& columns, std::vector<UnderlaySyllable> syls,
              bool clamp) {
  BarRow row;
  row.unit = 10.0;
  row.clamp = clamp;
  row.slots = notes.size();
  row.notes = std::move(notes);
  for (const double x : columns) row.columns.push_back({x, kColumnFromMask, std::nullopt});
  row.syllables = std::move(syls);
  return row;
}

TEST(BindBarRow, ColumnsBecomeNotes) {
  struct Case {
    const char* name;
    std::size_t notes;
    std::vector<double> columns;
    std::vector<double> syllables;
    bool clamp, by_order;
    std::vector<std::optional<std::uint64_t>> expected;
  };
  const std::vector<Case> cases = {
      // A clamped bar: a column past the last note binds the last note.
      {"clamped", 3, {100, 200, 300, 400, 500}, {500}, true, true, {2}},
      {"unclamped", 3, {100, 200, 300, 400, 500}, {500}, false, true, {std::nullopt}},
      // Six units or more from every column: unbound.
      {"far", 2, {100, 200}, {100, 265}, false, true, {0, std::nullopt}},
      {"by order", 2, {}, {100, 900}, true, true, {0, 1}},
      {"by order off", 2, {}, {100, 900}, true, false, {std::nullopt, std::nullopt}},
      {"by order needs as many", 3, {}, {100, 900}, true, true, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    std::vector<BindNote> notes;
    for (std::size_t i = 0; i < c.notes; ++i) notes.push_back(note(i));
    std::vector<UnderlaySyllable> syls;
    for (const double x : c.syllables) syls.push_back(syllable(x, "la"));
    BarRow row = row_of(notes, c.columns, syls, c.clamp);
    LyricMap map;
    bind_bar_row(row, map, nullptr, c.by_order, true);
    EXPECT_EQ(row.binding, c.expected) << c.name;
  }
}

TEST(BindBarRow, ByPositionWhenTheCountsDisagree) {
  // A bar of a half note and two quarters (onsets 0, 2, 3 in quarters).
  const auto bar = [] {
    std::vector<BindNote> notes = {note(0), note(1), note(2)};
    notes[1].onset = 2;
    notes[2].onset = 3;
    return notes;
  };
  struct Case {
    const char* name;
    std::vector<double> columns;
    std::vector<double> syllables;
    bool clamp;
    std::vector<std::optional<std::uint64_t>> expected;
  };
  const std::vector<Case> cases = {
      // Four columns for three notes in a printed bar: a syllable bound by
      // count keeps its note, the last column's the last note.
      {"a column too many", {100, 250, 300, 400}, {100, 300, 400}, true, {0, 2, 2}},
      // The third note's head not found: the column at 300 stands where the
      // second note does in the span the syllables give; the syllable at 400
      // has no column to go by.
      {"a column too few", {100, 300}, {100, 300, 400}, true, {0, 1, std::nullopt}},
      // No columns, two syllables for three notes: the second stands at the
      // bar's end, under the last note.
      {"no columns", {}, {100, 400}, true, {0, 2}},
      // A system's run of four columns for three notes: the last column,
      // past the notes by count, is the last note by place.
      {"a run", {100, 200, 300, 400}, {100, 300, 400}, false, {0, 2, 2}},
  };
  for (const Case& c : cases) {
    std::vector<UnderlaySyllable> syls;
    for (const double x : c.syllables) syls.push_back(syllable(x, "la"));
    BarRow row = row_of(bar(), c.columns, syls, c.clamp);
    LyricMap map;
    bind_bar_row(row, map, nullptr, true, false, true);
    EXPECT_EQ(row.binding, c.expected) << c.name;
  }
  // As many columns as notes: the columns keep their order, as without it.
  BarRow row = row_of(bar(), {100, 200, 300}, {syllable(100, "a"), syllable(300, "b")}, true);
  LyricMap map;
  bind_bar_row(row, map, nullptr, true, false, true);
  EXPECT_EQ(row.binding, (std::vector<std::optional<std::uint64_t>>{0u, 2u}));
}

TEST(PositionMatch, PairsInOrderByScaledPlace) {
  using Match = std::vector<std::optional<std::uint64_t>>;
  EXPECT_EQ(position_match({0, 1, 2, 3}, {0, 2, 3}), (Match{0u, std::nullopt, 1u, 2u}));
  EXPECT_EQ(position_match({10, 40}, {0, 2, 3}), (Match{0u, 2u}));
  EXPECT_EQ(position_match({5}, {0, 1}), (Match{0u}));  // one alone stands at the start
  EXPECT_EQ(position_match({}, {0, 1}), Match{});
  EXPECT_EQ(position_match({1, 2}, {}), (Match{std::nullopt, std::nullopt}));
  // Scaled over a wider span, 300 of 100 to 400 is the middle note's place.
  EXPECT_EQ(position_match({100, 300}, {0, 2, 3}, std::pair{100.0, 400.0}), (Match{0u, 1u}));
}

TEST(BindBarRow, MelismaMovesBackToTheSlursFirstNote) {
  // Slur from note 0 to note 2; the syllable lands on note 2.
  const std::vector<BindNote> slurred = {note(0, 1, 0), note(1), note(2, 0, 1)};
  const std::vector<double> columns = {100, 200, 300};
  for (const bool opens : {true, false}) {
    BarRow row = row_of(slurred, columns, {syllable(300, "Ah")}, false);
    LyricMap map;
    bind_bar_row(row, map, nullptr, true, opens);
    EXPECT_EQ(row.binding, (std::vector<std::optional<std::uint64_t>>{opens ? 0u : 2u})) << opens;
  }
  // With a syllable before it inside the slur (itself moved back to the
  // slur's start), the last one stays on its note.
  BarRow row = row_of(slurred, columns, {syllable(200, "a"), syllable(300, "men")}, false);
  LyricMap map;
  bind_bar_row(row, map, nullptr, true, true);
  EXPECT_EQ(row.binding, (std::vector<std::optional<std::uint64_t>>{0u, 2u}));
  // Every note under a slur begun before the row: nothing moves.
  EXPECT_EQ(open_melismas({note(0, 0, 0), note(1)}, {1u}), (std::vector<std::optional<std::uint64_t>>{1u}));
}

TEST(BindBarRow, FirstSyllableOfAVerseOnANoteWins) {
  LyricMap map;
  BarRow first = row_of({note(0)}, {100}, {syllable(100, "one")}, false);
  BarRow again = row_of({note(0)}, {100}, {syllable(101, "two"), syllable(140, "")}, false);
  BarRow verse2 = row_of({note(0)}, {100}, {syllable(100, "three")}, false);
  verse2.verse = 2;
  for (BarRow* r : {&first, &again, &verse2}) bind_bar_row(*r, map, nullptr, true, true);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second, (std::vector<LyricEntry>{{1, "single", "one"}, {2, "single", "three"}}));
}

TEST(BindTrace, KeysInOrderAndNullsWhereNothingIsKnown) {
  BarRow row = row_of({note(0), note(1)}, {100}, {syllable(125, "la"), syllable(900, "lo")}, false);
  row.columns.push_back({160, kColumnSynthetic, std::nullopt});
  std::vector<BindTraceBar> trace;
  LyricMap map;
  bind_bar_row(row, map, &trace, true, true);
  ASSERT_EQ(trace.size(), 1u);
  const std::string json = bind_trace_json(trace);
  const std::vector<std::string> keys = {"\"step\": \"11.2\"",
                                         "\"engine\": \"cpp\"",
                                         "\"bars\"",
                                         "\"staff\"",
                                         "\"bar\"",
                                         "\"verse\"",
                                         "\"columns\"",
                                         "\"source\": \"Mask\"",
                                         "\"source\": \"Synthetic:\"",
                                         "\"note_xs\"",
                                         "\"syllables\"",
                                         "\"bind\"",
                                         "\"rule\": \"bind_syllables\"",
                                         "\"adr\": \"0101\""};
  std::size_t at = 0;
  for (const std::string& k : keys) {
    const std::size_t found = json.find(k, at);
    ASSERT_NE(found, std::string::npos) << k << " missing or out of order in\n" << json;
    at = found;
  }
  EXPECT_NE(json.find("\"id\": [\n            0,\n            0,\n            0\n          ],\n          \"x\": null,\n"
                      "          \"source\": null"),
            std::string::npos)
      << json;
  // "la" binds column 0 at 2.5 units: margin 2.5 - 6; "lo" has no column.
  EXPECT_NE(json.find("\"margin\": -3.5"), std::string::npos) << json;
  EXPECT_NE(json.find("\"column\": null,\n          \"note\": null,\n          \"threshold\": 6.0,\n"
                      "          \"margin\": 0.0"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.back(), '\n');
}

// A part of `bars` measures of two quarter notes; `prints` holds the
// measures with a new-system print and whether it opens the measure.
mx::Document part_of(std::size_t bars, const std::vector<std::pair<std::size_t, bool>>& prints) {
  std::string xml = "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\">";
  for (std::size_t m = 0; m < bars; ++m) {
    std::string open, close;
    for (const auto& [at, opening] : prints)
      if (at == m) (opening ? open : close) = "<print new-system=\"yes\"/>";
    xml += "<measure number=\"" + std::to_string(m + 1) + "\">" + open;
    for (int n = 0; n < 2; ++n)
      xml += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice></note>";
    xml += close + "</measure>";
  }
  return mx::Document::parse(xml + "</part></score-partwise>");
}

std::vector<std::size_t> bars_per_system(const HeadsBySystem& heads) {
  std::vector<std::size_t> out;
  for (const auto& system : heads) out.push_back(system.size());
  return out;
}

TEST(StaffHeadsByBar, SystemsBreakAtThePrints) {
  struct Case {
    const char* name;
    std::size_t bars;
    std::vector<std::pair<std::size_t, bool>> prints;
    std::vector<std::size_t> expected;
  };
  for (const Case& c : std::vector<Case>{{"none", 8, {}, {8}},
                                         {"closing bar 4", 8, {{3, false}}, {4, 4}},
                                         {"opening bar 5", 8, {{4, true}}, {4, 4}},
                                         {"closing the last bar", 4, {{3, false}}, {4}}}) {
    const mx::Document doc = part_of(c.bars, c.prints);
    ASSERT_EQ(doc.parts.size(), 1u);
    EXPECT_EQ(bars_per_system(staff_heads_by_bar(doc.parts[0], 1, false, true)), c.expected) << c.name;
  }
}

TEST(StaffHeadsByBar, VoicesAndOnsets) {
  // Upper voice at onsets 0 and 2, then the lower voice at 1 and at 0 a
  // third below and a second below the upper note.
  const mx::Document doc = mx::Document::parse(
      "<score-partwise><part id=\"P1\"><measure number=\"1\">"
      "<note><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>"
      "<note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice></note>"
      "<backup><duration>4</duration></backup>"
      "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><voice>2</voice></note>"
      "<note><pitch><step>F</step><octave>4</octave></pitch><duration>1</duration><voice>2</voice></note>"
      "<note><rest/><duration>2</duration><voice>2</voice></note>"
      "</measure></part></score-partwise>");
  auto onsets = [](const HeadsBySystem& h) {
    std::vector<std::int64_t> out;
    for (const BindNote& n : flatten_heads(h)) out.push_back(n.onset);
    return out;
  };
  // C4 at onset 0 is a third under E4: passed over; F4 at 1 is free.
  EXPECT_THAT(onsets(staff_heads_by_bar(doc.parts[0], 1, false, true)), ::testing::ElementsAre(0, 1, 2));
  EXPECT_THAT(onsets(staff_heads_by_bar(doc.parts[0], 1, false, false)), ::testing::ElementsAre(0, 2, 1));
  EXPECT_EQ(heads_slice(staff_heads_by_bar(doc.parts[0], 1, false, true), 1, 10).size(), 2u);
}

TEST(TiedHeldSyllables, AClosedWordLeavesTheHeldNote) {
  // A half note tied to a quarter of the same pitch, then one at another pitch.
  const mx::Document doc = mx::Document::parse(
      "<score-partwise><part id=\"P1\"><measure number=\"1\">"
      "<note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><tie type=\"start\"/>"
      "<voice>1</voice></note>"
      "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><tie type=\"stop\"/>"
      "<voice>1</voice></note>"
      "<note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><tie type=\"stop\"/>"
      "<voice>1</voice></note>"
      "</measure></part></score-partwise>");
  LyricMap map;
  map[{0, 0, 0}] = {{1, "single", "Lord,"}, {2, "single", "we"}};
  map[{0, 0, 1}] = {{1, "single", "the"}, {2, "single", "sing"}};
  map[{0, 0, 2}] = {{1, "single", "King"}};
  drop_tied_held_syllables(doc, map);
  EXPECT_EQ(map[(NoteKey{0, 0, 1})], (std::vector<LyricEntry>{{2, "single", "sing"}}));
  EXPECT_EQ(map[(NoteKey{0, 0, 2})].size(), 1u);  // another pitch: not held

  LyricMap only;
  only[{0, 0, 0}] = {{1, "single", "Lord,"}};
  only[{0, 0, 1}] = {{1, "single", "the"}};
  drop_tied_held_syllables(doc, only);
  EXPECT_EQ(only.count(NoteKey{0, 0, 1}), 0u);
}

BindNote sounding(std::uint64_t index, std::int64_t onset, std::int64_t duration,
                  std::optional<std::int64_t> diatonic) {
  BindNote n = note(index);
  n.onset = onset;
  n.duration = duration;
  n.diatonic = diatonic;
  return n;
}

TEST(PairSlots, EveryOnsetOfTheSharedStaffGetsTheNoteSoundingThere) {
  using Slots = std::vector<std::optional<std::uint64_t>>;
  const std::vector<BindNote> mine = {sounding(0, 0, 4, 30), sounding(1, 4, 4, 31)};
  // The partner's onsets 0, 2 and 4 on other pitches: only 2 is new, and
  // note 0 sounds through it.
  EXPECT_EQ(pair_slots_of(mine, {sounding(0, 0, 2, 33), sounding(1, 2, 2, 34), sounding(2, 4, 4, 35)}),
            (Slots{0, 0, 1}));
  // A partner note a second away at the same onset is a column of its own.
  EXPECT_EQ(pair_slots_of(mine, {sounding(0, 0, 4, 31)}), (Slots{0, 0, 1}));
  // Before this singer's first note nothing sounds.
  EXPECT_EQ(pair_slots_of({sounding(0, 2, 2, 30)}, {sounding(0, 0, 2, 33)}), (Slots{std::nullopt, 0}));
  EXPECT_TRUE(pair_slots_of({}, {}).empty());

  struct Case {
    bool on;
    std::size_t partner, slots, columns;
    PairMode mode;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{false, 3, 3, 3, PairMode::off, "off"},
                                         {true, 0, 3, 3, PairMode::alone, "alone"},
                                         {true, 2, 3, 4, PairMode::uneven, "uneven"},
                                         {true, 2, 3, 3, PairMode::onset, "onset"}}) {
    EXPECT_EQ(pair_mode(c.on, c.partner, c.slots, c.columns), c.mode);
    EXPECT_EQ(pair_mode_name(c.mode), c.name);
  }
  EXPECT_EQ(pair_mode_name(static_cast<PairMode>(7)), "off");
}

// A staff two singers share prints a column for every onset of either: the
// bar's row maps its columns to this singer's notes through the pair slots,
// so each syllable finds the note sung under it.
TEST(PairSlots, ABarRowOfASharedStaffBindsThroughThem) {
  PageShape shape(std::vector<StaffGeom>{{100.0, 140.0, 50.0, 650.0, 10.0}});
  shape.bar_xs = {{400.0}};
  shape.page_staffs_per_system = {1};
  // This singer: onsets 0, 2 and 3 in bar 1 and a whole note in bar 2; the
  // partner moves on every beat of bar 1 and rests in bar 2.
  const HeadsBySystem mine = {
      {{sounding(0, 0, 2, 30), sounding(1, 2, 1, 31), sounding(2, 3, 1, 32)}, {sounding(3, 0, 4, 33)}}};
  const HeadsBySystem partner = {
      {{sounding(0, 0, 1, 35), sounding(1, 1, 1, 36), sounding(2, 2, 1, 37), sounding(3, 3, 1, 38)}, {}}};
  std::vector<std::vector<NoteColumn>> columns(1);
  for (const double x : {100.0, 150.0, 200.0, 250.0, 500.0}) columns[0].push_back({x, kColumnFromMask, std::nullopt});
  const StaffVerses verses = {
      {{syllable(100.0, "a"), syllable(200.0, "b"), syllable(250.0, "c"), syllable(500.0, "d")}}};

  using Slots = std::vector<std::optional<std::uint64_t>>;
  const std::vector<BarRow> rows =
      make_bar_rows(shape, &mine, {0}, columns, verses, 0, true, nullptr, std::nullopt, &partner, true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].pair_slots, std::optional<Slots>(Slots{0, 0, 1, 2}));
  EXPECT_EQ(rows[1].pair_slots, std::nullopt);  // the partner is silent there
  for (const bool on : {false, true})
    EXPECT_EQ(make_bar_rows(shape, &mine, {0}, columns, verses, 0, true, nullptr, std::nullopt, &partner, on)[0]
                  .pair_slots.has_value(),
              on);

  LyricMap map;
  for (BarRow row : rows) bind_bar_row(row, map, nullptr, false, false);
  std::vector<std::uint64_t> sung;
  for (const auto& [key, entries] : map) sung.push_back(key.index);
  EXPECT_EQ(sung, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(EdgePosition, Verdicts) {
  EXPECT_EQ(edge_position_name(edge_position({100, 200}, 3, std::nullopt)), "agrees");
  EXPECT_EQ(edge_position_name(edge_position({100, 200}, 2, 190.0)), "closing-dropped");
  EXPECT_EQ(edge_position_name(edge_position({100, 200}, 2, std::nullopt)), "refused");
  EXPECT_EQ(edge_position_name(edge_position({}, 1, std::nullopt)), "refused");
}

TEST(PageQueries, BandStaffRanges) {
  struct Case {
    std::vector<std::uint64_t> counts;
    std::vector<std::uint8_t> flags;
    std::uint64_t first, last;
    StaffRange expected;
  };
  for (const Case& c : std::vector<Case>{{{2, 2, 2}, {1, 1, 1}, 1, 1, {2, 4, {2}}},
                                         {{2, 1, 2}, {1, 0, 1}, 0, 1, {0, 5, {2, 1, 2}}},
                                         // A one-line-only system above the band is not counted.
                                         {{1, 4, 4}, {0, 1, 1}, 1, 1, {5, 9, {4}}},
                                         {{2, 2}, {1, 1}, 2, 3, {}},
                                         {{2, 2}, {1, 1}, 1, 0, {}}})
    EXPECT_EQ(band_staff_range(c.counts, c.flags, c.first, c.last), c.expected);
}

TEST(PageQueries, LinesAndTokensOfABand) {
  std::vector<OtherLine> lines(3);
  lines[0].y0 = 90, lines[0].y1 = 110;              // centred on the top: in
  lines[1].y = 200, lines[1].y0 = lines[1].y1 = 5;  // placed by its y: out
  lines[2].y0 = 190, lines[2].y1 = 210;             // centred on the bottom: out
  EXPECT_EQ(lines_in_band(lines, 100, 200).size(), 1u);
  PageTextResult r;
  for (const std::uint64_t staff : {2u, 3u, 4u, 0xFFFFFFFFu}) {
    StaffToken t;
    t.staff = staff;
    r.staffs.push_back(t);
  }
  const std::vector<StaffToken> t = tokens_of_staff_range(r, 2, 4);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].staff, 0u);
  EXPECT_EQ(t[1].staff, 1u);
}

TEST(PageQueries, LastBarNumber) {
  using bar_number::Numbering;
  Numbering none;
  EXPECT_EQ(last_bar_number(none), std::make_pair(false, std::int64_t{0}));
  Numbering plain;
  plain.counted = {1, 5};
  plain.last_counted = 8;
  EXPECT_EQ(last_bar_number(plain), std::make_pair(true, std::int64_t{8}));
  Numbering chained = plain;
  chained.offset = 20;
  EXPECT_EQ(last_bar_number(chained), std::make_pair(true, std::int64_t{28}));
  // The last anchor inside the list at or before the last bar: system 1
  // counts 5 and prints 31, so bar 8 is 34.
  Numbering anchored = chained;
  anchored.anchors = {{0, 21}, {1, 31}, {7, 99}};
  EXPECT_EQ(last_bar_number(anchored), std::make_pair(true, std::int64_t{34}));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
