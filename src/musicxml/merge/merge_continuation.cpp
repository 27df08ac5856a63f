#include "musicxml/merge/merge_continuation.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/merge/part_names.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::merge {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

struct Anchor {
  std::size_t staff = 0;
  std::size_t part = 0;
  std::size_t length = 0;
  bool by_name = false;
};

// The members of two printed groups paired in order, as many as agree: the
// longest unbroken run of agreeing members, unless a pairing of as many or
// more lies closer in range (the earlier part on a tie). A page that leaves out an inner staff of its group (an
// alto resting through the page, its staff hidden) so keeps each other staff
// on its own part, where the longest unbroken run of agreeing clefs would
// shift the staff above the gap onto the part of the one left out.
Pairs member_alignment(const std::vector<StaffSummary>& staves, std::size_t a_first, const StaffGroup& ga,
                       const std::vector<StaffSummary>& parts, std::size_t b_first, const StaffGroup& gb) {
  Pairs out;
  if (ga.clefs.empty() || gb.clefs.empty() || ga.symbol != gb.symbol) return out;
  const std::size_t n = std::min(ga.clefs.size(), staves.size() - a_first);
  const std::size_t m = std::min(gb.clefs.size(), parts.size() - b_first);
  struct Cell {
    std::size_t count = 0;
    std::int64_t cost = 0;
    bool better_than(const Cell& o) const { return count > o.count || (count == o.count && cost < o.cost); }
  };
  // best[i][j]: the members from i and j on.
  std::vector<std::vector<Cell>> best(n + 1, std::vector<Cell>(m + 1));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;) {
      Cell cell = best[i + 1][j];
      if (best[i][j + 1].better_than(cell)) cell = best[i][j + 1];
      if (members_agree(ga, i, gb, j)) {
        const Cell& rest = best[i + 1][j + 1];
        const Cell paired{rest.count + 1,
                          saturating_add(rest.cost, staff_match_cost(staves[a_first + i], parts[b_first + j]))};
        if (!cell.better_than(paired)) cell = paired;
      }
      best[i][j] = cell;
    }
  // The longest unbroken run stands unless the ranges argue against it.
  const MemberRun run = longest_member_run(ga, gb);
  if (run.length > 0 && run.i + run.length <= n && run.j + run.length <= m) {
    std::int64_t run_cost = 0;
    for (std::size_t t = 0; t < run.length; ++t)
      run_cost = saturating_add(run_cost, staff_match_cost(staves[a_first + run.i + t], parts[b_first + run.j + t]));
    if (best[0][0].count == run.length && best[0][0].cost >= run_cost) {
      for (std::size_t t = 0; t < run.length; ++t) out.emplace_back(run.i + t, run.j + t);
      return out;
    }
  }
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    const Cell& here = best[i][j];
    if (here.count == 0) break;
    if (members_agree(ga, i, gb, j)) {
      const Cell& rest = best[i + 1][j + 1];
      if (rest.count + 1 == here.count &&
          saturating_add(rest.cost, staff_match_cost(staves[a_first + i], parts[b_first + j])) == here.cost) {
        out.emplace_back(i, j);
        ++i, ++j;
        continue;
      }
    }
    const Cell& skip_part = best[i][j + 1];
    if (skip_part.count == here.count && skip_part.cost == here.cost)
      ++j;
    else
      ++i;
  }
  return out;
}

Pairs block_pairing(const std::vector<StaffSummary>& staves, const std::vector<StaffSummary>& parts,
                    const std::vector<PrintedBlock>& page_blocks, const std::vector<PrintedBlock>& part_blocks) {
  Pairs pairs;
  if (part_blocks.empty()) return pairs;
  const std::size_t least = merge_thresholds().least_block;
  std::vector<bool> used(part_blocks.size(), false);
  std::size_t p = 0;
  for (const PrintedBlock& a : page_blocks) {
    const StaffGroup& ga = staves[a.first].group;
    std::optional<std::size_t> candidate;
    Pairs best;
    bool identical = false;
    for (std::size_t k = 0; k < part_blocks.size() && !identical; ++k) {
      const PrintedBlock& b = part_blocks[k];
      if (used[k] || b.first < p) continue;
      const StaffGroup& gb = parts[b.first].group;
      if (groups_agree(ga, gb)) {
        used[k] = identical = true;
        for (std::size_t t = 0; t < a.count; ++t) pairs.emplace_back(a.first + t, b.first + t);
        p = b.first + a.count;
        continue;
      }
      Pairs run = member_alignment(staves, a.first, ga, parts, b.first, gb);
      if (run.size() >= least && run.size() > best.size()) {
        candidate = k;
        best = std::move(run);
      }
    }
    if (identical || !candidate) continue;
    used[*candidate] = true;
    const std::size_t fb = part_blocks[*candidate].first;
    for (const auto& [i, j] : best) pairs.emplace_back(a.first + i, fb + j);
    p = fb + best.back().second + 1;
  }
  return pairs;
}

