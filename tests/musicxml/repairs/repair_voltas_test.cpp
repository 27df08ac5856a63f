// Repeat and ending marks agreed across the parts of a page, and the volta
// the decoder read one measure late.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/repairs/repair_voltas.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace repair_voltas_test {
namespace {

using testing::elements_of;

// Small parts of whole rests get barlines planted in chosen measures, go through the repeat and
// ending passes, and have their barlines read back. The passes edit the parts in place, so a check
// reads the same vector that was handed in. Helpers take measure positions from 1, while direct
// indexing counts from 0: position 5 and measures[4] are the same measure. Late voltas are
// repaired within one part; the alignment tests compare the same position across several parts,
// where repeats and endings follow different voting rules.
Barline bar(const std::string& location, std::optional<std::string> repeat = std::nullopt,
            std::optional<Ending> ending = std::nullopt, std::optional<std::string> style = std::nullopt) {
  Barline b;
  b.location = location;
  b.repeat = std::move(repeat);
  b.ending = std::move(ending);
  b.bar_style = std::move(style);
  return b;
}

// A part of `count` measures of one whole rest each, the first declaring the divisions.
Part part_of(std::size_t count, const std::string& id = "P1") {
  Part p;
  p.id = id;
  for (std::size_t i = 0; i < count; ++i) {
    Measure m;
    m.number = std::to_string(i + 1);
    if (i == 0) {
      Attributes a;
      // The rests below have a duration of 4, which is a whole note only while one division is a
      // quarter.
      a.divisions = 1;
      m.elements.emplace_back(a);
    }
    m.elements.emplace_back(testing::rest(4, "whole", "1", 1));
    p.measures.push_back(std::move(m));
  }
  return p;
}

// Appends behind the rest, whatever the barline's location says, so a left barline added here does
// not open the element list; the passes have to find it by its location. A position of 0 or past
// the end makes at() throw.
void add(Part& p, std::size_t position, Barline b) { p.measures.at(position - 1).elements.emplace_back(std::move(b)); }

// Hands out copies, so fetch them again after a pass has run.
std::vector<Barline> barlines(const Part& p, std::size_t position) {
  return elements_of<Barline>(p.measures.at(position - 1));
}

TEST(RepairVoltas, LateVoltaGetsAFirstEndingOverTheRepeatedMeasure) {
  std::vector<Part> parts{part_of(6)};
  add(parts[0], 4, bar("right", "backward"));
  parts[0].measures[4].elements.insert(parts[0].measures[4].elements.begin(), bar("left", {}, Ending{"start", "1"}));
  ::testing::internal::CaptureStderr();
  // With true the pass reports its repair on stderr, hence the capture around the call.
  repair_voltas(parts, true);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      trace,
      "volta-repair: P1 m4 backward + m5 volta start 1 \xE2\x86\x92 synthesise volta 1 on m4, renumber m5 to 2\n");

  const Measure& m4 = parts[0].measures[3];
  ASSERT_TRUE(std::holds_alternative<Barline>(m4.elements.front()));  // before the rest
  const std::vector<Barline> b4 = barlines(parts[0], 4);
  // The new left barline starts ending 1; the old right one keeps its backward repeat and gains
  // the stop of that ending.
  ASSERT_EQ(b4.size(), 2u);
  EXPECT_EQ(b4[0].location, "left");
  EXPECT_EQ(b4[0].ending->type, "start");
  EXPECT_EQ(b4[0].ending->number, "1");
  EXPECT_EQ(b4[1].repeat, "backward");
  EXPECT_EQ(b4[1].ending->type, "stop");
  EXPECT_EQ(b4[1].ending->number, "1");
  // Number 1 now belongs to measure 4, so the start on measure 5 stays where it is and only its
  // number moves on.
  EXPECT_EQ(volta_start_number(parts[0].measures[4]), "2");
  EXPECT_TRUE(testing::validates(parts, "repaired volta"));

