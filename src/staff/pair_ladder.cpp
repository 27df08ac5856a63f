/*
 * Names and numbers the ladder's rungs, and lays out a page's answer with one slot per staff, all
 * unfused and undecided.
 */
#include "staff/pair_ladder.hpp"

namespace kyv::staff {

std::string pair_rung_name(PairRung rung) {
  switch (rung) {
    case PairRung::octave: return "octave";
    case PairRung::shape: return "shape";
    case PairRung::bracket: return "bracket";
    case PairRung::brace: return "brace";
    default: return "ceiling";
  }
}

std::int32_t pair_rung_number(PairRung rung) { return static_cast<std::int32_t>(rung) + 1; }

PairLadderResult run_pair_ladder(const std::vector<std::vector<PairFacts>>& systems) {
  PairLadderResult result;
  for (const std::vector<PairFacts>& facts : systems) {
    // Every system adds a row to all three lists, even one without staves, so an index means the
    // same system throughout.
    result.fuse_at.emplace_back(facts.size(), false);
    result.by.emplace_back(facts.size(), std::nullopt);
    result.decided.emplace_back(facts.size());
  }
  return result;
}

}  // namespace kyv::staff