std::vector<Anchor> block_anchors(const std::vector<StaffSummary>& staves, const std::vector<StaffSummary>& parts,
                                  const std::vector<PrintedBlock>& page_blocks,
                                  const std::vector<PrintedBlock>& part_blocks) {
  const std::size_t least = merge_thresholds().least_block;
  std::vector<Anchor> anchors;
  for (const PrintedBlock& a : page_blocks) {
    const StaffGroup& ga = staves[a.first].group;
    bool identical = false;
    Pairs longest;
    std::size_t longest_first = 0;
    for (const PrintedBlock& b : part_blocks) {
      const StaffGroup& gb = parts[b.first].group;
      if (groups_agree(ga, gb)) {
        anchors.push_back({a.first, b.first, a.count, false});
        identical = true;
        continue;
      }
      Pairs run = member_alignment(staves, a.first, ga, parts, b.first, gb);
      if (run.size() >= least && run.size() > longest.size()) {
        longest = std::move(run);
        longest_first = b.first;
      }
    }
    if (identical || longest.empty()) continue;
    // One anchor per unbroken stretch of the pairing.
    for (std::size_t t = 0; t < longest.size(); ++t) {
      const auto [i, j] = longest[t];
      if (t > 0 && longest[t - 1].first + 1 == i && longest[t - 1].second + 1 == j)
        ++anchors.back().length;
      else
        anchors.push_back({a.first + i, longest_first + j, 1, false});
    }
  }
  return anchors;
}

bool fits_pairing(const Pairs& pairs, std::size_t s, std::size_t c) {
  if (pairs.empty()) return true;
  for (const auto& [ps, pc] : pairs) {
    if (ps == s || pc == c) return false;
    if (!((ps < s && pc < c) || (ps >= s && pc >= c))) return false;
  }
  return true;
}

// The heaviest anchor so far: more weight, or the same from an earlier anchor.
struct Heaviest {
  std::size_t weight = 0;
  std::size_t index = SIZE_MAX;

  bool beats(const Heaviest& other) const {
    return weight > other.weight || (weight == other.weight && weight > 0 && index < other.index);
  }
};

// Prefix maxima over the grid of anchor ends (staff + length, part + length),
// so that an anchor finds its heaviest predecessor without visiting every
// earlier anchor: a page may name many staves alike.
class EndGrid {
 public:
  EndGrid(std::size_t staves, std::size_t parts) : parts_(parts + 1), cells_((staves + 1) * (parts + 1)) {}

  void insert(std::size_t staff_end, std::size_t part_end, Heaviest h) {
    for (std::size_t i = staff_end + 1; i <= rows(); i += i & (~i + 1))
      for (std::size_t j = part_end + 1; j <= parts_; j += j & (~j + 1))
        if (h.beats(cell(i, j))) cell(i, j) = h;
  }

  // The heaviest anchor ending at or before (staff, part).
  Heaviest best(std::size_t staff, std::size_t part) {
    Heaviest h;
    for (std::size_t i = std::min(staff + 1, rows()); i > 0; i -= i & (~i + 1))
      for (std::size_t j = std::min(part + 1, parts_); j > 0; j -= j & (~j + 1))
        if (cell(i, j).beats(h)) h = cell(i, j);
    return h;
  }

 private:
  std::size_t rows() const { return cells_.size() / parts_; }
  Heaviest& cell(std::size_t i, std::size_t j) { return cells_[(i - 1) * parts_ + (j - 1)]; }

  std::size_t parts_;
  std::vector<Heaviest> cells_;
};

