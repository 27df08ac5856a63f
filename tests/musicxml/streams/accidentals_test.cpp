// What a head sounds and prints, alone and across a bar.

#include <gtest/gtest.h>

#include "music/keys.hpp"
#include "musicxml/streams/accidentals.hpp"

namespace kyv::musicxml {
namespace accidentals_test {
namespace {

using Alter = std::optional<std::int32_t>;
using Name = std::optional<std::string>;

// The three fields are what the head sounds, what is printed beside it, and what stays in force
// for later heads of its place. An empty alter differs from 0, which is an explicit natural.
SignDecision decision(Alter alter, Name accidental, Alter remember) {
  return SignDecision{alter, accidental, remember};
}

// Comparing field by field lets a failure name the field that differs, and EXPECT lets the
// remaining checks run.
void expect_decision(const SignDecision& got, const SignDecision& want, const std::string& what) {
  EXPECT_EQ(got.alter, want.alter) << what;
  EXPECT_EQ(got.accidental, want.accidental) << what;
  EXPECT_EQ(got.remember, want.remember) << what;
}

// The last three lifts give neither an alteration nor a name, so "no sign" cannot be confused with
// "N", which gives 0.
TEST(LiftTable, GivesAlterationsAndNames) {
  const struct {
    const char* lift;
    Alter alter;
    Name name;
  } cases[] = {{"N", 0, "natural"},
               {"#", 1, "sharp"},
               {"##", 2, "double-sharp"},
               {"b", -1, "flat"},
               {"bb", -2, "flat-flat"},
               {".", {}, {}},
               {"_", {}, {}},
               {"x", {}, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(alter_of_lift(c.lift), c.alter) << c.lift;
    EXPECT_EQ(accidental_name_of_lift(c.lift), c.name) << c.lift;
  }
}

// A query holds lift, sign ink, step, key and the alteration in force, in that order. Ink 1 denies
// the lift and ink 2 confirms it, while 0 lets it stand. A "." over -1 in force sounds and
// remembers -1 but prints nothing.
TEST(AccidentalOfNote, DecidesOneHeadFromItsLiftInkAndWhatIsInForce) {
  const struct {
    SignQuery query;
    SignDecision want;
  } cases[] = {
      {{"#", 0, 'F', {}, {}}, decision(1, "sharp", 1)},
      {{"#", 1, 'F', {}, {}}, decision({}, {}, {})},  // denied, nothing to fall back on
      {{".", 0, 'F', {}, -1}, decision(-1, {}, -1)},
      {{"_", 2, 'F', {}, {}}, decision({}, {}, {})},
      {{"N", 2, 'B', {}, -1}, decision(0, "natural", 0)},
      {{"x", 0, 'F', {}, {}}, decision({}, {}, {})},
  };
  for (const auto& c : cases)
    expect_decision(accidental_of_note(c.query), c.want,
                    c.query.lift + " in force " + std::to_string(c.query.in_force.value_or(99)));
}

// Two sharps alter F and C, so a denied sharp on F still sounds 1 from the key, without a printed
// sign. What is in force is asked before the key.
TEST(AccidentalOfNote, FallsBackOnTheKey) {
  expect_decision(accidental_of_note({"#", 1, 'F', 2, {}}), decision(1, {}, 1), "denied sharp in D major");
  expect_decision(accidental_of_note({"x", 0, 'F', 2, {}}), decision({}, {}, {}), "unknown lift ignores the key");
  expect_decision(accidental_of_note({"_", 0, 'F', 2, -1}), decision(-1, {}, -1), "in force beats the key");
}

// The key is fixed at 0, where no step is altered, so any alteration in a result comes from the
// bar's own signs or from a tie. Heads belong to one chord when they share a column.
SignNote head(std::uint64_t column, char step, std::int32_t octave, const std::string& lift, std::int32_t sign_ink = 0,
              std::int32_t staff = 1) {
  SignNote n;
  n.column = column;
  n.step = step;
  n.octave = octave;
  n.staff = staff;
  n.lift = lift;
  n.sign_ink = sign_ink;
  n.key = 0;
  return n;
}

// The switches are positional: revival of denied signs, naturals from ink beside a bare head, and
// the tie rule. The tests below turn them off one at a time.
const BarSignSwitches kAllOn{true, true, true};

TEST(DecideBarSigns, APrintedSignHoldsToTheBarsEnd) {
  const std::vector<SignDecision> d = decide_bar_signs({head(0, 'F', 4, "#", 2), head(1, 'F', 4, ".")}, kAllOn);
  expect_decision(d[0], decision(1, "sharp", 1), "printed sharp");
  expect_decision(d[1], decision(1, {}, 1), "later head");
}

TEST(DecideBarSigns, SignInkBesideABareHeadCancelsWithANatural) {
  // The second head has no lift but confirmed sign ink while a sharp is in force, so it reads as a
  // natural. That natural then replaces the sharp for the third head.
  const std::vector<SignNote> bar{head(0, 'F', 4, "#", 2), head(1, 'F', 4, "_", 2), head(2, 'F', 4, ".")};
  std::vector<SignDecision> d = decide_bar_signs(bar, kAllOn);
  expect_decision(d[1], decision(0, "natural", 0), "natural from the ink");
  expect_decision(d[2], decision(0, {}, 0), "natural in force");
  // Without the rule the ink is ignored, and the bare head takes the sharp in force.
  d = decide_bar_signs(bar, {true, false, true});
  expect_decision(d[1], decision(1, {}, 1), "rule off");
  // Nothing altered in force: the ink alone prints nothing.
  d = decide_bar_signs({head(0, 'F', 4, "_", 2)}, kAllOn);
  expect_decision(d[0], decision({}, {}, {}), "no natural without an alteration in force");
}

TEST(DecideBarSigns, AChordAgreesOnItsPlace) {
  // Both heads are in column 0 on the same place, so the confirmed sharp overrides the denial on
  // its twin.
  const std::vector<SignDecision> d = decide_bar_signs({head(0, 'F', 4, "#", 1), head(0, 'F', 4, "#", 2)}, kAllOn);
  expect_decision(d[0], decision(1, "sharp", 1), "denied twin");
  expect_decision(d[1], decision(1, "sharp", 1), "confirmed twin");
}

TEST(DecideBarSigns, RevivesADeniedSignThatLaterColumnsReadAgain) {
  const SignNote denied = head(0, 'F', 4, "#", 1);
  // Revival needs the same sign in two later columns. The column 1 reading counts although its own
  // ink denies it.
  std::vector<SignDecision> d = decide_bar_signs({denied, head(1, 'F', 4, "#", 1), head(2, 'F', 4, "#", 0)}, kAllOn);
  expect_decision(d[0], decision(1, "sharp", 1), "revived by two later columns");
  d = decide_bar_signs({denied, head(1, 'F', 4, "#", 1), head(2, 'F', 4, ".")}, kAllOn);
  expect_decision(d[0], decision({}, {}, {}), "one later column is too few");
  // Two later sharps would be enough, but the flat in column 3 contradicts them.
  d = decide_bar_signs({denied, head(1, 'F', 4, "#"), head(2, 'F', 4, "#"), head(3, 'F', 4, "b")}, kAllOn);
  expect_decision(d[0], decision({}, {}, {}), "a later flat refuses the revival");
  // The natural printed in the denied head's own column decides that place, so the two later
  // sharps cannot bring the sharp back.
  d = decide_bar_signs({denied, head(0, 'F', 4, "N", 2), head(1, 'F', 4, "#"), head(2, 'F', 4, "#")}, kAllOn);
  expect_decision(d[0], decision(0, "natural", 0), "the first column prints a sign of its own");
  d = decide_bar_signs({denied, head(1, 'F', 4, "#", 1), head(2, 'F', 4, "#", 0)}, {false, true, true});
  expect_decision(d[0], decision({}, {}, {}), "revival switched off");
}

// The tied head sounds -1 from the bar before but remembers nothing, so the next head on the same
// place falls back on the key, here 0, and gets no alteration.
TEST(DecideBarSigns, ATiedHeadKeepsWhatTheBarBeforeSounded) {
  SignNote tied = head(0, 'B', 4, "_");
  tied.carried = -1;
  std::vector<SignDecision> d = decide_bar_signs({tied, head(1, 'B', 4, ".")}, kAllOn);
  expect_decision(d[0], decision(-1, {}, {}), "tied over");
  expect_decision(d[1], decision({}, {}, {}), "the next head sounds from the key");
  tied.carried = 0;
  expect_decision(decide_bar_signs({tied}, kAllOn)[0], decision({}, {}, {}), "a carried 0 sounds plain");
  // The -1 has to be restored first: with 0 carried, the result would be empty whether or not the
  // tie rule ran.
  tied.carried = -1;
  expect_decision(decide_bar_signs({tied}, {true, true, false})[0], decision({}, {}, {}), "tie rule off");
}

// The print takes a place from a double sign back to the key's single one
// with that single sign, never with the double again.
TEST(DecideBarSigns, ADoubleSignReadAgainWhereItStandsIsTheSingleOne) {
  // The head is taken and returned by value, which lets the table set another key on a head built
  // with key 0.
  const auto in_key = [](SignNote n, std::int32_t fifths) {
    n.key = fifths;
    return n;
  };
  // In six flats D is already flat, so the second "bb" returns the place from -2 to -1 and prints
  // one flat. In key 0 the second "##" likewise gives 1, unless its ink denies it. The rule needs
  // a double already in force on the same place, which is why a double after a single sharp, or in
  // another octave or staff, stays double.
  const struct {
    std::vector<SignNote> bar;
    std::vector<SignDecision> want;
    const char* what;
  } cases[] = {
      {{in_key(head(0, 'D', 3, "bb", 2), -6), in_key(head(1, 'D', 3, "bb", 2), -6), in_key(head(2, 'D', 3, "."), -6)},
       {decision(-2, "flat-flat", -2), decision(-1, "flat", -1), decision(-1, {}, -1)},
       "a flat back in six flats"},
      {{head(0, 'F', 4, "##", 2), head(1, 'F', 4, "##", 0), head(2, 'F', 4, ".")},
       {decision(2, "double-sharp", 2), decision(1, "sharp", 1), decision(1, {}, 1)},
       "a sharp after a double sharp"},
      {{head(0, 'F', 4, "##", 2), head(1, 'F', 4, "##", 1), head(2, 'F', 4, ".")},
       {decision(2, "double-sharp", 2), decision(2, {}, 2), decision(2, {}, 2)},
       "a double the ink denied follows what is in force"},
      {{head(0, 'F', 4, "#", 2), head(1, 'F', 4, "##", 2)},
       {decision(1, "sharp", 1), decision(2, "double-sharp", 2)},
       "a double over a single stays double"},
      {{head(0, 'F', 4, "##", 2), head(1, 'F', 5, "##", 2), head(2, 'F', 4, "##", 0, 2)},
       {decision(2, "double-sharp", 2), decision(2, "double-sharp", 2), decision(2, "double-sharp", 2)},
       "another octave or staff keeps its own double"},
  };
  for (const auto& c : cases) {
    const std::vector<SignDecision> d = decide_bar_signs(c.bar, kAllOn);
    // The loop indexes both vectors by the same number, so a wrong length must stop the test
    // before it reads past an end.
    ASSERT_EQ(d.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < d.size(); ++i)
      expect_decision(d[i], c.want[i], std::string(c.what) + " #" + std::to_string(i));
  }
}

TEST(DecideBarSigns, PlacesAreIndependent) {
  // A place is step, octave and staff together. The sharp on F4 of staff 1 reaches neither F5 nor
  // the F4 of staff 2, yet still holds in column 3 after those heads have passed.
  const std::vector<SignDecision> d = decide_bar_signs(
      {head(0, 'F', 4, "#", 2), head(1, 'F', 5, "."), head(2, 'F', 4, ".", 0, 2), head(3, 'F', 4, ".")}, kAllOn);
  expect_decision(d[1], decision({}, {}, {}), "another octave");
  expect_decision(d[2], decision({}, {}, {}), "another staff");
  expect_decision(d[3], decision(1, {}, 1), "same place");
}

}  // namespace
}  // namespace accidentals_test
}  // namespace kyv::musicxml
