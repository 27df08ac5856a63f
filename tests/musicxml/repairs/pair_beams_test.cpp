// Beams whole within each staff and voice, and one sign per onset and voice.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace pair_beams_test {
namespace {

using testing::notes_of;

// Notes separated by "|" at four divisions a quarter: e an eighth, x a
// 16th, q a quarter, r an eighth rest, g a grace eighth, c a chord member (an
// eighth); a digit before one names its voice. Each is followed by its
// beam marks, level 1 first: b begin, + continue, e end, > forward hook,
// < backward hook.
std::vector<MeasureElement> line_of(const std::string& text) {
  std::vector<MeasureElement> out;
  std::size_t from = 0;
  // After the last token `from` is one past the end of the text, which ends the loop.
  while (from <= text.size()) {
    std::size_t to = text.find('|', from);
    if (to == std::string::npos) to = text.size();
    std::string token = text.substr(from, to - from);
    from = to + 1;
    std::string voice = "1";
    // The voice holds for this one note only. A note without a digit is in voice 1, whatever voice
    // came before it.
    if (!token.empty() && token[0] >= '1' && token[0] <= '9') {
      voice = token.substr(0, 1);
      token.erase(0, 1);
    }
    // An empty token throws here, so a mistyped line such as "eb||ee" fails the test instead of
    // yielding a wrong note.
    const char kind = token.at(0);
    // The letters e, g and c all fall through to the eighth C5 and are told apart by the flags set
    // below.
    Note n = kind == 'x'   ? testing::pitched("D", 5, 1, "16th")
             : kind == 'q' ? testing::pitched("E", 5, 4, "quarter")
             : kind == 'r' ? testing::rest(2, "eighth", voice, 1)
                           : testing::pitched("C", 5, 2, "eighth");
    n.voice = voice;
    n.grace = kind == 'g';
    // A grace note takes no time in MusicXML, so it carries no duration.
    if (n.grace) n.duration.reset();
    n.chord = kind == 'c';
    // A chord member gets another pitch than the C5 of an eighth that leads it, so the chord does
    // not hold the same note twice.
    if (n.chord) n.pitch->step = "G";
    // The place of a mark in the token is its beam level, as index 0 is the letter: in "x+e" level
    // 1 continues and level 2 ends.
    for (std::size_t k = 1; k < token.size(); ++k) {
      const char c = token[k];
      const BeamValue v = c == 'b'   ? BeamValue::begin
                          : c == '+' ? BeamValue::continue_
                          : c == 'e' ? BeamValue::end
                          : c == '>' ? BeamValue::forward_hook
                                     : BeamValue::backward_hook;
      n.beams.push_back({std::int32_t(k), v});
    }
    out.push_back(n);
  }
  return out;
}

// Each note's marks in the notation above, notes joined by "|".
std::string marks(const Measure& m) {
  std::string out;
  bool first = true;
  for (const Note& n : notes_of(m)) {
    if (!first) out += "|";
    first = false;
    // Marks are printed in stored order without their level, so an expected string relies on level
    // 1 coming first and on no level being skipped.
    for (const Beam& b : n.beams)
      out += b.value == BeamValue::begin          ? 'b'
             : b.value == BeamValue::continue_    ? '+'
             : b.value == BeamValue::end          ? 'e'
             : b.value == BeamValue::forward_hook ? '>'
                                                  : '<';
  }
  return out;
}

TEST(PairBeams, EveryBeamOfAVoiceBeginsContinuesAndEnds) {
  struct Case {
    const char* name;
    const char* notes;
    const char* marks;
  };
  // A beam needs two notes joined at that level. In "1eb|1e+|2q|1e+|1ee" the quarter cuts only the
  // middle join, so the second note ends one beam and the fourth begins another. In
  // "1eb|2eb|1ee|2ee" every join is cut and no mark is left. In "xbb|xe+|xee" level 1 ends at the
  // second note, so level 2 must end there as well, and the third note's ends have nothing to
  // close.
  const Case cases[] = {
      {"a whole beam stays", "eb|e+|ee", "b|+|e"},
      {"a beam left open ends at its last note", "eb|e+|q", "b|e|"},
      {"a beam begun again closes the one before", "eb|e+|eb|ee", "b|e|b|e"},
      {"an end with nothing open goes", "ee|eb|ee", "|b|e"},
      {"a lone begin goes", "eb|q", "|"},
      {"a rest breaks the beam", "eb|r+|ee", "||"},
      {"a quarter takes no beam", "eb|q+|ee", "||"},
      {"voices one after the other keep their beams", "1eb|1ee|2eb|2ee", "b|e|b|e"},
      {"a note of another voice between two breaks their beam", "1eb|2eb|1ee|2ee", "|||"},
      {"an interleaved note breaks only the join it stands in", "1eb|1e+|2q|1e+|1ee", "b|e||b|e"},
      {"a beam across voices goes", "1eb|2ee|1eb|1ee", "||b|e"},
      {"a second level needs the first", "xbb|xe+|xee", "bb|ee|"},
      {"a hook stays under a joined level", "xb>|ee", "b>|e"},
      {"a hook goes with its first level", "xb>|q", "|"},
      {"a hook stays under a joined level, sixteenths", "xbb|x+e|x+>|xee", "bb|+e|+>|e"},
      {"a grace note does not join a plain one", "gb|ee|eb|ee", "||b|e"},
      {"grace notes beam among themselves", "gb|ge|q", "b|e|"},
      {"a chord member is beamed as its first note", "eb|c|ee|cb", "b|b|e|e"},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts = testing::one_measure_part(line_of(c.notes), 4);
    // The parts are changed in place, so each case builds its own.
    pair_beams(parts);
    EXPECT_EQ(marks(parts[0].measures[0]), c.marks) << c.name;
  }
}

TEST(PairBeams, TheMendedBeamsValidate) {
  // The line mixes faults on purpose: voice 1's beam is left open when voice 2 comes in, and the
  // last note begins two levels that nothing continues.
  std::vector<Part> parts = testing::one_measure_part(line_of("1eb|1e+|2eb|2ee|1q|1xbb"), 4);
  pair_beams(parts);
  EXPECT_TRUE(testing::validates(parts, "mended beams"));
}

// The onsets of the voice-1 notes of a measure, and the forwards, in
// element order: "n0" a note at 0, "r2" a rest at 2, "f2" a forward of 2.
std::string signs(const Measure& m) {
  // Voice and staff are not looked at, so a rest that stays in another voice or staff is listed as
  // well. A backup moves the position but prints nothing.
  std::string out;
  std::int64_t t = 0;
  std::int64_t last = 0;
  for (const MeasureElement& e : m.elements) {
    if (const auto* b = std::get_if<Backup>(&e)) t -= b->duration;
    if (const auto* f = std::get_if<Forward>(&e)) {
      out += " f" + std::to_string(f->duration);
      t += f->duration;
    }
    const Note* n = std::get_if<Note>(&e);
    if (!n) continue;
    // The position has already moved past the chord's first note, so a member takes the onset
    // remembered from it.
    const std::int64_t at = n->chord ? last : t;
    if (!n->chord) {
      last = t;
      // A note without a duration, such as a grace note, leaves the position where it is.
      t += n->duration.value_or(0);
    }
    out += std::string(" ") + (n->rest ? "r" : "n") + std::to_string(at);
  }
  // Drops the leading blank. The empty case is kept apart because substr(1) throws on an empty
  // string.
  return out.empty() ? out : out.substr(1);
}

TEST(DropStackedRests, ARestAtAnOccupiedOnsetOfItsVoiceGivesWay) {
  using testing::pitched;
  using testing::rest;
  const Note quarter = pitched("C", 5, 4, "quarter");
  Note in_chord = rest(4, "quarter", "1", 1);
  in_chord.chord = true;
  Note other_voice = rest(4, "quarter", "2", 1);
  Note other_staff = rest(4, "quarter", "1", 2);
  Note grace_rest = rest(4, "eighth", "1", 1);
  grace_rest.grace = true;
  grace_rest.duration.reset();
  struct Case {
    const char* name;
    std::vector<MeasureElement> elements;
    const char* signs;
  };
  // A dropped rest that took time leaves a forward of its length, so what follows keeps its onset:
  // in the first case the second rest becomes "f4" and the quarter still falls at 4. Rests in a
  // chord or among grace notes take no time and go without a trace. The order does not matter: a
  // rest written before the note at its onset gives way too.
  const Case cases[] = {
      {"the later of two rests",
       {rest(4, "quarter", "1", 1), Backup{4}, rest(4, "quarter", "1", 1), quarter},
       "r0 f4 n4"},
      {"a rest under a note", {quarter, Backup{4}, rest(4, "quarter", "1", 1)}, "n0 f4"},
      {"a rest before a note", {rest(4, "quarter", "1", 1), Backup{4}, quarter}, "f4 n0"},
      {"a rest in a chord", {quarter, in_chord}, "n0"},
      {"a rest of another voice stays", {quarter, Backup{4}, other_voice}, "n0 r0"},
      {"a rest of another staff stays", {quarter, Backup{4}, other_staff}, "n0 r0"},
      {"rests one after another stay", {rest(4, "quarter", "1", 1), rest(4, "quarter", "1", 1)}, "r0 r4"},
      {"a grace rest before a note", {grace_rest, quarter}, "n0"},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts = testing::one_measure_part(c.elements, 4, 2);
    drop_stacked_rests(parts);
    EXPECT_EQ(signs(parts[0].measures[0]), c.signs) << c.name;
    EXPECT_TRUE(testing::validates(parts, c.name));
  }
}

// The clefs of each <attributes> of the measure, "|" between elements and
// "n" for a note: "|G2@1 F4@2|n" is one attributes with two clefs, a note.
std::string clefs(const Measure& m) {
  std::string out;
  for (const MeasureElement& e : m.elements) {
    // A note or a backup between two clefs separates them, so both are printed to show which clefs
    // stand at one place.
    if (std::holds_alternative<Note>(e)) out += "|n";
    if (std::holds_alternative<Backup>(e)) out += "|b";
    const auto* a = std::get_if<Attributes>(&e);
    if (a == nullptr) continue;
    // Written even when there are no clefs. The attributes with the divisions thus give the first
    // "|" of each expected string, and an emptied attributes left behind would show as one more.
    out += "|";
    // A "|" at the end of the text means this is the element's first clef, which needs no blank
    // before it.
    for (const Clef& c : a->clefs)
      out += (out.back() == '|' ? "" : " ") + c.sign + std::to_string(c.line) + "@" + std::to_string(c.number);
  }
  return out;
}

TEST(FoldStackedClefs, OfTheClefsAStaffIsGivenAtOnePlaceTheLastStays) {
  using testing::pitched;
  // Takes sign and line first, as the cases read, while Clef itself has the staff number in front.
  const auto clef = [](const char* sign, int line, int staff) { return Clef{staff, sign, line, std::nullopt}; };
  const auto attributes = [](std::vector<Clef> cs) {
    Attributes a;
    a.clefs = std::move(cs);
    return a;
  };
  const Note quarter = pitched("C", 5, 4, "quarter");
  struct Case {
    const char* name;
    std::vector<MeasureElement> elements;
    const char* clefs;  // after, the divisions' own attributes first
  };
  // Only clefs for the same staff with nothing between them replace each other. In the last case
  // the F clef stands at 4, after the quarter, and the backup of 4 puts the G clef at 0, so
  // neither overrides the other.
  const Case cases[] = {
      {"a clef and a second at once: the emptied attributes goes",
       {attributes({clef("F", 4, 1)}), attributes({clef("G", 2, 1)}), quarter},
       "||G2@1|n"},
      {"two in one attributes", {attributes({clef("F", 4, 1), clef("G", 2, 1)}), quarter}, "||G2@1|n"},
      {"another staff's clef stays",
       {attributes({clef("F", 4, 2)}), attributes({clef("G", 2, 1)}), quarter},
       "||F4@2|G2@1|n"},
      {"a note between them: both stay",
       {attributes({clef("F", 4, 1)}), quarter, attributes({clef("G", 2, 1)}), quarter},
       "||F4@1|n|G2@1|n"},
      {"a backup between them: both stay",
       {quarter, attributes({clef("F", 4, 1)}), Backup{4}, attributes({clef("G", 2, 1)}), quarter},
       "||n|F4@1|b|G2@1|n"},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts = testing::one_measure_part(c.elements, 4, 2);
    fold_stacked_clefs(parts);
    EXPECT_EQ(clefs(parts[0].measures[0]), c.clefs) << c.name;
    EXPECT_TRUE(testing::validates(parts, c.name));
  }
}

}  // namespace
}  // namespace pair_beams_test
}  // namespace kyv::musicxml