// The heaviest chain of anchors, each wholly after the one before it: the
// weight of an anchor is its length plus the heaviest earlier anchor that
// ends before it on both sides (the first of equal weights); the chain ends
// at the first anchor of the largest weight.
std::pair<std::size_t, std::vector<Anchor>> heaviest_chain(std::vector<Anchor> anchors) {
  std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
    return a.staff != b.staff ? a.staff < b.staff : a.part < b.part;
  });
  std::vector<Anchor> chain;
  if (anchors.empty()) return {0, chain};
  std::size_t staff_ends = 0, part_ends = 0;
  for (const Anchor& a : anchors) {
    staff_ends = std::max(staff_ends, a.staff + a.length);
    part_ends = std::max(part_ends, a.part + a.length);
  }
  EndGrid grid(staff_ends, part_ends);
  // Earlier anchors wait, by where their staves end, until a later anchor
  // starts at or after that end; one that ends before it also sorts before.
  std::vector<std::size_t> waiting(anchors.size());
  for (std::size_t k = 0; k < anchors.size(); ++k) waiting[k] = k;
  std::stable_sort(waiting.begin(), waiting.end(), [&](std::size_t x, std::size_t y) {
    return anchors[x].staff + anchors[x].length < anchors[y].staff + anchors[y].length;
  });
  std::vector<std::size_t> weight(anchors.size());
  std::vector<std::optional<std::size_t>> before(anchors.size());
  std::size_t next_waiting = 0, best = 0;
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    while (next_waiting < waiting.size() &&
           anchors[waiting[next_waiting]].staff + anchors[waiting[next_waiting]].length <= anchors[k].staff) {
      const std::size_t m = waiting[next_waiting++];
      grid.insert(anchors[m].staff + anchors[m].length, anchors[m].part + anchors[m].length, {weight[m], m});
    }
    const Heaviest h = grid.best(anchors[k].staff, anchors[k].part);
    weight[k] = anchors[k].length + h.weight;
    if (h.weight > 0) before[k] = h.index;
    if (weight[k] > weight[best]) best = k;
  }
  for (std::optional<std::size_t> k = best; k; k = before[*k]) chain.push_back(anchors[*k]);
  std::reverse(chain.begin(), chain.end());
  return {weight[best], chain};
}

bool is_role_or_label(const std::string& source) { return name_source_rank(source) == 2; }

// A staff and a candidate the name pass pairs.
bool names_match(const StaffSummary& staff, const StaffSummary& part) {
  const std::string_view name = bare_part_name(staff.name), other = bare_part_name(part.name);
  if (is_voice_name(name)) return other == name;
  if (is_keyboard_name(name)) return other.empty() ? part.group_symbol == 1 : is_keyboard_name(other);
  return !other.empty() && is_role_or_label(staff.name_source) && is_role_or_label(part.name_source) && name == other;
}

struct RunState {
  std::vector<std::optional<std::size_t>>& part_of;  // old numbering
  const std::vector<StaffSummary>& staves;
  const std::vector<StaffSummary>& parts;
  const std::vector<std::optional<std::size_t>>& block_of;
  PageFacts facts;
};

using CostTable = std::vector<std::vector<std::int64_t>>;  // [run position][candidate]

// The rows of S given distinct candidates of P in order, at the least total
// cost; a tie gives the candidate.
std::vector<std::optional<std::size_t>> ordered_assignment(const std::vector<std::size_t>& s,
                                                           const std::vector<std::size_t>& p, const CostTable& cost) {
  const std::size_t ns = s.size(), np = p.size();
  std::vector<std::vector<std::int64_t>> d(ns + 1, std::vector<std::int64_t>(np + 1, 0));
  std::vector<std::vector<bool>> gave(ns + 1, std::vector<bool>(np + 1, false));
  for (std::size_t i = 1; i <= ns; ++i)
    for (std::size_t j = i; j <= np; ++j) {
      const std::int64_t give = saturating_add(d[i - 1][j - 1], cost[s[i - 1]][p[j - 1]]);
      if (j - 1 >= i && d[i][j - 1] < give) {
        d[i][j] = d[i][j - 1];
      } else {
        d[i][j] = give;
        gave[i][j] = true;
      }
    }
  std::vector<std::optional<std::size_t>> out(ns);
  for (std::size_t i = ns, j = np; i > 0 && j > 0; --j)
    if (gave[i][j]) {
      out[i - 1] = p[j - 1];
      --i;
    }
  return out;
}

