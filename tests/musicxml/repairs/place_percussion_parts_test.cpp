// Percussion parts moved to their staves' places on the page, with the
// score's per-part lists and groups kept in step.

#include <gtest/gtest.h>

#include <limits>

#include "fixtures.hpp"
#include "musicxml/repairs/place_percussion_parts.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace place_percussion_parts_test {
namespace {

// The largest value, so no pitched staff's key lies beyond it and the drum part stays behind all
// of them.
constexpr std::uint64_t kNoPlace = std::numeric_limits<std::uint64_t>::max();

// `pitched` piano parts then `drums` percussion parts, each part's one
// measure named after where it came from ("s0", "d0", ...).
Score score_of(std::size_t pitched, std::size_t drums) {
  // The four lists run in parallel: index i means the same part in each. The pass has to move
  // their entries together.
  Score s;
  PartList list = default_score_parts(pitched);
  s.score_parts = std::move(list.score_parts);
  for (std::size_t i = 0; i < pitched; ++i) {
    s.parts.push_back(Part{s.score_parts[i].id, {Measure{"s" + std::to_string(i), false, std::nullopt, {}}}});
    s.part_sources.push_back(PartSource{PartSource::kStaff, i});
    // A pitched part names the staff it came from, while a drum part gets an empty list below.
    // That difference shows whether the lists moved along with the parts.
    s.part_staves.push_back({i});
  }
  for (std::size_t k = 0; k < drums; ++k) {
    // Taken before anything is added, so it is the new part's own position. With two pitched parts
    // the first drum has index 2 and id P3.
    const std::size_t index = s.parts.size();
    s.score_parts.push_back(percussion_score_part(index, percussion_part_name(k, drums)));
    s.parts.push_back(
        Part{"P" + std::to_string(index + 1), {Measure{"d" + std::to_string(k), false, std::nullopt, {}}}});
    // The index counts within the percussion parts, not within the score, so the first drum has 0
    // wherever it stands.
    s.part_sources.push_back(PartSource{PartSource::kPercussion, k});
    s.part_staves.push_back({});
  }
  return s;
}

// Ids are rewritten when parts move, so they cannot tell where a part came from. The measure's
// number travels with it and can.
std::vector<std::string> origins(const Score& s) {
  std::vector<std::string> out;
  for (const Part& p : s.parts) out.push_back(p.measures.front().number);
  return out;
}

TEST(PlacePercussionParts, DrumStaffBetweenTwoPitchedStavesMovesThereKeepingListsInStep) {
  Score s = score_of(2, 1);
  // The keys are 0 and 2 for the pitched parts and 1 for the drum, so the drum goes between them.
  // The last argument is the key for a pitched part that has none.
  place_percussion_parts(s, {0, 2}, 2, {1}, 3);
  EXPECT_EQ(origins(s), (std::vector<std::string>{"s0", "d0", "s1"}));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string id = "P" + std::to_string(i + 1);
    // Ids follow the new positions: the drum, built as P3, is now P2, and its instrument ids must
    // name P2 as well.
    EXPECT_EQ(s.parts[i].id, id);
    EXPECT_EQ(s.score_parts[i].id, id);
  }
  EXPECT_EQ(s.score_parts[1].instrument_sound, "drum.group");
  EXPECT_EQ(s.score_parts[1].score_instrument_id, "P2-I1");
  EXPECT_EQ(s.score_parts[1].midi_instrument_id, "P2-I1");
  EXPECT_EQ(s.part_sources[1].kind, PartSource::kPercussion);
  // The source index is not renumbered: the second pitched part is now third in the score but
  // still comes from staff 1.
  EXPECT_EQ(s.part_sources[2].index, 1u);
  EXPECT_TRUE(s.part_staves[1].empty());
  EXPECT_EQ(s.part_staves[2], (std::vector<std::uint64_t>{1}));
}

TEST(PlacePercussionParts, OrderCases) {
  struct Case {
    const char* name;
    std::size_t pitched;
    std::vector<std::uint64_t> pitched_keys;
    std::vector<std::uint64_t> drum_keys;
    std::size_t drums;
    std::vector<std::string> order;
  };
  // A drum goes before the first pitched part whose key is not below its own, so equal keys put
  // the drum first. Drums past all staves are not sorted by key: 5 stays ahead of 3. In the last
  // case the second pitched part takes the default 6, so the drum with key 5 comes before it.
  const Case cases[] = {
      {"drum at the first pitched key comes first", 2, {0, 1}, {0}, 1, {"d0", "s0", "s1"}},
      {"drums below every staff stay in stream order", 2, {0, 1}, {5, 3}, 2, {"s0", "s1", "d0", "d1"}},
      {"a drum without a place ends up last", 2, {1, 2}, {kNoPlace, 0}, 2, {"d1", "s0", "s1", "d0"}},
      {"a drum without a key entry ends up last", 1, {4}, {}, 1, {"s0", "d0"}},
      {"a pitched part without a key takes the default", 2, {3}, {5}, 1, {"s0", "d0", "s1"}},
  };
  for (const Case& c : cases) {
    Score s = score_of(c.pitched, c.drums);
    place_percussion_parts(s, c.pitched_keys, c.pitched, c.drum_keys, 6);
    EXPECT_EQ(origins(s), c.order) << c.name;
  }
}

