// Tuplet brackets paired within each staff and voice of a measure.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace pair_tuplet_marks_test {
namespace {

using testing::notes_of;

// One note per letter, "|" between them, at six divisions a quarter: t a
// triplet eighth (2), e a plain eighth (3), each followed by [ for a bracket
// start and ] for a stop, or { and } for a hidden one (no bracket, no
// number); a digit before a note names its voice, s and a digit its staff.
std::vector<Note> line_of(const std::string& text) {
  std::vector<Note> out;
  std::string voice = "1";
  std::int32_t staff = 1;
  bool staff_next = false;
  for (char c : text) {
    if (c >= '1' && c <= '9') {
      if (staff_next)
        staff = c - '0';
      else
        voice = std::string(1, c);
      staff_next = false;
    } else if (c == 's') {
      staff_next = true;
    } else if (c == 't' || c == 'e') {
      Note n = testing::pitched("C", 5, c == 't' ? 2 : 3, "eighth");
      n.voice = voice;
      n.staff = staff;
      if (c == 't') n.time_modification = TimeModification{3, 2};
      out.push_back(n);
    } else if (c == '[' || c == ']') {
      out.back().notations.tuplets.push_back(Tuplet{c == '[' ? "start" : "stop", "", ""});
    } else if (c == '{' || c == '}') {
      out.back().notations.tuplets.push_back(Tuplet{c == '{' ? "start" : "stop", "no", "none"});
    }
  }
  return out;
}

// Each note's marks, [ and ] (or { and } where hidden), notes joined by "|".
std::string marks(const Measure& m) {
  std::string out;
  bool first = true;
  for (const Note& n : notes_of(m)) {
    if (!first) out += "|";
    first = false;
    for (const Tuplet& t : n.notations.tuplets) {
      const bool hidden = t.bracket == "no" && t.show_number == "none";
      const bool shown = t.bracket.empty() && t.show_number.empty();
      out += !hidden && !shown ? "?" : t.type == "start" ? (hidden ? "{" : "[") : (hidden ? "}" : "]");
    }
  }
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PairTupletMarks, EveryBracketOfAVoiceStartsAndStops) {
  struct Case {
    const char* name;
    const char* notes;
    const char* marks;
  };
  const Case cases[] = {
      {"whole brackets stay", "t[|t|t]|t[|t|t]", "[||]|[||]"},
      {"a stop with no start starts at its run", "t|t|t]", "[||]"},
      {"a start left open stops at its run's end", "t[|t|t|e", "[||]|"},
      {"the bracket after a whole one starts after it", "t[|t|t]|t|t|t]", "[||]|[||]"},
      {"a run of four keeps its unbracketed fourth", "t[|t|t]|t", "[||]|"},
      {"a lone stop or start brackets nothing", "t]|e|t[|e", "|||"},
      {"marks on a plain note go", "e[|e]", "|"},
      {"voices are paired apart", "1t[|2t|1t|2t]", "[|[|]|]"},
      // Staff 1's two notes of a triplet take a rest to complete it, as its
      // staff holds nothing after them; staff 2's reach the bar's end.
      {"staves of one voice are paired apart", "s1t[|t|s2t|t]", "[||]|[|]"},
      {"a hidden stop's new start is hidden", "t|t|t}", "{||}"},
      {"a hidden start's new stop is hidden", "t{|t|t|e", "{||}|"},
      {"an unmarked run is bracketed by its lengths", "t|t|t|t|t|t", "[||]|[||]"},
      {"an unmarked run that does not group is bracketed whole", "t|t|e", "[|]|"},
      {"a lone unmarked note stays bare", "e|t|e", "||"},
      {"a bracket over two of a triplet's three takes the third", "t[|t]|t", "[||]"},
      {"a bracket over two triplets is cut in two", "t[|t|t|t|t|t]", "[||]|[||]"},
      {"a bracket starting on a triplet's second note starts on its first", "t|t[|t]|t|t|t", "[||]|[||]"},
      {"a hidden bracket set anew stays hidden", "t{|t}|t", "{||}"},
      {"a bracket over two of a run that does not group stays", "t[|t]|t|t", "[|]||"},
  };
  for (const Case& c : cases) {
    const std::vector<Note> notes = line_of(c.notes);
    std::vector<Part> parts = testing::one_measure_part(std::vector<MeasureElement>(notes.begin(), notes.end()), 6);
    pair_tuplet_marks(parts);
    EXPECT_EQ(marks(parts[0].measures[0]), c.marks) << c.name;
  }
}

TEST(PairTupletMarks, TheWrittenTripletOpensAndClosesAndValidates) {
  // The lower staff's triplet of a split chord: the start stayed with the upper half.
  const std::vector<Note> notes = line_of("t|t|t]");
  std::vector<Part> parts = testing::one_measure_part(std::vector<MeasureElement>(notes.begin(), notes.end()), 6);
  pair_tuplet_marks(parts);
  EXPECT_TRUE(testing::validates(parts, "paired triplet"));
  Score score;
  score.parts = parts;
  const std::string xml = write_musicxml(score);
  EXPECT_EQ(count(xml, "<tuplet type=\"start\""), 1u);
  EXPECT_EQ(count(xml, "<tuplet type=\"stop\""), 1u);
  EXPECT_LT(xml.find("<tuplet type=\"start\""), xml.find("<tuplet type=\"stop\""));
}

}  // namespace
}  // namespace pair_tuplet_marks_test
}  // namespace kyv::musicxml