// Settles the staves of one run over its candidates (indices into parts);
// a check that fires drops one staff, which will open a part, and the run is
// settled again.
void settle_run(const std::vector<std::size_t>& run, const std::vector<std::size_t>& candidates,
                const RunState& state) {
  // Costs and name matches do not change while the run is settled again.
  CostTable cost(run.size(), std::vector<std::int64_t>(candidates.size()));
  std::vector<std::vector<bool>> by_names(run.size(), std::vector<bool>(candidates.size()));
  for (std::size_t x = 0; x < run.size(); ++x)
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const StaffSummary &staff = state.staves[run[x]], &part = state.parts[candidates[k]];
      cost[x][k] = continuation_cost(staff, part, state.facts);
      by_names[x][k] = !bare_part_name(staff.name).empty() && names_match(staff, part);
    }
  std::vector<std::size_t> live(run.size());
  for (std::size_t x = 0; x < run.size(); ++x) live[x] = x;
  while (true) {
    // Per run position: the candidate taken, and whether by name.
    std::vector<std::optional<std::size_t>> took(run.size());
    std::vector<bool> by_name(run.size(), false), used(candidates.size(), false);
    for (const std::size_t x : live) {
      const StaffSummary& staff = state.staves[run[x]];
      std::optional<std::size_t> best;
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (used[k] || !by_names[x][k]) continue;
        if (!best) {
          best = k;
          continue;
        }
        const StaffSummary &now = state.parts[candidates[k]], &old = state.parts[candidates[*best]];
        const std::uint32_t rank = name_source_rank(now.name_source), old_rank = name_source_rank(old.name_source);
        if (rank > old_rank || (rank == old_rank && staff_match_cost(staff, now) < staff_match_cost(staff, old)))
          best = k;
      }
      if (!best) continue;
      used[*best] = true;
      took[x] = *best;
      by_name[x] = true;
    }
    std::vector<std::size_t> s_rows, p_list;
    for (const std::size_t x : live)
      if (!by_name[x]) s_rows.push_back(x);
    for (std::size_t k = 0; k < candidates.size(); ++k)
      if (!used[k]) p_list.push_back(k);
    while (s_rows.size() > p_list.size()) {
      if (p_list.empty()) {
        s_rows.pop_back();
        continue;
      }
      std::size_t worst = 0;
      std::int64_t worst_cost = INT64_MIN;
      for (std::size_t y = 0; y < s_rows.size(); ++y) {
        std::int64_t lowest = INT64_MAX;
        for (const std::size_t k : p_list) lowest = std::min(lowest, cost[s_rows[y]][k]);
        if (lowest >= worst_cost) {
          worst_cost = lowest;
          worst = y;
        }
      }
      s_rows.erase(s_rows.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    if (!s_rows.empty()) {
      const auto assigned = ordered_assignment(s_rows, p_list, cost);
      for (std::size_t y = 0; y < s_rows.size(); ++y) took[s_rows[y]] = assigned[y];
    }
    // Costly match: the highest cost of 1000 or more, the later on a tie.
    std::optional<std::size_t> drop;
    std::int64_t highest = 0;
    for (const std::size_t x : live) {
      if (!took[x]) continue;
      const std::int64_t c = by_name[x]
                                 ? part_match_cost(state.staves[run[x]], state.parts[candidates[*took[x]]], state.facts)
                                 : cost[x][*took[x]];
      if (c >= kConflictCost && (!drop || c >= highest)) {
        drop = x;
        highest = c;
      }
    }
    // A crossing inside a printed block of the page: the first pair counts.
    for (std::size_t a = 0; a < live.size() && !drop; ++a)
      for (std::size_t b = a + 1; b < live.size() && !drop; ++b) {
        const std::size_t x = live[a], y = live[b];
        const auto bx = state.block_of[run[x]], by = state.block_of[run[y]];
        if (!took[x] || !took[y] || !bx || bx != by || *took[y] >= *took[x]) continue;
        drop = by_name[y] && !by_name[x] ? x : y;
      }
    if (drop) {
      std::erase(live, *drop);
      continue;
    }
    for (const std::size_t x : live)
      if (took[x]) state.part_of[run[x]] = candidates[*took[x]];
    return;
  }
}

bool nothing_to_go_by(const StaffSummary& s) {
  return s.group.clefs.empty() && bare_part_name(s.name).empty() && !s.clef.present && s.pitches.empty();
}

}  // namespace

