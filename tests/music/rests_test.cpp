/*
 * Checks how lengths are spelled as rests: the tables of rest tokens, the spelling of one length,
 * the filling of gaps before symbols, and the respelling of whole-bar rests to a meter. The later
 * steps rest on the first, since a spelling takes the longest entries first and so needs a sorted
 * table. A length that cannot be spelled exactly gives no result instead of a near one.
 */
#include "music/rests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using testing::rhythms;
using testing::stream;

// Strictly falling lengths also rule out two tokens for one length, so a length has one entry at
// most.
TEST(RestTables, AreLongestFirstWithoutRepeatedLengths) {
  for (bool extended : {false, true}) {
    const std::vector<RestEntry>& table = rest_table(extended);
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_GT(table[i - 1].length, table[i].length) << i;
    // Dropping the first five characters, "rest_", leaves the part that parse_duration reads.
    for (const RestEntry& e : table) EXPECT_EQ(parse_duration(e.token.substr(5))->length, e.length) << e.token;
  }
  EXPECT_EQ(rest_table(false).size(), 21u);
  EXPECT_EQ(rest_table(true).size(), 53u);
  EXPECT_EQ(rest_table(false).front().token, "rest_1..");
  EXPECT_EQ(rest_table(true).back().token, "rest_128");
}

// The longest rest that fits is taken first, then the remainder is spelled. 2/1 is 7/4 + 1/4,
// hence rest_1.. and rest_4; 2/3 is 7/12 + 1/12; 5/96 is 4/96 + 1/96. Zero, negative and too large
// lengths give no result, and neither does a negative denominator.
TEST(RestsFor, SpellsExactLengths) {
  struct Case {
    std::int64_t a, b;
    const char* rests;  // nullptr: no result
  };
  const Case cases[] = {
      {1, 1, "rest_1"},
      {7, 4, "rest_1.."},
      {1, 2, "rest_2"},
      {1, 4, "rest_4"},
      {3, 4, "rest_2."},
      {6, 8, "rest_2."},
      {5, 4, "rest_1 rest_4"},
      {7, 8, "rest_2.."},
      {2, 1, "rest_1.. rest_4"},
      {1, 3, "rest_3"},
      {2, 3, "rest_3.. rest_12"},
      {5, 96, "rest_24 rest_96"},
      {1, 1000, nullptr},
      {0, 1, nullptr},
      {-1, 4, nullptr},
      {1, -4, nullptr},
      {kMaxRestLength + 1, 1, nullptr},
      {INT64_MAX, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
    const std::optional<SymbolStream> rests = rests_for(c.a, c.b);
    ASSERT_EQ(rests.has_value(), c.rests != nullptr);
    if (!rests) continue;
    EXPECT_EQ(rhythms(*rests), c.rests);
    for (const EncodedSymbol& r : *rests) EXPECT_EQ(r, EncodedSymbol(r.rhythm, "_", "_", "_", "_"));
  }
  // The limit itself is still accepted; the table above refuses one more.
  EXPECT_TRUE(rests_for(kMaxRestLength, 1));
  // Spelling with one table refuses a corrupt length too, instead of looping
  // for every whole of it.
  EXPECT_FALSE(spell_rests(INT64_MAX, 1, rest_table(false)));
}

// Each entry is a gap and perhaps a symbol after it. A gap without a symbol writes its rests
// alone, and a zero gap writes none.
TEST(FillGaps, WritesRestsBeforeEachSymbol) {
  const EncodedSymbol note = testing::sym("note_4");
  EXPECT_EQ(rhythms(*fill_gaps_with_rests({{Fraction(3, 8), note}})), "rest_4. note_4");
  EXPECT_EQ(rhythms(*fill_gaps_with_rests({{Fraction(3, 8), std::nullopt}, {Fraction(), note}})), "rest_4. note_4");
  EXPECT_TRUE(fill_gaps_with_rests({})->empty());
  // One gap that cannot be spelled fails the whole list, even though the 1/2 before it could be
  // written.
  EXPECT_FALSE(fill_gaps_with_rests({{Fraction(1, 2), note}, {Fraction(1, 1000), note}}));
}

// A rest alone in its bar is respelled to the 3/4 bar as rest_2., whether a barline, a newline or
// the end closes the bar. Even a grace note beside it, which lasts nothing, keeps the rest as it
// is, and so do rest_4 and rest_0.
TEST(FitSystemsToLength, RespellsWholeBarRests) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"clef_G2 rest_1 barline", "clef_G2 rest_2. barline"},
      {"rest_4m voltaStart barline", "rest_2. barline"},
      {"rest_1 note_8G barline", "rest_1 note_8G barline"},
      {"rest_4 barline", "rest_4 barline"},
      {"rest_0 barline", "rest_0 barline"},
      {"rest_1 barline newline rest_1 barline", "rest_2. barline newline rest_2. barline"},
      {"rest_1 newline keySignature_2 rest_1", "rest_2. newline keySignature_2 rest_2."},
      {"rest_2.. barline", "rest_2. barline"},
  };
  for (const Case& c : cases) EXPECT_EQ(rhythms(*fit_systems_to_length(stream(c.before), 3, 4)), c.after) << c.before;
  const SymbolStream s = stream("rest_1 barline");
  // A meter of no length leaves the stream unchanged, while 1/1000 further down has a length but
  // no spelling and gives no result.
  EXPECT_EQ(*fit_systems_to_length(s, 0, 1), s);
  const std::optional<SymbolStream> whole = fit_systems_to_length(stream("rest_1 barline"), 4, 4);
  EXPECT_EQ((*whole)[0], EncodedSymbol("rest_1", "_", "_", "_", "_"));
  EXPECT_FALSE(fit_systems_to_length(s, 1, 1000));
}

}  // namespace
}  // namespace kyv::music
