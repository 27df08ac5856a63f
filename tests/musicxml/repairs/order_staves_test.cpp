// Measures of two-staff parts rewritten staff by staff in ascending order.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/repairs/order_staves.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace order_staves_test {
namespace {

Note on_staff(const std::string& step, std::int64_t duration, std::int32_t staff, bool chord = false) {
  // The note type fits the duration only at one division a quarter, as head() sets it: 1 is a
  // quarter, 2 a half, 4 a whole.
  Note n = testing::pitched(step, 4, duration, duration == 2 ? "half" : duration == 4 ? "whole" : "quarter");
  n.staff = staff;
  // Each staff has its own voice, so no voice crosses staves when the measure is regrouped.
  n.voice = staff == 2 ? "5" : "1";
  n.chord = chord;
  // The beam is only a marker: beams_kept() looks at whether it is still there after the pass.
  n.beams.push_back(Beam{1, BeamValue::begin});
  return n;
}

// Stands first in every case and has to stay in front of all notes, as it sets the divisions by
// which the durations are read.
Attributes head() {
  Attributes a;
  a.divisions = 1;
  a.staves = 2;
  return a;
}

// "C2" a note of staff 2, "+C2" a chord member, "<1" a backup, ">1" a forward,
// "A" attributes, "D" a direction.
std::string shape(const std::vector<MeasureElement>& elements) {
  std::string out;
  for (const MeasureElement& e : elements) {
    std::string one;
    // An element holds one alternative, so at most one of these tests sets the text. The note
    // branch reads the pitch unchecked, so the notes given here must have one.
    if (const Backup* b = std::get_if<Backup>(&e)) one = "<" + std::to_string(b->duration);
    if (const Forward* f = std::get_if<Forward>(&e)) one = ">" + std::to_string(f->duration);
    if (std::holds_alternative<Attributes>(e)) one = "A";
    if (std::holds_alternative<Direction>(e)) one = "D";
    if (const Note* n = std::get_if<Note>(&e)) one = (n->chord ? "+" : "") + n->pitch->step + std::to_string(n->staff);
    out += (out.empty() ? "" : " ") + one;
  }
  return out;
}

std::vector<Part> part_of(const std::vector<MeasureElement>& elements) {
  Measure m;
  m.number = "1";
  m.elements = elements;
  return {Part{"P1", {m}}};
}

// False as soon as one note has lost its beams, so a true result speaks for all notes of the
// measure.
bool beams_kept(const std::vector<Part>& parts) {
  for (const MeasureElement& e : parts[0].measures[0].elements)
    if (const Note* n = std::get_if<Note>(&e); n != nullptr && n->beams.empty()) return false;
  return true;
}

TEST(OrderStaves, Cases) {
  Attributes clef2;
  // The leading 2 is the staff the clef is for. That number ties the attributes to staff 2's
  // notes, with which they have to move.
  clef2.clefs.push_back(Clef{2, "G", 2, std::nullopt});
  struct Case {
    const char* name;
    std::vector<MeasureElement> elements;
    // Whether the rewrite may add forwards. The same measure appears with both values: C2 fills 0
    // to 2 and E1 starts at 1, so putting staff 1 first needs a forward of 1 before E1.
    bool forwards;
    StaffOrderVerdict verdict;
    std::string result;
  };
  // The position after the last element must survive too. In the last case C2 runs from 0 to 4,
  // the backup returns to 0 and E1 ends at 1. Rewritten, E1 ends at 1, "<1" returns to 0, C2 ends
  // at 4 and "<3" restores 1. The chord member G2 after E1 blocks its measure, since regrouping
  // moves a chord member only together with the leader right before it.
  const std::vector<Case> cases = {
      {"lower staff first",
       {head(), on_staff("C", 2, 2), Backup{2}, on_staff("E", 1, 1), on_staff("F", 1, 1)},
       false,
       StaffOrderVerdict::regrouped,
       "A E1 F1 <2 C2"},
      {"already in order",
       {head(), on_staff("E", 1, 1), on_staff("F", 1, 1), Backup{2}, on_staff("C", 2, 2)},
       false,
       StaffOrderVerdict::in_order,
       "A E1 F1 <2 C2"},
      {"a direction inside",
       {head(), on_staff("C", 2, 2), Direction{}, Backup{2}, on_staff("E", 2, 1)},
       true,
       StaffOrderVerdict::kept,
       "A C2 D <2 E1"},
      {"a forward is needed and allowed",
       {head(), on_staff("C", 2, 2), Backup{1}, on_staff("E", 1, 1)},
       true,
       StaffOrderVerdict::regrouped_with_forwards,
       "A >1 E1 <2 C2"},
      {"a forward is needed but not allowed",
       {head(), on_staff("C", 2, 2), Backup{1}, on_staff("E", 1, 1)},
       false,
       StaffOrderVerdict::kept,
       "A C2 <1 E1"},
      {"a clef change travels with the next note of its staff",
       {head(), on_staff("C", 1, 2), clef2, on_staff("D", 1, 2), Backup{2}, on_staff("E", 2, 1)},
       false,
       StaffOrderVerdict::regrouped,
       "A E1 <2 C2 A D2"},
      {"a chord member after another staff's note",
       {head(), on_staff("C", 2, 2), Backup{2}, on_staff("E", 2, 1), on_staff("G", 2, 2, true)},
       true,
       StaffOrderVerdict::kept,
       "A C2 <2 E1 +G2"},
      {"chord members travel with their leader",
       {head(), on_staff("C", 2, 2), on_staff("E", 2, 2, true), Backup{2}, on_staff("G", 2, 1)},
       false,
       StaffOrderVerdict::regrouped,
       "A G1 <2 C2 +E2"},
      {"the end position is kept",
       {head(), on_staff("C", 4, 2), Backup{4}, on_staff("E", 1, 1)},
       false,
       StaffOrderVerdict::regrouped,
       "A E1 <1 C2 <3"},
  };
  for (const Case& c : cases) {
    // The verdict is asked for separately and must agree with what order_staves() then does to the
    // same elements.
    EXPECT_EQ(staff_order_verdict(c.elements, c.forwards), c.verdict) << c.name;
    const std::vector<Part> parts = order_staves(part_of(c.elements), c.forwards);
    EXPECT_EQ(shape(parts[0].measures[0].elements), c.result) << c.name;
    // A measure that is kept out of order loses beams, while one that is regrouped or was already
    // in order keeps them all.
    EXPECT_EQ(beams_kept(parts), c.verdict != StaffOrderVerdict::kept) << c.name;
    if (c.verdict != StaffOrderVerdict::kept) {
      EXPECT_TRUE(testing::validates(parts, c.name)) << c.name;
    }
  }
}

TEST(RegroupByStaff, RewriteKeepsEveryOnset) {
  // Divisions 1: staff 2's half note, a backup of 1, staff 1's quarter on the second beat.
  const std::vector<MeasureElement> elements{head(), on_staff("C", 2, 2), Backup{1}, on_staff("E", 1, 1)};
  // Staff 1 has nothing at the first beat, so without forwards there is no way to keep E1 on the
  // second.
  EXPECT_EQ(regroup_by_staff(elements, false), std::nullopt);
  const std::optional<std::vector<MeasureElement>> out = regroup_by_staff(elements, true);
  ASSERT_TRUE(out);
  // Traced through: the forward puts E1 at 1, it ends at 2, the backup of 2 returns to 0 and C2
  // starts there, so both onsets are as before.
  EXPECT_EQ(shape(*out), "A >1 E1 <2 C2");
  EXPECT_TRUE(testing::no_voice_overlaps(*out));
}

TEST(RegroupByStaff, MeasuresThatCannotBeRewritten) {
  Note timeless = on_staff("C", 1, 2);
  // Without a duration the position after this note is unknown, and so are the onsets of what
  // follows.
  timeless.duration.reset();
  Attributes clef2;
  clef2.clefs.push_back(Clef{2, "G", 2, std::nullopt});
  // An empty result means either that the measure cannot be rewritten or that it need not be, as
  // with staves that already ascend. The backup right after the head would lead to a position
  // before the measure's start. The trailing clef of staff 2 has no later note of its staff to
  // travel with.
  const std::vector<std::pair<const char*, std::vector<MeasureElement>>> cases = {
      {"no note", {head()}},
      {"a backup before the first note", {head(), Backup{1}, on_staff("C", 1, 2), on_staff("E", 1, 1)}},
      {"a note without duration", {head(), timeless, Backup{1}, on_staff("E", 1, 1)}},
      {"attributes with no note of their staff after them",
       {head(), on_staff("C", 1, 2), Backup{1}, on_staff("E", 1, 1), clef2, Backup{1}}},
      {"staves already ascend", {head(), on_staff("E", 1, 1), Backup{1}, on_staff("C", 1, 2)}},
  };
  // Forwards are allowed throughout, so none of these refusals comes from a forward being
  // forbidden.
  for (const auto& [name, elements] : cases) EXPECT_EQ(regroup_by_staff(elements, true), std::nullopt) << name;
}

}  // namespace
}  // namespace order_staves_test
}  // namespace kyv::musicxml
