#include "step10/lengths/clef_shape.hpp"

#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "step10/base/pitch_steps.hpp"

namespace kyv::step10 {
namespace clef_shape_test {
namespace {

using music::testing::stream;
using music::testing::words;

std::vector<staff::MultiStaff> one_staff(std::optional<staff::ClefExtent> clef, bool paired = false) {
  staff::Staff s;
  s.clef_extent = clef;
  s.grand_staff = paired;
  return {staff::MultiStaff({s}, std::vector<geometry::RotatedBoundingBox>{})};
}

std::string after(const std::string& text, std::optional<staff::ClefExtent> clef, bool paired = false) {
  return words(clef_shape_rule({stream(text)}, one_staff(clef, paired)).at(0));
}

const staff::ClefExtent kBass{-0.2f, -1.0f, 0.1f};  // 3.2 units tall

TEST(PitchSteps, StepsOfClefsAndPitches) {
  EXPECT_EQ(clef_base_step("clef_G2"), 29);
  EXPECT_EQ(clef_base_step("clef_C4"), 21);
  EXPECT_EQ(clef_base_step("clef_G2-8"), std::nullopt);
  EXPECT_EQ(pitch_step("C0"), 0);
  EXPECT_EQ(pitch_step("A4"), 33);
  EXPECT_EQ(pitch_step("F#3"), 24);  // signs between letter and octave are skipped
  EXPECT_EQ(pitch_step("H4"), std::nullopt);
  EXPECT_EQ(pitch_step("C"), std::nullopt);
  EXPECT_EQ(pitch_step("Cx"), std::nullopt);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(7, 0), 0);
  EXPECT_EQ(floor_mod(-1, 7), 6);
  EXPECT_EQ(floor_mod(-1, -7), 6);
  EXPECT_EQ(floor_mod(5, 0), 5);
}

TEST(ClefShape, ABassClefsOutlineReadAsACClefBecomesABassClef) {
  EXPECT_EQ(after("clef_C4 note_4:D4 barline", kBass), "clef_F4 note_4:G3 barline");
  EXPECT_EQ(after("clef_C3 note_4:E4 note_4:F4 barline", kBass), "clef_F4 note_4:F3 note_4:G3 barline");
  // Two clefs of one kind are both rewritten; a lift stays.
  EXPECT_EQ(after("clef_C4 note_4:D4~# clef_C4 barline", kBass), "clef_F4 note_4:G3~# clef_F4 barline");
}

TEST(ClefShape, EveryConditionMustHold) {
  const std::string c4 = "clef_C4 note_4:D4 barline";
  struct Case {
    std::string text;
    std::optional<staff::ClefExtent> clef;
    bool paired;
  };
  const Case cases[] = {
      {c4, std::nullopt, false},
      {c4, staff::ClefExtent{-0.2f, -1.0f, std::nullopt}, false},  // no ink measure above
      {c4, staff::ClefExtent{-0.2f, -1.0f, 0.5f}, false},          // ink half a space over the top line
      {c4, staff::ClefExtent{-0.6f, -1.0f, 0.1f}, false},          // rises over the staff
      {c4, staff::ClefExtent{-0.2f, -0.4f, 0.1f}, false},          // reaches down to the bottom line
      {c4, staff::ClefExtent{0.5f, -2.6f, 0.1f}, false},           // 0.9 units tall: not a clef glyph
      {c4, kBass, true},                                           // a paired staff
      {"clef_C4 note_4:D4 clef_C3 barline", kBass, false},         // a clef change
      {"clef_G2 note_4:D4 barline", kBass, false},
      {"note_4:D4 barline", kBass, false},
      {"clef_C4 note_4:D4 note_4:C0 barline", kBass, false},  // C0 would fall below the lowest step
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.text, c.clef, c.paired), words(stream(c.text))) << c.text;
  // At the limits: 2 units tall exactly, and the top exactly half a space over.
  EXPECT_EQ(after(c4, staff::ClefExtent{-0.5f, -2.5f, 0.0f}), "clef_F4 note_4:G3 barline");
}

TEST(ClefShape, AFusedPairWhoseLowerClefWasMissedGetsItBack) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      // tenor and bass under middle C: a bass clef after the upper clef
      {"clef_G2 keySignature_1 note_4:D5 chord note_4:B3@lower chord note_4:G2@lower barline",
       "clef_G2 clef_F4:_~_+_@lower keySignature_1 note_4:D5 chord note_4:B3@lower chord note_4:G2@lower barline"},
      // a lower staff in the treble range, and a stream that opens with no clef
      {"note_4:E5 chord note_4:E4@lower note_4:G4@lower",
       "clef_G2:_~_+_@lower note_4:E5 chord note_4:E4@lower note_4:G4@lower"},
      // a lower rest and a lower note with no pitch do not choose the clef
      {"clef_G2 rest_4@lower note_4:A2@lower note_4:_@lower note_4:C3@lower",
       "clef_G2 clef_F4:_~_+_@lower rest_4@lower note_4:A2@lower note_4:_@lower note_4:C3@lower"},
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.text, std::nullopt, true), c.expected) << c.text;
  // Left as read: a lower clef before the lower notes, no lower note, or a staff that is not a pair.
  const std::string kept[] = {"clef_G2 clef_F4@lower note_4:D5 chord note_4:G2@lower",
                              "clef_G2 rest_4@lower clef_F4@lower note_4:G2@lower", "clef_G2 note_4:D5 rest_4@lower"};
  for (const std::string& t : kept) EXPECT_EQ(after(t, std::nullopt, true), words(stream(t))) << t;
  EXPECT_EQ(after("clef_G2 note_4:G2@lower", std::nullopt, false), "clef_G2 note_4:G2@lower");
}

TEST(ClefShape, StavesAreCountedAcrossSystemsAndStreamsPastThemStay) {
  staff::Staff treble, bass;
  bass.clef_extent = kBass;
  const std::vector<staff::MultiStaff> systems = {
      staff::MultiStaff({treble}, std::vector<geometry::RotatedBoundingBox>{}),
      staff::MultiStaff({bass}, std::vector<geometry::RotatedBoundingBox>{})};
  const std::vector<music::SymbolStream> out =
      clef_shape_rule({stream("clef_C4 note_4:D4"), stream("clef_C4 note_4:D4"), stream("clef_C4 note_4:D4")}, systems);
  EXPECT_EQ(words(out[0]), "clef_C4 note_4:D4");
  EXPECT_EQ(words(out[1]), "clef_F4 note_4:G3");
  EXPECT_EQ(words(out[2]), "clef_C4 note_4:D4");
  EXPECT_EQ(clef_shape_rule({}, systems).size(), 0u);
}

}  // namespace
}  // namespace clef_shape_test
}  // namespace kyv::step10
