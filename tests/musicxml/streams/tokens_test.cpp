// Token readers and element makers of the measure assembly.

#include <gtest/gtest.h>

#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {
namespace tokens_test {
namespace {

using music::EncodedSymbol;
using music::Fraction;

// The position reaches notes, rests and clefs; any other token goes through the one-argument
// constructor and the position is dropped. A case that depends on the staff, such as the bare
// "clef" with "lower", therefore works only while is_clef_token accepts that token.
EncodedSymbol symbol(const std::string& rhythm, const std::string& position = "upper") {
  if (music::is_note_token(rhythm) || music::is_rest_token(rhythm) || music::is_clef_token(rhythm))
    return EncodedSymbol(rhythm, "C4", music::EMPTY, music::EMPTY, position);
  return EncodedSymbol(rhythm);
}

// Keeps the order of the list, so the first rhythm becomes the leader that starts_with_bar_line
// looks at.
ChordGroup group(std::initializer_list<const char*> rhythms) {
  ChordGroup g;
  for (const char* r : rhythms) g.symbols.push_back(symbol(r));
  return g;
}

// No separator gives nullopt, while a separator with nothing behind it gives an empty string, so
// callers can tell the two apart. The field ends at the second separator or at the end of the
// token: "timeSignature/6/8" gives "6", not "6/8".
TEST(TokenField, TakesTheTextBetweenTheFirstTwoSeparators) {
  const struct {
    const char* token;
    char separator;
    std::optional<std::string> field;
  } cases[] = {
      {"timeSignature/8", '/', "8"},  {"clef_", '_', ""},
      {"barline", '_', std::nullopt}, {"a_b_c", '_', "b"},
      {"note_4._", '_', "4."},        {"_", '_', ""},
      {"rest__m", '_', ""},           {"timeSignature/6/8", '/', "6"},
  };
  for (const auto& c : cases) EXPECT_EQ(token_field(c.token, c.separator), c.field) << c.token;
}

// The whole field must be a number: a leading space or plus sign passes, but a trailing space or
// letter turns the result into 0. Zero also stands for a missing field and for a number beyond 32
// bits, so it can't be told from a real 0. "note_8_x" still gives 8 because the field stops before
// the second underscore.
TEST(NumberAfterUnderscore, ReadsTheWholeFieldOrGivesZero) {
  const struct {
    const char* rhythm;
    std::int32_t number;
  } cases[] = {
      {"keySignature_-3", -3},
      {"keySignature_4", 4},
      {"keySignature_+2", 2},
      {"keySignature_ 5", 5},
      {"keySignature_5 ", 0},
      {"keySignature_x", 0},
      {"keySignature_", 0},
      {"keySignature", 0},
      {"keySignature_3b", 0},
      {"note_8_x", 8},
      {"keySignature_99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(number_after_underscore(symbol(c.rhythm)), c.number) << c.rhythm;
}

// The letter m is dropped wherever it stands, so "rest_mm3m" gives 3, but another letter spoils
// the number, as in "rest_3x". The fallback here is 1, not the 0 of number_after_underscore, so a
// rest without a count lasts one bar.
TEST(CountAfterUnderscore, ReadsABarCountWithoutItsLetters) {
  const struct {
    const char* rhythm;
    std::int32_t count;
  } cases[] = {
      {"rest_12m", 12}, {"rest_m", 1}, {"rest_", 1}, {"rest", 1}, {"rest_4", 4}, {"rest_mm3m", 3}, {"rest_3x", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_after_underscore(symbol(c.rhythm)), c.count) << c.rhythm;
}

TEST(ClefOfSymbol, ReadsSignAndLineAndGivesTheTrebleItsOctave) {
  const struct {
    const char* rhythm;
    const char* position;
    std::int32_t octave;
    Clef clef;
  } cases[] = {
      {"clef_G2", "upper", 0, {1, "G", 2, std::nullopt}},
      {"clef_G2", "upper", -1, {1, "G", 2, -1}},
      {"clef_F4", "upper", -1, {1, "F", 4, std::nullopt}},
      {"clef_C3", "lower", 0, {2, "C", 3, std::nullopt}},
      {"clef_G1", "upper", -1, {1, "G", 1, std::nullopt}},
      {"clef", "upper", 0, {1, "G", 2, std::nullopt}},
      {"clef", "lower", 1, {2, "G", 2, 1}},
      {"clef_", "upper", 0, {1, "G", 2, std::nullopt}},
      {"clef_Fx", "Lower", 0, {1, "F", 2, std::nullopt}},
  };
  for (const auto& c : cases) {
    const Clef clef = clef_of_symbol(symbol(c.rhythm, c.position), c.octave);
    EXPECT_EQ(clef.number, c.clef.number) << c.rhythm;
    EXPECT_EQ(clef.sign, c.clef.sign) << c.rhythm;
    EXPECT_EQ(clef.line, c.clef.line) << c.rhythm;
    EXPECT_EQ(clef.clef_octave_change, c.clef.clef_octave_change) << c.rhythm << " " << c.octave;
  }
  const Clef drums = percussion_clef();
  EXPECT_EQ(drums.number, 1);
  EXPECT_EQ(drums.sign, "percussion");
  EXPECT_EQ(drums.line, 2);
  EXPECT_FALSE(drums.clef_octave_change);
}

// Beats are the bar length times the beat type, rounded to the nearest count and never below 1:
// 6/8 times 8 gives 6, while an empty bar or a negative type gives 1. An unreadable type counts as
// 4 but keeps its text, so "x" over 3/4 gives 3 beats of "x". Products too large for 64 bits stop
// at the largest value.
TEST(TimeOfSymbol, CompletesTheBeatsFromTheBarLength) {
  const struct {
    const char* rhythm;
    Fraction bar;
    const char* beats;
    const char* beat_type;
  } cases[] = {
      {"timeSignature/4", {3, 4}, "3", "4"},
      {"timeSignature/8", {6, 8}, "6", "8"},
      {"timeSignature/4", {3, 8}, "1", "4"},    // 1.5, a half, down, then below 2
      {"timeSignature/2", {23, 16}, "3", "2"},  // 2.875 halves: the nearest count
      {"timeSignature/2", {1, 1}, "2", "2"},
      {"timeSignature/x", {3, 4}, "3", "x"},
      {"timeSignature/", {5, 4}, "5", ""},
      {"timeSignature", {2, 2}, "4", "4"},
      {"timeSignature/4", {0, 1}, "1", "4"},
      {"timeSignature/-4", {3, 4}, "1", "-4"},
      {"timeSignature/99999999999", {3, 4}, "3", "99999999999"},  // no 32-bit number: 4
      {"timeSignature/2147483647", {7, 4}, "3758096382", "2147483647"},
      {"timeSignature/2147483647", {INT64_MAX, 1}, "9223372036854775807", "2147483647"},
  };
  for (const auto& c : cases) {
    // time_of_symbol also stores the beats in the context it is given, so every row starts with a
    // new one.
    NoteContext context;
    context.bar_length = c.bar;
    const Time t = time_of_symbol(symbol(c.rhythm), context);
    EXPECT_EQ(t.beats, c.beats) << c.rhythm << " " << c.bar;
    EXPECT_EQ(t.beat_type, c.beat_type) << c.rhythm;
    EXPECT_EQ(std::to_string(context.beats), c.beats) << c.rhythm;
    EXPECT_TRUE(t.print_object);
    EXPECT_FALSE(t.senza_misura);
  }
}

TEST(BarTokens, GiveStylesDirectionsAndEndings) {
  // This token contains "doublebarline" as well, so a search for the shorter word must not win
  // over the longer one.
  EXPECT_EQ(bar_style_of_token("bolddoublebarline"), "light-heavy");  // the final bar line
  EXPECT_EQ(bar_style_of_token("doublebarline"), "light-light");
  EXPECT_EQ(repeat_direction_of_token("repeatStart"), "forward");
  // A token that ends one repeat and starts the next yields just its backward half here.
  EXPECT_EQ(repeat_direction_of_token("repeatEndStart"), "backward");
  EXPECT_EQ(repeat_direction_of_token("repeatEnd"), "backward");
  const struct {
    const char* token;
    const char* type;
  } endings[] = {{"voltaStart", "start"},
                 {"voltaStart2", "start"},
                 {"voltaStop", "stop"},
                 {"voltaDiscontinue", "discontinue"},
                 {"volta", "discontinue"}};
  // A start is recognised by its beginning, so "voltaStart2" counts too, and a token that is
  // neither start nor stop falls to "discontinue".
  for (const auto& e : endings) {
    const Ending ending = ending_of_token(e.token, 3);
    EXPECT_EQ(ending.type, e.type) << e.token;
    EXPECT_EQ(ending.number, "3");
  }
}

// Zero is the code for a breve. Values without a name of their own, such as 3, 256 or -1, become a
// quarter instead of failing.
TEST(NoteTypeName, NamesEveryNoteValue) {
  const struct {
    std::int64_t value;
    const char* name;
  } cases[] = {{0, "breve"}, {1, "whole"}, {2, "half"},    {4, "quarter"}, {8, "eighth"},    {16, "16th"},
               {32, "32nd"}, {64, "64th"}, {128, "128th"}, {3, "quarter"}, {256, "quarter"}, {-1, "quarter"}};
  for (const auto& c : cases) EXPECT_EQ(note_type_name(c.value), c.name) << c.value;
}

// Dots count before the comparison: a dotted quarter is 3/8 and beats the half beside it. A grace
// note has length 0 and so wins over any other member. Zero is also the answer when no member has
// a length, so it doesn't prove that there is a grace note.
TEST(ShortestDuration, TakesTheShortestMemberAndZeroForGrace) {
  EXPECT_EQ(shortest_duration(group({"note_4", "note_8"})), Fraction(1, 8));
  EXPECT_EQ(shortest_duration(group({"note_2", "rest_4"})), Fraction(1, 4));
  EXPECT_EQ(shortest_duration(group({"note_12", "note_4"})), Fraction(1, 12));
  EXPECT_EQ(shortest_duration(group({"note_4.", "note_2"})), Fraction(3, 8));
  EXPECT_EQ(shortest_duration(group({"note_8G", "note_4"})), Fraction(0));
  EXPECT_EQ(shortest_duration(group({"note_4", "note_x"})), Fraction(1, 4));  // no length: not counted
  EXPECT_EQ(shortest_duration(group({"clef_G2"})), Fraction(0));
  EXPECT_EQ(shortest_duration(ChordGroup{}), Fraction(0));
}

// Just the first symbol decides, so a bar line behind a note isn't seen. A volta token is no bar
// line, and an empty group gives false instead of reading a missing leader.
TEST(StartsWithBarLine, ReadsTheLeader) {
  EXPECT_TRUE(starts_with_bar_line(group({"repeatEndStart"})));
  EXPECT_TRUE(starts_with_bar_line(group({"doublebarline"})));
  EXPECT_TRUE(starts_with_bar_line(group({"barline", "note_4"})));
  EXPECT_FALSE(starts_with_bar_line(group({"voltaStart"})));
  EXPECT_FALSE(starts_with_bar_line(group({"note_4", "barline"})));
  EXPECT_FALSE(starts_with_bar_line(ChordGroup{}));
}

// Joins the members of a group with "+", and checks on the way that chord_groups left the tuplet
// text empty.
std::vector<std::string> rhythms_of(const std::vector<ChordGroup>& groups) {
  std::vector<std::string> out;
  for (const ChordGroup& g : groups) {
    std::string text;
    for (const EncodedSymbol& s : g.symbols) text += (text.empty() ? "" : "+") + s.rhythm;
    EXPECT_EQ(g.tuplet, "");
    out.push_back(text);
  }
  return out;
}

// "chord" ties the next symbol to the group before it, and that tie survives a control token in
// between: "PAD" doesn't part note_2 from note_8. A tie with no group before it or no symbol after
// it has no effect, and two in a row act as one.
TEST(ChordGroups, JoinChordMembersAndDropControlTokens) {
  using Rhythms = std::vector<std::string>;
  const struct {
    std::vector<const char*> stream;
    Rhythms groups;
  } cases[] = {
      {{"note_4", "chord", "note_4", "rest_4"}, Rhythms{"note_4+note_4", "rest_4"}},
      {{"BOS", "note_2", "chord", "PAD", "note_8", "EOS"}, Rhythms{"note_2+note_8"}},
      {{"chord", "note_4", "note_8"}, Rhythms{"note_4", "note_8"}},
      {{"note_4", "chord", "chord", "note_8", "note_2"}, Rhythms{"note_4+note_8", "note_2"}},
      {{"clef_G2", "barline", "chord"}, Rhythms{"clef_G2", "barline"}},
      {{}, Rhythms{}},
  };
  for (const auto& c : cases) {
    std::vector<EncodedSymbol> stream;
    for (const char* r : c.stream) stream.push_back(symbol(r));
    EXPECT_EQ(rhythms_of(chord_groups(stream)), c.groups);
  }
}

TEST(PartSymbols, GivesNoSymbolPastTheEnd) {
  const PartSymbols symbols{{"brace", "", "bracket"}};
  EXPECT_EQ(symbols.for_part(0), "brace");
  EXPECT_EQ(symbols.for_part(2), "bracket");
  // The address is compared, not the text: past the end the result is a reference to the shared
  // kNone, which outlives any PartSymbols object.
  EXPECT_EQ(&symbols.for_part(3), &PartSymbols::kNone);
  EXPECT_EQ(PartSymbols{}.for_part(0), "");
}

}  // namespace
}  // namespace tokens_test
}  // namespace kyv::musicxml
