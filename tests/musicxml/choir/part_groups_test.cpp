/*
 * Folds a bass line divided over two parts into one part with two voices, and derives brace and
 * bracket groups for the parts of a score. merge_divided_bass_parts edits the score in place,
 * including its part ids and group bounds, and returns the index of the part it removed, or
 * nothing if it leaves the score alone. The group functions leave their inputs as they are and
 * return new groups. They work from the source of each part, the symbols of those sources and the
 * groups that already exist, so that a span already covered is not grouped again.
 */
#include "musicxml/choir/part_groups.hpp"

#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "fixtures.hpp"
#include "scores.hpp"
#include "musicxml/choir/choir_rules.hpp"

namespace kyv::musicxml {
namespace part_groups_test {
namespace {

using testing::clef_attributes;
using testing::notes_of;
using testing::part_of;
using testing::score_of;
using testing::sung;

Part bass_line(std::int64_t divisions, const std::string& step, const std::string& sign = "F") {
  return part_of(clef_attributes(divisions, sign, sign == "F" ? 4 : 2),
                 {{sung(step, 3, 2 * divisions), sung(step, 3, 2 * divisions)}});
}

// Passed where no list of symbols is known, which differs from a list with blank entries.
const std::optional<std::vector<std::string>> kNone;

TEST(DividedBass, BracketedPairFoldsIntoOnePart) {
  Score score = score_of({part_of(clef_attributes(1, "G", 2), {{sung("C", 5, 4)}}), bass_line(1, "D"),
                          bass_line(1, "G"), part_of(clef_attributes(1, "G", 2), {{sung("E", 5, 4)}})});
  // One group encloses all four parts, one covers only the part about to be removed, and one lies
  // behind it, so each kind of shift is seen.
  score.part_groups = {{0, 3, "bracket"}, {2, 2, "bracket"}, {3, 3, "bracket"}};
  const std::vector<std::string> nested = {"", "bracket", "bracket", ""};
  // The pair is parts 1 and 2; the lower is folded into the upper, and its old index 2 is
  // returned.
  ASSERT_EQ(merge_divided_bass_parts(score, kNone, nested), std::optional<std::size_t>(2));
  ASSERT_EQ(score.parts.size(), 3u);
  // Ids follow the new positions: the last part moves from index 3 to 2 and is P3.
  EXPECT_EQ(score.parts[2].id, "P3");
  const std::vector<Note> notes = notes_of(score.parts[1].measures[0]);
  // The upper part's two notes come first, then a backup of 2 + 2 = 4 to the start of the measure,
  // then the lower part's notes as voice "2". That puts the lower G at index 2.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[2].voice, "2");
  EXPECT_EQ(notes[2].pitch->step, "G");
  const auto backups = testing::elements_of<Backup>(score.parts[1].measures[0]);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].duration, 4);
  // The group over the removed part moves to the part it went into; the later
  // one moves up; the enclosing one shrinks.
  ASSERT_EQ(score.part_groups.size(), 3u);
  // Bounds are inclusive: {0, 3} becomes {0, 2}, {2, 2} becomes {1, 1} and {3, 3} becomes {2, 2}.
  EXPECT_EQ(score.part_groups[0].last, 2u);
  EXPECT_EQ(score.part_groups[1].first, 1u);
  EXPECT_EQ(score.part_groups[1].last, 1u);
  EXPECT_EQ(score.part_groups[2].first, 2u);
  EXPECT_TRUE(testing::score_validates(score, "divided bass"));
}

TEST(DividedBass, NamesAndClefsThatKeepTwoParts) {
  struct Case {
    const char* what;
    std::string upper_name;
    std::string lower_name;
    bool upper_own_name;
    std::string upper_clef;
    std::string lower_clef;
  };
  // Both parts are bracketed in each row, like the pair that folds above, so the name or clef set
  // in the row is what keeps them apart.
  const std::vector<Case> cases = {
      {"upper named Tenor", "Tenor", "", false, "F", "F"},
      {"lower named Alto", "", "Alto", false, "F", "F"},
      {"upper printed its own name", "Baritone", "", true, "F", "F"},
      {"upper under a treble clef", "", "", false, "G", "F"},
      {"lower under a treble clef", "", "", false, "F", "G"},
  };
  for (const Case& c : cases) {
    Score score = score_of({bass_line(1, "D", c.upper_clef), bass_line(1, "G", c.lower_clef)});
    score.score_parts[0].part_name = c.upper_name;
    score.score_parts[0].name_from_page = c.upper_own_name;
    score.score_parts[1].part_name = c.lower_name;
    EXPECT_FALSE(merge_divided_bass_parts(score, kNone, std::vector<std::string>{"bracket", "bracket"})) << c.what;
    EXPECT_EQ(score.parts.size(), 2u) << c.what;
  }
}

TEST(DividedBass, RestsOnlyLowerPartIsDropped) {
  // The treble clef here would keep a part with notes separate, as shown above, but a lower part
  // of rests alone is removed anyway.
  Part rests = part_of(clef_attributes(1, "G", 2), {{testing::rest(4, "whole", "1", 1)}});
  Score score = score_of({bass_line(1, "D"), rests});
  ASSERT_EQ(merge_divided_bass_parts(score, kNone, std::vector<std::string>{"bracket", "bracket"}),
            std::optional<std::size_t>(1));
  ASSERT_EQ(score.parts.size(), 1u);
  // Only the upper part's two notes remain; the whole rest is not carried over as a second voice.
  EXPECT_EQ(notes_of(score.parts[0].measures[0]).size(), 2u);
}

TEST(DividedBass, DivisionsTwoAndThreeMeetAtSix) {
  // The two parts count time in different units, so neither part's lengths can be placed in the
  // other's measure until both are scaled to a common unit.
  Score score = score_of({bass_line(2, "D"), bass_line(3, "G")});
  ASSERT_TRUE(merge_divided_bass_parts(score, kNone, std::vector<std::string>{"bracket", "bracket"}));
  const Measure& m = score.parts[0].measures[0];
  // The declaration must change together with the notes, or each length would stand for a
  // different value.
  EXPECT_EQ(std::get<Attributes>(m.elements[0]).divisions, 6);
  const std::vector<Note> notes = notes_of(m);
  ASSERT_EQ(notes.size(), 4u);
  // Half notes: 4 at 2 becomes 12, 6 at 3 becomes 12.
  for (const Note& n : notes) EXPECT_EQ(n.duration, 12);
  // The backup is in the new unit too: two half notes of 12 make 24.
  EXPECT_EQ(testing::elements_of<Backup>(m).at(0).duration, 24);
}

TEST(DividedBass, FiveStaffChoir) {
  // Three treble staves over two bass staves, rebuilt on each call because the merge alters its
  // score.
  auto five = [] {
    return score_of(
        {bass_line(1, "C", "G"), bass_line(1, "D", "G"), bass_line(1, "E", "G"), bass_line(1, "F"), bass_line(1, "G")});
  };
  Score merged = five();
  // Without any symbols, five staves with two bass clefs at the bottom are enough to fold the last
  // into the one above it.
  EXPECT_EQ(merge_divided_bass_parts(merged, kNone, kNone), std::optional<std::size_t>(4));
  EXPECT_EQ(merged.parts.size(), 4u);
  Score braced = five();
  // A brace on the lowest staff stops the fold that the same score allows without it.
  EXPECT_FALSE(merge_divided_bass_parts(braced, std::vector<std::string>{"", "", "", "", "brace"}, kNone));
  // The same two bass staves under only two treble staves stay separate, so the bass clefs alone
  // do not decide it.
  Score four = score_of({bass_line(1, "C", "G"), bass_line(1, "D", "G"), bass_line(1, "F"), bass_line(1, "G")});
  EXPECT_FALSE(merge_divided_bass_parts(four, kNone, kNone));
}

// sources has one entry per part, while symbols and two_staff are indexed by source: the row with
// sources {0, 2} has two parts but three entries in both lists. groups holds the expected first
// and last part, inclusive.
struct GroupCase {
  const char* what;
  std::vector<std::size_t> sources;
  std::vector<std::string> symbols;
  std::vector<bool> two_staff;
  std::vector<PartGroup> existing;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;
};

// Keeps only the bounds, so these comparisons say nothing about a group's symbol.
std::vector<std::pair<std::uint64_t, std::uint64_t>> bounds(const std::vector<PartGroup>& groups) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const PartGroup& g : groups) out.emplace_back(g.first, g.last);
  return out;
}

