#include "musicxml/choir/singer_parts.hpp"

#include <gtest/gtest.h>

#include "choir_fixtures.hpp"
#include "fixtures.hpp"
#include "musicxml/choir/choir_rules.hpp"

namespace kyv::musicxml::choir {
namespace singer_parts_test {
namespace {

using testing::clef_attributes;
using testing::notes_of;
using testing::part_of;
using testing::score_of;
using testing::sung;

using Names = std::vector<std::string>;

// A one-line part of `count` measures; the measures listed open a new system
// with a print at their head.
Part line_of(std::size_t count, const std::vector<std::size_t>& new_systems, const Attributes& head) {
  std::vector<std::vector<MeasureElement>> ms;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<MeasureElement> m;
    if (std::find(new_systems.begin(), new_systems.end(), i) != new_systems.end()) m.emplace_back(Print{"yes"});
    m.emplace_back(sung("C", 5, 4));
    ms.push_back(m);
  }
  Part p = part_of(head, ms);
  // The head attributes go after a leading print.
  return p;
}

PartLabel label_at(std::uint64_t measure, Names singers, std::uint8_t confirmed = 1, std::string short_text = "") {
  PartLabel l;
  l.measure = measure;
  l.singers = std::move(singers);
  l.confirmed = confirmed;
  l.short_text = std::move(short_text);
  return l;
}

TEST(SingerNames, SystemOfAMeasureCountsItsOwnPrint) {
  const Part p = line_of(5, {2, 4}, clef_attributes(1, "G", 2));
  EXPECT_EQ(measure_systems(p), (std::vector<std::size_t>{0, 0, 1, 1, 2}));
  // A print on the first measure opens no system.
  EXPECT_EQ(measure_systems(line_of(2, {0}, clef_attributes(1, "G", 2))), (std::vector<std::size_t>{0, 0}));
}

TEST(SingerNames, DefaultPairFromTheFirstClef) {
  struct Case {
    const char* what;
    std::string sign;
    std::optional<std::int32_t> octave;
    Names pair;
  };
  const std::vector<Case> cases = {
      {"treble", "G", std::nullopt, {"Soprano", "Alto"}},
      {"octave treble", "G", -1, {"Tenor", "Bass"}},
      {"bass", "F", std::nullopt, {"Tenor", "Bass"}},
      // One rule for both singer rules: a C clef reads as the women's staff.
      {"C clef", "C", std::nullopt, {"Soprano", "Alto"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(default_singer_pair(line_of(1, {}, clef_attributes(1, c.sign, 2, c.octave))), c.pair) << c.what;
  Attributes bare;
  bare.divisions = 1;
  EXPECT_EQ(default_singer_pair(line_of(1, {}, bare)), (Names{"Soprano", "Alto"}));
}

TEST(SingerNames, LabelsHoldUntilTheChoirNumberChanges) {
  const Part p = line_of(6, {2, 4}, clef_attributes(1, "G", 2));
  const std::vector<PartLabel> labels = {label_at(1, {"Tenor"}), label_at(9, {"Bass"})};
  // Systems 0 and 1 share a number, system 2 has another.
  const auto names = singers_by_measure(p, labels, {7, 7, 8});
  const Names pair = {"Soprano", "Alto"};
  EXPECT_EQ(names, (std::vector<Names>{pair, {"Tenor"}, {"Tenor"}, {"Tenor"}, pair, pair}));
  // A label at the first measure of a changed system applies after the reset.
  const auto at_change = singers_by_measure(p, {label_at(4, {"Alto"}), label_at(4, {"Bass"})}, {7, 8, 9});
  EXPECT_EQ(at_change[4], (Names{"Bass"}));
  // Systems past the numbers count as none: a change from a numbered one resets.
  const auto unnumbered = singers_by_measure(p, {label_at(0, {"Tenor"})}, {7});
  EXPECT_EQ(unnumbered[2], pair);
}

TEST(SingerParts, OneLineWrittenPerSinger) {
  Score treble = score_of({line_of(2, {}, clef_attributes(1, "G", 2))});
  ASSERT_TRUE(name_singer_parts(treble, {}, {1}));
  ASSERT_EQ(treble.parts.size(), 2u);
  EXPECT_EQ(treble.score_parts[1].id, "P2");
  EXPECT_TRUE(treble.score_parts[0].part_name.empty());
  EXPECT_EQ(notes_of(treble.parts[1].measures[1]).size(), 1u);
  EXPECT_TRUE(treble.part_groups.empty());

  // Soprano from measure 0, alto from measure 4 (index), one system.
  Score labelled = score_of({line_of(6, {}, clef_attributes(1, "G", 2))});
  ASSERT_TRUE(name_singer_parts(labelled, {label_at(0, {"Soprano"}, 1, "S."), label_at(4, {"Alto"}, 1, "A.")}, {1}));
  ASSERT_EQ(labelled.parts.size(), 2u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(notes_of(labelled.parts[0].measures[i]).size(), i < 4 ? 1u : 0u) << i;
    EXPECT_EQ(notes_of(labelled.parts[1].measures[i]).size(), i < 4 ? 0u : 1u) << i;
  }
  EXPECT_EQ(labelled.score_parts[0].part_name, "Soprano");
  EXPECT_EQ(labelled.score_parts[0].part_abbreviation, "S.");
  EXPECT_TRUE(labelled.score_parts[0].name_from_page);
  EXPECT_EQ(labelled.score_parts[1].part_name, "Alto");
  EXPECT_EQ(labelled.score_parts[1].part_abbreviation, "A.");
  EXPECT_TRUE(testing::score_validates(labelled, "singer parts of one line"));

  Score chords = score_of({part_of(clef_attributes(1, "G", 2), {{sung("E", 5, 4), sung("C", 5, 4, "1", true)}})});
  EXPECT_FALSE(name_singer_parts(chords, {}, {1}));
  Score two = score_of({line_of(1, {}, clef_attributes(1, "G", 2)), line_of(1, {}, clef_attributes(1, "F", 4))});
  EXPECT_FALSE(name_singer_parts(two, {}, {1}));
}

}  // namespace
}  // namespace singer_parts_test
}  // namespace kyv::musicxml::choir
