#include "music/voice_assembly.hpp"

#include <algorithm>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture_staves.hpp"
#include "helpers.hpp"

namespace kyv::music {
namespace voice_assembly_test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAreArray;
using testing::fixture_staves;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::repeat;
using testing::rhythms;
using ::testing::StartsWith;
using testing::stream;
using testing::streams_of;
using ::testing::ThrowsMessage;
using testing::words;

const config::CleanupOptions kCleanup;
const config::CleanupDiagnostics kQuiet;

VoiceAssembly assemble(const std::vector<std::string>& staves, const std::vector<VoiceSlot>& slots,
                       bool meter_changes = true) {
  return assemble_voices(streams_of(staves), slots, {}, meter_changes, kCleanup, kQuiet);
}

std::vector<std::string> pass_names(const VoiceAssembly& a) {
  std::vector<std::string> names;
  for (const BarSnapshot& p : a.passes) names.push_back(p.label);
  return names;
}

std::size_t newlines(const SymbolStream& s) {
  return std::size_t(std::count_if(s.begin(), s.end(), [](const EncodedSymbol& e) { return e.rhythm == "newline"; }));
}

// A triplet pickup is short by right where every part opens with a bar of its
// length; a lone voice's short first bar is still read as misread tuplets.
TEST(AssembleVoices, APickupPrintedAsATripletKeepsItWhereEveryPartHasIt) {
  const std::string sung = "clef_G2 timeSignature/4 note_12 note_12 note_12 barline " + repeat("note_4", 3) +
                           " barline " + repeat("note_4", 3) + " barline";
  const VoiceAssembly both =
      assemble({sung, "clef_F4 timeSignature/4 note_4 barline note_2. barline note_2. barline"}, {{0}, {1}});
  ASSERT_EQ(both.voices.size(), 2u);
  EXPECT_THAT(words(both.voices[0]), StartsWith("clef_G2 timeSignature/4 note_12 note_12 note_12 barline"));
  const VoiceAssembly alone = assemble({sung}, {{0}});
  ASSERT_EQ(alone.voices.size(), 1u);
  EXPECT_THAT(words(alone.voices[0]), StartsWith("clef_G2 timeSignature/4 note_8 note_8 note_8 barline"));
}

// A full last bar with no bar line ends at its system's end; a short one runs
// on into the next system.
TEST(CloseFullBarsAtSystemEnds, AFullBarEndsWithItsSystem) {
  struct Case {
    const char* what;
    const char* voice;
    Fraction bar;
    const char* want;
    std::size_t put;
  };
  const Case cases[] = {
      {"full", "note_2 note_2 newline note_1 newline", Fraction(1),
       "note_2 note_2 barline newline note_1 barline newline", 2},
      {"broken across the line", "note_2 newline note_2 barline newline", Fraction(1),
       "note_2 newline note_2 barline newline", 0},
      {"closed", "note_1 barline newline note_1 barline newline", Fraction(1),
       "note_1 barline newline note_1 barline newline", 0},
      {"a chord by its shortest member", "note_2 chord note_1 note_4 newline", Fraction(1),
       "note_2 chord note_1 note_4 newline", 0},
      {"a chord that fills it", "note_2 chord note_1 note_2 newline", Fraction(1),
       "note_2 chord note_1 note_2 barline newline", 1},
      {"a grace note takes no time", "note_2 note_4 note_8G newline", Fraction(1), "note_2 note_4 note_8G newline", 0},
      {"no bar length", "note_1 newline", Fraction(), "note_1 newline", 0},
      {"the meter changes", "timeSignature/4 note_1 newline timeSignature/2 note_1 newline", Fraction(1),
       "timeSignature/4 note_1 newline timeSignature/2 note_1 newline", 0},
  };
  for (const Case& c : cases) {
    SymbolStream voice = stream(c.voice);
    EXPECT_EQ(close_full_bars_at_system_ends(voice, c.bar), c.put) << c.what;
    EXPECT_EQ(words(voice), c.want) << c.what;
  }
}

TEST(AssembleVoices, NoSlotsGiveAnEmptyAssembly) {
  const VoiceAssembly a = assemble({"clef_G2 note_1 barline"}, {});
  EXPECT_THAT(a.voices, IsEmpty());
  EXPECT_THAT(a.messages, IsEmpty());
  EXPECT_THAT(a.passes, IsEmpty());
  EXPECT_FALSE(a.senza_misura);
  EXPECT_EQ(a.bar_length, std::nullopt);
}

TEST(AssembleVoices, ThePassesInTheirOrder) {
  const std::vector<std::string> all = {"agree_bar_lines_within_systems",
                                        "restore_key_change_bar_lines",
                                        "drop_phantom_empty_measures_within_systems",
                                        "drop_back_to_back_bar_lines_within_systems",
                                        "drop_blank_notes_from_long_bars_within_systems",
                                        "fill_blank_measures_within_systems",
                                        "place_orphaned_cross_staff_halves",
                                        "fill_blank_staffs_within_systems",
                                        "assemble_voices",
                                        "reconcile_decoded_keys_across_voices",
                                        "fit_lone_whole_rests",
                                        "remove_duplicated_symbols",
                                        "repair_voices_against_each_other",
                                        "settle_overfull_bars_by_onset"};
  // Slots without systems still run every step.
  const VoiceAssembly none = assemble({}, {{}, {}});
  EXPECT_THAT(pass_names(none), ElementsAreArray(all));
  EXPECT_EQ(none.voices, std::vector<SymbolStream>(2));

  const std::vector<std::string> staves = {"clef_G2 note_1 barline note_1 barline", "clef_F4 note_1 barline note_1"};
  const VoiceAssembly on = assemble(staves, {{0}, {1}});
  EXPECT_THAT(pass_names(on), ElementsAreArray(all));
  EXPECT_EQ(on.bar_length, Fraction(1));
  // Without meter changes the two repairs of voices against each other do not run.
  const VoiceAssembly off = assemble(staves, {{0}, {1}}, false);
  EXPECT_THAT(pass_names(off), ElementsAreArray(all.begin(), all.end() - 2));
  EXPECT_FALSE(off.senza_misura);

  // A system step's pass has the bars of each slot's staff per system.
  ASSERT_EQ(on.passes[0].rows.size(), 2u);
  EXPECT_EQ(on.passes[0].rows[1][0]->size(), 2u);
  EXPECT_EQ(on.voice_slots, (std::vector<VoiceSlot>{{0}, {1}}));
}

TEST(AssembleVoices, AnAbsentVoiceGetsTheRestsOfThePresentOnes) {
  const std::vector<std::string> staves = {
      // System 0: soprano and bass.
      "clef_G2 keySignature_-1 timeSignature/4 note_2:F4 note_2:G4 barline note_1:A4 barline",
      "clef_F4 keySignature_-1 timeSignature/4 note_1:F3 barline note_1:C3 barline",
      // System 1: soprano and alto.
      "clef_G2 keySignature_-1 note_1:B4 barline",
      "clef_G2 keySignature_-1 note_1:D4 barline",
  };
  const VoiceAssembly a = assemble(staves, {{0, 2}, {std::nullopt, 3}, {1, std::nullopt}});
  ASSERT_EQ(a.voices.size(), 3u);
  // The alto enters with its own clef, the soprano's key and time, a whole
  // rest per bar of the system and its line break; the system after it
  // repeats clef and key, which the clean-up drops.
  EXPECT_EQ(words(a.voices[1]),
            "clef_G2 keySignature_-1 timeSignature/4 rest_1:_@_ barline rest_1:_@_ barline newline note_1:D4 barline "
            "newline");
  // The bass, absent later, gets the rests alone.
  EXPECT_EQ(words(a.voices[2]),
            "clef_F4 keySignature_-1 timeSignature/4 note_1:F3 barline note_1:C3 barline newline rest_1:_@_ barline "
            "newline");
  EXPECT_EQ(words(a.voices[0]),
            "clef_G2 keySignature_-1 timeSignature/4 note_2:F4 note_2:G4 barline note_1:A4 barline newline "
            "note_1:B4 barline newline");
  // Measured chord member by chord member, without meter changes, alike.
  EXPECT_EQ(rhythms(assemble(staves, {{0, 2}, {std::nullopt, 3}, {1, std::nullopt}}, false).voices[1]),
            "clef_G2 keySignature_-1 timeSignature/4 rest_1 barline rest_1 barline newline note_1 barline newline");
  // The clean-up counts each voice's closing line break as a bar too short.
  EXPECT_THAT(a.messages, Each(StartsWith("Removing tuplets from measure #")));
  // The assembled voices' pass: the bass holds one bar in system 1.
  const BarSnapshot& joined = a.passes[8];
  EXPECT_EQ(joined.label, "assemble_voices");
  EXPECT_EQ(joined.rows[2][1]->size(), 1u);
  EXPECT_EQ(joined.rows[1][0]->size(), 2u);
}

TEST(AssembleVoices, PresentVoicesThatDisagreeLendTheFullestOnesRests) {
  const std::string warning =
      "WARNING: Structural Rest alignment: present voices disagree on measures; deriving rests from the fullest "
      "present voice";
  const VoiceAssembly a = assemble({"note_4 barline note_4 barline note_4 barline", repeat("note_2 barline", 4)},
                                   {{0}, {1}, {std::nullopt}});
  EXPECT_EQ(std::count(a.messages.begin(), a.messages.end(), warning), 1);
  EXPECT_EQ(rhythms(a.voices[2]), repeat("rest_2 barline", 4) + " newline");

  // Equal totals: the later voice lends its rests.
  const VoiceAssembly tie =
      assemble({"note_2 barline note_2 barline", repeat("note_4 barline", 4)}, {{0}, {1}, {std::nullopt}});
  EXPECT_EQ(rhythms(tie.voices[2]), repeat("rest_4 barline", 4) + " newline");

  // A present staff with an empty stream adds nothing, not even its newline.
  const VoiceAssembly empty = assemble({"note_1 barline", ""}, {{0}, {1}});
  EXPECT_EQ(newlines(empty.voices[0]), 1u);
  EXPECT_THAT(empty.voices[1], IsEmpty());
}

TEST(AssembleVoices, ASystemWithoutAnyVoiceDoesNotFailThePage) {
  // The page's middle system prints only a percussion line (staff 2), which
  // no voice slot carries.
  const std::vector<std::string> staves = {"clef_G2 note_1 barline", "clef_F4 note_1 barline", "clef_percussion note_4",
                                           "clef_G2 note_2 note_2 barline", "clef_F4 note_1 barline"};
  VoiceAssembly a;
  ASSERT_NO_THROW(a = assemble(staves, {{0, std::nullopt, 3}, {1, std::nullopt, 4}}));
  EXPECT_THAT(a.messages,
              Contains("WARNING: Structural Rest alignment: system 1 holds no voice; it adds nothing to the voices"));
  EXPECT_EQ(rhythms(a.voices[0]), "clef_G2 note_1 barline newline note_2 note_2 barline newline");
  EXPECT_EQ(rhythms(a.voices[1]), "clef_F4 note_1 barline newline note_1 barline newline");
  EXPECT_EQ(a.passes[0].rows[0][1], std::nullopt);

  // Every system empty of voices: empty voices, no failure.
  EXPECT_EQ(assemble(staves, {{std::nullopt}, {std::nullopt}}).voices, std::vector<SymbolStream>(2));
}

TEST(AssembleVoices, LengthsNoRestsAddUpToDoNotEndThePage) {
  // A half-note triplet and a double-dotted quintuplet eighth: 61/120.
  const std::string odd = "clef_G2 note_3 note_10.. barline";
  VoiceAssembly a;
  ASSERT_NO_THROW(a = assemble({odd, "clef_F4 note_1 barline", "clef_G2 note_1 barline"}, {{0, 2}, {std::nullopt, 1}}));
  EXPECT_THAT(a.messages, Contains("WARNING: Structural Rest alignment: system 0: the present voices' measures "
                                   "cannot be written as rests; the absent voices get nothing there"));
  EXPECT_EQ(rhythms(a.voices[1]), "clef_F4 note_1 barline newline");
  EXPECT_EQ(newlines(a.voices[0]), 2u);

  // The voice's middle bar lasts 61/120, so its whole-bar rest cannot be
  // spelled at that length.
  const std::string voice = "clef_G2 note_3 note_10.. barline note_3 note_10.. barline rest_1 barline";
  ASSERT_NO_THROW(a = assemble({voice}, {{0}}));
  EXPECT_THAT(
      a.messages,
      Contains("Voice 0: its lone bar rests are left as read: its bar length 61/120 cannot be written as rests"));
  EXPECT_EQ(rhythms(a.voices[0]), rhythms(stream(voice)) + " newline");
}

TEST(AssembleVoices, ATimeSignatureOverZeroDoesNotEndThePage) {
  const std::string bar = "note_2. barline note_2. barline note_2. barline note_2. barline";
  const std::vector<std::string> staves = {"clef_G2 timeSignature/4 " + bar + " timeSignature/0 " + bar,
                                           "clef_F4 timeSignature/4 " + bar + " timeSignature/0 " + bar,
                                           "clef_F4 timeSignature/0 note_2. note_4 barline"};
  EXPECT_NO_THROW(assemble(staves, {{0}, {1}}));
  EXPECT_NO_THROW(assemble(staves, {{0, 2}, {1, std::nullopt}}));
}

TEST(AssembleVoices, FailuresOfTheSlots) {
  EXPECT_THAT(
      [] {
        assemble({"note_1"}, {{0}, {0, 0}});
      },
      ThrowsMessage<std::runtime_error>("voice slots disagree on system count"));
  EXPECT_THAT(
      [] {
        assemble({"note_1"}, {{0}, {7}});
      },
      ThrowsMessage<std::runtime_error>("physical staff 7 missing from inference results"));
}

TEST(AssembleVoices, DecodedFixtureStavesBecomeVoicesOfWholeMeasures) {
  const std::vector<SymbolStream> staves = fixture_staves();
  ASSERT_EQ(staves.size(), 4u);
  for (std::size_t k = 0; k < staves.size(); ++k) {
    SCOPED_TRACE(k);
    const VoiceAssembly a = assemble_voices({staves[k]}, {{0}}, {false}, true, kCleanup, kQuiet);
    ASSERT_EQ(a.voices.size(), 1u);
    SymbolStream expected = staves[k];
    expected.emplace_back("newline");
    EXPECT_EQ(a.voices[0], expected);
    EXPECT_THAT(a.messages, Each(StartsWith("Removing tuplets from measure #")));
  }
  // The four staves as four systems of one voice, and the first and second as
  // a soprano present in system 1 only.
  const VoiceAssembly page = assemble_voices(staves, {{0, 1, 2, 3}}, {}, true, kCleanup, kQuiet);
  EXPECT_EQ(newlines(page.voices[0]), 4u);
  const VoiceAssembly late = assemble_voices(staves, {{std::nullopt, 1}, {0, 2}}, {}, true, kCleanup, kQuiet);
  EXPECT_THAT(late.messages, Not(Contains(HasSubstr("WARNING"))));
  EXPECT_EQ(newlines(late.voices[0]), 2u);
  EXPECT_EQ(late.voices[0].front().rhythm, "clef_G2");
}

}  // namespace
}  // namespace voice_assembly_test
}  // namespace kyv::music
