#pragma once
// One part of several staves built from the one-staff parts of one printed
// line (a keyboard's two staves): numbered clefs, <staff> on the notes,
// each staff's voices kept apart and a <backup> before each later staff.
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The parts in staff order, top staff first, joined into one part with the
// first one's attributes; the inputs are not changed. A shorter part leaves
// its staff empty in the later measures.
xml::Element join_staff_parts(const std::vector<xml::Element>& parts);

}  // namespace kyv::musicxml::merge