  // Once repaired the part has its volta 1: a second run changes nothing and says nothing.
  const std::vector<Part> before = parts;
  ::testing::internal::CaptureStderr();
  repair_voltas(parts, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(barlines(parts[0], 4).size(), 2u);
  EXPECT_EQ(volta_start_number(parts[0].measures[4]), "2");
}

// Each row has a backward repeat closing measure 4 and an ending 1 starting on measure 5, plus one
// circumstance. The first four keep the number 1; the last is the contrast, where the repair still
// happens.
TEST(RepairVoltas, CasesThatAreNotALateVolta) {
  struct Case {
    const char* name;
    std::optional<Ending> closing_ending;  // on the backward repeat's barline
    // Starts an ending 1 on measure 2 as well, so the part already has its first volta.
    bool earlier_first_volta;
    // Puts a forward repeat on the very barline that starts the ending of measure 5.
    bool forward_on_b;
    bool repaired;
  };
  const Case cases[] = {
      {"earlier volta 1", std::nullopt, true, false, false},
      {"repeat closes an ending", Ending{"stop", "1"}, false, false, false},
      {"repeat discontinues an ending", Ending{"discontinue", "1"}, false, false, false},
      {"forward repeat opens the volta measure", std::nullopt, false, true, false},
      {"repeat barline starts an ending", Ending{"start", "1"}, false, false, true},
  };
  for (const Case& c : cases) {
    std::vector<Part> parts{part_of(6)};
    add(parts[0], 4, bar("right", "backward", c.closing_ending));
    if (c.earlier_first_volta) add(parts[0], 2, bar("left", {}, Ending{"start", "1"}));
    add(parts[0], 5,
        bar("left", c.forward_on_b ? std::optional<std::string>("forward") : std::nullopt, Ending{"start", "1"}));
    repair_voltas(parts, false);
    EXPECT_EQ(volta_start_number(parts[0].measures[4]), c.repaired ? "2" : "1") << c.name;
    if (c.repaired) {
      // The ending already on the repeat's barline is kept.
      EXPECT_EQ(barline_at_location(parts[0].measures[3], "right")->ending->type, "start") << c.name;
    }
  }
}

// A mark needs more than half of all the parts, and a part without one counts against it: 2 of 3
// is enough, 2 of 4 and 1 of 2 are not.
TEST(AgreedRepeat, TwoOfThreeCarryTheThirdButTwoOfFourTie) {
  using R = std::optional<std::string>;
  const R b = "backward";
  EXPECT_EQ(agreed_repeat({b, b, R{}}), b);
  EXPECT_EQ(agreed_repeat({b, b, R{}, R{}}), std::nullopt);
  EXPECT_EQ(agreed_repeat({b, R{}}), std::nullopt);
  EXPECT_EQ(agreed_repeat({b, b}), b);
  EXPECT_EQ(agreed_repeat({b, R{}, R{}}), std::nullopt);
  EXPECT_EQ(agreed_repeat({}), std::nullopt);
  EXPECT_EQ(agreed_repeat({b, b, R{"forward"}}), b);
}

TEST(AlignBarlineMarks, RepeatsSpreadOverThreePartsButNotTwoOfFour) {
  std::vector<Part> three{part_of(8, "P1"), part_of(8, "P2"), part_of(8, "P3")};
  add(three[0], 8, bar("right", "backward"));
  add(three[1], 8, bar("right", "backward"));
  // This barline has a style but no repeat. The agreed mark must join it, since a second right
  // barline would close the measure twice.
  add(three[2], 8, bar("right", {}, {}, "light-heavy"));
  align_barline_marks(three);
  const std::vector<Barline> third = barlines(three[2], 8);
  ASSERT_EQ(third.size(), 1u);  // the repeat joins the existing barline
  EXPECT_EQ(third[0].repeat, "backward");
  EXPECT_EQ(third[0].bar_style, "light-heavy");
  EXPECT_TRUE(testing::validates(three, "spread repeat"));

  std::vector<Part> four{part_of(8, "P1"), part_of(8, "P2"), part_of(8, "P3"), part_of(8, "P4")};
  add(four[0], 8, bar("right", "backward"));
  add(four[1], 8, bar("right", "backward"));
  align_barline_marks(four);
  EXPECT_TRUE(barlines(four[2], 8).empty());
  EXPECT_TRUE(barlines(four[3], 8).empty());
}

// Endings are not put to a majority: a single reading spreads as long as no other part contradicts
// it, where a repeat read in one part of two would be refused.
TEST(AlignBarlineMarks, OneReadEndingReachesEveryPartTwoDifferentReachNone) {
  std::vector<Part> parts{part_of(9, "P1"), part_of(9, "P2"), part_of(7, "P3")};
  add(parts[0], 9, bar("left", {}, Ending{"start", "2"}));
  align_barline_marks(parts);
  EXPECT_EQ(volta_start_number(parts[1].measures[8]), "2");
  EXPECT_EQ(parts[2].measures.size(), 7u);  // a shorter part is not reached

  // The first two parts disagree, 1 against 2, so the third gets neither.
  std::vector<Part> split{part_of(9, "P1"), part_of(9, "P2"), part_of(9, "P3")};
  add(split[0], 9, bar("left", {}, Ending{"start", "1"}));
  add(split[1], 9, bar("left", {}, Ending{"start", "2"}));
  align_barline_marks(split);
  EXPECT_TRUE(barlines(split[2], 9).empty());
}

// A forward repeat opens a measure, so one found on the right barline moves to the left barline of
// the same measure. Measure 1 has nothing else on its right barline, measure 2 also has a style,
// hence the two outcomes.
TEST(AlignBarlineMarks, ForwardRepeatMovesOffTheRightBarline) {
  std::vector<Part> parts{part_of(2)};
  add(parts[0], 1, bar("right", "forward"));
  add(parts[0], 2, bar("right", "forward", {}, "light-light"));
  align_barline_marks(parts);
  const Measure& m1 = parts[0].measures[0];
  // After the leading attributes, before the rest; the emptied right barline is gone.
  ASSERT_EQ(m1.elements.size(), 3u);
  const Barline* left = std::get_if<Barline>(&m1.elements[1]);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->location, "left");
  EXPECT_EQ(left->repeat, "forward");
  EXPECT_EQ(barline_at_location(m1, "right"), nullptr);
  const Barline* right2 = barline_at_location(parts[0].measures[1], "right");
  ASSERT_NE(right2, nullptr);
  EXPECT_EQ(right2->bar_style, "light-light");
  // The style keeps this barline alive; only the repeat has left it.
  EXPECT_EQ(right2->repeat, std::nullopt);
  EXPECT_EQ(barline_at_location(parts[0].measures[1], "left")->repeat, "forward");
  EXPECT_TRUE(testing::validates(parts, "moved forward repeat"));
}

