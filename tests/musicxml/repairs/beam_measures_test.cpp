// Beams decided per measure from the beat grid, the tuplets and the beams the
// page printed.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/beam_measures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace beam_measures_test {
namespace {

using testing::notes_of;

Attributes meter(std::int64_t divisions, const std::string& beats, const std::string& beat_type, bool senza = false) {
  return testing::time_attributes(divisions, beats, beat_type, senza);
}

// Duration is given apart from type and dots, so the caller works it out from the divisions: at
// divisions 4 a dotted eighth is 3 with dots 1. Nothing here checks that the two agree.
Note note_of(const std::string& type, std::int64_t duration, std::int64_t dots = 0) {
  Note n = testing::pitched("C", 5, duration, type);
  n.dots = dots;
  return n;
}

// The attributes go in first, so divisions and meter are known before the first note. An implicit
// measure stands for a pickup.
Measure measure_of(const Attributes& head, const std::vector<MeasureElement>& elements, bool implicit = false) {
  Measure m;
  m.number = "1";
  m.implicit = implicit;
  m.elements.emplace_back(head);
  m.elements.insert(m.elements.end(), elements.begin(), elements.end());
  return m;
}

std::vector<MeasureElement> repeated(const Note& n, int count) { return std::vector<MeasureElement>(count, n); }

const char* value_text(BeamValue v) {
  switch (v) {
    case BeamValue::begin:
      return "b";
    case BeamValue::continue_:
      return "c";
    case BeamValue::end:
      return "e";
    case BeamValue::forward_hook:
      return "f";
    case BeamValue::backward_hook:
      return "k";
  }
  // Reached for a value outside the five cases, so a bad beam shows up as "?" in the compared
  // text.
  return "?";
}

// Per note its beams, level by level ("b", "c", "e", "f" forward hook, "k"
// backward hook), "-" for none, notes joined by blanks.
std::string beams_of(const Measure& m) {
  std::string out;
  for (const Note& n : notes_of(m)) {
    std::string one;
    // Letters follow the order of the beams in the vector; the level number stored in each Beam is
    // not read.
    for (const Beam& b : n.beams) one += value_text(b.value);
    out += (out.empty() ? "" : " ") + (one.empty() ? std::string("-") : one);
  }
  return out;
}

// Wraps the measure in a one-part score, runs the pass and also checks that the result validates.
// The check is an EXPECT, so a failure there still lets the beam text be compared.
std::string beamed(const Measure& m, bool senza_printed_beams = true) {
  std::vector<Part> parts = beam_measures({Part{"P1", {m}}}, senza_printed_beams);
  EXPECT_TRUE(testing::validates(parts, "beams"));
  return beams_of(parts[0].measures[0]);
}

TEST(BeamMeasures, GridCases) {
  const Note eighth = note_of("eighth", 1);
  struct Case {
    const char* name;
    Measure measure;
    std::string beams;
  };
  // At divisions 6 a plain eighth is 3, so one in a 3:2 triplet is 2, and three of them fill the 6
  // units of a quarter.
  Note triplet = note_of("eighth", 2);
  triplet.time_modification = TimeModification{3, 2};
  Note rest = testing::rest(1, "eighth", "1", 1);
  // Onsets at divisions 2 are 0, 1, 2, 3, 4 and 6. The rest leaves the first eighth alone in its
  // beat, 2 and 3 share a beat and pair, and the last eighth has no neighbour.
  std::vector<MeasureElement> broken{eighth, rest, eighth, eighth, note_of("quarter", 2), eighth};
  // Carries a clef but neither divisions nor time, so the meter set at the start of the measure
  // has to stay in force across it.
  Attributes clef;
  clef.clefs.push_back(Clef{1, "F", 4, std::nullopt});
  // The pickup case has 3 units of the 8 in a 4/4 bar, so its notes count from offset 5: 5 is
  // alone in the beat 4 to 6, while 6 and 7 pair. Without the implicit flag the same notes start
  // at 0, so 0 and 1 pair instead.
  const std::vector<Case> cases = {
      {"4/4 eighths pair by beat", measure_of(meter(2, "4", "4"), repeated(eighth, 8)), "b e b e b e b e"},
      {"6/8 eighths in threes", measure_of(meter(2, "6", "8"), repeated(eighth, 6)), "b c e b c e"},
      {"3/8 is one beat", measure_of(meter(2, "3", "8"), repeated(eighth, 3)), "b c e"},
      {"pickup offset 5", measure_of(meter(2, "4", "4"), repeated(eighth, 3), true), "- b e"},
      {"same eighths not a pickup", measure_of(meter(2, "4", "4"), repeated(eighth, 3)), "b e -"},
      {"dotted eighth then 16th", measure_of(meter(4, "2", "4"), {note_of("eighth", 3, 1), note_of("16th", 1)}),
       "b ek"},
      {"16th then dotted eighth", measure_of(meter(4, "2", "4"), {note_of("16th", 1), note_of("eighth", 3, 1)}),
       "bf e"},
      {"a triplet is one group, a fourth opens another", measure_of(meter(6, "4", "4"), repeated(triplet, 4)),
       "b c e -"},
      {"rests and quarters break runs", measure_of(meter(2, "4", "4"), broken), "- - b e - -"},
      {"a clef change breaks a run", measure_of(meter(2, "4", "4"), {eighth, clef, eighth}), "- -"},
      {"no time signature",
       [&] {
         // Divisions alone give lengths but no beat grid, so the two eighths stay without beams.
         Attributes a;
         a.divisions = 2;
         return measure_of(a, repeated(eighth, 2));
       }(),
       "- -"},
  };
  for (const Case& c : cases) EXPECT_EQ(beamed(c.measure), c.beams) << c.name;
}

TEST(BeamMeasures, InnerHooksFollowTheEighthGrid) {
  // One beat at divisions 8: the lone first 16th hooks forward, the two 32nds
  // share the second and third beams.
  const Measure m = measure_of(meter(8, "1", "4"),
                               {note_of("16th", 2), note_of("eighth", 4), note_of("32nd", 1), note_of("32nd", 1)});
  EXPECT_EQ(beamed(m), "bf c cbb eee");
  // A lone inner 16th on the eighth grid hooks forward, off it backward.
  const Measure on = measure_of(meter(4, "6", "8"),
                                {note_of("eighth", 2), note_of("16th", 1), note_of("eighth", 2), note_of("16th", 1)});
  EXPECT_EQ(beamed(on), "b cf c ek");
  // Onsets are now 0, 1, 3 and 4. The 16th at 3 is off the eighth grid and hooks backward, while
  // the one at 0 opens the group and hooks forward.
  const Measure off = measure_of(meter(4, "6", "8"),
                                 {note_of("16th", 1), note_of("eighth", 2), note_of("16th", 1), note_of("eighth", 2)});
  EXPECT_EQ(beamed(off), "bf c ck e");
}

// Grace notes form a group of their own, a chord member gets no beams because its leader carries
// them, and voice 2 is beamed apart from voice 1 although both fill the same onsets after the
// backup.
TEST(BeamMeasures, LanesChordsAndGraces) {
  Note lower = note_of("eighth", 1);
  lower.voice = "2";
  Note member = note_of("eighth", 1);
  member.chord = true;
  Note grace = note_of("16th", 0);
  grace.grace = true;
  grace.duration.reset();
  const Measure m = measure_of(
      meter(2, "2", "4"), {grace, grace, note_of("eighth", 1), member, note_of("eighth", 1), Backup{2}, lower, lower});
  EXPECT_EQ(beamed(m), "bb ee b - e b e");
}

TEST(BeamMeasures, SenzaMisuraFollowsThePrintedBeams) {
  // A true mark on a note joins it to the one after it, hence "b e" for the first two. The last
  // note has no mark set and stays alone.
  Note linked = note_of("eighth", 1);
  linked.printed_beam = true;
  Note unlinked = note_of("eighth", 1);
  unlinked.printed_beam = false;
  const Measure m = measure_of(meter(2, "", "", true), {linked, unlinked, unlinked, note_of("eighth", 1)});
  EXPECT_EQ(beamed(m, true), "b e - -");
  // Each note is given a begin beam beforehand. With printed beams switched off the pass must
  // clear these rather than leave unclosed beams behind.
  Measure with_beams = m;
  for (MeasureElement& e : with_beams.elements)
    if (Note* n = std::get_if<Note>(&e)) n->beams.push_back(Beam{1, BeamValue::begin});
  EXPECT_EQ(beamed(with_beams, false), "- - - -");
}

TEST(BeamEvents, OnsetsEpochsAndCounts) {
  Note member = note_of("quarter", 2);
  member.chord = true;
  Attributes clef2;
  clef2.clefs = {Clef{2, "F", 4, std::nullopt}, Clef{2, "G", 2, std::nullopt}};
  // The duration of 1 does not fit a 256th at divisions 2, so the expected count of 6 can come
  // from the type but not from the length.
  Note lower = note_of("256th", 1);
  lower.staff = 2;
  // The member shares onset 0 and its duration of 2 does not move time on: the eighth ends at 1
  // and the forward of 3 leads to 4. Forward and attributes elements yield no event, which leaves
  // three.
  const Measure m = measure_of(meter(2, "4", "4"), {note_of("eighth", 1), member, Forward{3}, clef2, lower});
  const std::vector<BeamEvent> events = beam_events(m);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].onset, 0);
  EXPECT_EQ(events[2].onset, 4);
  EXPECT_EQ(events[2].clef_epoch, 1);  // one attributes element, however many clefs
  EXPECT_EQ(events[0].clef_epoch, 0);
  EXPECT_EQ(events[2].beam_count, 6);
  EXPECT_EQ(beam_count("quarter"), 0);
  EXPECT_EQ(beam_count("32nd"), 3);
}

}  // namespace
}  // namespace beam_measures_test
}  // namespace kyv::musicxml
