#pragma once
// Staff units (the distance between two neighbouring lines, in pixels) of a
// sample (line_gap.hpp), a staff, a page and a system, and the extent of a
// system.
#include <vector>

#include "staff/base/line_gap.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// Median over the staff's samples of their line gap; the stored unit when it has none.
float staff_unit(const Staff& staff);
// Median staff unit over every staff of the page; 1 without staves.
float median_staff_unit(const std::vector<MultiStaff>& systems);

// The head centre x of every note, staves in order, notes in symbol order.
std::vector<float> note_xs_of_system(const MultiStaff& system);

struct SystemXRange {
  float min_x = 0.0f;  // the largest float for a system without staves
  float max_x = 0.0f;  // the lowest float for a system without staves
  float unit = 1.0f;   // greatest staff unit, at least 1
};
SystemXRange system_x_range_and_unit(const MultiStaff& system);

struct SystemGeometry {
  float min_x = 0.0f;
  float max_x = 0.0f;
  float unit = 1.0f;
  std::vector<float> notehead_xs;
};
SystemGeometry system_geometry(const MultiStaff& system);

}  // namespace kyv::staff
