#pragma once
// Box filters over the candidate boxes of bar lines and connectors, and the
// connector mask the Step 9 grouping takes its candidate boxes from. Boxes are
// read as upright rectangles: top cy - h/2, bottom cy + h/2, the angle unused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

struct BoxesInBand {
  std::vector<RotatedBoundingBox> kept;  // in input order
  std::vector<std::int32_t> verdicts;    // one per input box: 1 kept, 0 refused
};

// Keeps each box at most max_width × unit wide and at least min_height × unit
// tall; a width or height that is not a number refuses the box. Step 7 passes
// the median note-head height as unit to keep bar-line candidates.
BoxesInBand boxes_in_band(const std::vector<RotatedBoundingBox>& boxes, float unit, float min_height, float max_width);

// The first mask less the second (floored at 0), eroded 5 rows tall and
// dilated 5 columns wide and brace_dot_dilate_rows tall, so that the dotted or
// broken pieces of a brace become one blob. Throws std::invalid_argument for
// masks of different sizes.
Array2<std::uint8_t> open_connector_mask(const Array2<std::uint8_t>& first, const Array2<std::uint8_t>& second);

// The same mask before its dilation (the connector strokes), and the dilation
// that makes the mask of them.
Array2<std::uint8_t> connector_strokes(const Array2<std::uint8_t>& first, const Array2<std::uint8_t>& second);
Array2<std::uint8_t> join_connector_strokes(const Array2<std::uint8_t>& strokes);

// On a dense page the dilation also bridges the narrow gap between one
// system's connector and the next one's, and the box of the blob covers more
// staves than one brace may, so the filter would drop it. Each such box (one
// that tall_frame does not keep as its system's left line) is cut wherever,
// between two neighbouring staves it overlaps, no stroke in its columns runs
// on from the one staff into the other: a stroke is followed across breaks of
// fewer than connector_cut_gap_units empty rows and steps of at most
// connector_cut_step_px columns, so that hooks turning aside and a bar number
// between two systems do not join them. Each piece becomes the upright box
// its strokes take once dilated; at a cut it ends where its own strokes stop.
// A box over four to max_staffs_one_brace_may_cover staves (two bracketed
// pairs closer than the dilation) is cut likewise, but only where each piece
// keeps two staves or more. Other boxes pass as they are; pieces stand in the
// place of their box.
std::vector<RotatedBoundingBox> cut_bridged_connectors(const std::vector<RotatedBoundingBox>& boxes,
                                                       const Array2<std::uint8_t>& strokes,
                                                       const std::vector<Staff>& staves, bool tall_frame);

// The boxes the driver makes of the connector mask: every contour's rotated
// box at most 100 px wide, overlapping boxes merged.
std::vector<RotatedBoundingBox> connector_mask_boxes(const Array2<std::uint8_t>& mask);

// The boxes taller than 2u and narrower than 3u (u the first staff's unit)
// that are also taller than four units of the staff whose lines lie nearest
// their centre; input order. No staves, no candidates.
std::vector<RotatedBoundingBox> connector_candidate_boxes(const std::vector<RotatedBoundingBox>& boxes,
                                                          const std::vector<Staff>& staves);

// The candidates less the boxes over more staves than one brace may cover
// (unless tall_frame is on and the box stops at its outer lines) and the boxes
// of shadow columns (unless frame_in_run is on and the box frames its system).
std::vector<RotatedBoundingBox> filter_connector_boxes(const std::vector<RotatedBoundingBox>& boxes,
                                                       const std::vector<Staff>& staves, bool tall_frame,
                                                       bool frame_in_run);

// How many staves a box overlaps, and how far, in units of the topmost of them,
// its ends stand beyond their outer lines once half the mask's dilation is
// taken off; all 0 when it overlaps none.
struct BoxStaffEnds {
  std::size_t count = 0;
  float top_units = 0.0f;
  float bottom_units = 0.0f;
};
BoxStaffEnds box_staff_ends(const RotatedBoundingBox& box, const std::vector<Staff>& staves);

// Why a box does or does not pass the position tests of joining two
// neighbouring staves of which exactly one has a sample at the box's x.
enum class BoxJoinReason : std::int32_t {
  not_one_sample = 0,
  not_left_of_other = 1,
  beyond_margin = 2,
  too_little_reach = 3,
  passes = 4,
};
BoxJoinReason box_join_reason(const RotatedBoundingBox& box, const Staff& a, const Staff& b, bool a_has_sample,
                              bool b_has_sample);
// The position tests, then the box widened by two units each side must meet
// the line column of the staff that has the sample.
bool box_joins_staves(const RotatedBoundingBox& box, const Staff& a, const Staff& b);

// Share of the staff's height (y_max - y_min) the box covers, in [0, 1]; 0
// for a staff of no height.
float box_coverage(const Staff& staff, const RotatedBoundingBox& box);
// Whether the upright rectangle of a box meets the line column of a sample
// (touching edges count).
bool box_meets_column(const RotatedBoundingBox& box, const StaffPoint& sample);

}  // namespace kyv::staff
