// The page's unpitched parts: placement by vote, plans, the pour into the
// reference part's bars, silent systems and connectors, on stream texts.
#include "step10/decode/unpitched_parts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "staff_fixtures.hpp"
#include "step10/crops/perc_staff.hpp"

namespace kyv::step10 {
namespace unpitched_parts_test {
namespace {

using music::EncodedSymbol;
using music::Fraction;
using music::SymbolStream;
using music::TimedSymbol;

// "note_4 barline newline" as symbols: notes and rests with "_" tokens, the rest bare.
SymbolStream stream(const std::string& text) {
  // Tokens are split at any whitespace, so the spacing of a test's text does not matter. An empty
  // text gives an empty stream.
  SymbolStream out;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    if (music::is_note_token(t) || music::is_rest_token(t))
      out.emplace_back(t, "_", "_", "_", "_");
    else
      out.emplace_back(t);
  }
  return out;
}

std::string text(const SymbolStream& s) { return rhythm_tokens_text(s); }

// Staves of one system stand in the order of their ys.
staff::Staff pitched(float top = 100) { return fixtures::straight_staff(0, 100, fixtures::lines(top, 10)); }
// The first line lies 20 above line_y. The default 60 puts it at 40, above a pitched staff that
// starts at 100, so a test that wants the staff lower must pass its own line_y.
staff::Staff perc(staff::ConnectorKind connector = staff::ConnectorKind::none, float line_y = 60) {
  staff::Staff s = fixtures::straight_staff(0, 100, fixtures::lines(line_y - 20, 10));
  s.kind = staff::StaffKind::one_line;
  s.connector_kind = connector;
  return s;
}

// A bar as rebar_to takes it: its length and the symbol that ends it. An open bar has std::nullopt
// in place of the symbol.
TimedSymbol closed(Fraction length) { return {length, EncodedSymbol("barline")}; }

TEST(RebarTo, PoursNotesIntoTheBars) {
  struct Case {
    const char* name;
    const char* in;
    std::vector<TimedSymbol> bars;
    const char* out;
  };
  // In the first case a bar holds 3/4. The first half note leaves 1/4, too little for the second,
  // so a rest_4 fills the bar and the second note starts the next one. In the chord case the notes
  // joined by "chord" take up time once: a half struck with a quarter fills a 1/2 bar with no rest
  // added.
  const std::vector<Case> cases = {
      {"a long note moves to the next bar",
       "note_2 note_2",
       {closed({3, 4}), closed({3, 4})},
       "note_2,rest_4,barline,note_2,rest_4,barline"},
      {"a first note longer than the bar stays whole", "note_1", {closed({1, 2})}, "note_1,barline"},
      {"notes past the last bar are dropped", "note_2 note_2 note_4", {closed({1, 2})}, "note_2,barline"},
      {"a bar line of the stream closes the bar",
       "note_2 barline note_2",
       {closed(1), closed(1)},
       "note_2,rest_2,barline,note_2,rest_2,barline"},
      {"a leading bar line is skipped, a meter kept",
       "barline timeSignature_2/4 note_2 newline",
       {closed({1, 2})},
       "timeSignature_2/4,note_2,barline"},
      {"notes struck together stay together",
       "note_2 chord note_2 note_2 chord note_4",
       {closed({1, 2}), closed({1, 2})},
       "note_2,chord,note_2,barline,note_2,chord,note_4,barline"},
      {"an open last bar has no bar line",
       "note_4",
       {closed({1, 4}), {Fraction(1, 2), std::nullopt}},
       "note_4,barline,rest_2"},
      {"no bars: the stream without newlines", "note_4 newline note_4", {}, "note_4,note_4"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(rebar_to(stream(c.in), c.bars)), c.out) << c.name;
}

TEST(SystemPartStream, BarsOfTheReferenceSystem) {
  struct Case {
    const char* name;
    Fraction typical;
    const char* segment;
    const char* out;
  };
  // The reference segment gives the bars and their lengths. note_1 note_4 makes 5/4, which is kept
  // although the typical length is 1. note_2.. makes 1/2 + 1/4 + 1/8 = 7/8, which is replaced by
  // the typical 1/2. The open bar holds just a quarter, but its rest is the typical 3/4, a rest_2.
  const std::vector<Case> cases = {
      {"a closed 5/4 bar keeps its length", Fraction(1), "note_1 note_4 barline", "rest_1,rest_4,barline,newline"},
      {"a closed 7/8 bar takes the typical length", Fraction(1, 2), "note_2.. barline", "rest_2,barline,newline"},
      {"an open bar takes the typical length", Fraction(3, 4), "note_1 barline note_4",
       "rest_1,barline,rest_2.,newline"},
      // A length no rests spell still gives the bar a rest.
      {"a typical length no rests spell", Fraction(1, 2000), "note_2.. barline", "rest_1,barline,newline"},
  };
  for (const Case& c : cases) {
    // The context gathers output over calls, so a fresh one is needed for each case.
    PartContext context;
    context.typical = c.typical;
    const SymbolStream segment = stream(c.segment);
    // With no played stream the bars are filled with rests.
    system_part_stream(context, nullptr, &segment);
    EXPECT_EQ(text(context.out), c.out) << c.name;
  }
}

TEST(SystemPartStream, AnOpenBarIsClosedInTheNextSystem) {
  PartContext context;
  // The last bar of the first segment has no bar line; the first bar of the second segment is its
  // remainder.
  const SymbolStream first = stream("note_1 barline note_2"), second = stream("note_2 barline note_1 barline");
  const SymbolStream played = stream("note_1 note_1");
  system_part_stream(context, nullptr, &first);
  EXPECT_TRUE(context.open_bar);
  system_part_stream(context, &played, &second);
  EXPECT_FALSE(context.open_bar);
  // The whole rest before the newline already fills the open bar, so the next system starts with
  // just its bar line. The first played note then goes into the bar after it, and the second is
  // dropped because no bar is left.
  EXPECT_EQ(text(context.out), "rest_1,barline,rest_1,newline,barline,note_1,barline,newline");
  system_part_stream(context, &played, nullptr);  // no reference system: the stream as it is
  EXPECT_EQ(text(context.out), "rest_1,barline,rest_1,newline,barline,note_1,barline,newline,note_1,note_1,newline");
}

TEST(UnpitchedParts, APartStandsAboveThePitchedPartItsStavesVoteFor) {
  const SymbolStream soprano = stream("note_1 barline newline note_1 barline newline");
  const SymbolStream alto = soprano;
  // Entries number the pitched staves through the systems, leaving out the one-line staves: the
  // upper part has staves 0 and 2, the lower part 1 and 3.
  const std::vector<music::VoiceSlot> tracks = {{0, 2}, {1, 3}};
  const std::vector<SymbolStream> perc_streams = {stream("note_1"), stream("note_1")};
  const auto above = fixtures::systems_of({{perc(), pitched(), pitched(200)}, {perc(), pitched(), pitched(200)}});
  // A placement is the index of the pitched part that the unpitched part stands above. Both
  // systems agree here, so the vote is for part 0.
  EXPECT_EQ(unpitched_parts(above, perc_streams, {soprano, alto}, tracks, {}, false).placements,
            std::vector<std::size_t>{0});
  // The ys must match the place in the system: 170 falls between the staves at 100 and 200, and
  // 270 falls below both.
  const staff::Staff middle = perc(staff::ConnectorKind::none, 170), low = perc(staff::ConnectorKind::none, 270);
  const auto between = fixtures::systems_of({{pitched(), middle, pitched(200)}, {pitched(), middle, pitched(200)}});
  EXPECT_EQ(unpitched_parts(between, perc_streams, {soprano, alto}, tracks, {}, false).placements,
            std::vector<std::size_t>{1});
  const auto below = fixtures::systems_of({{pitched(), pitched(200), low}, {pitched(), pitched(200), low}});
  const UnpitchedParts parts = unpitched_parts(below, perc_streams, {soprano, alto}, tracks, {}, false);
  // With two pitched parts, 2 means below the last one.
  EXPECT_EQ(parts.placements, std::vector<std::size_t>{2});
  ASSERT_EQ(parts.streams.size(), 1u);
  // The two streams, one per system, are joined into one part, with bar lines and newlines taken
  // from the reference part.
  EXPECT_EQ(text(parts.streams[0]), "note_1,barline,newline,note_1,barline,newline");
}

TEST(UnpitchedParts, AnEmptyPlanTakesTheStavesInOrderAndFillsSilentSystems) {
  const auto systems = fixtures::systems_of({{perc(), perc(), pitched()}, {perc(), pitched()}});
  const SymbolStream soprano = stream("note_2 note_2 barline note_1 barline newline note_1 barline newline");
  // The first two streams belong to the first system's one-line staves and the third to the second
  // system's.
  const std::vector<SymbolStream> perc_streams = {stream("note_2 note_2 barline note_1 barline"),
                                                  stream("note_1 barline note_1 barline"),
                                                  stream("note_4 note_4 note_4 note_4 barline")};
  const UnpitchedParts parts = unpitched_parts(systems, perc_streams, {soprano}, {{0, 1}}, {}, false);
  ASSERT_EQ(parts.streams.size(), 2u);
  EXPECT_EQ(text(parts.streams[0]),
            "note_2,note_2,barline,note_1,barline,newline,note_4,note_4,note_4,note_4,barline,newline");
  // The second part has no staff in the second system, so that system's one bar becomes a rest_1.
  // This keeps its bars in step with the pitched part.
  EXPECT_EQ(text(parts.streams[1]), "note_1,barline,note_1,barline,newline,rest_1,barline,newline");
  // Two unpitched parts may share a placement.
  EXPECT_EQ(parts.placements, (std::vector<std::size_t>{0, 0}));
  EXPECT_TRUE(parts.stream_parts.empty());
}

TEST(UnpitchedParts, APlanNamesTheStavesOfEachPart) {
  const auto systems = fixtures::systems_of({{perc(), perc(), pitched()}, {perc(), pitched()}});
  const SymbolStream soprano = stream("note_1 barline newline note_1 barline newline");
  const std::vector<SymbolStream> perc_streams = {stream("note_1"), stream("note_2 note_2"), stream("note_1")};
  // One part: the second staff of the first system, the only staff of the second
  // (entries count the one-line staves of all attached systems).
  const UnpitchedParts parts = unpitched_parts(systems, perc_streams, {soprano}, {{0, 1}}, {{1, 2}}, false);
  ASSERT_EQ(parts.streams.size(), 1u);
  EXPECT_EQ(text(parts.streams[0]), "note_2,note_2,barline,newline,note_1,barline,newline");
  // Stream 0 is named by no part and so has no value; streams 1 and 2 both belong to part 0.
  EXPECT_EQ(parts.stream_parts, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 0}));
}

TEST(UnpitchedParts, UnattachedStavesAreDroppedAndSaidSo) {
  // The one-line staff is alone in its system, with no pitched staff to attach to.
  const auto systems = fixtures::systems_of({{perc()}, {pitched()}});
  testing::internal::CaptureStderr();
  const UnpitchedParts parts =
      unpitched_parts(systems, {stream("note_1")}, {stream("note_1 barline newline")}, {{0}}, {}, true);
  // The last argument, true here, goes with the message on stderr; the capture must start before
  // the call.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "perc unpitched: dropping 1 unattached stream(s)\n");
  EXPECT_TRUE(parts.streams.empty());
}

TEST(UnpitchedParts, TheConnectorOfMostStavesGroupsThePart) {
  using K = staff::ConnectorKind;
  const SymbolStream soprano = stream("note_1 barline newline note_1 barline newline note_1 barline newline");
  const auto three =
      fixtures::systems_of({{perc(K::brace), pitched()}, {perc(K::bracket), pitched()}, {perc(K::brace), pitched()}});
  const std::vector<SymbolStream> s3(3, stream("note_1"));
  // Brace has two of the three staves and wins.
  EXPECT_EQ(unpitched_parts(three, s3, {soprano}, {{0, 1, 2}}, {}, false).connectors,
            std::vector<std::string>{"brace"});
  // One staff against one is a tie, which gives an empty connector.
  const auto two = fixtures::systems_of({{perc(K::brace), pitched()}, {perc(K::bracket), pitched()}});
  EXPECT_EQ(unpitched_parts(two, {s3[0], s3[1]}, {soprano}, {{0, 1}}, {}, false).connectors,
            std::vector<std::string>{""});
}

TEST(TypicalBarLength, TheUpperMiddleOfTheBars) {
  // The bars of both streams are pooled: 3/4, 1 and 1 in order, with 1 in the middle.
  EXPECT_EQ(typical_bar_length({stream("note_2. barline note_1 barline"), stream("note_1 barline")}), Fraction(1));
  // With no bars at all the length falls back to a whole note.
  EXPECT_EQ(typical_bar_length({}), Fraction(1));
  // 10/8 equals the 5/4 that a closed bar keeps above, and 7/8 is the length that gives way to the
  // typical one. A zero length is not common either.
  EXPECT_TRUE(is_common_bar_length(10, 8));
  EXPECT_FALSE(is_common_bar_length(7, 8));
  EXPECT_FALSE(is_common_bar_length(0, 1));
}

}  // namespace
}  // namespace unpitched_parts_test
}  // namespace kyv::step10
