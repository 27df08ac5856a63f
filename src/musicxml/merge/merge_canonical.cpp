/*
 * Grows the canonical part list by the parts a page opened, carries old part numbers into the new
 * numbering, and turns per-part flags into bracket and brace groups. The list side works in new
 * numbers, using shift_index to place the old printed blocks. The group side is independent of it:
 * merged_part_groups picks its groups from the runs flag_runs finds. No state is kept between
 * calls.
 */
#include "musicxml/merge/merge_canonical.hpp"

#include <algorithm>

#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/merge/part_names.hpp"

namespace kyv::musicxml::merge {

std::vector<StaffSummary> extend_canonical_parts(const std::vector<StaffSummary>& parts,
                                                 const std::vector<StaffSummary>& staves,
                                                 const Continuation& continuation) {
  const std::size_t n = parts.size() + continuation.opened.size();
  std::vector<StaffSummary> out(n);
  std::vector<bool> opened(n, false);
  for (std::size_t j = 0; j < staves.size() && j < continuation.part_of_staff.size(); ++j) {
    const std::uint64_t slot = continuation.part_of_staff[j];
    if (slot >= n ||
        std::find(continuation.opened.begin(), continuation.opened.end(), slot) == continuation.opened.end())
      continue;
    out[slot] = staves[j];
    // The opening staff's group describes the page's block, not the canonical list, so it is
    // cleared.
    out[slot].group = StaffGroup{};
    opened[slot] = true;
  }
  // Old parts fill the slots left free, in their old order, which agrees with shift_index only
  // while the opened numbers are ascending and each was given a staff above.
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < n && next < parts.size(); ++slot)
    if (!opened[slot]) out[slot] = parts[next++];
  for (const PrintedBlock& block : printed_blocks(parts)) {
    const std::uint64_t l = shift_index(block.first, continuation.opened);
    const std::uint64_t e = shift_index(block.first + block.count - 1, continuation.opened);
    // An unchanged span means nothing was inserted inside the block. With a block at 1 and 2 and
    // slot 2 opened, the ends become 1 and 3, so three slots now share one group.
    if (e >= n || e - l + 1 == block.count) continue;
    StaffGroup group;
    group.symbol = parts[block.first].group.symbol;
    for (std::uint64_t m = l; m <= e; ++m) {
      group.clefs.push_back(out[m].clef);
      group.names.emplace_back(bare_part_name(out[m].name));
    }
    for (std::uint64_t m = l; m <= e; ++m) {
      out[m].group = group;
      out[m].group.position = static_cast<std::int64_t>(m - l);
    }
  }
  return out;
}

std::uint64_t shift_index(std::uint64_t index, const std::vector<std::uint64_t>& inserted) {
  // Each step compares the already moved index, so the order matters: 2 with {1, 3} becomes 3,
  // then 4. Taken as {3, 1} it would stop at 3, an inserted slot.
  for (const std::uint64_t p : inserted)
    if (index >= p) ++index;
  return index;
}

std::vector<std::uint64_t> shift_indices(std::vector<std::uint64_t> indices,
                                         const std::vector<std::uint64_t>& inserted) {
  for (std::uint64_t& i : indices) i = shift_index(i, inserted);
  return indices;
}

std::vector<std::uint64_t> rest_after_prefix(const std::vector<std::uint64_t>& whole,
                                             const std::vector<std::uint64_t>& prefix) {
  if (prefix.size() >= whole.size()) return {};
  if (prefix.empty()) return whole;
  for (std::size_t i = 1; i < whole.size(); ++i)
    if (whole[i - 1] == UINT64_MAX || whole[i] != whole[i - 1] + 1) return {};
  if (!std::equal(prefix.begin(), prefix.end(), whole.begin())) return {};
  return {whole.begin() + static_cast<std::ptrdiff_t>(prefix.size()), whole.end()};
}

std::vector<FlagRun> flag_runs(const std::vector<bool>& flags) {
  std::vector<FlagRun> runs;
  for (std::size_t i = 0; i < flags.size();) {
    if (!flags[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < flags.size() && flags[end + 1]) ++end;
    // Both ends are inclusive, and a lone flag makes no run.
    if (end > i) runs.emplace_back(i, end);
    i = end + 1;
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const FlagRun& a, const FlagRun& b) { return a.second - a.first > b.second - b.first; });
  return runs;
}

std::vector<PartGroup> merged_part_groups(const std::vector<bool>& bracketed, const std::vector<bool>& braced,
                                          const std::vector<bool>& inner) {
  std::vector<PartGroup> groups;
  if (const std::vector<FlagRun> outer = flag_runs(bracketed); !outer.empty()) {
    const FlagRun run = outer.front();
    groups.push_back({run.first, run.second, "bracket"});
    // Inner flags outside the outer bracket are cleared, so a nested run is clipped to it: outer 0
    // to 5 with inner 4 to 7 gives 4 to 5.
    std::vector<bool> inside = inner;
    for (std::size_t i = 0; i < inside.size(); ++i)
      if (i < run.first || i > run.second) inside[i] = false;
    for (const FlagRun& nested : flag_runs(inside))
      if (nested != run) {
        groups.push_back({nested.first, nested.second, "bracket"});
        break;
      }
  }
  const auto overlaps = [&](const FlagRun& r) {
    // Inclusive ends mean that sharing a single part already counts as overlap.
    return std::any_of(groups.begin(), groups.end(),
                       [&](const PartGroup& g) { return r.first <= g.last && g.first <= r.second; });
  };
  for (const FlagRun& run : flag_runs(braced))
    if (!overlaps(run)) {
      groups.push_back({run.first, run.second, "brace"});
      break;
    }
  // On an equal start the longer group comes first, so an enclosing bracket precedes the one
  // nested in it.
  std::stable_sort(groups.begin(), groups.end(), [](const PartGroup& a, const PartGroup& b) {
    return a.first != b.first ? a.first < b.first : a.last > b.last;
  });
  return groups;
}

}  // namespace kyv::musicxml::merge
