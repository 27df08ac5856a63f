// The pair ladder document, its validation and its evaluation over a page.
#include "staff/systems/pair_ladder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kyv::staff {
namespace pair_ladder_test {
namespace {

using nlohmann::json;
using Facts = std::vector<std::vector<PairFacts>>;

constexpr ConnectorKind kNone = ConnectorKind::none;
constexpr ConnectorKind kBrace = ConnectorKind::brace;
constexpr ConnectorKind kBracket = ConnectorKind::bracket;

PairFacts reads(ConnectorKind k) { return PairFacts{k, 0, false}; }
// The printed flag separates a shift backed by a printed 8 from one read otherwise; only the
// former can make the octave refuse a pair.
PairFacts tenor(ConnectorKind k, bool printed = true) { return PairFacts{k, -1, printed}; }
std::vector<PairFacts> system_of(std::size_t n, ConnectorKind k) { return std::vector<PairFacts>(n, reads(k)); }

// A row holds the rung, the connector it reads, how many of the pair's two staves must show it,
// and its answer. Refusals carry no answer because they can only keep a pair apart. The ceiling
// carries none because it compares staff counts with the constants checked below.
TEST(PairLadderDocument, TheShippedTextHoldsTwoRefusalsAndAThreeRowWalk) {
  std::string error;
  const std::optional<PairLadder> ladder = parse_pair_ladder(pair_ladder_text(), error);
  ASSERT_TRUE(ladder) << error;
  EXPECT_EQ(ladder->refusals, (std::vector<PairLadderRow>{{PairRung::octave, std::nullopt, 0, std::nullopt},
                                                          {PairRung::bracket, kBracket, 2, std::nullopt}}));
  // The bracket stands in both lists with different counts. As a refusal it needs both staves of
  // the system itself to read a bracket; in the walk one staff is enough, but there the reading is
  // the vote of the systems of that width.
  EXPECT_EQ(ladder->walk, (std::vector<PairLadderRow>{{PairRung::brace, kBrace, 2, true},
                                                      {PairRung::bracket, kBracket, 1, false},
                                                      {PairRung::ceiling, std::nullopt, 0, std::nullopt}}));
  EXPECT_EQ(ladder->ceiling_widest_staves, 2u);
  EXPECT_EQ(ladder->ceiling_group_staves, 2u);
  EXPECT_EQ(ladder->shape_group_staves, 2u);
  // run_pair_ladder takes no ladder argument in these tests, so it matters that the loaded walk
  // equals the rows listed here.
  EXPECT_EQ(loaded_pair_ladder().walk, ladder->walk);
  EXPECT_EQ(pair_ladder_text(), kPairLadderJson);
}

// The shipped document with one change made to its "pair_ladder" object.
std::string edited(const std::function<void(json&)>& edit) {
  // The text is parsed anew for each call, so one case's change cannot leak into the next.
  json doc = json::parse(kPairLadderJson);
  edit(doc["pair_ladder"]);
  return doc.dump();
}

// The messages come from two layers. The first checks form: lists present, and rows with a known
// rung, connector, count and answer. The second checks the rules of the ladder as a whole. A
// missing `fuses` or a null `reads` passes the first layer, because both may be absent, and fails
// in the second if its rung needs them.
TEST(PairLadderDocument, EachBrokenDocumentIsToldWhatIsWrong) {
  // The types are strict: 2.0 is no count although it is a whole number, 0 is no boolean, and
  // "Brace" is no rung because case matters.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{ not json", "no pair_ladder"},
      {"[1, 2]", "no pair_ladder"},
      {R"({"ladder": {}})", "no pair_ladder"},
      {edited([](json& l) { l.erase("refusals"); }), "no pair_ladder.refusals"},
      {edited([](json& l) { l["walk"] = json::object(); }), "no pair_ladder.walk"},
      // With both lists broken the walk's message is kept.
      {edited([](json& l) {
         l.erase("refusals");
         l.erase("walk");
       }),
       "no pair_ladder.walk"},
      {edited([](json& l) { l["walk"][0]["rung"] = "Brace"; }), "pair_ladder.walk: a row names no rung of the ladder"},
      {edited([](json& l) { l["walk"][0] = 7; }), "pair_ladder.walk: a row names no rung of the ladder"},
      {edited([](json& l) { l["refusals"][1]["reads"] = "none"; }),
       "pair_ladder.refusals: a row reads no connector kind"},
      {edited([](json& l) { l["walk"][1]["reads"] = 2; }), "pair_ladder.walk: a row reads no connector kind"},
      {edited([](json& l) { l["walk"][0]["halves"] = 2.0; }), "pair_ladder.walk: a row has no `halves`"},
      {edited([](json& l) { l["walk"][0]["halves"] = -1; }), "pair_ladder.walk: a row has no `halves`"},
      {edited([](json& l) { l["refusals"][0].erase("halves"); }), "pair_ladder.refusals: a row has no `halves`"},
      // A wrong type is the document's fault, not a JSON library failure.
      {edited([](json& l) { l["walk"][0]["fuses"] = "yes"; }),
       "pair_ladder.walk: a row answers with no boolean `fuses`"},
      {edited([](json& l) { l["walk"][1]["fuses"] = 0; }), "pair_ladder.walk: a row answers with no boolean `fuses`"},
      {edited([](json& l) { l["constants"]["ceiling_group_staves"]["value"] = 2.5; }),
       "no pair_ladder.constants.ceiling_group_staves.value"},
      {edited([](json& l) { l["constants"].erase("shape_group_staves"); }),
       "no pair_ladder.constants.shape_group_staves.value"},
      {edited([](json& l) { l["walk"][2]["reads"] = "brace"; }),
       "the walk's last row must be the ceiling, reading nothing"},
      {edited([](json& l) { l["walk"] = json::array(); }), "the walk's last row must be the ceiling, reading nothing"},
      {edited([](json& l) { l["walk"][0].erase("fuses"); }), "walk row brace must read a connector and answer"},
      {edited([](json& l) { l["walk"][1]["reads"] = nullptr; }), "walk row bracket must read a connector and answer"},
      {edited([](json& l) { l["refusals"][0]["reads"] = "bracket"; }),
       "refusal octave: only the octave reads no connector, and a refusal answers nothing"},
      {edited([](json& l) { l["refusals"][1]["fuses"] = false; }),
       "refusal bracket: only the octave reads no connector, and a refusal answers nothing"},
      {edited([](json& l) { l["refusals"][1]["reads"] = nullptr; }),
       "refusal bracket: only the octave reads no connector, and a refusal answers nothing"},
      {edited([](json& l) { l["refusals"][1]["rung"] = "brace"; }), "refusal brace: no such refusal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh string per case keeps the message of the case before from passing for this one.
    std::string error;
    EXPECT_FALSE(parse_pair_ladder(c.text, error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(PairLadderDocument, ALoneCeilingAndNoRefusalsAreALadder) {
  std::string error;
  const std::string text = edited([](json& l) {
    l["refusals"] = json::array();
    // The ceiling row is copied out before the old walk is replaced. It moves from index 2 to
    // index 0, so the answer below must be set after this line.
    l["walk"] = json::array({l["walk"][2]});
    l["walk"][0]["fuses"] = true;
  });
  const std::optional<PairLadder> ladder = parse_pair_ladder(text, error);
  ASSERT_TRUE(ladder) << error;
  EXPECT_TRUE(ladder->refusals.empty());
  EXPECT_EQ(ladder->walk.size(), 1u);
  // A ceiling may carry a fixed answer, unlike the shipped one.
  EXPECT_EQ(ladder->walk[0].fuses, true);
}

TEST(PairRungs, AdrTagsAndVerdictTexts) {
  EXPECT_EQ(pair_rung_adr(PairRung::octave), "0165");
  EXPECT_EQ(pair_rung_adr(PairRung::shape), "0107");
  EXPECT_EQ(pair_rung_adr(PairRung::brace), "0083");
  // A value outside the enum still gets a tag and, below, a text: the tag falls back to the
  // brace's and the text to the ceiling's.
  EXPECT_EQ(pair_rung_adr(static_cast<PairRung>(9)), "0083");
  EXPECT_EQ(pair_verdict_text(PairRung::shape, false), "unbound by shape");
  EXPECT_EQ(pair_verdict_text(PairRung::octave, true), "bound by octave");
  EXPECT_EQ(pair_verdict_text(static_cast<PairRung>(9), true), "bound by ceiling");
}

TEST(WidthVote, CountsOnlySystemsOfTheWidth) {
  const Facts page{
      {reads(kBrace), reads(kBracket)}, {reads(kBrace), reads(kBrace)}, {reads(kBracket), reads(kNone), reads(kBrace)}};
  // 1 stands for brace, 2 for bracket and 0 for no winner. At slot 0 two braces give 1; at slot 1
  // a bracket and a brace cancel out to 0. The lone system of three gets its own readings back.
  EXPECT_EQ(width_vote(page, 2), (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(width_vote(page, 3), (std::vector<std::int32_t>{2, 0, 1}));
  EXPECT_TRUE(width_vote(page, 4).empty());
  // Every system: at 0 two braces to one bracket; at 1 one each; at 2 one brace.
  EXPECT_EQ(width_vote(page, kAnyWidth), (std::vector<std::int32_t>{1, 0, 1}));
}

TEST(PairLadder, BracedPairsFuseByBraceAndTheirLastSlotStaysOpen) {
  const PairLadderResult r = run_pair_ladder({system_of(2, kBrace), system_of(2, kBrace)});
  for (std::size_t s = 0; s < 2; ++s) {
    // A slot pairs a staff with the next one down. The last staff has no next one, so its slot is
    // never fused and names no rung.
    EXPECT_EQ(r.fuse_at[s], (std::vector<bool>{true, false}));
    EXPECT_EQ(r.by[s], (std::vector<std::optional<PairRung>>{PairRung::brace, std::nullopt}));
    // The walk stops at the brace row. The ceiling would fuse too on a page two staves wide, but
    // it is not listed as agreeing.
    EXPECT_EQ(r.decided[s][0], (PairDecision{PairRung::brace, {}, {}}));
  }
}

TEST(PairLadder, ABracketReadInMostSystemsUnfusesEveryPair) {
  // At slot 0 the vote is two brackets and one unread, so bracket; at slot 1 bracket and brace
  // tie. One bracket half is enough for the walk's bracket row, and its answer holds for all three
  // systems, even the second, whose upper staff reads nothing.
  const PairLadderResult r = run_pair_ladder(
      {{reads(kBracket), reads(kNone)}, {reads(kNone), reads(kBracket)}, {reads(kBracket), reads(kBrace)}});
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(r.fuse_at[s], (std::vector<bool>{false, false}));
    EXPECT_EQ(r.by[s][0], PairRung::bracket);
  }
}

TEST(PairLadder, TheCeilingFusesOnlyWhenTheWidestSystemHasTwoStaves) {
  const PairLadderResult two = run_pair_ladder({system_of(2, kNone), system_of(2, kNone)});
  EXPECT_EQ(two.fuse_at[0], (std::vector<bool>{true, false}));
  EXPECT_EQ(two.by[0][0], PairRung::ceiling);

  // The widest system now has 4 staves, more than the 2 the ceiling allows, so its answer turns to
  // no. It is still named as the rung that decided, for the narrow system too.
  const PairLadderResult four = run_pair_ladder({system_of(2, kNone), system_of(4, kNone)});
  EXPECT_EQ(four.fuse_at[0], (std::vector<bool>{false, false}));
  EXPECT_EQ(four.by[0][0], PairRung::ceiling);
  EXPECT_EQ(four.fuse_at[1], (std::vector<bool>(4, false)));
  // A lone system of three never fuses by the ceiling either.
  EXPECT_EQ(run_pair_ladder({system_of(3, kNone)}).fuse_at[0], (std::vector<bool>(3, false)));
}

TEST(PairLadder, AnOctaveRefusalOutranksABrace) {
  const PairLadderResult printed = run_pair_ladder({{tenor(kBrace), reads(kBrace)}});
  EXPECT_EQ(printed.fuse_at[0], (std::vector<bool>{false, false}));
  EXPECT_EQ(printed.by[0][0], PairRung::octave);
  // The outranked list keeps what the walk would have said: both staves vote brace, so the pair
  // would have fused.
  EXPECT_EQ(printed.decided[0][0], (PairDecision{PairRung::octave, {}, {PairRung::brace}}));

  // A shift read from the dots alone refuses nothing; nor does a lower tenor without its 8.
  EXPECT_EQ(run_pair_ladder({{tenor(kBrace, false), reads(kBrace)}}).fuse_at[0], (std::vector<bool>{true, false}));
  EXPECT_EQ(run_pair_ladder({{reads(kBrace), tenor(kBrace)}}).by[0][0], PairRung::octave);
  // The refusal needs exactly one printed 8 in the pair. Two tenors count 2, so the brace decides
  // as usual.
  EXPECT_EQ(run_pair_ladder({{tenor(kBrace), tenor(kBrace)}}).fuse_at[0], (std::vector<bool>{true, false}));
}

TEST(PairLadder, WhenBothRefusalsSpeakTheOctaveDecidesAndTheBracketAgrees) {
  // Two braced pairs carry the vote; the third reads a bracket on both staves.
  const PairLadderResult r =
      run_pair_ladder({system_of(2, kBrace), system_of(2, kBrace), {tenor(kBracket), reads(kBracket)}});
  EXPECT_EQ(r.fuse_at[2], (std::vector<bool>{false, false}));
  // The octave comes first in the refusals and so decides. The bracket also says no and is listed
  // as agreeing, while the brace, carried by two systems to one in the vote, is overruled.
  EXPECT_EQ(r.decided[2][0], (PairDecision{PairRung::octave, {PairRung::bracket}, {PairRung::brace}}));
  // Without the tenor the bracket refuses alone.
  const PairLadderResult b = run_pair_ladder({system_of(2, kBrace), system_of(2, kBrace), system_of(2, kBracket)});
  // The vote here is still brace at both slots, so this no comes from the refusal row reading the
  // system itself, not from the walk's bracket row.
  EXPECT_EQ(b.decided[2][0], (PairDecision{PairRung::bracket, {}, {PairRung::brace}}));
}

TEST(PairLadder, ARefusedSlotSkipsTheNext) {
  // Staves 1 and 2 are both braced and hold no printed 8, so slot 1 could fuse if it were asked.
  // It is not, because a decided slot uses up both of its staves even when the answer is no, and
  // the walk goes on at slot 2.
  const PairLadderResult r = run_pair_ladder({{tenor(kBrace), reads(kBrace), reads(kBrace)}});
  EXPECT_EQ(r.fuse_at[0], (std::vector<bool>(3, false)));
  EXPECT_EQ(r.by[0], (std::vector<std::optional<PairRung>>{PairRung::octave, std::nullopt, std::nullopt}));
  EXPECT_EQ(r.decided[0][1], PairDecision{});
}

TEST(PairLadder, TheWidestSystemsPatternShapesNarrowerOnes) {
  // The widest fuses 0-1 and 2-3; the pairs' own walk unfuses (ceiling on a
  // page four wide, or their bracket). Both windows give (true, false).
  const PairLadderResult r = run_pair_ladder({system_of(4, kBrace), system_of(2, kNone)});
  EXPECT_EQ(r.fuse_at[0], (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(r.fuse_at[1], (std::vector<bool>{true, false}));
  // The ceiling is outranked because on a page 4 staves wide it would have kept this pair apart.
  EXPECT_EQ(r.decided[1][0], (PairDecision{PairRung::shape, {}, {PairRung::ceiling}}));

  // The bracket refusal is not asked where the shape took the width.
  const PairLadderResult bracketed =
      run_pair_ladder({system_of(4, kBrace), system_of(4, kBrace), system_of(2, kBracket)});
  EXPECT_EQ(bracketed.fuse_at[2], (std::vector<bool>{true, false}));
  // Both staves read a bracket, yet the pair fuses. The bracket listed here is the answer of the
  // width's own walk, which the shape overrules.
  EXPECT_EQ(bracketed.decided[2][0], (PairDecision{PairRung::shape, {}, {PairRung::bracket}}));
}

TEST(PairLadder, AWindowThatCutsAFusedPairIsNotAdmitted) {
  // Widest: 0-1 fused by brace, 2 and 3 apart by bracket. Width 3 sees the
  // window at 0 only.
  const std::vector<PairFacts> widest{reads(kBrace), reads(kBrace), reads(kBracket), reads(kBracket)};
  // The pattern is (true, false, false, false). A window of three at 1 would begin with the lower
  // half of the fused pair 0-1. The one at 0 ends at staff 2, which is not fused to staff 3, so
  // nothing is cut.
  const PairLadderResult r = run_pair_ladder({widest, system_of(3, kNone)});
  EXPECT_EQ(r.fuse_at[0], (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(r.fuse_at[1], (std::vector<bool>{true, false, false}));
  EXPECT_EQ(r.by[1][0], PairRung::shape);
  // Slot 1 belongs to the pair already fused at slot 0, and slot 2 has no staff below it.
  EXPECT_EQ(r.by[1][1], std::nullopt);
  EXPECT_EQ(r.by[1][2], std::nullopt);
}

TEST(PairLadder, NarrowWidthsAndEmptyPagesAreLeftAlone) {
  // A system of one staff has no pair, yet keeps its entry so that indices still match the input.
  // An empty page gives three empty lists.
  const PairLadderResult r = run_pair_ladder({system_of(3, kNone), system_of(1, kNone)});
  EXPECT_EQ(r.fuse_at[1], (std::vector<bool>{false}));
  EXPECT_EQ(r.by[1][0], std::nullopt);
  const PairLadderResult none = run_pair_ladder({});
  EXPECT_TRUE(none.fuse_at.empty() && none.by.empty() && none.decided.empty());
}

}  // namespace
}  // namespace pair_ladder_test
}  // namespace kyv::staff
