// Anchors of a page's staves in the canonical parts, and how the page's
// staves continue those parts or open new ones.
#include "musicxml/merge/merge_continuation.hpp"

#include <gtest/gtest.h>

namespace kyv::musicxml::merge {
namespace merge_continuation_test {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
using Numbers = std::vector<std::uint64_t>;

ClefInfo clef(const char* sign, const char* line, std::int64_t octave = 0) { return {true, sign, line, octave}; }
const ClefInfo kG2 = clef("G", "2");
const ClefInfo kG2down = clef("G", "2", -1);
const ClefInfo kF4 = clef("F", "4");

StaffSummary staff(ClefInfo c = {}, std::vector<std::int64_t> pitches = {}, std::string name = "",
                   std::string source = "") {
  StaffSummary s;
  s.clef = c;
  s.pitches = std::move(pitches);
  s.name = std::move(name);
  s.name_source = std::move(source);
  return s;
}

// The staves of one printed group, appended to `list`.
void add_block(std::vector<StaffSummary>& list, std::int32_t symbol, const std::vector<ClefInfo>& clefs,
               const std::vector<std::string>& names = {}) {
  for (std::size_t k = 0; k < clefs.size(); ++k) {
    StaffSummary s = staff(clefs[k], {}, k < names.size() ? names[k] : "", names.empty() ? "" : "label");
    s.group = {symbol, clefs, names, static_cast<std::int64_t>(k)};
    list.push_back(s);
  }
}

TEST(Anchors, BlockPairing) {
  const std::vector<ClefInfo> satb = {kG2, kG2, kG2down, kF4};
  std::vector<StaffSummary> page, parts = {staff(kG2, {}, "Piano", "label")};
  add_block(page, 2, satb, {"S.", "A.", "T.", "B."});
  add_block(parts, 2, satb);
  EXPECT_EQ(anchor_staves(page, parts), (Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));

  // Three of the four members agree in a row; one is too few.
  std::vector<StaffSummary> three;
  add_block(three, 2, {kG2, kG2down, kF4});
  EXPECT_EQ(anchor_staves(three, parts), (Pairs{{0, 2}, {1, 3}, {2, 4}}));
  // The same page when the ranges tell the treble is the soprano's: the alto
  // between rests, and the staves around it keep their parts.
  std::vector<StaffSummary> ranged = parts, high = three;
  ranged[1].pitches = {64, 62, 60};  // soprano, E5 D5 C5
  ranged[2].pitches = {55, 53, 52};  // alto, G4 F4 E4
  high[0].pitches = {64, 62, 62};
  EXPECT_EQ(anchor_staves(high, ranged), (Pairs{{0, 1}, {1, 3}, {2, 4}}));
  std::vector<StaffSummary> one;
  add_block(one, 2, {kG2, clef("C", "3")});
  EXPECT_EQ(anchor_staves(one, parts), Pairs{});

  // Two page blocks for one canonical block: the first takes it.
  std::vector<StaffSummary> twice, single;
  add_block(twice, 1, {kG2, kF4});
  add_block(twice, 1, {kG2, kF4});
  add_block(single, 1, {kG2, kF4});
  EXPECT_EQ(anchor_staves(twice, single), (Pairs{{0, 0}, {1, 1}}));
}

TEST(Anchors, NamesAndTheHeaviestChain) {
  // Labelled staves without groups: the names are left to the continuation.
  const std::vector<StaffSummary> labelled = {staff(kG2, {}, "Flute", "label"), staff(kG2, {}, "Oboe", "label")};
  EXPECT_EQ(anchor_staves(labelled, labelled), Pairs{});

  // The block pairing takes the first canonical block; the chain through the
  // two names and the second block covers more.
  std::vector<StaffSummary> parts;
  add_block(parts, 1, {kG2, kF4});
  parts.push_back(staff(kG2, {}, "Flute", "label"));
  parts.push_back(staff(kG2, {}, "Oboe", "inferred"));
  add_block(parts, 1, {kG2, kF4});
  std::vector<StaffSummary> page = labelled;
  add_block(page, 1, {kG2, kF4});
  EXPECT_EQ(anchor_staves(page, parts), (Pairs{{0, 2}, {1, 3}, {2, 4}, {3, 5}}));
}

TEST(Continuation, AnchorsRunsAndOpenings) {
  std::vector<StaffSummary> parts;
  add_block(parts, 1, {kG2, kF4});
  for (std::int64_t median : {60, 67, 72}) parts.push_back(staff(kG2, {median}));
  add_block(parts, 2, {clef("C", "3"), clef("C", "4")});

  // Anchors alone.
  Continuation c = continue_canonical_part(parts, parts);
  EXPECT_EQ(c.part_of_staff, (Numbers{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(c.opened, Numbers{});
  EXPECT_EQ(c.notes, std::vector<std::string>{});

  // Two unnamed treble staves between the anchors take the two candidates
  // of least total cost, in order; the third stays free.
  std::vector<StaffSummary> page;
  add_block(page, 1, {kG2, kF4});
  page.push_back(staff(kG2, {66}));
  page.push_back(staff(kG2, {73}));
  add_block(page, 2, {clef("C", "3"), clef("C", "4")});
  c = continue_canonical_part(page, parts);
  EXPECT_EQ(c.part_of_staff, (Numbers{0, 1, 3, 4, 5, 6}));
  EXPECT_EQ(c.notes, std::vector<std::string>{});

  // One staff too many: the one whose best cost is highest opens a part
  // after the part of the staff above it.
  parts.erase(parts.begin() + 3, parts.begin() + 5);
  page[2] = staff(kG2, {48, 52, 54});
  page[3] = staff(kG2, {61});
  c = continue_canonical_part(page, parts);
  EXPECT_EQ(c.part_of_staff, (Numbers{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(c.opened, Numbers{2});
  EXPECT_EQ(c.notes, std::vector<std::string>{"staff 3 (clef G2, median E4) continues no canonical part; it opens "
                                              "canonical part 3"});
}

TEST(Continuation, NamesMatchOrOpen) {
  struct Case {
    std::vector<StaffSummary> page, parts;
    Numbers part_of_staff, opened;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {{staff(kG2, {60}, "Piano", "label")}, {staff(kF4, {40}, "Klavier", "label")}, {0}, {}, {}},
      {{staff(kF4, {}, "Bass", "label")},
       {staff(kG2, {}, "Alto", "label")},
       {0},
       {0},
       {"staff 1 (clef F4, median silent) continues no canonical part; it opens canonical part 1"}},
      // By label on both sides the names match; from another source the
      // cost decides.
      {{staff(kG2, {60}, "Solo", "label")}, {staff(kG2, {72}, "Solo", "label"), staff(kG2, {60})}, {0}, {}, {}},
      {{staff(kG2, {60}, "Solo", "inferred")}, {staff(kG2, {72}, "Solo", "label"), staff(kG2, {60})}, {1}, {}, {}},
      // A singer named by role continues the part named by label or role.
      {{staff(kG2, {60}, "Soprano", "label"), staff(kG2, {55}, "Alto", "label"), staff(kG2down, {48}, "Tenor", "role"),
        staff(kF4, {40}, "Bass", "label")},
       {staff(kG2, {62}, "Soprano", "label"), staff(kG2, {57}, "Alto", "label"), staff(kG2down, {50}, "Tenor", "label"),
        staff(kF4, {41}, "Bass", "role")},
       {0, 1, 2, 3},
       {},
       {}},
      {{}, {staff(kG2)}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const Continuation got = continue_canonical_part(c.page, c.parts);
    EXPECT_EQ(got.part_of_staff, c.part_of_staff);
    EXPECT_EQ(got.opened, c.opened);
    EXPECT_EQ(got.notes, c.notes);
  }
}

TEST(Continuation, CrossingInABlockAndStavesWithNothingToGoBy) {
  // The name pass crosses inside the page's bracket: the later staff opens.
  std::vector<StaffSummary> page;
  add_block(page, 2, {kG2, kG2}, {"Alto", "Soprano"});
  const std::vector<StaffSummary> parts = {staff(kG2, {}, "Soprano", "label"), staff(kG2, {}, "Alto", "label")};
  Continuation c = continue_canonical_part(page, parts);
  EXPECT_EQ(c.part_of_staff, (Numbers{1, 2}));
  EXPECT_EQ(c.opened, Numbers{2});

  // Blank staves keep their places from the top; a tie gives the later
  // candidate to the later staff.
  c = continue_canonical_part({staff(), staff()}, {staff(), staff()});
  EXPECT_EQ(c.part_of_staff, (Numbers{0, 1}));
  const std::string nothing =
      " had nothing to continue by (no group, no name, no clef, no tessitura); it keeps its "
      "place from the top, canonical part ";
  EXPECT_EQ(c.notes, (std::vector<std::string>{"staff 1" + nothing + "1", "staff 2" + nothing + "2"}));
  c = continue_canonical_part({staff()}, {staff(), staff()});
  EXPECT_EQ(c.part_of_staff, Numbers{1});
  EXPECT_EQ(c.notes, std::vector<std::string>{"staff 1" + nothing + "2"});
}

}  // namespace
}  // namespace merge_continuation_test
}  // namespace kyv::musicxml::merge
