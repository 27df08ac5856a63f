/*
 * Checks the steps that compare the staves of one system and mend a staff where the others
 * contradict it: bar lines, key changes, empty bars, blank notes, missing rests and runs split
 * between two staves. Tests spell staves as space-separated symbol words, turn them into streams,
 * give each stream a slot of its own and pass both to a step. The step hands back its streams with
 * a report of what it changed, and the two are checked together. `rhythms` serves where rhythm and
 * signatures settle the case; `words` or whole streams serve where pitch or voice matters too.
 * Beside the mended staves stand near misses that must come back unchanged, because a repair
 * without enough evidence would damage a staff that was read correctly.
 */
#include "music/system_steps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::repeat;
using testing::rhythms;
using testing::stream;
using testing::streams_of;
using testing::words;

// One system whose staves are the streams, each on a slot of its own.
std::vector<VoiceSlot> one_system(std::size_t staves) {
  // Only the first member of a slot is set, to the stream's own index; whatever else it has keeps
  // its default. Since slot k holds stream k, the staff number in a message is also the index into
  // the result's `streams`.
  std::vector<VoiceSlot> slots;
  for (std::size_t k = 0; k < staves; ++k) slots.push_back({k});
  return slots;
}

// --- Bar lines agreed within a system ------------------------------------

struct AgreementCase {
  const char* name;
  // Needs exactly three strings: the test builds a system of three slots, treats the first two
  // staves as the evidence and looks for the repair in the third.
  std::vector<std::string> staves;
  std::string third_after;  // the third staff's rhythms after the step
  std::vector<std::string> messages;
};

TEST(AgreeBarLinesWithinSystems, OneStaffOneMeasureOffTheOthers) {
  // Each bar lasts a half, 1/4 + 1/4. That is the length on which the good staves agree and
  // against which the third staff's bars are measured.
  const std::string bars4 = repeat("note_4 note_4 barline", 4);
  // Bars of 1/2, 1 and 1/2. The middle one is too long and has a note starting at 1/2, so a single
  // cut there yields the four halves of `bars4`.
  const std::string bars3 = "note_4 note_4 barline note_4 note_4 note_4 note_4 barline note_4 note_4 barline";
  // A repair needs one measure of difference and one possible place. The five-bar staff lasts 1/2,
  // 1/4, 1/4, 1/2, 1/2, and only its two quarters join to a half. With bars of 1, 1, 1/2 the
  // missing bar line could split either long bar, so nothing moves. Six against four is two
  // measures off, and in 4,5,6 the other two staves do not even agree on a count.
  const std::vector<AgreementCase> cases = {
      {"4,4,5: the one pair that joins to a half loses its bar line",
       {bars4, bars4,
        "note_4 note_4 barline note_4 barline note_4 barline note_4 note_4 barline note_4 note_4 barline"},
       bars4,
       {"System 0: staff 2 read 5 measures against 4 — one bar line too many; dropped it"}},
      {"4,4,3: a bar line goes where the long bar reaches a half",
       {bars4, bars4, bars3},
       bars4,
       {"System 0: staff 2 read 3 measures against 4 — one bar line short; restored it"}},
      {"4,4,3 with two places for the bar line",
       {bars4, bars4, "note_4 note_4 note_4 note_4 barline note_4 note_4 note_4 note_4 barline note_4 note_4 barline"},
       "note_4 note_4 note_4 note_4 barline note_4 note_4 note_4 note_4 barline note_4 note_4 barline",
       {}},
      {"4,4,6", {bars4, bars4, repeat("note_4 note_4 barline", 6)}, repeat("note_4 note_4 barline", 6), {}},
      {"4,5,6",
       {bars4, repeat("note_4 note_4 barline", 5), repeat("note_4 note_4 barline", 6)},
       repeat("note_4 note_4 barline", 6),
       {}},
      {"0,0,1", {"", "", "note_4 barline"}, "note_4 barline", {}},
      // The two others disagree on bar 1, so it has no agreed length.
      {"4,4,3 without an agreed length where the bar line is missing",
       {bars4, "note_4 note_4 barline note_2. barline note_4 note_4 barline note_4 note_4 barline", bars3},
       rhythms(stream(bars3)),
       {}},
  };
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StepResult r = agree_bar_lines_within_systems(streams_of(c.staves), one_system(3), 1);
    EXPECT_EQ(rhythms(r.streams[2]), c.third_after);
    EXPECT_EQ(r.messages, c.messages);
    // The first staff is evidence and not a target, so it is compared as a whole stream: a change
    // that the rhythm text would not show fails as well.
    EXPECT_EQ(r.streams[0], stream(c.staves[0]));
  }
}

