/*
 * Checks the handling of tremolos written as two notes that share the time of one.
 * fit_bar_with_tremolos marks such pairs until a bar reaches its length, drop_tremolo_beams takes
 * out symbols marked as beams, and plan_tremolo_stop_moves with apply_tremolo_stop_moves shifts a
 * second half to the chord where it sounds. Bars are written as text; since a beam is told from a
 * note by its lack of a head, bar_of sets the ink links for the fitting tests.
 */
#include "music/tremolos.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace tremolos_test {
namespace {

using ::testing::IsEmpty;
using testing::stream;
using testing::words;

// Every note and rest gets a head on the page, except those listed "+beam"
// ("beam" is not an articulation the rules know; it is taken off again).
ChordGroups bar_of(const std::string& text) {
  ChordGroups groups = chord_groups(stream(text));
  for (ChordGroup& g : groups) {
    for (EncodedSymbol& s : g) {
      if (!is_note_or_rest(s)) continue;
      if (s.articulation == "beam") {
        s.articulation = EMPTY;
      } else {
        // A set ink link stands for a head on the page. The beam rule looks at whether it is set,
        // so a symbol left without one can count as a beam between two halves.
        s.ink = InkLink{0, 0, 1, 1};
      }
    }
  }
  return groups;
}

std::string bar_words(const ChordGroups& groups) { return words(stream_of_groups(groups)); }

struct FitCase {
  const char* name;
  const char* bar;
  Fraction length;
  bool beam_rule;
  std::optional<std::string> fitted;
};

TEST(FitBarWithTremolos, MarksPairsUntilTheBarFits) {
  // A marked pair counts once. Two halves and a quarter last 5/4, and marking makes them 3/4: a
  // 3/4 bar fits, a 7/8 bar is overshot and nothing is returned. A beam note counts for nothing,
  // so 1/2 + 1/8 + 1/2 shrinks to 1/2.
  const FitCase cases[] = {
      {"a pair", "note_2+tremolo note_2 note_4", {3, 4}, true, "note_2+tremoloStart note_2+tremoloStop note_4"},
      {"already fits", "note_2+tremolo note_2", {1, 1}, true, std::nullopt},
      {"a rest between the halves", "note_2+tremolo rest_8 note_2", {5, 8}, true, std::nullopt},
      {"no tremolo mark", "note_2 note_2", {1, 2}, true, std::nullopt},
      {"a grace half",
       "note_2G+tremolo note_2G note_2 note_2+tremolo",
       {1, 2},
       true,
       "note_2G+tremolo note_2G note_2+tremoloStart note_2+tremoloStop"},
      {"a beam note between the halves",
       "note_2+tremolo note_8+beam note_2",
       {1, 2},
       true,
       "note_2+tremoloStart note_8+tremoloBeams note_2+tremoloStop"},
      {"without the beam-note rule the beam note breaks the pair",
       "note_2+tremolo note_8+beam note_2",
       {1, 2},
       false,
       std::nullopt},
      {"the first pair is enough",
       "note_2+tremolo note_2 note_2+tremolo note_2",
       {3, 2},
       true,
       "note_2+tremoloStart note_2+tremoloStop note_2+tremolo note_2"},
      {"marking every pair overshoots", "note_2+tremolo note_2 note_4", {7, 8}, true, std::nullopt},
      {"a pair in each voice",
       "note_2+tremolo chord note_1@lower note_2 note_2+tremolo@lower note_2@lower",
       {1, 1},
       true,
       "note_2+tremoloStart chord note_1@lower note_2+tremoloStop note_2+tremoloStart@lower note_2+tremoloStop@lower"},
  };
  for (const FitCase& c : cases) {
    const ChordGroups bar = bar_of(c.bar);
    const std::optional<ChordGroups> fitted = fit_bar_with_tremolos(bar, c.length.num, c.length.den, c.beam_rule);
    // This has to stop the test on a mismatch, because the comparison below dereferences c.fitted
    // once a result is present.
    ASSERT_EQ(fitted.has_value(), c.fitted.has_value()) << c.name;
    if (fitted) {
      EXPECT_EQ(bar_words(*fitted), *c.fitted) << c.name;
    }
    // Fitting works on a copy: the bar passed in must come out unmarked.
    EXPECT_EQ(bar, bar_of(c.bar)) << c.name;
  }
}

TEST(TremoloTests, PairsAndBeamNotes) {
  EncodedSymbol a("note_4", "C4", "_", "tremolo", "upper");
  EncodedSymbol b("note_4", "E4", "_", "_", "upper");
  EXPECT_TRUE(is_tremolo_pair(a, b));
  EXPECT_TRUE(is_tremolo_pair(b, a));
  EXPECT_FALSE(is_tremolo_pair(b, b));
  b.rhythm = "note_8";
  EXPECT_FALSE(is_tremolo_pair(a, b));

  EncodedSymbol first("note_2", "C4", "_", "tremolo", "upper");
  EncodedSymbol second("note_2", "E4", "_", "_", "upper");
  EncodedSymbol middle("note_8", "E4", "_", "_", "upper");
  EXPECT_FALSE(is_tremolo_beam_note(first, middle, second));  // the halves have no heads either
  first.ink = second.ink = InkLink{};
  // A beam note has no head of its own, stands between halves that have heads, and matches a half
  // in pitch, here the second's E4.
  EXPECT_TRUE(is_tremolo_beam_note(first, middle, second));
  middle.pitch = "D4";
  EXPECT_FALSE(is_tremolo_beam_note(first, middle, second));
  middle.pitch = "C4";
  middle.ink = InkLink{};
  EXPECT_FALSE(is_tremolo_beam_note(first, middle, second));
}

TEST(DropTremoloBeams, RemovesBeamNotesAndEmptyGroups) {
  // The chord holds two beam marks, one with a further articulation part after it. Both take no
  // time and both are removed, and the group they leave empty adds nothing to the text.
  ChordGroups groups = chord_groups(stream("note_2 note_8+tremoloBeams chord rest_8+tremoloBeams_x clef_G2"));
  groups.emplace_back();
  EXPECT_EQ(length_without_tremolo_beams(groups), Fraction(1, 2));
  drop_tremolo_beams(groups);
  EXPECT_EQ(bar_words(groups), "note_2 clef_G2");
}

struct MoveCase {
  const char* name;
  const char* bar;
  std::vector<TremoloStopMove> moves;
};

TEST(TremoloStopMoves, MoveSecondHalvesToWhereTheySound) {
  // A move reads as from group, symbol in that group, to group. A tremolo half written as note_2
  // sounds for 1/4, so in the first bar, with groups starting at 0, 1/8, 1/4 and 3/8, the second
  // half belongs in group 2.
  const MoveCase cases[] = {
      {"read beside the lower hand's second eighth",
       "note_2+tremoloStart chord note_8@lower note_2+tremoloStop chord note_8@lower note_8@lower note_8@lower",
       {{1, 0, 2}}},
      {"already where the first half ends",
       "note_2+tremoloStart chord note_8@lower note_8@lower note_2+tremoloStop chord note_8@lower",
       {}},
      {"alone in its group", "note_2+tremoloStart chord note_8@lower note_2+tremoloStop note_8@lower note_8@lower", {}},
      {"two notes of the voice in the group",
       "note_2+tremoloStart chord note_8@lower note_2+tremoloStop chord note_4 chord note_8@lower note_8@lower",
       {}},
      {"no group starts where the first half ends",
       "note_2+tremoloStart chord note_8@lower note_2+tremoloStop chord note_16@lower note_8@lower note_8@lower",
       {}},
      {"the voice plays before that group",
       "note_2+tremoloStart chord note_16@lower note_2+tremoloStop chord note_16@lower note_8 chord note_8@lower "
       "note_8@lower",
       {}},
      {"an unreadable first half",
       "note_99999999999999999999+tremoloStart chord note_8@lower note_2+tremoloStop chord note_8@lower "
       "note_8@lower",
       {}},
      {"two moves, the later group first",
       "note_2+tremoloStart chord note_8@lower note_2+tremoloStop chord note_8@lower note_8@lower note_8@lower "
       "note_2+tremoloStart chord note_8@lower note_2+tremoloStop chord note_8@lower note_8@lower note_8@lower",
       {{5, 0, 6}, {1, 0, 2}}},
  };
  for (const MoveCase& c : cases) EXPECT_EQ(plan_tremolo_stop_moves(chord_groups(stream(c.bar))), c.moves) << c.name;

  // Index 7 has to keep naming the bar with two moves, so new cases belong after it.
  ChordGroups bar = chord_groups(stream(cases[7].bar));
  apply_tremolo_stop_moves(bar, plan_tremolo_stop_moves(bar));
  // The moved half is added behind the note already in its target group.
  EXPECT_EQ(bar_words(bar),
            "note_2+tremoloStart chord note_8@lower note_8@lower note_8@lower chord note_2+tremoloStop note_8@lower "
            "note_2+tremoloStart chord note_8@lower note_8@lower note_8@lower chord note_2+tremoloStop "
            "note_8@lower");
  EXPECT_EQ(group_length(chord_groups(stream("note_4 chord rest_8 chord clef_G2"))[0]), Fraction(1, 8));
  EXPECT_THAT(plan_tremolo_stop_moves({}), IsEmpty());
}

}  // namespace
}  // namespace tremolos_test
}  // namespace kyv::music
