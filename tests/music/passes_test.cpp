/*
 * Runs the clean-up passes over voices written as short texts. A voice is mostly parsed into a
 * symbol stream, split by chord_groups, passed through one pass, then joined by stream_of_groups
 * and spelled by words, so that expected results can be read as text. Passes that explain
 * themselves also return or fill a list of messages or trace lines, which is compared word for
 * word. The pickup and meter checks take several voices at once, because their answer depends on
 * how the voices compare.
 */
#include "music/passes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::repeat;
using testing::stream;
using testing::words;

// The pass compares each bar with the middle bar length and turns tuplets in shorter bars into
// plain values. Here note_12 becomes note_8, so bar 3 lasts 1/8 + 3/8 = 1/2. Bar 2 is longer than
// the middle and keeps its triplets.
TEST(TupletRemoval, RewritesBarsShorterThanTheMiddle) {
  SymbolStream voice = stream("note_6 note_6 note_6 barline note_2 note_6 note_6 note_6 barline note_12 note_4.");
  // All symbols get the flag, so the checks below can tell a rewritten note, which must lose it,
  // from an untouched one, which must keep it.
  for (EncodedSymbol& s : voice) s.hidden_tuplet = true;
  TupletRemoval out = remove_tuplets_in_short_bars(chord_groups(voice));
  // Bar lengths 1/2, 1 and 11/24: the middle is 1/2.
  EXPECT_THAT(out.messages, ElementsAre("Removing tuplets from measure #3"));
  EXPECT_EQ(words(stream_of_groups(out.groups)),
            "note_6 note_6 note_6 barline note_2 note_6 note_6 note_6 barline note_8 note_4.");
  // The last group is the dotted quarter, so the one before it is the rewritten note_8.
  EXPECT_FALSE(out.groups[out.groups.size() - 2][0].hidden_tuplet);
  EXPECT_TRUE(out.groups.front()[0].hidden_tuplet);

  // Two bars of 1/2 and 1: the shorter one is rewritten although it does not come out full, three
  // note_4 lasting 3/4. Unlike the one-hand rule below, this rule does not ask whether the plain
  // values fit.
  out = remove_tuplets_in_short_bars(chord_groups(stream("note_6 note_6 note_6 barline note_1")));
  EXPECT_THAT(out.messages, ElementsAre("Removing tuplets from measure #1"));
  EXPECT_EQ(words(stream_of_groups(out.groups)), "note_4 note_4 note_4 barline note_1");
  // A short bar without tuplets is still reported.
  out = remove_tuplets_in_short_bars(chord_groups(stream("note_4 barline note_2 barline note_2")));
  EXPECT_THAT(out.messages, ElementsAre("Removing tuplets from measure #1"));
  // Three sixths last exactly 1/2, the same as the other bar. Equal is not short, so the triplets
  // stay and nothing is reported.
  out = remove_tuplets_in_short_bars(chord_groups(stream("note_6 note_6 note_6 barline note_2")));
  EXPECT_THAT(out.messages, IsEmpty());
  // A voice without groups has no middle length to take; it comes back empty.
  EXPECT_THAT(remove_tuplets_in_short_bars({}).groups, IsEmpty());
}

