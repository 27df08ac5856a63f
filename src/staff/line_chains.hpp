#pragma once
// Staff-line fragments chained into lines, and what the staff finders ask of
// a line: the fragment at an x, a merge of two lines, and whether two lines
// share a fragment.
#include <vector>

#include "staff/line_segment.hpp"
#include "staff/records.hpp"

namespace kyv::staff {

// The y at x of the box's centre line, extended along its own angle.
double get_center_extrapolated_for_box(const RotatedBoundingBox& box, double x);

// The first fragment of the line whose x range, widened by
// staff_line_segment_x_tolerance on both sides, holds x; null when none does.
const RotatedBoundingBox* fragment_at(const StaffLineSegment& line, double x);

// a's fragments, then those of b not already present (same centre within
// 0.001 px); a's index.
StaffLineSegment merge_lines(const StaffLineSegment& a, const StaffLineSegment& b);

// Whether some fragment of a overlaps some fragment of b.
bool lines_overlap(const StaffLineSegment& a, const StaffLineSegment& b);

// The fragments chained into lines at staff unit u, by a sweep over their
// left ends; a fragment may continue several chains. Lines come out ordered by
// the centre y of their first fragment, indexed from 0.
std::vector<StaffLineSegment> connect_staff_lines(const std::vector<RotatedBoundingBox>& fragments, float u);

}  // namespace kyv::staff
