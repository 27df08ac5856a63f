#pragma once
// Percussion parts moved from the end of the part list to their staves' places
// on the page.

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Part and score-part ids after their position: "P1", "P2", ..., the
// instrument ids each followed by "-I1".
void renumber_parts(Score& score);

}  // namespace kyv::musicxml
