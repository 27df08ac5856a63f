// The repair passes run one after the other, in the builder's order, over the
// writer's hand-built scores: what comes out is still valid MusicXML.

#include <gtest/gtest.h>

#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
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
  number_slurs(score.parts, false);
  score.parts = beam_measures(std::move(score.parts), true);
  score.parts = order_staves(std::move(score.parts), true);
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

}  // namespace
}  // namespace kyv::musicxml
