/*
 * Checks refile_singer_lines, which rebuilds a score's parts in place from a plan saying, system
 * by system, which part each singer reads from. The helper staff builds two-measure parts and line
 * wraps one singer's plan. The returned vector gives the source part behind each new part, planned
 * lines first and unplanned parts after them; a plan that cannot be applied gives a false answer.
 */
#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "fixtures.hpp"
#include "musicxml/choir/choir_rules.hpp"

namespace kyv::musicxml {
namespace part_pass_test {
namespace {

using testing::clef_attributes;
using testing::notes_of;
using testing::part_of;
using testing::score_of;
using testing::sung;

// Two measures, the second opening system 1.
Part staff(std::int64_t divisions, const std::string& sign, const std::string& step) {
  // The note lasts 4 * divisions, a full 4/4 bar, so staves with different divisions still have
  // measures of equal length.
  return part_of(clef_attributes(divisions, sign, sign == "F" ? 4 : 2),
                 {{sung(step, sign == "F" ? 3 : 5, 4 * divisions)},
                  {Print{"yes"}, sung(step, sign == "F" ? 3 : 5, 4 * divisions)}});
}

// The outer vector is indexed by system and the inner one lists the sources read there, so an
// empty inner vector is a silent system.
music::SingerLine line(std::uint8_t singer, std::vector<std::vector<music::LineSource>> systems) {
  return {singer, std::move(systems)};
}

TEST(PartPass, SingleLineCopiesItsStream) {
  Score score = score_of({staff(1, "G", "C"), staff(1, "F", "D")});
  const auto answer = refile_singer_lines(score, {line(1, {{{0, 0}}, {{0, 0}}})});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(score.score_parts[0].part_name, "Soprano");
  EXPECT_TRUE(score.part_groups.empty());
  EXPECT_EQ(score.part_staves, (std::vector<std::vector<std::uint64_t>>{{0}, {1}}));
}

TEST(PartPass, PlansItCannotApply) {
  Score score = score_of({staff(1, "G", "C")});
  EXPECT_FALSE(refile_singer_lines(score, {line(1, {{{5, 0}}})}));
  EXPECT_FALSE(refile_singer_lines(score, {line(1, {{}, {}})}));
  Part one_system = part_of(clef_attributes(1, "F", 4), {{sung("D", 3, 4)}, {sung("D", 3, 4)}});
  Score unlike = score_of({staff(1, "G", "C"), one_system});
  // Without a Print the second part has one system and the first has two, so the plan finds no
  // system 1 there.
  EXPECT_FALSE(refile_singer_lines(unlike, {line(1, {{{0, 0}}, {{1, 0}}})}));
  EXPECT_EQ(unlike.parts.size(), 2u);
}

TEST(PartPass, SingersMovingBetweenStaves) {
  Score score = score_of({staff(1, "G", "C"), staff(1, "F", "D"), staff(1, "G", "E")});
  // The alto sings from the treble staff, then from the bass staff; the tenor
  // is silent in system 0. Stream 2 is not planned.
  const auto answer = refile_singer_lines(
      score, {line(2, {{{0, 0}}, {{1, 0}}}), line(4, {{}, {{1, 0}}}), line(24, {{{1, 0}}, {{0, 0}}})});
  ASSERT_TRUE(answer);
  // A line reports its first source: the tenor is silent in system 0, so its entry is part 1, from
  // system 1.
  EXPECT_EQ(*answer, (std::vector<std::size_t>{0, 1, 1, 2}));
  ASSERT_EQ(score.parts.size(), 4u);
  EXPECT_EQ(score.score_parts[0].part_name, "Alto");
  EXPECT_EQ(score.score_parts[1].part_name, "Tenor");
  EXPECT_EQ(score.score_parts[2].part_name, "Bass");
  const Measure& moved = score.parts[0].measures[1];
  ASSERT_GE(moved.elements.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Print>(moved.elements[0]));
  // staff writes its clef in measure 0 only, so a singer who moves to the bass staff needs the F
  // clef restated here.
  const Attributes& clef = std::get<Attributes>(moved.elements[1]);
  ASSERT_EQ(clef.clefs.size(), 1u);
  EXPECT_EQ(clef.clefs[0].sign, "F");
  // The silent singer keeps the marks of its first source's measure.
  EXPECT_TRUE(notes_of(score.parts[1].measures[0]).empty());
  EXPECT_EQ(notes_of(score.parts[1].measures[1]).size(), 1u);
  ASSERT_EQ(score.part_groups.size(), 1u);
  EXPECT_EQ(score.part_groups[0].first, 0u);
  EXPECT_EQ(score.part_groups[0].last, 2u);
  EXPECT_EQ(score.score_parts[3].id, "P4");
}

TEST(PartPass, SecondSourceJoinsAsVoiceTwoAtCommonDivisions) {
  Score score = score_of({staff(2, "G", "C"), staff(3, "G", "A")});
  const auto answer = refile_singer_lines(score, {line(3, {{{0, 0}, {1, 0}}, {{0, 0}}})});
  ASSERT_TRUE(answer);
  const Measure& m = score.parts[0].measures[0];
  // 6 is the common multiple of 2 and 3: the lengths 8 and 12 become 8 * 3 = 24 and 12 * 2 = 24.
  EXPECT_EQ(std::get<Attributes>(m.elements[0]).divisions, 6);
  const std::vector<Note> notes = notes_of(m);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].duration, 24);
  EXPECT_EQ(notes[1].voice, "2");
  EXPECT_EQ(notes[1].duration, 24);
  EXPECT_EQ(testing::elements_of<Backup>(m).at(0).duration, 24);
  EXPECT_EQ(score.score_parts[0].part_name, "Bass");
  EXPECT_TRUE(testing::score_validates(score, "part pass"));
}

}  // namespace
}  // namespace part_pass_test
}  // namespace kyv::musicxml
