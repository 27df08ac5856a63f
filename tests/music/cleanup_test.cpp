#include "music/cleanup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "fixture_staves.hpp"
#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::fixture_staves;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::repeat;
using testing::stream;
using testing::words;

const config::CleanupOptions kSwitches;
const config::CleanupDiagnostics kQuiet;

TEST(CleanUpVoice, AnEmptyStreamStaysEmpty) {
  const StreamWithLines out = clean_up_voice(SymbolStream{}, true, true, Fraction(1), {}, kSwitches, kQuiet);
  EXPECT_THAT(out.stream, IsEmpty());
  EXPECT_THAT(out.lines, IsEmpty());
  EXPECT_FALSE(out.error);
}

TEST(CleanUpVoice, RunsItsStagesInOrder) {
  std::vector<std::string> seen;
  const CleanupStageHook record = [&](std::string_view stage, ChordGroups&) { seen.emplace_back(stage); };
  clean_up_voice(stream("note_4 barline"), true, true, std::nullopt, {}, kSwitches, kQuiet, record);
  EXPECT_THAT(seen,
              ElementsAre("tuplet removal", "triplet respelling", "system shape", "thirty-seconds", "duplicate members",
                          "hand keys", "repeated signatures", "slurs as ties", "tremolos", "key-block accidentals"));
  EXPECT_THAT(seen, ElementsAreArray(kCleanupStages));
  seen.clear();
  clean_up_voice(stream("note_4 barline"), false, true, std::nullopt, {}, kSwitches, kQuiet, record);
  EXPECT_THAT(seen, ElementsAreArray(kCleanupStages.begin() + 4, kCleanupStages.end()));
}

TEST(CleanUpVoice, MeasurePassesOnlyWhenAsked) {
  const SymbolStream voice = stream(repeat("note_8", 6) + " barline note_6 note_6 barline note_2");
  StreamWithLines out = clean_up_voice_in_meter(voice, true, 1, 2, {}, kSwitches, kQuiet);
  EXPECT_THAT(out.lines, ElementsAre("Removing tuplets from measure #2", "Respelling unmarked triplets in measure #1"));
  EXPECT_EQ(words(out.stream), repeat("note_12", 6) + " barline note_4 note_4 barline note_2");
  out = clean_up_voice_in_meter(voice, false, 1, 2, {}, kSwitches, kQuiet);
  EXPECT_THAT(out.lines, IsEmpty());
  EXPECT_EQ(out.stream, voice);
}

TEST(CleanUpVoice, TheMeterInForceMaskKeepsBarsFromTheRespelling) {
  const std::string bar = repeat("note_8", 6) + " barline";
  const SymbolStream voice = stream(repeat(bar, 5));
  StreamWithLines out = clean_up_voice_in_meter(voice, true, 1, 2, {false, true, false}, kSwitches, kQuiet);
  EXPECT_THAT(out.lines,
              ElementsAre("Respelling unmarked triplets in measure #1", "Respelling unmarked triplets in measure #3",
                          "Respelling unmarked triplets in measure #4", "Respelling unmarked triplets in measure #5"));
  out = clean_up_voice_in_meter(voice, true, 1, 2, {}, kSwitches, kQuiet);
  EXPECT_EQ(out.lines.size(), 5u);
}

TEST(CleanUpVoice, TheEntriesFillInTheMeterArguments) {
  // A meter given as 3/4 where the voice's own middle length is 1/2: only the
  // entry with a meter respells by it.
  const SymbolStream voice = stream("note_2 barline note_2 barline note_4 note_8 note_8 note_8 note_4");
  EXPECT_THAT(clean_up_voice_in_meter(voice, true, 3, 4, {}, kSwitches, kQuiet).lines,
              ElementsAre("Respelling a lone triplet in measure #3"));
  EXPECT_THAT(clean_up_voice_free_meter(voice, true, kSwitches, kQuiet).lines, IsEmpty());
  // Without meter changes a repeated time signature goes even after music.
  const SymbolStream meters = stream("timeSignature/4 note_4 timeSignature/4 note_4");
  EXPECT_EQ(words(clean_up_voice_one_meter(meters, true, kSwitches, kQuiet).stream), "timeSignature/4 note_4 note_4");
  EXPECT_EQ(clean_up_voice_free_meter(meters, true, kSwitches, kQuiet).stream, meters);
}