// Two staves one measure apart (a pair under a choir bracket, each staff
// decoded alone): the staff whose measures miss the system's bar length is
// mended to the other's.
TEST(AgreeBarLinesWithinSystems, TwoStavesFollowTheOneThatKeepsTheBarLength) {
  const std::string bars4 = repeat("note_4 note_4 barline", 4);
  const std::string bars3 = "note_4 note_4 barline note_4 note_4 note_4 note_4 barline note_4 note_4 barline";
  // Bars of 1/2, 1/4, 1/4, 1/2, 1/2: dropping the bar line between the two quarters gives back
  // four halves.
  const std::string bars5 =
      "note_4 note_4 barline note_4 barline note_4 barline note_4 note_4 barline note_4 note_4 barline";
  // Bars of 1/2, 1/2, 1/4 here and 1/2, 3/4 in `uneven1`. Both staves last 5/4 in total, so the
  // sum cannot tell which one is wrong either.
  const std::string uneven0 = "note_2 barline note_2 barline note_4 barline";
  const std::string uneven1 = "note_2 barline note_2 note_4 barline";
  // The same time signature word stands before bars of three quarters and of four, so it does not
  // tell the meters apart; the bar length has to come from the bars themselves.
  const std::string three_four = "timeSignature/4 " + repeat("note_4 note_4 note_4 barline", 2);
  const std::string meters_right = three_four + " timeSignature/4 " + repeat("note_4 note_4 note_4 note_4 barline", 2);
  // Eight quarters with no bar line between them make one bar of 2 where the other staff has two
  // bars of 1. The counts are then 3 against 4, close enough for a repair to be considered, which
  // is what makes this case a real trap.
  const std::string meters_short = three_four + " timeSignature/4 " + repeat("note_4", 8) + " barline";
  struct Case {
    const char* name;
    std::vector<std::string> staves;
    std::vector<std::string> after;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"the lower staff missed a bar line",
       {bars4, bars3},
       {bars4, bars4},
       {"System 0: staff 1 read 3 measures against 4 — one bar line short; restored it"}},
      {"the upper staff read one too many",
       {bars5, bars4},
       {bars4, bars4},
       {"System 0: staff 0 read 5 measures against 4 — one bar line too many; dropped it"}},
      // Each staff misses the bar length once: neither stands witness.
      {"an even match", {uneven0, uneven1}, {uneven0, uneven1}, {}},
      // The long bar holds one whole note: no note starts where the bar line goes.
      {"no place for the bar line",
       {"note_2 barline note_1 barline", "note_2 barline note_2 barline note_2 barline"},
       {"note_2 barline note_1 barline", "note_2 barline note_2 barline note_2 barline"},
       {}},
      {"two measures apart",
       {bars4, "note_4 note_4 barline note_1 barline"},
       {bars4, "note_4 note_4 barline note_1 barline"},
       {}},
      // The upper staff is right: 3/4 3/4 | 4/4 4/4; the lower missed the
      // bar line between its 4/4 bars. The 3/4 read most often would take
      // the upper staff for the faulty one and join its 4/4 bars.
      {"the meter changes in the system", {meters_right, meters_short}, {meters_right, meters_short}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepResult r = agree_bar_lines_within_systems(streams_of(c.staves), one_system(2), 1);
    // Both staves are indexed below, so a wrong number of streams has to end the test here instead
    // of reading past the end.
    ASSERT_EQ(r.streams.size(), 2u);
    // The expected text passes through `stream` and `rhythms` too, so both sides are spelled by
    // the same code and extra spaces or other differences of spelling do not count.
    EXPECT_EQ(rhythms(r.streams[0]), rhythms(stream(c.after[0])));
    EXPECT_EQ(rhythms(r.streams[1]), rhythms(stream(c.after[1])));
    EXPECT_EQ(r.messages, c.messages);
  }
}

