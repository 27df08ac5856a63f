// The canonical list after a page that opened parts, part numbers moved
// past the openings, and the merged part groups.
#include "musicxml/merge/merge_canonical.hpp"

#include <gtest/gtest.h>

namespace kyv::musicxml::merge {
namespace merge_canonical_test {
namespace {

using Indices = std::vector<std::uint64_t>;

// Equal arguments give equal summaries, so the tests can compare whole parts and notice a change
// in any field.
StaffSummary part(const char* name, const char* sign = "G", const char* line = "2") {
  StaffSummary s;
  s.name = name;
  s.name_source = "label";
  s.clef = {true, sign, line, 0};
  return s;
}

TEST(CanonicalList, OpenedPartsTakeTheirPlaces) {
  const std::vector<StaffSummary> old = {part("P0"), part("P1"), part("P2")};
  StaffSummary staff = part("New", "F", "4");
  staff.group = {1, {staff.clef}, {"New"}, 0};
  const Continuation c{{1}, {1}, {}};
  const std::vector<StaffSummary> extended = extend_canonical_parts(old, {staff}, c);
  ASSERT_EQ(extended.size(), 4u);
  EXPECT_EQ(extended[0], old[0]);
  EXPECT_EQ(extended[1].name, "New");
  EXPECT_EQ(extended[1].clef, staff.clef);
  // A part opened on its own stands outside every block, so the group it had on its page is not
  // carried over.
  EXPECT_EQ(extended[1].group, StaffGroup{});  // its own group is gone
  EXPECT_EQ(extended[2], old[1]);
  EXPECT_EQ(extended[3], old[2]);

  EXPECT_EQ(shift_indices({0, 1, 2}, {1}), (Indices{0, 2, 3}));
  // The openings are places in the extended list, not the old one. With new parts at 0 and 2, old
  // 0 moves to 1, old 1 to 3 and old 2 to 4.
  EXPECT_EQ(shift_indices({0, 1, 2}, {0, 2}), (Indices{1, 3, 4}));
  EXPECT_EQ(shift_index(5, {}), 5u);
}

TEST(CanonicalList, BlocksStretchOverPartsInsertedInside) {
  // A bracket over P1 and P2, a part opened between them.
  std::vector<StaffSummary> old = {part("P0"), part("P1"), part("Bass (staff 1)", "F", "4"), part("P3")};
  const StaffGroup bracket = {2, {old[1].clef, old[2].clef}, {"P1", "Bass"}, 0};
  old[1].group = bracket;
  old[2].group = bracket;
  // Each member holds its own copy of the group and differs from the others only in its position,
  // counted from 0 within the block.
  old[2].group.position = 1;
  const StaffSummary staff = part("Alto", "G", "2");
  std::vector<StaffSummary> extended = extend_canonical_parts(old, {staff}, Continuation{{2}, {2}, {}});
  ASSERT_EQ(extended.size(), 5u);
  const std::vector<ClefInfo> clefs = {old[1].clef, staff.clef, old[2].clef};
  const std::vector<std::string> names = {"P1", "Alto", "Bass"};
  // The block grows from two members to three. All of them, the new part included, must carry the
  // same size, clefs and names, with positions 0, 1 and 2. "Bass" stays as the group had it,
  // without the staff suffix in the part's name.
  for (std::int64_t m = 0; m < 3; ++m) EXPECT_EQ(extended[1 + m].group, (StaffGroup{2, clefs, names, m})) << m;
  EXPECT_EQ(extended[0].group, StaffGroup{});

  // Inserted before the block only: the block keeps its groups.
  extended = extend_canonical_parts(old, {staff}, Continuation{{0}, {0}, {}});
  EXPECT_EQ(extended[2].group, old[1].group);
  EXPECT_EQ(extended[3].group, old[2].group);
}

TEST(CanonicalList, RestAfterPrefix) {
  struct Case {
    Indices whole, prefix, rest;
  };
  // {4} does not begin {3, 4, 5}, so nothing is returned. After {3}, the rest of {3, 5} is also
  // empty, because 5 does not directly follow 3. An empty prefix returns the whole list, in
  // whatever order it has.
  for (const Case& c : {Case{{3, 4, 5}, {3}, {4, 5}}, Case{{3, 4, 5}, {4}, {}}, Case{{3, 5}, {3}, {}},
                        Case{{7, 2}, {}, {7, 2}}, Case{{3, 4}, {3, 4}, {}}, Case{{}, {}, {}}})
    EXPECT_EQ(rest_after_prefix(c.whole, c.prefix), c.rest);
}

// Spans include both ends, so {0, 1} sets two flags, and the second number must be less than n.
std::vector<bool> flags(std::size_t n, std::vector<std::pair<std::size_t, std::size_t>> spans) {
  std::vector<bool> out(n, false);
  for (auto [a, b] : spans)
    for (std::size_t i = a; i <= b; ++i) out[i] = true;
  return out;
}

TEST(PartGroups, BracketNestedBracketAndBrace) {
  // Runs come longest first, so {3, 6} precedes {0, 1}. A run of a single flag is no run.
  EXPECT_EQ(flag_runs(flags(8, {{0, 1}, {3, 6}})), (std::vector<FlagRun>{{3, 6}, {0, 1}}));
  EXPECT_EQ(flag_runs(flags(5, {{2, 2}})), std::vector<FlagRun>{});
  struct Case {
    std::vector<bool> bracketed, braced, inner;
    std::vector<PartGroup> groups;
  };
  // Only the longest bracket run is used, so {0, 1} gives no group beside {3, 6}. An inner run
  // equal to the bracket is not repeated, and {3, 5} cut to the bracket {0, 3} leaves the single
  // part 3, too few for a group. A brace inside the bracket is dropped as overlapping. An empty
  // list means no flags.
  const Case cases[] = {
      {flags(6, {{0, 3}}), flags(6, {{4, 5}}), {}, {{0, 3, "bracket"}, {4, 5, "brace"}}},
      {flags(7, {{0, 1}, {3, 6}}), {}, {}, {{3, 6, "bracket"}}},
      {flags(6, {{0, 3}}), {}, flags(6, {{0, 1}}), {{0, 3, "bracket"}, {0, 1, "bracket"}}},
      {flags(6, {{0, 3}}), {}, flags(6, {{0, 3}}), {{0, 3, "bracket"}}},
      // Inner flags outside the bracket do not count.
      {flags(8, {{0, 3}}), {}, flags(8, {{3, 5}}), {{0, 3, "bracket"}}},
      // The longer brace run overlaps the bracket: the next one is taken.
      {flags(9, {{2, 4}}), flags(9, {{3, 5}, {7, 8}}), {}, {{2, 4, "bracket"}, {7, 8, "brace"}}},
      {flags(6, {{0, 5}}), flags(6, {{3, 4}}), {}, {{0, 5, "bracket"}}},
      {flags(4, {{1, 1}}), {}, {}, {}},
      {{}, flags(4, {{1, 2}}), {}, {{1, 2, "brace"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merged_part_groups(c.bracketed, c.braced, c.inner), c.groups);
}

}  // namespace
}  // namespace merge_canonical_test
}  // namespace kyv::musicxml::merge
