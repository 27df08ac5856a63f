#pragma once
// The canonical parts as the page merge carries them from page to page: the
// result of continuing them with one page's staves, the list grown by the
// parts a page opened (with printed groups stretched over parts inserted
// inside them), part numbers moved past the openings, and the merged part
// groups made from what the pages printed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {

// How one page's staves continue the canonical parts.
struct Continuation {
  std::vector<std::uint64_t> part_of_staff;  // per page staff, its part in the new list
  std::vector<std::uint64_t> opened;         // the new list's numbers of the opened parts, ascending
  std::vector<std::string> notes;

  friend bool operator==(const Continuation&, const Continuation&) = default;
};

// The old parts with the opened ones (copies of the staves that opened
// them, without their groups) in their places; a printed block of the old
// list with parts inserted inside it becomes one group over all its slots.
std::vector<StaffSummary> extend_canonical_parts(const std::vector<StaffSummary>& parts,
                                                 const std::vector<StaffSummary>& staves,
                                                 const Continuation& continuation);

// An old part number in the new list: one more for every inserted position
// (ascending, new numbering) at or below it.
std::uint64_t shift_index(std::uint64_t index, const std::vector<std::uint64_t>& inserted);
std::vector<std::uint64_t> shift_indices(std::vector<std::uint64_t> indices,
                                         const std::vector<std::uint64_t>& inserted);

// What follows `prefix` in `whole`, a run of consecutive numbers: empty when
// the prefix is not its beginning; all of `whole` for an empty prefix.
std::vector<std::uint64_t> rest_after_prefix(const std::vector<std::uint64_t>& whole,
                                             const std::vector<std::uint64_t>& prefix);

struct PartGroup {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string symbol;  // "bracket" or "brace"

  friend bool operator==(const PartGroup&, const PartGroup&) = default;
};

using FlagRun = std::pair<std::uint64_t, std::uint64_t>;  // first < last

// Every stretch of two or more set flags, the longest first, equal lengths
// in list order.
std::vector<FlagRun> flag_runs(const std::vector<bool>& flags);

// The outer bracket, one bracket nested in it and one brace overlapping
// neither, outer groups first.
std::vector<PartGroup> merged_part_groups(const std::vector<bool>& bracketed, const std::vector<bool>& braced,
                                          const std::vector<bool>& inner);

}  // namespace kyv::musicxml::merge
