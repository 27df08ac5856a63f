// One stem direction per beamed group and per chord, and which parts write
// their stems.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/repairs/write_stems.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace write_stems_test {
namespace {

using testing::notes_of;

// One-measure parts of C5 eighths go through write_stems, and the direction left on each note is
// compared with a table. Within a beamed group or a chord, notes with no direction take the one
// the others agree on, while a beamed group holding both up and down ends with none. Whether a
// stem is written at all is a separate matter, kept in emit_stem and decided for a whole part. One
// of the two flag lists behind that decision is what choir_bracket_parts works out from the part
// groups.
Note eighth(StemDirection stem, std::optional<BeamValue> beam, bool chord = false) {
  Note n = testing::pitched("C", 5, 1, "eighth");
  n.stem = stem;
  n.chord = chord;
  if (beam) n.beams.push_back(Beam{1, *beam});
  return n;
}

constexpr auto kUp = StemDirection::up;
constexpr auto kDown = StemDirection::down;
constexpr auto kNone = StemDirection::none;
constexpr auto kBegin = BeamValue::begin;
constexpr auto kContinue = BeamValue::continue_;
constexpr auto kEnd = BeamValue::end;

std::vector<Part> part_of(const std::vector<MeasureElement>& elements, std::int32_t staves = 1) {
  return testing::one_measure_part(elements, 2, staves);
}

// Also expects emit_stem on each note, so it suits only parts that write their stems. Chord
// members get entries of their own.
std::vector<StemDirection> stems_of(const Part& part) {
  std::vector<StemDirection> out;
  for (const Note& n : notes_of(part.measures[0])) {
    EXPECT_TRUE(n.emit_stem);
    out.push_back(n.stem);
  }
  return out;
}

TEST(WriteStems, BeamedGroupsAndChordsAgreeOnOneDirection) {
  struct Case {
    const char* name;
    std::vector<MeasureElement> elements;
    std::vector<StemDirection> stems;
  };
  // A second begin drops the open group: the first note keeps its up, and the new group of down
  // and none becomes down, down. Without an end there is no group, so up and down stay side by
  // side.
  const std::vector<Case> cases = {
      {"mixed beamed group",
       {eighth(kUp, kBegin), eighth(kUp, kContinue), eighth(kDown, kContinue), eighth(kUp, kEnd)},
       {kNone, kNone, kNone, kNone}},
      {"beamed group with one direction",
       {eighth(kNone, kBegin), eighth(kDown, kContinue), eighth(kNone, kEnd)},
       {kDown, kDown, kDown}},
      {"a chord takes its one direction",
       {eighth(kNone, std::nullopt), eighth(kDown, std::nullopt, true), eighth(kNone, std::nullopt, true)},
       {kDown, kDown, kDown}},
      {"a chord member joins its leader's beamed group",
       {eighth(kUp, kBegin), eighth(kNone, std::nullopt, true), eighth(kNone, kEnd)},
       {kUp, kUp, kUp}},
      {"a beam begun twice abandons the first group",
       {eighth(kUp, kBegin), eighth(kDown, kBegin), eighth(kNone, kEnd)},
       {kUp, kDown, kDown}},
      {"a beam never ended forms no group", {eighth(kUp, kBegin), eighth(kDown, kContinue)}, {kUp, kDown}},
  };
  for (const Case& c : cases) {
    const std::vector<Part> parts = write_stems(part_of(c.elements), {}, {}, true);
    EXPECT_EQ(stems_of(parts[0]), c.stems) << c.name;
    EXPECT_TRUE(testing::validates(parts, c.name)) << c.name;
  }
}

TEST(WriteStems, OtherLanesKeepTheirOwnGroups) {
  // This note ends a beam in voice 2 while the group of the first voice is still open. It must not
  // close that group, which goes on to its own end and turns up, none into up, up.
  Note lower = eighth(kDown, kEnd);
  lower.voice = "2";
  const std::vector<Part> parts =
      write_stems(part_of({eighth(kUp, kBegin), Backup{1}, lower, eighth(kNone, kEnd)}), {}, {}, true);
  EXPECT_EQ(stems_of(parts[0]), (std::vector<StemDirection>{kUp, kDown, kUp}));
}

TEST(WriteStems, WhichPartsWriteStems) {
  const std::vector<MeasureElement> one{eighth(kUp, std::nullopt)};
  std::vector<Part> parts{part_of(one, 2)[0], part_of(one)[0], part_of(one)[0], part_of(one, 2)[0]};
  const std::vector<bool> bracket{false, true, false, false};
  const std::vector<bool> sung{false, false, true, true};
  // With false the flags decide: a bracket is enough by itself, while a sung part must also have a
  // single staff.
  const std::vector<Part> off = write_stems(parts, bracket, sung, false);
  std::vector<bool> emitted;
  for (const Part& p : off) emitted.push_back(notes_of(p.measures[0])[0].emit_stem);
  // Piano outside a bracket; a bracketed part; a sung part of one staff; a sung piano part.
  EXPECT_EQ(emitted, (std::vector<bool>{false, true, true, false}));
  // With true the flags no longer matter, and the lists may be empty.
  for (const Part& p : write_stems(parts, {}, {}, true)) EXPECT_TRUE(notes_of(p.measures[0])[0].emit_stem);
}

TEST(ChoirBracketParts, BracketsWithoutPercussion) {
  const std::vector<PartSource> sources{{PartSource::kStaff, 0},
                                        {PartSource::kStaff, 1},
                                        {PartSource::kStaff, 2},
                                        {PartSource::kPercussion, 0},
                                        {PartSource::kStaff, 3}};
  const std::vector<PartGroup> groups{{0, 1, "bracket"}, {2, 3, "bracket"}, {4, 9, "bracket"}, {2, 2, "brace"}};
  // Ranges include both ends. Group 2 to 3 holds the percussion part, so part 2 loses its mark
  // too; group 4 to 9 is cut at the fifth part; the brace counts for nothing.
  EXPECT_EQ(choir_bracket_parts(groups, sources, 5), (std::vector<bool>{true, true, false, false, true}));
  // Without sources no part is known as percussion, so part 2 is marked this time.
  EXPECT_EQ(choir_bracket_parts(groups, {}, 3), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(choir_bracket_parts(groups, sources, 0).empty());
}

}  // namespace
}  // namespace write_stems_test
}  // namespace kyv::musicxml
