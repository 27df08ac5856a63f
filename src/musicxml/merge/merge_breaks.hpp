#pragma once
// The merged parts' system breaks brought to one consensus, the first measure
// of every later page marked as a new page or system with that page's layout,
// and the bar lines reconciled around the repair of a first-time bar that a
// page break or the recognizer lost.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "musicxml/merge/merge_assembly.hpp"
#include "musicxml/merge/merge_inventory.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// With two or more parts, every part breaks its systems (print
// new-system="yes") at the measures most parts agree on: the mark count most
// parts have, then per mark the measure most of those parts put it at (the
// smaller on a tie).
void settle_system_breaks(xml::Element& merged);

// The first measure of every page after the first (after the bar joins)
// loses its <print> elements and gets one marking a new page (when the
// page's flag is set or it has none) or a new system, holding the page's
// layout elements in page 1's scale.
void mark_page_starts(xml::Element& merged, const std::vector<PageStart>& page_starts,
                      const std::vector<std::uint64_t>& joined, const std::vector<bool>& page_breaks,
                      const std::vector<PageLayout>& layouts, const std::vector<ScalingRatio>& scales);

// Bar lines aligned across the parts, then a backward repeat followed by a
// measure that opens an ending, with no first ending before, becomes volta 1
// and the following ending volta 2; then the bar lines are aligned again.
// One line per repair goes to `trace` when it is given.
void repair_voltas(xml::Element& merged, std::ostream* trace);

}  // namespace kyv::musicxml::merge
