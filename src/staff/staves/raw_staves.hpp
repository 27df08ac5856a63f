#pragma once
// Raw staves: staff anchors grown across the page through the line fragments
// inside their windows, anchors of one staff joined into one raw staff.
#include <cstddef>
#include <optional>
#include <vector>

#include "staff/staves/anchors.hpp"
#include "staff/staves/line_segment.hpp"

namespace kyv::staff {

// The gap or horizontal overlap up to which two pieces of one staff stand
// side by side (RawStaff::is_same_staff_line).
inline constexpr float kSideBySideOverlapPx = 50.0f;

struct RawStaff {
  std::size_t index = 0;                // position of the anchor that started it
  std::vector<StaffLineSegment> lines;  // top to bottom
  std::vector<StaffAnchor> anchors;     // in the order they joined
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  // The staff's box: the minimum-area rectangle of its fragments' contour
  // points, or the lines' extent at angle 0 when none can be fitted.
  float center_x = 0, center_y = 0, width = 0, height = 0, angle = 0;

  RawStaff() = default;
  RawStaff(std::size_t index, std::vector<StaffLineSegment> lines, std::vector<StaffAnchor> anchors);

  // This staff's lines merged line by line into other's (other's fragments
  // first), then other's further lines; both staves' anchors; this index.
  RawStaff merge(const RawStaff& other) const;
  // The extents meet and some line of one overlaps some line of the other.
  bool is_overlapping(const RawStaff& other) const;
  // The two are pieces of one staff side by side: as many lines, each within
  // 30 px vertically, at most kSideBySideOverlapPx apart or overlapping by at
  // most that.
  bool is_same_staff_line(const RawStaff& other) const;
};

// first.merge(other), taking both over.
RawStaff merged(RawStaff&& first, RawStaff&& other);

// The first raw staff that already holds the anchor's lines (its fragments,
// within 0.001 px), or none.
std::optional<std::size_t> get_staff_for_anchor(const StaffAnchor& anchor, const std::vector<RawStaff>& staffs);

// Every anchor's lines grown through the fragments of its window (on the
// worker pool), then the anchors joined in order into raw staves.
std::vector<RawStaff> find_raw_staffs_by_connecting_line_fragments(const std::vector<StaffAnchor>& anchors,
                                                                   const std::vector<RotatedBoundingBox>& fragments);

}  // namespace kyv::staff
