/*
 * Reduces each system to facts per five-line staff, runs the pair ladder over all systems
 * together, and turns its marks into decision records and fused systems. fuse_bound_pairs drives
 * the path: pair_facts_of feeds run_pair_ladder, pair_fuse_decisions records the result, and
 * fuse_marked_pairs applies it. The vectors run in parallel: entry s of the verdicts describes
 * groups[s], so both must keep the same order.
 */
#include "staff/systems/pair_verdicts.hpp"

#include <algorithm>

#include "staff/systems/pair_fusing.hpp"

namespace kyv::staff {

std::vector<PairFacts> pair_facts_of(const MultiStaff& system) {
  std::vector<PairFacts> facts;
  for (const Staff& s : system.staves)
    if (s.kind != StaffKind::one_line) facts.push_back({s.connector_kind, s.octave_shift, s.octave_printed_eight});
  return facts;
}

std::size_t printed_eights_at_slot(const std::vector<PairFacts>& system, std::size_t slot) {
  std::size_t count = 0;
  // The slot's staves are slot and slot + 1. In a system of 3, slot 2 has only staff 2 to look at,
  // so it yields at most 1.
  for (std::size_t k = slot; k < slot + 2 && k < system.size(); ++k)
    if (system[k].octave_printed_eight) ++count;
  return count;
}

std::vector<decisions::Decision> pair_fuse_decisions(const std::vector<MultiStaff>& groups,
                                                     const PairVerdicts& verdicts) {
  std::size_t widest = 0;
  for (const std::vector<PairFacts>& f : verdicts.systems) widest = std::max(widest, f.size());
  std::vector<decisions::Decision> records;
  for (std::size_t s = 0; s < verdicts.systems.size(); ++s) {
    const std::vector<PairFacts>& facts = verdicts.systems[s];
    const std::size_t c = facts.size();
    if (c < 2) continue;
    const std::vector<std::int32_t> vote = width_vote(verdicts.systems, c);
    const auto vote_at = [&](std::size_t i) { return i < vote.size() ? vote[i] : 0; };
    const MultiStaff* system = s < groups.size() ? &groups[s] : nullptr;
    for (std::size_t i = 0; i + 1 < c; ++i) {
      const bool fused = s < verdicts.fuse_at.size() && i < verdicts.fuse_at[s].size() && verdicts.fuse_at[s][i];
      // Counts how many of the slot's two staves the width vote gives to each kind: votes 1 and 1
      // make braces 2, votes 1 and 2 make braces 1 and brackets 1.
      const float braces = static_cast<float>((vote_at(i) == 1) + (vote_at(i + 1) == 1));
      const float brackets = static_cast<float>((vote_at(i) == 2) + (vote_at(i + 1) == 2));
      std::optional<PairRung> rung;
      if (s < verdicts.by.size() && i < verdicts.by[s].size()) rung = verdicts.by[s][i];
      decisions::Decision d;
      d.rule = "pair_fuses";
      d.evidence.kind = "ink_column";
      // The brace count against 2 is the default evidence, kept when no rung spoke; one brace vote
      // then gives margin -1.
      float value = braces;
      d.threshold = 2.0f;
      if (!rung) {
        d.adr = "0083";
        d.verdict = fused ? "bound" : "unbound";
      } else {
        d.adr = pair_rung_adr(*rung);
        d.verdict = pair_verdict_text(*rung, fused);
        switch (*rung) {
          case PairRung::octave:
            d.threshold = 1.0f;
            value = static_cast<float>(printed_eights_at_slot(facts, i));
            break;
          // The evidence mirrors the verdict here: margin 0 when fused, -1 when not.
          case PairRung::shape:
            d.threshold = 1.0f;
            value = fused ? 1.0f : 0.0f;
            break;
          case PairRung::bracket:
            d.threshold = 1.0f;
            value = brackets;
            break;
          // Weighs the widest system of the page, not this one, against the default 2: a widest of
          // 5 gives margin 3.
          case PairRung::ceiling:
            value = static_cast<float>(widest);
            break;
          default:
            break;
        }
      }
      d.margin = value - d.threshold;
      d.evidence.value = value;
      // The extent is that of the whole system, so all slots of one system carry the same x, y0
      // and y1.
      if (system && !system->staves.empty()) {
        d.evidence.x = system->staves.front().min_x;
        d.evidence.y0 = system->staves.front().min_y;
        d.evidence.y1 = system->staves.back().max_y;
      }
      d.where.system = s;
      d.where.staff = i;
      records.push_back(std::move(d));
    }
  }
  return records;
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
  // Moved out only now, because the loop above still reads verdicts.fuse_at.
  if (pairs) *pairs = std::move(verdicts);
  return fused;
}

}  // namespace kyv::staff
