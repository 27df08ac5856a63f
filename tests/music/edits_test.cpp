/*
 * Checks the small edits on single symbols: adding and taking out articulations, moving a symbol
 * to the upper position, rewriting tuplet numbers, and printing the tokens as text. The edits
 * return a changed copy, so the tests compare the result and, where it matters, the untouched
 * input. Two placeholder tokens recur, "_" and ".", and several cases pin down which of them is
 * left behind.
 */
#include "music/edits.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

EncodedSymbol note(const std::string& rhythm, const std::string& articulation = "_",
                   const std::string& position = "upper") {
  return EncodedSymbol(rhythm, "C4", "_", articulation, position);
}

// Both placeholders count as no articulation and vanish once a name is added. Sorting happens only
// when names are passed: "tenuto_accent" keeps its order with an empty list, but becomes
// "accent_tenuto" even when the added accent was already there.
TEST(WithArticulations, AddsSortedWithoutRepeats) {
  const std::tuple<const char*, std::vector<std::string>, const char*> cases[] = {
      {"accent_staccato", {"slurStart"}, "accent_slurStart_staccato"},
      {"accent_slurStart_staccato", {"slurStart"}, "accent_slurStart_staccato"},
      {".", {"slurStart"}, "slurStart"},
      {"_", {"tieStop", "slurStop"}, "slurStop_tieStop"},
      {"tenuto_accent", {}, "tenuto_accent"},
      {"tenuto_accent", {"accent"}, "accent_tenuto"},
  };
  for (const auto& [before, names, after] : cases) {
    const EncodedSymbol s = note("note_4", before);
    EXPECT_EQ(with_articulations(s, names).articulation, after) << before;
    EXPECT_EQ(s.articulation, before);
  }
  // Joining no names gives an empty string, not the "_" placeholder.
  EXPECT_EQ(join_articulations({}), "");
}

// Returns the names taken together with the edited copy. When the last name goes the token becomes
// "_", while a "." that held nothing stays ".".
TEST(WithArticulationList, TakesNamesOut) {
  const std::vector<std::string> slurs{"slurStart", "slurStop"};
  auto [taken, copy] = with_articulation_list(note("note_4", "accent_slurStart"), slurs, false);
  EXPECT_THAT(taken, ElementsAre("slurStart"));
  EXPECT_EQ(copy.articulation, "accent");
  std::tie(taken, copy) = with_articulation_list(note("note_4", "slurStop"), slurs, false);
  EXPECT_THAT(taken, ElementsAre("slurStop"));
  EXPECT_EQ(copy.articulation, "_");
  std::tie(taken, copy) = with_articulation_list(note("note_4", "."), slurs, false);
  EXPECT_THAT(taken, IsEmpty());
  EXPECT_EQ(copy.articulation, ".");
  // With the flag set, both names come out although the list is empty.
  std::tie(taken, copy) = with_articulation_list(note("note_4", "accent_staccato"), {}, true);
  EXPECT_THAT(taken, ElementsAre("accent", "staccato"));
  EXPECT_EQ(copy.articulation, "_");
}

TEST(WithUpperPosition, MovesOnlyLowerNotes) {
  EXPECT_EQ(with_upper_position(note("note_4", "_", "lower")).position, "upper");
  // The match is exact, so "Lower" with a capital is left alone.
  for (const char* position : {"upper", ".", "Lower"})
    EXPECT_EQ(with_upper_position(note("note_4", "_", position)).position, position);
}

TEST(NormalisedRhythm, WritesTupletNumbersAsPlainValues) {
  // One step is applied, not repeated until a power of two is reached: 36 becomes 24 and stops
  // there. Thirds go before fifths and sevenths, so 30 gives 20 rather than 24, and 21 gives 14
  // rather than 12. Dots and the G suffix survive, and a number too long for 64 bits is left as it
  // is.
  const std::pair<const char*, const char*> cases[] = {
      {"note_6", "note_4"},     {"note_12.", "note_8."},
      {"rest_12", "rest_8"},    {"note_24G", "note_16G"},
      {"note_96", "note_64"},   {"note_10", "note_8"},
      {"note_20", "note_16"},   {"note_40", "note_32"},
      {"note_14", "note_8"},    {"note_28", "note_16"},
      {"note_56", "note_32"},   {"note_30", "note_20"},
      {"note_21", "note_14"},   {"note_36", "note_24"},
      {"note_3", "note_3"},     {"note_5", "note_5"},
      {"note_7", "note_7"},     {"note_11", "note_11"},
      {"note_22", "note_22"},   {"note_4", "note_4"},
      {"note_128", "note_128"}, {"note_.", "note_."},
      {"barline", "barline"},   {"chord", "chord"},
      {"note", "note"},         {"note_99999999999999999999", "note_99999999999999999999"},
  };
  for (const auto& [before, after] : cases) {
    EncodedSymbol s = note(before);
    // Set on every row to show that the flag alone does not make rhythm_needs_normalising true;
    // only a changed rhythm text does.
    s.hidden_tuplet = true;
    const EncodedSymbol n = with_normalised_rhythm(s);
    EXPECT_EQ(n.rhythm, after) << before;
    EXPECT_EQ(rhythm_needs_normalising(s), std::string(before) != after) << before;
  }
  EncodedSymbol triplet = note("note_12");
  triplet.hidden_tuplet = true;
  EXPECT_FALSE(with_normalised_rhythm(triplet).hidden_tuplet);
  // The flag is cleared even when the rhythm stays the same, so a false rhythm_needs_normalising
  // does not mean that with_normalised_rhythm would return an equal symbol.
  EncodedSymbol breve = note("note_0");
  breve.hidden_tuplet = true;
  EXPECT_FALSE(with_normalised_rhythm(breve).hidden_tuplet);
  EXPECT_FALSE(rhythm_needs_normalising(breve));
}

TEST(SymbolText, JoinsTheFiveTokens) {
  // Tokens not given to the constructor print as ".", so the text still has five parts.
  EXPECT_EQ(symbol_text(EncodedSymbol("barline")), "barline . . . .");
  EXPECT_EQ(symbol_text(EncodedSymbol("note_4", "C4", "#", "accent", "upper")), "note_4 C4 # accent upper");
}

}  // namespace
}  // namespace kyv::music