// A braced pair's stream holds both hands, each on its own clock: a hand
// short of the other by misread tuplets is rewritten though the bar's joint
// length is not short.
TEST(TupletRemoval, AHandShortOfTheOtherByMisreadTuplets) {
  // Four quarters in each hand. These bars stand before and after the bar under test, so a hand's
  // usual length is 1 and the bar under test is always measure 2.
  const std::string full = repeat("note_4 chord note_4@lower", 4) + " barline";
  const std::string lower = "note_4@lower note_4@lower note_4@lower note_4@lower barline";
  struct Case {
    // A rewrite needs a hand that is short, an incomplete triplet in it, and plain values that
    // bring it to the other hand's length, which itself must be the usual one.
    const char* what;
    std::string upper;  // the second bar's upper hand
    std::string lower;  // and its lower hand
    std::string want;   // the second bar's upper hand after
  };
  // Against a lower hand of 1, the upper hands last 11/12, 1, 3/4 and 23/24 in the first four
  // cases. Only the first reaches 1 with plain values: 2/8 + 3/4. In the third, 3/8 + 2/4 would
  // give just 7/8, and in the fourth 2/4 + 2/4 + 1/8 would give 9/8. In the last, plain values
  // would give 3/4 and match the lower hand, but that hand is itself short of 1 and so proves
  // nothing.
  const std::vector<Case> cases = {
      {"two eighths read as triplet eighths", "note_12 note_12 note_4 note_4 note_4", lower,
       "note_8 note_8 note_4 note_4 note_4"},
      {"a whole triplet in a full hand", "note_12 note_12 note_12 note_4 note_4 note_4", lower,
       "note_12 note_12 note_12 note_4 note_4 note_4"},
      {"a whole triplet in a hand short by something else", "note_12 note_12 note_12 note_4 note_4", lower,
       "note_12 note_12 note_12 note_4 note_4"},
      {"plain values would overshoot the other hand", "note_6 note_6 note_4 note_4 note_8", lower,
       "note_6 note_6 note_4 note_4 note_8"},
      {"the other hand is off its own length", "note_12 note_12 note_4 note_4",
       "note_4@lower note_4@lower note_4@lower barline", "note_12 note_12 note_4 note_4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The upper hand's notes come before the lower hand's instead of in shared chords, so the
    // bar's joint length does not show that one hand is short.
    const std::string voice = full + " " + c.upper + " " + c.lower + " " + full;
    const TupletRemoval out = remove_tuplets_in_short_bars(chord_groups(stream(voice)));
    EXPECT_EQ(words(stream_of_groups(out.groups)), full + " " + c.want + " " + c.lower + " " + full);
    // A hand left as it was must give no message at all, whereas the whole-bar rule reports a
    // short bar even when it had no tuplets to remove.
    if (c.want == c.upper) {
      EXPECT_THAT(out.messages, IsEmpty());
    } else {
      EXPECT_THAT(out.messages, ElementsAre("Removing tuplets from one hand of measure #2"));
    }
  }
}

// A first bar as long as the agreed pickup is short on purpose, so its triplets are believed.
TEST(TupletRemoval, APickupThePageAgreesOnKeepsItsTuplets) {
  struct Case {
    const char* what;
    const char* voice;
    std::optional<Fraction> pickup;
    const char* want;
  };
  // The first bar lasts 3/12 = 1/4 against bars of 1/2, so without a pickup it counts as short.
  const char* triplet_pickup = "note_12 note_12 note_12 barline note_2 barline note_2";
  // The pickup is compared with the length as read. With 3/8 agreed, the bar's 1/4 does not match
  // and the triplets go, even though the three note_8 that replace them last exactly 3/8.
  const Case cases[] = {
      {"the agreed pickup", triplet_pickup, Fraction(1, 4), triplet_pickup},
      {"no pickup agreed", triplet_pickup, std::nullopt, "note_8 note_8 note_8 barline note_2 barline note_2"},
      {"another pickup agreed", triplet_pickup, Fraction(3, 8), "note_8 note_8 note_8 barline note_2 barline note_2"},
      // Only the first bar is the pickup.
      {"a short bar later on", "note_2 barline note_12 note_12 note_12 barline note_2", Fraction(1, 4),
       "note_2 barline note_8 note_8 note_8 barline note_2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(words(stream_of_groups(remove_tuplets_in_short_bars(chord_groups(stream(c.voice)), c.pickup).groups)),
              c.want)
        << c.what;
}

// The answer is the first-bar length shared by more than half of the voices, or nothing. A pickup
// must also be shorter than the bar after it, and a single voice cannot agree with itself.
TEST(AgreedPickup, MoreThanHalfOfTheVoicesOpenWithIt) {
  struct Case {
    const char* what;
    std::vector<std::string> voices;
    std::optional<Fraction> want;
  };
  // Lengths are compared, not tokens: note_4 and two note_8 both open with 1/4. Two voices of four
  // are exactly half and not enough, while two of three are. A voice opening with a full note_2
  // still counts in the total, which is why the four-voice case fails.
  const Case cases[] = {
      {"two voices alike", {"note_4 barline note_2 barline", "note_8 note_8 barline note_2 barline"}, Fraction(1, 4)},
      {"two voices apart", {"note_4 barline note_2 barline", "note_8 barline note_2 barline"}, std::nullopt},
      {"one voice", {"note_4 barline note_2 barline"}, std::nullopt},
      {"two of three",
       {"note_4 barline note_2 barline", "note_4 barline note_2 barline", "note_2 barline note_2 barline"},
       Fraction(1, 4)},
      {"two of four",
       {"note_4 barline note_2 barline", "note_4 barline note_2 barline", "note_2 barline note_2 barline",
        "note_2 barline note_2 barline"},
       std::nullopt},
      {"a first bar longer than the second",
       {"note_2 barline note_4 barline", "note_2 barline note_4 barline"},
       std::nullopt},
      {"a voice of one bar does not count",
       {"note_4 barline note_2 barline", "note_4 barline note_2 barline", "note_1"},
       Fraction(1, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(agreed_pickup(testing::streams_of(c.voices)), c.want) << c.what;
}

// A lower mark is believed once a lower clef has been accepted. Marks before that clef are moved
// to the upper hand, while later systems keep their lower marks without a new clef, as in the
// second case.
TEST(SystemShape, LowerMarksBeforeTheFirstLowerClefMoveUp) {
  const struct {
    const char* voice;
    const char* shaped;
    // In the trace lines the system chord starts again at 0 after a newline, while the voice chord
    // runs on and counts the newline's own group. In the last case ten notes take 0 to 9, the
    // newline 10 and clef_G2 11, so the lower clef is voice chord 12 but system chord 1.
    std::vector<std::string> lines;
  } cases[] = {
      {"clef_G2@upper note_4 note_4", "clef_G2@upper note_4 note_4", {}},
      {"clef_F4@lower note_4@lower newline note_4@lower",
       "clef_F4@lower note_4@lower newline note_4@lower",
       {"system_shape: lower clef clef_F4 at system 0 chord 0 (voice chord 0) — the first system's, unchanged"}},
      {"note_4@lower chord note_4 clef_F4@lower chord note_4@lower note_4@lower",
       "note_4 chord note_4 clef_F4@lower chord note_4@lower note_4@lower",
       {"system_shape: lower clef clef_F4 at system 0 chord 1 (voice chord 1) — the first system's, unchanged"}},
      // The clef stands at chord 5 of its system: too late, it moves too.
      {"note_4@lower newline note_4 note_4 note_4 note_4 note_4 clef_F4@lower note_4@lower",
       "note_4 newline note_4 note_4 note_4 note_4 note_4 clef_F4@upper note_4",
       {}},
      // Chord 1 of the second system, voice chord 12: kept, but traced as outside the window.
      {"note_4@lower note_4 note_4 note_4 note_4 note_4 note_4 note_4 note_4 note_4 newline clef_G2@upper "
       "clef_F4@lower note_4@lower",
       "note_4 note_4 note_4 note_4 note_4 note_4 note_4 note_4 note_4 note_4 newline clef_G2@upper clef_F4@lower "
       "note_4@lower",
       {"system_shape: lower clef clef_F4 at system 1 chord 1 (voice chord 12) — MOVED: outside the voice-head "
        "window"}},
  };
  // Each voice is shaped twice, with and without tracing. Tracing must change nothing but the
  // lines: the groups are the same in both runs, and the quiet run returns no lines.
  for (const auto& c : cases) {
    const RespelledGroups traced = system_shape(chord_groups(stream(c.voice)), true);
    EXPECT_EQ(words(stream_of_groups(traced.groups)), c.shaped) << c.voice;
    EXPECT_EQ(traced.lines, c.lines) << c.voice;
    const RespelledGroups quiet = system_shape(chord_groups(stream(c.voice)), false);
    EXPECT_EQ(quiet.groups, traced.groups);
    EXPECT_THAT(quiet.lines, IsEmpty());
  }
}

// The logged form returns only the groups and sends each line to stderr with a newline after it.
// Within kyv the plain name testing finds the project's helpers, so gtest's own functions need the
// leading colons.
TEST(SystemShape, TheLoggedFormWritesItsLines) {
  ::testing::internal::CaptureStderr();
  const ChordGroups groups = system_shape_logged(chord_groups(stream("clef_F4@lower note_4@lower")), true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "system_shape: lower clef clef_F4 at system 0 chord 0 (voice chord 0) — the first system's, unchanged\n");
  EXPECT_EQ(words(stream_of_groups(groups)), "clef_F4@lower note_4@lower");
}

// In a voice, the part after a colon is the pitch, after a tilde the lift and after an at sign the
// hand. A bare note is C4 in the upper hand, as the trace lines further down show.
struct AccidentalCase {
  const char* name;
  const char* voice;
  const char* after;
};

// Strips the signs in place and spells the result. Without a lines argument, tracing is off and
// the pass is handed a local list, which must still be empty afterwards; so each plain call also
// checks that nothing is traced unasked.
std::string stripped(const SymbolStream& voice, bool key_block_ink = true, std::vector<std::string>* lines = nullptr) {
  ChordGroups groups = chord_groups(voice);
  std::vector<std::string> own;
  strip_key_block_accidentals(groups, key_block_ink, lines != nullptr, lines ? *lines : own);
  EXPECT_THAT(own, IsEmpty());
  return words(stream_of_groups(groups));
}

// Flats on C and F and sharps on E and B are taken for part of the key signature when they stand
// in the first note group after a system's head, the key is of the same kind and does not itself
// alter that letter. A removed sign is then also removed from the groups that follow, until one
// group removes none.
TEST(KeyBlockAccidentals, StripTheKeyBlockAndCarryIt) {
  // In the first case D4 has no sign to remove, so the carry ends and the last flat stays. Six
  // flats reach C but not F, so only the F loses its sign; seven reach both. The key outlives a
  // newline: the F4 flat in the second system is judged by keySignature_-1 from the first. A
  // lower-hand group removes nothing for the upper hand, so it ends the carry too.
  const AccidentalCase cases[] = {
      {"carried while each group removes a sign", "keySignature_-1 note_4~b note_4~b note_4~b note_4:D4 note_4~b",
       "keySignature_-1 note_4 note_4 note_4 note_4:D4 note_4~b"},
      {"a rest group ends the carry", "keySignature_-1 note_4~b rest_4 note_4~b",
       "keySignature_-1 note_4 rest_4 note_4~b"},
      {"a bar line does not", "keySignature_-1 note_4~b barline note_4~b", "keySignature_-1 note_4 barline note_4"},
      {"six flats alter C", "keySignature_-6 note_4~b chord note_4:F4~b", "keySignature_-6 note_4~b chord note_4:F4"},
      {"seven flats alter both", "keySignature_-7 note_4~b chord note_4:F4~bb",
       "keySignature_-7 note_4~b chord note_4:F4~bb"},
      {"sharps on E and B", "keySignature_2 note_4:E4~# chord note_4:B4~## chord note_4:F4~#",
       "keySignature_2 note_4:E4 chord note_4:B4 chord note_4:F4~#"},
      {"a flat in a sharp key", "keySignature_2 note_4~b chord note_4:E4~b",
       "keySignature_2 note_4~b chord note_4:E4~b"},
      {"a sharp in a flat key", "keySignature_-2 note_4:E4~# chord note_4:B4~#",
       "keySignature_-2 note_4:E4~# chord note_4:B4~#"},
      {"C major", "keySignature_0 note_4~b chord note_4:E4~#", "keySignature_0 note_4~b chord note_4:E4~#"},
      {"no key seen yet", "newline note_4~b", "newline note_4~b"},
      {"only the first note group", "keySignature_-1 note_4:D4 note_4~b", "keySignature_-1 note_4:D4 note_4~b"},
      {"a newline is a new head", "keySignature_-1 note_4:D4 newline clef_G2 note_4:F4~b",
       "keySignature_-1 note_4:D4 newline clef_G2 note_4:F4"},
      {"the carry keeps to its hand", "keySignature_-1 note_4~b note_4~b@lower note_4~b",
       "keySignature_-1 note_4 note_4~b@lower note_4~b"},
  };
  for (const AccidentalCase& c : cases) EXPECT_EQ(stripped(stream(c.voice)), c.after) << c.name;
}

// The ink reading counts only when key_block_ink is on. With it off, a confirmed sign is stripped
// like any other.
TEST(KeyBlockAccidentals, ASignThePageConfirmsStays) {
  SymbolStream voice = stream("keySignature_-1 note_4~b note_4~b");
  voice[1].sign_ink = SignInk::confirmed;
  // Kept, and no carry starts from it.
  EXPECT_EQ(stripped(voice, true), "keySignature_-1 note_4~b note_4~b");
  EXPECT_EQ(stripped(voice, false), "keySignature_-1 note_4 note_4");
  // An absent reading gives the sign no protection; it is stripped just as an unmeasured one is
  // above.
  voice[1].sign_ink = SignInk::absent;
  EXPECT_EQ(stripped(voice, true), "keySignature_-1 note_4 note_4");
}

// One trace line is written per decision on a sign: stripped at the head, stripped by the carry,
// or kept because of the ink. The lower-hand flat that merely ends the carry gets none.
TEST(KeyBlockAccidentals, TracesOnlyWithTheDiagnostic) {
  SymbolStream voice = stream("keySignature_-1 note_4~b note_4~b note_4~b@lower newline note_4:F4~b");
  // Index 5 is the F4 after the newline, since the key, three notes and the newline take 0 to 4.
  voice[5].sign_ink = SignInk::confirmed;
  std::vector<std::string> lines;
  EXPECT_EQ(stripped(voice, true, &lines), "keySignature_-1 note_4 note_4 note_4~b@lower newline note_4:F4~b");
  EXPECT_THAT(lines, ElementsAre("accidental: key-block C4 upper lift=b fifths=-1 -> _",
                                 "accidental: carry-strip C4 upper lift=b -> _",
                                 "accidental: key-block-ink F4 upper lift=b fifths=-1 kept"));
}

// In this mode at most two equal members remain in a group, so three become two. Members are equal
// only if every part agrees, so four notes with different marks all stay. The limit holds for
// notes and rests but not for clefs.
TEST(DuplicateMembers, WithMeterChangesTwoTwinsStay) {
  const std::pair<const char*, const char*> cases[] = {
      {"note_4 chord note_4 chord note_4", "note_4 chord note_4"},
      {"note_4+a chord note_4+b chord note_4+c chord note_4", "note_4+a chord note_4+b chord note_4+c chord note_4"},
      {"rest_4 chord rest_4 chord rest_4 chord clef_G2 chord clef_G2 chord clef_G2",
       "rest_4 chord rest_4 chord clef_G2 chord clef_G2 chord clef_G2"},
  };
  for (const auto& [before, after] : cases)
    EXPECT_EQ(words(stream_of_groups(remove_duplicate_members(chord_groups(stream(before)), true))), after) << before;
}

// In this mode one note remains per pitch and hand, the longest. Between equal lengths the first
// wins.
TEST(DuplicateMembers, WithoutMeterChangesTheLongestPerPitchAndHand) {
  // In the first case the note_2 takes the place of the C4 note_4, while E4 and the lower hand are
  // judged apart. The number with twenty digits overflows and gives no length; that note stays and
  // the note_2 goes. A group that also holds a clef is not reduced.
  const std::pair<const char*, const char*> cases[] = {
      {"note_4 chord note_4:E4 chord note_2 chord note_4@lower", "note_2 chord note_4:E4 chord note_4@lower"},
      {"note_4+x chord note_4+y", "note_4+x"},
      {"note_99999999999999999999 chord note_2", "note_99999999999999999999"},
      {"clef_G2 chord note_4 chord note_4", "clef_G2 chord note_4 chord note_4"},
      {"note_4", "note_4"},
  };
  for (const auto& [before, after] : cases)
    EXPECT_EQ(words(stream_of_groups(remove_duplicate_members(chord_groups(stream(before)), false))), after) << before;
}

// A signature is compared with the last one of its kind, clefs per hand. Going back to an earlier
// value is a change: keySignature_1 after keySignature_2 stays.
TEST(RepeatedSignatures, RemainOnlyWhereTheyChange) {
  // The flag matters only for time signatures here: with meter changes, one repeated
  // timeSignature/4 is left after the newline, without them none is.
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"clef_G2@upper clef_F4@lower note_4 newline clef_G2@upper clef_F4@lower note_4 newline clef_C3@upper note_4",
       true, "clef_G2@upper clef_F4@lower note_4 newline note_4 newline clef_C3@upper note_4"},
      {"keySignature_1 note_4 newline keySignature_1 note_4 newline keySignature_2 note_4 keySignature_1", true,
       "keySignature_1 note_4 newline note_4 newline keySignature_2 note_4 keySignature_1"},
      {"timeSignature/4 note_4 newline timeSignature/4 timeSignature/4 note_4", true,
       "timeSignature/4 note_4 newline timeSignature/4 note_4"},
      {"timeSignature/4 note_4 newline timeSignature/4 timeSignature/4 note_4", false,
       "timeSignature/4 note_4 newline note_4"},
      {"timeSignature/4 rest_4 timeSignature/2 timeSignature/4", false,
       "timeSignature/4 rest_4 timeSignature/2 timeSignature/4"},
  };
  for (const auto& [before, meter_changes, after] : cases)
    EXPECT_EQ(words(stream_of_groups(remove_repeated_signatures(chord_groups(stream(before)), meter_changes))), after)
        << before;
  // A group emptied by the rule stays in the list.
  EXPECT_EQ(remove_repeated_signatures(chord_groups(stream("keySignature_1 keySignature_1")), true).size(), 2u);
}

// Runs the rewrite in place on the groups of one bar and spells them back. An empty meter means
// that only the other hand can vouch for the new length.
std::string sixteenths(const std::string& bar, const std::optional<Fraction>& meter) {
  Bar groups = chord_groups(stream(bar));
  read_thirty_seconds_as_sixteenths(groups, meter);
  return words(stream_of_groups(groups));
}

// A hand is rewritten only if its note_32, read as note_16, make it last the meter or the other
// hand. In the mixed case the two rests keep their 2/32, the grace note lasts nothing, and fifteen
// note_16 add 15/16, which gives exactly 1.
TEST(ThirtySeconds, ReadAsSixteenthsWhenTheHandThenFits) {
  const std::string upper16 = repeat("note_32", 16);
  // Eight last 1/4 as read and 1/2 as sixteenths, so they miss a whole note either way.
  const std::string upper8 = repeat("note_32", 8);
  // Sixteen thirty-seconds against a whole note: as sixteenths they last the bar.
  EXPECT_EQ(sixteenths(upper16 + " note_1@lower", Fraction(1)), repeat("note_16", 16) + " note_1@lower");
  // Without a meter, the lower hand's note_1 is enough to justify the rewrite.
  EXPECT_EQ(sixteenths(upper16 + " note_1@lower", std::nullopt), repeat("note_16", 16) + " note_1@lower");
  // One hand alone is never rewritten.
  EXPECT_EQ(sixteenths(upper16, Fraction(1)), upper16);
  // Neither the meter nor the other hand.
  EXPECT_EQ(sixteenths(upper8 + " note_1@lower", Fraction(1)), upper8 + " note_1@lower");
  // Only the exact token changes.
  EXPECT_EQ(sixteenths("rest_32 rest_32 note_32G " + repeat("note_32", 15) + " note_1@lower", std::nullopt),
            "rest_32 rest_32 note_32G " + repeat("note_16", 15) + " note_1@lower");
  // The lower hand is judged against the rewritten upper hand: as sixteenths
  // it would last the upper hand as read, not as rewritten.
  EXPECT_EQ(sixteenths(upper16 + " " + repeat("note_32@lower", 8), Fraction(1)),
            repeat("note_16", 16) + " " + repeat("note_32@lower", 8));
}

// The mask has one entry per bar, set where a bar seems to follow a meter other than the given
// one. When no bit would be set it is empty instead of all false, so a caller must not index it
// unchecked.
TEST(MeterInForceMask, BarsInAMeterOfTheirOwn) {
  config::CleanupOptions options;
  // A 3/2 bar among 1/2 bars; the lower hand's rests open a three, which only
  // the relaxed hand respelling reads as triplets.
  const std::vector<SymbolStream> voices = {
      stream("note_2 barline rest_8 chord note_4@lower note_8 note_8 note_8 chord note_4@lower note_8 note_8 barline "
             "note_2. note_2. barline note_2"),
      stream("note_2 barline note_2 barline note_2 barline note_2"),
  };
  // In a whole-note meter the dotted halves last 3/2 and nothing explains them.
  EXPECT_THAT(meter_in_force_mask(voices, 1, 1, options), ElementsAre(false, false, true, false));
  // In 2/4 bar 2 lasts 3/2 of the meter, but the respelling rewrote it: no bit
  // is set, and the mask is empty.
  EXPECT_THAT(meter_in_force_mask(voices, 1, 2, options), IsEmpty());
  // Without the ladder the measure fill, not relaxed, cannot make it last the meter.
  options.triplet_meter_witness_ladder = false;
  // Bar 2 now keeps its 3/4, which is 3/2 of the 2/4 meter, so its bit is set.
  EXPECT_THAT(meter_in_force_mask(voices, 1, 2, options), ElementsAre(false, true, false, false));

  // The defaults come back, ladder included. The calls below expect an empty mask for one voice
  // alone, for voices of four and two bars, for a meter with a zero in it and with the option off.
  options = {};
  EXPECT_THAT(meter_in_force_mask({voices[0]}, 1, 2, options), IsEmpty());
  EXPECT_THAT(meter_in_force_mask({voices[0], stream("note_2 barline note_2")}, 1, 2, options), IsEmpty());
  EXPECT_THAT(meter_in_force_mask(voices, 0, 2, options), IsEmpty());
  EXPECT_THAT(meter_in_force_mask(voices, 1, 0, options), IsEmpty());
  options.triplet_meter_in_force = false;
  EXPECT_THAT(meter_in_force_mask(voices, 1, 2, options), IsEmpty());
}

}  // namespace
}  // namespace kyv::music
