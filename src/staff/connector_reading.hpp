#pragma once
// What stands at the left edge of each staff group on the page image (a
// brace, a bracket, or nothing that counts), written into every staff as its
// connector kind, and what the reading saw, captured for diagnosis.
//
// The reading itself is not built yet: read_connectors writes nothing, the
// staff-start heights change no staff, and no capture is made.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "decisions/decision.hpp"
#include "staff/records.hpp"

namespace kyv::staff {

// One staff of a connector capture, in the crop's coordinates.
struct CapturedStaff {
  std::vector<float> lines;  // line ys of the staff's first sample
  float unit = 0.0f;
  float start_x = 0.0f, end_x = 0.0f;
  float top = 0.0f, bottom = 0.0f;
  std::string read;  // the connector kind name the staff read
};

// A crop of the page around one group's left edge with its candidate boxes
// (left, right, top, bottom) and staves in the crop's coordinates.
struct ConnectorCapture {
  std::size_t group = 0;
  std::size_t origin_x = 0, origin_y = 0;
  Array3<std::uint8_t> crop;
  float unit = 0.0f;
  std::vector<std::array<float, 4>> boxes;
  std::vector<CapturedStaff> staffs;
};

// Saved (min_y, max_y) of every staff, systems in order and staves in order.
using SavedStaffHeights = std::vector<std::pair<float, float>>;

// Sets each bowed staff's vertical range to its height at the staff start and
// returns every staff's range from before.
SavedStaffHeights use_staff_start_heights(std::vector<MultiStaff>& systems);
// Puts the saved ranges back, staff by staff, until the saved list runs out.
void restore_staff_heights(std::vector<MultiStaff>& systems, const SavedStaffHeights& saved);

// Writes connector_kind and inner_connector_kind of the staves of every group
// from the page inside the group's candidate boxes; appends its decision
// records to decisions when given.
void read_connectors(const Array3<std::uint8_t>& page, std::vector<MultiStaff>& systems, bool debug,
                     bool any_render, bool row_gap, bool brace_halves, bool beside_line, bool beside_frame,
                     bool lean, bool inside, bool half_bracket, bool lone_brace, bool bowed_halves,
                     std::vector<decisions::Decision>* decisions);

// One capture per group that has staves, candidate boxes and a positive unit.
std::vector<ConnectorCapture> connector_captures(const Array3<std::uint8_t>& page,
                                                 const std::vector<MultiStaff>& systems);

}  // namespace kyv::staff
