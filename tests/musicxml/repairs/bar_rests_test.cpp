// Whole-measure rests in the measures where a part is silent, and the time
// changes such a measure takes from the other parts.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/bar_rests.hpp"
#include "musicxml/streams/finishing.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace bar_rests_test {
namespace {

using testing::notes_of;
using testing::pitched;

// Empty divisions make a time change that does not restate them, as in a part's later measures.
Attributes meter(std::optional<std::int64_t> divisions, const std::string& beats, const std::string& beat_type,
                 bool senza = false) {
  return testing::time_attributes(divisions, beats, beat_type, senza);
}

Measure measure_of(std::vector<MeasureElement> elements, const std::string& number = "1") {
  Measure m;
  m.number = number;
  m.elements = std::move(elements);
  return m;
}

// The rest is in voice 1 on staff 1; cases that need another voice or staff call testing::rest
// directly.
Note lone(std::int64_t duration, const std::string& type) { return testing::rest(duration, type, "1", 1); }

TEST(ParseInteger, ReadsSignedDecimalsWithinBlanks) {
  EXPECT_EQ(parse_integer("3"), 3);
  EXPECT_EQ(parse_integer(" \t+8\r\n"), 8);
  EXPECT_EQ(parse_integer("-2"), -2);
  EXPECT_EQ(parse_integer("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_integer("9223372036854775807"), INT64_MAX);
  // One past the largest 64-bit value gives no result, neither a wrapped nor a clamped number.
  EXPECT_EQ(parse_integer("9223372036854775808"), std::nullopt);
  // The whole text has to be the number: "3/4" and "4a" are refused although they start with a
  // digit.
  for (const char* bad : {"", "+", "3/4", "4a", "1 2", "++1", "0x10"})
    EXPECT_EQ(parse_integer(bad), std::nullopt) << bad;
}

TEST(MeasureMeter, LastDeclarationWinsAndUnreadableTimesAreIgnored) {
  // The second declaration changes the time to 6/8 and leaves the 2 divisions alone. The third has
  // 0 divisions and unreadable beats, so neither of its values replaces what stands.
  const Measure m = measure_of({meter(2, "3", "4"), meter(std::nullopt, "6", "8"), meter(0, "x", "4")});
  const MeasureMeter got = measure_meter(m);
  EXPECT_EQ(got.divisions, 2);
  EXPECT_EQ(got.beats, 6);
  EXPECT_EQ(got.beat_type, 8);
  // 2 divisions * 4 * 6 / 8 = 6.
  EXPECT_EQ(nominal_length(got), 6);
  EXPECT_EQ(nominal_length(MeasureMeter{1, 3, 8}), std::nullopt);  // one and a half divisions
  // The second argument is the meter in force when the measure begins. Beats of 0 are not a time,
  // so its 6 beats stay.
  const MeasureMeter kept = measure_meter(measure_of({meter(std::nullopt, "0", "4")}), got);
  EXPECT_EQ(kept.beats, 6);
  // Beats and beat type are taken together, and only when both are 1 or more.
  struct Case {
    const char* beats;
    const char* beat_type;
    std::int64_t want_beats, want_beat_type;
  };
  // The first three pairs have one bad half each and must leave 6/8 whole, even where the other
  // half is readable; 1/1 shows that 1 itself is allowed.
  for (const Case& c : {Case{"3", "0", 6, 8}, Case{"3", "-4", 6, 8}, Case{"-3", "4", 6, 8}, Case{"1", "1", 1, 1}}) {
    const MeasureMeter m = measure_meter(measure_of({meter(std::nullopt, c.beats, c.beat_type)}), got);
    EXPECT_EQ(m.beats, c.want_beats) << c.beats << "/" << c.beat_type;
    EXPECT_EQ(m.beat_type, c.want_beat_type) << c.beats << "/" << c.beat_type;
  }
}

TEST(ApplyBarRests, ALoneRestBecomesTheBarsLength) {
  Part silent{"P2", {}};
  for (int i = 0; i < 5; ++i) silent.measures.push_back(measure_of({lone(2, "quarter")}, std::to_string(i + 1)));
  // Only the first measure declares the meter, so the later measures check that 3/4 carries on
  // from bar to bar.
  silent.measures[0].elements.insert(silent.measures[0].elements.begin(), meter(2, "3", "4"));
  Part sounding{"P1", {}};
  for (int i = 0; i < 5; ++i)
    sounding.measures.push_back(measure_of({pitched("C", 5, 6, "half")}, std::to_string(i + 1)));
  // A dotted half is three quarters of 2 divisions each, which spells the note's length of 6.
  std::get<Note>(sounding.measures[0].elements[0]).dots = 1;
  sounding.measures[0].elements.insert(sounding.measures[0].elements.begin(), meter(2, "3", "4"));
  std::vector<Part> parts{sounding, silent};
  // The fifth measure is already right: no line for it.
  std::get<Note>(parts[1].measures[4].elements[0]) = [] {
    // This rest already has the form the pass produces: the bar's 6 divisions, no note type and
    // the measure mark.
    Note r = lone(6, "");
    r.rest->measure = "yes";
    return r;
  }();
  ::testing::internal::CaptureStderr();
  // The second argument turns on the report lines on stderr, so the capture has to start before
  // this call.
  apply_bar_rests(parts, true, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The escaped bytes are the UTF-8 form of the arrow in the report line.
  EXPECT_NE(log.find("bar-rest: P2 m4 duration 2 \xE2\x86\x92 6\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("m5"), std::string::npos) << log;
  const Note r = notes_of(parts[1].measures[3]).front();
  EXPECT_EQ(r.duration, 6);
  EXPECT_EQ(r.rest->measure, "yes");
  // A whole-measure rest is told by its measure mark and duration; the quarter it was read as must
  // go, or type and length would contradict each other.
  EXPECT_EQ(r.type, "");
  EXPECT_EQ(r.dots, 0);
  EXPECT_EQ(r.voice, "1");
  EXPECT_TRUE(testing::validates(parts, "bar rests"));
}

TEST(ApplyBarRests, MeasuresThatAreNotLoneRests) {
  // The bar is 4 divisions and the rests are 2, so a measure wrongly taken for a lone rest would
  // show up as a duration of 4.
  const std::vector<std::pair<const char*, std::vector<MeasureElement>>> cases = {
      {"two voices", {lone(2, "half"), Backup{2}, testing::rest(2, "half", "2", 1)}},
      {"rest and backup", {lone(2, "half"), Backup{2}}},
      {"chorded rest",
       {lone(2, "half"),
        [] {
          Note r = lone(2, "half");
          r.chord = true;
          return r;
        }()}},
  };
  for (const auto& [name, elements] : cases) {
    std::vector<MeasureElement> all{meter(1, "4", "4")};
    all.insert(all.end(), elements.begin(), elements.end());
    std::vector<Part> parts{Part{"P1", {measure_of(all)}}};
    apply_bar_rests(parts, false, true);
    // The second pass runs too, to show that a measure which holds rests does not count as empty
    // and gains nothing.
    fill_empty_measures(parts, false);
    EXPECT_EQ(notes_of(parts[0].measures[0]).size(), notes_of(measure_of(all)).size()) << name;
    for (const Note& n : notes_of(parts[0].measures[0])) EXPECT_EQ(n.duration, 2) << name;
  }
}

// A silent part whose staff read its rests longer than the bar (a whole and
// an eighth in 4/4, counted in eighths) sings nothing there: one bar rest of
// 8 eighths. Rests that fit the bar, and measures that are more than one line
// of rests, stay as read.
TEST(ApplyBarRests, RestsOutlastingTheBarOfASilentPartBecomeOneBarRest) {
  struct Case {
    const char* name;
    std::vector<MeasureElement> elements;
    std::vector<std::int64_t> want;  // the durations of the measure's notes and rests after the pass
  };
  // These two differ from the plain eighth rest in one property each, the voice or the staff, so
  // each row tests one reason to leave the measure alone.
  Note second_voice = testing::rest(1, "eighth", "2", 1);
  Note lower_staff = testing::rest(1, "eighth", "1", 2);
  // At 2 divisions a quarter the bar is 8. Whole and eighth make 9 and three halves 12, so both
  // collapse to one rest of 8; two halves make exactly 8 and stay. In the last row the backup
  // starts a second line, which keeps the measure as read although that line lasts 9.
  const std::vector<Case> cases = {
      {"whole and eighth", {lone(8, "whole"), lone(1, "eighth")}, {8}},
      {"three halves", {lone(4, "half"), lone(4, "half"), lone(4, "half")}, {8}},
      {"two halves fill the bar", {lone(4, "half"), lone(4, "half")}, {4, 4}},
      {"a note among them", {lone(8, "whole"), pitched("C", 4, 1, "eighth")}, {8, 1}},
      {"two voices", {lone(8, "whole"), second_voice}, {8, 1}},
      {"two staves", {lone(8, "whole"), lower_staff}, {8, 1}},
      {"two lines", {lone(8, "whole"), Backup{8}, lone(8, "whole"), lone(1, "eighth")}, {8, 8, 1}},
  };
  for (const Case& c : cases) {
    std::vector<MeasureElement> all{meter(2, "4", "4")};
    all.insert(all.end(), c.elements.begin(), c.elements.end());
    std::vector<Part> parts{Part{"P1", {measure_of(all)}}};
    apply_bar_rests(parts, false, true);
    std::vector<std::int64_t> got;
    // A note without a duration is listed as 0, so it fails the comparison instead of reading an
    // empty optional.
    for (const Note& n : notes_of(parts[0].measures[0])) got.push_back(n.duration.value_or(0));
    EXPECT_EQ(got, c.want) << c.name;
  }
  // The table compares durations only; this run of its first case checks the form of the rest that
  // is left and the validity of the result.
  std::vector<Part> parts{Part{"P1", {measure_of({meter(2, "4", "4"), lone(8, "whole"), lone(1, "eighth")})}}};
  apply_bar_rests(parts, false, true);
  const Note r = notes_of(parts[0].measures[0]).front();
  EXPECT_EQ(r.rest->measure, "yes");
  EXPECT_EQ(r.type, "");
  EXPECT_TRUE(testing::validates(parts, "bar rests"));
}

TEST(ApplyBarRests, APickupKeepsItsLengthOverAllParts) {
  // The lead part sounds one quarter in a pickup bar of 4/4, and the silent part rests for the
  // given number of quarters; the second measure is a full bar of rest in both.
  const auto page = [](std::int64_t silent_rest) {
    Part lead{"P1", {measure_of({meter(1, "4", "4"), pitched("C", 5, 1, "quarter")}), measure_of({lone(4, "whole")})}};
    Part silent{"P2", {measure_of({meter(1, "4", "4"), lone(silent_rest, "quarter")}), measure_of({lone(4, "whole")})}};
    lead.measures[0].implicit = silent.measures[0].implicit = true;
    return std::vector<Part>{lead, silent};
  };
  std::vector<Part> parts = page(1);
  apply_bar_rests(parts, false, true);
  // The rest is marked as a bar rest but keeps the pickup's 1 quarter; only the full measure after
  // it has 4.
  EXPECT_EQ(notes_of(parts[1].measures[0]).front().duration, 1);
  EXPECT_EQ(notes_of(parts[1].measures[0]).front().rest->measure, "yes");
  EXPECT_EQ(notes_of(parts[1].measures[1]).front().duration, 4);
  EXPECT_TRUE(testing::validates(parts, "pickup bar rest"));

  // Written as a whole bar, the silent rest makes the pickup ratio 4/1 itself.
  std::vector<Part> whole = page(4);
  apply_bar_rests(whole, false, true);
  EXPECT_EQ(notes_of(whole[1].measures[0]).front().duration, 4);

  // A sixteenth pickup is less than one of the silent part's divisions (a
  // quarter): its rest, read without a length, takes the whole bar, not 0.
  Note unmeasured = lone(1, "quarter");
  unmeasured.duration.reset();
  // The pickup lasts 1 of 4 divisions, a quarter of the single division the second part counts in,
  // so a plain conversion would round down to 0.
  std::vector<Part> sixteenth{
      Part{"P1", {measure_of({meter(4, "4", "4"), pitched("C", 5, 1, "16th")})}},
      Part{"P2", {measure_of({meter(1, "4", "4"), unmeasured})}},
  };
  sixteenth[0].measures[0].implicit = sixteenth[1].measures[0].implicit = true;
  apply_bar_rests(sixteenth, false, true);
  EXPECT_EQ(notes_of(sixteenth[1].measures[0]).front().duration, 4);
}

TEST(ApplyBarRests, AtARepeatTheRestTakesWhatTheOthersSound) {
  // A 2/4 bar is 8 divisions here. The first measure ends in a backward repeat, and in the second
  // the sounding part has only 4.
  const auto page = [] {
    Barline repeat;
    repeat.location = "right";
    repeat.repeat = "backward";
    Part a{"P1",
           {measure_of({meter(4, "2", "4"), pitched("C", 5, 8, "half"), repeat}),
            measure_of({pitched("C", 5, 4, "quarter")})}};
    Part b{"P2", {measure_of({meter(4, "2", "4"), lone(8, "half")}), measure_of({lone(4, "quarter")})}};
    return std::vector<Part>{a, b};
  };
  std::vector<Part> on = page();
  apply_bar_rests(on, false, true);
  EXPECT_EQ(notes_of(on[1].measures[1]).front().duration, 4);
  std::vector<Part> off = page();
  // The third argument switches this behaviour. Without it the rest grows to the nominal 8, though
  // the other part sounds 4.
  apply_bar_rests(off, false, false);
  EXPECT_EQ(notes_of(off[1].measures[1]).front().duration, 8);
}

TEST(FillEmptyMeasures, EmptyMeasuresGetARestBeforeTheRightBarline) {
  Barline right;
  right.location = "right";
  right.bar_style = "light-heavy";
  // The first measure's rest is in voice 5 on staff 2, and the rests added later in this part must
  // follow it. The second measure holds only a barline and the third nothing at all.
  Part voiced{
      "P1", {measure_of({meter(2, "3", "4"), testing::rest(6, "half", "5", 2)}), measure_of({right}), measure_of({})}};
  Part never{"P2", {measure_of({meter(2, "3", "4")})}};
  std::vector<Part> parts{voiced, never};
  ::testing::internal::CaptureStderr();
  fill_empty_measures(parts, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("bar-rest: P1 m2 empty cell \xE2\x86\x92 whole-measure rest of 6\n"), std::string::npos) << log;
  const Measure& m2 = parts[0].measures[1];
  // The size is asserted first because the next line reads element 0. The rest has to stand there,
  // ahead of the closing barline.
  ASSERT_EQ(m2.elements.size(), 2u);
  const Note& added = std::get<Note>(m2.elements[0]);
  EXPECT_EQ(added.duration, 6);
  EXPECT_EQ(added.rest->measure, "yes");
  EXPECT_EQ(added.voice, "5");
  EXPECT_EQ(added.staff, 2);
  EXPECT_TRUE(added.type.empty());
  EXPECT_TRUE(std::holds_alternative<Note>(parts[0].measures[2].elements.back()));
  const Note fresh = notes_of(parts[1].measures[0]).front();
  // This part has no note or rest to take a voice and staff from, so both fall back to 1.
  EXPECT_EQ(fresh.voice, "1");
  EXPECT_EQ(fresh.staff, 1);
}

TEST(FillEmptyMeasures, AnEmptyFirstBarIsAsShortAsThePickupTheOthersRead) {
  // In 4/4 at one division a quarter, the other part reads `first` quarters
  // in its first bar; the silent part's empty bars get rests of `rest` and 4.
  struct Case {
    std::int64_t first, rest;
  };
  // With 1 or 3 quarters in the lead part the empty first bar is that short too, and with 4 it is
  // a normal bar. The second bar is 4 each time, so the short length does not carry over.
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{4, 4}}) {
    Part lead{"P1",
              {measure_of({meter(1, "4", "4"), pitched("C", 5, c.first, "quarter")}),
               measure_of({pitched("C", 5, 4, "whole")})}};
    Part silent{"P2", {measure_of({meter(1, "4", "4")}), measure_of({})}};
    std::vector<Part> parts{lead, silent};
    fill_empty_measures(parts, false);
    EXPECT_EQ(notes_of(parts[1].measures[0]).front().duration, c.rest) << c.first;
    EXPECT_EQ(notes_of(parts[1].measures[1]).front().duration, 4) << c.first;
    EXPECT_TRUE(testing::validates(parts, "empty pickup")) << c.first;
  }
}

TEST(BarRests, SenzaMisuraPartsAreFilledFromWhatOthersSound) {
  // Without a meter a bar has no nominal length. The lone rest of 3 therefore gets no measure mark
  // in the first pass, even though the other part sounds 3 there as well.
  Part free{"P1", {measure_of({meter(2, "", "", true), lone(3, "")}), measure_of({})}};
  Part sounding{
      "P2",
      {measure_of({meter(2, "", "", true), pitched("C", 5, 3, "quarter")}), measure_of({pitched("C", 5, 5, "half")})}};
  Part undivided{"P3", {measure_of({}), measure_of({})}};
  std::vector<Part> parts{free, sounding, undivided};
  apply_bar_rests(parts, false, true);
  EXPECT_FALSE(notes_of(parts[0].measures[0]).front().rest->measure.has_value());
  fill_empty_measures(parts, false);
  // The length comes from the part that sounds 5 in this measure, counted in the same 2 divisions.
  EXPECT_EQ(notes_of(parts[0].measures[1]).front().duration, 5);
  // This part never declares divisions, so no length can be expressed in it and the measure stays
  // empty.
  EXPECT_TRUE(notes_of(parts[2].measures[1]).empty());
}

TEST(CarryMeterToSilentMeasures, ASilentPartTakesTheTimeTheOthersChangeTo) {
  std::vector<Part> parts;
  // Three parts change to 3/4 in the second measure. The fourth is silent there, with a whole rest
  // read as 4/4 and a print element in front of it.
  for (int p = 0; p < 4; ++p) {
    Part part{"P" + std::to_string(p + 1), {}};
    part.measures.push_back(measure_of({meter(1, "4", "4"), pitched("C", 5, 4, "whole")}));
    if (p < 3)
      part.measures.push_back(measure_of({meter(std::nullopt, "3", "4"), pitched("C", 5, 3, "half")}));
    else
      part.measures.push_back(measure_of({Print{"yes"}, lone(4, "whole")}));
    parts.push_back(std::move(part));
  }
  std::get<Note>(parts[0].measures[1].elements[1]).dots = 1;
  // The time is carried over before the bar rests are set, so that the later pass measures the
  // silent bar by the new 3/4.
  carry_meter_to_silent_measures(parts);
  const Measure& gained = parts[3].measures[1];
  // The gained attributes have to be the measure's first element, ahead of the print element; the
  // assertion below guards the reads through this pointer.
  const Attributes* a = std::get_if<Attributes>(&gained.elements.front());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->time->beats, "3");
  EXPECT_EQ(a->time->beat_type, "4");
  EXPECT_TRUE(a->time->print_object);
  apply_bar_rests(parts, false, true);
  // 1 division * 3 beats gives 3, in place of the 4 that was read.
  EXPECT_EQ(notes_of(parts[3].measures[1]).front().duration, 3);
}

TEST(CarryMeterToSilentMeasures, CasesThatGetNothingOrTheirOwnAttributes) {
  Attributes clef_only;
  clef_only.clefs.push_back(Clef{1, "F", 4, std::nullopt});
  // P2 is silent and already has attributes, P3 is silent with a time of its own, and P4 sounds
  // notes without declaring a time. Only P2 may take the 3/4 of P1.
  std::vector<Part> parts{
      Part{"P1", {measure_of({meter(1, "3", "4"), pitched("C", 5, 3, "half")})}},
      Part{"P2", {measure_of({clef_only, lone(3, "")})}},
      Part{"P3", {measure_of({meter(1, "", "", true)})}},
      Part{"P4", {measure_of({pitched("C", 5, 3, "half")})}},
  };
  carry_meter_to_silent_measures(parts);
  const Attributes& got = std::get<Attributes>(parts[1].measures[0].elements[0]);
  EXPECT_EQ(got.time->beats, "3");
  // The time goes into the attributes that were there, so the clef survives.
  EXPECT_EQ(got.clefs.size(), 1u);
  EXPECT_TRUE(std::get<Attributes>(parts[2].measures[0].elements[0]).time->senza_misura);
  EXPECT_FALSE(std::holds_alternative<Attributes>(parts[3].measures[0].elements[0]));

  // Both sounding bars last three quarters, 3 at 1 division and 6 at 2, but their times differ.
  // With no agreement on 3/4 or 6/8 the silent part gains nothing and keeps its single rest.
  std::vector<Part> split{Part{"P1", {measure_of({meter(1, "3", "4"), pitched("C", 5, 3, "half")})}},
                          Part{"P2", {measure_of({meter(2, "6", "8"), pitched("C", 5, 6, "half")})}},
                          Part{"P3", {measure_of({lone(3, "")})}}};
  carry_meter_to_silent_measures(split);
  EXPECT_EQ(split[2].measures[0].elements.size(), 1u);
}

// A part of a full first measure and then one measure of notes of these
// lengths, all at two divisions a quarter under `time` (none: no meter).
Part two_bars(const std::string& id, const Attributes& time, std::int64_t first,
              const std::vector<std::int64_t>& second) {
  // The notes carry no type, only durations. An empty second list leaves that measure without
  // elements, for a test to fill itself.
  Part p{id, {measure_of({time, pitched("C", 5, first, "")}, "1"), measure_of({}, "2")}};
  for (std::int64_t d : second) p.measures[1].elements.emplace_back(pitched("D", 5, d, ""));
  return p;
}

TEST(CompleteShortMeasures, APartShortOfTheAgreedBarEndsWithRests) {
  struct Case {
    const char* what;
    Attributes time;
    std::vector<std::vector<std::int64_t>> parts;  // the second measure's notes per part
    // An empty list means that the part must gain no rest.
    std::vector<std::vector<std::int64_t>> added;  // the rests each part gains there
  };
  const Attributes three_four = meter(2, "3", "4"), senza = meter(2, "", "", true);
  // A 3/4 bar is 6 divisions, so 2 + 2 lacks 2. The part with 8 is passed over, and 2 is filled up
  // to 6, not 8. Without a meter it takes two parts of equal length, as 4 + 1 and 5, to set the
  // bar. In the last row the two parts of 4 set it even under 3/4: they stay as they are and the
  // third gains 3.
  const std::vector<Case> cases{
      {"the meter's bar", three_four, {{6}, {6}, {2, 2}}, {{}, {}, {2}}},
      {"an over-full part is no bar length", three_four, {{6}, {6, 2}, {2}}, {{}, {}, {4}}},
      {"two parts", three_four, {{6}, {1, 1}}, {{}, {4}}},
      {"two parts agree without a meter", senza, {{4, 1}, {5}, {3}}, {{}, {}, {2}}},
      {"one part alone is no agreement", senza, {{5}, {3}}, {{}, {}}},
      {"two parts short alike under a meter", three_four, {{4}, {4}, {1}}, {{}, {}, {3}}},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts;
    // The first measure is full at 6 in the metered rows and alike in all parts, so the outcome
    // depends on the second.
    for (std::size_t k = 0; k < c.parts.size(); ++k)
      parts.push_back(two_bars("P" + std::to_string(k + 1), c.time, 6, c.parts[k]));
    complete_short_measures(parts, false);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      std::vector<std::int64_t> rests;
      for (const Note& n : notes_of(parts[k].measures[1]))
        if (n.rest) rests.push_back(*n.duration);
      EXPECT_EQ(rests, c.added[k]) << c.what << ", part " << k + 1;
    }
  }
}

TEST(CompleteShortMeasures, TheRestsAreSpelledInTheVoiceThatEndsLast) {
  const Attributes three_four = meter(2, "3", "4");
  // The two full parts set the bar at 6; the third part's second measure is left empty and filled
  // by hand below.
  std::vector<Part> parts{two_bars("P1", three_four, 6, {6}), two_bars("P2", three_four, 6, {6}),
                          two_bars("P3", three_four, 6, {})};
  // Voice 1 holds a half note, voice 2 under it a quarter: a quarter is missing
  // after the half.
  Note lower = pitched("A", 3, 2, "quarter");
  lower.voice = "2";
  // The half ends at 4, the backup returns to 0 and the lower quarter ends at 2, so the position
  // after the last element is not where the measure's content ends.
  parts[2].measures[1].elements = {pitched("C", 4, 4, "half"), Backup{4}, lower};
  complete_short_measures(parts, false);
  const std::vector<MeasureElement>& got = parts[2].measures[1].elements;
  ASSERT_EQ(got.size(), 5u);
  // The forward of 2 moves from 2 to 4, the end of voice 1. The rest then fills 4 to 6 in that
  // voice, which makes five elements with the three that were read.
  EXPECT_EQ(std::get<Forward>(got[3]).duration, 2);
  const Note& rest = std::get<Note>(got[4]);
  EXPECT_TRUE(rest.rest);
  EXPECT_EQ(rest.duration, 2);
  EXPECT_EQ(rest.type, "quarter");
  EXPECT_EQ(rest.voice, "1");

  // A gap of a third of a quarter has no rest value: left as read.
  std::vector<Part> thirds{two_bars("P1", meter(3, "3", "4"), 9, {9}), two_bars("P2", meter(3, "3", "4"), 9, {8})};
  complete_short_measures(thirds, false);
  EXPECT_EQ(notes_of(thirds[1].measures[1]).size(), 1u);
}

TEST(CompleteShortMeasures, AFirstBarMostPartsReadShortIsAPickup) {
  const Attributes three_four = meter(2, "3", "4");
  struct Case {
    std::vector<std::int64_t> first;  // each part's first measure, one note
    std::vector<std::int64_t> want;   // its length after
  };
  // Two of three parts short is a majority, so the bar is a pickup and stays at 2. One short part
  // of three is filled up to 6, and so is one of two, since half the parts are not most of them.
  for (const Case& c : {Case{{2, 2, 6}, {2, 2, 6}}, Case{{6, 6, 2}, {6, 6, 6}}, Case{{2, 6}, {6, 6}}}) {
    std::vector<Part> parts;
    for (std::size_t k = 0; k < c.first.size(); ++k)
      parts.push_back(two_bars("P" + std::to_string(k + 1), three_four, c.first[k], {6}));
    complete_short_measures(parts, false);
    for (std::size_t k = 0; k < parts.size(); ++k)
      EXPECT_EQ(content_length(parts[k].measures[0]), c.want[k]) << "part " << k + 1;
  }
}

}  // namespace
}  // namespace bar_rests_test
}  // namespace kyv::musicxml
