#pragma once
// Lone rests of the merged parts as whole-measure rests of the bar their part
// is silent for: the full bar of the time in force, the opening pickup's
// length, or, beside a repeat sign, what the sounding parts wrote there.
#include <iosfwd>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Every measure that holds one rest and nothing else sounding, with readable
// divisions and time, gets a measure="yes" rest of the right duration, and
// loses its dots, type and time modification. `at_repeat` turns on the
// repeat-side rule; one line per rewrite goes to `trace` when it is given.
// The products of the pages' numbers are exact: a bar that does not fit 64
// bits leaves its measure alone.
void fill_bar_rests(xml::Element& merged, bool at_repeat, std::ostream* trace);

}  // namespace kyv::musicxml::merge