TEST(AlignBarlineMarks, AnExistingLeftRepeatIsKept) {
  std::vector<Part> parts{part_of(1)};
  // One step past the attributes that part_of puts in the first measure.
  parts[0].measures[0].elements.insert(parts[0].measures[0].elements.begin() + 1, bar("left", "backward"));
  add(parts[0], 1, bar("right", "forward"));
  align_barline_marks(parts);
  // The right barline held only the forward repeat and is dropped, yet the left one is not
  // overwritten with it.
  EXPECT_EQ(barlines(parts[0], 1).size(), 1u);
  EXPECT_EQ(barline_at_location(parts[0].measures[0], "left")->repeat, "backward");
}

// A right barline lands behind the music but ahead of a closing Print: rest, barline, print. A
// left one lands behind the leading attributes, even when nothing follows them.
TEST(InsertBarline, RightBarlineGoesBeforeTrailingPrints) {
  Measure m;
  m.elements.emplace_back(testing::rest(4, "whole", "1", 1));
  m.elements.emplace_back(Print{"yes"});
  insert_barline(m, bar("right", "backward"));
  ASSERT_EQ(m.elements.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Barline>(m.elements[1]));
  Measure attributes_only;
  attributes_only.elements.emplace_back(Attributes{});
  insert_barline(attributes_only, bar("left", "forward"));
  EXPECT_TRUE(std::holds_alternative<Barline>(attributes_only.elements[1]));
}

}  // namespace
}  // namespace repair_voltas_test
}  // namespace kyv::musicxml
