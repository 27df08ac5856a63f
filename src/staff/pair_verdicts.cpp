/*
 * Reduces each system to facts per staff, runs the pair ladder over them and passes each system
 * with its fuse marks to fuse_marked_pairs. fuse_bound_pairs drives these steps and returns one
 * system per input system, in the same order.
 */
#include "staff/pair_verdicts.hpp"

#include "staff/pair_fusing.hpp"

namespace kyv::staff {

std::vector<PairFacts> pair_facts_of(const MultiStaff& system) {
  std::vector<PairFacts> facts;
  // One-line staves are left out, so slot numbers count the remaining staves and can differ from
  // positions in system.staves.
  for (const Staff& s : system.staves)
    if (s.kind != StaffKind::one_line) facts.push_back({s.connector_kind, s.octave_shift, s.octave_printed_eight});
  return facts;
}

std::size_t printed_eights_at_slot(const std::vector<PairFacts>& system, std::size_t slot) {
  std::size_t count = 0;
  // The last slot has no staff after it, so it counts at most one.
  for (std::size_t k = slot; k < slot + 2 && k < system.size(); ++k)
    if (system[k].octave_printed_eight) ++count;
  return count;
}

std::vector<decisions::Decision> pair_fuse_decisions(const std::vector<MultiStaff>& /*groups*/,
                                                     const PairVerdicts& /*verdicts*/) {
  return {};
}

std::vector<MultiStaff> fuse_bound_pairs(const std::vector<MultiStaff>& groups,
                                         std::vector<decisions::Decision>* decisions, PairVerdicts* pairs,
                                         bool fused_head_once) {
  PairVerdicts verdicts;
  for (const MultiStaff& g : groups) verdicts.systems.push_back(pair_facts_of(g));
  PairLadderResult ladder = run_pair_ladder(verdicts.systems);
  verdicts.fuse_at = std::move(ladder.fuse_at);
  verdicts.by = std::move(ladder.by);
  verdicts.decided = std::move(ladder.decided);

  std::vector<decisions::Decision> records = pair_fuse_decisions(groups, verdicts);
  std::vector<MultiStaff> fused;
  fused.reserve(groups.size());
  for (std::size_t s = 0; s < groups.size(); ++s) {
    static const std::vector<bool> kNoMarks;
    fused.push_back(
        fuse_marked_pairs(groups[s], s < verdicts.fuse_at.size() ? verdicts.fuse_at[s] : kNoMarks, fused_head_once));
  }
  if (decisions) decisions->insert(decisions->end(), records.begin(), records.end());
  // The verdicts are moved out last, because the loop above still reads fuse_at. Either output
  // pointer may be null.
  if (pairs) *pairs = std::move(verdicts);
  return fused;
}

}  // namespace kyv::staff
