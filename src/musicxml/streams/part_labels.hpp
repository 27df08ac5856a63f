#pragma once
// The names printed at the left of the staves, as the page text bound them to
// decoded staves, become the names of the one-staff parts, tidied.

#include <string>
#include <string_view>
#include <vector>

#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The part's staff count: the largest of 1, its notes' staves and its
// declared staves.
int staff_count(const Part& part);

// One name per part: the first label of the part with a text and no singer
// names, tidied; empty for a part of more than one staff or without one.
std::vector<std::string> part_names_from_labels(const Score& score, const std::vector<PartLabel>& labels);

// Runs of white space become one blank, a '.' is followed by a blank, each
// word is capitalised and lowered after its first byte; no trailing blank.
std::string tidy_part_name(std::string_view text);

}  // namespace kyv::musicxml