TEST(CleanUpVoice, AStageThatThrowsIsUndoneAndReported) {
  // Bar 1 is respelled before the failing stage, so its line stays; the slur
  // would become a tie and the key-block flat would go, but neither stage
  // takes effect.
  const SymbolStream voice =
      stream(repeat("note_8", 6) + " barline keySignature_-1 note_2~b+slurStart note_2~b+slurStop barline");
  const std::exception_ptr failures[] = {
      std::make_exception_ptr(std::overflow_error("Fraction: result does not fit in 64 bits")),
      std::make_exception_ptr(std::bad_alloc()),
  };
  for (const std::exception_ptr& failure : failures) {
    std::vector<std::string> seen;
    SymbolStream before;
    const CleanupStageHook hook = [&](std::string_view stage, ChordGroups& groups) {
      seen.emplace_back(stage);
      if (stage != "slurs as ties") return;
      before = stream_of_groups(groups);
      groups.clear();  // half-done work must not survive the failure
      std::rethrow_exception(failure);
    };
    const StreamWithLines out = clean_up_voice(voice, true, true, Fraction(1, 2), {}, kSwitches, kQuiet, hook);
    EXPECT_EQ(out.stream, before);
    EXPECT_EQ(words(out.stream),
              repeat("note_12", 6) + " barline keySignature_-1 note_2~b+slurStart note_2~b+slurStop barline");
    EXPECT_THAT(out.lines,
                ElementsAre("Removing tuplets from measure #1", "Respelling unmarked triplets in measure #1"));
    ASSERT_TRUE(out.error);
    EXPECT_THAT(*out.error, HasSubstr("\"slurs as ties\""));
    EXPECT_EQ(seen.back(), "slurs as ties");
  }
}

TEST(CleanUpVoice, AnOverflowOnCorruptValuesKeepsTheVoice) {
  // Two tuplet values whose lengths 1/n cannot be added in 64-bit fractions,
  // as a corrupt dump might hold them; the slur before them is tied first.
  const SymbolStream voice =
      stream("note_4+slurStart note_4+slurStop barline note_4611686018427387903 note_4611686018427387901 barline");
  StreamWithLines out = clean_up_voice_free_meter(voice, false, kSwitches, kQuiet);
  ASSERT_TRUE(out.error);
  EXPECT_THAT(*out.error, HasSubstr("\"tremolos\""));
  EXPECT_THAT(*out.error, HasSubstr("does not fit"));
  EXPECT_EQ(words(out.stream),
            "note_4+tieStart note_4+tieStop barline note_4611686018427387903 note_4611686018427387901 barline");

  // With the measure passes the first stage already meets it.
  out = clean_up_voice_free_meter(voice, true, kSwitches, kQuiet);
  ASSERT_TRUE(out.error);
  EXPECT_THAT(*out.error, HasSubstr("\"tuplet removal\""));
  EXPECT_EQ(out.stream, voice);

  // A value with more dots than a 64-bit length can hold.
  const SymbolStream dotted = stream("note_4 note_4" + std::string(64, '.') + " barline");
  out = clean_up_voice_free_meter(dotted, true, kSwitches, kQuiet);
  ASSERT_TRUE(out.error);
  EXPECT_THAT(*out.error, HasSubstr("cannot be read"));
  EXPECT_EQ(out.stream, dotted);

  // A meter with denominator 0 is reported, not thrown.
  out = clean_up_voice_in_meter(voice, true, 1, 0, {}, kSwitches, kQuiet);
  ASSERT_TRUE(out.error);
  EXPECT_THAT(*out.error, HasSubstr("denominator is zero"));
  EXPECT_EQ(out.stream, voice);
}

