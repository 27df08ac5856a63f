// Staff summaries folded into one another, their clef and median texts,
// printed groups compared member by member and cut into blocks.
#include "musicxml/merge/merge_summaries.hpp"

#include <gtest/gtest.h>

namespace kyv::musicxml::merge {
namespace merge_summaries_test {
namespace {

// The leading true marks the clef as known. A default ClefInfo reads as "none" in clef_text, and
// the tests that need an unknown clef with real values spell out ClefInfo{false, ...} instead.
ClefInfo clef(const char* sign, const char* line, std::int64_t octave = 0) { return {true, sign, line, octave}; }

StaffSummary named(std::string name, std::string source) {
  StaffSummary s;
  s.name = std::move(name);
  s.name_source = std::move(source);
  return s;
}

StaffGroup group(std::int32_t symbol, std::vector<ClefInfo> clefs, std::vector<std::string> names = {},
                 std::int64_t position = 0) {
  return {symbol, std::move(clefs), std::move(names), position};
}

TEST(StaffSummaries, AbsorbRules) {
  // The target starts with pitches only, so its clef, connector symbol and group are all gaps that
  // the first absorb can fill. The pitches are appended rather than replaced or sorted: 50 stays
  // in front of 40 and 43.
  StaffSummary target;
  StaffSummary source;
  source.clef = clef("F", "4");
  source.pitches = {40, 43};
  source.group_symbol = 2;
  source.group = group(2, {clef("G", "2"), clef("F", "4")}, {}, 1);
  target.pitches = {50};
  absorb_staff(target, source);
  EXPECT_EQ(target.clef, clef("F", "4"));
  EXPECT_EQ(target.pitches, (std::vector<std::int64_t>{50, 40, 43}));
  EXPECT_EQ(target.group_symbol, 2);
  EXPECT_EQ(target.group, source.group);
  // A known clef, a connector and a group stay what they are.
  StaffSummary other;
  other.clef = clef("G", "2");
  other.group_symbol = 1;
  other.group = group(1, {clef("G", "2")});
  absorb_staff(target, other);
  EXPECT_EQ(target.clef, clef("F", "4"));
  EXPECT_EQ(target.group_symbol, 2);
  EXPECT_EQ(target.group, source.group);

  struct Case {
    StaffSummary target, source;
    std::string name, name_source;
  };
  // A real name replaces an inferred or blank one, and its source moves with it. A name read from
  // a role is not displaced by a later label. A blank source name changes nothing, not even
  // name_source: in the last row the target keeps "" although the source says "role".
  const Case cases[] = {
      {named("Piano", "inferred"), named("Tenor", "role"), "Tenor", "role"},
      {named("Tenor", "role"), named("Bass", "label"), "Tenor", "role"},
      {named(" \t", "role"), named("Bass", "other"), "Bass", "other"},
      {named("Piano", "inferred"), named("  ", "role"), "Piano", "inferred"},
      {named("", ""), named("", "role"), "", ""},
  };
  // Each case is copied by value because absorb_staff writes into its target, while the table
  // itself is const.
  for (Case c : cases) {
    absorb_staff(c.target, c.source);
    EXPECT_EQ(c.target.name, c.name);
    EXPECT_EQ(c.target.name_source, c.name_source);
  }
}

TEST(StaffSummaries, ClefAndMedianTexts) {
  StaffSummary s;
  EXPECT_EQ(clef_text(s), "none");
  s.clef = clef("F", "4");
  EXPECT_EQ(clef_text(s), "F4");
  // The octave count is written as a signed multiple of 8, so -2 gives -16 and 1 gives +8. A count
  // of zero adds no suffix, as in F4 above.
  s.clef = clef("G", "2", -2);
  EXPECT_EQ(clef_text(s), "G2-16");
  s.clef = clef("G", "2", 1);
  EXPECT_EQ(clef_text(s), "G2+8");
  // Eight times INT64_MIN does not fit in 64 bits, so only the start of the text is pinned: sign,
  // line and the minus.
  s.clef = clef("G", "2", INT64_MIN);
  EXPECT_EQ(clef_text(s).substr(0, 3), "G2-");

  // Pitch 48 is C4 here, so the octave is the pitch divided by 12 and rounded down: -1 gives B of
  // octave -1, not of octave 0. With an even count the upper of the two middle values wins: 48,
  // 50, 52, 55 gives 52, which is E4, and 47, 48 gives 48, which is C4.
  const std::pair<std::vector<std::int64_t>, const char*> medians[] = {
      {{50, 48, 55, 52}, "E4"}, {{58}, "A#4"}, {{-1}, "B-1"}, {{-12}, "C-1"}, {{}, "silent"}, {{48, 47}, "C4"}};
  for (const auto& [pitches, text] : medians) {
    s.pitches = pitches;
    EXPECT_EQ(median_text(s), text);
  }
}

TEST(PrintedGroups, MembersAndGroupsAgree) {
  const StaffGroup altos = group(2, {clef("G", "2"), clef("G", "2")}, {"Alto"});
  // Names are compared without a trailing staff mark, so "Alto (staff 2)" matches "Alto". An empty
  // name matches anything, but letter case counts, and so do the clef's octave and its known flag.
  EXPECT_TRUE(members_agree(altos, 0, group(2, {clef("G", "2")}, {"Alto (staff 2)"}), 0));
  EXPECT_TRUE(members_agree(altos, 0, group(2, {clef("G", "2")}, {""}), 0));
  EXPECT_TRUE(members_agree(altos, 1, group(2, {clef("G", "2")}, {"Soprano"}), 0));  // no name at 1
  EXPECT_FALSE(members_agree(altos, 0, group(2, {clef("G", "2")}, {"alto"}), 0));
  EXPECT_FALSE(members_agree(altos, 0, group(2, {clef("G", "2", -1)}, {"Alto"}), 0));
  EXPECT_FALSE(members_agree(altos, 0, group(2, {ClefInfo{false, "G", "2", 0}}), 0));

  // Whole groups need the same symbol and the same number of members, and names missing on one
  // side do not hinder the match. Two groups without members do not agree, so an empty group
  // cannot match another by default.
  EXPECT_TRUE(groups_agree(altos, group(2, {clef("G", "2"), clef("G", "2")})));
  EXPECT_FALSE(groups_agree(altos, group(1, {clef("G", "2"), clef("G", "2")})));
  EXPECT_FALSE(groups_agree(altos, group(2, {clef("G", "2")})));
  EXPECT_FALSE(groups_agree(group(2, {}), group(2, {})));

  const StaffGroup satb = group(2, {clef("G", "2"), clef("G", "2"), clef("G", "2", -1), clef("F", "4")});
  const StaffGroup tb = group(2, {clef("G", "2", -1), clef("F", "4")});
  // The run is given as start in the first group, start in the second, and length. The tenor and
  // bass clefs stand at 2 and 3 in satb and at 0 and 1 in tb, hence {2, 0, 2}.
  EXPECT_EQ(longest_member_run(satb, tb), (MemberRun{2, 0, 2}));
  // Equal lengths: the smaller j, then the smaller i.
  EXPECT_EQ(longest_member_run(altos, group(2, {clef("G", "2"), clef("F", "4"), clef("G", "2")})),
            (MemberRun{0, 0, 1}));
  // The F4 clef equals member 3 of satb, but the group symbols are 2 and 1, so the run has length
  // 0.
  EXPECT_EQ(longest_member_run(satb, group(1, {clef("F", "4")})), (MemberRun{0, 0, 0}));
}

TEST(PrintedGroups, Blocks) {
  const StaffGroup pair = group(2, {clef("G", "2"), clef("F", "4")});
  std::vector<StaffSummary> staves(6);
  staves[3].group = pair;
  staves[4].group = pair;
  // Each staff of a printed group carries the whole group plus its own position in it. Staff 3 at
  // position 0 and staff 4 at position 1 give one block that starts at 3 and spans 2 staves.
  staves[4].group.position = 1;
  EXPECT_EQ(printed_blocks(staves), (std::vector<PrintedBlock>{{3, 2}}));
  // Staff 4 reads a different clef for the second member: no block.
  staves[4].group.clefs[1] = clef("C", "3");
  EXPECT_EQ(printed_blocks(staves), std::vector<PrintedBlock>{});
  // A group running past the list, and a group of one, open none.
  std::vector<StaffSummary> tail(2);
  tail[1].group = pair;
  EXPECT_EQ(printed_blocks(tail), std::vector<PrintedBlock>{});
  tail[0].group = group(1, {clef("G", "2")});
  EXPECT_EQ(printed_blocks(tail), std::vector<PrintedBlock>{});
}

TEST(StaffSummaries, SmallOperations) {
  // clefs_equal compares the printed values and passes over the known flag, while clefs_agree also
  // wants both clefs known.
  EXPECT_TRUE(clefs_equal(ClefInfo{false, "G", "2", 0}, clef("G", "2")));
  EXPECT_FALSE(clefs_agree(ClefInfo{false, "G", "2", 0}, clef("G", "2")));
  EXPECT_STREQ(break_word(true), "new-page");
  EXPECT_STREQ(break_word(false), "new-system");
  // A numbering is unbroken when it starts at 0 or 1 and each number is one more than the last. A
  // start at 2, a gap (2 to 4) or a repeat breaks it, and an empty list does not.
  const std::pair<std::vector<std::int64_t>, bool> numberings[] = {{{}, false}, {{1}, false},      {{0, 1, 2}, false},
                                                                   {{2}, true}, {{1, 2, 4}, true}, {{1, 1}, true}};
  for (const auto& [numbers, breaks] : numberings) EXPECT_EQ(numbering_breaks(numbers), breaks);
}

StaffSummary staff(std::string name, std::string source, ClefInfo c = {}, std::vector<std::int64_t> pitches = {},
                   std::int32_t symbol = 0) {
  StaffSummary s = named(std::move(name), std::move(source));
  s.clef = c;
  s.pitches = std::move(pitches);
  s.group_symbol = symbol;
  return s;
}

TEST(PartMatchCost, ConflictsBetweenKindsOfPart) {
  const ClefInfo treble = clef("G", "2");
  struct Case {
    StaffSummary staff, part;
    std::int64_t cost;
  };
  // Each conflict adds 1000, so a cost shows how many were found, and the pitch distance is added
  // on top: 60 against 57 gives 3. Piano against a part with symbol 2 is one conflict, and giving
  // that staff symbol 1 adds a second.
  const Case cases[] = {
      // Two singers, three semitones apart.
      {staff("Soprano", "label", treble, {60}), staff("Alto", "label", treble, {57}), 3 + 1000},
      {staff("Piano", "label"), staff("", "", {}, {}, 2), 1000},
      {staff("Piano", "label", {}, {}, 1), staff("", "", {}, {}, 2), 2000},
      {staff("", ""), staff("", ""), 0},
      // A named instrument against a singer, and two different instruments.
      {staff("Flute", "label"), staff("Alto", "label"), 1000},
      {staff("Flute", "label"), staff("Oboe", "role"), 1000},
      {staff("Solo", "role"), staff("", "", {}, {}, 2), 1000 + 1000},
      // A singer named by role is a singer, not an instrument.
      {staff("Tenor", "role", clef("G", "2", -1), {45}), staff("Tenor", "label", clef("G", "2", -1), {45}), 0},
      {staff("Tenor", "role"), staff("Tenor", "role"), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(part_match_cost(c.staff, c.part, std::vector<StaffSummary>{c.staff}), c.cost) << c.staff.name;
}

TEST(PartMatchCost, ContinuationCost) {
  const StaffSummary bass = staff("", "", clef("F", "4"), {36});
  // On a page without singers a singer part costs the thresholds' 100 more.
  EXPECT_EQ(continuation_cost(bass, staff("Bass", "label", clef("F", "4"), {36}), {bass}), 100);
  const StaffSummary page_bass = staff("Bass", "label", clef("F", "4"), {36});
  // With a named bass on the page, the page does have a singer, so the extra 100 from the case
  // above disappears.
  EXPECT_EQ(continuation_cost(bass, page_bass, {bass, page_bass}), 0);
  // An octave change apart: the clef cost 12 and a conflict.
  EXPECT_EQ(
      continuation_cost(staff("", "", clef("G", "2", -1)), staff("", "", clef("G", "2")), std::vector<StaffSummary>{}),
      12 + 1000);
}

}  // namespace
}  // namespace merge_summaries_test
}  // namespace kyv::musicxml::merge
