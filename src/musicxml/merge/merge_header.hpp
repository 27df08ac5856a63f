#pragma once
// The merged document's header: page 1's title elements put back in header
// order, and the part-basis records of the merged parts in place of page 1's.
#include "musicxml/merge/merge_inventory.hpp"
#include "musicxml/merge/merge_parts.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Page 1's <work>, <movement-title> and <identification> in header order;
// page 1's part-basis records removed (with a miscellaneous and an
// identification they leave empty); one record per entry of `sources`.
void finish_header(xml::Element& merged, const HeaderSources& header, const NameSources& sources);

}  // namespace kyv::musicxml::merge
