#pragma once
// Further staff anchors predicted from the staff mask's row ink: in the
// columns of the clefs already anchored (and narrow columns right of
// bar-line anchors), groups of five evenly spaced ink peaks that no known
// anchor holds become candidate boxes.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/staves/anchors.hpp"

namespace kyv::staff {

// Mask columns [first, second).
using ColumnZone = std::pair<std::int32_t, std::int32_t>;

// Upright boxes spanning a zone and one five-peak group, zone by zone, groups top to bottom.
std::vector<RotatedBoundingBox> predict_other_anchors(const std::vector<StaffAnchor>& clef_anchors,
                                                      const std::vector<StaffAnchor>& known,
                                                      const Array2<std::uint8_t>& mask, bool with_bar_zones);
std::vector<RotatedBoundingBox> predict_other_anchors_from_clefs(const std::vector<StaffAnchor>& clef_anchors,
                                                                 const std::vector<StaffAnchor>& known,
                                                                 const Array2<std::uint8_t>& mask);

// Zones 3 units wide starting 2 px right of each bar-line anchor's box,
// skipping those that overlap a clef zone or an earlier bar zone.
std::vector<ColumnZone> bar_column_zones(const std::vector<StaffAnchor>& known,
                                         const std::vector<ColumnZone>& clef_zones, float u, std::size_t columns);

// Whether an anchor's line range, widened by u, already holds rows top to
// bottom without being shorter by more than one of its units.
bool y_band_already_has_an_anchor(std::int32_t top, std::int32_t bottom, const std::vector<StaffAnchor>& anchors,
                                  float u);

}  // namespace kyv::staff
