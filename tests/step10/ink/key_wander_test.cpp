/*
 * Checks the path from key signatures to note lifts on a page: key records are gathered from the
 * streams, a dominant key among them shows which line openings wander and which lines are armed,
 * and the notes of an armed line then take that key's lifts. The tests feed each step by hand, so
 * a failure points at one step. A record's opening flag matters throughout: openings can wander,
 * while keys sounded later in a line can arm it.
 */
#include "step10/ink/key_wander.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../music/helpers.hpp"

namespace kyv::step10::key_wander {
namespace key_wander_test {
namespace {

using music::testing::stream;

// The slot is 0 throughout, so each Place expected below is {system, 0}. Negative fifths keep
// their minus sign: -3 gives keySignature_-3.
KeyRecord opening(std::size_t sys, int fifths) { return {sys, 0, "keySignature_" + std::to_string(fifths), true}; }
KeyRecord sounded(std::size_t sys, int fifths) { return {sys, 0, "keySignature_" + std::to_string(fifths), false}; }

TEST(KeyWander, WanderedOpeningsAndStrayKeysAgainstThePageKey) {
  struct Case {
    const char* what;
    std::vector<KeyRecord> records;
    bool wander;
    std::set<Place> wandered, armed;
  };
  // In the first case key 1 opens three systems, 0 and 2 one each, so both others wander, even the
  // 2 that comes last: one late opening is no lasting change, while two in the last case are. In
  // the third case 1 and 0 tie at two openings each.
  const Case cases[] = {
      {"three keys, one dominating",
       {opening(0, 1), opening(1, 1), opening(2, 1), opening(3, 0), opening(4, 2)},
       true,
       {{3, 0}, {4, 0}},
       {}},
      {"only two keys never wander",
       {opening(0, 1), opening(1, 1), opening(2, 1), opening(3, 0), opening(4, 0)},
       false,
       {},
       {}},
      {"no unique most frequent key",
       {opening(0, 1), opening(1, 1), opening(2, 0), opening(3, 0), opening(4, 2)},
       false,
       {},
       {}},
      // The last two systems open in two sharps for good: they and the
      // change into them in the system before are kept.
      {"a change of key for the last two systems",
       {opening(0, 1), opening(1, 1), sounded(1, -3), opening(2, 1), opening(3, 1), opening(4, -1), sounded(4, 2),
        opening(5, 2), opening(6, 2)},
       true,
       {{4, 0}},
       {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<KeyWander> w = find_key_wander(c.records, 7, 1);
    ASSERT_EQ(w.has_value(), c.wander);
    // Where no wander is expected, the case's two sets are not compared.
    if (!w) continue;
    EXPECT_EQ(w->fifths, 1);
    EXPECT_EQ(w->wandered, c.wandered);
    EXPECT_EQ(w->armed, c.armed);
  }
}

TEST(KeyWander, AReturnToThePageKeyMakesTheLateKeyAWander) {
  // Two systems in two sharps, then the page key again in the last: the two
  // openings and the change into them wander.
  const std::vector<KeyRecord> records = {opening(0, 1), opening(1, 1), opening(2, 1), opening(3, -1),
                                          sounded(3, 2), opening(4, 2), opening(5, 2), opening(6, 1)};
  const std::optional<KeyWander> w = find_key_wander(records, 7, 1);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->fifths, 1);
  EXPECT_EQ(w->wandered, (std::set<Place>{{3, 0}, {4, 0}, {5, 0}}));
  // System 3 is in both sets: its opening in one flat wanders, and the two sharps sounded later in
  // it arm it. A wandered opening alone arms nothing.
  EXPECT_EQ(w->armed, (std::set<Place>{{3, 0}}));
}

TEST(KeyWander, ArmedLinesTakeThePageKeysLiftsUnlessInkShowsASign) {
  // Under one flat; B4 stands at position 5 under the treble clef.
  const auto cell = [](float x, std::int32_t pos, int answer) { return HeadCell{x, 0, pos, answer, 0, false, 10}; };
  // Notes must meet these cells by x: the first B4 gets answer 1 (no blob) and takes the flat, the
  // second gets answer 2 (blob) and keeps its sharp. Pairing in the given order would swap them.
  const std::vector<HeadCell> heads = {cell(300, 5, 2), cell(100, 5, 1)};  // given out of x order
  struct Case {
    const char* what;
    const char* text;
    std::pair<bool, bool> armed;
    const char* lifts;  // of the notes, blank-separated
    std::size_t changed;
  };
  const Case cases[] = {
      {"an armed line", "clef_G2 note_4:B4 note_4:F5~# note_4:B4~#", {true, true}, "b _ #", 2},
      {"a line not armed", "clef_G2 note_4:B4 note_4:F5~# note_4:B4~#", {false, false}, "_ # #", 0},
      {"a sounded key to another key disarms", "clef_G2 note_4:C5 keySignature_2 note_4:B4", {true, true}, "_ _", 0},
      {"a sounded key to the page key leaves it armed",
       "clef_G2 note_4:C5 keySignature_-1 note_4:B4",
       {true, true},
       "_ b",
       1},
      {"a new line arms again",
       "clef_G2 note_4:C5 keySignature_2 note_4:B4 newline note_4:F5~#",
       {true, true},
       "_ _ _",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, since the rewrite edits the stream in place.
    music::SymbolStream s = stream(c.text);
    const LiftContext context{0, 0, false, 1, c.armed, nullptr};
    std::vector<std::string> log;
    EXPECT_EQ(rewrite_armed_lifts(s, heads, -1, context, &log), c.changed);
    std::string lifts;
    for (const music::EncodedSymbol& e : s)
      if (music::is_note_token(e.rhythm)) lifts += (lifts.empty() ? "" : " ") + e.lift;
    EXPECT_EQ(lifts, c.lifts);
  }
  // F5 stands at position 9, where there is no cell, and is logged as no blob, so it loses its
  // sharp.
  music::SymbolStream s = stream("clef_G2 note_4:B4 note_4:F5~# note_4:B4~#");
  std::vector<std::string> log;
  rewrite_armed_lifts(s, heads, -1, LiftContext{0, 0, false, 1, {true, true}, nullptr}, &log);
  EXPECT_EQ(log, (std::vector<std::string>{"lift_ink: B4 _ -> B4 b (no blob)", "lift_ink: F5 # -> F5 _ (no blob)",
                                           "lift_ink: B4 # keep (blob)"}));
}

TEST(KeyWander, KeyRecordsKnowOpeningsSlotsAndHalves) {
  Systems systems(2);
  systems[0].staves.resize(2);
  systems[1].staves.resize(2);
  // Two staves a system: streams 0 and 1 belong to system 0, 2 and 3 to system 1. The last holds
  // no key and adds no record.
  const Streams streams = {stream("clef_G2 keySignature_1 note_4 keySignature_2"), stream("keySignature_1"),
                           stream("note_4 newline keySignature_-1"), stream("rest_4")};
  const KeyRecords r = collect_key_records(streams, systems, {});
  EXPECT_EQ(r.systems, 2u);
  EXPECT_EQ(r.slots, 2u);
  ASSERT_EQ(r.records.size(), 4u);
  EXPECT_TRUE(r.records[0].opening);
  EXPECT_FALSE(r.records[1].opening);
  EXPECT_EQ(r.records[2].slot, 1u);
  EXPECT_EQ(r.records[3].sys, 1u);
  EXPECT_TRUE(r.records[3].opening);  // after a new line
}

}  // namespace
}  // namespace key_wander_test
}  // namespace kyv::step10::key_wander
