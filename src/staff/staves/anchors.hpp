#pragma once
// Staff anchors: places where five parallel, separate staff lines were found
// around a candidate box (a clef, a bar line, or a box predicted from row
// ink). Anchors seed the raw staves and fix the window their growth reads.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"
#include "staff/staves/line_segment.hpp"

namespace kyv::staff {

struct StaffAnchor {
  std::vector<StaffLineSegment> lines;  // five, top to bottom
  std::vector<float> line_gaps;         // between consecutive line ys at the anchor's x
  double unit = 0.0;                    // mean of line_gaps
  RotatedBoundingBox box;               // the probe's box
  float max_y = -std::numeric_limits<float>::max();
  float min_y = std::numeric_limits<float>::max();
  std::int32_t top_line_y = 0, bottom_line_y = 0;
  // Fragments whose centre y lies in [window_top, window_bottom] belong to the anchor's staff.
  std::int32_t window_top = 0, window_bottom = 0;
  bool from_bar_line = false;

  StaffAnchor() = default;
  StaffAnchor(std::vector<StaffLineSegment> lines, RotatedBoundingBox box, bool from_bar_line);
};

struct StaffAnchors {
  std::vector<StaffAnchor> anchors;
  std::vector<std::string> log_lines;  // staff-line recovery's, in order
};

// Probes every candidate at a few offsets (clef mode 0, 50, 0, 100, 0, 150 px;
// bar-line mode -10 to 10 px) and keeps each probe that meets five good lines.
// Candidates run on the worker pool; the result is in candidate order.
StaffAnchors find_staff_anchors(const std::vector<RotatedBoundingBox>& fragments,
                                const std::vector<RotatedBoundingBox>& candidates, bool clef_mode,
                                const Array2<std::uint8_t>& mask, bool log);

// No fragment wider than 2u stands more than max_angle_for_lines_to_be_parallel
// off the mean fragment angle; false without fragments.
bool are_lines_parallel(const std::vector<StaffLineSegment>& lines, float u);
// Whether two of the lines share overlapping fragments.
bool are_lines_crossing(const std::vector<StaffLineSegment>& lines);
// Whether some line has a fragment at the box's centre x centred within
// tolerance (strictly) of the box's centre y.
bool begins_or_ends_on_one_staff_line(const RotatedBoundingBox& box, const std::vector<StaffLineSegment>& lines,
                                      float tolerance);

}  // namespace kyv::staff
