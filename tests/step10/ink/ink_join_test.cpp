#include "step10/ink/ink_join.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"
#include "step10/base/pitch_steps.hpp"

namespace kyv::step10::ink_join {
namespace ink_join_test {
namespace {

using music::testing::stream;

Head head(float x, float y, std::int32_t position) {
  Head h;
  h.x = x;
  h.y = y;
  h.position = position;
  return h;
}

// A note of a treble staff: its position, its step and no lower flag.
JoinNote treble(const char* pitch) { return {*position_under_clef(pitch, "clef_G2"), *pitch_step(pitch), false}; }

std::string given(const std::vector<std::optional<std::size_t>>& heads) {
  std::string out;
  for (const auto& h : heads) out += h ? std::to_string(*h) : std::string("-");
  return out;
}

TEST(InkJoin, NotesOfAnOnsetTakeItsHeadsTopDown) {
  const JoinNote lower_c3{4, 21, true};
  struct Case {
    const char* what;
    std::vector<JoinNote> notes;
    std::vector<Head> heads;
    const char* given;  // the head of each note, "-" for none
  };
  const Case cases[] = {
      {"a unison on one head", {treble("B4"), treble("B4")}, {head(100, 120, 5)}, "00"},
      {"two positions on one head", {treble("B4"), treble("D5")}, {head(100, 120, 5)}, "--"},
      {"three in unison on one head", {treble("B4"), treble("B4"), treble("B4")}, {head(100, 120, 5)}, "000"},
      // The second F4-E4 cannot be told apart; C5 takes the upper head, which
      // stands at its position, and the lower head takes no note.
      {"C5 F4 E4 over two heads",
       {treble("F4"), treble("C5"), treble("E4")},
       {head(100, 115, 6), head(100, 135, 2)},
       "-0-"},
      {"C5 F4 E4 with the upper head elsewhere",
       {treble("F4"), treble("C5"), treble("E4")},
       {head(100, 110, 8), head(100, 135, 2)},
       "---"},
      // Given in another order, heads listed bottom first: by height, whatever the positions.
      {"three over three",
       {treble("G4"), treble("E5"), treble("C4")},
       {head(100, 140, 1), head(100, 100, 9), head(100, 120, 5)},
       "210"},
      {"four over two",
       {treble("C4"), treble("E4"), treble("G4"), treble("C5")},
       {head(0, 100, 6), head(0, 140, -1)},
       "----"},
      {"a lower note after the upper ones", {lower_c3, treble("C5")}, {head(0, 100, 6), head(0, 200, 4)}, "10"},
      {"no heads", {treble("C4")}, {}, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(given(assign_heads(c.notes, c.heads)), c.given) << c.what;
}

TEST(InkJoin, EveryPairedNoteLinksToItsHead) {
  const staff::Staff s = fixtures::staff_with_heads({{100, 5}, {200, 7}});
  music::SymbolStream decoded = stream("clef_G2 note_4:B4 barline note_4:D5 note_4:F5");
  decoded[4].ink = music::InkLink{9, 9, 1.0f, 2.0f};  // no head of its own: kept
  const InkJoinResult r = ink_join_staff(decoded, s, 3, true);
  EXPECT_EQ(r.stream[1].ink, (music::InkLink{3, 1, 100.0f, 120.0f}));
  EXPECT_EQ(r.stream[3].ink, (music::InkLink{3, 3, 200.0f, 110.0f}));
  EXPECT_EQ(r.stream[4].ink, (music::InkLink{9, 9, 1.0f, 2.0f}));
  EXPECT_FALSE(r.stream[0].ink);
  EXPECT_EQ(ink_join_log(3, r.counts, true),
            std::vector<std::string>{"ink_join: staff 3 heads 2 notes 3 matched 2 columns 2"});
  EXPECT_TRUE(ink_join_log(3, r.counts, false).empty());

  staff::Staff no_unit = s;
  no_unit.unit = 0.0f;
  const InkJoinResult none = ink_join_staff(decoded, no_unit, 3, true);
  EXPECT_EQ(none.stream, decoded);
  EXPECT_EQ(ink_join_log(3, none.counts, true),
            std::vector<std::string>{"ink_join: staff 3 heads 2 notes 0 matched 0 columns 0"});
}

TEST(InkJoin, ABracedPairSplitsARunAtABraceSizedGap) {
  // Two upper notes in unison and one lower note over one head on each staff.
  const music::SymbolStream decoded =
      stream("clef_G2@upper clef_F4@lower note_4:C5@upper chord note_4:C5@upper chord note_4:C3@lower");
  struct Case {
    float gap;  // units between the two heads
    bool ten_line;
    bool linked;
  };
  const Case cases[] = {{5.0f, true, true}, {3.0f, true, false}, {5.0f, false, false}};
  for (const Case& c : cases) {
    music::SymbolStream s = decoded;
    const std::vector<Head> heads = {head(100, 100, 6), head(100, 100 + c.gap * 10.0f, 4)};
    const InkJoinCounts n = ink_join_pass(s, heads, 0, nullptr, true, c.ten_line, 10.0f);
    EXPECT_EQ(n.matched, c.linked ? 3u : 0u) << c.gap;
    if (!c.linked) continue;
    EXPECT_EQ(s[2].ink->y, 100.0f);
    EXPECT_EQ(s[4].ink->y, 100.0f);
    EXPECT_EQ(s[6].ink->y, 150.0f);
    EXPECT_EQ(n.columns, 1u);
  }
  EXPECT_FALSE(split_at_brace_gap({head(0, 0, 1)}, 10.0f));
  const std::optional<BraceSplit> split =
      split_at_brace_gap({head(0, 200, 1), head(0, 0, 9), head(0, 40, 5), head(0, 150, 3)}, 10.0f);
  ASSERT_TRUE(split);
  ASSERT_EQ(split->upper.size(), 2u);
  EXPECT_EQ(split->upper[1].y, 40.0f);
  EXPECT_EQ(split->lower.front().y, 150.0f);
}

}  // namespace
}  // namespace ink_join_test
}  // namespace kyv::step10::ink_join