TEST(PartGroups, BraceGroups) {
  // A lone braced part gets a group only in the row where its source has two staves. Otherwise the
  // two parts need neighbouring sources of their own, so {0, 2} and {0, 0, 1} give nothing. An
  // existing group over the same parts also prevents one, even though its symbol is a bracket.
  const std::vector<GroupCase> cases = {
      {"piano decoded as one stream", {0}, {"brace"}, {true}, {}, {{0, 0}}},
      {"two consecutive staves", {0, 1}, {"brace", "brace"}, {false, false}, {}, {{0, 1}}},
      {"non-consecutive sources", {0, 2}, {"brace", "", "brace"}, {false, false, false}, {}, {}},
      {"a shared source", {0, 0, 1}, {"brace", "brace"}, {false, false}, {}, {}},
      {"covered by a group", {0, 1}, {"brace", "brace"}, {false, false}, {{0, 1, "bracket"}}, {}},
  };
  for (const GroupCase& c : cases)
    EXPECT_EQ(bounds(brace_groups(c.sources, PartSymbols{c.symbols}, c.two_staff, c.existing)), c.groups) << c.what;
}

TEST(PartGroups, BracketRunsAndLoneBrackets) {
  // Three parts made from a single source, such as one staff split among three singers.
  const std::vector<std::size_t> split = {0, 0, 0};
  const PartSymbols bracket{{"bracket"}};
  std::vector<std::uint8_t> all(3, 1);
  // One source is no run of bracketed sources, so this gives nothing, and lone_bracket_groups then
  // covers its three parts with {0, 2}.
  EXPECT_TRUE(group_runs(split, bracket, "bracket", {false}, all).empty());
  EXPECT_EQ(bounds(lone_bracket_groups(split, bracket, {})),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}));
  // Only the second source is bracketed, and its single part still gets a group of its own.
  EXPECT_EQ(bounds(lone_bracket_groups({0, 1}, PartSymbols{{"", "bracket"}}, {})),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}}));
  // The existing group already covers both parts, so no lone brackets are added.
  EXPECT_TRUE(lone_bracket_groups({0, 1}, PartSymbols{{"bracket", "bracket"}}, {{0, 1, "bracket"}}).empty());
}

TEST(PartGroups, GroupsNestedInABracket) {
  // Four singers under one bracket, the lower two under a nested brace.
  const std::vector<std::size_t> sources = {0, 1, 2, 3};
  const PartSymbols nested{{"bracket", "bracket", "brace", "brace"}};
  const std::vector<PartGroup> outer = {{0, 3, "bracket"}};
  // Both nested runs are narrower than the outer {0, 3}, so each is kept: the bracket over 0 to 1
  // and the brace over 2 to 3.
  EXPECT_EQ(bounds(brace_and_bracket_groups(outer, sources, nested, {false, false, false, false})),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {2, 3}}));
  // A nested run as wide as its enclosing group is not repeated.
  EXPECT_TRUE(brace_and_bracket_groups(outer, sources, PartSymbols{{"bracket", "bracket", "bracket", "bracket"}},
                                       {false, false, false, false})
                  .empty());
}

}  // namespace
}  // namespace part_groups_test
}  // namespace kyv::musicxml
