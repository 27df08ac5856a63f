#pragma once
// The pair verdicts of Step 9: the facts of every five-line staff, the pair
// ladder run once over the page, one decision record per pair slot, and each
// system with its bound pairs fused.
#include <cstddef>
#include <optional>
#include <vector>

#include "decisions/decision.hpp"
#include "staff/base/records.hpp"
#include "staff/systems/pair_ladder.hpp"

namespace kyv::staff {

// The pair record of a page ("09_pairs.json"). System indexes are positions in
// the group list before one-line staves join and before the page order.
struct PairVerdicts {
  std::vector<std::vector<PairFacts>> systems;
  std::vector<std::vector<bool>> fuse_at;
  std::vector<std::vector<std::optional<PairRung>>> by;
  std::vector<std::vector<PairDecision>> decided;
};

// The facts of a system's five-line staves, top to bottom; one-line staves
// give none, so slots count five-line staves only.
std::vector<PairFacts> pair_facts_of(const MultiStaff& system);

// The octave rung's evidence at a slot: how many of the slot's two staves
// print the octave eight. It counts among the system's five-line staves, the
// same staves the slot index counts; a position past the end counts 0.
std::size_t printed_eights_at_slot(const std::vector<PairFacts>& system, std::size_t slot);

// The "pair_fuses" records of the page, one per slot of every system of two
// five-line staves or more, with each system's width vote.
std::vector<decisions::Decision> pair_fuse_decisions(const std::vector<MultiStaff>& groups,
                                                     const PairVerdicts& verdicts);

// Facts, ladder, records (appended to decisions when given), the verdicts
// (copied into pairs when given), then each group with its bound pairs fused.
std::vector<MultiStaff> fuse_bound_pairs(const std::vector<MultiStaff>& groups,
                                         std::vector<decisions::Decision>* decisions, PairVerdicts* pairs,
                                         bool fused_head_once);

}  // namespace kyv::staff
