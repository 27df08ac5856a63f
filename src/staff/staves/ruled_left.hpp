#pragma once
// A staff anchored only by bar lines is ruled leftwards through the page's
// line fragments to where its own line ink begins, when the five lines reach
// about the same left end and stand there about one line apart.
#include <optional>
#include <vector>

#include "staff/staves/raw_staves.hpp"

namespace kyv::staff {

// The staves, same count and order, the qualifying ones rebuilt with extended lines.
std::vector<RawStaff> rule_bar_line_anchored_staffs_left(std::vector<RawStaff> staves,
                                                         const std::vector<RotatedBoundingBox>& fragments);
// The five lines extended through the band's boxes, or none when the rule does not hold.
std::optional<std::vector<StaffLineSegment>> staff_lines_ruled_left_to_their_ink(
    const std::vector<StaffLineSegment>& lines, const std::vector<RotatedBoundingBox>& band, float u);
// The boxes whose right end is at least x, in order.
std::vector<RotatedBoundingBox> staff_pieces_from_where_every_line_has_ink(std::vector<RotatedBoundingBox> boxes,
                                                                           float x);

}  // namespace kyv::staff
