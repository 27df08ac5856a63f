/*
 * Checks the symbol that the music code passes around: its unset state, the tests that tell token
 * kinds apart, its length, its articulation parts and its JSON form. The kind and the length come
 * from the rhythm token, with the articulation able to halve the length. JSON carries the five
 * text fields out and back, and reading is lenient: odd input gives unset fields, not an error.
 */
#include "music/symbol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "music/symbol_json.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;

// The last check pins NONOTE to the same value as the dot in the fields above. An unset field is a
// dot, which is different from the underscore used for an empty one.
TEST(EncodedSymbol, RhythmOnlyConstructorLeavesEveryOtherFieldUnset) {
  const EncodedSymbol s("barline");
  EXPECT_EQ(s.rhythm, "barline");
  EXPECT_EQ(s.pitch, ".");
  EXPECT_EQ(s.lift, ".");
  EXPECT_EQ(s.articulation, ".");
  EXPECT_EQ(s.position, ".");
  EXPECT_EQ(s.stem, Stem::none);
  EXPECT_FALSE(s.ink);
  EXPECT_EQ(s.sign_ink, SignInk::unmeasured);
  EXPECT_FALSE(s.hidden_tuplet || s.parenthesised || s.marked_bar_line || s.ficta || s.unprinted);
  EXPECT_FALSE(s.head_mark);
  EXPECT_FALSE(s.reread_lift);
  EXPECT_EQ(s, EncodedSymbol("barline", NONOTE, NONOTE, NONOTE, NONOTE));
}