// A printed pickup is a short first bar in every part: a staff that missed
// it, its rests or the bar line after it, gets it back.
TEST(AgreeBarLinesWithinSystems, EveryStaffGetsThePickup) {
  // Two bars of 4/4. A pickup put in front makes three measures, so a staff without one is exactly
  // one measure short.
  const std::string full = repeat("note_4 note_4 note_4 note_4 barline", 2);
  struct Case {
    const char* name;
    std::vector<std::string> staves;
    // Left empty where the staves must come back as they went in; the loop below then compares
    // with `staves`. An empty `message` likewise means that no message is expected.
    std::vector<std::string> after;
    std::string message;
  };
  // The length of the short staff's first bar decides the repair. If it is already a full bar, the
  // pickup is absent and a bar of rests as long as the other staff's first bar goes in after the
  // clef. If it is too long by the pickup, 5/4 = 1/4 + 1 or 3/2 = 1/2 + 1, only the bar line is
  // missing. In the last case the bars last 1 and 1/2 where the other staff has 1 and 1 after its
  // pickup, so neither reading fits.
  const std::vector<Case> cases = {
      {"a beat's pickup of rests missed",
       {"clef_G2 note_4 barline " + full, "clef_F4 " + full},
       {"clef_G2 note_4 barline " + full, "clef_F4 rest_4 barline " + full},
       "System 0: staff 1 read 2 measures against 3 — missed the pickup; restored its bar of rests"},
      {"a half bar's pickup missed, the last bar completing it",
       {"note_2 barline " + full + " note_2 barline", full + " note_2 barline"},
       {"note_2 barline " + full + " note_2 barline", "rest_2 barline " + full + " note_2 barline"},
       "System 0: staff 1 read 3 measures against 4 — missed the pickup; restored its bar of rests"},
      {"the bar line after a beat's pickup missed",
       {"note_4 barline " + full, "note_4 note_4 note_4 note_4 note_4 barline note_4 note_4 note_4 note_4 barline"},
       {"note_4 barline " + full, "note_4 barline " + full},
       "System 0: staff 1 read 2 measures against 3 — one bar line short; restored it"},
      {"the bar line after a half bar's pickup missed, the last bar not completing it",
       {"note_2 barline " + full, "note_2 note_4 note_4 note_4 note_4 barline note_4 note_4 note_4 note_4 barline"},
       {"note_2 barline " + full, "note_2 barline " + full},
       "System 0: staff 1 read 2 measures against 3 — one bar line short; restored it"},
      {"three staves, one missing the pickup",
       {"note_2 barline " + full, "note_2 barline " + full, full},
       {"note_2 barline " + full, "note_2 barline " + full, "rest_2 barline " + full},
       "System 0: staff 2 read 2 measures against 3 — missed the pickup; restored its bar of rests"},
      {"every staff reads the pickup", {"note_4 barline " + full, "rest_4 barline " + full}, {}, ""},
      // one bar short, but its bars are not the others' second and third
      {"a bar lost elsewhere",
       {"note_4 barline " + full, "note_4 note_4 note_4 note_4 barline note_2 barline"},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table mixes systems of two and three staves, so the slots are counted from each case.
    const StepResult r = agree_bar_lines_within_systems(streams_of(c.staves), one_system(c.staves.size()), 1);
    const std::vector<std::string>& after = c.after.empty() ? c.staves : c.after;
    for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(rhythms(r.streams[k]), rhythms(stream(after[k]))) << k;
    EXPECT_EQ(r.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

// --- Key-change bar lines --------------------------------------------------

// 21 bars of two quarters with a three-flat key opening bar 13, or 20 bars
// whose bar 12 lasts as long as those two; `in_bar_12` stands for it.
std::string long_staff(const std::string& key = "keySignature_-3") {
  // Thirteen bars, numbered 0 to 12, come before the key, and 13 + 8 = 21. The key stands after a
  // bar line, as the first symbol of the bar it opens.
  return "clef_G2 keySignature_0 " + repeat("note_4 note_4 barline", 13) + " " + key + " " +
         repeat("note_4 note_4 barline", 8);
}
std::string short_staff(const std::string& in_bar_12 = "note_4 note_4 note_4 note_4") {
  // 12 + 1 + 7 = 20 bars. By default bar 12 lasts four quarters, the same as bars 12 and 13 of the
  // long staff together, 1/2 + 1/2, so the last seven bars of both staves line up again.
  return "clef_G2 keySignature_0 " + repeat("note_4 note_4 barline", 12) + " " + in_bar_12 + " barline " +
         repeat("note_4 note_4 barline", 7);
}

TEST(RestoreKeyChangeBarLines, ShortStavesGetTheBarLineAndKey) {
  // The outer staves both read the bar line and the same key, which gives two witnesses for the
  // two inner staves that lack them.
  const std::vector<SymbolStream> satb = streams_of({long_staff(), short_staff(), short_staff(), long_staff()});
  const StepResult r = restore_key_change_bar_lines(satb, one_system(4), 1, true);
  EXPECT_THAT(r.messages,
              ElementsAre("System 0: staff 1 read no bar line where its system changes key to keySignature_-3; "
                          "restored both (ADR 0302, rung restored)",
                          "System 0: staff 2 read no bar line where its system changes key to keySignature_-3; "
                          "restored both (ADR 0302, rung restored)"));
  // `rhythms` keeps key signatures and bar lines in its text, so equality with the long staff
  // proves that both were put in, in the right order and at the right place.
  EXPECT_EQ(rhythms(r.streams[1]), rhythms(stream(long_staff())));
  EXPECT_EQ(rhythms(r.streams[2]), rhythms(stream(long_staff())));
  EXPECT_EQ(r.streams[0], satb[0]);

  // The alto read a blank quarter where the bar line stands.
  const std::vector<SymbolStream> blank =
      streams_of({long_staff(), short_staff("note_4 note_4 note_4:_ note_4 note_4"), short_staff(), long_staff()});
  // Bar 12 of staff 1 now holds five quarters, and the blank one starts at 1/2, just where the bar
  // line belongs. Bar line and key take its place and leave 1/2 + 1/2; inserting them beside it
  // would leave one of the bars a quarter too long.
  const StepResult b = restore_key_change_bar_lines(blank, one_system(4), 1, true);
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(b.messages[0],
            "System 0: staff 1 read no bar line where its system changes key to keySignature_-3; restored both in "
            "place of the blank note it read there (ADR 0302, rung restored)");
  EXPECT_EQ(rhythms(b.streams[1]), rhythms(stream(long_staff())));

  // With the last argument false the very staves repaired above come back unchanged.
  EXPECT_EQ(restore_key_change_bar_lines(satb, one_system(4), 1, false).streams, satb);
}

TEST(RestoreKeyChangeBarLines, TheVoteStopsAtTheFirstFailedRung) {
  struct Case {
    const char* name;
    std::vector<std::string> staves;
    // The rung on which the vote must end. None of the cases expects `restored`, so the step as a
    // whole must leave each of them alone.
    KeyChangeRung rung;
  };
  const std::string plain = "clef_G2 keySignature_0 " + repeat("note_4 note_4 barline", 20);
  // The offsets are lengths of the staff text. 22 skips "clef_G2 keySignature_0", and 44 skips the
  // first bar as well (22 + 1 + 21). Cutting 22 characters off the end of `plain` removes one "
  // note_4 note_4 barline", which leaves 19 bars against 21. In the no-cut case notes start at 0,
  // 1/4 and 3/4 of bar 12, but none at 1/2, where the bar line would have to go.
  const std::vector<Case> cases = {
      {"all read 20 bars", {plain, plain, plain, plain}, KeyChangeRung::agreed},
      {"one staff reads the extra bar",
       {long_staff(), short_staff(), short_staff(), short_staff()},
       KeyChangeRung::one_witness},
      {"the long staves disagree on the key",
       {long_staff(), short_staff(), short_staff(), long_staff("keySignature_-2")},
       KeyChangeRung::no_key_witness},
      {"the long staves disagree on the opening key",
       {long_staff(), short_staff(), short_staff(), "clef_G2 keySignature_-1" + long_staff().substr(22)},
       KeyChangeRung::no_key_witness},
      {"no note of a short staff starts where the long bar ends",
       {long_staff(), short_staff("note_4 note_2 note_4"), short_staff(), long_staff()},
       KeyChangeRung::no_cut},
      {"a short staff opens a later bar with a key",
       {long_staff(), short_staff(),
        "clef_G2 keySignature_0 note_4 note_4 barline keySignature_0 " + short_staff().substr(44), long_staff()},
       KeyChangeRung::short_reads_a_key},
      {"counts two bars apart",
       {long_staff(), plain.substr(0, plain.size() - 22), long_staff(), long_staff()},
       KeyChangeRung::split},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SymbolStream> staves = streams_of(c.staves);
    std::vector<KeyChangeStaff> read;
    // Points into `staves`, which must outlive the vote and is not changed in this pass. Entry k
    // here and entry k of `read` describe the same staff, so the two are filled together.
    std::vector<const SymbolStream*> pointers;
    for (const SymbolStream& s : staves) {
      // Dereferenced without a check, so a staff added to the table has to be one that the reader
      // accepts.
      read.push_back(*read_key_change_staff(s));
      pointers.push_back(&s);
    }
    // The vote is asked directly for its rung, because the step below shows the same outcome, no
    // change and no message, for each of these failures.
    EXPECT_EQ(vote_key_change(read, pointers).rung, c.rung);
    const StepResult r = restore_key_change_bar_lines(staves, one_system(4), 1, true);
    EXPECT_EQ(r.streams, staves);
    EXPECT_THAT(r.messages, IsEmpty());
  }
  // Two staves are not looked at.
  const std::vector<SymbolStream> two = streams_of({long_staff(), short_staff()});
  EXPECT_EQ(restore_key_change_bar_lines(two, one_system(2), 1, true).streams, two);
  EXPECT_EQ(key_change_rung_name(KeyChangeRung::restored), "restored");
  // Naming a rung has a fallback: both 7 and -1 come back as "agreed". The lookup by name has
  // none, and a single trailing space is enough to give no rung.
  EXPECT_EQ(key_change_rung_name(static_cast<KeyChangeRung>(7)), "agreed");
  EXPECT_EQ(key_change_rung_name(static_cast<KeyChangeRung>(-1)), "agreed");
  EXPECT_EQ(key_change_rung_from_name("short_reads_a_key"), KeyChangeRung::short_reads_a_key);
  EXPECT_EQ(key_change_rung_from_name("agreed "), std::nullopt);
}

// --- Phantom measures and doubled bar lines ---------------------------------

TEST(DropPhantomEmptyMeasures, InteriorEmptyBarsBetweenNotesMergeForward) {
  const std::string twelve = repeat("note_4 barline", 12);
  // 6 + 1 + 6 = 13 bars, where the added one holds a clef and no note or rest.
  const std::string thirteen = repeat("note_4 barline", 6) + " clef_F4 barline " + repeat("note_4 barline", 6);
  const StepResult r =
      drop_phantom_empty_measures_within_systems(streams_of({twelve, twelve, twelve, thirteen}), one_system(4), 1);
  EXPECT_THAT(r.messages, ElementsAre("System 0: staff 3 read 13 measures against 12 — dropped 1 Phantom Measure(s)"));
  // Only the bar line goes. The clef stays and now opens the following bar; dropping it with the
  // bar would leave the notes after it under the wrong clef.
  EXPECT_EQ(rhythms(r.streams[3]), repeat("note_4 barline", 6) + " clef_F4 " + repeat("note_4 barline", 6));

  // Two such bars and two extra bars: both go; with one extra bar: none.
  const std::string fourteen = repeat("note_4 barline", 3) + " clef_F4 barline " + repeat("note_4 barline", 6) +
                               " clef_G2 barline " + repeat("note_4 barline", 3);
  const StepResult two = drop_phantom_empty_measures_within_systems(streams_of({twelve, fourteen}), one_system(2), 1);
  EXPECT_THAT(two.messages,
              ElementsAre("System 0: staff 1 read 14 measures against 12 — dropped 2 Phantom Measure(s)"));
  // 13 against 14 bars leaves one too many, but `fourteen` has two empty bars, and nothing tells
  // which of them is the phantom.
  const std::vector<SymbolStream> one_extra = streams_of({repeat("note_4 barline", 13), fourteen});
  EXPECT_EQ(drop_phantom_empty_measures_within_systems(one_extra, one_system(2), 1).streams, one_extra);

  // First and last bars are never phantom.
  const std::vector<SymbolStream> edges =
      streams_of({repeat("note_4 barline", 3), "clef_F4 barline " + repeat("note_4 barline", 3) + " clef_G2"});
  EXPECT_EQ(drop_phantom_empty_measures_within_systems(edges, one_system(2), 1).streams, edges);
}

TEST(DropPhantomEmptyMeasures, AnOpeningBarOfRestTheOthersDoNotPrint) {
  const std::string eight = "clef_G2 " + repeat("note_4 barline", 8);
  // The second staff has 1 + 8 = 9 bars against 8. The whole rest leaves together with its bar
  // line, while the clef in front of it stays.
  const StepResult r = drop_phantom_empty_measures_within_systems(
      streams_of({eight, "clef_G2 rest_1 barline " + repeat("note_4 barline", 8)}), one_system(2), 1);
  EXPECT_THAT(r.messages, ElementsAre("System 0: staff 1 opened on a bar of rest the 8-bar staves beside it do not "
                                      "print — dropped"));
  EXPECT_EQ(rhythms(r.streams[1]), rhythms(stream(eight)));

  // The same count with a note in the opening bar: a note is music, so the bar is kept even though
  // the other staff does not have it.
  const std::vector<SymbolStream> noted = streams_of({eight, "clef_G2 note_1 barline " + repeat("note_4 barline", 8)});
  EXPECT_EQ(drop_phantom_empty_measures_within_systems(noted, one_system(2), 1).streams, noted);
  // A lone staff has nothing beside it to show that its opening rest is extra.
  const std::vector<SymbolStream> single = streams_of({"clef_G2 rest_1 barline note_4 barline"});
  EXPECT_EQ(drop_phantom_empty_measures_within_systems(single, one_system(1), 1).streams, single);
}

TEST(DropBackToBackBarLines, TheSecondOfABarLineReadTwice) {
  const std::vector<SymbolStream> staves =
      streams_of({"note_4 barline note_4", "note_4 barline newline barline note_4", "note_4 barline note_4"});
  // The newline between the two bar lines counts as a bar of its own: note, newline, note make 3,
  // one more than the staves beside it.
  EXPECT_EQ(written_bar_count(staves[1]), 3u);
  // A chord mark and a newline after the last bar line do not open another bar, so the count stays
  // at 1.
  EXPECT_EQ(written_bar_count(stream("note_4 barline chord newline")), 1u);
  EXPECT_EQ(written_bar_count({}), 0u);
  const BarLineDrops r = drop_back_to_back_bar_lines_within_systems(staves, one_system(3), 1);
  ASSERT_EQ(r.drops.size(), 1u);
  EXPECT_EQ(r.drops[0].system, 0u);
  EXPECT_EQ(r.drops[0].staff, 1u);
  // The count before the drop, not the 2 bars that remain.
  EXPECT_EQ(r.drops[0].written, 3u);
  // The second bar line is the one that goes; the newline between the two stays where it was.
  EXPECT_EQ(rhythms(r.streams[1]), "note_4 barline newline note_4");

  // A bar line beside a repeat sign, three in a row, two pairs, one staff.
  EXPECT_EQ(back_to_back_bar_line(stream("note_4 barline repeatStart note_4")), std::nullopt);
  EXPECT_EQ(back_to_back_bar_line(stream("note_4 barline barline barline note_4")), std::nullopt);
  // The pairs are words 0 and 1 and words 3 and 5: a chord mark between two bar lines does not
  // separate them. With two pairs there is no single answer.
  EXPECT_EQ(back_to_back_bar_line(stream("barline barline note_4 barline chord barline")), std::nullopt);
  // The result is the index of the second bar line of the pair, the one to remove.
  EXPECT_EQ(back_to_back_bar_line(stream("barline barline note_4")), 1u);
  // The staff that was mended above keeps its doubled bar line when it stands alone, since no
  // other staff shows that it has a bar too many.
  const std::vector<SymbolStream> alone = {staves[1]};
  EXPECT_THAT(drop_back_to_back_bar_lines_within_systems(alone, one_system(1), 1).drops, IsEmpty());
}

// --- Blank notes that overfill a bar ------------------------------------------

// A blank note is one read with no pitch ("_") and no printed head behind it.
TEST(DropBlankNotesFromLongBars, TheStrayThatOverfillsABarGoes) {
  // Four quarters give the agreed bar length of 1. Pitches are spelled out so that a blank note
  // can be told from a real one.
  const std::string four = "note_4:D4 note_4:E4 note_4:F4 note_4:G4 barline";
  struct Case {
    const char* name;
    std::vector<std::string> staves;
    std::string last_after;  // the last staff's words after the step
    std::size_t messages;
  };
  // A blank column goes only if that brings the bar to the agreed length. In the first case 3/4 +
  // 1/8 + 1/4 = 9/8, and dropping the blank eighth column leaves 1. In the second the bar lasts
  // 5/4; the blank chord member adds no time, yet it goes along with the blank quarter. Two
  // separate blank eighths in a bar of 9/8 are a tie, so both stay.
  const std::vector<Case> cases = {
      {"a blank column of two notes pushes the bar's last chord an eighth late",
       {four, four, "note_4:D4 note_4:E4 note_4:F4 note_8:_ chord note_8:_ note_4:G4 chord note_4:B4 barline"},
       "note_4:D4 note_4:E4 note_4:F4 note_4:G4 chord note_4:B4 barline",
       1},
      {"a blank member shortens nothing, a blank column of a quarter overfills",
       {four, "note_4:D4 note_4:E4 note_4:F4 note_4:G4 chord note_4:_ note_4:_ barline"},
       "note_4:D4 note_4:E4 note_4:F4 note_4:G4 barline",
       1},
      {"only the bar that runs over changes",
       {four + " " + four, four + " note_4:D4 note_8:_ note_4:E4 note_4:F4 note_4:G4 barline"},
       four + " note_4:D4 note_4:E4 note_4:F4 note_4:G4 barline",
       1},
      {"a bar of the agreed length keeps its blank note",
       {four, "note_4:D4 note_4:E4 note_4:F4 note_8:G4 note_8:_ barline"},
       "note_4:D4 note_4:E4 note_4:F4 note_8:G4 note_8:_ barline",
       0},
      {"two blank eighths, either of which would do: neither goes",
       {four, "note_8:_ note_4:D4 note_4:E4 note_8:_ note_4:F4 note_8:G4 barline"},
       "note_8:_ note_4:D4 note_4:E4 note_8:_ note_4:F4 note_8:G4 barline",
       0},
      {"a pitched note that overfills stays",
       {four, "note_4:D4 note_8:C4 note_4:E4 note_4:F4 note_4:G4 barline"},
       "note_4:D4 note_8:C4 note_4:E4 note_4:F4 note_4:G4 barline",
       0},
      {"the others disagree on the bar",
       {four, "note_2:D4 note_4:E4 barline", "note_4:D4 note_4:E4 note_4:F4 note_8:_ note_4:G4 barline"},
       "note_4:D4 note_4:E4 note_4:F4 note_8:_ note_4:G4 barline",
       0},
      {"a staff with one bar more is left to the bar-line steps",
       {four, "note_4:D4 note_4:E4 note_4:F4 note_8:_ note_4:G4 barline note_4:C4 barline"},
       "note_4:D4 note_4:E4 note_4:F4 note_8:_ note_4:G4 barline note_4:C4 barline",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepResult r =
        drop_blank_notes_from_long_bars_within_systems(streams_of(c.staves), one_system(c.staves.size()), 1);
    // Whole streams are compared, so the pitches of the notes left behind count as well as their
    // rhythm.
    EXPECT_EQ(r.streams.back(), stream(c.last_after));
    EXPECT_EQ(r.messages.size(), c.messages);
    EXPECT_EQ(r.streams.front(), stream(c.staves.front()));
  }
}

// A braced pair's stream keeps each hand on its own clock: a blank column
// that makes one hand longer than the other goes, where the other hand keeps
// the length its other bars have.
TEST(DropBlankNotesFromLongBars, AHandLongerThanTheOtherByABlankColumn) {
  // Four columns, each with one quarter for the upper and one for the lower hand, so either hand
  // lasts 1. A chord mark makes the symbol after it start together with the column before it.
  const std::string full = repeat("note_4:E4 chord note_4:C3@lower", 4) + " barline";
  struct Case {
    const char* name;
    std::string bar;  // the second bar
    std::string after;
  };
  // In the first case the upper hand lasts 9/8 and the lower 1; in the second it is the other way
  // round. In the third the upper hand has its full length and the lower only 1/8 + 3/4 = 7/8, so
  // dropping the blank eighth there would move the hands further apart.
  const std::vector<Case> cases = {
      {"a blank eighth in the upper hand",
       "note_4:E4 note_8:_ note_4:F4 note_4:G4 note_4:A4 note_4:C3@lower note_4:C3@lower note_4:C3@lower "
       "note_4:C3@lower barline",
       "note_4:E4 note_4:F4 note_4:G4 note_4:A4 note_4:C3@lower note_4:C3@lower note_4:C3@lower note_4:C3@lower "
       "barline"},
      {"a blank column of the lower hand beside a chord",
       "note_4:E4 chord note_4:C3@lower note_8:_@lower note_4:F4 chord note_4:C3@lower note_4:G4 chord "
       "note_4:C3@lower note_4:A4 chord note_4:C3@lower barline",
       "note_4:E4 chord note_4:C3@lower note_4:F4 chord note_4:C3@lower note_4:G4 chord note_4:C3@lower note_4:A4 "
       "chord note_4:C3@lower barline"},
      {"a blank note of the other hand stays",
       "note_4:E4 note_4:F4 note_4:G4 note_4:A4 note_8:_@lower note_4:C3@lower note_4:C3@lower note_4:C3@lower "
       "barline",
       "note_4:E4 note_4:F4 note_4:G4 note_4:A4 note_8:_@lower note_4:C3@lower note_4:C3@lower note_4:C3@lower "
       "barline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full bars on both sides give the hands their usual length of 1. They are the evidence in
    // place of other staves, which is why a system of one staff works here.
    const std::string staff = full + " " + c.bar + " " + full;
    const StepResult r = drop_blank_notes_from_long_bars_within_systems(streams_of({staff}), one_system(1), 1);
    EXPECT_EQ(r.streams[0], stream(full + " " + c.after + " " + full));
    EXPECT_EQ(r.messages.size(), c.bar == c.after ? 0u : 1u);
  }
}

// A blank note over a printed head is the decoder's reading of real ink.
TEST(DropBlankNotesFromLongBars, ABlankNoteOverPrintedInkStays) {
  std::vector<SymbolStream> staves = streams_of(
      {"note_4:D4 note_4:E4 note_4:F4 note_4:G4 barline", "note_4:D4 note_4:E4 note_4:F4 note_8:_ note_4:G4 barline"});
  // Symbol 3 is the blank eighth that makes the bar 9/8 long. A default link is enough to keep it:
  // what counts is that a link is present.
  staves[1][3].ink = InkLink{};
  const StepResult r = drop_blank_notes_from_long_bars_within_systems(staves, one_system(2), 1);
  EXPECT_EQ(r.streams, staves);
  EXPECT_THAT(r.messages, IsEmpty());
}

// --- Blank measures and staves ----------------------------------------------

TEST(FillBlankMeasures, SilentBarsAndLateEntriesGetTheSystemsRests) {
  // Both bars last 3/4, the first as one note and the second as 1/4 + 1/2.
  const std::string three = "clef_G2 keySignature_1 note_2. barline note_4 note_2 barline";
  const StepResult r = fill_blank_measures_within_systems(
      streams_of({three, three, three, "clef_G2 keySignature_1 barline note_4 note_2 barline"}), one_system(4), 1);
  EXPECT_THAT(r.messages,
              ElementsAre("System 0: staff 3 printed no rests in 1 bar(s) it is silent through; wrote them"));
  // The rest goes after the clef and the key, directly before the bar line, and takes its length
  // of 3/4 from the other staves.
  EXPECT_EQ(rhythms(r.streams[3]), "clef_G2 keySignature_1 rest_2. barline note_4 note_2 barline");

  // Silent in bar 0, then in late by an unprinted quarter.
  const StepResult late = fill_blank_measures_within_systems(
      streams_of({three, three, "clef_G2 barline note_2 barline"}), one_system(3), 1);
  EXPECT_THAT(late.messages,
              ElementsAre("System 0: staff 2 printed no rests in 2 bar(s) it is silent through; wrote them"));
  // Bar 1 holds 1/2 of the agreed 3/4, so a quarter rest goes before the note. This is allowed
  // because the bar before it is silent, and the message counts both bars.
  EXPECT_EQ(rhythms(late.streams[2]), "clef_G2 rest_2. barline rest_4 note_2 barline");

  // Two staves read 3/4 and two read 2/4: the longer wins the tie.
  const std::string two = "clef_G2 note_2 barline";
  const std::string threes = "clef_G2 note_2. barline";
  const StepResult tie =
      fill_blank_measures_within_systems(streams_of({two, threes, two, threes, "clef_G2 barline"}), one_system(5), 1);
  EXPECT_EQ(rhythms(tie.streams[4]), "clef_G2 rest_2. barline");

  // A short bar 0 has no silent bar before it; staves that read different
  // numbers of bars, or a lone staff, are left alone.
  const std::vector<SymbolStream> short_first = streams_of({three, "clef_G2 note_2 barline note_4 note_2 barline"});
  // The second staff's first bar lasts 1/2 against 3/4, but it could as well be a misread note as
  // a late entry, so no rest is written.
  EXPECT_EQ(fill_blank_measures_within_systems(short_first, one_system(2), 1).streams, short_first);
  const std::vector<SymbolStream> uneven = streams_of({three, "clef_G2 barline"});
  EXPECT_EQ(fill_blank_measures_within_systems(uneven, one_system(2), 1).streams, uneven);
  const std::vector<SymbolStream> alone = streams_of({"clef_G2 barline note_4 barline"});
  EXPECT_EQ(fill_blank_measures_within_systems(alone, one_system(1), 1).streams, alone);
}

TEST(FillBlankStaffs, TheSilentVoiceOfAGrandStaffGetsAChordedRest) {
  const std::string other = "clef_G2 note_2. barline note_2. barline";
  // Bar 0 has notes for the upper voice alone, while bar 1 has both voices. The bar is thus not
  // empty as a whole, and only a look at each voice shows the gap.
  const std::string grand = "clef_G2 note_4 note_4 note_4 barline note_2. chord note_2.@lower barline";
  const std::vector<SymbolStream> staves = streams_of({other, grand});
  // One flag per staff, in the order of the streams: only staff 1 is treated as a grand staff.
  const StepResult r = fill_blank_staffs_within_systems(staves, one_system(2), 1, {false, true});
  EXPECT_THAT(r.messages,
              ElementsAre("System 0: staff 1 (lower) printed no rests in 1 bar(s) it is silent through; wrote them"));
  // The rest comes first and a chord mark ties it to the first note, so both start at 0 and the
  // upper voice is not pushed later. `words` is needed here to see the `@lower` that puts the rest
  // in the lower voice.
  EXPECT_EQ(words(r.streams[1]),
            "clef_G2 rest_2.:_@lower chord note_4 note_4 note_4 barline note_2. chord note_2.@lower barline");
  // Without the grand flag the staff is taken whole.
  EXPECT_EQ(fill_blank_staffs_within_systems(staves, one_system(2), 1, {false, false}).streams, staves);

  // A bar needing two rests, or silent in both voices, leaves the lane alone.
  const std::vector<SymbolStream> five_eighths =
      streams_of({"clef_G2 note_2 note_8 barline note_2 note_8 barline",
                  "clef_G2 note_2 note_8 barline note_2 chord note_2@lower note_8 chord note_8@lower barline"});
  // The lower voice is silent for 1/2 + 1/8 = 5/8 in bar 0. No single rest has that length, and a
  // chorded fill has to be one rest.
  EXPECT_EQ(fill_blank_staffs_within_systems(five_eighths, one_system(2), 1, {false, true}).streams, five_eighths);
  const std::vector<SymbolStream> both_silent =
      streams_of({other, "clef_G2 barline note_2. chord note_2.@lower barline"});
  EXPECT_EQ(fill_blank_staffs_within_systems(both_silent, one_system(2), 1, {false, true}).streams, both_silent);
}

TEST(InsertBarRests, NothingWhenAFillCannotBeSpelledOrPlaced) {
  const SymbolStream s = stream("note_4 barline note_4 barline");
  // The third value chooses the side: false puts the rest at the end of the bar, true at its
  // beginning.
  EXPECT_EQ(
      rhythms(*insert_bar_rests(s, {{0, Fraction(1, 4), false, "", false}, {1, Fraction(1, 2), true, "", false}})),
      "note_4 rest_4 barline rest_2 note_4 barline");
  // The stream has bars 0 and 1; its closing bar line does not open a bar 2 that could take a
  // rest. One fill that cannot be placed voids the whole call.
  EXPECT_EQ(insert_bar_rests(s, {{2, Fraction(1, 4), false, "", false}}), std::nullopt);
  EXPECT_EQ(insert_bar_rests(s, {{0, Fraction(0), false, "", false}}), std::nullopt);
  // The second point lies before the first.
  EXPECT_EQ(insert_bar_rests(s, {{1, Fraction(1, 4), false, "", false}, {0, Fraction(1, 4), false, "", false}}),
            std::nullopt);
  // A chorded rest must be one rest, before a timed note or rest.
  EXPECT_EQ(insert_bar_rests(s, {{0, Fraction(5, 8), false, "", true}}), std::nullopt);
  // The bar holds a clef but nothing timed, so the rest has no note or rest to be chorded with.
  EXPECT_EQ(insert_bar_rests(stream("clef_G2 barline"), {{0, Fraction(1, 4), false, "", true}}), std::nullopt);
  // 3/8 is one dotted quarter rest. A chorded rest stands before the bar's first note although the
  // third value is false.
  EXPECT_EQ(rhythms(*insert_bar_rests(s, {{1, Fraction(3, 8), false, "", true}})),
            "note_4 barline rest_4. chord note_4 barline");
}

// --- Cross-staff halves -------------------------------------------------------

// A four-four bar: the treble's run of eight sixteenths and a half rest over
// the bass's eight that go on within a fourth.
const std::string kTrebleRun =
    "clef_G2 note_16:C5 note_16:B4 note_16:A4 note_16:G4 note_16:F4 note_16:E4 note_16:D4 note_16:C4 rest_2 barline";
std::string bass_run(const std::string& value = "note_16", const std::string& first = "A3") {
  // Eight notes, by default sixteenths, so the bar lasts 1/2. `first` sets the distance from the
  // treble's last note: C4 down to A3 is two steps, down to G2 it is ten.
  return "clef_F4 " + value + ":" + first + " " + repeat(value + ":G3", 7) + " barline";
}

TEST(PlaceOrphanedCrossStaffHalves, TheSecondHalfMovesToTheEndOfTheBar) {
  const std::string voice = "clef_G2 note_1:E5 barline";
  // The whole note in the voice staff gives the bar a length of 1. The bass fills only 1/2, and
  // the treble ends its run at 1/2 and then rests, so the bass notes belong in the second half.
  const StepResult r = place_orphaned_cross_staff_halves(streams_of({voice, kTrebleRun, bass_run()}), one_system(3), 1);
  EXPECT_THAT(r.messages, ElementsAre("System 0: staff 2 is the second half of a Cross-Staff Run in 1 bar(s); placed "
                                      "it at the end of the bar"));
  // The half rest goes in front of the run, after the clef, and shifts the eight sixteenths to 1/2
  // without changing them.
  EXPECT_EQ(rhythms(r.streams[2]), "clef_F4 rest_2 " + repeat("note_16", 8) + " barline");

  // The two piano staves alone give the bar no system's length.
  EXPECT_EQ(
      rhythms(place_orphaned_cross_staff_halves(streams_of({kTrebleRun, bass_run()}), one_system(2), 1).streams[1]),
      "clef_F4 rest_2 " + repeat("note_16", 8) + " barline");

  // Eighths are found too; quarters are no run.
  const std::string eighths = "clef_G2 note_8:C5 note_8:B4 note_8:A4 note_8:G4 rest_2 barline";
  const StepResult e = place_orphaned_cross_staff_halves(
      streams_of({eighths, "clef_F4 note_8:F4 note_8:E4 note_8:D4 note_8:C4 barline"}), one_system(2), 1);
  // The treble ends on G4 and the bass starts on F4, one step lower, and 4 x 1/8 again fills half
  // the bar.
  EXPECT_EQ(rhythms(e.streams[1]), "clef_F4 rest_2 note_8 note_8 note_8 note_8 barline");
}

TEST(PlaceOrphanedCrossStaffHalves, NoChangeWhereTheFigureDoesNotHold) {
  const std::string voice = "clef_G2 note_1:E5 barline";
  // Each entry breaks one condition of the figure and must change nothing. In the case with a rest
  // the bass still lasts 6/16 + 1/8 = 1/2, so length alone is not enough; its notes have to fill
  // that half without a gap.
  const std::vector<std::vector<std::string>> cases = {
      {kTrebleRun, "clef_F4 note_16:A3 note_16:G3 barline"},  // two notes only
      {"clef_G2 note_4:C5 note_4:B4 note_4:A4 rest_4 barline",
       "clef_F4 note_4:G3 note_4:F3 note_4:E3 barline"},                                  // quarters
      {kTrebleRun, bass_run("note_16", "G2")},                                            // a seam of ten steps
      {kTrebleRun, "clef_F4 note_16:A3 " + repeat("note_16:G3", 5) + " rest_8 barline"},  // a rest in the bar
      {bass_run(), kTrebleRun},                                                           // bass over treble
      {kTrebleRun, bass_run() + " note_4 barline"},                                       // counts differ
      {voice, bass_run()},  // the other staff holds no run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    const std::vector<SymbolStream> staves = streams_of(c);
    const StepResult r = place_orphaned_cross_staff_halves(staves, one_system(2), 1);
    EXPECT_EQ(r.streams, staves);
    EXPECT_THAT(r.messages, IsEmpty());
  }
  // Chord members, rests and graces are no run notes; every digit of the
  // pitch counts toward the octave.
  EXPECT_THAT(run_notes(stream("note_16:C4 chord note_16:E4 rest_16 note_16:B#3 note_4G:C4 note_8")),
              ElementsAre(RunNote{Fraction(1, 16), 28}, RunNote{Fraction(1, 16), 27}, RunNote{Fraction(1, 8), 28}));
}

}  // namespace
}  // namespace kyv::music
