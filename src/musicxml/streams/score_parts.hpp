#pragma once
// The part-list entries of a page: every pitched part starts as the same piano
// template, percussion parts get a drum kit. Ids are positional: the k-th part
// is "P" followed by k, its instrument that id followed by "-I1".

#include <cstddef>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Replaces a score's score_parts and part_groups together.
struct PartList {
  std::vector<ScorePart> score_parts;
  std::vector<PartGroup> part_groups;
};

// n piano entries P1..Pn and no groups.
PartList default_score_parts(std::size_t count);

// "Percussion" for a count of 0 or 1, else "Percussion " and index + 1.
std::string percussion_part_name(std::size_t index, std::size_t count);

// The drum-kit entry of the part at 0-based position `index`.
ScorePart percussion_score_part(std::size_t index, const std::string& name);

}  // namespace kyv::musicxml