// Control tokens must match in full, so "BOS " with a space is none. Notes, rests, clefs and
// signatures are told by how the token starts, which lets "notes" pass, and bar lines by a part
// found anywhere, as in "xbarliney". Capitals matter throughout, and a token such as voltaStart
// may be of no kind at all.
TEST(TokenTests, TellKindsByRawBytes) {
  struct Case {
    const char* token;
    bool control, note, rest, bar, clef, key, time;
  };
  const Case cases[] = {
      {"notes", 0, 1, 0, 0, 0, 0, 0},
      {"note_4", 0, 1, 0, 0, 0, 0, 0},
      {"no", 0, 0, 0, 0, 0, 0, 0},
      {"rest_2m", 0, 0, 1, 0, 0, 0, 0},
      {"clef", 0, 0, 0, 0, 1, 0, 0},
      {"keySignature_0", 0, 0, 0, 0, 0, 1, 0},
      {"timeSignature/4", 0, 0, 0, 0, 0, 0, 1},
      {"bolddoublebarline", 0, 0, 0, 1, 0, 0, 0},
      {"repeatEndStart", 0, 0, 0, 1, 0, 0, 0},
      {"voltaStart", 0, 0, 0, 0, 0, 0, 0},
      {"xbarliney", 0, 0, 0, 1, 0, 0, 0},
      {"BOS", 1, 0, 0, 0, 0, 0, 0},
      {"EOS", 1, 0, 0, 0, 0, 0, 0},
      {"PAD", 1, 0, 0, 0, 0, 0, 0},
      {"BOS ", 0, 0, 0, 0, 0, 0, 0},
      {"bos", 0, 0, 0, 0, 0, 0, 0},
      {"Note_4", 0, 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(is_control_token(c.token), c.control);
    EXPECT_EQ(is_note_token(c.token), c.note);
    EXPECT_EQ(is_rest_token(c.token), c.rest);
    EXPECT_EQ(is_bar_line_token(c.token), c.bar);
    EXPECT_EQ(is_clef_token(c.token), c.clef);
    EXPECT_EQ(is_key_signature_token(c.token), c.key);
    EXPECT_EQ(is_time_signature_token(c.token), c.time);
  }
}

// A bar line must have all other fields unset, so one underscore spoils it. A note or clef must
// have them set: a note without a hand and a clef made from its rhythm alone both fail.
TEST(TokenTests, WellFormedSymbols) {
  EXPECT_TRUE(is_well_formed(EncodedSymbol("barline")));
  EXPECT_TRUE(is_well_formed(EncodedSymbol("note_4", "C4", "_", "_", "upper")));
  EXPECT_TRUE(is_well_formed(EncodedSymbol("clef_G2", "_", "_", "_", "_")));
  EXPECT_FALSE(is_well_formed(EncodedSymbol("note_4", "C4", "_", "_", ".")));
  EXPECT_FALSE(is_well_formed(EncodedSymbol("barline", ".", "_", ".", ".")));
  EXPECT_FALSE(is_well_formed(EncodedSymbol("clef_G2")));
}

// A 0 stands for a breve of 2, and dots build on that: 2 + 1 = 3, then 2 + 1 + 1/2 = 7/2. A grace
// note lasts 0, with or without a tremolo. The tremolo halves only as tremoloStart or tremoloStop,
// alone or joined to other marks: note_12 goes from 1/12 to 1/24, while plain "tremolo" leaves
// note_8 at 1/8. A number too large to read gives no length.
TEST(DurationOf, DoublesBrevesAndHalvesTremolos) {
  struct Case {
    const char* rhythm;
    const char* articulation;
    std::optional<Fraction> length;
  };
  const Case cases[] = {
      {"note_0", "_", Fraction(2)},
      {"note_0.", "_", Fraction(3)},
      {"note_0..", "_", Fraction(7, 2)},
      {"rest_0", "_", Fraction(2)},
      {"note_0G", "_", Fraction(0)},
      {"note_8", "tremoloStop", Fraction(1, 16)},
      {"note_2", "accent_tremoloStart", Fraction(1, 4)},
      {"note_12", "tremoloStart", Fraction(1, 24)},
      {"note_8G", "tremoloStart", Fraction(0)},
      {"note_8", "tremolo", Fraction(1, 8)},
      {"rest_2m", "_", Fraction(1)},
      {"note_4.", "_", Fraction(3, 8)},
      {"barline", ".", std::nullopt},
      {"note", "_", std::nullopt},
      {"rest_99999999999999999999", "_", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rhythm);
    const std::optional<Duration> d = duration_of(EncodedSymbol(c.rhythm, "C4", "_", c.articulation, "upper"));
    ASSERT_EQ(d.has_value(), c.length.has_value());
    if (d) {
      EXPECT_EQ(d->length, *c.length);
    }
  }
  // Halving the length for the tremolo leaves the tuplet ratio alone, so this note still counts as
  // a triplet.
  const std::optional<Duration> triplet = duration_of(EncodedSymbol("note_12", "C4", "_", "tremoloStop", "upper"));
  EXPECT_EQ(triplet->tuplet, Fraction(3));
}

// The text is split at each underscore and nothing is dropped, so the pieces number one more than
// the underscores: "a__b_" gives four, two of them empty, and empty text gives one empty piece.
// Joining the pieces with underscores therefore restores the text.
TEST(ArticulationParts, KeepsEmptyPieces) {
  EXPECT_THAT(articulation_parts("accent_staccato"), ElementsAre("accent", "staccato"));
  EXPECT_THAT(articulation_parts("a__b_"), ElementsAre("a", "", "b", ""));
  EXPECT_THAT(articulation_parts("accent"), ElementsAre("accent"));
  EXPECT_THAT(articulation_parts(""), ElementsAre(""));
  EXPECT_TRUE(has_tremolo(EncodedSymbol("note_4", "C4", "_", "accent_tremoloStart", "upper")));
  EXPECT_FALSE(has_tremolo(EncodedSymbol("note_4", "C4", "_", "tremolo", "upper")));
}

// Stem, ficta and ink are set on purpose to show that they do not reach the JSON and are lost on
// the way back. The keys come out in alphabetical order because nlohmann's default object sorts
// them.
TEST(SymbolJson, WritesTheFiveTokensOnly) {
  EncodedSymbol s("note_4.", "C4", "#", "accent", "lower");
  s.stem = Stem::up;
  s.ficta = true;
  s.ink = InkLink{1, 2, 3.5f, 4.5f};
  const nlohmann::json j = to_json(s);
  EXPECT_EQ(j.dump(), R"({"articulation":"accent","lift":"#","pitch":"C4","position":"lower","rhythm":"note_4."})");
  const EncodedSymbol back = from_json(j);
  EXPECT_EQ(back, EncodedSymbol("note_4.", "C4", "#", "accent", "lower"));

  // The same holds for a whole stream sent through text and parsed again: order and symbols
  // survive, but only the five tokens of each.
  const SymbolStream stream{s, EncodedSymbol("barline")};
  EXPECT_EQ(symbols_from_json(nlohmann::json::parse(symbols_to_json(stream).dump())),
            (SymbolStream{back, EncodedSymbol("barline")}));
}

// A missing field and one that is not a string, like the pitch 7, both read as a dot. The stem is
// read when present, although writing never produces it, and only the exact words "up" and "down"
// count.
TEST(SymbolJson, ReadsAnyValueWithoutFailing) {
  const EncodedSymbol odd = from_json(nlohmann::json::parse(R"({"rhythm":"note_4","pitch":7})"));
  EXPECT_EQ(odd, EncodedSymbol("note_4", ".", ".", ".", "."));
  const std::pair<const char*, Stem> stems[] = {
      {R"({"stem":"up"})", Stem::up},
      {R"({"stem":"down"})", Stem::down},
      {R"({"stem":"Up"})", Stem::none},
      {R"({"stem":1})", Stem::none},
      {R"({})", Stem::none},
  };
  for (const auto& [text, stem] : stems) EXPECT_EQ(from_json(nlohmann::json::parse(text)).stem, stem) << text;
  // A value that is not an object gives a symbol with every field unset.
  EXPECT_EQ(from_json(nlohmann::json("note_4")), EncodedSymbol(".", ".", ".", ".", "."));

  // Only an array makes a stream; a single object, even a good symbol, gives an empty one. Inside
  // an array each element yields a symbol, so the 1 becomes an unset symbol and the positions of
  // the others do not shift.
  EXPECT_TRUE(symbols_from_json(nlohmann::json::parse(R"({"rhythm":"barline"})")).empty());
  const SymbolStream two = symbols_from_json(nlohmann::json::parse(R"([1, {"rhythm":"barline"}])"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], EncodedSymbol(".", ".", ".", ".", "."));
  EXPECT_EQ(two[1], EncodedSymbol("barline"));
}

}  // namespace
}  // namespace kyv::music
