#pragma once
// The part matching by printed names: the canonical parts derived again from
// the names the pages print (the continuation deciding only what the names
// leave open), and the fold of like-named parts that the continuation opened
// twice because some pages print them in another group.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {

// One row per distinct staff key, numbered in the order the keys were met.
struct LabelTable {
  std::map<std::string, std::uint64_t> index;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> positions;  // relative heights on the pages
  std::vector<StaffSummary> summaries;
};

// The key's row; a new key gets a new, empty row.
std::uint64_t label_index(LabelTable& table, const std::string& key);

// The name's ASCII skeleton, the byte 0x04 and its character count, when the
// name holds non-ASCII bytes and its skeleton at least 3 bytes; else empty.
std::string name_fold_key(const std::string& name);

// Replaces the mappings (one entry per page staff) and the canonical parts by
// those the printed names and places give; the continued mappings decide only
// for unlabelled staves that no printed part fits. Parts are ordered by how
// the pages stack them.
void align_page_staves(const std::vector<std::vector<PageStaff>>& page_staves,
                       std::vector<std::vector<std::uint64_t>>& staff_mappings,
                       std::vector<StaffSummary>& canonical_parts);

// Folds a canonical part into an earlier one of the same printed name that
// no page prints beside it; the survivor keeps its summary. Leaves both
// arguments as they were when nothing folds.
void fold_parts_by_name(const std::vector<std::vector<PageStaff>>& page_staves,
                        std::vector<std::vector<std::uint64_t>>& staff_mappings,
                        std::vector<StaffSummary>& canonical_parts);

}  // namespace kyv::musicxml::merge
