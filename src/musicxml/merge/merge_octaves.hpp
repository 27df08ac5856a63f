#pragma once
// The octave of a part's treble clef, which recognition can read differently
// on one page (a plain G clef where the other pages read the tenor's G clef
// with an 8 below, or the reverse): a page that stands alone against the
// pages around it is read as they are, unless the part's name speaks for the
// page's own reading.
#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// "G2", or "G2" with "-" or "+" and 8 x |octave change|: G2-8, G2+16.
std::string treble_clef_text(std::int64_t octave_change);

// Part position by part position over the pages, in place. `tenor_named`
// holds one flag per part position (missing flags are false). Appends one
// note per page it judges.
void reconcile_clef_octaves(std::vector<xml::Element>& pages, const std::vector<bool>& tenor_named,
                            std::vector<std::string>& merge_notes);

}  // namespace kyv::musicxml::merge