TEST(PlacePercussionParts, UnchangedOrderTouchesNothing) {
  Score s = score_of(2, 1);
  s.parts[2].id = "drums";  // would be renumbered if the pass rewrote the ids
  // The group is given in reverse on purpose: a pass that rewrote the groups would swap its ends,
  // and `first` would no longer be 2.
  s.part_groups.push_back(PartGroup{2, 0, "bracket"});
  place_percussion_parts(s, {0, 1}, 2, {2}, 2);
  EXPECT_EQ(s.parts[2].id, "drums");
  EXPECT_EQ(s.part_groups[0].first, 2u);
}

TEST(PlacePercussionParts, GroupsFollowTheirParts) {
  // Order 0, 2, 1: a group {0, 2} becomes {0, 1}; a group {1, 2} maps to {2, 1} and is swapped.
  Score s = score_of(2, 1);
  s.part_groups = {PartGroup{0, 2, "brace"}, PartGroup{1, 2, "bracket"}, PartGroup{0, 9, "bracket"}};
  s.part_staves.pop_back();  // a list of another length stays as it is
  // The drum moves from 2 to 1 and the second pitched part from 1 to 2. Index 9 is read as 2, the
  // last part, and so becomes 1.
  place_percussion_parts(s, {0, 2}, 2, {1}, 3);
  EXPECT_EQ(s.part_groups[0].first, 0u);
  EXPECT_EQ(s.part_groups[0].last, 1u);
  EXPECT_EQ(s.part_groups[1].first, 1u);
  EXPECT_EQ(s.part_groups[1].last, 2u);
  EXPECT_EQ(s.part_groups[2].last, 1u);  // an index past the parts counts as the last part
  EXPECT_EQ(s.part_staves.size(), 2u);
  // Had the short list been reordered, this entry would no longer be staff 1's.
  EXPECT_EQ(s.part_staves[1], (std::vector<std::uint64_t>{1}));
}

TEST(PlacePercussionParts, MismatchedListsLeaveTheScoreAlone) {
  Score s = score_of(2, 1);
  // Two score parts now stand against three parts. The keys are those that move the drum in the
  // first test, so only the mismatch holds it back.
  s.score_parts.pop_back();
  place_percussion_parts(s, {0, 2}, 2, {1}, 3);
  EXPECT_EQ(origins(s), (std::vector<std::string>{"s0", "s1", "d0"}));
}

TEST(PlacePercussionParts, PlacedScoreWritesValidMusicXml) {
  Score s = score_of(2, 1);
  // The origin names differ from part to part. In a written score the measures of the parts have
  // to correspond, so all get the same number.
  for (Part& p : s.parts) p.measures.front().number = "1";
  place_percussion_parts(s, {0, 2}, 2, {1}, 3);
  // Added after the move, so its indexes already refer to the final order.
  s.part_groups.push_back(PartGroup{0, 2, "bracket"});
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(s), "placed percussion"));
}

TEST(PercussionBracketGroups, RunsOfConsecutiveBracketedDrums) {
  EXPECT_TRUE(percussion_bracket_groups({"bracket"}, {4}).empty());
  // The blank symbol splits the run into two single drums, and one drum alone makes no group.
  EXPECT_TRUE(percussion_bracket_groups({"bracket", "", "bracket"}, {4, 5, 6}).empty());
  // Both have brackets, but position 5 between them belongs to another part, which a group from 4
  // to 6 would take in.
  EXPECT_TRUE(percussion_bracket_groups({"bracket", "bracket"}, {4, 6}).empty());
  EXPECT_TRUE(percussion_bracket_groups({"bracket"}, {4, 5}).empty());  // the second has no symbol

  const std::vector<PartGroup> one = percussion_bracket_groups({"bracket", "bracket", "bracket"}, {4, 5, 6});
  ASSERT_EQ(one.size(), 1u);
  // The ends are positions in the score, taken from the second list, not indexes into the list of
  // symbols.
  EXPECT_EQ(one[0].first, 4u);
  EXPECT_EQ(one[0].last, 6u);
  EXPECT_EQ(one[0].group_symbol, "bracket");

  // The brace at 2 ends the first run, leaving 0 to 1 and 3 to 4 as groups of their own.
  const std::vector<PartGroup> two =
      percussion_bracket_groups({"bracket", "bracket", "brace", "bracket", "bracket"}, {0, 1, 2, 3, 4});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].last, 1u);
  EXPECT_EQ(two[1].first, 3u);
  EXPECT_EQ(two[1].last, 4u);
}

}  // namespace
}  // namespace place_percussion_parts_test
}  // namespace kyv::musicxml
