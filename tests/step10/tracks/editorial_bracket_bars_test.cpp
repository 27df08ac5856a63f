/*
 * Checks the rule that removes a bar line from a staff when the upright of an editorial bracket
 * was read as one. Each test builds streams, systems and tracks, and passes them to
 * drop_editorial_bracket_bars. All three must agree on the page staff index: streams are ordered
 * by it, systems count their staves on from one another, and each track names the staff it holds
 * in each system.
 */
#include "step10/tracks/editorial_bracket_bars.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "music/timeline.hpp"
#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace editorial_bracket_bars_test {
namespace {

using namespace track_fixtures;
using music::testing::repeat;
using music::testing::stream;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// n bars of two halves.
std::string bars(int n) { return repeat("note_2 note_2 barline", n); }
// n + 1 bars: the fourth bar read as two, where the bracket's upright stands.
std::string split_bars(int n) { return bars(3) + " note_2 barline note_2 barline " + bars(n - 4); }

// Every staff starts as a copy of the same one under a bracket connector. The indices in bracketed
// are not checked, so each must be below staves.
std::vector<staff::MultiStaff> one_system(std::size_t staves, const std::vector<std::size_t>& bracketed) {
  std::vector<staff::Staff> list(staves, staff_under(ConnectorKind::bracket));
  for (const std::size_t b : bracketed) list[b].editorial_bracket_xs = {120.0f};
  return {system_of(std::move(list))};
}

// Track i holds page staff i in the only system. Zero gives a page without tracks.
TracksAssignment one_slot_each(std::size_t staves) {
  TracksAssignment slots;
  for (std::size_t i = 0; i < staves; ++i) slots.push_back(VoiceSlot{i});
  return slots;
}

std::vector<music::SymbolStream> streams_of(const std::vector<std::string>& texts) {
  return music::testing::streams_of(texts);
}

// timed_symbols yields one entry per bar, so its size is the number of measures.
std::size_t measure_count(const music::SymbolStream& s) { return music::timed_symbols(s).size(); }

TEST(EditorialBracket, TheBracketedStaffLosesTheBarLineItsUprightMade) {
  // split_bars(8) has 3 + 2 + 4 = 9 measures. Joining the two halves gives back a whole bar and
  // the count of 8 that the plain staves share, so the result must equal bars(8) symbol for
  // symbol.
  const auto streams = streams_of({bars(8), bars(8), bars(8), split_bars(8)});
  const BracketBarsDropped out = drop_editorial_bracket_bars(streams, one_system(4, {3}), one_slot_each(4), true);
  EXPECT_EQ(out.streams[3], stream(bars(8)));
  EXPECT_EQ(out.streams[0], streams[0]);
  EXPECT_THAT(out.messages,
              ElementsAre("editorial_bracket: system 0 staff 3 read 9 measures against 8 — the bracket's upright is "
                          "not a bar line; dropped it"));
  // The rule always runs; the flag only asks for its messages.
  const BracketBarsDropped quiet = drop_editorial_bracket_bars(streams, one_system(4, {3}), one_slot_each(4), false);
  EXPECT_EQ(measure_count(quiet.streams[3]), 8u);
  EXPECT_THAT(quiet.messages, IsEmpty());
}

TEST(EditorialBracket, SystemsThatDoNotShowTheFaultPlainlyAreLeftAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> streams;
    std::vector<std::size_t> bracketed;
    std::size_t slots;
  };
  // Each row breaks a condition that the passing case above meets. With two measures too many, the
  // bracketed staff reads 10 against 8. In the last row the count is 9 against 8, but no two
  // neighbours add up to a whole bar: 1 + 1/2 makes 3/2.
  const std::vector<Case> cases = {
      {"the plain staves disagree", {bars(8), bars(8), bars(7), split_bars(8)}, {3}, 4},
      {"one plain staff only", {bars(8), split_bars(8)}, {1}, 2},
      {"two measures too many", {bars(8), bars(8), bars(8), split_bars(8) + " " + bars(1)}, {3}, 4},
      {"no staff carries an upright", {bars(8), bars(8), bars(8), split_bars(8)}, {}, 4},
      {"no tracks", {bars(8), bars(8), bars(8), split_bars(8)}, {3}, 0},
      {"the plain staves read nothing", {"", "", "", "note_2 barline note_2 barline"}, {3}, 4},
      {"no pair refits", {bars(8), bars(8), bars(8), bars(3) + " note_1 barline note_2 barline " + bars(4)}, {3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto streams = streams_of(c.streams);
    const BracketBarsDropped out =
        drop_editorial_bracket_bars(streams, one_system(c.streams.size(), c.bracketed), one_slot_each(c.slots), true);
    EXPECT_EQ(out.streams, streams);
    EXPECT_THAT(out.messages, IsEmpty());
  }
}

TEST(EditorialBracket, EachSystemListsTheStavesItsTracksHoldThere) {
  // Two systems of three staves; the second system's bracketed staff is
  // page staff 5, and a track names a staff past the streams.
  std::vector<staff::MultiStaff> systems = one_system(3, {});
  // Staves count on across systems, so staff 2 of this system is page staff 3 + 2 = 5.
  systems.push_back(one_system(3, {2}).front());
  // Streams 2 and 5 both read 9 measures; only staff 5 carries an upright, so only that one may
  // change.
  const auto streams = streams_of({bars(8), bars(8), split_bars(8), bars(8), bars(8), split_bars(8)});
  // A track lists its staff system by system. The last one is absent from the first system and
  // names staff 9 in the second, where there are just six streams; that entry must be passed over,
  // not used as an index.
  const TracksAssignment tracks = {{0, 3}, {1, 4}, {2, 5}, {std::nullopt, 9}};
  const BracketBarsDropped out = drop_editorial_bracket_bars(streams, systems, tracks, true);
  EXPECT_EQ(out.streams[2], streams[2]);  // no upright on the first system's staff
  EXPECT_EQ(measure_count(out.streams[5]), 8u);
  EXPECT_THAT(out.messages, ElementsAre(::testing::StartsWith("editorial_bracket: system 1 staff 5 read 9 ")));
}

}  // namespace
}  // namespace editorial_bracket_bars_test
}  // namespace kyv::step10
