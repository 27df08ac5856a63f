#pragma once
// How one page's staves continue the canonical parts: the staves that
// printed groups or exact names anchor, the staves between anchors matched
// by name and then by cost in page order, and a new part for every staff
// that fits none.
#include <cstddef>
#include <utility>
#include <vector>

#include "musicxml/merge/merge_canonical.hpp"
#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {

// (page staff, canonical part) pairs that printed blocks, or a chain of
// blocks and exact printed names, fix; both rise along the list.
std::vector<std::pair<std::size_t, std::size_t>> anchor_staves(const std::vector<StaffSummary>& staves,
                                                               const std::vector<StaffSummary>& parts);

// The part every page staff continues, in the list grown by the parts the
// page opens, with notes on every opening and on every staff that had
// nothing to go by. Reads neither input's summaries but through them.
Continuation continue_canonical_part(const std::vector<StaffSummary>& staves, const std::vector<StaffSummary>& parts);

}  // namespace kyv::musicxml::merge
