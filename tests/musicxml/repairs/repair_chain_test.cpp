// The repair passes run one after the other, in the builder's order, over the
// writer's hand-built scores: what comes out is still valid MusicXML.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"
#include "musicxml/streams/score_parts.hpp"

namespace kyv::musicxml {
namespace repair_chain_test {
namespace {

void run_chain(Score& score) {
  repair_voltas(score.parts, false);
  split_rest_pairs(score.parts);
  lead_chords_with_notes(score.parts);
  split_rider_rests(score.parts);
  move_unison_copies(score.parts, true);
  hide_chord_copies(score.parts);
  show_shared_heads(score.parts, true);
  carry_meter_to_silent_measures(score.parts);
  apply_bar_rests(score.parts, false, true);
  fill_empty_measures(score.parts, false);
  score.parts = beam_measures(std::move(score.parts), true);
  score.parts = order_staves(std::move(score.parts), true);
  split_chords_by_voice(score.parts);
  number_slurs(score.parts, false);
  pair_tuplet_marks(score.parts);
  const std::vector<bool> bracket = choir_bracket_parts(score.part_groups, score.part_sources, score.parts.size());
  score.parts = write_stems(std::move(score.parts), bracket, std::vector<bool>(score.parts.size(), false), true);
}

TEST(RepairChain, HandBuiltScoresStayValid) {
  const std::pair<const char*, Score (*)()> scores[] = {
      {"choir head", testing::choir_head_score},
      {"keyboard measures", testing::keyboard_measures_score},
      {"notations", testing::notations_score},
  };
  for (const auto& [name, make] : scores) {
    Score score = make();
    run_chain(score);
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(score), name));
  }
}

// A piano's two staves, six divisions a quarter, 2/4: a slur of the lower
// staff from bar 1 to bar 2 and one of the upper staff from bar 2 to bar 3.
// Bar 2 was read lower staff first, so the lower slur ends there before the
// upper one starts, until the bar is written upper staff first.
Score crossing_slurs_score() {
  auto note = [](const char* step, std::int32_t octave, const char* voice, std::int32_t staff, const char* slur) {
    Note n = testing::pitched(step, octave, 12, "half");
    n.voice = voice;
    n.staff = staff;
    if (slur != nullptr) n.notations.slurs = {Slur{slur, std::nullopt}};
    return n;
  };
  Attributes head;
  head.divisions = 6;
  head.key_fifths = 0;
  head.time = Time{true, false, "2", "4"};
  head.staves = 2;
  head.clefs = {Clef{1, "G", 2, std::nullopt}, Clef{2, "F", 4, std::nullopt}};
  Measure first{
      "1", false, std::nullopt, {head, note("C", 5, "1", 1, nullptr), Backup{12}, note("G", 2, "5", 2, "start")}};
  Measure second{"2", false, std::nullopt, {note("A", 2, "5", 2, "stop"), Backup{12}, note("F", 4, "1", 1, "start")}};
  Measure third{"3", false, std::nullopt, {note("D", 5, "1", 1, "stop"), Backup{12}, note("B", 2, "5", 2, nullptr)}};
  Score score;
  PartList list = default_score_parts(1);
  score.score_parts = std::move(list.score_parts);
  score.parts = {Part{score.score_parts[0].id, {first, second, third}}};
  return score;
}

// Slurs are numbered in the order the file is written: reading it from the
// top, no slur starts under a number that is still open.
TEST(RepairChain, SlurNumbersHoldInTheWrittenOrder) {
  Score score = crossing_slurs_score();
  run_chain(score);
  std::set<std::int32_t> open;
  std::vector<std::string> order;
  for (const Measure& m : score.parts[0].measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e))
        for (const Slur& s : n->notations.slurs) {
          ASSERT_TRUE(s.number.has_value());
          order.push_back(n->pitch->step + s.type);
          if (s.type == "start")
            EXPECT_TRUE(open.insert(*s.number).second) << "slur " << *s.number << " starts twice";
          else
            EXPECT_EQ(open.erase(*s.number), 1u) << "slur " << *s.number << " stops unopened";
        }
  EXPECT_EQ(order, (std::vector<std::string>{"Gstart", "Fstart", "Astop", "Dstop"}));
  EXPECT_TRUE(open.empty());
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "crossing slurs"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "crossing slurs"));
}

}  // namespace
}  // namespace repair_chain_test
}  // namespace kyv::musicxml