TEST(CleanUpVoice, StagesSeeTheSwitches) {
  // The key-block flat goes, and its line is written only with the diagnostic.
  const SymbolStream voice = stream("keySignature_-1 note_4~b");
  config::CleanupDiagnostics debug;
  debug.accidental_debug = true;
  StreamWithLines out = clean_up_voice_one_meter(voice, true, kSwitches, debug);
  EXPECT_EQ(words(out.stream), "keySignature_-1 note_4");
  EXPECT_THAT(out.lines, ElementsAre("accidental: key-block C4 upper lift=b fifths=-1 -> _"));
  EXPECT_THAT(clean_up_voice_one_meter(voice, true, kSwitches, kQuiet).lines, IsEmpty());

  // A tremolo's second half moves to where it sounds only with the switch on.
  const std::string lower = "note_8:E3@lower";
  const std::string plain_bar = "note_2 chord " + repeat(lower, 4) + " barline";
  const SymbolStream tremolo = stream("clef_G2@upper clef_F4@lower note_2+tremolo chord " + lower + " note_2 chord " +
                                      repeat(lower, 3) + " barline " + plain_bar + " " + plain_bar);
  EXPECT_EQ(words(clean_up_voice_one_meter(tremolo, true, kSwitches, kQuiet).stream),
            "clef_G2@upper clef_F4@lower note_2+tremoloStart chord " + repeat(lower, 3) + " chord note_2+tremoloStop " +
                lower + " barline " + plain_bar + " " + plain_bar);
  config::CleanupOptions no_move;
  no_move.tremolo_stop_onset = false;
  EXPECT_EQ(words(clean_up_voice_one_meter(tremolo, true, no_move, kQuiet).stream),
            "clef_G2@upper clef_F4@lower note_2+tremoloStart chord " + lower + " note_2+tremoloStop chord " +
                repeat(lower, 3) + " barline " + plain_bar + " " + plain_bar);
}

TEST(CleanUpVoice, DecodedStavesReadRightComeThroughUnchanged) {
  const std::vector<SymbolStream> staves = fixture_staves();
  ASSERT_EQ(staves.size(), 4u);
  config::CleanupDiagnostics traced;
  traced.accidental_debug = traced.system_shape_debug = true;
  for (const SymbolStream& staff : staves) {
    for (bool meter_changes : {false, true}) {
      const StreamWithLines out = clean_up_voice(staff, true, meter_changes, std::nullopt, {}, kSwitches, traced);
      EXPECT_EQ(out.stream, staff);
      EXPECT_THAT(out.lines, IsEmpty());
      EXPECT_FALSE(out.error);
    }
  }

  // The treble staff in D major read on with a second system whose header
  // repeats, a chord member read twice and the key's sharp taken for an E's.
  const auto treble_in_d = std::find_if(staves.begin(), staves.end(), [](const SymbolStream& staff) {
    return staff.size() > 2 && staff[0].rhythm == "clef_G2" && staff[1].rhythm == "keySignature_2";
  });
  ASSERT_NE(treble_in_d, staves.end()) << "no treble staff in D major among the fixtures";
  SymbolStream misread = *treble_in_d;
  const SymbolStream more =
      stream("newline clef_G2@upper keySignature_2 note_4.:E4~# chord note_4.:E4~# note_4.:G4 barline");
  misread.insert(misread.end(), more.begin(), more.end());
  const StreamWithLines out = clean_up_voice_one_meter(misread, true, kSwitches, kQuiet);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(words(out.stream), words(*treble_in_d) + " newline note_4.:E4 note_4.:G4 barline");
}

}  // namespace
}  // namespace kyv::music
