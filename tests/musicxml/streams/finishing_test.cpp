// The closing steps over a part's measures: stem-voice bar lengths, voice
// regrouping and the pickup mark.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/streams/finishing.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace finishing_test {
namespace {

using music::Fraction;
using testing::pitched;

// The octave is fixed at 4, and the type follows the duration: 2 gives a half, anything else a
// quarter. Type and length therefore agree for durations 1 and 2 at one division per quarter,
// which is what measure_of declares.
Note voiced(const std::string& step, std::int64_t duration, const std::string& voice, std::int32_t staff) {
  Note n = pitched(step, 4, duration, duration == 2 ? "half" : "quarter");
  n.voice = voice;
  n.staff = staff;
  return n;
}

// Takes the note by value, so a note built for another place keeps its own chord flag.
Note chord_member(Note n) {
  n.chord = true;
  return n;
}

// The attributes go in first, so index 0 holds the divisions and caller elements start at index 1.
// Tests that add a time signature insert it at begin() + 1, behind the divisions. layout_of shows
// this element as the leading bar sign of each expected string.
Measure measure_of(const std::vector<MeasureElement>& elements) {
  Measure m;
  m.number = "1";
  Attributes a;
  a.divisions = 1;
  a.staves = 2;
  m.elements.emplace_back(a);
  m.elements.insert(m.elements.end(), elements.begin(), elements.end());
  return m;
}

// "C1" for a note C in voice 1, "+E1" for a chord member, "<2" for a backup,
// "|" for anything else.
std::string layout_of(const Measure& m) {
  // Note durations are left out of the text, and a forward, a direction, a barline and attributes
  // look alike. The pitch is read without a check, so the notes passed in must be pitched.
  std::string out;
  for (const MeasureElement& e : m.elements) {
    if (!out.empty()) out += ' ';
    if (const Note* n = std::get_if<Note>(&e))
      out += (n->chord ? "+" : "") + n->pitch->step + n->voice;
    else if (const Backup* b = std::get_if<Backup>(&e))
      out += "<" + std::to_string(b->duration);
    else
      out += "|";
  }
  return out;
}

// C and D fill 0 to 2 on staff 1, and E was read after them at 2. The backup of 2 returns to the
// start of the bar, so both staves sound together and the bar is 2 long instead of 4. The barline
// has to stay last.
TEST(RegroupVoices, WritesVoicesThatFollowEachOtherOverEachOther) {
  Measure m = measure_of(
      {voiced("C", 1, "1", 1), voiced("D", 1, "1", 1), voiced("E", 2, "5", 2), Barline{"right", {}, {}, {}}});
  regroup_voices(m);
  EXPECT_EQ(layout_of(m), "| C1 D1 <2 E5 |");
  EXPECT_TRUE(testing::validates({m}, "regrouped"));
}

// C covers 0 to 2, but the first backup puts D at 1, inside C and in the same voice. Laid end to
// end, voice 1 is C 0 to 2, D 2 to 3 and E 3 to 4, so a single backup of 4 takes voice 2 to the
// start.
TEST(RegroupVoices, RewritesAVoiceSentBackOverItsOwnNotes) {
  Measure m = measure_of({voiced("C", 2, "1", 1), Backup{1}, voiced("D", 1, "1", 1), voiced("E", 1, "1", 1), Backup{2},
                          voiced("F", 2, "2", 1)});
  regroup_voices(m);
  EXPECT_EQ(layout_of(m), "| C1 D1 E1 <4 F2");
  EXPECT_TRUE(testing::validates({m}, "voice sent back"));
}

// Each case holds something that must stop the regrouping, so the layout before and after has to
// be the same string.
TEST(RegroupVoices, LeavesConsistentOrUnreadableMeasuresAlone) {
  const std::vector<std::vector<MeasureElement>> kept = {
      // Correct backups.
      {voiced("C", 2, "1", 1), Backup{2}, voiced("E", 2, "5", 2)},
      // Staves interleaving 1, 2, 1 with totals that fill the measure.
      {voiced("C", 1, "1", 1), voiced("E", 1, "5", 2), voiced("D", 1, "1", 1)},
      // A forward, a direction between the notes, a foreign chord member, a
      // note without duration.
      {voiced("C", 1, "1", 1), Forward{1}, voiced("E", 1, "5", 2)},
      {voiced("C", 1, "1", 1), Direction{{}, Metronome{"quarter", "60"}, {}, {}}, voiced("E", 1, "5", 2)},
      {voiced("C", 1, "1", 1), chord_member(voiced("G", 1, "2", 1)), voiced("E", 1, "5", 2)},
  };
  std::vector<Measure> written;
  for (const auto& elements : kept) {
    Measure m = measure_of(elements);
    const std::string before = layout_of(m);
    regroup_voices(m);
    EXPECT_EQ(layout_of(m), before);
    // measure_of numbers every measure 1; the kept measures are validated as one list, so they are
    // numbered 1 to 5 here.
    m.number = std::to_string(written.size() + 1);
    written.push_back(m);
  }
  EXPECT_TRUE(testing::validates(written, "kept measures"));
  // The note without duration is built apart from the table and stays out of the list that is
  // validated.
  Note untimed = voiced("E", 1, "5", 2);
  untimed.duration.reset();
  Measure m = measure_of({voiced("C", 1, "1", 1), untimed});
  regroup_voices(m);
  EXPECT_EQ(layout_of(m), "| C1 E5");
  // This measure lacks even the attributes that measure_of adds, so the function meets an empty
  // element list.
  Measure empty;
  regroup_voices(empty);
  EXPECT_TRUE(empty.elements.empty());
}

TEST(StavesInterleave, CountsRunsOfStaves) {
  // The staves run 1, 2, 1 in the first measure, which returns to a staff it had left. Without its
  // chord member the second runs 1, 1, and the third changes staff once, 1 to 2, without coming
  // back.
  const std::vector<Measure> measures{
      measure_of({voiced("C", 1, "1", 1), voiced("E", 1, "5", 2), voiced("D", 1, "1", 1)}),
      measure_of({voiced("C", 1, "1", 1), chord_member(voiced("G", 1, "5", 2)), voiced("D", 1, "1", 1)}),
      measure_of({voiced("C", 1, "1", 1), voiced("E", 1, "5", 2)})};
  EXPECT_TRUE(staves_interleave(measures[0]));
  EXPECT_FALSE(staves_interleave(measures[1])) << "chord members do not count";
  EXPECT_FALSE(staves_interleave(measures[2]));
  EXPECT_TRUE(testing::validates(measures, "staff runs"));
}

// Sets the time alone; the divisions come from the attributes that measure_of places ahead of it.
Attributes time_of(const std::string& beats, const std::string& beat_type, bool senza = false) {
  Attributes a;
  a.time = Time{true, senza, beats, beat_type};
  return a;
}

// record_ladder has no parameter through which to hand back its list, so the lengths collect here.
// Clear it before each run, or the lengths of the run before remain in front.
std::vector<std::int64_t> g_lengths;

// Stands in for the real bar step: it notes the length it is given, leaves the measure as it is
// and returns false.
bool record_ladder(Measure&, std::int64_t bar_length, const stem_voices::StemSwitches&) {
  g_lengths.push_back(bar_length);
  return false;
}

TEST(ApplyStemVoices, HandsEachBarItsLengthInDivisions) {
  // The length starts at 4 and holds until a time signature changes it. Bars 0 and 1 get 4, and
  // 3/4 gives 3 to bars 2 and 3. The 3/8 is no whole number of divisions, so bar 4 is not handed
  // on, nor is bar 5, where that meter still holds. Bar 6 reads its beats despite the space and
  // plus sign: 2/2 is 4. Seven bars thus give five lengths.
  std::vector<Measure> measures(7, measure_of({voiced("C", 1, "1", 1)}));
  measures[2].elements.emplace_back(time_of("3", "4"));
  measures[4].elements.emplace_back(time_of("3", "8"));      // 3/2 divisions: passed over
  measures[5].elements.emplace_back(time_of("", "", true));  // changes nothing
  measures[6].elements.emplace_back(time_of(" +2", "2"));
  g_lengths.clear();
  apply_stem_voices(measures, 4, Fraction(1), stem_voices::StemSwitches{}, false, record_ladder);
  EXPECT_EQ(g_lengths, (std::vector<std::int64_t>{4, 4, 3, 3, 4}));

  // With the own-bar flag each bar is as long as what it holds.
  std::vector<Measure> own{measure_of({voiced("C", 2, "1", 1), Backup{2}, voiced("D", 1, "2", 1)}),
                           measure_of({voiced("C", 1, "1", 1), Forward{2}}), Measure{}};
  g_lengths.clear();
  apply_stem_voices(own, 4, Fraction(1), stem_voices::StemSwitches{}, true, record_ladder);
  // The first bar reaches 2, since D starts again at 0 and ends at 1. In the second the forward
  // counts: 1 + 2 = 3. The empty measure adds no entry.
  EXPECT_EQ(g_lengths, (std::vector<std::int64_t>{2, 3}));
  own.pop_back();
  measures.insert(measures.end(), own.begin(), own.end());
  EXPECT_TRUE(testing::validates(measures, "stem-voice bars"));
}

TEST(MarkPickupMeasure, MarksAFirstMeasureShorterThanItsMeter) {
  // The time goes in at index 1, behind the divisions, and a second measure of three quarters
  // follows. Elements are taken by value, so each call works on its own copies.
  const auto first_with = [](std::vector<MeasureElement> elements, const Attributes& time) {
    Measure m = measure_of(elements);
    m.elements.insert(m.elements.begin() + 1, time);
    std::vector<Measure> measures{m, measure_of({voiced("C", 3, "1", 1)})};
    mark_pickup_measure(measures);
    EXPECT_TRUE(testing::validates(measures, "first measure"));
    return measures[0].implicit;
  };
  EXPECT_TRUE(first_with({voiced("C", 1, "1", 1)}, time_of("3", "4")));
  // 1 + 2 fills the three quarters, so this is a full bar and not a pickup.
  EXPECT_FALSE(first_with({voiced("C", 1, "1", 1), voiced("D", 2, "1", 1)}, time_of("3", "4")));
  // Senza misura gives no bar length to fall short of.
  EXPECT_FALSE(first_with({voiced("C", 1, "1", 1)}, time_of("", "", true)));
  // The stem-voice step above accepts a plus sign in the beats; this one does not, so the measure
  // stays unmarked though it holds one quarter of three.
  EXPECT_FALSE(first_with({voiced("C", 1, "1", 1)}, time_of("+3", "4"))) << "only plain digits are a meter";
  // A chord member reaches from its leader's onset.
  EXPECT_FALSE(
      first_with({voiced("C", 1, "1", 1), Backup{1}, voiced("D", 1, "2", 1), chord_member(voiced("F", 3, "2", 1))},
                 time_of("3", "4")));
  std::vector<Measure> none;
  mark_pickup_measure(none);
  EXPECT_TRUE(none.empty());
  // Here the short measure is the whole part, with no second one behind it; the check is that the
  // result validates.
  std::vector<Measure> pickup{measure_of({voiced("C", 1, "1", 1)})};
  pickup[0].elements.insert(pickup[0].elements.begin() + 1, time_of("3", "4"));
  mark_pickup_measure(pickup);
  EXPECT_TRUE(testing::validates(pickup, "pickup"));
}

}  // namespace
}  // namespace finishing_test
}  // namespace kyv::musicxml
