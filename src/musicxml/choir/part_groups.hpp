#pragma once
// The steps under the part-group makers and the divided-bass merge of
// choir_rules.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Folds part b into part a (b - 1) as its second voice and removes b, when
// the two read as one divided bass; (b, true) when it did.
std::optional<std::pair<std::size_t, bool>> merge_part_into_upper(Score& score, std::size_t a, std::size_t b);

// Appends the source's notes to the target as voice "2", both first brought
// to common divisions.
void append_as_voice_two(Part& target, const Part& source);

// Removes part b, keeping the others' names and moving the groups up.
void remove_part(Score& score, std::size_t b);

// The groups of the runs of `wanted` parts among the positions the mask
// allows (one byte per position).
std::vector<PartGroup> group_runs(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                  const std::string& wanted, const std::vector<bool>& two_staff,
                                  const std::vector<std::uint8_t>& mask);

}  // namespace kyv::musicxml