Pairs anchor_staves(const std::vector<StaffSummary>& staves, const std::vector<StaffSummary>& parts) {
  const std::vector<PrintedBlock> page_blocks = printed_blocks(staves), part_blocks = printed_blocks(parts);
  const Pairs pairing = block_pairing(staves, parts, page_blocks, part_blocks);
  std::vector<Anchor> anchors = block_anchors(staves, parts, page_blocks, part_blocks);
  bool any_name = false;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    const std::string_view name = bare_part_name(staves[s].name);
    if (!is_role_or_label(staves[s].name_source) || name.empty()) continue;
    for (std::size_t c = 0; c < parts.size(); ++c)
      if (bare_part_name(parts[c].name) == name) {
        anchors.push_back({s, c, 1, true});
        any_name = true;
      }
  }
  if (!any_name) return pairing;
  std::size_t score = pairing.size();
  for (const Anchor& a : anchors)
    if (a.length == 1 && is_role_or_label(staves[a.staff].name_source) && fits_pairing(pairing, a.staff, a.part))
      ++score;
  const auto [weight, chain] = heaviest_chain(anchors);
  if (weight <= score) return pairing;
  Pairs out;
  for (const Anchor& a : chain)
    for (std::size_t t = 0; t < a.length; ++t)
      if (a.staff + t < staves.size() && a.part + t < parts.size()) out.emplace_back(a.staff + t, a.part + t);
  return out;
}

Continuation continue_canonical_part(const std::vector<StaffSummary>& staves, const std::vector<StaffSummary>& parts) {
  Continuation result;
  if (staves.empty()) return result;
  std::vector<std::optional<std::size_t>> part_of(staves.size());
  std::vector<bool> taken(parts.size(), false);
  for (const auto& [s, c] : anchor_staves(staves, parts))
    if (c < parts.size() && !taken[c] && s < staves.size() && !part_of[s]) {
      part_of[s] = c;
      taken[c] = true;
    }
  std::vector<std::optional<std::size_t>> block_of(staves.size());
  const std::vector<PrintedBlock> blocks = printed_blocks(staves);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t t = 0; t < blocks[b].count; ++t) block_of[blocks[b].first + t] = b;
  const RunState state{part_of, staves, parts, block_of, page_facts(staves)};
  std::size_t lower = 0;
  for (std::size_t s = 0; s < staves.size();) {
    if (part_of[s]) {
      lower = *part_of[s] + 1;
      ++s;
      continue;
    }
    std::vector<std::size_t> run;
    while (s < staves.size() && !part_of[s]) run.push_back(s++);
    const std::size_t upper = s < staves.size() ? *part_of[s] : parts.size();
    std::vector<std::size_t> candidates;
    for (std::size_t c = lower; c < upper; ++c)
      if (!taken[c]) candidates.push_back(c);
    settle_run(run, candidates, state);
  }
  // Openings: in the gap after the part of the nearest staff above.
  std::vector<std::size_t> gap_of(staves.size(), 0);
  std::optional<std::size_t> above;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    if (part_of[s])
      above = part_of[s];
    else
      gap_of[s] = above ? *above + 1 : 0;
  }
  std::vector<std::uint64_t> new_number(parts.size());
  std::vector<std::uint64_t> opened_number(staves.size());
  std::uint64_t next = 0;
  for (std::size_t g = 0; g <= parts.size(); ++g) {
    for (std::size_t s = 0; s < staves.size(); ++s)
      if (!part_of[s] && gap_of[s] == g) {
        opened_number[s] = next;
        result.opened.push_back(next++);
      }
    if (g < parts.size()) new_number[g] = next++;
  }
  for (std::size_t s = 0; s < staves.size(); ++s)
    result.part_of_staff.push_back(part_of[s] ? new_number[*part_of[s]] : opened_number[s]);
  for (const std::uint64_t number : result.opened)
    for (std::size_t s = 0; s < staves.size(); ++s)
      if (!part_of[s] && opened_number[s] == number)
        result.notes.push_back("staff " + std::to_string(s + 1) + " (clef " + clef_text(staves[s]) + ", median " +
                               median_text(staves[s]) + ") continues no canonical part; it opens canonical part " +
                               std::to_string(number + 1));
  for (std::size_t s = 0; s < staves.size(); ++s)
    if (part_of[s] && nothing_to_go_by(staves[s]))
      result.notes.push_back("staff " + std::to_string(s + 1) +
                             " had nothing to continue by (no group, no name, no clef, no tessitura); it keeps its "
                             "place from the top, canonical part " +
                             std::to_string(result.part_of_staff[s] + 1));
  return result;
}

}  // namespace kyv::musicxml::merge
