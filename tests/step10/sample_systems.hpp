#pragma once
// The staves and systems that Steps 7 and 9 find on a sample page.
#include <algorithm>
#include <string>
#include <vector>

#include "staff/connectors/connector_reading.hpp"
#include "staff/systems/step9.hpp"
#include "survey/page_staves.hpp"

namespace kyv::step10::sample_systems {

struct PageSystems {
  std::vector<staff::MultiStaff> all;        // one-line staves included
  std::vector<staff::MultiStaff> five_line;  // what the page decode reads
};

// Steps 7 and 9 on a sample page. Where the development segmentation marks
// only the middle of a brace, the connectors are read in a box over each
// system's rows at its left edge, as a segmentation that marks the whole
// brace gives (the pages test does the same).
inline PageSystems systems_of_sample(const std::string& file, bool box_over_left_edge = false) {
  survey::SegmentedPage segmented =
      survey::segment_page(std::string(KYV_SOURCE_DIR) + "/samples/" + file, KYV_SEGNET_FILE);
  const Array2<std::uint8_t> connectors = segmented.layers.connectors;
  const Array2<std::uint8_t> staff_lines = segmented.layers.staff;
  const survey::PageStaves found = survey::staves_of(std::move(segmented));
  PageSystems out;
  out.all = staff::group_staffs_into_systems(found.staffs, connectors, staff_lines, {}, &found.prepared.resized,
                                             staff::StaffSwitches{}, {})
                .systems;
  if (box_over_left_edge) {
    for (staff::MultiStaff& system : out.all) {
      float left = system.staves.front().min_x;
      for (const staff::Staff& s : system.staves) left = std::min(left, s.min_x);
      const float u = system.staves.front().unit;
      const float top = system.staves.front().min_y, bottom = system.staves.back().max_y;
      system.connectors = {geometry::RotatedBoundingBox::create(Point{left - 0.5f * u, (top + bottom) / 2.0f},
                                                                {u, bottom - top + 2.0f * u}, 0.0f)};
      for (staff::Staff& s : system.staves) s.connector_kind = staff::ConnectorKind::none;
    }
    staff::read_connectors(found.prepared.resized, out.all, staff::StaffSwitches{}, nullptr);
  }
  for (staff::MultiStaff& system : out.all)
    for (staff::Staff& s : system.staves)
      if (s.symbols.empty()) s.symbols.push_back(staff::Clef{});
  out.five_line = staff::without_one_line_staffs(out.all);
  return out;
}

}  // namespace kyv::step10::sample_systems
